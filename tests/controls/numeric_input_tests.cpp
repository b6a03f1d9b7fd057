/*
 * Tests the numeric input control, a field changed by dragging, by the mouse wheel and through a
 * popup of values. A fixture places two inputs side by side on a form and counts OnChange calls on
 * the first; helpers send left drags and wheel notches at fixed window points. Tests check drag
 * and wheel step sizes and clamping, the resize cursor, refused presses and how bounds pull the
 * value. Others check how the popup groups values and ticks the current one, painting, and the
 * colours each skin applies on loading.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/kvUnicode.h"
#include "controls/kvNumericInput.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::RecordingCanvas;

class NumericInputFixture : public ::testing::Test {
 protected:
  NumericInputFixture() : Root(&Host, 400, 300) {
    auto form = std::make_unique<TForm>();
    Form = form.get();
    Root.SetMainForm(std::move(form));
    Input = Form->Add<TkvNumericInput>();
    // The drag and wheel helpers aim at (120, 110), inside these bounds. The second input at x 200
    // lets the wheel be tested over the other control.
    Input->SetBounds(100, 100, 42, 21);
    Input->OnChange = [this](TControl*) { ++Changes; };
    Other = Form->Add<TkvNumericInput>();
    Other->SetBounds(200, 100, 42, 21);
  }
  // The style is global to TStyleManager, so a test that picks a skin has it reset here for the
  // tests after it.
  ~NumericInputFixture() override { TStyleManager::SetStyle(""); }

  // Loading is left to each test, so popup handlers and bounds can be set first; the popup is
  // built when the form loads.
  void Load() { Form->NotifyLoaded(); }
  // A left drag from the middle of the control through the given heights.
  void Drag(std::vector<int32_t> ys, TShiftState shift = 0) {
    Root.HandleMouseDown(TMouseButton::Left, 120, 110, shift);
    for (int32_t y : ys) Root.HandleMouseMove(120, y, shift | ssLeft);
    Root.HandleMouseUp(TMouseButton::Left, 120, ys.empty() ? 110 : ys.back(), shift);
  }
  // Sends one wheel event of +1 or -1 per notch at height 110; x 120 is over Input and x 220 is
  // over Other.
  void Wheel(int notches, int32_t x = 120) {
    for (int i = 0; i < std::abs(notches); ++i)
      Root.HandleWheel(x, 110, notches > 0 ? 1.0f : -1.0f, 0);
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Form;
  TkvNumericInput* Input;
  TkvNumericInput* Other;
  int Changes = 0;
};

// Each move to a new height steps 0.25, with upward moves raising the value; a move that keeps the
// height does nothing. Trace: 110→109→108→108→107→106 gives four steps, 10 to 11, and four
// OnChange calls. With Shift, twenty one-pixel moves up at 0.05 add 1.0; the two moves down then
// remove 0.5.
TEST_F(NumericInputFixture, DragStepsAQuarterPerMoveAndAFifthOfThatWithShift) {
  Load();
  Input->SetValue(10);
  Changes = 0;
  Drag({109, 108, 108, 107, 106});  // one move at the same height changes nothing
  EXPECT_FLOAT_EQ(Input->Value(), 11.0f);
  EXPECT_EQ(Changes, 4);

  Input->SetValue(10);
  std::vector<int32_t> up;
  for (int32_t y = 109; y > 89; --y) up.push_back(y);
  Drag(up, ssShift);
  EXPECT_EQ(Input->ValueAsInteger(), 11);

  Drag({150, 400});  // one step per move, however far
  // Twenty small float steps can drift, hence the tolerance.
  EXPECT_NEAR(Input->Value(), 10.5f, 1e-4);
}

TEST_F(NumericInputFixture, DragShowsTheResizeCursorUntilRelease) {
  Load();
  Root.HandleMouseDown(TMouseButton::Left, 120, 110, 0);
  // LastY holds the press height in client coordinates, 110 minus the top of 100; -1 after release
  // means no drag is running.
  EXPECT_EQ(Host.Cursor, TCursor::SizeNS);
  EXPECT_EQ(Input->LastY(), 10);
  Root.HandleMouseMove(120, 300, ssLeft);  // far outside: still dragging
  EXPECT_EQ(Host.Cursor, TCursor::SizeNS);
  Root.HandleMouseUp(TMouseButton::Left, 120, 300, 0);
  EXPECT_EQ(Host.Cursor, TCursor::Default);
  EXPECT_EQ(Input->LastY(), -1);
}

// From 99.8 the first upward step clamps to 100, the upper bound here without one being set. The
// steps after it and the wheel change nothing and raise no further OnChange.
TEST_F(NumericInputFixture, StepsStopAtTheBoundsWithoutFurtherChanges) {
  Load();
  Input->SetValue(99.8f);
  Changes = 0;
  Drag({109, 108, 107});
  EXPECT_EQ(Input->Value(), 100.0f);
  EXPECT_EQ(Changes, 1);
  Wheel(2);
  EXPECT_EQ(Changes, 1);
}

// Each notch steps 1/8, and ValueAsInteger rounds halves up. Three notches reach 64.375 and read
// 64; a fourth reaches 64.5 and reads 65. Downward, 63.5 reads 64 and 63.375 reads 63.
TEST_F(NumericInputFixture, WheelStepsAnEighthOnlyWhileTheMouseIsOver) {
  Load();
  Input->SetValue(64);
  Wheel(3);
  EXPECT_EQ(Input->ValueAsInteger(), 64);
  Wheel(1);
  EXPECT_EQ(Input->ValueAsInteger(), 65);  // 64.5

  Input->SetValue(64);
  Wheel(-4);
  EXPECT_EQ(Input->ValueAsInteger(), 64);  // 63.5
  Wheel(-1);
  EXPECT_EQ(Input->ValueAsInteger(), 63);

  // The wheel over the other control leaves this one alone, focused or not.
  Input->SetFocus();
  // The wheel goes to the control under the mouse, not the focused one: four notches over Other
  // raise it from 0 to 0.5 while Input stays at 64.
  Input->SetValue(64);
  Wheel(4, 220);
  EXPECT_EQ(Input->Value(), 64.0f);
  EXPECT_EQ(Other->Value(), 0.5f);
}

// A press refused by OnBeforeMouseDown still takes the focus. It raises no OnMouseDown, starts no
// drag, leaves PressAccepted false and keeps the default cursor. Once the handler is gone, one
// move up from 110 to 100 adds 0.25.
TEST_F(NumericInputFixture, RefusedPressTakesTheFocusButStartsNoDrag) {
  Load();
  int downs = 0;
  Input->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  Input->OnBeforeMouseDown = [](TControl*, TMouseButton, TShiftState, int32_t, int32_t,
                                bool& continueDown) { continueDown = false; };
  Input->SetValue(10);
  Drag({100, 90});
  EXPECT_TRUE(Input->Focused());
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(Input->Value(), 10.0f);
  EXPECT_FALSE(Input->PressAccepted());
  EXPECT_EQ(Host.Cursor, TCursor::Default);

  Input->OnBeforeMouseDown = nullptr;
  Drag({100});
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(Input->Value(), 10.25f);
}

// Moving a bound clamps the current value silently: 50 drops to the new maximum of 20, then rises
// to the new minimum of 30, with no OnChange.
TEST_F(NumericInputFixture, MovingABoundPullsTheValueWithoutOnChange) {
  Input->SetValue(50);
  Changes = 0;
  Input->SetMaxValue(20);
  EXPECT_EQ(Input->Value(), 20.0f);
  Input->SetMinValue(30);
  EXPECT_EQ(Input->Value(), 30.0f);
  EXPECT_EQ(Changes, 0);
  // With the bounds crossed the upper one wins.
  Input->SetValue(25);
  EXPECT_EQ(Input->Value(), 20.0f);
}

// The popup lists values from the maximum down. Consecutive values that share a caption from
// OnGetPopupGroup become one submenu tagged kGroupTag, and each item is tagged with its value;
// here 64..1 makes four groups of sixteen. Single-digit captions get a leading padding character,
// so every caption is two UTF-16 units long, like the two-digit ones.
TEST_F(NumericInputFixture, PopupGroupsValuesFromTheLargestDown) {
  Input->SetMinValue(1);
  Input->SetMaxValue(64);
  Input->OnGetPopupGroup = [](TControl*, int32_t v, std::string& caption) {
    caption = v > 48 ? "64 - 49" : v >= 33 ? "48 - 33" : v >= 17 ? "32 - 17" : "16 -   1";
  };
  int populated = 0;
  Input->OnPopulatePopupMenu = [&](TControl*, TkvPopupMenu*) { ++populated; };
  Load();
  // OnPopulatePopupMenu fires once, when loading builds the popup.
  EXPECT_EQ(populated, 1);

  const TMenuItem& top = Input->ValuePopup()->Items();
  ASSERT_EQ(top.Count(), 4);
  const char* captions[] = {"64 - 49", "48 - 33", "32 - 17", "16 -   1"};
  int32_t expected = 64;
  for (int32_t g = 0; g < 4; ++g) {
    const TMenuItem* group = top.Item(g);
    EXPECT_EQ(group->Caption, captions[g]);
    EXPECT_EQ(group->Tag, TkvNumericInput::kGroupTag);
    ASSERT_EQ(group->Count(), 16);
    for (int32_t i = 0; i < group->Count(); ++i, --expected) {
      const TMenuItem* item = group->Item(i);
      EXPECT_EQ(item->Tag, expected);
      EXPECT_EQ(Utf16Length(item->Caption), 2u) << item->Caption;
    }
  }
  EXPECT_EQ(top.Item(3)->Item(15)->Caption,
            "\xE2\x80\x87"
            "1");
}

TEST_F(NumericInputFixture, AGroupCaptionThatComesBackMakesASecondSubmenu) {
  Input->SetMinValue(1);
  Input->SetMaxValue(5);
  Input->OnGetPopupGroup = [](TControl*, int32_t v, std::string& caption) {
    caption = v == 3 ? "" : v > 3 ? "high" : "low";
  };
  Input->OnGetTextMenu = [](TControl*, float v, std::string& text) {
    text = "#" + std::to_string(static_cast<int>(v));
  };
  Load();
  const TMenuItem& top = Input->ValuePopup()->Items();
  ASSERT_EQ(top.Count(), 3);
  EXPECT_EQ(top.Item(0)->Caption, "high");
  EXPECT_EQ(top.Item(0)->Count(), 2);
  EXPECT_EQ(top.Item(1)->Caption, "#3");  // top level: empty group caption
  EXPECT_EQ(top.Item(2)->Caption, "low");
  EXPECT_EQ(top.Item(2)->Item(0)->Caption, "#2");
}

// A right click opens the popup with the item for the current value ticked before OnPopupPopupMenu
// runs. The value 3.4 ticks tag 3, which is item 13 because items run from 16 down. Without
// OnGetTextMenu, captions come from OnGetText. Clicking item 4, tag 12, sets 12 and raises one
// OnChange.
TEST_F(NumericInputFixture, RightClickOpensThePopupWithTheValueTicked) {
  Input->SetMinValue(1);
  Input->SetMaxValue(16);
  Input->OnGetText = [](TControl*, float v, std::string& text) {
    text = "Ch " + std::to_string(static_cast<int>(v));
  };
  int opened = 0;
  Input->OnPopupPopupMenu = [&](TControl*, TkvPopupMenu* popup) {
    ++opened;
    EXPECT_TRUE(popup->Items().Item(13)->Checked);  // ticked before the event
  };
  Load();
  Input->SetValue(3.4f);
  Root.HandleMouseDown(TMouseButton::Right, 120, 110, 0);
  Root.HandleMouseUp(TMouseButton::Right, 120, 110, 0);

  TkvPopupMenu* popup = Input->ValuePopup();
  ASSERT_TRUE(popup->IsOpen());
  EXPECT_EQ(opened, 1);
  const TMenuItem& top = popup->Items();
  ASSERT_EQ(top.Count(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(top.Item(i)->Tag, 16 - i);
    EXPECT_EQ(top.Item(i)->Checked, top.Item(i)->Tag == 3);
  }
  EXPECT_EQ(top.Item(0)->Caption, "Ch 16");

  Changes = 0;
  top.Item(4)->Click();
  EXPECT_EQ(Input->Value(), 12.0f);
  EXPECT_EQ(Changes, 1);
}

// With ShowPopup off a right click opens nothing, and loading leaves the popup without items.
TEST_F(NumericInputFixture, NoPopupWhenShowPopupIsOff) {
  Input->ShowPopup = false;
  Load();
  Root.HandleMouseDown(TMouseButton::Right, 120, 110, 0);
  Root.HandleMouseUp(TMouseButton::Right, 120, 110, 0);
  EXPECT_FALSE(Input->ValuePopup()->IsOpen());
  EXPECT_EQ(Input->ValuePopup()->Items().Count(), 0);
}

// The control fills its bounds with Color, or with HighlightColor while highlighted. It draws the
// text from OnGetText in bold, centred over the whole bounds. With Center off the text is left
// aligned in a rectangle inset 5 pixels on each side, 105..137 for bounds 100..142.
TEST_F(NumericInputFixture, PaintsFillBorderAndTheOwnersText) {
  Load();
  Input->SetValue(7);
  Input->SetColor(RGB(1, 2, 3));
  Input->HighlightColor = RGB(9, 9, 9);
  Input->SetBorderWidth(2);
  RecordingCanvas canvas;
  Root.Paint(canvas);
  const auto* text = canvas.FindText("7");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Rect, TRect::XYWH(100, 100, 42, 21));
  EXPECT_EQ(text->Format.HAlign, THAlign::Center);
  EXPECT_TRUE(text->Font.Bold);

  // Returns the colour of the first fill that covers exactly the control's bounds, or a marker
  // colour none of the checks expect.
  auto fillOf = [](const RecordingCanvas& c) {
    for (const auto& op : c.Ops)
      if (op.Type == test::DrawOp::Fill && op.Rect == TRect::XYWH(100, 100, 42, 21))
        return op.Color;
    return TColor{0xFFFFFFFF};
  };
  EXPECT_EQ(fillOf(canvas), RGB(1, 2, 3));

  Input->SetHighlight(true);
  Input->Center = false;
  Input->OnGetText = [](TControl*, float, std::string& shown) { shown = "C#7"; };
  canvas.Clear();
  Root.Paint(canvas);
  EXPECT_EQ(fillOf(canvas), RGB(9, 9, 9));
  text = canvas.FindText("C#7");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Rect, (TRect{105, 100, 137, 121}));
  EXPECT_EQ(text->Format.HAlign, THAlign::Left);
}

// Loading under a skin replaces the border width with 1 and takes the border, fill, text and
// highlight colours from the skin. With no skin, the values set before loading stay.
TEST(NumericInputSkins, LoadedTakesTheSkinsColours) {
  struct {
    const char* Skin;
    uint32_t Border, Fill, Text, Highlight;
  } cases[] = {
      {"Carbon", 0x515151, 0x353535, 0xECECEC, 0x2C708E},
      {"Amakrits", 0x454545, 0x272727, 0xECECEC, 0x369E8E},
      {"Light", 0x939393, 0xFDFDFD, 0x333333, 0xA2C7E4},
      {"Luna", 0x939393, 0xD2E0F1, 0x333333, 0xF8C12A},
      {"Smokey Quartz Kamri", 0x939393, 0xE5E5E5, 0x333333, 0xF28A60},
  };
  for (const auto& c : cases) {
    TStyleManager::SetStyle(c.Skin);
    // A fresh input is built per skin, so each one loads under that skin alone.
    TkvNumericInput input;
    input.SetBorderWidth(3);
    input.NotifyLoaded();
    EXPECT_EQ(input.BorderWidth(), 1) << c.Skin;
    EXPECT_EQ(input.BorderColor(), HexColor(c.Border)) << c.Skin;
    EXPECT_EQ(input.Color(), HexColor(c.Fill)) << c.Skin;
    EXPECT_EQ(input.Font().Color, HexColor(c.Text)) << c.Skin;
    EXPECT_EQ(input.HighlightColor, HexColor(c.Highlight)) << c.Skin;
  }
  TStyleManager::SetStyle("");
  TkvNumericInput plain;
  plain.SetBorderWidth(3);
  plain.SetColor(RGB(1, 2, 3));
  plain.NotifyLoaded();
  EXPECT_EQ(plain.BorderWidth(), 3);
  EXPECT_EQ(plain.Color(), RGB(1, 2, 3));
}

}  // namespace
}  // namespace glimmerax
