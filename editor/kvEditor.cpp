/*
 * Builds the plugin's sequence editor window in code and keeps it in step with the selected
 * sequence. Settings controls are bound by a short parameter name such as "Steps".
 * GetParameterName turns that name into the host parameter of the selected sequence, and the base
 * frame's ControlChanged, ControlMouseDown and UpdateControl carry values both ways. Step edits
 * take another path: the step control reports a change, and the window writes all of its steps
 * into the selected sequence and marks the plugin state changed. Choosing a sequence reloads the
 * settings, the sequence buttons and the steps, then clears the playing marker.
 */
#include "kvEditor.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "kvCommon.h"
#include "kvGlimmeraxSequencerControl.h"
#include "kvGuiPanel.h"
#include "kvGuiStitchedSwitch.h"
#include "kvInputDialogs.h"
#include "kvMenuButton.h"
#include "kvMessageDialog.h"
#include "kvNumericInput.h"
#include "kvResources.h"
#include "kvSpTBXSpeedButton.h"
#include "kvStdCtrls.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

// The label row sits 22 pixels above the settings row. With 18-pixel labels that leaves a 4-pixel
// gap above the inputs and buttons at kSettingsY.
constexpr int32_t kSettingsLabelY = 319;
constexpr int32_t kSettingsY = 341;
// The longest title the title dialog accepts.
constexpr int32_t kTitleMaxLength = 50;

TFont LabelFont() {
  TFont font;
  font.Size = 13.0f;
  font.Bold = true;
  return font;
}

TFont ControlFont() {
  TFont font;
  font.Size = 12.0f;
  font.Bold = true;
  return font;
}

// Every settings label gets the same row, the same 60 x 18 size and the bold 13-point font; only
// the x position differs.
TLabel* AddStaticText(TControl* parent, const char* name, const char* caption, int32_t x) {
  auto* label = parent->Add<TLabel>();
  label->Name = name;
  label->Caption = caption;
  label->Font = LabelFont();
  label->SetBounds(x, kSettingsLabelY, 60, 18);
  return label;
}

std::string OnOff(bool on) {
  return on ? "On" : "Off";
}

// Rounds before formatting, so a stored 63.6 reads "64" in the inputs and in the info line.
std::string WholeNumber(float value) {
  return IntToSignedText(RoundToInt(value), false);
}

// Two blanks per missing digit, to three digits.
std::string PaddedGroupEnd(int32_t n) {
  // "10" becomes "  10" and "0" becomes "    0", which lines the group captions up in the popup
  // list.
  return PadLeftWith(std::to_string(n), "  ", 3);
}

}  // namespace

// Steps fall into groups of sixteen, captioned highest first: 20 gives "32 - 17" and 16 gives "16
// -   1". Anything above 48 lands in the last group.
std::string StepsPopupGroup(int32_t value) {
  if (value <= 16) return "16 -   1";
  if (value <= 32) return "32 - 17";
  if (value <= 48) return "48 - 33";
  return "64 - 49";
}

// Values up to 10 share the first group, captioned from 10 down to 0.
std::string CCPopupGroup(int32_t value) {
  int32_t upper = 10;
  int32_t lower = 0;
  if (value > 10) {
    // Traced for 15: upper rounds up to 20, and lower rounds 14 down to 10 and adds one, giving "
    // 20 -   11". Using value - 1 keeps 20 in the group with 11 rather than starting a new one at
    // 21. The cap turns the top group into "127 - 121" instead of ending at 130.
    upper = std::min(127, static_cast<int32_t>(RoundUpToMultiple(value, 10)));
    lower = static_cast<int32_t>(RoundDownToMultiple(value - 1, 10)) + 1;
  }
  return PaddedGroupEnd(upper) + " - " + PaddedGroupEnd(lower);
}

// stepNo is zero-based and shown one higher. The upper end is value plus range as stored, with no
// clipping, so value 64 with range 16 appends " <=> 80".
std::string StepInfoText(const TCCStepItem& step, int32_t stepNo) {
  std::string text = "Step: ";
  text += IntToSignedText(stepNo + 1, false);
  text += "  Value: ";
  text += WholeNumber(step.Value());
  if (step.RandomRange() > 0.0f) {
    text += " <=> ";
    text += WholeNumber(step.Value() + step.RandomRange());
  }
  return text;
}

