// Flash devices of the built-in simulator, placed by the simulator's section
// of the configuration file, programmed through the shipped target flash
// routines; the refusal of a host-driven erase on plain RAM; and a load that
// runs on past the end of its declared flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "core/message.h"
#include "drivers/cfg.h"
#include "emu/emumem.h"
#include "emu/map.h"
#include "flash/flash.h"
#include "simul/simflash.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "views/loadrows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCode = 0x10100000;   // the routine's range of 0x4000 bytes
constexpr std::uint32_t kRam = 0x10600000;    // plain RAM
const std::string kRoutines = KVN_SOURCE_DIR "/sys/demo/nios/flash/byte/";

struct ConfigExit {
  int code;
};
void ThrowOnExit(int code) { throw ConfigExit{code}; }

class SimulFlashTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LOAD_RegisterCommands();
    FLASH_Reset();
  }
  void TearDown() override {
    OS_SetExitHook(nullptr);
    SimDebuggerTest::TearDown();
  }
  // Reads the configuration as the start-up does; the exit code when it ends
  // the program, else -1.
  int Configure(const std::string& text) {
    const std::string path = dir_ / "sim.kvn";
    std::ofstream(path, std::ios::binary) << text;
    OS_SetExitHook(&ThrowOnExit);
    try {
      CFG_ParseConfigFile(CfgFile(std::fopen(path.c_str(), "r")));
    } catch (const ConfigExit& e) {
      return e.code;
    }
    return -1;
  }
  std::string WriteImage(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Target memory as it is, past the flash hooks, in blocks one message carries.
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    for (std::uint32_t done = 0; done < length; done += 0x1000) {
      const AddressValue a{at + done, 0};
      EXPECT_EQ(EMU_ReadMemoryAt(&a, std::min<std::uint32_t>(0x1000, length - done), 4, b.data() + done), nullptr);
    }
    return b;
  }
  static void Poke(std::uint32_t at, const Bytes& bytes) {
    for (std::uint32_t done = 0; done < bytes.size(); done += 0x1000) {
      const AddressValue a{at + done, 0};
      const auto n = std::min<std::uint32_t>(0x1000, static_cast<std::uint32_t>(bytes.size()) - done);
      ASSERT_EQ(EMU_WriteMemoryAt(&a, n, 4, bytes.data() + done), nullptr);
    }
  }
  static std::string MessageText() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
};

// Program, erase and write-buffer operations of all chips of a device.
struct Counts {
  int programs = 0, sectorErases = 0, chipErases = 0;
  bool operator==(const Counts&) const = default;
};
Counts CountsOf(const SimulFlashDevice& d) {
  Counts c;
  if (d.amd) {
    for (const AmdChipBank::Chip& chip : d.amd->chips) {
      c.programs += chip.programs + chip.bufferPrograms;
      c.sectorErases += chip.sectorErases;
      c.chipErases += chip.chipErases;
    }
  } else {
    for (const IntelChipBank::Chip& chip : d.intel->chips) {
      c.programs += chip.programs + chip.bufferPrograms;
      c.sectorErases += chip.erases;
      c.chipErases += chip.chipErases;
    }
  }
  return c;
}
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{programs " << c.programs << ", sector erases " << c.sectorErases << ", chip erases " << c.chipErases
      << "}";
}

