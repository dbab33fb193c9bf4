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

#include "fuzz_support.h"
#include "records/records.h"

namespace {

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
  vantu::fuzz::FuzzInput input(data, size);
  const uint8_t type = input.takeOptions();
  const uint8_t options = input.takeOptions();
  size_t length = input.size();
  if (length > 65535) length = 65535;  // REC_LEN is two bytes
  std::unique_ptr<vantu::StdfRecord> record = MakeRecord(type);
  int byteOrder = (options & 0x7F) % 3;
  record->readRecord(byteOrder, input.data(), static_cast<int>(length));

  vantu::fuzz::ChecksumEncoder encoder;
  encoder.silent = (options & 0x80) != 0;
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
