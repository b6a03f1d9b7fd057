/*
 * Tests the toolkit's root window: hit testing, mouse capture and clicks, double clicks, wheel
 * routing, focus, dialog keys, form replacement, timers, modal and popup overlays, mouse state
 * queries, repaint tracking and skins. A fixture builds a 400x300 root window over a fake host,
 * with a main form holding an outer Probe that holds an inner Probe. Each Probe writes the events
 * it receives into one shared log. Tests drive the root's Handle* entry points and compare that
 * log with the expected sequence. The skin test changes global style state and resets it before it
 * ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/kvGuiStyle.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::RecordingCanvas;

// A control that writes every event it gets into a shared log.
class Probe : public TControl {
 public:
  // Name belongs to TControl, so it is set in the body. The log is not owned and must outlive the
  // probe.
  Probe(std::string name, std::vector<std::string>* log) : Log(log) { Name = std::move(name); }
  std::vector<std::string>* Log;
  // Tests switch this off to refuse focus; CanFocus also requires the control to be showing and
  // enabled.
  bool Focusable = true;
  bool WantReturn = false;
  // Returned from MouseWheel; false lets the root pass the wheel on to the parent.
  bool HandleWheel = false;

  void Note(const std::string& s) { Log->push_back(Name + ":" + s); }
  // ssDouble in the shift state marks a press the root treats as the second of a double click,
  // logged as " dbl".
  void MouseDown(TMouseButton, TShiftState shift, int32_t x, int32_t y) override {
    Note("down " + std::to_string(x) + "," + std::to_string(y) +
         ((shift & ssDouble) ? " dbl" : ""));
  }
  void MouseMove(TShiftState, int32_t x, int32_t y) override {
    Note("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) override {
    Note("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseEnter() override { Note("enter"); }
  void MouseLeave() override { Note("leave"); }
  void Click() override {
    Note("click");
    // The base Click is still called so OnClick handlers run; the removal and mouse-state tests
    // depend on it.
    TControl::Click();
  }
  void DblClick() override { Note("dblclick"); }
  bool MouseWheel(TShiftState, int32_t delta, int32_t, int32_t) override {
    Note("wheel " + std::to_string(delta));
    return HandleWheel;
  }
  void KeyDown(uint32_t& key, TShiftState) override { Note("key " + std::to_string(key)); }
  void KeyPress(char32_t& key) override { Note("char " + std::to_string(static_cast<int>(key))); }
  void DoEnter() override { Note("focus"); }
  void DoExit() override { Note("blur"); }
  bool CanFocus() const noexcept override { return Focusable && Showing() && EffectivelyEnabled(); }
  // Claiming Return here keeps it from the form's DialogKey.
  bool WantsKey(uint32_t key) const noexcept override { return WantReturn && key == vk::Return; }
};

class RootFixture : public ::testing::Test {
 protected:
  // Hit tests show the main form at the window origin, so outer covers window (10,20)-(210,120)
  // and inner covers (15,25)-(65,65).
  RootFixture() : Root(&Host, 400, 300) {
    auto form = std::make_unique<TForm>();
    Main = form.get();
    Root.SetMainForm(std::move(form));
    Outer = Main->Add<Probe>("outer", &Log);
    Outer->SetBounds(10, 20, 200, 100);
    Inner = Outer->Add<Probe>("inner", &Log);
    Inner->SetBounds(5, 5, 50, 40);
  }
  // Host is declared before Root so it is constructed before Root's constructor receives its
  // address.
  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main;
  Probe* Outer;
  Probe* Inner;
  std::vector<std::string> Log;
};

TEST_F(RootFixture, HitTestingUsesNestedPositionsAndTheTopmostChild) {
  // Inner starts at 10+5=15, 20+5=25 and ends before 15+50=65, 25+40=65, so right and bottom edges
  // are exclusive.
  EXPECT_EQ(Root.ControlAt(16, 26), Inner);
  EXPECT_EQ(Root.ControlAt(15, 25), Inner);
  EXPECT_EQ(Root.ControlAt(14, 25), Outer);
  EXPECT_EQ(Root.ControlAt(65, 65), Outer);  // just past the inner control's right edge
  EXPECT_EQ(Root.ControlAt(5, 5), Main);
  Inner->SetVisible(false);
  EXPECT_EQ(Root.ControlAt(16, 26), Outer);
  // 10+5+1=16 and 20+5+2=27.
  EXPECT_EQ(Inner->ClientToWindow({1, 2}), (TPoint{16, 27}));
}

TEST_F(RootFixture, CaptureKeepsTheMouseAndClickNeedsAReleaseInside) {
  Root.HandleMouseMove(20, 30, 0);
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  // Coordinates stay relative to the captured control: 300-15=285, 250-25=225.
  Root.HandleMouseMove(300, 250, ssLeft);  // far outside: still the pressed control
  // A release outside gives no click, and the pointer now outside produces a leave.
  Root.HandleMouseUp(TMouseButton::Left, 300, 250, 0);
  // Host.Now has not moved, so this press is a double click: " dbl" and dblclick come before the
  // release, which then clicks.
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  Root.HandleMouseUp(TMouseButton::Left, 21, 31, 0);
  const std::vector<std::string> expected = {
      "inner:enter",      "inner:move 5,5", "inner:down 5,5", "inner:move 285,225",
      "inner:up 285,225", "inner:leave",    "inner:enter",    "inner:down 5,5 dbl",
      "inner:dblclick",   "inner:up 6,6",   "inner:click"};
  EXPECT_EQ(Log, expected);
}

TEST_F(RootFixture, DoubleClickNeedsTheSameControlSoonAndClose) {
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, 0);
  // 600 ms later the test expects no double click.
  Host.Now += 600;
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, 0);
  // Forgets the previous press, so the next one starts fresh even though no time passed.
  Root.FlushMouse();
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  for (const auto& e : Log) EXPECT_EQ(e.find("dbl"), std::string::npos) << e;
}

TEST_F(RootFixture, WheelGoesToTheControlUnderTheMouseThenToItsParents) {
  // One notch is delivered as 120; inner and outer both return false, so it climbs to the parent.
  Root.HandleWheel(20, 30, 1.0f, 0);
  Outer->HandleWheel = true;
  // Two notches downward give -240; outer now handles it.
  Root.HandleWheel(20, 30, -2.0f, 0);
  const std::vector<std::string> expected = {"inner:wheel 120", "outer:wheel 120",
                                             "inner:wheel -240", "outer:wheel -240"};
  EXPECT_EQ(Log, expected);
}

TEST_F(RootFixture, FocusMovesWithEnterAndExitAndSkipsControlsThatCannotTakeIt) {
  Inner->SetFocus();
  Outer->SetFocus();
  Inner->Focusable = false;
  // Inner refuses focus, so focus stays on outer and nothing is logged.
  Inner->SetFocus();
  EXPECT_EQ(Root.FocusedControl(), Outer);
  // Disabling the focused control leaves the window with no focus, logging a blur.
  Outer->SetEnabled(false);  // a disabled control gives the focus up
  EXPECT_EQ(Root.FocusedControl(), nullptr);
  const std::vector<std::string> expected = {"inner:focus", "inner:blur", "outer:focus",
                                             "outer:blur"};
  EXPECT_EQ(Log, expected);
}

TEST_F(RootFixture, ReturnGoesToTheFormUnlessTheControlWantsIt) {
  int defaults = 0;
  struct KeyForm : TForm {
    int* Count;
    // Consumes only Return and counts each use.
    bool DialogKey(uint32_t key, TShiftState) override {
      if (key != vk::Return) return false;
      ++*Count;
      return true;
    }
  };
  auto form = std::make_unique<KeyForm>();
  form->Count = &defaults;
  auto* probe = form->Add<Probe>("edit", &Log);
  probe->SetBounds(0, 0, 10, 10);
  Root.SetMainForm(std::move(form));
  probe->SetFocus();
  // Drops the focus entry from SetFocus so only key events are compared.
  Log.clear();

  Root.HandleKeyDown(vk::Return, 0);
  Root.HandleChar(13, 0);  // the character of a key the form used is not delivered
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(Log.empty());

  probe->WantReturn = true;
  Root.HandleKeyDown(vk::Return, 0);
  Root.HandleChar(13, 0);
  EXPECT_EQ(defaults, 1);
  const std::vector<std::string> expected = {"edit:key 13", "edit:char 13"};
  EXPECT_EQ(Log, expected);
}

TEST_F(RootFixture, ReplacingTheMainFormLeavesNoPointerIntoTheOldOne) {
  Inner->SetFocus();
  Root.HandleMouseMove(20, 30, 0);
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  // Replacing the form frees the old controls, so the root's focus, hover and capture pointers
  // must be cleared.
  Root.SetMainForm(std::make_unique<TForm>());
  EXPECT_EQ(Root.FocusedControl(), nullptr);
  EXPECT_EQ(Root.HoverControl(), nullptr);
  EXPECT_EQ(Root.CaptureControl(), nullptr);
  // These must not reach any freed control.
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, 0);
  Root.HandleKeyDown('A', 0);
}

TEST_F(RootFixture, TimersFireFromIdleAtTheirIntervalAndStopWhenDisabled) {
  TTimer timer(Outer, 250, true);
  int fired = 0;
  timer.OnTimer = [&] {
    if (++fired == 3) timer.SetEnabled(false);
  };
  // 240 ms is short of the 250 ms interval; 20 more crosses it and gives the first fire.
  Host.Advance(Root, 240);
  EXPECT_EQ(fired, 0);
  Host.Advance(Root, 20);
  EXPECT_EQ(fired, 1);
  // 2000 ms would allow several fires, but the handler disables the timer on the third.
  Host.Advance(Root, 2000);
  EXPECT_EQ(fired, 3);

  // A timer whose control is not in this window never fires here.
  Probe loose("loose", &Log);
  // The loose probe is in no window, so advancing this root must not run its timer.
  TTimer other(&loose, 10, true);
  other.OnTimer = [&] { ADD_FAILURE(); };
  Host.Advance(Root, 100);
}

TEST_F(RootFixture, AControlRemovedByItsOwnClickIsFreedAfterTheEvent) {
  // The click removes the control that is handling it; afterwards hit testing and hover fall back
  // to outer.
  Inner->OnClick = [this](TControl* sender) { Outer->RemoveChild(sender); };
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, 0);
  EXPECT_TRUE(Outer->Children().empty());
  EXPECT_EQ(Root.ControlAt(20, 30), Outer);
  EXPECT_EQ(Root.HoverControl(), Outer);
}

TEST_F(RootFixture, AModalOverlayTakesAllInputAndOthersCloseOnAnOutsidePress) {
  struct Menu : TOverlay {
    std::vector<std::string>* Log;
    // Called for a press outside the menu; the menu closes itself through its root.
    void OutsidePress() override {
      Log->push_back("menu:close");
      Root()->CloseOverlay(this);
    }
  };
  auto modal = std::make_unique<TForm>();
  modal->SetBounds(100, 100, 100, 100);
  modal->Add<Probe>("dlg", &Log)->SetBounds(0, 0, 20, 20);
  TForm* dialog = TForm::ShowModal(std::move(modal), Root, [](TModalResult) {});
  ASSERT_EQ(Root.TopModal(), dialog);

  // The modal form covers (100,100)-(200,200), so this press lands on inner, which is blocked.
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, 0);  // below the modal form: nothing
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, 0);
  EXPECT_TRUE(Log.empty());
  Root.HandleKeyDown('A', 0);
  EXPECT_TRUE(Log.empty());

  auto menu = std::make_unique<Menu>();
  menu->Log = &Log;
  menu->SetBounds(300, 0, 50, 50);
  Root.PushOverlay(std::move(menu));
  // Lands on the dialog's probe at local (5,5); the menu's outside-press handler closes it and
  // uses up the press.
  Root.HandleMouseDown(TMouseButton::Left, 105, 105, 0);  // on the dialog: closes the menu only
  Root.HandleMouseUp(TMouseButton::Left, 105, 105, 0);
  // The press was used up; the release lets the mouse enter the dialog's control.
  const std::vector<std::string> expected = {"menu:close", "dlg:enter"};
  EXPECT_EQ(Log, expected);
  // One overlay remains once the menu closes.
  EXPECT_EQ(Root.Overlays().size(), 1u);
}

TEST_F(RootFixture, MouseStateQueriesAnswerForTheEventBeingHandled) {
  bool over = false, alt = false, left = false;
  // The queries answer for the event being handled: the pointer is over inner and the shift state
  // carries ssAlt.
  Inner->OnClick = [&](TControl* c) {
    over = IsMouseOverControl(c);
    alt = IsAltDown();
  };
  Main->OnMouseWheel = [&](TControl*, TShiftState, int32_t, int32_t, int32_t, bool&) {
    left = IsLeftButtonDown();
  };
  Root.HandleMouseDown(TMouseButton::Left, 20, 30, ssAlt);
  Root.HandleMouseUp(TMouseButton::Left, 20, 30, ssAlt);
  // (100,80) is over outer but not inner; no probe handles the wheel, so it reaches Main's
  // OnMouseWheel, where ssLeft makes the left button read as down.
  Root.HandleWheel(100, 80, 1.0f, ssLeft);
  EXPECT_TRUE(over);
  EXPECT_TRUE(alt);
  EXPECT_TRUE(left);
  // The last event was at (100,80), outside inner.
  EXPECT_FALSE(IsMouseOverControl(Inner));  // the mouse is over the outer control now
  EXPECT_EQ(FindParentForm(Inner), Main);
}

TEST_F(RootFixture, PaintingDrawsOnlyWhenSomethingChanged) {
  RecordingCanvas canvas;
  Root.Paint(canvas);
  EXPECT_FALSE(Root.NeedsPaint());
  const int before = Host.Repaints;
  // Idle time alone must not ask the host for a repaint.
  Host.Advance(Root, 2000);
  EXPECT_FALSE(Root.NeedsPaint());
  EXPECT_EQ(Host.Repaints, before);
  // Moving a control marks the window dirty and makes exactly one repaint request.
  Inner->SetLeft(6);
  EXPECT_TRUE(Root.NeedsPaint());
  EXPECT_EQ(Host.Repaints, before + 1);
}

// Fills its area with one colour, so that a recording shows whether it was painted.
class Swatch : public TControl {
 public:
  // The colour is fixed at construction and filled over the whole client area.
  explicit Swatch(TColor color) : Color(color) {}
  TColor Color;
  void Paint(TCanvas& canvas) override { canvas.FillRect(ClientRect(), Color); }
};

// True when any recorded fill used the given colour.
bool Filled(const RecordingCanvas& canvas, TColor color) {
  for (const auto& op : canvas.Ops)
    if (op.Type == test::DrawOp::Fill && op.Color == color) return true;
  return false;
}

TEST_F(RootFixture, ARepaintOfOneControlsAreaPaintsNothingElse) {
  auto* a = Main->Add<Swatch>(0x0000FF);
  a->SetBounds(250, 20, 40, 30);
  auto* b = Main->Add<Swatch>(0xFF0000);
  b->SetBounds(250, 100, 40, 30);
  RecordingCanvas first;
  // This first dirty paint draws both swatches.
  Root.PaintDirty(first);
  EXPECT_TRUE(Filled(first, 0x0000FF) && Filled(first, 0xFF0000));

  a->InvalidateOwnArea();
  EXPECT_EQ(Root.DirtyRect(), TRect::XYWH(250, 20, 40, 30));
  RecordingCanvas partial;
  Root.PaintDirty(partial);
  EXPECT_TRUE(Filled(partial, 0x0000FF));
  EXPECT_FALSE(Filled(partial, 0xFF0000));
  for (const auto& op : partial.Ops)
    EXPECT_TRUE(op.Clip.Intersect(TRect::XYWH(250, 20, 40, 30)) == op.Clip) << op.Type;
  EXPECT_FALSE(Root.NeedsPaint());

  // Areas add up; anything else asks for the whole window.
  a->InvalidateOwnArea();
  b->InvalidateOwnArea();
  // Areas join into their bounding box: y from 20 to 100+30=130 gives height 110.
  EXPECT_EQ(Root.DirtyRect(), TRect::XYWH(250, 20, 40, 110));
  Inner->SetLeft(7);
  // A moved control marks the whole 400x300 window.
  EXPECT_EQ(Root.DirtyRect(), TRect::XYWH(0, 0, 400, 300));
  a->InvalidateOwnArea();
  // Once the whole window is dirty, a smaller area leaves it unchanged.
  EXPECT_EQ(Root.DirtyRect(), TRect::XYWH(0, 0, 400, 300));
}

TEST(Styles, FiveSkinsWithTheirPaletteAndAnUnknownNameKeepsTheStyle) {
  ASSERT_EQ(Skins().size(), 5u);
  const char* names[] = {"Carbon", "Amakrits", "Light", "Luna", "Smokey Quartz Kamri"};
  // Skins are listed in this fixed order.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Skins()[i].Name, names[i]);
  EXPECT_EQ((*FindSkin("Light"))[TSkinColor::GenericBackground], HexColor(0xF5F5F5));
  EXPECT_EQ((*FindSkin("Luna"))[TSkinColor::GenericGradientEnd], HexColor(0x91B9F0));
  EXPECT_EQ((*FindSkin("Carbon"))[TSkinColor::CategoryButtonsGradientBase], HexColor(0x515151));

  TStyleManager::SetStyle("Luna");
  // An unknown name throws and leaves Luna active.
  EXPECT_THROW(TStyleManager::SetStyle("Nope"), std::invalid_argument);
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Luna");
  EXPECT_EQ(StyleColor(TSkinColor::Panel), HexColor(0xE3EEFD));
  // An empty name turns skins off.
  TStyleManager::SetStyle("");
  EXPECT_FALSE(TStyleManager::IsSkinActive());

  // Routes ApplyGuiStyle through TStyleManager, so unknown names throw there too.
  InstallGuiStyleSetter();
  ApplyGuiStyle("Amakrits");
  EXPECT_EQ(TStyleManager::ActiveStyleName(), "Amakrits");
  EXPECT_THROW(ApplyGuiStyle("Nope"), std::invalid_argument);
  // Clears the setter and the style so later tests start from default global state.
  SetGuiStyleSetter({});
  TStyleManager::SetStyle("");
}

}  // namespace
}  // namespace glimmerax
