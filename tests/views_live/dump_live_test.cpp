// The data commands and the dump window against QEMU's NIOS II system
// emulator through the GDB back-end: a 1 MiB range fill must be what QEMU's
// monitor shows, and a dump window over the filled memory must show those
// bytes.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "views/dataset.h"
#include "views/dump.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu
constexpr std::uint32_t kFill = 0x100000;   // 1 MiB
constexpr std::uint32_t kPattern[3] = {0x11223344, 0x55667788, 0x99AABBCC};

class DumpLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(qemugdb::WriteImage(dir_ / "prog.bin", {0}));
    if (IsSkipped() || HasFatalFailure()) return;
  }

  // The word of the fill at a byte offset of the range.
  static std::uint32_t Expected(std::uint32_t offset) { return kPattern[(offset / 4) % 3]; }

};

TEST_F(DumpLiveTest, OneMegabyteFillIsWhatQemuShows) {
  char command[160];
  std::snprintf(command, sizeof command, "Data.Set D:0x%x--0x%x %%Long 0x%x 0x%x 0x%x", kRam, kRam + kFill - 1,
                kPattern[0], kPattern[1], kPattern[2]);
  ASSERT_TRUE(Run(command)) << Key();
  EXPECT_EQ(Key(), "");
  EXPECT_EQ(DATA_ContinuationAddress().offset, kRam + kFill);

  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  // Every 4 KiB chunk boundary (where the fill messages meet), the start and
  // the end of the range.
  for (std::uint32_t at = 0; at < kFill; at += 0x1000) {
    const std::uint32_t from = at == 0 ? 0 : at - 16;
    const std::vector<std::uint32_t> words = monitor.Words(kRam + from, 8);
    ASSERT_EQ(words.size(), 8u) << std::hex << at;
    for (std::uint32_t i = 0; i < 8; ++i)
      ASSERT_EQ(words[i], Expected(from + 4 * i)) << std::hex << "offset 0x" << from + 4 * i;
  }
  const std::vector<std::uint32_t> tail = monitor.Words(kRam + kFill - 64, 20);
  ASSERT_EQ(tail.size(), 20u);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(tail[i], Expected(kFill - 64 + 4 * i)) << i;
  // Nothing beyond the range was written.
  for (std::uint32_t i = 16; i < 20; ++i) EXPECT_EQ(tail[i], 0u) << i;
}

TEST_F(DumpLiveTest, TheDumpWindowShowsTheFilledBytes) {
  char command[160];
  std::snprintf(command, sizeof command, "Data.Set D:0x%x--0x%x %%Long 0x%x 0x%x 0x%x", kRam, kRam + 0xFFF,
                kPattern[0], kPattern[1], kPattern[2]);
  ASSERT_TRUE(Run(command)) << Key();
  std::snprintf(command, sizeof command, "Data.dump D:0x%x /Long", kRam);
  ASSERT_TRUE(Run(command)) << Key();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::uint32_t* row = w->Body();
  std::string line;
  for (int i = 0; i < std::min(w->contentWidth, w->bufferWidth - w->bufferLeft); ++i)
    line += static_cast<char>(row[i] & 0xFF);
  // Little-endian Long groups: the words as written.
  EXPECT_EQ(line.substr(0, 36), " 11223344 55667788 99AABBCC 11223344");
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  const std::vector<std::uint32_t> words = monitor.Words(kRam, 4);
  ASSERT_EQ(words.size(), 4u);
  char expected[64];
  std::snprintf(expected, sizeof expected, " %08X %08X %08X %08X", words[0], words[1], words[2], words[3]);
  EXPECT_EQ(line.substr(0, 36), expected);
}

}  // namespace
