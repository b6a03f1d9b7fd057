/*
 * Draws and edits the values of one CC sequence as bars, one column per step, above a marker strip
 * for the playing step. It holds MaxSteps step records from construction. StepCount_ says how many
 * are active, and UpdateLayout sizes 16, 32 or 64 columns from that count and the control's size.
 * Mouse and wheel edits write the records directly and report through OnDisplayValue while
 * dragging and through OnModifiedValue when an edit ends. Whole-sequence operations pass a
 * TStepSpan to free step functions, then notify through Modified.
 */
#include "kvGlimmeraxSequencerControl.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>
#include <vector>

#include "kvCommon.h"
#include "kvForms.h"
#include "kvInputDialogs.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

constexpr uint32_t kSysWindowFrame = 0x80000006u;
constexpr uint32_t kSysAppWorkspace = 0x8000000Cu;
constexpr uint32_t kSysButtonFace = 0x8000000Fu;
constexpr TColor kSilver = RGB(192, 192, 192);

// A height in pixels from a value, halves to even, kept inside 0..limit so that a stored
// value far out of range (pasted, or a negative range) cannot overflow the cast.
int32_t Pixels(double v, int32_t limit) {
  // With a limit of 254: 2.5 gives 2, 3.5 gives 4, -3 gives 0 and 300 gives 254. A NaN fails the r
  // > 0 test and also gives 0.
  const double r = std::nearbyint(v);
  if (!(r > 0.0)) return 0;
  return r >= limit ? limit : static_cast<int32_t>(r);
}

// Odd groups of four show the colour itself, even groups (steps 1-4, 9-12, ...) darker.
TColor GroupColor(int32_t i, TColor color, uint8_t darken) {
  // i = 5 falls in the second group (5 / 4 = 1) and keeps the colour as given.
  return (i / 4) % 2 == 0 ? DarkenColor(color, darken) : color;
}

uint64_t FreshSeed() {
  std::random_device device;
  // The first draw fills the upper 32 bits and the second is OR-ed into the lower bits, so each
  // control seeds its own random sequence.
  return (static_cast<uint64_t>(device()) << 32) | device();
}

}  // namespace

// Colours start from fixed system and RGB values so the control can paint before any skin applies.
// The MaxSteps records are added before the first layout.
TGlimmeraxSequencerControl::TGlimmeraxSequencerControl()
    : Colors_{ResolveColor(kSysWindowFrame),
              ResolveColor(kSysButtonFace),
              ResolveColor(kSysAppWorkspace),
              RGB(160, 160, 164),
              RGB(128, 128, 128),
              clWhite,
              RGB(128, 128, 128),
              RGB(192, 192, 192)},
      Random_(FreshSeed()) {
  TabStop = true;
  for (int32_t i = 0; i < MaxSteps; ++i) Steps_.Add();
  SetBounds(0, 0, 400, 200);
  UpdateLayout();
}

void TGlimmeraxSequencerControl::SetMaxValue(int32_t v) {
  // A maximum below the minimum becomes minimum + 1: with MinValue_ 0, SetMaxValue(-5) stores 1.
  if (v == MaxValue_) return;
  MaxValue_ = v < MinValue_ ? MinValue_ + 1 : v;
  InvalidateOwnArea();
}

void TGlimmeraxSequencerControl::SetMinValue(int32_t v) {
  if (v == MinValue_) return;
  // A minimum above the maximum becomes maximum - 1, and anything below zero becomes 0: with
  // MaxValue_ 127, SetMinValue(200) stores 126.
  if (v > MaxValue_) v = MaxValue_ - 1;
  MinValue_ = std::max(v, 0);
  InvalidateOwnArea();
}

void TGlimmeraxSequencerControl::SetStepCount(int32_t v) {
  // The early return compares the raw argument, so 100 is clamped to MaxSteps and still triggers a
  // new layout.
  if (v == StepCount_) return;
  StepCount_ = std::clamp(v, 1, MaxSteps);
  UpdateLayout();
  InvalidateOwnArea();
}

