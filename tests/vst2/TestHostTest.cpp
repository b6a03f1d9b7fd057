// The test host itself, against a small plugin of the test's own: callbacks reach the right
// host (also while the entry point still runs), event lists longer than VstEvents declares
// travel both ways, and host time follows the blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/testhost/TestHost.h"

namespace glimmerax::testhost {
namespace {

using namespace vst2;

struct TFake {
  AEffect Effect{};
  AudioMasterCallback Master = nullptr;
  intptr_t VersionSeen = 0;
  std::string NameSeen;
  std::vector<VstMidiEvent> Received;
  VstTimeInfo TimeSeen{};
  std::vector<uint8_t> Chunk = {1, 2, 3, 4, 5};
};

TFake& FakeOf(AEffect* e) {
  return *static_cast<TFake*>(e->object);
}

const VstEvent* EntryOf(const VstEvents* list, int32_t i) {
  const VstEvent* e = nullptr;
  std::memcpy(&e,
              reinterpret_cast<const uint8_t*>(list) + offsetof(VstEvents, events) +
                  static_cast<size_t>(i) * sizeof e,
              sizeof e);
  return e;
}

intptr_t KV_VST_CALLBACK FakeDispatcher(AEffect* e, int32_t opcode, int32_t, intptr_t, void* ptr,
                                        float) {
  TFake& f = FakeOf(e);
  switch (opcode) {
    case effClose:
      delete &f;
      return 1;
    case effProcessEvents: {
      const auto* list = static_cast<const VstEvents*>(ptr);
      f.Received.clear();
      for (int32_t i = 0; i < list->numEvents; ++i)
        f.Received.push_back(*reinterpret_cast<const VstMidiEvent*>(EntryOf(list, i)));
      return 1;
    }
    case effGetChunk:
      *static_cast<void**>(ptr) = f.Chunk.data();
      return static_cast<intptr_t>(f.Chunk.size());
    default:
      return 0;
  }
}

// Plays back what it received one frame later, after a system-exclusive entry, and
// automates parameter 5.
void KV_VST_CALLBACK FakeProcess(AEffect* e, float**, float** outputs, int32_t frames) {
  TFake& f = FakeOf(e);
  const auto* t = reinterpret_cast<const VstTimeInfo*>(
      f.Master(e, audioMasterGetTime, 0, 0x2602, nullptr, 0.0f));
  if (t != nullptr) f.TimeSeen = *t;
  for (int c = 0; c < 2; ++c) std::fill_n(outputs[c], frames, 0.0f);

  std::vector<VstMidiEvent> out = f.Received;
  for (auto& m : out) ++m.deltaFrames;
  VstEvent sysex{};
  sysex.type = kVstSysExType;
  const size_t n = out.size() + 1;
  std::vector<uint8_t> buffer(offsetof(VstEvents, events) + (n + 2) * sizeof(VstEvent*));
  auto* list = reinterpret_cast<VstEvents*>(buffer.data());
  list->numEvents = static_cast<int32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    VstEvent* p = i == 0 ? &sysex : reinterpret_cast<VstEvent*>(&out[i - 1]);
    std::memcpy(buffer.data() + offsetof(VstEvents, events) + i * sizeof p, &p, sizeof p);
  }
  f.Master(e, audioMasterProcessEvents, 0, 0, list, 0.0f);
  f.Master(e, audioMasterAutomate, 5, 0, nullptr, 0.25f);
}

// The old adding call: a quarter more on every sample.
void KV_VST_CALLBACK FakeAdd(AEffect*, float**, float** outputs, int32_t frames) {
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] += 0.25f;
}

AEffect* KV_VST_CALLBACK FakeEntry(AudioMasterCallback master) {
  auto* f = new TFake;
  f->Effect.magic = kEffectMagic;
  f->Effect.object = f;
  f->Effect.dispatcher = FakeDispatcher;
  f->Effect.processReplacing = FakeProcess;
  f->Effect.process = FakeAdd;
  f->Master = master;
  // As plugins do while their entry point runs, before the host holds this record.
  f->VersionSeen = master(&f->Effect, audioMasterVersion, 0, 0, nullptr, 0.0f);
  char name[kVstMaxProductStrLen] = {};
  master(&f->Effect, audioMasterGetProductString, 0, 0, name, 0.0f);
  f->NameSeen = name;
  return &f->Effect;
}

