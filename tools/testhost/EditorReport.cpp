/*
 * Watches a test host's plugin and prints changes as text lines, while a background thread reads
 * commands from standard input. TCommandLines queues stdin lines in state shared under a mutex;
 * Take drains the queue and Ended reports input that is over and fully taken. TEditorReport keeps
 * the last parameter values, the last chunk hash and size, and the control changes gathered by
 * Collect. Report prints only what changed since the previous call. Command acts on one line; sync
 * tokens it queues are printed by AnswerSyncs and make every Report read the chunk until then.
 */
#include "tools/testhost/EditorReport.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace glimmerax::testhost {

using namespace vst2;

namespace {

// Chunks are read only every few idles: under the sanitizers a read costs a frame's time.
constexpr int32_t kIdlesPerChunk = 5;

// 64-bit FNV-1a over the chunk; a change is detected by this hash together with the size.
uint64_t Fnv1a(std::span<const uint8_t> bytes) noexcept {
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// --- TCommandLines ---------------------------------------------------------------------

TCommandLines::TCommandLines() : Shared_(std::make_shared<TShared>()) {
  // The lambda holds its own copy of the shared pointer, so the detached thread keeps the queue
  // alive after the TCommandLines object is gone.
  std::thread([shared = Shared_] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Strips a trailing CR so CRLF input gives the same commands.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::lock_guard lock(shared->Mutex);
      shared->Lines.push_back(line);
    }
    const std::lock_guard lock(shared->Mutex);
    shared->Ended = true;
  }).detach();
}

std::vector<std::string> TCommandLines::Take() {
  const std::lock_guard lock(Shared_->Mutex);
  // Copying and clearing under one lock means no line is lost or handed out twice.
  std::vector<std::string> lines(Shared_->Lines.begin(), Shared_->Lines.end());
  Shared_->Lines.clear();
  return lines;
}

bool TCommandLines::Ended() const {
  const std::lock_guard lock(Shared_->Mutex);
  // Input counts as ended only when nothing is left to take, so queued commands are still handled
  // after end of file.
  return Shared_->Ended && Shared_->Lines.empty();
}

// --- TEditorReport ---------------------------------------------------------------------

TEditorReport::TEditorReport(TTestHost& host, std::ostream& out) : Host_(host), Out_(out) {}

void TEditorReport::Collect(std::span<const TMidiRecord> events) {
  for (const TMidiRecord& e : events) {
    // Control changes are kept per channel (1 to 16) and controller, with values in arrival order;
    // for example, B2 07 64 adds 100 under channel 3, controller 7. Other messages are only
    // counted.
    if ((e.Data[0] & 0xF0) == 0xB0)
      Sent_[{(e.Data[0] & 0x0F) + 1, e.Data[1]}].push_back(e.Data[2]);
    else
      ++OtherSent_;
  }
}

void TEditorReport::Report(bool full) {
  ReportParameters(full);
  // A sync waits for the chunk too: a script reads the answer as "all is reported".
  if (full || !Syncs_.empty() || ++IdlesSinceChunk_ >= kIdlesPerChunk) {
    IdlesSinceChunk_ = 0;
    ReportChunk(full);
  }
  ReportSent();
  Out_.flush();
}

void TEditorReport::ReportParameters(bool full) {
  const int32_t n = Host_.Effect() != nullptr ? Host_.Effect()->numParams : 0;
  // Follows the parameter count, which is zero without an effect.
  Values_.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const float v = Host_.GetParameter(i);
    float& last = Values_[static_cast<size_t>(i)];
    // On the first call HaveValues_ is false, so values are stored silently as the baseline.
    if (full || !HaveValues_ || v != last) {
      // The first report only sets the baseline, unless all was asked for.
      if (full || HaveValues_)
        Out_ << "param " << i << " " << Host_.ParamName(i) << " = " << Host_.ParamDisplay(i) << " ("
             << v << ")\n";
      last = v;
    }
  }
  HaveValues_ = true;
}

void TEditorReport::ReportChunk(bool full) {
  const std::vector<uint8_t> chunk = Host_.GetChunk(1);
  const uint64_t hash = Fnv1a(chunk);
  if (full || !HaveChunk_ || hash != ChunkHash_ || chunk.size() != ChunkSize_) {
    char text[32];
    // The hash as 16 hex digits.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    Out_ << "chunk " << chunk.size() << " " << text << "\n";
  }
  ChunkHash_ = hash;
  ChunkSize_ = chunk.size();
  HaveChunk_ = true;
}

void TEditorReport::ReportSent() {
  // Printed and then cleared, so each report shows only what was sent since the last one.
  for (const auto& [key, values] : Sent_) {
    Out_ << "sent cc " << key.first << " " << key.second << ":";
    for (const int v : values) Out_ << " " << v;
    Out_ << "\n";
  }
  Sent_.clear();
  if (OtherSent_ > 0) Out_ << "sent other " << OtherSent_ << "\n";
  OtherSent_ = 0;
}

void TEditorReport::Position(int64_t idles) {
  Out_ << "position " << Host_.ElapsedFrames() << " idles " << idles << std::endl;
}

bool TEditorReport::Command(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  // A blank line is ignored; only quit returns false.
  if (word.empty()) return true;
  if (word == "quit") return false;
  if (word == "cc") {
    // cc CHANNEL CONTROLLER VALUE, the channel counted from 1.
    int channel = 0, controller = -1, value = -1;
    if (in >> channel >> controller >> value && channel >= 1 && channel <= 16 && controller >= 0 &&
        controller < 128 && value >= 0 && value < 128) {
      // For example, "cc 1 7 100" sends B0 07 64.
      Host_.SendMidi(static_cast<uint8_t>(0xB0 | (channel - 1)), static_cast<uint8_t>(controller),
                     static_cast<uint8_t>(value));
      return true;
    }
  } else if (word == "set") {
    // set INDEX VALUE, the value as the host sees it (0..1).
    int32_t index = -1;
    float value = 0.0f;
    // The value is passed on without a range check; only the index is checked.
    if (in >> index >> value && Host_.Effect() != nullptr && index >= 0 &&
        index < Host_.Effect()->numParams) {
      Host_.SetParameter(index, value);
      return true;
    }
  } else if (word == "report") {
    Out_ << "report\n";
    Report(true);
    Out_ << "report end" << std::endl;
    return true;
  } else if (word == "find") {
    // find TEXT: whether the program chunk holds the text (the rest of the line) as is.
    std::string text;
    // Skips leading whitespace, then keeps the rest of the line, inner spaces included.
    std::getline(in >> std::ws, text);
    const std::vector<uint8_t> chunk = Host_.GetChunk(1);
    // An empty text is always reported as not found.
    const bool found = !text.empty() && std::search(chunk.begin(), chunk.end(), text.begin(),
                                                    text.end()) != chunk.end();
    Out_ << "found " << (found ? "yes" : "no") << " " << text << std::endl;
    return true;
  } else if (word == "sync") {
    // Answered after the next idle, once what the window had queued before was handled.
    std::string token;
    in >> token;
    Syncs_.push_back(token);
    return true;
  }
  // Unknown words and commands whose arguments fail their checks both end here.
  Out_ << "error: " << line << std::endl;
  return true;
}

void TEditorReport::AnswerSyncs() {
  // Tokens are echoed in the order they arrived, then forgotten.
  for (const std::string& token : Syncs_) Out_ << "sync " << token << "\n";
  if (!Syncs_.empty()) Out_.flush();
  Syncs_.clear();
}

}  // namespace glimmerax::testhost
