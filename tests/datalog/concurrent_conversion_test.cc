// Conversions on several threads of one process at once: each keeps its state to itself, so
// every datalog and every diagnostic line is what the same conversion gives alone.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datalog/stdf_lot.h"
#include "input/diagnostics.h"

namespace vantu::testing {
namespace {

// Keeps the lines of one conversion.
class LineSink : public DiagnosticSink {
 public:
  void line(DiagnosticLevel level, const std::string& text) override {
    // The lock guards the vector in case lines arrive from more than one thread. Info lines get
    // the prefix "I " and every other level gets "W ".
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back((level == DiagnosticLevel::kInfo ? "I " : "W ") + text);
  }
  std::vector<std::string> lines() {
    // Returns a copy taken under the lock, not the live vector.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// `parts` parts on four sites with `tests` PTRs each; every third part announces a test
// condition and every fifth one fails into bin 5.
StdfLot Lot(int parts, int tests, const std::string& waferId) {
  StdfLot lot;
  lot.mir().hbr(1, "PASS").hbr(5, "FAIL", "F").sbr(1, "GOOD").wir(waferId);
  for (int i = 0; i < parts; ++i) {
    // Sites cycle through 1, 2, 3 and 4.
    const uint8_t site = static_cast<uint8_t>(1 + i % 4);
    lot.pir(1, site);
    // Conditions come on parts 0, 3, 6 and so on, with VDD=1 on even parts and VDD=2 on odd ones.
    // T carries the wafer id, so each lot's conditions differ.
    if (i % 3 == 0) lot.dtr("COND:VDD=" + std::to_string(1 + i % 2) + ",T=" + waferId);
    for (int t = 0; t < tests; ++t) {
      // Part i gets 0.001 * (i % 97 + t) for test t, so the results repeat every 97 parts.
      lot.ptr(static_cast<uint32_t>(1000 + t), "T" + std::to_string(t),
              0.001f * static_cast<float>(i % 97 + t), site);
    }
    // A "BIN i" text follows each part's tests; the last job's "BIN" Last_DTR pattern picks these
    // up.
    lot.dtr("BIN " + std::to_string(i));
    const uint16_t bin = i % 5 == 0 ? 5 : 1;
    // Part ids repeat every 40 parts, while X = i % 30 and Y = i / 30 differ for every part.
    lot.prr(site, std::to_string(i % 40), bin, bin, 100, static_cast<int16_t>(i % 30),
            static_cast<int16_t>(i / 30));
  }
  lot.wrr(waferId).mrr();
  return lot;
}

struct Job {
  std::string input;
  std::function<void(DataLogCsvPrinter&)> configure;
  bool allRecords = false;
};

struct Result {
  std::string datalog;
  std::vector<std::string> lines;
};

Result ConvertJob(const Job& job, const std::string& output) {
  // Every call makes a fresh sink, reader and printer, so two conversions share nothing but their
  // input file. The inner scope ends the reader and printer before the output is read.
  LineSink sink;
  {
    StdfReader reader;
    reader.setDiagnostics(&sink);
    DataLogCsvPrinter printer(reader, output.c_str());
    reader.setUseAllRecords(job.allRecords);
    job.configure(printer);
    std::string text;
    reader.readFile(job.input.c_str(), text);
    std::vector<std::string> messages;
    printer.finish(messages);
  }
  return Result{ReadFileText(output), sink.lines()};
}

TEST(ConcurrentConversionTest, ThreadsConvertingAtOnceGiveTheBytesOfSeparateRuns) {
  UseTestEnvironment();
  TempDir dir;
  const std::string a = dir.file("a.stdf");
  const std::string b = dir.file("b.stdf");
  const std::string c = dir.file("c.stdf");
  // The three lots differ in size: 240 parts with 12 tests, 180 with 20, and 300 with 6.
  ASSERT_TRUE(Lot(240, 12, "W1").writeTo(a));
  ASSERT_TRUE(Lot(180, 20, "W2").writeTo(b));
  ASSERT_TRUE(Lot(300, 6, "W3").writeTo(c));
  // Different lots and option sets, with and without a memory budget small enough to move
  // parts to the temporary file.
  const std::vector<Job> jobs = {
      {a, [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); }, false},
      {b,
       [](DataLogCsvPrinter& p) {
         p.setTestConditionsFromDtr(true);
         // The two small memory budgets match the comment above: they are small enough to move
         // parts to the temporary file.
         p.setMaxMemory(16 * 1024);
       },
       true},
      {c,
       [](DataLogCsvPrinter& p) {
         p.setUseUniquePartXY(true);
         p.setPutLimitsInFile(true);
         p.setMaxMemory(8 * 1024);
       },
       false},
      {a,
       [](DataLogCsvPrinter& p) {
         p.setLastDtrPattern("BINS:5");
         p.setTrackTestsByName(true);
         p.setUseUniquePartSerial(true);
       },
       true},
      {b,
       [](DataLogCsvPrinter& p) {
         p.setTestConditionsFromDtr(true);
         p.setLastDtrPattern("BIN");
       },
       true},
  };
  // The reference results come from running each job alone, one after another.
  std::vector<Result> alone;
  for (size_t i = 0; i < jobs.size(); ++i) {
    alone.push_back(ConvertJob(jobs[i], dir.file("alone" + std::to_string(i) + ".csv")));
    // A datalog over 1000 bytes shows that the job wrote rows and not just a header.
    ASSERT_GT(alone.back().datalog.size(), 1000u) << i;
  }
  // Three rounds repeat the race, and each round overwrites the same "together" files.
  for (int round = 0; round < 3; ++round) {
    std::vector<Result> together(jobs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
      // Each thread writes only its own slot of together, which is sized before the threads start
      // so it never reallocates. Each job writes to its own output file.
      threads.emplace_back([&, i] {
        together[i] = ConvertJob(jobs[i], dir.file("together" + std::to_string(i) + ".csv"));
      });
    }
    // Every thread is joined before any result is compared.
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(together[i].datalog, alone[i].datalog) << "round " << round << ", job " << i;
      EXPECT_EQ(together[i].lines, alone[i].lines) << "round " << round << ", job " << i;
    }
  }
}

}  // namespace
}  // namespace vantu::testing
