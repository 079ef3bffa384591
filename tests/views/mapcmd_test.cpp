// The MAP commands of the debugger and of the EPROM-simulator tool: the
// range entries and their locks, the argument forms and their errors,
// COMSTART, the state and list windows and the STOre lines that rebuild the
// map.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "emu/map.h"
#include "emu/mapcmd.h"
#include "tests/support/text_lines.h"
#include "tests/views/views_fixture.h"
#include "window/scr.h"
#include "window/win.h"

namespace {

class MapCommandTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    EMU_SelectMessageEntry(kEmuModeMapper);
    MAP_Init();
  }
  void TearDown() override {
    DEV_SetCurrent(DEV_Debugger());
    ViewsTest::TearDown();
  }
  // One module of two 128 KB halves with 8-bit lanes, one with 16-bit lanes.
  static void GiveModules() {
    RomModuleTable& t = MAP_Modules();
    t = RomModuleTable{};
    t.descriptor = {0x20001, 0x20002, 0x40003, 0x40004};
    t.configCode = {0, 0, 0, 0};
    t.lineControl = {0, 0};
  }
  // The tool's map after its reset, with one module of two 128 KB halves.
  static void GiveZovModules() {
    const MapInstanceScope tool(MapInstance::Zov);
    MAP_Init();
    RomModuleTable& t = MAP_Modules();
    t = RomModuleTable{};
    t.descriptor = {0x20005, 0x20006};
    t.configCode = {0, 0};
    t.lineControl = {0};
  }
  static std::string ListText() { return MAP_ListText(); }
  static std::string ZovListText() {
    const MapInstanceScope tool(MapInstance::Zov);
    return MAP_ListText();
  }
  static MapAttributes At(std::uint32_t offset) {
    const AddressValue a{offset, kMapDefaultClass};
    return MAP_GetAttributes(&a, nullptr, nullptr);
  }
  static std::string Zov(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Zov());
    const int ok = CBF_Execute(("ZOV::" + line).c_str());
    DEV_SetCurrent(DEV_Debugger());
    return ok == 1 ? std::string() : Key();
  }
  static std::string Fails(const std::string& line) {
    if (Run(line)) return "(accepted)";
    return Key();
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MapCommandTest, StoreOfMixedRangesReplaysToTheSameMap) {
  GiveModules();
  for (const char* line : {"MAP.RAM 0x1000--0x1FFF", "MAP.ROM 0x1800--0x2FFF", "MAP.BUS16 0x1000--0x13FF",
                           "MAP.FRAG 3 0x100 0x8000--0x8FFF", "MAP.WORD 0x8000--0x8FFF", "MAP.OPFETCH 0x0--0x7FF",
                           "MAP.POOL 0x400--0x5FF", "MAP.READFLAG 0x1000--0x10FF", "MAP.INTERN 0x1000--0x10FF",
                           "MAP.DENYACCESS 0xF0000000--0xFFFFFFFF"})
    ASSERT_TRUE(Run(line)) << line << ": " << Key();
  const std::string before = ListText();
  // The range with both RAM and ROM writes a line of each.
  CoreTempDir dir;
  const std::string file = dir / "map.cmm";
  ASSERT_TRUE(Run("STOre " + file + " MAP")) << Key();
  const std::vector<std::string> lines = testtext::Lines(ReadFile(file));
  const auto has = [&](const std::string& text) {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  };
  EXPECT_TRUE(has(" MAP.RESET")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.RAM   C:0x1800--0x1FFF")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.ROM   C:0x1800--0x1FFF")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.FRAG 0x3 0x100   C:0x8000--0x8FFF")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.READFLAG    C:0x1000--0x10FF")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.POOL   C:0x400--0x5FF")) << ReadFile(file);
  EXPECT_TRUE(has(" MAP.BUS16   C:0x1100--0x13FF")) << ReadFile(file);

  // Replayed on a fresh map (the detection at the reset finds the modules
  // of the hardware; here they are given again after it).
  MAP_Init();
  ASSERT_TRUE(Run("MAP.RAM")) << Key();
  ASSERT_NE(ListText(), before);
  for (const std::string& l : lines) {
    if (l.empty() || l == " B::" || l == " ENDDO" || l.rfind("//", 0) == 0 || l == " ") continue;
    ASSERT_TRUE(Run(l.substr(1))) << l << ": " << Key();
    if (l == " MAP.RESET") GiveModules();
  }
  EXPECT_EQ(ListText(), before);
}

