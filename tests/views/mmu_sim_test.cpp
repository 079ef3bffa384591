// The MMU group on the built-in simulator with its MMU model: page tables
// in the "LINUX" layout built in target memory and scanned into the
// translation table, logical reads through it, the walker's edge cases,
// table clean-up, the space-id list and the TLB window over entries that a
// program wrote with wrctl.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "cpu/mmu.h"
#include "emu/emurun.h"
#include "emu/litecache.h"
#include "emu/mmuwalk.h"
#include "emu/simcore.h"
#include "simul/simul.h"
#include "symbols/symlife.h"
#include "tests/support/sim_debugger.h"
#include "views/mmucmd.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr AccessWord kData = 0x21100000u;
constexpr std::uint32_t kPgd = 0x10000;    // first-level table (physical)
constexpr std::uint32_t kPte = 0x11000;    // second-level table for 0x00400000 (physical)
constexpr std::uint32_t kFlagsRwc = 0x01C00000u;  // C, R, W

class MmuSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Option SIMMMU 0x815"), "");
    ASSERT_EQ(Run("SYStem.Option MMUSPACES ON"), "");
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static void PokeWord(std::uint32_t physical, std::uint32_t value) {
    ASSERT_EQ(SIMUL_BusWrite(0, physical, 4, 5, value), 1) << std::hex << physical;
  }
  static void PokeByte(std::uint32_t physical, std::uint32_t value) {
    ASSERT_EQ(SIMUL_BusWrite(0, physical, 1, 5, value), 1) << std::hex << physical;
  }
  // Clears a table page of target memory.
  static void ClearPage(std::uint32_t physical) {
    for (std::uint32_t i = 0; i < 0x1000; i += 4) PokeWord(physical + i, 0);
  }
  // The table of the tests: logical 0x00400000-0x00402FFF over physical
  // 0x20000, 0x21000 (one run) and 0x30000; the first-level entry holds the
  // kernel address of the second-level table.
  static void BuildTable() {
    ClearPage(kPgd);
    ClearPage(kPte);
    PokeWord(kPgd + 1 * 4, 0xC0000000u | kPte);
    PokeWord(kPte + 0 * 4, 0x20 | kFlagsRwc);
    PokeWord(kPte + 1 * 4, 0x21 | kFlagsRwc);
    PokeWord(kPte + 2 * 4, 0x30 | kFlagsRwc);
  }
  static std::vector<std::uint8_t> ReadLogical(std::uint32_t offset, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    const AddressValue at{offset, kData};
    EXPECT_EQ(LITECACHE_Read(&at, bytes.data(), count), 1);
    return bytes;
  }
};

