// The memory-usage report of context tracking in the real program on the
// simulator ("KEZ=SIM"): DIAG 0x1131 after CTS.PROCESS of the QEMU run of
// tests/trace_core/fixtures/flow2.elf (-O2, libgcc; flow2.pcs with the code
// of flow2.bin, long enough for several checkpoints), and again after a
// CTS.GOTO back into the run, whose replay copies the pages and tables of a
// checkpoint before it writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"

namespace {

struct Figure {
  std::int64_t bytes = -1;
  std::int64_t count = -1;
};

// The seven lines of a report in the log of the message area, by label.
std::vector<Figure> Report(const std::string& log, const std::vector<std::string>& labels) {
  std::vector<Figure> figures(labels.size());
  for (const std::string& line : progtest::Lines(log))
    for (std::size_t k = 0; k < labels.size(); ++k) {
      if (line.rfind(labels[k], 0) != 0) continue;
      long long bytes = -1, count = -1;
      if (std::sscanf(line.c_str() + labels[k].size(), "%lld (%lld)", &bytes, &count) == 2) figures[k] = {bytes, count};
    }
  return figures;
}

using CtsUsageProgram = progtest::ProgramDirTest;

TEST_F(CtsUsageProgram, DiagReportsTheMemoryUsedAndTheCopiesOfAReplay) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("run.elf", listref::ReadFile(listref::ProgramFixtures() + "flow2.elf"));
  const std::vector<std::uint32_t> pcs = listref::Pcs();
  ASSERT_GT(pcs.size(), 10000u);
  tracewriter::Spec spec = listref::FetchTrace(pcs, listref::Code(), pcs.size());
  spec.header.last = static_cast<std::int32_t>(pcs.size()) - 1;
  listref::WriteFile(dir_ + "/run.ad", tracewriter::Build(spec));
  char start[16];
  std::snprintf(start, sizeof start, "0x%08X", pcs.front());
  Write("t.cmm", std::string("ON ERROR GOTO failed\n"
                             "SYStem.Up\n"
                             "Data.LOAD.Elf run.elf\n"
                             "Register.Set PC ") +
                     start +
                     "\n"
                     "CTS.CAPTURE\n"
                     "CTS.UseVM ON\n"
                     "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n"
                     // One analysis over the whole trace: the Goto stays in it.
                     "CTS.INCremental OFF\n"
                     "Trace.FILE run.ad\n"
                     "CTS.PROCESS /FILE\n"
                     "AREA.OPEN A000 processed.log\n"
                     "DIAG 0x1131\n"
                     "AREA.CLOSE A000\n"
                     "CTS.GOTO " + std::to_string(pcs.size() / 4) + ". /FILE\n"
                     "AREA.OPEN A000 moved.log\n"
                     "DIAG 0x1131\n"
                     "AREA.CLOSE A000\n"
                     "QUIT 0\n"
                     "failed:\n"
                     "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const std::vector<std::string> labels{"Contexts:    ", "Cache Ctx:   ", "Page tables: ", "Pages:       ",
                                        "Cache Pages: ", "Functions:   ", "Chart Info:  "};
  const std::vector<std::int64_t> factors{1928, -1, 132, 104, -1, 28, 188};
  const std::vector<Figure> processed = Report(Read("processed.log"), labels);
  const std::vector<Figure> moved = Report(Read("moved.log"), labels);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    SCOPED_TRACE(labels[k]);
    ASSERT_GE(processed[k].count, 0) << Read("processed.log");
    ASSERT_GE(moved[k].count, 0) << Read("moved.log");
    if (factors[k] > 0) {
      EXPECT_EQ(processed[k].bytes, processed[k].count * factors[k]);
    }
  }
  // The processing built checkpoints and made tables and pages; without the
  // cache model there are no cache blocks.
  EXPECT_GT(processed[0].count, 1);
  EXPECT_GT(processed[2].count, 0);
  EXPECT_GT(processed[3].count, 0);
  EXPECT_EQ(processed[1].count, 0);
  EXPECT_EQ(processed[4].count, 0);
  // The Goto builds no checkpoint; its replay from a checkpoint copies the
  // pages and tables it writes.
  EXPECT_EQ(moved[0].count, processed[0].count);
  EXPECT_GT(moved[3].count, processed[3].count);
  EXPECT_GT(moved[2].count, processed[2].count);
}

}  // namespace
