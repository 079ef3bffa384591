// The ".debug_line" reader on hand-made line programs: rows, sequences,
// statement flags, header files, unit renaming, the options that change the
// rows, the compatibility path, time slices and damaged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "symbols/dwline.h"
#include "symbols/ldelf.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/decoded_lines.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

// Takes seven bits at a time, lowest first, and sets bit 7 on each byte that has another behind
// it. 300 becomes AC 02: the low seven bits 0x2C with the continuation bit, then 2. The loop tests
// at its end so that 0 still gives one byte.
std::string Uleb(std::uint32_t v) {
  std::string s;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    s += static_cast<char>(b);
  } while (v);
  return s;
}
// The number ends when what is left is pure sign and bit 6 of the last byte shows the same sign,
// because the reader extends the sign from that bit. -3 fits in the single byte 7D, but 64 needs
// C0 00: a lone 40 would be read back as -64.
std::string Sleb(std::int32_t v) {
  std::string s;
  for (;;) {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    s += static_cast<char>(b);
    if (done) return s;
  }
}
// Low byte first, which matches the bigEndian = false that Read() passes with the section.
std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}
// Keeps the low 16 bits; a larger value is cut without notice.
std::string Le16(std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// Opcodes of a line program.
std::string SetAddress(std::uint32_t a) { return std::string("\0\x05\x02", 3) + Le32(a); }
// The explicit length is needed here and in SetAddress(): the text starts with a zero byte, so
// without it the string would come out empty. The bytes are the mark of an extended operation, its
// length and its code.
std::string EndSequence() { return std::string("\0\x01\x01", 3); }
std::string Copy() { return "\x01"; }
// The operand counts instructions, so the reader multiplies it by the unit's minimum instruction
// length: AdvancePc(1) moves by 4 bytes when that length is 4.
std::string AdvancePc(std::uint32_t n) { return "\x02" + Uleb(n); }
std::string AdvanceLine(std::int32_t n) { return "\x03" + Sleb(n); }
std::string SetFile(std::uint32_t n) { return "\x04" + Uleb(n); }
std::string SetColumn(std::uint32_t n) { return "\x05" + Uleb(n); }
std::string NegateStmt() { return "\x06"; }
// In contrast to AdvancePc(), the operand is a plain 16-bit number of bytes that the minimum
// instruction length does not scale.
std::string FixedAdvance(std::uint32_t n) { return "\x09" + Le16(n); }
// The length in front counts the operation code as well as the operands, so the operation is built
// first and measured afterwards. The two zeros stand in the places of the file's time and size.
std::string DefineFile(const std::string& name, std::uint32_t dir) {
  const std::string op = "\x03" + name + std::string(1, '\0') + Uleb(dir) + Uleb(0) + Uleb(0);
  return std::string(1, '\0') + Uleb(static_cast<std::uint32_t>(op.size())) + op;
}

// A unit of ".debug_line" in the 32-bit form.
struct LineUnit {
  // The defaults describe a correct version 2 unit, so a test sets just what it is about. With
  // lineBase -5 and lineRange 14 a special opcode can move the line by -5 to 8.
  std::uint32_t version = 2;
  std::uint8_t minimumLength = 1;
  std::uint8_t defaultIsStmt = 1;
  std::int8_t lineBase = -5;
  std::uint8_t lineRange = 14;
  // The first special opcode; the standard ones are those below it. Special() reads this field, so
  // set it before building a program with special opcodes.
  std::uint8_t opcodeBase = 10;
  std::vector<std::uint8_t> lengths;  // empty: the standard ones
  std::vector<std::string> directories;
  // A program counts the files from 1. Directory index 0 is the compilation directory, and 1 is
  // the first entry of directories.
  std::vector<std::pair<std::string, std::uint32_t>> files;  // name, directory index
  std::string program;
  // Builds the header from the inside out, because both length fields count just the bytes behind
  // them: the header length starts at the minimum instruction length, the unit length at the
  // version. Nothing is checked, so a test can also produce a unit that contradicts itself.
  std::string Bytes() const {
    std::string h;
    h += static_cast<char>(minimumLength);
    h += static_cast<char>(defaultIsStmt);
    h += static_cast<char>(lineBase);
    h += static_cast<char>(lineRange);
    h += static_cast<char>(opcodeBase);
    std::vector<std::uint8_t> l = lengths;
    if (l.empty()) {
      // Entry i belongs to opcode i + 1, so these nine serve an opcodeBase of 10. A larger base is
      // filled up with zeros, except index 11: opcode 12 has one operand. A base of 13 therefore
      // adds 0, 0, 1.
      l = {0, 1, 1, 1, 1, 0, 0, 0, 1};
      while (l.size() + 1 < opcodeBase) l.push_back(l.size() == 11 ? 1 : 0);
    }
    for (std::uint8_t b : l) h += static_cast<char>(b);
    for (const std::string& d : directories) h += d + std::string(1, '\0');
    // This zero byte ends the directory table and the one after the loop ends the file table; both
    // are needed even when a table is empty.
    h += '\0';
    for (const auto& [name, dir] : files) h += name + std::string(1, '\0') + Uleb(dir) + Uleb(0) + Uleb(0);
    h += '\0';
    std::string u = Le16(version) + Le32(static_cast<std::uint32_t>(h.size())) + h + program;
    return Le32(static_cast<std::uint32_t>(u.size())) + u;
  }
};
// A special opcode that moves the address and the line.
std::string Special(const LineUnit& u, std::uint32_t address, std::int32_t line) {
  // The inverse of the reader's split into address and line. With the default unit, 4 instructions
  // and 1 line give (1 + 5) + 14 * 4 + 10 = 72. The line step must lie within the unit's line
  // range and the result must not exceed 255, or the cast makes it another opcode.
  const int op = (line - u.lineBase) + static_cast<int>(u.lineRange * address) + u.opcodeBase;
  return std::string(1, static_cast<char>(op));
}

using linetest::Row;
using linetest::DecodedRows;

// Runs the line reader without the ELF loader: a test creates the module records itself, writes a
// section to a file and hands both to the reader. Program, load job and options are global, so
// each test starts from fresh ones and cleans up behind itself.
class DwarfLineTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // The old symbols go before the new program starts. Both sets of options are reset as well,
    // since a test may have changed them and they outlive it.
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    LOAD_ResetLoadOptions();
  }
  void TearDown() override {
    if (file_) FILE_Close(file_);
    // The job still points to the file just closed, so the pointer is cleared before the remaining
    // cleanup runs.
    LOAD_CurrentJob().file = nullptr;
    DWARF_EndLineTables();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // The default range starts above 0, which matters to the reader: it drops sequences at address 0
  // for such a unit unless told to keep them. The access value is the base to which overlay pages
  // are added.
  ModuleRecord* Module(const std::string& name, std::uint32_t start = 0x1000, std::uint32_t end = 0x1FFF) {
    ModuleRecord t;
    t.start = start;
    t.end = end;
    t.access = 0x11100000u;
    t.kind = 1;
    t.flags = 0x41;
    t.parent = SYM_CurrentProgram();
    return SYMLOAD_AddModule(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  DwarfLineUnit Unit(ModuleRecord* m, std::uint32_t offset, const std::string& compDir = "/src") {
    DwarfLineUnit u;
    u.module = m;
    // Counted from the start of the section, not of the file. In a section of several units it is
    // the total size of the units in front.
    u.lineOffset = offset;
    u.compDir = compDir;
    return u;
  }
  // Reads the section with the units; the message key of the warning or
  // error shown ("" none) and the number of calls.
  std::string Read(const std::string& section, std::vector<DwarfLineUnit> units, int* calls = nullptr) {
    // One test can read several sections; the file of the previous read is closed before its name
    // is written again.
    if (file_) FILE_Close(file_);
    Write("line.bin", section);
    file_ = FILE_Open(Path("line.bin").c_str(), kFileRead);
    LOAD_CurrentJob().file = file_;
    WIN_ClearMessageLine();
    // The section is described first and the units are given second; reading starts with the calls
    // below. The section begins at offset 0 because the file holds nothing else.
    DWARF_SetLineSection(DwarfLineSection{0, static_cast<std::uint32_t>(section.size()), 0, false, ada_, overlays_});
    DWARF_BeginLineUnits(std::move(units));
    int n = 0;
    // An error leaves the reader by a trap instead of a return value. Its message is still in the
    // message line then, so both ways out return the key, and a caller tells them apart by the key
    // alone. bytes_ keeps its old value after a trap.
    try {
      std::uint64_t bytes = 0;
      while (DWARF_ReadLineTables(&bytes)) ++n;
      // The call that returned false did its share of the work too, so it is counted.
      ++n;
      bytes_ = bytes;
    } catch (const TrapJump&) {
      if (calls) *calls = n;
      return std::string(WIN_MessageHelpKey());
    }
    if (calls) *calls = n;
    return std::string(WIN_MessageHelpKey());
  }
  // Follows the chain in its stored order, so a comparison also checks the order of the rows. The
  // repeated flag is masked out, which keeps it from deciding whether rows are equal. A record
  // without a source shows "-" as its file.
  static std::vector<Row> Rows() {
    std::vector<Row> out;
    for (const LineRecord* l = SYM_CurrentProgram()->lines.head; l; l = SYM_NextLine(l))
      out.push_back(Row{l->start, l->end, l->firstLine,
                        l->source ? std::string(l->source->name, l->source->nameLength) : "-", static_cast<std::uint8_t>(l->rowFlags & ~kLineRowRepeated)});
    return out;
  }
  BufferedFile* file_ = nullptr;
  std::uint64_t bytes_ = 0;
  bool ada_ = false;  // an Ada unit was seen
  // Passed without a count, so the table must end with an entry whose offset is 0xFFFFFFFF. Null
  // means that there are no overlay pages.
  const DwarfOverlayEntry* overlays_ = nullptr;
};

// ---- Rows of line programs ------------------------------------------------------------------------

struct ProgramCase {
  const char* what;
  // Receives a default unit that already has "t.c" as file 1; a case may replace the file table.
  std::function<void(LineUnit&)> build;
  // Runs after the options were reset and before the section is read. Null leaves the defaults.
  std::function<void()> options;
  // Start, inclusive end, line, file and flags. A row that is not the last of its sequence has an
  // end one below its start, such as 0x1000 with 0xFFF; the last one reaches up to the byte before
  // the sequence's end.
  std::vector<Row> rows;
  const char* key;
};

constexpr std::uint8_t kNoStmt = kLineRowNotStatement;
constexpr std::uint8_t kSuperseded = kLineRowSuperseded;
constexpr std::uint8_t kSeqEnd = kLineRowSequenceEnd;

// Each case states a line program and the rows it must give. The comments in the cases follow the
// address and line registers, which start at 0 and 1 for each sequence.
TEST_F(DwarfLineTest, ProgramsGiveTheirRows) {
  const std::vector<ProgramCase> cases = {
      {"special opcodes and copy; the last row of a sequence reaches its end",
       [](LineUnit& u) {
         u.program = SetAddress(0x1000) + Copy() + Special(u, 4, 1) + Special(u, 8, 2) + AdvancePc(6) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1004, 0x1003, 2, "t.c"}, {0x100C, 0x1011, 4, "t.c", kSeqEnd}},
       ""},
      {"advance_line, fixed_advance_pc, const_add_pc and the minimum instruction length",
       [](LineUnit& u) {
         u.minimumLength = 4;
         // The fixed advance of 3 is taken as bytes and leads from 0x1044 to 0x1047, whereas
         // AdvancePc(1) is one instruction of 4 bytes. The sequence thus ends at 0x104B and its
         // last row at 0x104A.
         u.program = SetAddress(0x1000) + AdvanceLine(9) + Copy() + "\x08" + Copy() + FixedAdvance(3) + Copy() +
                     AdvancePc(1) + EndSequence();
       },
       nullptr,
       // const_add_pc: (255 - 10) / 14 = 17 instructions of 4 bytes.
       {{0x1000, 0xFFF, 10, "t.c"}, {0x1044, 0x1043, 10, "t.c"}, {0x1047, 0x104A, 10, "t.c", kSeqEnd}},
       ""},
      {"two sequences: each last row ends at its own sequence's end",
       [](LineUnit& u) {
         u.program = SetAddress(0x1000) + Copy() + AdvancePc(0x10) + EndSequence() + SetAddress(0x1800) +
                     AdvanceLine(4) + Copy() + AdvancePc(8) + EndSequence();
       },
       nullptr,
       {{0x1000, 0x100F, 1, "t.c", kSeqEnd}, {0x1800, 0x1807, 5, "t.c", kSeqEnd}},
       ""},
      {"a line that falls to 0 or below stores no row",
       [](LineUnit& u) {
         // The line register goes through 0 and -3 to 4. It must keep the negative value while
         // rows are dropped; a register held at 0 or 1 would give the remaining row a wrong line.
         u.program = SetAddress(0x1000) + AdvanceLine(-1) + Copy() + AdvanceLine(-3) + Copy() + AdvanceLine(7) +
                     AdvancePc(2) + Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1002, 0x1003, 4, "t.c", kSeqEnd}},
       ""},
      {"is_stmt off: the rows begin statements only after negate_stmt turns it on",
       [](LineUnit& u) {
         u.defaultIsStmt = 0;
         u.program = SetAddress(0x1000) + Copy() + NegateStmt() + AdvancePc(4) + Copy() + AdvancePc(4) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c", kNoStmt}, {0x1004, 0x1007, 1, "t.c", kSeqEnd}},
       ""},
      {"rows without is_stmt give their addresses their lines; of rows at one address the last does",
       [](LineUnit& u) {
         u.program = SetAddress(0x1000) + Copy() + AdvanceLine(1) + Copy() + NegateStmt() + AdvanceLine(1) + Copy() +
                     AdvancePc(4) + AdvanceLine(4) + Copy() + NegateStmt() + AdvancePc(4) + Copy() + AdvancePc(4) +
                     EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c", kSuperseded},
        {0x1000, 0xFFF, 2, "t.c", kSuperseded},
        {0x1000, 0xFFF, 3, "t.c", kNoStmt},
        {0x1004, 0x1003, 7, "t.c", kNoStmt},
        {0x1008, 0x100B, 7, "t.c", kSeqEnd}},
       ""},
      {"a row at the address where its sequence ends covers no address",
       [](LineUnit& u) {
         // The second row and the end of the sequence are both at 0x1004, so no byte is left for
         // it. It is stored all the same, but marked as superseded and as no statement even though
         // is_stmt is on.
         u.program = SetAddress(0x1000) + Copy() + AdvancePc(4) + AdvanceLine(1) + Copy() + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1004, 0x1003, 2, "t.c", kNoStmt | kSuperseded | kSeqEnd}},
       ""},
      {"a row at the address where the last sequence ended supersedes nothing",
       [](LineUnit& u) {
         // The address 0x1004 is the end of the first sequence and the start of the second.
         // Comparing rows across that border would wrongly mark one of them.
         u.program = SetAddress(0x1000) + Copy() + AdvancePc(4) + EndSequence() + SetAddress(0x1004) +
                     AdvanceLine(2) + Copy() + AdvancePc(4) + EndSequence();
       },
       nullptr,
       {{0x1000, 0x1003, 1, "t.c", kSeqEnd}, {0x1004, 0x1007, 3, "t.c", kSeqEnd}},
       ""},
      {"FORCELINES makes every row a statement",
       [](LineUnit& u) {
         u.defaultIsStmt = 0;
         // The program is that of the is_stmt case above, so the missing flag of the first row
         // comes from the option alone.
         u.program = SetAddress(0x1000) + Copy() + NegateStmt() + AdvancePc(4) + Copy() + AdvancePc(4) + EndSequence();
       },
       [] { ELF_Settings().forceLines = true; },
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1004, 0x1007, 1, "t.c", kSeqEnd}},
       ""},
      {"set_address 0 in a unit not at 0 suppresses the sequence",
       [](LineUnit& u) {
         // The whole first sequence goes, including its row at address 4, which is not 0 itself.
         // The next set_address with another value turns the rows on again.
         u.program = SetAddress(0) + Copy() + AdvancePc(4) + Copy() + AdvancePc(4) + EndSequence() +
                     SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0x1001, 1, "t.c", kSeqEnd}},
       ""},
      {"ZEROSYM keeps the rows at address 0",
       [](LineUnit& u) { u.program = SetAddress(0) + Copy() + AdvancePc(4) + EndSequence(); },
       [] { ELF_Settings().keepZero = true; },
       {{0, 3, 1, "t.c", kSeqEnd}},
       ""},
      {"a header file stops rows until a source file is set again",
       [](LineUnit& u) {
         u.files = {{"t.c", 0}, {"t.h", 0}};
         // The row at 0x1002 belongs to file 2, the header, and is dropped. The address keeps
         // counting meanwhile, which puts the next row at 0x1004.
         u.program = SetAddress(0x1000) + Copy() + SetFile(2) + AdvancePc(2) + Copy() + SetFile(1) + AdvancePc(2) +
                     Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1004, 0x1005, 1, "t.c", kSeqEnd}},
       ""},
      {"INCLUDE stores the rows in header files",
       [](LineUnit& u) {
         u.files = {{"t.c", 0}, {"t.h", 0}};
         u.program = SetAddress(0x1000) + Copy() + SetFile(2) + AdvancePc(2) + Copy() + AdvancePc(2) + EndSequence();
       },
       [] { LOAD_Settings().includes = true; },
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1002, 0x1003, 1, "t.h", kSeqEnd}},
       ""},
      {"a file index beyond the table drops rows and warns once",
       [](LineUnit& u) {
         // The table has one file, so 7 and 9 both miss it. Two rows at 0x1002 are lost, and file
         // 1 brings the rows back at 0x1004.
         u.program = SetAddress(0x1000) + Copy() + SetFile(7) + AdvancePc(2) + Copy() + SetFile(9) + Copy() +
                     SetFile(1) + AdvancePc(2) + Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1004, 0x1005, 1, "t.c", kSeqEnd}},
       "#load_compbugsrc"},
      {"DWARF 3: opcodes 10 and 11 are ignored, 12 skips its operand",
       [](LineUnit& u) {
         u.version = 3;
         // Must come before the program is built, since Special() adds it. The length table also
         // grows to 12 entries, and its last one tells that opcode 12 has an operand.
         u.opcodeBase = 13;
         // The operand 300 takes the two bytes AC 02. If opcode 12 did not skip them, they would
         // run as a special opcode and an advance_pc and move the rows that follow.
         u.program = SetAddress(0x1000) + "\x0a\x0b" + "\x0c" + Uleb(300) + Copy() + Special(u, 2, 1) +
                     AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1002, 0x1003, 2, "t.c", kSeqEnd}},
       ""},
      {"an extended operation of length 0 ends the program",
       [](LineUnit& u) {
         // The program stops at 0x1004 without an end_sequence. The open sequence is closed there,
         // so its row still gets the end 0x1003, and the Copy() behind is not carried out.
         u.program = SetAddress(0x1000) + Copy() + AdvancePc(4) + std::string("\0\0", 2) + Copy() + EndSequence();
       },
       nullptr,
       {{0x1000, 0x1003, 1, "t.c", kSeqEnd}},
       ""},
      {"define_file adds a source file that set_file can select",
       [](LineUnit& u) {
         u.directories = {"inc"};
         // The new file goes behind those of the header: "t.c" is 1, so "u.c" becomes 2. It exists
         // from this operation on, which is why it stands before the SetFile(2).
         u.program = DefineFile("u.c", 1) + SetAddress(0x1000) + Copy() + SetFile(2) + AdvancePc(2) + Copy() +
                     AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0xFFF, 1, "t.c"}, {0x1002, 0x1003, 1, "u.c", kSeqEnd}},
       ""},
      {"GHS with BUGFIX: rows of its Ada units move by 8 bytes",
       [](LineUnit& u) { u.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence(); },
       [] {
         // Both settings are needed. The loop below gives each case an Ada producer, so the other
         // cases show that the rows stay in place without them.
         ELF_Settings().compiler = 1;
         ELF_Settings().bugfix = true;
       },
       {{0x1008, 0x1009, 1, "t.c", kSeqEnd}},
       ""},
      {"a discriminator changes no row",
       [](LineUnit& u) {
         // The bytes are the extended mark, a length of 2, the code 4 and the operand 3. The
         // length lets the reader pass on to the Copy() behind.
         u.program = SetAddress(0x1000) + std::string("\0\x02\x04\x03", 4) + Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {{0x1000, 0x1001, 1, "t.c", kSeqEnd}},
       ""},
      {"version 4 is skipped and named at the end",
       [](LineUnit& u) {
         u.version = 4;
         // The program would give a row in version 2 or 3, so the empty list shows that the unit
         // is not read.
         u.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
       },
       nullptr,
       {},
       "!!t.c: DWARF version 4 not read; compile with -gdwarf-3"},
      {"BUGFIX2: a row after every opcode, end_sequence keeps the file",
       [](LineUnit& u) {
         u.program = SetAddress(0x1000) + AdvancePc(2) + AdvanceLine(2) + EndSequence() + SetAddress(0x1010) +
                     AdvancePc(2) + EndSequence();
       },
       [] { ELF_Settings().bugfix2 = true; },
       {{0x1000, 0xFFF, 1, "t.c"},
        {0x1002, 0x1001, 1, "t.c", kSuperseded | kSeqEnd},
        {0x1002, 0x1001, 3, "t.c", kNoStmt | kSuperseded | kSeqEnd},
        {0, 0xFFFFFFFF, 1, "t.c"},
        {0x1010, 0x100F, 1, "t.c"},
        {0x1012, 0x1011, 1, "t.c", kNoStmt | kSuperseded | kSeqEnd}},
       ""},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows and options of the previous case would otherwise show up in this one. The case's own
    // options come after the resets, which would undo them.
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    LOAD_ResetLoadOptions();
    if (c.options) c.options();
    LineUnit u;
    // Set before build(), so that a case can put its own table in its place.
    u.files = {{"t.c", 0}};
    c.build(u);
    ModuleRecord* m = Module("t.c");
    DwarfLineUnit unit = Unit(m, 0);
    unit.producer = "GHS Ada 4.2";
    // Read() copies this into the section description, so it has to be set before the call.
    ada_ = true;
    EXPECT_EQ(Read(u.Bytes(), {unit}), c.key);
    ada_ = false;
    EXPECT_EQ(Rows(), c.rows);
    if (file_) FILE_Close(file_);
    // Cleared because Read() and TearDown() close the file whenever the pointer is set, and it has
    // just been closed.
    file_ = nullptr;
  }
}