// Every child control is created and wired here. The event lambdas capture this and forward to the
// window's own handlers.
TfrmEditor::TfrmEditor(TVSTPlugin& module) : TfrmVSTEditorMenu(module), Plugin_(module) {
  Name = "frmEditor";
  TkvGuiPanel* panel = panMain;

  lblSeqHeading = panel->Add<TLabel>();
  lblSeqHeading->Name = "lblSeqHeading";
  lblSeqHeading->SetBounds(67, 10, 98, 18);
  lblSeqHeading->Caption = "Sequence #1";
  lblSeqHeading->Font.Size = 15.0f;
  lblSeqHeading->Font.Bold = true;
  // The title may be longer than the design width: it runs on to the right.
  lblSeqHeading->SetWidth(600);
  // The title can be edited from its context menu and by double-clicking it; both lead to
  // EditTitle.
  lblSeqHeading->PopupMenu = &popSeqTitle;
  lblSeqHeading->OnDblClick = [this](TControl*) { EditTitle(); };
  popSeqTitle.Items().Add("Edit Title...", 0, [this](TMenuItem*) { EditTitle(); });

  switchActive = panel->Add<TkvGuiStitchedSwitch>();
  switchActive->Name = "switchActive";
  switchActive->SetBounds(37, 8, 24, 24);

  // Buttons are stacked 26 pixels apart from y 38, so the fourth sits at 116. k is captured by
  // value, so each click passes its own zero-based sequence number. The shared GroupIndex ties
  // them to UpdateSequenceButtons, which presses the selected one with SetDown.
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    auto* b = panel->Add<TkvSpTBXSpeedButton>();
    b->Name = "btnSeq" + std::to_string(k + 1);
    b->Caption = std::to_string(k + 1);
    b->Tag = k;
    b->SetBounds(6, 38 + 26 * k, 24, 24);
    b->Font.Size = 12.0f;
    b->Font.Bold = true;
    b->GroupIndex = 2;
    b->DropDownArrow = false;
    b->OnClick = [this, k](TControl*) { btnSeqClick(k); };
    btnSeq[k] = b;
  }

  CCSequencer = panel->Add<TGlimmeraxSequencerControl>();
  CCSequencer->Name = "CCSequencer";
  CCSequencer->SetBounds(37, 38, 705, 272);
  // The maximum is set before the minimum, so SetMinValue's check against the maximum already sees
  // 127.
  CCSequencer->SetMaxValue(127);
  CCSequencer->SetMinValue(0);
  // Step number -1 keeps the playing marker hidden until ShowPlayingStep posts one.
  CCSequencer->SetStepNo(-1);
  // A wheel notch moves a step by 0.2, so five notches change it by one whole value.
  CCSequencer->WheelStep = 0.2f;
  CCSequencer->OnModifiedValue = [this](TControl*, int32_t stepNo) {
    CCSequencerModifiedValue(stepNo);
  };
  CCSequencer->OnDisplayValue = [this](TControl*, int32_t stepNo) {
    CCSequencerDisplayValue(stepNo);
  };
  // Leaving the step editor clears the info line, unless LearnMode reports a non-zero mode.
  CCSequencer->OnMouseLeave = [this](TControl*) {
    if (Plugin_.LearnMode() == 0) ShowInfo("");
  };

  btnSeqMenu = panel->Add<TkvMenuButton>();
  btnSeqMenu->Name = "btnSeqMenu";
  btnSeqMenu->SetBounds(749, 37, 24, 24);
  btnSeqMenu->DropDownMenu = &ddmSeqMenu;
  btnSeqMenu->DropDownArrow = false;

  // The images must be in ImageList before the arrow buttons below take indices 0, 2, 4 and 6 from
  // it.
  LoadArrowImages();
  struct TArrow {
    TkvSpTBXSpeedButton** Button;
    const char* Name;
    int32_t Y;
    int32_t Image;
    void (TfrmEditor::*Click)();
  };
  // Each row names the member to fill, the control name, the y position (26 pixels apart from 67),
  // the image and the click handler, so the loop can build all four the same way.
  const TArrow arrows[] = {
      {&btnUp, "btnUp", 67, 0, &TfrmEditor::btnUpClick},
      {&btnDown, "btnDown", 93, 2, &TfrmEditor::btnDownClick},
      {&btnLeft, "btnLeft", 119, 4, &TfrmEditor::btnLeftClick},
      {&btnRight, "btnRight", 145, 6, &TfrmEditor::btnRightClick},
  };
  for (const TArrow& a : arrows) {
    auto* b = panel->Add<TkvSpTBXSpeedButton>();
    b->Name = a.Name;
    b->SetBounds(749, a.Y, 24, 24);
    b->Images = &ImageList;
    b->ImageIndex = a.Image;
    b->DropDownArrow = false;
    // The member-function pointer is copied into the lambda and called through this, so each
    // button runs its own handler.
    b->OnClick = [this, click = a.Click](TControl*) { (this->*click)(); };
    *a.Button = b;
  }

  // Name and LabelName are control names, Caption is the label text, and ShortName is the
  // parameter short name the input is bound to.
  struct TInput {
    TkvNumericInput** Input;
    const char* Name;
    const char* LabelName;
    const char* Caption;
    const char* ShortName;
    int32_t LabelX;
    int32_t X;
    int32_t Min;
    int32_t Max;
  };
  const TInput inputs[] = {
      {&inputSteps, "inputSteps", "lblSteps", "Steps", "Steps", 37, 38, 1, 64},
      {&inputChannel, "inputChannel", "lblChannel", "Ch", "Channel", 84, 84, 1, 16},
      {&inputCC, "inputCC", "lblCC", "CC#", "CC#", 130, 130, 0, 127},
  };
  for (const TInput& in : inputs) {
    AddStaticText(panel, in.LabelName, in.Caption, in.LabelX);
    auto* input = panel->Add<TkvNumericInput>();
    input->Name = in.Name;
    input->SetBounds(in.X, kSettingsY, 40, 24);
    input->SetBorderWidth(1);
    input->Center = true;
    input->SetFont(ControlFont());
    input->SetHighlight(false);
    input->SetMinValue(in.Min);
    input->SetMaxValue(in.Max);
    // 1 lies inside all three ranges in the table above.
    input->SetValue(1.0f);
    const std::string shortName = in.ShortName;
    // Numeric inputs pass 0 as the third argument; only the value menus pass an item's tag.
    input->OnChange = [this, input, shortName](TControl*) { ControlChanged(shortName, input, 0); };
    // ControlMouseDown's result decides whether the input goes on handling the press. The lambda
    // handed to it refreshes this input from its parameter.
    input->OnBeforeMouseDown = [this, input, shortName](TControl*, TMouseButton, TShiftState shift,
                                                        int32_t, int32_t, bool& continueDown) {
      continueDown = ControlMouseDown(
          shortName, [this, input, shortName] { UpdateControl(shortName, input); }, shift);
    };
    // Shows whole numbers only, even when the stored value has a fraction.
    input->OnGetText = [](TControl*, float value, std::string& text) { text = WholeNumber(value); };
    *in.Input = input;
  }
  // Steps first follow their parameter; the step editor then follows the input.
  inputSteps->OnBeforeMouseDown = [this](TControl*, TMouseButton, TShiftState shift, int32_t,
                                         int32_t, bool& continueDown) {
    // Replaces the handler set in the loop, so inputSteps is the one input whose refresh also
    // resizes the step editor.
    continueDown = ControlMouseDown(
        "Steps",
        [this] {
          UpdateControl("Steps", inputSteps);
          CCSequencer->SetStepCount(RoundToInt(inputSteps->Value()));
        },
        shift);
  };
  // Popup value lists are grouped: steps by sixteen, CC numbers by ten.
  inputSteps->OnGetPopupGroup = [](TControl*, int32_t value, std::string& group) {
    group = StepsPopupGroup(value);
  };
  inputCC->OnGetPopupGroup = [](TControl*, int32_t value, std::string& group) {
    group = CCPopupGroup(value);
  };

  // Each label shares its button's x, except the Type button, which starts one pixel right of its
  // label.
  AddStaticText(panel, "lblRate", "Rate", 178);
  btnRate = AddValueButton("btnRate", ddmRate, 178, 103, 25);
  AddStaticText(panel, "lblRateType", "Type", 287);
  btnRateType = AddValueButton("btnRateType", ddmRateType, 288, 107, 25);
  AddStaticText(panel, "lblOrder", "Order", 402);
  btnOrder = AddValueButton("btnOrder", ddmOrder, 402, 122, 25);
  AddStaticText(panel, "lblTrigger", "Trigger", 531);
  btnTrigger = AddValueButton("btnTrigger", ddmTrigger, 531, 159, 25);
  // Filled only after the buttons exist, because each item's click and each button's mouse-down
  // handler capture the button.
  FillValueMenu(ddmOrder, Plugin_.SeqOrders, btnOrder, "Order");
  FillValueMenu(ddmRate, Plugin_.NoteRates, btnRate, "Rate");
  FillValueMenu(ddmRateType, Plugin_.NoteTypes, btnRateType, "Rate Type");
  FillValueMenu(ddmTrigger, Plugin_.SeqTriggers, btnTrigger, "Trigger");

  AddStaticText(panel, "lblSmooth", "Smooth", 695);
  switchSmooth = panel->Add<TkvGuiStitchedSwitch>();
  switchSmooth->Name = "switchSmooth";
  switchSmooth->SetBounds(718, kSettingsY, 24, 24);

  struct TSwitch {
    TkvGuiStitchedSwitch* Switch;
    const char* ShortName;
  };
  // Both switches are bound alike. sw and shortName are captured per switch, so each reports under
  // its own parameter name.
  for (const TSwitch& s : {TSwitch{switchActive, "Active"}, TSwitch{switchSmooth, "Smooth"}}) {
    TkvGuiStitchedSwitch* sw = s.Switch;
    const std::string shortName = s.ShortName;
    sw->OnChange = [this, sw, shortName](TControl*) { ControlChanged(shortName, sw, 0); };
    sw->OnBeforeMouseDown = [this, sw, shortName](TControl*, TMouseButton, TShiftState shift,
                                                  int32_t, int32_t, bool& continueDown) {
      continueDown = ControlMouseDown(
          shortName, [this, sw, shortName] { UpdateControl(shortName, sw); }, shift);
    };
  }

  TMenuItem& seq = ddmSeqMenu.Items();
  // seq is captured by reference only while the constructor runs. The menu item's own lambda keeps
  // just this and the member-function pointer.
  auto action = [this, &seq](const char* caption, void (TGlimmeraxSequencerControl::*op)()) {
    seq.Add(caption, 0, [this, op](TMenuItem*) { (CCSequencer->*op)(); });
  };
  action("Default", &TGlimmeraxSequencerControl::SetDefault);
  action("Randomize Values", &TGlimmeraxSequencerControl::RandomizeValues);
  seq.AddSeparator();
  action("Ramp", &TGlimmeraxSequencerControl::Ramp);
  action("Ramp 1/2", &TGlimmeraxSequencerControl::RampHalf);
  action("Sine", &TGlimmeraxSequencerControl::Sine);
  action("Sine 1/2", &TGlimmeraxSequencerControl::SineHalf);
  action("Triangle", &TGlimmeraxSequencerControl::Triangle);
  action("Triangle 1/2", &TGlimmeraxSequencerControl::TriangleHalf);
  seq.AddSeparator();
  action("Add Random", &TGlimmeraxSequencerControl::AddRandom);
  action("Remove Random", &TGlimmeraxSequencerControl::RemoveRandom);
  seq.AddSeparator();
  action("Invert", &TGlimmeraxSequencerControl::Invert);
  action("Reverse", &TGlimmeraxSequencerControl::Reverse);
  seq.AddSeparator();
  // The format name is set before the Copy and Paste items can use BinClipboard.
  BinClipboard.FormatName = "GlimmeraxStepData";
  seq.Add("Copy Steps", 0, [this](TMenuItem*) { CCSequencer->CopyToClipboard(BinClipboard); });
  // The Paste item is kept so that ddmSeqMenuPopup can enable it only while the clipboard holds
  // step data.
  ddmSeqMenu_Paste = seq.Add("Paste Steps", 0, [this](TMenuItem*) { ddmSeqMenu_PasteClick(); });
  ddmSeqMenu.OnPopup = [this](TPopupMenu*) { ddmSeqMenuPopup(); };
}

