// kvEditorSession: the editor form as the module's editor inside a root window, for as long
// as the session lives. Every binding that opens the editor (the VST 2.x editor window,
// the plugin formats' UI) goes through it, so an opening and a closing do the same things
// whatever window holds the root.
// [GUI thread]
#pragma once

#include <memory>

#include "kvControl.h"
#include "kvVSTEditorMenu.h"

namespace glimmerax {

class TVSTPlugin;

class TEditorSession {
 public:
  // Puts the form into the root window and makes it the module's editor; what the module
  // had to say while no editor was open shows now.
  TEditorSession(TVSTPlugin& module, TRootWindow& root, std::unique_ptr<TfrmVSTEditorMenu> form);
  // The form goes first: its destruction ends learn and teach while the module listens.
  ~TEditorSession();
  TEditorSession(const TEditorSession&) = delete;
  TEditorSession& operator=(const TEditorSession&) = delete;

  TfrmVSTEditorMenu& Form() noexcept { return *Form_; }
  const TfrmVSTEditorMenu& Form() const noexcept { return *Form_; }

 private:
  TVSTPlugin& Module_;
  TRootWindow& Root_;
  TfrmVSTEditorMenu* Form_;
};

}  // namespace glimmerax
