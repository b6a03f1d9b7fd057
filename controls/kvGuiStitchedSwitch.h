// kvGuiStitchedSwitch: an on/off switch drawn from a two-frame image strip.
#pragma once

#include <string>

#include "kvControl.h"
#include "kvGraphics.h"

namespace glimmerax {

class TkvGuiStitchedSwitch : public TControl {
 public:
  static constexpr int32_t kFrameSize = 24;
  static constexpr int32_t kFrameCount = 2;

  TkvGuiStitchedSwitch();

  // True exactly when frame 1 ("on") shows.
  bool Value() const noexcept { return Frame_ == 1; }
  void SetValue(bool v);
  int32_t Frame() const noexcept { return Frame_; }

  TkvBeforeMouseDownEvent OnBeforeMouseDown;
  // Raised whenever the shown frame changes, except while loading.
  TNotifyEvent OnChange;

  const TImageList& Images() const noexcept { return Images_; }
  // The resource the frames came from (empty before loading completed).
  const std::string& ImageName() const noexcept { return ImageName_; }

  void Paint(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Loaded() override;

 private:
  void SetFrame(int32_t frame);
  TImageList Images_{kFrameSize, kFrameSize};
  std::string ImageName_;
  int32_t Frame_ = 0;
};

}  // namespace glimmerax
