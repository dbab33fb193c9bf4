// An installed tree is usable: cmake --install into a fresh prefix, then a tiny consumer found
// through find_package(vantu) is configured, built and run, and pkg-config describes the same tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

ProcessResult Command(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

TEST(InstallTest, InstalledTreeServesFindPackageAndPkgConfig) {
  TempDir dir;
  const std::string prefix = dir.file("prefix");
  ProcessResult install = Command({"cmake", "--install", VANTU_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  namespace fs = std::filesystem;
  std::string libDir = prefix + "/lib";
  if (!fs::exists(libDir + "/libvantu.so.0")) {
    for (const auto& entry : fs::directory_iterator(prefix + "/lib")) {
      if (fs::exists(entry.path() / "libvantu.so.0")) libDir = entry.path().string();
    }
  }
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

  const std::string source = dir.file("consumer");
  fs::create_directories(source);
  WriteFileText(source + "/CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.20)\n"
                "project(consumer CXX)\n"
                "set(CMAKE_CXX_STANDARD 20)\n"
                "find_package(vantu REQUIRED)\n"
                "add_executable(consumer main.cc)\n"
                "target_link_libraries(consumer PRIVATE vantu::vantu)\n");
  WriteFileText(source + "/main.cc",
                "#include <cstdio>\n#include <cstring>\n"
                "#include \"api/load_stdf.h\"\n#include \"records/records.h\"\n"
                "int main() {\n"
                "  vantu::PIR pir;\n"
                "  std::printf(\"%s %s %d\\n\", VantuVersion(), pir.getDescription().c_str(),\n"
                "              LoadStdfLastStatus(nullptr, 0));\n"
                "  return std::strlen(VantuVersion()) > 0 ? 0 : 1;\n"
                "}\n");
  std::string flags;
#if defined(__SANITIZE_ADDRESS__)
  flags = "-fsanitize=address,undefined";  // the library under test carries the sanitizers
#endif
  const std::string build = dir.file("consumer-build");
  ProcessResult configure =
      Command({"cmake", "-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
               "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS=" + flags,
               "-DCMAKE_EXE_LINKER_FLAGS=" + flags});
  ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
  ProcessResult compile = Command({"cmake", "--build", build});
  ASSERT_EQ(compile.exitCode, 0) << compile.out << compile.err;
  ProcessResult run = RunProcess({build + "/consumer"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(" PIR 6\n"), std::string::npos) << run.out;

  ProcessOptions pc;
  pc.setEnv = {{"PKG_CONFIG_PATH", libDir + "/pkgconfig"}};
  ProcessResult pkg = Command({"pkg-config", "--cflags", "--libs", "vantu"}, pc);
  ASSERT_EQ(pkg.exitCode, 0) << pkg.err;
  const std::string canonicalPrefix = fs::canonical(prefix).string();
  EXPECT_NE(pkg.out.find("/include/vantu"), std::string::npos) << pkg.out;
  EXPECT_NE(pkg.out.find("-lvantu"), std::string::npos) << pkg.out;
  ProcessResult includeDir = Command({"pkg-config", "--variable=includedir", "vantu"}, pc);
  std::string path = includeDir.out;
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  std::error_code ec;
  EXPECT_EQ(fs::canonical(path, ec).string(), canonicalPrefix + "/include/vantu") << path;
}

}  // namespace
}  // namespace vantu::testing
