// The DWARF 2/3 reader: location expressions, LEB128 numbers, producers,
// hand-made ".debug_info"/".debug_abbrev" sections with their edge cases and
// damaged forms, and the programs of the NIOS II compiler
// (tests/symbols/fixtures/dwarf, made by its regen.sh) against gdb's view of
// the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/trap.h"
#include "emu/emucore.h"
#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty string rather than an error. The gdb test catches
// this because it asserts that the list parsed from this text is not empty.
std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("dwarf/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f and answers the key of the error that ended it ("" when it
// returned).
std::string KeyOf(const std::function<void()>& f) {
  // Just TrapJump is caught here; any other exception passes through to the test framework. The
  // key is read after the jump has landed, so it is the one the error left in the message module.
  // An empty answer therefore means that f ran to its end.
  try {
    f();
  } catch (const TrapJump&) {
    return std::string(WIN_MessageHelpKey());
  }
  return "";
}

class DwarfTest : public LoadTest {
 protected:
  // The symbol tables, load settings and frame base register outlast a single test, so each is put
  // back here. A new program with its global module must exist before anything is read, because
  // the readers add their symbols to the current program. The register set last is the 82 that the
  // fbreg cases expect.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SYMLOAD_FreeAll();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    LOAD_CurrentJob().withWarnings = false;
    DWARF_SetFrameBaseRegister(kDwarfDefaultFrameRegister);
  }
  void TearDown() override {
    // The spans set by ReadAll point into vectors that belonged to the test body, and those are
    // already destroyed at this point. The reader is therefore closed and given default sections
    // before the symbols are freed and the base class finishes.
    DWARF_CloseReader();
    DWARF_SetSections(DwarfSections{});
    SYMLOAD_FreeAll();
    SYM_Init();
    LoadTest::TearDown();
  }
};

// ---- Location expressions ----

struct LocCase {
  const char* what;
  Bytes expression;
  int outcome;  // 0 simple, 1 general form, 2 refused
  std::uint8_t kind = 0;
  // The meaning depends on kind: a constant, an address, a signed offset stored as unsigned, or
  // register numbers packed one per byte from the low end. Registers 2 and 3 held as two pieces
  // give 0x20000302, with 02 and 03 in the low bytes. For the general form the test uses it to
  // fetch the location code and does not compare it with this field.
  std::uint32_t value = 0;
  std::uint8_t reg = 0;
  std::uint8_t indirection = 0;
  std::int32_t virtualBase = 0;
  Bytes code{};  // general form: the location code
};

