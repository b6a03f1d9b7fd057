/*
 * Keeps rows in the order they are added and finds them with a linear scan by name or tag,
 * returning the first match's position. A failed look-up throws EValueListError, and an
 * out-of-range position throws EListIndexError.
 */
#include "kvValueList.h"

namespace glimmerax {

void TValueList::AddItem(std::string name, int32_t tag, uint8_t code) {
  // Duplicate names or tags are kept; the Find methods return the earlier row.
  rows_.push_back(TValueListItem{std::move(name), tag, code});
}

int32_t TValueList::FindByName(std::string_view name) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Name == name) return static_cast<int32_t>(i);
  throw EValueListError("TValueList.FindByName - No match: " + std::string(name));
}

int32_t TValueList::FindByTag(int32_t tag) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Tag == tag) return static_cast<int32_t>(i);
  throw EValueListError("TValueList.FindByTag - No match: " + std::to_string(tag));
}

const TValueListItem& TValueList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return rows_[static_cast<size_t>(index)];
}

}  // namespace glimmerax
