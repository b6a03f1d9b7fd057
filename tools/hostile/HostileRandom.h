// The hostile host's random source: xoshiro256** seeded through splitmix64. Every choice
// of a run comes from here, so a seed replays the same calls on any compiler and library
// (the standard distributions are not the same everywhere).
#pragma once

#include <cstdint>
#include <span>

namespace glimmerax::hostile {

class TRandom {
 public:
  explicit TRandom(uint64_t seed) noexcept {
    for (uint64_t& s : state_) s = SplitMix(seed);
  }

  uint64_t Next() noexcept {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // 0..n-1 (0 when n is 0); the slight bias of the modulo does not matter here.
  uint64_t Below(uint64_t n) noexcept { return n == 0 ? 0 : Next() % n; }
  int32_t Int(int32_t lo, int32_t hi) noexcept {  // lo..hi inclusive
    return static_cast<int32_t>(
        lo + static_cast<int64_t>(Below(static_cast<uint64_t>(int64_t{hi} - lo + 1))));
  }
  // A uniform double in [0, 1) from the top 53 bits.
  double Unit() noexcept { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(uint32_t percent) noexcept { return Below(100) < percent; }

  template <typename T>
  const T& Pick(std::span<const T> items) noexcept {
    return items[static_cast<size_t>(Below(items.size()))];
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) noexcept {
    return items[static_cast<size_t>(Below(N))];
  }

 private:
  static uint64_t SplitMix(uint64_t& x) noexcept {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static uint64_t Rotl(uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

  uint64_t state_[4];
};

}  // namespace glimmerax::hostile
