// The CLAP binding: the plugin record, its extensions and the factory. The instance drives
// the module as the VST 2.x binding does and is the module's host face in return.
//
// Threads, as CLAP names them: [main] the host's main thread (creation, parameters' info,
// state, the editor and its timer), [audio] the processing calls and params.flush while
// active, [any] either.
#include "kvClapPlugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin.h"
#include "kvBindingParams.h"
#include "kvEditorFactory.h"
#include "kvEventOrder.h"
#include "kvParamChanges.h"
#include "kvPlugin.h"
#include "kvStateStream.h"

namespace glimmerax::clap {

namespace {

using formats::TBindingParameters;

// The audio port's id and the parameters' module path are what earlier builds reported:
// hosts keep routing and automation by them.
constexpr clap_id kAudioPortId = 0x7FFFFFFD;
// The editor's frames come from the host's timer: as often as a VST 2.x host's idle.
constexpr uint32_t kEditorTimerMs = 16;
#ifdef _WIN32
// The one window API offered for embedding on this platform; every gui check compares the host's
// api against it with strcmp.
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// The module's time flags for CLAP's transport flags (tempo, beats, seconds, signature,
// playing).
constexpr std::array<int32_t, 32> kTimeFlags = [] {
  // Built at compile time for every value of CLAP's five low transport bits, so a block maps its
  // flags with one lookup. For example, HAS_TEMPO | IS_PLAYING gives kVstTempoValid |
  // kVstTransportPlaying. The seconds bit sets nothing.
  std::array<int32_t, 32> table{};
  for (uint32_t f = 0; f < table.size(); ++f) {
    int32_t flags = 0;
    if (f & CLAP_TRANSPORT_HAS_TEMPO) flags |= kVstTempoValid;
    if (f & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) flags |= kVstPpqPosValid;
    if (f & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) flags |= kVstTimeSigValid;
    if (f & CLAP_TRANSPORT_IS_PLAYING) flags |= kVstTransportPlaying;
    table[f] = flags;
  }
  return table;
}();
// GetTimeInfo scales song_pos_beats by 0x1p-31, and this ties that constant to CLAP's own factor.
static_assert(CLAP_BEATTIME_FACTOR == (int64_t{1} << 31));

// The host reads features up to the null entry, so it must stay last.
const char* kFeatures[] = {"note-effect", "utility", nullptr};

// Both the factory listing and each instance's desc point at this one record. The three empty
// strings fill the URL, manual and support fields.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION,
    kPluginId,
    "Glimmerax",
    "Brastone",
    "",
    "",
    "",
    "1.0.0",
    "Eight step sequences sent as MIDI Control Changes in time with the host",
    kFeatures};

// Copies at most size - 1 bytes and terminates, so longer text is cut: 300 bytes into a 256-byte
// field keep 255 plus the terminator. A null or zero-size target is left untouched.
void CopyText(char* to, size_t size, std::string_view text) {
  if (to == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// One object per plugin instance. plugin_data points back to it, so every C callback recovers it
// through From. It is also the IVSTHost that the module calls for time, automation and MIDI
// output.
class TClapInstance final : public IVSTHost {
 public:
  // Fills the C table with captureless lambdas, which convert to plain function pointers; each
  // forwards to a member. Nothing here can fail beyond allocation: the host extensions and the
  // module come in init.
  explicit TClapInstance(const clap_host_t* host) : host_(host) {
    plugin_.desc = &kDescriptor;
    plugin_.plugin_data = this;
    plugin_.init = [](const clap_plugin_t* p) {
      return Guarded(p, false, [](TClapInstance& self) { return self.Init(); });
    };
    plugin_.destroy = [](const clap_plugin_t* p) { Destroy(p); };
    plugin_.activate = [](const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.Activate(rate, maxFrames); });
    };
    // These calls do nothing here. The module is prepared only through activate's sample rate and
    // maximum block size.
    plugin_.deactivate = [](const clap_plugin_t*) {};
    plugin_.start_processing = [](const clap_plugin_t*) { return true; };
    plugin_.stop_processing = [](const clap_plugin_t*) {};
    plugin_.reset = [](const clap_plugin_t*) {};
    plugin_.process = &ProcessEntry;
    // Extension is noexcept and uses no member that init sets, so it answers before init as well.
    plugin_.get_extension = [](const clap_plugin_t* p, const char* id) {
      return From(p).Extension(id);
    };
    plugin_.on_main_thread = [](const clap_plugin_t*) {};
  }

  // The pointer the factory hands the host. It stays valid until destroy deletes this object.
  const clap_plugin_t* Plugin() const noexcept { return &plugin_; }

  // --- IVSTHost ------------------------------------------------------------------------

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override {
    // The transport exists only inside a process call, through process_. Called outside one, for
    // example from the editor, the module gets null.
    const clap_event_transport_t* t = process_ != nullptr ? process_->transport : nullptr;
    if (t == nullptr) return nullptr;
    // What the module reads, nothing more: this runs every block. The fields are copied
    // whatever the flags say; the module reads only those the flags name. CLAP counts the
    // song position in quarter notes whatever the time signature, in 2^-31 units.
    time_.PpqPos = static_cast<double>(t->song_pos_beats) * 0x1p-31;
    time_.Tempo = t->tempo;
    time_.TimeSigNumerator = t->tsig_num;
    time_.TimeSigDenominator = t->tsig_denom;
    // Masking to the five bits the table covers keeps unknown host flags from indexing past its 32
    // entries.
    time_.Flags = kTimeFlags[t->flags & 0x1F];
    return &time_;
  }

  // The module calls this when a parameter changes on its side. Marks made on the main thread are
  // flagged as gestures, so TakeChanges wraps them in begin and end events. The float is ignored
  // because the value is read again when it is sent.
  void Automate(int32_t index, float) noexcept override {
    // The host's own load tells the host nothing: it rescans afterwards.
    if (index < 0 || loading_.load(std::memory_order_relaxed)) return;
    // An audio-thread mark is sent by TakeChanges in this block or the next, so nothing is
    // requested of the host from there.
    const bool audio = OnAudioThread();
    changes_.Mark(static_cast<size_t>(index), !audio);
    if (audio) return;
    // From the main thread, request_flush asks the host for a flush or a block soon. That is where
    // TakeChanges sends the mark.
    if (hostParams_ != nullptr && hostParams_->request_flush != nullptr)
      hostParams_->request_flush(host_);
    // The editor changed what the project holds.
    if (hostState_ != nullptr && hostState_->mark_dirty != nullptr && hostThreads_ != nullptr &&
        hostThreads_->is_main_thread != nullptr && hostThreads_->is_main_thread(host_))
      hostState_->mark_dirty(host_);
  }

  // The module's MIDI output. Outside a process call there is no output list, and the events are
  // dropped.
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    const clap_output_events_t* out = process_ != nullptr ? process_->out_events : nullptr;
    if (out == nullptr) return;
    clap_event_midi_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    // Output lists must be in time order. InTimeOrder works with scratch_, which is reached only
    // while a block runs, since process_ is null otherwise.
    for (const TVstMidiEvent& m : formats::InTimeOrder(events, scratch_)) {
      // The header is built once. Only the offset in the block and the three data bytes change per
      // event.
      e.header.time = static_cast<uint32_t>(m.DeltaFrames);
      std::memcpy(e.data, m.MidiData.data(), 3);
      if (!out->try_push(out, &e.header)) break;  // the host's list is full for this block
    }
  }

