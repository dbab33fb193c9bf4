// Byte source for plain and gzip-compressed STDF files, read through zlib's gz file interface
// (zlib passes uncompressed files through unchanged). A large file is read (and inflated) on a
// second thread that runs ahead of the reading loop.
#ifndef VANTU_INPUT_STDF_GZIP_READER_H_
#define VANTU_INPUT_STDF_GZIP_READER_H_

#include <atomic>
#include <memory>

#include "input/byte_stream.h"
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
  // The compressed offset of the last gzread (the read-ahead thread's when it runs); -1 for an
  // uncompressed file.
  long long getCompressedPosition() const override { return compressedPosition.load(); }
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

  // Process-wide: whether large files may be read and inflated on a second thread (default
  // true). Turning it off reads every file on the caller's thread alone; for comparisons in
  // tests and benchmarks. Takes effect for reads that start afterwards.
  static void setReadAheadAllowed(bool allowed);

 protected:
  // Opens the input as a stream (the file `name` through zlib); null when it cannot be opened.
  virtual std::unique_ptr<ByteStream> openStream(const char* name, unsigned bufferSize);

 private:
  class ReadAhead;

  // Reads as gzread on the file would, but through the chunk: one large gzread fills it and the
  // many small reads of the loop are served from it; a request larger than the chunk is served
  // by as many full chunks as it needs. Returns the bytes delivered, or -1 when a refill fails
  // with a zlib error.
  int fileRead(unsigned char* destination, int count);
  // Fills the chunk with the next gzread of the file (`want` bytes asked), either directly or
  // by taking the next block from the read-ahead thread; returns gzread's result.
  int refillChunk(unsigned want);
  // Starts the read-ahead thread unless the file is being followed or is an uncompressed buffer.
  void maybeStartReadAhead();
  // Stops and joins the read-ahead thread (if any) and drops what it read ahead.
  void stopReadAhead();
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

  std::unique_ptr<ByteStream> file;
  // Uncompressed bytes read ahead from zlib: [chunkBegin, chunkEnd) of chunkData are not
  // delivered. chunkData points into `chunk` or into a block of `ahead`.
  const unsigned char* chunkData = nullptr;
  unsigned chunkBegin = 0;
  unsigned chunkEnd = 0;
  // Size of the next gzread grows from small to full as the file proves large; chunkAllocated
  // is the size of `chunk`.
  unsigned chunkCapacity = 0;
  std::unique_ptr<unsigned char[]> chunk;
  unsigned chunkAllocated = 0;
  // The size of the last refill when it came back short, else 0 (see fileRead).
  unsigned shortRefillSize = 0;
  // The read-ahead thread. While aheadOwnsFile is set, only that thread touches `file`; the
  // reading loop sees the file's state after the gzread that filled the chunk through
  // aheadTell and aheadEof. It hands `file` back (and ends) after its first short read.
  std::unique_ptr<ReadAhead> ahead;
  bool aheadOwnsFile = false;
  // gzoffset after the last gzread of a compressed file, else -1; read by other threads.
  std::atomic<long long> compressedPosition{-1};
  bool aheadConsidered = false;
  long aheadTell = 0;
  bool aheadEof = false;
  bool ranDry = false;
  long startPosition = 0;
  bool seekAllowed = false;
  long bytesDelivered = 0;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_GZIP_READER_H_