void TGlimmeraxSequencerControl::SetStepNo(int32_t v) {
  if (v == StepNo_) return;
  // -1, or any number past the last visible column, hides the marker, since Paint draws it only
  // for 0..VisibleColumns_-1.
  StepNo_ = v;
  // Only the marker strip changes.
  InvalidateArea({BorderWidth, BarBottom() + 1, Width() - BorderWidth, Height() - BorderWidth});
}

void TGlimmeraxSequencerControl::SetSteps(const TCCStepList& steps) {
  // Record by record, so that the control keeps its 64 steps whatever it is handed.
  const int32_t n = std::min(steps.Count(), MaxSteps);
  // Records from n onwards keep what they held, so a shorter list leaves the later steps
  // unchanged.
  for (int32_t i = 0; i < n; ++i) Steps_.Items(i) = steps.Items(i);
  InvalidateOwnArea();
}

void TGlimmeraxSequencerControl::Loaded() {
  // Colours are picked once the control is loaded; until then the constructor's colours stay.
  TControl::Loaded();
  UpdateLayout();
  PickSkinColors();
}

void TGlimmeraxSequencerControl::Resized() {
  TControl::Resized();
  UpdateLayout();
}

void TGlimmeraxSequencerControl::UpdateLayout() {
  FooterHeight_ = 16;
  // 20 steps show in 32 columns, with the last 12 drawn as inactive.
  VisibleColumns_ = StepCount_ <= 16 ? 16 : StepCount_ <= 32 ? 32 : 64;
  // Integer division can leave pixels unused on the right; Paint fills them with the background.
  // The bar area is the height minus the 16-pixel footer and both borders.
  ColumnWidth_ = (Width() - 2 * BorderWidth - (VisibleColumns_ - 1) * ColumnGap) / VisibleColumns_;
  BarAreaHeight_ = Height() - FooterHeight_ - 2 * BorderWidth;
}

void TGlimmeraxSequencerControl::PickSkinColors() {
  const TSkin* skin = TStyleManager::ActiveSkin();
  // Without an active skin, the current colours stay.
  if (!skin) return;
  const TSkin& s = *skin;
  TColors& c = Colors_;
  c.Frame = s[TSkinColor::ButtonTextDisabled];
  c.Background = s[TSkinColor::Window];
  c.Grid = s[TSkinColor::GenericGradientBase];
  c.GridInactive = s[TSkinColor::GenericGradientEnd];
  c.Random = s[TSkinColor::HintGradientEnd];
  c.Bar = s[TSkinColor::ButtonFocused];
  // Inactive columns are a shade darker than the background unless a named skin below sets them.
  // Skins not named below keep the Highlight colour set at construction.
  c.Inactive = DarkenColor(c.Background, 10);
  const std::string_view name = s.Name;
  if (name == "Carbon") {
    c.Bar = RGB(44, 112, 142);
    c.Random = RGB(97, 141, 35);
    c.Highlight = DarkenColor(kSilver, 30);
    c.Frame = s[TSkinColor::CategoryButtonsGradientBase];
    c.Inactive = s[TSkinColor::GenericGradientEnd];
    c.GridInactive = LightenColor(c.GridInactive, 4);
  } else if (name == "Amakrits") {
    c.Bar = RGB(54, 158, 142);
    c.Random = RGB(64, 188, 170);
    c.Highlight = RGB(134, 134, 134);
    c.Inactive = s[TSkinColor::GenericGradientEnd];
    c.GridInactive = LightenColor(c.GridInactive, 4);
  } else if (name == "Light") {
    c.Bar = RGB(162, 199, 228);
    c.Random = RGB(201, 223, 239);
    c.Highlight = DarkenColor(kSilver, 0);
    c.Grid = s[TSkinColor::ButtonTextDisabled];
    c.GridInactive = DarkenColor(c.GridInactive, 8);
  } else if (name == "Luna") {
    c.Bar = RGB(248, 193, 42);
    c.Random = RGB(250, 213, 110);
    c.Highlight = DarkenColor(kSilver, 10);
    c.Grid = s[TSkinColor::ButtonTextDisabled];
    c.GridInactive = DarkenColor(s[TSkinColor::GenericGradientBase], 10);
  } else if (name == "Smokey Quartz Kamri") {
    c.Bar = RGB(242, 138, 96);
    c.Random = RGB(244, 167, 134);
    c.Highlight = DarkenColor(kSilver, 5);
    c.Grid = s[TSkinColor::WindowTextDisabled];
    c.GridInactive = LightenColor(c.Grid, 50);
  }
}

