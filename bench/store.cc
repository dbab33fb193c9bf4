// Data store throughput and memory: files parts of many parametric results through the store's
// own operations (find-or-create test, open part, add value and pass/fail, file, close), as the
// datalog printer does for each PTR and PRR.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "input/stdf_reader.h"
#include "records/records.h"
#include "store/stdf_data_store.h"

namespace {

using vantu::Part;
using vantu::PTR;
using vantu::Test;

class BenchStore : public vantu::StdfDataStore {
 public:
  explicit BenchStore(vantu::StdfReader& reader) : StdfDataStore(reader, nullptr) {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void file(Part* part) { addPart(part, currentInsertion); }
};

// Little-endian PTR data bytes (without the record header).
std::string PtrData(uint32_t number, float result, const std::string& name, bool withLimits) {
  std::string data;
  auto put = [&data](const void* value, size_t size) {
    data.append(static_cast<const char*>(value), size);
  };
  auto putText = [&data](const std::string& text) {
    data.push_back(static_cast<char>(text.size()));
    data += text;
  };
  const char flags[4] = {1, 1, 0, 0};  // HEAD_NUM, SITE_NUM, TEST_FLG, PARM_FLG
  put(&number, 4);
  put(flags, 4);
  put(&result, 4);
  putText(name);
  if (withLimits) {
    const float low = 0.0f, high = 10.0f;
    putText("");           // ALARM_ID
    data.append(4, '\0');  // OPT_FLAG and the three scales
    put(&low, 4);
    put(&high, 4);
    putText("V");
  }
  return data;
}

// One decoded PTR per test, as the reader would hand them over (limits on the first only).
std::vector<std::unique_ptr<PTR>> MakePtrs(int tests, bool withLimits) {
  std::vector<std::unique_ptr<PTR>> ptrs;
  for (int i = 0; i < tests; ++i) {
    std::string data = PtrData(static_cast<uint32_t>(1000 + i), 1.0f + static_cast<float>(i),
                               "TEST_" + std::to_string(i) + "_VDD_MAX", withLimits);
    auto ptr = std::make_unique<PTR>();
    ptr->readRecord(vantu::kLittleEndian, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    ptrs.push_back(std::move(ptr));
  }
  return ptrs;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// CPU time of the calling thread: the machine may be shared, wall time then says little.
double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

struct FilingFigures {
  double nsPerResult;
  double cpuNsPerResult;
  double bytesPerResult;
};

// Files `partCount` parts of one PTR result (and pass/fail entry) per test through a fresh
// store, the way the printer's PTR and PRR handlers do, and measures time and live heap.
FilingFigures FileParts(int partCount, const std::vector<std::unique_ptr<PTR>>& first,
                        const std::vector<std::unique_ptr<PTR>>& later, bool passFail) {
  vantu::StdfReader reader;
  auto store = std::make_unique<BenchStore>(reader);
  const size_t testCount = first.size();
  const size_t before = HeapInUse();
  const auto started = std::chrono::steady_clock::now();
  const double cpuStarted = ThreadCpuNs();
  for (int p = 0; p < partCount; ++p) {
    const short site = static_cast<short>(p % 4);
    const auto& ptrs = p == 0 ? first : later;
    Part* part = nullptr;
    for (size_t t = 0; t < testCount; ++t) {
      PTR* ptr = ptrs[t].get();
      Test* test = store->findOrCreateTest(ptr);
      part = store->getOrCreatePart(ptr->getHead_num(), site);
      part->addTestResultsMember(test, ptr->getResult());
      if (passFail) part->addTestPFResultsMember(test, true);
    }
    part->setId(std::to_string(p));
    store->file(part);
    store->closeOpenPart(1, site);
  }
  const auto finished = std::chrono::steady_clock::now();
  const double cpuFinished = ThreadCpuNs();
  // Filing only grows the live data, so the heap in use at the end is its peak.
  const double results = double(partCount) * double(testCount);
  FilingFigures figures;
  figures.nsPerResult =
      std::chrono::duration<double, std::nano>(finished - started).count() / results;
  figures.cpuNsPerResult = (cpuFinished - cpuStarted) / results;
  figures.bytesPerResult = static_cast<double>(HeapInUse() - before) / results;
  benchmark::DoNotOptimize(store.get());
  return figures;
}

// Arguments: parts, results per part, pass/fail entries on (1) or off (0), and warm (1): memory
// already faulted in by an earlier run (page faults are costly on virtual machines and say
// nothing about the store), or cold (0): first touch of the memory included.
void BM_FileParts(benchmark::State& state) {
  const int partCount = static_cast<int>(state.range(0));
  const int testCount = static_cast<int>(state.range(1));
  const bool passFail = state.range(2) != 0;
  const bool warm = state.range(3) != 0;
  // Freed memory stays with the allocator, so a warm run reuses faulted-in pages.
  mallopt(M_TRIM_THRESHOLD, warm ? 1 << 30 : 128 * 1024);
  auto first = MakePtrs(testCount, true);
  auto later = MakePtrs(testCount, false);
  FilingFigures figures{};
  for (auto _ : state) {
    state.PauseTiming();
    if (warm) {
      FileParts(partCount, first, later, passFail);
    } else {
      malloc_trim(0);
    }
    state.ResumeTiming();
    figures = FileParts(partCount, first, later, passFail);
  }
  state.counters["ns_per_result"] = figures.nsPerResult;
  state.counters["cpu_ns_per_result"] = figures.cpuNsPerResult;
  state.counters["bytes_per_result"] = figures.bytesPerResult;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_FileParts)
    ->ArgNames({"parts", "tests", "pf", "warm"})
    ->Args({100000, 200, 1, 1})
    ->Args({100000, 200, 0, 1})
    ->Args({100000, 200, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
