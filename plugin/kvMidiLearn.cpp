/*
 * Coordinates learn and teach across threads. The processing thread reads the published TCCLookup
 * through lookup_, writes learned bindings straight into it and pushes them on queue_. SyncOnce
 * runs under sync_: it drains the queue into the map_ snapshot, bumps generation_, and rebuilds
 * and publishes a lookup whenever the generation moved. ChangeMap wraps its edit in two syncs, so
 * learns still pending are filed before the change and the changed map is published after it.
 */
#include "kvMidiLearn.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "kvCommon.h"

namespace glimmerax {

TMidiLearn::TMidiLearn(const TParameterStore& parameters, std::function<void()> onLearnsFiled)
    : parameters_(parameters), onLearnsFiled_(std::move(onLearnsFiled)) {}

void TMidiLearn::SetTeachCC(int32_t cc) noexcept {
  // The ramp is reset before the controller is published with release, so a reader that sees the
  // new controller also sees the restarted ramp.
  teachValue_.store(0.0, std::memory_order_relaxed);
  teachCC_.store(cc, std::memory_order_release);
}

// --- processing thread -----------------------------------------------------------------

int32_t TMidiLearn::NextTeachValue() noexcept {
  // The ramp climbs 0.2 per call and reaches 127.0 after 635 calls. The next call gives 127.2,
  // which wraps to 0.
  double v = teachValue_.load(std::memory_order_relaxed) + 0.2;
  if (v > 127.0) v = 0.0;
  teachValue_.store(v, std::memory_order_relaxed);
  return std::clamp(RoundToInt(v), 0, 127);
}

bool TMidiLearn::TakeController(int32_t cc) noexcept {
  if (Mode() != 1) return false;
  const int32_t target = targetIndex_.load(std::memory_order_acquire);
  // Returning true consumes the message even though nothing is bound.
  if (target < 0) return true;  // no control chosen yet: the message drives nothing
  // The binding works from this message on; the GUI side files it into the map.
  if (TCCLookup* lookup = lookup_.Acquire(); lookup && target < TCCLookup::kCapacity) {
    const auto t = static_cast<size_t>(target);
    // Order is set only for a parameter that had no controller, so a rebinding keeps its place.
    // Numbers start at 1 << 20, so learned bindings sort after the map positions that SyncOnce
    // stores.
    if (lookup->CC[t].load(std::memory_order_relaxed) < 0)
      lookup->Order[t].store(learnOrder_++, std::memory_order_relaxed);
    lookup->CC[t].store(static_cast<int16_t>(cc), std::memory_order_relaxed);
  }
  // Release runs even when Acquire returned null, so the hazard is always cleared.
  lookup_.Release();
  queue_.Push({target, cc});
  SetMode(0);
  return true;
}

int32_t TMidiLearn::BoundParameters(int32_t cc, std::span<int32_t> out) noexcept {
  TCCLookup* lookup = lookup_.Acquire();
  if (lookup == nullptr) {
    lookup_.Release();
    return 0;
  }
  // At most one entry per parameter, ordered by map position.
  std::array<std::pair<int32_t, int32_t>, TCCLookup::kCapacity> bound;
  size_t count = 0;
  // Only parameters inside both the store and the lookup capacity are scanned.
  const int32_t params = std::min(parameters_.Count(), TCCLookup::kCapacity);
  for (int32_t i = 0; i < params; ++i) {
    const auto p = static_cast<size_t>(i);
    if (lookup->CC[p].load(std::memory_order_relaxed) == cc)
      bound[count++] = {lookup->Order[p].load(std::memory_order_relaxed), i};
  }
  lookup_.Release();
  // The pairs sort by map position, with the parameter index breaking ties.
  std::sort(bound.begin(), bound.begin() + static_cast<std::ptrdiff_t>(count));
  // With 3 bound parameters and room for 2, the first two by order are written and 2 is returned.
  const size_t n = std::min(count, out.size());
  for (size_t k = 0; k < n; ++k) out[k] = bound[k].second;
  return static_cast<int32_t>(n);
}

// --- GUI thread --------------------------------------------------------------------------

std::string TMidiLearn::Target() const {
  // target_ is reported only while learn mode is on.
  return Mode() == 1 ? target_ : "";
}

void TMidiLearn::ChooseTarget(const std::string& parameterName) {
  target_ = parameterName;
  // IndexOf gives -1 for an unknown name, and TakeController treats -1 as no target.
  targetIndex_.store(parameters_.IndexOf(parameterName), std::memory_order_release);
}

bool TMidiLearn::TakeLastLearn(int32_t& parameter, int32_t& cc) noexcept {
  // The exchange to -1 means each learn is reported at most once.
  const int64_t learn = lastLearn_.exchange(-1);
  if (learn < 0) return false;
  // Parameter 5 with controller 20 is stored as 5 << 8 | 20 = 1300. Then 1300 >> 8 = 5 and 1300 &
  // 0xFF = 20.
  parameter = static_cast<int32_t>(learn >> 8);
  cc = static_cast<int32_t>(learn & 0xFF);
  return true;
}

// --- the map -------------------------------------------------------------------------------

void TMidiLearn::ChangeMap(const std::function<void(TMidiCCList&)>& change) {
  // The first sync files pending learns into the map before the change.
  Sync();
  map_.Update(change);
  generation_.fetch_add(1);
  // The second sync publishes a lookup for the new generation.
  Sync();
}

void TMidiLearn::Sync() {
  sync_.Run([this] { SyncOnce(); });
}

void TMidiLearn::Collect() {
  map_.Collect();
}

// One thread at a time (sync_): the learn queue has one consumer, the lookup one publisher.
void TMidiLearn::SyncOnce() {
  std::vector<TLearnQueue::TItem> learned;
  TLearnQueue::TItem item{};
  while (queue_.Pop(item))
    if (parameters_.Contains(item.Parameter)) learned.push_back(item);
  if (!learned.empty()) {
    map_.Update([&](TMidiCCList& map) {
      for (const auto& l : learned)
        map.SetCC(parameters_.Properties(l.Parameter).DisplayName, l.CC);
    });
    generation_.fetch_add(1);
    const TLearnQueue::TItem& last = learned.back();
    // Only the last learn of the batch is recorded for TakeLastLearn.
    lastLearn_.store(static_cast<int64_t>(last.Parameter) << 8 | last.CC);
  }
  const uint32_t generation = generation_.load();
  // generation_ starts at 1 and publishedGeneration_ at 0, so the first sync always publishes.
  if (generation != publishedGeneration_) {
    publishedGeneration_ = generation;
    auto lookup = std::make_unique<TCCLookup>();
    const auto map = map_.Read();
    for (int32_t i = 0; i < map->Count(); ++i) {
      const TMidiCCItem& entry = map->Items(i);
      const int32_t index = parameters_.IndexOf(entry.ParameterName);
      // Unknown names (from a stored state) stay in the map for saving and drive nothing;
      // so do numbers that no controller message can carry.
      if (index < 0 || index >= TCCLookup::kCapacity || entry.CC < 0 || entry.CC > 127) continue;
      lookup->CC[static_cast<size_t>(index)].store(static_cast<int16_t>(entry.CC));
      // Order holds the map position i, so BoundParameters lists parameters in map order.
      lookup->Order[static_cast<size_t>(index)].store(i);
    }
    lookup_.Publish(std::move(lookup));
  }
  // The callback runs after the learns are in the map and any new lookup has been published.
  if (!learned.empty() && onLearnsFiled_) onLearnsFiled_();
}

}  // namespace glimmerax
