// Plain and gzip input: compression, text-mode repair, resuming at a position, following a
// file that is still being written, and damaged gzip streams.
#include "input/stdf_gzip_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

struct ReadOutcome {
  bool ok = false;
  std::string result, out, err;
  std::vector<std::string> records;
};

ReadOutcome ReadAll(const std::string& path, long startPosition = 0) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  ReadOutcome o;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  o.ok = reader.readFile(path.c_str(), o.result, false, startPosition);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  o.records = user.records();
  return o;
}

TEST(GzipReaderTest, GzipFileGivesTheSameRecordsAsItsPlainForm) {
  TempDir dir;
  const Bytes bytes = SampleStdf(kBigEndian);
  ASSERT_TRUE(WriteBytes(dir.file("a.stdf"), bytes));
  ASSERT_TRUE(WriteGzip(dir.file("a.stdf.gz"), bytes));
  ReadOutcome plain = ReadAll(dir.file("a.stdf"));
  ReadOutcome gz = ReadAll(dir.file("a.stdf.gz"));
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(gz.ok);
  EXPECT_EQ(plain.records.size(), 7u);
  EXPECT_EQ(gz.records, plain.records);
  EXPECT_EQ(gz.result, "Finished reading records\n");
}

// Texts full of line feeds and carriage returns, with record lengths of 10 and 13 as well.
Bytes LineEndHeavyStdf() {
  StdfBuilder b(kLittleEndian);
  b.far();
  AddDtr(b, "one\ntwo\n");          // line feeds inside the data
  AddDtr(b, "a\rb");                // a carriage return followed by another byte
  AddDtr(b, "ends in cr\r");        // a CR that ends a read, next byte is not a LF
  AddDtr(b, "crlf\r\n");            // a genuine CR LF pair
  AddDtr(b, "\n\n\n\n\n\n\n\n\n");  // REC_LEN 10: the header itself holds a line feed
  AddDtr(b, "twelve bytes");        // REC_LEN 13
  AddPtr(b, 10, 0.0f, "\r");        // TEST_NUM 10
  AddDtr(b, "last\r");              // the file's last byte is a carriage return
  return b.bytes();
}

TEST(GzipReaderTest, TextModeDamagedFileIsReadAsTheRepairedFile) {
  TempDir dir;
  const Bytes original = LineEndHeavyStdf();
  const Bytes damaged = InsertCrBeforeLf(original);
  ASSERT_NE(damaged.size(), original.size());
  ASSERT_EQ(damaged[3], 13);  // the FAR's REC_SUB became a carriage return
  ASSERT_TRUE(WriteBytes(dir.file("good.stdf"), original));
  ASSERT_TRUE(WriteBytes(dir.file("damaged.stdf"), damaged));
  ASSERT_TRUE(WriteGzip(dir.file("damaged.stdf.gz"), damaged));
  ReadOutcome good = ReadAll(dir.file("good.stdf"));
  ASSERT_TRUE(good.ok);
  ASSERT_EQ(good.records.size(), 9u);
  for (const char* name : {"damaged.stdf", "damaged.stdf.gz"}) {
    SCOPED_TRACE(name);
    ReadOutcome repaired = ReadAll(dir.file(name));
    EXPECT_TRUE(repaired.ok);
    EXPECT_EQ(repaired.records, good.records);
    EXPECT_EQ(repaired.result, "Finished reading records\n");
    EXPECT_EQ(repaired.err, "");
  }
}

TEST(GzipReaderTest, LargeDamagedFileIsRepairedAcrossReadAheadBoundaries) {
  // Enough records for many read-ahead chunks, with line feeds at every offset modulo 7.
  StdfBuilder b(kBigEndian);
  b.far();
  for (int i = 0; i < 40000; ++i) {
    std::string text(static_cast<size_t>(i % 23 + 1), 'x');
    text[static_cast<size_t>(i) % text.size()] = '\n';
    if (i % 5 == 0) text += "\r";
    AddPtr(b, static_cast<uint32_t>(i), 10.0f, text);
  }
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("good.stdf"), b.bytes()));
  ASSERT_TRUE(WriteBytes(dir.file("damaged.stdf"), InsertCrBeforeLf(b.bytes())));
  ASSERT_TRUE(WriteGzip(dir.file("damaged.stdf.gz"), InsertCrBeforeLf(b.bytes())));
  ReadOutcome good = ReadAll(dir.file("good.stdf"));
  ASSERT_EQ(good.records.size(), 40001u);
  for (const char* name : {"damaged.stdf", "damaged.stdf.gz"}) {
    SCOPED_TRACE(name);
    ReadOutcome repaired = ReadAll(dir.file(name));
    EXPECT_TRUE(repaired.ok);
    EXPECT_TRUE(repaired.records == good.records);
  }
}

TEST(GzipReaderTest, TruncatedGzipFileDeliversTheRecordsBeforeTheCut) {
  StdfBuilder b;
  b.far();
  for (int i = 0; i < 5000; ++i) AddPtr(b, static_cast<uint32_t>(i), 1.0f, "t" + std::to_string(i));
  TempDir dir;
  const std::string path = dir.file("cut.stdf.gz");
  ASSERT_TRUE(WriteGzip(path, b.bytes()));
  std::string gz = ReadFileText(path);
  WriteFileText(path, gz.substr(0, gz.size() / 2));
  ReadOutcome o = ReadAll(path);
  EXPECT_GT(o.records.size(), 100u);
  EXPECT_LT(o.records.size(), 5001u);
  // Every record delivered is complete and in order.
  for (size_t i = 1; i < o.records.size(); ++i) {
    EXPECT_EQ(o.records[i].rfind("PTR " + std::to_string(i - 1) + " 1 t", 0), 0u) << i;
  }
}

