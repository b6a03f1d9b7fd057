// kvPresetsForm: the preset browser. Lists the preset files of one folder in three
// columns; the user picks one to load, deletes one, or opens the folder in the file
// manager. A popup: a press outside closes it (Cancel) and goes on to what lies beneath.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvForms.h"
#include "kvGuiPanel.h"
#include "kvPopupMenu.h"
#include "kvSpTBXSpeedButton.h"
#include "kvStdCtrls.h"
#include "kvSystem.h"

namespace glimmerax {

class TVSTPluginBase;

class TfrmPresets : public TForm {
 public:
  // The size the form was designed at; the opener sets the real one.
  static constexpr int32_t kDesignWidth = 544;
  static constexpr int32_t kDesignHeight = 289;

  TfrmPresets();
  ~TfrmPresets() override;

  TkvGuiPanel* panMain = nullptr;
  TLabel* lblCaption = nullptr;
  TListBox* lstPresets = nullptr;
  TkvSpTBXSpeedButton* btnOK = nullptr;
  TkvSpTBXSpeedButton* btnCancel = nullptr;
  TkvPopupMenu popMenu;
  TMenuItem* popMenu_Open = nullptr;
  TMenuItem* popMenu_Delete = nullptr;
  TMenuItem* popMenu_Explorer = nullptr;

  // Set by the opener before showing. The folder ends with a path delimiter.
  std::string PresetsFolder;
  std::string PresetName;

  // The chosen preset's path; meaningful after the form closed with OK.
  std::string SelectedFileName() const;

  // Opens a folder in the file manager; tests put a recorder here.
  std::function<bool(const std::string& folder)> ShowFolder;
  // Runs once the form is freed after it closed (not when its window goes away with it).
  std::function<void()> OnFreed;

  void FillList();
  void UpdateButtons();

  void Paint(TCanvas& canvas) override;
  bool DialogKey(uint32_t key, TShiftState shift) override;
  bool PassesOutsidePress(TMouseButton button) const noexcept override;
  void OutsidePress() override;

 protected:
  void Resized() override;

 private:
  void FormShow();
  void panMainResize();
  void lstPresetsDrawItem(TCanvas& canvas, int32_t index, const TRect& rect, TOwnerDrawState state);
  void lstPresetsDblClick();
  void lstPresetsMouseDown(TMouseButton button, int32_t x, int32_t y);
  void popMenuPopup();
  void popMenu_DeleteClick();
  void popMenu_ExplorerClick();

  // The beep a refused key or click would make is off while the form exists.
  platform::TWarningBeepOff BeepOff_;
  std::vector<std::string> Files_;  // names with extension, without folder
  TImage Backdrop_;                 // the background tile over the form's whole size
  std::shared_ptr<int> Life_ = std::make_shared<int>(0);
};

// What the frame needs to open the browser over its window.
struct TPresetBrowserRequest {
  int32_t Width = TfrmPresets::kDesignWidth;
  int32_t Height = TfrmPresets::kDesignHeight;
  // Hook for the frame's AfterPresetBrowser; runs after the browser was freed.
  std::function<void()> AfterPresetBrowser;
  // Tests put a recorder here (see TfrmPresets::ShowFolder).
  std::function<bool(const std::string& folder)> ShowFolder;
};

// Opens the browser over `window` (a control of the editor's window), centred on its
// client area, filled from the module's presets folder and current preset. With OK the
// chosen file is loaded (errors reported over `window`); otherwise a current preset that
// was deleted is forgotten. Once the browser is freed: AfterPresetBrowser, then the
// pending mouse input is flushed. Returns the form, or null when `window` lies in no
// window.
TfrmPresets* OpenPresetBrowser(TVSTPluginBase& module, TControl& window,
                               TPresetBrowserRequest request);

}  // namespace glimmerax
