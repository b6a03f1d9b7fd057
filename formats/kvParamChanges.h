// kvParamChanges: parameters changed on the plugin's side (a learned controller, teach,
// the editor, a preset), waiting to be told to a host that hears of them in its processing
// call or a flush of its own. Any thread marks; one thread at a time takes them (the
// processing call, or the host's flush while it does not process). No locks, no
// allocation: a flag per parameter and one for the whole set.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace glimmerax::formats {

template <size_t N>
class TParamChanges {
 public:
  // [any] An editor change is a gesture of its own: the host sees it begin and end.
  void Mark(size_t index, bool gesture) noexcept {
    if (index >= N) return;
    flags_[index].fetch_or(gesture ? kValue | kGesture : kValue, std::memory_order_release);
    pending_.store(true, std::memory_order_release);
  }

  // [any] Whether a change waits.
  bool Pending() const noexcept { return pending_.load(std::memory_order_acquire); }

  // [one consumer] emit(index, gesture) for each change, lowest index first. A mark made
  // while this runs is taken now or by the next call, never lost.
  template <class Emit>
  void Take(Emit&& emit) noexcept {
    if (!pending_.load(std::memory_order_relaxed)) return;
    if (!pending_.exchange(false, std::memory_order_acq_rel)) return;
    for (size_t i = 0; i < N; ++i) {
      if (flags_[i].load(std::memory_order_relaxed) == 0) continue;
      const uint8_t f = flags_[i].exchange(0, std::memory_order_acq_rel);
      if (f != 0) emit(i, (f & kGesture) != 0);
    }
  }

 private:
  static constexpr uint8_t kValue = 1;
  static constexpr uint8_t kGesture = 2;
  std::array<std::atomic<uint8_t>, N> flags_{};
  std::atomic<bool> pending_{false};
};

}  // namespace glimmerax::formats
