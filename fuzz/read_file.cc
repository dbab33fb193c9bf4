// Fuzz target: writes the input to a temporary file and reads it with useAllRecords (as a plain,
// gzip or zip file, whichever its first bytes make it) through a consumer that touches every
// field of every record it receives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "input/stdf_user.h"
#include "platform/platform.h"
#include "records/records.h"

namespace {

using namespace vantu;

// Encodes nothing but folds every value into a checksum, so that writing a record back reads
// every one of its fields.
class ChecksumEncoder : public FieldReader {
 public:
  unsigned long sum = 0;
  void writeCn(std::vector<unsigned char>&, const std::string& v, int, int) override { text(v); }
  void writeU1(std::vector<unsigned char>&, unsigned char v, int, int) override { add(v); }
  void writeB1(std::vector<unsigned char>&, unsigned char v, int, int) override { add(v); }
  void writeC1(std::vector<unsigned char>&, const std::string& v, int, int) override { text(v); }
  void writeI1(std::vector<unsigned char>&, char v, int, int) override {
    add(static_cast<unsigned char>(v));
  }
  void writeDn(std::vector<unsigned char>&, const unsigned char* block, int, int) override {
    add(block != nullptr);
  }
  void writeN1(std::vector<unsigned char>&, unsigned char v, int, int) override { add(v); }
  void endN1(int count, std::vector<unsigned char>&) override { add(static_cast<unsigned>(count)); }
  void writeI2(std::vector<unsigned char>&, short v, int, int) override {
    add(static_cast<unsigned short>(v));
  }
  void writeR8(std::vector<unsigned char>&, double v, int) override { add(v == v); }
  void writeU2(std::vector<unsigned char>&, unsigned short v, int, int) override { add(v); }
  void writeBn(std::vector<unsigned char>&, const std::string& v, int, int) override { text(v); }
  void writeU4(std::vector<unsigned char>&, unsigned long v, int) override { add(v); }
  void writeI4(std::vector<unsigned char>&, int v, int) override { add(static_cast<unsigned>(v)); }
  void writeR4(std::vector<unsigned char>&, float v, int) override { add(v == v); }

 private:
  void add(unsigned long v) { sum = sum * 31 + v; }
  void text(const std::string& v) {
    for (char c : v) add(static_cast<unsigned char>(c));
  }
};

// Writes every record back through the checksum encoder and reads its names and test view.
class TouchingUser : public StdfUser {
 public:
  explicit TouchingUser(FILE* sink) : sink_(sink) {}
  unsigned long sum() const { return encoder_.sum; }

  void start(const std::string& fileName, const std::string& containerName) override {
    encoder_.sum += fileName.size() + containerName.size();
  }
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>& messages) override { encoder_.sum += messages.size(); }
  void processFar(FARRecord* r) override { touch(r); }
  void processAtr(ATR* r) override { touch(r); }
  void processMir(MIR* r) override { touch(r); }
  void processMrr(MRR* r) override { touch(r); }
  void processPcr(PCR* r) override { touch(r); }
  void processSbr(SBR* r) override { touch(r); }
  void processHbr(HBR* r) override { touch(r); }
  void processPmr(PMR* r) override { touch(r); }
  void processPgr(PGR* r) override { touch(r); }
  void processPlr(PLR* r) override { touch(r); }
  void processRdr(RDR* r) override { touch(r); }
  void processSdr(SDR* r) override { touch(r); }
  void processWir(WIR* r) override { touch(r); }
  void processWrr(WRR* r) override { touch(r); }
  void processWcr(WCR* r) override { touch(r); }
  void processPir(PIR* r) override { touch(r); }
  void processPrr(PRR* r) override { touch(r); }
  void processTsr(TSR* r) override { touch(r); }
  void processPtr(PTR* r) override { touchTest(r, r); }
  void processMpr(MPR* r) override { touchTest(r, r); }
  void processFtr(FTR* r) override { touchTest(r, r); }
  void processDtr(DTR* r) override {
    touch(r);
    encoder_.sum += static_cast<unsigned long>(r->getRecordNumber());
  }
  void processGdr(GDR* r) override { touch(r); }
  void processEps(EPS* r) override { touch(r); }
  void processBps(BPS* r) override { touch(r); }
  void changeOutputFileName(const std::string& name) override { output_ = name; }
  std::string getOutputFileName() const override { return output_; }

 private:
  void touch(StdfRecord* r) {
    r->writeRecord(sink_, kLittleEndian, encoder_);
    encoder_.sum += r->getDescription().size() + r->getAttributeNames().size();
  }
  void touchTest(StdfRecord* r, TR* test) {
    touch(r);
    encoder_.sum += test->getTest_num() + test->getTest_txt().size() + test->getUnits().size();
  }

  FILE* sink_;
  ChecksumEncoder encoder_;
  std::string output_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "wb");
  static const std::string path = vantu::platform::tempDirectory() + "vantu-fuzz-read-file-" +
                                  std::to_string(static_cast<long>(getpid())) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  vantu::StdfReader reader;
  TouchingUser user(sink);
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  std::string result;
  reader.readFile(path.c_str(), result);
  std::remove(path.c_str());
  return static_cast<int>(user.sum() & 0);
}
