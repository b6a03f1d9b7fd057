/*
 * Each message is stored in a bounded queue and then answered by the windowless fallback.
 * TakePending hands the queue over and empties it, and inputs are simply cancelled.
 */
#include "kvMessageKeeper.h"

#include <iterator>

namespace glimmerax {

void TMessageKeeper::ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) {
  // Kept before the completion runs: it may ask for the kept messages.
  if (kept_.size() >= kMaxKept) kept_.pop_front();
  // When a seventeenth message arrives, the first one is dropped just before this push, so the
  // queue stays at kMaxKept.
  kept_.push_back(request);
  ShowMessageWithoutWindow(request, onDone);
}

void TMessageKeeper::InputText(const TInputTextRequest& request, TInputTextDone onDone) {
  InputTextWithoutWindow(request, onDone);
}

void TMessageKeeper::InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) {
  InputNumberWithoutWindow(request, onDone);
}

std::vector<TMessageDialogRequest> TMessageKeeper::TakePending() {
  std::vector<TMessageDialogRequest> out(std::make_move_iterator(kept_.begin()),
                                         std::make_move_iterator(kept_.end()));
  // The moved-from elements are still in the deque, so it is cleared here.
  kept_.clear();
  return out;
}

}  // namespace glimmerax
