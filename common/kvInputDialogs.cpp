/*
 * Each input dialog packs its arguments into a request and hands it to the owner's dialog service.
 * With no owner, or an owner whose service is null, the windowless fallback completes at once as
 * cancelled.
 */
#include "kvInputDialogs.h"

#include <utility>

namespace glimmerax {

namespace {
// A null owner is treated the same as an owner that has no service.
IDialogService* ServiceOf(IDialogOwner* owner) noexcept {
  return owner != nullptr ? owner->DialogService() : nullptr;
}
}  // namespace

void InputTextDialog(IDialogOwner* owner, const std::string& caption, const std::string& prompt,
                     std::string value, int32_t maxLength, bool allowEmpty, TInputTextDone onDone) {
  // The value is moved into the request, so the request holds the only copy of it from here on.
  const TInputTextRequest request{owner, caption, prompt, std::move(value), maxLength, allowEmpty};
  if (IDialogService* service = ServiceOf(owner))
    service->InputText(request, std::move(onDone));
  else
    InputTextWithoutWindow(request, onDone);
}

void InputNumberDialog(IDialogOwner* owner, const std::string& caption, const std::string& prompt,
                       double value, int8_t decimals, double minValue, double maxValue,
                       TInputNumberDone onDone) {
  const TInputNumberRequest request{owner, caption, prompt, value, decimals, minValue, maxValue};
  if (IDialogService* service = ServiceOf(owner))
    service->InputNumber(request, std::move(onDone));
  else
    InputNumberWithoutWindow(request, onDone);
}

}  // namespace glimmerax
