// Format detection by magic bytes, and the decoders of gzip (zlib), bzip2 (libbz2), xz
// (liblzma) and zstd (libzstd) behind one stepping interface.
#include "input/compression.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <cstring>

namespace vantu {

namespace {

// False when fewer than magicSize bytes are given, so memcmp never reads past the end; memcmp also
// compares embedded zero bytes, which the xz magic relies on.
bool startsWith(const unsigned char* bytes, std::size_t size, const char* magic,
                std::size_t magicSize) {
  return size >= magicSize && std::memcmp(bytes, magic, magicSize) == 0;
}

// Formats that are recognised only to be refused with their name.
struct ForeignMagic {
  const char* magic;
  std::size_t size;
  const char* what;
};

// Checked only after the five readable formats fail to match, and in this order; the first prefix
// that matches names the input.
constexpr ForeignMagic kForeignMagics[] = {
    {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
    {"Rar!\x1A\x07", 6, "a RAR archive"},
    {"LZIP", 4, "an lzip stream"},
    {"\x04\x22\x4D\x18", 4, "an LZ4 frame"},
    {"\x1F\x9D", 2, "a Unix compress (.Z) stream"},
};

// Step sizes handed to the libraries, whose counters are 32-bit for bzip2.
constexpr std::size_t kMaxStep = UINT_MAX / 2;

// init() must succeed before decode() is called; ready_ records that, so the destructor calls
// inflateEnd only on a stream that inflateInit2 accepted.
class GzipDecoder : public Decoder {
 public:
  GzipDecoder() = default;
  ~GzipDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  bool init() {
    // 15 + 16: a gzip wrapper only, the largest window.
    ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
    return ready_;
  }
  Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
              std::size_t& outLeft) override {
    stream_.next_in = const_cast<unsigned char*>(in);
    // Each step is clamped to kMaxStep, and whatever is left stays in inLeft and outLeft for the
    // caller's next call. For example, an inLeft of 5,000,000,000 gives inflate 2,147,483,647
    // bytes this step.
    stream_.avail_in = static_cast<uInt>(inLeft < kMaxStep ? inLeft : kMaxStep);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(outLeft < kMaxStep ? outLeft : kMaxStep);
    const uInt inBefore = stream_.avail_in;
    const uInt outBefore = stream_.avail_out;
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    in += inBefore - stream_.avail_in;
    inLeft -= inBefore - stream_.avail_in;
    out += outBefore - stream_.avail_out;
    outLeft -= outBefore - stream_.avail_out;
    if (ret == Z_STREAM_END) return Step::StreamEnd;
    // Z_BUF_ERROR only means no progress was possible with these buffers, so it is not an error
    // here. The caller must supply more input or output space, and it is the caller that treats a
    // stream cut short as such.
    if (ret == Z_OK || ret == Z_BUF_ERROR) return Step::Progress;
    // Any other code is an error, including Z_DATA_ERROR, Z_STREAM_ERROR and Z_NEED_DICT. A memory
    // failure always reads "out of memory", whatever zlib's msg holds.
    message_ = stream_.msg != nullptr ? stream_.msg : "compressed data error";
    if (ret == Z_MEM_ERROR) message_ = "out of memory";
    return Step::Error;
  }
  // inflateReset keeps the gzip-only window set by init(), ready for the next member.
  bool reset() override { return inflateReset(&stream_) == Z_OK; }
  std::string message() const override { return message_; }
  InputFormat format() const override { return InputFormat::Gzip; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  std::string message_;
};

// libbz2 has no reset, so each further stream needs a full end() and init() pair.
class Bzip2Decoder : public Decoder {
 public:
  ~Bzip2Decoder() override { end(); }
  bool init() {
    // Zeroing the struct first leaves the allocator fields null, so libbz2 uses its defaults, and
    // a stream ended by reset() starts afresh.
    stream_ = bz_stream{};
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }
  Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
              std::size_t& outLeft) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    stream_.avail_in = static_cast<unsigned>(inLeft < kMaxStep ? inLeft : kMaxStep);
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = static_cast<unsigned>(outLeft < kMaxStep ? outLeft : kMaxStep);
    const unsigned inBefore = stream_.avail_in;
    const unsigned outBefore = stream_.avail_out;
    const int ret = BZ2_bzDecompress(&stream_);
    in += inBefore - stream_.avail_in;
    inLeft -= inBefore - stream_.avail_in;
    out += outBefore - stream_.avail_out;
    outLeft -= outBefore - stream_.avail_out;
    // Codes other than these four, such as BZ_PARAM_ERROR or BZ_DATA_ERROR, fall to the generic
    // data error.
    switch (ret) {
      case BZ_STREAM_END:
        return Step::StreamEnd;
      case BZ_OK:
        return Step::Progress;
      case BZ_MEM_ERROR:
        message_ = "out of memory";
        return Step::Error;
      case BZ_DATA_ERROR_MAGIC:
        message_ = "not a bzip2 stream";
        return Step::Error;
      default:
        message_ = "bzip2 data error";
        return Step::Error;
    }
  }
  // libbz2 decodes one stream per initialisation.
  bool reset() override {
    end();
    return init();
  }
  std::string message() const override { return message_; }
  InputFormat format() const override { return InputFormat::Bzip2; }

