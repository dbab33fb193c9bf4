// The rule for two-pass conversions and the environment switch that turns them off.
#include "datalog/two_pass_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "datalog/datalog_csv_printer.h"
#include "input/compression.h"
#include "input/stdf_reader.h"
#include "store/two_pass.h"

namespace vantu {

namespace {

// VANTU_TWO_PASS: -1 off, 1 on, 0 unset (the rule decides).
int twoPassSwitch() {
  const char* value = std::getenv("VANTU_TWO_PASS");
  if (value == nullptr) return 0;
  if (std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0) return -1;
  if (std::strcmp(value, "on") == 0 || std::strcmp(value, "1") == 0) return 1;
  return 0;
}

}  // namespace

int64_t twoPassInputBytes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  unsigned char start[2] = {};
  const size_t got = std::fread(start, 1, sizeof start, file);
  int64_t bytes = twoPassInputBytes(reinterpret_cast<const char*>(start), got);
  if (bytes >= 0) bytes = static_cast<int64_t>(info.st_size);
  if (got == 2 && start[0] == 0x1f && start[1] == 0x8b && info.st_size >= 18 &&
      std::fseek(file, -4, SEEK_END) == 0) {
    // ISIZE: the uncompressed size modulo 2^32, little-endian.
    unsigned char size[4] = {};
    if (std::fread(size, 1, 4, file) == 4) {
      const int64_t plain = static_cast<int64_t>(size[0]) | static_cast<int64_t>(size[1]) << 8 |
                            static_cast<int64_t>(size[2]) << 16 |
                            static_cast<int64_t>(size[3]) << 24;
      bytes = std::max(bytes, plain);
    }
  }
  std::fclose(file);
  return bytes;
}

int64_t twoPassInputBytes(const char* data, size_t size) {
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') return -1;
  return static_cast<int64_t>(size);
}

namespace {

// Below this many input bytes one pass is quick and small whatever the rule: a second read
// would not be cut into pieces enough to keep two cores busy.
constexpr int64_t kTwoPassBytesForCores = 16ll << 20;

// Whether every input is STDF as it stands (not compressed): only those are read again in pieces
// on more than one thread.
bool plainInputs(const std::vector<StdfDataStore::TwoPassInput>& inputs) {
  for (const StdfDataStore::TwoPassInput& input : inputs) {
    unsigned char start[kInputMagicSize] = {};
    size_t got = 0;
    if (input.data != nullptr) {
      got = std::min(input.size, sizeof start);
      std::memcpy(start, input.data, got);
    } else {
      FILE* file = std::fopen(input.name.c_str(), "rb");
      if (file == nullptr) return false;
      got = std::fread(start, 1, sizeof start, file);
      std::fclose(file);
    }
    if (detectInputFormat(start, got) != InputFormat::Plain) return false;
  }
  return !inputs.empty();
}

// The rule: see two_pass_conversion.h. `inPieces`: the second read can be cut into pieces.
bool readsTwice(const DataLogCsvPrinter& printer, const StdfReader& reader, int64_t inputBytes,
                bool forTable, bool inPieces) {
  const int choice = twoPassSwitch();
  if (inputBytes < 0 || reader.isDoNotStopWithoutMrr() || printer.printsAfterEachFile() ||
      choice < 0) {
    return false;
  }
  if (choice > 0 || forTable) return true;
  // Without a budget every part is to be held, as asked.
  const uint64_t budget = printer.getMaxMemory();
  if (budget == 0) return false;
  // Past half the budget one pass would move its parts to a temporary file.
  if (static_cast<uint64_t>(inputBytes) > budget / 2) return true;
  // Read in pieces on both cores, two passes take about the time of one in a fraction of its
  // memory; on one core (or inflating twice) they take longer.
  return inPieces && inputBytes >= kTwoPassBytesForCores && internal::secondCoreLooksFree();
}

}  // namespace

bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader, int64_t inputBytes,
                           std::function<void()> readAgain, bool forTable) {
  if (!readsTwice(printer, reader, inputBytes, forTable, false)) return false;
  printer.planTwoPassConversion(std::move(readAgain));
  return true;
}

bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader, int64_t inputBytes,
                           std::function<void()> readAgain,
                           const std::vector<StdfDataStore::TwoPassInput>& inputs, bool forTable) {
  if (!readsTwice(printer, reader, inputBytes, forTable, inputBytes >= 0 && plainInputs(inputs))) {
    return false;
  }
  printer.planTwoPassConversion(std::move(readAgain));
  printer.setTwoPassInputs(inputs);
  return true;
}

}  // namespace vantu
