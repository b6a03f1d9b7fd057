// A small VST3 host for tests (DPF's VST3 headers): the bundle's single class as component
// and edit controller, and the host objects a block needs. The event list keeps its events
// in a vector: reserve room before blocks that must not allocate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/testhost/SharedLibrary.h"
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

// On Windows the travesty result codes are HRESULT values above INT32_MAX that the headers
// return as v3_result (int): as every VST3 binary does, they are meant to wrap.
#ifdef _WIN32
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverflow"
#endif

namespace glimmerax::test {

// Keeps only the low byte of each 16-bit unit, so ASCII text comes through unchanged and anything
// else does not; it stops at the first zero unit.
inline std::string Narrow(const int16_t* text) {
  std::string s;
  for (; *text != 0; ++text) s.push_back(static_cast<char>(*text));
  return s;
}

// Host objects: a vtable pointer first, as the interfaces expect.
inline v3_result V3_API NoInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  // A query on a host object is answered with no interface, except where a struct below supplies a
  // query of its own.
  return V3_NO_INTERFACE;
}
// No counting: each host object lives exactly as long as the C++ object that holds it, whatever
// ref and unref calls the plugin makes.
inline uint32_t V3_API Refs(void*) {
  return 1;
}

// The vtable pointer is the first member, so a pointer to the struct is handed to the plugin as
// v3_event_list**.
struct TEventList {
  const v3_event_list_cpp* Vtable;
  std::vector<v3_event> Events;

  static TEventList& Of(void* self) { return *static_cast<TEventList*>(self); }
  static uint32_t V3_API Count(void* self) { return static_cast<uint32_t>(Of(self).Events.size()); }
  // at() throws std::out_of_range for an index outside Events instead of reading past it.
  static v3_result V3_API Get(void* self, int32_t i, v3_event* e) {
    *e = Of(self).Events.at(static_cast<size_t>(i));
    return V3_OK;
  }
  // push_back allocates once the reserved room is used up.
  static v3_result V3_API Add(void* self, v3_event* e) {
    Of(self).Events.push_back(*e);
    return V3_OK;
  }
  // The funknown entries come first, then Count, Get and Add in the interface's order.
  static constexpr v3_event_list_cpp kVtable{{NoInterface, Refs, Refs}, {Count, Get, Add}};
  TEventList() : Vtable(&kVtable) {}
};

// Takes the plugin's parameter reports: the last kMax (id, value) pairs in fixed storage,
// so that blocks allocate nothing on the host's side.
struct TParamChanges {
  // The room for reported points. Once Count reaches it, further points are dropped until Process
  // resets Count.
  static constexpr size_t kMax = 256;
  struct TQueue {
    const v3_param_value_queue_cpp* Vtable;
    TParamChanges* Owner;
    v3_param_id Id = 0;
    static TQueue& Of(void* self) { return *static_cast<TQueue*>(self); }
    static v3_param_id V3_API ParamId(void* self) { return Of(self).Id; }
    // The queue only collects: it reports no points back to the plugin.
    static int32_t V3_API PointCount(void*) { return 0; }
    static v3_result V3_API Point(void*, int32_t, int32_t*, double*) { return V3_INVALID_ARG; }
    // The sample offset is ignored and index is always 0; each point becomes a pair with the id of
    // the latest Add.
    static v3_result V3_API AddPoint(void* self, int32_t, double value, int32_t* index) {
      TParamChanges& c = *Of(self).Owner;
      if (c.Count < kMax) c.Reported[c.Count++] = {Of(self).Id, value};
      if (index != nullptr) *index = 0;
      return V3_OK;
    }
    static constexpr v3_param_value_queue_cpp kVtable{{NoInterface, Refs, Refs},
                                                      {ParamId, PointCount, Point, AddPoint}};
  };

  const v3_param_changes_cpp* Vtable;
  TQueue Queue;
  std::pair<v3_param_id, double> Reported[kMax];
  size_t Count = 0;

