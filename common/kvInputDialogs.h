// kvInputDialogs: the two dialogs that ask the user for one value. They appear where their
// owner's dialog service shows them; without an owner or a service every call completes
// at once with ok false. Results arrive through the completion callback, after the dialog
// closed; nothing here waits.
#pragma once

#include <cstdint>
#include <string>

#include "kvDialogService.h"

namespace glimmerax {

// Asks for a line of text. ok is true only when confirmed; value is then the text exactly
// as typed (not trimmed). [GUI thread]
void InputTextDialog(IDialogOwner* owner, const std::string& caption, const std::string& prompt,
                     std::string value, int32_t maxLength, bool allowEmpty, TInputTextDone onDone);

// Asks for a number with `decimals` places. A confirmed number outside minValue..maxValue
// (when the bounds differ) brings the dialog back instead of completing. [GUI thread]
void InputNumberDialog(IDialogOwner* owner, const std::string& caption, const std::string& prompt,
                       double value, int8_t decimals, double minValue, double maxValue,
                       TInputNumberDone onDone);

}  // namespace glimmerax
