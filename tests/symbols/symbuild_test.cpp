// The symbol database builder: programs and their arenas, the record forms
// of each kind, names, the symbol-name hash, loaded ranges, the loader type
// table, frame rows and location words.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/trap.h"
#include "symbols/symbuild.h"
#include "tests/support/load_fixture.h"

namespace {

// Drives the symbol builder directly, with no loader in between, and checks the records it leaves
// behind. Tests pass a filled-in template record to a SYMLOAD_ call; the builder copies it into
// the open program and links it into one of that program's lists, where the test looks for it. The
// open program, the name hash, the type table and the range switches are shared state outside the
// fixture, so tests undo what they turn on. Bad input leaves through a trap, which Trapped turns
// into a string. The last tests decode location words back into pieces.
class SymBuildTest : public LoadTest {
 protected:
  // Freeing first drops whatever an earlier load left, so counts and list heads in each test start
  // from one open program without records. The base class goes first here and last in TearDown.
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
  }
  void TearDown() override {
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // Fills only the header that the record forms share; end is the last address, not one past it.
  // Tests assign the result through a SymbolRecord reference into a larger record, which leaves
  // that record's own fields at their defaults.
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
    // A trap without a message answers "trapped", so "" can only mean that f returned. Tests can
    // therefore compare with "" alone.
    try {
      f();
    } catch (const TrapJump&) {
      return Message().empty() ? "trapped" : Message();
    }
    return "";
  }
};

TEST_F(SymBuildTest, NewProgramIsEmptyUntilRecordsWithAddressesArrive) {
  ProgramRecord* p = SYM_CurrentProgram();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, kSymKindProgram);
  EXPECT_EQ(p->flags, kSymFlagsDefault);
  // The empty range is start at all ones and end at 0, so the first record with addresses lowers
  // one and raises the other without a special case.
  EXPECT_EQ(p->start, 0xFFFFFFFFu);
  EXPECT_EQ(p->end, 0u);
  EXPECT_EQ(p->globals.count, 0u);
  EXPECT_EQ(p->globals.head, nullptr);
  EXPECT_STREQ(p->name, "");
  // An end one below the start, 0x1FF against 0x200, marks a record without addresses. It is
  // linked and counted but must not widen the program's range.
  SYMLOAD_AddGlobal(Head(0x200, 0x1FF, kSymKindLabel), "empty", 5);  // no addresses
  EXPECT_EQ(p->start, 0xFFFFFFFFu);
  SYMLOAD_AddGlobal(Head(0x300, 0x37F, kSymKindFunction), "f", 1);
  SYMLOAD_AddGlobal(Head(0x100, 0x10F, kSymKindVariable), "v", 1);
  // The range is the smallest start and the largest end over the records, whatever their order:
  // 0x100 comes from v, added last, and 0x37F from f.
  EXPECT_EQ(p->start, 0x100u);
  EXPECT_EQ(p->end, 0x37Fu);
  EXPECT_EQ(p->globals.count, 3u);
  // The list keeps the order of the calls, not the order of addresses.
  EXPECT_STREQ(p->globals.head->name, "empty");
  EXPECT_STREQ(p->globals.tail->name, "v");
  EXPECT_EQ(p->globals.tail->next, nullptr);
}

// Names are copied with their exact length (no read past the source, which
// the address sanitizer would catch here: each source is a heap block of
// exactly that length) and the padding behind the NUL is zero.
TEST_F(SymBuildTest, NamesAreCopiedExactlyAndPaddedWithZeros) {
  for (std::uint32_t length = 0; length <= 13; ++length) {
    auto source = std::make_unique<char[]>(length ? length : 1);
    // No NUL follows the letters, so the builder has to rely on the length argument alone.
    for (std::uint32_t i = 0; i < length; ++i) source[i] = static_cast<char>('a' + i);
    SymbolRecord* r = SYMLOAD_AddGlobal(Head(0x1000 + length, 0x1000 + length, kSymKindLabel), source.get(), length);
    EXPECT_EQ(r->nameLength, length);
    EXPECT_EQ(std::string(r->name), std::string(source.get(), length));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 8, 0u);
    // Length plus NUL, rounded up to a multiple of 8: 7 letters take 8 bytes with one zero, 8
    // letters take 16 bytes with eight zeros.
    const std::size_t padded = (length + 1 + 7) / 8 * 8;
    for (std::size_t i = length; i < padded; ++i) EXPECT_EQ(r->name[i], 0) << length << " at " << i;
  }
}