TfrmEditor::~TfrmEditor() = default;

// SelectedValue starts at -1; whatever it holds is the tag that FillValueMenu's popup handler
// checks.
TkvSpTBXSpeedButton* TfrmEditor::AddValueButton(const char* name, TkvPopupMenu& menu, int32_t x,
                                                int32_t width, int32_t height) {
  auto* b = panMain->Add<TkvSpTBXSpeedButton>();
  b->Name = name;
  b->SetBounds(x, kSettingsY, width, height);
  b->Font = ControlFont();
  b->SelectedValue = -1;
  b->DropDownMenu = &menu;
  return b;
}

// Items take the table rows' names and tags in table order. Picking an item passes its tag to
// ControlChanged, so the tag is the value the parameter receives.
void TfrmEditor::FillValueMenu(TkvPopupMenu& menu, const TValueList& table,
                               TkvSpTBXSpeedButton* button, const char* shortName) {
  const std::string name = shortName;
  for (int32_t i = 0; i < table.Count(); ++i) {
    const TValueListItem& row = table.Items(i);
    menu.Items().Add(row.Name, row.Tag, [this, button, name](TMenuItem* item) {
      ControlChanged(name, button, item->Tag);
    });
  }
  // On each popup, the item whose tag equals the button's SelectedValue is checked, so the menu
  // marks the current setting.
  menu.OnPopup = [&menu, button](TPopupMenu*) {
    menu.CheckItemByTag(button->SelectedValue, &menu.Items(), true);
  };
  button->OnBeforeMouseDown = [this, button, name](TControl*, TMouseButton, TShiftState shift,
                                                   int32_t, int32_t, bool& continueDown) {
    continueDown = ControlMouseDown(
        name, [this, button, name] { UpdateControl(name, button); }, shift);
  };
}

