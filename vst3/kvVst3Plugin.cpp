// The VST3 binding: one object that is the component, its audio processor, its edit
// controller and its MIDI mapping, the editor's view, and the factory. The instance drives
// the module as the VST 2.x binding does and is the module's host face in return.
//
// Threads: [GUI] the host's UI thread (creation, controller, state, the view), [audio] the
// processing calls, [any] either.
#include "kvVst3Plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kvBindingParams.h"
#include "kvEditorFactory.h"
#include "kvEventOrder.h"
#include "kvParamChanges.h"
#include "kvPlugin.h"
#include "kvStateStream.h"
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/view.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace glimmerax::vst3 {

namespace {

using formats::TBindingParameters;

// On Windows the result codes are HRESULTs above INT32_MAX; the interfaces carry them as
// int32 and every binary lets them wrap.
constexpr v3_result kOk = V3_OK;
// kFalse is the soft "no" that several calls give instead of an error: a refused arrangement or
// sample size, an unsupported window type, and a state that fails to load or save.
constexpr v3_result kFalse = V3_FALSE;
constexpr v3_result kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr v3_result kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);
constexpr v3_result kNotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
// The view's Guarded always gives kInternalError when a call throws; the plugin's Guarded lets
// each call name its own failure value.
constexpr v3_result kInternalError = static_cast<v3_result>(V3_INTERNAL_ERR);

// Class IDs as earlier builds registered them (four native-order words each), so that
// projects find the plugin: the component, and the controller it names.
constexpr uint32_t Word(char a, char b, char c, char d) {
  // Packs four characters with the first one in the top byte: Word('a','b','c','d') gives
  // 0x61626364. The uint8_t casts stop a char with its top bit set from sign-extending across the
  // other bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint8_t>(d);
}
// The last word is zero, and the three other words differ from kControllerWords only in the
// second. Each array is copied and compared byte for byte as a v3_tuid, so its native memory order
// is what a host sees, not the order of the characters.
constexpr uint32_t kComponentWords[4] = {Word('D', 'P', 'F', ' '), Word('c', 'l', 'a', 's'),
                                         Word('k', 'v', '0', '3'), 0};
constexpr uint32_t kControllerWords[4] = {Word('D', 'P', 'F', ' '), Word('c', 't', 'r', 'l'),
                                          Word('k', 'v', '0', '3'), 0};
// Guards the memcpy and memcmp calls below. Each copies sizeof(v3_tuid) bytes out of these arrays
// and would read past them if the two sizes differed.
static_assert(sizeof kComponentWords == sizeof(v3_tuid));

// A plain byte compare of the host's id against the words as they lie in memory. CreateInstance
// uses it to accept the component's class and nothing else.
bool IsClass(const v3_tuid id, const uint32_t (&words)[4]) noexcept {
  return std::memcmp(id, words, sizeof(v3_tuid)) == 0;
}

// Text for the factory's class entries. The name, vendor, version and SDK text go out as 8-bit
// text in the first two class-info forms and as UTF-16 in the third.
constexpr const char* kName = "Glimmerax";
constexpr const char* kVendor = "Brastone";
constexpr const char* kVersion = "1.0.0";
constexpr const char* kCategories = "Instrument|Generator";
constexpr const char* kSdkVersion = "Travesty 3.7.4";

// Parameter IDs. Earlier builds numbered every parameter by its place in one list: 2,080
// MIDI-mapping parameters (IDs 0..2079), then a placeholder (2080), then the module's 72
// (2081..2152). Hosts save automation and values by ID, so the module's parameters keep
// 2081 + index, now listed first. The mapping parameters move to IDs of their own, above
// every earlier one: values that hosts saved for the old ones (they restored them as MIDI,
// a burst of zero controllers) now map to nothing.
constexpr v3_param_id kFirstParamId = 2081;
// Mapped MIDI IDs are 0x10000 + channel * 131 + number. Channel 0 controller 7 is 65543, and
// channel 15 program change is 65536 + 1965 + 130 = 67631, the last of the 2,096.
constexpr v3_param_id kMidiParamBase = 0x10000;
// Per channel: controllers 0..127, channel pressure, pitch bend, program change (the
// numbers VST3's MIDI mapping asks with).
constexpr int32_t kMappedPerChannel = 131;
// These three follow controllers 0..127 in each channel's block. ControllerAssignment receives
// them as numbers 128..130, and AddMapped and ToEvent turn them into the status bytes D0, E0 and
// C0 and back.
constexpr int32_t kChannelPressure = 128;
constexpr int32_t kPitchBend = 129;
constexpr int32_t kProgramChange = 130;
// Sixteen channels of 131 give 2,096 mapping parameters, which ParameterCount and Info list after
// the module's own.
constexpr int32_t kMappedCount = 16 * kMappedPerChannel;

// Incoming MIDI of one block, in time order, before the module sees it.
constexpr size_t kMaxInputEvents = 2048;

// The editor's idle period on both platforms, about sixty calls a second. Attach sets it through
// SetTimer on Windows or the host's run loop elsewhere.
constexpr int32_t kEditorTimerMs = 16;

// Only these four context bits reach the module. GetTimeInfo masks off any other state bits the
// host sets.
constexpr uint32_t kTimeFlags = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                                V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_PLAYING;
// GetTimeInfo copies state & kTimeFlags straight into the module's flags field. This assertion
// proves that each bit means the same on both sides, so no bit-by-bit translation is needed.
static_assert(V3_PROCESS_CTX_PROJECT_TIME_VALID == kVstPpqPosValid &&
              V3_PROCESS_CTX_TEMPO_VALID == kVstTempoValid &&
              V3_PROCESS_CTX_TIME_SIG_VALID == kVstTimeSigValid &&
              V3_PROCESS_CTX_PLAYING == kVstTransportPlaying);

#ifdef _WIN32
// The one window type the view accepts, in both IsPlatformTypeSupported and Attach: an HWND on
// Windows and an X11 window elsewhere.
constexpr const char* kPlatform = V3_VIEW_PLATFORM_TYPE_HWND;
#else
constexpr const char* kPlatform = V3_VIEW_PLATFORM_TYPE_X11;
#endif

// Copies at most size - 1 bytes and ends with a NUL whenever size > 0. Copying "Glimmerax" into
// size 5 gives "Glim". Bytes are cut, not characters, so a long UTF-8 text can lose part of its
// last character.
void CopyText(char* to, size_t size, std::string_view text) noexcept {
  if (size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// UTF-8 into UTF-16, at most size - 1 units and a NUL.
void CopyText16(int16_t* to, size_t size, std::string_view text) noexcept {
  // A zero-sized buffer gets nothing, not even the NUL.
  if (size == 0) return;
  size_t n = 0;
  // The test n + 1 < size keeps one unit free for the NUL. i advances by the length of the
  // sequence decoded below.
  for (size_t i = 0; i < text.size() && n + 1 < size;) {
    const auto c = static_cast<uint8_t>(text[i]);
    uint32_t code = c;
    size_t len = 1;
    // A branch decodes only when its whole sequence lies inside the text. Continuation bytes are
    // masked with 0x3F but not checked, and a byte below 0xC0 is taken as one unit of its own
    // value.
    if (c >= 0xF0 && i + 3 < text.size()) {
      // U+1F600, encoded as F0 9F 98 80, gives 0x1F000 | 0x600 | 0 = 0x1F600.
      code = (c & 0x07u) << 18 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 12 |
             (static_cast<uint8_t>(text[i + 2]) & 0x3Fu) << 6 |
             (static_cast<uint8_t>(text[i + 3]) & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      // The euro sign, encoded as E2 82 AC, gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
      code = (c & 0x0Fu) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
             (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      // é, encoded as C3 A9, gives (0x03 << 6) | 0x29 = 0xE9.
      code = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
      len = 2;
    }
    i += len;
    // A code point above the BMP needs two units. When only one slot is left before the NUL, the
    // loop stops rather than write half a pair.
    if (code >= 0x10000) {
      if (n + 2 >= size) break;
      // A surrogate pair, traced: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D =
      // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
      code -= 0x10000;
      to[n++] = static_cast<int16_t>(0xD800 + (code >> 10));
      to[n++] = static_cast<int16_t>(0xDC00 + (code & 0x3FF));
    } else {
      to[n++] = static_cast<int16_t>(code);
    }
  }
  // The loop keeps n at or below size - 1, so the NUL always fits.
  to[n] = 0;
}

// UTF-16 from a host (ASCII and the BMP are all our texts hold) into UTF-8.
std::string Narrow(const int16_t* text, size_t max) {
  // Stops at the first NUL or after max units, whichever comes first. Each unit is encoded on its
  // own: 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC.
  std::string s;
  for (size_t i = 0; i < max && text[i] != 0; ++i) {
    const auto c = static_cast<uint16_t>(text[i]);
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

// Maps 0..1 onto 0..127 with rounding: 0.5 gives lround(63.5) = 64, and 1/127 gives 1. NaN and
// anything at or below 0 give 0, because !(x > 0) catches both. 1 and above give 127.
uint8_t ToSeven(double normalized) noexcept {
  if (!(normalized > 0.0)) return 0;
  if (normalized >= 1.0) return 127;
  return static_cast<uint8_t>(std::lround(normalized * 127.0));
}

// A face of the object: what the host holds is a pointer to its vtable pointer.
struct TFace {
  // Must stay the first member. The host treats a face's address as a pointer to a vtable pointer,
  // calls through it, and passes the face's address back as self.
  const void* Vtable;
  // The back-pointer that OwnerOf follows. Every face of one object points to the same owner.
  void* Owner;
};

template <class T>
T& OwnerOf(void* self) noexcept {
  // self is whichever face the host called through. The cast back to TFace is valid because each
  // vtable in this file is reached through a TFace.
  return *static_cast<T*>(static_cast<TFace*>(self)->Owner);
}

// Declared ahead because the view holds a reference to the plugin and calls its Ref, Unref,
// Module, EnterEditor and LeaveEditor.
class TVst3Plugin;

// --- the editor's view -------------------------------------------------------------------

class TVst3View {
 public:
  // Takes a reference on the plugin, so the plugin lives at least as long as the view.
  explicit TVst3View(TVst3Plugin& plugin);
  // Closes the editor, then drops the frame reference, then the plugin reference. Only Unref
  // deletes a view.
  ~TVst3View();
  // Gives out the view face. The count starts at 1, and that reference is the one CreateView
  // passes to the host.
  v3_plugin_view** Interface() noexcept { return reinterpret_cast<v3_plugin_view**>(&view_); }

 private:
  static TVst3View& Of(void* self) noexcept { return OwnerOf<TVst3View>(self); }

  // Unlike the plugin's Guarded, this one makes no null check on self and always fails with
  // kInternalError.
  template <class F>
  static v3_result Guarded(void* self, F&& call) noexcept {
    try {
      return call(Of(self));
    } catch (...) {
      return kInternalError;
    }
  }

  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj);
  static uint32_t V3_API Ref(void* self) {
    // Relaxed order is enough for adding a reference: the caller already holds one, so the view
    // cannot be deleted during the increment.
    return Of(self).refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  static uint32_t V3_API Unref(void* self);

  static v3_result V3_API IsPlatformTypeSupported(void*, const char* type) {
    return type != nullptr && std::strcmp(type, kPlatform) == 0 ? kOk : kFalse;
  }
  static v3_result V3_API Attached(void* self, void* parent, const char* type) {
    return Guarded(self, [&](TVst3View& v) { return v.Attach(parent, type); });
  }
  static v3_result V3_API Removed(void* self) {
    return Guarded(self, [](TVst3View& v) {
      // Removal only stops the timer and closes the editor. The frame reference stays until
      // SetFrame or the destructor drops it.
      v.Close();
      return kOk;
    });
  }
  static v3_result V3_API OnWheel(void* self, float) {
    return Guarded(self, [](TVst3View& v) {
      // The window itself takes the turn; the control under the mouse gets the focus.
      if (v.editor_) v.editor_->FocusControlUnderMouse();
      return kFalse;
    });
  }
  // Both the key-down and key-up slots use this one handler, and it handles no keys.
  static v3_result V3_API OnKey(void*, int16_t, int16_t, int16_t) { return kFalse; }
  static v3_result V3_API GetSize(void* self, v3_view_rect* rect) {
    return Guarded(self, [&](TVst3View& v) { return v.Size(rect); });
  }
  // CanResize refuses resizing, so a size notice needs no work.
  static v3_result V3_API OnSize(void*, v3_view_rect*) { return kOk; }
  static v3_result V3_API OnFocus(void*, v3_bool) { return kOk; }
  static v3_result V3_API SetFrame(void* self, v3_plugin_frame** frame) {
    return Guarded(self, [&](TVst3View& v) {
      // The new frame is referenced before the old one is released. Setting the same frame twice
      // therefore keeps it alive.
      if (frame != nullptr) v3_cpp_obj_ref(frame);
      if (v.frame_ != nullptr) v3_cpp_obj_unref(v.frame_);
      v.frame_ = frame;
      return kOk;
    });
  }
  static v3_result V3_API CanResize(void*) { return kFalse; }
  static v3_result V3_API CheckSizeConstraint(void* self, v3_view_rect* rect) {
    // Any size accepted here is replaced by the editor's own size when EditorSizeOf reports one.
    // When it reports none, the answer is kFalse.
    return Guarded(self, [&](TVst3View& v) { return v.Size(rect) == kOk ? kOk : kFalse; });
  }
  // The host's run loop calls this on non-Windows builds. Exceptions are swallowed because the
  // call has no result to report them with.
  static void V3_API OnTimer(void* self) {
    try {
      Of(self).Idle();
    } catch (...) {
    }
  }

  v3_result Attach(void* parent, const char* type);
  v3_result Size(v3_view_rect* rect) const;
  void Idle();
  void Close() noexcept;
#ifdef _WIN32
  // The host's message loop runs the editor's frames through a thread timer of ours.
  struct TTimer {
    // The id SetTimer returned. It is created with no window, so this id is all that WindowsTimer
    // receives.
    UINT_PTR Id;
    TVst3View* View;
  };
  // One list shared by all views, used only on the GUI thread. A window-less timer callback
  // carries only the id, so the view has to be found through this list.
  static std::vector<TTimer>& Timers() {
    static std::vector<TTimer> timers;  // [GUI]
    return timers;
  }
  // Runs the Idle of the view that owns the id. An id that Close has already removed matches
  // nothing, and nothing runs.
  static void CALLBACK WindowsTimer(HWND, UINT, UINT_PTR id, DWORD) {
    for (const TTimer& t : Timers())
      if (t.Id == id) {
        try {
          t.View->Idle();
        } catch (...) {
        }
        return;
      }
  }
  // Zero while no timer is set. Close checks it before calling KillTimer.
  UINT_PTR windowsTimer_ = 0;
#else
  // Set only after register_timer succeeds, so Close unregisters only a timer the run loop
  // actually holds.
  bool timerSet_ = false;
#endif

  // Shared by every view. Each face stores its address as the vtable pointer the host reads.
  static const v3_plugin_view_cpp kViewVtable;
  static const v3_timer_handler_cpp kTimerVtable;

  // The face Interface hands out, and Query's answer for the base unknown and plugin-view ids.
  TFace view_{&kViewVtable, this};
  // The face registered with the run loop and returned for the timer-handler id. Both faces share
  // refs_.
  TFace timer_{&kTimerVtable, this};
  // Starts at 1 for the reference that CreateView returns to the host.
  std::atomic<uint32_t> refs_{1};
  TVst3Plugin& plugin_;
  // Held with a reference. On X11 it is also where Attach gets the run loop.
  v3_plugin_frame** frame_ = nullptr;
  // Queried from the frame in Attach and released in Close.
  v3_run_loop** runLoop_ = nullptr;
  // Non-null only between a successful Attach and Close. While it is set, a second Attach answers
  // kFalse.
  std::unique_ptr<IEditorWindow> editor_;
};

// --- the plugin ----------------------------------------------------------------------------

class TVst3Plugin final : public IVSTHost {
 public:
  // params_ is built over the module, so module_ must be constructed first; its declaration comes
  // before params_. The module is then connected with this object as its host.
  TVst3Plugin()
      : module_(std::make_unique<TVSTPlugin>()),
        params_(std::make_unique<TBindingParameters>(*module_)) {
    module_->Connect(this);
  }
  // The handler is released before the module is disconnected. Members are then destroyed in
  // reverse order, params_ before module_.
  ~TVst3Plugin() override {
    SetHandler(nullptr);
    module_->Connect(nullptr);
  }
  TVst3Plugin(const TVst3Plugin&) = delete;
  TVst3Plugin& operator=(const TVst3Plugin&) = delete;

  // The component face, where CreateInstance starts the host's first query.
  void* Component() noexcept { return &component_; }
  // [GUI] Around the editor's own work (its idle, opening and closing).
  void EnterEditor() noexcept {
    // Relaxed order is enough: the same thread later compares the id in Automate, and that
    // comparison decides whether a change came from the editor.
    editorThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void LeaveEditor() noexcept { editorThread_.store(std::thread::id(), std::memory_order_relaxed); }
  TVSTPlugin& Module() noexcept { return *module_; }
  // Returns the new count. Every face shares this one counter.
  uint32_t Ref() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Unref() noexcept {
    // acq_rel makes the thread that brings the count to zero see all other threads' writes before
    // it deletes the object.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Deletes the whole object, and every face goes with it.
    if (left == 0) delete this;
    return left;
  }

  // --- IVSTHost ------------------------------------------------------------------------

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override {
    // process_ is set only while Process runs, so outside a block the module gets null and no
    // time.
    const v3_process_context* c = process_ != nullptr ? process_->ctx : nullptr;
    if (c == nullptr) return nullptr;
    // The position in quarter notes as the host counts it, whatever the meter: rebuilt
    // from bars it would lose the eighths of 6/8 and 7/8. The fields are read only where
    // their flags say so, and VST3's flags have the module's bits.
    time_.PpqPos = c->project_time_quarters;
    time_.Tempo = c->bpm;
    time_.TimeSigNumerator = c->time_sig_numerator;
    time_.TimeSigDenominator = c->time_sig_denom;
    // Only the four bits of kTimeFlags pass. A playing transport with valid tempo, for example,
    // sets the module's playing and tempo bits and nothing else.
    time_.Flags = static_cast<int32_t>(c->state & kTimeFlags);
    // A pointer into this object, so it stays valid, but the next call overwrites what it points
    // to.
    return &time_;
  }

  void Automate(int32_t index, float) noexcept override {
    // The host's own load tells the host nothing: it reads the values afterwards.
    if (index < 0 || index >= kParameterCount || loading_.load(std::memory_order_relaxed)) return;
    // Any thread other than the one inside the editor's idle only marks the index; the audio
    // thread during a MIDI learn is one such thread. TakeChanges reports the mark with a later
    // block that has an output parameter list.
    if (editorThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      changes_.Mark(static_cast<size_t>(index), false);  // out with the next block
      return;
    }
    // The editor (or a preset it loaded), inside its idle on the GUI thread: as if the
    // host's control moved.
    v3_component_handler** handler = handler_;
    // Without a handler the edit is not reported. That is the case before SetComponentHandler and
    // after Terminate.
    if (handler == nullptr) return;
    // Module index 0 is reported as ID 2081.
    const v3_param_id id = kFirstParamId + static_cast<v3_param_id>(index);
    // Begin, perform and end together give the host one complete gesture, carrying the value the
    // module now reports.
    v3_cpp_obj(handler)->begin_edit(handler, id);
    v3_cpp_obj(handler)->perform_edit(handler, id, Normalized(index));
    v3_cpp_obj(handler)->end_edit(handler, id);
  }

  // Module output reaches only the running block's output list. Outside Process, or when the host
  // gives no list, it is dropped.
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    v3_event_list** out = process_ != nullptr ? process_->output_events : nullptr;
    if (out == nullptr) return;
    // One event is reused for every message; ToEvent clears it each time.
    v3_event e{};
    // InTimeOrder uses scratch_, which belongs to the audio thread, as its working space.
    for (const TVstMidiEvent& m : formats::InTimeOrder(events, scratch_)) {
      if (!ToEvent(m, e)) continue;
      if (v3_cpp_obj(out)->add_event(out, &e) != kOk) break;  // the host's list is full
    }
  }

 private:
  // --- calls from the host -----------------------------------------------------------------

  static TVst3Plugin& Of(void* self) noexcept { return OwnerOf<TVst3Plugin>(self); }

  // Runs a call from the host; what it throws ends as `failed`.
  template <class R, class F>
  static R Guarded(void* self, R failed, F&& call) noexcept {
    // A null self returns the failure value before Of is ever reached.
    if (self == nullptr) return failed;
    try {
      return call(Of(self));
    } catch (...) {
      return failed;
    }
  }

  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (obj == nullptr) return kInvalidArg;
    *obj = nullptr;
    if (self == nullptr) return kNoInterface;
    TVst3Plugin& p = Of(self);
    void* face = nullptr;
    // The base unknown, plugin base and component ids all give the component face, so each of them
    // leads back to the same object.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_component_iid))
      face = &p.component_;
    else if (v3_tuid_match(iid, v3_audio_processor_iid))
      face = &p.processor_;
    else if (v3_tuid_match(iid, v3_edit_controller_iid))
      face = &p.controller_;
    else if (v3_tuid_match(iid, v3_midi_mapping_iid))
      face = &p.mapping_;
    else if (v3_tuid_match(iid, v3_process_context_requirements_iid))
      face = &p.requirements_;
    if (face == nullptr) return kNoInterface;
    // Each successful query adds one reference to the shared count, whichever face it returns.
    p.Ref();
    *obj = face;
    return kOk;
  }
  // Ref and unref through any face change the one count of the whole object.
  static uint32_t V3_API RefEntry(void* self) { return Of(self).Ref(); }
  static uint32_t V3_API UnrefEntry(void* self) { return Of(self).Unref(); }

  // The component and its controller are one object: both are initialised and terminated.
  static v3_result V3_API Initialize(void*, v3_funknown**) { return kOk; }
  // Drops the handler. A host terminates both the component and the controller, which are one
  // object here, so the second call finds nothing left to release.
  static v3_result V3_API Terminate(void* self) {
    // Even a throw answers kOk here, because kOk is the failure value given.
    return Guarded(self, kOk, [](TVst3Plugin& p) {
      p.SetHandler(nullptr);
      return kOk;
    });
  }

  // component [GUI]
  static v3_result V3_API ControllerClassId(void*, v3_tuid id) {
    // The controller id differs from the component's only in its second word. CreateInstance
    // refuses that id, so a host reaches the controller by querying this same object for the
    // edit-controller interface.
    std::memcpy(id, kControllerWords, sizeof(v3_tuid));
    return kOk;
  }
  static v3_result V3_API SetIoMode(void*, int32_t) { return kOk; }
  // One audio output and no audio input, plus one event bus in each direction.
  static int32_t V3_API BusCount(void*, int32_t media, int32_t direction) {
    if (media == V3_AUDIO) return direction == V3_OUTPUT ? 1 : 0;
    return media == V3_EVENT ? 1 : 0;
  }
  static v3_result V3_API BusInfo(void*, int32_t media, int32_t direction, int32_t index,
                                  v3_bus_info* info) {
    // Only index 0 exists, whatever the media or direction.
    if (info == nullptr || index != 0) return kInvalidArg;
    *info = v3_bus_info{};
    info->media_type = media;
    info->direction = direction;
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    if (media == V3_AUDIO && direction == V3_OUTPUT) {
      // Two silent outputs, as the VST 2.x build has: hosts give instruments a track.
      info->channel_count = 2;
      CopyText16(info->bus_name, 128, "Audio Output");
      return kOk;
    }
    // Any media other than audio output and events fails here, including an audio input.
    if (media != V3_EVENT) return kInvalidArg;
    // Sixteen channels on each event bus, matching the sixteen channels of the mapping.
    info->channel_count = 16;
    CopyText16(info->bus_name, 128,
               direction == V3_INPUT ? "Event/MIDI Input" : "Event/MIDI Output");
    return kOk;
  }
  static v3_result V3_API RoutingInfo(void*, v3_routing_info*, v3_routing_info*) {
    return kNotImplemented;
  }
  // Bus activation is accepted and ignored.
  static v3_result V3_API ActivateBus(void*, int32_t, int32_t, int32_t, v3_bool) { return kOk; }
  // Activation applies the stored sample rate and block size to the module again. Deactivation
  // does nothing.
  static v3_result V3_API SetActive(void* self, v3_bool active) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      if (active) p.Setup();
      return kOk;
    });
  }
  static v3_result V3_API SetState(void* self, v3_bstream** stream) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) { return p.Load(stream); });
  }
  static v3_result V3_API GetState(void* self, v3_bstream** stream) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) { return p.Save(stream); });
  }

  // audio processor
  static v3_result V3_API SetBusArrangements(void*, v3_speaker_arrangement*, int32_t inputs,
                                             v3_speaker_arrangement* outputs, int32_t count) {
    // Accepts only no inputs and exactly one stereo output. Anything else answers kFalse.
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    if (inputs != 0 || count != 1 || outputs == nullptr || outputs[0] != stereo) return kFalse;
    return kOk;
  }
  static v3_result V3_API BusArrangement(void*, int32_t direction, int32_t index,
                                         v3_speaker_arrangement* arrangement) {
    if (arrangement == nullptr || direction != V3_OUTPUT || index != 0) return kInvalidArg;
    *arrangement = V3_SPEAKER_L | V3_SPEAKER_R;
    return kOk;
  }
  // Only 32-bit float samples are accepted. Process checks the same before it hands buffers to the
  // module.
  static v3_result V3_API CanProcessSampleSize(void*, int32_t size) {
    return size == V3_SAMPLE_32 ? kOk : kFalse;
  }
  // Serves both the latency slot and the tail slot: no samples of either.
  static uint32_t V3_API NoSamples(void*) { return 0; }
  static v3_result V3_API SetupProcessing(void* self, v3_process_setup* setup) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      // Refuses a rate that is zero, negative or NaN, since !(x > 0) catches NaN, and a block size
      // of zero or less. The old values stay in place.
      if (setup == nullptr || !(setup->sample_rate > 0.0) || setup->max_block_size <= 0)
        return kInvalidArg;
      // Stored as well as applied, so a later SetActive(true) applies the same values again.
      p.sampleRate_ = setup->sample_rate;
      p.maxFrames_ = setup->max_block_size;
      p.Setup();
      return kOk;
    });
  }
  static v3_result V3_API SetProcessing(void*, v3_bool) { return kOk; }

  // [audio] Out of line and by this name, so that instruction counts find the block's work.
  [[gnu::noinline]] static v3_result V3_API ProcessEntry(void* self, v3_process_data* data) {
    if (data == nullptr) return kInvalidArg;
    // Process is noexcept and has no failing path, so no try is needed on the audio path.
    return Of(self).Process(*data);
  }

  // Asks the host for exactly the four fields GetTimeInfo reads.
  static uint32_t V3_API ContextRequirements(void*) {
    return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TEMPO |
           V3_PROCESS_CTX_NEED_TIME_SIG | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
  }

  // edit controller [GUI]
  static v3_result V3_API SetComponentState(void*, v3_bstream**) { return kOk; }
  // The controller keeps no state of its own. All state belongs to the component and goes through
  // SetState and GetState.
  static v3_result V3_API SetControllerState(void*, v3_bstream**) { return kOk; }
  static v3_result V3_API GetControllerState(void*, v3_bstream**) { return kOk; }
  // The module's parameters come first, then the 2,096 mapping parameters. With the module's 72
  // that makes 2,168.
  static int32_t V3_API ParameterCount(void*) { return kParameterCount + kMappedCount; }
  static v3_result V3_API ParameterInfo(void* self, int32_t index, v3_param_info* info) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) { return p.Info(index, info); });
  }
  static v3_result V3_API StringForValue(void* self, v3_param_id id, double normalized,
                                         v3_str_128 text) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      // NaN and infinities are refused, and finite values outside 0..1 are clamped.
      if (text == nullptr || !std::isfinite(normalized)) return kInvalidArg;
      normalized = std::clamp(normalized, 0.0, 1.0);
      // A module parameter shows its own text for the plain value; a mapping parameter shows a
      // MIDI number.
      const int32_t index = IndexOf(id);
      if (index >= 0) {
        CopyText16(text, 128, p.params_->ValueText(index, p.params_->PlainOf(index, normalized)));
        return kOk;
      }
      const int32_t mapped = MappedOf(id);
      if (mapped < 0) return kInvalidArg;
      // Pitch bend at 0.5 shows lround(8191.5) = 8192. A controller at 0.5 shows lround(63.5) =
      // 64.
      const double range = mapped % kMappedPerChannel == kPitchBend ? 16383.0 : 127.0;
      char number[16];
      // %ld matches lround's long result, and 16 bytes hold any value up to 16383.
      std::snprintf(number, sizeof number, "%ld", std::lround(normalized * range));
      CopyText16(text, 128, number);
      return kOk;
    });
  }
  static v3_result V3_API ValueForString(void* self, v3_param_id id, int16_t* text,
                                         double* normalized) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      const int32_t index = IndexOf(id);
      // Text is parsed only for module parameters. Mapping IDs and unknown IDs give kInvalidArg.
      if (text == nullptr || normalized == nullptr || index < 0) return kInvalidArg;
      double plain = 0.0;
      // The host's text, at most 128 UTF-16 units, is turned into UTF-8 for the parameter table.
      // Text the table cannot parse gives kFalse.
      if (!p.params_->TextToValue(index, Narrow(text, 128), plain)) return kFalse;
      *normalized = p.NormalizedOf(index, plain);
      return kOk;
    });
  }
  static double V3_API NormalizedToPlain(void* self, v3_param_id id, double normalized) {
    return Guarded(self, 0.0, [&](TVst3Plugin& p) {
      const int32_t index = IndexOf(id);
      // Module IDs use the table's own mapping. Any other ID is scaled as MIDI: by 16383 for pitch
      // bend and by 127 otherwise, so 0.5 on a controller gives 63.5.
      if (index >= 0) return p.params_->PlainOf(index, normalized);
      const int32_t mapped = MappedOf(id);
      return normalized * (mapped % kMappedPerChannel == kPitchBend ? 16383.0 : 127.0);
    });
  }
  static double V3_API PlainToNormalized(void* self, v3_param_id id, double plain) {
    return Guarded(self, 0.0, [&](TVst3Plugin& p) {
      const int32_t index = IndexOf(id);
      // The inverse of NormalizedToPlain: module IDs are clamped to 0..1, and a controller's 64
      // gives 64 / 127, about 0.504.
      if (index >= 0) return p.NormalizedOf(index, plain);
      const int32_t mapped = MappedOf(id);
      return plain / (mapped % kMappedPerChannel == kPitchBend ? 16383.0 : 127.0);
    });
  }
  static double V3_API ParamNormalized(void* self, v3_param_id id) {
    return Guarded(self, 0.0, [&](TVst3Plugin& p) {
      const int32_t index = IndexOf(id);
      // Mapping parameters always read 0: their values pass through as MIDI and are not stored.
      return index >= 0 ? p.Normalized(index) : 0.0;
    });
  }
  static v3_result V3_API SetParamNormalized(void* self, v3_param_id id, double normalized) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      const int32_t index = IndexOf(id);
      // A non-finite value is skipped, but the call still answers kOk for a valid ID.
      if (index >= 0 && std::isfinite(normalized))
        TBindingParameters::SetFromHost(
            *p.module_, index, p.params_->PlainOf(index, std::clamp(normalized, 0.0, 1.0)));
      // A mapping parameter's value is MIDI of a block, never a setting.
      return index >= 0 || MappedOf(id) >= 0 ? kOk : kInvalidArg;
    });
  }
  static v3_result V3_API SetComponentHandler(void* self, v3_component_handler** handler) {
    return Guarded(self, kInternalError, [&](TVst3Plugin& p) {
      // May be called again with another handler or with null; SetHandler moves the reference.
      p.SetHandler(handler);
      return kOk;
    });
  }
  static v3_plugin_view** V3_API CreateView(void* self, const char* name) {
    return Guarded(self, static_cast<v3_plugin_view**>(nullptr), [&](TVst3Plugin& p) {
      // A build without a GUI side registers no editor factory and offers no editor.
      if (name == nullptr || std::strcmp(name, "editor") != 0 || EditorFactory() == nullptr)
        return static_cast<v3_plugin_view**>(nullptr);
      // The view starts with one reference, which goes to the host. The view in turn holds a
      // reference on this plugin until the view is destroyed.
      return (new TVst3View(p))->Interface();
    });
  }

  // MIDI mapping [GUI]
  static v3_result V3_API ControllerAssignment(void*, int32_t bus, int16_t channel, int16_t cc,
                                               v3_param_id* id) {
    // Accepts bus 0, channels 0..15 and numbers 0..130, where 128..130 are pressure, pitch bend
    // and program change. Channel 1 controller 64 gives 0x10000 + 131 + 64 = 65731.
    if (id == nullptr || bus != 0 || channel < 0 || channel > 15 || cc < 0 ||
        cc >= kMappedPerChannel)
      return kFalse;
    *id = kMidiParamBase + static_cast<v3_param_id>(channel * kMappedPerChannel + cc);
    return kOk;
  }

  // --- the work behind them ------------------------------------------------------------------

  static int32_t IndexOf(v3_param_id id) noexcept {
    // ID 2081 is index 0, and with 72 parameters the last valid ID is 2152. Anything else gives
    // -1.
    return id >= kFirstParamId && id < kFirstParamId + kParameterCount
               ? static_cast<int32_t>(id - kFirstParamId)
               : -1;
  }
  // 65731 gives 195, which is channel 1 (195 / 131) and number 64 (195 % 131).
  static int32_t MappedOf(v3_param_id id) noexcept {
    return id >= kMidiParamBase && id < kMidiParamBase + kMappedCount
               ? static_cast<int32_t>(id - kMidiParamBase)
               : -1;
  }

  double NormalizedOf(int32_t index, double plain) const noexcept {
    const formats::TBindingParameter& p = (*params_)[index];
    // A linear scale between Min and Max, clamped: with Min 0 and Max 10, plain 2.5 gives 0.25. A
    // range where Max is not above Min always gives 0.
    return p.Max > p.Min ? std::clamp((plain - p.Min) / (p.Max - p.Min), 0.0, 1.0) : 0.0;
  }
  // The module's current reported value, normalised. It serves host reads, handler edits and the
  // output queues.
  double Normalized(int32_t index) const noexcept {
    return NormalizedOf(index, TBindingParameters::Reported(*module_, index));
  }

  // The new handler is referenced before the old one is released, so passing the handler already
  // held keeps it alive. Null releases the current one.
  void SetHandler(v3_component_handler** handler) noexcept {
    if (handler != nullptr) v3_cpp_obj_ref(handler);
    if (handler_ != nullptr) v3_cpp_obj_unref(handler_);
    handler_ = handler;
  }

  // Runs from SetActive(true) and SetupProcessing. Before any setup, the defaults of 44100 and
  // 1024 apply.
  void Setup() {
    module_->SetSampleRate(static_cast<float>(sampleRate_));
    module_->SetBlockSize(maxFrames_);
  }

  v3_result Info(int32_t index, v3_param_info* info) const {
    // Valid indexes cover the module's parameters followed by the mapping parameters. Anything
    // outside them gives kInvalidArg, with info left untouched.
    if (info == nullptr || index < 0 || index >= kParameterCount + kMappedCount) return kInvalidArg;
    *info = v3_param_info{};
    if (index < kParameterCount) {
      const formats::TBindingParameter& p = (*params_)[index];
      info->param_id = kFirstParamId + static_cast<v3_param_id>(index);
      CopyText16(info->title, 128, p.Name);
      CopyText16(info->short_title, 128, module_->ParameterProperties(index).ShortLabel);
      CopyText16(info->units, 128, p.Units);
      // The step count is the width of the range, rounded: Min 0 and Max 3 give 3 steps, which is
      // four values.
      info->step_count = static_cast<int32_t>(std::lround(p.Max - p.Min));
      info->default_normalised_value = NormalizedOf(index, p.Default);
      // A parameter with two or more value texts is shown as a list.
      info->flags = V3_PARAM_CAN_AUTOMATE | (p.Texts.size() >= 2 ? V3_PARAM_IS_LIST : 0);
      return kOk;
    }
    // Hidden and not automatable: hosts with a limit on parameters list ours first and
    // whole, and no host offers automation of raw MIDI.
    const int32_t mapped = index - kParameterCount;
    // Channels are shown counting from 1, so info index kParameterCount + 131 is channel 2, CC 0.
    const int32_t channel = mapped / kMappedPerChannel + 1;
    const int32_t number = mapped % kMappedPerChannel;
    // The same ID that ControllerAssignment gives for this channel and number.
    info->param_id = kMidiParamBase + static_cast<v3_param_id>(mapped);
    // 40 bytes hold the longest title, "MIDI Ch. 16 Pitch Bend", which is 22 characters.
    char title[40];
    if (number == kChannelPressure)
      std::snprintf(title, sizeof title, "MIDI Ch. %d Pressure", static_cast<int>(channel));
    else if (number == kPitchBend)
      std::snprintf(title, sizeof title, "MIDI Ch. %d Pitch Bend", static_cast<int>(channel));
    else if (number == kProgramChange)
      std::snprintf(title, sizeof title, "MIDI Ch. %d Program", static_cast<int>(channel));
    else
      std::snprintf(title, sizeof title, "MIDI Ch. %d CC %d", static_cast<int>(channel),
                    static_cast<int>(number));
    CopyText16(info->title, 128, title);
    // The short title skips the first five characters, "MIDI ", and starts at "Ch.".
    CopyText16(info->short_title, 128, title + 5);
    // Pitch bend has 14-bit resolution; everything else is seven-bit.
    info->step_count = number == kPitchBend ? 16383 : 127;
    info->flags = V3_PARAM_IS_HIDDEN;
    return kOk;
  }

  // state [GUI]
  v3_result Save(v3_bstream** stream) {
    if (stream == nullptr) return kInvalidArg;
    // The whole state is built in memory first and only then written to the stream.
    const std::vector<uint8_t> bytes = formats::WriteSavedState(*module_, *params_);
    const bool written = formats::WriteAll(
        [stream](const uint8_t* data, size_t size) -> int64_t {
          int32_t done = 0;
          // One write asks for at most INT32_MAX bytes. It returns the count the stream reports,
          // or -1 when the stream fails.
          const auto ask = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
          if (v3_cpp_obj(stream)->write(stream, const_cast<uint8_t*>(data), ask, &done) != kOk)
            return -1;
          return done;
        },
        bytes);
    // When WriteAll reports failure the answer is kFalse, not an error code.
    return written ? kOk : kFalse;
  }

  v3_result Load(v3_bstream** stream) {
    if (stream == nullptr) return kInvalidArg;
    std::vector<uint8_t> bytes;
    formats::TSavedState state;
    // Read and understood whole before anything changes: a short or failing stream leaves
    // the instance as it was.
    if (!formats::ReadSavedState(
            [stream](uint8_t* data, size_t size) -> int64_t {
              int32_t done = 0;
              if (v3_cpp_obj(stream)->read(stream, data, static_cast<int32_t>(size), &done) != kOk)
                return -1;
              return done;
            },
            bytes) ||
        !formats::ParseSavedState(bytes, state))
      return kFalse;
    // While loading_ is set, Automate ignores the module's changes. Applying a state therefore
    // neither marks changes nor calls the handler.
    loading_.store(true, std::memory_order_relaxed);
    bool loaded = false;
    // If applying throws, loading_ is still cleared below and the load answers kFalse.
    try {
      loaded = formats::ApplySavedState(*module_, *params_, state);
    } catch (...) {
    }
    loading_.store(false, std::memory_order_relaxed);
    // No restart request: hosts read the values after a component state anyway, and one
    // host blocks inside its preset loading when asked to.
    return loaded ? kOk : kFalse;
  }

  // [audio] The common block (no input, nothing to report) stays on a short path; the rest
  // is out of line.
  v3_result Process(v3_process_data& data) noexcept {
    // Set for the whole block so GetTimeInfo and ProcessEvents can reach the context and the
    // output list. It is cleared before returning.
    process_ = &data;
    // Parameter changes come first, because their mapped MIDI must be in input_ before the events
    // are merged in.
    if (v3_param_changes** changes = data.input_params) {
      const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
      if (count > 0) ReadParameters(changes, count);
    }
    // Events join the same time-ordered list as the mapped MIDI.
    if (v3_event_list** events = data.input_events) {
      const uint32_t count = v3_cpp_obj(events)->get_event_count(events);
      if (count > 0) ReadEvents(events, count);
    }
    // The module gets all of the block's input MIDI in one call, before it renders.
    if (pending_ != 0) DeliverInput();
    // Without an output bus, or with 64-bit samples, the module is still called, with no channels
    // and the block's frame count.
    v3_audio_bus_buffers* bus = data.num_output_buses > 0 ? data.outputs : nullptr;
    float* const* outputs = nullptr;
    int32_t channels = 0;
    if (bus != nullptr && data.symbolic_sample_size == V3_SAMPLE_32 &&
        bus->channel_buffers_32 != nullptr) {
      outputs = bus->channel_buffers_32;
      // At most two channels are handed over, even if the host offers more.
      channels = std::min(bus->num_channels, 2);
    }
    module_->ProcessReplacing(nullptr, outputs, channels, data.nframes);
    // Each handed-over channel is marked silent: bit 0 for one channel, bits 0 and 1 (the value 3)
    // for two.
    if (channels > 0) bus->channel_silence_bitset = channels == 2 ? 3 : 1;
    // What the input changed on the plugin's side (a learn) is reported with this block.
    if (changes_.Pending() && data.output_params != nullptr) TakeChanges(data.output_params);
    process_ = nullptr;
    return kOk;
  }

  // [audio] The host's parameter changes in order (a queue's last point is its value at the
  // block's end); mapped MIDI and events merged into one list in time order.
  [[gnu::noinline]] void ReadParameters(v3_param_changes** changes, int32_t count) noexcept {
    // Every point of a module parameter's queue is applied in order, so the last point sets the
    // value the block ends with. Point offsets are not used for module parameters.
    for (int32_t q = 0; q < count; ++q) {
      v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
      if (queue == nullptr) continue;
      const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
      const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
      if (const int32_t index = IndexOf(id); index >= 0) {
        for (int32_t i = 0; i < points; ++i) {
          int32_t offset = 0;
          double value = 0.0;
          // A point the host cannot deliver is skipped; the loop goes on to the next one.
          if (v3_cpp_obj(queue)->get_point(queue, i, &offset, &value) != kOk) continue;
          if (std::isfinite(value))
            TBindingParameters::SetFromHost(*module_, index,
                                            params_->PlainOf(index, std::clamp(value, 0.0, 1.0)));
        }
      } else if (const int32_t mapped = MappedOf(id); mapped >= 0) {
        for (int32_t i = 0; i < points; ++i) {
          int32_t offset = 0;
          double value = 0.0;
          if (v3_cpp_obj(queue)->get_point(queue, i, &offset, &value) != kOk) continue;
          // Each point of a mapped queue becomes one MIDI message at that point's offset.
          AddMapped(mapped, offset, value);
        }
      }
    }
  }

  [[gnu::noinline]] void ReadEvents(v3_event_list** events, uint32_t count) noexcept {
    v3_event e{};
    // An event the host fails to return is skipped.
    for (uint32_t i = 0; i < count; ++i)
      if (v3_cpp_obj(events)->get_event(events, static_cast<int32_t>(i), &e) == kOk) AddEvent(e);
  }

  [[gnu::noinline]] void DeliverInput() noexcept {
    // Hands the whole block's list to the module as one span and empties it for the next block.
    module_->ProcessEvents({input_.data(), pending_});
    pending_ = 0;
  }

  void Push(uint8_t status, uint8_t d1, uint8_t d2, int32_t offset) noexcept {
    // Once 2048 messages are waiting, any further ones in this block are dropped.
    if (pending_ == input_.size()) return;
    // A negative offset is moved to frame 0.
    const TVstMidiEvent m = TVstMidiEvent::Make(status, d1, d2, std::max(offset, 0));
    // Insertion keeps time order and the host's order at equal times; lists arrive sorted,
    // so this is one comparison per event.
    size_t at = pending_;
    // "Strictly greater" keeps equal times in arrival order. Inserting offset 5 into [0, 5, 9]
    // gives [0, 5, 5, 9], with the new message after the first 5.
    while (at > 0 && input_[at - 1].DeltaFrames > m.DeltaFrames) {
      input_[at] = input_[at - 1];
      --at;
    }
    input_[at] = m;
    ++pending_;
  }

  void AddMapped(int32_t mapped, int32_t offset, double value) noexcept {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    // Mapped 195 is channel 1, number 64, which becomes controller 64 on status B1.
    const auto channel = static_cast<uint8_t>(mapped / kMappedPerChannel);
    const int32_t number = mapped % kMappedPerChannel;
    // Hosts send a controller's value as value / 127 (pitch bend / 16383), in single
    // precision on the way: rounding gets the value back, truncating loses one.
    switch (number) {
      case kChannelPressure:
        Push(static_cast<uint8_t>(0xD0 | channel), ToSeven(value), 0, offset);
        break;
      case kPitchBend: {
        // 0.5 gives lround(8191.5) = 8192, sent as low seven bits 0 and high seven bits 64.
        const auto bend = static_cast<uint16_t>(std::lround(value * 16383.0));
        Push(static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(bend & 0x7F),
             static_cast<uint8_t>(bend >> 7), offset);
        break;
      }
      case kProgramChange:
        Push(static_cast<uint8_t>(0xC0 | channel), ToSeven(value), 0, offset);
        break;
      default:
        Push(static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), ToSeven(value),
             offset);
        break;
    }
  }

  void AddEvent(const v3_event& e) noexcept {
    switch (e.type) {
      case V3_EVENT_NOTE_ON: {
        // Notes outside the 16 channels or the 128 pitches are dropped.
        if (e.note_on.channel < 0 || e.note_on.channel > 15 || e.note_on.pitch < 0 ||
            e.note_on.pitch > 127)
          break;
        uint8_t v = ToSeven(e.note_on.velocity);
        if (v == 0) v = 1;  // velocity 0 would end the note
        Push(static_cast<uint8_t>(0x90 | e.note_on.channel), static_cast<uint8_t>(e.note_on.pitch),
             v, e.sample_offset);
        break;
      }
      case V3_EVENT_NOTE_OFF:
        if (e.note_off.channel < 0 || e.note_off.channel > 15 || e.note_off.pitch < 0 ||
            e.note_off.pitch > 127)
          break;
        // The note-off velocity is passed through, and it may be 0.
        Push(static_cast<uint8_t>(0x80 | e.note_off.channel),
             static_cast<uint8_t>(e.note_off.pitch), ToSeven(e.note_off.velocity), e.sample_offset);
        break;
      case V3_EVENT_POLY_PRESSURE:
        if (e.poly_pressure.channel < 0 || e.poly_pressure.channel > 15 ||
            e.poly_pressure.pitch < 0 || e.poly_pressure.pitch > 127)
          break;
        Push(static_cast<uint8_t>(0xA0 | e.poly_pressure.channel),
             static_cast<uint8_t>(e.poly_pressure.pitch), ToSeven(e.poly_pressure.pressure),
             e.sample_offset);
        break;
      default:
        break;  // system exclusive and the note expressions are not the module's
    }
  }

  // A module message as VST3 carries it; false for what it cannot (system messages).
  static bool ToEvent(const TVstMidiEvent& m, v3_event& e) noexcept {
    const uint8_t status = m.MidiData[0];
    // Data bytes are masked to seven bits, so every value stays inside the MIDI range.
    const uint8_t d1 = m.MidiData[1] & 0x7F, d2 = m.MidiData[2] & 0x7F;
    const auto channel = static_cast<int8_t>(status & 0x0F);
    e = v3_event{};
    // The module's frame offset becomes the event's offset unchanged.
    e.sample_offset = m.DeltaFrames;
    switch (status & 0xF0) {
      case 0x90:
        // In MIDI a note-on with velocity 0 is a note-off, so it falls through and is sent as one.
        if (d2 != 0) {
          e.type = V3_EVENT_NOTE_ON;
          e.note_on.channel = channel;
          e.note_on.pitch = d1;
          e.note_on.velocity = static_cast<float>(d2) / 127.0f;
          // -1 marks an event that carries no note id.
          e.note_on.note_id = -1;
          return true;
        }
        [[fallthrough]];
      case 0x80:
        e.type = V3_EVENT_NOTE_OFF;
        e.note_off.channel = channel;
        e.note_off.pitch = d1;
        e.note_off.velocity = static_cast<float>(d2) / 127.0f;
        e.note_off.note_id = -1;
        return true;
      case 0xA0:
        e.type = V3_EVENT_POLY_PRESSURE;
        e.poly_pressure.channel = channel;
        e.poly_pressure.pitch = d1;
        e.poly_pressure.pressure = static_cast<float>(d2) / 127.0f;
        e.poly_pressure.note_id = -1;
        return true;
      case 0xB0:
        // Controllers go out as legacy MIDI CC events, with the controller number as the CC
        // number.
        return Legacy(e, channel, d1, static_cast<int8_t>(d2), 0);
      case 0xC0:
        // Program change, pressure and pitch bend use the numbers 130, 128 and 129, the same ones
        // the mapping parameters use.
        return Legacy(e, channel, kProgramChange, static_cast<int8_t>(d1), 0);
      case 0xD0:
        return Legacy(e, channel, kChannelPressure, static_cast<int8_t>(d1), 0);
      case 0xE0:  // value the low seven bits, value2 the high
        // A bend of 8192 arrives as d1 0 and d2 64, and leaves as value 0 and value2 64.
        return Legacy(e, channel, kPitchBend, static_cast<int8_t>(d1), static_cast<int8_t>(d2));
      default:
        return false;
    }
  }
  // Always returns true, so ToEvent can return its result directly.
  static bool Legacy(v3_event& e, int8_t channel, int32_t number, int8_t value,
                     int8_t value2) noexcept {
    e.type = V3_EVENT_LEGACY_MIDI_CC_OUT;
    e.midi_cc_out.channel = channel;
    e.midi_cc_out.cc_number = static_cast<uint8_t>(number);
    e.midi_cc_out.value = value;
    e.midi_cc_out.value2 = value2;
    return true;
  }

  // [audio] Parameters changed on the plugin's side, reported at the block's start.
  [[gnu::noinline]] void TakeChanges(v3_param_changes** out) noexcept {
    // Take hands over each marked index; the bool it also passes is not used here.
    changes_.Take([&](size_t index, bool) {
      v3_param_id id = kFirstParamId + static_cast<v3_param_id>(index);
      int32_t slot = 0;
      // One queue for each changed parameter. When the host answers null, that change is not
      // reported.
      v3_param_value_queue** queue = v3_cpp_obj(out)->add_param_data(out, &id, &slot);
      if (queue == nullptr) return;
      int32_t point = 0;
      // One point at offset 0, carrying the value the module reports after the block has rendered.
      v3_cpp_obj(queue)->add_point(queue, 0, Normalized(static_cast<int32_t>(index)), &point);
    });
  }

  // Shared by all instances; each face's vtable pointer points at one of these.
  static const v3_component_cpp kComponentVtable;
  static const v3_audio_processor_cpp kProcessorVtable;
  static const v3_edit_controller_cpp kControllerVtable;
  static const v3_midi_mapping_cpp kMappingVtable;
  static const v3_process_context_requirements_cpp kRequirementsVtable;

  // Five faces of one object. Query hands out their addresses, and OwnerOf finds this object from
  // any of them.
  TFace component_{&kComponentVtable, this};
  TFace processor_{&kProcessorVtable, this};
  TFace controller_{&kControllerVtable, this};
  TFace mapping_{&kMappingVtable, this};
  TFace requirements_{&kRequirementsVtable, this};
  // Starts at 1. CreateInstance drops that reference once the host's query has taken its own.
  std::atomic<uint32_t> refs_{1};

  std::unique_ptr<TVSTPlugin> module_;
  std::unique_ptr<TBindingParameters> params_;
  v3_component_handler** handler_ = nullptr;  // [GUI]
  // The default rate until SetupProcessing supplies the host's.
  double sampleRate_ = 44100.0;
  int32_t maxFrames_ = 1024;
  // Set only while ApplySavedState runs, and read by Automate.
  std::atomic<bool> loading_{false};
  // The thread running the editor's idle, none outside it: a change made there is the
  // editor's, any other (a learn while a block runs) goes out with a block.
  std::atomic<std::thread::id> editorThread_{};
  v3_process_data* process_ = nullptr;  // [audio] the block that runs
  // GetTimeInfo fills this and returns it by pointer.
  TVstTimeInfo time_{};
  // Fixed storage for one block's input MIDI, filled by Push and emptied by DeliverInput.
  std::array<TVstMidiEvent, kMaxInputEvents> input_{};
  // The number of messages in input_; it is back to zero after each block's DeliverInput.
  size_t pending_ = 0;
  // One flag per module parameter, marked by Automate and cleared by TakeChanges.
  formats::TParamChanges<kParameterCount> changes_;
  formats::TEventScratch scratch_{};  // [audio]
};

