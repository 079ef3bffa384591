// The symbol database builder: programs and their arenas, the record forms
// of each kind, names, the symbol-name hash, loaded ranges, the loader type
// table, frame rows and location words.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "tests/support/load_fixture.h"

namespace {

// Gives each test a database holding one new, open program. The add calls take no program
// argument, so this current program is where their records go.
class SymBuildTest : public LoadTest {
 protected:
  // The order matters: the base fixture comes first, then whatever is loaded is freed, and only
  // then is a program opened. Numbers that run on across programs, such as location code indexes,
  // can then be expected to start at 0.
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
  }
  // Undoes SetUp in reverse, so the programs are freed while the base fixture is still in place.
  void TearDown() override {
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // Builds the part that all record forms share. The end is inclusive: 0x100 to 0x1FF covers 0x100
  // bytes, and an end one below the start describes a record without addresses.
  static SymbolRecord Head(std::uint32_t start, std::uint32_t end, std::uint8_t kind) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.access = 0x10000000u;
    h.kind = kind;
    h.flags = kSymFlagsDefault;
    return h;
  }
  // Runs f and answers the message shown when it leaves through the load's
  // trap, "" when it returns.
  template <class F>
  static std::string Trapped(F f) {
    // Only the trap's own exception is caught; another exception would reach the test framework
    // and fail the test there.
    try {
      f();
    } catch (const TrapJump&) {
      // A trap without a message still has to differ from a normal return, which answers "", so a
      // fixed word stands in for it.
      return Message().empty() ? "trapped" : Message();
    }
    return "";
  }
};

// The empty range is inverted, start at the maximum and end at 0, so the first record with
// addresses replaces both bounds by plain minimum and maximum.
TEST_F(SymBuildTest, NewProgramIsEmptyUntilRecordsWithAddressesArrive) {
  ProgramRecord* p = SYM_CurrentProgram();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, kSymKindProgram);
  EXPECT_EQ(p->flags, kSymFlagsDefault);
  EXPECT_EQ(p->start, 0xFFFFFFFFu);
  EXPECT_EQ(p->end, 0u);
  EXPECT_EQ(p->globals.count, 0u);
  EXPECT_EQ(p->globals.head, nullptr);
  EXPECT_STREQ(p->name, "");
  // End is start minus one. The record is still linked and counted, but it must not widen the
  // program's range.
  SYMLOAD_AddGlobal(Head(0x200, 0x1FF, kSymKindLabel), "empty", 5);  // no addresses
  EXPECT_EQ(p->start, 0xFFFFFFFFu);
  SYMLOAD_AddGlobal(Head(0x300, 0x37F, kSymKindFunction), "f", 1);
  // Added later but lying lower, so the final range takes its start from "v" (0x100) and its end
  // from "f" (0x37F). The list keeps the order of adding, not address order.
  SYMLOAD_AddGlobal(Head(0x100, 0x10F, kSymKindVariable), "v", 1);
  EXPECT_EQ(p->start, 0x100u);
  EXPECT_EQ(p->end, 0x37Fu);
  EXPECT_EQ(p->globals.count, 3u);
  EXPECT_STREQ(p->globals.head->name, "empty");
  EXPECT_STREQ(p->globals.tail->name, "v");
  EXPECT_EQ(p->globals.tail->next, nullptr);
}

