// EditorReport: what a script driving the editor from outside needs to see and to do.
// The host prints, after each idle in which something changed, the parameters that
// changed, the chunk's size and hash when it changed and the controller changes the
// plugin sent since the last report; once a second the processing position. Commands
// arrive as lines on standard input.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/testhost/TestHost.h"

namespace glimmerax::testhost {

// Lines from standard input, read by a thread of its own so that the idle loop never
// waits for them. The thread lives until the input ends; a host that quits before leaves
// it blocked in its read, which the process's end takes care of.
class TCommandLines {
 public:
  TCommandLines();
  // The lines that arrived since the last call.
  std::vector<std::string> Take();
  bool Ended() const;

 private:
  struct TShared {
    std::mutex Mutex;
    std::deque<std::string> Lines;
    bool Ended = false;
  };
  std::shared_ptr<TShared> Shared_;
};

class TEditorReport {
 public:
  TEditorReport(TTestHost& host, std::ostream& out);

  // The events of a block just played.
  void Collect(std::span<const TMidiRecord> events);
  // After an idle: prints what changed since the last report. `full` prints every
  // parameter and the chunk as if all had changed.
  void Report(bool full = false);
  // The position line, with the idle calls made so far.
  void Position(int64_t idles);

  // One command line; false for "quit". Unknown commands are answered with "error".
  // cc CHANNEL CONTROLLER VALUE: a controller change into the next block; set INDEX VALUE:
  // a parameter as hosts set it; report: everything; find TEXT: whether the program chunk
  // holds the text; sync TOKEN: "sync TOKEN" after the
  // next idle, when the window has handled what was queued for it before.
  bool Command(const std::string& line);
  // The sync answers due after this idle (after its report).
  void AnswerSyncs();

 private:
  void ReportParameters(bool full);
  void ReportChunk(bool full);
  void ReportSent();

  TTestHost& Host_;
  std::ostream& Out_;
  std::vector<float> Values_;
  bool HaveValues_ = false;
  size_t ChunkSize_ = 0;
  uint64_t ChunkHash_ = 0;
  bool HaveChunk_ = false;
  int32_t IdlesSinceChunk_ = 0;
  // Controller values sent per (channel, controller), in order; and other messages.
  std::map<std::pair<int, int>, std::vector<int>> Sent_;
  int64_t OtherSent_ = 0;
  std::vector<std::string> Syncs_;
};

}  // namespace glimmerax::testhost
