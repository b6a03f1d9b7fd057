// kvGuiPanel: a rounded panel that takes its colours from the active skin.
#pragma once

#include <cstdint>

#include "kvControl.h"

namespace glimmerax {

class TkvGuiPanel : public TControl {
 public:
  TkvGuiPanel();

  // The rounded panel itself.
  TColor PanelColor = clWhite;
  TColor BorderColor = clWhite;
  float BorderWidth = 1.0f;
  float BorderRadius = 10.0f;
  bool BorderVisible = true;
  uint8_t Alpha = 255;      // opacity of fill and border over the parent
  bool Transparent = true;  // false: the corners outside the shape get the parent's colour

  // Skin rules, applied once when loading completes.
  bool DimBorderColor = false;
  bool PanelGroupColor = false;
  bool UseStyles = true;

  // Raised at the end of every paint of the panel (before its children paint).
  TNotifyEvent OnPaint;

  void Paint(TCanvas& canvas) override;

 protected:
  void Loaded() override;
};

}  // namespace glimmerax
