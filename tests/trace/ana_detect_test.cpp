// The detection of the analyzer hardware and its start-up against the
// analyzer emulator of the loopback box: the module list (one and two
// Glandover modules, depths by id, ids outside the table), the reader
// callbacks, the adapter images by mode, the self test, the preprocessor
// image and its VERSION line, the Gray decode table and the diagnostic
// switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emusysfunc.h"
#include "emu/verlist.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/ihex_text.h"
#include "tests/support/link_session.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/flow/flowview.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

using Entry = AnalyzerEmulator::Entry;

class AnaDetectTest : public BoxEmulatorTest {
 protected:
  // The box reports these modules (after its debug module); the bring-up
  // reads the list and the detection runs from its hook.
  void Modules(const std::vector<std::uint8_t>& ids) {
    {
      auto lock = box_.Lock();
      box_.boxInfo = box_.analyzer.Fit(ids);
    }
    EMU_ResetHardwareLayer();
  }
  std::vector<Entry> Log() {
    auto lock = box_.Lock();
    return box_.analyzer.log;
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.analyzer.log.clear();
  }
  std::vector<Entry> Messages(std::uint8_t code, int unit = -1) {
    std::vector<Entry> out;
    for (const Entry& e : Log())
      if (e.code == code && (unit < 0 || e.unit == unit)) out.push_back(e);
    return out;
  }
  // The adapter blocks a unit took, joined.
  std::vector<std::uint8_t> AdapterData(int unit) {
    std::vector<std::uint8_t> data;
    for (const Entry& e : Messages(kAnaMsgAdapterBlock, unit)) data.insert(data.end(), e.payload.begin(), e.payload.end());
    return data;
  }
  // Starts the analyzer; the message key left by it.
  std::string Start() {
    WIN_ClearMessageLine();
    ANA_StartAnalyzer();
    return std::string(WIN_MessageHelpKey());
  }

  static std::uint64_t Eval(const std::string& expression) {
    std::uint64_t v = 0x5555;
    WIN_ClearMessageLine();
    EXPECT_TRUE(CBF_Execute(("EVAL " + expression).c_str())) << expression << " " << WIN_MessageHelpKey();
    ZEV_GetEvalValue(&v);
    return v;
  }
};

// ---- Detection ------------------------------------------------------------------------------------

TEST_F(AnaDetectTest, ModuleListGivesUnitsDepthsAndReaders) {
  struct Case {
    std::vector<std::uint8_t> ids;
    int glandoverId;
    int secondUnit;
    int sampleSize;
    std::int32_t depth;
    std::uint16_t mask0, mask1;  // module positions after the debug module at 0
    int variantByte;
  };
  const Case cases[] = {
      {{21}, 21, 0, 16, 0x20000, 0xBFFF, 0xFFFF, 4},
      {{21, 21}, 21, 2, 32, 0x20000, 0xBFFF, 0xDFFF, 5},
      {{19}, 19, 0, 16, 0x10000, 0xBFFF, 0xFFFF, 4},
      {{20}, 20, 0, 16, 0x10000, 0xBFFF, 0xFFFF, 4},
      {{37, 21}, 21, 0, 16, 0x20000, 0xDFFF, 0xFFFF, 4},  // 37 outside a multicore set-up: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "modules " << testing::PrintToString(c.ids));
    Modules(c.ids);
    const AnalyzerHardware& h = ANA_Hardware();
    EXPECT_TRUE(ANA_Present());
    EXPECT_TRUE(h.hardwareAnalyzer);
    EXPECT_EQ(h.glandoverId, c.glandoverId);
    EXPECT_EQ(h.secondGlandover, c.secondUnit);
    EXPECT_EQ(h.sampleSize, c.sampleSize);
    EXPECT_EQ(h.maxDepth, c.depth);
    EXPECT_EQ(ANA_Control().hardwareDepth, c.depth);
    EXPECT_EQ(h.unitMask[0], c.mask0);
    EXPECT_EQ(h.unitMask[1], c.mask1);
    EXPECT_FALSE(h.secondOmbrelquin);
    EXPECT_FALSE(h.ombrelquin);
    EXPECT_EQ(h.readMode, 7);
    EXPECT_EQ(h.portCode, 3);
    EXPECT_EQ(LINK_ModuleAddresses().analyzerB, c.mask0);
    EXPECT_EQ(LINK_ModuleAddresses().analyzer, c.secondUnit ? c.mask1 : -1);
    EXPECT_EQ(EMU_HardwareFacts().analyzerDepthKiB, static_cast<std::uint32_t>(c.depth / 1024));

    ClearLog();
    EXPECT_EQ(Start(), "");
    EXPECT_EQ(h.variantByte, c.variantByte);
    EXPECT_EQ(h.clusterSize, 2);
    const TraceSource& s = ANA_Source();
    EXPECT_EQ(s.stateFn, c.secondUnit ? &ANA_RiscPairStateCallback : &ANA_RiscStateCallback);
    EXPECT_EQ(s.readFn, c.secondUnit ? &ANA_RiscReadPair : &ANA_RiscReadSingle);
    const bool fast = c.depth > 65536;
    EXPECT_EQ(ANA_Control().samplePeriod, fast ? 320 : 1280);
    EXPECT_EQ(ANA_Control().periodEighth, fast ? 40 : 160);
    EXPECT_STREQ(s.timeFormatShort, fast ? "  <0.025us" : "  <0.100us");
    EXPECT_STREQ(s.timeFormatLong, fast ? "       <0.000000025s" : "       <0.000000100s");
    // The adapter image of the module goes to every unit; the self test
    // writes both units of a pair.
    const int image = c.glandoverId == 19 ? 2 : c.glandoverId == 21 ? 3 : 4;
    EXPECT_EQ(AdapterData(0), ANA_AdapterImage(image));
    EXPECT_EQ(AdapterData(1), c.secondUnit ? ANA_AdapterImage(image) : std::vector<std::uint8_t>{});
    EXPECT_EQ(Messages(kAnaMsgWriteRam, 1).empty(), c.secondUnit == 0);
  }
}

