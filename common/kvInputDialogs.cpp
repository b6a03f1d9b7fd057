#include "kvInputDialogs.h"

#include <utility>

namespace glimmerax {

namespace {
TInputDialogService& Slot() {
  static TInputDialogService service;  // GUI thread only
  return service;
}
}  // namespace

TInputDialogService SetInputDialogService(TInputDialogService service) {
  return std::exchange(Slot(), std::move(service));
}

void InputTextDialog(void* owner, const std::string& caption, const std::string& prompt,
                     std::string value, int32_t maxLength, bool allowEmpty, TInputTextDone onDone) {
  // A copy: the service may replace itself while it runs.
  if (const auto service = Slot().Text) {
    service(TInputTextRequest{owner, caption, prompt, std::move(value), maxLength, allowEmpty},
            std::move(onDone));
  } else if (onDone) {
    onDone(false, std::move(value));
  }
}

void InputNumberDialog(void* owner, const std::string& caption, const std::string& prompt,
                       double value, int8_t decimals, double minValue, double maxValue,
                       TInputNumberDone onDone) {
  if (const auto service = Slot().Number) {
    service(TInputNumberRequest{owner, caption, prompt, value, decimals, minValue, maxValue},
            std::move(onDone));
  } else if (onDone) {
    onDone(false, value);
  }
}

}  // namespace glimmerax