TEST_F(SymBuildTest, EachKindTakesItsForm) {
  ProgramRecord* p = SYM_CurrentProgram();
  // The kind in the header decides which form is allocated, which is what makes the downcast
  // valid. The extra fields start out null.
  auto* f = static_cast<FunctionRecord*>(SYMLOAD_AddGlobal(Head(0x100, 0x1FF, kSymKindFunction), "main", 4));
  EXPECT_EQ(f->type, nullptr);
  EXPECT_EQ(f->information, nullptr);
  EXPECT_EQ(f->bodyBlock, nullptr);

  LocalRecord block;
  static_cast<SymbolRecord&>(block) = Head(0x100, 0x1FF, kSymKindBlock);
  SymbolRecord* body = SYMLOAD_AddLocal(block, "", 0);
  LocalRecord var;
  static_cast<SymbolRecord&>(var) = Head(4, 4, kSymKindVariable);
  var.flags = kSymFlagLocal | kSymFlagBased;
  // These two fields lie outside the common header, so finding them in x shows that the whole
  // LocalRecord was copied.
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
  // x was the last local, so inserting behind it has to move the tail as well. With a stale tail
  // the next append would overwrite x's link and lose x2.
  EXPECT_EQ(p->locals.tail, x2);
  EXPECT_EQ(p->locals.count, 4u);
  std::vector<std::string> order;
  for (SymbolRecord* r = p->locals.head; r; r = r->next) order.emplace_back(r->name);
  EXPECT_EQ(order, (std::vector<std::string>{"", "y", "x", "x"}));

  ModuleRecord* g = SYMLOAD_AddGlobalModule();
  EXPECT_STREQ(g->name, "Global");
  EXPECT_EQ(g->start, 0xFFFFFFFFu);
  EXPECT_EQ(g->end, 0u);
  EXPECT_EQ(g->flags, kSymFlagsDefault);
  EXPECT_EQ(g->parent, p);
  // The index is set beforehand and stamped on modules added afterwards, so mr gets 3 although the
  // template does not carry it.
  SYMLOAD_SetLoadedFileIndex(3);
  ModuleRecord m;
  static_cast<SymbolRecord&>(m) = Head(0x100, 0x1FF, kSymKindModule);
  m.primaryPiece = g;
  ModuleRecord* mr = SYMLOAD_AddModuleCopy(m, "mod", 3, 12);
  EXPECT_EQ(mr->loadedFileIndex, 3u);
  // The template pointed to g, but the copy starts without a primary piece.
  EXPECT_EQ(mr->primaryPiece, nullptr);
  // The last argument reserves extra bytes directly behind the record, so the name starts at least
  // 12 bytes past its end.
  EXPECT_GE(mr->name, reinterpret_cast<const char*>(mr + 1) + 12);
  EXPECT_EQ(p->modules.count, 2u);

  SourceFileRecord st;
  st.lineCount = 7;
  st.textWord = 0xFFFFFFFFu;
  SourceFileRecord* s1 = SYMLOAD_GetSourceFile(st, "a.c", "/src/a.c");
  // The translated path is the identity of a source file: "a.c" and "./a.c" both lead to /src/a.c
  // and share one record.
  SourceFileRecord* s2 = SYMLOAD_GetSourceFile(st, "./a.c", "/src/a.c");
  EXPECT_EQ(s1, s2);
  // The template's 7 is not taken over; a new source record starts with all ones as its line
  // count.
  EXPECT_EQ(s1->lineCount, 0xFFFFFFFFu);
  EXPECT_STREQ(s1->translatedPath, "/src/a.c");
  EXPECT_EQ(p->sources.count, 1u);

  TypeRecord t;
  t.kind = 6;
  t.size = 8;
  TypeRecord* unnamed = SYMLOAD_AddType(t);
  EXPECT_STREQ(unnamed->name, "");
  // An unnamed type needs no string of its own: its name points to its own zero nameLength, whose
  // first byte reads as the terminator.
  EXPECT_EQ(static_cast<const void*>(unnamed->name), static_cast<const void*>(&unnamed->nameLength));
  TypeRecord* alias = SYMLOAD_AddTypeName("word", 4);
  EXPECT_EQ(alias->kind, 12);
  EXPECT_STREQ(alias->name, "word");
  EXPECT_EQ(p->types.count, 2u);
}

