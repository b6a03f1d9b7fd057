// kvMenuButton: the square button with the three-bar glyph that opens a window's menu.
#pragma once

#include "kvGraphics.h"
#include "kvSpeedButton.h"

namespace glimmerax {

class TkvMenuButton : public TSpeedButton {
 public:
  TkvMenuButton();

  // The skin's glyphs: 0 at rest, 1 while pressed. Empty without a skin.
  const TImageList& Glyphs() const noexcept { return Glyphs_; }

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Loaded() override;

 private:
  TImageList Glyphs_{16, 16};
  TImageList PlainGlyphs_{16, 16};  // the system look's black bars
};

}  // namespace glimmerax
