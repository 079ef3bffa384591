// The services of the simulator's service table as a plug-in calls them
// after its initialisation: what is refused (with its warning and a stop of
// the core) and what is carried out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/message.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "sys/include/simulapi.h"
#include "tests/support/sim_debugger.h"

namespace {

// Calls the entries of the simulator's service table directly on a core brought up with SYStem.Up,
// after initialisation has ended. A refusal is checked in up to three places: the returned value,
// the text on the message line and the running flag. These tests work on the simulator's global
// run state, bus, ports and message line, so each one prepares the flags and clears the text it
// depends on before the call under test.
class SimApiTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Only sets the flags that mark the core as running; no instruction executes, so simulated time
  // stands still until a service call advances it.
  static void Running() {
    SIMUL_RunState().running = true;
    SIMUL_RunState().runFlag = 1;
  }
  // Strips the trailing blanks of the message line. On an all-blank line find_last_not_of gives
  // npos, npos + 1 wraps to 0 and erase(0) leaves an empty string.
  static std::string Message() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // A valid callback pointer, so that a refused registration cannot be put down to a null
  // function.
  static int Nothing(SimulApiTable*, SimulCallbackStruct*, void*) { return 0; }
  SimulApiTable& t = SIMUL_ApiTable();
};

TEST_F(SimApiTest, RegistrationOutsideTheInitialisationIsRefused) {
  struct Case {
    const char* service;
    bool (*call)(SimulApiTable&);  // true when the result is null
  };
  const Case cases[] = {
      {"SIMUL_RegisterBreakCallback", [](SimulApiTable& h) { return !h.SIMUL_RegisterBreakCallback(&h, &Nothing, nullptr); }},
      {"SIMUL_RegisterTimerCallback", [](SimulApiTable& h) { return !h.SIMUL_RegisterTimerCallback(&h, &Nothing, nullptr); }},
      {"SIMUL_RegisterCommandCallback",
       [](SimulApiTable& h) { return !h.SIMUL_RegisterCommandCallback(&h, &Nothing, nullptr, 4); }},
      {"SIMUL_RegisterBusReadCallback",
       [](SimulApiTable& h) {
         const std::uint32_t a = 0;
         return !h.SIMUL_RegisterBusReadCallback(&h, &Nothing, nullptr, 0, &a, &a, 4);
       }},
      {"SIMUL_RegisterPortChangeCallback",
       [](SimulApiTable& h) { return !h.SIMUL_RegisterPortChangeCallback(&h, &Nothing, nullptr, 0, 1, 4); }},
      {"SIMUL_Alloc", [](SimulApiTable& h) { return !h.SIMUL_Alloc(&h, 16); }},
      {"SIMUL_OpenFile", [](SimulApiTable& h) { return !h.SIMUL_OpenFile(&h, "x.txt", 0x10); }},
      {"SIMUL_CreateSharedResource", [](SimulApiTable& h) { return h.SIMUL_CreateSharedResource(&h, 16) == -1; }},
  };
  for (const Case& c : cases) {
    // Needed in each round: the previous refusal cleared the flag, and without setting it again
    // the check for a stopped core would pass trivially.
    Running();
    WIN_ClearMessageLine();
    EXPECT_TRUE(c.call(t)) << c.service;
    EXPECT_EQ(Message(), std::string("Warning: ") + c.service + " called from outside SIMUL_Init");
    EXPECT_FALSE(SIMUL_RunState().running) << c.service;
  }
  EXPECT_TRUE(SIMUL_CallbacksOf(SIMUL_KIND_BREAK).empty());
}

