// The NIOS II instruction-set simulator: semantics, validity, options,
// exceptions, the address assist and the snapshot operations.
#include <cstring>
#include <map>
#include <random>

#include "cpu/niossim.h"
#include "tests/cpu/cpu_test.h"

namespace {

// A small flat memory behind the state's callbacks.
struct FlatMemory {
  // Tests build their addresses from this base, so a load or store here lands at byte offset
  // address - kBase in the array.
  static constexpr std::uint32_t kBase = 0x10000000;
  std::uint8_t bytes[0x1000] = {};
  // Load hands this word back as the validity of the loaded value. A test sets it to kRegUnknown
  // to make a load give an unknown result while its base register stays known.
  std::int32_t validity = kRegKnown;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> stores;  // address, size, value
  std::vector<std::uint32_t> loads;

  // Builds the value least significant byte first, so the bytes 78 56 34 12 load as 0x12345678.
  // The address is logged before anything is read, and the upper bits stay zero: sign extension is
  // left to the simulator, which is what the load tests check.
  static void Load(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t* value,
                   std::int32_t, std::int32_t* valueValidity) {
    auto& m = *static_cast<FlatMemory*>(ctx);
    m.loads.push_back(address);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
      // The subtraction is unsigned, so an address below kBase wraps to a huge offset and the
      // single compare on the next line covers both ends of the array. Bytes outside it read as
      // zero, which lets the random test use any address.
      const std::uint32_t off = address - kBase + i;
      if (off < sizeof m.bytes) v |= static_cast<std::uint32_t>(m.bytes[off]) << (8 * i);
    }
    *value = static_cast<std::int32_t>(v);
    *valueValidity = m.validity;
  }
  // Records the whole value before it is cut to size, so a test can tell what the simulator passed
  // from what reached memory.
  static void Store(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t value,
                    std::int32_t, std::int32_t) {
    auto& m = *static_cast<FlatMemory*>(ctx);
    m.stores.emplace_back(address, size, static_cast<std::uint32_t>(value));
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::uint32_t off = address - kBase + i;
      // Bytes outside the array are dropped, though the store has already been logged.
      if (off < sizeof m.bytes) m.bytes[off] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
  }
};

// Fixture with one simulator state wired to a FlatMemory. The option word and the hooks live in
// NIOSSIM_Globals, outside the state, so a test that changes them affects every later Step it
// makes.
class SimTest : public CpuTest {
 protected:
  // InitState has to come first because it leaves the load callback null. With zeroed registers
  // and no validity array it marks the registers known, so a test has to set up only the unknown
  // ones.
  void SetUp() override {
    CpuTest::SetUp();
    std::uint32_t regs[kEmuRegisterCount] = {};
    NIOSSIM_InitState(s, regs, nullptr);
    s.load = &FlatMemory::Load;
    s.store = &FlatMemory::Store;
    s.context = &mem;
    // Both options are on so that multiply and divide compute a result. Without them those
    // instructions enter the exception instead.
    NIOSSIM_Globals().coreOptions = kNiosOptionMultiplier | kNiosOptionDivider;
    // Trap and missing-option tests expect the PC to land on this address.
    s.registers[kNiosRegExceptionAddress] = 0x10000020;
  }
  // Executes one word as if it were stored at the given address. The address comes from the caller
  // and not from the PC left by the step before, so consecutive steps are independent: after a
  // branch to 0x10000114 the next default Step still starts at 0x10000100 and falls through to
  // 0x10000104.
  int Step(std::uint32_t word, std::uint32_t address = 0x10000100) {
    return NIOSSIM_StepInstruction(address, WordBytes(word).b, s);
  }
  std::uint32_t& R(int n) { return s.registers[n]; }
  std::int32_t& V(int n) { return s.validity[n]; }
  NiosSimState s;
  FlatMemory mem;
};

// One row of the arithmetic table. For immediate forms b is 0 and has no influence, since the B
// field names the destination r3 there.
struct AluCase {
  const char* what;
  std::uint32_t word;
  std::uint32_t a, b;  // r4, r5 before
  std::uint32_t result;  // r3 after
};

// Both builders read r4 and write r3, but through different fields: the register form has its
// destination in C and takes r5 as B, the immediate form has its destination in B.
constexpr std::uint32_t R3(std::uint32_t opx, std::uint32_t imm5 = 0) { return RWord(opx, 4, 5, 3, imm5); }
constexpr std::uint32_t I3(std::uint32_t op, std::uint32_t imm) { return IWord(op, 4, 3, imm); }

