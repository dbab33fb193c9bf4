// The printer's record handlers: parts from PIR to PRR, their results from PTR, MPR and FTR,
// bins, equipment, wafers, test names from TSR, and the lot data, conditions and Last_DTR texts
// of DTR records.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "records/field_cursor.h"
#include "records/records.h"
#include "store/test_conditions.h"
#include "store/two_pass.h"

using vantu::Bin;
using vantu::Part;
using vantu::Test;
using vantu::TestConditionManager;
using vantu::TestConditionSet;

namespace {

// TEST_FLG bits.
constexpr unsigned char kAlarm = 0x01;
constexpr unsigned char kPassFailNotValid = 0x40;
constexpr unsigned char kTestFailed = 0x80;
// PTR failure flags: alarm, result invalid, unreliable, timeout, not executed, aborted.
constexpr unsigned char kPtrTestFlagFailures = 0x3F;
// MPR and FTR: the same without bit 1 (reserved in those records).
constexpr unsigned char kMultiTestFlagFailures = 0x3D;
// PARM_FLG: scale error, drift error, oscillation.
constexpr unsigned char kParmFlagFailures = 0x07;

// Collects the string members of every top-level "lot_data" object of a JSON document, in
// document order. Anything that is not valid JSON stops the parse (and the caller drops what
// was collected).
class LotDataCollector : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::pair<std::string, std::string>> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 2 && inLotData_) found.emplace_back(member_, text);
    return value();
  }
  bool start_object(std::size_t) override {
    ++depth_;
    if (depth_ == 1) topIsObject_ = true;
    if (depth_ == 2 && pendingLotData_) inLotData_ = true;
    pendingLotData_ = false;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1 && topIsObject_) pendingLotData_ = name == "lot_data";
    if (depth_ == 2 && inLotData_) member_ = name;
    return true;
  }
  bool end_object() override {
    if (depth_ == 2) inLotData_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    pendingLotData_ = false;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool value() {
    pendingLotData_ = false;
    return true;
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  bool pendingLotData_ = false;  // the next value belongs to a top-level "lot_data" member
  bool inLotData_ = false;
  std::string member_;
};

// Stores a pass/fail state for `test`: per condition when `condition` is set (the last state
// wins), otherwise as the part's own state (the first one stays).
void addPassFail(Part* part, Test* test, const vantu::TestConditionSet* condition, bool pass) {
  if (condition != nullptr) {
    part->addConditionTestPFResultsMember(test, condition, pass);
  } else {
    part->addTestPFResultsMember(test, pass);
  }
}

// True when a PTR of `test` has nothing left to teach the catalogue: findOrCreateTest takes
// limits and scales only while one is unknown, units only while there are none, and marks the
// test parametric once.
bool knownWholeForPtr(const Test& test) {
  return test.hasLoLimit && test.hasHiLimit && test.hasLlmScale && test.hasHlmScale &&
         test.hasResScale && !test.units.empty() && test.isParametric;
}

// Counts one alarm for the part, per condition when `condition` is set.
void countAlarm(Part* part, const vantu::TestConditionSet* condition) {
  if (condition != nullptr) {
    part->incrementConditionAlarmCount(condition);
  } else {
    part->incrementAlarmCount();
  }
}

// The condition set in force for the record handlers: the manager's, or that of the piece of a
// second read the calling thread runs (the manager's empty set until a text changes it).
TestConditionSet* conditionSetOf(TestConditionManager& conditions,
                                 vantu::internal::ReplayLane* lane) {
  if (lane == nullptr) return conditions.getCurrentSet();
  return lane->conditionSet != nullptr ? lane->conditionSet : conditions.emptySet;
}

void setConditionSet(TestConditionManager& conditions, vantu::internal::ReplayLane* lane,
                     TestConditionSet* set) {
  if (lane == nullptr) {
    conditions.currentSet = set;
  } else {
    lane->conditionSet = set;
  }
}

// Applies a DTR text to the conditions in force; a piece read beside others only finds sets
// (planning made them all).
void applyConditionText(TestConditionManager& conditions, vantu::internal::ReplayLane* lane,
                        const std::string& text) {
  if (lane == nullptr) {
    conditions.applyConditionText(text);
    return;
  }
  TestConditionSet* next = conditions.setAfterText(conditionSetOf(conditions, lane), text);
  if (next == nullptr) {
    lane->cursors.diverged = true;
    return;
  }
  lane->conditionSet = next;
}

}  // namespace

