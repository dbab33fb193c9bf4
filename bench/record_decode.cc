// Decoding speed of single records, as the reader does it: construct, readRecord, destroy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "support/stdf_builder.h"

namespace {

using vantu::testing::StdfBuilder;

// Cuts the builder's first kHeaderSize bytes, so readRecord gets only the record's data. The
// benchmarks add kHeaderSize back when they report bytes processed.
std::vector<unsigned char> DataOf(const StdfBuilder& b) {
  return std::vector<unsigned char>(b.bytes().begin() + vantu::kHeaderSize, b.bytes().end());
}

std::vector<unsigned char> FullPtr() {
  StdfBuilder b(vantu::kLittleEndian);
  // The second call continues the same record that the first began. Only end() closes it.
  b.begin(vantu::kPtr).u4(1234).u1(1).u1(3).u1(0).u1(0).r4(1.25f).cn("IDD_STANDBY_VDDCORE");
  b.cn("").u1(0x0E).i1(-3).i1(-3).i1(-3).r4(0.5f).r4(2.5f).cn("mA").cn("%9.3f").cn("%9.3f");
  b.cn("%9.3f").r4(0.0f).r4(3.0f).end();
  return DataOf(b);
}

std::vector<unsigned char> ShortPtr() {
  StdfBuilder b(vantu::kLittleEndian);
  // Same leading fields as FullPtr, but the record ends after the test text. The data holds none
  // of the fields that follow it.
  b.begin(vantu::kPtr).u4(1234).u1(1).u1(3).u1(0).u1(0).r4(1.25f).cn("IDD_STANDBY_VDDCORE");
  b.end();
  return DataOf(b);
}

std::vector<unsigned char> Mpr64() {
  StdfBuilder b(vantu::kLittleEndian);
  // Both counts are 64. The 32 bytes that follow hold the 64 return states at two per byte, then
  // come 64 results.
  b.begin(vantu::kMpr).u4(4321).u1(1).u1(2).u1(0).u1(0).u2(64).u2(64);
  for (int i = 0; i < 32; ++i) b.u1(0x10);
  for (int i = 0; i < 64; ++i) b.r4(0.001f * static_cast<float>(i));
  b.cn("LEAKAGE_ALL_PINS").cn("").u1(0x02).i1(-6).i1(-6).i1(-6).r4(-1e-6f).r4(1e-6f);
  b.r4(0.0f).r4(0.0f);
  // Pin indexes 1 to 64, one per result.
  for (int i = 0; i < 64; ++i) b.u2(static_cast<uint16_t>(i + 1));
  b.cn("A").cn("V").cn("").cn("").cn("").r4(0.0f).r4(0.0f).end();
  return DataOf(b);
}

std::vector<unsigned char> Ftr() {
  StdfBuilder b(vantu::kLittleEndian);
  b.begin(vantu::kFtr).u4(5001).u1(1).u1(1).u1(0x80).u1(0).u4(1000).u4(0).u4(1).u4(2);
  b.i4(0).i4(0).i2(0).u2(4).u2(0);
  // Four indexes follow the count of 4 given above. Their four states are packed two per byte in
  // the last two bytes.
  b.u2(1).u2(2).u2(3).u2(4).u1(0x21).u1(0x43);
  // A 64-bit field takes eight data bytes.
  b.dn(64, {0, 0, 0, 0x10, 0, 0, 0, 1});
  b.cn("scan_chain_1").cn("ts1").cn("").cn("SCAN_CHAIN_TEST").cn("").cn("").cn("");
  b.u1(1).dn(0, {}).end();
  return DataOf(b);
}

template <typename Record>
void DecodeNew(benchmark::State& state, const std::vector<unsigned char>& data) {
  // Stored as an int because readRecord takes the length as an int.
  const int length = static_cast<int>(data.size());
  for (auto _ : state) {
    // A fresh object each iteration, so allocation, construction and destruction are timed along
    // with the decode.
    std::unique_ptr<Record> record(new Record());
    record->readRecord(vantu::kLittleEndian, data.data(), length);
    // Keeps the decoded record observable, so the decode cannot be optimised away.
    benchmark::DoNotOptimize(record.get());
  }
  // Counts the header bytes as well, so the throughput is per whole record as it sits in a file,
  // even though only the data is decoded.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (length + vantu::kHeaderSize));
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeFullPtr(benchmark::State& state) {
  DecodeNew<vantu::PTR>(state, FullPtr());
}
void BM_DecodeShortPtr(benchmark::State& state) {
  DecodeNew<vantu::PTR>(state, ShortPtr());
}
void BM_DecodeMpr64Results(benchmark::State& state) {
  DecodeNew<vantu::MPR>(state, Mpr64());
}
void BM_DecodeFtr(benchmark::State& state) {
  std::vector<unsigned char> data = Ftr();
  const int length = static_cast<int>(data.size());
  for (auto _ : state) {
    std::unique_ptr<vantu::FTR> record(new vantu::FTR());
    record->clear();  // as the reader does before decoding
    record->readRecord(vantu::kLittleEndian, data.data(), length);
    benchmark::DoNotOptimize(record.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (length + vantu::kHeaderSize));
  state.SetItemsProcessed(state.iterations());
}

// One object decodes every record in turn (reset() keeps the strings' storage).
void BM_DecodeFullPtrReused(benchmark::State& state) {
  std::vector<unsigned char> data = FullPtr();
  const int length = static_cast<int>(data.size());
  vantu::PTR record;
  for (auto _ : state) {
    // Unlike DecodeNew, the object lives across iterations. Each decode starts from a reset record
    // instead of a new one.
    record.reset();
    record.readRecord(vantu::kLittleEndian, data.data(), length);
    benchmark::DoNotOptimize(&record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (length + vantu::kHeaderSize));
  state.SetItemsProcessed(state.iterations());
}

// The reader's path for PTRs: one object, readRecordReused (defaults restored and unchanged texts
// kept in one pass). `full` PTRs carry the same texts record after record, as parallel sites do.
void PtrReader(benchmark::State& state, const std::vector<unsigned char>& data) {
  const int length = static_cast<int>(data.size());
  vantu::PTR record;
  for (auto _ : state) {
    // No separate reset call here, unlike BM_DecodeFullPtrReused. The same object is handed each
    // record in turn.
    record.readRecordReused(vantu::kLittleEndian, data.data(), length);
    benchmark::DoNotOptimize(&record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (length + vantu::kHeaderSize));
  state.SetItemsProcessed(state.iterations());
}
void BM_DecodeFullPtrReader(benchmark::State& state) {
  PtrReader(state, FullPtr());
}
void BM_DecodeShortPtrReader(benchmark::State& state) {
  // The short record leaves out every text after the test text, so this times the reused path with
  // little text to keep.
  PtrReader(state, ShortPtr());
}

// All seven benchmarks run with the library's default iteration counts.
BENCHMARK(BM_DecodeFullPtr);
BENCHMARK(BM_DecodeFullPtrReused);
BENCHMARK(BM_DecodeShortPtr);
BENCHMARK(BM_DecodeMpr64Results);
BENCHMARK(BM_DecodeFtr);
BENCHMARK(BM_DecodeFullPtrReader);
BENCHMARK(BM_DecodeShortPtrReader);

}  // namespace

BENCHMARK_MAIN();
