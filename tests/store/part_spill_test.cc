// The temporary file of filed parts: every field of a part comes back as it went out.
#include "store/part_spill.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/lot_context.h"
#include "store/part.h"
#include "store/test.h"
#include "store/test_conditions.h"

namespace vantu {
namespace {

using Conditions = std::map<std::string, std::string>;

// Tests, bins, a site, an insertion, a wafer and condition sets that filled parts point to.
class PartSpillTest : public ::testing::Test {
 protected:
  // group_ is declared before site_, so the group exists when site 7 is built with a pointer to
  // it. The tests are numbered 100 to 102 with sequences 1 to 3.
  PartSpillTest() : site_(7, &group_), hard_(0, 3), soft_(1, 42) {
    for (uint32_t i = 0; i < 3; ++i) {
      tests_.push_back(std::make_unique<vantu::Test>(100 + i, "T" + std::to_string(i)));
      tests_.back()->sequence = i + 1;
    }
    wafer_.id = "W9";
  }
  vantu::Test* t(int i) { return tests_[static_cast<size_t>(i)].get(); }

  // A part whose every field differs from a new part's.
  void Fill(Part& part) {
    // A negative y and a test time above 2^31-1 check that sign and full unsigned width both come
    // back unchanged.
    part.setXLocation(12);
    part.setYLocation(-34);
    part.setXYIsValid(true);
    part.setSite(&site_);
    part.setHardwareBin(&hard_);
    part.setSoftwareBin(&soft_);
    part.setLotInsertion(&insertion_);
    part.setWafer(&wafer_);
    part.setTestTime(4000000000u);
    part.setInsertionNumber(3);
    part.setPartFailed(false);
    // The quote in the identifier and the comma in the text check that string content returns byte
    // for byte.
    part.setId("P\"1");
    part.setText("text, with comma");
    part.setWaferSortSite("sort");
    part.setWaferLot("wlot");
    // DTR slots 0 and 2 are set and 1 and 3 are left empty, so the comparison over 0 to 3 also
    // covers empty slots.
    part.setLastDTR("dtr0", 0);
    part.setLastDTR("dtr2", 2);
    part.incrementAlarmCount();
    part.addTestFlagFail();
    part.addTestFlagFail();
    part.addParmFlagFail();
    part.addExtraValue("key", "value");
    // One value a float holds exactly and one it does not.
    part.addTestResultsMember(t(0), 1.5);
    part.addTestResultsMember(t(1), 0.1);
    part.addTestPFResultsMember(t(1), false);  // also the first failed test
    float pins[3] = {1.0f, -2.0f, 3.5f};
    // Three pin values go in for the plain result, but only the first two for the cold condition.
    part.addTestMultiResults(t(2), pins, 3);
    part.addConditionTestResult(t(0), &hot_, 2.25);
    part.addConditionTestPFResultsMember(t(0), &hot_, true);
    part.addConditionTestMultiResults(t(2), &cold_, pins, 2);
    // Two increments give the cold set an alarm count of 2, while hot has none.
    part.incrementConditionAlarmCount(&cold_);
    part.incrementConditionAlarmCount(&cold_);
    part.setIgnorePartData(true);  // last: it stops results from being added
  }

