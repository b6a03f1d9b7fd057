// kvNanoCanvas: TCanvas drawn with DGL's NanoVG. Lines and frames land on whole pixels,
// images are uploaded once per version and text uses the embedded font, measured with
// the same figures as the headless toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "NanoVG.hpp"
#include "kvCanvas.h"

namespace glimmerax {

// The text as drawn in `width` pixels: unchanged when it fits, else the longest start
// (whole characters) that fits followed by "...".
std::string EllipsizedText(std::string_view text, const TFont& font, float width);

class TNanoCanvas final : public TCanvas {
 public:
  explicit TNanoCanvas(DGL::NanoVG& vg);
  // Frees the uploaded images: the window's graphics context must be current.
  ~TNanoCanvas() override;
  TNanoCanvas(const TNanoCanvas&) = delete;
  TNanoCanvas& operator=(const TNanoCanvas&) = delete;

  // Around every frame, inside the NanoVG frame.
  void BeginFrame();
  void EndFrame();
  size_t CachedImageCount() const noexcept { return Images_.size(); }

  void Save() override;
  void Restore() override;
  void Translate(int32_t dx, int32_t dy) override;
  void ClipRect(const TRect& r) override;
  void FillRect(const TRect& r, TColor color, uint8_t alpha = 255) override;
  void GradientRect(const TRect& r, float radius, TColor top, TColor bottom) override;
  void FrameRect(const TRect& r, TColor color, float width = 1.0f, uint8_t alpha = 255) override;
  void Line(float x1, float y1, float x2, float y2, TColor color, float width = 1.0f,
            uint8_t alpha = 255) override;
  void RoundRect(const TRect& r, float radius, TColor fill, uint8_t fillAlpha, TColor border,
                 float borderWidth, uint8_t borderAlpha) override;
  void FillPolygon(const std::vector<TPoint>& points, TColor color, uint8_t alpha = 255) override;
  void DrawImage(const TImage& image, int32_t x, int32_t y, uint8_t alpha = 255) override;
  void Text(const TRect& r, std::string_view text, const TFont& font,
            const TTextFormat& format = {}) override;
  float TextWidth(std::string_view text, const TFont& font) override;

 private:
  struct TCachedImage {
    std::unique_ptr<DGL::NanoImage> Image;
    uint64_t LastFrame = 0;
  };
  void LoadFonts();
  void Fill(TColor color, uint8_t alpha);
  void Stroke(TColor color, uint8_t alpha, float width);

  DGL::NanoVG& Vg_;
  bool FontsLoaded_ = false;
  int FontRegular_ = -1;
  int FontBold_ = -1;
  std::unordered_map<uint64_t, TCachedImage> Images_;
  uint64_t Frame_ = 0;
};

}  // namespace glimmerax
