// Input from memory: the same bytes read from a caller's buffer and from a file give the same
// records, result text, messages, position and outcome: plain, gzip and zip, whole and damaged.
#include "input/stdf_memory_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Everything a read shows to its caller.
struct Seen {
  bool ok = false;
  std::string result, out, err;
  std::vector<std::string> events;
  long position = 0;
  ReadStatus status = ReadStatus::Success;
  DamageKind damage = DamageKind::None;
  std::string damagedInput;
  long long damageOffset = 0, damageRecord = 0, invalidRecords = 0, recordsRead = 0;
};

// Each helper call gets a fresh reader with a recording user and all records enabled, so one read
// cannot leave state behind for the next. Stdout and stderr are captured around the call, then the
// events, the final position and every field of the last outcome are copied into a Seen so that
// two reads can be compared field by field.
template <typename ReadCall>
Seen ReadWith(ReadCall call) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  Seen s;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The call chooses the input (a file path or a buffer). It fills `result` and returns the
  // reader's ok flag.
  s.ok = call(reader, s.result);
  s.out = ::testing::internal::GetCapturedStdout();
  s.err = ::testing::internal::GetCapturedStderr();
  s.events = user.events;
  // This is read after the call has returned, so it is the position where the read ended, not a
  // position reached during the read.
  s.position = reader.getCurrentFilePosition();
  const ReadOutcome& o = reader.getLastOutcome();
  s.status = o.status;
  s.damage = o.damage;
  s.damagedInput = o.damagedInput;
  s.damageOffset = o.damageOffset;
  s.damageRecord = o.damageRecord;
  s.invalidRecords = o.invalidRecords;
  s.recordsRead = o.recordsRead;
  return s;
}

// `file` is the expected side. The memory read must match it in every field, including the message
// text and the damage details.
void ExpectSame(const Seen& file, const Seen& memory) {
  EXPECT_EQ(memory.ok, file.ok);
  EXPECT_EQ(memory.result, file.result);
  EXPECT_EQ(memory.out, file.out);
  EXPECT_EQ(memory.err, file.err);
  EXPECT_EQ(memory.events, file.events);
  EXPECT_EQ(memory.position, file.position);
  EXPECT_EQ(memory.status, file.status);
  EXPECT_EQ(memory.damage, file.damage);
  EXPECT_EQ(memory.damagedInput, file.damagedInput);
  EXPECT_EQ(memory.damageOffset, file.damageOffset);
  EXPECT_EQ(memory.damageRecord, file.damageRecord);
  EXPECT_EQ(memory.invalidRecords, file.invalidRecords);
  EXPECT_EQ(memory.recordsRead, file.recordsRead);
}

// EXPECT_TRUE is used here rather than ASSERT_TRUE, because gtest's ASSERT macros can only be used
// in functions that return void.
Bytes GzipBytes(const Bytes& plain) {
  TempDir dir;
  const std::string path = dir.file("g.gz");
  EXPECT_TRUE(WriteGzip(path, plain));
  const std::string text = ReadFileText(path);
  return Bytes(text.begin(), text.end());
}

