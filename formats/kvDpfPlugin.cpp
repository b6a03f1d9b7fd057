// The module inside DPF's format wrappers (CLAP, VST3, LV2). DPF calls the plugin class
// below; the class drives the module the way the VST 2.x binding does, and is the module's
// host face in return (time information, automation, output events).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "DistrhoPlugin.hpp"
#include "DistrhoPluginUtils.hpp"
#include "extra/Base64.hpp"
#include "kvCommon.h"
#include "kvDpfFormat.h"
#include "kvDpfLink.h"
#include "kvPlugin.h"

START_NAMESPACE_DISTRHO

namespace {

using glimmerax::TVstMidiEvent;
using glimmerax::TVSTPlugin;
using glimmerax::TVstTimeInfo;

// The names GetValueName knows, per kind; nullptr where a kind's texts are numbers.
const char* ValueListOf(int32_t kind) noexcept {
  switch (kind) {
    case glimmerax::kKindRate:
      return "Rate";
    case glimmerax::kKindRateType:
      return "Rate Type";
    case glimmerax::kKindOrder:
      return "Order";
    case glimmerax::kKindTrigger:
      return "Trigger";
    default:
      return nullptr;
  }
}

// LV2 symbols allow letters, digits and '_' only.
String SymbolOf(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return String(s.c_str());
}

class TDpfGlimmerax final : public Plugin,
                            public glimmerax::IVSTHost,
                            public glimmerax::formats::IDpfPluginSide {
 public:
  TDpfGlimmerax()
      : Plugin(glimmerax::kParameterCount, 0, 1),
        ppqInQuarters_(glimmerax::formats::BeatsAreQuarters(getPluginFormatName())),
        module_(std::make_unique<TVSTPlugin>()) {
    module_->SetSampleRate(static_cast<float>(getSampleRate()));
    module_->SetBlockSize(static_cast<int32_t>(getBufferSize()));
    module_->Connect(this);
  }

  ~TDpfGlimmerax() override { module_->Connect(nullptr); }

  // --- the UI's face ------------------------------------------------------------------

  TVSTPlugin& Module() noexcept override { return *module_; }

  void AttachUi(glimmerax::formats::IDpfUiLink* ui) noexcept override {
    uiThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ui_.store(ui, std::memory_order_release);
  }

 protected:
  const char* getLabel() const override { return DISTRHO_PLUGIN_NAME; }
  const char* getDescription() const override {
    return "Eight step sequences sent as MIDI Control Changes in time with the host";
  }
  const char* getMaker() const override { return DISTRHO_PLUGIN_BRAND; }
  const char* getLicense() const override { return "Proprietary"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('k', 'v', '0', '3'); }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  void initParameter(uint32_t dpfIndex, Parameter& parameter) override {
    const auto index = static_cast<int32_t>(dpfIndex);
    const glimmerax::TParameterProperties& p = module_->ParameterProperties(index);
    parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
    parameter.name = p.DisplayName.c_str();
    parameter.shortName = p.ShortLabel.c_str();
    parameter.symbol = SymbolOf(p.DisplayName);
    parameter.unit = p.Units.c_str();
    parameter.ranges.min = p.Min;
    parameter.ranges.max = p.Max;
    parameter.ranges.def = module_->ParameterValues.Items(index).DefaultValue;
    const int32_t kind = p.Kind;
    if (kind == glimmerax::kKindActive || kind == glimmerax::kKindSmooth) {
      parameter.hints |= kParameterIsBoolean;
      SetTexts(parameter, {{0.0f, "Off"}, {1.0f, "On"}});
    } else if (const char* list = ValueListOf(kind)) {
      const auto lo = static_cast<int32_t>(p.Min), hi = static_cast<int32_t>(p.Max);
      auto* values = new ParameterEnumerationValue[static_cast<size_t>(hi - lo + 1)];
      for (int32_t v = lo; v <= hi; ++v) {
        values[v - lo].value = static_cast<float>(v);
        values[v - lo].label = module_->GetValueName(list, v).c_str();
      }
      SetEnumeration(parameter, static_cast<uint32_t>(hi - lo + 1), values);
    }
  }

  void initState(uint32_t, State& state) override {
    state.key = glimmerax::formats::kStateKey;
    state.label = "Glimmerax state";
    // The module's chunk as base64: binary, and nothing the host should show or edit.
    state.hints = kStateIsBase64Blob | kStateIsOnlyForDSP;
  }

  // The value the module works with: rounded, inside the declared range.
  float getParameterValue(uint32_t dpfIndex) const override {
    if (dpfIndex >= glimmerax::kParameterCount) return 0.0f;
    return static_cast<float>(Reported(static_cast<int32_t>(dpfIndex)));
  }

  void setParameterValue(uint32_t dpfIndex, float value) override {
    if (dpfIndex >= glimmerax::kParameterCount) return;
    if (!std::isfinite(value)) return;
    const auto index = static_cast<int32_t>(dpfIndex);
    const glimmerax::TParameterProperties& p = module_->ParameterProperties(index);
    const int32_t target = std::clamp(glimmerax::RoundToInt(value), static_cast<int32_t>(p.Min),
                                      static_cast<int32_t>(p.Max));
    // The wrappers set every parameter after a state load: a value the module already
    // works with keeps its stored form, so the chunk after a reload is the chunk loaded.
    if (target == Reported(index)) return;
    module_->SetParameter(
        index, glimmerax::formats::ExactNormalized(p.Min, p.Max, static_cast<float>(target)));
  }

  String getState(const char* key) const override {
    if (std::strcmp(key, glimmerax::formats::kStateKey) != 0) return String();
    const std::span<const uint8_t> bytes = module_->HostGetChunk(false);
    return String::asBase64(bytes.data(), bytes.size());
  }

  void setState(const char* key, const char* value) override {
    if (std::strcmp(key, glimmerax::formats::kStateKey) != 0 || value == nullptr || *value == '\0')
      return;
    const std::vector<uint8_t> bytes = d_getChunkFromBase64String(value);
    if (!bytes.empty()) module_->HostSetChunk(false, bytes);
  }

  void activate() override {
    module_->SetSampleRate(static_cast<float>(getSampleRate()));
    module_->SetBlockSize(static_cast<int32_t>(getBufferSize()));
  }
  void sampleRateChanged(double rate) override { module_->SetSampleRate(static_cast<float>(rate)); }
  void bufferSizeChanged(uint32_t frames) override {
    module_->SetBlockSize(static_cast<int32_t>(frames));
  }

  void run(const float**, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
           uint32_t midiEventCount) override {
    // One delivery per event, as the VST 2.x binding does; longer messages (system
    // exclusive) are not the module's.
    for (uint32_t i = 0; i < midiEventCount; ++i) {
      const MidiEvent& e = midiEvents[i];
      if (e.size == 0 || e.size > 3) continue;
      const TVstMidiEvent event =
          TVstMidiEvent::Make(e.data[0], e.size > 1 ? e.data[1] : 0, e.size > 2 ? e.data[2] : 0,
                              static_cast<int32_t>(e.frame));
      module_->ProcessEvents({&event, 1});
    }
    module_->ProcessReplacing(nullptr, outputs, DISTRHO_PLUGIN_NUM_OUTPUTS,
                              static_cast<int32_t>(frames));
  }

  // --- the module's host face ---------------------------------------------------------

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override {
    const TimePosition& t = getTimePosition();
    if (!t.bbt.valid) return nullptr;
    // What the module reads, nothing more: this runs every block.
    time_.PpqPos =
        glimmerax::formats::PpqPosition(t.bbt.bar, t.bbt.beat, t.bbt.tick, t.bbt.ticksPerBeat,
                                        t.bbt.beatsPerBar, t.bbt.beatType, ppqInQuarters_);
    time_.Tempo = t.bbt.beatsPerMinute;
    time_.TimeSigNumerator = static_cast<int32_t>(t.bbt.beatsPerBar);
    time_.TimeSigDenominator = static_cast<int32_t>(t.bbt.beatType);
    time_.Flags = glimmerax::kVstPpqPosValid | glimmerax::kVstTempoValid |
                  glimmerax::kVstTimeSigValid | (t.playing ? glimmerax::kVstTransportPlaying : 0);
    return &time_;
  }

  void Automate(int32_t index, float normalized) noexcept override {
    if (index < 0 || index >= glimmerax::kParameterCount) return;
    const glimmerax::TParameterProperties& p = module_->ParameterProperties(index);
    const auto dpfIndex = static_cast<uint32_t>(index);
    const float value = p.Min + normalized * (p.Max - p.Min);
    // Every wrapper passes on its UI's changes, while DPF's CLAP wrapper drops a change
    // request: the editor's own changes go through the UI.
    if (glimmerax::formats::IDpfUiLink* ui = ui_.load(std::memory_order_acquire);
        ui != nullptr && uiThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      ui->EditorChangedParameter(dpfIndex, value);
      return;
    }
    requestParameterValueChange(dpfIndex, value);
  }

  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    MidiEvent out{};
    for (const TVstMidiEvent& e : events) {
      out.frame = static_cast<uint32_t>(e.DeltaFrames);
      out.size = glimmerax::formats::MidiMessageSize(e.MidiData[0]);
      std::memcpy(out.data, e.MidiData.data(), MidiEvent::kDataSize);
      if (!writeMidiEvent(out)) break;  // the host's buffer is full for this block
    }
  }

