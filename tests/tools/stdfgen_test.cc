// stdfgen as a process: repeatable output for a seed, both byte orders framing the same records,
// gzip output, and rejected options.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Builds the path of a built program from the compile-time directory VANTU_BINARY_DIR, so each
// test runs that build's own stdfgen and stdfconv.
std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

// Returns the whole decompressed content of a gzip file, or an empty string when it cannot be
// opened; reading stops at the first gzread that returns 0 or less, so a damaged stream yields
// only the text before the error.
std::string Gunzip(const std::string& path) {
  std::string text;
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return text;
  char buffer[65536];
  int n;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  gzclose(gz);
  return text;
}

// Record counts by (type, subtype) of a complete STDF byte stream; empty when a record header
// claims more bytes than remain.
std::map<std::pair<int, int>, int> RecordCounts(const std::string& bytes, int byteOrder) {
  std::map<std::pair<int, int>, int> counts;
  size_t pos = 0;
  // Each header is 4 bytes: a 2-byte data length (the header not counted), then type and subtype;
  // e.g. with byte order 1, 00 02 01 0A counts {1, 10} and moves pos forward by 6.
  while (pos + 4 <= bytes.size()) {
    const auto b0 = static_cast<uint8_t>(bytes[pos]), b1 = static_cast<uint8_t>(bytes[pos + 1]);
    // Byte order 1 reads the first byte as the high one; any other value reads it as the low one.
    const size_t length = byteOrder == 1 ? (b0 << 8 | b1) : (b1 << 8 | b0);
    ++counts[{static_cast<uint8_t>(bytes[pos + 2]), static_cast<uint8_t>(bytes[pos + 3])}];
    pos += 4 + length;
  }
  // A length that runs past the end, or 1 to 3 stray trailing bytes, leaves pos off the end, and
  // the whole count is dropped.
  if (pos != bytes.size()) counts.clear();
  return counts;
}

// Five runs share the same lot options; the c.stdf check relies on the later --seed 10 overriding
// the earlier 9.
TEST(StdfgenTest, SameSeedGivesTheSameBytesInEitherByteOrderAndCompression) {
  TempDir dir;
  const std::vector<std::string> lot = {
      "--parts", "23",    "--tests", "7",     "--sites", "3", "--parts-per-wafer", "10", "--mpr",
      "1",       "--ftr", "2",       "--dtr", "--seed",  "9"};
  auto generate = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> argv = {Tool("stdfgen"), "-o", dir.file(name)};
    argv.insert(argv.end(), lot.begin(), lot.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  generate("a.stdf", {});
  generate("b.stdf", {});
  generate("c.stdf", {"--seed", "10"});
  generate("big.stdf", {"--byte-order", "1"});
  generate("a.stdf.gz", {"--gzip"});
  const std::string a = ReadFileText(dir.file("a.stdf"));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, ReadFileText(dir.file("b.stdf")));
  EXPECT_NE(a, ReadFileText(dir.file("c.stdf")));
  // The gzip output must decompress to exactly the plain file's bytes.
  EXPECT_EQ(a, Gunzip(dir.file("a.stdf.gz")));

  const auto little = RecordCounts(a, 2);
  const auto big = RecordCounts(ReadFileText(dir.file("big.stdf")), 1);
  ASSERT_FALSE(little.empty());
  // Equal counts across byte orders show both files frame the same records.
  EXPECT_EQ(little, big);
  EXPECT_EQ(little.at({5, 10}), 23);  // PIR
  EXPECT_EQ(little.at({5, 20}), 23);  // PRR
  // One PTR per part and test, except the few results the generator leaves out on purpose.
  EXPECT_LE(little.at({15, 10}), 23 * 7);
  // With 23 * 7 = 161 possible results, integer division allows between 144 and 161 PTRs.
  EXPECT_GE(little.at({15, 10}), 23 * 7 * 9 / 10);
  EXPECT_EQ(little.at({15, 15}), 23);      // MPR
  EXPECT_EQ(little.at({15, 20}), 23 * 2);  // FTR
  // 23 parts at 10 per wafer make 3 wafers (10, 10 and 3 parts).
  EXPECT_EQ(little.at({2, 10}), 3);        // WIR per wafer of 10
  EXPECT_EQ(little.at({2, 20}), 3);        // WRR
  EXPECT_EQ(little.at({1, 20}), 1);        // MRR
}

// For each byte order, the same lot is generated with and without --v4-2007 and converted by
// stdfconv; the two datalogs must match and stdfconv must print nothing to stderr.
TEST(StdfgenTest, AV4_2007LotHasEachNewRecordAndConvertsToTheDatalogOfTheLotWithout) {
  TempDir dir;
  for (const char* order : {"1", "2"}) {
    SCOPED_TRACE(std::string("byte order ") + order);
    const std::vector<std::string> lot = {
        "--parts",           "9",   "--tests", "4", "--sites", "2",
        "--parts-per-wafer", "5",   "--mpr",   "1", "--ftr",   "1",
        "--byte-order",      order, "--seed",  "3"};
    // Same file name in two folders: the datalog's first cell names the file.
    auto generateAndConvert = [&](const std::string& folder, bool v4_2007) {
      std::filesystem::create_directories(dir.file(folder));
      const std::string lotPath = dir.file(folder + "/lot.stdf");
      std::vector<std::string> argv = {Tool("stdfgen"), "-o", lotPath};
      argv.insert(argv.end(), lot.begin(), lot.end());
      if (v4_2007) argv.push_back("--v4-2007");
      EXPECT_EQ(RunProcess(argv).exitCode, 0);
      ProcessResult r = RunProcess({Tool("stdfconv"), lotPath, dir.file(folder + "/lot.csv")});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      return ReadFileText(dir.file(folder + "/lot.csv"));
    };
    const std::string plain = generateAndConvert("v4", false);
    const std::string newer = generateAndConvert("v4_2007", true);
    EXPECT_FALSE(plain.empty());
    // EXPECT_TRUE keeps a failure from printing both whole datalogs.
    EXPECT_TRUE(newer == plain) << "the V4-2007 records changed the datalog";

    const auto counts =
        RecordCounts(ReadFileText(dir.file("v4_2007/lot.stdf")), std::string(order) == "1" ? 1 : 2);
    for (std::pair<int, int> code :
         {std::pair{0, 30}, {1, 90}, {1, 91}, {1, 92}, {1, 93}, {1, 94}}) {
      // A map's count is only 0 or 1, so this checks that each record type is present, not how
      // often it appears.
      EXPECT_EQ(counts.count(code), 1u) << code.first << "," << code.second;
    }
    EXPECT_EQ(counts.at({15, 30}), 9);  // an STR per part
  }
}

// Each argument set must fail with status 2 and a message on stderr; the first one has no -o.
TEST(StdfgenTest, RejectsBadOptionsWithStatusTwo) {
  TempDir dir;
  const std::string out = dir.file("x.stdf");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--parts", "10"},
                                               {"-o", out, "--sites", "0"},
                                               {"-o", out, "--byte-order", "3"},
                                               {"-o", out, "--tests", "many"},
                                               {"-o", out, "--bogus"}}) {
    std::vector<std::string> argv = {Tool("stdfgen")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(argv);
    // The last argument identifies the failing case in the message.
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  ProcessResult help = RunProcess({Tool("stdfgen"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--parts-per-wafer"), std::string::npos);
}

}  // namespace
}  // namespace vantu::testing
