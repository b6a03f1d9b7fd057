// The library's exports: GetPluginFactory and the module entry and exit a host calls around
// it (ModuleEntry/ModuleExit here, InitDll/ExitDll on Windows).
#include "kvVst3Plugin.h"

#ifdef GLIMMERAX_WITH_EDITOR
#include "kvVst2Editor.h"
#endif

#ifdef _WIN32
#define GLIMMERAX_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define GLIMMERAX_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

void InstallEditor() noexcept {
#ifdef GLIMMERAX_WITH_EDITOR
  static const bool installed = (glimmerax::InstallEditorFactory(), true);
  (void)installed;
#endif
}

}  // namespace

GLIMMERAX_VST3_EXPORT const void* GetPluginFactory() {
  // Some hosts ask for the factory before (or without) the module entry.
  InstallEditor();
  return glimmerax::vst3::PluginFactory();
}

#ifdef _WIN32
GLIMMERAX_VST3_EXPORT bool InitDll() {
  InstallEditor();
  return true;
}
GLIMMERAX_VST3_EXPORT bool ExitDll() {
  return true;
}
#else
GLIMMERAX_VST3_EXPORT bool ModuleEntry(void*) {
  InstallEditor();
  return true;
}
GLIMMERAX_VST3_EXPORT bool ModuleExit() {
  return true;
}
#endif
