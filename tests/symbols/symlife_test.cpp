// The life of the database: the reset, deleting programs, an interrupted
// sort, a discarded load, the Java program and the space mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/trap.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"
#include "window/wininput.h"

namespace {

// Follows the symbol database through merge, deletion, interruption, discard and reset, and checks
// that the indexes hold the entries of the remaining programs and no others. Program builds and
// merges a whole program in one call. AddressIndexIsWhole then compares the index with the
// programs' own counts. The break flag and the space mode are global, so TearDown puts them back
// for the next test.
class SymLifeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
  }
  void TearDown() override {
    // Cleared first: a flag left set by a test that stopped early would interrupt later sorts.
    WIN_SetBreakFlag(false);
    SYM_SetSpaceMode(0);
    SYM_Init();
    LoadTest::TearDown();
  }
  // A merged program of n functions added in falling order.
  static ProgramRecord* Program(const std::string& name, std::uint32_t base, int n) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name.c_str());
    SYMLOAD_RegisterLoadedFile(name.c_str(), 1);
    ModuleRecord* m = SYMLOAD_AddGlobalModule();
    // Counts down so that the merge really has to sort. Program("a", 0x1000, 10) adds a9 at 0x1090
    // first and a0 at 0x1000 last, each 0x10 bytes long with no gaps.
    for (int i = n; i-- > 0;) {
      SymbolRecord h;
      h.start = base + 0x10 * static_cast<std::uint32_t>(i);
      h.end = h.start + 0xF;
      h.kind = kSymKindFunction;
      h.flags = kSymFlagsDefault;
      h.parent = m;
      const std::string f = name + std::to_string(i);
      SYMLOAD_AddGlobal(h, f.data(), static_cast<std::uint32_t>(f.size()));
    }
    SYMLOAD_MergeNewProgram();
    return p;
  }
  // Compares numbers only: the globals of all listed programs against the entries of the address
  // index. Order is a separate check, made with SYM_IsUnsorted.
  static bool AddressIndexIsWhole() {
    std::uint32_t globals = 0;
    for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) globals += p->globals.count;
    return SYM_Indexes().address.entries.size() == globals;
  }
};

TEST_F(SymLifeTest, ResetReturnsToTheStartWithTheDefaultTypes) {
  Program("a", 0x1000, 10);
  TypeRecord s;
  s.kind = 6;
  SYMLOAD_NewProgram();
  SYMLOAD_AddType(s);
  SYMLOAD_CompleteTypes(1);
  SYMLOAD_MergeNewProgram();
  // The call gives a reference, so the test can plant a value and see the reset clear it.
  SYM_LoadedBytes() = 77;
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(SYM_ProgramCount(), 0);
  EXPECT_TRUE(SYM_Indexes().address.entries.empty());
  EXPECT_TRUE(SYM_Indexes().type.empty());
  EXPECT_EQ(SYM_LoadedBytes(), 0u);
  // A reset database is not quite empty: one loaded file entry with the basic types remains at
  // index 0.
  ASSERT_EQ(SYM_LoadedFileCount(), 1);
  const LoadedFileEntry* e = SYM_LoadedFileAt(0);
  EXPECT_STREQ(e->name, "DEFAULT");
  // A pointer type reaches its target type through first, here from "void *" to "void".
  const TypeRecord* vp = e->basicTypes[static_cast<int>(BasicType::VoidPointer)];
  EXPECT_STREQ(vp->name, "void *");
  EXPECT_STREQ(static_cast<const TypeRecord*>(vp->first)->name, "void");
  // The first nameless type after the reset is numbered 1, although one was completed before it.
  // The name is read by its length and does not rely on a terminator.
  SYMLOAD_NewProgram();
  TypeRecord* again = SYMLOAD_AddType(s);
  SYMLOAD_CompleteTypes(1);
  EXPECT_EQ(std::string(again->name, again->nameLength), "struct_@1");
}

TEST_F(SymLifeTest, DeletingAProgramKeepsTheOthers) {
  Program("a", 0x1000, 10);
  // "a" covers 0x1000 to 0x109F and "b" 0x1050 to 0x10EF, so their entries are mixed in the sorted
  // index and deleting "b" has to pick its own from between the others.
  ProgramRecord* b = Program("b", 0x1050, 10);  // overlaps "a"
  Program("c", 0x9000, 10);
  // An unknown name and an empty name delete nothing.
  SYMLOAD_DeleteProgramByName("nobody");
  SYMLOAD_DeleteProgramByName("");
  EXPECT_EQ(SYM_ProgramCount(), 3);
  SYMLOAD_DeleteProgram(b);
  EXPECT_EQ(SYM_ProgramCount(), 2);
  // The program list is linked too: "a" must now point straight to "c".
  EXPECT_EQ(SYM_ProgramAt(0)->next, SYM_ProgramAt(1));
  EXPECT_TRUE(AddressIndexIsWhole());
  // Zero means that the entries are in order, so removal must keep the order of those that stay.
  EXPECT_EQ(SYM_IsUnsorted(SYM_Indexes().address.entries.data(), SYM_Indexes().address.entries.size(),
                           &SYM_SymbolTieOrder),
            0);
  // Starts at 1 because entry 0 is the default entry.
  for (int i = 1; i < SYM_LoadedFileCount(); ++i) EXPECT_STRNE(SYM_LoadedFileAt(i)->name, "b");
  SYMLOAD_DeleteProgramByName("a");
  SYMLOAD_DeleteProgramByName("c");
  EXPECT_TRUE(SYM_Indexes().address.entries.empty());
  EXPECT_TRUE(SYM_Indexes().function.entries.empty());
  EXPECT_TRUE(SYM_Indexes().searchList.empty());
}

