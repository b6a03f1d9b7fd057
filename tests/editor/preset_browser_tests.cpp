// The preset browser, headless: a root window with synthetic input, a temporary presets
// folder, and the message boxes recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/kvPresetsForm.h"
#include "platform/kvPlatform.h"
#include "plugin/kvPlugin.h"
#include "support/FakeHost.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "support/RecordingDialogs.h"
#include "support/ScratchDocuments.h"
#include "support/TempFolder.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {
namespace {

namespace fs = std::filesystem;
using test::FakeWindowHost;
using test::TTempFolder;

// The window owns its message part; the test keeps the recorder.
class TForwardDialogs : public IDialogService {
 public:
  // Every call is passed on unchanged to the referenced service, which the fixture keeps so tests
  // can read its recordings.
  explicit TForwardDialogs(IDialogService& to) : To_(to) {}
  void ShowMessage(const TMessageDialogRequest& r, TMessageDialogDone done) override {
    To_.ShowMessage(r, std::move(done));
  }
  void InputText(const TInputTextRequest& r, TInputTextDone done) override {
    To_.InputText(r, std::move(done));
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone done) override {
    To_.InputNumber(r, std::move(done));
  }

 private:
  IDialogService& To_;
};

// Creates or truncates the file and writes a single byte "x" to it. The UTF-8 path is converted
// for the platform first.
void Touch(const std::string& path) {
  std::ofstream(fs::path(PathFromUtf8(path)), std::ios::binary) << "x";
}

// The editor's window (786 x 421) with a button under the browser's margin.
class Browser : public ::testing::Test {
 protected:
  // The main form holds a 100 x 14 button at the origin. Because the browser is placed at 16,16, a
  // press there lands outside the browser.
  Browser() : Root(&Host, 786, 421) {
    auto form = std::make_unique<TForm>();
    Main = form.get();
    Root.SetMainForm(std::move(form));
    Beneath = Main->Add<TButton>();
    Beneath->SetBounds(0, 0, 100, 14);  // inside the 16-pixel margin the browser leaves
    Beneath->OnClick = [this](TControl*) { ++BeneathClicks; };
    Main->NotifyLoaded();
    Root.SetMessageService(std::make_unique<TForwardDialogs>(Dialogs));
    // The answer is read from Answer each time a dialog is shown, so a test can change it between
    // cases.
    Dialogs.Answer = [this](const TMessageDialogRequest&) { return Answer; };
  }

  // Ends in the path delimiter so file names can be appended directly, as the form expects.
  std::string Folder() const { return Presets.str() + platform::PathDelimiter(); }
  void AddPresets(std::initializer_list<const char*> names) {
    // Each name is given the ".brastonep" preset extension.
    for (const char* n : names) Touch(Presets / (std::string(n) + ".brastonep"));
  }

  // Shows the browser at the size the sequence editor gives it.
  TfrmPresets* Show(const std::string& presetName = "") {
    // The bounds 754 x 389 are the window less 32 pixels each way. The modal callback records the
    // result and the file the form names when it closes.
    auto form = std::make_unique<TfrmPresets>();
    Form = form.get();
    Form->PresetsFolder = Folder();
    Form->PresetName = presetName;
    // The stub records the folder it is asked to show and reports success without opening
    // anything.
    Form->ShowFolder = [this](const std::string& f) {
      Shown.push_back(f);
      return true;
    };
    Form->SetBounds(16, 16, 754, 389);
    TForm::ShowModal(std::move(form), Root, [this](TModalResult r) {
      Result = r;
      Chosen = Form->SelectedFileName();
    });
    return Form;
  }
  // The browser counts as open while an overlay remains, the form exists and no result has been
  // recorded.
  bool Open() const { return !Root.Overlays().empty() && Form != nullptr && !Result; }

