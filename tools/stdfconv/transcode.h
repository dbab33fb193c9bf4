// Windows-1252 to UTF-8 conversion of datalog bytes (ASCII passes unchanged).
#ifndef VANTU_TOOLS_STDFCONV_TRANSCODE_H_
#define VANTU_TOOLS_STDFCONV_TRANSCODE_H_

#include <cstddef>
#include <string>

namespace stdfconv {

// Appends the UTF-8 form of `size` Windows-1252 bytes to `out`. Each byte stands alone, so a
// text may be converted in pieces. The five bytes Windows-1252 leaves undefined become the C1
// control characters of the same value, so that nothing is lost.
void appendUtf8FromWindows1252(const char* data, size_t size, std::string& out);

// Converts the file `from` into a new file `to`. False (with errno set) when either fails.
bool transcodeFile(const std::string& from, const std::string& to);

}  // namespace stdfconv

#endif  // VANTU_TOOLS_STDFCONV_TRANSCODE_H_
