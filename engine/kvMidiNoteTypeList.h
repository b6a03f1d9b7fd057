/*
 * Rate-type choices; NoteType gives an entry's code, which NoteTypeFactor maps to 2/3, 1 or 1.5.
 */
#pragma once

#include "kvValueList.h"

namespace glimmerax {

using TMidiNoteType = uint8_t;

class TMidiNoteTypeList : public TValueList {
 public:
  explicit TMidiNoteTypeList(bool fill = true);
  TMidiNoteType NoteType(int32_t index) const { return Items(index).Code; }
};

}  // namespace glimmerax
