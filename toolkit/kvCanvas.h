// kvCanvas: what controls paint through. The window adapter implements it with vector
// graphics; tests use a recording canvas. Coordinates are relative to the current origin,
// which the toolkit moves to each control's top-left corner before it paints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kvGraphics.h"

namespace glimmerax {

struct TTextFormat {
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Center;
  bool Clip = true;       // nothing outside the rectangle
  bool Ellipsis = false;  // a text too wide ends in "..."
};

class TCanvas {
 public:
  virtual ~TCanvas() = default;

  // The origin and clip stack. Clip rectangles intersect with the current one.
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(int32_t dx, int32_t dy) = 0;
  virtual void ClipRect(const TRect& r) = 0;

  virtual void FillRect(const TRect& r, TColor color, uint8_t alpha = 255) = 0;
  // A rectangle outline of `width` pixels lying inside r.
  virtual void FrameRect(const TRect& r, TColor color, float width = 1.0f, uint8_t alpha = 255) = 0;
  virtual void Line(float x1, float y1, float x2, float y2, TColor color, float width = 1.0f,
                    uint8_t alpha = 255) = 0;
  // Anti-aliased rounded rectangle; a border width of 0 draws no border.
  virtual void RoundRect(const TRect& r, float radius, TColor fill, uint8_t fillAlpha,
                         TColor border, float borderWidth, uint8_t borderAlpha) = 0;
  // A vertical gradient: `top` along the first pixel row, `bottom` along the last; a radius
  // rounds the corners.
  virtual void GradientRect(const TRect& r, float radius, TColor top, TColor bottom) = 0;
  virtual void FillPolygon(const std::vector<TPoint>& points, TColor color,
                           uint8_t alpha = 255) = 0;
  // The image's own alpha applies; `alpha` scales it.
  virtual void DrawImage(const TImage& image, int32_t x, int32_t y, uint8_t alpha = 255) = 0;
  // One line of text (no wrapping) placed in r.
  virtual void Text(const TRect& r, std::string_view text, const TFont& font,
                    const TTextFormat& format = {}) = 0;
  virtual float TextWidth(std::string_view text, const TFont& font) = 0;
};

// Saves on construction and restores on destruction.
class TCanvasState {
 public:
  explicit TCanvasState(TCanvas& c) : C_(c) { C_.Save(); }
  ~TCanvasState() { C_.Restore(); }
  TCanvasState(const TCanvasState&) = delete;
  TCanvasState& operator=(const TCanvasState&) = delete;

 private:
  TCanvas& C_;
};

}  // namespace glimmerax
