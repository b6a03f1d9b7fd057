// kvGraphics: the toolkit's plain drawing values: colours, rectangles, fonts, images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

// 0x00BBGGRR, red in the low byte, as the family's colour helpers use them.
using TColor = uint32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) noexcept {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
// From the usual #RRGGBB notation.
constexpr TColor HexColor(uint32_t rrggbb) noexcept {
  return RGB(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
             static_cast<uint8_t>(rrggbb));
}
constexpr uint8_t GetRValue(TColor c) noexcept {
  return static_cast<uint8_t>(c);
}
constexpr uint8_t GetGValue(TColor c) noexcept {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t GetBValue(TColor c) noexcept {
  return static_cast<uint8_t>(c >> 16);
}
// The colour num/den of the way from a to b, per channel (truncated towards a).
constexpr TColor BlendColor(TColor a, TColor b, int32_t num, int32_t den) noexcept {
  auto mix = [&](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(x + (static_cast<int32_t>(y) - x) * num / den);
  };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
             mix(GetBValue(a), GetBValue(b)));
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Left/Top inclusive, Right/Bottom exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  static constexpr TRect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
    return {x, y, x + w, y + h};
  }
  constexpr int32_t Width() const noexcept { return Right - Left; }
  constexpr int32_t Height() const noexcept { return Bottom - Top; }
  constexpr bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(int32_t x, int32_t y) const noexcept {
    return x >= Left && x < Right && y >= Top && y < Bottom;
  }
  constexpr TRect Offset(int32_t dx, int32_t dy) const noexcept {
    return {Left + dx, Top + dy, Right + dx, Bottom + dy};
  }
  constexpr TRect Inflate(int32_t dx, int32_t dy) const noexcept {
    return {Left - dx, Top - dy, Right + dx, Bottom + dy};
  }
  TRect Intersect(const TRect& o) const noexcept;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// Sizes are in pixels of character height (the em size), as form settings give them.
struct TFont {
  float Size = 11.0f;
  bool Bold = false;
  TColor Color = clBlack;
  bool Underline = false;
  friend bool operator==(const TFont&, const TFont&) = default;
};

enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };

// An RGBA picture owned by the program; pixels are 0xAABBGGRR (red in the low byte).
// Version changes whenever the pixels change, so that a renderer may cache uploads.
class TImage {
 public:
  TImage() = default;
  TImage(int32_t width, int32_t height, uint32_t fill = 0);

  int32_t Width() const noexcept { return Width_; }
  int32_t Height() const noexcept { return Height_; }
  bool Empty() const noexcept { return Pixels_.empty(); }
  uint64_t Id() const noexcept { return Id_; }
  const std::vector<uint32_t>& Pixels() const noexcept { return Pixels_; }
  uint32_t Pixel(int32_t x, int32_t y) const noexcept;
  void SetPixel(int32_t x, int32_t y, uint32_t rgba) noexcept;

  // Every opaque pixel of colour `from` becomes `to` (alpha kept).
  void ReplaceColor(TColor from, TColor to);
  // Pixels of `color` become fully transparent.
  void MakeTransparent(TColor color);
  // The part (x, y, w, h) as an image of its own.
  TImage Crop(int32_t x, int32_t y, int32_t w, int32_t h) const;

 private:
  void Touch() noexcept;
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  std::vector<uint32_t> Pixels_;
  uint64_t Id_ = 0;
};

constexpr TColor ColorOfPixel(uint32_t rgba) noexcept {
  return rgba & 0xFFFFFFu;
}
constexpr uint8_t AlphaOfPixel(uint32_t rgba) noexcept {
  return static_cast<uint8_t>(rgba >> 24);
}
constexpr uint32_t OpaquePixel(TColor c) noexcept {
  return (c & 0xFFFFFFu) | 0xFF000000u;
}

// Images of one size, drawn by index.
class TImageList {
 public:
  TImageList(int32_t width = 16, int32_t height = 16) : Width_(width), Height_(height) {}
  int32_t Width() const noexcept { return Width_; }
  int32_t Height() const noexcept { return Height_; }
  int32_t Count() const noexcept { return static_cast<int32_t>(Images_.size()); }
  // Adds a copy with `transparent` made see-through; returns its index.
  int32_t AddMasked(const TImage& image, TColor transparent);
  // Adds a copy as it is (its own alpha); returns its index.
  int32_t Add(const TImage& image);
  // Cuts a vertical strip into frames of Height() each and adds them.
  void AddStrip(const TImage& strip);
  void Clear() { Images_.clear(); }
  const TImage* Get(int32_t index) const noexcept;

 private:
  int32_t Width_;
  int32_t Height_;
  std::vector<TImage> Images_;
};

}  // namespace glimmerax
