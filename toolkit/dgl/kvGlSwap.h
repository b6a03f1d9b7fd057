// kvGlSwap: shows a frame drawn outside the window system's exposure, in whatever window
// and context are current.
// [GUI thread, with the window's graphics context current]
#pragma once

namespace glimmerax {

void SwapCurrentGlBuffers() noexcept;

}  // namespace glimmerax
