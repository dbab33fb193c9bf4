// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// POSIX has the program declare this itself; it is a null-ended array of "name=value" strings.
extern char** environ;

namespace vantu::platform {

std::vector<std::string> environmentBlock() {
  std::vector<std::string> entries;
  // The null check on `environ` itself gives an empty list when the process has no environment
  // array at all.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string getEnv(const char* name, bool* isSet) {
  // A null name reads as an unset variable rather than reaching getenv.
  const char* value = name ? std::getenv(name) : nullptr;
  if (isSet) *isSet = value != nullptr;
  return value ? std::string(value) : std::string();
}

bool modulePathOf(const void* addressInside, std::string& path, int& errorCode) {
  Dl_info info{};
  if (dladdr(addressInside, &info) == 0 || info.dli_fname == nullptr) {
    // dladdr reports no error code of its own, so errno is passed on when it is nonzero, and
    // ENOENT otherwise.
    errorCode = errno != 0 ? errno : ENOENT;
    return false;
  }
  // dli_fname is the name the loader was given, which may be relative, so it is made absolute
  // here.
  path = fullPath(info.dli_fname);
  errorCode = 0;
  return true;
}

std::string executablePath() {
  std::error_code ec;
  // Reads the Linux /proc link to the running binary; any failure, including a system without
  // /proc, yields an empty string.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string tempDirectory() {
  std::string dir = getEnv("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  // `dir` is never empty here, so back() is safe; "/var/tmp" becomes "/var/tmp/".
  if (dir.back() != '/') dir += '/';
  return dir;
}

int openUnnamedTempFile(std::string& error) {
  const std::string dir = tempDirectory();
  int fd = -1;
#ifdef O_TMPFILE
  // O_TMPFILE opens the directory itself and creates a file that never has a name; where the
  // kernel or file system refuses, the named fallback below is used.
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // File systems without unnamed files: a unique name, removed as soon as it is open.
  std::string name = dir + "vantu-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    return -1;
  }
  ::unlink(name.c_str());
  return fd;
}

std::string createTempFile(const char* prefix) {
  std::string name = tempDirectory() + prefix + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

int openNullDevice() {
  return ::open(nullDevice(), O_WRONLY | O_CLOEXEC);
}

void* mapLargeBlock(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  // Mapped with a page of slack, then trimmed to start on a 2 MiB boundary.
  const size_t spanBytes = bytes + kHugePage;
  void* span =
      ::mmap(nullptr, spanBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (span == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(span);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  // The head is trimmed only when mmap did not already return an aligned address.
  if (aligned > start) ::munmap(span, aligned - start);
  const uintptr_t end = start + spanBytes;
  if (end > aligned + bytes)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* block = reinterpret_cast<void*>(aligned);
  // Without transparent huge pages the advice fails and the block keeps small pages.
  (void)::madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void unmapLargeBlock(void* block, size_t bytes) {
  ::munmap(block, bytes);
}

long long readAt(int fd, void* data, size_t size, uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

long long writeAt(int fd, const void* data, size_t size, uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

bool truncateFile(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void closeFile(int fd) {
  ::close(fd);
}

std::string appDataDirectory() {
  std::string dir = getEnv("XDG_DATA_HOME");
  if (dir.empty()) {
    std::string home = getEnv("HOME");
    if (home.empty()) return std::string();
    dir = home + "/.local/share";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string fullPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // lexically_normal folds "." and ".." in the text alone; if absolute() fails, the input comes
  // back unchanged.
  return ec ? path : absolute.lexically_normal().string();
}

bool makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories errors are ignored on purpose, because the directory check alone decides: a
  // directory that already existed also gives true.
  return std::filesystem::is_directory(path, ec);
}

bool deleteFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Device and inode numbers together identify a file, whatever name or hard link reaches it.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

const char* nullDevice() {
  return "/dev/null";
}

int terminalColumns(int fd) {
  winsize size{};
  // Descriptors that are not terminals make the ioctl fail, which gives 0.
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool localTime(std::time_t when, std::tm& local) {
  // localtime_r fills the caller's struct instead of a buffer shared by all threads.
  return localtime_r(&when, &local) != nullptr;
}

void sleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vantu::platform
