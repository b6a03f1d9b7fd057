// kvMessageKeeper: the dialog service of an instance that has no window to show its
// messages in. Each message goes to standard error and is kept for the window that opens
// later; it closes at once with its default button. Inputs are cancelled.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "kvDialogService.h"

namespace glimmerax {

class TMessageKeeper final : public IDialogService {
 public:
  // A window opened later shows the most recent ones; older ones are dropped.
  static constexpr size_t kMaxKept = 16;

  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override;
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override;
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override;

  // The kept messages, oldest first; taking them clears them.
  std::vector<TMessageDialogRequest> TakePending();

 private:
  std::deque<TMessageDialogRequest> kept_;
};

}  // namespace glimmerax
