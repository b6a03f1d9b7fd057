// kvInputDialogService: shows InputTextDialog's and InputNumberDialog's forms inside a
// window. A dialog appears centred over its owner when the owner is a control of that
// window, else centred over the window.
#pragma once

#include <cstdint>
#include <string>

#include "kvDialogService.h"

namespace glimmerax {

class TControl;
class TRootWindow;

// Installs the in-window dialogs as `root`'s input part (the window owns them).
void InstallInputDialogs(TRootWindow& root);

// The dialogs themselves, for a known owner. The result arrives through onDone after the
// dialog closed; an owner outside any window completes at once with ok false.
void ShowInputTextDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                         std::string value, int32_t maxLength, bool allowEmpty,
                         TInputTextDone onDone);
void ShowInputNumberDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                           double value, int8_t decimals, double minValue, double maxValue,
                           TInputNumberDone onDone);

// Pause before an out-of-range number brings its dialog back.
inline constexpr uint32_t kInputNumberReshowMs = 250;

}  // namespace glimmerax
