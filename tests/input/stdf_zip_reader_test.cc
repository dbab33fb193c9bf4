// Zip archives: entry selection, per-entry outputs with the ".list" file, and damaged entries.
#include "input/stdf_zip_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Read runs one StdfReader with all records over the archive. It keeps stdout, stderr and the
// final position for the checks.
class ZipReaderTest : public ::testing::Test {
 protected:
  bool Read(bool outputPerEntry, bool withUser = true) {
    StdfReader reader;
    if (withUser) reader.setUser(&user);
    reader.setUseAllRecords(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Start position 0 keeps the archive test, unlike the 4 used in the reader test.
    bool ok = reader.readFile(zip.c_str(), result, outputPerEntry, 0);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    position = reader.getCurrentFilePosition();
    return ok;
  }
  Bytes ArchiveBytes() {
    std::string text = ReadFileText(zip);
    return Bytes(text.begin(), text.end());
  }
  // Offset of the n-th (from 0) header with the given signature ("PK\1\2" central, "PK\3\4"
  // local).
  static size_t FindHeader(const Bytes& bytes, unsigned char kind, int n) {
    // The scan goes byte by byte. The && chain evaluates n-- only on a full signature match, so
    // the n-th match is returned. bytes.size() means none was found, which callers check with
    // ASSERT_LT.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
      if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == kind &&
          bytes[i + 3] == kind + 1 && n-- == 0) {
        return i;
      }
    }
    return bytes.size();
  }

  TempDir dir;
  std::string zip = dir.file("lots.zip");
  RecordingUser user;
  std::string result, out, err;
  long position = -1;
};

// The result is a FAR, one PTR with the given test number and text "t", and an MRR printed as "Z".
Bytes SmallStdf(uint32_t testNum) {
  StdfBuilder b;
  b.far();
  AddPtr(b, testNum, 1.0f, "t");
  b.begin(kMrr).u4(0).c1("Z").end();
  return b.bytes();
}

// Entries with an STDF-like suffix are read, whatever their case. Other files print "file:" then
// "Skip", and the Skip lines also go into result. The directory entry "d/" gets no line at all.
TEST_F(ZipReaderTest, StdfEntriesAreReadAndOthersSkipped) {
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", SmallStdf(1)},
                             {"b.STD", SmallStdf(2), false},
                             {"c.txt", {'x'}},
                             {"d/", {}},
                             {"README", {'r'}},
                             {"e.std_1", SmallStdf(3)}}));
  EXPECT_TRUE(Read(false));
  EXPECT_EQ(out,
            "file:a.stdf\nfile:b.STD\nfile:c.txt\nSkip c.txt\nfile:README\nSkip README\n"
            "file:e.std_1\n");
  EXPECT_EQ(result,
            "Finished reading records\nFinished reading records\nSkip c.txt\nSkip README\n"
            "Finished reading records\n");
  const std::vector<std::string> expected = {
      "start a.stdf|" + zip,  "FAR 2 4", "PTR 1 1 t", "MRR Z", "printOutput 1",
      "start b.STD|" + zip,   "FAR 2 4", "PTR 2 1 t", "MRR Z", "printOutput 1",
      "start e.std_1|" + zip, "FAR 2 4", "PTR 3 1 t", "MRR Z", "printOutput 1"};
  EXPECT_EQ(user.events, expected);
  EXPECT_EQ(position, 0);
}

