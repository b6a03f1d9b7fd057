#include "toolkit/dgl/kvX11Selection.h"

#include <X11/Xlib.h>

namespace glimmerax {

bool X11ClipboardHasOwner() {
  // A connection of our own: pugl's is private, and pasting is rare enough to open one.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", True);
  const bool owned = clipboard != None && XGetSelectionOwner(display, clipboard) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace glimmerax
