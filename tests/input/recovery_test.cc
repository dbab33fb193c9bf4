// Recovery after damage: the reader skips to the next chain of plausible headers and reads on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// One skipped stretch, as reported through the resume callback: its starting byte offset and its
// length.
struct Resume {
  long long offset, length;
};

// context is the vector handed to setResumeCallback, so it must outlive the read; the fixture's
// resumes member does.
void RecordResume(void* context, long long offset, long long length) {
  static_cast<std::vector<Resume>*>(context)->push_back({offset, length});
}

class RecoveryTest : public ::testing::Test {
 protected:
  // Each call clears user, result and resumes so nothing from an earlier read stays behind. Only
  // PTRs are selected, so records() holds PTR lines alone.
  bool Read(const Bytes& bytes, bool recover) {
    const std::string path = dir.file("in.stdf");
    EXPECT_TRUE(WriteBytes(path, bytes));
    // Assigned in place: the reader keeps a pointer to this member, and the pointer stays valid.
    user = RecordingUser();
    result.clear();
    resumes.clear();
    reader.setUser(&user);
    reader.registerInterest(kPtr.type, kPtr.subtype);
    reader.setRecoverAfterDamage(recover);
    reader.setResumeCallback(&RecordResume, &resumes);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = reader.readFile(path.c_str(), result);
    ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  // The PTR numbers delivered, in order.
  std::vector<int> Delivered() const {
    std::vector<int> numbers;
    // substr(4) skips "PTR ", and stoi stops at the following space, leaving the test number.
    for (const std::string& r : user.records()) numbers.push_back(std::stoi(r.substr(4)));
    return numbers;
  }

  TempDir dir;
  StdfReader reader;
  RecordingUser user;
  std::string result, err;
  std::vector<Resume> resumes;
};

// Inclusive at both ends; empty when first > last.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// FAR, PTRs 1..10, `damage` (inserted as it is), PTRs 11..20, MRR; `at` receives the damage's
// offset.
Bytes LotWithDamage(int byteOrder, const Bytes& damage, size_t& at) {
  StdfBuilder b(byteOrder);
  b.far();
  for (uint32_t n = 1; n <= 10; ++n) AddPtr(b, n, 1.0f, "t");
  Bytes bytes = b.bytes();
  // The offset of the first byte after PTR 10, where the damage begins.
  at = bytes.size();
  bytes.insert(bytes.end(), damage.begin(), damage.end());
  // The second part has no FAR, so its bytes go in raw, in the same byte order, straight after the
  // damage.
  StdfBuilder rest(byteOrder);
  for (uint32_t n = 11; n <= 20; ++n) AddPtr(rest, n, 2.0f, "t");
  rest.begin(kMrr).u4(0).c1("A").end();
  bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());
  return bytes;
}

TEST_F(RecoveryTest, GarbageInTheMiddleIsSkippedAndEveryRecordAfterItIsRead) {
  for (int order : {kBigEndian, kLittleEndian}) {
    SCOPED_TRACE(order);
    size_t at = 0;
    const Bytes lot = LotWithDamage(order, Bytes(37, 0xEE), at);

    // Without recovery the read stops at the damage, so only PTRs 1–10 arrive and nothing is
    // reported as skipped.
    EXPECT_FALSE(Read(lot, false));
    EXPECT_EQ(Delivered(), Range(1, 10));
    EXPECT_TRUE(reader.getLastOutcome().skipped.empty());
    EXPECT_TRUE(resumes.empty());

    // With recovery the result is still Damaged, but all 20 PTRs arrive. Exactly the 37 inserted
    // bytes are skipped, and the same stretch goes to the callback, to result and to stderr.
    EXPECT_FALSE(Read(lot, true));
    EXPECT_EQ(Delivered(), Range(1, 20));
    const ReadOutcome& outcome = reader.getLastOutcome();
    EXPECT_EQ(outcome.status, ReadStatus::Damaged);
    ASSERT_EQ(outcome.skipped.size(), 1u);
    EXPECT_EQ(outcome.skipped[0].offset, static_cast<long long>(at));
    EXPECT_EQ(outcome.skipped[0].length, 37);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].offset, static_cast<long long>(at));
    EXPECT_EQ(resumes[0].length, 37);
    const std::string line = "Skipped 37 damaged bytes at offset " + std::to_string(at) + "\n";
    EXPECT_NE(result.find(line), std::string::npos) << result;
    EXPECT_NE(err.find(line), std::string::npos);
  }
}

TEST_F(RecoveryTest, ARecordWhoseLengthRunsIntoTheNextIsNotDeliveredAndTheNextIs) {
  size_t at = 0;
  Bytes lot = LotWithDamage(kLittleEndian, {}, at);
  // Record 5 (PTR 5) claims ten more bytes than it has: its data would take PTR 6's header.
  size_t start = 6;  // after the FAR
  // In little-endian order the first header byte is the low byte of the length. Every PTR here has
  // the same fields and the text "t", so all share this size.
  const size_t ptrSize = 4 + lot[start];
  // Moves past PTRs 1–4 to the header of record 5.
  start += 4 * ptrSize;
  lot[start] = static_cast<unsigned char>(lot[start] + 10);

  // The return value is not checked; only what arrives and what is skipped matter here.
  Read(lot, true);
  std::vector<int> expected = Range(1, 4);
  for (int n : Range(6, 20)) expected.push_back(n);
  EXPECT_EQ(Delivered(), expected);
  ASSERT_EQ(reader.getLastOutcome().skipped.size(), 1u);
  EXPECT_EQ(reader.getLastOutcome().skipped[0].offset, static_cast<long long>(start));
  // The skipped stretch is the whole of PTR 5, from its header up to PTR 6's header, and the
  // damage is classed as cut short.
  EXPECT_EQ(reader.getLastOutcome().skipped[0].length, static_cast<long long>(ptrSize));
  EXPECT_EQ(reader.getLastOutcome().damage, DamageKind::CutShort);
}

TEST_F(RecoveryTest, DamageWithNothingPlausibleAfterItSkipsToTheEnd) {
  size_t at = 0;
  Bytes lot = LotWithDamage(kLittleEndian, {}, at);
  lot.resize(at);
  // Fifty 0xEE bytes with no valid header after them, so recovery finds nothing to resume at and
  // skips to the end.
  lot.insert(lot.end(), 50, 0xEE);
  Read(lot, true);
  EXPECT_EQ(Delivered(), Range(1, 10));
  ASSERT_EQ(reader.getLastOutcome().skipped.size(), 1u);
  EXPECT_EQ(reader.getLastOutcome().skipped[0].length, 50);
}

TEST_F(RecoveryTest, AnUndamagedLotReadsTheSameWithAndWithoutRecovery) {
  size_t at = 0;
  const Bytes lot = LotWithDamage(kLittleEndian, {}, at);
  EXPECT_TRUE(Read(lot, false));
  const std::string plainResult = result;
  EXPECT_TRUE(Read(lot, true));
  // Recovery changes neither the text nor what arrives when the lot has no damage.
  EXPECT_EQ(result, plainResult);
  EXPECT_EQ(Delivered(), Range(1, 20));
  EXPECT_TRUE(reader.getLastOutcome().ok());
  EXPECT_TRUE(resumes.empty());
}

}  // namespace
}  // namespace vantu::testing
