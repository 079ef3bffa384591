// Lockstep of the built-in simulator back end against QEMU's NIOS II system
// emulator: the same program in both, each step a code-41 message against
// QEMU's "s"; the code-30 register block agrees with "g" and the memory the
// program writes agrees with "m" after every step.  The programs include
// code that rewrites itself, and a write into code from outside between
// two steps, which the simulator's decoded instructions must follow.  Then
// each of QEMU's steps is reached again in the simulator by one run from
// the start (decoded runs of many instructions), and the simulator and
// QEMU run on to the same breakpoints and watchpoints.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "emu/simxlate.h"
#include "simul/simul.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "tests/cpu_live/gdb_client.h"
#include "tests/emu_live/sim_message_test.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
constexpr std::uint32_t kExceptionAddress = 0x10000020;
// The windows the fixture programs write: their own image and the stack.
constexpr std::uint32_t kWindows[][2] = {{kRamBase, 0x500}, {0x10007E00, 0x200}};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A write from outside between two steps, as Data.Set into code does: when
// the simulator is about to execute the instruction at address for the
// visit-th time, word is written there in both.
struct CodeWrite {
  std::uint32_t address;
  int visit;
  std::uint32_t word;
};

class SimLockstepTest : public SimMessageTest {
 protected:
  std::vector<std::uint8_t> SimMemory(std::uint32_t address, std::uint32_t length) {
    EmuMessage& m = New(10);
    m.SetWord(kEmuParam0, address);
    m.SetWord(kEmuParam2, length);
    m.bytes[kEmuParam3] = 1;
    EXPECT_EQ(Send(m, 144, 144 + length), 1);
    return {m.Payload(), m.Payload() + length};
  }
  static std::vector<std::uint8_t> QemuMemory(live::GdbClient& gdb, std::uint32_t address, std::uint32_t length) {
    char request[40];
    std::snprintf(request, sizeof request, "m%x,%x", address, length);
    const std::string hex = gdb.Transact(request);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  }

  // QEMU's state after one of its steps, and how many instructions of the
  // simulator it takes (two for QEMU's step over eret).
  struct Reference {
    std::uint32_t registers[49];
    std::vector<std::uint8_t> memory[std::size(kWindows)];
    int instructions;
  };

  // The simulator started afresh from QEMU's reset state (registers ref)
  // with the program.
  void Start(const std::vector<std::uint8_t>& program, const std::uint32_t (&ref)[49]) {
    EMU_SystemConfig().excAddr = kExceptionAddress;
    ASSERT_EQ(Send(New(1, 0), 16, 16), 1);
    ASSERT_EQ(Send(New(1, 8), 16, 16), 1);
    EmuMessage& load = New(11);
    load.SetWord(kEmuParam0, kRamBase);
    load.SetWord(kEmuParam2, static_cast<std::uint32_t>(program.size()));
    load.bytes[kEmuParam3] = 4;
    std::copy(program.begin(), program.end(), load.Payload());
    ASSERT_EQ(Send(load, static_cast<std::uint32_t>(144 + program.size()), 16), 1);
    for (std::uint32_t r = 0; r < 32; ++r) ASSERT_EQ(SetRegister(r, ref[r]), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, ref[32]), 1);
    ASSERT_EQ(SetRegister(kNiosRegStatus, ref[33]), 1);
  }
  void WriteCode(std::uint32_t address, std::uint32_t word) {
    EmuMessage& set = New(11);
    set.SetWord(kEmuParam0, address);
    set.SetWord(kEmuParam2, 4);
    set.bytes[kEmuParam3] = 4;
    StoreU32LE(set.Payload(), word);
    ASSERT_EQ(Send(set, 148, 16), 1);
  }
  // The simulator's registers and memory agree with QEMU's.
  void Compare(const std::uint32_t (&ref)[49], const std::vector<std::uint8_t> (&memory)[std::size(kWindows)],
               const std::string& where) {
    ASSERT_EQ(Send(New(30), 28, 1168), 1);
    std::uint32_t regs[kSimMessageRegisters];
    for (int i = 0; i < kSimMessageRegisters; ++i) regs[i] = m_->Word(kEmuPayload + 4u * static_cast<unsigned>(i));
    for (int r = 0; r < 32; ++r) ASSERT_EQ(regs[r], ref[r]) << "r" << r << " " << where;
    ASSERT_EQ(regs[kNiosRegPc], ref[32]) << "pc " << where;
    ASSERT_EQ(regs[kNiosRegStatus] & ~0x800000u, ref[33] & ~0x800000u) << "status " << where;
    for (std::size_t w = 0; w < std::size(kWindows); ++w)
      ASSERT_EQ(SimMemory(kWindows[w][0], kWindows[w][1]), memory[w]) << "memory at " << std::hex << kWindows[w][0]
                                                                       << std::dec << " " << where;
  }

  // Steps the program in both until its final loop; every step must agree.
  // Then every step's state again, reached by one run from the start.
  void Lockstep(const char* file, const CodeWrite* write);
  // Runs both from the start to each stop at a breakpoint (Z0) or a write
  // watchpoint (Z2) at address, stops times, then to the final loop at end.
  void RunToStops(const char* file, char kind, std::uint32_t address, int stops, std::uint32_t end);

};

