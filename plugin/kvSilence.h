// kvSilence: fills the module's two output channels with silence, every block.
#pragma once

#include <cstddef>

namespace glimmerax {

// Zeroes n samples of each non-null channel. [processing]
void SilenceOutputs(float* left, float* right, size_t n) noexcept;

}  // namespace glimmerax
