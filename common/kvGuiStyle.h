// kvGuiStyle: how the module, which knows no GUI, asks the GUI to switch its process-wide
// style. The GUI library installs the function that does it; without one nothing happens.
#pragma once

#include <functional>
#include <string_view>

namespace glimmerax {

// Throws when the style cannot be set (the style in effect stays).
using TGuiStyleSetter = std::function<void(std::string_view name)>;

// Returns the setter installed before. [GUI thread]
TGuiStyleSetter SetGuiStyleSetter(TGuiStyleSetter setter);
// Calls the installed setter; errors pass through to the caller.
void ApplyGuiStyle(std::string_view name);

}  // namespace glimmerax