TEST_F(MmuSimTest, ScannedLinuxTableServesLogicalReadsAndIsListed) {
  BuildTable();
  for (std::uint32_t i = 0; i < 8; ++i) {
    PokeByte(0x20000 + i, 0x10 + i);
    PokeByte(0x21000 + i, 0x20 + i);
    PokeByte(0x30000 + i, 0x30 + i);
  }
  ASSERT_EQ(Run("MMU.FORMAT LINUX A:0x10000"), "");
  ASSERT_EQ(Run("MMU.SCAN 0x0--0x7FFFFFFF"), "");
  ASSERT_EQ(Run("MMU.ON"), "");
  const std::vector<std::string> list = MMU_TableListLines(false);
  ASSERT_GE(list.size(), 3u);
  // Two entries: the run of two pages and the single third page, then the
  // common range that LINUX sets.
  std::string all;
  for (const std::string& l : list) all += l + "\n";
  EXPECT_NE(all.find("00400000--00401FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("00020000--00021FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("00402000--00402FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("00030000--00030FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("COMMON"), std::string::npos) << all;
  EXPECT_EQ(ReadLogical(0x400000, 4), (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(ReadLogical(0x401004, 4), (std::vector<std::uint8_t>{0x24, 0x25, 0x26, 0x27}));
  EXPECT_EQ(ReadLogical(0x402000, 2), (std::vector<std::uint8_t>{0x30, 0x31}));
  EXPECT_EQ(MMU_StateText(), "mmu translation: ON");
}

// Without a scan beforehand, a logical read finds its page through the
// automatic scan or the per-address walk of the scan modes.
TEST_F(MmuSimTest, ScanModesFindPagesOnAMiss) {
  struct Mode {
    const char* command;
    const char* state;
    bool fillsTable;  // the read leaves translation entries behind
  };
  const std::vector<Mode> modes = {
      {"MMU.AutoSCAN ON", "mmu translation: ON autoscan: ON", true},
      {"MMU.TableWalk ON", "mmu translation: ON tablewalk: ON", false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.command);
    ASSERT_EQ(Run("MMU.RESet"), "");
    BuildTable();
    PokeByte(0x30004, 0x5A);
    ASSERT_EQ(Run("MMU.FORMAT LINUX A:0x10000"), "");
    ASSERT_EQ(Run("MMU.ON"), "");
    ASSERT_EQ(Run(m.command), "");
    EXPECT_EQ(MMU_StateText(), m.state);
    LITECACHE_Reset();
    EXPECT_EQ(ReadLogical(0x402004, 1), std::vector<std::uint8_t>{0x5A});
    EXPECT_EQ(!MMU_LogicalIndex().empty(), m.fillsTable);
  }
}

TEST_F(MmuSimTest, LinuxFormatNeedsSpaces) {
  ASSERT_EQ(Run("SYStem.Option MMUSPACES OFF"), "");
  EXPECT_EQ(Run("MMU.FORMAT LINUX A:0x10000"), "##cbf_invcomb");
  EXPECT_EQ(Run("MMU.FORMAT STD A:0x10000"), "");
}

// One walker case: the second-level word of logical page 0x00400000 (or of
// no table at all), the address walked, and what the walker must report.
struct WalkCase {
  std::string name;
  bool firstLevel;            // the first-level entry of 0x00400000 is set
  std::uint32_t secondWord;   // the second-level entry of the page
  int format;
  std::uint32_t offset;
  bool mapped;
  std::uint32_t physical;
  std::uint32_t step;
  bool readsTables;
};

TEST_F(MmuSimTest, WalkerCases) {
  const std::vector<WalkCase> cases = {
      {"mapped page", true, 0x20 | kFlagsRwc, kMmuFormatLinux, 0x400123, true, 0x20123, 0x1000, true},
      {"a zero entry is unmapped", true, 0, kMmuFormatLinux, 0x400123, false, 0, 0x1000, true},
      {"any non-zero entry maps, flags or not", true, 0x5, kMmuFormatLinux26, 0x400010, true, 0x5010, 0x1000, true},
      {"no first-level entry skips 4 MB", false, 0, kMmuFormatLinux, 0x400123, false, 0, 0x400000, true},
      {"STD reads no second level", true, 0x20, kMmuFormatStd, 0x400123, false, 0, 0x400000, true},
      {"kernel addresses read no table", true, 0x20, kMmuFormatLinux, 0xC1234567u, true, 0x01234567u, 0x1000, false},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPage(kPgd);
    ClearPage(kPte);
    if (c.firstLevel) PokeWord(kPgd + 4, 0xC0000000u | kPte);
    PokeWord(kPte, c.secondWord);
    LITECACHE_Reset();
    MmuWalker w;
    ASSERT_EQ(MMU_WalkerInit(w, 16, {kPgd, 0x61100000u}, 0, -1, c.format, false), 1);
    AddressValue out;
    ASSERT_EQ(MMU_WalkerStep(w, {c.offset, kData}, &out), 1);
    EXPECT_EQ(w.mapped, c.mapped);
    if (c.mapped) {
      EXPECT_EQ(out.offset, c.physical);
    }
    EXPECT_EQ(w.step, c.step);
    EXPECT_EQ(w.readFirst, c.readsTables);
  }
}

TEST_F(MmuSimTest, StdScanAddsOnlyTheKernelEntries) {
  BuildTable();
  ASSERT_EQ(Run("MMU.FORMAT STD A:0x10000"), "");
  ASSERT_EQ(Run("MMU.SCANALL"), "");
  ASSERT_EQ(MMU_LogicalIndex().size(), 2u);
  EXPECT_EQ(MMU_LogicalIndex()[0]->logicalStart, 0xC0000000u);
  EXPECT_EQ(MMU_LogicalIndex()[1]->logicalStart, 0xE0000000u);
  EXPECT_TRUE(MMU_TranslationOn());
}

TEST_F(MmuSimTest, SecondScanOwnsTheReverseLookupAndCleanupRemovesThePairs) {
  BuildTable();
  ASSERT_EQ(Run("MMU.FORMAT LINUX A:0x10000"), "");
  ASSERT_EQ(Run("MMU.SCAN 0x0--0x7FFFFFFF"), "");
  const std::size_t once = MMU_LogicalIndex().size();
  ASSERT_EQ(Run("MMU.SCAN 0x0--0x7FFFFFFF"), "");
  EXPECT_EQ(MMU_LogicalIndex().size(), 2 * once);
  // Every physical page has one reverse entry, the one of the second scan.
  EXPECT_EQ(MMU_PhysicalIndex().size(), once);
  const std::vector<MmuTableEntry*> all = MMU_AllEntries();
  for (std::size_t i = 0; i < once && i < all.size(); ++i) {
    if (all[i]->kind != kMmuKindDeleted) {
      EXPECT_EQ(all[i]->kind, kMmuKindLogical) << i;
    }
  }
  ASSERT_EQ(Run("MMU.CLEANUP"), "");
  EXPECT_EQ(MMU_LogicalIndex().size(), once);
  ASSERT_EQ(Run("MMU.ON"), "");
  const AddressValue physical{0x21010, kData | kAccessA};
  AddressValue logical;
  ASSERT_EQ(MMU_ResolveSpaceId(&physical, &logical), 0);
  EXPECT_EQ(logical.offset, 0x401010u);
}

TEST_F(MmuSimTest, SpaceIdListKeepsDuplicatesAndTaskTablesNeedAnEntry) {
  ASSERT_EQ(Run("MMU.CreateID D:0x5:0x0 A:0x10000"), "");
  ASSERT_EQ(Run("MMU.CreateID D:0x5:0x0 A:0x20000"), "");
  ASSERT_EQ(MMU_SpaceIdLines().size(), 3u);
  ASSERT_EQ(Run("MMU.DeleteID D:0x5:0x0"), "");
  const std::vector<std::string> lines = MMU_SpaceIdLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "0005   00020000");
  MmuWalker w;
  EXPECT_EQ(MMU_WalkerInit(w, 16, {}, 7, -1, kMmuFormatLinux, true), 116);
  EXPECT_EQ(MMU_WalkerInit(w, 16, {}, 5, -1, kMmuFormatLinux, true), 1);
  EXPECT_EQ(w.base.offset, 0x20000u);
}

TEST_F(MmuSimTest, CommandsEditTheTable) {
  struct Step {
    const char* line;
    const char* key;
  };
  const std::vector<Step> steps = {
      {"MMU.Create 0x1000--0x1FFF A:0x80000", ""},
      {"MMU.TRANS 0x4000--0x4FFF", ""},
      {"MMU.PROTECT 0x6000--0x6FFF", ""},
      {"MMU.COMMON 0x1--0x2 0x3--0x4 0x5--0x6", "##cbf_serror"},
  };
  for (const Step& s : steps) EXPECT_EQ(Run(s.line), s.key) << s.line;
  const std::vector<std::string> list = MMU_TableListLines(false);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_NE(list[1].find("00080000--00080FFF"), std::string::npos) << list[1];
  EXPECT_NE(list[2].find("transparent"), std::string::npos) << list[2];
  EXPECT_NE(list[3].find("protected"), std::string::npos) << list[3];
  EXPECT_EQ(MMU_TableListLines(true).size(), 2u);
  ASSERT_EQ(Run("MMU.ON"), "");
  AddressValue out;
  const AddressValue in{0x1010, kData};
  MMU_TranslateLogical(&in, &out, nullptr, nullptr, 0);
  EXPECT_EQ(out.offset, 0x80010u);
  // PROTECT without a range only switches protection on.
  ASSERT_EQ(Run("MMU.PROTECT"), "");
  EXPECT_EQ(MMU_TableListLines(false).size(), 4u);
  EXPECT_EQ(MMU_StateText(), "mmu translation: ON protection: ON");
  ASSERT_EQ(Run("MMU.Delete 0x1000--0x1FFF"), "");
  EXPECT_EQ(MMU_TableListLines(false).size(), 3u);
  ASSERT_EQ(Run("MMU.RESet"), "");
  EXPECT_EQ(MMU_TableListLines(false).size(), 1u);
  EXPECT_EQ(MMU_StateText(), "mmu translation: OFF");
}

TEST_F(MmuSimTest, CreateWithoutPhysicalSideNeedsALinearTranslation) {
  ASSERT_EQ(Run("MMU.Create 0x1000--0x1FFF A:0x80000"), "");
  ASSERT_EQ(Run("MMU.Create 0x3000--0x3FFF A:0x90000"), "");
  // Inside one entry: linear, so an alias is made.
  EXPECT_EQ(Run("MMU.Create 0x1100--0x11FF /Logical"), "");
  // Across two entries: the ends do not translate the same distance apart.
  EXPECT_EQ(Run("MMU.Create 0x1800--0x38FF"), "##emu_invmmuc");
}

// MMU.Delete with only an access word removes the entries that overlap the
// whole space in that access word (its space id; every class here serves
// all classes); without an argument everything goes.
TEST_F(MmuSimTest, DeleteByAccessWordKeepsOtherSpaces) {
  struct SpaceMode {
    SpaceMode() { SYM_SetSpaceMode(1); }
    ~SpaceMode() { SYM_SetSpaceMode(0); }
  } spaces;
  struct Case {
    const char* line;
    std::vector<std::string> left;  // the logical starts listed afterwards
    bool guardCleared;
  };
  const std::vector<Case> cases = {
      {"MMU.Delete D:", {"D:0012:00001000", "D:0034:00003000"}, true},
      {"MMU.Delete D:0x12:0x1000", {"D:0034:00003000"}, false},
      {"MMU.Delete", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Run("MMU.RESet"), "");
    ASSERT_EQ(Run("MMU.Create D:0x12:0x1000--0x12:0x1FFF A:0x80000"), "");
    ASSERT_EQ(Run("MMU.Create D:0x34:0x3000--0x34:0x3FFF A:0x90000"), "");
    ASSERT_EQ(MMU_TableListLines(false).size(), 3u);
    MMU_State().scanGuard = true;
    ASSERT_EQ(Run(c.line), "");
    const std::vector<std::string> list = MMU_TableListLines(false);
    ASSERT_EQ(list.size(), c.left.size() + 1);
    for (std::size_t i = 0; i < c.left.size(); ++i)
      EXPECT_NE(list[i + 1].find(c.left[i]), std::string::npos) << list[i + 1];
    EXPECT_EQ(MMU_State().scanGuard, !c.guardCleared);
  }
}

TEST_F(MmuSimTest, TlbRowsUnlockOnlyWithAnMmu) {
  EXPECT_EQ(Run("MMU.ITLB"), "##cbf_invcomm");
  EXPECT_EQ(Run("MMU.TLB"), "");
  ASSERT_EQ(Run("SYStem.Down"), "");
  ASSERT_EQ(Run("SYStem.Option SIMMMU 0"), "");
  EXPECT_EQ(Run("MMU.TLB"), "##cbf_invcomm");
}

std::string HexText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// wrctl ctlN, rA
std::uint32_t Wrctl(int n, int ra) {
  return (static_cast<std::uint32_t>(ra) << 27) | (0x2Eu << 11) | (static_cast<std::uint32_t>(n) << 6) | 0x3A;
}

TEST_F(MmuSimTest, TlbWindowShowsEntriesWrittenByTheProgram) {
  // At kernel address 0xC0001000 (physical 0x1000, untranslated): three
  // entries written through pteaddr, tlbmisc and tlbacc.
  struct Written {
    std::uint32_t vpn, pid, way, acc;
  };
  const std::vector<Written> written = {
      {0x00400, 0x12, 0, 0x00000020u | (0x1Fu << 20)},  // G X W R C
      {0x00401, 0x34, 1, 0x00000021u | (0x0Cu << 20)},  // W R
      {0x00402, 0x56, 0, 0x00000030u | (0x10u << 20)},  // C
  };
  std::uint32_t pc = 0x1000;
  for (const Written& w : written) {
    (void)w;
    PokeWord(pc, Wrctl(8, 2));
    PokeWord(pc + 4, Wrctl(10, 3));
    PokeWord(pc + 8, Wrctl(9, 4));
    pc += 12;
  }
  ASSERT_EQ(Run("Register.Set PC 0xC0001000"), "");
  for (const Written& w : written) {
    ASSERT_EQ(Run("Register.Set R2 " + HexText(w.vpn << 2)), "");
    ASSERT_EQ(Run("Register.Set R3 " + HexText((w.way << 20) | (w.pid << 4) | (1u << 18))), "");
    ASSERT_EQ(Run("Register.Set R4 " + HexText(w.acc)), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EMU_StepOnce(), 1);
  }
  MMU_InvalidateViews();
  const std::vector<std::string> lines = MMU_TlbLines(0);
  // 32 entries in 16 lines of 2 ways.
  ASSERT_EQ(lines.size(), 33u);
  // Entry = line * 2 + way; line = vpn AND 15.
  const std::string e0 = lines[1 + 0 * 2 + 0];
  const std::string e1 = lines[1 + 1 * 2 + 1];
  const std::string e2 = lines[1 + 2 * 2 + 0];
  EXPECT_NE(e0.find("00400000--00400FFF"), std::string::npos) << e0;
  EXPECT_NE(e0.find("00020000--00020FFF"), std::string::npos) << e0;
  EXPECT_NE(e0.find(" 00  00  0012   G X W R C"), std::string::npos) << e0;
  EXPECT_NE(e1.find(" 01  01  0034       W R  "), std::string::npos) << e1;
  EXPECT_NE(e2.find(" 02  00  0056           C"), std::string::npos) << e2;
  // An entry never written keeps its page above 0x80000000: only its raw
  // words are shown.
  const std::string unused = lines[1 + 7 * 2];
  EXPECT_EQ(unused.find("--"), std::string::npos) << unused;
  EXPECT_NE(unused.find("FFFFF"), std::string::npos) << unused;
  // The raw words are what the simulator holds for the entry.
  EXPECT_NE(e1.find("00001004 00C00021 00140340"), std::string::npos) << e1;
}

TEST_F(MmuSimTest, PageTableDumpAndListShowTheWalk) {
  BuildTable();
  // A fourth page whose entry has other low bits: a run of its own.
  PokeWord(kPte + 3 * 4, 0x31 | kFlagsRwc | 0x5);
  ASSERT_EQ(Run("MMU.FORMAT LINUX A:0x10000"), "");
  EXPECT_EQ(Run("MMU.DUMP"), "");
  EXPECT_EQ(Run("MMU.PageTable"), "");
  EXPECT_EQ(Run("MMU.PageTable.List 0x0--0x00BFFFFF"), "");
  const std::vector<std::string> dump = MMU_PageTableLines(0x003FF000, 0x00401FFF, false);
  ASSERT_EQ(dump.size(), 4u);
  // A page of an empty first-level entry: only the first level walked.
  EXPECT_NE(dump[1].find("00010000[000]=00000000"), std::string::npos) << dump[1];
  EXPECT_EQ(dump[1].find("00011000"), std::string::npos) << dump[1];
  // A mapped page: both levels and the flags.
  EXPECT_NE(dump[2].find("00010004[001]=C0011000 00011000[000]=01C00020"), std::string::npos) << dump[2];
  EXPECT_NE(dump[2].find("C R W"), std::string::npos) << dump[2];
  const std::vector<std::string> list = MMU_PageTableLines(0x0, 0x00BFFFFF, true);
  // Unmapped stretches are one line each, over 4 MB steps and 4 KB pages
  // alike; mapped pages share a line only when their offsets and the low 12
  // bits of their entries are equal, which the frame numbers here never
  // are.
  const std::vector<std::string> expected = {"00000000--003FFFFF", "00400000--00400FFF", "00401000--00401FFF",
                                             "00402000--00402FFF", "00403000--00403FFF", "00404000--00BFFFFF"};
  ASSERT_EQ(list.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(list[i + 1].find(expected[i]), std::string::npos) << list[i + 1];
  EXPECT_NE(list[5].find("A:00035000--00035FFF"), std::string::npos) << list[5];
}

TEST_F(MmuSimTest, ShippedMmuDescriptionShowsTheFirstTlbEntry) {
  ASSERT_EQ(Run("PER.ReProgram " KVN_SOURCE_DIR "/sys/nios2mmu.per"), "");
  WIN_Init();
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  ASSERT_EQ(Run("PER.view"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  for (int line = 0; line < 5; ++line) {
    const std::uint32_t* row = w->Body() + static_cast<std::ptrdiff_t>(line) * w->bufferWidth;
    for (int i = 0; i < w->contentWidth && i < w->bufferWidth - w->bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      text += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    text += '\n';
  }
  // Entry 0 of the freshly built TLB: page 0xC0000 (PTEADDR form), frame
  // 0xFFFFF with every flag.
  EXPECT_NE(text.find("00300000"), std::string::npos) << text;
  EXPECT_NE(text.find("01FFFFFF"), std::string::npos) << text;
}

TEST_F(MmuSimTest, MmuFunctionIsAlwaysAnError) {
  EXPECT_EQ(Run("PRINT MMU(TLB)"), "##EMU_WRONGREG");
}

}  // namespace
