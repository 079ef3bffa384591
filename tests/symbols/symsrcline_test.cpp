// The source line display over prepared texts written into the source-text
// file: lines as cells (tabulators, keyword colours, marked regions, dimmed
// statement columns), long records behind "...", the plain forms of lines
// and brace matching that passes over braces in strings and comments.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/srclines.h"
#include "symbols/symsrcline.h"
#include "tests/support/load_fixture.h"
#include "window/srccolour.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr AccessWord kAccess = 0x10000000u;

// One character per cell: n the default text, c the comment region
// (also keyword class 5), d dimmed, 1-4 the keyword classes (brackets 4).
std::string Attributes(const std::vector<std::uint32_t>& cells) {
  const WinSourceColours& colours = WIN_SourceColours();
  std::string out;
  for (std::uint32_t cell : cells) {
    const std::uint32_t a = cell & 0xFFFF00u;
    char k = '?';
    if (a == kSrcAttrText) k = 'n';
    else if (a == kSrcAttrRegion) k = 'c';
    else if (a == colours.dimmed) k = 'd';
    for (int i = 0; i < 4; ++i)
      if (a == colours.keyword[i]) k = static_cast<char>('1' + i);
    out += k;
  }
  return out;
}
std::string Characters(const std::vector<std::uint32_t>& cells) {
  std::string out;
  for (std::uint32_t cell : cells) out += static_cast<char>(cell & 0xFF);
  return out;
}

class SymSourceLineTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SYM_ResetKeywords();
  }
  void TearDown() override {
    SYM_SourceSettings() = SymSourceSettings{};
    SYM_SetSourceTextLoader(&SYM_LoadSourceText);
    SYMLOAD_EnableColumns(false);
    SYM_ResetKeywords();
    SYM_Init();
    LoadTest::TearDown();
  }

  // The program: module m with source "m.c" and the prepared text given,
  // written into the source-text file; records {start, first, last}.
  struct RecordShape {
    std::uint32_t start;
    std::uint32_t first;
    std::uint32_t last;
    std::uint16_t firstColumn = 0xFFFF;
    std::uint16_t lastColumn = 0xFFFF;
  };
  SourceFileRecord* Build(const std::vector<std::string>& lines, const std::vector<RecordShape>& records,
                          bool withText = true) {
    SYMLOAD_NewProgram();
    ModuleRecord mt;
    mt.start = 0x1000;
    mt.end = 0xFFFF;
    mt.access = kAccess;
    mt.kind = kSymKindModule;
    mt.flags = kSymFlagsDefault;
    mt.parent = SYM_CurrentProgram();
    ModuleRecord* m = SYMLOAD_AddModule(mt, "m", 1);
    SourceFileRecord st;
    st.kind = kSymKindRange;
    st.flags = kSymFlagsDefault;
    st.parent = m;
    SourceFileRecord* source = SYMLOAD_AddSourceFile(st, "m.c", 3);
    m->primarySource = source;
    // The text: the positions of its lines in the shared file.
    std::vector<std::uint32_t> positions;
    BufferedFile* file = SYM_GetTempFile();
    EXPECT_NE(file, nullptr);
    if (file) {
      FILE_SetPosition(file, static_cast<std::int32_t>(FILE_GetLength(file)));
      for (const std::string& l : lines) {
        positions.push_back(FILE_Tell(file));
        const std::string withEnd = l + "\n";
        FILE_Write(file, withEnd.data(), static_cast<long>(withEnd.size()));
      }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      const RecordShape& shape = records[i];
      LineRecordColumns l;
      l.start = shape.start;
      l.end = i + 1 < records.size() ? records[i + 1].start - 1 : shape.start + 0xF;
      if (l.end < l.start) l.end = shape.start + 0xF;
      l.firstLine = shape.first;
      l.lastLine = shape.last;
      l.source = source;
      l.access = kAccess;
      l.firstColumn = shape.firstColumn;
      l.lastColumn = shape.lastColumn;
      if (withText && shape.first >= 1 && shape.first <= positions.size()) l.textPosition = positions[shape.first - 1];
      SYMLOAD_AddLine(l);
    }
    source->lineCount = static_cast<std::uint32_t>(lines.size()) + 1;
    source->textWord = withText ? 0 : 0xFFFFFFFFu;
    SYMLOAD_MergeNewProgram();
    positions_ = positions;
    return source;
  }

  struct Shown {
    std::string text;
    std::string attributes;
    std::uint32_t next = 0;
    std::uint32_t recordLast = 0;
  };
  static Shown Read(int markFlags = 0) {
    std::uint32_t cells[200] = {};
    WIN_OutputToCells(cells, 200);
    Shown s;
    std::int64_t position = 0;
    s.next = SYM_ReadSourceLine(&s.recordLast, markFlags, &position);
    WIN_ResetOutput();
    std::vector<std::uint32_t> v;
    for (std::uint32_t c : cells) {
      if (c == 0) break;
      v.push_back(c);
    }
    s.text = Characters(v);
    s.attributes = Attributes(v);
    return s;
  }

  std::vector<std::uint32_t> positions_;
};

