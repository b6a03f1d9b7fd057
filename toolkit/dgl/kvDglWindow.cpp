#include "kvDglWindow.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "Application.hpp"
#include "NanoVG.hpp"
#include "OpenGL-include.hpp"
#include "TopLevelWidget.hpp"
#include "Window.hpp"
#include "kvDglKeys.h"
#include "kvForms.h"
#include "kvFrameCache.h"
#include "kvGlSwap.h"
#include "kvNanoCanvas.h"
#ifndef _WIN32
#include "kvX11Clipboard.h"
#include "kvX11Selection.h"
#endif

namespace glimmerax {

namespace {

// Timers and repaint requests are looked at this often.
constexpr uint kIdleIntervalMs = 16;

// DGL calls us from C code (pugl): nothing may be thrown back through it.
template <class F>
void Guarded(const char* where, F&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerax: %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "glimmerax: %s: unknown exception\n", where);
  }
}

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

class TGlWindow final : public DGL::Window {
 public:
  // No parent makes a top-level window. The size must be known at creation: a window
  // resized before its first frame may keep a drawing buffer of the old size.
  TGlWindow(DGL::Application& app, uintptr_t parent, uint width, uint height)
      : DGL::Window(app, parent, width, height, 1.0, false) {}

  std::function<void(bool)> OnFocusChanged;

 protected:
  // Other programs offer UTF-8 text under either name.
  uint32_t onClipboardDataOffer() override {
    uint32_t plain = 0;
    for (const DGL::ClipboardDataOffer& offer : getClipboardDataOfferTypes()) {
      if (std::strcmp(offer.type, "text/plain;charset=utf-8") == 0) return offer.id;
      if (std::strcmp(offer.type, "text/plain") == 0) plain = offer.id;
    }
    return plain;
  }

  void onFocus(bool focus, DGL::CrossingMode mode) override {
    DGL::Window::onFocus(focus, mode);
    if (OnFocusChanged) Guarded("focus", [&] { OnFocusChanged(focus); });
  }
};

// The one widget of the window: paints the root window and feeds it the window's input.
class TView final : public DGL::TopLevelWidget, public DGL::IdleCallback, public IWindowHost {
 public:
  // The window's graphics context must be current, for NanoVG.
  TView(TGlWindow& window, int32_t width, int32_t height, bool embedded)
      : DGL::TopLevelWidget(window),
        Embedded_(embedded),
        Vg_(DGL::NanoVG::CREATE_ANTIALIAS),
        Canvas_(Vg_),
        Root_(std::make_unique<TRootWindow>(this, width, height)) {
    InstallInWindowMessageBoxes(*Root_);
    window.OnFocusChanged = [this](bool focus) {
      if (!focus) Root_->HandleFocusLost();
    };
    // An embedded window is driven by the host's idle calls instead (Tick). Without timer
    // support (X11 without XSync) the callback runs on every event loop turn.
    if (!Embedded_ && !window.addIdleCallback(this, kIdleIntervalMs)) {
      window.addIdleCallback(this, 0);
    }
  }

  // The graphics context must be current (the canvas frees its images).
  ~TView() override {
    if (!Embedded_) getWindow().removeIdleCallback(this);
    static_cast<TGlWindow&>(getWindow()).OnFocusChanged = nullptr;
    Root_.reset();
  }

  TRootWindow& Root() noexcept { return *Root_; }
  uint64_t FrameCount() const noexcept { return Frames_; }
  std::function<void(uint64_t)>* FrameHook = nullptr;

  // Embedded windows, from the host's idle call after the window's events: runs the timers
  // and draws what changed right away. A repaint through the window system would cost a
  // timer and an exposure travelling through the X server on every idle call, and a frame
  // asked for outside the event loop would arrive twice.
  void Tick() {
    Guarded("idle", [&] {
      Root_->Idle();
      if (Exposed_ && (Root_->NeedsPaint() || RepaintsFirstFrame())) PaintNow();
    });
  }

