// Part: results and their compact table, counters, last-DTR slots, identity and comparison.
#include "store/part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/records.h"
#include "store/lot_context.h"
#include "store/test.h"
#include "store/test_conditions.h"

namespace vantu {
namespace {

using Conditions = std::map<std::string, std::string>;

// Checks Part against a fixture that owns four vantu::Test objects and one fresh Part. A test's
// value and pass/fail flag land in one entry of a compact ResultTable kept in test order, and the
// map getters are views over that table. With the ignore flag set, every result adder drops its
// input, while counters, extra values and last-DTR texts are still recorded. Condition results
// live in separate maps per condition key, and multi-results are copied on add. Comparison uses
// X/Y only when both parts have valid coordinates.
class PartTest : public ::testing::Test {
 protected:
  // Test i gets number 100+i, name T<i> and sequence i+1, so index order t(0)…t(3) is also
  // sequence order; the table-order checks below rely on that.
  PartTest() {
    for (uint32_t i = 0; i < 4; ++i) {
      tests_.push_back(new vantu::Test(100 + i, "T" + std::to_string(i)));
      tests_.back()->sequence = i + 1;
    }
  }
  ~PartTest() override {
    for (vantu::Test* test : tests_) delete test;
  }
  // Shorthand with no range check: i must be 0 to 3.
  vantu::Test* t(int i) { return tests_[static_cast<size_t>(i)]; }

