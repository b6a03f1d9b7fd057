// A program for the step clipboard's window tests: copies or pastes steps through the real
// system clipboard the way the sequence editor does, from a process of its own.
//
//   step_clipboard_probe copy V[:R]...  copies the steps (value, optional random range),
//                                       closes its window and stays until stdin closes
//   step_clipboard_probe paste          pastes into 32 steps of 1000 + index and prints
//   step_clipboard_probe copy-paste V.. copies and pastes within one process
//
// Output lines: "copied N", "has 0|1", "pasted N: v/r ..." or "message <caption>: <text>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/kvDialogService.h"
#include "editor/kvBinClipboard.h"
#include "toolkit/dgl/kvDglWindow.h"

namespace {

using namespace glimmerax;

// Prints what the user would see in the message box.
class TPrintedDialogs final : public IDialogService, public IDialogOwner {
 public:
  void ShowMessage(const TMessageDialogRequest& r, TMessageDialogDone onDone) override {
    std::cout << "message " << r.Caption << ": " << r.Text << std::endl;
    if (onDone) onDone(mrOk);
  }
  void InputText(const TInputTextRequest& r, TInputTextDone onDone) override {
    InputTextWithoutWindow(r, onDone);
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone onDone) override {
    InputNumberWithoutWindow(r, onDone);
  }
  IDialogService* DialogService() noexcept override { return this; }
};

std::unique_ptr<TDglWindow> OpenWindow() {
  // The editor's window is what brings the system clipboard in.
  auto window = TDglWindow::CreateStandalone(200, 100, "Step clipboard probe");
  if (window == nullptr) {
    std::cerr << "no window" << std::endl;
    std::exit(2);
  }
  return window;
}

std::vector<TClipboardStep> ParseSteps(int argc, char** argv) {
  std::vector<TClipboardStep> steps;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t colon = arg.find(':');
    TClipboardStep s;
    s.Value = std::stof(arg.substr(0, colon));
    s.RandomRange = colon == std::string::npos ? 0.0f : std::stof(arg.substr(colon + 1));
    steps.push_back(s);
  }
  return steps;
}

void Paste(TBinClipboard& clipboard) {
  std::cout << "has " << (clipboard.HasData() ? 1 : 0) << std::endl;
  TPrintedDialogs dialogs;
  TStepArray steps;
  for (size_t i = 0; i < steps.Steps.size(); ++i) {
    steps.Steps[i] = {1000.0f + static_cast<float>(i), 0.0f};
  }
  if (!PasteFromClipboardReporting(&dialogs, clipboard, steps)) return;
  std::cout << "pasted " << steps.StepCount << ":";
  for (const TClipboardStep& s : steps.Active())
    std::cout << ' ' << s.Value << '/' << s.RandomRange;
  std::cout << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: step_clipboard_probe copy|paste|copy-paste [V[:R]...]" << std::endl;
    return 2;
  }
  const std::string mode = argv[1];
  TBinClipboard clipboard;
  clipboard.FormatName = "GlimmeraxStepData";
  auto window = OpenWindow();
  if (mode == "paste") {
    Paste(clipboard);
    return 0;
  }
  const std::vector<TClipboardStep> steps = ParseSteps(argc, argv);
  CopyToClipboard(clipboard, steps);
  std::cout << "copied " << steps.size() << std::endl;
  if (mode == "copy-paste") {
    Paste(clipboard);
    window.reset();
    Paste(clipboard);  // the copy outlives the window
    return 0;
  }
  window.reset();
  std::cout << "window closed" << std::endl;
  // The library keeps serving the selection until the process ends.
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
