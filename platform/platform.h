// Small operating-system layer: the few process, path and file services the library needs.
#ifndef VANTU_PLATFORM_PLATFORM_H_
#define VANTU_PLATFORM_PLATFORM_H_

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

// The temporary directory ($TMPDIR, else /tmp), always ending in '/'.
std::string tempDirectory();

// Opens a new file for reading and writing in tempDirectory() that has no name from the start
// (or loses it at once where the file system cannot make unnamed files), so it disappears when
// the descriptor is closed or the process ends, however it ends. Returns the descriptor, or -1
// with `error` set (one line naming the directory).
int openUnnamedTempFile(std::string& error);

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

// Blocks the calling thread for the given number of milliseconds.
void sleepMilliseconds(int milliseconds);

// The directory separator of this platform.
inline constexpr char kPathSeparator = '/';

}  // namespace vantu::platform

#endif  // VANTU_PLATFORM_PLATFORM_H_
