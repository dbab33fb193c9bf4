// The outcome value of a read: success, inputs cut short, invalid headers and records, aborts,
// inputs that cannot be opened and damaged zip entries, with the place of the first damage.
#include "input/read_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Gives the word for each of the four statuses that Describe prints; the trailing "?" is reached
// only by a value outside the listed enumerators, so the function returns on every path.
const char* StatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::Success:
      return "Success";
    case ReadStatus::CannotOpen:
      return "CannotOpen";
    case ReadStatus::Damaged:
      return "Damaged";
    case ReadStatus::Aborted:
      return "Aborted";
  }
  return "?";
}

// Gives the word for each of the five damage kinds that Describe prints, with "?" for any other
// value.
const char* DamageName(DamageKind kind) {
  switch (kind) {
    case DamageKind::None:
      return "None";
    case DamageKind::InvalidHeader:
      return "InvalidHeader";
    case DamageKind::CutShort:
      return "CutShort";
    case DamageKind::InvalidRecords:
      return "InvalidRecords";
    case DamageKind::Unreadable:
      return "Unreadable";
  }
  return "?";
}

// Every field of an outcome on one line, so that a mismatch shows all of them.
std::string Describe(const ReadOutcome& o) {
  // The field order and separators are fixed, and every expected string in the tests below is
  // spelled in this format, so a change here means rewriting them all. When no damage is placed,
  // the tests expect "in=" to be empty and offset and record to be -1.
  return std::string(StatusName(o.status)) + " " + DamageName(o.damage) + " in=" + o.damagedInput +
         " offset=" + std::to_string(o.damageOffset) + " record=" + std::to_string(o.damageRecord) +
         " invalid=" + std::to_string(o.invalidRecords) + " read=" + std::to_string(o.recordsRead);
}

// The sample stream (FAR, PIR, PTR, PTR, PRR, DTR, MRR) and the offset of each record's header.
struct Sample {
  // The whole stream, written little-endian.
  Bytes bytes;
  // One entry per record header in stream order, inserted unknown records included, so offsets[i]
  // is where record i + 1 (1-based) starts.
  std::vector<size_t> offsets;
};

// unknownAfter holds 0-based sample indexes. Each entry adds an unknown record (type 3, subtype
// 10, one data byte) right after that sample record. Example: {1, 4} puts one after the PIR and
// one after the PRR, giving 9 offsets, with offsets[2] the first unknown record. A repeated index
// adds one unknown record per repeat.
Sample MakeSample(const std::vector<size_t>& unknownAfter = {}) {
  StdfBuilder b(kLittleEndian);
  Sample s;
  auto next = [&](size_t index) {
    for (size_t after : unknownAfter) {
      if (after + 1 == index) {
        // Taken before begin(), so it is the offset of the unknown record's header.
        s.offsets.push_back(b.bytes().size());
        b.begin(RecordCode{3, 10}).u1(7).end();
      }
    }
    // Taken after any inserted unknown record, so it points at the sample record's own header.
    s.offsets.push_back(b.bytes().size());
  };
  next(0);
  b.far();
  next(1);
  b.begin(kPir).u1(1).u1(0).end();
  next(2);
  AddPtr(b, 100, 1.5f, "vdd");
  next(3);
  AddPtr(b, 200, -2.25f, "idd");
  next(4);
  b.begin(kPrr).u1(1).u1(0).u1(0).u2(2).u2(7).u2(7).end();
  next(5);
  AddDtr(b, "hello");
  next(6);
  b.begin(kMrr).u4(0).c1("A").end();
  s.bytes = b.bytes();
  return s;
}

// One reader serves every Read of a test, so each read must replace the outcome left by the one
// before.
class ReadOutcomeTest : public ::testing::Test {
 protected:
  // Reads `path` with every record selected (or only the FAR), keeping result and outcome.
  bool Read(const std::string& file, bool useAll = true) {
    reader.setUser(&user);
    reader.setUseAllRecords(useAll);
    // With useAll off, only the FAR is selected and every other known record is read but not
    // dispatched.
    if (!useAll) reader.registerInterest(kFar.type, kFar.subtype);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // readFile reports its status text in result. Stdout is captured to keep it out of the test
    // log, and stderr is kept for assertions.
    const bool ok = reader.readFile(file.c_str(), result);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  TempDir dir;
  // Initialised from dir, so dir must stay declared before path.
  std::string path = dir.file("lot.stdf");
  StdfReader reader;
  RecordingUser user;
  std::string result, out, err;
};

TEST_F(ReadOutcomeTest, ACompleteFileEndsInSuccessWithItsRecordCount) {
  ASSERT_TRUE(WriteBytes(path, MakeSample().bytes));
  EXPECT_TRUE(Read(path));
  // read=7 counts every record of the sample.
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "Success None in= offset=-1 record=-1 invalid=0 read=7");
  EXPECT_TRUE(reader.getLastOutcome().ok());
  EXPECT_EQ(reader.getLastOutcome().damageText(path), "");
}

