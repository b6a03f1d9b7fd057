// Hosts make state calls from the processing thread between blocks and from a thread of
// their own while blocks run, the editor idles and the user edits, learns and binds
// controllers. In the tsan build any data race fails the run; in every build each load
// must succeed or fail as its bytes say, and each save must load again with titles that
// somebody actually wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugin/kvCoalescedRun.h"
#include "plugin/kvPlugin.h"
#include "plugin/kvSnapshot.h"
#include "support/RecordingDialogs.h"
#include "support/RichState.h"
#include "support/StartLine.h"
#include "support/StressFixtures.h"

namespace glimmerax {
namespace {

using TClock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Reads at idle time what an editor shows.
class TReadingEditor final : public IPluginEditor {
 public:
  explicit TReadingEditor(TVSTPlugin& plugin) : plugin_(plugin) {}
  void IdleRefresh() override {
    ++Refreshes;
    for (int32_t k = 0; k < kSequenceCount; ++k) seen_ += plugin_.SequenceTitle(k).size();
    seen_ += plugin_.PresetName().size();
    const TMidiCCList map = plugin_.MidiCCList();
    for (int32_t i = 0; i < map.Count(); ++i) seen_ += map.Items(i).ParameterName.size();
  }
  int64_t Refreshes = 0;  // [GUI]

