/*
 * Builds the editor frame on the base form: a heading strip holding the menu button, product name,
 * preset button and a timed info line, plus a drop-down main menu whose items call into the plugin
 * module. UpdateControl copies a parameter into a control under the Updating flag, while
 * ControlChanged writes a control's value back and ignores calls made under that flag.
 * ControlMouseDown sends presses to learn, set-CC or reset-to-default before normal handling.
 * Dialog completions hold a weak pointer to Alive_ and touch the form only while it exists. Each
 * host idle pass picks up info text and preset-name changes from the module.
 */
#include "kvVSTEditorMenu.h"

#include "kvPresetsForm.h"

#include <algorithm>
#include <vector>

#include "kvCommon.h"
#include "kvFiles.h"
#include "kvGuiPanel.h"
#include "kvGuiStitchedSwitch.h"
#include "kvMenuButton.h"
#include "kvNumericInput.h"
#include "kvPlatform.h"
#include "kvResources.h"
#include "kvSpTBXSpeedButton.h"
#include "kvStdCtrls.h"
#include "kvUnicode.h"

namespace glimmerax {

namespace {

constexpr const char* kProductName = "Glimmerax";
// The main panel is laid out below this many pixels of heading.
constexpr int32_t kHeadingHeight = 41;
constexpr uint32_t kInfoMs = 3000;

// Sets the flag for its lifetime and writes false on exit, even when an exception leaves the
// block; it does not restore the previous value.
struct TUpdatingScope {
  explicit TUpdatingScope(bool& flag) noexcept : Flag(flag) { Flag = true; }
  ~TUpdatingScope() { Flag = false; }
  bool& Flag;
};

// Removes one UTF-8 code point by stepping back over continuation bytes (10xxxxxx) to the lead
// byte. For example, "né" (6E C3 A9) becomes "n".
void DropLastCharacter(std::string& s) {
  size_t n = s.size();
  if (n == 0) return;
  --n;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

std::string FolderOf(const std::string& path) {
  // Keeps the trailing separator, so "dir/a.dll" gives "dir/"; a path with no separator gives an
  // empty string.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool MidiCCRemoveOrder(int32_t ccA, std::string_view nameA, int32_t ccB, std::string_view nameB) {
  // Three digits, so that 7 comes before 64; the name decides between equal numbers.
  const std::u16string a =
      FoldCase(Utf8ToUtf16(PadLeftWith(std::to_string(ccA), "0", 3) + std::string(nameA)));
  const std::u16string b =
      FoldCase(Utf8ToUtf16(PadLeftWith(std::to_string(ccB), "0", 3) + std::string(nameB)));
  // The strings are compared as case-folded UTF-16 code units.
  return a < b;
}

TfrmVSTEditorMenu::TfrmVSTEditorMenu(TVSTPluginBase& module)
    : TfrmVSTEditorBase(module), timInfo(this, kInfoMs, false) {
  Name = "frmVSTEditorMenu";

  panHeading = Add<TkvGuiPanel>();
  panHeading->Name = "panHeading";
  panHeading->SetBounds(0, 0, ClientWidth(), kHeadingHeight);
  panHeading->BorderColor = clWhite;
  panHeading->BorderRadius = 2.0f;
  panHeading->BorderWidth = 1.0f;
  panHeading->PanelColor = clWhite;
  panHeading->Transparent = true;
  panHeading->OnClick = [this](TControl*) { FocusControlUnderMouse(); };
  // Replaces the base resize handler so the heading stretches with the window and the main panel
  // stays below it.
  OnResize = [this](TControl*) {
    panHeading->SetWidth(ClientWidth());
    LayoutMain(kHeadingHeight);
  };
  LayoutMain(kHeadingHeight);

  btnMenu = panHeading->Add<TkvMenuButton>();
  btnMenu->Name = "btnMenu";
  btnMenu->SetBounds(6, 8, 26, 26);
  btnMenu->DropDownMenu = &ddmMenu;
  btnMenu->DropDownArrow = false;

  lblName = panHeading->Add<TLabel>();
  lblName->Name = "lblName";
  lblName->SetBounds(40, 9, 109, 25);
  lblName->Font.Size = 21.0f;
  lblName->Font.Bold = true;
  lblName->Caption = kProductName;

  btnPresets = panHeading->Add<TkvSpTBXSpeedButton>();
  btnPresets->Name = "btnPresets";
  btnPresets->SetBounds(275, 8, 237, 26);
  btnPresets->Caption = "-";
  btnPresets->Font.Size = 13.0f;
  btnPresets->Font.Bold = true;
  btnPresets->DropDownArrow = false;
  btnPresets->OnClick = [this](TControl*) { OpenPresetBrowser(); };

  panInfo = panHeading->Add<TkvGuiPanel>();
  panInfo->Name = "panInfo";
  panInfo->SetBounds(534, 8, 246, 26);
  panInfo->BorderColor = clWhite;
  panInfo->BorderRadius = 6.0f;
  panInfo->BorderWidth = 1.0f;
  panInfo->PanelColor = 0xC0C0C0;  // silver
  panInfo->Transparent = true;
  panInfo->PanelGroupColor = true;

  lblInfo = panInfo->Add<TLabel>();
  lblInfo->Name = "lblInfo";
  lblInfo->SetBounds(6, 6, 235, 14);
  lblInfo->Alignment = THAlign::Center;
  lblInfo->Font.Size = 11.0f;

  timInfo.OnTimer = [this] {
    timInfo.SetEnabled(false);
    // A learn prompt stays until the learn ends.
    const uint8_t mode = Module().LearnMode();
    // One-shot: while learn mode 1 or 2 is active it re-arms itself so the prompt stays; otherwise
    // it clears the line.
    if (mode == 1 || mode == 2)
      timInfo.SetEnabled(true);
    else
      ShowInfo("");
  };

  TMenuItem& top = ddmMenu.Items();
  ddmMenu_Init = top.Add("Init", 0, [this](TMenuItem*) { ddmMenu_InitClick(); });
  top.AddSeparator();
  ddmMenu_LoadPreset = top.Add("Load Preset", 0, [this](TMenuItem*) { OpenPresetBrowser(); });
  ddmMenu_SavePreset = top.Add("Save Preset", 0, [this](TMenuItem*) { SavePresetDialog(); });
  top.AddSeparator();
  ddmMenu_TeachCC = top.Add("MIDI CC Teach", 0, [this](TMenuItem*) { ddmMenu_TeachCCClick(); });
  top.AddSeparator();
  ddmMenu_MidiCCLearn =
      top.Add("MIDI CC Learn", 0, [this](TMenuItem*) { ddmMenu_MidiCCLearnClick(); });
  ddmMenu_MidiSetCC = top.Add("MIDI Set CC", 0, [this](TMenuItem*) { ddmMenu_MidiSetCCClick(); });
  // Its entries are rebuilt on every popup.
  ddmMenu_MidiCCRemove = top.Add("MIDI CC Remove");
  top.AddSeparator();
  ddmMain_LowestOctave = top.Add("Lowest Octave");
  ddmMain_LowestOctave->Add("0", 0, [this](TMenuItem*) { ddmMain_LowestOctaveClick(0); });
  ddmMain_LowestOctave->Add("-1", -1, [this](TMenuItem*) { ddmMain_LowestOctaveClick(-1); });
  ddmMain_LowestOctave->Add("-2", -2, [this](TMenuItem*) { ddmMain_LowestOctaveClick(-2); });
  ddmMain_Skin = top.Add("Skin");
  // Skin items get tags 0..4 in the listed order, which ddmMenuPopup matches against
  // Module().Style(); the octave items carry their octave as the tag.
  int32_t tag = 0;
  for (const char* skin : {"Carbon", "Dark", "Light", "Luna", "Smokey"})
    ddmMain_Skin->Add(skin, tag++, [this](TMenuItem* item) { ddmMain_Skin_CarbonClick(item); });
  top.AddSeparator();
  ddmMenu_OpenUserGuide =
      top.Add("Open User Guide", 0, [this](TMenuItem*) { ddmMenu_OpenUserGuideClick(); });
  top.AddSeparator();
  ddmMenu_About = top.Add("About", 0, [this](TMenuItem*) { ddmMenu_AboutClick(); });
  ddmMenu_TeachCC->Visible = false;
  ddmMenu.OnPopup = [this](TPopupMenu*) { ddmMenuPopup(); };

  // Looks in the settings folder first, then beside the module file; if neither has the guide, the
  // path is empty and the popup hides the item.
  UserGuidePath = Module().SettingsFolder() + Module().UserGuideFile();
  if (!FileExistsChecked(UserGuidePath)) {
    UserGuidePath = FolderOf(platform::ModuleFilePath()) + Module().UserGuideFile();
    if (!FileExistsChecked(UserGuidePath)) UserGuidePath.clear();
  }
}

TfrmVSTEditorMenu::~TfrmVSTEditorMenu() {
  // Stops the timer before ending the module's learn and teach states.
  timInfo.SetEnabled(false);
  // Closing the window ends every learn mode and teach.
  Module().SetLearnMode(0);
  Module().SetTeachCC(-1);
}

void TfrmVSTEditorMenu::DoShow() {
  TfrmVSTEditorBase::DoShow();
  UpdatePresetButton();
  // Syncs the preset button with the module and starts with an empty info line.
  ShowInfo("");
}

void TfrmVSTEditorMenu::panMainClick() {
  TfrmVSTEditorBase::panMainClick();
  // Clicking the bare main panel also ends any learn mode.
  CancelMidiLearn();
}

void TfrmVSTEditorMenu::IdleRefresh() {
  TfrmVSTEditorBase::IdleRefresh();
  EditorIdle();
}

void TfrmVSTEditorMenu::EditorIdle() {
  const std::string learned = Module().TakeInfoText();
  // Only non-empty text replaces the info line, so an idle pass with no news leaves the current
  // message in place.
  if (!learned.empty()) ShowInfo(learned);
  // Compares with the name last shown, so the caption is rebuilt only when the module's name
  // changes.
  if (Module().PresetName() != shownPresetName_) UpdatePresetButton();
}

// ---- info line and preset button -----------------------------------------------------------

void TfrmVSTEditorMenu::ShowInfo(const std::string& text) {
  // Disabling and re-enabling restarts the 3-second count; empty text leaves the timer off.
  timInfo.SetEnabled(false);
  lblInfo->Caption = text;
  if (!text.empty()) timInfo.SetEnabled(true);
  lblInfo->InvalidateOwnArea();
}

void TfrmVSTEditorMenu::UpdatePresetButton() {
  shownPresetName_ = Module().PresetName();
  // An empty name shows "-".
  std::string caption = shownPresetName_.empty() ? std::string("-") : shownPresetName_;
  if (!shownPresetName_.empty()) {
    // Cut at the right, without an ellipsis.
    const int32_t room = btnPresets->ClientWidth() - 8;
    while (!caption.empty() && GetTextWidth(btnPresets->Font, caption) > room)
      DropLastCharacter(caption);
  }
  // The button repaints only when the caption actually changes.
  if (caption != btnPresets->Caption) {
    btnPresets->Caption = caption;
    btnPresets->Invalidate();
  }
}

// ---- parameter binding ----------------------------------------------------------------------

void TfrmVSTEditorMenu::UpdateControl(std::string_view shortName, TControl* control) {
  // While this scope lives, the change events fired by SetValue below reach ControlChanged and are
  // ignored there.
  const TUpdatingScope updating(Updating);
  TVSTParameterValues& values = Module().ParameterValues;
  const TVSTParameterValue& p = values.Items(GetParameterName(shortName));
  // The parameter is compared according to the control type: an integer for speed buttons, with
  // the caption taken from the value's name; the raw value for numeric inputs; and 0 or 1 for
  // switches. Other control types are left untouched.
  if (auto* button = dynamic_cast<TkvSpTBXSpeedButton*>(control)) {
    const int32_t i = values.AsInteger(p);
    if (i != button->SelectedValue) {
      button->SelectedValue = i;
      button->Caption = Module().GetValueName(shortName, i);
      button->Invalidate();
    }
  } else if (auto* input = dynamic_cast<TkvNumericInput*>(control)) {
    if (p.Value() != input->Value()) input->SetValue(p.Value());
  } else if (auto* sw = dynamic_cast<TkvGuiStitchedSwitch*>(control)) {
    const int32_t i = values.AsInteger(p);
    if (i != (sw->Value() ? 1 : 0)) sw->SetValue(i != 0);
  }
}

void TfrmVSTEditorMenu::ControlChanged(std::string_view shortName, TControl* control,
                                       double value) {
  if (Updating) return;
  // The hook runs before the current parameter value is read.
  ParameterChanging(shortName, control, value);
  const std::string name = GetParameterName(shortName);
  const float v = Module().ParameterValues.Items(name).Value();
  if (auto* button = dynamic_cast<TkvSpTBXSpeedButton*>(control)) {
    // Writes only when the value differs; the selection and caption use the rounded value, but the
    // parameter gets the unrounded one.
    if (static_cast<double>(v) != value) {
      button->SelectedValue = RoundToInt(value);
      button->Caption = Module().GetValueName(shortName, RoundToInt(value));
      button->Invalidate();
      Module().SetParameterByName(name, static_cast<float>(value));
    }
  } else if (auto* input = dynamic_cast<TkvNumericInput*>(control)) {
    if (v != input->Value()) Module().SetParameterByName(name, input->Value());
  } else if (auto* sw = dynamic_cast<TkvGuiStitchedSwitch*>(control)) {
    const int32_t state = sw->Value() ? 1 : 0;
    if (RoundToInt(v) != state) Module().SetParameterByName(name, static_cast<float>(state));
  }
  // The info is shown even when nothing was written.
  ShowParameterInfo(shortName);
}

bool TfrmVSTEditorMenu::ControlMouseDown(std::string_view shortName,
                                         const std::function<void()>& refresh, TShiftState shift) {
  // In a learn mode any button starts the learn action.
  if (Module().LearnMode() == 1) {
    StartMidiLearn(shortName);
    return false;
  }
  if (Module().LearnMode() == 2) {
    SetMidiCCDialog(shortName);
    return false;
  }
  // Without the left button the press passes through untouched. Ctrl with the left button restores
  // the default, calls refresh if one was given and swallows the press. A plain left press touches
  // the parameter and lets the control react.
  if ((shift & ssLeft) == 0) return true;
  const std::string name = GetParameterName(shortName);
  if ((shift & ssCtrl) != 0) {
    TVSTParameterValues& values = Module().ParameterValues;
    values.RestoreDefault(values.FindByName(name), true);
    if (refresh) refresh();
    ShowParameterInfo(shortName);
    return false;
  }
  Module().TouchParameter(name);
  ShowParameterInfo(shortName);
  return true;
}

// ---- learn, set and teach -------------------------------------------------------------------

void TfrmVSTEditorMenu::CancelMidiLearn() {
  Module().SetLearnMode(0);
  ShowInfo("");
}

void TfrmVSTEditorMenu::StartMidiLearn(std::string_view shortName) {
  ShowInfo(Module().ControlPressLearn(GetParameterName(shortName)));
}

void TfrmVSTEditorMenu::SetMidiCCDialog(std::string_view shortName) {
  const std::string name = GetParameterName(shortName);
  TInputNumberRequest request;
  request.Owner = this;
  request.Caption = "MIDI Set CC: " + name;
  request.Prompt = "CC# (0-127)";
  request.Value = Module().SetCCInitialValue(name);
  request.Decimals = 0;
  request.MinValue = 0;
  request.MaxValue = 127;
  // The window may close while the dialog is open; the module outlives it.
  TVSTPluginBase* module = &Module();
  std::weak_ptr<int> alive = Alive_;
  // The module's completion runs whatever the answer; only the info display needs the form to be
  // alive.
  DialogService()->InputNumber(request, [this, module, name, alive](bool ok, double n) {
    const std::string info = module->CompleteSetCC(name, ok, n);
    if (!alive.expired()) ShowInfo(info);
  });
}

void TfrmVSTEditorMenu::ddmMenu_MidiCCLearnClick() {
  ShowInfo(Module().LearnToggle());
}

void TfrmVSTEditorMenu::ddmMenu_MidiSetCCClick() {
  ShowInfo(Module().SetToggle());
}

void TfrmVSTEditorMenu::ddmMenu_TeachCCClick() {
  CancelMidiLearn();
  // Any learn mode is ended before teach toggles; GetTeachCCNumber gives -1 unless a derived form
  // overrides it.
  ShowInfo(Module().TeachToggle(GetTeachCCNumber()));
}

void TfrmVSTEditorMenu::RemoveMidiCCClick(TMenuItem* item) {
  // The tag is the entry's index in the module's CC list as taken at popup time.
  Module().RemoveMidiCC(item->Tag);
  Module().MarkStateChanged();
}

// ---- the main menu --------------------------------------------------------------------------

void TfrmVSTEditorMenu::ddmMenuPopup() {
  // Each popup hides the teach item and the octave submenu.
  ddmMenu_TeachCC->Visible = false;
  ddmMain_LowestOctave->Visible = false;

  const bool teaching = Module().TeachCC() >= 0;
  ddmMenu_TeachCC->Checked = teaching;
  ddmMenu_TeachCC->Default = teaching;
  const uint8_t mode = Module().LearnMode();
  ddmMenu_MidiCCLearn->Checked = ddmMenu_MidiCCLearn->Default = mode == 1;
  ddmMenu_MidiSetCC->Checked = ddmMenu_MidiSetCC->Default = mode == 2;

  ddmMenu_MidiCCRemove->Clear();
  const TMidiCCList map = Module().MidiCCList();
  std::vector<int32_t> order(static_cast<size_t>(map.Count()));
  for (int32_t i = 0; i < map.Count(); ++i) order[static_cast<size_t>(i)] = i;
  // Entries are sorted by index so that each tag still refers to list order. Equal keys keep their
  // list order, and CC 7 "Volume" comes before CC 64 "Cutoff".
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return MidiCCRemoveOrder(map.Items(a).CC, map.Items(a).ParameterName, map.Items(b).CC,
                             map.Items(b).ParameterName);
  });
  for (const int32_t i : order)
    ddmMenu_MidiCCRemove->Add(
        "CC# " + IntToSignedText(map.Items(i).CC, false) + " - " + map.Items(i).ParameterName, i,
        [this](TMenuItem* item) { RemoveMidiCCClick(item); });
  // The submenu is disabled when no mapping exists.
  ddmMenu_MidiCCRemove->Enabled = ddmMenu_MidiCCRemove->Count() > 0;

