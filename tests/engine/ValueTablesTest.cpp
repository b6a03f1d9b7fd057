/*
 * Checks the engine's value tables and the beat length of one sequencer step. The rate, note type,
 * sequence order and trigger tables must list their rows in a fixed order, each with a name, a tag
 * and a code, compared through ExpectRows. Lookups by tag or name return a row position and throw
 * EValueListError with a set message on a miss, while an index outside the table throws
 * EListIndexError. StepLengthBeats is checked against worked beat counts for several rates, note
 * types and meters.
 */
#include <gtest/gtest.h>

#include "engine/kvMidiNoteRateList.h"
#include "engine/kvMidiNoteTypeList.h"
#include "engine/kvMidiSeqOrderList.h"
#include "engine/kvSeqTriggers.h"
#include "engine/kvSequencer.h"

namespace glimmerax {
namespace {

// One expected row: name is compared with the item's Name, tag with Tag and code with Code.
struct Row {
  const char* name;
  int32_t tag;
  uint8_t code;
};

// The count is asserted first so the loop never reads past the table, and each failure carries the
// row position.
void ExpectRows(const TValueList& table, std::initializer_list<Row> rows) {
  ASSERT_EQ(table.Count(), static_cast<int32_t>(rows.size()));
  int32_t pos = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(table.Items(pos).Name, r.name) << pos;
    EXPECT_EQ(table.Items(pos).Tag, r.tag) << pos;
    EXPECT_EQ(table.Items(pos).Code, r.code) << pos;
    ++pos;
  }
}

TEST(ValueTables, RowsInOrderWithTagsAndCodes) {
  // Rows run from the longest rate to the shortest, so tags fall from 12 to 0 while each code is
  // the tag plus one, e.g. "1/4" has tag 5 and code 6.
  ExpectRows(TMidiNoteRateList(true), {{"32/1", 12, 13},
                                       {"16/1", 11, 12},
                                       {"8/1", 10, 11},
                                       {"4/1", 9, 10},
                                       {"2/1", 8, 9},
                                       {"1/1", 7, 8},
                                       {"1/2", 6, 7},
                                       {"1/4", 5, 6},
                                       {"1/8", 4, 5},
                                       {"1/16", 3, 4},
                                       {"1/32", 2, 3},
                                       {"1/64", 1, 2},
                                       {"1/128", 0, 1}});
  // Here codes run against the tags: Dotted is tag 0 with code 2, Triplet tag 2 with code 0.
  ExpectRows(TMidiNoteTypeList(true), {{"Dotted", 0, 2}, {"Normal", 1, 1}, {"Triplet", 2, 0}});
  ExpectRows(TMidiSeqOrderList(true), {{"Forward", 0, 0},
                                       {"Forward <", 1, 1},
                                       {"Backward", 2, 2},
                                       {"Backward >", 3, 3},
                                       {"Each 2nd", 4, 4},
                                       {"Each 3rd", 5, 5},
                                       {"Each 4th", 6, 6},
                                       {"Random", 7, 7},
                                       {"Random Unique", 8, 8}});
  ExpectRows(TSeqTriggers(true), {{"Sync to Host", 0, 0},
                                  {"Note", 1, 1},
                                  {"Note 1-Shot", 2, 2},
                                  {"Note Retrigger", 3, 3},
                                  {"Note Retrigger 1-Shot", 4, 4}});
  // Built with false, the trigger list holds no rows at all.
  EXPECT_EQ(TSeqTriggers(false).Count(), 0);
}

TEST(ValueTables, LookupsAndTheirErrors) {
  const TMidiNoteRateList rates;
  // A default-built list is filled, and FindByTag gives the position, not the tag: tag 5 ("1/4")
  // sits at position 7 because tags count down from 12.
  EXPECT_EQ(rates.FindByTag(5), 7);
  EXPECT_EQ(rates.FindByName("1/4"), 7);
  EXPECT_EQ(rates.Items("1/128").Tag, 0);
  try {
    // 13 is one above the highest tag.
    rates.FindByTag(13);
    FAIL();
  } catch (const EValueListError& e) {
    EXPECT_STREQ(e.what(), "TValueList.FindByTag - No match: 13");
  }
  try {
    rates.FindByName("1/3");
    FAIL();
  } catch (const EValueListError& e) {
    EXPECT_STREQ(e.what(), "TValueList.FindByName - No match: 1/3");
  }
  EXPECT_THROW(TMidiSeqOrderList().FindByName("forward"), EValueListError);  // case matters
  // Positions run 0 to 12, so 13 and -1 both fall outside.
  EXPECT_THROW(rates.Items(13), EListIndexError);
  EXPECT_THROW(rates.Items(-1), EListIndexError);
}

// Rates are given by code: code 6 ("1/4") in 4/4 is one beat, a triplet takes 2/3 of it and a
// dotted note 1.5. Whole-bar codes follow the meter: code 8 ("1/1") is 3 beats in 3/4, 3.5 in 7/8,
// and code 13 ("32/1") is 32 bars, 128 beats in 4/4 or 96 in 3/4. Shorter rates do not follow the
// meter: code 1 ("1/128") gives 0.03125 even in 7/8.
TEST(StepLength, RateTypeAndTimeSignature) {
  const struct {
    TMidiNoteRate rate;
    TMidiNoteType type;
    int32_t num, den;
    double beats;
  } cases[] = {
      {6, kNoteTypeNormal, 4, 4, 1.0},     {6, kNoteTypeTriplet, 4, 4, 2.0 / 3.0},
      {6, kNoteTypeDotted, 4, 4, 1.5},     {8, kNoteTypeNormal, 3, 4, 3.0},
      {7, kNoteTypeNormal, 3, 4, 2.0},     {8, kNoteTypeNormal, 6, 8, 3.0},
      {8, kNoteTypeNormal, 7, 8, 3.5},     {9, kNoteTypeNormal, 3, 4, 6.0},
      {13, kNoteTypeNormal, 4, 4, 128.0},  {13, kNoteTypeNormal, 3, 4, 96.0},
      {1, kNoteTypeNormal, 7, 8, 0.03125}, {0, kNoteTypeNormal, 4, 4, 0.015625},
  };
  // Rate and type are cast to int so the failure message prints them as numbers.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(StepLengthBeats(c.rate, c.type, c.num, c.den), c.beats)
        << int(c.rate) << " " << int(c.type) << " " << c.num << "/" << c.den;
}

}  // namespace
}  // namespace glimmerax