TEST_F(DwarfTest, LocationExpressionsTakeTheirSimpleOrGeneralForm) {
  const bool le = EMU_IsLittleEndian() != 0;
  // Branch targets inside the location code are stored in the byte order that EMU_IsLittleEndian
  // reports, so the expected bytes have to be built to match.
  auto w32 = [le](std::uint32_t v) {
    return le ? Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}
              : Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  // The source lit1, skip +2, 0x12, 0x13, 0x14 grows when translated. lit1 becomes the five bytes
  // 12,1,0,0,0, and the skip opcode 47 gets a four-byte target. That target is an index into the
  // new code: the skip lands on 0x14, which now sits at index 12. The final 0 ends the code.
  Bytes skipCode = {12, 1, 0, 0, 0, 47};
  for (std::uint8_t b : w32(12)) skipCode.push_back(b);
  skipCode.insert(skipCode.end(), {0x12, 0x13, 0x14, 0});
  // Constant arithmetic is folded into the simple form: const4s 16, breg11 4, plus becomes
  // register 11 with offset 20, in either operand order. Dereferences are counted, giving 1 for
  // "fbreg deref" and 2 for "virtual base", where lit12 and minus supply the -12. The refused
  // branch has offset 1 and would land on 0x05, the operand of the 0x08 opcode, whereas the
  // accepted skip lands on an opcode.
  const std::vector<LocCase> cases = {
      {"fbreg -8", {0x91, 0x78}, 0, 0x20, 0xFFFFFFF8u, 82},
      {"reg5", {0x55}, 0, 0x10, 5},
      {"regx 40", {0x90, 40}, 0, 0x10, 83},
      {"addr", {0x03, 0x10, 0x20, 0x00, 0x10}, 0, 0x40, 0x10002010u},
      {"plus_uconst 16", {0x23, 0x10}, 0, 0x40, 16},
      {"lit7", {0x37}, 0, 0x00, 7},
      {"constu 5 plus", {0x10, 0x05, 0x22}, 0, 0x40, 5},
      {"const4s breg plus", {0x0d, 0x10, 0, 0, 0, 0x7b, 0x04, 0x22}, 0, 0x20, 20, 11},
      {"breg11 4 const4s 16 plus", {0x7b, 0x04, 0x0d, 0x10, 0, 0, 0, 0x22}, 0, 0x20, 20, 11},
      {"fbreg deref", {0x91, 0x70, 0x06}, 0, 0x20, 0xFFFFFFF0u, 82, 1},
      {"reg then const plus", {0x53, 0x08, 0x0c, 0x22}, 0, 0x20, 12, 3},
      {"virtual base", {0x12, 0x06, 0x3c, 0x1c, 0x06, 0x22}, 0, 0x40, 0, 0, 2, -12},
      {"two register pieces", {0x52, 0x93, 4, 0x53, 0x93, 4}, 0, 0x10, 0x20000302u},
      {"three register pieces", {0x52, 0x93, 4, 0x53, 0x93, 4, 0x54, 0x93, 4}, 0, 0x10, 0x40040302u},
      {"four, last two r0", {0x51, 0x93, 4, 0x52, 0x93, 4, 0x50, 0x93, 4, 0x50, 0x93, 4}, 0, 0x10, 0x80800201u},
      {"piece first", {0x93, 4}, 0, 0x10, 255},
      {"memory pieces", {0x91, 0x70, 0x93, 4, 0x91, 0x74, 0x93, 4}, 0, 0x20, 0xFFFFFFF0u, 82},
      {"first piece wider than a register", {0x50, 0x93, 8, 0x51, 0x93, 4}, 1, 0, 0, 0, 0, 0,
       {144, 0, 147, 8, 0, 0, 0, 144, 1, 147, 4, 0, 0, 0, 0}},
      {"second piece wider, more follows", {0x52, 0x93, 4, 0x53, 0x93, 8, 0x54, 0x93, 4}, 2},
      {"breg deref lit plus", {0x71, 0x00, 0x06, 0x34, 0x22}, 1, 0, 0, 0, 0, 0,
       {146, 1, 0, 0, 0, 0, 6, 12, 4, 0, 0, 0, 34, 0}},
      {"call_frame_cfa", {0x9c}, 1, 0, 0, 0, 0, 0, {0x9c, 0}},
      {"skip", {0x31, 0x2f, 0x02, 0x00, 0x12, 0x13, 0x14}, 1, 0, 0, 0, 0, 0, skipCode},
      {"opcode 0x05", {0x31, 0x05}, 2},
      {"opcode 0xe0", {0xe0}, 2},
      {"branch into an operand", {0x28, 0x01, 0x00, 0x08, 0x05}, 2},
      {"operand past the end", {0x91}, 2},
      {"bad LEB128 padding", {0x91, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 2},
      {"source beyond the map", Bytes(1025, 0x12), 2},
  };
  for (const LocCase& c : cases) {
    DwarfLocation r;
    const std::uint8_t* end = c.expression.data() + c.expression.size();
    // On success the answer is the position where translation stopped, which must be the very end
    // of the expression. A null pointer means refusal, and then nothing in r is checked.
    const std::uint8_t* stop = DWARF_TranslateLocation(c.expression.data(), end, false, &r);
    if (c.outcome == 2) {
      EXPECT_EQ(stop, nullptr) << c.what;
      continue;
    }
    ASSERT_EQ(stop, end) << c.what;
    if (c.outcome == 1) {
      EXPECT_EQ(r.kind, 0x10) << c.what;
      // A general form has kind 0x10, the same as a register, with bit 31 of value set. That bit
      // alone does not tell the two apart: the simple case of four register pieces expects
      // 0x80800201. The bytes compared below include the 0 that ends the code.
      ASSERT_TRUE(r.value & 0x80000000u) << c.what;
      LocationPiece pieces[kLocationPieceMax];
      LocationCode* code = SYM_DecodeLocation(r.value, pieces);
      ASSERT_NE(code, nullptr) << c.what;
      EXPECT_EQ(Bytes(code->bytes(), code->bytes() + code->length), c.code) << c.what;
      continue;
    }
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.value, c.value) << c.what;
    // The separate register number matters just for kind 0x20, a register plus offset. For kind
    // 0x10 the register numbers are already part of value.
    if (c.kind == 0x20) {
      EXPECT_EQ(r.reg, c.reg) << c.what;
    }
    EXPECT_EQ(r.indirection, c.indirection) << c.what;
    EXPECT_EQ(r.virtualBaseOffset, c.virtualBase) << c.what;
  }
}

TEST_F(DwarfTest, Leb128NumbersAcceptOnlyThePaddingOfWideEncodings) {
  struct Case {
    Bytes bytes;
    bool isSigned;
    bool ok;
    std::uint32_t value;
    std::size_t used;
  };
  // 0xE5 0x8E 0x26 is 0x65 + (0x0E << 7) + (0x26 << 14) = 624485, and the signed 0x80 0x7F is
  // -128. Five bytes are enough for 32 bits. Longer encodings pass only in certain shapes: the
  // value 1 is accepted when padded to ten bytes but refused at six. An input whose last byte
  // still has the continuation bit is refused too.
  const Case cases[] = {
      {{0xE5, 0x8E, 0x26}, false, true, 624485, 3},
      {{0x7F}, true, true, 0xFFFFFFFFu, 1},
      {{0x80, 0x7F}, true, true, 0xFFFFFF80u, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, false, true, 0xFFFFFFFFu, 5},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0x01}, false, true, 0xFFFFFFFFu, 9},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, true, true, 1, 10},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, false, false, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0x81, 0x81}, false, false, 0, 0},
      {{0x80, 0x80}, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::uint8_t* p = c.bytes.data();
    std::uint32_t u = 0;
    std::int32_t s = 0;
    const bool ok = c.isSigned ? DWARF_DecodeSLEB128(p, c.bytes.data() + c.bytes.size(), &s)
                               : DWARF_DecodeULEB128(p, c.bytes.data() + c.bytes.size(), &u);
    EXPECT_EQ(ok, c.ok) << c.bytes.size();
    if (!ok) {
      // A failed decode must leave the pointer at the first byte, so a caller can still tell where
      // the bad number began. A successful one moves it just past the last byte used.
      EXPECT_EQ(p, c.bytes.data());
      continue;
    }
    EXPECT_EQ(c.isSigned ? static_cast<std::uint32_t>(s) : u, c.value) << c.bytes.size();
    EXPECT_EQ(static_cast<std::size_t>(p - c.bytes.data()), c.used);
  }
}

