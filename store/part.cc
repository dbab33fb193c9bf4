// A tested device and the compact table that holds its per-test results.
#include "store/part.h"

#include <algorithm>
#include <cstdio>

#include "records/test_records.h"
#include "store/lot_context.h"
#include "store/test.h"
#include "store/test_conditions.h"

namespace vantu {

namespace {

// A null condition set yields a static empty string returned by reference, so every call without
// conditions shares one ConditionData entry and no string is copied.
const std::string& keyOf(const TestConditionSet* conditions) {
  static const std::string kEmpty;
  return conditions ? conditions->key : kEmpty;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// ResultTable

inline ResultTable::Entry* ResultTable::slotFor(Test* test) {
  // Fast path for results arriving in table order. With entries for tests of sequence 1, 2, 3:
  // test 3 again returns the last entry, test 4 is appended, and test 2 goes to slotForSlow.
  if (!entries_.empty()) {
    Entry& last = entries_.back();
    if (last.test == test) return &last;
    // Reached only when `test` is not the last entry's test; if it does not sort after it, it
    // belongs somewhere inside the table.
    if (!testOrderBefore(last.test, test)) return slotForSlow(test);
  }
  entries_.push_back(Entry{test, 0.0, 0});
  return &entries_.back();
}

ResultTable::Entry* ResultTable::slotForSlow(Test* test) {
  if (entries_.empty() || testOrderBefore(entries_.back().test, test)) {
    entries_.push_back(Entry{test, 0.0, 0});
    return &entries_.back();
  }
  // lower_bound gives the first entry not ordered before `test`. If that entry is the same test it
  // is reused; otherwise inserting there keeps the order. The insert shifts later entries and so
  // moves them in memory.
  auto at =
      std::lower_bound(entries_.begin(), entries_.end(), test,
                       [](const Entry& e, const Test* t) { return testOrderBefore(e.test, t); });
  if (at != entries_.end() && at->test == test) return &*at;
  return &*entries_.insert(at, Entry{test, 0.0, 0});
}

// The views are only freed here; the next valueMap or passFailMap call rebuilds them from
// entries_.
void ResultTable::dropViewsSlow() {
  valueView_.reset();
  passFailView_.reset();
}

void ResultTable::setValue(Test* test, double value) {
  Entry* entry = slotFor(test);
  // valueCount_ rises only on a test's first value, so replacing a value leaves the count
  // unchanged.
  if (!entry->hasValue()) ++valueCount_;
  entry->state |= kHasValue;
  entry->value = value;
  dropViews();
}

bool ResultTable::setPassFail(Test* test, bool pass, bool keepFirst) {
  Entry* entry = slotFor(test);
  if (entry->hasPassFail()) {
    // With keepFirst set, an existing state is left untouched and the views stay as they are.
    if (keepFirst) return false;
  } else {
    ++passFailCount_;
  }
  // Only the value bit survives from the old state, so a fail clears kPassed. Example: state 7
  // (value, pass/fail, passed) set to fail becomes 1 | 2 = 3.
  entry->state =
      static_cast<uint8_t>((entry->state & kHasValue) | kHasPassFail | (pass ? kPassed : 0));
  dropViews();
  return true;
}

void ResultTable::clearValues() {
  // Entries holding only a value are removed entirely. Entries with a pass/fail state stay and
  // lose the value bit on the next line, so passFailCount_ is left as it is.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry& e) { return !e.hasPassFail(); }),
                 entries_.end());
  for (Entry& entry : entries_) entry.state &= static_cast<uint8_t>(~kHasValue);
  valueCount_ = 0;
  dropViews();
}

const ResultTable::Entry* ResultTable::find(const Test* test) const {
  if (entries_.empty()) return nullptr;
  // The last entry is checked first, mirroring slotFor, before falling back to binary search.
  if (entries_.back().test == test) return &entries_.back();
  auto at =
      std::lower_bound(entries_.begin(), entries_.end(), test,
                       [](const Entry& e, const Test* t) { return testOrderBefore(e.test, t); });
  if (at != entries_.end() && at->test == test) return &*at;
  return nullptr;
}

const double* ResultTable::findValue(const Test* test) const {
  const Entry* entry = find(test);
  return entry != nullptr && entry->hasValue() ? &entry->value : nullptr;
}

int ResultTable::findPassFail(const Test* test) const {
  const Entry* entry = find(test);
  if (entry == nullptr || !entry->hasPassFail()) return -1;
  return entry->passed() ? 1 : 0;
}

// Counts the vector's capacity rather than its size. Each map node is taken as the overhead plus
// 16 bytes for its key and mapped value.
size_t ResultTable::memoryUsage() const {
  // A map node holds three pointers and a colour word besides its value.
  constexpr size_t kNodeOverhead = 4 * sizeof(void*);
  size_t bytes = entries_.capacity() * sizeof(Entry);
  if (valueView_) bytes += valueView_->size() * (kNodeOverhead + 16);
  if (passFailView_) bytes += passFailView_->size() * (kNodeOverhead + 16);
  return bytes;
}

// The views are mutable so that a const table can build them. The returned map lives until
// setValue, setPassFail (when it stores) or clearValues calls dropViews; either kind of change
// drops both views.
const std::map<Test*, double>* ResultTable::valueMap() const {
  if (!valueView_) {
    valueView_ = std::make_unique<std::map<Test*, double>>();
    for (const Entry& entry : entries_) {
      if (entry.hasValue()) valueView_->emplace(entry.test, entry.value);
    }
  }
  return valueView_.get();
}

const std::map<Test*, bool>* ResultTable::passFailMap() const {
  if (!passFailView_) {
    passFailView_ = std::make_unique<std::map<Test*, bool>>();
    for (const Entry& entry : entries_) {
      if (entry.hasPassFail()) passFailView_->emplace(entry.test, entry.passed());
    }
  }
  return passFailView_.get();
}

// ------------------------------------------------------------------------------------------
// Part

Part::ConditionData::~ConditionData() {
  // functionalResults is allocated lazily, so it may be null. The unique_ptr frees the map itself;
  // only the FTRs it points to are deleted here.
  if (functionalResults) {
    for (auto& entry : *functionalResults) delete entry.second;
  }
}

Part::Part() = default;

Part::~Part() {
  // Only the plain FTRs are deleted here. Those kept under conditions go when conditions_ destroys
  // each ConditionData.
  for (auto& entry : functionalResults) delete entry.second;
}

void Part::setId(std::string value) {
  // Example: "A\bB" is stored as "AB".
  value.erase(std::remove(value.begin(), value.end(), '\b'), value.end());
  id = std::move(value);
}

unsigned char Part::getSiteNumber() const {
  return site ? site->siteNumber : 255;
}

// Positions decide only when both parts have valid XY. A part with XY compared with one without
// falls back to the identifiers.
bool Part::operator==(const Part& other) {
  if (xyIsValid && other.xyIsValid) {
    return xLocation == other.xLocation && yLocation == other.yLocation;
  }
  return id == other.id;
}

bool Part::operator<(const Part& other) {
  if (xyIsValid && other.xyIsValid) {
    if (xLocation != other.xLocation) return xLocation < other.xLocation;
    return yLocation < other.yLocation;
  }
  return id < other.id;  // byte-wise, unsigned bytes
}

// Linear search by key. The entry is created on first use, also by incrementConditionAlarmCount,
// and it copies the key from the condition set.
Part::ConditionData* Part::conditionFor(const TestConditionSet* conditions) {
  const std::string& key = keyOf(conditions);
  for (auto& data : conditions_) {
    if (data->key == key) return data.get();
  }
  conditions_.push_back(std::make_unique<ConditionData>());
  conditions_.back()->key = key;
  return conditions_.back().get();
}

const Part::ConditionData* Part::findCondition(const std::string& key) const {
  for (const auto& data : conditions_) {
    if (data->key == key) return data.get();
  }
  return nullptr;
}

// maxPartMultis keeps the running maximum. Once it is above 20000, every later call prints, even
// one with a small count.
void Part::checkMultis(unsigned int count) {
  if (count > maxPartMultis) maxPartMultis = count;
  if (maxPartMultis > 20000) {
    std::printf("suspicious-multis %lu for new %lu for part %d %d\n",
                static_cast<unsigned long>(maxPartMultis), static_cast<unsigned long>(count),
                xLocation, yLocation);
  }
}

void Part::addTestResultsMember(Test* test, double value) {
  if (ignorePartData) return;
  results.setValue(test, value);
}

// tests missing from `values` lose their value, since clearValues runs first; pass/fail states are
// kept.
void Part::setTestResults(std::map<Test*, double> values) {
  if (ignorePartData) return;
  results.clearValues();
  for (const auto& [test, value] : values) results.setValue(test, value);
}

void Part::addTestPFResultsMember(Test* test, bool pass) {
  if (ignorePartData) return;
  // firstFailedTest is recorded before the store, and only while it is still null.
  if (!pass && firstFailedTest == nullptr) firstFailedTest = test;
  results.setPassFail(test, pass, /*keepFirst=*/true);
}

void Part::addTestMultiResults(Test* test, float* values, unsigned int count) {
  if (ignorePartData || values == nullptr) return;
  // operator[] creates the entry if it is missing, and assign replaces earlier values. A count of
  // 0 still leaves an empty vector for the test.
  testMultiResults[test].assign(values, values + count);
  checkMultis(count);
}

void Part::addFunctionalResult(Test* test, FTR* ftr) {
  if (ftr == nullptr) return;
  // The part owns what it is handed, also when it does not keep it.
  if (ignorePartData) {
    delete ftr;
    return;
  }
  // The slot is a reference into the map. Handing in the already-kept pointer again must not
  // delete it.
  FTR*& slot = functionalResults[test];
  if (slot != ftr) delete slot;
  slot = ftr;
}

void Part::addConditionTestResult(Test* test, const TestConditionSet* conditions, double value) {
  if (ignorePartData) return;
  conditionFor(conditions)->results.setValue(test, value);
}

void Part::addConditionTestPFResultsMember(Test* test, const TestConditionSet* conditions,
                                           bool pass) {
  if (ignorePartData) return;
  // Unlike plain results, keepFirst is false here, so a later state replaces an earlier one.
  conditionFor(conditions)->results.setPassFail(test, pass, /*keepFirst=*/false);
}

void Part::addConditionTestMultiResults(Test* test, const TestConditionSet* conditions,
                                        float* values, unsigned int count) {
  if (ignorePartData || values == nullptr) return;
  ConditionData* data = conditionFor(conditions);
  // Allocated on the first multi-result under this condition; until then getConditionMultiResults
  // returns null.
  if (!data->multiResults)
    data->multiResults = std::make_unique<std::map<Test*, std::vector<float>>>();
  (*data->multiResults)[test].assign(values, values + count);
  checkMultis(count);
}

void Part::addConditionFunctionalResult(Test* test, const TestConditionSet* conditions, FTR* ftr) {
  if (ftr == nullptr) return;
  if (ignorePartData) {
    delete ftr;
    return;
  }
  ConditionData* data = conditionFor(conditions);
  // Allocated lazily; ConditionData's destructor copes with it being null.
  if (!data->functionalResults) data->functionalResults = std::make_unique<std::map<Test*, FTR*>>();
  FTR*& slot = (*data->functionalResults)[test];
  if (slot != ftr) delete slot;
  slot = ftr;
}

const std::map<Test*, double>* Part::getTestResults() const {
  return results.valueMap();
}

const std::map<Test*, bool>* Part::getPFResults() const {
  return results.passFailMap();
}

const std::map<Test*, std::vector<float>>* Part::getTestMultiResults() const {
  return &testMultiResults;
}

const std::map<Test*, double>* Part::getConditionResults(const std::string& key) const {
  const ConditionData* data = findCondition(key);
  // Returns null when the condition exists but holds no values, for example when only pass/fail
  // states or an alarm count were recorded.
  if (data == nullptr || data->results.valueCount() == 0) return nullptr;
  return data->results.valueMap();
}

const std::map<Test*, bool>* Part::getConditionPFResults(const std::string& key) const {
  const ConditionData* data = findCondition(key);
  if (data == nullptr || data->results.passFailCount() == 0) return nullptr;
  return data->results.passFailMap();
}

const std::map<Test*, std::vector<float>>* Part::getConditionMultiResults(
    const std::string& key) const {
  const ConditionData* data = findCondition(key);
  return data != nullptr ? data->multiResults.get() : nullptr;
}

// Conditions holding only functional results or alarm counts are not listed.
void Part::getTestConditions(std::set<std::string>& keys) const {
  for (const auto& data : conditions_) {
    if (data->results.valueCount() != 0 || data->results.passFailCount() != 0 ||
        data->multiResults) {
      keys.insert(data->key);
    }
  }
}

const ResultTable* Part::conditionResultTable(const std::string& key) const {
  const ConditionData* data = findCondition(key);
  return data != nullptr ? &data->results : nullptr;
}

const std::vector<float>* Part::findMultiResults(const Test* test) const {
  // The map's key type is non-const Test*. The const_cast only serves the lookup and changes
  // nothing.
  auto found = testMultiResults.find(const_cast<Test*>(test));
  return found != testMultiResults.end() ? &found->second : nullptr;
}

const std::vector<float>* Part::findConditionMultiResults(const Test* test,
                                                          const std::string& key) const {
  const ConditionData* data = findCondition(key);
  if (data == nullptr || !data->multiResults) return nullptr;
  auto found = data->multiResults->find(const_cast<Test*>(test));
  return found != data->multiResults->end() ? &found->second : nullptr;
}

size_t Part::memoryUsage() const {
  // Adds the object size, the table footprints, and for each multi-result entry a flat 64 bytes
  // plus its vector capacity.
  size_t bytes = sizeof(Part) + results.memoryUsage();
  for (const auto& data : conditions_) bytes += sizeof(ConditionData) + data->results.memoryUsage();
  for (const auto& entry : testMultiResults) bytes += 64 + entry.second.capacity() * sizeof(float);
  return bytes;
}

void Part::incrementConditionAlarmCount(const TestConditionSet* conditions) {
  // No ignorePartData check, so ignored parts still count alarms. Counting creates the condition
  // entry, and hasAlarmCount marks it.
  ConditionData* data = conditionFor(conditions);
  ++data->alarmCount;
  data->hasAlarmCount = true;
}

int Part::getConditionAlarmCount(const std::string& key) const {
  const ConditionData* data = findCondition(key);
  // An unknown key reads as 0.
  return data != nullptr ? data->alarmCount : 0;
}

void Part::addExtraValue(const std::string& name, const std::string& value) {
  // Allocated on the first value. A later value for the same name replaces the earlier one.
  if (!extraValues) extraValues = std::make_unique<std::map<std::string, std::string>>();
  (*extraValues)[name] = value;
}

int Part::setLastDTR(const std::string& value, int index) {
  // A negative index would ask for billions of slots; such a call stores nothing.
  if (index < 0) return 1;
  size_t slot = static_cast<size_t>(index);
  if (slot < lastDtrs.size()) {
    lastDtrs[slot] = value;
  } else {
    // resize(slot) fills the gap with empty strings, and push_back then lands at index `slot`.
    // Example: size 2 with index 5 resizes to 5, stores at 5, and ends at size 6.
    lastDtrs.resize(slot);
    lastDtrs.push_back(value);
  }
  return 1;
}

std::string Part::getLastDTR(int index) {
  // A negative index becomes a large unsigned value that is out of range, so the result is empty
  // text. Example: -1 becomes 4294967295.
  size_t slot = static_cast<size_t>(static_cast<unsigned int>(index));
  return slot < lastDtrs.size() ? lastDtrs[slot] : std::string();
}

}  // namespace vantu
