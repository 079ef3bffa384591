// The built-in protocol decoders in the program, headless, against a peer:
// the test makes waveforms from byte lists (tests/support/protowave.h),
// writes them as port-analyzer trace files, and the real kvnview loads each
// ("PORT.LOAD") and decodes it ("PORT.PROTOcol.EXPORT", or the protocol
// list printed with WinPrint).  The same samples go to sigrok-cli through
// its generic binary input; the bytes, frames, addresses, scans and packets
// that kvnview shows must be those the test sent and those sigrok-cli
// annotates.  Without sigrok-cli the peer's half is skipped.  At the end
// a program cross-compiled with -O2 (fixtures/bitbang.c) bit-bangs a serial
// line and an I2C write on the port-register plug-in of the simulator
// (tests/trace_port/plugins/portreg_plugin.c), and the port analyzer's
// recording of them decodes to what it sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/protowave_port.h"

namespace {

using protowave::Wave;

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";

using protowave::PortFile;

bool HavePeer() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// The output of a command (standard output only).
std::string Capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) out.append(chunk.data(), n);
  return out;
}

// The annotation texts of sigrok-cli's decoders over the samples (the part
// after "<decoder>-1: ").
std::vector<std::string> Peer(const std::string& samples, const Wave& w, const std::string& decoders,
                              const std::string& annotations) {
  std::ostringstream command;
  command << "sigrok-cli -I binary:numchannels=8:samplerate=" << w.rate() << " -i " << samples << " -P " << decoders
          << " -A " << annotations << " 2>/dev/null";
  std::vector<std::string> out;
  for (const std::string& line : progtest::Lines(Capture(command.str()))) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) out.push_back(line.substr(colon + 2));
  }
  return out;
}

std::vector<std::string> Matches(const std::vector<std::string>& lines, const std::regex& pattern, int group = 1) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) out.push_back(m[group].str());
  }
  return out;
}

std::string Hex(unsigned v, int digits = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, v);
  return text;
}

class ProtocolDecodeProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", kConfig);
  }

  // Writes the wave as "<name>.ad" and "<name>.bin" and runs the lines
  // after loading the trace file; the lines the program wrote to out.
  std::vector<std::string> Decode(const std::string& name, const Wave& w, const std::string& lines,
                                  const std::string& out) {
    Write(name + ".ad", PortFile(w));
    Write(name + ".bin", w.Samples());
    std::remove((dir_ + "/" + out).c_str());
    Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nPORT.LOAD " + name + ".ad\nPRinTer.FILE " + out + "\n" +
                       lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return progtest::Lines(Read(out));
  }
  std::string Samples(const std::string& name) const { return dir_ + "/" + name + ".bin"; }
};

// ---- ASYNC --------------------------------------------------------------------------------------

TEST_F(ProtocolDecodeProgram, AsyncCharactersAgreeWithThePeer) {
  struct Case {
    protowave::UartFormat format;
    const char* arguments;  // after the channel
    const char* peer;       // options of the peer's decoder
  };
  const std::vector<Case> cases = {
      {{9600, 8, 0, 1}, "9600.", "baudrate=9600"},
      {{115200, 8, 2, 1}, "115200. + EVEN 8 1STOP", "baudrate=115200:parity=even"},
      {{57600, 7, 1, 2}, "57600. + ODD 7 2STOP", "baudrate=57600:data_bits=7:parity=odd:stop_bits=2.0"},
      {{1000000, 8, 0, 2}, "1000000. + NONE 8 2STOP", "baudrate=1000000:stop_bits=2.0"},
  };
  const std::vector<std::uint8_t> bytes = {'k', 'v', 'n', 0x00, 0x7F, 0x55, 0x0A, 0x41};
  const bool peer = HavePeer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Wave w(16000000, 1);
    protowave::Uart(w, 0, bytes, c.format);
    const std::vector<std::string> list =
        Decode("uart", w, std::string("WinPrint.PORT.PROTOcol.List ASYNC P.0 ") + c.arguments + "\n", "uart.lst");
    std::vector<std::string> expected;
    for (std::uint8_t b : bytes) expected.push_back(Hex(b & ((1u << c.format.dataBits) - 1)));
    // Each character on the record of its start bit, without errors.
    EXPECT_EQ(Matches(list, std::regex("Hex: ([0-9a-f]{2}) ")), expected) << ::testing::PrintToString(list);
    for (const std::string& line : list) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    if (!peer) continue;
    const std::vector<std::string> annotated =
        Peer(Samples("uart"), w, std::string("uart:rx=0:") + c.peer, "uart=rx-data");
    std::vector<std::string> lower;
    for (const std::string& a : annotated) lower.push_back(a.size() == 2 ? Hex(static_cast<unsigned>(std::stoul(a, nullptr, 16))) : a);
    EXPECT_EQ(lower, expected);
  }
}

