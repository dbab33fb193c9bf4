// Plain and gzip STDF input through zlib, with the text-mode repair and the follow mode.
#include "input/stdf_gzip_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace vantu {

namespace {

// zlib's buffer for the short first pass (byte order only) and for the reading pass.
constexpr unsigned kProbeBufferSize = 8 * 1024;
constexpr unsigned kReadingBufferSize = 128 * 1024;
// Size of the read-ahead chunk. At twice zlib's buffer, zlib inflates (or, for a plain file,
// reads) straight into the chunk instead of through its own output buffer.
constexpr unsigned kChunkSize = 2 * kReadingBufferSize;
// Wait between two looks at a file that is still being written.
constexpr int kFollowPollMilliseconds = 200;

constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;

}  // namespace

StdfGzipReader::StdfGzipReader(StdfReader& owner) : StdfFormatReader(owner) {}

StdfGzipReader::~StdfGzipReader() {
  close();
}

bool StdfGzipReader::readRecords(const char* name, std::string& result) {
  return readAllRecords(name, result, name);
}

long StdfGzipReader::getPosition() const {
  if (file != nullptr) {
    long position = gztell(file);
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
    file = gzopen(name, "rb");
    // The buffer size must be set before the first read.
    if (file != nullptr) gzbuffer(file, seekAllowed ? kReadingBufferSize : kProbeBufferSize);
    // Nothing read ahead from an earlier opening belongs to this one.
    heldBack.clear();
    chunkBegin = chunkEnd = 0;
  }
  bytesDelivered = 0;
  if (file != nullptr && seekAllowed && startPosition > 0) {
    heldBack.clear();
    chunkBegin = chunkEnd = 0;
    gzseek(file, startPosition, SEEK_SET);
    std::printf("Seeked to %ld\n", startPosition);
    bytesDelivered += startPosition;
  }
  ranDry = false;
  return file != nullptr;
}

bool StdfGzipReader::close() {
  if (file != nullptr) {
    gzclose(file);
    file = nullptr;
  }
  chunkBegin = chunkEnd = 0;
  return true;
}

bool StdfGzipReader::atEnd() {
  if (followMode()) return mrrSeen;
  if (ranDry) return true;
  return fileAtEof();
}

bool StdfGzipReader::fileAtEof() const {
  return file != nullptr && chunkBegin == chunkEnd && gzeof(file) != 0;
}

int StdfGzipReader::fileRead(unsigned char* destination, int count) {
  int delivered = 0;
  if (chunkBegin < chunkEnd) {
    delivered = static_cast<int>(chunkEnd - chunkBegin) < count
                    ? static_cast<int>(chunkEnd - chunkBegin)
                    : count;
    std::memcpy(destination, chunk.get() + chunkBegin, static_cast<size_t>(delivered));
    chunkBegin += static_cast<unsigned>(delivered);
    if (delivered == count) return delivered;
  }
  // The chunk is used up: one gzread refills it. The short first pass reads little; on the
  // reading pass the chunk doubles up to its full size, so small files stay cheap.
  unsigned want = kProbeBufferSize;
  if (seekAllowed) want = std::min(kChunkSize, std::max(kProbeBufferSize, 2 * chunkCapacity));
  if (want > chunkCapacity) {
    chunk.reset(new unsigned char[want]);
    chunkCapacity = want;
  }
  int got = gzread(file, chunk.get(), want);
  chunkBegin = chunkEnd = 0;
  if (got < 0) return -1;  // as gzread: a failed read delivers nothing
  chunkEnd = static_cast<unsigned>(got);
  int more = got < count - delivered ? got : count - delivered;
  std::memcpy(destination + delivered, chunk.get(), static_cast<size_t>(more));
  chunkBegin = static_cast<unsigned>(more);
  return delivered + more;
}

int StdfGzipReader::readBytes(unsigned char* buffer, unsigned short count) {
  if (file == nullptr || count == 0) return 0;
  // The common case: the whole request is in the chunk and needs no repair.
  if (chunkEnd - chunkBegin >= count && heldBack.empty() && !stripCrBeforeLf) {
    std::memcpy(buffer, chunk.get() + chunkBegin, count);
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
    const char* message = gzerror(file, &zlibError);
    if (zlibError != Z_OK && zlibError != Z_BUF_ERROR) {
      // A damaged stream: zlib's text already names the file. The bytes are not counted.
      std::printf("%s", message);
    } else {
      if (got > 0) counted += got;
      gzclearerr(file);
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
