// kvInputDialogService: shows InputTextDialog's and InputNumberDialog's forms inside the
// owner's window. The owner passed to the entry functions is then a TControl* (converted
// to void* from TControl*, not from a derived class); the dialog appears centred over it.
#pragma once

#include <cstdint>
#include <string>

#include "kvInputDialogs.h"

namespace glimmerax {

class TControl;

// Installs the in-window dialogs as the input dialog service; returns the service that
// was installed before, to be restored when the window goes away.
TInputDialogService InstallInputDialogs();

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