TEST_F(AnaDetectTest, BringUpDetectsAndStartsTheAnalyzer) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
  }
  // The device comes up again, now with the module: the module list, the
  // detection, the first analyzer reset.
  ANA_Settings().firstResetDone = false;
  StartDebugger();
  EXPECT_TRUE(ANA_Present());
  EXPECT_EQ(ANA_Hardware().variantByte, 4);
  EXPECT_EQ(ANA_Source().readFn, &ANA_RiscReadSingle);
  EXPECT_EQ(AdapterData(0), ANA_AdapterImage(3));
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.units[0].preprocessorImage, ANA_AdapterImage(5));
  }
  COM_ClearListLines();
  EMU_HardwareListHook(-3);
  const std::vector<std::string>& lines = COM_ListLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   OCDTRACE (25)"), lines.end()) << testing::PrintToString(lines);
  EXPECT_EQ(Eval("A.CONFIG.GLANDOVER()"), 1u);
  EXPECT_EQ(Eval("A.CONFIG.OMBRELQUIN2()"), 0u);
  EXPECT_EQ(Eval("A.CONFIG()"), 1u);
}

TEST_F(AnaDetectTest, FurtherCoreOfAMulticoreSetUp) {
  ASSERT_EQ(linktest::TorvixSetting("CORE=2"), "");
  // The second Ombrelquin unit is taken; the analyzer stays disabled on this
  // core and the adapter and self test are left to the first core.
  Modules({37, 21});
  EXPECT_TRUE(ANA_Hardware().secondOmbrelquin);
  EXPECT_TRUE(ANA_Hardware().ombrelquin);
  EXPECT_EQ(ANA_Hardware().secondUnitSelect, 0xBFFF);
  EXPECT_EQ(Eval("A.CONFIG.OMBRELQUIN2()"), 1u);
  Modules({21});
  ClearLog();
  Start();
  EXPECT_EQ(Messages(kAnaMsgAdapterBlock).size(), 0u);
  EXPECT_EQ(Messages(kAnaMsgWriteRam).size(), 0u);
  EXPECT_TRUE(ANA_Control().firstArmDone);
  EXPECT_EQ(ANA_StateValue(), 4);
}