TEST_F(SimulFlashTest, ConfigurationLinesOutOfRangeAreRefusedAndPlaceNothing) {
  ASSERT_EQ(SIMUL_ConfigureFlash("FLASH=AMD 0x0 0x10000 0x1000"), "");
  const char* const refused[] = {
      "FLASH=AMD 0x20000 0x10000",                 // too few words
      "FLASH=AMD 0x20000 0x10000 0x1000 1 2",      // too many
      "FLASH=NOR 0x20000 0x10000 0x1000",          // no such command set
      "FLASH=AMD 0x2000G 0x10000 0x1000",          // not a number
      "FLASH=AMD 0x100000000 0x10000 0x1000",      // past 32 bits
      "FLASH=AMD 0x20000 0x18000 0x1000",          // chip size not a power of two
      "FLASH=AMD 0x20000 0x2000000 0x10000",       // chip larger than 16 MB
      "FLASH=AMD 0x20000 0x10000 0x1800",          // sector size does not divide the chip
      "FLASH=AMD 0x20000 0x10000 0x80",            // sector smaller than 256
      "FLASH=AMD 0x20000 0x10000 0x20000",         // sector larger than the chip
      "FLASH=INTEL 0x20000 0x10000 0x1000 3",      // three chips
      "FLASH=INTEL 0xFFFF0000 0x10000 0x1000 2",   // past the end of the address space
      "FLASH=INTEL 0x8000 0x10000 0x1000",         // overlaps the first device
      "FLASH=INTEL 0x10000000 0x1000000 0x10000 4",  // more than 64 MB of devices
  };
  for (const char* line : refused) {
    EXPECT_NE(SIMUL_ConfigureFlash(line), "") << line;
    EXPECT_EQ(SIMUL_FlashDevices().size(), 1u) << line;
  }
  // Both command-set words in any case; the device answers at its base.
  ASSERT_EQ(SIMUL_ConfigureFlash("FLASH=intel 0x10000 0x10000 0x1000 2"), "");
  ASSERT_EQ(SIMUL_FlashDevices().size(), 2u);
  EXPECT_NE(SIMUL_FlashDevices()[1].intel, nullptr);
  EXPECT_EQ(SIMUL_FlashDevices()[1].size, 0x20000u);
  std::uint32_t value = 0;
  ASSERT_EQ(SIMUL_BusWrite(0, 0x10000, 2, 0, 0x9090), 1);  // the identifier mode of both chips
  ASSERT_EQ(SIMUL_BusRead(0, 0x10000, 2, 0, &value), 1);
  EXPECT_EQ(value, 0x8989u);
}

TEST_F(SimulFlashTest, TheSimulatorSectionOfTheConfigurationPlacesTheDevices) {
  ASSERT_EQ(Configure("KEZ=SIM\nFLASH=AMD 0x0 0x20000 0x4000\nFLASH=INTEL 0x01000000 0x10000 0x2000 2\n"), -1);
  ASSERT_EQ(SIMUL_FlashDevices().size(), 2u);
  EXPECT_EQ(SIMUL_FlashDevices()[0].base, 0u);
  EXPECT_NE(SIMUL_FlashDevices()[0].amd, nullptr);
  EXPECT_EQ(SIMUL_FlashDevices()[1].base, 0x01000000u);
  EXPECT_EQ(SIMUL_FlashDevices()[1].intel->chips.size(), 2u);
  // The devices and their contents outlast the system going down and up.
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(Peek(0x0, 8), Bytes(8, 0xFF));
  SIMUL_FlashDevices()[0].amd->chips[0].array[4] = 0x12;
  ASSERT_EQ(Run("SYStem.Down"), "");
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(Peek(0x4, 1), Bytes{0x12});
}

TEST_F(SimulFlashTest, AFlashLineInError) {
  Console().clear();
  EXPECT_EQ(Configure("KEZ=SIM\nFLASH=AMD 0x0 0x30000 0x4000\n"), 2);
  ASSERT_FALSE(Console().empty());
  EXPECT_NE(Console()[0].find("FLASH=AMD 0x0 0x30000 0x4000 (error:"), std::string::npos) << Console()[0];
  EXPECT_TRUE(SIMUL_FlashDevices().empty());
}

// A device and the routine of its command set.
struct DeviceCase {
  const char* config;
  const char* routine;
  const char* width;  // of the bus
};
class SimulFlashRoutineTest : public SimulFlashTest, public ::testing::WithParamInterface<DeviceCase> {};

