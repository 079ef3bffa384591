// The real program over the link to the loopback box emulator, whose JTAG
// port carries the TAP model: JTAG.LOADJAM programs the model's array and
// reports the exit code; scripts read the exit code and the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/jtag/jtag_programs.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/jtag_tap_model.h"
#include "tests/support/link_session.h"
#include "tests/support/peers.h"

namespace {

// What sigrok-cli's jtag decoder reads from a VCD file of the four lines:
// the TAP states (repetitions merged) and the shifted registers as
// "IR TDI 0101..." lines, most significant bit first.
struct Decoded {
  // Stays false when sigrok-cli does not start, times out or fails, which keeps a failed decoder
  // apart from a trace without any states.
  bool ran = false;
  std::vector<std::string> states;
  std::vector<std::string> registers;
};

Decoded DecodeVcd(const std::string& vcd, const std::string& dir) {
  Decoded d;
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before sigrok-cli opens it.
    std::ofstream(dir + "/trace.vcd") << vcd;
  }
  peers::Process sigrok({"sigrok-cli", "-I", "vcd", "-i", dir + "/trace.vcd", "-P", "jtag:tdi=tdi:tdo=tdo:tck=tck:tms=tms",
                         "-A", "jtag"},
                        dir + "/decoded.txt", 120);
  int status = -1;
  if (!sigrok.started() || !sigrok.WaitExit(120000, &status) || status != 0) return d;
  d.ran = true;
  std::istringstream lines(sigrok.Output());
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string text = line.substr(colon + 2);
    if (text.size() > 7 && (text.rfind("IR T", 0) == 0 || text.rfind("DR T", 0) == 0)) {
      // "DR TDI: 1101 (0xd), 4 bits"
      const auto bits = text.find(": ");
      // For the line above, text.substr(0, 6) is "DR TDI", the separator is at 6, and the digits
      // run from 8 to the next space, giving "DR TDI 1101".
      d.registers.push_back(text.substr(0, 6) + " " + text.substr(bits + 2, text.find(' ', bits + 2) - bits - 2));
    } else if (text.find('-') != std::string::npos || text.find('/') != std::string::npos) {
      // State names are told from other annotations by their '-' or '/'. Only neighbours are
      // merged, so a state that is entered again later is listed again.
      if (d.states.empty() || d.states.back() != text) d.states.push_back(text);
    }
  }
  return d;
}