TEST_F(MapCommandTest, LocksFollowTheHardware) {
  // No ROM modules: every entry that needs them is locked.
  ASSERT_EQ(MAP_Modules().Count(), 0u);
  for (const char* line : {"MAP.ROM 0x0--0xFFF", "MAP.NOROM", "MAP.WORD", "MAP.FRAG 1 0", "MAP.SWAP",
                           "MAP.COMSTART 0x1000"})
    EXPECT_EQ(Fails(line), "##cbf_lockcomm") << line;
  // Wait states and protection need the simulator, and say so.
  EXPECT_EQ(Fails("MAP.WAIT 2 0x0--0xFF"), "##emu_locksim");
  EXPECT_EQ(Fails("MAP.PROTECT 0x0--0xFF"), "##emu_locksim");
  // Without mapping hardware RAM is locked; the access properties are not.
  EMU_SelectMessageEntry(0);
  EXPECT_EQ(Fails("MAP.RAM 0x0--0xFF"), "##cbf_lockcomm");
  EXPECT_TRUE(Run("MAP.VOLATILE 0x100--0x1FF")) << Key();
  EXPECT_EQ(MAP_Ranges().size(), 3u);
  // Modules present: ROM is accepted.
  GiveModules();
  EXPECT_TRUE(Run("MAP.ROM 0x0--0xFFF")) << Key();
}

TEST_F(MapCommandTest, MonitorMovesItsRangeAndResetClearsTheMap) {
  ASSERT_TRUE(Run("MAP.MONITOR 0x100--0x1FF")) << Key();
  ASSERT_TRUE(Run("MAP.MONITOR 0x400--0x4FF")) << Key();
  AddressValue start, end;
  ASSERT_EQ(MAP_MonitorRange(&start, &end), 1);
  EXPECT_EQ(start.offset, 0x400u);
  EXPECT_EQ(end.offset, 0x4FFu);
  for (const MapRange& r : MAP_Ranges())
    EXPECT_EQ((r.attributes & kMapMonitor) != 0, r.startOffset == 0x400 && r.endOffset == 0x4FF) << r.startOffset;
  // The range is required: the evaluator refuses the empty argument.
  EXPECT_EQ(Fails("MAP.MONITOR"), "##STDPAR_100");
  ASSERT_TRUE(Run("MAP.RESET")) << Key();
  EXPECT_EQ(MAP_Ranges().size(), 1u);
  EXPECT_EQ(MAP_MonitorRange(nullptr, nullptr), 0);
}

TEST_F(MapCommandTest, RamWithoutARangeMapsTheWholeSpace) {
  ASSERT_TRUE(Run("MAP.RAM")) << Key();
  const std::vector<MapRange> r = MAP_Ranges();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].endOffset, 0xFFFFFFFFu);
  EXPECT_TRUE(r[0].attributes & kMapRam);
}

TEST_F(MapCommandTest, BadNumbersAndAreasAreRefusedBeforeTheMapChanges) {
  GiveModules();
  struct Case {
    const char* line;
    const char* key;
  } cases[] = {
      {"MAP.FRAG 0 0x0 0x0--0xFFF", "##cbf_valtoosmall"},
      {"MAP.FRAG 256. 0x0 0x0--0xFFF", "##cbf_valtoolarge"},
      {"MAP.GAP 0 0x0--0xFFF", "##cbf_valtoosmall"},
      {"MAP.COMSTART 0x1000--0x13FF", "##cbf_serror"},
      {"MAP.COMSTART 0x1800", "##cbf_serror"},
      {"MAP.COMSTART 0x1000--0x17FF", "##cbf_serror"},
      {"MAP.RELOCATE 0x1000", "##notimp"},
  };
  const std::string before = ListText();
  for (const Case& c : cases) EXPECT_EQ(Fails(c.line), c.key) << c.line;
  EXPECT_EQ(ListText(), before);
  // A 1 KB area at 0x400 modulo 0x800 and a 4 KB area on 4 KB are accepted,
  // and the area is shown.
  EXPECT_TRUE(Run("MAP.COMSTART 0x1400--0x17FF")) << Key();
  EXPECT_EQ(MessageText().substr(0, 49), "communication area: relative 0x1400--0x17FF");
  EXPECT_TRUE(Run("MAP.COMSTART 0x3000")) << Key();
  EXPECT_EQ(MessageText().substr(0, 43), "communication area: relative 0x3000--0x3FFF");
}

