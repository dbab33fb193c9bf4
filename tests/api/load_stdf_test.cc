// The three load functions called the way a foreign-function host calls them: libvantu is opened
// with dlopen under its SONAME from the build tree (the same lib/ layout an install produces:
// libvantu.so -> libvantu.so.0 -> libvantu.so.0.x.y), the plain names are looked up with dlsym,
// and every argument is passed by address.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/load_stdf.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

using LoadStdfFn = void (*)(char**, char**, int*, int*, int*, char**);
using LoadStdfSimpleFn = void (*)(char*, char*);
using LoadStdfLimitsFn = void (*)(char**, char**, int*);
using LastStatusFn = int (*)(char*, int);

// Filled in once by Vantu(). A null function pointer means dlsym did not find that name. error is
// set only when dlopen itself fails.
struct Library {
  void* handle = nullptr;
  LoadStdfFn loadStdf = nullptr;
  LoadStdfSimpleFn loadStdfSimple = nullptr;
  LoadStdfLimitsFn loadStdfLimits = nullptr;
  LastStatusFn lastStatus = nullptr;
  std::string error;
};

// Opened once per process and kept open: a host does not unload the library between calls.
const Library& Vantu() {
  // A function-local static is initialised once, even under concurrent first calls, so every test
  // and both threads of the per-thread status test share this handle. A failed open is cached as
  // well, and every later SetUp reports the same dlerror text.
  static Library lib = [] {
    Library l;
    // The SONAME link, not the unversioned libvantu.so, is the name the test opens.
    const std::string path = std::string(VANTU_BINARY_DIR) + "/libvantu.so.0";
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // rather than at the first call. RTLD_LOCAL keeps the library's symbols out of the global
    // lookup scope.
    l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      l.error = dlerror();
      return l;
    }
    // Lookups use the plain exported names, so the functions must be exported without C++
    // mangling; otherwise the pointer stays null and SetUp fails.
    l.loadStdf = reinterpret_cast<LoadStdfFn>(dlsym(l.handle, "LoadStdf"));
    l.loadStdfSimple = reinterpret_cast<LoadStdfSimpleFn>(dlsym(l.handle, "LoadStdfSimple"));
    l.loadStdfLimits = reinterpret_cast<LoadStdfLimitsFn>(dlsym(l.handle, "LoadStdfLimits"));
    l.lastStatus = reinterpret_cast<LastStatusFn>(dlsym(l.handle, "LoadStdfLastStatus"));
    return l;
  }();
  return lib;
}

