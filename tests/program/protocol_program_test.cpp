// The PROtocol commands in the program, headless on the built-in
// simulator: a trace file that the test writes is loaded with "Trace.LOAD",
// and the recording test decoder (tests/trace/plugins/proto_recorder.c,
// loaded as a plug-in library) decodes two of its data bits.  The protocol
// list is printed with WinPrint and its rows read back from the print
// file; the refusals are read from the program's output.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_core/trace_writer.h"

namespace {

const std::string kRecorder = std::string(KVN_BINARY_DIR) + "/tests/plugins/protorecorder.so";

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";

// The data byte of each record: bits 0 and 2 are the decoded channels.
const std::vector<std::uint8_t> kData = {0x0, 0x1, 0x5, 0x4, 0x0, 0x1, 0x0, 0x5, 0x4};
std::int64_t TimeOf(std::size_t record) { return 1280 * static_cast<std::int64_t>(record + 1); }

class ProtocolProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", kConfig);
    // Program fetches whose data bytes are kData.
    std::vector<tracewriter::Fetch> fetches;
    for (std::size_t i = 0; i < kData.size(); ++i)
      fetches.push_back({TimeOf(i), 0x2000u + 4u * static_cast<std::uint32_t>(i), kData[i]});
    const tracewriter::Bytes content = tracewriter::Build(tracewriter::FetchSpec(0, fetches));
    Write("channels.ad", std::string(content.begin(), content.end()));
  }

  // Runs the lines after the trace file was loaded.
  progtest::RunResult Script(const std::string& lines) {
    Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nTrace.LOAD channels.ad\n" + lines +
                       "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("t.cmm");
  }
};

TEST_F(ProtocolProgram, TheListShowsTheDecodedEdgesOnTheirRecords) {
  const progtest::RunResult r = Script("WinPrint.Trace.PROtocol.List " + kRecorder + " Data.0 , , Data.2\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The decoder shows the edges of its first input (its default stage):
  // each on the record at whose time it was sampled.
  std::vector<std::string> edges;
  for (const std::string& line : progtest::Lines(Read("kvn.lst")))
    if (line.find("edge") != std::string::npos) edges.push_back(line);
  std::vector<std::string> expected;
  for (std::size_t i = 1; i + 1 < kData.size(); ++i) {
    if ((kData[i] & 1) == (kData[i - 1] & 1)) continue;
    std::ostringstream row;
    row << "+0000" << i << " edge " << (kData[i] & 1) << " at s" << i;
    expected.push_back(row.str());
  }
  ASSERT_EQ(edges.size(), expected.size()) << Read("kvn.lst");
  for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_EQ(edges[k].rfind(expected[k], 0), 0u) << edges[k];
}

TEST_F(ProtocolProgram, AFailingSetUpAndTwoChannelsForOneAreRefused) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  for (const Case& c : {Case{"FAIL Data.0", "Proctol API failed to parse"}, Case{"Data.0 Data.2", "syntax error"}}) {
    SCOPED_TRACE(c.arguments);
    // A refused command opens no window: the print file stays empty.
    std::remove((dir_ + "/kvn.lst").c_str());
    const progtest::RunResult r =
        Script(std::string("WinPrint.Trace.PROtocol.List ") + kRecorder + " " + c.arguments + "\n");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(Read("kvn.lst").find("edge"), std::string::npos);
  }
}

}  // namespace
