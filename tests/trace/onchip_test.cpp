// The ONCHIP trace method against the loopback box emulator: the debugger
// talks to the box over Ethernet in the queue mode of a debug interface
// with on-chip trace control.  The box's controller answers the ring state
// message and the reads of the on-chip trace memory.  Covered: the depth
// from the configuration byte, the ring numbering (wrapped and not, FIFO and
// STACK), block reads across the end of the ring, arm and stop through the
// trace-control word, failed reads, SAVE and LOAD/FILE of onchip files
// (plain and packed), refused files, the settings commands and the state
// without on-chip trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowview.h"
#include "trace/methods/methodwin.h"
#include "trace/methods/onchip.h"
#include "trace/methods/onchipstate.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kWrapped = 2;
constexpr std::uint32_t kQueueWithOnchipControl = 0x20;

std::string Command(const std::string& line) {
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

std::uint64_t Eval(const std::string& expression) {
  std::uint64_t v = 0x5555;
  EXPECT_EQ(Command("EVAL " + expression), "") << expression;
  ZEV_GetEvalValue(&v);
  return v;
}

// The 8-byte record at ring position i: its position and a tag byte.
void PutRingRecord(std::vector<std::uint8_t>& memory, std::uint32_t i) {
  StoreU32LE(&memory[8 * i], 0xA0000000u | i);
  memory[8 * i + 4] = static_cast<std::uint8_t>(0x40 + (i & 0x3F));
  memory[8 * i + 5] = 0xEE;  // bytes 5-7 carry nothing
}

class OnchipTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    // A debug interface with on-chip trace control; the system is up and
    // the target stopped.
    EMU_SelectMessageEntry(kQueueWithOnchipControl);
    EMU_System().systemState = kSysUp;
    Configure(20);
  }
  void TearDown() override {
    BoxEmulatorTest::TearDown();
  }
  // The processor's configuration byte, then the method set up again.
  void Configure(std::uint8_t config) {
    EMU_DeviceState().onchipTraceConfig = config;
    ONCHIP_Reset();
  }
  void SetStatus(std::uint32_t word) {
    auto lock = box_.Lock();
    box_.controller.onchipStatus = word;
  }
  void FillRing(std::uint32_t depth) {
    auto lock = box_.Lock();
    box_.controller.onchipMemory.assign(static_cast<std::size_t>(depth) * 8, 0);
    for (std::uint32_t i = 0; i < depth; ++i) PutRingRecord(box_.controller.onchipMemory, i);
  }
  std::vector<std::uint32_t> ControlWords() {
    auto lock = box_.Lock();
    return box_.controller.traceControlWords;
  }
  std::vector<std::uint32_t> Reads() {
    auto lock = box_.Lock();
    return box_.controller.onchipReads;
  }
  static TraceRecord Read(TraceObject& o, std::int32_t n) {
    TraceRecord r;
    o.readFn(&o, n, &r, kTraceReadAll);
    return r;
  }
  // A fresh status read: the method is initialised and refreshed.
  static int Refresh() {
    EXPECT_EQ(Run("ONCHIP.Init"), "");
    return ONCHIP_Refresh(&ONCHIP_Source(), nullptr);
  }
  static std::string Run(const std::string& line) { return Command(line); }
};

TEST_F(OnchipTest, DepthComesFromTheConfigurationByteCappedAt65536) {
  struct Case {
    std::uint8_t config;
    std::int32_t depth;
    std::uint8_t state;
  };
  const Case cases[] = {
      {20, 65536, kOnchipOff}, {16, 65536, kOnchipOff}, {10, 1024, kOnchipOff},
      {1, 2, kOnchipOff},      {0x2A, 1024, kOnchipOff},  // only the low five bits count
      {0, 0, kOnchipNone},     // 2 to the 0 is taken as no trace
  };
  for (const Case& c : cases) {
    Configure(c.config);
    EXPECT_EQ(ONCHIP_Depth(), c.depth) << int{c.config};
    EXPECT_EQ(ONCHIP_State(), c.state) << int{c.config};
    EXPECT_EQ(Eval("O.STATE()"), c.state) << int{c.config};
  }
  // Without on-chip trace the group is locked and every command refused.
  EXPECT_EQ(Run("ONCHIP.OFF"), "##cbf_lockcomm");
  EXPECT_EQ(Run("O.A"), "##cbf_lockcomm");
}

