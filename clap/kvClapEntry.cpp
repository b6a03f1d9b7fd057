// The library's one export: clap_entry.
#include <cstring>

#include "clap/entry.h"
#include "kvClapPlugin.h"

#ifdef GLIMMERAX_WITH_EDITOR
#include "kvVst2Editor.h"
#endif

namespace {

bool Init(const char*) {
#ifdef GLIMMERAX_WITH_EDITOR
  // The comma expression runs the installer and yields true. A function-local static is
  // initialised only once, so the factory is installed on the first Init and not again.
  static const bool editorInstalled = (glimmerax::InstallEditorFactory(), true);
  (void)editorInstalled;
#endif
  return true;
}

void Deinit() {}

const void* Factory(const char* id) {
  // Any other factory id, or a null one, gets null.
  if (id == nullptr || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
  return glimmerax::clap::PluginFactory();
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, Init, Deinit, Factory};
