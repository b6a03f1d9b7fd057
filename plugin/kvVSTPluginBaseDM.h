// kvVSTPluginBaseDM: the plugin family's base module. It owns what every module of the
// family has (the parameter declarations and value store, the MIDI output queue, teach
// and learn state, the idle request) and offers the small C++ face that the VST 2.x
// binding, the tools and the tests all drive: create, connect a host, set the sample
// rate, set and read parameters, deliver MIDI, process a block.
//
// Thread tags: [processing] the host's audio thread, [GUI] the editor thread,
// [any] either.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvCoalescedRun.h"
#include "kvDialogService.h"
#include "kvHostFace.h"
#include "kvMessageKeeper.h"
#include "kvMessageMailbox.h"
#include "kvMidiCC.h"
#include "kvMidiLearn.h"
#include "kvParameterStore.h"
#include "kvPerThread.h"
#include "kvSilence.h"
#include "kvSnapshot.h"
#include "kvStateCodec.h"
#include "kvUserFiles.h"
#include "kvVSTParameterValues.h"

#if defined(__ELF__)
#define KV_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define KV_STATIC_TLS
#endif

namespace glimmerax {

class TIniFile;
class TMemoryStreamChunk;

// Process-wide settings shared by every instance in the host process. [GUI thread]
int32_t ProcessStyle() noexcept;        // the skin applied last (0..4)
int8_t ProcessLowestOctave() noexcept;  // the lowest-octave choice (-2..0)
void SetProcessStyle(int32_t style) noexcept;
void SetProcessLowestOctave(int8_t value) noexcept;
// The GUI style name of a skin index ("Carbon" for anything outside 1..4).
const char* SkinStyleName(int32_t style) noexcept;

// The editor window as the module sees it. [GUI]
class IPluginEditor {
 public:
  virtual ~IPluginEditor() = default;
  // Bring every bound control up to date with the parameter value store.
  virtual void IdleRefresh() = 0;
  // The service of the editor's window, which shows the module's messages while it is open.
  virtual IDialogService* DialogService() noexcept { return nullptr; }
};

// The block's MIDI output: a fixed array; once full, further events overwrite the last.
class TMidiOutQueue {
 public:
  static constexpr int32_t kCapacity = 1024;
  void Add(const TVstMidiEvent& event) noexcept {
    if (count_ < kCapacity)
      events_[static_cast<size_t>(count_++)] = event;
    else
      events_[kCapacity - 1] = event;
  }
  std::span<const TVstMidiEvent> Events() const noexcept {
    return {events_.data(), static_cast<size_t>(count_)};
  }
  int32_t Count() const noexcept { return count_; }
  void Clear() noexcept { count_ = 0; }
  // Hosts hand over offsets for longer blocks, negative ones, or none at all for the block
  // that follows: whatever leaves the plugin lies inside the block it goes out with. The
  // first `count` events are the host's; the module's own are in range already.
  void ClampOffsets(int32_t frames, int32_t count) noexcept {
    const int32_t last = frames - 1;
    const int32_t n = count < count_ ? count : count_;
    for (int32_t i = 0; i < n; ++i) {
      int32_t& d = events_[static_cast<size_t>(i)].DeltaFrames;
      d = d < 0 ? 0 : (d > last ? last : d);
    }
  }

 private:
  std::array<TVstMidiEvent, kCapacity> events_{};
  int32_t count_ = 0;
};

// As an owner of dialogs, the module shows its messages in its own editor: a host may run
// several instances with their editors open at once.
class TVSTPluginBase : public IParameterAutomation, public IDialogOwner {
 public:
  TVSTPluginBase();
  virtual ~TVSTPluginBase();
  TVSTPluginBase(const TVSTPluginBase&) = delete;
  TVSTPluginBase& operator=(const TVSTPluginBase&) = delete;

  // --- host face ---------------------------------------------------------------------
  // [any] The host the module talks to; nullptr disconnects.
  void Connect(IVSTHost* host) noexcept { host_.Connect(host); }
  IVSTHost* Host() const noexcept { return host_.Host(); }

  // [any] Rates outside 1 Hz..10 MHz or not finite are ignored.
  void SetSampleRate(float rate);
  float SampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
  // [any] The host's largest block; blocks of any size are processed all the same.
  void SetBlockSize(int32_t frames) noexcept {
    blockSize_.store(frames, std::memory_order_relaxed);
  }
  int32_t BlockSize() const noexcept { return blockSize_.load(std::memory_order_relaxed); }