TEST_F(OnchipTest, AWrappedRingListsTheOldestRecordAtTheWritePosition) {
  constexpr std::uint32_t kDepth = 65536, kWrite = 5;
  FillRing(kDepth);
  SetStatus(kWrapped | kWrite << 2);
  ASSERT_EQ(Refresh(), 1);
  TraceSource& s = ONCHIP_Source();
  EXPECT_EQ(s.First(), -65536);
  EXPECT_EQ(s.Last(), -1);
  EXPECT_EQ(Eval("O.RECORDS()"), 65536u);
  struct Case {
    std::int32_t record;
    std::uint32_t position;
  };
  const Case cases[] = {
      {-65536, kWrite},                // the oldest sits at the write position
      {-65536 + 1, kWrite + 1},
      {-6, kDepth - 1},                // the last record before the ring end
      {-5, 0},                         // the ring continues at its start
      {-1, kWrite - 1},                // the newest is just before the write position
  };
  for (const Case& c : cases) {
    const TraceRecord r = Read(s, c.record);
    EXPECT_EQ(r.formatWord64, 0xA0000000u | c.position) << c.record;
    EXPECT_EQ(r.formatWord68, 0x40u + (c.position & 0x3F)) << c.record;  // byte 4 only
    EXPECT_EQ(r.flags, 0x40008u);
    EXPECT_EQ(r.control[0], 1);
    EXPECT_EQ(r.control[1], 0x6F);
    EXPECT_EQ(r.objectFlags, 4);
    EXPECT_TRUE(TRACE_TimeIsUnset(r.timestamp));
  }
  // The last block crosses the end of the ring: two reads, the second at 0.
  const std::vector<std::uint32_t> reads = Reads();
  EXPECT_NE(std::find(reads.begin(), reads.end(), ((kDepth - 128 + kWrite) & (kDepth - 1)) * 8), reads.end());
  EXPECT_NE(std::find(reads.begin(), reads.end(), 0u), reads.end());
  // Each block is read once until the records change.
  const std::size_t before = Reads().size();
  Read(s, -65536 + 2);
  EXPECT_EQ(Reads().size(), before);
}

TEST_F(OnchipTest, AnUnwrappedRingCountsToTheWritePositionFifoOrStack) {
  Configure(10);
  FillRing(1024);
  SetStatus(100u << 2);
  ASSERT_EQ(Refresh(), 1);
  EXPECT_EQ(ONCHIP_Source().First(), -100);
  EXPECT_EQ(ONCHIP_Source().Last(), -1);
  EXPECT_EQ(Read(ONCHIP_Source(), -100).formatWord64, 0xA0000000u);
  ASSERT_EQ(Run("ONCHIP.MODE STACK"), "");
  ASSERT_EQ(ONCHIP_Refresh(&ONCHIP_Source(), nullptr), 1);
  EXPECT_EQ(ONCHIP_Source().First(), 0);
  EXPECT_EQ(ONCHIP_Source().Last(), 99);
  EXPECT_EQ(Read(ONCHIP_Source(), 99).formatWord64, 0xA0000000u | 99);
  // Outside the buffer the record comes back cleared.
  const TraceRecord outside = Read(ONCHIP_Source(), 2000);
  EXPECT_EQ(outside.control[1], 0);
  EXPECT_EQ(outside.flags, 0u);
  // LEASH is always locked.
  EXPECT_EQ(Run("ONCHIP.MODE LEASH"), "##cbf_lockcomm");
}

TEST_F(OnchipTest, ArmAndOffSwitchTheTraceEnableBitOfTheControlWord) {
  const std::size_t before = ControlWords().size();
  ASSERT_EQ(Run("ONCHIP.Arm"), "");
  EXPECT_EQ(ONCHIP_State(), kOnchipArm);
  std::vector<std::uint32_t> words = ControlWords();
  ASSERT_GT(words.size(), before);
  EXPECT_EQ(words.back() & 0x40u, 0x40u);
  ASSERT_EQ(Run("ONCHIP.OFF"), "");
  EXPECT_EQ(ONCHIP_State(), kOnchipOff);
  words = ControlWords();
  EXPECT_EQ(words.back() & 0x40u, 0u);
  // Init sends the word with bits 0x18 even when it did not change.
  const std::size_t sent = words.size();
  ASSERT_EQ(Run("ONCHIP.Init"), "");
  words = ControlWords();
  ASSERT_GT(words.size(), sent);
  EXPECT_EQ(words.back() & 0x18u, 0x18u);
  // While armed and stopped nothing can be read.
  ASSERT_EQ(Run("ONCHIP.Arm"), "");
  EXPECT_EQ(ONCHIP_Refresh(&ONCHIP_Source(), nullptr), -1);
  EXPECT_EQ(Run("ONCHIP.SAVE " + dir_ / "armed.ad"), "#ana_isarmed");
}

