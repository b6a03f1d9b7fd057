// kvVSTEditorBase: the borderless form that fills the host's window: background texture,
// the main panel, focus under the mouse and the activation delay.
#pragma once

#include <cstdint>

#include "kvForms.h"
#include "kvGraphics.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

class TkvGuiPanel;

class TfrmVSTEditorBase : public TForm, public IPluginEditor {
 public:
  // The editor window's size.
  static constexpr int32_t kWidth = 786;
  static constexpr int32_t kHeight = 421;

  explicit TfrmVSTEditorBase(TVSTPluginBase& module);
  ~TfrmVSTEditorBase() override;

  TVSTPluginBase& Module() const noexcept { return Module_; }

  TImage BackgroundBitmap;
  // Set 100 ms after the window was shown; the playing step shows only from then on.
  bool FormActivated = false;
  // Set while controls take their parameters' values: their change events must not write back.
  bool Updating = false;

  TkvGuiPanel* panMain = nullptr;
  TTimer timFormActivated;

  virtual void UpdateControls() {}
  virtual void UpdatePresetButton() {}

  // Once the form is the window's main form: finishes loading and shows it.
  void ShowEditor();

  // Gives the focus to the control under the mouse, unless it is a skinned button.
  void FocusControlUnderMouse() noexcept;

  // IPluginEditor
  void IdleRefresh() override { UpdateControls(); }
  IDialogService* DialogService() noexcept override { return TForm::DialogService(); }

  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void DoShow() override;
  // The height of the top-aligned part above panMain.
  void LayoutMain(int32_t topAligned);
  virtual void panMainClick() { FocusControlUnderMouse(); }

 private:
  TVSTPluginBase& Module_;
};

}  // namespace glimmerax
