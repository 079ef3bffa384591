// The DWARF 2/3 reader: location expressions, LEB128 numbers, producers,
// hand-made ".debug_info"/".debug_abbrev" sections with their edge cases and
// damaged forms, and the programs of the NIOS II compiler
// (tests/symbols/fixtures/dwarf, made by its regen.sh) against gdb's view of
// the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <tuple>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/trap.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symentry.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream contents are copied whole and in binary mode, so line ends reach the regular
// expressions unchanged. A file that cannot be opened yields an empty string and no error, which
// is why the callers check that their parsed lists are not empty before comparing anything with
// them.
std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("dwarf/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f and answers the key of the error that ended it ("" when it
// returned).
std::string KeyOf(const std::function<void()>& f) {
  // Only a TrapJump is turned into a key. Another exception passes through and fails the test by
  // itself, so an empty answer means that f ran to its end or raised a trap without a key.
  try {
    f();
  } catch (const TrapJump&) {
    return std::string(WIN_MessageHelpKey());
  }
  return "";
}

// The hand-made sections are read straight into one empty program, without an ELF file. SetUp
// gives that program its "Global" module and default settings; tests that loop over cases repeat
// FreeAll and NewProgram themselves, since symbols and settings of one case would otherwise show
// up in the next. A new case table must do the same, and call ELF_ResetLoadSettings where a case
// changes a setting.
class DwarfTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SYMLOAD_FreeAll();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    // The flag is only ever compared after a reading, so it has to start from false; a warning
    // left over from earlier work would count as one of this test.
    LOAD_CurrentJob().withWarnings = false;
    // Frame-relative expressions name no register themselves. With this default in place the fbreg
    // cases expect register 82.
    DWARF_SetFrameBaseRegister(kDwarfDefaultFrameRegister);
  }
  void TearDown() override {
    // The reader is closed before its sections are replaced. The spans set by a test point into
    // byte vectors of the test body, which no longer exist at this point, so the default
    // DwarfSections takes their place and no pointer to them stays behind.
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
  // In the cases below 0x00 is a plain constant, 0x10 a register, 0x20 a register plus offset and
  // 0x40 an address or an offset to a base already given.
  std::uint8_t kind = 0;
  // Holds the register number, offset, address or constant, depending on kind. Negative offsets
  // stand in two's complement, so fbreg -8 is 0xFFFFFFF8.
  std::uint32_t value = 0;
  // Compared for kind 0x20 only; a case of another kind may leave it at 0.
  std::uint8_t reg = 0;
  // Counts the memory reads needed after the sum of register and offset: 1 for "fbreg deref", 2
  // for the virtual base, where the object's table pointer and then the table slot are read.
  std::uint8_t indirection = 0;
  std::int32_t virtualBase = 0;
  // Includes the zero byte that ends the code, because the comparison covers the full length the
  // code reports.
  Bytes code{};  // general form: the location code
};

// DWARF_TranslateLocation answers the position behind the expression, or null when it refuses it.
// The cases pin three outcomes: a form that fits the fields of DwarfLocation, a translated code
// kept elsewhere and reached through the value, and a refusal. Moving an expression from one
// outcome to another changes how every symbol with such a location is stored.
TEST_F(DwarfTest, LocationExpressionsTakeTheirSimpleOrGeneralForm) {
  const bool le = EMU_IsLittleEndian() != 0;
  // Writes a 32-bit operand in the byte order that EMU_IsLittleEndian reports: 12 becomes 0C 00 00
  // 00 in little endian and 00 00 00 0C in big endian.
  auto w32 = [le](std::uint32_t v) {
    return le ? Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}
              : Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  // The source is lit1, skip +2, then 0x12, 0x13, 0x14, so the skip lands on 0x14. In the
  // translation lit1 grows to five bytes and the skip takes five more, which puts 0x12 at index 10
  // and 0x14 at index 12. The operand is that absolute index, 12, and no longer a distance;
  // copying the source distance would jump into the middle of the code.
  Bytes skipCode = {12, 1, 0, 0, 0, 47};
  for (std::uint8_t b : w32(12)) skipCode.push_back(b);
  skipCode.insert(skipCode.end(), {0x12, 0x13, 0x14, 0});
  // Some rows worked out: const4s 16, breg11 4, plus folds to register 11 with offset 16 + 4 = 20,
  // in either operand order. Pieces in r2 and r3 pack the register numbers from the low byte up,
  // giving 0x0302 below a top byte of 0x20; a third piece in r4 gives 0x040302 below 0x40. The
  // DWARF number is not kept for every register: reg5 stays 5, regx 40 becomes 83. An 8-byte piece
  // does not fit the packed form and takes the general one, unless it is a later piece with more
  // behind it, which is refused.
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
      {"entry value of r4", {0xf3, 0x01, 0x54, 0x9f}, 1, 0, 0, 0, 0, 0, {243, 4, 0, 0, 0, 159, 0}},
      {"entry value of regx 5", {0xf3, 0x02, 0x90, 0x05, 0x9f}, 1, 0, 0, 0, 0, 0, {243, 5, 0, 0, 0, 159, 0}},
      {"computed from a register and an entry value",
       {0x80, 0x00, 0x34, 0x24, 0xf3, 0x01, 0x55, 0x27, 0x9f}, 1, 0, 0, 0, 0, 0,
       {146, 16, 0, 0, 0, 0, 12, 4, 0, 0, 0, 0x24, 243, 5, 0, 0, 0, 0x27, 159, 0}},
      {"stack value of a register", {0x73, 0x01, 0x9f}, 1, 0, 0, 0, 0, 0, {146, 3, 1, 0, 0, 0, 159, 0}},
      {"a constant value is left to the caller", {0x37, 0x9f}, 2},
      {"entry value of what r4 points to", {0xf3, 0x03, 0x74, 0x00, 0x06, 0x9f}, 1, 0, 0, 0, 0, 0,
       {243, 4, 0, 0, 0x40, 159, 0}},
      {"entry value of the 4 bytes r4 points to", {0xf3, 0x04, 0x74, 0x00, 0x94, 0x04, 0x9f}, 1, 0, 0, 0, 0, 0,
       {243, 4, 0, 0, 0x40, 159, 0}},
      {"entry value of 2 bytes r4 points to", {0xf3, 0x04, 0x74, 0x00, 0x94, 0x02, 0x9f}, 2},
      {"entry value of what r4 + 8 points to", {0xf3, 0x03, 0x74, 0x08, 0x06, 0x9f}, 2},
      {"entry value of a memory place", {0xf3, 0x02, 0x74, 0x00, 0x9f}, 2},
      {"entry value of two registers", {0xf3, 0x02, 0x54, 0x55, 0x9f}, 2},
      {"entry value of r40", {0xf3, 0x02, 0x90, 40, 0x9f}, 2},
      {"entry value of a register number with the pointer bit", {0xf3, 0x06, 0x90, 0x85, 0x80, 0x80, 0x80, 0x04, 0x9f},
       2},
      {"entry value longer than the expression", {0xf3, 0x05, 0x54}, 2},
      {"implicit pointer", {0xf2, 0, 0, 0, 0, 0}, 2},
      {"opcode 0x05", {0x31, 0x05}, 2},
      {"opcode 0xe0", {0xe0}, 2},
      {"branch into an operand", {0x28, 0x01, 0x00, 0x08, 0x05}, 2},
      {"operand past the end", {0x91}, 2},
      {"bad LEB128 padding", {0x91, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 2},
      {"source beyond the map", Bytes(1025, 0x12), 2},
  };
  for (const LocCase& c : cases) {
    // Made anew for each case, so a field the translation leaves alone shows its default and not
    // the result of the case before.
    DwarfLocation r;
    const std::uint8_t* end = c.expression.data() + c.expression.size();
    const std::uint8_t* stop = DWARF_TranslateLocation(c.expression.data(), end, false, &r);
    // A refused expression has only its null answer to check; the contents of r are not looked at.
    if (c.outcome == 2) {
      EXPECT_EQ(stop, nullptr) << c.what;
      continue;
    }
    // The whole expression has to be consumed. An earlier stop would mean that trailing operations
    // were dropped silently. The check is fatal because r is only meaningful after a success.
    ASSERT_EQ(stop, end) << c.what;
    if (c.outcome == 1) {
      EXPECT_EQ(r.kind, 0x10) << c.what;
      // For a general form the value is a handle with its top bit set, stored under the register
      // kind. SYM_DecodeLocation takes it back to the stored code, so the test stops here if the
      // bit is not there.
      ASSERT_TRUE(r.value & 0x80000000u) << c.what;
      LocationPiece pieces[kLocationPieceMax];
      LocationCode* code = SYM_DecodeLocation(r.value, pieces);
      ASSERT_NE(code, nullptr) << c.what;
      EXPECT_EQ(Bytes(code->bytes(), code->bytes() + code->length), c.code) << c.what;
      continue;
    }
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.value, c.value) << c.what;
    // The register field has a meaning only beside an offset; for kind 0x10 the register number is
    // already in value.
    if (c.kind == 0x20) {
      EXPECT_EQ(r.reg, c.reg) << c.what;
    }
    EXPECT_EQ(r.indirection, c.indirection) << c.what;
    EXPECT_EQ(r.virtualBaseOffset, c.virtualBase) << c.what;
  }
}