 private:
  // Clearing ready_ means a reset whose init() fails leaves nothing for the destructor to end a
  // second time.
  void end() {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
    ready_ = false;
  }
  bz_stream stream_{};
  bool ready_ = false;
  std::string message_;
};

// liblzma counts in size_t, so unlike gzip and bzip2 no kMaxStep clamp is needed.
class XzDecoder : public Decoder {
 public:
  ~XzDecoder() override { lzma_end(&stream_); }
  // Flags 0 (no LZMA_CONCATENATED) make each xz stream end with LZMA_STREAM_END, so further
  // streams are read through the caller's reset().
  bool init() {
    // No memory limit: the dictionary size is the writer's choice, as for the other formats.
    return lzma_stream_decoder(&stream_, UINT64_MAX, 0) == LZMA_OK;
  }
  Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
              std::size_t& outLeft) override {
    stream_.next_in = in;
    stream_.avail_in = inLeft;
    stream_.next_out = out;
    stream_.avail_out = outLeft;
    const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
    in = stream_.next_in;
    inLeft = stream_.avail_in;
    out = stream_.next_out;
    outLeft = stream_.avail_out;
    switch (ret) {
      case LZMA_STREAM_END:
        return Step::StreamEnd;
      // LZMA_BUF_ERROR only says that no progress was possible with these buffers.
      case LZMA_OK:
      case LZMA_BUF_ERROR:
        return Step::Progress;
      case LZMA_MEM_ERROR:
        message_ = "out of memory";
        return Step::Error;
      case LZMA_FORMAT_ERROR:
        message_ = "not an xz stream";
        return Step::Error;
      case LZMA_OPTIONS_ERROR:
        message_ = "unsupported xz options";
        return Step::Error;
      default:
        message_ = "xz data error";
        return Step::Error;
    }
  }
  // The same lzma_stream is initialised again, without an lzma_end first.
  bool reset() override { return init(); }
  std::string message() const override { return message_; }
  InputFormat format() const override { return InputFormat::Xz; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::string message_;
};

// A null context_ means init() failed; made() then discards the decoder without ever calling
// decode().
class ZstdDecoder : public Decoder {
 public:
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  bool init() {
    context_ = ZSTD_createDCtx();
    return context_ != nullptr;
  }
  // ZSTD_decompressStream reports consumption in input.pos and output.pos, which count from the
  // start of this call's buffers.
  Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
              std::size_t& outLeft) override {
    ZSTD_inBuffer input{in, inLeft, 0};
    ZSTD_outBuffer output{out, outLeft, 0};
    const std::size_t ret = ZSTD_decompressStream(context_, &output, &input);
    in += input.pos;
    inLeft -= input.pos;
    out += output.pos;
    outLeft -= output.pos;
    if (ZSTD_isError(ret)) {
      message_ = ZSTD_getErrorName(ret);
      return Step::Error;
    }
    // 0: a frame is complete and fully flushed.
    return ret == 0 ? Step::StreamEnd : Step::Progress;
  }
  // Resetting the session only keeps the context's parameters and clears the frame state for the
  // next frame.
  bool reset() override {
    return !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
  }
  std::string message() const override { return message_; }
  InputFormat format() const override { return InputFormat::Zstd; }

