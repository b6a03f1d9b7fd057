/*
 * Implements the standard controls: a label, a push button, a single-line edit, a list box that
 * can lay its items out in columns, and an image view, plus the word wrapping the label uses.
 * Every text width comes from MeasureText, so layout, caret and hit testing agree with what the
 * canvas draws. The edit keeps its text in UTF-16 with a selection of start, length and anchor
 * plus a horizontal scroll; each selection change ends with EnsureCaretVisible and Invalidate, and
 * each text change ends with Change. The list box keeps a top index and a selected index, and both
 * mouse and key handling go through SetItemIndex. Key handlers run the base handler first and set
 * the key to 0 once they consume it.
 */
#include "kvStdCtrls.h"

#include <algorithm>
#include <cmath>

#include "kvResources.h"
#include "kvStyles.h"
#include "kvUnicode.h"

namespace glimmerax {

namespace {

constexpr int32_t kEditMargin = 2;  // between the edit's border and its text
constexpr int32_t kListTextIndent = 2;
// Rows scrolled per wheel notch in a single-column list box; with columns the wheel moves a whole
// column instead.
constexpr int32_t kWheelLines = 3;

int32_t CeilWidth(float w) {
  return static_cast<int32_t>(std::ceil(w));
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes one code point as UTF-16. Above 0xFFFF it becomes a surrogate pair: for 0x1F600, v is
// 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
// Lone surrogate values and values above 0x10FFFF append nothing.
void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    const char32_t v = c - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Splits a word that is wider than a line into pieces that fit (at least one character each).
void BreakWord(std::string_view word, const TFont& font, int32_t width,
               std::vector<std::string>& lines, std::string& current) {
  // Adds one UTF-8 character at a time. When a character would overflow a non-empty line, that
  // line is emitted and the same character is retried on an empty line. An empty line always
  // accepts it, so every line gets at least one character and the loop ends. The last piece stays
  // in current, so the caller can go on filling that line.
  size_t i = 0;
  while (i < word.size()) {
    const size_t n = Utf8CharLength(word, i);
    std::string candidate = current + std::string(word.substr(i, n));
    if (!current.empty() && MeasureText(candidate, font) > static_cast<float>(width)) {
      lines.push_back(std::move(current));
      current.clear();
      continue;
    }
    current = std::move(candidate);
    i += n;
  }
}

// Greedy wrapping on single spaces: words are added to the current line while the line fits. A
// word that fits on no line by itself is split by BreakWord.
void WrapParagraph(std::string_view para, const TFont& font, int32_t width,
                   std::vector<std::string>& lines) {
  std::string current;
  size_t pos = 0;
  bool any = false;
  // Using <= lets the word after the last space be read; pos then steps past the end and the loop
  // stops. Runs of spaces give empty words, which are skipped, so they collapse to one space on
  // each line.
  while (pos <= para.size()) {
    size_t end = para.find(' ', pos);
    if (end == std::string_view::npos) end = para.size();
    const std::string_view word = para.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    any = true;
    const std::string candidate =
        current.empty() ? std::string(word) : current + " " + std::string(word);
    if (MeasureText(candidate, font) <= static_cast<float>(width)) {
      current = candidate;
      continue;
    }
    if (!current.empty()) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (MeasureText(word, font) <= static_cast<float>(width)) {
      current = std::string(word);
    } else {
      BreakWord(word, font, width, lines, current);
    }
  }
  // An empty or all-blank paragraph still gives one empty line, so blank lines in the text keep
  // their height.
  if (!current.empty() || !any) lines.push_back(std::move(current));
}

}  // namespace

// Splits the text at '\n', drops a '\r' before each break so CRLF text works, and wraps each
// paragraph. A width of 0 or less means no wrapping: one line per paragraph. There is always at
// least one line: "" gives one empty line and "a\n" gives "a" and "".
std::vector<std::string> WrapText(std::string_view text, const TFont& font, int32_t width) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (true) {
    size_t end = text.find('\n', pos);
    std::string_view para = text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    if (width <= 0) {
      lines.emplace_back(para);
    } else {
      WrapParagraph(para, font, width, lines);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel() {
  Font.Color = StyleColor(TSkinColor::WindowText);
}

// With WordWrap and a positive width, the width is kept and only the height follows the wrapped
// line count. Otherwise the label takes the width of its widest line and the height of all its
// lines.
void TLabel::AdjustSize() {
  const int32_t lh = FontLineHeight(Font);
  if (WordWrap && Width() > 0) {
    const auto lines = WrapText(Caption, Font, Width());
    SetHeight(lh * static_cast<int32_t>(std::max<size_t>(1, lines.size())));
    return;
  }
  int32_t w = 0;
  const auto lines = WrapText(Caption, Font, 0);
  for (const auto& line : lines) w = std::max(w, CeilWidth(MeasureText(line, Font)));
  SetBounds(Left(), Top(), w, lh * static_cast<int32_t>(lines.size()));
}

bool TLabel::HitTest(int32_t x, int32_t y) const noexcept {
  // A label nobody listens to lets the mouse through to what lies beneath.
  const bool listened =
      OnClick || OnDblClick || OnMouseDown || OnMouseUp || OnMouseMove || OnMouseWheel || PopupMenu;
  return listened && TControl::HitTest(x, y);
}

// A single line uses the canvas's own horizontal and vertical alignment. Several lines are stacked
// at the line height and the block is placed by Layout: in a client 50 high, three lines of 14
// make 42, so Center starts at 4 and Bottom at 8. A block taller than the client starts at a
// negative y.
void TLabel::Paint(TCanvas& canvas) {
  if (!Transparent) canvas.FillRect(ClientRect(), Color);
  TFont font = Font;
  if (!EffectivelyEnabled()) font.Color = StyleColor(TSkinColor::WindowTextDisabled);
  const auto lines = WrapText(Caption, font, WordWrap ? ClientWidth() : 0);
  if (lines.size() == 1) {
    canvas.Text(ClientRect(), lines[0], font, {Alignment, Layout, true, false});
    return;
  }
  const int32_t lh = FontLineHeight(font);
  const int32_t total = lh * static_cast<int32_t>(lines.size());
  int32_t y = 0;
  if (Layout == TVAlign::Center) y = (ClientHeight() - total) / 2;
  if (Layout == TVAlign::Bottom) y = ClientHeight() - total;
  for (const auto& line : lines) {
    canvas.Text(TRect::XYWH(0, y, ClientWidth(), lh), line, font,
                {Alignment, TVAlign::Center, true, false});
    y += lh;
  }
}

// ---------------------------------------------------------------------------------------
// TButton

TButton::TButton() {
  TabStop = true;
  Font.Color = StyleColor(TSkinColor::ButtonTextNormal);
}

// A focused button always acts as the default. A Default button acts as it unless the focus sits
// on another button of the same form, which then takes that role. Without a root window or a
// focused control, a Default button acts as the default.
bool TButton::ActsAsDefault() const noexcept {
  if (Focused()) return true;
  if (!Default) return false;
  const TRootWindow* root = Root();
  const TControl* focus = root ? root->FocusedControl() : nullptr;
  return !(dynamic_cast<const TButton*>(focus) && focus->ParentForm() == ParentForm());
}

// A held button with the mouse inside gets the pressed fill, and an enabled button under the mouse
// gets the hot fill; otherwise the face is a gradient. The default button gets a 2-pixel
// focus-coloured border, and focus adds a half-opaque frame 3 pixels inside the edge. Pressed text
// shifts by one pixel to look sunken.
void TButton::Paint(TCanvas& canvas) {
  const TRect r = ClientRect();
  const bool enabled = EffectivelyEnabled();
  const bool down = Pressed();
  if (down || (Press_.Hot() && enabled)) {
    canvas.FillRect(r.Inflate(-1, -1),
                    StyleColor(down ? TSkinColor::ButtonPressed : TSkinColor::ButtonHot));
  } else {
    canvas.GradientRect(r.Inflate(-1, -1), 2.0f, StyleColor(TSkinColor::ButtonFace),
                        StyleColor(TSkinColor::ButtonFaceEnd));
  }
  const bool asDefault = enabled && ActsAsDefault();
  canvas.RoundRect(r, 3.0f, 0, 0,
                   StyleColor(asDefault ? TSkinColor::FocusFrame : TSkinColor::ButtonBorder),
                   asDefault ? 2.0f : 1.0f, 255);
  if (Focused()) canvas.FrameRect(r.Inflate(-3, -3), StyleColor(TSkinColor::FocusFrame), 1.0f, 128);

  TFont font = Font;
  if (!enabled) {
    font.Color = StyleColor(TSkinColor::ButtonTextDisabled);
  } else if (down) {
    font.Color = StyleColor(TSkinColor::ButtonTextPressed);
  }
  const TRect textRect = down ? r.Offset(1, 1) : r;
  canvas.Text(textRect.Inflate(-3, 0), Caption, font,
              {THAlign::Center, TVAlign::Center, true, true});
}

void TButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::Left) {
    // Marks the button held and hot. Releasing it decides in MouseUp whether the button still
    // looks pressed.
    Press_.Press();
    // Taking the focus lets the control that had it finish its entry first.
    if (CanFocus()) SetFocus();
    Invalidate();
  }
  TControl::MouseDown(button, shift, x, y);
}

void TButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  // Move reports a change only while the button is held and the mouse crosses its edge, so
  // dragging inside or outside does not repaint on every move.
  if (Press_.Move(ClientRect().Contains(x, y))) Invalidate();
  TControl::MouseMove(shift, x, y);
}

void TButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Release is true only when the press began on this button, so a left button released after a
  // press elsewhere leaves the look alone. Hover then restores the hot state from where the mouse
  // is.
  if (button == TMouseButton::Left && Press_.Release()) {
    Press_.Hover(ClientRect().Contains(x, y));
    Invalidate();
  }
  TControl::MouseUp(button, shift, x, y);
}