// AutoArm: the run-state hook arms (leaving the trace-enable bit to the run
// control), the stop hook switches off; with AutoArm OFF neither does.
TEST_F(OnchipTest, RunHooksArmAndStopWithAutoArm) {
  const std::size_t sent = ControlWords().size();
  TRACE_NotifyStart();
  EXPECT_EQ(ONCHIP_State(), kOnchipArm);
  EXPECT_EQ(ControlWords().size(), sent);
  TRACE_NotifyStop();
  EXPECT_EQ(ONCHIP_State(), kOnchipOff);
  ASSERT_EQ(Run("ONCHIP.AUTOARM OFF"), "");
  TRACE_NotifyStart();
  EXPECT_EQ(ONCHIP_State(), kOnchipOff);
  ASSERT_EQ(Run("ONCHIP.Arm"), "");
  TRACE_NotifyStop();
  EXPECT_EQ(ONCHIP_State(), kOnchipArm);
}

TEST_F(OnchipTest, AFailedReadLeavesTheBlockUnfetched) {
  Configure(10);
  FillRing(1024);
  SetStatus(300u << 2);
  ASSERT_EQ(Refresh(), 1);
  {
    auto lock = box_.Lock();
    box_.controller.onchipReadStatus = 2;
  }
  EXPECT_EQ(Read(ONCHIP_Source(), -300).formatWord64, 0u);
  {
    auto lock = box_.Lock();
    box_.controller.onchipReadStatus = 1;
  }
  EXPECT_EQ(Read(ONCHIP_Source(), -300).formatWord64, 0xA0000000u);
}

TEST_F(OnchipTest, SaveThenLoadGivesTheSameRecords) {
  constexpr std::uint32_t kDepth = 65536, kWrite = 40000;
  FillRing(kDepth);
  SetStatus(kWrapped | (kWrite & 0x3FF) << 2);
  ASSERT_EQ(Refresh(), 1);
  TraceSource& s = ONCHIP_Source();
  const std::int32_t first = -2000, last = -1;
  for (const char* options : {"", " /PACK", " /ZIP"}) {
    const std::string path = dir_ / ("o" + std::to_string(options[0] ? options[2] : 0) + ".ad");
    ASSERT_EQ(Run("ONCHIP.SAVE " + path + " (-2000.)--(-1.)" + options), "") << options;
    ASSERT_EQ(Run("ONCHIP.LOAD " + path), "") << options;
    EXPECT_EQ(ONCHIP_State() & kOnchipLoaded, kOnchipLoaded);
    // The file's frames are read through the flow view over the LOAD object.
    EXPECT_EQ(ONCHIP_Current()->parent, &ONCHIP_LoadObject());
    TraceObject& o = ONCHIP_LoadObject();
    ASSERT_EQ(o.First(), first) << options;
    ASSERT_EQ(o.Last(), last) << options;
    for (std::int32_t n = first; n <= last; ++n) {
      const TraceRecord a = Read(s, n), b = Read(o, n);
      ASSERT_EQ(b.formatWord64, a.formatWord64) << n;
      ASSERT_EQ(b.formatWord68, a.formatWord68) << n;
      ASSERT_EQ(std::vector<std::uint8_t>(b.control, b.control + 4), std::vector<std::uint8_t>(a.control, a.control + 4));
      ASSERT_EQ(b.flags, 0x40008u);
      ASSERT_EQ(b.objectFlags, 0x84);
    }
    // FILE takes the other object and leaves the live data current.
    ASSERT_EQ(Run("ONCHIP.OFF"), "");
    EXPECT_EQ(ONCHIP_State() & kOnchipLoaded, 0);
    ASSERT_EQ(Run("ONCHIP.FILE " + path), "");
    EXPECT_EQ(ONCHIP_FileObject().Last() - ONCHIP_FileObject().First() + 1, 2000);
    EXPECT_EQ(Read(ONCHIP_FileObject(), -1).formatWord64, Read(s, -1).formatWord64);
  }
}