void TfrmEditor::LoadArrowImages() {
  // Each arrow in the normal text colour, then in the pressed one: 0, 2, 4, 6 are shown.
  const TColor normal = StyleColor(TSkinColor::ButtonTextNormal);
  const TColor pressed = StyleColor(TSkinColor::ButtonTextPressed);
  // Each resource is loaded twice: black pixels are recoloured first to the normal colour, then to
  // the pressed colour, with fuchsia as the mask colour. The order up, down, left, right gives
  // eight images.
  for (const char* name : {"ARROWUP", "ARROWDOWN", "ARROWLEFT", "ARROWRIGHT"}) {
    for (const TColor color : {normal, pressed}) {
      TImage image = LoadResourceImage(name);
      image.ReplaceColor(clBlack, color);
      ImageList.AddMasked(image, clFuchsia);
    }
  }
}

// ---- showing the model -------------------------------------------------------------------------

void TfrmEditor::DoShow() {
  // The base frame's show runs first; then the sequence buttons and the steps are brought up to
  // date for the selected sequence.
  TfrmVSTEditorMenu::DoShow();
  UpdateSequenceButtons();
  LoadSteps();
}

// Steps is read before SetStepCount, so the step editor takes the value just loaded into
// inputSteps.
void TfrmEditor::UpdateControls() {
  UpdateControl("CC#", inputCC);
  UpdateControl("Channel", inputChannel);
  UpdateControl("Order", btnOrder);
  UpdateControl("Rate", btnRate);
  UpdateControl("Rate Type", btnRateType);
  UpdateControl("Active", switchActive);
  UpdateControl("Smooth", switchSmooth);
  UpdateControl("Steps", inputSteps);
  CCSequencer->SetStepCount(RoundToInt(inputSteps->Value()));
  UpdateControl("Trigger", btnTrigger);
}