TEST_F(MapCommandTest, ToolPrefixesNameClassesOrAreRefused) {
  GiveZovModules();
  for (const char* bad : {"MAP.ROM E0L:0x0--0xFF", "MAP.ROM X:0x0--0xFF", "MAP.ROM ABCDE:0x0--0xFF",
                          "MAP.ROM E1X:0x0--0xFF"})
    EXPECT_EQ(Zov(bad), "##zov_wrongaccess") << bad;
  // The tool has no mapping hardware and no simulator.
  EXPECT_EQ(Zov("MAP.RAM 0x0--0xFF"), "##cbf_lockcomm");
  EXPECT_EQ(Zov("MAP.WAIT 1 0x0--0xFF"), "##cbf_lockcomm");
  // A module half in any case, the default class, a plain number.
  struct Good {
    const char* line;
    const char* range;
  } good[] = {
      {"MAP.ROM e2h:0x0--0xFF", "E2H:0x0--0xFF"},
      {"MAP.ROM E1L:0x100--0x1FF", "E1L:0x100--0x1FF"},
      {"MAP.ROM c:0x1000--0x1FFF", "  C:0x1000--0x1FFF"},
      {"MAP.ROM 0x2000", "  C:0x2000--0x2000"},
  };
  for (const Good& g : good) {
    ASSERT_EQ(Zov(g.line), "") << g.line;
    const MapRangeArgument& a = MAP_LastRangeArgument();
    EXPECT_EQ(MAP_FormatRange(a.start, a.end), g.range) << g.line;
  }
  // The ranges are the tool's.
  EXPECT_FALSE(At(0x1800) & kMapRom);
  {
    const MapInstanceScope tool(MapInstance::Zov);
    EXPECT_TRUE(At(0x1800) & kMapRom);
  }
  EXPECT_EQ(MAP_FormatRangeField(AddressValue{0x1000, kMapDefaultClass}, AddressValue{0x1FFF, kMapDefaultClass}),
            "  C:00001000--00001FFF");
}

TEST_F(MapCommandTest, StateAndListWindowsShowTheMap) {
  GiveModules();
  ASSERT_TRUE(Run("MAP.state")) << Key();
  WindowRecord* state = Top();
  ASSERT_NE(state, nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*state, 0), "   ram   used break   usedblocks   used         typespeed");
  EXPECT_EQ(BodyLine(*state, 1), "  256K" + std::string(33, ' ') + " ZOV1L  8-bit");
  EXPECT_EQ(BodyLine(*state, 4), "  256K" + std::string(33, ' ') + " ZOV2H 16-bit");

  ASSERT_TRUE(Run("MAP.RAM 0x1000--0x1FFF")) << Key();
  ASSERT_TRUE(Run("MAP.ROM 0x4000--0x7FFF")) << Key();
  ASSERT_TRUE(Run("MAP.OPFETCH 0x4000--0x7FFF")) << Key();
  ASSERT_TRUE(Run("MAP.List")) << Key();
  WindowRecord* list = Top();
  ASSERT_NE(list, nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*list, 0), "        address       type   bus    opfetch attributes");
  EXPECT_EQ(BodyLine(*list, 1), "  C:00000000--00000FFF");
  EXPECT_EQ(BodyLine(*list, 2), "  C:00001000--00001FFF ram   bus8            extern");
  EXPECT_EQ(BodyLine(*list, 4).substr(0, 51), "  C:00004000--00007FFF rom   bus8   opfetch  byte, ");
}

