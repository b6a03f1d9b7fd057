// A canvas that records what was drawn, in window coordinates, so that tests can ask what a
// control painted and where (text, fills, images) without a window.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/kvCanvas.h"
#include "toolkit/kvResources.h"

namespace glimmerax::test {

// One recorded call. Fields a kind does not use keep their defaults; Rect is already offset by
// every Translate in effect, and Clip is the clip at the moment of the call.
struct DrawOp {
  enum Kind { Fill, Frame, Line, RoundRect, Gradient, Polygon, Image, Text } Type;
  TRect Rect;        // window coordinates (for Text: the layout rectangle)
  TColor Color = 0;  // fill or text colour
  // For Frame and Line a copy of Color; for Gradient the bottom colour; for RoundRect the border
  // colour.
  TColor Border = 0;
  // Stroke width for Frame, Line and RoundRect's border; zero for the other kinds.
  float Width = 0;
  uint8_t Alpha = 255;
  // The text for Text ops; for RoundRect and Gradient the radius as std::to_string writes it, so
  // 4.0f reads "4.000000".
  std::string Str;
  TFont Font{};
  TTextFormat Format{};
  uint64_t ImageId = 0;
  TRect Clip;  // the clip in effect
};

class RecordingCanvas : public TCanvas {
 public:
  // The bottom state has no offset and a clip wide enough to admit any rect a test draws. Restore
  // never pops it, so an unmatched Restore leaves it in place.
  RecordingCanvas() { Stack_.push_back({0, 0, {-100000, -100000, 100000, 100000}}); }

  // Save copies the current offset and clip, so the matching Restore undoes any Translate and
  // ClipRect calls made after it.
  void Save() override { Stack_.push_back(Stack_.back()); }
  void Restore() override {
    if (Stack_.size() > 1) Stack_.pop_back();
  }
  // Offsets add up: Translate(10, 0) then Translate(5, 3) puts local (0, 0) at window (15, 3).
  void Translate(int32_t dx, int32_t dy) override {
    Stack_.back().X += dx;
    Stack_.back().Y += dy;
  }
  // The new rect is turned into window coordinates first and then intersected with the current
  // clip, so the clip can only shrink until Restore.
  void ClipRect(const TRect& r) override {
    Stack_.back().Clip = Stack_.back().Clip.Intersect(Abs(r));
  }
  void FillRect(const TRect& r, TColor color, uint8_t alpha) override {
    Push(Op(DrawOp::Fill, Abs(r), color, 0, 0, alpha));
  }
  void FrameRect(const TRect& r, TColor color, float width, uint8_t alpha) override {
    Push(Op(DrawOp::Frame, Abs(r), color, color, width, alpha));
  }
  void Line(float x1, float y1, float x2, float y2, TColor color, float width,
            uint8_t alpha) override {
    const auto& s = Stack_.back();
    // The endpoints are cut to whole pixels and stored as they came, first point in Left/Top and
    // second in Right/Bottom, so Rect may be reversed: Line(1.7, 2, 0, 5) under an offset of (10,
    // 0) gives {11, 2, 10, 5}.
    TRect r{static_cast<int32_t>(x1) + s.X, static_cast<int32_t>(y1) + s.Y,
            static_cast<int32_t>(x2) + s.X, static_cast<int32_t>(y2) + s.Y};
    Push(Op(DrawOp::Line, r, color, color, width, alpha));
  }
  void RoundRect(const TRect& r, float radius, TColor fill, uint8_t fillAlpha, TColor border,
                 float borderWidth, uint8_t) override {
    // The border's alpha argument is not recorded; Alpha holds the fill's.
    DrawOp op = Op(DrawOp::RoundRect, Abs(r), fill, border, borderWidth, fillAlpha);
    op.Str = std::to_string(radius);
    Push(op);
  }
  // Recorded with the top colour as Color and the bottom one as Border.
  void GradientRect(const TRect& r, float radius, TColor top, TColor bottom) override {
    DrawOp op = Op(DrawOp::Gradient, Abs(r), top, bottom);
    op.Str = std::to_string(radius);
    Push(op);
  }
  void FillPolygon(const std::vector<TPoint>& points, TColor color, uint8_t alpha) override {
    // Starts inverted so that the first point sets every edge; with no points the rect stays
    // inverted, {100000, 100000, -100000, -100000} before the offset.
    TRect r{100000, 100000, -100000, -100000};
    for (auto p : points) {
      r.Left = std::min(r.Left, p.X);
      r.Top = std::min(r.Top, p.Y);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::max(r.Bottom, p.Y);
    }
    Push(Op(DrawOp::Polygon, Abs(r), color, 0, 0, alpha));
  }
  void DrawImage(const TImage& image, int32_t x, int32_t y, uint8_t alpha) override {
    // Only the image's position, size and Id are kept, the Id being what tells images apart.
    DrawOp op =
        Op(DrawOp::Image, Abs(TRect::XYWH(x, y, image.Width(), image.Height())), 0, 0, 0, alpha);
    op.ImageId = image.Id();
    Push(op);
  }
  void Text(const TRect& r, std::string_view text, const TFont& font,
            const TTextFormat& format) override {
    // The text's colour comes from the font.
    DrawOp op = Op(DrawOp::Text, Abs(r), font.Color);
    op.Str = std::string(text);
    op.Font = font;
    op.Format = format;
    Push(op);
  }
  float TextWidth(std::string_view text, const TFont& font) override {
    return MeasureText(text, font);
  }

  // The first text op with exactly this string, or null.
  const DrawOp* FindText(std::string_view s) const {
    for (const auto& op : Ops) {
      if (op.Type == DrawOp::Text && op.Str == s) return &op;
    }
    return nullptr;
  }
  bool HasText(std::string_view s) const { return FindText(s) != nullptr; }
  // Clears only the ops; the offset and clip stack stay as they are.
  void Clear() { Ops.clear(); }

  // Every op in drawing order, public so that tests can inspect or filter them directly.
  std::vector<DrawOp> Ops;

 private:
  struct State {
    int32_t X, Y;
    TRect Clip;
  };
  // Fields that are not passed keep DrawOp's defaults.
  static DrawOp Op(DrawOp::Kind kind, const TRect& r, TColor color, TColor border = 0,
                   float width = 0, uint8_t alpha = 255) {
    DrawOp op{};
    op.Type = kind;
    op.Rect = r;
    op.Color = color;
    op.Border = border;
    op.Width = width;
    op.Alpha = alpha;
    return op;
  }
  TRect Abs(const TRect& r) const { return r.Offset(Stack_.back().X, Stack_.back().Y); }
  // Stamps the clip in effect now, so each op keeps the clip of its own call even after a later
  // Restore.
  void Push(DrawOp op) {
    op.Clip = Stack_.back().Clip;
    Ops.push_back(std::move(op));
  }
  std::vector<State> Stack_;
};

}  // namespace glimmerax::test
