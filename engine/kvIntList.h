// kvIntList: a small ordered list of integers with an in-place shuffle, sized for the
// step indexes of one sequence so that planning a pass never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "kvRandom.h"

namespace glimmerax {

class TkvIntList {
 public:
  static constexpr int32_t kCapacity = 64;

  void Add(int32_t value) noexcept {
    if (count_ < kCapacity) items_[static_cast<size_t>(count_++)] = value;
  }
  int32_t operator[](int32_t index) const noexcept { return items_[static_cast<size_t>(index)]; }
  int32_t Count() const noexcept { return count_; }
  void Clear() noexcept { count_ = 0; }
  void Exchange(int32_t i, int32_t j) noexcept {
    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
  }
  // For each position in turn, swap it with a uniformly drawn position.
  void Shuffle(TRandom& random) noexcept {
    for (int32_t i = 0; i < count_; ++i)
      Exchange(i, static_cast<int32_t>(random.Below(static_cast<uint32_t>(count_))));
  }

 private:
  std::array<int32_t, kCapacity> items_{};
  int32_t count_ = 0;
};

}  // namespace glimmerax
