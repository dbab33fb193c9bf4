// Plain and gzip STDF input through zlib, with the text-mode repair, the follow mode and the
// read-ahead thread that inflates large compressed files.
#include "input/stdf_gzip_reader.h"

#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace vantu {

namespace {

// zlib's buffer for the short first pass (byte order only) and for the reading pass.
constexpr unsigned kProbeBufferSize = 8 * 1024;
constexpr unsigned kReadingBufferSize = 128 * 1024;
// Size of the read-ahead chunk. At twice zlib's buffer, zlib inflates (or, for a plain file,
// reads) straight into the chunk instead of through its own output buffer.
constexpr unsigned kChunkSize = 2 * kReadingBufferSize;
// Blocks of the read-ahead ring: the loop reads one while the thread fills the others.
constexpr unsigned kAheadBlocks = 3;
// Wait between two looks at a file that is still being written.
constexpr int kFollowPollMilliseconds = 200;

constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;

std::atomic<bool> readAheadAllowed{true};

// Size of the next chunk refill. The short first pass reads little; on the reading pass the
// chunk doubles up to its full size, so small files stay cheap. Updates `capacity`.
unsigned nextChunkSize(bool readingPass, unsigned& capacity) {
  unsigned want = kProbeBufferSize;
  if (readingPass) want = std::min(kChunkSize, std::max(kProbeBufferSize, 2 * capacity));
  capacity = std::max(capacity, want);
  return want;
}

}  // namespace

// Inflates the file on a second thread: it issues the same gzread calls, of the same sizes and
// in the same order, as the reading loop would, into a ring of blocks, and hands each block
// over with gzread's result and the file's position and end-of-file state after it. The thread
// owns the gz handle from start() until it has published its first short (or failed) read, or
// until stop(); then the handle is back in the caller's hands, in the state a direct read
// would have left it.
class StdfGzipReader::ReadAhead {
 public:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    int got = 0;        // gzread's result
    bool last = false;  // got was short: the thread has handed the file back
    long tell = 0;      // gztell after the read
    bool eof = false;   // gzeof after the read
    long offset = 0;    // gzoffset after the read (compressed bytes consumed)
  };

  // `file` must stay open until stop() returned; `capacity` is the chunk size reached so far.
  ReadAhead(ByteStream* file, unsigned capacity) : file_(file), capacity_(capacity) {
    for (Block& block : blocks_) block.bytes.reset(new unsigned char[kChunkSize]);
  }
  ~ReadAhead() { stop(); }

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Launches the thread; false (and nothing runs) when the system refuses a thread.
  bool start() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Releases the block returned before and waits for the next one. The block stays valid until
  // the next call or stop(). After a block with `last` set, the thread has ended; it is joined
  // here, and next() must not be called again.
  const Block& next() {
    std::unique_lock lock(mutex_);
    released_ = taken_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return produced_ > taken_; });
    const Block& block = blocks_[taken_ % kAheadBlocks];
    ++taken_;
    lock.unlock();
    if (block.last && thread_.joinable()) thread_.join();
    return block;
  }

  // Asks the thread to end after its current gzread and joins it.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (uint64_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopRequested_ || index - released_ < kAheadBlocks; });
        if (stopRequested_) return;
      }
      // The block is the thread's alone until it is published below.
      Block& block = blocks_[index % kAheadBlocks];
      const unsigned want = nextChunkSize(true, capacity_);
      block.got = file_->read(block.bytes.get(), want);
      block.tell = file_->tell();
      block.eof = file_->eof();
      block.offset = file_->compressedOffset();
      block.last = block.got != static_cast<int>(want);
      {
        std::lock_guard lock(mutex_);
        produced_ = index + 1;
      }
      changed_.notify_all();
      if (block.last) return;  // the file is the caller's again
    }
  }

  ByteStream* file_;
  unsigned capacity_;
  Block blocks_[kAheadBlocks];
  std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks published by the thread, handed to the caller, and given back by the caller.
  uint64_t produced_ = 0;
  uint64_t taken_ = 0;
  uint64_t released_ = 0;
  bool stopRequested_ = false;
  std::thread thread_;
};

void StdfGzipReader::setReadAheadAllowed(bool allowed) {
  readAheadAllowed.store(allowed, std::memory_order_relaxed);
}

StdfGzipReader::StdfGzipReader(StdfReader& owner) : StdfFormatReader(owner) {}

std::unique_ptr<ByteStream> StdfGzipReader::openStream(const char* name, unsigned bufferSize) {
  return openFileStream(name, bufferSize);
}

