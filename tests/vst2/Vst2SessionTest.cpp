// A host session through the entry point: processing, MIDI in and out, host time, and the
// state chunk in both host forms.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "common/kvBytes.h"
#include "support/StartLine.h"
#include "tests/vst2/Vst2Plugin.h"

namespace glimmerax::test {
namespace {

using namespace vst2;
using testhost::TMidiRecord;
using testhost::TTestHost;

// Returns the bytes of a C string without its terminator, so "" gives an empty vector.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Prefixes a chunk with a 32-bit little-endian length, the bank form. The length is passed
// separately so tests can make it disagree with the data.
std::vector<uint8_t> BankForm(const std::vector<uint8_t>& chunk, uint32_t length) {
  std::vector<uint8_t> bank;
  bank.reserve(4 + chunk.size());
  AppendUint32LE(bank, length);
  bank.insert(bank.end(), chunk.begin(), chunk.end());
  return bank;
}

// A setup no fresh instance has: every kind changed somewhere.
void ChangeSetup(TTestHost& host) {
  host.SetParameter(0, 0.0f);            // Seq1 off
  host.SetParameter(9, 1.0f);            // Seq2 on
  host.SetParameter(10, 15.0f / 63.0f);  // 16 steps
  host.SetParameter(11, 1.0f);           // channel 16
  // Seq2 CC# at 74.
  host.SetParameter(12, 74.0f / 127.0f);
  host.SetParameter(13, 3.0f / 12.0f);  // "1/16"
  host.SetParameter(14, 1.0f);          // triplet
  host.SetParameter(15, 7.0f / 8.0f);   // random
  host.SetParameter(16, 0.25f);         // note
  host.SetParameter(17, 0.0f);          // smooth off
  // Seq8 Smooth is turned off, which reaches the last parameter.
  host.SetParameter(71, 0.0f);
}

// All 72 normalized read-backs, for comparing whole setups.
std::vector<float> Parameters(TTestHost& host) {
  std::vector<float> values;
  for (int32_t i = 0; i < kParams; ++i) values.push_back(host.GetParameter(i));
  return values;
}

// --- processing ----------------------------------------------------------------------------

TEST_F(Vst2Instance, TypicalRunSendsStepOneAtFrame11025) {
  host.SetParameter(4, 4.0f / 12.0f);  // Seq1 Rate "1/8": a step every 11025 frames
  host.SetParameter(1, 7.0f / 63.0f);  // 8 steps
  host.SetParameter(8, 0.0f);          // no smoothing
  host.Playing = true;
  // 25 × 512 = 12800 frames. The step at 11025 falls in block 21, which starts at 21 × 512 =
  // 10752, hence a delta of 273.
  for (int b = 0; b < 25; ++b) host.ProcessBlock(512);

  const std::vector<TMidiRecord> events = host.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Frame, 0);
  EXPECT_EQ(events[1].Frame, 11025);
  EXPECT_EQ(events[1].DeltaFrames, 11025 - 10752);
  for (const TMidiRecord& e : events) {
    // Each step is a control change on Seq1's default controller 20.
    EXPECT_EQ(e.Data[0], 0xB0);
    EXPECT_EQ(e.Data[1], 20);
    EXPECT_EQ(e.Data[2], 63);
  }
  EXPECT_EQ(host.LastTimeFilter(), 0x2602);
  // No non-MIDI entries appear in the plugin's output lists.
  EXPECT_EQ(host.OtherEvents(), 0);
}

TEST_F(Vst2Instance, OutputsAreSilentWhateverThePluginPlays) {
  host.Playing = true;
  // A note is sent so that sound from an incoming event would also be caught.
  host.SendMidi(0x90, 60, 100);
  for (int b = 0; b < 3; ++b) {
    host.ProcessBlock(256);
    for (int ch = 0; ch < 2; ++ch)
      for (float s : host.Output(ch)) ASSERT_EQ(s, 0.0f) << "channel " << ch << ", block " << b;
  }
}

TEST_F(Vst2Instance, MidiPassesThroughAndOtherEventTypesAreIgnored) {
  // A list longer than the two entries VstEvents declares.
  host.SendMidi(0x91, 64, 90, 5);
  host.SendMidi(0xB2, 7, 100, 6);
  host.SendMidi(0x81, 64, 0, 7);
  // Three events in one list, more than the two entries VstEvents declares, so the host builds a
  // longer list.
  const auto first = host.ProcessBlock(128);
  ASSERT_EQ(first.size(), 3u);
  const uint8_t expected[3][3] = {{0x91, 64, 90}, {0xB2, 7, 100}, {0x81, 64, 0}};
  for (size_t i = 0; i < 3; ++i) {
    // Delta frames pass through unchanged: 5, 6 and 7, as sent.
    EXPECT_EQ(first[i].DeltaFrames, static_cast<int32_t>(5 + i));
    for (size_t b = 0; b < 3; ++b) EXPECT_EQ(first[i].Data[b], expected[i][b]) << i << "/" << b;
  }

  // A system-exclusive entry whose bytes would read as a note-on goes nowhere.
  VstEvent sysex{};
  // A sysex entry laid out as a plain VstEvent. Its data bytes match a note-on, so passing it on
  // as MIDI would show up in the next block.
  sysex.type = kVstSysExType;
  sysex.byteSize = sizeof sysex;
  sysex.data[0] = static_cast<char>(0x90);
  sysex.data[1] = 60;
  sysex.data[2] = 100;
  VstEvents list{};
  list.numEvents = 1;
  list.events[0] = &sysex;
  EXPECT_NO_FATAL_FAILURE(host.Dispatch(effProcessEvents, 0, 0, &list));
  // The block is empty: the sysex is dropped and the earlier MIDI is not sent again.
  EXPECT_TRUE(host.ProcessBlock(128).empty());
}

TEST_F(Vst2Instance, NoClockWithoutHostTime) {
  // Without a time answer the sequencers do not run. 50 blocks of 512 span several step intervals,
  // yet only the note comes through.
  host.ProvideTime = false;
  host.Playing = true;
  host.SendMidi(0x90, 60, 100);
  for (int b = 0; b < 50; ++b) host.ProcessBlock(512);
  const std::vector<TMidiRecord> events = host.Events();
  ASSERT_EQ(events.size(), 1u);  // the note passes, no sequence runs
  EXPECT_EQ(events[0].Data[0], 0x90);
  // The plugin still asks for time, and gets nothing back.
  EXPECT_GT(host.TimeQueries(), 0);
}

// --- automation notices ----------------------------------------------------------------------

TEST_F(Vst2Instance, HostParameterChangesAreNotEchoed) {
  // Many parameters change by host call, and none of them may come back as an automation notice.
  ChangeSetup(host);
  host.Playing = true;
  host.ProcessBlock(512);
  EXPECT_TRUE(host.Automations().empty());
}

TEST(Vst2State, ChunkLoadTellsTheHostEveryParameter) {
  TTestHost source, target;
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(source));
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(target));
  ChangeSetup(source);
  const std::vector<uint8_t> chunk = source.GetChunk(1);
  // Clears what creation recorded, so only the chunk load's notices count.
  target.ClearRecords();
  ASSERT_EQ(target.SetChunk(1, chunk), 1);

  // Each parameter's last notice carries the value the host now reads back.
  std::vector<int> notices(kParams, 0);
  // -1 lies outside 0..1, so a parameter with no notice also fails the read-back comparison.
  std::vector<float> last(kParams, -1.0f);
  for (const testhost::TAutomation& a : target.Automations()) {
    ASSERT_GE(a.Index, 0);
    ASSERT_LT(a.Index, kParams);
    ++notices[static_cast<size_t>(a.Index)];
    last[static_cast<size_t>(a.Index)] = a.Value;
  }
  for (int32_t i = 0; i < kParams; ++i) {
    EXPECT_GT(notices[static_cast<size_t>(i)], 0) << NameOf(i);
    EXPECT_FLOAT_EQ(last[static_cast<size_t>(i)], target.GetParameter(i)) << NameOf(i);
  }
}

