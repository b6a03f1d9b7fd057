#include "plugin/kvMidiCC.h"

#include "engine/kvValueList.h"

namespace glimmerax {

TMidiCCItem& TMidiCCList::SetCC(std::string_view name, int32_t cc) {
  const int32_t i = IndexOfName(name);
  if (i >= 0) {
    items_[static_cast<size_t>(i)].CC = cc;
    return items_[static_cast<size_t>(i)];
  }
  return items_.emplace_back(TMidiCCItem{cc, std::string(name)});
}

int32_t TMidiCCList::IndexOfName(std::string_view name) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ParameterName == name) return static_cast<int32_t>(i);
  return -1;
}

TMidiCCItem& TMidiCCList::Items(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

const TMidiCCItem& TMidiCCList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TMidiCCList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  items_.erase(items_.begin() + index);
}

}  // namespace glimmerax
