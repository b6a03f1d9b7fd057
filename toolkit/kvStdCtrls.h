// kvStdCtrls: the standard controls the forms are made of: label, push button,
// single-line edit, owner-drawn multi-column list box, image view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kvControl.h"
#include "kvPressState.h"

namespace glimmerax {

// Breaks text into lines no wider than width: at blanks, at line breaks ("\n", "\r\n"),
// and inside words that are wider than a line on their own. width <= 0 only splits at
// line breaks.
std::vector<std::string> WrapText(std::string_view text, const TFont& font, int32_t width);

class TLabel : public TControl {
 public:
  TLabel();
  std::string Caption;
  TFont Font;
  THAlign Alignment = THAlign::Left;
  TVAlign Layout = TVAlign::Top;
  bool WordWrap = false;
  bool Transparent = true;
  TColor Color = clWhite;
  // Sets the size to the caption's width and the font's line height.
  void AdjustSize();
  bool HitTest(int32_t x, int32_t y) const noexcept override;
  void Paint(TCanvas& canvas) override;
};

class TButton : public TControl {
 public:
  TButton();
  std::string Caption;
  TFont Font;
  bool Default = false;               // Enter in the form presses it
  bool Cancel = false;                // Escape in the form presses it
  TModalResult ModalResult = mrNone;  // set on the parent form when clicked
  bool Pressed() const noexcept { return Press_.Pressed(); }

  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(uint32_t& key, TShiftState shift) override;
  void Click() override;
  // Drawn as the default: focused, or Default while no other button of the form has the
  // focus (Enter presses the focused button).
  bool ActsAsDefault() const noexcept;

 private:
  TPressState Press_;
};

// A single-line edit. Text, caret and selection count UTF-16 code units, as MaxLength does.
class TCustomEdit : public TControl {
 public:
  TCustomEdit();
  TFont Font;
  TColor Color;
  THAlign Alignment = THAlign::Left;
  bool AutoSelect = true;
  bool ReadOnly() const noexcept { return ReadOnly_; }
  virtual void SetReadOnly(bool v);
  // 0: no limit. Typing and pasting stop at the limit; setting Text does not cut it.
  int32_t MaxLength = 0;

  std::string Text() const;
  void SetText(std::string_view utf8);
  const std::u16string& Text16() const noexcept { return Text_; }
  void SetText16(std::u16string text);
  int32_t Length() const noexcept { return static_cast<int32_t>(Text_.size()); }
  int32_t SelStart() const noexcept { return SelStart_; }
  void SetSelStart(int32_t pos);  // collapses the selection
  int32_t SelLength() const noexcept { return SelLength_; }
  void SetSelLength(int32_t len);
  std::u16string SelText() const;
  void SelectAll();
  void ClearSelection();
  // Replaces the selection with text (cut to MaxLength when typed or pasted).
  void SetSelText(std::u16string_view text);

  virtual void CutToClipboard();
  virtual void CopyToClipboard();
  virtual void PasteFromClipboard();

  TNotifyEvent OnChange;

  void PaintFrame(TCanvas& canvas) override;
  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void DblClick() override;
  void KeyDown(uint32_t& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  void DoEnter() override;
  void DoExit() override;
  bool CanFocus() const noexcept override;

 protected:
  // Raised after every change of the text; raises OnChange unless held back.
  virtual void Change();
  // While held, Change() does not raise OnChange.
  int ChangeHeld = 0;
  // Whether the focus arrived with a left mouse press (no auto-select then).
  bool EnteredByMouse = false;
  // Caret position for a client x.
  int32_t PositionAt(int32_t x);
  // Inserts typed text at the caret in place of the selection, honouring MaxLength.
  void InsertTyped(std::u16string_view text);
  // The moving end of the selection (SelStart when nothing is selected).
  int32_t CaretPos() const noexcept;
  // Moves the caret; with extend the selection grows or shrinks from the anchor.
  void MoveCaret(int32_t pos, bool extend);

 private:
  void EnsureCaretVisible();
  int32_t TextOriginX();
  float PrefixWidth(int32_t units) const;
  std::u16string Text_;
  int32_t SelStart_ = 0;
  int32_t SelLength_ = 0;
  int32_t Anchor_ = 0;  // the fixed end of a mouse or shift selection
  int32_t Scroll_ = 0;  // pixels scrolled left
  bool ReadOnly_ = false;
  bool Selecting_ = false;
};

class TEdit : public TCustomEdit {};

struct TOwnerDrawState {
  bool Selected = false;
  bool Focused = false;
};

// Items flow top to bottom, then into the next column; scrolls horizontally by columns.
// Columns 0 makes one column that scrolls vertically.
class TListBox : public TControl {
 public:
  TListBox();
  TFont Font;
  TColor Color;
  int32_t ItemHeight = 16;
  int32_t Columns = 0;  // > 0: column width is ClientWidth / Columns
  std::vector<std::string> Items;
  std::vector<int64_t> Objects;  // a number per item, same index as Items (may be shorter)
  int32_t ItemIndex() const noexcept { return ItemIndex_; }
  void SetItemIndex(int32_t index);
  int32_t TopIndex() const noexcept { return TopIndex_; }
  void SetTopIndex(int32_t index);
  int32_t ItemAtPos(int32_t x, int32_t y) const noexcept;  // -1 outside items
  TRect ItemRect(int32_t index) const noexcept;
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  void Clear();

  std::function<void(TListBox* sender, TCanvas& canvas, int32_t index, const TRect& rect,
                     TOwnerDrawState state)>
      OnDrawItem;  // without it the item's text is drawn

  void PaintFrame(TCanvas& canvas) override;
  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  bool MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) override;
  void KeyDown(uint32_t& key, TShiftState shift) override;
  bool CanFocus() const noexcept override;
  // Scrolls so that the item is shown.
  void MakeVisible(int32_t index);

 private:
  int32_t RowsPerColumn() const noexcept;
  int32_t VisibleItems() const noexcept;
  int32_t MaxTopIndex() const noexcept;
  int32_t ItemIndex_ = -1;
  int32_t TopIndex_ = 0;
};

// Shows one image of an image list.
class TImageView : public TControl {
 public:
  const TImageList* Images = nullptr;
  int32_t ImageIndex = -1;
  void Paint(TCanvas& canvas) override;
};

}  // namespace glimmerax
