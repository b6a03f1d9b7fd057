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

}  // namespace glimmerax
