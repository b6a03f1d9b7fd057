/*
 * Makes a switch drawn from a two-frame image strip. Loaded chooses the dark or bright strip by
 * the active skin's name and reloads the image list. Paint draws the current frame over black.
 * Clicks step the frame. Every change goes through SetFrame, which repaints and raises OnChange
 * unless the control is loading.
 */
#include "kvGuiStitchedSwitch.h"

#include <string_view>

#include "kvResources.h"
#include "kvStyles.h"

namespace glimmerax {

TkvGuiStitchedSwitch::TkvGuiStitchedSwitch() {
  SetBounds(0, 0, kFrameSize, kFrameSize);
}

void TkvGuiStitchedSwitch::Loaded() {
  TControl::Loaded();
  const TSkin* skin = TStyleManager::ActiveSkin();
  const bool dark = skin != nullptr && (skin->Name == std::string_view("Carbon") ||
                                        skin->Name == std::string_view("Amakrits"));
  ImageName_ = dark ? "STITCHED_ONOFF_DARK" : "STITCHED_ONOFF_BRIGHT";
  Images_.Clear();
  Images_.AddStrip(LoadResourceImage(ImageName_));
  Invalidate();
}

void TkvGuiStitchedSwitch::SetValue(bool v) {
  SetFrame(v ? 1 : 0);
}

void TkvGuiStitchedSwitch::SetFrame(int32_t frame) {
  // Setting the frame already shown does nothing, so OnChange fires only on a real change.
  if (frame == Frame_) return;
  Frame_ = frame;
  Invalidate();
  if (!IsLoading() && OnChange) OnChange(this);
}

void TkvGuiStitchedSwitch::Paint(TCanvas& canvas) {
  canvas.FillRect(ClientRect(), clBlack);
  if (const TImage* image = Images_.Get(Frame_)) canvas.DrawImage(*image, 0, 0);
  TControl::Paint(canvas);
}

void TkvGuiStitchedSwitch::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  bool continueDown = true;
  // A handler can veto the press by clearing continueDown. Then neither the frame nor the base
  // handling changes.
  if (OnBeforeMouseDown) OnBeforeMouseDown(this, button, shift, x, y, continueDown);
  if (!continueDown) return;
  // Left steps forward and Right steps back, both wrapping. With two frames, each click toggles;
  // for example, Right from frame 0 gives (0+2-1)%2 = 1.
  if (button == TMouseButton::Left)
    SetFrame((Frame_ + 1) % kFrameCount);
  else if (button == TMouseButton::Right)
    SetFrame((Frame_ + kFrameCount - 1) % kFrameCount);
  TControl::MouseDown(button, shift, x, y);
}

}  // namespace glimmerax