// The slot order follows the interface: the base unknown, the plugin base, then the component's
// calls.
const v3_component_cpp TVst3Plugin::kComponentVtable = {
    {Query, RefEntry, UnrefEntry},
    {Initialize, Terminate},
    {ControllerClassId, SetIoMode, BusCount, BusInfo, RoutingInfo, ActivateBus, SetActive, SetState,
     GetState}};

// NoSamples fills both the latency slot and the tail slot.
const v3_audio_processor_cpp TVst3Plugin::kProcessorVtable = {
    {Query, RefEntry, UnrefEntry},
    {SetBusArrangements, BusArrangement, CanProcessSampleSize, NoSamples, SetupProcessing,
     SetProcessing, ProcessEntry, NoSamples}};

// The same Initialize and Terminate as the component's, since both are this one object.
const v3_edit_controller_cpp TVst3Plugin::kControllerVtable = {
    {Query, RefEntry, UnrefEntry},
    {Initialize, Terminate},
    {SetComponentState, SetControllerState, GetControllerState, ParameterCount, ParameterInfo,
     StringForValue, ValueForString, NormalizedToPlain, PlainToNormalized, ParamNormalized,
     SetParamNormalized, SetComponentHandler, CreateView}};

const v3_midi_mapping_cpp TVst3Plugin::kMappingVtable = {{Query, RefEntry, UnrefEntry},
                                                         {ControllerAssignment}};

