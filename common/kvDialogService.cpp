/*
 * Fallback answers for when no dialog service can show a request: a message is printed to standard
 * error and completes with a default button, and an input completes at once as cancelled.
 */
#include "kvDialogService.h"

#include <cstdio>

namespace glimmerax {

TModalResult DefaultButton(TMsgDlgButtons buttons) noexcept {
  // Checked in this order, so a set holding both OK and Yes closes with OK.
  if (buttons & mbOK) return mbOK;
  if (buttons & mbYes) return mbYes;
  return mbRetry;
}

void ShowMessageWithoutWindow(const TMessageDialogRequest& request,
                              const TMessageDialogDone& onDone) {
  std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
  if (onDone) onDone(DefaultButton(request.Buttons));
}

void InputTextWithoutWindow(const TInputTextRequest& request, const TInputTextDone& onDone) {
  if (onDone) onDone(false, request.Value);
}

void InputNumberWithoutWindow(const TInputNumberRequest& request, const TInputNumberDone& onDone) {
  if (onDone) onDone(false, request.Value);
}

}  // namespace glimmerax