TEST_F(AnaDetectTest, NoAnalyzerModuleLeavesNoAnalyzer) {
  Modules({12});
  EXPECT_FALSE(ANA_Present());
  EXPECT_FALSE(ANA_Hardware().hardwareAnalyzer);
  EXPECT_EQ(ANA_Hardware().glandoverId, 0);
  ClearLog();
  EXPECT_EQ(ANA_StartAnalyzer(), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(AnaDetectTest, FlagWordSelectsTheTraceUnitOrTheBackEnd) {
  struct Case {
    std::uint32_t flags;
    bool present, hardware, ombrelquin, qorn, wez, joz, longRecords;
    std::int32_t depth;  // 0: not checked
    std::uint64_t glandover;  // "A.CONFIG.GLANDOVER"
  };
  // The box carries a Glandover module 21 in every case.
  const Case cases[] = {
      {0x8000, true, true, true, false, true, true, false, 0x1000000, 0},  // Ombrelquin: not reported as Glandover
      {0x40, true, true, false, true, true, true, false, 0, 0},          // QORN
      {0x10, true, false, false, false, true, false, true, 0, 0},        // the simulator
      {0x10000, true, false, false, false, false, false, false, 0x100000, 0},  // MDI: no timestamp unit
  };
  const std::uint32_t flags = EMU_ModeFlags();
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    EMU_SelectMessageEntry(c.flags);
    EMU_ReadModuleInventory();
    ANA_DetectModules();
    const AnalyzerHardware& h = ANA_Hardware();
    EXPECT_EQ(h.present, c.present);
    EXPECT_EQ(h.hardwareAnalyzer, c.hardware);
    EXPECT_EQ(h.ombrelquin, c.ombrelquin);
    EXPECT_EQ(h.qorn, c.qorn);
    EXPECT_EQ(h.wez, c.wez);
    EXPECT_EQ(h.joz, c.joz);
    EXPECT_EQ(h.longRecords, c.longRecords);
    EXPECT_EQ(ANA_Source().hasTimestamps, c.wez ? 1 : 0);
    if (c.depth) {
      EXPECT_EQ(ANA_Control().hardwareDepth, c.depth);
    }
    std::uint64_t result = 7;
    ANA_FnGlandover(&result, nullptr);
    EXPECT_EQ(result, c.glandover);
  }
  EMU_SelectMessageEntry(flags);
}

TEST_F(AnaDetectTest, ConfigFunctionsAnswerFromTheDetection) {
  Modules({21});
  std::uint64_t result[2] = {7, 7};
  ANA_FnGlandover(result, nullptr);
  EXPECT_EQ(result[0], 1u);
  ANA_FnOmbrelquin2(result, nullptr);
  EXPECT_EQ(result[0], 0u);
  Modules({12});
  ANA_FnGlandover(result, nullptr);
  EXPECT_EQ(result[0], 0u);
}

// ---- Control messages -----------------------------------------------------------------------------

TEST_F(AnaDetectTest, PointerMessagesOfAPair) {
  Modules({21, 21});
  struct Case {
    std::uint32_t pointer, p0, p1;
  };
  const Case cases[] = {{0, 0x20000000, 1}, {1, 0x20000001, 6}, {2, 0x20000002, 7}, {3, 0x20000003, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    ClearLog();
    ANA_SetWriteAndStopPointer(c.pointer);
    const std::vector<Entry> sent = Messages(kAnaMsgWriteStopPointer);
    ASSERT_EQ(sent.size(), 2u);
    for (int unit = 0; unit < 2; ++unit) {
      EXPECT_EQ(sent[static_cast<std::size_t>(unit)].unit, unit);
      EXPECT_EQ(sent[static_cast<std::size_t>(unit)].p0, c.p0);
      EXPECT_EQ(sent[static_cast<std::size_t>(unit)].p1, c.p1);
    }
  }
  // The write pointer goes to the first unit only.
  ClearLog();
  ANA_SetWritePointer(0x40);
  const std::vector<Entry> sent = Messages(kAnaMsgWritePointer19);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].unit, 0);
  EXPECT_EQ(sent[0].p0, 0x40u);
  // The time origin is enabled once, on both units.
  ClearLog();
  ANA_EnableTimeOrigin(0);
  ANA_EnableTimeOrigin(0);
  const std::vector<Entry> bits = Messages(kAnaMsgControlBit);
  ASSERT_EQ(bits.size(), 2u);
  for (const Entry& e : bits) {
    EXPECT_EQ(e.sub, 13);
    EXPECT_EQ(e.value, 1);
  }
}

// ---- Self test ------------------------------------------------------------------------------------

