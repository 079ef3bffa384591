// The memory service and CTS.TAKEOVER on the built-in simulator: while CTS
// owns the target state the debugger's reads are served page by page from
// the memory model and the sources of the analysis, bytes known to be
// unknown answer "memory not valid", and TAKEOVER writes what the trace
// wrote with a known value and the reconstructed registers into the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emuvm.h"
#include "emu/map.h"
#include "emu/simcore.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/cts_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmemsvc.h"
#include "trace/cts/ctsmodel.h"

namespace {

constexpr AccessWord kData = 0x21100000;     // D:
constexpr AccessWord kProgram = 0x11100000;  // P:
constexpr std::uint32_t kBase = 0x1000;      // target bytes 0x1000 + i hold 0x40 + i (0x1000..0x103F)
constexpr std::uint32_t kConst = 0x1040;     // constant 0x1040..0x104F, target bytes 0xC0 + i
constexpr std::uint32_t kVolatile = 0x1060;  // ..0x107F

class CtsMemSvcTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    std::string line = "Data.Set D:0x1000 %Byte";
    for (int i = 0; i < 0x40; ++i) line += " 0x" + Hex(0x40 + i);
    for (int i = 0; i < 0x10; ++i) line += " 0x" + Hex(0xC0 + i);
    ASSERT_EQ(Run(line), "");
    CtsMapTestRange(kConst, kConst + 0xF, kMapConst);
    CtsMapTestRange(kVolatile, kVolatile + 0x1F, kMapVolatile);
    CtsOpenTestAnalysis(object_, 4096);
    CTS_ContextNumber = -1;
    CTS_FreeReadCache();
    Sources(false, true, true);
  }
  void TearDown() override {
    CTS_State().active = false;
    CtsCloseTestAnalysis();
    CTS_FreeReadCache();
    VM_Free();
    SimDebuggerTest::TearDown();
  }
  static std::string Hex(int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
  }
  static void Sources(bool vm, bool memory, bool constant) {
    CtsAnalysis& a = *CTS_AnalysisCell();
    a.useVm = vm;
    a.useMemory = memory;
    a.useConst = constant;
  }
  // A byte of the model: written with a known value, or by states alone.
  static void Written(std::uint32_t address, std::uint8_t value) {
    CTS_WriteCheck(address, 1, value, -1, 0xFFFFFFFFu);
  }
  static void State(std::uint32_t address, CtsByteState state, std::uint8_t value = 0) {
    CtsPage* page = CTS_GetPage(address, address, true);
    page->state[address % kCtsPageBytes] = state;
    page->data[address % kCtsPageBytes] = value;
  }
  // The debugger's read through the message layer while CTS owns the state.
  struct Result {
    int status = 0;
    std::vector<std::uint8_t> bytes;
  };
  static Result Read(std::uint32_t address, std::uint32_t count, AccessWord access = kData) {
    CTS_State().active = true;
    Result r;
    r.bytes.assign(count, 0xEE);
    const AddressValue a{address, access};
    r.status = EMU_ReadMemory(&a, r.bytes.data(), count);
    CTS_State().active = false;
    return r;
  }
  static std::vector<std::uint8_t> Target(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count, 0xEE);
    const AddressValue a{address, kData};
    EXPECT_EQ(EMU_ReadMemory(&a, bytes.data(), count), 1);
    return bytes;
  }
  static std::uint8_t TargetByte(std::uint32_t address) {
    return static_cast<std::uint8_t>(address < kConst ? 0x40 + (address - kBase) : 0xC0 + (address - kConst));
  }

  TraceSource object_;
};

// ---- Memory service ----------------------------------------------------------------------------

TEST_F(CtsMemSvcTest, AReadAcrossAPageBoundaryIsServedPageByPageFromModelAndTarget) {
  Written(0x101E, 0x11);
  Written(0x1021, 0x22);  // the second page has a model page too
  const Result r = Read(0x101C, 8);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0x5C, 0x5D, 0x11, 0x5F, 0x60, 0x22, 0x62, 0x63}));
  // Without the second model page the target gives its bytes.
  CTS_ClearCurrentContext();
  Written(0x101F, 0x33);
  const Result s = Read(0x101E, 4);
  ASSERT_EQ(s.status, 1);
  EXPECT_EQ(s.bytes, (std::vector<std::uint8_t>{0x5E, 0x33, 0x60, 0x61}));
}

