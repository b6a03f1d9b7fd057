// A small VST3 host for tests (DPF's VST3 headers): the bundle's single class as component
// and edit controller, and the host objects a block needs. The event list keeps its events
// in a vector: reserve room before blocks that must not allocate.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"

namespace glimmerax::test {

inline std::string Narrow(const int16_t* text) {
  std::string s;
  for (; *text != 0; ++text) s.push_back(static_cast<char>(*text));
  return s;
}

// Host objects: a vtable pointer first, as the interfaces expect.
inline v3_result V3_API NoInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
inline uint32_t V3_API Refs(void*) {
  return 1;
}

struct TEventList {
  const v3_event_list_cpp* Vtable;
  std::vector<v3_event> Events;

  static TEventList& Of(void* self) { return *static_cast<TEventList*>(self); }
  static uint32_t V3_API Count(void* self) { return static_cast<uint32_t>(Of(self).Events.size()); }
  static v3_result V3_API Get(void* self, int32_t i, v3_event* e) {
    *e = Of(self).Events.at(static_cast<size_t>(i));
    return V3_OK;
  }
  static v3_result V3_API Add(void* self, v3_event* e) {
    Of(self).Events.push_back(*e);
    return V3_OK;
  }
  static constexpr v3_event_list_cpp kVtable{{NoInterface, Refs, Refs}, {Count, Get, Add}};
  TEventList() : Vtable(&kVtable) {}
};

// Takes the plugin's parameter reports and drops them.
struct TParamChanges {
  struct TDiscard {
    const v3_param_value_queue_cpp* Vtable;
    static v3_param_id V3_API ParamId(void*) { return 0; }
    static int32_t V3_API PointCount(void*) { return 0; }
    static v3_result V3_API Point(void*, int32_t, int32_t*, double*) { return V3_INVALID_ARG; }
    static v3_result V3_API AddPoint(void*, int32_t, double, int32_t* index) {
      if (index != nullptr) *index = 0;
      return V3_OK;
    }
    static constexpr v3_param_value_queue_cpp kVtable{{NoInterface, Refs, Refs},
                                                      {ParamId, PointCount, Point, AddPoint}};
    TDiscard() : Vtable(&kVtable) {}
  };

  const v3_param_changes_cpp* Vtable;
  TDiscard Discard;

  static int32_t V3_API Count(void*) { return 0; }
  static v3_param_value_queue** V3_API Data(void*, int32_t) { return nullptr; }
  static v3_param_value_queue** V3_API Add(void* self, v3_param_id*, int32_t* index) {
    if (index != nullptr) *index = 0;
    return reinterpret_cast<v3_param_value_queue**>(&static_cast<TParamChanges*>(self)->Discard);
  }
  static constexpr v3_param_changes_cpp kVtable{{NoInterface, Refs, Refs}, {Count, Data, Add}};
  TParamChanges() : Vtable(&kVtable) {}
};

// The block's parameter changes into the plugin: at most one point for each of a few
// parameters, in fixed storage.
struct TInputParamChanges {
  struct TQueue {
    const v3_param_value_queue_cpp* Vtable;
    v3_param_id Id = 0;
    int32_t Offset = 0;
    double Value = 0.0;

    static TQueue& Of(void* self) { return *static_cast<TQueue*>(self); }
    static v3_param_id V3_API ParamId(void* self) { return Of(self).Id; }
    static int32_t V3_API PointCount(void*) { return 1; }
    static v3_result V3_API Point(void* self, int32_t i, int32_t* offset, double* value) {
      if (i != 0) return V3_INVALID_ARG;
      *offset = Of(self).Offset;
      *value = Of(self).Value;
      return V3_OK;
    }
    static v3_result V3_API AddPoint(void*, int32_t, double, int32_t*) {
      return V3_NOT_IMPLEMENTED;
    }
    static constexpr v3_param_value_queue_cpp kVtable{{NoInterface, Refs, Refs},
                                                      {ParamId, PointCount, Point, AddPoint}};
    TQueue() : Vtable(&kVtable) {}
  };

  const v3_param_changes_cpp* Vtable;
  TQueue Queues[4];
  TQueue* Pointers[4] = {&Queues[0], &Queues[1], &Queues[2], &Queues[3]};
  int32_t Used = 0;

