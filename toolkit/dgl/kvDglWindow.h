// kvDglWindow: a real window for a TRootWindow. It either sits inside a host's window (the
// plugin's editor) or is a top-level window of its own (tools). Painting, input, the
// clipboard, the cursor and the toolkit's timers go through DGL; nothing of DGL shows here.
// The window shows its controls' message boxes itself; the input dialogs belong to the
// controls, which install them on Root().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvControl.h"

namespace glimmerax {

class TDglWindow {
 public:
  ~TDglWindow();
  TDglWindow(const TDglWindow&) = delete;
  TDglWindow& operator=(const TDglWindow&) = delete;

  // A child of the host's window (an X11 window id or an HWND). The host drives it
  // through Idle(). Returns null when no window could be made.
  static std::unique_ptr<TDglWindow> CreateEmbedded(uintptr_t parent, int32_t width,
                                                    int32_t height);
  // A top-level window, hidden until Run().
  static std::unique_ptr<TDglWindow> CreateStandalone(int32_t width, int32_t height,
                                                      const std::string& title);

  TRootWindow& Root() noexcept;
  // The window's own native handle (X11 window id or HWND).
  uintptr_t NativeHandle() const noexcept;
  void Resize(int32_t width, int32_t height);

  // Embedded windows: one turn of the event loop, from the host's idle call.
  void Idle();
  // Standalone windows: shows the window and runs until it is closed or Quit() is called.
  void Run();
  void Quit();

  // Frames painted so far.
  uint64_t FrameCount() const noexcept;
  // When set, each frame is finished on the GPU (glFinish) before this runs with its
  // number, so that a caller can time complete frames. Costs a pipeline stall per frame.
  std::function<void(uint64_t frame)> OnFrameDone;

  struct TImpl;

 private:
  explicit TDglWindow(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace glimmerax
