// kvStyles: the skins and the process-wide GUI style. A skin is a palette: the colours the
// family's controls read by name, plus the roles the toolkit's own controls draw with.
// Without an active skin the toolkit draws in the plain system look.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "kvGraphics.h"

namespace glimmerax {

enum class TSkinColor : uint8_t {
  // Read by the family's controls.
  Panel,
  CategoryPanelGroup,
  GenericBackground,
  HintGradientBase,
  Border,
  CategoryButtonsGradientBase,
  ButtonTextNormal,
  ButtonTextPressed,
  Window,
  GenericGradientBase,
  GenericGradientEnd,
  HintGradientEnd,
  ButtonFocused,
  ButtonTextDisabled,
  WindowTextDisabled,
  // The toolkit's own controls.
  WindowText,     // labels and edit text
  ButtonFace,     // a button at rest (top of its gradient)
  ButtonFaceEnd,  // bottom of the button gradient
  ButtonHot,      // under the mouse
  ButtonPressed,  // held down, or down in a radio group
  ButtonBorder,
  EditColor,
  EditBorder,
  SelectionColor,
  SelectionText,
  MenuColor,
  MenuText,
  MenuHighlight,
  MenuHighlightText,
  MenuSeparator,
  MenuBorder,
  DialogFace,
  DialogTitle,
  DialogTitleText,
  FocusFrame,
  Count
};

struct TSkin {
  std::string_view Name;
  std::array<TColor, static_cast<size_t>(TSkinColor::Count)> Colors;
  TColor operator[](TSkinColor c) const noexcept { return Colors[static_cast<size_t>(c)]; }
};

// The five skins in menu order ("Carbon", "Amakrits", "Light", "Luna", "Smokey Quartz Kamri").
const std::array<TSkin, 5>& Skins() noexcept;
// The skin of that name, or null.
const TSkin* FindSkin(std::string_view name) noexcept;
// The system look, used while no skin is active.
const TSkin& SystemLook() noexcept;

// The process-wide style. [GUI thread]
class TStyleManager {
 public:
  // "Windows" (or empty) selects the system look; an unknown name throws
  // std::invalid_argument and keeps the style in effect.
  static void SetStyle(std::string_view name);
  static std::string ActiveStyleName();
  // Null while the system look is active.
  static const TSkin* ActiveSkin() noexcept;
  static bool IsSkinActive() noexcept { return ActiveSkin() != nullptr; }
  // The active skin, or the system look.
  static const TSkin& Palette() noexcept;
};

// Makes the module's skin choice (ApplyGuiStyle) set this toolkit's style.
void InstallGuiStyleSetter();

// Shorthand for TStyleManager::Palette()[c].
TColor StyleColor(TSkinColor c) noexcept;

}  // namespace glimmerax