TEST_F(DwarfLineTest, TheLastLineWordHoldsTheLineOrWithColumnsTheColumn) {
  LineUnit u;
  u.files = {{"t.c", 0}};
  u.program = SetAddress(0x1000) + AdvanceLine(11) + SetColumn(7) + Copy() + AdvancePc(2) + EndSequence();
  for (const bool columns : {false, true}) {
    SCOPED_TRACE(columns ? "columns" : "no columns");
    SYMLOAD_FreeAll();
    // The switch is made while no symbols exist, between freeing the old ones and starting the new
    // program.
    SYMLOAD_EnableColumns(columns);
    SYMLOAD_NewProgram();
    ModuleRecord* m = Module("t.c");
    EXPECT_EQ(Read(u.Bytes(), {Unit(m, 0)}), "");
    const LineRecord* r = SYM_CurrentProgram()->lines.head;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->firstLine, 12u);
    EXPECT_EQ(r->lastLine, columns ? 7u : 12u);
    if (columns) {
      EXPECT_EQ(SYM_LineRecordAccess(r), 0x11100000u);
      EXPECT_EQ(SYM_LineFirstColumn(r), 0xFFFF);
    }
  }
  // SetUp() does not touch the column switch, so a test that turns it on has to turn it off again,
  // in the same order of calls.
  SYMLOAD_FreeAll();
  SYMLOAD_EnableColumns(false);
  SYMLOAD_NewProgram();
}