  // Given an underscore because Count is the data member. The plugin sees no existing queues.
  static int32_t V3_API Count_(void*) { return 0; }
  static v3_param_value_queue** V3_API Data(void*, int32_t) { return nullptr; }
  // One queue serves every parameter: each call rebinds it to the new id, so points added
  // afterwards are stored under that id.
  static v3_param_value_queue** V3_API Add(void* self, v3_param_id* id, int32_t* index) {
    TQueue& q = static_cast<TParamChanges*>(self)->Queue;
    q.Id = id != nullptr ? *id : 0;
    if (index != nullptr) *index = 0;
    return reinterpret_cast<v3_param_value_queue**>(&q);
  }
  static constexpr v3_param_changes_cpp kVtable{{NoInterface, Refs, Refs}, {Count_, Data, Add}};
  // Queue.Owner and the pointer that Add hands out both point into this object, so it must stay in
  // place while the plugin holds them.
  TParamChanges() : Vtable(&kVtable), Queue{&TQueue::kVtable, this} {}
};

// The block's parameter changes into the plugin: at most one point for each of a few
// parameters, in fixed storage.
struct TInputParamChanges {
  // Each queue holds exactly one point.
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
  // Fixed storage for at most four parameters per block.
  TQueue Queues[4];
  // Data hands out these addresses, each the start of a queue whose first member is its vtable
  // pointer.
  TQueue* Pointers[4] = {&Queues[0], &Queues[1], &Queues[2], &Queues[3]};
  int32_t Used = 0;

  // Only the count is reset; the queues' contents are overwritten by the next Add.
  void Clear() { Used = 0; }
  // A fifth or later Add in one block is dropped. Example: Add(5, 32, 0.5) makes Count 1, and
  // Data(0) gives a queue whose Point(0) yields offset 32 and value 0.5.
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
    // An index out of range gives null.
    if (i < 0 || i >= c.Used) return nullptr;
    return reinterpret_cast<v3_param_value_queue**>(c.Pointers[i]);
  }
  // The plugin cannot add queues to the input changes.
  static v3_param_value_queue** V3_API AddData(void*, v3_param_id*, int32_t*) { return nullptr; }
  static constexpr v3_param_changes_cpp kVtable{{NoInterface, Refs, Refs}, {Count, Data, AddData}};
  TInputParamChanges() : Vtable(&kVtable) {}
};

// The funknown entries followed by the component handler's table, laid out as that interface's
// vtable.
struct TComponentHandlerVtable : v3_funknown {
  v3_component_handler handler;
};

// The funknown entries followed by the stream's table, laid out the same way.
struct TBstreamVtable : v3_funknown {
  v3_bstream stream;
};

// A host's stream in memory: reads what it holds, writes append, at most Piece bytes per
// call; after FailAfter bytes every call fails.
struct TMemoryStream {
  // No limit: with the defaults every call moves as much as it asks for.
  static constexpr size_t kWhole = SIZE_MAX;
  const TBstreamVtable* Vtable;
  std::vector<uint8_t> Bytes;
  size_t At = 0;
  size_t Piece = kWhole;
  size_t FailAfter = kWhole;
  // The bytes moved by all reads and writes so far, counted against FailAfter.
  size_t Moved = 0;