void TButton::MouseEnter() {
  Press_.Hover(true);
  Invalidate();
  TControl::MouseEnter();
}

void TButton::MouseLeave() {
  Press_.Hover(false);
  Invalidate();
  TControl::MouseLeave();
}

void TButton::KeyDown(uint32_t& key, TShiftState shift) {
  // The base handler runs first. If it clears the key, neither Space nor Return matches below and
  // no click happens.
  TControl::KeyDown(key, shift);
  if ((key == vk::Space || key == vk::Return) && EffectivelyEnabled()) {
    // Cleared so the key is not handled again further up.
    key = 0;
    Click();
  }
}

void TButton::Click() {
  if (!EffectivelyEnabled()) return;
  // The result goes first so that OnClick may still take it back.
  if (ModalResult != mrNone) {
    if (IForm* form = FormOf(Parent())) form->SetModalResult(ModalResult);
  }
  TControl::Click();
}

// ---------------------------------------------------------------------------------------
// TCustomEdit

TCustomEdit::TCustomEdit() {
  TabStop = true;
  Cursor = TCursor::IBeam;
  Color = StyleColor(TSkinColor::EditColor);
  Font.Color = StyleColor(TSkinColor::WindowText);
  SetInsets({1, 1, 1, 1});
}

void TCustomEdit::SetReadOnly(bool v) {
  ReadOnly_ = v;
  Invalidate();
}

