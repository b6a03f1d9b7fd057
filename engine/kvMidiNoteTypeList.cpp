/*
 * Lists the rate types; their codes run opposite to their tags and match the kNoteType constants.
 */
#include "kvMidiNoteTypeList.h"

namespace glimmerax {

TMidiNoteTypeList::TMidiNoteTypeList(bool fill) {
  if (!fill) return;
  AddItem("Dotted", 0, 2);
  AddItem("Normal", 1, 1);
  AddItem("Triplet", 2, 0);
}

}  // namespace glimmerax