// FLASH.Create, FLASH.TARGET with the shipped routine, FLASH.Program of an
// image, Data.ComPare of the flash against the image, ReProgram of the same
// image and of one changed byte, and the erase of the whole device.
TEST_P(SimulFlashRoutineTest, TheShippedRoutineProgramsTheDevice) {
  constexpr std::uint32_t kSize = 0x20000;  // in sectors of 0x4000 on the bus
  ASSERT_EQ(Configure(std::string("KEZ=SIM\n") + GetParam().config + "\n"), -1);
  ASSERT_EQ(SIMUL_FlashDevices().size(), 1u);
  const SimulFlashDevice& device = SIMUL_FlashDevices()[0];
  const int chips = static_cast<int>(device.amd ? device.amd->chips.size() : device.intel->chips.size());
  ASSERT_EQ(Run("SYStem.Up"), "");

  Bytes image(kSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  image[0x100] = 0xFF;  // erased bytes within the image
  const std::string file = WriteImage("image.bin", image);
  ASSERT_EQ(Run(std::string("FLASH.Create 0x0--0x1FFFF 0x4000 TARGET ") + GetParam().width), "");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + kRoutines + GetParam().routine + "\""), "");
  const Bytes code = Peek(kCode, 0x4000);

  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x0"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  const Counts programmed = CountsOf(device);
  EXPECT_GT(programmed.programs, 0);
  EXPECT_EQ(programmed.sectorErases + programmed.chipErases, 0);
  EXPECT_EQ(Peek(kCode, 0x4000), code);  // the routine's RAM is the user's again

  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x10200000"), "");
  ASSERT_EQ(Run("Data.ComPare 0x0--0x1FFFF 0x10200000"), "");
  EXPECT_EQ(MessageText().rfind("no difference", 0), 0u) << MessageText();
  EXPECT_EQ(Peek(0x0, kSize), image);

  // The same image again: the checksums agree, nothing is erased or written.
  ASSERT_EQ(Run("FLASH.ReProgram ALL"), "");
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x0"), "");
  ASSERT_EQ(Run("FLASH.ReProgram OFF"), "");
  EXPECT_EQ(CountsOf(device), programmed);

  // One changed byte: its sector alone is erased (in every chip) and
  // programmed again.
  image[0x9123] ^= 0x5A;
  WriteImage("image.bin", image);
  ASSERT_EQ(Run("FLASH.ReProgram ALL"), "");
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x0"), "");
  ASSERT_EQ(Run("FLASH.ReProgram OFF"), "");
  const Counts reprogrammed = CountsOf(device);
  EXPECT_EQ(reprogrammed.sectorErases, chips);
  EXPECT_EQ(reprogrammed.chipErases, 0);
  EXPECT_GT(reprogrammed.programs, programmed.programs);
  EXPECT_EQ(Peek(0x0, kSize), image);
  ASSERT_EQ(Run("Data.ComPare 0x0--0x1FFFF 0x10200000"), "");
  EXPECT_NE(MessageText().find("at SD:0x9123/"), std::string::npos) << MessageText();

  // The whole device: a chip erase of each AMD chip; the Intel routine has
  // none, so the sectors go one by one.
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(Peek(0x0, kSize), Bytes(kSize, 0xFF));
  const Counts erased = CountsOf(device);
  if (device.amd) {
    EXPECT_EQ(erased.chipErases, chips);
  } else {
    EXPECT_EQ(erased.chipErases, 0);
    EXPECT_GT(erased.sectorErases, reprogrammed.sectorErases);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, SimulFlashRoutineTest,
                         ::testing::Values(DeviceCase{"FLASH=AMD 0x0 0x20000 0x4000", "am29f010.bin", "BYTE"},
                                           DeviceCase{"FLASH=AMD 0x0 0x10000 0x2000 2", "am29f010.bin", "WORD"},
                                           DeviceCase{"FLASH=INTEL 0x0 0x20000 0x4000", "i28f001b.bin", "BYTE"},
                                           DeviceCase{"FLASH=INTEL 0x0 0x8000 0x1000 4", "i28f001b.bin", "LONG"}));

