/*
 * Ticks menu items by tag: CheckItems walks one container depth first, setting Checked on each
 * match and clearing it on every other item.
 */
#include "kvPopupMenu.h"

namespace glimmerax {

namespace {

void CheckItems(TMenuItem& container, int32_t tag, bool checkParents) {
  for (int32_t i = 0; i < container.Count(); ++i) {
    TMenuItem* item = container.Item(i);
    if (item->Tag == tag) {
      item->Checked = true;
      if (checkParents) {
        // The top-level container has no parent: the walk ends below it.
        for (TMenuItem* p = item->Parent(); p != nullptr && p->Parent() != nullptr; p = p->Parent())
          p->Checked = true;
      }
    } else {
      item->Checked = false;
    }
    // The submenu item was set before its children are visited, so a match below re-ticks it.
    if (item->IsSubmenu()) CheckItems(*item, tag, checkParents);
  }
}

}  // namespace

void TkvPopupMenu::CheckItemByTag(int32_t tag, TMenuItem* root, bool checkParents) {
  CheckItems(root != nullptr ? *root : Items(), tag, checkParents);
}

}  // namespace glimmerax
