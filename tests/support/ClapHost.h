// A small CLAP host for tests: loads a .clap file, creates one plugin, and drives it the
// way a host's main and audio threads do. A block takes its input events and writes its
// output events into fixed arrays, so that processing allocates nothing on the host's side.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/fixedpoint.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "tools/testhost/SharedLibrary.h"

namespace glimmerax::test {

// One output MIDI event as the plugin pushed it.
struct TClapMidiOut {
  // Frame offset within the block, copied by Push from the event header's time.
  uint32_t Time;
  // The three bytes of the CLAP MIDI event; the defaulted operator== compares Time and Data, so a
  // test can compare a block's output against expected values.
  std::array<uint8_t, 3> Data;
  friend bool operator==(const TClapMidiOut&, const TClapMidiOut&) = default;
};

// A parameter event the plugin pushed: a value, or a gesture's begin or end.
struct TClapParamOut {
  clap_id Id;
  double Value;
  // Set by Push to CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_BEGIN or
  // CLAP_EVENT_PARAM_GESTURE_END; for a gesture, Value is 0.0.
  uint16_t Type = CLAP_EVENT_PARAM_VALUE;
};

// Host transport for the next block.
struct TClapTransport {
  // When false, Process hands the plugin a null transport pointer, and the other fields are
  // ignored.
  bool Present = true;
  bool Playing = true;
  double PpqPos = 0.0;  // quarter notes, as CLAP counts beats
  double Tempo = 120.0;
  uint16_t Numerator = 4;
  uint16_t Denominator = 4;
};

// Call Load first, then Start, then any mix of Process and Flush; the destructor unloads. Each
// plugin callback reaches this object through host_data or an event list's ctx.
class TClapHost {
 public:
  // Each output channel holds this many floats, so neither Start's maxFrames nor a block's frame
  // count may exceed it.
  static constexpr uint32_t kMaxFrames = 4096;
  // AddMidi and AddParam silently drop events beyond this count for one block.
  static constexpr size_t kMaxEvents = 256;
  // A MIDI push beyond this count fails. A parameter or gesture event beyond it is only counted in
  // OtherOut.
  static constexpr size_t kMaxOut = 2048;

  TClapHost() {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "Glimmerax CLAP test host";
    host_.vendor = "Glimmerax";
    host_.url = "";
    host_.version = "1";
    // Extension answers by comparing the requested id string.
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      return Self(h->host_data).Extension(id);
    };
    // The host ignores restart, process and callback requests; tests drive everything explicitly.
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
    // The static event-list callbacks find inCount_ and the output arrays through ctx.
    in_.ctx = this;
    in_.size = HostEventsSize;
    in_.get = HostEventsGet;
    out_.ctx = this;
    out_.try_push = HostTryPush;
    // Channels start at 0.5 rather than 0, so a sample the plugin never writes reads back as 0.5.
    for (auto& channel : buffers_) channel.fill(0.5f);
    channels_ = {buffers_[0].data(), buffers_[1].data()};
  }

  // Unloading here means a test need not call Unload itself, and Unload can run more than once,
  // because it nulls every handle it releases.
  ~TClapHost() { Unload(); }
  // Copying is deleted, and with it the implicit move, because host_.host_data, in_.ctx and
  // out_.ctx all hold this object's address.
  TClapHost(const TClapHost&) = delete;
  TClapHost& operator=(const TClapHost&) = delete;

