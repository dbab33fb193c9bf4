// StdfReader: configuration, dispatch to consumer or callbacks, SDR lines, the zip test,
// stopping, copying and the inert record-by-record functions.
#include "input/stdf_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Callbacks write into this log (callbacks are plain functions).
std::vector<std::string> callbackLog;
// The test number is logged so the expected log can tell the sample's two PTRs (100 and 200)
// apart.
void OnPtr(PTR* r) {
  callbackLog.push_back("cb PTR " + std::to_string(r->getTest_num()));
}
void OnPrr(PRR*) {
  callbackLog.push_back("cb PRR");
}
void OnFar(FARRecord*) {
  callbackLog.push_back("cb FAR");
}
void OnMrr(MRR*) {
  callbackLog.push_back("cb MRR");
}

// Each test starts with an empty callback log and a little-endian sample file at path. Tests that
// need other content overwrite that same path.
class StdfReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    callbackLog.clear();
    path = dir.file("s.stdf");
    ASSERT_TRUE(WriteBytes(path, SampleStdf(kLittleEndian)));
  }
  TempDir dir;
  std::string path;
};

// A FAR is followed by one empty record of each listed type. With every record selected, each must
// reach its own consumer operation in file order, printed with default field values. For example,
// "PTR 0 0 " is test number 0, result 0 and empty text.
TEST_F(StdfReaderTest, EveryRecordTypeReachesItsOwnOperation) {
  StdfBuilder b;
  b.far();
  const std::vector<std::pair<RecordCode, std::string>> types = {
      {kAtr, "ATR "},  {kMir, "MIR"},      {kPcr, "PCR"},      {kHbr, "HBR"},     {kSbr, "SBR"},
      {kPmr, "PMR"},   {kPgr, "PGR"},      {kPlr, "PLR"},      {kRdr, "RDR 0"},   {kSdr, "SDR "},
      {kWir, "WIR"},   {kWrr, "WRR"},      {kWcr, "WCR"},      {kPir, "PIR 0 0"}, {kPrr, "PRR 0"},
      {kTsr, "TSR 0"}, {kPtr, "PTR 0 0 "}, {kMpr, "MPR 0"},    {kFtr, "FTR 0"},   {kBps, "BPS "},
      {kEps, "EPS"},   {kGdr, "GDR 0"},    {kDtr, "DTR  #24"}, {kMrr, "MRR "}};
  // b.far() writes a FAR whose values the consumer prints as "2 4"; it is always the first record
  // delivered.
  std::vector<std::string> expected = {"FAR 2 4"};
  for (const auto& [code, line] : types) {
    b.begin(code).end();  // no data: every field keeps its default
    expected.push_back(line);
  }
  ASSERT_TRUE(WriteBytes(path, b.bytes()));
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  // Without setUseAllRecords(true) only registered types are decoded, and most of these types are
  // not registered here.
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
  EXPECT_EQ(user.records(), expected);
  // Even an empty SDR appends the handler and card lines, with empty values and length 0, ahead of
  // the finish line.
  EXPECT_EQ(result,
            "Handler value::handler length:0\nCard value::card length:0\n"
            "Finished reading records\n");
}

// Callbacks fire only while no consumer is set. Once setUser is called, the same registered types
// go to the consumer and no callback runs.
TEST_F(StdfReaderTest, CallbacksRunOnlyWithoutAConsumer) {
  StdfReader reader;
  // No registerInterest call for PTR is needed: the first read still logs both PTRs.
  reader.setPtrCallback(OnPtr);  // registers PTR on its own
  reader.setPrrCallback(OnPrr);
  reader.setFarCallback(OnFar);
  reader.setMrrCallback(OnMrr);
  // Because PIR has no callback, the first read logs nothing for it, but the consumer in the
  // second read receives "PIR 1 0".
  reader.registerInterest(kPir.type, kPir.subtype);  // no callback: decoded only
  EXPECT_TRUE(reader.readFile(path.c_str()));
  EXPECT_EQ(callbackLog,
            (std::vector<std::string>{"cb FAR", "cb PTR 100", "cb PTR 200", "cb PRR", "cb MRR"}));

  callbackLog.clear();
  RecordingUser user;
  reader.setUser(&user);
  EXPECT_TRUE(reader.readFile(path.c_str()));
  EXPECT_TRUE(callbackLog.empty());
  // Only registered types reach the consumer, so the sample's unregistered record is left out. FAR
  // is registered through setFarCallback.
  EXPECT_EQ(user.records(), (std::vector<std::string>{"FAR 2 4", "PIR 1 0", "PTR 100 1.5 vdd",
                                                      "PTR 200 -2.25 idd", "PRR 7", "MRR A"}));
}

