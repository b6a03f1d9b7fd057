// kvFrameCache: a copy of the window's picture in an offscreen framebuffer, so that a frame
// may repaint only the area that changed and still show the whole window. Drawing itself
// always goes to the window: software rasterisers draw into framebuffer objects several
// times slower than into the window. Needs framebuffer objects (OpenGL 3.0, or the ARB
// extension); without them Prepare() answers false and every frame is painted whole.
// [GUI thread, with the window's graphics context current in every call]
#pragma once

#include <cstdint>
#include <memory>

namespace glimmerax {

class TFrameCache {
 public:
  TFrameCache();
  // Frees the framebuffer: the graphics context must still be current.
  ~TFrameCache();
  TFrameCache(const TFrameCache&) = delete;
  TFrameCache& operator=(const TFrameCache&) = delete;

  // Makes sure the cache exists at the window's size. fresh is set when its pixels are new
  // (first use, or a new size): everything must be painted. false when there is no cache.
  bool Prepare(int32_t width, int32_t height, bool& fresh);
  // Shows the kept picture in the window.
  void Restore();
  // Makes drawing cover only this area of the window (window coordinates, y down).
  void LimitTo(int32_t x, int32_t y, int32_t width, int32_t height);
  // Keeps this area of the window's new picture, and gives drawing the whole window again.
  void Store(int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  struct TGl;
  void Release() noexcept;
  void Copy(uint32_t from, uint32_t to, int32_t x, int32_t y, int32_t width, int32_t height);
  std::unique_ptr<TGl> Gl_;
  uint32_t Framebuffer_ = 0;
  uint32_t Color_ = 0;
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  bool Failed_ = false;
};

}  // namespace glimmerax