  // Opens the file and creates the plugin with this id; false with Error() set otherwise.
  bool Load(const std::string& path, const char* pluginId) {
    // Every failure returns through Fail, which sets Error(). Whatever was already opened stays
    // for Unload to release.
    std::string why;
    library_ = testhost::OpenLibrary(path, &why);
    if (library_ == nullptr) return Fail(why.c_str());
    // clap_entry is a data symbol holding a struct, so the symbol address itself is the entry.
    entry_ = static_cast<const clap_plugin_entry_t*>(testhost::FindSymbol(library_, "clap_entry"));
    if (entry_ == nullptr || !entry_->init(path.c_str())) return Fail("no clap_entry");
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) return Fail("no plugin factory");
    // The plugin keeps a pointer to host_, so this object must outlive it.
    plugin_ = factory->create_plugin(factory, &host_, pluginId);
    if (plugin_ == nullptr || !plugin_->init(plugin_)) return Fail("create_plugin failed");
    // params_ and state_ are null when the plugin lacks those extensions. The parameter and state
    // methods below use them without checking, so call them only on plugins that provide them.
    params_ =
        static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    return true;
  }

  bool Start(double sampleRate, uint32_t maxFrames = kMaxFrames) {
    sampleRate_ = sampleRate;
    // Activation uses a minimum of 1 frame and a maximum of maxFrames per block.
    if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames)) return Fail("activate failed");
    // active_ is set before start_processing, so Unload still deactivates the plugin when
    // start_processing fails.
    active_ = true;
    if (!plugin_->start_processing(plugin_)) return Fail("start_processing failed");
    return true;
  }

  // The order is GUI, then processing, then the instance, then entry deinit, and the library last,
  // because the plugin's code lives in the library.
  void Unload() {
    if (plugin_ != nullptr) {
      CloseGui();
      if (active_) {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
      }
      plugin_->destroy(plugin_);
      plugin_ = nullptr;
    }
    if (entry_ != nullptr) entry_->deinit();
    entry_ = nullptr;
    if (library_ != nullptr) testhost::CloseLibrary(library_);
    library_ = nullptr;
  }

  const std::string& Error() const { return error_; }
  const clap_plugin_t* Plugin() const { return plugin_; }
  const clap_plugin_params_t* Params() const { return params_; }

  // --- parameters [main thread] -------------------------------------------------------
  uint32_t ParamCount() const { return params_->count(plugin_); }
  // Gives nullopt when get_info fails, for instance for an index at or above ParamCount().
  std::optional<clap_param_info_t> ParamInfo(uint32_t index) const {
    clap_param_info_t info{};
    if (!params_->get_info(plugin_, index, &info)) return std::nullopt;
    return info;
  }
  double ParamValue(clap_id id) const {
    // NaN stays when get_value fails or writes nothing, so a test never reads a stale value.
    double v = std::nan("");
    params_->get_value(plugin_, id, &v);
    return v;
  }
  std::string ParamText(clap_id id, double value) const {
    char text[256] = {};
    if (!params_->value_to_text(plugin_, id, value, text, sizeof text)) return "<none>";
    return text;
  }

  // --- state [main thread] ------------------------------------------------------------
  // Streams move at most `piece` bytes per call, as hosts that stream in pieces do; after
  // `failAfter` bytes they fail (-1).
  static constexpr size_t kWhole = SIZE_MAX;
  // The write callback captures nothing and reaches its TStreamEnd through ctx. With piece 3, a
  // plugin writing 10 bytes gets 3 per call and must loop.
  std::vector<uint8_t> SaveState(size_t piece = kWhole, size_t failAfter = kWhole) const {
    TStreamEnd end{{}, piece, failAfter};
    clap_ostream_t stream{
        &end, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
          auto& e = *static_cast<TStreamEnd*>(s->ctx);
          // Once FailAfter bytes have been collected, every further write returns -1.
          if (e.Bytes.size() >= e.FailAfter) return -1;
          // The count is the smallest of the request, the piece size and the remaining budget. For
          // example, size 10, Piece 4, FailAfter 6 with 4 bytes held gives n = 2.
          const size_t n =
              std::min({static_cast<size_t>(size), e.Piece, e.FailAfter - e.Bytes.size()});
          const auto* p = static_cast<const uint8_t*>(data);
          e.Bytes.insert(e.Bytes.end(), p, p + n);
          return static_cast<int64_t>(n);
        }};
    // LastSaveOk is mutable so that this const method can record the result.
    LastSaveOk = state_->save(plugin_, &stream);
    // A failed save returns no bytes, not the part collected before the failure.
    if (!LastSaveOk) end.Bytes.clear();
    return end.Bytes;
  }
  bool LoadState(std::span<const uint8_t> bytes, size_t piece = kWhole,
                 size_t failAfter = kWhole) const {
    struct TReader {
      std::span<const uint8_t> Bytes;
      size_t Piece, FailAfter;
      size_t At = 0;
    } reader{bytes, piece, failAfter};
    clap_istream_t stream{
        &reader, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
          auto& r = *static_cast<TReader*>(s->ctx);
          // With no limit, reaching the end of the bytes returns 0, which a CLAP istream treats as
          // end of stream.
          if (r.At >= r.FailAfter) return -1;
          // With 10 bytes, At 8 and Piece 4, a call reads 2 bytes; the next call reads 0.
          const size_t n = std::min(
              {static_cast<size_t>(size), r.Piece, r.Bytes.size() - r.At, r.FailAfter - r.At});
          // The copy is skipped when n is 0, so an empty span is never read.
          if (n > 0) std::memcpy(buffer, r.Bytes.data() + r.At, n);
          r.At += n;
          return static_cast<int64_t>(n);
        }};
    return state_->load(plugin_, &stream);
  }
  mutable bool LastSaveOk = false;

  // --- what the plugin asked of the host -------------------------------------------------
  int FlushRequests = 0;
  // Rescans is counted by hostParams_'s rescan callback, FlushRequests by its request_flush, and
  // DirtyMarks by hostState_.
  int Rescans = 0;
  int DirtyMarks = 0;
  // The host's flush while it does not process [main thread]; returns the parameter events
  // the plugin pushed.
  std::span<const TClapParamOut> Flush() {
    // The counts are reset first, so ParamOut() shows only this flush's events.
    outCount_ = 0;
    otherOut_ = 0;
    paramCount_ = 0;
    params_->flush(plugin_, &in_, &out_);
    // Events queued with AddParam reach this flush and are then dropped, just as Process drops
    // them.
    inCount_ = 0;
    return ParamOut();
  }

  // --- the editor, embedded in an X11 window [main thread] ----------------------------
  // Creates the plugin's UI inside `parent` and shows it; false with Error() set otherwise.
  bool OpenGui(unsigned long parent) {
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    if (gui_ == nullptr) return Fail("no gui extension");
    // Passing false asks for an embedded window rather than a floating one.
    if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false)) return Fail("no x11 gui");
    if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return Fail("gui create failed");
    // guiCreated_ is set as soon as create succeeds, so CloseGui destroys the UI even when a later
    // step fails.
    guiCreated_ = true;
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (!gui_->set_parent(plugin_, &window)) return Fail("gui set_parent failed");
    uint32_t w = 0, h = 0;
    if (!gui_->get_size(plugin_, &w, &h)) return Fail("gui get_size failed");
    // The size the plugin reports is set back unchanged. GuiSize() is recorded only once every
    // step has succeeded.
    gui_->set_size(plugin_, w, h);
    if (!gui_->show(plugin_)) return Fail("gui show failed");
    guiSize_ = {w, h};
    return true;
  }
  // The host's timers that are due; a test calls this in place of its event loop's turn.
  void GuiIdle() {
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    if (timer == nullptr) return;
    // Every registered timer fires once per call, whatever period it asked for.
    for (clap_id id : timers_) timer->on_timer(plugin_, id);
  }
  void CloseGui() {
    if (!guiCreated_) return;
    gui_->hide(plugin_);
    gui_->destroy(plugin_);
    guiCreated_ = false;
  }
  std::array<uint32_t, 2> GuiSize() const { return guiSize_; }
  size_t TimerCount() const { return timers_.size(); }

  // --- the next block's input events [audio thread; no allocation] --------------------
  void AddMidi(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2) {
    // A full input list silently drops the event.
    if (inCount_ == kMaxEvents) return;
    TInEvent& e = inEvents_[inCount_++];
    // The header holds size, time, the core space, the type and flags 0, followed by port index 0
    // and the three bytes.
    e.Midi = clap_event_midi_t{
        {sizeof(clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0},
        0,
        {status, d1, d2}};
  }
  void AddParam(uint32_t time, clap_id id, double value,
                uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
    if (inCount_ == kMaxEvents) return;
    TInEvent& e = inEvents_[inCount_++];
    // Note id, port, channel and key are all -1, CLAP's wildcard, so the value applies to the
    // whole parameter; the cookie is null.
    e.Param = clap_event_param_value_t{
        {sizeof(clap_event_param_value_t), time, space, CLAP_EVENT_PARAM_VALUE, 0},
        id,
        nullptr,
        -1,
        -1,
        -1,
        -1,
        value};
  }

  // One block; the input events go with it and are gone afterwards. Returns the MIDI the
  // plugin pushed (also kept in Out() until the next block).
  std::span<const TClapMidiOut> Process(uint32_t frames, const TClapTransport& t) {
    // transport_ is a member, so the pointer in process stays valid during the call. It is rebuilt
    // from t for each block.
    transport_ = clap_event_transport_t{};
    transport_.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID,
                         CLAP_EVENT_TRANSPORT, 0};
    // The flags always claim tempo, beat timeline and time signature; the playing flag is set only
    // when t.Playing is true.
    transport_.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                       CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                       (t.Playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    // Beats become CLAP fixed point; for example, 1.5 quarter notes become 1.5 ×
    // CLAP_BEATTIME_FACTOR, rounded.
    transport_.song_pos_beats =
        static_cast<clap_beattime>(std::llround(t.PpqPos * CLAP_BEATTIME_FACTOR));
    transport_.tempo = t.Tempo;
    transport_.tsig_num = t.Numerator;
    transport_.tsig_denom = t.Denominator;
    clap_audio_buffer_t output{};
    output.data32 = channels_.data();
    output.channel_count = 2;
    clap_process_t process{};
    // A steady time far from the song position: the plugin must not take it for one.
    process.steady_time = steady_ + 1000003;
    process.frames_count = frames;
    process.transport = t.Present ? &transport_ : nullptr;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = &in_;
    process.out_events = &out_;
    // The output counts are reset here, so Out() and ParamOut() reflect this block only.
    outCount_ = 0;
    otherOut_ = 0;
    paramCount_ = 0;
    // inAudio_ is true only inside process, so thread-check calls answer "audio thread" here and
    // "main thread" anywhere else.
    inAudio_ = true;
    LastStatus = plugin_->process(plugin_, &process);
    inAudio_ = false;
    inCount_ = 0;
    steady_ += frames;
    return Out();
  }
  // These spans point into member arrays that the next Process or Flush overwrites.
  std::span<const TClapMidiOut> Out() const { return {outMidi_.data(), outCount_}; }
  std::span<const TClapParamOut> ParamOut() const { return {outParams_.data(), paramCount_}; }
  // Output events that were not MIDI (parameter values and others).
  size_t OtherOut() const { return otherOut_; }
  // c must be 0 or 1. The buffers hold whatever the plugin wrote in the last block; no input audio
  // is passed.
  const float* Channel(int c) const { return buffers_[static_cast<size_t>(c)].data(); }
  // LastStatus reads CLAP_PROCESS_ERROR until the first Process.
  clap_process_status LastStatus = CLAP_PROCESS_ERROR;

 private:
  // Each slot is as large as its largest member, and Header is the common prefix that
  // HostEventsGet hands out.
  union TInEvent {
    clap_event_header_t Header;
    clap_event_midi_t Midi;
    clap_event_param_value_t Param;
  };

  static TClapHost& Self(void* ctx) { return *static_cast<TClapHost*>(ctx); }
  // The event lists' callbacks; the instruction bench leaves them out of its count by name.
  static uint32_t HostEventsSize(const clap_input_events_t* list) {
    return static_cast<uint32_t>(Self(list->ctx).inCount_);
  }
  static const clap_event_header_t* HostEventsGet(const clap_input_events_t* list, uint32_t i) {
    TClapHost& self = Self(list->ctx);
    // An index outside the queued events gives nullptr.
    return i < self.inCount_ ? &self.inEvents_[i].Header : nullptr;
  }
  static bool HostTryPush(const clap_output_events_t* list, const clap_event_header_t* e) {
    return Self(list->ctx).Push(e);
  }
  // The host's extensions. The audio thread is the one inside a processing call.
  const void* Extension(const char* id) const {
    // Unknown extension ids give nullptr, so the plugin sees the host as lacking them.
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &hostGui_;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &hostTimer_;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &hostThreads_;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &hostParams_;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &hostState_;
    return nullptr;
  }
  struct TStreamEnd {
    std::vector<uint8_t> Bytes;
    size_t Piece, FailAfter;
  };
  // Fail returns false so that callers can write return Fail(...). A null message becomes
  // "unknown".
  bool Fail(const char* what) {
    error_ = what != nullptr ? what : "unknown";
    return false;
  }
  bool Push(const clap_event_header_t* e) {
    // Only a full MIDI array makes a push fail; every other event is accepted, either stored or
    // just counted.
    if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_MIDI) {
      if (outCount_ == kMaxOut) return false;
      const auto* m = reinterpret_cast<const clap_event_midi_t*>(e);
      outMidi_[outCount_++] = {e->time, {m->data[0], m->data[1], m->data[2]}};
    } else if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE &&
               paramCount_ < kMaxOut) {
      const auto* p = reinterpret_cast<const clap_event_param_value_t*>(e);
      outParams_[paramCount_++] = {p->param_id, p->value, e->type};
      ++otherOut_;
    } else if (e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
               (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               paramCount_ < kMaxOut) {
      const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
      // A gesture event has no value, so 0.0 fills that field.
      outParams_[paramCount_++] = {g->param_id, 0.0, e->type};
      ++otherOut_;
    } else {
      // Events of any other type or space are only counted.
      ++otherOut_;
    }
    return true;
  }

  void* library_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  clap_host_t host_{};
  // In CLAP's order: resize-hints changes are ignored, resize, show and hide requests are
  // accepted, and closed is ignored.
  clap_host_gui_t hostGui_{
      [](const clap_host_t*) {}, [](const clap_host_t*, uint32_t, uint32_t) { return true; },
      [](const clap_host_t*) { return true; }, [](const clap_host_t*) { return true; },
      [](const clap_host_t*, bool) {}};
  // The requested period is ignored; ids count up from 1 and are never reused.
  clap_host_timer_support_t hostTimer_{[](const clap_host_t* h, uint32_t, clap_id* id) {
                                         TClapHost& self = Self(h->host_data);
                                         *id = ++self.lastTimer_;
                                         self.timers_.push_back(*id);
                                         return true;
                                       },
                                       [](const clap_host_t* h, clap_id id) {
                                         // Every entry with this id is removed, and an unknown id
                                         // still reports success.
                                         auto& timers = Self(h->host_data).timers_;
                                         timers.erase(std::remove(timers.begin(), timers.end(), id),
                                                      timers.end());
                                         return true;
                                       }};
  // The first callback is is_main_thread, the second is_audio_thread, both decided by inAudio_.
  clap_host_thread_check_t hostThreads_{
      [](const clap_host_t* h) { return !Self(h->host_data).inAudio_; },
      [](const clap_host_t* h) { return Self(h->host_data).inAudio_; }};
  clap_host_params_t hostParams_{
      [](const clap_host_t* h, clap_param_rescan_flags) { ++Self(h->host_data).Rescans; },
      [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
      [](const clap_host_t* h) { ++Self(h->host_data).FlushRequests; }};
  clap_host_state_t hostState_{[](const clap_host_t* h) { ++Self(h->host_data).DirtyMarks; }};
  bool inAudio_ = false;
  const clap_plugin_gui_t* gui_ = nullptr;
  bool guiCreated_ = false;
  std::array<uint32_t, 2> guiSize_{};
  std::vector<clap_id> timers_;
  clap_id lastTimer_ = 0;
  bool active_ = false;
  double sampleRate_ = 48000.0;
  // Frames processed by all earlier blocks; it is the base for steady_time.
  int64_t steady_ = 0;
  std::string error_;

  clap_input_events_t in_{};
  clap_output_events_t out_{};
  std::array<TInEvent, kMaxEvents> inEvents_{};
  // Shared by AddMidi, AddParam and the input-list callbacks; it is reset after each Process or
  // Flush.
  size_t inCount_ = 0;
  std::array<TClapMidiOut, kMaxOut> outMidi_{};
  size_t outCount_ = 0;
  std::array<TClapParamOut, kMaxOut> outParams_{};
  size_t paramCount_ = 0;
  size_t otherOut_ = 0;
  clap_event_transport_t transport_{};
  // Output only; the plugin writes into them through channels_.
  std::array<std::array<float, kMaxFrames>, 2> buffers_{};
  std::array<float*, 2> channels_{};
};

