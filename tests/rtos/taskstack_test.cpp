// TASK.STacK over the stacks of the round-robin kernel that ORTI describes:
// the coverage found by the pattern scan, the directions, the pattern
// settings, the stack pointer, and the scan's time budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "rtos/ortieval.h"
#include "rtos/taskstack.h"
#include "tests/rtos/rr_memory.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class TaskStackTest : public RrMemoryTest {
 protected:
  void SetUp() override {
    RrMemoryTest::SetUp();
    LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  }
  void TearDown() override {
    OS_SetClockHooks(nullptr);
    RrMemoryTest::TearDown();
  }

  // The window's line of a stack: name (left header) | body.
  static std::string Line(WindowRecord& w, int line) { return LeftLine(w, line) + "|" + BodyLine(w, line); }

  static std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
  }

  // The window wide enough for all its columns.
  WindowRecord* Open(const std::string& command = "TASK.STacK") {
    EXPECT_TRUE(Run("WinPOS 0. 0. 150. 20.")) << Key();
    EXPECT_TRUE(Run(command)) << Key();
    WindowRecord* w = Top();
    EXPECT_NE(w, nullptr);
    if (w) DrawAll();
    return w;
  }
};

TEST_F(TaskStackTest, AStackThatHoldsThePatternIsAllSpare) {
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(HeaderLine(*w).find("low      high     sp          % lowest   spare    max  0   10   20"),
            std::string::npos)
      << HeaderLine(*w);
  const char* names[] = {"idle_stack", "producer_stack", "consumer_stack"};
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t low = stacks_ + 256u * static_cast<std::uint32_t>(i);
    const std::string line = Line(*w, i);
    EXPECT_EQ(LeftLine(*w, i), std::string(32 - std::string(names[i]).size(), ' ') + names[i]) << line;
    // low, high; no stack pointer; no lowest; spare = high - low + 1 = 0x100; 0 %.
    EXPECT_EQ(BodyLine(*w, i).substr(0, 17), Hex(low) + " " + Hex(low + 255)) << line;
    EXPECT_EQ(BodyLine(*w, i).substr(41, 13), "00000100   0%") << line;
    EXPECT_EQ(BodyLine(*w, i).substr(32, 8), "        ") << line;
  }
}

TEST_F(TaskStackTest, TheUsedPartEndsAtTheFirstByteThatLostThePattern) {
  // The producer used the upper quarter of its stack (growing down).
  const std::uint32_t low = stacks_ + 256;
  Poke({low + 192, kData}, std::vector<std::uint8_t>(64, 0x11));
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  const std::string line = BodyLine(*w, 1);
  // lowest = low + 192, spare 0xC0, max (255 - 192) * 100 / 255 = 24 %, a bar of 12 cells.
  EXPECT_EQ(line.substr(32, 22), Hex(low + 192) + " 000000C0  24%") << line;
  const std::vector<std::uint32_t> cells = BodyCells(*w, 1);
  int bar = 0;
  for (std::size_t i = 55; i < 105 && i < cells.size(); ++i)
    if ((cells[i] & 0xFF00) == kAttrBar) ++bar;
  EXPECT_EQ(bar, 12);

  // Growing up the used part is measured from low.
  Poke({low + 192, kData}, std::vector<std::uint8_t>(64, 0));
  Poke({low, kData}, std::vector<std::uint8_t>(64, 0x22));
  ASSERT_TRUE(Run("TASK.STacK.DIRection UP")) << Key();
  EXPECT_EQ(MessageText(), "Task Stack grows up");
  DrawAll();
  // boundary = low + 63 + 1, spare = high - boundary = 0xBF, 64 * 100 / 255 = 25 %.
  EXPECT_EQ(BodyLine(*w, 1).substr(32, 22), Hex(low + 64) + " 000000BF  25%") << BodyLine(*w, 1);
  ASSERT_TRUE(Run("TASK.STacK.DIRection DOWN")) << Key();
  EXPECT_EQ(MessageText(), "Task Stack grows down");
}

TEST_F(TaskStackTest, APatternOfSeveralBytesComparesWholeUnitsOnly) {
  LoadOrti(
      "IMPLEMENTATION x { STACK { ADDRESS BASEADDRESS; UINT32 SIZE; }; }\n"
      "STACK odd { BASEADDRESS = \"0x10010000\"; SIZE = \"7\"; }\n"
      "STACK flat { BASEADDRESS = \"0x10010100\"; SIZE = \"1\"; }\n");
  ASSERT_TRUE(Run("TASK.STacK.PATtern 0xAA 0xBB 0xCC 0xDD")) << Key();
  EXPECT_EQ(MessageText(), "Task Stack Coverage Pattern is AA BB CC DD");
  // One whole unit holds the pattern; the three bytes after it are no unit.
  Poke({0x10010000, kData}, {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03});
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BodyLine(*w, 0).substr(41, 13), "00000007   0%") << BodyLine(*w, 0);
  // A stack whose low end is its high end shows no percentages.
  EXPECT_EQ(CleanRow(BodyLine(*w, 1)), "10010100 10010100") << BodyLine(*w, 1);
}

TEST_F(TaskStackTest, PatternSettings) {
  struct Case {
    const char* command;
    bool ok;
    const char* shown;
  } cases[] = {
      {"TASK.STacK.PATtern", true, "Task Stack Coverage Pattern is 00"},
      {"TASK.STacK.PATtern 0x5A 0xA5", true, "Task Stack Coverage Pattern is 5A A5"},
      {"TASK.STacK.PATtern 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", false, ""},
      // Without flag memory ON and OFF are locked.
      {"TASK.STacK.PATtern OFF", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), c.ok) << c.command << " " << Key();
    if (c.ok) {
      EXPECT_EQ(MessageText(), c.shown) << c.command;
    }
  }
}

