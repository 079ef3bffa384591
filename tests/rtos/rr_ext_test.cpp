// The RTOS extension of the round-robin kernel (fixtures/rr.kvn, built from
// ext/rr_ext.c by ext/make_rr_ext.sh): the file loads with EXTension.CONFIG
// and its initialization runs in the simulator without a fault; what it
// registers, and what its routines answer from the kernel's TCBs in target
// memory, run in the simulator under a small host of the test's own that
// serves the symbol, memory and output services the extension calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/area.h"
#include "emu/emumem.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/taskext.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/rtos/rr_memory.h"

namespace {

const std::string kExtension = std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/rr.kvn";

// The host of the test: registrations are recorded, symbols come from the
// loaded program, target memory from the memory image (little-endian
// target), and the output of 1024/1025 is collected.
struct Host {
  static inline std::map<std::uint32_t, std::vector<std::uint32_t>> registered;
  static inline std::string output;
  static inline std::vector<std::uint32_t> unknown;

  static void Clear() {
    registered.clear();
    output.clear();
    unknown.clear();
  }
  static std::string Text(ExtSimContext& c, std::uint32_t address) {
    std::string s;
    for (std::uint32_t a = address; s.size() < 256; ++a) {
      const auto ch = static_cast<char>(*PPCSIM_HostPointer(c, a));
      if (ch == 0) break;
      s += ch;
    }
    return s;
  }
  static bool Read(std::uint32_t address, std::uint8_t* out, std::uint32_t n) {
    AddressValue a{address, kData};
    return EMU_ReadMemory(&a, out, n) == 1;
  }
  // A failed read ends the run as the host's services do: r3 -1 and LR 0.
  static void Failed(ExtSimContext& c) {
    c.regs.gpr[3] = 0xFFFFFFFFu;
    c.regs.lr = 0;
  }
  // The window format language as far as the extension uses it.
  static std::string Format(ExtSimContext& c, std::uint32_t format) {
    std::string in = Text(c, format), out;
    int next = 4;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '%' || i + 1 == in.size()) {
        out += in[i];
        continue;
      }
      const char conversion = in[++i];
      if (conversion == 'd') {
        out += std::to_string(static_cast<std::int32_t>(c.regs.gpr[next++]));
      } else if (conversion == 's') {
        out += Text(c, c.regs.gpr[next++]);
      } else {
        out += conversion;
      }
    }
    return out;
  }
  static void Service(ExtSimContext& c) {
    auto& g = c.regs.gpr;
    const std::uint32_t number = g[2];
    if (number >= 257 && number <= 280) {
      registered[number].push_back(g[3]);
      return;
    }
    switch (number) {
      case 513: {
        const SymbolRecord* symbol = SYM_FindVariableByName(Text(c, g[3]).c_str());
        g[3] = symbol != nullptr ? symbol->start : 0xFFFFFFFFu;
        break;
      }
      case 771: {
        std::uint8_t b[4];
        if (!Read(g[3], b, 4)) return Failed(c);
        g[3] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        break;
      }
      case 785: {
        std::vector<std::uint8_t> bytes(g[5]);
        if (!Read(g[4], bytes.data(), g[5])) return Failed(c);
        std::copy(bytes.begin(), bytes.end(), PPCSIM_HostPointer(c, g[3]));
        g[3] = g[5];
        break;
      }
      case 1024: output += Format(c, g[3]); break;
      case 1025: output += Text(c, g[3]); break;
      default: unknown.push_back(number); break;
    }
  }
};

class RrExtTest : public RrMemoryTest {
 protected:
  void SetUp() override {
    RrMemoryTest::SetUp();
    // As main() leaves it: the ring starts at the first TCB.
    Poke({Symbol("task_list"), kData}, Le(tcbs_));
    Host::Clear();
    logFirst_ = AREA_LineCount(0);
    ASSERT_TRUE(Run("EXTension.CONFIG " + kExtension)) << Key();
    ASSERT_TRUE(EXT_IsLoaded());
    PPCSIM_SetServiceHandler(&Host::Service);
  }
  void TearDown() override {
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);
    TASK_ExtFreeCallData(call_);
    Run("EXTension.RESet");
    RrMemoryTest::TearDown();
  }
  // Runs a routine of the loaded extension on a fresh copy of its data, as
  // the host runs registered routines; fails the test when it faults.
  std::uint32_t Call(std::uint32_t entry, const char* format = nullptr, std::vector<ExtSimArg> args = {}) {
    PPCSIM_InitContext(context_, EXT_LoadedRecord(), &call_, true);
    const std::uint32_t r3 = PPCSIM_Run(context_, entry, format, args);
    EXPECT_EQ(context_.errorFlag, 0u) << std::hex << entry;
    return r3;
  }
  std::uint32_t Word(std::uint32_t address) { return PPCSIM_ReadWord(context_, address); }
  std::string Text(std::uint32_t address) { return Host::Text(context_, address); }
  // Runs the initialization again and gives the one entry registered with
  // the service number.
  std::uint32_t Registered(std::uint32_t number) {
    if (Host::registered.empty()) Call(EXT_LoadedImage().entryPoint);
    const auto it = Host::registered.find(number);
    if (it == Host::registered.end() || it->second.size() != 1) {
      ADD_FAILURE() << "service " << number << " not registered once";
      return 0;
    }
    return it->second[0];
  }
  // The task list routine's words up to its end mark 0 (at most 1025).
  std::vector<std::uint32_t> TaskList() {
    const std::uint32_t list = Call(Registered(264));
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i <= 1024; ++i) {
      const std::uint32_t w = Word(list + 4 * i);
      if (w == 0) break;
      words.push_back(w);
    }
    return words;
  }
  void PokeNext(std::uint32_t task, std::uint32_t next) { Poke({tcbs_ + task * kTcbSize, kData}, Le(next)); }

  ExtSimContext context_;
  ExtMemoryRecord call_;
  std::size_t logFirst_ = 0;  // the first message of the load
};

