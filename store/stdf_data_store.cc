// The data store: file-level record handling, the test catalogue, parts and their filing.
#include "store/stdf_data_store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "input/environment.h"
#include "input/stdf_reader.h"
#include "records/records.h"
#include "store/csv_reader.h"
#include "store/filed_parts.h"
#include "store/insertion_text.h"
#include "store/part_spill.h"
#include "store/two_pass.h"

namespace vantu {

namespace {

// Bits of a PTR/MPR OPT_FLAG that invalidate what the test could learn from the record.
constexpr unsigned char kResScaleInvalid = 0x01;
constexpr unsigned char kLowLimitInvalid = 0x40;
constexpr unsigned char kHighLimitInvalid = 0x80;
constexpr unsigned char kLowScaleInvalid = 0x10 | 0x40;
constexpr unsigned char kHighScaleInvalid = 0x20 | 0x80;

// A coordinate that was never taken from a part record.
constexpr int kNoCoordinate = -32667;

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Writes `text` enclosed in double quotes and followed by a comma.
void putQuotedField(FILE* out, const std::string& text) {
  std::fputc('"', out);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputs("\",", out);
}

std::atomic<uint64_t> defaultMaxMemory{0};

}  // namespace

// What the store keeps about the parts it moved to the temporary file. Parts there are known by
// their filing index in the file.
struct StdfDataStore::SpillState {
  internal::PartSpill file;
  bool unusable = false;  // the file could not be made or written: parts stay in memory
  std::string error;      // the first failure
  // The filing index of each moved part, by its place in the file (FiledParts::kNone, or no
  // entry, for a part filed while no unique rule was on: nothing can supersede it).
  std::vector<uint64_t> filingIndexes;
  // Whether each moved part is ignored by sampling, and the moved parts that will be printed.
  std::vector<bool> ignored;
  uint64_t printable = 0;
  // (parts in the file when a WRR came, its wafer): moved parts without a wafer take the wafer
  // of the first WRR after them, as parts in memory do.
  std::vector<std::pair<uint64_t, const Wafer*>> waferFixups;
};

void StdfDataStore::setDefaultMaxMemory(uint64_t bytes) {
  defaultMaxMemory = bytes;
}
uint64_t StdfDataStore::getDefaultMaxMemory() {
  return defaultMaxMemory;
}

StdfDataStore::StdfDataStore(StdfReader& stdfReader, const char* outputFile)
    : reader(&stdfReader),
      filed_(std::make_unique<internal::FiledParts>()),
      maxMemory_(defaultMaxMemory) {
  if (outputFile != nullptr) changeOutputFileName(outputFile);
  reader->setUser(this);
  reader->setResumeCallback(&StdfDataStore::dropPartsInterruptedByDamage, this);
  reader->registerInterest(kMir.type, kMir.subtype);
  reader->registerInterest(kMrr.type, kMrr.subtype);
  reader->registerInterest(kWir.type, kWir.subtype);
  reader->registerInterest(kWrr.type, kWrr.subtype);
  reader->registerInterest(kSdr.type, kSdr.subtype);
  loadTestSubstitutions();
}

void StdfDataStore::deleteHeldParts() {
  // A part may sit in more than one list (filed but not yet closed), so each is deleted once.
  std::unordered_set<Part*> held;
  for (auto& entry : openParts) held.insert(entry.second);
  held.insert(parts.begin(), parts.end());
  held.insert(replacedParts.begin(), replacedParts.end());
  held.erase(nullptr);
  for (Part* part : held) delete part;
  openParts.clear();
  openSlots_.clear();
  parts.clear();
  replacedParts.clear();
  lastOpenPart_ = nullptr;
  openPartCursor = nullptr;
}

StdfDataStore::~StdfDataStore() {
  // The constructor made this store the reader's consumer; a reader that outlives it must not
  // call into it afterwards. A consumer set since then is left alone.
  if (reader != nullptr && reader->getUser() == this) reader->setUser(nullptr);
  if (reader != nullptr && reader->getResumeContext() == this) {
    reader->setResumeCallback(nullptr, nullptr);
  }
  // Parts first: they point to the insertions, sites and tests released below.
  deleteHeldParts();

  // The current insertion is always the last one made. A derived class that released it itself
  // clears currentInsertion; it is then not deleted a second time here.
  size_t ownedInsertions = insertions.size();
  if (currentInsertion == nullptr && ownedInsertions > 0) --ownedInsertions;
  for (size_t i = 0; i < ownedInsertions; ++i) delete insertions[i];
  insertions.clear();
  currentInsertion = nullptr;

  for (auto& entry : programs) delete entry.second;
  programs.clear();
  for (Wafer* wafer : wafers) delete wafer;
  wafers.clear();
  for (auto& entry : testsByNumber) delete entry.second;
  testsByNumber.clear();
  testsByName.clear();
  if (outputFile != nullptr && outputFile != stdout) std::fclose(outputFile);
  outputFile = nullptr;
}

void StdfDataStore::start(const std::string& fileName, const std::string& /*containerName*/) {
  // A second read finds the insertions named already; the row writer owns the current name.
  if (replaying_) return;
  currentFileName = fileName;
  if (twoPass_ != nullptr) {
    ++twoPass_->inputsBegun;
    twoPass_->pastMrr = false;
  }
}

// Records the store itself does not use.
void StdfDataStore::processFar(FARRecord*) {}
void StdfDataStore::processAtr(ATR*) {}
void StdfDataStore::processSbr(SBR*) {}
void StdfDataStore::processHbr(HBR*) {}
void StdfDataStore::processPgr(PGR*) {}
void StdfDataStore::processPlr(PLR*) {}
void StdfDataStore::processRdr(RDR*) {}
void StdfDataStore::processPir(PIR*) {}
void StdfDataStore::processPrr(PRR*) {}
void StdfDataStore::processTsr(TSR*) {}
void StdfDataStore::processDtr(DTR*) {}
void StdfDataStore::processGdr(GDR*) {}
void StdfDataStore::processEps(EPS*) {}
void StdfDataStore::processBps(BPS*) {}

void StdfDataStore::processMir(MIR* mir) {
  if (mir == nullptr) return;
  if (replaying_) {
    takeNextInsertion();
    return;
  }
  std::string lotId = mir->getLot_id();
  auto lot = lots.try_emplace(lotId, lotId).first;

  std::string jobName = mir->getJob_nam();
  auto program = programs.find(jobName);
  if (program == programs.end()) {
    program = programs.emplace(jobName, new Program(jobName)).first;
  }

  auto* insertion = new SubLotInsertion();
  insertions.push_back(insertion);
  currentInsertion = insertion;
  insertion->lot = &lot->second;
  insertion->program = program->second;
  insertion->programRevision = new ProgramRevision(mir->getJob_rev(), program->second);

  insertion->subLotId = mir->getSblot_id();
  insertion->startTime = static_cast<int64_t>(mir->getStart_t());
  insertion->dataFileName = currentFileName;
  insertion->nodeName = mir->getNode_nam();
  insertion->testerType = mir->getTstr_typ();
  insertion->partType = mir->getPart_typ();
  insertion->designRevision = mir->getDsgn_rev();
  insertion->operatorName = mir->getOper_nam();
  insertion->execType = mir->getExec_typ();
  insertion->execVersion = mir->getExec_ver();
  insertion->testCode = mir->getTest_cod();
  insertion->testTemperature = mir->getTst_temp();
  insertion->packageType = mir->getPkg_typ();
  insertion->facilityId = mir->getFacil_id();
  insertion->floorId = mir->getFloor_id();
  insertion->processId = mir->getProc_id();
  insertion->flowId = mir->getFlow_id();
  insertion->stationNumber = std::to_string(static_cast<unsigned>(mir->getStat_num()));
  insertion->modeCode = mir->getMode_cod();
  insertion->secondTestTemperature = insertion->testTemperature;
  insertion->specName = mir->getSpec_nam();
  insertion->specVersion = mir->getSpec_ver();
}

void StdfDataStore::processMrr(MRR* mrr) {
  if (mrr == nullptr) return;
  if (currentInsertion == nullptr) makeDefaultInsertion();
  if (replaying_) return;
  if (twoPass_ != nullptr) twoPass_->pastMrr = true;
  currentInsertion->finishTime = static_cast<int64_t>(mrr->getFinish_t());
}

void StdfDataStore::processPcr(PCR* pcr) {
  if (pcr == nullptr || currentInsertion == nullptr || pcr->getHead_num() != 255 || replaying_) {
    return;
  }
  currentInsertion->partCount = static_cast<uint32_t>(pcr->getPart_cnt());
  currentInsertion->retestCount = static_cast<uint32_t>(pcr->getRtst_cnt());
}

void StdfDataStore::processPmr(PMR* pmr) {
  if (pmr == nullptr || currentInsertion == nullptr || replaying_) return;
  currentInsertion->addPinMapEntry(pmr);
}

void StdfDataStore::processSdr(SDR* sdr) {
  if (sdr == nullptr || currentInsertion == nullptr || replaying_) return;
  auto* group = new SiteGroup(sdr->getHead_num());
  group->handlerId = sdr->getHand_id();
  group->loadBoardId = sdr->getLoad_id();
  group->contactorId = sdr->getCont_id();
  group->cardType = sdr->getCard_typ();
  group->cardId = sdr->getCard_id();
  group->handlerType = sdr->getHand_typ();
  group->dibId = sdr->getDib_id();
  currentInsertion->siteGroups.push_back(group);
  // A record built by hand may announce sites without carrying the array.
  const unsigned char* siteNumbers = sdr->getSite_num();
  if (siteNumbers == nullptr) return;
  for (int i = 0; i < sdr->getSite_cnt(); ++i) {
    currentInsertion->sites.push_back(new TestSite(siteNumbers[i], group));
  }
}

Wafer* StdfDataStore::appendWafer() {
  if (replaying_) return takeWafer(true);
  auto* wafer = new Wafer();
  wafers.push_back(wafer);
  if (currentInsertion != nullptr) currentInsertion->wafer = wafer;
  return wafer;
}

void StdfDataStore::processWir(WIR* wir) {
  if (wir == nullptr) return;
  if (replaying_) {
    takeWafer(true);
    return;
  }
  appendWafer()->id = wir->getWafer_id();
}

void StdfDataStore::processWrr(WRR* wrr) {
  if (wrr == nullptr) return;
  if (replaying_) {
    takeWafer(false);
    return;
  }
  if (wafers.empty()) appendWafer();
  std::string id = wrr->getWafer_id();
  if (!id.empty()) wafers.back()->id = std::move(id);
}

void StdfDataStore::processWcr(WCR* wcr) {
  if (wcr == nullptr) return;
  if (replaying_) {
    takeWafer(false);
    return;
  }
  if (wafers.empty()) appendWafer();
  Wafer* first = wafers.front();
  first->flat = wcr->getWf_flat();
  first->dieHeight = wcr->getDie_ht();
  first->dieWidth = wcr->getDie_wid();
}

void StdfDataStore::processPtr(PTR* ptr) {
  findOrCreateTest(ptr);
}
void StdfDataStore::processMpr(MPR* mpr) {
  findOrCreateTest(mpr);
}
void StdfDataStore::processFtr(FTR* ftr) {
  findOrCreateTest(ftr);
}

void StdfDataStore::changeOutputFileName(const std::string& name) {
  outputFileName = name;
  if (outputFile != nullptr && outputFile != stdout) std::fclose(outputFile);
  outputFile = nullptr;
  if (!name.empty()) outputFile = std::fopen(name.c_str(), "wb");
}

std::string StdfDataStore::getOutputFileName() const {
  return outputFileName;
}

void StdfDataStore::printHeaderInfo(FILE* out) {
  std::fputs("Data File,Lot id, ", out);
  std::fputs("Sub Lot id,", out);
  std::fputs(" Tester,", out);
  std::fputs("Date, Time,", out);
}

void StdfDataStore::printInsertionInfo(FILE* out, SubLotInsertion* insertion) {
  std::string lot, subLot, node, date, time;
  if (insertion != nullptr) {
    currentFileName = insertion->dataFileName;
    if (insertion->lot != nullptr) lot = *insertion->lot;
    subLot = insertion->subLotId;
    node = insertion->nodeName;
    formatStartTime(*insertion, date, time);
  }
  std::string file(dataFileField(currentFileName, includeFilePath));
  putQuotedField(out, file);
  putQuotedField(out, lot);
  putQuotedField(out, subLot);
  putQuotedField(out, node);
  putQuotedField(out, date);
  putQuotedField(out, time);
}

void StdfDataStore::printStringVector(const std::vector<std::string>& lines, FILE* out) {
  for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), out);
}

