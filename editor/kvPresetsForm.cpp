/*
 * Builds and runs the preset browser popup. The constructor lays out a panel with a caption, a
 * three-column owner-drawn list, OK and Cancel speed buttons and a context menu, and wires their
 * events to the private handlers. On show, FillList reads the preset files of PresetsFolder into
 * Files_ and lists their base names, each item's Objects entry holding its index into Files_; then
 * the current PresetName is preselected. UpdateButtons enables OK only while an item is selected,
 * and the menu's Open and Delete follow OK. Every way of closing sets a modal result, which
 * OpenPresetBrowser's callback acts on; the destructor runs OnFreed only for a form that closed.
 */
#include "kvPresetsForm.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kvCommon.h"
#include "kvFiles.h"
#include "kvMessageDialog.h"
#include "kvPlatform.h"
#include "kvResources.h"
#include "kvStyles.h"
#include "kvUnicode.h"
#include "kvUserFiles.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

namespace {

constexpr int32_t kItemTextInset = 4;

// Both sides are converted to UTF-16 and case-folded before comparing, so a list item that differs
// from PresetName only in letter case still counts as the current preset.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return FoldCase(Utf8ToUtf16(a)) == FoldCase(Utf8ToUtf16(b));
}

}  // namespace

TfrmPresets::TfrmPresets() {
  SetBorderStyle(TFormBorderStyle::None);
  Name = "frmPresets";
  Caption = "Load Preset";
  const TColor text = StyleColor(TSkinColor::WindowText);
  const TFont listFont{12.0f, true, text};

  panMain = Add<TkvGuiPanel>();
  panMain->Name = "panMain";
  panMain->BorderRadius = 5.0f;
  panMain->BorderWidth = 2.0f;
  panMain->BorderVisible = false;
  panMain->BorderColor = clWhite;
  panMain->PanelColor = clWhite;
  panMain->Transparent = true;

  lblCaption = panMain->Add<TLabel>();
  lblCaption->Name = "lblCaption";
  lblCaption->Caption = "Load Preset";
  lblCaption->Font = TFont{16.0f, true, text};
  lblCaption->Alignment = THAlign::Center;

  lstPresets = panMain->Add<TListBox>();
  lstPresets->Name = "lstPresets";
  // Only the left of 12 and top of 36 survive layout: panMainResize recomputes the list's width
  // and height and both buttons' positions from the form's size.
  lstPresets->SetBounds(12, 36, 517, 202);
  lstPresets->ItemHeight = 20;
  lstPresets->Columns = 3;
  lstPresets->Font = listFont;
  lstPresets->PopupMenu = &popMenu;
  // A double click on an empty list leaves nothing selected, and lstPresetsDblClick then does
  // nothing because OK is disabled.
  lstPresets->OnDblClick = [this](TControl*) { lstPresetsDblClick(); };
  lstPresets->OnDrawItem = [this](TListBox*, TCanvas& canvas, int32_t index, const TRect& rect,
                                  TOwnerDrawState state) {
    lstPresetsDrawItem(canvas, index, rect, state);
  };
  lstPresets->OnMouseDown = [this](TControl*, TMouseButton button, TShiftState, int32_t x,
                                   int32_t y) { lstPresetsMouseDown(button, x, y); };

  btnOK = panMain->Add<TkvSpTBXSpeedButton>();
  btnOK->Name = "btnOK";
  btnOK->SetBounds(363, 244, 80, 26);
  btnOK->Caption = "OK";
  btnOK->Font = listFont;
  btnOK->DropDownArrow = false;
  // OK only sets the modal result; loading happens in the ShowModal callback that
  // OpenPresetBrowser installs.
  btnOK->OnClick = [this](TControl*) { SetModalResult(mrOk); };

  btnCancel = panMain->Add<TkvSpTBXSpeedButton>();
  btnCancel->Name = "btnCancel";
  btnCancel->SetBounds(449, 244, 80, 26);
  btnCancel->Caption = "Cancel";
  btnCancel->Font = listFont;
  btnCancel->DropDownArrow = false;
  btnCancel->OnClick = [this](TControl*) { SetModalResult(mrCancel); };

  // Open closes exactly like OK; popMenuPopup decides whether it and Delete can be chosen, while
  // the Explorer item stays enabled.
  popMenu_Open = popMenu.Items().Add("Open", 0, [this](TMenuItem*) { SetModalResult(mrOk); });
  popMenu_Delete = popMenu.Items().Add("Delete", 0, [this](TMenuItem*) { popMenu_DeleteClick(); });
  popMenu.Items().AddSeparator();
  popMenu_Explorer =
      popMenu.Items().Add("Show in Explorer", 0, [this](TMenuItem*) { popMenu_ExplorerClick(); });
  popMenu.OnPopup = [this](TPopupMenu*) { popMenuPopup(); };

  // The default; OpenPresetBrowser replaces it when the request carries its own ShowFolder.
  ShowFolder = [](const std::string& folder) { return platform::ShowFolderInExplorer(folder); };
  OnShow = [this](TControl*) { FormShow(); };
  SetBounds(0, 0, kDesignWidth, kDesignHeight);
}

