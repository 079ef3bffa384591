// Lookups by address over programs made with the builder: zero-size
// symbols, equal starts, absolute labels, cached gaps, the MMU common ranges
// and space slices, line records and the unsorted state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/emusym.h"
#include "tests/support/load_fixture.h"
#include "window/wininput.h"

namespace {

// Builds small programs and checks which record each address lookup accepts, and that cached
// answers agree with searched ones. Tests add records to the open program and merge it, since the
// address lookups answer from the merged indexes. Add and At make symbols and addresses with the
// same access form, so the two match within a space. NameOf turns a result into text, which lets
// the case tables state a miss as "-".
class SymLookupTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
  }
  void TearDown() override {
    // The common ranges are global and change how addresses map to spaces. The database is then
    // emptied before the space mode is set, because the mode does not change while symbols are
    // loaded.
    SYM_MmuCommonRanges() = MmuCommonRanges{};
    SYM_Init();
    SYM_SetSpaceMode(0);
    LoadTest::TearDown();
  }
  // Needs an open program, which becomes the parent of the symbol. The record is returned so that
  // a test can change it after it has been added.
  static SymbolRecord* Add(std::uint32_t start, std::uint32_t end, std::uint8_t kind, const char* name,
                           std::uint16_t space = 0) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.access = 0x10000000u | space;
    h.kind = kind;
    h.flags = kSymFlagsDefault;
    h.parent = SYM_CurrentProgram();
    return SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  static std::string NameOf(const SymbolRecord* r) { return r ? r->name : "-"; }
  static AddressValue At(std::uint32_t offset, std::uint16_t space = 0) {
    return AddressValue{offset, 0x10000000u | space};
  }
};

TEST_F(SymLookupTest, AddressLookupsFollowTheirAcceptanceRules) {
  SYMLOAD_NewProgram();
  Add(0x100, 0x1FF, kSymKindFunction, "f1");
  Add(0x300, 0x3FF, kSymKindFunction, "f2");
  // Shares its start with f2 but ends earlier. f2 answers at 0x300 and also at 0x380, just past
  // the end of the shorter one.
  Add(0x300, 0x37F, kSymKindFunction, "f2short");
  Add(0x500, 0x4FF, kSymKindLabel, "zero");
  Add(0x600, 0x603, kSymKindVariable, "v");
  Add(0x610, 0x60F, kSymKindLabel, "after_v");
  Add(0x700, 0x70F, kSymKindVariable, "w");
  Add(0x704, 0x703, kSymKindLabel, "inside_w");
  // An absolute label and a plain label at one address: the plain one answers in the lookups
  // below.
  Add(0x800, 0x7FF, kSymKindAbsoluteLabel, "abs800");
  Add(0x800, 0x7FF, kSymKindLabel, "lab800");
  Add(0x880, 0x8FF, kSymKindFunction, "g");
  Add(0x900, 0x8FF, kSymKindAbsoluteLabel, "abs900");
  // Zero size at address 0: the end is start minus one, which wraps to 0xFFFFFFFF.
  Add(0x0, 0xFFFFFFFFu, kSymKindLabel, "at_zero");
  SYMLOAD_MergeNewProgram();

  enum class Op { Function, Nearest, Data, Code, Starting };
  struct Case {
    Op op;
    std::uint32_t offset;
    const char* expected;
  };
  // A label without size reaches forward, so 0x5FF gives "zero" from 0x500. A sized symbol does
  // not: 0x605 lies past v, which ends at 0x603, and finds nothing, not even the older label. The
  // data lookup prefers the variable that covers the address, so 0x705 gives w and not the label
  // at 0x704. The code lookup skips absolute labels: 0x905 passes abs900 and gives g, although g
  // ends at 0x8FF.
  const Case cases[] = {
      {Op::Function, 0x100, "f1"},      {Op::Function, 0x1FF, "f1"},     {Op::Function, 0x250, "-"},
      {Op::Function, 0x380, "f2"},      {Op::Function, 0x500, "-"},      {Op::Function, 0x0, "-"},
      {Op::Nearest, 0x300, "f2"},       {Op::Nearest, 0x250, "-"},       {Op::Nearest, 0x500, "zero"},
      {Op::Nearest, 0x5FF, "zero"},     {Op::Nearest, 0x601, "v"},       {Op::Nearest, 0x605, "-"},
      {Op::Nearest, 0x800, "lab800"},   {Op::Nearest, 0x10, "at_zero"},  {Op::Data, 0x612, "after_v"},
      {Op::Data, 0x705, "w"},           {Op::Data, 0x601, "v"},          {Op::Code, 0x905, "g"},
      {Op::Code, 0x800, "lab800"},      {Op::Starting, 0x800, "lab800"}, {Op::Starting, 0x900, "-"},
      {Op::Starting, 0x901, "-"},       {Op::Starting, 0x300, "f2"},
  };
  for (const Case& c : cases) {
    const AddressValue a = At(c.offset);
    const SymbolRecord* r = nullptr;
    switch (c.op) {
      case Op::Function: r = SYM_FindSymbolAtAddress(a); break;
      case Op::Nearest: r = SYM_FindNearestSymbol(a); break;
      case Op::Data: r = SYM_FindDataSymbolAt(a); break;
      case Op::Code: r = SYM_FindNearestCodeSymbol(a); break;
      case Op::Starting: r = SYM_FindSymbolStartingAt(a); break;
    }
    EXPECT_EQ(NameOf(r), c.expected) << static_cast<int>(c.op) << " at 0x" << std::hex << c.offset;
  }
}

