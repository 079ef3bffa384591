// The step recorder (ART) on the built-in simulator: the ring in FIFO and
// STACK mode, kinds, flags and discontinuities of the records, undo and redo
// of register sets, the commands and their limits, the ART files (SAVE,
// EXPORT, LOAD, FILE) and the STOre block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emurun.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ArtTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The simulator's own default is its analyzer; "Trace" is to reach ART.
    ASSERT_EQ(Run("Trace.METHOD ART"), "");
    ASSERT_EQ(Run("ART.RESET"), "");
  }
  // A step of the given mode word from the address `at` (the register set's
  // address word), as run control reports it before the start.
  static void Step(std::uint32_t mode, std::uint32_t at) {
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = at;
    ART_RecordStep(mode);
    ART_NotifyStop();
  }
  static TraceRecord Record(std::int32_t n, TraceObject* o = &ART_Source()) {
    TraceRecord r;
    o->readFn(o, n, &r, kTraceReadAll);
    return r;
  }
  static std::vector<std::uint32_t> Addresses(TraceObject* o = &ART_Source()) {
    std::vector<std::uint32_t> out;
    for (std::int32_t n = o->First(); n <= o->Last(); ++n) out.push_back(Record(n, o).address);
    return out;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
};

TEST_F(ArtTest, FifoOfFourAfterSixStepsKeepsTheNewestNumberedBackwards) {
  ASSERT_EQ(Run("ART.SIZE 4."), "");
  for (std::uint32_t i = 1; i <= 6; ++i) Step(3, 0x100 * i);
  EXPECT_EQ(ART_State(), kArtOff);  // the stop switched it off (AUTOARM)
  ASSERT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  EXPECT_EQ(ART_Source().First(), -4);
  EXPECT_EQ(ART_Source().Last(), -1);
  EXPECT_EQ(Addresses(), (std::vector<std::uint32_t>{0x300, 0x400, 0x500, 0x600}));
  EXPECT_EQ(ART_StateFn(&ART_Source(), nullptr), 0);  // unchanged
}

TEST_F(ArtTest, StackOfFourAfterSixStepsKeepsTheFirstAndSwitchesOff) {
  ASSERT_EQ(Run("ART.MODE STACK"), "");
  ASSERT_EQ(Run("ART.SIZE 4."), "");
  for (std::uint32_t i = 1; i <= 6; ++i) {
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = 0x100 * i;
    ART_RecordStep(3);  // no stop in between: the ring fills while armed
  }
  EXPECT_EQ(ART_State(), kArtOff);
  ASSERT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  EXPECT_EQ(ART_Source().First(), 0);
  EXPECT_EQ(ART_Source().Last(), 3);
  EXPECT_EQ(Addresses(), (std::vector<std::uint32_t>{0x100, 0x200, 0x300, 0x400}));
}

TEST_F(ArtTest, RecordsCarryTheirKindFlagsDataAndDiscontinuity) {
  const std::uint8_t add[4] = {0x44, 0x00, 0x80, 0x10};
  struct Case {
    std::uint32_t mode;
    bool withBytes;
    const char* text;
    std::uint32_t flags;  // without the discontinuity bits
    std::uint8_t width;
  };
  const Case cases[] = {
      {0, false, "go     ", 0x1100000, 0},
      {0, false, "go     ", 0x1100000, 0},   // a go after a go: discontinuity
      {3, true, "asmstep", 0x100082, 4},
      {2, true, "asmstep", 0x100082, 4},     // after an assembler step: none
      {1, false, "hllstep", 0x1100000, 0},
      {15, false, "set    ", 8, 0},
      {3, false, "asmstep", 0x1100000, 0},   // no instruction bytes noted
  };
  std::uint32_t at = 0x1000;
  for (const Case& c : cases) {
    if (c.withBytes) ART_NoteInstruction(add, 4);
    Step(c.mode, at += 4);
  }
  // Kinds 7 to 9 and starts that carry 0x10000 are not recorded; 7 drops
  // the pending instruction bytes.
  ART_NoteInstruction(add, 4);
  Step(7, 0x9000);
  Step(0x10003, 0x9004);
  Step(3, at += 4);
  ASSERT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  const std::int32_t count = static_cast<std::int32_t>(std::size(cases)) + 1;
  ASSERT_EQ(ART_Source().First(), -count);
  const bool discontinuity[] = {true, true, true, false, false, true, true, false};
  for (std::int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const TraceRecord r = Record(-count + i);
    const Case& c = cases[i < count - 1 ? i : 6];
    char text[8];
    ART_StepKindText(text, r);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(r.flags & ~0x2000004u, c.flags);
    EXPECT_EQ((r.flags & 0x2000004u) == 0x2000004u, discontinuity[i]);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.address, 0x1004u + 4u * static_cast<std::uint32_t>(i));
    EXPECT_EQ(r.addressValue.offset, r.address);
    EXPECT_EQ(r.control[0], 1);
    EXPECT_EQ(r.control[1], 111);
    EXPECT_EQ(r.objectFlags, 8);
    if (c.width) {
      EXPECT_EQ(LoadU32LE(r.data), 0x10800044u);
    }
    EXPECT_FALSE(TRACE_TimeIsUnset(r.timestamp));
  }
  EXPECT_STREQ(ART_KindText(8), "go     ");
  EXPECT_STREQ(ART_KindText(13), "hllseq ");
}

