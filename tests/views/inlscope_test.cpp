// The notes of inlined copies live as long as their program: the -O2
// program of tests/symbols/fixtures/inline loaded twice (the second beside
// the first at another place), then each deleted; the copies of a deleted
// program are no longer found, those of the other program still are.  And
// a name in the scope of a place inside a copy of two ranges finds the
// copy's own local in either range.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "symbols/inlscope.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

constexpr AccessWord kProgram = 0x11100000u;
constexpr std::uint32_t kInFirstsCopy = 0x100000E4;
// The second load is placed 0x1000 bytes higher.
constexpr std::uint32_t kMoved = 0x1000;

std::string Elf() { return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/inline/inline.elf"; }

class InlinedScopeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::size_t CopiesAt(std::uint32_t pc) { return SYM_InlinedFramesAt(AddressValue{pc, kProgram}).size(); }
};

TEST_F(InlinedScopeTest, TheCopiesOfADeletedProgramAreForgotten) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf()), "") << Message();
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf() + " 0x1000 /NoClear /NAME moved"), "")
      << Message();
  ASSERT_EQ(SYM_ProgramCount(), 2);
  const InlinedFrame first = SYM_InnermostInlinedAt(AddressValue{kInFirstsCopy, kProgram});
  ASSERT_NE(first.scope, nullptr);
  EXPECT_EQ(SYM_InlinedScopeOf(first.scope), first.scope);
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 1u);

  SYMLOAD_DeleteProgram(SYM_ProgramAt(0));
  EXPECT_EQ(CopiesAt(kInFirstsCopy), 0u);
  EXPECT_EQ(SYM_InlinedScopeOf(first.scope), nullptr);
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 1u);

  SYMLOAD_DeleteProgram(SYM_ProgramAt(0));
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 0u);
  // Loaded again, its copies are there again.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf()), "") << Message();
  EXPECT_EQ(CopiesAt(kInFirstsCopy), 1u);
}

// Two copies of one inlined function, each with its local "kept" in
// memory: in f at 0x1000 in two ranges, 0x1010-0x101F and 0x1040-0x104F,
// in g at 0x1100 in one, 0x1110-0x111F.  The local hangs off the block of
// the copy's last range, as the DWARF reader makes it.  A place in either
// range of f's copy finds f's; a place in neither copy finds none of the
// two (the name is ambiguous there).
TEST_F(InlinedScopeTest, ALocalOfACopyOfTwoRangesIsInScopeInBoth) {
  SYMLOAD_FreeAll();
  SYMLOAD_ClearIndexes();
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::snprintf(p->programName, sizeof p->programName, "%s", "two");
  const auto head = [](std::uint32_t start, std::uint32_t end, std::uint8_t kind, std::uint8_t flags,
                       SymbolRecord* parent) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.kind = kind;
    h.flags = flags;
    h.parent = parent;
    return h;
  };
  ModuleRecord m;
  static_cast<SymbolRecord&>(m) = head(0x1000, 0x1FFF, kSymKindModule, kSymFlagsDefault, p);
  ModuleRecord* module = SYMLOAD_AddModule(m, "two", 3);
  const auto copy = [&](SymbolRecord* function, std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges,
                        std::uint32_t keptAt) {
    std::vector<SymbolRecord*> blocks;
    for (const auto& [start, end] : ranges) {
      LocalRecord block;
      static_cast<SymbolRecord&>(block) = head(start, end, kSymKindBlock, 0x42, function);
      blocks.push_back(SYMLOAD_AddLocal(block, "", 0));
    }
    for (SymbolRecord* b : blocks) SYMLOAD_NoteInlinedRange(b, blocks.back(), nullptr, 0);
    LocalRecord kept;
    static_cast<SymbolRecord&>(kept) =
        head(keptAt, keptAt - 1, kSymKindVariable, kSymFlagLocal | kSymFlagMemory, blocks.back());
    SYMLOAD_AddLocal(kept, "kept", 4);
  };
  SymbolRecord* f =
      SYMLOAD_AddGlobal(head(0x1000, 0x10FF, kSymKindFunction, kSymFlagGlobal | kSymFlagMemory, module), "f", 1);
  SymbolRecord* g =
      SYMLOAD_AddGlobal(head(0x1100, 0x11FF, kSymKindFunction, kSymFlagGlobal | kSymFlagMemory, module), "g", 1);
  copy(f, {{0x1010, 0x101F}, {0x1040, 0x104F}}, 0x3000);
  copy(g, {{0x1110, 0x111F}}, 0x3004);
  SYMLOAD_MergeNewProgram();

  struct Case {
    std::uint32_t at;
    std::uint32_t kept;  // 0: none
  } const cases[] = {{0x1018, 0x3000}, {0x1044, 0x3000}, {0x1118, 0x3004}, {0x1030, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const SymbolRecord* r = SYM_FindVariableInScope("kept", AddressValue{c.at, kProgram});
    EXPECT_EQ(r ? r->start : 0, c.kept);
  }
}

}  // namespace
