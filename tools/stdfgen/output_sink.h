// A buffered FILE* for the generator whose bytes go to a plain file or through zlib to a gzip
// file, so that record writers that take a FILE* can produce either without per-record syscalls.
// (On Windows, whose C library has no custom streams, a gzip file is written uncompressed beside
// its name first and compressed by close().)
#ifndef VANTU_TOOLS_STDFGEN_OUTPUT_SINK_H_
#define VANTU_TOOLS_STDFGEN_OUTPUT_SINK_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantu::stdfgen {

class OutputSink {
 public:
  OutputSink() = default;
  ~OutputSink();  // closes without reporting; call close() to learn about errors
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Opens `path` for writing (replacing it); gzip-compressed when `gzip`. False with error().
  bool open(const std::string& path, bool gzip);
  // The stream to write to; valid between open() and close(). Owned by the sink.
  FILE* file() const { return stream_; }
  // Flushes and closes; false when any write failed (error() tells why).
  bool close();
  const std::string& error() const { return error_; }

 private:
  static ssize_t writeCookie(void* cookie, const char* data, size_t size);
  bool writeOut(const char* data, size_t size);

  FILE* stream_ = nullptr;
  int fd_ = -1;
  void* gz_ = nullptr;  // gzFile
  uint64_t flushed_ = 0;
#if defined(_WIN32)
  std::string spool_;     // the uncompressed file of a gzip output; removed by close()
  std::string gzipPath_;  // where close() writes the gzip file
#endif
  bool failed_ = false;
  std::string error_;
};

}  // namespace vantu::stdfgen

#endif  // VANTU_TOOLS_STDFGEN_OUTPUT_SINK_H_
