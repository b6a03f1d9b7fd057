/*
 * Shows the text and number input dialogs as modal forms inside a root window and reports results
 * through callbacks. The free functions serve direct calls, and TInputDialogs serves the same
 * dialogs as the window's installed input service. ShowText and ShowNumber build and fill a form,
 * centre it, and hand it with a completion to TForm::ShowModal, which takes the form's ownership.
 * A cancel reports ok false with the initial value. For numbers, OK with an out-of-range value
 * does not complete: TNumberClosed reopens the dialog after a pause and passes a copy of itself as
 * the next completion. OnDone therefore runs only for an accepted number or a cancel.
 */
#include "kvInputDialogService.h"

#include <memory>
#include <utility>

#include "kvControl.h"
#include "kvForms.h"
#include "kvInputDlg.h"
#include "kvInputDlgNumeric.h"

namespace glimmerax {

namespace {

// The numeric dialog's completion; it hands a copy of itself on when the dialog comes back,
// so nothing refers to itself.
struct TNumberClosed {
  TfrmInputDlgNumeric* Form;
  double Initial;
  double MinValue;
  double MaxValue;
  TInputNumberDone OnDone;

  void operator()(TModalResult result) const {
    if (result != mrOk) {
      if (OnDone) OnDone(false, Initial);
      return;
    }
    // The edit still holds the value exactly as typed.
    const double value = Form->txtNumeric->Value();
    // Enter keeps the focus in the edit, so its clamping on leaving did not run.
    if (MinValue != MaxValue && (value < MinValue || value > MaxValue)) {
      Form->ShowAgainAfter(kInputNumberReshowMs, *this);
      return;
    }
    if (OnDone) OnDone(true, value);
  }
};

void ShowText(TRootWindow& root, const TControl* over, const std::string& caption,
              const std::string& prompt, std::string value, int32_t maxLength, bool allowEmpty,
              TInputTextDone onDone) {
  auto form = std::make_unique<TfrmInputDlg>();
  form->NotifyLoaded();
  form->Caption = caption;
  form->lblPrompt->Caption = prompt;
  form->txtValue->SetText(value);
  form->txtValue->MaxLength = maxLength;
  form->AllowEmpty = allowEmpty;
  CentreOver(*form, over, root);
  // The form is moved into ShowModal below, so the completion keeps the edit pointer to read the
  // text on OK.
  TEdit* edit = form->txtValue;
  TForm::ShowModal(std::move(form), root,
                   [edit, initial = std::move(value), onDone = std::move(onDone)](TModalResult r) {
                     // Without a callback, the result is simply dropped.
                     if (!onDone) return;
                     if (r == mrOk)
                       onDone(true, edit->Text());
                     else
                       onDone(false, initial);
                   });
}

void ShowNumber(TRootWindow& root, const TControl* over, const std::string& caption,
                const std::string& prompt, double value, int8_t decimals, double minValue,
                double maxValue, TInputNumberDone onDone) {
  auto form = std::make_unique<TfrmInputDlgNumeric>();
  form->NotifyLoaded();
  form->Caption = caption;
  form->lblPrompt->Caption = prompt;
  // The numeric form's label starts at zero size, so it is sized to the prompt here.
  form->lblPrompt->AdjustSize();
  TkvNumericEdit* edit = form->txtNumeric;
  edit->SetDecimals(decimals);
  edit->MinValue = minValue;
  edit->MaxValue = maxValue;
  edit->SetValue(value);
  CentreOver(*form, over, root);
  // The pointer is taken before the move, because the unique_ptr is empty afterwards.
  TfrmInputDlgNumeric* raw = form.get();
  TForm::ShowModal(std::move(form), root,
                   TNumberClosed{raw, value, minValue, maxValue, std::move(onDone)});
}

class TInputDialogs final : public IDialogService {
 public:
  explicit TInputDialogs(TRootWindow& root) : Root_(root) {}

  void InputText(const TInputTextRequest& r, TInputTextDone onDone) override {
    ShowText(Root_, Over(r.Owner), r.Caption, r.Prompt, r.Value, r.MaxLength, r.AllowEmpty,
             std::move(onDone));
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone onDone) override {
    ShowNumber(Root_, Over(r.Owner), r.Caption, r.Prompt, r.Value, r.Decimals, r.MinValue,
               r.MaxValue, std::move(onDone));
  }
  // The window asks its message part for these.
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override {
    Root_.DialogService()->ShowMessage(request, std::move(onDone));
  }

 private:
  // The owner is used for centring only when it is a control of this same window. Otherwise null
  // is returned, and the dialog centres over the window.
  const TControl* Over(IDialogOwner* owner) const noexcept {
    const auto* control = dynamic_cast<const TControl*>(owner);
    return control != nullptr && control->Root() == &Root_ ? control : nullptr;
  }
  TRootWindow& Root_;
};

}  // namespace

void ShowInputTextDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                         std::string value, int32_t maxLength, bool allowEmpty,
                         TInputTextDone onDone) {
  // With no owner, or an owner outside any window, no dialog shows, and onDone completes at once
  // with ok false and the given value.
  TRootWindow* root = owner != nullptr ? owner->Root() : nullptr;
  if (root == nullptr) {
    if (onDone) onDone(false, std::move(value));
    return;
  }
  ShowText(*root, owner, caption, prompt, std::move(value), maxLength, allowEmpty,
           std::move(onDone));
}

void ShowInputNumberDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                           double value, int8_t decimals, double minValue, double maxValue,
                           TInputNumberDone onDone) {
  TRootWindow* root = owner != nullptr ? owner->Root() : nullptr;
  if (root == nullptr) {
    if (onDone) onDone(false, value);
    return;
  }
  ShowNumber(*root, owner, caption, prompt, value, decimals, minValue, maxValue, std::move(onDone));
}

void InstallInputDialogs(TRootWindow& root) {
  // The window takes ownership of the service.
  root.SetInputService(std::make_unique<TInputDialogs>(root));
}

}  // namespace glimmerax
