// The step recorder on the real program: kvnview, headless on the built-in
// simulator, steps a NIOS II program built with the cross gcc
// (tests/trace_core/fixtures/flow.elf) and saves what ART recorded.  The
// test's own reader of the ART file finds the program counters that QEMU
// executed for the same program (flow.pcs, from QEMU's single-step exec
// log, see its regen.sh) and, in each record, the registers the script
// read from the simulator before that step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/program/run_kvnview.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint32_t> QemuProgramCounters() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow.pcs");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record of an ART file as the test reads it.
struct ArtFileRecord {
  std::uint32_t address = 0;
  std::uint32_t access = 0;
  std::uint8_t kind = 0;
  std::uint32_t flags = 0;
  std::uint8_t width = 0;
  std::uint32_t instruction = 0;
  std::vector<std::uint32_t> registers;  // 89 words
};

struct ArtFile {
  bool ok = false;
  std::int32_t last = 0;
  std::vector<ArtFileRecord> records;
};

// The test's reader: 32-byte magic, 32-byte header, records from offset 64.
ArtFile ParseArtFile(const Bytes& b) {
  ArtFile f;
  static const char kMagic[] = "korvane art data              \x1a";
  if (b.size() < 64 || std::memcmp(b.data(), kMagic, 32) != 0) return f;
  const std::uint32_t size = LoadU32LE(&b[40]);
  const std::uint32_t count = LoadU32LE(&b[44]);
  f.last = static_cast<std::int32_t>(LoadU32LE(&b[48]));
  if (b[34] != 1 || b[38] != 6 || size != 396 || b.size() != 64 + std::size_t{count} * size) return f;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &b[64 + std::size_t{i} * size];
    ArtFileRecord r;
    r.address = LoadU32LE(p);
    r.access = LoadU32LE(p + 8);
    r.width = p[13];
    r.kind = p[14];
    r.flags = LoadU32LE(p + 16);
    r.instruction = LoadU32LE(p + 24);
    for (int w = 0; w < 89; ++w) r.registers.push_back(LoadU32LE(p + 40 + 4 * w));
    f.records.push_back(r);
  }
  f.ok = true;
  return f;
}

class ArtProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

constexpr int kSteps = 200;

TEST_F(ArtProgram, TwoHundredStepsRecordQemusProgramCountersAndTheSimulatorsRegisters) {
  const std::vector<std::uint32_t> pcs = QemuProgramCounters();
  ASSERT_GT(pcs.size(), static_cast<std::size_t>(kSteps));
  // Before each step the script writes PC, r0 .. r31 and STATUS, one line each.
  std::string dump = "  WRITE #1 Register(PC)\n";
  for (int r = 0; r < 32; ++r) dump += "  WRITE #1 Register(R" + std::to_string(r) + ")\n";
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf " KVN_SOURCE_DIR "/tests/trace_core/fixtures/flow.elf\n"
        "Trace.METHOD ART\n"
        "ART.SIZE 1000.\n"
        "OPEN #1 regs.txt /Create\n"
        "&i=0.\n"
        "WHILE &i<" + std::to_string(kSteps) + ".\n"
        "(\n" + dump +
        "  Step\n"
        "  &i=&i+1.\n"
        ")\n"
        "CLOSE #1\n"
        "OPEN #2 state.txt /Create\n"
        "WRITE #2 T.METHOD.ART()\n"
        "CLOSE #2\n"
        "Trace.SAVE steps\n"
        "ART.SAVE packed /PACK\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm", {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("state.txt").rfind("TRUE", 0), 0u) << Read("state.txt");

  const ArtFile f = ParseArtFile(ReadFile(dir_ + "/steps.ad"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.last, -1);  // FIFO: the newest is -1
  ASSERT_EQ(f.records.size(), static_cast<std::size_t>(kSteps));

  std::istringstream regs(Read("regs.txt"));
  std::vector<std::uint32_t> values;
  for (std::string w; regs >> w;) values.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kSteps) * 33);

  for (int i = 0; i < kSteps; ++i) {
    const ArtFileRecord& rec = f.records[static_cast<std::size_t>(i)];
    SCOPED_TRACE("step " + std::to_string(i));
    // The program counter QEMU executed at this step.
    EXPECT_EQ(rec.address, pcs[static_cast<std::size_t>(i)]);
    // An assembler step with its instruction word.
    EXPECT_EQ(rec.kind, 3);
    EXPECT_EQ(rec.width, 4);
    EXPECT_EQ(rec.flags & 0x100082u, 0x100082u);
    // The simulator's registers before the step: PC, then r0 .. r31.
    const std::uint32_t* want = &values[static_cast<std::size_t>(i) * 33];
    EXPECT_EQ(rec.registers[64], want[0]);
    EXPECT_EQ(rec.registers[80], want[0]);  // the step's address word
    for (int reg = 0; reg < 32; ++reg) EXPECT_EQ(rec.registers[static_cast<std::size_t>(reg)], want[1 + reg]) << "r" << reg;
  }
  // The first step follows no recorded flow; the others do.
  EXPECT_EQ(f.records[0].flags & 0x2000004u, 0x2000004u);
  EXPECT_EQ(f.records[1].flags & 0x2000004u, 0u);

  // /PACK: the LZW container with the unpacked length; the content is the
  // same file.
  const Bytes packed = ReadFile(dir_ + "/packed.ad");
  ASSERT_GE(packed.size(), 8u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), Bytes({'K', 'V', 'N', 0}));
  EXPECT_EQ(LoadU32LE(&packed[4]), 64u + kSteps * 396u);
}

}  // namespace
