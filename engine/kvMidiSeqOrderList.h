/*
 * Step-order choices; SeqOrder gives the code of the entry at a list position, one of the kOrder
 * constants.
 */
#pragma once

#include "kvValueList.h"

namespace glimmerax {

using TMidiSeqOrder = uint8_t;

class TMidiSeqOrderList : public TValueList {
 public:
  explicit TMidiSeqOrderList(bool fill = true);
  TMidiSeqOrder SeqOrder(int32_t index) const { return Items(index).Code; }
};

}  // namespace glimmerax
