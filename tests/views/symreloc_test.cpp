// sYmbol.RELOCate over tests/hll/fixtures/cn.elf against nios2-elf-gdb's
// answers after "symbol-file -o 0x1000" on the same file
// (tests/symbols/fixtures/reloc/make_reloc.sh): function and line addresses
// move with the shift and come back with the opposite one, a data-class
// shift leaves code alone, and the list window shows the bases and magic.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symreloc.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/views/views_fixture.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

struct GdbAnswer {
  bool function = false;
  std::string name;        // function name
  std::uint32_t line = 0;  // source line
  std::uint32_t address = 0;
};

std::vector<GdbAnswer> GdbAnswers() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/reloc/cn_reloc.gdb.txt");
  std::vector<GdbAnswer> out;
  for (std::string kind, what, address; in >> kind >> what >> address;) {
    GdbAnswer a;
    a.function = kind == "function";
    if (a.function) a.name = what;
    else a.line = static_cast<std::uint32_t>(std::stoul(what));
    a.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    out.push_back(a);
  }
  return out;
}

class SymRelocTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    LOAD_RegisterCommands();
    SYM_Init();
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
    ASSERT_TRUE(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf /NoCODE /NoReg"))
        << Key();
    answers_ = GdbAnswers();
    ASSERT_GE(answers_.size(), 20u);
  }
  void TearDown() override {
    SYM_Init();
    ViewsTest::TearDown();
  }

  // Every gdb answer, moved back by the given offset, holds in the database.
  void ExpectGdbAddresses(std::uint32_t back) const {
    for (const GdbAnswer& a : answers_) {
      const std::uint32_t at = a.address - back;
      if (a.function) {
        const SymbolRecord* f = SYM_ResolveSymbolPath(a.name.c_str());
        ASSERT_NE(f, nullptr) << a.name;
        EXPECT_EQ(f->start, at) << a.name;
      } else {
        const LineRecord* l = SYM_FindLineRecord(AddressValue{at, kProgram});
        ASSERT_NE(l, nullptr) << "line " << a.line;
        EXPECT_EQ(l->start, at) << "line " << a.line;
        EXPECT_EQ(l->lastLine, a.line) << std::hex << at;
      }
    }
  }

  std::vector<GdbAnswer> answers_;
};

TEST_F(SymRelocTest, ShiftMatchesGdbAndTheOppositeShiftBringsItBack) {
  ExpectGdbAddresses(0x1000);
  ASSERT_TRUE(Run("sYmbol.RELOCate 0x1000")) << Key();
  ExpectGdbAddresses(0);
  // The lookups by address follow: the old start is no longer main's.
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(SYM_FindSymbolAtAddress(AddressValue{main->start, kProgram}), main);
  ASSERT_TRUE(Run("sYmbol.RELOCate -0x1000")) << Key();
  ExpectGdbAddresses(0x1000);
}

TEST_F(SymRelocTest, DataShiftMovesVariablesOnly) {
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  const SymbolRecord* var = SYM_ResolveSymbolPath("c_record");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(var, nullptr);
  const std::uint32_t code = main->start, data = var->start;
  ASSERT_TRUE(Run("sYmbol.RELOCate D:0x100")) << Key();
  EXPECT_EQ(main->start, code);
  EXPECT_EQ(var->start, data + 0x100);
  ExpectGdbAddresses(0x1000);
}

TEST_F(SymRelocTest, ScopeLimitsTheMove) {
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  const SymbolRecord* locals = SYM_ResolveSymbolPath("locals");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(locals, nullptr);
  const std::uint32_t m = main->start, l = locals->start;
  // A symbol path: that function only.
  ASSERT_TRUE(Run("sYmbol.RELOCate 0x100 main")) << Key();
  EXPECT_EQ(main->start, m + 0x100);
  EXPECT_EQ(locals->start, l);
  // An address range: the records that start in it.
  char line[80];
  std::snprintf(line, sizeof line, "sYmbol.RELOCate 0x10 0x%x--0x%x", l, l + 3);
  ASSERT_TRUE(Run(line)) << Key();
  EXPECT_EQ(locals->start, l + 0x10);
  EXPECT_EQ(main->start, m + 0x100);
}

TEST_F(SymRelocTest, UnplacedRecordsStayUnplaced) {
  auto* var = const_cast<SymbolRecord*>(SYM_ResolveSymbolPath("c_record"));
  ASSERT_NE(var, nullptr);
  var->start = 0xFFFFFFFFu;
  var->end = 0;
  for (const char* line : {"sYmbol.RELOCate 0x1000", "sYmbol.RELOCate D:0x20", "sYmbol.RELOCate -0x1020"}) {
    ASSERT_TRUE(Run(line)) << line;
    EXPECT_EQ(var->start, 0xFFFFFFFFu) << line;
    EXPECT_EQ(var->end, 0u) << line;
  }
}

TEST_F(SymRelocTest, ListShowsBaseAndMagic) {
  ASSERT_TRUE(Run("sYmbol.RELOCate.Base P:0x2000")) << Key();
  ASSERT_TRUE(Run("sYmbol.RELOCate.Base D:0x3000")) << Key();
  ASSERT_TRUE(Run("sYmbol.RELOCate.Magic 0x1234abcd")) << Key();
  WIN_PendingDefinition().width = 80;
  WIN_PendingDefinition().height = 10;
  ASSERT_TRUE(Run("sYmbol.RELOCate.List")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  // The header row from the window's first column: the fixed area's title,
  // then the scrolled area's.
  const std::uint32_t* header = w->Body() - w->headerLines * w->bufferWidth - w->headerColumns;
  std::string title;
  for (int i = 0; i < 8; ++i) title += static_cast<char>(header[i] & 0xFF);
  EXPECT_EQ(title, "   magic");
  EXPECT_EQ(HeaderLine(*w), "  prog     data  active name");
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 8), "1234ABCD");
  const std::string row = BodyLine(*w, 0);
  EXPECT_EQ(row.substr(0, 17), "00002000 00003000") << row;
  EXPECT_NE(row.find("cn"), std::string::npos) << row;
  // A shift of the whole database adds to the code base.
  ASSERT_TRUE(Run("sYmbol.RELOCate 0x10")) << Key();
  EXPECT_EQ(SYM_RelocationOf(SYM_ProgramAt(0)).codeBase, 0x2010u);
  EXPECT_EQ(SYM_RelocationOf(SYM_ProgramAt(0)).dataBase, 0x3000u);
}

TEST_F(SymRelocTest, BadArgumentsMoveNothing) {
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const std::uint32_t code = main->start;
  for (const char* line : {"sYmbol.RELOCate", "sYmbol.RELOCate 0x1000 nosuchthing", "sYmbol.RELOCate 0x10 1 2"}) {
    EXPECT_FALSE(Run(line)) << line;
    EXPECT_EQ(main->start, code) << line;
  }
}

}  // namespace
