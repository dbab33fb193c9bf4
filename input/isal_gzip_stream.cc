// The ISA-L gzip stream. ISA-L inflates about twice as fast as zlib, but it words errors its own
// way and finds them at other points, so it serves only clean data: every read is inflated a
// look-ahead beyond its end before it is answered, and when ISA-L meets anything else (damage, a
// cut, a header it does not check as zlib does, a seek, a file that grew at its end) the stream
// opens the file with zlib, replays the calls answered so far and lets zlib answer from there on.
// zlib then gives the very reads, diagnostics and outcome it gives when it reads the file alone.
#include "input/isal_gzip_stream.h"

#ifdef VANTU_HAVE_ISAL

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#endif

namespace vantu {

#ifdef VANTU_HAVE_ISAL

namespace {

// Compressed bytes taken from the file at once.
constexpr std::size_t kInputSize = 256 * 1024;
// Inflated bytes held; a read is served from them.
constexpr std::size_t kOutputSize = 2 * 1024 * 1024;
// Most inflated by one call of ISA-L, and the largest piece of a read served at once.
constexpr std::size_t kPiece = 512 * 1024;
// How far beyond a read's end the data is inflated (and its checks passed) before the read is
// answered. zlib notices damage where ISA-L does, give or take a block header, so damage that zlib
// would report on this read is met here first and the read is handed to zlib.
constexpr std::size_t kLookAhead = 256 * 1024;

class IsalGzipStream : public ByteStream {
 public:
  // Takes `file` (at its start) and closes it.
  IsalGzipStream(FILE* file, std::string name, unsigned bufferSize)
      : file_(file),
        name_(std::move(name)),
        bufferSize_(bufferSize),
        input_(new unsigned char[kInputSize]),
        output_(new unsigned char[kOutputSize]) {
    isal_inflate_init(&state_);
  }
  ~IsalGzipStream() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  IsalGzipStream(const IsalGzipStream&) = delete;
  IsalGzipStream& operator=(const IsalGzipStream&) = delete;

  int read(unsigned char* buffer, unsigned count) override {
    if (zlib_ == nullptr && static_cast<int>(count) > 0) {
      unsigned got = 0;
      bool clean = true;
      while (got < count) {
        const std::size_t want = std::min<std::size_t>(count - got, kPiece);
        clean = inflateAhead(want + kLookAhead);
        if (!clean) break;
        const std::size_t take = std::min(want, outEnd_ - outBegin_);
        std::memcpy(buffer + got, output_.get() + outBegin_, take);
        outBegin_ += take;
        got += static_cast<unsigned>(take);
        if (take < want) break;  // the end of the data
      }
      if (clean) {
        if (got < count) past_ = true;
        pos_ += got;
        record(count);
        return static_cast<int>(got);
      }
      // What was inflated for this read is of no use any more: zlib answers it.
    }
    if (zlib_ == nullptr && count == 0) return 0;
    if (!handOver()) return -1;
    return zlib_->read(buffer, count);
  }

  long tell() const override { return zlib_ != nullptr ? zlib_->tell() : pos_; }
  bool eof() const override { return zlib_ != nullptr ? zlib_->eof() : past_; }
  const char* error(int* code) override {
    if (zlib_ != nullptr) return zlib_->error(code);
    if (code != nullptr) *code = failed_ ? Z_ERRNO : Z_OK;
    return failed_ ? failure_.c_str() : "";
  }
  void clearError() override {
    if (zlib_ == nullptr && !failed_) {
      if (!grewAtEnd()) {
        past_ = false;
        record(0);
        return;
      }
      if (!handOver()) return;
    }
    if (zlib_ != nullptr) zlib_->clearError();
  }
  bool direct() override { return false; }
  long seek(long offset) override {
    if (!handOver()) return -1;
    return zlib_->seek(offset);
  }
  long long compressedOffset() const override {
    if (zlib_ != nullptr) return zlib_->compressedOffset();
    return static_cast<long long>(consumed_ - inLeft_);
  }

 private:
  // One call answered so far, for the replay: a read of `size` bytes (0: a clearError), made
  // `times` times in a row.
  struct Call {
    unsigned size;
    uint64_t times;
  };

  void record(unsigned size) {
    if (!calls_.empty() && calls_.back().size == size) {
      ++calls_.back().times;
    } else {
      calls_.push_back({size, 1});
    }
  }

  // Inflates until `need` bytes wait to be read, or the data has ended cleanly; false when
  // anything but clean data came first.
  bool inflateAhead(std::size_t need) {
    while (outEnd_ - outBegin_ < need && !ended_) {
      if (kOutputSize - outEnd_ < kPiece) {
        std::memmove(output_.get(), output_.get() + outBegin_, outEnd_ - outBegin_);
        outEnd_ -= outBegin_;
        outBegin_ = 0;
      }
      if (!(between_ ? startMember() : inflateStep())) return false;
    }
    return true;
  }

  // zlib's look at the bytes at the start or after a member: the gzip magic starts a member,
  // anything else after a member is ignored. Headers that zlib checks further than ISA-L does
  // (reserved flags, a header CRC) and other methods than deflate are left to zlib.
  bool startMember() {
    if (inLeft_ < 4) fill();
    if (readError_) return false;
    const unsigned char* in = input_.get() + inBegin_;
    if (inLeft_ >= 2 && in[0] == 0x1F && in[1] == 0x8B) {
      if (inLeft_ < 4 || in[2] != 8 || (in[3] & 0xE2) != 0) return false;
      isal_inflate_reset(&state_);
      state_.crc_flag = ISAL_GZIP;
      between_ = false;
      started_ = true;
      return true;
    }
    if (!started_) return false;
    inLeft_ = 0;
    ended_ = true;
    return true;
  }

