// kvInputDlgNumeric: the dialog that asks for one number.
#pragma once

#include "controls/kvNumericEdit.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {

class TfrmInputDlgNumeric : public TForm {
 public:
  TfrmInputDlgNumeric();

  TLabel* lblPrompt = nullptr;
  TkvNumericEdit* txtNumeric = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

 protected:
  void Resized() override;

 private:
  void FormResize();
};

}  // namespace glimmerax
