#include "kvSpTBXSpeedButton.h"

namespace glimmerax {

TkvSpTBXSpeedButton::TkvSpTBXSpeedButton() = default;

void TkvSpTBXSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  bool continueDown = true;
  if (OnBeforeMouseDown) OnBeforeMouseDown(this, button, shift, x, y, continueDown);
  PressAccepted_ = continueDown;
  if (continueDown)
    TSpeedButton::MouseDown(button, shift, x, y);
  else
    ForgetMenuPress();
}

void TkvSpTBXSpeedButton::Click() {
  // The one click that follows a refused press is dropped.
  if (!PressAccepted_) {
    PressAccepted_ = true;
    return;
  }
  TSpeedButton::Click();
}

}  // namespace glimmerax