// The size check comes first so that text.size() - tail.size() cannot wrap around; for example,
// text "ab" with tail "abc" returns false.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One lot: test 100 Vdd (limits 1.0 .. 1.5 V), one part on site 1 with Vdd 1.2, bins 1 PASS/GOOD.
StdfBuilder OnePartLot() {
  // Records go in the order FAR, MIR, PIR, PTR, PRR, HBR, SBR, MRR, which makes the MRR record 8,
  // as the damaged-input test expects.
  StdfBuilder b(kLittleEndian);
  b.far();
  b.begin(kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1("N").c1(" ").u2(0).c1(" ");
  b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A").end();
  b.begin(kPir).u1(1).u1(1).end();
  // The result is written as a float, so the datalog shows 1.2 as 1.2000000477e+00, the exact
  // value of the nearest float. The limits 1.0 and 1.5 show as 1.000000e+00 and 1.500000e+00.
  b.begin(kPtr).u4(100).u1(1).u1(1).u1(0).u1(0).r4(1.2f).cn("Vdd").cn("");
  b.u1(0x02).u1(0).u1(0).u1(0).r4(1.0f).r4(1.5f).cn("V").end();
  // The PRR's u4 value 120 is the 120 that appears in the part row the simple test checks.
  b.begin(kPrr).u1(1).u1(1).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(120).cn("1").end();
  b.begin(kHbr).u1(255).u1(0).u2(1).u4(1).c1("P").cn("PASS").end();
  b.begin(kSbr).u1(255).u1(0).u2(1).u4(1).c1("P").cn("GOOD").end();
  // The MRR is the last record and is 8 bytes in all: a 4-byte header and one u4. Cutting 3 bytes
  // therefore leaves its header whole and its body short.
  b.begin(kMrr).u4(1584180400).end();
  return b;
}

// Saves and restores the variables the default output path depends on.
class LoadStdfTest : public ::testing::Test {
 protected:
  // Stops the test before any call can go through a null pointer.
  void SetUp() override {
    ASSERT_NE(Vantu().handle, nullptr) << Vantu().error;
    ASSERT_NE(Vantu().loadStdf, nullptr);
    ASSERT_NE(Vantu().loadStdfSimple, nullptr);
    ASSERT_NE(Vantu().loadStdfLimits, nullptr);
    ASSERT_NE(Vantu().lastStatus, nullptr);
    // Records whether each variable was set at all, not just its text, so TearDown can unset it
    // rather than leave it set to an empty string.
    for (const char* name : {"XDG_DATA_HOME", "HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    // A fresh lot is written into each test's own folder, so a test that damages or overwrites a
    // file cannot affect another test.
    lot_ = dir_.file("lot1.stdf");
    ASSERT_TRUE(OnePartLot().writeTo(lot_));
  }
  // Undoes what DefaultPathTest sets; setenv with overwrite 1 replaces any value a test left
  // behind.
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.set) {
        setenv(s.name.c_str(), s.value.c_str(), 1);
      } else {
        unsetenv(s.name.c_str());
      }
    }
  }

  // The status is per thread, so this reads the last call made on the calling thread. The buffer
  // size is passed so the library can bound the message it copies, and the message is kept only
  // when the caller asks for it.
  int Status(std::string* message = nullptr) {
    char text[1024];
    const int code = Vantu().lastStatus(text, sizeof text);
    if (message != nullptr) *message = text;
    return code;
  }

  struct Saved {
    std::string name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
  // Each test's temporary folder; every path the tests build comes from dir_.file.
  TempDir dir_;
  std::string lot_;
};

TEST_F(LoadStdfTest, SimpleWritesLimitLinesAndPassFailColumnsToTheGivenName) {
  std::string out = dir_.file("out.csv");
  // The name is copied into a mutable, NUL-terminated buffer because the function takes char*.
  // Comparing the buffer afterwards shows that a name already given is left as it is.
  std::vector<char> output(out.begin(), out.end());
  output.push_back('\0');
  ::testing::internal::CaptureStdout();
  Vantu().loadStdfSimple(lot_.data(), output.data());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // When the caller names the output, the "output file is" notice is not printed.
  EXPECT_EQ(printed.find("output file is"), std::string::npos);
  EXPECT_EQ(std::string(output.data()), out);
  EXPECT_EQ(Status(), kLoadStdfOk);

  // Five lines: the header, the Unit, Low Limit and High Limit lines, then the one part. The
  // header ends with the Vdd column and its PF column.
  std::vector<std::string> lines = Lines(ReadFileText(out));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(EndsWith(lines[0], ",ATR_Present,\"Vdd::100\",\"PFVdd::100\"")) << lines[0];
  // The 39 commas are the empty fields between each label and the first test column. The trailing
  // empty field on the limit lines is the pass/fail column.
  const std::string pad(39, ',');
  EXPECT_EQ(lines[1], ",,,,,Unit" + pad + ",V,");
  EXPECT_EQ(lines[2], ",,,,,Low Limit" + pad + ",1.000000e+00,");
  EXPECT_EQ(lines[3], ",,,,,High Limit" + pad + ",1.500000e+00,");
  EXPECT_TRUE(EndsWith(lines[4], ",120,0,0,\"\",0,1.2000000477e+00,P")) << lines[4];
}

TEST_F(LoadStdfTest, LoadStdfWritesTheMessagesFileAndSkipsNullEntries) {
  std::string missing = dir_.file("missing.stdf");
  std::string out = dir_.file("out.csv");
  std::string messages = dir_.file("messages.csv");
  // fileCount 3 covers the null entry, so the null is skipped over instead of ending the list, and
  // the missing file after it is still tried.
  char* files[] = {lot_.data(), nullptr, missing.data()};
  char* outputName = out.data();
  char* messagesName = messages.data();
  // With putLimits and putPF both 0, no limit lines and no PF columns are written.
  int putLimits = 0, fileCount = 3, putPF = 0;
  ::testing::internal::CaptureStdout();
  Vantu().loadStdf(files, &outputName, &putLimits, &fileCount, &putPF, &messagesName);
  ::testing::internal::GetCapturedStdout();

  // Each input gets a File,Messages line, and the missing file's message is empty. The null entry
  // adds no line, and the last line records that no limits file was made.
  EXPECT_EQ(ReadFileText(messages), "File,Messages\n" + lot_ + ",Finished reading records\n\n" +
                                        missing + ",\nNot making limits file\n");
  std::vector<std::string> lines = Lines(ReadFileText(out));
  ASSERT_EQ(lines.size(), 2u);  // header and one part, no limit lines
  EXPECT_TRUE(EndsWith(lines[0], ",ATR_Present,\"Vdd::Vdd::100\"")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], ",1.2000000477e+00")) << lines[1];
  std::string why;
  // One unreadable input makes the whole call an input error even though the other file converted;
  // the message names the missing path.
  EXPECT_EQ(Status(&why), kLoadStdfInputError);
  EXPECT_NE(why.find(missing), std::string::npos) << why;
}