TEST_F(SymSourceLineTest, LinesBecomeCellsWithColoursTabsAndDimmedColumns) {
  ASSERT_EQ(WIN_TabWidth(), 8);
  SYM_DefineKeyword("uint32_t", 2);
  SYM_DefineKeyword("NULL", 5);
  using K = SrcColumnMarks::Kind;
  struct Case {
    const char* line;
    SrcColumnMarks marks;
    std::uint32_t lineMode;
    const char* text;
    const char* attributes;
    int code;
  };
  const Case cases[] = {
      {"if (a) x;", {}, 0, "if (a) x;", "11n4n4nnn", 1},
      {"ab\tc", {}, 0, "ab      c", "nnnnnnnnn", 0},              // tab at column 3 goes on at 8
      {"\tx", {}, 0, "        x", "nnnnnnnnn", 0},
      {"x \x07/* if */\x08 y", {}, 0, "x /* if */ y", "nnccccccccnn", 1},
      {"\x07 while */\x08 while", {}, 0, " while */ while", "cccccccccn11111", 1},
      {"s = \x05\"for\"\x06;", {}, 0, "s = \"for\";", "nnnnnnnnnn", 1},   // no colour in strings
      {"a\x01" "b\x1F", {}, 0, "ab", "nn", 0},                    // other control bytes dropped
      {"uint32_t v = NULL;", {}, 0, "uint32_t v = NULL;", "22222222nnnnnccccn", 1},
      {"if.x $if return", {}, 0, "if.x $if return", "nnnnnnnnn111111", 0},
      {"{[]}", {}, 0, "{[]}", "4444", 1},
      {"abcdefghijkl", {K::Range, 5, 9}, 0, "abcdefghijkl", "ddddnnnnnddd", 0},
      {"abcdef", {K::Range, 3, 0xFFFF}, 0, "abcdef", "ddnnnn", 0},    // to the end of the line
      {"abc", {K::All, 0, 0}, 0, "abc", "ddd", 0},
      {"if", {K::Range, 5, 9}, 0, "if", "dd", 0},                     // dimming wins over colour
      {"\tab", {K::Range, 9, 9}, kSrcLineModeTabBlanks, "        ab", "ddddddddnd", 0},
      {"\tab", {K::Range, 2, 2}, 0, "        ab", "ddddddddnd", 0},  // a tab is one column
      {"\tab", {K::Range, 1, 1}, kSrcLineModeTabNone, "        ab", "nnnnnnnnnd", 0},
      {"", {}, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SYM_SourceSettings().lineMode = c.lineMode;
    std::vector<std::uint32_t> cells;
    const int code = SYM_SourceLineCells(c.line, kSrcAttrText, c.marks, cells);
    EXPECT_EQ(Characters(cells), c.text) << c.line;
    EXPECT_EQ(Attributes(cells), c.attributes) << c.line;
    EXPECT_EQ(code, c.code) << c.line;
  }
  // Without syntax colouring every character keeps the default, and any
  // non-blank is code.
  SYM_SourceSettings() = SymSourceSettings{};
  SYM_SourceSettings().colourCode = false;
  std::vector<std::uint32_t> cells;
  EXPECT_EQ(SYM_SourceLineCells("return (x)", kSrcAttrText, {}, cells), 1);
  EXPECT_EQ(Attributes(cells), "nnnnnnnnnn");
  // The first- and last-line marks ride on every cell.
  cells.clear();
  SYM_SourceLineCells("if", kSrcAttrText | kSrcMarkFirstLine, {}, cells);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0] & kSrcMarkFirstLine, kSrcMarkFirstLine);
}