std::string TCustomEdit::Text() const {
  return Utf16ToUtf8(Text_);
}

void TCustomEdit::SetText(std::string_view utf8) {
  SetText16(Utf8ToUtf16(utf8));
}

// Setting the same text does nothing and fires no OnChange. A new text puts the caret, anchor and
// scroll back to 0.
void TCustomEdit::SetText16(std::u16string text) {
  if (text == Text_) return;
  Text_ = std::move(text);
  SelStart_ = SelLength_ = Anchor_ = 0;
  Scroll_ = 0;
  Invalidate();
  Change();
}

// Clamped into 0..Length(), and the selection collapses there with the anchor on it.
void TCustomEdit::SetSelStart(int32_t pos) {
  pos = std::clamp(pos, 0, Length());
  SelStart_ = Anchor_ = pos;
  SelLength_ = 0;
  EnsureCaretVisible();
  Invalidate();
}

void TCustomEdit::SetSelLength(int32_t len) {
  // Clamped to what follows SelStart_: with 10 units, start 7 and length 5, the length becomes 3.
  // Putting the anchor at the start places the caret at the end of the selection.
  SelLength_ = std::clamp(len, 0, Length() - SelStart_);
  Anchor_ = SelStart_;
  EnsureCaretVisible();
  Invalidate();
}

std::u16string TCustomEdit::SelText() const {
  return Text_.substr(static_cast<size_t>(SelStart_), static_cast<size_t>(SelLength_));
}

void TCustomEdit::SelectAll() {
  SelStart_ = Anchor_ = 0;
  SelLength_ = Length();
  EnsureCaretVisible();
  Invalidate();
}

void TCustomEdit::ClearSelection() {
  SetSelText(u"");
}

// Replaces the selection, or inserts at SelStart_ when nothing is selected, and leaves the caret
// after the new text. Replacing nothing with nothing returns before Change.
void TCustomEdit::SetSelText(std::u16string_view text) {
  if (SelLength_ == 0 && text.empty()) return;
  Text_.replace(static_cast<size_t>(SelStart_), static_cast<size_t>(SelLength_), text);
  SelStart_ += static_cast<int32_t>(text.size());
  SelLength_ = 0;
  Anchor_ = SelStart_;
  EnsureCaretVisible();
  Invalidate();
  Change();
}

