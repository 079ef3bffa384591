// Source texts and source line tables: the preparation of lines (marks of
// comments and strings, re-indentation), the completion of line ranges
// when a text is loaded, folding and group marks, sources that are not
// found until the search path changes, the text search over all sources,
// and the line lookups of a real program against the cross tools'
// listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "symbols/load.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/support/load_fixture.h"

namespace {

// Control bytes shown as <n>.
std::string Show(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= 5 && c <= 8) out += "<" + std::to_string(static_cast<int>(c)) + ">";
    else out += c;
  }
  return out;
}

class SourceTextTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SPATH_ResetPath();
    LOAD_ResetLoadOptions();
  }
  void TearDown() override {
    SYM_Init();
    SPATH_ResetPath();
    LoadTest::TearDown();
  }

  // Prepares the lines one after the other from a fresh state.
  static std::vector<std::string> Prepare(const std::vector<std::string>& lines, std::uint32_t language,
                                          bool beautifier) {
    SRC_Settings().languageContext = language;
    SRC_Settings().beautifier = beautifier;
    SRC_Settings().indentStep = 4;
    SRC_PrepareState() = SrcPrepareState{};
    std::vector<std::string> out;
    std::string prepared;
    for (const std::string& l : lines) {
      SRC_PrepareLine(prepared, l);
      out.push_back(Show(prepared));
    }
    return out;
  }

  struct Rec {
    std::uint32_t start, end, line;
  };
  // One program with one source file (its text written to the temporary
  // directory as name, or no file when text is null) and its line records.
  SourceFileRecord* Program(const std::string& name, const char* text, const std::vector<Rec>& records,
                            std::uint32_t lineMode = 0) {
    if (text) Write(name, text);
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::strcpy(p->programName, "src");
    p->nameLength = 3;
    ModuleRecord* module = SYMLOAD_AddGlobalModule();
    SourceFileRecord t;
    t.kind = kSymKindRange;
    t.flags = kSymFlagsDefault;
    t.start = 0xFFFFFFFFu;
    t.parent = module;
    const std::string path = Path(name);
    std::strncpy(t.translatedPath, path.c_str(), sizeof t.translatedPath - 1);
    SourceFileRecord* s = SYMLOAD_AddSourceFile(t, name.c_str(), static_cast<std::uint32_t>(name.size()));
    for (const Rec& r : records) {
      LineRecordColumns l;
      l.start = r.start;
      l.end = r.end;
      l.access = SYMLOAD_DefaultProgramAccess();
      l.firstLine = l.lastLine = r.line;
      l.source = s;
      SYMLOAD_AddLine(l);
    }
    SYMLOAD_BuildLineIndex(lineMode);
    SYMLOAD_MergeNewProgram();
    return s;
  }
  static std::string Numbered(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
  // The line ranges of the records in the line index, in address order.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const LineRecord* r : SYM_Indexes().line.entries) out.emplace_back(r->firstLine, r->lastLine);
    return out;
  }
  static const LineRecord* At(std::uint32_t address) {
    return SYM_FindLineRecord(AddressValue{address, SYMLOAD_DefaultProgramAccess()});
  }
  static std::vector<std::string> Text(const LineRecord* r) {
    std::vector<std::string> lines;
    EXPECT_TRUE(SRC_ReadLines(r->textPosition, r->lastLine - r->firstLine + 1, lines));
    return lines;
  }
};

