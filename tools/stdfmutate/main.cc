// stdfmutate: a mutation campaign against the reader and the datalog printer. It makes damaged
// copies of STDF lots (cuts, flipped bits, rewritten record lengths, inserted, deleted and
// repeated spans, counts set to their maximum, damaged gzip and zip containers), converts each in
// a child process with one of several printer option sets, and checks that no conversion
// crashes, trips a sanitizer, runs too long or uses too much memory, that every datalog is well
// formed, and that recovery never keeps fewer parts than a plain read.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/stdfmutate/conversion.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Deterministic pseudo-random numbers (splitmix64), so a failing copy can be made again from
// the seed and its number.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); 0 when n is 0.
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

 private:
  uint64_t state_;
};

// Reads through zlib's gz layer, so a gzip lot comes back decompressed and any other file comes
// back byte for byte. Returns false when the file can't be opened or a read fails; `out` is
// appended to, not cleared.
bool readWholeFile(const std::string& path, Bytes& out) {
  gzFile in = gzopen(path.c_str(), "rb");  // plain files pass through unchanged
  if (in == nullptr) return false;
  unsigned char buffer[1 << 16];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  // gzread returns 0 only at the end of the data and -1 on an error, so a loop that stopped on an
  // error reports failure here.
  const bool ok = n == 0;
  gzclose(in);
  return ok;
}