// A page belongs to the place of an address operand in the section, so the reader has to match the
// offsets of its set_address operands against the table while it runs.
TEST_F(DwarfLineTest, OverlayPagesOfTheAddressOperandsGoIntoTheRowsAccess) {
  LineUnit u;
  u.files = {{"t.c", 0}};
  u.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence() + SetAddress(0x1800) + Copy() +
              AdvancePc(2) + EndSequence();
  const std::string bytes = u.Bytes();
  // The operand starts 3 bytes into the operation, behind the mark, the length and the code. The
  // only unit is at offset 0, so the position in the unit is also that in the section.
  const auto first = static_cast<std::uint32_t>(bytes.find(SetAddress(0x1000)) + 3);
  const auto second = static_cast<std::uint32_t>(bytes.find(SetAddress(0x1800)) + 3);
  // An entry between the two operands is passed over with a warning.
  const DwarfOverlayEntry pages[] = {{first, 5}, {first + 4, 9}, {second, 7}, {0xFFFFFFFFu, 0}};
  SYMLOAD_FreeAll();
  SYMLOAD_EnableColumns(true);
  SYMLOAD_NewProgram();
  overlays_ = pages;
  ModuleRecord* m = Module("t.c");
  EXPECT_EQ(Read(bytes, {Unit(m, 0)}), "!!missed an overlay page entry in '.debug_line'");
  overlays_ = nullptr;
  const LineRecord* r = SYM_CurrentProgram()->lines.head;
  ASSERT_NE(r, nullptr);
  ASSERT_NE(SYM_NextLine(r), nullptr);
  // The module's access 0x11100000 with page 5, and with page 7 for the second sequence. Page 9 of
  // the passed entry appears in neither.
  EXPECT_EQ(SYM_LineRecordAccess(r), 0x11100005u);
  EXPECT_EQ(SYM_LineRecordAccess(SYM_NextLine(r)), 0x11100007u);
  SYMLOAD_FreeAll();
  SYMLOAD_EnableColumns(false);
  SYMLOAD_NewProgram();
}