// --- the state chunk ---------------------------------------------------------------------------

TEST_F(Vst2Instance, DefaultChunkInBothForms) {
  const std::vector<uint8_t> chunk = host.GetChunk(1);
  // 13773 = 4 bytes "mmst" + a 4-byte length of 13765 + a 13765-byte payload starting with "TPF0".
  ASSERT_EQ(chunk.size(), 13773u);
  EXPECT_EQ(std::memcmp(chunk.data(), "mmst", 4), 0);
  EXPECT_EQ(ReadUint32LE(std::span(chunk).subspan(4)), 13765u);
  EXPECT_EQ(std::memcmp(chunk.data() + 8, "TPF0", 4), 0);

  const std::vector<uint8_t> bank = host.GetChunk(0);
  // The bank form is the program form behind its own 4-byte length: 13773 + 4 = 13777.
  ASSERT_EQ(bank.size(), 13777u);
  EXPECT_EQ(ReadUint32LE(bank), 13773u);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), bank.begin() + 4));
}

TEST(Vst2State, ChunkRoundTripBetweenInstances) {
  for (int32_t form : {1, 0}) {
    SCOPED_TRACE(form == 1 ? "program form" : "bank form");
    TTestHost source, target;
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(source));
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(target));
    ChangeSetup(source);
    const std::vector<uint8_t> chunk = source.GetChunk(form);
    ASSERT_FALSE(chunk.empty());
    // The changed setup must save differently from a fresh one, or an equal result after loading
    // would prove nothing.
    ASSERT_NE(chunk, target.GetChunk(form));

    ASSERT_EQ(target.SetChunk(form, chunk), 1);
    EXPECT_EQ(target.GetChunk(form), chunk);
    EXPECT_EQ(Parameters(target), Parameters(source));
    // Parameter 13 is Seq2 Rate, which ChangeSetup set to 3/12.
    EXPECT_EQ(target.ParamDisplay(13), "1/16");
  }
}

