// The life of the database: the reset, deleting programs, an interrupted
// sort, a discarded load, the Java program and the space mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "core/host/diag.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"
#include "window/wininput.h"

namespace {

// Drives the symbol database through loading, merging, deleting and resetting, and reads the
// outcome back from the program list, the loaded-file table and the sorted indexes. All of these
// are global state shared between tests, so the fixture calls SYM_Init both before and after a
// test. The usual order is SYMLOAD_NewProgram, then the adds, then SYMLOAD_MergeNewProgram, since
// the indexes take in a program's records at the merge. The pointer to a merged program stays
// usable as the handle for deleting it.
class SymLifeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
  }
  void TearDown() override {
    // Cleared before anything else: a test that ended early with the flag still set would
    // otherwise interrupt the sorts of later tests.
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
    // The test reads i before lowering it, so the body sees n-1 down to 0 and n = 0 adds nothing.
    // With base 0x1000 and n = 10 the starts run 0x1090, 0x1080 and so on to 0x1000, so the merge
    // has real sorting to do.
    for (int i = n; i-- > 0;) {
      SymbolRecord h;
      h.start = base + 0x10 * static_cast<std::uint32_t>(i);
      // The end is inclusive: a start of 0x1000 gives 0x100F, and neighbours touch without
      // overlapping.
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
  // Compares the sum of the programs' global counts with the size of the address index, so it
  // notices lost or left-over entries but not a wrong order. Tests that care about the order also
  // call SYM_IsUnsorted. The loop stops at the first null from SYM_ProgramAt.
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
  // The function returns a reference, so the test can plant a nonzero count that the reset has to
  // clear.
  SYM_LoadedBytes() = 77;
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(SYM_ProgramCount(), 0);
  EXPECT_TRUE(SYM_Indexes().address.entries.empty());
  EXPECT_TRUE(SYM_Indexes().type.empty());
  EXPECT_EQ(SYM_LoadedBytes(), 0u);
  // One entry survives a reset: place 0, "DEFAULT", which holds the basic types. Entries of loaded
  // files therefore start at place 1.
  ASSERT_EQ(SYM_LoadedFileCount(), 1);
  const LoadedFileEntry* e = SYM_LoadedFileAt(0);
  EXPECT_STREQ(e->name, "DEFAULT");
  const TypeRecord* vp = e->basicTypes[static_cast<int>(BasicType::VoidPointer)];
  EXPECT_STREQ(vp->name, "void *");
  // For a pointer type, first leads to the type pointed to; it is untyped and has to be cast.
  EXPECT_STREQ(static_cast<const TypeRecord*>(vp->first)->name, "void");
  SYMLOAD_NewProgram();
  TypeRecord* again = SYMLOAD_AddType(s);
  SYMLOAD_CompleteTypes(1);
  // An unnamed type of this kind was already completed before the reset, yet this one gets number
  // 1, so the numbering must restart with the database. The string is built from nameLength and
  // does not rely on a terminator.
  EXPECT_EQ(std::string(again->name, again->nameLength), "struct_@1");
}

// The hooks take no argument, so they report through this global list, which keeps the order of
// the calls.
std::vector<int> g_hookCalls;
void FirstHook() { g_hookCalls.push_back(1); }
void SecondHook() { g_hookCalls.push_back(2); }

TEST_F(SymLifeTest, EveryResetCallsTheRegisteredHooksOnceInOrder) {
  g_hookCalls.clear();
  // SecondHook goes in first so that the expected {2, 1} can only come from the order of
  // registration.
  SYM_AddResetHook(&SecondHook);
  SYM_AddResetHook(&FirstHook);
  SYM_AddResetHook(&SecondHook);  // kept once
  SYM_AddResetHook(nullptr);
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(g_hookCalls, (std::vector<int>{2, 1}));
  // A load that replaces the symbols resets the database too.
  Up();
  Write("a.bin", std::string("\x01\x02", 2));
  g_hookCalls.clear();
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000100"), "") << Message();
  EXPECT_EQ(g_hookCalls, (std::vector<int>{2, 1}));
  // One that keeps them does not.
  g_hookCalls.clear();
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000100 /NoClear"), "") << Message();
  EXPECT_TRUE(g_hookCalls.empty());
  // One removal is enough although the hook was added twice, because the second add was not kept.
  SYM_RemoveResetHook(&SecondHook);
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(g_hookCalls, (std::vector<int>{1}));
  // Takes the last hook off as well, so that resets in later tests do not write to g_hookCalls.
  SYM_RemoveResetHook(&FirstHook);
}

TEST_F(SymLifeTest, DeletingAProgramKeepsTheOthers) {
  Program("a", 0x1000, 10);
  // "a" covers 0x1000 to 0x109F and "b" 0x1050 to 0x10EF. Five functions of each share their start
  // addresses (0x1050 to 0x1090), so the deletion has to pick entries by their program and not by
  // address.
  ProgramRecord* b = Program("b", 0x1050, 10);  // overlaps "a"
  Program("c", 0x9000, 10);
  // Neither an unknown name nor an empty one matches a program here, so the count must stay at 3.
  SYMLOAD_DeleteProgramByName("nobody");
  SYMLOAD_DeleteProgramByName("");
  EXPECT_EQ(SYM_ProgramCount(), 3);
  SYMLOAD_DeleteProgram(b);
  EXPECT_EQ(SYM_ProgramCount(), 2);
  // "b" was the middle of the chain; its neighbours must now be linked to each other.
  EXPECT_EQ(SYM_ProgramAt(0)->next, SYM_ProgramAt(1));
  EXPECT_TRUE(AddressIndexIsWhole());
  EXPECT_EQ(SYM_IsUnsorted(SYM_Indexes().address.entries.data(), SYM_Indexes().address.entries.size(),
                           &SYM_SymbolTieOrder),
            0);
  // Starts at 1 to pass over the "DEFAULT" entry.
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
  // Sorting 500 new entries takes at least 499 comparisons, so the check at the 100th is certain
  // to be reached. A much smaller program could finish its sort before the flag is looked at.
  Program("b", 0x100, 500);
  WIN_SetBreakFlag(false);
  EXPECT_TRUE(SYM_Indexes().unsorted);
  EXPECT_EQ(Message(), "interrupted");
  EXPECT_EQ(SYM_ProgramCount(), 2);
  EXPECT_TRUE(AddressIndexIsWhole());
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  // With the flag cleared, merging only five functions must also put the entries left over from
  // "b" in order.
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
    // This record is added before the failure, so the 20 entries counted at the end prove that
    // nothing of the broken load reached the index.
    SYMLOAD_AddGlobal(h, "x", 1);
    // The request is 256 bytes short of 4 GiB. The failure arrives as a thrown TrapJump, which
    // leaves the new program open until SYMLOAD_DiscardProgram removes it.
    SYMLOAD_Alloc(0xFFFFFF00u);  // the arena cannot give that much
  } catch (const TrapJump&) {
    trapped = true;
  }
  EXPECT_TRUE(trapped);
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
  // The entry registered by the opening is the last one in the table.
  const LoadedFileEntry* e = SYM_LoadedFileAt(SYM_LoadedFileCount() - 1);
  EXPECT_EQ(e->languageBits, 0x40u);
  EXPECT_STREQ(e->basicTypes[static_cast<int>(BasicType::Char)]->name, "byte");
  EXPECT_STREQ(e->basicTypes[static_cast<int>(BasicType::LongLong)]->name, "long");
  EXPECT_STREQ(static_cast<const TypeRecord*>(e->basicTypes[static_cast<int>(BasicType::VoidPointer)]->first)->name,
               "void");
  SYMLOAD_MergeNewProgram();
  // Opening the same name again returns the same record as the current program, with its lists
  // emptied for refilling: the 14 types counted above drop to 0 while the program count stays 1.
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
  // Mode 1 widens the column from 12 to 17, and the argument 1 adds ten more.
  EXPECT_EQ(SYM_AddressColumnWidth(1), 27);
  SYMLOAD_NewProgram();
  LineRecordColumns l;
  l.access = 0x22;
  l.firstColumn = 3;
  EXPECT_EQ(SYM_LineRecordAccess(SYMLOAD_AddLine(l)), 0x22u);  // the extended form
  SYMLOAD_CloseProgram();
  SYMLOAD_ResetDatabase();
  Program("a", 0x1000, 3);
  // Three functions are loaded, so the switch back is refused: the mode stays 1, a message is left
  // and the column width does not change.
  SYM_SetSpaceMode(0);
  EXPECT_EQ(SYM_SpaceMode(), 1);
  EXPECT_NE(Message().find("iclf"), std::string::npos) << Message();
  EXPECT_EQ(SYM_AddressColumnWidth(0), 17);
  SYM_SetSpaceMode(1);  // the same value: no warning needed, nothing changes
  EXPECT_EQ(SYM_SpaceMode(), 1);
  SYMLOAD_ResetDatabase();
  // After the reset there are no symbols left, and the same call now succeeds.
  SYM_SetSpaceMode(0);
  EXPECT_EQ(SYM_SpaceMode(), 0);
  EXPECT_EQ(SYM_AddressColumnWidth(0), 12);
}