  // IWindowHost
  void RequestRepaint() override {
    if (!Embedded_) repaint();
  }
  void SetCursor(TCursor cursor) override { setCursor(DglCursor(cursor)); }
  std::string GetClipboardText() override {
#ifndef _WIN32
    // Our own text is answered from here: pugl sends the ownership to the X server only at
    // its next turn, so a paste right after a copy would find no owner yet (or a
    // round trip to ourselves). An owner of its own replaces what we copied.
    const uintptr_t owner = X11ClipboardOwner();
    if (owner == getWindow().getNativeWindowHandle() || (owner == 0 && OwnText_)) {
      return OwnText_ ? *OwnText_ : std::string();
    }
    OwnText_.reset();
    if (owner == 0) return {};
#endif
    size_t size = 0;
    const void* data = getClipboard(size);
    if (data == nullptr || size == 0) return {};
    const char* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, size));
  }
  void SetClipboardText(std::string_view text) override {
    // Offered with its terminating zero, as DGL wants text.
    const std::string copy(text);
    if (setClipboard("text/plain", copy.c_str(), copy.size() + 1)) OwnText_ = copy;
  }
  uint64_t NowMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

 protected:
  void onDisplay() override {
    const auto width = static_cast<int32_t>(getWidth());
    const auto height = static_cast<int32_t>(getHeight());
    // With a copy of the picture kept offscreen, a frame repaints only what changed (a moving
    // marker costs its control's area); an exposure alone just shows the copy again.
    bool fresh = false;
    const bool cached = Cache_.Prepare(width, height, fresh);
    const bool exposure = Embedded_ && !Drawing_;
    if (exposure) Exposed_ = true;
    if (fresh || exposure) Root_->Invalidate();
    if (!cached) {
      Vg_.beginFrame(getWidth(), getHeight());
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

  void onResize(const ResizeEvent& ev) override {
    DGL::TopLevelWidget::onResize(ev);
    if (Root_ == nullptr) return;
    Guarded("resize", [&] {
      Root_->Resize(static_cast<int32_t>(ev.size.getWidth()),
                    static_cast<int32_t>(ev.size.getHeight()));
    });
  }

  bool onMouse(const MouseEvent& ev) override {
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
        if (getWindow().isEmbed()) getWindow().focus();
        Root_->HandleMouseDown(button, x, y, Shift(ev.mod));
      } else if ((Buttons_ & bit) != 0) {
        // A release whose press went elsewhere is not ours.
        Buttons_ &= ~bit;
        Root_->HandleMouseUp(button, x, y, Shift(ev.mod));
      }
    });
    return true;
  }

  bool onMotion(const MotionEvent& ev) override {
    Guarded("motion", [&] {
      Root_->HandleMouseMove(PixelOf(ev.pos.getX()), PixelOf(ev.pos.getY()), Shift(ev.mod));
    });
    return true;
  }

  bool onScroll(const ScrollEvent& ev) override {
    Guarded("wheel", [&] {
      const double dy = ev.delta.getY();
      if (dy == 0.0) return;
      Root_->HandleWheel(PixelOf(ev.pos.getX()), PixelOf(ev.pos.getY()), static_cast<float>(dy),
                         Shift(ev.mod));
    });
    return true;
  }

  bool onKeyboard(const KeyboardEvent& ev) override {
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
    return true;
  }

  bool onCharacterInput(const CharacterInputEvent& ev) override {
    Guarded("char", [&] {
      const TShiftState shift = Shift(ev.mod);
      const char32_t ch = static_cast<char32_t>(ev.character);
      if (IsTypedCharacter(ch, shift)) Root_->HandleChar(ch, shift);
    });
    return true;
  }

  void idleCallback() override {
    Guarded("idle", [&] {
      Root_->Idle();
      if (Root_->NeedsPaint() || RepaintsFirstFrame()) repaint();
    });
  }

 private:
  TShiftState Shift(uint mods) const noexcept {
    return ShiftFromDglMods(mods) | Buttons_;
  }

  // Under Wine the first frame goes to a drawing surface that does not have the window's
  // size yet, and nothing asks for another: the first frame is drawn once more.
  bool RepaintsFirstFrame() noexcept {
#ifdef _WIN32
    if (Frames_ == 1 && !FirstFrameRepeated_) {
      FirstFrameRepeated_ = true;
      return true;
    }
#endif
    return false;
  }

  // What an exposure does around onDisplay(), for a frame drawn from the idle call.
  void PaintNow() {
    const DGL::Window::ScopedGraphicsContext context(getWindow());
    glViewport(0, 0, static_cast<GLsizei>(getWidth()), static_cast<GLsizei>(getHeight()));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Drawing_ = true;
    onDisplay();
    Drawing_ = false;
    SwapCurrentGlBuffers();
  }

  const bool Embedded_;
  // An embedded window is drawn from the idle call only once the window system has shown
  // it: pixels drawn into a window that is not on screen are lost. Every exposure of an
  // embedded window repaints it whole, which also mends a copy taken while it was hidden.
  bool Exposed_ = false;
  bool Drawing_ = false;  // inside PaintNow()
  DGL::NanoVG Vg_;
  TNanoCanvas Canvas_;
  TFrameCache Cache_;
  std::unique_ptr<TRootWindow> Root_;
  TShiftState Buttons_ = 0;
  uint64_t Frames_ = 0;
  bool FirstFrameRepeated_ = false;
  std::optional<std::string> OwnText_;  // what we last put on the clipboard
};

}  // namespace

