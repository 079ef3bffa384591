// On-chip program flow end to end, from scripts as a user runs them on the
// built-in simulator: the -O2 trace program (tests/trace_core/fixtures/
// flow2.elf) is loaded, and the program-flow frames of its QEMU run
// (flow2.pcs with the data accesses of flow2.data, encoded by
// tests/support/flow_frame_encoder) are written as an onchip trace file.
// The simulator has no on-chip trace of its own: the file reaches the
// ONCHIP method through "Trace.LOAD", which hands it over.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/flow_frame_encoder.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/";

class OnchipFlowProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    program_ = flowenc::ReadDisassembly(kFixtures + "flow2.dis");
    pcs_ = flowenc::ReadPcs(kFixtures + "flow2.pcs");
    data_ = flowenc::ReadDataAccesses(kFixtures + "flow2.data");
    ASSERT_GT(pcs_.size(), 10000u);
    ASSERT_GT(data_.size(), 1000u);
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("flow2.elf", ReadFixture("flow2.elf"));
  }
  static std::string ReadFixture(const std::string& name) {
    std::ifstream in(kFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Runs the lines after loading the program; they write out.txt.  The exit
  // code: 0, or 4 when a command failed.
  progtest::RunResult Script(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf flow2.elf\n" + lines +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("kvn.cmm");
  }
  flowenc::Program program_;
  std::vector<std::uint32_t> pcs_;
  std::vector<flowenc::DataAccess> data_;
};

// The file goes to the method that wrote it only through "Trace" and only
// as an onchip file; the ONCHIP group is usable afterwards.
TEST_F(OnchipFlowProgram, TraceLoadHandsAnOnchipFileToItsMethod) {
  const flowenc::Encoded e = flowenc::Encode(program_, pcs_, data_);
  ASSERT_TRUE(flowenc::WriteOnchipFile(dir_ + "/frames.ad", e.frames));
  const std::string records = std::to_string(e.frames.size());
  const std::string report =
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 FORMAT.DECIMAL(0.,O.RECORDS())\n"
      "WRITE #1 FORMAT.HEX(2.,O.STATE())\n"
      "WRITE #1 T.METHOD.Onchip()\n"
      "CLOSE #1\n";
  struct Case {
    const char* name;
    std::string lines;
    int exit;
    std::string out;  // of a script that ends well
  };
  const Case cases[] = {
      // Without the hand-over the group has no trace to work on.
      {"onchip group locked", "Onchip.LOAD frames\n", 4, ""},
      {"analyzer group refuses it", "Analyzer.LOAD frames\n", 4, ""},
      {"through Trace", "Trace.LOAD frames\n" + report, 0, records + "\n10\nTRUE \n"},
      {"then the group's own load", "Trace.LOAD frames\nOnchip.LOAD frames\n" + report, 0,
       records + "\n10\nTRUE \n"},
      {"and its close", "Trace.LOAD frames\nOnchip.LOAD\nOPEN #1 out.txt /Create\nWRITE #1 FORMAT.HEX(2.,O.STATE())\nCLOSE #1\n",
       0, "00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((dir_ + "/out.txt").c_str());
    const progtest::RunResult r = Script(c.lines);
    ASSERT_EQ(r.exitCode, c.exit) << r.output;
    if (c.exit == 0) {
      EXPECT_EQ(Read("out.txt"), c.out) << r.output;
    }
  }
}

}  // namespace