 private:
  // --- calls from the host ---------------------------------------------------------------

  static TClapInstance& From(const clap_plugin_t* p) noexcept {
    // plugin_data was set to this in the constructor. Guarded and ProcessEntry check for null
    // before they come here.
    return *static_cast<TClapInstance*>(p->plugin_data);
  }

  // Runs a call from the host; what it throws ends as `failed`.
  template <class R, class F>
  static R Guarded(const clap_plugin_t* p, R failed, F&& call) noexcept {
    // Example: a null plugin passed to params.count gives 0u, and to get_value gives false. The
    // host sees a plain failure, never an exception crossing the C boundary.
    if (p == nullptr || p->plugin_data == nullptr) return failed;
    try {
      return call(From(p));
    } catch (...) {
      return failed;
    }
  }

  // The editor and its timer go first, while host_ and the module still exist. A throw there must
  // not stop the delete.
  static void Destroy(const clap_plugin_t* p) noexcept {
    if (p == nullptr) return;
    TClapInstance* self = &From(p);
    try {
      self->CloseEditor();
    } catch (...) {
    }
    delete self;
  }

  // Host extensions are fetched once here. Any that the host lacks stay null, and each use checks
  // for that before calling.
  bool Init() {
    const auto extension = [this](const char* id) {
      return host_->get_extension != nullptr ? host_->get_extension(host_, id) : nullptr;
    };
    hostParams_ = static_cast<const clap_host_params_t*>(extension(CLAP_EXT_PARAMS));
    hostState_ = static_cast<const clap_host_state_t*>(extension(CLAP_EXT_STATE));
    hostThreads_ = static_cast<const clap_host_thread_check_t*>(extension(CLAP_EXT_THREAD_CHECK));
    hostTimers_ = static_cast<const clap_host_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
    // The module exists only from here on. ProcessEntry and Flush do nothing useful before it.
    module_ = std::make_unique<TVSTPlugin>();
    params_ = std::make_unique<TBindingParameters>(*module_);
    // A count other than the one changes_ and the parameter ids are sized for fails init.
    if (params_->Count() != kParameterCount) return false;
    // Connected last: from here the module may call back into this object as its host.
    module_->Connect(this);
    return true;
  }

