// The file stream over zlib's gz interface, the buffer stream that reads a caller's bytes the
// way that interface reads a file (plain bytes passed through, gzip members inflated in turn,
// trailing bytes after the last member ignored, the same reads and the same error states), and
// the decoding stream that gives bzip2, xz and zstd inputs the same answers.
#include "input/byte_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/isal_gzip_stream.h"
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

// What the memory and decoding streams answer as zlib's gz interface answers for a file: the
// position in the delivered bytes, the end-of-file state (a read asked for more than there was),
// the error code with its message prefixed by the input's name, and seeking forward by reading.
class GzLikeStream : public ByteStream {
 public:
  long tell() const override { return pos_; }
  bool eof() const override { return past_; }
  const char* error(int* code) override {
    if (code != nullptr) *code = err_;
    if (err_ == Z_MEM_ERROR) return "out of memory";
    return msg_.c_str();
  }

 protected:
  explicit GzLikeStream(std::string name) : name_(std::move(name)) {}

  // The start of every read: false, with the error set, when a read of `count` bytes is refused.
  bool readable(unsigned count) {
    if (err_ != Z_OK && err_ != Z_BUF_ERROR) return false;
    if (static_cast<int>(count) < 0) {
      setError(Z_STREAM_ERROR, "request does not fit in an int");
      return false;
    }
    return true;
  }
  void setError(int code, const char* message) {
    err_ = code;
    msg_.clear();
    if (message != nullptr && code != Z_MEM_ERROR) msg_ = name_ + ": " + message;
    if (code != Z_OK && code != Z_BUF_ERROR) onHardError();
  }
  // Called when an error that stops every later read is set.
  virtual void onHardError() {}
  // Forgets the end-of-file state and the error, as gzclearerr does.
  void clearState() {
    past_ = false;
    setError(Z_OK, nullptr);
  }
  // Reads and drops bytes up to `offset` or the end; returns the position reached.
  long skipTo(long offset) {
    unsigned char skip[4096];
    while (pos_ < offset) {
      const long want = std::min<long>(offset - pos_, static_cast<long>(sizeof skip));
      if (read(skip, static_cast<unsigned>(want)) <= 0) break;
    }
    return pos_;
  }

  std::string name_;
  long pos_ = 0;
  bool past_ = false;  // a read asked for more than there was
  int err_ = Z_OK;

 private:
  std::string msg_;
};