  static TMemoryStream& Of(void* self) { return *static_cast<TMemoryStream*>(self); }
  // Example: Piece 3, FailAfter 10, Moved 8 and a request of 100 bytes give min(100, 3, 2) = 2. A
  // negative size counts as 0.
  size_t Allowed(int32_t size) const {
    return std::min({static_cast<size_t>(std::max(size, 0)), Piece, FailAfter - Moved});
  }
  static v3_result V3_API Read(void* self, void* buffer, int32_t size, int32_t* done) {
    TMemoryStream& s = Of(self);
    if (done != nullptr) *done = 0;
    // The budget is checked before anything moves: once it is used up, the call fails with done
    // set to 0.
    if (s.Moved >= s.FailAfter) return V3_INTERNAL_ERR;
    // Reading at the end succeeds with 0 bytes, which is how the plugin sees the end of the data.
    const size_t n = std::min(s.Allowed(size), s.Bytes.size() - s.At);
    if (n != 0) std::memcpy(buffer, s.Bytes.data() + s.At, n);
    s.At += n;
    s.Moved += n;
    if (done != nullptr) *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buffer, int32_t size, int32_t* done) {
    TMemoryStream& s = Of(self);
    if (done != nullptr) *done = 0;
    if (s.Moved >= s.FailAfter) return V3_INTERNAL_ERR;
    const size_t n = s.Allowed(size);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Writes always append, whatever At is, and leave At at the new end.
    s.Bytes.insert(s.Bytes.end(), bytes, bytes + n);
    s.At = s.Bytes.size();
    s.Moved += n;
    if (done != nullptr) *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  // A plugin must read and write in order, because seeking is refused.
  static v3_result V3_API Seek(void*, int64_t, int32_t, int64_t*) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API Tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(Of(self).At);
    return V3_OK;
  }
  static constexpr TBstreamVtable kVtable{{NoInterface, Refs, Refs}, {Read, Write, Seek, Tell}};
  // piece and failAfter let a test serve the data in small pieces or cut it off after a given
  // number of bytes.
  explicit TMemoryStream(std::vector<uint8_t> bytes = {}, size_t piece = kWhole,
                         size_t failAfter = kWhole)
      : Vtable(&kVtable), Bytes(std::move(bytes)), Piece(piece), FailAfter(failAfter) {}
};

// The host application a real host passes when it initialises the plugin: DPF's VST3 UI
// talks to its controller through messages the host creates. Attributes are kept as bytes.
class TAttributeList {
 public:
  TAttributeList() : vtable_(&kVtable) {}

 private:
  // Values are raw bytes keyed by id, so any type can be stored under any id.
  static std::map<std::string, std::vector<uint8_t>>& Of(void* self) {
    return static_cast<TAttributeList*>(self)->values_;
  }
  template <class T>
  static v3_result Set(void* self, const char* id, const T* value, size_t size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value);
    Of(self)[id].assign(bytes, bytes + size);
    return V3_OK;
  }
  template <class T>
  static v3_result Get(void* self, const char* id, T* value) {
    const auto it = Of(self).find(id);
    // The stored size must equal sizeof(T) exactly; otherwise the call fails with V3_INVALID_ARG
    // and value is left untouched.
    if (it == Of(self).end() || it->second.size() != sizeof(T)) return V3_INVALID_ARG;
    std::memcpy(value, it->second.data(), sizeof(T));
    return V3_OK;
  }
  static v3_result V3_API SetInt(void* self, const char* id, int64_t v) {
    return Set(self, id, &v, sizeof v);
  }
  static v3_result V3_API GetInt(void* self, const char* id, int64_t* v) {
    return Get(self, id, v);
  }
  static v3_result V3_API SetFloat(void* self, const char* id, double v) {
    return Set(self, id, &v, sizeof v);
  }
  static v3_result V3_API GetFloat(void* self, const char* id, double* v) {
    return Get(self, id, v);
  }
  static v3_result V3_API SetString(void* self, const char* id, const int16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    // The terminating zero is stored too, so the stored size is 2·(n + 1) bytes: "ab" keeps 6
    // bytes.
    return Set(self, id, text, (n + 1) * sizeof(int16_t));
  }
  static v3_result V3_API GetString(void* self, const char* id, int16_t* text, uint32_t size) {
    const auto it = Of(self).find(id);
    if (it == Of(self).end() || size == 0) return V3_INVALID_ARG;
    // Copies no more than size bytes of what is stored.
    const size_t n = std::min<size_t>(it->second.size(), size);
    std::memcpy(text, it->second.data(), n);
    reinterpret_cast<uint8_t*>(text)[size - 1] = 0;
    return V3_OK;
  }
  static v3_result V3_API SetBinary(void* self, const char* id, const void* data, uint32_t size) {
    return Set(self, id, static_cast<const uint8_t*>(data), size);
  }
  // The pointer goes into the stored bytes and stays valid until the same id is set again or the
  // list is destroyed.
  static v3_result V3_API GetBinary(void* self, const char* id, const void** data, uint32_t* size) {
    const auto it = Of(self).find(id);
    if (it == Of(self).end()) return V3_INVALID_ARG;
    *data = it->second.data();
    *size = static_cast<uint32_t>(it->second.size());
    return V3_OK;
  }
  static constexpr v3_attribute_list_cpp kVtable{
      {NoInterface, Refs, Refs},
      {SetInt, GetInt, SetFloat, GetFloat, SetString, GetString, SetBinary, GetBinary}};

  // The first member, so the object's address serves as the interface pointer that TMessage hands
  // out.
  const v3_attribute_list_cpp* vtable_;
  std::map<std::string, std::vector<uint8_t>> values_;
};

