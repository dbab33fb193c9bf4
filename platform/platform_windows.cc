// Windows implementation of the platform layer, on the ANSI ("A") functions of the Win32 API, so
// that every path is the same 8-bit string the rest of the library handles.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vantu::platform {
namespace {

// The C run-time's errno for a Win32 error code, for the failures callers report.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The identity of an existing file: its volume and its index on that volume.
bool fileIdentity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too; no access is asked for.
  HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok;
}

}  // namespace

std::vector<std::string> environmentBlock() {
  std::vector<std::string> entries;
  char* block = GetEnvironmentStringsA();
  if (block == nullptr) return entries;
  // Entries follow one another, each ending in a zero; an empty entry ends the block.
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsA(block);
  return entries;
}

std::string getEnv(const char* name, bool* isSet) {
  if (isSet) *isSet = false;
  if (name == nullptr) return std::string();
  std::string value(256, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "unset" and "set to an empty value"; the error code tells them apart.
      if (isSet) *isSet = GetLastError() != ERROR_ENVVAR_NOT_FOUND;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      if (isSet) *isSet = true;
      return value;
    }
    value.assign(length, '\0');  // too small: `length` is the size needed, zero included
  }
}

bool modulePathOf(const void* addressInside, std::string& path, int& errorCode) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(addressInside), &module)) {
    errorCode = static_cast<int>(GetLastError());
    return false;
  }
  char name[MAX_PATH + 1] = {0};
  const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
  if (length == 0) {
    errorCode = static_cast<int>(GetLastError());
    return false;
  }
  path.assign(name, length);
  errorCode = 0;
  return true;
}

std::string executablePath() {
  char name[MAX_PATH + 1] = {0};
  const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
  return std::string(name, length);
}

std::string tempDirectory() {
  char dir[MAX_PATH + 1] = {0};
  const DWORD length = GetTempPathA(MAX_PATH, dir);
  std::string path = length > 0 && length <= MAX_PATH ? std::string(dir, length) : ".\\";
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

int openUnnamedTempFile(std::string& error) {
  const std::string dir = tempDirectory();
  char name[MAX_PATH + 1] = {0};
  if (GetTempFileNameA(dir.c_str(), "vtu", 0, name) == 0) {
    error =
        "cannot create a temporary file in " + dir + ": " + std::strerror(errnoOf(GetLastError()));
    return -1;
  }
  // The name exists now (GetTempFileNameA made it empty); reopened to be deleted on close, it
  // goes when the last handle closes, also when the process ends abnormally.
  HANDLE file =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileA(name);
    error = "cannot create a temporary file in " + dir + ": " + std::strerror(errnoOf(code));
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    error = "cannot create a temporary file in " + dir + ": no descriptor left";
    return -1;
  }
  return fd;
}

std::string createTempFile(const char* prefix) {
  const std::string dir = tempDirectory();
  char name[MAX_PATH + 1] = {0};
  // GetTempFileNameA takes the first three characters of the prefix.
  if (GetTempFileNameA(dir.c_str(), prefix, 0, name) == 0) {
    errno = errnoOf(GetLastError());
    return std::string();
  }
  return name;
}

int openNullDevice() {
  return _open(nullDevice(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

void* mapLargeBlock(size_t bytes) {
  // Committed pages come zeroed; large pages would need a privilege few accounts hold.
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmapLargeBlock(void* block, size_t) {
  VirtualFree(block, 0, MEM_RELEASE);
}

long long readAt(int fd, void* data, size_t size, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  DWORD got = 0;
  if (!ReadFile(handleOf(fd), data, want, &got, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    errno = errnoOf(code);
    return -1;
  }
  return got;
}

long long writeAt(int fd, const void* data, size_t size, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  DWORD put = 0;
  if (!WriteFile(handleOf(fd), data, want, &put, &at)) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  return put;
}

bool truncateFile(int fd, uint64_t size) {
  return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

void closeFile(int fd) {
  _close(fd);
}

std::string appDataDirectory() {
  std::string dir = getEnv("APPDATA");
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

std::string fullPath(const std::string& path) {
  if (path.empty()) return path;
  std::string full(MAX_PATH + 1, '\0');
  for (;;) {
    char* filePart = nullptr;
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), &filePart);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length, '\0');  // too small: `length` is the size needed, zero included
  }
}

bool makeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool deleteFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = errnoOf(GetLastError());
  return false;
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return fileIdentity(a, first) && fileIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

const char* nullDevice() {
  return "NUL";
}

int terminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handleOf(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool localTime(std::time_t when, std::tm& local) {
  return localtime_s(&local, &when) == 0;
}

void sleepMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
}

}  // namespace vantu::platform
