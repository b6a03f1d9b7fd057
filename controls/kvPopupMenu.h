// kvPopupMenu: the family's popup menu, able to tick the item that matches a value.
#pragma once

#include <cstdint>

#include "kvMenus.h"

namespace glimmerax {

class TkvPopupMenu : public TPopupMenu {
 public:
  // Checks every item of root's tree whose Tag equals tag and unchecks all others
  // (submenus and separators too), depth first. With checkParents, the submenu items
  // enclosing a match are checked as well, up to the menu's top level. A null root
  // means the menu's top level.
  void CheckItemByTag(int32_t tag, TMenuItem* root, bool checkParents);
};

}  // namespace glimmerax
