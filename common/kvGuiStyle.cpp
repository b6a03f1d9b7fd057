/*
 * One process-wide setter lives in a function-local static; SetGuiStyleSetter swaps it, and
 * ApplyGuiStyle calls it only when one is set.
 */
#include "kvGuiStyle.h"

#include <utility>

namespace glimmerax {

namespace {
TGuiStyleSetter& Setter() {
  static TGuiStyleSetter setter;
  return setter;
}
}  // namespace

TGuiStyleSetter SetGuiStyleSetter(TGuiStyleSetter setter) {
  return std::exchange(Setter(), std::move(setter));
}

void ApplyGuiStyle(std::string_view name) {
  if (Setter()) Setter()(name);
}

}  // namespace glimmerax
