// The datalog printer's life cycle: construction, options, the list of test columns, printOutput
// and finish, and the binding of the buffered writer to the output FILE*.
#include "datalog/datalog_csv_printer.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <unordered_set>

#include "datalog/column_list.h"
#include "datalog/output_buffer.h"
#include "input/stdf_reader.h"
#include "records/record_types.h"
#include "store/csv_reader.h"
#include "store/split.h"
#include "store/test_conditions.h"

using vantu::Bin;
using vantu::OutputBuffer;
using vantu::Part;
using vantu::Test;
using vantu::TestConditionManager;

DataLogCsvPrinter::DataLogCsvPrinter(vantu::StdfReader& reader, const char* outputFile)
    : vantu::StdfDataStore(reader, outputFile) {
  for (vantu::RecordCode code :
       {vantu::kMir, vantu::kHbr, vantu::kSbr, vantu::kPtr, vantu::kPir, vantu::kMpr, vantu::kFtr,
        vantu::kPrr, vantu::kTsr, vantu::kWir, vantu::kWcr, vantu::kPcr, vantu::kAtr}) {
    reader.registerInterest(code.type, code.subtype);
  }
  testNameBuilder.addNamePart(ColName);
}

DataLogCsvPrinter::~DataLogCsvPrinter() {
  // The reader outlives the printer: it must not call back into it.
  if (planFromLeadingFields_ && reader != nullptr) reader->setRecordPeek(nullptr, nullptr);
  flushWriter();
  deleteFiledParts();
  for (auto& entry : hardBins) delete entry.second;
  for (auto& entry : softBins) delete entry.second;
  hardBins.clear();
  softBins.clear();
}

// ---------------------------------------------------------------------------------------------
// Options

void DataLogCsvPrinter::setPutMultiParametricsInFile(bool on) {
  putMultiParametricsInFile = on;
  if (on && reader != nullptr) reader->registerInterest(vantu::kMpr.type, vantu::kMpr.subtype);
}

void DataLogCsvPrinter::setIncludeMultiWithParametrics(bool on) {
  includeMultiWithParametrics = on;
  if (on && reader != nullptr) {
    reader->registerInterest(vantu::kMpr.type, vantu::kMpr.subtype);
    reader->registerInterest(vantu::kPmr.type, vantu::kPmr.subtype);
  }
}

void DataLogCsvPrinter::setPutPFColumns(bool on) {
  putPFColumns = on;
  if (on && reader != nullptr) reader->registerInterest(vantu::kFtr.type, vantu::kFtr.subtype);
}

void DataLogCsvPrinter::setIncludeName() {
  testNameBuilder.addNamePart(ColName);
  nameCache_.clear();
}

void DataLogCsvPrinter::setIncludeNumber() {
  testNameBuilder.addNamePart(ColNumber);
  nameCache_.clear();
}

void DataLogCsvPrinter::setTestNameBuilder(const TestNameBuilder& builder) {
  TestNameBuilder source = builder;  // getNamePart is not const
  testNameBuilder.clear();
  for (unsigned i = 0; i < source.getNamePartCount(); ++i) {
    testNameBuilder.addNamePart(source.getNamePart(i));
  }
  testNameBuilder.setScaleUnits(scaleData);
  nameCache_.clear();
}

void DataLogCsvPrinter::setScaleData(bool on) {
  scaleData = on;
  testNameBuilder.setScaleUnits(on);
  nameCache_.clear();
}

void DataLogCsvPrinter::setTestConditionsFromDtr(bool on) {
  testConditionsFromDtr = on;
  if (on) {
    includeDtrWithParametrics = true;
    rowsPerCondition = true;
    if (reader != nullptr) reader->registerInterest(vantu::kDtr.type, vantu::kDtr.subtype);
  }
}

void DataLogCsvPrinter::setLastDtrPattern(const std::string& pattern) {
  lastDtrPatterns.clear();
  std::set<uint16_t>& bins = binList_;
  bins.clear();
  if (pattern.empty()) return;
  std::vector<std::string> pieces;
  if (pattern.find("BINS") == 0) {
    // The character after "BINS" is a separator of any kind; "BINS" alone lists nothing.
    split(pattern.size() > 5 ? pattern.substr(5) : std::string(), ';', pieces, true);
    for (const std::string& piece : pieces) {
      int number;
      try {
        number = std::stoi(piece);
      } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
      } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
      }
      bins.insert(static_cast<uint16_t>(number));
    }
  } else {
    split(pattern, ';', pieces, true);
    lastDtrPatterns = pieces;
  }
  if (!pieces.empty()) includeDtrWithParametrics = true;
}

