// kvDglRootView: a TRootWindow painted and fed by a DGL top-level widget. The widget owns
// one of these and forwards its display, resize, input, focus and idle calls; the view does
// the work (event translation, NanoVG painting through the frame cache, timers). The
// adapter's own window and a plugin format's UI (a top-level widget in a window that the
// format library makes) host the root window the same way.
// [GUI thread]
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "NanoVG.hpp"
#include "TopLevelWidget.hpp"
#include "kvControl.h"
#include "kvFrameCache.h"
#include "kvNanoCanvas.h"

namespace glimmerax {

class TDglRootView final : public IWindowHost {
 public:
  // How the view is driven. Embedded: by the host's idle call (Tick), drawing what changed
  // at once. Otherwise by the window's own timer (TimerIdle), through repaint requests.
  enum class TDrive { OwnTimer, HostIdle };

  // The widget's graphics context must be current (NanoVG).
  TDglRootView(DGL::TopLevelWidget& widget, int32_t width, int32_t height, TDrive drive);
  // The graphics context must be current (the canvas frees its images).
  ~TDglRootView() override;
  TDglRootView(const TDglRootView&) = delete;
  TDglRootView& operator=(const TDglRootView&) = delete;

  TRootWindow& Root() noexcept { return *Root_; }
  uint64_t FrameCount() const noexcept { return Frames_; }
  // When set, each frame is finished on the GPU before this runs with its number.
  std::function<void(uint64_t)>* FrameHook = nullptr;

  // The widget's calls, forwarded. Each is guarded: nothing is thrown back into DGL.
  void Display();
  void Resized(uint width, uint height);
  void Mouse(const DGL::Widget::MouseEvent& ev);
  void Motion(const DGL::Widget::MotionEvent& ev);
  void Scroll(const DGL::Widget::ScrollEvent& ev);
  void Keyboard(const DGL::Widget::KeyboardEvent& ev);
  void CharacterInput(const DGL::Widget::CharacterInputEvent& ev);
  void FocusChanged(bool focus);
  // The window's timer (OwnTimer).
  void TimerIdle();
  // The host's idle call after the window's events (HostIdle): runs the timers and draws
  // what changed right away. A repaint through the window system would cost a timer and an
  // exposure travelling through the X server on every idle call, and a frame asked for
  // outside the event loop would arrive twice.
  void Tick();

  // IWindowHost
  void RequestRepaint() override;
  void SetCursor(TCursor cursor) override;
  std::string GetClipboardText() override;
  void SetClipboardText(std::string_view text) override;
  uint64_t NowMs() override;

 private:
  TShiftState Shift(uint mods) const noexcept;
  bool RepaintsFirstFrame() noexcept;
  // What an exposure does around Display(), for a frame drawn from the idle call.
  void PaintNow();

  DGL::TopLevelWidget& Widget_;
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
  uintptr_t Noted_ = 0;                 // the window as the clipboard knows it
};

}  // namespace glimmerax