void SimLockstepTest::Lockstep(const char* file, const CodeWrite* write) {
  const std::string bin = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + file;
  const std::vector<std::uint8_t> program = ReadFile(bin);
  ASSERT_FALSE(program.empty()) << bin;

  live::Qemu qemu(bin);
  ASSERT_TRUE(qemu.started());
  live::GdbClient gdb;
  ASSERT_TRUE(gdb.Connect(qemu.port())) << "no GDB stub on port " << qemu.port();
  ASSERT_FALSE(gdb.Transact("?").empty());

  // The simulator starts from QEMU's reset state with the same program.
  std::uint32_t reset[49];
  ASSERT_TRUE(gdb.ReadRegisters(reset));
  Start(program, reset);

  std::vector<Reference> trace;
  int steps = 0;
  int visits = 0;
  int executed = 0;
  int writtenAfter = -1;  // instructions before the write from outside
  for (; steps < 3000; ++steps) {
    ASSERT_EQ(Send(New(30), 28, 1168), 1);
    const std::uint32_t pc = m_->Word(kEmuPayload + 4u * kNiosRegPc);
    if (write && pc == write->address && ++visits == write->visit) {
      WriteCode(write->address, write->word);
      writtenAfter = executed;
      char request[40];
      std::snprintf(request, sizeof request, "M%x,4:%02x%02x%02x%02x", write->address, write->word & 0xFF,
                    (write->word >> 8) & 0xFF, (write->word >> 16) & 0xFF, write->word >> 24);
      ASSERT_EQ(gdb.Transact(request), "OK");
    }
    const std::uint32_t word = LoadU32LE(SimMemory(pc, 4).data());
    ASSERT_EQ(Send(New(41), 16, 16), 1);
    Reference ref{};
    ref.instructions = 1;
    const std::string stop = gdb.Transact("s");
    ASSERT_EQ(stop.rfind("T05", 0), 0u) << stop;
    ASSERT_TRUE(gdb.ReadRegisters(ref.registers));
    // QEMU's single step over eret also runs the instruction it returns to.
    const bool eret = (word & 0x3F) == 0x3A && ((word >> 11) & 0x3F) == 0x01;
    ASSERT_EQ(Send(New(30), 28, 1168), 1);
    if (eret && m_->Word(kEmuPayload + 4u * kNiosRegPc) != ref.registers[32]) {
      ASSERT_EQ(Send(New(41), 16, 16), 1);
      ASSERT_EQ(Send(New(30), 28, 1168), 1);
      ref.instructions = 2;
    }
    EXPECT_EQ(m_->ReplyLength(), 4u * kSimMessageRegisters);
    for (std::size_t w = 0; w < std::size(kWindows); ++w) ref.memory[w] = QemuMemory(gdb, kWindows[w][0], kWindows[w][1]);
    Compare(ref.registers, ref.memory, "after step " + std::to_string(steps));
    executed += ref.instructions;
    trace.push_back(std::move(ref));
    if (trace.back().registers[32] == pc) break;  // the final "br ." loop
  }
  EXPECT_GT(steps, 100);
  EXPECT_LT(steps, 3000) << "the program did not reach its final loop";
  if (write) {
    EXPECT_GE(visits, write->visit) << "the write was not made";
  }
  gdb.Transact("k");

  // Each step's state once more, from the start in one run (with the write
  // from outside made after as many instructions as before).
  int count = 0;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    count += trace[k].instructions;
    Start(program, reset);
    SIMUL_CallGoCallbacks();
    if (writtenAfter >= 0 && count > writtenAfter) {
      SIMCORE_Run(static_cast<std::uint32_t>(writtenAfter));
      WriteCode(write->address, write->word);
      SIMCORE_Run(static_cast<std::uint32_t>(count - writtenAfter));
    } else {
      SIMCORE_Run(static_cast<std::uint32_t>(count));
    }
    Compare(trace[k].registers, trace[k].memory, "after a run of " + std::to_string(count) + " instructions");
  }
}

