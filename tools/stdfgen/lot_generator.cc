// Writes a synthetic but realistic STDF V4 lot: file and lot records through the library's record
// writing, the high-volume test records encoded directly with the same encoder.
//
// Record order: FAR, MIR, SDR, PMR per pin, [DTR lot data], then per wafer WIR [WCR once] ...
// WRR around the touchdowns; per touchdown PIR per site, [DTR per part], PTRs (test by test, site
// by site), MPRs, FTRs, PRR per site; at the end TSR per test, HBR and SBR (per site and summary),
// PCR (per site and summary), MRR.
// With v4_2007: a VUR after the FAR, PSR, NMR, CNR, SSR and CDR after the PMRs, and an STR per
// site after each touchdown's FTRs. They draw no random numbers, so the lot's values and truth
// are those of the same lot without them.
//
// Truth file (tab-separated; floats as C99 hexadecimal, "-" for a missing value):
//   lot <lot_id> <sblot_id> <part_typ> <job_nam> <job_rev> <node_nam> <start_t>
//   lotdata <name> <value>
//   wafer <id> <flat> <die_ht> <die_wid>            (die data: WCR, same for every wafer line)
//   ptest <number> <name> <units> <lo_limit> <hi_limit>
//   ftest <number> <name>
//   hbin <number> <name>  /  sbin <number> <name>
//   part <part_id> <site> <wafer_id|-> <x> <y> <hbin> <sbin> <test_t> <result>... <P|F|->...
//        <P|F>...   (one result and one pass/fail per ptest, then one pass/fail per ftest)
#include "tools/stdfgen/lot_generator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/records.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu::stdfgen {

namespace {

// The MIR setup time is 600 s before it, and wafer and finish times are offset from it by the
// number of parts tested.
constexpr unsigned long kStartTime = 1700000000;  // 2023-11-14 22:13:20 UTC
// Every per-part record uses this head; the lot-wide summaries use head 255 instead.
constexpr unsigned char kHead = 1;

// Deterministic pseudo-random numbers (splitmix64), identical on every platform.
class Random {
 public:
  // The same seed always gives the same sequence, so every value and the truth file depend only on
  // LotOptions and the order of the draws below.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits of next() scaled by 2^-53 give a value in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Approximately normal (sum of four uniforms), mean 0, standard deviation 1.
  double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508; }
  // Since uniform() stays below 1, p of 1 or more is always true and p of 0 or less never.
  bool chance(double p) { return uniform() < p; }

 private:
  uint64_t state_;
};

// One PTR test: limits lie 3.3 sigma either side of the mean, and limitsWritten records that a PTR
// with the full limit fields has been written.
struct ParametricTest {
  unsigned long number;
  std::string name;
  std::string units;
  float mean, sigma, lo, hi;
  bool limitsWritten = false;
};

// An MPR test over kMprPins pins with fixed mean, sigma and limits; limitsWritten works as for
// PTRs.
struct MultiTest {
  unsigned long number;
  std::string name;
  float mean, sigma, lo, hi;
  bool limitsWritten = false;
};

struct FunctionalTest {
  unsigned long number;
  std::string name;
  std::string pattern;
  // Probability that one part fails this test, drawn once per part.
  double failRate;
};

// pass selects "P" or "F" in the bin summary records.
struct Bin {
  unsigned short number;
  std::string name;
  bool pass;
};

// Outcome of one part, as the truth file describes it.
struct PartOutcome {
  // Indexed like ptests_; stays 0.0 where present is 0.
  std::vector<float> results;  // per parametric test
  std::vector<char> present;   // 1 when the PTR was written
  std::vector<char> ptrFailed;
  std::vector<char> ftrFailed;  // per functional test
  // Index into ptests_ of the first failing result, which picks the soft bin; -1 when none failed.
  int firstFailedTest = -1;     // parametric index
  bool functionalFail = false;
};

// "<stem><number>" (formatted, which also keeps GCC 12's -Wrestrict false positive on
// literal + std::string away).
std::string numbered(const char* stem, long long number, const char* tail = "") {
  // snprintf cuts longer results to 127 characters.
  char text[128];
  std::snprintf(text, sizeof text, "%s%lld%s", stem, number, tail);
  return text;
}

