// Plain and gzip input: compression, text-mode repair, resuming at a position, following a
// file that is still being written, damaged gzip streams, and large gzip files inflated on the
// read-ahead thread.
#include "input/stdf_gzip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "input/isal_gzip_stream.h"
#include "input/stdf_reader.h"
#include "input_files.h"
#include "reading.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

struct ReadOutcome {
  bool ok = false;
  std::string result, out, err;
  std::vector<std::string> records;
  // getCurrentFilePosition as each record was dispatched.
  std::vector<long> positions;
  // Threads of the process while the record numbered `threadProbeAt` was dispatched.
  int threadsDuringRead = 0;
};

ReadOutcome ReadAll(const std::string& path, long startPosition = 0, size_t threadProbeAt = 0) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  ReadOutcome o;
  user.onRecord = [&](const std::string&) {
    o.positions.push_back(reader.getCurrentFilePosition());
    if (o.positions.size() == threadProbeAt) o.threadsDuringRead = ThreadCount();
  };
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
  const Bytes all = SampleStdf(kLittleEndian);
  // The writer delivers the file in pieces: a header split in two, a record split inside its
  // data, then the rest with the MRR.
  const FollowedRead read = ReadWhileWritten(dir.file("growing.stdf"), all, {8, 15, 30, all.size()},
                                             std::chrono::milliseconds(300));
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.result, "Finished reading records\n");
  EXPECT_EQ(read.records.size(), 7u);
  EXPECT_EQ(read.records.back(), "MRR A");
  EXPECT_GE(read.elapsed, std::chrono::milliseconds(800));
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

// A GDR of `fields` U4 fields: 5 bytes each.
void AddLongGdr(StdfBuilder& b, uint16_t fields) {
  b.begin(kGdr).u2(fields);
  for (uint32_t i = 0; i < fields; ++i) b.u1(3).u4(i);
  b.end();
}

TEST(GzipReaderTest, RecordLongerThanTheFirstReadAheadChunksIsReadWhole) {
  // The reading pass starts with a small chunk that doubles per refill; a record of 60 KB near
  // the start of the file needs several refills for one request.
  StdfBuilder b;
  b.far();
  AddLongGdr(b, 12000);
  AddPtr(b, 1, 1.0f, "after");
  b.begin(kMrr).u4(0).c1("A").end();
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("long.stdf"), b.bytes()));
  ASSERT_TRUE(WriteGzip(dir.file("long.stdf.gz"), b.bytes()));
  for (const char* name : {"long.stdf", "long.stdf.gz"}) {
    SCOPED_TRACE(name);
    ReadOutcome o = ReadAll(dir.file(name));
    EXPECT_TRUE(o.ok) << o.result << o.err;
    EXPECT_EQ(o.records,
              (std::vector<std::string>{"FAR 2 4", "GDR 12000", "PTR 1 1 after", "MRR A"}));
  }
}

// About 4 MB: PTRs with DTRs between them and long GDRs, so that records straddle the
// read-ahead blocks at many offsets.
Bytes LargeStdf() {
  StdfBuilder b(kLittleEndian);
  b.far();
  for (int i = 0; i < 150000; ++i) {
    if (i % 1000 == 0) AddDtr(b, "group " + std::to_string(i));
    if (i % 25000 == 7) AddLongGdr(b, 9000);
    AddPtr(b, static_cast<uint32_t>(i), static_cast<float>(i) * 0.25f,
           "t" + std::to_string(i % 97));
  }
  b.begin(kMrr).u4(0).c1("A").end();
  return b.bytes();
}

constexpr size_t kLargeRecords = 1 + 150000 + 150 + 6 + 1;

// Writes the large sample as large.stdf and large.stdf.gz into `dir`.
void WriteLargeFiles(const TempDir& dir) {
  const Bytes bytes = LargeStdf();
  ASSERT_GT(bytes.size(), 3u * 1024 * 1024);
  ASSERT_TRUE(WriteBytes(dir.file("large.stdf"), bytes));
  ASSERT_TRUE(WriteGzip(dir.file("large.stdf.gz"), bytes));
}

// Reads `path` with the read-ahead thread forbidden: the caller's thread alone inflates.
ReadOutcome ReadAllWithoutReadAhead(const std::string& path, long startPosition = 0,
                                    size_t threadProbeAt = 0) {
  StdfGzipReader::setReadAheadAllowed(false);
  ReadOutcome o = ReadAll(path, startPosition, threadProbeAt);
  StdfGzipReader::setReadAheadAllowed(true);
  return o;
}

void ExpectSameRead(const ReadOutcome& actual, const ReadOutcome& expected) {
  EXPECT_EQ(actual.ok, expected.ok);
  EXPECT_EQ(actual.result, expected.result);
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.records.size(), expected.records.size());
  EXPECT_TRUE(actual.records == expected.records);
  EXPECT_TRUE(actual.positions == expected.positions);
}

