// A minimal LV2 host for tests, on the LV2 headers DPF ships (the plugin itself builds on
// lv2-dev's): loads a plugin binary,
// saves and restores one state key through the state interface, and runs blocks with the host's
// position as a time:Position object and MIDI as atom events. A block writes into fixed
// buffers, so that processing allocates nothing on the host's side.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lv2/atom-forge.h"
#include "lv2/atom-util.h"
#include "lv2/buf-size.h"
#include "lv2/data-access.h"
#include "lv2/instance-access.h"
#include "lv2/lv2.h"
#include "lv2/midi.h"
#include "lv2/options.h"
#include "lv2/parameters.h"
#include "lv2/state.h"
#include "lv2/time.h"
#include "lv2/ui.h"
#include "lv2/urid.h"
#include "lv2/worker.h"
#include "support/ClapHost.h"

namespace glimmerax::test {

class TLv2Host {
 public:
  static constexpr uint32_t kMaxFrames = 4096;
  static constexpr uint32_t kFirstControlPort = 4;  // two audio outputs, events in, events out
  static constexpr size_t kMaxOut = 2048;

  TLv2Host() : map_{this, MapCallback}, schedule_{nullptr, Schedule} {
    options_ = {{{LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock_,
                  Map(LV2_ATOM__Int), &maxBlock_},
                 {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__nominalBlockLength), sizeof maxBlock_,
                  Map(LV2_ATOM__Int), &maxBlock_},
                 {LV2_OPTIONS_INSTANCE, 0, Map(LV2_PARAMETERS__sampleRate), sizeof rate_,
                  Map(LV2_ATOM__Float), &rate_},
                 {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}}};
    midiEvent_ = Map(LV2_MIDI__MidiEvent);
    time_ = {Map(LV2_TIME__Position),    Map(LV2_TIME__frame),         Map(LV2_TIME__speed),
             Map(LV2_TIME__bar),         Map(LV2_TIME__barBeat),       Map(LV2_TIME__beatUnit),
             Map(LV2_TIME__beatsPerBar), Map(LV2_TIME__beatsPerMinute)};
    lv2_atom_forge_init(&forge_, &map_);
  }
  ~TLv2Host() {
    CloseUi();
    if (plugin_ != nullptr) {
      if (active_) descriptor_->deactivate(plugin_);
      descriptor_->cleanup(plugin_);
    }
  }
  TLv2Host(const TLv2Host&) = delete;
  TLv2Host& operator=(const TLv2Host&) = delete;

  // Creates the plugin with `controls` control ports; false when it cannot.
  bool Load(const char* binary, const char* uri, double sampleRate, uint32_t controls) {
    rate_ = static_cast<float>(sampleRate);
    void* library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    library_ = library;
    const auto descriptorOf =
        reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
    if (descriptorOf == nullptr) return false;
    const LV2_Descriptor* descriptor = descriptorOf(0);
    if (descriptor == nullptr || std::string(descriptor->URI) != uri) return false;
    LV2_Handle plugin = descriptor->instantiate(descriptor, sampleRate, "", Features().data());
    if (plugin == nullptr) return false;
    TPorts ports;
    for (uint32_t i = 0; i < controls; ++i) ports.Controls.push_back(kFirstControlPort + i);
    Attach(descriptor, plugin, ports);
    return true;
  }

  // The features a plugin is instantiated with, for a loader of another kind; the host
  // must outlive the instance.
  std::array<const LV2_Feature*, 4> Features() {
    features_ = {{{LV2_URID__map, &map_},
                  {LV2_OPTIONS__options, options_.data()},
                  {LV2_WORKER__schedule, &schedule_}}};
    return {&features_[0], &features_[1], &features_[2], nullptr};
  }

  // The host's URI map, for a loader of another kind (the state of a session).
  LV2_URID_Map* UridMap() { return &map_; }
  LV2_URID_Unmap* UridUnmap() { return &unmap_; }
  LV2_URID UridOf(const char* uri) { return Map(uri); }