int32_t TGlimmeraxSequencerControl::ColumnLeft(int32_t i) const noexcept {
  // Each column takes ColumnWidth_ + ColumnGap pixels after the left border.
  return i * ColumnWidth_ + i * ColumnGap + BorderWidth;
}

TGlimmeraxSequencerControl::THit TGlimmeraxSequencerControl::StepAt(int32_t x,
                                                                    int32_t y) const noexcept {
  THit hit;
  // Inside covers only the bar rows: a point in the footer or on a border still gets an index but
  // counts as outside.
  hit.Inside = y >= BorderWidth && y < Height() - FooterHeight_ - BorderWidth;
  // A point left of the border reports step 0, outside.
  if (x < BorderWidth) return {0, false};
  // The border is not taken off x, and the divisor is one wider than a column: this is
  // the hit test the step edits were tuned with.
  hit.Index = x / std::max(ColumnWidth_ + 1, 1);
  // An x past the last active step clamps to that step and counts as outside, so a drag off the
  // right end still fills up to the last step.
  if (hit.Index >= StepCount_) {
    hit.Index = StepCount_ - 1;
    hit.Inside = false;
  }
  return hit;
}

int32_t TGlimmeraxSequencerControl::YToValue(int32_t y) const noexcept {
  const int32_t r = Range();
  // With no range or no bar height, every position reads as the minimum.
  if (r <= 0 || BarAreaHeight_ <= 0) return MinValue_;
  const double bah = BarAreaHeight_;
  double x;
  if (MouseDownInfo_.FineMode && MouseDownInfo_.Moved) {
    // Continuous at the anchor row, R / 25 times less sensitive around it.
    const double anchor = MouseDownInfo_.AnchorY;
    // With range 127 the divisor is 5.08, so moving 50 pixels from the anchor over a 254-pixel
    // area changes the value by about 4.9 instead of 25.
    x = ((bah - anchor) + (anchor - y) / (r / 25.0)) / bah;
  } else {
    // The top of the bar area maps to the maximum and y = BarAreaHeight_ to the minimum. With
    // height 254, range 127 and minimum 0, y = 127 gives 63.5, which rounds to 64.
    x = (bah - y) / bah;
  }
  const double v = std::nearbyint(x * r + MinValue_);
  // The result is clamped to MinValue_..MaxValue_ before the cast; a NaN also yields MinValue_.
  if (!(v > MinValue_)) return MinValue_;
  return v >= MaxValue_ ? MaxValue_ : static_cast<int32_t>(v);
}

TColor TGlimmeraxSequencerControl::ColumnColor(int32_t i) const noexcept {
  // Inactive steps get the inactive colour. Active steps get the background, darker in even
  // groups.
  if (i >= StepCount_) return Colors_.Inactive;
  return GroupColor(i, Colors_.Background, 5);
}

