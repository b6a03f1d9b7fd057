// A dialog service for tests: records every message and answers at once, and cancels
// every input. Install it where the messages are expected (a module's SetDialogService, a
// window's message part) and look at what arrived.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/kvDialogService.h"

namespace glimmerax::test {

class TRecordingDialogs : public IDialogService {
 public:
  std::vector<TMessageDialogRequest> Messages;
  // The answer to a box; the default button when not set.
  std::function<TModalResult(const TMessageDialogRequest&)> Answer;

  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override {
    Messages.push_back(request);
    if (onDone) onDone(Answer ? Answer(request) : DefaultButton(request.Buttons));
  }
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override {
    InputTextWithoutWindow(request, onDone);
  }
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override {
    InputNumberWithoutWindow(request, onDone);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : Messages) texts.push_back(m.Text);
    return texts;
  }
};

// An owner that shows its dialogs through a given service.
class TDialogOwner : public IDialogOwner {
 public:
  explicit TDialogOwner(IDialogService* service = nullptr) : Service(service) {}
  IDialogService* DialogService() noexcept override { return Service; }
  IDialogService* Service;
};

}  // namespace glimmerax::test