TEST_F(ArtTest, WhileRecordingOrDisabledTheTraceCannotBeRead) {
  Step(0, 0x100);
  ASSERT_EQ(Run("ART.Arm"), "");
  EXPECT_EQ(ART_StateFn(&ART_Source(), nullptr), -1);
  EXPECT_EQ(ART_Source().First(), -1);
  ASSERT_EQ(Run("ART.DISable"), "");
  EXPECT_EQ(ART_StateFn(&ART_Source(), nullptr), -1);
  EXPECT_EQ(ART_Source().First(), 0);
  EXPECT_EQ(ART_Source().Last(), -1);
  // Disabled: nothing is recorded, AUTOARM does not arm.
  Step(3, 0x200);
  EXPECT_EQ(ART_State(), kArtDisable);
  // ARM from DISABLE only switches OFF and clears.
  ASSERT_EQ(Run("ART.Arm"), "");
  EXPECT_EQ(ART_State(), kArtOff);
  EXPECT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  EXPECT_EQ(ART_Source().Last() - ART_Source().First() + 1, 0);
  ASSERT_EQ(Run("ART.AutoArm OFF"), "");
  Step(3, 0x200);
  EXPECT_EQ(ART_Used(), 0u);
  ASSERT_EQ(Run("ART.SnapShot"), "");
  EXPECT_EQ(ART_State(), kArtArm);
  Step(3, 0x300);
  EXPECT_EQ(ART_State(), kArtArm);  // without AUTOARM the stop leaves it armed
  EXPECT_EQ(ART_Used(), 1u);
}

TEST_F(ArtTest, SizeLimitsAndSizeZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"ART.SIZE -1.", "##cbf_valtoosmall"},
      {"ART.SIZE 65537.", "##cbf_valtoolarge"},
      {"ART.SIZE 65536.", ""},
      {"ART.SIZE", ""},
      {"ART.AutoInit ON", "##cbf_lockcomm"},
      {"ART.SelfArm ON", "##cbf_lockcomm"},
      {"ART.METHOD FDX", "##cbf_invcomm"},  // reached directly
  };
  for (const auto& [line, key] : cases) EXPECT_EQ(Run(line), key) << line;
  EXPECT_EQ(ART_Capacity(), 65536u);
  ASSERT_EQ(Run("ART.SIZE 0."), "");
  EXPECT_EQ(ART_Capacity(), 0u);
  ASSERT_EQ(Run("ART.Arm"), "");
  EXPECT_EQ(ART_State(), kArtOff);  // no ring: ARM does nothing
  Step(3, 0x100);
  const std::uint8_t op[4] = {};
  ART_RecordHllStep(AddressValue{0x100, 0}, 4, op, false);
  EXPECT_EQ(ART_Used(), 0u);
  // Through "Trace" METHOD is offered.
  ASSERT_EQ(Run("Trace.METHOD FDX"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodFdx);
  ASSERT_EQ(Run("Trace.METHOD ART"), "");
}