Bin* DataLogCsvPrinter::binFor(std::map<uint16_t, Bin*>& bins, int kind, uint16_t number) {
  Bin*& bin = bins[number];
  if (bin == nullptr) bin = new Bin(kind, number);
  return bin;
}

void DataLogCsvPrinter::processAtr(vantu::ATR* record) {
  if (record != nullptr && !replaying()) atrPresent = true;
}

void DataLogCsvPrinter::processHbr(vantu::HBR* record) {
  if (record == nullptr || replaying()) return;
  Bin* bin = binFor(hardBins, 0, record->getHbin_num());
  bin->name = record->getHbin_nam();
  bin->passing = record->getHbin_pf() == "P";
}

void DataLogCsvPrinter::processSbr(vantu::SBR* record) {
  if (record == nullptr || replaying()) return;
  Bin* bin = binFor(softBins, 1, record->getSbin_num());
  bin->name = record->getSbin_nam();
  bin->passing = record->getSbin_pf() == "P";
}

void DataLogCsvPrinter::processSdr(vantu::SDR* record) {
  if (record == nullptr) return;
  vantu::StdfDataStore::processSdr(record);
  if (headerWritten || replaying()) return;
  std::string handler = record->getHand_id();
  if (!handler.empty()) {
    equipmentPresent.insert("Handler");
    equipmentPresent.insert("Probe_System");
  }
  if (!record->getHand_typ().empty()) equipmentPresent.insert("Handler_Type");
  if (!record->getLoad_id().empty()) equipmentPresent.insert("Load_Board");
  if (!record->getCont_id().empty()) equipmentPresent.insert("Contactor");
  if (!record->getCard_id().empty()) equipmentPresent.insert("Probe_Card");
  if (!record->getDib_id().empty()) equipmentPresent.insert("Dib_Id");
}

void DataLogCsvPrinter::processWrr(vantu::WRR* record) {
  if (record == nullptr) return;
  if (replaying()) {
    // The wafer is final; only which wafer is current matters.
    StdfDataStore::processWrr(record);
    return;
  }
  Wafer* wafer;
  if (wafers.empty()) {
    wafer = new Wafer();
    wafers.push_back(wafer);
    if (currentInsertion != nullptr) currentInsertion->wafer = wafer;
  } else {
    wafer = wafers.back();
  }
  std::string id = record->getWafer_id();
  if (!id.empty()) wafer->id = id;
  assignWaferToFiledParts(wafer);
}

void DataLogCsvPrinter::processPir(vantu::PIR* record) {
  if (record == nullptr) return;
  Part* part = getOrCreatePart(record->getHead_num(), record->getSite_num());
  if (part != nullptr && currentInsertion != nullptr) {
    part->setSite(siteOf(record->getHead_num(), record->getSite_num()));
  }
}

void DataLogCsvPrinter::processPrr(vantu::PRR* record) {
  if (record == nullptr) return;
  const unsigned char head = record->getHead_num();
  const unsigned char site = record->getSite_num();
  Part* part = getOrCreatePart(head, site);
  if (part == nullptr) return;
  part->setId(record->getPart_id());
  part->setTestTime(static_cast<unsigned int>(record->getTest_t()));
  if (record->getX_coord() > vantu::kMissingCoordinate) {
    if (currentInsertion != nullptr && !replaying()) currentInsertion->hasCoordinates = true;
    part->setXLocation(record->getX_coord());
    part->setXYIsValid(true);
  }
  if (record->getY_coord() > vantu::kMissingCoordinate) {
    if (currentInsertion != nullptr && !replaying()) currentInsertion->hasCoordinates = true;
    part->setYLocation(record->getY_coord());
  }
  part->setHardwareBin(binFor(hardBins, 0, record->getHard_bin()));
  part->setSoftwareBin(binFor(softBins, 1, record->getSoft_bin()));
  if (currentInsertion != nullptr) part->setSite(siteOf(head, site));
  std::string text = record->getPart_txt();
  if (!text.empty()) {
    part->setText(text);
    if (!replaying()) hasPartText = true;
  }
  addPart(part, currentInsertion);
  closeOpenPart(head, site);
  setConditionSet(conditions_, replayLane(), conditions_.emptySet);
  partClosed(part);
}

