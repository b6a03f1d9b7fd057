// The LV2 binding's plugin: ports, run and state. The instance drives the module as the
// VST 2.x binding does and is the module's host face in return.
//
// Threads, as LV2 names them: [instantiation] instantiate, connect_port, activate, state and
// cleanup (never while run runs), [audio] run, [GUI] the UI (kvLv2UI.cpp), [any] either.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kvBindingParams.h"
#include "kvConversions.h"
#include "kvHostTime.h"
#include "kvLv2Plugin.h"
#include "kvParamChanges.h"
#include "kvPlugin.h"
#include "kvStateStream.h"
#include "lv2/atom/atom.h"
#include "lv2/atom/util.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/midi/midi.h"
#include "lv2/options/options.h"
#include "lv2/state/state.h"
#include "lv2/time/time.h"
#include "lv2/urid/urid.h"

namespace glimmerax::lv2 {

namespace {

using formats::TBindingParameters;

constexpr uint32_t kMagic = 0x4C563267;  // tells our handles from others behind instance access
// Block size the module gets until ReadOptions finds a host's maximum or nominal block length.
constexpr int32_t kDefaultBlockSize = 4096;

// URIDs mapped once per instance through the host's map, since each host numbers them its own way.
struct TUrids {
  LV2_URID AtomBlank, AtomObject, AtomSequence, AtomString, AtomFloat, AtomDouble, AtomInt,
      AtomLong, MidiEvent, TimePosition, TimeBar, TimeBarBeat, TimeBeatsPerBar, TimeBeatUnit,
      TimeBeatsPerMinute, TimeSpeed, StateKey, MaxBlock, NominalBlock;

  explicit TUrids(const LV2_URID_Map& m) {
    const auto map = [&m](const char* uri) { return m.map(m.handle, uri); };
    AtomBlank = map(LV2_ATOM__Blank);
    AtomObject = map(LV2_ATOM__Object);
    AtomSequence = map(LV2_ATOM__Sequence);
    AtomString = map(LV2_ATOM__String);
    AtomFloat = map(LV2_ATOM__Float);
    AtomDouble = map(LV2_ATOM__Double);
    AtomInt = map(LV2_ATOM__Int);
    AtomLong = map(LV2_ATOM__Long);
    MidiEvent = map(LV2_MIDI__MidiEvent);
    TimePosition = map(LV2_TIME__Position);
    TimeBar = map(LV2_TIME__bar);
    TimeBarBeat = map(LV2_TIME__barBeat);
    TimeBeatsPerBar = map(LV2_TIME__beatsPerBar);
    TimeBeatUnit = map(LV2_TIME__beatUnit);
    TimeBeatsPerMinute = map(LV2_TIME__beatsPerMinute);
    TimeSpeed = map(LV2_TIME__speed);
    StateKey = map(kStateKeyUri);
    MaxBlock = map(LV2_BUF_SIZE__maxBlockLength);
    NominalBlock = map(LV2_BUF_SIZE__nominalBlockLength);
  }
};

// First feature whose URI matches, walking the list up to its null entry; null for a null list or
// when none matches.
const LV2_Feature* FindFeature(const LV2_Feature* const* features, const char* uri) noexcept {
  if (features == nullptr) return nullptr;
  for (; *features != nullptr; ++features)
    if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0) return *features;
  return nullptr;
}

class TLv2Instance final : public IVSTHost, public IPluginSide {
 public:
  // params_ is declared after module_, so it is built on a module that already exists. The field
  // table is filled in the body, after urids_ and fieldOf_ are set.
  TLv2Instance(const LV2_URID_Map& map, double sampleRate)
      : urids_(map),
        rate_(sampleRate),
        module_(std::make_unique<TVSTPlugin>()),
        params_(std::make_unique<TBindingParameters>(*module_)) {
    // Any value a host writes differs from these: the first block applies every port.
    shadow_.fill(std::numeric_limits<float>::quiet_NaN());
    MakeFieldTable();
    module_->SetSampleRate(static_cast<float>(sampleRate));
    module_->SetBlockSize(kDefaultBlockSize);
    // From here the module calls back into this instance as its host; the destructor disconnects
    // before module_ is freed.
    module_->Connect(this);
  }
  ~TLv2Instance() { module_->Connect(nullptr); }

  // Instantiate refuses the instance when the module's parameter count differs from the number of
  // control ports.
  bool Ready() const noexcept { return params_->Count() == kParameterCount; }

