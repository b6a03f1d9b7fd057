#include "kvMessageDialog.h"

#include <cstdio>
#include <mutex>

namespace glimmerax {

namespace {

std::mutex gMutex;  // GUI-side only; never taken on the processing thread
TMessageDialogService gService;
std::vector<TMessageDialogRequest> gPending;
constexpr size_t kMaxPending = 16;

void DefaultService(const TMessageDialogRequest& request, TMessageDialogDone onDone) {
  std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPending.size() >= kMaxPending) gPending.erase(gPending.begin());
    gPending.push_back(request);
  }
  if (onDone) onDone(DefaultButton(request.Buttons));
}

}  // namespace

TModalResult DefaultButton(TMsgDlgButtons buttons) noexcept {
  if (buttons & mbOK) return mbOK;
  if (buttons & mbYes) return mbYes;
  return mbRetry;
}

void ShowMessageDialog(void* owner, const std::string& text, const std::string& caption,
                       TMsgDlgType kind, TMsgDlgButtons buttons, TMessageDialogDone onDone) {
  TMessageDialogRequest request{owner, text, caption.empty() ? kApplicationTitle : caption, kind,
                                buttons};
  TMessageDialogService service;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    service = gService;
  }
  if (service)
    service(request, std::move(onDone));
  else
    DefaultService(request, std::move(onDone));
}

TMessageDialogService SetMessageDialogService(TMessageDialogService service) {
  std::lock_guard<std::mutex> lock(gMutex);
  TMessageDialogService previous = std::move(gService);
  gService = std::move(service);
  return previous;
}

bool HasMessageDialogService() {
  std::lock_guard<std::mutex> lock(gMutex);
  return static_cast<bool>(gService);
}

std::vector<TMessageDialogRequest> TakePendingMessages() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<TMessageDialogRequest> out;
  out.swap(gPending);
  return out;
}

}  // namespace glimmerax