TEST_F(ArtTest, UndoAndRedoStepThroughTheRecordedRegisterSets) {
  // addi r2, r2, 1 three times.
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x10800044"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  ASSERT_EQ(Run("ART.INIT"), "");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("Step"), "");
  const auto r2 = [] { return EMU_RegisterContext(kRegCurrent)[2]; };
  const auto pc = [] { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; };
  ASSERT_EQ(r2(), 3u);
  // Redo at position 0 does nothing.
  ASSERT_EQ(Run("Register.REDO"), "");
  EXPECT_EQ(r2(), 3u);
  const std::uint32_t wantedPc[] = {0x108, 0x104, 0x100};
  for (std::uint32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(Run("Register.UNDO"), "");
    EXPECT_EQ(r2(), 2u - k);
    EXPECT_EQ(pc(), wantedPc[k]);
    EXPECT_EQ(*ART_Source().wantedCell, -static_cast<std::int32_t>(k) - 1);
  }
  // Undo at the oldest step does nothing.
  EXPECT_EQ(ART_StepRegisterHistory(0), 0);
  EXPECT_EQ(r2(), 0u);
  for (std::uint32_t k = 1; k <= 2; ++k) {
    ASSERT_EQ(Run("Register.REDO"), "");
    EXPECT_EQ(r2(), k);
  }
  // The last redo restores the set saved before the first undo.
  ASSERT_EQ(ART_UndoStep(1), 0);
  EXPECT_EQ(r2(), 3u);
  EXPECT_EQ(pc(), 0x10cu);
  EXPECT_EQ(ART_StepRegisterHistory(1), 0);
  // A register change is recorded as a "set" entry.
  ASSERT_EQ(Run("Register.Set R3 5"), "");
  ASSERT_EQ(Run("Register.Set R3 7"), "");
  // The change armed the recording for its entry only: the trace is readable.
  EXPECT_EQ(ART_State(), kArtOff);
  EXPECT_EQ(Run("ART.SAVE " + Path("afterset.ad")), "");
  ART_StateFn(&ART_Source(), nullptr);
  EXPECT_EQ(Record(-1).control[2], kArtKindRegisterSet);
  EXPECT_EQ(Record(-1).flags, 8u | 0x2000004u);  // after a set: no flow between
  const std::uint32_t* regs = ART_RegistersOfRecord(-1);
  ASSERT_NE(regs, nullptr);
  EXPECT_EQ(regs[3], 5u);  // the set before the change
}

TEST_F(ArtTest, SavedFilesLoadBackWithoutRegisterSets) {
  ASSERT_EQ(Run("ART.SIZE 8."), "");
  const std::uint8_t op[4] = {1, 2, 3, 4};
  for (std::uint32_t i = 0; i < 5; ++i) {
    ART_NoteInstruction(op, 4);
    EMU_RegisterContext(kRegCurrent)[7] = 70 + i;
    Step(3, 0x2000 + 4 * i);
  }
  ASSERT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  std::vector<TraceRecord> live;
  for (std::int32_t n = -5; n <= -1; ++n) live.push_back(Record(n));
  ASSERT_EQ(Run("ART.SAVE " + Path("a.ad")), "");
  ASSERT_EQ(Run("ART.SAVE " + Path("p.ad") + " /PACK"), "");
  ASSERT_EQ(Run("ART.SAVE " + Path("part.ad") + " (-3.)--(-2.)"), "");
  // The file: magic, header, 396-byte records with their register sets.
  const Bytes f = ReadBytes(Path("a.ad"));
  ASSERT_EQ(f.size(), 64u + 5 * 396);
  EXPECT_EQ(std::memcmp(f.data(), kArtFileMagic, 32), 0);
  EXPECT_EQ(f[34], 1);
  EXPECT_EQ(f[38], 6);
  EXPECT_EQ(LoadU32LE(&f[40]), 396u);
  EXPECT_EQ(LoadU32LE(&f[44]), 5u);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&f[48])), -1);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(LoadU32LE(&f[64 + 396 * i + 40 + 4 * 7]), 70 + i);
  const Bytes part = ReadBytes(Path("part.ad"));
  ASSERT_EQ(part.size(), 64u + 2 * 396);
  EXPECT_EQ(static_cast<std::int32_t>(LoadU32LE(&part[48])), -2);

  for (const char* name : {"a.ad", "p.ad"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run(std::string("Trace.LOAD ") + Path(name)), "");
    EXPECT_EQ(ART_State(), kArtOff | kArtLoaded);
    EXPECT_EQ(TRACE_Current(), &ART_LoadObject());
    TraceObject& o = ART_LoadObject();
    ASSERT_EQ(o.First(), -5);
    ASSERT_EQ(o.Last(), -1);
    for (std::int32_t n = -5; n <= -1; ++n) {
      const TraceRecord r = Record(n, &o);
      const TraceRecord& w = live[static_cast<std::size_t>(n + 5)];
      EXPECT_EQ(r.address, w.address);
      EXPECT_EQ(r.addressValue.access, w.addressValue.access);
      EXPECT_EQ(r.flags, w.flags);
      EXPECT_EQ(r.control[2], w.control[2]);
      EXPECT_EQ(r.width, w.width);
      EXPECT_EQ(std::memcmp(r.data, w.data, 8), 0);
      EXPECT_EQ(std::int64_t{r.timestamp}, std::int64_t{w.timestamp});
      EXPECT_EQ(ART_RegistersOfRecord(n), nullptr);  // a loaded file has no register sets
    }
    // SAVE of a loaded file writes it again as it was, its register sets
    // included; EXPORT writes its records.
    ASSERT_EQ(Run("ART.SAVE " + Path("x.ad")), "");
    EXPECT_EQ(ReadBytes(Path("x.ad")), f);
    ASSERT_EQ(Run("ART.EXPORT " + Path("x.ead")), "");
    const Bytes e = ReadBytes(Path("x.ead"));
    ASSERT_EQ(e.size(), 64u + 5 * 32);
    EXPECT_EQ(std::memcmp(e.data(), kArtExportMagic, 32), 0);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(LoadU32LE(&e[64 + 32 * i + 8]), live[i].address);
    EXPECT_EQ(ART_State(), kArtOff | kArtLoaded);
  }
  // OFF unloads: the ring is current again.
  ASSERT_EQ(Run("ART.OFF"), "");
  EXPECT_EQ(ART_State(), kArtOff);
  EXPECT_EQ(TRACE_Current(), &ART_Source());
  // FILE fills the FILE object and leaves the ring current.
  ASSERT_EQ(Run("ART.FILE " + Path("part.ad")), "");
  EXPECT_EQ(ART_FileObject().First(), -3);
  EXPECT_EQ(ART_FileObject().Last(), -2);
  EXPECT_EQ(Record(-3, &ART_FileObject()).address, 0x2008u);
  EXPECT_EQ(TRACE_Current(), &ART_Source());
  // While armed SAVE is refused.
  ASSERT_EQ(Run("ART.Arm"), "");
  EXPECT_EQ(Run("ART.SAVE " + Path("y.ad")), "#ana_isarmed");
}