  // [any] The declarations are fixed once the module is created.
  int32_t NumParams() const noexcept { return parameters_.Count(); }
  // Throws EListIndexError outside the store.
  const TParameterProperties& ParameterProperties(int32_t index) const;
  // Index of the parameter with this display name, -1 when none.
  int32_t ParameterIndex(std::string_view displayName) const noexcept;

  // [any] The host's normalized 0..1 view of a parameter; 0 outside the store.
  float GetParameter(int32_t index) const noexcept;
  // [any] The host's setParameter: h clamped to 0..1 (NaN as 0), mapped onto Min..Max.
  void SetParameter(int32_t index, float normalized);
  // [any] As SetParameter, then the host is told (once connected).
  void SetParameterAutomated(int32_t index, float normalized);
  // [any] Sets a parameter in its own units through the automated set. final: the module's
  // own calls stay direct.
  void SetParameterValueAutomated(int32_t index, float value) final;

  // [any] The host's texts of a parameter; "undefined" outside the store.
  std::string GetParamName(int32_t index) const;
  std::string GetParamLabel(int32_t index) const;
  std::string GetParamDisplay(int32_t index) const;

  // [processing] One delivery of the next block's MIDI events.
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept;
  // [processing] One block: outputs silenced, the module runs, then the output queue
  // goes to the host and is emptied. Null or missing output buffers are skipped. A block
  // of no frames sends nothing: its queued events wait for the next block with frames.
  void ProcessReplacing(const float* const* inputs, float* const* outputs, int32_t numOutputs,
                        int32_t frames) noexcept;
  // [processing] The events queued for the block that runs.
  const TMidiOutQueue& MidiOut() const noexcept { return midiOut_; }

  // [GUI] The host's idle call. Delivers the messages that the host's state calls raised
  // since the last one, oldest first.
  void EditIdle();
  // [any] Whether the editor has something to refresh at the next idle.
  bool IdlePending() const noexcept { return idlePending_.load(std::memory_order_acquire); }
  // [GUI] The open editor, or nullptr once it closed.
  void SetEditor(IPluginEditor* editor) noexcept {
    editor_.store(editor, std::memory_order_release);
  }
  // [any] Tells whether an editor is open; only the GUI thread may call it.
  IPluginEditor* Editor() const noexcept { return editor_.load(std::memory_order_acquire); }

  // [GUI] Where this instance's messages go: the installed service, else the editor's,
  // else the module's own keeper (standard error, kept for the editor's next opening).
  IDialogService* DialogService() noexcept override;
  // [GUI] A service that takes every message instead (a test's recorder, a console tool);
  // nullptr removes it. The module does not own it.
  void SetDialogService(IDialogService* service) noexcept { dialogService_ = service; }
  // [GUI] The messages the keeper holds, oldest first; taking them clears them.
  std::vector<TMessageDialogRequest> TakePendingMessages() { return keeper_.TakePending(); }

  // --- module state --------------------------------------------------------------------
  // [any] Each value is atomic; see kvVSTParameterValues.h.
  TVSTParameterValues ParameterValues;
  // [any] Fixed by the concrete module at creation.
  const std::string& UserGuideFile() const noexcept { return userGuideFile_; }
  const std::string& StateVersion() const noexcept { return stateVersion_; }

  // [any] 0 off, 1 learn, 2 set CC. Leaving learn mode forgets the chosen control.
  uint8_t LearnMode() const noexcept { return midiLearn_.Mode(); }
  void SetLearnMode(uint8_t mode) noexcept { midiLearn_.SetMode(mode); }
  // [any] Teach mode on (0..127) or off (-1); the ramp restarts at 0.
  int32_t TeachCC() const noexcept { return midiLearn_.TeachCC(); }
  double TeachValue() const noexcept { return midiLearn_.TeachValue(); }
  void SetTeachCC(int32_t cc) noexcept { midiLearn_.SetTeachCC(cc); }
  // [processing] The teach ramp's next value.
  int32_t NextTeachValue() noexcept { return midiLearn_.NextTeachValue(); }

  // [any] Tells the host that state changed which no parameter carries.
  void MarkStateChanged();
  // [any] Returns the whole state to its defaults, as a load does.
  virtual void InitState();

  // [GUI] The host's product name, asked until the host gives one; "Unknown" until then.
  std::string HostProductName();
  // [GUI] Tells the host which parameter the user is about to change.
  void TouchParameter(std::string_view displayName);
  // [any] Sets a parameter by its display name, in its own units, through the automated
  // set; throws for a name the module does not know.
  void SetParameterByName(std::string_view displayName, float value);