const v3_process_context_requirements_cpp TVst3Plugin::kRequirementsVtable = {
    {Query, RefEntry, UnrefEntry}, {ContextRequirements}};

// --- the view's work -----------------------------------------------------------------------

TVst3View::TVst3View(TVst3Plugin& plugin) : plugin_(plugin) {
  // Paired with the Unref in the destructor.
  plugin_.Ref();
}

TVst3View::~TVst3View() {
  // Close stops the timer and destroys the editor before the references are released, so the
  // editor is gone before the plugin can be deleted.
  Close();
  if (frame_ != nullptr) v3_cpp_obj_unref(frame_);
  // This may be the plugin's last reference, so it comes last.
  plugin_.Unref();
}

v3_result V3_API TVst3View::Query(void* self, const v3_tuid iid, void** obj) {
  if (obj == nullptr) return kInvalidArg;
  *obj = nullptr;
  TVst3View& v = Of(self);
  void* face = nullptr;
  // The base unknown and the plugin-view id give the view face; the timer-handler id gives the
  // timer face.
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
    face = &v.view_;
  else if (v3_tuid_match(iid, v3_timer_handler_iid))
    face = &v.timer_;
  if (face == nullptr) return kNoInterface;
  // Ref(self) works from either face, because both name this view as their owner.
  Ref(self);
  *obj = face;
  return kOk;
}