// ---- I2C ----------------------------------------------------------------------------------------

TEST_F(ProtocolDecodeProgram, I2cTransfersAgreeWithThePeer) {
  using namespace protowave;
  // A write, a read with a repeated start, a NACK on the last read byte,
  // and an address that nobody acknowledges.
  const std::vector<I2cOp> ops = {I2cStart(), I2cByte(0xA0), I2cByte(0x10), I2cByte(0x5A), I2cStop(),
                                  I2cStart(), I2cByte(0xA0), I2cByte(0x10), I2cStart(),    I2cByte(0xA1),
                                  I2cByte(0x33), I2cByte(0xC4, false), I2cStop(), I2cStart(), I2cByte(0x7E, false),
                                  I2cStop()};
  Wave w(10000000, 3);
  I2c(w, 0, ops, 100000);
  const std::vector<std::string> exported =
      Decode("i2c", w, "PORT.PROTOcol.EXPORT I2C P.0 , P.1 " + dir_ + "/i2c.txt\n", "i2c.txt");
  std::vector<std::string> expected;
  std::vector<std::string> peerExpected;
  int number = 0;
  bool afterStart = false;
  for (const I2cOp& op : ops) {
    switch (op.kind) {
      case I2cOp::Start:
        expected.push_back("-- Start Condition ----");
        peerExpected.push_back(afterStart ? "Start repeat" : "Start");
        afterStart = true;
        break;
      case I2cOp::Stop:
        expected.push_back("-- Stop Condition -----");
        peerExpected.push_back("Stop");
        afterStart = false;
        break;
      case I2cOp::Byte: {
        // A NACK before a stop is no missed acknowledge.
        std::string line = Hex(op.value) + " Data #" + Hex(static_cast<unsigned>(number++), 1);
        expected.push_back(op.ack ? line + " - ack" : line);
        peerExpected.push_back(Hex(op.value));
        peerExpected.push_back(op.ack ? "ACK" : "NACK");
        break;
      }
    }
  }
  EXPECT_EQ(exported, expected);
  if (!HavePeer()) return;
  // The peer shows an address byte as its 7-bit address and direction.
  std::vector<std::string> annotated;
  for (const std::string& a :
       Peer(Samples("i2c"), w, "i2c:scl=0:sda=1", "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write")) {
    if (a == "Read" || a == "Write") continue;  // the direction of the address before it
    std::smatch m;
    if (std::regex_match(a, m, std::regex("Address (read|write): ([0-9A-F]+)"))) {
      annotated.push_back(Hex(static_cast<unsigned>(std::stoul(m[2], nullptr, 16) << 1 | (m[1] == "read" ? 1 : 0))));
    } else if (std::regex_match(a, m, std::regex("Data (read|write): ([0-9A-F]+)"))) {
      annotated.push_back(Hex(static_cast<unsigned>(std::stoul(m[2], nullptr, 16))));
    } else {
      annotated.push_back(a);
    }
  }
  EXPECT_EQ(annotated, peerExpected);
}

}  // namespace

