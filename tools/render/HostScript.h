// HostScript: plays the module the way a host does, following a host script, and reports
// every MIDI event the module sends. The commands are listed in HostScript.cpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/kvVSTPluginBaseDM.h"

namespace glimmerax {
class TVSTPlugin;
}

namespace glimmerax::render {

class TMidiFileWriter;

// A line of the script that cannot be played. what() reads "line N: message".
class EScriptError : public std::runtime_error {
 public:
  EScriptError(int32_t line, const std::string& message);
  int32_t Line() const noexcept { return line_; }
  const std::string& Message() const noexcept { return message_; }

 private:
  int32_t line_;
  std::string message_;
};

// The host's side of the module. Everything the script does to the module goes through
// here, so that moving onto the plugin's binary entry point touches this class only.
class TRenderHost {
 public:
  TRenderHost();
  ~TRenderHost();
  TRenderHost(const TRenderHost&) = delete;
  TRenderHost& operator=(const TRenderHost&) = delete;

  // -1 when no parameter has this display name.
  int32_t ParameterIndex(std::string_view displayName) const noexcept;
  float ParameterMin(int32_t index) const;
  float ParameterMax(int32_t index) const;
  void SetParameter(int32_t index, float normalized);

  void SetSampleRate(double rate);
  void SetBlockSize(int32_t frames);
  void Seed(uint64_t seed);

  // Step edits as the editor makes them: the whole step list of sequence 0..7 is handed
  // over with the changed fields.
  void SetStepValues(int32_t sequence, std::span<const float> values);
  void SetStepRange(int32_t sequence, int32_t step, float range);

  // Incoming MIDI for the next block.
  void SendEvents(std::span<const TVstMidiEvent> events);
  // One block at this time information; the events the module sent during it.
  std::span<const TVstMidiEvent> ProcessBlock(const TVstTimeInfo& time, int32_t frames);

 private:
  class TCallbacks;
  std::unique_ptr<TVSTPlugin> module_;
  std::unique_ptr<TCallbacks> callbacks_;
  std::vector<float> audio_;
};

// Guards of the tool itself.
inline constexpr int32_t kMaxBlockSize = 1000000;
inline constexpr int64_t kMaxBlocksPerCommand = 100000000;

// Reads and checks the whole script, then plays it: one line per event the module sends
// to `events`, and the same events into `midi` when given. A bad line throws
// EScriptError before anything is played; a failing `events` stream throws
// std::runtime_error.
void RunHostScript(std::istream& script, std::ostream& events, TMidiFileWriter* midi = nullptr);

}  // namespace glimmerax::render
