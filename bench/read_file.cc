// Reading speed: generates a large STDF file shaped like production data (per part a PIR, 33
// PTRs with texts and limits, a PRR; GDR, DTR and program records between parts), then times in
// one run the reader (useAllRecords, a counting consumer) on its plain and gzip forms against a
// header-to-header hop over the plain file and a bare gzread loop over the gzip file. The gzip
// form is read twice: with the read-ahead thread (the default) and with it turned off. With
// the thread, process CPU time counts both threads, so the gzip ratio is taken on wall time.
//
// Usage: bench_read_file [megabytes (default 256)] [directory (default $TMPDIR)]
// The generated files are deleted at the end (kept when VANTU_BENCH_KEEP is set).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/isal_gzip_stream.h"
#include "input/stdf_gzip_reader.h"
#include "input/stdf_reader.h"
#include "input/stdf_user.h"
#include "platform/platform.h"
#include "records/records.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace {

using vantu::testing::FileSize;
using vantu::testing::StdfBuilder;

constexpr int kTestsPerPart = 33;

// Small deterministic generator for result values.
struct Lcg {
  uint32_t state = 12345;
  uint32_t next() { return state = state * 1664525u + 1013904223u; }
  float uniform() { return static_cast<float>(next() >> 8) / 16777216.0f; }
};

void AddPartRecords(StdfBuilder& b, Lcg& rng, int part) {
  const uint8_t site = static_cast<uint8_t>(part % 4);
  b.begin(vantu::kPir).u1(1).u1(site).end();
  for (int t = 0; t < kTestsPerPart; ++t) {
    const float result = 0.5f + rng.uniform();
    b.begin(vantu::kPtr)
        .u4(static_cast<uint32_t>(1000 + t))
        .u1(1)
        .u1(site)
        .u1(result > 1.45f ? 0x80 : 0)
        .u1(0)
        .r4(result)
        .cn("VDD_CONT_TEST_" + std::to_string(t) + "_PIN")
        .cn("")
        .u1(0x0E)
        .i1(0)
        .i1(0)
        .i1(0)
        .r4(0.5f)
        .r4(1.5f)
        .cn("V")
        .cn("%9.3f")
        .cn("%9.3f")
        .cn("%9.3f")
        .r4(0.0f)
        .r4(2.0f)
        .end();
  }
  b.begin(vantu::kPrr)
      .u1(1)
      .u1(site)
      .u1(0)
      .u2(kTestsPerPart)
      .u2(1)
      .u2(1)
      .i2(static_cast<int16_t>(part % 100))
      .i2(static_cast<int16_t>(part / 100 % 100))
      .u4(120)
      .cn(std::to_string(part))
      .cn("")
      .cn("")
      .end();
  if (part % 2 == 0) {
    b.begin(vantu::kGdr).u2(2).u1(5).u4(static_cast<uint32_t>(part)).u1(10).cn("ok").end();
    b.begin(vantu::kBps).cn("seq").end();
    b.begin(vantu::kEps).end();
  }
  if (part % 50 == 0) b.begin(vantu::kDtr).cn("COND: VDD=1.8").end();
}

struct Files {
  std::string plain, gz;
  long bytes = 0;
  long records = 0;
};

Files Generate(const std::string& directory, long megabytes) {
  Files files;
  files.plain = directory + "vantu-bench-read.stdf";
  files.gz = files.plain + ".gz";
  FILE* plain = std::fopen(files.plain.c_str(), "wb");
  gzFile gz = gzopen(files.gz.c_str(), "wb6");
  if (plain == nullptr || gz == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", files.plain.c_str());
    std::exit(1);
  }
  Lcg rng;
  auto flush = [&](StdfBuilder& b) {
    std::fwrite(b.bytes().data(), 1, b.bytes().size(), plain);
    gzwrite(gz, b.bytes().data(), static_cast<unsigned>(b.bytes().size()));
    files.bytes += static_cast<long>(b.bytes().size());
  };
  StdfBuilder head(vantu::kLittleEndian);
  head.far();
  head.begin(vantu::kMir)
      .u4(1)
      .u4(2)
      .u1(1)
      .c1("P")
      .c1(" ")
      .c1(" ")
      .u2(0)
      .c1(" ")
      .cn("LOT1")
      .cn("PART")
      .cn("NODE")
      .cn("TESTER")
      .cn("JOB")
      .cn("REV")
      .end();
  head.begin(vantu::kSdr).u1(1).u1(1).u1(4).u1(0).u1(1).u1(2).u1(3).cn("").cn("H1").end();
  flush(head);
  const long target = megabytes * 1024 * 1024;
  int part = 0;
  while (files.bytes < target) {
    StdfBuilder b(vantu::kLittleEndian);
    for (int i = 0; i < 64; ++i) AddPartRecords(b, rng, part++);
    flush(b);
  }
  StdfBuilder tail(vantu::kLittleEndian);
  for (int t = 0; t < kTestsPerPart; ++t) {
    tail.begin(vantu::kTsr)
        .u1(255)
        .u1(0)
        .c1("P")
        .u4(static_cast<uint32_t>(1000 + t))
        .u4(static_cast<uint32_t>(part))
        .u4(0)
        .u4(0)
        .cn("VDD_CONT")
        .cn("")
        .cn("")
        .end();
  }
  tail.begin(vantu::kMrr).u4(3).c1(" ").cn("").cn("").end();
  flush(tail);
  std::fclose(plain);
  gzclose(gz);
  return files;
}