TEST_F(DwarfTest, ProducersSelectTheirFormatEntryAndDemanglingStyle) {
  struct Case {
    std::uint32_t language;
    const char* producer;
    const char* format;
    bool gcc3;
    std::uint32_t style;
  };
  const Case cases[] = {
      {kDwarfLangC, "GNU C 3.4.1", "ELF-C", true, 0x4000},
      {kDwarfLangC, "GNU C 2.95.3", "ELF-C", false, 1},
      {kDwarfLangCpp, "GNU C++ 4.1.0", "ELF-C++", true, 0x4000},
      {kDwarfLangC, "MetaWare", "ELF-C", false, 0x2001},
      {kDwarfLangC, "MetaWare C", "ELF-C", false, 1},
      {kDwarfLangAda, nullptr, "ELF-ADA", false, 1},
      {kDwarfLangOther, "GNU AS 2.40", "ELF-ASM", false, 1},
      {16, "x", "ELF", false, 1},
  };
  for (const Case& c : cases) {
    // Settings and flags are cleared for each case so that a gcc3 mark from the one before can't
    // make it pass. The frame pointer register is set to 27 on purpose: finding 82 afterwards
    // proves that DWARF_SetProducer puts it back.
    ELF_ResetLoadSettings();
    DWARF_Flags() = DwarfLoadFlags{};
    SYM_FramePointerRegister() = 27;
    DWARF_SetProducer(c.language, c.producer);
    const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(DWARF_CurrentLoadedFileIndex()));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, c.format) << c.format;
    // A unit without a producer is stored with an empty text, not a null one, which is why the
    // null in the Ada case is compared as "".
    EXPECT_STREQ(e->text, c.producer ? c.producer : "") << c.format;
    EXPECT_EQ(e->languageBits, c.language);
    EXPECT_EQ(DWARF_Flags().gcc3, c.gcc3) << (c.producer ? c.producer : "none");
    EXPECT_EQ(ELF_Settings().gcc3, c.gcc3);
    EXPECT_EQ(DWARF_Flags().demanglingStyle, c.style) << (c.producer ? c.producer : "none");
    EXPECT_EQ(DWARF_Flags().cLanguage, c.language == kDwarfLangC);
    EXPECT_EQ(SYM_FramePointerRegister(), 82);
    EXPECT_EQ(SYM_StaticBaseRegister(), -1);
  }
  // Units of one language and producer share their entry.
  DWARF_SetProducer(kDwarfLangC, "GNU C 2.95");
  // The same producer text under another language must give a different entry, and going back to
  // the first pair must find the first entry again instead of adding a third. Both language and
  // text therefore belong to the key.
  const std::uint32_t first = DWARF_CurrentLoadedFileIndex();
  DWARF_SetProducer(kDwarfLangCpp, "GNU C 2.95");
  EXPECT_NE(DWARF_CurrentLoadedFileIndex(), first);
  DWARF_SetProducer(kDwarfLangC, "GNU C 2.95");
  EXPECT_EQ(DWARF_CurrentLoadedFileIndex(), first);
}

// ---- Hand-made sections ----

void Uleb(Bytes& b, std::uint64_t v) {
  // The loop runs at least once, so zero still becomes one byte. 300 becomes 0xAC 0x02: the low
  // seven bits 0x2C with the continuation bit set, then 300 >> 7 = 2.
  do {
    std::uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    b.push_back(byte);
  } while (v);
}
void U16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
void U32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 24)});
}
void Str(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Abbreviations: code, tag, children, (attribute, form) pairs.
struct Abbrev {
  std::uint32_t code;
  std::uint32_t tag;
  bool children;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> attributes;
};
// Leaving out the final zero code (terminated = false) lets a table appended behind this one run
// straight on from it, which the chained-table test needs. The pair of zeros after each attribute
// list is a different end mark and is written in both cases.
Bytes AbbrevTable(const std::vector<Abbrev>& list, bool terminated = true) {
  Bytes b;
  for (const Abbrev& a : list) {
    Uleb(b, a.code);
    Uleb(b, a.tag);
    b.push_back(a.children ? 1 : 0);
    for (const auto& [attribute, form] : a.attributes) {
      Uleb(b, attribute);
      b.push_back(form);
    }
    b.insert(b.end(), {0, 0});
  }
  if (terminated) b.push_back(0);
  return b;
}

// The standard table: 1 unit (name, low, high, language), 2 subprogram
// (name, low, high, external), 3 lexical block with children, 4 label
// (name, low), 5 variable (name, location block1, type ref4).
std::vector<Abbrev> StandardAbbrevs() {
  // Some tests change this table by position: [1] is the subprogram and [0].attributes[3] the
  // unit's language, so the order has to stay. New codes are appended after 5. Functions are
  // declared without children, so their entries need no closing zero, while units and lexical
  // blocks do.
  return {
      {1, 0x11, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x13, 0x0b}}},
      {2, 0x2e, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}},
      {3, 0x0b, true, {}},
      {4, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}}},
      {5, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}}},
  };
}

// A unit: header (version, abbreviation offset, address size) and entries.
Bytes Unit(const Bytes& entries, std::uint32_t version = 2, std::uint32_t abbrevOffset = 0,
           std::uint8_t addressSize = 4, int lengthDelta = 0) {
  Bytes b;
  // The length leaves out its own four bytes; the 7 covers version (2), abbreviation offset (4)
  // and address size (1). With 40 bytes of entries it is 47. The first entry therefore lies at
  // offset 11 of the unit, a number that the reference tests rely on. lengthDelta falsifies the
  // length without changing the bytes.
  U32(b, static_cast<std::uint32_t>(static_cast<int>(entries.size()) + 7 + lengthDelta));
  U16(b, version);
  U32(b, abbrevOffset);
  b.push_back(addressSize);
  b.insert(b.end(), entries.begin(), entries.end());
  return b;
}

