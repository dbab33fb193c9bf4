// Fuzz target: reads the input from memory as plain, gzip or zip STDF bytes (whichever its first
// bytes make it), through a consumer that touches every field of every record it receives, or
// through the per-type callbacks. The first byte chooses the options: bit 0 every record (else a
// few registered types), bit 1 callbacks instead of a consumer, bit 2 stopReading after
// (byte >> 3) records. Checks that the read's boolean result and its outcome agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "input/stdf_reader.h"

namespace {

using namespace vantu;

FILE* sink() {
  static FILE* file = std::fopen("/dev/null", "wb");
  return file;
}

fuzz::ChecksumEncoder& callbackEncoder() {
  static fuzz::ChecksumEncoder encoder;
  return encoder;
}

template <typename Record>
void onRecord(Record* record) {
  fuzz::touchRecord(record, sink(), kLittleEndian, callbackEncoder());
}

// The reader of the current input, for the callbacks that stop it.
StdfReader* currentReader = nullptr;
int stopAfter = -1;
int delivered = 0;

void countAndMaybeStop() {
  if (++delivered == stopAfter && currentReader != nullptr) currentReader->stopReading();
}

class StoppingUser : public fuzz::TouchingUser {
 public:
  using TouchingUser::TouchingUser;
  void processPtr(PTR* r) override {
    TouchingUser::processPtr(r);
    countAndMaybeStop();
  }
  void processPir(PIR* r) override {
    TouchingUser::processPir(r);
    countAndMaybeStop();
  }
  void processPrr(PRR* r) override {
    TouchingUser::processPrr(r);
    countAndMaybeStop();
  }
};

void onPtr(PTR* r) {
  onRecord(r);
  countAndMaybeStop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t options = input.takeOptions();

  StdfReader reader;
  StoppingUser user(sink());
  currentReader = &reader;
  delivered = 0;
  stopAfter = (options & 4) != 0 ? options >> 3 : -1;
  if ((options & 1) != 0) {
    reader.setUseAllRecords(true);
  } else {
    for (RecordCode code : {kPir, kPrr, kDtr, kGdr, kMpr, kFtr, kTsr}) {
      reader.registerInterest(code.type, code.subtype);
    }
  }
  if ((options & 2) != 0) {
    reader.setFarCallback(onRecord<FARRecord>);
    reader.setMirCallback(onRecord<MIR>);
    reader.setMrrCallback(onRecord<MRR>);
    reader.setHbrCallback(onRecord<HBR>);
    reader.setSbrCallback(onRecord<SBR>);
    reader.setPtrCallback(onPtr);
    reader.setPirCallback(onRecord<PIR>);
    reader.setPrrCallback(onRecord<PRR>);
  } else {
    reader.setUser(&user);
  }
  std::string result;
  const bool ok = reader.readFile(input.data(), input.size(), "fuzz.stdf", result);
  currentReader = nullptr;

  const ReadOutcome& outcome = reader.getLastOutcome();
  if (!ok && outcome.status == ReadStatus::Success)
    fuzz::fail("a failed read has a success outcome");
  if (outcome.damage == DamageKind::None) {
    if (outcome.status == ReadStatus::Damaged) fuzz::fail("a damaged read names no damage");
  } else if (outcome.damagedInput.empty()) {
    fuzz::fail("the first damage names no input");
  } else if ((outcome.damageRecord < 1) != (outcome.damageOffset < 0)) {
    // Both are -1 only for damage with no place in a stream (an unreadable archive entry list);
    // an archive's damage names its entry, a plain input its own name.
    fuzz::fail("the first damage has half a place");
  }
  if (outcome.invalidRecords > 0 && outcome.damage == DamageKind::None) {
    fuzz::fail("invalid records without damage");
  }
  return 0;
}
