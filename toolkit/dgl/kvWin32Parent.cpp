/*
 * Answers whether a handle names an existing window, rejecting zero before asking Windows.
 */
#include <windows.h>

#include "kvX11ErrorTrap.h"

namespace glimmerax {

bool CanEmbedIn(uintptr_t parent) noexcept {
  return parent != 0 && IsWindow(reinterpret_cast<HWND>(parent)) != FALSE;
}

}  // namespace glimmerax
