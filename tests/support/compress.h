// Compresses bytes in memory with gzip, bzip2, xz or zstd, for tests of compressed inputs.
#ifndef VANTU_TESTS_SUPPORT_COMPRESS_H_
#define VANTU_TESTS_SUPPORT_COMPRESS_H_

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantu::testing {

enum class Packing { Gzip, Bzip2, Xz, Zstd };

struct PackingCase {
  Packing packing;
  const char* name;       // for traces
  const char* extension;  // the usual file name suffix
};

inline constexpr PackingCase kPackings[] = {
    {Packing::Gzip, "gzip", ".gz"},
    {Packing::Bzip2, "bzip2", ".bz2"},
    {Packing::Xz, "xz", ".xz"},
    {Packing::Zstd, "zstd", ".zst"},
};

// One complete stream (gzip member, bzip2 stream, xz stream, zstd frame) of `in`.
inline std::vector<unsigned char> Compress(Packing packing, const std::vector<unsigned char>& in) {
  std::vector<unsigned char> out;
  switch (packing) {
    case Packing::Gzip: {
      z_stream s{};
      if (deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) break;
      out.resize(deflateBound(&s, in.size()) + 64);
      s.next_in = const_cast<unsigned char*>(in.data());
      s.avail_in = static_cast<uInt>(in.size());
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      const int ret = deflate(&s, Z_FINISH);
      out.resize(s.total_out);
      deflateEnd(&s);
      if (ret != Z_STREAM_END) throw std::runtime_error("deflate failed");
      return out;
    }
    case Packing::Bzip2: {
      // Blocks of 100 kB: even small test inputs span several.
      unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 700);
      out.resize(size);
      if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                   reinterpret_cast<char*>(const_cast<unsigned char*>(in.data())),
                                   static_cast<unsigned>(in.size()), 1, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 failed");
      }
      out.resize(size);
      return out;
    }
    case Packing::Xz: {
      out.resize(lzma_stream_buffer_bound(in.size()));
      size_t position = 0;
      if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(),
                                  &position, out.size()) != LZMA_OK) {
        throw std::runtime_error("xz failed");
      }
      out.resize(position);
      return out;
    }
    case Packing::Zstd: {
      // With the content checksum, as the zstd program writes frames.
      out.resize(ZSTD_compressBound(in.size()));
      ZSTD_CCtx* context = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
      const size_t size = ZSTD_compress2(context, out.data(), out.size(), in.data(), in.size());
      ZSTD_freeCCtx(context);
      if (ZSTD_isError(size)) throw std::runtime_error("zstd failed");
      out.resize(size);
      return out;
    }
  }
  throw std::runtime_error("unknown packing");
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_SUPPORT_COMPRESS_H_
