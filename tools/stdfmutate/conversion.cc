// The option sets of stdfmutate's conversions. Part rows and multi-result rows are never asked
// for together: the multi-result header does not describe part rows, so such a datalog is not
// meant to have one cell count.
#include "tools/stdfmutate/conversion.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"

namespace vantu::mutate {

const bool kRecoveryAvailable = true;

namespace {

void configure(StdfReader& reader, DataLogCsvPrinter& printer, int optionSet) {
  printer.setIncludeName();
  printer.setIncludeNumber();
  switch (optionSet) {
    case 0:  // every record, every column kind (multi-result tests as a column per pin)
      reader.setUseAllRecords(true);
      printer.setPutLimitsInFile(true);
      printer.setIncludeMultiWithParametrics(true);
      printer.setPutPFColumns(true);
      printer.setMakeLimitsFile(true);
      printer.setScaleData(true);
      printer.setTestConditionsFromDtr(true);
      printer.setLastDtrPattern("LOT;WAF;COND");
      printer.setIncludeFTR(true);
      printer.setPreferTestSummaryNames(true);
      printer.setUseUniquePartXY(true);
      printer.setMaxMemory(1);  // every closed part goes through the temporary file
      break;
    case 1:  // the settings of the two-argument converter
      printer.setPutLimitsInFile(true);
      printer.setPutPFColumns(true);
      break;
    case 2:  // multi-result rows alone, serial numbers unique, empty columns dropped
      printer.setPutParametricsInFile(false);
      printer.setPutMultiParametricsInFile(true);
      printer.setIncludeMultiWithParametrics(true);  // MPRs are taken only with this on
      printer.setUseUniquePartSerial(true);
      printer.setDeleteEmptyColumns(true);
      printer.setMaxMemory(1);
      break;
    default:  // a column per pin, rows per condition, tests tracked by name, a limits file
      printer.setIncludeMultiWithParametrics(true);
      printer.setTestConditionsFromDtr(true);
      printer.setTrackTestsByName(true);
      printer.setMakeLimitsFile(true);
      printer.setIncludeFTR(true);
      break;
  }
}

}  // namespace

int rowsPerPart(int optionSet) {
  return optionSet == 2 ? 8 : 1;  // multi-result rows: one per result index
}

int convert(const std::string& input, const std::string& output, int optionSet, bool recover) {
  try {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, output.c_str());
    configure(reader, printer, optionSet);
    reader.setRecoverAfterDamage(recover);
    std::string result;
    reader.readFile(input.c_str(), result);
    if (recover) {
      if (FILE* skips = std::fopen((output + ".skips").c_str(), "w")) {
        std::fprintf(skips, "%zu\n", reader.getLastOutcome().skipped.size());
        std::fclose(skips);
      }
    }
    std::vector<std::string> messages;
    printer.finish(messages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exception: %s\n", e.what());
    return 3;
  }
  return 0;
}

}  // namespace vantu::mutate