// Counts records by type and nothing else.
class CountingUser : public vantu::StdfUser {
 public:
  long count = 0;
  void start(const std::string&, const std::string&) override {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void processFar(vantu::FARRecord*) override { ++count; }
  void processAtr(vantu::ATR*) override { ++count; }
  void processMir(vantu::MIR*) override { ++count; }
  void processMrr(vantu::MRR*) override { ++count; }
  void processPcr(vantu::PCR*) override { ++count; }
  void processSbr(vantu::SBR*) override { ++count; }
  void processHbr(vantu::HBR*) override { ++count; }
  void processPmr(vantu::PMR*) override { ++count; }
  void processPgr(vantu::PGR*) override { ++count; }
  void processPlr(vantu::PLR*) override { ++count; }
  void processRdr(vantu::RDR*) override { ++count; }
  void processSdr(vantu::SDR*) override { ++count; }
  void processWir(vantu::WIR*) override { ++count; }
  void processWrr(vantu::WRR*) override { ++count; }
  void processWcr(vantu::WCR*) override { ++count; }
  void processPir(vantu::PIR*) override { ++count; }
  void processPrr(vantu::PRR*) override { ++count; }
  void processTsr(vantu::TSR*) override { ++count; }
  void processPtr(vantu::PTR*) override { ++count; }
  void processMpr(vantu::MPR*) override { ++count; }
  void processFtr(vantu::FTR*) override { ++count; }
  void processDtr(vantu::DTR*) override { ++count; }
  void processGdr(vantu::GDR*) override { ++count; }
  void processEps(vantu::EPS*) override { ++count; }
  void processBps(vantu::BPS*) override { ++count; }
  void changeOutputFileName(const std::string&) override {}
  std::string getOutputFileName() const override { return std::string(); }
};

// Hops from header to header through one reused 1 MiB buffer; returns the record count.
long HeaderHop(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  constexpr size_t kSize = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kSize]);
  size_t have = 0, pos = 0, skip = 0;
  long records = 0;
  for (;;) {
    if (have - pos < 4) {
      size_t rest = have - pos;
      std::memmove(buffer.get(), buffer.get() + pos, rest);
      size_t got = std::fread(buffer.get() + rest, 1, kSize - rest, f);
      if (got == 0) break;
      have = rest + got;
      pos = 0;
      if (skip > 0) {
        size_t s = std::min(skip, have);
        pos = s;
        skip -= s;
        continue;
      }
    }
    const unsigned length = buffer[pos] | buffer[pos + 1] << 8;
    ++records;
    pos += 4;
    if (have - pos >= length) {
      pos += length;
    } else {
      skip = length - (have - pos);
      pos = have;
    }
  }
  std::fclose(f);
  return records;
}

// Reads the gzip file with gzread into a 1 MiB buffer; returns the uncompressed byte count.
long BareGzread(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  constexpr unsigned kSize = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kSize]);
  long total = 0;
  int got;
  while ((got = gzread(f, buffer.get(), kSize)) > 0) total += got;
  gzclose(f);
  return total;
}

