/*
 * Drives the standard controls through a fake window host the way a window delivers input: mouse
 * presses and releases, key-down, character and key-up calls, and wheel turns all go to the root
 * window, which routes them to a main form holding the controls under test. Each test adds
 * controls to that form, places them in form coordinates, and checks clicks, focus, text editing,
 * clipboard use through the host's clipboard string, list layout and what painting records on a
 * canvas. The fixture's helpers keep the order a real window uses, so a handler that expects a key
 * before its character sees it that way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/kvUnicode.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvResources.h"
#include "toolkit/kvStdCtrls.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::RecordingCanvas;

class StdCtrls : public ::testing::Test {
 protected:
  // The form is moved into the root window, which then owns it; Main keeps only a raw pointer for
  // the tests.
  StdCtrls() : Root(&Host, 600, 400) {
    auto form = std::make_unique<TForm>();
    // Main must be taken before the move, because form is empty afterwards.
    Main = form.get();
    Root.SetMainForm(std::move(form));
  }

  // Press and release at the same point with no move between, so the control under the point sees
  // both inside itself; two calls in a row with no clock change count as a double click in the
  // edit test.
  void Click(int32_t x, int32_t y, TShiftState shift = 0) {
    Root.HandleMouseDown(TMouseButton::Left, x, y, shift);
    Root.HandleMouseUp(TMouseButton::Left, x, y, shift);
  }
  // A key as the window delivers it: the key first, then the character it makes (if any).
  void Key(uint32_t key, TShiftState shift = 0, char32_t ch = 0) {
    Root.HandleKeyDown(key, shift);
    if (ch) Root.HandleChar(ch, shift);
    Root.HandleKeyUp(key, shift);
  }
  // Each character after a key of its own, as typing makes them.
  void Type(std::u32string_view text) {
    for (char32_t c : text) {
      // Lowercase letters send the uppercase key code ('h', 104, sends 72), other ASCII characters
      // send themselves, and anything beyond ASCII sends 0xDE; no key-up follows.
      const uint32_t key = (c >= U'a' && c <= U'z') ? c - 32 : (c < 128 ? c : 0xDE);
      Root.HandleKeyDown(key, 0);
      Root.HandleChar(c, 0);
    }
  }
  // Height is fixed at 23, and the default place means a click at (15, 20) lands inside the first
  // edit added.
  TEdit* AddEdit(int32_t x = 10, int32_t y = 10, int32_t w = 200) {
    auto* e = Main->Add<TEdit>();
    e->SetBounds(x, y, w, 23);
    return e;
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main;
};

// A click needs both press and release inside the button; Space with the focus clicks it, and a
// disabled button ignores the mouse and its own Click().
TEST_F(StdCtrls, ButtonClicksOnlyOnAReleaseInsideAfterAPressInside) {
  auto* b = Main->Add<TButton>();
  b->SetBounds(100, 100, 80, 26);
  int clicks = 0;
  b->OnClick = [&](TControl*) { ++clicks; };

  Click(120, 110);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b->Focused());

  // The move carries ssLeft, as a drag with the button held does, which must clear Pressed while
  // the pointer is outside.
  Root.HandleMouseDown(TMouseButton::Left, 120, 110, 0);  // pressed, then dragged off
  Root.HandleMouseMove(300, 300, ssLeft);
  EXPECT_FALSE(b->Pressed());
  Root.HandleMouseUp(TMouseButton::Left, 300, 300, 0);
  Root.HandleMouseDown(TMouseButton::Left, 50, 50, 0);  // pressed beside, released on it
  Root.HandleMouseUp(TMouseButton::Left, 120, 110, 0);
  EXPECT_EQ(clicks, 1);

  Key(vk::Space, 0, U' ');
  EXPECT_EQ(clicks, 2);

  b->SetEnabled(false);
  Click(120, 110);
  b->Click();
  EXPECT_EQ(clicks, 2);
}

// The Default button looks default while the focus is on a control that is not a button; once
// another button takes the focus, that button looks default instead.
TEST_F(StdCtrls, ButtonLooksDefaultUnlessAnotherButtonHasTheFocus) {
  auto* ok = Main->Add<TButton>();
  ok->Default = true;
  auto* other = Main->Add<TButton>();
  auto* edit = AddEdit();
  edit->SetFocus();
  EXPECT_TRUE(ok->ActsAsDefault());
  EXPECT_FALSE(other->ActsAsDefault());
  other->SetFocus();
  EXPECT_FALSE(ok->ActsAsDefault());
  EXPECT_TRUE(other->ActsAsDefault());
}

// Each typed character is one change, so "hello" makes 5; replacing a selection by typing counts
// as one.
TEST_F(StdCtrls, EditTypingReplacesTheSelectionAndReportsEveryChange) {
  auto* e = AddEdit();
  int changes = 0;
  e->OnChange = [&](TControl*) { ++changes; };
  Click(15, 20);
  Type(U"hello");
  EXPECT_EQ(e->Text(), "hello");
  EXPECT_EQ(changes, 5);

  // Two shift-lefts from the end select "lo", which the typed "p" replaces, leaving the caret
  // after it at 4.
  Key(vk::Left, ssShift);
  Key(vk::Left, ssShift);
  EXPECT_EQ(e->SelText(), u"lo");
  Type(U"p");
  EXPECT_EQ(e->Text(), "help");
  EXPECT_EQ(e->SelStart(), 4);

  // Delete at the start removes 'h' and Backspace at the end removes 'p', one change each; with
  // the "x" replacing everything that makes 5 + 1 + 1 + 1 + 1 = 9.
  Key(vk::Home);
  Key(vk::Delete);
  Key(vk::End);
  // Backspace delivers character 8 after its key, as a window does.
  Key(vk::Back, 0, 8);
  EXPECT_EQ(e->Text(), "el");
  Key(vk::Home);
  Key(vk::End, ssShift);
  Type(U"x");
  EXPECT_EQ(e->Text(), "x");
  EXPECT_EQ(changes, 9);

  // Control characters other than the editing ones leave the text alone.
  Key(vk::Return, 0, 13);
  Key(vk::Escape, 0, 27);
  EXPECT_EQ(e->Text(), "x");
}

// Length counts UTF-16 units; typing past MaxLength is dropped, not truncated.
TEST_F(StdCtrls, EditMaxLengthCountsUtf16UnitsForTypingAndCutsAPaste) {
  auto* e = AddEdit();
  e->MaxLength = 50;
  Click(15, 20);
  Type(std::u32string(50, U'a'));
  Type(U"b");
  EXPECT_EQ(e->Length(), 50);
  EXPECT_EQ(e->Text(), std::string(50, 'a'));

  // An emoji is two units: it fits only where two are free.
  e->SetText(std::string(49, 'a'));
  e->SetSelStart(49);
  Type(U"\U0001F600");
  EXPECT_EQ(e->Length(), 49);
  e->SetText(std::string(48, 'a'));
  e->SetSelStart(48);
  Type(U"\U0001F600");
  EXPECT_EQ(e->Length(), 50);

  // A paste is cut to what fits, never inside a surrogate pair; a selection makes room.
  e->SetText(std::string(45, 'a'));
  e->SetSelStart(45);
  Host.Clipboard = "0123456789";
  Key('V', ssCtrl, 22);
  EXPECT_EQ(e->Text(), std::string(45, 'a') + "01234");
  e->SetText(std::string(47, 'a'));
  e->SetSelStart(47);
  Host.Clipboard = "xy\U0001F600z";
  Key('V', ssCtrl, 22);
  EXPECT_EQ(e->Text(), std::string(47, 'a') + "xy");
  // Selecting 10 of the 49 units frees them: 50 - 49 + 10 = 11 units take "0123456789A", giving 11
  // + 37 + 2 = 50.
  e->SetSelStart(0);
  e->SetSelLength(10);
  Host.Clipboard = "0123456789ABC";
  Key('V', ssCtrl, 22);
  EXPECT_EQ(e->Text(), "0123456789A" + std::string(37, 'a') + "xy");

  // Setting the text from code is not cut.
  e->SetText(std::string(60, 'c'));
  EXPECT_EQ(e->Length(), 60);
}

// Ctrl+A, C, X and V each arrive as a key with its control character (1, 3, 24, 22); copied text
// reaches the host clipboard as UTF-8.
TEST_F(StdCtrls, EditClipboardKeysGoThroughTheWindowsClipboard) {
  auto* e = AddEdit();
  Click(15, 20);
  Type(U"caf\u00e9 au lait");
  Key('A', ssCtrl, 1);
  EXPECT_EQ(e->SelLength(), e->Length());
  Key('C', ssCtrl, 3);
  EXPECT_EQ(Host.Clipboard, "caf\u00e9 au lait");
  Key('X', ssCtrl, 24);
  EXPECT_EQ(e->Text(), "");
  // Only the part before the first line break is pasted, and the caret ends after it at 10.
  Host.Clipboard = "first line\r\nsecond";
  Key('V', ssCtrl, 22);
  EXPECT_EQ(e->Text(), "first line");
  EXPECT_EQ(e->SelStart(), 10);

  // Read-only still lets select-all and copy work (the clipboard drops "\r\nsecond"), while cut,
  // paste, typing and Backspace leave the text alone.
  e->SetReadOnly(true);
  Key('A', ssCtrl, 1);
  Key('C', ssCtrl, 3);
  EXPECT_EQ(Host.Clipboard, "first line");
  Key('X', ssCtrl, 24);
  Key('V', ssCtrl, 22);
  Type(U"z");
  Key(vk::Back, 0, 8);
  EXPECT_EQ(e->Text(), "first line");
}

// What a derived edit relies on: it swallows a character by zeroing it before the base sees
// it, and the clipboard keys reach its own paste.
class DigitsEdit : public TCustomEdit {
 public:
  // Counts calls to the overridden paste, to show Ctrl+V reaches it.
  int Pastes = 0;
  // Printable non-digits become 0 before the base sees them; characters below 32 pass, so editing
  // keys such as Backspace and the clipboard keys still work.
  void KeyPress(char32_t& key) override {
    if (key >= 32 && (key < U'0' || key > U'9')) key = 0;
    TCustomEdit::KeyPress(key);
  }
  void PasteFromClipboard() override {
    ++Pastes;
    InsertTyped(u"7");
  }
};

// "a" and "-" are swallowed, giving "123", and the paste appends the fixed "7" instead of the
// clipboard.
TEST_F(StdCtrls, DerivedEditFiltersCharactersAndReplacesPaste) {
  auto* e = Main->Add<DigitsEdit>();
  e->SetBounds(10, 10, 100, 23);
  e->SetFocus();
  Type(U"1a2-3");
  Key('V', ssCtrl, 22);
  EXPECT_EQ(e->Text(), "1237");
  EXPECT_EQ(e->Pastes, 1);
}

// Entering by Tab selects all 9 characters; a click places the caret without selecting.
TEST_F(StdCtrls, EditAutoSelectsOnKeyboardEntryButNotOnAClick) {
  auto* first = AddEdit(10, 10);
  auto* e = AddEdit(10, 50);
  e->SetText("some text");
  first->SetFocus();

  Key(vk::Tab);
  ASSERT_TRUE(e->Focused());
  EXPECT_EQ(e->SelLength(), 9);

  first->SetFocus();
  // The edit's left edge, one pixel of frame and the two-pixel text inset, plus the width of
  // "some", puts the click just after "some", so the caret lands at 4.
  const int32_t x = 10 + 1 + 2 + static_cast<int32_t>(MeasureText("some", e->Font));
  Click(x, 60);
  EXPECT_EQ(e->SelLength(), 0);
  EXPECT_EQ(e->SelStart(), 4);

  // A drag selects from where the press was; a double click selects everything.
  Host.Now += 1000;
  Root.HandleMouseDown(TMouseButton::Left, x, 60, 0);
  Root.HandleMouseMove(300, 60, ssLeft);
  Root.HandleMouseUp(TMouseButton::Left, 300, 60, 0);
  EXPECT_EQ(e->SelStart(), 4);
  EXPECT_EQ(e->SelLength(), 5);
  Host.Now += 1000;
  Click(x, 60);
  Click(x, 60);
  EXPECT_EQ(e->SelLength(), 9);

  // With AutoSelect off, entering by Tab keeps the empty selection.
  e->AutoSelect = false;
  e->SetSelStart(0);
  first->SetFocus();
  Key(vk::Tab);
  EXPECT_EQ(e->SelLength(), 0);
}

// The edit is only 60 wide, so the end of the typed text lies beyond the client area.
TEST_F(StdCtrls, EditScrollsToKeepTheCaretInside) {
  auto* e = AddEdit(10, 10, 60);
  e->SetFocus();
  Type(U"a rather long line of text that does not fit");
  RecordingCanvas canvas;
  Root.Paint(canvas);
  const TRect client = e->WindowRect().Inflate(-1, -1);
  // The first line drawn is taken as the caret.
  auto caretX = [&]() {
    for (const auto& op : canvas.Ops) {
      if (op.Type == test::DrawOp::Line) return op.Rect.Left;
    }
    return -1;
  };
  EXPECT_GE(caretX(), client.Left);
  EXPECT_LT(caretX(), client.Right);
  const auto* text = canvas.FindText(e->Text());
  ASSERT_NE(text, nullptr);
  EXPECT_LT(text->Rect.Left, client.Left);  // scrolled to the left

  // At Home the text is scrolled back, so caret and text both start two pixels inside the client
  // area.
  Key(vk::Home);
  canvas.Clear();
  Root.Paint(canvas);
  EXPECT_EQ(caretX(), client.Left + 2);
  EXPECT_EQ(canvas.FindText(e->Text())->Rect.Left, client.Left + 2);
}

// Items fill a column of 10 rows and then the next column: item i is in column i / 10 and row i %
// 10, so item 23 is at column 2, row 3, that is (342, 60).
TEST_F(StdCtrls, ListBoxFlowsItemsDownThenAcrossAndScrollsByColumns) {
  auto* list = Main->Add<TListBox>();
  list->SetBounds(12, 36, 517, 202);  // client 515 x 200: 10 rows of 20, columns of 171
  list->ItemHeight = 20;
  list->Columns = 3;
  for (int i = 0; i < 45; ++i) list->Items.push_back("Item " + std::to_string(i));

  EXPECT_EQ(list->ItemRect(0), TRect::XYWH(0, 0, 171, 20));
  EXPECT_EQ(list->ItemRect(9), TRect::XYWH(0, 180, 171, 20));
  EXPECT_EQ(list->ItemRect(10), TRect::XYWH(171, 0, 171, 20));
  EXPECT_EQ(list->ItemRect(23), TRect::XYWH(342, 60, 171, 20));

  struct Hit {
    int32_t X, Y, Index;
  };
  // 512 is the last pixel of column 2 (3 * 171 - 1), so it hits item 20; 513 is past the three
  // columns and gives -1, as does anything left of or below the rows.
  for (const Hit& h : {Hit{0, 0, 0}, Hit{170, 199, 9}, Hit{171, 0, 10}, Hit{400, 65, 23},
                       Hit{512, 0, 20}, Hit{513, 0, -1}, Hit{-1, 0, -1}, Hit{0, 200, -1}}) {
    EXPECT_EQ(list->ItemAtPos(h.X, h.Y), h.Index) << h.X << "," << h.Y;
  }

  // In client coordinates the click is at (200, 45): column 200 / 171 = 1 and row 45 / 20 = 2, so
  // item 12.
  Click(12 + 1 + 200, 36 + 1 + 45);  // column 1, row 2
  EXPECT_EQ(list->ItemIndex(), 12);
  EXPECT_TRUE(list->Focused());

  // A negative wheel step scrolls one column right; 45 items need five columns with three shown,
  // so the top column stops at 2 (index 20), and a large positive step stops at 0.
  Root.HandleWheel(100, 100, -1.0f, 0);
  EXPECT_EQ(list->TopIndex(), 10);
  EXPECT_EQ(list->ItemAtPos(0, 0), 10);
  Root.HandleWheel(100, 100, -5.0f, 0);
  EXPECT_EQ(list->TopIndex(), 20);  // five columns, three shown
  Root.HandleWheel(100, 100, 9.0f, 0);
  EXPECT_EQ(list->TopIndex(), 0);

  int clicks = 0;
  list->OnClick = [&](TControl*) { ++clicks; };
  // Right moves a column (12 to 22), Down a row, End to the last item, scrolling so its column
  // shows; each move fires OnClick.
  Key(vk::Right);
  EXPECT_EQ(list->ItemIndex(), 22);
  Key(vk::Down);
  EXPECT_EQ(list->ItemIndex(), 23);
  Key(vk::End);
  EXPECT_EQ(list->ItemIndex(), 44);
  EXPECT_EQ(list->TopIndex(), 20);
  EXPECT_EQ(clicks, 3);
  Key(vk::Down);
  EXPECT_EQ(clicks, 3);  // no move, no click

  // Owner drawing sees the visible items only, with the selection marked.
  std::vector<int32_t> drawn;
  // Columns 2 to 4 are shown, items 20 to 44, so 25 calls, and only item 44 is selected.
  list->OnDrawItem = [&](TListBox*, TCanvas&, int32_t index, const TRect&, TOwnerDrawState st) {
    drawn.push_back(index);
    EXPECT_EQ(st.Selected, index == 44);
  };
  RecordingCanvas canvas;
  Root.Paint(canvas);
  ASSERT_EQ(drawn.size(), 25u);
  EXPECT_EQ(drawn.front(), 20);
  EXPECT_EQ(drawn.back(), 44);
}

// The width fits "word word" exactly, so the third word wraps; CR LF and LF each end a line and
// keep the empty one; a word wider than the width breaks inside; empty text gives one empty line.
TEST(WrapText, BreaksAtBlanksLineBreaksAndInsideOverlongWords) {
  const TFont font{12.0f, false, clBlack};
  const int32_t word = static_cast<int32_t>(MeasureText("word", font));
  const int32_t twoWords = static_cast<int32_t>(std::ceil(MeasureText("word word", font)));
  using Lines = std::vector<std::string>;
  EXPECT_EQ(WrapText("word word word", font, twoWords), (Lines{"word word", "word"}));
  EXPECT_EQ(WrapText("one\r\n\ntwo", font, 1000), (Lines{"one", "", "two"}));
  EXPECT_EQ(WrapText("wordword", font, word + 1), (Lines{"word", "word"}));
  EXPECT_EQ(WrapText("", font, 100), (Lines{""}));
}

}  // namespace
}  // namespace glimmerax
