// The probe module in the real program, headless against the loopback box
// emulator whose module bus carries the emulated probe module (type 0x50 at
// position 1): the program finds it when the system comes up, loads its PLD
// image from the box's firmware file "fcc.kvn" in 4096-byte chunks, runs
// the memory self-test and sends its set-up; the setting commands send the
// configuration blocks worked out by hand; a Go and Break records what the
// module holds, which the program lists with the module's values and
// times; a serial line and an I2C bus in the module's memory decode as
// sigrok-cli decodes the same samples.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/gzip.h"
#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/support/probe_blocks.h"
#include "tests/support/protowave.h"

namespace {

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(data.size() * 2 + 1024);
  std::size_t at = static_cast<std::size_t>(ZIP_DeflateBegin(out, 6));
  at += static_cast<std::size_t>(ZIP_DeflateChunk(data.data(), std::span(out).subspan(at), data.size()));
  at += static_cast<std::size_t>(ZIP_DeflateEnd(std::span(out).subspan(at)));
  out.resize(at);
  return out;
}

class ProbeProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    image_.resize(9000);
    for (std::size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<std::uint8_t>(i * 5 + i / 300);
    std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
    codes[1] = Gzip(image_);
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}), codes));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = {1, 0x50, 255};
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  LinkBoxEmulator box_;
  std::vector<std::uint8_t> image_;
};

TEST_F(ProbeProgram, TheSystemComingUpFindsTheModuleAndLoadsItsImage) {
  Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto lock = box_.Lock();
  const ProbeEmulator& p = box_.probe;
  EXPECT_EQ(p.pld, image_);
  std::vector<std::uint8_t> chunks;
  for (const ProbeEmulator::Entry& e : p.log)
    if (e.code == 12) chunks.push_back(e.sub);
  EXPECT_EQ(chunks, (std::vector<std::uint8_t>{1, 2, 4}));
  const std::vector<std::uint8_t> codes = p.Codes();
  const auto has = [&](std::uint8_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  // Module type, memory size, the memory test's writes and reads, the
  // set-up, the disabling control and the status.
  for (std::uint8_t code : {2, 1, 11, 10, 20, 50, 21}) EXPECT_TRUE(has(code)) << int{code};
  const ProbeEmulator::Entry* setup = p.Last(20);
  ASSERT_NE(setup, nullptr);
  ASSERT_GE(setup->payload.size(), 262u);
  EXPECT_EQ(setup->payload[0], 3);     // the 100-MHz base
  EXPECT_EQ(setup->payload[59], 0xFF);  // TRANSIENT
}

// Each setting command sends the block worked out by hand for the set-up
// it leaves (the commands one after the other, a pulse setting between
// them marking where each one's messages end).
TEST_F(ProbeProgram, SettingCommandsSendTheBlocksWorkedOutByHand) {
  using probeblocks::BaselineWith;
  struct Case {
    const char* command;
    probeblocks::Block block;
  };
  // Fixed 25 MHz: divider 100 MHz / 25 MHz = 4, less one, and no transient
  // mask; at the 50-MHz base the divider is 2 and byte 9 marks the change
  // of the base; channel 4 as clock-select; x.1 rising and x.2 low.
  const probeblocks::Field fixed = {59, 1, 3}, noTransient = {76, 8, 0};
  const std::vector<Case> cases = {
      {"P.Rate 40ns", BaselineWith({fixed, noTransient})},
      {"P.Mode 50MHZ", BaselineWith({{0, 1, 1}, {9, 1, 1}, {59, 1, 1}, noTransient})},
      {"P.CSELect x.4", BaselineWith({{0, 1, 1}, {29, 1, 0x84}, {59, 1, 1}, noTransient})},
      {"P.TSYNC.SELect x.1 RISING x.2 LOW",
       BaselineWith({{0, 1, 1}, {28, 1, 1}, {29, 1, 0x84}, {30, 1, 0xFD}, {32, 8, ~0b110ull}, {40, 8, 0b010},
                     {48, 8, 0b010}, {59, 1, 1}, noTransient})},
  };
  std::string script = "ON ERROR GOTO failed\nSYStem.Up\nPULSE.Width 1us\n";
  for (std::size_t i = 0; i < cases.size(); ++i)
    script += std::string(cases[i].command) + "\nPULSE.Width " + std::to_string(i + 2) + "us\n";
  Write("t.cmm", script + "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto lock = box_.Lock();
  // The last set-up between the pulse setting before a command and the
  // one after it (the pulse settings of the script are the last ones; the
  // resets of the start-up send theirs before).
  const std::vector<ProbeEmulator::Entry>& log = box_.probe.log;
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].code == 70) marks.push_back(i);
  ASSERT_GE(marks.size(), cases.size() + 1);
  marks.erase(marks.begin(), marks.end() - static_cast<std::ptrdiff_t>(cases.size() + 1));
  std::vector<probeblocks::Block> blocks(cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k)
    for (std::size_t i = marks[k]; i < marks[k + 1]; ++i)
      if (log[i].code == 20) blocks[k] = log[i].payload;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(probeblocks::Differences(blocks[i], cases[i].block), "") << cases[i].command;
}