  // --- MIDI CC learn, set and teach [GUI thread] -----------------------------------------
  // The operations return the editor's new info text ("" clears it).
  std::string LearnTarget() const;  // the chosen control's parameter, while learning
  std::string LearnToggle();
  std::string SetToggle();
  std::string ControlPressLearn(const std::string& parameterName);
  int32_t SetCCInitialValue(const std::string& parameterName) const;
  std::string CompleteSetCC(const std::string& parameterName, bool confirmed, double value);
  std::string TeachToggle(int32_t teachCC);
  void CancelLearn();
  void SetMidiCC(const std::string& parameterName, int32_t cc);
  void RemoveMidiCC(int32_t index);
  // [any] Files learns completed on the processing thread into the map. When another
  // thread is filing at the same moment, that thread files them.
  void ApplyLearnCompletions() { midiLearn_.Sync(); }
  // [GUI] The info text of the last completed learn, once.
  std::string TakeInfoText();

  // --- state [any thread: the host may save and load on any of its threads] -------------
  // Texts and the map are read and replaced whole, so a reader never sees half a change.
  TMidiCCList MidiCCList() const { return midiLearn_.Map(); }
  std::string PresetName() const { return presetName_.Get(); }
  void SetPresetName(std::string name);
  // Writes the whole state as the chunk's payload; reports a failure and returns false.
  // A failure is reported to the owner given, else to the module.
  bool SaveStateToChunk(TMemoryStreamChunk& chunk, IDialogOwner* owner);
  // Reads a payload over a freshly reset state; reports a failure and returns false.
  bool LoadStateFromChunk(TMemoryStreamChunk& chunk, bool checkPresetFile, IDialogOwner* owner);
  // [any] Whether a preset of that name exists in the presets folder.
  bool PresetFileExists(const std::string& name) const;

  // --- folders, settings and presets [GUI thread, and the creating thread] -------------
  // Messages go to the owner given, else (and where no owner is asked for) to the module.
  // Sets the three folders and files below from the user's documents folder.
  void InitFolders();
  const std::string& SettingsFolder() const noexcept { return files_.SettingsFolder(); }
  const std::string& PresetsFolder() const noexcept { return files_.PresetsFolder(); }
  const std::string& SettingsFile() const noexcept { return files_.SettingsFile(); }
  int32_t Style() const noexcept { return files_.Style(); }
  int32_t LowestOctave() const noexcept { return files_.LowestOctave(); }
  void LoadSettings();
  void SaveSettings();
  void SetStyle(int32_t value);
  void SetLowestOctave(int32_t value);
  virtual void ApplySkin();
  void LoadInitPreset();
  void LoadPresetFile(const std::string& path, IDialogOwner* owner);
  // Saves under the user's name; the overwrite question and the write happen through the
  // message service, so the work may finish after this returns. onDone gets true when a
  // file was written.
  void SavePreset(const std::string& name, IDialogOwner* owner,
                  std::function<void(bool)> onDone = {});
  // After the preset browser closed without a choice: forget a preset that was deleted.
  void CheckPresetStillExists();

  // The program's chunk stream: the last chunk written for or received from the host on
  // the calling thread. These state calls may come on any thread: their messages wait
  // for the next EditIdle.
  std::vector<uint8_t>& ProgramChunk() { return chunks_.Mine().Program; }
  void VSTPluginBasePrograms0StoreChunk(int32_t program);
  bool VSTPluginBasePrograms0LoadChunk(int32_t program);
  // The host's effGetChunk: the program form is the chunk, the bank form puts its 32-bit
  // little-endian length in front. The bytes stay valid until the next chunk call on the
  // same thread.
  std::span<const uint8_t> HostGetChunk(bool bankForm);
  // The host's effSetChunk in either form; true when a state was loaded.
  bool HostSetChunk(bool bankForm, std::span<const uint8_t> data);
  // [any] Names of list-valued settings; empty for kinds the module does not know.
  virtual std::string GetValueName(std::string_view kind, int32_t tag) const;

 protected:
  // Marks a state change made of many writes (a load, the defaults). A save that overlaps
  // one on another thread hands out the state as it was before, never half of it; the
  // first window of a thread keeps that state as it opens. Nests.
  class TLoadWindow {
   public:
    explicit TLoadWindow(TVSTPluginBase& module) noexcept : module_(module) {
      if (depthOnThisThread_ == 0) module_.KeepQuietState();
      ++depthOnThisThread_;
      module_.activeLoads_.fetch_add(1);
      module_.loadEpoch_.fetch_add(1);
    }
    ~TLoadWindow() {
      module_.loadEpoch_.fetch_add(1);
      module_.activeLoads_.fetch_sub(1);
      --depthOnThisThread_;
    }
    // A host may save from inside a notice that a load sends: that save sees its own
    // thread's load as it stands.
    static bool OpenOnThisThread() noexcept { return depthOnThisThread_ > 0; }
    TLoadWindow(const TLoadWindow&) = delete;
    TLoadWindow& operator=(const TLoadWindow&) = delete;