// The unit entry with a function inside.
Bytes UnitWithFunction(const std::string& unit, const std::string& function, std::uint32_t low) {
  // The values must follow the attribute order of abbreviations 1 and 2 exactly, since nothing in
  // the data marks where one ends. High addresses are exclusive: a function at 0x1000 ends at
  // 0x1020 and its last byte is 0x101F. The last zero closes the children of the unit.
  Bytes e;
  Uleb(e, 1);
  Str(e, unit);
  U32(e, low);
  U32(e, low + 0x100);
  e.push_back(1);
  Uleb(e, 2);
  Str(e, function);
  U32(e, low);
  U32(e, low + 0x20);
  e.push_back(1);
  e.push_back(0);
  return e;
}

struct Sections {
  Bytes info, abbrev, str, loc, ranges;
};

// Reads the sections to their end: the key of the error that ended the
// reading, "" when it completed.
std::string ReadAll(const Sections& s) {
  DwarfSections d;
  auto span = [](const Bytes& b) {
    DwarfSpan x;
    // The span borrows the vector's memory without copying it, so s has to stay alive and
    // unchanged while the units are being read.
    x.data = b.data();
    x.size = static_cast<std::uint32_t>(b.size());
    x.present = true;
    return x;
  };
  d.info = span(s.info);
  d.abbrev = span(s.abbrev);
  d.str = span(s.str);
  d.loc = span(s.loc);
  d.ranges = span(s.ranges);
  // An empty string section is reported as absent, while empty location and range sections stay
  // present with size 0.
  if (s.str.empty()) d.str.present = false;
  DWARF_SetSections(d);
  Bytes work(4096);
  return KeyOf([&] {
    // DWARF_StartInfo has to come after the sections are set and before the first read. The units
    // are then read in as many calls as needed, all sharing one 4096-byte work buffer, until the
    // reader answers false. An error leaves the loop through the jump that KeyOf catches.
    DWARF_StartInfo();
    while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size()))) {
    }
  });
}

std::vector<std::string> Names(std::uint8_t kind) {
  std::vector<std::string> out;
  // Names come back in the order of the program's global list, not sorted, so the expected lists
  // in the tests depend on the order in which symbols were added.
  const ProgramRecord* p = SYM_CurrentProgram();
  for (const SymbolRecord* r = p->globals.head; r; r = r->next)
    if (r->kind == kind) out.emplace_back(r->name, r->nameLength);
  return out;
}

TEST_F(DwarfTest, UnitHeadersAreFoundReadOrRefused) {
  struct Case {
    const char* what;
    std::function<Bytes()> info;
    const char* key;
    bool warned;
    std::vector<std::string> functions;
  };
  const Bytes a = UnitWithFunction("a.c", "fa", 0x1000), b = UnitWithFunction("b.c", "fb", 0x2000);
  // The reader is strict in some places and lenient in others. Version 4 and address size 8 end
  // the load with an error. Address size 2 just warns and still gives the function; an
  // abbreviation offset outside its section warns and gives no function. Two stray bytes in front
  // of a header are skipped.
  const std::vector<Case> cases = {
      {"version 2 and 3", [&] { Bytes x = Unit(a); Bytes y = Unit(b, 3); x.insert(x.end(), y.begin(), y.end()); return x; },
       "", false, {"fa", "fb"}},
      {"header 2 bytes further", [&] { Bytes x = {0, 0}; Bytes y = Unit(a); x.insert(x.end(), y.begin(), y.end()); return x; },
       "", false, {"fa"}},
      {"version 4", [&] { return Unit(a, 4); }, "#load_wrongitem", false, {}},
      {"address size 8", [&] { return Unit(a, 2, 0, 8); }, "#load_wrongitem", false, {}},
      {"address size 2", [&] { return Unit(a, 2, 0, 2); }, "", true, {"fa"}},
      {"64-bit header", [&] {
         Bytes x;
         U32(x, 0xFFFFFFFFu);
         // After the 0xFFFFFFFF escape the length takes eight bytes, written as two halves. The 11
         // covers version (2), an eight-byte abbreviation offset and address size (1).
         U32(x, static_cast<std::uint32_t>(a.size() + 11));
         U32(x, 0);
         U16(x, 3);
         U32(x, 0);
         U32(x, 0);
         x.push_back(4);
         x.insert(x.end(), a.begin(), a.end());
         return x;
       }, "", false, {"fa"}},
      {"length counting its own field", [&] {
         // The first length is four too large, as if it included its own field. Taken literally,
         // it would place the next header four bytes into the second unit, so finding "fb" shows
         // that the reader corrected the step.
         Bytes x = Unit(a, 2, 0, 4, 4);
         Bytes y = Unit(b);
         x.insert(x.end(), y.begin(), y.end());
         return x;
       }, "", false, {"fa", "fb"}},
      {"abbreviations beyond their section", [&] { return Unit(a, 2, 5000); }, "", true, {}},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    LOAD_CurrentJob().withWarnings = false;
    Sections s;
    s.abbrev = AbbrevTable(StandardAbbrevs());
    s.info = c.info();
    EXPECT_EQ(ReadAll(s), c.key) << c.what;
    // After an error the load stopped partway, so neither the warning flag nor the symbols are
    // compared.
    if (*c.key) continue;
    EXPECT_EQ(LOAD_CurrentJob().withWarnings, c.warned) << c.what;
    EXPECT_EQ(Names(kSymKindFunction), c.functions) << c.what;
  }
}

