// The built-in simulator with its translator to host code against QEMU's
// NIOS II system emulator on a program built with -O2 (a sorted linked
// list, a matrix multiply, a switch-driven state machine, divisions through
// libgcc): both run from the same start to every hit of a table of
// breakpoints (loop heads, calls, the division routines, the end); at each
// hit the registers and the memory the program uses equal what QEMU's GDB
// stub reads, and the simulator's instruction count since the last hit
// equals the count in QEMU's execution log ("-singlestep -d exec,nochain").
// The simulator runs it once translated and once interpreted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/simcore.h"
#include "emu/simxlate.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/cpu_live/gdb_client.h"
#include "tests/emu_live/sim_message_test.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
constexpr std::uint32_t kExceptionAddress = 0x10000020;
// The final loop of the start code.
constexpr std::uint32_t kEnd = 0x10000014;
// The memory the program uses: its image with its data, and the stack.
constexpr std::uint32_t kWindows[][2] = {{kRamBase, 0x1800}, {0x10007E00, 0x200}};

std::string FixturePath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/emu_live/fixtures/" + name;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The functions of the listing ("10000018 <sort>:") and, for each, the
// target of its first backward branch (its first loop head).
struct Listing {
  std::map<std::string, std::uint32_t> functions;
  std::map<std::string, std::uint32_t> loops;
};

Listing ReadListing(const std::string& path) {
  Listing l;
  std::ifstream in(path);
  std::string current;
  for (std::string line; std::getline(in, line);) {
    unsigned address = 0;
    char name[200] = {};
    if (std::sscanf(line.c_str(), "%x <%199[^>]>:", &address, name) == 2) {
      current = name;
      l.functions[current] = address;
      continue;
    }
    unsigned word = 0;
    char mnemonic[16] = {}, operands[64] = {};
    if (std::sscanf(line.c_str(), " %x: %x %15s %63s", &address, &word, mnemonic, operands) != 4) continue;
    // "r3,r6,1000003c": the target is the last operand.
    const char* comma = std::strrchr(operands, ',');
    const unsigned target = comma ? static_cast<unsigned>(std::strtoul(comma + 1, nullptr, 16)) : 0;
    const std::string m = mnemonic;
    const bool branch = m == "beq" || m == "bne" || m == "blt" || m == "bge" || m == "bltu" || m == "bgeu";
    if (branch && target < address && !current.empty() && !l.loops.count(current)) l.loops[current] = target;
  }
  return l;
}

// The program counters of QEMU's execution log, one instruction a line.
std::vector<std::uint32_t> ExecutionLog(const std::string& log) {
  std::vector<std::uint32_t> pcs;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Trace ", 0) != 0) continue;
    const std::size_t open = line.find('[');
    const std::size_t slash = line.find('/', open);
    if (open == std::string::npos || slash == std::string::npos) continue;
    pcs.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(slash + 1, 8), nullptr, 16)));
  }
  return pcs;
}

// QEMU's state at a hit.
struct Hit {
  std::uint32_t registers[49];
  std::vector<std::uint8_t> memory[std::size(kWindows)];
};

class SimXlateQemuTest : public SimMessageTest {
 protected:
  std::vector<std::uint8_t> SimMemory(std::uint32_t address, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    EXPECT_EQ(SIMUL_ReadBlock(bytes.data(), 0, address, length, 1), 1);
    return bytes;
  }
  static std::vector<std::uint8_t> QemuMemory(live::GdbClient& gdb, std::uint32_t address, std::uint32_t length) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t done = 0; done < length; done += 0x200) {
      char request[40];
      std::snprintf(request, sizeof request, "m%x,%x", address + done, std::min(0x200u, length - done));
      const std::string hex = gdb.Transact(request);
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  }

  // QEMU run from its reset to each hit of the breakpoints until the one
  // at kEnd; its reset registers in reset.
  std::vector<Hit> QemuHits(const std::vector<std::uint32_t>& breakpoints, std::uint32_t (&reset)[49],
                            std::vector<std::uint32_t>& log) {
    const std::string dir = dir_.path();
    const int port = live::FreePort();
    std::vector<Hit> hits;
    {
      peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", FixturePath("xlate_o2.bin"),
                           "-display", "none", "-serial", "none", "-monitor", "none", "-singlestep", "-d",
                           "exec,nochain", "-D", dir + "/exec.log", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                          dir + "/qemu.out", 120);
      live::GdbClient gdb;
      if (!gdb.Connect(port)) {
        ADD_FAILURE() << "no GDB stub on port " << port;
        return {};
      }
      gdb.Transact("?");
      if (!gdb.ReadRegisters(reset)) return {};
      const auto set = [&](char op, std::uint32_t address) {
        char request[40];
        std::snprintf(request, sizeof request, "%c0,%x,4", op, address);
        EXPECT_EQ(gdb.Transact(request), "OK");
      };
      for (const std::uint32_t b : breakpoints) set('Z', b);
      while (hits.size() < 2000) {
        const std::string stop = gdb.Transact("c");
        if (stop.rfind("T05", 0) != 0) {
          ADD_FAILURE() << "QEMU stopped with " << stop;
          break;
        }
        Hit hit{};
        if (!gdb.ReadRegisters(hit.registers)) break;
        for (std::size_t w = 0; w < std::size(kWindows); ++w)
          hit.memory[w] = QemuMemory(gdb, kWindows[w][0], kWindows[w][1]);
        hits.push_back(hit);
        const std::uint32_t pc = hit.registers[32];
        if (pc == kEnd) break;
        // On from the breakpoint as gdb goes on: taken out for one step.
        set('z', pc);
        EXPECT_EQ(gdb.Transact("s").rfind("T05", 0), 0u);
        set('Z', pc);
      }
      gdb.Transact("k");
      qemu.WaitExit(5000);
    }
    log = ExecutionLog(dir + "/exec.log");
    return hits;
  }

  // The simulator from QEMU's reset state with the program and the
  // breakpoints planned.
  void Start(const std::vector<std::uint8_t>& program, const std::uint32_t (&reset)[49],
             const std::vector<std::uint32_t>& breakpoints, bool translate) {
    EMU_SystemConfig().excAddr = kExceptionAddress;
    EMU_SystemConfig().simTranslate = translate;
    ASSERT_EQ(Send(New(1, 0), 16, 16), 1);
    ASSERT_EQ(Send(New(1, 8), 16, 16), 1);
    ASSERT_EQ(SIMUL_WriteBlock(program.data(), 0, kRamBase, static_cast<std::uint32_t>(program.size()), 4), 1);
    for (std::uint32_t r = 0; r < 32; ++r) ASSERT_EQ(SetRegister(r, reset[r]), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, reset[32]), 1);
    ASSERT_EQ(SetRegister(kNiosRegStatus, reset[33]), 1);
    BreakpointTable& plan = EMU_OnchipPlan();
    plan.entries.clear();
    plan.sorted.clear();
    for (const std::uint32_t b : breakpoints) {
      BreakpointEntry e;
      e.start.offset = e.end.offset = b;
      e.types = kBpProgram;
      e.state = kBpStateOnchip;
      plan.sorted.push_back(static_cast<std::uint32_t>(plan.entries.size()));
      plan.entries.push_back(e);
    }
    SIMUL_SetClockFrequencyInternal(0, 100000000);
  }

  peers::TempDir dir_;
};