void SimLockstepTest::RunToStops(const char* file, char kind, std::uint32_t address, int stops, std::uint32_t end) {
  const std::string bin = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + file;
  const std::vector<std::uint8_t> program = ReadFile(bin);
  ASSERT_FALSE(program.empty()) << bin;
  live::Qemu qemu(bin);
  ASSERT_TRUE(qemu.started());
  live::GdbClient gdb;
  ASSERT_TRUE(gdb.Connect(qemu.port())) << "no GDB stub on port " << qemu.port();
  ASSERT_FALSE(gdb.Transact("?").empty());
  std::uint32_t reset[49];
  ASSERT_TRUE(gdb.ReadRegisters(reset));
  Start(program, reset);

  // The simulator's comparator on the address, as the breakpoint plan gives it.
  const auto plan = [](std::uint32_t first, std::uint32_t last, std::uint32_t types) {
    BreakpointEntry e;
    e.start.offset = first;
    e.end.offset = last;
    e.types = types;
    e.state = kBpStateOnchip;
    EMU_OnchipPlan().entries.assign(1, e);
    EMU_OnchipPlan().sorted.assign(1, 0);
  };
  char request[40];
  std::snprintf(request, sizeof request, "Z%c,%x,4", kind, address);
  ASSERT_EQ(gdb.Transact(request), "OK");
  if (kind == '0') plan(address, address, kBpProgram);
  else plan(address, address + 3, kBpWrite);

  std::uint32_t ref[49];
  std::vector<std::uint8_t> memory[std::size(kWindows)];
  bool inserted = true;
  const auto stopBoth = [&](const std::string& where) {
    SIMUL_CallGoCallbacks();
    SIMCORE_Run(1000000);
    ASSERT_FALSE(SIMUL_RunState().running) << "the simulator did not stop " << where;
    // QEMU goes on from a breakpoint as gdb has it go on: the breakpoint
    // taken out for one step.
    ASSERT_TRUE(gdb.ReadRegisters(ref));
    if (kind == '0' && inserted && ref[32] == address) {
      char out[40];
      std::snprintf(out, sizeof out, "z0,%x,4", address);
      ASSERT_EQ(gdb.Transact(out), "OK");
      ASSERT_EQ(gdb.Transact("s").rfind("T05", 0), 0u);
      std::snprintf(out, sizeof out, "Z0,%x,4", address);
      ASSERT_EQ(gdb.Transact(out), "OK");
    }
    const std::string stop = gdb.Transact("c");
    ASSERT_EQ(stop.rfind("T05", 0), 0u) << stop;
    ASSERT_TRUE(gdb.ReadRegisters(ref));
    for (std::size_t w = 0; w < std::size(kWindows); ++w) memory[w] = QemuMemory(gdb, kWindows[w][0], kWindows[w][1]);
    Compare(ref, memory, where);
  };
  for (int stop = 1; stop <= stops; ++stop) {
    stopBoth("at stop " + std::to_string(stop));
    if (HasFatalFailure()) return;
  }
  // On to the final loop.
  std::snprintf(request, sizeof request, "z%c,%x,4", kind, address);
  ASSERT_EQ(gdb.Transact(request), "OK");
  inserted = false;
  std::snprintf(request, sizeof request, "Z0,%x,4", end);
  ASSERT_EQ(gdb.Transact(request), "OK");
  plan(end, end, kBpProgram);
  stopBoth("at the end");
  EXPECT_EQ(ref[32], end);
  gdb.Transact("k");
}

// A program and, when address is not 0, the write made into its code.
struct Program {
  const char* file;
  CodeWrite write;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.file; }

class SimLockstep : public SimLockstepTest, public ::testing::WithParamInterface<Program> {};

TEST_P(SimLockstep, EveryStepAgrees) {
  const Program& p = GetParam();
  Lockstep(p.file, p.write.address ? &p.write : nullptr);
}

// The last loop of the self-modifying program runs "addi r14, r14, 1" at
// 0x10000200; before its fifth pass that instruction becomes
// "addi r14, r14, 7" from outside, in the simulator through the write
// message as Data.Set sends it.
INSTANTIATE_TEST_SUITE_P(Programs, SimLockstep,
                         ::testing::Values(Program{"lockstep_alu.bin", {}}, Program{"lockstep_mem.bin", {}},
                                           Program{"lockstep_smc.bin", {0x10000200, 5, 0x738001C4}},
                                           Program{"lockstep_loop.bin", {}}, Program{"lockstep_pairs.bin", {}}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// lockstep_loop: the loop body starts at 0x10000108, each of the loop's 40
// passes writes the word at 0x10000400, and the program ends in the loop at
// 0x10000188.
// Both with the simulator's translator to host code and without it.
TEST_F(SimLockstepTest, ABreakpointInsideTheLoopBodyStopsBothAtEveryPass) {
  for (const bool translate : {true, false}) {
    SCOPED_TRACE(translate ? "translated" : "interpreted");
    EMU_SystemConfig().simTranslate = translate;
    const SimXlateStats before = SIMXLATE_Stats();
    RunToStops("lockstep_loop.bin", '0', 0x10000108, 40, 0x10000188);
    if (HasFatalFailure()) return;
    if (SIMXLATE_Available()) {
      EXPECT_EQ(SIMXLATE_Stats().entries > before.entries, translate);
    }
  }
}

TEST_F(SimLockstepTest, AWatchpointOnTheWordTheLoopWritesStopsBothAfterEveryStore) {
  for (const bool translate : {true, false}) {
    SCOPED_TRACE(translate ? "translated" : "interpreted");
    EMU_SystemConfig().simTranslate = translate;
    const SimXlateStats before = SIMXLATE_Stats();
    RunToStops("lockstep_loop.bin", '2', 0x10000400, 40, 0x10000188);
    if (HasFatalFailure()) return;
    if (SIMXLATE_Available()) {
      EXPECT_EQ(SIMXLATE_Stats().entries > before.entries, translate);
    }
  }
}

}  // namespace