class LoadJamProgram : public progtest::ProgramDirTest {
 protected:
  // The box has to run before cfg.kvn is written, because the file carries the port number that
  // the box listens on.
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_TRUE(box_.Start());
    {
      // The lock covers only the changes to the box and is released at the end of the block,
      // before the files are written.
      auto lock = box_.Lock();
      box_.controller.tap.port = &model_;
      // A debug module and a second controller: a debug interface with JTAG lines.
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
  // Each call overwrites t.cmm, but the box and the model live for the whole test, so clocks,
  // erases and array contents add up over several runs.
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", script);
    progtest::RunOptions options;
    options.args = {"-c", "cfg.kvn,t.cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    return progtest::RunKvnview(options);
  }
  // The script lines that write the results of the last run into out.txt.
  static std::string WriteResults() {
    // Export index 5 is beyond what the programs here export; the brackets make its empty string
    // visible as "[]". Numbers come out in hexadecimal, so the exit code 99 is written as 63.
    return "OPEN #1 out.txt /Create\n"
           "WRITE #1 JAM_EXIT_CODE()\n"
           "WRITE #1 JAM_EXPORT_STRING(0) \" \" JAM_EXPORT_VALUE(0)\n"
           "WRITE #1 JAM_EXPORT_STRING(1) \" \" JAM_EXPORT_VALUE(1)\n"
           "WRITE #1 \"[\" JAM_EXPORT_STRING(5) \"]\"\n"
           "CLOSE #1\n";
  }
  // Declared before box_ and therefore destroyed after it: the box's controller holds a pointer to
  // this model.
  JtagTapModel model_{jtagtest::ModelChain()};
  LinkBoxEmulator box_;
};

TEST_F(LoadJamProgram, ProgramsTheArrayAndScriptsReadTheResult) {
  Write("prog.jam", jtagtest::ProgramText());
  const progtest::RunResult r = RunScript("SYStem.Up\nJTAG.LOADJAM prog.jam /A PROGRAM\n" + WriteResults() + "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Exit code = 0 ... Success"), std::string::npos) << r.output;
  const std::vector<std::string> lines = progtest::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 4u) << Read("out.txt") << r.output;
  EXPECT_EQ(lines[0], "0");
  EXPECT_EQ(lines[1], "IDCODE 1234A0DD");
  EXPECT_EQ(lines[2], "WORDS 4");
  EXPECT_EQ(lines[3], "[]");
  // Held to the end of the test, since the states, scans and trace read further down belong to the
  // same model.
  std::lock_guard<std::mutex> lock(model_.Mutex());
  // The program text lists its words last first, yet WORDS[i] equals kImage[i]. Each scan carries
  // the address in the low byte and the word above it: for i = 1 that is 0xBEEF01.
  for (std::size_t i = 0; i < jtagtest::kImage.size(); ++i) EXPECT_EQ(model_.devices[0].array[i], jtagtest::kImage[i]) << i;
  EXPECT_EQ(model_.devices[0].erases, 1);
  EXPECT_EQ(model_.state, ModelState::Idle);  // the final reset

  // The pin trace, decoded by sigrok-cli: the same walk and the same scans.
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  const Decoded d = DecodeVcd(model_.Vcd(), dir_);
  ASSERT_TRUE(d.ran);
  std::vector<std::string> walk;
  // Indexed by the numeric value of ModelState, so the order has to follow the enumerators, and
  // the spelling has to match the decoder's output exactly.
  static const char* const kNames[16] = {
      "TEST-LOGIC-RESET", "RUN-TEST/IDLE", "SELECT-DR-SCAN", "CAPTURE-DR", "SHIFT-DR", "EXIT1-DR",
      "PAUSE-DR",         "EXIT2-DR",      "UPDATE-DR",      "SELECT-IR-SCAN", "CAPTURE-IR", "SHIFT-IR",
      "EXIT1-IR",         "PAUSE-IR",      "EXIT2-IR",       "UPDATE-IR"};
  for (ModelState s : model_.states)
    if (walk.empty() || walk.back() != kNames[static_cast<int>(s)]) walk.push_back(kNames[static_cast<int>(s)]);
  // The decoder counts its states from the first reset that five TMS bits reach.
  std::vector<std::string> decoded = d.states;
  const auto reset = std::find(decoded.begin(), decoded.end(), "TEST-LOGIC-RESET");
  // Must stop the test here: with no reset found, the erase below would empty the decoded list and
  // hide the reason for the mismatch.
  ASSERT_NE(reset, decoded.end());
  decoded.erase(decoded.begin(), reset);
  // Needs no assertion of its own: without a reset the model's walk would become empty and differ
  // from the decoded one, which starts with a reset.
  const auto ours = std::find(walk.begin(), walk.end(), "TEST-LOGIC-RESET");
  walk.erase(walk.begin(), ours);
  EXPECT_EQ(decoded, walk);
  std::vector<std::string> scans;
  for (const JtagTapModel::Scan& scan : model_.scans) {
    // A pass through the scan states that shifted no bits has no register value to compare with
    // the decoder's lines.
    if (scan.tdi.empty()) continue;
    for (const char* line : {"TDI", "TDO"}) {
      const auto& bits = line[2] == 'I' ? scan.tdi : scan.tdo;
      std::string text = std::string(scan.ir ? "IR " : "DR ") + line + " ";
      // The bits are stored in shift order and the decoder prints the most significant first, so
      // they are read backwards: 1, 0, 1, 1 becomes "1101".
      for (auto it = bits.rbegin(); it != bits.rend(); ++it) text += static_cast<char>('0' + *it);
      scans.push_back(text);
    }
  }
  EXPECT_EQ(d.registers, scans);
  // Among them the first device's IDCODE behind the BYPASS bit.
  EXPECT_NE(std::find(d.registers.begin(), d.registers.end(), "DR TDO 00010010001101001010000011011101" "0"),
            d.registers.end());
}

TEST_F(LoadJamProgram, ErrorsKeepTheExportsAndSetTheExitCodeToMinusOne) {
  Write("bad.jam", "EXPORT \"first\", 7;\nEXPORT \"second\", 8;\nGOTO NOWHERE;\n");
  Write("stapl.jam", jtagtest::ProgramText());
  Write("exit.jam", "EXIT 99;\n");
  // exit.jam runs before each failing case to set a known code of 99. After bad.jam the code must
  // have changed to -1; after stapl.jam without an action it must still be 99, which more.txt
  // shows as 63. The script goes on after every failed play, so it still reaches QUIT 0.
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "JTAG.LOADJAM exit.jam\n"
      "JTAG.LOADJAM bad.jam\n" +
      WriteResults() +
      "JTAG.LOADJAM exit.jam\n"
      "JTAG.LOADJAM stapl.jam\n"
      "OPEN #1 more.txt /Create\nWRITE #1 JAM_EXIT_CODE()\nCLOSE #1\n"
      "JTAG.LOADJAM stapl.jam /A VERIFY\n"
      "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Exit code = 99 ... Unknown exit code"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error on line 3: undefined symbol."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No action specified for Jam file. Program terminated."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Action \"VERIFY\" is not supported for this Jam file. Program terminated."),
            std::string::npos)
      << r.output;
  const std::vector<std::string> lines = progtest::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 4u) << r.output;
  // Sixteen F digits are -1 in 64 bits; a value that begins with a letter digit is written with a
  // 0 in front.
  EXPECT_EQ(lines[0], "0FFFFFFFFFFFFFFFF");  // -1
  EXPECT_EQ(lines[1], "first 7");
  EXPECT_EQ(lines[2], "second 8");
  // A STAPL file without /A leaves the exit code of the run before.
  EXPECT_EQ(progtest::Lines(Read("more.txt")), std::vector<std::string>{"63"});
}