TfrmPresets::~TfrmPresets() {
  // Only a form that closed has an opener waiting for it.
  if (OnFreed && ModalResult() != mrNone) OnFreed();
}

// List items hold names without folder or extension, so the path is rebuilt from PresetsFolder,
// which must end with a delimiter. With no selection the result is an empty string.
std::string TfrmPresets::SelectedFileName() const {
  const int32_t i = lstPresets->ItemIndex();
  if (i < 0) return {};
  return PresetsFolder + lstPresets->Items[static_cast<size_t>(i)] + TUserFiles::kPresetExtension;
}

void TfrmPresets::FormShow() {
  // FillList already selects the first item, so when PresetName is empty or not found the first
  // preset stays selected.
  FillList();
  if (!PresetName.empty()) {
    const auto& items = lstPresets->Items;
    const auto it = std::find_if(items.begin(), items.end(), [this](const std::string& s) {
      return SameTextIgnoringCase(s, PresetName);
    });
    if (it != items.end()) lstPresets->SetItemIndex(static_cast<int32_t>(it - items.begin()));
  }
  UpdateButtons();
  lstPresets->SetFocus();
}

void TfrmPresets::FillList() {
  // The list and Files_ are rebuilt together so that each item's Objects value stays its index
  // into Files_, which popMenu_DeleteClick relies on.
  lstPresets->Clear();
  Files_.clear();
  ListFiles(PresetsFolder + "*" + TUserFiles::kPresetExtension, 0, &Files_);
  for (size_t i = 0; i < Files_.size(); ++i) {
    lstPresets->Items.push_back(ExtractFileBaseName(Files_[i]));
    lstPresets->Objects.push_back(static_cast<int64_t>(i));
  }
  // Selecting the first item means OK is enabled whenever the folder holds any preset.
  if (lstPresets->Count() > 0) lstPresets->SetItemIndex(0);
  UpdateButtons();
}

void TfrmPresets::UpdateButtons() {
  btnOK->SetEnabled(lstPresets->ItemIndex() >= 0);
}

void TfrmPresets::Resized() {
  TForm::Resized();
  panMainResize();
}

void TfrmPresets::panMainResize() {
  // btnCancel is the last laid-out control to be created, so once it exists the others do too.
  if (btnCancel == nullptr) return;  // still being built
  const int32_t w = Width();
  const int32_t h = Height();
  panMain->SetBounds(1, 1, w - 2, h - 2);
  lblCaption->SetBounds(0, 6, panMain->Width(), FontLineHeight(lblCaption->Font));
  lstPresets->SetWidth(w - 24);
  // Order matters: the list width is set before the buttons' left edges and the buttons' tops
  // before the list height. At the design size 544 by 289: list width 520, Cancel left 12 + 520 -
  // 80 - 1 = 451, OK left 361, both tops 289 - 26 - 10 = 253, list height 253 - 36 - 10 = 207.
  btnCancel->SetLeft(lstPresets->Left() + lstPresets->Width() - btnCancel->Width() - 1);
  btnOK->SetLeft(btnCancel->Left() - btnOK->Width() - 10);
  btnCancel->SetTop(h - btnCancel->Height() - 10);
  btnOK->SetTop(btnCancel->Top());
  lstPresets->SetHeight(btnCancel->Top() - lstPresets->Top() - 10);
}

void TfrmPresets::Paint(TCanvas& canvas) {
  // Shows only in the 1-pixel margin and outside the panel's rounded corners.
  if (Backdrop_.Width() != Width() || Backdrop_.Height() != Height()) {
    const TImage tile = LoadResourceImage("EditorBackground");
    Backdrop_ = TImage(Width(), Height());
    for (int32_t y = 0; y < Height(); ++y)
      for (int32_t x = 0; x < Width(); ++x)
        Backdrop_.SetPixel(x, y, tile.Pixel(x % tile.Width(), y % tile.Height()));
  }
  canvas.DrawImage(Backdrop_, 0, 0);
}

void TfrmPresets::lstPresetsDrawItem(TCanvas& canvas, int32_t index, const TRect& rect,
                                     TOwnerDrawState state) {
  TFont font = lstPresets->Font;
  if (state.Selected) {
    canvas.FillRect(rect, StyleColor(TSkinColor::SelectionColor));
    font.Color = StyleColor(TSkinColor::SelectionText);
  } else {
    canvas.FillRect(rect, lstPresets->Color);
  }
  // The text keeps 4 pixels clear of each side of the item rectangle.
  const TRect text{rect.Left + kItemTextInset, rect.Top, rect.Right - kItemTextInset, rect.Bottom};
  // The canvas draws "&" as it is: no accelerator prefix to escape.
  canvas.Text(text, lstPresets->Items[static_cast<size_t>(index)], font,
              {THAlign::Left, TVAlign::Center, true, false});
}