 private:
  struct TText {
    float Value;
    const char* Label;
  };
  // The host may offer these values only; DPF owns the array from here.
  static void SetEnumeration(Parameter& parameter, uint32_t count,
                             ParameterEnumerationValue* values) {
    parameter.enumValues.count = static_cast<uint8_t>(count);
    parameter.enumValues.restrictedMode = true;
    parameter.enumValues.values = values;
  }
  static void SetTexts(Parameter& parameter, std::initializer_list<TText> texts) {
    auto* values = new ParameterEnumerationValue[texts.size()];
    size_t i = 0;
    for (const TText& t : texts) {
      values[i].value = t.Value;
      values[i].label = t.Label;
      ++i;
    }
    SetEnumeration(parameter, static_cast<uint32_t>(texts.size()), values);
  }

  int32_t Reported(int32_t index) const noexcept {
    const glimmerax::TParameterProperties& p = module_->ParameterProperties(index);
    return std::clamp(glimmerax::RoundToInt(module_->ParameterValues.Items(index).Value()),
                      static_cast<int32_t>(p.Min), static_cast<int32_t>(p.Max));
  }

  const bool ppqInQuarters_;
  std::unique_ptr<TVSTPlugin> module_;
  TVstTimeInfo time_{};
  std::atomic<glimmerax::formats::IDpfUiLink*> ui_{nullptr};
  std::atomic<std::thread::id> uiThread_{};

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDpfGlimmerax)
};

}  // namespace

Plugin* createPlugin() {
  return new TDpfGlimmerax();
}

END_NAMESPACE_DISTRHO