// The decoders work on 32-bit results but have to take encodings padded to the width of a 64-bit
// number. Accepted are the 9-byte and 10-byte forms in the table; a 6-byte padding of the value 1
// is refused, as is a number whose continuation bit runs past the end.
TEST_F(DwarfTest, Leb128NumbersAcceptOnlyThePaddingOfWideEncodings) {
  struct Case {
    Bytes bytes;
    bool isSigned;
    bool ok;
    std::uint32_t value;
    // Number of bytes the pointer moves on success. It includes padding, so the value 1 written in
    // ten bytes counts 10; stopping at the last significant byte would make the next attribute
    // start inside this number.
    std::size_t used;
  };
  // The first row adds seven bits per byte, lowest first: 0x65 + (0x0E << 7) + (0x26 << 14) = 101
  // + 1792 + 622592 = 624485. In the signed rows bit 6 of the last byte is the sign, so the single
  // byte 0x7F is -1 and 80 7F is -128.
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
    // Both decoders advance the pointer they are given. Only the variable that matches the
    // signedness is written, the other keeps its 0.
    const bool ok = c.isSigned ? DWARF_DecodeSLEB128(p, c.bytes.data() + c.bytes.size(), &s)
                               : DWARF_DecodeULEB128(p, c.bytes.data() + c.bytes.size(), &u);
    EXPECT_EQ(ok, c.ok) << c.bytes.size();
    if (!ok) {
      // A failed decoding leaves the pointer where it was, so a caller can still name the place of
      // the damaged number.
      EXPECT_EQ(p, c.bytes.data());
      continue;
    }
    // Signed results are compared by their bit pattern, which lets one unsigned column serve both
    // decoders.
    EXPECT_EQ(c.isSigned ? static_cast<std::uint32_t>(s) : u, c.value) << c.bytes.size();
    EXPECT_EQ(static_cast<std::size_t>(p - c.bytes.data()), c.used);
  }
}

// One call of DWARF_SetProducer decides several things at once: the entry of the loaded-file
// table, the gcc3 switch in two places, the demangling style and the frame registers. The rows
// vary language and producer separately to show which of the two drives which result.
TEST_F(DwarfTest, ProducersSelectTheirFormatEntryAndDemanglingStyle) {
  struct Case {
    std::uint32_t language;
    // Null stands for a unit without a producer; its table entry is then expected to hold an empty
    // text.
    const char* producer;
    const char* format;
    bool gcc3;
    std::uint32_t style;
  };
  // The GNU version number decides the style: 3.4.1 and 4.1.0 give gcc3 and 0x4000, 2.95.3 gives
  // neither. "MetaWare" alone selects 0x2001 while "MetaWare C" falls back to 1, so a longer text
  // does not count as the same producer. The format name follows the language, and a language
  // without a name of its own, 16 here, gets the bare "ELF".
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
    ELF_ResetLoadSettings();
    DWARF_Flags() = DwarfLoadFlags{};
    // Set to a register other than the expected 82, so that the check below proves the call stored
    // it and did not just find it there.
    SYM_FramePointerRegister() = 27;
    DWARF_SetProducer(c.language, c.producer);
    // The index read here was chosen by the call just made, hence the entry is looked up again for
    // each row.
    const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(DWARF_CurrentLoadedFileIndex()));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, c.format) << c.format;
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
  const std::uint32_t first = DWARF_CurrentLoadedFileIndex();
  DWARF_SetProducer(kDwarfLangCpp, "GNU C 2.95");
  // The producer text is identical in both calls, so the language alone has to keep the entries
  // apart. Going back to C must then find the first entry again and not append a third.
  EXPECT_NE(DWARF_CurrentLoadedFileIndex(), first);
  DWARF_SetProducer(kDwarfLangC, "GNU C 2.95");
  EXPECT_EQ(DWARF_CurrentLoadedFileIndex(), first);
}

// ---- Hand-made sections ----

void Uleb(Bytes& b, std::uint64_t v) {
  // The loop tests at its end, so 0 still gives one byte. The shift comes before the test: the
  // continuation bit is set just when bits remain. For 300 the low seven bits are 0x2C, 2 remains,
  // and the bytes are AC 02.
  do {
    std::uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    b.push_back(byte);
  } while (v);
}
// The sections are written with the low byte first, independent of the host; so is the 32-bit form
// below.
void U16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
void U32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 24)});
}
// The closing zero belongs to the string form. A unit that ends before it gives the "string past
// the unit end" case.
void Str(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Abbreviations: code, tag, children, (attribute, form) pairs.
struct Abbrev {
  std::uint32_t code;
  std::uint32_t tag;
  bool children;
  // The order of the pairs is the order in which an entry has to write its values. Nothing in the
  // entry bytes names an attribute, so a builder that swaps two values produces a different, often
  // still readable, unit.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> attributes;
};
// Codes, tags and attributes go out as LEB128, which the two-byte ones such as attribute 0x2007
// need, whereas the form is one raw byte. That is right for forms below 0x80, which covers the
// ones used here.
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
    // A pair of zeros ends the attribute list of one abbreviation, even an empty list such as that
    // of the lexical block.
    b.insert(b.end(), {0, 0});
  }
  // The zero code ends the table. Left out, the next table's first abbreviation follows directly,
  // which is how the chained tables test makes code 1 appear twice in one run.
  if (terminated) b.push_back(0);
  return b;
}

// The standard table: 1 unit (name, low, high, language), 2 subprogram
// (name, low, high, external), 3 lexical block with children, 4 label
// (name, low), 5 variable (name, location block1, type ref4).
std::vector<Abbrev> StandardAbbrevs() {
  // The list is in code order, so the abbreviation with code n is at index n - 1; tests patch
  // entries by that index and append their own from code 6 on. An entry of code 5 consists of its
  // name and location block only, nothing follows them.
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
  // The length does not count its own four bytes: 7 is version (2) plus abbreviation offset (4)
  // plus address size (1). The whole header takes 11 bytes, the number added wherever a test
  // computes the offset of an entry. lengthDelta falsifies the field without touching the bytes, 4
  // to count the field itself, 100 to point past the section.
  U32(b, static_cast<std::uint32_t>(static_cast<int>(entries.size()) + 7 + lengthDelta));
  U16(b, version);
  U32(b, abbrevOffset);
  b.push_back(addressSize);
  b.insert(b.end(), entries.begin(), entries.end());
  return b;
}

// The unit entry with a function inside.
Bytes UnitWithFunction(const std::string& unit, const std::string& function, std::uint32_t low) {
  // The unit covers [low, low + 0x100) and its function the first 0x20 bytes of that. For "a.c"
  // and "fa" the entries come to 28 bytes and the length field to 35. The overlay test relies on
  // these exact positions, so a change of layout here moves its offsets.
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
  // Ends the children of the unit entry. The function's abbreviation has no children, so it needs
  // no zero of its own.
  e.push_back(0);
  return e;
}

struct Sections {
  // Owns the bytes. The spans handed to the reader borrow from these vectors, so appending to one
  // while a reading is going on would leave the reader with a dead pointer.
  Bytes info, abbrev, str, loc, ranges;
};

// Reads the sections to their end: the key of the error that ended the
// reading, "" when it completed.
std::string ReadAll(const Sections& s) {
  DwarfSections d;
  // Marks a section as present even when it is empty, so an empty .debug_loc or .debug_ranges
  // still counts as there. The string section is the exception: without bytes it is reported as
  // absent.
  auto span = [](const Bytes& b) {
    DwarfSpan x;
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
  if (s.str.empty()) d.str.present = false;
  DWARF_SetSections(d);
  Bytes work(4096);
  // DWARF_ReadInfoUnits may return between units and is called until it answers 0. DWARF_StartInfo
  // runs inside the guarded function too, so an error raised at the start is turned into a key
  // like one from the middle of the section.
  return KeyOf([&] {
    DWARF_StartInfo();
    while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size()))) {
    }
  });
}

// Answers the global symbols of one kind in list order, which the expected lists rely on. The text
// is built from pointer and length, so a symbol without a name comes out as an empty string.
std::vector<std::string> Names(std::uint8_t kind) {
  std::vector<std::string> out;
  const ProgramRecord* p = SYM_CurrentProgram();
  for (const SymbolRecord* r = p->globals.head; r; r = r->next)
    if (r->kind == kind) out.emplace_back(r->name, r->nameLength);
  return out;
}