// The rows aim at edges where a plausible mistake changes the result. Shift counts are taken
// modulo 32, so sll by 33 shifts by 1 and rol by 32 leaves the value alone. mulxsu of two
// 0xFFFFFFFF words means -1 times 4294967295, whose high word is 0xFFFFFFFF; fully signed it would
// be 0 and fully unsigned 0xFFFFFFFE. Division by zero gives 0, and INT_MIN by -1, which a plain
// C++ division could not represent, wraps to 0x80000000.
const AluCase kAluCases[] = {
    {"add wraps", R3(0x31), 0xFFFFFFFF, 2, 1},
    {"sub", R3(0x39), 1, 2, 0xFFFFFFFF},
    {"and", R3(0x0E), 0xF0F0, 0xFF00, 0xF000},
    {"or", R3(0x16), 0xF0F0, 0xFF00, 0xFFF0},
    {"xor", R3(0x1E), 0xF0F0, 0xFF00, 0x0FF0},
    {"nor", R3(0x06), 0xF0F0, 0xFF00, 0xFFFF000F},
    {"cmpeq", R3(0x20), 7, 7, 1},
    {"cmpne", R3(0x18), 7, 7, 0},
    {"cmpge signed", R3(0x08), 0xFFFFFFFF, 1, 0},
    {"cmpgeu unsigned", R3(0x28), 0xFFFFFFFF, 1, 1},
    {"cmplt signed", R3(0x10), 0xFFFFFFFF, 1, 1},
    {"cmpltu unsigned", R3(0x30), 0xFFFFFFFF, 1, 0},
    {"sll by B mod 32", R3(0x13), 1, 33, 2},
    {"srl", R3(0x1B), 0x80000000, 31, 1},
    {"sra", R3(0x3B), 0x80000000, 31, 0xFFFFFFFF},
    {"rol by 0", R3(0x03), 0x80000001, 32, 0x80000001},
    {"rol", R3(0x03), 0x80000001, 1, 3},
    {"ror", R3(0x0B), 0x80000001, 1, 0xC0000000},
    {"roli", RWord(0x02, 4, 0, 3, 4), 0x12345678, 0, 0x23456781},
    {"slli", RWord(0x12, 4, 0, 3, 31), 3, 0, 0x80000000},
    {"srli", RWord(0x1A, 4, 0, 3, 4), 0x80000000, 0, 0x08000000},
    {"srai", RWord(0x3A, 4, 0, 3, 4), 0x80000000, 0, 0xF8000000},
    {"mul low word", R3(0x27), 0x10000, 0x10001, 0x10000},
    {"mulxss -1 * 1", R3(0x1F), 0xFFFFFFFF, 1, 0xFFFFFFFF},
    {"mulxuu", R3(0x07), 0xFFFFFFFF, 2, 1},
    {"mulxsu", R3(0x17), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {"div truncates", R3(0x25), static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3)},
    {"div by 0", R3(0x25), 5, 0, 0},
    {"div INT_MIN by -1 wraps", R3(0x25), 0x80000000, 0xFFFFFFFF, 0x80000000},
    {"divu", R3(0x24), 0xFFFFFFFF, 2, 0x7FFFFFFF},
    {"divu by 0", R3(0x24), 5, 0, 0},
    {"addi", I3(0x04, 0xFFFF), 5, 0, 4},
    {"andi zero-extends", I3(0x0C, 0xFFFF), 0xFFFFFFFF, 0, 0xFFFF},
    {"ori", I3(0x14, 0x8000), 1, 0, 0x8001},
    {"xori", I3(0x1C, 0xFFFF), 0xFFFFFFFF, 0, 0xFFFF0000},
    {"andhi", I3(0x2C, 0xFF00), 0xFFFFFFFF, 0, 0xFF000000},
    {"orhi", I3(0x34, 0x1234), 1, 0, 0x12340001},
    {"xorhi", I3(0x3C, 0xFFFF), 0xFFFFFFFF, 0, 0xFFFF},
    {"cmpgei", I3(0x08, 0xFFFF), 0, 0, 1},
    {"cmplti", I3(0x10, 0xFFFF), 0xFFFFFFFE, 0, 1},
    {"cmpnei sign-extends", I3(0x18, 0xFFFF), 0xFFFFFFFF, 0, 0},
    {"cmpeqi", I3(0x20, 0xFFFF), 0xFFFFFFFF, 0, 1},
    {"cmpgeui zero-extends", I3(0x28, 0xFFFF), 0xFFFF, 0, 1},
    {"cmpltui", I3(0x30, 0xFFFF), 0xFFFFFFFF, 0, 0},
    {"muli", I3(0x24, 0xFFFF), 7, 0, static_cast<std::uint32_t>(-7)},
};

class SimAlu : public SimTest, public ::testing::WithParamInterface<AluCase> {};

