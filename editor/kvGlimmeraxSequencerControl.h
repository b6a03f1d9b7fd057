// kvGlimmeraxSequencerControl: the step editor. Shows the steps of one sequence as bars
// with their random ranges stacked on top, lets the mouse and the wheel draw them, marks
// the playing step, and carries the whole-sequence pattern operations.
//
// The control edits its own copy of the 64 steps and never touches the model: whoever
// shows it copies steps in through Steps() and out again when OnModifiedValue says they
// changed. [GUI thread only; the processing thread never calls it]
#pragma once

#include <cstdint>
#include <functional>

#include "kvBinClipboard.h"
#include "kvControl.h"
#include "kvRandom.h"
#include "kvSequencer.h"
#include "kvStepPatterns.h"

namespace glimmerax {

class TGlimmeraxSequencerControl : public TControl {
 public:
  using TStepEvent = std::function<void(TControl* sender, int32_t stepNo)>;

  static constexpr int32_t MaxSteps = 64;
  static constexpr int32_t BorderWidth = 1;
  static constexpr int32_t ColumnGap = 1;

  // What the current mouse gesture has done so far.
  struct TMouseDownInfo {
    bool RandomMode = false;  // pressed with Alt: the gesture edits random ranges
    bool Changed = false;
    bool Pressed = false;
    bool Moved = false;
    int32_t AnchorY = -1;  // fine mode measures from here
    int32_t LastStep = -1;
    float LastValue = 0.0f;
    bool FineMode = false;  // Shift seen during the drag; kept until release
    bool Started = false;
    void Reset() noexcept { *this = TMouseDownInfo{}; }
  };

  struct THit {
    int32_t Index = 0;
    bool Inside = false;
  };

  struct TColors {
    TColor Frame;
    TColor Background;
    TColor Inactive;
    TColor Grid;
    TColor GridInactive;
    TColor Highlight;
    TColor Bar;
    TColor Random;
  };

  TGlimmeraxSequencerControl();

  int32_t MaxValue() const noexcept { return MaxValue_; }
  void SetMaxValue(int32_t v);
  int32_t MinValue() const noexcept { return MinValue_; }
  void SetMinValue(int32_t v);
  int32_t StepCount() const noexcept { return StepCount_; }
  void SetStepCount(int32_t v);
  // The playing step, -1 for none.
  int32_t StepNo() const noexcept { return StepNo_; }
  void SetStepNo(int32_t v);
  void ClearStepNo() { SetStepNo(-1); }
  float WheelStep = 0.2f;

  // A step should be shown to the user (hover or drag).
  TStepEvent OnDisplayValue;
  // Steps changed: the step, or -1 when several or unknown steps changed.
  TStepEvent OnModifiedValue;

  // The 64 steps. After writing through Steps(), call InvalidateOwnArea() (or use SetSteps).
  TCCStepList& Steps() noexcept { return Steps_; }
  const TCCStepList& Steps() const noexcept { return Steps_; }
  void SetSteps(const TCCStepList& steps);

  // Layout, as computed for the current size and StepCount.
  int32_t FooterHeight() const noexcept { return FooterHeight_; }
  int32_t ColumnWidth() const noexcept { return ColumnWidth_; }
  int32_t BarAreaHeight() const noexcept { return BarAreaHeight_; }
  int32_t VisibleColumns() const noexcept { return VisibleColumns_; }
  // Left edge of column i, and the row of the line above the marker strip.
  int32_t ColumnLeft(int32_t i) const noexcept;
  int32_t BarBottom() const noexcept { return Height() - BorderWidth - FooterHeight_; }
  THit StepAt(int32_t x, int32_t y) const noexcept;
  int32_t YToValue(int32_t y) const noexcept;
  const TColors& Colors() const noexcept { return Colors_; }
  const TMouseDownInfo& MouseDownInfo() const noexcept { return MouseDownInfo_; }
  // The source of RandomizeValues; seed it for repeatable runs.
  TRandom& Random() noexcept { return Random_; }

  // Whole-sequence operations on the active steps; each repaints and then reports -1.
  void SetDefault();
  void RandomizeValues();
  void Ramp();
  void RampHalf();
  void Sine();
  void SineHalf();
  void Triangle();
  void TriangleHalf();
  // Asks for an amount first; a cancelled dialog changes nothing.
  void AddRandom();
  void RemoveRandom();
  void Invert();
  void Reverse();
  void RotateLeft();
  void RotateRight();
  void ShiftValues(int32_t delta);
  void ShiftRandomRanges(int32_t delta);
  // Restores Value + RandomRange <= R on the active steps; reports nothing.
  void ClampRandomRanges();

  // "Copy Steps": the active steps as step data on the clipboard. Changes nothing here.
  void CopyToClipboard(TBinClipboard& clipboard) const;
  // "Paste Steps": the clipboard's step data into the steps and StepCount, then a repaint;
  // no event (the caller stores the steps after a success). Throws the clipboard's and the
  // decoder's errors; a fault part-way leaves what was read before it here.
  void PasteFromClipboard(const TBinClipboard& clipboard);

  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) override;
  bool ClicksOnRelease() const noexcept override { return false; }

 protected:
  void Loaded() override;
  void Resized() override;

 private:
  int32_t Range() const noexcept { return MaxValue_ - MinValue_; }
  void UpdateLayout();
  void PickSkinColors();
  TColor ColumnColor(int32_t i) const noexcept;
  // The bar and random block of an active step.
  void DrawStep(TCanvas& canvas, int32_t i) const;
  // Writes a value (or in random mode a range) into one step during a drag.
  void WriteDragTarget(int32_t i, float c);
  void SetValueClamped(TCCStepItem& step, float value) const;
  void Modified();
  TStepSpan Span() noexcept;

  TCCStepList Steps_;
  int32_t MaxValue_ = 127;
  int32_t MinValue_ = 0;
  int32_t StepCount_ = 32;
  int32_t StepNo_ = -1;
  int32_t FooterHeight_ = 16;
  int32_t ColumnWidth_ = 0;
  int32_t BarAreaHeight_ = 0;
  int32_t VisibleColumns_ = 32;
  TMouseDownInfo MouseDownInfo_;
  TColors Colors_;
  TRandom Random_;
};

}  // namespace glimmerax
