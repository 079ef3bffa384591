// The target memory cache on the simulated core: the checks of the checked
// read against the memory map and the MMU, the bypass while context tracking
// supplies memory, the capture of cached lines into the VM: image and the
// update-once store that works only while a map range asks for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/litecache.h"
#include "cpu/mmu.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "emu/map.h"
#include "trace/cts.h"

namespace {

constexpr AccessWord kProgram = 0x11100000;  // P:
constexpr AccessWord kData = 0x21100000;     // D:
constexpr AccessWord kVm = 0x000E0000;       // VM:
constexpr AccessWord kAbsolute = 0x40000000;  // A:

int g_reads = 0;
int CountingExecutor(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  if (m.Code() == 10) ++g_reads;
  return ISS_ExecuteMessage(m, lengthWord, header);
}

class LiteCacheTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("Data.Set P:0x1000 %Long 0x11223344 0x55667788"), "");
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &CountingExecutor);
    g_reads = 0;
  }
  static void Attribute(std::uint32_t first, std::uint32_t last, MapAttributes mask, MapAttributes value) {
    const AddressValue start{first, 0};
    const AddressValue end{last, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &start, &end, mask, value, 0, 0), 1);
    MAP_Compute(0);
  }
};

// ---- Checked reads ---------------------------------------------------------------------

struct CheckedCase {
  const char* name;
  std::uint32_t offset;
  AccessWord access;
  std::uint32_t length;
  bool translation;  // MMU translation and protection on
  int status;
};

TEST_F(LiteCacheTest, CheckedReadsRefuseVolatileAndUntranslatableRanges) {
  Attribute(0x2000, 0x20FF, kMapVolatile, kMapVolatile);
  ASSERT_NE(VM_GetPageBuffer(0x2000, kVm, 1, nullptr, true), nullptr);  // an image page to read
  const CheckedCase cases[] = {
      {"plain memory", 0x1000, kProgram, 8, false, 1},
      {"inside the volatile range", 0x2010, kData, 4, false, 115},
      {"running into the volatile range", 0x1FF0, kData, 0x20, false, 115},
      {"ending just before it", 0x1FF0, kData, 0x10, false, 1},
      {"after it", 0x2100, kData, 4, false, 1},
      {"the VM: image at a volatile address", 0x2010, kVm, 4, false, 1},
      {"no table entry with protection", 0x1000, kProgram, 4, true, 116},
      {"an absolute address with protection", 0x1000, kAbsolute, 4, true, 1},
  };
  for (const CheckedCase& c : cases) {
    SCOPED_TRACE(c.name);
    MMU_State().translationOn = c.translation;
    MMU_State().protection = c.translation;
    EMU_ReportError(1);
    const int readsBefore = g_reads;
    std::uint8_t buffer[0x40];
    std::memset(buffer, 0xEE, sizeof buffer);
    const AddressValue a{c.offset, c.access};
    EXPECT_EQ(LITECACHE_ReadChecked(&a, buffer, c.length), c.status);
    if (c.status != 1) {
      EXPECT_EQ(EMU_PendingCode(), c.status);  // reported, not only returned
      EXPECT_EQ(g_reads, readsBefore);          // and the target was not read
      EXPECT_EQ(buffer[0], 0xEE);
    }
  }
}

// ---- Context tracking ----------------------------------------------------------------

TEST_F(LiteCacheTest, WhileContextTrackingSuppliesMemoryOnlyProgramReadsAreCached) {
  CTS_State().active = true;
  std::uint8_t b[4] = {};
  const AddressValue data{0x1000, kData};
  ASSERT_EQ(LITECACHE_Read(&data, b, 4), 1);
  ASSERT_EQ(LITECACHE_Read(&data, b, 4), 1);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(b[0], 0x44);
  const AddressValue program{0x1000, kProgram};
  ASSERT_EQ(LITECACHE_Read(&program, b, 4), 1);
  ASSERT_EQ(LITECACHE_Read(&program, b, 4), 1);
  EXPECT_EQ(g_reads, 3);
  CTS_State().active = false;
  ASSERT_EQ(LITECACHE_Read(&data, b, 4), 1);
  ASSERT_EQ(LITECACHE_Read(&data, b, 4), 1);
  EXPECT_EQ(g_reads, 4);
}