void DataLogCsvPrinter::processTsr(vantu::TSR* record) {
  if (record == nullptr) return;
  if (currentInsertion == nullptr) makeDefaultInsertion();
  // A second read meets tests made after this TSR was first read: it leaves them as they were.
  const uint32_t renamable = beginSummary();
  if (renamable == 0) return;
  unsigned long number = record->getTest_num();
  if (number > 0xFFFFFFFFUL) return;
  auto range = testsByNumber.equal_range(static_cast<uint32_t>(number));
  if (range.first == range.second) return;
  std::string name = normalizeTestName(record->getTest_nam());
  bool renamed = false;
  for (auto it = range.first; it != range.second; ++it) {
    Test* test = it->second;
    if (test == nullptr || test->sequence > renamable) continue;
    if ((test->name.empty() || preferTestSummaryNames) && test->name != name) {
      // Column names are final while a second read replays the renames.
      if (!replaying()) nameCache_.erase(test);
      noteRename(test);
      test->name = name;
      renamed = true;
    }
  }
  if (renamed) summaryRenamed();
}

void DataLogCsvPrinter::processPtr(vantu::PTR* record) {
  if (record == nullptr) return;
  Test* test = findOrCreateTest(record);
  if (useSelectedTests && isExcludedBySelection(test)) return;
  Part* part = getOrCreatePart(record->getHead_num(), record->getSite_num());
  if (part == nullptr) {
    note(vantu::DiagnosticLevel::kInfo, "current part was not defined");
    return;
  }
  const vantu::TestConditionSet* condition =
      rowsPerCondition ? conditionSetOf(conditions_, replayLane()) : nullptr;
  // A test that could not be made (the header is already written) takes no result; the part
  // still counts the record's flags.
  const double result = record->getResult();
  if (test != nullptr && std::isfinite(result)) {
    if (condition != nullptr) {
      part->addConditionTestResult(test, condition, result);
    } else {
      part->addTestResultsMember(test, result);
    }
  }
  const unsigned char testFlags = record->getTest_flg();
  if (test != nullptr && (testFlags & kPassFailNotValid) == 0) {
    const bool pass = (testFlags & kTestFailed) == 0;
    if (putPFColumns) {
      // With pass/fail columns a PTR stores its state but never sets the first failed test.
      Test* firstFailed = part->getFirstFailedTest();
      addPassFail(part, test, condition, pass);
      part->setFirstFailedTest(firstFailed);
    } else if (!pass && part->getFirstFailedTest() == nullptr) {
      part->setFirstFailedTest(test);
    }
  }
  if (testFlags & kAlarm) countAlarm(part, condition);
  if (record->getParm_flg() & kParmFlagFailures) part->addParmFlagFail();
  if (testFlags & kPtrTestFlagFailures) part->addTestFlagFail();
  if (currentInsertion == nullptr) makeDefaultInsertion();
}

void DataLogCsvPrinter::processMpr(vantu::MPR* record) {
  if (record == nullptr || !includeMultiWithParametrics) return;
  Test* test = findOrCreateTest(record);
  if (useSelectedTests && isExcludedBySelection(test)) return;
  const unsigned short pinCount = record->getRtn_icnt();
  const unsigned short resultCount = record->getRslt_cnt();
  if (test != nullptr) {
    if (currentInsertion != nullptr && test->maxResultCount < static_cast<int32_t>(pinCount) &&
        record->getRtn_indx() != nullptr) {
      for (int i = 0; i < pinCount; ++i) {
        test->pinNames[i] = currentInsertion->getPinName(record->getRtn_indx(i));
      }
    }
    if (test->maxResultCount < static_cast<int32_t>(resultCount)) {
      test->maxResultCount = resultCount;
    }
    if (!test->isMultiParametric) test->isMultiParametric = true;
  }

  Part* part = getOrCreatePart(record->getHead_num(), record->getSite_num());
  if (part == nullptr) {
    note(vantu::DiagnosticLevel::kInfo, "current part was not defined");
    return;
  }
  const vantu::TestConditionSet* condition =
      rowsPerCondition ? conditionSetOf(conditions_, replayLane()) : nullptr;
  float* values = record->getRtn_rslt();
  if (test != nullptr && values != nullptr) {
    if (condition != nullptr) {
      part->addConditionTestMultiResults(test, condition, values, resultCount);
    } else {
      part->addTestMultiResults(test, values, resultCount);
    }
  }
  const unsigned char testFlags = record->getTest_flg();
  if (test != nullptr && (testFlags & kPassFailNotValid) == 0) {
    addPassFail(part, test, condition, (testFlags & kTestFailed) == 0);
  }
  if (testFlags & kAlarm) countAlarm(part, condition);
  if (record->getParm_flg() & kParmFlagFailures) part->addParmFlagFail();
  if (testFlags & kMultiTestFlagFailures) part->addTestFlagFail();
  if (currentInsertion == nullptr) makeDefaultInsertion();
}