// Calls the step that the loader uses instead of the reader below it. It returns 1 while units are
// left and 0 when the work is done.
TEST_F(DwarfLineTest, AsALoadStepTheReaderEndsWithTheFixUps) {
  LineUnit u;
  u.files = {{"t.c", 0}};
  u.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
  const std::string bytes = u.Bytes() + u.Bytes();
  Write("line.bin", bytes);
  file_ = FILE_Open(Path("line.bin").c_str(), kFileRead);
  LOAD_CurrentJob().file = file_;
  // With no time allowed, a step stops after the one unit it must read, which makes the number of
  // steps predictable. The value is put back before the test ends.
  LOAD_CurrentJob().progressInterval = 0;
  ModuleRecord* a = Module("t.c");
  ModuleRecord* b = Module("t.c", 0x1000, 0x1FFF);
  // The section starts as big endian on purpose: the first step has to replace that by its own
  // argument, or the little endian table could not be read.
  DWARF_SetLineSection(DwarfLineSection{0, static_cast<std::uint32_t>(bytes.size()), 0, true});
  DWARF_BeginLineUnits({Unit(a, 0), Unit(b, static_cast<std::uint32_t>(u.Bytes().size()))});
  // One unit per step; the byte order is the caller's.
  EXPECT_EQ(DWARF_LoadLineTables(false), 1);
  EXPECT_FALSE(DWARF_LineSection().bigEndian);
  EXPECT_EQ(DWARF_LoadLineTables(false), 0);
  LOAD_CurrentJob().progressInterval = 1000;
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(DwarfLineTest, SourceRecordsTakeTheirPathsFromTheTables) {
  LineUnit u;
  // One absolute and one relative directory. The relative one must end up below the compilation
  // directory.
  u.directories = {"/usr/include", "lib"};
  u.files = {{"t.c", 0}, {"stdio.h", 1}, {"x.c", 2}};
  u.program = SetAddress(0x1000) + Copy() + SetFile(3) + AdvancePc(2) + Copy() + AdvancePc(2) + EndSequence();
  // The unit's own source is known: x.c counts as another file, stored
  // with INCLUDE.
  LOAD_Settings().includes = true;
  ModuleRecord* m = Module("t.c");
  EXPECT_EQ(Read(u.Bytes(), {Unit(m, 0, "/home/me/src")}), "");
  ASSERT_NE(m->primarySource, nullptr);
  EXPECT_STREQ(m->primarySource->translatedPath, "/home/me/src/t.c");
  EXPECT_EQ(std::string(m->primarySource->name, m->primarySource->nameLength), "t.c");
  EXPECT_EQ(m->primarySource->parent, m);
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  const LineRecord* second = SYM_NextLine(SYM_CurrentProgram()->lines.head);
  // An include directory is itself expanded against the compilation
  // directory; headers that rows never use get no record.
  EXPECT_STREQ(second->source->translatedPath, "/home/me/src/lib/x.c");
  // "stdio.h" is in the file table but no row selects it, so two records remain out of three
  // files.
  int sources = 0;
  for (const SourceFileRecord* s = SYM_CurrentProgram()->sources.head; s;
       s = static_cast<const SourceFileRecord*>(s->next))
    ++sources;
  EXPECT_EQ(sources, 2);
  // The count covers the whole unit with its header and length field, not just the program.
  EXPECT_EQ(bytes_, u.Bytes().size());
}

TEST_F(DwarfLineTest, UnitNamedAfterAHeaderTakesItsFirstSourceFile) {
  LineUnit u;
  // The module is named after file 1, a header, so the search goes on to file 2. The module then
  // takes the full path as its name, while the source record keeps the bare file name.
  u.files = {{"a.h", 0}, {"real.c", 0}};
  u.program = SetAddress(0x1000) + SetFile(2) + Copy() + AdvancePc(2) + EndSequence();
  ModuleRecord* m = Module("a.h");
  EXPECT_EQ(Read(u.Bytes(), {Unit(m, 0, "/w")}), "");
  EXPECT_EQ(std::string(m->name, m->nameLength), "/w/real.c");
  EXPECT_EQ(Rows(), (std::vector<Row>{{0x1000, 0x1001, 1, "real.c", kSeqEnd}}));
}

// The load's unit tables as the loader keeps them.
struct FakeUnitTables {
  // The services below capture nothing and reach these tables as statics, which also lets a test
  // fill and inspect them. Services() empties them, so nothing is left over from an earlier use.
  static inline std::vector<ModuleRecord*> byName, byPath;
  static inline std::vector<std::pair<ModuleRecord*, ModuleRecord*>> owners;
  static inline std::string fullPath;
  static inline bool merged = false;
  // Compares by length, because a module's name is kept with one and need not end with a zero
  // byte. Returns the first match or null.
  static ModuleRecord* Find(const std::vector<ModuleRecord*>& v, const char* name, std::uint32_t length) {
    for (ModuleRecord* m : v)
      if (std::string_view(m->name, m->nameLength) == std::string_view(name, length)) return m;
    return nullptr;
  }
  static DwarfLineModuleServices Services() {
    byName.clear(), byPath.clear(), owners.clear(), fullPath.clear(), merged = false;
    DwarfLineModuleServices s;
    s.findByName = [](const char* n, std::uint32_t l) { return Find(byName, n, l); };
    s.findByPath = [](const char* n, std::uint32_t l) { return Find(byPath, n, l); };
    s.enterByName = [](ModuleRecord* m) { byName.push_back(m); };
    s.enterByPath = [](ModuleRecord*) {};
    // Just notes the pair and leaves the chains of the records alone.
    s.setOwner = [](ModuleRecord* u, ModuleRecord* o) { owners.emplace_back(u, o); };
    s.setFullPath = [](ModuleRecord*, const char* p) { fullPath = p; };
    s.markMerged = [] { merged = true; };
    return s;
  }
};

// The second unit is named after a header, and its first source file is the one of a unit that is
// already known. It must not become a second module for the same source.
TEST_F(DwarfLineTest, HeaderNamedUnitIsMergedIntoTheUnitOfItsSource) {
  LineUnit real, header;
  real.files = {{"real.c", 0}};
  real.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
  header.files = {{"a.h", 0}, {"real.c", 0}};
  header.program = SetAddress(0x1800) + SetFile(2) + AdvanceLine(9) + Copy() + AdvancePc(2) + EndSequence();
  ModuleRecord* a = Module("/w/real.c");
  ModuleRecord* b = Module("a.h", 0x1800, 0x18FF);
  DWARF_SetLineModuleServices(FakeUnitTables::Services());
  // The first unit has to be in the name table before the read, since the merge looks up
  // "/w/real.c" there.
  FakeUnitTables::byName.push_back(a);
  const std::string first = real.Bytes();
  EXPECT_EQ(Read(first + header.Bytes(), {Unit(a, 0, "/w"), Unit(b, static_cast<std::uint32_t>(first.size()), "/w")}),
            "");
  EXPECT_EQ(std::string(b->name, b->nameLength), "/w/real.c");
  EXPECT_TRUE(FakeUnitTables::merged);
  ASSERT_EQ(FakeUnitTables::owners.size(), 1u);
  // The merged unit comes first and the receiving one second.
  EXPECT_EQ(FakeUnitTables::owners[0].first, b);
  EXPECT_EQ(FakeUnitTables::owners[0].second, a);
  EXPECT_EQ(FakeUnitTables::fullPath, "/w/real.c");
  // The rows of both units share the source record of the receiving unit.
  const LineRecord* r1 = SYM_CurrentProgram()->lines.head;
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(SYM_NextLine(r1), nullptr);
  EXPECT_EQ(r1->source, SYM_NextLine(r1)->source);
  EXPECT_EQ(SYM_NextLine(r1)->firstLine, 10u);
  EXPECT_EQ(r1->source->parent, a);
  EXPECT_EQ(b->primarySource, nullptr);
}

TEST_F(DwarfLineTest, AMergedUnitLeavesItsOldChainToTheNextRecord) {
  // a heads a chain of b and c (units of one name); x is the merge target
  // with y behind it.
  ModuleRecord* a = Module("a.h");
  ModuleRecord* b = Module("a.h");
  ModuleRecord* c = Module("a.h");
  ModuleRecord* x = Module("x.c");
  ModuleRecord* y = Module("x.c");
  // nextPiece leads from unit to unit, and primaryPiece leads from each later unit straight to the
  // head; the head itself has none. Both directions must be kept in step when a unit moves.
  a->nextPiece = b, b->nextPiece = c, b->primaryPiece = a, c->primaryPiece = a;
  x->nextPiece = y, y->primaryPiece = x;
  const DwarfLineModuleServices s = DWARF_LineModuleServices();
  s.setOwner(a, x);
  // With its head gone, b becomes the new head: it loses its own primaryPiece, and c must point to
  // b instead of a.
  EXPECT_EQ(b->primaryPiece, nullptr);
  EXPECT_EQ(b->nextPiece, c);
  EXPECT_EQ(c->primaryPiece, b);
  EXPECT_EQ(a->primaryPiece, x);
  // A moved unit goes to the end of the target chain, behind y, and does not take its old
  // followers along.
  EXPECT_EQ(y->nextPiece, a);
  EXPECT_EQ(a->nextPiece, nullptr);
  // A chained unit leaves its chain when it moves.
  s.setOwner(c, x);
  // The chain of b ends where c was, and the target chain is now x, y, a, c.
  EXPECT_EQ(b->nextPiece, nullptr);
  EXPECT_EQ(c->primaryPiece, x);
  EXPECT_EQ(a->nextPiece, c);
}

TEST_F(DwarfLineTest, DeclarationLinesFollowTheProgram) {
  LineUnit u;
  u.files = {{"t.c", 0}};
  u.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
  ModuleRecord* m = Module("t.c");
  DwarfLineUnit unit = Unit(m, 0);
  // The list stops at a file index outside the table.  A declaration line
  // gives its address a line only where the program's rows give none.
  unit.declarations = {{0x1100, 1, 40}, {0x1200, 1, 50}, {0x1300, 5, 60}, {0x1400, 1, 70}};
  EXPECT_EQ(Read(u.Bytes(), {unit}), "");
  // The third declaration names file 5 of a table with one file, so the one at 0x1400 is missing
  // too although its own index is valid. The stored ones end one below their start and carry the
  // superseded flag.
  EXPECT_EQ(Rows(), (std::vector<Row>{{0x1000, 0x1001, 1, "t.c", kSeqEnd}, {0x1100, 0x10FF, 40, "t.c", kSuperseded},
                                      {0x1200, 0x11FF, 50, "t.c", kSuperseded}}));
}

TEST_F(DwarfLineTest, UnitsAreReadInOffsetOrderOnePerSliceAtLeast) {
  LineUnit a, b;
  a.files = {{"t.c", 0}};
  a.program = SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence();
  b.files = {{"b.c", 0}};
  b.program = SetAddress(0x2000) + Copy() + AdvancePc(2) + EndSequence();
  const std::string first = a.Bytes();
  ModuleRecord* ma = Module("t.c");
  ModuleRecord* mb = Module("b.c", 0x2000, 0x2FFF);
  ModuleRecord* none = Module("n.c", 0x3000, 0x3FFF);
  // An interval of 0 ends each slice as soon as it may end, that is, after a unit. It is a setting
  // of the global job, so it is restored after the read.
  LOAD_CurrentJob().progressInterval = 0;
  int calls = 0;
  // Listed out of order; a unit without a line table and one beyond the
  // section are passed over.
  EXPECT_EQ(Read(first + b.Bytes(),
                 {Unit(mb, static_cast<std::uint32_t>(first.size())), Unit(none, 0xFFFFFFFFu), Unit(ma, 0),
                  Unit(none, 0x10000)},
                 &calls),
            "");
  LOAD_CurrentJob().progressInterval = 1000;
  // A lower bound: two calls are enough to show that the units did not go through in a single
  // slice.
  EXPECT_GE(calls, 2);
  // The unit at offset 0 comes first although it was listed third.
  EXPECT_EQ(Rows(), (std::vector<Row>{{0x1000, 0x1001, 1, "t.c", kSeqEnd}, {0x2000, 0x2001, 1, "b.c", kSeqEnd}}));
}

// ---- Line tables of the cross compiler ----------------------------------------------------------------

std::string FixtureText(const std::string& name) {
  // Binary mode keeps the bytes of the ELF files unchanged. A file that cannot be opened gives an
  // empty text without an error here.
  std::ifstream in(LoadTest::Fixture("dwarf/lines/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the reader with the decoded listing that lies beside each program. The unit offsets and
// the place of the section come from small text files, so no ELF loading is involved.
TEST_F(DwarfLineTest, EveryRowOfTheCrossCompilerBecomesALineRecord) {
  for (const char* name : {"l20", "l32"}) {
    for (const bool headers : {true, false}) {
      SCOPED_TRACE(std::string(name) + (headers ? " with INCLUDE" : ""));
      SYMLOAD_FreeAll();
      SYMLOAD_NewProgram();
      LOAD_ResetLoadOptions();
      LOAD_Settings().includes = headers;
      std::vector<DwarfLineUnit> units;
      std::istringstream u(FixtureText(std::string(name) + ".units"));
      // Each unit is three words: its offset in the section and its low address, both hexadecimal,
      // and its name.
      for (std::string offset, low, unitName; u >> offset >> low >> unitName;) {
        ModuleRecord* m = Module(unitName, static_cast<std::uint32_t>(std::stoul(low, nullptr, 16)), 0x1FFFFFFF);
        units.push_back(Unit(m, static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)), "/fixture"));
      }
      // Also catches a units file that could not be read, which would leave the list empty and the
      // test without meaning.
      ASSERT_EQ(units.size(), 3u);
      std::istringstream sec(FixtureText(std::string(name) + ".section"));
      std::string offset, size;
      sec >> offset >> size;
      const std::string elf = FixtureText(std::string(name) + ".elf");
      if (file_) FILE_Close(file_);
      Write("l.elf", elf);
      file_ = FILE_Open(Path("l.elf").c_str(), kFileRead);
      LOAD_CurrentJob().file = file_;
      WIN_ClearMessageLine();
      const auto sectionOffset = static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16));
      const auto sectionSize = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
      // Here the section lies inside an ELF file, so its offset is not 0 as in Read(), while the
      // unit offsets still count from the start of the section.
      DWARF_SetLineSection(DwarfLineSection{sectionOffset, sectionSize, 0, false});
      DWARF_BeginLineUnits(units);
      std::uint64_t bytes = 0;
      try {
        while (DWARF_ReadLineTables(&bytes)) {
        }
      } catch (const TrapJump&) {
        ADD_FAILURE() << "trapped";
      }
      EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
      // Each byte of the section must belong to a unit that was read, so a unit passed over by
      // mistake shows up here.
      EXPECT_EQ(bytes, sectionSize);
      EXPECT_EQ(Rows(), DecodedRows(FixtureText(std::string(name) + ".decoded"), headers, true));
    }
  }
  // The sources are found through a translation of the compilation
  // directory.
  SPATH_SetTranslation("/fixture", Fixture("dwarf/lines").c_str());
  int found = 0, records = 0;
  for (const SourceFileRecord* s = SYM_CurrentProgram()->sources.head; s;
       s = static_cast<const SourceFileRecord*>(s->next)) {
    ++records;
    EXPECT_EQ(std::string(s->translatedPath).rfind("/fixture/", 0), 0u) << s->translatedPath;
    // The file comes back open and belongs to the caller, so it is closed after it is counted.
    if (BufferedFile* f = SPATH_FindSourceFile(s->translatedPath, nullptr, kFileRead)) {
      ++found;
      FILE_Close(f);
    }
  }
  // The last pass of the loop ran without INCLUDE, yet the header has its record: the option
  // decides about its rows, not about this record.
  EXPECT_EQ(records, 4);  // start.s, lmain.c, lines.h, lutil.c
  EXPECT_EQ(found, records);
  // The translation is global and would change the source paths of later tests.
  SPATH_ResetPath();
}

