// The DIAG command group: the diagnostic request with its handlers and help
// lines, DIAGOPT, the numbered test files of FDIAGW/FDIAGR, TDIAG's timing
// and the DIAG script functions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/diagcmd.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "tests/core/par_fixture.h"
#include "window/win.h"

namespace {

struct Call {
  std::uint32_t selector, v1, v2, v3;
};
std::vector<Call> g_calls;
std::vector<Call> g_hardwareCalls;

void Record(std::uint32_t s, std::uint32_t a, std::uint32_t b, std::uint32_t c) { g_calls.push_back({s, a, b, c}); }
void Late(std::uint32_t s, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  g_calls.push_back({s + 1000, a, b, c});
}
// Registers another handler while the handlers run.
void Registering(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { DIAG_AddCallback(&Late); }
void Hardware(std::uint32_t s, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  g_hardwareCalls.push_back({s, a, b, c});
  DIAG_SetValue(1, a + 1);
  DIAG_SetValue(2, b + 2);
}

class DiagCommandTest : public ParTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    g_calls.clear();
    g_hardwareCalls.clear();
  }
  void TearDown() override {
    DIAG_SetHardwareHandler(nullptr);
    ParTest::TearDown();
  }
  static bool Exec(const std::string& line) { return CBF_Execute(line.c_str()) == 1; }
  static std::vector<std::string> LastLines(std::size_t n) {
    const auto& all = DIAG_OutputLines();
    if (all.size() < n) return {all.begin(), all.end()};
    return {all.end() - static_cast<std::ptrdiff_t>(n), all.end()};
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(DiagCommandTest, DiagWithoutArgumentsPrintsTheHelpLinesAndAsksEveryHandler) {
  // Without a handler (and without the hardware's) nothing is printed.
  DIAG_SetHardwareHandler(nullptr);
  const std::size_t before = DIAG_OutputLines().size();
  ASSERT_TRUE(Exec("DIAG"));
  EXPECT_EQ(DIAG_OutputLines().size(), before);

  ASSERT_EQ(DIAG_AddCallback(&Record), 0);
  ASSERT_EQ(DIAG_AddCallback(&Registering), 0);
  ASSERT_TRUE(Exec("DIAG"));
  EXPECT_EQ(LastLines(4), (std::vector<std::string>{"", "=== Diag Command Help ===",
                                                    "Do not execute unless explicitly requested by Quennholt.",
                                                    "Diag commands may crash your system if used incorrectly."}));
  // The handler registered during the loop is asked too.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].selector, 1u);
  EXPECT_EQ(g_calls[0].v1 | g_calls[0].v2 | g_calls[0].v3, 0u);
  EXPECT_EQ(g_calls[1].selector, 1001u);
}

TEST_F(DiagCommandTest, DiagPassesItsValuesToTheHandlersAndTheHardware) {
  DIAG_AddCallback(&Record);
  DIAG_SetHardwareHandler(&Hardware);
  const std::size_t before = DIAG_OutputLines().size();
  ASSERT_TRUE(Exec("DIAG 5 0x10 0x20 0x30"));
  EXPECT_EQ(DIAG_OutputLines().size(), before);  // help lines only for selector 1
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].selector, 5u);
  EXPECT_EQ(g_calls[0].v3, 0x30u);
  ASSERT_EQ(g_hardwareCalls.size(), 1u);
  EXPECT_EQ(g_hardwareCalls[0].v2, 0x20u);
  // The result words: DIAG.VALUE(2) is _Value2, any other argument _Value1.
  EXPECT_EQ(Value("DIAG.VALUE(2)"), "0x22");
  EXPECT_EQ(Value("DIAG.VALUE(7)"), "0x11");
  EXPECT_EQ(Value("DIAG.VALUE(1)"), "0x11");
  // An unknown area is refused before anything runs.
  EXPECT_FALSE(Exec("DIAG 5 1 2 3 /AREA ZZ"));
  EXPECT_EQ(Key(), "##com_invarea");
  EXPECT_EQ(g_calls.size(), 1u);
}

// 101 distinct handlers.
template <int N>
void Numbered(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  g_calls.push_back({static_cast<std::uint32_t>(N), 0, 0, 0});
}
template <int... N>
std::vector<DiagCallback> NumberedHandlers(std::integer_sequence<int, N...>) {
  return {&Numbered<N>...};
}