TEST_F(SourceTextTest, CLinesAreMarkedAndReindentedByTheirBraces) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {"one statement after if", {"    if (a)", "b = 1;", "c = 2;"}, {"if (a)", "    b = 1;", "c = 2;"}},
      {"braces", {"int f(void) {", "x = 1;", "  }", "y;"}, {"int f(void) {", "    x = 1;", "}", "y;"}},
      {"else and for", {"else", "x;", "for (i = 0; i < n; i++)", "y;"}, {"else", "    x;", "for (i = 0; i < n; i++)", "    y;"}},
      {"case and labels", {"switch (v) {", "case 1:", "x;", "done:", "std::y = 1;", "}"},
       {"switch (v) {", "case 1:", "    x;", "done:", "    std::y = 1;", "}"}},
      {"a brace in a string or a character", {"{", "s = \"{\";", "c = '{';", "t;", "}"},
       {"{", "    s = <5>\"{\"<6>;", "    c = '{';", "    t;", "}"}},
      {"block comment over three lines", {"/* one", "  two {", "three */ x;"},
       {"<7>/* one", "<7>  two {", "<7>three */<8> x;"}},
      {"a directive continued by a backslash", {"#define A(x) \\", "  (x)", "y;"},
       {"<7>#define A(x) \\", "<7>  (x)", "y;"}},
      {"line comments end with their line", {"x; // {", "y;"}, {"x; <7>// {", "y;"}},
      {"an escaped quote stays in the string", {"s = \"a\\\"{\";", "t;"}, {"s = <5>\"a\\\"{\"<6>;", "t;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Prepare(c.in, kSrcLangC, true), c.out);
  }
  // Without the beautifier the lines keep their indentation.
  EXPECT_EQ(Prepare({"    if (a)", "b = 1;", "\t/* c */"}, kSrcLangC, false),
            (std::vector<std::string>{"    if (a)", "b = 1;", "\t<7>/* c */<8>"}));
  // Without a language context the line is taken as it is.
  EXPECT_EQ(Prepare({"  /* x */ \"s\""}, 0, true), (std::vector<std::string>{"  /* x */ \"s\""}));
}

TEST_F(SourceTextTest, OtherLanguageGroupsMarkTheirCommentsAndStrings) {
  struct Case {
    std::uint32_t language;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {kSrcLangDashComment, {"x := \"a\"; -- note", "y"}, {"x := <5>\"a\"<6>; <7>-- note", "y"}},
      {kSrcLangPascal, {"x (* a", "b *) { c } y"}, {"x <7>(* a", "<7>b *)<8> <7>{ c }<8> y"}},
      {kSrcLangAssembler, {"mov r1, 'a' ! c", "/* b */ # d"}, {"mov r1, <5>'a'<6> <7>! c", "<7>/* b */<8> <7># d"}},
      {kSrcLangCNoIndent, {"    if (a)", "b; /* c */"}, {"    if (a)", "b; <7>/* c */<8>"}},
      {kSrcLangBracket, {"x [a", "b] \"s\" // c", "  #d"}, {"x <7>[a", "<7>b]<8> <5>\"s\"<6> <7>// c", "  <7>#d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(Prepare(c.in, c.language, true), c.out);
  }
  SRC_Settings().commentCharacter = ';';
  EXPECT_EQ(Prepare({"ld a, ';' ; c"}, kSrcLangCommentChar, false), (std::vector<std::string>{"ld a, ';' <7>; c"}));
}

TEST_F(SourceTextTest, RecordsAreCompletedBackwardOrForward) {
  struct Case {
    std::uint32_t mode;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  };
  for (const Case& c : {Case{0, {{1, 5}, {6, 9}, {10, 12}}}, Case{kLineModeForward, {{5, 8}, {9, 11}, {12, 12}}}}) {
    SCOPED_TRACE(c.mode);
    SYM_Init();
    SourceFileRecord* s = Program("a.c", Numbered(20).c_str(), {{0x100, 0x107, 5}, {0x108, 0x10F, 9}, {0x110, 0x117, 12}},
                                  c.mode);
    // Nothing changes before the text is needed.
    EXPECT_EQ(Ranges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 5}, {9, 9}, {12, 12}}));
    const LineRecord* r = At(0x10A);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SYM_RecordSourceLine(r), 9u);
    EXPECT_EQ(Ranges(), c.ranges);
    EXPECT_EQ(s->textCheck, nullptr);
    EXPECT_EQ(s->textWord, kSourceTextLoaded);
    EXPECT_EQ(s->lineCount, 21u);
    // Each record's text position is that of its first line.
    const std::vector<std::string> text = Text(r);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), "line " + std::to_string(r->firstLine));
    EXPECT_EQ(text.back(), "line " + std::to_string(r->lastLine));
    // The line table ends with the lines after the last record.
    ASSERT_EQ(s->lineTableCount, 4u);
    const LineRecord* dummy = SYM_SourceLineTable(s)[3];
    EXPECT_EQ(dummy->start, 0xFFFFFFFFu);
    EXPECT_EQ(dummy->firstLine, 13u);
    EXPECT_EQ(dummy->lastLine, 20u);
    EXPECT_EQ(Text(dummy).back(), "line 20");
    EXPECT_EQ(SYM_LargestLineNumber(), 12u);
  }
}

