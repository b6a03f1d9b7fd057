#include "kvSilence.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define GLIMMERAX_SILENCE_AVX2 1
#endif

namespace glimmerax {

namespace {

void SilenceEach(float* left, float* right, size_t n) noexcept {
  if (left != nullptr) std::memset(left, 0, n * sizeof(float));
  if (right != nullptr) std::memset(right, 0, n * sizeof(float));
}

#ifdef GLIMMERAX_SILENCE_AVX2
// Both channels in one pass of 32-byte stores: one loop instead of two calls, which is
// what a block's fixed cost is made of at the block sizes hosts use.
__attribute__((target("avx2"))) void SilenceBothAvx2(float* left, float* right, size_t n) noexcept {
  const __m256 zero = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_ps(left + i, zero);
    _mm256_storeu_ps(left + i + 8, zero);
    _mm256_storeu_ps(left + i + 16, zero);
    _mm256_storeu_ps(left + i + 24, zero);
    _mm256_storeu_ps(right + i, zero);
    _mm256_storeu_ps(right + i + 8, zero);
    _mm256_storeu_ps(right + i + 16, zero);
    _mm256_storeu_ps(right + i + 24, zero);
  }
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(left + i, zero);
    _mm256_storeu_ps(right + i, zero);
  }
  for (; i < n; ++i) left[i] = right[i] = 0.0f;
}

using TSilence = void (*)(float*, float*, size_t) noexcept;

TSilence ChooseSilence() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? SilenceBothAvx2 : SilenceEach;
}

// Chosen once when the library loads, so that a block pays one indirect call.
const TSilence gSilenceBoth = ChooseSilence();
#else
constexpr auto gSilenceBoth = SilenceEach;
#endif

}  // namespace

void SilenceOutputs(float* left, float* right, size_t n) noexcept {
  if (left != nullptr && right != nullptr)
    gSilenceBoth(left, right, n);
  else
    SilenceEach(left, right, n);
}

}  // namespace glimmerax