void DataLogCsvPrinter::processFtr(vantu::FTR* record) {
  if (record == nullptr || !(putPFColumns || includeFTR)) return;
  Part* part = getOrCreatePart(record->getHead_num(), record->getSite_num());
  if (part == nullptr) {
    note(vantu::DiagnosticLevel::kInfo, "current part was not defined");
    return;
  }
  if (currentInsertion == nullptr) makeDefaultInsertion();
  Test* test = findOrCreateTest(record);
  if (useSelectedTests && isExcludedBySelection(test)) return;
  const vantu::TestConditionSet* condition =
      rowsPerCondition ? conditionSetOf(conditions_, replayLane()) : nullptr;
  const unsigned char testFlags = record->getTest_flg();
  if (test != nullptr && (testFlags & kPassFailNotValid) == 0) {
    addPassFail(part, test, condition, (testFlags & kTestFailed) == 0);
  }
  if (testFlags & kAlarm) countAlarm(part, condition);
  if (testFlags & kMultiTestFlagFailures) part->addTestFlagFail();
}

// ---- Planning from leading fields
//
// While a two-pass conversion plans, parts keep no results, so of a test record planning uses only
// what reaches the model: the test it names (found, or made and taught its limits, scales, units,
// result and pin counts), the selection filter's verdict on it, and the open part of its head and
// site (made, and sampled, by its first record). Once a test is known whole, the fields after its
// name change nothing; its records are planned here from the leading fields alone. Anything else
// (a field cut by the record's end, an unknown test, one a record can still teach) goes the usual
// way: decoded in full and handed to its handler, which does the same and more.

void DataLogCsvPrinter::setPlanFromLeadingFields(bool on) {
  planFromLeadingFields_ = on;
  if (reader != nullptr) reader->setRecordPeek(on ? &planFromLeadingFields : nullptr, this);
}

bool DataLogCsvPrinter::planFromLeadingFields(void* context, unsigned key,
                                              const unsigned char* data, int length,
                                              int byteOrder) {
  auto* printer = static_cast<DataLogCsvPrinter*>(context);
  if (!printer->isPlanning()) return false;
  if (key == vantu::kPtr.key()) return printer->planPtr(data, length, byteOrder);
  if (key == vantu::kMpr.key()) return printer->planMpr(data, length, byteOrder);
  if (key == vantu::kFtr.key()) return printer->planFtr(data, length, byteOrder);
  return false;
}

void DataLogCsvPrinter::planTestRecord(Test* test, unsigned char head, unsigned char site,
                                       bool partFirst) {
  if (partFirst) {
    getOrCreatePart(head, site);
    if (currentInsertion == nullptr) makeDefaultInsertion();
  }
  if (useSelectedTests && isExcludedBySelection(test)) return;
  if (!partFirst) {
    getOrCreatePart(head, site);
    if (currentInsertion == nullptr) makeDefaultInsertion();
  }
}

namespace {

// TEST_NUM, HEAD_NUM and SITE_NUM: the fields every test record (PTR, MPR, FTR) starts with.
struct TestRecordKey {
  unsigned long number = 0;
  unsigned char head = 0;
  unsigned char site = 0;
  bool read(vantu::FieldCursor& in) { return in.u4(number) && in.u1(head) && in.u1(site); }
};

}  // namespace

bool DataLogCsvPrinter::planPtr(const unsigned char* data, int length, int byteOrder) {
  int sizes = 0;
  vantu::FieldCursor in(data, length, byteOrder, sizes);
  TestRecordKey key;
  // TEST_FLG, PARM_FLG and RESULT go to the part's results only.
  if (!key.read(in) || !in.skip(6) || !in.cnWhole(plannedName_)) return false;
  Test* test = findTest(static_cast<long>(key.number), plannedName_);
  if (test == nullptr || !knownWholeForPtr(*test)) return false;
  planTestRecord(test, key.head, key.site, false);
  return true;
}