// Runs a row from a fresh fixture, where the inputs are known, so the result must be known too.
// The PC check catches an instruction that computes correctly but is treated as an exception or a
// jump.
TEST_P(SimAlu, Computes) {
  const AluCase& c = GetParam();
  R(4) = c.a;
  R(5) = c.b;
  ASSERT_EQ(Step(c.word), 0);
  EXPECT_EQ(R(3), c.result) << c.what;
  EXPECT_EQ(V(3), kRegKnown);
  EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
}

INSTANTIATE_TEST_SUITE_P(Table, SimAlu, ::testing::ValuesIn(kAluCases));

// The value of r0 is fixed but its validity word is ordinary state: an instruction that reads r0
// passes that word on to its result.
TEST_F(SimTest, R0StaysZeroAndGivesItsValidity) {
  V(0) = 0x01010404;
  ASSERT_EQ(Step(IWord(0x04, 0, 5, 0xFFFF)), 0);  // addi r5, r0, -1
  EXPECT_EQ(R(5), 0xFFFFFFFFu);
  EXPECT_EQ(V(5), 0x01010404);
  // The sum is 5, but a write to r0 must be discarded, otherwise later instructions would read a
  // nonzero r0.
  ASSERT_EQ(Step(IWord(0x04, 0, 0, 5)), 0);  // addi r0, r0, 5
  EXPECT_EQ(R(0), 0u);
}

// Validity spreads from inputs to result. An unknown operand makes the sum unknown even if the
// other one is known, and an immediate does not make up for an unknown register.
TEST_F(SimTest, UnknownInputsGiveUnknownResults) {
  V(4) = kRegUnknown;
  R(5) = 3;
  Step(RWord(0x31, 4, 5, 3));  // add r3, r4, r5
  EXPECT_EQ(V(3), kRegUnknown);
  Step(IWord(0x04, 4, 6, 1));  // addi r6, r4, 1
  EXPECT_EQ(V(6), kRegUnknown);
  // Unchanged combined with known stays unchanged, so a value that depends on a snapshot register
  // is not mistaken for a known one.
  V(4) = kRegUnchanged;
  V(5) = kRegKnown;
  Step(RWord(0x31, 4, 5, 3));
  EXPECT_EQ(V(3), kRegUnchanged);
}

// Bytes 2 and 3 hold 00 80, so the halfword is 0x8000. Signed loads fill the upper bits from the
// top bit loaded, giving 0xFFFF8000, and unsigned ones clear them. The io form has to extend like
// the plain one.
TEST_F(SimTest, LoadsExtendAsTheyShould) {
  mem.bytes[0] = 0x80;
  mem.bytes[2] = 0x00;
  mem.bytes[3] = 0x80;
  R(4) = FlatMemory::kBase;
  Step(IWord(0x07, 4, 3, 0));  // ldb
  EXPECT_EQ(R(3), 0xFFFFFF80u);
  Step(IWord(0x03, 4, 3, 0));  // ldbu
  EXPECT_EQ(R(3), 0x80u);
  Step(IWord(0x0F, 4, 3, 2));  // ldh
  EXPECT_EQ(R(3), 0xFFFF8000u);
  Step(IWord(0x2B, 4, 3, 2));  // ldhuio
  EXPECT_EQ(R(3), 0x8000u);
  // The base register r4 is still known here, so the unknown result can come only from the
  // callback.
  mem.validity = kRegUnknown;
  Step(IWord(0x17, 4, 3, 0));  // ldw takes the callback's validity
  EXPECT_EQ(V(3), kRegUnknown);
  EXPECT_EQ(mem.loads.back(), FlatMemory::kBase);
}

// The memory at kBase is zero, so a load that completed would have overwritten 0x1234 with 0.
TEST_F(SimTest, AFaultingLoadLeavesTheDestination) {
  R(3) = 0x1234;
  R(4) = FlatMemory::kBase;
  // Stands for a fault raised during the access. The simulator has to look at this flag before it
  // writes the loaded value to the register.
  NIOSSIM_Globals().exception = true;
  Step(IWord(0x17, 4, 3, 0));
  EXPECT_EQ(R(3), 0x1234u);
}