// ------------------------------------------------------------------------------------------
// Test catalogue

std::string StdfDataStore::normalizeTestName(const std::string& name) {
  if (!substitutions.empty()) {
    std::string current = name;
    std::string rewritten;
    for (const auto& [from, to] : substitutions) {
      if (from.empty()) continue;
      size_t found = current.find(from);
      if (found == std::string::npos) continue;
      rewritten.clear();
      size_t position = 0;
      while (found != std::string::npos) {
        rewritten.append(current, position, found - position);
        rewritten += to;
        position = found + from.size();
        found = current.find(from, position);
      }
      rewritten.append(current, position, std::string::npos);
      current.swap(rewritten);
    }
    return current;
  }
  if (cutTokens.empty()) {
    if (name.find_first_of(" \t") == std::string::npos) return name;
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
  }
  std::string current = name;
  for (const std::string& token : cutTokens) {
    size_t found = current.find(token);
    if (found != std::string::npos) current.resize(found);
  }
  return current;
}

Test* StdfDataStore::findTest(TR* record) {
  if (record == nullptr) return nullptr;
  return findTest(static_cast<long>(record->getTest_num()), record->getTest_txt());
}

Test* StdfDataStore::findTest(long number, const std::string& name) {
  if (trackTestsByName && !name.empty()) {
    // Looked up under the same normalized name that createTest files it under, so a name that
    // normalization changes still finds its test.
    const bool plain = substitutions.empty() && cutTokens.empty() &&
                       name.find_first_of(" \t") == std::string::npos;
    auto found = plain ? testsByName.find(name) : testsByName.find(normalizeTestName(name));
    return found != testsByName.end() ? found->second : nullptr;
  }
  return findTestByNumber(number, name);
}