// Hosts save and restore on threads of their own while blocks run, and read the bytes they
// were handed after the call: another thread's save meanwhile must leave them as saved.
TEST_F(Vst2Instance, ChunkCallsOnTwoHostThreadsWhileBlocksRun) {
  ChangeSetup(host);
  const std::vector<uint8_t> program = host.GetChunk(1);
  const std::vector<uint8_t> bank = BankForm(program, static_cast<uint32_t>(program.size()));
  std::atomic<bool> done{false};
  std::atomic<int64_t> blocks{0};
  // Three parties, the processing thread and the two chunk threads, meet here before their loops
  // so that the loops overlap.
  TStartLine start(3);
  std::thread processing([&] {
    start.ArriveAndWait();
    // Runs blocks until the chunk threads finish. The counter shows whether any block ran
    // alongside them.
    for (; !done.load(); blocks.fetch_add(1)) host.ProcessBlock(256);
  });
  auto saveAndRestore = [&](int32_t form) {
    const std::vector<uint8_t>& expected = form == 1 ? program : bank;
    int64_t changed = 0;
    start.ArriveAndWait();
    for (int32_t round = 0; round < 40; ++round) {
      void* data = nullptr;
      // effGetChunk hands back a pointer to bytes the plugin holds. They are read only after the
      // yield, when the other thread may have saved in between.
      const intptr_t size = host.Dispatch(effGetChunk, form, 0, &data);
      std::this_thread::yield();  // the other thread saves meanwhile
      const auto* bytes = static_cast<const uint8_t*>(data);
      // A wrong size or changed bytes counts as a change, and so does a failed restore.
      if (size != static_cast<intptr_t>(expected.size()) ||
          !std::equal(expected.begin(), expected.end(), bytes))
        ++changed;
      // Restores the same setup, so every later save should still match expected.
      if (host.SetChunk(form, expected) != 1) ++changed;
    }
    return changed;
  };
  int64_t bankChanged = 0;
  // The bank form runs on a second thread while this thread uses the program form.
  std::thread other([&] { bankChanged = saveAndRestore(0); });
  const int64_t programChanged = saveAndRestore(1);
  other.join();
  done.store(true);
  processing.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(bankChanged, 0);
  EXPECT_EQ(programChanged, 0);
  // After all rounds, the state equals the setup both threads kept restoring.
  EXPECT_EQ(host.GetChunk(1), program);
}