   private:
    TVSTPluginBase& module_;
    // In the static TLS block: a plugin library loaded at run time then needs no dynamic TLS
    // of its own (cheaper to reach, and nothing the host's leak checkers must follow).
    KV_STATIC_TLS static inline thread_local int32_t depthOnThisThread_ = 0;
  };

  // The base creation: called at the end of the concrete module's constructor, once the
  // concrete module's own objects exist.
  void BaseCreate();
  void DeclareParameter(TParameterProperties properties);
  virtual void DeclareParameterValues() {}

  virtual void ReadSettings(TIniFile& /*settings*/) {}
  virtual void WriteSettings(TIniFile& /*settings*/) {}
  // The module's own part of the state: written into the image for a save; applied from
  // the image of a load, in stream order (a load cut off by a fault has only a part).
  virtual void CaptureState(TStateImage& /*image*/) const {}
  virtual void ApplyState(const TStateImage& /*image*/) {}

  virtual void VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept;
  // The base processing: silence on both outputs.
  virtual void VSTModuleProcess32Replacing(float* const* outputs, int32_t numOutputs,
                                           int32_t frames) noexcept {
    if (outputs == nullptr || frames <= 0 || numOutputs <= 0) return;
    SilenceOutputs(outputs[0], numOutputs > 1 ? outputs[1] : nullptr, static_cast<size_t>(frames));
  }
  virtual void VSTModuleSampleRateChange(float) {}
  virtual void VSTModuleEditIdle();
  virtual float VSTModuleGetChunkParameter(int32_t index) const noexcept;
  // Runs the change handler of the parameter's kind with a value in its units.
  virtual void ParameterChange(int32_t index, float value) = 0;
  virtual std::string ParameterDisplay(int32_t index) const = 0;

  void QueueMidiEvent(const TVstMidiEvent& event) noexcept { midiOut_.Add(event); }
  const THostLink& HostLink() const noexcept { return host_; }
  void SetIdentity(std::string stateVersion, std::string userGuideFile) {
    stateVersion_ = std::move(stateVersion);
    userGuideFile_ = std::move(userGuideFile);
  }
  bool WasPlaying = false;  // [processing] the transport played in the block before
  // [any] The next idle refreshes the editor's controls from the parameters.
  void RequestIdle() noexcept {
    refreshPending_.store(true, std::memory_order_release);
    idlePending_.store(true, std::memory_order_release);
  }
  // [any] The next idle runs VSTModuleEditIdle for what the caller keeps (the playing step)
  // without refreshing the controls: blocks ask for one every time.
  void RequestIdleOnly() noexcept { idlePending_.store(true, std::memory_order_release); }

 private:
  TParameterStore parameters_;
  TMidiOutQueue midiOut_;
  THostLink host_;
  std::atomic<float> sampleRate_{44100.0f};
  std::atomic<int32_t> blockSize_{1024};
  TMidiLearn midiLearn_;
  TUserFiles files_;
  TSnapshot<std::string> presetName_;
  std::atomic<bool> idlePending_{false};
  std::atomic<bool> refreshPending_{false};
  std::atomic<IPluginEditor*> editor_{nullptr};
  std::atomic<int32_t> activeLoads_{0};
  std::atomic<uint64_t> loadEpoch_{0};
  // The last payload written while no load ran, with the load epoch it was written in.
  struct TQuietState {
    uint64_t Epoch = 0;
    std::vector<uint8_t> Payload;
  };
  TSnapshot<TQuietState> quietState_;
  void WriteStatePayload(TMemoryStreamChunk& chunk);
  // Writes the payload when no load runs; true when none started meanwhile either.
  bool WriteQuietPayload(TMemoryStreamChunk& chunk);
  void KeepQuietState() noexcept;
  IDialogService* dialogService_ = nullptr;
  TMessageKeeper keeper_;
  TMessageMailbox posted_;
  std::string stateVersion_;
  std::string userGuideFile_;
  struct TChunkBuffers {
    std::vector<uint8_t> Program;
    std::vector<uint8_t> Bank;
  };
  TPerThread<TChunkBuffers> chunks_;
};

}  // namespace glimmerax
