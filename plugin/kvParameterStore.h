// kvParameterStore: the host parameters' declarations, fixed once the module is created,
// with their names mapped to indices once, and the host's normalized 0..1 view of a value.
// Read-only after creation, so any thread may use it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

// Declaration of one host parameter.
struct TParameterProperties {
  std::string DisplayName;
  std::string ShortLabel;
  std::string Units;
  float Min = 0.0f;
  float Max = 1.0f;
  float StepFloat = 1.0f;
  float SmallStepFloat = 0.5f;
  float LargeStepFloat = 1.0f;
  int32_t MinInteger = 0;
  int32_t MaxInteger = 1;
  int32_t LargeStepInteger = 1;
  float CurveFactor = 1.0f;
  int32_t Kind = 0;  // which change and display handler pair serves it
};

class TParameterStore {
 public:
  // [creation] A name declared twice keeps its first index.
  void Declare(TParameterProperties properties);

  int32_t Count() const noexcept { return static_cast<int32_t>(declarations_.size()); }
  bool Contains(int32_t index) const noexcept { return index >= 0 && index < Count(); }
  // Throws EListIndexError outside the store.
  const TParameterProperties& Properties(int32_t index) const;
  // Index of the parameter with this display name, -1 when none.
  int32_t IndexOf(std::string_view displayName) const noexcept;

  // The host's view of a value: always finite and in 0..1, even for a value that a stored
  // state put outside Min..Max. 0 outside the store.
  float Normalize(int32_t index, float value) const noexcept;
  // A host value clamped to 0..1 (NaN as 0), mapped onto Min..Max.
  float Denormalize(int32_t index, float normalized) const noexcept;

 private:
  std::vector<TParameterProperties> declarations_;
  std::map<std::string, int32_t, std::less<>> byName_;
};

}  // namespace glimmerax