void DataLogCsvPrinter::setUseSelectedTests(bool on) {
  useSelectedTests = on;
  selectedTests.clear();
}

// ---------------------------------------------------------------------------------------------
// Writer binding

OutputBuffer& DataLogCsvPrinter::writerFor(FILE* out) {
  if (!writer_) writer_ = std::make_unique<OutputBuffer>();
  writer_->bind(out);
  if (writer_->failed()) writeFailed_ = true;
  return *writer_;
}

void DataLogCsvPrinter::flushWriter() {
  if (!writer_) return;
  if (!writer_->flush()) writeFailed_ = true;
  // Unbound, the writer never touches a FILE* that its owner may close in the meantime.
  writer_->bind(nullptr);
}

void DataLogCsvPrinter::flushBeforeStdout() {
  if (writer_ && writer_->file() == stdout && !writer_->flush()) writeFailed_ = true;
}

void DataLogCsvPrinter::note(vantu::DiagnosticLevel level, const std::string& line) {
  // A second read says nothing (its lines were said), and may share the writer with the row
  // writer's thread.
  if (replaying()) return;
  flushBeforeStdout();
  diagnostics().line(level, line);
}

void DataLogCsvPrinter::printStringVector(const std::vector<std::string>& lines, FILE* out) {
  Writing scope(*this);
  OutputBuffer& w = writerFor(out);
  for (const std::string& line : lines) w.appendC(line);
}

// ---------------------------------------------------------------------------------------------
// Test columns

void DataLogCsvPrinter::buildSortedTests() {
  collectSortedTests(sortedTests, true);
}

void DataLogCsvPrinter::collectSortedTests(std::vector<Test*>& tests, bool report) {
  tests.clear();
  if (trackTestsByName) {
    for (auto& entry : testsByName) {
      if (entry.second == nullptr) {
        if (report) {
          note(vantu::DiagnosticLevel::kInfo, "Null test for " + entry.first);
        }
        continue;
      }
      if (!entry.second->excluded) tests.push_back(entry.second);
    }
  } else {
    for (auto& entry : testsByNumber) {
      if (entry.second == nullptr) {
        if (report) {
          note(vantu::DiagnosticLevel::kInfo, "Null test for " + std::to_string(entry.first));
        }
        continue;
      }
      if (!entry.second->excluded) tests.push_back(entry.second);
    }
  }
  // The order of the parts' result tables, so rows walk both in step.
  std::sort(tests.begin(), tests.end(), vantu::testOrderBefore);
}

const std::string& DataLogCsvPrinter::columnName(Test* test) {
  auto found = nameCache_.find(test);
  if (found != nameCache_.end()) return found->second;
  return nameCache_.emplace(test, testNameBuilder.formatName(*test)).first->second;
}

// ---------------------------------------------------------------------------------------------
// printOutput and finish

void DataLogCsvPrinter::deleteFiledParts() {
  std::unordered_set<Part*> seen;
  for (std::vector<Part*>* list : {&parts, &replacedParts}) {
    for (Part* part : *list) {
      if (part != nullptr && seen.insert(part).second) delete part;
    }
    list->clear();
  }
  // The names of the released parts must not be found by a later part.
  forgetFiledParts();
}

