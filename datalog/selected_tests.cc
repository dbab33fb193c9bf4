// The selected-tests list: reading it from a tab-separated file and the filter that turns away
// every test whose column name is not listed.
#include <cstdio>

#include "datalog/datalog_csv_printer.h"
#include "platform/platform.h"
#include "store/csv_reader.h"
#include "store/split.h"

using vantu::Test;

void DataLogCsvPrinter::readSelectedTests(const std::string& fileName,
                                          std::vector<std::string>& messages) {
  FILE* file = std::fopen(fileName.c_str(), "r");
  if (file == nullptr) {
    messages.push_back("Could not read " + fileName);
    return;
  }
  std::string line;
  std::vector<std::string> names;
  auto takeLine = [&] {
    messages.push_back("Read " + line);
    names.clear();
    split(line, '\t', names, true);
    for (const std::string& name : names) {
      selectedTests.insert(name);
      messages.push_back("Add test str " + name);
    }
    line.clear();
  };
  int c;
  // Set while characters have come in since the last newline. For example, a file ending "a\tb"
  // without a newline still adds a and b.
  bool pending = false;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') {
      takeLine();
      pending = false;
    } else {
      line.push_back(static_cast<char>(c));
      pending = true;
    }
  }
  if (pending) takeLine();  // a last line without line end
  messages.push_back("Read all tests");
  std::fclose(file);
  // The list file is deleted once read, so the same file cannot be read a second time.
  vantu::platform::deleteFile(fileName);
  // Acceptances cached under the previous list no longer hold, so each test is checked again
  // against the new names.
  acceptedTests_.clear();
}

bool DataLogCsvPrinter::isExcludedBySelection(Test* test) {
  if (test == nullptr || test->excluded) return true;
  std::set<Test*>& accepted = acceptedTests_;
  // A test already accepted skips formatting its name again.
  if (accepted.count(test) != 0) return false;
  if (selectedTests.count(testNameBuilder.formatName(*test)) != 0) {
    accepted.insert(test);
    return false;
  }
  // Marking the test excluded makes the next call return at the first check.
  test->excluded = true;
  return true;
}
