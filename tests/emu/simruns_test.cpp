// The built-in simulator's decoded runs against its execution of one
// instruction at a time: the same program from the same start, through the
// same SIMCORE_Run calls and the same things done from outside between
// them (an interrupt line driven, a word written into the code), leaves the
// same core after every call: every register and validity word, the run
// state, the pending-cycle count and the memory.  Each program is compared
// after every prefix of its run made in one call (so after every
// instruction, each reached by one decoded run from the start) and after
// every call of runs cut into chunks of several sizes.
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/simcore.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
constexpr std::uint32_t kExceptionAddress = 0x10000020;

std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Something done from outside after the given number of instructions of
// the run: an interrupt line driven, or a word written into memory as the
// debugger's Data.Set does.
struct Event {
  enum class Kind { Interrupt, Write };
  std::uint32_t count;
  Kind kind;
  std::uint32_t address;  // interrupt: the line
  std::uint32_t value;    // interrupt: on (1) or off (0)
};

struct Breakpoint {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t types;
};

struct Program {
  const char* name;
  const char* fixture;
  std::vector<Breakpoint> breakpoints;
  std::vector<Event> events;
  std::uint32_t instructions = 1200;  // the longest prefix compared
  std::uint32_t options = kNiosOptionMultiplier | kNiosOptionDivider;
  bool bigEndian = false;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

struct Snapshot {
  std::array<std::uint32_t, kSimMessageRegisters> registers{};
  std::array<std::int32_t, 65> validity{};
  bool running = false;
  int runFlag = 0;
  std::uint32_t pendingCycles = 0;
  std::uint64_t memory = 0;  // FNV-1a of the memory the programs use
  bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << std::hex << "pc " << s.registers[kNiosRegPc] << " status " << s.registers[kNiosRegStatus] << " ipending "
     << s.registers[kNiosRegIpending] << " running " << s.running << " runFlag " << s.runFlag << " memory "
     << s.memory << " r:";
  for (int r = 0; r < 32; ++r) os << ' ' << s.registers[static_cast<std::size_t>(r)];
  return os << std::dec;
}

class DecodedRunTest : public CpuTest, public ::testing::WithParamInterface<Program> {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    m_ = std::make_unique<EmuMessage>();
    image_ = Fixture(GetParam().fixture);
    ASSERT_FALSE(image_.empty()) << GetParam().fixture;
    if (GetParam().bigEndian) {
      // The same instructions in the other byte order.
      image_.resize((image_.size() + 3) & ~std::size_t{3});
      for (std::size_t i = 0; i < image_.size(); i += 4) StoreU32BE(&image_[i], LoadU32LE(&image_[i]));
    }
  }

