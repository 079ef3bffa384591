// Data.ReRoute, Data.TAG, Data.TAGFunc and Data.UNTAGFunc on the built-in
// simulator: calls of tests/views/fixtures/reroute.elf (NIOS II C, see
// make_reroute.sh; reroute.objdump.txt holds nios2-elf-objdump's call sites)
// redirected and run, hand-assembled branches of every direct kind, and
// the patches of the tag program put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "cpu/dis.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "simul/simul.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/"; }

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// reroute.objdump.txt: the functions' addresses, the count of call sites of
// scale_old and the sites.
struct Objdump {
  std::map<std::string, std::uint32_t> symbols;
  int calls = -1;
  std::vector<std::uint32_t> sites;
};
Objdump ReadObjdump() {
  Objdump o;
  std::ifstream in(FixtureDir() + "reroute.objdump.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t bar = line.find('|', at);
      f.push_back(line.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    if (f[0] == "symbol" && f.size() == 3) o.symbols[f[1]] = static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 16));
    if (f[0] == "calls" && f.size() == 3 && f[1] == "scale_old") o.calls = std::stoi(f[2]);
    if (f[0] == "site" && f.size() == 3) o.sites.push_back(static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16)));
  }
  return o;
}

class DataTagTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    WIN_SetBreakFlag(false);
    SYM_Init();
    LoadTest::TearDown();
  }

  // The program loaded afresh, its zero-initialised data zero again.
  void Load() {
    Fill(0x10000000, std::vector<std::uint8_t>(0x2000, 0));
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "reroute.elf"), "") << Message();
    EMU_CoreIdleStep();
    ASSERT_EQ(Run("Register.Set PC _start"), "");
  }
  static std::uint32_t Address(const char* name) {
    const SymbolRecord* r = SYM_ResolveSymbolPath(name);
    EXPECT_NE(r, nullptr) << name;
    return r ? r->start : 0;
  }
  std::uint32_t Word(std::uint32_t address) const { return LoadU32LE(Memory(address, 4).data()); }
  // The target of the direct transfer at the address (0 none).
  std::uint32_t TargetAt(std::uint32_t address) const {
    const std::vector<std::uint8_t> op = Memory(address, 4);
    DecodedInstruction d;
    DIS_DecodeOpcode(AddressValue{address, 0}, op.data(), kDisRequestNoText, d);
    return (d.flags & (kDisFlagJump | kDisFlagBranch)) ? d.target : 0;
  }
  // Runs the program to its closing loop.
  void RunToEnd() {
    ASSERT_EQ(Run("Break.Set done"), "");
    ASSERT_EQ(Run("Go"), "");
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], Address("done"));
    ASSERT_EQ(Run("Break.Delete"), "");
  }
};