void TfrmPresets::lstPresetsDblClick() {
  if (btnOK->Enabled()) SetModalResult(mrOk);
}

void TfrmPresets::lstPresetsMouseDown(TMouseButton button, int32_t x, int32_t y) {
  // The menu that opens on release acts on the item under the cursor.
  if (button != TMouseButton::Right) return;
  const int32_t index = lstPresets->ItemAtPos(x, y);
  if (index >= 0) lstPresets->SetItemIndex(index);
  // Refreshes OK's enabled state, which popMenuPopup copies into the menu items.
  UpdateButtons();
}

void TfrmPresets::popMenuPopup() {
  popMenu_Open->Enabled = btnOK->Enabled();
  popMenu_Delete->Enabled = btnOK->Enabled();
}

void TfrmPresets::popMenu_DeleteClick() {
  const int32_t selected = lstPresets->ItemIndex();
  if (selected < 0) return;
  // The file is found through the item's Objects index, not the list position, and its name is
  // copied so the callback does not depend on the list at answer time.
  const auto fileIndex = static_cast<size_t>(lstPresets->Objects[static_cast<size_t>(selected)]);
  if (fileIndex >= Files_.size()) return;
  const std::string fileName = Files_[fileIndex];
  ShowMessageDialog(
      this, "Delete \"" + ExtractFileBaseName(fileName) + "\"?", "Delete Preset",
      TMsgDlgType::Confirmation, mbYes | mbNo,
      [this, life = std::weak_ptr<int>(Life_), fileName, selected](TModalResult answer) {
        // Life_ dies with the form, so an answer that arrives after the form was freed touches
        // nothing; any answer other than No deletes.
        if (life.expired() || answer == mrNo) return;
        std::error_code ignored;
        // A failed removal is ignored and the list is refilled anyway, showing what is really on
        // disk.
        std::filesystem::remove(PathFromUtf8(PresetsFolder + fileName), ignored);
        FillList();
        if (lstPresets->Count() > 0)
          lstPresets->SetItemIndex(std::min(selected, lstPresets->Count() - 1));
        UpdateButtons();
      });
}

void TfrmPresets::popMenu_ExplorerClick() {
  // Creates the folder first so it can be shown even before any preset was saved.
  platform::CreateFolders(PresetsFolder, nullptr);
  if (ShowFolder) ShowFolder(PresetsFolder);
}

bool TfrmPresets::DialogKey(uint32_t key, TShiftState shift) {
  // The speed buttons are no default or cancel buttons: Enter and Escape are answered here.
  if (shift & (ssCtrl | ssAlt)) return TForm::DialogKey(key, shift);
  if (key == vk::Return) {
    // Enter is consumed even when OK is disabled, so it never reaches the base class.
    if (btnOK->Enabled()) SetModalResult(mrOk);
    return true;
  }
  if (key == vk::Escape) {
    SetModalResult(mrCancel);
    return true;
  }
  return TForm::DialogKey(key, shift);
}

bool TfrmPresets::PassesOutsidePress(TMouseButton button) const noexcept {
  return button == TMouseButton::Left || button == TMouseButton::Right;
}

void TfrmPresets::OutsidePress() {
  SetModalResult(mrCancel);
}

// The form is handed to ShowModal, so the returned pointer is not owned by the caller. Centring
// uses integer halves: a 800 by 600 client with the design size gives offsets 128 and 155 from the
// client's origin in window coordinates.
TfrmPresets* OpenPresetBrowser(TVSTPluginBase& module, TControl& window,
                               TPresetBrowserRequest request) {
  TRootWindow* root = window.Root();
  if (root == nullptr) return nullptr;
  auto form = std::make_unique<TfrmPresets>();
  TfrmPresets* browser = form.get();
  const TPoint origin = window.ClientToWindow({0, 0});
  browser->SetBounds(origin.X + (window.ClientWidth() - request.Width) / 2,
                     origin.Y + (window.ClientHeight() - request.Height) / 2, request.Width,
                     request.Height);
  browser->PresetsFolder = module.PresetsFolder();
  browser->PresetName = module.PresetName();
  if (request.ShowFolder) browser->ShowFolder = std::move(request.ShowFolder);
  // The request's hook is moved into the closure; the destructor calls it only after a close,
  // followed by flushing pending mouse input.
  browser->OnFreed = [after = std::move(request.AfterPresetBrowser)] {
    if (after) after();
    FlushMouseMessages();
  };
  TControl* owner = &window;
  TForm::ShowModal(std::move(form), *root, [&module, owner, browser](TModalResult result) {
    if (result == mrOk)
      module.LoadPresetFile(browser->SelectedFileName(), owner);
    else
      module.CheckPresetStillExists();
  });
  return browser;
}

}  // namespace glimmerax