  void Send(std::uint8_t code, std::uint8_t sub) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    ISS_ExecuteMessage(*m_, EMU_LengthWord(16, 16544), 16);
    ASSERT_EQ(m_->Status(), 1);
  }

  // The program's start: a fresh core (system down and up), the image at
  // the base, every general register 0, PC at the base, the breakpoints
  // planned and the interrupt lines low.
  void Start(bool decoded) {
    const Program& p = GetParam();
    EMU_SystemConfig().excAddr = kExceptionAddress;
    EMU_SystemConfig().mulDiv = static_cast<int>(p.options);
    EMU_CoreState().targetLittleEndian = p.bigEndian ? 0 : 1;
    Send(1, 0);
    Send(1, 8);
    for (int line = 0; line < 8; ++line) SIMCORE_SetInterrupt(line, false);
    ASSERT_EQ(SIMUL_WriteBlock(image_.data(), 0, kRamBase, static_cast<std::uint32_t>(image_.size()), 4), 1);
    NiosSimState& s = SIMCORE_State();
    for (int r = 1; r < 32; ++r) s.registers[r] = 0;
    s.registers[kNiosRegPc] = kRamBase;
    BreakpointTable& plan = EMU_OnchipPlan();
    plan.entries.clear();
    plan.sorted.clear();
    for (const Breakpoint& b : p.breakpoints) {
      BreakpointEntry e;
      e.start.offset = b.first;
      e.end.offset = b.last;
      e.types = b.types;
      e.state = kBpStateOnchip;
      plan.sorted.push_back(static_cast<std::uint32_t>(plan.entries.size()));
      plan.entries.push_back(e);
    }
    SIMCORE_UseDecodedRuns(decoded);
  }

  static void Apply(const Event& e) {
    if (e.kind == Event::Kind::Interrupt) {
      SIMCORE_SetInterrupt(static_cast<int>(e.address), e.value != 0);
    } else {
      std::uint8_t bytes[4];
      if (EMU_IsLittleEndian()) StoreU32LE(bytes, e.value);
      else StoreU32BE(bytes, e.value);
      ASSERT_EQ(SIMUL_WriteBlock(bytes, 0, e.address, 4, 4), 1);
    }
  }

  // count instructions as a go and a run would execute them (a stop at a
  // breakpoint ends the call early).
  static void Run(std::uint32_t count) {
    if (count == 0) return;
    SIMUL_CallGoCallbacks();
    SIMCORE_Run(count);
  }

  static Snapshot Take() {
    const NiosSimState& s = SIMCORE_State();
    Snapshot shot;
    std::memcpy(shot.registers.data(), s.registers, sizeof shot.registers);
    std::memcpy(shot.validity.data(), s.validity, sizeof shot.validity);
    shot.running = SIMUL_RunState().running;
    shot.runFlag = SIMUL_RunState().runFlag;
    shot.pendingCycles = SIMUL_RunState().pendingCycles;
    // The memory the programs use: their image with its data, and the stack.
    std::uint64_t hash = 1469598103934665603u;
    if (const std::uint8_t* page = SIMUL_PlainRamPage(kRamBase)) {
      for (const auto& [offset, length] : {std::pair<std::uint32_t, std::uint32_t>{0, 0x2100}, {0x7E00, 0x200}})
        for (std::uint32_t i = offset; i < offset + length; i += 8) hash = (hash ^ LoadU64LE(page + i)) * 1099511628211u;
    }
    shot.memory = hash;
    return shot;
  }

  // From the start, the first count instructions in one call (with the
  // events on their way).
  Snapshot Prefix(bool decoded, std::uint32_t count) {
    Start(decoded);
    std::uint32_t done = 0;
    for (const Event& e : GetParam().events) {
      if (e.count >= count) break;
      Run(e.count - done);
      Apply(e);
      done = e.count;
    }
    Run(count - done);
    return Take();
  }

  // From the start, calls of chunk instructions up to the longest prefix;
  // the core after each.
  std::vector<Snapshot> Chunks(bool decoded, std::uint32_t chunk) {
    Start(decoded);
    std::vector<Snapshot> shots;
    auto next = GetParam().events.begin();
    for (std::uint32_t done = 0; done < GetParam().instructions; done += chunk) {
      for (; next != GetParam().events.end() && next->count <= done; ++next) Apply(*next);
      Run(chunk);
      shots.push_back(Take());
    }
    return shots;
  }

  std::unique_ptr<EmuMessage> m_;
  std::vector<std::uint8_t> image_;
};

TEST_P(DecodedRunTest, EveryPrefixInOneCallEndsAsOneInstructionAtATime) {
  Snapshot last;
  for (std::uint32_t n = 1; n <= GetParam().instructions; ++n) {
    const Snapshot reference = Prefix(false, n);
    const Snapshot decoded = Prefix(true, n);
    ASSERT_EQ(decoded, reference) << "after " << n << " instructions";
    last = reference;
  }
  // The program has run past its start.
  EXPECT_NE(last.registers[kNiosRegPc], kRamBase);
}