// Names are copied with their exact length (no read past the source, which
// the address sanitizer would catch here: each source is a heap block of
// exactly that length) and the padding behind the NUL is zero.
TEST_F(SymBuildTest, NamesAreCopiedExactlyAndPaddedWithZeros) {
  // Lengths 0 to 13 cover both padded sizes: up to 7 characters fit in 8 bytes with their NUL, 8
  // to 13 need 16.
  for (std::uint32_t length = 0; length <= 13; ++length) {
    auto source = std::make_unique<char[]>(length ? length : 1);
    // The letters fill the block and leave no NUL behind them, so the copy has to go by the length
    // passed and cannot look for a terminator.
    for (std::uint32_t i = 0; i < length; ++i) source[i] = static_cast<char>('a' + i);
    SymbolRecord* r = SYMLOAD_AddGlobal(Head(0x1000 + length, 0x1000 + length, kSymKindLabel), source.get(), length);
    EXPECT_EQ(r->nameLength, length);
    EXPECT_EQ(std::string(r->name), std::string(source.get(), length));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 8, 0u);
    // Rounds the length plus its NUL up to a multiple of 8. Length 7 gives 8, leaving just the NUL
    // to check; length 8 gives 16, leaving eight zero bytes.
    const std::size_t padded = (length + 1 + 7) / 8 * 8;
    for (std::size_t i = length; i < padded; ++i) EXPECT_EQ(r->name[i], 0) << length << " at " << i;
  }
}

TEST_F(SymBuildTest, EachKindTakesItsForm) {
  ProgramRecord* p = SYM_CurrentProgram();
  // The cast depends on the kind in the head: a function kind makes the add call allocate the
  // larger function form, whose extra pointers start out null.
  auto* f = static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(Head(0x100, 0x1FF, kSymKindFunction), "main", 4));
  EXPECT_EQ(f->type, nullptr);
  EXPECT_EQ(f->information, nullptr);
  EXPECT_EQ(f->bodyBlock, nullptr);

  LocalRecord block;
  // Assigning through the base reference copies the shared head alone and leaves the fields
  // special to a local at their defaults.
  static_cast<SymbolRecord&>(block) = Head(0x100, 0x1FF, kSymKindBlock);
  SymbolRecord* body = SYMLOAD_AddLocal(block, "", 0);
  LocalRecord var;
  static_cast<SymbolRecord&>(var) = Head(4, 4, kSymKindVariable);
  var.flags = kSymFlagLocal | kSymFlagBased;
  // The code range of a local has its own two fields, separate from start and end, which are both
  // 4 here.
  var.codeStart = 0x104;
  var.codeEnd = 0x1F0;
  auto* x = static_cast<LocalRecord*>(SYMLOAD_AddLocal(var, "x", 1));
  EXPECT_EQ(x->codeStart, 0x104u);
  EXPECT_EQ(x->codeEnd, 0x1F0u);

  // A scoped local goes right behind its scope; a copy right behind the copied.
  LocalRecord* y = SYMLOAD_AddScopedLocal(var, "y", 1, body);
  EXPECT_EQ(body->next, y);
  EXPECT_EQ(y->next, x);
  LocalRecord* x2 = SYMLOAD_InsertLocalAfter(x);
  EXPECT_EQ(x->next, x2);
  EXPECT_EQ(x2->name, x->name);  // shared, not copied
  EXPECT_EQ(x2->codeEnd, 0x1F0u);
  // "x" was the last local, so inserting behind it must move the tail as well; otherwise the next
  // append would cut off the copy.
  EXPECT_EQ(p->locals.tail, x2);
  EXPECT_EQ(p->locals.count, 4u);
  std::vector<std::string> order;
  for (SymbolRecord* r = p->locals.head; r; r = r->next) order.emplace_back(r->name);
  // Trace: block and x are appended, y goes in behind the block, and the copy of x behind x. The
  // block's name is empty.
  EXPECT_EQ(order, (std::vector<std::string>{"", "y", "x", "x"}));

  ModuleRecord* g = SYMLOAD_AddGlobalModule();
  EXPECT_STREQ(g->name, "Global");
  EXPECT_EQ(g->start, 0xFFFFFFFFu);
  EXPECT_EQ(g->end, 0u);
  EXPECT_EQ(g->flags, kSymFlagsDefault);
  EXPECT_EQ(g->parent, p);
  // The index is set beforehand as loader state; the module added next picks it up without being
  // passed it.
  SYMLOAD_SetLoadedFileIndex(3);
  ModuleRecord m;
  static_cast<SymbolRecord&>(m) = Head(0x100, 0x1FF, kSymKindModule);
  // Set so that the check below can tell that the copy does not inherit this link but starts with
  // null.
  m.primaryPiece = g;
  // The 3 is the length of the name and the 12 is a count of extra bytes, which lie between the
  // record and its name.
  ModuleRecord* mr = SYMLOAD_AddModuleCopy(m, "mod", 3, 12);
  EXPECT_EQ(mr->loadedFileIndex, 3u);
  EXPECT_EQ(mr->primaryPiece, nullptr);
  EXPECT_GE(mr->name, reinterpret_cast<const char*>(mr + 1) + 12);
  EXPECT_EQ(p->modules.count, 2u);

  SourceFileRecord st;
  st.lineCount = 7;
  st.textWord = 0xFFFFFFFFu;
  SourceFileRecord* s1 = SYMLOAD_GetSourceFile(st, "a.c", "/src/a.c");
  // Same translated path, different spelling of the name. The path decides, so the first record is
  // answered again and the source count stays at 1.
  SourceFileRecord* s2 = SYMLOAD_GetSourceFile(st, "./a.c", "/src/a.c");
  EXPECT_EQ(s1, s2);
  // The 7 in the template is not taken over; the stored record holds all ones here.
  EXPECT_EQ(s1->lineCount, 0xFFFFFFFFu);
  EXPECT_STREQ(s1->translatedPath, "/src/a.c");
  EXPECT_EQ(p->sources.count, 1u);

  TypeRecord t;
  t.kind = 6;
  t.size = 8;
  TypeRecord* unnamed = SYMLOAD_AddType(t);
  EXPECT_STREQ(unnamed->name, "");
  // An unnamed type uses no storage for a name: the pointer aims at its own length field, whose
  // zero reads as an empty string. Code that writes a length there must set the name too.
  EXPECT_EQ(static_cast<const void*>(unnamed->name), static_cast<const void*>(&unnamed->nameLength));
  TypeRecord* alias = SYMLOAD_AddTypeName("word", 4);
  EXPECT_EQ(alias->kind, 12);
  EXPECT_STREQ(alias->name, "word");
  EXPECT_EQ(p->types.count, 2u);
}