class Vst2ShortChunk : public testing::TestWithParam<const char*> {};

TEST_P(Vst2ShortChunk, ChangesNothing) {
  TTestHost host;
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
  ChangeSetup(host);
  const std::vector<uint8_t> before = host.GetChunk(1);
  const std::vector<uint8_t> bytes = Bytes(GetParam());
  // Every case is at most 8 bytes, the size of the header before the payload, so none carries a
  // payload.
  ASSERT_LE(bytes.size(), 8u);
  host.SetChunk(1, bytes);
  // The same bytes are also tried in bank form, behind a length that matches them.
  host.SetChunk(0, BankForm(bytes, static_cast<uint32_t>(bytes.size())));
  // A short chunk leaves the changed setup in place, unlike the bad chunks below, which reset to
  // defaults.
  EXPECT_EQ(host.GetChunk(1), before);
}

INSTANTIATE_TEST_SUITE_P(Table, Vst2ShortChunk,
                         testing::Values("", "m", "mmst", "mmst\x01", "mmst\x04\x01\x01\x01",
                                         "xxxxxxxx"),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

// Chunks that cannot be loaded: nothing beyond the host's bytes is read, nothing escapes,
// and the parameters are back at their defaults.
struct TBadChunk {
  const char* What;
  std::vector<uint8_t> (*Make)(const std::vector<uint8_t>& good);
  int32_t Form;
};

class Vst2BadChunk : public testing::TestWithParam<TBadChunk> {};

TEST_P(Vst2BadChunk, LeavesTheDefaultParameters) {
  TTestHost host;
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
  const std::vector<float> defaults = Parameters(host);
  ChangeSetup(host);
  const std::vector<uint8_t> good = host.GetChunk(1);
  // Make derives the bad chunk from a good one saved after ChangeSetup.
  host.SetChunk(GetParam().Form, GetParam().Make(good));
  // A failed load resets to the defaults, so neither the changed setup nor partial data from the
  // bad chunk survives.
  EXPECT_EQ(Parameters(host), defaults) << GetParam().What;
  // The instance goes on working.
  host.Start();
  host.ProcessBlock(512);
  // After processing, the instance saves a full-size chunk again.
  EXPECT_EQ(host.GetChunk(1).size(), 13773u) << GetParam().What;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Vst2BadChunk,
    testing::Values(
        TBadChunk{"another chunk name",
                  [](const std::vector<uint8_t>& good) {
                    std::vector<uint8_t> b = good;
                    // Alters the first byte of "mmst".
                    b[0] = 'x';
                    return b;
                  },
                  1},
        TBadChunk{"payload length beyond the data",
                  [](const std::vector<uint8_t>& good) {
                    // Keeps 100 bytes while the header still claims a 13765-byte payload.
                    return std::vector<uint8_t>(good.begin(), good.begin() + 100);
                  },
                  1},
        TBadChunk{"bank length beyond the data",
                  [](const std::vector<uint8_t>& good) {
                    // The bank length says 13773, but only 100 bytes follow it.
                    return BankForm(std::vector<uint8_t>(good.begin(), good.begin() + 100),
                                    static_cast<uint32_t>(good.size()));
                  },
                  0},
        TBadChunk{"bank length of 2^32 - 1",
                  [](const std::vector<uint8_t>& good) { return BankForm(good, 0xFFFFFFFFu); }, 0},
        TBadChunk{"payload without its signature",
                  [](const std::vector<uint8_t>& good) {
                    std::vector<uint8_t> b = good;
                    // Alters the first byte of "TPF0" at offset 8, leaving the outer header
                    // intact.
                    b[8] = 'X';
                    return b;
                  },
                  1}),
    [](const auto& test) { return Ident(test.param.What); });

}  // namespace
}  // namespace glimmerax::test