// Only the text after the last dot is tested, case-insensitively. One trailing dot passes
// ("a.std.") but two do not. A name with no dot, another final suffix, or a path part after the
// suffix fails.
TEST_F(ZipReaderTest, EntryNamesAreTestedOnTheirLastDottedPiece) {
  struct Case {
    const char* name;
    bool stdf;
  };
  const Case cases[] = {{"a.stdf", true},     {"A.STDF", true},    {"x.Std_1", true},
                        {"a.std.", true},     {".std", true},      {"README", false},
                        {"std", false},       {"a.std.gz", false}, {"a.std..", false},
                        {"dir.std/x", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(StdfZipReader::isStdfEntryName(c.name), c.stdf) << c.name;
  }
}

// An empty archive returns true, prints nothing, never calls the consumer and leaves result as it
// was.
TEST_F(ZipReaderTest, EmptyArchiveLeavesTheResultUnchanged) {
  ASSERT_TRUE(WriteZip(zip, {}));
  result = "x";
  EXPECT_TRUE(Read(false));
  EXPECT_EQ(result, "x");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(user.events.empty());
}

// Each read entry's output is its base name, "_", and the consumer's file name, placed in that
// file's directory. For example, "w1/L1.stdf" with "C:\out\all.csv" gives
// "C:\out\L1.stdf_all.csv". The ".list" beside the archive has a "name" header and one line per
// output; skipped notes.txt gets none.
TEST_F(ZipReaderTest, OutputPerEntryNamesEachOutputAndListsThem) {
  ASSERT_TRUE(WriteZip(
      zip, {{"w1/L1.stdf", SmallStdf(1)}, {"notes.txt", {'n'}}, {"L2.std", SmallStdf(2)}}));
  user.outputName = "C:\\out\\all.csv";
  EXPECT_TRUE(Read(true));
  const std::vector<std::string> expected = {"output C:\\out\\L1.stdf_all.csv",
                                             "start w1/L1.stdf|" + zip,
                                             "FAR 2 4",
                                             "PTR 1 1 t",
                                             "MRR Z",
                                             "printOutput 1",
                                             "finish 1",
                                             "output C:\\out\\L2.std_all.csv",
                                             "start L2.std|" + zip,
                                             "FAR 2 4",
                                             "PTR 2 1 t",
                                             "MRR Z",
                                             "printOutput 1",
                                             "finish 1"};
  EXPECT_EQ(user.events, expected);
  EXPECT_EQ(ReadFileText(zip + ".list"),
            "name\nC:\\out\\L1.stdf_all.csv\nC:\\out\\L2.std_all.csv\n");
}

// With no directory in the output name, the entry's output name has none either:
// "L1.stdf_all.csv".
TEST_F(ZipReaderTest, OutputPerEntryWithABareOutputNameKeepsTheCurrentDirectory) {
  ASSERT_TRUE(WriteZip(zip, {{"w1/L1.stdf", SmallStdf(1)}}));
  user.outputName = "all.csv";
  EXPECT_TRUE(Read(true));
  EXPECT_EQ(user.events.front(), "output L1.stdf_all.csv");
  EXPECT_EQ(ReadFileText(zip + ".list"), "name\nL1.stdf_all.csv\n");
}

// Without a consumer no output names exist, so the list holds only its header.
TEST_F(ZipReaderTest, OutputPerEntryWithoutConsumerWritesOnlyTheListHeader) {
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", SmallStdf(1)}}));
  EXPECT_TRUE(Read(true, false));
  EXPECT_EQ(ReadFileText(zip + ".list"), "name\n");
  EXPECT_EQ(result, "Finished reading records\n");
}

TEST_F(ZipReaderTest, EntryThatCannotBeOpenedEndsTheWalk) {
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", SmallStdf(1)}, {"b.stdf", SmallStdf(2)}}));
  Bytes bytes = ArchiveBytes();
  // In the ZIP central directory header, the compression method is the two bytes at offset 10
  // after the signature.
  size_t central = FindHeader(bytes, 1, 0);
  ASSERT_LT(central, bytes.size());
  bytes[central + 10] = 99;  // an unknown compression method
  ASSERT_TRUE(WriteBytes(zip, bytes));
  // The open failure ends the walk: readFile returns false and result holds only the open message.
  // The consumer still gets printOutput and finish for a.stdf, b.stdf is never started, and the
  // list gets no name.
  EXPECT_FALSE(Read(true));
  EXPECT_EQ(out, "file:a.stdf\ncould not open file\nCould not open a.stdf\n");
  EXPECT_EQ(result, "Could not open a.stdf");
  // The consumer still gets its output calls for the entry; b.stdf is never started.
  user.outputName.clear();
  EXPECT_EQ(user.events,
            (std::vector<std::string>{"start a.stdf|" + zip, "printOutput 1", "finish 1"}));
  EXPECT_EQ(ReadFileText(zip + ".list"), "name\n");
}

TEST_F(ZipReaderTest, CorruptEntryDataReportsTheErrorAndEndsTheWalk) {
  StdfBuilder big;
  big.far();
  for (int i = 0; i < 50; ++i) AddPtr(big, static_cast<uint32_t>(i), 1.0f, "t");
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", big.bytes()}, {"b.stdf", SmallStdf(2)}}));
  Bytes bytes = ArchiveBytes();
  const size_t local = FindHeader(bytes, 3, 0);
  // Entry data starts 30 bytes after the local header signature, plus the name length (bytes
  // 26–27) and the extra-field length (28–29), both little-endian. With a 6-byte name and no extra
  // field that is local + 36.
  const size_t data = local + 30 + (bytes[local + 26] | bytes[local + 27] << 8) +
                      (bytes[local + 28] | bytes[local + 29] << 8);
  bytes[data] = 0x07;  // a final deflate block of the reserved type
  ASSERT_TRUE(WriteBytes(zip, bytes));
  EXPECT_FALSE(Read(false));
  // The inflate failure is printed as an error code and ends the walk. The consumer gets start and
  // printOutput for a.stdf but no records, and b.stdf is never read.
  EXPECT_EQ(out, "file:a.stdf\nerror -3\n");
  EXPECT_EQ(user.events, (std::vector<std::string>{"start a.stdf|" + zip, "printOutput 1"}));
}

TEST_F(ZipReaderTest, AnEntryCutShortFailsTheReadAndTheWalkGoesOn) {
  Bytes cut = SmallStdf(1);
  // The MRR is 4 header bytes + 4 + 1 = 9 bytes, so cutting 12 removes it and the PTR's last 3
  // bytes.
  cut.resize(cut.size() - 12);  // inside the PTR's data
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", cut}, {"b.stdf", SmallStdf(2)}}));
  EXPECT_FALSE(Read(false));
  // The cut entry makes readFile return false, but the walk goes on. a.stdf delivers only its FAR
  // and adds "Invalid records found in a.stdf", and b.stdf is read in full.
  EXPECT_EQ(result,
            "Finished reading records\nInvalid records found in a.stdfFinished reading records\n");
  EXPECT_EQ(user.records(), (std::vector<std::string>{"FAR 2 4", "FAR 2 4", "PTR 2 1 t", "MRR Z"}));
}

TEST_F(ZipReaderTest, AbsurdEntrySizesEndWithoutCrashing) {
  ASSERT_TRUE(WriteZip(zip, {{"a.stdf", SmallStdf(1), false}, {"b.stdf", SmallStdf(2)}}));
  Bytes bytes = ArchiveBytes();
  for (unsigned char kind : {1, 3}) {
    size_t at = FindHeader(bytes, kind, 0);
    // Compressed and uncompressed sizes sit at offsets 20 and 24 in the central header and 18 and
    // 22 in the local header. The 8 bytes written cover both, each becoming 0xF0F0F0F0, about
    // 4.04e9.
    size_t sizes = at + (kind == 1 ? 20 : 18);
    for (size_t i = sizes; i < sizes + 8; ++i) bytes[i] = 0xF0;  // both sizes near 4 GiB
  }
  ASSERT_TRUE(WriteBytes(zip, bytes));
  EXPECT_FALSE(Read(false));
  EXPECT_EQ(out.rfind("file:a.stdf\n", 0), 0u);
  // Only an error line and a false return are required; the exact code is not fixed.
  EXPECT_NE(out.find("error -"), std::string::npos) << out;
}

TEST_F(ZipReaderTest, NotAnArchiveIsReportedAsNotFound) {
  // The bytes start with "PK" but hold no archive structure, so readFile reports "not found" and
  // leaves result empty.
  ASSERT_TRUE(WriteBytes(zip, {'P', 'K', 0, 0, 1, 2, 3}));
  EXPECT_FALSE(Read(false));
  EXPECT_EQ(out, zip + ": not found\n");
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace vantu::testing
