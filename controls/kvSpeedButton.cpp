/*
 * Paints a skinned push button and handles its press, radio-group and drop-down behaviour. LookFor
 * turns the state Paint derives (sunken, hot, enabled) into colours, from the active skin when
 * there is one, else from the system look. The mouse handlers feed Press_, which tracks press and
 * hover; MouseDown opens DropDownMenu at once and sets MenuFromPress_ so ClicksOnRelease reports
 * false for that press. Click toggles Down_ for grouped buttons, and SetDown puts the group's
 * other siblings up when one goes down.
 */
#include "kvSpeedButton.h"

#include <algorithm>

#include "kvCanvas.h"
#include "kvCommon.h"
#include "kvMenus.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

constexpr int32_t kGlyphGap = 4;
constexpr uint8_t kPressedShade = 12;

struct TButtonLook {
  TColor Top, Bottom, Border, Bevel, Text;
  bool HasBevel;
};

// Sunken outranks hot, and hot outranks normal. Only skinned, non-sunken buttons get the one-pixel
// bevel; without a skin an enabled button keeps its own Font colour.
TButtonLook LookFor(const TSpeedButton& b, bool sunken, bool hot, bool enabled) {
  TButtonLook look{};
  if (const TSkin* skin = TStyleManager::ActiveSkin()) {
    const TSkin& s = *skin;
    if (sunken) {
      // The pressed gradient runs from a slightly darkened focus colour down to the focus colour
      // itself.
      look.Top = DarkenColor(s[TSkinColor::ButtonFocused], kPressedShade);
      look.Bottom = s[TSkinColor::ButtonFocused];
    } else if (hot) {
      look.Top = s[TSkinColor::CategoryButtonsGradientBase];
      look.Bottom = s[TSkinColor::GenericGradientBase];
    } else {
      look.Top = s[TSkinColor::GenericGradientBase];
      look.Bottom = s[TSkinColor::GenericGradientEnd];
    }
    look.Border = s[TSkinColor::Border];
    look.Bevel = s[TSkinColor::CategoryButtonsGradientBase];
    look.HasBevel = !sunken;
    look.Text = !enabled ? s[TSkinColor::ButtonTextDisabled]
                : sunken ? s[TSkinColor::ButtonTextPressed]
                         : s[TSkinColor::ButtonTextNormal];
    return look;
  }
  const TSkin& s = SystemLook();
  if (sunken) {
    look.Top = look.Bottom = s[TSkinColor::ButtonPressed];
  } else if (hot) {
    look.Top = look.Bottom = s[TSkinColor::ButtonHot];
  } else {
    look.Top = s[TSkinColor::ButtonFace];
    look.Bottom = s[TSkinColor::ButtonFaceEnd];
  }
  look.Border = s[TSkinColor::ButtonBorder];
  look.HasBevel = false;
  look.Text = enabled ? b.Font.Color : s[TSkinColor::WindowTextDisabled];
  return look;
}

}  // namespace

TSpeedButton::TSpeedButton() {
  SetBounds(0, 0, 22, 22);
}

void TSpeedButton::SetDown(bool v) {
  if (GroupIndex == 0) v = false;  // only grouped buttons stay down
  if (v == Down_) return;
  Down_ = v;
  Invalidate();
  if (!v || Parent() == nullptr) return;
  for (const auto& child : Parent()->Children()) {
    auto* other = dynamic_cast<TSpeedButton*>(child.get());
    // Siblings are cleared directly rather than through SetDown, so no further walk over the
    // siblings starts.
    if (other != nullptr && other != this && other->GroupIndex == GroupIndex && other->Down_) {
      other->Down_ = false;
      other->Invalidate();
    }
  }
}

TRect TSpeedButton::ContentRect() const noexcept {
  TRect r = ClientRect();
  // std::max keeps the width from going negative: a 10-pixel button with an arrow gets Right equal
  // to Left.
  if (ShowsArrow()) r.Right = std::max(r.Left, r.Right - kDropDownArrowWidth);
  return r;
}