// A message the plugin sends between its parts; deleted when its last reference goes.
class TMessage {
 public:
  TMessage() : vtable_(&kVtable) {}

 private:
  static TMessage& Of(void* self) { return *static_cast<TMessage*>(self); }
  // Answers funknown and message queries with itself and adds a reference for each answer.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
      ++Of(self).refs_;
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static uint32_t V3_API Ref(void* self) { return ++Of(self).refs_; }
  // The object must come from new, as THostApplication::Create makes it, because it deletes itself
  // when its references reach zero.
  static uint32_t V3_API Unref(void* self) {
    const uint32_t left = --Of(self).refs_;
    if (left == 0) delete &Of(self);
    return left;
  }
  static const char* V3_API Id(void* self) { return Of(self).id_.c_str(); }
  static void V3_API SetId(void* self, const char* id) { Of(self).id_ = id; }
  // A pointer to the embedded list with no reference of its own, valid only while the message
  // lives.
  static v3_attribute_list** V3_API Attributes(void* self) {
    return reinterpret_cast<v3_attribute_list**>(&Of(self).attributes_);
  }
  static constexpr v3_message_cpp kVtable{{Query, Ref, Unref}, {Id, SetId, Attributes}};

  const v3_message_cpp* vtable_;
  // The creator's reference.
  uint32_t refs_ = 1;
  std::string id_;
  TAttributeList attributes_;
};

struct THostApplication {
  const v3_host_application_cpp* Vtable = &kVtable;

  // Copies the text and its terminating zero into the 128-unit buffer, one char per unit.
  static v3_result V3_API Name(void*, v3_str_128 name) {
    const char text[] = "Glimmerax test host";
    for (size_t i = 0; i < sizeof text; ++i) name[i] = text[i];
    return V3_OK;
  }
  // Only messages can be created, and only when both ids are the message interface's; the caller
  // owns the one reference.
  static v3_result V3_API Create(void*, v3_tuid cid, v3_tuid iid, void** obj) {
    if (v3_tuid_match(cid, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
      *obj = new TMessage;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  // Returns itself without counting, as every host object here does.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    const bool own =
        v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid);
    *obj = own ? self : nullptr;
    return own ? V3_OK : V3_NO_INTERFACE;
  }
  static constexpr v3_host_application_cpp kVtable{{Query, Refs, Refs}, {Name, Create}};
};

// One instance of the bundle's single class: the component, which is also its controller.
class TVst3Instance {
 public:
  // Each failing step returns early and leaves Controller null, which Ready reports; OpenLibrary's
  // reason is discarded.
  explicit TVst3Instance(const char* path) {
    std::string why;
    library_ = testhost::OpenLibrary(path, &why);
    if (library_ == nullptr) return;
#ifdef _WIN32
    // The module must be entered before its factory is asked for: on Windows through InitDll,
    // elsewhere through ModuleEntry with the library handle.
    const auto entry = reinterpret_cast<bool (*)()>(testhost::FindSymbol(library_, "InitDll"));
    const bool entered = entry != nullptr && entry();
#else
    const auto entry =
        reinterpret_cast<bool (*)(void*)>(testhost::FindSymbol(library_, "ModuleEntry"));
    const bool entered = entry != nullptr && entry(library_);
#endif
    const auto getFactory =
        reinterpret_cast<const void* (*)()>(testhost::FindSymbol(library_, "GetPluginFactory"));
    if (!entered || getFactory == nullptr) return;
    factory_ = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
    v3_class_info info{};
    // Only the first class, index 0, is used.
    if (v3_cpp_obj(factory_)->get_class_info(factory_, 0, &info) != V3_OK) return;
    if (v3_cpp_obj(factory_)->create_instance(factory_, info.class_id, v3_component_iid,
                                              reinterpret_cast<void**>(&Component)) != V3_OK)
      return;
    // The host application is the context passed to initialize, so the plugin can create messages
    // through it.
    auto* context = reinterpret_cast<v3_funknown**>(&application_);
    v3_cpp_obj_initialize(Component, context);
    // The controller is asked of the component itself, since the two are the same object. The
    // reference this query adds is the one the destructor drops.
    v3_cpp_obj_query_interface(Component, v3_edit_controller_iid, &Controller);
    if (Controller != nullptr) v3_cpp_obj_initialize(Controller, context);
  }
  // Torn down in reverse: the controller, then the component, then the factory reference, then the
  // module's exit function, so that no plugin object outlives its module.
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
#ifdef _WIN32
    constexpr const char* kExit = "ExitDll";
#else
    constexpr const char* kExit = "ModuleExit";
#endif
    if (library_ != nullptr)
      if (const auto exit = reinterpret_cast<bool (*)()>(testhost::FindSymbol(library_, kExit)))
        exit();
  }
  // Ready only when both the component and the controller came up.
  bool Ready() const {
    return Controller != nullptr;
  }

