// The map computation with ROM modules, the mapping messages and the ROM
// modules' detection, self test and lines, against the loopback box
// emulator (ROM modules on channel 2, mapping hardware behind channel 18).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "emu/emupulse.h"
#include "emu/emustatus.h"
#include "emu/map.h"
#include "emu/zovmod.h"
#include "core/message.h"
#include "tests/support/box_fixture.h"
#include "tests/support/element_layout.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kMappingHardware = 0x40;
constexpr std::uint32_t kModuleLines = 0x1;

AddressValue A(std::uint32_t offset) { return AddressValue{offset, kMapDefaultClass}; }

class ZovModulesTest : public BoxEmulatorTest {
 protected:
  // Two 1024K modules in slots 0 and 1 whose halves serve 8-bit lanes.
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    auto lock = box_.Lock();
    box_.boxInfo = {254, 254, 255};
    box_.romModules[0x7FFF].addressMask = 0xFFFFF;
    box_.romModules[0xBFFF].addressMask = 0xFFFFF;
  }
  void TearDown() override {
    EMU_SelectMessageEntry(0);
    BoxEmulatorTest::TearDown();
  }
  // The map reset with the modules detected again and mapping hardware.
  void ResetMap(std::uint32_t flags = kMappingHardware) {
    EMU_SelectMessageEntry(flags);
    DEV_SetCurrent(DEV_Debugger());
    MAP_Init();
    auto lock = box_.Lock();
    box_.controller.mappingRequests.clear();
  }
  static int Apply(std::uint32_t first, std::uint32_t last, std::uint32_t mask, std::uint32_t value,
                   MapCommandArgs args = {}) {
    MAP_SetCommandArgs(args);
    const AddressValue a = A(first);
    const AddressValue b = A(last);
    return MAP_ApplyRange(0, &a, &b, mask, value, 0, 0);
  }
  static MapRange RangeAt(std::uint32_t offset) {
    for (const MapRange& r : MAP_Ranges())
      if (r.startOffset <= offset && offset <= r.endOffset) return r;
    return {};
  }
  std::vector<FakeController::MappingRequest> Requests() {
    auto lock = box_.Lock();
    return box_.controller.mappingRequests;
  }
};

TEST_F(ZovModulesTest, DetectionFindsTheModulesOfTheSlots) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 254, 170, 255};
    box_.romModules.clear();
    box_.romModules[0xBFFF].addressMask = 0xBFFFF;  // 256K: wraps
    box_.romModules[0xBFFF].lanes[0] = 4;           // the low half serves 16-bit lanes
    box_.romModules[0xDFFF].addressMask = 0xFFFFF;  // 1024K
  }
  EXPECT_EQ(ZOV_DetectModules(), 4);
  const RomModuleTable& t = MAP_Modules();
  ASSERT_EQ(t.Count(), 4u);
  // Slot 1: select word 0xBFFF; slot 2: 0xDFFF with the large-type bit;
  // the pattern at 0x20000 survives the write at 0x60000 only in the 1024K one.
  EXPECT_EQ(t.descriptor[0], 0xBFFFu | 0x40000u);
  EXPECT_EQ(t.descriptor[1], 0xBFFFu | 0x20000u);
  EXPECT_EQ(t.descriptor[2], 0xDFFFu | 0x100000u | 0x10000u | 0x20000u);
  EXPECT_EQ(t.descriptor[3], 0xDFFFu | 0x100000u | 0x10000u | 0x20000u);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.romModules[0xBFFF].finalSetups, 0);
  EXPECT_EQ(box_.romModules[0xDFFF].finalSetups, 2);  // once per half
  EXPECT_FALSE(t.configured);
  EXPECT_EQ(MAP_RomSize(), 0x40000u + 0x100000u);
}

