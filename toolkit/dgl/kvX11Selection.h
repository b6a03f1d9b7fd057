// kvX11Selection: questions about X11 selections that DGL cannot answer. Xlib's names
// collide with DGL's (Window), so Xlib stays in its own file.
#pragma once

namespace glimmerax {

// Whether some client owns the CLIPBOARD selection. Asking DGL for the clipboard while
// nobody owns it ends the process with an X error.
bool X11ClipboardHasOwner();

}  // namespace glimmerax