  // Where the plugin's ports are, as its description says.
  struct TPorts {
    uint32_t AudioOut[2] = {0, 1};
    uint32_t EventsIn = 2;
    uint32_t EventsOut = 3;
    std::vector<uint32_t> Controls;  // in parameter order
  };
  // Takes over an instance made with Features(): connects its ports; the host cleans it up
  // unless Detach is called first.
  void Attach(const LV2_Descriptor* descriptor, LV2_Handle plugin, const TPorts& ports) {
    descriptor_ = descriptor;
    plugin_ = plugin;
    Controls.assign(ports.Controls.size(), 0.0f);
    descriptor_->connect_port(plugin_, ports.AudioOut[0], audio_[0].data());
    descriptor_->connect_port(plugin_, ports.AudioOut[1], audio_[1].data());
    descriptor_->connect_port(plugin_, ports.EventsIn, in_.data());
    descriptor_->connect_port(plugin_, ports.EventsOut, out_.data());
    for (size_t i = 0; i < ports.Controls.size(); ++i)
      descriptor_->connect_port(plugin_, ports.Controls[i], &Controls[i]);
  }
  // Deactivates the instance and leaves its cleanup to the loader that made it.
  void Detach() {
    CloseUi();
    if (plugin_ != nullptr && active_) descriptor_->deactivate(plugin_);
    plugin_ = nullptr;
  }

  // A host's session restore: one string value under the key's URI.
  bool Restore(const char* keyUri, const std::string& value) {
    const auto* state =
        static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
    if (state == nullptr) return false;
    retrieve_ = {Map(keyUri), Map(LV2_ATOM__String), value};
    return state->restore(plugin_, RetrieveState, &retrieve_, 0, nullptr) == LV2_STATE_SUCCESS;
  }

  // The status of a restore of one value of this type under the key's URI.
  LV2_State_Status RestoreStatus(const char* keyUri, const std::string& value,
                                 const char* typeUri = LV2_ATOM__String) {
    const auto* state =
        static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
    if (state == nullptr) return LV2_STATE_ERR_UNKNOWN;
    retrieve_ = {Map(keyUri), Map(typeUri), value};
    return state->restore(plugin_, RetrieveState, &retrieve_, 0, nullptr);
  }