std::vector<std::string> LogSince(std::size_t first) {
  std::vector<std::string> lines;
  for (std::size_t i = first; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  return lines;
}

TEST_F(RrExtTest, LoadsAndItsInitializationRunsWithoutAFault) {
  EXPECT_EQ(EXT_LoadedImage().name, "rr");
  EXPECT_EQ(EXT_LoadedImage().version, 3);
  for (const std::string& line : LogSince(logFirst_)) EXPECT_EQ(line.find("PPCSIM"), std::string::npos) << line;
  // The same initialization under the test's host: it only registers.
  Call(EXT_LoadedImage().entryPoint);
  EXPECT_TRUE(Host::unknown.empty());
  std::vector<std::uint32_t> numbers;
  for (const auto& [number, entries] : Host::registered) {
    numbers.push_back(number);
    EXPECT_EQ(entries.size(), 1u) << number;
  }
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{257, 258, 262, 263, 264, 270}));
}

TEST_F(RrExtTest, DescriptorsNameTheFunctionAndTheCommand) {
  const std::uint32_t function = Registered(258);
  EXPECT_EQ(Text(Word(function)), "RR.COUNT");
  EXPECT_EQ(Word(function + 4), 4u);  // an integer result
  EXPECT_EQ(Word(function + 8), 0u);  // no arguments
  EXPECT_EQ(Word(function + 12), 0u);
  EXPECT_LT(Word(function + 20), EXT_LoadedRecord().textEnd);
  const std::uint32_t command = Registered(257);
  EXPECT_EQ(Text(Word(command)), "RRSTATUS");
  EXPECT_EQ(Text(Word(command + 4)), "RRS");
  EXPECT_LE(Text(Word(command + 8)).size(), 10u);
  EXPECT_LT(Word(command + 16), EXT_LoadedRecord().textEnd);
}

TEST_F(RrExtTest, RoutinesAnswerFromTheTcbsOfTheKernel) {
  const std::vector<std::uint32_t> magics{tcbs_, tcbs_ + kTcbSize, tcbs_ + 2 * kTcbSize};
  EXPECT_EQ(TaskList(), magics);
  const char* names[] = {"idle", "producer", "consumer"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(Text(Call(Registered(263), "i", {magics[i]})), names[i]);
    EXPECT_EQ(Call(Registered(262), "i", {magics[i]}), i + 1);
  }
  const std::uint32_t location = Call(Registered(270));
  EXPECT_EQ(Word(location), Symbol("current_task"));
  EXPECT_EQ(Word(location + 4), 4u);
  EXPECT_EQ(Call(Word(Registered(258) + 20), "ii", {0u, 0u}), 3u);
  EXPECT_TRUE(Host::unknown.empty());
}

TEST_F(RrExtTest, MessageCommandPrintsTheTasksAndTheRunningOne) {
  // The command routine gives the display-description routine, which gives
  // a message description (type 2) whose print routine writes the line.
  const std::uint32_t description = Call(Call(Word(Registered(257) + 16)));
  EXPECT_EQ(Word(description), 2u);
  Host::output.clear();
  Call(Word(description + 12));
  EXPECT_EQ(Host::output, "round-robin kernel: 3 tasks, current producer");
}

// A broken ring must not run away: the list and the count stop at the end of
// the list or at 1024 tasks.
TEST_F(RrExtTest, BrokenRingsEndTheListAndTheCount) {
  struct Case {
    const char* what;
    std::uint32_t task;  // whose next pointer changes
    int next;            // the TCB it points at, -1 for null
    std::size_t count;
  };
  const Case cases[] = {
      {"the ring cut after the producer", 1, -1, 2},
      {"the consumer back at the producer", 2, 1, 1024},
      {"the idle task on itself", 0, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PokeNext(k.task, k.next < 0 ? 0 : tcbs_ + static_cast<std::uint32_t>(k.next) * kTcbSize);
    EXPECT_EQ(TaskList().size(), k.count);
    EXPECT_EQ(Call(Word(Registered(258) + 20), "ii", {0u, 0u}), k.count);
    PokeNext(k.task, tcbs_ + (k.task + 1) % 3 * kTcbSize);
  }
  Poke({Symbol("task_list"), kData}, Le(0));
  EXPECT_TRUE(TaskList().empty());
}

// The committed file is what the build script makes of the sources now
// (when the PowerPC cross compiler is installed).
TEST(RrExtFile, IsBuiltFromItsSources) {
  if (std::system("command -v powerpc-linux-gnu-gcc powerpc-linux-gnu-ld powerpc-linux-gnu-objcopy "
                  ">/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no PowerPC cross compiler";
  const std::string out =
      (std::filesystem::temp_directory_path() / ("rr_ext_" + std::to_string(::getpid()) + ".kvn")).string();
  const std::string command = std::string(KVN_SOURCE_DIR) + "/tests/rtos/ext/make_rr_ext.sh " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes(out), bytes(kExtension));
  std::filesystem::remove(out);
}

}  // namespace
