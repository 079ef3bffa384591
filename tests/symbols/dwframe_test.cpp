// The ".debug_frame" reader on hand-made sections: the byte code of the
// rows and CIE records, CIEs read on demand, skipped FDEs, end rows, the
// instructions that abandon an entry, damaged entries, the byte-code bound,
// byte order, time slices and overlay pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "symbols/dwframe.h"
#include "symbols/framerule.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

// Writes seven bits per byte, lowest first, with 0x80 on each byte that has another behind it. The
// test at the end of the loop makes 0 still give one byte; 300 becomes 0xAC 0x02.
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
// The right shift keeps the sign, so a negative value settles at -1. The last byte must also show
// the sign in bit 0x40: -4 is the single byte 0x7C, but 64 needs 0xC0 0x00, since 0x40 alone would
// read back as -64.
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
// Byte order that U32 and U16 look up when they are called. A section keeps the order it was built
// with, so the flag must be set before the first Cie or Fde of a case.
bool g_big = false;
std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(g_big ? 3 - i : i)] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string U16(std::uint32_t v) {
  return g_big ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
               : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// DW_CFA_ instructions.
std::string AdvanceLoc(int d) { return B({0x40 + d}); }
// The register sits in the low six bits of the opcode, which limits it to 0..63. The reader scales
// n by the CIE's data alignment: Offset(31, 1) with -4 shows up as "5:31,-4".
std::string Offset(int reg, std::uint32_t n) { return B({0x80 + reg}) + Uleb(n); }
std::string Restore(int reg) { return B({0xC0 + reg}); }
std::string DefCfa(std::uint32_t reg, std::uint32_t off) { return B({0x0C}) + Uleb(reg) + Uleb(off); }
std::string DefCfaOffset(std::uint32_t off) { return B({0x0E}) + Uleb(off); }

// The length word does not count itself. With kCieProgram and the default arguments the body is 12
// bytes, so the CIE takes 16 and the next entry starts at 0x10.
std::string Cie(const std::string& program, int version = 1, std::uint32_t ra = 31, std::int32_t daf = -4,
                std::uint32_t caf = 1) {
  // The ID of all ones marks a CIE, and the lone NUL is an empty augmentation. The return register
  // is a raw byte up to version 2 and a ULEB number after that: 0x80 + 31 is 0x9F in the one form
  // and 0x9F 0x01 in the other.
  const std::string body = U32(0xFFFFFFFFu) + B({version}) + std::string(1, '\0') + Uleb(caf) + Sleb(daf) +
                           (version <= 2 ? B({static_cast<int>(ra)}) : Uleb(ra)) + program;
  return U32(static_cast<std::uint32_t>(body.size())) + body;
}
// The CIE pointer is an offset from the start of the section, not a distance from this entry.
// Without a program the entry takes 16 bytes.
std::string Fde(std::uint32_t cie, std::uint32_t start, std::uint32_t range, const std::string& program) {
  const std::string body = U32(cie) + U32(start) + U32(range) + program;
  return U32(static_cast<std::uint32_t>(body.size())) + body;
}

// Copied rather than cast, because operands follow one-byte codes and need not be aligned. They
// are in host order, whatever order the section had.
std::int32_t Value(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// A program in words: "12:27,0" is code 12 with register 27 and value 0;
// a description-entry reference shows the referenced program in brackets.
std::string Render(const std::uint8_t* p) {
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  // Each case must step p over exactly its operands, or an operand byte would be taken for a code.
  // An unknown code has an unknown length, so rendering stops there with "?".
  for (;;) {
    const int code = *p++;
    if (code == 0) return out;
    sep();
    out += std::to_string(code);
    switch (code) {
      case 1: case 6: case 7: case 8: case 13:
        out += ":" + std::to_string(*p++);
        break;
      // The operand is the address of the record, stored in the bytes themselves. The record's
      // program is rendered by recursion up to its own NUL.
      case 2: case 3: {
        const CieRecord* cie = nullptr;
        std::memcpy(&cie, p, sizeof cie);
        p += sizeof cie;
        out += "[" + (cie ? Render(cie->bytes) : std::string("null")) + "]";
        break;
      }
      case 5: case 12:
        out += ":" + std::to_string(p[0]) + "," + std::to_string(Value(p + 1));
        p += 5;
        break;
      case 9:
        out += ":" + std::to_string(p[0]) + "," + std::to_string(p[1]);
        p += 2;
        break;
      case 10: case 11:
        break;
      case 14: case 15:
        out += ":" + std::to_string(Value(p));
        p += 4;
        break;
      case 16:
        out += ":" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(Value(p + 2));
        p += 6;
        break;
      default:
        return out + "?";
    }
  }
}

struct Row {
  std::uint32_t address;
  std::string code;  // "end" for the row of only the NUL byte
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << std::hex << r.address << " " << r.code; }

std::vector<Row> Rows() {
  std::vector<Row> out;
  // An end row has an empty program, which Render would show as an empty string; the word "end"
  // makes it visible in the lists.
  for (const FrameRow* r : SYMLOAD_FrameRowsOf(SYM_CurrentProgram()))
    out.push_back(Row{r->address, r->code[0] ? Render(r->code) : "end"});
  return out;
}

const std::string kCieProgram = DefCfa(27, 0);
// Code 1 carries the return register 31, and code 12 comes from DefCfa(27, 0). The text stands
// only in the first row of an FDE; rows behind an advance hold just their changes.
const std::string kCieText = "2[1:31 12:27,0]";

class DwarfFrameTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    ELF_ResetLoadSettings();
    LOAD_ResetLoadOptions();
    g_big = false;
  }
  void TearDown() override {
    g_big = false;
    if (file_) FILE_Close(file_);
    LOAD_CurrentJob().file = nullptr;
    DWARF_EndFrameTable();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // Reads the section into a fresh program: the message key shown ("" none).
  std::string Read(const std::string& section, std::uint32_t bufferSize = kFrameBufferSize, int* calls = nullptr,
                   const DwarfOverlayEntry* overlays = nullptr) {
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    // The file of the last call is closed before the same path is written anew; TearDown closes
    // the final one.
    if (file_) FILE_Close(file_);
    // The four bytes "head" move the section to file offset 4, while CIE pointers and overlay
    // offsets stay relative to the section. A reader that mixed up the two bases would miss by 4.
    Write("frame.bin", "head" + section);
    file_ = FILE_Open(Path("frame.bin").c_str(), kFileRead);
    LOAD_CurrentJob().file = file_;
    LOAD_CurrentJob().withWarnings = false;  // each section is a load of its own
    WIN_ClearMessageLine();
    std::vector<std::uint8_t> buffer(bufferSize);
    int n = 0;
    try {
      DWARF_SetFrameSection(
          DwarfFrameSection{4, static_cast<std::uint32_t>(section.size()), 0, g_big, 0x11100000u, overlays});
      DWARF_BeginFrameTable();
      // Counts the calls of DWARF_ReadFrameTable, including the last one, which returns false or
      // traps. A trap before the first call leaves n at 0.
      for (++n; DWARF_ReadFrameTable(buffer.data(), bufferSize); ++n) {
      }
    } catch (const TrapJump&) {
    }
    if (calls) *calls = n;
    return std::string(WIN_MessageHelpKey());
  }
  BufferedFile* file_ = nullptr;
};

TEST_F(DwarfFrameTest, EntriesBecomeRowsOfByteCode) {
  struct Case {
    const char* what;
    std::string section;
    std::vector<Row> rows;
    bool keepZero = false;
  };
  const std::string cie = Cie(kCieProgram);
  // Each CIE is at offset 0, where Fde(0, ...) finds it. In the first case two advances of 4 give
  // 0x1004 and 0x1008, and the range 0x20 puts the end row at 0x1020. With code alignment 4,
  // advances of 3, 0x100 and 0x1000 move by 0xC, 0x400 and 0x4000, but set_loc takes its address
  // unscaled. Signed factors are multiplied by -4, so Sleb(-2) gives 8, while the offset in a
  // val_expression stays as it is.
  const Case cases[] = {
      {"rows at each advance, an end row behind the last",
       cie + Fde(0, 0x1000, 0x20, AdvanceLoc(4) + DefCfaOffset(16) + AdvanceLoc(4) + Offset(31, 1) + Offset(28, 2)),
       {{0x1000, kCieText}, {0x1004, "14:16"}, {0x1008, "5:31,-4 5:28,-8"}, {0x1020, "end"}}},
      {"no end row when the rows reach the end",
       cie + Fde(0, 0x1000, 8, AdvanceLoc(8) + Restore(31)), {{0x1000, kCieText}, {0x1008, "6:31"}}},
      {"an end row when remember_state was seen and is balanced",
       cie + Fde(0, 0x1000, 8, B({0x0A}) + AdvanceLoc(8) + B({0x0B})),
       {{0x1000, kCieText + " 10"}, {0x1008, "11"}, {0x1008, "end"}}},
      {"advance_loc and advance_loc4 by 0 change nothing, advance_loc1 by 0 ends the row",
       cie + Fde(0, 0x1000, 0x10, DefCfaOffset(4) + AdvanceLoc(0) + B({4}) + U32(0) + DefCfaOffset(8) + B({2, 0}) +
                                     DefCfaOffset(12)),
       {{0x1000, kCieText + " 14:4 14:8"}, {0x1000, "14:12"}, {0x1010, "end"}}},
      {"wide advances and set_loc, scaled by the code alignment",
       Cie(kCieProgram, 1, 31, -4, 4) +
           Fde(0, 0x1000, 0x100000, B({2, 3}) + DefCfaOffset(4) + B({3}) + U16(0x100) + DefCfaOffset(8) + B({4}) +
                                      U32(0x1000) + DefCfaOffset(12) + B({1}) + U32(0x80000) + DefCfaOffset(16)),
       {{0x1000, kCieText}, {0x100C, "14:4"}, {0x140C, "14:8"}, {0x540C, "14:12"}, {0x80000, "14:16"},
        {0x101000, "end"}}},
      {"register numbers from 32 on become 83",
       cie + Fde(0, 0x1000, 4, Offset(40, 1) + B({5}) + Uleb(300) + Uleb(2) + B({7}) + Uleb(32) + B({9, 33, 3})),
       {{0x1000, kCieText + " 5:83,-4 5:83,-8 7:83 9:83,3"}, {0x1004, "end"}}},
      {"the forms of each rule",
       cie + Fde(0, 0x1000, 4,
                 B({0x11, 17}) + Sleb(-2) + B({0x12, 27}) + Sleb(-4) + B({0x13}) + Sleb(-3) + B({0x0D, 28}) +
                     B({0x06, 17, 0x07, 5, 0x08, 6, 0x09, 7, 8}) + B({0x16, 18, 2, 0x8B}) + Sleb(8) +
                     B({0x16, 19, 3, 0x13, 0x8B}) + Sleb(-16) + B({0x05, 20, 3, 0})),
       {{0x1000, kCieText + " 5:17,8 12:27,16 14:12 13:28 6:17 7:5 8:6 9:7,8 16:18,18,8 16:19,19,-16 5:20,-12"},
        {0x1004, "end"}}},
      {"an FDE with an empty range has no rows", cie + Fde(0, 0x1000, 0, DefCfaOffset(4)), {}},
      {"an FDE whose range wraps has no rows", cie + Fde(0, 0xFFFFFFF0u, 0x20, DefCfaOffset(4)), {}},
      {"an FDE at 0 has no rows", cie + Fde(0, 0, 0x10, DefCfaOffset(4)), {}},
      {"an FDE at 0 has rows with ZEROSYM", cie + Fde(0, 0, 0x10, DefCfaOffset(4)),
       {{0, kCieText + " 14:4"}, {0x10, "end"}}, true},
      {"a CIE of version 3 has its return register as a number",
       Cie(kCieProgram, 3, 0x80 + 31) + Fde(0, 0x1000, 4, ""), {{0x1000, "2[1:83 12:27,0]"}, {0x1004, "end"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for every case, false included, because Read renews the program but not the settings.
    ELF_Settings().keepZero = c.keepZero;
    EXPECT_EQ(Read(c.section), "");
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(DwarfFrameTest, ACieBehindItsFdeIsReadOnDemandAndAgainInPlace) {
  // The FDE refers to the CIE behind it; a second FDE follows the CIE.
  const std::string fde = Fde(0, 0x1000, 8, DefCfaOffset(8));
  // The CIE lies behind one FDE of 18 bytes. The size can be measured on a sample with another
  // pointer, since that field is four bytes wide whatever its value.
  const auto cieOffset = static_cast<std::uint32_t>(fde.size());
  const std::string section = Fde(cieOffset, 0x1000, 8, DefCfaOffset(8)) + Cie(kCieProgram, 1, 30) +
                              Fde(cieOffset, 0x2000, 8, DefCfaOffset(16));
  EXPECT_EQ(Read(section), "");
  EXPECT_EQ(Rows(), (std::vector<Row>{{0x1000, "2[1:30 12:27,0] 14:8"},
                                      {0x1008, "end"},
                                      {0x2000, "2[1:30 12:27,0] 14:16"},
                                      {0x2008, "end"}}));
  // Both refer to the one record.
  const std::vector<FrameRow*> rows = SYMLOAD_FrameRowsOf(SYM_CurrentProgram());
  ASSERT_GE(rows.size(), 3u);
  const FrameRow* first = rows[0];
  const FrameRow* second = rows[2];
  // Byte 0 is the code, and the address of the record follows. Equal addresses show that meeting
  // the CIE again in file order made no second record; equal text would not prove that.
  EXPECT_EQ(std::memcmp(first->code + 1, second->code + 1, kFrameReferenceSize), 0);
}

TEST_F(DwarfFrameTest, BadEntriesWarnOrEndTheLoad) {
  struct Case {
    const char* what;
    std::string section;
    std::string key;
    std::vector<Row> rows;
  };
  const std::string cie = Cie(kCieProgram);
  const std::string next = Fde(0, 0x2000, 4, DefCfaOffset(4));
  // A good FDE behind the bad entry shows whether reading went on: after a warning its rows are
  // there, after an error they are missing. One case puts it in front, so its rows stay.
  const std::vector<Row> nextRows = {{0x2000, kCieText + " 14:4"}, {0x2004, "end"}};
  auto with = [&](std::vector<Row> rows) {
    rows.insert(rows.end(), nextRows.begin(), nextRows.end());
    return rows;
  };
  // "#load_wwrongitem" is the warning: the rest of the entry is dropped, rows finished before
  // stay, and there is no end row. The other keys end the load. The CIE takes 16 bytes, so pointer
  // 0x10 hits the FDE behind it; with one FDE of 16 bytes the section is 0x20 long, and 0x1C
  // leaves four bytes to read.
  const Case cases[] = {
      {"DW_CFA_expression drops the rest of its entry",
       cie + Fde(0, 0x1000, 0x10, AdvanceLoc(4) + DefCfaOffset(8) + B({0x10, 1, 1, 0x50}) + AdvanceLoc(4)) + next,
       "#load_wwrongitem", with({{0x1000, kCieText}})},
      {"DW_CFA_def_cfa_expression", cie + Fde(0, 0x1000, 0x10, B({0x0F, 1, 0x50})) + next, "#load_wwrongitem",
       with({})},
      {"DW_CFA_val_offset", cie + Fde(0, 0x1000, 0x10, B({0x14, 1, 1})) + next, "#load_wwrongitem", with({})},
      {"a vendor instruction", cie + Fde(0, 0x1000, 0x10, B({0x2D})) + next, "#load_wwrongitem", with({})},
      {"an operand past the entry", cie + Fde(0, 0x1000, 0x10, B({0x04, 1, 0})) + next, "#load_wwrongitem",
       with({})},
      {"a number past the entry", cie + Fde(0, 0x1000, 0x10, B({0x0E, 0x80})) + next, "#load_wwrongitem",
       with({})},
      {"an unknown instruction in a CIE leaves its FDE without CIE",
       Cie(B({0x10, 1, 0})) + Fde(0, 0x1000, 4, ""), "#load_wrongitem", {}},
      {"a val_expression of another form", cie + Fde(0, 0x1000, 4, B({0x16, 18, 2, 0x70, 8})), "#load_wrongitem",
       {}},
      {"a val_expression with more behind its offset", cie + Fde(0, 0x1000, 4, B({0x16, 18, 3, 0x8B, 8, 0x96})),
       "#load_wrongitem", {}},
      {"a val_expression block of more than 255 bytes",
       cie + Fde(0, 0x1000, 4, B({0x16, 18}) + Uleb(256) + std::string(256, '\x96')), "#load_wrongitem", {}},
      {"a badly padded number", cie + Fde(0, 0x1000, 4, B({0x0E, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05})),
       "#load_wrongitem", {}},
      {"an FDE whose CIE pointer points at an FDE", cie + next + Fde(0x10, 0x1000, 4, ""), "#load_wrongitem",
       nextRows},
      {"an FDE whose CIE pointer points at itself", Fde(0, 0x1000, 4, ""), "#load_wrongitem", {}},
      {"a CIE pointer beyond the section", cie + Fde(0x100000, 0x1000, 4, ""), "#load_typeov", {}},
      {"a CIE pointer into the section's last bytes", cie + Fde(0x1C, 0x1000, 4, ""), "#load_wrongitem", {}},
      {"an entry too short for its header", cie + U32(8) + U32(0) + U32(0x1000), "#load_wrongitem", {}},
      {"a section ending inside an entry header", cie + U32(20) + U32(0), "#load_wrongitem", {}},
      {"a CIE without the end of its augmentation", U32(6) + U32(0xFFFFFFFFu) + B({1, 'z'}), "#load_wrongitem", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.section), c.key);
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(DwarfFrameTest, ARowOfMoreByteCodeThanTheBufferHoldsIsDropped) {
  // 40 bytes of room: the CIE's 8 bytes and FDEs of up to 40.
  constexpr std::uint32_t kBuffer = kFrameBufferReserve + 40;
  std::string many;
  // The eight fill the 40 bytes by themselves, which leaves no place for the CIE reference in
  // front of them. Only this FDE is dropped; the next one must come through.
  for (int i = 0; i < 8; ++i) many += DefCfaOffset(4);  // 5 bytes each
  const std::string section = Cie(kCieProgram) + Fde(0, 0x1000, 4, many) + Fde(0, 0x2000, 4, DefCfaOffset(8));
  EXPECT_EQ(Read(section, kBuffer), "#load_wwrongitem");
  EXPECT_EQ(Rows(), (std::vector<Row>{{0x2000, kCieText + " 14:8"}, {0x2004, "end"}}));
  // A CIE read on demand is built behind the reserve, with the same room
  // less the reserve: this one needs 20 bytes.
  std::string cieMany;
  // Two bytes for the return register and 3 * 6 for these make 20, so room for 19 must fail. It
  // fails with an error and not a warning, as the FDE is left without its CIE.
  for (int i = 0; i < 3; ++i) cieMany += DefCfa(27, 4);  // 6 bytes each
  const std::string fde = Fde(0, 0x1000, 4, "");
  const auto at = static_cast<std::uint32_t>(fde.size());
  EXPECT_EQ(Read(Fde(at, 0x1000, 4, "") + Cie(cieMany), 2 * kFrameBufferReserve + 19), "#load_wrongitem");
  EXPECT_EQ(Read(Fde(at, 0x1000, 4, "") + Cie(cieMany), 2 * kFrameBufferReserve + 20), "");
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(DwarfFrameTest, BigEndianSectionsReadTheSame) {
  const std::vector<Row> rows = {{0x1000, kCieText}, {0x1004, "14:16"}, {0x1204, "5:31,-4"}, {0x1300, "end"}};
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    g_big = big;
    // Built inside the loop, after g_big is set. In the wrong order the operand 0x200 would read
    // as 2 and put the third row at 0x1006 instead of 0x1204.
    const std::string program = AdvanceLoc(4) + DefCfaOffset(16) + B({3}) + U16(0x200) + Offset(31, 1);
    EXPECT_EQ(Read(Cie(kCieProgram) + Fde(0, 0x1000, 0x300, program)), "");
    EXPECT_EQ(Rows(), rows);
  }
}

TEST_F(DwarfFrameTest, TimeSlicesEndBetweenEntries) {
  std::string section = Cie(kCieProgram);
  std::vector<Row> rows;
  // The FDEs are 0x10 apart but cover 8 bytes, so each one gets its own end row, 60 rows in all.
  for (std::uint32_t i = 0; i < 30; ++i) {
    section += Fde(0, 0x1000 + i * 0x10, 8, DefCfaOffset(i));
    rows.push_back({0x1000 + i * 0x10, kCieText + " 14:" + std::to_string(i)});
    rows.push_back({0x1008 + i * 0x10, "end"});
  }
  const std::uint32_t keep = LOAD_CurrentJob().progressInterval;
  // An interval of 0 makes the reader hand back control between entries. The rows must come out
  // with none lost or doubled at a break.
  LOAD_CurrentJob().progressInterval = 0;
  int calls = 0;
  EXPECT_EQ(Read(section, kFrameBufferSize, &calls), "");
  LOAD_CurrentJob().progressInterval = keep;
  EXPECT_GT(calls, 1);
  EXPECT_EQ(Rows(), rows);
}

TEST_F(DwarfFrameTest, OverlayPagesOfTheInitialLocationsGoIntoTheRowsAccess) {
  const std::string cie = Cie(kCieProgram);
  const std::string fde = Fde(0, 0x1000, 4, "");
  // An overlay entry names the initial location by its section offset, 8 bytes into the FDE,
  // behind the length and the CIE pointer. With 16 bytes for each entry, first is 24 and second is
  // 40.
  const auto first = static_cast<std::uint32_t>(cie.size() + 8);
  const auto second = static_cast<std::uint32_t>(cie.size() + fde.size() + 8);
  // An entry between the two fields is passed over with a warning.
  const DwarfOverlayEntry pages[] = {{first, 5}, {first + 4, 9}, {second, 7}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(Read(cie + fde + Fde(0, 0x2000, 4, "") + Fde(0, 0x3000, 4, ""), kFrameBufferSize, nullptr, pages),
            "!!missed an overlay page entry in '.debug_frame'");
  // An end row takes the access of its FDE, hence the pairs. The page goes into the low bits of
  // 0x11100000; the third FDE has no page and keeps that value.
  std::vector<AccessWord> access;
  for (const FrameRow* r : SYMLOAD_FrameRowsOf(SYM_CurrentProgram())) access.push_back(r->access);
  EXPECT_EQ(access, (std::vector<AccessWord>{0x11100005u, 0x11100005u, 0x11100007u, 0x11100007u, 0x11100000u,
                                             0x11100000u}));
}

}  // namespace
