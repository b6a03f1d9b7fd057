// The message entry without a window, and the keeper that holds an instance's messages for
// the window that opens later.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/kvMessageDialog.h"
#include "common/kvMessageKeeper.h"
#include "support/RecordingDialogs.h"

namespace glimmerax {
namespace {

// Without a service the request is neither recorded nor kept. The text goes to standard error as
// "caption: text", and the callback runs before ShowMessageDialog returns, here with mbYes for the
// Yes/No buttons.
TEST(MessageDialog, GoesToTheOwnersServiceOrWithoutOneToStandardErrorAtOnce) {
  test::TRecordingDialogs dialogs;
  dialogs.Answer = [](const TMessageDialogRequest&) { return mbNo; };
  test::TDialogOwner withService(&dialogs), withoutService;
  const struct {
    const char* what;
    IDialogOwner* owner;
    bool recorded;
    TModalResult result;
  } cases[] = {
      {"an owner with a service", &withService, true, mbNo},
      {"an owner without one", &withoutService, false, mbYes},
      {"no owner", nullptr, false, mbYes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages is cleared for each case, so the size check sees only this call.
    dialogs.Messages.clear();
    std::optional<TModalResult> result;
    testing::internal::CaptureStderr();
    ShowMessageDialog(c.owner, "Replace it?", "", TMsgDlgType::Confirmation, mbYes | mbNo,
                      [&](TModalResult r) { result = r; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.recorded) {
      ASSERT_EQ(dialogs.Messages.size(), 1u);
      const TMessageDialogRequest& m = dialogs.Messages[0];
      EXPECT_EQ(m.Owner, c.owner);
      EXPECT_EQ(m.Caption, "Glimmerax");  // an empty caption is the application's title
      EXPECT_EQ(m.Kind, TMsgDlgType::Confirmation);
      EXPECT_EQ(m.Buttons, mbYes | mbNo);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(dialogs.Messages.empty());
      EXPECT_EQ(err, "Glimmerax: Replace it?\n");
    }
  }
}

// kMaxKept + 4 messages are sent, so the first four are dropped and the kept ones start at text
// "4". Each message is still written to standard error and answered at once with the default
// listed for its buttons: mbOK, mbYes or mbRetry.
TEST(MessageKeeper, KeepsTheLatestMessagesAndAnswersEachAtOnce) {
  TMessageKeeper keeper;
  const TMsgDlgButtons buttons[] = {mbOK | mbCancel, mbYes | mbNo, mbAbort | mbRetry | mbIgnore};
  const TModalResult defaults[] = {mbOK, mbYes, mbRetry};
  const int total = static_cast<int>(TMessageKeeper::kMaxKept) + 4;
  std::vector<TModalResult> results;
  testing::internal::CaptureStderr();
  for (int i = 0; i < total; ++i) {
    keeper.ShowMessage(
        {nullptr, std::to_string(i), "Caption", TMsgDlgType::Warning, buttons[i % 3]},
        [&](TModalResult r) { results.push_back(r); });
  }
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(results.size(), static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) EXPECT_EQ(results[i], defaults[i % 3]) << i;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), total) << "every one is written";
  EXPECT_EQ(err.rfind("Caption: 0\nCaption: 1\n", 0), 0u);
  // TakePending hands over the kept messages and empties the keeper, so a second call returns
  // nothing.
  const auto kept = keeper.TakePending();
  ASSERT_EQ(kept.size(), TMessageKeeper::kMaxKept);
  EXPECT_EQ(kept.front().Text, std::to_string(total - TMessageKeeper::kMaxKept));
  EXPECT_EQ(kept.back().Text, std::to_string(total - 1));
  EXPECT_TRUE(keeper.TakePending().empty());

  std::optional<bool> textOk, numberOk;
  std::string text;
  // Input requests are never kept. Each completes at once as cancelled, and the text request hands
  // back its initial text.
  keeper.InputText({nullptr, "Save Preset", "Name", "keep"}, [&](bool ok, std::string v) {
    textOk = ok;
    text = v;
  });
  keeper.InputNumber({nullptr, "Add Random", "Value", 5}, [&](bool ok, double) { numberOk = ok; });
  EXPECT_EQ(textOk, false);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(numberOk, false);
}

}  // namespace
}  // namespace glimmerax