// DPF's state stream: NUL-separated keys and values between section markers, ending in 0xFE.
// The value of one state key; empty when the stream has none.
inline std::string DpfStateValue(std::span<const uint8_t> stream, std::string_view key) {
  // Bytes are split at each NUL until 0xFE. A trailing part with no NUL after it is dropped.
  std::vector<std::string> parts;
  std::string part;
  for (uint8_t b : stream) {
    if (b == 0xFE) break;
    if (b == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(static_cast<char>(b));
    }
  }
  // Only parts between the begin and end markers are read, as key and value pairs, two at a time.
  bool inStates = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "__dpf_state_begin__") {
      inStates = true;
    } else if (parts[i] == "__dpf_state_end__") {
      inStates = false;
    } else if (inStates && i + 1 < parts.size()) {
      // The first match wins, so a missing key and an empty value both give an empty string.
      if (parts[i] == key) return parts[i + 1];
      ++i;
    }
  }
  return {};
}

// A stream that sets one state key and nothing else.
inline std::vector<uint8_t> DpfStateStream(std::string_view key, std::string_view value) {
  // The layout is begin marker, key, value, end marker, each ending in NUL, then 0xFE and NUL.
  // DpfStateValue reads the value back unless the key or value contains NUL or 0xFE.
  std::string s = "__dpf_state_begin__";
  s.push_back('\0');
  s.append(key);
  s.push_back('\0');
  s.append(value);
  s.push_back('\0');
  s.append("__dpf_state_end__");
  s.push_back('\0');
  s.push_back('\xFE');
  s.push_back('\0');
  return {s.begin(), s.end()};
}

// Each 3-byte group becomes 4 digits, and a short final group is padded with '='. One byte 0x4D
// gives v = 0x4D0000, digits 19 and 16, so the result is "TQ==".
inline std::string Base64Encode(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The group occupies the low 24 bits of v, first byte highest; missing bytes stay zero.
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[v & 63] : '=');
  }
  return out;
}

// Empty for text that is not base64.
inline std::vector<uint8_t> Base64Decode(std::string_view text) {
  // Each digit adds 6 bits, and a byte is emitted whenever 8 or more are pending. '=' ends
  // decoding, and fewer than 8 leftover bits are dropped. "TQ==" gives (19·64 + 16) >> 4 = 77.
  std::vector<uint8_t> out;
  uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else if (c == '=')
      break;
    else
      return {};
    // Any other character, whitespace included, makes the whole result empty.
    v = (v << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast keeps only the 8 oldest pending bits; bits emitted earlier sit above them and are
      // cut off.
      out.push_back(static_cast<uint8_t>(v >> bits));
    }
  }
  return out;
}

}  // namespace glimmerax::test
