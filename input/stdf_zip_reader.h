// Byte source for zip archives: runs the reading loop on every STDF entry of the archive,
// decoding entries whose bytes are gzip, bzip2, xz or zstd data.
#ifndef VANTU_INPUT_STDF_ZIP_READER_H_
#define VANTU_INPUT_STDF_ZIP_READER_H_

#include <unzip.h>

#include <cstddef>
#include <memory>
#include <string>

#include "input/byte_stream.h"
#include "input/stdf_format_reader.h"

namespace vantu {

class StdfZipReader : public StdfFormatReader {
 public:
  // With `outputPerEntry`, every STDF entry gets an output file of its own, listed in a
  // ".list" file beside the archive.
  StdfZipReader(StdfReader& owner, bool outputPerEntry);
  // Reads the archive held in `size` bytes at `data` (not owned, unchanged while the source
  // lives), without per-entry outputs.
  StdfZipReader(StdfReader& owner, const void* data, std::size_t size);
  ~StdfZipReader() override;

  // Walks the archive `name` and reads each entry named *.std, *.stdf or *.std_1; other
  // entries are reported as skipped. False when the archive cannot be opened or walked, or when
  // an entry could not be opened or held invalid records (the other entries are still read).
  bool readRecords(const char* name, std::string& result) override;
  // Entries have no resumable position: always 0.
  long getPosition() const override { return 0; }
  // Reads from the current entry. A read error of the archive closes it; damage in a compressed
  // entry ends that entry only.
  int readBytes(unsigned char* buffer, unsigned short count) override;
  // Opens the archive's current entry from its beginning; its first bytes tell whether it is
  // compressed. `name` (the entry's) is used in the decoder's error texts.
  bool open(const char* name) override;
  // Closes the current entry.
  bool close() override;
  bool atEnd() override { return atEndFlag; }

  // True when the entry name marks an STDF file: its last '.'-separated piece, in lower case,
  // is "std", "stdf" or "std_1".
  static bool isStdfEntryName(const std::string& entryName);

 private:
  // Closes the archive after a failure; later operations then find nothing to read.
  void closeArchive();
  // Reads the entry's own bytes: the peeked start first, then the archive's.
  int readRaw(unsigned char* buffer, unsigned count);
  // Reads a compressed entry's decoded bytes; at the end or at damage, ends the entry.
  int readDecoded(unsigned char* buffer, unsigned short count);

  // The first bytes of the current entry, read to learn its format, and how many of them were
  // delivered; peekResult is unzReadCurrentFile's answer to that read (negative: an error).
  unsigned char peeked[kInputMagicSize] = {};
  unsigned peekedSize = 0;
  unsigned peekedUsed = 0;
  int peekResult = 0;
  // The decoder of a compressed entry (null for a plain one); reads through readRaw.
  std::unique_ptr<ByteStream> decoded;

  unzFile archive = nullptr;
  bool atEndFlag = false;
  bool outputPerEntry;
  const unsigned char* memoryData = nullptr;
  std::size_t memorySize = 0;
  bool fromMemory = false;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_ZIP_READER_H_