TEST_F(ZovModulesTest, AFailingModuleWarnsAndTheModulesStay) {
  {
    auto lock = box_.Lock();
    box_.romModules[0xBFFF].corruptReads = true;
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(ZOV_DetectModules(), 4);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#zov_selffail");
  // The first module passed and has its type bit.
  EXPECT_EQ(MAP_Modules().descriptor[0] & 0x10000u, 0x10000u);
  // A module without power of its own answers refuses: the same warning.
  {
    auto lock = box_.Lock();
    box_.romModules[0xBFFF].corruptReads = false;
    box_.romModules[0x7FFF].status = 2;
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(ZOV_DetectModules(), 4);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#zov_selffail");
}

// The codes of the module halves and the mapping messages of one map.
TEST_F(ZovModulesTest, TheComputationAssignsModulesAndSendsTheAttributes) {
  struct Step {
    std::uint32_t first, last, mask, value;
    MapCommandArgs args;
  };
  struct Case {
    const char* name;
    std::uint8_t lowLanes;
    std::vector<Step> steps;
    std::vector<std::uint32_t> codes;  // per half
    bool failed;
  };
  const std::uint32_t rom = kMapRom;
  const std::vector<Case> cases = {
      {"2 KB per lane cannot be assigned", 64, {{0x0, 0x7FF, rom, rom, {-1, 0, 0}}}, {0, 0, 0, 0}, true},
      {"4 KB per lane is the smallest size", 64, {{0x0, 0xFFF, rom, rom, {-1, 0, 0}}}, {0x40, 0, 0, 0}, false},
      {"a group shares its modules; its GAP counts",
       64,
       {{0x10000, 0x13FFF, rom, rom, {1, 0, 0}},
        {0x20000, 0x23FFF, rom, rom, {1, 0x4000, 0}},
        {0x30000, 0x37FFF, kMapGap, kMapGap, {1, 0x8000, 0}}},
       {0x44, 0, 0, 0},
       false},
      {"8-bit on a low half without 8-bit lanes takes the high half", 4, {{0x0, 0xFFF, rom, rom, {-1, 0, 0}}},
       {0, 0x40, 0, 0}, false},
      {"both halves of one size share the code",
       64,
       {{0x0, 0xFFF, rom, rom, {-1, 0, 0}}, {0x8000, 0x8FFF, rom, rom, {-2, 0, 0}}},
       {0x40, 0x40, 0, 0},
       false},
      {"halves with different codes fail",
       64,
       {{0x0, 0xFFF, rom, rom, {-1, 0, 0}}, {0x8000, 0x9FFF, rom, rom, {-2, 0, 0}}},
       {0, 0, 0, 0},
       true},
      {"pages 0, 1, 0 on two modules",
       64,
       {{0x40000, 0x43FFF, kMapPage, kMapPage, {-1, 0, 0}},
        {0x44000, 0x47FFF, kMapPage, kMapPage, {-2, 0, 1}},
        {0x48000, 0x4BFFF, kMapPage, kMapPage, {-3, 0, 0}}},
       {0x53, 0, 0xC2, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = box_.Lock();
      box_.romModules[0x7FFF].lanes[0] = c.lowLanes;
    }
    ResetMap();
    for (const Step& s : c.steps) EXPECT_EQ(Apply(s.first, s.last, s.mask, s.value, s.args), 1);
    EXPECT_EQ(MAP_Modules().configCode, c.codes);
    EXPECT_EQ(MAP_LastCompute().failed, c.failed);
    for (const Step& s : c.steps) {
      const MapRange r = RangeAt(s.first);
      // Ranges that did not fit show "ERROR": no modules.
      if (c.failed || (r.attributes & kMapGap)) {
        EXPECT_EQ(r.moduleCount, 0u) << std::hex << s.first;
      } else {
        EXPECT_GE(r.moduleCount, 1u) << std::hex << s.first;
      }
    }
    // Every ROM command sends the attributes of its range (its width
    // changed): one message 21 with sub-code 3 each.
    const std::vector<FakeController::MappingRequest> sent = Requests();
    ASSERT_EQ(sent.size(), c.steps.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const std::vector<std::uint8_t>& b = sent[i].bytes;
      ASSERT_EQ(b.size(), 36u);
      EXPECT_EQ(b[8], 21);
      EXPECT_EQ(b[9], 3);
      EXPECT_EQ(b[10], 0);
      EXPECT_EQ(LoadU32LE(&b[16]), c.steps[i].first);
      EXPECT_EQ(LoadU32LE(&b[20]), c.steps[i].last);
      EXPECT_EQ(LoadU32LE(&b[24]), kMapDefaultClass);
      EXPECT_EQ(LoadU32LE(&b[28]), 0u);
      EXPECT_EQ(LoadU32LE(&b[32]), 3u);
    }
  }
  // The paged modules: pages 0 and 1 on the first module (2 pages), the
  // second page 0 alone on the next.
  EXPECT_EQ(RangeAt(0x40000).firstModule, 1u);
  EXPECT_EQ(RangeAt(0x44000).firstModule, 1u);
  EXPECT_EQ(RangeAt(0x44000).sizeClass, 65u);
  EXPECT_EQ(RangeAt(0x48000).firstModule, 3u);
}

TEST_F(ZovModulesTest, RamRunsAndTheRetryOverTheBlocksTheHardwareMaps) {
  ResetMap();
  // Over the whole space only one RAM run goes out.
  MAP_SetCommandArgs({});
  EXPECT_EQ(MAP_ApplyRange(1, nullptr, nullptr, kMapRam, kMapRam, 0, 0), 1);
  std::vector<FakeController::MappingRequest> sent = Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].sub, 1u);
  EXPECT_EQ(sent[0].start, 0u);
  EXPECT_EQ(sent[0].end, 0xFFFFFFFFu);
  int ramRuns = 0;
  for (const auto& r : sent) ramRuns += r.sub == 1 || r.sub == 2;
  EXPECT_EQ(ramRuns, 1);

  // The hardware maps RAM in 4 KB blocks: the range widens to them.
  ResetMap();
  {
    auto lock = box_.Lock();
    box_.controller.ramBlock = 0x1000;
  }
  EXPECT_EQ(Apply(0x1800, 0x27FF, kMapRam, kMapRam), 1);
  sent = Requests();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].sub, 1u);
  EXPECT_EQ(sent[0].start, 0x1800u);
  // The previous map goes out again, then the widened range.
  EXPECT_EQ(sent[1].sub, 2u);
  EXPECT_EQ(sent[1].end, 0xFFFFFFFFu);
  std::size_t widened = 2;
  while (widened < sent.size() && sent[widened].sub != 1) ++widened;
  ASSERT_LT(widened, sent.size());
  EXPECT_EQ(sent[widened].start, 0x1000u);
  EXPECT_EQ(sent[widened].end, 0x2FFFu);
  const MapRange r = RangeAt(0x1000);
  EXPECT_EQ(r.startOffset, 0x1000u);
  EXPECT_EQ(r.endOffset, 0x2FFFu);
  EXPECT_NE(r.attributes & kMapRam, 0u);
}

