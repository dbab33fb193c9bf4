// Byte source over a caller's buffer of plain or gzip-compressed STDF bytes (a zip archive in a
// buffer is read by StdfZipReader).
#ifndef VANTU_INPUT_STDF_MEMORY_READER_H_
#define VANTU_INPUT_STDF_MEMORY_READER_H_

#include <cstddef>

#include "input/stdf_gzip_reader.h"

namespace vantu {

// Reads a buffer as StdfGzipReader reads a file holding the same bytes: same records, result
// text, position and outcome. The buffer cannot grow, so the follow option does not apply.
class StdfMemoryReader : public StdfGzipReader {
 public:
  // `data` (`size` bytes) is not owned and must stay unchanged for the life of the source.
  StdfMemoryReader(StdfReader& owner, const void* data, std::size_t size);

 protected:
  std::unique_ptr<ByteStream> openStream(const char* name, unsigned bufferSize) override;

 private:
  const unsigned char* data;
  std::size_t size;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_MEMORY_READER_H_