void TGlimmeraxSequencerControl::Paint(TCanvas& canvas) {
  // The picture is built with as few fills as give the same pixels: a column's bar cell and marker
  // cell share its colour, four columns of a group share one fill under their separators, and the
  // line above the marker strip crosses all columns at once. The playing step's marker is part of
  // every picture.
  const int32_t b = BarBottom();
  const int32_t bottom = Height() - BorderWidth;
  // last is the last visible column, which can be beyond StepCount_ - 1.
  const int32_t last = VisibleColumns_ - 1;
  const int32_t columnsEnd = ColumnLeft(last) + ColumnWidth_;
  canvas.FrameRect(ClientRect(), Colors_.Frame, 1.0f);
  // Integer division of the column width can leave a strip right of the last column; it is filled
  // with the background.
  if (columnsEnd < Width() - BorderWidth)
    canvas.FillRect({columnsEnd, BorderWidth, Width() - BorderWidth, bottom}, Colors_.Background);
  // i | 3 is the last column of i's group, for example 5 | 3 = 7. With StepCount_ 6 and 16
  // columns, the runs are 0-3, 4-5 and 6-15.
  for (int32_t i = 0; i <= last;) {
    // A run of columns of one colour: the rest of the group of four, or all inactive ones.
    int32_t j = i >= StepCount_ ? last : std::min({i | 3, StepCount_ - 1, last});
    // Each run's fill reaches over the gap after its last column, except at the final column, so
    // no gap is left unpainted.
    const int32_t right = ColumnLeft(j) + ColumnWidth_ + (j < last ? ColumnGap : 0);
    canvas.FillRect({ColumnLeft(i), BorderWidth, right, bottom}, ColumnColor(i));
    i = j + 1;
  }
  // Separators are one pixel wide, at the start of each gap, over the full height. Those past the
  // active steps use GridInactive.
  for (int32_t i = 0; i < last; ++i) {
    const int32_t x1 = ColumnLeft(i) + ColumnWidth_;
    canvas.FillRect({x1, BorderWidth, x1 + 1, bottom},
                    i < StepCount_ ? Colors_.Grid : Colors_.GridInactive);
  }
  canvas.FillRect({BorderWidth, b, columnsEnd + ColumnGap, b + 1}, Colors_.Frame);
  // Bars are drawn only for steps that are both active and visible.
  for (int32_t i = 0; i < std::min(StepCount_, VisibleColumns_); ++i) DrawStep(canvas, i);
  // The marker is drawn last, over the separators, in the strip below the line at BarBottom().
  if (StepNo_ >= 0 && StepNo_ <= last) {
    const int32_t x0 = ColumnLeft(StepNo_);
    canvas.FillRect({x0, b + 1, x0 + ColumnWidth_, bottom}, Colors_.Highlight);
  }
  TControl::Paint(canvas);
}

void TGlimmeraxSequencerControl::DrawStep(TCanvas& canvas, int32_t i) const {
  const int32_t x0 = ColumnLeft(i);
  const int32_t x1 = x0 + ColumnWidth_;
  const int32_t b = BarBottom();
  const TCCStepItem& step = Steps_.Items(i);
  const int32_t r = Range();
  // scale is pixels per value: with BarAreaHeight_ 254 and range 127 it is 2, so a value of 64
  // draws 128 pixels.
  const double scale = r > 0 ? static_cast<double>(BarAreaHeight_) / r : 0.0;
  const int32_t h = Pixels(step.Value() * scale + MinValue_, BarAreaHeight_);
  if (h > 0) canvas.FillRect({x0, b - h, x1, b}, GroupColor(i, Colors_.Bar, 10));
  if (step.RandomRange() > 0.0f) {
    float range = step.RandomRange();
    // The range is shortened so that value plus range stays within Range(): value 120 with range
    // 20 under a range of 127 draws 7.
    if (step.Value() + range > static_cast<float>(r)) range = static_cast<float>(r) - step.Value();
    if (range > 0.0f) {
      // The range bar is limited to the height left above the value bar.
      const int32_t h2 = Pixels(range * scale + MinValue_, BarAreaHeight_ - h);
      if (h2 > 0) canvas.FillRect({x0, b - h - h2, x1, b - h}, GroupColor(i, Colors_.Random, 10));
    }
  }
}