  // Restores a state as a host does, from a stream of the given bytes.
  bool SetState(std::vector<uint8_t> bytes, size_t piece = TMemoryStream::kWhole,
                size_t failAfter = TMemoryStream::kWhole) {
    // The stream lives on the stack for this call only; piece and failAfter shape how the
    // component's reads are served.
    TMemoryStream stream(std::move(bytes), piece, failAfter);
    return v3_cpp_obj(Component)->set_state(Component, reinterpret_cast<v3_bstream**>(&stream)) ==
           V3_OK;
  }
  // Saves the state as a host does; empty when the component refuses.
  std::vector<uint8_t> GetState(size_t piece = TMemoryStream::kWhole,
                                size_t failAfter = TMemoryStream::kWhole) {
    TMemoryStream stream({}, piece, failAfter);
    // Anything written before a failure is dropped.
    if (v3_cpp_obj(Component)->get_state(Component, reinterpret_cast<v3_bstream**>(&stream)) !=
        V3_OK)
      return {};
    return stream.Bytes;
  }

  v3_component** Component = nullptr;
  v3_edit_controller** Controller = nullptr;

 private:
  THostApplication application_;
  void* library_ = nullptr;
  v3_plugin_factory** factory_ = nullptr;
};

// The instance's audio processor, set up, active and processing, with what one block hands
// it: fill In, Params and Ctx, call Process, read Out. Out has room for 8192 events, so
// blocks allocate nothing on the host's side.
class TVst3Processor {
 public:
  // right_ is sized from left_, which is declared first and so is constructed first.
  TVst3Processor(TVst3Instance& vst3, double sampleRate, int32_t maxFrames)
      : vst3_(vst3), left_(static_cast<size_t>(maxFrames)), right_(left_.size()) {
    // Room is reserved ahead of time so that adding events during a block does not allocate.
    In.Events.reserve(16);
    Out.Events.reserve(8192);
    // Without an audio processor nothing else is wired and Ready stays false.
    if (v3_cpp_obj_query_interface(vst3.Component, v3_audio_processor_iid, &processor_) != V3_OK)
      return;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames, sampleRate};
    // Set up, activated and started in this order; the chain stops at the first refusal.
    ready_ = v3_cpp_obj(processor_)->setup_processing(processor_, &setup) == V3_OK &&
             v3_cpp_obj(vst3.Component)->set_active(vst3.Component, true) == V3_OK &&
             v3_cpp_obj(processor_)->set_processing(processor_, true) == V3_OK;
    // One output bus of two float channels, each maxFrames long.
    channels_[0] = left_.data();
    channels_[1] = right_.data();
    output_.num_channels = 2;
    output_.channel_buffers_32 = channels_;
    data_.process_mode = V3_REALTIME;
    data_.symbolic_sample_size = V3_SAMPLE_32;
    data_.num_output_buses = 1;
    data_.outputs = &output_;
    // data_ points into this object's own members, so the object must not move; copying is deleted
    // below.
    data_.input_params = reinterpret_cast<v3_param_changes**>(&Params);
    data_.output_params = reinterpret_cast<v3_param_changes**>(&OutParams);
    data_.input_events = reinterpret_cast<v3_event_list**>(&In);
    data_.output_events = reinterpret_cast<v3_event_list**>(&Out);
    data_.ctx = &Ctx;
    // Only the rate and a 4/4 signature are set here; Ctx.state has no valid flags until
    // SetTransport.
    Ctx.sample_rate = sampleRate;
    Ctx.time_sig_numerator = 4;
    Ctx.time_sig_denom = 4;
  }
  // Stops processing and deactivates before releasing the processor. The instance must outlive
  // this object.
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
    // Example: SetTransport(8, 120, true) marks project time, tempo, signature and playing as
    // valid, with the transport two 4/4 bars in at 120 BPM.
    Ctx.state = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                V3_PROCESS_CTX_TIME_SIG_VALID | (playing ? V3_PROCESS_CTX_PLAYING : 0);
    Ctx.project_time_quarters = quarters;
    Ctx.bpm = tempo;
  }

  // Plays one block; Out holds what the plugin sent, In and Params stay as they were.
  v3_result Process(int32_t frames) {
    // Only the outputs are reset. Callers clear In and Params themselves when a block should not
    // repeat them.
    Out.Events.clear();
    OutParams.Count = 0;
    // frames must not exceed the maxFrames given at construction, because the channel buffers are
    // that long.
    data_.nframes = frames;
    return v3_cpp_obj(processor_)->process(processor_, &data_);
  }

  TEventList In, Out;
  TInputParamChanges Params;
  TParamChanges OutParams;  // what the plugin reported in the last block
  v3_process_context Ctx{};

 private:
  TVst3Instance& vst3_;
  v3_audio_processor** processor_ = nullptr;
  bool ready_ = false;
  std::vector<float> left_, right_;
  float* channels_[2] = {};
  v3_audio_bus_buffers output_{};
  v3_process_data data_{};
};

