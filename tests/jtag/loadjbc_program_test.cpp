// The real program over the link to the loopback box emulator, whose JTAG
// port carries the TAP model: JTAG.LOADJBC of the byte-code form of the
// acceptance program programs the model's array with the same pin states as
// JTAG.LOADJAM of its text; the reports of byte-code runs name the offset
// of the failing instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/jtag/jtag_programs.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/jbc_assembler.h"
#include "tests/support/jtag_tap_model.h"
#include "tests/support/link_session.h"

namespace {

std::string Fixture(const std::string& name) {
  std::FILE* f = std::fopen((std::string(KVN_SOURCE_DIR) + "/tests/jtag/fixtures/" + name).c_str(), "rb");
  std::string out;
  if (!f) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

class LoadJbcProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_TRUE(box_.Start());
    {
      auto lock = box_.Lock();
      box_.controller.tap.port = &model_;
      box_.boxInfo = {1, 48, 255};
    }
    const auto blocks = linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100});
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(blocks));
    linktest::WriteBytes(dir_ + "/" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n");
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", script);
    progtest::RunOptions options;
    options.args = {"-c", "cfg.kvn,t.cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    return progtest::RunKvnview(options);
  }
  void WriteImage(const std::string& name, const std::vector<std::uint8_t>& image) {
    Write(name, std::string(image.begin(), image.end()));
  }
  static std::string WriteResults(const char* file) {
    return std::string("OPEN #1 ") + file + " /Create\n"
           "WRITE #1 JAM_EXIT_CODE()\n"
           "WRITE #1 \"[\" JAM_EXPORT_STRING(0) \"] \" JAM_EXPORT_VALUE(0)\n"
           "CLOSE #1\n";
  }
  // The model's pin trace since the last call.
  std::vector<JtagTapModel::Sample> TakeTrace() {
    std::lock_guard<std::mutex> lock(model_.Mutex());
    std::vector<JtagTapModel::Sample> t = std::move(model_.trace);
    model_.trace.clear();
    return t;
  }
  // The devices as they were before the first run (array, read address,
  // erase count).
  void ResetDevices() {
    std::lock_guard<std::mutex> lock(model_.Mutex());
    model_.devices = jtagtest::ModelChain();
    for (JtagModelDevice& d : model_.devices) d.array.fill(0xFFFF);
  }
  JtagTapModel model_{jtagtest::ModelChain()};
  LinkBoxEmulator box_;
};

bool SameTrace(const std::vector<JtagTapModel::Sample>& a, const std::vector<JtagTapModel::Sample>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].tms != b[i].tms || a[i].tdi != b[i].tdi || a[i].tdo != b[i].tdo) return false;
  return true;
}

TEST_F(LoadJbcProgram, TheByteCodeFormProgramsTheArrayWithTheTextsPinStates) {
  const std::string image = Fixture("isp_v2.jbc");
  ASSERT_FALSE(image.empty());
  Write("prog.jbc", image);
  Write("prog.jam", jtagtest::ProgramText());

  const progtest::RunResult text = RunScript("SYStem.Up\nJTAG.LOADJAM prog.jam /A PROGRAM\nQUIT 0\n");
  ASSERT_EQ(text.exitCode, 0) << text.output;
  ASSERT_NE(text.output.find("Exit code = 0 ... Success"), std::string::npos) << text.output;
  const std::vector<JtagTapModel::Sample> textTrace = TakeTrace();
  ResetDevices();

  const progtest::RunResult r =
      RunScript("SYStem.Up\nJTAG.LOADJBC prog.jbc /A program\n" + WriteResults("out.txt") + "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Exit code = 0 ... Success"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("CRC Error"), std::string::npos) << r.output;
  // The exit code; the byte-code player records no exports.
  EXPECT_EQ(progtest::Lines(Read("out.txt")), (std::vector<std::string>{"0", "[] 0"})) << r.output;
  const std::vector<JtagTapModel::Sample> trace = TakeTrace();
  EXPECT_GT(trace.size(), 400u);
  EXPECT_TRUE(SameTrace(trace, textTrace)) << trace.size() << " clocks against " << textTrace.size();

  std::lock_guard<std::mutex> lock(model_.Mutex());
  for (std::size_t i = 0; i < jtagtest::kImage.size(); ++i)
    EXPECT_EQ(model_.devices[0].array[i], jtagtest::kImage[i]) << i;
  EXPECT_EQ(model_.devices[0].erases, 1);
  EXPECT_EQ(model_.state, ModelState::Idle);  // the final reset
}