uint32_t V3_API TVst3View::Unref(void* self) {
  TVst3View& v = Of(self);
  const uint32_t left = v.refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete &v;
  return left;
}

v3_result TVst3View::Attach(void* parent, const char* type) {
  // A null parent, a null type, or a type other than the platform's window is refused.
  if (parent == nullptr || type == nullptr || std::strcmp(type, kPlatform) != 0) return kInvalidArg;
  // A second Attach without Removed is refused, and the first editor stays.
  if (editor_) return kFalse;
  IEditorFactory* factory = EditorFactory();
  if (factory == nullptr) return kFalse;
#ifndef _WIN32
  // Frames come from the host's run loop; without one the window would never paint.
  if (frame_ == nullptr || v3_cpp_obj_query_interface(frame_, v3_run_loop_iid, &runLoop_) != kOk ||
      runLoop_ == nullptr) {
    // Clears whatever value the failed query left behind.
    runLoop_ = nullptr;
    return kFalse;
  }
#endif
  plugin_.Module().ApplySkin();
  // No display, or a parent that does not exist: the factory answers null, the host lives on.
  editor_ = factory->OpenEditor(plugin_.Module(), reinterpret_cast<uintptr_t>(parent));
  if (!editor_) {
    // Close also releases the run loop that was taken above.
    Close();
    return kFalse;
  }
#ifdef _WIN32
  // A thread timer with no window. Its callback gets only this id, which is why Timers() maps ids
  // to views.
  windowsTimer_ = SetTimer(nullptr, 0, kEditorTimerMs, &WindowsTimer);
  if (windowsTimer_ == 0) {
    Close();
    return kFalse;
  }
  Timers().push_back({windowsTimer_, this});
#else
  // The run loop calls back through timer_, whose owner is this view, and so reaches OnTimer.
  if (v3_cpp_obj(runLoop_)->register_timer(runLoop_, reinterpret_cast<v3_timer_handler**>(&timer_),
                                           kEditorTimerMs) != kOk) {
    Close();
    return kFalse;
  }
  timerSet_ = true;
#endif
  return kOk;
}

