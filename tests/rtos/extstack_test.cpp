// TASK.STacK with an RTOS extension (tests/rtos/extstack, built from
// stack.c by make.sh) over the round-robin kernel rr.elf running on the
// built-in simulator: the stacks are filled with the extension's pattern
// before the kernel runs, and the window shows each task's stack, saved
// stack pointer and coverage as the extension tells them, either through
// its Task Stack service or through its extended stack service with the
// stack ids of its stack list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emu/emudev.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emubreak.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "rtos/taskstack.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

const std::vector<std::uint8_t> kPattern = {0xA5, 0x5A, 0xC3, 0x3C};
constexpr std::uint32_t kStackBytes = 256;
constexpr std::uint32_t kTcbLow = 24, kTcbHigh = 28;

class ExtStackTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    BeforeUp();
    Up();
    symbols_ = rr::Symbols();
    gdb_ = rr::Gdb();
    ASSERT_EQ(gdb_.tcbs.size(), 3u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + rr::kPrograms + "rr.elf"), "") << Message();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    Run("EXTension.RESet");
    TASK_StackSettings() = TaskStackSettings{};
    LoadTest::TearDown();
  }
  virtual void BeforeUp() {}
  static bool WaitStopped() {
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  void StopInWorkTimes(int n) {
    char line[48];
    std::snprintf(line, sizeof line, "Break.Set 0x%X", symbols_["work"]);
    ASSERT_EQ(Run(line), "") << Message();
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(Run("Go"), "") << Message();
      ASSERT_TRUE(WaitStopped());
    }
    ASSERT_EQ(Run("Break.Delete /ALL"), "") << Message();
  }
  // The kernel set up (its start code clears the stacks) and stopped in
  // the first task, whose stack is the start stack; the task stacks then
  // get the fill pattern, as an RTOS would leave them, and the kernel runs
  // on to the n-th stop in work().
  void RunOnFilledStacks(int n) {
    ASSERT_NO_FATAL_FAILURE(StopInWorkTimes(1));
    std::vector<std::uint8_t> fill;
    for (std::uint32_t i = 0; i < 3 * kStackBytes; ++i) fill.push_back(kPattern[i % kPattern.size()]);
    // The stacks lie one after the other from the first task's.
    Fill(Word(gdb_.tcbs[0].address + kTcbLow), fill);
    ASSERT_NO_FATAL_FAILURE(StopInWorkTimes(n - 1));
  }
  std::uint32_t Word(std::uint32_t address) const {
    const std::vector<std::uint8_t> b = Memory(address, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  static std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
  }
  // The body of a content line and its tag column.
  static std::string Body(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    return s;
  }
  static std::uint32_t BodyCell(WindowRecord& w, int line, int column) {
    return w.Body()[static_cast<std::ptrdiff_t>(line) * w.bufferWidth + column];
  }
  static std::string Tag(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.headerColumns; ++i) s += static_cast<char>(row[i] & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  WindowRecord* OpenStacks() {
    EXPECT_EQ(Run("WinPOS 0. 0. 150. 20."), "") << Message();
    EXPECT_EQ(Run("TASK.STacK"), "") << Message();
    WindowRecord* w = WIN_At(0);
    if (w) WIN_DrawAll(1);
    return w;
  }

  // What the window is to show for a TCB, from the kernel's memory.
  struct Expected {
    std::uint32_t low = 0, high = 0, sp = 0, lowest = 0;
  };
  Expected ExpectedOf(std::uint32_t tcb) const {
    Expected e;
    e.low = Word(tcb + kTcbLow);
    e.high = Word(tcb + kTcbHigh);
    e.sp = Word(tcb + rr::kSp);
    // The first whole pattern unit from low up that the task wrote over.
    const std::vector<std::uint8_t> stack = Memory(e.low, e.high - e.low + 1);
    e.lowest = e.high + 1;
    for (std::size_t at = 0; at + kPattern.size() <= stack.size(); at += kPattern.size())
      if (!std::equal(kPattern.begin(), kPattern.end(), stack.begin() + static_cast<std::ptrdiff_t>(at))) {
        e.lowest = e.low + static_cast<std::uint32_t>(at);
        break;
      }
    return e;
  }

  std::map<std::string, std::uint32_t> symbols_;
  rr::GdbView gdb_;
};

TEST_F(ExtStackTest, TheWindowShowsTheStacksAndCoverageTheExtensionGives) {
  ASSERT_NO_FATAL_FAILURE(RunOnFilledStacks(8));
  const std::uint32_t currentSp = EMU_RegisterContext(kRegCurrent)[kRegIndexSp];
  const std::string kvn = std::string(KVN_SOURCE_DIR) + "/tests/rtos/extstack/stack.kvn";
  struct Case {
    const char* how;
    const char* config;
    const char* pattern;  // the command that sets the pattern, if the extension does not
    bool ids;
  } cases[] = {
      {"Task Stack service", " 0", "TASK.STacK.PATtern 0xA5 0x5A 0xC3 0x3C", false},
      {"extended stack service", " 1", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TASK_StackSettings() = TaskStackSettings{};
    ASSERT_EQ(Run("EXTension.CONFIG " + kvn + c.config), "") << Message();
    ASSERT_TRUE(EXT_IsLoaded());
    if (c.pattern) {
      ASSERT_EQ(Run(c.pattern), "") << Message();
    }
    // The extension's pattern (or the one given) is the one scanned for.
    ASSERT_EQ(Run("TASK.STacK.PATtern"), "") << Message();
    EXPECT_EQ(Message(), "Task Stack Coverage Pattern is A5 5A C3 3C");

    WindowRecord* w = OpenStacks();
    ASSERT_NE(w, nullptr);
    bool currentShown = false;
    int usedStacks = 0;
    for (std::size_t i = 0; i < gdb_.tcbs.size(); ++i) {
      const rr::Tcb& t = gdb_.tcbs[i];
      SCOPED_TRACE(t.name);
      const int line = static_cast<int>(i);
      const Expected e = ExpectedOf(t.address);
      ASSERT_EQ(e.high - e.low + 1, kStackBytes);
      EXPECT_EQ(Tag(*w, line), std::string(32 - t.name.size(), ' ') + t.name);
      const std::string body = Body(*w, line);
      EXPECT_EQ(body.substr(0, 17), Hex(e.low) + " " + Hex(e.high)) << body;
      // The stack pointer: the running task's current one, else the saved
      // one dimmed; its place in the stack in percent, "  - " outside.
      const bool running = currentSp >= e.low && currentSp <= e.high;
      const std::uint32_t sp = running ? currentSp : e.sp;
      currentShown = currentShown || running;
      char spText[32];
      if (sp >= e.low && sp <= e.high)
        std::snprintf(spText, sizeof spText, "%08X %3u%%", sp, (e.high - sp) * 100 / (e.high - e.low));
      else
        std::snprintf(spText, sizeof spText, "%08X   - ", sp);
      EXPECT_EQ(body.substr(18, 13), spText) << body;
      EXPECT_EQ((BodyCell(*w, line, 18) & 0x0800) != 0, !running) << body;
      // Coverage: lowest used address, spare bytes, the percentage used.
      const std::uint32_t percent = e.lowest <= e.high ? (e.high - e.lowest) * 100 / (e.high - e.low) : 0;
      char coverage[40];
      std::snprintf(coverage, sizeof coverage, "%s %08X %3u%%",
                    e.lowest <= e.high ? Hex(e.lowest).c_str() : "        ", e.lowest - e.low, percent);
      EXPECT_EQ(body.substr(32, 22), coverage) << body;
      if (e.lowest <= e.high) ++usedStacks;
    }
    // The kernel ran on two of the task stacks (the first task runs on the
    // start stack), and the target stopped in one of them.
    EXPECT_EQ(usedStacks, 2);
    EXPECT_TRUE(currentShown);
    // The stack ids of the stack list went with the magics.
    const std::vector<TaskStackEntry>& entries = TASK_StackEntries();
    ASSERT_EQ(entries.size(), gdb_.tcbs.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(entries[i].extId, c.ids ? 100u + static_cast<std::uint32_t>(gdb_.tcbs[i].id) : 0u);

    // A removed task comes back through the selection of ADD, which shows
    // the extension's task id.
    const rr::Tcb& consumer = gdb_.tcbs[2];
    ASSERT_EQ(Run("TASK.STacK.ReMove 0x" + Hex(consumer.address)), "") << Message();
    WIN_DrawAll(1);
    EXPECT_EQ(TASK_StackEntries()[2].used, false);
    ASSERT_EQ(Run("TASK.STacK.ADD"), "") << Message();
    WindowRecord* select = WIN_At(0);
    ASSERT_NE(select, nullptr);
    ASSERT_NE(select, w);
    WIN_DrawAll(1);
    EXPECT_EQ(Body(*select, 0).substr(0, 25), Hex(consumer.address) + "      3. consumer") << Body(*select, 0);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  }
}

TEST_F(ExtStackTest, AfterTheUnloadTheWindowHasNoTaskInformation) {
  ASSERT_NO_FATAL_FAILURE(RunOnFilledStacks(2));
  const std::string kvn = std::string(KVN_SOURCE_DIR) + "/tests/rtos/extstack/stack.kvn";
  ASSERT_EQ(Run("EXTension.CONFIG " + kvn + " 1"), "") << Message();
  WindowRecord* w = OpenStacks();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(TASK_StackEntries().size(), 3u);
  // Unloaded, the extension answers nothing more: the window says so.
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  EXPECT_TRUE(TASK_StackEntries().empty());
  EXPECT_EQ(Body(*w, 0).substr(0, 25), "no task information found") << Body(*w, 0);
}

// With space ids in use the two ends of a stack carry the task's space id
// that the extension's Task Space Id gives.
class ExtStackSpaceTest : public ExtStackTest {
 protected:
  // Space ids are taken before the program's symbols come.
  void BeforeUp() override {
    ASSERT_EQ(Run("sYmbol.TASK ON"), "") << Message();
    ASSERT_TRUE(EMU_SpaceIdsInUse());
  }
  void TearDown() override {
    Run("sYmbol.RESet");
    Run("sYmbol.TASK OFF");
    EXPECT_FALSE(EMU_SpaceIdsInUse());
    ExtStackTest::TearDown();
  }
};

TEST_F(ExtStackSpaceTest, TheStackEndsAreInTheTasksSpace) {
  ASSERT_NO_FATAL_FAILURE(RunOnFilledStacks(2));
  const std::string kvn = std::string(KVN_SOURCE_DIR) + "/tests/rtos/extstack/stack.kvn";
  ASSERT_EQ(Run("EXTension.CONFIG " + kvn + " 2"), "") << Message();
  WindowRecord* w = OpenStacks();
  ASSERT_NE(w, nullptr);
  const std::vector<TaskStackEntry>& entries = TASK_StackEntries();
  ASSERT_EQ(entries.size(), gdb_.tcbs.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(gdb_.tcbs[i].name);
    const std::uint32_t space = 0x10u + static_cast<std::uint32_t>(gdb_.tcbs[i].id);
    EXPECT_EQ(entries[i].lowClass & 0xFFFFu, space);
    EXPECT_EQ(entries[i].highClass & 0xFFFFu, space);
    EXPECT_EQ(Body(*w, static_cast<int>(i)).substr(0, 17),
              Hex(static_cast<std::uint32_t>(entries[i].low)) + " " + Hex(static_cast<std::uint32_t>(entries[i].high)));
  }
}

}  // namespace