// The callback gets the full register and the size, and the narrowing happens in memory. From
// 0xAABBCCDD the byte store leaves DD at +1, the halfword store DD CC at +2 and +3, and the word
// store ends with AA at +7.
TEST_F(SimTest, StoresPassTheLowBytes) {
  R(4) = FlatMemory::kBase;
  R(3) = 0xAABBCCDD;
  Step(IWord(0x05, 4, 3, 1));  // stb at +1
  Step(IWord(0x2D, 4, 3, 2));               // sthio at +2
  Step(IWord(0x15, 4, 3, 4));               // stw at +4
  ASSERT_EQ(mem.stores.size(), 3u);
  EXPECT_EQ(mem.stores[0], std::make_tuple(FlatMemory::kBase + 1, 1u, 0xAABBCCDDu));
  EXPECT_EQ(mem.bytes[1], 0xDD);
  EXPECT_EQ(mem.bytes[2], 0xDD);
  EXPECT_EQ(mem.bytes[3], 0xCC);
  EXPECT_EQ(mem.bytes[7], 0xAA);
}

// Three conditions meet before the stored value is taken from storeData: the source register is
// unknown, storeDataFlag is set and the store is a full word. The register then takes that value
// and becomes known.
TEST_F(SimTest, WordStoreTakesTheStoreDataWordForAnUnknownRegister) {
  R(4) = FlatMemory::kBase;
  V(3) = kRegUnknown;
  const std::uint8_t data[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(NIOSSIM_Globals().storeData, data, 4);
  s.storeDataFlag = 1;
  // This runs before the word store because the word store makes r3 known, after which the byte
  // case could no longer be told apart.
  Step(IWord(0x05, 4, 3, 0));  // stb: not a word store
  EXPECT_EQ(V(3), kRegUnknown);
  Step(IWord(0x15, 4, 3, 0));  // stw
  EXPECT_EQ(R(3), 0x12345678u);
  EXPECT_EQ(V(3), kRegKnown);
  EXPECT_EQ(std::get<2>(mem.stores.back()), 0x12345678u);
}

// Conditional branches count from the instruction after the branch: 0x10000100 + 4 + 0x10 is
// 0x10000114. The offset is sign-extended, so 0xFFF8 means -8 and gives 0x100000FC.
TEST_F(SimTest, BranchesAndCalls) {
  R(4) = 1;
  R(5) = 2;
  Step(IWord(0x16, 4, 5, 0x10));  // blt taken
  EXPECT_EQ(R(kNiosRegPc), 0x10000114u);
  Step(IWord(0x0E, 4, 5, 0x10));  // bge not taken
  EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
  R(4) = 0xFFFFFFFF;
  Step(IWord(0x36, 5, 4, 0xFFF8));  // bltu 2 < 0xFFFFFFFF taken backwards
  EXPECT_EQ(R(kNiosRegPc), 0x100000FCu);
  Step(IWord(0x06, 0, 0, 0xFFFC));  // br to itself
  EXPECT_EQ(R(kNiosRegPc), 0x10000100u);

  // The 26-bit field is multiplied by 4 and the top four bits come from PC + 4. Here 0x40 becomes
  // 0x100 and 0x1FFFFFF4 supplies the region 0x10000000. For the jmpi below, 0x10 becomes 0x40 in
  // the region of 0x20000000.
  Step(JWord(0x00, 0x40), 0x1FFFFFF0);  // call: region of PC + 4
  EXPECT_EQ(R(kNiosRegPc), 0x10000100u);
  EXPECT_EQ(R(kNiosRegRa), 0x1FFFFFF4u);
  Step(JWord(0x01, 0x10), 0x20000000);  // jmpi
  EXPECT_EQ(R(kNiosRegPc), 0x20000040u);

  R(9) = 0x10000200;
  // The validity of the target goes to the PC, so a jump through an unknown register leaves the PC
  // marked unknown even though its value is set.
  V(9) = kRegUnknown;
  Step(RWord(0x1D, 9, 0, 31));  // callr r9
  EXPECT_EQ(R(kNiosRegPc), 0x10000200u);
  EXPECT_EQ(V(kNiosRegPc), kRegUnknown);
  EXPECT_EQ(R(kNiosRegRa), 0x10000104u);
  EXPECT_EQ(V(kNiosRegRa), kRegKnown);  // the validity of PC

  // Depends on the ra written by the callr above, so these steps cannot be reordered.
  Step(RWord(0x05, 31, 0, 0));  // ret
  EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
  Step(RWord(0x1C, 0, 0, 7));  // nextpc r7
  EXPECT_EQ(R(7), 0x10000104u);
  R(8) = 0x10000300;
  Step(RWord(0x0D, 8, 0, 0));  // jmp r8
  EXPECT_EQ(R(kNiosRegPc), 0x10000300u);
}

// callr both reads its target and writes ra. The target must be read first: if ra were written
// first, the jump would go to 0x10000104 and not to 0x10000400.
TEST_F(SimTest, CallrThroughRaJumpsToTheOldRa) {
  R(kNiosRegRa) = 0x10000400;
  Step(RWord(0x1D, 31, 0, 31));
  EXPECT_EQ(R(kNiosRegPc), 0x10000400u);
  EXPECT_EQ(R(kNiosRegRa), 0x10000104u);
}

// Status starts at 0, so eret must raise it to 1 from estatus and bret must bring it back to 0
// from bstatus. A return that forgot the status copy, or used the wrong saved register, would
// show.
TEST_F(SimTest, ExceptionReturnsRestoreStatus) {
  R(kNiosRegEa) = 0x10000500;
  R(kNiosRegEstatus) = 1;
  Step(RWord(0x01, 29, 30, 0));  // eret
  EXPECT_EQ(R(kNiosRegPc), 0x10000500u);
  EXPECT_EQ(R(kNiosRegStatus), 1u);
  R(kNiosRegBa) = 0x10000600;
  R(kNiosRegBstatus) = 0;
  Step(RWord(0x09, 30, 0, 0));  // bret
  EXPECT_EQ(R(kNiosRegPc), 0x10000600u);
  EXPECT_EQ(R(kNiosRegStatus), 0u);
}

// Entry saves the address of the following instruction in ea, copies status to estatus and then
// clears status. The copy has to come before the clearing, or estatus would read 0.
TEST_F(SimTest, TrapAndMissingOptionsEnterTheException) {
  R(kNiosRegStatus) = 1;
  Step(RWord(0x2D, 0, 0, 29));  // trap
  EXPECT_EQ(R(kNiosRegPc), 0x10000020u);
  EXPECT_EQ(R(kNiosRegEa), 0x10000104u);
  EXPECT_EQ(R(kNiosRegEstatus), 1u);
  EXPECT_EQ(R(kNiosRegStatus), 0u);

  NIOSSIM_Globals().coreOptions = 0;
  // Covers the multiply family, muli and both divides. The step still returns 0 because entering
  // the exception counts as executing the instruction, and the destination must keep its old
  // value.
  for (std::uint32_t w : {R3(0x27), R3(0x1F), R3(0x17), R3(0x07), I3(0x24, 3), R3(0x25), R3(0x24)}) {
    R(3) = 0x5555;
    ASSERT_EQ(Step(w), 0);
    EXPECT_EQ(R(kNiosRegPc), 0x10000020u) << std::hex << w;
    EXPECT_EQ(R(3), 0x5555u);
  }
  // The two options are tested separately: with only the divider present, mul enters the exception
  // while div computes.
  NIOSSIM_Globals().coreOptions = kNiosOptionDivider;
  Step(R3(0x27));
  EXPECT_EQ(R(kNiosRegPc), 0x10000020u);
  Step(R3(0x25));
  EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
}

// The hook here only counts, so the PC reaching 0x10000020 shows that the simulator does the entry
// itself and calls the hook in addition.
TEST_F(SimTest, TheBackEndsExceptionEntryIsUsedWhenInstalled) {
  static int entries = 0;
  // The counter is static so that the captureless lambda can reach it, and it is reset here
  // because its value outlives a run of the test.
  entries = 0;
  NIOSSIM_Globals().hooks.exceptionEntry = [](NiosSimState&) { ++entries; };
  Step(RWord(0x2D, 0, 0, 29));
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(R(kNiosRegPc), 0x10000020u);
}

// With simMmu zero the PC takes the misaligned target as it is. With it set, the target goes to
// the badAddress hook, and the PC seen afterwards is the one the hook chose.
TEST_F(SimTest, MisalignedJumpsFaultOnlyWithTheMmuModel) {
  R(8) = 0x10000302;
  Step(RWord(0x0D, 8, 0, 0));
  EXPECT_EQ(R(kNiosRegPc), 0x10000302u);
  NIOSSIM_Globals().simMmu = 0x80000344;
  static std::uint32_t bad = 0;
  NIOSSIM_Globals().hooks.badAddress = [](NiosSimState& st, std::uint32_t a) {
    bad = a;
    st.registers[kNiosRegPc] = 0x10000020;
  };
  Step(RWord(0x0D, 8, 0, 0));
  EXPECT_EQ(bad, 0x10000302u);
  EXPECT_EQ(R(kNiosRegPc), 0x10000020u);
  R(kNiosRegRa) = 0x10000301;
  // The target check has to come before ra is written. Otherwise ra would hold 0x10000104 and the
  // caller's return address would be lost on a fault.
  Step(RWord(0x1D, 8, 0, 31));  // callr: ra untouched on the fault
  EXPECT_EQ(R(kNiosRegRa), 0x10000301u);
}

// The same kind of write goes to the register or to the hook depending on simMmu and on the
// control register number. Only the pteaddr write is counted; the ienable write stays plain even
// with the MMU model on, and rdctl reads it back.
TEST_F(SimTest, WrctlGoesToTheMmuModelForTlbRegisters) {
  static int calls = 0;
  calls = 0;
  NIOSSIM_Globals().hooks.writeMmuControl = [](NiosSimState&, int, std::uint32_t) { ++calls; };
  R(4) = 0x1234;
  Step(RWord(0x2E, 4, 0, 0, 9));  // wrctl tlbacc without MMU: a plain write
  EXPECT_EQ(R(kNiosRegTlbacc), 0x1234u);
  EXPECT_EQ(calls, 0);
  NIOSSIM_Globals().simMmu = 0x80000344;
  Step(RWord(0x2E, 4, 0, 0, 8));  // pteaddr
  Step(RWord(0x2E, 4, 0, 0, 3));  // ienable: plain
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(R(kNiosRegIenable), 0x1234u);
  Step(RWord(0x26, 0, 0, 6, 3));  // rdctl r6, ienable
  EXPECT_EQ(R(6), 0x1234u);
}

// A break returns 0 like an executed instruction, but the PC stays on it and does not move to
// 0x10000104.
TEST_F(SimTest, BreakStopsOnTheBreakInstruction) {
  static int breaks = 0;
  breaks = 0;
  NIOSSIM_Globals().hooks.breakCallbacks = [] { ++breaks; };
  EXPECT_EQ(Step(RWord(0x34, 0, 0, 30)), 0);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(R(kNiosRegPc), 0x10000100u);
}

// The result is 8 times the number of the lowest pending interrupt: 0x28 has bits 3 and 5 set, so
// r3 becomes 24. With bit 0 of estatus clear, or nothing pending, the result is 0x80000000.
TEST_F(SimTest, InterruptVectorCustomInstruction) {
  NIOSSIM_Globals().ivrCode = 7;
  // The result register 3 sits in the C field at bit 17 and the custom number, which must equal
  // ivrCode, at bit 6.
  const std::uint32_t ivr = IWord(0x32, 0, 0, 0) | (3u << 17) | (7u << 6) | (1u << 14);
  V(3) = kRegUnknown;
  R(kNiosRegIpending) = 0x28;
  R(kNiosRegEstatus) = 1;
  Step(ivr);
  EXPECT_EQ(R(3), 24u);
  EXPECT_EQ(V(3), kRegUnknown);  // validity not changed
  R(kNiosRegEstatus) = 0;
  Step(ivr);
  EXPECT_EQ(R(3), 0x80000000u);
  R(kNiosRegEstatus) = 1;
  R(kNiosRegIpending) = 0;
  Step(ivr);
  EXPECT_EQ(R(3), 0x80000000u);
  R(3) = 5;
  // Flipping bit 6 turns the custom number 7 into 6, which no longer matches ivrCode.
  Step(ivr ^ (1u << 6));  // another custom number does nothing
  EXPECT_EQ(R(3), 5u);
  EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
}

// The return value 1 tells the caller that the instruction was skipped. The first 64 registers are
// compared as one block and the PC is checked separately, because it does move.
TEST_F(SimTest, UnsupportedCodesOnlyMovePc) {
  const NiosSimState before = s;
  // The first two words are wrprs and rdprs, which the round-trip test treats as valid encodings,
  // so being decodable does not mean the simulator executes them.
  for (std::uint32_t w : {RWord(0x14, 1, 0, 2), IWord(0x38, 1, 2, 4), 0xFFFFFFFFu, RWord(0x00, 1, 2, 3),
                          IWord(0x02, 1, 2, 3)}) {
    EXPECT_EQ(Step(w), 1) << std::hex << w;
    EXPECT_EQ(R(kNiosRegPc), 0x10000104u);
    EXPECT_EQ(std::memcmp(s.registers, before.registers, 64 * 4), 0);
  }
  EXPECT_EQ(NIOSSIM_Dispatch(s, RWord(0x14, 1, 0, 2)), kNiosUnsupported);
  // A null instruction pointer is accepted and returns 0.
  EXPECT_EQ(NIOSSIM_StepInstruction(0x1000, nullptr, s), 0);
}

// The hook is a pointer to the caller's counter and not a function. The simulator writes 1 through
// it.
TEST_F(SimTest, PendingCyclesAreSetBeforeEachInstruction) {
  std::uint32_t cycles = 0;
  NIOSSIM_Globals().hooks.pendingCycles = &cycles;
  Step(0x0001883A);
  EXPECT_EQ(cycles, 1u);
}

// ---- Address assist -------------------------------------------------------------------------------

TEST_F(SimTest, ExpectedAddressMakesAnUnknownBaseKnown) {
  // The base is found by working backwards from the expected address: kBase + 0x48 minus the
  // offset 8 gives sp = kBase + 0x40. As sp moved from 0x100, the difference is kept in
  // stackDelta.
  V(kNiosRegSp) = kRegUnknown;
  R(kNiosRegSp) = 0x100;
  s.expectedLoadAddress = FlatMemory::kBase + 0x48;
  Step(IWord(0x17, kNiosRegSp, 4, 8));  // ldw r4, 8(sp)
  EXPECT_EQ(R(kNiosRegSp), FlatMemory::kBase + 0x40);
  EXPECT_EQ(V(kNiosRegSp), kRegKnown);
  EXPECT_EQ(s.stackDelta, static_cast<std::int32_t>(FlatMemory::kBase + 0x40 - 0x100));
  EXPECT_EQ(mem.loads.back(), FlatMemory::kBase + 0x48);
}

// The instruction computes kBase + 4 but kBase + 0x10 is expected. The store goes to the expected
// address, and r4 is corrected to kBase + 0x10 - 4 = kBase + 0xC.
TEST_F(SimTest, ExpectedAddressWinsOverAKnownBaseAndIsReported) {
  static std::vector<std::string> reports;
  reports.clear();
  NIOSSIM_Globals().hooks.reportMismatch = [](const char* text, std::uint32_t, std::uint32_t) {
    reports.emplace_back(text);
  };
  R(4) = FlatMemory::kBase;
  s.expectedStoreAddress = FlatMemory::kBase + 0x10;
  Step(IWord(0x15, 4, 3, 4));  // stw r3, 4(r4): computes base + 4
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "unexpected store address");
  EXPECT_EQ(std::get<0>(mem.stores.back()), FlatMemory::kBase + 0x10);
  EXPECT_EQ(R(4), FlatMemory::kBase + 0xC);
  s.expectedStoreAddress = 0;
  s.expectedLoadAddress = FlatMemory::kBase + 0x10;
  // Relies on the corrected r4: kBase + 0xC + 4 is now the expected address. stackDelta stays 0
  // throughout because the base is not sp.
  Step(IWord(0x17, 4, 3, 4));  // matches: no report
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(s.stackDelta, 0);
}