// ---- Damaged tables -------------------------------------------------------------------------------------

struct DamageCase {
  const char* what;
  // Builds the section when the case runs. Most cases make a unit whose lengths are right and put
  // the damage into its program; others cut or change the finished bytes.
  std::function<std::string()> section;
  // The key of the message that must be shown, or "" where the reader copes with the damage.
  const char* key;
};

TEST_F(DwarfLineTest, DamagedTablesEndWithTheirKeyInsideTheUnit) {
  // Wraps a program into a correct unit with one file, so that the program is the one thing left
  // to go wrong.
  auto unit = [](const std::string& program) {
    LineUnit u;
    u.files = {{"t.c", 0}};
    u.program = program;
    return u.Bytes();
  };
  const std::vector<DamageCase> cases = {
      {"a file name without its end",
       [] {
         LineUnit u;
         u.files = {{"t.c", 0}};
         std::string s = u.Bytes();
         // Takes away the last two numbers of the file entry and the end mark of the table. The
         // unit length in front still counts them, so the reader has to stop at the end of the
         // section.
         return s.substr(0, s.size() - 3);  // ends inside the file table
       },
       "#load_wrongitem"},
      {"a LEB128 number running past the unit", [&] { return unit(SetAddress(0x1000) + "\x02\x80\x80"); },
       "#load_wrongitem"},
      {"a LEB128 number longer than ten bytes",
       [&] { return unit(SetAddress(0x1000) + "\x02" + std::string(11, '\x80') + "\x01" + EndSequence()); },
       "#load_wrongitem"},
      {"an extended operation longer than 512 bytes inside the unit",
       [&] { return unit(std::string(1, '\0') + Uleb(600) + std::string(600, '\x01') + EndSequence()); },
       "#load_wrongitem"},
      {"an extended operation running past the unit",
       [&] { return unit(std::string(1, '\0') + Uleb(40) + "\x02\x00\x10"); }, "#load_wrongitem"},
      {"an unknown extended operation inside the unit",
       [&] { return unit(std::string("\0\x02\x07\x00", 4) + EndSequence()); }, "#load_wrongitem"},
      {"a set_address with a short operand", [&] { return unit(std::string("\0\x02\x02\x00", 4) + EndSequence()); },
       "#load_wrongitem"},
      {"a directory name of 511 characters",
       [] {
         LineUnit u;
         // With its zero byte the name takes 512 bytes.
         u.directories = {std::string(511, 'd')};
         u.files = {{"t.c", 0}};
         return u.Bytes();
       },
       "#load_wrongitem"},
      {"a line range of 0", [] {
         LineUnit u;
         u.lineRange = 0;
         u.files = {{"t.c", 0}};
         // 0x20 is not below opcodeBase and therefore a special opcode. Splitting it into address
         // and line divides by the line range, so a range of 0 has to be caught first.
         u.program = SetAddress(0x1000) + "\x20";
         return u.Bytes();
       },
       "#load_wwrongitem"},
      {"a unit length beyond the section is cut at the section",
       [&] {
         std::string s = unit(SetAddress(0x1000) + Copy() + AdvancePc(2) + EndSequence());
         // Overwrites the unit length alone. The program behind it is complete, so it is read to
         // its end and no message appears.
         s.replace(0, 4, Le32(0x7FFFFFF0));
         return s;
       },
       ""},
      {"an opcode length table beyond the unit",
       [] {
         LineUnit u;
         u.opcodeBase = 200;
         std::string s = u.Bytes();
         // The fields before the length table take 15 bytes, which leaves 25 of the 199 lengths
         // that an opcodeBase of 200 announces.
         return s.substr(0, 40);
       },
       "#load_wrongitem"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ModuleRecord* m = Module("t.c");
    EXPECT_EQ(Read(c.section(), {Unit(m, 0)}), c.key);
    if (file_) FILE_Close(file_);
    file_ = nullptr;
  }
}

TEST_F(DwarfLineTest, SourceNamesAndHeaderNames) {
  // The flag is true where the name counts as a source file. Case matters: ".H" is a header ending
  // but ".HPP" is not. A name without a dot is a source, and a dot in a directory name does not
  // count.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"a.c", true},       {"a.h", false},   {"A.H", false},   {"x.hpp", false}, {"x.HPP", true},
      {"x.inl", false},    {"x.ipp", false}, {"x.hxx", false}, {"x.tcc", false}, {"<built-in>", false},
      {"h", true},         {"", true},       {"dir.h/a.cc", true}};
  for (const auto& [name, source] : cases) EXPECT_EQ(DWARF_IsSourceName(name), source) << name;
}

}  // namespace