TEST_F(SymBuildTest, HashedGlobalsFoldEqualRecords) {
  // The hash has to exist before the first hashed add. Folding needs the same name and the same
  // range: c differs in its addresses and d in its name, so four calls leave three records.
  SYMLOAD_InitSymbolHash(10);
  SymbolRecord* a = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counter", 7);
  SymbolRecord* b = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counter", 7);
  SymbolRecord* c = SYMLOAD_AddGlobalHashed(Head(0x200, 0x203, kSymKindVariable), "counter", 7);
  SymbolRecord* d = SYMLOAD_AddGlobalHashed(Head(0x100, 0x103, kSymKindVariable), "counters", 8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  EXPECT_EQ(SYM_CurrentProgram()->globals.count, 3u);
  EXPECT_EQ(SYMLOAD_HashOverflowCount(), 0u);
  SYMLOAD_FreeSymbolHash();
}

TEST_F(SymBuildTest, LoadedRangesExtendOnlyWhenContiguousInTheSameSpace) {
  SYMLOAD_SetRangeRecording(true);
  SYMLOAD_SetSpaceQualified(true);
  ProgramRecord* p = SYM_CurrentProgram();
  // Two ranges merge when the second starts right behind the first: 0x1000 to 0x100F and 0x1010 to
  // 0x101F become one node. The third also follows in offset, but its space is 2, not 1.
  SYMLOAD_AddLoadedRange(AddressValue{0x1000, 1}, 0x10);
  SYMLOAD_AddLoadedRange(AddressValue{0x1010, 1}, 0x10);  // follows: extends
  SYMLOAD_AddLoadedRange(AddressValue{0x1020, 2}, 0x10);  // other space: new node
  SYMLOAD_AddLoadedRange(AddressValue{0x2000, 2}, 0);      // empty: nothing
  ASSERT_EQ(p->loadedRanges.count, 2u);
  EXPECT_EQ(p->loadedRanges.head->start, 0x1000u);
  EXPECT_EQ(p->loadedRanges.head->end, 0x101Fu);
  EXPECT_EQ(p->loadedRanges.tail->start, 0x1020u);
  const std::uint32_t seq = p->loadedRanges.tail->sequence;
  EXPECT_GT(seq, p->loadedRanges.head->sequence);
  SYMLOAD_NewProgram();
  SYMLOAD_AddLoadedRange(AddressValue{0x3000, 1}, 4);
  // Sequence numbers go on rising across programs, so ranges of different programs can be ordered
  // by load time.
  EXPECT_GT(SYM_CurrentProgram()->loadedRanges.head->sequence, seq);
  // A range that reaches the top of the address space ends there.
  SYMLOAD_AddLoadedRange(AddressValue{0xFFFFFFF0u, 1}, 0x100);
  // The plain sum 0xFFFFFFF0 + 0xFF would wrap to 0xEF and put the end below the start.
  EXPECT_EQ(SYM_CurrentProgram()->loadedRanges.tail->end, 0xFFFFFFFFu);
  SYMLOAD_SetRangeRecording(false);
  SYMLOAD_AddLoadedRange(AddressValue{0x5000, 1}, 4);
  EXPECT_EQ(SYM_CurrentProgram()->loadedRanges.count, 2u);
  SYMLOAD_SetSpaceQualified(false);
}

TEST_F(SymBuildTest, LoaderTypeTableStopsOneShortOfItsCapacity) {
  // With a capacity of 4 the table takes three entries, a fill of 75 percent, and the fourth call
  // traps.
  SYMLOAD_InitTypeTable(4);
  TypeRecord t;
  t.kind = 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Trapped([&] { SYMLOAD_AddTypeEntry(t, "int", 3); }), "");
  EXPECT_EQ(SYMLOAD_TypeTableFill(), 75u);
  const std::string message = Trapped([&] { SYMLOAD_AddTypeEntry(t, "int", 3); });
  EXPECT_NE(message, "");
  EXPECT_NE(message.find("mtypeov"), std::string::npos) << message;
  // The reset empties the table but keeps it allocated, so entries can be added again even after
  // the overflow.
  SYMLOAD_ResetScratch();
  EXPECT_EQ(SYMLOAD_TypeTableFill(), 0u);
  TypeRecord* e = SYMLOAD_AddTypeEntryName("T", 1);
  EXPECT_EQ(e->kind, 12);
  EXPECT_EQ(e->flags & kTypeFlagPooled, kTypeFlagPooled);
  SYMLOAD_FreeTypeTable();
}

