/*
 * Shows one number in a filled, framed box and lets the user change it by vertical drag, by the
 * wheel or from a popup listing each integer from MaxValue_ down to MinValue_. Every change goes
 * through SetValue, which clamps, repaints and raises OnChange only when the value moves. Loaded
 * applies the active skin's colours and then builds the popup once, or detaches it when ShowPopup
 * is false. MouseDown, MouseMove and MouseUp share PressAccepted_ and LastY_ to track a drag.
 */
#include "kvNumericInput.h"

#include <string_view>

#include "kvCommon.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

constexpr int32_t kTextMargin = 5;
// Pads menu captions so the numbers line up.
constexpr std::string_view kFigureSpace = "\xE2\x80\x87";

struct TSkinLook {
  std::string_view Skin;
  TColor Border;        // unused when BorderFromSkin
  bool BorderFromSkin;  // the skin's CategoryButtonsGradientBase
  TColor Fill, Text, Highlight;
};

constexpr TSkinLook kLooks[] = {
    {"Carbon", 0, true, HexColor(0x353535), HexColor(0xECECEC), HexColor(0x2C708E)},
    {"Amakrits", HexColor(0x454545), false, HexColor(0x272727), HexColor(0xECECEC),
     HexColor(0x369E8E)},
    {"Light", HexColor(0x939393), false, HexColor(0xFDFDFD), HexColor(0x333333),
     HexColor(0xA2C7E4)},
    {"Luna", HexColor(0x939393), false, HexColor(0xD2E0F1), HexColor(0x333333), HexColor(0xF8C12A)},
    {"Smokey Quartz Kamri", HexColor(0x939393), false, HexColor(0xE5E5E5), HexColor(0x333333),
     HexColor(0xF28A60)},
};

}  // namespace

TkvNumericInput::TkvNumericInput()
    : BorderColor_(clBlack),
      Color_(SystemLook()[TSkinColor::Window]),
      Popup_(std::make_unique<TkvPopupMenu>()) {
  SetBounds(0, 0, 42, 21);
  TabStop = true;
  Font_.Bold = true;
  Font_.Color = SystemLook()[TSkinColor::WindowText];
  PopupMenu = Popup_.get();
}

TkvNumericInput::~TkvNumericInput() {
  // An open popup is closed, and PopupMenu cleared, before Popup_ is destroyed with the members,
  // so the base never keeps a pointer to the freed menu.
  if (Popup_->IsOpen()) Popup_->CloseUp();
  PopupMenu = nullptr;
}

void TkvNumericInput::SetBorderColor(TColor v) {
  if (v == BorderColor_) return;
  BorderColor_ = v;
  Invalidate();
}

void TkvNumericInput::SetBorderWidth(int32_t v) {
  if (v == BorderWidth_) return;
  BorderWidth_ = v;
  Invalidate();
}

void TkvNumericInput::SetColor(TColor v) {
  if (v == Color_) return;
  Color_ = v;
  Invalidate();
}

void TkvNumericInput::SetFont(const TFont& f) {
  Font_ = f;
  Invalidate();
}

void TkvNumericInput::SetHighlight(bool v) {
  if (v == Highlight_) return;
  Highlight_ = v;
  Invalidate();
}

void TkvNumericInput::SetMinValue(int32_t v) {
  if (v == MinValue_) return;
  MinValue_ = v;
  // Pulls the value up to the new bound directly, so no OnChange is raised for it.
  if (Value_ < static_cast<float>(v)) Value_ = static_cast<float>(v);
  Invalidate();
}

void TkvNumericInput::SetMaxValue(int32_t v) {
  if (v == MaxValue_) return;
  MaxValue_ = v;
  if (Value_ > static_cast<float>(v)) Value_ = static_cast<float>(v);
  Invalidate();
}

void TkvNumericInput::SetValue(float x) {
  if (x < static_cast<float>(MinValue_)) x = static_cast<float>(MinValue_);
  if (x > static_cast<float>(MaxValue_)) x = static_cast<float>(MaxValue_);
  // Compared after clamping: e.g. with MaxValue 100 and Value 100, SetValue(120) clamps to 100 and
  // returns without OnChange.
  if (x == Value_) return;
  Value_ = x;
  Invalidate();
  if (OnChange) OnChange(this);
}

int32_t TkvNumericInput::ValueAsInteger() const noexcept {
  return RoundToInt(Value_);
}

bool TkvNumericInput::CanFocus() const noexcept {
  return Showing() && EffectivelyEnabled();
}

std::string TkvNumericInput::DisplayText() {
  std::string text = FloatToSignedText(Value_, false);
  if (OnGetText) OnGetText(this, Value_, text);
  return text;
}

void TkvNumericInput::Paint(TCanvas& canvas) {
  const TRect r = ClientRect();
  const TColor fill = Highlight_ ? HighlightColor : Color_;
  canvas.FillRect(r, fill);
  if (BorderWidth_ > 0) canvas.FrameRect(r, BorderColor_, static_cast<float>(BorderWidth_));
  const std::string text = DisplayText();
  if (!text.empty()) {
    TTextFormat format;
    format.VAlign = TVAlign::Center;
    if (Center) {
      format.HAlign = THAlign::Center;
      canvas.Text(r, text, Font_, format);
    } else {
      format.HAlign = THAlign::Left;
      canvas.Text({kTextMargin, 0, r.Right - kTextMargin, r.Bottom}, text, Font_, format);
    }
  }
  TControl::Paint(canvas);
}

