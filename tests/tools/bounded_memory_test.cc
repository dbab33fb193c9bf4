// stdfconv --max-memory: conversions that move filed parts to a temporary file give the bytes of
// the in-memory conversion for every option set, and leave no temporary file behind, whether they
// succeed, fail or are killed. Conversions that read their inputs twice instead of holding the
// parts give those bytes too. The one-pass runs set VANTU_TWO_PASS=off.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zip.h>

#include "support/process.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

// The process's own environment; the killed-conversion test copies it into the child's
// environment, minus every TMPDIR and VANTU_TWO_PASS entry, so that the values the test sets are
// the only ones the child sees.
extern char** environ;

namespace vantu::testing {
namespace {

// Absolute path of a built program, below the build folder that VANTU_BINARY_DIR names at compile
// time.
std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

// std::filesystem::is_empty throws on a missing path, so this may only be given the tmp folder
// that SetUp creates. Each test calls it after its conversions to show that no temporary file was
// left behind.
bool IsEmptyDirectory(const std::string& path) {
  return std::filesystem::is_empty(std::filesystem::path(path));
}

// Appends one STDF PTR with head 1: the caller's site, TEST_FLG set to `flags`, PARM_FLG 0, the
// result, TEST_TXT `name` and an empty ALARM_ID. The second line adds OPT_FLAG, three zero scales,
// the limits 0 and 2, and the unit "V". Callers pass 0x80 as `flags` to mark a failed result.
void Ptr(StdfBuilder& b, uint8_t site, uint32_t number, const std::string& name, float result,
         uint8_t flags) {
  b.begin(kPtr).u4(number).u1(1).u1(site).u1(flags).u1(0).r4(result).cn(name).cn("");
  b.u1(0x02).i1(0).i1(0).i1(0).r4(0.0f).r4(2.0f).cn("V").end();
}

// Two sites on a wafer that has no WIR (its WRR at the end names it), with retests of
// coordinates and of serials, DTR conditions and Last_DTR texts, MPRs with pins and FTRs.
StdfBuilder RetestLot() {
  // The lot has a FAR, a MIR and two PMRs, then 24 parts, then WRR, HBR and MRR. The parts
  // alternate between site 1 (even i) and site 2 (odd i).
  StdfBuilder b(kLittleEndian);
  b.far();
  b.begin(kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1("N").c1(" ").u2(0).c1(" ");
  b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A").end();
  b.begin(kPmr).u2(1).u2(0).cn("CH1").cn("").cn("P1").u1(1).u1(1).end();
  b.begin(kPmr).u2(2).u2(0).cn("CH2").cn("").cn("P2").u1(1).u1(1).end();
  for (int i = 0; i < 24; ++i) {
    const uint8_t site = static_cast<uint8_t>(1 + i % 2);
    b.begin(kPir).u1(1).u1(site).end();
    // The condition text changes from part to part. Part 0 gets VDD=1.0, parts 1 and 2 get
    // VDD=1.2, and part 3 gets VDD=1.0 again. A condition column therefore has to follow each
    // part's own DTR.
    b.begin(kDtr).cn(i % 3 == 0 ? "COND: VDD=1.0" : "COND: VDD=1.2").end();
    // Vdd rises by 0.01 per part (part 3 reads 1.03). Parts 0, 5, 10, 15 and 20 carry the fail
    // flag.
    Ptr(b, site, 100, "Vdd", 1.0f + 0.01f * static_cast<float>(i), i % 5 == 0 ? 0x80 : 0);
    Ptr(b, site, 200, "Idd", 0.5f - 0.01f * static_cast<float>(i), 0);
    // Two return states and two results per part. The second result is always 0.2, and the first
    // is 0.1 times the part's index.
    b.begin(kMpr).u4(300).u1(1).u1(site).u1(0).u1(0).u2(2).u2(2).u1(0);
    b.r4(0.1f * static_cast<float>(i)).r4(0.2f).cn("Leak").cn("").u1(0).i1(0).i1(0).i1(0);
    b.r4(0.0f).r4(1.0f).r4(0).r4(0).u2(1).u2(2).cn("A").end();
    // The functional test fails on parts 0, 7, 14 and 21. The empty bit field from dn(0, {}) and
    // the empty strings keep the record at its shortest form after the flags.
    b.begin(kFtr).u4(400).u1(1).u1(site).u1(i % 7 == 0 ? 0x80 : 0).u1(0xFF);
    b.u4(0).u4(0).u4(0).u4(0).i4(0).i4(0).i2(0).u2(0).u2(0).dn(0, {}).cn("").cn("").cn("");
    b.cn("Func").end();
    // A second DTR after the tests. Its "BIN_TEXT" prefix is the one that --last-dtr BIN_TEXT in
    // the LastDtr set looks for.
    b.begin(kDtr).cn("BIN_TEXT part " + std::to_string(i)).end();
    // Every fourth part retests the coordinates of the part before; every sixth its serial.
    const int16_t x = static_cast<int16_t>(i % 4 == 3 ? i - 1 : i);
    // Part 5 reuses serial "4" and part 11 reuses "10". These are the duplicates that --unique
    // serial has to resolve.
    const std::string id = std::to_string(i % 6 == 5 ? i - 1 : i);
    // The hard bin alternates, 1 on even parts and 2 on odd parts. The soft bin is always 1 and
    // the test time is always 100.
    b.begin(kPrr).u1(1).u1(site).u1(0).u2(3).u2(static_cast<uint16_t>(1 + i % 2)).u2(1);
    b.i2(x).i2(2).u4(100).cn(id).end();
  }
  // Closes wafer "W7" with a part count of 24. There is no WIR before it, so the wafer is only
  // known once this record is read.
  b.begin(kWrr).u1(1).u1(255).u4(1584180400).u4(24).u4(0).u4(0).u4(0).u4(0).cn("W7").end();
  b.begin(kHbr).u1(255).u1(0).u2(1).u4(12).c1("P").cn("PASS").end();
  b.begin(kMrr).u4(1584180400).end();
  return b;
}

// Stores each input under its file name alone, deflated at level 6. Once a step fails, `ok` stays
// false and every later step is skipped. The archive is still closed, and the result is false if
// any step or the close failed.
bool WriteZip(const std::string& path, const std::vector<std::string>& inputs) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return false;
  bool ok = true;
  for (const std::string& input : inputs) {
    const std::string bytes = ReadFileText(input);
    const std::string name = std::filesystem::path(input).filename().string();
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, 6) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// Every test gets a fresh folder that holds retest.stdf, gen.stdf, both.zip (which has both lots
// in it), tests.txt and an empty tmp folder.
class BoundedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RetestLot().writeTo(dir_.file("retest.stdf")));
    // The fixed seed makes stdfgen write the same bytes on every run. The lot has 40 parts on 4
    // sites, 10 parts per wafer, with MPRs, FTRs and DTRs.
    ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "40", "--tests", "6", "--sites",
                                    "4", "--parts-per-wafer", "10", "--mpr", "2", "--ftr", "2",
                                    "--dtr", "--seed", "5", "-o", dir_.file("gen.stdf")});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    ASSERT_TRUE(WriteZip(dir_.file("both.zip"), {dir_.file("gen.stdf"), dir_.file("retest.stdf")}));
    // One line of tab-separated titles, each written as name::number, read by the SelectedTests
    // set through --tests.
    WriteFileText(dir_.file("tests.txt"), "Vdd::100\tLeak::300\tCONT_VDD_1::1000\n");
    // Every run points TMPDIR here, so a temporary file that is left over shows up as a non-empty
    // folder.
    std::filesystem::create_directory(tmp());
  }

  std::string tmp() const { return dir_.file("tmp"); }

  // One pass unless `twoPass`.
  ProcessResult Run(const std::vector<std::string>& args, bool twoPass = false) {
    // Inputs and outputs given by relative name resolve inside dir_ because the working folder is
    // set to it.
    std::vector<std::string> argv = {Tool("stdfconv")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    // TZ is fixed so the date and time cells do not depend on the machine's zone. TMPDIR confines
    // every temporary file to tmp(). VANTU_TWO_PASS picks between reading the inputs once and
    // reading them twice.
    options.setEnv = {{"TZ", "UTC"}, {"TMPDIR", tmp()}, {"VANTU_TWO_PASS", twoPass ? "on" : "off"}};
    options.workDir = dir_.path();
    return RunProcess(argv, options);
  }

  TempDir dir_;
};