StdfGzipReader::~StdfGzipReader() {
  close();
}

bool StdfGzipReader::readRecords(const char* name, std::string& result) {
  return readAllRecords(name, result, name);
}

long StdfGzipReader::getPosition() const {
  if (file != nullptr) {
    long position = aheadOwnsFile ? aheadTell : file->tell();
    // Bytes read ahead into the chunk or held back have not been delivered yet.
    if (position >= 0) {
      return position - static_cast<long>(chunkEnd - chunkBegin) -
             static_cast<long>(heldBack.size());
    }
  }
  return bytesDelivered;
}

void StdfGzipReader::detectByteOrder(StdfRecordHeader* first) {
  StdfFormatReader::detectByteOrder(first);
  seekAllowed = true;
}

bool StdfGzipReader::open(const char* name) {
  // A file that is open already is read on from where it stands.
  if (file == nullptr && name != nullptr) {
    file = openStream(name, seekAllowed ? kReadingBufferSize : kProbeBufferSize);
    // Nothing read ahead from an earlier opening belongs to this one.
    heldBack.clear();
    chunkBegin = chunkEnd = 0;
    shortRefillSize = 0;
    compressedPosition.store(-1);
  }
  bytesDelivered = 0;
  if (file != nullptr && seekAllowed && startPosition > 0) {
    stopReadAhead();
    heldBack.clear();
    chunkBegin = chunkEnd = 0;
    shortRefillSize = 0;
    file->seek(startPosition);
    diagnostic(DiagnosticLevel::kInfo, "Seeked to " + std::to_string(startPosition));
    bytesDelivered += startPosition;
  }
  ranDry = false;
  return file != nullptr;
}

bool StdfGzipReader::close() {
  stopReadAhead();
  file.reset();
  chunkBegin = chunkEnd = 0;
  shortRefillSize = 0;
  return true;
}

bool StdfGzipReader::atEnd() {
  if (followMode()) return mrrSeen;
  if (ranDry) return true;
  return fileAtEof();
}

bool StdfGzipReader::fileAtEof() const {
  if (file == nullptr || chunkBegin != chunkEnd) return false;
  return aheadOwnsFile ? aheadEof : file->eof();
}

void StdfGzipReader::stopReadAhead() {
  if (ahead) {
    ahead->stop();
    // The chunk may lie in the thread's blocks: nothing of it is delivered any more.
    chunkData = chunk.get();
    chunkBegin = chunkEnd = 0;
    ahead.reset();
  }
  aheadOwnsFile = false;
  aheadConsidered = false;
}

void StdfGzipReader::maybeStartReadAhead() {
  aheadConsidered = true;
  // Not for a file being followed (it grows while it is read), nor for an uncompressed buffer
  // (already in memory: reading ahead would only copy it). An uncompressed file is read ahead
  // too: the copies out of the system's cache then run on the second thread.
  if (!readAheadAllowed.load(std::memory_order_relaxed)) return;
  if (followMode() || (file->direct() && !inputCanGrow)) return;
  auto started = std::make_unique<ReadAhead>(file.get(), chunkCapacity);
  if (!started->start()) return;
  ahead = std::move(started);
  aheadOwnsFile = true;
}

int StdfGzipReader::refillChunk(unsigned want) {
  // The thread starts once the chunk has grown to its full size: by then the file is large.
  if (!aheadConsidered && seekAllowed && want == kChunkSize) maybeStartReadAhead();
  if (aheadOwnsFile) {
    const ReadAhead::Block& block = ahead->next();
    chunkData = block.bytes.get();
    aheadTell = block.tell;
    aheadEof = block.eof;
    compressedPosition.store(block.offset);
    if (block.last) aheadOwnsFile = false;
    return block.got;
  }
  if (want > chunkAllocated) {
    chunk.reset(new unsigned char[want]);
    chunkAllocated = want;
  }
  chunkData = chunk.get();
  const int got = file->read(chunk.get(), want);
  compressedPosition.store(file->direct() ? -1 : file->compressedOffset());
  return got;
}

