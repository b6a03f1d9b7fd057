// kvDpfLink: how the UI and the plugin side of one instance reach each other. DPF hands
// the UI the plugin instance (direct access); through this face the UI finds the module,
// and the plugin side sends the editor's parameter changes back through the UI, the one
// way each wrapper tells its host about a change made on the plugin's side while the
// editor is open.
#pragma once

#include <cstdint>

namespace glimmerax {
class TVSTPlugin;
}

namespace glimmerax::formats {

// The open UI. [GUI]
class IDpfUiLink {
 public:
  virtual ~IDpfUiLink() = default;
  // A parameter the editor changed (the wrapper's index, the value in its range): the host
  // is told as if its own control had been moved.
  virtual void EditorChangedParameter(uint32_t dpfIndex, float value) = 0;
};

// The plugin side, as the UI sees it.
class IDpfPluginSide {
 public:
  virtual ~IDpfPluginSide() = default;
  virtual TVSTPlugin& Module() noexcept = 0;
  // [GUI] The UI opens (its thread is the editor's) or closes (nullptr). While a UI is
  // open, automation from its thread goes through it.
  virtual void AttachUi(IDpfUiLink* ui) noexcept = 0;
};

}  // namespace glimmerax::formats