// A user break seen at the 100th comparison ends the sort: the program is
// merged but the indexes stay unsorted until the next merge sorts them.
TEST_F(SymLifeTest, InterruptedSortLeavesAllEntriesUnsortedButUsable) {
  Program("a", 0x1000, 50);
  WIN_SetBreakFlag(true);
  // 500 functions in falling order need far more than 100 comparisons, so the sort surely reaches
  // the point where the flag is looked at.
  Program("b", 0x100, 500);
  WIN_SetBreakFlag(false);
  EXPECT_TRUE(SYM_Indexes().unsorted);
  EXPECT_EQ(Message(), "interrupted");
  EXPECT_EQ(SYM_ProgramCount(), 2);
  // All 550 entries are present; only their order is missing.
  EXPECT_TRUE(AddressIndexIsWhole());
  // The merge closes the program even when its sort was cut short.
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  // Merging five more functions sorts the whole index again, the 550 earlier entries included.
  Program("c", 0x9000, 5);
  EXPECT_FALSE(SYM_Indexes().unsorted);
  EXPECT_TRUE(AddressIndexIsWhole());
  EXPECT_EQ(SYM_IsUnsorted(SYM_Indexes().address.entries.data(), SYM_Indexes().address.entries.size(),
                           &SYM_SymbolTieOrder),
            0);
  EXPECT_FALSE(SYM_Indexes().searchList.empty());
}

TEST_F(SymLifeTest, FailedLoadIsDiscardedAndTheOlderProgramStays) {
  Program("old", 0x1000, 20);
  SYMLOAD_NewProgram();
  SymbolRecord h;
  h.kind = kSymKindLabel;
  bool trapped = false;
  try {
    SYMLOAD_AddGlobal(h, "x", 1);
    // The failed request leaves by a C++ exception, with "x" already added to the open program.
    SYMLOAD_Alloc(0xFFFFFF00u);  // the arena cannot give that much
  } catch (const TrapJump&) {
    trapped = true;
  }
  EXPECT_TRUE(trapped);
  // Needed after the trap: it drops the open program together with "x". The 20 entries checked
  // below are those of "old" alone.
  SYMLOAD_DiscardProgram();
  EXPECT_EQ(SYM_ProgramCount(), 1);
  EXPECT_STREQ(SYM_ProgramAt(0)->programName, "old");
  EXPECT_EQ(SYM_Indexes().address.entries.size(), 20u);
}

TEST_F(SymLifeTest, JavaProgramIsCreatedOnceAndRefilled) {
  ProgramRecord* p = SYMLOAD_OpenJavaProgram("classes");
  EXPECT_STREQ(p->formatTag, "(JAVA)");
  EXPECT_STREQ(p->description, "(JAVA symbols)");
  EXPECT_EQ(p->modules.count, 1u);
  EXPECT_STREQ(p->modules.head->name, "Global");
  EXPECT_EQ(p->types.count, 14u);
  // The Java entry is the last in the list of loaded files, since it was registered last.
  const LoadedFileEntry* e = SYM_LoadedFileAt(SYM_LoadedFileCount() - 1);
  EXPECT_EQ(e->languageBits, 0x40u);
  // The basic types are stored by slot and named in the language's own terms: the Char slot holds
  // "byte" and the LongLong slot "long".
  EXPECT_STREQ(e->basicTypes[static_cast<int>(BasicType::Char)]->name, "byte");
  EXPECT_STREQ(e->basicTypes[static_cast<int>(BasicType::LongLong)]->name, "long");
  EXPECT_STREQ(static_cast<const TypeRecord*>(e->basicTypes[static_cast<int>(BasicType::VoidPointer)]->first)->name,
               "void");
  SYMLOAD_MergeNewProgram();
  // Opening by the same name after a merge gives back the same record, makes it current again and
  // empties its lists, so the types fall from 14 to 0 and no second program appears.
  EXPECT_EQ(SYMLOAD_OpenJavaProgram("classes"), p);
  EXPECT_EQ(SYM_CurrentProgram(), p);
  EXPECT_EQ(p->types.count, 0u);
  EXPECT_EQ(SYM_ProgramCount(), 1);
}