TEST(GzipReaderTest, LargeFilesReadAheadGiveTheSameRecordsAndPositionsAsOneThreadAlone) {
  TempDir dir;
  WriteLargeFiles(dir);
  const size_t probe = 100000;
  ReadOutcome plain = ReadAllWithoutReadAhead(dir.file("large.stdf"), 0, probe);
  ReadOutcome plainAhead = ReadAll(dir.file("large.stdf"), 0, probe);
  ReadOutcome ahead = ReadAll(dir.file("large.stdf.gz"), 0, probe);
  ReadOutcome direct = ReadAllWithoutReadAhead(dir.file("large.stdf.gz"), 0, probe);
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.result, "Finished reading records\n");
  EXPECT_EQ(plain.records.size(), kLargeRecords);
  EXPECT_EQ(plain.records.back(), "MRR A");
  ExpectSameRead(plainAhead, plain);
  ExpectSameRead(ahead, plain);
  ExpectSameRead(direct, plain);
  // Both files were read on a second thread when it was allowed.
  EXPECT_EQ(plainAhead.threadsDuringRead, plain.threadsDuringRead + 1);
  EXPECT_EQ(ahead.threadsDuringRead, plain.threadsDuringRead + 1);
  EXPECT_EQ(direct.threadsDuringRead, plain.threadsDuringRead);
  // A plain file cut inside a record reads the same ahead as alone.
  const std::string bytes = ReadFileText(dir.file("large.stdf"));
  const std::string cut = dir.file("cut.stdf");
  WriteFileText(cut, bytes.substr(0, bytes.size() * 9 / 10 + 3));
  ReadOutcome cutAhead = ReadAll(cut);
  ReadOutcome cutAlone = ReadAllWithoutReadAhead(cut);
  ExpectSameRead(cutAhead, cutAlone);
  EXPECT_FALSE(cutAhead.ok);
  EXPECT_GT(cutAhead.records.size(), kLargeRecords / 2);
}

// Reads `path` with gzip inflated by zlib alone.
ReadOutcome ReadAllWithZlib(const std::string& path) {
  setIsalGzipAllowed(false);
  ReadOutcome o = ReadAll(path);
  setIsalGzipAllowed(true);
  return o;
}

struct GzipShape {
  const char* name;
  // Changes the two-member file (`second` is where its second member starts).
  void (*change)(std::string& file, size_t second);
};

TEST(GzipReaderTest, EveryGzipFileReadsAsWithZlibAlone) {
  TempDir dir;
  StdfBuilder b(kLittleEndian);
  b.far();
  for (int i = 0; i < 40000; ++i) AddPtr(b, static_cast<uint32_t>(i), i * 0.5f, "t");
  b.begin(kMrr).u4(0).c1("A").end();
  const Bytes bytes = b.bytes();
  const Bytes first(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3));
  const Bytes rest(bytes.begin() + static_cast<long>(first.size()), bytes.end());
  ASSERT_TRUE(WriteGzip(dir.file("first.gz"), first));
  ASSERT_TRUE(WriteGzip(dir.file("rest.gz"), rest));
  const std::string head = ReadFileText(dir.file("first.gz"));
  const std::string members = head + ReadFileText(dir.file("rest.gz"));
  const GzipShape shapes[] = {
      {"two members and trailing bytes", [](std::string& f, size_t) { f += "trailing"; }},
      {"one byte after the members", [](std::string& f, size_t) { f += "\x1f"; }},
      {"cut in the first member", [](std::string& f, size_t s) { f.resize(s / 2); }},
      {"cut in the second member's header", [](std::string& f, size_t s) { f.resize(s + 3); }},
      {"cut in the second member", [](std::string& f, size_t s) { f.resize(s + 9000); }},
      {"cut in the last trailer", [](std::string& f, size_t) { f.resize(f.size() - 3); }},
      {"flipped bytes early",
       [](std::string& f, size_t) {
         for (size_t i = 2000; i < 2040; ++i) f[i] = static_cast<char>(f[i] ^ 0x5A);
       }},
      {"flipped bytes in the second member",
       [](std::string& f, size_t s) {
         for (size_t i = s + 30000; i < s + 30040; ++i) f[i] = static_cast<char>(f[i] ^ 0x5A);
       }},
      {"wrong data check",
       [](std::string& f, size_t s) { f[s - 8] = static_cast<char>(~f[s - 8]); }},
      {"wrong length check",
       [](std::string& f, size_t s) { f[s - 2] = static_cast<char>(~f[s - 2]); }},
      {"reserved header flag",
       [](std::string& f, size_t s) { f[s + 3] = static_cast<char>(0x20); }},
      {"header CRC flag", [](std::string& f, size_t s) { f[s + 3] = static_cast<char>(0x02); }},
      {"unknown method", [](std::string& f, size_t s) { f[s + 2] = static_cast<char>(9); }},
  };
  for (const GzipShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string file = members;
    shape.change(file, head.size());
    const std::string path = dir.file("shape.stdf.gz");
    WriteFileText(path, file);
    ExpectSameRead(ReadAll(path), ReadAllWithZlib(path));
  }
}