TEST_F(SymLookupTest, GapsAreAnsweredFromTheCacheUntilItIsDropped) {
  SYMLOAD_NewProgram();
  SymbolRecord* f1 = Add(0x100, 0x1FF, kSymKindFunction, "f1");
  Add(0x300, 0x3FF, kSymKindFunction, "f2");
  SYMLOAD_MergeNewProgram();
  // This miss stores the gap between f1 and f2, so later addresses in it are answered without a
  // search.
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x250)), nullptr);
  f1->end = 0x27F;  // changed behind the database's back: the cached gap still answers
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x260)), nullptr);
  EXPECT_EQ(NameOf(SYM_FindSymbolAtAddress(At(0x310))), "f2");
  // Whoever changes a record's range directly has to drop the caches. Only now is 0x260 seen to
  // lie inside f1, which ends at 0x27F since the change.
  SYM_InvalidateCaches();
  EXPECT_EQ(NameOf(SYM_FindSymbolAtAddress(At(0x260))), "f1");
}

TEST_F(SymLookupTest, SpacesAndCommonRanges) {
  // Set before the program is made: the mode cannot change once symbols are loaded.
  SYM_SetSpaceMode(1);
  SYMLOAD_NewProgram();
  Add(0x1000, 0x10FF, kSymKindFunction, "one", 1);
  Add(0x1000, 0x10FF, kSymKindFunction, "two", 2);
  Add(0x8000, 0x80FF, kSymKindFunction, "common", 0);
  SYMLOAD_MergeNewProgram();
  // One slice for each space in use: 0, 1 and 2.
  ASSERT_EQ(SYM_Indexes().address.slices.size(), 3u);
  struct Case {
    std::uint32_t offset;
    std::uint16_t space;
    int commonCount;
    const char* expected;
  };
  // "one" and "two" share their addresses and differ only in space. An address inside a common
  // range is looked up in space 0: 0x8010 in space 2 finds nothing without the range and "common"
  // with it. 0x1010 lies outside the range and keeps its own space.
  const Case cases[] = {
      {0x1010, 1, 0, "one"}, {0x1010, 2, 0, "two"}, {0x1010, 3, 0, "-"},     {0x8010, 2, 0, "-"},
      {0x8010, 2, 1, "common"}, {0x8010, 1, 1, "common"}, {0x1010, 2, 1, "two"}, {0x8010, 0, 0, "common"},
  };
  for (const Case& c : cases) {
    SYM_MmuCommonRanges() = MmuCommonRanges{};
    if (c.commonCount) {
      SYM_MmuCommonRanges().count = 1;
      SYM_MmuCommonRanges().start1 = 0x8000;
      SYM_MmuCommonRanges().end1 = 0x8FFF;
    }
    // The caches may hold answers found under the ranges of the previous case, so they are dropped
    // after every change.
    SYM_InvalidateCaches();
    EXPECT_EQ(NameOf(SYM_FindSymbolAtAddress(At(c.offset, c.space))), c.expected) << c.offset << "/" << c.space;
    EXPECT_EQ(NameOf(SYM_FindNearestSymbol(At(c.offset, c.space))), c.expected) << c.offset << "/" << c.space;
  }
}