namespace {

// ---- CAN ----------------------------------------------------------------------------------------

// The frames in the text of a list: identifier (with its extension),
// remote flag and data bytes.
struct Frame {
  std::uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  std::vector<std::uint8_t> data;
  bool operator==(const Frame&) const = default;
};
std::string Show(const std::vector<Frame>& frames) {
  std::ostringstream out;
  for (const Frame& f : frames) {
    out << "\n" << std::hex << f.id << (f.extended ? "x" : "") << (f.remote ? " remote" : "") << " [";
    for (std::uint8_t b : f.data) out << " " << static_cast<unsigned>(b);
    out << " ]";
  }
  return out.str();
}

TEST_F(ProtocolDecodeProgram, CanFramesAgreeWithThePeer) {
  const std::vector<protowave::CanFrame> sent = {
      {0x123, false, false, 2, {0x11, 0x22}},
      {0x1ABCDE0F, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0x6FF, false, true, 0, {}},
      {0x00000ABC, true, true, 0, {}},
      {0x000, false, false, 3, {0x00, 0xFF, 0x00}},  // stuff bits in every field
      // A remote frame with a length: kvnview reads no data (the peer's
      // decoder reads the length's bytes, so it is not asked).
      {0x555, false, true, 3, {}},
  };
  Wave w(16000000, 1);
  protowave::Can(w, 0, sent, 500000);
  const std::vector<std::string> list = Decode("can", w, "WinPrint.PORT.PROTOcol.List CAN P.0 500000.\n", "can.lst");
  std::vector<Frame> frames;
  for (const std::string& line : list) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("([0-9a-f]+) Ident\\. 11 bit"))) {
      frames.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), false, false, {}});
    } else if (frames.empty()) {
      continue;
    } else if (std::regex_search(line, m, std::regex("([0-9a-f]+) Ident\\. 18 bit"))) {
      frames.back().id = frames.back().id << 18 | static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
      frames.back().extended = true;
    } else if (line.find("RTR -> Remote Frame") != std::string::npos) {
      frames.back().remote = true;
    } else if (std::regex_search(line, m, std::regex("([0-9a-f]{2}) Data #"))) {
      frames.back().data.push_back(static_cast<std::uint8_t>(std::stoul(m[1], nullptr, 16)));
    }
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  }
  std::vector<Frame> expected;
  for (const protowave::CanFrame& f : sent) expected.push_back({f.id, f.extended, f.remote, f.data});
  EXPECT_EQ(frames, expected) << Show(frames) << "\n" << ::testing::PrintToString(list);
  if (!HavePeer()) return;
  std::vector<Frame> annotated;
  for (const std::string& a :
       Peer(Samples("can"), w, "can:can_rx=0:nominal_bitrate=500000", "can=sof:id:full-id:rtr:data:warnings")) {
    std::smatch m;
    if (a == "Start of frame") {
      annotated.emplace_back();
    } else if (annotated.empty() || annotated.size() == sent.size()) {
      continue;
    } else if (std::regex_match(a, m, std::regex("(Full )?Identifier: [0-9]+ \\(0x([0-9a-f]+)\\)"))) {
      annotated.back().id = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
      annotated.back().extended = m[1].matched;
    } else if (a == "Remote transmission request: remote frame") {
      annotated.back().remote = true;
    } else if (std::regex_match(a, m, std::regex("Data byte [0-9]+: 0x([0-9a-f]+)"))) {
      annotated.back().data.push_back(static_cast<std::uint8_t>(std::stoul(m[1], nullptr, 16)));
    } else if (a.find("Remote transmission") == std::string::npos) {
      ADD_FAILURE() << a;
    }
  }
  expected.pop_back();  // the remote frame with a length
  annotated.pop_back();
  EXPECT_EQ(annotated, expected) << Show(annotated);
}

}  // namespace