Test* StdfDataStore::findTestByNumber(long number, const std::string& name) {
  OpenState s = openState();
  const uint32_t key = static_cast<uint32_t>(number);
  // Fast path: the test created after the last one found, when it is the first test under its
  // number and matches by the first two rules (so the full walk would return it too).
  if (s.testGuess < testsInOrder_.size()) {
    Test* guess = testsInOrder_[s.testGuess];
    if (guess->number == key && firstOfNumber_[s.testGuess] &&
        (uniqueByNumber || guess->name == name)) {
      ++s.testGuess;
      return guess;
    }
  }
  // Same rule for the test found last: sites tested in parallel send one test's record for
  // each site in a row.
  if (s.testGuess > 0 && s.testGuess <= testsInOrder_.size()) {
    Test* last = testsInOrder_[s.testGuess - 1];
    if (last->number == key && firstOfNumber_[s.testGuess - 1] &&
        (uniqueByNumber || last->name == name)) {
      return last;
    }
  }
  // With rewrite rules the stored names are rewritten ones, so the record's rewritten name is
  // compared as its raw name is (exactly, then ignoring case), whatever the lengths. Without
  // rules only trimming can change a name, and only a shorter stored name can be its result.
  const bool rewrites = !substitutions.empty() || !cutTokens.empty();
  std::string normalized;
  bool normalizedMade = false;
  auto range = testsByNumber.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    Test* test = it->second;
    const std::string& stored = test->name;
    bool matches = uniqueByNumber || stored == name || equalIgnoringCase(stored, name) ||
                   stored.empty() || name.empty();
    if (!matches && (rewrites || stored.size() < name.size())) {
      if (!normalizedMade) {
        normalized = normalizeTestName(name);
        normalizedMade = true;
      }
      matches = normalized == stored || (rewrites && equalIgnoringCase(stored, normalized));
    }
    if (matches) {
      // Remember where the walk through the tests stands, for the next record.
      if (test->sequence >= 1 && test->sequence <= testsInOrder_.size() &&
          testsInOrder_[test->sequence - 1] == test) {
        s.testGuess = test->sequence;
      }
      return test;
    }
  }
  return nullptr;
}