TEST_F(DwarfTest, UnitHeadersAreFoundReadOrRefused) {
  struct Case {
    const char* what;
    // A function rather than ready bytes, so that rows can build their units in several steps from
    // a and b. It captures by reference and must run while both still exist.
    std::function<Bytes()> info;
    const char* key;
    bool warned;
    // Compared only for rows that expect no error key, so it stays empty in the others.
    std::vector<std::string> functions;
  };
  const Bytes a = UnitWithFunction("a.c", "fa", 0x1000), b = UnitWithFunction("b.c", "fb", 0x2000);
  const std::vector<Case> cases = {
      {"version 2 and 3", [&] { Bytes x = Unit(a); Bytes y = Unit(b, 3); x.insert(x.end(), y.begin(), y.end()); return x; },
       "", false, {"fa", "fb"}},
      {"header 2 bytes further", [&] { Bytes x = {0, 0}; Bytes y = Unit(a); x.insert(x.end(), y.begin(), y.end()); return x; },
       "", false, {"fa"}},
      // Later versions are skipped by their length; the units after them are read.
      {"version 4", [&] { return Unit(a, 4); }, "", true, {}},
      {"version 5 between 2 and 3", [&] {
         Bytes x = Unit(a);
         // Length, version 5, unit type 1, address size 4, abbreviations 0.
         Bytes y;
         // Version (2), unit type (1), address size (1) and abbreviation offset (4) make 8, and
         // five entry bytes follow. The number has to be exact: a unit of version 5 is passed over
         // by its length, and the version 3 unit behind it is found only at the right place.
         U32(y, 8 + 5);
         U16(y, 5);
         y.push_back(1);
         y.push_back(4);
         U32(y, 0);
         y.insert(y.end(), {1, 0x41, 0x42, 0x43, 0});
         Bytes z = Unit(b, 3);
         x.insert(x.end(), y.begin(), y.end());
         x.insert(x.end(), z.begin(), z.end());
         return x;
       }, "", true, {"fa", "fb"}},
      {"version 4 longer than the section", [&] { return Unit(a, 4, 0, 4, 100); }, "#load_wrongitem", false, {}},
      {"64-bit header of version 5, then version 2", [&] {
         Bytes x;
         // The word 0xFFFFFFFF announces a length of eight bytes, written here as low word and
         // then zero. It is 14: version, unit type, address size, an 8-byte abbreviation offset
         // and two bytes of entry.
         U32(x, 0xFFFFFFFFu);
         U32(x, 2 + 1 + 1 + 8 + 2);  // version, unit type, address size, abbreviations, an entry
         U32(x, 0);
         U16(x, 5);
         x.insert(x.end(), {1, 4});
         U32(x, 0);
         U32(x, 0);
         x.insert(x.end(), {1, 0});
         const Bytes y = Unit(b);
         x.insert(x.end(), y.begin(), y.end());
         return x;
       }, "", true, {"fb"}},
      {"version 6", [&] { return Unit(a, 6); }, "#load_wrongitem", false, {}},
      {"address size 8", [&] { return Unit(a, 2, 0, 8); }, "#load_wrongitem", false, {}},
      {"address size 2", [&] { return Unit(a, 2, 0, 2); }, "", true, {"fa"}},
      {"64-bit header", [&] {
         Bytes x;
         U32(x, 0xFFFFFFFFu);
         // With a 64-bit header the abbreviation offset takes eight bytes, so version, offset and
         // address size add 2 + 8 + 1 = 11 to the entries instead of 7.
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
         // The length is 4 too large, so the stated end of the first unit lies four bytes inside
         // the second. The reader has to recognise this and still start the second unit at its
         // true beginning, otherwise "fb" would be lost.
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
    // The reading only raises this flag, and a row expecting no warning may come after one that
    // had one.
    LOAD_CurrentJob().withWarnings = false;
    Sections s;
    s.abbrev = AbbrevTable(StandardAbbrevs());
    s.info = c.info();
    EXPECT_EQ(ReadAll(s), c.key) << c.what;
    // After an error the program holds whatever was made up to that point, so neither the warning
    // flag nor the functions are compared.
    if (*c.key) continue;
    EXPECT_EQ(LOAD_CurrentJob().withWarnings, c.warned) << c.what;
    EXPECT_EQ(Names(kSymKindFunction), c.functions) << c.what;
  }
}

// Both unit headers name abbreviation offset 0 although the second unit belongs to the second
// table. The reader can learn of the second table in two ways, from a code that repeats or from
// the chainedAbbrev setting; without either, both units are read with the first table.
TEST_F(DwarfTest, ChainedAbbreviationTablesServeUnitsThatAllNameOffsetZero) {
  // The second table gives code 2 to labels.
  std::vector<Abbrev> second = StandardAbbrevs();
  // The attributes stay those of the subprogram, so the same unit bytes are valid under both
  // tables and the tag alone tells which one was used: "fb" becomes a label with the second table
  // and a function with the first.
  second[1] = {2, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}};
  struct Case {
    const char* what;
    bool terminated;
    bool option;
    std::vector<std::string> labels;
  };
  for (const Case& c : {Case{"repeated code", false, false, {"fb"}}, Case{"option", true, true, {"fb"}},
                        Case{"neither", true, false, {}}}) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    ELF_Settings().chainedAbbrev = c.option;
    Sections s;
    // Without the terminator the second table's code 1 follows code 5 directly, and this
    // repetition marks the border. With it the first table ends cleanly and only the option makes
    // the reader go on behind the zero.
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

// Each row damages one thing inside an otherwise readable unit. Where the end of the unit is
// passed, the reading has to stop with a key before it takes bytes from behind the unit; rows with
// an empty key are unusual but valid, or cost no more than a warning.
TEST_F(DwarfTest, DamagedEntriesEndWithTheirKey) {
  struct Case {
    const char* what;
    std::vector<Abbrev> abbrevs;
    std::function<Bytes()> entries;
    const char* key;
    bool warned;
  };
  // Writes the unit entry and leaves its list of children open, so the builder using it has to add
  // the closing zero itself.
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
  // No entry uses this code. The error comes from the abbreviation table alone, before any entry
  // with it is met.
  huge.push_back({5000000, 0x0a, false, {{0x03, 0x08}, {0x11, 0x01}}});
  std::vector<Abbrev> unknownForm = StandardAbbrevs();
  // Form 0x17 came with DWARF 4 and is not one of versions 2 and 3. Its size is therefore not
  // known to this reader, and it cannot step over the attribute to go on.
  unknownForm.push_back({6, 0x0a, false, {{0x03, 0x17}}});
  std::vector<Abbrev> indirect = StandardAbbrevs();
  // With the indirect form the entry itself carries the real form in front of the value. The entry
  // below writes 0x05, the two-byte form, and then 12 as the language.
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
         // The block claims 0x40 = 64 bytes but one byte is left in the unit.
         e.insert(e.end(), {0x40, 0x03});
         return e;
       }, "#load_wrongitem", false},
      {"LEB128 past the unit end", StandardAbbrevs(), [&] { Bytes e; unitHead(e); e.insert(e.end(), {0x81, 0x80}); return e; },
       "#load_wrongitem", false},
      {"scope deeper than 511", StandardAbbrevs(), [&] {
         Bytes e;
         unitHead(e);
         // The 520 nested blocks and the unit entry exceed the 511 scopes that the next row shows
         // to be accepted.
         for (int i = 0; i < 520; ++i) Uleb(e, 3);
         return e;
       }, "#load_wrongitem", false},
      {"511 scopes", StandardAbbrevs(), [&] {
         Bytes e;
         unitHead(e);
         // The unit entry is a scope itself, so 510 blocks make 511 open scopes, and 511 zeros are
         // needed to close them again.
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
    // Rows that end with a key are done here; the warning flag says something only about a reading
    // that completed.
    if (*c.key) continue;
    EXPECT_EQ(LOAD_CurrentJob().withWarnings, c.warned) << c.what;
  }
  // What the successful ones made.
  SYMLOAD_FreeAll();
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
  // The string offset 999 lies far behind the four bytes of .debug_str. The label is kept all the
  // same and takes the string at offset 0, which is why the section holds a recognisable text.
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
    // Two names of 5000 characters surround a short one. The serial number counts only the names
    // it replaces, so the second long name becomes "@2" although it is the third label.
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
  // Form 0x10 gives a position in the whole section, unlike the ref4 form, which counts from the
  // start of its own unit. That makes it possible to name an entry of another unit at all.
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
  // With globalTypes 0 the types belong to one unit and a reference across units ends the reading
  // with the key that asks for the option. With 1 the same bytes are read to their end.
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
  // Offset from the frame base, signed; the loaded symbol stores the same number in its unsigned
  // start.
  std::int32_t offset = 0;
};

// gdb's "Symbol X is a complex DWARF expression: 0: DW_OP_fbreg N" lines
// and, for frame bases of location lists, "Symbol X is a variable at frame
// base reg $R offset 0+N".
std::vector<ScopeLine> FrameLocals(const std::string& scopeFile) {
  // Works as a small state machine over the lines. The function stays in force until the next
  // "Scope for" line. A complex expression spreads over two lines, so its symbol is remembered
  // until the fbreg line supplies the number; a symbol with a frame base register has both on one
  // line and is added at once.
  std::vector<ScopeLine> out;
  std::istringstream in(FixtureText(scopeFile));
  std::string line, function, symbol;
  const std::regex scope("^Scope for ([A-Za-z_0-9]+):"), sym("^Symbol ([A-Za-z_0-9]+) is a complex DWARF expression:"),
      fb("^ +0: DW_OP_fbreg (-?[0-9]+)$"),
      list("^Symbol ([A-Za-z_0-9]+) is a variable at frame base reg \\$[a-z0-9]+ offset 0\\+(-?[0-9]+),");
  for (std::smatch m; std::getline(in, line);) {
    if (std::regex_search(line, m, scope)) function = m[1];
    if (std::regex_search(line, m, list)) out.push_back({function, m[1], std::stoi(m[2])});
    if (std::regex_search(line, m, sym)) symbol = m[1];
    if (std::regex_search(line, m, fb) && !symbol.empty()) {
      out.push_back({function, symbol, std::stoi(m[1])});
      // Cleared after use, so a further fbreg line cannot add a second entry under the same
      // symbol.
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
    // The format names the version read.
    EXPECT_EQ(Message(), "file '" + file + "' (ELF/DWARF" + name[1] + ") loaded.") << name;
    const std::vector<ScopeLine> locals = FrameLocals(std::string(name) + ".scope");
    ASSERT_FALSE(locals.empty());
    for (const ScopeLine& l : locals) {
      const SymbolRecord* f = Symbol(l.function);
      ASSERT_NE(f, nullptr) << name << " " << l.function;
      EXPECT_EQ(f->kind, kSymKindFunction) << name << " " << l.function;
      // The local is looked up by a path below its function, because the same variable name may
      // occur in several functions of the program.
      const SymbolRecord* v = Symbol(l.function + "\\" + l.symbol);
      ASSERT_NE(v, nullptr) << name << " " << l.function << "\\" << l.symbol;
      EXPECT_EQ(v->kind, kSymKindVariable) << l.symbol;
      EXPECT_EQ(v->flags & 0x70, kSymFlagBased) << l.function << "\\" << l.symbol;
      // The start of a based variable is its frame offset kept as an unsigned number. The cast
      // brings back the sign before it is compared with gdb's.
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
  // Selects abbreviation 4, which ends with a type reference, in place of abbreviation 2 without
  // one. The reference is what later gives the function its "return" variable.
  bool returnsInt = false;
};

// The unit entry carries only a name and a language and no addresses, so a module range can come
// from the functions alone. Its name "dir/a.c" is looked up later as module "a", without directory
// and extension.
Sections UnitOfFunctions(const std::vector<FixFunction>& functions) {
  Sections s;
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
  // Offset of the "int" entry from the start of its unit, which the ref4 form expects. The bytes
  // so far are 1 for the code, 8 for the name and 1 for the language, so it is 11 + 10 = 21. It
  // has to be taken before the entry itself is written.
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
    // The reference comes last because abbreviation 4 lists the type behind the external flag.
    if (f.returnsInt) U32(e, intOffset);
  }
  e.push_back(0);
  s.info = Unit(e);
  return s;
}

// A module with several separate ranges has one record for each, all under the same name. The
// pairs are sorted, so the tests do not depend on the order in which the records were linked.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ModuleRanges(const std::string& name) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const ModuleRecord* m = SYM_CurrentProgram()->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
    if (std::string(m->name, m->nameLength) == name) out.emplace_back(m->start, m->end);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// DWARF writes the end of a function as the first address behind it, the records keep the last
// address inside: 0x1100 becomes 0x10FF. Functions join into one range if the gap is small enough;
// 4 bytes from 0x1100 to 0x1104 still join, 5 bytes to 0x1105 do not.
TEST_F(DwarfTest, ModulesTakeTheRangesOfTheirFunctions) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* what;
    std::vector<FixFunction> functions;
    Ranges ranges;
  };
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
    // Needed before the ranges are compared: this step comes after the reading and works out the
    // module ranges from the functions that were read.
    DWARF_FixUpProgram();
    EXPECT_EQ(ModuleRanges("a"), c.ranges) << c.what;
    for (const ModuleRecord* m = SYM_CurrentProgram()->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
      EXPECT_EQ(m->kind, kSymKindModule) << c.what;
  }
}

// Loading meets the same function twice, as a label of the symbol table and as a DWARF entry. The
// two become one record if their names agree or differ in the way of the second row; with a
// foreign name or with noMerge both remain.
TEST_F(DwarfTest, FunctionsMergeWithTheirLabelsAndGetAReturnVariable) {
  struct Case {
    const char* what;
    const char* label;
    bool noMerge;
    std::vector<std::string> globals;  // names at 0x1000 after the fix-ups
  };
  // In the second row the label "___fa" and the function "fa" merge, and the record left over is
  // called "__fa", the label's name less one underscore.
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
    SymbolRecord label;
    label.start = 0x1000;
    label.end = 0x101F;
    label.kind = kSymKindLabel;
    label.flags = 65;
    label.parent = global;
    // The label is entered before the unit is read and covers the same addresses, 0x1000 to
    // 0x101F, as the function "fa" will.
    SYMLOAD_AddGlobal(label, c.label, static_cast<std::uint32_t>(std::strlen(c.label)));
    ASSERT_EQ(ReadAll(UnitOfFunctions({{"fa", 0x1000, 0x1020, true}, {"fv", 0x1100, 0x1120}})), "") << c.what;
    DWARF_FixUpProgram();
    std::vector<std::string> at;
    for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
      if (r->start == 0x1000) at.emplace_back(r->name, r->nameLength);
    // Sorted, so the check sees which names are left at 0x1000 and not in which order they stand.
    std::sort(at.begin(), at.end());
    EXPECT_EQ(at, c.globals) << c.what;
  }
  // The function returning int has "return" in r2 over its last bytes; the
  // void one has none.
  std::map<std::string, const LocalRecord*> returns;
  // The program examined is that of the last case, the one with noMerge, since each case begins by
  // freeing the one before.
  for (const SymbolRecord* r = SYM_CurrentProgram()->locals.head; r; r = r->next) {
    if (std::string(r->name, r->nameLength) != "return") continue;
    // The variable hangs in a block and the block in the function, hence two steps up.
    const SymbolRecord* f = r->parent ? r->parent->parent : nullptr;
    ASSERT_NE(f, nullptr);
    returns[std::string(f->name, f->nameLength)] = static_cast<const LocalRecord*>(r);
  }
  ASSERT_EQ(returns.size(), 1u);
  const LocalRecord* r = returns["fa"];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->flags, 0x14);
  EXPECT_EQ(r->start, 2u);
  // The function's range ends before 0x1020, so its last address is 0x101F and the lifetime covers
  // the final four bytes, 0x101C to 0x101F.
  EXPECT_EQ(r->codeStart, 0x101Fu - 3);
  EXPECT_EQ(r->codeEnd, 0x101Fu);
  ASSERT_NE(r->type, nullptr);
  EXPECT_EQ(std::string(r->type->name, r->type->nameLength), "int");
}

