// A concrete data store for tests, with the part handling of a minimal printer, and helpers
// that build decoded test records from hand-made bytes.
#ifndef VANTU_TESTS_STORE_TEST_STORE_H_
#define VANTU_TESTS_STORE_TEST_STORE_H_

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/stdf_reader.h"
#include "records/records.h"
#include "store/stdf_data_store.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {

// The folder that VANTUHOME names for the whole test process. It is set before the first store
// (and so the first Environment lookup) is made, so tests can write the substitution file.
inline const std::string& TestHome() {
  static TempDir folder;  // removed with its files at process exit
  static const std::string home = [] {
    ::setenv("VANTUHOME", (folder.path() + "/").c_str(), 1);
    return folder.path();
  }();
  return home;
}

inline std::string SubstitutionFilePath() {
  return TestHome() + "/test_substitution_file.csv";
}

// Writes (or, for nullptr, removes) the substitution file the next store will read.
inline void UseSubstitutionFile(const char* text) {
  std::error_code ec;
  std::filesystem::remove(SubstitutionFilePath(), ec);
  if (text != nullptr) WriteFileText(SubstitutionFilePath(), text);
}

// The store with the part handling a printer would add: PIR opens a part, PTR adds its result
// and pass/fail state, PRR completes and files it.
class TestStore : public StdfDataStore {
 public:
  explicit TestStore(StdfReader& reader, const char* output = nullptr)
      : StdfDataStore(reader, output) {
    reader.registerInterest(kPir.type, kPir.subtype);
    reader.registerInterest(kPrr.type, kPrr.subtype);
    reader.registerInterest(kPtr.type, kPtr.subtype);
    reader.registerInterest(kWcr.type, kWcr.subtype);
    reader.registerInterest(kPcr.type, kPcr.subtype);
    reader.registerInterest(kPmr.type, kPmr.subtype);
  }

  bool finish(std::vector<std::string>&) override {
    if (outputFile != nullptr && outputFile != stdout) std::fclose(outputFile);
    outputFile = nullptr;
    return true;
  }
  void printOutput(std::vector<std::string>&) override {}

  void processPir(PIR* pir) override {
    Part* part = getOrCreatePart(pir->getHead_num(), pir->getSite_num());
    if (currentInsertion != nullptr) {
      part->setSite(currentInsertion->findOrCreateSite(pir->getHead_num(), pir->getSite_num()));
    }
  }
  void processPtr(PTR* ptr) override {
    Test* test = findOrCreateTest(ptr);
    if (test == nullptr) return;
    Part* part = getOrCreatePart(ptr->getHead_num(), ptr->getSite_num());
    if (std::isfinite(ptr->getResult())) part->addTestResultsMember(test, ptr->getResult());
    if (!ptr->isPassFailNotValid()) part->addTestPFResultsMember(test, !ptr->isTestFailed());
  }
  void processPrr(PRR* prr) override {
    Part* part = getOrCreatePart(prr->getHead_num(), prr->getSite_num());
    part->setId(prr->getPart_id());
    if (prr->getX_coord() > -32768) {
      part->setXLocation(prr->getX_coord());
      part->setXYIsValid(true);
    }
    if (prr->getY_coord() > -32768) part->setYLocation(prr->getY_coord());
    if (currentInsertion != nullptr) {
      part->setSite(currentInsertion->findOrCreateSite(prr->getHead_num(), prr->getSite_num()));
    }
    addPart(part, currentInsertion);
    closeOpenPart(prr->getHead_num(), prr->getSite_num());
  }

  // Releases the filed parts, as the printer does after printing.
  void releaseFiledParts() {
    for (Part* part : parts) delete part;
    for (Part* part : replacedParts) delete part;
    parts.clear();
    replacedParts.clear();
  }

  using StdfDataStore::addPart;
  using StdfDataStore::currentFileName;
  using StdfDataStore::cutTokens;
  using StdfDataStore::headerWritten;
  using StdfDataStore::lots;
  using StdfDataStore::openParts;
  using StdfDataStore::programs;
  using StdfDataStore::samplingOn;
  using StdfDataStore::substitutions;
  using StdfDataStore::testsByName;
  using StdfDataStore::trackTestsByName;
};

// Decodes `builder`'s single record (header included) into `record`.
inline void DecodeInto(StdfRecord& record, const StdfBuilder& builder) {
  const auto& bytes = builder.bytes();
  record.readRecord(builder.byteOrder(), bytes.data() + kHeaderSize,
                    static_cast<int>(bytes.size()) - kHeaderSize);
}

// What a hand-made PTR carries. Without `optional` the record ends after TEST_TXT.
struct PtrFields {
  uint32_t number = 0;
  std::string name;
  float result = 0.0f;
  uint8_t head = 1;
  uint8_t site = 1;
  uint8_t testFlag = 0;
  bool optional = false;
  uint8_t optFlag = 0;
  int8_t resScale = 0;
  int8_t llmScale = 0;
  int8_t hlmScale = 0;
  float lowLimit = 0.0f;
  float highLimit = 0.0f;
  std::string units;
};

// Appends a framed PTR to `builder`.
inline StdfBuilder& AppendPtr(StdfBuilder& builder, const PtrFields& f) {
  builder.begin(kPtr)
      .u4(f.number)
      .u1(f.head)
      .u1(f.site)
      .u1(f.testFlag)
      .u1(0)
      .r4(f.result)
      .cn(f.name);
  if (f.optional) {
    builder.cn("").u1(f.optFlag).i1(f.resScale).i1(f.llmScale).i1(f.hlmScale);
    builder.r4(f.lowLimit).r4(f.highLimit).cn(f.units);
  }
  return builder.end();
}

inline void MakePtr(PTR& ptr, const PtrFields& fields) {
  StdfBuilder builder;
  DecodeInto(ptr, AppendPtr(builder, fields));
}

// An MPR with the given count of results, optionally with limits.
inline void MakeMpr(MPR& mpr, uint32_t number, const std::string& name, bool optional,
                    uint8_t optFlag = 0, float lowLimit = 0.0f, float highLimit = 0.0f) {
  StdfBuilder builder;
  builder.begin(kMpr).u4(number).u1(1).u1(1).u1(0).u1(0).u2(0).u2(1).r4(1.0f).cn(name);
  if (optional) builder.cn("").u1(optFlag).i1(0).i1(0).i1(0).r4(lowLimit).r4(highLimit);
  builder.end();
  DecodeInto(mpr, builder);
}

inline void MakeFtr(FTR& ftr, uint32_t number, const std::string& name) {
  ftr.setTest_num(number);
  std::string text = name;
  ftr.setTest_txt(text);
}

// Builds a TestStore on its own reader after preparing the substitution file, and keeps the
// standard output of the construction.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { UseSubstitutionFile(nullptr); }

  TestStore& store() {
    if (!store_) {
      ::testing::internal::CaptureStdout();
      store_ = std::make_unique<TestStore>(reader_);
      constructionOutput_ = ::testing::internal::GetCapturedStdout();
    }
    return *store_;
  }

  StdfReader reader_;
  std::unique_ptr<TestStore> store_;
  std::string constructionOutput_;
};

}  // namespace vantu::testing

#endif  // VANTU_TESTS_STORE_TEST_STORE_H_