TEST_F(ArtTest, ExportWritesNanosecondsSinceTheZeroTime) {
  const std::uint8_t op[4] = {0x44, 0, 0x80, 0x10};
  ART_NoteInstruction(op, 4);
  Step(3, 0x400);
  Step(0, 0x404);
  ASSERT_EQ(ART_StateFn(&ART_Source(), nullptr), 1);
  const TraceRecord first = Record(-2), second = Record(-1);
  TRACE_ZeroTime = first.timestamp;
  ASSERT_EQ(Run("ART.EXPORT " + Path("e.ad")), "");
  TRACE_ZeroTime = kTraceTimeUnset;
  const Bytes e = ReadBytes(Path("e.ad"));
  ASSERT_EQ(e.size(), 64u + 2 * 32);
  EXPECT_EQ(std::memcmp(e.data(), kArtExportMagic, 32), 0);
  EXPECT_EQ(LoadU32LE(&e[40]), 32u);
  EXPECT_EQ(e[64 + 4], 0xF);  // lanes of the instruction
  EXPECT_EQ(LoadU32LE(&e[64 + 8]), 0x400u);
  EXPECT_EQ(LoadU32LE(&e[64 + 16]), 0x10800044u);
  EXPECT_EQ(LoadU64LE(&e[64 + 24]), 0u);
  const auto difference = static_cast<std::uint64_t>(second.timestamp - first.timestamp);
  EXPECT_EQ(LoadU64LE(&e[96 + 24]), difference / 64 * 5);
  EXPECT_EQ(LoadU32LE(&e[96 + 8]), 0x404u);
}