TEST_F(SimulFlashTest, AHostDrivenEraseOfRamIsRefusedBeforeItWritesAndLeavesTheRamAsItWas) {
  struct Case {
    const char* type;
    const char* erase;
  };
  const Case cases[] = {
      {"AM29F010", "FLASH.Erase ALL"},                    // a chip erase
      {"AM29F010", "FLASH.Erase 0x10604000--0x10607FFF"},  // a sector erase
      {"AM29LV010 WORD", "FLASH.Erase 0x10604000--0x10607FFF"},
      {"AM29F100 WORD", "FLASH.Erase 0x10604000--0x10607FFF"},
      {"I28F001B", "FLASH.Erase ALL"},
      {"I28F200B WORD", "FLASH.Erase 0x10604000--0x10607FFF"},
      {"I28F001J3", "FLASH.Erase 0x10604000--0x10607FFF"},
      {"I28F016 WORD", "FLASH.Erase 0x10604000--0x10607FFF"},
      {"S29S WORD", "FLASH.Erase 0x10604000--0x10607FFF"},
  };
  ASSERT_EQ(Run("SYStem.Up"), "");
  Bytes ram(0x10000);
  for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.erase);
    ASSERT_EQ(Run("FLASH.RESet"), "");
    Poke(kRam, ram);
    ASSERT_EQ(Run(std::string("FLASH.Create 0x10600000--0x1060FFFF 0x4000 ") + c.type), "");
    EXPECT_EQ(Run(c.erase), "#flash_notflash");
    // The message names the sector whose erase was refused.
    EXPECT_EQ(WIN_MessageArg(0), std::string(c.erase).find("ALL") != std::string::npos ? "0x10600000" : "0x10604000");
    EXPECT_EQ(Peek(kRam, 0x10000), ram);
  }
}

TEST_F(SimulFlashTest, AHostDrivenEraseOfTheFlashDeviceStillErases) {
  ASSERT_EQ(Configure("KEZ=SIM\nFLASH=AMD 0x10600000 0x10000 0x4000\nFLASH=INTEL 0x10700000 0x10000 0x4000\n"), -1);
  ASSERT_EQ(Run("SYStem.Up"), "");
  SIMUL_FlashDevices()[0].amd->chips[0].array.assign(0x10000, 0x00);
  SIMUL_FlashDevices()[1].intel->chips[0].array.assign(0x10000, 0x00);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x4000 AM29F010"), "");
  ASSERT_EQ(Run("FLASH.Create 0x10700000--0x1070FFFF 0x4000 I28F001J3"), "");
  ASSERT_EQ(Run("FLASH.Erase 0x10604000--0x10607FFF"), "");
  ASSERT_EQ(Run("FLASH.Erase 0x10708000--0x1070BFFF"), "");
  EXPECT_EQ(Peek(0x10604000, 0x4000), Bytes(0x4000, 0xFF));
  EXPECT_EQ(Peek(0x10600000, 0x4000), Bytes(0x4000, 0x00));
  EXPECT_EQ(Peek(0x10708000, 0x4000), Bytes(0x4000, 0xFF));
  EXPECT_EQ(Peek(0x10704000, 0x4000), Bytes(0x4000, 0x00));
  EXPECT_EQ(MessageText(), "FLASH erase done.");
}

// A load into a declared flash of 0x10000 bytes at 0, in one programming
// mode.
struct PastTheEndCase {
  const char* device;
  const char* mode;
  std::uint32_t at, size;  // of the image
  std::uint32_t end;       // the first address not written, 0: all written
  bool ramMapped = false;  // the memory map declares RAM behind the flash
};
void PrintTo(const PastTheEndCase& c, std::ostream* os) {
  *os << c.device << ", " << c.mode << ", " << c.size << " bytes at " << c.at << (c.ramMapped ? ", RAM behind" : "");
}
class SimulFlashPastTheEndTest : public SimulFlashTest, public ::testing::WithParamInterface<PastTheEndCase> {};