// ---- Snapshots ------------------------------------------------------------------------------------

TEST_F(SimTest, SnapshotMarksRegistersUnchangedUntilSpBecomesKnown) {
  EmuRegisterImage& image = CPU_RegisterImage();
  for (int i = 0; i < kEmuRegisterCount; ++i) {
    image.regs[i] = 0x1000 + i;
    image.validity[i] = kRegKnown;
  }
  // With a last argument of 0 the image is copied and no snapshot is opened. With 1, below, the
  // registers other than r0 are marked unchanged and the snapshot flag is set.
  EXPECT_EQ(NIOSSIM_SnapshotRegisters(s, 0, 0), 0);
  EXPECT_EQ(R(5), 0x1005u);
  EXPECT_EQ(s.snapshot, 0);
  EXPECT_EQ(NIOSSIM_SnapshotRegisters(s, 0, 1), 1);
  EXPECT_EQ(s.snapshot, 1);
  EXPECT_EQ(V(5), kRegUnchanged);
  EXPECT_EQ(V(kNiosRegPc), kRegUnchanged);
  EXPECT_EQ(V(0), kRegKnown);
  EXPECT_EQ(R(0), 0u);
  EXPECT_EQ(s.stackDelta, kNiosNoStackDelta);

  EXPECT_EQ(Step(RWord(0x31, 5, 6, 7)), 0);  // unchanged inputs: still unchanged, no -1
  EXPECT_EQ(V(7), kRegUnchanged);
  // r0 is known, so the sum is known and sp leaves the unchanged state. During a snapshot the step
  // reports this with -1, and the call with -1 then closes the snapshot.
  EXPECT_EQ(Step(IWord(0x04, 0, kNiosRegSp, 0x100)), -1);  // movi sp: known
  EXPECT_EQ(NIOSSIM_SnapshotRegisters(s, -1, 0), 0);
  EXPECT_EQ(s.snapshot, 0);
}