TEST_F(SymLifeTest, SpaceModeSwitchesOnlyWithoutSymbols) {
  EXPECT_EQ(SYM_AddressColumnWidth(0), 12);
  SYM_SetSpaceMode(1);
  EXPECT_EQ(SYM_SpaceMode(), 1);
  EXPECT_TRUE(SYMLOAD_ColumnsEnabled());
  EXPECT_EQ(SYM_AddressColumnWidth(0), 17);
  EXPECT_EQ(SYM_AddressColumnWidth(1), 27);
  SYMLOAD_NewProgram();
  LineRecord l;
  l.access = 0x22;
  l.firstColumn = 3;
  EXPECT_EQ(SYMLOAD_AddLine(l)->access, 0x22u);  // the extended form
  // Closed without a merge and then reset, so that the next program starts from an empty database.
  SYMLOAD_CloseProgram();
  SYMLOAD_ResetDatabase();
  Program("a", 0x1000, 3);
  // Refused while "a" is loaded: the mode stays 1 and a message is shown. It also shows that the
  // reset before it left the mode alone.
  SYM_SetSpaceMode(0);
  EXPECT_EQ(SYM_SpaceMode(), 1);
  EXPECT_NE(Message().find("iclf"), std::string::npos) << Message();
  EXPECT_EQ(SYM_AddressColumnWidth(0), 17);
  SYM_SetSpaceMode(1);  // the same value: no warning needed, nothing changes
  EXPECT_EQ(SYM_SpaceMode(), 1);
  SYMLOAD_ResetDatabase();
  SYM_SetSpaceMode(0);
  EXPECT_EQ(SYM_SpaceMode(), 0);
  EXPECT_EQ(SYM_AddressColumnWidth(0), 12);
}

// Side entries (stack, frame, attributes, markers, loaded ranges) leave the
// indexes with their program, also those merged before the program was
// opened again, and the space slices of those indexes follow the removal.
TEST_F(SymLifeTest, SideEntriesLeaveWithTheirProgramInEverySpace) {
  for (const int spaces : {0, 1}) {
    SYM_SetSpaceMode(spaces);
    // Adds one attribute, one stack entry and one marker at the same address. The first two carry
    // the space in the low bits of the access word, the marker in its own field.
    const auto sides = [](std::uint32_t address, std::uint16_t space) {
      AttributeEntry a;
      a.start = address;
      a.value = address;
      a.access = 0x10000000u | space;
      SYMLOAD_AddAttribute(a);
      StackEntry e;
      e.address = address;
      e.frameWord = address;
      e.access = 0x10000000u | space;
      SYMLOAD_AddStackEntry(e);
      MarkerEntry m;
      m.address = address;
      m.fourth = space;
      SYMLOAD_AddMarker(m);
    };
    ProgramRecord* java = SYMLOAD_OpenJavaProgram("classes");
    sides(0x100, 1);
    SYMLOAD_MergeNewProgram();
    // Opened again: its lists start empty, the entries merged before stay.
    ASSERT_EQ(SYMLOAD_OpenJavaProgram("classes"), java);
    sides(0x200, 1);
    SYMLOAD_MergeNewProgram();
    ProgramRecord* other = SYMLOAD_NewProgram();
    std::snprintf(other->programName, sizeof other->programName, "other");
    sides(0x300, 2);
    SYMLOAD_MergeNewProgram();
    ASSERT_EQ(SYM_Indexes().attribute.entries.size(), 3u);
    // Has to remove the entries at 0x100 and 0x200, although only those at 0x200 were added since
    // the program was last opened. Of three entries in each index, the one of "other" remains.
    SYMLOAD_DeleteProgram(java);
    EXPECT_EQ(SYM_Indexes().attribute.entries.size(), 1u) << spaces;
    EXPECT_EQ(SYM_Indexes().stack.entries.size(), 1u) << spaces;
    EXPECT_EQ(SYM_Indexes().marker.entries.size(), 1u) << spaces;
    const AddressValue at{0x300, 0x10000000u | 2};
    // Dropped so that the lookups below search the indexes as they are after the removal.
    SYM_InvalidateCaches();
    ASSERT_NE(SYM_FindAttributeAt(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindAttributeAt(at)->value, 0x300u);
    ASSERT_NE(SYM_FindFrameInfo(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindFrameInfo(at)->frameWord, 0x300u);
    ASSERT_NE(SYM_FindMarkerAt(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindAttributeAt(AddressValue{0x100, 0x10000000u | 1}), nullptr);
    // The reset comes first because the mode can only change when no symbols are loaded.
    SYMLOAD_ResetDatabase();
    SYM_SetSpaceMode(0);
  }
}

}  // namespace
