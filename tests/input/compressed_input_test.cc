// bzip2, xz and zstd inputs (and gzip beside them): the same records as the plain input from a
// file, a buffer and a zip entry; streams cut short or corrupted; concatenated streams; the
// read-ahead thread; a compressed file that is still being written; formats that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "input/compression.h"
#include "input/stdf_gzip_reader.h"
#include "input/stdf_reader.h"
#include "input_files.h"
#include "reading.h"
#include "recording_user.h"
#include "support/compress.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Where the bytes are read from.
enum class Host { File, Buffer, ZipEntry };

constexpr Host kHosts[] = {Host::File, Host::Buffer, Host::ZipEntry};

const char* HostName(Host host) {
  switch (host) {
    case Host::File:
      return "file";
    case Host::Buffer:
      return "buffer";
    case Host::ZipEntry:
      return "zip entry";
  }
  return "";
}

struct Read {
  bool ok = false;
  std::string result;
  std::vector<std::string> records;
  vantu::ReadOutcome outcome;
  int threadsDuringRead = 0;
};

// Reads `bytes` as `host` gives them (a zip entry named lot.stdf), every record dispatched;
// counts the threads of the process when the record numbered `probeAt` arrives.
Read ReadAs(Host host, const Bytes& bytes, size_t probeAt = 0) {
  TempDir dir;
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  Read read;
  size_t seen = 0;
  user.onRecord = [&](const std::string&) {
    if (++seen == probeAt) read.threadsDuringRead = ThreadCount();
  };
  ::testing::internal::CaptureStdout();
  switch (host) {
    case Host::File:
      EXPECT_TRUE(WriteBytes(dir.file("lot"), bytes));
      read.ok = reader.readFile(dir.file("lot").c_str(), read.result);
      break;
    case Host::Buffer:
      read.ok = reader.readFile(bytes.data(), bytes.size(), "lot", read.result);
      break;
    case Host::ZipEntry:
      EXPECT_TRUE(WriteZip(dir.file("lot.zip"), {{"lot.stdf", bytes}}));
      read.ok = reader.readFile(dir.file("lot.zip").c_str(), read.result);
      break;
  }
  ::testing::internal::GetCapturedStdout();
  read.records = user.records();
  read.outcome = reader.getLastOutcome();
  return read;
}

// Many records: several blocks of each format, enough for the read-ahead thread to start.
Bytes ManyRecords(int ptrs) {
  StdfBuilder b(kLittleEndian);
  b.far();
  b.begin(kPir).u1(1).u1(0).end();
  for (int i = 0; i < ptrs; ++i) {
    AddPtr(b, static_cast<uint32_t>(i % 500), static_cast<float>(i) * 0.25f,
           "test " + std::to_string(i % 500));
  }
  b.begin(kPrr).u1(1).u1(0).u1(0).u2(2).u2(7).u2(7).end();
  b.begin(kMrr).u4(0).c1("A").end();
  return b.bytes();
}

TEST(CompressedInputTest, EachCompressionReadsAsThePlainInputInEveryHost) {
  const Bytes plain = ManyRecords(3000);
  for (Host host : kHosts) {
    const Read expected = ReadAs(host, plain);
    ASSERT_TRUE(expected.ok);
    ASSERT_EQ(expected.records.size(), 3004u);
    for (const PackingCase& c : kPackings) {
      SCOPED_TRACE(std::string(c.name) + " " + HostName(host));
      const Read read = ReadAs(host, Compress(c.packing, plain));
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.result, expected.result);
      EXPECT_TRUE(read.outcome.ok());
      EXPECT_TRUE(read.records == expected.records);
    }
  }
}

TEST(CompressedInputTest, ConcatenatedStreamsReadAsOneInputAndTrailingBytesAreIgnored) {
  const Bytes plain = ManyRecords(200);
  const size_t half = plain.size() / 2;
  const Bytes head(plain.begin(), plain.begin() + static_cast<long>(half));
  const Bytes tail(plain.begin() + static_cast<long>(half), plain.end());
  const Read expected = ReadAs(Host::File, plain);
  for (const PackingCase& c : kPackings) {
    SCOPED_TRACE(c.name);
    const Bytes twoStreams = Concat(Compress(c.packing, head), Compress(c.packing, tail));
    const Read read = ReadAs(Host::Buffer, Concat(twoStreams, Bytes(16, 0)));
    EXPECT_TRUE(read.outcome.ok());
    EXPECT_TRUE(read.records == expected.records);
  }
}

