// The uncompressed byte stream under the plain/compressed source: a file read through zlib's gz
// interface, a caller's buffer read with the same results, or a bzip2, xz or zstd input decoded
// with the same answers.
#ifndef VANTU_INPUT_BYTE_STREAM_H_
#define VANTU_INPUT_BYTE_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>

#include "input/compression.h"

namespace vantu {

// One opened input, read as zlib's gz file reading does (a gzip stream is inflated, anything
// else passed through): the operations answer as gzread, gztell, gzeof, gzerror, gzclearerr,
// gzdirect and gzseek do. Used by one thread at a time.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `count` (< 2^31) bytes; fewer at the end, -1 after an error of the data.
  virtual int read(unsigned char* buffer, unsigned count) = 0;
  // Uncompressed offset of the next byte.
  virtual long tell() const = 0;
  // A read asked for more than there was.
  virtual bool eof() const = 0;
  // The error state: its text ("name: what") and zlib code (Z_OK when none).
  virtual const char* error(int* code) = 0;
  // Clears the error and end-of-file states.
  virtual void clearError() = 0;
  // True when the input is not compressed.
  virtual bool direct() = 0;
  // Moves to an uncompressed offset from the start; the offset reached, or -1.
  virtual long seek(long offset) = 0;
  // Bytes of the compressed input consumed so far (for progress displays); -1 when unknown.
  virtual long long compressedOffset() const { return -1; }
};

// Where a decoding stream takes its compressed bytes from.
class CompressedSource {
 public:
  virtual ~CompressedSource() = default;
  // Up to `count` bytes; 0 at the end (for now: a file may still grow), -1 on a read error.
  virtual long read(unsigned char* buffer, std::size_t count) = 0;
  // Back to the first byte; false when the source cannot go back.
  virtual bool rewind() = 0;
  // Forgets an end that was met, so that the next read looks again.
  virtual void clearEnd() {}
};

// A stream that decodes the compressed `source` of `format` (one or more streams of it, as
// gzread reads members: bytes after the last stream that do not start another one are ignored).
// A stream cut short reads as zlib's "unexpected end of file" (Z_BUF_ERROR), after which a
// source that has grown is read on; damaged data is Z_DATA_ERROR, reported by the read after the
// one that delivered the bytes before it. `name` is used in error texts.
std::unique_ptr<ByteStream> openDecodingStream(std::unique_ptr<CompressedSource> source,
                                               InputFormat format, const std::string& name,
                                               unsigned bufferSize);

// Opens the file `name` for reading with zlib, its buffer `bufferSize` bytes; null when the file
// cannot be opened. A file of bzip2, xz or zstd data is decoded with its own library instead, and
// a gzip file is inflated with ISA-L where the build has it (with the same answers).
std::unique_ptr<ByteStream> openFileStream(const char* name, unsigned bufferSize);

// Opens the file `name` with zlib alone, its buffer `bufferSize` bytes; null when it cannot be
// opened.
std::unique_ptr<ByteStream> openZlibFileStream(const char* name, unsigned bufferSize);

// A stream over `size` bytes at `data` (not owned; they must outlive the stream). `name` is used
// in error texts; `bufferSize` plays the part of zlib's buffer size, so that the buffer gives the
// same reads, errors included, as a file holding the same bytes (bzip2, xz and zstd included).
std::unique_ptr<ByteStream> openMemoryStream(const unsigned char* data, std::size_t size,
                                             const std::string& name, unsigned bufferSize);

}  // namespace vantu

#endif  // VANTU_INPUT_BYTE_STREAM_H_
