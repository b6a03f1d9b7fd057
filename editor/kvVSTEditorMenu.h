// kvVSTEditorMenu: the frame of the plugin window: the heading (name, main menu, preset
// button, info line), the main menu, and the binding between controls and parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kvMenus.h"
#include "kvPopupMenu.h"
#include "kvVSTEditorBase.h"

namespace glimmerax {

class TkvGuiPanel;
class TkvMenuButton;
class TkvSpTBXSpeedButton;
class TLabel;

class TfrmVSTEditorMenu : public TfrmVSTEditorBase {
 public:
  explicit TfrmVSTEditorMenu(TVSTPluginBase& module);
  ~TfrmVSTEditorMenu() override;

  std::string UserGuidePath;

  TkvGuiPanel* panHeading = nullptr;
  TkvMenuButton* btnMenu = nullptr;
  TLabel* lblName = nullptr;
  TkvSpTBXSpeedButton* btnPresets = nullptr;
  TkvGuiPanel* panInfo = nullptr;
  TLabel* lblInfo = nullptr;
  TTimer timInfo;
  TkvPopupMenu ddmMenu;
  TMenuItem* ddmMenu_Init = nullptr;
  TMenuItem* ddmMenu_LoadPreset = nullptr;
  TMenuItem* ddmMenu_SavePreset = nullptr;
  TMenuItem* ddmMenu_TeachCC = nullptr;
  TMenuItem* ddmMenu_MidiCCLearn = nullptr;
  TMenuItem* ddmMenu_MidiSetCC = nullptr;
  TMenuItem* ddmMenu_MidiCCRemove = nullptr;
  TMenuItem* ddmMain_LowestOctave = nullptr;
  TMenuItem* ddmMain_Skin = nullptr;
  TMenuItem* ddmMenu_OpenUserGuide = nullptr;
  TMenuItem* ddmMenu_About = nullptr;

  // Virtual operations, in the frame's order.
  void UpdatePresetButton() override;
  virtual void ParameterChanging(std::string_view /*shortName*/, TControl* /*control*/,
                                 double /*value*/) {}
  virtual void CancelMidiLearn();
  virtual void ShowParameterInfo(std::string_view /*shortName*/) {}
  virtual void ClearInfo() { ShowInfo(""); }
  virtual void AfterInit() {}
  virtual void AfterPresetBrowser() {}
  virtual std::string GetParameterName(std::string_view shortName) const {
    return std::string(shortName);
  }
  virtual void GetPresetBrowserSize(int32_t& width, int32_t& height) const {
    width = ClientWidth() - 32;
    height = ClientHeight() - 32;
  }
  virtual int32_t GetTeachCCNumber() const { return -1; }
  virtual void InitPreset();
  // Whether the control should react to the press as usual.
  virtual bool ControlMouseDown(std::string_view shortName, const std::function<void()>& refresh,
                                TShiftState shift);
  virtual void ControlChanged(std::string_view shortName, TControl* control, double value);
  virtual void UpdateControl(std::string_view shortName, TControl* control);
  virtual void ShowInfo(const std::string& text);

  void OpenPresetBrowser();
  void SavePresetDialog();
  void StartMidiLearn(std::string_view shortName);
  void SetMidiCCDialog(std::string_view shortName);

  // The frame's part of the host's idle: what other threads handed over since the last.
  virtual void EditorIdle();
  void IdleRefresh() override;

  // Menu handlers, also for a derived form that replaces one.
  virtual void ddmMenuPopup();
  void ddmMenu_InitClick();
  void ddmMenu_TeachCCClick();
  void ddmMenu_MidiCCLearnClick();
  void ddmMenu_MidiSetCCClick();
  void ddmMain_LowestOctaveClick(int32_t octave);
  void ddmMain_Skin_CarbonClick(TMenuItem* item);
  void ddmMenu_OpenUserGuideClick();
  void ddmMenu_AboutClick();

 protected:
  void DoShow() override;
  void panMainClick() override;
  // Dialog completions may arrive after the window closed: they check this first.
  std::shared_ptr<int> Alive_ = std::make_shared<int>(0);

 private:
  void RemoveMidiCCClick(TMenuItem* item);
  std::string shownPresetName_;
};

// The "MIDI CC Remove" order: by controller number, then by name, ignoring case.
bool MidiCCRemoveOrder(int32_t ccA, std::string_view nameA, int32_t ccB, std::string_view nameB);

}  // namespace glimmerax
