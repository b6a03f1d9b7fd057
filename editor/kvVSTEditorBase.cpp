/*
 * Builds the base plugin editor form: a 786 x 421 window with a tiled background image, one
 * translucent main panel laid out below an optional top strip, and a one-shot timer that sets
 * FormActivated once the window has shown. ShowEditor runs NotifyLoaded and then DoShow, which
 * hooks the root window's wheel notification to FocusControlUnderMouse, refreshes the controls and
 * starts the timer. The destructor removes that hook. Presses on the form or on the main panel
 * also move the focus to the control under the pointer.
 */
#include "kvVSTEditorBase.h"

#include "kvGuiPanel.h"
#include "kvResources.h"
#include "kvSpeedButton.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {
constexpr int32_t kMargin = 3;
constexpr int32_t kMainTopMargin = 4;
}  // namespace

TfrmVSTEditorBase::TfrmVSTEditorBase(TVSTPluginBase& module)
    : timFormActivated(this, 100, false), Module_(module) {
  Name = "frmVSTEditorBase";
  Color = StyleColor(TSkinColor::ButtonFace);
  Font.Size = 12.0f;
  Font.Bold = true;
  SetBounds(0, 0, kWidth, kHeight);
  BackgroundBitmap = LoadResourceImage("EditorBackground");

  panMain = Add<TkvGuiPanel>();
  panMain->Name = "panMain";
  panMain->Alpha = 225;
  panMain->BorderVisible = true;
  panMain->BorderColor = clWhite;
  panMain->BorderRadius = 5.0f;
  panMain->BorderWidth = 1.0f;
  panMain->PanelColor = clWhite;
  panMain->Transparent = true;
  panMain->OnClick = [this](TControl*) { panMainClick(); };
  // Top minus the margin gives back the strip height last passed to LayoutMain, so a resize keeps
  // it: LayoutMain(41) puts the top at 45, and 45 - 4 = 41.
  OnResize = [this](TControl*) { LayoutMain(panMain->Top() - kMainTopMargin); };
  LayoutMain(0);

  timFormActivated.OnTimer = [this] {
    // Disabled first so it fires once for each showing.
    timFormActivated.SetEnabled(false);
    FormActivated = true;
  };
}

TfrmVSTEditorBase::~TfrmVSTEditorBase() {
  // The hook captures this form, so the root must stop calling it once the form is destroyed.
  if (TRootWindow* root = Root()) root->OnWheelHandled = nullptr;
}

void TfrmVSTEditorBase::LayoutMain(int32_t topAligned) {
  // With a 786 x 421 client area and a 41-pixel strip, the panel lands at (3, 45) with a size of
  // 780 x 373.
  panMain->SetBounds(kMargin, topAligned + kMainTopMargin, ClientWidth() - 2 * kMargin,
                     ClientHeight() - topAligned - kMainTopMargin - kMargin);
}

void TfrmVSTEditorBase::ShowEditor() {
  NotifyLoaded();
  DoShow();
}

void TfrmVSTEditorBase::DoShow() {
  // The wheel moves the focus too, so that the messages after it reach the control turned.
  if (TRootWindow* root = Root()) root->OnWheelHandled = [this] { FocusControlUnderMouse(); };
  UpdateControls();
  timFormActivated.SetEnabled(true);
  TForm::DoShow();
}

void TfrmVSTEditorBase::Paint(TCanvas& canvas) {
  if (BackgroundBitmap.Empty()) {
    TForm::Paint(canvas);
    return;
  }
  const int32_t w = BackgroundBitmap.Width();
  const int32_t h = BackgroundBitmap.Height();
  // Draws the image repeatedly from the top-left corner, stepping by its own width and height
  // until the client area is covered.
  for (int32_t y = 0; y < ClientHeight(); y += h)
    for (int32_t x = 0; x < ClientWidth(); x += w) canvas.DrawImage(BackgroundBitmap, x, y);
}

void TfrmVSTEditorBase::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TForm::MouseDown(button, shift, x, y);
  FocusControlUnderMouse();
}

void TfrmVSTEditorBase::FocusControlUnderMouse() noexcept {
  try {
    TRootWindow* root = Root();
    if (root == nullptr || !root->MouseInside()) return;
    TControl* c = root->ControlAt(root->MousePos().X, root->MousePos().Y);
    // Skinned buttons never take the focus, and nor do the parents they sit on.
    if (c == nullptr || dynamic_cast<TSpeedButton*>(c) != nullptr) return;
    while (c != nullptr && !c->CanFocus()) c = c->Parent();
    if (c != nullptr && c != root->FocusedControl()) c->SetFocus();
  } catch (...) {
    // A control that cannot take the focus keeps things as they are.
  }
}

}  // namespace glimmerax
