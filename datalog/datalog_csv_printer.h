// The datalog printer: a data store that also handles the part-level records and writes the
// datalog CSV, its limit lines and the separate limits file.
#ifndef VANTU_DATALOG_DATALOG_CSV_PRINTER_H_
#define VANTU_DATALOG_DATALOG_CSV_PRINTER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vantu/datalog/column_plan.h"
#include "vantu/platform/export.h"
#include "vantu/store/stdf_data_store.h"
#include "vantu/store/test_conditions.h"
#include "vantu/store/test_name_builder.h"

namespace vantu {
class OutputBuffer;
class ResultTable;
class StdfReader;
struct BlockPlaces;
struct ResultBlock;
namespace datalog {
struct Column;
struct ColumnList;
}  // namespace datalog
}  // namespace vantu

// Turns one or more STDF files into a datalog: one header line, optional limit lines and one
// row per tested part with one column per test. Build it on a reader (it becomes the reader's
// consumer), set options, read the files through the reader, then call finish(). Nothing is
// written while records arrive; printOutput() writes the parts filed so far (and the header the
// first time).
//
// All output goes through one large buffer bound to the output FILE*; the buffer is flushed
// before the FILE* is closed, before diagnostics are printed to standard output when the datalog
// itself goes there, and at the end of every public writing operation.
//
// A printer keeps all its state (test conditions, the selection filter's accepted tests, the bin
// list) to itself: printers on different threads, each with its own reader, work at once.
// Diagnostic lines go to diagnostics() (the reader's sink unless one is set on the printer).
class VANTU_EXPORT DataLogCsvPrinter : public vantu::StdfDataStore {
 public:
  // Opens `outputFile` (null: the datalog goes to standard output), becomes `reader`'s consumer
  // and registers the record types the datalog needs. `reader` must outlive the printer.
  DataLogCsvPrinter(vantu::StdfReader& reader, const char* outputFile);
  // Deletes the parts still filed and the bins; writes nothing.
  ~DataLogCsvPrinter() override;

  // Writes what is pending (unless printAfterEachFile), closes the output file, and makes the
  // next printOutput write a header again. Always returns true; see outputWriteFailed().
  bool finish(std::vector<std::string>& messages) override;
  // Writes the header (first time), the limit lines and limits file (with the header), and the
  // rows of the parts filed since the last call, then deletes those parts. Appends host
  // messages to `messages`.
  void printOutput(std::vector<std::string>& messages) override;

  // Part-level record handlers.
  void processAtr(vantu::ATR* record) override;
  void processSbr(vantu::SBR* record) override;
  void processHbr(vantu::HBR* record) override;
  void processSdr(vantu::SDR* record) override;
  void processWrr(vantu::WRR* record) override;
  void processPir(vantu::PIR* record) override;
  void processPrr(vantu::PRR* record) override;
  void processTsr(vantu::TSR* record) override;
  void processPtr(vantu::PTR* record) override;
  void processMpr(vantu::MPR* record) override;
  void processFtr(vantu::FTR* record) override;
  void processDtr(vantu::DTR* record) override;
  void processGdr(vantu::GDR* record) override;

  // Leading header cells ("Data File,Lot id, " ...) and leading row cells of an insertion.
  void printHeaderInfo(FILE* out) override;
  void printInsertionInfo(FILE* out, vantu::SubLotInsertion* insertion) override;
  // The test columns of the header (each cell preceded by a comma), also printed to standard
  // output. `columnCount` (may be null) is incremented once per test.
  virtual std::string buildTestColumnHeader(const std::vector<vantu::Test*>& tests,
                                            int* columnCount);

  // --- writers (usable by hosts; `out` must be open) ---------------------------------------
  void printHeader(FILE* out, const std::vector<vantu::Test*>& tests);
  void printPart(vantu::Part* part, FILE* out, std::vector<vantu::Test*>& tests,
                 const std::string& condition);
  void printPartMultiResults(vantu::Part* part, FILE* out, std::vector<vantu::Test*>& tests,
                             const std::string& condition);
  void printLimits(FILE* out, const std::vector<vantu::Test*>& tests);
  void printJmpLimits(FILE* out, const std::vector<vantu::Test*>& tests,
                      std::vector<std::string>& messages);
  void printStringVector(const std::vector<std::string>& lines, FILE* out);

