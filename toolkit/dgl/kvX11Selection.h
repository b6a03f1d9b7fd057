// kvX11Selection: questions about X11 selections that DGL cannot answer. Xlib's names
// collide with DGL's (Window), so Xlib stays in its own file.
#pragma once

#include <cstdint>

namespace glimmerax {

// The window that owns the CLIPBOARD selection, 0 when nobody does. Asking DGL for the
// clipboard while nobody owns it ends the process with an X error.
uintptr_t X11ClipboardOwner();

}  // namespace glimmerax
