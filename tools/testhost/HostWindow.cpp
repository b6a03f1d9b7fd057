/*
 * Creates a visible top-level window for the platform in use and returns an owner that destroys it
 * when deleted; on X11 that owner also closes the display connection. On Windows the window class
 * is registered once per process, using the default window procedure. On X11 every window opens
 * its own display connection. Callers give Handle to a plugin's editor and call Pump from their
 * idle loop so that the window's queued messages are handled.
 */
#include "HostWindow.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace glimmerax::testhost {

namespace {

#ifdef _WIN32
class TWin32Window final : public THostWindow {
 public:
  explicit TWin32Window(HWND hwnd) : Hwnd_(hwnd) {}
  ~TWin32Window() override { DestroyWindow(Hwnd_); }
  void* Handle() const noexcept override { return Hwnd_; }
  void Pump() override {
    MSG msg;
    // With a null window handle this removes every message of the calling thread, so child windows
    // that a plugin creates on this thread are dispatched too.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  HWND Hwnd_;
};
#else
class TX11Window final : public THostWindow {
 public:
  TX11Window(Display* display, ::Window window) : Display_(display), Window_(window) {}
  ~TX11Window() override {
    XDestroyWindow(Display_, Window_);
    XCloseDisplay(Display_);
  }
  void* Handle() const noexcept override {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Window_));
  }
  void Pump() override {
    // Events are read and dropped so that the connection's queue does not grow; the host window
    // reacts to none of them.
    while (XPending(Display_) > 0) {
      XEvent event;
      XNextEvent(Display_, &event);
    }
  }

 private:
  Display* Display_;
  ::Window Window_;
};
#endif

}  // namespace

std::unique_ptr<THostWindow> THostWindow::Create(int32_t width, int32_t height, const char* title) {
#ifdef _WIN32
  static const wchar_t* kClass = L"GlimmeraxTestHost";
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // registered stays false when RegisterClassW fails, so the next Create tries again.
    registered = RegisterClassW(&wc) != 0;
  }
  RECT r{0, 0, width, height};
  // Grows the rectangle by the frame and title bar so that the client area, where the editor sits,
  // is width by height.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  wchar_t wide[128];
  MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 128);
  HWND hwnd =
      CreateWindowExW(0, kClass, wide, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                      r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  return std::make_unique<TWin32Window>(hwnd);
#else
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  const int screen = DefaultScreen(display);
  const ::Window window = XCreateSimpleWindow(
      display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
      static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, window, title);
  XMapWindow(display, window);
  // Waits until the server has handled the map request, so the window exists before a plugin
  // embeds into its id.
  XSync(display, False);
  return std::make_unique<TX11Window>(display, window);
#endif
}

}  // namespace glimmerax::testhost
