/*
 * Implements the VST 2 test host. TPluginLibrary opens a shared library and finds its entry point.
 * TTestHost creates the plugin through that entry point, drives it with dispatcher calls and audio
 * blocks, and answers its audioMaster callback. The callback finds its host through the AEffect's
 * resvd1 field, or through a thread-local pointer while creation runs. Records written by the
 * callback share one mutex with their readers. The expected order is Load, Start, then SendMidi
 * and ProcessBlock for each block, with Close or the destructor last.
 */
#include "tools/testhost/TestHost.h"

#include "tools/testhost/SharedLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace glimmerax::testhost {

using namespace vst2;

namespace {

// The plugin calls back while its entry point runs, before the host holds the AEffect
// pointer that would lead to it; until then the host is found here.
thread_local TTestHost* tCreating = nullptr;

// DispatchString forces the last byte to null, so at most 255 characters come back.
constexpr size_t kTextBuffer = 256;

}  // namespace

// --- TPluginLibrary --------------------------------------------------------------------

TPluginLibrary::~TPluginLibrary() {
  Close();
}

bool TPluginLibrary::Open(const std::string& path) {
  // Releases any library held before, so one object holds at most one handle.
  Close();
  error_.clear();
  std::string why;
  handle_ = OpenLibrary(path, &why);
  if (handle_ == nullptr) {
    error_ = "cannot open " + path + ": " + why;
    return false;
  }
  void* symbol = FindSymbol(handle_, "VSTPluginMain");
  if (symbol == nullptr) symbol = FindSymbol(handle_, "main");
  if (symbol == nullptr) {
    error_ = path + " has neither VSTPluginMain nor main";
    Close();
    return false;
  }
  entry_ = reinterpret_cast<EntryProc>(symbol);
  return true;
}

void TPluginLibrary::Close() {
  // The entry is cleared before the library is unloaded, so Entry never returns a pointer into
  // freed code.
  entry_ = nullptr;
  if (handle_ != nullptr) CloseLibrary(handle_);
  handle_ = nullptr;
}

// --- TTestHost: creation -----------------------------------------------------------------

TTestHost::TTestHost() {
  Time.sampleRate = sampleRate_;
  Time.tempo = 120.0;
  Time.timeSigNumerator = 4;
  Time.timeSigDenominator = 4;
}

TTestHost::~TTestHost() {
  // Runs before the library_ member is destroyed, so effClose reaches the plugin while its code is
  // still loaded.
  Close();
}

bool TTestHost::Load(const std::string& libraryPath) {
  if (!library_.Open(libraryPath)) {
    error_ = library_.Error();
    return false;
  }
  return Load(library_.Entry());
}

bool TTestHost::Load(EntryProc entry) {
  error_.clear();
  // A second Load is refused: resvd1, effect_ and Close each track a single instance.
  if (effect_ != nullptr) {
    error_ = "this host already has a plugin";
    return false;
  }
  if (entry == nullptr) {
    error_ = "no entry point";
    return false;
  }
  // Saving and restoring the outer value lets an entry point create another host's plugin on the
  // same thread without losing this host.
  TTestHost* const outer = tCreating;
  tCreating = this;
  AEffect* effect = entry(&TTestHost::Callback);
  tCreating = outer;
  if (effect == nullptr) {
    error_ = "the entry point gave no plugin";
    return false;
  }
  // On any failure effect_ stays null, so Dispatch and Close do nothing.
  if (effect->magic != kEffectMagic) {
    // A host leaves such a record alone: it cannot know how to close it.
    error_ = "the entry point gave a record without the plugin magic";
    return false;
  }
  // From here on the callback finds this host through resvd1 instead of tCreating.
  effect->resvd1 = reinterpret_cast<intptr_t>(this);
  effect_ = effect;
  return true;
}

void TTestHost::Start(double sampleRate, int32_t blockSize) {
  // Each step goes through Dispatch, so sampleRate_, Time.sampleRate and blockSize_ follow the
  // arguments. For example, Start(48000, 256) makes audioMasterGetSampleRate answer 48000 and
  // audioMasterGetBlockSize answer 256.
  Dispatch(effOpen);
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  Dispatch(effSetBlockSize, 0, blockSize);
  Dispatch(effMainsChanged, 0, 1);
}

