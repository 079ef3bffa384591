// The port analyzer on the built-in simulator: no module, the simulator's
// port recorder takes the set-up; the set-up commands that only a module
// uses are locked, STOre leaves their lines out, and SET drives the
// simulated inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"
#include "trace/core/portlayer.h"
#include "trace/display/names.h"
#include "trace/methods/anasim.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "window/win.h"

namespace {

struct RecorderSetup {
  bool slave = false, armed = false, stack = false;
  std::int32_t size = -1;
  int calls = 0;
};
RecorderSetup g_taken;

class PortSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    PORT_Reset();
  }
  void TearDown() override {
    ANA_RegisterSimulatorLayers();
    SimDebuggerTest::TearDown();
  }
};

TEST_F(PortSimTest, TheRecorderTakesTheSetUpInPlaceOfAMessage) {
  g_taken = RecorderSetup{};
  PortRecorderLayer layer;
  layer.setup = [](bool slave, bool armed, bool stack, std::int32_t size) {
    g_taken = RecorderSetup{slave, armed, stack, size, g_taken.calls + 1};
  };
  PORT_SetRecorderLayer(layer);
  ASSERT_EQ(Run("PORT.SIZE 1000."), "");
  EXPECT_GT(g_taken.calls, 0);
  EXPECT_TRUE(g_taken.slave);
  EXPECT_FALSE(g_taken.armed);
  EXPECT_EQ(g_taken.size, 1000);
  ASSERT_EQ(Run("PORT.OFF"), "");
  EXPECT_FALSE(g_taken.slave);
}

TEST_F(PortSimTest, ModuleSettingsAreLockedAndLeftOutOfStore) {
  for (const char* line : {"PORT.Rate 25000000.", "PORT.Mode.LATCH ON", "PORT.SELect p.33", "PORT.CSELect p.3",
                           "PORT.TSYNC.SELect p.1 HIGH", "PORT.ASYNC.Mode DATA", "PORT.TSelect ASYNC ON",
                           "PORT.TRIGGER", "PORT.Break"})
    EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
  for (const char* line : {"PORT.SIZE 2000.", "PORT.Mode STACK", "PORT.AutoArm OFF"}) EXPECT_EQ(Run(line), "") << line;
  const std::string path = dir_ / "port.cmm";
  ASSERT_EQ(Run("STOre " + path + " ND PORT"), "");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find("PORT.") != std::string::npos) lines.push_back(line.substr(line.find("PORT.")));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "PORT.RESET");
  EXPECT_EQ(lines[1], "PORT.AUTOARM OFF");
  EXPECT_EQ(lines[3], "PORT.SIZE 2000.");
  EXPECT_EQ(lines[4], "PORT.MODE STACK");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("PORT.RATE"), std::string::npos) << line;
    EXPECT_EQ(line.find("100MHZ"), std::string::npos) << line;
    EXPECT_EQ(line.find("LATCH"), std::string::npos) << line;
  }
}

// SET drives the simulated inputs: the recorder reads them back.
TEST_F(PortSimTest, SetDrivesTheSimulatedInputs) {
  ASSERT_EQ(Run("PORT.SET p.3 p.4 HIGH p.9 p.8 0y1x"), "");
  const PortRecorderLayer& layer = PORT_RecorderLayer();
  ASSERT_NE(layer.status, nullptr);
  std::int32_t count = 0;
  std::uint8_t byte0 = 0;
  std::uint8_t levels[32] = {};
  std::uint8_t more[32] = {};
  layer.status(&count, &byte0, levels, more);
  // The levels after the CPU pins (their first three bytes), channel n at
  // port bit n.  Bit i of the value is the i-th channel of its group: p.9
  // masked, p.8 high.
  EXPECT_EQ(levels[3], (1u << 3) | (1u << 4));
  EXPECT_EQ(levels[4], 1u << 0);
  ASSERT_EQ(Run("PORT.SET p.3 LOW p.9 HIGH"), "");
  layer.status(&count, &byte0, levels, more);
  EXPECT_EQ(levels[3], 1u << 4);
  EXPECT_EQ(levels[4], (1u << 0) | (1u << 1));
}

// With the port analyzer present NAME takes its "P." channels, and a name
// change rebuilds the port analyzer's configuration.
TEST_F(PortSimTest, NamesOfPortChannelsRebuildTheConfiguration) {
  g_taken = RecorderSetup{};
  PortRecorderLayer layer;
  layer.setup = [](bool slave, bool armed, bool stack, std::int32_t size) {
    g_taken = RecorderSetup{slave, armed, stack, size, g_taken.calls + 1};
  };
  PORT_SetRecorderLayer(layer);
  ASSERT_EQ(Run("NAME.Set P.3 strobe"), "");
  ASSERT_EQ(Run("NAME.LIST"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y)
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
  for (const char* shown : {"p.0", "p.1", "p.2"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;
  // The lists are rebuilt when they are next needed (the list and arming
  // need them).
  NAME_RefreshChannelLists();
  EXPECT_GT(g_taken.calls, 0);
}

}  // namespace