TEST_F(ReadOutcomeTest, AnInputCutShortIsDamagedAtTheHeaderOfTheCutRecord) {
  const Sample sample = MakeSample();
  struct Case {
    const char* what;
    size_t keep;  // bytes kept of the sample
    bool gzip;
    bool useAll;
    bool ok;
    size_t record;  // 1-based number of the cut record
  };
  // The header of record 4; adding 9 keeps its 4 header bytes and 5 bytes of its data, so the cut
  // falls inside that record's data.
  const size_t secondPtr = sample.offsets[3];
  // mrr + 2 keeps half of the MRR's 4-byte header, so that cut falls inside a header.
  const size_t mrr = sample.offsets[6];
  const Case cases[] = {
      {"data of a selected record", secondPtr + 9, false, true, false, 4},
      {"data of a selected record, gzip", secondPtr + 9, true, true, false, 4},
      {"data of a record not selected", secondPtr + 9, false, false, true, 4},
      {"a header at the very end", mrr + 2, false, true, true, 7},
      {"a header at the very end, gzip", mrr + 2, true, true, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(c.keep));
    ASSERT_TRUE(c.gzip ? WriteGzip(path, cut) : WriteBytes(path, cut));
    result.clear();
    EXPECT_EQ(Read(path, c.useAll), c.ok);
    // The outcome places the damage at the header of the cut record, not at the cut itself. The
    // records read before it number record - 1.
    const size_t offset = sample.offsets[c.record - 1];
    EXPECT_EQ(Describe(reader.getLastOutcome()),
              "Damaged CutShort in=" + path + " offset=" + std::to_string(offset) + " record=" +
                  std::to_string(c.record) + " invalid=0 read=" + std::to_string(c.record - 1));
    EXPECT_EQ(reader.getLastOutcome().damageText(path),
              path + " is cut short at byte " + std::to_string(offset) + " (record " +
                  std::to_string(c.record) + "): that record and everything after it are lost");
    // The texts stay as they were: only a selected record cut short is reported in them.
    EXPECT_EQ(result.find("Invalid records found in ") != std::string::npos, !c.ok) << result;
  }
}

TEST_F(ReadOutcomeTest, RecordsOfUnknownTypeAreCountedAndTheFirstIsPlaced) {
  // The two unknown records become records 3 and 7, which is why record=3 and read=9 below.
  const Sample sample = MakeSample({1, 4});  // after the PIR and after the PRR
  ASSERT_TRUE(WriteBytes(path, sample.bytes));
  // Only the FAR is selected, so the unknown records count as invalid and the read returns false.
  EXPECT_FALSE(Read(path, false));
  EXPECT_TRUE(result.ends_with("Invalid records found in " + path)) << result;
  EXPECT_EQ(Describe(reader.getLastOutcome()), "Damaged InvalidRecords in=" + path +
                                                   " offset=" + std::to_string(sample.offsets[2]) +
                                                   " record=3 invalid=2 read=9");
  EXPECT_EQ(reader.getLastOutcome().damageText(path),
            path + " holds 2 invalid records, the first at byte " +
                std::to_string(sample.offsets[2]) + " (record 3): they were skipped");
}

TEST_F(ReadOutcomeTest, ACorruptCompressedStreamIsAnInvalidHeader) {
  StdfBuilder b;
  b.far();
  // 400 PTRs make the compressed stream long enough that the flipped bytes in its middle land in
  // deflate data rather than in the gzip header or trailer.
  for (int i = 0; i < 400; ++i) AddPtr(b, static_cast<uint32_t>(i), 0.5f, "t" + std::to_string(i));
  ASSERT_TRUE(WriteGzip(path, b.bytes()));
  const std::string text = ReadFileText(path);
  Bytes gz(text.begin(), text.end());
  // XORs 40 bytes from the middle of the compressed file.
  for (size_t i = gz.size() / 2; i < gz.size() / 2 + 40; ++i) gz[i] ^= 0x5A;
  ASSERT_TRUE(WriteBytes(path, gz));
  EXPECT_FALSE(Read(path));
  EXPECT_NE(err.find("Invalid header found\n"), std::string::npos) << err;
  // zlib inflates ahead of the reads: the first read of this small file meets the damage.
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "Damaged InvalidHeader in=" + path + " offset=0 record=1 invalid=0 read=0");
}

