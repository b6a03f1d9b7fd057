// What DPF's format wrappers need to know about the plugin at compile time. DPF finds this
// file by its name on the include path.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Brastone"
#define DISTRHO_PLUGIN_NAME "Glimmerax"
#define DISTRHO_PLUGIN_URI "urn:brastone:glimmerax"
#define DISTRHO_PLUGIN_CLAP_ID "com.brastone.glimmerax"
#define DISTRHO_PLUGIN_BRAND_ID Brst
#define DISTRHO_PLUGIN_UNIQUE_ID kv03

// Two silent outputs, as the VST 2.x build has: hosts give instruments a track of their own.
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
// The editor: DGL on OpenGL, without DPF's NanoVG widget (the editor's view keeps its own
// NanoVG context). The UI reaches the module through the plugin instance, so it lives in
// the same binary as the DSP side in every format.
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_NANOVG 0
#define DISTRHO_UI_USER_RESIZABLE 0
#define DISTRHO_UI_DEFAULT_WIDTH 786
#define DISTRHO_UI_DEFAULT_HEIGHT 421
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1

#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
#define DISTRHO_PLUGIN_WANT_PARAMETER_VALUE_CHANGE_REQUEST 1
// One state key holding the module's chunk; asked for at every save.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:MIDIPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Generator"
#define DISTRHO_PLUGIN_CLAP_FEATURES "note-effect", "utility"