// The caret is the selection end away from the anchor. Dragging from 2 to 5 gives start 2, length
// 3 and anchor 2, so the caret is 5. Dragging from 2 to 0 gives start 0 and anchor 2, so the caret
// is 0.
int32_t TCustomEdit::CaretPos() const noexcept {
  if (SelLength_ == 0 || Anchor_ != SelStart_) return SelStart_;
  return SelStart_ + SelLength_;
}

void TCustomEdit::MoveCaret(int32_t pos, bool extend) {
  pos = std::clamp(pos, 0, Length());
  if (!extend) {
    SetSelStart(pos);
    return;
  }
  // Without a selection the current caret becomes the anchor; otherwise the old anchor stays, so
  // repeated Shift moves grow or shrink from the same point.
  const int32_t anchor = SelLength_ == 0 ? CaretPos() : Anchor_;
  SelStart_ = std::min(anchor, pos);
  SelLength_ = std::abs(pos - anchor);
  Anchor_ = anchor;
  EnsureCaretVisible();
  Invalidate();
}

void TCustomEdit::InsertTyped(std::u16string_view text) {
  if (ReadOnly_) return;
  if (MaxLength > 0) {
    // MaxLength counts UTF-16 units, and the selection about to be replaced frees its room: with
    // MaxLength 5, 4 units and 1 selected, room is 2.
    const int32_t room = MaxLength - (Length() - SelLength_);
    if (room <= 0) return;
    if (static_cast<int32_t>(text.size()) > room) {
      size_t n = static_cast<size_t>(room);
      // Never keep half of a surrogate pair.
      if (IsHighSurrogate(text[n - 1])) --n;
      // If dropping a high surrogate leaves nothing, the empty check below stops the insert.
      text = text.substr(0, n);
    }
  }
  if (text.empty()) return;
  SetSelText(text);
}

void TCustomEdit::CopyToClipboard() {
  if (SelLength_ == 0) return;
  TRootWindow* root = Root();
  if (root && root->Host()) root->Host()->SetClipboardText(Utf16ToUtf8(SelText()));
}

void TCustomEdit::CutToClipboard() {
  if (ReadOnly_ || SelLength_ == 0) return;
  CopyToClipboard();
  SetSelText(u"");
}

void TCustomEdit::PasteFromClipboard() {
  if (ReadOnly_) return;
  TRootWindow* root = Root();
  if (!root || !root->Host()) return;
  std::u16string text = Utf8ToUtf16(root->Host()->GetClipboardText());
  // One line only, as a single-line edit takes it.
  const size_t eol = text.find_first_of(u"\r\n");
  if (eol != std::u16string::npos) text.resize(eol);
  InsertTyped(text);
}

void TCustomEdit::Change() {
  // OnChange is held back while ChangeHeld is not 0.
  if (ChangeHeld == 0 && OnChange) OnChange(this);
}

// Measures the whole prefix instead of adding up character widths, so kerning and rounding match
// the drawn text.
float TCustomEdit::PrefixWidth(int32_t units) const {
  if (units <= 0) return 0.0f;
  return MeasureText(Utf16ToUtf8(std::u16string_view(Text_).substr(0, static_cast<size_t>(units))),
                     Font);
}

// Text that fits is placed by Alignment and any scroll is reset: 100 pixels of room and 60 of text
// give 2 + 20 = 22 for Center. Longer text is left-aligned and shifted left by Scroll_.
int32_t TCustomEdit::TextOriginX() {
  const int32_t avail = ClientWidth() - 2 * kEditMargin;
  const int32_t total = CeilWidth(PrefixWidth(Length()));
  if (total <= avail) {
    Scroll_ = 0;
    if (Alignment == THAlign::Center) return kEditMargin + (avail - total) / 2;
    if (Alignment == THAlign::Right) return kEditMargin + avail - total;
    return kEditMargin;
  }
  return kEditMargin - Scroll_;
}