TEST_F(DataTagTest, ReRoutePatchesTheCallSitesThatObjdumpShowsAndTheProgramRunsTheReplacement) {
  const Objdump dump = ReadObjdump();
  ASSERT_EQ(dump.calls, 4);
  ASSERT_EQ(dump.sites.size(), 4u);
  Load();
  ASSERT_EQ(Address("scale_old"), dump.symbols.at("scale_old"));
  ASSERT_EQ(Address("scale_new"), dump.symbols.at("scale_new"));
  const std::uint32_t oldTarget = Address("scale_old"), newTarget = Address("scale_new");
  std::map<std::uint32_t, std::uint32_t> callsIn;  // call sites of scale_old by function
  for (std::uint32_t site : dump.sites) {
    EXPECT_EQ(TargetAt(site), oldTarget) << Hex(site);
    callsIn[SYM_FindSymbolAtAddress(AddressValue{site, 0})->start]++;
  }
  EXPECT_EQ(callsIn[Address("second")], 2u);
  struct Case {
    std::string arguments;  // after "Data.ReRoute "
    std::string message;
    std::vector<std::uint32_t> patched;  // the sites that call scale_new afterwards
    int result, callsNew, callsOld;
  };
  const std::string text = "Y.SECRANGE(.text) scale_old scale_new";
  const std::uint32_t inSecond[] = {dump.sites[2], dump.sites[3]};
  const Case cases[] = {
      // Without rerouting: 2*5+1 + (16-14) + 20.
      {"", "", {}, 33, 0, 4},
      // The whole program: 3*5+1 + (24-21) + 30.
      {text, "program patched at 4 locations.", dump.sites, 49, 4, 0},
      // The calls in one function only, given by its name.
      {"second scale_old scale_new", "program patched at 2 locations.", {inSecond[0], inSecond[1]}, 34, 2, 2},
      // The whole program but that function.
      {text + " second", "program patched at 2 locations.", {dump.sites[0], dump.sites[1]}, 48, 2, 2},
      // A function without calls of the old target.
      {"scale_new scale_old scale_new", "program patched at 0 locations.", {}, 33, 0, 4},
      // A call reaches only its own 256 MB region: nothing is written.
      {"Y.SECRANGE(.text) scale_old 0x20000000", "program patched at 0 locations, failed for 4 locations.", {}, 33,
       0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Load();
    if (!c.arguments.empty()) {
      ASSERT_EQ(Run("Data.ReRoute " + c.arguments), "") << Message();
      EXPECT_EQ(Message(), c.message);
    }
    for (std::uint32_t site : dump.sites) {
      const bool patched = std::find(c.patched.begin(), c.patched.end(), site) != c.patched.end();
      EXPECT_EQ(TargetAt(site), patched ? newTarget : oldTarget) << Hex(site);
    }
    RunToEnd();
    EXPECT_EQ(Word(Address("result")), static_cast<std::uint32_t>(c.result));
    EXPECT_EQ(Word(Address("calls_new")), static_cast<std::uint32_t>(c.callsNew));
    EXPECT_EQ(Word(Address("calls_old")), static_cast<std::uint32_t>(c.callsOld));
  }
}

// Hand-assembled NIOS II instruction words.
std::uint32_t IType(std::uint32_t op, std::uint32_t a, std::uint32_t b, std::int32_t imm) {
  return (a << 27) | (b << 22) | ((static_cast<std::uint32_t>(imm) & 0xFFFF) << 6) | op;
}
std::uint32_t JType(std::uint32_t op, std::uint32_t target) { return ((target & 0x0FFFFFFC) << 4) | op; }
std::uint32_t Callr(std::uint32_t a) { return (a << 27) | (31u << 17) | (0x1Du << 11) | 0x3A; }

TEST_F(DataTagTest, ReRouteRedirectsBranchesJumpsAndCallsWithinTheirReach) {
  constexpr std::uint32_t kCode = 0x10010000, kOld = kCode + 0x100;
  // br, beq, bne and bltu to the old target, call and jmpi to it, then an
  // indirect call and a branch elsewhere that stay as they are.
  const std::vector<std::uint32_t> words = {
      IType(0x06, 0, 0, kOld - (kCode + 4)),       IType(0x26, 2, 3, kOld - (kCode + 8)),
      IType(0x1E, 4, 5, kOld - (kCode + 12)),      IType(0x36, 6, 7, kOld - (kCode + 16)),
      JType(0x00, kOld),                           JType(0x01, kOld),
      Callr(2),                                    IType(0x06, 0, 0, 0x40),
  };
  auto write = [&] {
    std::vector<std::uint8_t> bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(bytes.data() + 4 * i, words[i]);
    Fill(kCode, bytes);
  };
  const std::string range = "P:" + Hex(kCode) + "--" + Hex(kCode + 4 * static_cast<std::uint32_t>(words.size()) - 1);
  struct Case {
    std::uint32_t to;
    std::string message;
    int patched;  // the first six words: branches (4) or only calls and jumps (2)
  };
  const Case cases[] = {
      {kCode + 0x200, "program patched at 6 locations.", 6},
      // Beyond the 16-bit displacement of a branch, within the region.
      {kCode + 0x9000, "program patched at 2 locations, failed for 4 locations.", 2},
      // Unaligned: nothing.
      {kCode + 0x202, "program patched at 0 locations, failed for 6 locations.", 0},
  };
  if (AREA_Count() == 0) AREA_Create(80, 20);
  // The lines that the message log got since the mark.
  std::size_t mark = 0;
  auto logged = [&](const std::string& text) {
    int n = 0;
    for (std::size_t i = mark; i < AREA_LineCount(0); ++i) n += AREA_LineText(0, i).find(text) != std::string::npos;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.to));
    write();
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_EQ(TargetAt(kCode + 4 * i), kOld) << i;
    mark = AREA_LineCount(0);
    ASSERT_EQ(Run("Data.ReRoute " + range + " " + Hex(kOld) + " " + Hex(c.to)), "") << Message();
    EXPECT_EQ(Message(), c.message);
    // A warning for each transfer left as it was, the last one naming the
    // last of them.
    EXPECT_EQ(logged("#emu_dredirnots"), 6 - c.patched);
    if (c.patched < 6) {
      EXPECT_EQ(WIN_MessageArg(0), "SP:" + Hex(kCode + (c.patched == 2 ? 12 : 20)));
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
      const bool branch = i < 4;
      const bool patched = c.patched == 6 || (c.patched == 2 && !branch);
      EXPECT_EQ(TargetAt(kCode + 4 * i), patched ? c.to : kOld) << i;
      // Only the displacement changed: registers and opcode stay.
      const std::uint32_t keep = branch ? 0xFFC0003Fu : 0x3Fu;
      EXPECT_EQ(Word(kCode + 4 * i) & keep, words[i] & keep) << i;
    }
    EXPECT_EQ(Word(kCode + 24), words[6]);
    EXPECT_EQ(Word(kCode + 28), words[7]);
  }
  // A break of the user ends the walk; the summary still comes.
  write();
  mark = AREA_LineCount(0);
  WIN_SetBreakFlag(true);
  ASSERT_EQ(Run("Data.ReRoute " + range + " " + Hex(kOld) + " " + Hex(kCode + 0x200)), "");
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "program patched at 0 locations.");
  EXPECT_EQ(logged("interrupted"), 1);
  EXPECT_EQ(TargetAt(kCode), kOld);
}

