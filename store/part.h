// One tested device: identity, per-test results (plain and per test condition) and counters.
#ifndef VANTU_STORE_PART_H_
#define VANTU_STORE_PART_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vantu/platform/export.h"

class Wafer;

namespace vantu {

class Test;
class Bin;
class TestSite;
class SubLotInsertion;
class TestConditionSet;
class FTR;
namespace internal {
struct PartCodec;
}  // namespace internal

// Compact result store of one part (or of one condition of a part): one entry per test holding
// an optional parametric value and an optional pass/fail state. Entries stay ordered by the
// test's creation sequence (then address), so records that arrive in test order are appended in
// constant time and the printer's walk over tests in sequence order finds them by binary
// search. A std::map view is built only when a map getter asks for one.
class VANTU_EXPORT ResultTable {
 public:
  struct Entry {
    Test* test;
    double value;
    uint8_t state;  // kHasValue | kHasPassFail | kPassed
    bool hasValue() const { return (state & kHasValue) != 0; }
    bool hasPassFail() const { return (state & kHasPassFail) != 0; }
    bool passed() const { return (state & kPassed) != 0; }
  };
  static constexpr uint8_t kHasValue = 1;
  static constexpr uint8_t kHasPassFail = 2;
  static constexpr uint8_t kPassed = 4;

  ResultTable() = default;
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  // Stores `value` for `test`, replacing an earlier value.
  void setValue(Test* test, double value);
  // Stores a pass/fail state; with keepFirst an existing state stays. Returns true when stored.
  bool setPassFail(Test* test, bool pass, bool keepFirst);
  // Removes every value (pass/fail states stay).
  void clearValues();
  void reserve(size_t count) { entries_.reserve(count); }

  // The entry of `test`, or null. Pointers stay valid until the next change of the table.
  const Entry* find(const Test* test) const;
  // The value of `test`, or null when it has none.
  const double* findValue(const Test* test) const;
  // -1 no pass/fail state, 0 failed, 1 passed.
  int findPassFail(const Test* test) const;

  const std::vector<Entry>& entries() const { return entries_; }
  size_t valueCount() const { return valueCount_; }
  size_t passFailCount() const { return passFailCount_; }
  // Bytes of heap memory held (entries and any map views built).
  size_t memoryUsage() const;

  // Map views, built on first use and kept until the table changes.
  const std::map<Test*, double>* valueMap() const;
  const std::map<Test*, bool>* passFailMap() const;

 private:
  friend struct internal::PartCodec;  // moves filed parts to and from a temporary file

  // Finds or inserts the entry of `test`. Results usually arrive in table order, so the entry
  // is most often the last one or a new last one; slotForSlow handles the rest.
  Entry* slotFor(Test* test);
  Entry* slotForSlow(Test* test);
  void dropViews() {
    if (valueView_ || passFailView_) dropViewsSlow();
  }
  void dropViewsSlow();

  std::vector<Entry> entries_;
  uint32_t valueCount_ = 0;
  uint32_t passFailCount_ = 0;
  mutable std::unique_ptr<std::map<Test*, double>> valueView_;
  mutable std::unique_ptr<std::map<Test*, bool>> passFailView_;
};

// A tested device. Created by the data store for a (head, site) pair on the first record of the
// device, filled by the record handlers, filed by StdfDataStore::addPart and deleted by the
// datalog printer after printing (or by the store when it is destroyed).
//
// Ownership: the part owns its per-condition results, the extra-values map and every FTR handed
// to addFunctionalResult / addConditionFunctionalResult. It does not own the Test, Bin,
// TestSite, SubLotInsertion, Wafer or TestConditionSet objects it points to; those must outlive
// it. Not copyable.
class VANTU_EXPORT Part {
 public:
  Part();
  virtual ~Part();
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  // --- identity -------------------------------------------------------------------------
  // Stores `id` without its backspace characters.
  void setId(std::string id);
  std::string getId() const { return id; }
  // The identifier without a copy (valid while the part lives and its id is not changed).
  const std::string& idRef() const { return id; }
  void setText(const std::string& value) { text = value; }
  std::string getText() { return text; }
  void setWaferSortSite(const std::string& value) { waferSortSite = value; }
  std::string getWaferSortSite() { return waferSortSite; }
  void setWaferLot(std::string value) { waferLot = std::move(value); }
  std::string getWaferLot() { return waferLot; }
  const std::string& waferLotRef() const { return waferLot; }