// ---- Through Data.LOAD.Elf -------------------------------------------------------------------------------

namespace {

// Loads whole programs with the command, so the rows also pass through the loader's merge and are
// then looked up as a user would.
class DwarfLineLoadTest : public LoadTest {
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
};

TEST_F(DwarfLineLoadTest, LoadedProgramsHoldTheRowsOfTheirLineTables) {
  // The sources beside the programs.
  SPATH_SetTranslation("/fixture", Fixture("dwarf/lines").c_str());
  for (const char* name : {"l20", "l32"}) {
    for (const bool headers : {false, true}) {
      SCOPED_TRACE(std::string(name) + (headers ? " with INCLUDE" : ""));
      const std::string file = Fixture("dwarf/lines/") + name + ".elf";
      // The line tables add no warning to those of the entries.
      ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /NOLINES"), "") << Message();
      // Serves as the baseline: a load with line tables must show exactly the same message.
      const std::string withoutLines = Message();
      ASSERT_EQ(Run("Data.LOAD.Elf " + file + (headers ? " /INCLUDE" : "")), "") << Message();
      EXPECT_EQ(Message(), withoutLines);
      // The merge sorts the line chain by address and folds rows equal in
      // address and lines.
      std::vector<Row> loaded = linetest::LineRows(SYM_ProgramAt(0)->lines.head);
      std::vector<Row> expected = DecodedRows(FixtureText(std::string(name) + ".decoded"), headers, true);
      // Both lists go through the same folding; otherwise equal rows that the merge has joined
      // would count as missing.
      linetest::FoldEqualRows(loaded);
      linetest::FoldEqualRows(expected);
      EXPECT_EQ(loaded, expected);
      // The lookups find the rows: each row that no later row at its
      // address supersedes gives the address its line (the first lookup
      // loads the sources' texts; further locations of a line are folded
      // into its record and keep the line).
      for (const Row& r : expected) {
        // Another row answers for this address, so a lookup would rightly return a different line.
        if (r.flags & kLineRowSuperseded) continue;
        const LineRecord* found = SYM_FindLineRecord(AddressValue{r.start, 0x11100000u});
        ASSERT_NE(found, nullptr) << r;
        EXPECT_EQ(SYM_RecordSourceLine(found), r.line) << r;
        EXPECT_EQ(std::string(found->source->name, found->source->nameLength), r.file) << r;
      }
    }
  }
}

TEST_F(DwarfLineLoadTest, LinePathsFindTheirRows) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/lines/l20.elf")), "") << Message();
  // The first row of each line in the tool's listing; the modules go by
  // their display names (the file names up to the dot).
  const std::vector<std::pair<const char*, std::uint32_t>> lines = {
      {"\\lmain\\12", 0x10000068}, {"\\lmain\\9", 0x1000005C}, {"\\lutil\\7", 0x10000114},
      {"\\lutil\\11", 0x1000014C}};
  for (const auto& [path, address] : lines) {
    // A path to a line gives no symbol, so the result is null even on success. The record is found
    // in the path result, and the key "##sym_isline" tells this case from a failure.
    EXPECT_EQ(SYM_ResolveSymbolPath(path), nullptr) << path;
    EXPECT_STREQ(SYM_PathResult().errorKey, "##sym_isline") << path;
    ASSERT_NE(SYM_PathResult().line, nullptr) << path;
    EXPECT_EQ(SYM_PathResult().line->start, address) << path;
  }
  // A line without code.
  SYM_ResolveSymbolPath("\\lmain\\10");
  EXPECT_STREQ(SYM_PathResult().errorKey, "##sym_lnotfnd");
}

TEST_F(DwarfLineLoadTest, NoLinesReadsNoLineTable) {
  const std::string file = Fixture("dwarf/lines/l20.elf");
  ASSERT_EQ(Run("Data.LOAD.Elf " + file + " /NOLINES"), "") << Message();
  EXPECT_EQ(SYM_ProgramAt(0)->lines.head, nullptr);
  // The modules show that the program itself was loaded, so the empty line chain is the effect of
  // the option and not of a failed load.
  EXPECT_NE(SYM_ProgramAt(0)->modules.head, nullptr);
}

}  // namespace