// The script lines that write records to #1, one a line: the number, the
// levels of the channels and the time.
std::string RecordLines(const std::vector<int>& records, const std::vector<int>& channels) {
  std::string out;
  for (int n : records) {
    out += "WRITE #1 \"" + std::to_string(n) + "\"";
    for (int c : channels) out += " \" \" PROBE.RECORD.DATA(" + std::to_string(n) + ".,x." + std::to_string(c) + ")";
    out += " \" \" PROBE.RECORD.TIME(" + std::to_string(n) + ".)\n";
  }
  return out;
}

// A record line as RecordLines writes it: the levels of the channels in
// the sample and the time in seconds (shown to the nearest nanosecond).
std::string RecordLine(int n, std::uint64_t sample, const std::vector<int>& channels, std::int64_t time) {
  std::string line = std::to_string(n);
  for (int c : channels) line += (sample >> c) & 1 ? " 1" : " 0";
  const std::int64_t ns = (time * 10 + 64) / 128;  // 1/12.8 ns units, to the nearest ns
  char text[48];
  std::snprintf(text, sizeof text, " %lld.%09llds", static_cast<long long>(ns / 1000000000),
                static_cast<long long>(ns % 1000000000));
  return line + text;
}

// Go and Break record what the module holds: the program lists it in
// FIFO numbering (-count to -1, the newest last) and in STACK numbering (1
// to count), each record with its channel levels and the time rebuilt from
// the module's time deltas back from its timestamp counter; with four
// samples per entry (400MHZ) the records of an entry lie 32 units apart.
// The records come in 1024-record blocks, packed.  P.List without items
// shows the probe's channels.
TEST_F(ProbeProgram, GoAndBreakListTheModulesRecordsWithTheirTimes) {
  constexpr int kCount = 2500;
  const auto sample = [](int i) { return static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull; };
  const auto delta = [](int i) { return static_cast<std::uint32_t>(i % 3); };
  {
    auto lock = box_.Lock();
    ProbeEmulator& p = box_.probe;
    for (int i = 0; i < kCount; ++i) {
      ProbeEmulator::Record rec;
      for (int b = 0; b < 8; ++b) rec.sample[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(sample(i) >> (8 * b));
      rec.delta = delta(i);
      p.armRecording.push_back(rec);
    }
    // The newest record lies (pipeline + 27) ticks before the timestamp
    // counter (units of 100 ns).
    p.timestamp = 1000;
    p.pipeline = 3;
    p.activity = ~0ull;
  }
  const std::vector<int> channels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 31, 32, 63};
  const std::vector<int> low = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<int> fifo = {-1, -2, -3, -1024, -1025, -2048, -2049, -kCount};
  const std::vector<int> stack = {1, 2, 1476, 1477, kCount};
  const std::vector<int> packed = {-1, -2, -3, -4, -5, -4 * kCount};
  const std::string recording = "P.Init\nGo\nBreak\n";
  Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\n" + recording + "OPEN #1 fifo.txt /Create\n" +
                     "WRITE #1 PROBE.STATE() \" \" PROBE.RECORDS()\n" + RecordLines(fifo, channels) + "CLOSE #1\nPRinTer.FILE list.lst\nWinPrint.P.List\n" +
                     "P.Mode STACK\n" + recording + "OPEN #1 stack.txt /Create\n" + RecordLines(stack, channels) +
                     "CLOSE #1\nP.Mode FIFO\nP.Mode 400MHZ\n" + recording + "OPEN #1 packed.txt /Create\n" +
                     RecordLines(packed, low) + "CLOSE #1\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  // The times from the newest record back.
  std::vector<std::int64_t> times(kCount);
  std::int64_t time = 1000 * 1280 - (3 + 27) * 128;
  for (int i = kCount - 1; i >= 0; --i) {
    times[static_cast<std::size_t>(i)] = time;
    time -= (delta(i) + 1) * 128;
  }
  std::string want = "0 " + std::to_string(kCount) + "\n";
  for (int n : fifo)
    want += RecordLine(n, sample(kCount + n), channels, times[static_cast<std::size_t>(kCount + n)]) + "\n";
  EXPECT_EQ(Read("fifo.txt"), want);
  // The list's default columns are the probe's channels: each row shows
  // the names of the channels that are high (the first page holds x.0 to
  // x.51).
  std::vector<std::string> rows(4);
  for (const std::string& line : progtest::Lines(Read("list.lst"))) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("^-0*([1-3])\\*(.*)$"))) continue;
    std::string& row = rows[std::stoul(m[1])];
    if (row.empty()) row = " " + m[2].str() + " ";
  }
  for (int b = 1; b <= 3; ++b) {
    std::string shown;
    for (int c = 0; c < 52; ++c)
      if (rows[static_cast<std::size_t>(b)].find(" x." + std::to_string(c) + " ") != std::string::npos)
        shown += " x." + std::to_string(c);
    std::string high;
    for (int c = 0; c < 52; ++c)
      if ((sample(kCount - b) >> c) & 1) high += " x." + std::to_string(c);
    EXPECT_EQ(shown, high) << "record -" << b;
  }
  want.clear();
  for (int n : stack)
    want += RecordLine(n, sample(n - 1), channels, times[static_cast<std::size_t>(n - 1)]) + "\n";
  EXPECT_EQ(Read("stack.txt"), want);
  // Record b back from the newest: sub-sample b mod 4 (16 bits) of entry
  // b / 4 back, 32 units earlier per sub-sample.
  want.clear();
  for (int n : packed) {
    const int b = -1 - n;
    const int entry = kCount - 1 - b / 4;
    const int k = b % 4;
    want += RecordLine(n, sample(entry) >> (16 * k), low, times[static_cast<std::size_t>(entry)] - 32 * k) + "\n";
  }
  EXPECT_EQ(Read("packed.txt"), want);

  // Every upload was a packed block of 1024 records: three per read-out of
  // 2500 entries (the memory test reads 256 records unpacked).
  auto lock = box_.Lock();
  int uploads = 0;
  for (const ProbeEmulator::Entry& e : box_.probe.log) {
    if (e.code != 10 || e.words[2] == 256) continue;
    EXPECT_EQ(e.words[2], 1024u);
    EXPECT_EQ(e.sub, 1);
    ++uploads;
  }
  EXPECT_EQ(uploads, 9);
}