Test* StdfDataStore::createTest(unsigned long number, const std::string& name) {
  if (replaying_) {
    // Planning made every test a record names: a record not finding one resolved differently.
    replayCursors().diverged = true;
    return nullptr;
  }
  if (headerWritten) return nullptr;
  auto* test = new Test(static_cast<uint32_t>(number), normalizeTestName(name));
  if (trackTestsByName && !name.empty()) testsByName[test->name] = test;
  const bool first = testsByNumber.count(test->number) == 0;
  testsByNumber.emplace(test->number, test);
  test->sequence = static_cast<uint32_t>(std::max(testsByNumber.size(), testsByName.size()));
  testsInOrder_.push_back(test);
  firstOfNumber_.push_back(first);
  nextTestGuess_ = testsInOrder_.size();
  return test;
}

void StdfDataStore::fillTestFromRecord(Test* test, unsigned char optFlag,
                                       bool optionalFieldsPresent, float loLimit, float hiLimit,
                                       signed char llmScale, signed char hlmScale,
                                       signed char resScale) {
  if (!test->hasLoLimit && (optFlag & kLowLimitInvalid) == 0 && optionalFieldsPresent) {
    test->loLimit = loLimit;
    test->hasLoLimit = true;
  }
  if (!test->hasHiLimit && (optFlag & kHighLimitInvalid) == 0 && optionalFieldsPresent) {
    test->hiLimit = hiLimit;
    test->hasHiLimit = true;
  }
  if (!test->hasLlmScale && (optFlag & kLowScaleInvalid) == 0) {
    test->llmScale = llmScale;
    test->hasLlmScale = true;
  }
  if (!test->hasHlmScale && (optFlag & kHighScaleInvalid) == 0) {
    test->hlmScale = hlmScale;
    test->hasHlmScale = true;
  }
  if (!test->hasResScale && (optFlag & kResScaleInvalid) == 0) {
    test->resScale = resScale;
    test->hasResScale = true;
  }
}

