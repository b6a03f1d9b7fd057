/*
 * TMidiCCList holds name-to-controller bindings in a vector that is searched linearly.
 * TCCLookupPublisher swaps whole lookups for one reader and keeps replaced ones in retired_ until
 * the single hazard pointer stops naming them. TLearnQueue is a fixed ring with free-running head
 * and tail counters.
 */
#include "kvMidiCC.h"

#include "kvCommon.h"

namespace glimmerax {

TMidiCCItem& TMidiCCList::SetCC(std::string_view name, int32_t cc) {
  // Only the first exact match is found, and SetCC updates it, so SetCC never adds a second item
  // for a name.
  const int32_t i = IndexOfName(name);
  if (i >= 0) {
    items_[static_cast<size_t>(i)].CC = cc;
    return items_[static_cast<size_t>(i)];
  }
  // New bindings go to the end, which keeps the binding order.
  return items_.emplace_back(TMidiCCItem{cc, std::string(name)});
}

int32_t TMidiCCList::IndexOfName(std::string_view name) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ParameterName == name) return static_cast<int32_t>(i);
  return -1;
}

TMidiCCItem& TMidiCCList::Items(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

const TMidiCCItem& TMidiCCList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TMidiCCList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  // Later items each move down one index.
  items_.erase(items_.begin() + index);
}

}  // namespace glimmerax

namespace glimmerax {

TCCLookupPublisher::~TCCLookupPublisher() {
  current_.store(nullptr);
}

void TCCLookupPublisher::Publish(std::unique_ptr<TCCLookup> lookup) {
  // The new lookup becomes current before the old one is retired. This pairs with Acquire's
  // store-then-reload under seq_cst.
  current_.store(lookup.get(), std::memory_order_seq_cst);
  if (owned_) retired_.push_back(std::move(owned_));
  owned_ = std::move(lookup);
  Collect();
}

void TCCLookupPublisher::Collect() {
  const TCCLookup* held = hazard_.load(std::memory_order_seq_cst);
  // Every retired lookup except the one the hazard names is freed. A reader that announced p and
  // found it still current cannot be reading any other retired lookup.
  std::erase_if(retired_, [held](const std::unique_ptr<TCCLookup>& r) { return r.get() != held; });
}

TCCLookup* TCCLookupPublisher::Acquire() noexcept {
  TCCLookup* p = current_.load(std::memory_order_seq_cst);
  for (;;) {
    // The lookup is announced and then current_ is rechecked. If current_ moved in between, the
    // announced lookup may already be retired, so the loop retries with the new one.
    hazard_.store(p, std::memory_order_seq_cst);
    TCCLookup* again = current_.load(std::memory_order_seq_cst);
    if (again == p) return p;
    p = again;
  }
}

bool TLearnQueue::Push(TItem item) noexcept {
  const uint32_t tail = tail_.load(std::memory_order_relaxed);
  // Unsigned subtraction gives the fill level across wraparound: tail 3 and head 4294967295 give
  // 4. Because 2^32 is a multiple of 64, tail % kCapacity stays continuous when the counters wrap.
  if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
  items_[tail % kCapacity] = item;
  // The release store makes the item visible before the consumer sees the new tail.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool TLearnQueue::Pop(TItem& item) noexcept {
  const uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  item = items_[head % kCapacity];
  // The producer may reuse the slot only after this release, when the item has been copied out.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

}  // namespace glimmerax
