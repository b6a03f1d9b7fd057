// kvMessageDialog: the plugin's one message box. It appears where its owner's dialog
// service shows it (a window's in-window box, a module's keeper for the editor's next
// opening, a test's recorder); without an owner or a service it goes to standard error.
#pragma once

#include <string>

#include "kvDialogService.h"

namespace glimmerax {

// Shows a message; the result arrives through onDone (at once or later). An empty
// caption becomes the application's title. [GUI thread; any thread for an owner whose
// service takes requests there]
void ShowMessageDialog(IDialogOwner* owner, const std::string& text, const std::string& caption,
                       TMsgDlgType kind, TMsgDlgButtons buttons, TMessageDialogDone onDone = {});

}  // namespace glimmerax
