// A gzip file inflated with ISA-L's inflate, which answers every read as zlib's gz interface would,
// and hands the file over to zlib whenever the data is anything but a clean run of gzip members.
#ifndef VANTU_INPUT_ISAL_GZIP_STREAM_H_
#define VANTU_INPUT_ISAL_GZIP_STREAM_H_

#include <cstdio>
#include <memory>
#include <string>

#include "input/byte_stream.h"

namespace vantu {

// True when this build inflates gzip files with ISA-L.
bool isalGzipAvailable();

// Process-wide: whether gzip files may be inflated with ISA-L (default true). Turning it off reads
// them with zlib alone; for comparisons in tests and benchmarks. Takes effect for files opened
// afterwards.
void setIsalGzipAllowed(bool allowed);

// A stream over the gzip file `file` named `name` (positioned at its start; the stream takes it and
// closes it),
// or null when this build has no ISA-L or it is not allowed, in which case `file` is left to the
// caller. `bufferSize`
// is the zlib buffer size that the stream's answers follow.
std::unique_ptr<ByteStream> openIsalGzipStream(FILE* file, const char* name, unsigned bufferSize);

}  // namespace vantu

#endif  // VANTU_INPUT_ISAL_GZIP_STREAM_H_