TEST_F(AnaDetectTest, SelfTestWalksTheBanksAndTheCounter) {
  Modules({21});
  ClearLog();
  EXPECT_FALSE(ANA_SelfTest(0));
  const std::vector<Entry> writes = Messages(kAnaMsgWriteRam, 0);
  const std::vector<Entry> reads = Messages(kAnaMsgReadRam, 0);
  // Offsets 0, 16, 32 ... 65536 of four banks with the depth bit of a 128K module.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t bank : {0x31000000u, 0x32000000u, 0x33000000u, 0x36000000u}) {
    expected.push_back(bank);
    for (std::uint32_t f = 16; f < 0x20000; f *= 2) expected.push_back(bank + f);
  }
  std::vector<std::uint32_t> written, read;
  for (const Entry& e : writes) written.push_back(e.p0);
  for (const Entry& e : reads) read.push_back(e.p0);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(read, expected);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].p1, 16u);
  ASSERT_EQ(writes[0].payload.size(), 80u);
  EXPECT_EQ(LoadU32LE(&writes[0].payload[12]), 0x31000000u);
  EXPECT_EQ(writes[0].payload[16], 0xAA);
  EXPECT_EQ(writes[0].payload[79], 0xFF);
  // The counter test: 0 to 15, then 1, 2, 4 ... 0x8000.
  std::vector<std::uint32_t> pointers;
  for (const Entry& e : Messages(kAnaMsgWriteStopPointer, 0)) pointers.push_back(e.p0 & ~0x20000000u);
  std::vector<std::uint32_t> wanted;
  for (std::uint32_t i = 0; i < 16; ++i) wanted.push_back(i);
  for (std::uint32_t i = 1; i < 0xFFFF; i *= 2) wanted.push_back(i);
  EXPECT_EQ(pointers, wanted);
  EXPECT_EQ(Messages(kAnaMsgCounter, 0).size(), wanted.size());
}

TEST_F(AnaDetectTest, FailingBankWarnsAndTheAnalyzerIsStillUsed) {
  Modules({21});
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].failBank = 2;
  }
  ClearLog();
  EXPECT_EQ(Start(), "#met_selffail");
  // The test stops at the bank that failed.
  for (const Entry& e : Messages(kAnaMsgWriteRam, 0)) EXPECT_LT(e.p0 & 0x0F000000u, 0x03000000u) << std::hex << e.p0;
  EXPECT_TRUE(ANA_Present());
  EXPECT_EQ(ANA_Hardware().variantByte, 4);
  EXPECT_EQ(ANA_Source().stateFn, &ANA_RiscStateCallback);
}

TEST_F(AnaDetectTest, ShortRepliesAreRefused) {
  Modules({21});
  // A read-back shorter than the pattern fails the self test at once; a
  // status reply without its byte never counts as ready.
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].cutReply[kAnaMsgReadRam] = 79;
  }
  ClearLog();
  EXPECT_TRUE(ANA_SelfTest(0));
  EXPECT_EQ(Messages(kAnaMsgReadRam, 0).size(), 1u);
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].cutReply.clear();
    box_.analyzer.units[0].cutReply[kAnaMsgAdapterStatus] = 0;
  }
  ClearLog();
  WIN_ClearMessageLine();
  ANA_LoadPreprocessorImage();
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#met_hwerr");
  EXPECT_EQ(Messages(kAnaMsgAdapterStatus, 0).size(), 10u);
}

// ---- Adapter --------------------------------------------------------------------------------------