// Setting a value trims the random range so that value + range stays within Range(): value 120
// with range 20 under a range of 127 leaves a range of 7.
void TGlimmeraxSequencerControl::SetValueClamped(TCCStepItem& step, float value) const {
  step.SetValue(value);
  const auto r = static_cast<float>(Range());
  if (step.Value() + step.RandomRange() > r) step.SetRandomRange(r - step.Value());
}

void TGlimmeraxSequencerControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                           int32_t y) {
  if (!Focused()) SetFocus();
  // Only a left press with the left-button state set starts an edit. Other presses just take focus
  // and reach the base handler.
  if (button == TMouseButton::Left && (shift & ssLeft) != 0) {
    TMouseDownInfo& m = MouseDownInfo_;
    m.Changed = false;
    const THit hit = StepAt(x, y);
    // A press outside the bar rows leaves Pressed unset, so the following moves only show hover
    // values.
    if (hit.Inside) {
      m.AnchorY = y;
      TCCStepItem& step = Steps_.Items(hit.Index);
      if ((shift & ssAlt) != 0) {
        // Not clamped: a press below the bar top stores a negative range (drawn as none).
        const float d = static_cast<float>(YToValue(y)) - step.Value();
        if (step.RandomRange() != d) {
          step.SetRandomRange(d);
          InvalidateOwnArea();
          m.Changed = true;
        }
        m.RandomMode = true;
      } else {
        // Ctrl sets the middle value. Range() / 2 is integer division, so 127 gives 63.
        const auto v = static_cast<float>((shift & ssCtrl) != 0 ? Range() / 2 : YToValue(y));
        if (step.Value() != v) {
          SetValueClamped(step, v);
          InvalidateOwnArea();
          m.Changed = true;
        }
      }
      m.Pressed = true;
      m.Started = true;
    }
  }
  TControl::MouseDown(button, shift, x, y);
}

// Runs for every step a drag reaches. It reports through OnDisplayValue per step and leaves
// OnModifiedValue to MouseUp.
void TGlimmeraxSequencerControl::WriteDragTarget(int32_t i, float c) {
  TCCStepItem& step = Steps_.Items(i);
  if (MouseDownInfo_.RandomMode) {
    if (step.RandomRange() == c) return;
    step.SetRandomRange(c);
  } else {
    if (step.Value() == c) return;
    SetValueClamped(step, c);
  }
  InvalidateOwnArea();
  if (OnDisplayValue) OnDisplayValue(this, i);
  MouseDownInfo_.Changed = true;
}

void TGlimmeraxSequencerControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TMouseDownInfo& m = MouseDownInfo_;
  // Without a press, moving over the bars only reports the step under the pointer.
  if (!m.Pressed) {
    if (OnDisplayValue) {
      const THit hit = StepAt(x, y);
      if (hit.Inside) OnDisplayValue(this, hit.Index);
    }
  } else {
    // Shift switches to fine mode once, anchored at the row where it began. Fine mode stays on
    // until the button is released, even after Shift is let go.
    if ((shift & ssShift) != 0 && !m.FineMode) {
      m.FineMode = true;
      m.AnchorY = y;
    }
    m.Moved = true;
    const THit hit = StepAt(x, y);
    const int32_t cur = hit.Index;
    float c;
    if (m.RandomMode) {
      // In random mode, c is taken relative to the value of the step under the pointer, and that
      // same range goes to every step filled on this move.
      c = static_cast<float>(YToValue(y)) - Steps_.Items(cur).Value();
    } else {
      c = static_cast<float>((shift & ssCtrl) != 0 ? Range() / 2 : YToValue(y));
    }
    if (hit.Inside && m.Started) {
      // Every step between two moves gets the value, however fast the sweep.
      if (m.LastStep >= 0 && m.LastStep != cur) {
        // For example, moving from LastStep 2 to step 6 writes steps 3, 4 and 5 before 6.
        const int32_t dir = cur > m.LastStep ? 1 : -1;
        for (int32_t i = m.LastStep + dir; i != cur; i += dir) WriteDragTarget(i, c);
      }
      WriteDragTarget(cur, c);
      m.LastStep = cur;
      m.LastValue = c;
    } else if (!hit.Inside && m.LastStep >= 0) {
      // Outside the bar rows, the clamped index still fills from the last step to it, and LastStep
      // itself is rewritten when moving left. A sweep off an end or past the bars thus finishes
      // the line.
      if (cur <= m.LastStep) {
        for (int32_t i = m.LastStep; i >= cur; --i) WriteDragTarget(i, c);
      } else {
        for (int32_t i = m.LastStep + 1; i <= cur; ++i) WriteDragTarget(i, c);
      }
      m.LastStep = cur;
    }
  }
  TControl::MouseMove(shift, x, y);
}

void TGlimmeraxSequencerControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x,
                                         int32_t y) {
  // One notification covers the whole gesture, with -1 because many steps may have changed.
  if (MouseDownInfo_.Changed && OnModifiedValue) OnModifiedValue(this, -1);
  // Reset ends the pressed, fine and random modes.
  MouseDownInfo_.Reset();
  TControl::MouseUp(button, shift, x, y);
}

bool TGlimmeraxSequencerControl::MouseWheel(TShiftState shift, int32_t delta, int32_t x,
                                            int32_t y) {
  // Only the sign of delta matters: each event moves the step by WheelStep.
  const THit hit = StepAt(x, y);
  if (hit.Inside && delta != 0) {
    TCCStepItem& step = Steps_.Items(hit.Index);
    const auto maxValue = static_cast<float>(MaxValue_);
    const auto minValue = static_cast<float>(MinValue_);
    bool changed = false;
    if ((shift & ssAlt) != 0) {
      float r = step.RandomRange();
      if (delta < 0) {
        // The range stops at 0 going down and at MaxValue_ minus the value going up.
        r = std::max(r - WheelStep, 0.0f);
      } else {
        r += WheelStep;
        if (r + step.Value() > maxValue) r = maxValue - step.Value();
      }
      if (r != step.RandomRange()) {
        step.SetRandomRange(r);
        changed = true;
      }
    } else {
      float v = step.Value();
      // The value stays between MinValue_ and MaxValue_, and SetValueClamped then trims the range.
      v = delta < 0 ? std::max(v - WheelStep, minValue) : std::min(v + WheelStep, maxValue);
      if (v != step.Value()) {
        SetValueClamped(step, v);
        changed = true;
      }
    }
    if (changed) {
      InvalidateOwnArea();
      // The wheel reports the step index, so the listener can show that step's text.
      if (OnModifiedValue) OnModifiedValue(this, hit.Index);
    }
  }
  return TControl::MouseWheel(shift, delta, x, y);
}

// --- whole-sequence operations ---------------------------------------------------------

TStepSpan TGlimmeraxSequencerControl::Span() noexcept {
  // Bundles the step list with the active count and the value limits for the free step functions.
  return TStepSpan{Steps_, StepCount_, MinValue_, MaxValue_};
}

// Every whole-sequence change ends here: a repaint, then -1 to the listener.
void TGlimmeraxSequencerControl::Modified() {
  InvalidateOwnArea();
  if (OnModifiedValue) OnModifiedValue(this, -1);
}

void TGlimmeraxSequencerControl::SetDefault() {
  SetDefaultSteps(Span());
  Modified();
}

void TGlimmeraxSequencerControl::RandomizeValues() {
  // RemoveRandom notifies on its own, so each shape operation notifies twice: once after the
  // ranges are cleared and once after the new values are written.
  RemoveRandom();
  RandomizeStepValues(Span(), Random_);
  Modified();
}

void TGlimmeraxSequencerControl::Ramp() {
  RemoveRandom();
  RampSteps(Span(), false);
  Modified();
}

void TGlimmeraxSequencerControl::RampHalf() {
  RemoveRandom();
  RampSteps(Span(), true);
  Modified();
}

void TGlimmeraxSequencerControl::Sine() {
  RemoveRandom();
  SineSteps(Span(), false);
  Modified();
}