  // --- options -------------------------------------------------------------------------------
  void setIncludeDtrWithParametrics(bool on) { includeDtrWithParametrics = on; }
  void setDeleteEmptyColumns(bool on) { deleteEmptyColumns = on; }
  void setPutParametricsInFile(bool on) { putParametricsInFile = on; }
  void setPreferTestSummaryNames(bool on) { preferTestSummaryNames = on; }
  void setPutLimitsInFile(bool on) { putLimitsInFile = on; }
  // On: also registers MPR.
  void setPutMultiParametricsInFile(bool on);
  // On: also registers MPR and PMR; MPRs are taken only while this is on.
  void setIncludeMultiWithParametrics(bool on);
  // On: also registers FTR.
  void setPutPFColumns(bool on);
  void setMakeLimitsFile(bool on) { makeLimitsFile = on; }
  void setPrintAfterEachFile(bool on) { printAfterEachFile = on; }
  // Append ColName / ColNumber to the column-title parts (nothing removes a part).
  void setIncludeName();
  void setIncludeNumber();
  // Copies `builder`'s title parts; unit scaling stays equal to the scaleData option.
  void setTestNameBuilder(const TestNameBuilder& builder);
  void setScaleData(bool on);
  void setNumPartsCountedInScan(int count) { numPartsCountedInScan = count; }
  // On: DTR texts feed the test conditions, fill the Last_DTR columns and give one row per
  // condition of a part; also registers DTR.
  void setTestConditionsFromDtr(bool on);
  // "BINS:<n>;<n>..." fills the bin list; otherwise ';'-separated texts whose first occurrence
  // in a DTR text picks the Last_DTR column. Throws std::invalid_argument ("invalid stoi
  // argument") or std::out_of_range ("stoi argument out of range") for a bad bin number.
  void setLastDtrPattern(const std::string& pattern);
  void setIncludeFTR(bool on) { includeFTR = on; }
  void setWriteTestsOnly(bool on) { writeTestsOnly = on; }
  // Sets the flag and empties the selected tests (call before readSelectedTests).
  void setUseSelectedTests(bool on);
  void setTrackTestsByName(bool on) { trackTestsByName = on; }
  // On: while the first read of a two-pass conversion plans (see planTwoPassConversion), PTR,
  // MPR and FTR records of tests the catalogue already knows whole are planned from their
  // leading fields (test number and name, head and site, result counts) and are neither decoded
  // further nor handed to processPtr, processMpr or processFtr; the datalog is the same. For
  // printers whose derived classes leave those three handlers as they are. Off by default.
  void setPlanFromLeadingFields(bool on);

  // Reads a selected-tests file (tab-separated column names, any number of lines), adds the
  // names to the selection, deletes the file, and forgets the accepted tests.
  void readSelectedTests(const std::string& fileName, std::vector<std::string>& messages);

  // --- typed access ------------------------------------------------------------------------
  // The datalog's columns as the next printOutput would lay them out (over the tests it would
  // give columns to).
  vantu::DatalogColumnPlan columnPlan();
  // Visits, cell by cell under the plan's columns, the part rows the next printOutput would
  // write for the parts filed so far (one per part, or per part and condition), without
  // writing anything; the parts stay filed. Each cell is what the datalog would print there.
  // Multi-result rows are not visited. Returns the plan the cells follow.
  vantu::DatalogColumnPlan visitPartRows(vantu::DatalogCellVisitor& visitor);
  // The same, with the result cells of the block's columns written into `block` (see
  // ResultBlock) instead of visited; `visitor` owns the block.
  vantu::DatalogColumnPlan visitPartRows(vantu::DatalogCellVisitor& visitor,
                                         vantu::ResultBlock& block);

  // --- observers -----------------------------------------------------------------------------
  // The test columns of the last printOutput, in column order.
  const std::vector<vantu::Test*>& getSortedTests() const { return sortedTests; }
  const std::set<std::string>& getSelectedTests() const { return selectedTests; }
  const std::map<std::string, std::string>& getLotData() const { return lotData; }
  const std::vector<std::string>& getLastDtrPatterns() const { return lastDtrPatterns; }
  bool getIncludeDtrWithParametrics() const { return includeDtrWithParametrics; }
  const TestNameBuilder& getTestNameBuilder() const { return testNameBuilder; }
  int getNumPartsCountedInScan() const { return numPartsCountedInScan; }
  bool printsAfterEachFile() const { return printAfterEachFile; }
  // True once a write to the datalog or its closing failed (a full disk, for example).
  bool outputWriteFailed() const { return writeFailed_; }

  // The bin list of setLastDtrPattern and the tests the selection filter accepted.
  const std::set<uint16_t>& getBinList() const { return binList_; }
  const std::set<vantu::Test*>& getAcceptedTests() const { return acceptedTests_; }
  // The test conditions of this printer's inputs.
  const vantu::TestConditionManager& testConditions() const { return conditions_; }

 protected:
  // The selection filter of the test-record handlers: true when `test` takes no results.
  bool isExcludedBySelection(vantu::Test* test);
  // Puts `text` in the Last_DTR slot of the first pattern it contains, on `part` or (null) on
  // the next open part in turn.
  void storeLastDtr(vantu::Part* part, const std::string& text);
  // Builds sortedTests: every non-excluded test, by creation sequence.
  void buildSortedTests();
  // The tests that get columns, in column order; with `report`, null entries are reported.
  void collectSortedTests(std::vector<vantu::Test*>& tests, bool report);

