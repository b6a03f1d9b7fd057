// kvForms: forms (the main form of a window, and modal dialogs drawn inside the window)
// and the in-window message box.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kvControl.h"
#include "kvMessageDialog.h"

namespace glimmerax {

class TButton;

enum class TFormBorderStyle { None, Dialog };

class TForm : public TOverlay, public IForm {
 public:
  TForm();
  ~TForm() override;

  std::string Caption;  // the title bar text of a dialog
  TColor Color;         // filled over the client area; the button face colour by default
  TFont Font;           // default font of the form's controls
  TFormBorderStyle BorderStyle() const noexcept { return BorderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  // Outer size from the client size.
  void SetClientSize(int32_t width, int32_t height);

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

  // Enter presses the default button, Escape the cancel button, Tab moves the focus.
  // Returns whether the key was used.
  bool DialogKey(uint32_t key, TShiftState shift) override;
  TButton* DefaultButton() const noexcept;
  TButton* CancelButton() const noexcept;
  // Moves the focus to the next (or previous) focusable control in tree order.
  void SelectNext(bool forward);

  // Shows the form above everything in `root` and blocks input to what lies beneath until
  // it closes; onClose receives the modal result. The caller places the form first. The
  // root owns the form from now on and frees it after onClose returned, unless onClose
  // called ShowAgain (the numeric dialog shows itself again). Returns the form.
  // OnShow runs once the form is in the window; unless it put the focus into the form, the
  // first focusable control in tree order gets it. When the form closes, OnClose runs, then
  // onClose, and the focus goes back to where it was before. A window that goes away with
  // the form open frees it without calling onClose.
  static TForm* ShowModal(std::unique_ptr<TForm> form, TRootWindow& root,
                          std::function<void(TModalResult)> onClose);
  // From inside onClose (or later, while the root still holds the form): shows the same
  // form again, modal, with a new completion.
  void ShowAgain(std::function<void(TModalResult)> onClose);
  bool IsModal() const noexcept override { return Modal_; }
  TForm* AsForm() noexcept override { return this; }
  TModalResult ModalResult() const noexcept { return ModalResult_; }
  // A non-zero result closes a modal form (after the current event).
  void SetModalResult(TModalResult result) override;
  // Title bar height of a dialog.
  static constexpr int32_t kTitleHeight = 24;
  static constexpr int32_t kBorderWidth = 1;

  void Paint(TCanvas& canvas) override;
  void PaintFrame(TCanvas& canvas) override;
  void KeyDown(uint32_t& key, TShiftState shift) override;

 protected:
  // Raises OnShow.
  virtual void DoShow();

 private:
  void Show(TRootWindow& root, std::function<void(TModalResult)> onClose);
  void FinishModal();
  TFormBorderStyle BorderStyle_ = TFormBorderStyle::None;
  bool Modal_ = false;
  bool Closing_ = false;
  TModalResult ModalResult_ = mrNone;
  std::function<void(TModalResult)> OnModalDone_;
  TControl* PrevFocus_ = nullptr;  // compared, never followed, until found in the window again
  std::shared_ptr<int> Life_ = std::make_shared<int>(0);  // lets posted work see we are gone
};

// Places a form centred over another (its outer size over the owner's outer size,
// from the owner's client origin); divisions truncate towards zero. A null owner means
// the whole window.
void CentreOver(TForm& form, const TControl* owner, const TRootWindow& root);

// Installs the in-window message boxes as `root`'s message part: every ShowMessageDialog
// raised for a control of that window shows its box there (above everything, centred over
// the window, OK/Yes default as the button rules say). A message that arrives while a box
// is open waits its turn: it shows after the one before closed and that one's completion
// ran.
void InstallInWindowMessageBoxes(TRootWindow& root);

// The in-window message box itself, for callers that want the form. The caption is the
// request's, or the application's title when empty. One button per requested button, in
// the order Yes, No, OK, Cancel, Abort, Retry, Ignore, All, No to All, Yes to All, Help,
// Close; each closes the box with its own value (Help too). The default button (OK, else
// Yes, else Retry; the first button when none of them is there) answers Enter and has the
// focus. Escape answers Cancel, else No, else OK, else Close; with none of them it does
// nothing. No buttons at all counts as OK alone.
std::unique_ptr<TForm> CreateMessageForm(const TMessageDialogRequest& request);

}  // namespace glimmerax
