// The rule for two-pass conversions and the environment switch that turns them off.
#include "datalog/two_pass_conversion.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"

namespace vantu {

namespace {

bool twoPassSwitchedOff() {
  const char* value = std::getenv("VANTU_TWO_PASS");
  return value != nullptr && (std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0);
}

}  // namespace

bool inputReadsTwice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char start[2] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  return inputReadsTwice(start, got);
}

bool inputReadsTwice(const char* data, size_t size) {
  return !(size >= 2 && data[0] == 'P' && data[1] == 'K');
}

bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader,
                           bool inputsReadTwice, std::function<void()> readAgain) {
  if (!inputsReadTwice || reader.isDoNotStopWithoutMrr() || printer.printsAfterEachFile() ||
      twoPassSwitchedOff()) {
    return false;
  }
  printer.planTwoPassConversion(std::move(readAgain));
  return true;
}

}  // namespace vantu
