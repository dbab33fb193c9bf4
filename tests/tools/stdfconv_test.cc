// stdfconv run as a process: usage, help and version, conversion to a named or default output,
// replacement of an existing output, and every failure that must not pass as a success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/compress.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

bool Exists(const std::string& path) {
  std::error_code ec;  // a name too long for the file system simply does not exist
  return std::filesystem::exists(path, ec);
}

class StdfconvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = dir_.file("lot.stdf");
    ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "40", "--tests", "6", "--sites",
                                    "2", "--ftr", "1", "-o", input_});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
  }

  // Runs stdfconv with XDG_DATA_HOME inside the test folder, so that a default path never
  // touches the real home directory.
  ProcessResult Run(const std::vector<std::string>& args, long fileSizeLimit = -1) {
    std::vector<std::string> argv = {Tool("stdfconv")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.setEnv = {{"XDG_DATA_HOME", dir_.file("xdg")}, {"TMPDIR", dir_.path()}};
    options.fileSizeLimit = fileSizeLimit;
    return RunProcess(argv, options);
  }

  TempDir dir_;
  std::string input_;
};

TEST_F(StdfconvTest, UsageHelpAndVersionExitZero) {
  const std::string usage = "Usage: " + Tool("stdfconv") + " <stdf file> [output file]\n";
  ProcessResult bare = Run({});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_EQ(bare.out, usage);
  // --help documents every option; it opens with the usage of the three forms.
  ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: stdfconv INPUT [OUTPUT]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("stdfconv \\(vantu\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

TEST_F(StdfconvTest, ConvertsToNamedOutputWithoutLeavingTheTemporaryName) {
  const std::string out = dir_.file("out.csv");
  ProcessResult r = Run({input_, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Exists(out));
  EXPECT_FALSE(Exists(out + ".tmp"));
  std::vector<std::string> lines = Lines(ReadFileText(out));
  ASSERT_EQ(lines.size(), 1u + 3u + 40u);
  EXPECT_EQ(lines[0].rfind("Data File,Lot id, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(",,,,,Unit,", 0), 0u) << lines[1];
}

TEST_F(StdfconvTest, HugePageHeapLeavesTheDatalogUnchanged) {
  // The default run executes itself again with glibc's huge-page heap; VANTU_HUGE_PAGES=0 keeps
  // the plain heap. Both must write the same bytes.
  const std::string plain = dir_.file("plain.csv");
  const std::string huge = dir_.file("huge.csv");
  ProcessOptions options;
  options.setEnv = {{"VANTU_HUGE_PAGES", "0"}};
  ASSERT_EQ(RunProcess({Tool("stdfconv"), input_, plain}, options).exitCode, 0);
  options.setEnv = {{"VANTU_HUGE_PAGES", "1"}};
  options.unsetEnv = {"GLIBC_TUNABLES"};
  ProcessResult r = RunProcess({Tool("stdfconv"), input_, huge}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileText(huge), ReadFileText(plain));
}

TEST_F(StdfconvTest, ReplacesAnExistingOutput) {
  const std::string out = dir_.file("out.csv");
  WriteFileText(out, "stale datalog\n");
  ProcessResult r = Run({input_, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = ReadFileText(out);
  EXPECT_EQ(text.find("stale"), std::string::npos);
  EXPECT_EQ(text.rfind("Data File,", 0), 0u);
  EXPECT_FALSE(Exists(out + ".tmp"));
}

TEST_F(StdfconvTest, WithoutOutputNameWritesTheDefaultPath) {
  ProcessResult r = Run({input_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string expected = dir_.file("xdg") + "/kelmor/lot.stdf.csv";
  EXPECT_NE(r.out.find("output file is " + expected + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText(expected).rfind("Data File,", 0), 0u);
}

TEST_F(StdfconvTest, OutputNameOf513CharactersIsIgnoredAsIfNoneWereGiven) {
  const std::string longName = dir_.path() + "/" + std::string(513 - dir_.path().size() - 1, 'n');
  ASSERT_EQ(longName.size(), 513u);
  ProcessResult r = Run({input_, longName});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Exists(longName));
  EXPECT_FALSE(Exists(longName + ".tmp"));
  EXPECT_TRUE(Exists(dir_.file("xdg") + "/kelmor/lot.stdf.csv"));
  EXPECT_NE(r.err.find("longer than 512"), std::string::npos);
}

// Every failure: non-zero exit, one line on standard error, nothing under the output name or the
// temporary name, and an older datalog under the output name left as it was.
struct FailureCase {
  const char* name;
  bool missingInput;
  bool inputIsADirectory;
  bool outputInsideAFile;  // the output's folder is a regular file: it can never be created
  long fileSizeLimit;      // a full disk: writes beyond this size fail with EFBIG
  const char* expectedText;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class StdfconvFailureTest : public StdfconvTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StdfconvFailureTest, FailsLoudlyAndLeavesNoPartialOutput) {
  const FailureCase& c = GetParam();
  std::string out = dir_.file("out.csv");
  if (c.outputInsideAFile) {
    WriteFileText(dir_.file("plainfile"), "x");
    out = dir_.file("plainfile") + "/out.csv";
  } else {
    WriteFileText(out, "previous datalog\n");
  }
  std::string input = input_;
  if (c.missingInput) input = dir_.file("missing.stdf");
  if (c.inputIsADirectory) input = dir_.path();
  ProcessResult r = Run({input, out}, c.fileSizeLimit);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.signal, 0);
  // stdfconv's own report is one line, the last one (the library's reading messages may come
  // before it).
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n');
  const size_t own = r.err.find("stdfconv: ");
  ASSERT_NE(own, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n', own), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.find("stdfconv: ", own + 1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.expectedText, own), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(out + ".tmp"));
  if (!c.outputInsideAFile) {
    EXPECT_EQ(ReadFileText(out), "previous datalog\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StdfconvFailureTest,
    ::testing::Values(FailureCase{"MissingInput", true, false, false, -1, "missing.stdf"},
                      FailureCase{"InputIsADirectory", false, true, false, -1, "is a directory"},
                      FailureCase{"UnwritableOutputDirectory", false, false, true, -1,
                                  "cannot create"},
                      FailureCase{"FullDisk", false, false, false, 2000, "could not write"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Replaces the content of `path` with `bytes`, keeping its name (the datalog names its input).
void Rewrite(const std::string& path, const std::vector<unsigned char>& bytes) {
  WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<unsigned char> FileBytes(const std::string& path) {
  const std::string text = ReadFileText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

TEST_F(StdfconvTest, EachCompressionOfALotGivesThePlainDatalog) {
  const std::vector<unsigned char> plain = FileBytes(input_);
  const std::string out = dir_.file("lot.csv");
  // The INPUT OUTPUT form runs the C function LoadStdfSimple.
  const std::string simple = dir_.file("simple.csv");
  ASSERT_EQ(Run({"-o", out, "--limits-file", input_}).exitCode, 0);
  ASSERT_EQ(Run({input_, simple}).exitCode, 0);
  const std::string datalog = ReadFileText(out);
  const std::string limits = ReadFileText(out + ".limits");
  const std::string simpleDatalog = ReadFileText(simple);
  for (const PackingCase& c : kPackings) {
    SCOPED_TRACE(c.name);
    Rewrite(input_, Compress(c.packing, plain));
    ProcessResult r = Run({"-o", out, "--limits-file", input_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileText(out), datalog);
    EXPECT_EQ(ReadFileText(out + ".limits"), limits);
    EXPECT_EQ(Run({input_, simple}).exitCode, 0);
    EXPECT_EQ(ReadFileText(simple), simpleDatalog);
  }
}

struct BadInput {
  const char* name;
  std::vector<unsigned char> bytes;
  int status;
  const char* message;  // in standard error
};

TEST_F(StdfconvTest, DamagedCompressedAndForeignInputsAreReportedWithTheirStatus) {
  const std::vector<unsigned char> plain = FileBytes(input_);
  std::vector<BadInput> cases;
  for (const PackingCase& c : kPackings) {
    std::vector<unsigned char> cut = Compress(c.packing, plain);
    cut.resize(cut.size() * 2 / 3);
    cases.push_back({c.name, cut, 3, "is cut short"});
  }
  std::vector<unsigned char> sevenZip = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  std::vector<unsigned char> rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 1, 0};
  cases.push_back({"7-Zip", sevenZip, 1, "a 7-Zip archive, which is not read"});
  cases.push_back({"RAR", rar, 1, "a RAR archive, which is not read"});
  const std::string out = dir_.file("lot.csv");
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(out.c_str());
    Rewrite(input_, c.bytes);
    ProcessResult r = Run({"-o", out, input_});
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A damaged input still gives the datalog of what was read; a refused one gives none.
    EXPECT_EQ(Exists(out), c.status == 3);
  }
}

struct FormatRefusal {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(StdfconvTest, BadFormatRequestsAreUsageErrors) {
  const FormatRefusal cases[] = {
      {{"--format", "ods", "-o", "lot.ods"}, "--format takes csv or xlsx"},
      {{"--format", "xlsx", "-o", "-"}, "--format xlsx needs an output file"},
      {{"--format", "xlsx"}, "--format needs -o or -d"},
  };
  for (const FormatRefusal& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(input_);
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(StdfconvTest, WorkbookPastTheColumnsOfASheetFailsAndLeavesNothing) {
  const std::string wide = dir_.file("wide.stdf");
  ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "2", "--tests", "8300", "-o", wide});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  const std::string book = dir_.file("out/wide.xlsx");
  std::filesystem::create_directory(dir_.file("out"));
  ProcessResult r = Run({"--format", "xlsx", "-o", book, wide});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("more columns than a worksheet holds (16384)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CSV"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("out")));
}

TEST_F(StdfconvTest, RefusesToReplaceItsOwnInput) {
  const std::string before = ReadFileText(input_);
  ProcessResult r = Run({input_, input_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileText(input_), before);
  EXPECT_FALSE(Exists(input_ + ".tmp"));
}

TEST_F(StdfconvTest, FailedRenameIsReportedAndKeepsTheCompleteDatalog) {
  // The output name is an existing non-empty directory: rename(2) cannot replace it.
  const std::string out = dir_.file("taken");
  std::filesystem::create_directories(out + "/inside");
  ProcessResult r = Run({input_, out});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("cannot rename"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileText(out + ".tmp").rfind("Data File,", 0), 0u);
}

}  // namespace
}  // namespace vantu::testing
