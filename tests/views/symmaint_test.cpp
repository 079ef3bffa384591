// Maintenance of the symbol database over tests/hll/fixtures/cn.elf in the
// simulator's memory: MidInstLines moves a line record that starts inside an
// instruction, CHECK finds nothing in the loaded file and reports injected
// inconsistencies without stopping, SHARESRC merges source records of one
// path, and MEMory prints its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/message.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symmaint.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

std::string Source(const std::string& path) { return std::string(KVN_SOURCE_DIR) + "/" + path; }

class SymMaintTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Source("tests/hll/fixtures/cn.elf")), "") << Message();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static LineRecord* LineAt(std::uint32_t start) {
    for (LineRecord* l : SYM_LineIndexEntries())
      if (l->start == start) return l;
    return nullptr;
  }
  // The AREA lines written by the command (the message line is logged there
  // too: with findings only, those lines alone).
  static std::vector<std::string> AreaLines(const std::string& command, bool findings = false) {
    const std::size_t before = AREA_LineCount(0);
    EXPECT_EQ(Run(command), "") << command;
    std::vector<std::string> out;
    for (std::size_t i = before; i < AREA_LineCount(0); ++i) {
      const std::string line = AREA_LineText(0, i);
      if (!findings || line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0) out.push_back(line);
    }
    return out;
  }
};

TEST_F(SymMaintTest, MidInstLinesMovesALineThatStartsInsideAnInstruction) {
  // Line 74 of add_one covers 0x1000001c..0x1000002b, line 75 starts at
  // 0x1000002c: moved by two bytes, both meet inside the instruction at
  // 0x1000002c.
  LineRecord* l74 = LineAt(0x1000001c);
  LineRecord* l75 = LineAt(0x1000002c);
  ASSERT_NE(l74, nullptr);
  ASSERT_NE(l75, nullptr);
  l74->end = 0x1000002d;
  l75->start = 0x1000002e;
  SYM_RefreshLineKeys();
  ASSERT_EQ(Run("sYmbol.CLEANUP.MidInstLines"), "");
  EXPECT_EQ(Message(), "1 lines moved.");
  EXPECT_EQ(l75->start, 0x1000002cu);
  // The lookup finds the moved record.
  EXPECT_EQ(SYM_FindLineRecord(AddressValue{0x1000002c, 0}), l75);
  // Nothing is left to move.
  ASSERT_EQ(Run("sYmbol.CLEANUP.MidInstLines"), "");
  EXPECT_EQ(Message(), "0 lines moved.");
}

TEST_F(SymMaintTest, CheckReportsInjectedInconsistenciesAndGoesOn) {
  EXPECT_EQ(AreaLines("sYmbol.CHECK", true), std::vector<std::string>{});
  EXPECT_EQ(Message(), "Scan complete, 0 error(s), 0 warning(s)");
  // A global whose end lies below its start, and a line record without source.
  SymbolRecord* main = const_cast<SymbolRecord*>(SYM_ResolveSymbolPath("main"));
  ASSERT_NE(main, nullptr);
  const std::uint32_t end = main->end;
  main->end = main->start - 0x10;
  LineRecord* line = LineAt(0x1000002c);
  ASSERT_NE(line, nullptr);
  SourceFileRecord* source = line->source;
  line->source = nullptr;
  const std::vector<std::string> lines = AreaLines("sYmbol.CHECK", true);
  main->end = end;
  line->source = source;
  // The global index and the function index each report main.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: inverse range: main (cn)"), 2) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: line number without source:"), 1);
  EXPECT_EQ(Message(), "Scan complete, " + std::to_string(lines.size()) + " error(s), 0 warning(s)");
  // A global whose end is 0 is no inverse range.
  main->end = 0;
  EXPECT_EQ(AreaLines("sYmbol.CHECK", true), std::vector<std::string>{});
  main->end = end;
}

TEST_F(SymMaintTest, ShareSourcesLeavesOneRecordPerPath) {
  std::vector<SourceFileRecord*>& sources = SYM_SourceIndexEntries();
  ASSERT_GE(sources.size(), 2u);
  // The source of crt0.S takes the path of cn.c.
  SourceFileRecord* kept = nullptr;
  SourceFileRecord* other = nullptr;
  for (SourceFileRecord* s : sources) {
    const std::string name(s->name, s->nameLength);
    if (name.find("cn.c") != std::string::npos) kept = s;
    else other = s;
  }
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(other, nullptr);
  const char* name = other->name;
  const std::uint16_t length = other->nameLength;
  other->name = kept->name;
  other->nameLength = kept->nameLength;
  const std::size_t before = sources.size();
  ASSERT_EQ(Run("sYmbol.SHARESRC"), "");
  EXPECT_EQ(sources.size(), before - 1);
  const SourceFileRecord* first = std::find(sources.begin(), sources.end(), kept) != sources.end() ? kept : other;
  for (const LineRecord* l : SYM_LineIndexEntries()) EXPECT_EQ(l->source, first);
  other->name = name;
  other->nameLength = length;
}