TEST_F(SymBuildTest, HashedGlobalsFoldEqualRecords) {
  // The hash table has to exist before the first hashed add, and it is freed separately from the
  // programs at the end of the test.
  SYMLOAD_InitSymbolHash(10);
  SymbolRecord* a = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counter", 7);
  SymbolRecord* b = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counter", 7);
  SymbolRecord* c = SYMLOAD_AddGlobalHashed(Head(0x200, 0x203, kSymKindVariable), "counter", 7);
  SymbolRecord* d = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counters", 8);
  // Folding needs the whole record to agree: the third differs only in its addresses, the fourth
  // only in its name, and both get records of their own. Four adds therefore leave three globals.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  EXPECT_EQ(SYM_CurrentProgram()->globals.count, 3u);
  EXPECT_EQ(SYMLOAD_HashOverflowCount(), 0u);
  SYMLOAD_FreeSymbolHash();
}

TEST_F(SymBuildTest, LoadedRangesExtendOnlyWhenContiguousInTheSameSpace) {
  // Both switches are loader state that carries over the change of program below, so the test
  // turns them off again itself.
  SYMLOAD_SetRangeRecording(true);
  SYMLOAD_SetSpaceQualified(true);
  ProgramRecord* p = SYM_CurrentProgram();
  SYMLOAD_AddLoadedRange(AddressValue{0x1000, 1}, 0x10);
  SYMLOAD_AddLoadedRange(AddressValue{0x1010, 1}, 0x10);  // follows: extends
  // 0x1020 directly follows the previous end of 0x101F, so the space alone keeps this range from
  // being merged.
  SYMLOAD_AddLoadedRange(AddressValue{0x1020, 2}, 0x10);  // other space: new node
  SYMLOAD_AddLoadedRange(AddressValue{0x2000, 2}, 0);      // empty: nothing
  ASSERT_EQ(p->loadedRanges.count, 2u);
  EXPECT_EQ(p->loadedRanges.head->start, 0x1000u);
  // Two adds of 0x10 bytes from 0x1000, with an inclusive end: 0x1000 + 0x20 - 1 = 0x101F.
  EXPECT_EQ(p->loadedRanges.head->end, 0x101Fu);
  EXPECT_EQ(p->loadedRanges.tail->start, 0x1020u);
  const std::uint32_t seq = p->loadedRanges.tail->sequence;
  EXPECT_GT(seq, p->loadedRanges.head->sequence);
  SYMLOAD_NewProgram();
  SYMLOAD_AddLoadedRange(AddressValue{0x3000, 1}, 4);
  // Sequence numbers run on across programs, so ranges of different programs can be put in the
  // order they were loaded.
  EXPECT_GT(SYM_CurrentProgram()->loadedRanges.head->sequence, seq);
  // A range that reaches the top of the address space ends there.
  SYMLOAD_AddLoadedRange(AddressValue{0xFFFFFFF0u, 1}, 0x100);
  // Computed in 32 bits, 0xFFFFFFF0 + 0x100 - 1 would wrap to 0xEF, an end below its start; the
  // end is held at the top address instead.
  EXPECT_EQ(SYM_CurrentProgram()->loadedRanges.tail->end, 0xFFFFFFFFu);
  SYMLOAD_SetRangeRecording(false);
  SYMLOAD_AddLoadedRange(AddressValue{0x5000, 1}, 4);
  // With recording off the call is ignored, which leaves the ranges at 0x3000 and 0xFFFFFFF0.
  EXPECT_EQ(SYM_CurrentProgram()->loadedRanges.count, 2u);
  SYMLOAD_SetSpaceQualified(false);
}

