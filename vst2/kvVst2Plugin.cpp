// The VST 2.x binding: the entry point, the plugin record and the dispatcher. Every call
// from the host ends here and is wrapped, so no exception ever crosses the C interface.
#include "kvVst2Plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kvDialogService.h"
#include "kvEditorFactory.h"
#include "kvPlugin.h"
#include "kvSystem.h"

namespace glimmerax::vst2 {

namespace {

constexpr int32_t kUniqueId = FourCC('k', 'v', '0', '3');
constexpr int32_t kVersion = 1000;
constexpr int32_t kVstVersion = 2400;
// Texts are never cut to the interface's 8 characters, but never written past 63 bytes
// either: no host buffer we know of is smaller than 64.
constexpr size_t kMaxHostText = 63;

constexpr std::string_view kCanDoYes[] = {"sendVstEvents", "sendVstMidiEvent",
                                          "receiveVstMidiEvent", "2in2out"};
constexpr std::string_view kCanDoNo[] = {"receiveVstEvents",
                                         "receiveVstTimeInfo",
                                         "sendVstTimeInfo",
                                         "offline",
                                         "plugAsChannelInsert",
                                         "plugAsSend",
                                         "mixDryWet",
                                         "noRealTime",
                                         "multipass",
                                         "metapass",
                                         "1in1out",
                                         "1in2out",
                                         "2in1out",
                                         "2in4out",
                                         "4in2out",
                                         "4in4out",
                                         "4in8out",
                                         "8in4out",
                                         "8in8out",
                                         "midiProgramNames",
                                         "conformsToWindowRules",
                                         "LiveWithoutToolbar",
                                         "bypass",
                                         "ChainPluginAPI"};

// Copies a UTF-8 text into a host buffer in the host's 8-bit encoding, cut at a character
// boundary (an ANSI text is never longer than its UTF-8 form).
void CopyText(void* ptr, std::string_view text, size_t max = kMaxHostText) {
  if (ptr == nullptr) return;
  size_t n = std::min(text.size(), max);
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  const std::string host = platform::Utf8ToHostText(text.substr(0, n));
  n = std::min(host.size(), max);
  std::memcpy(ptr, host.data(), n);
  static_cast<char*>(ptr)[n] = '\0';
}

class TVst2Instance;

#ifdef _WIN32
// Without an editor window, a Windows host's user sees the instance's messages in a system
// message box, centred on the screen; where none can be shown, they go to standard error.
class TSystemMessageBox final : public IDialogService {
 public:
  void ShowMessage(const TMessageDialogRequest& r, TMessageDialogDone done) override {
    const TModalResult result =
        platform::ShowSystemMessageBox(r.Text, r.Caption, static_cast<int>(r.Kind), r.Buttons);
    if (result == 0)
      ShowMessageWithoutWindow(r, done);
    else if (done)
      done(result);
  }
  void InputText(const TInputTextRequest& r, TInputTextDone done) override {
    InputTextWithoutWindow(r, done);
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone done) override {
    InputNumberWithoutWindow(r, done);
  }
};
#endif

// The plugin record the host holds, with the way back to its instance. The record comes
// first, so the host's AEffect pointer is the record's address.
struct TEffectRecord {
  AEffect Effect{};
  TVst2Instance* Instance = nullptr;
};
static_assert(std::is_standard_layout_v<TEffectRecord>);

// The host face of one instance.
class TVst2Instance final : public IVSTHost {
 public:
  explicit TVst2Instance(AudioMasterCallback audioMaster)
      : record_(std::make_unique<TEffectRecord>()), audioMaster_(audioMaster) {
    record_->Instance = this;
  }

  static TVst2Instance* From(AEffect* effect) noexcept {
    if (effect == nullptr || effect->magic != kEffectMagic) return nullptr;
    return reinterpret_cast<TEffectRecord*>(effect)->Instance;
  }

  AEffect& Effect() noexcept { return record_->Effect; }
  std::unique_ptr<TEffectRecord> TakeRecord() noexcept { return std::move(record_); }