v3_result TVst3View::Size(v3_view_rect* rect) const {
  if (rect == nullptr) return kInvalidArg;
  int32_t w = 0, h = 0;
  // When EditorSizeOf reports no size the answer is kFalse and rect stays untouched.
  if (!EditorSizeOf(editor_.get(), w, h)) return kFalse;
  *rect = v3_view_rect{0, 0, w, h};
  return kOk;
}

void TVst3View::Idle() {
  if (!editor_) return;
  // Marks this thread as the editor's for the whole idle, even if something throws. Automate calls
  // made inside the idle then go straight to the handler.
  struct TInEditor {
    TVst3Plugin& Plugin;
    explicit TInEditor(TVst3Plugin& p) : Plugin(p) { Plugin.EnterEditor(); }
    ~TInEditor() { Plugin.LeaveEditor(); }
  } inEditor(plugin_);
  plugin_.Module().EditIdle();
  if (editor_) editor_->Idle();
}

void TVst3View::Close() noexcept {
#ifdef _WIN32
  if (windowsTimer_ != 0) {
    KillTimer(nullptr, windowsTimer_);
    auto& timers = Timers();
    // Removes every entry for this view, so WindowsTimer no longer reaches it.
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [this](const TTimer& t) { return t.View == this; }),
                 timers.end());
    windowsTimer_ = 0;
  }
