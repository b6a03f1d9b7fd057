#include "kvX11ErrorTrap.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace glimmerax {

namespace {

// The innermost trap; the outer ones hang from it.
std::atomic<TX11ErrorTrap*> innermost{nullptr};

// XIDs leave their top three bits clear: anything larger is no window id, and Xlib would
// send only its low 32 bits.
constexpr uintptr_t kMaxXid = 0x1FFFFFFF;

}  // namespace

struct TX11ErrorDispatch {
  static int OnError(Display* display, XErrorEvent* error) {
    for (TX11ErrorTrap* trap = innermost.load(std::memory_order_acquire); trap != nullptr;
         trap = trap->Outer_) {
      if (trap->Connection_ == nullptr || trap->Connection_ == display) {
        trap->Errors_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
      }
      const auto previous =
          reinterpret_cast<XErrorHandler>(trap->Previous_.load(std::memory_order_acquire));
      // Not known yet (another thread's error while the trap is being installed): kept.
      if (previous == nullptr) {
        trap->Errors_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
      }
      if (previous != &OnError) return previous(display, error);
    }
    // Reinstalled by someone after our traps ended: there is no handler left to ask.
    return 0;
  }
};

TX11ErrorTrap::TX11ErrorTrap(void* connection) noexcept
    : Connection_(connection), Outer_(innermost.load(std::memory_order_acquire)) {
  innermost.store(this, std::memory_order_release);
  // Errors already read belong to whoever read them; the trap starts with what comes now.
  Previous_.store(reinterpret_cast<THandler>(XSetErrorHandler(&TX11ErrorDispatch::OnError)),
                  std::memory_order_release);
}

TX11ErrorTrap::~TX11ErrorTrap() {
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(Previous_.load(std::memory_order_acquire)));
  innermost.store(Outer_, std::memory_order_release);
}

void TX11ErrorTrap::Sync(void* connection) noexcept {
  if (connection != nullptr) XSync(static_cast<Display*>(connection), False);
}

void* X11CurrentGlConnection() noexcept {
  return glXGetCurrentDisplay();
}

bool CanEmbedIn(uintptr_t parent) noexcept {
  if (parent == 0 || parent > kMaxXid) return false;
  // A connection of our own: pugl would crash without a display, and its connection does
  // not exist yet.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool exists = false;
  {
    const TX11ErrorTrap trap(display);
    XWindowAttributes attributes;
    // A round trip: a BadWindow has come back by the time it returns.
    exists = XGetWindowAttributes(display, static_cast<::Window>(parent), &attributes) != 0 &&
             !trap.Trapped();
    XCloseDisplay(display);
  }
  return exists;
}

}  // namespace glimmerax