  // Only the maximum frame count is used; the minimum is ignored. The maximum is clamped to int32,
  // so 4294967295 becomes 2147483647.
  bool Activate(double rate, uint32_t maxFrames) {
    module_->SetSampleRate(static_cast<float>(rate));
    module_->SetBlockSize(static_cast<int32_t>(std::min<uint32_t>(maxFrames, INT32_MAX)));
    return true;
  }

  // Prefers the host's own answer. Without thread-check, Process records its thread each block and
  // this compares against that id. A default id matches no thread, so before the first block
  // nothing counts as audio.
  bool OnAudioThread() const noexcept {
    if (hostThreads_ != nullptr && hostThreads_->is_audio_thread != nullptr)
      return hostThreads_->is_audio_thread(host_);
    return audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  // [audio] Out of line and by this name, so that instruction counts find the block's work.
  [[gnu::noinline]] static clap_process_status ProcessEntry(const clap_plugin_t* plugin,
                                                            const clap_process_t* process) {
    // plugin_data is read directly rather than through Guarded, because a status must come back in
    // every case.
    TClapInstance* self =
        plugin != nullptr ? static_cast<TClapInstance*>(plugin->plugin_data) : nullptr;
    // Before init there is no module: a host that processes then gets an error.
    if (self == nullptr || !self->module_) return CLAP_PROCESS_ERROR;
    return self->Process(process);
  }

  clap_process_status Process(const clap_process_t* p) noexcept {
    if (p == nullptr) return CLAP_PROCESS_ERROR;
    // With host thread-check the store is skipped, since OnAudioThread asks the host instead.
    if (hostThreads_ == nullptr)
      audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Published for the module's callbacks during this block (GetTimeInfo, ProcessEvents). It is
    // cleared at the end so that later calls see no block.
    process_ = p;
    ReadInput(p->in_events);
    // What the input changed on the plugin's side (a learn) goes out before the block's
    // MIDI, which lies later or at the same time: output events go in time order.
    if (changes_.Pending()) TakeChanges(p->out_events);
    // Only the first output port and at most two of its channels are used. With no port, or no
    // 32-bit buffers, the module gets null and zero channels.
    clap_audio_buffer_t* audio = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
    float* const* outputs = audio != nullptr ? audio->data32 : nullptr;
    const int32_t channels =
        outputs != nullptr ? static_cast<int32_t>(std::min<uint32_t>(audio->channel_count, 2)) : 0;
    module_->ProcessReplacing(nullptr, outputs, channels, static_cast<int32_t>(p->frames_count));
    // Bits 0 and 1 tell the host that both channels are constant. The mask is set only when
    // exactly a stereo pair was passed.
    if (channels == 2 && audio->channel_count == 2) audio->constant_mask = 3;  // silence
    process_ = nullptr;
    return CLAP_PROCESS_CONTINUE;
  }

  // [audio] The block's events in their order: parameter values and MIDI of our namespace.
  void ReadInput(const clap_input_events_t* in) noexcept {
    if (in == nullptr) return;
    // size is read once, and the walk is skipped on zero.
    if (const uint32_t n = in->size(in); n > 0) ReadEvents(in, n);
  }

  // Out of line: most blocks bring no events, and their path stays short.
  [[gnu::noinline]] void ReadEvents(const clap_input_events_t* in, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
      const clap_event_header_t* e = in->get(in, i);
      // Events of other namespaces, and null entries, are skipped.
      if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
      switch (e->type) {
        case CLAP_EVENT_PARAM_VALUE: {
          const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
          // Parameter ids are the indexes that ParamInfo reports. An id at or above
          // kParameterCount is ignored.
          if (v->param_id < static_cast<clap_id>(kParameterCount))
            TBindingParameters::SetFromHost(*module_, static_cast<int32_t>(v->param_id), v->value);
          break;
        }
        case CLAP_EVENT_MIDI: {
          const auto* m = reinterpret_cast<const clap_event_midi_t*>(e);
          // Raw MIDI is passed on unchanged, at its offset in the block.
          Deliver(m->data[0], m->data[1], m->data[2], e->time);
          break;
        }
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF: {
          // Hosts that send notes as note events all the same.
          const auto* note = reinterpret_cast<const clap_event_note_t*>(e);
          // A channel or key out of MIDI range, CLAP's -1 wildcards included, cannot form a MIDI
          // message, so the event is dropped.
          if (note->channel < 0 || note->channel > 15 || note->key < 0 || note->key > 127) break;
          // Maps 0..1 to 0..127 with rounding: 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives 127.
          const double velocity = std::clamp(note->velocity, 0.0, 1.0) * 127.0;
          auto v = static_cast<uint8_t>(velocity + 0.5);
          const bool on = e->type == CLAP_EVENT_NOTE_ON;
          if (on && v == 0) v = 1;  // velocity 0 would end the note
          // Note on becomes 0x90 | channel and note off 0x80 | channel; for example, on at channel
          // 3 gives 0x93.
          Deliver(static_cast<uint8_t>((on ? 0x90 : 0x80) | note->channel),
                  static_cast<uint8_t>(note->key), v, e->time);
          break;
        }
        default:
          break;
      }
    }
  }