void TTestHost::Close() {
  if (effect_ == nullptr) return;
  AEffect* const effect = effect_;
  // effect_ is cleared before effClose, so a later Dispatch or a second Close does nothing.
  effect_ = nullptr;
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// --- TTestHost: calls ----------------------------------------------------------------------

intptr_t TTestHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (effect_ == nullptr) return 0;
  // As in Close, the instance is forgotten before the plugin runs effClose.
  if (opcode == effClose) {
    AEffect* const effect = effect_;
    effect_ = nullptr;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  if (opcode == effSetSampleRate) {
    // audioMasterGetSampleRate later answers this value truncated to an integer; for example,
    // 44100.5 is answered as 44100.
    sampleRate_ = opt;
    Time.sampleRate = opt;
  }
  if (opcode == effSetBlockSize) blockSize_ = static_cast<int32_t>(value);
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

TStringAnswer TTestHost::DispatchString(int32_t opcode, int32_t index) {
  char buffer[kTextBuffer] = {};
  const intptr_t result = Dispatch(opcode, index, 0, buffer);
  // Bounds the string even when the plugin filled all 256 bytes without a terminator.
  buffer[kTextBuffer - 1] = '\0';
  return {result, std::string(buffer)};
}

void TTestHost::SetParameter(int32_t index, float value) {
  if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

float TTestHost::GetParameter(int32_t index) {
  return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

std::vector<uint8_t> TTestHost::GetChunk(int32_t form) {
  void* data = nullptr;
  const intptr_t size = Dispatch(effGetChunk, form, 0, &data);
  // A size of zero or less, or a null pointer, gives an empty vector. Otherwise the bytes are
  // copied out of the plugin's memory.
  if (size <= 0 || data == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t TTestHost::SetChunk(int32_t form, std::span<const uint8_t> bytes) {
  // A copy, so that the plugin never sees the caller's buffer as its own.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  // An empty chunk still passes a valid pointer, together with a size of 0.
  uint8_t none = 0;
  return Dispatch(effSetChunk, form, static_cast<intptr_t>(copy.size()),
                  copy.empty() ? &none : copy.data());
}

// --- TTestHost: processing ------------------------------------------------------------------

void TTestHost::SendMidi(uint8_t status, uint8_t d1, uint8_t d2, int32_t deltaFrames) {
  // The event waits in pending_ until the next ProcessBlock. The fourth data byte stays zero.
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = sizeof(VstMidiEvent);
  e.deltaFrames = deltaFrames;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(d1);
  e.midiData[2] = static_cast<char>(d2);
  pending_.push_back(e);
}

std::span<const TMidiRecord> TTestHost::ProcessBlock(int32_t frames, TBlockCall call) {
  {
    std::lock_guard lock(mutex_);
    // Cleared under the lock because the callback may append to it from another thread.
    blockEvents_.clear();
  }
  if (effect_ == nullptr) return {};

  // VstEvents declares room for two pointers; a longer list continues past its end.
  const size_t n = pending_.size();
  if (n > 0 || EventsEveryBlock) {
    const size_t head = offsetof(VstEvents, events);
    // The buffer holds the header followed by one pointer per event, with room for at least two.
    // Three events give head plus three pointers; no events give head plus two zeroed pointers and
    // numEvents 0.
    eventList_.assign(head + std::max<size_t>(n, 2) * sizeof(VstEvent*), 0);
    auto* list = new (eventList_.data()) VstEvents{};
    list->numEvents = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
      // These pointers lead into pending_, which is cleared only after the dispatch returns.
      VstEvent* e = reinterpret_cast<VstEvent*>(&pending_[i]);
      std::memcpy(eventList_.data() + head + i * sizeof(VstEvent*), &e, sizeof e);
    }
    Dispatch(effProcessEvents, 0, 0, list);
    pending_.clear();
  }

  const size_t count = static_cast<size_t>(std::max(frames, 0));
  // Outputs are refilled with kUnwritten before every block. silence_ only grows, and both input
  // channels read the same zero buffer.
  for (auto& out : outputs_) out.assign(count, kUnwritten);
  if (silence_.size() < count) silence_.assign(count, 0.0f);
  float* inputs[2] = {silence_.data(), silence_.data()};
  float* outputs[2] = {outputs_[0].data(), outputs_[1].data()};

  if (ManageTime) {
    // samplePos counts the frames played before this block; after two blocks of 512 frames it is
    // 1024.
    Time.samplePos = static_cast<double>(elapsed_);
    Time.flags =
        kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | (Playing ? kVstTransportPlaying : 0);
  }
  switch (call) {
    case TBlockCall::Replacing:
      if (effect_->processReplacing != nullptr)
        effect_->processReplacing(effect_, inputs, outputs, frames);
      break;
    case TBlockCall::Accumulating:
      if (effect_->process != nullptr) effect_->process(effect_, inputs, outputs, frames);
      break;
    case TBlockCall::DoubleReplacing: {
      for (auto& out : doubleOutputs_) out.assign(count, kUnwritten);
      // The double path uses its own zero inputs, so the float outputs keep kUnwritten.
      std::vector<double> zeros(count, 0.0);
      double* in[2] = {zeros.data(), zeros.data()};
      double* out[2] = {doubleOutputs_[0].data(), doubleOutputs_[1].data()};
      if (effect_->processDoubleReplacing != nullptr)
        effect_->processDoubleReplacing(effect_, in, out, frames);
      break;
    }
  }

  // elapsed_ advances even when the chosen process pointer is null. At 120 BPM and 44100 Hz, a
  // block of 512 frames moves ppqPos by 512 × 120 / 60 / 44100 ≈ 0.0232.
  elapsed_ += static_cast<int64_t>(count);
  if (ManageTime && AdvanceTime && Playing && Time.sampleRate > 0.0)
    Time.ppqPos += static_cast<double>(count) * Time.tempo / 60.0 / Time.sampleRate;
  // The span points into blockEvents_, so it holds only until the next ProcessBlock or the next
  // event the callback records.
  return blockEvents_;
}

std::span<const float> TTestHost::Output(int32_t channel) const {
  // Only channels 0 and 1 exist; any other channel gives an empty span.
  if (channel < 0 || channel > 1) return {};
  return outputs_[static_cast<size_t>(channel)];
}

// --- TTestHost: records ---------------------------------------------------------------------

std::vector<TMidiRecord> TTestHost::Events() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the callback can keep appending meanwhile.
  return events_;
}

std::vector<TAutomation> TTestHost::Automations() const {
  std::lock_guard lock(mutex_);
  return automations_;
}

int32_t TTestHost::ProductNameQueries() const {
  std::lock_guard lock(mutex_);
  return productQueries_;
}

int32_t TTestHost::VersionQueries() const {
  std::lock_guard lock(mutex_);
  return versionQueries_;
}

int32_t TTestHost::TimeQueries() const {
  std::lock_guard lock(mutex_);
  return timeQueries_;
}

intptr_t TTestHost::LastTimeFilter() const {
  std::lock_guard lock(mutex_);
  return lastTimeFilter_;
}

int32_t TTestHost::OtherEvents() const {
  std::lock_guard lock(mutex_);
  return otherEvents_;
}

void TTestHost::ClearRecords() {
  std::lock_guard lock(mutex_);
  events_.clear();
  automations_.clear();
  productQueries_ = versionQueries_ = timeQueries_ = otherEvents_ = 0;
  lastTimeFilter_ = 0;
}

// --- TTestHost: the callback ----------------------------------------------------------------

intptr_t KV_VST_CALLBACK TTestHost::Callback(AEffect* effect, int32_t opcode, int32_t index,
                                             intptr_t value, void* ptr, float opt) {
  // resvd1 is nonzero once Load has stored the host. Before that, while the entry point runs, the
  // host creating on this thread answers. With neither, every call answers 0.
  TTestHost* host = (effect != nullptr && effect->resvd1 != 0)
                        ? reinterpret_cast<TTestHost*>(effect->resvd1)
                        : tCreating;
  if (host == nullptr) return 0;
  return host->Answer(opcode, index, value, ptr, opt);
}

void TTestHost::CopyText(void* ptr, const std::string& text, size_t capacity) {
  if (ptr == nullptr || capacity == 0) return;
  // With a capacity of 64 and a text of 100 characters, 63 bytes are copied, then the null.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(ptr, text.data(), n);
  static_cast<char*>(ptr)[n] = '\0';
}

intptr_t TTestHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // The lock is held for the whole answer, including RecordEvents.
  std::lock_guard lock(mutex_);
  switch (opcode) {
    case audioMasterAutomate:
      automations_.push_back({index, opt});
      return 0;
    case audioMasterVersion:
      ++versionQueries_;
      return VersionAnswer;
    case audioMasterGetTime:
      ++timeQueries_;
      // The plugin's filter flags are recorded, but the answer is the same whatever they ask for.
      lastTimeFilter_ = value;
      if (!ProvideTime) return 0;
      // A copy that only the next query replaces, however the test changes Time meanwhile.
      answeredTime_ = Time;
      // The returned pointer stays valid until the next audioMasterGetTime query replaces
      // answeredTime_.
      return reinterpret_cast<intptr_t>(&answeredTime_);
    case audioMasterProcessEvents:
      RecordEvents(static_cast<const VstEvents*>(ptr));
      return 1;
    case audioMasterGetSampleRate:
      return static_cast<intptr_t>(sampleRate_);
    case audioMasterGetBlockSize:
      return blockSize_;
    case audioMasterGetVendorString:
      CopyText(ptr, VendorName, kVstMaxVendorStrLen);
      // An empty vendor still writes an empty string into ptr, and the answer is 0.
      return VendorName.empty() ? 0 : 1;
    case audioMasterGetProductString:
      ++productQueries_;
      if (ProductName.empty()) return 0;
      CopyText(ptr, ProductName, kVstMaxProductStrLen);
      return 1;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterCanDo: {
      if (ptr == nullptr) return 0;
      const std::string_view what(static_cast<const char*>(ptr));
      // Only exact matches answer 1.
      for (const char* known : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                "receiveVstEvents", "receiveVstMidiEvent", "supplyIdle"})
        if (what == known) return 1;
      return 0;
    }
    default:
      return 0;
  }
}

void TTestHost::RecordEvents(const VstEvents* list) {
  // A null list or a count of zero or less is ignored and counts nothing.
  if (list == nullptr || list->numEvents <= 0) return;
  // The pointer array may run past the two entries VstEvents declares.
  const auto* pointers = reinterpret_cast<const uint8_t*>(list) + offsetof(VstEvents, events);
  for (int32_t i = 0; i < list->numEvents; ++i) {
    const VstEvent* e = nullptr;
    // Each pointer is read with memcpy at its byte offset rather than by indexing the two-entry
    // array past its declared end.
    std::memcpy(&e, pointers + static_cast<size_t>(i) * sizeof e, sizeof e);
    if (e == nullptr || e->type != kVstMidiType) {
      ++otherEvents_;
      continue;
    }
    const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
    // elapsed_ still holds the block's first frame during the process call, because ProcessBlock
    // advances it afterwards. A delta of 10 at elapsed_ 1024 records Frame 1034.
    TMidiRecord r{elapsed_ + m->deltaFrames,
                  m->deltaFrames,
                  {static_cast<uint8_t>(m->midiData[0]), static_cast<uint8_t>(m->midiData[1]),
                   static_cast<uint8_t>(m->midiData[2]), static_cast<uint8_t>(m->midiData[3])}};
    blockEvents_.push_back(r);
    // With KeepAllEvents off, the event lives only in blockEvents_ until the next block.
    if (KeepAllEvents) events_.push_back(r);
  }
}

}  // namespace glimmerax::testhost
