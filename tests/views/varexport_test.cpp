// Var.EXPORT over the globals of tests/hll/fixtures/cn.elf: the values of
// the expressions written into a CSV file instead of a window (read back by
// python3's csv module), the file layer's error for a file that cannot be
// written with nothing left behind, and the print layer's CSV conversion
// and file-name stepping on their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tools/prt.h"
#include "views/varformat.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The source directory is built in as a macro, so the fixture is found whatever directory the
// tests run from.
std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// Binary mode keeps the line ends as written, so the comparisons are byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of a CSV file as python3's csv module reads them: the fields of
// a row joined by "|".
std::vector<std::string> CsvRows(const std::string& path) {
  // The script needs a real newline after the import, because Python does not accept a for
  // statement after a semicolon. The path stands outside the script as sys.argv[1], and newline=''
  // leaves the line ends to the csv module.
  const std::string command =
      "python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')): print('|'.join(r))\" '" +
      path + "'";
  std::vector<std::string> rows;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return rows;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    rows.push_back(s);
  }
  // The rows read so far are still returned; a script that fails, as on a missing file, gives a
  // non-zero status here.
  EXPECT_EQ(pclose(p), 0) << "python3 could not read " << path;
  return rows;
}

// Gives each test a 160 by 60 window area and freshly loaded symbols, and puts the global variable
// format back afterwards.
class VarExportTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  }
  // Closing a window must lower WIN_Count(), or the loop does not end. The base class is torn down
  // last, after the windows and symbols that were set up on top of it.
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    SYM_Init();
    LoadTest::TearDown();
  }
  VarFormat saved_;
};

