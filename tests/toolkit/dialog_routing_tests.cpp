// Two instances with their editors open in one host: every message appears in the window
// of the instance or control that raised it, and in no other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/kvMessageDialog.h"
#include "plugin/kvPlugin.h"
#include "support/FakeWindowHost.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {
namespace {

// An editor as the module sees it: a window with its in-window message boxes.
class TEditorWindow final : public IPluginEditor {
 public:
  TEditorWindow() : Root(&Host, 640, 480) {
    auto form = std::make_unique<TForm>();
    Edit = form->Add<TEdit>();
    Root.SetMainForm(std::move(form));
    InstallInWindowMessageBoxes(Root);
  }
  void IdleRefresh() override {}
  IDialogService* DialogService() noexcept override { return Root.DialogService(); }

  // The text of each open box, bottom first.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& overlay : Root.Overlays())
      for (const auto& c : overlay->Children())
        if (c->Name == "Message") texts.push_back(static_cast<const TLabel&>(*c).Caption);
    return texts;
  }

  test::FakeWindowHost Host;
  TRootWindow Root;
  TEdit* Edit;
};

TEST(DialogRouting, EachMessageAppearsInTheWindowOfItsOwnInstance) {
  TEditorWindow windowA, windowB;
  TVSTPlugin a, b;
  a.SetEditor(&windowA);
  b.SetEditor(&windowB);
  const auto good = a.HostGetChunk(false);
  std::vector<uint8_t> broken(good.begin(), good.end());
  broken[0] = 'x';

  EXPECT_FALSE(a.HostSetChunk(false, broken));
  ShowMessageDialog(windowB.Edit, "Raised in B", "", TMsgDlgType::Information, mbOK);
  EXPECT_TRUE(windowA.Boxes().empty()) << "a state call's message waits for the idle call";
  a.EditIdle();
  b.EditIdle();

  EXPECT_EQ(windowA.Boxes(),
            std::vector<std::string>{"Error loading preset.\n\n\"Invalid stream format\""});
  EXPECT_EQ(windowB.Boxes(), std::vector<std::string>{"Raised in B"});
  EXPECT_TRUE(a.TakePendingMessages().empty());
  a.SetEditor(nullptr);
  b.SetEditor(nullptr);
}

}  // namespace
}  // namespace glimmerax