void TGlimmeraxSequencerControl::SineHalf() {
  RemoveRandom();
  SineSteps(Span(), true);
  Modified();
}

void TGlimmeraxSequencerControl::Triangle() {
  RemoveRandom();
  TriangleSteps(Span(), false);
  Modified();
}

void TGlimmeraxSequencerControl::TriangleHalf() {
  RemoveRandom();
  TriangleSteps(Span(), true);
  Modified();
}

void TGlimmeraxSequencerControl::AddRandom() {
  TForm* form = FindParentForm(this);
  // The dialog belongs to the parent form when there is one, otherwise to the control itself.
  IDialogOwner* owner = form ? static_cast<IDialogOwner*>(form) : this;
  // The ranges are added only when the dialog is confirmed, in its callback, and to the steps
  // active at that moment.
  InputNumberDialog(owner, "Add Random", "Random value", 16, 0, 0, 127,
                    [this](bool ok, double amount) {
                      if (!ok) return;
                      AddRandomRanges(Span(), amount);
                      Modified();
                    });
}

void TGlimmeraxSequencerControl::RemoveRandom() {
  RemoveRandomRanges(Span());
  Modified();
}

void TGlimmeraxSequencerControl::Invert() {
  InvertSteps(Span());
  Modified();
}

void TGlimmeraxSequencerControl::Reverse() {
  ReverseSteps(Span());
  Modified();
}

void TGlimmeraxSequencerControl::RotateLeft() {
  // A rotation notifies only when RotateStepsLeft reports a change.
  if (RotateStepsLeft(Span())) Modified();
}

void TGlimmeraxSequencerControl::RotateRight() {
  if (RotateStepsRight(Span())) Modified();
}

void TGlimmeraxSequencerControl::ShiftValues(int32_t delta) {
  ShiftStepValues(Span(), delta);
  Modified();
}

void TGlimmeraxSequencerControl::ShiftRandomRanges(int32_t delta) {
  ShiftStepRandomRanges(Span(), delta);
  Modified();
}

void TGlimmeraxSequencerControl::ClampRandomRanges() {
  // Repaints without notifying, so the model is not written from here.
  ClampStepRandomRanges(Span());
  InvalidateOwnArea();
}

void TGlimmeraxSequencerControl::CopyToClipboard(TBinClipboard& clipboard) const {
  // Only active steps go to the clipboard, as value and range pairs.
  std::vector<TClipboardStep> active;
  for (int32_t i = 0; i < StepCount_; ++i) {
    const TCCStepItem& step = Steps_.Items(i);
    active.push_back({step.Value(), step.RandomRange()});
  }
  glimmerax::CopyToClipboard(clipboard, active);
}

namespace {

// Pasted values go in unclamped: the drawing and the engine limit them.
class TControlSink final : public IStepDataSink {
 public:
  explicit TControlSink(TGlimmeraxSequencerControl& c) : C_(c) {}
  // The count goes through SetStepCount, so it is clamped to 1..MaxSteps and triggers a new
  // layout.
  void SetStepCount(int32_t count) override { C_.SetStepCount(count); }
  void SetStepValue(int32_t index, float value) override {
    // The index is used directly on the control's list.
    C_.Steps().Items(index).SetValue(value);
  }
  void SetStepRandomRange(int32_t index, float range) override {
    C_.Steps().Items(index).SetRandomRange(range);
  }

 private:
  TGlimmeraxSequencerControl& C_;
};

}  // namespace

void TGlimmeraxSequencerControl::PasteFromClipboard(const TBinClipboard& clipboard) {
  TControlSink sink(*this);
  try {
    glimmerax::PasteFromClipboard(clipboard, sink);
  } catch (...) {
    InvalidateOwnArea();  // what was read before the fault shows
    // The exception goes on to the caller unchanged; the editor's paste handler then reloads the
    // model's steps.
    throw;
  }
  InvalidateOwnArea();
}

}  // namespace glimmerax
