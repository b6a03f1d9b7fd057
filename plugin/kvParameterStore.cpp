/*
 * Declarations are appended to a vector and indexed by name in a std::map with a transparent
 * comparator, so lookups take a string_view without building a string. Normalize and Denormalize
 * map linearly between Min..Max and 0..1, computed in double.
 */
#include "kvParameterStore.h"

#include "kvCommon.h"

namespace glimmerax {

void TParameterStore::Declare(TParameterProperties properties) {
  // The index is Count() before push_back. emplace leaves an existing key alone, so a duplicate
  // name keeps its first index.
  byName_.emplace(properties.DisplayName, Count());
  declarations_.push_back(std::move(properties));
}

const TParameterProperties& TParameterStore::Properties(int32_t index) const {
  if (!Contains(index)) throw EListIndexError(index);
  return declarations_[static_cast<size_t>(index)];
}

int32_t TParameterStore::IndexOf(std::string_view displayName) const noexcept {
  const auto found = byName_.find(displayName);
  return found == byName_.end() ? -1 : found->second;
}

float TParameterStore::Normalize(int32_t index, float value) const noexcept {
  if (!Contains(index)) return 0.0f;
  const TParameterProperties& p = declarations_[static_cast<size_t>(index)];
  const double range = static_cast<double>(p.Max) - p.Min;
  // A zero, negative or NaN range maps every value to 0.
  if (!(range > 0.0)) return 0.0f;
  // With Min 1 and Max 64, the value 32.5 gives 31.5 / 63 = 0.5.
  const double h = (static_cast<double>(value) - p.Min) / range;
  if (!(h >= 0.0)) return 0.0f;  // NaN too
  return h > 1.0 ? 1.0f : static_cast<float>(h);
}

float TParameterStore::Denormalize(int32_t index, float normalized) const noexcept {
  if (!Contains(index)) return 0.0f;
  const TParameterProperties& p = declarations_[static_cast<size_t>(index)];
  double h = normalized;
  if (!(h >= 0.0)) h = 0.0;  // NaN too
  if (h > 1.0) h = 1.0;
  // With Min 1 and Max 16, the value 0.5 gives 1 + 0.5 * 15 = 8.5.
  return static_cast<float>(p.Min + h * (static_cast<double>(p.Max) - p.Min));
}

}  // namespace glimmerax
