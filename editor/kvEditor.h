// kvEditor: the plugin's editor window: the frame around the editor of one sequence at a
// time (sequence buttons, title and switch, the step editor with its menu and arrows, and
// the bottom row of settings). Settings go through the host parameters; the steps and the
// title are written into the sequence by the window itself. [GUI thread only]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kvBinClipboard.h"
#include "kvGraphics.h"
#include "kvPlugin.h"
#include "kvPopupMenu.h"
#include "kvVSTEditorMenu.h"

namespace glimmerax {

class TGlimmeraxSequencerControl;
class TkvGuiStitchedSwitch;
class TkvMenuButton;
class TkvNumericInput;
class TkvSpTBXSpeedButton;
class TLabel;

class TfrmEditor : public TfrmVSTEditorMenu, public ISequenceEditor {
 public:
  explicit TfrmEditor(TVSTPlugin& module);
  ~TfrmEditor() override;

  TVSTPlugin& Plugin() const noexcept { return Plugin_; }

  TLabel* lblSeqHeading = nullptr;
  TkvGuiStitchedSwitch* switchActive = nullptr;
  TkvSpTBXSpeedButton* btnSeq[kSequenceCount] = {};
  TGlimmeraxSequencerControl* CCSequencer = nullptr;
  TkvMenuButton* btnSeqMenu = nullptr;
  TkvSpTBXSpeedButton* btnUp = nullptr;
  TkvSpTBXSpeedButton* btnDown = nullptr;
  TkvSpTBXSpeedButton* btnLeft = nullptr;
  TkvSpTBXSpeedButton* btnRight = nullptr;
  TkvNumericInput* inputSteps = nullptr;
  TkvNumericInput* inputChannel = nullptr;
  TkvNumericInput* inputCC = nullptr;
  TkvSpTBXSpeedButton* btnRate = nullptr;
  TkvSpTBXSpeedButton* btnRateType = nullptr;
  TkvSpTBXSpeedButton* btnOrder = nullptr;
  TkvSpTBXSpeedButton* btnTrigger = nullptr;
  TkvGuiStitchedSwitch* switchSmooth = nullptr;

  TImageList ImageList;
  TBinClipboard BinClipboard;
  TkvPopupMenu ddmRate;
  TkvPopupMenu ddmRateType;
  TkvPopupMenu ddmOrder;
  TkvPopupMenu ddmTrigger;
  TkvPopupMenu ddmSeqMenu;
  TMenuItem* ddmSeqMenu_Paste = nullptr;
  TkvPopupMenu popSeqTitle;

  // The window's operations.
  void UpdateControls() override;
  void UpdateSequenceButtons() override;
  void LoadSteps();
  void EditTitle();

  // ISequenceEditor
  void SequenceSelected() override;
  void ShowPlayingStep(int32_t stepNo) override;

  // Frame overrides.
  void ShowParameterInfo(std::string_view shortName) override;
  std::string GetParameterName(std::string_view shortName) const override;
  int32_t GetTeachCCNumber() const override;
  void ddmMenuPopup() override;

  // Handlers, also for tests that drive the window without a mouse.
  void btnSeqClick(int32_t index);
  void ddmSeqMenuPopup();
  void ddmSeqMenu_PasteClick();
  void btnUpClick();
  void btnDownClick();
  void btnLeftClick();
  void btnRightClick();

 protected:
  void DoShow() override;

 private:
  void CCSequencerModifiedValue(int32_t stepNo);
  void CCSequencerDisplayValue(int32_t stepNo);
  void LoadArrowImages();
  void FillValueMenu(TkvPopupMenu& menu, const TValueList& table, TkvSpTBXSpeedButton* button,
                     const char* shortName);
  TkvSpTBXSpeedButton* AddValueButton(const char* name, TkvPopupMenu& menu, int32_t x,
                                      int32_t width, int32_t height);
  void ShowStepText(int32_t stepNo);
  // The up and down arrows: by 5 with Ctrl, the random ranges with Alt.
  void ShiftSteps(int32_t direction);

  TVSTPlugin& Plugin_;
};

// The groups of the numeric inputs' value lists: "16 -   1" ... "64 - 49" for the steps,
// groups of ten captioned "127 - 121" ... "  10 -     0" for the controller number.
std::string StepsPopupGroup(int32_t value);
std::string CCPopupGroup(int32_t value);
// The info text of a step: "Step: 5  Value: 64", with " <=> 80" for a random range.
std::string StepInfoText(const TCCStepItem& step, int32_t stepNo);

}  // namespace glimmerax
