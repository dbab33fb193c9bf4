// Small operating-system layer: the few process, path and file services the library needs.
// platform_posix.cc and platform_windows.cc implement it; the build compiles the one that fits
// the target system.
#ifndef VANTU_PLATFORM_PLATFORM_H_
#define VANTU_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vantu::platform {

// Every "name=value" entry of the process environment, in the order the process holds them.
std::vector<std::string> environmentBlock();

// Value of one environment variable; nullptr-safe: empty when unset.
// `isSet` (optional) tells an unset variable from one set to an empty value.
std::string getEnv(const char* name, bool* isSet = nullptr);

// Full path of the shared object (or executable) that contains `addressInside`.
// Returns false with `errorCode` set when the module cannot be found.
bool modulePathOf(const void* addressInside, std::string& path, int& errorCode);

// Full path of the running executable (empty when it cannot be read).
std::string executablePath();

// The temporary directory ($TMPDIR, else /tmp; GetTempPathA on Windows), always ending in the
// path separator.
std::string tempDirectory();

// Opens a new file for reading and writing in tempDirectory() that has no name from the start
// (or loses it at once where the file system cannot make unnamed files; on Windows, one that is
// deleted when closed), so it disappears when the descriptor is closed or the process ends,
// however it ends. Returns the descriptor, or -1 with `error` set (one line naming the
// directory). The descriptor is used with readAt, writeAt, truncateFile and closeFile only.
int openUnnamedTempFile(std::string& error);

// Creates a new empty file with a unique name that starts with `prefix` in tempDirectory() and
// returns its name; empty with errno set on failure. The caller removes the file.
std::string createTempFile(const char* prefix);

// Opens the null device for writing; the descriptor (-1 on failure) is not inherited by child
// processes.
int openNullDevice();

// Zeroed memory of `bytes` (a multiple of 2 MiB) mapped on its own, starting on a 2 MiB boundary
// and advised for 2 MiB pages where the system has them; nullptr when it cannot be had. Given
// back with unmapLargeBlock and the same size.
void* mapLargeBlock(size_t bytes);
void unmapLargeBlock(void* block, size_t bytes);

// Positioned I/O on a descriptor from openUnnamedTempFile, as pread and pwrite: the count moved
// (0 at the end of the file), or -1 with errno set.
long long readAt(int fd, void* data, size_t size, uint64_t offset);
long long writeAt(int fd, const void* data, size_t size, uint64_t offset);
// Sets the file's length; true on success.
bool truncateFile(int fd, uint64_t size);
void closeFile(int fd);

// The per-user application-data directory ($XDG_DATA_HOME, else $HOME/.local/share), without a
// final separator; empty when neither variable gives a directory.
std::string appDataDirectory();

// Absolute form of `path` (relative paths are taken from the current directory; nothing is
// resolved on disk). Empty input gives empty output.
std::string fullPath(const std::string& path);

// Creates `path` and its missing parents; true when the directory exists afterwards.
bool makeDirectories(const std::string& path);

// Removes a file; true on success.
bool deleteFile(const std::string& path);

// Renames `from` to `to`, replacing a file of that name in one step (readers see the old file
// or the new one, never neither). False with errno set on failure; `from` is then untouched.
bool replaceFile(const std::string& from, const std::string& to);

// True when both names exist and are the same file (hard links and other spellings included).
bool sameFile(const std::string& a, const std::string& b);

// The name under which writes are discarded ("/dev/null", "NUL").
const char* nullDevice();

// Columns of the terminal on descriptor `fd`, or 0 when it is no terminal or cannot tell.
int terminalColumns(int fd);

// Local time of `when` in the process's time zone, thread-safe; false when it cannot be shown.
bool localTime(std::time_t when, std::tm& local);

// Blocks the calling thread for the given number of milliseconds.
void sleepMilliseconds(int milliseconds);

#if defined(_WIN32)
// True where a descriptor that has reached the end of its file keeps reading nothing, even once
// the file has grown, until it is seeked (the C run-time of Windows).
inline constexpr bool kEndOfFileSticks = true;
// The directory separator of this platform, and every character that separates directories in
// a path name (Windows takes both '\\' and '/').
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr bool kEndOfFileSticks = false;
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
#endif

}  // namespace vantu::platform

#endif  // VANTU_PLATFORM_PLATFORM_H_
