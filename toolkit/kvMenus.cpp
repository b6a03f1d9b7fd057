/*
 * Shows popup menus as a chain of overlay views, one for each open level. Popup builds the top
 * TMenuView over the root item. Each view lays out its visible items as rows, and hovering or keys
 * on a submenu row push a child view as another overlay, linked through ParentView_ and Child_.
 * Mouse events on any level are resolved by ViewAt to the deepest level under the pointer.
 * Activating an item closes the whole chain with CloseUp, then runs the click in a posted task
 * guarded by the menu's Life_ token and a Contains check. Destructors unlink views from their
 * neighbours and from the menu.
 */
#include "kvMenus.h"

#include <algorithm>
#include <cmath>

#include "kvResources.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

constexpr int32_t kBorder = 1;
constexpr int32_t kPadding = 2;       // above the first and below the last item
constexpr int32_t kCheckColumn = 26;  // the text starts here
constexpr int32_t kTextGap = 12;      // between the widest caption and the arrow column
constexpr int32_t kArrowColumn = 16;
constexpr int32_t kMinWidth = 80;
constexpr int32_t kSubmenuOverlap = 2;
constexpr float kMenuFontSize = 12.0f;

bool Selectable(const TMenuItem* item) {
  return item->Enabled && !item->IsSeparator();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TMenuItem

TPopupMenu* TMenuItem::Menu() const noexcept {
  // Climbs to the top item and returns that item's Owner_.
  const TMenuItem* item = this;
  while (item->Parent_) item = item->Parent_;
  return item->Owner_;
}

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
  // A null item is ignored; otherwise the item is reparented here.
  if (!item) return nullptr;
  item->Parent_ = this;
  Items_.push_back(std::move(item));
  return Items_.back().get();
}

TMenuItem* TMenuItem::Add(std::string caption, int32_t tag,
                          std::function<void(TMenuItem*)> onClick) {
  auto item = std::make_unique<TMenuItem>(std::move(caption), tag);
  item->OnClick = std::move(onClick);
  return Add(std::move(item));
}

TMenuItem* TMenuItem::AddSeparator() {
  return Add("-");
}