// A bus device whose every access fails.
struct NoMemory : SimulBusDevice {
  int Read(std::uint32_t, int, std::uint32_t*) override { return -1; }
  int Write(std::uint32_t, int, std::uint32_t) override { return -1; }
};

TEST_F(DataTagTest, ReRouteReadsNoFurtherThanTheMemoryAfterTheRange) {
  // Code in the last bytes before memory that cannot be read: the look
  // past the range end must not stop the walk.
  constexpr std::uint32_t kHole = 0x10011000, kCode = kHole - 8, kOld = kCode - 0x100;
  std::vector<std::uint8_t> bytes(8);
  StoreU32LE(bytes.data(), JType(0x00, kOld));
  StoreU32LE(bytes.data() + 4, IType(0x06, 0, 0, kOld - (kCode + 8)));
  Fill(kCode, bytes);
  NoMemory hole;
  SIMUL_AttachDevice(kHole, kHole + 0xFFF, &hole);
  const std::string to = Hex(kCode - 0x80);
  EXPECT_EQ(Run("Data.ReRoute P:" + Hex(kCode) + "--" + Hex(kHole - 1) + " " + Hex(kOld) + " " + to), "");
  EXPECT_EQ(Message(), "program patched at 2 locations.");
  EXPECT_EQ(TargetAt(kCode), kCode - 0x80);
  EXPECT_EQ(TargetAt(kCode + 4), kCode - 0x80);
  // A range into that memory ends with the error of the read.
  const std::string error = Run("Data.ReRoute P:" + Hex(kCode) + "--" + Hex(kHole + 0x10) + " " + to + " " + Hex(kOld));
  SIMUL_DetachDevice(&hole);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(TargetAt(kCode), kCode - 0x80);
}

TEST_F(DataTagTest, ArgumentsAreCheckedBeforeTaggingIsRefused) {
  Load();
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"Data.TAG 0x10000000 0x10000010 0x10000020", "#emu_tagnimp"},
      {"Data.TAG 0x10000000 0x10000010 0x10000020 /INTR /Parameter", "#emu_tagnimp"},
      {"Data.TAGFunc first 0x10000010", "#emu_tagnimp"},
      {"Data.TAGF P:0x1000008C--0x100000A7 0x10000010 0x10000020 0x10000030 /P", "#emu_tagnimp"},
      {"Data.TAG 0x10000000 0x10000010 0x10000020 /NOSUCH", "##cbf_invcomm"},
      {"Data.TAG 0x10000000 0x10000010 0x10000020 0x10000030", "##cbf_nomorearg"},
      {"Data.TAGFunc first 0x1 0x2 0x3 0x4", "##cbf_nomorearg"},
      {"Data.TAGFunc", "##cbf_morearg"},
      {"Data.ReRoute first scale_old scale_new second 0x10", "##cbf_nomorearg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.key) << c.command;
  // Missing arguments are errors too, whatever their key.
  for (const char* command : {"Data.TAG 0x10000000 0x10000010", "Data.ReRoute first scale_old", "Data.RR"}) {
    const std::string key = Run(command);
    EXPECT_FALSE(key.empty()) << command;
    EXPECT_NE(key, "#emu_tagnimp") << command;
  }
}

TEST_F(DataTagTest, UntagPutsBackWhatThePatchesReplacedLastFirst) {
  Load();
  // Without a tag program nothing happens.
  const std::vector<std::uint8_t> before = Memory(0x10000000, 0x100);
  const int programs = SYM_ProgramCount();
  ASSERT_EQ(Run("Data.UNTAGFunc"), "");
  EXPECT_EQ(Memory(0x10000000, 0x100), before);
  EXPECT_EQ(SYM_ProgramCount(), programs);
  // Two patches over first's code, the second over part of the first: the
  // first one placed holds the original bytes and goes back last.
  const std::uint32_t at = Address("first");
  const std::vector<std::uint8_t> original = Memory(at, 16);
  std::vector<std::uint8_t> once = original;
  for (std::size_t i = 0; i < 16; ++i) once[i] = static_cast<std::uint8_t>(0xA0 + i);
  ProgramRecord* tags = SYMLOAD_NewProgram();
  std::snprintf(tags->programName, sizeof tags->programName, "(tags)");
  SYMLOAD_AddTagPatch(AddressValue{at, 0}, original.data(), 16);
  SYMLOAD_AddTagPatch(AddressValue{at + 8, 0}, once.data() + 8, 8);
  SYMLOAD_MergeNewProgram();
  Fill(at, std::vector<std::uint8_t>(16, 0xEE));
  ASSERT_EQ(SYM_ProgramCount(), programs + 1);
  ASSERT_EQ(Run("Data.UNTAGF"), "") << Message();
  EXPECT_EQ(Memory(at, 16), original);
  EXPECT_EQ(SYM_ProgramCount(), programs);
  EXPECT_EQ(SYM_FindProgramByName("(tags)"), nullptr);
  // The program runs as loaded.
  RunToEnd();
  EXPECT_EQ(Word(Address("result")), 33u);
}

}  // namespace