TEST_P(DecodedRunTest, EveryCallOfChunkedRunsEndsAsOneInstructionAtATime) {
  for (const std::uint32_t chunk : {1u, 2u, 3u, 7u, 100u, 1000u}) {
    const std::vector<Snapshot> reference = Chunks(false, chunk);
    const std::vector<Snapshot> decoded = Chunks(true, chunk);
    ASSERT_EQ(decoded.size(), reference.size());
    for (std::size_t k = 0; k < reference.size(); ++k)
      ASSERT_EQ(decoded[k], reference[k]) << "chunks of " << chunk << ", after call " << k + 1;
  }
}

using Kind = Event::Kind;

// lockstep_loop: the body starts at 0x10000108, the loop writes the word at
// 0x10000400 and the word at 0x10002000 (another 4 KB page) every pass.
// lockstep_smc: the last loop runs "addi r14, r14, 1" at 0x10000200, 30
// passes of 3 instructions from instruction 49 on; the word written there
// makes it "addi r14, r14, 7".
// lockstep_pairs: the loop at 0x10000100 runs operations each followed by a
// conditional branch (0x10000104 cmplti, 0x10000108 bne; the words written
// there make them beq, cmpgei and bne again), the loads of the list read
// its node2 key at 0x1000200C.
INSTANTIATE_TEST_SUITE_P(
    Programs, DecodedRunTest,
    ::testing::Values(
        Program{"alu", "lockstep_alu.bin", {}, {}},
        Program{"alu_without_multiplier_and_divider", "lockstep_alu.bin", {}, {}, 600, 0},
        Program{"mem", "lockstep_mem.bin", {}, {}},
        Program{"self_modifying", "lockstep_smc.bin", {}, {}},
        Program{"self_modifying_written_from_outside", "lockstep_smc.bin", {},
                {{75, Kind::Write, 0x10000200, 0x738001C4}, {90, Kind::Write, 0x10000204, 0x7BFFFFC4}}},
        Program{"loop", "lockstep_loop.bin", {}, {}},
        Program{"loop_big_endian", "lockstep_loop.bin", {}, {}, 700, 3, true},
        Program{"breakpoint_in_the_loop_body", "lockstep_loop.bin", {{0x10000108, 0x10000108, kBpProgram}}, {}},
        Program{"breakpoint_range_over_the_loop", "lockstep_loop.bin", {{0x10000104, 0x10000127, kBpProgram}}, {},
                500},
        Program{"write_breakpoint_on_the_loop_word", "lockstep_loop.bin", {{0x10000400, 0x10000403, kBpWrite}},
                {}},
        Program{"read_breakpoint_in_another_page", "lockstep_loop.bin", {{0x10002000, 0x10002003, kBpRead}}, {}},
        Program{"interrupts", "lockstep_irq.bin", {},
                {{40, Kind::Interrupt, 2, 1}, {300, Kind::Interrupt, 2, 0}, {420, Kind::Interrupt, 5, 1},
                 {421, Kind::Interrupt, 5, 0}, {500, Kind::Interrupt, 1, 1}}},
        Program{"interrupts_and_a_breakpoint_in_the_handler", "lockstep_irq.bin",
                {{0x10000024, 0x10000024, kBpProgram}}, {{40, Kind::Interrupt, 2, 1}}, 800},
        Program{"pairs", "lockstep_pairs.bin", {}, {}},
        Program{"pairs_big_endian", "lockstep_pairs.bin", {}, {}, 1200, 3, true},
        Program{"breakpoint_on_the_branch_of_a_pair", "lockstep_pairs.bin", {{0x10000108, 0x10000108, kBpProgram}},
                {}},
        Program{"read_breakpoint_on_a_load_before_a_branch", "lockstep_pairs.bin",
                {{0x1000200C, 0x1000200F, kBpRead}}, {}},
        Program{"pair_rewritten_from_outside", "lockstep_pairs.bin", {},
                {{60, Kind::Write, 0x10000108, 0x28000126}, {140, Kind::Write, 0x10000104, 0x214000C8},
                 {300, Kind::Write, 0x10000108, 0x2800011E}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
