// Shared pieces of the fuzz targets: options taken from the first input bytes, the checksum
// encoder that reads every field of a record, a consumer that touches every record, and the CSV
// parser that checks what the printer writes.
#ifndef VANTU_FUZZ_FUZZ_SUPPORT_H_
#define VANTU_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/stdf_user.h"
#include "records/records.h"

// Marks harness code that only reads back or checks what the library did: it is left out of
// the coverage that guides the fuzzer (its branches say nothing about the library, and each of
// its counters and compares costs bookkeeping per execution). The sanitizers still check it.
#if defined(__clang__) && __clang_major__ >= 13
#define VANTU_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VANTU_FUZZ_NO_COVERAGE
#endif

namespace vantu::fuzz {

// The fuzz input: option bytes taken from its front, the rest as the payload. An input too short
// for its options gives options 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Takes the next byte as options (0 when none is left).
  uint8_t takeOptions() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// The standard error of the process as it started, taken before libFuzzer's -close_fd_mask
// sends the target's own output (the library's messages) to /dev/null, so that the reason of a
// fail() is still seen beside libFuzzer's crash report.
inline const int kReportFd = ::dup(STDERR_FILENO);

// Stops the fuzzer with a crash report: an invariant of the library does not hold.
[[noreturn]] inline void fail(const char* what) {
  const std::string line = std::string("invariant broken: ") + what + "\n";
  const int fd = kReportFd >= 0 ? kReportFd : STDERR_FILENO;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  __builtin_trap();
}

// Encodes every value as one byte (a silent encoder appends none, as a host's encoder may) and
// folds every value into a checksum, so that writing a record back reads every one of its fields.
class ChecksumEncoder : public FieldReader {
 public:
  unsigned long sum = 0;
  bool silent = false;

  VANTU_FUZZ_NO_COVERAGE void writeCn(std::vector<unsigned char>& out, const std::string& v, int,
                                      int) override {
    text(v);
    if (!silent) out.push_back(static_cast<unsigned char>(v.size()));
  }
  VANTU_FUZZ_NO_COVERAGE void writeU1(std::vector<unsigned char>& out, unsigned char v, int,
                                      int) override {
    add(out, v);
  }
  VANTU_FUZZ_NO_COVERAGE void writeB1(std::vector<unsigned char>& out, unsigned char v, int,
                                      int) override {
    add(out, v);
  }
  VANTU_FUZZ_NO_COVERAGE void writeC1(std::vector<unsigned char>& out, const std::string& v, int,
                                      int) override {
    add(out, v.empty() ? 0 : static_cast<unsigned char>(v[0]));
  }
  VANTU_FUZZ_NO_COVERAGE void writeI1(std::vector<unsigned char>& out, char v, int, int) override {
    add(out, static_cast<unsigned char>(v));
  }
  // The record passes no length with a D*n block, so only the pointer is looked at.
  VANTU_FUZZ_NO_COVERAGE void writeDn(std::vector<unsigned char>& out, const unsigned char* block,
                                      int, int) override {
    add(out, block != nullptr);
  }
  VANTU_FUZZ_NO_COVERAGE void writeN1(std::vector<unsigned char>& out, unsigned char v, int,
                                      int) override {
    add(out, v);
  }
  VANTU_FUZZ_NO_COVERAGE void endN1(int count, std::vector<unsigned char>&) override {
    sum += static_cast<unsigned>(count);
  }
  VANTU_FUZZ_NO_COVERAGE void writeI2(std::vector<unsigned char>& out, short v, int, int) override {
    add(out, static_cast<unsigned short>(v));
  }
  VANTU_FUZZ_NO_COVERAGE void writeR8(std::vector<unsigned char>& out, double v, int) override {
    add(out, v == v);
  }
  VANTU_FUZZ_NO_COVERAGE void writeU2(std::vector<unsigned char>& out, unsigned short v, int,
                                      int) override {
    add(out, v);
  }
  VANTU_FUZZ_NO_COVERAGE void writeBn(std::vector<unsigned char>& out, const std::string& v, int s,
                                      int o) override {
    writeCn(out, v, s, o);
  }
  VANTU_FUZZ_NO_COVERAGE void writeU4(std::vector<unsigned char>& out, unsigned long v,
                                      int) override {
    add(out, v);
  }
  VANTU_FUZZ_NO_COVERAGE void writeI4(std::vector<unsigned char>& out, int v, int) override {
    add(out, static_cast<unsigned>(v));
  }
  VANTU_FUZZ_NO_COVERAGE void writeR4(std::vector<unsigned char>& out, float v, int) override {
    add(out, v == v);
  }