TEST_F(MapCommandTest, TheDebuggerAndTheToolKeepTheirOwnMaps) {
  GiveModules();
  {
    const MapInstanceScope tool(MapInstance::Zov);
    MAP_Init();
  }
  // The debugger's modules are not the tool's: its ROM entries stay locked.
  EXPECT_EQ(Zov("MAP.ROM 0x4000--0x7FFF"), "##cbf_lockcomm");
  EXPECT_TRUE(Run("MAP.ROM 0x8000--0x8FFF")) << Key();
  ASSERT_TRUE(Run("MAP.NOROM")) << Key();
  GiveZovModules();
  ASSERT_TRUE(Run("MAP.RAM 0x1000--0x1FFF")) << Key();
  ASSERT_EQ(Zov("MAP.ROM 0x4000--0x7FFF"), "");
  ASSERT_EQ(Zov("MAP.VOLATILE 0x4000--0x4FFF"), "");
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);

  // Each list shows its own ranges only.
  const std::string debugger = ListText();
  const std::string tool = ZovListText();
  EXPECT_NE(debugger.find("  C:00001000--00001FFF ram "), std::string::npos) << debugger;
  EXPECT_EQ(debugger.find(" rom "), std::string::npos) << debugger;
  EXPECT_EQ(debugger.find("volatile"), std::string::npos) << debugger;
  EXPECT_NE(tool.find("  C:00004000--00004FFF rom   bus8   volatile  byte, "), std::string::npos) << tool;
  EXPECT_EQ(tool.find(" ram "), std::string::npos) << tool;

  // The module tables are apart: the tool's state shows its one module.
  {
    const MapInstanceScope scope(MapInstance::Zov);
    EXPECT_EQ(MAP_Modules().Count(), 2u);
    EXPECT_EQ(testtext::Lines(MAP_StateText()).size(), 6u);
  }
  EXPECT_EQ(MAP_Modules().Count(), 4u);

  // The windows opened in either device draw their own map later, while
  // the debugger is current (and the tool's also while it is the device).
  ASSERT_TRUE(Run("MAP.List")) << Key();
  WindowRecord* mine = Top();
  ASSERT_EQ(Zov("MAP.List"), "");
  WindowRecord* theirs = Top();
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, mine);
  ASSERT_EQ(Zov("MAP.state"), "");
  WindowRecord* state = Top();
  ASSERT_NE(state, theirs);
  DrawAll();
  EXPECT_EQ(BodyLine(*mine, 0), "        address       type   bus    attributes");
  EXPECT_EQ(BodyLine(*mine, 2), "  C:00001000--00001FFF ram   bus8    extern");
  EXPECT_EQ(BodyLine(*theirs, 0), "        address       type   bus    volatile attributes");
  EXPECT_EQ(BodyLine(*theirs, 2).substr(0, 55), "  C:00004000--00004FFF rom   bus8   volatile  byte, 1*1");
  EXPECT_EQ(BodyLine(*state, 2), "  256K" + std::string(33, ' ') + " ZOV1H  8-bit");
  EXPECT_EQ(BodyLine(*state, 3), "");
  DEV_SetCurrent(DEV_Zov());
  WIN_InvalidateContents(*theirs);
  WIN_InvalidateContents(*mine);
  DrawAll();
  DEV_SetCurrent(DEV_Debugger());
  EXPECT_EQ(BodyLine(*mine, 2), "  C:00001000--00001FFF ram   bus8    extern");
  EXPECT_EQ(BodyLine(*theirs, 2).substr(0, 55), "  C:00004000--00004FFF rom   bus8   volatile  byte, 1*1");

  // The debugger's lookups keep its own map while the tool is the device.
  DEV_SetCurrent(DEV_Zov());
  EXPECT_TRUE(At(0x1000) & kMapRam);
  EXPECT_FALSE(At(0x4000) & (kMapRom | kMapVolatile));
  DEV_SetCurrent(DEV_Debugger());

  // STOre of the debugger writes the debugger's ranges only.
  CoreTempDir dir;
  const std::string file = dir / "map.cmm";
  ASSERT_TRUE(Run("STOre " + file + " MAP")) << Key();
  const std::string stored = ReadFile(file);
  EXPECT_NE(stored.find(" MAP.RAM   C:0x1000--0x1FFF\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("MAP.ROM"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("MAP.VOLATILE"), std::string::npos) << stored;

  // A reset of one map leaves the other.
  ASSERT_EQ(Zov("MAP.RESet"), "");
  EXPECT_EQ(ZovListText().find(" rom "), std::string::npos);
  EXPECT_EQ(ListText(), debugger);
}

TEST_F(MapCommandTest, AFailingToolCommandLeavesTheDebuggersMapCurrent) {
  GiveZovModules();
  ASSERT_EQ(Zov("MAP.ROM 0x4000--0x7FFF"), "");
  struct Case {
    const char* line;
    const char* key;
  } cases[] = {
      {"MAP.FRAG 0 0x0 0x0--0xFFF", "##cbf_valtoosmall"},
      {"MAP.RAM 0x0--0xFF", "##cbf_lockcomm"},
      {"MAP.ROM E0L:0x0--0xFF", "##zov_wrongaccess"},
      {"Data.Set E0L:0x10 1", "##zov_wrongaccess"},
      {"Data.COPY E1L:0x10 E1L:0x20", "##cbf_simplerange"},
      {"eXception.RESDTR ON", "##cbf_invcomm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Zov(c.line), c.key) << c.line;
    EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger) << c.line;
    EXPECT_FALSE(At(0x4000) & kMapRom) << c.line;
  }
  // Nested scopes restore the one before them.
  {
    const MapInstanceScope tool(MapInstance::Zov);
    {
      const MapInstanceScope debugger(MapInstance::Debugger);
      EXPECT_FALSE(At(0x4000) & kMapRom);
    }
    EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Zov);
    EXPECT_TRUE(At(0x4000) & kMapRom);
  }
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);
}

