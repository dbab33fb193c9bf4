// Builders for the reader tests: sample STDF streams, gzip files and zip archives.
#ifndef VANTU_TESTS_INPUT_INPUT_FILES_H_
#define VANTU_TESTS_INPUT_INPUT_FILES_H_

#include <zip.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "support/stdf_builder.h"

namespace vantu::testing {

using Bytes = std::vector<unsigned char>;

// A PTR with the leading fields up to TEST_TXT.
inline StdfBuilder& AddPtr(StdfBuilder& b, uint32_t testNum, float result,
                           const std::string& text) {
  return b.begin(kPtr).u4(testNum).u1(1).u1(0).u1(0).u1(0).r4(result).cn(text).end();
}

inline StdfBuilder& AddDtr(StdfBuilder& b, const std::string& text) {
  return b.begin(kDtr).cn(text).end();
}

// FAR, PIR, two PTRs, PRR, DTR, MRR.
inline Bytes SampleStdf(int byteOrder) {
  StdfBuilder b(byteOrder);
  b.far();
  b.begin(kPir).u1(1).u1(0).end();
  AddPtr(b, 100, 1.5f, "vdd");
  AddPtr(b, 200, -2.25f, "idd");
  b.begin(kPrr).u1(1).u1(0).u1(0).u2(2).u2(7).u2(7).end();
  AddDtr(b, "hello");
  b.begin(kMrr).u4(0).c1("A").end();
  return b.bytes();
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts a carriage return before every line feed, as a text-mode transfer does.
inline Bytes InsertCrBeforeLf(const Bytes& in) {
  Bytes out;
  for (unsigned char c : in) {
    if (c == 10) out.push_back(13);
    out.push_back(c);
  }
  return out;
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  return std::fclose(f) == 0 && n == bytes.size();
}

inline bool WriteGzip(const std::string& path, const Bytes& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  int n = bytes.empty() ? 0 : gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  return gzclose(f) == Z_OK && n == static_cast<int>(bytes.size());
}

struct ZipEntry {
  std::string name;
  Bytes bytes;
  bool compressed = true;
};

// Writes a zip archive holding `entries` in order (names ending in '/' are directories).
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return false;
  bool ok = true;
  for (const auto& e : entries) {
    zip_fileinfo info{};
    int method = e.compressed ? Z_DEFLATED : 0;
    ok = ok && zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, Z_DEFAULT_COMPRESSION) == ZIP_OK;
    if (ok && !e.bytes.empty()) {
      ok = zipWriteInFileInZip(zf, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) == ZIP_OK;
    }
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_INPUT_INPUT_FILES_H_
