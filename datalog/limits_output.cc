// The limits outputs: the Unit, Low Limit and High Limit lines after the datalog header, and the
// separate ".limits" file with one line per test column.
#include <cmath>
#include <cstdio>

#include "datalog/column_list.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/output_buffer.h"
#include "datalog/printer_layout.h"

using vantu::OutputBuffer;
using vantu::Test;
using vantu::datalog::Column;
using vantu::datalog::ColumnList;
namespace dl = vantu::datalog;

namespace {

void appendSci6(std::string& out, double value) {
  char buf[vantu::kMaxNumberChars];
  out.append(buf, vantu::formatSci6(buf, value));
}

void appendPlainCell(std::string& out, const std::string& text) {
  std::string_view view = vantu::cText(text);
  if (vantu::needsCsvQuoting(view)) {
    vantu::layout::appendQuoted(out, view);
  } else {
    out.append(view);
  }
}

}  // namespace

void DataLogCsvPrinter::printLimits(FILE* out, const std::vector<Test*>& tests) {
  Writing scope(*this);
  std::shared_ptr<const ColumnList> list = columnsFor(tests, true);
  printLimitsNoFlush(out, *list);
}

void DataLogCsvPrinter::printLimitsNoFlush(FILE* out, const ColumnList& list) {
  // The label stands in the sixth cell; empty cells follow up to the last header column before
  // the test columns.
  int beforeTests = 0;
  for (size_t i = 0; i < list.testsBegin; ++i) {
    if (list.columns[i].in(dl::kInHeader)) ++beforeTests;
  }
  int padding = beforeTests > 6 ? beforeTests - 6 : 0;
  std::string lines[3] = {",,,,,Unit", ",,,,,Low Limit", ",,,,,High Limit"};
  for (std::string& line : lines) line.append(static_cast<size_t>(padding), ',');

  ValueScaler scaler;
  // One cell under each test column of the header: limits under a result column, nothing under
  // a functional or pass/fail one.
  for (size_t i = list.testsBegin; i < list.columns.size(); ++i) {
    const Column& column = list.columns[i];
    if (!column.in(dl::kInHeader)) continue;
    for (std::string& line : lines) line += ',';
    if (column.kind != vantu::DatalogColumnKind::kTestValue &&
        column.kind != vantu::DatalogColumnKind::kPinValue) {
      continue;
    }
    const Test* test = column.test;
    appendPlainCell(lines[0], scaleData ? scaler.scaleUnits(test, 1) : test->units);
    // Scaled like the limits file, each limit by its own scale, so that the lines agree with the
    // scaled results and the Unit line instead of staying in the base unit.
    if (test->hasLoLimit) {
      appendSci6(lines[1], scaleData ? scaler.scaleValue(test, 1, test->loLimit) : test->loLimit);
    }
    if (test->hasHiLimit) {
      appendSci6(lines[2], scaleData ? scaler.scaleValue(test, 2, test->hiLimit) : test->hiLimit);
    }
  }
  for (std::string& line : lines) line += '\n';
  OutputBuffer& w = writerFor(out);
  for (const std::string& line : lines) w.append(line);
}

void DataLogCsvPrinter::makeLimitsFileFor(std::vector<std::string>& messages) {
  std::string name = outputFileName + ".limits";
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    messages.push_back("Could not open limits file " + name + "\n");
    return;
  }
  messages.push_back("limits file is " + name);
  if (sortedTests.empty()) messages.push_back("sortedTests is empty");
  printJmpLimits(file, sortedTests, messages);
  flushWriter();
  if (std::ferror(file)) writeFailed_ = true;
  if (std::fclose(file) != 0) writeFailed_ = true;
}

void DataLogCsvPrinter::printJmpLimits(FILE* out, const std::vector<Test*>& tests,
                                       std::vector<std::string>& messages) {
  if (out == nullptr) return;
  Writing scope(*this);
  OutputBuffer& w = writerFor(out);
  w.append("Variable,LSL,USL,Unit\n");
  std::shared_ptr<const ColumnList> list = columnsFor(tests, true);
  for (size_t i = list->testsBegin; i < list->columns.size(); ++i) {
    const Column& column = list->columns[i];
    if (!column.in(dl::kInLimitsFile)) continue;
    if (column.kind == vantu::DatalogColumnKind::kFunctional) {
      std::string text = "Do not write limits for " + column.name;
      note(vantu::DiagnosticLevel::kInfo, text);
      messages.push_back(text);
      writerFor(out);
    } else {
      writeLimitsLine(column.test, w, column.name);
    }
  }
}

void DataLogCsvPrinter::writeLimitsLine(Test* test, OutputBuffer& w, const std::string& name) {
  ValueScaler scaler;
  w.put('"');
  w.appendC(name);  // column names come escaped from the name builder
  w.append("\",");
  if (test->hasLoLimit && !(std::isinf(test->loLimit) && test->loLimit < 0)) {
    w.sci10(scaleData ? scaler.scaleValue(test, 1, test->loLimit) : test->loLimit);
  }
  w.put(',');
  if (test->hasHiLimit && !(std::isinf(test->hiLimit) && test->hiLimit > 0)) {
    w.sci10(scaleData ? scaler.scaleValue(test, 2, test->hiLimit) : test->hiLimit);
  }
  w.put(',');
  w.plainCell(scaleData ? scaler.scaleUnits(test, 0) : test->units);
  w.put('\n');
}
