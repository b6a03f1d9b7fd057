// kvDialogButtons: the OK and Cancel pair that the input dialogs share.
#pragma once

#include "kvForms.h"
#include "kvGraphics.h"
#include "kvStdCtrls.h"

namespace glimmerax {

// Adds "OK" (default button, result OK) and "Cancel" (cancel button, result Cancel).
void AddOkCancelButtons(TForm& form, const TRect& ok, const TRect& cancel, TButton*& btnOK,
                        TButton*& btnCancel);

// Cancel goes `gap` pixels from the bottom-right corner of the client area, OK `gap` pixels
// to its left.
void PlaceOkCancelButtons(const TForm& form, TButton& btnOK, TButton& btnCancel, int32_t gap);

}  // namespace glimmerax