TEST_F(ArtTest, FilesThatAreNoArtFilesAreRefusedAndLeaveTheTraceAsItWas) {
  Step(3, 0x100);
  ASSERT_EQ(Run("ART.SAVE " + Path("good.ad")), "");
  const Bytes good = ReadBytes(Path("good.ad"));
  Bytes analyzer = good;
  std::memcpy(analyzer.data(), "korvane analyzer data         \x1a", 32);
  Bytes tooMany = good;
  StoreU32LE(&tooMany[44], 2);  // one record more than the file holds
  Bytes hugeCount = good;
  StoreU32LE(&hugeCount[44], 0xFFFFFFFFu);
  Bytes smallRecords = good;
  StoreU32LE(&smallRecords[40], 8);
  const Bytes cut(good.begin(), good.begin() + 40);
  const Bytes packedWrong = {'K', 'V', 'N', 0, 0xFF, 0xFF, 0, 0, 1, 2, 3};
  const std::pair<const char*, Bytes> cases[] = {
      {"analyzer", analyzer}, {"tooMany", tooMany}, {"hugeCount", hugeCount},
      {"smallRecords", smallRecords}, {"cut", cut}, {"packedWrong", packedWrong},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(Path(std::string(name) + ".ad"), bytes);
    const std::string key = Run("Trace.LOAD " + Path(std::string(name) + ".ad"));
    EXPECT_TRUE(key == "#ana_invmagic" || key == "#com_unpackf") << key;
    EXPECT_EQ(ART_State() & kArtLoaded, 0);
    EXPECT_EQ(ART_LoadObject().File(), nullptr);
    EXPECT_EQ(TRACE_Current(), &ART_Source());
  }
  EXPECT_EQ(Run("Trace.LOAD " + Path("analyzer.ad")), "#ana_invmagic");
  // With a file loaded, and one opened, a refused file leaves both as they were.
  ASSERT_EQ(Run("Trace.LOAD " + Path("good.ad")), "");
  ASSERT_EQ(Run("ART.FILE " + Path("good.ad")), "");
  const TraceObject* current = TRACE_Current();
  const std::int32_t first = ART_LoadObject().First(), last = ART_LoadObject().Last();
  for (const auto& [name, bytes] : cases) {
    for (const char* command : {"Trace.LOAD ", "ART.FILE "}) {
      SCOPED_TRACE(std::string(command) + name);
      EXPECT_NE(Run(command + Path(std::string(name) + ".ad")), "");
      EXPECT_EQ(ART_State() & kArtLoaded, kArtLoaded);
      EXPECT_EQ(TRACE_Current(), current);
      for (TraceObject* o : {&ART_LoadObject(), &ART_FileObject()}) {
        EXPECT_NE(o->File(), nullptr);
        EXPECT_EQ(o->First(), first);
        EXPECT_EQ(o->Last(), last);
      }
    }
  }
}

TEST_F(ArtTest, StoreWritesResetAutoArmModeAndSize) {
  ASSERT_EQ(Run("ART.MODE STACK"), "");
  ASSERT_EQ(Run("ART.SIZE 1000."), "");
  ASSERT_EQ(Run("ART.AutoArm OFF"), "");
  const std::string path = Path("store.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND ART"), "");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line.rfind("ART.", 0) == 0) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ART.RESET", "ART.AUTOARM OFF", "ART.MODE STACK", "ART.SIZE 1000."}));
  ASSERT_EQ(Run("ART.RESET"), "");
  EXPECT_EQ(ART_Capacity(), kArtDefaultCapacity);
  EXPECT_FALSE(ART_StackMode());
  EXPECT_TRUE(ART_AutoArm());
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(ART_Capacity(), 1000u);
  EXPECT_TRUE(ART_StackMode());
  EXPECT_FALSE(ART_AutoArm());
}

// ART.STATE reached directly opens ART's own window: mode, used count with
// its bar, commands and the state; through "Trace" the trace state window.
TEST_F(ArtTest, TheStateWindowShowsModeUsedAndState) {
  ASSERT_EQ(Run("ART.SIZE 4."), "");
  Step(3, 0x100);
  ASSERT_EQ(Run("ART.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"Mode", "Fifo", "Stack", "used", "1.", "ART.SIZE", "4.", "RESet", "Init", "SnapShot",
                            "AutoArm", "state", "DISable", "OFF", "Arm"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The bar: one record of four is 50 of 200; a full ring that has not
  // wrapped shows 200, one of 65536 at least 1.
  const auto meter = [&] {
    for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
      if (e->kind == 18) {
        ElementValueArgs args;
        args.call = ElementCall::Meter;
        e->value(*e, args);
        return args.first;
      }
    return -1;
  };
  EXPECT_EQ(meter(), 50);
  for (int i = 0; i < 3; ++i) Step(3, 0x104);
  EXPECT_EQ(meter(), 200);
  ASSERT_EQ(Run("ART.SIZE 65536."), "");
  Step(3, 0x100);
  EXPECT_EQ(meter(), 1);
  // The element commands.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->entry && e->value && std::string(WIN_ElementLabel(*e)).find("Stack") != std::string::npos) {
      ElementValueArgs args;
      args.call = ElementCall::Command;
      std::string command;
      args.command = &command;
      EXPECT_EQ(e->value(*e, args), 1);
      EXPECT_EQ(command, "ART.M.S");
    }
  ASSERT_EQ(Run("Trace.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(WIN_At(0)->geometry.elementMask, 0x483u);
}

}  // namespace