void TSpeedButton::OpenDropDown() {
  TRootWindow* root = Root();
  if (DropDownMenu == nullptr || root == nullptr) return;
  const TPoint below = ClientToWindow({0, ClientHeight()});
  DropDownMenu->Popup(*root, below.X, below.Y);
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  MenuFromPress_ = false;
  if (button == TMouseButton::Left) {
    Press_.Press();
    Invalidate();
    if (DropDownMenu != nullptr) {
      // The menu takes over from here: the release is no click, and the button is up
      // again once the menu shows.
      MenuFromPress_ = true;
      Press_.Release();
      OpenDropDown();
    }
  }
  TControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (Press_.Move(ClientRect().Contains(x, y))) Invalidate();
  TControl::MouseMove(shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::Left && Press_.Release()) Invalidate();
  TControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::MouseEnter() {
  Press_.Hover(true);
  Invalidate();
  TControl::MouseEnter();
}

void TSpeedButton::MouseLeave() {
  Press_.Hover(false);
  Invalidate();
  TControl::MouseLeave();
}

void TSpeedButton::Click() {
  // A down button with AllowAllUp goes up; otherwise the button goes or stays down, e.g. a down
  // button with AllowAllUp false calls SetDown(true) and nothing changes.
  if (GroupIndex != 0) SetDown(!(Down_ && AllowAllUp));
  TControl::Click();
}

void TSpeedButton::Paint(TCanvas& canvas) {
  const bool enabled = EffectivelyEnabled();
  const bool menuOpen = DropDownMenu != nullptr && DropDownMenu->IsOpen();
  // A disabled button never looks sunken, even when Down_.
  const bool sunken = enabled && (Down_ || Pressed() || menuOpen);
  const TButtonLook look = LookFor(*this, sunken, enabled && Press_.Hot(), enabled);
  const TRect r = ClientRect();

  canvas.GradientRect(r, 0.0f, look.Top, look.Bottom);
  if (look.HasBevel && r.Height() > 2) canvas.FillRect({r.Left + 1, 1, r.Right - 1, 2}, look.Bevel);
  canvas.FrameRect(r, look.Border);

  TRect content = ContentRect().Inflate(-2, -1);
  const TImage* glyph = Images != nullptr ? Images->Get(ImageIndex) : nullptr;
  TFont font = Font;
  font.Color = look.Text;
  // Text width is rounded to the nearest pixel for layout.
  const int32_t textWidth =
      Caption.empty() ? 0 : static_cast<int32_t>(canvas.TextWidth(Caption, font) + 0.5f);
  if (glyph != nullptr) {
    // Glyph and caption are centred as one block: content width 60, glyph 16 and text 20 give
    // total 40, glyph at Left + 10 and text from Left + 30.
    const int32_t total = glyph->Width() + (textWidth > 0 ? kGlyphGap + textWidth : 0);
    const int32_t gx = content.Left + std::max(0, (content.Width() - total) / 2);
    const int32_t gy = content.Top + (content.Height() - glyph->Height()) / 2;
    canvas.DrawImage(*glyph, gx, gy, enabled ? 255 : 110);
    content.Left = gx + glyph->Width() + kGlyphGap;
  }
  if (!Caption.empty()) {
    TTextFormat format;
    format.HAlign = glyph != nullptr ? THAlign::Left : THAlign::Center;
    format.VAlign = TVAlign::Center;
    format.Ellipsis = true;
    canvas.Text(content, Caption, font, format);
  }
  if (ShowsArrow()) {
    // The arrow is a small downward triangle centred in the right-hand arrow strip.
    const int32_t cx = r.Right - kDropDownArrowWidth / 2 - 1;
    const int32_t cy = r.Height() / 2;
    canvas.FillPolygon({{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}}, look.Text);
  }
  TControl::Paint(canvas);
}

}  // namespace glimmerax
