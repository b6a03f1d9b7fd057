// The library's exports: VSTPluginMain, and the same function under the old name "main".
#include "kvVst2Plugin.h"

#ifdef GLIMMERAX_WITH_EDITOR
#include "kvVst2Editor.h"
#endif

#if defined(_WIN32)
#define KV_EXPORT __declspec(dllexport)
#else
#define KV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KV_EXPORT glimmerax::vst2::AEffect* VSTPluginMain(
    glimmerax::vst2::AudioMasterCallback audioMaster) {
#ifdef GLIMMERAX_WITH_EDITOR
  static const bool editorInstalled = (glimmerax::InstallEditorFactory(), true);
  (void)editorInstalled;
#endif
  return glimmerax::vst2::CreateEffect(audioMaster);
}

#if !defined(_WIN32)
// A C++ function may not be called main, so the symbol is an alias of the entry point
// (Windows builds get it from the module definition file instead).
extern "C" KV_EXPORT glimmerax::vst2::AEffect* VSTPluginMainAlias(
    glimmerax::vst2::AudioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
