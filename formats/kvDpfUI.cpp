// The editor inside DPF's UI (CLAP, VST3, LV2): the UI is the top-level widget of the
// window that the wrapper makes in the host's window; the editor form's root window lives
// in it as in the VST 2.x editor, drawn from the host's idle call.
#include <cstdint>
#include <memory>
#include <optional>

#include "DistrhoPlugin.hpp"
#include "DistrhoUI.hpp"
#include "kvDglRootView.h"
#include "kvDpfLink.h"
#include "kvEditor.h"
#include "kvEditorSession.h"
#include "kvPlugin.h"
#include "kvStyles.h"

START_NAMESPACE_DISTRHO

namespace {

glimmerax::formats::IDpfPluginSide& PluginSideOf(void* instance) {
  return dynamic_cast<glimmerax::formats::IDpfPluginSide&>(*static_cast<Plugin*>(instance));
}

class TDpfGlimmeraxUI final : public UI, public glimmerax::formats::IDpfUiLink {
 public:
  // DPF makes the UI with the window's graphics context current.
  TDpfGlimmeraxUI()
      : UI(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT),
        Side_(PluginSideOf(getPluginInstancePointer())) {
    // The module's skin reaches the toolkit's styles from now on. The module was made
    // before any UI could install this, so its skin is applied once more.
    glimmerax::InstallGuiStyleSetter();
    glimmerax::TVSTPlugin& module = Side_.Module();
    module.ApplySkin();
    auto form = std::make_unique<glimmerax::TfrmEditor>(module);
    const int32_t width = form->Width(), height = form->Height();
    if (getWidth() != static_cast<uint>(width) || getHeight() != static_cast<uint>(height)) {
      setSize(static_cast<uint>(width), static_cast<uint>(height));
    }
    View_.emplace(*this, width, height, glimmerax::TDglRootView::TDrive::HostIdle);
    Session_.emplace(module, View_->Root(), std::move(form));
    Side_.AttachUi(this);
  }

  // DPF destroys the UI with the window's graphics context current.
  ~TDpfGlimmeraxUI() override {
    Side_.AttachUi(nullptr);
    Session_.reset();
    View_.reset();
  }

  void EditorChangedParameter(uint32_t dpfIndex, float value) override {
    editParameter(dpfIndex, true);
    setParameterValue(dpfIndex, value);
    editParameter(dpfIndex, false);
  }

 protected:
  // The plugin side set the module before the UI hears of a change (host automation,
  // a state load): the module's idle refresh shows it.
  void parameterChanged(uint32_t, float) override {}
  void stateChanged(const char*, const char*) override {}

  // After the window's events (DPF runs the window's event loop first).
  void uiIdle() override {
    Side_.Module().EditIdle();
    Session_->Form().EditorIdle();
    View_->Tick();
  }

  void uiFocus(bool focus, DGL::CrossingMode mode) override {
    UI::uiFocus(focus, mode);
    View_->FocusChanged(focus);
  }

  void onDisplay() override { View_->Display(); }
  void onResize(const ResizeEvent& ev) override {
    UI::onResize(ev);
    if (View_) View_->Resized(ev.size.getWidth(), ev.size.getHeight());
  }
  bool onMouse(const MouseEvent& ev) override {
    View_->Mouse(ev);
    return true;
  }
  bool onMotion(const MotionEvent& ev) override {
    View_->Motion(ev);
    return true;
  }
  bool onScroll(const ScrollEvent& ev) override {
    View_->Scroll(ev);
    return true;
  }
  bool onKeyboard(const KeyboardEvent& ev) override {
    View_->Keyboard(ev);
    return true;
  }
  bool onCharacterInput(const CharacterInputEvent& ev) override {
    View_->CharacterInput(ev);
    return true;
  }

 private:
  glimmerax::formats::IDpfPluginSide& Side_;
  std::optional<glimmerax::TDglRootView> View_;
  std::optional<glimmerax::TEditorSession> Session_;

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDpfGlimmeraxUI)
};

}  // namespace

UI* createUI() {
  return new TDpfGlimmeraxUI();
}

END_NAMESPACE_DISTRHO