struct OptionSet {
  const char* name;
  // args come first, then the helpers add their own options and the output, then `inputs` go last.
  std::vector<std::string> args;  // before -o; inputs are appended
  std::vector<std::string> inputs;
};

// Lets gtest show a parameter by its name instead of dumping the structure's bytes.
void PrintTo(const OptionSet& set, std::ostream* os) {
  *os << set.name;
}

class BoundedMemoryOptionTest : public BoundedMemoryTest,
                                public ::testing::WithParamInterface<OptionSet> {};

// A budget of one byte moves every closed part out as soon as it is filed.
TEST_P(BoundedMemoryOptionTest, MovingPartsOutGivesTheBytesOfTheInMemoryConversion) {
  const OptionSet& set = GetParam();
  auto convert = [&](const std::string& budget, const std::string& output) {
    std::vector<std::string> args = set.args;
    args.insert(args.end(), {"--max-memory", budget, "-o", output});
    args.insert(args.end(), set.inputs.begin(), set.inputs.end());
    return Run(args);
  };
  // A budget of "0" makes the reference conversion, with every part held in memory. Both runs are
  // one-pass.
  const ProcessResult whole = convert("0", "whole.csv");
  const ProcessResult bounded = convert("1", "bounded.csv");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(bounded.exitCode, 0) << bounded.err;
  // The console output and the messages must also match, so moving parts out may print nothing of
  // its own.
  EXPECT_EQ(bounded.out, whole.out);
  EXPECT_EQ(bounded.err, whole.err);
  const std::string datalog = ReadFileText(dir_.file("whole.csv"));
  // Guards against the case where both conversions wrote nothing and so compare equal.
  EXPECT_GT(datalog.size(), 0u);
  EXPECT_EQ(ReadFileText(dir_.file("bounded.csv")), datalog);
  // When a set writes no limits file, both reads give an empty string and the check still passes.
  EXPECT_EQ(ReadFileText(dir_.file("bounded.csv.limits")),
            ReadFileText(dir_.file("whole.csv.limits")));
  EXPECT_TRUE(IsEmptyDirectory(tmp()));
}

