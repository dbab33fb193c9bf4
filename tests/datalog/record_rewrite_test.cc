// A lot read by the reader and written back record by record with writeRecord converts to the
// same datalog as the original: short records (compact PTRs and MPRs) keep their meaning.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "input/stdf_user.h"
#include "records/records.h"
#include "stdf_lot.h"
#include "support/temp_dir.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu::testing {
namespace {

// Writes every record it receives to `out` in the file's byte order (a GDR cannot be written).
class RewritingUser : public StdfUser {
 public:
  explicit RewritingUser(FILE* out) : out_(out) {}

  void start(const std::string&, const std::string&) override {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void changeOutputFileName(const std::string&) override {}
  std::string getOutputFileName() const override { return std::string(); }

  void processFar(FARRecord* r) override {
    order_ = r->getCpu_type() == kBigEndian ? kBigEndian : kLittleEndian;
    write(r);
  }
  void processAtr(ATR* r) override { write(r); }
  void processMir(MIR* r) override { write(r); }
  void processMrr(MRR* r) override { write(r); }
  void processPcr(PCR* r) override { write(r); }
  void processSbr(SBR* r) override { write(r); }
  void processHbr(HBR* r) override { write(r); }
  void processPmr(PMR* r) override { write(r); }
  void processPgr(PGR* r) override { write(r); }
  void processPlr(PLR* r) override { write(r); }
  void processRdr(RDR* r) override { write(r); }
  void processSdr(SDR* r) override { write(r); }
  void processWir(WIR* r) override { write(r); }
  void processWrr(WRR* r) override { write(r); }
  void processWcr(WCR* r) override { write(r); }
  void processPir(PIR* r) override { write(r); }
  void processPrr(PRR* r) override { write(r); }
  void processTsr(TSR* r) override { write(r); }
  void processPtr(PTR* r) override { write(r); }
  void processMpr(MPR* r) override { write(r); }
  void processFtr(FTR* r) override {
    // FAIL_PIN keeps its bytes; SPIN_MAP, whose length the record does not keep, goes empty.
    encoder_.clearExpectedDn();
    if (r->getFail_pin() != nullptr) {
      encoder_.expectDn(static_cast<unsigned short>(r->getFailPinEntryCount() * 8));
    }
    write(r);
  }
  void processDtr(DTR* r) override { write(r); }
  void processGdr(GDR*) override {}
  void processEps(EPS* r) override { write(r); }
  void processBps(BPS* r) override { write(r); }

 private:
  void write(StdfRecord* r) { r->writeRecord(out_, order_, encoder_); }

  FILE* out_;
  StdfEncoder encoder_;
  int order_ = kLittleEndian;
};

// Reads `input` and writes each of its records back to `output`.
void Rewrite(const std::string& input, const std::string& output) {
  FILE* out = std::fopen(output.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    RewritingUser user(out);
    StdfReader reader;
    reader.setUser(&user);
    reader.setUseAllRecords(true);
    std::string text;
    ::testing::internal::CaptureStdout();
    reader.readFile(input.c_str(), text);
    ::testing::internal::GetCapturedStdout();
  }
  std::fclose(out);
}

// Datalog with unit and limit lines and pass/fail columns, multi-result and functional tests.
void Configure(DataLogCsvPrinter& p) {
  p.setPutLimitsInFile(true);
  p.setPutPFColumns(true);
  p.setIncludeMultiWithParametrics(true);
  p.setIncludeFTR(true);
}

PtrFields Ptr(uint32_t number, const std::string& name, float result, uint8_t site) {
  PtrFields p;
  p.number = number;
  p.name = name;
  p.result = result;
  p.site = site;
  return p;
}

PtrFields WithLimits(PtrFields p, float lo, float hi, const std::string& units) {
  p.withLimits = true;
  p.lo = lo;
  p.hi = hi;
  p.units = units;
  return p;
}

// Three touchdowns of two sites. Test 1's first PTRs carry the limits, the later ones end after
// TEST_TXT; test 2 carries no limits until the second touchdown; the MPR carries its limits
// first and then ends after ALARM_ID; a PRR ends before its coordinates.
StdfLot CompactLot() {
  StdfLot lot;
  // The MIR's C*1 codes are blanks, as testers write them. (A C*1 holding a zero byte decodes as
  // an empty text, which writing turns into a blank: its datalog cell would change from "" to
  // " ".)
  lot.record(kMir, [](StdfBuilder& b) {
    b.u4(kStartTime).u4(kStartTime).u1(1).c1(" ").c1(" ").c1(" ").u2(0).c1(" ");
    b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A");
    for (int i = 0; i < 24; ++i) b.cn("");
  });
  lot.sdr({1, 2}, "H1", "C1").wir("W1").wcr(1.5f, 2.5f, "D");
  for (int touchdown = 0; touchdown < 3; ++touchdown) {
    for (uint8_t site = 1; site <= 2; ++site) lot.pir(1, site);
    for (uint8_t site = 1; site <= 2; ++site) {
      const float v = static_cast<float>(touchdown * 2 + site);
      PtrFields t1 = Ptr(1, "vdd", 0.5f * v, site);
      lot.ptr(touchdown == 0 ? WithLimits(t1, 0.0f, 2.0f, "V") : t1);
      PtrFields t2 = Ptr(2, "idd", 3.0f * v, site);
      lot.ptr(touchdown == 1 ? WithLimits(t2, 1.0f, 9.0f, "mA") : t2);
      if (touchdown == 0) {
        lot.mpr(3, "leak", site, {0.1f * v, 0.2f * v}, {1, 2});
      } else {
        lot.mprCompact(3, "leak", site, {0.1f * v, 0.2f * v});
      }
      lot.ftr(4, "func", site, touchdown == 2 && site == 2 ? 0x80 : 0x00);
    }
    for (uint8_t site = 1; site <= 2; ++site) {
      const std::string id = std::to_string(touchdown * 2 + site);
      if (site == 1) {
        lot.prr(site, id, 1, 1, 100, static_cast<int16_t>(touchdown), 5);
      } else {
        lot.prrShort(site, 1, 1);
      }
    }
  }
  lot.wrr("W1").tsr(1, "vdd").hbr(1, "PASS").sbr(1, "PASS").pcr(6, 0).mrr();
  return lot;
}

class RecordRewriteTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(RecordRewriteTest, LotWithCompactRecordsWrittenBackGivesTheSameDatalog) {
  // Same file name in two folders: the datalog names its input file.
  TempDir other;
  const std::string original = dir_.path() + "/lot.stdf";
  const std::string rewritten = other.path() + "/lot.stdf";
  ASSERT_TRUE(CompactLot().writeTo(original));
  Rewrite(original, rewritten);
  Conversion a = Convert({original}, dir_.path() + "/a.csv", Configure);
  Conversion b = Convert({rewritten}, dir_.path() + "/b.csv", Configure);
  ASSERT_NE(a.datalog.find("Low Limit"), std::string::npos);
  EXPECT_EQ(b.datalog, a.datalog);
}

TEST_F(RecordRewriteTest, RealLotWrittenBackGivesTheSameDatalog) {
  const std::string real = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  if (std::FILE* f = std::fopen(real.c_str(), "rb")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << "no " << real;
  }
  TempDir other;
  const std::string rewritten = other.path() + "/lot2.stdf.gz";  // plain bytes; read alike
  Rewrite(real, rewritten);
  Conversion a = Convert({real}, dir_.path() + "/a.csv", Configure);
  Conversion b = Convert({rewritten}, dir_.path() + "/b.csv", Configure);
  EXPECT_EQ(b.datalog, a.datalog);
}

}  // namespace
}  // namespace vantu::testing