// Side entries (stack, frame, attributes, markers, loaded ranges) leave the
// indexes with their program, also those merged before the program was
// opened again, and the space slices of those indexes follow the removal.
TEST_F(SymLifeTest, SideEntriesLeaveWithTheirProgramInEverySpace) {
  // Runs everything once without and once with address spaces, as the indexes are divided by space
  // only in the second case.
  for (const int spaces : {0, 1}) {
    SYM_SetSpaceMode(spaces);
    // Adds one attribute, one stack entry and one marker at the same address. The value and the
    // frame word repeat the address, so a later lookup shows which entry it found. The space sits
    // in the low bits of the access word, but in the field fourth for a marker.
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
    // Two entries belong to the Java program (0x100 and 0x200, from separate merges) and one to
    // "other" (0x300). Deleting the Java program must therefore leave exactly one in each index.
    ASSERT_EQ(SYM_Indexes().attribute.entries.size(), 3u);
    SYMLOAD_DeleteProgram(java);
    EXPECT_EQ(SYM_Indexes().attribute.entries.size(), 1u) << spaces;
    EXPECT_EQ(SYM_Indexes().stack.entries.size(), 1u) << spaces;
    EXPECT_EQ(SYM_Indexes().marker.entries.size(), 1u) << spaces;
    const AddressValue at{0x300, 0x10000000u | 2};
    // Forgets earlier lookup results, so the answers below come from the indexes as they stand
    // after the deletion.
    SYM_InvalidateCaches();
    ASSERT_NE(SYM_FindAttributeAt(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindAttributeAt(at)->value, 0x300u);
    ASSERT_NE(SYM_FindFrameInfo(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindFrameInfo(at)->frameWord, 0x300u);
    ASSERT_NE(SYM_FindMarkerAt(at), nullptr) << spaces;
    EXPECT_EQ(SYM_FindAttributeAt(AddressValue{0x100, 0x10000000u | 1}), nullptr);
    // The reset has to come first, because the space mode does not change while symbols are
    // loaded.
    SYMLOAD_ResetDatabase();
    SYM_SetSpaceMode(0);
  }
}

// Programs created by command: the adds of the symbol commands are seen
// after the commit, a program opened again replaces its older records of
// the same name or address, a new one of an existing name replaces that
// program, and a failed add resets the database.
TEST_F(SymLifeTest, UserProgramsReplaceWhatTheirNewRecordsName) {
  const AddressValue f1{0x1000, 0x10000000u};
  EXPECT_EQ(SYMLOAD_MergeProgram(1), nullptr);  // nothing open: nothing done
  // No program is open at this point; the first add opens "User" by itself.
  SymbolRecord* f = SYM_NewFunction(f1, 0x10FF, "f");
  ASSERT_TRUE(f);
  ProgramRecord* user = SYM_UserProgram().open;
  ASSERT_TRUE(user);
  EXPECT_STREQ(user->programName, "User");
  EXPECT_STREQ(user->formatTag, "(none)");
  EXPECT_STREQ(user->description, "(user defined symbols)");
  EXPECT_STREQ(f->parent->name, "Global");
  EXPECT_EQ(SYM_FindSymbolAtAddress(f1), nullptr);  // not yet committed
  SYM_NewSymbol(AddressValue{0x2000, 0x10000000u}, "s");
  SYM_NewModule(AddressValue{0x3000, 0x10000000u}, 0x30FF, "mod");
  AttributeEntry a;
  a.start = 0x1000;
  a.value = 1;
  SYM_NewAttribute(a);
  SYMLOAD_NewMacro("1+2", "THREE");
  // The program's range grows with its records: the lowest start is that of "f", the highest end
  // that of "mod" at 0x30FF.
  EXPECT_EQ(user->start, 0x1000u);
  EXPECT_EQ(user->end, 0x30FFu);
  EXPECT_EQ(SYMLOAD_CommitChanges(), user);
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  EXPECT_EQ(SYM_UserProgram().open, nullptr);
  ASSERT_TRUE(SYM_FindSymbolAtAddress(f1));
  EXPECT_STREQ(SYM_FindSymbolAtAddress(f1)->name, "f");
  ASSERT_TRUE(SYM_FindSymbolStartingAt(AddressValue{0x2000, 0x10000000u}));
  ASSERT_EQ(SYM_Indexes().macro.size(), 1u);
  EXPECT_STREQ(SYM_Indexes().macro[0]->content, "1+2");
  ASSERT_TRUE(SYM_FindAttributeAt(f1));

  // The next adds reopen "User": f moves, s stays, the attribute is replaced.
  SYM_NewFunction(AddressValue{0x4000, 0x10000000u}, 0x40FF, "f");
  a.value = 2;
  SYM_NewAttribute(a);
  SYMLOAD_NewMacro("4", "THREE");
  EXPECT_EQ(SYM_UserProgram().open, user);
  SYMLOAD_CommitChanges();
  EXPECT_EQ(SYM_ProgramCount(), 1);
  SYM_InvalidateCaches();
  EXPECT_EQ(SYM_FindSymbolAtAddress(f1), nullptr);
  // The address lies 0x10 behind the start, so this also checks that the moved function is found
  // by its whole range 0x4000 to 0x40FF.
  ASSERT_TRUE(SYM_FindSymbolAtAddress(AddressValue{0x4010, 0x10000000u}));
  EXPECT_TRUE(SYM_FindSymbolStartingAt(AddressValue{0x2000, 0x10000000u}));
  ASSERT_EQ(SYM_Indexes().attribute.entries.size(), 1u);
  EXPECT_EQ(SYM_Indexes().attribute.entries[0]->value, 2u);
  ASSERT_EQ(SYM_Indexes().macro.size(), 1u);
  EXPECT_STREQ(SYM_Indexes().macro[0]->content, "4");
  int functions = 0;
  // Each comparison adds 0 or 1. A count of one shows that the old record of "f" has left the
  // index and is not merely hidden behind the new one.
  for (const SymbolRecord* r : SYM_Indexes().address.entries) functions += r->kind == kSymKindFunction;
  EXPECT_EQ(functions, 1);

  // A new program of that name (directory, extension and parentheses go)
  // replaces the older one at its commit.
  SYMLOAD_NewUserProgram("/tmp/User.sym");
  EXPECT_STREQ(SYM_CurrentProgram()->programName, "User");
  // The older program is only remembered here; it stays in the database until the commit.
  EXPECT_EQ(SYM_UserProgram().replaced, user);
  SYM_NewLabel(AddressValue{0x5000, 0x10000000u}, 0x50FF, "l");
  ProgramRecord* second = SYMLOAD_CommitChanges();
  EXPECT_EQ(SYM_ProgramCount(), 1);
  EXPECT_EQ(SYM_ProgramAt(0), second);
  // Nothing is carried over: the symbol, the attribute and the macro of the older "User" go with
  // it.
  EXPECT_EQ(SYM_FindSymbolStartingAt(AddressValue{0x2000, 0x10000000u}), nullptr);
  EXPECT_EQ(SYM_Indexes().attribute.entries.size(), 0u);
  EXPECT_EQ(SYM_Indexes().macro.size(), 0u);
  SYMLOAD_NewUserProgram("(Mine)");
  EXPECT_STREQ(SYM_CurrentProgram()->programName, "Mine");
  // No program named "Mine" exists, so there is nothing to replace at a commit.
  EXPECT_EQ(SYM_UserProgram().replaced, nullptr);
  SYMLOAD_DropUserProgram();
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  // Dropping the open program before a commit leaves the committed "User" as the one remaining
  // program.
  EXPECT_EQ(SYM_ProgramCount(), 1);
  SYMLOAD_DeleteUserProgram("User");
  EXPECT_EQ(SYM_ProgramCount(), 0);
  EXPECT_TRUE(SYM_Indexes().address.entries.empty());

  // A failed add resets the whole database.
  Program("loaded", 0x8000, 2);
  const std::string tooLong(70000, 'x');
  EXPECT_THROW(SYM_NewSymbol(AddressValue{0x6000, 0x10000000u}, tooLong.c_str()), TrapJump);
  // The reset also takes "loaded", which had no part in the failed add.
  EXPECT_EQ(SYM_ProgramCount(), 0);
  EXPECT_EQ(SYM_UserProgram().open, nullptr);
}

TEST_F(SymLifeTest, KeywordsAndDiagnosticSwitches) {
  struct Case {
    const char* word;
    std::uintptr_t value;
  };
  // Built-in words give 1 and unknown ones 0. The comparison respects case, so "If" is not found.
  for (const Case& c : {Case{"while", 1}, Case{"return", 1}, Case{"goto", 1}, Case{"whilst", 0}, Case{"If", 0},
                        Case{"", 0}})
    EXPECT_EQ(SYM_FindKeyword(c.word, std::strlen(c.word)), c.value) << c.word;
  EXPECT_EQ(SYM_FindKeyword("whilex", 5), 1u);  // the length decides
  SYM_DefineKeyword("volatile", 0x1234);
  SYM_DefineKeyword("while", 7);  // entered twice: one entry, the newer value
  EXPECT_EQ(SYM_FindKeyword("volatile", 8), 0x1234u);
  EXPECT_EQ(SYM_FindKeyword("while", 5), 7u);
  // Words of one slot probe on; when all 32 probes are taken a word is not
  // entered.  Forty words that all hash to slot 0:
  std::vector<std::string> crowd;
  // Tries k1, k2 and so on until 40 words share slot 0; the bound keeps the search finite, and the
  // assertion behind it catches a shortfall.
  for (int n = 1; crowd.size() < 40 && n < 5000000; ++n) {
    std::string w = "k" + std::to_string(n);
    std::uint32_t h = 0;
    // Repeats the table's own hash, so it must change whenever that one does. For "k49889" the
    // steps give 107, 266, 589, 1234, 2524 and 5105, and 5105 is 5 * 1021, hence slot 0. "k1"
    // gives 263 and is passed over.
    for (char ch : w) h = 2 * h + static_cast<std::uint32_t>(static_cast<signed char>(ch));
    if (h % 1021 == 0) crowd.push_back(w);
  }
  ASSERT_EQ(crowd.size(), 40u);
  // The values start at 100 because 0 is the answer for a word that is not in the table.
  for (std::size_t i = 0; i < crowd.size(); ++i) SYM_DefineKeyword(crowd[i].c_str(), 100 + i);
  int entered = 0;
  for (const std::string& w : crowd) entered += SYM_FindKeyword(w.data(), w.size()) != 0;
  EXPECT_GT(entered, 0);
  // Only bounds are checked, as words already lying in the probed slots lower the number that
  // fits.
  EXPECT_LE(entered, 32);
  EXPECT_EQ(SYM_FindKeyword(crowd[0].data(), crowd[0].size()), 100u);
  // A database reset keeps the keywords; SYM_Init makes them anew.
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(SYM_FindKeyword("volatile", 8), 0x1234u);
  SYM_Init();
  EXPECT_EQ(SYM_FindKeyword("volatile", 8), 0u);
  EXPECT_EQ(SYM_FindKeyword("while", 5), 1u);

  EXPECT_FALSE(SYM_VirtualFrameDiagnostics());
  DIAG_CallHandlers(0x1055, 0, 0, 0);
  EXPECT_TRUE(SYM_VirtualFrameDiagnostics());
  // Argument 0 switches the diagnostics off again, while 1 switches on both of the switches
  // reported below.
  DIAG_CallHandlers(0, 0, 0, 0);
  EXPECT_FALSE(SYM_VirtualFrameDiagnostics());
  DIAG_CallHandlers(1, 0, 0, 0);
  const auto& lines = DIAG_OutputLines();
  ASSERT_GE(lines.size(), 2u);
  // Earlier calls may have written lines too, so only the last two are compared.
  EXPECT_EQ(lines[lines.size() - 2], "0x1055 Virtual frame diagnostics ON");
  EXPECT_EQ(lines.back(), "0x1056 Virtual frame unlimited access ON");
}

TEST_F(SymLifeTest, LoadedFilesAreRegisteredOncePerProgram) {
  LoadedFileEntry elf;
  elf.languageBits = 1;
  std::snprintf(elf.name, sizeof elf.name, "ELF");
  std::snprintf(elf.text, sizeof elf.text, "GNU C 12");
  // The copy differs from elf in its text alone, which must be enough to make it an entry of its
  // own.
  LoadedFileEntry other = elf;
  std::snprintf(other.text, sizeof other.text, "GNU C++ 12");
  ProgramRecord* first = SYMLOAD_NewProgram();
  struct Step {
    const LoadedFileEntry* entry;
    int result;
    std::uint32_t index;
  };
  // Result 1 means a new entry, 0 that none was made. elf takes place 1 behind "DEFAULT", its
  // repeat finds place 1 again, other takes place 2, a null entry selects place 0, and elf is then
  // still found at 1.
  for (const Step& s : {Step{&elf, 1, 1}, Step{&elf, 0, 1}, Step{&other, 1, 2}, Step{nullptr, 0, 0},
                        Step{&elf, 0, 1}}) {
    EXPECT_EQ(SYMLOAD_RegisterLoadedFile(s.entry), s.result);
    EXPECT_EQ(SYMLOAD_LoadedFileIndex(), s.index);
  }
  const LoadedFileEntry* e = SYM_LoadedFileAt(1);
  EXPECT_EQ(e->program, first);
  EXPECT_STREQ(e->text, "GNU C 12");
  // The same pointer is expected: the entry shares the basic types of "DEFAULT".
  EXPECT_EQ(e->basicTypes[static_cast<int>(BasicType::Int)], SYM_LoadedFileAt(0)->basicTypes[static_cast<int>(BasicType::Int)]);
  SYMLOAD_MergeNewProgram();
  // Another program: its own entry; the first program's entries are freed
  // with it and their places taken again.
  ProgramRecord* second = SYMLOAD_NewProgram();
  EXPECT_EQ(SYMLOAD_RegisterLoadedFile(&elf), 1);
  // The same elf already stands at place 1, but for the first program. The second gets its own
  // entry at the next free place, 3.
  EXPECT_EQ(SYMLOAD_LoadedFileIndex(), 3u);
  SYMLOAD_MergeNewProgram();
  SYMLOAD_DeleteProgram(first);
  // A freed place stays in the table with an empty name, so the index 3 held by the second program
  // remains right.
  EXPECT_STREQ(SYM_LoadedFileAt(1)->name, "");
  SYMLOAD_NewProgram();
  EXPECT_EQ(SYMLOAD_RegisterLoadedFile(&other), 1);
  // The lowest free place is reused before the table grows to a place 4.
  EXPECT_EQ(SYMLOAD_LoadedFileIndex(), 1u);
  EXPECT_EQ(SYM_LoadedFileAt(3)->program, second);
}

}  // namespace

namespace {

// The current program of the symbol views follows the language of the
// loaded files: C++ before C, else the first; deleting it selects again.
TEST(SymDefaultProgramTest, LanguagePriorityChoosesAndDeletionSelectsAgain) {
  // This test does not use the fixture, so it sets up the global database itself and does so again
  // at its end.
  SYM_Init();
  // Adds a program with one registered file of the given language. The bits used below are 1 for
  // C, 2 for C++ and 0x40 for Java.
  auto program = [](const char* name, std::uint32_t languageBits) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", name);
    SYMLOAD_RegisterLoadedFile(name, languageBits);
    SYMLOAD_AddGlobalModule();
    SYMLOAD_SortProgram(false);
    return p;
  };
  EXPECT_EQ(SYM_DefaultProgram(), nullptr);
  ProgramRecord* c = program("c", 1);
  EXPECT_EQ(SYM_DefaultProgram(), c);
  ProgramRecord* java = program("java", 0x40);
  // The later Java program does not displace the C one, whereas the C++ program added next does.
  EXPECT_EQ(SYM_DefaultProgram(), c);
  ProgramRecord* cpp = program("cpp", 2);
  EXPECT_EQ(SYM_DefaultProgram(), cpp);
  SYMLOAD_DeleteProgram(cpp);
  EXPECT_EQ(SYM_DefaultProgram(), c);
  SYMLOAD_DeleteProgram(c);
  // Only the Java program is left, so it is chosen although its language has no priority.
  EXPECT_EQ(SYM_DefaultProgram(), java);
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(SYM_DefaultProgram(), nullptr);
  SYM_Init();
}

}  // namespace