// Follows one snapshot through a series of re-base and compare calls. Each block uses the state
// left by the one before, so the order matters.
TEST_F(SimTest, RebaseAndCompare) {
  EmuRegisterImage& image = CPU_RegisterImage();
  for (int i = 0; i < kEmuRegisterCount; ++i) image.regs[i] = 0x1000 + i;
  image.regs[kNiosRegSp] = 0x8000;
  NIOSSIM_SnapshotRegisters(s, 0, 1);
  // The code ran: sp moved by a known delta.
  V(kNiosRegSp) = kRegKnown;
  s.stackDelta = -16;
  // The image moves sp while the simulated code moved it by -16. Re-basing applies the delta to
  // the new value, giving 0x9000 - 0x10 = 0x8FF0.
  image.regs[kNiosRegSp] = 0x9000;
  EXPECT_EQ(NIOSSIM_SnapshotRegisters(s, 1, 0), 2);
  EXPECT_EQ(R(kNiosRegSp), 0x9000u - 16);
  EXPECT_EQ(V(kNiosRegSp), kRegKnown);
  EXPECT_EQ(V(5), kRegUnchanged);

  // No delta: sp stays the image's and counts as unchanged.
  s.stackDelta = kNiosNoStackDelta;
  NIOSSIM_SnapshotRegisters(s, 1, 0);
  EXPECT_EQ(R(kNiosRegSp), 0x9000u);
  EXPECT_EQ(V(kNiosRegSp), kRegUnchanged);

  // sp not known: mirrored around the image's.
  R(kNiosRegSp) = 0x8F00;
  V(kNiosRegSp) = kRegUnknown;
  NIOSSIM_SnapshotRegisters(s, 1, 0);
  EXPECT_EQ(R(kNiosRegSp), 2 * 0x9000u - 0x8F00u);

  // Compare: unchanged registers equal to the image become known, others unknown.
  R(6) = 0xDEAD;
  EXPECT_EQ(NIOSSIM_SnapshotRegisters(s, 2, 0), 0);
  EXPECT_EQ(V(5), kRegKnown);
  EXPECT_EQ(V(6), kRegUnknown);
  EXPECT_EQ(R(6), 0x1006u);  // values come from the image
  EXPECT_EQ(R(kNiosRegSp), 2 * 0x9000u - 0x8F00u);  // the re-based sp
  EXPECT_EQ(V(0), kRegKnown);
  NIOSSIM_SnapshotRegisters(s, 1, 0);
  // With a last argument of 2 even r5, which equals the image, ends up unknown. r0 is exempt.
  NIOSSIM_SnapshotRegisters(s, 2, 2);
  EXPECT_EQ(V(5), kRegUnknown);
  EXPECT_EQ(V(0), kRegKnown);
}