TEST_F(SimXlateQemuTest, TheO2ProgramStopsAtEveryBreakpointAsOnQemuWithTheSameInstructionCounts) {
  const std::vector<std::uint8_t> program = ReadFile(FixturePath("xlate_o2.bin"));
  ASSERT_FALSE(program.empty());
  const Listing listing = ReadListing(FixturePath("xlate_o2.lst"));
  for (const char* f : {"sort", "multiply", "__divsi3", "__udivsi3", "done"})
    ASSERT_TRUE(listing.functions.count(f)) << f;
  ASSERT_TRUE(listing.loops.count("sort") && listing.loops.count("scan.constprop.0"));
  const std::vector<std::uint32_t> breakpoints = {
      listing.loops.at("sort"),       listing.loops.at("scan.constprop.0"), listing.functions.at("multiply"),
      listing.functions.at("__divsi3"), listing.functions.at("__udivsi3"),    listing.functions.at("done"),
      kEnd};

  std::uint32_t reset[49];
  std::vector<std::uint32_t> log;
  const std::vector<Hit> hits = QemuHits(breakpoints, reset, log);
  ASSERT_GT(hits.size(), 100u);
  ASSERT_EQ(hits.back().registers[32], kEnd);
  // QEMU's instructions before each hit: the log's occurrences of the
  // breakpoint addresses, one a hit.
  std::vector<std::size_t> before;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (std::find(breakpoints.begin(), breakpoints.end(), log[i]) != breakpoints.end()) before.push_back(i);
  // QEMU stopped at the final loop before it ran it: all of its log lies
  // before that hit.
  if (before.size() == hits.size() - 1) before.push_back(log.size());
  ASSERT_EQ(before.size(), hits.size()) << "the execution log does not have the hits";

  for (const bool translate : {true, false}) {
    SCOPED_TRACE(translate ? "translated" : "interpreted");
    Start(program, reset, breakpoints, translate);
    const SimXlateStats stats = SIMXLATE_Stats();
    const std::int64_t period = static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
    ASSERT_GT(period, 0);
    const std::int64_t start = SIMUL_Now();
    for (std::size_t k = 0; k < hits.size(); ++k) {
      const std::string where = "at hit " + std::to_string(k + 1);
      SIMUL_CallGoCallbacks();
      SIMCORE_Run(10000000);
      ASSERT_FALSE(SIMUL_RunState().running) << "the simulator did not stop " << where;
      const NiosSimState& s = SIMCORE_State();
      const Hit& h = hits[k];
      for (int r = 0; r < 32; ++r) ASSERT_EQ(s.registers[r], h.registers[r]) << "r" << r << " " << where;
      ASSERT_EQ(s.registers[kNiosRegPc], h.registers[32]) << where;
      for (std::size_t w = 0; w < std::size(kWindows); ++w)
        ASSERT_EQ(SimMemory(kWindows[w][0], kWindows[w][1]), h.memory[w]) << "memory " << where;
      // One clock-0 cycle per instruction.
      ASSERT_EQ((SIMUL_Now() - start) / period, static_cast<std::int64_t>(before[k])) << "instructions " << where;
    }
    if (translate && SIMXLATE_Available()) {
      EXPECT_GT(SIMXLATE_Stats().entries, stats.entries);
    }
  }
}

}  // namespace