  // Pointer fields are compared by address, so reading back must restore the same test, bin, site,
  // insertion and wafer objects the filled part pointed to.
  static void ExpectSameFields(Part& a, Part& b) {
    EXPECT_EQ(a.getXLocation(), b.getXLocation());
    EXPECT_EQ(a.getYLocation(), b.getYLocation());
    EXPECT_EQ(a.getXYIsValid(), b.getXYIsValid());
    EXPECT_EQ(a.getSite(), b.getSite());
    EXPECT_EQ(a.getHardwareBin(), b.getHardwareBin());
    EXPECT_EQ(a.getSoftwareBin(), b.getSoftwareBin());
    EXPECT_EQ(a.getLotInsertion(), b.getLotInsertion());
    EXPECT_EQ(a.getWafer(), b.getWafer());
    EXPECT_EQ(a.getTestTime(), b.getTestTime());
    EXPECT_EQ(a.getInsertionNumber(), b.getInsertionNumber());
    EXPECT_EQ(a.isPartFailed(), b.isPartFailed());
    EXPECT_EQ(a.isIgnorePartData(), b.isIgnorePartData());
    EXPECT_EQ(a.getFirstFailedTest(), b.getFirstFailedTest());
    EXPECT_EQ(a.getId(), b.getId());
    EXPECT_EQ(a.getText(), b.getText());
    EXPECT_EQ(a.getWaferSortSite(), b.getWaferSortSite());
    EXPECT_EQ(a.getWaferLot(), b.getWaferLot());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.getLastDTR(i), b.getLastDTR(i)) << i;
    EXPECT_EQ(a.getAlarmCount(), b.getAlarmCount());
    EXPECT_EQ(a.getTestFlagFails(), b.getTestFlagFails());
    EXPECT_EQ(a.getParmFlagFails(), b.getParmFlagFails());
    // The filled part has extra values, so the read-back part must have a map too, not null.
    ASSERT_NE(b.getExtraValues(), nullptr);
    EXPECT_EQ(*a.getExtraValues(), *b.getExtraValues());
    EXPECT_EQ(*a.getTestResults(), *b.getTestResults());
    EXPECT_EQ(*a.getPFResults(), *b.getPFResults());
    EXPECT_EQ(*a.getTestMultiResults(), *b.getTestMultiResults());
    EXPECT_EQ(a.getMaxPartMultis(), b.getMaxPartMultis());
    std::set<std::string> keysA, keysB;
    a.getTestConditions(keysA);
    b.getTestConditions(keysB);
    EXPECT_EQ(keysA, keysB);
    for (const std::string& key : keysA) {
      SCOPED_TRACE(key);
      // A condition result set must be present in both parts or absent in both, and equal when
      // present.
      auto same = [](const auto* x, const auto* y) {
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x != nullptr) {
          EXPECT_EQ(*x, *y);
        }
      };
      same(a.getConditionResults(key), b.getConditionResults(key));
      same(a.getConditionPFResults(key), b.getConditionPFResults(key));
      same(a.getConditionMultiResults(key), b.getConditionMultiResults(key));
      EXPECT_EQ(a.getConditionAlarmCount(key), b.getConditionAlarmCount(key));
    }
  }

  std::vector<std::unique_ptr<vantu::Test>> tests_;
  SiteGroup group_{2};
  TestSite site_;
  Bin hard_;
  Bin soft_;
  SubLotInsertion insertion_;
  ::Wafer wafer_;
  TestConditionSet hot_{Conditions{{"TEMP", "85"}}};
  TestConditionSet cold_{Conditions{{"TEMP", "-40"}, {"VDD", "1.1"}}};
};

// The spill is used in order: open, add, commit, rewind, then next until it returns false.
TEST_F(PartSpillTest, EveryFieldOfAPartSurvivesTheTemporaryFile) {
  Part filled;
  Fill(filled);
  Part fresh;  // and a new part's defaults survive too
  internal::PartSpill spill;
  ASSERT_TRUE(spill.open()) << spill.error();
  ASSERT_TRUE(internal::PartSpill::canHold(filled));
  spill.add(filled);
  spill.add(fresh);
  ASSERT_TRUE(spill.commit()) << spill.error();
  ASSERT_EQ(spill.count(), 2u);
  spill.rewind();
  Part back;
  ASSERT_TRUE(spill.next(back)) << spill.error();
  {
    SCOPED_TRACE("filled");
    ExpectSameFields(filled, back);
  }
  Part freshBack;
  ASSERT_TRUE(spill.next(freshBack)) << spill.error();
  // A part with no extra values comes back with none, rather than with an empty map.
  EXPECT_EQ(freshBack.getExtraValues(), nullptr);
  EXPECT_EQ(freshBack.getXLocation(), fresh.getXLocation());
  EXPECT_EQ(freshBack.isPartFailed(), fresh.isPartFailed());
  EXPECT_EQ(freshBack.getInsertionNumber(), fresh.getInsertionNumber());
  Part none;
  // Running past the last part returns false with an empty error, which separates the end of the
  // file from a read failure.
  EXPECT_FALSE(spill.next(none));
  EXPECT_TRUE(spill.error().empty());

#if defined(__GLIBCXX__) && defined(__x86_64__) && defined(__linux__)
  // A member added to Part changes its size. Encode it in PartCodec (store/part_spill.cc), set it
  // in Fill and compare it in ExpectSameFields above, then update this size.
  EXPECT_EQ(sizeof(Part), 432u) << "Part has a member the temporary file may not hold";
#endif
}

}  // namespace
}  // namespace vantu