// An SDR whose handler field holds "H1" appends "Handler value:H1:handler length:2" (2 being the
// length of "H1"), with or without a consumer.
TEST_F(StdfReaderTest, SdrAddsHandlerAndCardLinesToTheResult) {
  StdfBuilder b;
  b.far();
  b.begin(kSdr).u1(1).u1(1).u1(1).u1(0).cn("").cn("H1").cn("").cn("").end();
  ASSERT_TRUE(WriteBytes(path, b.bytes()));
  for (bool withUser : {true, false}) {
    SCOPED_TRACE(withUser);
    StdfReader reader;
    RecordingUser user;
    if (withUser) reader.setUser(&user);
    reader.registerInterest(kSdr.type, kSdr.subtype);
    // result starts non-empty to show that readFile appends to it rather than replacing it.
    std::string result = "before\n";
    EXPECT_TRUE(reader.readFile(path.c_str(), result));
    EXPECT_EQ(result,
              "before\nHandler value:H1:handler length:2\nCard value::card length:0\n"
              "Finished reading records\n");
  }
}

// With no start position, a missing file makes readFile return false silently. Result and consumer
// stay untouched, the position stays -1, and a null path is also refused.
TEST_F(StdfReaderTest, MissingFileReturnsFalseWithoutAWord) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  std::string result = "kept";
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(reader.readFile(dir.file("missing.stdf").c_str(), result));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result, "kept");
  EXPECT_TRUE(user.events.empty());
  EXPECT_EQ(reader.getCurrentFilePosition(), -1);
  EXPECT_FALSE(reader.readFile(nullptr, result));
}

// With a start position of 10, the consumer's start event comes before the open fails. The failure
// is then printed and also written into result, unlike the silent case above.
TEST_F(StdfReaderTest, UnopenableFileWithStartPositionIsReportedAfterStart) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  const std::string missing = dir.file("missing.stdf");
  std::string result;
  ::testing::internal::CaptureStdout();
  // Arguments are path, result, no output per entry, and start position 10.
  EXPECT_FALSE(reader.readFile(missing.c_str(), result, false, 10));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not open " + missing + "\n");
  EXPECT_EQ(result, "Could not open " + missing);
  // The start event holds the name and the source separated by "|". For a plain file both are the
  // same path.
  EXPECT_EQ(user.events, std::vector<std::string>{"start " + missing + "|" + missing});
}

// A zip archive read with start position 4 is not treated as an archive: no "file:" entry line
// appears, and the output begins with the seek message.
TEST_F(StdfReaderTest, StartPositionSkipsTheZipTest) {
  const std::string zip = dir.file("a.zip");
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", SampleStdf(kLittleEndian)}}));
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The return value is not checked; only what is printed matters here.
  reader.readFile(zip.c_str(), result, false, 4);
  std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("file:"), std::string::npos);
  EXPECT_EQ(out.rfind("Seeked to 4\n", 0), 0u);
}

// A stopReading call made before any read leaves no pending stop: the next read delivers all 7
// sample records, and result holds only the finish line.
TEST_F(StdfReaderTest, StopReadingOutsideAReadDoesNothing) {
  StdfReader reader;
  reader.stopReading();
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
  EXPECT_EQ(user.records().size(), 7u);
  EXPECT_EQ(result, "Finished reading records\n");
}

