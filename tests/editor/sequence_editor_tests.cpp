/*
 * Drives the sequence editor window end to end through a fake window host. Each fixture builds a
 * plugin module, a root window with recording dialog services, and an editor form bound to a
 * binary clipboard. Tests click controls and send mouse and wheel events, then check both the
 * module's parameters and the controls. Changes made on other threads or directly on the module
 * reach the form only at Module.EditIdle(), so tests call it before looking at controls. The last
 * test opens two editors on one clipboard to show that they stay apart except for pasted data.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/kvGuiStitchedSwitch.h"
#include "controls/kvMenuButton.h"
#include "controls/kvNumericInput.h"
#include "controls/kvSpTBXSpeedButton.h"
#include "editor/kvEditor.h"
#include "editor/kvGlimmeraxSequencerControl.h"
#include "platform/kvSystem.h"
#include "plugin/kvPlugin.h"
#include "support/FakeBinaryClipboard.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "support/RecordingDialogs.h"
#include "toolkit/kvBinaryClipboard.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::TRecordingDialogs;

// Answers text inputs with Text when set, and records what was asked.
class TDialogs : public TRecordingDialogs {
 public:
  // Every request is kept in order; TitleEditing checks the last one.
  std::vector<TInputTextRequest> Asked;
  std::optional<std::string> Text;
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override {
    Asked.push_back(request);
    // The callback gets whether text was given, plus the text. An unset Text reports a cancel with
    // an empty string, so a nullopt case stands for the user cancelling.
    if (onDone) onDone(Text.has_value(), Text.value_or(""));
  }
};

using FakeClipboard = test::FakeBinaryClipboard;

// One instance with its editor open in a window of its own, each with its own dialogs.
struct TOpenEditor {
  // The message service and the input service are separate TDialogs objects. Dialogs collects
  // messages and Inputs answers text prompts. The raw pointers are kept after ownership moves into
  // Root.
  explicit TOpenEditor(IBinaryClipboard& clipboard) : Root(&Host, 786, 421) {
    auto dialogs = std::make_unique<TDialogs>();
    Dialogs = dialogs.get();
    Root.SetMessageService(std::move(dialogs));
    auto inputs = std::make_unique<TDialogs>();
    Inputs = inputs.get();
    Root.SetInputService(std::move(inputs));
    // The clipboard and its format name are set on the form before Root takes it. The module
    // learns of its editor only after that, and the editor is shown last.
    auto form = std::make_unique<TfrmEditor>(Module);
    Form = form.get();
    Form->BinClipboard = TBinClipboard(&clipboard);
    Form->BinClipboard.FormatName = "GlimmeraxStepData";
    Root.SetMainForm(std::move(form));
    Module.SetEditor(Form);
    Form->ShowEditor();
  }
  // The module drops its editor pointer before the main form is released, so the module never
  // refers to a destroyed form.
  ~TOpenEditor() {
    Module.SetEditor(nullptr);
    Root.SetMainForm(std::unique_ptr<TForm>());
  }
  // Reads the module's stored value by full parameter name, such as "Seq3 Channel".
  float Value(const std::string& name) { return Module.ParameterValues.Items(name).Value(); }
  void Set(const std::string& name, float v) { Module.SetParameterByName(name, v); }
  // Sends a move, then a press and release, at the control's centre in window coordinates. ssLeft
  // is added only to the press, as for a held button. For a 40 x 20 control that is client point
  // (20, 10).
  void Click(TControl* c, TShiftState shift = 0) {
    const TPoint p = c->ClientToWindow({c->Width() / 2, c->Height() / 2});
    Root.HandleMouseMove(p.X, p.Y, shift);
    Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, shift | ssLeft);
    Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, shift);
  }
  // Points at the middle of a step's column; y = 100 in client coordinates lies in the bar area.
  TPoint StepPoint(int32_t step, int32_t y = 100) {
    TGlimmeraxSequencerControl* c = Form->CCSequencer;
    return c->ClientToWindow({c->ColumnLeft(step) + c->ColumnWidth() / 2, y});
  }
  // Reads the module's model rather than the control's copy, so tests prove that edits were
  // stored. Indices are zero-based: "Seq3" is sequence 2.
  TCCStepItem& ModelStep(int32_t sequence, int32_t step) {
    return Module.Sequencer.Items(sequence).Steps()[static_cast<size_t>(step)];
  }

  TVSTPlugin Module;
  FakeWindowHost Host;
  TRootWindow Root;
  TDialogs* Dialogs;
  TDialogs* Inputs;
  TfrmEditor* Form;
};

// Listed as a base before TOpenEditor because bases are built in declaration order. That way
// Clipboard exists before TOpenEditor's constructor binds to it.
struct TSharedClipboard {
  FakeClipboard Clipboard;
};

class SequenceEditor : public ::testing::Test, protected TSharedClipboard, protected TOpenEditor {
 protected:
  SequenceEditor() : TOpenEditor(Clipboard) {}
};

// Clicking btnSeq[2] must rebind every control to Seq3. The marker drops to -1 and a pending teach
// CC is cancelled. GetTeachCCNumber then follows the new sequence's CC# of 33.
TEST_F(SequenceEditor, SelectingASequenceRebindsEveryControl) {
  Set("Seq3 Steps", 17);
  Set("Seq3 Channel", 5);
  Set("Seq3 CC#", 33);
  Set("Seq3 Rate", 9);
  Set("Seq3 Order", 3);
  Set("Seq3 Trigger", 2);
  Set("Seq3 Smooth", 1);
  Module.SetSequenceTitle(2, "Filter sweep");
  ModelStep(2, 4).SetValue(100.0f);
  Module.SetTeachCC(20);
  Form->CCSequencer->SetStepNo(7);

  Click(Form->btnSeq[2]);

  EXPECT_EQ(Module.SelectedSequence(), 2);
  EXPECT_TRUE(Form->btnSeq[2]->Down());
  EXPECT_FALSE(Form->btnSeq[0]->Down());
  EXPECT_EQ(Form->lblSeqHeading->Caption, "Filter sweep");
  EXPECT_EQ(Form->inputSteps->Value(), 17.0f);
  EXPECT_EQ(Form->CCSequencer->StepCount(), 17);
  EXPECT_EQ(Form->inputChannel->Value(), 5.0f);
  EXPECT_EQ(Form->inputCC->Value(), 33.0f);
  EXPECT_EQ(Form->btnRate->Caption, Module.GetValueName("Rate", 9));
  EXPECT_EQ(Form->btnOrder->Caption, Module.GetValueName("Order", 3));
  EXPECT_EQ(Form->btnTrigger->Caption, Module.GetValueName("Trigger", 2));
  EXPECT_TRUE(Form->switchSmooth->Value());
  EXPECT_EQ(Form->CCSequencer->Steps().Items(4).Value(), 100.0f);
  EXPECT_EQ(Form->CCSequencer->StepNo(), -1);
  EXPECT_EQ(Module.TeachCC(), -1);
  EXPECT_EQ(Form->GetTeachCCNumber(), 33);

  // From now on the controls act on Seq3's parameters only.
  Form->inputChannel->SetValue(9.0f);
  EXPECT_EQ(Value("Seq3 Channel"), 9.0f);
  EXPECT_EQ(Value("Seq1 Channel"), 1.0f);
  // Generic names are prefixed with the selected sequence, "Seq3 ".
  EXPECT_EQ(Form->GetParameterName("Rate Type"), "Seq3 Rate Type");
}

// An underline marks a sequence whose Active is on. It changes only at EditIdle, not at the click
// itself.
TEST_F(SequenceEditor, ActiveSwitchUnderlinesItsSequenceButton) {
  // Only the first sequence plays by default.
  EXPECT_TRUE(Form->btnSeq[0]->Font.Underline);
  Click(Form->btnSeq[5]);
  EXPECT_FALSE(Form->btnSeq[5]->Font.Underline);
  Click(Form->switchActive);
  EXPECT_EQ(Value("Seq6 Active"), 1.0f);
  Module.EditIdle();
  EXPECT_TRUE(Form->btnSeq[5]->Font.Underline);
  EXPECT_FALSE(Form->btnSeq[4]->Font.Underline);
  Click(Form->switchActive);
  Module.EditIdle();
  EXPECT_FALSE(Form->btnSeq[5]->Font.Underline);
}

// A load or automation on another thread touches no control; the next idle shows it all.
TEST_F(SequenceEditor, ChangesFromOtherThreadsArriveAtTheNextIdle) {
  // The thread only changes the module, and join() finishes it before the checks. Until the idle
  // below, the form still shows sequence 0 and no underline.
  std::thread host([&] {
    Module.SetParameterByName("Seq2 Active", 1.0f);
    Module.SetSequenceTitle(3, "Pad");
    Module.SelectSequence(3);
  });
  host.join();
  EXPECT_FALSE(Form->btnSeq[1]->Font.Underline);
  EXPECT_TRUE(Form->btnSeq[0]->Down());

  Module.EditIdle();
  EXPECT_TRUE(Form->btnSeq[1]->Font.Underline);
  EXPECT_TRUE(Form->btnSeq[3]->Down());
  EXPECT_EQ(Form->lblSeqHeading->Caption, "Pad");
}

// ShowPlayingStep is ignored until FormActivated, which advancing the host by 150 sets. Selecting
// another sequence clears the marker again at the next idle.
TEST_F(SequenceEditor, PlayingStepShowsOnlyOnceTheWindowIsActivated) {
  Form->ShowPlayingStep(5);
  EXPECT_EQ(Form->CCSequencer->StepNo(), -1);
  Host.Advance(Root, 150);
  ASSERT_TRUE(Form->FormActivated);
  Form->ShowPlayingStep(5);
  EXPECT_EQ(Form->CCSequencer->StepNo(), 5);
  Module.SelectSequence(1);
  Module.EditIdle();
  EXPECT_EQ(Form->CCSequencer->StepNo(), -1);
}

// Everything dirty is painted first so that only the marker's invalidation remains to compare.
TEST_F(SequenceEditor, AMovingMarkerRedrawsOnlyTheStepEditor) {
  Host.Advance(Root, 150);
  test::RecordingCanvas canvas;
  Root.PaintDirty(canvas);
  ASSERT_FALSE(Root.NeedsPaint());
  Form->ShowPlayingStep(3);
  TGlimmeraxSequencerControl* c = Form->CCSequencer;
  // The marker strip under the bars, and nothing outside the step editor.
  const TPoint origin = c->ClientToWindow({0, 0});
  // The strip runs from one row below BarBottom to one pixel inside the frame on the other sides.
  // It is then shifted by the control's window origin.
  const TRect strip{1, c->BarBottom() + 1, c->Width() - 1, c->Height() - 1};
  EXPECT_EQ(Root.DirtyRect(), strip.Offset(origin.X, origin.Y));
}

TEST_F(SequenceEditor, TitleEditing) {
  struct Case {
    std::optional<std::string> typed;
    std::string stored;
    std::string shown;
  };
  // The stored title is trimmed, but the heading shows the typed text as is. Blank, empty or
  // cancelled input keeps "Sequence #1" in both places.
  const Case cases[] = {
      {"  Lead  ", "Lead", "  Lead  "},
      {"   ", "Sequence #1", "Sequence #1"},
      {"", "Sequence #1", "Sequence #1"},
      {std::nullopt, "Sequence #1", "Sequence #1"},  // cancelled
  };
  for (const Case& c : cases) {
    // Each case starts from the default title and heading, so cases cannot affect each other.
    Module.SetSequenceTitle(0, "Sequence #1");
    Form->lblSeqHeading->Caption = "Sequence #1";
    Inputs->Text = c.typed;
    Form->EditTitle();
    EXPECT_EQ(Module.SequenceTitle(0), c.stored);
    EXPECT_EQ(Form->lblSeqHeading->Caption, c.shown);
  }
  const TInputTextRequest& asked = Inputs->Asked.back();
  EXPECT_EQ(asked.Caption, "Edit Sequence Title");
  EXPECT_EQ(asked.Prompt, "Title");
  EXPECT_EQ(asked.MaxLength, 50);
}

TEST_F(SequenceEditor, WheelStoresTheStepAndShowsItsText) {
  Form->CCSequencer->SetStepCount(16);
  Form->CCSequencer->Steps().Items(4).SetValue(63.8f);
  Form->CCSequencer->Steps().Items(4).SetRandomRange(16.0f);
  const TPoint p = StepPoint(4);
  Root.HandleMouseMove(p.X, p.Y, 0);
  // One notch adds 0.2, so 63.8 becomes 64.0; EXPECT_FLOAT_EQ allows for float rounding. The label
  // shows the 1-based step 5 and the range's top, 64 + 16 = 80.
  Root.HandleWheel(p.X, p.Y, 1.0f, 0);
  EXPECT_EQ(Form->lblInfo->Caption, "Step: 5  Value: 64 <=> 80");
  EXPECT_FLOAT_EQ(ModelStep(0, 4).Value(), 64.0f);
  EXPECT_EQ(ModelStep(0, 4).RandomRange(), 16.0f);
}

// While learn mode is on, leaving the step editor keeps the learn prompt. With learn off, hovering
// step index 2 shows "Step: 3…" and leaving clears the label.
TEST_F(SequenceEditor, HoverKeepsALearnPromptAndLeavingClearsOnlyWithoutLearn) {
  const TPoint inside = StepPoint(2);
  const TPoint outside = Form->btnSeqMenu->ClientToWindow({2, 2});
  Form->ShowInfo("learning");
  Module.SetLearnMode(1);
  Root.HandleMouseMove(inside.X, inside.Y, 0);
  Root.HandleMouseMove(outside.X, outside.Y, 0);
  EXPECT_EQ(Form->lblInfo->Caption, "learning");

  Module.SetLearnMode(0);
  Root.HandleMouseMove(inside.X, inside.Y, 0);
  // rfind at position 0 checks only the prefix.
  EXPECT_EQ(Form->lblInfo->Caption.rfind("Step: 3", 0), 0u);
  Root.HandleMouseMove(outside.X, outside.Y, 0);
  EXPECT_EQ(Form->lblInfo->Caption, "");
}

TEST_F(SequenceEditor, PastingSteps) {
  // 16 steps copied from sequence 2 ...
  Click(Form->btnSeq[1]);
  Set("Seq2 Steps", 16);
  Module.EditIdle();
  // Ramp gives distinct values, so the step-by-step comparison below means something.
  Form->CCSequencer->Ramp();
  Form->CCSequencer->CopyToClipboard(Form->BinClipboard);
  // ... pasted into sequence 1 of 32 steps.
  Click(Form->btnSeq[0]);
  ASSERT_EQ(Form->CCSequencer->StepCount(), 32);
  // Paste is enabled from the clipboard's contents each time the menu pops up.
  Form->ddmSeqMenuPopup();
  EXPECT_TRUE(Form->ddmSeqMenu_Paste->Enabled);
  // Pasting 16 steps into a 32-step sequence also sets Seq1 Steps to 16, and no message appears.
  Form->ddmSeqMenu_PasteClick();
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Value("Seq1 Steps"), 16.0f);
  EXPECT_EQ(Form->CCSequencer->StepCount(), 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(ModelStep(0, i).Value(), ModelStep(1, i).Value()) << i;

  // Garbage leaves the model and the screen as they were.
  const float before = ModelStep(0, 3).Value();
  // A block whose length field claims more than it holds, then step data cut short.
  Clipboard.Blocks["GlimmeraxStepData"] = {0x10, 0, 0, 0, 0x01, 0x02};
  Form->ddmSeqMenu_PasteClick();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Text, "Invalid data in Clipboard!");
  EXPECT_EQ(Dialogs->Messages[0].Caption, "Paste Steps");
  std::vector<uint8_t> copied;
  Form->CCSequencer->CopyToClipboard(Form->BinClipboard);
  ASSERT_TRUE(Form->BinClipboard.GetData(copied));
  // A valid copy with its last three bytes cut off must fail as a stream read error. Step 3 keeps
  // its value in both the model and the control, and the count stays 16.
  copied.resize(copied.size() - 3);
  Clipboard.PutData("GlimmeraxStepData", copied);
  Form->ddmSeqMenu_PasteClick();
  ASSERT_EQ(Dialogs->Messages.size(), 2u);
  EXPECT_EQ(Dialogs->Messages[1].Text, "Stream read error");
  EXPECT_EQ(ModelStep(0, 3).Value(), before);
  EXPECT_EQ(Form->CCSequencer->Steps().Items(3).Value(), before);
  EXPECT_EQ(Value("Seq1 Steps"), 16.0f);

  // With no block in the format, the popup disables Paste.
  Clipboard.Blocks.clear();
  Form->ddmSeqMenuPopup();
  EXPECT_FALSE(Form->ddmSeqMenu_Paste->Enabled);
}

TEST_F(SequenceEditor, ArrowButtonsReadCtrlAndAltAndStoreTheSteps) {
  TCCStepList steps;
  // Step 0 at 125 shows the ceiling: Ctrl+Up leaves it at 127, the maximum. Step 1 carries a range
  // of 3 and step 2 a range of 0.
  for (int32_t i = 0; i < 64; ++i) steps.Add().SetValue(i == 1 ? 0.0f : 125.0f);
  steps.Items(1).SetRandomRange(3.0f);
  steps.Items(2).SetRandomRange(0.0f);
  Form->CCSequencer->SetSteps(steps);

  // With Ctrl the range of 3 grows to 8. Ctrl+Right then moves step 1's range of 7 five places, to
  // step 6, and a plain Left moves it one place back, to step 5.
  Click(Form->btnUp, ssCtrl);
  EXPECT_EQ(ModelStep(0, 0).Value(), 127.0f);
  EXPECT_EQ(ModelStep(0, 1).Value(), 0.0f);
  EXPECT_EQ(ModelStep(0, 1).RandomRange(), 8.0f);

  // Alt works on ranges only: 8 drops to 7, step 2's range of 0 goes no lower, and step 0's value
  // is untouched.
  Click(Form->btnDown, ssAlt);
  EXPECT_EQ(ModelStep(0, 1).RandomRange(), 7.0f);
  EXPECT_EQ(ModelStep(0, 2).RandomRange(), 0.0f);
  EXPECT_EQ(ModelStep(0, 0).Value(), 127.0f);

  Click(Form->btnRight, ssCtrl);
  EXPECT_EQ(ModelStep(0, 6).RandomRange(), 7.0f);
  Click(Form->btnLeft);
  EXPECT_EQ(ModelStep(0, 5).RandomRange(), 7.0f);
}

// Ctrl-clicking the steps input restores the default of 32, and the step editor follows.
TEST_F(SequenceEditor, CtrlClickOnStepsRestoresItsDefault) {
  Set("Seq1 Steps", 12);
  Module.EditIdle();
  ASSERT_EQ(Form->CCSequencer->StepCount(), 12);
  Click(Form->inputSteps, ssCtrl);
  EXPECT_EQ(Value("Seq1 Steps"), 32.0f);
  EXPECT_EQ(Form->CCSequencer->StepCount(), 32);
}

TEST_F(SequenceEditor, SettingInfoTexts) {
  Set("Seq1 Active", 1);
  Set("Seq1 Smooth", 0);
  Set("Seq1 CC#", 7);
  Set("Seq1 Rate", 9);
  Module.EditIdle();
  const std::pair<const char*, std::string> cases[] = {
      {"Active", "Active: On"},
      {"Smooth", "Smooth: Off"},
      {"Steps", "Steps: 32"},
      {"CC#", "CC#: 7"},
      {"Channel", "Channel: 1"},
      {"Rate", "Rate: " + Module.GetValueName("Rate", 9)},
      {"Rate Type", "Rate Type: " + Form->btnRateType->Caption},
      {"Order", "Order: " + Form->btnOrder->Caption},
      {"Trigger", "Trigger: " + Form->btnTrigger->Caption},
      {"Volume", "unchanged"},
  };
  for (const auto& [name, text] : cases) {
    // The label is reset before each name, so "Volume", which has no info text, is seen to leave
    // it alone.
    Form->ShowInfo("unchanged");
    Form->ShowParameterInfo(name);
    EXPECT_EQ(Form->lblInfo->Caption, text) << name;
  }
}

// Steps are grouped in sixteens, upper bound first, so 17 falls in "32 - 17". CC numbers are
// grouped in tens, and the last group, "127 - 121", is short.
TEST_F(SequenceEditor, PopupGroupCaptions) {
  const std::pair<int32_t, const char*> steps[] = {
      {1, "16 -   1"}, {16, "16 -   1"}, {17, "32 - 17"}, {48, "48 - 33"}, {64, "64 - 49"}};
  for (const auto& [v, caption] : steps) EXPECT_EQ(StepsPopupGroup(v), caption) << v;
  const std::pair<int32_t, const char*> cc[] = {
      {0, "  10 -     0"}, {10, "  10 -     0"}, {11, "  20 -   11"}, {95, "100 -   91"},
      {100, "100 -   91"}, {101, "110 - 101"},   {121, "127 - 121"},  {127, "127 - 121"}};
  for (const auto& [v, caption] : cc) EXPECT_EQ(CCPopupGroup(v), caption) << v;
}

TEST_F(SequenceEditor, MenusAndValueLists) {
  Form->ddmMenuPopup();
  EXPECT_TRUE(Form->ddmMenu_TeachCC->Visible);
  ASSERT_EQ(Form->ddmRate.Items().Count(), Module.NoteRates.Count());
  EXPECT_EQ(Form->ddmOrder.Items().Item(1)->Caption, Module.SeqOrders.Items(1).Name);
  // Picking a value sets the parameter by the item's tag.
  Form->ddmOrder.Items().Item(1)->Click();
  EXPECT_EQ(Value("Seq1 Order"), static_cast<float>(Module.SeqOrders.Items(1).Tag));
  EXPECT_EQ(Form->btnOrder->Caption, Module.SeqOrders.Items(1).Name);
  EXPECT_EQ(Form->ddmSeqMenu.Items().Item(0)->Caption, "Default");
}

}  // namespace
}  // namespace glimmerax

namespace glimmerax {
namespace {

// Two instances in one host, both editors open: each keeps its own settings, learn mode and
// messages; steps copied in one paste into the other.
TEST(TwoSequenceEditors, WorkIndependentlyAndShareTheClipboard) {
  // Two editors share one clipboard, but each has its own module, host and dialogs.
  FakeClipboard clipboard;
  TOpenEditor a(clipboard);
  TOpenEditor b(clipboard);

  a.Click(a.Form->btnSeq[2]);
  a.Click(a.Form->switchActive);
  EXPECT_EQ(a.Value("Seq3 Active"), 1.0f);
  EXPECT_EQ(b.Value("Seq3 Active"), 0.0f);
  EXPECT_EQ(b.Module.SelectedSequence(), 0);

  a.Form->ddmMenu_MidiCCLearnClick();
  EXPECT_EQ(a.Module.LearnMode(), 1);
  EXPECT_EQ(b.Module.LearnMode(), 0);
  // Learn is cancelled so that a's learn state does not outlast this check.
  a.Form->CancelMidiLearn();

  a.Form->CCSequencer->Ramp();
  a.Form->CCSequencer->CopyToClipboard(a.Form->BinClipboard);
  b.Form->ddmSeqMenu_PasteClick();
  // a edited sequence index 2 and b pastes into its selected sequence 0; both have 32 steps.
  for (int32_t i = 0; i < 32; ++i)
    EXPECT_EQ(b.ModelStep(0, i).Value(), a.ModelStep(2, i).Value()) << i;

  // The failed paste reports only through b's dialogs.
  clipboard.Blocks["GlimmeraxStepData"] = {1, 2};
  b.Form->ddmSeqMenu_PasteClick();
  EXPECT_EQ(b.Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(a.Dialogs->Messages.empty());
}

}  // namespace
}  // namespace glimmerax