TEST_F(LoadStdfTest, ADamagedInputStillGivesTheDatalogAndItsOwnStatus) {
  // The lot cut inside its last record, the MRR (record 8, whose header starts 8 bytes before
  // the end).
  const std::string whole = OnePartLot().str();
  const std::string cut = dir_.file("cut.stdf");
  // Dropping the last 3 bytes cuts inside the MRR, whose header starts 8 bytes before the end. For
  // a lot of N bytes, the expected report is "cut short at byte N-8 (record 8)".
  WriteFileText(cut, whole.substr(0, whole.size() - 3));
  const std::string out = dir_.file("out.csv");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Vantu().loadStdfSimple(const_cast<char*>(cut.c_str()), const_cast<char*>(out.c_str()));
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  std::string why;
  // A truncated file is reported with its own status, which is not an input error and not OK.
  EXPECT_EQ(Status(&why), kLoadStdfInputDamaged);
  EXPECT_EQ(why, cut + " is cut short at byte " + std::to_string(whole.size() - 8) +
                     " (record 8): that record and everything after it are lost");
  // The part read before the damage is in the datalog.
  std::vector<std::string> lines = Lines(ReadFileText(out));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(EndsWith(lines[4], ",1.2000000477e+00,P")) << lines[4];

  // An input that cannot be opened is the worse failure and is reported instead.
  std::string missing = dir_.file("missing.stdf");
  // The cut file followed by a missing one checks the ranking: the input error replaces the damage
  // status.
  char* files[] = {const_cast<char*>(cut.c_str()), missing.data()};
  char* outputName = const_cast<char*>(out.c_str());
  int putLimits = 0, fileCount = 2, putPF = 0;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // A null messages argument is allowed; the conversion still runs.
  Vantu().loadStdf(files, &outputName, &putLimits, &fileCount, &putPF, nullptr);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Status(), kLoadStdfInputError);
}

TEST_F(LoadStdfTest, LoadStdfWithNoFilesStillFinishesAndWritesTheMessagesHeading) {
  std::string out = dir_.file("out.csv");
  std::string messages = dir_.file("messages.csv");
  // One null element keeps the array from having zero length; with fileCount 0 it is never read.
  char* files[] = {nullptr};
  char* outputName = out.data();
  char* messagesName = messages.data();
  // Even with limits and PF columns requested, no input means the output file is created empty and
  // the call reports OK.
  int putLimits = 1, fileCount = 0, putPF = 1;
  Vantu().loadStdf(files, &outputName, &putLimits, &fileCount, &putPF, &messagesName);
  EXPECT_EQ(ReadFileText(messages), "File,Messages\n");
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadFileText(out), "");
  EXPECT_EQ(Status(), kLoadStdfOk);
}

