// StdfDataStore: output file handling, MIR/MRR handling, the insertion text fields, and whole
// files read through a real StdfReader.
#include "store/stdf_data_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_store.h"

namespace vantu::testing {
namespace {

// Tests StdfDataStore through the TestStore and StoreFixture helpers. It covers output-file
// handling, MIR and MRR processing into sub-lot insertions that share lot and program objects, and
// the comma-separated text helpers. It also covers the release of parts and insertions, and whole
// files built with StdfBuilder and read by the fixture's reader_, which hands records to the
// store. Capture runs a writer against an open_memstream stream and closes it before reading text
// and size, since those are set only on flush or close. store() builds the store on first use.
std::string Capture(const std::function<void(FILE*)>& write) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  write(out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// Local time is the process's: pin it so dates are predictable.
class UtcZone {
 public:
  // tzset makes the C library reread TZ, so later local-time conversions in this process use UTC.
  UtcZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

// Adds a temporary directory and the reader's captured stdout to the shared store fixture.
class DataStoreTest : public StoreFixture {
 protected:
  // Sets only lot, job name and revision: the three texts the insertion tests compare for sharing.
  MIR MakeMir(const std::string& lot, const std::string& job, const std::string& rev) {
    MIR mir;
    mir.setLot_id(lot);
    mir.setJob_nam(job);
    mir.setJob_rev(rev);
    return mir;
  }
  // Reads `builder`'s bytes as a file named `name` through the store's reader.
  bool ReadBytes(const StdfBuilder& builder, const std::string& name = "lot.stdf") {
    std::string path = dir_.file(name);
    EXPECT_TRUE(builder.writeTo(path));
    // Builds the store, if not yet built, before reading, so the reader has it as its consumer.
    store();
    std::string result;
    ::testing::internal::CaptureStdout();
    bool ok = reader_.readFile(path.c_str(), result);
    // Kept so tests can check reader messages such as the default-MIR notice.
    readOutput_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }

  TempDir dir_;
  std::string readOutput_;
};

TEST_F(DataStoreTest, NoOutputNameMeansNoFile) {
  // With no name given at construction, there is no name and no open file.
  EXPECT_EQ(store().getOutputFileName(), "");
  EXPECT_EQ(store().getOutputFile(), nullptr);
}

TEST_F(DataStoreTest, OutputFileIsOpenedReplacedAndClosed) {
  std::string first = dir_.file("first.csv");
  WriteFileText(first, "old contents");
  // Naming a file at construction opens it at once, for writing.
  TestStore named(reader_, first.c_str());
  EXPECT_EQ(named.getOutputFileName(), first);
  ASSERT_NE(named.getOutputFile(), nullptr);
  EXPECT_EQ(ReadFileText(first), "");  // truncated

  // A path in a missing directory cannot be opened, which leaves getOutputFile null.
  named.changeOutputFileName(dir_.file("missing/dir/out.csv"));
  EXPECT_EQ(named.getOutputFile(), nullptr);
  named.changeOutputFileName(dir_.file("second.csv"));
  ASSERT_NE(named.getOutputFile(), nullptr);
  std::fputs("x", named.getOutputFile());
  // An empty name closes the current file, which flushes it, and opens nothing.
  named.changeOutputFileName("");
  EXPECT_EQ(named.getOutputFile(), nullptr);
  EXPECT_EQ(named.getOutputFileName(), "");
  EXPECT_EQ(ReadFileText(dir_.file("second.csv")), "x");  // closed, hence flushed
}

TEST_F(DataStoreTest, TwoMirsShareLotAndProgramButNotRevision) {
  // Same lot and job with a different revision: the store reuses one lot string and one program
  // object, compared by pointer. Each insertion gets its own revision object, linked back to that
  // program, and the second MIR's insertion becomes current.
  MIR a = MakeMir("L1", "PROG", "A");
  MIR b = MakeMir("L1", "PROG", "B");
  store().processMir(&a);
  store().processMir(&b);
  const auto& insertions = store().getInsertions();
  ASSERT_EQ(insertions.size(), 2u);
  EXPECT_EQ(store().getCurrentInsertion(), insertions[1]);
  EXPECT_EQ(insertions[0]->lot, insertions[1]->lot);
  EXPECT_EQ(*insertions[0]->lot, "L1");
  EXPECT_EQ(insertions[0]->program, insertions[1]->program);
  EXPECT_EQ(insertions[0]->program->name, "PROG");
  EXPECT_NE(insertions[0]->programRevision, insertions[1]->programRevision);
  EXPECT_EQ(insertions[0]->programRevision->revision, "A");
  EXPECT_EQ(insertions[1]->programRevision->revision, "B");
  EXPECT_EQ(insertions[1]->programRevision->program, insertions[1]->program);
  EXPECT_EQ(store().lots.size(), 1u);
  EXPECT_EQ(store().programs.size(), 1u);
}

TEST_F(DataStoreTest, MirTextsAreCopiedIntoTheInsertion) {
  MIR mir = MakeMir("L", "J", "R");
  mir.setSblot_id("S");
  mir.setStart_t(1584180307);
  mir.setStat_num(12);
  mir.setNode_nam("N");
  mir.setTstr_typ("TT");
  mir.setPart_typ("DEV");
  mir.setTst_temp("25C");
  mir.setMode_cod("P");
  mir.setSpec_ver("SV");
  // The data file name given to start is copied into the insertion created by the next MIR.
  store().start("C:\\data\\lot1.stdf", "C:\\data\\lot1.stdf");
  store().processMir(&mir);
  SubLotInsertion* insertion = store().getCurrentInsertion();
  EXPECT_EQ(insertion->subLotId, "S");
  EXPECT_EQ(insertion->startTime, 1584180307);
  // The numeric station is kept as text, and the single test temperature fills both temperature
  // fields.
  EXPECT_EQ(insertion->stationNumber, "12");
  EXPECT_EQ(insertion->nodeName, "N");
  EXPECT_EQ(insertion->testerType, "TT");
  EXPECT_EQ(insertion->partType, "DEV");
  EXPECT_EQ(insertion->testTemperature, "25C");
  EXPECT_EQ(insertion->secondTestTemperature, "25C");
  EXPECT_EQ(insertion->modeCode, "P");
  EXPECT_EQ(insertion->specVersion, "SV");
  EXPECT_EQ(insertion->dataFileName, "C:\\data\\lot1.stdf");
  // No wafer and no finish time until WIR or MRR records supply them.
  EXPECT_EQ(insertion->wafer, nullptr);
  EXPECT_EQ(insertion->finishTime, 0);
}

TEST_F(DataStoreTest, MrrWithoutMirMakesADefaultInsertion) {
  // An MRR with no insertion yet makes a default one with an empty lot and an empty program name,
  // then records its finish time.
  MRR mrr;
  mrr.setFinish_t(99);
  store().processMrr(&mrr);
  ASSERT_NE(store().getCurrentInsertion(), nullptr);
  EXPECT_EQ(store().getCurrentInsertion()->finishTime, 99);
  EXPECT_EQ(*store().getCurrentInsertion()->lot, "");
  EXPECT_EQ(store().getCurrentInsertion()->program->name, "");
}

TEST_F(DataStoreTest, HeaderInfoNamesTheSixFields) {
  // The header is fixed text, spacing included, and ends with a comma so later columns follow
  // directly.
  EXPECT_EQ(Capture([&](FILE* out) { store().printHeaderInfo(out); }),
            "Data File,Lot id, Sub Lot id, Tester,Date, Time,");
}

TEST_F(DataStoreTest, InsertionInfoWritesSixQuotedFields) {
  UtcZone utc;
  MIR mir = MakeMir("L1", "P", "A");
  mir.setSblot_id("S1");
  mir.setNode_nam("T1");
  mir.setStart_t(1584180307);  // 2020-03-14 10:05:07 UTC
  store().start("C:\\data\\lot1.stdf", "");
  store().processMir(&mir);
  SubLotInsertion* insertion = store().getCurrentInsertion();
  // By default only the name after the last separator is printed, for backslash paths here and
  // slash paths below. Date and time come from the MIR start time as MM/DD/YYYY and HH:MM:SS.
  EXPECT_EQ(Capture([&](FILE* out) { store().printInsertionInfo(out, insertion); }),
            "\"lot1.stdf\",\"L1\",\"S1\",\"T1\",\"03/14/2020\",\"10:05:07\",");
  // With the path option on, the whole name given to start is printed.
  store().setIncludeFilePath(true);
  EXPECT_EQ(Capture([&](FILE* out) { store().printInsertionInfo(out, insertion); }),
            "\"C:\\data\\lot1.stdf\",\"L1\",\"S1\",\"T1\",\"03/14/2020\",\"10:05:07\",");
  store().setIncludeFilePath(false);
  store().start("/tmp/x/other.std", "");
  // A null insertion prints empty lot, sublot, tester, date and time, but still the current file
  // name from the last start.
  EXPECT_EQ(Capture([&](FILE* out) { store().printInsertionInfo(out, nullptr); }),
            "\"other.std\",\"\",\"\",\"\",\"\",\"\",");
  // The insertion's own file name comes back as the current one.
  Capture([&](FILE* out) { store().printInsertionInfo(out, insertion); });
  EXPECT_EQ(store().currentFileName, "C:\\data\\lot1.stdf");
}

TEST_F(DataStoreTest, StringVectorIsWrittenAsIs) {
  // Strings are written one after another with no separator; empty ones add nothing, and embedded
  // newlines pass through.
  EXPECT_EQ(Capture([&](FILE* out) { store().printStringVector({"a\n", "", "b"}, out); }), "a\nb");
}

TEST_F(DataStoreTest, OpenAndFiledPartsAreReleasedWithTheStore) {
  // Leak checking verifies it: one filed part, one still open, one filed and still open.
  MIR mir = MakeMir("L", "P", "A");
  store().processMir(&mir);
  // This part is filed under the insertion and then closed, so the store holds it only as a filed
  // part.
  Part* filed = store().getOrCreatePart(1, 1);
  store().addPart(filed, store().getCurrentInsertion());
  store().closeOpenPart(1, 1);
  // This part is left open and never filed.
  store().getOrCreatePart(1, 2);
  Part* both = store().getOrCreatePart(1, 3);
  // This part is filed while still open, so the store reaches it through both collections yet must
  // release it once.
  store().addPart(both, store().getCurrentInsertion());
}

TEST_F(DataStoreTest, CurrentInsertionReleasedByADerivedClassIsNotReleasedTwice) {
  // Some consumers delete the current insertion themselves and clear the pointer; the store
  // then releases only the others (the sanitizers check both halves).
  class ReleasingStore : public TestStore {
   public:
    using TestStore::TestStore;
    // This destructor runs before the base one, so the base sees a null current insertion and
    // releases only the first insertion.
    ~ReleasingStore() override {
      delete currentInsertion;
      currentInsertion = nullptr;
    }
  };
  ::testing::internal::CaptureStdout();
  {
    ReleasingStore releasing(reader_);
    MIR a = MakeMir("L", "P", "A");
    MIR b = MakeMir("L", "P", "B");
    releasing.processMir(&a);
    releasing.processMir(&b);
    releasing.getCurrentInsertion()->findOrCreateSite(1, 1);
  }
  ::testing::internal::GetCapturedStdout();
}

// --- whole files through the reader ------------------------------------------------------

StdfBuilder& AppendMir(StdfBuilder& b, const std::string& lot, const std::string& job,
                       const std::string& rev) {
  // Fields follow the MIR order: setup and start times, station number, mode, retest and
  // protection codes, burn-in time and command mode. Then come lot, part type, node, tester type,
  // job, revision and sublot; later optional fields are omitted.
  b.begin(kMir).u4(0).u4(1584180307).u1(1).c1("P").c1(" ").c1(" ").u2(0).c1(" ");
  return b.cn(lot).cn("DEV").cn("NODE").cn("TT").cn(job).cn(rev).cn("SUB").end();
}

// Appends one part on the given site: a PIR, a single PTR for test 100 Vdd with limits 1 to 2 V
// and the given result, then a PRR carrying the part id.
StdfBuilder& AppendPart(StdfBuilder& b, uint8_t site, const std::string& id, float vdd) {
  b.begin(kPir).u1(1).u1(site).end();
  PtrFields ptr;
  ptr.number = 100;
  ptr.name = "Vdd";
  ptr.site = site;
  ptr.result = vdd;
  ptr.optional = true;
  ptr.lowLimit = 1.0f;
  ptr.highLimit = 2.0f;
  ptr.units = "V";
  AppendPtr(b, ptr);
  b.begin(kPrr).u1(1).u1(site).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(5).cn(id);
  return b.end();
}

// With no MIR before the first part, the reader prints a notice and the store makes one default
// insertion. Every part belongs to it, the MRR's 77 becomes its finish time, and the path read
// becomes its data file name.
TEST_F(DataStoreTest, FileWithoutMirGetsOneDefaultInsertion) {
  StdfBuilder b;
  b.far();
  AppendPart(b, 1, "1", 1.5f);
  AppendPart(b, 2, "2", 1.6f);
  b.begin(kMrr).u4(77).end();
  ASSERT_TRUE(ReadBytes(b));
  EXPECT_EQ(readOutput_, "making default mir\n");
  ASSERT_EQ(store().getInsertions().size(), 1u);
  SubLotInsertion* insertion = store().getCurrentInsertion();
  EXPECT_EQ(insertion->finishTime, 77);
  EXPECT_EQ(insertion->dataFileName, dir_.file("lot.stdf"));
  ASSERT_EQ(store().getParts().size(), 2u);
  // The test's units and limits are learnt from the first PTR that reaches the store.
  vantu::Test* vdd = store().findTest(100, "Vdd");
  ASSERT_NE(vdd, nullptr);
  EXPECT_EQ(vdd->units, "V");
  EXPECT_EQ(vdd->loLimit, 1.0);
  // The value comes from the record's float, so it equals 1.6f exactly, not 1.6.
  EXPECT_EQ(*store().getParts()[1]->resultTable().findValue(vdd), 1.6f);
  EXPECT_EQ(store().getParts()[0]->getLotInsertion(), insertion);
}

// Each part belongs to the insertion that was current when the part was read.
TEST_F(DataStoreTest, TwoMirsInOneFileShareLotAndProgram) {
  StdfBuilder b;
  b.far();
  AppendMir(b, "L1", "PROG", "A");
  AppendPart(b, 1, "1", 1.5f);
  AppendMir(b, "L1", "PROG", "B");
  AppendPart(b, 1, "1", 1.5f);
  ASSERT_TRUE(ReadBytes(b));
  EXPECT_EQ(readOutput_, "");
  const auto& insertions = store().getInsertions();
  ASSERT_EQ(insertions.size(), 2u);
  EXPECT_EQ(insertions[0]->lot, insertions[1]->lot);
  EXPECT_EQ(insertions[0]->program, insertions[1]->program);
  EXPECT_EQ(insertions[0]->subLotId, "SUB");
  EXPECT_EQ(insertions[1]->programRevision->revision, "B");
  ASSERT_EQ(store().getParts().size(), 2u);
  EXPECT_EQ(store().getParts()[0]->getLotInsertion(), insertions[0]);
  EXPECT_EQ(store().getParts()[1]->getLotInsertion(), insertions[1]);
  EXPECT_EQ(store().getParts()[1]->getInsertionNumber(), 1);  // counted per insertion
  // The PTRs in both insertions match one catalogue test.
  EXPECT_EQ(store().getTestsByNumber().size(), 1u);
}

// A WCR before any WIR has no wafer to describe, so the store makes an unnamed one holding flat D
// and die height 1.5. The WIR then adds W1, which both the part and the insertion take.
TEST_F(DataStoreTest, WcrBeforeWirGivesAnUnnamedFirstWafer) {
  StdfBuilder b;
  b.far();
  AppendMir(b, "L1", "PROG", "A");
  b.begin(kWcr).r4(200.0f).r4(1.5f).r4(2.5f).u1(2).c1("D").end();
  b.begin(kWir).u1(1).u1(255).u4(0).cn("W1").end();
  AppendPart(b, 1, "1", 1.5f);
  b.begin(kWrr).u1(1).u1(255).u4(0).u4(1).u4(0).u4(0).u4(1).u4(0).cn("").end();
  ASSERT_TRUE(ReadBytes(b));
  const auto& wafers = store().getWafers();
  ASSERT_EQ(wafers.size(), 2u);
  EXPECT_EQ(wafers[0]->id, "");
  EXPECT_EQ(wafers[0]->flat, "D");
  EXPECT_EQ(wafers[0]->dieHeight, 1.5f);
  EXPECT_EQ(wafers[1]->id, "W1");
  ASSERT_EQ(store().getParts().size(), 1u);
  EXPECT_EQ(store().getParts()[0]->getWafer(), wafers[1]);
  EXPECT_EQ(store().getCurrentInsertion()->wafer, wafers[1]);
}

// Both sites' parts are open at once, and each PTR goes to the part of its own site. Parts are
// listed in the order their PRRs close them, so site 2's part comes first; X comes from the PRR (3
// here).
TEST_F(DataStoreTest, InterleavedSitesMakeOnePartEach) {
  StdfBuilder b;
  b.far();
  AppendMir(b, "L1", "PROG", "A");
  b.begin(kPir).u1(1).u1(1).end();
  b.begin(kPir).u1(1).u1(2).end();
  PtrFields ptr;
  ptr.number = 1;
  ptr.name = "A";
  ptr.site = 2;
  ptr.result = 2.0f;
  AppendPtr(b, ptr);
  ptr.site = 1;
  ptr.result = 1.0f;
  AppendPtr(b, ptr);
  b.begin(kPrr).u1(1).u1(2).u1(0).u2(1).u2(1).u2(1).i2(3).i2(4).u4(5).cn("two").end();
  b.begin(kPrr).u1(1).u1(1).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(5).cn("one").end();
  ASSERT_TRUE(ReadBytes(b));
  const auto& parts = store().getParts();
  ASSERT_EQ(parts.size(), 2u);
  vantu::Test* test = store().findTest(1, "A");
  EXPECT_EQ(parts[0]->getId(), "two");
  EXPECT_EQ(*parts[0]->resultTable().findValue(test), 2.0);
  EXPECT_EQ(parts[0]->getSiteNumber(), 2);
  EXPECT_EQ(parts[0]->getXLocation(), 3);
  EXPECT_EQ(parts[1]->getId(), "one");
  EXPECT_EQ(*parts[1]->resultTable().findValue(test), 1.0);
  // Each PRR removed its part from the open set.
  EXPECT_TRUE(store().openParts.empty());
}

TEST_F(DataStoreTest, PartsOfTwoHeadsOnOneSiteNumberStaySeparate) {
  // Head 1 and head 2 both test on site 1; head 1's part is closed and a new one opened while
  // head 2's part is still open.
  StdfBuilder b;
  b.far();
  AppendMir(b, "L1", "PROG", "A");
  b.begin(kPir).u1(1).u1(1).end();
  b.begin(kPir).u1(2).u1(1).end();
  // The head varies per record while the site stays 1, so parts are told apart by head as well as
  // site.
  auto ptr = [&](uint8_t head, uint32_t number, float result) {
    PtrFields fields;
    fields.number = number;
    fields.name = "T" + std::to_string(number);
    fields.head = head;
    fields.site = 1;
    fields.result = result;
    AppendPtr(b, fields);
  };
  auto prr = [&](uint8_t head, const char* id) {
    b.begin(kPrr).u1(head).u1(1).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(5).cn(id).end();
  };
  ptr(1, 1, 1.0f);
  ptr(2, 1, 2.0f);
  ptr(1, 2, 3.0f);
  ptr(2, 2, 5.0f);
  prr(1, "h1a");
  b.begin(kPir).u1(1).u1(1).end();
  ptr(1, 1, 4.0f);
  ptr(2, 1, 6.0f);  // replaces head 2's first value
  prr(2, "h2");
  prr(1, "h1b");
  ASSERT_TRUE(ReadBytes(b));
  const auto& parts = store().getParts();
  ASSERT_EQ(parts.size(), 3u);
  vantu::Test* t1 = store().findTest(1, "T1");
  vantu::Test* t2 = store().findTest(2, "T2");
  struct Expected {
    const char* id;
    double t1;
    double t2;  // 0: no value
  };
  // h1a closed holding T1=1 and T2=3. Head 2's part got T1 as 2 then 6, plus T2=5, and h1b got
  // only T1=4.
  const Expected expected[] = {{"h1a", 1.0, 3.0}, {"h2", 6.0, 5.0}, {"h1b", 4.0, 0.0}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(parts[i]->getId(), expected[i].id);
    ASSERT_NE(parts[i]->resultTable().findValue(t1), nullptr);
    EXPECT_EQ(*parts[i]->resultTable().findValue(t1), expected[i].t1);
    const double* v2 = parts[i]->resultTable().findValue(t2);
    EXPECT_EQ(v2 != nullptr ? *v2 : 0.0, expected[i].t2);
  }
  EXPECT_TRUE(store().openParts.empty());
}

TEST_F(DataStoreTest, NewPartsReserveRoomForTheLargestFiledPart) {
  // A part with a skipped test must not leave the next full part a table too small (which
  // would then double).
  StdfBuilder b;
  b.far();
  AppendMir(b, "L1", "PROG", "A");
  // The first part runs three tests and the second only two. A third PIR then opens a part that
  // stays open.
  for (int count : {3, 2}) {
    b.begin(kPir).u1(1).u1(1).end();
    for (int t = 1; t <= count; ++t) {
      PtrFields fields;
      fields.number = static_cast<uint32_t>(t);
      fields.name = "T";
      AppendPtr(b, fields);
    }
    b.begin(kPrr).u1(1).u1(1).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(5).cn("p").end();
  }
  b.begin(kPir).u1(1).u1(1).end();
  ASSERT_TRUE(ReadBytes(b));
  ASSERT_EQ(store().getParts().size(), 2u);
  Part* open = store().findOpenPart(1, 1);
  ASSERT_NE(open, nullptr);
  // The open part's table is reserved for 3 entries, the largest filed part, not the 2 of the part
  // just before.
  EXPECT_GE(open->resultTable().entries().capacity(), 3u);
}

TEST_F(DataStoreTest, RealLotBuildsAConsistentModel) {
  const std::string path = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  store();
  std::string result;
  ::testing::internal::CaptureStdout();
  reader_.readFile(path.c_str(), result);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(store().getInsertions().empty());
  ASSERT_FALSE(store().getParts().empty());
  EXPECT_FALSE(store().getTestsByNumber().empty());
  for (Part* part : store().getParts()) {
    // Each part must belong to the current insertion and carry a site.
    EXPECT_EQ(part->getLotInsertion(), store().getCurrentInsertion());
    EXPECT_NE(part->getSite(), nullptr);
    // Every stored value belongs to a test of the catalogue.
    for (const ResultTable::Entry& entry : part->resultTable().entries()) {
      ASSERT_NE(entry.test, nullptr);
      EXPECT_EQ(store().findTestByNumber(entry.test->number, entry.test->name), entry.test);
    }
  }
  EXPECT_EQ(store().getCurrentInsertion()->dataFileName, path);
}

// Constructing a store makes it the reader's consumer, and destroying it clears that pointer, so a
// later read has no consumer and still succeeds.
TEST(DataStoreLifetimeTest, AReaderOutlivingItsStoreNoLongerCallsIt) {
  StdfReader reader;
  auto store = std::make_unique<TestStore>(reader);
  EXPECT_EQ(reader.getUser(), store.get());
  store.reset();
  EXPECT_EQ(reader.getUser(), nullptr);
  // Reading on reaches no freed consumer (the sanitizer build would report it).
  TempDir dir;
  const std::string path = dir.file("lot.stdf");
  StdfBuilder b;
  b.far();
  b.begin(kPir).u1(1).u1(1).end();
  WriteFileText(path, b.str());
  std::string result;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
}

// The second store replaced the first as consumer, so destroying the first leaves the second in
// place.
TEST(DataStoreLifetimeTest, AConsumerSetAfterTheStoreIsKeptWhenTheStoreGoes) {
  StdfReader reader;
  auto store = std::make_unique<TestStore>(reader);
  auto other = std::make_unique<TestStore>(reader);
  store.reset();
  EXPECT_EQ(reader.getUser(), other.get());
}

}  // namespace
}  // namespace vantu::testing
