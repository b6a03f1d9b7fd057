// kvMenus: popup menus with submenus, separators, check marks and bold items, drawn as
// overlays inside the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvControl.h"

namespace glimmerax {

class TPopupMenu;

class TMenuItem {
 public:
  TMenuItem() = default;
  explicit TMenuItem(std::string caption, int32_t tag = 0)
      : Caption(std::move(caption)), Tag(tag) {}
  virtual ~TMenuItem() = default;

  std::string Caption;  // "-" makes a separator
  int32_t Tag = 0;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  bool Default = false;  // drawn bold
  std::function<void(TMenuItem* sender)> OnClick;

  bool IsSeparator() const noexcept { return Caption == "-"; }
  bool IsSubmenu() const noexcept { return !Items_.empty(); }
  TMenuItem* Parent() const noexcept { return Parent_; }
  // The menu at the top of the tree (null for an item not in a menu).
  TPopupMenu* Menu() const noexcept;

  int32_t Count() const noexcept { return static_cast<int32_t>(Items_.size()); }
  TMenuItem* Item(int32_t index) const noexcept { return Items_[static_cast<size_t>(index)].get(); }
  TMenuItem* Add(std::unique_ptr<TMenuItem> item);
  TMenuItem* Add(std::string caption, int32_t tag = 0,
                 std::function<void(TMenuItem*)> onClick = {});
  TMenuItem* AddSeparator();
  void Clear();
  // Runs OnClick.
  virtual void Click();

 private:
  friend class TPopupMenu;
  TMenuItem* Parent_ = nullptr;
  TPopupMenu* Owner_ = nullptr;  // set on the root item only
  std::vector<std::unique_ptr<TMenuItem>> Items_;
};

class TPopupMenu : public IPopupMenu {
 public:
  TPopupMenu();
  ~TPopupMenu() override;
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;

  // The top level: a container item with no caption.
  TMenuItem& Items() noexcept { return *Root_; }
  const TMenuItem& Items() const noexcept { return *Root_; }

  // Raised when the menu opens, before it is drawn.
  std::function<void(TPopupMenu* sender)> OnPopup;
  // Raised when the menu closed, whether an item was picked or not.
  std::function<void(TPopupMenu* sender)> OnClose;

  // Opens at a window position (kept inside the window), after OnPopup; a menu without
  // visible items does not open. Submenus open on hover, click or the Right key. An item's
  // click runs after every level closed and OnClose ran.
  void Popup(TRootWindow& root, int32_t x, int32_t y) override;
  void CloseUp();
  bool IsOpen() const noexcept { return Open_; }
  // The overlay of the open top level (tests drive menus through it).
  TOverlay* View() const noexcept { return View_; }
  // Whether the item lies in this menu's tree (by address).
  bool Contains(const TMenuItem* item) const noexcept;

 private:
  friend class TMenuView;
  std::unique_ptr<TMenuItem> Root_;
  TRootWindow* OpenIn_ = nullptr;
  TOverlay* View_ = nullptr;
  bool Open_ = false;
  std::shared_ptr<int> Life_ = std::make_shared<int>(0);  // lets posted clicks see we are gone
};

// Metrics of the drawn menus.
inline constexpr int32_t kMenuItemHeight = 22;
inline constexpr int32_t kMenuSeparatorHeight = 7;

}  // namespace glimmerax
