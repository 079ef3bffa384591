// On-chip program flow end to end, from scripts as a user runs them on the
// built-in simulator: the -O2 trace program (tests/trace_core/fixtures/
// flow2.elf) is loaded, and the program-flow frames of its QEMU run
// (flow2.pcs with the data accesses of flow2.data, encoded by
// tests/support/flow_frame_encoder) are written as an onchip trace file.
// The simulator has no on-chip trace of its own: the file reaches the
// ONCHIP method through "Trace.LOAD", which hands it over.  The PC is set
// to "done", where QEMU's run stopped, so the decoding ends there.  The
// exported and the printed flow are compared with QEMU's run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/flow_frame_encoder.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_display/list_rows.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/";
constexpr std::uint32_t kBase = 0x10000000;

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
  // The same file claiming one record more than it holds.
  std::string damaged = Read("frames.ad");
  ASSERT_GT(damaged.size(), 48u);
  const std::uint32_t claimed = static_cast<std::uint32_t>(e.frames.size()) + 1;
  for (int i = 0; i < 4; ++i) damaged[32 + 12 + i] = static_cast<char>(claimed >> (8 * i));
  Write("damaged.ad", damaged);
  const Case cases[] = {
      // Without the hand-over the group has no trace to work on.
      {"onchip group locked", "Onchip.LOAD frames\n", 4, ""},
      {"analyzer group refuses it", "Analyzer.LOAD frames\n", 4, ""},
      {"through Trace", "Trace.LOAD frames\n" + report, 0, records + "\n10\nTRUE \n"},
      {"then the group's own load", "Trace.LOAD frames\nOnchip.LOAD frames\n" + report, 0,
       records + "\n10\nTRUE \n"},
      {"and its close", "Trace.LOAD frames\nOnchip.LOAD\nOPEN #1 out.txt /Create\nWRITE #1 FORMAT.HEX(2.,O.STATE())\nCLOSE #1\n",
       0, "00\n"},
      // A damaged file handed over leaves the trace loaded before.
      {"a damaged file after it", "Trace.LOAD frames\nON ERROR GOTO kept\nTrace.LOAD damaged\nQUIT 5\nkept:\n" + report,
       0, records + "\n10\nTRUE \n"},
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

// The instructions of an export-data file: the 32-byte records after its
// 64-byte head that are fetches (flag 2) without data (flag 1), with the
// four opcode bytes of the program's code at their address (the frame
// records and data accesses between them are skipped).
std::vector<std::uint32_t> ExportedInstructions(const std::string& content, const std::string& code) {
  std::vector<std::uint32_t> pcs;
  constexpr std::size_t kHead = 64, kRecord = 32;
  for (std::size_t at = kHead; at + kRecord <= content.size(); at += kRecord) {
    const auto* r = reinterpret_cast<const unsigned char*>(content.data() + at);
    const std::uint32_t address = r[8] | r[9] << 8 | r[10] << 16 | static_cast<std::uint32_t>(r[11]) << 24;
    if ((r[0] & 3) != 2 || r[4] != 0x0F || r[6] != 4 || address < kBase || address - kBase + 4 > code.size()) continue;
    if (code.compare(address - kBase, 4, reinterpret_cast<const char*>(r + 16), 4) != 0) continue;
    pcs.push_back(address);
  }
  return pcs;
}

// The flow of the loaded file, exported, is QEMU's run up to the stop at
// "done" (where the PC is); the same from the FLOWSTART address without a
// synchronisation frame.
TEST_F(OnchipFlowProgram, ExportedFlowEqualsTheLog) {
  const std::string code = ReadFixture("flow2.bin");
  ASSERT_GT(code.size(), 256u);
  const std::vector<std::uint32_t> expected(pcs_.begin(), pcs_.end() - 1);
  struct Case {
    const char* name;
    flowenc::Options options;
    std::string start;
  };
  const Case cases[] = {
      {"synchronised", {true, false}, ""},
      {"calls with targets", {true, true}, ""},
      {"FLOWSTART", {false, false}, "Onchip.FLOWSTART 0x10000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const flowenc::Encoded e = flowenc::Encode(program_, pcs_, data_, c.options);
    ASSERT_TRUE(flowenc::WriteOnchipFile(dir_ + "/frames.ad", e.frames));
    std::remove((dir_ + "/out.ad").c_str());
    const progtest::RunResult r =
        Script("Register.Set PC 0x10000014\nTrace.LOAD frames\n" + c.start + "Onchip.EXPORT out /FlowTrace\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::uint32_t> exported = ExportedInstructions(Read("out.ad"), code);
    for (std::size_t k = 0; k < expected.size() && k < exported.size(); ++k)
      ASSERT_EQ(exported[k], expected[k]) << "instruction " << k;
    ASSERT_EQ(exported.size(), expected.size());
  }
}

// A fault in the stream: the export leaves out the broken run and the frames
// up to the next frame of type 2, 8, 9 or 10, marks an error on a frame
// record and has the rest of QEMU's run.
TEST_F(OnchipFlowProgram, ExportAfterAFaultFindsTheLogAgain) {
  const std::string code = ReadFixture("flow2.bin");
  const flowenc::Encoded clean = flowenc::Encode(program_, pcs_, data_);
  std::size_t middle = clean.frames.size() / 2;
  while (!flowenc::IsFlowFrame(clean.frames[middle].type)) ++middle;
  struct Case {
    const char* name;
    std::size_t (*inject)(flowenc::Encoded&, std::size_t);
  };
  const Case cases[] = {
      {"contradicting code", &flowenc::ContradictCode},
      {"trace gap", &flowenc::InsertGap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flowenc::Encoded e = clean;
    const std::size_t k = c.inject(e, middle);
    ASSERT_LT(k, e.frames.size());
    const auto [owner, resync] = flowenc::SpanOf(e, k);
    ASSERT_LT(resync, e.frames.size());
    ASSERT_TRUE(flowenc::WriteOnchipFile(dir_ + "/frames.ad", e.frames));
    std::remove((dir_ + "/out.ad").c_str());
    const progtest::RunResult r =
        Script("Register.Set PC 0x10000014\nTrace.LOAD frames\nOnchip.EXPORT out /FlowTrace\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string out = Read("out.ad");
    std::vector<std::uint32_t> expected(pcs_.begin(), pcs_.begin() + static_cast<std::ptrdiff_t>(e.next[owner]));
    expected.insert(expected.end(), pcs_.begin() + static_cast<std::ptrdiff_t>(e.next[resync]), pcs_.end() - 1);
    const std::vector<std::uint32_t> exported = ExportedInstructions(out, code);
    ASSERT_EQ(exported.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) ASSERT_EQ(exported[n], expected[n]) << "instruction " << n;
    bool error = false;
    for (std::size_t at = 64; at + 32 <= out.size(); at += 32)
      error |= (static_cast<unsigned char>(out[at + 2]) & 0x20) != 0;  // flag 0x200000: a flow error
    EXPECT_TRUE(error);
  }
}

// The printed on-chip list shows QEMU's instructions with the reference
// disassembler's mnemonics and operands, in order.  The first 800 records
// are printed (a few thousand instructions: the whole list takes seconds
// in the sanitizer build; the export above covers the whole run).
TEST_F(OnchipFlowProgram, PrintedListShowsTheLoggedInstructions) {
  const std::map<std::uint32_t, listref::Instruction> reference = listref::Reference();
  ASSERT_GT(reference.size(), 100u);
  const flowenc::Encoded e = flowenc::Encode(program_, pcs_, data_);
  ASSERT_TRUE(flowenc::WriteOnchipFile(dir_ + "/frames.ad", e.frames));
  const auto first = -static_cast<long>(e.frames.size());
  const std::string range = "(" + std::to_string(first) + ".)--(" + std::to_string(first + 799) + ".)";
  const progtest::RunResult r = Script("Register.Set PC 0x10000014\nTrace.LOAD frames\nWinPrint.Onchip.List " +
                                       range + " List.Asm DEFault\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = listref::Lines(Read("kvn.lst"));
  // Columns beyond the print width follow in a second pass from the next
  // header line on.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].find("record*") != std::string::npos) {
      lines.resize(i);
      break;
    }
  std::size_t n = 0;
  for (const listrows::Row& row : listrows::ParseAll(lines)) {
    if (row.kind != listrows::Kind::Instruction) continue;
    ASSERT_LT(n + 1, pcs_.size()) << "more instructions than QEMU executed";
    const auto ref = reference.find(pcs_[n]);
    ASSERT_NE(ref, reference.end()) << std::hex << pcs_[n];
    const std::string d = listrows::CompareInstruction(ref->second.dis, row.text);
    ASSERT_EQ(d, "") << "instruction " << n << " at " << std::hex << pcs_[n] << ": " << row.text;
    ++n;
  }
  EXPECT_GT(n, 2000u) << Read("kvn.lst").substr(0, 3000);
}

// The decoded flow saved with the frames is the file's own: loaded again
// with the program's code gone from memory, the export gives the same
// instructions.
TEST_F(OnchipFlowProgram, SavedFlowNeedsNoCode) {
  const std::string code = ReadFixture("flow2.bin");
  const flowenc::Encoded e = flowenc::Encode(program_, pcs_, data_);
  ASSERT_TRUE(flowenc::WriteOnchipFile(dir_ + "/frames.ad", e.frames));
  const progtest::RunResult r = Script(
      "Register.Set PC 0x10000014\nTrace.LOAD frames\nOnchip.SAVE decoded\n"
      "Data.Set 0x10000000--0x100003ff %Long 0\nOnchip.LOAD decoded\nOnchip.EXPORT out /FlowTrace\n"
      "Onchip.LOAD frames\nOnchip.EXPORT plain /FlowTrace\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The frames alone need the code, which is gone.
  EXPECT_LT(ExportedInstructions(Read("plain.ad"), code).size(), 100u);
  const std::vector<std::uint32_t> exported = ExportedInstructions(Read("out.ad"), code);
  const std::vector<std::uint32_t> expected(pcs_.begin(), pcs_.end() - 1);
  for (std::size_t k = 0; k < expected.size() && k < exported.size(); ++k)
    ASSERT_EQ(exported[k], expected[k]) << "instruction " << k;
  ASSERT_EQ(exported.size(), expected.size());
}

}  // namespace