TEST_P(SimulFlashPastTheEndTest, WhatFitsIsWrittenAndTheRestIsNotWithTheAddressItStartsAt) {
  const PastTheEndCase& c = GetParam();
  ASSERT_EQ(Configure(std::string("KEZ=SIM\n") + c.device + "\n"), -1);
  ASSERT_EQ(Run("SYStem.Up"), "");
  // RAM behind a device that ends with the declaration.
  const bool ramBehind = SIMUL_FlashDevices()[0].size == 0x10000;
  if (ramBehind) Poke(0x10000, Bytes(0x10000, 0x5A));
  if (c.ramMapped) {
    const AddressValue first{0x10000, kMapDefaultClass}, last{0x1FFFF, kMapDefaultClass};
    ASSERT_EQ(MAP_ApplyRange(0, &first, &last, kMapRam, kMapRam, 0, 0), 1);
    MAP_Compute(0);
  }
  const Bytes before = Peek(0x0, 0x20000);
  Bytes image(c.size);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 29 + (i >> 10));
  const std::string file = WriteImage("image.bin", image);
  ASSERT_EQ(Run("FLASH.Create 0x0--0xFFFF 0x2000 I28F001J3"), "");
  const std::string mode = std::string("FLASH.") + c.mode;
  ASSERT_EQ(Run(mode + " ALL"), "");
  const std::string load = Run("Data.LOAD.Binary \"" + file + "\" " + std::to_string(c.at) + ".");
  std::string shown = MessageText();
  shown.erase(shown.find_last_not_of(' ') + 1);
  ASSERT_EQ(Run(mode + " OFF"), "");
  Bytes expected = before;
  const std::uint32_t written = c.end ? c.end - c.at : c.size;
  std::copy(image.begin(), image.begin() + written, expected.begin() + c.at);
  EXPECT_EQ(Peek(0x0, 0x20000), expected);
  if (c.end) {
    EXPECT_NE(load, "");
    EXPECT_EQ(shown, "flash ends at FFFF: not written from 10000 to the end of the load");
  } else {
    EXPECT_EQ(load, "");
  }
  // A write behind the flash that is no load's goes where it is meant.
  if (ramBehind) {
    ASSERT_EQ(Run(mode + " ALL"), "");
    ASSERT_EQ(Run("Data.Set 0xFFFE %Byte 0x12 0x34 0x56"), "");
    ASSERT_EQ(Run(mode + " OFF"), "");
    EXPECT_EQ(Peek(0x10000, 1), Bytes{0x56});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, SimulFlashPastTheEndTest,
    ::testing::Values(PastTheEndCase{"FLASH=INTEL 0x0 0x10000 0x2000", "Program", 0x0, 0x20000, 0x10000},
                      PastTheEndCase{"FLASH=INTEL 0x0 0x10000 0x2000", "AUTO", 0x0, 0x20000, 0x10000},
                      PastTheEndCase{"FLASH=INTEL 0x0 0x10000 0x2000", "ReProgram", 0xC000, 0x8000, 0x10000},
                      // The device goes on where the declaration ends: its
                      // own bytes there stay.
                      PastTheEndCase{"FLASH=INTEL 0x0 0x20000 0x2000", "Program", 0x0, 0x20000, 0x10000},
                      // An image that fits, and one that goes on into RAM
                      // the memory map declares.
                      PastTheEndCase{"FLASH=INTEL 0x0 0x10000 0x2000", "Program", 0x0, 0x10000, 0},
                      PastTheEndCase{"FLASH=INTEL 0x0 0x10000 0x2000", "Program", 0x0, 0x20000, 0, true}));

}  // namespace
