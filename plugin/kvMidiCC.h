// kvMidiCC: the MIDI CC map, one controller number per bound parameter name, in the order
// the bindings were made (the order the state stores them in). [GUI and state side]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

struct TMidiCCItem {
  int32_t CC = 0;
  std::string ParameterName;
};

class TMidiCCList {
 public:
  // Updates the item bound to this name, or appends one.
  TMidiCCItem& SetCC(std::string_view name, int32_t cc);
  // Position of the item bound to this name (exact, case-sensitive), or -1.
  int32_t IndexOfName(std::string_view name) const noexcept;
  TMidiCCItem& Items(int32_t index);
  const TMidiCCItem& Items(int32_t index) const;
  void Delete(int32_t index);
  void Clear() noexcept { items_.clear(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<TMidiCCItem> items_;
};

}  // namespace glimmerax