// %a gives an exact hexadecimal form, so the truth file keeps every bit of the float: 1.5f becomes
// "0x1.8p+0".
std::string hex(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

// Builds the whole lot in run(): tests are defined, header records written, touchdowns grouped
// into wafers, then summaries from counters filled along the way.
class LotWriter {
 public:
  LotWriter(const LotOptions& options, FILE* out, FILE* truth)
      : o_(options), out_(out), truth_(truth), random_(options.seed), bo_(options.byteOrder) {
    // The lot ID comes from the seed: seed 42 gives "LOT1042", and any seed gives LOT1000 to
    // LOT9999.
    lotId_ = numbered("LOT", static_cast<long long>(1000 + options.seed % 9000));
  }

  void run();

 private:
  // Direct encoding of one record into the reusable data buffer.
  void begin() { data_.clear(); }
  void u1(unsigned v) { codec_.writeU1(data_, static_cast<unsigned char>(v), 1, bo_); }
  void b1(unsigned v) { codec_.writeB1(data_, static_cast<unsigned char>(v), 1, bo_); }
  void u2(unsigned v) { codec_.writeU2(data_, static_cast<unsigned short>(v), 2, bo_); }
  void i2(int v) { codec_.writeI2(data_, static_cast<short>(v), 2, bo_); }
  void u4(unsigned long v) { codec_.writeU4(data_, v, bo_); }
  void i4(int v) { codec_.writeI4(data_, v, bo_); }
  void r4(float v) { codec_.writeR4(data_, v, bo_); }
  void cn(const std::string& v) { codec_.writeCn(data_, v, static_cast<int>(v.size()) + 1, bo_); }
  void emptyDn() { u2(0); }
  // The header is built after the data so its length field can be the data size; begin() and every
  // field writer must run before end().
  void end(RecordCode code) {
    header_.clear();
    codec_.writeU2(header_, static_cast<unsigned short>(data_.size()), 2, bo_);
    codec_.writeU1(header_, code.type, 1, bo_);
    codec_.writeU1(header_, code.subtype, 1, bo_);
    std::fwrite(header_.data(), 1, header_.size(), out_);
    if (!data_.empty()) std::fwrite(data_.data(), 1, data_.size(), out_);
  }
  // Records with library classes go through their own writer; the frequent and scan records are
  // encoded directly above.
  void write(StdfRecord& record) { record.writeRecord(out_, bo_, codec_); }
  // U*8 as two U*4 halves in the file's byte order.
  void u8(unsigned long long v) {
    const unsigned long low = static_cast<unsigned long>(v & 0xFFFFFFFFu);
    const unsigned long high = static_cast<unsigned long>(v >> 32);
    // Example: 4096 in big endian writes U4 0 then U4 4096; little endian writes them the other
    // way round.
    if (bo_ == kBigEndian) {
      u4(high);
      u4(low);
    } else {
      u4(low);
      u4(high);
    }
  }

  void writeScanSetupRecords();
  void writeStr(int site);

  void defineTests();
  void writeHeaderRecords();
  void writeSdr();
  void writeTouchdown(long firstPart, int count, long dieIndex, const std::string& waferId);
  void writePtr(ParametricTest& test, int site, float result, bool failed);
  void writeMpr(MultiTest& test, int site, const float* results, bool failed);
  void writeFtr(const FunctionalTest& test, int site, bool failed);
  void writeSummaryRecords();
  void writeTruthPart(const std::string& partId, int site, const std::string& waferId, int x, int y,
                      const Bin& hbin, const Bin& sbin, unsigned long testTime,
                      const PartOutcome& outcome);

  // Held by reference, so the options must outlive the writer.
  const LotOptions& o_;
  FILE* out_;
  FILE* truth_;
  Random random_;
  // Byte order of every field, also written as the FAR's CPU_TYPE.
  int bo_;
  StdfEncoder codec_;
  // data_ and header_ are cleared and reused for each directly encoded record.
  std::vector<unsigned char> data_;
  std::vector<unsigned char> header_;
  std::string lotId_;

  std::vector<ParametricTest> ptests_;
  std::vector<MultiTest> mtests_;
  std::vector<FunctionalTest> ftests_;
  std::vector<Bin> hardBins_;
  std::vector<Bin> softBins_;
  // Counters for the summary records, indexed [site] (0 = all sites).
  std::vector<unsigned long> partCount_, goodCount_;
  // Indexed [site][bin index], with the indices of hardBins_ and softBins_.
  std::vector<std::vector<unsigned long>> hardCount_, softCount_;
  // Per parametric test over the whole lot, feeding the TSRs.
  std::vector<unsigned long> execCount_, failCount_;
  std::vector<double> sums_, squares_, minimum_, maximum_;
  // Part IDs run from 1 across wafers and touchdowns, one per PRR.
  long nextPartId_ = 1;
};

// kTestStems, kUnits and kMeans are parallel, 15 entries each; test i uses entry i % 15.
const char* const kTestStems[] = {"CONT_VDD", "IDDQ",  "VOH",      "VOL",      "IIH",
                                  "IIL",      "VREF",  "FREQ_OSC", "TEMP_SNS", "LEAK_IO",
                                  "VTH_N",    "VTH_P", "RDSON",    "TRISE",    "TFALL"};
const char* const kUnits[] = {"V", "A", "V", "V", "A",   "A", "V", "Hz",
                              "C", "A", "V", "V", "Ohm", "s", "s"};
const double kMeans[] = {0.35, 2.5e-6, 2.9,  0.12,  1.0e-7, -1.0e-7, 1.2,   3.2e7,
                         27.0, 5.0e-9, 0.45, -0.42, 0.08,   1.2e-9,  1.1e-9};

void LotWriter::defineTests() {
  const int stems = static_cast<int>(std::size(kTestStems));
  for (int i = 0; i < o_.tests; ++i) {
    ParametricTest t;
    // Example for i = 17: number 1170, entry 2 giving name "VOH_2" and units "V", mean 2.9 * 1.05
    // = 3.045.
    t.number = 1000 + static_cast<unsigned long>(i) * 10;
    t.name = numbered((std::string(kTestStems[i % stems]) + "_").c_str(), i / stems + 1);
    t.units = kUnits[i % stems];
    t.mean = static_cast<float>(kMeans[i % stems] * (1.0 + 0.05 * (i / stems)));
    // Sigma is 2% of the mean's size; the tiny constant keeps it positive should a mean be zero.
    t.sigma = std::fabs(t.mean) * 0.02f + 1e-12f;
    t.lo = t.mean - 3.3f * t.sigma;
    t.hi = t.mean + 3.3f * t.sigma;
    ptests_.push_back(t);
  }
  for (int i = 0; i < o_.mprTests; ++i) {
    MultiTest t;
    t.number = 20000000 + static_cast<unsigned long>(i) * 10;
    t.name = numbered("VOUT_PINS_", i + 1);
    t.mean = 1.8f;
    t.sigma = 0.02f;
    t.lo = 1.7f;
    t.hi = 1.9f;
    mtests_.push_back(t);
  }
  for (int i = 0; i < o_.ftrTests; ++i) {
    FunctionalTest t;
    t.number = 30000000 + static_cast<unsigned long>(i) * 10;
    t.name = numbered("FUNC_", i + 1);
    t.pattern = numbered("pat_", i + 1, ".vec");
    // Fail rates cycle through 0.004, 0.008 and 0.012 over the functional tests.
    t.failRate = 0.004 * (1 + i % 3);
    ftests_.push_back(t);
  }
  // writeTouchdown relies on these indices: 0 pass, 1 parametric failure, 2 functional failure.
  hardBins_ = {{1, "PASS", true}, {2, "FAIL_PARAM", false}, {3, "FAIL_FUNC", false}};
  softBins_ = {{1, "GOOD", true}};
  // Soft bins 10..17 sit at indices 1..8 and take parametric failures by first failing test modulo
  // 8.
  for (int k = 0; k < 8; ++k) {
    softBins_.push_back({static_cast<unsigned short>(10 + k), numbered("PARAM_FAIL_", k), false});
  }
  // Kept last because functional failures use index softBins_.size() - 1.
  softBins_.push_back({30, "FUNC_FAIL", false});

  // One extra slot: index 0 counts all sites, 1..sites each site.
  const size_t sites = static_cast<size_t>(o_.sites) + 1;
  partCount_.assign(sites, 0);
  goodCount_.assign(sites, 0);
  hardCount_.assign(sites, std::vector<unsigned long>(hardBins_.size(), 0));
  softCount_.assign(sites, std::vector<unsigned long>(softBins_.size(), 0));
  execCount_.assign(ptests_.size(), 0);
  failCount_.assign(ptests_.size(), 0);
  sums_.assign(ptests_.size(), 0.0);
  squares_.assign(ptests_.size(), 0.0);
  // Starting at ±HUGE_VAL lets the first result replace both.
  minimum_.assign(ptests_.size(), HUGE_VAL);
  maximum_.assign(ptests_.size(), -HUGE_VAL);
}

void LotWriter::writeHeaderRecords() {
  FARRecord far;
  far.setCpu_type(static_cast<unsigned char>(bo_));
  far.setStdf_ver(4);
  write(far);
  // The VUR is encoded directly right after the FAR and draws no random numbers.
  if (o_.v4_2007) {
    begin();
    u1(1);  // UPD_CNT
    cn("V4-2007");
    end(kVur);
  }

  MIR mir;
  mir.setSetup_t(kStartTime - 600);
  mir.setStart_t(kStartTime);
  mir.setStat_num(3);
  mir.setMode_cod("P");
  mir.setRtst_cod("N");
  mir.setProt_cod(" ");
  mir.setBurn_tim(65535);
  mir.setCmod_cod(" ");
  mir.setLot_id(lotId_);
  mir.setPart_typ("VX220-A");
  mir.setNode_nam("tester07");
  mir.setTstr_typ("T2000");
  mir.setJob_nam("VX220_FT");
  mir.setJob_rev("3.1");
  mir.setSblot_id(lotId_ + ".1");
  mir.setOper_nam("op42");
  mir.setExec_typ("exec");
  mir.setExec_ver("7.4.2");
  // With wafers the lot is a wafer sort (WS1, no package); without, a final test (FT1, QFN48).
  mir.setTest_cod(o_.partsPerWafer > 0 ? "WS1" : "FT1");
  mir.setTst_temp("25");
  mir.setPkg_typ(o_.partsPerWafer > 0 ? "" : "QFN48");
  mir.setFamly_id("VX");
  mir.setFacil_id("FAB7");
  mir.setFloor_id("F2");
  mir.setProc_id("P180");
  mir.setSpec_nam("VX220_SPEC");
  mir.setSpec_ver("B");
  mir.setFlow_id("MAIN");
  mir.setDsgn_rev("R2");
  write(mir);

  if (truth_ != nullptr) {
    // These values repeat the MIR literals above; a change to one must be made to both.
    std::fprintf(truth_, "lot\t%s\t%s\t%s\t%s\t%s\t%s\t%lu\n", lotId_.c_str(),
                 (lotId_ + ".1").c_str(), "VX220-A", "VX220_FT", "3.1", "tester07", kStartTime);
  }

  writeSdr();

  // PMRs are written only when MPR tests exist, numbered 1..kMprPins, the same indices the MPRs
  // list.
  for (int pin = 1; pin <= kMprPins && !mtests_.empty(); ++pin) {
    PMR pmr;
    pmr.setPmr_indx(static_cast<unsigned short>(pin));
    pmr.setChan_typ(0);
    pmr.setChan_nam(numbered("OUT", pin));
    pmr.setPhy_nam(numbered("P", pin));
    pmr.setLog_nam(numbered("DOUT", pin));
    pmr.setHead_num(kHead);
    pmr.setSite_num(1);
    write(pmr);
  }

  if (o_.v4_2007) writeScanSetupRecords();

  if (o_.dtr) {
    DTR dtr;
    // The JSON text and the two lotdata truth lines must name the same keys and values.
    dtr.setText_dat("QUALDATA:{\"lot_data\":{\"Fab\":\"FAB7\",\"Wafer_Lot\":\"" + lotId_ + "W\"}}");
    write(dtr);
    if (truth_ != nullptr) {
      std::fprintf(truth_, "lotdata\tFab\tFAB7\nlotdata\tWafer_Lot\t%sW\n", lotId_.c_str());
    }
  }
  // Only truth lines here; the limits reach the STDF file with each test's first PTR.
  for (const ParametricTest& t : ptests_) {
    if (truth_ != nullptr) {
      std::fprintf(truth_, "ptest\t%lu\t%s\t%s\t%s\t%s\n", t.number, t.name.c_str(),
                   t.units.c_str(), hex(t.lo).c_str(), hex(t.hi).c_str());
    }
  }
  for (const FunctionalTest& t : ftests_) {
    if (truth_ != nullptr) std::fprintf(truth_, "ftest\t%lu\t%s\n", t.number, t.name.c_str());
  }
  if (truth_ != nullptr) {
    for (const Bin& b : hardBins_) std::fprintf(truth_, "hbin\t%u\t%s\n", b.number, b.name.c_str());
    for (const Bin& b : softBins_) std::fprintf(truth_, "sbin\t%u\t%s\n", b.number, b.name.c_str());
  }
}

// The SDR's site array exists only in a decoded record, so the record is first decoded from its
// leading fields and then completed through its setters.
void LotWriter::writeSdr() {
  // Leading SDR fields: head, site group 1, the site count, then site numbers 1..sites.
  begin();
  u1(kHead);
  u1(1);
  u1(static_cast<unsigned>(o_.sites));
  for (int s = 1; s <= o_.sites; ++s) u1(static_cast<unsigned>(s));
  SDR sdr;
  // Decoding fills the site array, which the setters cannot.
  sdr.readRecord(bo_, data_.data(), static_cast<int>(data_.size()));
  sdr.setHand_typ("HX-9");
  sdr.setHand_id(o_.partsPerWafer > 0 ? "PRB-3" : "HDL-12");
  sdr.setCard_typ("PC");
  sdr.setCard_id(o_.partsPerWafer > 0 ? "CARD-88" : "");
  sdr.setLoad_typ("LB");
  sdr.setLoad_id("LB-0042");
  sdr.setDib_typ("");
  sdr.setDib_id("DIB-7");
  sdr.setCont_id("CT-5");
  write(sdr);
}

void LotWriter::writePtr(ParametricTest& test, int site, float result, bool failed) {
  // The first PTR of each test carries limits and formats; later ones do so only when full is set.
  const bool withLimits = o_.full || !test.limitsWritten;
  unsigned parmFlag = 0;
  // High-side failures get 0x08, low-side ones 0x10, passing results 0.
  if (failed) parmFlag = result > test.hi ? 0x08 : 0x10;
  if (withLimits) {
    test.limitsWritten = true;
    PTR ptr;
    ptr.setTest_num(test.number);
    ptr.setHead_num(kHead);
    ptr.setSite_num(static_cast<unsigned char>(site));
    ptr.setTest_flg(failed ? 0x80 : 0x00);
    ptr.setParm_flg(static_cast<unsigned char>(parmFlag));
    ptr.setResult(result);
    ptr.setTest_txt(test.name);
    ptr.setAlarm_id("");
    ptr.setOpt_flag(0x02);
    ptr.setRes_scal(0);
    ptr.setLlm_scal(0);
    ptr.setHlm_scal(0);
    ptr.setLo_limit(test.lo);
    ptr.setHi_limit(test.hi);
    ptr.setUnits(test.units);
    ptr.setC_resfmt("%9.4e");
    ptr.setC_llmfmt("%9.4e");
    ptr.setC_hlmfmt("%9.4e");
    // Spec limits lie one sigma outside the test limits.
    ptr.setLo_spec(test.lo - test.sigma);
    ptr.setHi_spec(test.hi + test.sigma);
    write(ptr);
    return;
  }
  // Compact form: the record ends after ALARM_ID; readers keep the limits of the first PTR.
  begin();
  u4(test.number);
  u1(kHead);
  u1(static_cast<unsigned>(site));
  b1(failed ? 0x80 : 0x00);
  b1(parmFlag);
  r4(result);
  cn(test.name);
  cn("");
  end(kPtr);
}

void LotWriter::writeMpr(MultiTest& test, int site, const float* results, bool failed) {
  const bool withLimits = o_.full || !test.limitsWritten;
  // Set before encoding, so only a test's first MPR carries the limit tail unless full is set.
  test.limitsWritten = true;
  begin();
  u4(test.number);
  u1(kHead);
  u1(static_cast<unsigned>(site));
  b1(failed ? 0x80 : 0x00);
  b1(0);
  // Both counts equal kMprPins: one state and one result per pin.
  u2(kMprPins);
  u2(kMprPins);
  for (int i = 0; i < kMprPins; ++i) {
    // A pin's state is 1 when its result lies outside lo..hi, else 0.
    const bool bad = results[i] < test.lo || results[i] > test.hi;
    codec_.writeN1(data_, bad ? 1 : 0, 1, bo_);
  }
  codec_.endN1(kMprPins, data_);
  for (int i = 0; i < kMprPins; ++i) r4(results[i]);
  cn(test.name);
  cn("");
  // Without limits the record ends after ALARM_ID.
  if (withLimits) {
    b1(0x02);
    u1(0);
    u1(0);
    u1(0);
    r4(test.lo);
    r4(test.hi);
    r4(0.0f);
    r4(0.0f);
    // Pin indices 1..kMprPins, matching the PMRs.
    for (int i = 0; i < kMprPins; ++i) u2(static_cast<unsigned>(i + 1));
    cn("V");
    cn("");
    cn("%7.4f");
    cn("%7.4f");
    cn("%7.4f");
    // Spec limits lie 0.05 outside the test limits.
    r4(test.lo - 0.05f);
    r4(test.hi + 0.05f);
  }
  end(kMpr);
}

void LotWriter::writeFtr(const FunctionalTest& test, int site, bool failed) {
  begin();
  u4(test.number);
  u1(kHead);
  u1(static_cast<unsigned>(site));
  b1(failed ? 0x80 : 0x00);
  b1(0x36);  // REL_VADR, REPT_CNT, XFAIL/YFAIL and VECT_OFF not given
  // Failing parts report 1200 plus the test number's last two digits, e.g. 1210 for test 30000010;
  // passing parts report 4096.
  u4(failed ? 1200 + test.number % 100 : 4096);
  u4(0);
  u4(0);
  // Three failing pins when the test failed, none otherwise.
  u4(failed ? 3 : 0);
  i4(0);
  i4(0);
  i2(0);
  u2(0);
  u2(0);
  emptyDn();
  cn(test.pattern);
  cn("TS1");
  cn("");
  cn(test.name);
  cn("");
  cn("");
  cn(failed ? "FAIL" : "");
  u1(255);
  emptyDn();
  end(kFtr);
}

// One scan pattern (PSR), the names of its pins (NMR), one scan chain (SSR, CDR) and one of its
// cells (CNR), as a scan-test program describes them before its first part.
void LotWriter::writeScanSetupRecords() {
  begin();
  b1(0);  // CONT_FLG
  u2(1);  // PSR_INDX
  cn("scan_set");
  b1(0);     // OPT_FLG
  u2(1);     // TOTP_CNT
  u2(1);     // LOCP_CNT
  u8(0);     // PAT_BGN
  u8(4095);  // PAT_END
  cn("scan_atpg.stil");
  cn("SCAN_1");
  cn("uid-0001");
  cn("stuck-at");
  cn("atpg");
  end(kPsr);

  begin();
  b1(0);  // CONT_FLG
  u2(2);  // TOTM_CNT
  u2(2);  // LOCM_CNT
  u2(1);
  u2(2);
  cn("si0");
  cn("so0");
  end(kNmr);

  begin();
  u2(1);  // CHN_NUM
  u4(7);  // BIT_POS
  // The length must match the 8 bytes of the name that follow.
  u2(8);  // CELL_NAM (S*n: two-byte length)
  for (char c : std::string("u_core/q")) u1(static_cast<unsigned char>(c));
  end(kCnr);

  begin();
  cn("scan_ssr");
  u2(1);  // CHN_CNT
  u2(1);  // CHN_LIST
  end(kSsr);

  begin();
  b1(0);  // CONT_FLG
  u2(1);  // CDR_INDX
  cn("chain1");
  u4(128);  // CHN_LEN
  u2(1);    // SIN_PIN
  u2(2);    // SOUT_PIN
  u1(1);    // MSTR_CNT
  u2(3);    // M_CLKS
  u1(0);    // SLAV_CNT
  u1(0);    // INV_VAL
  u2(0);    // LST_CNT
  end(kCdr);
}

// A scan test record with no failing cycles: every count zero, the field sizes of one byte.
void LotWriter::writeStr(int site) {
  begin();
  b1(0);         // CONT_FLG
  u4(40000000);  // TEST_NUM
  u1(kHead);
  u1(static_cast<unsigned>(site));
  u2(1);                               // PSR_REF
  b1(0);                               // TEST_FLG
  cn("");                              // LOG_TYP
  cn("SCAN_CHAIN");                    // TEST_TXT
  cn("");                              // ALARM_ID
  cn("");                              // PROG_TXT
  cn("");                              // RSLT_TXT
  u1(0);                               // Z_VAL
  b1(0);                               // FMU_FLG
  emptyDn();                           // MASK_MAP
  emptyDn();                           // FAL_MAP
  u8(4096);                            // CYC_CNT
  u4(0);                               // TOTF_CNT
  u4(0);                               // TOTL_CNT
  u8(0);                               // CYC_BASE
  u4(0);                               // BIT_BASE
  u2(0);                               // COND_CNT
  u2(0);                               // LIM_CNT
  for (int i = 0; i < 9; ++i) u1(1);   // CYC_SIZE ... UTX_SIZE
  u2(0);                               // CAP_BGN
  for (int i = 0; i < 12; ++i) u2(0);  // CYC_CNT ... TXT_CNT: every list empty
  end(kStr);
}

void LotWriter::writeTouchdown(long firstPart, int count, long dieIndex,
                               const std::string& waferId) {
  // One outcome per site at index s - 1; firstPart is the lot-wide index of the touchdown's first
  // part, dieIndex its index within the wafer.
  std::vector<PartOutcome> outcomes(static_cast<size_t>(count));
  for (int s = 1; s <= count; ++s) {
    PIR pir;
    pir.setHead_num(kHead);
    pir.setSite_num(static_cast<unsigned char>(s));
    write(pir);
    PartOutcome& p = outcomes[static_cast<size_t>(s - 1)];
    p.results.assign(ptests_.size(), 0.0f);
    p.present.assign(ptests_.size(), 0);
    p.ptrFailed.assign(ptests_.size(), 0);
    p.ftrFailed.assign(ftests_.size(), 0);
  }
  if (o_.dtr) {
    for (int s = 1; s <= count; ++s) {
      DTR dtr;
      // firstPart + s is the number nextPartId_ gives this site's PRR: part index 0 at site 1 is
      // part 1.
      dtr.setText_dat(numbered("die_trace site=", s) + numbered(" part=", firstPart + s));
      write(dtr);
    }
  }
  // Draws happen test by test, then site by site; reordering these loops changes every later value
  // of the lot.
  for (size_t t = 0; t < ptests_.size(); ++t) {
    ParametricTest& test = ptests_[t];
    for (int s = 1; s <= count; ++s) {
      PartOutcome& p = outcomes[static_cast<size_t>(s - 1)];
      // A few results are missing, as when a tester skips a test; never on the first part.
      if (firstPart > 0 && random_.chance(0.01)) continue;
      float value = static_cast<float>(test.mean + test.sigma * random_.normal());
      // The outlier sits one sigma above hi and so always fails.
      if (random_.chance(0.002)) value = test.hi + test.sigma;  // an outlier
      const bool failed = value < test.lo || value > test.hi;
      writePtr(test, s, value, failed);
      p.results[t] = value;
      p.present[t] = 1;
      p.ptrFailed[t] = failed ? 1 : 0;
      // Only the first failing test counts for binning.
      if (failed && p.firstFailedTest < 0) p.firstFailedTest = static_cast<int>(t);
      ++execCount_[t];
      if (failed) ++failCount_[t];
      sums_[t] += value;
      squares_[t] += static_cast<double>(value) * value;
      minimum_[t] = std::min(minimum_[t], static_cast<double>(value));
      maximum_[t] = std::max(maximum_[t], static_cast<double>(value));
    }
  }
  // MPR results are drawn but enter neither the truth file nor the bins.
  for (MultiTest& test : mtests_) {
    for (int s = 1; s <= count; ++s) {
      float values[kMprPins];
      bool failed = false;
      // Every pin draws a value even after one fails, keeping the number of draws fixed.
      for (float& v : values) {
        v = static_cast<float>(test.mean + test.sigma * random_.normal());
        failed = failed || v < test.lo || v > test.hi;
      }
      writeMpr(test, s, values, failed);
    }
  }
  for (size_t f = 0; f < ftests_.size(); ++f) {
    for (int s = 1; s <= count; ++s) {
      PartOutcome& p = outcomes[static_cast<size_t>(s - 1)];
      const bool failed = random_.chance(ftests_[f].failRate);
      writeFtr(ftests_[f], s, failed);
      p.ftrFailed[f] = failed ? 1 : 0;
      p.functionalFail = p.functionalFail || failed;
    }
  }

  // STRs draw no random numbers, so adding them leaves every value unchanged.
  if (o_.v4_2007) {
    for (int s = 1; s <= count; ++s) writeStr(s);
  }

  // A square grid wide enough for one wafer: 100 parts give 10 columns, 50 give 8.
  const int columns =
      o_.partsPerWafer > 0 ? static_cast<int>(std::ceil(std::sqrt(double(o_.partsPerWafer)))) : 1;
  for (int s = 1; s <= count; ++s) {
    const PartOutcome& p = outcomes[static_cast<size_t>(s - 1)];
    size_t hbin = 0, sbin = 0;
    // A parametric failure wins over a functional one: first failing test 11 gives soft bin index
    // 4, number 13.
    if (p.firstFailedTest >= 0) {
      hbin = 1;
      sbin = 1 + static_cast<size_t>(p.firstFailedTest % 8);
    } else if (p.functionalFail) {
      hbin = 2;
      sbin = softBins_.size() - 1;
    }
    const long partNumber = nextPartId_++;
    // Parts of a package test keep the missing coordinate.
    int x = kMissingCoordinate, y = kMissingCoordinate;
    if (o_.partsPerWafer > 0) {
      const long die = dieIndex + s - 1;
      // Coordinates are centred: with 10 columns, die 23 lands at x = 3 - 5 = -2, y = 2 - 5 = -3.
      x = static_cast<int>(die % columns) - columns / 2;
      y = static_cast<int>(die / columns) - columns / 2;
    }
    // Test time lies in 80..119 and is drawn after every test result of the touchdown.
    const unsigned long testTime = 80 + random_.next() % 40;
    PRR prr;
    prr.setHead_num(kHead);
    prr.setSite_num(static_cast<unsigned char>(s));
    // 0x08 on every part not in hard bin 0.
    prr.setPart_flg(hbin == 0 ? 0x00 : 0x08);
    prr.setNum_test(static_cast<unsigned short>(ptests_.size() + mtests_.size() + ftests_.size()));
    prr.setHard_bin(hardBins_[hbin].number);
    prr.setSoft_bin(softBins_[sbin].number);
    prr.setX_coord(static_cast<short>(x));
    prr.setY_coord(static_cast<short>(y));
    prr.setTest_t(testTime);
    prr.setPart_id(std::to_string(partNumber));
    write(prr);

    // Each part counts once for its site and once for the all-sites slot 0.
    for (size_t site : {size_t{0}, static_cast<size_t>(s)}) {
      ++partCount_[site];
      if (hbin == 0) ++goodCount_[site];
      ++hardCount_[site][hbin];
      ++softCount_[site][sbin];
    }
    if (truth_ != nullptr) {
      writeTruthPart(std::to_string(partNumber), s, waferId, x, y, hardBins_[hbin], softBins_[sbin],
                     testTime, p);
    }
  }
}

void LotWriter::writeTruthPart(const std::string& partId, int site, const std::string& waferId,
                               int x, int y, const Bin& hbin, const Bin& sbin,
                               unsigned long testTime, const PartOutcome& p) {
  // Field order follows the part line of the truth format.
  std::fprintf(truth_, "part\t%s\t%d\t%s\t%d\t%d\t%u\t%u\t%lu", partId.c_str(), site,
               waferId.empty() ? "-" : waferId.c_str(), x, y, hbin.number, sbin.number, testTime);
  for (size_t t = 0; t < ptests_.size(); ++t) {
    std::fprintf(truth_, "\t%s", p.present[t] ? hex(p.results[t]).c_str() : "-");
  }
  for (size_t t = 0; t < ptests_.size(); ++t) {
    // A missing result has no pass or fail either.
    std::fprintf(truth_, "\t%s", !p.present[t] ? "-" : p.ptrFailed[t] ? "F" : "P");
  }
  for (size_t f = 0; f < ftests_.size(); ++f)
    std::fprintf(truth_, "\t%s", p.ftrFailed[f] ? "F" : "P");
  std::fputc('\n', truth_);
}

void LotWriter::writeSummaryRecords() {
  for (size_t t = 0; t < ptests_.size(); ++t) {
    TSR tsr;
    // One TSR per test over all sites: head 255, site 0.
    tsr.setHead_num(255);
    tsr.setSite_num(0);
    tsr.setTest_typ("P");
    tsr.setTest_num(ptests_[t].number);
    tsr.setExec_cnt(execCount_[t]);
    tsr.setFail_cnt(failCount_[t]);
    tsr.setAlrm_cnt(0);
    tsr.setTest_nam(ptests_[t].name);
    tsr.setSeq_name("main");
    tsr.setTest_lbl("");
    // A test never executed gets OPT_FLAG 0xFF and a minimum and maximum of zero.
    tsr.setOpt_flag(execCount_[t] > 0 ? 0x00 : 0xFF);
    tsr.setTest_tim(0.0f);
    tsr.setTest_min(execCount_[t] > 0 ? static_cast<float>(minimum_[t]) : 0.0f);
    tsr.setTest_max(execCount_[t] > 0 ? static_cast<float>(maximum_[t]) : 0.0f);
    // Sums are kept in double and narrowed to float only here.
    tsr.setTst_sums(static_cast<float>(sums_[t]));
    tsr.setTst_sqrs(static_cast<float>(squares_[t]));
    write(tsr);
  }
  // Per site first, then the summary over all sites (head 255).
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 runs sites 1..sites under kHead; pass 1 runs site 0 alone under head 255, the
    // all-sites totals.
    for (int s = (pass == 0 ? 1 : 0); s <= (pass == 0 ? o_.sites : 0); ++s) {
      const unsigned char head = pass == 0 ? kHead : 255;
      const auto site = static_cast<size_t>(s);
      for (size_t b = 0; b < hardBins_.size(); ++b) {
        HBR hbr;
        hbr.setHead_num(head);
        hbr.setSite_num(static_cast<unsigned char>(s));
        hbr.setHbin_num(hardBins_[b].number);
        hbr.setHbin_cnt(hardCount_[site][b]);
        hbr.setHbin_pf(hardBins_[b].pass ? "P" : "F");
        hbr.setHbin_nam(hardBins_[b].name);
        write(hbr);
      }
      for (size_t b = 0; b < softBins_.size(); ++b) {
        SBR sbr;
        sbr.setHead_num(head);
        sbr.setSite_num(static_cast<unsigned char>(s));
        sbr.setSbin_num(softBins_[b].number);
        sbr.setSbin_cnt(softCount_[site][b]);
        sbr.setSbin_pf(softBins_[b].pass ? "P" : "F");
        sbr.setSbin_nam(softBins_[b].name);
        write(sbr);
      }
      PCR pcr;
      pcr.setHead_num(head);
      pcr.setSite_num(static_cast<unsigned char>(s));
      pcr.setPart_cnt(partCount_[site]);
      pcr.setRtst_cnt(0);
      pcr.setAbrt_cnt(0);
      pcr.setGood_cnt(goodCount_[site]);
      // Every part counts as functionally tested.
      pcr.setFunc_cnt(partCount_[site]);
      write(pcr);
    }
  }
  MRR mrr;
  // Finish is parts divided by sites seconds after start: 1000 parts on 4 sites finish 250 s
  // later; max guards against zero sites.
  mrr.setFinish_t(kStartTime + static_cast<unsigned long>(o_.parts / std::max(1, o_.sites)));
  mrr.setDisp_cod(" ");
  mrr.setUsr_desc("");
  mrr.setExc_desc("");
  write(mrr);
}