TEST_F(AnaDetectTest, AdapterImageByModuleAndMode) {
  struct Case {
    int glandoverId;
    int mode;
    int image;
  };
  // The memory-access image only without a Glandover module (variant 0).
  const Case cases[] = {{0, 0, 0}, {0, 2, 1}, {19, 0, 2}, {19, 2, 2}, {21, 2, 3}, {23, 0, 3}, {20, 2, 4}};
  Modules({21});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.glandoverId << " mode " << c.mode);
    ANA_Hardware().glandoverId = c.glandoverId;
    ANA_Control().adapterMode = -1;
    ClearLog();
    EXPECT_EQ(ANA_ConfigureAdapter(9, c.mode), 1);
    EXPECT_EQ(AdapterData(0), ANA_AdapterImage(c.image));
    EXPECT_TRUE(ANA_Control().adapterDirty);
    // The older analyzer gets its clock (50 MHz) and control bit 9 cleared.
    const std::vector<Entry> clock = Messages(kAnaMsgClock);
    ASSERT_EQ(clock.size(), c.glandoverId == 0 ? 1u : 0u);
    if (!clock.empty()) {
      ASSERT_GE(clock[0].block.size(), 3u);
      EXPECT_EQ(std::vector<std::uint8_t>(clock[0].block.begin(), clock[0].block.begin() + 3),
                (std::vector<std::uint8_t>{20, 68, 189}));
    }
    // The control bits after the image.
    std::vector<std::pair<int, int>> bits;
    for (const Entry& e : Messages(kAnaMsgControlBit)) bits.emplace_back(e.sub, e.value);
    std::vector<std::pair<int, int>> wanted;
    if (c.glandoverId == 0) wanted.emplace_back(9, 0);
    for (auto b : {std::pair{15, 0}, {15, 1}, {15, 0}, {13, 0}, {3, 0}, {3, 1}}) wanted.push_back(b);
    if (c.glandoverId) {
      const int g = ANA_Control().hardwareDepth >> 17;  // the 128K module: depth code 1
      wanted.emplace_back(6, g & 1);
      wanted.emplace_back(8, (g >> 1) & 1);
    }
    wanted.emplace_back(15, 0);
    // Mode 0 clears the analyzer (ANA_Init) after them.
    if (c.mode == 0 && bits.size() > wanted.size()) bits.resize(wanted.size());
    EXPECT_EQ(bits, wanted);
  }
}

TEST_F(AnaDetectTest, SameAdapterModeTwiceSendsNothing) {
  Modules({21});
  ANA_Control().adapterMode = -1;
  EXPECT_EQ(ANA_ConfigureAdapter(5, 0), 1);
  ClearLog();
  EXPECT_EQ(ANA_ConfigureAdapter(5, 0), 5);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ANA_ConfigureAdapter(5, 2), 1);
  EXPECT_FALSE(Log().empty());
}

TEST_F(AnaDetectTest, AloadSendsTheImageToEveryUnit) {
  // An Intel HEX image of 0x1010 bytes: one full block, a short one and the end marker.
  std::string text;
  for (std::uint32_t a = 0; a < 0x1000; a += 16) text += ihextest::Row(a, static_cast<std::uint8_t>(a));
  text += ihextest::Row(0x1000, 0xA0);
  const std::string path = dir_ / "analyzer.hex";
  std::ofstream(path) << text;
  Modules({21, 21});
  ClearLog();
  ASSERT_TRUE(CBF_Execute(("SYStem.ALOAD " + path).c_str())) << WIN_MessageHelpKey();
  for (int unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(unit);
    const std::vector<Entry> blocks = Messages(kAnaMsgAdapterBlock, unit);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].p0, 0u);
    EXPECT_EQ(blocks[0].p2, 4096u);
    EXPECT_EQ(blocks[0].payload.size(), 4096u);
    EXPECT_EQ(blocks[0].payload[0x20], 0x20);
    EXPECT_EQ(blocks[1].p0, 4096u);
    EXPECT_EQ(blocks[1].p2, 16u);
    EXPECT_EQ(blocks[1].payload, (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                                                             0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}));
    EXPECT_EQ(blocks[2].p0, 0x1010u);
    EXPECT_EQ(blocks[2].p2, 0u);
    EXPECT_TRUE(blocks[2].payload.empty());
  }
}

TEST_F(AnaDetectTest, AdapterImagesUnpackToTheirSizes) {
  const std::size_t sizes[] = {22985, 22985, 49742, 49742, 49742, 51553};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ANA_AdapterImage(i).size(), sizes[i]) << i;
  EXPECT_NE(ANA_AdapterImage(0), ANA_AdapterImage(1));
  EXPECT_TRUE(ANA_AdapterImage(6).empty());
  EXPECT_TRUE(ANA_AdapterImage(-1).empty());
}

// ---- Preprocessor ---------------------------------------------------------------------------------