// Clamps `size` to the buffer's length, so asking for more bytes than exist returns a whole copy.
// For example, Head of 3 bytes with size 5 gives those 3 bytes.
Bytes Head(const Bytes& bytes, size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

// Enough PTRs that the reading pass grows its chunk to full size and, for gzip, inflates on the
// read-ahead thread and straight into the chunk.
Bytes LargeStdf() {
  // This builds 30002 records: the FAR, 30000 PTRs whose test numbers cycle from 0 to 499, and the
  // MRR.
  StdfBuilder b;
  b.far();
  for (int i = 0; i < 30000; ++i) {
    AddPtr(b, static_cast<uint32_t>(i % 500), static_cast<float>(i), "t" + std::to_string(i));
  }
  b.begin(kMrr).u4(0).c1("Z").end();
  return b.bytes();
}

TEST(MemoryReaderTest, ABufferReadsAsAFileHoldingTheSameBytes) {
  const Bytes sample = SampleStdf(kLittleEndian);
  const Bytes gzip = GzipBytes(sample);
  const Bytes large = LargeStdf();
  const Bytes largeGzip = GzipBytes(large);
  // XORs 40 bytes from the middle of the compressed stream with 0x5A, leaving the gzip header and
  // trailer as they were.
  Bytes corrupt = GzipBytes(large);
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; ++i) corrupt[i] ^= 0x5A;
  StdfBuilder unknown;
  unknown.far();
  // Two records whose type codes the reader does not know: one holds a single byte and one has no
  // data.
  unknown.begin(RecordCode{3, 10}).u1(1).end();
  unknown.begin(RecordCode{1, 99}).end();
  TempDir zipDir;
  auto zipBytes = [&](const std::vector<ZipEntry>& entries) {
    const std::string zip = zipDir.file("a.zip");
    EXPECT_TRUE(WriteZip(zip, entries));
    const std::string text = ReadFileText(zip);
    return Bytes(text.begin(), text.end());
  };
  const Bytes archive = zipBytes({{"a.stdf", sample}, {"notes.txt", {1, 2}}, {"b.std", sample}});
  Bytes corruptArchive = zipBytes({{"a.stdf", large}});
  // In a zip local header, bytes 26 and 27 give the entry name's length in little-endian order,
  // and the fixed part of the header is 30 bytes long. This index is therefore the first byte
  // after the name "a.stdf", which is the entry's data when the header has no extra field.
  corruptArchive[30 + (corruptArchive[26] | corruptArchive[27] << 8)] = 0x07;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"plain", sample},
      {"plain, big-endian", SampleStdf(kBigEndian)},
      {"gzip", gzip},
      {"empty", {}},
      {"one byte of a gzip magic", {31}},
      {"plain, cut inside a record", Head(sample, sample.size() - 12)},
      {"plain, cut inside the last header", Head(sample, sample.size() - 7)},
      {"gzip of a cut stream", GzipBytes(Head(sample, sample.size() - 12))},
      {"gzip, cut inside its compressed data", Head(largeGzip, largeGzip.size() / 2)},
      {"gzip, corrupt compressed data", corrupt},
      {"gzip, two members and trailing bytes", Concat(Concat(gzip, GzipBytes(sample)), {1, 2, 3})},
      {"gzip, bad magic follow-up", {31, 139, 8, 0, 0, 0}},
      {"text-mode damaged", InsertCrBeforeLf(sample)},
      {"records of unknown type", unknown.bytes()},
      {"large plain", large},
      {"large gzip", largeGzip},
      {"zip archive", archive},
      {"zip archive, stored entry cut short", Head(zipBytes({{"a.stdf", large, false}}), 5000)},
      {"zip archive, corrupt entry data", corruptArchive},
      {"zip archive without entries", zipBytes({})},
      {"not a zip archive", {'P', 'K', 0, 0, 1, 2, 3}},
  };
  TempDir dir;
  const std::string path = dir.file("in.stdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same path, so the file read and the memory read see exactly the
    // bytes of `c.bytes`.
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    const Seen file = ReadWith([&](StdfReader& reader, std::string& result) {
      return reader.readFile(path.c_str(), result, false, 0);
    });
    const Seen memory = ReadWith([&](StdfReader& reader, std::string& result) {
      // The path is passed as the buffer's name, so messages and damage reports that name the
      // input can match those of the file read.
      return reader.readFile(c.bytes.data(), c.bytes.size(), path.c_str(), result);
    });
    ExpectSame(file, memory);
  }
}

TEST(MemoryReaderTest, TheNameStandsForTheFileInStartAndInMessages) {
  const Bytes sample = SampleStdf(kLittleEndian);
  const Bytes cut = Head(sample, sample.size() - 12);
  const Seen memory = ReadWith([&](StdfReader& reader, std::string& result) {
    return reader.readFile(cut.data(), cut.size(), "upload.stdf", result);
  });
  EXPECT_FALSE(memory.ok);
  // The name supplied by the caller appears in both parts of the start event.
  EXPECT_EQ(memory.events.front(), "start upload.stdf|upload.stdf");
  EXPECT_TRUE(memory.result.ends_with("Invalid records found in upload.stdf")) << memory.result;
  EXPECT_EQ(memory.damagedInput, "upload.stdf");
}

TEST(MemoryReaderTest, TheFollowOptionDoesNotMakeABufferWaitForItsMrr) {
  const Bytes sample = SampleStdf(kLittleEndian);
  // With the follow option a file read waits for its MRR. A buffer cannot grow, so here the read
  // must end at the buffer's end and still report success.
  const Bytes noMrr = Head(sample, sample.size() - 9);
  StdfReader reader;
  reader.setUseAllRecords(true);
  reader.setDoNotStopWithoutMrr(true);
  std::string result;
  EXPECT_TRUE(reader.readFile(noMrr.data(), noMrr.size(), "growing.stdf", result));
  EXPECT_EQ(result, "Finished reading records\n");
  EXPECT_EQ(reader.getLastOutcome().status, ReadStatus::Success);
}

TEST(MemoryReaderTest, AnEmptyBufferMayComeWithoutData) {
  StdfReader reader;
  std::string result;
  // A null data pointer and a null name are accepted when the size is zero.
  EXPECT_TRUE(reader.readFile(nullptr, 0, nullptr, result));
  EXPECT_EQ(result, "Finished reading records\n");
}

}  // namespace
}  // namespace vantu::testing
