// HostWindow: a plain top-level window of the test host's own, for a plugin's editor to sit in.
#pragma once

#include <cstdint>
#include <memory>

namespace glimmerax::testhost {

class THostWindow {
 public:
  virtual ~THostWindow() = default;
  // The native handle a plugin embeds into (an X11 window id or an HWND).
  virtual void* Handle() const noexcept = 0;
  // Handles the window's own pending messages.
  virtual void Pump() = 0;
  // Null when no window can be made (no display).
  static std::unique_ptr<THostWindow> Create(int32_t width, int32_t height, const char* title);
};

}  // namespace glimmerax::testhost
