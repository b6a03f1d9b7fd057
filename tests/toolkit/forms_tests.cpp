/*
 * Exercises the modal forms and the in-window message boxes of the toolkit against a fake window
 * host of 640 by 480. Each test drives the root window only through paired mouse or key events, so
 * focus, default and cancel buttons, close order and completion callbacks are seen as a host would
 * produce them. ShowModal takes ownership of a form built by MakeDialog, while the test keeps raw
 * pointers that stay usable until the form leaves the overlay stack. MessageBoxes reuses the
 * fixture after installing the in-window boxes, so ShowMessageDialog raises its box as a modal
 * overlay of the same root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kvMessageDialog.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStdCtrls.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::RecordingCanvas;

// Fixture whose main form holds one edit, so tests can check that focus returns to it once a
// dialog closes.
class Forms : public ::testing::Test {
 protected:
  Forms() : Root(&Host, 640, 480) {
    auto form = std::make_unique<TForm>();
    Main = form.get();
    Root.SetMainForm(std::move(form));
    MainEdit = Main->Add<TEdit>();
    MainEdit->SetBounds(10, 10, 100, 23);
  }

  // A click needs both a press and a release at the same window point.
  void Click(int32_t x, int32_t y) {
    Root.HandleMouseDown(TMouseButton::Left, x, y, 0);
    Root.HandleMouseUp(TMouseButton::Left, x, y, 0);
  }
  // Sends a key down and its key up with the same shift state.
  void Key(uint32_t key, TShiftState shift = 0) {
    Root.HandleKeyDown(key, shift);
    Root.HandleKeyUp(key, shift);
  }
  // A dialog with an edit, OK (default) and Cancel (cancel), placed at 100,100.
  struct Dialog {
    TForm* Form;
    TEdit* Edit;
    TButton* Ok;
    TButton* Cancel;
  };
  // Builds the dialog into holder, whose ownership the caller later moves into ShowModal; the
  // returned pointers stay valid only while the form lives. Without Cancel, d.Cancel stays null.
  Dialog MakeDialog(std::unique_ptr<TForm>& holder, bool withCancel = true) {
    holder = std::make_unique<TForm>();
    Dialog d{holder.get(), nullptr, nullptr, nullptr};
    d.Form->SetBorderStyle(TFormBorderStyle::Dialog);
    d.Form->Caption = "Edit Sequence Title";
    // The size is left at zero here because SetClientSize below derives the outer size from the
    // 300 by 102 client area plus the frame.
    d.Form->SetBounds(100, 100, 0, 0);
    d.Form->SetClientSize(300, 102);
    d.Edit = d.Form->Add<TEdit>();
    d.Edit->SetBounds(7, 23, 276, 23);
    d.Ok = d.Form->Add<TButton>();
    d.Ok->Caption = "OK";
    d.Ok->Default = true;
    d.Ok->ModalResult = mrOk;
    d.Ok->SetBounds(118, 58, 80, 26);
    if (withCancel) {
      d.Cancel = d.Form->Add<TButton>();
      d.Cancel->Caption = "Cancel";
      d.Cancel->Cancel = true;
      d.Cancel->ModalResult = mrCancel;
      d.Cancel->SetBounds(203, 58, 80, 26);
    }
    return d;
  }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main;
  TEdit* MainEdit;
};

TEST_F(Forms, EnterAndEscapeAnswerThroughTheDefaultAndCancelButtonsOnce) {
  struct Case {
    uint32_t Key;
    bool WithCancel;
    bool OkEnabled;
    TModalResult Expected;  // mrNone: the dialog stays open
  };
  // Enter answers mrOk through the default button; Escape answers mrCancel with or without a
  // Cancel button; Enter with OK disabled leaves the dialog open.
  for (const Case& c :
       {Case{vk::Return, true, true, mrOk}, Case{vk::Escape, true, true, mrCancel},
        Case{vk::Escape, false, true, mrCancel}, Case{vk::Return, true, false, mrNone}}) {
    SCOPED_TRACE(testing::Message()
                 << "key " << c.Key << " cancel " << c.WithCancel << " ok " << c.OkEnabled);
    std::unique_ptr<TForm> holder;
    Dialog d = MakeDialog(holder, c.WithCancel);
    d.Ok->SetEnabled(c.OkEnabled);
    std::vector<TModalResult> results;
    TForm::ShowModal(std::move(holder), Root, [&](TModalResult r) { results.push_back(r); });
    ASSERT_TRUE(d.Edit->Focused());

    Key(c.Key);
    Key(c.Key);  // a second press finds the dialog gone, or still refused
    if (c.Expected == mrNone) {
      EXPECT_TRUE(results.empty());
      EXPECT_EQ(Root.TopModal(), d.Form);
      // The refused case leaves the form open, so it is closed and Idle runs before the next
      // iteration builds a new dialog in the same root.
      Root.CloseOverlay(d.Form);
      Root.Idle();
    } else {
      EXPECT_EQ(results, std::vector<TModalResult>{c.Expected});
      EXPECT_TRUE(Root.Overlays().empty());
    }
  }
}

// The edit's OnExit must run before the button's OnClick, and the completion runs last; the log
// expects OK's result printed as 4.
TEST_F(Forms, ClickingOkTakesTheFocusFromTheEditBeforeTheClick) {
  std::unique_ptr<TForm> holder;
  Dialog d = MakeDialog(holder);
  std::vector<std::string> log;
  d.Edit->OnExit = [&](TControl*) { log.push_back("edit exit"); };
  d.Ok->OnClick = [&](TControl*) { log.push_back("ok click"); };
  TForm::ShowModal(std::move(holder), Root, [&](TModalResult r) {
    log.push_back("closed " + std::to_string(r));
    EXPECT_EQ(d.Edit->Text(), "typed");  // the form is whole while the completion runs
  });
  d.Edit->SetText("typed");
  const TPoint ok = d.Ok->ClientToWindow({5, 5});
  Click(ok.X, ok.Y);
  EXPECT_EQ(log, (std::vector<std::string>{"edit exit", "ok click", "closed 4"}));
}

TEST_F(Forms, AClickHandlerMayTakeTheResultBackBeforeTheFormCloses) {
  std::unique_ptr<TForm> holder;
  Dialog d = MakeDialog(holder);
  int closed = 0;
  // Resetting the form's result to mrNone inside OnClick cancels the close, so the first Enter
  // leaves the dialog open; with the handler cleared, the second Enter closes it once.
  d.Ok->OnClick = [&](TControl*) { d.Form->SetModalResult(mrNone); };
  TForm::ShowModal(std::move(holder), Root, [&](TModalResult) { ++closed; });
  Key(vk::Return);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(Root.TopModal(), d.Form);
  d.Ok->OnClick = nullptr;
  Key(vk::Return);
  EXPECT_EQ(closed, 1);
}

TEST_F(Forms, FocusStartsAtTheFirstControlCyclesWithTabAndReturnsAfterClosing) {
  MainEdit->SetFocus();
  std::unique_ptr<TForm> holder;
  Dialog d = MakeDialog(holder);
  // Focus starts on the first control, Edit; Tab walks Edit, OK, Cancel and wraps, and Shift+Tab
  // walks back.
  TForm::ShowModal(std::move(holder), Root, [](TModalResult) {});
  EXPECT_TRUE(d.Edit->Focused());
  Key(vk::Tab);
  EXPECT_TRUE(d.Ok->Focused());
  Key(vk::Tab);
  EXPECT_TRUE(d.Cancel->Focused());
  Key(vk::Tab);
  EXPECT_TRUE(d.Edit->Focused());
  Key(vk::Tab, ssShift);
  EXPECT_TRUE(d.Cancel->Focused());
  Key(vk::Return);  // the focused button answers Enter, not the default one
  EXPECT_TRUE(Root.Overlays().empty());
  EXPECT_TRUE(MainEdit->Focused());

  // OnShow may choose the focus itself.
  Dialog d2 = MakeDialog(holder);
  // holder was moved into the first ShowModal, so MakeDialog can fill it again; focus set in
  // OnShow overrides the first-control rule, and Space then presses the focused Cancel.
  d2.Form->OnShow = [&](TControl*) { d2.Cancel->SetFocus(); };
  TModalResult result = mrNone;
  TForm::ShowModal(std::move(holder), Root, [&](TModalResult r) { result = r; });
  EXPECT_TRUE(d2.Cancel->Focused());
  Key(vk::Space);
  EXPECT_EQ(result, mrCancel);
}

// OnClose runs before each completion; the first completion calls ShowAgain with a second
// callback, reopening the same form with the edit's text kept, and Escape then answers that second
// callback.
TEST_F(Forms, OnCloseRunsFirstAndTheCompletionMayShowTheFormAgain) {
  std::unique_ptr<TForm> holder;
  Dialog d = MakeDialog(holder);
  std::vector<std::string> log;
  d.Form->OnClose = [&](TControl*) { log.push_back("OnClose"); };
  std::function<void(TModalResult)> second = [&](TModalResult r) {
    log.push_back("second " + std::to_string(r));
  };
  TForm::ShowModal(std::move(holder), Root, [&](TModalResult r) {
    log.push_back("first " + std::to_string(r));
    d.Form->ShowAgain(second);
  });
  d.Edit->SetText("kept");
  Key(vk::Return);
  ASSERT_EQ(Root.TopModal(), d.Form);
  EXPECT_EQ(d.Edit->Text(), "kept");
  Key(vk::Escape);
  EXPECT_EQ(log, (std::vector<std::string>{"OnClose", "first 4", "OnClose", "second 8"}));
  EXPECT_TRUE(Root.Overlays().empty());
}

TEST_F(Forms, CentreOverUsesTheOwnersOuterSizeFromItsClientOriginTruncatingTowardsZero) {
  TForm form;
  form.SetBounds(0, 0, 105, 50);
  // With no owner the form centres in the 640 by 480 root; vertically (480 - 50) / 2 = 215.
  CentreOver(form, nullptr, Root);
  EXPECT_EQ(form.Left(), 267);  // (640 - 105) / 2
  EXPECT_EQ(form.Top(), 215);

  TForm owner;
  owner.SetBorderStyle(TFormBorderStyle::Dialog);
  owner.SetBounds(30, 40, 100, 60);
  // With a dialog-framed owner at 30,40 of 100 by 60, the one-pixel frame puts the client origin
  // at 31,41 and the title bar adds kTitleHeight; below that comes (60 - 50) / 2 = 5.
  CentreOver(form, &owner, Root);
  EXPECT_EQ(form.Left(), 31 - 2);  // client origin 31, (100 - 105) / 2 = -2
  EXPECT_EQ(form.Top(), 40 + 1 + TForm::kTitleHeight + 5);
}

TEST_F(Forms, DialogFrameShowsTheCaptionAndChildrenSitInTheClientArea) {
  std::unique_ptr<TForm> holder;
  Dialog d = MakeDialog(holder);
  // The 300 by 102 client area plus one frame pixel on each side gives 302 wide; the height adds
  // the title bar and two frame pixels.
  EXPECT_EQ(d.Form->Width(), 302);
  EXPECT_EQ(d.Form->Height(), 102 + TForm::kTitleHeight + 2);
  TForm::ShowModal(std::move(holder), Root, [](TModalResult) {});
  RecordingCanvas canvas;
  Root.Paint(canvas);
  const auto* title = canvas.FindText("Edit Sequence Title");
  ASSERT_NE(title, nullptr);
  // The caption must lie above the client area, which starts at 101 + kTitleHeight.
  EXPECT_LT(title->Rect.Top, 101 + TForm::kTitleHeight);
  // The form at 100,100 has its client origin one frame pixel in and below the title, so OK's
  // 118,58 maps to 219 across and 159 + kTitleHeight down in window coordinates.
  EXPECT_EQ(d.Ok->WindowRect(), TRect::XYWH(101 + 118, 101 + TForm::kTitleHeight + 58, 80, 26));
}

// The in-window message boxes, raised for a control of the window as the editor does.
class MessageBoxes : public Forms {
 protected:
  // Every ShowMessageDialog in these tests then opens a modal overlay of Root.
  MessageBoxes() { InstallInWindowMessageBoxes(Root); }

  // Null when the top modal overlay is not a form, for example when no box is open.
  TForm* Box() const { return dynamic_cast<TForm*>(Root.TopModal()); }
  // Button names in child order, which is the order the box lays its buttons out.
  std::vector<std::string> ButtonNames() const {
    std::vector<std::string> names;
    for (const auto& c : Box()->Children()) {
      if (dynamic_cast<TButton*>(c.get())) names.push_back(c->Name);
    }
    return names;
  }
};

TEST_F(MessageBoxes, ButtonsComeInTheUsualOrderWithTheDefaultFocusedAndAnsweringEnter) {
  struct Case {
    TMsgDlgButtons Buttons;
    std::vector<std::string> Names;
    std::string Default;
    TModalResult OnEscape;  // mrNone: Escape does nothing
  };
  // Each row gives the flags, the expected button order whatever the flag order, the focused
  // default button and the result Escape should give.
  const Case cases[] = {
      {mbYes | mbNo, {"Yes", "No"}, "Yes", mbNo},
      {mbOK, {"OK"}, "OK", mbOK},
      {mbCancel | mbOK, {"OK", "Cancel"}, "OK", mbCancel},
      {mbIgnore | mbRetry | mbAbort, {"Abort", "Retry", "Ignore"}, "Retry", mrNone},
      {mbClose | mbHelp, {"Help", "Close"}, "Help", mbClose},
      {mbYesToAll | mbNoToAll | mbAll, {"All", "NoToAll", "YesToAll"}, "All", mrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Default);
    std::vector<TModalResult> results;
    ShowMessageDialog(MainEdit, "Text", "Caption", TMsgDlgType::Confirmation, c.Buttons,
                      [&](TModalResult r) { results.push_back(r); });
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(ButtonNames(), c.Names);
    auto* focused = dynamic_cast<TButton*>(Root.FocusedControl());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->Name, c.Default);
    EXPECT_TRUE(focused->Default);
    const TModalResult byDefault = focused->ModalResult;  // the box is gone once answered

    // Where Escape answers, the box closes and the loop moves on; otherwise Escape is ignored and
    // Enter must give the default button's result.
    Key(vk::Escape);
    if (c.OnEscape != mrNone) {
      EXPECT_EQ(results, std::vector<TModalResult>{c.OnEscape});
      continue;
    }
    EXPECT_TRUE(results.empty());
    Key(vk::Return);
    EXPECT_EQ(results, std::vector<TModalResult>{byDefault});
  }
  EXPECT_TRUE(Root.Overlays().empty());
}

TEST_F(MessageBoxes, CaptionDefaultsToTheApplicationTitleAndTheBoxIsCentred) {
  // An empty caption makes the box take the application title.
  ShowMessageDialog(MainEdit, "Error opening file.\n\n\"guide.pdf\"", "", TMsgDlgType::Error, mbOK);
  TForm* box = Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Caption, "Glimmerax");
  EXPECT_EQ(box->Left(), (640 - box->Width()) / 2);
  EXPECT_EQ(box->Top(), (480 - box->Height()) / 2);
  RecordingCanvas canvas;
  Root.Paint(canvas);
  EXPECT_TRUE(canvas.HasText("Glimmerax"));
  // The text is split at the blank line and each part is drawn as its own run.
  EXPECT_TRUE(canvas.HasText("Error opening file."));
  EXPECT_TRUE(canvas.HasText("\"guide.pdf\""));
  EXPECT_TRUE(canvas.HasText("OK"));

  // A Custom type box is built without an Icon child.
  const auto custom = CreateMessageForm({nullptr, "Plain", "Note", TMsgDlgType::Custom, mbOK});
  bool hasIcon = false;
  for (const auto& c : custom->Children()) hasIcon = hasIcon || c->Name == "Icon";
  EXPECT_FALSE(hasIcon);
}

TEST_F(MessageBoxes, AMessageThatArrivesWhileOneIsOpenShowsAfterItClosed) {
  std::vector<std::string> log;
  ShowMessageDialog(MainEdit, "First", "", TMsgDlgType::Warning, mbOK,
                    [&](TModalResult r) { log.push_back("first " + std::to_string(r)); });
  // The second message is held while the first box is open: Box stays the first and one overlay
  // remains.
  TForm* first = Box();
  ShowMessageDialog(MainEdit, "Second", "", TMsgDlgType::Confirmation, mbYes | mbNo,
                    [&](TModalResult r) { log.push_back("second " + std::to_string(r)); });
  EXPECT_EQ(Box(), first);
  EXPECT_EQ(Root.Overlays().size(), 1u);

  // Answering the first box opens the held one in its place; Tab then moves focus from Yes to No.
  Key(vk::Return);
  ASSERT_NE(Box(), nullptr);
  EXPECT_NE(Box(), first);
  EXPECT_EQ(Root.Overlays().size(), 1u);
  Key(vk::Tab);
  Key(vk::Return);  // No has the focus now
  EXPECT_EQ(log, (std::vector<std::string>{"first 4", "second 2"}));
  EXPECT_TRUE(Root.Overlays().empty());
}

}  // namespace
}  // namespace glimmerax
