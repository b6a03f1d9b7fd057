/*
 * Keeps a copy of the window's picture in an offscreen renderbuffer and moves areas between it and
 * the window with framebuffer blits. The entry points are loaded once into a TGl table on the
 * first Prepare that gets that far. A failure there, or an incomplete framebuffer, sets Failed_
 * and turns the cache off for good. Prepare rebuilds the renderbuffer whenever the size changes
 * and reports fresh pixels. Restore copies the cache whole into the window, LimitTo narrows the
 * viewport to a changed area, and Store copies that area back and restores the full viewport, with
 * every rectangle taken y down and flipped against Height_.
 */
#include "kvFrameCache.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif
#include "OpenGL-include.hpp"
#ifndef _WIN32
#include <GL/glx.h>
#endif

namespace glimmerax {

namespace {

void* GlProc(const char* name) noexcept {
#ifdef _WIN32
  PROC p = wglGetProcAddress(name);
  // Some drivers answer small numbers instead of null for what they lack.
  const auto v = reinterpret_cast<intptr_t>(p);
  if (v >= -1 && v <= 3) return nullptr;
  return reinterpret_cast<void*>(p);
#else
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
#endif
}

// GLX hands out entry points for any name: what the context offers decides.
bool HasFramebufferObjects() noexcept {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // atoi reads only the leading major number: "3.3 Mesa" gives 3, while "2.1" gives 2 and falls
  // through to the extension list.
  if (version != nullptr && std::atoi(version) >= 3) return true;
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions != nullptr && std::strstr(extensions, "GL_ARB_framebuffer_object") != nullptr;
}

}  // namespace

struct TFrameCache::TGl {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;

  template <class F>
  bool Load(F& f, const char* name) noexcept {
    f = reinterpret_cast<F>(GlProc(name));
    return f != nullptr;
  }
  bool LoadAll() noexcept {
    // The && chain stops at the first missing name, and Prepare then drops the half-filled table,
    // so Gl_ is either null or complete.
    return Load(GenFramebuffers, "glGenFramebuffers") &&
           Load(DeleteFramebuffers, "glDeleteFramebuffers") &&
           Load(BindFramebuffer, "glBindFramebuffer") &&
           Load(FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
           Load(CheckFramebufferStatus, "glCheckFramebufferStatus") &&
           Load(GenRenderbuffers, "glGenRenderbuffers") &&
           Load(DeleteRenderbuffers, "glDeleteRenderbuffers") &&
           Load(BindRenderbuffer, "glBindRenderbuffer") &&
           Load(RenderbufferStorage, "glRenderbufferStorage") &&
           Load(BlitFramebuffer, "glBlitFramebuffer");
  }
};

TFrameCache::TFrameCache() = default;

TFrameCache::~TFrameCache() {
  Release();
}

void TFrameCache::Release() noexcept {
  if (!Gl_) return;
  if (Framebuffer_ != 0) Gl_->DeleteFramebuffers(1, &Framebuffer_);
  if (Color_ != 0) Gl_->DeleteRenderbuffers(1, &Color_);
  // Zeroing all four makes the next Prepare build everything from scratch.
  Framebuffer_ = Color_ = 0;
  Width_ = Height_ = 0;
}

bool TFrameCache::Prepare(int32_t width, int32_t height, bool& fresh) {
  fresh = false;
#ifdef _WIN32
  // The copy is read back from the window, and there that is not dependable (under Wine it
  // reads black); every frame is painted whole instead, cheap on a graphics card.
  Failed_ = true;
#endif
  // Failed_ never clears, so after one failure every later call answers false without touching GL.
  if (Failed_ || width <= 0 || height <= 0) return false;
  if (!Gl_) {
    auto gl = std::make_unique<TGl>();
    if (!HasFramebufferObjects() || !gl->LoadAll()) {
      Failed_ = true;
      return false;
    }
    Gl_ = std::move(gl);
  }
  // A resize, for example from 800x600 to 800x601, discards the old picture and reports fresh,
  // since the new storage holds no kept pixels.
  if (Framebuffer_ == 0 || width != Width_ || height != Height_) {
    Release();
    Gl_->GenRenderbuffers(1, &Color_);
    Gl_->BindRenderbuffer(GL_RENDERBUFFER, Color_);
    Gl_->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    Gl_->BindRenderbuffer(GL_RENDERBUFFER, 0);
    Gl_->GenFramebuffers(1, &Framebuffer_);
    Gl_->BindFramebuffer(GL_FRAMEBUFFER, Framebuffer_);
    Gl_->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Color_);
    const GLenum status = Gl_->CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Back to framebuffer 0, so that drawing keeps going to the window.
    Gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      Release();
      Failed_ = true;
      return false;
    }
    Width_ = width;
    Height_ = height;
    fresh = true;
  }
  return true;
}

void TFrameCache::LimitTo(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Flips y against the cache height: with Height_ 600, y 100 and height 50, the viewport starts
  // 450 pixels from the bottom.
  glViewport(x, Height_ - (y + height), width, height);
}

void TFrameCache::Copy(uint32_t from, uint32_t to, int32_t x, int32_t y, int32_t width,
                       int32_t height) {
  const int32_t bottom = Height_ - (y + height);
  Gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, from);
  Gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  // The same rectangle on both sides, one to one, with nearest filtering, so pixels are copied
  // unchanged.
  Gl_->BlitFramebuffer(x, bottom, x + width, bottom + height, x, bottom, x + width, bottom + height,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binding GL_FRAMEBUFFER resets the read and draw bindings together.
  Gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void TFrameCache::Restore() {
  if (Gl_ && Framebuffer_ != 0) Copy(Framebuffer_, 0, 0, 0, Width_, Height_);
}

void TFrameCache::Store(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Gl_ && Framebuffer_ != 0) Copy(0, Framebuffer_, x, y, width, height);
  // Undoes LimitTo, so the next drawing covers the whole window.
  glViewport(0, 0, Width_, Height_);
}

}  // namespace glimmerax