// Stops the read once `stopAfter` records were seen, noting the position at that moment.
struct StoppingUser : RecordingUser {
  StdfReader* reader = nullptr;
  size_t stopAfter = 0;
  long positionInside = -2;
  void check() {
    if (records().size() == stopAfter) {
      positionInside = reader->getCurrentFilePosition();
      reader->stopReading();
    }
  }
};

TEST(GzipReaderTest, ReadingResumesWhereAStoppedReadEnded) {
  TempDir dir;
  for (const char* name : {"r.stdf", "r.stdf.gz"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const Bytes bytes = SampleStdf(kLittleEndian);
    ASSERT_TRUE(std::string(name).ends_with(".gz") ? WriteGzip(path, bytes)
                                                   : WriteBytes(path, bytes));
    StdfReader reader;
    StoppingUser user;
    user.reader = &reader;
    user.stopAfter = 4;  // FAR, PIR, PTR, PTR
    user.onRecord = [&](const std::string&) { user.check(); };
    reader.setUser(&user);
    reader.setUseAllRecords(true);
    EXPECT_EQ(reader.getCurrentFilePosition(), -1);
    std::string result;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(reader.readFile(path.c_str(), result));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, "User initiated abortFinished reading records\n");
    EXPECT_EQ(user.records().size(), 4u);
    const long position = reader.getCurrentFilePosition();
    EXPECT_EQ(position, user.positionInside);
    EXPECT_EQ(position, 6 + 6 + 2 * (4 + 16));  // FAR, PIR and two PTRs of 16 data bytes

    ReadOutcome rest = ReadAll(path, position);
    EXPECT_TRUE(rest.ok);
    EXPECT_EQ(rest.out, "Seeked to " + std::to_string(position) + "\n");
    // The record counter starts at the first header after the offset: the DTR is record 2.
    EXPECT_EQ(rest.records, (std::vector<std::string>{"PRR 7", "DTR hello #2", "MRR A"}));
  }
}

TEST(GzipReaderTest, NegativeStartPositionReadsFromTheStart) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("n.stdf"), SampleStdf(kLittleEndian)));
  ReadOutcome o = ReadAll(dir.file("n.stdf"), -5);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.records.size(), 7u);
}

TEST(GzipReaderTest, FollowModeReadsAGrowingFileUntilItsMrr) {
  TempDir dir;
  const std::string path = dir.file("growing.stdf");
  const Bytes all = SampleStdf(kLittleEndian);
  // The writer delivers the file in pieces: a header split in two, a record split inside its
  // data, then the rest with the MRR.
  const std::vector<size_t> cuts = {8, 15, 30, all.size()};
  ASSERT_TRUE(WriteBytes(path, Bytes(all.begin(), all.begin() + static_cast<long>(cuts[0]))));
  std::thread writer([&] {
    for (size_t i = 1; i < cuts.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      FILE* f = std::fopen(path.c_str(), "ab");
      std::fwrite(all.data() + cuts[i - 1], 1, cuts[i] - cuts[i - 1], f);
      std::fclose(f);
    }
  });
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  reader.setDoNotStopWithoutMrr(true);
  // A watchdog keeps a broken follow mode from hanging the test run.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) reader.stopReading();
  });
  std::string result;
  auto started = std::chrono::steady_clock::now();
  bool ok = reader.readFile(path.c_str(), result);
  auto elapsed = std::chrono::steady_clock::now() - started;
  done = true;
  writer.join();
  watchdog.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, "Finished reading records\n");
  EXPECT_EQ(user.records().size(), 7u);
  EXPECT_EQ(user.records().back(), "MRR A");
  EXPECT_GE(elapsed, std::chrono::milliseconds(800));
}

TEST(GzipReaderTest, FollowModeWithoutMrrEndsWhenAnotherThreadStopsIt) {
  TempDir dir;
  const std::string path = dir.file("endless.stdf");
  StdfBuilder b;
  b.far();
  AddPtr(b, 1, 1.0f, "t");
  ASSERT_TRUE(WriteBytes(path, b.bytes()));
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  reader.setDoNotStopWithoutMrr(true);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    reader.stopReading();
  });
  std::string result;
  bool ok = reader.readFile(path.c_str(), result);
  stopper.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(user.records(), (std::vector<std::string>{"FAR 2 4", "PTR 1 1 t"}));
  EXPECT_EQ(result, "User initiated abortFinished reading records\n");
  EXPECT_EQ(reader.getCurrentFilePosition(), static_cast<long>(b.bytes().size()));
}

TEST(GzipReaderTest, DamagedGzipStreamReportsZlibMessageAndFails) {
  TempDir dir;
  StdfBuilder b;
  b.far();
  for (int i = 0; i < 400; ++i)
    AddPtr(b, static_cast<uint32_t>(i), i * 0.5f, "t" + std::to_string(i));
  const std::string path = dir.file("bad.stdf.gz");
  ASSERT_TRUE(WriteGzip(path, b.bytes()));
  Bytes gz;
  {
    std::string text = ReadFileText(path);
    gz.assign(text.begin(), text.end());
  }
  for (size_t i = gz.size() / 2; i < gz.size() / 2 + 40; ++i) gz[i] ^= 0x5A;
  ASSERT_TRUE(WriteBytes(path, gz));
  ReadOutcome o = ReadAll(path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.out.rfind(path + ": ", 0), 0u) << o.out;
  EXPECT_TRUE(o.result.ends_with("Invalid records found in " + path)) << o.result;
  EXPECT_LT(o.records.size(), 401u);
}

}  // namespace
}  // namespace vantu::testing