TEST_F(LoadJbcProgram, ReportsNameTheFailingInstructionsOffset) {
  // A division by 0 at code offset 10, after an EXIT code of 3 from the
  // run before; a version 2 file without /A; one with a wrong CRC that
  // plays on; a file too short to be byte code.
  const jbcasm::Program divide = jbcasm::Assemble("version 1\npush 7\npush 0\ndiv\npush 0\nexit\n");
  const jbcasm::Program three = jbcasm::Assemble("version 1\npush 3\nexit\n");
  ASSERT_EQ(divide.error, "");
  ASSERT_EQ(three.error, "");
  WriteImage("divide.jbc", divide.image);
  WriteImage("three.jbc", three.image);
  std::vector<std::uint8_t> crc = three.image;
  crc[crc.size() - 1] ^= 1;
  WriteImage("crc.jbc", crc);
  Write("prog.jbc", Fixture("isp_v2.jbc"));
  WriteImage("short.jbc", std::vector<std::uint8_t>(three.image.begin(), three.image.begin() + 40));
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "JTAG.LOADJBC three.jbc\n" + WriteResults("first.txt") +
      "JTAG.LOADJBC prog.jbc\n" + WriteResults("second.txt") +
      "JTAG.LOADJBC prog.jbc /A ERASE\n"
      "JTAG.LOADJBC divide.jbc\n" + WriteResults("third.txt") +
      "JTAG.LOADJBC crc.jbc\n"
      "JTAG.LOADJBC short.jbc\n"
      "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Exit code = 3 ... Device revision is not supported"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No action specified for Jam file. Program terminated."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Action \"ERASE\" is not supported for this Jam file. Program terminated."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Error on line 10: divide by zero."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CRC Error"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error on line 0: file access error."), std::string::npos) << r.output;
  EXPECT_EQ(progtest::Lines(Read("first.txt")), (std::vector<std::string>{"3", "[] 0"}));
  // A version 2 file without /A leaves the exit code of the run before.
  EXPECT_EQ(progtest::Lines(Read("second.txt")), (std::vector<std::string>{"3", "[] 0"}));
  EXPECT_EQ(progtest::Lines(Read("third.txt")), (std::vector<std::string>{"0FFFFFFFFFFFFFFFF", "[] 0"}));
  // The wrong CRC warned and the file played: exit code 3 once more.
  const std::size_t warning = r.output.find("CRC Error");
  EXPECT_NE(r.output.find("Exit code = 3", warning == std::string::npos ? 0 : warning), std::string::npos) << r.output;
}

TEST_F(LoadJbcProgram, TheDiagnosticFormPlaysOnThePortOfTheLastPlay) {
  // Before any play no out port is known: refused.  After JTAG.LOADJBC the
  // diagnostic form without <outaddr> plays on the debug interface's port
  // again; an <outaddr> of 0 is refused.
  Write("prog.jbc", Fixture("isp_v2.jbc"));
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "ON ERROR GOTO refused\n"
      "LOADJBC prog.jbc /A PROGRAM\n"
      "QUIT 3\n"
      "refused:\n"
      "JTAG.LOADJBC prog.jbc /A PROGRAM\n"
      "LOADJBC prog.jbc /A PROGRAM\n"
      "ON ERROR GOTO zero\n"
      "LOADJBC prog.jbc 0 /A PROGRAM\n"
      "QUIT 4\n"
      "zero:\n"
      "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::lock_guard<std::mutex> lock(model_.Mutex());
  EXPECT_EQ(model_.devices[0].erases, 2);
  for (std::size_t i = 0; i < jtagtest::kImage.size(); ++i)
    EXPECT_EQ(model_.devices[0].array[i], jtagtest::kImage[i]) << i;
}

}  // namespace