TEST_F(VarExportTest, ValuesGoToTheFileAsCsvRows) {
  const std::string file = Path("vars.csv");
  // The failing expression's error is shown at command time; its line
  // still goes out.
  Run("Var.EXPORT " + file + " c_int c_long nosuchvar c_point %STRING c_string %STRING.OFF %Hex c_short");
  EXPECT_EQ(WIN_Count(), 0) << "the exported window stays open";
  EXPECT_EQ(WIN_PrintState(), 0);
  const std::string text = ReadFile(file);
  // Fields split at blanks and commas, so the string becomes two fields, each with its own quote
  // doubled. Only unsigned numbers go unquoted: -100000 is quoted, 123456789 is not. The short
  // -1234 is 0xFB2E in 16 bits.
  EXPECT_EQ(text,
            "\"c_int\",\"=\",\"-100000\"\n"
            "\"c_long\",\"=\",123456789\n"
            "\"nosuchvar\",\"=\",\"?\"\n"
            "\"c_point\",\"=\",\"(x\",\"=\",10,\"y\",\"=\",\"-20)\"\n"
            "\"c_string\",\"=\",\"\"\"hello\",\"nios\"\"\"\n"
            "\"c_short\",\"=\",0xFB2E\n");
  // Reading the file back undoes the quoting: the field written as """hello" returns as "hello
  // with one quote.
  const std::vector<std::string> rows = CsvRows(file);
  const std::vector<std::string> expected = {
      "c_int|=|-100000", "c_long|=|123456789", "nosuchvar|=|?", "c_point|=|(x|=|10|y|=|-20)",
      "c_string|=|\"hello|nios\"", "c_short|=|0xFB2E",
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(PRT_FileFormat(), kPrtCsv);
  EXPECT_FALSE(std::filesystem::exists(file + ".$$$"));
}

TEST_F(VarExportTest, AFileThatCannotBeWrittenGivesTheFileErrorAndLeavesNothing) {
  struct Case {
    const char* name;
    bool directory;  // an existing directory in the file's place
  } cases[] = {
      {"missing/dir/out.csv", false},
      {"adir.csv", true},
  };
  for (const Case& c : cases) {
    const std::string file = Path(c.name);
    if (c.directory) std::filesystem::create_directory(file);
    const std::string error = Run("Var.EXPORT " + file + " c_int c_long");
    // Searching with rfind from position 0 matches only at the start, so the error must begin with
    // "#".
    EXPECT_EQ(error.rfind("#", 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(WIN_Count(), 0) << c.name;
    EXPECT_EQ(WIN_PrintState(), 0) << c.name;
    // Together with the next check: a directory in the file's place must survive, and for the
    // missing path nothing may have been created.
    EXPECT_EQ(std::filesystem::is_directory(file), c.directory) << c.name;
    EXPECT_EQ(std::filesystem::exists(file), c.directory) << c.name;
    EXPECT_FALSE(std::filesystem::exists(file + ".$$$")) << c.name;
  }
  // Windows are shown again afterwards.
  ASSERT_EQ(Run("Var.View c_int"), "") << Message();
  ASSERT_EQ(WIN_Count(), 1);
  // A screen window here shows that the failed export did not leave later windows going to the
  // printer.
  EXPECT_EQ(WIN_At(0)->kind, kWinKindScreen);
}

TEST_F(VarExportTest, AnExportReplacesAnOlderFileAndStepsItsName) {
  const std::string file = Path("out07.csv");
  {
    // The inner scope closes the stream, so the old text is on disk before the export. It is 47
    // bytes against the new 23, so a file not truncated would show a leftover tail.
    std::ofstream old(file);
    old << "an older and longer text that must not survive\n";
  }
  ASSERT_EQ(Run("Var.EXPORT " + file + " c_long"), "") << Message();
  EXPECT_EQ(ReadFile(file), "\"c_long\",\"=\",123456789\n");
  // The name steps after the output: the data is in out07.csv and the next printout would go to
  // out08.csv.
  EXPECT_EQ(PRT_FileName(), Path("out08.csv"));
  EXPECT_NE(Message().find("printout send to: file"), std::string::npos) << Message();
}

TEST_F(VarExportTest, AWindowLongerThanItsBufferGoesOutWhole) {
  // More lines than the window can hold at once: printed slice by slice.
  const std::string file = Path("long.csv");
  std::string command = "Var.EXPORT " + file;
  std::string expected;
  // 90 lines exceed the 60 rows of the screen but stay below the 101 expressions refused in the
  // next test.
  for (int k = 0; k < 90; ++k) {
    command += " c_array[" + std::to_string(k % 5) + "]+" + std::to_string(k);
    // The elements of c_array are 1 to 5, so element k % 5 holds k % 5 + 1. For k = 7 the
    // expression is c_array[2]+7 and the value 3 + 7 = 10.
    expected += "\"c_array[" + std::to_string(k % 5) + "]+" + std::to_string(k) + "\",\"=\"," +
                std::to_string(k % 5 + 1 + k) + "\n";
  }
  ASSERT_EQ(Run(command), "") << Message();
  EXPECT_EQ(ReadFile(file), expected);
  EXPECT_EQ(WIN_Count(), 0);
}

// The error comes after the command has begun, so the test checks that neither a window, nor print
// mode, nor a file is left.
TEST_F(VarExportTest, TooManyExpressionsOpenNoWindowAndLeavePrintMode) {
  std::string command = "Var.EXPORT " + Path("many.csv");
  for (int k = 0; k < 101; ++k) command += " c_int";
  EXPECT_EQ(Run(command), "##cbf_nomorearg");
  EXPECT_EQ(WIN_Count(), 0);
  EXPECT_EQ(WIN_PrintState(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("many.csv")));
}

// ---- The print layer on its own --------------------------------------------------------------------

std::vector<std::uint32_t> Cells(const std::string& text, std::uint32_t attribute = 0) {
  std::vector<std::uint32_t> cells;
  // The character fills the low 8 bits and the attribute the bits above: 'x' with 0xF0 gives
  // 0xF078. The cast keeps characters above 0x7F from spreading their sign into the attribute.
  for (char c : text) cells.push_back(static_cast<std::uint8_t>(c) | attribute << 8);
  return cells;
}

TEST(PrtConvert, CsvFields) {
  // With the hex flag a word made only of hex digits counts as a number, so Bad becomes 0xBad
  // while ok stays text. Empty fields between commas vanish, and letters that touch a decimal
  // number are dropped. With blanks allowed in fields, two blanks are needed to separate them.
  struct Case {
    const char* line;
    std::uint32_t flags;
    const char* csv;
  } cases[] = {
      {"Size    1234     ok", 0, "\"Size\",1234,\"ok\"\n"},
      {"Size    1234     ok", kPrtFlagHex, "\"Size\",0x1234,\"ok\"\n"},
      {"Size    1234     Bad", kPrtFlagHex, "\"Size\",0x1234,0xBad\n"},
      {"a,b,,  c", 0, "\"a\",\"b\",\"c\"\n"},
      {"say \"hi\"", 0, "\"say\",\"\"\"hi\"\"\"\n"},
      {"12z34 5}", 0, "12,34,5\n"},
      {"two words  and more", kPrtFlagBlanksInFields, "\"two words\",\"and more\"\n"},
      {"   ", 0, "\n"},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    const std::vector<std::uint32_t> cells = Cells(line);
    EXPECT_EQ(PRT_ConvertCells(cells.data(), static_cast<int>(cells.size()), 1, static_cast<int>(cells.size()),
                               kPrtCsv, c.flags),
              c.csv)
        << line;
  }
  // Graphic cells separate fields.
  std::vector<std::uint32_t> cells = Cells("ab");
  // The x is a graphic cell only through its attribute 0xF0; it ends the field and is not itself
  // written.
  const std::vector<std::uint32_t> graphic = Cells("x", 0xF0);
  cells.insert(cells.end(), graphic.begin(), graphic.end());
  const std::vector<std::uint32_t> tail = Cells("cd");
  cells.insert(cells.end(), tail.begin(), tail.end());
  EXPECT_EQ(PRT_ConvertCells(cells.data(), 5, 1, 5, kPrtCsv, 0), "\"ab\",\"cd\"\n");
}

TEST(PrtConvert, StepFileName) {
  // Only digits at the end of the name or of its extension step, keeping their width: 09 carries
  // to 10 and 99 wraps to 00. Digits in a directory name do not count.
  const std::pair<const char*, const char*> cases[] = {
      {"print01.lst", "print02.lst"}, {"out09.lst", "out10.lst"}, {"a07.lst", "a08.lst"},
      {"kvn.lst", "kvn.lst"},         {"dir9/x.lst", "dir9/x.lst"}, {"f.l5", "f.l6"},
      {"n99.lst", "n00.lst"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(PRT_StepFileName(from), to) << from;
}

}  // namespace