TEST_F(SymSourceLineTest, LongRecordsShowDotsAndTheirLastLines) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 60; ++i) lines.push_back("line " + std::to_string(i));
  Build(lines, {{0x1000, 1, 50}, {0x1010, 51, 52}, {0x1020, 53, 53}});

  // 50 lines with a limit of 10: "..." and the last 9 of them.
  const LineRecord* record = nullptr;
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, &record, false, 10), 41u);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->firstLine, 1u);
  EXPECT_EQ(SYM_SourceLinesLeft(), 10u);
  Shown s = Read(kSrcMarkFirst | kSrcMarkLast);
  EXPECT_EQ(s.text, "...");
  EXPECT_EQ(s.next, 42u);
  EXPECT_EQ(SYM_SourceLineCodeFlag(), 2);
  for (std::uint32_t n = 42; n <= 50; ++n) {
    s = Read();
    EXPECT_EQ(s.text, "line " + std::to_string(n));
    EXPECT_EQ(s.next, n < 50 ? n + 1 : 0u);
  }
  EXPECT_EQ(s.recordLast, 50u);
  EXPECT_EQ(Read().next, 0u);

  // The setting's limit applies when it is the smaller one.
  SYM_SourceSettings().lineLimit = 3;
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 10), 48u);
  EXPECT_EQ(Read().text, "...");
  EXPECT_EQ(Read().text, "line 49");
  SYM_SourceSettings().lineLimit = 0;

  // A short record: no dots, the first and last lines marked.
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1010, kAccess}, nullptr, nullptr, false, 10), 51u);
  std::uint32_t cells[40] = {};
  WIN_OutputToCells(cells, 40);
  std::uint32_t last = 0;
  EXPECT_EQ(SYM_ReadSourceLine(&last, kSrcMarkFirst | kSrcMarkLast, nullptr), 52u);
  EXPECT_EQ(cells[0] & (kSrcMarkFirstLine | kSrcMarkLastLine), kSrcMarkFirstLine);
  EXPECT_EQ(last, 0u);
  WIN_OutputToCells(cells, 40);
  EXPECT_EQ(SYM_ReadSourceLine(&last, kSrcMarkFirst | kSrcMarkLast, nullptr), 0u);
  EXPECT_EQ(cells[0] & (kSrcMarkFirstLine | kSrcMarkLastLine), kSrcMarkLastLine);
  EXPECT_EQ(last, 52u);
  WIN_ResetOutput();

  // Plain text: the next line, a line of the record, one beyond it.
  char buffer[64];
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  EXPECT_EQ(SYM_ReadSourceText(0, buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, "line 1");
  // Others move the shared text file between the reader's calls.
  char other[64];
  EXPECT_EQ(SYM_ReadSourceLineAt(other, sizeof other, positions_[59]), 7);
  EXPECT_EQ(SYM_ReadSourceText(5, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "line 5");
  EXPECT_EQ(SYM_ReadSourceText(51, buffer, sizeof buffer), 0u);
  EXPECT_EQ(SYM_SkipSourceLines(10), 16u);
  EXPECT_EQ(SYM_ReadSourceText(0, buffer, sizeof buffer), 16u);
  EXPECT_STREQ(buffer, "line 16");
  EXPECT_EQ(SYM_SkipSourceLines(100), 0u);

  // The line at a text position, and an address without a record.
  EXPECT_EQ(SYM_ReadSourceLineAt(buffer, sizeof buffer, positions_[52]), 7);
  EXPECT_STREQ(buffer, "line 53");
  EXPECT_EQ(SYM_OpenSourceLines(AddressValue{0x0800, kAccess}, nullptr, nullptr, false, 0), 0u);
}

int g_loads = 0;
int CountingLoader(SourceFileRecord* source) {
  ++g_loads;
  source->textWord = 0xFFFFFFFEu;  // not found
  return 1;
}
int FailingLoader(SourceFileRecord*) { return -1; }

TEST_F(SymSourceLineTest, SourcesWithoutTextShowEmptyLines) {
  SourceFileRecord* source = Build({"a", "b"}, {{0x1000, 1, 2}}, false);
  // A failed load leaves the lines, without their text.
  SYM_SetSourceTextLoader(&FailingLoader);
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  Shown failed = Read();
  EXPECT_EQ(failed.text, "");
  EXPECT_EQ(failed.next, 2u);
  // A source that is not found is looked for once; its lines are empty
  // and the file is named once, with the directories searched.
  g_loads = 0;
  SYM_SetSourceTextLoader(&CountingLoader);
  WIN_ClearMessageLine();
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  EXPECT_EQ(source->textWord, 0xFFFFFFFEu);
  EXPECT_EQ(WIN_MessageHelpKey(), "#sym_srcnotfound");
  EXPECT_EQ(WIN_MessageArg(0), "m.c");
  EXPECT_EQ(WIN_MessageArg(1), "no directory");
  Shown s = Read();
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(s.next, 2u);
  WIN_ClearMessageLine();
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  EXPECT_EQ(g_loads, 1);
  EXPECT_EQ(WIN_MessageHelpKey(), "");
  // Once more after the search path changed.
  SPATH_AddDirectory(Path("").c_str(), kSpathPlain);
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  EXPECT_EQ(WIN_MessageHelpKey(), "#sym_srcnotfound");
  EXPECT_NE(std::string(WIN_MessageArg(1)).find(std::filesystem::path(Path("")).parent_path().string()),
            std::string::npos)
      << WIN_MessageArg(1);
  SPATH_ResetPath();
}

TEST_F(SymSourceLineTest, StatementColumnsDimTheRestOfTheRecord) {
  SYMLOAD_EnableColumns(true);
  Build({"a = 1; b = 2;", "c = 3;", "d = 4;"}, {{0x1000, 1, 1, 5, 9}, {0x1010, 2, 3, 1, 0xFFFF}});
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  // Columns 5..9 on the record's only line.
  EXPECT_EQ(Read().attributes, "ddddnnnnndddd");
  // On the last line of a record the range applies, on the others the
  // whole line is dimmed.
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1010, kAccess}, nullptr, nullptr, false, 0), 2u);
  EXPECT_EQ(Read().attributes, "dddddd");
  EXPECT_EQ(Read().attributes, "nnnnnn");
  // With the first-line mode the range applies on the first line shown.
  SYM_SourceSettings().lineMode = kSrcLineModeFirstLine;
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1010, kAccess}, nullptr, nullptr, false, 0), 2u);
  EXPECT_EQ(Read().attributes, "nnnnnn");
  EXPECT_EQ(Read().attributes, "nnnnnn");  // the last column is 0xFFFF: nothing dimmed
  // Without extended records nothing is dimmed.
  SYMLOAD_EnableColumns(false);
  SYM_SourceSettings().lineMode = 0;
  ASSERT_EQ(SYM_OpenSourceLines(AddressValue{0x1000, kAccess}, nullptr, nullptr, false, 0), 1u);
  EXPECT_EQ(Read().attributes, "nnnnnnnnnnnnn");
}