// Reads with every record dispatched (or, with `selectNone`, none: framing and reading only).
long ReadWithReader(const std::string& path, bool selectNone = false) {
  vantu::StdfReader reader;
  CountingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(!selectNone);
  std::string result;
  if (!reader.readFile(path.c_str(), result))
    std::fprintf(stderr, "read failed: %s", result.c_str());
  return user.count;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best wall-clock and best process CPU (user + system) time of `runs` runs, in seconds. The
// machine may be shared, so the ratios are taken on CPU time, which other processes disturb
// far less than wall time.
struct Timing {
  double wall = 1e30;
  double cpu = 1e30;
};

Timing Time(const std::function<long()>& work, long& check, int runs = 5) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    const double cpuStart = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    check = work();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best.wall = std::min(best.wall, elapsed.count());
    best.cpu = std::min(best.cpu, CpuSeconds() - cpuStart);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Profiling aid: VANTU_BENCH_READ=<file> only reads that file with the reader, five times
  // (with VANTU_BENCH_NO_READ_AHEAD set, without the read-ahead thread; with VANTU_BENCH_NO_ISAL
  // set, gzip inflated by zlib alone).
  if (const char* only = std::getenv("VANTU_BENCH_READ")) {
    if (std::getenv("VANTU_BENCH_NO_READ_AHEAD") != nullptr)
      vantu::StdfGzipReader::setReadAheadAllowed(false);
    if (std::getenv("VANTU_BENCH_NO_ISAL") != nullptr) vantu::setIsalGzipAllowed(false);
    long records = 0;
    double callerCpu = 1e30;
    const Timing t = Time(
        [&] {
          const double start = ThreadCpuSeconds();
          long n = ReadWithReader(only);
          callerCpu = std::min(callerCpu, ThreadCpuSeconds() - start);
          return n;
        },
        records);
    std::printf("%.3f s cpu (%.3f s on the calling thread), %.3f s wall, %ld records\n", t.cpu,
                callerCpu, t.wall, records);
    return 0;
  }
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 256;
  const std::string directory =
      argc > 2 ? std::string(argv[2]) + "/" : vantu::platform::tempDirectory();
  std::printf("generating %ld MB in %s ...\n", megabytes, directory.c_str());
  Files files = Generate(directory, megabytes);
  const double mb = static_cast<double>(files.bytes) / (1024.0 * 1024.0);

  long hopRecords = 0, gzBytes = 0, plainRecords = 0, gzRecords = 0;
  // One untimed pass each to settle the page cache.
  HeaderHop(files.plain);
  BareGzread(files.gz);
  const Timing hop = Time([&] { return HeaderHop(files.plain); }, hopRecords);
  const Timing plain = Time([&] { return ReadWithReader(files.plain); }, plainRecords);
  long unused = 0;
  const Timing framing = Time([&] { return ReadWithReader(files.plain, true); }, unused);
  const Timing bare = Time([&] { return BareGzread(files.gz); }, gzBytes);
  const Timing gz = Time([&] { return ReadWithReader(files.gz); }, gzRecords);
  long gzDirectRecords = 0;
  vantu::StdfGzipReader::setReadAheadAllowed(false);
  const Timing gzDirect = Time([&] { return ReadWithReader(files.gz); }, gzDirectRecords);
  vantu::StdfGzipReader::setReadAheadAllowed(true);
  long gzZlibRecords = 0;
  vantu::setIsalGzipAllowed(false);
  const Timing gzZlib = Time([&] { return ReadWithReader(files.gz); }, gzZlibRecords);
  vantu::setIsalGzipAllowed(true);

  std::printf("file: %.1f MB uncompressed (%.1f MB gzip), %ld records\n", mb,
              static_cast<double>(FileSize(files.gz)) / (1024.0 * 1024.0), hopRecords);
  std::printf("%-34s %9s %9s %10s\n", "", "cpu s", "wall s", "MB/s (cpu)");
  auto row = [&](const char* name, const Timing& t) {
    std::printf("%-34s %9.3f %9.3f %10.1f\n", name, t.cpu, t.wall, mb / t.cpu);
  };
  row("header hop (plain, 1 MiB buffer)", hop);
  row("reader, plain, useAllRecords", plain);
  row("reader, plain, no record selected", framing);
  row("bare gzread loop (gzip)", bare);
  row("reader, gzip, useAllRecords", gz);
  row("reader, gzip, no read-ahead thread", gzDirect);
  row("reader, gzip, zlib inflate only", gzZlib);
  std::printf("ratio plain reader / header hop:  %.2f cpu, %.2f wall (target <= 6)\n",
              plain.cpu / hop.cpu, plain.wall / hop.wall);
  std::printf("ratio gzip reader / bare gzread:  %.2f wall (target <= 1.3), %.2f cpu\n",
              gz.wall / bare.wall, gz.cpu / bare.cpu);
  std::printf("  without read-ahead thread:      %.2f wall, %.2f cpu\n", gzDirect.wall / bare.wall,
              gzDirect.cpu / bare.cpu);
  if (plainRecords != hopRecords || gzRecords != hopRecords || gzDirectRecords != hopRecords ||
      gzZlibRecords != hopRecords || gzBytes != files.bytes) {
    std::printf("MISMATCH: counts differ\n");
  }
  if (std::getenv("VANTU_BENCH_KEEP") == nullptr) {
    std::remove(files.plain.c_str());
    std::remove(files.gz.c_str());
  }
  return 0;
}
