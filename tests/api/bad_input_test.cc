// The bad-input table (tests/support/bad_inputs.txt) run against stdfconv (the INPUT OUTPUT form,
// -o and -d) and the load functions: every host gives the same one-line answer per input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/load_stdf.h"
#include "input/input_files.h"
#include "support/compress.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// One row of the table.
struct BadInput {
  // The name the input is written under in the temporary directory, and how it is packed there
  // (see Make).
  std::string file;
  std::string packing;
  Bytes content;
  bool refused = false;  // false: converts with the no-parts warning
  std::string what;      // for a refused input: what it was found to be
};

// Strips spaces only, not tabs, from both ends; a cell of nothing but spaces gives an empty
// string, so "  a b " gives "a b".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A cell starting "hex:" gives one byte per two hex digits, with spaces dropped and a lone
// trailing digit ignored, so "hex: 4 1 4" reads as "414" and gives one byte, 0x41. A cell starting
// "text:" gives its characters as they are, except that a backslash followed by n becomes a
// newline. Any other cell gives no bytes.
Bytes Content(const std::string& cell) {
  Bytes bytes;
  if (cell.rfind("hex:", 0) == 0) {
    std::string digits;
    for (char c : cell.substr(4)) {
      if (c != ' ') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
  } else if (cell.rfind("text:", 0) == 0) {
    const std::string text = cell.substr(5);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
        bytes.push_back('\n');
        ++i;
      } else {
        bytes.push_back(static_cast<unsigned char>(text[i]));
      }
    }
  }
  return bytes;
}

// Reads the table from the source tree. Blank lines and lines starting with '#' are skipped, each
// other line is split on '|' into trimmed cells, and a line without exactly four cells is dropped
// silently. A missing file gives no rows, which SetUp then rejects.
std::vector<BadInput> Table() {
  std::ifstream in(std::string(VANTU_SOURCE_DIR) + "/tests/support/bad_inputs.txt");
  std::vector<BadInput> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    size_t from = 0;
    for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      cells.push_back(Trim(line.substr(from, bar - from)));
    }
    cells.push_back(Trim(line.substr(from)));
    if (cells.size() != 4) continue;
    BadInput row{cells[0], cells[1], Content(cells[2]), false, ""};
    // The fourth cell starts with "refused: " for an input the hosts reject; the nine characters
    // after the prefix begin what it was found to be. Any other fourth cell means the input
    // converts with the no-parts warning.
    row.refused = cells[3].rfind("refused: ", 0) == 0;
    if (row.refused) row.what = cells[3].substr(9);
    rows.push_back(row);
  }
  return rows;
}

// Writes the input of `row` into `dir`; returns its path.
std::string Make(const BadInput& row, const TempDir& dir) {
  // "dir" makes a directory under the name instead of a file. "zip:NAME" stores the content as the
  // entry NAME in a zip archive, and an unknown packing writes the raw bytes.
  const std::string path = dir.file(row.file);
  if (row.packing == "dir") {
    std::filesystem::create_directories(path);
  } else if (row.packing == "gzip") {
    WriteBytes(path, Compress(Packing::Gzip, row.content));
  } else if (row.packing == "xz") {
    WriteBytes(path, Compress(Packing::Xz, row.content));
  } else if (row.packing.rfind("zip:", 0) == 0) {
    WriteZip(path, {{row.packing.substr(4), row.content}});
  } else {
    WriteBytes(path, row.content);
  }
  return path;
}

// The line every host gives for `row` read from `path`.
std::string Answer(const BadInput& row, const std::string& path) {
  return row.refused ? path + " is not an STDF V4 file: " + row.what : path + " holds no parts";
}

std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

using LoadStdfFn = void (*)(char**, char**, int*, int*, int*, char**);
using LoadStdfSimpleFn = void (*)(char*, char*);
using LastStatusFn = int (*)(char*, int);

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol when the library loads, so a broken library fails here rather
    // than partway through a test. The ASSERTs in SetUp end the test before any row runs.
    library_ = dlopen((std::string(VANTU_BINARY_DIR) + "/libvantu.so.0").c_str(), RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    loadStdf_ = reinterpret_cast<LoadStdfFn>(dlsym(library_, "LoadStdf"));
    loadStdfSimple_ = reinterpret_cast<LoadStdfSimpleFn>(dlsym(library_, "LoadStdfSimple"));
    lastStatus_ = reinterpret_cast<LastStatusFn>(dlsym(library_, "LoadStdfLastStatus"));
    ASSERT_TRUE(loadStdf_ && loadStdfSimple_ && lastStatus_);
    rows_ = Table();
    ASSERT_GE(rows_.size(), 8u);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  ProcessResult Stdfconv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Tool("stdfconv")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  }

  // The buffer's size is passed along with it, and the text written into it is copied into
  // message.
  int LastStatus(std::string& message) {
    char text[2048];
    const int code = lastStatus_(text, sizeof text);
    message = text;
    return code;
  }

  // A small good lot for the conversions of several inputs.
  std::string GoodLot() {
    const std::string path = dir_.file("good.stdf");
    // A failed generation is only flagged, so the test goes on and then fails on its own checks.
    ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "5", "--tests", "3", "-o", path});
    EXPECT_EQ(gen.exitCode, 0) << gen.err;
    return path;
  }

  void* library_ = nullptr;
  LoadStdfFn loadStdf_ = nullptr;
  LoadStdfSimpleFn loadStdfSimple_ = nullptr;
  LastStatusFn lastStatus_ = nullptr;
  std::vector<BadInput> rows_;
  TempDir dir_;
};