  // Delivering each event on its own keeps the module's input in the host's order, interleaved
  // with parameter values as they arrived.
  void Deliver(uint8_t status, uint8_t d1, uint8_t d2, uint32_t time) noexcept {
    // One delivery per event, as the VST 2.x binding does.
    const TVstMidiEvent event = TVstMidiEvent::Make(
        status, d1, d2, static_cast<int32_t>(std::min<uint32_t>(time, INT32_MAX)));
    module_->ProcessEvents({&event, 1});
  }

  // [audio] Parameters changed on the plugin's side, as value events; an editor's change
  // between a gesture's begin and end.
  [[gnu::noinline]] void TakeChanges(const clap_output_events_t* out) noexcept {
    if (out == nullptr) return;
    // Take calls back once per marked index. All these events are at time 0, so they come before
    // the block's MIDI.
    changes_.Take([&](size_t index, bool gesture) {
      const auto id = static_cast<clap_id>(index);
      clap_event_param_gesture_t g{};
      g.header = {sizeof g, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
      g.param_id = id;
      if (gesture) out->try_push(out, &g.header);
      clap_event_param_value_t v{};
      v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      v.param_id = id;
      // A value of -1 in note id, port, channel and key makes the value global rather than per
      // note.
      v.note_id = -1;
      v.port_index = -1;
      v.channel = -1;
      v.key = -1;
      // The value sent is the module's current one, read at send time through the same Reported
      // conversion that get_value uses.
      v.value = TBindingParameters::Reported(*module_, static_cast<int32_t>(index));
      out->try_push(out, &v.header);
      // The begin header is reused for the end event; only its type changes.
      g.header.type = CLAP_EVENT_PARAM_GESTURE_END;
      if (gesture) out->try_push(out, &g.header);
    });
  }

  // --- extensions --------------------------------------------------------------------------

  const void* Extension(const char* id) const noexcept {
    // The extension tables are static and shared by all instances. Each entry finds its own
    // instance through plugin_data.
    if (id == nullptr) return nullptr;
    const std::string_view s(id);
    if (s == CLAP_EXT_PARAMS) return &kParams;
    if (s == CLAP_EXT_STATE) return &kState;
    if (s == CLAP_EXT_NOTE_PORTS) return &kNotePorts;
    if (s == CLAP_EXT_AUDIO_PORTS) return &kAudioPorts;
    if (s == CLAP_EXT_LATENCY) return &kLatency;
    // A build without a GUI side registers no editor factory and offers no editor.
    if (s == CLAP_EXT_GUI) return EditorFactory() != nullptr ? &kGui : nullptr;
    // Timer support exists only for the editor's frames, so it is offered together with the gui.
    if (s == CLAP_EXT_TIMER_SUPPORT) return EditorFactory() != nullptr ? &kTimer : nullptr;
    return nullptr;
  }

  // params [main, flush: audio while active]
  bool ParamInfo(uint32_t index, clap_param_info_t* info) const {
    // Contains checks the index before the table is read. The cookie stays null, so the host
    // passes none back.
    if (info == nullptr || !params_->Contains(index)) return false;
    const formats::TBindingParameter& p = (*params_)[static_cast<int32_t>(index)];
    *info = clap_param_info_t{};
    info->id = index;
    // Every parameter is reported as automatable and stepped.
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    info->cookie = nullptr;
    // CopyText cuts the name and the symbol to CLAP's fixed buffers; the symbol fills the module
    // path.
    CopyText(info->name, sizeof info->name, p.Name);
    CopyText(info->module, sizeof info->module, p.Symbol);
    info->min_value = p.Min;
    info->max_value = p.Max;
    info->default_value = p.Default;
    return true;
  }

  // Polled values match the values pushed by TakeChanges, since both go through Reported.
  bool ParamValue(clap_id id, double* value) const {
    if (value == nullptr || !params_->Contains(id)) return false;
    *value = TBindingParameters::Reported(*module_, static_cast<int32_t>(id));
    return true;
  }

  bool ValueToText(clap_id id, double value, char* text, uint32_t size) const {
    // Text longer than the host's buffer is cut by CopyText. A zero-size buffer fails.
    if (text == nullptr || size == 0 || !params_->Contains(id)) return false;
    CopyText(text, size, params_->ValueText(static_cast<int32_t>(id), value));
    return true;
  }

  bool TextToValue(clap_id id, const char* text, double* value) const {
    if (text == nullptr || value == nullptr || !params_->Contains(id)) return false;
    // The parameter table's parser decides success, and its result is returned as it is.
    return params_->TextToValue(static_cast<int32_t>(id), text, *value);
  }

  // Does the input and output work of a block, without audio, so that host values and pending
  // marks are exchanged between blocks. Module MIDI produced here is dropped, since process_ is
  // null.
  void Flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    if (!module_) return;
    ReadInput(in);
    if (changes_.Pending()) TakeChanges(out);
  }