void TMenuItem::Clear() {
  Items_.clear();
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------------------
// TMenuView: one open level of a menu.

class TMenuView : public TOverlay {
 public:
  TMenuView(TPopupMenu* menu, TMenuItem* items, TMenuView* parent)
      : Menu_(menu), ParentView_(parent) {
    SetInsets({kBorder, kBorder, kBorder, kBorder});
    int32_t y = kPadding;
    int32_t textWidth = 0;
    // Hidden items get no row. A separator row uses the separator height, and only captions of
    // real items count toward the width.
    for (int32_t i = 0; i < items->Count(); ++i) {
      TMenuItem* item = items->Item(i);
      if (!item->Visible) continue;
      const int32_t h = item->IsSeparator() ? kMenuSeparatorHeight : kMenuItemHeight;
      Rows_.push_back({item, y, h});
      y += h;
      if (!item->IsSeparator()) {
        textWidth = std::max(
            textWidth,
            static_cast<int32_t>(std::ceil(MeasureText(item->Caption, FontFor(*item, 0)))));
      }
    }
    // For example, a widest caption of 50 gives 26+50+12+16 = 104, and 106 with the borders. The
    // height is the rows plus the top and bottom padding and both borders.
    const int32_t width = std::max(kMinWidth, kCheckColumn + textWidth + kTextGap + kArrowColumn);
    SetBounds(0, 0, width + 2 * kBorder, y + kPadding + 2 * kBorder);
  }

  ~TMenuView() override {
    // Unlinks from both neighbours and from the menu, so a window torn down with the menu open
    // leaves nothing pointing at this view.
    if (Child_) Child_->ParentView_ = nullptr;
    if (ParentView_ && ParentView_->Child_ == this) ParentView_->Child_ = nullptr;
    if (Menu_ && Menu_->View_ == this) {
      // The window went away with the menu open.
      Menu_->View_ = nullptr;
      Menu_->Open_ = false;
      Menu_->OpenIn_ = nullptr;
    }
  }

  bool Empty() const noexcept { return Rows_.empty(); }

  // Places the level at a window position, moved (or, for a submenu, flipped) to fit.
  void Place(int32_t x, int32_t y, const TRootWindow& root) {
    // A submenu that would run past the right edge moves to the left side of its parent,
    // overlapping it by 2. Every level is then clamped into the window, and the top-left wins when
    // the level is larger than the window.
    const int32_t w = Width();
    const int32_t h = Height();
    if (ParentView_) {
      const TRect pr = ParentView_->WindowRect();
      if (x + w > root.Width()) x = pr.Left - w + kSubmenuOverlap;
    }
    x = std::max(0, std::min(x, root.Width() - w));
    y = std::max(0, std::min(y, root.Height() - h));
    SetBounds(x, y, w, h);
  }

  // Forgets the menu: the level is on its way out.
  void Detach() {
    // Goes down the whole chain. With Menu_ null and no rows, a closing view ignores keys, and
    // RowAt finds nothing for mouse tracking.
    if (Child_) Child_->Detach();
    Menu_ = nullptr;
    Rows_.clear();
    Hot_ = -1;
  }

  void CloseChild() {
    // Closes the deepest level first. Each child is unlinked before Detach, so its destructor
    // finds nothing left to clear.
    TMenuView* child = Child_;
    if (!child) return;
    child->CloseChild();
    Child_ = nullptr;
    child->ParentView_ = nullptr;
    child->Detach();
    if (TRootWindow* root = Root()) root->CloseOverlay(child);
    Invalidate();
  }

  bool ClicksOnRelease() const noexcept override { return false; }

  void OutsidePress() override {
    // A press outside every level closes the whole menu.
    if (Menu_) Menu_->CloseUp();
  }

  void PaintFrame(TCanvas& canvas) override {
    canvas.FrameRect(TRect::XYWH(0, 0, Width(), Height()), StyleColor(TSkinColor::MenuBorder),
                     static_cast<float>(kBorder));
  }

  void Paint(TCanvas& canvas) override {
    canvas.FillRect(ClientRect(), StyleColor(TSkinColor::MenuColor));
    const int32_t w = ClientWidth();
    for (size_t i = 0; i < Rows_.size(); ++i) {
      const TRow& row = Rows_[i];
      const TMenuItem& item = *row.Item;
      if (item.IsSeparator()) {
        // A separator is a 1-pixel line across the middle of its row, starting just left of the
        // text column.
        canvas.FillRect(
            TRect::XYWH(kCheckColumn - 4, row.Top + row.Height / 2, w - kCheckColumn, 1),
            StyleColor(TSkinColor::MenuSeparator));
        continue;
      }
      const bool hot = static_cast<int32_t>(i) == Hot_;
      if (hot) {
        canvas.RoundRect(TRect::XYWH(2, row.Top, w - 4, row.Height), 2.0f,
                         StyleColor(TSkinColor::MenuHighlight), 255, 0, 0.0f, 0);
      }
      const TFont font = FontFor(item, hot ? 1 : 0);
      const int32_t mid = row.Top + row.Height / 2;
      if (item.Checked) {
        // The check mark is two strokes in the check column, in the row's text colour.
        canvas.Line(8.0f, static_cast<float>(mid), 11.5f, static_cast<float>(mid + 4), font.Color,
                    2.0f);
        canvas.Line(11.5f, static_cast<float>(mid + 4), 18.0f, static_cast<float>(mid - 4),
                    font.Color, 2.0f);
      }
      canvas.Text(TRect{kCheckColumn, row.Top, w - kArrowColumn, row.Top + row.Height},
                  item.Caption, font, {THAlign::Left, TVAlign::Center, true, false});
      if (item.IsSubmenu()) {
        const int32_t ax = w - kArrowColumn + 5;
        canvas.FillPolygon({{ax, mid - 4}, {ax + 4, mid}, {ax, mid + 4}}, font.Color);
      }
    }
  }

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    // Events that reach this view are resolved by window position against the whole chain, so any
    // level under the pointer reacts. Armed_ records that the pointer has been over that level or
    // pressed on it.
    const TPoint p = ClientToWindow({x, y});
    if (TMenuView* v = ViewAt(p)) {
      v->Armed_ = true;
      v->Track(p, true);
    }
    TOverlay::MouseDown(button, shift, x, y);
  }

  void MouseMove(TShiftState shift, int32_t x, int32_t y) override {
    const TPoint p = ClientToWindow({x, y});
    if (TMenuView* v = ViewAt(p)) {
      v->Armed_ = true;
      v->Track(p, true);
    }
    TOverlay::MouseMove(shift, x, y);
  }

  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    const TPoint p = ClientToWindow({x, y});
    TMenuView* v = ViewAt(p);
    TOverlay::MouseUp(button, shift, x, y);
    // A release over a level the pointer has not been over or pressed on, or with the middle
    // button, activates nothing.
    if (!v || !v->Armed_ || button == TMouseButton::Middle) return;
    const int32_t row = v->RowAt(p);
    if (row >= 0) v->Activate(row);
  }

  void MouseLeave() override {
    // The highlight stays on an item whose submenu is open, so the way back is visible.
    if (Hot_ >= 0 && !(Child_ && Child_->Items_ == Rows_[static_cast<size_t>(Hot_)].Item)) {
      Hot_ = -1;
      Invalidate();
    }
    TOverlay::MouseLeave();
  }

  void KeyDown(uint32_t& key, TShiftState shift) override {
    TOverlay::KeyDown(key, shift);
    // Detached views ignore keys. A handled key is set to 0; the default branch returns before
    // that, leaving other keys unchanged.
    if (!Menu_) return;
    switch (key) {
      case vk::Down:
        Step(+1);
        break;
      case vk::Up:
        Step(-1);
        break;
      case vk::Right:
        if (Hot_ >= 0) OpenChild(Hot_, true);
        break;
      case vk::Return:
      case vk::Space:
        if (Hot_ >= 0) Activate(Hot_);
        break;
      case vk::Left:
        if (ParentView_) ParentView_->CloseChild();
        break;
      case vk::Escape:
        if (ParentView_) {
          ParentView_->CloseChild();
        } else {
          Menu_->CloseUp();
        }
        break;
      default:
        return;
    }
    key = 0;
  }

 private:
  struct TRow {
    TMenuItem* Item;
    int32_t Top;
    int32_t Height;
  };

  static TFont FontFor(const TMenuItem& item, int state) {
    // State 1 means highlighted. A disabled item always uses the disabled colour, and a Default
    // item is bold.
    TColor color = StyleColor(state == 1 ? TSkinColor::MenuHighlightText : TSkinColor::MenuText);
    if (!item.Enabled) color = StyleColor(TSkinColor::WindowTextDisabled);
    return TFont{kMenuFontSize, item.Default, color};
  }

  TMenuView* TopView() noexcept {
    TMenuView* v = this;
    while (v->ParentView_) v = v->ParentView_;
    return v;
  }

  // The level of this chain under a window position, the deepest first.
  TMenuView* ViewAt(TPoint p) noexcept {
    // Tests from the deepest open level upward, so a submenu lying over its parent wins.
    TMenuView* deepest = TopView();
    while (deepest->Child_) deepest = deepest->Child_;
    for (TMenuView* v = deepest; v; v = v->ParentView_) {
      if (v->WindowRect().Contains(p.X, p.Y)) return v;
    }
    return nullptr;
  }

  int32_t RowAt(TPoint windowPoint) const noexcept {
    const TPoint p = WindowToClient(windowPoint);
    // Returns -1 outside the client width, and in the padding above the first and below the last
    // row.
    if (p.X < 0 || p.X >= ClientWidth()) return -1;
    for (size_t i = 0; i < Rows_.size(); ++i) {
      if (p.Y >= Rows_[i].Top && p.Y < Rows_[i].Top + Rows_[i].Height)
        return static_cast<int32_t>(i);
    }
    return -1;
  }

  // The mouse is over p: highlight what lies there and open or close submenus to match.
  void Track(TPoint p, bool openSubmenu) {
    const int32_t row = RowAt(p);
    if (row < 0) return;
    TMenuItem* item = Rows_[static_cast<size_t>(row)].Item;
    if (item->IsSeparator()) {
      // An open submenu keeps its item lit on the way across.
      if (!Child_) SetHot(-1);
      return;
    }
    // A disabled item closes any open submenu and clears the highlight.
    if (!item->Enabled) {
      CloseChild();
      SetHot(-1);
      return;
    }
    SetHot(row);
    if (item->IsSubmenu() && openSubmenu) {
      OpenChild(row, false);
    } else if (!item->IsSubmenu()) {
      // Moving onto a plain item closes a submenu that was open for another row.
      CloseChild();
    }
  }

  void SetHot(int32_t row) {
    if (row == Hot_) return;
    Hot_ = row;
    Invalidate();
  }

  void Step(int32_t dir) {
    const auto n = static_cast<int32_t>(Rows_.size());
    int32_t i = Hot_;
    // Wraps around and skips separators and disabled rows, trying at most n rows; with nothing
    // selectable, Hot_ stays as it was. With no highlight, forward starts at row 0 and backward at
    // row n-1. For example, rows A, separator, B with A highlighted: one step forward skips the
    // separator and lands on B.
    for (int32_t k = 0; k < n; ++k) {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      if (Selectable(Rows_[static_cast<size_t>(i)].Item)) {
        if (Child_ && Child_->Items_ != Rows_[static_cast<size_t>(i)].Item) CloseChild();
        SetHot(i);
        return;
      }
    }
  }

  void OpenChild(int32_t row, bool selectFirst) {
    TMenuItem* item = Rows_[static_cast<size_t>(row)].Item;
    if (!item->IsSubmenu() || !item->Enabled) return;
    // The submenu already open for this item is kept, and only gets its first row selected when
    // asked to and nothing is highlighted yet.
    if (Child_ && Child_->Items_ == item) {
      if (selectFirst && Child_->Hot_ < 0) Child_->Step(+1);
      return;
    }
    CloseChild();
    TRootWindow* root = Root();
    if (!root) return;
    auto view = std::make_unique<TMenuView>(Menu_, item, this);
    // A submenu without visible items opens no level.
    if (view->Empty()) return;
    view->Items_ = item;
    const TRect me = WindowRect();
    const TPoint rowTop = ClientToWindow({0, Rows_[static_cast<size_t>(row)].Top});
    // Offset by padding and border so the child's first row lines up with the parent row.
    view->Place(me.Right - kSubmenuOverlap, rowTop.Y - kPadding - kBorder, *root);
    if (selectFirst) view->Step(+1);
    Child_ = view.get();
    root->PushOverlay(std::move(view));
  }

  void Activate(int32_t row) {
    TMenuItem* item = Rows_[static_cast<size_t>(row)].Item;
    if (!Selectable(item)) return;
    if (item->IsSubmenu()) {
      OpenChild(row, true);
      return;
    }
    // The menu and root are captured before CloseUp, which detaches this view and closes its
    // overlay.
    TPopupMenu* menu = Menu_;
    TRootWindow* root = Root();
    if (!menu || !root) return;
    menu->CloseUp();
    // The item runs once every level is closed; by then the menu itself may be gone.
    root->Post([menu, item, life = std::weak_ptr<int>(menu->Life_)] {
      if (!life.expired() && menu->Contains(item)) item->Click();
    });
  }

  friend class TPopupMenu;
  TPopupMenu* Menu_;
  TMenuItem* Items_ = nullptr;  // the submenu item this level shows (null at the top)
  TMenuView* ParentView_;
  TMenuView* Child_ = nullptr;
  std::vector<TRow> Rows_;
  int32_t Hot_ = -1;
  bool Armed_ = false;  // the mouse was over the level or pressed on it
};