namespace {

// ---- JTAG ---------------------------------------------------------------------------------------

// A scan: instruction register or not, and its TDI and TDO bits as texts,
// the first shifted bit first.
struct Scan {
  bool ir = false;
  std::string tdi;
  std::string tdo;
  bool operator==(const Scan&) const = default;
};
void PrintTo(const Scan& s, std::ostream* out) { *out << (s.ir ? "IR " : "DR ") << s.tdi << "/" << s.tdo; }

// The TAP controller: the next state by state code for TMS 0 and 1.
constexpr int kNext[16][2] = {{2, 5}, {3, 5}, {2, 1}, {3, 0}, {14, 15}, {12, 7}, {2, 1}, {6, 4},
                              {10, 13}, {11, 13}, {10, 9}, {11, 8}, {12, 7}, {12, 7}, {10, 9}, {12, 15}};
constexpr const char* kStateNames[16] = {"EXIT2-DR", "EXIT1-DR", "SHIFT-DR", "PAUSE-DR", "SELECT-IR-SCAN",
                                         "UPDATE-DR", "CAPTURE-DR", "SELECT-DR-SCAN", "EXIT2-IR", "EXIT1-IR",
                                         "SHIFT-IR", "PAUSE-IR", "RUN-TEST/IDLE", "UPDATE-IR", "CAPTURE-IR",
                                         "TEST-LOGIC-RESET"};

// The scans of the clocks from Test-Logic-Reset, from each Capture to its
// Update: the bits of the clocks in Shift.  The peer's decoder takes the
// bits of the clocks in Shift and in Exit1 and drops the last one it took
// when the scan reaches Update (peer true gives its view).
std::vector<Scan> Scans(const std::vector<protowave::JtagClock>& clocks, bool peer) {
  std::vector<Scan> scans;
  bool open = false;
  int state = 15;
  for (const protowave::JtagClock& c : clocks) {
    const int next = kNext[state][c.tms];
    if (state == 6 || state == 14) {
      scans.push_back({state == 14, "", ""});
      open = true;
    }
    const bool shift = state == 2 || state == 10;
    const bool exit1 = state == 1 || state == 9;
    if (open && (shift || (peer && exit1))) {
      scans.back().tdi += static_cast<char>('0' + c.tdi);
      scans.back().tdo += static_cast<char>('0' + c.tdo);
    }
    if (open && (next == 5 || next == 13)) {
      if (peer && !scans.back().tdi.empty()) {
        scans.back().tdi.pop_back();
        scans.back().tdo.pop_back();
      }
      open = false;
    }
    state = next;
  }
  if (open) scans.pop_back();
  return scans;
}

TEST_F(ProtocolDecodeProgram, JtagScansOfRandomTmsSequencesAgreeWithThePeer) {
  std::mt19937 random(141);
  std::vector<protowave::JtagClock> clocks;
  for (int i = 0; i < 5; ++i) clocks.push_back({1, 0, 0});
  for (int i = 0; i < 600; ++i)
    clocks.push_back({random() % 10 < 3 ? 1 : 0, static_cast<int>(random() & 1), static_cast<int>(random() & 1)});
  // The last scan ends.
  for (int i = 0; i < 5; ++i) clocks.push_back({1, 0, 0});
  Wave w(10000000, 0);
  protowave::Jtag(w, 0, clocks);
  const std::string channels = "P.0 , P.1 , P.2 , P.3";
  const std::vector<std::string> exported =
      Decode("jtag", w, "PORT.PROTOcol.EXPORT JTAG " + channels + " " + dir_ + "/jtag.txt\n", "jtag.txt");
  // "\t { ir, count, { TDI bytes, 0x00 }, {TDO bytes, 0x00 } },", bit 0
  // of the first byte shifted first.
  std::vector<Scan> scans;
  const std::regex line("^\t \\{ ([01]), ([0-9]+), \\{ ((?:0x[0-9a-f]{2}, )*)0x00 \\}, \\{((?:0x[0-9a-f]{2}, )*)0x00 \\} \\},$");
  const auto bits = [](const std::string& bytes, int count) {
    std::string out;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 6) {
      const auto b = std::stoul(bytes.substr(at + 2, 2), nullptr, 16);
      for (int k = 0; k < 8; ++k) out += static_cast<char>('0' + ((b >> k) & 1));
    }
    return out.substr(0, static_cast<std::size_t>(count));
  };
  for (const std::string& text : exported) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    const int count = std::stoi(m[2]);
    scans.push_back({m[1] == "1", bits(m[3], count), bits(m[4], count)});
  }
  const std::vector<Scan> expected = Scans(clocks, false);
  ASSERT_GT(expected.size(), 20u);
  EXPECT_EQ(scans, expected);
  // The TAP state of each clock as the list shows it, after the reset.
  const std::vector<std::string> list = Decode("jtag", w, "WinPrint.PORT.PROTOcol.List JTAG " + channels + "\n", "jtag.lst");
  std::vector<std::string> states;
  for (std::string name : Matches(list, std::regex("TMS=[01] TDI=[01] TDO=[01] +(\\S+)\\s*$"))) {
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    states.push_back(name);
  }
  ASSERT_EQ(states.size(), clocks.size());
  std::vector<std::string> walked;
  int state = 15;
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    if (k >= 5) walked.push_back(kStateNames[state]);
    state = kNext[state][clocks[k].tms];
  }
  EXPECT_EQ(std::vector<std::string>(states.begin() + 5, states.end()), walked);
  if (!HavePeer()) return;
  // The peer names the state each clock enters and shows a scan's bits
  // with the first shifted bit last.
  std::vector<std::string> entered;
  std::vector<Scan> annotated;
  for (const std::string& a : Peer(Samples("jtag"), w, "jtag:tck=0:tms=1:tdi=2:tdo=3", "jtag")) {
    std::smatch m;
    if (std::regex_match(a, m, std::regex("([DI])R (TDI|TDO): ([01]*) .*"))) {
      const std::string last = m[3].str();
      const std::string first(last.rbegin(), last.rend());
      if (m[2] == "TDI") {
        annotated.push_back({m[1] == "I", first, ""});
      } else if (!annotated.empty()) {
        annotated.back().tdo = first;
      }
    } else if (std::regex_match(a, std::regex("[A-Z][A-Z0-9/-]+"))) {
      entered.push_back(a);
    }
  }
  // (The state the last clock enters is not annotated.)
  ASSERT_EQ(entered.size(), clocks.size() - 1);
  EXPECT_EQ(std::vector<std::string>(entered.begin() + 5, entered.end()),
            std::vector<std::string>(walked.begin() + 1, walked.end()));
  EXPECT_EQ(annotated, Scans(clocks, true));
}

}  // namespace

