// The library's two exports: lv2_descriptor and lv2ui_descriptor.
#include "kvLv2Plugin.h"

#ifdef GLIMMERAX_WITH_EDITOR
#include "kvVst2Editor.h"
#endif

namespace {

void InstallEditorOnce() noexcept {
#ifdef GLIMMERAX_WITH_EDITOR
  static const bool installed = (glimmerax::InstallEditorFactory(), true);
  (void)installed;
#endif
}

}  // namespace

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Before the first instance: the factory installs the skins' style setter.
  InstallEditorOnce();
  return index == 0 ? glimmerax::lv2::PluginDescriptor() : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  InstallEditorOnce();
  return index == 0 ? glimmerax::lv2::UiDescriptor() : nullptr;
}

}  // extern "C"
