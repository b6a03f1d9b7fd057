// kvVst2Abi: our own declarations of the VST 2.x plugin interface, written from its public
// facts: record layouts, opcode, flag and callback numbers. Only what Glimmerax and its
// test hosts use is declared. Layouts must match the host's exactly (default alignment of
// the platform's C compiler, 64-bit pointers on both Linux and Windows x64).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvVstTimeFlags.h"

#if defined(_WIN32)
// On Windows the callbacks use __cdecl so they match the host's calling convention; elsewhere the
// default convention is used.
#define KV_VST_CALLBACK __cdecl
#else
#define KV_VST_CALLBACK
#endif

namespace glimmerax::vst2 {

// Declared ahead because every callback type below takes an AEffect pointer.
struct AEffect;

using AudioMasterCallback = intptr_t(KV_VST_CALLBACK*)(AEffect* effect, int32_t opcode,
                                                       int32_t index, intptr_t value, void* ptr,
                                                       float opt);
using DispatcherProc = intptr_t(KV_VST_CALLBACK*)(AEffect* effect, int32_t opcode, int32_t index,
                                                  intptr_t value, void* ptr, float opt);
using ProcessProc = void(KV_VST_CALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                           int32_t sampleFrames);
using ProcessDoubleProc = void(KV_VST_CALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                 int32_t sampleFrames);
using SetParameterProc = void(KV_VST_CALLBACK*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(KV_VST_CALLBACK*)(AEffect* effect, int32_t index);

// Puts the first character in the top byte, so in FourCC('V','s','t','P') the 'V' fills bits 24 to
// 31. Going through uint8_t stops a char of 0x80 or more from sign-extending over the higher bits.
constexpr int32_t FourCC(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// The binding checks this value before it treats a host's pointer as one of its own records.
inline constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');

// The field order and types are the layout the host reads. Moving, adding or resizing any field
// shifts every field after it.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // the old accumulating call; hosts use processReplacing
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  // intptr_t makes the reserved fields pointer-wide, so they take 8 bytes on 64-bit targets.
  intptr_t resvd1;
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  // The binding sets this to its module in Create and clears it when the instance closes.
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Padding that brings the record up to the interface's full size.
  char future[56];
};

// AEffect::flags
enum : int32_t {
  // Create sets the editor flag only when a factory is registered, and always sets the replacing,
  // chunk and synth flags.
  effFlagsHasEditor = 1 << 0,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes.
enum : int32_t {
  // The numbers are fixed by the interface. Opcodes missing from the gaps reach the binding's
  // default case and are answered with 0.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effStartProcess = 71,
  effStopProcess = 72,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes.
enum : int32_t {
  // The binding refuses to create an instance when the host answers audioMasterVersion with 0.
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterCanDo = 37,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// String buffer sizes the interface promises (hosts usually give more).
enum : int32_t {
  // These are the minimum sizes. The binding still writes parameter texts of up to 63 bytes, not
  // 8.
  kVstMaxProgNameLen = 24,
  kVstMaxParamStrLen = 8,
  kVstMaxVendorStrLen = 64,
  kVstMaxProductStrLen = 64,
  kVstMaxEffectNameLen = 32,
};

// The binding gives this value as its effGetPlugCategory answer.
enum : int32_t { kPlugCategSynth = 2 };

// Eight doubles (64 bytes) plus six int32s (24 bytes) make the 88 bytes asserted below.
// GetTimeInfo copies only five of these fields.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};

// VstTimeInfo::flags: the module's own declarations.
using glimmerax::kVstBarsValid;
using glimmerax::kVstCyclePosValid;
using glimmerax::kVstNanosValid;
using glimmerax::kVstPpqPosValid;
using glimmerax::kVstTempoValid;
using glimmerax::kVstTimeSigValid;
using glimmerax::kVstTransportChanged;
using glimmerax::kVstTransportCycleActive;
using glimmerax::kVstTransportPlaying;
using glimmerax::kVstTransportRecording;

// DeliverEvents skips every event whose type is not kVstMidiType.
enum : int32_t { kVstMidiType = 1, kVstSysExType = 6 };

// The common header all event kinds share: four int32s plus 16 bytes make 32. A reader casts it to
// VstMidiEvent only after checking the type.
struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

// Six int32s (24 bytes) plus eight single chars make 32, the same size as VstEvent, so both can
// share one slot.
struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// A host's or plugin's list of events; really numEvents pointers long.
struct VstEvents {
  // Holds the real count. The declared length of two only fixes the layout of the start;
  // DeliverEvents reads numEvents entries.
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2];
};

// The sizes add up to 152: 12 + 64 + 20 + 8 + 8 + 24 + 16.
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};

// ParameterProperties sets only the integer min and max flag and the two step flags.
enum : int32_t {
  kVstParameterIsSwitch = 1 << 0,
  kVstParameterUsesIntegerMinMax = 1 << 1,
  kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3,
  kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5,
  kVstParameterCanRamp = 1 << 6,
};

// The binding fills top and left with 0, so bottom holds the height and right the width; the test
// host prints right x bottom.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// These catch at compile time any padding change that would make the layouts differ from the
// host's.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(sizeof(VstParameterProperties) == 152);

}  // namespace glimmerax::vst2

extern "C" {
// The entry point a host looks up; the library also exports it under the name "main".
glimmerax::vst2::AEffect* VSTPluginMain(glimmerax::vst2::AudioMasterCallback audioMaster);
}