TEST_F(CtsMemSvcTest, EachSourceServesOnlyWhatItMayAndEverythingElseIsNotValid) {
  struct Case {
    const char* name;
    bool vm, memory, constant;
    std::uint32_t address;
    std::uint32_t count;
    int status;
  } const cases[] = {
      {"UseMemory", false, true, false, 0x1004, 4, 1},
      {"UseConst in a constant range", false, false, true, kConst + 2, 4, 1},
      {"UseConst outside the constant ranges", false, false, true, 0x1004, 4, kCtsMemoryNotValid},
      {"UseConst running out of the constant range", false, false, true, kConst + 0xE, 4, kCtsMemoryNotValid},
      {"no source", false, false, false, 0x1004, 4, kCtsMemoryNotValid},
      {"UseVM without a VM page", true, false, false, 0x1004, 4, kCtsMemoryNotValid},
      {"volatile memory", false, true, true, kVolatile + 4, 4, kCtsMemoryNotValid},
      {"a read running into volatile memory", false, true, true, kVolatile - 2, 4, kCtsMemoryNotValid},
  };
  for (const Case& c : cases) {
    Sources(c.vm, c.memory, c.constant);
    CTS_ClearCurrentContext();
    const Result r = Read(c.address, c.count);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status != 1) continue;
    for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(r.bytes[i], TargetByte(c.address + i)) << c.name << i;
  }
  // UseConst: a model page with unknown constant bytes reads them from the
  // target; its unknown plain bytes are not valid.
  Sources(false, false, true);
  Written(kConst, 0x77);
  const Result page = Read(kConst, 4);
  ASSERT_EQ(page.status, 1);
  EXPECT_EQ(page.bytes, (std::vector<std::uint8_t>{0x77, 0xC1, 0xC2, 0xC3}));
  Written(0x1020, 0x77);
  EXPECT_EQ(Read(0x1020, 4).status, kCtsMemoryNotValid);
  EXPECT_EQ(Read(0x1020, 1).status, 1);
}

TEST_F(CtsMemSvcTest, UseVmServesMemoryWithoutModelPagesFromTheImage) {
  std::uint8_t* vm = VM_GetPageBuffer(0x1000, 0, 0x100, nullptr, true);
  ASSERT_NE(vm, nullptr);
  for (int i = 0; i < 0x100; ++i) vm[i] = static_cast<std::uint8_t>(0x80 ^ i);
  Sources(true, false, false);
  // A model page: the bytes the replay knows from the model, the others
  // from the image, as the page fill would take them.
  Written(0x1001, 0x99);
  const Result r = Read(0x1000, 4);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0x80, 0x99, 0x82, 0x83}));
  // A model page outside the image has no source for its unknown bytes.
  Written(0x100001, 0x99);
  EXPECT_EQ(Read(0x100000, 4).status, kCtsMemoryNotValid);
  const Result s = Read(0x1020, 4);
  ASSERT_EQ(s.status, 1);
  EXPECT_EQ(s.bytes, (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(CtsMemSvcTest, AByteKnownToBeUnknownIsNotValidEvenWhenTheTargetCouldBeRead) {
  struct Case {
    const char* name;
    CtsByteState state;
    int status;
  } const cases[] = {
      {"written with an unknown value", kCtsWritten | kCtsUndefined, kCtsMemoryNotValid},
      {"a failed fill", kCtsUndefined, kCtsMemoryNotValid},
      {"volatile without a value", kCtsReadOnly, kCtsMemoryNotValid},
      {"valid", kCtsValid | kCtsRead, 1},
  };
  for (const Case& c : cases) {
    CTS_ClearCurrentContext();
    State(0x1006, c.state, 0x66);
    const Result r = Read(0x1004, 4);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 1) {
      EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0x44, 0x45, 0x66, 0x47})) << c.name;
    }
  }
}

TEST_F(CtsMemSvcTest, TheReplyCarriesAddressLengthAndTagAndProgramReadsAreLeftToTheTarget) {
  Written(0x1008, 0x12);
  AddressValue a{0x1008, kData};
  CTS_State().active = true;
  EmuMessage* m = CTS_ServeMemoryRead(&a, 2, 2);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(EMU_IsDummyMessage(m));
  EXPECT_EQ(m->Status(), 1);
  EXPECT_EQ(m->Word(kEmuParam0), 0x1008u);
  EXPECT_EQ(m->Word(kEmuParam1), kData);
  EXPECT_EQ(m->Word(kEmuParam2), 2u);
  EXPECT_EQ(m->Word(kEmuParam3), 2u);
  EXPECT_EQ(m->Word(kEmuParam4), 0u);
  EXPECT_EQ(m->Payload()[0], 0x12);
  EXPECT_EQ(m->Payload()[1], 0x49);
  AddressValue p{0x1008, kProgram};
  EXPECT_EQ(CTS_ServeMemoryRead(&p, 4, 4), nullptr);
  EXPECT_EQ(p.access, ANA_MakeAddress(kProgram));
  CTS_State().active = false;
  // Through the debugger's read, program memory comes from the target.
  const Result r = Read(0x1008, 2, kProgram);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0x48, 0x49}));
  // Without an analysis nothing is served.
  CtsCloseTestAnalysis();
  AddressValue d{0x1008, kData};
  EXPECT_EQ(CTS_ServeMemoryRead(&d, 2, 2), nullptr);
}

