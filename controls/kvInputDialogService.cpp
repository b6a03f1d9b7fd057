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
    const double value = Form->txtNumeric->Value();
    // Enter keeps the focus in the edit, so its clamping on leaving did not run.
    if (MinValue != MaxValue && (value < MinValue || value > MaxValue)) {
      Form->ShowAgainAfter(kInputNumberReshowMs, *this);
      return;
    }
    if (OnDone) OnDone(true, value);
  }
};

}  // namespace

void ShowInputTextDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                         std::string value, int32_t maxLength, bool allowEmpty,
                         TInputTextDone onDone) {
  TRootWindow* root = owner != nullptr ? owner->Root() : nullptr;
  if (root == nullptr) {
    if (onDone) onDone(false, std::move(value));
    return;
  }
  auto form = std::make_unique<TfrmInputDlg>();
  form->NotifyLoaded();
  form->Caption = caption;
  form->lblPrompt->Caption = prompt;
  form->txtValue->SetText(value);
  form->txtValue->MaxLength = maxLength;
  form->AllowEmpty = allowEmpty;
  CentreOver(*form, owner, *root);
  TEdit* edit = form->txtValue;
  TForm::ShowModal(std::move(form), *root,
                   [edit, initial = std::move(value), onDone = std::move(onDone)](TModalResult r) {
                     if (!onDone) return;
                     if (r == mrOk)
                       onDone(true, edit->Text());
                     else
                       onDone(false, initial);
                   });
}

void ShowInputNumberDialog(TControl* owner, const std::string& caption, const std::string& prompt,
                           double value, int8_t decimals, double minValue, double maxValue,
                           TInputNumberDone onDone) {
  TRootWindow* root = owner != nullptr ? owner->Root() : nullptr;
  if (root == nullptr) {
    if (onDone) onDone(false, value);
    return;
  }
  auto form = std::make_unique<TfrmInputDlgNumeric>();
  form->NotifyLoaded();
  form->Caption = caption;
  form->lblPrompt->Caption = prompt;
  form->lblPrompt->AdjustSize();
  TkvNumericEdit* edit = form->txtNumeric;
  edit->SetDecimals(decimals);
  edit->MinValue = minValue;
  edit->MaxValue = maxValue;
  edit->SetValue(value);
  CentreOver(*form, owner, *root);
  TfrmInputDlgNumeric* raw = form.get();
  TForm::ShowModal(std::move(form), *root,
                   TNumberClosed{raw, value, minValue, maxValue, std::move(onDone)});
}

TInputDialogService InstallInputDialogs() {
  TInputDialogService service;
  service.Text = [](const TInputTextRequest& r, TInputTextDone onDone) {
    ShowInputTextDialog(static_cast<TControl*>(r.Owner), r.Caption, r.Prompt, r.Value, r.MaxLength,
                        r.AllowEmpty, std::move(onDone));
  };
  service.Number = [](const TInputNumberRequest& r, TInputNumberDone onDone) {
    ShowInputNumberDialog(static_cast<TControl*>(r.Owner), r.Caption, r.Prompt, r.Value, r.Decimals,
                          r.MinValue, r.MaxValue, std::move(onDone));
  };
  return SetInputDialogService(std::move(service));
}

}  // namespace glimmerax