  void Clear() { Used = 0; }
  void Add(v3_param_id id, int32_t offset, double normalized) {
    if (Used == 4) return;
    TQueue& q = Queues[Used++];
    q.Id = id;
    q.Offset = offset;
    q.Value = normalized;
  }

  static TInputParamChanges& Of(void* self) { return *static_cast<TInputParamChanges*>(self); }
  static int32_t V3_API Count(void* self) { return Of(self).Used; }
  static v3_param_value_queue** V3_API Data(void* self, int32_t i) {
    TInputParamChanges& c = Of(self);
    if (i < 0 || i >= c.Used) return nullptr;
    return reinterpret_cast<v3_param_value_queue**>(c.Pointers[i]);
  }
  static v3_param_value_queue** V3_API AddData(void*, v3_param_id*, int32_t*) { return nullptr; }
  static constexpr v3_param_changes_cpp kVtable{{NoInterface, Refs, Refs}, {Count, Data, AddData}};
  TInputParamChanges() : Vtable(&kVtable) {}
};

struct TBstreamVtable : v3_funknown {
  v3_bstream stream;
};

// A host's stream in memory: reads what it holds, writes append.
struct TMemoryStream {
  const TBstreamVtable* Vtable;
  std::vector<uint8_t> Bytes;
  size_t At = 0;

  static TMemoryStream& Of(void* self) { return *static_cast<TMemoryStream*>(self); }
  static v3_result V3_API Read(void* self, void* buffer, int32_t size, int32_t* done) {
    TMemoryStream& s = Of(self);
    const size_t n = std::min(static_cast<size_t>(std::max(size, 0)), s.Bytes.size() - s.At);
    std::memcpy(buffer, s.Bytes.data() + s.At, n);
    s.At += n;
    if (done != nullptr) *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buffer, int32_t size, int32_t* done) {
    TMemoryStream& s = Of(self);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    s.Bytes.insert(s.Bytes.end(), bytes, bytes + std::max(size, 0));
    s.At = s.Bytes.size();
    if (done != nullptr) *done = std::max(size, 0);
    return V3_OK;
  }
  static v3_result V3_API Seek(void*, int64_t, int32_t, int64_t*) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API Tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(Of(self).At);
    return V3_OK;
  }
  static constexpr TBstreamVtable kVtable{{NoInterface, Refs, Refs}, {Read, Write, Seek, Tell}};
  explicit TMemoryStream(std::vector<uint8_t> bytes = {})
      : Vtable(&kVtable), Bytes(std::move(bytes)) {}
};

// One instance of the bundle's single class: the component, which is also its controller.
class TVst3Instance {
 public:
  explicit TVst3Instance(const char* path) {
    library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library_, "ModuleEntry"));
    const auto getFactory =
        reinterpret_cast<const void* (*)()>(dlsym(library_, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || !entry(library_)) return;
    factory_ = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    v3_class_info info{};
    if (v3_cpp_obj(factory_)->get_class_info(factory_, 0, &info) != V3_OK) return;
    if (v3_cpp_obj(factory_)->create_instance(factory_, info.class_id, v3_component_iid,
                                              reinterpret_cast<void**>(&Component)) != V3_OK)
      return;
    v3_cpp_obj_initialize(Component, nullptr);
    v3_cpp_obj_query_interface(Component, v3_edit_controller_iid, &Controller);
    if (Controller != nullptr) v3_cpp_obj_initialize(Controller, nullptr);
  }
  ~TVst3Instance() {
    if (Controller != nullptr) {
      v3_cpp_obj_terminate(Controller);
      v3_cpp_obj_unref(Controller);
    }
    if (Component != nullptr) {
      v3_cpp_obj_terminate(Component);
      v3_cpp_obj_unref(Component);
    }
    if (factory_ != nullptr) v3_cpp_obj_unref(factory_);
    if (library_ != nullptr)
      if (const auto exit = reinterpret_cast<bool (*)()>(dlsym(library_, "ModuleExit"))) exit();
  }
  bool Ready() const { return Controller != nullptr; }

  // Restores a state as a host does, from a stream of the given bytes.
  bool SetState(std::vector<uint8_t> bytes) {
    TMemoryStream stream(std::move(bytes));
    return v3_cpp_obj(Component)->set_state(Component, reinterpret_cast<v3_bstream**>(&stream)) ==
           V3_OK;
  }
  // Saves the state as a host does; empty when the component refuses.
  std::vector<uint8_t> GetState() {
    TMemoryStream stream;
    if (v3_cpp_obj(Component)->get_state(Component, reinterpret_cast<v3_bstream**>(&stream)) !=
        V3_OK)
      return {};
    return stream.Bytes;
  }

  v3_component** Component = nullptr;
  v3_edit_controller** Controller = nullptr;

 private:
  void* library_ = nullptr;
  v3_plugin_factory** factory_ = nullptr;
};

