// kvX11Clipboard: blocks of bytes on the X11 CLIPBOARD selection under a custom target, for
// every instance in every process. Xlib's names collide with DGL's, so Xlib stays in its
// own file.
//
// The selection is owned by a hidden window on an X connection of the library's own, served
// by a thread of its own, so that copied data outlives the editor window that copied it and
// is answered while the host pumps no events. When the library is unloaded (the host quits
// or lets the plugin go) while it still owns the selection, the data is handed to a
// clipboard manager where one runs (SAVE_TARGETS, waiting at most about two seconds);
// without one the copied data goes with the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kvBinaryClipboard.h"

namespace glimmerax {

// The selection target of the step data. Kept for good: other instances and processes of
// every version find the data under it. (pugl offers only targets whose name holds "/".)
inline constexpr const char* kX11StepDataTarget = "application/x-glimmerax-step-data";

// The target a format name is offered under.
std::string X11TargetForFormat(std::string_view formatName);

// The process's X11 clipboard; it opens its X connection at the first copy and keeps it
// until the library is unloaded.
IBinaryClipboard& X11BinaryClipboard();
// A window of this process whose events the GUI thread pumps opens or closes: the
// clipboard never waits for an answer from one of them (it would wait for itself).
void X11NoteEventWindow(uintptr_t window, bool open);

}  // namespace glimmerax