  // state [main]
  bool Save(const clap_ostream_t* stream) {
    if (stream == nullptr || stream->write == nullptr) return false;
    // The whole state is built in memory first. It is then handed to WriteAll with a writer over
    // the host's stream, and WriteAll's result is the call's.
    const std::vector<uint8_t> bytes = formats::WriteSavedState(*module_, *params_);
    return formats::WriteAll(
        [stream](const uint8_t* data, size_t size) { return stream->write(stream, data, size); },
        bytes);
  }

  bool Load(const clap_istream_t* stream) {
    if (stream == nullptr || stream->read == nullptr) return false;
    std::vector<uint8_t> bytes;
    formats::TSavedState state;
    // Read and understood whole before anything changes: a short or failing stream leaves
    // the instance as it was.
    if (!formats::ReadSavedState(
            [stream](uint8_t* data, size_t size) { return stream->read(stream, data, size); },
            bytes) ||
        !formats::ParseSavedState(bytes, state))
      return false;
    // Automate ignores notifications while loading_ is set. It is cleared whether ApplySavedState
    // returns or throws, because the catch swallows the exception. The rescan follows in either
    // case.
    loading_.store(true, std::memory_order_relaxed);
    bool loaded = false;
    try {
      loaded = formats::ApplySavedState(*module_, *params_, state);
    } catch (...) {
    }
    loading_.store(false, std::memory_order_relaxed);
    if (hostParams_ != nullptr && hostParams_->rescan != nullptr)
      hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    return loaded;
  }