// The consumer throws at the first PTR and the exception leaves readFile. Later calls must not
// touch the abandoned read, and a fresh read on the same reader succeeds.
TEST_F(StdfReaderTest, AConsumerExceptionLeavesNoCurrentRead) {
  StdfReader reader;
  RecordingUser user;
  user.onRecord = [](const std::string& line) {
    if (line.rfind("PTR", 0) == 0) throw std::runtime_error("consumer failed");
  };
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_THROW(reader.readFile(path.c_str(), result), std::runtime_error);
  // The source of the abandoned read is gone; neither call may reach it.
  reader.stopReading();
  EXPECT_EQ(reader.getCurrentFilePosition(), -1);
  user.onRecord = nullptr;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
}

// A stop requested inside the consumer takes effect after the current record. The first PTR is
// still delivered, readFile returns true, and "User initiated abort" precedes the finish line.
TEST_F(StdfReaderTest, StopReadingFromAConsumerEndsTheReadAfterTheCurrentRecord) {
  StdfReader reader;
  RecordingUser user;
  user.onRecord = [&](const std::string& line) {
    if (line.rfind("PTR", 0) == 0) reader.stopReading();
  };
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
  EXPECT_EQ(user.records(), (std::vector<std::string>{"FAR 2 4", "PIR 1 0", "PTR 100 1.5 vdd"}));
  EXPECT_EQ(result, "User initiated abortFinished reading records\n");
  // The next read is not affected.
  user.onRecord = nullptr;
  EXPECT_TRUE(reader.readFile(path.c_str()));
  // records() accumulates on the same user: 3 from the stopped read plus the sample's 7 gives 10.
  EXPECT_EQ(user.records().size(), 10u);
}

// Copy construction and assignment both carry the consumer, the PTR interest added by the
// callback, and the PRR interest. reset() drops the consumer and the interests but keeps the
// callback function and the do-not-stop option.
TEST_F(StdfReaderTest, CopiesKeepTheConfigurationAndResetKeepsCallbacksAndOptions) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setPtrCallback(OnPtr);
  reader.setDoNotStopWithoutMrr(true);
  // Setting true and then false checks that the setter can turn the option off again.
  reader.setDoNotStopWithoutMrr(false);
  reader.registerInterest(kPrr.type, kPrr.subtype);
  // A second registration of the same type must not deliver PRR twice: only one "PRR 7" is
  // expected.
  reader.registerInterest(kPrr.type, kPrr.subtype);

  StdfReader copy(reader);
  StdfReader assigned;
  assigned = reader;
  for (StdfReader* r : {&copy, &assigned}) {
    user.events.clear();
    EXPECT_TRUE(r->readFile(path.c_str()));
    // While a consumer is set, the PTR interest from setPtrCallback sends PTRs to the consumer,
    // not to OnPtr.
    EXPECT_EQ(user.records(),
              (std::vector<std::string>{"PTR 100 1.5 vdd", "PTR 200 -2.25 idd", "PRR 7"}));
  }

  copy.setDoNotStopWithoutMrr(true);
  copy.reset();
  EXPECT_TRUE(copy.isDoNotStopWithoutMrr());
  copy.setDoNotStopWithoutMrr(false);
  user.events.clear();
  EXPECT_TRUE(copy.readFile(path.c_str()));
  EXPECT_TRUE(user.events.empty());  // consumer removed
  EXPECT_TRUE(callbackLog.empty());  // interests emptied, callback kept but unselected
  // Setting the callback again restores PTR interest. With no consumer left, OnPtr now fires for
  // both PTRs.
  copy.setPtrCallback(OnPtr);
  EXPECT_TRUE(copy.readFile(path.c_str()));
  EXPECT_EQ(callbackLog, (std::vector<std::string>{"cb PTR 100", "cb PTR 200"}));
  // After a completed read the position is positive, not the -1 seen when no read is under way.
  EXPECT_GT(copy.getCurrentFilePosition(), 0);
}

