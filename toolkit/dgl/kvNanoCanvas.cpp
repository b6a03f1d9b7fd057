#include "kvNanoCanvas.h"

#include <cmath>

#include "kvResources.h"
#include "kvUnicode.h"
#include "src/nanovg/nanovg.h"

namespace glimmerax {

namespace {

// An image not drawn in this many frames gives its texture back. Frames are drawn only
// when something changed, so this is about menus and dialogs that closed.
constexpr uint64_t kImageKeepFrames = 60;

const char* const kEllipsis = "...";

bool IsOddWidth(float width) noexcept {
  const float whole = std::round(width);
  return std::fabs(width - whole) < 0.01f && std::fmod(whole, 2.0f) == 1.0f;
}

}  // namespace

std::string EllipsizedText(std::string_view text, const TFont& font, float width) {
  if (MeasureText(text, font) <= width) return std::string(text);
  // Character boundaries, so that a cut never splits a UTF-8 sequence.
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size();) {
    i += Utf8CharLength(text, i);
    ends.push_back(i < text.size() ? i : text.size());
  }
  // Widths grow with length: the longest start that fits, by bisection.
  size_t lo = 0, hi = ends.size();  // lo characters fit; hi do not
  auto fits = [&](size_t chars) {
    std::string candidate(text.substr(0, chars == 0 ? 0 : ends[chars - 1]));
    candidate += kEllipsis;
    return MeasureText(candidate, font) <= width;
  };
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  std::string out(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
  out += kEllipsis;
  return out;
}

TNanoCanvas::TNanoCanvas(DGL::NanoVG& vg) : Vg_(vg) {}

TNanoCanvas::~TNanoCanvas() = default;

void TNanoCanvas::LoadFonts() {
  FontsLoaded_ = true;
  const TFontData regular = EmbeddedFont(false);
  const TFontData bold = EmbeddedFont(true);
  // The data is static: NanoVG must not free it.
  if (regular.Data != nullptr) {
    FontRegular_ = Vg_.createFontFromMemory("glimmerax-regular", regular.Data,
                                            static_cast<uint>(regular.Size), false);
  }
  if (bold.Data != nullptr) {
    FontBold_ =
        Vg_.createFontFromMemory("glimmerax-bold", bold.Data, static_cast<uint>(bold.Size), false);
  }
  if (FontBold_ < 0) FontBold_ = FontRegular_;
}

void TNanoCanvas::BeginFrame() {
  if (!FontsLoaded_) LoadFonts();
  ++Frame_;
}

void TNanoCanvas::EndFrame() {
  for (auto it = Images_.begin(); it != Images_.end();) {
    if (Frame_ - it->second.LastFrame > kImageKeepFrames) {
      it = Images_.erase(it);
    } else {
      ++it;
    }
  }
}

void TNanoCanvas::Save() {
  Vg_.save();
}
void TNanoCanvas::Restore() {
  Vg_.restore();
}

void TNanoCanvas::Translate(int32_t dx, int32_t dy) {
  Vg_.translate(static_cast<float>(dx), static_cast<float>(dy));
}

void TNanoCanvas::ClipRect(const TRect& r) {
  Vg_.intersectScissor(static_cast<float>(r.Left), static_cast<float>(r.Top),
                       static_cast<float>(std::max(0, r.Width())),
                       static_cast<float>(std::max(0, r.Height())));
}

void TNanoCanvas::Fill(TColor color, uint8_t alpha) {
  Vg_.fillColor(GetRValue(color), GetGValue(color), GetBValue(color), alpha);
  Vg_.fill();
}

void TNanoCanvas::Stroke(TColor color, uint8_t alpha, float width) {
  Vg_.strokeColor(GetRValue(color), GetGValue(color), GetBValue(color), alpha);
  Vg_.strokeWidth(width);
  Vg_.stroke();
}

void TNanoCanvas::FillRect(const TRect& r, TColor color, uint8_t alpha) {
  if (r.Empty() || alpha == 0) return;
  Vg_.beginPath();
  Vg_.rect(static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Width()),
           static_cast<float>(r.Height()));
  Fill(color, alpha);
}