  bool includeDtrWithParametrics = false;
  bool rowsPerCondition = false;
  vantu::SubLotInsertion* headerInsertion = nullptr;
  bool deleteEmptyColumns = false;
  bool putParametricsInFile = true;
  bool preferTestSummaryNames = false;
  bool putLimitsInFile = false;
  bool putMultiParametricsInFile = false;
  bool includeMultiWithParametrics = false;
  bool putPFColumns = false;
  bool makeLimitsFile = false;
  bool printAfterEachFile = false;
  bool hasPartText = false;
  bool atrPresent = false;
  int32_t waferColumnCount = 0;
  std::set<std::string> equipmentPresent;
  std::map<uint16_t, vantu::Bin*> hardBins;  // owned
  std::map<uint16_t, vantu::Bin*> softBins;  // owned
  TestNameBuilder testNameBuilder;
  bool scaleData = false;
  int32_t numPartsCountedInScan = 0;
  bool testConditionsFromDtr = false;
  std::vector<std::string> lastDtrPatterns;
  std::map<std::string, std::string> lotData;
  bool includeFTR = false;
  bool writeTestsOnly = false;
  bool useSelectedTests = false;
  std::set<std::string> selectedTests;
  std::vector<vantu::Test*> sortedTests;

 private:
  // Scope of one public writing operation: the writer keeps its bytes while operations nest
  // and hands them to the FILE* when the outermost one ends.
  class Writing {
   public:
    explicit Writing(DataLogCsvPrinter& printer) : printer_(printer) { ++printer_.writingDepth_; }
    ~Writing() {
      if (--printer_.writingDepth_ == 0) printer_.flushWriter();
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    DataLogCsvPrinter& printer_;
  };
  // --- column plan (column_plan.cc) ---------------------------------------------------------
  // The one rule for the datalog's columns over `tests`. Leading cells follow `leading`'s
  // sub-lot and tester, X and Y `xyInsertion`'s coordinates; with `freshWafers` the wafer
  // columns follow the wafers now, otherwise what the header wrote. Without `freshWafers`, once
  // a header is written, the plan is the header's (see headerColumns_).
  std::shared_ptr<const vantu::datalog::ColumnList> buildColumnList(
      const std::vector<vantu::Test*>& tests, const vantu::SubLotInsertion* leading,
      const vantu::SubLotInsertion* xyInsertion, bool freshWafers);
  static void appendLeadingColumns(vantu::datalog::ColumnList& list,
                                   const vantu::SubLotInsertion* insertion);
  // Appends the columns of one test; true when the header has a data column for it.
  bool appendTestColumns(vantu::datalog::ColumnList& list, vantu::Test* test);
  // The insertion whose sub-lot and tester decide a row's leading cells: the header's, or
  // before any header the current one (which a header written now would name).
  const vantu::SubLotInsertion* rowLeadingInsertion() const {
    return headerInsertion != nullptr ? headerInsertion : currentInsertion;
  }
  // The plan of printOutput when `tests` is its list, otherwise one made for this call.
  std::shared_ptr<const vantu::datalog::ColumnList> columnsFor(
      const std::vector<vantu::Test*>& tests, bool forHeader);
  std::shared_ptr<const vantu::datalog::ColumnList> planForNextOutput(
      std::vector<vantu::Test*>& tests);
  // forEachFiledPart, with the record state a second read of a two-pass conversion starts from.
  bool walkFiledParts(const std::function<void(vantu::Part*)>& visit);
  // Calls `row(part, condition)` for every part row printOutput writes, in order.
  void forEachPartRow(const std::function<void(vantu::Part*, const std::string&)>& row);
  // --- row cells (row_cells.cc) -------------------------------------------------------------
  // The cells of one row under a column plan; every row writer and the typed visit use it.
  class RowCells;
  // The bytes of a run of row cells whose values depend only on two keys (an insertion; a site
  // and an insertion), kept while printOutput writes rows.
  struct CellCache {
    const void* key1 = nullptr;
    const void* key2 = nullptr;
    bool valid = false;
    bool hasCells = false;
    std::string bytes;
    bool holds(const void* k1, const void* k2) const { return valid && key1 == k1 && key2 == k2; }
  };
  // `block`, `places`: the blocks, and the block and mark column of each of the list's columns
  // (-1 outside them); null: every cell goes to the visitor.
  void visitRowCells(vantu::Part* part, const std::string& condition,
                     const vantu::datalog::ColumnList& list, vantu::DatalogCellVisitor& visitor,
                     const vantu::ResultBlock* block = nullptr,
                     vantu::BlockPlaces* places = nullptr);
  // The date and time cells of an insertion's start time. The texts of the last start time
  // asked for are kept: working out a local time costs microseconds, and a typed visit asks
  // once per row. Valid until the next call.
  void startTimeTexts(const vantu::SubLotInsertion& insertion, const std::string*& date,
                      const std::string*& time);
  // Writes one CSV row of `row`'s cells and its line end.
  void writeRow(RowCells& row, vantu::OutputBuffer& out);
  // The insertion's own file name becomes the current one (the data file cell of a row without
  // an insertion shows the last one).
  void noteRowInsertion(const vantu::SubLotInsertion* insertion);

