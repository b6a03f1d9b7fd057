// A window host for headless toolkit tests: a clock that only moves when told, an in-memory
// clipboard, and counters for repaint requests and cursor changes.
#pragma once

#include <string>

#include "toolkit/kvControl.h"

namespace glimmerax::test {

class FakeWindowHost : public IWindowHost {
 public:
  void RequestRepaint() override { ++Repaints; }
  void SetCursor(TCursor cursor) override { Cursor = cursor; }
  std::string GetClipboardText() override { return Clipboard; }
  void SetClipboardText(std::string_view text) override { Clipboard = std::string(text); }
  uint64_t NowMs() override { return Now; }

  // Moves the clock and lets the window's idle run, as the adapter's idle callback would.
  void Advance(TRootWindow& root, uint64_t ms, uint64_t stepMs = 10) {
    const uint64_t end = Now + ms;
    while (Now < end) {
      Now = std::min(end, Now + stepMs);
      root.Idle();
    }
  }

  uint64_t Now = 1000;
  int Repaints = 0;
  TCursor Cursor = TCursor::Default;
  std::string Clipboard;
};

}  // namespace glimmerax::test