  void ReadOptions(const LV2_Options_Option* options) {
    if (options == nullptr) return;
    int32_t block = 0;
    // The options list ends at key 0; only int-typed values of the right size are read.
    for (; options->key != 0; ++options) {
      if (options->type != urids_.AtomInt || options->size != sizeof(int32_t) ||
          options->value == nullptr)
        continue;
      const int32_t value = *static_cast<const int32_t*>(options->value);
      if (options->key == urids_.MaxBlock && value > 0) block = value;
      // The maximum wins over the nominal length whatever their order: nominal 512 then max 1024
      // gives 1024, and max 1024 then nominal 512 also gives 1024.
      if (options->key == urids_.NominalBlock && value > 0 && block == 0) block = value;
    }
    if (block > 0) module_->SetBlockSize(block);
  }

  // Port numbers outside the audio, event and control ranges are ignored.
  void Connect(uint32_t port, void* data) noexcept {
    switch (port) {
      case kAudioOut1:
      case kAudioOut2:
        audio_[port - kAudioOut1] = static_cast<float*>(data);
        return;
      case kEventsIn:
        in_ = static_cast<const LV2_Atom_Sequence*>(data);
        return;
      case kEventsOut:
        out_ = static_cast<LV2_Atom_Sequence*>(data);
        return;
      default:
        if (port >= kFirstControl && port < kFirstControl + kParameterCount) {
          controls_[port - kFirstControl] = static_cast<const float*>(data);
          // Rechecked after every control connection, so ReadControls can use a single memcmp once
          // all ports form one array.
          contiguous_ = Contiguous();
        }
        return;
    }
  }

  // [audio] Out of line and by this name, so that instruction counts find the block's work.
  [[gnu::noinline]] static void RunEntry(LV2_Handle handle, uint32_t frames) noexcept {
    // A null handle runs nothing.
    if (handle != nullptr) static_cast<TLv2Instance*>(handle)->Run(frames);
  }