TEST_F(SourceTextTest, StepsBySourceLinesInAddressAndLineOrder) {
  SourceFileRecord* s = Program("a.c", Numbered(20).c_str(), {{0x100, 0x107, 5}, {0x108, 0x10F, 9}, {0x110, 0x117, 12}});
  const LineRecord* a = At(0x100);  // lines 1-5; the lookup sets the line cursor
  ASSERT_NE(a, nullptr);
  const LineRecord* const* table = SYM_SourceLineTable(s);
  const LineRecord* b = table[1];
  const LineRecord* c = table[2];
  const LineRecord* dummy = table[3];
  struct Case {
    const char* what;
    std::uint32_t from;
    std::int32_t delta;
    std::uint32_t mode;
    std::int32_t result;
    const LineRecord* reached;
  };
  const std::vector<Case> cases = {
      {"no move", 0x100, 0, 0, 1, a},
      {"inside the record", 0x100, 4, 0, 5, a},
      {"to the next record", 0x100, 5, 0, 1, b},
      {"over two records", 0x100, 9, 0, 1, c},
      {"past the last record", 0x100, 12, 0, 0, c},
      {"back into the record before", 0x110, -1, 0, 4, b},
      {"before the first record", 0x100, -1, 0, 0, a},
      {"the first record", 0x110, kStepFirstRecord, 0, 1, a},
      {"the last record", 0x100, kStepLastRecord, 0, 3, c},
      {"line order: into the lines after the last record", 0x100, 12, kStepLineOrder, 1, dummy},
      {"line order: back from the second record", 0x108, -2, kStepLineOrder, 4, a},
      {"line order: past the table's end", 0x100, 40, kStepLineOrder, 0, dummy},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const LineRecord* from = At(k.from);
    const LineRecord* reached = nullptr;
    long position = -1;
    EXPECT_EQ(SYM_StepLineRecord(from, -1, k.delta, k.mode, &reached, &position), k.result);
    EXPECT_EQ(reached, k.reached);
  }
  // In address order the record must be the one the last lookup found.
  At(0x100);
  const LineRecord* reached = nullptr;
  EXPECT_EQ(SYM_StepLineRecord(c, -1, 0, 0, &reached, nullptr), 0);
  EXPECT_EQ(reached, nullptr);
}

TEST_F(SourceTextTest, RecordsOfOneLineAreFoldedOrGrouped) {
  // Line 9 at 0x108 and again at 0x118, line 12 between them.
  const std::vector<Rec> records = {{0x100, 0x107, 5}, {0x108, 0x10F, 9}, {0x110, 0x117, 12}, {0x118, 0x11F, 9}};
  SourceFileRecord* s = Program("a.c", Numbered(20).c_str(), records);
  ASSERT_NE(At(0x100), nullptr);
  // The second location of line 9 left the line table (three records and
  // the dummy) but keeps its addresses and the lines of the first one.
  EXPECT_EQ(s->lineTableCount, 4u);
  for (std::uint32_t k = 0; k < s->lineTableCount; ++k) EXPECT_NE(SYM_SourceLineTable(s)[k]->start, 0x118u);
  ASSERT_EQ(SYM_Indexes().line.entries.size(), 4u);
  const LineRecord* r = At(0x11C);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 0x118u);
  EXPECT_EQ(r->end, 0x11Fu);
  EXPECT_EQ(r->firstLine, 6u);
  EXPECT_EQ(SYM_RecordSourceLine(r), 9u);
  EXPECT_EQ(At(0x114)->end, 0x117u);

  // Keeping records of equal lines: both stay, grouped in the line table.
  SYM_Init();
  s = Program("a.c", Numbered(20).c_str(), records, kLineModeKeepEqual);
  ASSERT_NE(At(0x100), nullptr);
  ASSERT_EQ(SYM_Indexes().line.entries.size(), 4u);
  EXPECT_EQ(SYM_RecordSourceLine(At(0x11C)), 9u);
  ASSERT_EQ(s->lineTableCount, 5u);
  const std::vector<std::uint8_t> marks(s->lineFlags, s->lineFlags + s->lineTableCount);
  EXPECT_EQ(marks, (std::vector<std::uint8_t>{0, kLineGroupFirst, kLineGroupLast, 0, 0}));
  EXPECT_EQ(SYM_SourceLineTable(s)[1]->start, 0x108u);
  EXPECT_EQ(SYM_SourceLineTable(s)[2]->start, 0x118u);
}

