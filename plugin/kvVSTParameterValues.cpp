/*
 * Keeps one heap-held entry per declared parameter, in declaration order, so the index an entry
 * gets from Add is its parameter index, and references handed out stay valid as more entries are
 * added. Lookups by name are linear and throw when nothing matches. Lookups by index throw on a
 * bad index. A reset writes the default into the entry and then sends it through the module's
 * automated set.
 */
#include "kvVSTParameterValues.h"

#include "kvCommon.h"

namespace glimmerax {

TVSTParameterValue& TVSTParameterValues::Add(std::string name, float defaultValue, int32_t group) {
  entries_.push_back(std::make_unique<TVSTParameterValue>(std::move(name), defaultValue, group));
  return *entries_.back();
}

int32_t TVSTParameterValues::FindByName(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->Name == name) return static_cast<int32_t>(i);
  // Only reached when no entry matches; when names repeat, the first match wins.
  throw EParameterValuesError("TVSTParameterValues.FindByName - No match: " + std::string(name));
}

TVSTParameterValue& TVSTParameterValues::Items(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return *entries_[static_cast<size_t>(index)];
}

const TVSTParameterValue& TVSTParameterValues::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return *entries_[static_cast<size_t>(index)];
}

int32_t TVSTParameterValues::AsInteger(const TVSTParameterValue& entry) const noexcept {
  return RoundToInt(entry.Value());
}

void TVSTParameterValues::RestoreDefault(int32_t index, bool force) {
  TVSTParameterValue& entry = Items(index);
  // Without force, an entry already at its default is left alone and the host gets no notice;
  // RestoreAllDefaults always forces.
  if (entry.Value() == entry.DefaultValue && !force) return;
  entry.SetValue(entry.DefaultValue);
  Module.SetParameterValueAutomated(index, entry.DefaultValue);
}

void TVSTParameterValues::RestoreAllDefaults() {
  for (int32_t i = 0; i < Count(); ++i) RestoreDefault(i, true);
}

}  // namespace glimmerax
