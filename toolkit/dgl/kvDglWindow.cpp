#include "kvDglWindow.h"

#include <cstring>
#include <utility>

#include "Application.hpp"
#include "TopLevelWidget.hpp"
#include "Window.hpp"
#include "kvDglGuard.h"
#include "kvDglRootView.h"
#include "kvX11ErrorTrap.h"

namespace glimmerax {

namespace {

// Timers and repaint requests are looked at this often.
constexpr uint kIdleIntervalMs = 16;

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

// The one widget of the window: hands everything to the root view.
class TView final : public DGL::TopLevelWidget, public DGL::IdleCallback {
 public:
  // The window's graphics context must be current, for NanoVG.
  TView(TGlWindow& window, int32_t width, int32_t height, bool embedded)
      : DGL::TopLevelWidget(window),
        Embedded_(embedded),
        View_(*this, width, height,
              embedded ? TDglRootView::TDrive::HostIdle : TDglRootView::TDrive::OwnTimer) {
    window.OnFocusChanged = [this](bool focus) { View_.FocusChanged(focus); };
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
  }

  TDglRootView& View() noexcept { return View_; }

 protected:
  void onDisplay() override { View_.Display(); }
  void onResize(const ResizeEvent& ev) override {
    DGL::TopLevelWidget::onResize(ev);
    View_.Resized(ev.size.getWidth(), ev.size.getHeight());
  }
  bool onMouse(const MouseEvent& ev) override {
    View_.Mouse(ev);
    return true;
  }
  bool onMotion(const MotionEvent& ev) override {
    View_.Motion(ev);
    return true;
  }
  bool onScroll(const ScrollEvent& ev) override {
    View_.Scroll(ev);
    return true;
  }
  bool onKeyboard(const KeyboardEvent& ev) override {
    View_.Keyboard(ev);
    return true;
  }
  bool onCharacterInput(const CharacterInputEvent& ev) override {
    View_.CharacterInput(ev);
    return true;
  }
  void idleCallback() override { View_.TimerIdle(); }

 private:
  const bool Embedded_;
  TDglRootView View_;
};

}  // namespace

struct TDglWindow::TImpl {
  explicit TImpl(bool standalone) : App(standalone), Standalone(standalone) {}
  ~TImpl() {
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
    Connection = X11CurrentGlConnection();
    // The errors of the window's making come back now, while the caller's trap is up.
    TX11ErrorTrap::Sync(Connection);
    return true;
  }

  DGL::Application App;
  bool Standalone;
  // pugl's X connection, whose errors the window's traps take (null on Windows).
  void* Connection = nullptr;
  std::unique_ptr<TGlWindow> Window;
  std::unique_ptr<TView> View;
};

TDglWindow::TDglWindow(std::unique_ptr<TImpl> impl) : Impl_(std::move(impl)) {
  Impl_->View->View().FrameHook = &OnFrameDone;
}

TDglWindow::~TDglWindow() {
  // Hosts may destroy their window before closing the editor: ours went with it, and
  // destroying it again is an X error. pugl's connection closes inside the trap.
  const TX11ErrorTrap trap(Impl_->Connection);
  Impl_.reset();
}

std::unique_ptr<TDglWindow> TDglWindow::CreateEmbedded(uintptr_t parent, int32_t width,
                                                       int32_t height) {
  // Without a display pugl crashes; a parent that does not exist is an X error.
  if (!CanEmbedIn(parent)) return nullptr;
  std::unique_ptr<TDglWindow> result;
  // Every connection's errors: pugl's does not exist yet. A parent can exist and still
  // refuse our window (an InputOnly one), and the OpenGL driver has errors of its own.
  const TX11ErrorTrap trap;
  Guarded("open window", [&] {
    auto impl = std::make_unique<TImpl>(false);
    impl->Window = std::make_unique<TGlWindow>(impl->App, parent, static_cast<uint>(width),
                                               static_cast<uint>(height));
    // A window made with errors is not trusted; it is destroyed here, still in the trap.
    if (impl->MakeView(width, height) && !trap.Trapped()) {
      result.reset(new TDglWindow(std::move(impl)));
    }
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
  return Impl_->View->View().Root();
}

uintptr_t TDglWindow::NativeHandle() const noexcept {
  return Impl_->Window->getNativeWindowHandle();
}

void TDglWindow::Resize(int32_t width, int32_t height) {
  const TX11ErrorTrap trap(Impl_->Connection);
  Impl_->Window->setSize(static_cast<uint>(width), static_cast<uint>(height));
}

void TDglWindow::Idle() {
  // pugl reads its connection in the host's idle calls (events, painting, the clipboard), so
  // the errors of our requests, and of a window the host destroyed, arrive in a trap.
  const TX11ErrorTrap trap(Impl_->Connection);
  Guarded("idle", [&] { Impl_->App.idle(); });
  if (!Impl_->Standalone) Impl_->View->View().Tick();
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
  return Impl_->View->View().FrameCount();
}

}  // namespace glimmerax