// ---- Serial buses in the recording, against sigrok-cli ---------------------------------------------

// A waveform as the records the module writes at 100 MHz in TRANSIENT
// clock mode: one record per change (channel i of the wave is x.i), its
// time delta in 10-ns ticks.
std::vector<ProbeEmulator::Record> ProbeRecords(const protowave::Wave& w) {
  std::vector<ProbeEmulator::Record> out;
  std::int64_t previous = 0;
  for (const protowave::Record& r : w.Records()) {
    ProbeEmulator::Record rec;
    rec.sample[0] = static_cast<std::uint8_t>(r.levels);
    const std::int64_t ticks = (r.time - previous) / 128;
    rec.delta = static_cast<std::uint32_t>(ticks > 0 ? ticks - 1 : 0);
    previous = r.time;
    out.push_back(rec);
  }
  return out;
}

// The annotations of sigrok-cli's decoders over the samples of a wave (the
// text after "<decoder>-1: "); none without sigrok-cli.
std::vector<std::string> Peer(const std::string& samples, const protowave::Wave& w, const std::string& decoders,
                              const std::string& annotations) {
  std::vector<std::string> out;
  if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) return out;
  std::ostringstream command;
  command << "sigrok-cli -I binary:numchannels=8:samplerate=" << w.rate() << " -i " << samples << " -P " << decoders
          << " -A " << annotations << " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.str().c_str(), "r"), pclose);
  std::string text;
  std::array<char, 4096> chunk{};
  while (std::size_t n = pipe ? std::fread(chunk.data(), 1, chunk.size(), pipe.get()) : 0) text.append(chunk.data(), n);
  for (const std::string& line : progtest::Lines(text))
    if (const std::size_t colon = line.find(": "); colon != std::string::npos) out.push_back(line.substr(colon + 2));
  return out;
}

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", v);
  return text;
}