// The same symbols and type shapes under every layout of the entry table
// and with the types merged per module.
TEST_F(DwarfProgramTest, EntryTableLayoutsAndPackingGiveTheSameSymbols) {
  const std::string file = Fixture("dwarf/d3o0.elf");
  // Turns the symbols into text, so that two loads can be compared as strings. Types are given by
  // name and size and not by address, because their place in memory may differ between the options
  // while their content may not.
  auto dump = [] {
    std::ostringstream out;
    const ProgramRecord* p = SYM_ProgramAt(0);
    for (const SymbolRecord* r = p->globals.head; r; r = r->next) {
      out << std::string(r->name, r->nameLength) << ' ' << int(r->kind) << ' ' << std::hex << r->start << '-' << r->end;
      // The type sits in different members of function and global records, so the kind has to pick
      // the cast.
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
  // Guards the comparison below: two empty dumps would be equal as well. The 2 is the kind printed
  // directly behind the name.
  EXPECT_NE(plain.find("scale 2"), std::string::npos) << plain;
  for (const char* options : {"/PACK", "/FASTPACK", "/GT", "/FGT", "/SGT", "/NGT", "/PACK /SGT"}) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + file + " " + options), "") << options << " " << Message();
    // The option only changes how entries and types are kept during loading, so a difference here
    // means that a type was merged or looked up wrongly.
    EXPECT_EQ(dump(), plain) << options;
  }
}

namespace {

// The register locations gdb shows in a scope listing: "Symbol X is a
// variable in $rN" and the ranges "A-B: a variable in $rN" of symbols whose
// every range is such a register.
struct RegisterLocation {
  std::string symbol;
  std::uint32_t reg = 0;
  // False for a symbol that lives in one register throughout; from and to then stay 0 and are not
  // compared.
  bool ranged = false;
  // As gdb prints them, with the end one past the last address.
  std::uint32_t from = 0, to = 0;
};

std::vector<RegisterLocation> RegisterLocations(const std::string& scopeFile) {
  std::vector<RegisterLocation> out;
  std::istringstream in(FixtureText(scopeFile));
  const std::regex single("^Symbol ([A-Za-z_0-9]+) is a variable in \\$r([0-9]+), length"),
      multi("^Symbol ([A-Za-z_0-9]+) is multi-location:"),
      range("^  Range 0x([0-9a-f]+)-0x([0-9a-f]+): a variable in \\$r([0-9]+)$"), other("^  Range ");
  std::string line, symbol;
  std::vector<RegisterLocation> pending;
  bool simple = false;
  // Hands over the collected ranges only if each of them was a plain register. A symbol with one
  // range of another sort is dropped as a whole, since it could not be compared completely.
  auto flush = [&] {
    if (simple) out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
    simple = false;
  };
  for (std::smatch m; std::getline(in, line);) {
    if (std::regex_search(line, m, single)) {
      flush();
      // A single location has no range lines behind it and is added at once, after the ranges of
      // the symbol before have been settled.
      out.push_back({m[1], static_cast<std::uint32_t>(std::stoul(m[2])), false});
    } else if (std::regex_search(line, m, multi)) {
      flush();
      symbol = m[1];
      simple = true;
    } else if (std::regex_search(line, m, range)) {
      // This pattern has to be tried before the general "  Range " one, which matches these lines
      // too and would discard the symbol.
      pending.push_back({symbol, static_cast<std::uint32_t>(std::stoul(m[3])), true,
                         static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                         static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))});
    } else if (std::regex_search(line, m, other)) {
      simple = false;
    } else if (line.rfind("Symbol ", 0) == 0 || line.rfind("Scope ", 0) == 0) {
      flush();
    }
  }
  // The listing may end inside a symbol with several ranges, and no further line would hand it
  // over.
  flush();
  return out;
}

}  // namespace

TEST_F(DwarfProgramTest, RegisterLocationsAndLocationListsAgreeWithGdb) {
  for (const char* name : {"d2o2", "d3o2"}) {
    const std::string file = Fixture(std::string("dwarf/") + name + ".elf");
    // The compiler's entry values and stack values are no location of
    // this reader: their lists end with a warning.
    ASSERT_EQ(Run("Data.LOAD.Elf " + file), "") << name << " " << Message();
    const std::vector<RegisterLocation> expected = RegisterLocations(std::string(name) + ".scope");
    ASSERT_FALSE(expected.empty()) << name;
    for (const RegisterLocation& e : expected) {
      // A name can stand for several records, one for each function that uses it and for each
      // range of a location list. The search therefore goes on until register and, where given,
      // lifetime agree as well.
      bool found = false;
      for (const SymbolRecord* r = SYM_ProgramAt(0)->locals.head; r && !found; r = r->next) {
        if (r->kind != kSymKindVariable || std::string(r->name, r->nameLength) != e.symbol) continue;
        if (!(r->flags & kSymFlagRegister) || r->start != e.reg) continue;
        const auto* l = static_cast<const LocalRecord*>(r);
        // gdb gives the end past the range; the lifetime's end is its last address.
        found = !e.ranged || (l->codeStart == e.from && l->codeEnd == e.to - 1);
      }
      EXPECT_TRUE(found) << name << " " << e.symbol << " r" << e.reg << " " << std::hex << e.from << "-" << e.to;
    }
  }
}

