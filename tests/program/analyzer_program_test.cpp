// The real program, headless on the simulator, loads a trace file into the
// analyzer, saves it in the three packings and loads each result again, and
// reports a loaded file through the analyzer's script functions: the
// record count, and the addresses of the first and last records and of the
// record before the first.  The file holds the program counters of a NIOS II
// program executed in QEMU (tests/trace_core/fixtures/flow.pcs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_core/trace_reader.h"
#include "tests/trace_core/trace_writer.h"

namespace {

std::vector<std::uint32_t> ProgramCounters() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow.pcs");
  std::vector<std::uint32_t> pcs;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

class AnalyzerProgram : public progtest::ProgramDirTest {};

// The program counters as a gzip-packed trace file of 12-byte records.
void WriteFlowTrace(const std::string& path, const std::vector<std::uint32_t>& pcs) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  spec.packing = 2;
  spec.records.resize(pcs.size() * 12);
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
    StoreU32LE(&spec.records[i * 12 + 8], pcs[i]);
  }
  const tracewriter::Bytes content = tracewriter::Gzip(tracewriter::Build(spec));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

TEST_F(AnalyzerProgram, FilesSavedAndLoadedAgainKeepTheirRecords) {
  const std::vector<std::uint32_t> pcs = ProgramCounters();
  ASSERT_GT(pcs.size(), 10000u);
  WriteFlowTrace(dir_ + "/flow.ad", pcs);
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Analyzer.LOAD flow\n"
        "Analyzer.SAVE first\n"
        "Analyzer.LOAD first\n"
        "Analyzer.SAVE second /PACK\n"
        "Analyzer.LOAD second\n"
        "Analyzer.SAVE third /ZIP\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"), std::to_string(pcs.size()) + "\n");
  // The unpacked copies of the packed files (in the temporary directory,
  // which is the test's) are gone after QUIT.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"cfg.kvn", "kvn.cmm", "flow.ad", "first.ad", "second.ad", "third.ad",
                                         "out.txt"}));
  const tracereader::Parsed original = tracereader::Parse(tracereader::Content(tracereader::ReadFile(dir_ + "/flow.ad")));
  ASSERT_TRUE(original.ok);
  for (const char* name : {"first.ad", "second.ad", "third.ad"}) {
    const tracereader::Parsed saved = tracereader::Parse(tracereader::Content(tracereader::ReadFile(dir_ + "/" + name)));
    ASSERT_TRUE(saved.ok) << name;
    EXPECT_EQ(saved.records, original.records) << name;
  }
}

TEST_F(AnalyzerProgram, ScriptReportsTheRecordsOfALoadedFile) {
  const std::vector<std::uint32_t> pcs = ProgramCounters();
  ASSERT_GT(pcs.size(), 10000u);
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  spec.packing = 2;
  spec.records.resize(pcs.size() * 12);
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
    StoreU32LE(&spec.records[i * 12 + 8], pcs[i]);
  }
  const tracewriter::Bytes content = tracewriter::Gzip(tracewriter::Build(spec));
  std::ofstream(dir_ + "/flow.ad", std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Analyzer.LOAD flow\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n"
        "WRITE #1 FORMAT.HEX(8.,A.RECORD.OFFSET(-A.RECORDS()))\n"
        "WRITE #1 FORMAT.HEX(8.,A.RECORD.OFFSET(-1.))\n"
        "WRITE #1 FORMAT.HEX(8.,A.RECORD.OFFSET(-A.RECORDS()-1.))\n"
        "WRITE #1 FORMAT.HEX(8.,A.RECORD.OFFSET(0.))\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  char first[16], last[16];
  std::snprintf(first, sizeof first, "%08X", pcs.front());
  std::snprintf(last, sizeof last, "%08X", pcs.back());
  std::ostringstream want;
  want << pcs.size() << "\n" << first << "\n" << last << "\n00000000\n00000000\n";
  EXPECT_EQ(Read("out.txt"), want.str()) << r.output;
}

}  // namespace