// The instance's audio processor, set up, active and processing, with what one block hands
// it: fill In, Params and Ctx, call Process, read Out. Out has room for 8192 events, so
// blocks allocate nothing on the host's side.
class TVst3Processor {
 public:
  TVst3Processor(TVst3Instance& vst3, double sampleRate, int32_t maxFrames)
      : vst3_(vst3), left_(static_cast<size_t>(maxFrames)), right_(left_.size()) {
    In.Events.reserve(16);
    Out.Events.reserve(8192);
    if (v3_cpp_obj_query_interface(vst3.Component, v3_audio_processor_iid, &processor_) != V3_OK)
      return;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames, sampleRate};
    ready_ = v3_cpp_obj(processor_)->setup_processing(processor_, &setup) == V3_OK &&
             v3_cpp_obj(vst3.Component)->set_active(vst3.Component, true) == V3_OK &&
             v3_cpp_obj(processor_)->set_processing(processor_, true) == V3_OK;
    channels_[0] = left_.data();
    channels_[1] = right_.data();
    output_.num_channels = 2;
    output_.channel_buffers_32 = channels_;
    data_.process_mode = V3_REALTIME;
    data_.symbolic_sample_size = V3_SAMPLE_32;
    data_.num_output_buses = 1;
    data_.outputs = &output_;
    data_.input_params = reinterpret_cast<v3_param_changes**>(&Params);
    data_.output_params = reinterpret_cast<v3_param_changes**>(&outParams_);
    data_.input_events = reinterpret_cast<v3_event_list**>(&In);
    data_.output_events = reinterpret_cast<v3_event_list**>(&Out);
    data_.ctx = &Ctx;
    Ctx.sample_rate = sampleRate;
    Ctx.time_sig_numerator = 4;
    Ctx.time_sig_denom = 4;
  }
  ~TVst3Processor() {
    if (processor_ == nullptr) return;
    v3_cpp_obj(processor_)->set_processing(processor_, false);
    v3_cpp_obj(vst3_.Component)->set_active(vst3_.Component, false);
    v3_cpp_obj_unref(processor_);
  }
  TVst3Processor(const TVst3Processor&) = delete;
  TVst3Processor& operator=(const TVst3Processor&) = delete;

  bool Ready() const { return ready_; }

  // A running (or stopped) transport at a known position and tempo, in 4/4.
  void SetTransport(double quarters, double tempo, bool playing) {
    Ctx.state = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                V3_PROCESS_CTX_TIME_SIG_VALID | (playing ? V3_PROCESS_CTX_PLAYING : 0);
    Ctx.project_time_quarters = quarters;
    Ctx.bpm = tempo;
  }

  // Plays one block; Out holds what the plugin sent, In and Params stay as they were.
  v3_result Process(int32_t frames) {
    Out.Events.clear();
    data_.nframes = frames;
    return v3_cpp_obj(processor_)->process(processor_, &data_);
  }

  TEventList In, Out;
  TInputParamChanges Params;
  v3_process_context Ctx{};

 private:
  TVst3Instance& vst3_;
  v3_audio_processor** processor_ = nullptr;
  bool ready_ = false;
  std::vector<float> left_, right_;
  float* channels_[2] = {};
  v3_audio_bus_buffers output_{};
  TParamChanges outParams_;
  v3_process_data data_{};
};

}  // namespace glimmerax::test
