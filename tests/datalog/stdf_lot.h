// Hand-made STDF records for the datalog tests: one call per record, fields in STDF V4 order,
// and a runner that converts a file through a DataLogCsvPrinter and captures what it writes.
#ifndef VANTU_TESTS_DATALOG_STDF_LOT_H_
#define VANTU_TESTS_DATALOG_STDF_LOT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "datalog/datalog_csv_printer.h"
#include "input/diagnostics.h"
#include "input/stdf_reader.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {

// Keeps a conversion's diagnostic lines, each as "I " or "W " and its text (one thread only).
class LineRecorder : public DiagnosticSink {
 public:
  void line(DiagnosticLevel level, const std::string& text) override {
    lines.push_back((level == DiagnosticLevel::kInfo ? "I " : "W ") + text);
  }
  std::vector<std::string> lines;
};

// Local time zone UTC and an empty VANTUHOME for the whole test process, so START_T formats
// predictably and no test substitution file is found. Returns the VANTUHOME folder.
inline const std::string& UseTestEnvironment() {
  static TempDir home;
  static bool done = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("VANTUHOME", (home.path() + "/").c_str(), 1);
    return true;
  }();
  (void)done;
  return home.path();
}

// The test substitution file of every printer made after this call: `text` (null: none).
inline void UseTestSubstitutionFile(const char* text) {
  const std::string path = UseTestEnvironment() + "/test_substitution_file.csv";
  std::remove(path.c_str());
  if (text != nullptr) WriteFileText(path, text);
}

// 10:05:07 on 14 March 2020, UTC.
inline constexpr uint32_t kStartTime = 1584180307u;

struct MirFields {
  std::string lotId = "L1";
  std::string partType = "DEV1";
  std::string nodeName;
  std::string jobName = "PROG";
  std::string jobRev = "A";
  std::string subLotId;
  std::string testerType;
  std::string operatorName;
  uint8_t station = 1;
  uint32_t startTime = kStartTime;
};

struct PtrFields {
  uint32_t number = 0;
  uint8_t head = 1;
  uint8_t site = 1;
  uint8_t testFlags = 0;
  uint8_t parmFlags = 0;
  float result = 0.0f;
  std::string name;
  bool withLimits = false;  // OPT_FLAG and the fields after it
  uint8_t optFlag = 0;
  int8_t resScale = 0, llmScale = 0, hlmScale = 0;
  float lo = 0.0f, hi = 0.0f;
  std::string units;
};

// Appends records to a StdfBuilder in little-endian order, starting with a FAR.
class StdfLot {
 public:
  StdfLot() { b_.far(); }

