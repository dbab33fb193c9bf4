// The shared reading loop: framing, byte order, selection, MRR handling and damaged input.
#include "input/stdf_format_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// One reader serves all reads of a test; cases that must not inherit earlier interests call
// reset() first.
class ReadingLoopTest : public ::testing::Test {
 protected:
  // Reads `bytes` as a plain file; returns the result value, fills result/out/err.
  bool Read(const Bytes& bytes, const std::string& fileName = "in.stdf") {
    // path changes with each call, so messages that name the file must be built after Read.
    path = dir.file(fileName);
    EXPECT_TRUE(WriteBytes(path, bytes));
    reader.setUser(&user);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool ok = reader.readFile(path.c_str(), result);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  TempDir dir;
  std::string path;
  StdfReader reader;
  RecordingUser user;
  std::string result, out, err;
};

// The lines RecordingUser writes for a little-endian SampleStdf. The FAR's CPU type tracks the
// byte order, which is why the byte-order test rewrites the first line.
const std::vector<std::string> kSampleRecords = {
    "FAR 2 4", "PIR 1 0", "PTR 100 1.5 vdd", "PTR 200 -2.25 idd", "PRR 7", "DTR hello #6", "MRR A"};

TEST_F(ReadingLoopTest, EmptyFileEndsCleanlyWithNoRecords) {
  reader.setUseAllRecords(true);
  EXPECT_TRUE(Read({}));
  EXPECT_EQ(result, "Finished reading records\n");
  // start receives the path as both the file name and the container name, and no record follows.
  EXPECT_EQ(user.events, std::vector<std::string>{"start " + path + "|" + path});
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST_F(ReadingLoopTest, BigAndLittleEndianFilesGiveTheSameRecords) {
  for (int order : {kBigEndian, kLittleEndian}) {
    SCOPED_TRACE(order);
    RecordingUser fresh;
    user = fresh;
    result.clear();
    reader.setUseAllRecords(true);
    EXPECT_TRUE(Read(SampleStdf(order)));
    std::vector<std::string> expected = kSampleRecords;
    expected[0] = "FAR " + std::to_string(order) + " 4";
    EXPECT_EQ(user.records(), expected);
    EXPECT_EQ(result, "Finished reading records\n");
  }
}

// With CPU type 0, nothing is dispatched, not even the FAR, yet the read still succeeds.
TEST_F(ReadingLoopTest, CpuTypeZeroReadsEveryLengthAsZeroAndDispatchesNothing) {
  StdfBuilder b(kLittleEndian);
  b.begin(kFar).u1(0).u1(4).end();
  AddPtr(b, 1, 1.0f, "t");
  reader.setUseAllRecords(true);
  EXPECT_TRUE(Read(b.bytes()));
  EXPECT_TRUE(user.records().empty());
  EXPECT_EQ(result, "Finished reading records\n");
}

TEST_F(ReadingLoopTest, EveryTruncationEndsCleanlyInAHeaderAndFailsInsideData) {
  const Bytes full = SampleStdf(kLittleEndian);
  // Record boundaries of the sample: where each header starts.
  std::vector<size_t> starts;
  // Each header is a 2-byte little-endian length, a type and a subtype, so the next record starts
  // 4 + length bytes later.
  for (size_t pos = 0; pos < full.size(); pos += 4 + (full[pos] | full[pos + 1] << 8)) {
    starts.push_back(pos);
  }
  // Tries every prefix length from 0 up to one byte short of the whole file.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    RecordingUser fresh;
    user = fresh;
    result.clear();
    reader.setUseAllRecords(true);
    bool ok = Read(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
    // Complete records before the cut, and whether the cut lies inside a record's data.
    size_t complete = 0;
    bool insideData = false;
    for (size_t i = 0; i < starts.size(); ++i) {
      size_t end = i + 1 < starts.size() ? starts[i + 1] : full.size();
      if (end <= cut) {
        ++complete;
      } else {
        // A cut within a header's 4 bytes ends cleanly; a cut after them and before the record's
        // end lies inside its data. Example: cut = 5 keeps the FAR header and one data byte,
        // giving complete = 0 and insideData true.
        insideData = cut >= starts[i] + 4 && cut < end;
        break;
      }
    }
    std::vector<std::string> expected(kSampleRecords.begin(),
                                      kSampleRecords.begin() + static_cast<long>(complete));
    EXPECT_EQ(user.records(), expected);
    if (insideData) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(result, "Finished reading records\nInvalid records found in " + path);
      // The length, type and subtype come from the header of the first record not read whole,
      // which is numbered complete + 1 in the message.
      const unsigned len = full[starts[complete]] | full[starts[complete] + 1] << 8;
      const std::string expectedErr = "Less data read than expected for " + std::to_string(len) +
                                      " " + std::to_string(full[starts[complete] + 2]) + " " +
                                      std::to_string(full[starts[complete] + 3]) + " at record " +
                                      std::to_string(complete + 1) + "\n";
      // Without the two bytes after the first header the byte order is not known.
      if (cut > 4) {
        EXPECT_EQ(err, expectedErr);
      }
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(result, "Finished reading records\n");
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(ReadingLoopTest, UnknownRecordTypesAreReportedOrInvalidateTheRead) {
  struct Case {
    RecordCode code;
    bool useAll;
    bool expectedOk;
    std::string expectedErr;
  };
  const Case cases[] = {
      {{3, 10}, true, true, "Invalid record header read with type 3, subtype 10\n"},
      {{1, 99}, true, true, ""},
      {{3, 10}, false, false, ""},
      {{1, 99}, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code.type) + "," + std::to_string(c.code.subtype) +
                 (c.useAll ? " all" : " interest"));
    RecordingUser fresh;
    user = fresh;
    result.clear();
    // Clears the interests left by the previous case.
    reader.reset();
    reader.setUseAllRecords(c.useAll);
    if (!c.useAll) reader.registerInterest(kPtr.type, kPtr.subtype);
    StdfBuilder b;
    b.far();
    // Two data bytes follow the unknown header, and the reader must skip them to reach the PTR.
    b.begin(c.code).u1(1).u1(2).end();
    AddPtr(b, 5, 2.0f, "after");
    EXPECT_EQ(Read(b.bytes()), c.expectedOk);
    EXPECT_EQ(err, c.expectedErr);
    // In every case the PTR after the unknown record still arrives.
    EXPECT_EQ(user.records().back(), "PTR 5 2 after");
    EXPECT_EQ(result, c.expectedOk ? "Finished reading records\n"
                                   : "Finished reading records\nInvalid records found in " + path);
  }
}

TEST_F(ReadingLoopTest, V4_2007RecordsAreSkippedAsKnownTypes) {
  for (bool useAll : {false, true}) {
    SCOPED_TRACE(useAll ? "all records" : "interests");
    RecordingUser fresh;
    user = fresh;
    result.clear();
    reader.reset();
    reader.setUseAllRecords(useAll);
    reader.registerInterest(kPtr.type, kPtr.subtype);
    StdfBuilder b;
    b.far();
    // Every code gets the same small payload. The test expects no error, so the reader passes
    // these records by their length without checking their fields.
    for (const RecordCode& code : kV4_2007RecordCodes) b.begin(code).u1(0).u2(1).cn("x").end();
    AddPtr(b, 5, 2.0f, "after");
    EXPECT_TRUE(Read(b.bytes()));
    EXPECT_EQ(err, "");
    EXPECT_EQ(result, "Finished reading records\n");
    EXPECT_EQ(user.records().back(), "PTR 5 2 after");
    EXPECT_TRUE(reader.getLastOutcome().ok());
    EXPECT_EQ(reader.getLastOutcome().invalidRecords, 0);
  }
}

TEST_F(ReadingLoopTest, WithoutInterestsOnlyStartIsSeenButUnknownTypesStillFail) {
  // Neither all records nor any interest is set, so only the start event is seen.
  EXPECT_TRUE(Read(SampleStdf(kLittleEndian)));
  EXPECT_EQ(user.events.size(), 1u);

  StdfBuilder b;
  // A zero-length record of an unknown type, which still makes the read fail.
  b.far().begin({7, 7}).end();
  result.clear();
  EXPECT_FALSE(Read(b.bytes(), "unknown.stdf"));
  EXPECT_EQ(user.records().size(), 0u);
}

TEST_F(ReadingLoopTest, RecordsAfterAnAcceptedMrrAreNotDispatched) {
  StdfBuilder b;
  b.far();
  AddPtr(b, 1, 1.0f, "before");
  b.begin(kMrr).u4(0).c1("X").end();
  AddPtr(b, 2, 2.0f, "after");
  reader.setUseAllRecords(true);
  EXPECT_TRUE(Read(b.bytes()));
  // The accepted MRR ends dispatching, so the PTR after it is never delivered.
  EXPECT_EQ(user.records(), (std::vector<std::string>{"FAR 2 4", "PTR 1 1 before", "MRR X"}));

  // When the MRR itself is not selected, the records after it still are.
  RecordingUser fresh;
  user = fresh;
  // Clears useAll, left on by the first read, so that only PTRs are selected.
  reader.reset();
  reader.registerInterest(kPtr.type, kPtr.subtype);
  EXPECT_TRUE(Read(b.bytes(), "second.stdf"));
  EXPECT_EQ(user.records(), (std::vector<std::string>{"PTR 1 1 before", "PTR 2 2 after"}));
}

TEST_F(ReadingLoopTest, RecordNumbersCountSkippedHeadersToo) {
  reader.registerInterest(kDtr.type, kDtr.subtype);
  EXPECT_TRUE(Read(SampleStdf(kBigEndian)));
  // Only the DTR is dispatched, yet it is numbered 6 because the five headers before it are
  // counted.
  EXPECT_EQ(user.records(), std::vector<std::string>{"DTR hello #6"});
}

TEST_F(ReadingLoopTest, KnownRecordTypesHoldTheTwentyFiveTypesAndTheSevenOfV4_2007) {
  // 25 record types plus the 7 of V4-2007.
  EXPECT_EQ(knownRecordTypes.size(), 25u + 7u);
  EXPECT_EQ(knownRecordTypes.count({15, 10}), 1u);
  EXPECT_EQ(knownRecordTypes.count({15, 30}), 1u);
  // {1, 99} is not a known type, which is why the unknown-type test above expects no message for
  // it when every record is selected.
  EXPECT_EQ(knownRecordTypes.count({1, 99}), 0u);
}

}  // namespace
}  // namespace vantu::testing
