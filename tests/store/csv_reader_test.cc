// CsvReader and split: cells, empty pieces, headers, line ends and overlong lines.
#include "store/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/split.h"
#include "support/temp_dir.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using vantu::testing::TempDir;
using vantu::testing::WriteFileText;

// Each case starts the output vector with a "kept" entry. It checks that split appends after
// existing content rather than clearing the vector. A trailing delimiter adds no final empty piece
// ("a,b," gives two pieces), but a leading one does (",a" gives "" then "a"). Spaces are kept, and
// quotes do not protect a delimiter.
TEST(SplitTest, PiecesFollowTheDelimiters) {
  struct Case {
    const char* text;
    bool skipEmpty;
    std::vector<std::string> pieces;
  };
  // With skipEmpty false, every piece between delimiters is kept except the one after a final
  // delimiter. So "," yields one empty piece and ",," yields two. With skipEmpty true, all empty
  // pieces are dropped.
  const Case cases[] = {
      {"a,b,,c", false, {"a", "b", "", "c"}},
      {"a,b,,c", true, {"a", "b", "c"}},
      {"", false, {}},
      {"a,b,", false, {"a", "b"}},
      {",a", false, {"", "a"}},
      {",a", true, {"a"}},
      {",", false, {""}},
      {",,", false, {"", ""}},
      {",,", true, {}},
      {" a , b ", false, {" a ", " b "}},
      {"\"x,y\"", false, {"\"x", "y\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces = {"kept"};
    split(c.text, ',', pieces, c.skipEmpty);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    // Streaming the input text labels a failure with the case that caused it.
    EXPECT_EQ(pieces, expected) << c.text;
  }
}

// The blank line becomes a row with no cells, as split("") gives no pieces. The quoted "x,y" is
// cut at its comma just as split cuts it.
TEST(CsvReaderTest, RowsKeepEmptyCellsAndEmptyLines) {
  TempDir dir;
  WriteFileText(dir.file("a.csv"), "a,b,,c\n\n\"x,y\"\n");
  CsvReader reader;
  reader.read(dir.file("a.csv"), false);
  EXPECT_EQ(reader.getRows(), (Rows{{"a", "b", "", "c"}, {}, {"\"x", "y\""}}));
}

// With the header flag set, the first line of each read goes to the header rather than the rows.
// Header and rows both accumulate across reads, so a second read of the same file gives 2+2 header
// cells and 1+1 rows.
TEST(CsvReaderTest, HeaderLineIsNotARow) {
  TempDir dir;
  WriteFileText(dir.file("h.csv"), "n1,n2\n1,2\n");
  CsvReader reader;
  reader.read(dir.file("h.csv"), true);
  EXPECT_EQ(reader.headerRef(), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(reader.getRows(), (Rows{{"1", "2"}}));
  reader.read(dir.file("h.csv"), true);  // appends
  EXPECT_EQ(reader.headerRef().size(), 4u);
  EXPECT_EQ(reader.getRows().size(), 2u);
}

// A trailing carriage return is stripped before splitting, and a final line with no newline is
// still read. All three files therefore give the same rows.
TEST(CsvReaderTest, CrLfEndsReadLikeLf) {
  TempDir dir;
  WriteFileText(dir.file("lf.csv"), "a,b\nc\n");
  WriteFileText(dir.file("crlf.csv"), "a,b\r\nc\r\n");
  WriteFileText(dir.file("last.csv"), "a,b\r\nc");
  CsvReader lf, crlf, last;
  lf.read(dir.file("lf.csv"), false);
  crlf.read(dir.file("crlf.csv"), false);
  last.read(dir.file("last.csv"), false);
  EXPECT_EQ(crlf.getRows(), lf.getRows());
  EXPECT_EQ(last.getRows(), lf.getRows());
}

// An unopenable path must not throw, because an uncaught exception would fail the test. It leaves
// both rows and header empty.
TEST(CsvReaderTest, MissingFileGivesNothing) {
  CsvReader reader;
  reader.read("/nonexistent/dir/file.csv", true);
  EXPECT_TRUE(reader.getRows().empty());
  EXPECT_TRUE(reader.headerRef().empty());
}

// The first line is 12000 'x' plus ",y", which makes 12002 characters. It comes out as pieces of
// 4999 and 4999, then the remaining 2004 characters. That last piece splits into 2002 'x' and "y".
TEST(CsvReaderTest, OverlongLinesArriveInPiecesOf4999) {
  TempDir dir;
  std::string longCell(12000, 'x');
  WriteFileText(dir.file("long.csv"), longCell + ",y\nz\n");
  CsvReader reader;
  reader.read(dir.file("long.csv"), false);
  Rows rows = reader.getRows();
  // Three pieces of the long line plus the row for "z".
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::vector<std::string>{std::string(4999, 'x')});
  EXPECT_EQ(rows[1], std::vector<std::string>{std::string(4999, 'x')});
  EXPECT_EQ(rows[2], (std::vector<std::string>{std::string(2002, 'x'), "y"}));
  EXPECT_EQ(rows[3], std::vector<std::string>{"z"});
}

}  // namespace
