// Internal: the one conversion driver of every host (the C functions, stdfconv, the Python and R
// packages): inputs read through a datalog printer into a datalog file, standard output or the
// caller's table, and how it went as a value.
#ifndef VANTU_API_CONVERSION_H_
#define VANTU_API_CONVERSION_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion_options.h"
#include "input/diagnostics.h"
#include "input/read_outcome.h"

class DataLogCsvPrinter;

namespace vantu {

class StdfReader;

// One input of a conversion: a file, or the bytes of a whole STDF file (plain or compressed)
// held by the caller for as long as the conversion lasts.
struct Input {
  std::string name;            // the file; for bytes, the name messages and the datalog show
  const char* data = nullptr;  // the bytes, when not null
  size_t size = 0;
};

// Asked on the reading thread after each part record; returning false stops the read (the
// conversion then fails as stopped). Hosts use it to honour their interrupt key.
using KeepReading = std::function<bool()>;

// Where the datalog of a conversion goes.
struct ConversionTarget {
  enum class Kind {
    kFile,            // `path`, written as "<path>.tmp" and renamed into place only when complete
    kDirect,          // `path` written directly, the C functions' way (see runConversion)
    kStandardOutput,  // the process's standard output, carrying the datalog alone
    kTable,           // nothing written: `collect` takes the parts from the printer
  };
  Kind kind = Kind::kFile;
  std::string path;       // kFile, kDirect (empty for kDirect: the printer's standard output)
  bool workbook = false;  // kFile: an Excel workbook made from the datalog instead of the CSV
  // kTable: called once every input is read, with the printer holding every part filed (it
  // writes nothing). An exception thrown here fails the conversion as internal.
  std::function<void(DataLogCsvPrinter&)> collect;
  // kTable: `collect` takes the parts only by walking them (the printer's visitPartRows), so the
  // inputs may be read a second time during the walk instead of every part being held until
  // then (see planTwoPassConversion).
  bool walksParts = false;

  static ConversionTarget file(std::string path) {
    ConversionTarget target;
    target.path = std::move(path);
    return target;
  }
};

// Told what a conversion is doing; every member does nothing by default. All calls come from the
// calling thread except partRead and keepReading, which come from the reading thread.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // `input` is read next by `reader`, which stays valid until finished() returns.
  virtual void beginInput(const std::string& /*input*/, const StdfReader& /*reader*/) {}
  // A part record was read.
  virtual void partRead() {}
  // Asked after each part record; false stops the read.
  virtual bool keepReading() { return true; }
  // `input` was read: the reader's result text and how the read ended.
  virtual void inputRead(const std::string& /*input*/, const std::string& /*result*/,
                         const ReadOutcome& /*outcome*/) {}
  // Every input is read; the datalog is being written.
  virtual void beginWriting() {}
  // Reading and writing are over (also after a failure); the reader goes right after.
  virtual void finished() {}
};

// How a conversion went.
struct RunReport {
  enum class Status { Ok, Damaged, Failed };
  enum class Failure { None, Input, Output, Options, Internal, Stopped, Write };
  Status status = Status::Failed;
  Failure failure = Failure::None;
  // Why it failed (one line), the first damage's line, or (status Ok) that an input held no parts.
  std::string message;
  std::string input;    // the input the failure or damage is about
  long long parts = 0;  // part rows
  long long testColumns = 0;
  ReadOutcome damage;  // the first damaged input's outcome (status Damaged)
  // Every damaged input, in order; outcome.damageText(input) is its line.
  struct DamagedInput {
    std::string input;
    ReadOutcome outcome;
  };
  std::vector<DamagedInput> damages;
  std::vector<std::string> warnings;         // other lines for the user (parts kept in memory ...)
  std::vector<std::string> printerMessages;  // the printer's message lines of finish
  std::vector<std::pair<int, std::string>> diagnostics;  // a host's collected library lines

  bool ok() const { return status != Status::Failed; }
  // "ok", "damaged", "failed"; "", "input", "output", "options", "internal", "stopped" (a write
  // failure is an output failure to a host).
  static const char* statusName(Status status);
  static const char* failureName(Failure failure);
};

// Reads `inputs` with `options` into `target`. The library's lines go to `diagnostics`; the
// caller prints nothing of its own until it returns. What it takes care of, once for every host:
// - file inputs that do not open as files fail the conversion before anything is written;
// - an output that is one of the inputs, and an output whose "<path>.tmp" cannot be created,
//   fail it too, leaving everything as it was;
// - the selected-tests file is read from a private copy (the printer deletes what it reads);
// - an input that cannot be read or a stopped read fails it; damage is recorded per input and
//   the datalog keeps every part read;
// - parts that could not move to or back from the temporary file, and writes that fail;
// - the UTF-8 transcoding of the datalog and its ".limits" file, the workbook, the rename into
//   place, and the discard of everything written when the conversion fails.
// kDirect is the C functions' way: nothing is checked beforehand but the output being an input;
// an unopenable input or output is recorded and the conversion goes on (the printer then writes
// standard output), and nothing is discarded or renamed.
// Conversions on several threads run at once (each keeps its state to itself).
RunReport runConversion(const std::vector<Input>& inputs, const ConversionTarget& target,
                        const ConversionOptions& options, DiagnosticSink& diagnostics,
                        ConversionObserver* observer = nullptr);

// Forms the default datalog path of `input` for LoadStdfSimple and stdfconv INPUT: <app-data
// dir>/kelmor/<file name>.csv, creating that directory when missing, else <temp dir>/<file
// name>.csv, and tells `diagnostics` "output file is PATH" (after "Did not find data path"
// without an app-data dir). False with `error` set when the path would not fit
// VANTU_PATH_CAPACITY.
bool defaultDatalogPath(const char* input, DiagnosticSink& diagnostics, std::string& path,
                        std::string& error);

// Reads `input` through `reader`; the one place where files and bytes part ways. Returns what
// readFile returns.
bool readInput(StdfReader& reader, const Input& input, std::string& result);

// Why `input` would be refused by a read (it cannot be opened or is not STDF V4), judged from its
// start alone (StdfReader::probe); empty when it would be read. For hosts that hand out records
// lazily and must refuse before the first one.
std::string inputRefusal(const Input& input);

// True when `name` opens for reading; otherwise `why` says why. A directory opens on POSIX
// systems: the reader refuses it as not STDF V4, with the line every host shows.
bool inputOpens(const std::string& name, std::string& why);

}  // namespace vantu

#endif  // VANTU_API_CONVERSION_H_