TEST_F(SymBuildTest, LoaderTypeTableStopsOneShortOfItsCapacity) {
  SYMLOAD_InitTypeTable(4);
  TypeRecord t;
  t.kind = 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Trapped([&] { SYMLOAD_AddTypeEntry(t, "int", 3); }), "");
  // The fill is a percentage of the full capacity: 3 of 4 entries is 75, although no further entry
  // is accepted.
  EXPECT_EQ(SYMLOAD_TypeTableFill(), 75u);
  const std::string message = Trapped([&] { SYMLOAD_AddTypeEntry(t, "int", 3); });
  EXPECT_NE(message, "");
  EXPECT_NE(message.find("mtypeov"), std::string::npos) << message;
  // Empties the table but keeps it allocated, so entries can be added again without another init.
  SYMLOAD_ResetScratch();
  EXPECT_EQ(SYMLOAD_TypeTableFill(), 0u);
  TypeRecord* e = SYMLOAD_AddTypeEntryName("T", 1);
  EXPECT_EQ(e->kind, 12);
  // Masked, because the entry may carry other flags beside this one.
  EXPECT_EQ(e->flags & kTypeFlagPooled, kTypeFlagPooled);
  SYMLOAD_FreeTypeTable();
}

TEST_F(SymBuildTest, BadSizesAreRefusedBeforeAnythingIsCopied) {
  const std::uint32_t count = SYM_CurrentProgram()->globals.count;
  // The source holds one character and a NUL. The length must be refused before the copy, which
  // would otherwise read far past the literal.
  EXPECT_NE(Trapped([] { SYMLOAD_AddGlobal(Head(0, 0, kSymKindLabel), "x", 0x10000); }), "");
  EXPECT_NE(Trapped([] { SYMLOAD_Alloc(0xFFFFFFF0u); }), "");
  EXPECT_NE(Trapped([] {
              ModuleRecord m;
              // The record's size is added to the extra bytes, and near the 32-bit limit such a
              // sum wraps: 0xFFFFFFF0 + 0x20 is 0x10, which would pass as a tiny request.
              SYMLOAD_AddModuleCopy(m, "m", 1, 0xFFFFFFF0u);
            }),
            "");
  // Compared before the program is closed, since the count is read through the current program.
  EXPECT_EQ(SYM_CurrentProgram()->globals.count, count);
  SYMLOAD_CloseProgram();
  // The same kind of add with a good length traps as well, because no program is open to receive
  // the record.
  EXPECT_NE(Trapped([] { SYMLOAD_AddGlobal(Head(0, 0, kSymKindLabel), "x", 1); }), "");
}