 private:
  ZSTD_DCtx* context_ = nullptr;
  std::string message_;
};

// A decoder whose library refuses initialisation is destroyed here, and the caller sees null.
template <typename T>
std::unique_ptr<Decoder> made() {
  auto decoder = std::make_unique<T>();
  if (!decoder->init()) return nullptr;
  return decoder;
}

}  // namespace

// The order matters: "PK" and gzip need only two bytes and are tested before the longer magics.
// For example, "BZh9" is Bzip2, while "BZhx" matches nothing and is Plain. A null `bytes` is
// Plain, and `found` is written only for Unsupported.
InputFormat detectInputFormat(const unsigned char* bytes, std::size_t size, std::string* found) {
  if (bytes == nullptr) return InputFormat::Plain;
  if (size >= 2 && bytes[0] == 'P' && bytes[1] == 'K') return InputFormat::Zip;
  if (size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return InputFormat::Gzip;
  if (startsStream(InputFormat::Bzip2, bytes, size)) return InputFormat::Bzip2;
  if (startsStream(InputFormat::Xz, bytes, size)) return InputFormat::Xz;
  if (startsStream(InputFormat::Zstd, bytes, size)) return InputFormat::Zstd;
  for (const ForeignMagic& foreign : kForeignMagics) {
    if (startsWith(bytes, size, foreign.magic, foreign.size)) {
      if (found != nullptr) *found = foreign.what;
      return InputFormat::Unsupported;
    }
  }
  return InputFormat::Plain;
}

std::string unsupportedInputText(const std::string& found) {
  return found +
         ", which is not read (inputs are STDF, plain or compressed with gzip, bzip2, "
         "xz or zstd, or zip archives of STDF files)";
}

// Bzip2 needs four bytes, and its fourth byte must be a block-size digit from '1' to '9'.
bool startsStream(InputFormat format, const unsigned char* bytes, std::size_t size) {
  switch (format) {
    case InputFormat::Gzip:
      return startsWith(bytes, size, "\x1F\x8B", 2);
    case InputFormat::Bzip2:
      return startsWith(bytes, size, "BZh", 3) && size >= 4 && bytes[3] >= '1' && bytes[3] <= '9';
    case InputFormat::Xz:
      // The literal is split because "\xFD7…" would read the 7 as part of the hex escape. Its six
      // bytes include the final zero.
      return startsWith(bytes, size,
                        "\xFD"
                        "7zXZ\x00",
                        6);
    case InputFormat::Zstd:
      return startsWith(bytes, size, "\x28\xB5\x2F\xFD", 4);
    default:
      return false;
  }
}

// Plain, Zip and Unsupported also give null, just as a failed library initialisation does.
std::unique_ptr<Decoder> makeDecoder(InputFormat format) {
  switch (format) {
    case InputFormat::Gzip:
      return made<GzipDecoder>();
    case InputFormat::Bzip2:
      return made<Bzip2Decoder>();
    case InputFormat::Xz:
      return made<XzDecoder>();
    case InputFormat::Zstd:
      return made<ZstdDecoder>();
    default:
      return nullptr;
  }
}

}  // namespace vantu
