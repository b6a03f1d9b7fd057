/*
 * Tests the popup menu of the toolkit in a 400 by 300 fake window whose main form is covered by a
 * control that logs any press reaching it. The fixture menu has Alpha checked, Beta default, a
 * separator, Sub with two children, Gamma disabled and Hidden invisible; each item click logs its
 * caption and whether the menu was still open. Each open level is an overlay of the root, so the
 * overlay count tells how many levels are open. Row turns a visible row index into a window point,
 * relying on that item layout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvMenus.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::DrawOp;
using test::FakeWindowHost;
using test::RecordingCanvas;

// Alpha (checked), Beta (default), a separator, Sub > {One, Two}, Gamma (disabled),
// Hidden (invisible).
class Menus : public ::testing::Test {
 protected:
  Menus() : Root(&Host, 400, 300) {
    auto form = std::make_unique<TForm>();
    Main = form.get();
    Root.SetMainForm(std::move(form));
    // Covers the whole window, so a press passing through an open menu would show as "pressed
    // below".
    Under = Main->Add<TControl>();
    Under->SetBounds(0, 0, 400, 300);
    Under->OnMouseDown = [this](TControl*, TMouseButton, TShiftState, int32_t, int32_t) {
      Log.push_back("pressed below");
    };

    // A trailing " (open)" would show a click running before the menu closed.
    auto note = [this](TMenuItem* item) {
      Log.push_back("click " + item->Caption + (Menu.IsOpen() ? " (open)" : ""));
    };
    Menu.Items().Add("Alpha", 1, note)->Checked = true;
    Menu.Items().Add("Beta", 2, note)->Default = true;
    Menu.Items().AddSeparator();
    Sub = Menu.Items().Add("Sub", 3);
    Sub->Add("One", 31, note);
    Sub->Add("Two", 32, note);
    Menu.Items().Add("Gamma", 4, note)->Enabled = false;
    Menu.Items().Add("Hidden", 5, note)->Visible = false;
    Menu.OnPopup = [this](TPopupMenu*) { Log.push_back("popup"); };
    Menu.OnClose = [this](TPopupMenu*) { Log.push_back("close"); };
  }

  TOverlay* Level(size_t i) const {
    return i < Root.Overlays().size() ? Root.Overlays()[i].get() : nullptr;
  }
  // The centre of the n-th visible row of a level (separators count as rows).
  TPoint Row(const TOverlay* level, int n) const {
    const std::vector<int32_t> heights = {kMenuItemHeight, kMenuItemHeight, kMenuSeparatorHeight,
                                          kMenuItemHeight, kMenuItemHeight};
    int32_t y = 2;
    for (int i = 0; i < n; ++i) y += heights[static_cast<size_t>(i)];
    return level->ClientToWindow({20, y + heights[static_cast<size_t>(n)] / 2});
  }
  void Move(TPoint p) { Root.HandleMouseMove(p.X, p.Y, 0); }
  void Click(TPoint p) {
    Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, 0);
    Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  }
  void Key(uint32_t key) {
    Root.HandleKeyDown(key, 0);
    Root.HandleKeyUp(key, 0);
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main;
  TControl* Under;
  TPopupMenu Menu;
  TMenuItem* Sub;
  std::vector<std::string> Log;
};

TEST_F(Menus, AClickedItemRunsAfterEveryLevelClosed) {
  Menu.Popup(Root, 50, 40);
  ASSERT_TRUE(Menu.IsOpen());
  EXPECT_EQ(Menu.View()->Left(), 50);
  EXPECT_EQ(Menu.View()->Top(), 40);

  Move(Row(Level(0), 3));  // Sub opens to the right on hover
  ASSERT_EQ(Root.Overlays().size(), 2u);
  const TOverlay* sub = Level(1);
  // The submenu overlaps its parent's right edge by 2 pixels.
  EXPECT_EQ(sub->Left(), Menu.View()->WindowRect().Right - 2);
  Move(Row(sub, 0));
  Click(Row(sub, 1));
  // The close is logged before the click, and the click has no "(open)": the item runs after every
  // level is gone.
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "close", "click Two"}));
  EXPECT_TRUE(Root.Overlays().empty());

  // Hovering another item closes the submenu again; disabled items and separators do nothing.
  Log.clear();
  Menu.Popup(Root, 50, 40);
  Move(Row(Level(0), 3));
  Move(Row(Level(0), 0));
  EXPECT_EQ(Root.Overlays().size(), 1u);
  // Row 4 is the disabled Gamma and row 2 the separator; neither click closes the menu.
  Click(Row(Level(0), 4));
  Click(Row(Level(0), 2));
  EXPECT_TRUE(Menu.IsOpen());
  Click(Row(Level(0), 1));
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "close", "click Beta"}));
}

TEST_F(Menus, APressOutsideClosesTheMenuAndIsUsedUp) {
  Menu.Popup(Root, 50, 40);
  Move(Row(Level(0), 3));
  ASSERT_EQ(Root.Overlays().size(), 2u);
  // The point lies outside both levels: everything closes, and no "pressed below" shows the press
  // went no further.
  Click({350, 280});
  EXPECT_FALSE(Menu.IsOpen());
  EXPECT_TRUE(Root.Overlays().empty());
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "close"}));
}

TEST_F(Menus, KeysWalkTheItemsAndSubmenus) {
  Menu.Popup(Root, 50, 40);
  Key(vk::Down);  // Alpha
  Key(vk::Down);  // Beta
  Key(vk::Down);  // over the separator to Sub
  Key(vk::Right);
  ASSERT_EQ(Root.Overlays().size(), 2u);
  Key(vk::Down);  // One is highlighted on opening: Two
  Key(vk::Left);
  EXPECT_EQ(Root.Overlays().size(), 1u);
  Key(vk::Up);  // Beta
  Key(vk::Up);  // Alpha
  Key(vk::Up);  // past the disabled and hidden items to Sub
  Key(vk::Return);
  ASSERT_EQ(Root.Overlays().size(), 2u);
  Key(vk::Return);
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "close", "click One"}));

  Log.clear();
  Menu.Popup(Root, 50, 40);
  Key(vk::Down);
  Key(vk::Escape);
  EXPECT_EQ(Log, (std::vector<std::string>{"popup", "close"}));
  EXPECT_TRUE(Root.Overlays().empty());
}

TEST_F(Menus, StaysInsideTheWindowAndSubmenusFlipLeftWhenThereIsNoRoom) {
  // Opened near the bottom-right corner, the menu is moved to stay inside 400 by 300, and with no
  // room on the right the submenu's right edge overlaps the parent's left edge by 2.
  Menu.Popup(Root, 390, 290);
  const TRect top = Menu.View()->WindowRect();
  EXPECT_LE(top.Right, 400);
  EXPECT_LE(top.Bottom, 300);
  Move(Row(Level(0), 3));
  ASSERT_EQ(Root.Overlays().size(), 2u);
  const TRect sub = Level(1)->WindowRect();
  EXPECT_EQ(sub.Right, top.Left + 2);
  EXPECT_LE(sub.Bottom, 300);
}

TEST_F(Menus, PopupLetsTheOwnerChangeItemsAndDrawsChecksBoldAndDisabledItems) {
  // OnPopup runs before the levels are built, so the check on Sub and the added item appear in the
  // painted menu.
  Menu.OnPopup = [this](TPopupMenu*) {
    Sub->Checked = true;
    Menu.Items().Add("Added");
  };
  Menu.Popup(Root, 10, 10);
  RecordingCanvas canvas;
  Root.Paint(canvas);

  auto text = [&](const char* s) {
    const DrawOp* op = canvas.FindText(s);
    EXPECT_NE(op, nullptr) << s;
    return op ? *op : DrawOp{};
  };
  // A check mark is found as a line drawn left of the item's text within its row.
  auto checked = [&](const DrawOp& row) {
    for (const auto& op : canvas.Ops) {
      if (op.Type == DrawOp::Line && op.Rect.Left < row.Rect.Left && op.Rect.Top >= row.Rect.Top &&
          op.Rect.Top < row.Rect.Bottom)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(checked(text("Alpha")));
  EXPECT_FALSE(checked(text("Beta")));
  EXPECT_TRUE(checked(text("Sub")));
  EXPECT_TRUE(text("Beta").Font.Bold);
  EXPECT_FALSE(text("Alpha").Font.Bold);
  EXPECT_EQ(text("Gamma").Font.Color, StyleColor(TSkinColor::WindowTextDisabled));
  EXPECT_TRUE(canvas.HasText("Added"));
  EXPECT_FALSE(canvas.HasText("Hidden"));
  // Separators draw no dash text.
  EXPECT_FALSE(canvas.HasText("-"));
}

TEST(MenuLifetime, AMenuDestroyedBeforeItsClickRunsDropsTheClick) {
  FakeWindowHost host;
  TRootWindow root(&host, 300, 200);
  root.SetMainForm(std::make_unique<TForm>());
  auto menu = std::make_unique<TPopupMenu>();
  bool clicked = false;
  menu->Items().Add("Only", 0, [&](TMenuItem*) { clicked = true; });
  // OnClose posts the menu's destruction; the test expects the menu gone after the release and its
  // click never run.
  menu->OnClose = [&](TPopupMenu*) { root.Post([&] { menu.reset(); }); };
  menu->Popup(root, 0, 0);
  const TPoint p = menu->View()->ClientToWindow({20, 10});
  root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, 0);
  root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  EXPECT_EQ(menu, nullptr);
  EXPECT_FALSE(clicked);

  // And one destroyed while open takes its levels with it.
  auto open = std::make_unique<TPopupMenu>();
  open->Items().Add("Only");
  open->Popup(root, 0, 0);
  // Destroying an open menu removes its overlays once the root goes idle.
  open.reset();
  root.Idle();
  EXPECT_TRUE(root.Overlays().empty());
}

}  // namespace
}  // namespace glimmerax
