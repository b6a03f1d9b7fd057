// kvInputDlgNumeric: the dialog that asks for one number.
#pragma once

#include <cstdint>
#include <functional>

#include "kvForms.h"
#include "kvNumericEdit.h"
#include "kvStdCtrls.h"

namespace glimmerax {

class TfrmInputDlgNumeric : public TForm {
 public:
  TfrmInputDlgNumeric();

  TLabel* lblPrompt = nullptr;
  TkvNumericEdit* txtNumeric = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  // From inside the completion of ShowModal: shows the form again, modal, after a pause
  // in which nothing of it shows but it holds the input (an out-of-range number comes back).
  void ShowAgainAfter(uint32_t pauseMs, std::function<void(TModalResult)> onClose);
  bool Pausing() const noexcept { return ReshowDelay_.Enabled(); }

 protected:
  void Resized() override;

 private:
  void FormResize();
  TTimer ReshowDelay_{this, 250, false};
  TRect Shown_{};  // the bounds to come back with
};

}  // namespace glimmerax
