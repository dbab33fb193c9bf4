// The uncompressed byte stream under the plain/gzip source: a file read through zlib's gz
// interface, or a caller's buffer read with the same results.
#ifndef VANTU_INPUT_BYTE_STREAM_H_
#define VANTU_INPUT_BYTE_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>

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

// Opens the file `name` for reading with zlib, its buffer `bufferSize` bytes; null when the file
// cannot be opened.
std::unique_ptr<ByteStream> openFileStream(const char* name, unsigned bufferSize);

// A stream over `size` bytes at `data` (not owned; they must outlive the stream). `name` is used
// in error texts; `bufferSize` plays the part of zlib's buffer size, so that the buffer gives the
// same reads, errors included, as a file holding the same bytes.
std::unique_ptr<ByteStream> openMemoryStream(const unsigned char* data, std::size_t size,
                                             const std::string& name, unsigned bufferSize);

}  // namespace vantu

#endif  // VANTU_INPUT_BYTE_STREAM_H_