// The host's side of the instance's editor view on X11: the frame, which offers the host's
// run loop (DPF's views need it on Linux), the run loop's timers, fired by Idle, and the
// component handler that receives the editor's parameter edits.
class TVst3EditorHost {
 public:
  // Needs a ready instance. It installs the handler on Controller at once, so edits are recorded
  // from the start.
  explicit TVst3EditorHost(TVst3Instance& vst3) : vst3_(vst3) {
    v3_cpp_obj(vst3.Controller)
        ->set_component_handler(vst3.Controller,
                                reinterpret_cast<v3_component_handler**>(&handler_));
  }
  ~TVst3EditorHost() { Close(); }
  TVst3EditorHost(const TVst3EditorHost&) = delete;
  TVst3EditorHost& operator=(const TVst3EditorHost&) = delete;

  // Creates the view and attaches it to the parent window; false when it cannot.
  bool Open(unsigned long parent) {
    // The view is kept even when the later checks fail, so Close still releases it.
    view_ = v3_cpp_obj(vst3_.Controller)->create_view(vst3_.Controller, "editor");
    if (view_ == nullptr) return false;
    if (v3_cpp_obj(view_)->is_platform_type_supported(view_, "X11EmbedWindowID") != V3_OK)
      return false;
    // The frame is given before attaching, so the view can find the run loop during attached.
    v3_cpp_obj(view_)->set_frame(view_, reinterpret_cast<v3_plugin_frame**>(&frame_));
    return v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(parent),
                                       "X11EmbedWindowID") == V3_OK;
  }
  v3_view_rect Size() const {
    v3_view_rect rect{};
    // A zero-sized rect when there is no view.
    if (view_ != nullptr) v3_cpp_obj(view_)->get_size(view_, &rect);
    return rect;
  }
  // Fires every registered timer once, as a host's run loop does when they are due.
  void Idle() {
    // The loop uses an index and reads the size anew each turn, so a timer that adds another
    // during on_timer does not break the loop; the new timer fires in this round too.
    for (size_t i = 0; i < timers_.size(); ++i) {
      v3_timer_handler** timer = timers_[i];
      v3_cpp_obj(timer)->on_timer(timer);
    }
  }
  void Close() {
    if (view_ == nullptr) return;
    // Detaches, drops the frame, then releases the view, so afterwards the view keeps no pointer
    // into the host.
    v3_cpp_obj(view_)->removed(view_);
    v3_cpp_obj(view_)->set_frame(view_, nullptr);
    v3_cpp_obj_unref(view_);
    view_ = nullptr;
  }
  size_t TimerCount() const { return timers_.size(); }
  // The edits the editor performed (parameter id, normalised value), oldest first.
  std::vector<std::pair<v3_param_id, double>> TakeEdits() { return std::exchange(edits_, {}); }

 private:
  // Answers funknown and the given interface with the object itself, without counting.
  template <const v3_tuid& Iid>
  static v3_result V3_API QueryOwn(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, Iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }

  struct TFrame {
    const v3_plugin_frame_cpp* Vtable;
    TVst3EditorHost* Host;
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
      TVst3EditorHost* host = static_cast<TFrame*>(self)->Host;
      // The run loop is reached through the frame, where the views ask for it.
      if (v3_tuid_match(iid, v3_run_loop_iid)) {
        *obj = &host->runLoop_;
        return V3_OK;
      }
      return QueryOwn<v3_plugin_frame_iid>(self, iid, obj);
    }
    // Any resize is accepted and nothing changes on the host's side.
    static v3_result V3_API Resize(void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }
    static constexpr v3_plugin_frame_cpp kVtable{{Query, Refs, Refs}, {Resize}};
  };
  struct TRunLoop {
    const v3_run_loop_cpp* Vtable;
    TVst3EditorHost* Host;
    static TVst3EditorHost& Of(void* self) { return *static_cast<TRunLoop*>(self)->Host; }
    // Event handlers are accepted and never called; only timers are served.
    static v3_result V3_API AddHandler(void*, v3_event_handler**, int) { return V3_OK; }
    static v3_result V3_API RemoveHandler(void*, v3_event_handler**) { return V3_OK; }
    // The interval is ignored: timers fire only when a test calls Idle.
    static v3_result V3_API AddTimer(void* self, v3_timer_handler** timer, uint64_t) {
      Of(self).timers_.push_back(timer);
      return V3_OK;
    }
    static v3_result V3_API RemoveTimer(void* self, v3_timer_handler** timer) {
      auto& timers = Of(self).timers_;
      // Removes every entry of this timer.
      timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
      return V3_OK;
    }
    static constexpr v3_run_loop_cpp kVtable{{QueryOwn<v3_run_loop_iid>, Refs, Refs},
                                             {AddHandler, RemoveHandler, AddTimer, RemoveTimer}};
  };
  struct THandler {
    const TComponentHandlerVtable* Vtable;
    TVst3EditorHost* Host;
    // Only Perform is recorded; begin, end and restart requests are accepted and ignored.
    static v3_result V3_API Begin(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API Perform(void* self, v3_param_id id, double value) {
      static_cast<THandler*>(self)->Host->edits_.emplace_back(id, value);
      return V3_OK;
    }
    static v3_result V3_API End(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API Restart(void*, int32_t) { return V3_OK; }
    static constexpr TComponentHandlerVtable kVtable{
        {QueryOwn<v3_component_handler_iid>, Refs, Refs}, {Begin, Perform, End, Restart}};
  };

  TVst3Instance& vst3_;
  v3_plugin_view** view_ = nullptr;
  // Each host object carries this, so the editor host must not move while the view holds them;
  // copying is deleted.
  TFrame frame_{&TFrame::kVtable, this};
  TRunLoop runLoop_{&TRunLoop::kVtable, this};
  THandler handler_{&THandler::kVtable, this};
  std::vector<v3_timer_handler**> timers_;
  std::vector<std::pair<v3_param_id, double>> edits_;
};

}  // namespace glimmerax::test

#ifdef _WIN32
#pragma GCC diagnostic pop
#endif
