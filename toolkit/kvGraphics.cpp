/*
 * Implements the non-inline parts of the drawing values: rectangle intersection, a bounds-checked
 * RGBA image whose Id changes on every pixel edit, and an image list that stores copies. Image ids
 * come from one atomic counter shared by the whole process.
 */
#include "kvGraphics.h"

#include <algorithm>
#include <atomic>

namespace glimmerax {

namespace {
uint64_t NextImageId() noexcept {
  // Starts at 1, so the 0 of a default-constructed image is never issued. Relaxed ordering is
  // enough because only the uniqueness of ids is needed.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

TRect TRect::Intersect(const TRect& o) const noexcept {
  TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
          std::min(Bottom, o.Bottom)};
  // A disjoint result collapses to a zero-size rectangle at the clipped top-left, so Empty() holds
  // and the corners never cross.
  if (r.Empty()) return {r.Left, r.Top, r.Left, r.Top};
  return r;
}

TImage::TImage(int32_t width, int32_t height, uint32_t fill)
    : Width_(std::max(width, 0)),
      Height_(std::max(height, 0)),
      Pixels_(static_cast<size_t>(Width_) * static_cast<size_t>(Height_), fill),
      Id_(NextImageId()) {}

uint32_t TImage::Pixel(int32_t x, int32_t y) const noexcept {
  // A read outside the image returns 0, which is fully transparent. This lets Crop read past the
  // edges.
  if (x < 0 || y < 0 || x >= Width_ || y >= Height_) return 0;
  return Pixels_[static_cast<size_t>(y) * static_cast<size_t>(Width_) + static_cast<size_t>(x)];
}

void TImage::SetPixel(int32_t x, int32_t y, uint32_t rgba) noexcept {
  if (x < 0 || y < 0 || x >= Width_ || y >= Height_) return;
  Pixels_[static_cast<size_t>(y) * static_cast<size_t>(Width_) + static_cast<size_t>(x)] = rgba;
  Touch();
}

void TImage::Touch() noexcept {
  Id_ = NextImageId();
}

void TImage::ReplaceColor(TColor from, TColor to) {
  for (auto& p : Pixels_) {
    // Only fully opaque pixels whose RGB matches are changed, and the new pixel is opaque.
    if (AlphaOfPixel(p) == 0xFF && ColorOfPixel(p) == (from & 0xFFFFFFu)) p = OpaquePixel(to);
  }
  Touch();
}

void TImage::MakeTransparent(TColor color) {
  for (auto& p : Pixels_) {
    // Alpha is ignored when matching, and a matching pixel becomes all zero.
    if (ColorOfPixel(p) == (color & 0xFFFFFFu)) p = 0;
  }
  Touch();
}

TImage TImage::Crop(int32_t x, int32_t y, int32_t w, int32_t h) const {
  TImage out(w, h, 0);
  for (int32_t j = 0; j < out.Height_; ++j) {
    for (int32_t i = 0; i < out.Width_; ++i) {
      out.Pixels_[static_cast<size_t>(j) * static_cast<size_t>(out.Width_) +
                  static_cast<size_t>(i)] = Pixel(x + i, y + j);
    }
  }
  return out;
}

int32_t TImageList::AddMasked(const TImage& image, TColor transparent) {
  TImage copy = image;
  copy.MakeTransparent(transparent);
  return Add(copy);
}

int32_t TImageList::Add(const TImage& image) {
  Images_.push_back(image);
  return Count() - 1;
}

void TImageList::AddStrip(const TImage& strip) {
  if (Height_ <= 0) return;
  // Frames are cut from top to bottom at the list's own width, and a remainder shorter than
  // Height() is dropped. For example, a 40-pixel-tall strip with Height 16 gives 2 frames.
  for (int32_t y = 0; y + Height_ <= strip.Height(); y += Height_) {
    Images_.push_back(strip.Crop(0, y, Width_, Height_));
  }
}

const TImage* TImageList::Get(int32_t index) const noexcept {
  if (index < 0 || index >= Count()) return nullptr;
  return &Images_[static_cast<size_t>(index)];
}

}  // namespace glimmerax
