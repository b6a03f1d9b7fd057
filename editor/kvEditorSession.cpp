/*
 * Binds an editor form to the module for the session's lifetime. The constructor installs input
 * dialogs, hands the form to the root, registers and shows it, then shows messages queued while no
 * editor was open. The destructor unregisters the form and clears the root.
 */
#include "kvEditorSession.h"

#include <utility>
#include <vector>

#include "kvInputDialogService.h"
#include "kvPlugin.h"

namespace glimmerax {

TEditorSession::TEditorSession(TVSTPlugin& module, TRootWindow& root,
                               std::unique_ptr<TfrmVSTEditorMenu> form)
    : Module_(module), Root_(root), Form_(form.get()) {
  InstallInputDialogs(root);
  root.SetMainForm(std::move(form));
  module.SetEditor(Form_);
  Form_->ShowEditor();
  for (TMessageDialogRequest& r : module.TakePendingMessages()) {
    r.Owner = Form_;
    Form_->DialogService()->ShowMessage(r, {});
  }
}

TEditorSession::~TEditorSession() {
  Module_.SetEditor(nullptr);
  Root_.SetMainForm(std::unique_ptr<TForm>());
}

}  // namespace glimmerax