TEST_F(DwarfTest, ChainedAbbreviationTablesServeUnitsThatAllNameOffsetZero) {
  // The second table gives code 2 to labels.
  std::vector<Abbrev> second = StandardAbbrevs();
  // The attributes are the same as those of the subprogram, so the same entry bytes can be read
  // with either table. The kind of "fb" then shows which table served the second unit: a label
  // means the second table, a function the first.
  second[1] = {2, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}};
  struct Case {
    const char* what;
    bool terminated;
    bool option;
    std::vector<std::string> labels;
  };
  // Without the zero between the tables, the repeated code 1 is what shows that a new table
  // begins. With the zero in place, the second table is used only when chainedAbbrev is set;
  // otherwise both units share the first table and no label appears.
  for (const Case& c : {Case{"repeated code", false, false, {"fb"}}, Case{"option", true, true, {"fb"}},
                        Case{"neither", true, false, {}}}) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    ELF_Settings().chainedAbbrev = c.option;
    Sections s;
    s.abbrev = AbbrevTable(StandardAbbrevs(), c.terminated);
    const Bytes t2 = AbbrevTable(second);
    s.abbrev.insert(s.abbrev.end(), t2.begin(), t2.end());
    s.info = Unit(UnitWithFunction("a.c", "fa", 0x1000));
    const Bytes u2 = Unit(UnitWithFunction("b.c", "fb", 0x2000));
    s.info.insert(s.info.end(), u2.begin(), u2.end());
    EXPECT_EQ(ReadAll(s), "") << c.what;
    EXPECT_EQ(Names(kSymKindLabel), c.labels) << c.what;
  }
}

TEST_F(DwarfTest, DamagedEntriesEndWithTheirKey) {
  struct Case {
    const char* what;
    std::vector<Abbrev> abbrevs;
    std::function<Bytes()> entries;
    const char* key;
    bool warned;
  };
  // This opens the unit and leaves it open, so a case that is meant to be well formed must append
  // the zero that closes it.
  auto unitHead = [](Bytes& e) {
    Uleb(e, 1);
    Str(e, "a.c");
    U32(e, 0x1000);
    U32(e, 0x2000);
    e.push_back(1);
  };
  std::vector<Abbrev> big = StandardAbbrevs();
  big.push_back({300, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}}});
  std::vector<Abbrev> huge = StandardAbbrevs();
  // No entry uses code 5000000; declaring it in the table is enough to end the load with
  // "#load_typeov". Code 300 is accepted, although it needs two LEB128 bytes.
  huge.push_back({5000000, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}}});
  std::vector<Abbrev> unknownForm = StandardAbbrevs();
  unknownForm.push_back({6, 0x0a, false, {{0x03, 0x17}}});
  std::vector<Abbrev> indirect = StandardAbbrevs();
  // With the indirect form the real form stands in the data, in front of the value. The matching
  // entry therefore writes 0x05 and then a two-byte language, where the plain table would have one
  // byte.
  indirect[0].attributes[3].second = 0x16;
  std::vector<Abbrev> strp = StandardAbbrevs();
  strp.push_back({6, 0x0a, false, {{0x03, 0x0e}, {0x11, 0x01}}});
  const std::vector<Case> cases = {
      {"code 300", big, [&] { Bytes e; unitHead(e); Uleb(e, 300); Str(e, "l300"); U32(e, 0x1010); e.push_back(0); return e; },
       "", false},
      {"code above the table limit", huge, [&] { Bytes e; unitHead(e); e.push_back(0); return e; }, "#load_typeov", false},
      {"unknown code", StandardAbbrevs(), [&] { Bytes e; unitHead(e); Uleb(e, 9); e.push_back(0); return e; },
       "#load_wrongitem", false},
      {"unknown form", unknownForm, [&] { Bytes e; unitHead(e); Uleb(e, 6); U32(e, 0); e.push_back(0); return e; },
       "#load_wrongitem", false},
      {"indirect data2", indirect, [&] {
         Bytes e;
         Uleb(e, 1);
         Str(e, "a.c");
         U32(e, 0x1000);
         U32(e, 0x2000);
         e.push_back(0x05);
         U16(e, 12);
         e.push_back(0);
         return e;
       }, "", false},
      {"string past the unit end", StandardAbbrevs(), [&] { Bytes e; Uleb(e, 1); e.insert(e.end(), {'a', 'b'}); return e; },
       "#load_wrongitem", false},
      {"block past the unit end", StandardAbbrevs(), [&] {
         Bytes e;
         unitHead(e);
         Uleb(e, 5);
         Str(e, "v");
         // The block claims 0x40 bytes, but the unit ends after one.
         e.insert(e.end(), {0x40, 0x03});
         return e;
       }, "#load_wrongitem", false},
      {"LEB128 past the unit end", StandardAbbrevs(), [&] { Bytes e; unitHead(e); e.insert(e.end(), {0x81, 0x80}); return e; },
       "#load_wrongitem", false},
      {"scope deeper than 511", StandardAbbrevs(), [&] {
         Bytes e;
         unitHead(e);
         for (int i = 0; i < 520; ++i) Uleb(e, 3);
         return e;
       }, "#load_wrongitem", false},
      {"511 scopes", StandardAbbrevs(), [&] {
         Bytes e;
         unitHead(e);
         // The unit itself counts as a scope, so 510 nested blocks make 511, the deepest nesting
         // accepted. The next loop writes 511 zeros, one for each block and one for the unit.
         for (int i = 0; i < 510; ++i) Uleb(e, 3);
         for (int i = 0; i < 511; ++i) e.push_back(0);
         return e;
       }, "", false},
      {"strp beyond .debug_str", strp, [&] { Bytes e; unitHead(e); Uleb(e, 6); U32(e, 999); U32(e, 0x1020); e.push_back(0); return e; },
       "", true},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    LOAD_CurrentJob().withWarnings = false;
    Sections s;
    s.abbrev = AbbrevTable(c.abbrevs);
    s.info = Unit(c.entries());
    s.str = {'s', 't', 'r', 0};
    EXPECT_EQ(ReadAll(s), c.key) << c.what;
    if (*c.key) continue;
    EXPECT_EQ(LOAD_CurrentJob().withWarnings, c.warned) << c.what;
  }
  // What the successful ones made.
  SYMLOAD_FreeAll();
  // The loop above checked keys and warnings but no names, so the out-of-range string offset is
  // loaded once more. Offset 999 lies far beyond the four bytes of .debug_str, yet the label is
  // kept and gets the name "str", the text at the start of that section.
  SYMLOAD_NewProgram();
  Sections s;
  s.abbrev = AbbrevTable(strp);
  s.str = {'s', 't', 'r', 0};
  Bytes e;
  unitHead(e);
  Uleb(e, 6);
  U32(e, 999);
  U32(e, 0x1020);
  e.push_back(0);
  s.info = Unit(e);
  ASSERT_EQ(ReadAll(s), "");
  EXPECT_EQ(Names(kSymKindLabel), std::vector<std::string>{"str"});
}