  void setXLocation(int x) { xLocation = x; }
  int getXLocation() const { return xLocation; }
  void setYLocation(int y) { yLocation = y; }
  int getYLocation() const { return yLocation; }
  void setXYIsValid(bool valid) { xyIsValid = valid; }
  bool getXYIsValid() { return xyIsValid; }

  void setSite(const TestSite* value) { site = value; }
  const TestSite* getSite() const { return site; }
  // The site's number, or 255 without site.
  unsigned char getSiteNumber() const;
  void setHardwareBin(const Bin* bin) { hardwareBin = bin; }
  const Bin* getHardwareBin() const { return hardwareBin; }
  void setSoftwareBin(const Bin* bin) { softwareBin = bin; }
  const Bin* getSoftwareBin() const { return softwareBin; }
  void setLotInsertion(SubLotInsertion* insertion) { lotInsertion = insertion; }
  SubLotInsertion* getLotInsertion() { return lotInsertion; }
  const SubLotInsertion* getLotInsertion() const { return lotInsertion; }
  void setWafer(const Wafer* value) { wafer = value; }
  const Wafer* getWafer() const { return wafer; }
  void setTestTime(unsigned int time) { testTime = time; }
  unsigned int getTestTime() const { return testTime; }
  void setInsertionNumber(int number) { insertionNumber = number; }
  int getInsertionNumber() const { return insertionNumber; }
  void setPartFailed(bool failed) { partFailed = failed; }
  bool isPartFailed() const { return partFailed; }
  void setIgnorePartData(bool ignore) { ignorePartData = ignore; }
  bool isIgnorePartData() const { return ignorePartData; }
  void setFirstFailedTest(Test* test) { firstFailedTest = test; }
  Test* getFirstFailedTest() const { return firstFailedTest; }

  // With valid XY on both sides: by X then Y; otherwise by identifier (byte-wise).
  bool operator==(const Part& other);
  bool operator<(const Part& other);

  // --- results (every add is ignored while ignorePartData is set) -------------------------
  // Later values for the same test replace earlier ones.
  void addTestResultsMember(Test* test, double value);
  // Replaces all parametric values by `results`.
  void setTestResults(std::map<Test*, double> results);
  // The first pass/fail of a test stays; a fail sets firstFailedTest when it is still null.
  void addTestPFResultsMember(Test* test, bool pass);
  // Copies `count` values (null `values`: nothing) and runs the suspicious-multis check.
  void addTestMultiResults(Test* test, float* values, unsigned int count);
  // Takes ownership of `ftr` (null: nothing); replaces (and deletes) an earlier record.
  void addFunctionalResult(Test* test, FTR* ftr);
  void addConditionTestResult(Test* test, const TestConditionSet* conditions, double value);
  // Per condition the last pass/fail wins; firstFailedTest is not touched.
  void addConditionTestPFResultsMember(Test* test, const TestConditionSet* conditions, bool pass);
  void addConditionTestMultiResults(Test* test, const TestConditionSet* conditions, float* values,
                                    unsigned int count);
  void addConditionFunctionalResult(Test* test, const TestConditionSet* conditions, FTR* ftr);

  // Map views of the part's results. The maps are built on demand from the compact tables and
  // stay valid until the next result add of the same kind (or the part's destruction).
  const std::map<Test*, double>* getTestResults() const;
  const std::map<Test*, bool>* getPFResults() const;
  const std::map<Test*, std::vector<float>>* getTestMultiResults() const;
  // Null when the part has nothing of that kind under `key`.
  const std::map<Test*, double>* getConditionResults(const std::string& key) const;
  const std::map<Test*, bool>* getConditionPFResults(const std::string& key) const;
  const std::map<Test*, std::vector<float>>* getConditionMultiResults(const std::string& key) const;
  // Adds the condition keys of the value, pass/fail and multi-result maps to `keys`.
  void getTestConditions(std::set<std::string>& keys) const;
  unsigned int getMaxPartMultis() const { return maxPartMultis; }

