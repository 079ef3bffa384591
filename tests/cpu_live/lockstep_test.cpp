// Lockstep: the fixture programs single-stepped in our instruction-set
// simulator and in QEMU's NIOS II system emulator agree at every step.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/host/state.h"
#include "cpu/dis.h"
#include "cpu/niossim.h"
#include "tests/cpu_live/gdb_client.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
constexpr std::uint32_t kRamSize = 0x10000;
constexpr std::uint32_t kExceptionAddress = 0x10000020;

struct Ram {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRamSize);
  std::uint8_t* At(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t off = address - kRamBase;
    return off < kRamSize && kRamSize - off >= size ? bytes.data() + off : nullptr;
  }
  static void Load(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t* value,
                   std::int32_t, std::int32_t* validity) {
    std::uint32_t v = 0;
    if (const std::uint8_t* p = static_cast<Ram*>(ctx)->At(address, size))
      for (std::uint32_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    *value = static_cast<std::int32_t>(v);
    *validity = -1;
  }
  static void Store(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t value,
                    std::int32_t, std::int32_t) {
    if (std::uint8_t* p = static_cast<Ram*>(ctx)->At(address, size))
      for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  }
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Describe(std::uint32_t pc, const std::uint8_t* bytes) {
  char text[64];
  char sym[8];
  DecodedInstruction d;
  DIS_FormatInstruction(AddressValue{pc, 0}, bytes, 0, text, sym, 0, d);
  return std::string(text, d.textLength);
}

class Lockstep : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    KVN_ResetAll();
    if (!live::OnPath("qemu-system-nios2") || !live::OnPath("timeout"))
      GTEST_SKIP() << "qemu-system-nios2 is not on the PATH";
  }
  void TearDown() override { KVN_ResetAll(); }
};

TEST_P(Lockstep, EveryStepAgrees) {
  const std::string bin = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + GetParam();
  const std::vector<std::uint8_t> program = ReadFile(bin);
  ASSERT_FALSE(program.empty()) << bin;
  ASSERT_LE(program.size(), kRamSize);

  live::Qemu qemu(bin);
  ASSERT_TRUE(qemu.started());
  live::GdbClient gdb;
  ASSERT_TRUE(gdb.Connect(qemu.port())) << "no GDB stub on port " << qemu.port();
  ASSERT_FALSE(gdb.Transact("?").empty());

  // Our processor starts from QEMU's reset state over the same memory.
  std::uint32_t ref[49];
  ASSERT_TRUE(gdb.ReadRegisters(ref));
  Ram ram;
  std::copy(program.begin(), program.end(), ram.bytes.begin());
  std::uint32_t regs[kEmuRegisterCount] = {};
  for (int i = 0; i < 32; ++i) regs[i] = ref[i];
  regs[kNiosRegPc] = ref[32];
  for (int i = 0; i < 16; ++i) regs[32 + i] = ref[33 + i];
  regs[kNiosRegExceptionAddress] = kExceptionAddress;
  NiosSimState s;
  NIOSSIM_InitState(s, regs, nullptr);
  s.load = &Ram::Load;
  s.store = &Ram::Store;
  s.context = &ram;
  NIOSSIM_Globals().coreOptions = kNiosOptionMultiplier | kNiosOptionDivider;
  ASSERT_EQ(s.registers[kNiosRegPc], kRamBase);

  int steps = 0;
  for (; steps < 3000; ++steps) {
    const std::uint32_t pc = s.registers[kNiosRegPc];
    const std::uint8_t* bytes = ram.At(pc, 4);
    ASSERT_NE(bytes, nullptr) << "pc " << std::hex << pc;
    const std::string what = Describe(pc, bytes);
    ASSERT_EQ(NIOSSIM_StepInstruction(pc, bytes, s), 0) << what;
    const std::string stop = gdb.Transact("s");
    ASSERT_EQ(stop.rfind("T05", 0), 0u) << stop;
    ASSERT_TRUE(gdb.ReadRegisters(ref));
    // QEMU's single step over eret also runs the instruction it returns
    // to; follow it before comparing.
    if (what.rfind("eret", 0) == 0 && s.registers[kNiosRegPc] != ref[32]) {
      const std::uint32_t next = s.registers[kNiosRegPc];
      ASSERT_NE(ram.At(next, 4), nullptr);
      ASSERT_EQ(NIOSSIM_StepInstruction(next, ram.At(next, 4), s), 0);
    }
    for (int r = 0; r < 32; ++r)
      ASSERT_EQ(s.registers[r], ref[r]) << "r" << r << " after step " << steps << " at " << std::hex
                                        << pc << ": " << what;
    ASSERT_EQ(s.registers[kNiosRegPc], ref[32]) << "pc after step " << steps << " at " << std::hex << pc
                                                << ": " << what;
    if (s.registers[kNiosRegPc] == pc) break;  // the final "br ." loop
  }
  EXPECT_GT(steps, 100);
  EXPECT_LT(steps, 3000) << "the program did not reach its final loop";
  gdb.Transact("k");
}

INSTANTIATE_TEST_SUITE_P(Programs, Lockstep, ::testing::Values("lockstep_alu.bin", "lockstep_mem.bin"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