// Captures the fields that a short PTR leaves at their defaults.
struct PtrFieldsUser : RecordingUser {
  // One formatted line per delivered PTR and DTR, in delivery order.
  std::vector<std::string> seen;
  // Optional hook run at the start of processPtr, before the record's fields are read, used to
  // start a nested read.
  std::function<void()> insidePtr;
  // The fields a short PTR omits (text, units, low limit, optional flag) are printed so that stale
  // values from an earlier full PTR would show.
  void processPtr(PTR* r) override {
    if (insidePtr) insidePtr();
    std::ostringstream line;
    line << r->getTest_num() << " " << r->getTest_txt() << " units=" << r->getUnits()
         << " lo=" << r->getLo_limit() << " opt=" << int(r->getOpt_flag())
         << " read=" << r->isOptFlagRead();
    seen.push_back(line.str());
  }
  void processDtr(DTR* r) override { seen.push_back("DTR " + r->getText_dat()); }
};

// A full PTR is followed by a short one, and a DTR with text by an empty one. Each short record
// comes right after a full record of its type, so any value carried over would show.
Bytes FullThenShortRecords() {
  StdfBuilder b;
  b.far();
  b.begin(kPtr).u4(1).u1(1).u1(0).u1(0).u1(0).r4(1.0f).cn("a test name longer than sso");
  // The optional flag 0x0E prints as opt=14, the first r4 (0.5) is the low limit, and "V" is the
  // units.
  b.cn("").u1(0x0E).i1(0).i1(0).i1(0).r4(0.5f).r4(1.5f).cn("V").end();
  AddPtr(b, 2, 2.0f, "short");
  AddDtr(b, "text");
  b.begin(kDtr).end();
  return b.bytes();
}

// The short PTR and the empty DTR show the constructor defaults: empty units and text, lo 0, opt
// 0, read 0.
TEST_F(StdfReaderTest, ShortRecordAfterAFullOneKeepsConstructorDefaults) {
  ASSERT_TRUE(WriteBytes(path, FullThenShortRecords()));
  StdfReader reader;
  PtrFieldsUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  EXPECT_TRUE(reader.readFile(path.c_str()));
  EXPECT_EQ(user.seen,
            (std::vector<std::string>{"1 a test name longer than sso units=V lo=0.5 opt=14 read=1",
                                      "2 short units= lo=0 opt=0 read=0", "DTR text", "DTR "}));
}

// A read started inside the consumer during the outer PTR must leave that PTR object intact. Its
// fields, printed after the inner read returns, still match the full record.
TEST_F(StdfReaderTest, ReadStartedFromAConsumerLeavesTheCurrentRecordIntact) {
  const std::string inner = dir.file("inner.stdf");
  ASSERT_TRUE(WriteBytes(inner, SampleStdf(kBigEndian)));
  ASSERT_TRUE(WriteBytes(path, FullThenShortRecords()));
  StdfReader reader;
  PtrFieldsUser user;
  bool nested = false;
  user.insidePtr = [&] {
    // The inner read's own PTRs also call the hook; the flag stops them from starting further
    // reads.
    if (nested) return;
    nested = true;
    reader.readFile(inner.c_str());
  };
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  reader.readFile(path.c_str());
  // The inner read's records come first (they are seen during the outer PTR's call).
  ASSERT_EQ(user.seen.size(), 7u);
  EXPECT_EQ(user.seen[2], "DTR hello");
  EXPECT_EQ(user.seen[3], "1 a test name longer than sso units=V lo=0.5 opt=14 read=1");
  EXPECT_EQ(user.seen[4], "2 short units= lo=0 opt=0 read=0");
}

