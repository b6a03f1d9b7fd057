/*
 * Swaps the front and back buffers of whichever drawable is current, and does nothing when no
 * context or drawable is current.
 */
#include "kvGlSwap.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <GL/glx.h>
#endif

namespace glimmerax {

void SwapCurrentGlBuffers() noexcept {
#ifdef _WIN32
  if (HDC dc = wglGetCurrentDC()) SwapBuffers(dc);
#else
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (display != nullptr && drawable != 0) glXSwapBuffers(display, drawable);
#endif
}

}  // namespace glimmerax
