/*
 * Tests the text and number input dialogs. When no dialog service can be reached, InputTextDialog
 * and InputNumberDialog complete at once as cancelled, with the initial value. Once
 * InstallInputDialogs has run on a root window, they open as overlays of that window, centred over
 * the owning control. The fixture drives them with synthetic keys, clicks, paints and timer
 * advances through FakeWindowHost. The tests check that each callback runs once, when its dialog
 * closes, and that the overlay is then gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/kvInputDialogs.h"
#include "controls/kvInputDialogService.h"
#include "controls/kvInputDlg.h"
#include "controls/kvInputDlgNumeric.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "support/RecordingDialogs.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"

namespace glimmerax {
namespace {

using test::FakeWindowHost;
using test::RecordingCanvas;

// Collects what a completion callback reports. Calls counts across reuse, so a test can see that
// each dialog finished exactly once.
template <class T>
struct Result {
  std::optional<bool> Ok;
  T Value{};
  int Calls = 0;
  // The lambda captures this, so the Result must outlive the dialog that holds the callback.
  auto Done() {
    return [this](bool ok, T value) {
      Ok = ok;
      Value = std::move(value);
      ++Calls;
    };
  }
};

// A control in no window, and a window where InstallInputDialogs never ran, both count as having
// no service. In every case no overlay is added.
TEST(InputDialogs, WithoutADialogToShowTheyCompleteAtOnceAsCancelled) {
  FakeWindowHost host;
  TRootWindow bare(&host, 640, 480);  // no input dialogs installed
  bare.SetMainForm(std::make_unique<TForm>());
  TContainer outside;  // in no window
  test::TDialogOwner noService;
  const struct {
    const char* what;
    IDialogOwner* owner;
  } cases[] = {
      {"no owner", nullptr},
      {"an owner without a service", &noService},
      {"a control outside any window", &outside},
      {"a window without input dialogs", bare.MainForm()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::string> text;
    InputTextDialog(c.owner, "Save Preset", "Name", "keep", 50, true, text.Done());
    EXPECT_EQ(text.Ok, false);
    EXPECT_EQ(text.Value, "keep");
    Result<double> number;
    InputNumberDialog(c.owner, "Add Random", "Random value", 5, 0, 0, 127, number.Done());
    EXPECT_EQ(number.Ok, false);
    EXPECT_EQ(number.Value, 5.0);
    EXPECT_TRUE(bare.Overlays().empty());
  }
}

class DialogFixture : public ::testing::Test {
 protected:
  // Host is declared before Root, so it already exists when Root's constructor takes its address.
  // The owner sits at 50, 40 with size 400 by 300, the numbers the centring checks below compute
  // against.
  DialogFixture() : Root(&Host, 640, 480) {
    auto form = std::make_unique<TForm>();
    Main = form.get();
    Root.SetMainForm(std::move(form));
    Owner = Main->Add<TContainer>();
    Owner->SetBounds(50, 40, 400, 300);
    Main->NotifyLoaded();
    InstallInputDialogs(Root);
  }

  template <class T>
  T* Dialog() {
    for (const auto& o : Root.Overlays())
      if (auto* f = dynamic_cast<T*>(o.get())) return f;
    return nullptr;
  }
  // Plain characters share one key code, while Enter and Escape send their own virtual keys. Each
  // character is sent as key down, then the character, then key up.
  void Type(const std::string& chars) {
    for (char c : chars) {
      const uint32_t key = c == '\r' ? vk::Return : c == '\x1b' ? vk::Escape : 0x41;
      Root.HandleKeyDown(key, 0);
      Root.HandleChar(static_cast<char32_t>(c), 0);
      Root.HandleKeyUp(key, 0);
    }
  }
  // Presses and releases the left button 5 pixels inside the control's top-left corner, converted
  // to window coordinates.
  void ClickOn(const TControl* c) {
    const TPoint p = c->ClientToWindow({5, 5});
    Root.HandleMouseDown(TMouseButton::Left, p.X, p.Y, 0);
    Root.HandleMouseUp(TMouseButton::Left, p.X, p.Y, 0);
  }
  // Checks visible text by painting the whole window into a recording canvas, so the prompt of a
  // hidden dialog is absent.
  bool Shows(const std::string& text) {
    RecordingCanvas canvas;
    Root.Paint(canvas);
    return canvas.HasText(text);
  }
  IDialogOwner* OwnerArg() { return Owner; }

  FakeWindowHost Host;
  TRootWindow Root;
  TForm* Main;
  TContainer* Owner;
};

// The dialog is centred over the owner, so its left edge is 50 + (400 - width) / 2. The callback
// has not run while the dialog is open.
TEST_F(DialogFixture, TextDialogIsFilledAndCentredOverItsOwner) {
  Result<std::string> r;
  InputTextDialog(OwnerArg(), "Edit Sequence Title", "Title", "Bass", 50, true, r.Done());
  auto* dlg = Dialog<TfrmInputDlg>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->Caption, "Edit Sequence Title");
  EXPECT_EQ(dlg->lblPrompt->Caption, "Title");
  EXPECT_EQ(dlg->txtValue->Text(), "Bass");
  EXPECT_EQ(dlg->ClientWidth(), 300);
  EXPECT_EQ(dlg->ClientHeight(), 102);
  EXPECT_EQ(dlg->Left(), 50 + (400 - dlg->Width()) / 2);
  EXPECT_EQ(dlg->Top(), 40 + (300 - dlg->Height()) / 2);
  EXPECT_EQ(dlg->btnOK->BoundsRect(), TRect::XYWH(128, 70, 80, 26));
  EXPECT_EQ(dlg->btnCancel->BoundsRect(), TRect::XYWH(214, 70, 80, 26));
  EXPECT_EQ(dlg->txtValue->BoundsRect(), TRect::XYWH(6, 23, 288, 23));
  EXPECT_FALSE(r.Ok.has_value());
}

// Owners that are not controls of this window get the dialog centred over the whole 640 by 480
// window. These are a plain owner using Root's service and another window's form.
TEST_F(DialogFixture, AnOwnerThatIsNoControlOfTheWindowGetsTheDialogCentredOverTheWindow) {
  FakeWindowHost otherHost;
  TRootWindow other(&otherHost, 200, 100);
  other.SetMainForm(std::make_unique<TForm>());
  test::TDialogOwner module(Root.DialogService());  // an owner that shows its dialogs here
  for (IDialogOwner* owner :
       {static_cast<IDialogOwner*>(&module), static_cast<IDialogOwner*>(other.MainForm())}) {
    Result<double> r;
    Root.DialogService()->InputNumber({owner, "Number", "Value", 1, 0, 0, 9}, r.Done());
    auto* dlg = Dialog<TfrmInputDlgNumeric>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Left(), (640 - dlg->Width()) / 2);
    EXPECT_EQ(dlg->Top(), (480 - dlg->Height()) / 2);
    Type("\x1b");
    EXPECT_EQ(r.Ok, false);
    EXPECT_TRUE(Root.Overlays().empty());
  }
}

// With allowEmpty false, the OK button stays disabled for an empty or blank entry and Enter does
// nothing. With allowEmpty true, blanks come back as typed. The same Result serves both dialogs,
// so Calls reaches 2.
TEST_F(DialogFixture, BlankTextNeedsAllowEmptyAndComesBackUntrimmed) {
  Result<std::string> r;
  InputTextDialog(OwnerArg(), "Save Preset", "Name", "", 50, false, r.Done());
  auto* dlg = Dialog<TfrmInputDlg>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(dlg->btnOK->Enabled());
  Type("  ");
  EXPECT_FALSE(dlg->btnOK->Enabled());
  Type("\r");  // Enter cannot confirm a blank entry
  EXPECT_FALSE(r.Ok.has_value());
  Type("a");
  EXPECT_TRUE(dlg->btnOK->Enabled());
  Type("\x1b");
  EXPECT_EQ(r.Ok, false);

  InputTextDialog(OwnerArg(), "Save Preset", "Name", "", 50, true, r.Done());
  dlg = Dialog<TfrmInputDlg>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->btnOK->Enabled());
  Type("   \r");
  EXPECT_EQ(r.Ok, true);
  EXPECT_EQ(r.Value, "   ");
  EXPECT_EQ(r.Calls, 2);
  EXPECT_TRUE(Root.Overlays().empty());
}

// The 51st character is refused, so 50 come back.
TEST_F(DialogFixture, TextDialogStopsAtMaxLength) {
  Result<std::string> r;
  InputTextDialog(OwnerArg(), "Save Preset", "Name", "", 50, false, r.Done());
  Type(std::string(51, 'x') + "\r");
  EXPECT_EQ(r.Ok, true);
  EXPECT_EQ(r.Value, std::string(50, 'x'));
}

// Escape and the Cancel button both report false with the initial text, discarding what was typed.
TEST_F(DialogFixture, CancelAndEscapeLeaveTheTextUnchanged) {
  Result<std::string> r;
  InputTextDialog(OwnerArg(), "Save Preset", "Name", "init", 50, false, r.Done());
  Type("zz\x1b");
  EXPECT_EQ(r.Ok, false);
  EXPECT_EQ(r.Value, "init");

  InputTextDialog(OwnerArg(), "Save Preset", "Name", "init", 50, false, r.Done());
  Type("zz");
  ClickOn(Dialog<TfrmInputDlg>()->btnCancel);
  EXPECT_EQ(r.Ok, false);
  EXPECT_EQ(r.Value, "init");
  EXPECT_EQ(r.Calls, 2);
  EXPECT_TRUE(Root.Overlays().empty());
}

// With the fifth argument 1, the initial 2.25 shows as "2.3".
TEST_F(DialogFixture, NumberDialogIsFilledAndLaidOut) {
  Result<double> r;
  InputNumberDialog(OwnerArg(), "MIDI Set CC: Seq1 CC#", "CC# (0-127)", 2.25, 1, 0, 127, r.Done());
  auto* dlg = Dialog<TfrmInputDlgNumeric>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->Caption, "MIDI Set CC: Seq1 CC#");
  EXPECT_EQ(dlg->lblPrompt->Caption, "CC# (0-127)");
  EXPECT_EQ(dlg->txtNumeric->Text(), "2.3");
  EXPECT_EQ(dlg->txtNumeric->MaxLength, 12);
  EXPECT_TRUE(dlg->txtNumeric->Focused());
  EXPECT_EQ(dlg->ClientWidth(), 228);
  EXPECT_EQ(dlg->ClientHeight(), 104);
  EXPECT_EQ(dlg->Left(), 50 + (400 - dlg->Width()) / 2);
  EXPECT_EQ(dlg->btnOK->BoundsRect(), TRect::XYWH(56, 73, 80, 25));
  EXPECT_EQ(dlg->btnCancel->BoundsRect(), TRect::XYWH(142, 73, 80, 25));
  Type("\x1b");
  EXPECT_EQ(r.Ok, false);
  EXPECT_TRUE(Root.Overlays().empty());
}

// Enter with 300, above the maximum of 127, does not complete. The same dialog stays modal but is
// hidden for kInputNumberReshowMs. Its prompt is still absent 20 ms before the end and back 10 ms
// after, with the typed text kept.
TEST_F(DialogFixture, AnOutOfRangeNumberConfirmedWithEnterComesBackAfterAPause) {
  Result<double> r;
  InputNumberDialog(OwnerArg(), "Add Random", "Random value", 0, 0, 0, 127, r.Done());
  auto* dlg = Dialog<TfrmInputDlgNumeric>();
  ASSERT_NE(dlg, nullptr);
  Type("300\r");
  EXPECT_FALSE(r.Ok.has_value());
  ASSERT_EQ(Dialog<TfrmInputDlgNumeric>(), dlg);  // the same dialog, kept
  EXPECT_TRUE(dlg->IsModal());
  EXPECT_FALSE(Shows("Random value"));
  Host.Advance(Root, kInputNumberReshowMs - 20);
  EXPECT_FALSE(Shows("Random value"));
  Host.Advance(Root, 30);
  EXPECT_TRUE(Shows("Random value"));
  EXPECT_EQ(dlg->txtNumeric->Text(), "300");
  EXPECT_EQ(dlg->btnOK->BoundsRect(), TRect::XYWH(56, 73, 80, 25));

  // Clicking OK takes the focus out of the edit first, which pulls the entry into range.
  ClickOn(dlg->btnOK);
  EXPECT_EQ(r.Ok, true);
  EXPECT_EQ(r.Value, 127.0);
  EXPECT_EQ(r.Calls, 1);
  EXPECT_TRUE(Root.Overlays().empty());
}

// With the minimum equal to the maximum no range is applied, so 300 is accepted although both
// bounds are 5.
TEST_F(DialogFixture, EqualBoundsAcceptAnyNumber) {
  Result<double> r;
  InputNumberDialog(OwnerArg(), "Number", "Value", 0, 0, 5, 5, r.Done());
  Type("300\r");
  EXPECT_EQ(r.Ok, true);
  EXPECT_EQ(r.Value, 300.0);
}

TEST(InputDialogsWindow, AWindowClosedDuringThePauseTakesTheDialogWithIt) {
  FakeWindowHost host;
  Result<double> r;
  {
    TRootWindow root(&host, 640, 480);
    InstallInputDialogs(root);
    root.SetMainForm(std::make_unique<TForm>());
    root.MainForm()->NotifyLoaded();
    InputNumberDialog(root.MainForm(), "Add Random", "Random value", 0, 0, 0, 127, r.Done());
    for (char32_t c : U"300\r") {
      root.HandleKeyDown(c == U'\r' ? vk::Return : 0x33, 0);
      root.HandleChar(c, 0);
    }
    host.Advance(root, 100);
  }
  EXPECT_FALSE(r.Ok.has_value());
}

}  // namespace
}  // namespace glimmerax
