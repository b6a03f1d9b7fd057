/*
 * Creates and lays out the OK and Cancel pair shared by the input dialogs. AddButton puts one
 * named, tab-stopping button on the form with its bounds, caption and modal result.
 * AddOkCancelButtons uses it twice, then marks OK as the default button and Cancel as the cancel
 * button. PlaceOkCancelButtons only moves existing buttons and keeps their sizes.
 */
#include "kvDialogButtons.h"

namespace glimmerax {

namespace {
TButton* AddButton(TForm& form, const char* name, const char* caption, const TRect& r,
                   TModalResult result) {
  TButton* b = form.Add<TButton>();
  b->Name = name;
  b->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  b->Caption = caption;
  b->ModalResult = result;
  b->TabStop = true;
  return b;
}
}  // namespace

void AddOkCancelButtons(TForm& form, const TRect& ok, const TRect& cancel, TButton*& btnOK,
                        TButton*& btnCancel) {
  btnOK = AddButton(form, "btnOK", "OK", ok, mrOk);
  btnOK->Default = true;
  btnCancel = AddButton(form, "btnCancel", "Cancel", cancel, mrCancel);
  btnCancel->Cancel = true;
}

void PlaceOkCancelButtons(const TForm& form, TButton& btnOK, TButton& btnCancel, int32_t gap) {
  btnCancel.SetBounds(form.ClientWidth() - btnCancel.Width() - gap,
                      form.ClientHeight() - btnCancel.Height() - gap, btnCancel.Width(),
                      btnCancel.Height());
  // OK is placed from Cancel's new Left, so Cancel must move first. For example, with client width
  // 300, 80-pixel buttons and gap 6, Cancel lands at 214 and OK at 128.
  btnOK.SetBounds(btnCancel.Left() - btnOK.Width() - gap, btnCancel.Top(), btnOK.Width(),
                  btnOK.Height());
}

}  // namespace glimmerax