  // gui [main]
  bool GuiCreate(const char* api, bool floating) {
    // Only embedded windows of the platform's API are accepted. create only records consent; the
    // editor opens in set_parent, once a parent exists.
    if (floating || api == nullptr || std::strcmp(api, kWindowApi) != 0) return false;
    if (EditorFactory() == nullptr) return false;
    // Frames come from the host's timer only.
    if (hostTimers_ == nullptr || hostTimers_->register_timer == nullptr) return false;
    guiCreated_ = true;
    return true;
  }

  bool GuiSetParent(const clap_window_t* window) {
    // Requires a gui created first, and refuses a second parent while an editor is open.
    if (!guiCreated_ || window == nullptr || editor_) return false;
#ifdef _WIN32
    const auto parent = reinterpret_cast<uintptr_t>(window->win32);
#else
    const auto parent = static_cast<uintptr_t>(window->x11);
#endif
    // A zero handle cannot host the editor.
    if (parent == 0) return false;
    module_->ApplySkin();
    editor_ = EditorFactory()->OpenEditor(*module_, parent);
    if (!editor_) return false;
    // Without a timer the editor would get no frames, so it is closed and set_parent fails.
    if (!hostTimers_->register_timer(host_, kEditorTimerMs, &timer_)) {
      editor_.reset();
      return false;
    }
    // timerSet_ tells CloseEditor and OnTimer that timer_ holds a registered id.
    timerSet_ = true;
    return true;
  }

  // Fails while no editor is open. Otherwise it gives the size the open editor reports.
  bool GuiSize(uint32_t* width, uint32_t* height) const {
    if (width == nullptr || height == nullptr) return false;
    int32_t w = 0, h = 0;
    if (!EditorSizeOf(editor_.get(), w, h)) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
  }

  // Serves both gui destroy and instance destroy. The timer goes before the editor so that no tick
  // reaches a closed editor, and repeated calls change nothing more.
  void CloseEditor() {
    if (timerSet_ && hostTimers_ != nullptr && hostTimers_->unregister_timer != nullptr)
      hostTimers_->unregister_timer(host_, timer_);
    timerSet_ = false;
    editor_.reset();
    guiCreated_ = false;
  }

  void OnTimer(clap_id id) {
    // Ticks for another id, or after close, are ignored. Each tick gives the module its idle call
    // first, then the editor its frame.
    if (!timerSet_ || id != timer_) return;
    module_->EditIdle();
    if (editor_) editor_->Idle();
  }