Test* StdfDataStore::findOrCreateTest(PTR* ptr) {
  if (ptr == nullptr) return nullptr;
  const std::string& name = ptr->getTest_txt();
  Test* test = findTest(static_cast<long>(ptr->getTest_num()), name);
  bool created = false;
  if (test == nullptr) {
    test = createTest(ptr->getTest_num(), name);
    if (test == nullptr) return nullptr;
    created = true;
  }
  // Nothing to learn once every attribute is known: the common case of a repeated test.
  if (!(test->hasLoLimit && test->hasHiLimit && test->hasLlmScale && test->hasHlmScale &&
        test->hasResScale)) {
    fillTestFromRecord(test, ptr->getOpt_flag(), ptr->isOptFlagRead(), ptr->getLo_limit(),
                       ptr->getHi_limit(), static_cast<signed char>(ptr->getLlm_scal()),
                       static_cast<signed char>(ptr->getHlm_scal()),
                       static_cast<signed char>(ptr->getRes_scal()));
  }
  if ((created || test->units.empty()) && !ptr->getUnits().empty()) test->units = ptr->getUnits();
  // Written only when it changes: a second read of a two-pass conversion shares the test with
  // the row writer's thread.
  if (!test->isParametric) test->isParametric = true;
  return test;
}

Test* StdfDataStore::findOrCreateTest(MPR* mpr) {
  if (mpr == nullptr) return nullptr;
  const std::string& name = mpr->getTest_txt();
  Test* test = findTest(static_cast<long>(mpr->getTest_num()), name);
  if (test != nullptr) return test;
  test = createTest(mpr->getTest_num(), name);
  if (test == nullptr) return nullptr;
  fillTestFromRecord(test, mpr->getOpt_flag(), mpr->isOptFlagRead(), mpr->getLo_limit(),
                     mpr->getHi_limit(), static_cast<signed char>(mpr->getLlm_scal()),
                     static_cast<signed char>(mpr->getHlm_scal()),
                     static_cast<signed char>(mpr->getRes_scal()));
  test->units = mpr->getUnits();
  return test;
}

Test* StdfDataStore::findOrCreateTest(FTR* ftr) {
  if (ftr == nullptr) return nullptr;
  const std::string& name = ftr->getTest_txt();
  Test* test = findTest(static_cast<long>(ftr->getTest_num()), name);
  if (test != nullptr) return test;
  test = createTest(ftr->getTest_num(), name);
  if (test == nullptr) return nullptr;
  test->hasLoLimit = false;
  test->hasHiLimit = false;
  test->isFunctional = true;
  return test;
}

DiagnosticSink& StdfDataStore::diagnostics() const {
  if (diagnostics_ != nullptr) return *diagnostics_;
  return reader != nullptr ? reader->diagnostics() : defaultDiagnostics();
}

void StdfDataStore::loadTestSubstitutions() {
  std::string path = Environment::getInstance()->getValue("TestSubstitutionFile");
  diagnostics().line(DiagnosticLevel::kInfo, "test sub file is " + path);
  CsvReader csv;
  csv.read(path, false);
  for (const std::vector<std::string>& row : csv.rowsRef()) {
    if (row.size() >= 2) {
      substitutions.emplace(row[0], row[1]);  // the first pair for a text stays
    } else if (row.size() == 1 && !row[0].empty()) {
      // An empty token would cut every name to nothing; a stray "," line is not a rule.
      cutTokens.push_back(row[0]);
    }
  }
}

// ------------------------------------------------------------------------------------------
// Parts

void StdfDataStore::setPercentDataIncluded(int percent) {
  percentDataIncluded = percent;
  if (percent >= 100) {
    samplingOn = false;
  } else {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    samplingOn = true;
  }
}

void StdfDataStore::setUseUniquePartSerial(bool on) {
  if (on && !useUniquePartSerial) {
    for (Part* part : parts) {
      if (part != nullptr) filed_->addSerial(part->idRef(), filed_->file(part, true));
    }
  }
  useUniquePartSerial = on;
}

