// kvInputDlg: the dialog that asks for one line of text.
#pragma once

#include "kvForms.h"
#include "kvStdCtrls.h"

namespace glimmerax {

class TfrmInputDlg : public TForm {
 public:
  TfrmInputDlg();

  TLabel* lblPrompt = nullptr;
  TEdit* txtValue = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  // Whether OK may be pressed while the text is empty or blank.
  bool AllowEmpty = false;

  // OK is enabled for a text that is not blank, or always with AllowEmpty.
  void UpdateOKButton();

 protected:
  void Resized() override;

 private:
  void FormCreate();
  void FormResize();
  void FormShow();
  void txtValueChange();
};

}  // namespace glimmerax
