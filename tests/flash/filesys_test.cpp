// The FlashFile and S29 command sets against a bus device that records the
// writes and answers status reads as a chip that is always ready.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flash/flash.h"
#include "flash/flashchip.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"

namespace {

constexpr std::uint32_t kBase = 0x10600000;

struct Write {
  std::uint32_t offset;
  int width;
  std::uint32_t value;
};

class RecordingDevice : public SimulBusDevice {
 public:
  explicit RecordingDevice(std::function<std::uint8_t(std::uint32_t)> answer) : answer_(std::move(answer)) {
    SIMUL_AttachDevice(kBase, kBase + 0x3FFFF, this);
  }
  ~RecordingDevice() override { SIMUL_DetachDevice(this); }
  int Read(std::uint32_t offset, int width, std::uint32_t* value) override {
    *value = 0;
    for (int i = 0; i < width; ++i)
      *value |= static_cast<std::uint32_t>(answer_(offset + static_cast<std::uint32_t>(i))) << (8 * i);
    return 1;
  }
  int Write(std::uint32_t offset, int width, std::uint32_t value) override {
    writes.push_back({offset, width, value});
    return 1;
  }
  std::vector<::Write> writes;

 private:
  std::function<std::uint8_t(std::uint32_t)> answer_;
};

class FlashFileTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
};

TEST_F(FlashFileTest, PagesEndAtTheBlockBoundaryAndTheNextLoadsWhileOneIsWritten) {
  // x8 chip: block status at K + 2, global status at K + 4.
  RecordingDevice chip([](std::uint32_t offset) -> std::uint8_t {
    return (offset & 0xFFFF) == 4 ? 0x84 : 0x80;
  });
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1063FFFF 0x10000 I28F016B"), "");
  // One program call of 300 bytes from 16 bytes below a 64 KiB boundary.
  FlashSector& s = *FLASH_Sectors()[0];
  const FlashChipType& row = FLASH_ChipType(s.chipType);
  const std::vector<std::uint8_t> data(300, 0x5A);
  EXPECT_EQ(row.program(s, AddressValue{0x1060FFF0, 0}, data.data(), 300, 1, 0, row.flags), nullptr);
  std::vector<std::uint32_t> chunks;
  int written = 0;
  for (std::size_t i = 0; i + 1 < chip.writes.size(); ++i) {
    if (chip.writes[i].value == 0xE0) chunks.push_back(chip.writes[i + 1].value + 1);
    if (chip.writes[i].value == 0x0C) ++written;
  }
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{16, 128, 128, 28}));
  EXPECT_EQ(written, 4);

  // Every sector of the unit at once would be a bulk erase, which this chip
  // has not: refused before anything is written.
  chip.writes.clear();
  EXPECT_EQ(Run("FLASH.Erase ALL"), "#flash_errnobulk");
  EXPECT_TRUE(chip.writes.empty());
  // Behind the identifier read that tells flash from RAM and its reset.
  ASSERT_EQ(Run("FLASH.Erase 0x10610000--0x1061FFFF"), "");
  ASSERT_GE(chip.writes.size(), 5u);
  EXPECT_EQ(chip.writes[0].value, 0x90u);
  EXPECT_EQ(chip.writes[1].value, 0xFFu);
  EXPECT_EQ(chip.writes[2].value, 0x20u);
  EXPECT_EQ(chip.writes[3].value, 0xD0u);
  EXPECT_EQ(chip.writes[4].value, 0xD0u);
}

TEST_F(FlashFileTest, S29ProgramsInBufferBlocksAndErasesThroughItsCommandAddresses) {
  RecordingDevice chip([](std::uint32_t offset) -> std::uint8_t { return (offset & 1) ? 0x00 : 0x80; });
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF S29R WORD"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10600020--0x10600083 %Byte 0x11"), "");  // 100 bytes
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  std::vector<std::uint32_t> counts;
  for (const ::Write& w : chip.writes)
    if (w.offset == 0xAAA * 2) counts.push_back(w.value);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{15, 31, 1}));

  chip.writes.clear();
  // Behind the identifier read that tells flash from RAM and its reset.
  ASSERT_EQ(Run("FLASH.Erase 0x10600000--0x1060FFFF"), "");
  ASSERT_GE(chip.writes.size(), 6u);
  EXPECT_EQ(chip.writes[0].offset, 0x555u * 2);
  EXPECT_EQ(chip.writes[0].value, 0x90u);
  EXPECT_EQ(chip.writes[1].value, 0xF0u);
  EXPECT_EQ(chip.writes[4].offset, 0x555u * 2);
  EXPECT_EQ(chip.writes[4].value, 0x80u);
  EXPECT_EQ(chip.writes[5].offset, 0xAAAu * 2);
  EXPECT_EQ(chip.writes[5].value, 0x10u);  // the only sector of its unit: chip erase
}

}  // namespace
