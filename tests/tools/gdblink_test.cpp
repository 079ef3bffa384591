// The debugger on the GDB back-end when the connection fails: SYStem.Up to
// a port where nothing listens, a server that goes away while the debugger
// is attached, and one that starts to answer garbage.  A script sees each
// failure as an error that its ON ERROR handler catches; the message log
// holds one error that names the cause, and the system is down afterwards.
// The server is a small one that plays a stopped NIOS II target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/drivers/nios_server.h"
#include "tests/support/gdb_script_fixture.h"
#include "tests/support/peers.h"

namespace {

using gdbtest::NiosServer;

class GdbLinkTest : public GdbScriptTest {
 protected:
  void StartOn(int port) {
    GdbScriptTest::StartOn("tcp:127.0.0.1:" + std::to_string(port));
    GDBRSP_SetRemoteTimeout(100);
  }
};

TEST_F(GdbLinkTest, SystemUpWithoutAServerFailsTheScript) {
  StartOn(peers::FreePort());
  RunScript(Catching("SYStem.Up\n"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"caught"});
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  // Typed, the command fails too.
  EXPECT_EQ(Run("SYStem.Up"), 0);
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "!!Cannot establish ethernet connection");
}

TEST_F(GdbLinkTest, AServerThatGoesAwayIsOneErrorThatTheScriptCatches) {
  NiosServer server;
  StartOn(server.port());
  ASSERT_EQ(Run("SYStem.Up"), 1);
  RunScript("PRINT Register(PC)\n");
  EXPECT_EQ(Printed(), std::vector<std::string>{"10000000"});

  server.HangUp();
  RunScript(Catching("WAIT 0.3s\nPRINT Register(PC)\n"));
  EXPECT_EQ(Printed(), (std::vector<std::string>{"10000000", "caught"}));
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(EMU_RunState(), 0);
  // Reported once, not at every poll.
  Idle(500);
  EXPECT_EQ(Logged("Remote communication error").size(), 1u);
  EXPECT_EQ(Logged("Remote communication error: server closed connection").size(), 1u);
}

TEST_F(GdbLinkTest, AGoToAServerThatWentAwayFailsAndDoesNotRun) {
  NiosServer server;
  StartOn(server.port());
  ASSERT_EQ(Run("SYStem.Up"), 1);
  server.HangUp();
  RunScript(Catching("Go\n"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"caught"});
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  EXPECT_EQ(EMU_RunState(), 0);
  Idle(500);
  EXPECT_EQ(Logged("Remote communication error").size(), 1u);
  EXPECT_TRUE(Logged("target running").empty());
}

TEST_F(GdbLinkTest, AServerThatAnswersGarbageIsOneErrorThatTheScriptCatches) {
  NiosServer server;
  StartOn(server.port());
  ASSERT_EQ(Run("SYStem.Up"), 1);
  server.AnswerGarbage();
  RunScript(Catching("Step\nPRINT Register(PC)\n"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"caught"});
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  Idle(500);
  EXPECT_EQ(Logged("Remote communication error").size(), 1u);
  EXPECT_EQ(Logged("Remote communication error: no valid packet from server").size(), 1u);
}

}  // namespace