Part* StdfDataStore::getOrCreatePart(short head, short site) {
  OpenState s = openState();
  HeadSite key(head, site);
  if (s.lastPart != nullptr && s.lastKey == key) return s.lastPart;
  const bool slotted = site >= 0 && site < 256;
  if (slotted && !s.slots.empty()) {
    const OpenSlot& slot = s.slots[static_cast<size_t>(site)];
    if (slot.part != nullptr && slot.head == head) {
      s.lastKey = key;
      s.lastPart = slot.part;
      return slot.part;
    }
  }
  auto found = s.parts.find(key);
  if (found != s.parts.end()) {
    s.lastKey = key;
    s.lastPart = found->second;
    if (slotted) {
      if (s.slots.empty()) s.slots.resize(256);
      s.slots[static_cast<size_t>(site)] = OpenSlot{head, found->second};
    }
    return found->second;
  }
  if (currentInsertion == nullptr) {
    diagnostics().line(DiagnosticLevel::kInfo, "making default mir");
    makeDefaultInsertion();
  }
  auto* part = new Part();
  part->setLotInsertion(currentInsertion);
  if (replaying_) {
    const size_t taken = replayCursors().wafersTaken;
    if (taken > 0) part->setWafer(wafers[taken - 1]);
  } else if (!wafers.empty()) {
    part->setWafer(wafers.back());
  }
  s.parts.emplace(key, part);
  if (slotted) {
    if (s.slots.empty()) s.slots.resize(256);
    s.slots[static_cast<size_t>(site)] = OpenSlot{head, part};
  }
  if (twoPass_ != nullptr) {
    // Planning keeps no results (every part ignores its data) and notes the sampling decision,
    // which the replaying read takes instead of drawing again.
    internal::TwoPass& pass = *twoPass_;
    if (replaying_) {
      const uint64_t n = replayCursors().created++;
      part->setIgnorePartData(samplingOn && n < pass.sampledOut.size() && pass.sampledOut[n]);
    } else {
      if (samplingOn) {
        const bool out = std::rand() % 100 >= percentDataIncluded;
        pass.sampledOut.push_back(out);
        pass.openSampledOut[part] = out;
      }
      ++pass.created;
      part->setIgnorePartData(true);
    }
  } else if (samplingOn) {
    part->setIgnorePartData(std::rand() % 100 >= percentDataIncluded);
  }
  if (resultsHint_ != 0 && !part->isIgnorePartData()) part->reserveResults(resultsHint_);
  s.lastKey = key;
  s.lastPart = part;
  return part;
}

Part* StdfDataStore::findOpenPart(short head, short site) {
  OpenState s = openState();
  auto found = s.parts.find(HeadSite(head, site));
  if (found != s.parts.end()) return found->second;
  Part* lastOnSite = nullptr;
  int headCount = 0;
  short lastHead = 0;
  for (const auto& [key, part] : s.parts) {
    // Keys are ordered by head, so a new head shows as a change from the previous key.
    if (headCount == 0 || key.first != lastHead) {
      ++headCount;
      lastHead = key.first;
    }
    if (key.second == site) lastOnSite = part;
  }
  return headCount == 1 ? lastOnSite : nullptr;
}

Part* StdfDataStore::nextOpenPart() {
  OpenState s = openState();
  if (s.cursor == nullptr) {
    s.cursor = s.parts.empty() ? nullptr : s.parts.begin()->second;
    return s.cursor;
  }
  if (s.parts.empty()) return nullptr;
  auto it = s.parts.begin();
  while (it != s.parts.end() && it->second != s.cursor) ++it;
  if (it != s.parts.end()) ++it;
  if (it == s.parts.end()) it = s.parts.begin();
  s.cursor = it->second;
  return s.cursor;
}

void StdfDataStore::forgetOpenSlotOf(const Part* part) {
  OpenState s = openState();
  for (OpenSlot& slot : s.slots) {
    if (slot.part == part) slot = OpenSlot{};
  }
}

void StdfDataStore::dropOpenParts() {
  OpenState s = openState();
  std::unordered_set<Part*> filed(parts.begin(), parts.end());
  filed.insert(replacedParts.begin(), replacedParts.end());
  for (auto& entry : s.parts) {
    if (entry.second != nullptr && filed.count(entry.second) == 0) delete entry.second;
  }
  s.parts.clear();
  s.slots.clear();
  s.lastPart = nullptr;
  s.cursor = nullptr;
}

void StdfDataStore::dropPartsInterruptedByDamage(void* context, long long /*offset*/,
                                                 long long /*length*/) {
  auto* store = static_cast<StdfDataStore*>(context);
  store->dropOpenParts();
  if (store->twoPass_ != nullptr && !store->replaying_) store->noteTwoPassDamage();
}

void StdfDataStore::closeOpenPart(short head, short site) {
  OpenState s = openState();
  s.lastPart = nullptr;
  auto found = s.parts.find(HeadSite(head, site));
  if (found != s.parts.end()) {
    if (site >= 0 && site < 256 && !s.slots.empty()) {
      s.slots[static_cast<size_t>(site)] = OpenSlot{};
    }
    // The closed part is filed (and may be deleted after printing): the cursor must not keep it.
    if (found->second == s.cursor) s.cursor = nullptr;
    s.parts.erase(found);
  }
  if (s.cursor != nullptr) {
    const TestSite* cursorSite = s.cursor->getSite();
    if (cursorSite != nullptr && cursorSite->headNumber() == head &&
        cursorSite->siteNumber == site) {
      s.cursor = nullptr;
    }
  }
}

void StdfDataStore::makeDefaultInsertion() {
  MIR mir;
  mir.setLot_id(std::string());
  mir.setJob_nam(std::string());
  processMir(&mir);
}

