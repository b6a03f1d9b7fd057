/*
 * Multi-producer mailbox without locks. Post reserves a slot in count_, then pushes a node onto
 * the atomic stack head_. TakeAll detaches the whole stack with one exchange, reverses it to
 * oldest first and moves the requests into a vector. As its own dialog service it posts messages,
 * and inputs go to the WithoutWindow handlers.
 */
#include "kvMessageMailbox.h"

#include <memory>
#include <utility>

namespace glimmerax {

namespace {
void FreeList(auto* node) noexcept {
  while (node != nullptr) delete std::exchange(node, node->Next);
}
}  // namespace

TMessageMailbox::~TMessageMailbox() {
  FreeList(head_.exchange(nullptr, std::memory_order_acquire));
}

void TMessageMailbox::Post(const TMessageDialogRequest& request) {
  auto node = std::make_unique<TNode>(TNode{request, nullptr});
  // fetch_add returns the count before this post. The 65th undelivered post sees 64, undoes its
  // increment and returns, and unique_ptr frees the node.
  if (count_.fetch_add(1, std::memory_order_relaxed) >= kCapacity) {
    count_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  TNode* raw = node.release();
  raw->Next = head_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads raw->Next with the current head, so each retry links
  // to the newest node.
  while (!head_.compare_exchange_weak(raw->Next, raw, std::memory_order_release,
                                      std::memory_order_relaxed)) {
  }
}

std::vector<TMessageDialogRequest> TMessageMailbox::TakeAll() {
  TNode* node = head_.exchange(nullptr, std::memory_order_acquire);
  TNode* oldest = nullptr;  // the stack turned round
  int32_t n = 0;
  while (node != nullptr) {
    TNode* next = node->Next;
    node->Next = oldest;
    oldest = node;
    node = next;
    ++n;
  }
  // The count drops by exactly the nodes this call detached, which frees their slots for new
  // posts.
  count_.fetch_sub(n, std::memory_order_relaxed);
  std::vector<TMessageDialogRequest> out;
  try {
    out.reserve(static_cast<size_t>(n));
  } catch (...) {
    FreeList(oldest);
    throw;
  }
  while (oldest != nullptr) {
    // Each node is owned by unique_ptr while its request is moved out, so it is freed even if
    // push_back throws.
    const std::unique_ptr<TNode> taken(std::exchange(oldest, oldest->Next));
    out.push_back(std::move(taken->Request));
  }
  return out;
}

void TMessageMailbox::ShowMessage(const TMessageDialogRequest& request,
                                  TMessageDialogDone /*onDone*/) {
  Post(request);
}

void TMessageMailbox::InputText(const TInputTextRequest& request, TInputTextDone onDone) {
  InputTextWithoutWindow(request, onDone);
}

void TMessageMailbox::InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) {
  InputNumberWithoutWindow(request, onDone);
}

}  // namespace glimmerax