TEST_F(SimApiTest, MemoryServicesReachTheBusUntimedWhileStopped) {
  const std::uint32_t address = 0x2000;
  const std::uint32_t value = 0x11223344;
  EXPECT_EQ(t.SIMUL_WriteMemory(&t, 0, &address, 32, 0, &value), 1);
  std::uint32_t word = 0;
  EXPECT_EQ(t.SIMUL_ReadMemory(&t, 256, &address, 16, 0, &word), 1);  // bus 256 is bus 0
  EXPECT_EQ(word, 0x3344u);
  // Starts as all ones to show that a 32-bit get also clears the upper half of the 64-bit result.
  std::uint64_t wide = ~std::uint64_t{0};
  EXPECT_EQ(t.SIMUL_GetMemory(&t, 0, &address, 32, 0, &wide), 1);
  EXPECT_EQ(wide, 0x11223344u);

  // Timed accesses need a running core.
  const struct {
    int (*call)(SimulApiTable&);
    const char* text;
  } refused[] = {
      {[](SimulApiTable& h) {
         const std::uint32_t a = 0x2000, v = 5;
         return h.SIMUL_SetMemory(&h, 0, &a, 32, 1, &v);
       },
       "SIMUL_WriteMemory called while stopped"},
      {[](SimulApiTable& h) {
         const std::uint32_t a = 0x2000;
         std::uint64_t r = 0;
         return h.SIMUL_GetMemory(&h, 0, &a, 32, 1, &r);
       },
       "SIMUL_ReadMemory called while stopped"},
  };
  // Both warnings carry the ReadMemory or WriteMemory name although the calls go through GetMemory
  // and SetMemory.
  for (const auto& r : refused) {
    WIN_ClearMessageLine();
    EXPECT_EQ(r.call(t), -1);
    EXPECT_EQ(Message(), std::string("Warning: ") + r.text);
  }
  // The untimed read still finds 0x11223344, so the refused write of 5 never reached memory.
  EXPECT_EQ(t.SIMUL_ReadMemory(&t, 0, &address, 32, 0, &word), 1);
  EXPECT_EQ(word, value);

  // While the core runs, a timed access takes a core cycle; an untimed one
  // takes no time.
  Running();
  const std::int64_t before = SIMUL_Now();
  const std::uint32_t other = 0x55;
  // Widths are in bits: writing 8 bits of 0x55 replaces just the lowest byte, turning 0x11223344
  // into 0x11223355.
  EXPECT_EQ(t.SIMUL_WriteMemory(&t, 0, &address, 8, 1, &other), 1);
  EXPECT_EQ(SIMUL_Now(), before + static_cast<std::int64_t>(SIMUL_ClockPeriod(0)));
  EXPECT_EQ(t.SIMUL_ReadMemory(&t, 0, &address, 32, 0, &word), 1);
  EXPECT_EQ(word, 0x11223355u);
  EXPECT_EQ(SIMUL_Now(), before + static_cast<std::int64_t>(SIMUL_ClockPeriod(0)));
  EXPECT_EQ(SIMUL_ClockPeriod(0), 100000u);  // 10 MHz until a clock is chosen
}

TEST_F(SimApiTest, PortServicesCheckPortAndWidth) {
  struct Case {
    int port;
    int width;
    std::uint32_t value;
    int result;
  };
  // Port -33 and width 40 are refused, while width 0 is accepted. Writing 0xA to ports 3 to 6 sets
  // ports 4 and 6.
  const Case sets[] = {
      {-33, 1, 1, -1}, {0, 40, 1, -1}, {0, 0, 1, 1}, {3, 4, 0xA, 1}, {-5, 1, 1, 1},
  };
  for (const Case& c : sets) EXPECT_EQ(t.SIMUL_SetPort(&t, c.port, c.width, &c.value), c.result) << c.port;
  std::uint32_t v = 0;
  EXPECT_EQ(t.SIMUL_GetPort(&t, 3, 4, &v), 1);
  EXPECT_EQ(v, 0xAu);
  // Read from port 2, the set ports 4 and 6 become bits 2 and 4, which is 0x14.
  EXPECT_EQ(t.SIMUL_GetPort(&t, 2, 6, &v), 1);
  EXPECT_EQ(v, 0x14u);
  EXPECT_EQ(t.SIMUL_GetPort(&t, 3, 33, &v), -1);
  // CPU pin -5 is interrupt request 3.
  EXPECT_EQ(SIMUL_RunState().interruptInputs, 1u << 4);
  EXPECT_EQ(t.SIMUL_GetPort(&t, -5, 1, &v), 1);
  EXPECT_EQ(v, 1u);
  // 64 bits from an unaligned first bit; bits the image never held read 0.
  const std::uint64_t pattern = 0x8000000000000001ull;
  // Covers ports 7 to 70 with only the first and last bit set, so a bit lost at either end would
  // show.
  EXPECT_EQ(t.SIMUL_SetPortWide(&t, 7, 64, &pattern), 1);
  std::uint64_t wide = 0;
  EXPECT_EQ(t.SIMUL_GetPortWide(&t, 7, 64, &wide), 1);
  EXPECT_EQ(wide, pattern);
  // The variable still holds the pattern, so reading 0 proves that the service wrote its result.
  EXPECT_EQ(t.SIMUL_GetPortWide(&t, 5000, 64, &wide), 1);
  EXPECT_EQ(wide, 0u);
}

TEST_F(SimApiTest, SharedResourceAndFilesWithoutTheirObjectsAreRefused) {
  char buffer[8] = {};
  EXPECT_EQ(t.SIMUL_ReadSharedResource(&t, 0, 4, buffer), -1);
  EXPECT_EQ(t.SIMUL_WriteSharedResource(&t, 0, 4, buffer), -1);
  EXPECT_EQ(t.SIMUL_ReadFile(&t, nullptr, buffer, 4), -1);
  EXPECT_EQ(t.SIMUL_ReadLineFile(&t, nullptr, buffer, 8), -1);
  EXPECT_EQ(t.SIMUL_SeekFile(&t, nullptr, 0, 0), -1);
  // Closing and freeing null give no result to check; the test only needs both calls to return.
  t.SIMUL_CloseFile(&t, nullptr);
  t.SIMUL_Free(&t, nullptr);
  // The terminal services without a terminal window bound to the number.
  EXPECT_EQ(t.SIMUL_StateTerminal(&t, 7), 16);
  EXPECT_EQ(t.SIMUL_ReadTerminal(&t, 7), -1);
}

}  // namespace