// The inputs are read twice: once to plan, once to write each part's row as it is read again.
TEST_P(BoundedMemoryOptionTest, ReadingTheInputsTwiceGivesTheBytesOfTheOnePassConversion) {
  const OptionSet& set = GetParam();
  // Neither run sets --max-memory. They differ only in VANTU_TWO_PASS.
  auto convert = [&](bool twoPass, const std::string& output) {
    std::vector<std::string> args = set.args;
    args.insert(args.end(), {"-o", output});
    args.insert(args.end(), set.inputs.begin(), set.inputs.end());
    return Run(args, twoPass);
  };
  const ProcessResult one = convert(false, "one.csv");
  const ProcessResult two = convert(true, "two.csv");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.err, one.err);
  const std::string datalog = ReadFileText(dir_.file("one.csv"));
  EXPECT_GT(datalog.size(), 0u);
  EXPECT_EQ(ReadFileText(dir_.file("two.csv")), datalog);
  EXPECT_EQ(ReadFileText(dir_.file("two.csv.limits")), ReadFileText(dir_.file("one.csv.limits")));
  EXPECT_TRUE(IsEmptyDirectory(tmp()));
}

// Several sets give gen.stdf and retest.stdf in opposite orders. The name lambda uses each set's
// name as the test name, so every name has to be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    OptionSets, BoundedMemoryOptionTest,
    ::testing::Values(
        OptionSet{"Defaults", {}, {"gen.stdf", "retest.stdf"}},
        OptionSet{"UniqueXy", {"--unique", "xy"}, {"retest.stdf", "gen.stdf"}},
        OptionSet{"UniqueSerial", {"--unique", "serial"}, {"retest.stdf"}},
        OptionSet{"MultiPins", {"--multi", "pins"}, {"retest.stdf", "gen.stdf"}},
        OptionSet{"MultiRows", {"--multi", "rows", "--multi", "pins"}, {"retest.stdf"}},
        OptionSet{"Conditions", {"--conditions", "--all-records"}, {"retest.stdf"}},
        OptionSet{"LastDtr", {"--last-dtr", "BIN_TEXT", "--all-records"}, {"retest.stdf"}},
        OptionSet{"PlainTitlesWithoutPassFail",
                  {"--no-pf", "--no-limits", "--columns", "units,number", "--ftr"},
                  {"gen.stdf"}},
        OptionSet{"LimitsFile", {"--limits-file", "--scale"}, {"gen.stdf", "retest.stdf"}},
        OptionSet{"LimitsOnly", {"--limits-only"}, {"retest.stdf"}},
        OptionSet{"ZipArchive", {"--unique", "xy"}, {"both.zip"}},
        OptionSet{"LotData", {"--all-records", "--drop-empty-columns"}, {"gen.stdf"}},
        OptionSet{"SelectedTests", {"--tests", "tests.txt"}, {"gen.stdf", "retest.stdf"}}),
    [](const ::testing::TestParamInfo<OptionSet>& info) { return info.param.name; });