TEST_F(SymLookupTest, LineRecordsAndTheirCounts) {
  SYMLOAD_NewProgram();
  ModuleRecord* m = SYMLOAD_AddGlobalModule();
  SourceFileRecord st;
  st.parent = m;
  SourceFileRecord* s = SYMLOAD_AddSourceFile(st, "a.c", 3);
  const auto line = [&](std::uint32_t start, std::uint32_t end, std::uint32_t first, std::uint32_t last,
                        SourceFileRecord* source) {
    LineRecord l;
    l.start = start;
    l.end = end;
    l.firstLine = first;
    l.lastLine = last;
    l.source = source;
    SYMLOAD_AddLine(l);
  };
  line(0x100, 0x10F, 10, 12, s);
  // Same range as the record before it, so one address has two records. The lookups differ in
  // which of the two they give.
  line(0x100, 0x10F, 20, 20, s);
  line(0x200, 0x1FF, 30, 30, s);     // no code: found at its start only
  line(0x300, 0x30F, 40, 40, nullptr);
  SYMLOAD_MergeNewProgram();
  std::uint32_t count = 0;
  const LineRecord* r = SYM_FindLineRecord(At(0x104), &count, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->firstLine, 10u);
  // The count adds up the source lines of both records at this start: 10 to 12 makes three and 20
  // makes one.
  EXPECT_EQ(count, 4u);
  SYM_FindLineRecord(At(0x104), &count, 2);
  EXPECT_EQ(count, 3u);
  // The exact lookup wants a record that starts at the address. 0x104 is inside one that starts at
  // 0x100, so there is none, and the count is set to 0 and does not keep the 3 from before.
  EXPECT_EQ(SYM_FindExactLineRecord(At(0x104), &count, 0), nullptr);
  EXPECT_EQ(count, 0u);
  const LineRecord* following = nullptr;
  const LineRecord* last = SYM_FindLastLineRecordAt(At(0x100), nullptr, 0, &following);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->firstLine, 20u);
  ASSERT_NE(following, nullptr);
  EXPECT_EQ(following->start, 0x200u);
  EXPECT_NE(SYM_FindLineRecord(At(0x200), nullptr, 0), nullptr);
  EXPECT_EQ(SYM_FindLineRecord(At(0x201), nullptr, 0), nullptr);
  EXPECT_EQ(SYM_FindLineRecord(At(0x304), nullptr, 0), nullptr);  // no source file
  EXPECT_EQ(SYM_HasSourceAt(At(0x104)), 1);
  EXPECT_EQ(SYM_HasSourceAt(At(0x304)), 0);
  // Back along the index in address order, equal starts included.
  EXPECT_EQ(SYM_PrecedingLineRecord(following), last);
  EXPECT_EQ(SYM_PrecedingLineRecord(last), r);
  EXPECT_EQ(SYM_PrecedingLineRecord(r), nullptr);
  EXPECT_EQ(SYM_PrecedingLineRecord(nullptr), nullptr);
}