TEST_F(CtsMemSvcTest, TheReadIntoABufferCopiesOnSuccessAndGivesTheFailedReply) {
  Written(0x1010, 0x5A);
  std::array<std::uint8_t, 4> buffer{};
  AddressValue a{0x1010, kData};
  EXPECT_EQ(CTS_ServeMemoryReadInto(&a, 4, 4, buffer.data()), nullptr);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0x5A, 0x51, 0x52, 0x53}));
  State(0x1012, kCtsUndefined);
  buffer.fill(0);
  const EmuMessage* m = CTS_ServeMemoryReadInto(&a, 4, 4, buffer.data());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Status(), kCtsMemoryNotValid);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{}));
  AddressValue p{0x1010, kProgram};
  EXPECT_EQ(CTS_ServeMemoryReadInto(&p, 4, 4, buffer.data()), nullptr);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0x50, 0x51, 0x52, 0x53}));
}

// ---- TAKEOVER ------------------------------------------------------------------------------------

// The model's registers start as the target's, then the trace changed some.
void ModelRegistersFromTarget() {
  EMU_ReadRegisters();
  const std::uint32_t* target = EMU_RegisterContext(kRegCurrent);
  auto& model = CTS_CurrentContext().modelInterface.registers;
  std::copy_n(target, model.size(), model.begin());
  model[1] = 0x11111111;
  model[2] = 0x22222222;
  model[kRegWordPc] = 0x1030;
}

TEST_F(CtsMemSvcTest, TakeoverWritesOnlyBytesWrittenWithAKnownValueAndThenTheRegisters) {
  Written(0x1000, 0x01);
  Written(0x1001, 0x02);
  Written(0x1002, 0x03);
  State(0x1003, kCtsValid | kCtsRead, 0x04);                     // only read
  State(0x1004, kCtsWritten | kCtsUndefined, 0x05);              // written, value unknown
  Written(0x1005, 0x06);
  Written(0x1021, 0x07);                                         // the next page
  ModelRegistersFromTarget();
  CTS_PublishState();
  ASSERT_TRUE(CTS_State().active);
  ASSERT_EQ(Run("CTS.TAKEOVER"), "");
  EXPECT_FALSE(CTS_State().active);
  EXPECT_EQ(Target(0x1000, 8), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x43, 0x44, 0x06, 0x46, 0x47}));
  EXPECT_EQ(Target(0x1020, 3), (std::vector<std::uint8_t>{0x60, 0x07, 0x62}));
  EXPECT_EQ(SIMCORE_State().registers[1], 0x11111111u);
  EXPECT_EQ(SIMCORE_State().registers[2], 0x22222222u);
  EXPECT_EQ(SIMCORE_State().registers[kRegWordPc], 0x1030u);
  // The debugger shows the target's registers again, reloaded.
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[1], 0x11111111u);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x1030u);
}

TEST_F(CtsMemSvcTest, TakeoverWithoutCtsStateDoesNothing) {
  Written(0x1000, 0x01);
  ModelRegistersFromTarget();
  const std::uint32_t r1 = SIMCORE_State().registers[1];
  ASSERT_EQ(Run("CTS.TAKEOVER"), "");
  EXPECT_EQ(Target(0x1000, 1), std::vector<std::uint8_t>{0x40});
  EXPECT_EQ(SIMCORE_State().registers[1], r1);
  EXPECT_EQ(Run("CTS.TAKEOVER 1"), "##cbf_nomorearg");
}

int g_failWrites = 0;
int FailingWrites(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  if (m.Code() == 11 && g_failWrites) {
    m.SetStatus(2);
    return 16;
  }
  return ISS_ExecuteMessage(m, lengthWord, header);
}

TEST_F(CtsMemSvcTest, AFailedMemoryWriteAbandonsTakeoverBeforeTheRegisters) {
  Written(0x1000, 0x01);
  ModelRegistersFromTarget();
  const std::uint32_t r1 = SIMCORE_State().registers[1];
  CTS_PublishState();
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &FailingWrites);
  g_failWrites = 1;
  EXPECT_NE(Run("CTS.TAKEOVER"), "");
  g_failWrites = 0;
  EXPECT_FALSE(CTS_State().active);
  EXPECT_EQ(Target(0x1000, 1), std::vector<std::uint8_t>{0x40});
  EXPECT_EQ(SIMCORE_State().registers[1], r1);
}

}  // namespace