TEST_F(AnaDetectTest, PreprocessorImageStreamsInRuns) {
  Modules({21});
  ClearLog();
  WIN_ClearMessageLine();
  EXPECT_EQ(ANA_LoadPreprocessorImage(), 1);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
  std::vector<std::uint8_t> image;
  {
    auto lock = box_.Lock();
    image = box_.analyzer.units[0].preprocessorImage;
  }
  EXPECT_EQ(image, ANA_AdapterImage(5));
  // Every message of adapter command bytes stays within 4096 bytes with
  // its header, less the last run.
  const std::vector<Entry> commands = Messages(kAnaMsgAdapterCommand, 0);
  ASSERT_GE(commands.size(), 6u);
  for (const Entry& e : commands) {
    EXPECT_EQ(e.p0, e.payload.size());
    EXPECT_LE(144 + e.payload.size(), 4095u + 16u);
  }
  EXPECT_EQ(commands.front().payload, std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(commands[1].payload, std::vector<std::uint8_t>{16});
  EXPECT_EQ(commands[2].payload, std::vector<std::uint8_t>{17});
  EXPECT_EQ(commands.back().payload,
            (std::vector<std::uint8_t>{0x20, 0xB1, 0x72, 0x21, 0xB1, 0x72, 0x22, 0xB1, 0x16}));
}

TEST_F(AnaDetectTest, PreprocessorNeverReadyWarnsAfterTenPolls) {
  Modules({21});
  {
    auto lock = box_.Lock();
    box_.analyzer.units[0].neverReady = true;
  }
  ClearLog();
  WIN_ClearMessageLine();
  ANA_LoadPreprocessorImage();
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#met_hwerr");
  EXPECT_EQ(Messages(kAnaMsgAdapterStatus, 0).size(), 10u);
  auto lock = box_.Lock();
  EXPECT_TRUE(box_.analyzer.units[0].preprocessorImage.empty());
}

TEST_F(AnaDetectTest, VersionLineOfThePreprocessor) {
  struct Case {
    std::vector<std::uint8_t> ids;
    int id;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{21}, 0x25, {"ICD Glandover 128K", "   OCDTRACE (25)"}},
      {{19}, 0x0A, {"ICD Glandover 64K", "   OCDTRACE (0a)"}},
      {{12}, 0x25, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Modules(c.ids);
    ANA_Control().preprocessorId = c.id;
    COM_ClearListLines();
    EMU_HardwareListHook(-3);
    std::vector<std::string> tail;
    for (const std::string& line : COM_ListLines())
      if (line.find("Glandover") != std::string::npos || line.find("OCDTRACE") != std::string::npos)
        tail.push_back(line);
    EXPECT_EQ(tail, c.lines);
  }
}

// ---- Gray table and switches ----------------------------------------------------------------------

TEST_F(AnaDetectTest, GrayDecodeTable) {
  Modules({12});
  ANA_StartAnalyzer();
  const auto& t = ANA_Control().gray;
  const std::pair<unsigned, unsigned> samples[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, 7}, {6, 4}, {0x100, 0x1FF}, {0x1FF, 0x155}};
  for (auto [gray, binary] : samples) EXPECT_EQ(t[gray], binary) << gray;
  for (unsigned i = 0; i < 512; ++i) ASSERT_EQ(t[i ^ (i >> 1)], i) << i;
}

TEST_F(AnaDetectTest, DiagnosticSwitchesThroughTheHandlers) {
  Modules({21});
  ANA_StartAnalyzer();
  struct Case {
    std::uint32_t code;
    bool AnalyzerControl::*flag;
  };
  const Case cases[] = {{0x1100, &AnalyzerControl::diagCounters},
                        {0x1101, &AnalyzerControl::diagMemoryAccess},
                        {0x1102, &AnalyzerControl::diagRawTimestamps},
                        {0x1103, &AnalyzerControl::diagSelective},
                        {0x1106, &AnalyzerControl::diagRawTrace},
                        {0x1104, &AnalyzerControl::diagPodDisable},
                        {0x1110, &AnalyzerControl::diagFlowFile},
                        {0x1130, &AnalyzerControl::diagThrennolux},
                        {0x1132, &AnalyzerControl::diagCache},
                        {0x1133, &AnalyzerControl::diagNesting}};
  AnalyzerControl& c = ANA_Control();
  for (const Case& s : cases) {
    SCOPED_TRACE(s.code);
    EXPECT_FALSE(c.*s.flag);
    DIAG_CallHandlers(s.code, 0x42, 0, 0);
    EXPECT_TRUE(c.*s.flag);
  }
  EXPECT_EQ(c.diagFlowFileHead, 0x42);
  EXPECT_EQ(c.flowMode, 2);
  DIAG_CallHandlers(0, 0, 0, 0);
  for (const Case& s : cases) EXPECT_FALSE(c.*s.flag) << s.code;
}