  // One call of ISA-L on the current member; false on damage or a member cut short.
  bool inflateStep() {
    if (inLeft_ == 0) fill();
    if (readError_) return false;
    state_.next_in = input_.get() + inBegin_;
    state_.avail_in = static_cast<uint32_t>(inLeft_);
    state_.next_out = output_.get() + outEnd_;
    state_.avail_out = static_cast<uint32_t>(std::min(kPiece, kOutputSize - outEnd_));
    const uint32_t outBefore = state_.avail_out;
    const int ret = isal_inflate(&state_);
    const std::size_t taken = inLeft_ - state_.avail_in;
    const std::size_t made = outBefore - state_.avail_out;
    inBegin_ += taken;
    inLeft_ -= taken;
    outEnd_ += made;
    if (ret < 0 || ret > ISAL_OUT_OVERFLOW) return false;
    if (state_.block_state == ISAL_BLOCK_FINISH) {
      between_ = true;
      return true;
    }
    if (taken > 0 || made > 0) return true;
    // No progress: the member goes on past the end of the file, or ISA-L wants more input at
    // once than the window holds.
    if (sourceEnd_ || inLeft_ == kInputSize) return false;
    fill();
    return !readError_;
  }

  // Moves the compressed bytes not taken yet to the front and tops them up from the file.
  void fill() {
    if (sourceEnd_ || readError_) return;
    if (inBegin_ > 0 && inLeft_ > 0) std::memmove(input_.get(), input_.get() + inBegin_, inLeft_);
    inBegin_ = 0;
    const std::size_t want = kInputSize - inLeft_;
    const std::size_t got = std::fread(input_.get() + inLeft_, 1, want, file_);
    inLeft_ += got;
    consumed_ += got;
    if (got < want) {
      if (std::ferror(file_)) {
        readError_ = true;
      } else {
        sourceEnd_ = true;
      }
    }
  }

  // True when the file has bytes beyond those taken after its end was met (it is being
  // written, or bytes after the last member were not all looked at).
  bool grewAtEnd() {
    if (!sourceEnd_ && !ended_) return false;
    std::clearerr(file_);
    const int next = std::fgetc(file_);
    if (next == EOF) return false;
    std::ungetc(next, file_);
    return true;
  }

  // Opens the file with zlib, with the buffer size it was opened with, and makes the calls
  // answered so far again; zlib answers from then on. False when that fails.
  bool handOver() {
    if (zlib_ != nullptr) return true;
    if (failed_) return false;
    zlib_ = openZlibFileStream(name_.c_str(), bufferSize_);
    if (zlib_ == nullptr) {
      failed_ = true;
      failure_ = name_ + ": could not be opened again";
      return false;
    }
    std::vector<unsigned char> scratch;
    for (const Call& call : calls_) {
      if (call.size > scratch.size()) scratch.resize(call.size);
      for (uint64_t i = 0; i < call.times; ++i) {
        if (call.size == 0) {
          zlib_->clearError();
        } else {
          zlib_->read(scratch.data(), call.size);
        }
      }
    }
    calls_.clear();
    calls_.shrink_to_fit();
    std::fclose(file_);
    file_ = nullptr;
    input_.reset();
    output_.reset();
    return true;
  }

  FILE* file_;
  std::string name_;  // as zlib opens the file again and names it in its messages
  unsigned bufferSize_;
  inflate_state state_{};
  // Compressed bytes: [inBegin_, inBegin_ + inLeft_) of input_ are not inflated yet.
  std::unique_ptr<unsigned char[]> input_;
  std::size_t inBegin_ = 0;
  std::size_t inLeft_ = 0;
  std::size_t consumed_ = 0;  // bytes taken from the file
  // Inflated bytes: [outBegin_, outEnd_) of output_ are not delivered yet.
  std::unique_ptr<unsigned char[]> output_;
  std::size_t outBegin_ = 0;
  std::size_t outEnd_ = 0;
  bool between_ = true;  // at the start, or after the end of a member
  bool started_ = false;
  bool ended_ = false;  // the last member has ended and the rest of the file is ignored
  bool sourceEnd_ = false;
  bool readError_ = false;
  // As zlib's state: the delivered position and "a read asked for more than there was".
  long pos_ = 0;
  bool past_ = false;
  std::vector<Call> calls_;
  // zlib, once it has taken over; failed_ when it could not.
  std::unique_ptr<ByteStream> zlib_;
  bool failed_ = false;
  std::string failure_;
};

std::atomic<bool> isalAllowed{true};

}  // namespace

bool isalGzipAvailable() {
  return true;
}

void setIsalGzipAllowed(bool allowed) {
  isalAllowed.store(allowed, std::memory_order_relaxed);
}

std::unique_ptr<ByteStream> openIsalGzipStream(FILE* file, const char* name, unsigned bufferSize) {
  if (!isalAllowed.load(std::memory_order_relaxed)) return nullptr;
  return std::make_unique<IsalGzipStream>(file, name, bufferSize);
}

#else

bool isalGzipAvailable() {
  return false;
}

void setIsalGzipAllowed(bool) {}

std::unique_ptr<ByteStream> openIsalGzipStream(FILE*, const char*, unsigned) {
  return nullptr;
}

#endif

}  // namespace vantu