 private:
  VANTU_FUZZ_NO_COVERAGE void add(std::vector<unsigned char>& out, unsigned long v) {
    sum = sum * 31 + v;
    if (!silent) out.push_back(static_cast<unsigned char>(v));
  }
  VANTU_FUZZ_NO_COVERAGE void text(const std::string& v) {
    for (char c : v) sum = sum * 31 + static_cast<unsigned char>(c);
  }
};

// Reads a record through every route: written back through the checksum encoder into `sink`,
// its names, and its test view.
inline void touchRecord(StdfRecord* record, FILE* sink, int byteOrder, ChecksumEncoder& encoder) {
  record->writeRecord(sink, byteOrder, encoder);
  encoder.sum += record->getDescription().size() + record->getAttributeNames().size();
  if (auto* test = dynamic_cast<TR*>(record)) {
    encoder.sum += test->getTest_num() + test->getTest_txt().size() + test->getUnits().size();
  }
}

// A consumer that reads every record it receives through touchRecord.
class TouchingUser : public StdfUser {
 public:
  explicit TouchingUser(FILE* sink) : sink_(sink) {}
  unsigned long sum() const { return encoder_.sum; }

  void start(const std::string& fileName, const std::string& containerName) override {
    encoder_.sum += fileName.size() + containerName.size();
  }
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>& messages) override { encoder_.sum += messages.size(); }
  void processFar(FARRecord* r) override { touch(r); }
  void processAtr(ATR* r) override { touch(r); }
  void processMir(MIR* r) override { touch(r); }
  void processMrr(MRR* r) override { touch(r); }
  void processPcr(PCR* r) override { touch(r); }
  void processSbr(SBR* r) override { touch(r); }
  void processHbr(HBR* r) override { touch(r); }
  void processPmr(PMR* r) override { touch(r); }
  void processPgr(PGR* r) override { touch(r); }
  void processPlr(PLR* r) override { touch(r); }
  void processRdr(RDR* r) override { touch(r); }
  void processSdr(SDR* r) override { touch(r); }
  void processWir(WIR* r) override { touch(r); }
  void processWrr(WRR* r) override { touch(r); }
  void processWcr(WCR* r) override { touch(r); }
  void processPir(PIR* r) override { touch(r); }
  void processPrr(PRR* r) override { touch(r); }
  void processTsr(TSR* r) override { touch(r); }
  void processPtr(PTR* r) override { touch(r); }
  void processMpr(MPR* r) override { touch(r); }
  void processFtr(FTR* r) override { touch(r); }
  void processDtr(DTR* r) override {
    touch(r);
    encoder_.sum += static_cast<unsigned long>(r->getRecordNumber());
  }
  void processGdr(GDR* r) override { touch(r); }
  void processEps(EPS* r) override { touch(r); }
  void processBps(BPS* r) override { touch(r); }
  void changeOutputFileName(const std::string& name) override { output_ = name; }
  std::string getOutputFileName() const override { return output_; }

 private:
  void touch(StdfRecord* r) { touchRecord(r, sink_, kLittleEndian, encoder_); }

  FILE* sink_;
  ChecksumEncoder encoder_;
  std::string output_;
};

// Splits CSV text into records of cells: cells are separated by ',', records end at an unquoted
// line feed, a cell that starts with '"' runs to the next lone '"' ('""' stands for one quote)
// and may hold commas and line ends. False when a quoted cell is not closed or is followed by
// anything but ',' or a line end. A final line feed ends the last record.
VANTU_FUZZ_NO_COVERAGE inline bool parseCsv(std::string_view text,
                                            std::vector<size_t>& cellsPerRecord) {
  size_t i = 0;
  size_t cells = 1;
  bool cellStart = true;
  while (i < text.size()) {
    if (cellStart && text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return false;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\n') return false;
      cellStart = false;
      continue;
    }
    cellStart = text[i] == ',' || text[i] == '\n';
    if (text[i] == ',') {
      ++cells;
    } else if (text[i] == '\n') {
      cellsPerRecord.push_back(cells);
      cells = 1;
    }
    ++i;
  }
  if (!text.empty() && text.back() != '\n') cellsPerRecord.push_back(cells);
  return true;
}

}  // namespace vantu::fuzz

#endif  // VANTU_FUZZ_FUZZ_SUPPORT_H_