TEST_F(TaskStackTest, CommandsThatNeedTheWindowSayWhenItIsMissing) {
  for (const char* command : {"TASK.STacK.ADD", "TASK.STacK.ReMove", "TASK.STacK.RESet"}) {
    EXPECT_TRUE(Run(command)) << command << " " << Key();
    EXPECT_EQ(MessageText(), "no task.stack window found") << command;
  }
}

TEST_F(TaskStackTest, TheStackPointerOfTheStoppedTargetMarksItsTask) {
  const std::uint32_t sp = stacks_ + 256 + 128;
  ASSERT_TRUE(Run("Register.Set SP " + std::to_string(sp) + ".")) << Key();
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  // (high - sp) * 100 / (high - low) = 127 * 100 / 255 = 49 %.
  EXPECT_EQ(BodyLine(*w, 1).substr(18, 13), Hex(sp) + "  49%") << BodyLine(*w, 1);
  EXPECT_EQ(BodyLine(*w, 0).substr(18, 13), std::string(13, ' ')) << BodyLine(*w, 0);

  // Outside every stack it is shown on a line of its own.
  ASSERT_TRUE(Run("Register.Set SP 0x10030000")) << Key();
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(LeftLine(*w, 3), std::string(25, ' ') + "(other)");
  EXPECT_EQ(BodyLine(*w, 3).substr(18, 8), "10030000") << BodyLine(*w, 3);
}

TEST_F(TaskStackTest, TasksAreAddedAndRemovedByMagicOrFromASelection) {
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  char producer[16];
  std::snprintf(producer, sizeof producer, "0x%X", ORTI_FindObject("producer_stack", "STACK"));
  ASSERT_TRUE(Run(std::string("TASK.STacK.ReMove ") + producer)) << Key();
  DrawAll();
  EXPECT_NE(LeftLine(*w, 0).find("idle_stack"), std::string::npos);
  EXPECT_NE(LeftLine(*w, 1).find("consumer_stack"), std::string::npos);
  // Then the stack pointer of the stopped target, which is in no stack shown.
  EXPECT_EQ(CleanRow(LeftLine(*w, 2)), std::string(25, ' ') + "(other)");
  ASSERT_TRUE(Run("TASK.STacK.ReMove 0x1234")) << Key();
  EXPECT_EQ(MessageText(), "magic not found");

  // Without a magic: the stacks not shown, to be picked by a double click.
  ASSERT_TRUE(Run("TASK.STacK.ADD")) << Key();
  WindowRecord* pick = Top();
  ASSERT_NE(pick, nullptr);
  ASSERT_NE(pick, w);
  DrawAll();
  EXPECT_EQ(HeaderLine(*pick).rfind("magic     id     name", 0), 0u) << HeaderLine(*pick);
  EXPECT_NE(BodyLine(*pick, 0).find("producer_stack"), std::string::npos) << BodyLine(*pick, 0);
  EXPECT_EQ(CleanRow(BodyLine(*pick, 1)), "");
  WIN_Close(*pick);

  ASSERT_TRUE(Run(std::string("TASK.STacK.ADD ") + producer)) << Key();
  DrawAll();
  EXPECT_NE(LeftLine(*w, 1).find("producer_stack"), std::string::npos) << LeftLine(*w, 1);
  EXPECT_EQ(BodyLine(*w, 1).substr(41, 8), "00000100") << BodyLine(*w, 1);
}

TEST_F(TaskStackTest, AMagicWithARangeShowsThatStackOnly) {
  Poke({0x10010000, kData}, std::vector<std::uint8_t>(0x40, 0));
  WindowRecord* w = Open("TASK.STacK 0x55 D:0x10010000--0x1001003F");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 17), "10010000 1001003F") << BodyLine(*w, 0);
  EXPECT_EQ(BodyLine(*w, 0).substr(41, 8), "00000040") << BodyLine(*w, 0);
  EXPECT_EQ(LeftLine(*w, 1), std::string(25, ' ') + "(other)");
  EXPECT_EQ(CleanRow(LeftLine(*w, 2)), "");
}

// A clock that moves on by 30 ms each time it is read: the scan's budget of
// 100 ms passes after a few lines.
std::uint64_t g_now = 1'000'000'000;
std::uint64_t Slow() { return g_now += 30'000; }
void Sleep(std::uint64_t us) { g_now += us; }
const OsClockHooks kSlowClock{&Slow, &Slow, &Sleep};

TEST_F(TaskStackTest, AScanThatRunsOutOfTimeGoesOnInTheNextRedraw) {
  std::string orti = "IMPLEMENTATION x { STACK { ADDRESS BASEADDRESS; UINT32 SIZE; }; }\n";
  for (int i = 0; i < 8; ++i)
    orti += "STACK s" + std::to_string(i) + " { BASEADDRESS = \"" + std::to_string(0x10010000 + 0x100 * i) +
            "\"; SIZE = \"0x100\"; }\n";
  LoadOrti(orti);
  OS_SetClockHooks(&kSlowClock);
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  const auto done = [&] {
    int n = 0;
    for (const TaskStackEntry& e : TASK_StackEntries()) n += e.scanDone ? 1 : 0;
    return n;
  };
  const int first = done();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 8);
  EXPECT_EQ(TASK_StackSettings().continueLine, first);
  // The lines already scanned keep their result while the rest are scanned.
  for (int pass = 0; pass < 8 && done() < 8; ++pass) {
    w->redraw |= kRedrawFull;
    DrawAll();
  }
  EXPECT_EQ(done(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(BodyLine(*w, i).substr(41, 8), "00000100") << i;
}

}  // namespace