  TVSTPlugin& Module() noexcept { return *module_; }
  bool Create();
  intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  void Process(float** outputs, int32_t frames, bool replacing) noexcept;
  void DeliverEvents(const VstEvents* events) noexcept;

  // IVSTHost
  const TVstTimeInfo* GetTimeInfo(int32_t filter) noexcept override;
  void Automate(int32_t index, float normalized) noexcept override;
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override;
  bool GetProductString(std::string& name) noexcept override;

 private:
  intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept {
    return audioMaster_ != nullptr ? audioMaster_(&record_->Effect, opcode, index, value, ptr, opt)
                                   : 0;
  }
  intptr_t CanDo(const char* text) const noexcept;
  intptr_t ParameterProperties(int32_t index, void* ptr) const;
  intptr_t EditOpen(void* parent);
  intptr_t EditGetRect(void* ptr);

  std::unique_ptr<TEffectRecord> record_;
  AudioMasterCallback audioMaster_;
#ifdef _WIN32
  TSystemMessageBox systemBox_;  // outlives the module that refers to it
#endif
  std::unique_ptr<TVSTPlugin> module_;
  // Declared after the module: an open editor goes before the module it shows.
  std::unique_ptr<IEditorWindow> editor_;
  ERect editorRect_{};
  TVstTimeInfo time_{};
  // The block's output as the host reads it: fixed arrays, filled on the processing thread.
  struct TOutEvents {
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    std::array<VstEvent*, TMidiOutQueue::kCapacity> events{};
  } outEvents_;
  std::array<VstMidiEvent, TMidiOutQueue::kCapacity> outMidi_{};
};

// --- C callbacks ----------------------------------------------------------------------

intptr_t KV_VST_CALLBACK DispatcherProcedure(AEffect* effect, int32_t opcode, int32_t index,
                                             intptr_t value, void* ptr, float opt);

void KV_VST_CALLBACK ProcessReplacingProcedure(AEffect* effect, float** /*inputs*/, float** outputs,
                                               int32_t frames) {
  if (TVst2Instance* self = TVst2Instance::From(effect)) self->Process(outputs, frames, true);
}

// The old accumulating call: adding silence changes nothing, but the MIDI still runs.
void KV_VST_CALLBACK ProcessProcedure(AEffect* effect, float** /*inputs*/, float** outputs,
                                      int32_t frames) {
  if (TVst2Instance* self = TVst2Instance::From(effect)) self->Process(outputs, frames, false);
}

void KV_VST_CALLBACK ProcessDoubleProcedure(AEffect* effect, double** /*inputs*/, double** outputs,
                                            int32_t frames) {
  TVst2Instance* self = TVst2Instance::From(effect);
  if (self == nullptr) return;
  if (outputs != nullptr && frames > 0)
    for (int c = 0; c < 2; ++c)
      if (outputs[c] != nullptr) std::fill_n(outputs[c], frames, 0.0);
  self->Process(nullptr, frames, false);
}

void KV_VST_CALLBACK SetParameterProcedure(AEffect* effect, int32_t index, float value) {
  try {
    if (TVst2Instance* self = TVst2Instance::From(effect))
      self->Module().SetParameter(index, value);
  } catch (...) {
  }
}

float KV_VST_CALLBACK GetParameterProcedure(AEffect* effect, int32_t index) {
  TVst2Instance* self = TVst2Instance::From(effect);
  return self != nullptr ? self->Module().GetParameter(index) : 0.0f;
}

// What a closed instance answers, should a host still call it.
intptr_t KV_VST_CALLBACK ClosedDispatcher(AEffect*, int32_t, int32_t, intptr_t, void*, float) {
  return 0;
}
void KV_VST_CALLBACK ClosedProcess(AEffect*, float**, float**, int32_t) {}
void KV_VST_CALLBACK ClosedProcessDouble(AEffect*, double**, double**, int32_t) {}
void KV_VST_CALLBACK ClosedSetParameter(AEffect*, int32_t, float) {}
float KV_VST_CALLBACK ClosedGetParameter(AEffect*, int32_t) {
  return 0.0f;
}

// Closed records stay readable until the library unloads: a host that calls a closed
// instance finds callbacks that do nothing instead of freed memory.
struct TClosedRecords {
  std::mutex Mutex;
  std::vector<std::unique_ptr<TEffectRecord>> Records;
};
TClosedRecords& ClosedRecords() {
  static TClosedRecords records;
  return records;
}

void CloseInstance(TVst2Instance* self) {
  std::unique_ptr<TEffectRecord> record = self->TakeRecord();
  AEffect& e = record->Effect;
  e.dispatcher = ClosedDispatcher;
  e.process = ClosedProcess;
  e.processReplacing = ClosedProcess;
  e.processDoubleReplacing = ClosedProcessDouble;
  e.setParameter = ClosedSetParameter;
  e.getParameter = ClosedGetParameter;
  e.object = nullptr;
  record->Instance = nullptr;
  delete self;
  TClosedRecords& closed = ClosedRecords();
  std::lock_guard<std::mutex> lock(closed.Mutex);
  closed.Records.push_back(std::move(record));
}

// Everything but the per-block event delivery; out of line, so that the delivery does not
// pay for this frame.
[[gnu::noinline]] intptr_t DispatchOther(TVst2Instance* self, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt) noexcept {
  try {
    if (opcode == effClose) {
      CloseInstance(self);
      return 1;
    }
    return self->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

intptr_t KV_VST_CALLBACK DispatcherProcedure(AEffect* effect, int32_t opcode, int32_t index,
                                             intptr_t value, void* ptr, float opt) {
  TVst2Instance* self = TVst2Instance::From(effect);
  if (self == nullptr) return 0;
  if (opcode == effProcessEvents) {
    self->DeliverEvents(static_cast<const VstEvents*>(ptr));
    return 1;
  }
  return DispatchOther(self, opcode, index, value, ptr, opt);
}

// --- the instance -------------------------------------------------------------------------

bool TVst2Instance::Create() {
  module_ = std::make_unique<TVSTPlugin>();
#ifdef _WIN32
  // The binding opens no editor window that could take precedence. What creation raised
  // is shown now, as if the box had been there from the start.
  module_->SetDialogService(&systemBox_);
  for (const TMessageDialogRequest& r : module_->TakePendingMessages())
    systemBox_.ShowMessage(r, {});
#endif
  AEffect& Effect = record_->Effect;
  Effect.magic = kEffectMagic;
  Effect.dispatcher = DispatcherProcedure;
  Effect.process = ProcessProcedure;
  Effect.setParameter = SetParameterProcedure;
  Effect.getParameter = GetParameterProcedure;
  Effect.numPrograms = 1;
  Effect.numParams = module_->NumParams();
  Effect.numInputs = 0;
  Effect.numOutputs = 2;
  // A build without a GUI side registers no factory and offers no editor.
  Effect.flags = (EditorFactory() != nullptr ? effFlagsHasEditor : 0) | effFlagsCanReplacing |
                 effFlagsProgramChunks | effFlagsIsSynth;
  Effect.ioRatio = 1.0f;
  Effect.object = module_.get();
  Effect.uniqueID = kUniqueId;
  Effect.version = kVersion;
  Effect.processReplacing = ProcessReplacingProcedure;
  Effect.processDoubleReplacing = ProcessDoubleProcedure;
  for (size_t i = 0; i < outMidi_.size(); ++i) {
    outMidi_[i].type = kVstMidiType;
    outMidi_[i].byteSize = sizeof(VstMidiEvent);
    outEvents_.events[i] = reinterpret_cast<VstEvent*>(&outMidi_[i]);
  }

  // Only now is the module connected: its creation pushed its defaults to nobody.
  if (CallHost(audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    std::fputs("Glimmerax: AudioMaster Error\n", stderr);
    return false;
  }
  module_->Connect(this);
  module_->HostProductName();
  return true;
}

intptr_t TVst2Instance::CanDo(const char* text) const noexcept {
  if (text == nullptr) return 0;
  const std::string_view s(text);
  for (std::string_view yes : kCanDoYes)
    if (s == yes) return 1;
  for (std::string_view no : kCanDoNo)
    if (s == no) return -1;
  return 0;
}

intptr_t TVst2Instance::ParameterProperties(int32_t index, void* ptr) const {
  if (ptr == nullptr || index < 0 || index >= module_->NumParams()) return 0;
  const TParameterProperties& p = module_->ParameterProperties(index);
  VstParameterProperties props{};
  props.stepFloat = p.StepFloat;
  props.smallStepFloat = p.SmallStepFloat;
  props.largeStepFloat = p.LargeStepFloat;
  CopyText(props.label, p.DisplayName, sizeof props.label - 1);
  props.flags =
      kVstParameterUsesIntegerMinMax | kVstParameterUsesFloatStep | kVstParameterUsesIntStep;
  props.minInteger = p.MinInteger;
  props.maxInteger = p.MaxInteger;
  props.stepInteger = 1;
  props.largeStepInteger = p.LargeStepInteger;
  CopyText(props.shortLabel, p.ShortLabel, sizeof props.shortLabel - 1);
  std::memcpy(ptr, &props, sizeof props);
  return 1;
}

void TVst2Instance::DeliverEvents(const VstEvents* events) noexcept {
  if (events == nullptr || events->numEvents <= 0) return;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const VstEvent* e = events->events[i];
    if (e == nullptr || e->type != kVstMidiType) continue;
    const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
    const TVstMidiEvent event = TVstMidiEvent::Make(
        static_cast<uint8_t>(m->midiData[0]), static_cast<uint8_t>(m->midiData[1]),
        static_cast<uint8_t>(m->midiData[2]), m->deltaFrames);
    module_->ProcessEvents({&event, 1});
  }
}

intptr_t TVst2Instance::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  TVSTPlugin& m = *module_;
  switch (opcode) {
    case effOpen:
    case effMainsChanged:
    case effStartProcess:
    case effStopProcess:
    case effSetProgram:
    case effGetProgram:
    case effGetTailSize:
      return 0;
    case effGetProgramName:
      CopyText(ptr, "Default", kVstMaxProgNameLen);
      return 1;
    case effGetProgramNameIndexed:
      if (index != 0) return 0;
      CopyText(ptr, "Default", kVstMaxProgNameLen);
      return 1;
    case effGetParamLabel:
      CopyText(ptr, m.GetParamLabel(index));
      return 0;
    case effGetParamDisplay:
      CopyText(ptr, m.GetParamDisplay(index));
      return 0;
    case effGetParamName:
      CopyText(ptr, m.GetParamName(index));
      return 0;
    case effSetSampleRate:
      m.SetSampleRate(opt);
      return 0;
    case effSetBlockSize:
      m.SetBlockSize(static_cast<int32_t>(value));
      return 0;
    case effEditGetRect:
      return EditGetRect(ptr);
    case effEditOpen:
      return EditOpen(ptr);
    case effEditClose:
      if (!editor_) return 0;
      editor_.reset();
      return 1;
    case effEditIdle:
      m.EditIdle();
      if (editor_) editor_->Idle();
      return 0;
    case effGetChunk: {
      if (ptr == nullptr) return 0;
      // The module keeps the bytes per host thread until that thread asks again: hosts
      // read them after the call while another of their threads may save.
      const std::span<const uint8_t> bytes = m.HostGetChunk(index == 0);
      *static_cast<void**>(ptr) = const_cast<uint8_t*>(bytes.data());
      return static_cast<intptr_t>(bytes.size());
    }
    case effSetChunk: {
      if (ptr == nullptr || value <= 0) return 0;
      const auto* data = static_cast<const uint8_t*>(ptr);
      return m.HostSetChunk(index == 0, {data, static_cast<size_t>(value)}) ? 1 : 0;
    }
    case effProcessEvents:
      DeliverEvents(static_cast<const VstEvents*>(ptr));
      return 1;
    case effCanBeAutomated:
      return index >= 0 && index < m.NumParams() ? 1 : 0;
    case effGetPlugCategory:
      return kPlugCategSynth;
    case effGetEffectName:
    case effGetProductString:
      CopyText(ptr, "Glimmerax", kVstMaxEffectNameLen - 1);
      return 1;
    case effGetVendorString:
      CopyText(ptr, "Brastone", kVstMaxVendorStrLen - 1);
      return 1;
    case effGetVendorVersion:
      return kVersion;
    case effVendorSpecific:
      // "Whee": a wheel turn over the window moves the focus to the control under the mouse,
      // so that the wheel messages after it reach that control. The host goes on either way.
      if (value == FourCC('W', 'h', 'e', 'e') && editor_) editor_->FocusControlUnderMouse();
      return 0;
    case effCanDo:
      return CanDo(static_cast<const char*>(ptr));
    case effGetParameterProperties:
      return ParameterProperties(index, ptr);
    case effGetVstVersion:
      return kVstVersion;
    default:
      return 0;
  }
}

intptr_t TVst2Instance::EditOpen(void* parent) {
  // The skin applies before the window is made; its failure is reported and does not stop
  // the opening.
  module_->ApplySkin();
  IEditorFactory* factory = EditorFactory();
  if (parent == nullptr || factory == nullptr) return 0;
  editor_.reset();
  editor_ = factory->OpenEditor(*module_, reinterpret_cast<uintptr_t>(parent));
  return editor_ ? 1 : 0;
}

intptr_t TVst2Instance::EditGetRect(void* ptr) {
  if (ptr == nullptr || !editor_) return 0;
  editorRect_ =
      ERect{0, 0, static_cast<int16_t>(editor_->Height()), static_cast<int16_t>(editor_->Width())};
  *static_cast<ERect**>(ptr) = &editorRect_;
  return 1;
}

void TVst2Instance::Process(float** outputs, int32_t frames, bool replacing) noexcept {
  module_->ProcessReplacing(nullptr, replacing ? outputs : nullptr, 2, frames);
}

const TVstTimeInfo* TVst2Instance::GetTimeInfo(int32_t filter) noexcept {
  const auto* t =
      reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime, 0, filter, nullptr, 0.0f));
  if (t == nullptr) return nullptr;
  // What the module reads, nothing more: this runs every block.
  time_.PpqPos = t->ppqPos;
  time_.Tempo = t->tempo;
  time_.TimeSigNumerator = t->timeSigNumerator;
  time_.TimeSigDenominator = t->timeSigDenominator;
  time_.Flags = t->flags;
  return &time_;
}

void TVst2Instance::Automate(int32_t index, float normalized) noexcept {
  CallHost(audioMasterAutomate, index, 0, nullptr, normalized);
}

void TVst2Instance::ProcessEvents(std::span<const TVstMidiEvent> events) noexcept {
  const size_t n = std::min(events.size(), outMidi_.size());
  for (size_t i = 0; i < n; ++i) {
    // The records' constant fields were set at creation; a host may not change them.
    VstMidiEvent& out = outMidi_[i];
    out.deltaFrames = events[i].DeltaFrames;
    std::memcpy(out.midiData, events[i].MidiData.data(), sizeof out.midiData);  // 4th byte 0
  }
  outEvents_.numEvents = static_cast<int32_t>(n);
  CallHost(audioMasterProcessEvents, 0, 0, &outEvents_, 0.0f);
}

bool TVst2Instance::GetProductString(std::string& name) noexcept {
  try {
    char buffer[256] = {};
    if (CallHost(audioMasterGetProductString, 0, 0, buffer, 0.0f) == 0) return false;
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

AEffect* CreateEffect(AudioMasterCallback audioMaster) noexcept {
  if (audioMaster == nullptr) return nullptr;
  try {
    auto instance = std::make_unique<TVst2Instance>(audioMaster);
    if (!instance->Create()) return nullptr;
    return &instance.release()->Effect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace glimmerax::vst2
