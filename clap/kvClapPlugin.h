// kvClapPlugin: the CLAP binding's plugin factory. Every call from the host ends in
// kvClapPlugin.cpp and is wrapped, so no exception crosses the C interface.
#pragma once

#include "clap/plugin-factory.h"

namespace glimmerax::clap {

inline constexpr const char* kPluginId = "com.brastone.glimmerax";

// The factory of the one plugin. [any]
const clap_plugin_factory_t* PluginFactory() noexcept;

}  // namespace glimmerax::clap