// Scrolls by the least amount that brings the caret into view, then clamps so no blank space shows
// past the end. With 100 of room, 300 of text, the caret at 250 and scroll 0, the scroll becomes
// 150.
void TCustomEdit::EnsureCaretVisible() {
  const int32_t avail = ClientWidth() - 2 * kEditMargin;
  const int32_t total = CeilWidth(PrefixWidth(Length()));
  if (total <= avail || avail <= 0) {
    Scroll_ = 0;
    return;
  }
  const int32_t caret = CeilWidth(PrefixWidth(CaretPos()));
  if (caret - Scroll_ < 0) Scroll_ = caret;
  if (caret - Scroll_ > avail) Scroll_ = caret - avail;
  Scroll_ = std::clamp(Scroll_, 0, total - avail);
}

// Returns the character boundary nearest to x, switching at the midpoint between two boundaries.
// Positions inside a surrogate pair are skipped. With boundaries at 0, 8 and 16, x = 3 gives 0 and
// x = 5 gives 1. Every prefix is measured again, so the cost grows with the square of the length.
int32_t TCustomEdit::PositionAt(int32_t x) {
  const float rel = static_cast<float>(x - TextOriginX());
  float prev = 0.0f;
  int32_t prevPos = 0;
  for (int32_t i = 1; i <= Length(); ++i) {
    if (i < Length() && IsLowSurrogate(Text_[static_cast<size_t>(i)])) continue;
    const float w = PrefixWidth(i);
    if (rel < (prev + w) / 2.0f) return prevPos;
    prev = w;
    prevPos = i;
  }
  return Length();
}

void TCustomEdit::PaintFrame(TCanvas& canvas) {
  const TSkinColor role = Focused() ? TSkinColor::FocusFrame : TSkinColor::EditBorder;
  canvas.FrameRect(TRect::XYWH(0, 0, Width(), Height()), StyleColor(role));
}

void TCustomEdit::Paint(TCanvas& canvas) {
  const TRect r = ClientRect();
  canvas.FillRect(r, Color);
  TFont font = Font;
  if (!EffectivelyEnabled()) font.Color = StyleColor(TSkinColor::WindowTextDisabled);
  const int32_t ox = TextOriginX();
  const std::string text = Text();
  const TRect textRect{ox, 0, ox + CeilWidth(PrefixWidth(Length())) + 2, r.Height()};
  const TTextFormat format{THAlign::Left, TVAlign::Center, false, false};
  const bool focused = Focused();

  TCanvasState outer(canvas);
  // Clipping to the margins keeps scrolled text off the border area.
  canvas.ClipRect(TRect{kEditMargin, 0, r.Width() - kEditMargin, r.Height()});
  if (focused && SelLength_ > 0) {
    // The selected part in the selection colours, the rest around it in the normal ones.
    const int32_t x1 = ox + CeilWidth(PrefixWidth(SelStart_));
    const int32_t x2 = ox + CeilWidth(PrefixWidth(SelStart_ + SelLength_));
    canvas.FillRect({x1, 1, x2, r.Height() - 1}, StyleColor(TSkinColor::SelectionColor));
    // The whole text is drawn three times, each clipped to one band. A glyph cut by a selection
    // edge so gets each of its parts in the right colour. The outer bands reach far enough to
    // cover any text.
    const TRect parts[3] = {
        {-100000, 0, x1, r.Height()}, {x1, 0, x2, r.Height()}, {x2, 0, 100000, r.Height()}};
    for (int i = 0; i < 3; ++i) {
      TCanvasState s(canvas);
      canvas.ClipRect(parts[i]);
      TFont f = font;
      if (i == 1) f.Color = StyleColor(TSkinColor::SelectionText);
      canvas.Text(textRect, text, f, format);
    }
  } else if (!text.empty()) {
    canvas.Text(textRect, text, font, format);
  }
  if (focused) {
    const float x = static_cast<float>(ox + CeilWidth(PrefixWidth(CaretPos()))) + 0.5f;
    canvas.Line(x, 3.0f, x, static_cast<float>(r.Height() - 3), font.Color, 1.0f);
  }
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::Left) {
    // EnteredByMouse is set before SetFocus so that DoEnter, run by the focus change, skips
    // AutoSelect. It is reset if the focus was refused.
    if (!Focused()) {
      EnteredByMouse = true;
      SetFocus();
      if (!Focused()) EnteredByMouse = false;
    }
    // A double click leaves the caret alone, so the SelectAll done by DblClick stands.
    if (!(shift & ssDouble)) {
      MoveCaret(PositionAt(x), (shift & ssShift) != 0);
      Selecting_ = true;
    }
  }
  TControl::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  // Extends the selection only during a drag that began in this edit with the left button still
  // down.
  if (Selecting_ && (shift & ssLeft)) MoveCaret(PositionAt(x), true);
  TControl::MouseMove(shift, x, y);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::Left) Selecting_ = false;
  TControl::MouseUp(button, shift, x, y);
}

