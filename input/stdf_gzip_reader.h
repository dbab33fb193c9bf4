// Byte source for plain and gzip-compressed STDF files, read through zlib's gz file interface
// (zlib passes uncompressed files through unchanged).
#ifndef VANTU_INPUT_STDF_GZIP_READER_H_
#define VANTU_INPUT_STDF_GZIP_READER_H_

#include <zlib.h>

#include <memory>

#include "input/stdf_format_reader.h"

namespace vantu {

class StdfGzipReader : public StdfFormatReader {
 public:
  explicit StdfGzipReader(StdfReader& owner);
  ~StdfGzipReader() override;

  // readAllRecords(name, result, name): the consumer's start receives the file name twice.
  bool readRecords(const char* name, std::string& result) override;
  // Uncompressed offset of the next byte to be delivered; without an open file, the start
  // position plus the bytes delivered since the last open.
  long getPosition() const override;
  // The base behaviour; afterwards open() seeks to the start position.
  void detectByteOrder(StdfRecordHeader* first) override;
  // Delivers held-back bytes, then reads from the file. Short reads are retried once (and, when
  // following a file that is still being written, every 200 ms until the bytes arrive). With the
  // text-mode repair on, every carriage return that precedes a line feed is removed.
  int readBytes(unsigned char* buffer, unsigned short count) override;
  // Opens the file unless it is open already; on the reading pass seeks to the start position.
  bool open(const char* name) override;
  bool close() override;
  // Following a file: only an accepted MRR ends it. Otherwise a short read or zlib's end of file.
  bool atEnd() override;

  // Offset at which the reading pass starts (0 = start of file).
  void setStartPosition(long position) { startPosition = position; }

 private:
  // Reads as gzread on the file would, but through `chunk`: one large gzread fills it and the
  // many small reads of the loop are served from it. Returns the bytes delivered, or -1 when
  // zlib reports an error and nothing was delivered.
  int fileRead(unsigned char* destination, int count);
  // zlib's end-of-file state, as seen by a reader of `chunk`.
  bool fileAtEof() const;
  // Completes a read of `missing` bytes whose first gzread delivered `firstRead` (fewer than
  // `missing`, or -1): retries as the follow mode and zlib's error state allow. Returns the
  // bytes counted as delivered, the first read's included.
  int readFromFile(unsigned char* destination, int missing, int firstRead);
  // Reads one byte from the file with the same retry policy; true when it came.
  bool readOneByte(unsigned char& byte);
  // Removes the carriage return of every CR LF pair among the first `delivered` bytes, topping
  // the buffer up from the file. Returns the number of valid bytes afterwards.
  int stripCarriageReturns(unsigned char* buffer, int delivered);

  gzFile file = nullptr;
  // Uncompressed bytes read ahead from zlib: [chunkBegin, chunkEnd) of chunk are not delivered.
  std::unique_ptr<unsigned char[]> chunk;
  unsigned chunkBegin = 0;
  unsigned chunkEnd = 0;
  unsigned chunkCapacity = 0;
  bool ranDry = false;
  long startPosition = 0;
  bool seekAllowed = false;
  long bytesDelivered = 0;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_GZIP_READER_H_
