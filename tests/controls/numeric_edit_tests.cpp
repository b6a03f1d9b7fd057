/*
 * Tests the numeric edit by driving a real window. A fixture builds a form holding the edit and a
 * plain edit, and each typed string becomes key-down, character and key-up events sent through the
 * root window. A table of key cases checks the text, the caret and an empty selection after each
 * sequence. Separate tests cover paste and cut, read-only and disabled colours, Enter and Escape
 * reaching the form's buttons, range clamping and invalid-entry reports on losing focus, and event
 * order. The rest cover the formatting, rounding and parsing of values on an edit outside any
 * window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/kvNumericEdit.h"
#include "support/FakeWindowHost.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStdCtrls.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;

// Special characters in a typed sequence.
constexpr char kBack = '\b';
constexpr char kDel = '\x7f';  // the Delete key (no character)
constexpr char kCtrlA = '\x01';
constexpr char kCtrlV = '\x16';
constexpr char kCtrlX = '\x18';

// A window with the edit and a second control to move the focus to.
class NumericEditFixture : public ::testing::Test {
 protected:
  NumericEditFixture() : Root(&Host, 400, 300) {
    auto form = std::make_unique<TForm>();
    Form = form.get();
    Root.SetMainForm(std::move(form));
    Edit = Form->Add<TkvNumericEdit>();
    Edit->SetBounds(10, 10, 73, 24);
    Other = Form->Add<TEdit>();
    Other->SetBounds(10, 50, 73, 24);
    // The form is told it has loaded before the edit takes the focus, so every test begins with a
    // loaded form and the caret in the edit.
    Form->NotifyLoaded();
    Edit->SetFocus();
  }

  // Starts from text with the caret at pos (and sel characters selected).
  void Start(int8_t decimals, double minValue, const std::string& text, int32_t pos,
             int32_t sel = 0) {
    // Decimals come first because SetDecimals reformats the current text; set after SetText, it
    // would rewrite the starting text.
    Edit->SetDecimals(decimals);
    Edit->MinValue = minValue;
    Edit->SetText(text);
    Edit->SetSelStart(pos);
    Edit->SetSelLength(sel);
  }

  // Types through the window as the adapter delivers it: key down, then the character.
  void Type(const std::string& keys) {
    // Each character stands for one key. Control characters, the period and the minus map to their
    // keys. Any other character is sent as its own key code, with lower-case letters moved to
    // upper case ('a', 97, becomes key 65) while the character itself stays lower case.
    for (char c : keys) {
      switch (c) {
        case kBack:
          // Backspace sends both its key and character 8, while Delete below sends only the key.
          Press(vk::Back, 0, 8);
          break;
        case kDel:
          Press(vk::Delete, 0, 0);
          break;
        case kCtrlA:
          // With Ctrl held, a letter arrives as its position in the alphabet: A is 1, V is 22 and
          // X is 24.
          Press('A', ssCtrl, 1);
          break;
        case kCtrlV:
          Press('V', ssCtrl, 22);
          break;
        case kCtrlX:
          Press('X', ssCtrl, 24);
          break;
        case '\r':
          Press(vk::Return, 0, 13);
          break;
        case '\x1b':
          Press(vk::Escape, 0, 27);
          break;
        // The period and minus keys have key codes of their own, unlike digits and letters, whose
        // key code equals the upper-case character.
        case '.':
          Press(0xBE, 0, U'.');
          break;
        case '-':
          Press(0xBD, 0, U'-');
          break;
        default:
          Press(static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 32 : c), 0,
                static_cast<char32_t>(c));
      }
    }
  }
  // A zero character means the key produces none, so only key-down and key-up reach the window.
  void Press(uint32_t key, TShiftState shift, char32_t ch) {
    Root.HandleKeyDown(key, shift);
    if (ch != 0) Root.HandleChar(ch, shift);
    Root.HandleKeyUp(key, shift);
  }

  // Host must be declared before Root: members are built in declaration order, and Root's
  // constructor receives Host's address.
  FakeWindowHost Host;
  TRootWindow Root;
  // These are plain pointers; the form itself is held by Root after SetMainForm.
  TForm* Form;
  TkvNumericEdit* Edit;
  TEdit* Other;
};

// One row of the key table holds the starting decimals, lower bound, text, caret and selection
// length, the keys to type, and the expected text and caret. The selection is always expected to
// be empty afterwards.
struct KeyCase {
  const char* Name;
  int8_t Decimals;
  double MinValue;
  const char* Text;
  int32_t Caret;
  int32_t Selected;
  const char* Keys;
  const char* Expected;
  int32_t ExpectedCaret;
};

// Example, DigitAfterMinusZeroReplacesTheZero: from "0.00" with the caret at 1 and a lower bound
// of -10, the minus makes "-0.00" and moves the caret to 2. The 7 then replaces the lone zero,
// giving "-7.00" with the caret still at 2. A minus only toggles when the lower bound is negative,
// and digits past the last decimal are dropped.
const KeyCase kKeyCases[] = {
    {"FirstDigitReplacesTheZero", 2, 0, "0.00", 0, 0, "5", "5.00", 1},
    {"DigitsGrowTheIntegerPart", 2, 0, "0.00", 0, 0, "53", "53.00", 2},
    {"SeparatorJumpsAndDecimalsOverwrite", 2, 0, "0.00", 0, 0, "53.71", "53.71", 5},
    {"NothingIsTypedAfterTheLastDecimal", 2, 0, "0.00", 0, 0, "53.719", "53.71", 5},
    {"ZeroOnZeroStaysZero", 0, 0, "0", 1, 0, "0", "0", 1},
    {"DigitReplacesLoneZero", 0, 0, "0", 1, 0, "7", "7", 1},
    {"BackspaceOnLastDigitLeavesZero", 0, 0, "0", 1, 0, "7\b", "0", 1},
    {"ZeroAtTheFrontIsRefused", 2, 0, "5.00", 0, 0, "0", "5.00", 0},
    {"SeparatorWithoutDecimalsIsRefused", 0, 0, "12", 2, 0, ".", "12", 2},
    {"LettersAndBlanksVanish", 0, 0, "12", 2, 0, "a x", "12", 2},
    {"MinusTogglesInFrontKeepingTheCaret", 0, -10, "12", 1, 0, "-", "-12", 2},
    {"MinusTwiceTogglesBack", 0, -10, "12", 1, 0, "--", "12", 1},
    {"MinusRefusedWithoutNegativeRange", 0, 0, "12", 1, 0, "-", "12", 1},
    {"NothingIsTypedInFrontOfTheSign", 0, -10, "-12", 0, 0, "5", "-512", 2},
    {"DigitAfterMinusZeroReplacesTheZero", 2, -10, "0.00", 1, 0, "-7", "-7.00", 2},
    {"BackspaceOnADecimalRefillsWithZero", 2, 0, "12.34", 5, 0, "\b", "12.30", 4},
    {"BackspaceAfterSeparatorOnlyMovesBeforeIt", 2, 0, "12.34", 3, 0, "\b", "12.34", 2},
    {"DeleteBeforeSeparatorOnlyMovesAfterIt", 2, 0, "12.34", 2, 0, "\x7f", "12.34", 3},
    {"DeleteOnADecimalRefillsWithZero", 2, 0, "12.34", 3, 0, "\x7f", "12.40", 3},
    {"BackspaceOnTheOnlyDigitAfterMinus", 2, -10, "-5.00", 2, 0, "\b", "-0.00", 1},
    {"DeleteOnTheOnlyDigit", 2, 0, "5.00", 0, 0, "\x7f", "0.00", 1},
    {"BackspaceInsideTheIntegerPart", 0, 0, "123", 2, 0, "\b", "13", 1},
    {"DeleteAtTheEndDoesNothing", 0, 0, "123", 3, 0, "\x7f", "123", 3},
    {"DeletingASelectionLeavesZero", 2, 0, "12.34", 0, 5, "\x7f", "0.00", 1},
    {"BackspacingASelectionLeavesZero", 2, 0, "12.34", 0, 5, "\b", "0.00", 1},
    {"DeletingANegativeSelectionDropsTheSign", 2, -10, "-12.34", 0, 6, "\x7f", "0.00", 0},
    {"TypingReplacesTheSelection", 2, 0, "12.34", 0, 5, "9", "9.00", 1},
    {"SeparatorCollapsesTheSelection", 2, 0, "12.34", 0, 2, ".", "12.34", 3},
    {"CtrlASelectsAllForTheNextDigit", 2, 0, "12.34", 5, 0,
     "\x01"
     "9",
     "9.00", 1},
};

// Combines the window fixture with a parameter so each table row runs as its own test.
class NumericEditKeys : public NumericEditFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NumericEditKeys, TypingKeepsTheTextANumber) {
  const KeyCase& c = GetParam();
  Start(c.Decimals, c.MinValue, c.Text, c.Caret, c.Selected);
  Type(c.Keys);
  EXPECT_EQ(Edit->Text(), c.Expected);
  EXPECT_EQ(Edit->SelStart(), c.ExpectedCaret);
  EXPECT_EQ(Edit->SelLength(), 0);
}

// Names each instance after its row, so a failure reports the case name rather than an index.
INSTANTIATE_TEST_SUITE_P(Table, NumericEditKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// Pasted text is typed character by character: from "0" the 1 replaces the zero, the letter is
// dropped and the 2 is appended, giving "12".
TEST_F(NumericEditFixture, PasteAndCutFollowTheTypingRules) {
  Start(0, 0, "0", 1);
  Host.Clipboard = "1a2";
  Type({kCtrlV});
  EXPECT_EQ(Edit->Text(), "12");

  // A pasted minus toggles the sign, and pasting replaces the selection digit by digit.
  Start(2, -10, "45.60", 0, 2);
  // With "45" selected, the minus toggles the sign, the 7 replaces the selection, the period jumps
  // past the separator and the 5 overwrites the first decimal.
  Host.Clipboard = "-7.5";
  Type({kCtrlV});
  EXPECT_EQ(Edit->Text(), "-7.50");

  Start(2, 0, "12.34", 0, 2);
  // Cutting the whole integer part puts "12" on the clipboard and leaves a zero in its place, as
  // deleting a selection does.
  Type({kCtrlX});
  EXPECT_EQ(Host.Clipboard, "12");
  EXPECT_EQ(Edit->Text(), "0.34");
}

TEST_F(NumericEditFixture, ReadOnlyTakesNoTypingAndLooksIt) {
  // Kept to check that leaving read-only restores the colour the edit had before.
  const TColor normal = Edit->Color;
  Start(0, 0, "12", 2);
  Edit->SetReadOnly(true);
  EXPECT_EQ(Edit->Color, StyleColor(TSkinColor::ButtonFace));
  // A digit, Backspace, Delete and minus, then a paste, each leave the text unchanged.
  Type("5\b\x7f-");
  Host.Clipboard = "9";
  Type({kCtrlV});
  EXPECT_EQ(Edit->Text(), "12");
  Edit->SetReadOnly(false);
  EXPECT_EQ(Edit->Color, normal);
  // Disabling gives the same ButtonFace background as read-only.
  Edit->SetEnabled(false);
  EXPECT_EQ(Edit->Color, StyleColor(TSkinColor::ButtonFace));
}

// Enter clicks the form's Default button and Escape clicks its Cancel button; neither key changes
// the text.
TEST_F(NumericEditFixture, EnterAndEscapeGoToTheFormsButtons) {
  int ok = 0, cancel = 0;
  auto* btnOK = Form->Add<TButton>();
  btnOK->Default = true;
  btnOK->OnClick = [&](TControl*) { ++ok; };
  auto* btnCancel = Form->Add<TButton>();
  btnCancel->Cancel = true;
  btnCancel->OnClick = [&](TControl*) { ++cancel; };
  Start(0, 0, "12", 2);

  Type("\r");
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 0);
  EXPECT_EQ(Edit->Text(), "12");  // no line break
  Type("\x1b");
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(Edit->Text(), "12");
}

// Losing the focus pulls the text into MinValue..MaxValue, so 300 becomes 127. With both bounds
// zero there is no range, and 300 stays.
TEST_F(NumericEditFixture, LeavingPullsTheEntryIntoRange) {
  Edit->SetDecimals(0);
  Edit->MinValue = 0;
  Edit->MaxValue = 127;
  Edit->SetText("300");
  Other->SetFocus();
  EXPECT_EQ(Edit->Text(), "127");

  Edit->SetFocus();
  Edit->MinValue = 0;
  Edit->MaxValue = 0;  // no range
  Edit->SetText("300");
  Other->SetFocus();
  EXPECT_EQ(Edit->Text(), "300");
}

// With two decimals no shown value lies between 0.004 and 0.006: 0.00 is below and 0.01 is above.
// Pulling 0.00 into range therefore still shows 0.00, and OnInvalidEntry fires once. An in-range
// 0.50 later adds no report.
TEST_F(NumericEditFixture, AValueThatRoundsOutOfRangeIsReportedOnLeaving) {
  int invalid = 0;
  Edit->OnInvalidEntry = [&](TControl*) { ++invalid; };
  Edit->SetDecimals(2);
  Edit->MinValue = 0.004;
  Edit->MaxValue = 0.006;
  Edit->SetText("0.00");
  Other->SetFocus();
  EXPECT_EQ(invalid, 1);

  Edit->SetFocus();
  Edit->MinValue = 0;
  Edit->MaxValue = 1;
  Edit->SetText("0.50");
  Other->SetFocus();
  EXPECT_EQ(invalid, 1);
}

// Both bounds zero disable clamping but still make zero the only valid value. Typing 5 gives "5",
// which raises no OnValidChange, and Backspace returns to "0", which raises one.
TEST_F(NumericEditFixture, ValidChangeWithBothBoundsZeroOnlyAtZero) {
  std::vector<std::string> valid;
  Start(0, 0, "0", 1);
  Edit->OnValidChange = [&](TControl*) { valid.push_back(Edit->Text()); };
  Type("5\b");
  EXPECT_EQ(valid, std::vector<std::string>{"0"});
}

TEST_F(NumericEditFixture, OnChangeComesBeforeOnValidChange) {
  std::string order;
  // Without a MaxValue above 7 the range would be zero to zero, and the 7 would raise no
  // OnValidChange at all.
  Edit->MaxValue = 100;
  Start(0, 0, "0", 1);
  Edit->OnChange = [&](TControl*) { order += "c"; };
  Edit->OnValidChange = [&](TControl*) { order += "v"; };
  Type("7");
  EXPECT_EQ(order, "cv");
}

// Focus moved by code selects all five characters; focus taken by a left click leaves nothing
// selected.
TEST_F(NumericEditFixture, EnteringSelectsAllUnlessByMouse) {
  Edit->SetText("12.34");
  Other->SetFocus();
  Edit->SetFocus();
  EXPECT_EQ(Edit->SelLength(), 5);

  Other->SetFocus();
  const TPoint p = Edit->ClientToWindow({5, 5});
  Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, 0);
  Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  EXPECT_TRUE(Edit->Focused());
  EXPECT_EQ(Edit->SelLength(), 0);
}

// An edit built outside any window starts at zero with two decimals, right aligned and 73 wide.
// Its version is read-only, so SetVersion changes nothing.
TEST(NumericEdit, StartsAsZeroWithTwoDecimalsRightAligned) {
  TkvNumericEdit edit;
  EXPECT_EQ(edit.Text(), "0.00");
  EXPECT_EQ(edit.Alignment, THAlign::Right);
  EXPECT_EQ(edit.Width(), 73);
  EXPECT_EQ(edit.Version(), "1.00.08");
  edit.SetVersion("9.99");
  EXPECT_EQ(edit.Version(), "1.00.08");
}

// Decimals are held to 0..9, and each change reformats the current value: 1.5 gets nine decimals
// at 12, then rounds to "2" at -1. FormatString has one zero per decimal after the point.
TEST(NumericEdit, DecimalsAreClampedAndReformatTheText) {
  TkvNumericEdit edit;
  edit.SetValue(1.5);
  edit.SetDecimals(12);
  EXPECT_EQ(edit.Decimals(), 9);
  EXPECT_EQ(edit.Text(), "1.500000000");
  EXPECT_EQ(edit.FormatString(), "0.000000000");
  edit.SetDecimals(-1);
  EXPECT_EQ(edit.Decimals(), 0);
  EXPECT_EQ(edit.Text(), "2");
  EXPECT_EQ(edit.FormatString(), "0");
}

// Rounding works on the decimal value, not the binary double: 2.675 is stored slightly below
// itself yet shows 2.68. Halves go away from zero, so -2.5 shows -3. A negative that rounds to
// zero shows "0.00" without a sign, and 9.999 carries into "10.00".
TEST(NumericEdit, ValueSetterRoundsHalvesAwayFromZeroInDecimal) {
  struct {
    double X;
    int8_t Decimals;
    const char* Text;
  } cases[] = {
      {2.675, 2, "2.68"},   {0.125, 2, "0.13"},  {-0.001, 2, "0.00"},
      {-2.5, 0, "-3"},      {1234.5, 0, "1235"}, {9.999, 2, "10.00"},
      {0.05, 1, "0.1"},     {1e-7, 3, "0.000"},  {127, 0, "127"},
      {-42.25, 1, "-42.3"}, {0.0, 0, "0"},       {123456789.0, 2, "123456789.00"},
  };
  TkvNumericEdit edit;
  for (const auto& c : cases) {
    // Decimals go before the value, since SetDecimals reformats whatever value the edit still
    // holds from the previous case.
    edit.SetDecimals(c.Decimals);
    edit.SetValue(c.X);
    EXPECT_EQ(edit.Text(), c.Text) << c.X;
  }
}

// Text that is not one number reads as 0, including an empty string, a lone minus, letters and two
// separators.
TEST(NumericEdit, ValueGetterReadsTheText) {
  struct {
    const char* Text;
    double Value;
  } cases[] = {{"12.5", 12.5}, {"-3.25", -3.25}, {"", 0}, {"-", 0}, {"abc", 0}, {"1.2.3", 0}};
  TkvNumericEdit edit;
  for (const auto& c : cases) {
    edit.SetText(c.Text);
    EXPECT_EQ(edit.Value(), c.Value) << c.Text;
  }
}

// GetClampedValue applies the bounds only when they differ: -9 and 9 are pulled to -5 and 5, but
// with both bounds at 3 the 9 comes back unchanged.
TEST(NumericEdit, ClampingNeedsDistinctBounds) {
  TkvNumericEdit edit;
  edit.SetDecimals(0);
  edit.MinValue = -5;
  edit.MaxValue = 5;
  edit.SetText("-9");
  EXPECT_EQ(edit.GetClampedValue(), -5);
  edit.SetText("9");
  EXPECT_EQ(edit.GetClampedValue(), 5);
  edit.MinValue = edit.MaxValue = 3;
  edit.SetText("9");
  EXPECT_EQ(edit.GetClampedValue(), 9);
}

}  // namespace
}  // namespace glimmerax