void TCustomEdit::DblClick() {
  Selecting_ = false;
  SelectAll();
  TControl::DblClick();
}

// prev and next step over whole surrogate pairs. Ctrl+Left skips blanks and then a word, landing
// on a word start; Ctrl+Right skips the word and then the blanks after it. Plain Left or Right
// with a selection only collapses it to that edge. Shift+Delete cuts, Ctrl+Insert copies and
// Shift+Insert pastes. Other keys return with the key still set.
void TCustomEdit::KeyDown(uint32_t& key, TShiftState shift) {
  if (key == 0) return;
  TControl::KeyDown(key, shift);
  if (key == 0) return;
  const bool extend = (shift & ssShift) != 0;
  const bool word = (shift & ssCtrl) != 0;
  const int32_t caret = CaretPos();
  auto prev = [this](int32_t p) {
    if (p <= 0) return 0;
    --p;
    if (p > 0 && IsLowSurrogate(Text_[static_cast<size_t>(p)])) --p;
    return p;
  };
  auto next = [this](int32_t p) {
    if (p >= Length()) return Length();
    ++p;
    if (p < Length() && IsLowSurrogate(Text_[static_cast<size_t>(p)])) ++p;
    return p;
  };
  auto blank = [this](int32_t p) { return Text_[static_cast<size_t>(p)] == u' '; };
  switch (key) {
    case vk::Left: {
      int32_t p = caret;
      if (!extend && !word && SelLength_ > 0) {
        p = SelStart_;
      } else if (word) {
        while (p > 0 && blank(p - 1)) p = prev(p);
        while (p > 0 && !blank(p - 1)) p = prev(p);
      } else {
        p = prev(p);
      }
      MoveCaret(p, extend);
      break;
    }
    case vk::Right: {
      int32_t p = caret;
      if (!extend && !word && SelLength_ > 0) {
        p = SelStart_ + SelLength_;
      } else if (word) {
        while (p < Length() && !blank(p)) p = next(p);
        while (p < Length() && blank(p)) p = next(p);
      } else {
        p = next(p);
      }
      MoveCaret(p, extend);
      break;
    }
    case vk::Home:
      MoveCaret(0, extend);
      break;
    case vk::End:
      MoveCaret(Length(), extend);
      break;
    case vk::Delete:
      if (ReadOnly_) return;
      if (extend) {
        CutToClipboard();
      } else if (SelLength_ > 0) {
        SetSelText(u"");
      } else if (caret < Length()) {
        // Without a selection, Delete selects the next character (a whole pair if it is one) and
        // removes it.
        MoveCaret(next(caret), true);
        SetSelText(u"");
      }
      break;
    case vk::Insert:
      if (word) {
        CopyToClipboard();
      } else if (extend) {
        PasteFromClipboard();
      } else {
        return;
      }
      break;
    default:
      return;
  }
  key = 0;
}

// Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+X arrive as the control characters 1, 3, 22 and 24. Select all
// and copy also work when the edit is read-only, while paste and cut check ReadOnly themselves.
void TCustomEdit::KeyPress(char32_t& key) {
  if (key == 0) return;
  TControl::KeyPress(key);
  switch (key) {
    case 0:
      return;
    case 1:
      SelectAll();
      break;
    case 3:
      CopyToClipboard();
      break;
    case 22:
      PasteFromClipboard();
      break;
    case 24:
      CutToClipboard();
      break;
    case 8:
      if (ReadOnly_) break;
      if (SelLength_ == 0) {
        const int32_t caret = CaretPos();
        if (caret == 0) break;
        // Backspace without a selection selects the previous character, both units of a surrogate
        // pair when it is one, and then deletes it.
        int32_t p = caret - 1;
        if (p > 0 && IsLowSurrogate(Text_[static_cast<size_t>(p)]) &&
            IsHighSurrogate(Text_[static_cast<size_t>(p - 1)]))
          --p;
        MoveCaret(p, true);
      }
      SetSelText(u"");
      break;
    default: {
      if (key < 32 || key == 127) return;  // other control characters: not ours
      std::u16string s;
      AppendCodePoint(s, key);
      InsertTyped(s);
      break;
    }
  }
  key = 0;
}

void TCustomEdit::DoEnter() {
  // Focus from the keyboard selects everything when AutoSelect is set; a click keeps its own caret
  // placement.
  if (AutoSelect && !EnteredByMouse) SelectAll();
  TControl::DoEnter();
}

