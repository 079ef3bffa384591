// The debugger on the GDB back-end when the connection fails: SYStem.Up to
// a port where nothing listens, a server that goes away while the debugger
// is attached, and one that starts to answer garbage.  A script sees each
// failure as an error that its ON ERROR handler catches; the message log
// holds one error that names the cause, and the system is down afterwards.
// The server is a small one in the test that plays a stopped NIOS II
// target.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/drivers/gdb_server.h"
#include "tests/support/gdb_script_fixture.h"
#include "tests/support/peers.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;

std::string Hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return text;
}

// A stopped NIOS II target at the start of RAM, as QEMU's stub answers;
// with garbage set it answers every request with junk.
class NiosServer {
 public:
  NiosServer()
      : server_([this](const std::string& r) { return Answer(r); }) {}
  int port() const { return server_.port(); }
  void AnswerGarbage() { garbage_ = true; }
  void HangUp() { server_.HangUp(); }

 private:
  std::string Answer(const std::string& r) {
    if (garbage_) return "\x02garbage\r\n";
    if (r == "?") return "T05thread:01;";
    if (r == "qSupported") return "PacketSize=1000;vContSupported+";
    if (r == "vCont?") return "vCont;c;C;s;S";
    if (r == "qfThreadInfo") return "m01";
    if (r == "g") {
      std::string g;
      for (int i = 0; i < 49; ++i) g += Hex32(i == 32 ? kRam : 0);
      return g;
    }
    if (r[0] == 'm') {
      const std::size_t comma = r.find(',');
      return std::string(2 * std::stoul(r.substr(comma + 1), nullptr, 16), '0');
    }
    if (r.rfind("Z0", 0) == 0 || r.rfind("z0", 0) == 0 || r[0] == 'M' || r[0] == 'G') return "OK";
    if (r.rfind("QPassSignals", 0) == 0) return "OK";
    if (r == "c") return "T05thread:01;";  // the continue of a step ends at once
    if (r.rfind("vCont;c", 0) == 0 || r == "k") return "\x01";
    if (r == "\x03") return "T02thread:01;";
    return "";
  }

  std::atomic<bool> garbage_{false};
  gdbtest::GdbServer server_;
};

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