TEST_F(LoadJamProgram, WrongCrcWarnsAndPlays) {
  // The CRC statement stands after EXIT, and its value does not match the text. The exit code 2
  // expected below shows that the mismatch did not stop the play.
  Write("crc.jam", "EXIT 2;\n CRC 0000;\n");
  const progtest::RunResult r = RunScript("SYStem.Up\nJTAG.LOADJAM crc.jam\nQUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("CRC Error"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Exit code = 2 ... Unrecognized device"), std::string::npos) << r.output;
}

TEST_F(LoadJamProgram, DiagnosticRowsTakePortArgumentsAndKeepThem) {
  Write("idle.jam", "STATE IDLE;\nEXIT 0;\n");
  // No port given yet: the diagnostic form refuses.
  progtest::RunResult r = RunScript("SYStem.Up\nLOADJAM idle.jam\nQUIT 0\n");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("t.cmm, line 2:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Exit code"), std::string::npos) << r.output;
  {
    // The block frees the mutex before the next run, in which the model has to be clocked again.
    std::lock_guard<std::mutex> lock(model_.Mutex());
    EXPECT_EQ(model_.clocks, 0u);
  }
  // After JTAG.LOADJAM the diagnostic form plays on the JTAG port again;
  // with <outaddr> it goes to that module port.
  r = RunScript(
      "SYStem.Up\nJTAG.LOADJAM idle.jam\nLOADJAM idle.jam\nLOADJAM idle.jam 0x200010 /D DO_X=1\n"
      "JTAG.LOADJAM\nQUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  {
    std::lock_guard<std::mutex> lock(model_.Mutex());
    // idle.jam plays three times at 13 clocks each. Only the first two plays reach the model,
    // which makes 26; the bare JTAG.LOADJAM adds none.
    EXPECT_EQ(model_.clocks, 2u * (7 + 6));  // STATE IDLE from unknown, then the final reset
  }
  auto lock = box_.Lock();
  std::size_t moduleClocks = 0;
  // Lengths are summed over all matching shifts, so the check does not depend on how many pieces
  // the play was sent in. The third play accounts for the 13 clocks.
  for (const FakeController::JtagShift& s : box_.controller.jtagShifts)
    if (s.code == 212 && s.target == 0x200010) moduleClocks += s.length;
  EXPECT_EQ(moduleClocks, 13u);
}

TEST_F(LoadJamProgram, DefinesAreRefusedBeyondTheirSlots) {
  Write("idle.jam", "EXIT 0;\n");
  std::string many = "JTAG.LOADJAM idle.jam";
  // Builds V0=1 to V10=1, eleven defines, one more than is accepted; the whole command is refused
  // and nothing plays.
  for (int i = 0; i < 11; ++i) many += " /D V" + std::to_string(i) + "=1";
  progtest::RunResult r = RunScript("SYStem.Up\n" + many + "\nQUIT 0\n");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("t.cmm, line 2:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Exit code"), std::string::npos) << r.output;
  // The limit applies to the whole define: "X=" with 98 digits makes 100 characters and is
  // refused, while 97 digits make 99 and pass in the run below.
  r = RunScript("SYStem.Up\nJTAG.LOADJAM idle.jam /D X=" + std::string(98, '1') + "\nQUIT 0\n");
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Exit code"), std::string::npos) << r.output;
  r = RunScript("SYStem.Up\nJTAG.LOADJAM idle.jam /D X=" + std::string(97, '1') + " /M 9000 /R\nQUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Exit code = 0 ... Success"), std::string::npos) << r.output;
  // Without /D the list is DO_PROGRAM=1 and DO_VERIFY=1; one /D replaces both.
  Write("list.jam", "INTEGER DO_PROGRAM = 7;\nINTEGER DO_VERIFY = 7;\nEXPORT \"p\", DO_PROGRAM;\n"
                    "EXPORT \"v\", DO_VERIFY;\nEXIT 0;\n");
  // Both variables start at 7 in the file, so a 1 can come only from the default list. In the
  // second play do_verify matches DO_VERIFY despite its case and sets -3, while DO_PROGRAM keeps
  // its 7 because the default list is gone.
  r = RunScript("SYStem.Up\nJTAG.LOADJAM list.jam\n" + WriteResults() +
                "JTAG.LOADJAM list.jam /D do_verify=-3\nOPEN #1 more.txt /Create\n"
                "WRITE #1 JAM_EXPORT_VALUE(0) \" \" JAM_EXPORT_VALUE(1)\nCLOSE #1\nQUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = progtest::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 4u) << r.output;
  EXPECT_EQ(lines[1], "p 1");
  EXPECT_EQ(lines[2], "v 1");
  // The last digits FD are -3 in 64-bit two's complement: -1 ends in FF, and two less is FD.
  EXPECT_EQ(progtest::Lines(Read("more.txt")), std::vector<std::string>{"7 0FFFFFFFFFFFFFFFD"}) << r.output;
}

}  // namespace
