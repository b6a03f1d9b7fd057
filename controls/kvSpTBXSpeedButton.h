// kvSpTBXSpeedButton: the family's speed button: a press can be refused before it acts.
#pragma once

#include <cstdint>

#include "kvSpeedButton.h"

namespace glimmerax {

class TkvSpTBXSpeedButton : public TSpeedButton {
 public:
  TkvSpTBXSpeedButton();

  TkvBeforeMouseDownEvent OnBeforeMouseDown;
  // The value of the setting the button stands for; the owner ticks the drop-down
  // menu's matching item with it.
  int32_t SelectedValue = -1;

  bool PressAccepted() const noexcept { return PressAccepted_; }

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void Click() override;

 private:
  bool PressAccepted_ = true;
};

}  // namespace glimmerax
