#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/kvBinClipboard.h"
#include "editor/kvGlimmeraxSequencerControl.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvBinaryClipboard.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStyles.h"

namespace glimmerax {
namespace {

using test::DrawOp;
using test::FakeWindowHost;
using test::RecordingCanvas;

// The control as the sequence editor places it: 705 x 272, 0..127, 64 steps unless a test
// says otherwise. Positions in the helpers are the control's client coordinates.
class SequencerControlFixture : public ::testing::Test {
 protected:
  SequencerControlFixture() : Root(&Host, 800, 400) {
    auto form = std::make_unique<TForm>();
    Form = form.get();
    Root.SetMainForm(std::move(form));
    Ctl = Form->Add<TGlimmeraxSequencerControl>();
    Ctl->SetBounds(37, 38, 705, 272);
    Ctl->SetMaxValue(127);
    Ctl->SetMinValue(0);
    Ctl->SetStepCount(64);
    Ctl->OnDisplayValue = [this](TControl*, int32_t i) { Displayed.push_back(i); };
    Ctl->OnModifiedValue = [this](TControl*, int32_t i) { Modified.push_back(i); };
    Form->NotifyLoaded();
  }
  ~SequencerControlFixture() override { TStyleManager::SetStyle(""); }

  TPoint W(int32_t x, int32_t y) const { return Ctl->ClientToWindow({x, y}); }
  // The middle of a column, horizontally.
  int32_t X(int32_t step) const { return Ctl->ColumnLeft(step) + Ctl->ColumnWidth() / 2; }
  void Press(int32_t x, int32_t y, TShiftState shift = 0) {
    const TPoint p = W(x, y);
    Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, shift | ssLeft);
  }
  void Move(int32_t x, int32_t y, TShiftState shift = 0) {
    const TPoint p = W(x, y);
    Root.HandleMouseMove(p.X, p.Y, shift | ssLeft);
  }
  void Release(int32_t x, int32_t y) {
    const TPoint p = W(x, y);
    Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  }
  void Wheel(int32_t step, int notches, TShiftState shift = 0) {
    const TPoint p = W(X(step), 100);
    for (int i = 0; i < std::abs(notches); ++i)
      Root.HandleWheel(p.X, p.Y, notches > 0 ? 1.0f : -1.0f, shift);
  }
  float Value(int32_t i) const { return Ctl->Steps().Items(i).Value(); }
  float Range(int32_t i) const { return Ctl->Steps().Items(i).RandomRange(); }
  void SetAll(float value, float range = 0.0f) {
    for (int32_t i = 0; i < 64; ++i) {
      Ctl->Steps().Items(i).SetValue(value);
      Ctl->Steps().Items(i).SetRandomRange(range);
    }
  }
  // The colour a painted picture shows at a client pixel: the last fill or frame over it.
  TColor At(const RecordingCanvas& c, int32_t x, int32_t y) const {
    const TPoint p = W(x, y);
    TColor colour = 0xFF000000u;  // nothing painted there
    for (const DrawOp& op : c.Ops) {
      const TRect& r = op.Rect;
      if (!r.Contains(p.X, p.Y)) continue;
      const bool edge = p.X == r.Left || p.Y == r.Top || p.X == r.Right - 1 || p.Y == r.Bottom - 1;
      if (op.Type == DrawOp::Fill || (op.Type == DrawOp::Frame && edge)) colour = op.Color;
    }
    return colour;
  }
  RecordingCanvas PaintNow() {
    RecordingCanvas c;
    Root.Paint(c);
    return c;
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Form;
  TGlimmeraxSequencerControl* Ctl;
  std::vector<int32_t> Displayed;
  std::vector<int32_t> Modified;
};

TEST_F(SequencerControlFixture, LayoutFollowsStepCountAndFillsTheWidth) {
  struct Row {
    int32_t set, count, columns, width;
  };
  for (const Row& r : {Row{0, 1, 16, 43}, Row{16, 16, 16, 43}, Row{17, 17, 32, 21},
                       Row{32, 32, 32, 21}, Row{33, 33, 64, 10}, Row{65, 64, 64, 10}}) {
    SCOPED_TRACE(r.set);
    Ctl->SetStepCount(r.set);
    EXPECT_EQ(Ctl->StepCount(), r.count);
    EXPECT_EQ(Ctl->VisibleColumns(), r.columns);
    EXPECT_EQ(Ctl->ColumnWidth(), r.width);
    EXPECT_EQ(r.columns * r.width + (r.columns - 1) + 2, 705);
    EXPECT_EQ(Ctl->BarAreaHeight(), 254);
    // Beyond the active steps nothing can be edited.
    if (r.count < r.columns) {
      const auto hit = Ctl->StepAt(Ctl->ColumnLeft(r.count) + 2, 100);
      EXPECT_FALSE(hit.Inside);
      EXPECT_EQ(hit.Index, r.count - 1);
    }
  }
  Ctl->SetMinValue(200);
  EXPECT_EQ(Ctl->MinValue(), 126);
  Ctl->SetMinValue(0);
  Ctl->SetMaxValue(-5);
  EXPECT_EQ(Ctl->MaxValue(), 1);
}

TEST_F(SequencerControlFixture, PressSetsTheValueOfTheRowClicked) {
  struct Row {
    const char* what;
    int32_t y;
    TShiftState shift;
    float value;
  };
  for (const Row& r : {Row{"top row", 1, 0, 126}, Row{"bottom row", 254, 0, 0},
                       Row{"Ctrl", 30, ssCtrl, 63}, Row{"middle", 127, 0, 64}}) {
    SCOPED_TRACE(r.what);
    SetAll(100.0f);
    Modified.clear();
    Press(X(3), r.y, r.shift);
    EXPECT_EQ(Value(3), r.value);
    EXPECT_TRUE(Modified.empty());  // the press reports nothing yet
    Release(X(3), r.y);
    EXPECT_EQ(Modified, std::vector<int32_t>{-1});
  }
  // Above the control the value is the maximum, once the drag has reached a step.
  Press(X(3), 100);
  Move(X(4), 100);
  Move(X(4), -40);
  Release(X(4), -40);
  EXPECT_EQ(Value(4), 127.0f);
  // A press at the value a step already has, in the marker strip, or with the right button,
  // changes nothing and reports nothing.
  Press(X(4), 1);
  Release(X(4), 1);
  Modified.clear();
  Press(X(4), 1);
  Release(X(4), 1);
  Press(X(5), 262);
  Release(X(5), 262);
  Root.HandleMouseDown(TMouseButton::Right, W(X(6), 10).X, W(X(6), 10).Y, ssRight);
  Root.HandleMouseUp(TMouseButton::Right, W(X(6), 10).X, W(X(6), 10).Y, 0);
  EXPECT_TRUE(Modified.empty());
  EXPECT_EQ(Value(6), 100.0f);
  EXPECT_TRUE(Ctl->Focused());
}

TEST_F(SequencerControlFixture, DragsWriteEveryStepPassedAndSweepsReachBothEnds) {
  SetAll(100.0f);
  Press(X(10), 200);
  Move(X(10), 200);
  Move(X(30), 200);  // one message far to the right: steps 11..29 are not skipped
  for (int32_t i = 10; i <= 30; ++i) EXPECT_EQ(Value(i), Value(10)) << i;
  EXPECT_EQ(Value(31), 100.0f);
  Move(X(5), 150);  // back left over the written steps
  Move(-30, 150);   // out of the left edge: down to step 0, at the height of the mouse
  const float left = static_cast<float>(Ctl->YToValue(150));
  for (int32_t i = 0; i <= 5; ++i) EXPECT_EQ(Value(i), left) << i;
  Move(900, -20);  // out of the right edge and above: every step to the last is the maximum
  for (int32_t i = 1; i < 64; ++i) EXPECT_EQ(Value(i), 127.0f) << i;
  EXPECT_EQ(Value(0), left);  // left of the frame is step 0, but the sweep came from there
  Release(900, -20);          // outside: the gesture still ends, with one report
  EXPECT_EQ(Modified, std::vector<int32_t>{-1});
  EXPECT_FALSE(Ctl->MouseDownInfo().Pressed);

  // A first move that is already outside changes nothing.
  SetAll(100.0f);
  Press(X(20), 200);
  Move(-30, 200);
  Move(900, 200);
  for (int32_t i = 0; i < 64; ++i) {
    if (i != 20) {
      EXPECT_EQ(Value(i), 100.0f) << i;
    }
  }
  Release(900, 200);
}

TEST_F(SequencerControlFixture, AltAtThePressDecidesRandomModeAndCtrlIsReadAtEveryMove) {
  SetAll(60.0f);
  // Alt-click below the top of the bar: a negative range, drawn as none.
  Press(X(2), 200, ssAlt);
  EXPECT_EQ(Range(2), static_cast<float>(Ctl->YToValue(200)) - 60.0f);
  EXPECT_LT(Range(2), 0.0f);
  Release(X(2), 200);
  const int32_t b = Ctl->BarBottom();
  const auto& k = Ctl->Colors();
  RecordingCanvas c = PaintNow();
  EXPECT_EQ(At(c, X(2), b - 120), DarkenColor(k.Bar, 10));  // 60: 120 pixels
  EXPECT_EQ(At(c, X(2), b - 121), DarkenColor(k.Background, 5));
  // An Alt-drag upwards builds ranges from the mouse height minus each step's value; Alt
  // let go during the drag keeps random mode.
  Press(X(4), 150, ssAlt);
  Move(X(4), 20);
  Move(X(6), 20);
  const float top = static_cast<float>(Ctl->YToValue(20));
  for (int32_t i = 4; i <= 6; ++i) EXPECT_EQ(Range(i), top - 60.0f) << i;
  EXPECT_EQ(Value(5), 60.0f);
  Release(X(6), 20);
  c = PaintNow();  // step 5: a range of 57 on a bar of 60, in an odd group's own colours
  EXPECT_EQ(At(c, X(5), b - 120), k.Bar);
  EXPECT_EQ(At(c, X(5), b - 121), k.Random);
  EXPECT_EQ(At(c, X(5), b - 234), k.Random);
  EXPECT_EQ(At(c, X(5), b - 235), k.Background);
  // Alt pressed only during a drag edits values; Ctrl switches at every move.
  SetAll(10.0f);
  Press(X(10), 200);
  Move(X(11), 50, ssAlt);
  EXPECT_EQ(Value(11), static_cast<float>(Ctl->YToValue(50)));
  EXPECT_EQ(Range(11), 0.0f);
  Move(X(12), 50, ssCtrl);
  EXPECT_EQ(Value(12), 63.0f);
  Move(X(13), 50);
  EXPECT_EQ(Value(13), static_cast<float>(Ctl->YToValue(50)));
  Release(X(13), 50);
}

TEST_F(SequencerControlFixture, ShiftMakesTheDragFineFromWhereItStarted) {
  SetAll(0.0f);
  Press(X(1), 100);
  Move(X(1), 100, ssShift);  // fine mode anchored here
  EXPECT_EQ(Value(1), 77.0f);
  Move(X(1), 90, ssShift);  // ten pixels: about one unit instead of five
  EXPECT_EQ(Value(1), 78.0f);
  Move(X(1), 80);  // Shift let go: still fine until the release
  EXPECT_EQ(Value(1), 79.0f);
  Release(X(1), 80);
  Press(X(2), 100);
  Move(X(2), 90);
  EXPECT_EQ(Value(2), 82.0f);
  Release(X(2), 90);
}

TEST_F(SequencerControlFixture, WheelMovesByWheelStepAndReportsTheStep) {
  SetAll(60.0f);
  Wheel(3, 5);
  EXPECT_NEAR(Value(3), 61.0000038, 1e-7);  // five single-precision additions of 0.2
  EXPECT_EQ(Modified, std::vector<int32_t>(5, 3));
  Ctl->Steps().Items(4).SetValue(120.0f);
  Ctl->Steps().Items(4).SetRandomRange(7.0f);
  Modified.clear();
  Wheel(4, 1, ssAlt);  // 7.2 would pass the maximum
  EXPECT_EQ(Range(4), 7.0f);
  Wheel(4, -40, ssAlt);  // down to no range, then no further
  EXPECT_EQ(Range(4), 0.0f);
  Modified.clear();
  Wheel(4, -1, ssAlt);
  EXPECT_TRUE(Modified.empty());
  Ctl->Steps().Items(5).SetValue(0.1f);
  Modified.clear();
  Wheel(5, -2);
  EXPECT_EQ(Value(5), 0.0f);
  EXPECT_EQ(Modified.size(), 1u);
  Ctl->SetStepCount(20);
  Wheel(40, 1);  // an inactive column
  EXPECT_EQ(Value(40), 60.0f);
}

TEST_F(SequencerControlFixture, PaintDrawsBarsRangesInactiveColumnsAndTheMarker) {
  Ctl->SetStepCount(20);  // 32 columns, 20 active
  SetAll(127.0f);
  Ctl->Steps().Items(0).SetValue(0.0f);
  Ctl->Steps().Items(4).SetValue(63.5f);
  Ctl->Steps().Items(4).SetRandomRange(100.0f);  // drawn lowered to fit
  Ctl->SetStepNo(5);
  RecordingCanvas c = PaintNow();
  const int32_t b = Ctl->BarBottom();
  const int32_t bottom = 270;  // the last row of the marker strip
  const auto& k = Ctl->Colors();

  EXPECT_EQ(At(c, 0, 100), k.Frame);
  EXPECT_EQ(At(c, 704, 100), k.Frame);
  EXPECT_EQ(At(c, 300, b), k.Frame);                            // above the marker strip
  EXPECT_EQ(At(c, X(0), b - 1), DarkenColor(k.Background, 5));  // 0: no bar; steps 1-4 darker
  EXPECT_EQ(At(c, X(1), 1), DarkenColor(k.Bar, 10));            // 127: the full height
  EXPECT_EQ(At(c, X(1), b - 1), DarkenColor(k.Bar, 10));
  EXPECT_EQ(At(c, X(4), b - 127), k.Bar);     // 63.5: half, halves to even
  EXPECT_EQ(At(c, X(4), b - 128), k.Random);  // the range, lowered to fit
  EXPECT_EQ(At(c, X(4), 1), k.Random);
  EXPECT_EQ(At(c, Ctl->ColumnLeft(1) - 1, 100), k.Grid);  // a separator
  EXPECT_EQ(At(c, Ctl->ColumnLeft(1) - 1, bottom), k.Grid);
  EXPECT_EQ(At(c, Ctl->ColumnLeft(26) - 1, 100), k.GridInactive);
  EXPECT_EQ(At(c, X(25), 100), k.Inactive);  // beyond StepCount: no bars
  EXPECT_EQ(At(c, X(25), bottom), k.Inactive);
  EXPECT_EQ(At(c, X(8), bottom), DarkenColor(k.Background, 5));
  EXPECT_EQ(At(c, X(31) + Ctl->ColumnWidth() / 2 + 1, 100), k.Frame);  // no separator after it

  // The marker: the playing step's cell in the highlight colour, nowhere else.
  auto markerCells = [&](const RecordingCanvas& rc) {
    std::vector<int32_t> cells;
    for (int32_t i = 0; i < Ctl->VisibleColumns(); ++i)
      if (At(rc, X(i), b + 1) == k.Highlight && At(rc, X(i), bottom) == k.Highlight)
        cells.push_back(i);
    return cells;
  };
  EXPECT_EQ(markerCells(c), std::vector<int32_t>{5});
  const int before = Host.Repaints;
  Ctl->SetStepNo(5);  // unchanged: nothing to draw
  EXPECT_EQ(Host.Repaints, before);
  Ctl->SetStepNo(6);
  EXPECT_EQ(Host.Repaints, before + 1);
  EXPECT_EQ(markerCells(PaintNow()), std::vector<int32_t>{6});
  Ctl->ClearStepNo();
  EXPECT_TRUE(markerCells(PaintNow()).empty());
}

TEST_F(SequencerControlFixture, HoverShowsStepsAndDrawsNothing) {
  PaintNow();
  const int before = Host.Repaints;
  for (int32_t x = 0; x < 705; x += 50) {
    const TPoint p = W(x, 100);
    Root.HandleMouseMove(p.X, p.Y, 0);
  }
  const TPoint p = W(X(7), 265);  // the marker strip shows nothing
  Root.HandleMouseMove(p.X, p.Y, 0);
  Root.Idle();
  EXPECT_EQ(Host.Repaints, before);
  EXPECT_FALSE(Root.NeedsPaint());
  ASSERT_FALSE(Displayed.empty());
  EXPECT_EQ(Displayed.front(), 50 / 11);  // x = 0 is the frame
  EXPECT_EQ(Displayed.back(), 63);
}

TEST_F(SequencerControlFixture, OnlyAChangedStepAsksForAFrame) {
  Ctl->SetFocus();
  SetAll(static_cast<float>(Ctl->YToValue(200)));
  PaintNow();
  const int before = Host.Repaints;
  Press(X(0), 200);
  for (int32_t i = 0; i < 64; ++i) Move(X(i), 200);  // every step already has that value
  Release(X(63), 200);
  EXPECT_EQ(Host.Repaints, before);
  EXPECT_TRUE(Modified.empty());
  Press(X(0), 200);
  Move(X(1), 100);
  EXPECT_EQ(Host.Repaints, before + 1);
  EXPECT_TRUE(Root.NeedsPaint());
  Release(X(1), 100);
}

// A clipboard in memory, one block per format.
class TMemoryClipboard : public IBinaryClipboard {
 public:
  bool HasData(std::string_view format) override { return Blocks.count(std::string(format)) > 0; }
  bool PutData(std::string_view format, std::span<const uint8_t> data) override {
    Blocks[std::string(format)].assign(data.begin(), data.end());
    return true;
  }
  bool GetData(std::string_view format, std::vector<uint8_t>& data) override {
    auto it = Blocks.find(std::string(format));
    if (it == Blocks.end()) return false;
    data = it->second;
    return true;
  }
  std::map<std::string, std::vector<uint8_t>> Blocks;
};

TEST_F(SequencerControlFixture, CopiedStepsPasteIntoAnotherControlWithoutAnEvent) {
  TMemoryClipboard system;
  TBinClipboard clipboard(&system);
  clipboard.FormatName = "GlimmeraxStepData";
  Ctl->SetStepCount(16);
  for (int32_t i = 0; i < 16; ++i) {
    Ctl->Steps().Items(i).SetValue(static_cast<float>(i * 8));
    Ctl->Steps().Items(i).SetRandomRange(i % 2 == 0 ? 0.0f : 5.0f);
  }
  Ctl->CopyToClipboard(clipboard);

  auto* other = Form->Add<TGlimmeraxSequencerControl>();
  other->SetBounds(37, 320, 705, 272);
  int events = 0;
  other->OnModifiedValue = [&events](TControl*, int32_t) { ++events; };
  for (int32_t i = 0; i < 64; ++i) other->Steps().Items(i).SetValue(100.0f);
  other->PasteFromClipboard(clipboard);
  EXPECT_EQ(other->StepCount(), 16);
  EXPECT_EQ(other->VisibleColumns(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(other->Steps().Items(i).Value(), static_cast<float>(i * 8)) << i;
    EXPECT_EQ(other->Steps().Items(i).RandomRange(), i % 2 == 0 ? 0.0f : 5.0f) << i;
  }
  for (int32_t i = 16; i < 64; ++i) EXPECT_EQ(other->Steps().Items(i).Value(), 100.0f) << i;
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(Root.NeedsPaint());

  // Cut short: the steps read before the fault stay, with the new count; the error goes up
  // to whoever pastes (the window keeps its model then).
  std::vector<uint8_t>& block = system.Blocks["GlimmeraxStepData"];
  block.resize(block.size() * 6 / 10);
  for (int32_t i = 0; i < 64; ++i) other->Steps().Items(i).SetValue(100.0f);
  other->SetStepCount(40);
  EXPECT_THROW(other->PasteFromClipboard(clipboard), std::exception);
  EXPECT_EQ(other->StepCount(), 16);
  EXPECT_EQ(other->Steps().Items(0).Value(), 0.0f);
  EXPECT_EQ(other->Steps().Items(15).Value(), 100.0f);

  TBinClipboard elsewhere(&system);
  elsewhere.FormatName = "SomethingElse";
  try {
    other->PasteFromClipboard(elsewhere);
    ADD_FAILURE() << "pasted from an empty clipboard";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Empty clipboard");
  }
  EXPECT_EQ(events, 0);
}

TEST(SequencerControlSkins, LoadedPicksTheSkinsColours) {
  struct Row {
    const char* skin;
    TColor bar, random, highlight;
  };
  for (const Row& r :
       {Row{"Carbon", RGB(44, 112, 142), RGB(97, 141, 35), RGB(134, 134, 134)},
        Row{"Amakrits", RGB(54, 158, 142), RGB(64, 188, 170), RGB(134, 134, 134)},
        Row{"Light", RGB(162, 199, 228), RGB(201, 223, 239), RGB(192, 192, 192)},
        Row{"Luna", RGB(248, 193, 42), RGB(250, 213, 110), RGB(173, 173, 173)},
        Row{"Smokey Quartz Kamri", RGB(242, 138, 96), RGB(244, 167, 134), RGB(182, 182, 182)}}) {
    SCOPED_TRACE(r.skin);
    TStyleManager::SetStyle(r.skin);
    const TSkin& s = *TStyleManager::ActiveSkin();
    TGlimmeraxSequencerControl c;
    c.NotifyLoaded();
    EXPECT_EQ(c.Colors().Bar, r.bar);
    EXPECT_EQ(c.Colors().Random, r.random);
    EXPECT_EQ(c.Colors().Highlight, r.highlight);
    EXPECT_EQ(c.Colors().Background, s[TSkinColor::Window]);
    const std::string name = r.skin;
    if (name == "Carbon") {
      EXPECT_EQ(c.Colors().Frame, s[TSkinColor::CategoryButtonsGradientBase]);
      EXPECT_EQ(c.Colors().Inactive, s[TSkinColor::GenericGradientEnd]);
    } else if (name == "Smokey Quartz Kamri") {
      EXPECT_EQ(c.Colors().GridInactive, LightenColor(s[TSkinColor::WindowTextDisabled], 50));
    } else if (name == "Light") {
      EXPECT_EQ(c.Colors().Inactive, DarkenColor(s[TSkinColor::Window], 10));
    }
  }
  TStyleManager::SetStyle("");
  TGlimmeraxSequencerControl plain;
  plain.NotifyLoaded();
  EXPECT_EQ(plain.Colors().Bar, RGB(128, 128, 128));
  EXPECT_EQ(plain.Colors().Highlight, clWhite);
  EXPECT_EQ(plain.Width(), 400);
  EXPECT_EQ(plain.StepCount(), 32);
  EXPECT_EQ(plain.StepNo(), -1);
  EXPECT_EQ(plain.Steps().Count(), 64);
}

}  // namespace
}  // namespace glimmerax
