/*
 * Tests the sequence editor frame TfrmVSTEditorMenu against a real TVSTPlugin inside a headless
 * root window on a fake host. The fixture installs recording dialog services for messages and
 * number input, then shows a frame whose parameter names carry the "Seq1 " prefix. Tests drive the
 * frame through its handlers (UpdateControl, ControlChanged, ControlMouseDown, menu clicks) and
 * through synthetic mouse input and fake time. They then read parameter values, MIDI CC state and
 * label captions back from the module. The destructor detaches the editor from the module before
 * it drops the form, which reverses the constructor's order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/kvGuiPanel.h"
#include "controls/kvGuiStitchedSwitch.h"
#include "controls/kvNumericInput.h"
#include "controls/kvSpTBXSpeedButton.h"
#include "editor/kvVSTEditorMenu.h"
#include "plugin/kvPlugin.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingDialogs.h"
#include "toolkit/kvResources.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::TRecordingDialogs;

// Records messages like its base; answers number inputs with Number when set.
class TDialogs : public TRecordingDialogs {
 public:
  // Every request passed to InputNumber is appended here, so a test can check the caption, prompt,
  // proposed value and range after the call.
  std::vector<TInputNumberRequest> Numbers;
  // Left empty, this answers as a cancelled dialog; with a value, it answers as confirmed with
  // that number.
  std::optional<double> Number;
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override {
    Numbers.push_back(request);
    // The answer comes back synchronously, inside the call: the ok flag is whether Number is set,
    // and a cancel passes 0.0.
    if (onDone) onDone(Number.has_value(), Number.value_or(0.0));
  }
};

// Names its parameters as the sequence editor does, after the sequence.
class TTestFrame : public TfrmVSTEditorMenu {
 public:
  using TfrmVSTEditorMenu::TfrmVSTEditorMenu;
  // The short control name gets the "Seq1 " prefix, so the control "Steps" is bound to the module
  // parameter "Seq1 Steps".
  std::string GetParameterName(std::string_view shortName) const override {
    return "Seq1 " + std::string(shortName);
  }
};

class EditorFrame : public ::testing::Test {
 protected:
  // The root window is 786 x 421. The services and the form go to the root as unique_ptrs, and the
  // raw pointers are kept so tests can still reach them after ownership has moved.
  EditorFrame() : Root(&Host, 786, 421) {
    auto dialogs = std::make_unique<TDialogs>();
    Dialogs = dialogs.get();
    Root.SetMessageService(std::move(dialogs));
    auto inputs = std::make_unique<TDialogs>();
    Inputs = inputs.get();
    Root.SetInputService(std::move(inputs));
    auto form = std::make_unique<TTestFrame>(Module);
    Form = form.get();
    Root.SetMainForm(std::move(form));
    // The module learns of its editor before ShowEditor runs.
    Module.SetEditor(Form);
    Form->ShowEditor();
  }
  // Teardown runs in reverse: the module forgets the editor first, and then the form is destroyed
  // by replacing it with an empty pointer.
  ~EditorFrame() override {
    Module.SetEditor(nullptr);
    Root.SetMainForm(std::unique_ptr<TForm>());
  }
  // Looks the parameter up by its full name, such as "Seq1 Steps", and returns its current value.
  float Value(const char* name) { return Module.ParameterValues.Items(name).Value(); }
  // Collects the captions of the menu's direct sub-items in index order.
  std::vector<std::string> Captions(const TMenuItem* menu) {
    std::vector<std::string> captions;
    for (int32_t i = 0; i < menu->Count(); ++i) captions.push_back(menu->Item(i)->Caption);
    return captions;
  }

  // Members are built in declaration order, so Module and Host exist before Root takes Host's
  // address. They are destroyed in reverse, after the destructor body has run.
  TVSTPlugin Module;
  FakeWindowHost Host;
  TRootWindow Root;
  TDialogs* Dialogs;
  TDialogs* Inputs;
  TfrmVSTEditorMenu* Form;
};

// ---- binding -------------------------------------------------------------------------------

TEST_F(EditorFrame, RefreshingControlsNeverWritesBack) {
  // Each control is added to the main panel and sent NotifyLoaded before any OnChange handler is
  // attached.
  auto* sw = Form->panMain->Add<TkvGuiStitchedSwitch>();
  auto* steps = Form->panMain->Add<TkvNumericInput>();
  steps->SetMinValue(1);
  steps->SetMaxValue(64);
  auto* rate = Form->panMain->Add<TkvSpTBXSpeedButton>();
  for (TControl* c :
       {static_cast<TControl*>(sw), static_cast<TControl*>(steps), static_cast<TControl*>(rate)})
    c->NotifyLoaded();
  // A change event raised by the refresh must be ignored.
  sw->OnChange = [&](TControl*) { Form->ControlChanged("Active", sw, 0); };
  steps->OnChange = [&](TControl*) { Form->ControlChanged("Steps", steps, 0); };

  // Values are set in the module first, so the UpdateControl calls must copy them into the
  // controls without the change events writing anything back.
  Module.SetParameterByName("Seq1 Active", 0.0f);
  Module.SetParameterByName("Seq1 Steps", 17.0f);
  Form->UpdateControl("Active", sw);
  Form->UpdateControl("Steps", steps);
  Form->UpdateControl("Rate", rate);
  EXPECT_FALSE(sw->Value());
  EXPECT_EQ(steps->Value(), 17.0f);
  // The rate button shows the module's integer reading of "Seq1 Rate", and its caption "1/4" is
  // that value's name.
  EXPECT_EQ(rate->SelectedValue,
            Module.ParameterValues.AsInteger(Module.ParameterValues.Items("Seq1 Rate")));
  EXPECT_EQ(rate->Caption, "1/4");
  // The Updating flag must be cleared again once the refresh ends, or later user changes would be
  // dropped.
  EXPECT_FALSE(Form->Updating);
  EXPECT_EQ(Value("Seq1 Active"), 0.0f);
  EXPECT_EQ(Value("Seq1 Steps"), 17.0f);

  // A change by the user sets the parameter.
  sw->SetValue(true);
  EXPECT_EQ(Value("Seq1 Active"), 1.0f);
  steps->SetValue(40.0f);
  EXPECT_EQ(Value("Seq1 Steps"), 40.0f);
  // The speed button passes the chosen index directly: 2 sets "Seq1 Order" to 2.0 and the caption
  // to the module's name for value 2.
  Form->ControlChanged("Order", rate, 2);
  EXPECT_EQ(Value("Seq1 Order"), 2.0f);
  EXPECT_EQ(rate->SelectedValue, 2);
  EXPECT_EQ(rate->Caption, Module.GetValueName("Order", 2));
}

TEST_F(EditorFrame, PressOnABoundControlInEachMode) {
  int refreshed = 0;
  const auto refresh = [&] { ++refreshed; };
  Module.SetParameterByName("Seq1 Steps", 9.0f);

  // Ctrl and the left button: the default, and the press goes no further.
  EXPECT_FALSE(Form->ControlMouseDown("Steps", refresh, ssLeft | ssCtrl));
  // Ctrl with the left button resets Steps from 9 to its default of 32 and calls the refresh
  // callback once. The false result stops the press there.
  EXPECT_EQ(Value("Seq1 Steps"), 32.0f);
  EXPECT_EQ(refreshed, 1);
  // A plain press goes on; another button too.
  EXPECT_TRUE(Form->ControlMouseDown("Steps", refresh, ssLeft));
  EXPECT_TRUE(Form->ControlMouseDown("Steps", refresh, 0));

  // Learn: any button chooses the control, and the prompt outlasts the info timer.
  Form->ddmMenu_MidiCCLearnClick();
  EXPECT_EQ(Form->lblInfo->Caption, "MIDI Learn: Click control");
  EXPECT_FALSE(Form->ControlMouseDown("Rate", refresh, 0));
  EXPECT_EQ(Module.LearnTarget(), "Seq1 Rate");
  // After 7000 ms the label shows the second learn stage rather than being cleared by the info
  // timer. LearnMode 1 is the state once a control has been chosen.
  Host.Advance(Root, 7000);
  EXPECT_EQ(Form->lblInfo->Caption, "MIDI Learn: Move MIDI controller");
  EXPECT_EQ(Module.LearnMode(), 1);
  // A click on the main panel cancels it.
  const TPoint p = Form->panMain->ClientToWindow({100, 100});
  Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, ssLeft);
  Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  EXPECT_EQ(Module.LearnMode(), 0);
  EXPECT_EQ(Form->lblInfo->Caption, "");
}

TEST_F(EditorFrame, SetCCDialogProposesAndFilesTheNumber) {
  Form->ddmMenu_MidiSetCCClick();
  // The Set CC menu entry puts the module in learn mode 2, where a press on a control opens the
  // number dialog instead of passing on.
  EXPECT_EQ(Module.LearnMode(), 2);
  EXPECT_FALSE(Form->ControlMouseDown("CC#", {}, ssLeft));
  ASSERT_EQ(Inputs->Numbers.size(), 1u);
  const TInputNumberRequest& r = Inputs->Numbers[0];
  EXPECT_EQ(r.Caption, "MIDI Set CC: Seq1 CC#");
  EXPECT_EQ(r.Prompt, "CC# (0-127)");
  // With no entry for the parameter yet, the proposed number is 1, inside the range 0 to 127.
  EXPECT_EQ(r.Value, 1.0);
  EXPECT_EQ(r.MinValue, 0.0);
  EXPECT_EQ(r.MaxValue, 127.0);
  // Cancelled: the map stays empty and the mode ends.
  EXPECT_EQ(Module.MidiCCList().Count(), 0);
  EXPECT_EQ(Module.LearnMode(), 0);

  // Confirming 74 files exactly one entry and reports it as "Seq1 CC# = CC# 74".
  Inputs->Number = 74.0;
  Form->ddmMenu_MidiSetCCClick();
  Form->ControlMouseDown("CC#", {}, ssLeft);
  ASSERT_EQ(Module.MidiCCList().Count(), 1);
  EXPECT_EQ(Module.MidiCCList().Items(0).CC, 74);
  EXPECT_EQ(Form->lblInfo->Caption, "Seq1 CC# = CC# 74");
  EXPECT_EQ(Module.LearnMode(), 0);
  // The next time the entry's number is proposed.
  Inputs->Number.reset();
  Form->ddmMenu_MidiSetCCClick();
  Form->ControlMouseDown("CC#", {}, ssLeft);
  // The number last filed for the parameter, 74, is proposed this time.
  EXPECT_EQ(Inputs->Numbers.back().Value, 74.0);
}

// ---- the main menu -------------------------------------------------------------------------

TEST_F(EditorFrame, MenuOpeningFollowsTheState) {
  // The popup handler sets each item's visibility, enabled state and check mark from the module's
  // state. With no CC entries, the remove submenu is disabled.
  Form->ddmMenuPopup();
  EXPECT_FALSE(Form->ddmMenu_TeachCC->Visible);
  EXPECT_FALSE(Form->ddmMain_LowestOctave->Visible);
  EXPECT_FALSE(Form->ddmMenu_MidiCCRemove->Enabled);
  EXPECT_FALSE(Form->ddmMenu_MidiCCLearn->Checked);
  EXPECT_FALSE(Form->ddmMenu_OpenUserGuide->Visible);  // no guide anywhere
  // The skin submenu is indexed by style number, so the item at Style() carries the check mark.
  EXPECT_TRUE(Form->ddmMain_Skin->Item(Module.Style())->Checked);

  // Four entries: two share CC 64, and one name is in lower case.
  Module.SetMidiCC("Seq1 Steps", 64);
  Module.SetMidiCC("seq1 rate", 7);
  Module.SetMidiCC("Seq1 Order", 64);
  Module.SetMidiCC("Seq1 Active", 120);
  Form->ddmMenu_MidiCCLearnClick();
  Form->ddmMenuPopup();
  // While learning, the learn item is both checked and the default, and the Set CC item is
  // neither.
  EXPECT_TRUE(Form->ddmMenu_MidiCCLearn->Checked && Form->ddmMenu_MidiCCLearn->Default);
  EXPECT_FALSE(Form->ddmMenu_MidiSetCC->Checked || Form->ddmMenu_MidiSetCC->Default);
  EXPECT_TRUE(Form->ddmMenu_MidiCCRemove->Enabled);
  // Padded numbers in the order, none in the captions; names ignore case.
  EXPECT_EQ(Captions(Form->ddmMenu_MidiCCRemove),
            (std::vector<std::string>{"CC# 7 - seq1 rate", "CC# 64 - Seq1 Order",
                                      "CC# 64 - Seq1 Steps", "CC# 120 - Seq1 Active"}));
  // Each item removes its own entry.
  Form->ddmMenu_MidiCCRemove->Item(1)->Click();
  // Item 1 was "CC# 64 - Seq1 Order", so only that entry goes and three remain.
  const TMidiCCList map = Module.MidiCCList();
  ASSERT_EQ(map.Count(), 3);
  EXPECT_EQ(map.IndexOfName("Seq1 Order"), -1);
}

TEST_F(EditorFrame, InitAsksFirst) {
  Module.SetParameterByName("Seq1 Steps", 9.0f);
  // Answering No leaves Steps at 9. Answering Yes below resets it to its default of 32.
  Dialogs->Answer = [](const TMessageDialogRequest&) { return mrNo; };
  Form->ddmMenu_Init->Click();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Text, "Initialize preset?");
  EXPECT_EQ(Dialogs->Messages[0].Caption, "Init");
  // The button set is compared as a bit mask.
  EXPECT_EQ(Dialogs->Messages[0].Buttons, mbYes | mbNo);
  EXPECT_EQ(Value("Seq1 Steps"), 9.0f);
  Dialogs->Answer = [](const TMessageDialogRequest&) { return mrYes; };
  Form->ddmMenu_Init->Click();
  EXPECT_EQ(Value("Seq1 Steps"), 32.0f);
}

TEST_F(EditorFrame, ChangingTheSkinTellsToReopen) {
  const int32_t before = Module.Style();
  // Clicking the skin already in use changes nothing and shows no message.
  Form->ddmMain_Skin->Item(before)->Click();
  EXPECT_TRUE(Dialogs->Messages.empty());
  // Picks style 2, or style 3 when 2 is already in use, so the click is always a change.
  const int32_t other = before == 2 ? 3 : 2;
  Form->ddmMain_Skin->Item(other)->Click();
  EXPECT_EQ(Module.Style(), other);
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Caption, "Change Skin");
  EXPECT_EQ(Dialogs->Messages[0].Text,
            "Please close and re-open the plugin window for skin changes to take effect.");
  // Restores the starting style before the fixture ends.
  Module.SetStyle(before);
}

// ---- heading ---------------------------------------------------------------------------------

TEST_F(EditorFrame, InfoLineLastsThreeSeconds) {
  // 2900 ms is short of three seconds, and a new ShowInfo restarts the timer. After 2900 plus 200
  // ms from "again", the label is cleared.
  Form->ShowInfo("hello");
  Host.Advance(Root, 2900);
  EXPECT_EQ(Form->lblInfo->Caption, "hello");
  Form->ShowInfo("again");  // restarts the three seconds
  Host.Advance(Root, 2900);
  EXPECT_EQ(Form->lblInfo->Caption, "again");
  Host.Advance(Root, 200);
  EXPECT_EQ(Form->lblInfo->Caption, "");
}

// With no preset name, the button shows "-".
TEST_F(EditorFrame, PresetButtonCutsLongNamesWithoutEllipsis) {
  EXPECT_EQ(Form->btnPresets->Caption, "-");
  // 120 capital W's are far wider than the button, which forces a cut.
  const std::string name(120, 'W');
  Module.SetPresetName(name);
  Form->EditorIdle();  // the name arrives at the next idle
  const std::string& caption = Form->btnPresets->Caption;
  // The caption is the longest prefix that fits in the client width less 8 pixels. One more W
  // would overflow, and no ellipsis is added.
  EXPECT_LT(caption.size(), name.size());
  EXPECT_EQ(caption, name.substr(0, caption.size()));
  EXPECT_LE(GetTextWidth(Form->btnPresets->Font, caption), Form->btnPresets->ClientWidth() - 8);
  EXPECT_GT(GetTextWidth(Form->btnPresets->Font, caption + "W"),
            Form->btnPresets->ClientWidth() - 8);
  // An empty name brings back the "-" placeholder at the next idle.
  Module.SetPresetName("");
  Form->EditorIdle();
  EXPECT_EQ(Form->btnPresets->Caption, "-");
}

// The form counts as activated only after a delay: it is not activated at 90 ms and is activated
// by 120 ms.
TEST_F(EditorFrame, ActivatedAfterADelayAndClosingEndsLearnAndTeach) {
  EXPECT_FALSE(Form->FormActivated);
  Host.Advance(Root, 90);
  EXPECT_FALSE(Form->FormActivated);
  Host.Advance(Root, 30);
  EXPECT_TRUE(Form->FormActivated);

  Form->ddmMenu_MidiCCLearnClick();
  Module.SetTeachCC(5);
  // Detaching the editor and destroying the form ends learn mode (0) and resets the teach CC to
  // -1.
  Module.SetEditor(nullptr);
  Root.SetMainForm(std::unique_ptr<TForm>());
  EXPECT_EQ(Module.LearnMode(), 0);
  EXPECT_EQ(Module.TeachCC(), -1);
}

}  // namespace
}  // namespace glimmerax