// A sequence button is underlined while its "SeqN Active" parameter rounds to non-zero, for
// example "Seq2 Active" for k = 1. Fonts and the heading are changed and repainted only when they
// differ.
void TfrmEditor::UpdateSequenceButtons() {
  TVSTParameterValues& values = Plugin_.ParameterValues;
  const int32_t selected = Plugin_.SelectedSequence();
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    TkvSpTBXSpeedButton* b = btnSeq[k];
    const std::string name = "Seq" + IntToSignedText(k + 1, false) + " Active";
    const bool active = RoundToInt(values.Items(name).Value()) != 0;
    if (b->Font.Underline != active) {
      b->Font.Underline = active;
      b->Invalidate();
    }
  }
  // selected indexes btnSeq directly, so it must lie in 0..kSequenceCount-1.
  btnSeq[selected]->SetDown(true);
  const std::string title = Plugin_.SequenceTitle(selected);
  if (lblSeqHeading->Caption != title) {
    lblSeqHeading->Caption = title;
    lblSeqHeading->Invalidate();
  }
}

// The selected sequence's steps are assigned one by one into a new list. SetSteps then assigns
// them into the control's own steps.
void TfrmEditor::LoadSteps() {
  const auto& steps = Plugin_.Sequencer.Items(Plugin_.SelectedSequence()).Steps();
  TCCStepList copy;
  for (const TCCStepItem& step : steps) copy.Add() = step;
  CCSequencer->SetSteps(copy);
}

