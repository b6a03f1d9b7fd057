// kvNumericInput: a small box showing one number, changed by dragging, by the wheel or
// from its popup list of every value in range (optionally grouped into submenus).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvControl.h"
#include "kvPopupMenu.h"

namespace glimmerax {

class TkvNumericInput;

// groupCaption comes in empty; an empty caption puts the value's item on the top level.
using TkvNumericGetPopupGroupEvent =
    std::function<void(TControl* sender, int32_t value, std::string& groupCaption)>;
// text comes in holding the default text.
using TkvNumericInputGetTextEvent =
    std::function<void(TControl* sender, float value, std::string& text)>;
using TkvNumericInputPopulatePopupMenu = std::function<void(TControl* sender, TkvPopupMenu* popup)>;
using TkvNumericInputPopupPopupMenu = std::function<void(TControl* sender, TkvPopupMenu* popup)>;

class TkvNumericInput : public TControl {
 public:
  // Drag step per mouse move; a fifth of it with Shift, half of it per wheel notch.
  static constexpr float kStep = 0.25f;
  // Tag of the submenu items that hold a group of values.
  static constexpr int32_t kGroupTag = -999;

  TkvNumericInput();
  ~TkvNumericInput() override;

  TColor BorderColor() const noexcept { return BorderColor_; }
  void SetBorderColor(TColor v);
  int32_t BorderWidth() const noexcept { return BorderWidth_; }
  void SetBorderWidth(int32_t v);
  bool Center = true;  // false: left-aligned with a 5-pixel margin
  TColor Color() const noexcept { return Color_; }
  void SetColor(TColor v);
  const TFont& Font() const noexcept { return Font_; }
  void SetFont(const TFont& f);
  bool Highlight() const noexcept { return Highlight_; }
  void SetHighlight(bool v);
  TColor HighlightColor = clBlack;
  int32_t MaxValue() const noexcept { return MaxValue_; }
  void SetMaxValue(int32_t v);
  int32_t MinValue() const noexcept { return MinValue_; }
  void SetMinValue(int32_t v);
  // Build and attach the value popup when loading completes.
  bool ShowPopup = true;
  float Value() const noexcept { return Value_; }
  // Clamped to MinValue..MaxValue (the upper bound last); raises OnChange on a change.
  void SetValue(float x);
  int32_t ValueAsInteger() const noexcept;

  TkvBeforeMouseDownEvent OnBeforeMouseDown;
  TNotifyEvent OnChange;
  TkvNumericGetPopupGroupEvent OnGetPopupGroup;
  TkvNumericInputGetTextEvent OnGetText;
  TkvNumericInputGetTextEvent OnGetTextMenu;
  TkvNumericInputPopulatePopupMenu OnPopulatePopupMenu;
  TkvNumericInputPopupPopupMenu OnPopupPopupMenu;

  TkvPopupMenu* ValuePopup() const noexcept { return Popup_.get(); }
  // Refills the popup with MaxValue down to MinValue. Runs once when loading completes;
  // later changes of the bounds or the text events need another call.
  void BuildPopupMenu();
  // The text the box shows for the current value.
  std::string DisplayText();

  bool PressAccepted() const noexcept { return PressAccepted_; }
  // Y of the last drag step; -1 while no drag is under way.
  int32_t LastY() const noexcept { return LastY_; }

  bool CanFocus() const noexcept override;
  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) override;

 protected:
  void Loaded() override;

 private:
  void PopupOpening();
  TColor BorderColor_;
  int32_t BorderWidth_ = 1;
  TColor Color_;
  TFont Font_;
  bool Highlight_ = false;
  int32_t MaxValue_ = 100;
  int32_t MinValue_ = 0;
  float Value_ = 0.0f;
  bool PressAccepted_ = false;
  int32_t LastY_ = -1;
  std::unique_ptr<TkvPopupMenu> Popup_;
};

}  // namespace glimmerax