// ---------------------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu() : Root_(std::make_unique<TMenuItem>()) {
  // Setting Owner_ on the root item lets Menu() on any item in the tree find this menu.
  Root_->Owner_ = this;
}

TPopupMenu::~TPopupMenu() {
  // No OnClose from here: whoever would hear it may be going away too.
  OnClose = nullptr;
  CloseUp();
}

namespace {

// Searched from the top down: the item may be gone, so it is only compared.
bool InItems(const TMenuItem& parent, const TMenuItem* item) noexcept {
  for (int32_t i = 0; i < parent.Count(); ++i) {
    const TMenuItem* child = parent.Item(i);
    if (child == item || InItems(*child, item)) return true;
  }
  return false;
}

}  // namespace

bool TPopupMenu::Contains(const TMenuItem* item) const noexcept {
  return InItems(*Root_, item);
}

void TPopupMenu::Popup(TRootWindow& root, int32_t x, int32_t y) {
  // Reopening closes the previous chain first. OnPopup may free the menu, which is checked. When
  // no item is visible, nothing opens and Open_ stays false.
  if (Open_) CloseUp();
  std::weak_ptr<int> life = Life_;
  if (OnPopup) OnPopup(this);
  if (life.expired()) return;
  auto view = std::make_unique<TMenuView>(this, Root_.get(), nullptr);
  if (view->Empty()) return;
  view->Place(x, y, root);
  View_ = view.get();
  OpenIn_ = &root;
  Open_ = true;
  root.PushOverlay(std::move(view));
}

void TPopupMenu::CloseUp() {
  if (!Open_) return;
  // The menu's links are cleared before the view is closed, so the view's destructor finds View_
  // no longer pointing at it. OnClose runs last, and only when the menu was open.
  Open_ = false;
  auto* view = static_cast<TMenuView*>(View_);
  TRootWindow* root = OpenIn_;
  View_ = nullptr;
  OpenIn_ = nullptr;
  if (view) {
    view->CloseChild();
    view->Detach();
    if (root) root->CloseOverlay(view);
  }
  if (OnClose) OnClose(this);
}

}  // namespace glimmerax