// Settings come first, then buttons and title, then steps. ClearStepNo drops the marker left over
// from the previous sequence.
void TfrmEditor::SequenceSelected() {
  UpdateControls();
  UpdateSequenceButtons();
  LoadSteps();
  CCSequencer->ClearStepNo();
}

void TfrmEditor::ShowPlayingStep(int32_t stepNo) {
  // Until the window is activated the marker stays away; the clock posts it again.
  if (FormActivated) CCSequencer->SetStepNo(stepNo);
}

// ---- frame overrides ---------------------------------------------------------------------------

std::string TfrmEditor::GetParameterName(std::string_view shortName) const {
  // Sequence index 2 with "Steps" gives "Seq3 Steps".
  std::string name = "Seq";
  name += IntToSignedText(Plugin_.SelectedSequence() + 1, false);
  name += ' ';
  name += shortName;
  return name;
}

// The teach number is the CC input's current value, rounded.
int32_t TfrmEditor::GetTeachCCNumber() const {
  return RoundToInt(inputCC->Value());
}

// Names not listed here leave the info line unchanged.
void TfrmEditor::ShowParameterInfo(std::string_view shortName) {
  std::string text;
  if (shortName == "Active")
    text = "Active: " + OnOff(switchActive->Value());
  else if (shortName == "Steps")
    text = "Steps: " + WholeNumber(inputSteps->Value());
  else if (shortName == "CC#")
    text = "CC#: " + WholeNumber(inputCC->Value());
  else if (shortName == "Channel")
    text = "Channel: " + WholeNumber(inputChannel->Value());
  else if (shortName == "Rate")
    text = "Rate: " + btnRate->Caption;
  else if (shortName == "Rate Type")
    text = "Rate Type: " + btnRateType->Caption;
  else if (shortName == "Order")
    text = "Order: " + btnOrder->Caption;
  else if (shortName == "Trigger")
    text = "Trigger: " + btnTrigger->Caption;
  else if (shortName == "Smooth")
    text = "Smooth: " + OnOff(switchSmooth->Value());
  else
    return;
  ShowInfo(text);
}

void TfrmEditor::ddmMenuPopup() {
  // The base builds the menu first; only then is the teach item shown.
  TfrmVSTEditorMenu::ddmMenuPopup();
  ddmMenu_TeachCC->Visible = true;
}

// ---- handlers ----------------------------------------------------------------------------------

void TfrmEditor::btnSeqClick(int32_t index) {
  // Any running learn is cancelled before the selection moves.
  CancelMidiLearn();
  Plugin_.SelectSequence(index);
  // Shown now rather than at the next idle; the module's request is then already served.
  Plugin_.TakeSelectionChange();
  SequenceSelected();
  Plugin_.MarkStateChanged();
}