TEST_F(SymBuildTest, FrameRowsAndCieRecordsKeepTheirBytes) {
  const std::uint8_t code[] = {0x0C, 0x1B, 0x00};
  // A row without code is not an error: the answer is null and nothing is linked, so callers must
  // be ready for null.
  EXPECT_EQ(SYMLOAD_AddFrameRow(0x100, 0, code, 0), nullptr);
  EXPECT_EQ(SYM_CurrentProgram()->frames.count, 0u);
  FrameRow* row = SYMLOAD_AddFrameRow(0x100, 7, code, 2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->code[0], 0x0C);
  EXPECT_EQ(row->code[1], 0x1B);
  EXPECT_EQ(row->code[2], 0);
  EXPECT_EQ(row->access, 7u);
  // The data alignment is negative and travels as its 32-bit pattern, 0xFFFFFFFC for -4.
  CieRecord* cie = SYMLOAD_NewCieRecord(4, static_cast<std::uint32_t>(-4), code, 3);
  EXPECT_EQ(cie->codeAlignment, 4u);
  EXPECT_EQ(std::memcmp(cie->bytes, code, 3), 0);
  // The CIE record is kept apart from the rows and does not count as a frame.
  EXPECT_EQ(SYM_CurrentProgram()->frames.count, 1u);
}

TEST_F(SymBuildTest, AllocInProgramFindsTheOwnerThroughItsParents) {
  ModuleRecord* g = SYMLOAD_AddGlobalModule();
  SymbolRecord h = Head(0x100, 0x1FF, kSymKindFunction);
  // Builds the chain that the search climbs: function, then global module, then program.
  h.parent = g;
  SymbolRecord* f = SYMLOAD_AddGlobal(h, "f", 1);
  SYMLOAD_CloseProgram();
  // With the program closed there is no current one to fall back on, so the memory must come from
  // the owner found through the parents.
  EXPECT_NE(SYMLOAD_AllocInProgram(f, 16), nullptr);
  SymbolRecord orphan;
  // A record without a parent leads to no program; the answer is null, not a trap.
  EXPECT_EQ(SYMLOAD_AllocInProgram(&orphan, 16), nullptr);
}

// Needs no fixture, since these words carry their registers in themselves and no program is
// consulted.
TEST(SymLocationTest, WordsDecodeIntoPieces) {
  struct Case {
    std::uint32_t word;
    std::vector<std::pair<int, std::uint32_t>> pieces;  // kind, register
  };
  // Registers are read from the lowest byte up: 0x1C is 28, 0x1D is 29. With four pieces the top
  // bits of the two upper bytes are marks, so 0x80800000 is register 0 four times and 0xFF leaves
  // 127, where the three-piece word gives 255. The word 0x12345678 is a single register number as
  // a whole.
  const Case cases[] = {
      {0x20001D1Cu, {{16, 28}, {16, 29}, {255, 0}}},
      {0x40FF1D1Cu, {{16, 28}, {16, 29}, {0, 255}, {255, 0}}},
      {0xFFFF1D1Cu, {{16, 28}, {16, 29}, {0, 127}, {0, 127}, {255, 0}}},
      {0x80800000u, {{16, 0}, {16, 0}, {16, 0}, {16, 0}, {255, 0}}},
      {0x12345678u, {{16, 0x12345678u}, {255, 0}}},
  };
  for (const Case& c : cases) {
    LocationPiece pieces[kLocationPieceMax];
    EXPECT_EQ(SYM_DecodeLocation(c.word, pieces), nullptr);
    std::vector<std::pair<int, std::uint32_t>> got;
    for (const LocationPiece& piece : pieces) {
      got.emplace_back(piece.kind, piece.reg);
      if (piece.kind == kPieceRegister) {
        EXPECT_EQ(piece.width, 4);
      }
      // Four pieces and the end mark are the longest list here. Elements behind the mark are not
      // part of the answer and are not compared.
      if (piece.kind == kPieceEnd) break;
    }
    EXPECT_EQ(got, c.pieces) << std::hex << c.word;
  }
}

