// vantu::Test catalogue: matching records to tests, name normalization, substitution files and the
// limit, scale and unit learning of PTR, MPR and FTR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/test.h"
#include "test_store.h"

namespace vantu::testing {
namespace {

// Tests the store's test catalogue through StoreFixture. Ptr builds a PTR holding only a number
// and a name and passes it to findOrCreateTest, which either finds an existing vantu::Test or adds
// one. Cases cover matching by number and name, trimming, and the substitution file's pairs and
// cut tokens. They also cover matching by name alone, the headerWritten switch that stops
// creation, and which limits, scales and units PTR, MPR and FTR records teach a test. Tests that
// vary settings call store_.reset() so the next store() builds an empty store.
class CatalogueTest : public StoreFixture {
 protected:
  vantu::Test* Ptr(uint32_t number, const std::string& name) {
    PTR ptr;
    PtrFields fields;
    fields.number = number;
    fields.name = name;
    MakePtr(ptr, fields);
    return store().findOrCreateTest(&ptr);
  }
  size_t TestCount() { return store().getTestsByNumber().size(); }
};

TEST_F(CatalogueTest, RecordsMatchTestsByNumberAndTolerantName) {
  struct Case {
    const char* first;
    const char* second;
    bool uniqueByNumber;
    bool same;
  };
  // Every row uses number 100. Names match ignoring case, or when either name is empty; after
  // trimming, a name must match exactly. Different names match only with unique-by-number set.
  const Case cases[] = {
      {"VDD", "VDD", false, true},   {"VDD", "vdd", false, true},    {"VDD", "VDDX", false, false},
      {"A", "B", false, false},      {"A", "B", true, true},         {"", "B", false, true},
      {"A", "", false, true},        {"Vth", "  Vth ", false, true},  // trimmed name is shorter
      {"vdd", "VDD ", false, false},  // trimming then exact compare only
  };
  for (const Case& c : cases) {
    // Drops the store so the next store() starts with an empty catalogue and default settings.
    store_.reset();
    store().setUniqueByNumber(c.uniqueByNumber);
    vantu::Test* first = Ptr(100, c.first);
    vantu::Test* second = Ptr(100, c.second);
    EXPECT_EQ(first == second, c.same) << c.first << " / " << c.second;
    EXPECT_EQ(TestCount(), c.same ? 1u : 2u) << c.first << " / " << c.second;
    // A different number never matches, even in unique-by-number mode.
    EXPECT_EQ(Ptr(101, c.first) == first, false);  // another number is another test
  }
}

TEST_F(CatalogueTest, RepeatedRecordOrderFindsTheSameTests) {
  // Shared numbers, empty names and case variants, in a changing order over several parts.
  const std::vector<std::pair<uint32_t, std::string>> order = {{100, "A"}, {100, "B"}, {200, ""},
                                                               {300, "C"}, {100, "b"}, {200, "X"}};
  std::vector<vantu::Test*> expected;
  // The first pass creates or finds each test; the later rounds must return the same object for
  // each position.
  for (const auto& [number, name] : order) expected.push_back(Ptr(number, name));
  EXPECT_EQ(TestCount(), 3u + 1u);  // A, B, 200 and C; "b" finds B, "X" finds the unnamed 200
  EXPECT_EQ(expected[4], expected[1]);
  EXPECT_EQ(expected[5], expected[2]);
  for (int round = 0; round < 4; ++round) {
    for (size_t i = 0; i < order.size(); ++i) {
      size_t at = round == 1 ? order.size() - 1 - i : i;  // once backwards
      // The last round sends each record three times in a row, as sites tested in parallel do.
      for (int repeat = 0; repeat < (round == 3 ? 3 : 1); ++repeat) {
        EXPECT_EQ(Ptr(order[at].first, order[at].second), expected[at]) << round << " " << at;
      }
    }
  }
  EXPECT_EQ(TestCount(), 4u);
}

TEST_F(CatalogueTest, TestsGetNormalizedNamesAndCreationSequence) {
  // Leading and trailing spaces and tabs are removed and inner ones kept, so an all-space name
  // becomes empty. Sequence numbers count creations from 1.
  vantu::Test* vth = Ptr(1, "  Vth  ");
  vantu::Test* tab = Ptr(2, "\tA B\t");
  vantu::Test* plain = Ptr(3, " ");
  EXPECT_EQ(vth->name, "Vth");
  EXPECT_EQ(tab->name, "A B");
  EXPECT_EQ(plain->name, "");
  EXPECT_EQ(vth->sequence, 1u);
  EXPECT_EQ(tab->sequence, 2u);
  EXPECT_EQ(plain->sequence, 3u);
  EXPECT_EQ(vth->getTestNumber(), 1u);
  // A PTR-created test is parametric.
  EXPECT_TRUE(vth->isParametric);
}

TEST_F(CatalogueTest, EqualNumbersKeepCreationOrderInTheIndex) {
  vantu::Test* a = Ptr(7, "A");
  vantu::Test* b = Ptr(7, "B");
  // Equal numbers stay in the multimap in creation order, A before B.
  auto range = store().getTestsByNumber().equal_range(7);
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  EXPECT_EQ(range.first->second, a);
  EXPECT_EQ(std::next(range.first)->second, b);
  // findTest uses the same case-insensitive match as creation; an unknown number or a null record
  // gives null.
  EXPECT_EQ(store().findTest(7, "b"), b);
  EXPECT_EQ(store().findTest(8, "A"), nullptr);
  EXPECT_EQ(store().findTest(nullptr), nullptr);
}

// Lines with one cell are cut tokens, kept in file order. Lines with two or more cells form a pair
// from the first two, a later pair for the same text is dropped, and blank lines add nothing.
// Pairs are applied in key order, each replacing every occurrence, so _X_X becomes xx. Once any
// pair exists, neither cut tokens nor trimming are applied.
TEST_F(CatalogueTest, SubstitutionPairsApplyInTextOrderAndDisableCutting) {
  // "_X," has one cell (a final delimiter gives no empty cell): a cut token, not a pair.
  UseSubstitutionFile("_X,\nVDD_,VDD.\n/\n_X,x\n_X,ignored\nA,B,C\n\n,\n");
  EXPECT_EQ(store().normalizeTestName("VDD_X"), "VDD.X");      // VDD_ sorts before _X
  EXPECT_EQ(store().normalizeTestName("IDD/25C"), "IDD/25C");  // cut tokens not applied
  EXPECT_EQ(store().normalizeTestName(" A A "), " B B ");      // no trimming either
  EXPECT_EQ(store().normalizeTestName("_X_X"), "xx");
  EXPECT_EQ(store().substitutions,
            (std::map<std::string, std::string>{{"A", "B"}, {"VDD_", "VDD."}, {"_X", "x"}}));
  EXPECT_EQ(store().cutTokens, (std::vector<std::string>{"_X", "/"}));  // "," is no rule
  // The path is reported once, when the store is built.
  EXPECT_EQ(constructionOutput_, "test sub file is " + SubstitutionFilePath() + "\n");
}

TEST_F(CatalogueTest, ReplacementIsNotRewrittenByItsOwnPair) {
  UseSubstitutionFile("a,aa\n");
  // Scanning resumes after each inserted replacement, so a replacement containing its own key is
  // not rewritten again: aba becomes aabaa.
  EXPECT_EQ(store().normalizeTestName("aba"), "aabaa");
}

TEST_F(CatalogueTest, CutTokensShortenNamesAndMatchLaterVariants) {
  UseSubstitutionFile("/\n@\n");
  // With no pairs, names are cut at the first cut token, so IDD/25C becomes IDD and IDD/85C then
  // finds it.
  vantu::Test* idd = Ptr(5, "IDD/25C");
  EXPECT_EQ(idd->name, "IDD");
  EXPECT_EQ(Ptr(5, "IDD/85C"), idd);
  EXPECT_NE(Ptr(5, " IDD@x"), idd);                      // cut to " IDD", which is not "IDD"
  EXPECT_EQ(store().normalizeTestName(" a@b/c"), " a");  // cut, never trimmed
  // The two tests are IDD and " IDD".
  EXPECT_EQ(TestCount(), 2u);
}

TEST_F(CatalogueTest, MissingSubstitutionFileReportsItsPathAndTrims) {
  // Nothing is printed before store() runs, because the report comes from building the store.
  EXPECT_EQ(constructionOutput_, "");
  store();
  EXPECT_EQ(constructionOutput_, "test sub file is " + SubstitutionFilePath() + "\n");
  // With no file there are no rules, and plain trimming still applies.
  EXPECT_TRUE(store().substitutions.empty());
  EXPECT_TRUE(store().cutTokens.empty());
  EXPECT_EQ(Ptr(1, "  Vth  ")->name, "Vth");
}

// With trackTestsByName set, records numbered 1 and 2 share a test whenever their normalized names
// are equal; testsByName holds one entry per distinct name.
TEST_F(CatalogueTest, TrackingByNameFindsNormalizedNamesWhateverTheNumber) {
  struct Case {
    const char* file;  // substitution file, or null
    const char* first;
    const char* second;
    bool same;
  };
  const Case cases[] = {
      {nullptr, "VDD", "VDD", true},
      {nullptr, "VDD", " VDD ", true},      // trimming changes the name
      {"/\n", "IDD/25C", "IDD/85C", true},  // so does a cut token
      {"_,.\n", "A_B", "A.B", true},        // and a substitution
      {nullptr, "VDD", "vdd", false},       // names are compared exactly
  };
  for (const Case& c : cases) {
    store_.reset();
    UseSubstitutionFile(c.file);
    store().trackTestsByName = true;
    vantu::Test* first = Ptr(1, c.first);
    vantu::Test* second = Ptr(2, c.second);
    EXPECT_EQ(first == second, c.same) << c.first << " / " << c.second;
    EXPECT_EQ(store().testsByName.size(), c.same ? 1u : 2u);
  }
}

// An unnamed record cannot be tracked by name, so it is looked up by number and finds X, and no
// empty name is added.
TEST_F(CatalogueTest, TrackingByNameFallsBackToNumbersForUnnamedRecords) {
  store().trackTestsByName = true;
  vantu::Test* named = Ptr(9, "X");
  EXPECT_EQ(Ptr(9, ""), named);
  EXPECT_EQ(store().testsByName.size(), 1u);
}

// While headerWritten is set, no path creates a test: PTR, createTest, MPR and FTR all give null,
// though existing tests are still found. Clearing the flag allows creation again.
TEST_F(CatalogueTest, NoTestIsCreatedAfterTheHeader) {
  vantu::Test* known = Ptr(1, "A");
  store().headerWritten = true;
  EXPECT_EQ(Ptr(2, "B"), nullptr);
  EXPECT_EQ(Ptr(1, "A"), known);
  EXPECT_EQ(store().createTest(3, "C"), nullptr);
  MPR mpr;
  MakeMpr(mpr, 4, "M", false);
  EXPECT_EQ(store().findOrCreateTest(&mpr), nullptr);
  FTR ftr;
  MakeFtr(ftr, 5, "F");
  EXPECT_EQ(store().findOrCreateTest(&ftr), nullptr);
  EXPECT_EQ(TestCount(), 1u);
  store().headerWritten = false;
  EXPECT_NE(Ptr(2, "B"), nullptr);
}

// Each attribute is learnt once, from the first record that carries it, and is not overwritten by
// later records.
TEST_F(CatalogueTest, PtrLimitsComeFromTheFirstRecordThatCarriesThem) {
  PTR bare, first, second;
  PtrFields fields;
  fields.number = 100;
  fields.name = "VDD";
  MakePtr(bare, fields);  // no optional fields: scales fixed at 0, no limits
  fields.optional = true;
  fields.optFlag = 0x80;  // high limit not valid
  fields.lowLimit = 0.5f;
  fields.highLimit = 9.0f;
  fields.resScale = 3;
  fields.units = "V";
  MakePtr(first, fields);
  fields.optFlag = 0;
  fields.lowLimit = 0.25f;
  fields.highLimit = 2.0f;
  MakePtr(second, fields);

  vantu::Test* test = store().findOrCreateTest(&bare);
  EXPECT_FALSE(test->hasLoLimit);
  EXPECT_FALSE(test->hasHiLimit);
  EXPECT_TRUE(test->hasResScale && test->hasLlmScale && test->hasHlmScale);
  EXPECT_EQ(test->resScale, 0);
  EXPECT_EQ(test->units, "");

  // Flag 0x80 leaves the high limit unlearnt, so only the low limit 0.5 is taken.
  store().findOrCreateTest(&first);
  EXPECT_TRUE(test->hasLoLimit);
  EXPECT_EQ(test->loLimit, 0.5);
  EXPECT_FALSE(test->hasHiLimit);
  EXPECT_EQ(test->resScale, 0);  // already learnt
  EXPECT_EQ(test->units, "V");   // units were still empty

  // The high limit 2.0 is learnt now, while the low limit stays 0.5 rather than 0.25.
  store().findOrCreateTest(&second);
  EXPECT_EQ(test->loLimit, 0.5);
  EXPECT_TRUE(test->hasHiLimit);
  EXPECT_EQ(test->hiLimit, 2.0);
}

TEST_F(CatalogueTest, OptFlagBitsDecideWhatANewTestLearns) {
  struct Case {
    uint8_t optFlag;
    bool lo, hi, llm, hlm, res;
  };
  // Per the table, bit 0x01 withholds the result scale, 0x10 the low-limit scale and 0x20 the
  // high-limit scale. 0x40 withholds the low limit and its scale, 0x80 the high limit and its
  // scale, and 0x0E changes nothing.
  const Case cases[] = {
      {0x00, true, true, true, true, true},      {0x01, true, true, true, true, false},
      {0x10, true, true, false, true, true},     {0x20, true, true, true, false, true},
      {0x40, false, true, false, true, true},    {0x80, true, false, true, false, true},
      {0xC1, false, false, false, false, false}, {0x0E, true, true, true, true, true},
  };
  // Each case uses a new number, so every record creates a new test and learns from scratch.
  uint32_t number = 1;
  for (const Case& c : cases) {
    PTR ptr;
    PtrFields fields;
    fields.number = number++;
    fields.name = "T";
    fields.optional = true;
    fields.optFlag = c.optFlag;
    fields.resScale = -3;
    fields.llmScale = 6;
    fields.hlmScale = 9;
    fields.lowLimit = -1.5f;
    fields.highLimit = 1.5f;
    MakePtr(ptr, fields);
    vantu::Test* test = store().findOrCreateTest(&ptr);
    EXPECT_EQ(test->hasLoLimit, c.lo) << int(c.optFlag);
    EXPECT_EQ(test->hasHiLimit, c.hi) << int(c.optFlag);
    EXPECT_EQ(test->hasLlmScale, c.llm) << int(c.optFlag);
    EXPECT_EQ(test->hasHlmScale, c.hlm) << int(c.optFlag);
    EXPECT_EQ(test->hasResScale, c.res) << int(c.optFlag);
    if (c.lo) {
      EXPECT_EQ(test->loLimit, -1.5);
    }
    if (c.res) {
      EXPECT_EQ(test->resScale, -3);
    }
    if (c.llm) {
      EXPECT_EQ(test->llmScale, 6);
    }
    if (c.hlm) {
      EXPECT_EQ(test->hlmScale, 9);
    }
  }
}

// An MPR that creates a test learns its scales and any limits it carries, and the test it creates
// is not parametric.
TEST_F(CatalogueTest, MprTeachesOnlyTheTestItCreates) {
  MPR first, later;
  MakeMpr(first, 10, "M", false);
  MakeMpr(later, 10, "M", true, 0, 1.0f, 2.0f);
  vantu::Test* test = store().findOrCreateTest(&first);
  EXPECT_FALSE(test->hasLoLimit);
  EXPECT_TRUE(test->hasResScale);
  EXPECT_FALSE(test->isParametric);
  EXPECT_EQ(store().findOrCreateTest(&later), test);
  EXPECT_FALSE(test->hasLoLimit);  // a later MPR never completes limits

  // An MPR that carries limits from the start teaches them to the test it creates.
  MPR fresh;
  MakeMpr(fresh, 11, "N", true, 0, 1.0f, 2.0f);
  vantu::Test* learnt = store().findOrCreateTest(&fresh);
  EXPECT_TRUE(learnt->hasLoLimit);
  EXPECT_EQ(learnt->hiLimit, 2.0);
}

// An FTR-created test is functional and has no limits. An MPR with the same number and name finds
// that test but adds no limits.
TEST_F(CatalogueTest, FunctionalTestIgnoresLaterMprLimits) {
  FTR ftr;
  MakeFtr(ftr, 20, "F");
  vantu::Test* test = store().findOrCreateTest(&ftr);
  EXPECT_TRUE(test->isFunctional);
  EXPECT_FALSE(test->hasLoLimit);
  MPR mpr;
  MakeMpr(mpr, 20, "F", true, 0, 1.0f, 2.0f);
  EXPECT_EQ(store().findOrCreateTest(&mpr), test);
  EXPECT_FALSE(test->hasLoLimit);
  EXPECT_FALSE(test->hasHiLimit);
  // Null records of either kind give null.
  EXPECT_EQ(store().findOrCreateTest(static_cast<FTR*>(nullptr)), nullptr);
  EXPECT_EQ(store().findOrCreateTest(static_cast<PTR*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace vantu::testing
