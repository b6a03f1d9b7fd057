#include "kvDglRootView.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "OpenGL-include.hpp"
#include "Window.hpp"
#include "kvDglGuard.h"
#include "kvDglKeys.h"
#include "kvForms.h"
#include "kvGlSwap.h"
#ifndef _WIN32
#include "kvX11Clipboard.h"
#include "kvX11Selection.h"
#endif

namespace glimmerax {

namespace {

int32_t PixelOf(double v) noexcept {
  return static_cast<int32_t>(std::floor(v));
}

DGL::MouseCursor DglCursor(TCursor c) noexcept {
  switch (c) {
    case TCursor::SizeNS:
      return DGL::kMouseCursorUpDown;
    case TCursor::SizeWE:
      return DGL::kMouseCursorLeftRight;
    case TCursor::IBeam:
      return DGL::kMouseCursorCaret;
    case TCursor::HandPoint:
      return DGL::kMouseCursorHand;
    case TCursor::Default:
      break;
  }
  return DGL::kMouseCursorArrow;
}

}  // namespace

TDglRootView::TDglRootView(DGL::TopLevelWidget& widget, int32_t width, int32_t height, TDrive drive)
    : Widget_(widget),
      Embedded_(drive == TDrive::HostIdle),
      Vg_(DGL::NanoVG::CREATE_ANTIALIAS),
      Canvas_(Vg_),
      Root_(std::make_unique<TRootWindow>(this, width, height)) {
  InstallInWindowMessageBoxes(*Root_);
#ifndef _WIN32
  // Copied steps go to a selection the library keeps, not to this window.
  Noted_ = widget.getWindow().getNativeWindowHandle();
  X11NoteEventWindow(Noted_, true);
  InstallSystemBinaryClipboard(&X11BinaryClipboard());
#endif
}

TDglRootView::~TDglRootView() {
#ifndef _WIN32
  if (Noted_ != 0) X11NoteEventWindow(Noted_, false);
#endif
  Root_.reset();
}

void TDglRootView::Tick() {
  Guarded("idle", [&] {
    Root_->Idle();
    if (Exposed_ && (Root_->NeedsPaint() || RepaintsFirstFrame())) PaintNow();
  });
}

void TDglRootView::TimerIdle() {
  Guarded("idle", [&] {
    Root_->Idle();
    if (Root_->NeedsPaint() || RepaintsFirstFrame()) Widget_.repaint();
  });
}

void TDglRootView::RequestRepaint() {
  if (!Embedded_) Widget_.repaint();
}

void TDglRootView::SetCursor(TCursor cursor) {
  Widget_.setCursor(DglCursor(cursor));
}

std::string TDglRootView::GetClipboardText() {
#ifndef _WIN32
  // Our own text is answered from here: pugl sends the ownership to the X server only at
  // its next turn, so a paste right after a copy would find no owner yet (or a
  // round trip to ourselves). An owner of its own replaces what we copied.
  const uintptr_t owner = X11ClipboardOwner();
  if (owner == Widget_.getWindow().getNativeWindowHandle() || (owner == 0 && OwnText_)) {
    return OwnText_ ? *OwnText_ : std::string();
  }
  OwnText_.reset();
  if (owner == 0) return {};
#endif
  size_t size = 0;
  const void* data = Widget_.getClipboard(size);
  if (data == nullptr || size == 0) return {};
  const char* text = static_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

void TDglRootView::SetClipboardText(std::string_view text) {
  // Offered with its terminating zero, as DGL wants text.
  const std::string copy(text);
  if (Widget_.setClipboard("text/plain", copy.c_str(), copy.size() + 1)) OwnText_ = copy;
}

uint64_t TDglRootView::NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TDglRootView::Display() {
  const auto width = static_cast<int32_t>(Widget_.getWidth());
  const auto height = static_cast<int32_t>(Widget_.getHeight());
  // With a copy of the picture kept offscreen, a frame repaints only what changed (a moving
  // marker costs its control's area); an exposure alone just shows the copy again.
  bool fresh = false;
  const bool cached = Cache_.Prepare(width, height, fresh);
  const bool exposure = Embedded_ && !Drawing_;
  if (exposure) Exposed_ = true;
  if (fresh || exposure) Root_->Invalidate();
  if (!cached) {
    Vg_.beginFrame(Widget_.getWidth(), Widget_.getHeight());
    Guarded("paint", [&] {
      Canvas_.BeginFrame();
      Root_->Paint(Canvas_);
      Canvas_.EndFrame();
    });
    Vg_.endFrame();
  } else {
    const bool dirty = Root_->NeedsPaint();
    const TRect area = dirty ? Root_->DirtyRect() : TRect{};
    if (!dirty || area.Width() < width || area.Height() < height) Cache_.Restore();
    if (dirty) {
      // NanoVG's scissor masks fragments without saving their cost: the viewport keeps
      // the rasteriser inside the area itself.
      Cache_.LimitTo(area.Left, area.Top, area.Width(), area.Height());
      Vg_.beginFrame(static_cast<uint>(area.Width()), static_cast<uint>(area.Height()));
      Guarded("paint", [&] {
        Canvas_.BeginFrame();
        Canvas_.Translate(-area.Left, -area.Top);
        Root_->PaintDirty(Canvas_);
        Canvas_.EndFrame();
      });
      Vg_.endFrame();
      Cache_.Store(area.Left, area.Top, area.Width(), area.Height());
    }
  }
  ++Frames_;
  if (FrameHook != nullptr && *FrameHook) {
    glFinish();
    Guarded("frame", [&] { (*FrameHook)(Frames_); });
  }
}

void TDglRootView::Resized(uint width, uint height) {
  Guarded("resize",
          [&] { Root_->Resize(static_cast<int32_t>(width), static_cast<int32_t>(height)); });
}

void TDglRootView::Mouse(const DGL::Widget::MouseEvent& ev) {
  Guarded("mouse", [&] {
    TMouseButton button;
    TShiftState bit;
    switch (ev.button) {
      case DGL::kMouseButtonLeft:
        button = TMouseButton::Left, bit = ssLeft;
        break;
      case DGL::kMouseButtonRight:
        button = TMouseButton::Right, bit = ssRight;
        break;
      case DGL::kMouseButtonMiddle:
        button = TMouseButton::Middle, bit = ssMiddle;
        break;
      default:
        return;
    }
    const int32_t x = PixelOf(ev.pos.getX()), y = PixelOf(ev.pos.getY());
    if (ev.press) {
      Buttons_ |= bit;
      // Inside a host's window the keyboard goes to whoever asks for it.
      if (Widget_.getWindow().isEmbed()) Widget_.getWindow().focus();
      Root_->HandleMouseDown(button, x, y, Shift(ev.mod));
    } else if ((Buttons_ & bit) != 0) {
      // A release whose press went elsewhere is not ours.
      Buttons_ &= ~bit;
      Root_->HandleMouseUp(button, x, y, Shift(ev.mod));
    }
  });
}

void TDglRootView::Motion(const DGL::Widget::MotionEvent& ev) {
  Guarded("motion", [&] {
    Root_->HandleMouseMove(PixelOf(ev.pos.getX()), PixelOf(ev.pos.getY()), Shift(ev.mod));
  });
}

void TDglRootView::Scroll(const DGL::Widget::ScrollEvent& ev) {
  Guarded("wheel", [&] {
    const double dy = ev.delta.getY();
    if (dy == 0.0) return;
    Root_->HandleWheel(PixelOf(ev.pos.getX()), PixelOf(ev.pos.getY()), static_cast<float>(dy),
                       Shift(ev.mod));
  });
}

void TDglRootView::Keyboard(const DGL::Widget::KeyboardEvent& ev) {
  Guarded("key", [&] {
    const uint32_t key = VirtualKeyFromDglKey(ev.key);
    if (key == 0) return;
    const TShiftState shift = Shift(ev.mod);
    if (!ev.press) {
      Root_->HandleKeyUp(key, shift);
      return;
    }
    Root_->HandleKeyDown(key, shift);
    if (const char32_t ch = ControlCharForKey(key, shift); ch != 0) Root_->HandleChar(ch, shift);
  });
}

void TDglRootView::CharacterInput(const DGL::Widget::CharacterInputEvent& ev) {
  Guarded("char", [&] {
    const TShiftState shift = Shift(ev.mod);
    const char32_t ch = static_cast<char32_t>(ev.character);
    if (IsTypedCharacter(ch, shift)) Root_->HandleChar(ch, shift);
  });
}

void TDglRootView::FocusChanged(bool focus) {
  if (!focus) Guarded("focus", [&] { Root_->HandleFocusLost(); });
}

TShiftState TDglRootView::Shift(uint mods) const noexcept {
  return ShiftFromDglMods(mods) | Buttons_;
}

// Under Wine the first frame goes to a drawing surface that does not have the window's
// size yet, and nothing asks for another: the first frame is drawn once more.
bool TDglRootView::RepaintsFirstFrame() noexcept {
#ifdef _WIN32
  if (Frames_ == 1 && !FirstFrameRepeated_) {
    FirstFrameRepeated_ = true;
    return true;
  }
#endif
  return false;
}

void TDglRootView::PaintNow() {
  const DGL::Window::ScopedGraphicsContext context(Widget_.getWindow());
  glViewport(0, 0, static_cast<GLsizei>(Widget_.getWidth()),
             static_cast<GLsizei>(Widget_.getHeight()));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Drawing_ = true;
  Display();
  Drawing_ = false;
  SwapCurrentGlBuffers();
}

}  // namespace glimmerax