struct TDglWindow::TImpl {
  explicit TImpl(bool standalone) : App(standalone), Standalone(standalone) {}
  ~TImpl() {
#ifndef _WIN32
    if (Noted != 0) X11NoteEventWindow(Noted, false);
#endif
    if (View != nullptr) {
      const DGL::Window::ScopedGraphicsContext context(*Window);
      View.reset();
    }
    if (Window != nullptr && Standalone) Window->close();
    Window.reset();
    if (Standalone) App.quit();
  }

  // Creates the view in the window's graphics context; false when there is no window.
  bool MakeView(int32_t width, int32_t height) {
    if (Window->getNativeWindowHandle() == 0) return false;
    const DGL::Window::ScopedGraphicsContext context(*Window);
    View = std::make_unique<TView>(*Window, width, height, !Standalone);
#ifndef _WIN32
    // Copied steps go to a selection the library keeps, not to this window.
    Noted = Window->getNativeWindowHandle();
    X11NoteEventWindow(Noted, true);
    InstallSystemBinaryClipboard(&X11BinaryClipboard());
#endif
    return true;
  }

  DGL::Application App;
  bool Standalone;
  std::unique_ptr<TGlWindow> Window;
  std::unique_ptr<TView> View;
  uintptr_t Noted = 0;  // the window as the clipboard knows it
};

TDglWindow::TDglWindow(std::unique_ptr<TImpl> impl) : Impl_(std::move(impl)) {
  Impl_->View->FrameHook = &OnFrameDone;
}

TDglWindow::~TDglWindow() = default;

std::unique_ptr<TDglWindow> TDglWindow::CreateEmbedded(uintptr_t parent, int32_t width,
                                                       int32_t height) {
  std::unique_ptr<TDglWindow> result;
  Guarded("open window", [&] {
    auto impl = std::make_unique<TImpl>(false);
    impl->Window = std::make_unique<TGlWindow>(impl->App, parent, static_cast<uint>(width),
                                               static_cast<uint>(height));
    if (impl->MakeView(width, height)) result.reset(new TDglWindow(std::move(impl)));
  });
  return result;
}

std::unique_ptr<TDglWindow> TDglWindow::CreateStandalone(int32_t width, int32_t height,
                                                         const std::string& title) {
  std::unique_ptr<TDglWindow> result;
  Guarded("open window", [&] {
    auto impl = std::make_unique<TImpl>(true);
    impl->App.setClassName("Glimmerax");
    impl->Window = std::make_unique<TGlWindow>(impl->App, 0, static_cast<uint>(width),
                                               static_cast<uint>(height));
    impl->Window->setTitle(title.c_str());
    if (impl->MakeView(width, height)) result.reset(new TDglWindow(std::move(impl)));
  });
  return result;
}

TRootWindow& TDglWindow::Root() noexcept {
  return Impl_->View->Root();
}

uintptr_t TDglWindow::NativeHandle() const noexcept {
  return Impl_->Window->getNativeWindowHandle();
}

void TDglWindow::Resize(int32_t width, int32_t height) {
  Impl_->Window->setSize(static_cast<uint>(width), static_cast<uint>(height));
}

void TDglWindow::Idle() {
  Guarded("idle", [&] { Impl_->App.idle(); });
  if (!Impl_->Standalone) Impl_->View->Tick();
}

void TDglWindow::Run() {
  Impl_->Window->show();
  // Without a window manager nothing may ask for the first frame.
  Impl_->Window->repaint();
  Impl_->App.exec(kIdleIntervalMs);
}

void TDglWindow::Quit() {
  Impl_->App.quit();
}

uint64_t TDglWindow::FrameCount() const noexcept {
  return Impl_->View->FrameCount();
}

}  // namespace glimmerax
