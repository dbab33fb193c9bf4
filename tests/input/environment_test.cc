// Environment settings: the snapshot of the process environment and the substitution file path.
#include "input/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "input/environment_internal.h"
#include "platform/platform.h"

namespace {

using vantu::internal::addTestSubstitutionFile;
using vantu::internal::moduleDirectory;
using vantu::internal::parseEnvironmentEntries;

// Each entry keeps only the text between its first and second equals signs; entries with no equals
// sign or an empty value are dropped, keys are case-sensitive, and a later duplicate replaces an
// earlier one, so "D=1" then "D=2" leaves D as "2".
TEST(EnvironmentTest, EntriesAreCutAtEveryEqualsSign) {
  std::map<std::string, std::string> values;
  parseEnvironmentEntries({"A=b=c", "EMPTY=", "NOEQUALS", "path=x", "PATH=y", "D=1", "D=2"},
                          values);
  const std::map<std::string, std::string> expected = {
      {"A", "b"}, {"path", "x"}, {"PATH", "y"}, {"D", "2"}};
  EXPECT_EQ(values, expected);
}

// VANTUHOME is joined to the file name exactly as given, so "C:\tools" without a trailing
// backslash gives "C:\toolstest_substitution_file.csv"; an empty or unset home falls back to the
// directory passed in.
TEST(EnvironmentTest, SubstitutionFileFollowsVantuHomeWithoutAddingASeparator) {
  struct Case {
    const char* home;  // null: unset
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\tools\\", "C:\\tools\\test_substitution_file.csv"},
      {"C:\\tools", "C:\\toolstest_substitution_file.csv"},
      {"/opt/vantu/", "/opt/vantu/test_substitution_file.csv"},
      {"", "/lib/dir/test_substitution_file.csv"},
      {nullptr, "/lib/dir/test_substitution_file.csv"},
  };
  for (const Case& c : cases) {
    // The preset value shows that the computed path replaces any TestSubstitutionFile value taken
    // from the environment.
    std::map<std::string, std::string> values = {{"TestSubstitutionFile", "from environment"}};
    if (c.home != nullptr) values["VANTUHOME"] = c.home;
    addTestSubstitutionFile(values, "/lib/dir/");
    EXPECT_EQ(values["TestSubstitutionFile"], c.expected) << (c.home ? c.home : "(unset)");
  }
}

TEST(EnvironmentTest, ModuleDirectoryIsTheDirectoryOfTheContainingFile) {
  // The tests link the library's objects into this executable, so its own directory is found.
  std::string exe = vantu::platform::executablePath();
  std::string expected = exe.substr(0, exe.rfind('/') + 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(moduleDirectory(reinterpret_cast<const void*>(&moduleDirectory)), expected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(EnvironmentTest, AddressOutsideAnyModuleFallsBackToTheExecutable) {
  std::string exe = vantu::platform::executablePath();
  // A stack address lies in no loaded module, so the lookup fails, reports one newline-terminated
  // line on stderr and falls back to the executable's directory.
  int onStack = 0;
  ::testing::internal::CaptureStderr();
  std::string directory = moduleDirectory(&onStack);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(directory, exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(err.rfind("GetModuleHandle returned ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
}

// The process environment is copied into the instance on its first use; variables set afterwards
// are not seen.
TEST(EnvironmentTest, InstanceIsASnapshotTakenOnFirstUse) {
  setenv("VANTU_TEST_SNAPSHOT", "one=two", 1);
  setenv("VANTU_TEST_EMPTY", "", 1);
  Environment* env = Environment::getInstance();
  EXPECT_EQ(Environment::getInstance(), env);
  setenv("VANTU_TEST_LATER", "x", 1);
  EXPECT_EQ(env->getValue("VANTU_TEST_SNAPSHOT"), "one");
  // Lookups are case-sensitive, and the value "one=two" was cut at its second equals sign.
  EXPECT_EQ(env->getValue("vantu_test_snapshot"), "");
  EXPECT_EQ(env->getValue("VANTU_TEST_EMPTY"), "");
  EXPECT_EQ(env->getValue("VANTU_TEST_LATER"), "");
  const std::string file = env->getValue("TestSubstitutionFile");
  EXPECT_TRUE(file.ends_with("test_substitution_file.csv")) << file;

  // getAllValues replaces the map's contents, so the stale entry is gone.
  std::map<std::string, std::string> all = {{"stale", "value"}};
  env->getAllValues(all);
  EXPECT_EQ(all.count("stale"), 0u);
  EXPECT_EQ(all["VANTU_TEST_SNAPSHOT"], "one");
  EXPECT_EQ(all["TestSubstitutionFile"], file);
}

}  // namespace
