/*
 * Builds the one-line text input form in code: a prompt label, an edit and the shared OK/Cancel
 * pair in a 300x102 client area. The OK button follows the edit's text. It is re-evaluated when
 * the form shows and on every edit change, and it is disabled for empty or blank text unless
 * AllowEmpty is set. Resizing stretches the edit to the client width and moves the buttons to the
 * bottom-right corner.
 */
#include "kvInputDlg.h"

#include <algorithm>

#include "kvDialogButtons.h"
#include "kvUnicode.h"

namespace glimmerax {

namespace {
bool IsBlank(char16_t c) {
  // Every UTF-16 unit up to space counts as blank, control characters included.
  return c <= u' ';
}
}  // namespace

TfrmInputDlg::TfrmInputDlg() {
  SetBorderStyle(TFormBorderStyle::Dialog);
  Font = TFont{11.0f, false, Font.Color};
  const TFont uiFont{12.0f, false, Font.Color};

  lblPrompt = Add<TLabel>();
  lblPrompt->Name = "lblPrompt";
  lblPrompt->SetBounds(7, 7, 276, 13);
  lblPrompt->WordWrap = true;
  lblPrompt->Layout = TVAlign::Center;
  lblPrompt->Font = uiFont;

  txtValue = Add<TEdit>();
  txtValue->Name = "txtValue";
  txtValue->SetBounds(7, 23, 276, 23);
  txtValue->Font = uiFont;
  txtValue->TabStop = true;
  txtValue->OnChange = [this](TControl*) { txtValueChange(); };

  AddOkCancelButtons(*this, TRect::XYWH(118, 58, 80, 26), TRect::XYWH(203, 58, 80, 26), btnOK,
                     btnCancel);

  OnShow = [this](TControl*) { FormShow(); };
  SetClientSize(300, 102);
  // FormCreate resets AllowEmpty, so callers set it after construction, as ShowText does.
  FormCreate();
}

void TfrmInputDlg::FormCreate() {
  AllowEmpty = false;
}

void TfrmInputDlg::Resized() {
  TForm::Resized();
  FormResize();
}

void TfrmInputDlg::FormResize() {
  if (btnCancel == nullptr) return;  // still being built
  const int32_t gap = 6;
  lblPrompt->SetLeft(gap);
  txtValue->SetLeft(gap);
  txtValue->SetWidth(ClientWidth() - 2 * gap);
  PlaceOkCancelButtons(*this, *btnOK, *btnCancel, gap);
}

void TfrmInputDlg::FormShow() {
  UpdateOKButton();
}

void TfrmInputDlg::txtValueChange() {
  UpdateOKButton();
}

void TfrmInputDlg::UpdateOKButton() {
  const std::u16string& text = txtValue->Text16();
  // all_of is true for empty text, so an empty edit counts as blank.
  const bool blank = std::all_of(text.begin(), text.end(), IsBlank);
  btnOK->SetEnabled(!blank || AllowEmpty);
}

}  // namespace glimmerax