// The records are program-flow frames: the current object is the flow view
// over the recording, or over the LOAD object while a file is loaded, and
// the LOAD object itself when the file brings its own flow section.
TEST_F(OnchipTest, TheFlowViewDecodesTheRecordingOrTheLoadedFile) {
  FillRing(65536);
  SetStatus(300u << 2);
  ASSERT_EQ(Refresh(), 1);
  OnchipMethod& m = ONCHIP_Method();
  TraceObject& view = m.flowView;
  struct Expect {
    TraceObject* current;
    TraceObject* parent;
    TraceObject* flow;
  };
  const auto check = [&](const char* name, const Expect& e) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ONCHIP_Current(), e.current);
    EXPECT_EQ(view.parent, e.parent);
    EXPECT_EQ(ONCHIP_FlowObject(), e.flow);
    EXPECT_EQ(view.readFn, &ANA_ReadFlowFramesView);
    // A derived flow object (SAVE packs its flow), not a file-backed one.
    EXPECT_EQ(view.viewFlags & kTraceViewFlowMask, kTraceViewDerived);
    ASSERT_NE(view.stateFn(&view, nullptr), -1);
    // Its flow records are expanded into instructions and saved as items.
    EXPECT_EQ(view.options & (kOnchipFlowItems | 0x4), kOnchipFlowItems | 0x4);
    EXPECT_EQ(view.First(), e.parent->First());
    EXPECT_EQ(view.Last(), e.parent->Last());
    // Without the flow bit a read is the parent's record.
    TraceRecord a, b;
    view.readFn(&view, view.Last(), &a, kTraceReadTime);
    e.parent->readFn(e.parent, e.parent->Last(), &b, kTraceReadTime);
    EXPECT_EQ(a.formatWord64, b.formatWord64);
    EXPECT_EQ(a.formatWord68, b.formatWord68);
  };
  check("recording", {&view, &ONCHIP_Source(), &view});
  const std::string path = dir_ / "frames.ad";
  ASSERT_EQ(Run("ONCHIP.SAVE " + path + " (-100.)--(-1.)"), "");
  ASSERT_EQ(Run("ONCHIP.LOAD " + path), "");
  check("loaded", {&view, &ONCHIP_LoadObject(), &view});
  EXPECT_EQ(view.First(), -100);
  // A file with a flow section is decoded already.
  ONCHIP_LoadObject().hasFlow = 1;
  EXPECT_EQ(ONCHIP_Current(), &ONCHIP_LoadObject());
  EXPECT_EQ(ONCHIP_FlowObject(), &ONCHIP_LoadObject());
  ONCHIP_LoadObject().hasFlow = 0;
  ASSERT_EQ(Run("ONCHIP.OFF"), "");
  EXPECT_EQ(ONCHIP_State() & kOnchipLoaded, 0);
  check("closed again", {&view, &ONCHIP_Source(), &view});
}

TEST_F(OnchipTest, FilesOfAnotherMagicOrWithTooManyRecordsAreRefused) {
  FillRing(65536);
  SetStatus(20u << 2);
  ASSERT_EQ(Refresh(), 1);
  const std::string good = dir_ / "good.ad";
  ASSERT_EQ(Run("ONCHIP.SAVE " + good), "");
  std::ifstream in(good, std::ios::binary);
  const std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(content.size(), 64u + 20 * 48);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> magic = content, count = content, cut(content.begin(), content.begin() + 40),
                            size0 = content;
  magic[8] = 'X';
  StoreU32LE(&count[32 + 12], 21);
  size0[32 + 8] = 0;
  const Case cases[] = {{"magic", magic}, {"count", count}, {"cut_header", cut}, {"record_size_0", size0}};
  for (const Case& c : cases) {
    const std::string path = dir_ / (std::string(c.name) + ".ad");
    linktest::WriteBytes(path, c.bytes);
    EXPECT_EQ(Run("ONCHIP.LOAD " + path), "#ana_invmagic") << c.name;
    EXPECT_EQ(ONCHIP_LoadObject().File(), nullptr) << c.name;
    EXPECT_EQ(ONCHIP_State() & kOnchipLoaded, 0) << c.name;
  }
  // A refused file leaves the file loaded or opened before as it was.
  ASSERT_EQ(Run("ONCHIP.LOAD " + good), "");
  ASSERT_EQ(Run("ONCHIP.FILE " + good), "");
  const std::int32_t last = ONCHIP_LoadObject().Last();
  const std::uint32_t word = Read(ONCHIP_LoadObject(), last).formatWord64;
  for (const Case& c : cases) {
    for (const char* command : {"ONCHIP.LOAD ", "ONCHIP.FILE "}) {
      EXPECT_EQ(Run(command + (dir_ / (std::string(c.name) + ".ad"))), "#ana_invmagic") << command << c.name;
      EXPECT_EQ(ONCHIP_State() & kOnchipLoaded, kOnchipLoaded) << command << c.name;
      for (TraceObject* o : {&ONCHIP_LoadObject(), &ONCHIP_FileObject()}) {
        ASSERT_NE(o->File(), nullptr) << command << c.name;
        EXPECT_EQ(o->Last() - o->First() + 1, 20) << command << c.name;
        EXPECT_EQ(Read(*o, last).formatWord64, word) << command << c.name;
      }
    }
  }
}

