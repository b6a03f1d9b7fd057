// TestHost: a small VST 2.x host for tests and tools. It creates a plugin through its
// entry point (from a shared library or from a function linked in), answers the plugin's
// audioMaster calls and records what the plugin tells the host: automation notices,
// product-name queries and output MIDI events.
//
// One host drives one plugin instance, from one thread at a time. The callback may also
// come from other threads (automation from an editor); the records are guarded.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vst2/kvVst2Abi.h"

namespace glimmerax::testhost {

using EntryProc = vst2::AEffect* (*)(vst2::AudioMasterCallback);

// A plugin library opened with dlopen (LoadLibraryW on Windows). The entry point is
// "VSTPluginMain", or "main" for libraries that only carry the older name.
class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // False with Error() set when the library cannot be opened or has no entry point.
  bool Open(const std::string& path);
  void Close();
  EntryProc Entry() const noexcept { return entry_; }
  const std::string& Error() const noexcept { return error_; }

 private:
  void* handle_ = nullptr;
  EntryProc entry_ = nullptr;
  std::string error_;
};

struct TAutomation {
  int32_t Index;
  float Value;
};

// One output event of the plugin, as copied in the callback.
struct TMidiRecord {
  int64_t Frame;  // the block's first frame plus the event's delta frames
  int32_t DeltaFrames;
  std::array<uint8_t, 4> Data;
};

// How a block reaches the plugin.
enum class TBlockCall {
  Replacing,        // processReplacing, as hosts do
  Accumulating,     // the old process call, which adds to the outputs
  DoubleReplacing,  // processDoubleReplacing, into double buffers of the host's own
};

struct TStringAnswer {
  intptr_t Result;
  std::string Text;
};

class TTestHost {
 public:
  TTestHost();
  ~TTestHost();
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // --- what the host answers (set before Load where creation reads it) ----------------
  intptr_t VersionAnswer = 2400;                    // audioMasterVersion; 0 makes creation fail
  std::string ProductName = "Glimmerax Test Host";  // empty: the host gives no name
  std::string VendorName = "Glimmerax";
  bool ProvideTime = true;  // audioMasterGetTime answers null when false
  // After each block the sample position moves on, and the PPQ position too while playing.
  bool AdvanceTime = true;
  // False leaves Time entirely to the caller: blocks neither set samplePos and the flags
  // nor advance anything.
  bool ManageTime = true;
  // effProcessEvents before every block, also with no events; false: only when some wait.
  bool EventsEveryBlock = true;

  // --- creation ------------------------------------------------------------------------
  // Creates the instance from a library (kept open until the host goes) or an entry point.
  // False with Error() set when the library cannot be used or the entry point gives null.
  bool Load(const std::string& libraryPath);
  bool Load(EntryProc entry);
  const std::string& Error() const noexcept { return error_; }
  vst2::AEffect* Effect() const noexcept { return effect_; }

  // What hosts do after creation: effOpen, effSetSampleRate, effSetBlockSize,
  // effMainsChanged(1).
  void Start(double sampleRate = 44100.0, int32_t blockSize = 512);
  // effClose; the instance is gone afterwards. Also done by the destructor.
  void Close();

  // --- calls ---------------------------------------------------------------------------
  // 0 when there is no instance.
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // A call that writes a text into ptr; the buffer is larger than the interface promises.
  TStringAnswer DispatchString(int32_t opcode, int32_t index = 0);
  intptr_t CanDo(const char* what) {
    return Dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(what));
  }
  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  std::string ParamName(int32_t index) { return DispatchString(vst2::effGetParamName, index).Text; }
  std::string ParamDisplay(int32_t index) {
    return DispatchString(vst2::effGetParamDisplay, index).Text;
  }

  // The chunk in the program form (1) or the bank form (0); empty when none is given.
  std::vector<uint8_t> GetChunk(int32_t form);
  intptr_t SetChunk(int32_t form, std::span<const uint8_t> bytes);

  // --- processing ----------------------------------------------------------------------
  // Host time as the plugin reads it during the next block. The block sets samplePos
  // (the frames before it) and the flags (tempo, PPQ position and time signature valid,
  // and Playing); effSetSampleRate sets sampleRate; the rest is the caller's.
  vst2::VstTimeInfo Time{};
  bool Playing = false;

  // Incoming MIDI for the next block (delivered with effProcessEvents before it).
  void SendMidi(uint8_t status, uint8_t d1, uint8_t d2, int32_t deltaFrames = 0);
  // One block, as hosts run it: effProcessEvents (also with no events, unless
  // EventsEveryBlock is off), then processReplacing (or the given call) into two output
  // buffers. Returns the events of this block.
  std::span<const TMidiRecord> ProcessBlock(int32_t frames,
                                            TBlockCall call = TBlockCall::Replacing);
  // The float outputs of the last block; every sample is kUnwritten before the block (and
  // stays so when the block went to processDoubleReplacing).
  std::span<const float> Output(int32_t channel) const;
  static constexpr float kUnwritten = 0.5f;
  int64_t ElapsedFrames() const noexcept { return elapsed_; }

  // --- records -------------------------------------------------------------------------
  // Every output event since the last ClearRecords; off for long runs that only look at
  // each block's events.
  bool KeepAllEvents = true;
  std::vector<TMidiRecord> Events() const;
  std::vector<TAutomation> Automations() const;
  int32_t ProductNameQueries() const;
  int32_t VersionQueries() const;
  int32_t TimeQueries() const;
  intptr_t LastTimeFilter() const;
  // Events of a type other than kVstMidiType that the plugin sent.
  int32_t OtherEvents() const;
  void ClearRecords();

  // The audioMaster callback every instance gets.
  static intptr_t KV_VST_CALLBACK Callback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt);

 private:
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  void RecordEvents(const vst2::VstEvents* events);
  static void CopyText(void* ptr, const std::string& text, size_t capacity);

  TPluginLibrary library_;
  vst2::AEffect* effect_ = nullptr;
  std::string error_;
  double sampleRate_ = 44100.0;
  int32_t blockSize_ = 512;

  std::vector<vst2::VstMidiEvent> pending_;
  std::vector<uint8_t> eventList_;  // the VstEvents handed over, with its pointer array
  std::array<std::vector<float>, 2> outputs_;
  std::array<std::vector<double>, 2> doubleOutputs_;
  std::vector<float> silence_;
  int64_t elapsed_ = 0;

  mutable std::mutex mutex_;
  std::vector<TMidiRecord> blockEvents_;
  std::vector<TMidiRecord> events_;
  std::vector<TAutomation> automations_;
  int32_t productQueries_ = 0;
  int32_t versionQueries_ = 0;
  int32_t timeQueries_ = 0;
  intptr_t lastTimeFilter_ = 0;
  int32_t otherEvents_ = 0;
  vst2::VstTimeInfo answeredTime_{};
};

}  // namespace glimmerax::testhost