TEST_F(BadInputTest, StdfconvGivesOneLineAndStatusOnePerBadInputAndLeavesNoDatalog) {
  for (const BadInput& row : rows_) {
    SCOPED_TRACE(row.file);
    const std::string input = Make(row, dir_);
    // A refused input gives the plain "stdfconv: " line; an accepted input gives the same line
    // marked as a warning.
    const std::string expected = row.refused ? "stdfconv: " + Answer(row, input) + "\n"
                                             : "stdfconv: warning: " + Answer(row, input) + "\n";
    const std::string simpleOut = dir_.file(row.file + ".simple.csv");
    const std::string oneOut = dir_.file(row.file + ".one.csv");
    const std::string batchDir = dir_.file(row.file + ".batch");
    // Each row runs through the INPUT OUTPUT form, the -o form and the quiet -d batch form. The
    // batch form may print other lines, so for it only the presence of the expected line is
    // checked.
    const std::vector<std::vector<std::string>> forms = {
        {input, simpleOut}, {"-o", oneOut, input}, {"-q", "-d", batchDir, input}};
    for (const std::vector<std::string>& form : forms) {
      SCOPED_TRACE(form[0]);
      ProcessResult run = Stdfconv(form);
      EXPECT_EQ(run.exitCode, row.refused ? 1 : 0);
      if (form[0] != "-q") {
        EXPECT_EQ(run.err, expected);
      } else {
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
      }
    }
    // A refused input leaves no datalog, an accepted one leaves its datalog, and neither leaves a
    // .tmp file behind.
    EXPECT_EQ(Exists(simpleOut), !row.refused);
    EXPECT_FALSE(Exists(simpleOut + ".tmp"));
    EXPECT_EQ(Exists(oneOut), !row.refused);
    EXPECT_FALSE(Exists(oneOut + ".tmp"));
    const std::string batchOut =
        batchDir + "/" + std::filesystem::path(input).filename().string() + ".csv";
    EXPECT_EQ(Exists(batchOut), !row.refused);
  }
}

// The load functions keep their fixed texts and files: the datalog is written all the same.
TEST_F(BadInputTest, LoadFunctionsReportEachBadInputThroughTheLastStatus) {
  for (const BadInput& row : rows_) {
    SCOPED_TRACE(row.file);
    const std::string input = Make(row, dir_);
    std::string out = dir_.file(row.file + ".c.csv");
    // The C entry points take non-const char*, so the names are copied into mutable,
    // null-terminated buffers.
    std::vector<char> inputName(input.begin(), input.end());
    inputName.push_back('\0');
    std::vector<char> outName(out.begin(), out.end());
    outName.push_back('\0');
    std::string message;

    ::testing::internal::CaptureStderr();
    loadStdfSimple_(inputName.data(), outName.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LastStatus(message), row.refused ? kLoadStdfInputError : kLoadStdfOk);
    EXPECT_EQ(message, Answer(row, input));
    EXPECT_TRUE(Exists(out));

    char* files[] = {inputName.data()};
    char* output = outName.data();
    int count = 1;
    // One file and one output are passed, with null for the other pointer arguments.
    loadStdf_(files, &output, nullptr, &count, nullptr, nullptr);
    EXPECT_EQ(LastStatus(message), row.refused ? kLoadStdfInputError : kLoadStdfOk);
    EXPECT_EQ(message, Answer(row, input));
  }
}

// With several inputs, -o refuses the whole conversion (as for a missing input) and -d refuses
// only the bad input's item.
TEST_F(BadInputTest, ABadInputRefusesTheWholeOneOutputConversionButOnlyItsOwnBatchItem) {
  const std::string good = GoodLot();
  // The test relies on the table's second row being a refused input: it expects exit 1 and the
  // line without "warning".
  const BadInput& text = rows_[1];
  const std::string bad = Make(text, dir_);
  const std::string out = dir_.file("both.csv");
  ProcessResult one = Stdfconv({"-o", out, good, bad});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(one.err, "stdfconv: " + Answer(text, bad) + "\n");
  EXPECT_FALSE(Exists(out));
  EXPECT_FALSE(Exists(out + ".tmp"));

  const std::string batchDir = dir_.file("batch");
  ProcessResult batch = Stdfconv({"-q", "-d", batchDir, good, bad});
  // The batch still exits 1 after writing the good item's datalog, and only the bad item has no
  // output.
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_NE(batch.err.find("stdfconv: " + Answer(text, bad) + "\n"), std::string::npos)
      << batch.err;
  EXPECT_TRUE(Exists(batchDir + "/good.stdf.csv"));
  EXPECT_FALSE(Exists(batchDir + "/" + text.file + ".csv"));
}

}  // namespace
}  // namespace vantu::testing
