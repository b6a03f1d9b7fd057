/*
 * Builds one message request and routes it to the owner's dialog service or, lacking one, to
 * standard error. The application title stands in for an empty caption.
 */
#include "kvMessageDialog.h"

#include <utility>

namespace glimmerax {

void ShowMessageDialog(IDialogOwner* owner, const std::string& text, const std::string& caption,
                       TMsgDlgType kind, TMsgDlgButtons buttons, TMessageDialogDone onDone) {
  const TMessageDialogRequest request{owner, text, caption.empty() ? kApplicationTitle : caption,
                                      kind, buttons};
  if (IDialogService* service = owner != nullptr ? owner->DialogService() : nullptr)
    service->ShowMessage(request, std::move(onDone));
  else
    ShowMessageWithoutWindow(request, onDone);
}

}  // namespace glimmerax
