/*
 * Builds the gallery's window contents. Build applies a skin and creates a fresh TGalleryForm with
 * a backdrop, a header and a status bar. It then fills the form either with the step editor page
 * (BuildSteps) or with two panels of controls, and hands the form to the root window in place of
 * the previous one. Most handlers send one line through Report, which stores it in LastEvent_ so
 * that a rebuilt form's status label can show it again. Skin and page switches post the rebuild to
 * the root window instead of running it inside the click. Once the form is loaded, Build reads
 * back its colours into Colours_, and Layout walks the named controls for their window rectangles.
 */
#include "tools/gallery/Gallery.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/kvCommon.h"
#include "common/kvInputDialogs.h"
#include "common/kvMessageDialog.h"
#include "controls/kvGuiPanel.h"
#include "controls/kvGuiStitchedSwitch.h"
#include "controls/kvMenuButton.h"
#include "controls/kvNumericEdit.h"
#include "controls/kvNumericInput.h"
#include "controls/kvPopupMenu.h"
#include "controls/kvSpTBXSpeedButton.h"
#include "editor/kvBinClipboard.h"
#include "editor/kvEditor.h"
#include "editor/kvGlimmeraxSequencerControl.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvResources.h"
#include "toolkit/kvStdCtrls.h"
#include "toolkit/kvStyles.h"

namespace glimmerax::gallery {

namespace {

// Gap between the window edge, header, panels and status bar, and between the two control columns.
constexpr int32_t kMargin = 8;
constexpr int32_t kLabelX = 14;   // captions in a panel
constexpr int32_t kFieldX = 112;  // controls in a panel
constexpr int32_t kRow = 32;      // row pitch in a panel
// With kGalleryHeight 480, the status bar starts at 56 + 352 + 8 = 416 and is 480 - 64 - 352 - 8 =
// 56 high, so it ends 8 pixels above the bottom.
constexpr int32_t kPanelHeight = 352;

// The editor's backdrop: the background tile repeated over the whole window. Composed
// once into one picture, so that a frame draws it with one image.
class TBackdrop : public TControl {
 public:
  // Runs as each frame starts: the backdrop is painted first.
  std::function<void()> OnPaintStart;
  // OnPaintStart runs before anything is drawn, so a frame timer started there covers the whole
  // frame. The picture is recomposed whenever its size differs from the control's, so the first
  // paint and any resize rebuild it; otherwise a frame costs one DrawImage.
  void Paint(TCanvas& canvas) override {
    if (OnPaintStart) OnPaintStart();
    if (Picture_.Width() != Width() || Picture_.Height() != Height()) Compose();
    canvas.DrawImage(Picture_, 0, 0);
  }
  // Never claims a point, so mouse input goes to the panels and controls even though the backdrop
  // covers the window.
  bool HitTest(int32_t, int32_t) const noexcept override { return false; }

