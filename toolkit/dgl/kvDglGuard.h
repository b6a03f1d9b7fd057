// kvDglGuard: DGL calls us from C code (pugl): nothing may be thrown back through it.
#pragma once

#include <cstdio>
#include <exception>

namespace glimmerax {

template <class F>
void Guarded(const char* where, F&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerax: %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "glimmerax: %s: unknown exception\n", where);
  }
}

}  // namespace glimmerax