TEST_F(SymBuildTest, LocationCodeWordsFindTheirEntry) {
  for (std::uint8_t i = 0; i < 6; ++i) {
    const std::uint8_t code[] = {0x91, i};
    // Codes are numbered from 0 in the order of adding; the differing second byte keeps the six
    // from being folded into one.
    EXPECT_EQ(SYMLOAD_AddLocationCode(code, 2), i);
  }
  LocationPiece pieces[kLocationPieceMax];
  // A marker value, to show that decoding such a word answers the entry and leaves the piece array
  // alone.
  pieces[0].kind = 77;
  // The top bit is set and bit 23 is clear, so the rest is an index: 5 names the sixth code added
  // above.
  LocationCode* entry = SYM_DecodeLocation(0x80000005u, pieces);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->bytes()[1], 5);
  EXPECT_EQ(entry->program, SYM_CurrentProgram());
  EXPECT_EQ(pieces[0].kind, 77);  // untouched
}

// A program keeps each location code and each frame code once; a code of
// another program is that program's own.
TEST_F(SymBuildTest, EqualCodesOfAProgramAreStoredOnce) {
  const std::uint8_t a[] = {0x91, 0x08, 0x00};
  const std::uint8_t b[] = {0x91, 0x0C, 0x00};
  const std::uint32_t first = SYMLOAD_AddLocationCode(a, sizeof a);
  EXPECT_EQ(SYMLOAD_AddLocationCode(a, sizeof a), first);
  const std::uint32_t other = SYMLOAD_AddLocationCode(b, sizeof b);
  EXPECT_NE(other, first);
  // The two bytes are a prefix of the first code, but the length is part of the comparison, so a
  // new entry follows.
  EXPECT_EQ(SYMLOAD_AddLocationCode(a, 2), other + 1);  // a code of other bytes
  FrameRow* row = SYMLOAD_AddFrameRow(0x100, 0, a, sizeof a);
  FrameRow* same = SYMLOAD_AddFrameRow(0x108, 0, a, sizeof a);
  FrameRow* different = SYMLOAD_AddFrameRow(0x110, 0, b, sizeof b);
  // Equal code is shared by pointer, while the rows themselves are not folded: three adds give
  // three rows.
  EXPECT_EQ(row->code, same->code);
  EXPECT_NE(row->code, different->code);
  EXPECT_EQ(std::memcmp(different->code, b, sizeof b), 0);
  EXPECT_EQ(SYM_CurrentProgram()->frames.count, 3u);
  const ProgramRecord* before = SYM_CurrentProgram();
  SYMLOAD_NewProgram();
  const std::uint32_t again = SYMLOAD_AddLocationCode(a, sizeof a);
  EXPECT_NE(again, first);
  EXPECT_EQ(SYM_LocationCodeAt(again)->program, SYM_CurrentProgram());
  // Opening a new program leaves the earlier one in place, and its code can still be reached by
  // number.
  EXPECT_EQ(SYM_LocationCodeAt(first)->program, before);
  EXPECT_NE(SYMLOAD_AddFrameRow(0x100, 0, a, sizeof a)->code, row->code);
}

}  // namespace