// A serial line and an I2C bus that the module recorded decode in the
// program to the bytes sent, and to those sigrok-cli annotates on the same
// samples (read with its generic binary input).  The ASYNC decoder has no
// export: its characters are those of the protocol list.
TEST_F(ProbeProgram, RecordedSerialBusesDecodeAsThePeerDecodesThem) {
  using namespace protowave;
  const std::vector<std::uint8_t> bytes = {'k', 'v', 'n', 0x00, 0x7F, 0x55, 0x0A, 0x41};
  Wave uart(10000000, 1);
  Uart(uart, 0, bytes, {9600, 8, 0, 1});
  const std::vector<I2cOp> ops = {I2cStart(), I2cByte(0xA0), I2cByte(0x10), I2cByte(0x5A), I2cStop(),
                                  I2cStart(), I2cByte(0xA1), I2cByte(0x33), I2cByte(0xC4, false), I2cStop()};
  Wave i2c(10000000, 3);
  I2c(i2c, 0, ops, 100000);
  Write("uart.bin", uart.Samples());
  Write("i2c.bin", i2c.Samples());

  const auto record = [&](const Wave& w, const std::string& lines) {
    {
      auto lock = box_.Lock();
      box_.probe.armRecording = ProbeRecords(w);
      box_.probe.activity = ~0ull;
    }
    Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nP.Init\nGo\nBreak\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
  };

  record(uart, "PRinTer.FILE uart.lst\nWinPrint.P.PROTOcol.List ASYNC x.0 9600.\n");
  std::vector<std::string> expected;
  for (std::uint8_t b : bytes) expected.push_back(Hex(b));
  std::vector<std::string> shown;
  for (const std::string& line : progtest::Lines(Read("uart.lst"))) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("Hex: ([0-9a-f]{2}) "))) shown.push_back(m[1]);
  }
  EXPECT_EQ(shown, expected) << Read("uart.lst");
  const std::vector<std::string> uartPeer = Peer(dir_ + "/uart.bin", uart, "uart:rx=0:baudrate=9600", "uart=rx-data");
  if (!uartPeer.empty()) {
    std::vector<std::string> lower;
    for (const std::string& a : uartPeer) lower.push_back(Hex(static_cast<unsigned>(std::stoul(a, nullptr, 16))));
    EXPECT_EQ(lower, expected);
  }

  record(i2c, "P.PROTOcol.EXPORT I2C x.0 , x.1 " + dir_ + "/i2c.txt\n");
  expected.clear();
  std::vector<std::string> peerExpected;
  int number = 0;
  for (const I2cOp& op : ops) {
    if (op.kind == I2cOp::Start) {
      expected.push_back("-- Start Condition ----");
      peerExpected.push_back("Start");
    } else if (op.kind == I2cOp::Stop) {
      expected.push_back("-- Stop Condition -----");
      peerExpected.push_back("Stop");
    } else {
      // A NACK before a stop is no missed acknowledge.
      const std::string line = Hex(op.value) + " Data #" + std::to_string(number++);
      expected.push_back(op.ack ? line + " - ack" : line);
      peerExpected.push_back(Hex(op.value));
      peerExpected.push_back(op.ack ? "ACK" : "NACK");
    }
  }
  EXPECT_EQ(progtest::Lines(Read("i2c.txt")), expected);
  std::vector<std::string> annotated;
  for (const std::string& a : Peer(dir_ + "/i2c.bin", i2c, "i2c:scl=0:sda=1",
                                   "i2c=start:stop:ack:nack:address-read:address-write:data-read:data-write")) {
    if (a == "Read" || a == "Write") continue;  // the direction of the address before it
    std::smatch m;
    if (std::regex_match(a, m, std::regex("Address (read|write): ([0-9A-F]+)")))
      annotated.push_back(Hex(static_cast<unsigned>(std::stoul(m[2], nullptr, 16) << 1 | (m[1] == "read" ? 1 : 0))));
    else if (std::regex_match(a, m, std::regex("Data (read|write): ([0-9A-F]+)")))
      annotated.push_back(Hex(static_cast<unsigned>(std::stoul(m[2], nullptr, 16))));
    else
      annotated.push_back(a);
  }
  if (!annotated.empty()) {
    EXPECT_EQ(annotated, peerExpected);
  }
}

}  // namespace