TEST(TestHost, CallbacksFindTheirHostDuringAndAfterCreation) {
  TTestHost first, second;
  first.ProductName = "First";
  second.ProductName = "Second";
  second.VersionAnswer = 2300;
  ASSERT_TRUE(first.Load(&FakeEntry)) << first.Error();
  ASSERT_TRUE(second.Load(&FakeEntry)) << second.Error();
  EXPECT_EQ(FakeOf(first.Effect()).NameSeen, "First");
  EXPECT_EQ(FakeOf(first.Effect()).VersionSeen, 2400);
  EXPECT_EQ(FakeOf(second.Effect()).NameSeen, "Second");
  EXPECT_EQ(FakeOf(second.Effect()).VersionSeen, 2300);
  EXPECT_EQ(first.ProductNameQueries(), 1);

  second.ProcessBlock(16);
  EXPECT_TRUE(first.Automations().empty());
  ASSERT_EQ(second.Automations().size(), 1u);
  EXPECT_EQ(second.Automations()[0].Index, 5);
  EXPECT_EQ(second.Automations()[0].Value, 0.25f);
  EXPECT_EQ(second.GetChunk(1), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(TestHost, BlocksCarryEventsAndTime) {
  TTestHost host;
  ASSERT_TRUE(host.Load(&FakeEntry)) << host.Error();
  host.Start(48000.0, 256);
  host.Time.tempo = 90.0;
  host.Playing = true;
  host.ProcessBlock(256);

  host.SendMidi(0x90, 60, 100, 3);
  host.SendMidi(0xB0, 1, 2, 4);
  host.SendMidi(0x80, 60, 0, 5);
  const auto block = host.ProcessBlock(256);
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block[0].Frame, 256 + 4);
  EXPECT_EQ(block[2].Data[0], 0x80);
  EXPECT_EQ(host.OtherEvents(), 2);  // the system-exclusive entry of each block

  const VstTimeInfo& t = FakeOf(host.Effect()).TimeSeen;
  EXPECT_EQ(t.samplePos, 256.0);
  EXPECT_EQ(t.sampleRate, 48000.0);
  EXPECT_DOUBLE_EQ(t.ppqPos, 256.0 * 1.5 / 48000.0);
  EXPECT_EQ(t.flags, kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid);
  EXPECT_EQ(host.LastTimeFilter(), 0x2602);
  for (int c = 0; c < 2; ++c)
    for (float s : host.Output(c)) ASSERT_EQ(s, 0.0f);

  // Stopped, the position stays.
  host.Playing = false;
  host.ProcessBlock(256);
  host.ProcessBlock(256);
  EXPECT_EQ(FakeOf(host.Effect()).TimeSeen.flags & kVstTransportPlaying, 0);
  EXPECT_DOUBLE_EQ(FakeOf(host.Effect()).TimeSeen.ppqPos, 512.0 * 1.5 / 48000.0);
  EXPECT_EQ(host.Events().size(), 3u);
}

// For hosts that keep their own transport, skip effProcessEvents without events, or use
// the other block calls.
TEST(TestHost, BlocksAsTheCallerShapesThem) {
  TTestHost host;
  ASSERT_TRUE(host.Load(&FakeEntry)) << host.Error();
  host.Start(48000.0, 256);
  host.ManageTime = false;
  host.Playing = true;  // ignored: the caller's flags stand
  host.Time.samplePos = -5.0;
  host.Time.ppqPos = 3.0;
  host.Time.flags = kVstTempoValid;
  host.SendMidi(0x90, 60, 100, 3);
  EXPECT_EQ(host.ProcessBlock(64).size(), 1u);
  const VstTimeInfo& t = FakeOf(host.Effect()).TimeSeen;
  EXPECT_EQ(t.samplePos, -5.0);
  EXPECT_EQ(t.flags, kVstTempoValid);
  EXPECT_EQ(host.Time.ppqPos, 3.0);

  // Without effProcessEvents the fake plays its last list again.
  host.EventsEveryBlock = false;
  EXPECT_EQ(host.ProcessBlock(64).size(), 1u);
  host.EventsEveryBlock = true;
  EXPECT_EQ(host.ProcessBlock(64).size(), 0u);

  host.ProcessBlock(8, TBlockCall::Accumulating);
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(host.Output(c).size(), 8u);
    for (float s : host.Output(c)) EXPECT_EQ(s, TTestHost::kUnwritten + 0.25f);
  }
  // The fake has no double call: the float outputs stay as they were before the block.
  host.ProcessBlock(8, TBlockCall::DoubleReplacing);
  for (float s : host.Output(0)) EXPECT_EQ(s, TTestHost::kUnwritten);
}

TEST(TestHost, RefusesWhatCannotBeAPlugin) {
  TTestHost host;
  EXPECT_FALSE(host.Load("/nonexistent/plugin.so"));
  EXPECT_NE(host.Error().find("cannot open"), std::string::npos) << host.Error();
  EXPECT_FALSE(host.Load(static_cast<EntryProc>(nullptr)));
  EXPECT_FALSE(host.Load(+[](AudioMasterCallback) -> AEffect* { return nullptr; }));
  EXPECT_EQ(host.Dispatch(effGetVstVersion), 0);  // no instance: every call answers 0
}

}  // namespace
}  // namespace glimmerax::testhost