TEST_F(SymLookupTest, ReturnPointsAndEpiloguesStayWithTheFunction) {
  ProgramRecord* p = SYMLOAD_NewProgram();
  ModuleRecord* m = SYMLOAD_AddGlobalModule();
  // Like Add, but the parent is the module and not the program.
  const auto symbol = [&](std::uint32_t start, std::uint32_t end, std::uint8_t kind, const char* name) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.kind = kind;
    h.flags = kSymFlagsDefault;
    h.parent = m;
    return SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(std::strlen(name)));
  };
  // Makes a nameless scope. In this test, flags of 2 mark an epilogue and 0 a plain scope; the
  // parent places it in a function or inside another scope.
  const auto block = [](std::uint32_t start, std::uint32_t end, std::uint8_t flags, SymbolRecord* parent) {
    LocalRecord b;
    b.start = start;
    b.end = end;
    b.kind = kSymKindBlock;
    b.flags = flags;
    b.parent = parent;
    return SYMLOAD_AddLocal(b, "", 0);
  };
  SymbolRecord* f = symbol(0x100, 0x1FF, kSymKindFunction, "f");
  SymbolRecord* g = symbol(0x200, 0x2FF, kSymKindFunction, "g");
  SymbolRecord* label = symbol(0x300, 0x2FF, kSymKindLabel, "label");
  block(0x1F0, 0x1FF, 2, f);                         // epilogue of f
  block(0x1E0, 0x1EF, 0, f);                         // a plain scope
  SymbolRecord* inner = block(0x180, 0x1BF, 0, f);   // a scope with an epilogue inside
  block(0x1B0, 0x1BF, 2, inner);
  block(0x2F0, 0x2FF, 2, g);
  SYMLOAD_MergeNewProgram();

  struct Case {
    const SymbolRecord* function;
    std::uint32_t offset;
    int expected;
  };
  // The answer depends on the function passed in and not on the address alone: 0x2F4 is in an
  // epilogue for g but not for f. 0x1B4 is found only by going down through the plain scope into
  // the nested one, while 0x184 is in that plain scope outside its epilogue.
  const Case cases[] = {
      {f, 0x1F4, 1}, {f, 0x1FF, 1}, {f, 0x1E4, 0}, {f, 0x1B4, 1}, {f, 0x184, 0},
      {f, 0x100, 0}, {f, 0x2F4, 0}, {g, 0x2F4, 1}, {g, 0x1F4, 0}, {nullptr, 0x1F4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SYM_InEpilogueScope(c.function, c.offset), c.expected) << std::hex << c.offset;

  EXPECT_EQ(SYM_ReturnPointState(f), kReturnsUnknown);
  EXPECT_EQ(SYM_ReturnPoints(f), nullptr);
  const std::uint32_t points[] = {0x1F8, 0x1FC};
  // Set through a looked-up symbol and read back through f, so the lookup has to give the record
  // itself. The points come back as a linked list in the order given.
  EXPECT_EQ(SYM_SetReturnPoints(SYM_FindSymbolAtAddress(At(0x150)), points, 2), kReturnsKnown);
  EXPECT_EQ(SYM_ReturnPointState(f), kReturnsKnown);
  const ReturnPoint* r = SYM_ReturnPoints(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->address, 0x1F8u);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->address, 0x1FCu);
  EXPECT_EQ(r->next->next, nullptr);
  // An empty list is an answer of its own: the function is known to have no return points, which
  // differs from not knowing.
  EXPECT_EQ(SYM_SetReturnPoints(g, nullptr, 0), kReturnsNone);
  EXPECT_EQ(SYM_ReturnPoints(g), nullptr);
  // Only functions keep return points.
  EXPECT_EQ(SYM_SetReturnPoints(label, points, 1), kReturnsUnknown);
  EXPECT_EQ(SYM_ReturnPointState(label), kReturnsUnknown);
  // They go with the program.
  SYMLOAD_DeleteProgram(p);
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x150)), nullptr);
}