  // --- fast accessors for the datalog printer (no map is built) ---------------------------
  // Values and pass/fail states of the plain (condition-less) results.
  const ResultTable& resultTable() const { return results; }
  // Values and pass/fail states under a condition key, or null when the key has none.
  const ResultTable* conditionResultTable(const std::string& key) const;
  // Multi-result values of `test` (plain, or under `key`), or null.
  const std::vector<float>* findMultiResults(const Test* test) const;
  const std::vector<float>* findConditionMultiResults(const Test* test,
                                                      const std::string& key) const;
  // Reserves room for `count` plain results (the store passes the previous part's count).
  void reserveResults(size_t count) { results.reserve(count); }
  // Approximate heap and object bytes held by this part.
  size_t memoryUsage() const;

  // --- counters and extra data (also for ignored parts) -----------------------------------
  void incrementAlarmCount() { ++alarmCount; }
  int getAlarmCount() const { return alarmCount; }
  void incrementConditionAlarmCount(const TestConditionSet* conditions);
  int getConditionAlarmCount(const std::string& key) const;
  void addTestFlagFail() { ++testFlagFails; }
  int getTestFlagFails() const { return testFlagFails; }
  void addParmFlagFail() { ++parmFlagFails; }
  int getParmFlagFails() const { return parmFlagFails; }
  void addExtraValue(const std::string& name, const std::string& value);
  // Null until a value was added.
  std::map<std::string, std::string>* getExtraValues() { return extraValues.get(); }
  // Puts `text` in slot `index` (taken as unsigned), growing the list with empty texts; returns 1.
  int setLastDTR(const std::string& text, int index);
  // Slot `index`, or empty text when there is none.
  std::string getLastDTR(int index);

 private:
  friend struct internal::PartCodec;  // moves filed parts to and from a temporary file

  // Everything a part keeps under one condition key.
  struct ConditionData {
    std::string key;
    ResultTable results;
    std::unique_ptr<std::map<Test*, std::vector<float>>> multiResults;
    std::unique_ptr<std::map<Test*, FTR*>> functionalResults;  // owns the FTRs
    int32_t alarmCount = 0;
    bool hasAlarmCount = false;
    ~ConditionData();
  };
  ConditionData* conditionFor(const TestConditionSet* conditions);
  const ConditionData* findCondition(const std::string& key) const;
  void checkMultis(unsigned int count);

  // Every member below is written to the temporary file of filed parts and read back by
  // internal::PartCodec (store/part_spill.cc); a member added here goes there too.
  int32_t xLocation = -32667;
  ResultTable results;
  std::vector<std::unique_ptr<ConditionData>> conditions_;
  std::map<Test*, std::vector<float>> testMultiResults;
  std::map<Test*, FTR*> functionalResults;  // owns the FTRs
  std::unique_ptr<std::map<std::string, std::string>> extraValues;
  int32_t yLocation = -32667;
  bool xyIsValid = false;
  const Bin* hardwareBin = nullptr;
  const TestSite* site = nullptr;
  std::string waferSortSite;
  std::string id;
  const Bin* softwareBin = nullptr;
  SubLotInsertion* lotInsertion = nullptr;
  const Wafer* wafer = nullptr;
  std::string waferLot;
  uint32_t maxPartMultis = 0;
  uint32_t testTime = 0;
  bool partFailed = true;
  bool ignorePartData = false;
  std::vector<std::string> lastDtrs;
  int32_t alarmCount = 0;
  int32_t insertionNumber = 1;
  std::string text;
  int32_t testFlagFails = 0;
  int32_t parmFlagFails = 0;
  Test* firstFailedTest = nullptr;
};

}  // namespace vantu

#endif  // VANTU_STORE_PART_H_