struct Damage {
  const char* name;
  bool cut;  // cut short at the middle; else bytes flipped there
};

TEST(CompressedInputTest, DamagedStreamIsADamagedInputThatKeepsTheRecordsBeforeTheDamage) {
  const Bytes plain = ManyRecords(20000);
  const Read full = ReadAs(Host::File, plain);
  const Damage damages[] = {{"cut short", true}, {"bytes flipped", false}};
  for (const PackingCase& c : kPackings) {
    for (const Damage& damage : damages) {
      Bytes bytes = Compress(c.packing, plain);
      const size_t middle = bytes.size() / 2;
      if (damage.cut) {
        bytes.resize(middle);
      } else {
        for (size_t i = middle; i < middle + 64; ++i) bytes[i] ^= 0x5A;
      }
      for (Host host : kHosts) {
        SCOPED_TRACE(std::string(c.name) + " " + damage.name + " " + HostName(host));
        const Read read = ReadAs(host, bytes);
        EXPECT_EQ(read.outcome.status, ReadStatus::Damaged);
        EXPECT_NE(read.outcome.damage, DamageKind::None);
        // Records before the damage are kept, in order. A cut loses only what follows it; the
        // decoders find flipped bytes only when a block's or the stream's check fails, so the
        // records decoded from them before that may differ.
        ASSERT_GT(read.records.size(), 100u);
        const size_t intact = damage.cut ? read.records.size() : 100;
        if (damage.cut) {
          EXPECT_LT(read.records.size(), full.records.size());
        }
        EXPECT_TRUE(
            std::equal(read.records.begin(), read.records.begin() + intact, full.records.begin()));
      }
    }
  }
}

TEST(CompressedInputTest, LargeCompressedFileIsDecodedOnTheReadAheadThread) {
  const Bytes plain = ManyRecords(150000);
  const size_t probe = 100000;
  const Read expected = ReadAs(Host::File, plain, probe);
  for (const PackingCase& c : kPackings) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Compress(c.packing, plain);
    const Read read = ReadAs(Host::File, packed, probe);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.records.size(), expected.records.size());
    EXPECT_TRUE(read.records == expected.records);
    // The same read on the caller's thread alone: one thread fewer (counted after the first
    // read, so that threads a tool starts on the way are in both counts).
    StdfGzipReader::setReadAheadAllowed(false);
    const Read direct = ReadAs(Host::File, packed, probe);
    StdfGzipReader::setReadAheadAllowed(true);
    EXPECT_TRUE(direct.records == expected.records);
    EXPECT_EQ(read.threadsDuringRead, direct.threadsDuringRead + 1);
  }
}

TEST(CompressedInputTest, FollowModeReadsACompressedFileAsItIsWritten) {
  const Bytes plain = SampleStdf(kLittleEndian);
  for (const PackingCase& c : kPackings) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes all = Compress(c.packing, plain);
    // The first part holds the whole magic; the rest arrives later in two pieces.
    const FollowedRead read = ReadWhileWritten(
        dir.file("growing"), all, {8, all.size() / 2, all.size()}, std::chrono::milliseconds(250));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.result, "Finished reading records\n");
    ASSERT_EQ(read.records.size(), 7u);
    EXPECT_EQ(read.records.back(), "MRR A");
  }
}

struct Foreign {
  Bytes magic;
  const char* found;
};

TEST(CompressedInputTest, UnsupportedFormatCannotBeOpenedAndIsNamed) {
  const Foreign foreign[] = {
      {{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, "a 7-Zip archive"},
      {{'R', 'a', 'r', '!', 0x1A, 0x07, 1, 0}, "a RAR archive"},
      {{'L', 'Z', 'I', 'P', 1, 0x0C, 0, 0}, "an lzip stream"},
  };
  for (const Foreign& f : foreign) {
    for (Host host : {Host::File, Host::Buffer}) {
      SCOPED_TRACE(std::string(f.found) + " " + HostName(host));
      Bytes bytes = f.magic;
      bytes.resize(64, 0);
      const Read read = ReadAs(host, bytes);
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(read.outcome.status, ReadStatus::CannotOpen);
      EXPECT_EQ(
          read.outcome.unreadableFormat.rfind(std::string(f.found) + ", which is not read", 0), 0u)
          << read.outcome.unreadableFormat;
      EXPECT_TRUE(read.records.empty());
    }
  }
}

}  // namespace
}  // namespace vantu::testing