TEST_F(DwarfProgramTest, ScriptFunctionsAgreeWithGdb) {
  const std::string nm = FixtureText("d3o0.nm");
  // Reads lines of address, size, type and name. A line with fewer fields, such as that of an
  // undefined symbol, fails to parse and is skipped. A symbol not found gives the pair 0, 0.
  auto nmEntry = [&](const std::string& symbol) {
    std::istringstream in(nm);
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string a, s, t, n;
      if ((f >> a >> s >> t >> n) && n == symbol)
        return std::make_pair(std::stoul(a, nullptr, 16), std::stoul(s, nullptr, 16));
    }
    return std::make_pair(0ul, 0ul);
  };
  // gdb: p sizeof(origin), p sizeof(table).
  const std::string ptype = FixtureText("d3o0.ptype");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ptype, m, std::regex("\\$1 = ([0-9]+)\n\\$2 = ([0-9]+)")));
  const std::uint64_t originSize = std::stoul(m[1]), tableSize = std::stoul(m[2]);
  for (const char* name : {"d3o0", "d2o0"}) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture(std::string("dwarf/") + name + ".elf")), "") << Message();
    // The check inside is not fatal, so after a failed evaluation the lambda still returns what
    // the result holds; the first message to look at is the one with the expression.
    const auto value = [](const std::string& e) -> std::uint64_t {
      EXPECT_NE(CBF_EvaluateAddressText(e.c_str(), 0x7FFF), 0) << e;
      return PAR_Result().I();
    };
    EXPECT_EQ(value("Y.SIZEOF(origin)"), originSize) << name;
    EXPECT_EQ(value("Y.SIZEOF(table)"), tableSize) << name;
    EXPECT_EQ(value("Y.EXIST(scale\\factor)"), 1u) << name;
    EXPECT_EQ(value("Y.EXIST(scale\\calls)"), 1u) << name;  // a static of a block
    EXPECT_EQ(value("Y.EXIST(scale\\nosuch)"), 0u) << name;
    ASSERT_NE(CBF_EvaluateAddressText("Y.RANGE(scale)", 0x7FFF), 0);
    const auto scale = nmEntry("scale");
    // The listing was made from d3o0.elf, so its addresses are compared for that program only.
    // Y.RANGE answers the first and the last address, the latter being start + size - 1.
    if (std::string(name) == "d3o0") {
      EXPECT_EQ(PAR_Result().AdrElem(0).offset, scale.first);
      EXPECT_EQ(PAR_Result().AdrElem(1).offset, scale.first + scale.second - 1);
    }
  }
}

TEST_F(DwarfProgramTest, UnitsOfLaterDwarfVersionsAreSkippedWithOneWarning) {
  // All units of -gdwarf-4: the ELF symbols stay, the units are named.
  const std::size_t logged = AREA_LineCount(0);
  EXPECT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/d4.elf")), "") << Message();
  // The format reads "(ELF)" without a DWARF number because no unit of this file was read.
  EXPECT_EQ(Message(), "file '" + Fixture("dwarf/d4.elf") + "' (ELF) loaded with warnings.");
  std::vector<std::string> lines;
  for (std::size_t i = logged; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "start.s, prog.c, two.c: DWARF version 4 not read; compile with -gdwarf-3");
  const SymbolRecord* scale = Symbol("scale");
  ASSERT_NE(scale, nullptr);
  // Only the ELF symbol table contributed this name. With a DWARF entry read, it would be a
  // function.
  EXPECT_EQ(scale->kind, kSymKindLabel);
}

TEST_F(DwarfProgramTest, CppProgramsOfTheHostCompilerLoad) {
  // Classes with static members, methods, references and namespaces of
  // g++ -m32 -gdwarf-3.
  const std::string file = Fixture("dwarf/types-cpp.elf");
  ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /NOCODE"), "") << Message();
  EXPECT_EQ(Message(), "file '" + file + "' (ELF/DWARF3) loaded.");
  bool methods = false;
  // "_ZN3geo" is the mangled beginning of a name nested in "geo", its length 3 in front. Finding
  // one such function is enough to show that methods and not only free functions were read.
  for (const SymbolRecord* r = SYM_ProgramAt(0)->globals.head; r; r = r->next)
    if (r->kind == kSymKindFunction && std::string(r->name, r->nameLength).rfind("_ZN3geo", 0) == 0) methods = true;
  EXPECT_TRUE(methods);
}

namespace {

// A unit at 0x1000..0x1FFF with a function f at 0x1100..0x11FF holding
// variables, the base type "int", a location list and ranges.
struct VariableUnit {
  Sections s;
  // Offset of the "int" entry within the unit, 25 here: the 11 bytes of the header and the 14 of
  // the unit entry.
  std::uint32_t intOffset = 0;
};

// The bytes appended to e have to follow the attribute order of the abbreviations at the top.
// Variables come in three sorts: a constant with a start scope, one whose location is an offset
// into .debug_loc (form 0x06), and one with a location block of its own (form 0x0a). The tests
// that use this unit rely on its fixed addresses.
VariableUnit UnitOfVariables() {
  VariableUnit v;
  v.s.abbrev = AbbrevTable({
      {1, 0x11, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x13, 0x0b}}},
      {2, 0x2e, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}},
      {3, 0x34, false, {{0x03, 0x08}, {0x1c, 0x0b}, {0x2c, 0x0b}, {0x49, 0x13}}},
      {4, 0x34, false, {{0x03, 0x08}, {0x02, 0x06}, {0x49, 0x13}}},
      {5, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}, {0x49, 0x13}}},
      {6, 0x24, false, {{0x03, 0x08}, {0x3e, 0x0b}, {0x0b, 0x0b}}},
      {7, 0x0b, true, {{0x55, 0x06}}},
  });
  Bytes e;
  Uleb(e, 1);
  Str(e, "v.c");
  U32(e, 0x1000);
  U32(e, 0x2000);
  e.push_back(1);
  v.intOffset = 11 + static_cast<std::uint32_t>(e.size());
  Uleb(e, 6);
  Str(e, "int");
  e.push_back(5);
  e.push_back(4);
  Uleb(e, 2);
  Str(e, "f");
  U32(e, 0x1100);
  U32(e, 0x1200);
  e.push_back(1);
  Uleb(e, 3);  // a constant 5 valid from 8 bytes into the function
  Str(e, "five");
  e.push_back(5);
  e.push_back(8);
  U32(e, v.intOffset);
  Uleb(e, 4);  // a location list of three entries
  Str(e, "moving");
  U32(e, 0);
  U32(e, v.intOffset);
  Uleb(e, 5);  // a static of the function
  Str(e, "kept");
  // A block of five bytes: the address operation 0x03 and its four-byte operand, 0x1800.
  e.insert(e.end(), {5, 0x03});
  U32(e, 0x1800);
  U32(e, v.intOffset);
  Uleb(e, 7);  // a block of two ranges, the second right after the first
  U32(e, 0);
  // Three zeros close the block, the function and the unit, in that order.
  e.push_back(0);
  e.push_back(0);
  e.push_back(0);
  v.s.info = Unit(e);
  // .debug_loc: r4 over [0x100,0x110), r5 over [0x110,0x120), fbreg -8 over
  // [0x120,0x200), relative to the unit's low address.
  for (const auto& [from, to, expression] : std::vector<std::tuple<std::uint32_t, std::uint32_t, Bytes>>{
           {0x100, 0x110, {0x54}}, {0x110, 0x120, {0x55}}, {0x120, 0x200, {0x91, 0x78}}}) {
    U32(v.s.loc, from);
    U32(v.s.loc, to);
    // An entry of the list is start, end, a two-byte length and then the expression. A wrong
    // length would shift the entries that follow.
    U16(v.s.loc, static_cast<std::uint32_t>(expression.size()));
    v.s.loc.insert(v.s.loc.end(), expression.begin(), expression.end());
  }
  // A pair of zeros ends the list.
  U32(v.s.loc, 0);
  U32(v.s.loc, 0);
  // The ranges count from the unit's low address, so 0x1100 is written as 0x100. The two zeros at
  // the end stay as they are: they are the terminator, not an address.
  for (std::uint32_t x : {0x1100u, 0x1110u, 0x1110u, 0x1120u, 0u, 0u}) U32(v.s.ranges, x - (x ? 0x1000 : 0));
  return v;
}

// The nth record of the name, every entry of a location list counted.
const LocalRecord* Local(const std::string& name, std::uint8_t kind = kSymKindVariable, int nth = 0) {
  // Counts through records and, within a record, through the entries of its location list, so nth
  // 3 of "moving" is the one behind its three list entries. Null means that fewer exist, which the
  // tests use to prove that nothing was added.
  for (const SymbolRecord* r = SYM_CurrentProgram()->locals.head; r; r = r->next) {
    if (r->kind != kind || std::string(r->name, r->nameLength) != name) continue;
    for (std::uint32_t i = 0, n = SYM_LocalEntryCount(r); i < n; ++i)
      if (nth-- == 0) return static_cast<const LocalRecord*>(SYM_LocalEntry(r, i));
  }
  return nullptr;
}

}  // namespace