TEST_F(SourceTextTest, AMissingSourceIsSearchedAgainOnlyAfterThePathChanged) {
  SourceFileRecord* s = Program("gone/m.c", nullptr, {{0x100, 0x107, 2}, {0x108, 0x10F, 4}});
  // The lines come from the line table without the text: the records'
  // ranges are completed all the same.
  const LineRecord* first = At(0x100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SYM_RecordSourceLine(first), 2u);
  EXPECT_EQ(first->textPosition, 0xFFFFFFFFu);
  EXPECT_EQ(Ranges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(s->textWord, kSourceNotFound);
  // The file appears elsewhere: not looked for again ...
  std::filesystem::create_directories(Path("found"));
  Write("found/m.c", Numbered(5));
  ASSERT_NE(At(0x100), nullptr);
  EXPECT_EQ(s->textWord, kSourceNotFound);
  EXPECT_EQ(first->textPosition, 0xFFFFFFFFu);
  // ... until the search path changes.
  SPATH_AddDirectory(Path("found").c_str(), kSpathPlain);
  EXPECT_EQ(s->textWord, kSourceNotSearched);
  const LineRecord* r = At(0x10A);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(s->translatedPath), Path("found/m.c"));
  EXPECT_EQ(Text(r), (std::vector<std::string>{"line 3", "line 4"}));
  EXPECT_EQ(Ranges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {3, 4}}));
  // The texts dropped: every record loses its text.
  SRC_ResetTexts();
  EXPECT_EQ(s->textWord, kSourceNotSearched);
  EXPECT_EQ(r->textPosition, 0xFFFFFFFFu);
}

TEST_F(SourceTextTest, LongLinesAreCutAndTheNextLineKeepsItsPlace) {
  const std::string longLine(9000, 'x');
  SourceFileRecord* s = Program("long.c", ("a\n" + longLine + "\nb\n").c_str(), {{0x100, 0x107, 1}, {0x108, 0x10F, 3}});
  ASSERT_NE(At(0x108), nullptr);
  const std::vector<std::string> lines = Text(At(0x108));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], longLine.substr(0, kSrcReadMax));
  EXPECT_EQ(lines[1], "b");
  EXPECT_EQ(s->lineCount, 4u);
}

TEST_F(SourceTextTest, JapaneseTextIsConvertedToShiftJisWhenAsked) {
  struct Case {
    int conversion;
    const char* text;
    const char* shiftJis;
  };
  // U+00A5 becomes a backslash; EUC-JP 0xC6FC is Shift-JIS 0x93FA.
  for (const Case& c : {Case{kSrcConvertUtf8, "a\xC2\xA5" "b\n", "a\\b"}, Case{kSrcConvertEucJp, "a\xC6\xFC\n", "a\x93\xFA"},
                        Case{kSrcConvertNone, "a\xC6\xFC\n", "a\xC6\xFC"}}) {
    SCOPED_TRACE(c.conversion);
    SYM_Init();
    SRC_Settings().conversion = c.conversion;
    Program("u.c", c.text, {{0x100, 0x107, 1}});
    ASSERT_NE(At(0x100), nullptr);
    EXPECT_EQ(Text(At(0x100)), (std::vector<std::string>{c.shiftJis}));
  }
}

TEST_F(SourceTextTest, AnEmbeddedTextIsReadUpToItsLength) {
  // Two texts in the embedded-text file; the source's is the first one.
  BufferedFile* embedded = SPATH_GetEmbeddedTextFile();
  ASSERT_NE(embedded, nullptr);
  const std::uint32_t at = FILE_GetLength(embedded);
  ASSERT_EQ(FILE_SetPosition(embedded, static_cast<std::int32_t>(at)), static_cast<long>(at));
  const std::string text = "one\ntwo\nthree\n";
  ASSERT_EQ(FILE_Write(embedded, (text + "other\n").data(), static_cast<long>(text.size() + 6)),
            static_cast<long>(text.size() + 6));
  SourceFileRecord* s = Program("embedded.c", nullptr, {{0x100, 0x107, 1}, {0x108, 0x10F, 3}});
  s->embeddedPosition = at;
  s->embeddedLength = static_cast<std::uint32_t>(text.size());
  const LineRecord* r = At(0x108);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Text(r), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(s->lineCount, 4u);
}

