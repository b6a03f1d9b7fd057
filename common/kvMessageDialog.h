// kvMessageDialog: the plugin's one message box, as a replaceable service. The editor
// installs a service that draws the box inside its window; without one, messages go to
// standard error and are kept for the next opening of the editor; tests record them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glimmerax {

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

enum TMsgDlgBtn : uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
  mbClose = 1u << 11,
};
using TMsgDlgButtons = uint32_t;

// The button that closed the box (one of TMsgDlgBtn).
using TModalResult = uint32_t;

struct TMessageDialogRequest {
  void* Owner = nullptr;  // the editor window, or none
  std::string Text;
  std::string Caption;
  TMsgDlgType Kind = TMsgDlgType::Warning;
  TMsgDlgButtons Buttons = mbOK;
};

using TMessageDialogDone = std::function<void(TModalResult)>;
using TMessageDialogService =
    std::function<void(const TMessageDialogRequest&, TMessageDialogDone)>;

// The button a box closes with when the user just confirms it: OK, else Yes, else Retry.
TModalResult DefaultButton(TMsgDlgButtons buttons) noexcept;

// Shows a message; the result arrives through onDone (at once or later). An empty
// caption becomes the application's title. [GUI thread, or a host's state call]
void ShowMessageDialog(void* owner, const std::string& text, const std::string& caption,
                       TMsgDlgType kind, TMsgDlgButtons buttons, TMessageDialogDone onDone = {});

// Installs a service; an empty one restores the default. Returns the previous service.
TMessageDialogService SetMessageDialogService(TMessageDialogService service);

// Whether a service other than the default is installed.
bool HasMessageDialogService();

// Messages the default service kept for the editor, oldest first; taking them clears them.
std::vector<TMessageDialogRequest> TakePendingMessages();

inline constexpr const char* kApplicationTitle = "Glimmerax";

}  // namespace glimmerax
