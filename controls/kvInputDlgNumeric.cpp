#include "kvInputDlgNumeric.h"

#include <utility>

#include "kvDialogButtons.h"

namespace glimmerax {

TfrmInputDlgNumeric::TfrmInputDlgNumeric() {
  SetBorderStyle(TFormBorderStyle::Dialog);
  Font = TFont{12.0f, false, Font.Color};

  lblPrompt = Add<TLabel>();
  lblPrompt->Name = "lblPrompt";
  lblPrompt->SetBounds(7, 7, 0, 0);
  lblPrompt->Font = Font;

  txtNumeric = Add<TkvNumericEdit>();
  txtNumeric->Name = "txtNumeric";
  txtNumeric->SetBounds(8, 28, 75, 24);
  txtNumeric->SetReadOnly(false);
  txtNumeric->MaxLength = 12;
  txtNumeric->Font = Font;
  txtNumeric->TabStop = true;

  AddOkCancelButtons(*this, TRect::XYWH(57, 72, 80, 25), TRect::XYWH(142, 72, 80, 25), btnOK,
                     btnCancel);

  SetClientSize(228, 104);

  ReshowDelay_.OnTimer = [this] {
    ReshowDelay_.SetEnabled(false);
    SetBounds(Shown_.Left, Shown_.Top, Shown_.Width(), Shown_.Height());
    Invalidate();
  };
}

void TfrmInputDlgNumeric::Resized() {
  TForm::Resized();
  FormResize();
}

void TfrmInputDlgNumeric::FormResize() {
  if (btnCancel == nullptr) return;  // still being built
  const int32_t gap = 6;
  lblPrompt->SetLeft(gap);
  txtNumeric->SetLeft(gap);
  PlaceOkCancelButtons(*this, *btnOK, *btnCancel, gap);
}

void TfrmInputDlgNumeric::ShowAgainAfter(uint32_t pauseMs,
                                         std::function<void(TModalResult)> onClose) {
  ShowAgain(std::move(onClose));
  // Modal but collapsed for the pause, so the window beneath stays blocked. Collapsed
  // rather than hidden: hiding would take the focus from the edit, and its leaving would
  // pull the entry into range, while the entry must come back as typed.
  Shown_ = BoundsRect();
  SetBounds(Shown_.Left, Shown_.Top, 0, 0);
  ReshowDelay_.SetInterval(pauseMs);
  ReshowDelay_.SetEnabled(true);
}

}  // namespace glimmerax