// Follows zlib's own reading step for step, with `bufferSize` as its buffer size: input is taken
// in pieces of that size, inflated output is produced a double buffer at a time (or straight into
// the caller's buffer for a request of at least that much), so a damaged stream fails on the same
// read as the file would. Plain bytes are delivered from the caller's buffer without a copy.
class MemoryStream : public GzLikeStream {
 public:
  MemoryStream(const unsigned char* data, std::size_t size, std::string name, unsigned bufferSize)
      : GzLikeStream(std::move(name)), data_(data), size_(size), bufferSize_(bufferSize) {}
  ~MemoryStream() override {
    if (inflateReady_) inflateEnd(&strm_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  int read(unsigned char* buffer, unsigned count) override {
    if (!readable(count)) return -1;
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

  void clearError() override {
    eof_ = false;
    clearState();
  }
  bool direct() override {
    if (how_ == How::Look && have_ == 0) look();
    return direct_;
  }
  long seek(long offset) override {
    if (offset < 0) return -1;
    if (offset < pos_) rewind();
    return skipTo(offset);
  }

 private:
  enum class How { Look, Copy, Gzip };

  unsigned outputSize() const { return bufferSize_ << 1; }

  // Output not delivered yet is dropped, as zlib drops it.
  void onHardError() override { have_ = 0; }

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
  unsigned bufferSize_;
  std::size_t inPos_ = 0;  // input bytes taken so far
  z_stream strm_{};
  bool inflateReady_ = false;
  std::unique_ptr<unsigned char[]> output_;
  const unsigned char* next_ = nullptr;  // undelivered output: [next_, next_ + have_)
  unsigned have_ = 0;
  How how_ = How::Look;
  bool direct_ = true;
  bool eof_ = false;  // the input is exhausted
};

// Decodes a compressed source with a Decoder, answering as gzread and its companions do for a
// gzip file (see openDecodingStream).
class DecodingStream : public GzLikeStream {
 public:
  DecodingStream(std::unique_ptr<CompressedSource> source, InputFormat format, std::string name,
                 unsigned bufferSize)
      : GzLikeStream(std::move(name)),
        source_(std::move(source)),
        format_(format),
        decoder_(makeDecoder(format)),
        bufferSize_(std::max(bufferSize, 64u)),
        input_(new unsigned char[bufferSize_]) {}

  int read(unsigned char* buffer, unsigned count) override {
    if (!readable(count)) return -1;
    if (decoder_ == nullptr) {
      setError(Z_MEM_ERROR, "out of memory");
      return -1;
    }
    // Damage met by an earlier read, after the bytes that read delivered.
    if (!damage_.empty()) {
      setError(Z_DATA_ERROR, damage_.c_str());
      return -1;
    }
    unsigned char* out = buffer;
    std::size_t outLeft = count;
    while (outLeft > 0 && !ignoreRest_) {
      if (!sourceEnd_ && (inLeft_ == 0 || (between_ && inLeft_ < kInputMagicSize))) fill();
      if (readError_) {
        setError(Z_ERRNO, "read error");
        return -1;
      }
      if (between_) {
        if (inLeft_ == 0 && sourceEnd_) {
          past_ = true;
          break;
        }
        if (!startsStream(format_, next_, inLeft_)) {
          if (sourceEnd_ && couldStartStream()) {
            cutShort();
            break;
          }
          if (sourceEnd_ || inLeft_ >= kInputMagicSize) {
            // Bytes after the last stream that do not start another one are ignored.
            ignoreRest_ = true;
            inLeft_ = 0;
            past_ = true;
            break;
          }
          continue;
        }
        if (started_ && !decoder_->reset()) {
          setError(Z_MEM_ERROR, "out of memory");
          return -1;
        }
        between_ = false;
        started_ = true;
      }
      if (inLeft_ == 0 && sourceEnd_) {
        cutShort();
        break;
      }
      const std::size_t inBefore = inLeft_;
      const std::size_t outBefore = outLeft;
      const Decoder::Step step = decoder_->decode(next_, inLeft_, out, outLeft);
      if (step == Decoder::Step::Error) {
        damage_ = decoder_->message();
        if (out == buffer) {
          setError(Z_DATA_ERROR, damage_.c_str());
          return -1;
        }
        break;
      }
      if (step == Decoder::Step::StreamEnd) between_ = true;
      // No progress with input left: the decoder wants more of it at once than the window has.
      if (step == Decoder::Step::Progress && inBefore == inLeft_ && outBefore == outLeft &&
          inLeft_ > 0) {
        if (inLeft_ == bufferSize_ || sourceEnd_) {
          if (sourceEnd_) {
            cutShort();
          } else {
            damage_ = "compressed data error";
          }
          break;
        }
        fill();
      }
    }
    if (ignoreRest_ && outLeft > 0) past_ = true;
    const unsigned got = count - static_cast<unsigned>(outLeft);
    pos_ += got;
    return static_cast<int>(got);
  }

  void clearError() override {
    clearState();
    // A file that was still being written may have grown since its end was met.
    if (sourceEnd_ && !ignoreRest_) {
      sourceEnd_ = false;
      source_->clearEnd();
    }
  }
  bool direct() override { return false; }
  long seek(long offset) override {
    if (offset < 0) return -1;
    if (offset < pos_ && !rewind()) return -1;
    return skipTo(offset);
  }
  long long compressedOffset() const override {
    return static_cast<long long>(consumed_ - inLeft_);
  }

 private:
  // The source ended inside a stream.
  void cutShort() {
    setError(Z_BUF_ERROR, "unexpected end of file");
    past_ = true;
  }

  // The bytes left could be the start of a further stream that is still being written.
  bool couldStartStream() const {
    unsigned char padded[kInputMagicSize];
    std::memcpy(padded, next_, inLeft_);
    // Complete the bytes with those of a stream's start of the same format and ask again.
    static const unsigned char kStarts[][kInputMagicSize] = {{0x1F, 0x8B},
                                                             {'B', 'Z', 'h', '9'},
                                                             {0xFD, '7', 'z', 'X', 'Z', 0},
                                                             {0x28, 0xB5, 0x2F, 0xFD}};
    const unsigned char* start = kStarts[0];
    if (format_ == InputFormat::Bzip2) start = kStarts[1];
    if (format_ == InputFormat::Xz) start = kStarts[2];
    if (format_ == InputFormat::Zstd) start = kStarts[3];
    std::memcpy(padded + inLeft_, start + inLeft_, kInputMagicSize - inLeft_);
    return inLeft_ > 0 && startsStream(format_, padded, kInputMagicSize);
  }

  // Moves the undecoded bytes to the front of the window and tops it up from the source.
  void fill() {
    if (next_ != input_.get() && inLeft_ > 0) std::memmove(input_.get(), next_, inLeft_);
    next_ = input_.get();
    const long got = source_->read(input_.get() + inLeft_, bufferSize_ - inLeft_);
    if (got < 0) {
      readError_ = true;
    } else if (got == 0) {
      sourceEnd_ = true;
    } else {
      inLeft_ += static_cast<std::size_t>(got);
      consumed_ += static_cast<std::size_t>(got);
    }
  }

  bool rewind() {
    if (!source_->rewind()) return false;
    decoder_ = makeDecoder(format_);
    next_ = input_.get();
    inLeft_ = 0;
    consumed_ = 0;
    between_ = true;
    started_ = false;
    sourceEnd_ = readError_ = ignoreRest_ = past_ = false;
    damage_.clear();
    pos_ = 0;
    setError(Z_OK, nullptr);
    return true;
  }

  std::unique_ptr<CompressedSource> source_;
  InputFormat format_;
  std::unique_ptr<Decoder> decoder_;
  unsigned bufferSize_;
  // The window of compressed bytes: [next_, next_ + inLeft_) are not decoded yet.
  std::unique_ptr<unsigned char[]> input_;
  const unsigned char* next_ = input_.get();
  std::size_t inLeft_ = 0;
  std::size_t consumed_ = 0;  // bytes taken from the source
  bool between_ = true;       // before the first stream or after the end of one
  bool started_ = false;      // the decoder has begun a stream
  bool sourceEnd_ = false;
  bool readError_ = false;
  bool ignoreRest_ = false;
  std::string damage_;  // the decoder's word on damaged data, once met
};

// The compressed bytes of an open file. The end of the file is looked at again after clearEnd.
class FileSource : public CompressedSource {
 public:
  explicit FileSource(FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  long read(unsigned char* buffer, std::size_t count) override {
    const std::size_t got = std::fread(buffer, 1, count, file_);
    if (got == 0 && std::ferror(file_)) return -1;
    return static_cast<long>(got);
  }
  bool rewind() override { return std::fseek(file_, 0, SEEK_SET) == 0; }
  void clearEnd() override { std::clearerr(file_); }

 private:
  FILE* file_;
};

// The compressed bytes of a caller's buffer (not owned).
class BufferSource : public CompressedSource {
 public:
  BufferSource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  long read(unsigned char* buffer, std::size_t count) override {
    const std::size_t take = std::min(count, size_ - position_);
    if (take > 0) std::memcpy(buffer, data_ + position_, take);
    position_ += take;
    return static_cast<long>(take);
  }
  bool rewind() override {
    position_ = 0;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The stream over a file that zlib opened (null when it did not).
std::unique_ptr<ByteStream> openZlibFile(gzFile file, unsigned bufferSize) {
  if (file == nullptr) return nullptr;
  // The buffer size must be set before the first read.
  gzbuffer(file, bufferSize);
  return std::make_unique<FileStream>(file);
}

}  // namespace

std::unique_ptr<ByteStream> openDecodingStream(std::unique_ptr<CompressedSource> source,
                                               InputFormat format, const std::string& name,
                                               unsigned bufferSize) {
  return std::make_unique<DecodingStream>(std::move(source), format, name, bufferSize);
}

std::unique_ptr<ByteStream> openFileStream(const char* name, unsigned bufferSize) {
  FILE* probe = std::fopen(name, "rb");
  if (probe == nullptr) return nullptr;
  unsigned char magic[kInputMagicSize];
  const std::size_t got = std::fread(magic, 1, sizeof magic, probe);
  const InputFormat format = detectInputFormat(magic, got);
  if (isCompressed(format) && std::fseek(probe, 0, SEEK_SET) == 0) {
    if (format != InputFormat::Gzip) {
      return openDecodingStream(std::make_unique<FileSource>(probe), format, name, bufferSize);
    }
    if (auto stream = openIsalGzipStream(probe, name, bufferSize)) return stream;
  }
  std::fclose(probe);
  return openZlibFile(gzopen(name, "rb"), bufferSize);
}

std::unique_ptr<ByteStream> openZlibFileStream(const char* name, unsigned bufferSize) {
  return openZlibFile(gzopen(name, "rb"), bufferSize);
}

std::unique_ptr<ByteStream> openMemoryStream(const unsigned char* data, std::size_t size,
                                             const std::string& name, unsigned bufferSize) {
  const InputFormat format = detectInputFormat(data, std::min(size, kInputMagicSize));
  if (isCompressed(format) && format != InputFormat::Gzip) {
    return openDecodingStream(std::make_unique<BufferSource>(data, size), format, name, bufferSize);
  }
  return std::make_unique<MemoryStream>(data, size, name, bufferSize);
}

}  // namespace vantu
