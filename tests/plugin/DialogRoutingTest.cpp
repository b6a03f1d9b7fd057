// Where the module's messages go: each instance to its own service, those of the host's
// state calls only at the next idle call, on the thread that makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/kvMemoryStreamChunk.h"
#include "plugin/kvMessageMailbox.h"
#include "plugin/kvPlugin.h"
#include "support/RecordingDialogs.h"

namespace glimmerax {
namespace {

using Bytes = std::vector<uint8_t>;
using test::TRecordingDialogs;

class TFakeEditor final : public IPluginEditor {
 public:
  explicit TFakeEditor(IDialogService* service) : Service(service) {}
  void IdleRefresh() override {}
  IDialogService* DialogService() noexcept override { return Service; }
  IDialogService* Service;
};

// A recorder that also notes the thread each message arrived on.
class TThreadRecorder final : public TRecordingDialogs {
 public:
  std::vector<std::thread::id> Threads;
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override {
    Threads.push_back(std::this_thread::get_id());
    TRecordingDialogs::ShowMessage(request, std::move(onDone));
  }
};

std::string LoadError(const std::string& what) {
  return "Error loading preset.\n\n\"" + what + "\"";
}

// Host chunks (program form) that fail each with its own error.
struct TBrokenChunk {
  Bytes Data;
  std::string Error;
};
std::vector<TBrokenChunk> BrokenChunks(TVSTPlugin& source) {
  const auto span = source.HostGetChunk(false);
  const Bytes good(span.begin(), span.end());
  Bytes badName = good;
  badName[0] = 'x';
  Bytes longer = good;
  longer[4] = 0xFF;  // more payload claimed than given
  Bytes badTag = good;
  badTag[8 + 4] = 0x02;  // an integer where the payload's header list begins
  return {{badName, "Invalid stream format"},
          {longer, "Stream read error"},
          {badTag, "Invalid property value"}};
}

bool FailPayload(TVSTPlugin& p) {
  TMemoryStreamChunk chunk;
  chunk.Payload = {'X', 'X', 'X', 'X'};
  return p.LoadStateFromChunk(chunk, false, nullptr);
}

TEST(DialogRouting, TwoInstancesEachShowOnlyTheirOwnMessages) {
  TRecordingDialogs dialogsA, dialogsB;
  TVSTPlugin a, b;
  a.SetDialogService(&dialogsA);
  b.SetDialogService(&dialogsB);
  const TBrokenChunk broken = BrokenChunks(a)[1];

  EXPECT_FALSE(a.HostSetChunk(false, broken.Data));
  EXPECT_FALSE(FailPayload(b));  // raised by b itself, at once
  b.EditIdle();
  EXPECT_TRUE(dialogsA.Messages.empty()) << "a state call's message waits for its own idle";
  a.EditIdle();

  EXPECT_EQ(dialogsA.Texts(), std::vector<std::string>{LoadError(broken.Error)});
  ASSERT_EQ(dialogsB.Messages.size(), 1u);
  EXPECT_EQ(dialogsB.Messages[0].Text, LoadError("Invalid stream format"));
  EXPECT_EQ(dialogsA.Messages[0].Owner, &a);
  EXPECT_EQ(dialogsB.Messages[0].Owner, &b);
}

TEST(DialogRouting, TheInstalledServiceComesFirstThenTheEditorsThenTheModulesKeeper) {
  const struct {
    const char* what;
    bool installed;
    bool editor;
    bool editorService;
    const char* expected;  // installed, window or kept
  } cases[] = {
      {"a service installed besides an editor", true, true, true, "installed"},
      {"an editor with a window", false, true, true, "window"},
      {"an editor without a window service", false, true, false, "kept"},
      {"no editor", false, false, false, "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordingDialogs installed, window;
    TFakeEditor editor(c.editorService ? &window : nullptr);
    TVSTPlugin p;
    p.TakePendingMessages();
    if (c.editor) p.SetEditor(&editor);
    if (c.installed) p.SetDialogService(&installed);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(FailPayload(p));
    const std::string err = testing::internal::GetCapturedStderr();
    const auto kept = p.TakePendingMessages();

    const std::string expected = c.expected;
    EXPECT_EQ(installed.Messages.size(), expected == "installed" ? 1u : 0u);
    EXPECT_EQ(window.Messages.size(), expected == "window" ? 1u : 0u);
    ASSERT_EQ(kept.size(), expected == "kept" ? 1u : 0u);
    if (expected == "kept") {
      EXPECT_EQ(err, "Load Preset: " + kept[0].Text + "\n");
      EXPECT_TRUE(p.TakePendingMessages().empty()) << "taking them clears them";
    } else {
      EXPECT_EQ(err, "");
    }
    p.SetEditor(nullptr);
  }
}

TEST(DialogRouting, StateCallMessagesFromAnotherThreadArriveAtTheNextIdleInOrder) {
  TThreadRecorder dialogs;
  TVSTPlugin p;
  p.SetDialogService(&dialogs);
  const std::vector<TBrokenChunk> broken = BrokenChunks(p);

  std::thread host([&] {
    for (const TBrokenChunk& c : broken) p.HostSetChunk(false, c.Data);
  });
  host.join();
  EXPECT_TRUE(dialogs.Messages.empty());

  p.EditIdle();
  std::vector<std::string> expected;
  for (const TBrokenChunk& c : broken) expected.push_back(LoadError(c.Error));
  EXPECT_EQ(dialogs.Texts(), expected);
  EXPECT_EQ(dialogs.Threads,
            std::vector<std::thread::id>(broken.size(), std::this_thread::get_id()));
  for (const auto& m : dialogs.Messages) EXPECT_EQ(m.Owner, &p);

  p.EditIdle();
  EXPECT_EQ(dialogs.Messages.size(), broken.size()) << "each message is delivered once";
}

TEST(MessageMailbox, ManyProducersLoseNothingAndKeepTheirOwnOrder) {
  TMessageMailbox mailbox;
  constexpr int kProducers = 4;
  constexpr int kEach = TMessageMailbox::kCapacity / kProducers;  // never over the limit
  std::vector<TMessageDialogRequest> taken;
  std::atomic<bool> posted{false};
  // The consumer takes while they post.
  std::thread consumer([&] {
    while (!posted.load()) {
      for (auto& r : mailbox.TakeAll()) taken.push_back(std::move(r));
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&mailbox, t] {
      for (int i = 0; i < kEach; ++i)
        mailbox.Post({nullptr, std::to_string(i), std::to_string(t), TMsgDlgType::Warning, mbOK});
    });
  }
  for (auto& t : producers) t.join();
  posted = true;
  consumer.join();
  for (auto& r : mailbox.TakeAll()) taken.push_back(std::move(r));

  for (int t = 0; t < kProducers; ++t) {
    std::vector<std::string> own, expected;
    for (const auto& r : taken)
      if (r.Caption == std::to_string(t)) own.push_back(r.Text);
    for (int i = 0; i < kEach; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(own, expected) << "producer " << t;
  }
}

TEST(MessageMailbox, BeyondItsCapacityTheNewestAreDroppedUntilTaken) {
  TMessageMailbox mailbox;
  for (int i = 0; i < TMessageMailbox::kCapacity + 6; ++i) {
    TMessageDialogRequest r;
    r.Text = std::to_string(i);
    mailbox.Post(r);
  }
  const auto first = mailbox.TakeAll();
  ASSERT_EQ(first.size(), static_cast<size_t>(TMessageMailbox::kCapacity));
  EXPECT_EQ(first.front().Text, "0");
  EXPECT_EQ(first.back().Text, std::to_string(TMessageMailbox::kCapacity - 1));

  mailbox.Post({nullptr, "after", "", TMsgDlgType::Warning, mbOK});
  const auto second = mailbox.TakeAll();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Text, "after");
}

}  // namespace
}  // namespace glimmerax