  // Presses and releases carry no shift state.
  void Press(TMouseButton b, TPoint p) { Root.HandleMouseDown(b, p.X, p.Y, 0); }
  void Release(TMouseButton b, TPoint p) { Root.HandleMouseUp(b, p.X, p.Y, 0); }
  void Click(TMouseButton b, TPoint p) {
    Press(b, p);
    Release(b, p);
  }
  // Returns a point 5 pixels inside the item's top-left corner, in window coordinates.
  TPoint ItemPoint(int32_t index) const {
    const TRect r = Form->lstPresets->ItemRect(index);
    return Form->lstPresets->ClientToWindow({r.Left + 5, r.Top + 5});
  }
  TPoint Centre(const TControl* c) const {
    return c->ClientToWindow({c->ClientWidth() / 2, c->ClientHeight() / 2});
  }
  // Right-clicks the item and picks an entry of the menu that opens.
  void MenuOnItem(int32_t index, int32_t entry) {
    Click(TMouseButton::Right, ItemPoint(index));
    ASSERT_TRUE(Form->popMenu.IsOpen());
    // Menu entries are kMenuItemHeight apart, with the first one's click point at y 10 inside the
    // menu view.
    Click(TMouseButton::Left,
          Form->popMenu.View()->ClientToWindow({20, 10 + entry * kMenuItemHeight}));
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main = nullptr;
  TButton* Beneath = nullptr;
  int BeneathClicks = 0;
  test::TRecordingDialogs Dialogs;
  TModalResult Answer = mrYes;
  TTempFolder Presets;
  TfrmPresets* Form = nullptr;
  // Stays empty until the modal callback has run.
  std::optional<TModalResult> Result;
  std::string Chosen;  // as the form named it when it closed
  std::vector<std::string> Shown;
};

// A folder named c.brastonep and the file d.txt must both be left out of the list.
TEST_F(Browser, ListsThePresetFilesOfTheFolderSortedWithoutExtension) {
  AddPresets({"b", "A", "R&B", "My Preset.v2"});
  fs::create_directory(PathFromUtf8(Presets / "c.brastonep"));
  Touch(Presets / "d.txt");
  Show();
  const auto& list = *Form->lstPresets;
  // Sorting ignores case, and only the final extension is stripped, so ".v2" stays in the name.
  // Each Objects entry holds the item's index.
  EXPECT_EQ(list.Items, (std::vector<std::string>{"A", "b", "My Preset.v2", "R&B"}));
  EXPECT_EQ(list.Objects, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_TRUE(Form->btnOK->Enabled());

  test::RecordingCanvas canvas;
  Root.Paint(canvas);
  // The text is found as "R&B", ampersand included, in what the canvas recorded.
  const test::DrawOp* amp = canvas.FindText("R&B");
  ASSERT_NE(amp, nullptr);
  // Four pixels in from the item's left edge.
  const TPoint item = Form->lstPresets->ClientToWindow({Form->lstPresets->ItemRect(3).Left, 0});
  // The text starts 4 pixels right of the item's left edge.
  EXPECT_EQ(amp->Rect.Left, item.X + 4);
}

TEST_F(Browser, SelectsTheCurrentPresetIgnoringCaseElseTheFirst) {
  AddPresets({"alpha", "Beta", "gamma"});
  // An empty or unknown current name selects index 0. "beta" matches "Beta" at index 1, and
  // "GAMMA" matches "gamma" at index 2.
  const struct {
    const char* current;
    int32_t selected;
  } cases[] = {{"", 0}, {"nope", 0}, {"beta", 1}, {"GAMMA", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    Result.reset();
    Show(c.current);
    EXPECT_EQ(Form->lstPresets->ItemIndex(), c.selected);
    // Each case closes with Cancel and runs idle, so the next Show starts with no browser open.
    Form->SetModalResult(mrCancel);
    Root.Idle();
  }
}

TEST_F(Browser, AnEmptyOrMissingFolderOffersOnlyTheFolder) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing folder" : "empty folder");
    Result.reset();
    Show();
    // For the missing case, the form is pointed at a "Presets" subfolder that does not exist, and
    // FillList reads it again.
    if (missing) Form->PresetsFolder = Presets / "Presets" + platform::PathDelimiter();
    Form->FillList();
    EXPECT_EQ(Form->lstPresets->Count(), 0);
    EXPECT_EQ(Form->lstPresets->ItemIndex(), -1);
    EXPECT_FALSE(Form->btnOK->Enabled());
    // A right click opens the menu even with no item. Only the folder entry is enabled.
    Click(TMouseButton::Right, Centre(Form->lstPresets));
    ASSERT_TRUE(Form->popMenu.IsOpen());
    EXPECT_FALSE(Form->popMenu_Open->Enabled);
    EXPECT_FALSE(Form->popMenu_Delete->Enabled);
    EXPECT_TRUE(Form->popMenu_Explorer->Enabled);
    // "Show in Explorer" makes the folder first.
    Click(TMouseButton::Left, Form->popMenu.View()->ClientToWindow(
                                  {20, 10 + 2 * kMenuItemHeight + kMenuSeparatorHeight}));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown.back(), Form->PresetsFolder);
    // Showing the folder creates it first, so it exists even in the missing case.
    EXPECT_TRUE(fs::is_directory(PathFromUtf8(Form->PresetsFolder)));
    Shown.clear();
    // Double click and Enter do nothing without a choice.
    Click(TMouseButton::Left, Centre(Form->lstPresets));
    Click(TMouseButton::Left, Centre(Form->lstPresets));
    Root.HandleKeyDown(vk::Return, 0);
    EXPECT_TRUE(Open());
    Form->SetModalResult(mrCancel);
    Root.Idle();
  }
}

TEST_F(Browser, LaysOutToTheSizeItIsGiven) {
  Show();
  // Sizes from the right and bottom edges: the list leaves 24 pixels, the buttons 10.
  EXPECT_EQ(Form->panMain->BoundsRect(), TRect::XYWH(1, 1, 752, 387));
  EXPECT_EQ(Form->lstPresets->BoundsRect(), TRect::XYWH(12, 36, 730, 307));
  EXPECT_EQ(Form->btnCancel->BoundsRect(), TRect::XYWH(661, 353, 80, 26));
  // OK sits 10 pixels left of Cancel: 571 + 80 = 651, and 661 - 651 = 10.
  EXPECT_EQ(Form->btnOK->BoundsRect(), TRect::XYWH(571, 353, 80, 26));
  EXPECT_EQ(Form->lblCaption->Caption, "Load Preset");
}

TEST_F(Browser, EndsWithOkOrCancelAndNamesTheChosenFile) {
  // Sorted, "three" falls at index 1, between "one" and "two".
  AddPresets({"one", "two", "three"});  // one, three, two
  enum How { OkButton, CancelButton, DoubleClick, OpenEntry, Enter, Escape };
  const struct {
    const char* what;
    How how;
    TModalResult result;
  } cases[] = {{"OK", OkButton, mrOk},
               {"Cancel", CancelButton, mrCancel},
               {"double click", DoubleClick, mrOk},
               {"Open", OpenEntry, mrOk},
               {"Enter", Enter, mrOk},
               {"Escape", Escape, mrCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result.reset();
    Show();
    Click(TMouseButton::Left, ItemPoint(1));  // "three"
    // Moving the host clock on 1000 ms keeps the selecting click and the next click from counting
    // as a double click.
    Host.Now += 1000;                         // no double click with what follows
    switch (c.how) {
      case OkButton:
        Click(TMouseButton::Left, Centre(Form->btnOK));
        break;
      case CancelButton:
        Click(TMouseButton::Left, Centre(Form->btnCancel));
        break;
      case DoubleClick:
        Click(TMouseButton::Left, ItemPoint(1));
        Click(TMouseButton::Left, ItemPoint(1));
        break;
      case OpenEntry:
        MenuOnItem(1, 0);
        break;
      case Enter:
        Root.HandleKeyDown(vk::Return, 0);
        break;
      case Escape:
        Root.HandleKeyDown(vk::Escape, 0);
        break;
    }
    Root.Idle();
    ASSERT_TRUE(Result.has_value());
    EXPECT_EQ(*Result, c.result);
    // The chosen file is named in every case, including Cancel and Escape.
    EXPECT_EQ(Chosen, Folder() + "three.brastonep");
    EXPECT_TRUE(Root.Overlays().empty());
  }
}

TEST_F(Browser, DeletesThePresetUnderTheRightClickAfterAskingFirst) {
  const struct {
    const char* what;
    std::vector<const char*> presets;
    int32_t item;
    TModalResult answer;
    std::vector<std::string> after;
    int32_t selectedAfter;
  } cases[] = {
      {"the last of five", {"p1", "p2", "p3", "p4", "p5"}, 4, mrYes, {"p1", "p2", "p3", "p4"}, 3},
      {"one in the middle", {"p1", "p2", "p3"}, 1, mrYes, {"p1", "p3"}, 1},
      {"the only one", {"solo"}, 0, mrYes, {}, -1},
      {"answered No", {"p1", "p2", "p3"}, 1, mrNo, {"p1", "p2", "p3"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the folder between cases.
    for (const auto& e : fs::directory_iterator(PathFromUtf8(Presets.str()))) fs::remove(e);
    for (const char* p : c.presets) AddPresets({p});
    Dialogs.Messages.clear();
    Answer = c.answer;
    Result.reset();
    Show();
    // The name is taken before the deletion, for the question text and the file check.
    const std::string name = Form->lstPresets->Items[static_cast<size_t>(c.item)];
    // Entry 1 of the item menu is Delete.
    MenuOnItem(c.item, 1);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    const TMessageDialogRequest& q = Dialogs.Messages[0];
    EXPECT_EQ(q.Text, "Delete \"" + name + "\"?");
    EXPECT_EQ(q.Caption, "Delete Preset");
    EXPECT_EQ(q.Kind, TMsgDlgType::Confirmation);
    EXPECT_EQ(q.Buttons, mbYes | mbNo);
    EXPECT_EQ(Form->lstPresets->Items, c.after);
    EXPECT_EQ(Form->lstPresets->ItemIndex(), c.selectedAfter);
    EXPECT_EQ(Form->btnOK->Enabled(), c.selectedAfter >= 0);
    // The file still exists only when the answer was No.
    EXPECT_EQ(fs::exists(PathFromUtf8(Presets / (name + ".brastonep"))), c.answer == mrNo);
    // The browser stays open after a deletion.
    EXPECT_TRUE(Open());
    Form->SetModalResult(mrCancel);
    Root.Idle();
  }
}

TEST_F(Browser, APressOutsideClosesWithCancelAndReachesWhatLiesBeneath) {
  AddPresets({"one"});
  const TPoint outside = Centre(Beneath);

  // A drag that began inside does not close it, wherever it ends.
  Show();
  // The press starts inside and the release ends outside, which must not close the browser. A
  // middle-button press outside is ignored too.
  Press(TMouseButton::Left, ItemPoint(0));
  Root.HandleMouseMove(outside.X, outside.Y, ssLeft);
  Release(TMouseButton::Left, outside);
  Press(TMouseButton::Middle, outside);
  Release(TMouseButton::Middle, outside);
  EXPECT_TRUE(Open());
  EXPECT_EQ(BeneathClicks, 0);

  // A left press outside: closed, and the button beneath is pressed and then clicked.
  Press(TMouseButton::Left, outside);
  // The Cancel result is recorded on the press itself, before the release. The same press goes on
  // to the button beneath, which becomes pressed and then clicks on the release.
  EXPECT_EQ(Result.value_or(0), mrCancel);
  EXPECT_TRUE(Root.Overlays().empty());
  EXPECT_TRUE(Beneath->Pressed());
  Release(TMouseButton::Left, outside);
  EXPECT_EQ(BeneathClicks, 1);

  // A right press closes it too.
  Result.reset();
  Show();
  Click(TMouseButton::Right, outside);
  EXPECT_EQ(Result.value_or(0), mrCancel);
  EXPECT_TRUE(Root.Overlays().empty());

  // A press outside the open menu closes only the menu.
  Result.reset();
  Show();
  Click(TMouseButton::Right, ItemPoint(0));
  ASSERT_TRUE(Form->popMenu.IsOpen());
  // Only the menu closes: that press does not reach the button, so BeneathClicks stays 1.
  Click(TMouseButton::Left, outside);
  EXPECT_FALSE(Form->popMenu.IsOpen());
  EXPECT_TRUE(Open());
  EXPECT_EQ(BeneathClicks, 1);
}

// Through the module, as the frame opens it.
class BrowserWithModule : public Browser {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Skipped on Windows.
    GTEST_SKIP() << "the module's presets folder lies in the user's Documents folder";
#else
    // HOME and the XDG variables are saved first and then pointed at the temporary Home, with
    // XDG_DOCUMENTS_DIR removed, so paths the module derives from them fall under that folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
      const char* v = std::getenv(name);
      Saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", Home.str().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home / ".config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    Plugin = std::make_unique<TVSTPlugin>();
    Plugin->Connect(&FakeHost);
    Plugin->SetDialogService(&Dialogs);
#endif
  }
  void TearDown() override {
    // The plugin is destroyed before the environment is restored. Each variable is set back, or
    // removed if it was absent before.
    Plugin.reset();
#ifndef _WIN32
    for (const auto& [name, value] : Saved) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
#endif
  }
  void Save(const std::string& name) {
    bool written = false;
    // The assertion needs the callback to have run with true before SavePreset returns.
    Plugin->SavePreset(name, nullptr, [&](bool w) { written = w; });
    ASSERT_TRUE(written);
  }
  TfrmPresets* OpenIt() {
    TPresetBrowserRequest request;
    // The request's size is the main form's client area less 32 pixels each way.
    request.Width = Main->ClientWidth() - 32;
    request.Height = Main->ClientHeight() - 32;
    // Counts the calls and records how many overlays remain at the moment of each call.
    request.AfterPresetBrowser = [this] {
      ++AfterCalls;
      OverlaysAtAfter = Root.Overlays().size();
    };
    Form = OpenPresetBrowser(*Plugin, *Main, std::move(request));
    return Form;
  }

  TTempFolder Home;
  std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
  test::TFakeHost FakeHost;
  std::unique_ptr<TVSTPlugin> Plugin;
  int AfterCalls = 0;
  // Starts at 99, so a callback that never ran stays visible.
  size_t OverlaysAtAfter = 99;
};

TEST_F(BrowserWithModule, OkLoadsTheChosenPresetAndCancelForgetsADeletedCurrentOne) {
  Save("first");
  Save("second");
  ASSERT_EQ(Plugin->PresetName(), "second");

  ASSERT_NE(OpenIt(), nullptr);
  EXPECT_EQ(Form->BoundsRect(), TRect::XYWH(16, 16, 754, 389));
  EXPECT_EQ(Form->PresetsFolder, Plugin->PresetsFolder());
  // After "first" and "second" are saved, the current preset "second" sorts to index 1.
  EXPECT_EQ(Form->lstPresets->ItemIndex(), 1);  // the current preset
  Click(TMouseButton::Left, ItemPoint(0));
  Click(TMouseButton::Left, Centre(Form->btnOK));
  Root.Idle();
  EXPECT_EQ(Plugin->PresetName(), "first");
  EXPECT_EQ(AfterCalls, 1);
  // No overlay remains when the callback runs, so the browser has been removed first.
  EXPECT_EQ(OverlaysAtAfter, 0u);  // after the browser was freed

  // Deleting the current preset and leaving without a choice: no name any more.
  Host.Now += 1000;
  Answer = mrYes;
  OpenIt();
  // Deletes item 0, the current preset "first". The name stays until the browser closes, and is
  // cleared on Cancel.
  MenuOnItem(0, 1);
  EXPECT_EQ(Plugin->PresetName(), "first");  // not before the browser closed
  Click(TMouseButton::Left, Centre(Form->btnCancel));
  Root.Idle();
  EXPECT_EQ(Plugin->PresetName(), "");
  EXPECT_EQ(AfterCalls, 2);

  // Cancel with the current preset still there keeps it.
  Plugin->SetPresetName("second");
  OpenIt();
  Root.HandleKeyDown(vk::Escape, 0);
  Root.Idle();
  EXPECT_EQ(Plugin->PresetName(), "second");
  EXPECT_EQ(AfterCalls, 3);
}

TEST_F(BrowserWithModule, AWindowClosedWithTheBrowserOpenCallsNothingBack) {
  Save("first");
  {
    // The browser opens on a second root window, which is destroyed at the end of this scope while
    // the browser is still open.
    auto root = std::make_unique<TRootWindow>(&Host, 786, 421);
    root->SetMainForm(std::make_unique<TForm>());
    TPresetBrowserRequest request;
    request.AfterPresetBrowser = [this] { ++AfterCalls; };
    ASSERT_NE(OpenPresetBrowser(*Plugin, *root->MainForm(), std::move(request)), nullptr);
  }
  // Neither the callback nor a preset change follows once that window is gone.
  EXPECT_EQ(AfterCalls, 0);
  EXPECT_EQ(Plugin->PresetName(), "first");
}

}  // namespace
}  // namespace glimmerax