TEST_F(BoundedMemoryTest, TwoArgumentFormAndBatchesKeepTheirBytes) {
  // The two-argument form names the output without -o.
  ASSERT_EQ(Run({"gen.stdf", "whole.csv"}).exitCode, 0);
  ASSERT_EQ(Run({"--max-memory", "1", "gen.stdf", "bounded.csv"}).exitCode, 0);
  EXPECT_EQ(ReadFileText(dir_.file("bounded.csv")), ReadFileText(dir_.file("whole.csv")));

  // With -d and -j 2, each input is converted in its own batch job into batch/<input name>.csv,
  // under a budget of 1K. The check that follows compares retest.stdf's file with a plain
  // conversion of the same lot.
  ASSERT_EQ(Run({"-q", "--max-memory", "1K", "-d", "batch", "-j", "2", "gen.stdf", "retest.stdf"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"-q", "-o", "retest.csv", "retest.stdf"}).exitCode, 0);
  EXPECT_EQ(ReadFileText(dir_.file("batch/retest.stdf.csv")),
            ReadFileText(dir_.file("retest.csv")));
  EXPECT_TRUE(IsEmptyDirectory(tmp()));
}

TEST_F(BoundedMemoryTest, RealLotGivesTheSameBytesWithPartsMovedOut) {
  const std::string lot = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  // The real lot is optional test data, so the test is skipped when it is missing.
  if (!std::filesystem::exists(lot)) GTEST_SKIP() << lot << " not present";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--unique", "xy", "--limits-file"}}) {
    std::vector<std::string> whole = options;
    whole.insert(whole.end(), {"-q", "--max-memory", "0", "-o", "whole.csv", lot});
    std::vector<std::string> bounded = options;
    // A 64K budget moves parts out only once they pile up beyond it, unlike the one-byte budget in
    // the other tests.
    bounded.insert(bounded.end(), {"-q", "--max-memory", "64K", "-o", "bounded.csv", lot});
    ASSERT_EQ(Run(whole).exitCode, 0);
    ASSERT_EQ(Run(bounded).exitCode, 0);
    EXPECT_EQ(ReadFileText(dir_.file("bounded.csv")), ReadFileText(dir_.file("whole.csv")));
  }
}

TEST_F(BoundedMemoryTest, RealLotGivesTheSameBytesReadTwice) {
  const std::string lot = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  if (!std::filesystem::exists(lot)) GTEST_SKIP() << lot << " not present";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{},
        std::vector<std::string>{"--unique", "xy", "--limits-file", "--multi", "pins"},
        std::vector<std::string>{"--conditions", "--all-records", "--prefer-tsr-names",
                                 "--drop-empty-columns"}}) {
    std::vector<std::string> one = options;
    one.insert(one.end(), {"-o", "one.csv", lot});
    std::vector<std::string> two = options;
    two.insert(two.end(), {"-o", "two.csv", lot});
    // Only stdout and the datalog are compared here, not stderr.
    const ProcessResult onePass = Run(one, false);
    const ProcessResult twoPass = Run(two, true);
    ASSERT_EQ(onePass.exitCode, 0) << onePass.err;
    ASSERT_EQ(twoPass.exitCode, 0) << twoPass.err;
    EXPECT_EQ(twoPass.out, onePass.out);
    EXPECT_EQ(ReadFileText(dir_.file("two.csv")), ReadFileText(dir_.file("one.csv")));
  }
}