void TNanoCanvas::GradientRect(const TRect& r, float radius, TColor top, TColor bottom) {
  if (r.Empty()) return;
  const float x = static_cast<float>(r.Left), y = static_cast<float>(r.Top);
  const float w = static_cast<float>(r.Width()), h = static_cast<float>(r.Height());
  Vg_.beginPath();
  if (radius > 0.0f) {
    Vg_.roundedRect(x, y, w, h, radius);
  } else {
    Vg_.rect(x, y, w, h);
  }
  // From the centre of the first row to the centre of the last, so both show their colour.
  const auto color = [](TColor c) { return DGL::Color(GetRValue(c), GetGValue(c), GetBValue(c)); };
  Vg_.fillPaint(Vg_.linearGradient(x, y + 0.5f, x, y + h - 0.5f, color(top), color(bottom)));
  Vg_.fill();
}

void TNanoCanvas::FrameRect(const TRect& r, TColor color, float width, uint8_t alpha) {
  if (r.Empty() || alpha == 0 || width <= 0.0f) return;
  // The stroke is centred on its path: half a width in keeps it inside r and on whole pixels.
  const float half = width / 2.0f;
  const float w = static_cast<float>(r.Width()) - width;
  const float h = static_cast<float>(r.Height()) - width;
  if (w <= 0.0f || h <= 0.0f) {
    FillRect(r, color, alpha);
    return;
  }
  Vg_.beginPath();
  Vg_.rect(static_cast<float>(r.Left) + half, static_cast<float>(r.Top) + half, w, h);
  Stroke(color, alpha, width);
}

void TNanoCanvas::Line(float x1, float y1, float x2, float y2, TColor color, float width,
                       uint8_t alpha) {
  if (alpha == 0 || width <= 0.0f) return;
  // An odd width centred on a pixel edge would smear over two pixels: move it to the
  // pixel centres across the line. Along the line the ends stay put (butt caps), so a
  // line covers its first pixel and stops before its last, as on Windows.
  float ox = 0.0f, oy = 0.0f;
  if (IsOddWidth(width)) {
    if (y1 == y2) {
      oy = 0.5f;
    } else if (x1 == x2) {
      ox = 0.5f;
    } else {
      ox = oy = 0.5f;
    }
  }
  Vg_.beginPath();
  Vg_.moveTo(x1 + ox, y1 + oy);
  Vg_.lineTo(x2 + ox, y2 + oy);
  Vg_.lineCap(DGL::NanoVG::BUTT);
  Stroke(color, alpha, width);
}

void TNanoCanvas::RoundRect(const TRect& r, float radius, TColor fill, uint8_t fillAlpha,
                            TColor border, float borderWidth, uint8_t borderAlpha) {
  if (r.Empty()) return;
  const float x = static_cast<float>(r.Left), y = static_cast<float>(r.Top);
  const float w = static_cast<float>(r.Width()), h = static_cast<float>(r.Height());
  if (fillAlpha > 0) {
    Vg_.beginPath();
    Vg_.roundedRect(x, y, w, h, radius);
    Fill(fill, fillAlpha);
  }
  if (borderWidth > 0.0f && borderAlpha > 0 && w > borderWidth && h > borderWidth) {
    const float half = borderWidth / 2.0f;
    Vg_.beginPath();
    Vg_.roundedRect(x + half, y + half, w - borderWidth, h - borderWidth,
                    std::max(0.0f, radius - half));
    Stroke(border, borderAlpha, borderWidth);
  }
}

void TNanoCanvas::FillPolygon(const std::vector<TPoint>& points, TColor color, uint8_t alpha) {
  if (points.size() < 3 || alpha == 0) return;
  Vg_.beginPath();
  Vg_.moveTo(static_cast<float>(points[0].X), static_cast<float>(points[0].Y));
  for (size_t i = 1; i < points.size(); ++i) {
    Vg_.lineTo(static_cast<float>(points[i].X), static_cast<float>(points[i].Y));
  }
  Vg_.closePath();
  Fill(color, alpha);
}

