// Reading the records of a byte range of an uncompressed STDF input, for readers that split an
// input at record boundaries found by an earlier read.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input/compression.h"
#include "input/stdf_reader.h"
#include "input/stdf_record_header.h"
#include "records/record_types.h"

namespace vantu {

namespace {

// Bytes read from a file at a time; a record is at most 65,539 bytes.
constexpr size_t kChunkBytes = size_t{1} << 20;

// The byte order of an input starting with the `size` bytes at `start`, or 0 when it cannot be
// read from inside: compressed or archived, not opening with a FAR (a text-mode transfer puts a
// carriage return in its REC_SUB), or a CPU_TYPE that gives no byte order.
int rangeByteOrder(const unsigned char* start, size_t size) {
  if (size < 6) return 0;
  if (detectInputFormat(start, std::min(size, kInputMagicSize), nullptr) != InputFormat::Plain) {
    return 0;
  }
  if (start[2] != kFar.type || start[3] != kFar.subtype) return 0;
  return start[4] == kBigEndian || start[4] == kLittleEndian ? start[4] : 0;
}

int fileByteOrder(FILE* file) {
  unsigned char start[kInputMagicSize] = {};
  const size_t got = std::fread(start, 1, sizeof start, file);
  return rangeByteOrder(start, got);
}

// Positions `file` at `offset` (past 2 GB too).
bool seekTo(FILE* file, long long offset) {
#if defined(_WIN32)
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool StdfReader::readsRecordsBetween(const char* name) {
  std::unique_ptr<FILE, FileCloser> file(name != nullptr ? std::fopen(name, "rb") : nullptr);
  return file != nullptr && fileByteOrder(file.get()) != 0;
}

bool StdfReader::readsRecordsBetween(const void* data, std::size_t size) {
  return data != nullptr && rangeByteOrder(static_cast<const unsigned char*>(data), size) != 0;
}

size_t StdfReader::dispatchRecords(const unsigned char* data, size_t size, int byteOrder,
                                   bool& mrrSeen, int& records, std::string& result) {
  StdfRecordHeader header;
  size_t at = 0;
  while (size - at >= 4) {
    header.decode(data + at, byteOrder);
    const size_t length = header.REC_LEN;
    if (size - at - 4 < length) break;
    ++records;
    const bool deliver =
        !mrrSeen && (useAllRecords || isInterested(header.REC_TYP * 256u + header.REC_SUB));
    if (deliver) {
      if (header.REC_TYP == kMrr.type && header.REC_SUB == kMrr.subtype) mrrSeen = true;
      // A body of no bytes is delivered as the framing read delivers it: from a valid pointer.
      static const unsigned char kNoBytes[1] = {0};
      makeAndCallRecord(&header, length > 0 ? data + at + 4 : kNoBytes, byteOrder, records, result);
    }
    at += 4 + length;
  }
  return at;
}

bool StdfReader::readRecordsBetween(const void* data, std::size_t size, long long begin,
                                    long long end) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int byteOrder = data != nullptr ? rangeByteOrder(bytes, size) : 0;
  if (end < 0) end = static_cast<long long>(size);
  if (byteOrder == 0 || begin < 0 || begin > end || end > static_cast<long long>(size)) {
    return false;
  }
  const size_t span = static_cast<size_t>(end - begin);
  bool mrrSeen = false;
  int records = 0;
  std::string result;
  return dispatchRecords(bytes + begin, span, byteOrder, mrrSeen, records, result) == span;
}

bool StdfReader::readRecordsBetween(const char* name, long long begin, long long end) {
  std::unique_ptr<FILE, FileCloser> file(name != nullptr ? std::fopen(name, "rb") : nullptr);
  if (file == nullptr || begin < 0) return false;
  const int byteOrder = fileByteOrder(file.get());
  if (byteOrder == 0 || !seekTo(file.get(), begin)) return false;
  // A range of whole records fits a buffer of its size; a chunk holds the longest record.
  const size_t size = end >= 0
                          ? static_cast<size_t>(std::min<long long>(
                                static_cast<long long>(kChunkBytes), std::max(end - begin, 0ll)))
                          : kChunkBytes;
  std::vector<unsigned char> buffer(std::max<size_t>(size, 1));
  size_t held = 0;  // bytes at the start of `buffer` not framed yet
  long long left = end < 0 ? -1 : end - begin;
  bool mrrSeen = false;
  int records = 0;
  std::string result;
  for (;;) {
    size_t want = buffer.size() - held;
    if (left >= 0) {
      want = static_cast<size_t>(std::min<long long>(static_cast<long long>(want), left));
    }
    const size_t got = want > 0 ? std::fread(buffer.data() + held, 1, want, file.get()) : 0;
    if (left >= 0) left -= static_cast<long long>(got);
    const size_t filled = held + got;
    const size_t used = dispatchRecords(buffer.data(), filled, byteOrder, mrrSeen, records, result);
    held = filled - used;
    if (got == 0 || left == 0) {
      // Whole records to the end of the range, or to the end of the file without a limit.
      return held == 0 && (left <= 0) && !std::ferror(file.get());
    }
    if (held > 0) std::copy(buffer.begin() + used, buffer.begin() + filled, buffer.begin());
  }
}

}  // namespace vantu