TEST_F(BoundedMemoryTest, NoTemporaryFileOutlivesAFailedOrDamagedConversion) {
  // A missing second input fails the conversion after the first one moved its parts out.
  ProcessResult missing = Run({"-q", "--max-memory", "1", "-o", "out.csv", "gen.stdf", "nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(IsEmptyDirectory(tmp()));

  // A lot cut short is converted up to the cut (status 3).
  const std::string bytes = ReadFileText(dir_.file("gen.stdf"));
  // Keeps the first two thirds of the bytes, so a 3000-byte lot keeps 2000. The cut falls wherever
  // that count lands, which may be inside a record.
  WriteFileText(dir_.file("cut.stdf"), bytes.substr(0, bytes.size() * 2 / 3));
  EXPECT_EQ(Run({"-q", "--max-memory", "1", "-o", "cut.csv", "cut.stdf"}).exitCode, 3);
  EXPECT_TRUE(IsEmptyDirectory(tmp()));
}

TEST_F(BoundedMemoryTest, NoTemporaryFileOutlivesAKilledConversion) {
  // A lot of 4000 parts with 200 tests each keeps the conversion running long enough for the
  // polling below to catch it while it holds the file.
  ProcessResult gen = RunProcess(
      {Tool("stdfgen"), "--parts", "4000", "--tests", "200", "-o", dir_.file("big.stdf")});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  const std::string tmpEnv = "TMPDIR=" + tmp();
  std::vector<std::string> args = {
      Tool("stdfconv"),     "-q", "--max-memory", "1", "-o", dir_.file("big.csv"),
      dir_.file("big.stdf")};
  // The char pointers point into `args`, which has to stay alive until posix_spawn has copied
  // them. posix_spawn does not search PATH, so argv[0] is the absolute path of the tool.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = {const_cast<char*>(tmpEnv.c_str()),
                             const_cast<char*>("VANTU_TWO_PASS=off")};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable(*e);
    if (variable.rfind("TMPDIR=", 0) != 0 && variable.rfind("VANTU_TWO_PASS=", 0) != 0) {
      envp.push_back(*e);
    }
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

  // Wait until the conversion holds its temporary file open, then kill it there.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // When the listing fails, ec is set, the loop body is skipped and the check below ends the
    // wait.
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
      std::error_code linkError;
      // A descriptor closed between the listing and this read leaves linkError set and an empty
      // target, which matches nothing.
      const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
      if (target.rfind(tmp() + "/", 0) == 0) seen = true;
    }
    if (ec) break;  // the process has ended
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // seen stays false if the process ended, or the deadline passed, before any descriptor pointed
  // into tmp().
  EXPECT_TRUE(seen) << "the conversion never held a temporary file";
  EXPECT_TRUE(IsEmptyDirectory(tmp()));
}

TEST_F(BoundedMemoryTest, UnusableTemporaryDirectoryKeepsPartsInMemory) {
  ASSERT_EQ(Run({"-q", "-o", "whole.csv", "gen.stdf"}).exitCode, 0);
  std::vector<std::string> argv = {Tool("stdfconv"), "-q",      "--max-memory", "1", "-o",
                                   "bounded.csv",    "gen.stdf"};
  ProcessOptions options;
  // TMPDIR names a folder that does not exist. The conversion is expected to warn once and keep
  // every part in memory.
  options.setEnv = {{"TZ", "UTC"}, {"TMPDIR", dir_.file("no-such-dir")}, {"VANTU_TWO_PASS", "off"}};
  options.workDir = dir_.path();
  ProcessResult r = RunProcess(argv, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The warning's path is the TMPDIR value with a "/" appended, followed by the system's message
  // for a missing file.
  EXPECT_EQ(r.err, "stdfconv: warning: cannot create a temporary file in " +
                       dir_.file("no-such-dir") +
                       "/: No such file or directory (parts kept in memory)\n");
  EXPECT_EQ(ReadFileText(dir_.file("bounded.csv")), ReadFileText(dir_.file("whole.csv")));
}

}  // namespace
}  // namespace vantu::testing