Wafer* StdfDataStore::findWafer(const std::string& id) {
  for (Wafer* wafer : wafers) {
    if (wafer->id == id) return wafer;
  }
  return nullptr;
}

namespace {

std::string waferKeyOf(Part* part) {
  std::string key = part->waferLotRef();
  if (part->getWafer() != nullptr) key += part->getWafer()->id;
  return key;
}

}  // namespace

void StdfDataStore::addPart(Part* part, SubLotInsertion* insertion) {
  if (part == nullptr) return;
  if (replaying_) {
    fileReplayedPart(part, insertion);
    return;
  }
  if (twoPass_ != nullptr) {
    internal::TwoPass& pass = *twoPass_;
    if (samplingOn) {
      auto fate = pass.openSampledOut.find(part);
      pass.filedSampledOut.push_back(fate != pass.openSampledOut.end() && fate->second);
      if (fate != pass.openSampledOut.end()) pass.openSampledOut.erase(fate);
    }
    ++pass.filed;
  }
  // Everything filed before has been printed and released: earlier names no longer hold.
  if (filedPartCount() == 0) filed_->clear();
  const uint64_t index = filed_->file(part, useUniquePartXY || useUniquePartSerial);
  const bool byXy = useUniquePartXY && insertion != nullptr &&
                    part->getXLocation() > kNoCoordinate && part->getYLocation() > kNoCoordinate;
  if (byXy) {
    const uint64_t earlier =
        filed_->claimXy(waferKeyOf(part), XY(part->getXLocation(), part->getYLocation()), index);
    if (earlier != internal::FiledParts::kNone && earlier != index) {
      if (Part* filed = filed_->inMemory(earlier)) {
        // A part in memory waits among the replaced parts until it is released.
        auto at = std::find(parts.begin(), parts.end(), filed);
        if (at != parts.end()) {
          parts.erase(at);
          replacedParts.push_back(filed);
        }
      } else {
        dropFiledPart(earlier);
      }
    }
  } else if (useUniquePartSerial && filed_->hasSerial(part->idRef())) {
    for (uint64_t earlier : filed_->takeSerial(part->idRef())) {
      Part* filed = filed_->inMemory(earlier);
      if (filed == nullptr) {
        dropFiledPart(earlier);
        continue;
      }
      // A part in memory is released at once; one already replaced waits with the others.
      auto at = std::find(parts.begin(), parts.end(), filed);
      if (filed == part || at == parts.end()) continue;
      if (filed->getXLocation() > kNoCoordinate && filed->getYLocation() > kNoCoordinate) {
        filed_->releaseXy(waferKeyOf(filed), XY(filed->getXLocation(), filed->getYLocation()),
                          earlier);
      }
      if (lastOpenPart_ == filed) lastOpenPart_ = nullptr;
      for (auto open = openParts.begin(); open != openParts.end(); ++open) {
        if (open->second == filed) {
          forgetOpenSlotOf(filed);
          openParts.erase(open);
          break;
        }
      }
      if (openPartCursor == filed) openPartCursor = nullptr;
      parts.erase(at);
      filed_->release(earlier);
      delete filed;
    }
  }
  parts.push_back(part);
  if (useUniquePartSerial) filed_->addSerial(part->idRef(), index);
  if (insertion != nullptr) insertion->countPartId(part);
  if (twoPass_ != nullptr) {
    twoPass_->insertionNumbers.push_back(
        insertion != nullptr ? static_cast<uint32_t>(part->getInsertionNumber()) : 0);
  }
  resultsHint_ = std::max(resultsHint_, part->resultTable().entries().size());
  if (maxMemory_ != 0 && twoPass_ == nullptr) {
    filedBytes_ += part->memoryUsage() + part->idRef().capacity();
    if (filedBytes_ > maxMemory_ / 2) spillFiledParts();
  }
}

// ------------------------------------------------------------------------------------------
// Filed parts moved out of memory

size_t StdfDataStore::filedPartCount() const {
  const uint64_t moved = spill_ ? spill_->file.count() : 0;
  return parts.size() + replacedParts.size() + static_cast<size_t>(moved);
}

const std::string& StdfDataStore::spillError() const {
  static const std::string kNone;
  return spill_ ? spill_->error : kNone;
}

