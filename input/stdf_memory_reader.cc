// The buffer source: the plain/gzip source reading a buffer stream instead of a file.
#include "input/stdf_memory_reader.h"

namespace vantu {

StdfMemoryReader::StdfMemoryReader(StdfReader& owner, const void* data, std::size_t size)
    : StdfGzipReader(owner), data(static_cast<const unsigned char*>(data)), size(size) {
  inputCanGrow = false;
}

std::unique_ptr<ByteStream> StdfMemoryReader::openStream(const char* name, unsigned bufferSize) {
  // An empty buffer may come with a null pointer; it reads as an empty file.
  static const unsigned char kNothing = 0;
  return openMemoryStream(data != nullptr ? data : &kNothing, data != nullptr ? size : 0,
                          name != nullptr ? name : "", bufferSize);
}

}  // namespace vantu
