/*
 * Keeps one process-wide editor factory in an atomic pointer. It is stored with release and loaded
 * with acquire, so a factory registered on one thread is fully built when another thread sees it.
 */
#include "kvEditorFactory.h"

#include <atomic>

namespace glimmerax {

namespace {
std::atomic<IEditorFactory*> registered{nullptr};
}

void RegisterEditorFactory(IEditorFactory* factory) noexcept {
  registered.store(factory, std::memory_order_release);
}

IEditorFactory* EditorFactory() noexcept {
  return registered.load(std::memory_order_acquire);
}

// Both sizes are zeroed first, so a call with no window and no factory, or a non-positive size
// from either, returns false.
bool EditorSizeOf(const IEditorWindow* open, int32_t& width, int32_t& height) noexcept {
  width = height = 0;
  if (open != nullptr) {
    width = open->Width();
    height = open->Height();
  } else if (const IEditorFactory* factory = EditorFactory()) {
    factory->EditorSize(width, height);
  }
  return width > 0 && height > 0;
}

}  // namespace glimmerax