void LotWriter::run() {
  defineTests();
  writeHeaderRecords();
  // Without wafers the whole lot forms one block, with no WIR, WCR or WRR.
  const long perWafer = o_.partsPerWafer > 0 ? o_.partsPerWafer : o_.parts;
  long done = 0;
  int wafer = 0;
  bool wcrWritten = false;
  while (done < o_.parts) {
    // The last wafer takes the rest: 250 parts at 100 per wafer give 100, 100 and 50.
    const long inThisWafer = std::min(perWafer, o_.parts - done);
    std::string waferId;
    if (o_.partsPerWafer > 0) {
      ++wafer;
      char id[64];
      // Wafer IDs take the form "LOT1042-W03".
      std::snprintf(id, sizeof id, "%s-W%02d", lotId_.c_str(), wafer);
      waferId = id;
      WIR wir;
      wir.setHead_num(kHead);
      wir.setSite_grp(255);
      // Start times advance one second per part tested in earlier wafers.
      wir.setStart_t(kStartTime + static_cast<unsigned long>(done));
      wir.setWafer_id(waferId);
      write(wir);
      // The WCR follows the first WIR only.
      if (!wcrWritten) {
        wcrWritten = true;
        WCR wcr;
        wcr.setWafr_siz(300.0f);
        wcr.setDie_ht(2.5f);
        wcr.setDie_wid(3.25f);
        wcr.setWf_units(3);
        wcr.setWf_flat("D");
        wcr.setCenter_x(0);
        wcr.setCenter_y(0);
        wcr.setPos_x("R");
        wcr.setPos_y("U");
        write(wcr);
      }
    }
    long dieIndex = 0;
    // A wafer's good parts are the growth of the all-sites good count during it.
    const unsigned long goodBefore = goodCount_[0];
    while (dieIndex < inThisWafer) {
      // Touchdowns fill all sites until the wafer runs short: 4 sites and 50 parts give 12 full
      // touchdowns and one of 2.
      const int count = static_cast<int>(std::min<long>(o_.sites, inThisWafer - dieIndex));
      writeTouchdown(done + dieIndex, count, dieIndex, waferId);
      dieIndex += count;
    }
    const unsigned long good = goodCount_[0] - goodBefore;
    if (o_.partsPerWafer > 0) {
      WRR wrr;
      wrr.setHead_num(kHead);
      wrr.setSite_grp(255);
      wrr.setFinish_t(kStartTime + static_cast<unsigned long>(done + inThisWafer));
      wrr.setPart_cnt(static_cast<unsigned long>(inThisWafer));
      wrr.setRtst_cnt(0);
      wrr.setAbrt_cnt(0);
      wrr.setGood_cnt(good);
      wrr.setFunc_cnt(static_cast<unsigned long>(inThisWafer));
      wrr.setWafer_id(waferId);
      write(wrr);
      if (truth_ != nullptr) {
        // The die size here must match the WCR values written above.
        std::fprintf(truth_, "wafer\t%s\tD\t%s\t%s\n", waferId.c_str(), hex(2.5f).c_str(),
                     hex(3.25f).c_str());
      }
    }
    done += inThisWafer;
  }
  writeSummaryRecords();
}

}  // namespace

// Writes the whole lot to out, and the truth lines only when truth is not null.
void generateLot(const LotOptions& options, FILE* out, FILE* truth) {
  LotWriter writer(options, out, truth);
  writer.run();
}

}  // namespace vantu::stdfgen