TEST_F(ZovModulesTest, ARefusedMappingKeepsTheMapAndShowsTheStatus) {
  // A status without a text of its own.
  int code = 2;
  while (code < 128 && EMU_StatusKnown(code)) ++code;
  ASSERT_LT(code, 128);
  ResetMap();
  {
    auto lock = box_.Lock();
    box_.controller.refuseSub = 1;
    box_.controller.mappingStatus = static_cast<std::uint8_t>(code);
  }
  EXPECT_EQ(Apply(0x4000, 0x4FFF, kMapRam, kMapRam), 1);
  EXPECT_EQ(RangeAt(0x4000).attributes & kMapRam, 0u);
  EXPECT_EQ(MAP_Ranges().size(), 1u);
  EXPECT_STREQ(EMU_PendingKey(), "#emu_errfatal");
  EXPECT_EQ(EMU_PendingCode(), code);
}

TEST_F(ZovModulesTest, TheToolSendsNoMappingMessages) {
  ResetMap();
  // The tool's map: its own detection and reset, no mapping message.
  const MapInstanceScope tool(MapInstance::Zov);
  MAP_Init();
  ASSERT_EQ(MAP_Modules().Count(), 4u);
  const AddressValue a{0x0, kMapDefaultClass};
  const AddressValue b{0xFFF, kMapDefaultClass};
  MAP_SetCommandArgs({-1, 0, 0});
  EXPECT_EQ(MAP_ApplyRange(0, &a, &b, kMapRom, kMapRom, 0, 0), 1);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(MAP_Modules().configCode[0], 0x40u);
  // The debugger's modules are not configured by it.
  const MapInstanceScope debugger(MapInstance::Debugger);
  EXPECT_EQ(MAP_Modules().configCode[0], 0u);
}

