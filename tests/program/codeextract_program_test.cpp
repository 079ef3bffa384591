// ExtractCODE, ComPareCODE and COVerage.CHECK in the real program on the simulator
// ("KEZ=SIM"), from a script as a user gives them: the trace file holds one
// fetch per instruction QEMU executed for tests/trace_core/fixtures/
// flow2.elf (flow2.pcs) with the instruction's bytes from flow2.bin
// (nios2-elf-objcopy -O binary of the program's code).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

class CodeExtractProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    pcs_ = listref::Pcs();
    code_ = listref::Code();
    ASSERT_GT(pcs_.size(), 10000u);
    tracewriter::Spec spec = listref::FetchTrace(pcs_, code_, pcs_.size());
    spec.header.last = static_cast<std::int32_t>(pcs_.size()) - 1;
    listref::WriteFile(dir_ + "/flow2.ad", tracewriter::Build(spec));
    // The same run with an opcode NIOS II does not define fetched at two
    // instructions.
    undefined_ = {pcs_.size() / 3, pcs_.size() / 3 * 2};
    for (std::size_t i : undefined_) StoreU32LE(&spec.records[i * spec.recordSize + 12], 0x0000003Fu);
    listref::WriteFile(dir_ + "/undef.ad", tracewriter::Build(spec));
  }
  std::uint32_t CodeWord(std::uint32_t address) const { return LoadU32LE(&code_[address - kBase]); }

  std::vector<std::uint32_t> pcs_;
  std::vector<std::uint8_t> code_;
  std::vector<std::size_t> undefined_;
};

// ExtractCODE into cleared memory gives every executed instruction the
// bytes objcopy has at its address and leaves the rest cleared; ComPareCODE
// after one executed instruction is patched names only the records that
// executed it; COVerage.CHECK on a run that met undefined code names its
// records.
TEST_F(CodeExtractProgram, ExtractAndCompareTheExecutedCode) {
  const std::uint32_t end = kBase + static_cast<std::uint32_t>(code_.size()) - 1;
  const std::uint32_t patched = pcs_[pcs_.size() / 2];
  const std::string range = Hex(kBase) + "--" + Hex(end);
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.Set " + range + " %Long 0\n"
        "Trace.LOAD flow2.ad\n"
        "Trace.ExtractCODE\n"
        "Data.SAVE.Binary code.bin " + range + "\n"
        "AREA.OPEN A000 equal.log\n"
        "Trace.ComPareCODE\n"
        "AREA.CLOSE A000\n"
        "Data.Set " + Hex(patched) + " %Long 0x0001883A\n"
        "AREA.OPEN A000 patched.log\n"
        "Trace.ComPareCODE\n"
        "AREA.CLOSE A000\n"
        "Trace.LOAD undef.ad\n"
        "AREA.OPEN A000 check.log\n"
        "Trace.COVerage.CHECK\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const std::string saved = Read("code.bin");
  ASSERT_EQ(saved.size(), code_.size());
  const std::set<std::uint32_t> executed(pcs_.begin(), pcs_.end());
  for (std::uint32_t a = kBase; a <= end; a += 4) {
    const std::uint32_t word = LoadU32LE(reinterpret_cast<const std::uint8_t*>(saved.data()) + (a - kBase));
    EXPECT_EQ(word, executed.count(a) ? CodeWord(a) : 0u) << std::hex << a;
  }

  const auto compareLines = [&](const std::string& log) {
    std::vector<std::string> lines;
    for (const std::string& line : progtest::Lines(Read(log)))
      if (line.rfind("at ", 0) == 0) lines.push_back(line);
    return lines;
  };
  EXPECT_TRUE(compareLines("equal.log").empty()) << Read("equal.log");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < pcs_.size(); ++i)
    if (pcs_[i] == patched) expected.push_back("at " + std::to_string(i));
  ASSERT_GT(expected.size(), 1u);
  EXPECT_EQ(compareLines("patched.log"), expected);
  // COVerage.CHECK names the two records of undefined code.
  EXPECT_EQ(compareLines("check.log"), (std::vector<std::string>{"at " + std::to_string(undefined_[0]) + " undef",
                                                                 "at " + std::to_string(undefined_[1]) + " undef"}))
      << Read("check.log");
}

}  // namespace
