// The test catalogue's model: one Test per datalog column, plus the program objects of an MIR.
#ifndef VANTU_STORE_TEST_H_
#define VANTU_STORE_TEST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "vantu/platform/export.h"

namespace vantu {

// Naming view of a test: what a column title is built from.
class VANTU_EXPORT TestNameInfoHolder {
 public:
  virtual unsigned long getTestNumber() const = 0;
  virtual std::string getUnits() const = 0;
  virtual std::string getTestName() const = 0;
  virtual ~TestNameInfoHolder();
};

// One distinct test across all records and input files. Created and owned by the data store
// (StdfDataStore::createTest); the datalog printer fills the multi-result and selection fields.
// Limits and scales are learnt from the first records that carry them; the has… flags say
// which ones are valid.
class VANTU_EXPORT Test : public TestNameInfoHolder {
 public:
  Test() = default;
  Test(uint32_t testNumber, std::string testName);
  ~Test() override;

  unsigned long getTestNumber() const override { return number; }
  std::string getUnits() const override { return units; }
  std::string getTestName() const override { return name; }

  double loLimit = -1.0;  // valid only when hasLoLimit
  double hiLimit = -1.0;  // valid only when hasHiLimit
  int8_t resScale = 0;    // RES_SCAL
  int8_t llmScale = 0;    // LLM_SCAL
  int8_t hlmScale = 0;    // HLM_SCAL
  uint32_t number = 0;    // TEST_NUM
  bool hasLoLimit = false;
  bool hasHiLimit = false;
  bool hasResScale = false;
  bool hasLlmScale = false;
  bool hasHlmScale = false;
  std::string name;   // normalized test name
  std::string units;  // units of the first record that named them
  // Position in creation order, 1 for the first test of a store; unique within one store.
  uint32_t sequence = 1;
  bool isFunctional = false;                // created from an FTR
  bool isParametric = false;                // a PTR was seen
  bool isMultiParametric = false;           // an MPR was seen (set by the datalog printer)
  int32_t maxResultCount = 1;               // largest MPR result count (datalog printer)
  std::map<int32_t, std::string> pinNames;  // pin name per MPR result position (datalog printer)
  bool excluded = false;                    // left out by the selected-tests list
};

// The order of tests in datalog columns and in a part's result table: creation sequence, then
// address (a total order even for tests that share a sequence); a null test comes first.
inline bool testOrderBefore(const Test* a, const Test* b) {
  const uint32_t sa = a != nullptr ? a->sequence : 0;
  const uint32_t sb = b != nullptr ? b->sequence : 0;
  if (sa != sb) return sa < sb;
  return std::less<const Test*>()(a, b);
}

// A test program, one per distinct MIR JOB_NAM; owned by the data store.
class VANTU_EXPORT Program {
 public:
  explicit Program(std::string programName = std::string()) : name(std::move(programName)) {}
  virtual ~Program();

  std::string name;
};

// The revision of a program named by one MIR; owned by the sub-lot insertion it belongs to.
class VANTU_EXPORT ProgramRevision {
 public:
  ProgramRevision(std::string rev, Program* prog) : revision(std::move(rev)), program(prog) {}
  virtual ~ProgramRevision();

  std::string revision;
  Program* program = nullptr;  // not owned; the store's
};

}  // namespace vantu

#endif  // VANTU_STORE_TEST_H_