TEST_F(DwarfTest, LongNamesBecomeSerialNumbers) {
  Sections s;
  s.abbrev = AbbrevTable(StandardAbbrevs());
  Bytes e;
  Uleb(e, 1);
  Str(e, "a.c");
  U32(e, 0x1000);
  U32(e, 0x2000);
  e.push_back(1);
  for (std::uint32_t i = 0; i < 3; ++i) {
    Uleb(e, 4);
    // The first and third names are 5000 characters long and are replaced by "@1" and "@2". The
    // number counts replaced names, not entries, so the short name between them does not use one
    // up.
    Str(e, i == 1 ? std::string("short") : std::string(5000, static_cast<char>('a' + i)));
    U32(e, 0x1010 + 4 * i);
  }
  e.push_back(0);
  s.info = Unit(e);
  ASSERT_EQ(ReadAll(s), "");
  EXPECT_EQ(Names(kSymKindLabel), (std::vector<std::string>{"@1", "short", "@2"}));
}

TEST_F(DwarfTest, ReferencesOutOfTheUnitNeedGlobalTypes) {
  std::vector<Abbrev> abbrevs = StandardAbbrevs();
  abbrevs.push_back({6, 0x34, false, {{0x03, 0x08}, {0x49, 0x10}}});  // variable with a section-offset type
  Sections s;
  s.abbrev = AbbrevTable(abbrevs);
  s.info = Unit(UnitWithFunction("a.c", "fa", 0x1000));
  Bytes e;
  Uleb(e, 1);
  Str(e, "b.c");
  U32(e, 0x2000);
  U32(e, 0x3000);
  e.push_back(1);
  Uleb(e, 6);
  Str(e, "v");
  U32(e, 11);  // the first unit's unit entry
  e.push_back(0);
  const Bytes u2 = Unit(e);
  s.info.insert(s.info.end(), u2.begin(), u2.end());
  // The target at section offset 11 lies in another unit. With globalTypes at 0 this ends in an
  // error that asks for the option; with 1 the read completes. The setting is made after the
  // reset, which would otherwise undo it.
  for (int mode : {0, 1}) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    ELF_Settings().globalTypes = mode;
    EXPECT_EQ(ReadAll(s), mode == 0 ? "#load_needglobt" : "") << mode;
  }
}

// ---- Programs of the NIOS II compiler ----

struct ScopeLine {
  std::string function, symbol;
  std::int32_t offset = 0;
};

// gdb's "Symbol X is a complex DWARF expression: 0: DW_OP_fbreg N" lines
// and, for frame bases of location lists, "Symbol X is a variable at frame
// base reg $R offset 0+N".
std::vector<ScopeLine> FrameLocals(const std::string& scopeFile) {
  std::vector<ScopeLine> out;
  std::istringstream in(FixtureText(scopeFile));
  std::string line, function, symbol;
  const std::regex scope("^Scope for ([A-Za-z_0-9]+):"), sym("^Symbol ([A-Za-z_0-9]+) is a complex DWARF expression:"),
      fb("^ +0: DW_OP_fbreg (-?[0-9]+)$"),
      list("^Symbol ([A-Za-z_0-9]+) is a variable at frame base reg \\$[a-z0-9]+ offset 0\\+(-?[0-9]+),");
  // The parser carries state from line to line: a scope line sets the function for all symbols
  // below it, and a symbol line is remembered until its fbreg line arrives. Location-list
  // variables have everything on one line and are stored at once.
  for (std::smatch m; std::getline(in, line);) {
    if (std::regex_search(line, m, scope)) function = m[1];
    if (std::regex_search(line, m, list)) out.push_back({function, m[1], std::stoi(m[2])});
    if (std::regex_search(line, m, sym)) symbol = m[1];
    if (std::regex_search(line, m, fb) && !symbol.empty()) {
      out.push_back({function, symbol, std::stoi(m[1])});
      // Clearing the name means that one symbol line gives at most one result, and a later fbreg
      // line without its own symbol is ignored.
      symbol.clear();
    }
  }
  return out;
}