  // --- state [instantiation] --------------------------------------------------------------

  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    // The saved state holds only the chunk as base64 text under the one state key; port values are
    // not part of it.
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    const std::span<const uint8_t> chunk = module_->HostGetChunk(false);
    const std::string text = formats::Base64Encode(chunk);
    // The terminating NUL is part of an atom:String's value.
    return store(handle, urids_.StateKey, text.c_str(), text.size() + 1, urids_.AtomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  }

  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, urids_.StateKey, &size, &type, &flags);
    // A preset of port values alone: the ports carry it.
    if (value == nullptr) return LV2_STATE_SUCCESS;
    // Only an atom:String is read; any other type is refused before decoding.
    if (type != urids_.AtomString) return LV2_STATE_ERR_BAD_TYPE;
    std::string_view text(static_cast<const char*>(value), size);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::vector<uint8_t> bytes;
    // An empty value or one that is not base64 is an error and leaves the module untouched.
    if (text.empty() || !formats::Base64Decode(text, bytes)) return LV2_STATE_ERR_UNKNOWN;
    // While this is set, Automate ignores the module's calls, so a load marks no changes for the
    // host.
    loading_.store(true, std::memory_order_relaxed);
    bool loaded = false;
    // A throw from the module counts as a failed load, and loading_ is still cleared below.
    try {
      loaded = module_->HostSetChunk(false, bytes);
    } catch (...) {
    }
    loading_.store(false, std::memory_order_relaxed);
    // The ports still hold what they held before the state, or what the host saved beside
    // it, which misses changes made on the plugin's side: the state holds from here, and
    // only the host's next moves of a port change it.
    adoptPorts_.store(true, std::memory_order_release);
    return loaded ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
  }

  // --- IVSTHost ------------------------------------------------------------------------

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override {
    // Null until a time:Position has given a bar or beat; after that, the position, tempo and
    // meter last read.
    return hasPosition_ ? &time_ : nullptr;
  }

  void Automate(int32_t index, float) noexcept override {
    // A state's own load tells the host nothing: its ports do not follow a state.
    if (index < 0 || loading_.load(std::memory_order_relaxed)) return;
    // A change counts as a gesture only while the editor is open and the call comes from the
    // thread that last attached it.
    const bool editor = uiOpen_.load(std::memory_order_acquire) &&
                        uiThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    changes_.Mark(static_cast<size_t>(index), editor);
  }

  // Writes the module's MIDI into the host's output sequence at the current sub-block's offset:
  // with subStart_ 128 and delta 10, the event lands at frame 138. Once the buffer is full, the
  // rest of this call's events are dropped.
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    if (out_ == nullptr) return;
    for (const TVstMidiEvent& e : events) {
      const uint32_t size = formats::MidiMessageSize(e.MidiData[0]);
      // Header plus the message padded to 8 bytes, so a 3-byte message takes
      // sizeof(LV2_Atom_Event) + 8.
      const uint32_t need = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(size);
      if (outUsed_ + need > outCapacity_) return;  // the host's buffer is full for this block
      auto* event = reinterpret_cast<LV2_Atom_Event*>(
          reinterpret_cast<uint8_t*>(LV2_ATOM_CONTENTS(LV2_Atom_Sequence, out_)) + outUsed_);
      event->time.frames = static_cast<int64_t>(subStart_) + e.DeltaFrames;
      event->body.size = size;
      event->body.type = urids_.MidiEvent;
      std::memcpy(event + 1, e.MidiData.data(), size);
      outUsed_ += need;
      // The sequence's size grows with each event, so the host reads exactly what was written.
      out_->atom.size += need;
    }
  }

  // --- IPluginSide -----------------------------------------------------------------------

  TVSTPlugin& Module() noexcept override { return *module_; }

  void AttachUi(bool open) noexcept override {
    // The calling thread is taken as the UI thread for Automate's gesture test.
    uiThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    uiOpen_.store(open, std::memory_order_release);
  }

  void TakeChanges(TEmit emit, void* context) noexcept override {
    // Values are read when taken, not when marked, so several marks of one parameter give a single
    // emit with its latest value.
    changes_.Take([&](size_t index, bool gesture) {
      const auto i = static_cast<int32_t>(index);
      emit(context, static_cast<uint32_t>(index),
           static_cast<float>(TBindingParameters::Reported(*module_, i)), gesture);
    });
  }

  const uint32_t Magic = kMagic;

 private:
  // True when every control pointer lies at port 0's pointer plus its index; false when the first
  // port is unconnected or any pointer is out of place.
  bool Contiguous() const noexcept {
    for (size_t i = 1; i < controls_.size(); ++i)
      if (controls_[0] == nullptr || controls_[i] != controls_[0] + i) return false;
    return true;
  }

  // [audio] The host's control values at the block's start; a port the host did not move
  // since the last block costs a comparison.
  void ReadControls() noexcept {
    // After a state load, the ports' values become the shadow without being applied. Otherwise
    // ports still holding earlier values would overwrite the loaded state in the next block.
    if (adoptPorts_.load(std::memory_order_acquire)) {
      adoptPorts_.store(false, std::memory_order_relaxed);
      for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] != nullptr) shadow_[i] = *controls_[i];
      return;
    }
    // One memcmp settles the common block where nothing moved; when it differs, each port is
    // compared and applied on its own.
    if (contiguous_) {
      if (std::memcmp(controls_[0], shadow_.data(), sizeof shadow_) == 0) return;
      for (size_t i = 0; i < controls_.size(); ++i) Apply(i, controls_[0][i]);
      return;
    }
    for (size_t i = 0; i < controls_.size(); ++i)
      if (controls_[i] != nullptr) Apply(i, *controls_[i]);
  }

  void Apply(size_t index, float value) noexcept {
    // Compared by bits rather than ==: a port holding NaN is not reapplied each block, and 0.0
    // after -0.0 counts as a move.
    if (std::memcmp(&value, &shadow_[index], sizeof value) == 0) return;
    shadow_[index] = value;
    TBindingParameters::SetFromHost(*module_, static_cast<int32_t>(index), value);
  }

  // Splits the block at each time:Position so the module sees a transport change at its frame.
  // MIDI is handed to the module before the sub-block that holds it runs.
  void Run(uint32_t frames) noexcept {
    ReadControls();
    if (out_ != nullptr) {
      // The host gives the buffer's capacity in the atom's size.
      outCapacity_ = out_->atom.size >= sizeof(LV2_Atom_Sequence_Body)
                         ? out_->atom.size - static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body))
                         : 0;
      outUsed_ = 0;
      out_->atom.type = urids_.AtomSequence;
      out_->atom.size = sizeof(LV2_Atom_Sequence_Body);
      out_->body.unit = 0;
      out_->body.pad = 0;
    }
    // Frames before the first split belong to the first sub-block.
    subStart_ = 0;
    if (in_ != nullptr) {
      const LV2_Atom_Event* const end = lv2_atom_sequence_end(&in_->body, in_->atom.size);
      for (const LV2_Atom_Event* e = lv2_atom_sequence_begin(&in_->body); e < end;
           e = lv2_atom_sequence_next(e)) {
        // Clamped into [subStart_, frames]: an event before the last split, or past the block,
        // lands at an edge. For example, frame 700 in a 512-frame block goes to 512.
        const auto time =
            static_cast<uint32_t>(std::clamp<int64_t>(e->time.frames, subStart_, frames));
        // A MIDI message at 256 followed by a position at 256 first runs up to 256, so the message
        // gets delta 0 in the block after the position.
        if (e->body.type == urids_.MidiEvent) {
          // A position at this same frame later in the sequence starts a block here: the
          // message belongs to that block.
          if (time > subStart_ && PositionFollowsAt(e, end, e->time.frames)) RunUntil(time);
          Deliver(e, time);
        } else if (IsPosition(&e->body)) {
          // The audio before the position runs with the old transport; the position applies from
          // this frame on.
          RunUntil(time);
          ReadPosition(reinterpret_cast<const LV2_Atom_Object*>(&e->body));
        }
      }
    }
    // Runs the rest of the block; a zero-frame call still makes one module call of zero frames.
    if (subStart_ < frames || frames == 0) RunUntil(frames, true);
  }

  // A time:Position may arrive as an atom:Object or as an atom:Blank.
  bool IsPosition(const LV2_Atom* atom) const noexcept {
    return (atom->type == urids_.AtomObject || atom->type == urids_.AtomBlank) &&
           reinterpret_cast<const LV2_Atom_Object*>(atom)->body.otype == urids_.TimePosition;
  }

  // Looks only at the events that follow at exactly the same frame; the first event at another
  // frame ends the search.
  bool PositionFollowsAt(const LV2_Atom_Event* e, const LV2_Atom_Event* end,
                         int64_t frame) const noexcept {
    for (e = lv2_atom_sequence_next(e); e < end && e->time.frames == frame;
         e = lv2_atom_sequence_next(e))
      if (IsPosition(&e->body)) return true;
    return false;
  }

  void Deliver(const LV2_Atom_Event* e, uint32_t time) noexcept {
    // One delivery per event, as the VST 2.x binding does; longer messages (system
    // exclusive) are not the module's.
    const uint32_t size = e->body.size;
    // Empty messages and those longer than three bytes are dropped; shorter ones have their
    // missing data bytes filled with 0.
    if (size == 0 || size > 3) return;
    const auto* data = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&e->body));
    const TVstMidiEvent event =
        TVstMidiEvent::Make(data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0,
                            static_cast<int32_t>(time - subStart_));
    module_->ProcessEvents({&event, 1});
  }

  // [audio] The module's block from the last split to `until`; the position moves on with
  // the transport.
  void RunUntil(uint32_t until, bool last = false) noexcept {
    // A split at or before the current start does nothing unless it is the block's last.
    if (until <= subStart_ && !last) return;
    const uint32_t frames = until - subStart_;
    std::array<float*, 2> outputs{};
    for (size_t c = 0; c < 2; ++c)
      if (audio_[c] != nullptr) outputs[c] = audio_[c] + subStart_;
    module_->ProcessReplacing(nullptr, outputs.data(), 2, static_cast<int32_t>(frames));
    // Advances only while a position is known and the transport moves: 24000 frames at 120
    // quarters per minute, speed 1 and 48000 Hz add 1 quarter.
    if (hasPosition_ && speed_ != 0.0)
      time_.PpqPos += formats::QuartersOfFrames(frames, time_.Tempo, speed_, rate_);
    subStart_ = until;
  }

  // Accepts the four numeric atom types when their size holds the value. It returns false for
  // other types and for NaN or infinite values, so ReadPosition keeps the old field.
  static bool Number(const LV2_Atom* a, const TUrids& u, double& value) noexcept {
    if (a->type == u.AtomDouble && a->size >= sizeof(double))
      value = reinterpret_cast<const LV2_Atom_Double*>(a)->body;
    else if (a->type == u.AtomFloat && a->size >= sizeof(float))
      value = reinterpret_cast<const LV2_Atom_Float*>(a)->body;
    else if (a->type == u.AtomLong && a->size >= sizeof(int64_t))
      value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(a)->body);
    else if (a->type == u.AtomInt && a->size >= sizeof(int32_t))
      value = reinterpret_cast<const LV2_Atom_Int*>(a)->body;
    else
      return false;
    return std::isfinite(value);
  }

  // The time:Position fields the module reads.
  enum TField : uint8_t {
    kOther,
    kBar,
    kBarBeat,
    kTempo,
    kSpeed,
    kBeatsPerBar,
    kBeatUnit,
    // Counts the fields: it sizes the value array in ReadPosition, and each field is one bit of
    // its mask.
    kFields
  };
  // Hosts number their URIDs from 1 up: the common ones find their field in one look-up.
  static constexpr LV2_URID kFieldTableSize = 256;

  // URIDs below the table size are found by index; larger ones fall back to the comparisons in
  // FieldOf. Unfilled slots hold 0, which is kOther.
  void MakeFieldTable() noexcept {
    const std::pair<LV2_URID, TField> fields[] = {{urids_.TimeBar, kBar},
                                                  {urids_.TimeBarBeat, kBarBeat},
                                                  {urids_.TimeBeatsPerMinute, kTempo},
                                                  {urids_.TimeSpeed, kSpeed},
                                                  {urids_.TimeBeatsPerBar, kBeatsPerBar},
                                                  {urids_.TimeBeatUnit, kBeatUnit}};
    for (const auto& [urid, field] : fields)
      if (urid < kFieldTableSize) fieldOf_[urid] = field;
  }

  TField FieldOf(LV2_URID key) const noexcept {
    // For a small key the slot alone decides; the comparisons below serve only URIDs past the
    // table.
    if (key < kFieldTableSize) return static_cast<TField>(fieldOf_[key]);
    if (key == urids_.TimeBar) return kBar;
    if (key == urids_.TimeBarBeat) return kBarBeat;
    if (key == urids_.TimeBeatsPerMinute) return kTempo;
    if (key == urids_.TimeSpeed) return kSpeed;
    if (key == urids_.TimeBeatsPerBar) return kBeatsPerBar;
    if (key == urids_.TimeBeatUnit) return kBeatUnit;
    return kOther;
  }

  // [audio] A time:Position at the frame it arrived: what it leaves out stays as it was.
  void ReadPosition(const LV2_Atom_Object* object) noexcept {
    std::array<double, kFields> v{};
    // One bit per field read, so a field that is absent or not a finite number leaves the stored
    // value as it was.
    uint32_t seen = 0;
    LV2_ATOM_OBJECT_FOREACH(object, p) {
      const TField field = FieldOf(p->key);
      if (field != kOther && Number(&p->value, urids_, v[field])) seen |= 1u << field;
    }
    const auto has = [seen](TField f) { return (seen & (1u << f)) != 0; };
    // Tempo and meter values at or below zero are ignored. A speed of 0 is kept and clears the
    // playing flag below.
    if (has(kTempo) && v[kTempo] > 0.0) time_.Tempo = v[kTempo];
    if (has(kSpeed)) speed_ = v[kSpeed];
    if (has(kBeatsPerBar) && v[kBeatsPerBar] > 0.0) beatsPerBar_ = v[kBeatsPerBar];
    if (has(kBeatUnit) && v[kBeatUnit] > 0.0) beatUnit_ = v[kBeatUnit];
    if (has(kBar)) bar_ = v[kBar];
    if (has(kBarBeat)) barBeat_ = v[kBarBeat];
    // The meter is passed on as integers, so 7.5 beats per bar becomes 7, while PpqPos uses the
    // fractional value.
    time_.TimeSigNumerator = static_cast<int32_t>(beatsPerBar_);
    time_.TimeSigDenominator = static_cast<int32_t>(beatUnit_);
    // Recomputed only when bar or beat arrived: bar 2, beat 1.5 in 6/8 gives (2 * 6 + 1.5) * 4 / 8
    // = 6.75 quarters.
    if (has(kBar) || has(kBarBeat)) {
      time_.PpqPos = formats::QuartersOfBarBeat(bar_, barBeat_, beatsPerBar_, beatUnit_);
      hasPosition_ = true;
    }
    // Each position marks position, tempo and meter valid and sets playing from the speed, even
    // before any bar or beat has arrived.
    time_.Flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid |
                  (speed_ != 0.0 ? kVstTransportPlaying : 0);
  }

  const TUrids urids_;
  const double rate_;
  std::unique_ptr<TVSTPlugin> module_;
  std::unique_ptr<TBindingParameters> params_;

  // TField of each small URID, zero-filled.
  std::array<uint8_t, kFieldTableSize> fieldOf_{};
  std::array<float*, 2> audio_{};
  const LV2_Atom_Sequence* in_ = nullptr;
  LV2_Atom_Sequence* out_ = nullptr;
  // The host's control port pointers by parameter index, null until connected.
  std::array<const float*, kParameterCount> controls_{};
  bool contiguous_ = false;
  std::array<float, kParameterCount> shadow_{};  // [audio] the values last applied
  // Set by Restore, taken by the next block's ReadControls.
  std::atomic<bool> adoptPorts_{false};

  // [audio] the block that runs
  uint32_t subStart_ = 0;
  uint32_t outCapacity_ = 0;
  uint32_t outUsed_ = 0;
  TVstTimeInfo time_{};
  bool hasPosition_ = false;
  // Last bar, beat and meter read, kept across positions that leave fields out; they start at 4/4
  // with the transport stopped.
  double bar_ = 0.0, barBeat_ = 0.0, beatsPerBar_ = 4.0, beatUnit_ = 4.0, speed_ = 0.0;

  // Set only around HostSetChunk in Restore.
  std::atomic<bool> loading_{false};
  std::atomic<bool> uiOpen_{false};
  // Thread of the last AttachUi call.
  std::atomic<std::thread::id> uiThread_{};
  formats::TParamChanges<kParameterCount> changes_;
};

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) noexcept {
  try {
    const LV2_Feature* map = FindFeature(features, LV2_URID__map);
    // Needs urid:map and a positive rate; the options feature is only read when present. Any
    // exception below becomes a null instance.
    if (map == nullptr || map->data == nullptr || !(rate > 0.0)) return nullptr;
    auto instance =
        std::make_unique<TLv2Instance>(*static_cast<const LV2_URID_Map*>(map->data), rate);
    if (!instance->Ready()) return nullptr;
    if (const LV2_Feature* options = FindFeature(features, LV2_OPTIONS__options))
      instance->ReadOptions(static_cast<const LV2_Options_Option*>(options->data));
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

// Unchecked cast used by this descriptor's callbacks; PluginSideOf checks Magic instead.
TLv2Instance* From(LV2_Handle handle) noexcept {
  return static_cast<TLv2Instance*>(handle);
}

// Both entries turn a null handle or a thrown exception into LV2_STATE_ERR_UNKNOWN; flags and
// features go unused.
const LV2_State_Interface kStateInterface = {
    [](LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
       const LV2_Feature* const*) noexcept {
      if (handle == nullptr) return LV2_STATE_ERR_UNKNOWN;
      try {
        return From(handle)->Save(store, state);
      } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
      }
    },
    [](LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
       const LV2_Feature* const*) noexcept {
      if (handle == nullptr) return LV2_STATE_ERR_UNKNOWN;
      try {
        return From(handle)->Restore(retrieve, state);
      } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
      }
    }};

// activate and deactivate do nothing, and extension_data offers only the state interface.
const LV2_Descriptor kDescriptor = {
    kPluginUri,
    Instantiate,
    [](LV2_Handle handle, uint32_t port, void* data) noexcept {
      if (handle != nullptr) From(handle)->Connect(port, data);
    },
    [](LV2_Handle) noexcept {},
    &TLv2Instance::RunEntry,
    [](LV2_Handle) noexcept {},
    [](LV2_Handle handle) noexcept {
      try {
        delete From(handle);
      } catch (...) {
      }
    },
    [](const char* uri) noexcept -> const void* {
      if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
      return nullptr;
    }};

}  // namespace

const LV2_Descriptor* PluginDescriptor() noexcept {
  return &kDescriptor;
}

IPluginSide* PluginSideOf(LV2_Handle handle) noexcept {
  if (handle == nullptr) return nullptr;
  auto* instance = static_cast<TLv2Instance*>(handle);
  // The instance is returned only when its Magic equals kMagic.
  return instance->Magic == kMagic ? instance : nullptr;
}

}  // namespace glimmerax::lv2
