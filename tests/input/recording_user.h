// Test consumers for the reader: one that writes a line per event, one that only counts.
#ifndef VANTU_TESTS_INPUT_RECORDING_USER_H_
#define VANTU_TESTS_INPUT_RECORDING_USER_H_

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/stdf_user.h"
#include "records/records.h"

namespace vantu::testing {

// Writes one line per call into `events`: "start a|b", "FAR 2 4", "PTR 7 1.5 name", ...
class RecordingUser : public StdfUser {
 public:
  // Every callback appends here in call order, including start, finish, printOutput and
  // output-name lines.
  std::vector<std::string> events;
  // Set by changeOutputFileName and returned by getOutputFileName.
  std::string outputName;
  // Called after every record line is written (for tests that act during a read).
  std::function<void(const std::string&)> onRecord;

  // The events that are records (no start/printOutput/finish/output-name lines).
  std::vector<std::string> records() const {
    // Keeps every event except those with the four non-record prefixes. No record line begins with
    // them, since each starts with a record name such as "PTR ".
    std::vector<std::string> out;
    for (const auto& e : events) {
      // rfind(x, 0) == 0 is a prefix test.
      if (e.rfind("start ", 0) != 0 && e.rfind("printOutput", 0) != 0 &&
          e.rfind("finish", 0) != 0 && e.rfind("output ", 0) != 0) {
        out.push_back(e);
      }
    }
    return out;
  }

  void start(const std::string& fileName, const std::string& containerName) override {
    events.push_back("start " + fileName + "|" + containerName);
  }
  bool finish(std::vector<std::string>& messages) override {
    // Logs only how many messages it got and leaves them unchanged; returning true lets the read
    // carry on as a successful finish.
    events.push_back("finish " + std::to_string(messages.size()));
    return true;
  }
  void printOutput(std::vector<std::string>& messages) override {
    events.push_back("printOutput " + std::to_string(messages.size()));
  }
  void processFar(FARRecord* r) override {
    // The CPU type comes first, then the STDF version, so a little-endian sample gives "FAR 2 4".
    add("FAR " + std::to_string(r->getCpu_type()) + " " + std::to_string(r->getStdf_ver()));
  }
  void processAtr(ATR* r) override { add("ATR " + r->getCmd_line()); }
  void processMir(MIR*) override { add("MIR"); }
  void processMrr(MRR* r) override { add("MRR " + r->getDisp_cod()); }
  void processPcr(PCR*) override { add("PCR"); }
  void processSbr(SBR*) override { add("SBR"); }
  void processHbr(HBR*) override { add("HBR"); }
  void processPmr(PMR*) override { add("PMR"); }
  void processPgr(PGR*) override { add("PGR"); }
  void processPlr(PLR*) override { add("PLR"); }
  void processRdr(RDR* r) override { add("RDR " + std::to_string(r->getNum_bins())); }
  void processSdr(SDR* r) override { add("SDR " + r->getHand_id()); }
  void processWir(WIR*) override { add("WIR"); }
  void processWrr(WRR*) override { add("WRR"); }
  void processWcr(WCR*) override { add("WCR"); }
  void processPir(PIR* r) override {
    add("PIR " + std::to_string(r->getHead_num()) + " " + std::to_string(r->getSite_num()));
  }
  void processPrr(PRR* r) override { add("PRR " + std::to_string(r->getHard_bin())); }
  void processTsr(TSR* r) override { add("TSR " + std::to_string(r->getTest_num())); }
  // The stream's default float format drops trailing zeros, so 2.0f prints as "2" and 1.5f as
  // "1.5". The test number always follows "PTR ", where RecoveryTest reads it back.
  void processPtr(PTR* r) override {
    std::ostringstream line;
    line << "PTR " << r->getTest_num() << " " << r->getResult() << " " << r->getTest_txt();
    add(line.str());
  }
  void processMpr(MPR* r) override { add("MPR " + std::to_string(r->getTest_num())); }
  void processFtr(FTR* r) override { add("FTR " + std::to_string(r->getTest_num())); }
  void processDtr(DTR* r) override {
    // The record number counts every header read, not only the dispatched ones, so the sample's
    // DTR is "#6" even when it is the only record selected.
    add("DTR " + r->getText_dat() + " #" + std::to_string(r->getRecordNumber()));
  }
  void processGdr(GDR* r) override { add("GDR " + std::to_string(r->getFld_cnt())); }
  void processEps(EPS*) override { add("EPS"); }
  void processBps(BPS* r) override { add("BPS " + r->getSeq_name()); }
  void changeOutputFileName(const std::string& name) override {
    outputName = name;
    // Logged as an "output " event, which records() leaves out.
    events.push_back("output " + name);
  }
  std::string getOutputFileName() const override { return outputName; }

 private:
  // Only the record handlers come here, so onRecord sees record lines only. The line is stored
  // before the callback runs, so a callback that stops the read still leaves it in events.
  void add(const std::string& line) {
    events.push_back(line);
    if (onRecord) onRecord(line);
  }
};

// Counts the records it receives by description ("PTR" -> n).
class CountingUser : public StdfUser {
 public:
  // operator[] creates a zero entry on first use, so each type's count starts at zero.
  std::map<std::string, long> counts;
  // Adds up the counts of all record types.
  long total() const {
    long sum = 0;
    for (const auto& [name, n] : counts) sum += n;
    return sum;
  }

  // The non-record callbacks do nothing; finish always returns true.
  void start(const std::string&, const std::string&) override {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void processFar(FARRecord*) override { ++counts["FAR"]; }
  void processAtr(ATR*) override { ++counts["ATR"]; }
  void processMir(MIR*) override { ++counts["MIR"]; }
  void processMrr(MRR*) override { ++counts["MRR"]; }
  void processPcr(PCR*) override { ++counts["PCR"]; }
  void processSbr(SBR*) override { ++counts["SBR"]; }
  void processHbr(HBR*) override { ++counts["HBR"]; }
  void processPmr(PMR*) override { ++counts["PMR"]; }
  void processPgr(PGR*) override { ++counts["PGR"]; }
  void processPlr(PLR*) override { ++counts["PLR"]; }
  void processRdr(RDR*) override { ++counts["RDR"]; }
  void processSdr(SDR*) override { ++counts["SDR"]; }
  void processWir(WIR*) override { ++counts["WIR"]; }
  void processWrr(WRR*) override { ++counts["WRR"]; }
  void processWcr(WCR*) override { ++counts["WCR"]; }
  void processPir(PIR*) override { ++counts["PIR"]; }
  void processPrr(PRR*) override { ++counts["PRR"]; }
  void processTsr(TSR*) override { ++counts["TSR"]; }
  void processPtr(PTR*) override { ++counts["PTR"]; }
  void processMpr(MPR*) override { ++counts["MPR"]; }
  void processFtr(FTR*) override { ++counts["FTR"]; }
  void processDtr(DTR*) override { ++counts["DTR"]; }
  void processGdr(GDR*) override { ++counts["GDR"]; }
  void processEps(EPS*) override { ++counts["EPS"]; }
  void processBps(BPS*) override { ++counts["BPS"]; }
  void changeOutputFileName(const std::string&) override {}
  // Always reports an empty output name.
  std::string getOutputFileName() const override { return std::string(); }
};

}  // namespace vantu::testing

#endif  // VANTU_TESTS_INPUT_RECORDING_USER_H_
