/*
 * Builds the editor that the VST binding opens: a form from a replaceable maker, embedded in a
 * native window under the host's parent, with a session joining the two. InstallEditorFactory
 * registers one static factory. OpenEditor makes the form first so the window can take its size,
 * and returns null if either part cannot be made. The returned window's Idle drives the form and
 * then the native window.
 */
#include "kvVst2Editor.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kvDglWindow.h"
#include "kvEditor.h"
#include "kvEditorFactory.h"
#include "kvEditorSession.h"
#include "kvPlugin.h"
#include "kvStyles.h"
#include "kvVSTEditorBase.h"
#include "kvVSTEditorMenu.h"

namespace glimmerax {

namespace {

// A function-local static, so it is built on first use. SetEditorFormMaker replaces it for every
// opening that follows.
TEditorFormMaker& FormMaker() {
  static TEditorFormMaker maker = [](TVSTPlugin& module) {
    return std::make_unique<TfrmEditor>(module);
  };
  return maker;
}

class TEditorWindow final : public IEditorWindow {
 public:
  // Window_ is declared first, so it is constructed before Session_, which needs Window_->Root()
  // at construction.
  TEditorWindow(TVSTPlugin& module, std::unique_ptr<TDglWindow> window,
                std::unique_ptr<TfrmVSTEditorMenu> form)
      : Window_(std::move(window)), Session_(module, Window_->Root(), std::move(form)) {}
  int32_t Width() const noexcept override { return Session_.Form().Width(); }
  int32_t Height() const noexcept override { return Session_.Form().Height(); }
  // The form's idle runs before the native window's idle, so whatever the form changes this tick
  // is handled in the same idle.
  void Idle() override {
    Session_.Form().EditorIdle();
    Window_->Idle();
  }
  void FocusControlUnderMouse() override { Session_.Form().FocusControlUnderMouse(); }
  uintptr_t NativeHandle() const noexcept override { return Window_->NativeHandle(); }

 private:
  std::unique_ptr<TDglWindow> Window_;
  // Ends before the window: the form leaves the module and the root first.
  TEditorSession Session_;
};

class TEditorFactory final : public IEditorFactory {
 public:
  // The form is built first because the window's size is read from it. Either failure returns
  // null, which the binding reports to the host as 0.
  std::unique_ptr<IEditorWindow> OpenEditor(TVSTPlugin& module, uintptr_t parent) override {
    const auto opening = std::chrono::steady_clock::now();
    std::unique_ptr<TfrmVSTEditorMenu> form = FormMaker()(module);
    if (!form) return nullptr;
    const auto formBuilt = std::chrono::steady_clock::now();
    std::unique_ptr<TDglWindow> window =
        TDglWindow::CreateEmbedded(parent, form->Width(), form->Height());
    if (!window) return nullptr;
    // For timing the editor in a host: the opening's parts, then every complete frame from
    // the start of the opening.
    if (std::getenv("GLIMMERAX_FRAME_LOG") != nullptr) {
      const std::chrono::duration<double, std::milli> formMs = formBuilt - opening;
      const std::chrono::duration<double, std::milli> windowMs =
          std::chrono::steady_clock::now() - formBuilt;
      std::fprintf(stderr, "glimmerax: form %.1f ms, window and graphics context %.1f ms\n",
                   formMs.count(), windowMs.count());
      // Captures the opening's start by value, so each frame is timed from the start of this
      // opening, not from the previous frame.
      window->OnFrameDone = [opening](uint64_t n) {
        const std::chrono::duration<double, std::milli> ms =
            std::chrono::steady_clock::now() - opening;
        std::fprintf(stderr, "glimmerax: frame %" PRIu64 " %.1f ms after opening\n", n, ms.count());
      };
    }
    return std::make_unique<TEditorWindow>(module, std::move(window), std::move(form));
  }
  // Reports the fixed base size, not the size of any form a custom maker produces.
  void EditorSize(int32_t& width, int32_t& height) const override {
    width = TfrmVSTEditorBase::kWidth;
    height = TfrmVSTEditorBase::kHeight;
  }
};

}  // namespace

// Affects only editors opened afterwards. A maker that returns null makes every later opening
// fail.
void SetEditorFormMaker(TEditorFormMaker maker) {
  FormMaker() = std::move(maker);
}

void InstallEditorFactory() noexcept {
  // Static, so it lives until the library unloads. Calling this again registers the same object.
  static TEditorFactory factory;
  // The module's skin reaches the toolkit's styles from now on.
  InstallGuiStyleSetter();
  RegisterEditorFactory(&factory);
}

}  // namespace glimmerax
