// The compressed position a reader reports during a read, for progress displays: the bytes of
// a gzip file consumed so far (on the caller's thread and on the read-ahead thread), -1 for a
// plain file and outside a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// The compressed position seen as each record was dispatched.
std::vector<long long> PositionsDuringRead(const std::string& path) {
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::vector<long long> positions;
  user.onRecord = [&](const std::string&) {
    positions.push_back(reader.getCurrentCompressedPosition());
  };
  std::string result;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.readFile(path.c_str(), result));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(reader.getCurrentCompressedPosition(), -1);  // no read in progress
  return positions;
}

TEST(CompressedPositionTest, PlainFileHasNone) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("a.stdf"), SampleStdf(kLittleEndian)));
  for (long long position : PositionsDuringRead(dir.file("a.stdf"))) EXPECT_EQ(position, -1);
}

TEST(CompressedPositionTest, GzipFileReportsTheCompressedBytesConsumed) {
  // Large enough for the read-ahead thread, whose reads the position then follows.
  StdfBuilder b;
  b.far();
  for (int i = 0; i < 200000; ++i) {
    AddPtr(b, static_cast<uint32_t>(i), static_cast<float>(i) * 0.37f, "t" + std::to_string(i * 7));
  }
  TempDir dir;
  const std::string path = dir.file("big.stdf.gz");
  ASSERT_TRUE(WriteGzip(path, b.bytes()));
  const long long size = FileSize(path);
  const std::vector<long long> positions = PositionsDuringRead(path);
  ASSERT_EQ(positions.size(), 200001u);
  EXPECT_GT(positions.front(), 0);
  EXPECT_LT(positions.front(), size);
  for (size_t i = 1; i < positions.size(); ++i) {
    ASSERT_GE(positions[i], positions[i - 1]) << i;
  }
  EXPECT_LE(positions.back(), size);
  EXPECT_GT(positions.back(), size / 2);
}

}  // namespace
}  // namespace vantu::testing