// An empty `bytes` skips fwrite and still makes an empty file. A failed write and a failed close
// both give false, so a short write isn't reported as success.
bool writeWholeFile(const std::string& path, const Bytes& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

// Compresses `plain` in one pass into a gzip stream held in memory; the container mutation then
// damages these bytes.
Bytes gzipBytes(const Bytes& plain) {
  // compressBound covers zlib's own format, and the extra 32 bytes leave room for the larger gzip
  // header and trailer, so one Z_FINISH call fits in the buffer.
  uLongf size = compressBound(static_cast<uLong>(plain.size())) + 32;
  Bytes out(size);
  z_stream z{};
  // Level 1 is the fastest zlib level, and a windowBits of 15 + 16 makes deflate write a gzip
  // wrapper instead of a zlib one.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<unsigned char*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Trims the buffer to the bytes deflate actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A zip archive holding `plain` as the entry "lot.stdf".
bool writeZip(const std::string& path, const Bytes& plain) {
  // APPEND_STATUS_CREATE makes a new archive, replacing any file at `path`.
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return false;
  zip_fileinfo info{};
  bool ok = zipOpenNewFileInZip(zf, "lot.stdf", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                1) == ZIP_OK;
  if (ok && !plain.empty()) {
    ok = zipWriteInFileInZip(zf, plain.data(), static_cast<unsigned>(plain.size())) == ZIP_OK;
  }
  if (ok) ok = zipCloseFileInZip(zf) == ZIP_OK;
  // zipClose runs even after an earlier step failed, so the handle is released; the result is true
  // only if every step succeeded.
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// Offsets of the record headers of a lot, as far as they frame.
std::vector<size_t> recordStarts(const Bytes& lot, bool bigEndian) {
  std::vector<size_t> starts;
  size_t pos = 0;
  // Each header is a two-byte data length followed by type and subtype bytes, so the next record
  // starts 4 + length bytes later. For example, lengths 10 and 3 give starts 0, 14 and 21. A
  // header that would run past the end isn't listed, though the length it holds may still point
  // past the end.
  while (pos + 4 <= lot.size()) {
    starts.push_back(pos);
    const size_t length =
        bigEndian ? (lot[pos] << 8 | lot[pos + 1]) : (lot[pos + 1] << 8 | lot[pos]);
    pos += 4 + length;
  }
  return starts;
}

// Writes a two-byte value in the lot's byte order, and does nothing when it would run past the
// end.
void putU2(Bytes& bytes, size_t at, unsigned value, bool bigEndian) {
  if (at + 2 > bytes.size()) return;
  bytes[at + (bigEndian ? 0 : 1)] = static_cast<unsigned char>(value >> 8);
  bytes[at + (bigEndian ? 1 : 0)] = static_cast<unsigned char>(value & 0xFF);
}

// kMutationCount comes last so that it counts the kinds and sizes the per-kind arrays; the two
// container kinds never reach mutate's switch.
enum Mutation {
  kCut,
  kFlipBits,
  kRecordLength,
  kInsertSpan,
  kDeleteSpan,
  kRepeatSpan,
  kMaximumCount,
  kGzipContainer,
  kZipContainer,
  kMutationCount
};

// Kept in the same order as the enum, because main indexes this table by Mutation.
const char* const kMutationNames[kMutationCount] = {
    "cut", "flip-bits", "record-length", "insert", "delete", "repeat", "max-count", "gzip", "zip"};

// Sets one array count of a record with arrays (MPR, FTR, GDR, SDR, RDR, PLR) to its largest value.
void maximiseCount(Bytes& lot, const std::vector<size_t>& starts, bool bigEndian, Random& random) {
  struct CountField {
    unsigned char type, subtype;
    size_t offset;  // in the record's data
    int size;       // 1 or 2 bytes
  };
  // Entries are matched by type and subtype; a record type listed more than once has several count
  // fields, and each field becomes its own candidate.
  static const CountField kCounts[] = {{15, 15, 12, 2}, {15, 15, 14, 2}, {15, 20, 34, 2},
                                       {15, 20, 36, 2}, {50, 10, 0, 2},  {1, 80, 2, 1},
                                       {1, 70, 0, 2},   {1, 63, 0, 2}};
  // One entry per (record start, count field) pair found in the framed records, so a picked
  // record's count is chosen uniformly among all matches in the lot.
  std::vector<std::pair<size_t, const CountField*>> candidates;
  for (size_t start : starts) {
    if (start + 4 > lot.size()) break;
    for (const CountField& field : kCounts) {
      if (lot[start + 2] == field.type && lot[start + 3] == field.subtype) {
        candidates.emplace_back(start, &field);
      }
    }
  }
  if (candidates.empty()) return;
  const auto& [start, field] = candidates[random.below(candidates.size())];
  // The offset is measured from the data, which starts after the 4-byte header. A count that would
  // fall past the end of the lot is left alone: the one-byte case checks the index, and putU2
  // checks the two-byte case.
  const size_t at = start + 4 + field->offset;
  if (field->size == 1) {
    if (at < lot.size()) lot[at] = 0xFF;
  } else {
    putU2(lot, at, 0xFFFF, bigEndian);
  }
}

// Damages `lot` in place with one mutation of kind `kind` (the container kinds are applied by
// the caller after this has changed nothing).
void mutate(Bytes& lot, Mutation kind, Random& random) {
  // A first data byte of 1 selects big-endian lengths; any other value, or a lot of 4 bytes or
  // fewer, is read as little-endian.
  const bool bigEndian = lot.size() > 4 && lot[4] == 1;
  // The record starts and the size are taken before any change, so every case works from the
  // undamaged framing.
  const std::vector<size_t> starts = recordStarts(lot, bigEndian);
  const size_t size = lot.size();
  switch (kind) {
    case kCut:
      // The new length is uniform in 0..size, so a copy can come out empty or whole.
      lot.resize(random.below(size + 1));
      break;
    case kFlipBits:
      // Flips one to eight bits, each in a random byte; the same bit may be hit twice, which
      // cancels it. An empty lot is left alone.
      for (size_t i = 1 + random.below(8); i > 0 && size > 0; --i) {
        lot[random.below(size)] ^= static_cast<unsigned char>(1u << random.below(8));
      }
      break;
    case kRecordLength: {
      if (starts.empty()) break;
      const size_t start = starts[random.below(starts.size())];
      const unsigned current =
          bigEndian ? (lot[start] << 8 | lot[start + 1]) : (lot[start + 1] << 8 | lot[start]);
      // current - 1 on a zero length wraps, and the mask below turns it into 0xFFFF; current * 2
      // is also cut to 16 bits. For example, 0x9000 doubled becomes 0x2000.
      const unsigned choices[] = {0,
                                  1,
                                  0xFFFF,
                                  current + 1,
                                  current - 1,
                                  current * 2,
                                  static_cast<unsigned>(random.below(0x10000))};
      putU2(lot, start, choices[random.below(std::size(choices))] & 0xFFFF, bigEndian);
      break;
    }
    case kInsertSpan: {
      const size_t at = random.below(size + 1);
      // Between 1 and 64 random bytes are inserted at any offset, including the end.
      Bytes span(1 + random.below(64));
      for (unsigned char& b : span) b = static_cast<unsigned char>(random.next());
      lot.insert(lot.begin() + static_cast<long>(at), span.begin(), span.end());
      break;
    }
    case kDeleteSpan: {
      if (size == 0) break;
      const size_t at = random.below(size);
      // The length is capped by the bytes left and by 4096, so the erase stays in range. For
      // example, size 100 and at 97 give a length of 1 to 3.
      const size_t length = 1 + random.below(std::min<size_t>(size - at, 4096));
      lot.erase(lot.begin() + static_cast<long>(at), lot.begin() + static_cast<long>(at + length));
      break;
    }
    case kRepeatSpan: {
      if (starts.size() < 2) break;
      // A run of whole records, repeated right after itself (a duplicated block of a transfer).
      const size_t first = random.below(starts.size() - 1);
      // `first` is at most the second-to-last start and `last` is 1 to 16 records later, capped at
      // the last start. So the span covers records first..last-1 and never includes the final
      // framed record. For example, with 5 starts, first 1 and a draw of 20, last is min(4, 22) =
      // 4, and records 1 to 3 are repeated.
      const size_t last = std::min(starts.size() - 1, first + 1 + random.below(16));
      const Bytes span(lot.begin() + static_cast<long>(starts[first]),
                       lot.begin() + static_cast<long>(starts[last]));
      lot.insert(lot.begin() + static_cast<long>(starts[last]), span.begin(), span.end());
      break;
    }
    case kMaximumCount:
      maximiseCount(lot, starts, bigEndian, random);
      break;
    default:
      break;
  }
}

// Flips bytes of, or cuts, a compressed container after its first 30 bytes, or in them.
void damageContainer(Bytes& container, Random& random) {
  // Half the time cuts the container to a length in 0..size-1, so it always gets shorter.
  // Otherwise it XORs one to four random bytes with a value from 1 to 255, so each hit byte
  // changes unless the same byte is hit twice.
  if (container.empty()) return;
  if (random.below(2) == 0) {
    container.resize(random.below(container.size()));
  } else {
    for (size_t i = 1 + random.below(4); i > 0; --i) {
      container[random.below(container.size())] ^=
          static_cast<unsigned char>(1 + random.below(255));
    }
  }
}

// Cell count of each line of a datalog (commas outside double quotes, plus one); a quoted cell
// may hold line ends. False when a quote is left open.
bool datalogCellCounts(const std::string& text, std::vector<size_t>& counts) {
  bool quoted = false;
  size_t cells = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote inside a cell toggles the state twice, so escaped quotes leave it unchanged.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      ++cells;
    } else if (!quoted && c == '\n') {
      counts.push_back(cells);
      cells = 1;
    }
  }
  return !quoted;
}

// The result of one conversion: ok with an empty problem, or the first check that failed. rows
// stays -1 when a check fails early or no datalog was written.
struct Verdict {
  bool ok = true;
  std::string problem;
  long rows = -1;  // data rows (every line after the header and the limit lines)
  long skips = 0;  // damaged ranges skipped by recovery
};

// Limits for each child conversion. main rejects values of zero or less.
struct Limits {
  double seconds = 30.0;
  long memoryMb = 2048;
};

// Converts `input` in a child process and checks how it went.
Verdict convertAndCheck(const std::string& input, const std::string& output, int optionSet,
                        bool recover, const Limits& limits) {
  Verdict verdict;
  // Removes the datalog of an earlier conversion, so a child that writes nothing can't pass on
  // stale output.
  std::remove(output.c_str());
  std::fflush(nullptr);  // nothing buffered may be written twice, by parent and child
  // The conversion runs in a child process, so a crash, a sanitizer abort or runaway memory ends
  // only the child, and wait4 can report its peak memory.
  const pid_t child = ::fork();
  if (child < 0) {
    verdict.ok = false;
    verdict.problem = "fork failed";
    return verdict;
  }
  if (child == 0) {
    // The reader's diagnostics of a damaged copy (and any sanitizer report) go to a file that
    // the parent shows when the copy fails.
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    std::FILE* err = std::freopen((output + ".err").c_str(), "w", stderr);
    (void)null;
    (void)err;
    // _exit below skips the exit handlers and static destructors of the parent's state that the
    // child copied.
    const int status = vantu::mutate::convert(input, output, optionSet, recover);
    std::fflush(nullptr);
    ::_exit(status);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  rusage usage{};
  // Polls every 2 ms instead of blocking, so the elapsed time can be checked against the limit.
  for (;;) {
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    // On timeout the child is killed, and the wait4 after the kill reaps it so that no zombie is
    // left.
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(limits.seconds)) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      verdict.ok = false;
      verdict.problem = "took longer than the time limit";
      return verdict;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFSIGNALED(status)) {
    verdict.ok = false;
    verdict.problem = "killed by signal " + std::to_string(WTERMSIG(status));
    return verdict;
  }
  // Any nonzero exit fails the copy; convert returns 3 only for an escaped exception, and
  // sanitizers end the process with their own nonzero status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    verdict.ok = false;
    verdict.problem = "exit status " + std::to_string(WEXITSTATUS(status)) +
                      " (a sanitizer report or an internal error)";
    return verdict;
  }
  // ru_maxrss is divided by 1024 to compare in MB, which assumes the kilobyte units that Linux
  // reports.
  if (usage.ru_maxrss / 1024 > limits.memoryMb) {
    verdict.ok = false;
    verdict.problem = "peak memory " + std::to_string(usage.ru_maxrss / 1024) + " MB";
    return verdict;
  }
  Bytes skips;
  // The skip count stays 0 when recovery wrote no .skips file or an empty one.
  if (readWholeFile(output + ".skips", skips) && !skips.empty()) {
    verdict.skips = std::strtol(std::string(skips.begin(), skips.end()).c_str(), nullptr, 10);
  }
  // Removed every time, so the next conversion of the same copy starts without a count.
  std::remove((output + ".skips").c_str());
  Bytes datalog;
  // With no datalog, the verdict stays ok and rows stays -1.
  if (!readWholeFile(output, datalog)) return verdict;  // no datalog (nothing was read): fine
  std::vector<size_t> counts;
  if (!datalogCellCounts(std::string(datalog.begin(), datalog.end()), counts)) {
    verdict.ok = false;
    verdict.problem = "datalog ends inside a quoted cell";
    return verdict;
  }
  // Every line must have as many cells as the header, the first line.
  for (size_t line = 1; line < counts.size(); ++line) {
    if (counts[line] != counts[0]) {
      verdict.ok = false;
      verdict.problem = "datalog line " + std::to_string(line + 1) + " has " +
                        std::to_string(counts[line]) + " cells, the header " +
                        std::to_string(counts[0]);
      return verdict;
    }
  }
  // The header isn't a data row. For example, 5 counted lines give 4 rows.
  verdict.rows = counts.empty() ? 0 : static_cast<long>(counts.size()) - 1;
  return verdict;
}

