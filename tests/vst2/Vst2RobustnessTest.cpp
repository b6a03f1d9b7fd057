// Whatever a host passes, the plugin neither crashes nor reads or writes where it should
// not (the sanitizer builds watch every call here) and goes on working afterwards.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/vst2/Vst2Plugin.h"

namespace glimmerax::test {
namespace {

using namespace vst2;
using testhost::TTestHost;

// The two valid indexes at the list's ends, their neighbours just outside it, and the int
// extremes.
const int32_t kIndexes[] = {0, 71, -1, 72, INT_MAX, INT_MIN};
const intptr_t kValues[] = {0, 1, -1, std::numeric_limits<intptr_t>::max(),
                            std::numeric_limits<intptr_t>::min()};
// Opt values include a negative rate, NaN and infinity, for opcodes that read the float argument.
const float kOpts[] = {0.0f, 44100.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};

// Every opcode the interface has and then some, with a null pointer; effClose comes last,
// on its own.
void CallEverythingWithNull(TTestHost& host) {
  // Each of 128 opcodes gets every index, value and opt combination, 6 × 5 × 5 = 150 calls per
  // opcode. effClose is skipped here since it would end the instance before the rest.
  for (int32_t opcode = 0; opcode < 128; ++opcode) {
    if (opcode == effClose) continue;
    for (int32_t index : kIndexes)
      for (intptr_t value : kValues)
        for (float opt : kOpts) host.Dispatch(opcode, index, value, nullptr, opt);
  }
}

// Checks that the instance still answers and processes correctly after whatever a test did to it.
void ExpectWorking(TTestHost& host) {
  EXPECT_EQ(host.ParamName(4), "Seq1 Rate");
  // 13773 bytes is the chunk size the session tests also expect, so a different size would show
  // damaged state.
  EXPECT_EQ(host.GetChunk(1).size(), 13773u);
  host.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  host.Dispatch(effSetBlockSize, 0, 512);
  // Seq1 plays eighth notes without smoothing: two steps in 22 blocks.
  const float setup[][2] = {{0, 1.0f}, {1, 7.0f / 63.0f}, {4, 4.0f / 12.0f}, {5, 0.5f},
                            {6, 0.0f}, {7, 0.0f},         {8, 0.0f}};
  // The setup values are normalized: 7/63 gives 8 steps, 4/12 gives Rate value 4, and 0.5 gives
  // Rate Type 1. Seq1 is switched on in case a test turned it off.
  for (const auto& p : setup) host.SetParameter(static_cast<int32_t>(p[0]), p[1]);
  host.Playing = true;
  host.Time.ppqPos = 0.0;
  // Clears the events recorded earlier, so only the 22 blocks below count.
  host.ClearRecords();
  // 22 × 512 = 11264 frames, just past 11025, so exactly two steps one interval apart fall inside.
  for (int b = 0; b < 22; ++b) host.ProcessBlock(512);
  const auto events = host.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Frame - events[0].Frame, 11025);
}

class Vst2Robustness : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
    // The true case starts the instance first; the false case runs every test on an instance that
    // is only loaded.
    if (GetParam()) host.Start();
  }
  TTestHost host;
};

TEST_P(Vst2Robustness, NullPointersForEveryCall) {
  const std::vector<uint8_t> before = host.GetChunk(1);
  CallEverythingWithNull(host);
  EXPECT_EQ(host.GetChunk(1), before);
  ExpectWorking(host);
}

TEST_P(Vst2Robustness, HostileProcessing) {
  AEffect* e = host.Effect();
  float a[64] = {}, b[64] = {};
  float* outputs[2] = {a, b};
  float* nulls[2] = {nullptr, nullptr};
  for (int32_t frames : {0, -1, 64, INT_MIN}) {
    // Frame counts beyond the 64-sample buffers are capped for the real-output call. Zero and
    // negative counts pass through unchanged.
    const int32_t safe = frames > 64 ? 64 : frames;
    // Null arrays and arrays of null channel pointers come with every count, even 64.
    e->processReplacing(e, nullptr, nullptr, frames);
    e->processReplacing(e, nullptr, nulls, frames);
    e->processReplacing(e, nullptr, outputs, safe);
  }
  ExpectWorking(host);
}