TEST_F(DiagCommandTest, AHandlerIsStoredOnceAndTheListHoldsAHundred) {
  const std::vector<DiagCallback> handlers = NumberedHandlers(std::make_integer_sequence<int, 101>{});
  EXPECT_EQ(DIAG_AddCallback(handlers[0]), 0);
  EXPECT_EQ(DIAG_AddCallback(handlers[0]), 0);
  EXPECT_EQ(DIAG_CallbackCount(), 1);
  for (std::size_t i = 1; i < 100; ++i) ASSERT_EQ(DIAG_AddCallback(handlers[i]), 0) << i;
  EXPECT_EQ(DIAG_AddCallback(handlers[100]), -1);
  EXPECT_EQ(DIAG_AddCallback(handlers[99]), 0);  // already there
  EXPECT_EQ(DIAG_CallbackCount(), 100);
  ASSERT_TRUE(Exec("DIAG 2"));
  ASSERT_EQ(g_calls.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(g_calls[i].selector, i);  // in registration order
}

TEST_F(DiagCommandTest, TheOptionWordIsSetByDiagopt) {
  ASSERT_TRUE(Exec("DIAGOPT 0x5"));
  EXPECT_EQ(DIAG_OptionWord(), 5u);
  ASSERT_TRUE(Exec("DIAGOPT"));
  EXPECT_EQ(DIAG_OptionWord(), 0u);
}

TEST_F(DiagCommandTest, FdiagwWritesNumberedBlocksThatFdiagrVerifies) {
  for (const char* command : {"FDIAGW", "FDIAGWF"}) {
    SCOPED_TRACE(command);
    const std::string path = tempDir_ + "/test.bin";
    ASSERT_TRUE(Exec(std::string(command) + " " + path + " 3"));
    std::string bytes = Bytes(path);
    ASSERT_EQ(bytes.size(), 49152u);
    for (std::uint32_t i = 0; i < 3; ++i) {
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08X", i);
      const std::size_t at = 16384u * i;
      EXPECT_EQ(bytes.substr(at, 8), digits);
      EXPECT_EQ(bytes.substr(at + 16384 - 8, 8), digits);
      std::uint32_t number = 0;
      std::memcpy(&number, bytes.data() + at + 8, 4);
      EXPECT_EQ(number, i);
    }
    ASSERT_TRUE(Exec("FDIAGR " + path));
    // Block 1 with another number.
    bytes[16384 + 8] = 7;
    WriteFile(path, bytes);
    EXPECT_FALSE(Exec("FDIAGR " + path));
    EXPECT_EQ(Key(), "!!verify error");
  }
  EXPECT_FALSE(Exec("FDIAGR " + tempDir_ + "/missing.bin"));
  EXPECT_NE(Key(), "!!verify error");
}

TEST_F(DiagCommandTest, TdiagTimesTheCommandItRuns) {
  DIAG_SetLastTiming(123456);
  ASSERT_TRUE(Exec("TDIAG DIAGOPT 3"));
  EXPECT_EQ(DIAG_OptionWord(), 3u);
  EXPECT_LT(DIAG_LastTiming(), 123456u);
  // The message line: milliseconds right-aligned in 10, "." and 3 digits.
  char text[300];
  WIN_CopyMessageText(text, sizeof text);
  const std::string line = text;
  ASSERT_GE(line.size(), 20u);
  EXPECT_EQ(line.substr(line.size() - 6), " msec.") << line;
  EXPECT_EQ(line[10], '.');
  EXPECT_EQ(Value("DIAG.TDIAG()"), "0x" + [] {
    char t[24];
    std::snprintf(t, sizeof t, "%llX", static_cast<unsigned long long>(DIAG_LastTiming()));
    return std::string(t);
  }());
  // A failing command shows its own error and no timing.
  DIAG_SetLastTiming(99);
  EXPECT_FALSE(Exec("TDIAG NOSUCHCOMMAND"));
  EXPECT_EQ(DIAG_LastTiming(), 99u);
  // The memory in use, in tenths of a percent.
  const std::string load = Value("DIAG.MEMUSAGE()");
  ASSERT_EQ(load.substr(0, 2), "0x");
  EXPECT_LE(std::stoul(load.substr(2), nullptr, 16), 1000u);
}

int g_otherLock = -1;
bool Yes() { return true; }
bool No() { return false; }

TEST_F(DiagCommandTest, ProgrammingIsLockedUnlessTheLinkAllowsIt) {
  // FLASHPROG is the row its owner registered at start-up; mode 4 does nothing.
  DIAG_AddProgrammingLock([](int on) { g_otherLock = on; });
  struct Case {
    DiagProgrammingQuery query;
    bool allowed;
  };
  const Case cases[] = {
      {{}, false},
      {{&Yes, &Yes, &No}, false},
      {{&Yes, &No, &Yes}, false},
      {{&No, &Yes, &Yes}, false},
      {{&Yes, &Yes, &Yes}, true},
  };
  for (const Case& c : cases) {
    DIAG_SetProgrammingQuery(c.query);
    DIAG_LockProgramming();
    EXPECT_EQ(Exec("FLASHPROG 4."), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(Key(), "##cbf_lockcomm");
    }
    EXPECT_EQ(g_otherLock, c.allowed ? 0 : 1);
  }
  DIAG_SetProgrammingQuery({});
}

TEST_F(DiagCommandTest, HostMessagesNameTheHost) {
  DIAG_HostMessage("127.0.0.1", "link up");
  EXPECT_EQ(LastLines(1), std::vector<std::string>{"Host:127.0.0.1: link up"});
}

TEST_F(DiagCommandTest, UdiagWithoutAWindowIsRefused) {
  ASSERT_EQ(WIN_Count(), 0);
  EXPECT_FALSE(Exec("UDIAG"));
  EXPECT_EQ(Key(), "diag.nowindow");
}

}  // namespace
