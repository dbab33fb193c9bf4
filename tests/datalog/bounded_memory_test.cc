// A printer with a memory budget: parts moved to the temporary file print as the parts kept in
// memory would (sampling, printing after each file), and the memory of the conversion does not
// grow with the number of parts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hooks (GCC ships no header for them).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* ptr);
}
#endif

#include "datalog/stdf_lot.h"

namespace vantu::testing {
namespace {

// `parts` parts on four sites, `tests` PTRs each, every part with its own identifier and
// coordinates on one wafer.
StdfLot ManyParts(int parts, int tests) {
  StdfLot lot;
  lot.mir().hbr(1, "PASS").sbr(1, "GOOD").wir("W1");
  for (int i = 0; i < parts; ++i) {
    const uint8_t site = static_cast<uint8_t>(1 + i % 4);
    lot.pir(1, site);
    for (int t = 0; t < tests; ++t) {
      lot.ptr(static_cast<uint32_t>(1000 + t), "T" + std::to_string(t),
              0.001f * static_cast<float>(i % 97 + t), site);
    }
    lot.prr(site, std::to_string(i), 1, 1, 100, static_cast<int16_t>(i % 200),
            static_cast<int16_t>(i / 200));
  }
  lot.wrr("W1").mrr();
  return lot;
}

class BoundedPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestEnvironment(); }
  TempDir dir_;
};

TEST_F(BoundedPrinterTest, SampledAndPerFileOutputsAreTheSameWithPartsMovedOut) {
  const std::string first = dir_.file("first.stdf");
  const std::string second = dir_.file("second.stdf");
  ASSERT_TRUE(ManyParts(60, 5).writeTo(first));
  ASSERT_TRUE(ManyParts(30, 7).writeTo(second));
  // Each file read, then printed: printOutput after every file (sampled or by unique XY).
  auto convert = [&](uint64_t budget, bool sample, const std::string& output) {
    Conversion result;
    ::testing::internal::CaptureStdout();
    {
      StdfReader reader;
      DataLogCsvPrinter printer(reader, output.c_str());
      printer.setMaxMemory(budget);
      printer.setPrintAfterEachFile(true);
      if (sample) {
        printer.setPercentDataIncluded(50);
        std::srand(7);  // the same sample in both conversions
      } else {
        printer.setUseUniquePartXY(true);
      }
      for (const std::string& input : {first, second}) {
        reader.readFile(input.c_str());
        printer.printOutput(result.messages);
      }
      printer.finish(result.messages);
    }
    result.stdoutText = ::testing::internal::GetCapturedStdout();
    result.datalog = ReadFileText(output);
    return result;
  };
  for (bool sample : {true, false}) {
    SCOPED_TRACE(sample ? "sampled" : "unique XY");
    const Conversion whole = convert(0, sample, dir_.file("whole.csv"));
    const Conversion bounded = convert(1, sample, dir_.file("bounded.csv"));
    EXPECT_GT(whole.datalog.size(), 0u);
    EXPECT_EQ(bounded.datalog, whole.datalog);
    EXPECT_EQ(bounded.messages, whole.messages);
    EXPECT_EQ(bounded.stdoutText, whole.stdoutText);
  }
}

TEST_F(BoundedPrinterTest, ZipEntriesWithOutputsOfTheirOwnAreTheSameWithPartsMovedOut) {
  ASSERT_TRUE(ManyParts(50, 4).writeTo(dir_.file("a.stdf")));
  ASSERT_TRUE(ManyParts(20, 6).writeTo(dir_.file("b.stdf")));
  const std::string archive = dir_.file("lots.zip");
  ASSERT_TRUE(WriteZip(archive, {{"a.stdf", ReadFileText(dir_.file("a.stdf"))},
                                 {"b.stdf", ReadFileText(dir_.file("b.stdf"))}}));
  // Each entry is printed and finished into "<entry name>_<output>" beside the output.
  auto convert = [&](uint64_t budget, const std::string& output) {
    ::testing::internal::CaptureStdout();
    {
      StdfReader reader;
      DataLogCsvPrinter printer(reader, dir_.file(output).c_str());
      printer.setMaxMemory(budget);
      printer.setUseUniquePartXY(true);
      std::string text;
      reader.readFile(archive.c_str(), text, true, 0);
      std::vector<std::string> messages;
      printer.finish(messages);
    }
    ::testing::internal::GetCapturedStdout();
    return ReadFileText(dir_.file("a.stdf_" + output)) + "|" +
           ReadFileText(dir_.file("b.stdf_" + output));
  };
  const std::string whole = convert(0, "whole.csv");
  EXPECT_GT(whole.size(), 10u);
  EXPECT_EQ(convert(1, "bounded.csv"), whole);
}

#if defined(__SANITIZE_ADDRESS__)

// Live and peak heap bytes, from the sanitizer allocator's hooks.
std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void OnMalloc(const volatile void* /*ptr*/, size_t size) {
  if (!counting) return;
  const int64_t now = liveBytes += static_cast<int64_t>(size);
  int64_t peak = peakBytes;
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void OnFree(const volatile void* ptr) {
  if (!counting) return;
  liveBytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(ptr));
}

// Heap bytes a conversion of `path` holds at its peak beyond what was live when it started.
int64_t PeakOfConversion(const std::string& path, const std::string& output, uint64_t budget) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  EXPECT_TRUE(installed);
  liveBytes = 0;
  peakBytes = 0;
  counting = true;
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, output.c_str());
    printer.setMaxMemory(budget);
    printer.setPutPFColumns(true);
    printer.setPutLimitsInFile(true);
    std::string text;
    reader.readFile(path.c_str(), text);
    std::vector<std::string> messages;
    printer.finish(messages);
  }
  counting = false;
  return peakBytes;
}

TEST_F(BoundedPrinterTest, PeakMemoryDoesNotGrowWithThePartCount) {
  const std::string small = dir_.file("small.stdf");
  const std::string large = dir_.file("large.stdf");
  ASSERT_TRUE(ManyParts(2000, 20).writeTo(small));
  ASSERT_TRUE(ManyParts(20000, 20).writeTo(large));
  constexpr uint64_t kBudget = 1 << 20;
  const int64_t smallPeak = PeakOfConversion(small, dir_.file("small.csv"), kBudget);
  const int64_t largePeak = PeakOfConversion(large, dir_.file("large.csv"), kBudget);
  const int64_t wholePeak = PeakOfConversion(large, dir_.file("whole.csv"), 0);
  EXPECT_EQ(ReadFileText(dir_.file("large.csv")), ReadFileText(dir_.file("whole.csv")));
  // Ten times the parts hold about 10 MB more in memory, but with the budget only the
  // insertion's count of each part identifier grows with them (one small map entry per
  // identifier, about 1.3 MB for 18,000 more parts).
  EXPECT_GT(wholePeak - smallPeak, 8 << 20) << "whole " << wholePeak << ", small " << smallPeak;
  EXPECT_LT(largePeak - smallPeak, 2 << 20) << "large " << largePeak << ", small " << smallPeak;
}

#endif  // __SANITIZE_ADDRESS__

}  // namespace
}  // namespace vantu::testing