void printUsage(FILE* to, const char* program) {
  std::fprintf(to,
               "Usage: %s [options] LOT...\n"
               "Converts damaged copies of the lots (plain or gzip STDF) and checks every "
               "conversion.\n"
               "  --copies N        damaged copies in all (default 200)\n"
               "  --seed S          first seed (default 1); copy k uses seed S + k\n"
               "  --work DIR        folder for the copies and datalogs (default: a new temporary "
               "one)\n"
               "  --keep DIR        save every failing copy there (default: the work folder)\n"
               "  --seconds T       time limit per conversion (default 30)\n"
               "  --memory-mb M     peak memory limit per conversion (default 2048)\n"
               "  --no-recover      skip the second conversion with recovery\n"
               "  --check           convert each LOT as it is with every option set and check it\n"
               "                    (to replay a kept failure)\n"
               "  --write-only      write the damaged copies into the work folder and keep them,\n"
               "                    converting nothing (for other readers to be tried on them)\n"
               "  -h, --help        this text\n"
               "Exit status: 0 when every conversion passed, 1 when one failed, 2 on a bad "
               "command line.\n",
               program);
}

}  // namespace

// Parses the options, then either checks the lots as they are, or makes each damaged copy,
// converts it plainly and with recovery, keeps the failing ones and prints totals.
int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "stdfmutate";
  long copies = 200;
  uint64_t seed = 1;
  std::string work, keep;
  Limits limits;
  // Recovery is on only when the reader supports it; --no-recover can turn it off but nothing
  // turns it on.
  bool withRecovery = vantu::mutate::kRecoveryAvailable;
  std::vector<std::string> lots;
  bool checkOnly = false;
  bool writeOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value of the current option, and exits with status 2 when
    // there is none.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", program, arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      printUsage(stdout, program);
      return 0;
    } else if (arg == "--copies") {
      copies = std::strtol(value(), nullptr, 10);
    } else if (arg == "--seed") {
      seed = std::strtoull(value(), nullptr, 10);
    } else if (arg == "--work") {
      work = value();
    } else if (arg == "--keep") {
      keep = value();
    } else if (arg == "--seconds") {
      limits.seconds = std::strtod(value(), nullptr);
    } else if (arg == "--memory-mb") {
      limits.memoryMb = std::strtol(value(), nullptr, 10);
    } else if (arg == "--check") {
      checkOnly = true;
    } else if (arg == "--write-only") {
      writeOnly = true;
    } else if (arg == "--no-recover") {
      withRecovery = false;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
      printUsage(stderr, program);
      return 2;
    } else {
      lots.push_back(arg);
    }
  }
  // A bad command line gives status 2, as the usage text states.
  if (lots.empty() || copies <= 0 || limits.seconds <= 0 || limits.memoryMb <= 0) {
    printUsage(stderr, program);
    return 2;
  }
  // Every lot is read once into memory before any copy is made; an unreadable lot stops the run
  // with status 1.
  std::vector<Bytes> sources(lots.size());
  for (size_t i = 0; i < lots.size(); ++i) {
    if (!readWholeFile(lots[i], sources[i])) {
      std::fprintf(stderr, "%s: cannot read %s\n", program, lots[i].c_str());
      return 1;
    }
  }
  if (work.empty()) {
    char pattern[] = "/tmp/stdfmutate-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::fprintf(stderr, "%s: cannot make a work folder\n", program);
      return 1;
    }
    work = pattern;
  } else {
    ::mkdir(work.c_str(), 0755);
  }
  // Check mode converts the lots unchanged with every option set, with and without recovery, and
  // skips the damage loop.
  if (checkOnly) {
    // A failing conversion's datalog stays in the work folder.
    int failed = 0;
    for (const std::string& lot : lots) {
      for (int set = 0; set < vantu::mutate::kOptionSetCount; ++set) {
        for (bool recover : {false, true}) {
          if (recover && !withRecovery) continue;
          const std::string output =
              work + "/check-" + std::to_string(set) + (recover ? "-recover" : "") + ".csv";
          const Verdict v = convertAndCheck(lot, output, set, recover, limits);
          std::printf("%s, option set %d%s: %s (%ld rows)\n", lot.c_str(), set,
                      recover ? ", with recovery" : "", v.ok ? "ok" : v.problem.c_str(), v.rows);
          std::fflush(stdout);
          // Files of passing conversions are removed, so only those of failures remain.
          if (v.ok) {
            std::remove(output.c_str());
            std::remove((output + ".limits").c_str());
            std::remove((output + ".err").c_str());
          }
          failed += v.ok ? 0 : 1;
        }
      }
    }
    // The work folder is removed only when nothing failed, leaving the failing datalogs in place.
    if (failed == 0) ::rmdir(work.c_str());
    return failed == 0 ? 0 : 1;
  }
  // Failing copies are kept in the work folder unless --keep names another.
  if (keep.empty()) keep = work;
  ::mkdir(keep.c_str(), 0755);

  long failures = 0, rowsPlain = 0, rowsRecovered = 0;
  long byKind[kMutationCount] = {};
  const auto started = std::chrono::steady_clock::now();
  for (long k = 0; k < copies; ++k) {
    // Each copy has its own seed, seed + k, so the chosen lot, mutation kind and damage can all be
    // made again from those two numbers.
    Random random(seed + static_cast<uint64_t>(k));
    const size_t lot = random.below(sources.size());
    // The mutation kind is drawn right after the lot, which keeps the draw order that replays
    // depend on.
    const auto kind = static_cast<Mutation>(random.below(kMutationCount));
    ++byKind[kind];
    Bytes copy = sources[lot];
    // For container kinds the STDF bytes stay intact, so only the container is damaged.
    if (kind != kGzipContainer && kind != kZipContainer) mutate(copy, kind, random);
    const std::string name = work + "/copy-" + std::to_string(k);
    std::string input = name + ".stdf";
    bool written = false;
    if (kind == kGzipContainer) {
      Bytes gz = gzipBytes(copy);
      damageContainer(gz, random);
      input = name + ".stdf.gz";
      written = writeWholeFile(input, gz);
    } else if (kind == kZipContainer) {
      input = name + ".zip";
      Bytes zip;
      // Minizip writes the archive, it is read back as raw bytes, damaged in memory and written
      // over the same path.
      written = writeZip(input, copy) && readWholeFile(input, zip);
      if (written) {
        // readWholeFile reads through zlib's gz layer, which leaves a zip's bytes as they are.
        damageContainer(zip, random);
        written = writeWholeFile(input, zip);
      }
    } else {
      written = writeWholeFile(input, copy);
    }
    if (!written) {
      std::fprintf(stderr, "%s: cannot write %s\n", program, input.c_str());
      return 1;
    }
    if (writeOnly) continue;
    // Option sets go round in turn: copies 0 to 3 use sets 0 to 3, and copy 5 uses set 1.
    const int optionSet = static_cast<int>(k % vantu::mutate::kOptionSetCount);
    const std::string output = name + ".csv";
    Verdict plain = convertAndCheck(input, output, optionSet, false, limits);
    Verdict recovered;
    // The recovery conversion runs only when the plain one passed, and it writes to the same
    // output path.
    if (plain.ok && withRecovery) {
      recovered = convertAndCheck(input, output, optionSet, true, limits);
      // Recovery drops the parts open at each skip (up to one per site), which a plain read may
      // have kept by reading on misframed; every other part it must keep.
      const long allowance =
          recovered.skips * vantu::mutate::kMostSites * vantu::mutate::rowsPerPart(optionSet);
      // For example, 2 skips with 3 rows per part allow 2 * 8 * 3 = 48 missing rows, so 100
      // recovered rows against 140 plain rows still pass.
      if (recovered.ok && recovered.rows + allowance < plain.rows) {
        recovered.ok = false;
        recovered.problem = "recovery kept " + std::to_string(recovered.rows) +
                            " rows, a plain read " + std::to_string(plain.rows);
      }
    }
    // Rows of -1 from conversions that wrote no datalog are left out of the totals.
    if (plain.rows > 0) rowsPlain += plain.rows;
    if (recovered.rows > 0) rowsRecovered += recovered.rows;
    // The plain verdict is reported when it failed; otherwise the recovery verdict is, which keeps
    // its default ok when recovery didn't run.
    const Verdict& failed = !plain.ok ? plain : recovered;
    if (!failed.ok) {
      ++failures;
      Bytes log;
      readWholeFile(output + ".err", log);
      // Only the last 4000 bytes of the child's diagnostics are echoed, where a sanitizer report
      // or the final error would be.
      const size_t tail = log.size() > 4000 ? log.size() - 4000 : 0;
      if (!log.empty()) std::fwrite(log.data() + tail, 1, log.size() - tail, stderr);
      // The suffix runs from the first dot after the last slash, so "copy-7.stdf.gz" is kept as
      // "failure-7.stdf.gz".
      const std::string kept =
          keep + "/failure-" + std::to_string(k) + input.substr(input.find('.', input.rfind('/')));
      std::rename(input.c_str(), kept.c_str());
      std::fprintf(stderr, "copy %ld (%s of %s, option set %d%s): %s; kept as %s\n", k,
                   kMutationNames[kind], lots[lot].c_str(), optionSet,
                   failed.problem == plain.problem && !plain.ok ? "" : ", with recovery",
                   failed.problem.c_str(), kept.c_str());
    } else {
      // Copies that passed are deleted; in write-only mode the loop stops before this, so every
      // copy stays.
      std::remove(input.c_str());
    }
    // The datalog and the files beside it are removed whether the copy passed or failed; only the
    // input copy is kept.
    std::remove(output.c_str());
    std::remove((output + ".limits").c_str());
    std::remove((output + ".err").c_str());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (writeOnly) {
    std::printf("stdfmutate: %ld damaged copies of %zu lot(s) written to %s\n", copies,
                lots.size(), work.c_str());
    return 0;
  }
  std::printf("stdfmutate: %ld copies of %zu lot(s) in %.1f s, %ld failed", copies, lots.size(),
              seconds, failures);
  std::printf("; rows kept: %ld plain", rowsPlain);
  if (withRecovery) std::printf(", %ld with recovery", rowsRecovered);
  std::printf("\n  by mutation:");
  // The per-kind counts show how the random draws spread over the mutations.
  for (int m = 0; m < kMutationCount; ++m) std::printf(" %s %ld", kMutationNames[m], byKind[m]);
  std::printf("\n");
  ::rmdir(work.c_str());  // each only when empty
  ::rmdir(keep.c_str());
  return failures == 0 ? 0 : 1;
}