// After the nested read returns, the position is the outer file's again, and the stop requested
// next ends the outer read.
TEST_F(StdfReaderTest, ANestedReadHandsStopAndPositionBackToTheOuterRead) {
  const std::string inner = dir.file("inner.stdf");
  StdfBuilder b;
  b.far();
  for (int i = 0; i < 10; ++i) AddDtr(b, "inner " + std::to_string(i));
  ASSERT_TRUE(WriteBytes(inner, b.bytes()));
  StdfReader reader;
  RecordingUser user;
  bool nested = false;
  // -2 tells a missed assignment apart from -1, the value with no current read.
  long positionAfterNested = -2;
  user.onRecord = [&](const std::string& line) {
    if (nested || line.rfind("PTR", 0) != 0) return;
    nested = true;
    reader.readFile(inner.c_str());
    positionAfterNested = reader.getCurrentFilePosition();
    reader.stopReading();
  };
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
  // FAR (6 bytes), PIR (6) and the first PTR (20) of the outer file were read.
  EXPECT_EQ(positionAfterNested, 32);
  EXPECT_EQ(result, "User initiated abortFinished reading records\n");
  // The inner read delivered all ten of its DTRs, and the outer read delivered nothing after the
  // stop.
  EXPECT_EQ(user.records().back(), "DTR inner 9 #11");
  // The outcome reported is the outer read's abort, not the inner read's normal end.
  EXPECT_EQ(reader.getLastOutcome().status, ReadStatus::Aborted);
}

// Notes the address of every PTR and DTR it receives; throws once from the chosen type.
class AddressUser : public RecordingUser {
 public:
  // Addresses of the delivered records, compared to show that one object per type is reused across
  // reads.
  std::vector<const void*> ptrs, dtrs;
  // Record type to throw from; empty means never throw.
  std::string throwAt;
  void processPtr(PTR* r) override {
    ptrs.push_back(r);
    maybeThrow("PTR");
  }
  void processDtr(DTR* r) override {
    dtrs.push_back(r);
    maybeThrow("DTR");
  }

 private:
  void maybeThrow(const std::string& type) {
    if (throwAt != type) return;
    // Clearing before the throw makes the failure happen once only.
    throwAt.clear();
    throw std::runtime_error("consumer failed");
  }
};

// Three reads run: the first throws at the first PTR, the second at the DTR, and the third
// completes. That gives 1 + 2 + 2 = 5 PTRs and 0 + 1 + 1 = 2 DTRs. Each type arrives at one
// address, even after an exception.
TEST_F(StdfReaderTest, AConsumerThatThrowsLeavesTheReusedRecordsFree) {
  StdfReader reader;
  AddressUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  user.throwAt = "PTR";
  EXPECT_THROW(reader.readFile(path.c_str()), std::runtime_error);
  user.throwAt = "DTR";
  EXPECT_THROW(reader.readFile(path.c_str()), std::runtime_error);
  EXPECT_TRUE(reader.readFile(path.c_str()));
  // Every PTR and every DTR was delivered in the one reused object of its type.
  ASSERT_EQ(user.ptrs.size(), 5u);
  ASSERT_EQ(user.dtrs.size(), 2u);
  for (const void* p : user.ptrs) EXPECT_EQ(p, user.ptrs.front());
  EXPECT_EQ(user.dtrs[1], user.dtrs[0]);
}

// These functions do nothing: readFileByRecord returns true even for null, readCurrentRecord
// returns false, and hasMoreRecords returns true.
TEST_F(StdfReaderTest, RecordByRecordFunctionsAreInert) {
  EXPECT_TRUE(readFileByRecord(path.c_str()));
  unsigned char a = 0, b = 0;
  EXPECT_FALSE(readCurrentRecord(&a, &b));
  EXPECT_TRUE(hasMoreRecords());
  EXPECT_TRUE(readFileByRecord(nullptr));
}

TEST(RealFileTest, Lot2HasItsTrueRecordCounts) {
  const std::string file = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  // The test is skipped, not failed, when the data file is absent.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  StdfReader reader;
  CountingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(file.c_str(), result));
  EXPECT_EQ(result,
            "Handler value::handler length:0\nCard value::card length:0\n"
            "Finished reading records\n")
      << result;
  EXPECT_EQ(user.counts["PIR"], 1569);
  EXPECT_EQ(user.counts["PRR"], 1569);
  EXPECT_EQ(user.counts["PTR"], 52403);
  EXPECT_EQ(user.counts["TSR"], 179);
  EXPECT_EQ(user.counts["GDR"], 785);
  EXPECT_EQ(reader.getCurrentFilePosition(), 4418001);
}

}  // namespace
}  // namespace vantu::testing
