// The processing thread runs blocks while a GUI thread edits steps, changes parameters,
// teaches and reads what the editor shows, and a second host thread automates too. In
// the tsan build any data race fails the run; in every build the events that reach the
// host must stay well-formed MIDI inside their block.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/StartLine.h"
#include "support/StressFixtures.h"

namespace glimmerax {
namespace {

using TClock = std::chrono::steady_clock;

// Checks every event as it arrives. Time and the checks belong to the processing thread;
// automation may come from any thread.
class TCheckingHost final : public IVSTHost {
 public:
  TVstTimeInfo Time{};
  int32_t Frames = 0;  // the block being run
  int32_t Passed = 0;  // channel messages delivered for it
  int64_t OwnCCs = 0;
  int64_t Malformed = 0;
  std::string FirstMalformed;
  int64_t Overfull = 0;
  std::atomic<int64_t> Automations{0};

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return &Time; }
  void Automate(int32_t, float) noexcept override { Automations.fetch_add(1); }
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    // Beyond what passes through: per sequence, one late entry and one per shortest step
    // (a 1/128 triplet) that fits in the block; and a teach value.
    const double length = Frames / (Time.SampleRate / (Time.Tempo / 60.0));
    const auto perSequence = static_cast<int32_t>(length / (0.03125 * 2.0 / 3.0)) + 2;
    if (static_cast<int32_t>(events.size()) > Passed + kSequenceCount * perSequence + 1) ++Overfull;
    for (const TVstMidiEvent& e : events) {
      const auto& d = e.MidiData;
      const bool ok = d[0] >= 0x80 && d[0] <= 0xEF && d[1] < 128 && d[2] < 128 &&
                      e.DeltaFrames >= 0 && e.DeltaFrames < Frames;
      // No controller is sent in, so every one that comes out is the plugin's own.
      if ((d[0] & 0xF0) == 0xB0) ++OwnCCs;
      if (!ok && Malformed++ == 0) {
        std::ostringstream text;
        text << std::hex << int(d[0]) << ' ' << int(d[1]) << ' ' << int(d[2]) << std::dec << " at "
             << e.DeltaFrames << " of " << Frames << " frames";
        FirstMalformed = text.str();  // once: the host's own thread may allocate
      }
    }
  }
};

// Reads what an editor would show whenever idle time reaches it.
class TReadingEditor final : public IPluginEditor {
 public:
  explicit TReadingEditor(TVSTPlugin& plugin) : plugin_(plugin) {}
  void IdleRefresh() override {
    ++Refreshes;
    for (int32_t k = 0; k < kSequenceCount; ++k) seen_ += plugin_.Sequencer.Items(k).LastStep();
    for (int32_t i = 0; i < kParameterCount; ++i) seen_ += plugin_.GetParameter(i) > 0.5f;
    seen_ += plugin_.PendingStepNo();
  }
  int64_t Refreshes = 0;

 private:
  TVSTPlugin& plugin_;
  int64_t seen_ = 0;
};

constexpr int32_t kBlockSizes[] = {1, 64, 256, 512, 4096, 128, 7};
constexpr int64_t kMaxBlocks = 80000;
constexpr int64_t kMinBlocks = 1000;
// Keeps the run short on a loaded machine under ThreadSanitizer.
constexpr auto kTimeLimit = std::chrono::seconds(8);

