// Datalog output: the printer writing the rows of a lot (printOutput alone), and a whole
// conversion of an STDF file with the settings of LoadStdfSimple (pass/fail columns on).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "datalog/output_buffer.h"
#include "input/stdf_reader.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace {

using vantu::testing::FileSize;
using vantu::testing::StdfBuilder;

// A lot of `parts` parts on 4 sites with `tests` PTRs each (the first PTR of a test carries
// limits and units), bins, and a functional test per part.
std::string MakeLot(int parts, int tests) {
  StdfBuilder b;
  b.far();
  b.begin(vantu::kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1(" ").c1(" ").u2(0).c1(" ");
  b.cn("LOT42").cn("DEVICE").cn("node1").cn("TESTER").cn("PROGRAM").cn("REV3").cn("S1").cn("op");
  for (int i = 0; i < 22; ++i) b.cn("");
  b.end();
  b.begin(vantu::kHbr).u1(255).u1(255).u2(1).u4(0).c1("P").cn("PASS").end();
  b.begin(vantu::kSbr).u1(255).u1(255).u2(1).u4(0).c1("P").cn("GOOD").end();
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  const int sites = 4;
  for (int first = 0; first < parts; first += sites) {
    const int group = parts - first < sites ? parts - first : sites;
    for (int s = 0; s < group; ++s)
      b.begin(vantu::kPir).u1(1).u1(static_cast<uint8_t>(s + 1)).end();
    for (int t = 0; t < tests; ++t) {
      for (int s = 0; s < group; ++s) {
        float value = static_cast<float>(next() % 100000) * 1e-5f - 0.5f;
        uint8_t flags = next() % 50 == 0 ? 0x80 : 0;
        b.begin(vantu::kPtr).u4(static_cast<uint32_t>(1000 + t)).u1(1);
        b.u1(static_cast<uint8_t>(s + 1)).u1(flags).u1(0).r4(value);
        b.cn("TEST_" + std::to_string(t));
        if (first == 0) {
          b.cn("").u1(0).i1(0).i1(0).i1(0).r4(-0.5f).r4(0.5f).cn("V");
        }
        b.end();
      }
    }
    for (int s = 0; s < group; ++s) {
      b.begin(vantu::kFtr).u4(9000).u1(1).u1(static_cast<uint8_t>(s + 1)).u1(0).u1(0xFF);
      b.u4(0).u4(0).u4(0).u4(0).i4(0).i4(0).i2(0).u2(0).u2(0).dn(0, {});
      b.cn("").cn("").cn("").cn("FUNC").end();
    }
    for (int s = 0; s < group; ++s) {
      b.begin(vantu::kPrr).u1(1).u1(static_cast<uint8_t>(s + 1)).u1(0).u2(0).u2(1).u2(1);
      b.i2(-32768).i2(-32768).u4(next() % 1000).cn(std::to_string(first + s + 1)).cn("").cn("");
      b.end();
    }
  }
  b.begin(vantu::kMrr).u4(1584180400).end();
  return b.str();
}

// One lot file per size, written once.
const std::string& LotFile(int parts, int tests) {
  static vantu::testing::TempDir dir;
  static std::vector<std::pair<std::pair<int, int>, std::string>> files;
  for (auto& entry : files) {
    if (entry.first == std::make_pair(parts, tests)) return entry.second;
  }
  std::string path =
      dir.file("lot_" + std::to_string(parts) + "_" + std::to_string(tests) + ".stdf");
  std::string bytes = MakeLot(parts, tests);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  files.push_back({{parts, tests}, path});
  return files.back().second;
}

void Configure(DataLogCsvPrinter& printer) {  // LoadStdfSimple's settings
  printer.setIncludeNumber();
  printer.setPutParametricsInFile(true);
  printer.setPutLimitsInFile(true);
  printer.setPutPFColumns(true);
}

// printOutput alone: the lot is read (untimed), then its datalog is written to /dev/null.
// Bytes are datalog bytes.
void BM_DatalogPrintOutput(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const int tests = static_cast<int>(state.range(1));
  const std::string& input = LotFile(parts, tests);
  std::string sizing = input + ".csv";
  long datalogBytes = 0;
  {
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, sizing.c_str());
    Configure(printer);
    reader.readFile(input.c_str());
    std::vector<std::string> messages;
    printer.finish(messages);
    datalogBytes = FileSize(sizing);
  }
  for (auto _ : state) {
    state.PauseTiming();
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, "/dev/null");
    Configure(printer);
    reader.readFile(input.c_str());
    std::vector<std::string> messages;
    state.ResumeTiming();
    printer.printOutput(messages);
    state.PauseTiming();
    printer.finish(messages);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * datalogBytes);
  state.counters["rows"] = parts;
}

// A whole conversion: read the STDF file and write the datalog to /dev/null. Bytes are STDF
// input bytes.
void BM_DatalogConversion(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const int tests = static_cast<int>(state.range(1));
  const std::string& input = LotFile(parts, tests);
  const long inputBytes = FileSize(input);
  for (auto _ : state) {
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, "/dev/null");
    Configure(printer);
    reader.readFile(input.c_str());
    std::vector<std::string> messages;
    printer.finish(messages);
  }
  state.SetBytesProcessed(state.iterations() * inputBytes);
}

// One ",%10.10e" result cell: the datalog's formatter, std::to_chars and snprintf, over widened
// floats like those PTRs carry.
std::vector<double> CellValues() {
  std::vector<double> values(4096);
  uint32_t seed = 7;
  for (double& v : values) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>((static_cast<double>(seed % 2000000) - 1000000.0) * 1.37e-9);
  }
  return values;
}

void BM_ResultCellDatalog(benchmark::State& state) {
  std::vector<double> values = CellValues();
  char buf[vantu::kMaxNumberChars];
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(vantu::formatSci10(buf, v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_ResultCellToChars(benchmark::State& state) {
  std::vector<double> values = CellValues();
  char buf[vantu::kMaxNumberChars];
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(
          std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 10).ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_ResultCellSnprintf(benchmark::State& state) {
  std::vector<double> values = CellValues();
  char buf[vantu::kMaxNumberChars];
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%10.10e", v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

}  // namespace

BENCHMARK(BM_ResultCellDatalog);
BENCHMARK(BM_ResultCellToChars);
BENCHMARK(BM_ResultCellSnprintf);
BENCHMARK(BM_DatalogPrintOutput)->Args({20000, 200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatalogConversion)->Args({20000, 200})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The printer reports its test columns on standard output: the report goes to standard error
  // and standard output to /dev/null.
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
