// Compressed inputs: the formats recognised by their first bytes, and one streaming decoder
// interface over zlib (gzip), libbz2, liblzma (xz) and libzstd.
#ifndef VANTU_INPUT_COMPRESSION_H_
#define VANTU_INPUT_COMPRESSION_H_

#include <cstddef>
#include <memory>
#include <string>

namespace vantu {

// What the first bytes of an input say it is.
enum class InputFormat {
  Plain,        // none of the magics below: read as STDF
  Gzip,         // 1F 8B
  Bzip2,        // "BZh" and a block size digit
  Xz,           // FD "7zXZ" 00
  Zstd,         // 28 B5 2F FD
  Zip,          // "PK"
  Unsupported,  // an archive or compression that is not read (7-Zip, RAR, lzip, ...)
};

// Bytes of an input's start that identify every format above.
constexpr std::size_t kInputMagicSize = 8;

// The format of an input starting with `size` bytes at `bytes` (fewer than kInputMagicSize only
// when the input is that short). For Unsupported, `found` (if not null) receives what the bytes
// are, e.g. "a 7-Zip archive".
InputFormat detectInputFormat(const unsigned char* bytes, std::size_t size,
                              std::string* found = nullptr);

// The line that explains why an input of an unsupported format is not read.
std::string unsupportedInputText(const std::string& found);

// True for the formats that a Decoder inflates.
inline bool isCompressed(InputFormat format) {
  return format == InputFormat::Gzip || format == InputFormat::Bzip2 || format == InputFormat::Xz ||
         format == InputFormat::Zstd;
}

// One compressed stream decoded in steps. A decoder is used by one thread at a time.
class Decoder {
 public:
  enum class Step {
    Progress,   // input taken or output produced (or the output is full)
    StreamEnd,  // the stream (gzip member, bzip2 stream, xz stream, zstd frame) is complete
    Error,      // the data is damaged (or memory ran out): see message()
  };

  virtual ~Decoder() = default;
  // Decodes from [in, in + inLeft) into [out, out + outLeft), advancing all four.
  virtual Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
                      std::size_t& outLeft) = 0;
  // Gets ready for a further stream of the same format; false when that fails.
  virtual bool reset() = 0;
  // What the last Error was, in the library's words.
  virtual std::string message() const = 0;
  // The format decoded and the magic that starts each of its streams.
  virtual InputFormat format() const = 0;
};

// A decoder for `format` (one of the compressed formats); null when the library refuses one.
std::unique_ptr<Decoder> makeDecoder(InputFormat format);

// True when [bytes, bytes + size) starts a stream of `format` (a further stream after the first).
bool startsStream(InputFormat format, const unsigned char* bytes, std::size_t size);

}  // namespace vantu

#endif  // VANTU_INPUT_COMPRESSION_H_
