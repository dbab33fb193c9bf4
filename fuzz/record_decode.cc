// Fuzz target: decodes arbitrary bytes as one STDF record. The first input byte picks the record
// type, the second the byte order (its value mod 3) and whether the encoder is silent (bit 7);
// the rest are the record's data bytes. The decoded
// record is then read through every route: written back through an encoder that touches every
// field, its names, its TR view and, for a GDR, every value and the text form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"

namespace {

using vantu::FieldReader;

// Encodes nothing but folds every value into a checksum, so every field is read.
class ChecksumEncoder : public FieldReader {
 public:
  unsigned long sum = 0;
  // A silent encoder appends no bytes at all, as a host's encoder may.
  bool silent = false;
  void writeCn(std::vector<unsigned char>& out, const std::string& v, int, int) override {
    for (char c : v) sum += static_cast<unsigned char>(c);
    if (!silent) out.push_back(static_cast<unsigned char>(v.size()));
  }
  void writeU1(std::vector<unsigned char>& out, unsigned char v, int, int) override { add(out, v); }
  void writeB1(std::vector<unsigned char>& out, unsigned char v, int, int) override { add(out, v); }
  void writeC1(std::vector<unsigned char>& out, const std::string& v, int, int) override {
    add(out, v.empty() ? 0 : static_cast<unsigned char>(v[0]));
  }
  void writeI1(std::vector<unsigned char>& out, char v, int, int) override {
    add(out, static_cast<unsigned char>(v));
  }
  // The record passes no length with a D*n block, so only the pointer is looked at.
  void writeDn(std::vector<unsigned char>& out, const unsigned char* block, int, int) override {
    add(out, block ? 1 : 0);
  }
  void writeN1(std::vector<unsigned char>& out, unsigned char v, int, int) override { add(out, v); }
  void endN1(int count, std::vector<unsigned char>&) override {
    sum += static_cast<unsigned>(count);
  }
  void writeI2(std::vector<unsigned char>& out, short v, int, int) override {
    add(out, static_cast<unsigned short>(v));
  }
  void writeR8(std::vector<unsigned char>& out, double v, int) override {
    add(out, static_cast<unsigned long>(v == v));
  }
  void writeU2(std::vector<unsigned char>& out, unsigned short v, int, int) override {
    add(out, v);
  }
  void writeBn(std::vector<unsigned char>& out, const std::string& v, int s, int o) override {
    writeCn(out, v, s, o);
  }
  void writeU4(std::vector<unsigned char>& out, unsigned long v, int) override { add(out, v); }
  void writeI4(std::vector<unsigned char>& out, int v, int) override {
    add(out, static_cast<unsigned>(v));
  }
  void writeR4(std::vector<unsigned char>& out, float v, int) override {
    add(out, static_cast<unsigned long>(v == v));
  }

 private:
  void add(std::vector<unsigned char>& out, unsigned long v) {
    sum = sum * 31 + v;
    if (!silent) out.push_back(static_cast<unsigned char>(v));
  }
};

std::unique_ptr<vantu::StdfRecord> MakeRecord(unsigned index) {
  using namespace vantu;
  switch (index % 25) {
    case 0:
      return std::make_unique<FARRecord>();
    case 1:
      return std::make_unique<ATR>();
    case 2:
      return std::make_unique<MIR>();
    case 3:
      return std::make_unique<MRR>();
    case 4:
      return std::make_unique<PCR>();
    case 5:
      return std::make_unique<HBR>();
    case 6:
      return std::make_unique<SBR>();
    case 7:
      return std::make_unique<PMR>();
    case 8:
      return std::make_unique<PGR>();
    case 9:
      return std::make_unique<PLR>();
    case 10:
      return std::make_unique<RDR>();
    case 11:
      return std::make_unique<SDR>();
    case 12:
      return std::make_unique<WIR>();
    case 13:
      return std::make_unique<WRR>();
    case 14:
      return std::make_unique<WCR>();
    case 15:
      return std::make_unique<PIR>();
    case 16:
      return std::make_unique<PRR>();
    case 17:
      return std::make_unique<TSR>();
    case 18:
      return std::make_unique<PTR>();
    case 19:
      return std::make_unique<MPR>();
    case 20:
      return std::make_unique<FTR>();
    case 21:
      return std::make_unique<BPS>();
    case 22:
      return std::make_unique<EPS>();
    case 23:
      return std::make_unique<GDR>();
    default:
      return std::make_unique<DTR>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) return 0;
  size_t length = size - 2;
  if (length > 65535) length = 65535;  // REC_LEN is two bytes
  std::unique_ptr<vantu::StdfRecord> record = MakeRecord(data[0]);
  int byteOrder = (data[1] & 0x7F) % 3;
  record->readRecord(byteOrder, data + 2, static_cast<int>(length));

  ChecksumEncoder encoder;
  encoder.silent = (data[1] & 0x80) != 0;
  record->writeRecord(sink, byteOrder, encoder);
  volatile size_t names = record->getAttributeNames().size() + record->getDescription().size();
  (void)names;

  if (auto* tr = dynamic_cast<vantu::TR*>(record.get())) {
    encoder.sum += tr->getTest_num() + tr->getTest_txt().size() + tr->getUnits().size();
  }
  if (auto* ftr = dynamic_cast<vantu::FTR*>(record.get())) {
    const unsigned char* pins = ftr->getFail_pin();
    for (int i = 0; i < ftr->getFailPinEntryCount(); ++i) encoder.sum += pins[i];
  }
  if (auto* gdr = dynamic_cast<vantu::GDR*>(record.get())) {
    std::string text = gdr->toString();
    encoder.sum += text.size();
    for (unsigned short i = 0; i < gdr->getFieldCount(); ++i) {
      encoder.sum += gdr->getFieldType(i) + gdr->getUnsignedValue(i) +
                     static_cast<unsigned long>(gdr->getSignedValue(i));
      if (const char* t = gdr->getText(i)) encoder.sum += std::string(t).size();
    }
  }
  volatile unsigned long keep = encoder.sum;
  (void)keep;
  return 0;
}
