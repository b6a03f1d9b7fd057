// HostScript: plays the plugin the way a host does, following a host script, and reports
// every MIDI event the plugin sends. The commands are listed in HostScript.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/kvVSTPluginBaseDM.h"

namespace glimmerax::testhost {
class TTestHost;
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

// The host's side of the plugin. Everything the script does to the plugin goes through
// here, and from here through the plugin's VST 2.x entry point and dispatcher.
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

  // Step edits. A host has no call for them, so they travel in the state chunk: the
  // plugin's chunk with the changed fields goes back in.
  void SetStepValues(int32_t sequence, std::span<const float> values);
  void SetStepRange(int32_t sequence, int32_t step, float range);

  // The state chunk in the program form; LoadState is false when the plugin refuses it.
  std::vector<uint8_t> SaveState();
  bool LoadState(std::span<const uint8_t> chunk);

  // Incoming MIDI for the next block.
  void SendEvents(std::span<const TVstMidiEvent> events);
  // One block at this time information; the events the plugin sent during it.
  std::span<const TVstMidiEvent> ProcessBlock(const TVstTimeInfo& time, int32_t frames);

 private:
  // Rewrites fields of one sequence's steps inside the plugin's chunk and loads it back.
  template <typename Edit>
  void EditSteps(int32_t sequence, Edit edit);

  std::unique_ptr<IDialogService> messages_;  // declared first: the plugin refers to it
  std::unique_ptr<testhost::TTestHost> host_;
  std::vector<std::string> names_;
  std::vector<float> min_, max_;
  std::vector<TVstMidiEvent> output_;
};

// Guards of the tool itself.
inline constexpr int32_t kMaxBlockSize = 1000000;
inline constexpr int64_t kMaxBlocksPerCommand = 100000000;

// Reads and checks the whole script, then plays it: one line per event the plugin sends
// to `events`, and the same events into `midi` when given. Relative file names of `load`
// and `save` are taken from `folder`. A bad line throws EScriptError before anything is
// played; a file that cannot be loaded or saved throws EScriptError when its line is
// played; a failing `events` stream throws std::runtime_error.
void RunHostScript(std::istream& script, std::ostream& events, TMidiFileWriter* midi = nullptr,
                   const std::filesystem::path& folder = {});

}  // namespace glimmerax::render