void DataLogCsvPrinter::printOutput(std::vector<std::string>& messages) {
  if (currentInsertion == nullptr) return;
  Writing scope(*this);
  if (!message.empty()) {
    messages.push_back(message);
    message.clear();
  }
  if (headerInsertion == nullptr) headerInsertion = currentInsertion;
  bool toStdout = false;
  if (!writeTestsOnly && (outputFile == nullptr || outputFile == stdout)) {
    outputFile = stdout;
    toStdout = true;
  }
  FILE* out = outputFile;
  nameCache_.clear();
  buildSortedTests();
  // One column plan for everything this call writes. A header written now names the current
  // insertion, and so do the rows under it.
  const bool headerNow = !headerWritten && !writeTestsOnly;
  if (headerNow) headerInsertion = currentInsertion;
  plan_ = buildColumnList(sortedTests, headerInsertion, headerInsertion, headerNow);
  planTests_ = &sortedTests;

  if (makeLimitsFile && !toStdout && !headerWritten && outputFile != nullptr) {
    messages.push_back("In makeLimitsFile");
    makeLimitsFileFor(messages);
  } else {
    messages.push_back("Not making limits file");
  }

  if (!headerWritten && !writeTestsOnly) {
    printHeaderNoFlush(out, sortedTests);
    if (putLimitsInFile) printLimitsNoFlush(out, *plan_);
    headerWritten = true;
    headerInsertion = currentInsertion;
  }

  leadingCache_.valid = false;
  lotCache_.valid = false;
  rowCachesOn_ = true;
  if (putParametricsInFile && !writeTestsOnly) {
    forEachPartRow([&](Part* part, const std::string& condition) {
      printPartNoFlush(part, out, *plan_, condition);
    });
  } else {
    messages.push_back("Ignoring because of writeTestListOnly or testListIsLocked");
  }

  if (putMultiParametricsInFile && !writeTestsOnly) {
    std::set<std::string> keys;
    const bool read = walkFiledParts([&](Part* part) {
      if (part->isIgnorePartData()) return;
      if (!rowsPerCondition) {
        printPartMultiResultsNoFlush(part, out, *plan_, std::string());
        return;
      }
      keys.clear();
      part->getTestConditions(keys);
      for (const std::string& key : keys) printPartMultiResultsNoFlush(part, out, *plan_, key);
    });
    if (!read) spillReadFailed_ = true;
  }
  rowCachesOn_ = false;
  leadingCache_.valid = false;
  lotCache_.valid = false;
  planTests_ = nullptr;

  if (twoPassDiverged()) {
    // The second read of the inputs did not meet what the first one planned for.
    messages.push_back("Parts lost: the inputs read differently the second time");
    writeFailed_ = true;
  }
  if (!spillError().empty()) {
    // Parts that could not be read back are missing from the datalog: the output has failed.
    // Parts that could not be moved out stayed in memory and were printed.
    messages.push_back((spillReadFailed_ ? "Parts lost: " : "Parts kept in memory: ") +
                       spillError());
    if (spillReadFailed_) writeFailed_ = true;
  }
  spillReadFailed_ = false;
  deleteFiledParts();
}

void DataLogCsvPrinter::forEachPartRow(const std::function<void(Part*, const std::string&)>& row) {
  TestConditionManager* manager = rowsPerCondition ? &conditions_ : nullptr;
  std::set<std::string> keys;
  const std::string noCondition;
  const bool read = walkFiledParts([&](Part* part) {
    if (part->isIgnorePartData()) return;
    if (!rowsPerCondition) {
      row(part, noCondition);
      return;
    }
    keys.clear();
    part->getTestConditions(keys);
    bool printed = false;
    for (const std::string& key : manager->keys) {
      if (keys.count(key) == 0) continue;
      row(part, key);
      printed = true;
    }
    if (!printed) row(part, noCondition);
  });
  if (!read) spillReadFailed_ = true;
}

bool DataLogCsvPrinter::walkFiledParts(const std::function<void(Part*)>& visit) {
  // A two-pass conversion reads its records again: the conditions start as a first read found
  // them.
  if (isTwoPassConversion()) {
    conditions_.currentSet = conditions_.emptySet;
    // Every column name is made now, from the final test names: the second read replays renames,
    // and the row writer (on a thread of its own) then only reads the names.
    for (const auto& entry : testsByNumber) {
      if (entry.second != nullptr) columnName(entry.second);
    }
  }
  return forEachFiledPart(visit);
}

bool DataLogCsvPrinter::finish(std::vector<std::string>& messages) {
  if (!printAfterEachFile) printOutput(messages);
  flushWriter();
  if (outputFile != nullptr && outputFile != stdout) {
    if (std::ferror(outputFile)) writeFailed_ = true;
    if (std::fclose(outputFile) != 0) writeFailed_ = true;
  } else if (outputFile == stdout && std::fflush(stdout) != 0) {
    writeFailed_ = true;
  }
  outputFile = nullptr;
  numPartsCountedInScan = 0;
  headerWritten = false;
  headerColumns_.reset();
  return true;
}