  const int32_t octave = ProcessLowestOctave();
  for (int32_t i = 0; i < ddmMain_LowestOctave->Count(); ++i) {
    TMenuItem* item = ddmMain_LowestOctave->Item(i);
    item->Checked = item->Tag == octave;
  }
  ddmMenu.CheckItemByTag(Module().Style(), ddmMain_Skin, false);
  // Existence is checked again at each popup, not only at construction.
  ddmMenu_OpenUserGuide->Visible = FileExistsChecked(UserGuidePath);
}

void TfrmVSTEditorMenu::ddmMenu_InitClick() {
  std::weak_ptr<int> alive = Alive_;
  ShowMessageDialog(this, "Initialize preset?", "Init", TMsgDlgType::Confirmation, mbYes | mbNo,
                    [this, alive](TModalResult answer) {
                      // Any answer other than No, not only Yes, goes on to InitPreset, and only
                      // while the form is alive.
                      if (answer != mrNo && !alive.expired()) InitPreset();
                    });
}

void TfrmVSTEditorMenu::InitPreset() {
  // Loads the preset, runs the derived hook, refreshes the controls, and then clears the info
  // line.
  Module().LoadInitPreset();
  AfterInit();
  UpdateControls();
  ShowInfo("");
}

void TfrmVSTEditorMenu::ddmMain_LowestOctaveClick(int32_t octave) {
  Module().SetLowestOctave(octave);
  ClearInfo();
}

void TfrmVSTEditorMenu::ddmMain_Skin_CarbonClick(TMenuItem* item) {
  // Choosing the current skin does nothing.
  if (item->Tag == Module().Style()) return;
  Module().SetStyle(item->Tag);
  // The running window keeps its colours.
  ShowMessageDialog(this,
                    "Please close and re-open the plugin window for skin changes to take effect.",
                    "Change Skin", TMsgDlgType::Information, mbOK);
}

void TfrmVSTEditorMenu::ddmMenu_OpenUserGuideClick() {
  // A result above 32 counts as success; anything else shows the path in a message box.
  if (platform::ShellOpenFile(UserGuidePath, "", "", platform::kShowNormal) > 32) return;
  ShowMessageDialog(this, "Error opening file.\r\n\r\n\"" + UserGuidePath + "\"", "Open User Guide",
                    TMsgDlgType::Information, mbOK);
}

void TfrmVSTEditorMenu::ddmMenu_AboutClick() {
  ShowMessageDialog(this, std::string(kProductName) + "\r\n\r\nVersion " + Module().StateVersion(),
                    "About", TMsgDlgType::Information, mbOK);
}

// ---- presets --------------------------------------------------------------------------------

void TfrmVSTEditorMenu::OpenPresetBrowser() {
  TPresetBrowserRequest request;
  // Defaults to the client area less 32 pixels each way.
  GetPresetBrowserSize(request.Width, request.Height);
  std::weak_ptr<int> alive = Alive_;
  // The browser loads the chosen preset or forgets a deleted current one itself.
  request.AfterPresetBrowser = [this, alive] {
    if (alive.expired()) return;
    AfterPresetBrowser();
    UpdatePresetButton();
  };
  glimmerax::OpenPresetBrowser(Module(), *this, std::move(request));
}

void TfrmVSTEditorMenu::SavePresetDialog() {
  TInputTextRequest request;
  request.Owner = this;
  request.Caption = "Save Preset";
  request.Prompt = "Name";
  request.Value = Module().PresetName();
  // Names are limited to 50 characters, and an empty one is accepted.
  request.MaxLength = 50;
  request.AllowEmpty = true;
  std::weak_ptr<int> alive = Alive_;
  DialogService()->InputText(request, [this, alive](bool ok, std::string name) {
    if (!ok || alive.expired()) return;
    // The save may finish later, so its completion checks Alive_ again before touching the button.
    Module().SavePreset(name, this, [this, alive](bool) {
      if (!alive.expired()) UpdatePresetButton();
    });
  });
}

}  // namespace glimmerax
