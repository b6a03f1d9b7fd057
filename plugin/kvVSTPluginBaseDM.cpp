#include "plugin/kvVSTPluginBaseDM.h"

#include <algorithm>
#include <cmath>

#include "common/kvCommon.h"
#include "engine/kvValueList.h"

namespace glimmerax {

namespace {

float Normalize(const TParameterProperties& p, float value) noexcept {
  const double range = static_cast<double>(p.Max) - p.Min;
  if (range == 0.0) return 0.0f;
  return static_cast<float>((static_cast<double>(value) - p.Min) / range);
}

}  // namespace

TVSTPluginBase::TVSTPluginBase() : ParameterValues(*this) {}

TVSTPluginBase::~TVSTPluginBase() = default;

void TVSTPluginBase::BaseCreate() {
  SetLearnMode(0);
  SetTeachCC(-1);
  WasPlaying = false;
  DeclareParameterValues();
  // No initial preset can be read yet: the state starts at its defaults.
  InitState();
}

void TVSTPluginBase::DeclareParameter(TParameterProperties properties) {
  parameters_.push_back(std::move(properties));
}

const TParameterProperties& TVSTPluginBase::ParameterProperties(int32_t index) const {
  if (index < 0 || index >= NumParams()) throw EListIndexError(index);
  return parameters_[static_cast<size_t>(index)];
}

int32_t TVSTPluginBase::ParameterIndex(std::string_view displayName) const noexcept {
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].DisplayName == displayName) return static_cast<int32_t>(i);
  return -1;
}

void TVSTPluginBase::SetSampleRate(float rate) {
  if (!std::isfinite(rate) || rate < 1.0f || rate > 1.0e7f) return;
  sampleRate_.store(rate, std::memory_order_relaxed);
  VSTModuleSampleRateChange(rate);
}

float TVSTPluginBase::VSTModuleGetChunkParameter(int32_t index) const noexcept {
  if (index < 0 || index >= ParameterValues.Count()) return 0.0f;
  return ParameterValues.Items(index).Value();
}

float TVSTPluginBase::GetParameter(int32_t index) const noexcept {
  if (index < 0 || index >= NumParams()) return 0.0f;
  return Normalize(parameters_[static_cast<size_t>(index)], VSTModuleGetChunkParameter(index));
}

void TVSTPluginBase::SetParameter(int32_t index, float normalized) {
  if (index < 0 || index >= NumParams()) return;
  double h = normalized;
  if (!(h >= 0.0)) h = 0.0;  // NaN too
  if (h > 1.0) h = 1.0;
  const TParameterProperties& p = parameters_[static_cast<size_t>(index)];
  const float v = static_cast<float>(p.Min + h * (static_cast<double>(p.Max) - p.Min));
  ParameterChange(index, v);
  RequestIdle();
}

void TVSTPluginBase::SetParameterAutomated(int32_t index, float normalized) {
  SetParameter(index, normalized);
  if (index < 0 || index >= NumParams()) return;
  if (IVSTHost* host = Host()) host->Automate(index, GetParameter(index));
}

void TVSTPluginBase::SetParameterValueAutomated(int32_t index, float value) {
  if (index < 0 || index >= NumParams()) return;
  ParameterChange(index, value);
  RequestIdle();
  if (IVSTHost* host = Host())
    host->Automate(index, Normalize(parameters_[static_cast<size_t>(index)], value));
}

std::string TVSTPluginBase::GetParamName(int32_t index) const {
  if (index < 0 || index >= NumParams()) return "undefined";
  return parameters_[static_cast<size_t>(index)].DisplayName;
}

std::string TVSTPluginBase::GetParamLabel(int32_t index) const {
  if (index < 0 || index >= NumParams()) return "undefined";
  return parameters_[static_cast<size_t>(index)].Units;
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
  VSTModuleProcess32Replacing(outputs, numOutputs, frames);
  if (IVSTHost* host = Host(); host && midiOut_.Count() > 0) host->ProcessEvents(midiOut_.Events());
  midiOut_.Clear();
}

void TVSTPluginBase::VSTModuleProcessMidi(const TVstMidiEvent& /*event*/) noexcept {}

void TVSTPluginBase::VSTModuleProcess32Replacing(float* const* outputs, int32_t numOutputs,
                                                 int32_t frames) noexcept {
  if (outputs == nullptr || frames <= 0) return;
  for (int32_t c = 0; c < std::min(numOutputs, 2); ++c)
    if (outputs[c] != nullptr) std::fill_n(outputs[c], frames, 0.0f);
}

void TVSTPluginBase::EditIdle() {
  if (!IdlePending() || editor_ == nullptr) return;
  VSTModuleEditIdle();
  idlePending_.store(false, std::memory_order_release);
}

void TVSTPluginBase::VSTModuleEditIdle() {
  if (editor_ != nullptr) editor_->IdleRefresh();
}

void TVSTPluginBase::SetTeachCC(int32_t cc) noexcept {
  teachValue_.store(0.0, std::memory_order_relaxed);
  teachCC_.store(cc, std::memory_order_release);
}

int32_t TVSTPluginBase::NextTeachValue() noexcept {
  double v = teachValue_.load(std::memory_order_relaxed) + 0.2;
  if (v > 127.0) v = 0.0;
  teachValue_.store(v, std::memory_order_relaxed);
  return std::clamp(RoundToInt(v), 0, 127);
}

void TVSTPluginBase::MarkStateChanged() {
  if (NumParams() > 0) SetParameterValueAutomated(0, ParameterValues.Items(0).Value());
}

void TVSTPluginBase::InitState() {
  PresetName.clear();
  ParameterValues.RestoreAllDefaults();
}

std::string TVSTPluginBase::GetValueName(std::string_view /*kind*/, int32_t /*tag*/) const {
  return {};
}

}  // namespace glimmerax