  // The writer bound to `out` (flushing what was pending for another FILE*).
  vantu::OutputBuffer& writerFor(FILE* out);
  // Hands pending datalog bytes to standard output before a diagnostic line goes there.
  void flushBeforeStdout();
  // One diagnostic line, after the datalog bytes pending for standard output.
  void note(vantu::DiagnosticLevel level, const std::string& line);
  void flushWriter();
  void printHeaderNoFlush(FILE* out, const std::vector<vantu::Test*>& tests);
  void printPartNoFlush(vantu::Part* part, FILE* out, const vantu::datalog::ColumnList& list,
                        const std::string& condition);
  void printPartMultiResultsNoFlush(vantu::Part* part, FILE* out,
                                    const vantu::datalog::ColumnList& list,
                                    const std::string& condition);
  void printLimitsNoFlush(FILE* out, const vantu::datalog::ColumnList& list);
  void makeLimitsFileFor(std::vector<std::string>& messages);
  void writeLimitsLine(vantu::Test* test, vantu::OutputBuffer& out, const std::string& name);
  // Column title of a test (cached per printOutput).
  const std::string& columnName(vantu::Test* test);
  vantu::Bin* binFor(std::map<uint16_t, vantu::Bin*>& bins, int kind, uint16_t number);
  void deleteFiledParts();

  // The reader's record peek while planning from leading fields (`context` is the printer):
  // true when the record was planned here, false to have it decoded and handled as usual.
  static bool planFromLeadingFields(void* context, unsigned key, const unsigned char* data,
                                    int length, int byteOrder);
  // Each plans one record of its type whose test is known whole, or returns false having
  // changed nothing (a record cut short, an unknown test, or one the record still teaches).
  bool planPtr(const unsigned char* data, int length, int byteOrder);
  bool planMpr(const unsigned char* data, int length, int byteOrder);
  bool planFtr(const unsigned char* data, int length, int byteOrder);
  // What planning keeps of a test record of the known `test`: the selection filter's verdict
  // and the open part of (head, site). `partFirst`: the part is found before the filter (FTR).
  void planTestRecord(vantu::Test* test, unsigned char head, unsigned char site, bool partFirst);

  bool planFromLeadingFields_ = false;
  std::string plannedName_;  // TEST_TXT of the record being planned (its storage is reused)

  std::unique_ptr<vantu::OutputBuffer> writer_;
  int writingDepth_ = 0;
  bool writeFailed_ = false;
  std::map<const vantu::Test*, std::string> nameCache_;
  // The header left the wafer, part-text and Last_DTR columns out (deleteEmptyColumns with
  // multi-result rows); rows then leave those cells out too.
  bool lotGroupCut_ = false;
  // The plan of the header last written. Until finish, rows printed later (printOutput after each
  // entry of a zip archive, or a host's) follow it, so every row keeps the header's cells.
  std::shared_ptr<const vantu::datalog::ColumnList> headerColumns_;
  // The column plan of the running printOutput, made over `planTests_` (null outside it).
  std::shared_ptr<const vantu::datalog::ColumnList> plan_;
  const std::vector<vantu::Test*>* planTests_ = nullptr;
  // Leading cells of the last insertion and lot range cells of the last (site, insertion),
  // reused while printOutput writes rows (rowCachesOn_).
  bool rowCachesOn_ = false;
  bool spillReadFailed_ = false;  // filed parts could not be read back from their temporary file
  bool startTimeKnown_ = false;
  int64_t startTimeOf_ = 0;  // the start time of startDate_ and startTime_
  std::string startDate_, startTime_;
  CellCache leadingCache_;
  CellCache lotCache_;
  std::unique_ptr<vantu::OutputBuffer> scratch_;
  // Condition sets of "COND:" DTR texts; rows keep their keys.
  vantu::TestConditionManager conditions_;
  // Tests accepted by the selected-tests filter since the last readSelectedTests.
  std::set<vantu::Test*> acceptedTests_;
  // Bin numbers of a "BINS" Last_DTR pattern.
  std::set<uint16_t> binList_;
};

#endif  // VANTU_DATALOG_DATALOG_CSV_PRINTER_H_