bool DataLogCsvPrinter::planMpr(const unsigned char* data, int length, int byteOrder) {
  if (!includeMultiWithParametrics) return true;  // processMpr takes nothing
  int sizes = 0;
  vantu::FieldCursor in(data, length, byteOrder, sizes);
  TestRecordKey key;
  unsigned short pinCount = 0;
  unsigned short resultCount = 0;
  // The key, (TEST_FLG, PARM_FLG), RTN_ICNT, RSLT_CNT, (RTN_STAT, RTN_RSLT), TEST_TXT.
  if (!key.read(in) || !in.skip(2) || !in.u2(pinCount) || !in.u2(resultCount) ||
      !in.skipNibbles(pinCount) || !in.skip(4 * resultCount) || !in.cnWhole(plannedName_)) {
    return false;
  }
  Test* test = findTest(static_cast<long>(key.number), plannedName_);
  // Pin names and the result count are learned while a record has more pins or results.
  if (test == nullptr || !test->isMultiParametric || test->maxResultCount < pinCount ||
      test->maxResultCount < resultCount) {
    return false;
  }
  planTestRecord(test, key.head, key.site, false);
  return true;
}

bool DataLogCsvPrinter::planFtr(const unsigned char* data, int length, int byteOrder) {
  if (!(putPFColumns || includeFTR)) return true;  // processFtr takes nothing
  int sizes = 0;
  vantu::FieldCursor in(data, length, byteOrder, sizes);
  TestRecordKey key;
  unsigned short pinCount = 0;
  unsigned short patternCount = 0;
  // The key, (TEST_FLG, OPT_FLAG, CYCL_CNT, REL_VADR, REPT_CNT, NUM_FAIL, XFAIL_AD, YFAIL_AD,
  // VECT_OFF), RTN_ICNT, PGM_ICNT, (RTN_INDX, RTN_STAT, PGM_INDX, PGM_STAT, FAIL_PIN, VECT_NAM,
  // TIME_SET, OP_CODE), TEST_TXT.
  if (!key.read(in) || !in.skip(28) || !in.u2(pinCount) || !in.u2(patternCount) ||
      !in.skip(2 * pinCount) || !in.skipNibbles(pinCount) || !in.skip(2 * patternCount) ||
      !in.skipNibbles(patternCount) || !in.skipDn() || !in.skipCn() || !in.skipCn() ||
      !in.skipCn() || !in.cnWhole(plannedName_)) {
    return false;
  }
  // A known test learns nothing from an FTR.
  Test* test = findTest(static_cast<long>(key.number), plannedName_);
  if (test == nullptr) return false;
  planTestRecord(test, key.head, key.site, true);
  return true;
}

void DataLogCsvPrinter::processDtr(vantu::DTR* record) {
  if (record == nullptr) return;
  std::string text = record->getText_dat();
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  if (text.empty()) return;
  if (testConditionsFromDtr) applyConditionText(conditions_, replayLane(), text);

  static constexpr std::string_view kQualData = "QUALDATA:";
  if (!replaying() && text.compare(0, kQualData.size(), kQualData) == 0) {
    LotDataCollector collector;
    bool parsed = false;
    try {
      parsed = nlohmann::json::sax_parse(text.begin() + kQualData.size(), text.end(), &collector);
    } catch (...) {
      parsed = false;  // malformed lot data is ignored, never reported to the host
    }
    if (parsed) {
      for (auto& entry : collector.found) lotData[entry.first] = std::move(entry.second);
    }
  }

  Part* first = firstOpenPart();
  if (first == nullptr || first->getSite() == nullptr) return;
  if (includeDtrWithParametrics) storeLastDtr(nullptr, text);
}

void DataLogCsvPrinter::storeLastDtr(Part* part, const std::string& text) {
  for (size_t i = 0; i < lastDtrPatterns.size(); ++i) {
    if (text.find(lastDtrPatterns[i]) == std::string::npos) continue;
    if (part == nullptr) part = nextOpenPart();
    if (part != nullptr) part->setLastDTR(text, static_cast<int>(i));
    return;
  }
}

void DataLogCsvPrinter::processGdr(vantu::GDR*) {}