void StdfDataStore::spillFiledParts() {
  if (!spill_) spill_ = std::make_unique<SpillState>();
  SpillState& state = *spill_;
  if (state.unusable) return;
  if (!state.file.open()) {
    state.unusable = true;
    state.error = state.file.error();
    return;
  }
  // A part filed before its part record was handled may still take results: only the closed
  // parts in front of the first open one move.
  std::unordered_set<const Part*> open;
  for (const auto& entry : openParts) open.insert(entry.second);
  size_t movable = 0;
  while (movable < parts.size() && open.count(parts[movable]) == 0 &&
         internal::PartSpill::canHold(*parts[movable])) {
    ++movable;
  }
  const uint64_t first = state.file.count();
  size_t moved = 0;
  for (size_t i = 0; i < movable; ++i) {
    state.file.add(*parts[i]);
    if (state.file.pendingBytes() < internal::PartSpill::kBlockBytes && i + 1 < movable) continue;
    if (!state.file.commit()) {
      // The parts of the failed block stay in memory, and so do all parts filed from now on.
      state.unusable = true;
      state.error = state.file.error();
      break;
    }
    moved = i + 1;
  }

  if (moved > 0) {
    for (size_t i = 0; i < moved; ++i) {
      const bool ignored = parts[i]->isIgnorePartData();
      state.ignored.push_back(ignored);
      if (!ignored) ++state.printable;
      // The part keeps its filing index in the file, so the unique rules still find it there.
      const uint64_t index = filed_->indexOf(parts[i]);
      if (index == internal::FiledParts::kNone) continue;
      filed_->movedOut(index, first + i);
      state.filingIndexes.resize(static_cast<size_t>(first + i), internal::FiledParts::kNone);
      state.filingIndexes.push_back(index);
    }
    for (size_t i = 0; i < moved; ++i) delete parts[i];
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(moved));
  }
  // Superseded parts are never printed: once closed they can go.
  auto kept = std::remove_if(replacedParts.begin(), replacedParts.end(), [&](Part* replaced) {
    if (replaced == nullptr || open.count(replaced) != 0) return false;
    filed_->release(filed_->indexOf(replaced));
    delete replaced;
    return true;
  });
  replacedParts.erase(kept, replacedParts.end());

  filedBytes_ = 0;
  for (const Part* part : parts) filedBytes_ += part->memoryUsage() + part->idRef().capacity();
  for (const Part* part : replacedParts) filedBytes_ += part->memoryUsage();
}

size_t StdfDataStore::printablePartCount() const {
  if (twoPass_ != nullptr) return static_cast<size_t>(twoPassPrintable());
  size_t count = spill_ ? static_cast<size_t>(spill_->printable) : 0;
  for (const Part* part : parts) {
    if (part != nullptr && !part->isIgnorePartData()) ++count;
  }
  return count;
}

void StdfDataStore::dropFiledPart(uint64_t index) {
  // Only a part moved out can be superseded without being in memory (a released one has no
  // entry left under any rule).
  const uint64_t place = filed_->placeInFile(index);
  if (place == internal::FiledParts::kNone || !filed_->drop(index)) return;
  if (!spill_->ignored[static_cast<size_t>(place)]) --spill_->printable;
}

void StdfDataStore::assignWaferToFiledParts(const Wafer* wafer) {
  if (twoPass_ != nullptr) {
    // Parts are printed when filed: the replaying read gives each the wafer it would take here.
    if (!replaying_ && twoPass_->filed > 0)
      twoPass_->waferFixups.emplace_back(twoPass_->filed, wafer);
    if (replaying_) return;
  }
  for (Part* part : parts) {
    if (part != nullptr && part->getWafer() == nullptr) part->setWafer(wafer);
  }
  if (spill_ && spill_->file.count() > 0)
    spill_->waferFixups.emplace_back(spill_->file.count(), wafer);
}

bool StdfDataStore::forEachFiledPart(const std::function<void(Part*)>& visit) {
  if (twoPass_ != nullptr) {
    replay(visit);
    return !twoPass_->cursors.diverged;
  }
  if (spill_ && spill_->file.count() > 0) {
    SpillState& state = *spill_;
    state.file.rewind();
    uint64_t index = 0;
    for (; index < state.file.count(); ++index) {
      auto part = std::make_unique<Part>();
      if (!state.file.next(*part)) break;
      if (index < state.filingIndexes.size() && filed_->dropped(state.filingIndexes[index])) {
        continue;
      }
      if (part->getWafer() == nullptr) {
        auto fixup = std::upper_bound(
            state.waferFixups.begin(), state.waferFixups.end(), index,
            [](uint64_t at, const std::pair<uint64_t, const Wafer*>& f) { return at < f.first; });
        if (fixup != state.waferFixups.end()) part->setWafer(fixup->second);
      }
      visit(part.get());
    }
    if (index < state.file.count()) {
      if (state.error.empty()) state.error = state.file.error();
      return false;
    }
  }
  for (Part* part : parts) {
    if (part != nullptr) visit(part);
  }
  return true;
}

void StdfDataStore::forgetFiledParts() {
  filedBytes_ = 0;
  filed_->clear();
  if (!spill_) return;
  spill_->file.clear();
  spill_->filingIndexes.clear();
  spill_->ignored.clear();
  spill_->printable = 0;
  spill_->waferFixups.clear();
}

}  // namespace vantu
