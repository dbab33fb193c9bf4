// Fuzz target: reads the input as STDF bytes from memory (every record dispatched) through a
// datalog printer, then checks what it wrote: every line of the datalog has the header's number
// of cells, the part rows are the cells a host visits (rendered here with printf), and the limits
// file, when made, is a table of four cells per line. The first byte
// chooses printer options (bit 0 empty lot columns left out, bit 1 limit lines, bit 2 pass/fail
// columns, bit 3 scaled values, bit 4 pin columns of multi-result tests, bit 5 unique part X/Y,
// bit 6 no limits file, bit 7 multi-result rows). The datalog and its limits file are written to a
// memory-backed folder
// (/dev/shm when there is one) and removed after each input.
#include <unistd.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "fuzz_support.h"
#include "input/diagnostics.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"

namespace {

// The library's lines (the test column header line of every input) would bury the fuzzer's
// console: every reader of this process drops them.
void silenceStandardOutput() {
  vantu::setDefaultDiagnostics(&vantu::discardedDiagnostics());
}

std::string outputFolder() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm/";
  return vantu::platform::tempDirectory();
}

// A written file mapped for reading (no copy of a datalog that can run to megabytes); empty
// when the file does not exist or holds nothing.
class MappedFile {
 public:
  VANTU_FUZZ_NO_COVERAGE explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    exists_ = true;
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
      void* bytes =
          ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (bytes != MAP_FAILED) {
        data_ = static_cast<const char*>(bytes);
        size_ = static_cast<size_t>(info.st_size);
      }
    }
    ::close(fd);
  }
  VANTU_FUZZ_NO_COVERAGE ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool exists() const { return exists_; }
  std::string_view text() const { return std::string_view(data_ != nullptr ? data_ : "", size_); }

 private:
  bool exists_ = false;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

VANTU_FUZZ_NO_COVERAGE void checkDatalog(const std::string& path) {
  const MappedFile file(path);
  if (!file.exists()) return;
  std::vector<size_t> cells;
  if (!vantu::fuzz::parseCsv(file.text(), cells)) vantu::fuzz::fail("the datalog does not parse");
  for (size_t count : cells) {
    if (count != cells.front()) vantu::fuzz::fail("a datalog line and the header differ in cells");
  }
}

// Renders visited cells as datalog lines, by printf and not by the datalog's own writer.
class RowRenderer : public vantu::DatalogCellVisitor {
 public:
  VANTU_FUZZ_NO_COVERAGE void visitCell(size_t column, const vantu::DatalogCell& cell) override {
    if (column > 0) rows_ += ',';
    char number[512];
    std::string_view text;
    switch (cell.type) {
      case vantu::DatalogCellType::kEmpty:
        break;
      case vantu::DatalogCellType::kReal:
        std::snprintf(number, sizeof number,
                      cell.format == vantu::DatalogNumberFormat::kFixed6 ? "%f" : "%10.10e",
                      cell.real);
        text = number;
        break;
      case vantu::DatalogCellType::kInteger:
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(cell.integer));
        text = number;
        break;
      case vantu::DatalogCellType::kText:
        text = std::string_view(cell.text, cell.size);
        break;
    }
    if (!cell.quoted) {
      rows_ += text;
      return;
    }
    rows_ += '"';
    for (char c : text) {
      rows_ += c;
      if (c == '"') rows_ += '"';
    }
    rows_ += '"';
  }
  VANTU_FUZZ_NO_COVERAGE void endRow() override { rows_ += '\n'; }
  const std::string& rows() const { return rows_; }

 private:
  std::string rows_;
};

// The rows still to print when the host visited them are the last lines of the datalog.
VANTU_FUZZ_NO_COVERAGE void checkVisitedRows(const std::string& path, const std::string& rows) {
  const MappedFile file(path);
  if (!file.exists()) return;
  const std::string_view text = file.text();
  if (text.size() < rows.size() || text.substr(text.size() - rows.size()) != rows) {
    vantu::fuzz::fail("visited cells and the datalog's rows differ");
  }
}

VANTU_FUZZ_NO_COVERAGE void checkLimitsFile(const std::string& path) {
  const MappedFile file(path);
  if (!file.exists()) return;
  const std::string_view text = file.text();
  if (text.substr(0, 22) != "Variable,LSL,USL,Unit\n") vantu::fuzz::fail("limits file heading");
  std::vector<size_t> cells;
  if (!vantu::fuzz::parseCsv(text, cells)) vantu::fuzz::fail("the limits file does not parse");
  for (size_t count : cells) {
    if (count != 4) vantu::fuzz::fail("a limits file line without four cells");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // VANTU_FUZZ_KEEP_OUTPUT keeps the console and the written files, to look at one input.
  static const bool keep = std::getenv("VANTU_FUZZ_KEEP_OUTPUT") != nullptr;
  if (!keep) silenceStandardOutput();
  static const std::string output =
      outputFolder() + "vantu-fuzz-datalog-" + std::to_string(::getpid()) + ".csv";
  const std::string limits = output + ".limits";

  vantu::fuzz::FuzzInput input(data, size);
  const uint8_t options = input.takeOptions();
  const bool multiRows = (options & 128) != 0;
  RowRenderer visited;
  {
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, output.c_str());
    reader.setUseAllRecords(true);
    printer.setIncludeName();
    printer.setIncludeNumber();
    printer.setDeleteEmptyColumns((options & 1) != 0);
    printer.setPutLimitsInFile((options & 2) != 0);
    printer.setPutMultiParametricsInFile(multiRows);
    printer.setIncludeMultiWithParametrics((options & 16) != 0);
    printer.setPutPFColumns((options & 4) != 0);
    printer.setMakeLimitsFile((options & 64) == 0);
    printer.setScaleData((options & 8) != 0);
    printer.setTestConditionsFromDtr(true);
    printer.setLastDtrPattern("LOT;WAF;COND");
    printer.setIncludeFTR(true);
    printer.setPreferTestSummaryNames(true);
    printer.setUseUniquePartXY((options & 32) != 0);
    // With unique XY, every closed part also goes through the temporary file of parts.
    printer.setMaxMemory((options & 32) != 0 ? 1 : 0);
    std::string result;
    reader.readFile(input.data(), input.size(), "fuzz.stdf", result);
    // Multi-result rows follow the part rows, which then are not the datalog's last lines.
    if (!multiRows) printer.visitPartRows(visited);
    std::vector<std::string> messages;
    printer.finish(messages);
  }
  // With multi-result rows the layout itself gives part rows cells the header has no title for
  // (the bin and alarm columns), so the table is checked only without them.
  if (!multiRows) {
    checkDatalog(output);
    checkVisitedRows(output, visited.rows());
  }
  checkLimitsFile(limits);
  if (!keep) {
    vantu::platform::deleteFile(output);
    vantu::platform::deleteFile(limits);
  }
  return 0;
}