namespace {

// The externals a load declared give its labels their kind, type and size.
class SymExternTest : public SymBuildTest {
 protected:
  // The prefix setting is global and would otherwise leak into later tests.
  void TearDown() override {
    SYM_NameSettings() = SymNameSettings{};
    SymBuildTest::TearDown();
  }
  TypeRecord* Type(std::uint8_t kind, std::uint32_t size, const char* name) {
    TypeRecord t;
    t.kind = kind;
    t.size = size;
    return SYMLOAD_AddNamedType(t, name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  // An array of unknown bound.
  TypeRecord* OpenArray(TypeRecord* element) {
    // Constructed in memory from the current program, so it is never deleted singly and goes away
    // with the program.
    auto* d = new (SYMLOAD_Alloc(sizeof(TypeDimension))) TypeDimension{};
    d->element = element;
    TypeRecord t;
    t.kind = 4;
    t.first = d;
    return SYMLOAD_AddType(t);
  }
  GlobalRecord* Global(const char* name, std::uint32_t start, std::uint32_t end, std::uint8_t kind,
                       std::uint8_t flags = kSymFlagsDefault) {
    SymbolRecord h = Head(start, end, kind);
    h.flags = flags;
    return static_cast<GlobalRecord*>(SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(std::strlen(name))));
  }
  // An external carries a name, a kind and a type but no address; the address comes from the label
  // it is matched with.
  void External(const char* name, TypeRecord* type, std::uint8_t kind = kSymKindVariable) {
    LocalRecord e;
    e.kind = kind;
    e.type = type;
    SYMLOAD_AddExternal(e, name, static_cast<std::uint32_t>(std::strlen(name)));
  }
  // Goes by the stored length, so a name that was shortened must have had its length corrected
  // too.
  static std::string NameOf(const SymbolRecord* r) { return std::string(r->name, r->nameLength); }
};

TEST_F(SymExternTest, DeclaredVariablesTypeTheirLabels) {
  // Lets "_total" match the external "total"; the label then loses the prefix from its name.
  SYM_NameSettings().prefix = '_';
  TypeRecord* i32 = Type(2, 4, "int");
  TypeRecord* i16 = Type(2, 2, "short");
  TypeRecord* i64 = Type(2, 8, "long long");
  GlobalRecord* plainLabel = Global("counter", 0x1000, 0xFFF, kSymKindLabel);
  GlobalRecord* prefixedLabel = Global("_total", 0x1010, 0x100F, kSymKindLabel);
  // A variable can be retyped too: two bytes typed short become the declared four-byte int, and
  // the end moves from 0x1021 to 0x1023.
  GlobalRecord* smallVariable = Global("wide", 0x1020, 0x1021, kSymKindVariable);
  smallVariable->type = i16;
  // Matched regardless of case, but the label keeps its own spelling.
  GlobalRecord* caseLabel = Global("Mixed", 0x1030, 0x102F, kSymKindLabel);
  GlobalRecord* dotted = Global("dotted", 0x1040, 0x103F, kSymKindLabel);
  GlobalRecord* absolute = Global("fixed", 0x1050, 0x104F, kSymKindAbsoluteLabel);
  GlobalRecord* otherFlags = Global("other", 0x1060, 0x105F, kSymKindLabel, 0x01);
  // Unlike the other labels this one already spans 0x40 bytes, which is what gives the open array
  // its size.
  GlobalRecord* buffer = Global("buffer", 0x1100, 0x113F, kSymKindLabel);
  GlobalRecord* functionLabel = Global("handler", 0x1200, 0x11FF, kSymKindLabel);
  GlobalRecord* untouched = Global("alone", 0x1300, 0x12FF, kSymKindLabel);
  TypeRecord* open = OpenArray(i32);
  External("counter", i32);
  External("total", i16);
  External("total", i64);  // the larger of one name
  External("wide", i32);
  External("mixed", i32);
  External(".dotted", i16);
  External("fixed", i32);
  External("other", i32);
  External("buffer", open);
  External("handler", nullptr, kSymKindFunction);
  SYMLOAD_ResolveExternals();
  EXPECT_EQ(SYM_NameSettings().prefix, '_');  // restored after the sorts

  struct Case {
    const GlobalRecord* symbol;
    const char* name;
    std::uint8_t kind;
    const TypeRecord* type;
    std::uint32_t end;
  };
  // A matched symbol ends at its start plus the type's size minus one: for "total" 0x1010 + 8 - 1
  // = 0x1017. The absolute label, the label with other flags and the one declared as a function
  // stay as they were.
  const Case cases[] = {
      {plainLabel, "counter", kSymKindVariable, i32, 0x1003},
      {prefixedLabel, "total", kSymKindVariable, i64, 0x1017},
      {smallVariable, "wide", kSymKindVariable, i32, 0x1023},
      {caseLabel, "Mixed", kSymKindVariable, i32, 0x1033},
      {dotted, "dotted", kSymKindVariable, i16, 0x1041},
      {absolute, "fixed", kSymKindAbsoluteLabel, nullptr, 0x104F},
      {otherFlags, "other", kSymKindLabel, nullptr, 0x105F},
      {buffer, "buffer", kSymKindVariable, open, 0x113F},
      {functionLabel, "handler", kSymKindLabel, nullptr, 0x11FF},
      {untouched, "alone", kSymKindLabel, nullptr, 0x12FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf(c.symbol), c.name) << c.name;
    EXPECT_EQ(c.symbol->kind, c.kind) << c.name;
    EXPECT_EQ(c.symbol->type, c.type) << c.name;
    EXPECT_EQ(c.symbol->end, c.end) << c.name;
  }
  // The open array took the size of the labelled range and a name for it.
  EXPECT_EQ(open->size, 0x40u);
  // 0x40 bytes of four-byte elements make 16, so the upper bound is 15.
  EXPECT_EQ(static_cast<const TypeDimension*>(open->first)->upper, 15u);
  EXPECT_STREQ(open->name, "int [16]");
  SYMLOAD_FreeExternals();
  EXPECT_EQ(SYMLOAD_Externals().head, nullptr);
}

TEST_F(SymExternTest, StabsLabelsAreMatchedByTheNameBehindTheirDoubleUnderscore) {
  // The externals are walked once, forward, along the labels in name order.
  TypeRecord* i32 = Type(2, 4, "int");
  TypeRecord* i64 = Type(2, 8, "long long");
  // An absolute label is turned into a variable here, whereas the plain resolving above leaves one
  // alone.
  GlobalRecord* first = Global("a__count", 0x2000, 0x1FFF, kSymKindAbsoluteLabel);
  GlobalRecord* digit = Global("m__1value", 0x2020, 0x201F, kSymKindLabel);
  GlobalRecord* variable = Global("q__plain", 0x2030, 0x2033, kSymKindVariable);
  // Lies below "m__1value" in memory but behind it by name, and the walk follows the names.
  GlobalRecord* tagged = Global("s__size", 0x2010, 0x200F, kSymKindLabel);
  GlobalRecord* behind = Global("t__count", 0x2050, 0x204F, kSymKindLabel);  // its external was passed
  // An external of exactly this name exists, but without a double underscore the label is not
  // matched.
  GlobalRecord* none = Global("zeta", 0x2040, 0x203F, kSymKindLabel);
  External("count", i32);
  External("count", i64);
  External("size", i32);
  External("1value", i32);
  External("plain", i32);
  External("zeta", i32);
  SYMLOAD_ResolveStabsExternals();
  struct Case {
    const GlobalRecord* symbol;
    std::uint8_t kind;
    const TypeRecord* type;
    std::uint32_t end;
  };
  // "a__count" takes the larger of the two externals: 0x2000 + 8 - 1 = 0x2007. By "t__count" the
  // walk has moved on to "size", so "count" is no longer found and the label stays untyped.
  const Case cases[] = {
      {first, kSymKindVariable, i64, 0x2007},    {digit, kSymKindLabel, nullptr, 0x201F},
      {variable, kSymKindVariable, nullptr, 0x2033}, {tagged, kSymKindVariable, i32, 0x2013},
      {behind, kSymKindLabel, nullptr, 0x204F},  {none, kSymKindLabel, nullptr, 0x203F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.symbol->kind, c.kind) << NameOf(c.symbol);
    EXPECT_EQ(c.symbol->type, c.type) << NameOf(c.symbol);
    EXPECT_EQ(c.symbol->end, c.end) << NameOf(c.symbol);
  }
}

}  // namespace
