// The protocol statistic in the program, headless: a USB full-speed
// recording (made from packets by tests/support/protowave.h) is written as a
// port-analyzer trace file, the real kvnview loads it ("PORT.LOAD") and
// "PORT.PROTOcol.STATistic USB" counts the decoder's events by their list
// texts: every byte of a packet is named by the packet's PID ("#setup",
// "#data0" ...), its SYNC "sync", its end "eop" and the idle line after it
// "gap", so each packet counts once for each of them.  A port-analyzer
// trace has no cycle times: the statistic shows the counts.  It is printed
// with WinPrint.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/protowave_port.h"

namespace {

using protowave::Wave;

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";

using protowave::PortFile;

// The names and counts of a printed statistic of a trace without cycle
// times: a line "<name> <count>.[(...)] *".
std::map<std::string, int> Counts(const std::vector<std::string>& lines) {
  std::map<std::string, int> counts;
  for (const std::string& line : lines) {
    std::stringstream in(line.substr(0, line.find('*')));
    std::string name;
    int n = -1;
    if (line.find('*') == std::string::npos || !(in >> name >> n) || name == "class") continue;
    counts[name] = n;
  }
  return counts;
}

class ProtocolStatisticProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", kConfig);
  }
};

TEST_F(ProtocolStatisticProgram, TheUsbStatisticCountsEachPacketUnderItsPidName) {
  using Packet = std::vector<std::uint8_t>;
  // Two SETUP transactions (token, DATA0, ACK), then an IN answered by NAK.
  const Packet setup = {0x2D, 0x00, 0x10};
  const Packet data = {0xC3, 0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0xDD, 0x94};
  const Packet ack = {0xD2};
  const std::vector<Packet> sent = {setup, data, ack, setup, data, ack, {0x69, 0x81, 0x58}, {0x5A}};
  Wave w(64000000, 1);
  w.Advance(w.Ticks(5e-6));
  for (const Packet& p : sent) protowave::UsbPacket(w, 0, p);
  Write("usb.ad", PortFile(w));
  Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nPORT.LOAD usb.ad\nPRinTer.FILE stat.lst\n"
                 "WinPrint.PORT.PROTOcol.STATistic USB P.0 , P.1\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = progtest::Lines(Read("stat.lst"));
  const std::map<std::string, int> counts = Counts(lines);
  const std::map<std::string, int> expected = {{"#setup", 2}, {"#data0", 2}, {"#ack", 2}, {"#in", 1}, {"#nak", 1},
                                               {"sync", 8},   {"eop", 8},    {"gap", 8}};
  for (const auto& [name, n] : expected) {
    const auto it = counts.find(name);
    ASSERT_NE(it, counts.end()) << name << " in\n" << ::testing::PrintToString(lines);
    EXPECT_EQ(it->second, n) << name;
  }
  EXPECT_EQ(counts.size(), expected.size()) << ::testing::PrintToString(lines);
}

}  // namespace