class DwarfProgramTest : public LoadTest {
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
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
};

TEST_F(DwarfProgramTest, FunctionsAndFrameLocalsAgreeWithGdb) {
  for (const char* name : {"d2o0", "d3o0"}) {
    const std::string file = Fixture(std::string("dwarf/") + name + ".elf");
    ASSERT_EQ(Run("Data.LOAD.Elf " + file), "") << name << " " << Message();
    EXPECT_EQ(Message(), "file '" + file + "' (ELF/DWARF2) loaded.") << name;
    const std::vector<ScopeLine> locals = FrameLocals(std::string(name) + ".scope");
    ASSERT_FALSE(locals.empty());
    for (const ScopeLine& l : locals) {
      const SymbolRecord* f = Symbol(l.function);
      ASSERT_NE(f, nullptr) << name << " " << l.function;
      EXPECT_EQ(f->kind, kSymKindFunction) << name << " " << l.function;
      const SymbolRecord* v = Symbol(l.function + "\\" + l.symbol);
      ASSERT_NE(v, nullptr) << name << " " << l.function << "\\" << l.symbol;
      EXPECT_EQ(v->kind, kSymKindVariable) << l.symbol;
      EXPECT_EQ(v->flags & 0x70, kSymFlagBased) << l.function << "\\" << l.symbol;
      // The offset is stored in the unsigned start field and must be read back as signed: an fbreg
      // of -8 is held as 0xFFFFFFF8. The flag check before it makes sure that start really is an
      // offset from a base and not an address.
      EXPECT_EQ(static_cast<std::int32_t>(v->start), l.offset) << name << " " << l.function << "\\" << l.symbol;
    }
  }
}

}  // namespace

namespace {

// ---- Post-load fix-ups ----

// A unit without an address range and its functions [low, high).
struct FixFunction {
  std::string name;
  std::uint32_t low, high;
  bool returnsInt = false;
};

Sections UnitOfFunctions(const std::vector<FixFunction>& functions) {
  Sections s;
  // Abbreviation 1 has no low or high address, so the module's ranges can come only from its
  // functions. Codes 2 and 4 differ just in the type reference at the end, which is present for
  // functions that return int.
  s.abbrev = AbbrevTable({
      {1, 0x11, true, {{0x03, 0x08}, {0x13, 0x0b}}},
      {2, 0x2e, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}},
      {3, 0x24, false, {{0x03, 0x08}, {0x3e, 0x0b}, {0x0b, 0x0b}}},
      {4, 0x2e, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}, {0x49, 0x13}}},
  });
  Bytes e;
  Uleb(e, 1);
  Str(e, "dir/a.c");
  e.push_back(1);
  // A ref4 counts from the start of the unit, so the 11 header bytes are added to the entry bytes
  // written so far. Those are 10 here (code, "dir/a.c" with its zero, language), which gives 21.
  // It has to be taken before the type entry is appended.
  const std::uint32_t intOffset = 11 + static_cast<std::uint32_t>(e.size());
  Uleb(e, 3);
  Str(e, "int");
  e.push_back(5);
  e.push_back(4);
  for (const FixFunction& f : functions) {
    Uleb(e, f.returnsInt ? 4 : 2);
    Str(e, f.name);
    U32(e, f.low);
    U32(e, f.high);
    e.push_back(1);
    if (f.returnsInt) U32(e, intOffset);
  }
  e.push_back(0);
  s.info = Unit(e);
  return s;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ModuleRanges(const std::string& name) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // A module with several separate ranges has one record of the same name for each. The pairs are
  // sorted so that the comparison does not depend on list order, and their end addresses are
  // inclusive.
  for (const ModuleRecord* m = SYM_CurrentProgram()->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
    if (std::string(m->name, m->nameLength) == name) out.emplace_back(m->start, m->end);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(DwarfTest, ModulesTakeTheRangesOfTheirFunctions) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* what;
    std::vector<FixFunction> functions;
    Ranges ranges;
  };
  // Gaps of up to 4 bytes are closed: a function ending before 0x1100 and one starting at 0x1104
  // share the range 0x1000-0x11FF. A start at 0x1105 begins a new range, and the first one then
  // ends at 0x10FF.
  const Case cases[] = {
      {"adjacent", {{"f1", 0x1000, 0x1100}, {"f2", 0x1100, 0x1200}}, {{0x1000, 0x11FF}}},
      {"a third far away", {{"f1", 0x1000, 0x1100}, {"f2", 0x1100, 0x1200}, {"f3", 0x2000, 0x2010}},
       {{0x1000, 0x11FF}, {0x2000, 0x200F}}},
      {"4 bytes apart", {{"f1", 0x1000, 0x1100}, {"f2", 0x1104, 0x1200}}, {{0x1000, 0x11FF}}},
      {"5 bytes apart", {{"f1", 0x1000, 0x1100}, {"f2", 0x1105, 0x1200}}, {{0x1000, 0x10FF}, {0x1105, 0x11FF}}},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    ASSERT_EQ(ReadAll(UnitOfFunctions(c.functions)), "") << c.what;
    DWARF_FixUpProgram();
    EXPECT_EQ(ModuleRanges("a"), c.ranges) << c.what;
    for (const ModuleRecord* m = SYM_CurrentProgram()->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
      EXPECT_EQ(m->kind, kSymKindModule) << c.what;
  }
}