TEST_F(LoadStdfTest, LimitsWritesHeaderAndLimitLinesWithoutPartRows) {
  std::string out = dir_.file("limits.csv");
  char* files[] = {lot_.data()};
  char* outputName = out.data();
  int fileCount = 1;
  ::testing::internal::CaptureStdout();
  Vantu().loadStdfLimits(files, &outputName, &fileCount);
  ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines = Lines(ReadFileText(out));
  // Four lines: the header and the three limit lines, with no part rows. Unlike the simple call,
  // no PF fields follow.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(EndsWith(lines[0], ",ATR_Present,\"Vdd\"")) << lines[0];
  const std::string pad(39, ',');
  EXPECT_EQ(lines[1], ",,,,,Unit" + pad + ",V");
  EXPECT_EQ(lines[2], ",,,,,Low Limit" + pad + ",1.000000e+00");
  EXPECT_EQ(lines[3], ",,,,,High Limit" + pad + ",1.500000e+00");
}

TEST_F(LoadStdfTest, NullArgumentsDoNothing) {
  int count = 1;
  char* outputName = nullptr;
  // count is 1 but files is null: the call does nothing, and the status says so.
  Vantu().loadStdf(nullptr, &outputName, nullptr, &count, nullptr, nullptr);
  EXPECT_EQ(Status(), kLoadStdfNothingDone);
  // The empty buffer would normally receive the default path (see DefaultPathTest); here it must
  // stay empty because nothing was done.
  char buffer[VANTU_PATH_CAPACITY] = "";
  Vantu().loadStdfSimple(nullptr, buffer);
  EXPECT_EQ(Status(), kLoadStdfNothingDone);
  EXPECT_EQ(buffer[0], '\0');
  Vantu().loadStdfLimits(nullptr, &outputName, &count);
  EXPECT_EQ(Status(), kLoadStdfNothingDone);
}

TEST_F(LoadStdfTest, SimpleWithNullOutputWritesTheDatalogToStandardOutput) {
  ::testing::internal::CaptureStdout();
  // With a null output name, the datalog goes to standard output, starting with its "Data File,Lot
  // id, " heading.
  Vantu().loadStdfSimple(lot_.data(), nullptr);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Data File,Lot id, "), std::string::npos);
  EXPECT_NE(printed.find(",1.2000000477e+00,P\n"), std::string::npos);
}

TEST_F(LoadStdfTest, FailuresAreReportedThroughTheLastStatus) {
  std::string missing = dir_.file("missing.stdf");
  std::string out = dir_.file("out.csv");
  ::testing::internal::CaptureStdout();
  Vantu().loadStdfSimple(missing.data(), out.data());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Status(), kLoadStdfInputError);

  // plain is a regular file, so plain/out.csv cannot be created. That gives an output error whose
  // message names the path.
  WriteFileText(dir_.file("plain"), "x");
  std::string unwritable = dir_.file("plain") + "/out.csv";
  ::testing::internal::CaptureStdout();
  Vantu().loadStdfSimple(lot_.data(), unwritable.data());
  ::testing::internal::GetCapturedStdout();
  std::string why;
  EXPECT_EQ(Status(&why), kLoadStdfOutputError);
  EXPECT_NE(why.find(unwritable), std::string::npos) << why;
}

TEST_F(LoadStdfTest, EachThreadSeesTheStatusOfItsOwnLastCall) {
  std::string good = dir_.file("good.csv");
  std::string missing = dir_.file("missing.stdf");
  std::string unused = dir_.file("unused.csv");
  // Neither thread reads its status until both calls have returned. If the status were shared, one
  // of the two reads would see the other thread's result.
  std::barrier bothCalled(2);
  int goodStatus = -1;
  int missingStatus = -1;
  std::string missingWhy;
  std::thread first([&] {
    Vantu().loadStdfSimple(lot_.data(), good.data());
    bothCalled.arrive_and_wait();
    goodStatus = Status();
  });
  std::thread second([&] {
    Vantu().loadStdfSimple(missing.data(), unused.data());
    bothCalled.arrive_and_wait();
    missingStatus = Status(&missingWhy);
  });
  first.join();
  second.join();
  EXPECT_EQ(goodStatus, kLoadStdfOk);
  EXPECT_EQ(missingStatus, kLoadStdfInputError);
  EXPECT_NE(missingWhy.find(missing), std::string::npos) << missingWhy;
  EXPECT_EQ(Status(), kLoadStdfNoCallYet) << "a thread that made no call";
}

