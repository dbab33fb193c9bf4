// One full sample record per STDF V4 record type, with every field set to a non-default value,
// and a check of the decoded fields. Shared by the record tests.
#ifndef VANTU_TESTS_RECORDS_RECORD_SAMPLES_H_
#define VANTU_TESTS_RECORDS_RECORD_SAMPLES_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "support/stdf_builder.h"

namespace vantu::testing {

struct RecordSample {
  const char* name;
  RecordCode code;
  std::function<std::unique_ptr<StdfRecord>()> make;
  // Appends the record's fields (data bytes only) to an open record of the builder.
  std::function<void(StdfBuilder&)> build;
  // Expects the values `build` wrote (gtest assertions).
  std::function<void(StdfRecord&)> check;
  // Bit counts of the record's D*n fields, in order, for the encoder.
  std::vector<unsigned short> dnBits;
};

// The 25 samples in table order.
const std::vector<RecordSample>& RecordSamples();

// The data bytes (header excluded) of a sample in the given byte order.
std::vector<unsigned char> SampleData(const RecordSample& sample, int byteOrder);

}  // namespace vantu::testing

#endif  // VANTU_TESTS_RECORDS_RECORD_SAMPLES_H_
