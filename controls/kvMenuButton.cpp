/*
 * Makes a square speed button showing a menu glyph that swaps images while pressed. Loaded builds
 * two 16-pixel images from one resource, with fuchsia as the transparent colour. With a skin, the
 * black bars are recoloured to the skin's normal and pressed button-text colours; without a skin,
 * two plain copies are used. MouseDown shows image 1 and MouseUp shows image 0.
 */
#include "kvMenuButton.h"

#include "kvResources.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {
const char* const kMenuGlyph = "menu16";
}

TkvMenuButton::TkvMenuButton() {
  SetBounds(0, 0, 26, 26);
  DropDownArrow = false;
}

void TkvMenuButton::Loaded() {
  TSpeedButton::Loaded();
  // Both lists are cleared so that a repeated Loaded does not append more images.
  Glyphs_.Clear();
  PlainGlyphs_.Clear();
  const TImage bars = LoadResourceImage(kMenuGlyph);
  if (const TSkin* skin = TStyleManager::ActiveSkin()) {
    for (TSkinColor role : {TSkinColor::ButtonTextNormal, TSkinColor::ButtonTextPressed}) {
      TImage copy = bars;
      copy.ReplaceColor(clBlack, (*skin)[role]);
      Glyphs_.AddMasked(copy, clFuchsia);
    }
    Images = &Glyphs_;
  } else {
    // The system look keeps the plain black bars, pressed or not.
    PlainGlyphs_.AddMasked(bars, clFuchsia);
    // A second identical copy is added so that index 1 exists while pressed.
    PlainGlyphs_.AddMasked(bars, clFuchsia);
    Images = &PlainGlyphs_;
  }
  ImageIndex = 0;
  Invalidate();
}

void TkvMenuButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  ImageIndex = 1;
  Invalidate();
  TSpeedButton::MouseDown(button, shift, x, y);
}

void TkvMenuButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  ImageIndex = 0;
  Invalidate();
  TSpeedButton::MouseUp(button, shift, x, y);
}

}  // namespace glimmerax