TEST_F(SymMaintTest, MemoryPrintsEveryCategory) {
  const std::vector<std::string> lines = AreaLines("sYmbol.MEMory");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front().substr(0, 10), "  statics:");
  EXPECT_EQ(lines.back().substr(0, 10), "   others:");
  for (const std::string& l : lines) {
    EXPECT_EQ(l.size(), 22u) << l;
    EXPECT_EQ(l.substr(l.size() - 2), "KB") << l;
  }
  SYM_Init();
  for (const std::string& l : AreaLines("sYmbol.MEMory")) EXPECT_EQ(l.substr(10), "         0KB") << l;
}

TEST_F(SymMaintTest, CommandsTakeNoArguments) {
  for (const char* c : {"sYmbol.CHECK x", "sYmbol.MEMory 1", "sYmbol.SHARESRC a", "sYmbol.CLEANUP.sYmbols z",
                        "sYmbol.CLEANUP.AsmFrames 2", "sYmbol.CLEANUP.MidInstLines q"})
    EXPECT_EQ(Run(c), "##cbf_nomorearg") << c;
}

// A program of two modules, one of them written in assembler, with a frame
// row in each.
TEST_F(SymMaintTest, AsmFramesEmptiesTheRulesOfAssemblerModules) {
  SYM_Init();
  ProgramRecord* p = SYMLOAD_NewProgram();
  const std::uint8_t rule[] = {0x0C, 0x1B, 0x00};
  const struct {
    const char* name;
    std::uint32_t language;
    std::uint32_t start;
  } modules[] = {{"asm_part", 0x200, 0x1000}, {"c_part", 1, 0x2000}};
  for (const auto& m : modules) {
    ModuleRecord t;
    t.start = m.start;
    t.end = m.start + 0xFFF;
    t.kind = kSymKindModule;
    t.flags = kSymFlagsDefault;
    t.parent = p;
    t.loadedFileIndex = static_cast<std::uint32_t>(SYMLOAD_RegisterLoadedFile(m.name, m.language));
    ASSERT_NE(SYMLOAD_AddModule(t, m.name, static_cast<std::uint32_t>(std::strlen(m.name))), nullptr);
    ASSERT_NE(SYMLOAD_AddFrameRow(m.start + 0x10, 0, rule, sizeof rule), nullptr);
  }
  SYMLOAD_MergeNewProgram();
  ASSERT_EQ(SYM_Indexes().frame.entries.size(), 2u);
  ASSERT_EQ(Run("sYmbol.CLEANUP.AsmFrames"), "");
  EXPECT_EQ(Message(), "1 frame infos removed.");
  for (const FrameRow* f : SYM_Indexes().frame.entries) EXPECT_EQ(f->code[0] == 0, f->address < 0x2000) << f->address;
  ASSERT_EQ(Run("sYmbol.CLEANUP.AsmFrames"), "");
  EXPECT_EQ(Message(), "0 frame infos removed.");
}

TEST_F(SymMaintTest, CleanupSymbolsRemovesExactDuplicatesOnly) {
  for (const char* name : {"dup_label", "dup_label", "Dup_label", "dup_label2"})
    ASSERT_NE(SYM_NewLabel(AddressValue{0x10010000, 0}, 0x10010000 - 1, name), nullptr);
  ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  const auto count = [](const char* name) {
    std::size_t n = 0;
    for (const SymbolRecord* r : SYM_Indexes().address.entries)
      n += std::string(r->name, r->nameLength) == name;
    return n;
  };
  ASSERT_EQ(count("dup_label"), 2u);
  ASSERT_EQ(Run("sYmbol.CLEANUP.sYmbols"), "");
  EXPECT_EQ(count("dup_label"), 1u);
  EXPECT_EQ(count("Dup_label"), 1u);
  EXPECT_EQ(count("dup_label2"), 1u);
}

TEST_F(SymMaintTest, CleanupKeepsTheDatabaseUsable) {
  const std::size_t globals = SYM_Indexes().address.entries.size();
  ASSERT_EQ(Run("sYmbol.CLEANUP.sYmbols"), "");
  EXPECT_EQ(SYM_Indexes().address.entries.size(), globals);
  EXPECT_NE(SYM_ResolveSymbolPath("main"), nullptr);
  ASSERT_EQ(Run("sYmbol.CLEANUP.AsmFrames"), "");
  EXPECT_EQ(Message(), "0 frame infos removed.");
}

}  // namespace
