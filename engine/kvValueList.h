// kvValueList: immutable named tables whose rows carry a display name, an external tag
// (what host parameters hold) and an internal code (what a sequence stores).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kvCommon.h"

namespace glimmerax {

// Raised by table look-ups that find nothing.
class EValueListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TValueListItem {
  std::string Name;
  int32_t Tag = 0;
  uint8_t Code = 0;  // the derived table's code byte (NoteRate, NoteType, SeqOrder, SeqTrigger)
};

// Rows are fixed once the table is filled, so look-ups are safe from any thread and
// never allocate unless they fail.
class TValueList {
 public:
  virtual ~TValueList() = default;

  void AddItem(std::string name, int32_t tag, uint8_t code = 0);

  // Position of the first row with exactly this name (case-sensitive).
  int32_t FindByName(std::string_view name) const;
  // Position of the first row with this tag.
  int32_t FindByTag(int32_t tag) const;

  const TValueListItem& Items(int32_t index) const;
  const TValueListItem& Items(std::string_view name) const { return Items(FindByName(name)); }
  int32_t Count() const noexcept { return static_cast<int32_t>(rows_.size()); }

 private:
  std::vector<TValueListItem> rows_;
};

}  // namespace glimmerax