  // One table per extension, defined after the class.
  static const clap_plugin_params_t kParams;
  static const clap_plugin_state_t kState;
  static const clap_plugin_note_ports_t kNotePorts;
  static const clap_plugin_audio_ports_t kAudioPorts;
  static const clap_plugin_latency_t kLatency;
  static const clap_plugin_gui_t kGui;
  static const clap_plugin_timer_support_t kTimer;

  clap_plugin_t plugin_{};
  // Owned by the host, which keeps it for the instance's life.
  const clap_host_t* host_;
  // Set in init, and null where the host lacks the extension.
  const clap_host_params_t* hostParams_ = nullptr;
  const clap_host_state_t* hostState_ = nullptr;
  const clap_host_thread_check_t* hostThreads_ = nullptr;
  const clap_host_timer_support_t* hostTimers_ = nullptr;
  std::unique_ptr<TVSTPlugin> module_;
  std::unique_ptr<TBindingParameters> params_;
  // Declared after the module: an open editor goes before the module it shows.
  std::unique_ptr<IEditorWindow> editor_;
  bool guiCreated_ = false;
  bool timerSet_ = false;
  // Meaningful only while timerSet_ is true.
  clap_id timer_ = CLAP_INVALID_ID;
  // Atomic because Automate may read it on the audio thread while Load sets it on the main thread.
  std::atomic<bool> loading_{false};
  // Written by Process only when the host lacks thread-check.
  std::atomic<std::thread::id> audioThread_{};
  const clap_process_t* process_ = nullptr;  // [audio] the block that runs
  // Reused each block, so the pointer GetTimeInfo returns stays valid after the call.
  TVstTimeInfo time_{};
  // Holds one mark per parameter index, sized by kParameterCount; this is why Init refuses another
  // count.
  formats::TParamChanges<kParameterCount> changes_;
  formats::TEventScratch scratch_{};  // [audio]
};

const clap_plugin_params_t TClapInstance::kParams = {
    [](const clap_plugin_t* p) -> uint32_t {
      // Before init params_ is empty, and the count is 0.
      return Guarded(p, 0u, [](TClapInstance& self) {
        return static_cast<uint32_t>(self.params_ ? self.params_->Count() : 0);
      });
    },
    [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.ParamInfo(index, info); });
    },
    [](const clap_plugin_t* p, clap_id id, double* value) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.ParamValue(id, value); });
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* text, uint32_t size) {
      return Guarded(p, false,
                     [&](TClapInstance& self) { return self.ValueToText(id, value, text, size); });
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
      return Guarded(p, false,
                     [&](TClapInstance& self) { return self.TextToValue(id, text, value); });
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
      // flush returns nothing, so it is called without Guarded. Flush is noexcept and checks for
      // the module itself.
      if (p != nullptr && p->plugin_data != nullptr) From(p).Flush(in, out);
    }};

const clap_plugin_state_t TClapInstance::kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.Save(stream); });
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.Load(stream); });
    }};