// Odd indexes are known and even ones unknown, so registers 3 and 4 tell the cases apart. A
// missing validity array means known when registers are given, but unknown when they are missing
// as well.
TEST_F(SimTest, InitStateCopiesOrZeroes) {
  std::uint32_t regs[kEmuRegisterCount];
  std::int32_t val[kEmuRegisterCount];
  for (int i = 0; i < kEmuRegisterCount; ++i) {
    regs[i] = i;
    val[i] = i & 1 ? kRegKnown : kRegUnknown;
  }
  NiosSimState t;
  NIOSSIM_InitState(t, regs, val);
  EXPECT_EQ(t.registers[111], 111u);
  EXPECT_EQ(t.validity[3], kRegKnown);
  EXPECT_EQ(t.validity[4], kRegUnknown);
  NIOSSIM_InitState(t, regs, nullptr);
  EXPECT_EQ(t.validity[4], kRegKnown);
  NIOSSIM_InitState(t, nullptr, nullptr);
  EXPECT_EQ(t.registers[111], 0u);
  EXPECT_EQ(t.validity[3], kRegUnknown);
  EXPECT_EQ(t.load, nullptr);
}

// ---- Bad input -------------------------------------------------------------------------------------

TEST_F(SimTest, RandomWordsOnRandomStatesNeverMisbehave) {
  std::mt19937 gen(3);
  auto rnd = [&] { return static_cast<std::uint32_t>(gen()); };
  for (int i = 0; i < 300000; ++i) {
    // A state is kept for 1000 words so that instructions also run on what earlier ones left
    // behind, then everything is drawn again.
    if (i % 1000 == 0) {
      // r0 gets a random value too, so the r0 check below also requires the simulator to bring it
      // back to zero within one step.
      for (int r = 0; r < kEmuRegisterCount; ++r) {
        s.registers[r] = rnd();
        s.validity[r] = (rnd() & 3) ? kRegKnown : kRegUnknown;
      }
      NIOSSIM_Globals().coreOptions = rnd() & 3;
      NIOSSIM_Globals().simMmu = rnd() & 1 ? 0x80000344 : 0;
      s.expectedLoadAddress = rnd() & 1 ? rnd() : 0;
      s.storeDataFlag = static_cast<std::int32_t>(rnd() & 1);
    }
    const int r = NIOSSIM_StepInstruction(rnd() & ~3u, WordBytes(rnd()).b, s);
    ASSERT_TRUE(r == 0 || r == 1);
    ASSERT_EQ(s.registers[0], 0u);
  }
}

}  // namespace