#else
  if (runLoop_ != nullptr) {
    if (timerSet_)
      v3_cpp_obj(runLoop_)->unregister_timer(runLoop_,
                                             reinterpret_cast<v3_timer_handler**>(&timer_));
    // The run loop reference came from query_interface in Attach and is released here.
    v3_cpp_obj_unref(runLoop_);
    runLoop_ = nullptr;
  }
  timerSet_ = false;
#endif
  // Destroying the editor may throw. Close is noexcept and runs from the destructor, so the
  // exception stops here.
  try {
    editor_.reset();
  } catch (...) {
  }
}

// OnKey fills both the key-down and the key-up slot.
const v3_plugin_view_cpp TVst3View::kViewVtable = {
    {Query, Ref, Unref},
    {IsPlatformTypeSupported, Attached, Removed, OnWheel, OnKey, OnKey, GetSize, OnSize, OnFocus,
     SetFrame, CanResize, CheckSizeConstraint}};

const v3_timer_handler_cpp TVst3View::kTimerVtable = {{Query, Ref, Unref}, {OnTimer}};

// --- the factory ---------------------------------------------------------------------------

struct TFactory {
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (obj == nullptr) return kInvalidArg;
    // All four factory ids give this same object, whose vtable has room for the third version and
    // so also covers the two before it.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
        v3_tuid_match(iid, v3_plugin_factory_2_iid) ||
        v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
      *obj = self;
      return kOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // One factory for the library's life.
  static uint32_t V3_API Refs(void*) { return 1; }