  std::vector<vantu::Test*> tests_;
  Part part_;
};

// A fresh part has no valid coordinates, counts as failed, is insertion 1, reports site number 255
// while no site is attached, and has no extra-value map and no results.
TEST_F(PartTest, DefaultsMatchAFreshDevice) {
  EXPECT_EQ(part_.getXLocation(), -32667);
  EXPECT_EQ(part_.getYLocation(), -32667);
  EXPECT_FALSE(part_.getXYIsValid());
  EXPECT_TRUE(part_.isPartFailed());
  EXPECT_EQ(part_.getInsertionNumber(), 1);
  EXPECT_EQ(part_.getSiteNumber(), 255);
  EXPECT_EQ(part_.getExtraValues(), nullptr);
  EXPECT_TRUE(part_.getTestResults()->empty());
  EXPECT_TRUE(part_.getPFResults()->empty());
}

TEST_F(PartTest, LaterValueReplacesEarlierInAnyArrivalOrder) {
  // Arrival out of test order exercises insertion in the middle of the table.
  part_.addTestResultsMember(t(2), 2.0);
  part_.addTestResultsMember(t(0), 0.5);
  part_.addTestResultsMember(t(3), 3.0);
  part_.addTestResultsMember(t(1), 1.0);
  // A second value for t(0) replaces 0.5 with 0.25 in place, so the table still holds four
  // entries, not five.
  part_.addTestResultsMember(t(0), 0.25);
  const std::map<vantu::Test*, double>* results = part_.getTestResults();
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ(results->at(t(0)), 0.25);
  EXPECT_EQ(results->at(t(3)), 3.0);
  // resultTable() exposes the storage behind the map view: entries come out in t(0)…t(3) order
  // although they arrived as 2, 0, 3, 1.
  const ResultTable& table = part_.resultTable();
  ASSERT_EQ(table.entries().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.entries()[static_cast<size_t>(i)].test, t(i));
  ASSERT_NE(table.findValue(t(1)), nullptr);
  EXPECT_EQ(*table.findValue(t(1)), 1.0);
}

// The map view is read again after each add, and its size follows the table: 1, then 2.
TEST_F(PartTest, MapViewFollowsLaterAdds) {
  part_.addTestResultsMember(t(0), 1.0);
  EXPECT_EQ(part_.getTestResults()->size(), 1u);
  part_.addTestResultsMember(t(1), 2.0);
  EXPECT_EQ(part_.getTestResults()->size(), 2u);
}

// Only the first pass/fail stored for a test is kept: t(0) stays false although true follows, and
// t(1) stays true. Once a first-failed test is set, a later test does not overwrite it.
TEST_F(PartTest, FirstPassFailStaysButEveryFailCanSetFirstFailedTest) {
  part_.addTestPFResultsMember(t(0), false);
  part_.addTestPFResultsMember(t(0), true);
  EXPECT_FALSE(part_.getPFResults()->at(t(0)));
  EXPECT_EQ(part_.getFirstFailedTest(), t(0));

  part_.addTestPFResultsMember(t(1), true);
  part_.addTestPFResultsMember(t(1), false);
  EXPECT_TRUE(part_.getPFResults()->at(t(1)));
  EXPECT_EQ(part_.getFirstFailedTest(), t(0));  // already set

  // A fresh part, with no first-failed test yet, gets t(1) as its first failed test from the
  // sequence true then false.
  Part other;
  other.addTestPFResultsMember(t(1), true);
  other.addTestPFResultsMember(t(1), false);
  EXPECT_TRUE(other.getPFResults()->at(t(1)));
  EXPECT_EQ(other.getFirstFailedTest(), t(1));
  // findPassFail reads a stored true as 1, and gives -1 for a test with no flag.
  EXPECT_EQ(other.resultTable().findPassFail(t(1)), 1);
  EXPECT_EQ(other.resultTable().findPassFail(t(2)), -1);
}

// Three adds on two tests give two entries: t(0) holds a value and a flag, t(1) only a flag. The
// value view counts only entries that have a value, so it reports 1 while the flag view reports 2.
TEST_F(PartTest, ValuesAndPassFailOfOneTestShareAnEntry) {
  part_.addTestResultsMember(t(0), 1.5);
  part_.addTestPFResultsMember(t(0), true);
  part_.addTestPFResultsMember(t(1), false);
  EXPECT_EQ(part_.resultTable().entries().size(), 2u);
  EXPECT_EQ(part_.getTestResults()->size(), 1u);
  EXPECT_EQ(part_.getPFResults()->size(), 2u);
  EXPECT_EQ(part_.resultTable().findValue(t(1)), nullptr);
}

// setTestResults swaps the whole value set, so t(0)'s value is gone and only t(2) and t(3) remain;
// t(1)'s pass/fail flag survives.
TEST_F(PartTest, SetTestResultsReplacesValuesAndKeepsPassFail) {
  part_.addTestResultsMember(t(0), 1.0);
  part_.addTestPFResultsMember(t(1), true);
  part_.setTestResults({{t(2), 2.0}, {t(3), 3.0}});
  EXPECT_EQ(*part_.getTestResults(), (std::map<vantu::Test*, double>{{t(2), 2.0}, {t(3), 3.0}}));
  EXPECT_EQ(part_.getPFResults()->size(), 1u);
}

// With the ignore flag set, every result adder, plain or per condition and including functional
// ones, stores nothing. No first-failed test and no condition key appear.
TEST_F(PartTest, IgnoredPartTakesNoResultsButStillCounts) {
  part_.setIgnorePartData(true);
  float values[] = {1.0f, 2.0f};
  TestConditionSet set(Conditions{{"TEMP", "25"}});
  part_.addTestResultsMember(t(0), 1.0);
  part_.setTestResults({{t(1), 1.0}});
  part_.addTestPFResultsMember(t(0), false);
  part_.addTestMultiResults(t(0), values, 2);
  part_.addConditionTestResult(t(0), &set, 1.0);
  part_.addConditionTestPFResultsMember(t(0), &set, true);
  part_.addConditionTestMultiResults(t(0), &set, values, 2);
  part_.addFunctionalResult(t(0), new FTR());  // released, not kept
  part_.addConditionFunctionalResult(t(0), &set, new FTR());
  EXPECT_TRUE(part_.getTestResults()->empty());
  EXPECT_TRUE(part_.getPFResults()->empty());
  EXPECT_TRUE(part_.getTestMultiResults()->empty());
  EXPECT_EQ(part_.getFirstFailedTest(), nullptr);
  std::set<std::string> keys;
  part_.getTestConditions(keys);
  EXPECT_TRUE(keys.empty());

  // Counters, extra values and last-DTR slots are not results, so the ignore flag does not block
  // them, and each reads back once.
  part_.incrementAlarmCount();
  part_.incrementConditionAlarmCount(&set);
  part_.addTestFlagFail();
  part_.addParmFlagFail();
  part_.addExtraValue("a", "b");
  part_.setLastDTR("x", 0);
  EXPECT_EQ(part_.getAlarmCount(), 1);
  EXPECT_EQ(part_.getConditionAlarmCount(set.key), 1);
  EXPECT_EQ(part_.getTestFlagFails(), 1);
  EXPECT_EQ(part_.getParmFlagFails(), 1);
  EXPECT_EQ(part_.getExtraValues()->at("a"), "b");
  EXPECT_EQ(part_.getLastDTR(0), "x");
}

// Each condition key gets its own maps: hot and cold hold different values for t(0), and neither
// reaches the unconditioned value map.
TEST_F(PartTest, ConditionResultsAreKeptPerKey) {
  TestConditionSet hot(Conditions{{"TEMP", "125"}});
  TestConditionSet cold(Conditions{{"TEMP", "-40"}});
  TestConditionSet onlyPf(Conditions{{"VDD", "1.8"}});
  part_.addConditionTestResult(t(0), &hot, 1.0);
  part_.addConditionTestResult(t(0), &cold, 2.0);
  part_.addConditionTestPFResultsMember(t(0), &hot, true);
  part_.addConditionTestPFResultsMember(t(0), &hot, false);  // last wins per condition
  part_.addConditionTestPFResultsMember(t(1), &onlyPf, false);

  EXPECT_EQ(part_.getConditionResults(hot.key)->at(t(0)), 1.0);
  EXPECT_EQ(part_.getConditionResults(cold.key)->at(t(0)), 2.0);
  EXPECT_FALSE(part_.getConditionPFResults(hot.key)->at(t(0)));
  // onlyPf received only pass/fail, so it has a flag map but no value map. A key never used, such
  // as TEMP=0, also gives null.
  EXPECT_EQ(part_.getConditionResults(onlyPf.key), nullptr);
  EXPECT_NE(part_.getConditionPFResults(onlyPf.key), nullptr);
  EXPECT_EQ(part_.getConditionResults("TEMP=0 "), nullptr);
  EXPECT_EQ(part_.getFirstFailedTest(), nullptr);  // condition adds never set it
  EXPECT_TRUE(part_.getTestResults()->empty());

  // getTestConditions adds to the caller's set without clearing it, so "already" survives beside
  // the three keys that hold results.
  std::set<std::string> keys = {"already"};
  part_.getTestConditions(keys);
  EXPECT_EQ(keys, (std::set<std::string>{"already", hot.key, cold.key, onlyPf.key}));
}

// Condition alarm counts and condition functional results are kept per key, yet they do not make
// that key appear in getTestConditions. Two increments read 2, and an unseen key reads 0.
TEST_F(PartTest, ConditionAlarmsAndFunctionalResultsDoNotNameConditions) {
  TestConditionSet set(Conditions{{"A", "1"}});
  part_.incrementConditionAlarmCount(&set);
  part_.incrementConditionAlarmCount(&set);
  part_.addConditionFunctionalResult(t(0), &set, new FTR());
  std::set<std::string> keys;
  part_.getTestConditions(keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(part_.getConditionAlarmCount(set.key), 2);
  EXPECT_EQ(part_.getConditionAlarmCount("other"), 0);
}

// A null value pointer is ignored whatever the count; for a condition, no map is created at all.
TEST_F(PartTest, MultiResultsCopyTheValuesAndNullDoesNothing) {
  TestConditionSet set(Conditions{{"A", "1"}});
  std::vector<float> values = {1.0f, 2.0f, 3.0f};
  part_.addTestMultiResults(t(0), nullptr, 3);
  part_.addConditionTestMultiResults(t(0), &set, nullptr, 3);
  EXPECT_TRUE(part_.getTestMultiResults()->empty());
  EXPECT_EQ(part_.getConditionMultiResults(set.key), nullptr);

  part_.addTestMultiResults(t(0), values.data(), 3);
  // Values are copied at add time, so setting values[0] to 9 leaves t(0) with 1,2,3. t(1)'s later
  // add sees the 9 and takes only the first two values.
  values[0] = 9.0f;
  part_.addConditionTestMultiResults(t(1), &set, values.data(), 2);
  EXPECT_EQ(part_.getTestMultiResults()->at(t(0)), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(*part_.findConditionMultiResults(t(1), set.key), (std::vector<float>{9.0f, 2.0f}));
  // t(1)'s multi-results exist only under the condition key, so the unconditioned lookup finds
  // nothing.
  EXPECT_EQ(part_.findMultiResults(t(1)), nullptr);
  // The largest count added is reported: 3 from t(0), against 2 from t(1).
  EXPECT_EQ(part_.getMaxPartMultis(), 3u);
}

// 20000 is the largest count that prints nothing. After a count of 20001, every later add prints a
// line with the largest count so far, the new count, and the part's X and Y, even for a count of
// 5. All 20001 values are still stored.
TEST_F(PartTest, SuspiciousMultisLineRepeatsOnceOverTheLimit) {
  std::vector<float> values(20001, 0.5f);
  part_.setXLocation(3);
  part_.setYLocation(4);
  ::testing::internal::CaptureStdout();
  part_.addTestMultiResults(t(0), values.data(), 20000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  part_.addTestMultiResults(t(1), values.data(), 20001);
  part_.addTestMultiResults(t(2), values.data(), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "suspicious-multis 20001 for new 20001 for part 3 4\n"
            "suspicious-multis 20001 for new 5 for part 3 4\n");
  EXPECT_EQ(part_.getTestMultiResults()->at(t(1)).size(), 20001u);
}

TEST_F(PartTest, FunctionalResultsAreOwnedAndReplaced) {
  // Leak checking verifies that the replaced record and the kept ones are released.
  part_.addFunctionalResult(t(0), new FTR());
  // A second record for t(0) replaces the first, which the part then releases. A null record for
  // t(1) is accepted.
  part_.addFunctionalResult(t(0), new FTR());
  part_.addFunctionalResult(t(1), nullptr);
  TestConditionSet set(Conditions{{"A", "1"}});
  part_.addConditionFunctionalResult(t(0), &set, new FTR());
  part_.addConditionFunctionalResult(t(0), &set, new FTR());
}

TEST_F(PartTest, LastDtrSlotsGrowWithEmptyTexts) {
  // Writing slot 3 first creates slots 0 to 2 with empty text, and the call returns 1. Reads past
  // the end (4) or below zero give empty text.
  EXPECT_EQ(part_.setLastDTR("x", 3), 1);
  EXPECT_EQ(part_.getLastDTR(0), "");
  EXPECT_EQ(part_.getLastDTR(3), "x");
  EXPECT_EQ(part_.getLastDTR(4), "");
  EXPECT_EQ(part_.getLastDTR(-1), "");
  EXPECT_EQ(part_.setLastDTR("y", 1), 1);
  EXPECT_EQ(part_.getLastDTR(1), "y");
  EXPECT_EQ(part_.getLastDTR(3), "x");
  EXPECT_EQ(part_.setLastDTR("z", -1), 1);  // refused: no slot that far
  EXPECT_EQ(part_.getLastDTR(-1), "");
}

TEST_F(PartTest, IdentifierLosesBackspaces) {
  // Backspace characters are removed from the identifier, so A\bB becomes AB.
  part_.setId(std::string("A\bB"));
  EXPECT_EQ(part_.getId(), "AB");
}

TEST_F(PartTest, SiteNumberComesFromTheSite) {
  // An attached TestSite's number (7) replaces the 255 default; the site needs a SiteGroup to
  // belong to.
  SiteGroup group(1);
  TestSite site(7, &group);
  part_.setSite(&site);
  EXPECT_EQ(part_.getSiteNumber(), 7);
}

TEST_F(PartTest, ComparisonUsesXyOnlyWhenBothAreValid) {
  struct Case {
    bool xyA, xyB;
    int xA, yA, xB, yB;
    const char* idA;
    const char* idB;
    bool equal, less;
  };
  // With both coordinates valid, only X then Y decide: (1,2) equals (1,2) despite ids A and B, and
  // X=-1 sorts before X=0. If either side is invalid, the ids decide, compared byte by byte, so
  // "AB" is not less than "A". The last row falls back to ids even though X/Y match.
  const Case cases[] = {
      {false, false, 0, 0, 0, 0, "A", "B", false, true},
      {false, false, 0, 0, 0, 0, "A", "A", true, false},
      {false, false, 0, 0, 0, 0, "AB", "A", false, false},
      {false, false, 0, 0, 0, 0, "\x7f", "\x80", false, true},  // unsigned bytes
      {true, true, 1, 2, 1, 2, "A", "B", true, false},
      {true, true, 1, 2, 1, 3, "B", "A", false, true},
      {true, true, -1, 9, 0, 0, "B", "A", false, true},
      {true, false, 1, 2, 1, 2, "A", "B", false, true},
  };
  for (const Case& c : cases) {
    Part a, b;
    a.setXYIsValid(c.xyA);
    b.setXYIsValid(c.xyB);
    a.setXLocation(c.xA);
    a.setYLocation(c.yA);
    b.setXLocation(c.xB);
    b.setYLocation(c.yB);
    a.setId(c.idA);
    b.setId(c.idB);
    EXPECT_EQ(a == b, c.equal) << c.idA << " " << c.idB;
    EXPECT_EQ(a < b, c.less) << c.idA << " " << c.idB;
  }
}

}  // namespace
}  // namespace vantu