TEST_F(ZovModulesTest, TheCommunicationAreaGoesIntoTheConfigurationWord) {
  ResetMap();
  ASSERT_EQ(Apply(0x100000, 0x10FFFF, kMapRom, kMapRom, {-1, 0, 0}), 1);
  const MapComputeResult& c = MAP_LastCompute();
  EXPECT_EQ(c.commSelect, 0x7FFF);
  EXPECT_EQ(c.commAreaStart, 0x101000u);
  EXPECT_EQ(c.commAreaEnd, 0x101FFFu);  // a 4 KB area on one half
  EXPECT_EQ(MAP_Modules().configCode[0], 0x44u);
  // 0x8000 for the 4 KB area; the area's address bits from 0x1000 x 32.
  EXPECT_EQ(ZOV_ConfigurationWord(1, 1), 0x44u | 0x8000u | 0x20000u | 0x10000u);
  EXPECT_EQ(ZOV_ConfigurationWord(1, 3), 0x44u);  // not while the target runs
  EXPECT_EQ(ZOV_ConfigurationWord(3, 1), 0u);
  // A 1 KB area at 0x3000 of an image that begins at 0x2000.
  ResetMap();
  MAP_SetCommArea(0x3000, true);
  ASSERT_EQ(Apply(0x200000, 0x20FFFF, kMapRom, kMapRom, {-1, 0x2000, 0}), 1);
  EXPECT_EQ(MAP_LastCompute().commAreaStart, 0x201000u);
  EXPECT_EQ(MAP_LastCompute().commAreaEnd, 0x2013FFu);
  EXPECT_EQ(ZOV_ConfigurationWord(1, 1) & 0xC000u, 0xC000u);
}

class ZovLinesTest : public ZovModulesTest {
 protected:
  void SetUp() override {
    ZovModulesTest::SetUp();
    if (HasFatalFailure()) return;
    ResetMap(kModuleLines);
    EMU_ResetException();
    ZOV_Lines().resetWidth = 0;
    ZOV_Lines().nmiWidth = 0;
    Clear();
  }
  void Clear() {
    auto lock = box_.Lock();
    box_.lineLog.clear();
    for (auto& [select, m] : box_.romModules) m.configurations.clear();
  }
  // The line-control bytes of the module in slot 0.
  std::vector<std::uint8_t> Lines() {
    auto lock = box_.Lock();
    std::vector<std::uint8_t> out;
    for (const auto& [select, byte] : box_.lineLog)
      if (select == 0x7FFF) out.push_back(byte);
    return out;
  }
  static bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }
};

TEST_F(ZovLinesTest, SystemModeSwitchesTheModulesAndPulsesTheLines) {
  ASSERT_EQ(Apply(0x0, 0xFFF, kMapRom, kMapRom, {-1, 0, 0}), 1);
  ZOV_SetSystemMode(3);
  // Negative polarities: reset asserted low, NMI released high; then both high.
  EXPECT_EQ(Lines(), (std::vector<std::uint8_t>{0x48, 0x58}));
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.romModules[0x7FFF].configurations.size(), 1u);
    EXPECT_EQ(box_.romModules[0x7FFF].configurations[0].mode, 3);
    EXPECT_EQ(box_.romModules[0x7FFF].configurations[0].word, 0x40u);
    EXPECT_EQ(box_.romModules[0xBFFF].configurations[0].mode, 0);  // no code
  }
  EXPECT_TRUE(MAP_Modules().configured);
  Clear();
  // Back to the host: the target stays in reset, NMI low whatever the polarity.
  ZOV_SetSystemMode(0);
  EXPECT_EQ(Lines(), (std::vector<std::uint8_t>{0xE8, 0xE0}));
  EXPECT_EQ(ZOV_Lines().mode, 0);
}

