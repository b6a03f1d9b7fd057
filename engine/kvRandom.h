// kvRandom: the module's uniform pseudo-random integer source. Our own generator so that
// a seeded run gives the same draws on every platform and compiler.
#pragma once

#include <cstdint>

namespace glimmerax {

class TRandom {
 public:
  explicit TRandom(uint64_t seed = 0x853C49E6748FEA9BULL) noexcept { Seed(seed); }

  void Seed(uint64_t seed) noexcept {
    state_ = 0;
    Next32();
    state_ += seed;
    Next32();
  }

  // Uniform integer in 0..bound-1 (bound >= 1); unbiased.
  uint32_t Below(uint32_t bound) noexcept {
    if (bound <= 1) return 0;
    const uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
    for (;;) {
      const uint64_t m = static_cast<uint64_t>(Next32()) * bound;
      if (static_cast<uint32_t>(m) >= threshold) return static_cast<uint32_t>(m >> 32);
    }
  }

  // Uniform integer in lo..hi inclusive.
  int32_t Range(int32_t lo, int32_t hi) noexcept {
    if (hi <= lo) return lo;
    return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo) + 1));
  }

  uint32_t Next32() noexcept {  // PCG32 (XSH-RR)
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }

 private:
  uint64_t state_ = 0;
};

}  // namespace glimmerax