TEST_F(SymLookupTest, NothingIsFoundInAnEmptyLoadingOrUnsortedDatabase) {
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindNearestSymbol(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindLineRecord(At(0x100), nullptr, 0), nullptr);
  EXPECT_EQ(SYM_FindFrameInfo(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindFrameRow(At(0x100)), -1);
  EXPECT_EQ(SYM_FindMarkerAt(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindProgramAt(At(0x100)), nullptr);
  // While a program is still open, its symbols are not found, and no program is found at their
  // address either.
  SYMLOAD_NewProgram();
  Add(0x100, 0x1FF, kSymKindFunction, "loading");
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindProgramAt(At(0x100)), nullptr);
  WIN_SetBreakFlag(true);
  // Starts fall from 0x10000 to 0xE0D0, which gives the sort plenty to do and keeps clear of the
  // function at 0x100.
  for (std::uint32_t i = 0; i < 500; ++i) Add(0x10000 - 0x10 * i, 0x10000 - 0x10 * i + 0xF, kSymKindFunction, "x");
  SYMLOAD_MergeNewProgram();  // the sort is interrupted
  WIN_SetBreakFlag(false);
  ASSERT_TRUE(SYM_Indexes().unsorted);
  EXPECT_EQ(SYM_FindSymbolAtAddress(At(0x100)), nullptr);
  EXPECT_EQ(SYM_FindNearestSymbol(At(0x100)), nullptr);
  // Finding the program does not depend on the sorted index. It works here, though it failed
  // before the merge.
  EXPECT_NE(SYM_FindProgramAt(At(0x100)), nullptr);
}

TEST_F(SymLookupTest, SideEntriesApplyUpToTheNext) {
  SYMLOAD_NewProgram();
  // A stack entry holds up to the next one and the last has no upper limit: 0x1F0 reads 1 and
  // 0x9000 reads 2. Below the first entry there is none.
  SYMLOAD_AddStackEntry(StackEntry{0x100, 1, nullptr, 0});
  SYMLOAD_AddStackEntry(StackEntry{0x200, 2, nullptr, 0});
  SYMLOAD_AddAttribute(AttributeEntry{0x100, 5, nullptr, 0});
  SYMLOAD_AddAttribute(AttributeEntry{0x200, 6, nullptr, 0});
  SYMLOAD_AddMarker(MarkerEntry{0x180, 9, nullptr, 0});
  const std::uint8_t code[] = {1};
  // Frame rows are found by position: 0x150 gives row 0 and 0x200 row 1. Like the last attribute,
  // the last row applies at its own start only, so 0x204 gives -1.
  SYMLOAD_AddFrameRow(0x100, 0, code, 1);
  SYMLOAD_AddFrameRow(0x200, 0, code, 1);
  SYMLOAD_MergeNewProgram();
  EXPECT_EQ(SYM_FindFrameInfo(At(0x1F0))->frameWord, 1u);
  EXPECT_EQ(SYM_FindFrameInfo(At(0x9000))->frameWord, 2u);
  EXPECT_EQ(SYM_FindFrameInfo(At(0x50)), nullptr);
  EXPECT_EQ(SYM_FindAttributeAt(At(0x150))->value, 5u);
  EXPECT_EQ(SYM_FindAttributeAt(At(0x200))->value, 6u);
  EXPECT_EQ(SYM_FindAttributeAt(At(0x201)), nullptr);  // the last applies at its own start only
  // The access has to fit as well: an address in range but with another access finds no entry.
  EXPECT_EQ(SYM_FindAttributeAt(AddressValue{0x150, kAccessA}), nullptr);
  EXPECT_EQ(SYM_FindFrameRow(At(0x150)), 0);
  EXPECT_EQ(SYM_FindFrameRow(At(0x200)), 1);
  EXPECT_EQ(SYM_FindFrameRow(At(0x204)), -1);
  EXPECT_NE(SYM_FindMarkerAt(At(0x180)), nullptr);
  EXPECT_EQ(SYM_FindMarkerAt(At(0x181)), nullptr);
  EXPECT_EQ(SYM_FindMarkerAt(At(0x17F)), nullptr);
  // Asked again after misses on both sides, so that what those misses left behind cannot hide the
  // marker.
  EXPECT_NE(SYM_FindMarkerAt(At(0x180)), nullptr);
}

TEST_F(SymLookupTest, ValuesDenoteSymbolsByTheirRegisterForm) {
  ProgramRecord* p = SYMLOAD_NewProgram();
  (void)p;
  ModuleRecord* m = SYMLOAD_AddGlobalModule();
  SymbolRecord h;
  h.start = 0x100;
  h.end = 0x1FF;
  h.kind = kSymKindFunction;
  h.flags = kSymFlagsDefault;
  h.parent = m;
  SymbolRecord* f = SYMLOAD_AddGlobal(h, "f", 1);
  // Adds a local of f. The flags decide what start means: a register number for a register
  // variable, an offset for a based one, whose base register is in access. The code range limits
  // where the local is valid.
  const auto local = [&](const char* name, std::uint8_t flags, std::uint32_t start, AccessWord access,
                         std::uint32_t codeStart, std::uint32_t codeEnd) {
    LocalRecord l;
    l.kind = kSymKindVariable;
    l.flags = flags;
    l.start = start;
    l.access = access;
    l.codeStart = codeStart;
    l.codeEnd = codeEnd;
    l.parent = f;
    SYMLOAD_AddLocal(l, name, static_cast<std::uint32_t>(std::strlen(name)));
  };
  local("inRegister", kSymFlagRegister | kSymFlagLocal, 5, 0, 0x110, 0x150);
  local("onFrame", kSymFlagBased | kSymFlagLocal, 8, 27, 0x100, 0x1FF);
  local("fixed", kSymFlagBased | kSymFlagMemory, 12, 27, 0, 0);  // has an address: not frame-based
  // Add sets the program as parent; this replaces it with the module.
  Add(0x800, 0x7FF, kSymKindLabel, "glob")->parent = m;
  // A label at address 1, there to show that a very small value is not taken for an address: the
  // lookups of value 1 below find nothing.
  Add(0x1, 0x0, kSymKindLabel, "one")->parent = m;
  SYMLOAD_MergeNewProgram();
  // With a static base, a value given with register 12 is an offset from what that register holds.
  // The reader below supplies 0x700, so 0x100 means 0x800, which is "glob".
  SYM_StaticBaseRegister() = 12;
  // The lambda captures nothing, so it can serve as a plain function. It reports success for
  // register 12 only, and the previous reader is kept to be put back.
  const SymRegisterReader before = SYM_SetRegisterReader([](int reg, std::uint32_t* value) {
    *value = 0x700;
    return reg == 12;
  });
  struct Case {
    std::uint32_t context, value;
    int reg;
    const char* expected;
  };
  // With -2 the value is a register number: 5 names "inRegister" at 0x120, but not at 0x160, past
  // its code range, nor at 0x300, outside f. With 27 it is an offset from that register: 8 gives
  // "onFrame", while 12 misses because "fixed" has an address. With -1, or with register 4, which
  // plays no role here, the value is taken as an address.
  const Case cases[] = {
      {0x120, 5, -2, "inRegister"}, {0x160, 5, -2, "-"},     {0x120, 6, -2, "-"},
      {0x300, 5, -2, "-"},          {0x120, 8, 27, "onFrame"}, {0x120, 12, 27, "-"},
      {0x120, 0x100, 12, "glob"},   {0x120, 0x800, -1, "glob"}, {0x120, 1, -1, "-"},
      {0x120, 0xFFFFFFFFu, -1, "-"}, {0x120, 0x800, 4, "glob"}, {0x120, 1, 4, "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOf(SYM_FindSymbolByValue(At(c.context), c.value, c.reg)), c.expected)
        << std::hex << c.context << " " << c.value << " " << std::dec << c.reg;
  // Reader and static base are global and must not carry over into other tests.
  SYM_SetRegisterReader(before);
  SYM_StaticBaseRegister() = -1;
  EXPECT_EQ(NameOf(SYM_FindSymbolByValue(At(0x120), 0x100, 12)), "f");  // no static base: an address
  // The disassembler's symbol texts take the same forms.
  char name[16] = {};
  // The result is the length, and the text is built from it, without counting on a terminator.
  ASSERT_EQ(SYM_CopySymbolName(name, At(0x120), 5, -2, 15), 10);
  EXPECT_EQ(std::string(name, 10), "inRegister");
  ASSERT_EQ(SYM_CopySymbolName(name, At(0x120), 8, 27, 4), 4);  // cut: three characters and the mark
  // With room for four characters a longer name gives up the last one to the mark.
  EXPECT_EQ(std::string(name, 4), "onF\x1D");
}

// The cursors of the line and stack lookups never change a result: walks
// forward, backward and across spaces give what the searches give.
TEST_F(SymLookupTest, CursorsGiveWhatTheSearchGives) {
  for (const int spaces : {0, 1}) {
    // Each round starts from an empty database, which the change of the space mode needs.
    SYM_Init();
    SYM_SetSpaceMode(spaces);
    SYMLOAD_NewProgram();
    ModuleRecord* m = SYMLOAD_AddGlobalModule();
    SourceFileRecord st;
    st.parent = m;
    SourceFileRecord* src = SYMLOAD_AddSourceFile(st, "a.c", 3);
    const std::uint16_t spaceCount = spaces ? 2 : 1;
    for (std::uint16_t space = 0; space < spaceCount; ++space) {
      // Uses the record form with columns, so that the access and its space are present in both
      // modes.
      const auto line = [&](std::uint32_t start, std::uint32_t end, std::uint32_t first, SourceFileRecord* source) {
        LineRecordColumns l;
        l.start = start;
        l.end = end;
        l.firstLine = l.lastLine = first;
        l.source = source;
        l.access = 0x10000000u | space;
        SYMLOAD_AddLine(l);
      };
      line(0x100, 0x10F, 1, src);
      line(0x100, 0x10F, 2, src);  // equal start
      line(0x110, 0x10F, 3, src);  // no code
      line(0x120, 0x12F, 4, src);
      line(0x140, 0x14F, 5, nullptr);  // no source
      line(0x150, 0x15F, 6, src);
      // The middle entry, 0x118, lies inside no line record, so line and stack lookups change at
      // different addresses.
      for (std::uint32_t at : {0x100u, 0x118u, 0x150u}) {
        StackEntry e;
        e.address = at;
        e.frameWord = at;
        e.access = 0x10000000u | space;
        SYMLOAD_AddStackEntry(e);
      }
    }
    SYMLOAD_MergeNewProgram();
    std::vector<AddressValue> order;
    for (std::uint16_t space = 0; space < spaceCount; ++space) {
      // Steps of 4 also land in the gaps and before the first record, so misses are walked too.
      for (std::uint32_t o = 0xF0; o < 0x170; o += 4) order.push_back(At(o, space));
      for (std::uint32_t o = 0x170; o > 0xF0; o -= 8) order.push_back(At(o, space));
    }
    // Appends while it walks: i grows by 3 and the list by 1, so the loop ends. From 48 addresses
    // it adds 24. The index i * 7 jumps about in the list, which gives the cursors long steps in
    // both directions and, with two spaces, changes of space.
    for (std::size_t i = 0; i < order.size(); i += 3) order.push_back(order[(i * 7) % order.size()]);
    for (const AddressValue& a : order) {
      std::uint32_t count = 0;
      // Starts from whatever cursor the previous address left, which is the case under test. After
      // the caches are dropped, the same call has to search, and both must give the very same
      // record.
      const LineRecord* cached = SYM_FindLineRecord(a, &count, 0);
      const StackEntry* cachedStack = SYM_FindFrameInfo(a);
      SYM_InvalidateCaches();
      std::uint32_t searchedCount = 0;
      EXPECT_EQ(cached, SYM_FindLineRecord(a, &searchedCount, 0)) << std::hex << a.offset << "/" << a.access;
      EXPECT_EQ(count, searchedCount) << std::hex << a.offset;
      // Dropped once more so that the stack lookup is a plain search as well.
      SYM_InvalidateCaches();
      EXPECT_EQ(cachedStack, SYM_FindFrameInfo(a)) << std::hex << a.offset << "/" << a.access;
      // The next lookup starts from the cursor of a search again.
      SYM_FindLineRecord(a, nullptr, 0);
      SYM_FindFrameInfo(a);
    }
    // Emptied before the mode goes back to 0, since the mode is not changed while symbols are
    // loaded.
    SYMLOAD_ResetDatabase();
    SYM_SetSpaceMode(0);
  }
}

}  // namespace
