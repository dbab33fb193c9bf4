// The one mapping from conversion settings onto the reader and the datalog printer, and the
// Windows-1252 to UTF-8 transcoding of datalog text.
#include "api/conversion_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"
#include "store/test_name_builder.h"

namespace vantu {
namespace {

// Adds one name part per entry of `parts`, in their order, so a repeated entry is added again and
// an empty list yields a builder with no parts.
TestNameBuilder titleBuilder(const std::vector<TitlePart>& parts) {
  TestNameBuilder builder;
  builder.clear();
  for (TitlePart part : parts) {
    switch (part) {
      case TitlePart::Name:
        builder.addNamePart(ColName);
        break;
      case TitlePart::Number:
        builder.addNamePart(ColNumber);
        break;
      case TitlePart::Units:
        builder.addNamePart(ColUnits);
        break;
    }
  }
  return builder;
}

// Code points of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes the two-byte form for code points below 0x800 and the three-byte form otherwise; its one
// caller passes only values from 0x80 to 0xFFFF. For example, 0xE9 gives C3 A9 and 0x20AC gives E2
// 82 AC.
void appendCodePoint(uint32_t code, std::string& out) {
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  return platform::sameFile(a, b);
}

// Ignores the result of std::remove, so a file that is already gone is not an error.
void removeIfPresent(const std::string& name) {
  // A missing file is no failure here.
  std::remove(name.c_str());
}

// Reads the whole tests file into memory and writes it to a fresh temporary file, returning that
// file's name. On any failure it returns "" with `error` set and leaves no temporary file behind.
std::string copyTestsFile(const std::string& name, std::string& error) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot read tests file " + name + ": " + std::strerror(errno);
    return "";
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string copy = platform::createTempFile("vantu-tests-");
  FILE* out = copy.empty() ? nullptr : std::fopen(copy.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot copy tests file " + name + ": " + std::strerror(errno);
    if (!copy.empty()) std::remove(copy.c_str());
    return "";
  }
  const std::string bytes = text.str();
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Saves errno before fclose runs, because fclose can change it.
  int writeError = errno;
  // A close failure is recorded only when the write itself succeeded, so the first error is the
  // one reported.
  if (std::fclose(out) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    error = "cannot copy tests file " + name + ": " + std::strerror(writeError);
    std::remove(copy.c_str());
    return "";
  }
  return copy;
}

// Returns the first conflict found, or "" when the options can be used together.
std::string ConversionOptions::validate(bool toStandardOutput) const {
  if (uniqueXy && uniqueSerial) return "--unique takes xy or serial, not both";
  if (limitsFile && toStandardOutput) {
    return "--limits-file needs an output file, not standard output";
  }
  return "";
}

bool parseTitlePart(const std::string& text, TitlePart& part) {
  if (text == "name") {
    part = TitlePart::Name;
  } else if (text == "number") {
    part = TitlePart::Number;
  } else if (text == "units") {
    part = TitlePart::Units;
  } else {
    return false;
  }
  return true;
}

bool applyConversionOptions(const ConversionOptions& options, StdfReader& reader,
                            DataLogCsvPrinter& printer, std::vector<std::string>& messages,
                            std::string& error) {
  const bool limitsOnly = options.limitsOnly;
  // Without explicit columns, a limits-only run titles tests by name alone, and any other run uses
  // name then number.
  const std::vector<TitlePart> columns =
      options.columns.has_value()
          ? *options.columns
          : (limitsOnly ? std::vector<TitlePart>{TitlePart::Name}
                        : std::vector<TitlePart>{TitlePart::Name, TitlePart::Number});
  printer.setTestNameBuilder(titleBuilder(columns));
  printer.setPutParametricsInFile(!limitsOnly);
  // A limits-only run always writes limits, whatever `limits` says.
  printer.setPutLimitsInFile(limitsOnly || options.limits.value_or(true));
  // Pass/fail columns default to on, except for limits-only runs.
  printer.setPutPFColumns(options.pf.value_or(!limitsOnly));
  printer.setMakeLimitsFile(options.limitsFile);
  if (options.maxMemory) printer.setMaxMemory(*options.maxMemory);
  printer.setScaleData(options.scale);
  if (options.multiPins) printer.setIncludeMultiWithParametrics(true);
  if (options.multiRows) printer.setPutMultiParametricsInFile(true);
  printer.setIncludeFTR(options.ftr);
  if (options.conditions) printer.setTestConditionsFromDtr(true);
  if (!options.lastDtr.empty()) {
    // Joins the patterns with ';', so {"1", "5-7"} becomes "1;5-7"; an exception from the printer
    // is returned as an error.
    std::string joined;
    for (const std::string& pattern : options.lastDtr) {
      if (!joined.empty()) joined += ';';
      joined += pattern;
    }
    try {
      printer.setLastDtrPattern(joined);
    } catch (const std::exception& e) {
      error = "invalid Last_DTR bin list " + joined + ": " + e.what();
      return false;
    }
  }
  if (options.uniqueXy) printer.setUseUniquePartXY(true);
  if (options.uniqueSerial) printer.setUseUniquePartSerial(true);
  printer.setTrackTestsByName(options.trackByName);
  printer.setPreferTestSummaryNames(options.preferTsrNames);
  printer.setDeleteEmptyColumns(options.dropEmptyColumns);
  if (options.allRecords) reader.setUseAllRecords(true);
  reader.setRecoverAfterDamage(options.recover);
  if (options.follow) reader.setDoNotStopWithoutMrr(true);
  // runConversion clears testsFile in its settings and reads its own copy, so this branch only
  // runs for other callers.
  if (!options.testsFile.empty()) {
    const std::string copy = copyTestsFile(options.testsFile, error);
    if (copy.empty()) return false;
    printer.setUseSelectedTests(true);
    printer.readSelectedTests(copy, messages);  // deletes the copy
    // Removing the copy after readSelectedTests means no copy is left behind either way, since a
    // missing file is not a failure.
    std::remove(copy.c_str());
  }
  return true;
}

void appendUtf8FromWindows1252(const char* data, size_t size, std::string& out) {
  // Runs of ASCII bytes are appended in one piece; only bytes 0x80 and above are converted one at
  // a time. For example, "a\xE9b" appends "a", then C3 A9, then "b".
  size_t plain = 0;  // start of the pending run of ASCII bytes
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte < 0x80) continue;
    out.append(data + plain, i - plain);
    plain = i + 1;
    // Bytes from 0x80 to 0x9F go through the table; bytes from 0xA0 to 0xFF keep their own value
    // as the code point.
    appendCodePoint(byte < 0xA0 ? kHighControls[byte - 0x80] : byte, out);
  }
  out.append(data + plain, size - plain);
}

// Writes "<name>.utf8" and then replaces `name` with it. On failure the original file is left
// unchanged, the partial copy is removed, and errno holds the error for the caller's message.
bool transcodeFileToUtf8(const std::string& name) {
  const std::string converted = name + ".utf8";
  FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(converted.c_str(), "wb");
  if (out == nullptr) {
    const int error = errno;
    std::fclose(in);
    errno = error;
    return false;
  }
  std::vector<char> buffer(1 << 20);
  std::string text;
  bool ok = true;
  int error = 0;
  size_t got;
  // Each byte converts on its own, so splitting the input into 1 MiB chunks never splits a
  // character.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    text.clear();
    appendUtf8FromWindows1252(buffer.data(), got, text);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      ok = false;
      error = errno;
      break;
    }
  }
  // fread returns 0 both at end of file and on error, so ferror is what tells the two apart.
  if (std::ferror(in)) ok = false, error = errno;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false, error = errno;
  if (ok && !platform::replaceFile(converted, name)) ok = false, error = errno;
  if (!ok) {
    std::remove(converted.c_str());
    if (error != 0) errno = error;
  }
  return ok;
}

}  // namespace vantu