namespace {

// ---- USB ----------------------------------------------------------------------------------------

using Packet = std::vector<std::uint8_t>;  // PID and the bytes after it

// The packets of a USB protocol list: the PID line (" -- 2d #setup")
// starts one, the numbered byte lines (" 00 00") follow; a bus reset is
// the packet {}.
std::vector<Packet> ListedPackets(const std::vector<std::string>& list) {
  std::vector<Packet> packets;
  for (const std::string& line : list) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("^\\S+\\s+-- ([0-9a-f]{2}) #"))) {
      packets.push_back({static_cast<std::uint8_t>(std::stoul(m[1], nullptr, 16))});
    } else if (std::regex_search(line, m, std::regex("^\\S+\\s+[0-9a-f]{2} ([0-9a-f]{2})\\s*$")) && !packets.empty()) {
      packets.back().push_back(static_cast<std::uint8_t>(std::stoul(m[1], nullptr, 16)));
    } else if (line.find("BUS RESET") != std::string::npos) {
      packets.emplace_back();
    }
    EXPECT_EQ(line.find("error"), std::string::npos) << line;
  }
  return packets;
}

TEST_F(ProtocolDecodeProgram, UsbFullSpeedPacketsAgreeWithThePeer) {
  // A SETUP transaction (token, DATA0 with a GET_DESCRIPTOR request, ACK),
  // a bus reset, and an empty DATA1 and its ACK.
  const std::vector<Packet> sent = {
      {0x2D, 0x00, 0x10}, {0xC3, 0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0xDD, 0x94}, {0xD2}, {},
      {0x4B, 0x00, 0x00}, {0xD2}};
  Wave w(64000000, 1);
  w.Advance(w.Ticks(5e-6));
  for (const Packet& p : sent) {
    if (p.empty()) {
      protowave::UsbReset(w, 0, 10e-6);
    } else {
      protowave::UsbPacket(w, 0, p);
    }
  }
  const std::vector<std::string> list = Decode("usb", w, "WinPrint.PORT.PROTOcol.List USB P.0 , P.1\n", "usb.lst");
  EXPECT_EQ(ListedPackets(list), sent) << ::testing::PrintToString(list);
  if (!HavePeer()) return;
  // The peer names the PID and the fields after it.
  std::vector<Packet> annotated;
  unsigned token = 0;
  int tokenBits = 0;
  const auto field = [&](unsigned value, int bits) {
    token |= value << tokenBits;
    tokenBits += bits;
    if (tokenBits == 16) {
      annotated.back().push_back(static_cast<std::uint8_t>(token));
      annotated.back().push_back(static_cast<std::uint8_t>(token >> 8));
    }
  };
  const std::map<std::string, std::uint8_t> pids = {{"SETUP", 0x2D}, {"DATA0", 0xC3}, {"DATA1", 0x4B}, {"ACK", 0xD2}};
  for (const std::string& a : Peer(Samples("usb"), w, "usb_signalling:dp=0:dm=1:signalling=full-speed,usb_packet",
                                   "usb_signalling=reset,usb_packet=pid:addr:ep:crc5-ok:data:crc16-ok")) {
    std::smatch m;
    if (a == "Reset") {
      annotated.emplace_back();
    } else if (std::regex_match(a, m, std::regex("PID: ([A-Z0-9]+)"))) {
      annotated.push_back({pids.count(m[1]) ? pids.at(m[1]) : std::uint8_t{0}});
      token = 0;
      tokenBits = 0;
    } else if (annotated.empty()) {
      continue;
    } else if (std::regex_match(a, m, std::regex("(?:ADDR|Address): ([0-9]+)"))) {
      field(static_cast<unsigned>(std::stoul(m[1])), 7);
    } else if (std::regex_match(a, m, std::regex("(?:EP|Endpoint): ([0-9]+)"))) {
      field(static_cast<unsigned>(std::stoul(m[1])), 4);
    } else if (std::regex_match(a, m, std::regex("CRC5: 0x([0-9A-Fa-f]+)"))) {
      field(static_cast<unsigned>(std::stoul(m[1], nullptr, 16)), 5);
    } else if (std::regex_match(a, m, std::regex("Databyte: ([0-9A-F]{2})"))) {
      annotated.back().push_back(static_cast<std::uint8_t>(std::stoul(m[1], nullptr, 16)));
    } else if (std::regex_match(a, m, std::regex("CRC16: 0x([0-9A-F]{4})"))) {
      const auto crc = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
      annotated.back().push_back(static_cast<std::uint8_t>(crc));
      annotated.back().push_back(static_cast<std::uint8_t>(crc >> 8));
    } else {
      ADD_FAILURE() << a;
    }
  }
  EXPECT_EQ(annotated, sent);
}