 private:
  // Reloads the tile and wraps it with modulo in both directions. For a 64 by 64 tile, pixel (130,
  // 70) takes tile pixel (2, 6).
  void Compose() {
    const TImage tile = LoadResourceImage("EditorBackground");
    Picture_ = TImage(Width(), Height());
    for (int32_t y = 0; y < Height(); ++y) {
      for (int32_t x = 0; x < Width(); ++x) {
        Picture_.SetPixel(x, y, tile.Pixel(x % tile.Width(), y % tile.Height()));
      }
    }
  }
  TImage Picture_;
};

// Owns what the handlers reach after Build returns: the menus, the glyph list, the 50 ms poll
// timer, the step clipboard and pointers to controls. StepEditor, StepInfo and StepsInput are set
// only by BuildSteps and stay null on the controls page.
class TGalleryForm : public TForm {
 public:
  TGalleryForm() : Poll(this, 50, true) {}
  TkvPopupMenu WindowMenu;
  TkvPopupMenu ItemMenu;
  TImageList Glyphs{16, 16};
  TTimer Poll;
  TLabel* Status = nullptr;
  TkvPopupMenu SeqMenu;
  TBinClipboard StepClipboard;
  TGlimmeraxSequencerControl* StepEditor = nullptr;
  TLabel* StepInfo = nullptr;
  TkvNumericInput* StepsInput = nullptr;
};

// Labels are 16 pixels high; the width defaults to 96.
TLabel* AddLabel(TControl* parent, const std::string& caption, int32_t x, int32_t y,
                 int32_t width = 96) {
  auto* l = parent->Add<TLabel>();
  l->Caption = caption;
  l->SetBounds(x, y, width, 16);
  return l;
}

// A label enlarged to a bold 13-point caption, 18 pixels high.
TLabel* AddTitle(TControl* parent, const std::string& caption, int32_t x, int32_t y,
                 int32_t width) {
  TLabel* l = AddLabel(parent, caption, x, y, width);
  l->Font.Size = 13.0f;
  l->Font.Bold = true;
  l->SetHeight(18);
  return l;
}

// Converts the rectangle into the left, top, width and height that SetBounds takes, with rounded
// corners of radius 8.
TkvGuiPanel* AddPanel(TControl* parent, const TRect& r) {
  auto* p = parent->Add<TkvGuiPanel>();
  p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  p->BorderRadius = 8.0f;
  return p;
}

// Results other than the four named ones are printed as their number.
std::string ResultName(TModalResult r) {
  switch (r) {
    case mbYes:
      return "Yes";
    case mbNo:
      return "No";
    case mbOK:
      return "OK";
    case mbCancel:
      return "Cancel";
    default:
      return std::to_string(r);
  }
}

// The precision comes from the argument, so NumberText(100.0, 0) gives "100" and NumberText(1.5,
// 2) gives "1.50".
std::string NumberText(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The sequence editor's info text for a step: "Step: 5  Value: 64 <=> 80".
std::string StepText(const TGlimmeraxSequencerControl& c, int32_t stepNo) {
  return StepInfoText(c.Steps().Items(stepNo), stepNo);
}

// The active steps as the tests read them back: "steps: 0 18 36+9 ...", a range after "+"
// (or a negative one after U+2212).
std::string StepsLine(const TGlimmeraxSequencerControl& c) {
  std::string line = "steps:";
  // Only the first StepCount steps are listed, although the editor holds MaxSteps of them.
  for (int32_t i = 0; i < c.StepCount(); ++i) {
    const TCCStepItem& step = c.Steps().Items(i);
    line += ' ';
    line += FloatToSignedText(step.Value(), false);
    // A step without a random range prints only its value. A range is appended right after it with
    // no space, and the second argument of FloatToSignedText makes it signed.
    if (step.RandomRange() != 0.0f) line += FloatToSignedText(step.RandomRange(), true);
  }
  return line;
}

// Depth first, each control before its children. An unnamed control is skipped, but its children
// are still visited.
void CollectNamed(const TControl* c, std::vector<std::pair<std::string, TRect>>& out) {
  if (!c->Name.empty()) out.emplace_back(c->Name, c->WindowRect());
  for (const auto& child : c->Children()) CollectNamed(child.get(), out);
}

}  // namespace

TGallery::TGallery(TRootWindow& root, TReport report) : Root_(root), Report_(std::move(report)) {}

// LastEvent_ is set first so that a form built later can show it. The main form is looked up on
// every call because Build replaces it, and the label is updated only if that form is a
// TGalleryForm whose Status is already set.
void TGallery::Report(const std::string& event) {
  LastEvent_ = event;
  if (auto* form = dynamic_cast<TGalleryForm*>(Root_.MainForm()); form && form->Status) {
    form->Status->Caption = "Last event: " + event;
    form->Status->Invalidate();
  }
  if (Report_) Report_(event);
}

// The style is set before any control is created, so each one is built in the new skin. Skin_
// takes the name the style manager reports, not the argument as given.
void TGallery::Build(std::string_view skin) {
  TStyleManager::SetStyle(skin);
  Skin_ = TStyleManager::ActiveStyleName();

  // owned keeps the form until SetMainForm takes it. form stays usable afterwards because the root
  // window then owns the object.
  auto owned = std::make_unique<TGalleryForm>();
  TGalleryForm* form = owned.get();
  form->Name = "window";
  // OnPoll is read at each tick, so the program may assign it after Build.
  form->Poll.OnTimer = [this] {
    if (OnPoll) OnPoll();
  };
  TControl* const owner = form;  // its window shows the dialogs

  auto* backdrop = form->Add<TBackdrop>();
  backdrop->SetBounds(0, 0, kGalleryWidth, kGalleryHeight);
  backdrop->OnPaintStart = [this] {
    if (OnPaintStart) OnPaintStart();
  };

  // --- header: title, skins, window menu ---------------------------------------------------
  TkvGuiPanel* header =
      AddPanel(form, TRect::XYWH(kMargin, kMargin, kGalleryWidth - 2 * kMargin, 40));
  header->PanelGroupColor = true;
  header->Name = "header";
  // The title follows Page, which the posted page switch changes before rebuilding.
  AddTitle(header, Page == TPage::Steps ? "Step editor" : "Control gallery", 12, 11, 160);
  const char* const skinNames[] = {"Carbon", "Amakrits", "Light", "Luna", "Smokey Quartz Kamri"};
  const int32_t skinWidths[] = {64, 72, 56, 56, 140};
  // x advances by each width plus a 4 pixel gap. After the five skin buttons it is 240 + 388 + 20
  // = 648.
  int32_t x = 240;
  for (size_t i = 0; i < std::size(skinNames); ++i) {
    auto* b = header->Add<TkvSpTBXSpeedButton>();
    b->Caption = skinNames[i];
    b->Name = std::string("skin ") + skinNames[i];
    // The five skin buttons share group index 1, apart from the order buttons' group 2.
    b->GroupIndex = 1;
    b->SetBounds(x, 9, skinWidths[i], 22);
    x += skinWidths[i] + 4;
    // Compared with the resolved Skin_, so no button starts down when the active style is none of
    // the five.
    if (Skin_ == skinNames[i]) b->SetDown(true);
    const std::string name = skinNames[i];
    b->OnClick = [this, name](TControl*) {
      // Clicking the skin already shown reports nothing and does not rebuild.
      if (name == Skin_) return;
      Report("skin: " + name);
      // The clicked button belongs to the form being replaced.
      Root_.Post([this, name] { Build(name); });
    };
  }

  // Tags 1 to 8 mark the top-level entries. The skin items under "Skins" only report their
  // caption; they do not change the skin.
  TMenuItem& menu = form->WindowMenu.Items();
  menu.Add("Copy", 1, [this](TMenuItem*) { Report("window menu: Copy"); });
  menu.Add("Paste", 2, [this](TMenuItem*) { Report("window menu: Paste"); });
  menu.AddSeparator();
  TMenuItem* sub = menu.Add("Skins", 3);
  for (const char* s : skinNames) {
    TMenuItem* item =
        sub->Add(s, 0, [this](TMenuItem* m) { Report("window menu: " + m->Caption); });
    // Only the active skin's item carries a check mark.
    item->Checked = Skin_ == s;
  }
  TMenuItem* nested = sub->Add("More", 4);
  nested->Add("Nested item", 5, [this](TMenuItem* m) { Report("window menu: " + m->Caption); });
  menu.AddSeparator();
  // The item flips its own check mark. Because it starts checked, the first click reports "off".
  TMenuItem* snap = menu.Add("Snap to grid", 6, [this](TMenuItem* m) {
    m->Checked = !m->Checked;
    Report(std::string("window menu: Snap to grid ") + (m->Checked ? "on" : "off"));
  });
  snap->Checked = true;
  TMenuItem* about = menu.Add("About", 7, [this](TMenuItem*) { Report("window menu: About"); });
  about->Default = true;
  // No handler: the item is there to be drawn disabled.
  menu.Add("Disabled item", 8)->Enabled = false;
  auto* menuButton = header->Add<TkvMenuButton>();
  menuButton->Name = "menu button";
  menuButton->DropDownMenu = &form->WindowMenu;
  // Right edge of the header: 784 - 32 = 752.
  menuButton->SetBounds(header->Width() - 32, 9, 22, 22);

  auto* pageButton = header->Add<TkvSpTBXSpeedButton>();
  pageButton->Name = "page button";
  pageButton->Caption = Page == TPage::Steps ? "Controls" : "Step editor";
  // Fills the space between the skin buttons and the menu button. With x at 648 it starts at 652
  // and is 784 - 40 - 652 = 92 wide, ending 8 pixels before the menu button.
  pageButton->SetBounds(x + 4, 9, header->Width() - 40 - (x + 4), 22);
  // next is worked out at click time, but Page changes only inside the posted task, just before
  // the rebuild. Rebuilding with Skin_ keeps the current skin.
  pageButton->OnClick = [this](TControl*) {
    const TPage next = Page == TPage::Steps ? TPage::Controls : TPage::Steps;
    Report(next == TPage::Steps ? "page: steps" : "page: controls");
    Root_.Post([this, next] {
      Page = next;
      Build(Skin_);
    });
  };

  // --- status bar --------------------------------------------------------------------------
  TkvGuiPanel* bar =
      AddPanel(form, TRect::XYWH(kMargin, 56 + kPanelHeight + kMargin, kGalleryWidth - 2 * kMargin,
                                 kGalleryHeight - 64 - kPanelHeight - kMargin));
  bar->PanelGroupColor = true;
  bar->Name = "status bar";
  form->Status = AddLabel(bar, "", 12, 10, bar->Width() - 24);
  form->Status->Name = "status";
  // Carries the last event across rebuilds: after a click on Luna, the new form opens with "Last
  // event: skin: Luna".
  form->Status->Caption = LastEvent_.empty() ? "Last event: none" : "Last event: " + LastEvent_;
  AddLabel(bar, "Skin: " + Skin_, 12, 28, 300)->Name = "skin label";

  // The step page has one full-width panel and returns early, so the two control columns and their
  // colours are never built.
  if (Page == TPage::Steps) {
    TkvGuiPanel* panel =
        AddPanel(form, TRect::XYWH(kMargin, 56, kGalleryWidth - 2 * kMargin, kPanelHeight));
    panel->Name = "steps panel";
    BuildSteps(form, panel);
    // The form must be the main form before NotifyLoaded. The colours are read only after that,
    // once the controls have their skin colours.
    Root_.SetMainForm(std::move(owned));
    form->NotifyLoaded();
    const TGlimmeraxSequencerControl::TColors& k = form->StepEditor->Colors();
    Colours_ = {{"header", header->PanelColor},  {"steps panel", panel->PanelColor},
                {"status bar", bar->PanelColor}, {"text", StyleColor(TSkinColor::WindowText)},
                {"step frame", k.Frame},         {"step background", k.Background},
                {"step inactive", k.Inactive},   {"step grid", k.Grid},
                {"step highlight", k.Highlight}, {"step bar", k.Bar},
                {"step random", k.Random}};
    // Goes straight to Report_, so the first steps line leaves the status label and LastEvent_
    // unchanged.
    if (Report_) Report_(StepsLine(*form->StepEditor));
    return;
  }

  // --- the family's controls ---------------------------------------------------------------
  const int32_t columnWidth = (kGalleryWidth - 3 * kMargin) / 2;
  TkvGuiPanel* family = AddPanel(form, TRect::XYWH(kMargin, 56, columnWidth, kPanelHeight));
  family->Name = "family panel";
  AddTitle(family, "Family controls", 12, 10, 200);
  int32_t y = 42;

  AddLabel(family, "Switch", kLabelX, y + 4);
  auto* sw = family->Add<TkvGuiStitchedSwitch>();
  sw->Name = "switch";
  sw->SetBounds(kFieldX, y, TkvGuiStitchedSwitch::kFrameSize, TkvGuiStitchedSwitch::kFrameSize);
  // Assigned after creation, so the switch's initial state is not reported.
  sw->OnChange = [this, sw](TControl*) {
    Report(std::string("switch: ") + (sw->Value() ? "on" : "off"));
  };
  AddLabel(family, "Locked", kFieldX + 48, y + 4, 56);
  auto* locked = family->Add<TkvGuiStitchedSwitch>();
  locked->Name = "locked switch";
  locked->SetBounds(kFieldX + 104, y, TkvGuiStitchedSwitch::kFrameSize,
                    TkvGuiStitchedSwitch::kFrameSize);
  // Every press is refused and reported. The switch has no OnChange, so nothing else from it is
  // reported.
  locked->OnBeforeMouseDown = [this](TControl*, TMouseButton, TShiftState, int32_t, int32_t,
                                     bool& continueDown) {
    continueDown = false;
    Report("locked switch: refused");
  };
  y += kRow + 4;

  AddLabel(family, "Order", kLabelX, y + 3);
  const char* const orders[] = {"Up", "Down", "Random"};
  // Group index 2 links the three order buttons; "Up" starts down.
  for (int32_t i = 0; i < 3; ++i) {
    auto* b = family->Add<TkvSpTBXSpeedButton>();
    b->Caption = orders[i];
    b->Name = std::string("order ") + orders[i];
    b->GroupIndex = 2;
    b->SetBounds(kFieldX + i * 66, y, 64, 22);
    if (i == 0) b->SetDown(true);
    b->OnClick = [this, b](TControl*) { Report("order: " + b->Caption); };
  }
  y += kRow;

  AddLabel(family, "Item", kLabelX, y + 3);
  // Items get tags 1 to 4. Their click handlers are attached below, once itemButton exists to be
  // captured.
  for (int32_t i = 1; i <= 4; ++i) {
    const std::string caption = "Item " + std::to_string(i);
    form->ItemMenu.Items().Add(caption, i);
  }
  auto* itemButton = family->Add<TkvSpTBXSpeedButton>();
  itemButton->Name = "item button";
  itemButton->Caption = "Item 1";
  itemButton->SelectedValue = 1;
  itemButton->DropDownMenu = &form->ItemMenu;
  itemButton->SetBounds(kFieldX, y, 130, 22);
  // Puts the menu's check mark on tag 1, matching the button's starting caption and SelectedValue.
  form->ItemMenu.CheckItemByTag(1, nullptr, false);
  for (int32_t i = 0; i < form->ItemMenu.Items().Count(); ++i) {
    // A pick copies the item's caption and tag to the button, moves the check mark to that tag and
    // redraws the button before reporting.
    form->ItemMenu.Items().Item(i)->OnClick = [this, form, itemButton](TMenuItem* m) {
      itemButton->Caption = m->Caption;
      itemButton->SelectedValue = m->Tag;
      form->ItemMenu.CheckItemByTag(m->Tag, nullptr, false);
      itemButton->Invalidate();
      Report("menu: " + m->Caption);
    };
  }
  auto* refusing = family->Add<TkvSpTBXSpeedButton>();
  refusing->Name = "locked button";
  refusing->Caption = "Locked";
  refusing->SetBounds(kFieldX + 136, y, 62, 22);
  // Refuses every press like the locked switch. A click that did reach OnClick would report
  // "locked button: clicked", distinct from the refusal line.
  refusing->OnBeforeMouseDown = [this](TControl*, TMouseButton, TShiftState, int32_t, int32_t,
                                       bool& continueDown) {
    continueDown = false;
    Report("locked button: refused");
  };
  refusing->OnClick = [this](TControl*) { Report("locked button: clicked"); };
  y += kRow + 4;

  struct TNumericRow {
    const char* Caption;
    const char* Name;
    int32_t Min, Max, Value;
  };
  // Each row becomes a caption, a 40 pixel numeric input and a range label. The rows start at y
  // 146, 174 and 202, 28 pixels apart.
  const TNumericRow numerics[] = {{"Channel", "channel", 1, 16, 1},
                                  {"Controller", "cc", 0, 127, 64},
                                  {"Steps", "steps", 1, 64, 16}};
  for (const TNumericRow& row : numerics) {
    AddLabel(family, row.Caption, kLabelX, y + 2);
    auto* n = family->Add<TkvNumericInput>();
    n->Name = std::string("numeric ") + row.Name;
    n->SetBounds(kFieldX, y, 40, 20);
    n->SetMaxValue(row.Max);
    n->SetMinValue(row.Min);
    n->SetValue(static_cast<float>(row.Value));
    // Only the steps input gets popup groups, from the same StepsPopupGroup the step page uses.
    if (std::string_view(row.Name) == "steps") {
      n->OnGetPopupGroup = [](TControl*, int32_t value, std::string& group) {
        group = StepsPopupGroup(value);
      };
    }
    const std::string name = row.Name;
    // A drag moves the value in quarter steps; the box shows, and we report, whole ones.
    n->OnChange = [this, n, name, shown = row.Value](TControl*) mutable {
      if (n->ValueAsInteger() == shown) return;
      shown = n->ValueAsInteger();
      Report("numeric " + name + ": " + std::to_string(shown));
    };
    AddLabel(family, std::to_string(row.Min) + " to " + std::to_string(row.Max), kFieldX + 50,
             y + 2, 120);
    y += kRow - 4;
  }
  // After the three rows y is 230; the extra 8 puts the numeric edit at 238.
  y += 8;

  AddLabel(family, "Numeric edit", kLabelX, y + 3);
  auto* numEdit = family->Add<TkvNumericEdit>();
  numEdit->Name = "numeric edit";
  numEdit->SetBounds(kFieldX, y, 80, 21);
  numEdit->SetDecimals(2);
  numEdit->MinValue = -10.0;
  numEdit->MaxValue = 10.0;
  // Set before OnValidChange is assigned, so the initial 1.5 is not reported.
  numEdit->SetValue(1.5);
  // Reports the edit's text, which carries the two decimals set above, such as "1.50".
  numEdit->OnValidChange = [this, numEdit](TControl*) {
    Report("numeric edit: " + numEdit->Text());
  };
  AddLabel(family, "-10.00 to 10.00", kFieldX + 90, y + 3, 120);
  y += kRow + 4;

  AddLabel(family, "Panels", kLabelX, y + 3);
  // At y 274 the 56 pixel inner panel ends at 330, inside the 352 pixel column.
  TkvGuiPanel* inner = AddPanel(family, TRect::XYWH(kFieldX, y, 120, 56));
  inner->PanelGroupColor = true;
  inner->DimBorderColor = true;
  AddLabel(inner, "Group colour", 10, 8, 100);
  AddLabel(inner, "dimmed border", 10, 28, 100);

  // --- the toolkit's standard controls -----------------------------------------------------
  TkvGuiPanel* standard =
      AddPanel(form, TRect::XYWH(2 * kMargin + columnWidth, 56, columnWidth, kPanelHeight));
  standard->Name = "standard panel";
  AddTitle(standard, "Standard controls", 12, 10, 200);
  // The standard column starts its own rows at the same height as the family column.
  y = 42;

  AddLabel(standard, "Label", kLabelX, y + 2);
  AddLabel(standard, "Text in the skin's colour", kFieldX, y + 2, 240)->Name = "label";
  y += kRow - 6;

  AddLabel(standard, "Edit", kLabelX, y + 3);
  auto* edit = standard->Add<TEdit>();
  edit->Name = "edit";
  edit->SetBounds(kFieldX, y, 200, 21);
  // The same 24 character limit the text dialog below is given.
  edit->MaxLength = 24;
  edit->SetText("Pattern A");
  // Assigned after SetText, so "Pattern A" is not reported as a change.
  edit->OnChange = [this, edit](TControl*) { Report("edit: " + edit->Text()); };
  y += kRow;

  AddLabel(standard, "Buttons", kLabelX, y + 5);
  auto* okButton = standard->Add<TButton>();
  okButton->Name = "ok button";
  okButton->Caption = "OK";
  okButton->Default = true;
  okButton->SetBounds(kFieldX, y, 75, 25);
  okButton->OnClick = [this](TControl*) { Report("button: OK"); };
  auto* cancel = standard->Add<TButton>();
  cancel->Name = "cancel button";
  cancel->Caption = "Cancel";
  cancel->Cancel = true;
  cancel->SetBounds(kFieldX + 83, y, 75, 25);
  cancel->OnClick = [this](TControl*) { Report("button: Cancel"); };
  y += kRow + 4;

  AddLabel(standard, "List", kLabelX, y + 2);
  auto* list = standard->Add<TListBox>();
  list->Name = "list";
  list->SetBounds(kFieldX, y, 250, 100);
  list->Columns = 2;
  list->ItemHeight = 16;
  const char* const notes[] = {"C", "C#", "D", "D#", "E", "F", "G", "A", "B"};
  for (int32_t i = 0; i < 18; ++i) {
    // Two octaves of the nine names: i = 10 gives "C#4" with note number 58, and the notes cover
    // 48 to 65 in all.
    list->Items.push_back(std::string(notes[i % 9]) + std::to_string(3 + i / 9));
    list->Objects.push_back(48 + i);
  }
  // Draws each item itself: the name in the first 40 pixels, then "note N" right-aligned up to 6
  // pixels before the right edge. Selected items use the skin's selection colours.
  list->OnDrawItem = [](TListBox* sender, TCanvas& canvas, int32_t index, const TRect& r,
                        TOwnerDrawState state) {
    TFont font = sender->Font;
    TColor back = sender->Color;
    if (state.Selected) {
      back = StyleColor(TSkinColor::SelectionColor);
      font.Color = StyleColor(TSkinColor::SelectionText);
    }
    canvas.FillRect(r, back);
    const auto i = static_cast<size_t>(index);
    canvas.Text(TRect{r.Left + 4, r.Top, r.Left + 44, r.Bottom}, sender->Items[i], font);
    // The second column half way between text and background: quieter, still legible.
    TFont dim = font;
    if (!state.Selected) dim.Color = BlendColor(font.Color, back, 1, 2);
    TTextFormat right;
    right.HAlign = THAlign::Right;
    canvas.Text(TRect{r.Left + 44, r.Top, r.Right - 6, r.Bottom},
                "note " + std::to_string(sender->Objects[i]), dim, right);
  };
  // An ItemIndex below zero means no item is selected, and nothing is reported.
  list->OnClick = [this, list](TControl*) {
    if (list->ItemIndex() >= 0)
      Report("list: " + list->Items[static_cast<size_t>(list->ItemIndex())]);
  };
  y += 100 + 12;

  AddLabel(standard, "Images", kLabelX, y + 1);
  const TColor glyphColor = StyleColor(TSkinColor::WindowText);
  // Black in each glyph becomes the skin's text colour, and fuchsia is the mask. One image view
  // per glyph follows, 26 pixels apart.
  for (const char* name : {"ARROWUP", "ARROWDOWN", "ARROWLEFT", "ARROWRIGHT", "menu16"}) {
    TImage image = LoadResourceImage(name);
    image.ReplaceColor(clBlack, glyphColor);
    form->Glyphs.AddMasked(image, clFuchsia);
  }
  for (int32_t i = 0; i < form->Glyphs.Count(); ++i) {
    auto* view = standard->Add<TImageView>();
    view->Images = &form->Glyphs;
    view->ImageIndex = i;
    view->SetBounds(kFieldX + i * 26, y, 16, 16);
  }
  y += kRow - 6;

  AddLabel(standard, "Dialogs", kLabelX, y + 5);
  // Captures standard by reference, which is valid only while Build runs. That is when every call
  // is made.
  auto addDialogButton = [&](const char* caption, const char* name, int32_t bx, int32_t by,
                             std::function<void()> open) {
    auto* b = standard->Add<TButton>();
    b->Name = name;
    b->Caption = caption;
    b->SetBounds(bx, by, 120, 25);
    b->OnClick = [open = std::move(open)](TControl*) { open(); };
  };
  // Reports the entered name, or "cancelled" when the dialog is dismissed.
  addDialogButton("Text...", "text dialog", kFieldX, y, [this, owner] {
    InputTextDialog(owner, "Pattern name", "Name:", "Pattern A", 24, false,
                    [this](bool ok, std::string value) {
                      Report(ok ? "dialog text: " + value : "dialog text: cancelled");
                    });
  });
  addDialogButton("Number...", "number dialog", kFieldX + 128, y, [this, owner] {
    // Starts at 100 within 1 to 127. The accepted value is printed with no decimals.
    InputNumberDialog(
        owner, "Velocity", "Velocity (1 to 127):", 100, 0, 1, 127, [this](bool ok, double value) {
          Report(ok ? "dialog number: " + NumberText(value, 0) : "dialog number: cancelled");
        });
  });
  y += kRow;
  // Both message dialogs report the pressed button by name through ResultName.
  addDialogButton("Question...", "question dialog", kFieldX, y, [this, owner] {
    ShowMessageDialog(owner, "Replace the pattern with the clipboard's steps?", "",
                      TMsgDlgType::Confirmation, mbYes | mbNo,
                      [this](TModalResult r) { Report("message: " + ResultName(r)); });
  });
  addDialogButton("Message...", "message dialog", kFieldX + 128, y, [this, owner] {
    ShowMessageDialog(owner, "The preset was saved.", "", TMsgDlgType::Information, mbOK,
                      [this](TModalResult r) { Report("message: " + ResultName(r)); });
  });

  // Replaces the previous main form.
  Root_.SetMainForm(std::move(owned));
  form->NotifyLoaded();

  // Read back after loading, when the controls have taken their skin colours.
  Colours_ = {{"header", header->PanelColor},
              {"family panel", family->PanelColor},
              {"standard panel", standard->PanelColor},
              {"status bar", bar->PanelColor},
              {"text", StyleColor(TSkinColor::WindowText)},
              {"edit", edit->Color}};
  // With no active skin the three button entries are left out, and Colours_ has six entries
  // instead of nine.
  if (const TSkin* s = TStyleManager::ActiveSkin()) {
    // A down speed button ends its gradient in ButtonFocused, one at rest in
    // GenericGradientEnd; both are framed in Border.
    Colours_.emplace_back("button down", (*s)[TSkinColor::ButtonFocused]);
    Colours_.emplace_back("button up", (*s)[TSkinColor::GenericGradientEnd]);
    Colours_.emplace_back("button border", (*s)[TSkinColor::Border]);
  }
}

// formControl must be the TGalleryForm that Build is filling. The cast is not checked.
void TGallery::BuildSteps(TControl* formControl, TControl* panel) {
  auto* form = static_cast<TGalleryForm*>(formControl);
  AddTitle(panel, "Sequence", 12, 10, 200);
  auto* editor = panel->Add<TGlimmeraxSequencerControl>();
  editor->Name = "step editor";
  // As the sequence editor window sets it up.
  editor->SetBounds(12, 36, 705, 272);
  editor->SetMaxValue(127);
  editor->SetMinValue(0);
  editor->SetStepNo(-1);
  editor->WheelStep = 0.2f;
  // The count is set before the values, and all MaxSteps steps get values, so steps beyond the
  // active count already hold the pattern if the count is raised.
  editor->SetStepCount(InitialSteps);
  form->StepEditor = editor;
  // A picture worth a look: a rise and fall, ranges on every third step, one playing.
  for (int32_t i = 0; i < TGlimmeraxSequencerControl::MaxSteps; ++i) {
    TCCStepItem& step = editor->Steps().Items(i);
    // Steps 0 to 15 rise 0, 8 up to 120. From step 16 they fall from 127 by 6 each: step 20 is
    // 103, step 37 is 1, and step 38 onwards clamp at 0.
    step.SetValue(static_cast<float>(i < 16 ? i * 8 : std::max(0, 127 - (i - 16) * 6)));
    // Steps 2, 5, 8 and so on get a range of 20.
    step.SetRandomRange(i % 3 == 2 ? 20.0f : 0.0f);
  }
  editor->ClampRandomRanges();
  editor->SetStepNo(2);

  // Display events go straight to Report_, so they change neither the status label nor LastEvent_.
  editor->OnDisplayValue = [this, form](TControl*, int32_t stepNo) {
    form->StepInfo->Caption = StepText(*form->StepEditor, stepNo);
    form->StepInfo->Invalidate();
    if (Report_) Report_("display: " + form->StepInfo->Caption);
  };
  // A negative stepNo leaves the info label as it is. The event is reported, then the whole steps
  // line is printed.
  editor->OnModifiedValue = [this, form](TControl*, int32_t stepNo) {
    if (stepNo >= 0) {
      form->StepInfo->Caption = StepText(*form->StepEditor, stepNo);
      form->StepInfo->Invalidate();
    }
    Report("modified: " + std::to_string(stepNo));
    if (Report_) Report_(StepsLine(*form->StepEditor));
  };

  // The sequence menu, as the sequence editor has it.
  TMenuItem& menu = form->SeqMenu.Items();
  // caption points at a string literal, which outlives the menu. The item is reported before its
  // action runs.
  auto item = [&](const char* caption, std::function<void()> action) {
    menu.Add(caption, 0, [this, caption, action = std::move(action)](TMenuItem*) {
      Report(std::string("sequence menu: ") + caption);
      action();
    });
  };
  item("Default", [editor] { editor->SetDefault(); });
  item("Randomize Values", [editor] { editor->RandomizeValues(); });
  menu.AddSeparator();
  item("Ramp", [editor] { editor->Ramp(); });
  item("Ramp 1/2", [editor] { editor->RampHalf(); });
  item("Sine", [editor] { editor->Sine(); });
  item("Sine 1/2", [editor] { editor->SineHalf(); });
  item("Triangle", [editor] { editor->Triangle(); });
  item("Triangle 1/2", [editor] { editor->TriangleHalf(); });
  menu.AddSeparator();
  item("Add Random", [editor] { editor->AddRandom(); });
  item("Remove Random", [editor] { editor->RemoveRandom(); });
  menu.AddSeparator();
  item("Invert", [editor] { editor->Invert(); });
  item("Reverse", [editor] { editor->Reverse(); });
  menu.AddSeparator();
  // The format name is set before any copy or paste uses the clipboard.
  form->StepClipboard.FormatName = "GlimmeraxStepData";
  item("Copy Steps", [form] { form->StepEditor->CopyToClipboard(form->StepClipboard); });
  // A failed paste shows the exception text in a message box and reports it when the box closes;
  // the steps input is left alone. On success the input is set to the new count. Its OnChange then
  // finds the count equal and returns without reporting.
  TMenuItem* paste = menu.Add("Paste Steps", 0, [this, form](TMenuItem*) {
    Report("sequence menu: Paste Steps");
    try {
      form->StepEditor->PasteFromClipboard(form->StepClipboard);
    } catch (const std::exception& e) {
      ShowMessageDialog(
          form, e.what(), kPasteStepsCaption, TMsgDlgType::Information, mbOK,
          [this, text = std::string(e.what())](TModalResult) { Report("message: " + text); });
      return;
    }
    form->StepsInput->SetValue(static_cast<float>(form->StepEditor->StepCount()));
    Report("pasted: " + std::to_string(form->StepEditor->StepCount()));
    if (Report_) Report_(StepsLine(*form->StepEditor));
  });
  // Enabled exactly when the clipboard holds step data.
  form->SeqMenu.OnPopup = [form, paste](TPopupMenu*) {
    // Worked out each time the menu opens, so a copy made since the last opening enables Paste.
    paste->Enabled = form->StepClipboard.HasData();
  };
  auto* menuButton = panel->Add<TkvMenuButton>();
  menuButton->Name = "sequence menu";
  menuButton->DropDownMenu = &form->SeqMenu;
  menuButton->DropDownArrow = false;
  // Beside the control as in the sequence editor: 712 pixels right of its left edge.
  menuButton->SetBounds(12 + 712, 35, 24, 24);

  // The four arrow buttons: Ctrl moves by five, Alt moves the random ranges.
  const TColor glyphColor = StyleColor(TSkinColor::ButtonTextNormal);
  // A new form starts with an empty glyph list on this page, so these four get indices 0 to 3,
  // matching the arrow buttons' order.
  for (const char* name : {"ARROWUP", "ARROWDOWN", "ARROWLEFT", "ARROWRIGHT"}) {
    TImage image = LoadResourceImage(name);
    image.ReplaceColor(clBlack, glyphColor);
    form->Glyphs.AddMasked(image, clFuchsia);
  }
  struct TArrow {
    const char* Name;
    std::function<void()> Action;
  };
  // Ctrl and Alt are read when the button is clicked, not when it is built.
  const TArrow arrows[] = {
      {"arrow up",
       [editor] {
         const int32_t delta = IsCtrlDown() ? 5 : 1;
         if (IsAltDown()) {
           editor->ShiftRandomRanges(delta);
         } else {
           editor->ShiftValues(delta);
         }
       }},
      {"arrow down",
       [editor] {
         const int32_t delta = IsCtrlDown() ? -5 : -1;
         if (IsAltDown()) {
           editor->ShiftRandomRanges(delta);
         } else {
           editor->ShiftValues(delta);
         }
       }},
      {"arrow left",
       [editor] {
         for (int i = IsCtrlDown() ? 5 : 1; i > 0; --i) editor->RotateLeft();
       }},
      {"arrow right",
       [editor] {
         for (int i = IsCtrlDown() ? 5 : 1; i > 0; --i) editor->RotateRight();
       }},
  };
  // The column sits at x 724, with buttons at y 65, 91, 117 and 143.
  for (int32_t i = 0; i < 4; ++i) {
    auto* b = panel->Add<TkvSpTBXSpeedButton>();
    b->Name = arrows[i].Name;
    b->Images = &form->Glyphs;
    b->ImageIndex = i;
    b->SetBounds(12 + 712, 36 + 29 + i * 26, 24, 24);
    // The name and action are copied into the click handler because arrows lives only for this
    // call.
    b->OnClick = [this, name = std::string(arrows[i].Name), action = arrows[i].Action](TControl*) {
      Report(name);
      action();
    };
  }

  AddLabel(panel, "Steps", 12, 322, 40);
  auto* steps = panel->Add<TkvNumericInput>();
  form->StepsInput = steps;
  steps->Name = "numeric steps";
  steps->SetBounds(56, 320, 40, 20);
  steps->SetMaxValue(64);
  steps->SetMinValue(1);
  // Starts from the editor's own count, so it shows the InitialSteps value the editor kept.
  steps->SetValue(static_cast<float>(editor->StepCount()));
  steps->OnGetPopupGroup = [](TControl*, int32_t value, std::string& group) {
    group = StepsPopupGroup(value);
  };
  // Returns early when the editor already has that count, as after a paste. Otherwise it reports
  // the count the editor ends with.
  steps->OnChange = [this, steps, editor](TControl*) {
    if (steps->ValueAsInteger() == editor->StepCount()) return;
    editor->SetStepCount(steps->ValueAsInteger());
    Report("steps: " + std::to_string(editor->StepCount()));
  };
  // A placeholder until the first display or modify event fills it.
  form->StepInfo = AddLabel(panel, "Step: -  Value: -", 120, 322, 400);
  form->StepInfo->Name = "step info";
}

// Empty when the root window has no main form. Otherwise it starts with the form itself ("window")
// and then lists the named controls in tree order.
std::vector<std::pair<std::string, TRect>> TGallery::Layout() const {
  std::vector<std::pair<std::string, TRect>> out;
  if (const TForm* form = Root_.MainForm()) CollectNamed(form, out);
  return out;
}

}  // namespace glimmerax::gallery
