// kvDialogService: what the message box and the two input dialogs are asked, and who shows
// them. A host may run several instances with their windows open at once, so nothing here
// is process-wide: every request goes to the service of the owner it is raised for (a
// control finds its window's, the module its editor's or its own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace glimmerax {

class IDialogOwner;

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

inline constexpr const char* kApplicationTitle = "Glimmerax";

struct TMessageDialogRequest {
  IDialogOwner* Owner = nullptr;  // whom the message was raised for, or none
  std::string Text;
  std::string Caption;
  TMsgDlgType Kind = TMsgDlgType::Warning;
  TMsgDlgButtons Buttons = mbOK;
};

struct TInputTextRequest {
  IDialogOwner* Owner = nullptr;
  std::string Caption;
  std::string Prompt;
  std::string Value;
  int32_t MaxLength = 0;    // UTF-16 code units; 0: no limit
  bool AllowEmpty = false;  // whether a blank text may be confirmed
};

struct TInputNumberRequest {
  IDialogOwner* Owner = nullptr;
  std::string Caption;
  std::string Prompt;
  double Value = 0.0;
  int8_t Decimals = 0;
  double MinValue = 0.0;  // equal bounds: any number
  double MaxValue = 0.0;
};

using TMessageDialogDone = std::function<void(TModalResult)>;
// ok false: cancelled; the text comes back unchanged then.
using TInputTextDone = std::function<void(bool ok, std::string value)>;
// ok false: cancelled; the number is meaningful only with ok true.
using TInputNumberDone = std::function<void(bool ok, double value)>;

// Shows what it is asked and completes through the callback, at once or after the user
// answered; nothing waits. [GUI thread]
class IDialogService {
 public:
  virtual ~IDialogService() = default;
  virtual void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) = 0;
  virtual void InputText(const TInputTextRequest& request, TInputTextDone onDone) = 0;
  virtual void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) = 0;
};

// Whatever a dialog can be raised for: a control, a window, a module.
class IDialogOwner {
 public:
  virtual ~IDialogOwner() = default;
  // The service that shows this owner's dialogs; nullptr when none can be shown now.
  virtual IDialogService* DialogService() noexcept = 0;
};

// The button a box closes with when the user just confirms it: OK, else Yes, else Retry.
TModalResult DefaultButton(TMsgDlgButtons buttons) noexcept;

// The answers where no window can ask the user: the message goes to standard error and
// closes with its default button; an input is cancelled.
void ShowMessageWithoutWindow(const TMessageDialogRequest& request,
                              const TMessageDialogDone& onDone);
void InputTextWithoutWindow(const TInputTextRequest& request, const TInputTextDone& onDone);
void InputNumberWithoutWindow(const TInputNumberRequest& request, const TInputNumberDone& onDone);

}  // namespace glimmerax