TEST(GzipReaderTest, StoppedLargeGzipReadEndsCleanlyAndResumesWhereItStopped) {
  TempDir dir;
  WriteLargeFiles(dir);
  long stoppedAt[2] = {0, 0};
  size_t seen[2] = {0, 0};
  const char* names[2] = {"large.stdf", "large.stdf.gz"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    StdfReader reader;
    RecordingUser user;
    long positionInside = -2;
    user.onRecord = [&](const std::string&) {
      if (++seen[i] == 90000) {
        positionInside = reader.getCurrentFilePosition();
        reader.stopReading();
      }
    };
    reader.setUser(&user);
    reader.setUseAllRecords(true);
    std::string result;
    EXPECT_TRUE(reader.readFile(dir.file(names[i]).c_str(), result));
    EXPECT_EQ(result, "User initiated abortFinished reading records\n");
    stoppedAt[i] = reader.getCurrentFilePosition();
    EXPECT_EQ(stoppedAt[i], positionInside);
  }
  EXPECT_EQ(seen[0], 90000u);
  EXPECT_EQ(seen[1], 90000u);
  EXPECT_EQ(stoppedAt[1], stoppedAt[0]);

  ReadOutcome plainRest = ReadAll(dir.file("large.stdf"), stoppedAt[0]);
  ReadOutcome gzRest = ReadAll(dir.file("large.stdf.gz"), stoppedAt[0]);
  EXPECT_EQ(plainRest.records.size(), kLargeRecords - 90000);
  ExpectSameRead(gzRest, plainRest);
}

TEST(GzipReaderTest, ConsumerExceptionEndsTheReadAheadThread) {
  TempDir dir;
  WriteLargeFiles(dir);
  StdfReader reader;
  RecordingUser user;
  user.onRecord = [&](const std::string&) {
    if (user.events.size() == 50000) throw std::runtime_error("consumer failed");
  };
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  const int threadsBefore = ThreadCount();
  {
    StdfGzipReader source(reader);
    std::string result;
    EXPECT_THROW(source.readRecords(dir.file("large.stdf.gz").c_str(), result), std::runtime_error);
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_EQ(user.records().size(), 49999u);  // the first event is start
}

struct TailDamage {
  const char* name;
  // Cut the file short (zlib reports the end of its data, which is not printed); otherwise
  // flip bytes (zlib reports a damaged stream, which is printed).
  bool cut;
};

TEST(GzipReaderTest, DamagedTailOfLargeGzipFileReadsAsWithoutReadAhead) {
  const TailDamage damages[] = {{"flipped bytes", false}, {"cut short", true}};
  TempDir dir;
  WriteLargeFiles(dir);
  ReadOutcome plain = ReadAll(dir.file("large.stdf"));
  std::string gz = ReadFileText(dir.file("large.stdf.gz"));
  for (const TailDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string path = dir.file("tail.stdf.gz");
    std::string bad = gz;
    const size_t at = gz.size() * 9 / 10;
    if (damage.cut) {
      bad.resize(at);
    } else {
      for (size_t i = at; i < at + 40; ++i) bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    }
    WriteFileText(path, bad);
    ReadOutcome ahead = ReadAll(path);
    ReadOutcome direct = ReadAllWithoutReadAhead(path);
    ExpectSameRead(ahead, direct);
    EXPECT_FALSE(ahead.ok);
    if (damage.cut) {
      EXPECT_EQ(ahead.out, "");
    } else {
      EXPECT_EQ(ahead.out.rfind(path + ": ", 0), 0u) << ahead.out;
    }
    EXPECT_TRUE(
        ahead.result.ends_with("Finished reading records\nInvalid records found in " + path))
        << ahead.result;
    // The read went on well past the start of the read-ahead thread.
    EXPECT_GT(ahead.records.size(), kLargeRecords / 2);
    ASSERT_LT(ahead.records.size(), plain.records.size());
    // Up to a cut every record is complete and in order (flipped bytes may inflate to wrong
    // data before zlib notices).
    if (damage.cut) {
      EXPECT_TRUE(std::equal(ahead.records.begin(), ahead.records.end(), plain.records.begin()));
    }
  }
}

}  // namespace
}  // namespace vantu::testing
