// The exported load functions: each builds a reader and a datalog printer on its own stack,
// configures the printer, reads the inputs and finishes the datalog. No exception leaves them;
// the outcome of the last call is kept for LoadStdfLastStatus.
#include "api/load_stdf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "api/conversion_options.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/two_pass_conversion.h"
#include "input/diagnostics.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"

namespace {

// Outcome of the most recent load call of the calling thread (like errno).
struct LoadStatus {
  int code = kLoadStdfNoCallYet;
  std::string message;
};

LoadStatus& lastStatus() {
  thread_local LoadStatus status;
  return status;
}

void resetStatus() {
  lastStatus().code = kLoadStdfOk;
  lastStatus().message.clear();
}

// Records a failure; the first failure of a call is the one reported.
void fail(int code, const std::string& message) {
  LoadStatus& status = lastStatus();
  if (status.code != kLoadStdfOk) return;
  status.code = code;
  status.message = message;
}

std::string errnoText(int error) {
  return std::strerror(error);
}

// True when `name` can be opened for reading; otherwise records the input failure. A directory
// opens on POSIX systems: the reader refuses it as not STDF.
bool checkInputOpens(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    fail(kLoadStdfInputError, std::string("cannot open input ") + name + ": " + errnoText(errno));
    return false;
  }
  std::fclose(file);
  return true;
}

// Keeps `line` as the message of a call that ends without failure (the first note wins).
void note(const std::string& line) {
  LoadStatus& status = lastStatus();
  if (status.code == kLoadStdfOk && status.message.empty()) status.message = line;
}

// Records an output failure when `name` cannot be created for writing. The printer opens (and
// truncates) the file right after; opening in append mode here changes nothing on disk that the
// printer would not change anyway.
void checkOutputCreatable(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  FILE* file = std::fopen(name, "a");
  if (file == nullptr) {
    fail(kLoadStdfOutputError,
         std::string("cannot create output ") + name + ": " + errnoText(errno));
    return;
  }
  std::fclose(file);
}

// True (with the failure recorded) when `output` names the same file as one of `inputs`: the
// printer truncates its output before anything is read, which would destroy that input.
bool outputIsAnInput(const char* output, const std::vector<const char*>& inputs) {
  if (output == nullptr || output[0] == '\0') return false;
  for (const char* input : inputs) {
    if (vantu::sameFile(output, input)) {
      const std::string line =
          std::string("output ") + output + " is also an input; nothing converted";
      fail(kLoadStdfOutputError, line);
      vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kWarning, line);
      return true;
    }
  }
  return false;
}

// The checks every load function makes before converting: false (nothing may be converted) when
// the output is one of the inputs; an output that cannot be created is recorded and left to the
// printer, which then writes to standard output.
bool outputUsable(const char* output, const std::vector<const char*>& inputs) {
  if (outputIsAnInput(output, inputs)) return false;
  checkOutputCreatable(output);
  return true;
}

// The one line that tells a host what a damaged input cost, e.g. "input lot.stdf damaged: record 7
// at offset 120 is cut short; nothing after it was read". A zip entry is named after the archive.
std::string damageMessage(const char* input, const vantu::ReadOutcome& outcome) {
  std::string where = input;
  if (!outcome.damagedInput.empty() && outcome.damagedInput != input) {
    where += " (entry " + outcome.damagedInput + ")";
  }
  return "input " + where + " damaged: " + outcome.damageText();
}

// Reads every named input through `printer`'s reader, then finishes the datalog. When
// `messagesFile` is open, each input's name and reading result go there as it is read.
void readAndFinish(vantu::StdfReader& reader, DataLogCsvPrinter& printer,
                   const std::vector<const char*>& inputs, const char* outputName,
                   FILE* messagesFile, std::vector<std::string>& messages) {
  // The first damaged input; it is reported only when nothing worse happened. The first input
  // that held no parts is noted only when nothing went wrong at all.
  std::string damage;
  std::string noParts;
  int64_t inputBytes = 0;
  for (const char* input : inputs) {
    const int64_t bytes = vantu::twoPassInputBytes(input);
    inputBytes = bytes < 0 || inputBytes < 0 ? -1 : inputBytes + bytes;
  }
  vantu::planTwoPassConversion(printer, reader, inputBytes, [&] {
    for (const char* input : inputs) {
      std::string result;
      reader.readFile(input, result, false, 0);
    }
  });
  for (const char* input : inputs) {
    std::string result;
    checkInputOpens(input);
    reader.readFile(input, result, false, 0);
    const vantu::ReadOutcome& outcome = reader.getLastOutcome();
    // The zip test opened the file, yet the byte source could not open it (or a zip entry), or
    // the input is not STDF V4 (its datalog is written all the same).
    if (outcome.status == vantu::ReadStatus::CannotOpen) {
      fail(kLoadStdfInputError, outcome.cannotReadText(input));
    } else if (outcome.damage != vantu::DamageKind::None && damage.empty()) {
      damage = damageMessage(input, outcome);
    } else if (noParts.empty()) {
      noParts = outcome.noPartsText(input);
    }
    if (messagesFile != nullptr) std::fprintf(messagesFile, "%s,%s\n", input, result.c_str());
  }
  printer.finish(messages);
  if (printer.outputWriteFailed() && outputName != nullptr && outputName[0] != '\0') {
    fail(kLoadStdfWriteError, std::string("could not write the datalog ") + outputName +
                                  " completely (disk full or I/O error)");
  }
  if (!damage.empty()) fail(kLoadStdfInputDamaged, damage);
  if (!noParts.empty()) note(noParts);
}

