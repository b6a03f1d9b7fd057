/*
 * Rate choices; NoteRate gives an entry's code, which indexes the beat table in NoteRateBeats
 * (code 8: four beats).
 */
#pragma once

#include "kvValueList.h"

namespace glimmerax {

using TMidiNoteRate = uint8_t;

class TMidiNoteRateList : public TValueList {
 public:
  explicit TMidiNoteRateList(bool fill = true);
  TMidiNoteRate NoteRate(int32_t index) const { return Items(index).Code; }
};

}  // namespace glimmerax
