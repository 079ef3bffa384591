// The real program on the built-in simulator loads a simulator plug-in
// (tests/emu/plugins/sim_plugin.c, built against the public plug-in header
// alone) from its start-up script, passes it a command and unloads it; what
// the plug-in prints goes to the message log, kept in a file.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/simplugin.so";

class SimPluginProgram : public progtest::ProgramDirTest {};

TEST_F(SimPluginProgram, ScriptLoadsCommandsAndUnloadsAPlugin) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "AREA.OPEN A000 sim.log\n"
        "SIM.LOAD " + kPlugin + " \"real\" 0x10--0x1F\n"
        "SIM hello 2\n"
        "SIM.UNLOAD\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("sim.log");
  for (const char* line : {"init real count=3 a=0,0,10 i=0,0,1f t2=0x10--0x1F\n", "command real hello 2\n",
                           "exit real\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
}

}  // namespace
