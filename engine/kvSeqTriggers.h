/*
 * Trigger-mode choices; SeqTrigger gives an entry's code, and every nonzero code starts runs from
 * notes.
 */
#pragma once

#include "kvValueList.h"

namespace glimmerax {

using TSeqTrigger = uint8_t;

class TSeqTriggers : public TValueList {
 public:
  explicit TSeqTriggers(bool fill = true);
  TSeqTrigger SeqTrigger(int32_t index) const { return Items(index).Code; }
};

}  // namespace glimmerax
