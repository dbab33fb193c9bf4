// Sites, wafers, insertions and the part lifecycle: open parts, sampling, unique-XY and
// unique-serial filing, insertion numbers, SDR/PMR/PCR and wafer records.
#include "store/lot_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_store.h"

namespace vantu::testing {
namespace {

// Each test gets the fixture's store through store(). Tests that need a fresh store inside one
// test reset store_ directly.
class LotContextTest : public StoreFixture {
 protected:
  // Feeds processMir a lot, job and revision. Calling it again mid-test starts a new insertion, so
  // insertion numbers restart from 1, as InsertionNumbers shows.
  void Mir(const std::string& lot, const std::string& job, const std::string& rev = "A") {
    MIR mir;
    mir.setLot_id(lot);
    mir.setJob_nam(job);
    mir.setJob_rev(rev);
    store().processMir(&mir);
  }
  // Files a part with the given identifier and coordinates through addPart, as PRR does.
  Part* File(short site, const std::string& id, int x = -32667, int y = -32667,
             const std::string& waferLot = "") {
    // The default coordinates are the value the XY rule treats as missing, as the serial fallback
    // test shows.
    Part* part = store().getOrCreatePart(1, site);
    part->setId(id);
    part->setXLocation(x);
    part->setYLocation(y);
    part->setWaferLot(waferLot);
    store().addPart(part, store().getCurrentInsertion());
    // Closing after filing means the next getOrCreatePart on this head and site makes a new part
    // instead of returning this one.
    store().closeOpenPart(1, site);
    return part;
  }
  // Linear search of the filed list, since getParts holds raw pointers in filing order.
  bool Filed(Part* part) {
    const auto& parts = store().getParts();
    return std::find(parts.begin(), parts.end(), part) != parts.end();
  }
};

TEST_F(LotContextTest, FirstPartWithoutMirMakesOneDefaultInsertion) {
  // store() is touched before capturing, so the captured text comes only from the two
  // getOrCreatePart calls. The message is printed once, not once per part.
  store();
  ::testing::internal::CaptureStdout();
  Part* a = store().getOrCreatePart(1, 1);
  Part* b = store().getOrCreatePart(1, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "making default mir\n");
  SubLotInsertion* insertion = store().getCurrentInsertion();
  ASSERT_NE(insertion, nullptr);
  EXPECT_EQ(a->getLotInsertion(), insertion);
  EXPECT_EQ(b->getLotInsertion(), insertion);
  EXPECT_EQ(*insertion->lot, "");
  EXPECT_EQ(insertion->program->name, "");
  EXPECT_EQ(insertion->subLotId, "");
  EXPECT_EQ(store().getInsertions().size(), 1u);
}

// A part stays open under its head and site until closeOpenPart. Filing alone does not close it,
// and closing does not unfile it.
TEST_F(LotContextTest, OpenPartsFollowHeadAndSite) {
  Mir("L", "P");
  Part* s1 = store().getOrCreatePart(1, 1);
  Part* s2 = store().getOrCreatePart(1, 2);
  EXPECT_NE(s1, s2);
  EXPECT_EQ(store().getOrCreatePart(1, 1), s1);  // interleaved records find their part
  EXPECT_EQ(store().getOrCreatePart(1, 2), s2);
  store().addPart(s1, store().getCurrentInsertion());
  store().closeOpenPart(1, 1);
  Part* next = store().getOrCreatePart(1, 1);  // the next device on the same site
  EXPECT_NE(next, s1);
  EXPECT_EQ(store().getParts(), std::vector<Part*>{s1});
}

// An exact head and site match wins. While only one head has open parts, a lookup with an unknown
// head falls back to the site number. Once a second head is open, that fallback returns nullptr.
TEST_F(LotContextTest, FindOpenPartFallsBackToTheSiteWhenOneHeadIsOpen) {
  Mir("L", "P");
  Part* h1s1 = store().getOrCreatePart(1, 1);
  Part* h1s2 = store().getOrCreatePart(1, 2);
  EXPECT_EQ(store().findOpenPart(1, 2), h1s2);
  EXPECT_EQ(store().findOpenPart(3, 1), h1s1);  // single head: site decides
  EXPECT_EQ(store().findOpenPart(3, 9), nullptr);
  Part* h2s1 = store().getOrCreatePart(2, 1);
  EXPECT_EQ(store().findOpenPart(2, 1), h2s1);
  EXPECT_EQ(store().findOpenPart(3, 1), nullptr);  // two heads open
}

// nextOpenPart walks the open parts in creation order and wraps around. Closing the part under the
// cursor makes the walk restart from the first open part, which is why a, not c, follows the
// closing of b.
TEST_F(LotContextTest, NextOpenPartCyclesAndForgetsClosedParts) {
  EXPECT_EQ(store().nextOpenPart(), nullptr);
  Mir("L", "P");
  Part* a = store().getOrCreatePart(1, 1);
  Part* b = store().getOrCreatePart(1, 2);
  Part* c = store().getOrCreatePart(2, 0);
  EXPECT_EQ(store().nextOpenPart(), a);
  EXPECT_EQ(store().nextOpenPart(), b);
  EXPECT_EQ(store().nextOpenPart(), c);
  EXPECT_EQ(store().nextOpenPart(), a);
  store().nextOpenPart();  // b
  store().addPart(b, store().getCurrentInsertion());
  store().closeOpenPart(1, 2);
  EXPECT_EQ(store().nextOpenPart(), a);  // cursor was cleared with its part
  // Closing before filing, the reverse of the order above, still removes the part from the walk.
  store().closeOpenPart(1, 1);
  store().addPart(a, store().getCurrentInsertion());
  EXPECT_EQ(store().nextOpenPart(), c);
  store().closeOpenPart(2, 0);
  store().addPart(c, store().getCurrentInsertion());
  EXPECT_EQ(store().nextOpenPart(), nullptr);
}

// store_.reset() gives each percentage a fresh store. At 100 or above, sampling stays off and no
// part is ignored. At 0, sampling is on and every part on all 20 sites is ignored.
TEST_F(LotContextTest, SamplingAtTheBounds) {
  struct Case {
    int percent;
    bool sampling;
    bool ignored;
  };
  const Case cases[] = {{100, false, false}, {150, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    store_.reset();
    store().setPercentDataIncluded(c.percent);
    EXPECT_EQ(store().samplingOn, c.sampling);
    for (short site = 0; site < 20; ++site) {
      EXPECT_EQ(store().getOrCreatePart(1, site)->isIgnorePartData(), c.ignored) << c.percent;
    }
  }
}

TEST_F(LotContextTest, NewPartsAreSizedFromThePreviousPart) {
  Mir("L", "P");
  std::vector<vantu::Test*> tests;
  // Test numbers 0 to 199 make 200 distinct tests, so each part's table ends with 200 entries.
  for (uint32_t i = 0; i < 200; ++i) tests.push_back(store().createTest(i, "T"));
  for (int p = 0; p < 3; ++p) {
    Part* part = store().getOrCreatePart(1, 1);
    for (vantu::Test* test : tests) {
      part->addTestResultsMember(test, 1.0);
      part->addTestPFResultsMember(test, true);
    }
    // A value and its pass/fail state share one entry; after the first part there is no slack.
    if (p > 0) {
      EXPECT_EQ(part->resultTable().memoryUsage(), 200 * sizeof(ResultTable::Entry));
    }
    store().addPart(part, store().getCurrentInsertion());
    store().closeOpenPart(1, 1);
  }
}

// Neither unique rule is on, so all five parts are filed. Each filing counts one more use of its
// identifier within the current insertion: "7" goes 1, 2, 3 while "8" is independently 1.
TEST_F(LotContextTest, InsertionNumbersCountIdentifiersPerInsertion) {
  Mir("L", "P");
  EXPECT_EQ(File(1, "7")->getInsertionNumber(), 1);
  EXPECT_EQ(File(1, "7")->getInsertionNumber(), 2);
  EXPECT_EQ(File(2, "8")->getInsertionNumber(), 1);
  EXPECT_EQ(File(1, "7")->getInsertionNumber(), 3);
  Mir("L", "P");
  EXPECT_EQ(File(1, "7")->getInsertionNumber(), 1);
  EXPECT_EQ(store().getParts().size(), 5u);
}

// Earlier parts with the same identifier leave the filed list and are discarded, not moved to the
// replaced list. The surviving part's insertion number still counts all three filings.
TEST_F(LotContextTest, UniqueSerialKeepsOnlyTheLastPartOfAnIdentifier) {
  store().setUseUniquePartSerial(true);
  Mir("L", "P");
  File(1, "7");
  Part* other = File(2, "8");
  File(1, "7");
  Part* last = File(1, "7");
  EXPECT_EQ(store().getParts(), (std::vector<Part*>{other, last}));
  EXPECT_EQ(last->getInsertionNumber(), 3);
  EXPECT_TRUE(store().getReplacedParts().empty());
}

// The serial index covers parts filed before the flag was set, so the earlier "7" is still
// removed.
TEST_F(LotContextTest, UniqueSerialSeesPartsFiledBeforeItWasTurnedOn) {
  Mir("L", "P");
  File(1, "7");
  store().setUseUniquePartSerial(true);
  Part* last = File(1, "7");
  EXPECT_EQ(store().getParts(), std::vector<Part*>{last});
}

// The XY key is x, y and wafer lot. The "V" part shares coordinates but not the key, so it stays.
// The first "W" part is moved to replaced parts. second gets insertion number 1 because its
// identifier "3" is new.
TEST_F(LotContextTest, UniqueXyMovesRetestedDiesToReplacedParts) {
  store().setUseUniquePartXY(true);
  Mir("L", "P");
  Part* first = File(1, "1", 3, 4, "W");
  Part* elsewhere = File(1, "2", 3, 4, "V");  // another wafer key
  Part* second = File(1, "3", 3, 4, "W");
  EXPECT_EQ(store().getParts(), (std::vector<Part*>{elsewhere, second}));
  EXPECT_EQ(store().getReplacedParts(), std::vector<Part*>{first});
  EXPECT_EQ(second->getInsertionNumber(), 1);

  // An empty wafer lot still forms a key. The repeat at the same spot removes noKey from the filed
  // list, and its shared identifier "4" makes its insertion number 2.
  Part* noKey = File(1, "4", 3, 4);
  Part* noKeyAgain = File(1, "4", 3, 4);
  EXPECT_FALSE(Filed(noKey));
  EXPECT_TRUE(Filed(noKeyAgain));
  EXPECT_EQ(noKeyAgain->getInsertionNumber(), 2);
}

// Each WIR opens a new wafer whose identifier becomes part of the key. The same coordinates on W1
// and W2 are therefore different dies.
TEST_F(LotContextTest, UniqueXyUsesTheWaferIdInTheKey) {
  store().setUseUniquePartXY(true);
  Mir("L", "P");
  WIR wir;
  wir.setWafer_id("W1");
  store().processWir(&wir);
  Part* onW1 = File(1, "1", 0, 0);
  wir.setWafer_id("W2");
  store().processWir(&wir);
  Part* onW2 = File(1, "2", 0, 0);
  EXPECT_TRUE(Filed(onW1));
  EXPECT_TRUE(Filed(onW2));
  EXPECT_TRUE(store().getReplacedParts().empty());
}

// A missing y coordinate disqualifies the part from XY filing, so the serial rule removes the
// first "7".
TEST_F(LotContextTest, PartWithoutCoordinatesFallsBackToTheSerialRule) {
  store().setUseUniquePartXY(true);
  store().setUseUniquePartSerial(true);
  Mir("L", "P");
  File(1, "7", 3, -32667);
  Part* second = File(1, "7");
  EXPECT_EQ(store().getParts(), std::vector<Part*>{second});
  // A part that qualifies for XY filing is not subject to the serial rule.
  Part* atXy = File(1, "7", 1, 1);
  EXPECT_EQ(store().getParts(), (std::vector<Part*>{second, atXy}));
}

// releaseFiledParts empties the filed list and the XY index with it. A later part at the same
// coordinates is filed as new and nothing is replaced.
TEST_F(LotContextTest, FilingAfterPartsWereReleasedIgnoresTheirEntries) {
  store().setUseUniquePartXY(true);
  Mir("L", "P");
  File(1, "1", 5, 5);
  store().releaseFiledParts();  // as the printer does after printing
  Part* again = File(1, "2", 5, 5);
  EXPECT_EQ(store().getParts(), std::vector<Part*>{again});
  EXPECT_TRUE(store().getReplacedParts().empty());
}

TEST_F(LotContextTest, SdrSitesAndOnDemandSites) {
  Mir("L", "P");
  StdfBuilder bytes;
  // Head 7, group 1, four sites numbered 0 to 3. The strings follow the SDR order of type then
  // identifier for handler, probe card, load board, DIB, cable and contactor.
  bytes.begin(kSdr).u1(7).u1(1).u1(4).raw({0, 1, 2, 3}).cn("HT").cn("H1").cn("CT").cn("C1");
  bytes.cn("").cn("LB").cn("").cn("D1").cn("").cn("").cn("").cn("K1").end();
  SDR sdr;
  DecodeInto(sdr, bytes);
  store().processSdr(&sdr);
  SubLotInsertion* insertion = store().getCurrentInsertion();
  ASSERT_EQ(insertion->siteGroups.size(), 1u);
  ASSERT_EQ(insertion->sites.size(), 4u);
  SiteGroup* group = insertion->siteGroups[0];
  EXPECT_EQ(group->headNumber, 7);
  EXPECT_EQ(group->handlerType, "HT");
  EXPECT_EQ(group->handlerId, "H1");
  EXPECT_EQ(group->cardType, "CT");
  EXPECT_EQ(group->cardId, "C1");
  EXPECT_EQ(group->loadBoardId, "LB");
  EXPECT_EQ(group->dibId, "D1");
  EXPECT_EQ(group->contactorId, "K1");

  // One group: the site number alone decides, whatever the head.
  EXPECT_EQ(insertion->findOrCreateSite(1, 2), insertion->sites[2]);
  // Site 9 is unknown, so it is created on head 1 in a new group. From then on there are two
  // groups.
  TestSite* made = insertion->findOrCreateSite(1, 9);
  EXPECT_EQ(made->siteNumber, 9);
  EXPECT_EQ(made->headNumber(), 1);
  EXPECT_EQ(insertion->siteGroups.size(), 2u);
  // Two groups: head and number must both match.
  EXPECT_EQ(insertion->findOrCreateSite(1, 9), made);
  // Site 2 on head 1 no longer matches the head 7 site, so a new site is made.
  TestSite* other = insertion->findOrCreateSite(1, 2);
  EXPECT_NE(other, insertion->sites[2]);
  EXPECT_EQ(insertion->findOrCreateSite(7, 2), insertion->sites[2]);
  // A site with no group reports head 255.
  TestSite lone(4, nullptr);
  EXPECT_EQ(lone.headNumber(), 255);
}

// Unlike getOrCreatePart, these records do not create a default insertion when none exists.
TEST_F(LotContextTest, RecordsNeedingAnInsertionAreIgnoredWithoutOne) {
  PCR pcr;
  pcr.setHead_num(255);
  PMR pmr;
  SDR sdr;
  store().processPcr(&pcr);
  store().processPmr(&pmr);
  store().processSdr(&sdr);
  EXPECT_EQ(store().getCurrentInsertion(), nullptr);
  EXPECT_TRUE(store().getInsertions().empty());
}

// Only a PCR for head 255 sets the insertion's part and retest counts. The head 1 record leaves
// partCount at 0.
TEST_F(LotContextTest, PcrForAllHeadsSetsTheCounts) {
  Mir("L", "P");
  PCR pcr;
  pcr.setHead_num(1);
  pcr.setPart_cnt(5);
  store().processPcr(&pcr);
  EXPECT_EQ(store().getCurrentInsertion()->partCount, 0u);
  pcr.setHead_num(255);
  pcr.setPart_cnt(10);
  pcr.setRtst_cnt(2);
  store().processPcr(&pcr);
  EXPECT_EQ(store().getCurrentInsertion()->partCount, 10u);
  EXPECT_EQ(store().getCurrentInsertion()->retestCount, 2u);
}

// The pin map stores a copy of the channel name keyed by index. A second PMR with index 3 replaces
// the first, and later edits to the record do not reach it. Unknown or negative indices give an
// empty name.
TEST_F(LotContextTest, PinMapKeepsTheLatestCopyPerIndex) {
  Mir("L", "P");
  PMR pmr;
  pmr.setPmr_indx(3);
  pmr.setChan_nam("A");
  store().processPmr(&pmr);
  pmr.setChan_nam("B");
  store().processPmr(&pmr);
  pmr.setChan_nam("Changed after the call");
  SubLotInsertion* insertion = store().getCurrentInsertion();
  EXPECT_EQ(insertion->pinMap.size(), 1u);
  EXPECT_EQ(insertion->getPinName(3), "B");
  EXPECT_EQ(insertion->getPinName(4), "");
  EXPECT_EQ(insertion->getPinName(-1), "");
}

// A WCR always updates the first wafer, creating an unnamed one if none exists yet. Each WIR
// appends a wafer and makes it current for the insertion and for new parts. A WRR renames the
// current wafer unless its identifier is empty.
TEST_F(LotContextTest, WaferRecordsMakeAndNameWafers) {
  Mir("L", "P");
  WCR wcr;
  wcr.setWf_flat("D");
  wcr.setDie_ht(1.5f);
  wcr.setDie_wid(2.5f);
  store().processWcr(&wcr);  // before any WIR: an unnamed first wafer carries the die size
  ASSERT_EQ(store().getWafers().size(), 1u);
  Wafer* first = store().getWafers()[0];
  EXPECT_EQ(first->id, "");
  EXPECT_EQ(first->flat, "D");
  EXPECT_EQ(first->dieHeight, 1.5f);
  EXPECT_EQ(first->dieWidth, 2.5f);

  WIR wir;
  wir.setWafer_id("W1");
  store().processWir(&wir);
  Wafer* w1 = store().getWafers()[1];
  EXPECT_EQ(store().getCurrentInsertion()->wafer, w1);
  EXPECT_EQ(store().getOrCreatePart(1, 1)->getWafer(), w1);

  WRR wrr;
  store().processWrr(&wrr);  // empty id: the name stays
  EXPECT_EQ(w1->id, "W1");
  wrr.setWafer_id("W1b");
  store().processWrr(&wrr);
  EXPECT_EQ(w1->id, "W1b");
  store().processWir(&wir);  // a known identifier still makes a new wafer
  EXPECT_EQ(store().getWafers().size(), 3u);
  // findWafer returns the most recent wafer with that identifier, here the third, and nullptr when
  // none matches.
  EXPECT_EQ(store().findWafer("W1"), store().getWafers()[2]);
  EXPECT_EQ(store().findWafer("W1b"), w1);
  EXPECT_EQ(store().findWafer("none"), nullptr);
  wcr.setWf_flat("L");
  store().processWcr(&wcr);
  EXPECT_EQ(first->flat, "L");  // always the first wafer
}

// A WRR with no wafer, and no MIR, creates a wafer named from the record.
TEST_F(LotContextTest, WrrWithoutWaferMakesOne) {
  WRR wrr;
  wrr.setWafer_id("W9");
  store().processWrr(&wrr);
  ASSERT_EQ(store().getWafers().size(), 1u);
  EXPECT_EQ(store().getWafers()[0]->id, "W9");
}

}  // namespace
}  // namespace vantu::testing