TEST_F(OnchipTest, SettingsCommandsCheckTheirValues) {
  EXPECT_EQ(Run("ONCHIP.TDELAY 101%"), "##cbf_serror");
  EXPECT_EQ(Run("ONCHIP.TDELAY 100%"), "");
  EXPECT_EQ(Run("ONCHIP.TDELAY 65537."), "##cbf_valtoolarge");
  EXPECT_EQ(Run("ONCHIP.SIZE 16777217."), "##cbf_valtoolarge");
  EXPECT_EQ(Run("ONCHIP.SIZE 1000."), "");
  EXPECT_EQ(ONCHIP_Depth(), 65536);
  EXPECT_EQ(Run("ONCHIP.METHOD ART"), "##cbf_invcomm");
}

TEST_F(OnchipTest, TheStoreBlockAndNothingWithoutOnchipTrace) {
  ASSERT_EQ(Run("ONCHIP.MODE STACK"), "");
  ASSERT_EQ(Run("ONCHIP.AUTOINIT ON"), "");
  const std::string path = dir_ / "o.cmm";
  ASSERT_EQ(Run("STOre " + path + " ND ONCHIP"), "");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"ONCHIP.RESET", "ONCHIP.AUTOARM ON", "ONCHIP.AUTOINIT ON", "ONCHIP.SELFARM OFF",
                           "ONCHIP.MODE STACK"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  Configure(0);
  ASSERT_EQ(Run("STOre " + path + " ND ONCHIP"), "");
  std::ifstream again(path);
  const std::string none((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(none.find("ONCHIP"), std::string::npos) << none;
}

// ONCHIP.STATE reached directly opens the method's own window: the depth,
// the used count with its bar (hidden without a depth), commands and the
// state buttons.
TEST_F(OnchipTest, TheStateWindowShowsDepthUsedAndState) {
  FillRing(65536);
  SetStatus(kWrapped | 7u << 2);
  ASSERT_EQ(Refresh(), 1);
  ASSERT_EQ(Run("ONCHIP.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"O.SIZE", "65536.", "used", "RESet", "Init", "SnapShot", "List", "AutoArm", "AutoInit",
                            "SelfArm", "state", "DISable", "OFF", "Arm", "O.CLOCK", "O.ACCESS", "O.TD"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(w->geometry.elementMask, 3u);
  std::string command;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    ElementValueArgs args;
    if (e->kind == 18) {
      args.call = ElementCall::Meter;
      e->value(*e, args);
      EXPECT_EQ(args.first, 200);  // the wrapped ring is full
    }
    if (e->entry && e->value && std::string(WIN_ElementLabel(*e)).find("List") != std::string::npos) {
      args.call = ElementCall::Command;
      args.command = &command;
      EXPECT_EQ(e->value(*e, args), 1);
    }
  }
  EXPECT_EQ(command, "Onchip.List");
  // Disabled: the used count and the bar are hidden.
  ASSERT_EQ(Run("ONCHIP.DIS"), "");
  WIN_DrawAll(1);
  EXPECT_EQ(w->geometry.elementMask, 1u);
  // Through "Trace" the trace state window stands for it.
  TRACE_ResetMethod();
  ASSERT_EQ(Run("Trace.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(WIN_At(0)->geometry.elementMask, 0x803u);
}

TEST(MethodFillBarTest, OneTwoHundredthStepsWithTheirEnds) {
  struct Case {
    std::int64_t used, size;
    int bar;
  };
  const Case cases[] = {{0, 100, 0}, {1, 65536, 1}, {50, 100, 100}, {99, 100, 198}, {65535, 65536, 199},
                        {100, 100, 200}, {5, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(TRACE_MethodFillBar(c.used, c.size), c.bar) << c.used << "/" << c.size;
}

TEST_F(OnchipTest, TheMethodIsOfferedWithOnchipTraceOnly) {
  TRACE_ResetMethod();
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodOnchip);
  EXPECT_EQ(Run("Trace.METHOD ONCHIP"), "");
  Configure(0);
  EXPECT_EQ(Run("Trace.METHOD ONCHIP"), "##cbf_lockcomm");
}

}  // namespace