  StdfLot& mir(const MirFields& m = MirFields()) {
    b_.begin(kMir).u4(m.startTime).u4(m.startTime).u1(m.station).c1("").c1("").c1("").u2(0).c1("");
    b_.cn(m.lotId).cn(m.partType).cn(m.nodeName).cn(m.testerType).cn(m.jobName).cn(m.jobRev);
    b_.cn(m.subLotId).cn(m.operatorName);
    for (int i = 0; i < 22; ++i) b_.cn("");  // EXEC_TYP .. SUPR_NAM
    b_.end();
    return *this;
  }
  StdfLot& hbr(uint16_t number, const std::string& name, const std::string& pf = "P") {
    b_.begin(kHbr).u1(255).u1(255).u2(number).u4(0).c1(pf).cn(name).end();
    return *this;
  }
  StdfLot& sbr(uint16_t number, const std::string& name, const std::string& pf = "P") {
    b_.begin(kSbr).u1(255).u1(255).u2(number).u4(0).c1(pf).cn(name).end();
    return *this;
  }
  StdfLot& pir(uint8_t head, uint8_t site) {
    b_.begin(kPir).u1(head).u1(site).end();
    return *this;
  }
  StdfLot& ptr(const PtrFields& p) {
    b_.begin(kPtr).u4(p.number).u1(p.head).u1(p.site).u1(p.testFlags).u1(p.parmFlags);
    b_.r4(p.result).cn(p.name);
    if (p.withLimits) {
      b_.cn("").u1(p.optFlag).i1(p.resScale).i1(p.llmScale).i1(p.hlmScale).r4(p.lo).r4(p.hi);
      b_.cn(p.units);
    }
    b_.end();
    return *this;
  }
  // A PTR on site `site` of head 1 without optional fields.
  StdfLot& ptr(uint32_t number, const std::string& name, float result, uint8_t site = 1,
               uint8_t testFlags = 0) {
    PtrFields p;
    p.number = number;
    p.name = name;
    p.result = result;
    p.site = site;
    p.testFlags = testFlags;
    return ptr(p);
  }
  StdfLot& prr(uint8_t site, const std::string& id, uint16_t hardBin, uint16_t softBin,
               uint32_t testTime, int16_t x = -32768, int16_t y = -32768,
               const std::string& text = std::string(), uint8_t head = 1) {
    b_.begin(kPrr).u1(head).u1(site).u1(0).u2(0).u2(hardBin).u2(softBin).i2(x).i2(y);
    b_.u4(testTime).cn(id).cn(text).cn("").end();
    return *this;
  }
  StdfLot& ftr(uint32_t number, const std::string& name, uint8_t site, uint8_t testFlags) {
    b_.begin(kFtr).u4(number).u1(1).u1(site).u1(testFlags).u1(0xFF);
    b_.u4(0).u4(0).u4(0).u4(0).i4(0).i4(0).i2(0).u2(0).u2(0);
    b_.dn(0, {}).cn("").cn("").cn("").cn(name).end();
    return *this;
  }
  // An MPR with its results, and pin indexes when `pins` is not empty.
  StdfLot& mpr(uint32_t number, const std::string& name, uint8_t site,
               const std::vector<float>& results, const std::vector<uint16_t>& pins = {},
               uint8_t testFlags = 0) {
    uint16_t count = static_cast<uint16_t>(pins.size());
    b_.begin(kMpr).u4(number).u1(1).u1(site).u1(testFlags).u1(0).u2(count);
    b_.u2(static_cast<uint16_t>(results.size()));
    for (size_t i = 0; i < (count + 1u) / 2; ++i) b_.u1(0);  // RTN_STAT nibbles
    for (float r : results) b_.r4(r);
    b_.cn(name).cn("").u1(0).i1(0).i1(0).i1(0).r4(0.5f).r4(4.5f).r4(0).r4(0);
    for (uint16_t pin : pins) b_.u2(pin);
    b_.cn("V").end();
    return *this;
  }
  // Any record: `fill` appends its fields.
  StdfLot& record(RecordCode code, const std::function<void(StdfBuilder&)>& fill) {
    b_.begin(code);
    fill(b_);
    b_.end();
    return *this;
  }
  // An MPR as testers write a test's later ones: it ends after ALARM_ID (no return states; the
  // limits of the test's first MPR apply).
  StdfLot& mprCompact(uint32_t number, const std::string& name, uint8_t site,
                      const std::vector<float>& results) {
    b_.begin(kMpr).u4(number).u1(1).u1(site).u1(0).u1(0).u2(0);
    b_.u2(static_cast<uint16_t>(results.size()));
    for (float r : results) b_.r4(r);
    b_.cn(name).cn("").end();
    return *this;
  }
  // A PRR that ends after SOFT_BIN: no coordinates, test time or part texts.
  StdfLot& prrShort(uint8_t site, uint16_t hardBin, uint16_t softBin) {
    b_.begin(kPrr).u1(1).u1(site).u1(0).u2(0).u2(hardBin).u2(softBin).end();
    return *this;
  }
  StdfLot& pmr(uint16_t index, const std::string& channel) {
    b_.begin(kPmr).u2(index).u2(0).cn(channel).cn("").cn("").u1(1).u1(1).end();
    return *this;
  }
  StdfLot& dtr(const std::string& text) {
    b_.begin(kDtr).cn(text).end();
    return *this;
  }
  StdfLot& sdr(const std::vector<uint8_t>& sites, const std::string& handlerId,
               const std::string& cardId) {
    b_.begin(kSdr).u1(1).u1(1).u1(static_cast<uint8_t>(sites.size()));
    for (uint8_t s : sites) b_.u1(s);
    b_.cn("").cn(handlerId).cn("").cn(cardId);
    for (int i = 0; i < 12; ++i) b_.cn("");
    b_.end();
    return *this;
  }
  StdfLot& wir(const std::string& waferId) {
    b_.begin(kWir).u1(1).u1(255).u4(kStartTime).cn(waferId).end();
    return *this;
  }
  StdfLot& wrr(const std::string& waferId) {
    b_.begin(kWrr).u1(1).u1(255).u4(kStartTime).u4(0).u4(0).u4(0).u4(0).u4(0).cn(waferId).end();
    return *this;
  }
  StdfLot& wcr(float dieHeight, float dieWidth, const std::string& flat) {
    b_.begin(kWcr).r4(200).r4(dieHeight).r4(dieWidth).u1(3).c1(flat).i2(0).i2(0).c1("").c1("");
    b_.end();
    return *this;
  }
  StdfLot& tsr(uint32_t number, const std::string& name) {
    b_.begin(kTsr).u1(255).u1(255).c1("P").u4(number).u4(0).u4(0).u4(0).cn(name).end();
    return *this;
  }
  StdfLot& pcr(uint32_t parts, uint32_t retests) {
    b_.begin(kPcr).u1(255).u1(255).u4(parts).u4(retests).u4(0).u4(0).u4(0).end();
    return *this;
  }
  StdfLot& atr() {
    b_.begin(kAtr).u4(kStartTime).cn("cmd").end();
    return *this;
  }
  StdfLot& mrr() {
    b_.begin(kMrr).u4(kStartTime).end();
    return *this;
  }

  const StdfBuilder& builder() const { return b_; }
  bool writeTo(const std::string& path) const { return b_.writeTo(path); }

 private:
  StdfBuilder b_{kLittleEndian};
};

// Writes a zip archive holding the named entries in order.
inline bool WriteZip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zf == nullptr) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip(zf, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, entry.second.data(),
                                   static_cast<unsigned>(entry.second.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

// What one conversion wrote.
struct Conversion {
  std::string datalog;
  std::vector<std::string> messages;
  std::string stdoutText;
};

// Reads `inputs` through a printer writing `output` (configured by `configure`), finishes it,
// and returns the datalog text, the messages and what went to standard output. With
// `allRecords` the reader dispatches every record, DTRs included.
inline Conversion Convert(const std::vector<std::string>& inputs, const std::string& output,
                          const std::function<void(DataLogCsvPrinter&)>& configure = nullptr,
                          bool allRecords = false) {
  UseTestEnvironment();
  Conversion result;
  ::testing::internal::CaptureStdout();
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, output.c_str());
    reader.setUseAllRecords(allRecords);
    if (configure) configure(printer);
    for (const std::string& input : inputs) {
      std::string text;
      reader.readFile(input.c_str(), text);
    }
    printer.finish(result.messages);
  }
  result.stdoutText = ::testing::internal::GetCapturedStdout();
  result.datalog = ReadFileText(output);
  return result;
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_DATALOG_STDF_LOT_H_