TEST_F(ZovLinesTest, TheEntriesOfTheGroupDriveTheLines) {
  // NMIOUT pulses in mode 0 too; RESETOUT does nothing there.
  EXPECT_TRUE(Run("eXception.NMIOut"));
  EXPECT_EQ(Lines(), (std::vector<std::uint8_t>{0x50, 0x58}));
  Clear();
  EXPECT_TRUE(Run("eXception.RESetOut"));
  EXPECT_TRUE(Lines().empty());
  ZOV_SetSystemMode(3);
  Clear();
  EXPECT_TRUE(Run("eXception.RESetOut"));
  EXPECT_EQ(Lines(), (std::vector<std::uint8_t>{0x48, 0x58}));
  Clear();
  // A new NMI polarity applies at once only to a target attached through
  // the modules (system flag 0x2); here it waits for the next drive.
  EXPECT_TRUE(Run("eXception.NMIPOL +"));
  EXPECT_EQ(ZOV_Lines().lines.nmiNegative, 0);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Run("eXception.NMIOut"));
  EXPECT_EQ(Lines(), (std::vector<std::uint8_t>{0x58, 0x50}));
  Clear();
  // RESET: defaults, host access, the target left in reset.
  EXPECT_TRUE(Run("eXception.RESet"));
  EXPECT_EQ(ZOV_Lines().lines.nmiNegative, 1);
  EXPECT_EQ(ZOV_Lines().mode, 0);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back() & 0x90, 0x80);
  // The serial lines are not this system's.
  EXPECT_FALSE(Run("eXception.RESDTR ON"));
}

TEST_F(ZovLinesTest, TheStateWindowShowsBothGroups) {
  ASSERT_TRUE(Run("eXception.STATE"));
  ASSERT_NE(WIN_Current(), nullptr);
  const ElementEntry* list = WIN_Current()->geometry.elements;
  ASSERT_NE(list, nullptr);
  ExpectControlsApart(list, 1, 24, "the eXception window");
  struct Shown {
    const char* text;
    int row, column;
    bool available;  // on this system (module lines, no serial lines)
  };
  const std::vector<Shown> expected = {
      {"  reset", 0, 0, true},  {"   nmi", 0, 12, true},     {"RESetOut ", 1, 0, true}, {" NMIOut  ", 1, 12, true},
      {"RESDTR", 4, 0, false},  {"NMIBREAK", 4, 12, true},   {"NMIRTS", 6, 12, false},
  };
  for (const Shown& e : expected) {
    const ElementEntry* found = nullptr;
    for (const ElementEntry* p = list; p->enable != 0; ++p)
      if (p->text && std::string(p->text) == e.text) found = p;
    ASSERT_NE(found, nullptr) << e.text;
    EXPECT_EQ(found->row, e.row) << e.text;
    EXPECT_EQ(found->column, e.column) << e.text;
    if (found->entry) {
      EXPECT_EQ((found->entry->flags & kCmdDisabled) == 0, e.available) << e.text;
    }
  }
  // The "-" choice of each group is the selected one by default.
  int selected = 0;
  for (const ElementEntry* p = list; p->enable != 0; ++p)
    if (p->state && p->text && std::string(p->text).find("[:pulselow]") == 0 &&
        *static_cast<const std::uint8_t*>(p->state) == p->valueWord)
      ++selected;
  EXPECT_EQ(selected, 2);
}

}  // namespace