  // A host's session save: the string value the plugin stores under the key's URI, empty
  // when it stores none.
  std::string Save(const char* keyUri) {
    const auto* state =
        static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
    if (state == nullptr) return {};
    stored_ = {Map(keyUri), Map(LV2_ATOM__String), {}};
    state->save(plugin_, StoreState, &stored_, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return stored_.Value;
  }

  void Activate() {
    descriptor_->activate(plugin_);
    active_ = true;
  }

  // The control port values the plugin reads at each block.
  std::vector<float> Controls;

  // --- the plugin's UI, embedded in an X11 window [GUI thread] ------------------------
  // The UI of the plugin's own binary, with instance access; false when it cannot be made.
  bool OpenUi(const char* uri, unsigned long parent) {
    const auto uiOf = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
        dlsym(library_, "lv2ui_descriptor"));
    if (uiOf == nullptr || (uiDescriptor_ = uiOf(0)) == nullptr) return false;
    const LV2_Extension_Data_Feature data{descriptor_->extension_data};
    const LV2_Feature mapFeature{LV2_URID__map, &map_};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options_.data()};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, plugin_};
    const LV2_Feature dataFeature{LV2_DATA_ACCESS_URI,
                                  const_cast<LV2_Extension_Data_Feature*>(&data)};
    const LV2_Feature* features[] = {&mapFeature,  &optionsFeature,  &parentFeature,
                                     &idleFeature, &instanceFeature, &dataFeature,
                                     nullptr};
    LV2UI_Widget widget = nullptr;
    ui_ = uiDescriptor_->instantiate(uiDescriptor_, uri, "", WritePort, this, &widget, features);
    if (ui_ == nullptr) return false;
    uiIdle_ = static_cast<const LV2UI_Idle_Interface*>(
        uiDescriptor_->extension_data(LV2_UI__idleInterface));
    return uiIdle_ != nullptr;
  }
  // The byte count of each message the last block sent.
  std::span<const uint32_t> OutSizes() const { return {outSizes_.data(), outCount_}; }

  // One idle call; false once the UI asks to be closed.
  bool UiIdle() { return uiIdle_->idle(ui_) == 0; }
  void CloseUi() {
    if (ui_ != nullptr) uiDescriptor_->cleanup(ui_);
    ui_ = nullptr;
  }
  // Control port values the UI wrote (port index, value), oldest first; taking clears them.
  std::vector<std::pair<uint32_t, float>> TakeUiWrites() { return std::exchange(uiWrites_, {}); }

  // --- the next block's input [audio thread; no allocation] ---------------------------
  // Starts the block's input with the position at its first frame: quarter notes, given to
  // the plugin as bar and beat of the meter (beats of `beatUnit`), and the tempo in quarter
  // notes per minute.
  void BeginBlock(int64_t frame, double ppq, bool playing, double tempo, float beatsPerBar = 4.0f,
                  int32_t beatUnit = 4) {
    BeginBlockWithoutPosition();
    AddPosition(0, frame, ppq, playing, tempo, beatsPerBar, beatUnit);
  }
  // Starts a block whose input has no position: the plugin goes on from the last one.
  void BeginBlockWithoutPosition() {
    lv2_atom_forge_set_buffer(&forge_, in_.data(), in_.size());
    lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
  }
  // A position that holds from `time` (a frame of this block) on; in time order with the
  // block's other events.
  void AddPosition(uint32_t time, int64_t frame, double ppq, bool playing, double tempo,
                   float beatsPerBar = 4.0f, int32_t beatUnit = 4) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, time);
    lv2_atom_forge_object(&forge_, &object, 0, time_.Position);
    const double barQuarters = beatsPerBar * 4.0 / beatUnit;
    const double bar = std::floor(ppq / barQuarters);
    lv2_atom_forge_key(&forge_, time_.Frame);
    lv2_atom_forge_long(&forge_, frame);
    lv2_atom_forge_key(&forge_, time_.Speed);
    lv2_atom_forge_float(&forge_, playing ? 1.0f : 0.0f);
    lv2_atom_forge_key(&forge_, time_.Bar);
    lv2_atom_forge_long(&forge_, static_cast<int64_t>(bar));
    lv2_atom_forge_key(&forge_, time_.BarBeat);
    lv2_atom_forge_double(&forge_, (ppq - bar * barQuarters) * beatUnit / 4.0);
    lv2_atom_forge_key(&forge_, time_.BeatUnit);
    lv2_atom_forge_int(&forge_, beatUnit);
    lv2_atom_forge_key(&forge_, time_.BeatsPerBar);
    lv2_atom_forge_float(&forge_, beatsPerBar);
    lv2_atom_forge_key(&forge_, time_.BeatsPerMinute);
    lv2_atom_forge_double(&forge_, tempo);
    lv2_atom_forge_pop(&forge_, &object);
  }
  // After BeginBlock, in time order.
  void AddMidi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
    const uint8_t bytes[3] = {status, d1, d2};
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_atom(&forge_, 3, midiEvent_);
    lv2_atom_forge_write(&forge_, bytes, 3);
  }
  // A message of any length (a program change has two bytes, system exclusive more).
  void AddMidiBytes(uint32_t frame, std::span<const uint8_t> bytes) {
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(bytes.size()), midiEvent_);
    lv2_atom_forge_write(&forge_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Runs the block; returns the MIDI the plugin wrote.
  std::span<const TClapMidiOut> Run(uint32_t frames) {
    lv2_atom_forge_pop(&forge_, &sequence_);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(out_.data());
    out->atom.size = static_cast<uint32_t>(out_.size() - sizeof(LV2_Atom));
    out->atom.type = chunkType_;
    descriptor_->run(plugin_, frames);
    outCount_ = 0;
    LV2_ATOM_SEQUENCE_FOREACH(out, event) {
      if (event->body.type != midiEvent_ || event->body.size < 1 || outCount_ == kMaxOut) continue;
      const auto* data = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
      outMidi_[outCount_++] = {static_cast<uint32_t>(event->time.frames),
                               {data[0], event->body.size > 1 ? data[1] : uint8_t{0},
                                event->body.size > 2 ? data[2] : uint8_t{0}}};
      outSizes_[outCount_ - 1] = event->body.size;
    }
    return {outMidi_.data(), outCount_};
  }

 private:
  struct TRetrieve {
    LV2_URID Key;
    LV2_URID Type;
    std::string Value;
  };

  LV2_URID Map(const char* uri) {
    const auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
    return it->second;
  }
  static LV2_URID MapCallback(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<TLv2Host*>(handle)->Map(uri);
  }
  static const char* UnmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    for (const auto& [uri, mapped] : static_cast<TLv2Host*>(handle)->ids_)
      if (mapped == id) return uri.c_str();
    return nullptr;
  }
  static const void* RetrieveState(LV2_State_Handle handle, uint32_t key, size_t* size,
                                   uint32_t* type, uint32_t* flags) {
    const auto& r = *static_cast<const TRetrieve*>(handle);
    if (key != r.Key) return nullptr;
    *size = r.Value.size() + 1;
    *type = r.Type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return r.Value.c_str();
  }
  static LV2_State_Status StoreState(LV2_State_Handle handle, uint32_t key, const void* value,
                                     size_t size, uint32_t type, uint32_t) {
    auto& r = *static_cast<TRetrieve*>(handle);
    if (key == r.Key && type == r.Type && size > 0)  // a string with its terminating zero
      r.Value.assign(static_cast<const char*>(value), size - 1);
    return LV2_STATE_SUCCESS;
  }
  static void WritePort(LV2UI_Controller controller, uint32_t port, uint32_t size,
                        uint32_t protocol, const void* buffer) {
    if (protocol != 0 || size != sizeof(float)) return;
    static_cast<TLv2Host*>(controller)
        ->uiWrites_.emplace_back(port, *static_cast<const float*>(buffer));
  }
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle, uint32_t, const void*) {
    return LV2_WORKER_ERR_UNKNOWN;
  }

  // Every URI the plugin or the blocks use is mapped before processing starts, so the map
  // only reads while blocks run.
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_{this, UnmapCallback};
  LV2_Worker_Schedule schedule_;
  int32_t maxBlock_ = kMaxFrames;
  float rate_ = 48000.0f;
  std::array<LV2_Options_Option, 4> options_{};
  LV2_URID midiEvent_ = 0;
  struct TTimeUrids {
    LV2_URID Position, Frame, Speed, Bar, BarBeat, BeatUnit, BeatsPerBar, BeatsPerMinute;
  } time_{};
  LV2_URID chunkType_ = Map(LV2_ATOM__Chunk);
  void* library_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
  LV2_Handle plugin_ = nullptr;
  bool active_ = false;
  std::array<LV2_Feature, 3> features_{};
  const LV2UI_Descriptor* uiDescriptor_ = nullptr;
  LV2UI_Handle ui_ = nullptr;
  const LV2UI_Idle_Interface* uiIdle_ = nullptr;
  std::vector<std::pair<uint32_t, float>> uiWrites_;
  TRetrieve retrieve_;
  TRetrieve stored_;
  LV2_Atom_Forge forge_{};
  LV2_Atom_Forge_Frame sequence_{};
  std::array<std::array<float, kMaxFrames>, 2> audio_{};
  alignas(8) std::array<uint8_t, 16384> in_{};
  alignas(8) std::array<uint8_t, 65536> out_{};
  std::array<TClapMidiOut, kMaxOut> outMidi_{};
  std::array<uint32_t, kMaxOut> outSizes_{};
  size_t outCount_ = 0;
};

}  // namespace glimmerax::test