TEST_F(AnaDetectTest, RawTraceSwitchThenResetRestoresTheRecordsPerSample) {
  Modules({21});
  ANA_StartAnalyzer();
  AnalyzerControl& c = ANA_Control();
  const std::int32_t perSample = c.recordsPerSample;
  ASSERT_EQ(c.decoder, &ANA_DefaultRecordDecoder);
  ASSERT_TRUE(CBF_Execute("DIAG 0x1106")) << WIN_MessageHelpKey();
  EXPECT_TRUE(c.diagRawTrace);
  ANA_ReinitTraceDepth();
  EXPECT_EQ(c.recordsPerSample, 1);
  EXPECT_EQ(c.decoder, &ANA_MinimalDecoder);
  EXPECT_EQ(ANA_FlowView().readFn, &ANA_ReadNoRecord);
  ASSERT_TRUE(CBF_Execute("DIAG 0")) << WIN_MessageHelpKey();
  EXPECT_FALSE(c.diagRawTrace);
  EXPECT_EQ(c.recordsPerSample, perSample);
  EXPECT_EQ(c.decoder, &ANA_DefaultRecordDecoder);
  EXPECT_EQ(ANA_FlowView().readFn, &ANA_ReadParentRecord);
}

TEST_F(AnaDetectTest, ClusterSizeSwitchSetsTheWarpBlocksOnlyWhileStreaming) {
  Modules({21});
  ANA_StartAnalyzer();
  AnalyzerControl& c = ANA_Control();
  AnalyzerHardware& h = ANA_Hardware();
  const std::int32_t perSample = c.recordsPerSample;
  const int compression = c.compressionMode;
  const std::int32_t depth = h.maxDepth;
  struct Case {
    int warpBefore;
    const char* command;
    int cluster;
    int warpAfter;
  };
  const Case cases[] = {{0, "DIAG 0x1121 3", 3, 0}, {8, "DIAG 0x1121 5", 5, 5}, {4, "DIAG 0x1121 0", 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    c.warpBlocks = k.warpBefore;
    ASSERT_TRUE(CBF_Execute(k.command)) << WIN_MessageHelpKey();
    EXPECT_EQ(h.clusterSize, k.cluster);
    EXPECT_EQ(c.warpBlocks, k.warpAfter);
    EXPECT_EQ(c.compressionMode, compression);
    EXPECT_EQ(c.recordsPerSample, perSample);
    EXPECT_EQ(h.maxDepth, depth);
  }
  ASSERT_TRUE(CBF_Execute("DIAG 0x1120 0"));
  EXPECT_EQ(c.compressionMode, 0);
  EXPECT_EQ(h.clusterSize, 0);
  c.warpBlocks = 0;
  c.compressionMode = 2;
  h.clusterSize = 2;
}

TEST_F(AnaDetectTest, CodeOneListsEverySwitch) {
  Modules({21});
  ANA_StartAnalyzer();
  const std::vector<std::string> expected = {
      "0x1100 Analyzer counter diagnostics ON",
      "0x1101 Analyzer memory access ON",
      "0x1102 Analyzer timestamp raw ON",
      "0x1103 Analyzer selective trace diag ON",
      "0x1104 Analyzer POD settings disable",
      "0x1106 Analyzer ETM raw trace",
      "0x1107 Analyzer bugfix diagnostics",
      "0x1108 Jaxtel test enable",
      "0x1109 New ETM mux",
      "0x1110 <headid> Analyzer flow file diagnostics",
      "0x1111 <code> Analyzer ctools flow testmode",
      "0x1120 <mode> Analyzer Compression Mode",
      "0x1121 <blocks> Analyzer Cluster Size",
      "0x1130 Analyzer Thrennolux",
      "0x1131 CTS memory usage",
      "0x1132 Cache/pipline diagnostics",
      "0x1133 Nesting diagnostics",
  };
  ASSERT_TRUE(CBF_Execute("DIAG 1")) << WIN_MessageHelpKey();
  const auto& lines = DIAG_OutputLines();
  // Other handlers list their switches too: the analyzer's lines come together.
  EXPECT_NE(std::find_end(lines.begin(), lines.end(), expected.begin(), expected.end()), lines.end());
  // Listing sets nothing.
  EXPECT_FALSE(ANA_Control().diagCounters);
  EXPECT_FALSE(ANA_Control().diagRawTrace);
}

}  // namespace
