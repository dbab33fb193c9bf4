// An installed tree is usable on its own: cmake --install into a fresh prefix, then every installed
// header compiles alone as C++17 with the flags pkg-config gives, includes nothing outside the
// installed tree and the standard library, and consumers found through find_package(vantu) and
// through pkg-config are built and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;

// Running through /usr/bin/env makes `args[0]` ("cmake", "pkg-config", the compiler) be found on
// PATH.
ProcessResult Command(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

// Splits on any whitespace, so a trailing newline yields no empty word.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Flags a consumer built against the library under test needs besides the package's own.
std::vector<std::string> SanitizerFlags() {
#if defined(__SANITIZE_ADDRESS__)
  // GCC defines __SANITIZE_ADDRESS__ when it builds with -fsanitize=address.
  return {"-fsanitize=address,undefined"};  // the library under test carries the sanitizers
#else
  return {};
#endif
}

// A fresh installation of the build tree into a temporary prefix.
class InstalledTree {
 public:
  // The install result is kept rather than asserted, so each test checks install() first. prefix_
  // can use dir_ because dir_ is declared first and is therefore built first.
  InstalledTree() : prefix_(dir_.file("prefix")) {
    install_ = Command({"cmake", "--install", VANTU_BINARY_DIR, "--prefix", prefix_});
    libDir_ = prefix_ + "/lib";
    // When vantu.pc is not below lib/pkgconfig, each folder directly under lib is tried (a
    // multiarch folder, for example). If several hold it, the last one listed wins.
    if (!fs::exists(libDir_ + "/pkgconfig/vantu.pc") && fs::exists(prefix_ + "/lib")) {
      for (const auto& entry : fs::directory_iterator(prefix_ + "/lib")) {
        if (fs::exists(entry.path() / "pkgconfig/vantu.pc")) libDir_ = entry.path().string();
      }
    }
    // Only pkg-config calls use this environment, so they read the installed vantu.pc.
    pkgConfig_.setEnv = {{"PKG_CONFIG_PATH", libDir_ + "/pkgconfig"}};
  }

  const ProcessResult& install() const { return install_; }
  const std::string& prefix() const { return prefix_; }
  const std::string& libDir() const { return libDir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Output of pkg-config for the installed vantu.pc with `args`.
  ProcessResult pkgConfig(const std::vector<std::string>& args) const {
    // The package name "vantu" always comes after the caller's arguments.
    std::vector<std::string> command = {"pkg-config"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back("vantu");
    return Command(command, pkgConfig_);
  }
  // Every installed header, by path below include/ ("vantu/store/part.h"), sorted.
  std::vector<std::string> headers() const {
    // Gives an empty list when nothing was installed below include.
    std::vector<std::string> found;
    const fs::path root = prefix_ + "/include";
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  // Removes the whole prefix, and every consumer built in it, when the tree goes away.
  TempDir dir_;
  std::string prefix_;
  std::string libDir_;
  ProcessResult install_;
  ProcessOptions pkgConfig_;
};

TEST(InstallTest, InstalledTreeServesFindPackageAndPkgConfig) {
  InstalledTree tree;
  ASSERT_EQ(tree.install().exitCode, 0) << tree.install().out << tree.install().err;
  const std::string& prefix = tree.prefix();
  const std::string& libDir = tree.libDir();
  // Checks for the SONAME link libvantu.so.0 as well as the libvantu.so that the linker looks for.
  EXPECT_TRUE(fs::is_symlink(libDir + "/libvantu.so.0")) << "SONAME link missing in " << libDir;
  EXPECT_TRUE(fs::exists(libDir + "/libvantu.so"));
  EXPECT_TRUE(fs::exists(prefix + "/include/vantu/api/load_stdf.h"));
  EXPECT_TRUE(fs::exists(prefix + "/include/vantu/records/records.h"));
  EXPECT_TRUE(fs::exists(prefix + "/include/vantu/platform/export.h"));
  EXPECT_TRUE(fs::exists(prefix + "/bin/stdfconv"));
  EXPECT_TRUE(fs::exists(prefix + "/bin/stdfgen"));

  // The programs run from the installed tree (their RUNPATH finds the installed library).
  ProcessResult version = RunProcess({prefix + "/bin/stdfconv", "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;

  // A C++17 consumer that includes single public headers by their vantu/ path.
  const std::string source = tree.file("consumer");
  fs::create_directories(source);
  // The consumer finds the package through CMAKE_PREFIX_PATH, set below to the installed prefix,
  // and links the imported target vantu::vantu.
  WriteFileText(source + "/CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.20)\n"
                "project(consumer CXX)\n"
                "set(CMAKE_CXX_STANDARD 17)\n"
                "find_package(vantu REQUIRED)\n"
                "add_executable(consumer main.cc)\n"
                "target_link_libraries(consumer PRIVATE vantu::vantu)\n");
  WriteFileText(source + "/main.cc",
                "#include <cstdio>\n#include <cstring>\n"
                "#include <vantu/api/load_stdf.h>\n#include <vantu/records/records.h>\n"
                "int main() {\n"
                "  vantu::PIR pir;\n"
                "  std::printf(\"%s %s %d\\n\", VantuVersion(), pir.getDescription().c_str(),\n"
                "              LoadStdfLastStatus(nullptr, 0));\n"
                "  return std::strlen(VantuVersion()) > 0 ? 0 : 1;\n"
                "}\n");
  // The sanitizer flags go to both compiling and linking, each followed by a space.
  std::string flags;
  for (const std::string& flag : SanitizerFlags()) flags += flag + " ";
  const std::string build = tree.file("consumer-build");
  ProcessResult configure =
      Command({"cmake", "-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
               "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS=" + flags,
               "-DCMAKE_EXE_LINKER_FLAGS=" + flags});
  ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
  ProcessResult compile = Command({"cmake", "--build", build});
  ASSERT_EQ(compile.exitCode, 0) << compile.out << compile.err;
  ProcessResult run = RunProcess({build + "/consumer"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The program prints the version, the PIR description and the last load status, then exits 0 if
  // the version is not empty. The test expects " PIR 6" followed by a line end.
  EXPECT_NE(run.out.find(" PIR 6\n"), std::string::npos) << run.out;

  // pkg-config points at the folder that holds vantu/, so consumers write <vantu/...>; zlib and
  // minizip are named for static links only.
  ProcessResult pkg = tree.pkgConfig({"--cflags", "--libs"});
  ASSERT_EQ(pkg.exitCode, 0) << pkg.err;
  // Resolves symbolic links in the temporary path so it can be compared with the includedir that
  // pkg-config reports once that is resolved too.
  const std::string canonicalPrefix = fs::canonical(prefix).string();
  EXPECT_NE(pkg.out.find("/include"), std::string::npos) << pkg.out;
  // Finding "/include" but no "/include/vantu" shows that the -I flag stops above vantu/.
  EXPECT_EQ(pkg.out.find("/include/vantu"), std::string::npos) << pkg.out;
  EXPECT_NE(pkg.out.find("-lvantu"), std::string::npos) << pkg.out;
  EXPECT_EQ(pkg.out.find("-lminizip"), std::string::npos) << pkg.out;
  ProcessResult includeDir = tree.pkgConfig({"--variable=includedir"});
  std::string path = includeDir.out;
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  std::error_code ec;
  // A path that cannot be resolved leaves ec set and gives an empty string, which fails the
  // comparison.
  EXPECT_EQ(fs::canonical(path, ec).string(), canonicalPrefix + "/include") << path;
  ProcessResult requiresPrivate = tree.pkgConfig({"--print-requires-private"});
  // Requires.private has to list exactly zlib and then minizip.
  EXPECT_EQ(Words(requiresPrivate.out), (std::vector<std::string>{"zlib", "minizip"}))
      << requiresPrivate.out;
  ProcessResult staticLibs = tree.pkgConfig({"--static", "--libs"});
  EXPECT_NE(staticLibs.out.find("-lminizip"), std::string::npos) << staticLibs.out;
  EXPECT_NE(staticLibs.out.find("-lz"), std::string::npos) << staticLibs.out;
}

TEST(InstallTest, OnlyPublicHeadersAreInstalledAndTheyIncludeNothingElse) {
  InstalledTree tree;
  ASSERT_EQ(tree.install().exitCode, 0) << tree.install().out << tree.install().err;
  const std::vector<std::string> headers = tree.headers();
  ASSERT_FALSE(headers.empty());
  EXPECT_TRUE(fs::exists(tree.prefix() + "/include/vantu/vantu.h"));
  EXPECT_TRUE(fs::exists(tree.prefix() + "/include/vantu/input/read_outcome.h"));
  // A sample of the internal headers: byte sources, decoding cursor, writers, platform layer.
  for (const char* internal : {"vantu/input/stdf_zip_reader.h", "vantu/input/stdf_gzip_reader.h",
                               "vantu/input/stdf_format_reader.h",
                               "vantu/input/stdf_record_header.h", "vantu/records/field_cursor.h",
                               "vantu/datalog/output_buffer.h", "vantu/datalog/printer_layout.h",
                               "vantu/datalog/printer_state.h", "vantu/platform/platform.h"}) {
    // None of these may appear among the installed headers.
    EXPECT_EQ(std::count(headers.begin(), headers.end(), internal), 0) << internal;
  }

  // Quoted includes name installed headers by their vantu/ path; angle includes name standard
  // C++ headers (no extension), never a third-party header such as <unzip.h>.
  const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  for (const std::string& header : headers) {
    EXPECT_EQ(header.rfind("vantu/", 0), 0u) << header << " is installed outside include/vantu";
    for (const std::string& line : Lines(ReadFileText(tree.prefix() + "/include/" + header))) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string name = match[2];
      if (match[1] == "\"") {
        EXPECT_EQ(name.rfind("vantu/", 0), 0u) << header << ": " << line;
        EXPECT_TRUE(fs::exists(tree.prefix() + "/include/" + name)) << header << ": " << line;
      } else {
        // An angle-bracket name with a dot fails, so <vector> passes but <zlib.h> or <stdint.h>
        // would not.
        EXPECT_EQ(name.find('.'), std::string::npos) << header << ": " << line;
      }
    }
  }
}

TEST(InstallTest, EveryInstalledHeaderCompilesOnItsOwnAsCxx17) {
  InstalledTree tree;
  ASSERT_EQ(tree.install().exitCode, 0) << tree.install().out << tree.install().err;
  ProcessResult cflags = tree.pkgConfig({"--cflags"});
  ASSERT_EQ(cflags.exitCode, 0) << cflags.err;
  const std::vector<std::string> headers = tree.headers();
  ASSERT_FALSE(headers.empty());
  for (const std::string& header : headers) {
    // -x c++ makes the compiler read each .h file as C++, and -Werror turns every warning into a
    // failure. The flags from pkg-config are added after these.
    std::vector<std::string> command = {VANTU_CXX_COMPILER,
                                        "-std=c++17",
                                        "-fsyntax-only",
                                        "-Wall",
                                        "-Wextra",
                                        "-Wpedantic",
                                        "-Werror",
                                        "-x",
                                        "c++"};
    for (const std::string& flag : Words(cflags.out)) command.push_back(flag);
    command.push_back(tree.prefix() + "/include/" + header);
    ProcessResult compile = Command(command);
    EXPECT_EQ(compile.exitCode, 0) << header << "\n" << compile.err;
  }
  // The C functions' header is plain C as well.
  std::vector<std::string> command = {VANTU_C_COMPILER, "-std=c99", "-fsyntax-only",
                                      "-Wall",          "-Wextra",  "-Wpedantic",
                                      "-Werror",        "-x",       "c"};
  for (const std::string& flag : Words(cflags.out)) command.push_back(flag);
  command.push_back(tree.prefix() + "/include/vantu/api/load_stdf.h");
  ProcessResult compile = Command(command);
  EXPECT_EQ(compile.exitCode, 0) << compile.err;
}

// Uses the umbrella header and a part of every group of exported classes, so that a declaration
// the library does not export fails the link.
const char* const kUmbrellaConsumer = R"(#include <vantu/vantu.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  vantu::StdfReader reader;
  std::vector<std::string> messages;
  std::string result;
  {
    DataLogCsvPrinter printer(reader, argv[2]);
    printer.setIncludeName();
    printer.setIncludeNumber();
    if (!reader.readFile(argv[1], result)) return 3;
    printer.finish(messages);
    reader.setUser(nullptr);
  }
  const vantu::ReadOutcome& outcome = reader.getLastOutcome();
  CsvReader csv;
  csv.read(argv[2], true);

  vantu::Test test(7, "vdd");
  vantu::Part part;
  part.addTestResultsMember(&test, 1.5);
  const double* value = part.resultTable().findValue(&test);
  TestNameBuilder names;
  names.addNamePart(ColName);
  names.addNamePart(ColNumber);
  vantu::TestConditionManager conditions;
  conditions.applyConditionText("COND: T=25");
  vantu::SubLotInsertion insertion;
  vantu::TestSite* site = insertion.findOrCreateSite(1, 2);
  vantu::PTR ptr;
  ptr.setTest_num(9);

  std::printf("status %d records %lld rows %zu value %g title %s conditions %zu site %d "
              "ptr %s %lu env %s load %d version %s\n",
              static_cast<int>(outcome.status), outcome.recordsRead, csv.rowsRef().size(),
              value ? *value : -1.0, names.formatName(test).c_str(),
              conditions.conditionNames.size(), site ? site->siteNumber : -1,
              ptr.getDescription().c_str(), ptr.getTest_num(),
              Environment::getInstance()->getValue("VANTU_CONSUMER").c_str(),
              LoadStdfLastStatus(nullptr, 0), VantuVersion());
  return outcome.ok() ? 0 : 1;
}
)";

TEST(InstallTest, UmbrellaHeaderConsumerBuildsAndRunsThroughPkgConfig) {
  InstalledTree tree;
  ASSERT_EQ(tree.install().exitCode, 0) << tree.install().out << tree.install().err;
  const std::string lot = tree.file("lot.stdf");
  // The installed stdfgen writes a lot of 3 parts with 2 tests each, for the consumer to read.
  ProcessResult generate =
      RunProcess({tree.prefix() + "/bin/stdfgen", "-o", lot, "--parts", "3", "--tests", "2"});
  ASSERT_EQ(generate.exitCode, 0) << generate.err;

  ProcessResult flags = tree.pkgConfig({"--cflags", "--libs"});
  ASSERT_EQ(flags.exitCode, 0) << flags.err;
  const std::string source = tree.file("main.cc");
  const std::string program = tree.file("consumer");
  WriteFileText(source, kUmbrellaConsumer);
  // The source comes before the -l flags from pkg-config, so the linker sees the references to the
  // library before it reaches the library.
  std::vector<std::string> command = {VANTU_CXX_COMPILER, "-std=c++17", source, "-o", program};
  for (const std::string& flag : SanitizerFlags()) command.push_back(flag);
  for (const std::string& flag : Words(flags.out)) command.push_back(flag);
  ProcessResult compile = Command(command);
  ASSERT_EQ(compile.exitCode, 0) << compile.err;

  ProcessOptions options;
  // LD_LIBRARY_PATH lets the loader find the installed libvantu. VANTU_CONSUMER is the value that
  // the consumer reads back through Environment and prints as "env yes".
  options.setEnv = {{"LD_LIBRARY_PATH", tree.libDir()}, {"VANTU_CONSUMER", "yes"}};
  ProcessResult run = RunProcess({program, lot, tree.file("lot.csv")}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Status 0 and any record count. Then 3 rows for the 3 parts, the value 1.5 stored for test 7,
  // the title "vdd", one condition from "COND: T=25", site 2 and PTR 9.
  EXPECT_NE(run.out.find("status 0 records "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" rows 3 value 1.5 title vdd"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" conditions 1 site 2 ptr PTR 9 env yes load 6 version "),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace vantu::testing