void TCustomEdit::DoExit() {
  EnteredByMouse = false;
  Selecting_ = false;
  TControl::DoExit();
}

bool TCustomEdit::CanFocus() const noexcept {
  return TControl::CanFocus();
}

// ---------------------------------------------------------------------------------------
// TListBox

TListBox::TListBox() {
  TabStop = true;
  Color = StyleColor(TSkinColor::EditColor);
  Font.Color = StyleColor(TSkinColor::WindowText);
  SetInsets({1, 1, 1, 1});
}

int32_t TListBox::RowsPerColumn() const noexcept {
  // At least 1 even when the client is shorter than an item, and an ItemHeight of 0 or less counts
  // as 1: a height of 100 with items of 16 gives 6 rows.
  return std::max(1, ClientHeight() / std::max(1, ItemHeight));
}

int32_t TListBox::VisibleItems() const noexcept {
  return Columns > 0 ? RowsPerColumn() * Columns : RowsPerColumn();
}

// In column mode the last page shows a full set of columns. With 25 items, 6 rows and 2 columns, 5
// columns are needed, so the maximum is (5 - 2) * 6 = 18.
int32_t TListBox::MaxTopIndex() const noexcept {
  const int32_t rows = RowsPerColumn();
  if (Columns > 0) {
    const int32_t columns = (Count() + rows - 1) / rows;
    return std::max(0, columns - Columns) * rows;
  }
  return std::max(0, Count() - rows);
}

void TListBox::SetTopIndex(int32_t index) {
  index = std::clamp(index, 0, MaxTopIndex());
  // The maximum is itself a whole number of columns, so rounding down stays in range.
  if (Columns > 0) index -= index % RowsPerColumn();  // whole columns only
  if (index == TopIndex_) return;
  TopIndex_ = index;
  Invalidate();
}

// Scrolls by the least amount: a single row, or whole columns in column mode. An index out of
// range does nothing.
void TListBox::MakeVisible(int32_t index) {
  if (index < 0 || index >= Count()) return;
  const int32_t rows = RowsPerColumn();
  if (Columns > 0) {
    const int32_t column = index / rows;
    const int32_t first = TopIndex_ / rows;
    if (column < first) SetTopIndex(column * rows);
    if (column >= first + Columns) SetTopIndex((column - Columns + 1) * rows);
  } else {
    if (index < TopIndex_) SetTopIndex(index);
    if (index >= TopIndex_ + rows) SetTopIndex(index - rows + 1);
  }
}

void TListBox::SetItemIndex(int32_t index) {
  // Any index out of range means no selection. No click or change event is raised here.
  if (index < 0 || index >= Count()) index = -1;
  if (index != ItemIndex_) {
    ItemIndex_ = index;
    Invalidate();
  }
  MakeVisible(index);
}

void TListBox::Clear() {
  Items.clear();
  Objects.clear();
  ItemIndex_ = -1;
  TopIndex_ = 0;
  Invalidate();
}

TRect TListBox::ItemRect(int32_t index) const noexcept {
  const int32_t rel = index - TopIndex_;
  if (Columns > 0) {
    const int32_t rows = RowsPerColumn();
    const int32_t width = ClientWidth() / Columns;
    // Floor division, so that items before TopIndex land in the columns to the left.
    const int32_t column = rel >= 0 ? rel / rows : -((-rel + rows - 1) / rows);
    const int32_t row = rel - column * rows;
    return TRect::XYWH(column * width, row * ItemHeight, width, ItemHeight);
  }
  return TRect::XYWH(0, rel * ItemHeight, ClientWidth(), ItemHeight);
}

// Returns -1 outside the client, past the last item, or in the space left below the last full row
// or to the right of the last column.
int32_t TListBox::ItemAtPos(int32_t x, int32_t y) const noexcept {
  if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight() || ItemHeight <= 0) return -1;
  int32_t index;
  if (Columns > 0) {
    const int32_t width = ClientWidth() / Columns;
    const int32_t rows = RowsPerColumn();
    const int32_t column = width > 0 ? x / width : 0;
    const int32_t row = y / ItemHeight;
    if (column >= Columns || row >= rows) return -1;
    index = TopIndex_ + column * rows + row;
  } else {
    index = TopIndex_ + y / ItemHeight;
  }
  return index < Count() ? index : -1;
}

void TListBox::PaintFrame(TCanvas& canvas) {
  const TSkinColor role = Focused() ? TSkinColor::FocusFrame : TSkinColor::EditBorder;
  canvas.FrameRect(TRect::XYWH(0, 0, Width(), Height()), StyleColor(role));
}