// A low-speed packet after a PRE (the peer does not follow that switch of
// speed): the bytes as sent, with its own SYNC.
TEST_F(ProtocolDecodeProgram, UsbLowSpeedPacketAfterPreShowsItsBytes) {
  Wave w(64000000, 1);
  w.Advance(w.Ticks(5e-6));
  protowave::UsbPacket(w, 0, {0x3C}, 0, 4);
  protowave::UsbPacket(w, 0, {0x69, 0x81, 0x58}, 2, 8, protowave::kUsbLowSpeed, 0);
  protowave::UsbPacket(w, 0, {0x5A});
  const std::vector<std::string> list = Decode("usbls", w, "WinPrint.PORT.PROTOcol.List USB P.0 , P.1\n", "usb.lst");
  EXPECT_EQ(ListedPackets(list), (std::vector<Packet>{{0x3C}, {0x69, 0x81, 0x58}, {0x5A}}))
      << ::testing::PrintToString(list);
  EXPECT_EQ(Matches(list, std::regex("-- 80 (sync)")).size(), 3u);
}

}  // namespace

namespace {

// ---- A program that bit-bangs the lines ------------------------------------------------------

const std::string kPortPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/portregplugin.so";
const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/";

std::uint64_t Le(const std::string& bytes, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
  return v;
}

TEST_F(ProtocolDecodeProgram, ABitBangingProgramsLinesDecodeToWhatItSent) {
  // The program runs; the port analyzer records the plug-in's ports (port 0
  // is channel 24) and the I2C write is decoded from the recording.
  Write("run.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "AREA.OPEN A000 sim.log\n"
        "Data.LOAD.Elf " + kFixtures + "bitbang.elf\n"
        "SIM.LOAD " + kPortPlugin + " 0x20000000 0. 8.\n"
        "PORT.OFF\n"
        "Register.Set PC 0x10000000\n"
        "Break.Set bitbang_done\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "PORT.SAVE port.ad\n"
        "PORT.PROTOcol.EXPORT I2C P.25 , P.26 " + dir_ + "/i2c.txt\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("run.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("sim.log");
  const std::vector<std::string> i2c = {"-- Start Condition ----", "a0 Data #0 - ack", "12 Data #1 - ack",
                                        "34 Data #2 - ack", "-- Stop Condition -----"};
  EXPECT_EQ(progtest::Lines(Read("i2c.txt")), i2c);

  // The bit time of the serial line: the program writes every bit in the
  // same time, as the plug-in saw it (in ps).
  const std::string log = Read("sim.log");
  const std::regex write("portreg ([0-9a-f]+) ([0-9]+)");
  std::vector<std::uint64_t> times;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), write); it != std::sregex_iterator(); ++it)
    times.push_back(std::stoull((*it)[2]));
  ASSERT_GT(times.size(), 80u) << log;
  std::vector<std::uint64_t> steps;
  for (std::size_t i = 1; i < 80; ++i) steps.push_back(times[i] - times[i - 1]);
  std::sort(steps.begin(), steps.end());
  const std::uint64_t bitPs = steps[steps.size() / 2];
  const auto baud = static_cast<long long>(1e12 / static_cast<double>(bitPs) + 0.5);

  // The saved recording, loaded, shows the characters on the serial line.
  Write("list.cmm", "ON ERROR GOTO failed\nSYStem.Up\nPORT.LOAD port.ad\nPRinTer.FILE async.lst\n"
                    "WinPrint.PORT.PROTOcol.List ASYNC P.24 " + std::to_string(baud) + ".\n"
                    "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult listed = Run("list.cmm");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  const std::vector<std::string> text = {"6b", "76", "6e", "0d", "0a"};  // "kvn\r\n"
  EXPECT_EQ(Matches(progtest::Lines(Read("async.lst")), std::regex("Hex: ([0-9a-f]{2}) ")), text) << Read("async.lst");

  if (!HavePeer()) return;
  // The saved records (time, then the channel word with port 0 in bit 24)
  // as samples of 1 us for the peer.
  const std::string file = Read("port.ad");
  ASSERT_GE(file.size(), kPortFileHeadSize);
  const std::uint64_t count = Le(file, 68, 4);
  ASSERT_EQ(file.size(), kPortFileHeadSize + kPortFileRecordSize * count);
  Wave samples(1000000, 7);
  const std::int64_t first = static_cast<std::int64_t>(Le(file, kPortFileHeadSize, 8));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = kPortFileHeadSize + kPortFileRecordSize * i;
    const auto time = static_cast<std::int64_t>(Le(file, at, 8));
    const auto levels = static_cast<std::uint32_t>(Le(file, at + 8, 4) >> 24);
    samples.AdvanceTo((time - first) / samples.Period());
    for (int c = 0; c < 3; ++c) samples.Set(c, (levels >> c) & 1);
  }
  samples.Advance(100);
  Write("port.bin", samples.Samples());
  std::vector<std::string> peerText;
  for (const std::string& a : Peer(dir_ + "/port.bin", samples, "uart:rx=0:baudrate=" + std::to_string(baud), "uart=rx-data"))
    peerText.push_back(Hex(static_cast<unsigned>(std::stoul(a, nullptr, 16))));
  EXPECT_EQ(peerText, text);
  std::vector<std::string> peerI2c;
  for (const std::string& a : Peer(dir_ + "/port.bin", samples, "i2c:scl=1:sda=2", "i2c=start:stop:ack:nack:address-write:data-write"))
    if (a != "Write") peerI2c.push_back(a);  // the direction beside the address
  EXPECT_EQ(peerI2c, (std::vector<std::string>{"Start", "Address write: 50", "ACK", "Data write: 12", "ACK",
                                               "Data write: 34", "ACK", "Stop"}));
}

}  // namespace
