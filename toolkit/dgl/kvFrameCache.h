// kvFrameCache: the window's picture kept in an offscreen framebuffer, so that a frame may
// repaint only the area that changed and still show the whole window. Needs framebuffer
// objects (OpenGL 3.0, or the ARB extension); without them Begin() answers false and the
// caller paints every frame whole, straight into the window.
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

  // Makes the cache the target of drawing, at the window's size. fresh is set when its
  // pixels are new (first use, or a new size): everything must be painted. false when
  // there is no cache; drawing then goes to the window.
  bool Begin(int32_t width, int32_t height, bool& fresh);
  // Makes drawing cover only this area of the cache (window coordinates, y down).
  void LimitTo(int32_t x, int32_t y, int32_t width, int32_t height);
  // Copies the whole cache into the window and makes the window the target again.
  void Present();

 private:
  struct TGl;
  void Release() noexcept;
  std::unique_ptr<TGl> Gl_;
  uint32_t Framebuffer_ = 0;
  uint32_t Color_ = 0;
  uint32_t DepthStencil_ = 0;
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  bool Failed_ = false;
};

}  // namespace glimmerax