TEST_P(Vst2Robustness, HostileEventLists) {
  // VstEvents declares two entries and {} zeroes them, so the counts 0, -5 and 2 probe an empty
  // list, a negative count and null entries.
  VstEvents list{};
  for (int32_t n : {0, -5, 2}) {
    list.numEvents = n;  // with n = 2, both entries are null
    host.Dispatch(effProcessEvents, 0, 0, &list);
  }
  host.Dispatch(effProcessEvents, 0, 0, nullptr);
  VstMidiEvent odd{};
  odd.type = kVstMidiType;
  odd.byteSize = sizeof odd;
  odd.deltaFrames = -100000;  // outside any block
  // Both bytes are 0xFF, so the data byte has its high bit set.
  odd.midiData[0] = static_cast<char>(0xFF);
  odd.midiData[1] = static_cast<char>(0xFF);
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&odd);
  host.Dispatch(effProcessEvents, 0, 0, &list);
  // One block lets the plugin act on the odd event before the working check.
  host.ProcessBlock(64);
  ExpectWorking(host);
}

TEST_P(Vst2Robustness, HostileParameterCalls) {
  const float values[] = {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (int32_t index : kIndexes)
    for (float v : values) {
      // Out-of-range indexes get every hostile value as well. Only the absence of a crash or a
      // sanitizer report is checked here.
      host.SetParameter(index, v);
      host.GetParameter(index);
    }
  for (int32_t i = 0; i < kParams; ++i) {
    // Each parameter ends on -infinity after NaN and the others, and its read-back must still lie
    // in 0..1.
    for (float v : values) host.SetParameter(i, v);
    const float back = host.GetParameter(i);
    EXPECT_TRUE(back >= 0.0f && back <= 1.0f) << NameOf(i) << " reads back " << back;
  }
  ExpectWorking(host);
}

TEST_P(Vst2Robustness, ChunkCallsWithoutData) {
  const std::vector<uint8_t> before = host.GetChunk(1);
  // Null data with every form and every size, including the intptr_t extremes.
  for (int32_t form : {0, 1, -1, 2})
    for (intptr_t size : kValues) host.Dispatch(effSetChunk, form, size, nullptr);
  uint8_t one = 'm';
  // A real one-byte buffer with size 0 and -1, shorter than any chunk header.
  host.Dispatch(effSetChunk, 1, 0, &one);
  host.Dispatch(effSetChunk, 1, -1, &one);
  void* data = nullptr;
  // Unknown forms for effGetChunk must leave the saved state as it was.
  for (int32_t form : {-1, 2, INT_MAX}) host.Dispatch(effGetChunk, form, 0, &data);
  EXPECT_EQ(host.GetChunk(1), before);
  ExpectWorking(host);
}

TEST_P(Vst2Robustness, CloseAtOnce) {
  // Closing straight after load, or straight after Start, must also leave the host without an
  // instance.
  host.Close();
  EXPECT_EQ(host.Effect(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(OpenOrNot, Vst2Robustness, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& test) {
                           return test.param ? "AfterStart" : "BeforeOpen";
                         });

TEST(Vst2Lifecycle, ManyInstancesSideBySide) {
  std::vector<std::unique_ptr<TTestHost>> hosts;
  for (int i = 0; i < 8; ++i) {
    hosts.push_back(std::make_unique<TTestHost>());
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(*hosts.back()));
    hosts.back()->Start();
    // Parameter 3 is Seq1 CC#. i / 127 over the range 0..127 gives each instance the CC number i.
    hosts.back()->SetParameter(3, static_cast<float>(i) / 127.0f);
  }
  for (int i = 0; i < 8; ++i) {
    hosts[static_cast<size_t>(i)]->Playing = true;
    hosts[static_cast<size_t>(i)]->ProcessBlock(512);
  }
  // Every host heard its own instance only.
  for (int i = 0; i < 8; ++i) {
    const auto events = hosts[static_cast<size_t>(i)]->Events();
    ASSERT_EQ(events.size(), 1u) << i;
    // The first event's second byte is the controller number, so any mix-up between instances
    // shows as a wrong i.
    EXPECT_EQ(events[0].Data[1], i);
  }
  // Closed in another order than opened.
  for (int i = 7; i >= 0; i -= 2) hosts[static_cast<size_t>(i)]->Close();
  // The odd indexes closed first, from 7 down; the remaining four go when the vector is cleared.
  hosts.clear();
}

}  // namespace
}  // namespace glimmerax::test