void TNanoCanvas::DrawImage(const TImage& image, int32_t x, int32_t y, uint8_t alpha) {
  if (image.Empty() || alpha == 0) return;
  auto it = Images_.find(image.Id());
  if (it == Images_.end()) {
    // Pixels are 0xAABBGGRR: R, G, B, A in memory, as NanoVG takes them. Nearest
    // sampling keeps pixel art sharp.
    const auto* data = reinterpret_cast<const uchar*>(image.Pixels().data());
    auto handle =
        Vg_.createImageFromRGBA(static_cast<uint>(image.Width()), static_cast<uint>(image.Height()),
                                data, NVG_IMAGE_NEAREST);
    TCachedImage cached;
    cached.Image = std::make_unique<DGL::NanoImage>(handle);
    it = Images_.emplace(image.Id(), std::move(cached)).first;
  }
  it->second.LastFrame = Frame_;
  if (!it->second.Image->isValid()) return;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float w = static_cast<float>(image.Width()), h = static_cast<float>(image.Height());
  Vg_.beginPath();
  Vg_.rect(fx, fy, w, h);
  Vg_.fillPaint(
      Vg_.imagePattern(fx, fy, w, h, 0.0f, *it->second.Image, static_cast<float>(alpha) / 255.0f));
  Vg_.fill();
}

void TNanoCanvas::Text(const TRect& r, std::string_view text, const TFont& font,
                       const TTextFormat& format) {
  if (text.empty() || r.Empty() || FontRegular_ < 0) return;
  const std::string shown = format.Ellipsis
                                ? EllipsizedText(text, font, static_cast<float>(r.Width()))
                                : std::string(text);
  if (shown.empty()) return;

  Vg_.fontFaceId(font.Bold ? FontBold_ : FontRegular_);
  Vg_.fontSize(RenderFontSize(font));
  float ascender = 0.0f, descender = 0.0f, lineHeight = 0.0f;
  Vg_.textMetrics(&ascender, &descender, &lineHeight);

  // Placed with the toolkit's own measure, so that layout and drawing agree; whole
  // pixels keep the glyphs sharp.
  const float width = MeasureText(shown, font);
  float x = static_cast<float>(r.Left);
  if (format.HAlign == THAlign::Center) {
    x += (static_cast<float>(r.Width()) - width) / 2.0f;
  } else if (format.HAlign == THAlign::Right) {
    x = static_cast<float>(r.Right) - width;
  }
  float baseline = 0.0f;
  const float textHeight = ascender - descender;  // descender is negative
  switch (format.VAlign) {
    case TVAlign::Top:
      baseline = static_cast<float>(r.Top) + ascender;
      break;
    case TVAlign::Center:
      baseline = static_cast<float>(r.Top) + (static_cast<float>(r.Height()) - textHeight) / 2.0f +
                 ascender;
      break;
    case TVAlign::Bottom:
      baseline = static_cast<float>(r.Bottom) + descender;
      break;
  }

  if (format.Clip) {
    Vg_.save();
    ClipRect(r);
  }
  Vg_.fillColor(GetRValue(font.Color), GetGValue(font.Color), GetBValue(font.Color), 255);
  Vg_.textAlign(DGL::NanoVG::ALIGN_LEFT | DGL::NanoVG::ALIGN_BASELINE);
  Vg_.text(std::round(x), std::round(baseline), shown.c_str(), nullptr);
  if (font.Underline) {
    const TUnderline line = UnderlineFor(font);
    Vg_.beginPath();
    Vg_.rect(std::round(x), std::round(baseline) + static_cast<float>(line.Offset),
             std::round(width), static_cast<float>(line.Thickness));
    Vg_.fill();
  }
  if (format.Clip) Vg_.restore();
}

float TNanoCanvas::TextWidth(std::string_view text, const TFont& font) {
  return MeasureText(text, font);
}

}  // namespace glimmerax