TEST_F(LiteCacheTest, WhileContextTrackingSuppliesMemoryTheUpdateOnceStoreIsIdle) {
  Attribute(0x1000, 0x10FF, kMapUpdateOnce, kMapUpdateOnce);
  CTS_State().active = true;
  const AddressValue a{0x1000, kData};
  std::uint8_t b[4] = {};
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  EXPECT_EQ(g_reads, 2);
  // Nothing was kept while it was on.
  CTS_State().active = false;
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  EXPECT_EQ(g_reads, 3);
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  EXPECT_EQ(g_reads, 3);
}

// ---- Capture into the VM: image ---------------------------------------------------------

TEST_F(LiteCacheTest, MapLinesToVmMakesImagePagesForTheLinesOfTheCurrentGeneration) {
  std::uint8_t b[4] = {};
  const AddressValue old{0x50000, kData};
  ASSERT_EQ(LITECACHE_Read(&old, b, 4), 1);
  LITECACHE_Flush();  // that line belongs to an old generation now
  for (std::uint32_t offset : {0x1000u, 0x3FFC0u}) {
    const AddressValue a{offset, kData};
    ASSERT_EQ(LITECACHE_Read(&a, b, 4), 1);
  }
  const auto mapped = [](std::uint32_t offset) {
    return VM_GetPageBuffer(offset, kVm, 1, nullptr, false) != nullptr;
  };
  EXPECT_FALSE(mapped(0x1000));
  LITECACHE_MapLinesToVm();
  EXPECT_TRUE(mapped(0x0000));
  EXPECT_TRUE(mapped(0x30000));
  EXPECT_FALSE(mapped(0x50000));
  EXPECT_FALSE(mapped(0x20000));
  // Lines that do not translate make no page.
  const AddressValue far{0x70000, kData};
  ASSERT_EQ(LITECACHE_Read(&far, b, 4), 1);
  MMU_State().translationOn = true;
  MMU_State().protection = true;
  LITECACHE_MapLinesToVm();
  EXPECT_FALSE(mapped(0x70000));
}

// ---- Update-once enable flag ------------------------------------------------------------

TEST_F(LiteCacheTest, KeptConstantBytesAreNotServedOnceNoRangeHasUpdateOnce) {
  Attribute(0x1000, 0x10FF, kMapUpdateOnce | kMapConst, kMapUpdateOnce | kMapConst);
  ASSERT_TRUE(MAP_UpdateOnceEnabled());
  const AddressValue a{0x1000, kData};
  std::uint8_t b[4] = {};
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  LITECACHE_Flush();
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  EXPECT_EQ(g_reads, 1);  // the constant bytes survived the flush
  // The target changes behind the debugger's back and the map range loses
  // its attributes: the kept bytes must not be served any more.
  ASSERT_EQ(SIMUL_BusWrite(0, 0x1000, 4, 0, 0xCAFEF00D), 1);
  Attribute(0x1000, 0x10FF, kMapUpdateOnce | kMapConst, 0);
  EXPECT_FALSE(MAP_UpdateOnceEnabled());
  ASSERT_EQ(EMU_ReadMemory(&a, b, 4), 1);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(b[0], 0x0D);
  EXPECT_EQ(b[3], 0xCA);
}

TEST_F(LiteCacheTest, UpdateOnceBytesAreKeptUnderTheirTranslatedAddress) {
  Attribute(0x1000, 0x10FF, kMapUpdateOnce, kMapUpdateOnce);
  // Translation on without protection: every address maps to itself, and
  // the store keeps the bytes under the physical address it reads back by.
  MMU_State().translationOn = true;
  const AddressValue a{0x1000, kData};
  std::uint8_t b[8] = {};
  ASSERT_EQ(EMU_ReadMemory(&a, b, 8), 1);
  ASSERT_EQ(EMU_ReadMemory(&a, b, 8), 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(b[4], 0x88);
}

}  // namespace
