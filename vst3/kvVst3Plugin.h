// kvVst3Plugin: the VST3 binding's plugin factory and module entry. Every call from the host
// ends in kvVst3Plugin.cpp and is wrapped, so no exception crosses the interfaces.
#pragma once

namespace glimmerax::vst3 {

// The factory object (a v3_plugin_factory**), alive for the life of the library. [any]
void* PluginFactory() noexcept;

}  // namespace glimmerax::vst3