TEST_F(LoadStdfTest, OutputNamingAnInputIsRefusedAndTheInputKept) {
  const std::string before = ReadFileText(lot_);
  char* files[] = {lot_.data()};
  // The output name is the input's own path; all three functions must refuse it before anything is
  // written, so the input bytes compare equal afterwards.
  char* outputName = lot_.data();
  int fileCount = 1, putLimits = 0, putPF = 0;
  ::testing::internal::CaptureStderr();
  Vantu().loadStdf(files, &outputName, &putLimits, &fileCount, &putPF, nullptr);
  EXPECT_EQ(Status(), kLoadStdfOutputError);
  Vantu().loadStdfLimits(files, &outputName, &fileCount);
  EXPECT_EQ(Status(), kLoadStdfOutputError);
  Vantu().loadStdfSimple(lot_.data(), lot_.data());
  EXPECT_EQ(Status(), kLoadStdfOutputError);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFileText(lot_), before);
}

// Default output path: which variables are set, and where the datalog must go.
struct DefaultPathCase {
  const char* name;
  // Each flag chooses whether the test sets or unsets the variable before the call.
  bool xdg;                    // XDG_DATA_HOME=<dir>/xdg (not existing yet)
  bool home;                   // HOME=<dir>/home
  const char* expectedFolder;  // relative to the test folder
  bool notice;                 // "Did not find data path" printed first
  // XDG_DATA_HOME points below a regular file, so the data folder cannot be created. The library
  // falls back to TMPDIR and writes "Could not create " to standard error, without the "Did not
  // find" notice.
  bool xdgBlocked = false;     // the data directory cannot be created: a file is in the way
};

// gtest prints the case's name in messages instead of a byte dump of the struct.
void PrintTo(const DefaultPathCase& c, std::ostream* os) {
  *os << c.name;
}

class DefaultPathTest : public LoadStdfTest,
                        public ::testing::WithParamInterface<DefaultPathCase> {};

TEST_P(DefaultPathTest, EmptyOutputBufferReceivesTheDefaultPath) {
  const DefaultPathCase& c = GetParam();
  // TMPDIR always points inside the test folder, so the last fallback never writes outside it.
  setenv("TMPDIR", dir_.file("tmp").c_str(), 1);
  std::filesystem::create_directories(dir_.file("tmp"));
  if (c.xdgBlocked) {
    WriteFileText(dir_.file("plain"), "x");
    setenv("XDG_DATA_HOME", dir_.file("plain/xdg").c_str(), 1);
  } else if (c.xdg) {
    setenv("XDG_DATA_HOME", dir_.file("xdg").c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  if (c.home) {
    setenv("HOME", dir_.file("home").c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // An empty buffer asks the library to choose the default path and write that path back into the
  // buffer.
  char buffer[VANTU_PATH_CAPACITY] = "";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Vantu().loadStdfSimple(lot_.data(), buffer);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("Could not create ") != std::string::npos, c.xdgBlocked) << errors;

  // The default file name is the input's file name plus ".csv", for example lot1.stdf.csv.
  const std::string expected = dir_.file(c.expectedFolder) + "/lot1.stdf.csv";
  EXPECT_EQ(std::string(buffer), expected);
  const std::string notice = c.notice ? "Did not find data path" : "";
  // rfind(…, 0) == 0 checks that stdout starts with the notice, when there is one, immediately
  // followed by the "output file is" line.
  EXPECT_EQ(printed.rfind(notice + "output file is " + expected + "\n", 0), 0u) << printed;
  EXPECT_EQ(ReadFileText(expected).rfind("Data File,", 0), 0u);
  EXPECT_EQ(Status(), kLoadStdfOk);
}

// The expected results are: an XDG_DATA_HOME that does not exist yet gets a kelmor folder created
// in it; with HOME alone the folder is .local/share/kelmor; with neither, or with a blocked data
// home, the file goes to TMPDIR.
INSTANTIATE_TEST_SUITE_P(
    Variables, DefaultPathTest,
    ::testing::Values(DefaultPathCase{"DataHome", true, true, "xdg/kelmor", false},
                      DefaultPathCase{"HomeOnly", false, true, "home/.local/share/kelmor", false},
                      DefaultPathCase{"Neither", false, false, "tmp", true},
                      DefaultPathCase{"DataHomeCannotBeCreated", true, true, "tmp", false, true}),
    [](const ::testing::TestParamInfo<DefaultPathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantu::testing