 private:
  TVSTPlugin& plugin_;
  size_t seen_ = 0;
};

const std::array<const char*, 3> kGuiTitles = {"Bass", "Lead \xE2\x86\x92 2", ""};

// Every title that a state in this test can carry.
std::set<std::string> KnownTitles() {
  TVSTPlugin rich;
  test::MakeRichState(rich);
  std::set<std::string> titles(kGuiTitles.begin(), kGuiTitles.end());
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    titles.insert(rich.SequenceTitle(k));
    titles.insert("Sequence #" + std::to_string(k + 1));
  }
  return titles;
}

Bytes BankForm(const Bytes& program) {
  const auto n = static_cast<uint32_t>(program.size());
  Bytes bank(4 + program.size());
  for (size_t i = 0; i < 4; ++i) bank[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(program.begin(), program.end(), bank.begin() + 4);
  return bank;
}

constexpr auto kTimeLimit = std::chrono::seconds(3);
constexpr int64_t kMaxBlocks = 200000;

TEST(StateLoadStress, LoadsAndSavesOnEveryThreadWhileBlocksRunAndTheEditorIdles) {
  const std::set<std::string> knownTitles = KnownTitles();

  // A rich state with a map, the defaults with another map, and a rich state cut short.
  Bytes rich;
  {
    TVSTPlugin p;
    test::MakeRichState(p);
    const auto bytes = p.HostGetChunk(false);
    rich.assign(bytes.begin(), bytes.end());
  }
  Bytes plain;
  {
    TVSTPlugin p;
    p.SetMidiCC("Seq2 Order", 9);
    p.SetMidiCC("Seq1 Active", 7);
    const auto bytes = p.HostGetChunk(false);
    plain.assign(bytes.begin(), bytes.end());
  }
  const Bytes richBank = BankForm(rich);
  const Bytes plainBank = BankForm(plain);
  const Bytes cut(rich.begin(), rich.end() - 40);

  TVSTPlugin plugin;
  test::TCountingHost host;
  TReadingEditor editor(plugin);
  // Loads report on any thread; the reports reach the service on the GUI thread's idle.
  test::TRecordingDialogs messages;
  plugin.SetDialogService(&messages);
  plugin.Seed(9);
  plugin.Connect(&host);
  plugin.SetEditor(&editor);

  std::atomic<bool> done{false};
  std::atomic<int64_t> failedLoads{0};  // loads of good bytes that failed
  std::atomic<int64_t> badLoads{0};     // loads of the cut bytes, all of which must fail
  std::atomic<int64_t> badSaves{0};     // saves that did not load again as they were
  int64_t blocks = 0, processingLoads = 0, processingSaves = 0;
  int64_t guiRounds = 0, thirdLoads = 0, thirdSaves = 0, automationRounds = 0;
  test::TStartLine start(4);

  auto load = [&](bool bankForm, const Bytes& bytes) {
    if (!plugin.HostSetChunk(bankForm, bytes)) failedLoads.fetch_add(1);
  };

  std::thread processing([&] {
    std::array<std::vector<float>, 2> buffers{std::vector<float>(512), std::vector<float>(512)};
    const std::array<float*, 2> outputs{buffers[0].data(), buffers[1].data()};
    constexpr int32_t kSizes[] = {64, 256, 1, 512, 7};
    std::mt19937 rng(3);
    TVstTimeInfo& t = host.Time;
    start.ArriveAndWait();
    const auto deadline = TClock::now() + kTimeLimit;
    for (; blocks < kMaxBlocks && TClock::now() < deadline; ++blocks) {
      const int64_t b = blocks;
      const int32_t frames = kSizes[b % std::size(kSizes)];
      // Stopped now and then: a start cancels learning, so learns complete in between.
      const bool playing = b % 300 < 200;
      t.Flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid |
                (playing ? kVstTransportPlaying : 0);
      // Controllers that drive bound parameters (and complete a learn); notes for the
      // note modes.
      const std::array<TVstMidiEvent, 4> events{
          TVstMidiEvent::Make(0xB0, 7, static_cast<uint8_t>(b % 128), 0),
          TVstMidiEvent::Make(0xB1, static_cast<uint8_t>(b % 4 == 0 ? 74 : 9),
                              static_cast<uint8_t>(rng() % 128), 0),
          TVstMidiEvent::Make(b % 16 < 8 ? 0x90 : 0x80, 60, 100, 0),
          TVstMidiEvent::Make(0xB2, 33, static_cast<uint8_t>(rng() % 128), 0)};
      plugin.ProcessEvents(events);
      plugin.ProcessReplacing(nullptr, outputs.data(), 2, frames);
      if (playing) t.PpqPos += frames / (t.SampleRate / (t.Tempo / 60.0));
      // Host automation on the processing thread.
      plugin.SetParameter(static_cast<int32_t>(rng() % kParameterCount),
                          static_cast<float>(rng() % 1000) / 999.0f);

      // A host's state call between two blocks.
      switch (b % 64) {
        case 10:
          load(false, rich);
          ++processingLoads;
          break;
        case 26:
          load(true, plainBank);
          ++processingLoads;
          break;
        case 42:
          processingSaves += plugin.HostGetChunk(b % 128 < 64).empty() ? 0 : 1;
          break;
        default:
          break;
      }
    }
    done.store(true);
  });

  std::thread gui([&] {
    const std::array<TCCStepList, 2> stepLists{test::RandomSteps(1), test::RandomSteps(2)};
    std::mt19937 rng(1);
    start.ArriveAndWait();
    for (int64_t i = 0; !done.load(); ++i, ++guiRounds) {
      const auto k = static_cast<int32_t>(rng() % kSequenceCount);
      TSequencerItem& item = plugin.Sequencer.Items(k);
      plugin.EditIdle();
      switch (i % 12) {
        case 0:
          item.SetStepValues(stepLists[static_cast<size_t>(i / 12 % 2)]);
          break;
        case 1:  // the title dialog's result
          plugin.SetSequenceTitle(k, kGuiTitles[static_cast<size_t>(i % kGuiTitles.size())]);
          plugin.MarkStateChanged();
          break;
        case 2:
          plugin.LearnToggle();
          plugin.ControlPressLearn("Seq" + std::to_string(k + 1) + " Steps");
          break;
        case 3:
          plugin.SetMidiCC("Seq3 Order", static_cast<int32_t>(rng() % 128));
          break;
        case 4:
          try {
            plugin.RemoveMidiCC(0);
          } catch (const EListIndexError&) {
            // a load emptied the map meanwhile: the menu's entry is gone, nothing changes
          }
          break;
        case 5:
          plugin.SetToggle();
          plugin.CompleteSetCC("Seq4 Rate", true, plugin.SetCCInitialValue("Seq4 Rate") + 1.0);
          break;
        case 6:
          plugin.TakeInfoText();
          break;
        case 7: {  // one step drawn with the mouse
          TCCStepItem& step = item.Steps()[rng() % kStepCount];
          step.SetValue(static_cast<float>(rng() % 128));
          plugin.MarkStateChanged();
          break;
        }
        case 8:
          plugin.SelectSequence(k);
          break;
        case 9:
          if (i % 600 == 9) plugin.InitState();           // the default preset
          if (i % 240 == 129) plugin.SetEditor(nullptr);  // the window closes ...
          if (i % 240 == 201) plugin.SetEditor(&editor);  // ... and opens again
          break;
        default:
          plugin.SetParameter(static_cast<int32_t>(rng() % kParameterCount),
                              static_cast<float>(rng() % 100) / 99.0f);
          break;
      }
      std::this_thread::yield();
    }
    plugin.SetEditor(&editor);
  });

  // The host's own thread: loads of every kind, and saves that must load again.
  std::thread third([&] {
    TVSTPlugin checker;
    std::mt19937 rng(4);
    start.ArriveAndWait();
    for (int64_t i = 0; !done.load(); ++i) {
      switch (i % 6) {
        case 0:
          load(true, richBank);
          ++thirdLoads;
          break;
        case 1:
          load(false, plain);
          ++thirdLoads;
          break;
        case 2:
          if (plugin.HostSetChunk(rng() % 2 == 0, rng() % 2 == 0 ? cut : BankForm(cut)))
            failedLoads.fetch_add(1);  // cut bytes never load
          badLoads.fetch_add(1);
          break;
        default: {
          const bool bankForm = i % 6 == 3;
          const auto bytes = plugin.HostGetChunk(bankForm);
          const Bytes saved(bytes.begin(), bytes.end());
          ++thirdSaves;
          if (!checker.HostSetChunk(bankForm, saved)) {
            badSaves.fetch_add(1);
            break;
          }
          for (int32_t k = 0; k < kSequenceCount; ++k)
            if (!knownTitles.contains(checker.SequenceTitle(k))) badSaves.fetch_add(1);
          const auto again = checker.HostGetChunk(bankForm);
          if (!std::equal(again.begin(), again.end(), saved.begin(), saved.end()))
            badSaves.fetch_add(1);
          break;
        }
      }
      std::this_thread::yield();
    }
  });

  std::thread automation([&] {
    std::mt19937 rng(2);
    start.ArriveAndWait();
    for (; !done.load(); ++automationRounds) {
      plugin.SetParameterAutomated(static_cast<int32_t>(rng() % kParameterCount),
                                   static_cast<float>(rng() % 1000) / 999.0f);
      std::this_thread::yield();
    }
  });

  processing.join();
  gui.join();
  third.join();
  automation.join();

  EXPECT_GT(blocks, 1000);
  EXPECT_GT(processingLoads, 0);
  EXPECT_GT(processingSaves, 0);
  EXPECT_GT(thirdLoads, 0);
  EXPECT_GT(thirdSaves, 0);
  EXPECT_GT(guiRounds, 0);
  EXPECT_GT(automationRounds, 0);
  EXPECT_GT(editor.Refreshes, 0);
  EXPECT_GT(badLoads.load(), 0);
  EXPECT_EQ(failedLoads.load(), 0);
  EXPECT_EQ(badSaves.load(), 0);
  // One report per load of the cut bytes, none from anything else.
  plugin.EditIdle();
  EXPECT_EQ(static_cast<int64_t>(messages.Messages.size()), badLoads.load());

  // Whatever the interleaving, the map the last load brought drives what it binds: the
  // processing thread's lookup was published from the right list.
  plugin.CancelLearn();
  ASSERT_TRUE(plugin.HostSetChunk(false, rich));
  plugin.EditIdle();
  const TVstMidiEvent cc7 = TVstMidiEvent::Make(0xB5, 7, 127, 0);
  plugin.ProcessEvents({&cc7, 1});
  EXPECT_EQ(plugin.ParameterValues.Items("Seq1 Steps").Value(), 64.0f);
  EXPECT_EQ(plugin.MidiCCList().Count(), 3);
  std::printf(
      "%lld blocks, %lld + %lld loads and %lld + %lld saves (processing + own thread), "
      "%lld bad loads, %lld GUI rounds\n",
      static_cast<long long>(blocks), static_cast<long long>(processingLoads),
      static_cast<long long>(thirdLoads), static_cast<long long>(processingSaves),
      static_cast<long long>(thirdSaves), static_cast<long long>(badLoads.load()),
      static_cast<long long>(guiRounds));
}

// A save on another thread while a load runs hands out the state as it was before the
// load, whole: the host's first notice of the load asks for it, with the load half done.
TEST(StateLoadStress, SaveDuringALoadOnAnotherThreadGivesTheStateBeforeIt) {
  class TSavingHost final : public IVSTHost {
   public:
    TVSTPlugin* Plugin = nullptr;
    Bytes During;
    const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return nullptr; }
    void ProcessEvents(std::span<const TVstMidiEvent>) noexcept override {}
    void Automate(int32_t, float) noexcept override {
      if (!During.empty()) return;
      std::thread other([this] {
        const auto bytes = Plugin->HostGetChunk(false);
        During.assign(bytes.begin(), bytes.end());
      });
      other.join();
    }
  };
  Bytes plain;
  {
    TVSTPlugin p;
    const auto bytes = p.HostGetChunk(false);
    plain.assign(bytes.begin(), bytes.end());
  }
  TVSTPlugin plugin;
  test::MakeRichState(plugin);
  const auto richBytes = plugin.HostGetChunk(false);
  const Bytes rich(richBytes.begin(), richBytes.end());
  TSavingHost host;
  host.Plugin = &plugin;
  plugin.Connect(&host);
  ASSERT_TRUE(plugin.HostSetChunk(false, plain));
  EXPECT_EQ(host.During, rich);
  const auto after = plugin.HostGetChunk(false);
  EXPECT_EQ(Bytes(after.begin(), after.end()), plain);
}

// Work handed over between threads: a request made while another thread runs the work is
// run by that thread before it lets go, and the work never runs on two threads at once.
TEST(StateLoadStress, CoalescedWorkLosesNoRequestAndNeverOverlaps) {
  TCoalescedRun run;
  std::atomic<int64_t> requested{0};
  std::atomic<int32_t> inside{0};
  int64_t seen = 0;  // written only inside the work
  bool overlapped = false;
  auto work = [&] {
    if (inside.fetch_add(1) != 0) overlapped = true;
    seen = requested.load();
    inside.fetch_sub(1);
  };
  test::TStartLine start(3);
  auto requester = [&] {
    start.ArriveAndWait();
    for (int32_t i = 0; i < 20000; ++i) {
      requested.fetch_add(1);
      run.Run(work);
    }
  };
  std::thread a(requester), b(requester), c(requester);
  a.join();
  b.join();
  c.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(seen, 60000);
}

// Readers keep the version they read while writers on other threads replace it; no
// writer's change is lost.
TEST(StateLoadStress, SnapshotReadersKeepTheirVersionAndWritersLoseNothing) {
  TSnapshot<std::vector<int32_t>> snapshot;
  std::atomic<bool> done{false};
  std::atomic<int64_t> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto version = snapshot.Read();
      // Every version is 0, 1, 2, ... in some writer interleaving: its sum shows tearing.
      const int64_t n = static_cast<int64_t>(version->size());
      int64_t sum = 0;
      for (const int32_t v : *version) sum += v;
      if (sum != n * (n - 1) / 2) torn.fetch_add(1);
    }
  });
  auto writer = [&] {
    for (int32_t i = 0; i < 1000; ++i)
      snapshot.Update([](std::vector<int32_t>& v) { v.push_back(static_cast<int32_t>(v.size())); });
  };
  std::thread w1(writer), w2(writer);
  w1.join();
  w2.join();
  done.store(true);
  reader.join();
  snapshot.Collect();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(snapshot.Read()->size(), 2000u);
}

}  // namespace
}  // namespace glimmerax
