// kvPerThread: one object per calling thread, found without locks. Hosts hand out the
// bytes of a saved state by pointer and read them after the call returns; a buffer of the
// caller's own cannot be overwritten meanwhile by another thread's call.
#pragma once

#include <atomic>
#include <thread>

namespace glimmerax {

template <typename T>
class TPerThread {
  struct TNode {
    std::thread::id Owner;
    T Value{};
    TNode* Next = nullptr;
  };

 public:
  TPerThread() = default;
  TPerThread(const TPerThread&) = delete;
  TPerThread& operator=(const TPerThread&) = delete;
  ~TPerThread() {
    for (TNode* n = head_.load(); n != nullptr;) {
      TNode* next = n->Next;
      delete n;
      n = next;
    }
  }

  // [any] The calling thread's object, made on its first call. A thread id that comes back
  // after its thread ended gets that thread's object: no other thread can hold it then.
  T& Mine() {
    const std::thread::id self = std::this_thread::get_id();
    for (TNode* n = head_.load(std::memory_order_acquire); n != nullptr; n = n->Next)
      if (n->Owner == self) return n->Value;
    auto* node = new TNode{self};
    node->Next = head_.load(std::memory_order_relaxed);
    while (!head_.compare_exchange_weak(node->Next, node, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
    return node->Value;
  }

 private:
  std::atomic<TNode*> head_{nullptr};
};

}  // namespace glimmerax