// The sequence is fixed when the dialog opens, so the result goes to that sequence even if another
// one is selected when the dialog closes. The weak copy of Alive_ lets the callback return early
// if it runs after the window is gone.
void TfrmEditor::EditTitle() {
  const int32_t sequence = Plugin_.SelectedSequence();
  std::weak_ptr<int> alive = Alive_;
  InputTextDialog(this, "Edit Sequence Title", "Title", Plugin_.SequenceTitle(sequence),
                  kTitleMaxLength, true, [this, alive, sequence](bool ok, const std::string& t) {
                    if (!ok || alive.expired()) return;
                    std::string text = t;
                    // An empty or blank title becomes "Sequence #N", for example "Sequence #3" for
                    // index 2.
                    if (Trim(text).empty())
                      text = "Sequence #" + IntToSignedText(sequence + 1, false);
                    Plugin_.SetSequenceTitle(sequence, Trim(text));
                    Plugin_.MarkStateChanged();
                    // The heading changes only if that sequence is still the one shown.
                    if (Plugin_.SelectedSequence() == sequence) {
                      lblSeqHeading->Caption = text;
                      lblSeqHeading->Invalidate();
                    }
                  });
}

// All of the control's steps are written into the selected sequence at once, whichever one
// changed. stepNo is -1 after a drag or a whole-sequence operation. After a wheel change it is a
// step number, and that step's text is shown too.
void TfrmEditor::CCSequencerModifiedValue(int32_t stepNo) {
  CancelMidiLearn();
  Plugin_.Sequencer.Items(Plugin_.SelectedSequence()).SetStepValues(CCSequencer->Steps());
  Plugin_.MarkStateChanged();
  if (stepNo >= 0) ShowStepText(stepNo);
}

void TfrmEditor::CCSequencerDisplayValue(int32_t stepNo) {
  // Hover text appears only while no learn mode is on and no teach CC is pending (TeachCC below
  // zero).
  if (Plugin_.LearnMode() == 0 && Plugin_.TeachCC() < 0) ShowStepText(stepNo);
}

void TfrmEditor::ShowStepText(int32_t stepNo) {
  // Skips step numbers outside the control's list.
  if (stepNo < 0 || stepNo >= CCSequencer->Steps().Count()) return;
  ShowInfo(StepInfoText(CCSequencer->Steps().Items(stepNo), stepNo));
}

void TfrmEditor::ddmSeqMenuPopup() {
  CancelMidiLearn();
  // Opening the menu also ends any learn. Paste is enabled only while BinClipboard reports data.
  ddmSeqMenu_Paste->Enabled = BinClipboard.HasData();
}

void TfrmEditor::ddmSeqMenu_PasteClick() {
  try {
    // On success, the model and the Steps input follow what the paste wrote into the control.
    CCSequencer->PasteFromClipboard(BinClipboard);
    Plugin_.Sequencer.Items(Plugin_.SelectedSequence()).SetStepValues(CCSequencer->Steps());
    inputSteps->SetValue(static_cast<float>(CCSequencer->StepCount()));
    Plugin_.MarkStateChanged();
  } catch (const std::exception& e) {
    // A paste that failed part-way must not leave steps on screen that the model lacks.
    LoadSteps();
    // The paste may already have set a step count. The count is taken back from the Steps input,
    // which still holds its value from before the paste.
    CCSequencer->SetStepCount(RoundToInt(inputSteps->Value()));
    ShowMessageDialog(this, e.what(), "Paste Steps", TMsgDlgType::Information, mbOK);
  }
}

void TfrmEditor::ShiftSteps(int32_t direction) {
  CancelMidiLearn();
  // direction is +1 or -1 from the buttons, so down with Ctrl gives -5. The control's Modified
  // then notifies, and CCSequencerModifiedValue writes the result into the model.
  const int32_t delta = direction * (IsCtrlDown() ? 5 : 1);
  if (IsAltDown())
    CCSequencer->ShiftRandomRanges(delta);
  else
    CCSequencer->ShiftValues(delta);
}

void TfrmEditor::btnUpClick() {
  ShiftSteps(1);
}

void TfrmEditor::btnDownClick() {
  ShiftSteps(-1);
}

void TfrmEditor::btnLeftClick() {
  CancelMidiLearn();
  // With Ctrl the steps rotate five times, and each rotation notifies the window separately.
  for (int32_t i = IsCtrlDown() ? 5 : 1; i > 0; --i) CCSequencer->RotateLeft();
}

void TfrmEditor::btnRightClick() {
  CancelMidiLearn();
  for (int32_t i = IsCtrlDown() ? 5 : 1; i > 0; --i) CCSequencer->RotateRight();
}

}  // namespace glimmerax
