/*
 * Tests several skinned controls. A popup menu fixture builds a nested tree of tagged items to
 * check how CheckItemByTag ticks matches and the submenus holding them. Panel, stitched switch and
 * menu button tests set a global skin, then build and load the control to check the colours or
 * images it takes. Window tests place controls on a form, click their centre through the root
 * window and record painting on a canvas. Speed button tests cover refused presses, drop-down
 * menus, radio groups, caption colour, underline and arrow painting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/kvCommon.h"
#include "controls/kvGuiPanel.h"
#include "controls/kvGuiStitchedSwitch.h"
#include "controls/kvMenuButton.h"
#include "controls/kvPopupMenu.h"
#include "controls/kvSpTBXSpeedButton.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::DrawOp;
using test::FakeWindowHost;
using test::RecordingCanvas;

// An OnBeforeMouseDown handler that refuses every press.
void Refuse(TControl*, TMouseButton, TShiftState, int32_t, int32_t, bool& continueDown) {
  continueDown = false;
}

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() : Root(&Host, 400, 300) {
    auto form = std::make_unique<TForm>();
    Form = form.get();
    Root.SetMainForm(std::move(form));
  }
  // Resets the global skin so a skin picked by one test does not reach the next.
  ~WindowFixture() override { TStyleManager::SetStyle(""); }

  // Clicks the control's client centre, converted to window coordinates, with a press and a
  // release at the same point.
  void Click(const TControl* c, TMouseButton button = TMouseButton::Left) {
    const TPoint p = c->ClientToWindow({c->ClientWidth() / 2, c->ClientHeight() / 2});
    Root.HandleMouseDown(button, p.X, p.Y, 0);
    Root.HandleMouseUp(button, p.X, p.Y, 0);
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Form;
};

// ---- popup menu --------------------------------------------------------------------------

// top: One(1), Group(-999){ Three(3), Deep(-999){ Three(3), Four(4) } }, -, Three(3)
class CheckItemByTagTest : public ::testing::Test {
 protected:
  // Every item starts checked, so the tests also see which items CheckItemByTag clears.
  CheckItemByTagTest() {
    TMenuItem& top = Menu.Items();
    One = top.Add("One", 1);
    Group = top.Add("Group", -999);
    Inner = Group->Add("Three", 3);
    Deep = Group->Add("Deep", -999);
    DeepThree = Deep->Add("Three", 3);
    DeepFour = Deep->Add("Four", 4);
    Separator = top.AddSeparator();
    TopThree = top.Add("Three", 3);
    for (TMenuItem* item : All()) item->Checked = true;
  }
  // The fixed order that Checked() reports in, matching the tree above from top to bottom.
  std::vector<TMenuItem*> All() {
    return {One, Group, Inner, Deep, DeepThree, DeepFour, Separator, TopThree};
  }
  std::vector<std::string> Checked() {
    std::vector<std::string> out;
    for (TMenuItem* item : All())
      if (item->Checked) out.push_back(item->Caption + std::to_string(item->Tag));
    return out;
  }
  TkvPopupMenu Menu;
  TMenuItem *One, *Group, *Inner, *Deep, *DeepThree, *DeepFour, *Separator, *TopThree;
};

// Every item is set to whether it matches. With the third argument true, each submenu holding a
// match at any depth is ticked too. Tag 4 ticks Four, its submenu Deep and Deep's parent Group.
// Tag 3 ticks all three Three items plus Group and Deep, and clears the rest.
TEST_F(CheckItemByTagTest, TicksEveryMatchAndItsSubmenusOnly) {
  Menu.CheckItemByTag(4, nullptr, true);
  EXPECT_EQ(Checked(), (std::vector<std::string>{"Group-999", "Deep-999", "Four4"}));

  Menu.CheckItemByTag(3, nullptr, true);
  EXPECT_EQ(Checked(),
            (std::vector<std::string>{"Group-999", "Three3", "Deep-999", "Three3", "Three3"}));
}

// With the third argument false only the matches are ticked; a tag that no item carries clears
// everything.
TEST_F(CheckItemByTagTest, WithoutParentsTheSubmenusStayUnchecked) {
  Menu.CheckItemByTag(4, nullptr, false);
  EXPECT_EQ(Checked(), std::vector<std::string>{"Four4"});
  Menu.CheckItemByTag(99, nullptr, true);
  EXPECT_TRUE(Checked().empty());
}

// With Deep as the root, only Deep's children change: DeepThree is cleared and DeepFour kept. Deep
// itself and every item outside it stay checked.
TEST_F(CheckItemByTagTest, ARootLimitsTheItemsTouched) {
  Menu.CheckItemByTag(4, Deep, false);
  EXPECT_EQ(Checked(), (std::vector<std::string>{"One1", "Group-999", "Three3", "Deep-999", "Four4",
                                                 "-0", "Three3"}));
}

// ---- panel -------------------------------------------------------------------------------

TEST(GuiPanel, LoadedTakesTheSkinColours) {
  // PanelGroupColor switches to the skin's group fill. DimBorderColor shifts the skin's border by
  // 25, darker under some skins and lighter under Light, as the table gives per skin.
  struct {
    const char* Skin;
    bool Group, Dim;
    TColor Fill, Border;
  } cases[] = {
      {"Carbon", false, false, HexColor(0x333333), HexColor(0x515151)},
      {"Carbon", true, false, HexColor(0x191919), HexColor(0x515151)},
      {"Carbon", false, true, HexColor(0x333333), DarkenColor(HexColor(0x515151), 25)},
      {"Amakrits", true, true, HexColor(0x303030), DarkenColor(HexColor(0x616161), 25)},
      {"Light", true, false, HexColor(0xF5F5F5), HexColor(0xC6C6C6)},
      {"Light", false, true, HexColor(0xFFFFFF), LightenColor(HexColor(0xC6C6C6), 25)},
      {"Luna", false, false, HexColor(0xE3EEFD), HexColor(0xFFFFFF)},
      {"Smokey Quartz Kamri", true, true, HexColor(0xEFEBE7), DarkenColor(HexColor(0xFFFFFF), 25)},
  };
  for (const auto& c : cases) {
    TStyleManager::SetStyle(c.Skin);
    TkvGuiPanel panel;
    panel.PanelGroupColor = c.Group;
    panel.DimBorderColor = c.Dim;
    panel.NotifyLoaded();
    EXPECT_EQ(panel.PanelColor, c.Fill) << c.Skin << c.Group << c.Dim;
    EXPECT_EQ(panel.BorderColor, c.Border) << c.Skin << c.Group << c.Dim;
  }
  TStyleManager::SetStyle("");
}

// With UseStyles off, or on with no skin, loading keeps the colours set beforehand.
TEST(GuiPanel, KeepsItsFormColoursWithoutStylesOrSkin) {
  for (const char* style : {"Carbon", "Light", ""}) {
    TStyleManager::SetStyle(style);
    for (bool useStyles : {false, true}) {
      // UseStyles on with a skin is the case the previous test covers, so it is skipped.
      if (useStyles && *style) continue;
      TkvGuiPanel panel;
      panel.UseStyles = useStyles;
      panel.PanelGroupColor = panel.DimBorderColor = true;
      panel.PanelColor = RGB(1, 2, 3);
      panel.BorderColor = RGB(4, 5, 6);
      panel.NotifyLoaded();
      EXPECT_EQ(panel.PanelColor, RGB(1, 2, 3)) << style;
      EXPECT_EQ(panel.BorderColor, RGB(4, 5, 6)) << style;
    }
  }
  TStyleManager::SetStyle("");
}

// The panel draws its rounded shape before OnPaint runs, so the last operation recorded before the
// handler is that shape. It carries the panel's bounds, PanelColor, Alpha and a zero border width,
// because BorderVisible is off.
TEST_F(WindowFixture, PanelPaintsItsRoundedShapeThenRaisesOnPaint) {
  auto* panel = Form->Add<TkvGuiPanel>();
  panel->SetBounds(10, 10, 100, 50);
  panel->BorderRadius = 5;
  panel->BorderWidth = 2;
  panel->BorderVisible = false;
  panel->Alpha = 200;
  panel->PanelColor = RGB(10, 20, 30);
  int painted = 0;
  size_t opsBefore = 0;
  RecordingCanvas canvas;
  panel->OnPaint = [&](TControl* sender) {
    EXPECT_EQ(sender, panel);
    ++painted;
    // The number of operations at the moment OnPaint runs marks what the panel drew before it.
    opsBefore = canvas.Ops.size();
  };
  Root.Paint(canvas);
  EXPECT_EQ(painted, 1);
  ASSERT_GT(opsBefore, 0u);
  const DrawOp& shape = canvas.Ops[opsBefore - 1];
  EXPECT_EQ(shape.Type, DrawOp::RoundRect);
  EXPECT_EQ(shape.Rect, TRect::XYWH(10, 10, 100, 50));
  EXPECT_EQ(shape.Color, RGB(10, 20, 30));
  EXPECT_EQ(shape.Alpha, 200);
  EXPECT_EQ(shape.Width, 0.0f);  // border hidden
}

// ---- stitched switch ---------------------------------------------------------------------

TEST(GuiStitchedSwitch, ImageSetFollowsTheSkin) {
  // Dark skins load the dark image set and all others, including no skin, load the bright one;
  // each set holds two images.
  struct {
    const char* Style;
    const char* Image;
  } cases[] = {{"Carbon", "STITCHED_ONOFF_DARK"},
               {"Amakrits", "STITCHED_ONOFF_DARK"},
               {"Light", "STITCHED_ONOFF_BRIGHT"},
               {"Luna", "STITCHED_ONOFF_BRIGHT"},
               {"Smokey Quartz Kamri", "STITCHED_ONOFF_BRIGHT"},
               {"", "STITCHED_ONOFF_BRIGHT"}};
  for (const auto& c : cases) {
    TStyleManager::SetStyle(c.Style);
    TkvGuiStitchedSwitch sw;
    sw.NotifyLoaded();
    EXPECT_EQ(sw.ImageName(), c.Image) << c.Style;
    EXPECT_EQ(sw.Images().Count(), 2) << c.Style;
  }
  TStyleManager::SetStyle("");
}

// Before loading, SetValue changes the value silently. After loading, OnChange fires only when the
// value really changes, and off shows frame 0.
TEST(GuiStitchedSwitch, OnChangeOnlyForARealChangeAfterLoading) {
  TkvGuiStitchedSwitch sw;
  int changes = 0;
  sw.OnChange = [&](TControl*) { ++changes; };
  sw.SetValue(true);  // still loading
  EXPECT_TRUE(sw.Value());
  EXPECT_EQ(changes, 0);
  sw.NotifyLoaded();
  sw.SetValue(true);
  EXPECT_EQ(changes, 0);
  sw.SetValue(false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(sw.Frame(), 0);
}

// Left and right presses toggle the switch and raise OnChange before OnMouseDown; a middle press
// raises only OnMouseDown. Trace from off: left turns it on, right off, right on again, and middle
// leaves it unchanged. A refused press neither toggles nor raises either event, so the switch
// stays on.
TEST_F(WindowFixture, SwitchTogglesOnLeftAndRightButNotMiddleOrARefusedPress) {
  auto* sw = Form->Add<TkvGuiStitchedSwitch>();
  sw->SetBounds(50, 50, 24, 24);
  Form->NotifyLoaded();
  std::vector<std::string> log;
  sw->OnChange = [&](TControl*) { log.push_back(sw->Value() ? "on" : "off"); };
  sw->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int32_t, int32_t) {
    log.push_back("down");
  };
  Click(sw);
  Click(sw, TMouseButton::Right);
  Click(sw, TMouseButton::Right);
  Click(sw, TMouseButton::Middle);
  EXPECT_EQ(log, (std::vector<std::string>{"on", "down", "off", "down", "on", "down", "down"}));

  log.clear();
  sw->OnBeforeMouseDown = Refuse;
  Click(sw);
  Click(sw, TMouseButton::Right);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sw->Value());
}

// ---- speed buttons -----------------------------------------------------------------------

class SpeedButtonTest : public WindowFixture {
 protected:
  // Sets up a plain button at (40, 60), 100 by 25, that counts clicks, and a two-item menu tagged
  // 4 and 8 for the drop-down tests. The form is loaded by each test.
  SpeedButtonTest() {
    Button = Form->Add<TkvSpTBXSpeedButton>();
    Button->SetBounds(40, 60, 100, 25);
    Button->Caption = "Rate";
    Button->OnClick = [this](TControl*) { ++Clicks; };
    Menu.Items().Add("1/4", 4);
    Menu.Items().Add("1/8", 8);
  }
  TkvSpTBXSpeedButton* Button;
  TkvPopupMenu Menu;
  int Clicks = 0;
};

// A refused press with a drop-down menu opens nothing and clicks nothing, and the click it
// swallows sets PressAccepted back to true. Without the menu a refused press still gives no click;
// only after the handler is removed does a click count.
TEST_F(SpeedButtonTest, ARefusedPressOpensNoMenuAndExactlyOneClickIsSwallowed) {
  Form->NotifyLoaded();
  // SelectedValue starts at -1.
  EXPECT_EQ(Button->SelectedValue, -1);
  Button->OnBeforeMouseDown = Refuse;
  Button->DropDownMenu = &Menu;
  Click(Button);
  EXPECT_FALSE(Menu.IsOpen());
  EXPECT_EQ(Clicks, 0);
  EXPECT_TRUE(Button->PressAccepted());  // the swallowed click set it back

  Button->DropDownMenu = nullptr;
  Click(Button);
  EXPECT_EQ(Clicks, 0);
  Button->OnBeforeMouseDown = nullptr;
  Click(Button);
  EXPECT_EQ(Clicks, 1);
}

// An accepted press raises OnMouseDown and, instead of clicking, opens the menu at the button's
// left edge and bottom, 60 + 25 = 85. OnPopup here ticks the item tagged with SelectedValue, 8,
// which is item 1.
TEST_F(SpeedButtonTest, AnAcceptedPressOpensTheMenuBelowTheButton) {
  Form->NotifyLoaded();
  int downs = 0;
  Button->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  Button->DropDownMenu = &Menu;
  Menu.OnPopup = [this](TPopupMenu*) { Menu.CheckItemByTag(Button->SelectedValue, nullptr, true); };
  Button->SelectedValue = 8;
  Click(Button);
  ASSERT_TRUE(Menu.IsOpen());
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(Clicks, 0);  // the menu took the gesture
  EXPECT_EQ(Menu.View()->Left(), 40);
  EXPECT_EQ(Menu.View()->Top(), 85);
  EXPECT_TRUE(Menu.Items().Item(1)->Checked);
  EXPECT_FALSE(Menu.Items().Item(0)->Checked);
}

// Buttons sharing GroupIndex 2 keep exactly one down. Clicking a down button leaves it down,
// SetDown on another releases the rest, and a refused press changes nothing. Button has no group,
// so it never stays down, even after SetDown(true).
TEST_F(SpeedButtonTest, GroupedButtonsActAsRadioButtons) {
  std::vector<TkvSpTBXSpeedButton*> seq;
  for (int i = 0; i < 3; ++i) {
    auto* b = Form->Add<TkvSpTBXSpeedButton>();
    b->SetBounds(6, 100 + 26 * i, 24, 24);
    b->GroupIndex = 2;
    seq.push_back(b);
  }
  Form->NotifyLoaded();
  auto downs = [&] {
    std::string s;
    for (auto* b : seq) s += b->Down() ? '1' : '0';
    return s;
  };
  Click(seq[1]);
  EXPECT_EQ(downs(), "010");
  Click(seq[1]);
  EXPECT_EQ(downs(), "010");  // the down button stays down
  seq[2]->SetDown(true);
  EXPECT_EQ(downs(), "001");
  seq[0]->OnBeforeMouseDown = Refuse;
  Click(seq[0]);
  EXPECT_EQ(downs(), "001");
  EXPECT_FALSE(Button->Down());  // other groups and ungrouped buttons never stay down
  Button->SetDown(true);
  EXPECT_FALSE(Button->Down());
}

TEST_F(SpeedButtonTest, CaptionColourFollowsTheSkinAndTheState) {
  TStyleManager::SetStyle("Carbon");
  // A group is needed so SetDown keeps the button down; ungrouped buttons never stay down.
  Button->GroupIndex = 1;
  Form->NotifyLoaded();
  // Paints the window and returns the caption's colour, or a marker colour when no caption was
  // drawn.
  auto captionColour = [this] {
    RecordingCanvas canvas;
    Root.Paint(canvas);
    const DrawOp* op = canvas.FindText("Rate");
    return op != nullptr ? op->Color : TColor{0xFFFFFFFF};
  };
  // Under Carbon the caption is C0C0C0 when up, FFFFFF when down and 808080 when disabled;
  // disabled wins over down.
  EXPECT_EQ(captionColour(), HexColor(0xC0C0C0));
  Button->SetDown(true);
  EXPECT_EQ(captionColour(), HexColor(0xFFFFFF));
  Button->SetEnabled(false);
  EXPECT_EQ(captionColour(), HexColor(0x808080));
}

// The sequence buttons of active sequences are underlined, in every state of the button.
TEST_F(SpeedButtonTest, AnUnderlinedFontReachesTheCanvasInEveryState) {
  // Underlining set on the button's font shows in the painted caption when up, down and disabled
  // alike.
  TStyleManager::SetStyle("Carbon");
  Button->GroupIndex = 1;
  Form->NotifyLoaded();
  auto underlined = [this] {
    RecordingCanvas canvas;
    Root.Paint(canvas);
    const DrawOp* op = canvas.FindText("Rate");
    return op != nullptr && op->Font.Underline;
  };
  EXPECT_FALSE(underlined());
  Button->Font.Underline = true;
  EXPECT_TRUE(underlined());
  Button->SetDown(true);
  EXPECT_TRUE(underlined());
  Button->SetEnabled(false);
  EXPECT_TRUE(underlined());
}

// With a drop-down menu the caption ends at least the arrow's width before the right edge, 40 +
// 100 = 140, and a polygon is drawn in the last 14 pixels. With DropDownArrow off, no polygon is
// drawn.
TEST_F(SpeedButtonTest, TheDropDownArrowTakesRoomFromTheCaption) {
  Button->DropDownMenu = &Menu;
  Form->NotifyLoaded();
  RecordingCanvas canvas;
  Root.Paint(canvas);
  const DrawOp* caption = canvas.FindText("Rate");
  ASSERT_NE(caption, nullptr);
  EXPECT_LE(caption->Rect.Right, 140 - TSpeedButton::kDropDownArrowWidth);
  bool arrow = false;
  for (const auto& op : canvas.Ops)
    arrow = arrow || (op.Type == DrawOp::Polygon && op.Rect.Left >= 140 - 14);
  EXPECT_TRUE(arrow);

  Button->DropDownArrow = false;
  canvas.Clear();
  Root.Paint(canvas);
  for (const auto& op : canvas.Ops) EXPECT_NE(op.Type, DrawOp::Polygon);
}

// Loading under Carbon builds two recoloured glyphs and points Images at them; the button keeps
// width 26 and shows no drop-down arrow. Corner pixel (0, 0) stays transparent. Pressing shows
// glyph 1, and releasing returns to glyph 0.
TEST_F(WindowFixture, MenuButtonGlyphsAreRecolouredForTheSkin) {
  TStyleManager::SetStyle("Carbon");
  auto* button = Form->Add<TkvMenuButton>();
  button->SetBounds(6, 8, 26, 26);
  Form->NotifyLoaded();
  EXPECT_EQ(button->Width(), 26);
  EXPECT_FALSE(button->DropDownArrow);
  const TImageList& glyphs = button->Glyphs();
  ASSERT_EQ(glyphs.Count(), 2);
  EXPECT_EQ(button->Images, &glyphs);
  // A bar pixel and a background pixel of "menu16".
  EXPECT_EQ(glyphs.Get(0)->Pixel(2, 3), OpaquePixel(HexColor(0xC0C0C0)));
  EXPECT_EQ(glyphs.Get(1)->Pixel(13, 12), OpaquePixel(HexColor(0xFFFFFF)));
  EXPECT_EQ(AlphaOfPixel(glyphs.Get(0)->Pixel(0, 0)), 0);

  const TPoint p = button->ClientToWindow({5, 5});
  Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, 0);
  EXPECT_EQ(button->ImageIndex, 1);
  Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  EXPECT_EQ(button->ImageIndex, 0);
}

// With no skin, loading builds no glyphs.
TEST(MenuButton, NoSkinLeavesTheSkinGlyphsEmpty) {
  TStyleManager::SetStyle("");
  TkvMenuButton button;
  button.NotifyLoaded();
  EXPECT_EQ(button.Glyphs().Count(), 0);
}

}  // namespace
}  // namespace glimmerax