TEST_F(SourceTextTest, FindNextGoesOnAfterTheColumnAndWraps) {
  Program("f.c", "alpha\nbeta alpha\ngamma\n", {{0x100, 0x107, 1}, {0x108, 0x10F, 2}, {0x110, 0x117, 3}});
  ASSERT_NE(At(0x100), nullptr);
  std::vector<const LineRecord*> list(SYM_Indexes().line.entries.begin(), SYM_Indexes().line.entries.end());
  int column = -1;
  std::int32_t line = 0;
  EXPECT_EQ(SRC_FindNext(list, 1, "alpha", &column, &line), 1);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(SRC_FindNext(list, 1, "alpha", &column, &line), 0);  // wrapped to the first record
  EXPECT_EQ(column, 0);
  EXPECT_EQ(SRC_FindNext(list, 0, "delta", &column, &line), -1);
}

// ---- A real program ------------------------------------------------------------------------------

struct Reference {
  std::uint32_t address;
  std::string file;
  std::uint32_t line;
};

std::vector<Reference> Addr2Line(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("dwarf/lines/" + name + ".addr2line"));
  std::vector<Reference> out;
  std::string address, place;
  while (in >> address >> place) {
    const std::size_t colon = place.rfind(':');
    out.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                   place.substr(place.rfind('/') + 1, colon - place.rfind('/') - 1),
                   static_cast<std::uint32_t>(std::stoul(place.substr(colon + 1)))});
  }
  return out;
}

TEST_F(SourceTextTest, LineLookupsOfARealProgramMatchTheCrossTools) {
  Up();
  SPATH_SetTranslation("/fixture", Fixture("dwarf/lines").c_str());
  // With the rows of the header file.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/lines/l20.elf") + " /INCLUDE"), "") << Message();
  const std::vector<Reference> reference = Addr2Line("l20");
  ASSERT_FALSE(reference.empty());
  for (const Reference& ref : reference) {
    // Every row address gives the tool's file and line, also the further
    // locations of a line (folded in the line table only).
    const LineRecord* r = At(ref.address);
    ASSERT_NE(r, nullptr) << std::hex << ref.address;
    EXPECT_EQ(r->start, ref.address);
    EXPECT_EQ(std::string(STR_BaseName(r->source->translatedPath)), ref.file) << std::hex << ref.address;
    EXPECT_EQ(SYM_RecordSourceLine(r), ref.line) << std::hex << ref.address;
    // The record's text is the file's text of its lines.
    EXPECT_EQ(Text(r).size(), r->lastLine - r->firstLine + 1);
  }
}

TEST_F(SourceTextTest, GrepOverAllSourcesMatchesGrep) {
  Up();
  SPATH_SetTranslation("/fixture", Fixture("dwarf/lines").c_str());
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/lines/l20.elf") + " /INCLUDE"), "") << Message();
  for (std::int32_t p = 0; (p = SYM_LoadSourceAt(p, nullptr)) >= 0;) ++p;
  std::vector<SrcGrepHit> hits(100);
  std::uint32_t count = 0, matches = 0;
  for (std::int32_t p = 0; p >= 0;)
    p = SRC_Grep(p, nullptr, "twice", kSrcGrepWord | kSrcGrepCase, hits.data(), &count, 100, &matches);
  std::set<std::string> found;
  for (std::uint32_t i = 0; i < count; ++i)
    if (hits[i].line >= 0)
      found.insert(std::string(STR_BaseName(hits[i].record->source->translatedPath)) + ":" +
                   std::to_string(hits[i].record->firstLine + static_cast<std::uint32_t>(hits[i].line)));
  std::set<std::string> expected;
  std::ifstream in(Fixture("dwarf/lines/grep-twice.ref"));
  for (std::string l; std::getline(in, l);) expected.insert(l.substr(0, l.find(':', l.find(':') + 1)));
  EXPECT_EQ(found, expected);
  EXPECT_EQ(matches, expected.size());
  // A file pattern that names no source gives nothing.
  count = matches = 0;
  for (std::int32_t p = 0; p >= 0;)
    p = SRC_Grep(p, "*.cpp", "twice", 0, hits.data(), &count, 100, &matches);
  EXPECT_EQ(count, 0u);
  // A full table ends the search.
  count = matches = 0;
  std::int32_t p = 0;
  while (p >= 0) p = SRC_Grep(p, nullptr, "r", 0, hits.data(), &count, 3, &matches);
  EXPECT_LE(count, 3u);
}

}  // namespace