TEST_F(MapCommandTest, FlagEntriesKeepTheFlagMemoryToReadsOrWrites) {
  constexpr MapAttributes kRead = kMapReadFlag, kWrite = kMapWriteFlag, kBoth = kMapReadFlag | kMapWriteFlag;
  struct Case {
    std::vector<std::string> before;
    const char* line;
    const char* key;        // "" accepted
    MapAttributes at0x100;  // the flags at 0x100 afterwards
  } cases[] = {
      // Without flags in use FLAG sets both.
      {{}, "MAP.FLAG 0x100--0x1FF", "", kBoth},
      {{}, "MAP.READFLAG 0x100--0x1FF", "", kRead},
      {{}, "MAP.WRITEFLAG 0x100--0x1FF", "", kWrite},
      // While write flags are in use FLAG is a READFLAG request: refused.
      {{"MAP.FLAG 0x0--0xFF"}, "MAP.FLAG 0x100--0x1FF", "#emu_flagwalrset", 0},
      {{"MAP.WRITEFLAG 0x0--0xFF"}, "MAP.FLAG 0x100--0x1FF", "#emu_flagwalrset", 0},
      {{"MAP.WRITEFLAG 0x0--0xFF"}, "MAP.READFLAG 0x100--0x1FF", "#emu_flagwalrset", 0},
      {{"MAP.WRITEFLAG 0x0--0xFF"}, "MAP.WRITEFLAG 0x100--0x1FF", "", kWrite},
      // While read flags are in use FLAG sets read flags only.
      {{"MAP.READFLAG 0x0--0xFF"}, "MAP.WRITEFLAG 0x100--0x1FF", "#emu_flagralrset", 0},
      {{"MAP.READFLAG 0x0--0xFF"}, "MAP.FLAG 0x100--0x1FF", "", kRead},
      {{"MAP.READFLAG 0x0--0xFF"}, "MAP.READFLAG 0x100--0x1FF", "", kRead},
      // NOFLAG without checks; afterwards no flags are in use.
      {{"MAP.WRITEFLAG 0x0--0x1FF"}, "MAP.NOFLAG 0x100--0x1FF", "", 0},
      {{"MAP.WRITEFLAG 0x0--0xFF", "MAP.NOFLAG"}, "MAP.READFLAG 0x100--0x1FF", "", kRead},
  };
  for (const Case& c : cases) {
    MAP_Init();
    for (const std::string& line : c.before) ASSERT_TRUE(Run(line)) << line << ": " << Key();
    const std::string before = ListText();
    const std::string key = Fails(c.line);
    EXPECT_EQ(key, *c.key ? c.key : "(accepted)") << c.line << " after " << c.before.size();
    if (*c.key) {
      EXPECT_EQ(ListText(), before) << c.line;
    }
    EXPECT_EQ(At(0x100) & kBoth, c.at0x100) << c.line << " after " << c.before.size();
  }
}

}  // namespace