int StdfGzipReader::fileRead(unsigned char* destination, int count) {
  int delivered = 0;
  for (;;) {
    if (chunkBegin < chunkEnd) {
      const int more = std::min(static_cast<int>(chunkEnd - chunkBegin), count - delivered);
      std::memcpy(destination + delivered, chunkData + chunkBegin, static_cast<size_t>(more));
      chunkBegin += static_cast<unsigned>(more);
      delivered += more;
      if (delivered == count) return delivered;
    }
    // The chunk is used up: one gzread refills it. After a short refill (the end of the data so
    // far) the next one asks for the same size: the chunk grows only while refills come back
    // full, so the reads at the end of a small input stay small.
    const unsigned want =
        shortRefillSize != 0 ? shortRefillSize : nextChunkSize(seekAllowed, chunkCapacity);
    const int got = refillChunk(want);
    shortRefillSize = got < static_cast<int>(want) ? want : 0;
    chunkBegin = chunkEnd = 0;
    if (got < 0) return -1;  // as gzread: a failed read delivers nothing
    chunkEnd = static_cast<unsigned>(got);
    // A short refill is the end of the data (or an error): deliver what came and stop.
    if (got < static_cast<int>(want)) {
      const int more = std::min(got, count - delivered);
      std::memcpy(destination + delivered, chunkData, static_cast<size_t>(more));
      chunkBegin = static_cast<unsigned>(more);
      return delivered + more;
    }
  }
}

int StdfGzipReader::readBytes(unsigned char* buffer, unsigned short count) {
  if (file == nullptr || count == 0) return 0;
  // The common case: the whole request is in the chunk and needs no repair.
  if (chunkEnd - chunkBegin >= count && heldBack.empty() && !stripCrBeforeLf) {
    std::memcpy(buffer, chunkData + chunkBegin, count);
    chunkBegin += count;
    bytesDelivered += count;
    return count;
  }
  int delivered = 0;
  if (!heldBack.empty()) {
    delivered = static_cast<int>(heldBack.size() < count ? heldBack.size() : count);
    std::memcpy(buffer, heldBack.data(), static_cast<size_t>(delivered));
    heldBack.erase(heldBack.begin(), heldBack.begin() + delivered);
  }
  const int missing = count - delivered;
  if (missing > 0) {
    int got = fileRead(buffer + delivered, missing);
    delivered += got == missing ? got : readFromFile(buffer + delivered, missing, got);
  }
  if (stripCrBeforeLf) delivered = stripCarriageReturns(buffer, delivered);
  bytesDelivered += delivered;
  return delivered;
}

int StdfGzipReader::readFromFile(unsigned char* destination, int missing, int firstRead) {
  int counted = 0;
  int retries = 0;
  int got = firstRead;
  while (got < missing - counted) {
    if (isAbortRequested()) break;
    if (mrrSeen && retries > 0) break;
    int zlibError = Z_OK;
    const char* message = file->error(&zlibError);
    if (zlibError != Z_OK && zlibError != Z_BUF_ERROR) {
      // A damaged stream: zlib's text already names the file. The bytes are not counted.
      std::string text = message != nullptr ? message : "";
      while (!text.empty() && text.back() == '\n') text.pop_back();
      diagnostic(DiagnosticLevel::kInfo, text);
      readFailed = true;
    } else {
      if (got > 0) counted += got;
      // zlib's "unexpected end of file": the compressed stream stops before its end.
      if (zlibError == Z_BUF_ERROR && !followMode()) streamCut = true;
      file->clearError();
      ++retries;
      ranDry = true;
    }
    if (got <= 0) {
      if (!followMode() || isAbortRequested()) break;
      platform::sleepMilliseconds(kFollowPollMilliseconds);
    }
    got = fileRead(destination + counted, missing - counted);
  }
  if (got >= missing - counted && got > 0) counted += got;
  return counted;
}

bool StdfGzipReader::readOneByte(unsigned char& byte) {
  int got = fileRead(&byte, 1);
  return got == 1 || readFromFile(&byte, 1, got) == 1;
}

int StdfGzipReader::stripCarriageReturns(unsigned char* buffer, int delivered) {
  for (int i = 0; i < delivered && !isAbortRequested(); ++i) {
    if (buffer[i] != kCarriageReturn) continue;
    if (i + 1 < delivered) {
      if (buffer[i + 1] != kLineFeed) continue;
      // Drop the carriage return and top the buffer up with the next byte of the file.
      std::memmove(buffer + i, buffer + i + 1, static_cast<size_t>(delivered - i - 1));
      unsigned char extra = 0;
      if (readOneByte(extra)) {
        buffer[delivered - 1] = extra;
      } else {
        --delivered;
      }
      continue;
    }
    // The carriage return is the last byte delivered: look at the byte after it.
    unsigned char next = 0;
    if (!readOneByte(next)) {
      // The file ends with this carriage return: it is data of its own.
      ranDry = true;
      break;
    }
    if (next == kLineFeed) {
      buffer[i] = kLineFeed;
    } else {
      heldBack.push_back(next);
    }
  }
  return delivered;
}

}  // namespace vantu
