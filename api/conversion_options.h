// Internal: the printer and reader settings of a conversion as one value, applied in one place
// for every host that offers them (the Python extension, the command line).
#ifndef VANTU_API_CONVERSION_OPTIONS_H_
#define VANTU_API_CONVERSION_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DataLogCsvPrinter;

namespace vantu {

class StdfReader;

// Parts of a column title, in the order they are listed.
enum class TitlePart { Name, Number, Units };

// The settings of one conversion. An unset optional means the default of the datalog kind:
// limit lines and pass/fail columns on and titles "name,number" for a datalog; for a limits-only
// datalog (what LoadStdfLimits writes) limit lines on, no pass/fail columns, titles "name".
struct ConversionOptions {
  std::optional<bool> limits;                     // Unit/Low Limit/High Limit lines
  std::optional<bool> pf;                         // a pass/fail column per test
  std::optional<std::vector<TitlePart>> columns;  // title parts in order
  bool limitsFile = false;                        // also the ".limits" file next to the datalog
  bool scale = false;                // results, limits and units scaled with unit prefixes
  bool multiPins = false;            // a column per pin of multi-result tests
  bool multiRows = false;            // multi-result rows
  bool ftr = false;                  // functional tests without pass/fail columns
  bool conditions = false;           // test conditions from DTR texts, one row per condition
  std::vector<std::string> lastDtr;  // Last_DTR patterns
  bool uniqueXy = false;             // a retested part replaces the one with the same x/y
  bool uniqueSerial = false;         // ... with the same serial (part id)
  std::string testsFile;             // selected-tests list (the file itself is never deleted)
  bool trackByName = false;
  bool preferTsrNames = false;
  bool dropEmptyColumns = false;
  bool allRecords = false;
  bool limitsOnly = false;            // only the header and the limit lines
  bool follow = false;                // follow a file still being written until its MRR
  bool recover = false;               // read on after damage in the middle of a file
  bool utf8 = false;                  // text cells transcoded from Windows-1252 to UTF-8
  std::optional<uint64_t> maxMemory;  // memory budget in bytes (0: none; unset: the default)

  // Why these settings cannot be used together, or empty when they can. `toStandardOutput`:
  // the datalog goes to standard output, so no file can be written beside it. Every host asks
  // before it converts.
  std::string validate(bool toStandardOutput = false) const;

  bool operator==(const ConversionOptions&) const = default;
};

// Parses one title part ("name", "number", "units"); false for anything else.
bool parseTitlePart(const std::string& text, TitlePart& part);

// True when the paths `a` and `b` name the same existing file (device and inode).
bool sameFile(const std::string& a, const std::string& b);
// Removes `name` when it exists (a dangling link included); nothing otherwise.
void removeIfPresent(const std::string& name);

// Copies the selected-tests file `name` to a private temporary file (the printer deletes the file
// it reads) and returns the copy's name, or empty with `error` set (one line).
std::string copyTestsFile(const std::string& name, std::string& error);

// Applies `options` to a printer just built on `reader` (before any input is read). The
// selected-tests file is read from a private copy, because the printer deletes the file it
// reads. Returns false with `error` set (one line) when the tests file cannot be read or copied
// or a Last_DTR bin list is invalid; the printer must then not be used for a conversion.
bool applyConversionOptions(const ConversionOptions& options, StdfReader& reader,
                            DataLogCsvPrinter& printer, std::vector<std::string>& messages,
                            std::string& error);

// Appends the UTF-8 form of `size` Windows-1252 bytes to `out`. Each byte stands alone, so a text
// may be converted in pieces. The five bytes Windows-1252 leaves undefined become the C1 control
// characters of the same value, so that nothing is lost.
void appendUtf8FromWindows1252(const char* data, size_t size, std::string& out);

// Rewrites the file `name` in UTF-8 (through a sibling file renamed over it). False, with errno
// set, when it fails; the file is then unchanged.
bool transcodeFileToUtf8(const std::string& name);

}  // namespace vantu

#endif  // VANTU_API_CONVERSION_OPTIONS_H_