TEST_F(DwarfTest, VariablesConstantsLocationListsAndBlocks) {
  // The names are only used to switch the two settings below; no load command is involved.
  for (const char* options : {"", "NOCONST", "ABSLIFETIMES"}) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    ELF_ResetLoadSettings();
    ELF_Settings().noConstants = std::string(options) == "NOCONST";
    ELF_Settings().absLifetimes = std::string(options) == "ABSLIFETIMES";
    const VariableUnit v = UnitOfVariables();
    ASSERT_EQ(ReadAll(v.s), "") << options;
    // The constant: lifetime from the function start plus the start scope.
    const auto* five = static_cast<const ConstantRecord*>(Local("five"));
    if (std::string(options) == "NOCONST") {
      EXPECT_EQ(five, nullptr);
    } else {
      ASSERT_NE(five, nullptr) << options;
      EXPECT_EQ(five->value[0], 5u);
      // The function begins at 0x1100 and the start scope is 8, so the constant is valid from
      // 0x1108 to the function's last address.
      EXPECT_EQ(five->codeStart, 0x1108u);
      EXPECT_EQ(five->codeEnd, 0x11FFu);
      EXPECT_EQ(five->flags & 0x04, 0x04);
    }
    // Three symbols of one name with the three lifetimes.
    const std::uint32_t base = std::string(options) == "ABSLIFETIMES" ? 0 : 0x1000;
    struct Piece {
      std::uint8_t flag;
      std::uint32_t start, from, to;
    };
    const Piece pieces[] = {{0x10, 4, 0x100, 0x110}, {0x10, 5, 0x110, 0x120}, {0x20, 0xFFFFFFF8u, 0x120, 0x200}};
    for (int i = 0; i < 3; ++i) {
      const LocalRecord* m = Local("moving", kSymKindVariable, i);
      ASSERT_NE(m, nullptr) << options << i;
      EXPECT_EQ(m->flags & 0x70, pieces[i].flag) << options << i;
      EXPECT_EQ(m->start, pieces[i].start) << options << i;
      EXPECT_EQ(m->codeStart, base + pieces[i].from) << options << i;
      EXPECT_EQ(m->codeEnd, base + pieces[i].to - 1) << options << i;  // the last address of the entry
    }
    // Where no entry holds an address of the function the variable is
    // there without a place: with lifetimes taken as absolute the entries
    // lie before the function, which they leave wholly uncovered.
    const LocalRecord* gap = Local("moving", kSymKindVariable, 3);
    if (std::string(options) == "ABSLIFETIMES") {
      ASSERT_NE(gap, nullptr);
      EXPECT_EQ(gap->codeStart, 0x1100u);
      EXPECT_EQ(gap->codeEnd, 0x11FFu);
      EXPECT_EQ(Local("moving", kSymKindVariable, 4), nullptr);
    } else {
      EXPECT_EQ(gap, nullptr) << options;
    }
    // The static: a local and a global of the same name.
    ASSERT_NE(Local("kept"), nullptr);
    EXPECT_EQ(Local("kept")->start, 0x1800u);
    // The static is the only variable that also appears among the globals; the constant and the
    // one with a location list stay local.
    EXPECT_EQ(Names(kSymKindVariable), std::vector<std::string>{"kept"});
    // The block's two adjacent ranges make one block record.
    int blocks = 0;
    // The function's outermost block begins at 0x1100 too. The condition on the parent leaves it
    // out, since that block hangs directly in the function and the wanted one in another block.
    for (const SymbolRecord* r = SYM_CurrentProgram()->locals.head; r; r = r->next)
      if (r->kind == kSymKindBlock && r->nameLength == 0 && r->start == 0x1100 && r->parent &&
          r->parent->kind == kSymKindBlock) {
        EXPECT_EQ(r->end, 0x111Fu);
        ++blocks;
      }
    EXPECT_EQ(blocks, 1) << options;
  }
}

// A location list may hold expressions that cannot be read. The entry concerned then says "not
// available" for its own addresses while the others keep their places; giving up the whole list
// would hide the variable where its location is known.
TEST_F(DwarfTest, ARefusedLocationCostsOnlyItsListEntry) {
  // Two variables of f with location lists and one with a single location,
  // relative to the unit's low address 0x1000.
  Sections s;
  s.abbrev = AbbrevTable({
      {1, 0x11, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x13, 0x0b}}},
      {2, 0x2e, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x3f, 0x0c}}},
      {3, 0x34, false, {{0x03, 0x08}, {0x02, 0x06}, {0x49, 0x13}}},
      {4, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}, {0x49, 0x13}}},
      {5, 0x24, false, {{0x03, 0x08}, {0x3e, 0x0b}, {0x0b, 0x0b}}},
  });
  struct Entry {
    std::uint32_t from, to;
    Bytes expression;
  };
  // Collects the offset of each entry over both lists, numbered through: 0 to 4 belong to "moving"
  // and 5 to 7 to "other". The expected messages are built from entries 1 and 6, so inserting a
  // row moves these indices.
  std::vector<std::uint32_t> entryAt;
  auto list = [&](const std::vector<Entry>& entries) {
    const auto start = static_cast<std::uint32_t>(s.loc.size());
    for (const Entry& e : entries) {
      entryAt.push_back(static_cast<std::uint32_t>(s.loc.size()));
      U32(s.loc, e.from);
      U32(s.loc, e.to);
      U16(s.loc, static_cast<std::uint32_t>(e.expression.size()));
      s.loc.insert(s.loc.end(), e.expression.begin(), e.expression.end());
    }
    U32(s.loc, 0);
    U32(s.loc, 0);
    return start;
  };
  const std::uint32_t moving = list({
      {0x100, 0x110, {0x54}},                    // r4
      {0x110, 0x120, {0xF3, 0x02, 0x74, 0x00, 0x9F}},  // DW_OP_GNU_entry_value(breg4 0): not read
      {0x120, 0x130, {0x37, 0x9F}},              // the constant 7
      {0x130, 0x140, {0x9E, 0x02, 0x34, 0x12}},  // DW_OP_implicit_value 0x1234
      {0x140, 0x200, {0x91, 0x78}},              // fbreg -8
  });
  const std::uint32_t other = list({
      {0x100, 0x120, {0xF3, 0x02, 0x75, 0x00, 0x9F}},  // the same operation again: no second warning
      {0x120, 0x130, {0x0C, 0x01, 0x02}},        // const4u cut short: malformed
      {0x130, 0x200, {0x55}},                    // r5
  });
  Bytes e;
  Uleb(e, 1);
  Str(e, "v.c");
  U32(e, 0x1000);
  U32(e, 0x2000);
  e.push_back(1);
  const std::uint32_t intOffset = 11 + static_cast<std::uint32_t>(e.size());
  Uleb(e, 5);
  Str(e, "int");
  e.insert(e.end(), {5, 4});
  Uleb(e, 2);
  Str(e, "f");
  U32(e, 0x1100);
  U32(e, 0x1200);
  e.push_back(1);
  Uleb(e, 3);
  Str(e, "moving");
  U32(e, moving);
  U32(e, intOffset);
  Uleb(e, 3);
  Str(e, "other");
  U32(e, other);
  U32(e, intOffset);
  Uleb(e, 4);  // DW_OP_GNU_implicit_pointer as the whole location
  Str(e, "pointed");
  // The length 6 covers the operation 0xF2 and five operand bytes.
  e.insert(e.end(), {6, 0xF2, 0, 0, 0, 0, 0});
  U32(e, intOffset);
  e.insert(e.end(), {0, 0});
  s.info = Unit(e);
  // The places named are those of the sections (as the ELF loader has them
  // named).
  LOAD_SetPlaceDescriber(&DWARF_DescribePlace);
  // Only lines logged from here on belong to this reading.
  const std::size_t logged = AREA_LineCount(0);
  ASSERT_EQ(ReadAll(s), "");
  LOAD_SetPlaceDescriber(nullptr);
  EXPECT_TRUE(LOAD_CurrentJob().withWarnings);

  // A place that is not available is a general location whose code consists of the closing zero
  // alone. The top bit of start marks the general form and its low 16 bits select the stored code.
  auto notAvailable = [](const LocalRecord* r) {
    if (!r || (r->flags & 0x70) != kSymFlagRegister || !(r->start & 0x80000000u)) return false;
    LocationCode* code = SYM_LocationCodeAt(r->start & 0xFFFF);
    return code && code->length == 1 && code->bytes()[0] == 0;
  };
  struct Piece {
    int kind;  // 0 register or frame place, 1 not available, 2 constant
    std::uint32_t value, from, to;
  };
  // The list counts from 0x1000, so an entry from 0x110 is expected at 0x1110. The entries that
  // were refused keep their lifetimes and turn up as kind 1, and the constant operations give
  // constants in the middle of a list.
  const std::vector<std::pair<const char*, std::vector<Piece>>> expected = {
      {"moving", {{0, 4, 0x1100, 0x1110}, {1, 0, 0x1110, 0x1120}, {2, 7, 0x1120, 0x1130}, {2, 0x1234, 0x1130, 0x1140},
                  {0, 0xFFFFFFF8u, 0x1140, 0x1200}}},
      {"other", {{1, 0, 0x1100, 0x1120}, {1, 0, 0x1120, 0x1130}, {0, 5, 0x1130, 0x1200}}},
  };
  for (const auto& [name, pieces] : expected) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const LocalRecord* r = Local(name, kSymKindVariable, static_cast<int>(i));
      ASSERT_NE(r, nullptr) << name << i;
      EXPECT_EQ(r->codeStart, p.from) << name << i;
      EXPECT_EQ(r->codeEnd, p.to - 1) << name << i;  // the last address of the entry
      if (p.kind == 1) {
        EXPECT_TRUE(notAvailable(r)) << name << i;
      } else if (p.kind == 2) {
        EXPECT_EQ(r->flags & 0x70, 0) << name << i;
        EXPECT_EQ(static_cast<const ConstantRecord*>(r)->value[0], p.value) << name << i;
      } else {
        EXPECT_EQ(r->start, p.value) << name << i;
      }
    }
    // The entries cover the function without a gap, from 0x1100 to 0x1200, so no further record
    // for uncovered addresses may follow.
    EXPECT_EQ(Local(name, kSymKindVariable, static_cast<int>(pieces.size())), nullptr) << name;
  }
  EXPECT_TRUE(notAvailable(Local("pointed")));
  // One warning for each operation not read, with the place of its first
  // use; the malformed expression at its own place.
  std::vector<std::string> lines;
  for (std::size_t i = logged; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  char first[16];
  // The second entry begins behind one of 11 bytes (two addresses, a length and one byte of
  // expression), so the place named is 0xB.
  std::snprintf(first, sizeof first, "0x%X", entryAt[1]);
  // Four places were refused but three lines are logged: the entry value operation occurs in both
  // lists and is reported at its first use only.
  ASSERT_EQ(lines.size(), 3u);
  // (The log keeps the first 80 characters of a line.)
  const std::string entryValue = std::string("DW_OP_GNU_entry_value not read at .debug_loc ") + first +
                                 " (variable moving, unit v.c): where it is used the value is not available";
  // The expected text is cut to the length of the logged line, but to no less than 60 characters,
  // so a line that is far too short fails instead of matching its own beginning.
  EXPECT_EQ(lines[0], entryValue.substr(0, std::max<std::size_t>(lines[0].size(), 60)));
  EXPECT_NE(lines[1].find("#load_wwronglocdesc"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("DW_OP_GNU_implicit_pointer not read at .debug_info 0x", 0), 0u) << lines[2];
  char malformed[64];
  std::snprintf(malformed, sizeof malformed, ".debug_loc 0x%X (variable other, unit v.c)", entryAt[6]);
  EXPECT_EQ(std::string(WIN_MessageArg(1)), malformed);
}

TEST_F(DwarfTest, UnitsAreReadOnePerSliceWhenTheSliceIsOver) {
  Sections s;
  s.abbrev = AbbrevTable(StandardAbbrevs());
  for (const char* name : {"a.c", "b.c", "c.c"}) {
    const Bytes u = Unit(UnitWithFunction(name, std::string("f") + name[0], 0x1000 + 0x1000 * (name[0] - 'a')));
    s.info.insert(s.info.end(), u.begin(), u.end());
  }
  DwarfSections d;
  d.info = DwarfSpan{s.info.data(), static_cast<std::uint32_t>(s.info.size()), true};
  d.abbrev = DwarfSpan{s.abbrev.data(), static_cast<std::uint32_t>(s.abbrev.size()), true};
  DWARF_SetSections(d);
  const std::uint32_t keep = LOAD_CurrentJob().progressInterval;
  // With an interval of 0 the slice is over as soon as it has begun, so the reader returns after
  // the least amount of work it does in one call.
  LOAD_CurrentJob().progressInterval = 0;
  Bytes work(4096);
  std::vector<std::size_t> functions;
  ASSERT_EQ(KeyOf([&] {
              DWARF_StartInfo();
              while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size())))
                functions.push_back(Names(kSymKindFunction).size());
            }),
            "");
  LOAD_CurrentJob().progressInterval = keep;
  // At least one whole unit per call.
  EXPECT_EQ(functions, (std::vector<std::size_t>{1, 2, 3}));
}

