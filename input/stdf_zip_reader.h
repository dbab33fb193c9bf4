// Byte source for zip archives: runs the reading loop on every STDF entry of the archive.
#ifndef VANTU_INPUT_STDF_ZIP_READER_H_
#define VANTU_INPUT_STDF_ZIP_READER_H_

#include <unzip.h>

#include <cstddef>
#include <string>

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
  // Reads from the current entry. A read error closes the archive.
  int readBytes(unsigned char* buffer, unsigned short count) override;
  // Opens the archive's current entry from its beginning (`name` is not used).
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

  unzFile archive = nullptr;
  bool atEndFlag = false;
  bool outputPerEntry;
  const unsigned char* memoryData = nullptr;
  std::size_t memorySize = 0;
  bool fromMemory = false;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_ZIP_READER_H_
