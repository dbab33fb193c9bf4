// The exported load functions: each is the conversion driver with its fixed settings, writing
// its output directly. No exception leaves them; the outcome of the last call is kept for
// LoadStdfLastStatus.
#include "api/load_stdf.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "api/conversion.h"
#include "api/conversion_options.h"
#include "input/diagnostics.h"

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

// Keeps `line` as the message of a call that ends without failure (the first note wins).
void note(const std::string& line) {
  LoadStatus& status = lastStatus();
  if (status.code == kLoadStdfOk && status.message.empty()) status.message = line;
}

// Records a failure; the first failure of a call is the one reported.
void fail(int code, const std::string& message) {
  LoadStatus& status = lastStatus();
  if (status.code != kLoadStdfOk) return;
  status.code = code;
  status.message = message;
}

// LoadStdf's messages file: created with its heading once the conversion gets past its checks
// (a refused output leaves none), then a line per input with its reading result.
class MessagesFile : public vantu::ConversionObserver {
 public:
  explicit MessagesFile(const char* name) : name_(name) {}
  ~MessagesFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  void beginInput(const std::string&, const vantu::StdfReader&) override { open(); }
  void inputRead(const std::string& input, const std::string& result,
                 const vantu::ReadOutcome&) override {
    if (file_ != nullptr) std::fprintf(file_, "%s,%s\n", input.c_str(), result.c_str());
  }
  void beginWriting() override { open(); }
  // The printer's message lines, at the end of the file.
  void append(const std::vector<std::string>& lines) {
    if (file_ == nullptr) return;
    for (const std::string& line : lines) std::fprintf(file_, "%s\n", line.c_str());
  }

 private:
  // A file that cannot be created is left out.
  void open() {
    if (opened_ || name_ == nullptr) return;
    opened_ = true;
    file_ = std::fopen(name_, "wb");
    if (file_ != nullptr) std::fputs("File,Messages\n", file_);
  }

  const char* name_;
  bool opened_ = false;
  FILE* file_ = nullptr;
};

// Converts `inputs` into `output` (null: standard output) the load functions' way and records
// the outcome as the calling thread's status.
void convert(const char* function, const std::vector<const char*>& names, const char* output,
             const vantu::ConversionOptions& options, vantu::ConversionObserver* observer,
             std::vector<std::string>* printerMessages) {
  std::vector<vantu::Input> inputs;
  for (const char* name : names) inputs.push_back({name});
  vantu::ConversionTarget target;
  target.kind = vantu::ConversionTarget::Kind::kDirect;
  if (output != nullptr) target.path = output;
  vantu::RunReport report =
      vantu::runConversion(inputs, target, options, vantu::defaultDiagnostics(), observer);
  if (printerMessages != nullptr) *printerMessages = std::move(report.printerMessages);
  using Failure = vantu::RunReport::Failure;
  switch (report.failure) {
    case Failure::None:
      if (report.status == vantu::RunReport::Status::Damaged) {
        fail(kLoadStdfInputDamaged, report.message);
      } else {
        note(report.message);  // an input that held no parts, if any
      }
      return;
    case Failure::Input:
    case Failure::Stopped:
      fail(kLoadStdfInputError, report.message);
      return;
    case Failure::Output:
      fail(kLoadStdfOutputError, report.message);
      return;
    case Failure::Write:
      fail(kLoadStdfWriteError, report.message);
      return;
    case Failure::Options:
    case Failure::Internal:
      break;
  }
  const std::string line = std::string(function) + ": " + report.message;
  vantu::defaultDiagnostics().line(vantu::DiagnosticLevel::kWarning, line);
  fail(kLoadStdfInternalError, line);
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
    vantu::ConversionOptions options;
    options.limits = putLimits != nullptr && *putLimits != 0;
    options.pf = putPFColumns != nullptr && *putPFColumns != 0;
    // The printer's own name part, then setIncludeName and setIncludeNumber: "name::name::number".
    options.columns = {vantu::TitlePart::Name, vantu::TitlePart::Name, vantu::TitlePart::Number};
    MessagesFile messages(messagesFile != nullptr ? *messagesFile : nullptr);
    std::vector<std::string> lines;
    convert("LoadStdf", inputList(files, *fileCount), outputFile != nullptr ? *outputFile : nullptr,
            options, &messages, &lines);
    messages.append(lines);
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
      std::string error;
      if (!vantu::defaultDatalogPath(input, vantu::defaultDiagnostics(), path, error)) {
        fail(kLoadStdfOutputError, error);
        return;
      }
      std::memcpy(output, path.c_str(), path.size() + 1);
    }
    // Limit lines, pass/fail columns and "name::number" titles: the options' defaults.
    convert("LoadStdfSimple", {input}, output, vantu::ConversionOptions(), nullptr, nullptr);
  });
}

VANTU_EXPORT void LoadStdfLimits(char** files, char** outputFile, int* fileCount) {
  resetStatus();
  if (files == nullptr || fileCount == nullptr) {
    fail(kLoadStdfNothingDone, "no input files given");
    return;
  }
  guarded("LoadStdfLimits", [&] {
    vantu::ConversionOptions options;
    options.limitsOnly = true;
    convert("LoadStdfLimits", inputList(files, *fileCount),
            outputFile != nullptr ? *outputFile : nullptr, options, nullptr, nullptr);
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
