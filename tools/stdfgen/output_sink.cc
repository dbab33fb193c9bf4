// Output sink of the generator: a glibc cookie stream with a large buffer in front of write(2)
// or gzwrite.
#include "tools/stdfgen/output_sink.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vantu::stdfgen {

namespace {
// 4 << 20 = 4 MiB of stdio buffer, so the write hook or the spool file sees a few large writes
// instead of one per record.
constexpr size_t kStreamBuffer = 4 << 20;
}

// Closes only what is still open and discards any error, because a destructor cannot report one.
OutputSink::~OutputSink() {
  if (stream_ != nullptr || fd_ >= 0 || gz_ != nullptr) close();
}

#if defined(_WIN32)
bool OutputSink::open(const std::string& path, bool gzip) {
  error_.clear();
  failed_ = false;
  flushed_ = 0;
  // With gzip, "out.stdf.gz" is first written plain to "out.stdf.gz.uncompressed". The "w+b" mode
  // lets close() rewind that file and read it back.
  spool_ = gzip ? path + ".uncompressed" : std::string();
  gzipPath_ = gzip ? path : std::string();
  const std::string& name = gzip ? spool_ : path;
  stream_ = std::fopen(name.c_str(), "w+b");
  if (stream_ == nullptr) {
    error_ = "cannot create " + name + ": " + std::strerror(errno);
    return false;
  }
  setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
  return true;
}

bool OutputSink::close() {
  if (stream_ == nullptr) return !failed_;
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // Compression runs only if flushing the spool succeeded; either way the spool is closed and
  // removed below.
  if (ok && !spool_.empty()) {
    std::rewind(stream_);
    // Mode "wb1" asks zlib for write at compression level 1, favouring speed over size.
    gzFile gz = gzopen(gzipPath_.c_str(), "wb1");
    ok = gz != nullptr;
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), stream_)) > 0) {
      ok = gzwrite(gz, buffer.data(), static_cast<unsigned>(got)) == static_cast<int>(got);
    }
    if (gz != nullptr && gzclose(gz) != Z_OK) ok = false;
  }
  if (std::fclose(stream_) != 0) ok = false;
  stream_ = nullptr;
  if (!spool_.empty()) std::remove(spool_.c_str());
  spool_.clear();
  // errno may be 0 after a short gzwrite or fread, so EIO stands in to keep the message
  // meaningful.
  if (!ok && !failed_) {
    error_ = std::string("write failed: ") + std::strerror(errno != 0 ? errno : EIO);
    failed_ = true;
  }
  return !failed_;
}
#else
bool OutputSink::open(const std::string& path, bool gzip) {
  error_.clear();
  failed_ = false;
  flushed_ = 0;
  if (gzip) {
    gzFile gz = gzopen(path.c_str(), "wb1");
    if (gz == nullptr) {
      error_ = "cannot create " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    // Raises zlib's own buffer to 1 MiB for the large writes that the stdio buffer delivers.
    gzbuffer(gz, 1 << 20);
    gz_ = gz;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  // Only the write hook is set, so the stream cannot read or seek, and fclose leaves fd_ and gz_
  // open; close() releases them itself.
  cookie_io_functions_t functions{};
  functions.write = &OutputSink::writeCookie;
  stream_ = fopencookie(this, "w", functions);
  if (stream_ == nullptr) {
    error_ = "cannot set up the output stream";
    return false;
  }
  setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
  return true;
}

// Called by stdio whenever its buffer flushes. Returning -1 sets the stream's error flag, so the
// generator's later writes and the final fclose report failure.
ssize_t OutputSink::writeCookie(void* cookie, const char* data, size_t size) {
  auto* sink = static_cast<OutputSink*>(cookie);
  if (!sink->writeOut(data, size)) return -1;
  sink->flushed_ += size;
  return static_cast<ssize_t>(size);
}

bool OutputSink::writeOut(const char* data, size_t size) {
  // Once a write has failed, every later write is refused, so error_ keeps the first cause.
  if (failed_) return false;
  if (gz_ != nullptr) {
    gzFile gz = static_cast<gzFile>(gz_);
    while (size > 0) {
      // gzwrite takes an unsigned length and returns an int, so data is fed in 1 GiB pieces that
      // keep the returned count comparable.
      const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
      if (gzwrite(gz, data, chunk) != static_cast<int>(chunk)) {
        int code = 0;
        const char* text = gzerror(gz, &code);
        error_ = std::string("write failed: ") +
                 (code == Z_ERRNO ? std::strerror(errno) : (text ? text : "zlib error"));
        failed_ = true;
        return false;
      }
      data += chunk;
      size -= chunk;
    }
    return true;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      // An interrupted write is retried, and a short write advances past the bytes already
      // written.
      if (errno == EINTR) continue;
      error_ = std::string("write failed: ") + std::strerror(errno);
      failed_ = true;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// fclose must come first: it flushes the last buffered bytes through writeCookie into gz_ or fd_,
// which would be lost if those were closed before it.
bool OutputSink::close() {
  bool ok = true;
  if (stream_ != nullptr) {
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
  }
  if (gz_ != nullptr) {
    const int code = gzclose(static_cast<gzFile>(gz_));
    gz_ = nullptr;
    if (code != Z_OK && !failed_) {
      error_ = "closing the gzip stream failed";
      failed_ = true;
    }
  }
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && !failed_) {
      error_ = std::string("close failed: ") + std::strerror(errno);
      failed_ = true;
    }
    fd_ = -1;
  }
  // fclose failed with no message recorded by writeOut, for example when stdio itself failed, so a
  // generic one is set.
  if (!ok && !failed_) {
    error_ = "write failed";
    failed_ = true;
  }
  return !failed_;
}
#endif

}  // namespace vantu::stdfgen