TEST(RealtimeThreads, ProcessingAgainstGuiEditsAndTwoAutomatingThreads) {
  auto plugin = std::make_unique<TVSTPlugin>();
  TCheckingHost host;
  TReadingEditor editor(*plugin);
  plugin->Seed(5);
  plugin->SetSampleRate(44100.0f);
  plugin->Connect(&host);
  plugin->SetEditor(&editor);
  for (int32_t k = 0; k < kSequenceCount; ++k)  // every sequence plays to begin with
    plugin->SetParameter(k * kKindCount + kKindActive, 1.0f);
  const std::array<TCCStepList, 2> stepLists{test::RandomSteps(1), test::RandomSteps(2)};

  std::atomic<bool> done{false};
  test::TStartLine start(3);
  int64_t blocks = 0, guiRounds = 0, automationRounds = 0;

  std::thread processing([&] {
    std::array<std::vector<float>, 2> buffers{std::vector<float>(4096), std::vector<float>(4096)};
    const std::array<const float*, 2> inputs{buffers[0].data(), buffers[1].data()};
    const std::array<float*, 2> outputs{buffers[0].data(), buffers[1].data()};
    std::array<TVstMidiEvent, 4> events{};
    TVstTimeInfo& t = host.Time;
    t.Flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstTransportPlaying;
    start.ArriveAndWait();
    const auto deadline = TClock::now() + kTimeLimit;
    for (; blocks < kMaxBlocks && TClock::now() < deadline; ++blocks) {
      const int64_t b = blocks;
      const int32_t frames = kBlockSizes[b % std::size(kBlockSizes)];
      const bool playing = b % 500 < 490;  // stops now and then
      t.Flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid |
                (playing ? kVstTransportPlaying : 0);
      if (b % 700 == 350) t.PpqPos -= 16.0;  // loop back
      if (b % 1000 == 0) t.Tempo = b % 2000 == 0 ? 120.0 : 173.0;
      if (b % 1500 == 0) t.TimeSigNumerator = b % 3000 == 0 ? 4 : 7;

      int32_t n = 0;
      auto add = [&](uint8_t status, uint8_t d1, uint8_t d2) {
        events[static_cast<size_t>(n)] =
            TVstMidiEvent::Make(status, d1, d2, static_cast<int32_t>((n * 3) % frames));
        ++n;
      };
      if (b % 24 == 0) add(0x90, 60, 100);  // held notes for the note modes
      if (b % 24 == 9) add(0x90, 62, 100);
      if (b % 24 == 17) add(0x80, 60, 0);
      if (b % 24 == 20) add(0x90, 62, 0);
      add(0xE0, static_cast<uint8_t>(b % 128), 64);
      add(0xF8, 0, 0);  // dropped, so not counted as passed
      host.Frames = frames;
      host.Passed = n - 1;
      plugin->ProcessEvents({events.data(), static_cast<size_t>(n)});
      plugin->ProcessReplacing(inputs.data(), outputs.data(), 2, frames);
      if (playing) t.PpqPos += frames / (t.SampleRate / (t.Tempo / 60.0));
    }
    done.store(true);
  });

  std::thread gui([&] {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int64_t shown = 0;
    start.ArriveAndWait();
    for (int64_t i = 0; !done.load(); ++i, ++guiRounds) {
      const int32_t index = static_cast<int32_t>(rng() % kParameterCount);
      TSequencerItem& item = plugin->Sequencer.Items(static_cast<int32_t>(rng() % kSequenceCount));
      plugin->SetParameter(index, unit(rng));
      if (i % 8 == 0) item.SetStepValues(stepLists[static_cast<size_t>(i / 8 % 2)]);
      if (i % 8 == 4) {  // one step drawn with the mouse
        TCCStepItem& step = item.Steps()[rng() % kStepCount];
        step.SetValue(static_cast<float>(rng() % 128));
        step.SetRandomRange(static_cast<float>(rng() % 16));
      }
      if (i % 64 == 0) plugin->SetTeachCC(static_cast<int32_t>(rng() % 128));
      if (i % 64 == 32) plugin->SetTeachCC(-1);
      if (i % 16 == 0) plugin->SelectSequence(static_cast<int32_t>(rng() % kSequenceCount));
      if (i % 4000 == 3999) plugin->InitState();  // the default preset is loaded
      shown += static_cast<int64_t>(plugin->GetParamDisplay(index).size());
      shown += plugin->GetParameter(index) > 0.5f;
      shown += item.LastStep() + plugin->PendingStepNo();
      plugin->EditIdle();
      std::this_thread::yield();
    }
    EXPECT_GT(shown, 0);
  });

  std::thread automation([&] {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    start.ArriveAndWait();
    for (int64_t i = 0; !done.load(); ++i, ++automationRounds) {
      plugin->SetParameterAutomated(static_cast<int32_t>(rng() % kParameterCount), unit(rng));
      if (i % 5000 == 4999) plugin->SetSampleRate(i % 10000 == 9999 ? 44100.0f : 48000.0f);
      std::this_thread::yield();
    }
  });

  processing.join();
  gui.join();
  automation.join();

  EXPECT_GE(blocks, kMinBlocks);
  EXPECT_GT(guiRounds, 0);
  EXPECT_GT(automationRounds, 0);
  EXPECT_GT(editor.Refreshes, 0);
  EXPECT_GT(host.Automations.load(), 0);
  EXPECT_GT(host.OwnCCs, 0) << "nothing was sequenced";
  EXPECT_EQ(host.Malformed, 0) << "first: " << host.FirstMalformed;
  EXPECT_EQ(host.Overfull, 0);

  // Whatever the interleaving, every setting stays inside its range.
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    const TSequencerItem& item = plugin->Sequencer.Items(k);
    EXPECT_TRUE(item.StepCount() >= 1 && item.StepCount() <= kStepCount) << k;
    EXPECT_TRUE(item.Channel() >= 1 && item.Channel() <= 16) << k;
    EXPECT_TRUE(item.CCNumber() >= 0 && item.CCNumber() <= 127) << k;
    EXPECT_LE(item.Order(), kOrderRandomUnique) << k;
    EXPECT_LE(item.Trigger(), kTriggerNoteRetriggerOneShot) << k;
    EXPECT_LE(item.RateType(), kNoteTypeDotted) << k;
  }
  for (int32_t i = 0; i < kParameterCount; ++i) {
    const float h = plugin->GetParameter(i);
    EXPECT_TRUE(h >= 0.0f && h <= 1.0f) << plugin->GetParamName(i) << " " << h;
  }
  std::printf("%lld blocks, %lld GUI rounds, %lld automation rounds, %lld own controllers\n",
              static_cast<long long>(blocks), static_cast<long long>(guiRounds),
              static_cast<long long>(automationRounds), static_cast<long long>(host.OwnCCs));
}

}  // namespace
}  // namespace glimmerax