// The read still returns true, and read=3 counts the FAR, the PIR and the first PTR, which
// triggered the stop.
TEST_F(ReadOutcomeTest, AStoppedReadIsAborted) {
  ASSERT_TRUE(WriteBytes(path, MakeSample().bytes));
  user.onRecord = [&](const std::string& line) {
    // rfind with position 0 tests for a prefix; the callback fires once the PTR line is already in
    // events.
    if (line.rfind("PTR", 0) == 0) reader.stopReading();
  };
  EXPECT_TRUE(Read(path));
  EXPECT_EQ(result, "User initiated abortFinished reading records\n");
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "Aborted None in= offset=-1 record=-1 invalid=0 read=3");
}

TEST_F(ReadOutcomeTest, AMissingFileCannotBeOpened) {
  const std::string missing = dir.file("missing.stdf");
  ASSERT_TRUE(WriteBytes(path, MakeSample().bytes));
  EXPECT_TRUE(Read(path));  // a read before does not leave its outcome behind
  // The outcome now names the missing path, with zero records read.
  EXPECT_FALSE(Read(missing));
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "CannotOpen None in=" + missing + " offset=-1 record=-1 invalid=0 read=0");
}

TEST_F(ReadOutcomeTest, ADamagedZipEntryIsNamedAndTheOtherEntriesAreStillRead) {
  const Sample sample = MakeSample();
  const size_t secondPtr = sample.offsets[3];
  // Entry b is cut inside the data of its second PTR (record 4), like the cut-short cases above.
  const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(secondPtr + 9));
  const std::string zip = dir.file("lots.zip");
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", sample.bytes}, {"b.stdf", cut}, {"c.stdf", sample.bytes}}));
  EXPECT_FALSE(Read(zip));
  // a and c give 7 records each and b gives the 3 before its cut.
  EXPECT_EQ(user.records().size(), 7u + 3u + 7u);
  // in= names the entry, not the archive, and the offset is within that entry. read=17 counts
  // records across all three entries.
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "Damaged CutShort in=b.stdf offset=" + std::to_string(secondPtr) +
                " record=4 invalid=0 read=17");
}

TEST_F(ReadOutcomeTest, AZipEntryThatFailsItsReadIsUnreadable) {
  StdfBuilder big;
  big.far();
  // Fifty PTRs give the entry enough data to be stored deflated.
  for (int i = 0; i < 50; ++i) AddPtr(big, static_cast<uint32_t>(i), 1.0f, "t");
  const std::string zip = dir.file("lots.zip");
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", big.bytes()}}));
  const std::string text = ReadFileText(zip);
  Bytes bytes(text.begin(), text.end());
  // The data of the first entry starts after its local header, name and extra field.
  const size_t data = 30 + (bytes[26] | bytes[27] << 8) + (bytes[28] | bytes[29] << 8);
  bytes[data] = 0x07;  // a final deflate block of the reserved type
  ASSERT_TRUE(WriteBytes(zip, bytes));
  EXPECT_FALSE(Read(zip));
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "Damaged Unreadable in=a.stdf offset=0 record=1 invalid=0 read=0");
}

TEST_F(ReadOutcomeTest, AZipEntryThatCannotBeOpenedIsNamed) {
  const std::string zip = dir.file("lots.zip");
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", MakeSample().bytes}}));
  const std::string text = ReadFileText(zip);
  Bytes bytes(text.begin(), text.end());
  // Scans for the central directory signature "PK\1\2"; a local header starts with "PK\3\4", so it
  // is not matched.
  size_t central = 0;
  while (!(bytes[central] == 'P' && bytes[central + 1] == 'K' && bytes[central + 2] == 1 &&
           bytes[central + 3] == 2)) {
    ++central;
  }
  // Byte 10 of a central directory header is the entry's compression method, so the archive lists
  // the entry but it cannot be opened.
  bytes[central + 10] = 99;  // an unknown compression method
  ASSERT_TRUE(WriteBytes(zip, bytes));
  EXPECT_FALSE(Read(zip));
  EXPECT_EQ(Describe(reader.getLastOutcome()),
            "CannotOpen None in=a.stdf offset=-1 record=-1 invalid=0 read=0");
}

}  // namespace
}  // namespace vantu::testing
