// The file stream over zlib's gz interface, and the buffer stream that reads a caller's bytes the
// way that interface reads a file: plain bytes passed through, gzip members inflated in turn,
// trailing bytes after the last member ignored, the same reads and the same error states.
#include "input/byte_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace vantu {

namespace {

class FileStream : public ByteStream {
 public:
  explicit FileStream(gzFile file) : file_(file) {}
  ~FileStream() override { gzclose(file_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  int read(unsigned char* buffer, unsigned count) override { return gzread(file_, buffer, count); }
  long tell() const override { return static_cast<long>(gztell(file_)); }
  bool eof() const override { return gzeof(file_) != 0; }
  const char* error(int* code) override { return gzerror(file_, code); }
  void clearError() override {
    gzclearerr(file_);
    // A C run-time that keeps answering "end of file" once it was reached forgets it at a seek;
    // an uncompressed file is then read on where it stands, so a growing file can be followed.
    if (platform::kEndOfFileSticks && gzdirect(file_) != 0) gzseek(file_, 0, SEEK_CUR);
  }
  bool direct() override { return gzdirect(file_) != 0; }
  long long compressedOffset() const override { return static_cast<long long>(gzoffset(file_)); }
  long seek(long offset) override { return static_cast<long>(gzseek(file_, offset, SEEK_SET)); }

 private:
  gzFile file_;
};

// Follows zlib's own reading step for step, with `bufferSize` as its buffer size: input is taken
// in pieces of that size, inflated output is produced a double buffer at a time (or straight into
// the caller's buffer for a request of at least that much), so a damaged stream fails on the same
// read as the file would. Plain bytes are delivered from the caller's buffer without a copy.
class MemoryStream : public ByteStream {
 public:
  MemoryStream(const unsigned char* data, std::size_t size, std::string name, unsigned bufferSize)
      : data_(data), size_(size), name_(std::move(name)), bufferSize_(bufferSize) {}
  ~MemoryStream() override {
    if (inflateReady_) inflateEnd(&strm_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  int read(unsigned char* buffer, unsigned count) override {
    if (err_ != Z_OK && err_ != Z_BUF_ERROR) return -1;
    if (static_cast<int>(count) < 0) {
      setError(Z_STREAM_ERROR, "request does not fit in an int");
      return -1;
    }
    unsigned left = count;
    unsigned got = 0;
    bool failed = false;
    while (left > 0) {
      unsigned n = left;
      if (have_ > 0) {
        n = std::min(have_, n);
        std::memcpy(buffer, next_, n);
        next_ += n;
        have_ -= n;
      } else if (eof_ && strm_.avail_in == 0) {
        past_ = true;
        break;
      } else if (how_ == How::Look || n < outputSize()) {
        if (!fetch()) {
          failed = true;
          break;
        }
        continue;
      } else if (how_ == How::Copy) {
        n = load(n);
        std::memcpy(buffer, data_ + (inPos_ - n), n);
      } else {
        strm_.avail_out = n;
        strm_.next_out = buffer;
        if (!decompress()) {
          failed = true;
          break;
        }
        n = have_;
        have_ = 0;
      }
      left -= n;
      buffer += n;
      got += n;
      pos_ += n;
    }
    // As zlib: a failed fetch discards what this call had delivered.
    if (failed) got = 0;
    if (got == 0 && err_ != Z_OK && err_ != Z_BUF_ERROR) return -1;
    return static_cast<int>(got);
  }

  long tell() const override { return pos_; }
  bool eof() const override { return past_; }
  const char* error(int* code) override {
    if (code != nullptr) *code = err_;
    if (err_ == Z_MEM_ERROR) return "out of memory";
    return msg_.c_str();
  }
  void clearError() override {
    eof_ = false;
    past_ = false;
    setError(Z_OK, nullptr);
  }
  bool direct() override {
    if (how_ == How::Look && have_ == 0) look();
    return direct_;
  }
  long seek(long offset) override {
    if (offset < 0) return -1;
    if (offset < pos_) rewind();
    unsigned char skip[4096];
    while (pos_ < offset) {
      const long want = std::min<long>(offset - pos_, static_cast<long>(sizeof skip));
      const int got = read(skip, static_cast<unsigned>(want));
      if (got <= 0) break;
    }
    return pos_;
  }

 private:
  enum class How { Look, Copy, Gzip };

  unsigned outputSize() const { return bufferSize_ << 1; }

  void setError(int code, const char* message) {
    err_ = code;
    msg_.clear();
    if (message != nullptr && code != Z_MEM_ERROR) msg_ = name_ + ": " + message;
    if (code != Z_OK && code != Z_BUF_ERROR) have_ = 0;
  }

  // Takes up to `count` further input bytes as one file read would; short means the end.
  unsigned load(unsigned count) {
    const std::size_t remaining = size_ - inPos_;
    const unsigned take = remaining < count ? static_cast<unsigned>(remaining) : count;
    inPos_ += take;
    if (take < count) eof_ = true;
    return take;
  }

  // Tops the input window up to the buffer size (the window stays contiguous in `data_`).
  void fillInput() {
    if (eof_) return;
    if (strm_.avail_in == 0) strm_.next_in = const_cast<unsigned char*>(data_ + inPos_);
    strm_.avail_in += load(bufferSize_ - strm_.avail_in);
  }

  // Decides between inflating and passing through at the start of the input or of a member.
  void look() {
    if (strm_.avail_in < 2) {
      fillInput();
      if (strm_.avail_in == 0) return;
    }
    if (strm_.avail_in > 1 && strm_.next_in[0] == 31 && strm_.next_in[1] == 139) {
      if (!inflateReady_) {
        strm_.zalloc = Z_NULL;
        strm_.zfree = Z_NULL;
        strm_.opaque = Z_NULL;
        z_const unsigned char* in = strm_.next_in;
        const unsigned available = strm_.avail_in;
        if (inflateInit2(&strm_, 15 + 16) != Z_OK) {
          setError(Z_MEM_ERROR, "out of memory");
          return;
        }
        strm_.next_in = in;
        strm_.avail_in = available;
        inflateReady_ = true;
      } else {
        inflateReset(&strm_);
      }
      how_ = How::Gzip;
      direct_ = false;
      return;
    }
    // Bytes after a gzip member that do not start another one are ignored.
    if (!direct_) {
      strm_.avail_in = 0;
      eof_ = true;
      have_ = 0;
      return;
    }
    next_ = strm_.next_in;
    have_ = strm_.avail_in;
    strm_.avail_in = 0;
    how_ = How::Copy;
    direct_ = true;
  }

  // Inflates into strm_.next_out until it is full or the member ends; false on a data error.
  bool decompress() {
    int ret = Z_OK;
    const unsigned had = strm_.avail_out;
    do {
      if (strm_.avail_in == 0) fillInput();
      if (strm_.avail_in == 0) {
        setError(Z_BUF_ERROR, "unexpected end of file");
        break;
      }
      ret = inflate(&strm_, Z_NO_FLUSH);
      if (ret == Z_STREAM_ERROR || ret == Z_NEED_DICT) {
        setError(Z_STREAM_ERROR, "internal error: inflate stream corrupt");
        return false;
      }
      if (ret == Z_MEM_ERROR) {
        setError(Z_MEM_ERROR, "out of memory");
        return false;
      }
      if (ret == Z_DATA_ERROR) {
        setError(Z_DATA_ERROR, strm_.msg == nullptr ? "compressed data error" : strm_.msg);
        return false;
      }
    } while (strm_.avail_out != 0 && ret != Z_STREAM_END);
    have_ = had - strm_.avail_out;
    next_ = strm_.next_out - have_;
    if (ret == Z_STREAM_END) how_ = How::Look;
    return true;
  }

  // Makes output available (have_ > 0) unless the input is exhausted; false on an error.
  bool fetch() {
    do {
      switch (how_) {
        case How::Look:
          look();
          if (err_ == Z_MEM_ERROR) return false;
          if (how_ == How::Look) return true;
          break;
        case How::Copy: {
          const unsigned take = load(outputSize());
          next_ = data_ + (inPos_ - take);
          have_ = take;
          return true;
        }
        case How::Gzip:
          if (!output_) output_.reset(new unsigned char[outputSize()]);
          strm_.avail_out = outputSize();
          strm_.next_out = output_.get();
          if (!decompress()) return false;
          break;
      }
    } while (have_ == 0 && (!eof_ || strm_.avail_in != 0));
    return true;
  }

  void rewind() {
    inPos_ = 0;
    strm_.avail_in = 0;
    have_ = 0;
    eof_ = past_ = false;
    how_ = How::Look;
    direct_ = true;
    pos_ = 0;
    setError(Z_OK, nullptr);
  }

  const unsigned char* data_;
  std::size_t size_;
  std::string name_;
  unsigned bufferSize_;
  std::size_t inPos_ = 0;  // input bytes taken so far
  z_stream strm_{};
  bool inflateReady_ = false;
  std::unique_ptr<unsigned char[]> output_;
  const unsigned char* next_ = nullptr;  // undelivered output: [next_, next_ + have_)
  unsigned have_ = 0;
  How how_ = How::Look;
  bool direct_ = true;
  bool eof_ = false;   // the input is exhausted
  bool past_ = false;  // a read asked for more than there was
  long pos_ = 0;
  int err_ = Z_OK;
  std::string msg_;
};

}  // namespace

std::unique_ptr<ByteStream> openFileStream(const char* name, unsigned bufferSize) {
  gzFile file = gzopen(name, "rb");
  if (file == nullptr) return nullptr;
  // The buffer size must be set before the first read.
  gzbuffer(file, bufferSize);
  return std::make_unique<FileStream>(file);
}

std::unique_ptr<ByteStream> openMemoryStream(const unsigned char* data, std::size_t size,
                                             const std::string& name, unsigned bufferSize) {
  return std::make_unique<MemoryStream>(data, size, name, bufferSize);
}

}  // namespace vantu