const clap_plugin_note_ports_t TClapInstance::kNotePorts = {
    [](const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [](const clap_plugin_t*, uint32_t index, bool input, clap_note_port_info_t* info) {
      // One MIDI port each way. The count lambda answers 1 whichever direction is asked.
      if (index != 0 || info == nullptr) return false;
      *info = clap_note_port_info_t{};
      info->id = 0;
      info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
      info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
      // The direction only chooses the name; both ports have id 0.
      CopyText(info->name, sizeof info->name, input ? "Event/MIDI Input" : "Event/MIDI Output");
      return true;
    }};

// Two silent outputs, as the VST 2.x build has: hosts give instruments a track of their own.
const clap_plugin_audio_ports_t TClapInstance::kAudioPorts = {
    [](const clap_plugin_t*, bool input) -> uint32_t { return input ? 0 : 1; },
    [](const clap_plugin_t*, uint32_t index, bool input, clap_audio_port_info_t* info) {
      // There are no inputs. The one output is the main stereo port with the fixed id, not paired
      // in place.
      if (input || index != 0 || info == nullptr) return false;
      *info = clap_audio_port_info_t{};
      info->id = kAudioPortId;
      CopyText(info->name, sizeof info->name, "Audio Output");
      info->flags = CLAP_AUDIO_PORT_IS_MAIN;
      info->channel_count = 2;
      info->port_type = CLAP_PORT_STEREO;
      info->in_place_pair = CLAP_INVALID_ID;
      return true;
    }};

const clap_plugin_latency_t TClapInstance::kLatency = {
    [](const clap_plugin_t*) -> uint32_t { return 0; }};

const clap_plugin_gui_t TClapInstance::kGui = {
    [](const clap_plugin_t*, const char* api, bool floating) {
      // Checks the same API and embedding rule as create, without needing the instance.
      return !floating && api != nullptr && std::strcmp(api, kWindowApi) == 0;
    },
    [](const clap_plugin_t*, const char** api, bool* floating) {
      // Names the platform's embedded API as the preferred one.
      if (api == nullptr || floating == nullptr) return false;
      *api = kWindowApi;
      *floating = false;
      return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.GuiCreate(api, floating); });
    },
    [](const clap_plugin_t* p) {
      // destroy returns nothing. Guarded only catches a throw from CloseEditor here.
      Guarded(p, false, [](TClapInstance& self) {
        self.CloseEditor();
        return true;
      });
    },
    // The editor has one size; the host scales nothing of ours.
    [](const clap_plugin_t*, double) { return false; },
    [](const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.GuiSize(width, height); });
    },
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [](const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
      // adjust_size answers with the editor's own size, whatever the host proposed.
      return Guarded(p, false, [&](TClapInstance& self) { return self.GuiSize(width, height); });
    },
    [](const clap_plugin_t* p, uint32_t width, uint32_t height) {
      // Succeeds only for exactly the size the editor reports. A request one pixel wider, or any
      // request while no editor is open, gets false.
      return Guarded(p, false, [&](TClapInstance& self) {
        uint32_t w = 0, h = 0;
        return self.GuiSize(&w, &h) && w == width && h == height;
      });
    },
    [](const clap_plugin_t* p, const clap_window_t* window) {
      return Guarded(p, false, [&](TClapInstance& self) { return self.GuiSetParent(window); });
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    // The editor lives in the host's window, which shows and hides it.
    [](const clap_plugin_t* p) {
      return Guarded(p, false, [](TClapInstance& self) { return self.editor_ != nullptr; });
    },
    [](const clap_plugin_t* p) {
      // hide, like show, only reports whether an editor is open.
      return Guarded(p, false, [](TClapInstance& self) { return self.editor_ != nullptr; });
    }};

// on_timer carries no result. OnTimer filters the ticks by id.
const clap_plugin_timer_support_t TClapInstance::kTimer = {[](const clap_plugin_t* p, clap_id id) {
  Guarded(p, false, [&](TClapInstance& self) {
    self.OnTimer(id);
    return true;
  });
}};

// --- the factory -------------------------------------------------------------------------

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
      // Index 0 is the only plugin.
      return index == 0 ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host,
       const char* id) -> const clap_plugin_t* {
      // Only this plugin's id is created; a null host or id gives null.
      if (host == nullptr || id == nullptr || std::strcmp(id, kPluginId) != 0) return nullptr;
      // A host whose CLAP version is not compatible gets no instance.
      if (!clap_version_is_compatible(host->clap_version)) return nullptr;
      try {
        // From here the instance owns itself, and the host's destroy deletes it through Destroy.
        // If construction throws, the host gets null.
        return (new TClapInstance(host))->Plugin();
      } catch (...) {
        return nullptr;
      }
    }};

}  // namespace

// Every caller gets the same static factory; clap_entry's get_factory hands it out.
const clap_plugin_factory_t* PluginFactory() noexcept {
  return &kFactory;
}

}  // namespace glimmerax::clap
