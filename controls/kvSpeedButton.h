// kvSpeedButton: the skinned speed button the family's buttons build on: caption and
// glyph, radio groups among siblings, a drop-down menu opened by the press.
#pragma once

#include <cstdint>
#include <string>

#include "kvControl.h"
#include "kvGraphics.h"
#include "kvPressState.h"

namespace glimmerax {

class TPopupMenu;

class TSpeedButton : public TControl {
 public:
  // Width kept free for the drop-down arrow at the right.
  static constexpr int32_t kDropDownArrowWidth = 14;

  TSpeedButton();

  std::string Caption;
  TFont Font;
  // Buttons with the same non-zero index among their siblings act as radio buttons.
  int32_t GroupIndex = 0;
  // Whether a grouped down button may be clicked up again.
  bool AllowAllUp = false;
  TPopupMenu* DropDownMenu = nullptr;
  bool DropDownArrow = true;
  const TImageList* Images = nullptr;
  int32_t ImageIndex = -1;

  bool Down() const noexcept { return Down_; }
  // Putting a grouped button down puts its group's other buttons up.
  void SetDown(bool v);
  // Held with the mouse inside.
  bool Pressed() const noexcept { return Press_.Pressed(); }
  bool Hot() const noexcept { return Press_.Hot(); }

  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Click() override;
  bool ClicksOnRelease() const noexcept override { return !MenuFromPress_; }

 protected:
  // Opens DropDownMenu right below the button.
  virtual void OpenDropDown();
  // The area the caption and glyph are centred in.
  TRect ContentRect() const noexcept;
  // A press that did not reach MouseDown opened no menu either.
  void ForgetMenuPress() noexcept { MenuFromPress_ = false; }
  // Whether the drop-down arrow shows and takes its room.
  bool ShowsArrow() const noexcept { return DropDownMenu != nullptr && DropDownArrow; }

 private:
  bool Down_ = false;
  TPressState Press_;
  bool MenuFromPress_ = false;  // this press opened the menu: its release is no click
};

}  // namespace glimmerax