TEST_F(DwarfTest, FunctionsMergeWithTheirLabelsAndGetAReturnVariable) {
  struct Case {
    const char* what;
    const char* label;
    bool noMerge;
    std::vector<std::string> globals;  // names at 0x1000 after the fix-ups
  };
  // A label of the function's own name disappears into the function. For "___fa" one symbol
  // remains, named "__fa", with one underscore less than the label. An unrelated name stays beside
  // the function, and noMerge keeps both even when the names are equal.
  const Case cases[] = {
      {"same name", "fa", false, {"fa"}},
      {"three underscores", "___fa", false, {"__fa"}},
      {"other name", "other", false, {"fa", "other"}},
      {"NOMERGE", "fa", true, {"fa", "fa"}},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ModuleRecord* global = SYMLOAD_AddGlobalModule();
    ELF_ResetLoadSettings();
    ELF_Settings().noMerge = c.noMerge;
    // The label covers the same bytes as "fa": its end 0x101F is inclusive, the function's high
    // address 0x1020 is not. It is added before the sections are read, so that the fix-up finds
    // both symbols in place.
    SymbolRecord label;
    label.start = 0x1000;
    label.end = 0x101F;
    label.kind = kSymKindLabel;
    label.flags = 65;
    label.parent = global;
    SYMLOAD_AddGlobal(label, c.label, static_cast<std::uint32_t>(std::strlen(c.label)));
    ASSERT_EQ(ReadAll(UnitOfFunctions({{"fa", 0x1000, 0x1020, true}, {"fv", 0x1100, 0x1120}})), "") << c.what;
    DWARF_FixUpProgram();
    std::vector<std::string> at;
    for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
      if (r->start == 0x1000) at.emplace_back(r->name, r->nameLength);
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at, c.globals) << c.what;
  }
  // The function returning int has "return" in r2 over its last bytes; the
  // void one has none.
  std::map<std::string, const LocalRecord*> returns;
  // The program inspected here is the one left by the last case, the one with noMerge, so the
  // return variable is made even when merging is off.
  for (const SymbolRecord* r = SYM_CurrentProgram()->locals.head; r; r = r->next) {
    if (std::string(r->name, r->nameLength) != "return") continue;
    // The function is two levels up from the variable, because the direct parent is a scope inside
    // it. A missing level fails the test instead of being followed.
    const SymbolRecord* f = r->parent ? r->parent->parent : nullptr;
    ASSERT_NE(f, nullptr);
    returns[std::string(f->name, f->nameLength)] = static_cast<const LocalRecord*>(r);
  }
  ASSERT_EQ(returns.size(), 1u);
  const LocalRecord* r = returns["fa"];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, 0x14);
  EXPECT_EQ(r->start, 2u);
  // The range is inclusive at both ends and covers the last four bytes of the function, 0x101C to
  // 0x101F.
  EXPECT_EQ(r->codeStart, 0x101Fu - 3);
  EXPECT_EQ(r->codeEnd, 0x101Fu);
  ASSERT_NE(r->type, nullptr);
  EXPECT_EQ(std::string(r->type->name, r->type->nameLength), "int");
}

// The same symbols and type shapes under every layout of the entry table
// and with the types merged per module.
TEST_F(DwarfProgramTest, EntryTableLayoutsAndPackingGiveTheSameSymbols) {
  const std::string file = Fixture("dwarf/d3o0.elf");
  // Types are printed by name and size instead of by address, because packing may change which
  // records exist or are shared while the symbols must look the same. std::hex stays in force on
  // the stream, so later numbers are hexadecimal too; this does no harm, as the dumps compared are
  // all written the same way.
  auto dump = [] {
    std::ostringstream out;
    const ProgramRecord* p = SYM_ProgramAt(0);
    for (const SymbolRecord* r = p->globals.head; r; r = r->next) {
      out << std::string(r->name, r->nameLength) << ' ' << int(r->kind) << ' ' << std::hex << r->start << '-' << r->end;
      const TypeRecord* t = r->kind == kSymKindFunction ? static_cast<const FunctionRecord*>(r)->type
                                                        : static_cast<const GlobalRecord*>(r)->type;
      if (r->kind != kSymKindLabel && t) out << ' ' << std::string(t->name, t->nameLength) << ' ' << t->size;
      out << '\n';
    }
    for (const SymbolRecord* r = p->locals.head; r; r = r->next)
      out << "  " << std::string(r->name, r->nameLength) << ' ' << int(r->kind) << ' ' << int(r->flags) << ' '
          << r->start << '\n';
    return out.str();
  };
  ASSERT_EQ(Run("Data.LOAD.Elf " + file), "") << Message();
  const std::string plain = dump();
  // Looking for a known symbol first makes sure that the reference dump has content; otherwise the
  // comparisons below could pass with nothing loaded.
  EXPECT_NE(plain.find("scale 2"), std::string::npos) << plain;
  for (const char* options : {"/PACK", "/FASTPACK", "/GT", "/FGT", "/SGT", "/NGT", "/PACK /SGT"}) {
    // The dump reads the program at index 0, so the comparison also relies on each new load
    // putting its program in that place.
    ASSERT_EQ(Run("Data.LOAD.Elf " + file + " " + options), "") << options << " " << Message();
    EXPECT_EQ(dump(), plain) << options;
  }
}