void TListBox::Paint(TCanvas& canvas) {
  const TRect client = ClientRect();
  canvas.FillRect(client, Color);
  const bool focused = Focused();
  // Stops at the first item that starts past the client's right or bottom edge. Each item is
  // clipped to its own rect, and OnDrawItem replaces the default drawing, selection fill included.
  for (int32_t i = TopIndex_; i < Count(); ++i) {
    const TRect r = ItemRect(i);
    if (r.Left >= client.Right || r.Top >= client.Bottom) break;
    const TOwnerDrawState state{i == ItemIndex_, focused && i == ItemIndex_};
    TCanvasState s(canvas);
    canvas.ClipRect(r);
    if (OnDrawItem) {
      OnDrawItem(this, canvas, i, r, state);
      continue;
    }
    TFont font = Font;
    if (state.Selected) {
      canvas.FillRect(r, StyleColor(TSkinColor::SelectionColor));
      font.Color = StyleColor(TSkinColor::SelectionText);
    } else if (!EffectivelyEnabled()) {
      font.Color = StyleColor(TSkinColor::WindowTextDisabled);
    }
    canvas.Text(TRect{r.Left + kListTextIndent, r.Top, r.Right - kListTextIndent, r.Bottom},
                Items[static_cast<size_t>(i)], font, {THAlign::Left, TVAlign::Center, true, true});
  }
}

void TListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::Left) {
    if (CanFocus()) SetFocus();
    const int32_t index = ItemAtPos(x, y);
    if (index >= 0) SetItemIndex(index);
  }
  TControl::MouseDown(button, shift, x, y);
}

void TListBox::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (shift & ssLeft) {
    const int32_t index = ItemAtPos(x, y);
    if (index >= 0) SetItemIndex(index);
  }
  TControl::MouseMove(shift, x, y);
}

bool TListBox::MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) {
  // The base handler may take the wheel first. A notch is 120 units, and a smaller delta still
  // scrolls one step in its direction. A positive delta lowers the top index, which scrolls
  // towards the start.
  if (TControl::MouseWheel(shift, delta, x, y)) return true;
  int32_t notches = delta / 120;
  if (notches == 0) notches = delta > 0 ? 1 : -1;
  const int32_t step = Columns > 0 ? RowsPerColumn() : kWheelLines;
  SetTopIndex(TopIndex_ - notches * step);
  return true;
}

// Left and Right move a whole column in column mode and one item otherwise. Page keys move rows -
// 1 items in one column, keeping one row of overlap, or a whole visible set with columns: with 6
// rows and 2 columns, Next from 3 goes to 15. Without a selection any of these keys selects the
// first item, or the last for End. The key is consumed even when the selection stays, and Click
// runs only when it moved.
void TListBox::KeyDown(uint32_t& key, TShiftState shift) {
  TControl::KeyDown(key, shift);
  if (key == 0 || Count() == 0) return;
  const int32_t rows = RowsPerColumn();
  const int32_t across = Columns > 0 ? rows : 1;
  const int32_t cur = ItemIndex_;
  int32_t to;
  switch (key) {
    case vk::Up:
      to = cur - 1;
      break;
    case vk::Down:
      to = cur + 1;
      break;
    case vk::Left:
      to = cur - across;
      break;
    case vk::Right:
      to = cur + across;
      break;
    case vk::Prior:
      to = cur - (Columns > 0 ? VisibleItems() : rows - 1);
      break;
    case vk::Next:
      to = cur + (Columns > 0 ? VisibleItems() : rows - 1);
      break;
    case vk::Home:
      to = 0;
      break;
    case vk::End:
      to = Count() - 1;
      break;
    default:
      return;
  }
  if (cur < 0) to = key == vk::End ? Count() - 1 : 0;
  to = std::clamp(to, 0, Count() - 1);
  key = 0;
  if (to == cur) return;
  SetItemIndex(to);
  Click();
}

bool TListBox::CanFocus() const noexcept {
  return TControl::CanFocus();
}

// ---------------------------------------------------------------------------------------
// TImageView

void TImageView::Paint(TCanvas& canvas) {
  if (!Images) return;
  // Draws nothing when Get returns null for the index; a disabled view draws the image half
  // transparent.
  if (const TImage* image = Images->Get(ImageIndex)) {
    canvas.DrawImage(*image, 0, 0, EffectivelyEnabled() ? 255 : 128);
  }
}

}  // namespace glimmerax