TEST_F(DwarfTest, UnitsChainsRangesDeclarationsAndEnumerators) {
  Sections s;
  s.abbrev = AbbrevTable({
      {1, 0x11, true, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}, {0x13, 0x0b}}},
      {2, 0x11, false, {{0x03, 0x08}, {0x55, 0x06}, {0x13, 0x0b}}},
      {3, 0x11, false, {{0x13, 0x0b}}},
      {4, 0x2e, false, {{0x03, 0x08}, {0x3c, 0x0c}, {0x3f, 0x0c}}},
      {5, 0x2e, false, {{0x47, 0x13}, {0x11, 0x01}, {0x12, 0x01}}},
      {6, 0x28, false, {{0x03, 0x08}, {0x1c, 0x0b}}},
  });
  // Appends a unit of its own for the entries. References of form ref4 count from the header of
  // that unit, so they do not depend on the units in front.
  auto unit = [&](const Bytes& e) {
    const Bytes u = Unit(e);
    s.info.insert(s.info.end(), u.begin(), u.end());
  };
  Bytes e;
  // The first "main.c" has no low address but a range list at offset 0, whose numbers are
  // therefore absolute.
  Uleb(e, 2);
  Str(e, "main.c");
  U32(e, 0);
  e.push_back(1);
  unit(e);
  e.clear();
  Uleb(e, 1);
  Str(e, "main.c");
  U32(e, 0x5000);
  U32(e, 0x6000);
  // Language 4 makes this a C++ unit; the cppUnit flag checked below comes from it.
  e.push_back(4);
  e.push_back(0);
  unit(e);
  e.clear();
  // Only a language and no name, for which the module called "unnamed" is expected.
  Uleb(e, 3);
  e.push_back(1);
  unit(e);
  e.clear();
  Uleb(e, 1);
  Str(e, "d.c");
  U32(e, 0x7000);
  U32(e, 0x8000);
  e.push_back(1);
  // Offset of the declaration of "g" within this unit, 14 + 11 = 25, taken before the entry is
  // written. The definition refers to it and brings only the addresses.
  const std::uint32_t declaration = static_cast<std::uint32_t>(e.size()) + 11;
  Uleb(e, 4);
  Str(e, "g");
  e.push_back(1);
  e.push_back(1);
  Uleb(e, 5);
  U32(e, declaration);
  U32(e, 0x7100);
  U32(e, 0x7200);
  Uleb(e, 6);
  Str(e, "E7");
  e.push_back(7);
  e.push_back(0);
  unit(e);
  // The first two ranges touch at 0x1100 and become one record, the third stands apart. With the
  // C++ unit "main.c" thus has three records.
  for (std::uint32_t x : {0x1000u, 0x1100u, 0x1100u, 0x1200u, 0x3000u, 0x3100u, 0u, 0u}) U32(s.ranges, x);
  ELF_Settings().enumConstants = true;
  ASSERT_EQ(ReadAll(s), "");

  // Modules: main.c with its range records and the C++ unit of the same
  // name in one chain, then the unnamed unit and d.c.
  std::vector<std::string> names;
  const ModuleRecord* first = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mainRanges;
  for (const ModuleRecord* m = SYM_CurrentProgram()->modules.head; m; m = static_cast<const ModuleRecord*>(m->next)) {
    names.emplace_back(m->name, m->nameLength);
    if (names.back() != "main.c") continue;
    if (!first) first = m;
    // The first record of a chain has no primary piece and the later ones point to it, also when
    // they come from another unit of the same name.
    EXPECT_EQ(m->primaryPiece, m == first ? nullptr : first);
    mainRanges.emplace_back(m->start, m->end);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Global", "main.c", "main.c", "main.c", "unnamed", "d.c"}));
  EXPECT_EQ(mainRanges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                            {0x1000, 0x11FF}, {0x3000, 0x30FF}, {0x5000, 0x5FFF}}));
  EXPECT_TRUE(DWARF_Flags().unitsMerged);
  EXPECT_TRUE(DWARF_Flags().cppUnit);

  // The definition of a declared function: no name, the declaration
  // record as its type; the fix-ups give it the declared name and type.
  const SymbolRecord* g = nullptr;
  // Found by its address, because the definition has no name before DWARF_FixUpProgram has run.
  for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
    if (r->kind == kSymKindFunction && r->start == 0x7100) g = r;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->nameLength, 0);
  ASSERT_NE(static_cast<const FunctionRecord*>(g)->type, nullptr);
  EXPECT_EQ(static_cast<const FunctionRecord*>(g)->type->kind, 28);
  // The enumerator outside an enumeration is a constant of its module.
  const auto* e7 = static_cast<const ConstantRecord*>(Local("E7"));
  ASSERT_NE(e7, nullptr);
  EXPECT_EQ(e7->value[0], 7u);
  EXPECT_EQ(e7->flags, 2);
  EXPECT_EQ(std::string(e7->parent->name, e7->parent->nameLength), "d.c");

  DWARF_FixUpProgram();
  // The same record as before is read again: the name and type are filled in in place, so pointers
  // to the symbol stay valid.
  EXPECT_EQ(std::string(g->name, g->nameLength), "g");
  EXPECT_EQ(static_cast<const FunctionRecord*>(g)->type->kind, 11);
}

TEST_F(DwarfTest, CompilerPrefixesLeaveLocalNames) {
  struct Case {
    const char* name;
    int option;  // 1 GHS with a C++ unit, 2 MRI
    const char* result;
  };
  // With option 1 the prefix may consist of several numbers, so "__1_2_count" loses all of it,
  // while "__12_count" keeps the underscore that follows its number. With option 2 only two
  // underscores and digits go, and "__12" stays because nothing would be left of it. Without an
  // option no name is changed.
  const Case cases[] = {
      {"__12_count", 1, "_count"},  {"_3__count", 1, "__count"}, {"__1_2_count", 1, "count"},
      {"__1_2__count", 1, "count"}, {"count", 1, "count"},       {"__count", 1, "__count"},
      {"__12count", 2, "count"},    {"_12count", 2, "_12count"}, {"__12", 2, "__12"},
      {"__12_count", 0, "__12_count"},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    ELF_ResetLoadSettings();
    // Clears the cppUnit flag of an earlier case, on which the treatment of option 1 is set up.
    DWARF_Flags() = DwarfLoadFlags{};
    if (c.option == 1) {
      ELF_Settings().compiler = 1;
      DWARF_Flags().cppUnit = true;
    }
    ELF_Settings().mriNames = c.option == 2;
    LocalRecord l;
    l.kind = kSymKindVariable;
    l.flags = 0x24;
    // The variable is entered directly and no section is read. It is the only local of the
    // program, so the head of the list is the record to check.
    SYMLOAD_AddLocal(l, c.name, static_cast<std::uint32_t>(std::strlen(c.name)));
    DWARF_FixUpProgram();
    const SymbolRecord* r = SYM_CurrentProgram()->locals.head;
    EXPECT_EQ(std::string(r->name, r->nameLength), c.result) << c.name << " " << c.option;
  }
}

