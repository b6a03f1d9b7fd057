// kvX11ErrorTrap: opening, idling and closing a window inside a host's window must never end
// the host. Xlib's default error handler exits the process on any X error, and a host may
// well run with it; pugl has no display to fall back on when none can be opened. Xlib's
// names collide with DGL's (Window), so Xlib stays in its own file.
#pragma once

#include <atomic>
#include <cstdint>

namespace glimmerax {

// Whether a window can be made inside `parent` (an X11 window id or an HWND) now: on X11 a
// display that opens and a window of that id on it, on Windows a live window.
bool CanEmbedIn(uintptr_t parent) noexcept;

#ifdef _WIN32
// Win32 reports failures through return values: nothing to trap.
class TX11ErrorTrap {
 public:
  explicit TX11ErrorTrap(void* = nullptr) noexcept {}
  bool Trapped() const noexcept { return false; }
  static void Sync(void*) noexcept {}
};

inline void* X11CurrentGlConnection() noexcept {
  return nullptr;
}
#else
// While it lives, X errors on one connection (a Display*) are recorded here instead of
// reaching the handler that was installed; errors on other connections still go to that
// handler. Without a connection every error is recorded: the window's own connection does
// not exist before the window is made.
//
// Threads: Xlib keeps one error handler for the whole process. A trap installs ours and puts
// back exactly the handler it found, so traps belong to one thread and end in the reverse
// order of their making; the editor's calls all come on the host's GUI thread. Another
// thread's error while a trap is up reaches the handler through the trap's atomics; a
// library that swaps the handler on another thread meanwhile gets ours back afterwards
// (Xlib offers no way to swap it atomically).
class TX11ErrorTrap {
 public:
  explicit TX11ErrorTrap(void* connection = nullptr) noexcept;
  ~TX11ErrorTrap();
  TX11ErrorTrap(const TX11ErrorTrap&) = delete;
  TX11ErrorTrap& operator=(const TX11ErrorTrap&) = delete;

  bool Trapped() const noexcept { return Errors_.load(std::memory_order_acquire) > 0; }
  // Errors come back only with a reply: waits until the server has handled every request
  // sent on `connection` so far, so that their errors arrive while a trap is up.
  static void Sync(void* connection) noexcept;

 private:
  using THandler = void (*)();  // Xlib's XErrorHandler, opaque here
  friend struct TX11ErrorDispatch;

  void* const Connection_;
  TX11ErrorTrap* const Outer_;
  std::atomic<THandler> Previous_{nullptr};
  std::atomic<int> Errors_{0};
};

// The X connection of the current OpenGL context (pugl's own, for a DGL window); null when
// no context is current.
void* X11CurrentGlConnection() noexcept;
#endif

}  // namespace glimmerax