// Runs `body`, turning any exception into a warning line (standard error by default) and an
// internal-error status, so that nothing propagates into a host that cannot handle C++ exceptions.
template <typename Body>
void guarded(const char* function, Body body) {
  std::string line;
  try {
    body();
    return;
  } catch (const std::exception& e) {
    line = std::string(function) + ": " + e.what();
  } catch (...) {
    line = std::string(function) + ": unknown error";
  }
  vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kWarning, line);
  fail(kLoadStdfInternalError, line);
}

std::vector<const char*> inputList(char** files, int count) {
  std::vector<const char*> inputs;
  for (int i = 0; i < count; ++i) {
    if (files[i] != nullptr) inputs.push_back(files[i]);
  }
  return inputs;
}

// Forms the default datalog path for `input`: <app-data dir>/kelmor/<file name>.csv, creating
// that directory when missing, else <temp dir>/<file name>.csv. `note` receives the text that
// goes before "output file is" on the same line ("Did not find data path" without app-data
// dir). Returns false (with a failure recorded) when the path would not fit the caller's buffer.
bool defaultOutputPath(const char* input, std::string& path, std::string& note) {
  namespace platform = vantu::platform;
  std::string directory = platform::tempDirectory();
  const std::string full = platform::fullPath(input);
  const size_t slash = full.find_last_of(platform::kPathSeparators);
  std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.empty()) name = "output";

  const std::string appData = platform::appDataDirectory();
  if (appData.empty()) {
    note = "Did not find data path";
  } else {
    const std::string kelmor = appData + platform::kPathSeparator + "kelmor";
    if (platform::makeDirectories(kelmor)) {
      directory = kelmor + platform::kPathSeparator;
    } else {
      vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kWarning,
                                       "Could not create " + kelmor + "; using " + directory);
    }
  }
  path = directory + name + ".csv";
  if (path.size() >= VANTU_PATH_CAPACITY) {
    if (!note.empty()) vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kInfo, note);
    fail(kLoadStdfOutputError, "default output path longer than " +
                                   std::to_string(VANTU_PATH_CAPACITY - 1) +
                                   " characters: " + path);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

VANTU_EXPORT void LoadStdf(char** files, char** outputFile, int* putLimits, int* fileCount,
                           int* putPFColumns, char** messagesFile) {
  resetStatus();
  if (files == nullptr || fileCount == nullptr) {
    fail(kLoadStdfNothingDone, "no input files given");
    return;
  }
  guarded("LoadStdf", [&] {
    const char* outputName = outputFile != nullptr ? *outputFile : nullptr;
    const std::vector<const char*> inputs = inputList(files, *fileCount);
    if (!outputUsable(outputName, inputs)) return;
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, outputName);
    printer.setPutParametricsInFile(true);
    printer.setPutLimitsInFile(putLimits != nullptr && *putLimits != 0);
    printer.setPutPFColumns(putPFColumns != nullptr && *putPFColumns != 0);
    printer.setIncludeName();
    printer.setIncludeNumber();

    FILE* messages = nullptr;
    if (messagesFile != nullptr && *messagesFile != nullptr) {
      messages = std::fopen(*messagesFile, "wb");
      if (messages != nullptr) std::fputs("File,Messages\n", messages);
    }
    std::vector<std::string> lines;
    try {
      readAndFinish(reader, printer, inputs, outputName, messages, lines);
    } catch (...) {
      if (messages != nullptr) std::fclose(messages);
      throw;
    }
    if (messages != nullptr) {
      for (const std::string& line : lines) std::fprintf(messages, "%s\n", line.c_str());
      std::fclose(messages);
    }
  });
}

VANTU_EXPORT void LoadStdfSimple(char* input, char* output) {
  resetStatus();
  if (input == nullptr) {
    fail(kLoadStdfNothingDone, "no input file given");
    return;
  }
  guarded("LoadStdfSimple", [&] {
    if (output != nullptr && output[0] == '\0') {
      std::string path;
      std::string note;
      if (!defaultOutputPath(input, path, note)) return;
      std::memcpy(output, path.c_str(), path.size() + 1);
      vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kInfo,
                                       note + "output file is " + path);
    }
    if (!outputUsable(output, {input})) return;
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, output);
    printer.setIncludeNumber();
    printer.setPutParametricsInFile(true);
    printer.setPutLimitsInFile(true);
    printer.setPutPFColumns(true);
    std::vector<std::string> lines;
    readAndFinish(reader, printer, {input}, output, nullptr, lines);
  });
}

VANTU_EXPORT void LoadStdfLimits(char** files, char** outputFile, int* fileCount) {
  resetStatus();
  if (files == nullptr || fileCount == nullptr) {
    fail(kLoadStdfNothingDone, "no input files given");
    return;
  }
  guarded("LoadStdfLimits", [&] {
    const char* outputName = outputFile != nullptr ? *outputFile : nullptr;
    const std::vector<const char*> inputs = inputList(files, *fileCount);
    if (!outputUsable(outputName, inputs)) return;
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, outputName);
    printer.setPutParametricsInFile(false);
    printer.setPutLimitsInFile(true);
    std::vector<std::string> lines;
    readAndFinish(reader, printer, inputs, outputName, nullptr, lines);
  });
}

VANTU_EXPORT int LoadStdfLastStatus(char* message, int messageSize) {
  const LoadStatus& status = lastStatus();
  if (message != nullptr && messageSize > 0) {
    std::snprintf(message, static_cast<size_t>(messageSize), "%s", status.message.c_str());
  }
  return status.code;
}

VANTU_EXPORT const char* VantuVersion(void) {
  return VANTU_VERSION_STRING;
}

}  // extern "C"