TEST_F(DwarfTest, TypesOfALaterUnitCompleteTheirPlaceholders) {
  Sections s;
  s.abbrev = AbbrevTable({
      {1, 0x11, true, {{0x03, 0x08}, {0x13, 0x0b}}},
      {2, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}, {0x49, 0x10}}},
      {3, 0x24, false, {{0x03, 0x08}, {0x3e, 0x0b}, {0x0b, 0x0b}}},
  });
  Bytes first;
  Uleb(first, 1);
  Str(first, "a.h");
  first.push_back(1);
  Uleb(first, 2);
  Str(first, "v");
  first.insert(first.end(), {5, 0x03});
  U32(first, 0x2000);
  // The reference has to name an entry of the second unit, whose offset is not known yet. Its
  // position is kept, zeros are written, and the bytes are filled in once the second unit is laid
  // out.
  const std::size_t reference = first.size();
  U32(first, 0);
  first.push_back(0);
  Bytes second;
  Uleb(second, 1);
  Str(second, "b.c");
  second.push_back(1);
  // Position in the whole section: the first unit with its header (20 + 11), the second header
  // (11) and the 6 bytes in front of "int", which makes 48.
  const std::uint32_t intOffset = static_cast<std::uint32_t>(first.size() + 11 + second.size() + 11);
  Uleb(second, 3);
  Str(second, "int");
  second.push_back(5);
  second.push_back(4);
  second.push_back(0);
  // Stores the offset with its low byte first, as U32 would.
  for (int i = 0; i < 4; ++i) first[reference + i] = static_cast<std::uint8_t>(intOffset >> (8 * i));
  s.info = Unit(first);
  const Bytes u2 = Unit(second);
  s.info.insert(s.info.end(), u2.begin(), u2.end());
  struct Case {
    const char* what;
    int packing, globalTypes;
    const char* key;
  };
  // The reference points forward, so the type is still unknown when "v" is read and a placeholder
  // has to be completed later. That works if types are shared between units; with globalTypes 0
  // together with packing the reading ends with a key.
  for (const Case& c : {Case{"global", 0, 2, ""}, Case{"PACK", 1, 2, ""}, Case{"FASTPACK GT", 2, 1, ""},
                        Case{"PACK per unit", 1, 0, "#load_wrongitem"}}) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    ELF_ResetLoadSettings();
    ELF_Settings().packing = c.packing;
    ELF_Settings().globalTypes = c.globalTypes;
    EXPECT_EQ(ReadAll(s), c.key) << c.what;
    // Freed before the type is examined, also after an error. The type of "v" has to be complete
    // on its own by now, and the pooled flag must be gone from it.
    SYMLOAD_FreeTypeTable();
    if (*c.key) continue;
    const SymbolRecord* v = SYM_CurrentProgram()->globals.head;
    while (v && std::string(v->name, v->nameLength) != "v") v = v->next;
    ASSERT_NE(v, nullptr) << c.what;
    const TypeRecord* t = static_cast<const GlobalRecord*>(v)->type;
    ASSERT_NE(t, nullptr) << c.what;
    EXPECT_EQ(std::string(t->name, t->nameLength), "int") << c.what;
    EXPECT_EQ(t->size, 4u) << c.what;
    EXPECT_EQ(t->flags & kTypeFlagPooled, 0) << c.what;
  }
}

TEST_F(DwarfTest, SpecialTagsAndAttributes) {
  struct Case {
    const char* what;
    std::vector<Abbrev> extra;
    std::function<void(Bytes&)> entries;
    const char* key;
    bool warned;
    // A code range of more than one byte makes two entries in the attribute table, one of a single
    // byte none.
    std::uint32_t attributes;  // attribute entries made
  };
  // The extra abbreviation has code 6 in each row, behind the standard five. The rows cover three
  // reactions: tags that are read or passed over, entries that cost a warning, and attributes or
  // children in a place where they end the reading.
  const std::vector<Case> cases = {
      {"code range tag", {{6, 0x6869, false, {{0x11, 0x01}, {0x12, 0x01}}}},
       [](Bytes& e) { Uleb(e, 6); U32(e, 0x1100); U32(e, 0x1180); }, "", false, 2},
      {"code range of one byte", {{6, 0x6869, false, {{0x11, 0x01}, {0x12, 0x01}}}},
       [](Bytes& e) { Uleb(e, 6); U32(e, 0x1100); U32(e, 0x1101); }, "", false, 0},
      {"code range with children", {{6, 0x6869, true, {{0x11, 0x01}}}},
       [](Bytes& e) { Uleb(e, 6); U32(e, 0x1100); e.push_back(0); }, "#load_wrongitem", false, 0},
      {"namespace-like scope", {{6, 0x8004, true, {{0x03, 0x08}}}},
       [](Bytes& e) { Uleb(e, 6); Str(e, "n"); Uleb(e, 4); Str(e, "inner"); U32(e, 0x1010); e.push_back(0); }, "", false, 0},
      {"unspecified parameters with children", {{6, 0x18, true, {}}}, [](Bytes& e) { Uleb(e, 6); e.push_back(0); },
       "#load_wrongitem", false, 0},
      {"member outside a structure", {{6, 0x0d, false, {{0x03, 0x08}}}}, [](Bytes& e) { Uleb(e, 6); Str(e, "m"); },
       "", true, 0},
      {"base types attribute", {{6, 0x0a, false, {{0x35, 0x0b}}}}, [](Bytes& e) { Uleb(e, 6); e.push_back(1); },
       "#load_wrongitem", false, 0},
      {"directory outside a unit", {{6, 0x0a, false, {{0x1b, 0x08}}}}, [](Bytes& e) { Uleb(e, 6); Str(e, "/d"); },
       "#load_wrongitem", false, 0},
      {"linkage name outside its entries", {{6, 0x0a, false, {{0x2007, 0x08}}}},
       [](Bytes& e) { Uleb(e, 6); Str(e, "_Z1fv"); }, "#load_wrongitem", false, 0},
      {"variable with children", {{6, 0x34, true, {{0x03, 0x08}}}}, [](Bytes& e) { Uleb(e, 6); Str(e, "v"); e.push_back(0); },
       "#load_wrongitem", false, 0},
      {"unknown tag with children", {{6, 0x4107, true, {{0x03, 0x08}}}},
       [](Bytes& e) { Uleb(e, 6); Str(e, "x"); Uleb(e, 4); Str(e, "hidden"); U32(e, 0x1020); e.push_back(0); }, "", false, 0},
      {"rejected location", {{6, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}}}},
       [](Bytes& e) { Uleb(e, 6); Str(e, "bad"); e.insert(e.end(), {1, 0x05}); }, "", true, 0},
  };
  for (const Case& c : cases) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    SYMLOAD_AddGlobalModule();
    LOAD_CurrentJob().withWarnings = false;
    std::vector<Abbrev> abbrevs = StandardAbbrevs();
    abbrevs.insert(abbrevs.end(), c.extra.begin(), c.extra.end());
    Sections s;
    s.abbrev = AbbrevTable(abbrevs);
    Bytes e;
    Uleb(e, 1);
    Str(e, "a.c");
    U32(e, 0x1000);
    U32(e, 0x2000);
    e.push_back(1);
    // The row's entries become children of the unit. They close their own scopes, the zero written
    // behind them closes the unit.
    c.entries(e);
    e.push_back(0);
    s.info = Unit(e);
    EXPECT_EQ(ReadAll(s), c.key) << c.what;
    if (*c.key) continue;
    EXPECT_EQ(LOAD_CurrentJob().withWarnings, c.warned) << c.what;
    EXPECT_EQ(SYM_CurrentProgram()->attributes.count, c.attributes) << c.what;
  }
  // The namespace-like scope keeps the labels of its children; the unknown
  // tag's children make none.
  SYMLOAD_FreeAll();
  SYMLOAD_NewProgram();
  std::vector<Abbrev> abbrevs = StandardAbbrevs();
  // Both scopes look alike in the bytes, a name and one label inside, and differ only in the tag:
  // the children of 0x8004 are read, those of the unknown 0x4107 are passed over. The unit must
  // still be followed correctly to its end behind the skipped child.
  abbrevs.push_back({6, 0x8004, true, {{0x03, 0x08}}});
  abbrevs.push_back({7, 0x4107, true, {{0x03, 0x08}}});
  Sections s;
  s.abbrev = AbbrevTable(abbrevs);
  Bytes e;
  Uleb(e, 1);
  Str(e, "a.c");
  U32(e, 0x1000);
  U32(e, 0x2000);
  e.push_back(1);
  Uleb(e, 6);
  Str(e, "n");
  Uleb(e, 4);
  Str(e, "inner");
  U32(e, 0x1010);
  e.push_back(0);
  Uleb(e, 7);
  Str(e, "x");
  Uleb(e, 4);
  Str(e, "hidden");
  U32(e, 0x1020);
  e.push_back(0);
  e.push_back(0);
  s.info = Unit(e);
  ASSERT_EQ(ReadAll(s), "");
  EXPECT_EQ(Names(kSymKindLabel), std::vector<std::string>{"inner"});
}

TEST_F(DwarfTest, OverlayPagesGoIntoTheAccessWordOfAddresses) {
  Sections s;
  s.abbrev = AbbrevTable(StandardAbbrevs());
  s.info = Unit(UnitWithFunction("a.c", "fa", 0x1000));
  // The unit's addresses are at offsets 16 and 20, the function's at 29
  // and 33.
  const DwarfOverlayEntry table[] = {{11, 9}, {29, 3}, {33, 5}, {0xFFFFFFFFu, 0}};
  DwarfSections d;
  d.info = DwarfSpan{s.info.data(), static_cast<std::uint32_t>(s.info.size()), true};
  d.abbrev = DwarfSpan{s.abbrev.data(), static_cast<std::uint32_t>(s.abbrev.size()), true};
  // The table pairs the offset of an address in .debug_info with a page. It is in rising order and
  // ends with 0xFFFFFFFF. No address stands at offset 11, so that entry can never be matched.
  d.overlays = table;
  d.overlayState = 3;
  DWARF_SetSections(d);
  Bytes work(4096);
  ASSERT_EQ(KeyOf([&] {
              DWARF_StartInfo();
              while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size()))) {
              }
            }),
            "");
  EXPECT_TRUE(LOAD_CurrentJob().withWarnings);  // the entry at 11 was missed
  const SymbolRecord* f = nullptr;
  for (const SymbolRecord* r = SYM_CurrentProgram()->globals.head; r; r = r->next)
    if (r->kind == kSymKindFunction) f = r;
  ASSERT_NE(f, nullptr);
  // The low half of the access word holds the page. Low and high address name different pages, 3
  // and 5, to show that the one read last stays.
  EXPECT_EQ(f->access & 0xFFFF, 5u);  // the high address was read last
}