void TkvNumericInput::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Focus is taken before OnBeforeMouseDown, so even a refused press focuses the control.
  if (!Focused() && CanFocus()) SetFocus();
  bool continueDown = true;
  if (OnBeforeMouseDown) OnBeforeMouseDown(this, button, shift, x, y, continueDown);
  PressAccepted_ = continueDown;
  if (!continueDown) return;
  // A drag starts on a left press, or on any press while the left button is held; LastY_ is the
  // reference for the first step.
  if (button == TMouseButton::Left || (shift & ssLeft) != 0) {
    Cursor = TCursor::SizeNS;
    if (TRootWindow* root = Root()) root->SetCursor(TCursor::SizeNS);
    LastY_ = y;
  }
  TControl::MouseDown(button, shift, x, y);
}

void TkvNumericInput::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (PressAccepted_ && (shift & ssLeft) != 0) {
    // Example: Value 10 and three upward moves give 10.75; with Shift, 10.15.
    const float step = (shift & ssShift) != 0 ? kStep / 5 : kStep;
    // One step per move notification, however far the mouse went.
    if (y < LastY_)
      SetValue(Value_ + step);
    else if (y > LastY_)
      SetValue(Value_ - step);
    Invalidate();
    LastY_ = y;
  }
  TControl::MouseMove(shift, x, y);
}

void TkvNumericInput::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  Cursor = TCursor::Default;
  if (TRootWindow* root = Root()) root->SetCursor(TCursor::Default);
  LastY_ = -1;
  TControl::MouseUp(button, shift, x, y);
}

bool TkvNumericInput::MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) {
  // The wheel may reach us as the focused control while the mouse is elsewhere.
  if (IsMouseOverControl(this)) {
    // One half step (0.125) per notification, whatever the size of delta.
    if (delta < 0)
      SetValue(Value_ - kStep / 2);
    else if (delta > 0)
      SetValue(Value_ + kStep / 2);
  }
  return TControl::MouseWheel(shift, delta, x, y);
}

void TkvNumericInput::Loaded() {
  TControl::Loaded();
  if (const TSkin* skin = TStyleManager::ActiveSkin()) {
    // Any active skin sets a one-pixel border, even one not listed in kLooks, whose colours then
    // stay unchanged.
    BorderWidth_ = 1;
    for (const TSkinLook& look : kLooks) {
      if (skin->Name != look.Skin) continue;
      BorderColor_ =
          look.BorderFromSkin ? (*skin)[TSkinColor::CategoryButtonsGradientBase] : look.Border;
      Color_ = look.Fill;
      Font_.Color = look.Text;
      HighlightColor = look.Highlight;
      break;
    }
    Invalidate();
  }
  if (ShowPopup) {
    Popup_->OnPopup = [this](TPopupMenu*) { PopupOpening(); };
    BuildPopupMenu();
  } else {
    PopupMenu = nullptr;
  }
}

void TkvNumericInput::BuildPopupMenu() {
  TMenuItem& top = Popup_->Items();
  top.Clear();
  TMenuItem* group = nullptr;
  std::string previousCaption;
  // Column width is the character count of MaxValue_, e.g. 3 for 100, and each caption is padded
  // with figure spaces toward it.
  const auto width = static_cast<int32_t>(std::to_string(MaxValue_).size());
  // A 64-bit counter lets the loop step below MinValue_ without overflow even when MinValue_ is
  // the smallest int32_t; nothing is added when MinValue_ > MaxValue_.
  for (int64_t v64 = MaxValue_; v64 >= MinValue_; --v64) {
    const auto v = static_cast<int32_t>(v64);
    if (OnGetPopupGroup) {
      std::string caption;
      OnGetPopupGroup(this, v, caption);
      // An empty caption files the value at the top level; only a caption that differs from the
      // previous one opens a new submenu, so one that returns later opens a second.
      if (caption.empty()) {
        group = nullptr;
      } else if (caption != previousCaption) {
        group = top.Add(caption, kGroupTag);
      }
      previousCaption = caption;
    }
    std::string text = IntToSignedText(v, false);
    if (OnGetTextMenu)
      OnGetTextMenu(this, static_cast<float>(v), text);
    else if (OnGetText)
      OnGetText(this, static_cast<float>(v), text);
    text = PadLeftWith(text, kFigureSpace, width);
    TMenuItem& container = group != nullptr ? *group : top;
    // The item's tag is the value itself; choosing it sets the value through SetValue, so clamping
    // and OnChange apply.
    container.Add(std::move(text), v,
                  [this](TMenuItem* item) { SetValue(static_cast<float>(item->Tag)); });
  }
  if (OnPopulatePopupMenu) OnPopulatePopupMenu(this, Popup_.get());
}

void TkvNumericInput::PopupOpening() {
  // Ticks the item whose tag is the rounded value and, through checkParents, the submenu that
  // holds it; every other item is unticked.
  Popup_->CheckItemByTag(RoundToInt(Value_), nullptr, true);
  if (OnPopupPopupMenu) OnPopupPopupMenu(this, Popup_.get());
}

}  // namespace glimmerax