  static v3_result V3_API FactoryInfo(void*, v3_factory_info* info) {
    if (info == nullptr) return kInvalidArg;
    *info = v3_factory_info{};
    CopyText(info->vendor, sizeof info->vendor, kVendor);
    // The existing note marks 0x10 as the UTF-16 flag; no other factory flag is set.
    info->flags = 0x10;  // texts in UTF-16
    return kOk;
  }
  // The component only: the host asks it for its controller, the same object.
  static int32_t V3_API ClassCount(void*) { return 1; }
  static v3_result V3_API ClassInfo(void*, int32_t index, v3_class_info* info) {
    if (info == nullptr || index != 0) return kInvalidArg;
    *info = v3_class_info{};
    std::memcpy(info->class_id, kComponentWords, sizeof(v3_tuid));
    // The largest int32 value, so instances are not limited.
    info->cardinality = 0x7FFFFFFF;
    CopyText(info->category, sizeof info->category, "Audio Module Class");
    CopyText(info->name, sizeof info->name, kName);
    return kOk;
  }
  static v3_result V3_API CreateInstance(void*, const v3_tuid cid, const v3_tuid iid, void** obj) {
    if (obj == nullptr) return kInvalidArg;
    *obj = nullptr;
    // Only the component's id creates an instance; the controller's id is refused.
    if (!IsClass(cid, kComponentWords)) return kNoInterface;
    try {
      // The new object holds one reference, from its constructor.
      auto* plugin = new TVst3Plugin();
      void* face = nullptr;
      // The component face's first word is its vtable pointer. The query goes through that table
      // exactly as a host's call would.
      const auto* unknown =
          static_cast<const v3_funknown*>(*static_cast<void**>(plugin->Component()));
      const v3_result r = unknown->query_interface(plugin->Component(), iid, &face);
      // After a successful query the count is 2, and this leaves the host's 1. After a failed
      // query it falls to 0 and the object is deleted.
      plugin->Unref();  // the query's reference is the host's
      if (r != kOk) return r;
      *obj = face;
      return kOk;
    } catch (...) {
      return kInternalError;
    }
  }
  static v3_result V3_API ClassInfo2(void*, int32_t index, v3_class_info_2* info) {
    if (info == nullptr || index != 0) return kInvalidArg;
    *info = v3_class_info_2{};
    // The same entry as ClassInfo, plus subcategories, vendor, version and SDK text, all 8-bit.
    std::memcpy(info->class_id, kComponentWords, sizeof(v3_tuid));
    info->cardinality = 0x7FFFFFFF;
    CopyText(info->category, sizeof info->category, "Audio Module Class");
    CopyText(info->name, sizeof info->name, kName);
    CopyText(info->sub_categories, sizeof info->sub_categories, kCategories);
    CopyText(info->vendor, sizeof info->vendor, kVendor);
    CopyText(info->version, sizeof info->version, kVersion);
    CopyText(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
    return kOk;
  }
  static v3_result V3_API ClassInfo3(void*, int32_t index, v3_class_info_3* info) {
    if (info == nullptr || index != 0) return kInvalidArg;
    *info = v3_class_info_3{};
    std::memcpy(info->class_id, kComponentWords, sizeof(v3_tuid));
    info->cardinality = 0x7FFFFFFF;
    CopyText(info->category, sizeof info->category, "Audio Module Class");
    // In version 3 the name, vendor, version and SDK text are UTF-16 with 64 units each; the
    // category and subcategories stay 8-bit.
    CopyText16(info->name, 64, kName);
    CopyText(info->sub_categories, sizeof info->sub_categories, kCategories);
    CopyText16(info->vendor, 64, kVendor);
    CopyText16(info->version, 64, kVersion);
    CopyText16(info->sdk_version, 64, kSdkVersion);
    return kOk;
  }
  // The host context is accepted and not kept.
  static v3_result V3_API SetHostContext(void*, v3_funknown**) { return kOk; }

  static const v3_plugin_factory_cpp kVtable;
  // The member makes the object's first word its vtable pointer, which is all a host reads of it.
  const v3_plugin_factory_cpp* Vtable = &kVtable;
};

// Refs fills both the add-reference and the release slot, so both answer 1 and nothing is freed.
const v3_plugin_factory_cpp TFactory::kVtable = {
    {Query, Refs, Refs},
    {FactoryInfo, ClassCount, ClassInfo, CreateInstance},
    {ClassInfo2},
    {ClassInfo3, SetHostContext}};

// One static instance for the library's life.
TFactory gFactory;

}  // namespace

// Every call gives the same factory, which GetPluginFactory passes on to the host.
void* PluginFactory() noexcept {
  return &gFactory;
}

}  // namespace glimmerax::vst3