TEST_F(SymBuildTest, BadSizesAreRefusedBeforeAnythingIsCopied) {
  const std::uint32_t count = SYM_CurrentProgram()->globals.count;
  // The source has only two bytes, so the length must be refused before the copy reads from it.
  EXPECT_NE(Trapped([] { SYMLOAD_AddGlobal(Head(0, 0, kSymKindLabel), "x", 0x10000); }), "");
  // A size this close to 2^32 would wrap to a small number once rounding or a header is added. The
  // extra bytes of the module below run into the same limit.
  EXPECT_NE(Trapped([] { SYMLOAD_Alloc(0xFFFFFFF0u); }), "");
  EXPECT_NE(Trapped([] {
              ModuleRecord m;
              SYMLOAD_AddModuleCopy(m, "m", 1, 0xFFFFFFF0u);
            }),
            "");
  EXPECT_EQ(SYM_CurrentProgram()->globals.count, count);
  // With the program closed there is nothing to add to, so even a well-formed record traps.
  SYMLOAD_CloseProgram();
  EXPECT_NE(Trapped([] { SYMLOAD_AddGlobal(Head(0, 0, kSymKindLabel), "x", 1); }), "");
}

TEST_F(SymBuildTest, FrameRowsAndCieRecordsKeepTheirBytes) {
  const std::uint8_t code[] = {0x0C, 0x1B, 0x00};
  // A row without code bytes is not created: the answer is null and the frame count stays 0.
  EXPECT_EQ(SYMLOAD_AddFrameRow(0x100, 0, code, 0), nullptr);
  EXPECT_EQ(SYM_CurrentProgram()->frames.count, 0u);
  FrameRow* row = SYMLOAD_AddFrameRow(0x100, 7, code, 2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->code[0], 0x0C);
  EXPECT_EQ(row->code[1], 0x1B);
  EXPECT_EQ(row->code[2], 0);
  EXPECT_EQ(row->access, 7u);
  // The negative factor travels as its 32-bit pattern, 0xFFFFFFFC. The record is not a frame row,
  // so the count below stays 1.
  CieRecord* cie = SYMLOAD_NewCieRecord(4, static_cast<std::uint32_t>(-4), code, 3);
  EXPECT_EQ(cie->codeAlignment, 4u);
  EXPECT_EQ(std::memcmp(cie->bytes, code, 3), 0);
  EXPECT_EQ(SYM_CurrentProgram()->frames.count, 1u);
}

TEST_F(SymBuildTest, AllocInProgramFindsTheOwnerThroughItsParents) {
  ModuleRecord* g = SYMLOAD_AddGlobalModule();
  SymbolRecord h = Head(0x100, 0x1FF, kSymKindFunction);
  h.parent = g;
  SymbolRecord* f = SYMLOAD_AddGlobal(h, "f", 1);
  // Closing takes away the current program, so the owner can only be found by walking from f
  // through g to the program.
  SYMLOAD_CloseProgram();
  EXPECT_NE(SYMLOAD_AllocInProgram(f, 16), nullptr);
  SymbolRecord orphan;
  // A record without parents has no owner; this is answered with null, not with a trap.
  EXPECT_EQ(SYMLOAD_AllocInProgram(&orphan, 16), nullptr);
}

TEST(SymLocationTest, WordsDecodeIntoPieces) {
  struct Case {
    std::uint32_t word;
    std::vector<std::pair<int, std::uint32_t>> pieces;  // kind, register
  };
  // Pieces are read from the lowest byte up: in 0x20001D1C, 0x1C gives register 28 and 0x1D gives
  // 29. The last word does not split into bytes and is one register number as a whole.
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
      // The end piece is recorded before the loop stops, so a missing or misplaced terminator
      // shows up as a mismatch.
      if (piece.kind == kPieceEnd) break;
    }
    EXPECT_EQ(got, c.pieces) << std::hex << c.word;
  }
}

TEST_F(SymBuildTest, LocationCodeWordsFindTheirEntry) {
  for (std::uint8_t i = 0; i < 6; ++i) {
    const std::uint8_t code[] = {0x91, i};
    EXPECT_EQ(SYMLOAD_AddLocationCode(code, 2), i);
  }
  LocationPiece pieces[kLocationPieceMax];
  // A marker value that shows whether the decoder writes to the array.
  pieces[0].kind = 77;
  // The low bits, 5, are the index that SYMLOAD_AddLocationCode returned. The top bit alone does
  // not select this form, since 0x80800000 above decodes into registers.
  LocationCode* entry = SYM_DecodeLocation(0x80000005u, pieces);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->bytes()[1], 5);
  EXPECT_EQ(entry->program, SYM_CurrentProgram());
  EXPECT_EQ(pieces[0].kind, 77);  // untouched
}

}  // namespace