TEST_F(SymSourceLineTest, PlainLinesBlankTheirRegions) {
  struct Case {
    const char* line;
    const char* plain;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"a { b", "a { b", 0},
      {"s = \x05\"{\"\x06;", "s =    ;", 0},
      {"x \x07// { }", "x       ", 2},
      {"\x07 } */\x08 }", "      }", 0},
      {"\x05\"open", "     ", 1},
      {"a\tb\x02", "a       b", 0},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::uint32_t r = SYM_PlainSourceLine(out, c.line);
    EXPECT_EQ(out, c.plain) << c.line;
    EXPECT_EQ(r & 0xFFFF, out.size());
    EXPECT_EQ(r >> 16, c.flags) << c.line;
  }
}

TEST_F(SymSourceLineTest, BraceMatchingPassesOverStringsAndComments) {
  const std::vector<std::string> lines = {
      "int f() {",                // 1, "{" at column 8
      "  s = \x05\"}\"\x06;",     // 2, a brace in a string
      "  \x07/* { */\x08",        // 3, a brace in a comment
      "  if (x) {",               // 4, "{" at column 9
      "  }",                      // 5
      "}",                        // 6
  };
  const SourceFileRecord* source = Build(lines, {{0x1000, 1, 3}, {0x1010, 4, 6}, {0x1020, 1, 1}});
  struct Case {
    bool forward;
    std::uint32_t line;
    int column;
    std::uint32_t matchLine;
    int matchColumn;
    std::uint32_t recordStart;  // 0: none (two records hold the line)
  };
  const Case cases[] = {
      {true, 1, 8, 6, 0, 0x1010},
      {false, 6, 0, 1, 8, 0},
      {true, 4, 9, 5, 2, 0x1010},
      {false, 5, 2, 4, 9, 0x1010},
  };
  for (const Case& c : cases) {
    std::uint32_t line = c.line;
    int column = c.column;
    const LineRecord* record = reinterpret_cast<const LineRecord*>(1);
    const int found = c.forward ? SYM_MatchBraceForward(source, positions_[c.line - 1], &line, &column, &record)
                                : SYM_MatchBraceBackward(source, positions_[c.line - 1], &line, &column, &record);
    ASSERT_EQ(found, 1) << c.line;
    EXPECT_EQ(line, c.matchLine);
    EXPECT_EQ(column, c.matchColumn);
    if (c.recordStart) {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->start, c.recordStart);
    } else {
      EXPECT_EQ(record, nullptr);
    }
  }
  // No match: from the "{" of line 1 without its closing lines, and a
  // position that cannot be read.
  std::uint32_t line = 2;
  int column = 0;
  EXPECT_EQ(SYM_MatchBraceBackward(source, positions_[1], &line, &column, nullptr), 0);
  line = 1;
  column = 8;
  EXPECT_EQ(SYM_MatchBraceForward(source, -1, &line, &column, nullptr), 0);
}

}  // namespace
