/*
 * Paints a rounded panel whose fill and border colours can come from the active skin. Loaded picks
 * these colours once, after loading. If UseStyles is off or no skin is active, the fields keep
 * whatever was assigned to them. Paint fills the corners with the parent's colour when the panel
 * is not transparent, then draws the shape with the same Alpha for fill and border. It then paints
 * the base control and finally raises OnPaint.
 */
#include "kvGuiPanel.h"

#include <string_view>

#include "kvCommon.h"
#include "kvForms.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

constexpr uint8_t kDimPercent = 25;

// What shows around the rounded shape when the panel is not transparent.
TColor ParentColor(const TControl* parent) {
  // A panel parent contributes its rounded fill rather than any outer colour, so nested panels
  // blend.
  if (auto* panel = dynamic_cast<const TkvGuiPanel*>(parent)) return panel->PanelColor;
  if (auto* form = dynamic_cast<const TForm*>(parent)) return form->Color;
  if (auto* box = dynamic_cast<const TContainer*>(parent)) return box->Color;
  return StyleColor(TSkinColor::Window);
}

}  // namespace

TkvGuiPanel::TkvGuiPanel() {
  SetBounds(0, 0, 185, 41);
}

void TkvGuiPanel::Loaded() {
  TControl::Loaded();
  const TSkin* skin = TStyleManager::ActiveSkin();
  if (!UseStyles || skin == nullptr) return;
  const TSkin& s = *skin;
  const bool light = s.Name == std::string_view("Light");

  if (PanelGroupColor)
    PanelColor = light ? s[TSkinColor::GenericBackground] : s[TSkinColor::CategoryPanelGroup];
  else
    PanelColor = s[TSkinColor::Panel];

  BorderColor = s[TSkinColor::HintGradientBase];
  // The dimmed border is darkened by kDimPercent.
  if (DimBorderColor) BorderColor = DarkenColor(BorderColor, kDimPercent);
  // On the white skin a darkened white border would vanish: it gets a grey one instead.
  if (light) {
    BorderColor = s[TSkinColor::Border];
    if (DimBorderColor) BorderColor = LightenColor(BorderColor, kDimPercent);
  }
  Invalidate();
}

void TkvGuiPanel::Paint(TCanvas& canvas) {
  const TRect r = ClientRect();
  // When Transparent is set, the corners are left unpainted.
  if (!Transparent) canvas.FillRect(r, ParentColor(Parent()));
  // A hidden border is drawn with zero width.
  const float border = BorderVisible ? BorderWidth : 0.0f;
  canvas.RoundRect(r, BorderRadius, PanelColor, Alpha, BorderColor, border, Alpha);
  TControl::Paint(canvas);
  if (OnPaint) OnPaint(this);
}

}  // namespace glimmerax
