// kvSnapshot: a value that any thread may read whole and replace whole, without locks.
// Readers see one complete version; writers copy, change and swap in a new version. Old
// versions are freed once no reader was active after they were replaced.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace glimmerax {

template <typename T>
class TSnapshot {
  struct TNode {
    T Value;
    TNode* NextRetired = nullptr;
  };

 public:
  explicit TSnapshot(T initial = T{}) : current_(new TNode{std::move(initial)}) {}
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;
  ~TSnapshot() {
    delete current_.load();
    FreeList(retired_.exchange(nullptr));
  }

  // Keeps the version it shows alive while it exists.
  class TReadGuard {
   public:
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;
    ~TReadGuard() { readers_.fetch_sub(1); }
    const T& operator*() const noexcept { return node_->Value; }
    const T* operator->() const noexcept { return &node_->Value; }

   private:
    friend class TSnapshot;
    explicit TReadGuard(std::atomic<int32_t>& readers, const TNode* node) noexcept
        : readers_(readers), node_(node) {}
    std::atomic<int32_t>& readers_;
    const TNode* node_;
  };

  // [any]
  TReadGuard Read() const noexcept {
    readers_.fetch_add(1);
    return TReadGuard(readers_, current_.load());
  }
  T Get() const { return *Read(); }

  // [any] Applies change to a copy of the current version and publishes it; when another
  // writer came first, the change runs again on that writer's version, so it must not
  // depend on how often it runs.
  template <typename F>
  void Update(F&& change) {
    auto fresh = std::make_unique<TNode>();
    for (;;) {
      // Reading until the swap keeps `old` from being freed and reused under the compare.
      readers_.fetch_add(1);
      TNode* old = current_.load();
      fresh->Value = old->Value;
      change(fresh->Value);
      const bool swapped = current_.compare_exchange_strong(old, fresh.get());
      readers_.fetch_sub(1);
      if (swapped) {
        fresh.release();
        Retire(old);
        break;
      }
    }
    Collect();
  }
  void Set(T value) {
    Update([&value](T& v) { v = value; });
  }

  // [any] Frees replaced versions when no reader is active; otherwise keeps them for later.
  void Collect() noexcept {
    TNode* list = retired_.exchange(nullptr);
    if (list == nullptr) return;
    if (readers_.load() == 0) {
      FreeList(list);
      return;
    }
    TNode* last = list;
    while (last->NextRetired != nullptr) last = last->NextRetired;
    Push(list, last);
  }

 private:
  void Retire(TNode* node) noexcept { Push(node, node); }
  void Push(TNode* first, TNode* last) noexcept {
    TNode* head = retired_.load();
    do last->NextRetired = head;
    while (!retired_.compare_exchange_weak(head, first));
  }
  static void FreeList(TNode* node) noexcept {
    while (node != nullptr) delete std::exchange(node, node->NextRetired);
  }

  std::atomic<TNode*> current_;
  std::atomic<TNode*> retired_{nullptr};
  mutable std::atomic<int32_t> readers_{0};
};

}  // namespace glimmerax
