// kvInputDialogs: the two dialogs that ask the user for one value, as a replaceable
// service (the window installs one that draws them; without one every call completes at
// once with ok false). Results arrive through the completion callback, after the dialog
// closed; nothing here waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace glimmerax {

struct TInputTextRequest {
  void* Owner = nullptr;
  std::string Caption;
  std::string Prompt;
  std::string Value;
  int32_t MaxLength = 0;    // UTF-16 code units; 0: no limit
  bool AllowEmpty = false;  // whether a blank text may be confirmed
};

struct TInputNumberRequest {
  void* Owner = nullptr;
  std::string Caption;
  std::string Prompt;
  double Value = 0.0;
  int8_t Decimals = 0;
  double MinValue = 0.0;  // equal bounds: any number
  double MaxValue = 0.0;
};

// ok false: cancelled; the text comes back unchanged then.
using TInputTextDone = std::function<void(bool ok, std::string value)>;
// ok false: cancelled; the number is meaningful only with ok true.
using TInputNumberDone = std::function<void(bool ok, double value)>;

struct TInputDialogService {
  std::function<void(const TInputTextRequest&, TInputTextDone)> Text;
  std::function<void(const TInputNumberRequest&, TInputNumberDone)> Number;
};

// Installs a service (an empty one removes it); returns the previous one.
TInputDialogService SetInputDialogService(TInputDialogService service);

// Asks for a line of text. ok is true only when confirmed; value is then the text exactly
// as typed (not trimmed). [GUI thread]
void InputTextDialog(void* owner, const std::string& caption, const std::string& prompt,
                     std::string value, int32_t maxLength, bool allowEmpty, TInputTextDone onDone);

// Asks for a number with `decimals` places. A confirmed number outside minValue..maxValue
// (when the bounds differ) brings the dialog back instead of completing. [GUI thread]
void InputNumberDialog(void* owner, const std::string& caption, const std::string& prompt,
                       double value, int8_t decimals, double minValue, double maxValue,
                       TInputNumberDone onDone);

}  // namespace glimmerax
