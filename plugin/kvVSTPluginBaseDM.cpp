/*
 * Implements the host-facing side of the plugin base: parameter access between the host's
 * normalized values and each parameter's units, MIDI in and out, editor idle work, skin
 * application, and state saved and loaded as chunks. A saved state is an encoded image of version,
 * preset name, MIDI CC map and module state. Loads run inside a TLoadWindow, start from InitState
 * and apply whatever decoding produced. Saves that overlap a load on another thread hand out a
 * kept copy of the last state written while no load was running. The process-wide style and lowest
 * octave are held in atomics so they can be read without locks.
 */
#include "kvVSTPluginBaseDM.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "kvBytes.h"
#include "kvCommon.h"
#include "kvFiles.h"
#include "kvGuiStyle.h"
#include "kvMemoryStreamChunk.h"
#include "kvMessageDialog.h"
#include "kvStateCodec.h"

namespace glimmerax {

namespace {

// Every exception is swallowed because this is noexcept and is called from ApplySkin's catch
// handlers.
void ReportSkinError(IDialogOwner* owner, const std::string& what) noexcept {
  try {
    ShowMessageDialog(owner, "Error loading skin.\n\n\"" + what + "\"", "Load Skin",
                      TMsgDlgType::Warning, mbOK);
  } catch (...) {
  }
}

// Unlike ReportSkinError, this lets exceptions from the dialog reach the caller.
void ReportChunkError(IDialogOwner* owner, bool saving, const std::string& what) {
  ShowMessageDialog(owner,
                    std::string(saving ? "Error saving preset." : "Error loading preset.") +
                        "\n\n\"" + what + "\"",
                    saving ? "Save Preset" : "Load Preset", TMsgDlgType::Warning, mbOK);
}

// Relaxed order is enough because each value stands alone. The starting values match the settings
// defaults: style 0, lowest octave -2.
std::atomic<int32_t> gProcessStyle{0};
std::atomic<int8_t> gProcessLowestOctave{-2};

}  // namespace

int32_t ProcessStyle() noexcept {
  return gProcessStyle.load(std::memory_order_relaxed);
}
int8_t ProcessLowestOctave() noexcept {
  return gProcessLowestOctave.load(std::memory_order_relaxed);
}
void SetProcessStyle(int32_t style) noexcept {
  gProcessStyle.store(style, std::memory_order_relaxed);
}
void SetProcessLowestOctave(int8_t value) noexcept {
  gProcessLowestOctave.store(value, std::memory_order_relaxed);
}

// Any style outside 1..4, including 0, gives "Carbon".
const char* SkinStyleName(int32_t style) noexcept {
  switch (style) {
    case 1:
      return "Amakrits";
    case 2:
      return "Light";
    case 3:
      return "Luna";
    case 4:
      return "Smokey Quartz Kamri";
    default:
      return "Carbon";
  }
}

// The GUI carries the skins and installs the setter; a failure keeps the style in effect.
void TVSTPluginBase::ApplySkin() {
  // An out-of-range style is treated as 0, so the applied skin and the stored process style agree.
  // For example, Style() 7 applies "Carbon" and stores 0. SetProcessStyle only runs after
  // ApplyGuiStyle returns, so a failure keeps the previous process style.
  const int32_t style = Style() >= 1 && Style() <= 4 ? Style() : 0;
  try {
    ApplyGuiStyle(SkinStyleName(style));
    SetProcessStyle(style);
  } catch (const std::exception& e) {
    ReportSkinError(this, e.what());
  } catch (...) {
    ReportSkinError(this, "Unknown error");
  }
}

TVSTPluginBase::TVSTPluginBase()
    : ParameterValues(*this), midiLearn_(parameters_, [this] { MarkStateChanged(); }) {}

TVSTPluginBase::~TVSTPluginBase() = default;

// Settings and the init preset report their own failures and fall back to the defaults,
// so that a broken file in the user's folder can never stop the host creating the plugin.
void TVSTPluginBase::BaseCreate() {
  // Folders are set before the settings are read, and parameters are declared before the init
  // preset fills them.
  SetLearnMode(0);
  InitFolders();
  SetTeachCC(-1);
  WasPlaying = false;
  LoadSettings();
  DeclareParameterValues();
  LoadInitPreset();
}

void TVSTPluginBase::DeclareParameter(TParameterProperties properties) {
  parameters_.Declare(std::move(properties));
}

const TParameterProperties& TVSTPluginBase::ParameterProperties(int32_t index) const {
  return parameters_.Properties(index);
}

int32_t TVSTPluginBase::ParameterIndex(std::string_view displayName) const noexcept {
  return parameters_.IndexOf(displayName);
}

void TVSTPluginBase::SetSampleRate(float rate) {
  // NaN, infinities and rates outside 1 Hz to 10 MHz are ignored: the last rate stays in effect
  // and the module is not told.
  if (!std::isfinite(rate) || rate < 1.0f || rate > 1.0e7f) return;
  sampleRate_.store(rate, std::memory_order_relaxed);
  VSTModuleSampleRateChange(rate);
}

// The value is in the parameter's own units. A bad index gives 0 rather than the throw that Items
// would raise, as this is noexcept.
float TVSTPluginBase::VSTModuleGetChunkParameter(int32_t index) const noexcept {
  if (index < 0 || index >= ParameterValues.Count()) return 0.0f;
  return ParameterValues.Items(index).Value();
}

float TVSTPluginBase::GetParameter(int32_t index) const noexcept {
  if (index < 0 || index >= NumParams()) return 0.0f;
  return parameters_.Normalize(index, VSTModuleGetChunkParameter(index));
}

void TVSTPluginBase::SetParameter(int32_t index, float normalized) {
  if (index < 0 || index >= NumParams()) return;
  // The host's normalized value is turned into units before the change handler sees it, and an
  // idle pass is requested.
  ParameterChange(index, parameters_.Denormalize(index, normalized));
  RequestIdle();
}

void TVSTPluginBase::SetParameterAutomated(int32_t index, float normalized) {
  // SetParameter checks the index itself; this check only guards the host notice. The notice
  // carries the value read back after the change handler ran.
  SetParameter(index, normalized);
  if (index < 0 || index >= NumParams()) return;
  host_.Automate(index, GetParameter(index));
}

void TVSTPluginBase::SetParameterValueAutomated(int32_t index, float value) {
  if (index < 0 || index >= NumParams()) return;
  ParameterChange(index, value);
  RequestIdle();
  // Unlike SetParameterAutomated, this takes units. The host gets the normalized form of the given
  // value, not a value read back.
  host_.Automate(index, parameters_.Normalize(index, value));
}

std::string TVSTPluginBase::GetParamName(int32_t index) const {
  // Out-of-range indexes answer "undefined" here and in the two queries below.
  if (index < 0 || index >= NumParams()) return "undefined";
  return parameters_.Properties(index).DisplayName;
}

std::string TVSTPluginBase::GetParamLabel(int32_t index) const {
  if (index < 0 || index >= NumParams()) return "undefined";
  return parameters_.Properties(index).Units;
}

std::string TVSTPluginBase::GetParamDisplay(int32_t index) const {
  if (index < 0 || index >= NumParams()) return "undefined";
  return ParameterDisplay(index);
}

void TVSTPluginBase::ProcessEvents(std::span<const TVstMidiEvent> events) noexcept {
  for (const TVstMidiEvent& e : events) VSTModuleProcessMidi(e);
}

void TVSTPluginBase::ProcessReplacing(const float* const* /*inputs*/, float* const* outputs,
                                      int32_t numOutputs, int32_t frames) noexcept {
  // The count is taken before the module runs, so it covers only events queued before this block.
  const int32_t passed = midiOut_.Count();
  VSTModuleProcess32Replacing(outputs, numOutputs, frames);
  // With no frames, nothing is sent and the queued events stay for a later block.
  if (frames <= 0) return;
  midiOut_.ClampOffsets(frames, passed);
  host_.SendEvents(midiOut_.Events());
  midiOut_.Clear();
}

void TVSTPluginBase::EditIdle() {
  ApplyLearnCompletions();
  presetName_.Collect();
  midiLearn_.Collect();
  for (TMessageDialogRequest& request : posted_.TakeAll()) {
    // Posted requests are shown with this plugin as their owner.
    request.Owner = this;
    try {
      DialogService()->ShowMessage(request, {});
    } catch (...) {
      // One message that cannot be shown must not hold back the others or the editor.
    }
  }
  // With no editor open, the pending flag stays set, so the module idle runs once an editor
  // exists.
  if (!IdlePending() || Editor() == nullptr) return;
  // Cleared first: a request made while this idle runs is served by the next one.
  idlePending_.store(false, std::memory_order_release);
  VSTModuleEditIdle();
}

IDialogService* TVSTPluginBase::DialogService() noexcept {
  // The order of preference is an explicitly set service, then the editor's, then keeper_; the
  // result is never null.
  if (dialogService_ != nullptr) return dialogService_;
  if (IPluginEditor* editor = Editor()) {
    if (IDialogService* service = editor->DialogService()) return service;
  }
  return &keeper_;
}

void TVSTPluginBase::VSTModuleEditIdle() {
  IPluginEditor* editor = Editor();
  // The exchange reads and clears the flag in one step, so a refresh requested meanwhile is seen
  // either by this pass or by the next.
  if (editor != nullptr && refreshPending_.exchange(false, std::memory_order_acq_rel))
    editor->IdleRefresh();
}

void TVSTPluginBase::MarkStateChanged() {
  // A state change is signalled by re-sending parameter 0's current value through the automated
  // set; with no parameters nothing is sent.
  if (NumParams() > 0) SetParameterValueAutomated(0, ParameterValues.Items(0).Value());
}

void TVSTPluginBase::InitState() {
  const TLoadWindow window(*this);
  SetPresetName("");
  ParameterValues.RestoreAllDefaults();
  // A learn in flight belongs to the state being replaced: it is filed, then cleared.
  midiLearn_.ChangeMap([](TMidiCCList& map) { map.Clear(); });
}

std::string TVSTPluginBase::HostProductName() {
  return host_.ProductName();
}

void TVSTPluginBase::TouchParameter(std::string_view displayName) {
  const std::string host = HostProductName();
  // These hosts take the notice as a real change and mark the project dirty.
  if (host == "Live" || host == "Bitwig Studio" || host == "Unknown") return;
  // Unknown names are ignored here, while SetParameterByName throws for them.
  const int32_t index = ParameterIndex(displayName);
  if (index < 0) return;
  host_.Automate(index, GetParameter(index));
}

void TVSTPluginBase::SetParameterByName(std::string_view displayName, float value) {
  const int32_t index = ParameterIndex(displayName);
  if (index < 0) throw std::runtime_error("Unknown parameter name: " + std::string(displayName));
  SetParameterValueAutomated(index, value);
}

void TVSTPluginBase::SetPresetName(std::string name) {
  presetName_.Update([&name](std::string& kept) { kept = name; });
}

bool TVSTPluginBase::SaveStateToChunk(TMemoryStreamChunk& chunk, IDialogOwner* owner) {
  try {
    // Finished learns are applied first so the saved map includes them.
    ApplyLearnCompletions();
    // A save from inside this thread's own load returns true without writing. Otherwise
    // WriteQuietPayload writes the live state when no load is running.
    if (TLoadWindow::OpenOnThisThread() || WriteQuietPayload(chunk)) return true;
    // A load runs on another thread: the state as it was before it, which never waits and
    // never hands out half of the load.
    const auto kept = quietState_.Read();
    if (!kept->Payload.empty())
      chunk.Payload = kept->Payload;
    else
      WriteStatePayload(chunk);  // nothing kept yet (never after creation)
    return true;
  } catch (const std::exception& e) {
    // The chunk may still hold part of a payload.
    ReportChunkError(owner != nullptr ? owner : this, true, e.what());
    return false;
  }
}

bool TVSTPluginBase::WriteQuietPayload(TMemoryStreamChunk& chunk) {
  // The epoch is read before the load count is checked. If a load starts or the epoch moves during
  // the write, the payload is not kept as the quiet state and false is returned. For example,
  // epoch 5 read and epoch 6 found afterwards gives false.
  const uint64_t epoch = loadEpoch_.load();
  if (activeLoads_.load() != 0) return false;
  WriteStatePayload(chunk);
  if (activeLoads_.load() != 0 || loadEpoch_.load() != epoch) return false;
  quietState_.Update([&](TQuietState& kept) {
    if (epoch < kept.Epoch) return;  // a slower writer must not put back an older state
    kept.Epoch = epoch;
    kept.Payload = chunk.Payload;
  });
  return true;
}

void TVSTPluginBase::KeepQuietState() noexcept {
  try {
    TMemoryStreamChunk chunk;
    // The result is ignored; a false return simply keeps the previous quiet state.
    WriteQuietPayload(chunk);
  } catch (...) {
    // The state before a load is kept for saves that overlap it; without it they write
    // what they find.
  }
}

void TVSTPluginBase::WriteStatePayload(TMemoryStreamChunk& chunk) {
  // The base fills the version, preset name and CC map, then CaptureState adds the module's part
  // before encoding.
  TStateImage image;
  image.Version = StateVersion();
  image.PresetName = PresetName();
  image.MidiCC = midiLearn_.Map();
  CaptureState(image);
  chunk.Payload = EncodeState(image);
}

bool TVSTPluginBase::LoadStateFromChunk(TMemoryStreamChunk& chunk, bool checkPresetFile,
                                        IDialogOwner* owner) {
  const TLoadWindow window(*this);
  // Every value starts from its default, so whatever the stream lacks comes out as the default.
  InitState();
  const TDecodedState decoded = DecodeState(chunk.Payload);
  // A decoding error is kept, but the image is still applied.
  std::optional<std::string> error = decoded.Error;
  // What was read before a fault is applied all the same, as the stream had it.
  const TStateImage& image = decoded.Image;
  try {
    if (image.PresetName) SetPresetName(*image.PresetName);
    ApplyState(image);
    if (image.MidiCC.Count() > 0)
      midiLearn_.ChangeMap([&image](TMidiCCList& map) { map = image.MidiCC; });
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Any error is reported and false is returned, even though part of the state has been applied.
  if (error) {
    ReportChunkError(owner != nullptr ? owner : this, false, *error);
    return false;
  }
  if (checkPresetFile) {
    const std::string name = PresetName();
    // A name without a matching file in the presets folder is cleared; a name that could point
    // outside the folder counts as missing.
    if (!name.empty() && !PresetFileExists(name)) SetPresetName("");
  }
  return true;
}

void TVSTPluginBase::VSTPluginBasePrograms0StoreChunk(int32_t /*program*/) {
  TMemoryStreamChunk chunk;
  SaveStateToChunk(chunk, &posted_);  // a failed save still hands over what was written
  std::vector<uint8_t>& bytes = ProgramChunk();
  // The program chunk is replaced whole, even after a failed save.
  bytes.clear();
  chunk.SaveToBytes(bytes);
}

bool TVSTPluginBase::VSTPluginBasePrograms0LoadChunk(int32_t /*program*/) {
  const std::vector<uint8_t>& bytes = ProgramChunk();
  // A chunk of fewer than 9 bytes is refused before any reset, so the current state stays
  // untouched.
  if (bytes.size() < 9) return false;
  const TLoadWindow window(*this);
  ParameterValues.RestoreAllDefaults();
  TMemoryStreamChunk chunk;
  bool loaded = false;
  try {
    chunk.LoadFromBytes(bytes);
    loaded = LoadStateFromChunk(chunk, true, &posted_);
  } catch (const std::exception& e) {
    ReportChunkError(&posted_, false, e.what());
  }
  // After a failed load, the defaults are restored again so that no partial state remains.
  if (!loaded) ParameterValues.RestoreAllDefaults();
  return loaded;
}

std::span<const uint8_t> TVSTPluginBase::HostGetChunk(bool bankForm) {
  VSTPluginBasePrograms0StoreChunk(0);
  TChunkBuffers& mine = chunks_.Mine();
  // The returned span points into the buffer from chunks_.Mine() and is rewritten by the next call
  // on it.
  if (!bankForm) return mine.Program;
  mine.Bank.clear();
  // The bank form is the program chunk behind its 32-bit little-endian length. For example, a
  // 120-byte program gives 124 bytes starting 78 00 00 00.
  AppendUint32LE(mine.Bank, static_cast<uint32_t>(mine.Program.size()));
  mine.Bank.insert(mine.Bank.end(), mine.Program.begin(), mine.Program.end());
  return mine.Bank;
}

bool TVSTPluginBase::HostSetChunk(bool bankForm, std::span<const uint8_t> data) {
  RequestIdle();
  bool lengthValid = true;
  if (bankForm) {
    if (data.size() < 4) return false;
    // For example, 100 remaining bytes with n 96 uses the first 96 bytes, while n 200 marks the
    // length as not valid.
    const uint32_t n = ReadUint32LE(data);
    data = data.subspan(4);
    // A length beyond the host's bytes is refused; nothing past them is read.
    if (n > data.size())
      lengthValid = false;
    else
      data = data.first(n);
  }
  std::vector<uint8_t>& bytes = ProgramChunk();
  bytes.assign(data.begin(), data.end());
  // With a bad length, the bytes are still stored as the program chunk, the defaults are restored,
  // a read error is reported and false is returned.
  if (lengthValid) return VSTPluginBasePrograms0LoadChunk(0);
  if (bytes.size() < 9) return false;
  const TLoadWindow window(*this);
  ParameterValues.RestoreAllDefaults();
  ReportChunkError(&posted_, false, "Stream read error");
  ParameterValues.RestoreAllDefaults();
  return false;
}

std::string TVSTPluginBase::GetValueName(std::string_view /*kind*/, int32_t /*tag*/) const {
  return {};
}

}  // namespace glimmerax
