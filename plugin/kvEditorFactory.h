// kvEditorFactory: how the binding opens the plugin's window without the core knowing the
// GUI. The binary's GUI side registers a factory before the first instance is made; a
// headless binary registers none and offers no editor.
#pragma once

#include <cstdint>
#include <memory>

namespace glimmerax {

class TVSTPlugin;

// An open editor window inside the host's window. [GUI]
class IEditorWindow {
 public:
  virtual ~IEditorWindow() = default;
  virtual int32_t Width() const noexcept = 0;
  virtual int32_t Height() const noexcept = 0;
  // The host's idle call: input, timers, painting.
  virtual void Idle() = 0;
  // The host reports a wheel turn over the window.
  virtual void FocusControlUnderMouse() = 0;
  // The window's own id (X11 window, HWND), for hosts that embed it by that id; 0 unknown.
  virtual uintptr_t NativeHandle() const noexcept { return 0; }
};

class IEditorFactory {
 public:
  virtual ~IEditorFactory() = default;
  // The window inside the host's (an X11 window id or an HWND); null when none could be
  // made. The window is the module's editor until it is destroyed.
  virtual std::unique_ptr<IEditorWindow> OpenEditor(TVSTPlugin& module, uintptr_t parent) = 0;
  // The size a window opened now would have, for hosts that ask before opening it.
  virtual void EditorSize(int32_t& width, int32_t& height) const = 0;
};

// [any] The factory stays registered for the life of the process; nullptr removes it.
void RegisterEditorFactory(IEditorFactory* factory) noexcept;
IEditorFactory* EditorFactory() noexcept;

// [GUI] The size of the open editor, else of one the registered factory would open; false
// when there is neither.
bool EditorSizeOf(const IEditorWindow* open, int32_t& width, int32_t& height) noexcept;

}  // namespace glimmerax
