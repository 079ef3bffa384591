// FDX channels on the built-in simulator: the target structures in
// simulated memory, the host FIFOs, files, the remote-API operations and
// the script function.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "drivers/fdx.h"
#include "simul/simul.h"
#include "window/win.h"
#include "window/winsel.h"
#include "tests/support/element_layout.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr std::uint32_t kLength = 0x400;          // data area 0x400 - 32 bytes
constexpr std::uint32_t kData = kBase + 32;
constexpr std::uint32_t kSize = kLength - 32;

class FdxSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    Zero(kBase, 0x2000);
  }
  void TearDown() override {
    FDX_CloseAll();
    SimDebuggerTest::TearDown();
  }
  static void Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(SIMUL_WriteBlock(bytes.data(), 0, address, static_cast<std::uint32_t>(bytes.size()), 1), 1);
  }
  static void Zero(std::uint32_t address, std::uint32_t n) { Write(address, std::vector<std::uint8_t>(n, 0)); }
  static std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t n) {
    std::vector<std::uint8_t> b(n, 0xEE);
    SIMUL_ReadBlock(b.data(), 0, address, n, 1);
    return b;
  }
  static std::uint32_t Long(std::uint32_t address) {
    const auto b = Read(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  static std::vector<std::uint8_t> Bytes(std::uint32_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
  }
  static std::string Range() { return "D:0x10000++0x3FF"; }
  static std::vector<std::uint8_t> Take(FdxChannel& c) {
    std::vector<std::uint8_t> out(kFdxTakeMax);
    const int n = FDX_FifoTake(c.fifo, out.data(), kFdxTakeMax);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }
};

// The target's output packets with both header forms come through whole;
// the read index is written back behind them.
TEST_F(FdxSimTest, OutputPacketsOfBothHeaderForms) {
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  std::vector<std::uint8_t> area{250};
  const auto a = Bytes(250);
  area.insert(area.end(), a.begin(), a.end());
  area.insert(area.end(), {0xFD, 0xFE, 251, 0});
  const auto b = Bytes(251, 7);
  area.insert(area.end(), b.begin(), b.end());
  area.push_back(0);
  Write(kData, area);
  FDX_Exchange(&c, 0);
  EXPECT_EQ(Take(c), a);
  EXPECT_EQ(Take(c), b);
  EXPECT_TRUE(Take(c).empty());
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(Long(kBase + 8), 1u + 250 + 1 + 3 + 251);
  // 0xFF continues at index 0.
  Write(kData + c.readIndex, {0xFF});
  Write(kData, {3, 'x', 'y', 'z', 0});
  FDX_Exchange(&c, 0);
  const std::vector<std::uint8_t> xyz{'x', 'y', 'z'};
  EXPECT_EQ(Take(c), xyz);
  EXPECT_EQ(Long(kBase + 8), 4u);
}

// Bad target data disables the channel and reads nothing outside the area.
TEST_F(FdxSimTest, FramingErrorsDisableTheChannel) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> area;
  };
  const Case cases[] = {
      {"0xFE announcing 5000 bytes", {0xFE, 0x88, 0x13, 1, 2, 3}},
      {"header byte 0xFB", {0xFB, 1}},
      {"a second 0xFF", {0xFF}},
      {"a packet beyond the area", {0xFE, 0xF0, 0x0F}},
  };
  for (const Case& k : cases) {
    Zero(kBase, 0x2000);
    ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "") << k.what;
    FdxChannel& c = *FDX_FindChannel(kBase);
    Write(kData, k.area);
    WIN_ClearMessageLine();
    FDX_Exchange(&c, 0);
    EXPECT_FALSE(c.enabled) << k.what;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_fdxbuferr") << k.what;
    EXPECT_EQ(c.fifo.packets, 0u) << k.what;
    FDX_CloseAll();
  }
}

// Input packets go downward from the top: the first wraps (0x00 at the top,
// 0xFF at index 0), then a 250-byte packet with its length byte and a
// 251-byte one with 0xFE and the 16-bit length.
TEST_F(FdxSimTest, InputPacketsAreWrittenBelowTheWriteIndex) {
  ASSERT_EQ(Run("FDX.INCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  const auto a = Bytes(250);
  ASSERT_TRUE(FDX_FifoPut(c.fifo, a.data(), 250));
  FDX_Exchange(&c, 0);
  auto area = Read(kData, kSize);
  EXPECT_EQ(area[0], 0xFF);
  EXPECT_EQ(area[kSize - 1], 250);
  EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + kSize - 251, area.begin() + kSize - 1), a);
  EXPECT_EQ(area[kSize - 252], 0x00);
  EXPECT_EQ(c.writeIndex, kSize - 252);

  const auto b = Bytes(251, 9);
  ASSERT_TRUE(FDX_FifoPut(c.fifo, b.data(), 251));
  FDX_Exchange(&c, 0);
  area = Read(kData, kSize);
  const std::uint32_t w = kSize - 252;
  EXPECT_EQ(area[w], 0xFE);
  EXPECT_EQ(area[w - 1], 0);
  EXPECT_EQ(area[w - 2], 251);
  EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + w - 253, area.begin() + w - 2), b);
  EXPECT_EQ(area[w - 254], 0x00);
  EXPECT_EQ(c.packetsDone + c.targetPacketsDone, 2u);
}

// A target read index in the packet's way makes it wait; one outside the
// data area is a framing error.
TEST_F(FdxSimTest, TheTargetsReadIndexDecidesWhetherAPacketGoes) {
  ASSERT_EQ(Run("FDX.INCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  const auto a = Bytes(100);
  ASSERT_TRUE(FDX_FifoPut(c.fifo, a.data(), 100));
  FDX_Exchange(&c, 0);
  ASSERT_EQ(c.writeIndex, kSize - 102);
  // The target still reads at the top: the next packet would cover it.
  Write(kBase + 12, {static_cast<std::uint8_t>((kSize - 50) & 0xFF), static_cast<std::uint8_t>((kSize - 50) >> 8), 0,
                     0});
  c.targetReadIndex = kSize - 50;
  const auto b = Bytes(100, 50);
  ASSERT_TRUE(FDX_FifoPut(c.fifo, b.data(), 100));
  // Index kSize - 150 lies in the way of the next packet.
  Write(kBase + 12, {static_cast<std::uint8_t>((kSize - 150) & 0xFF), static_cast<std::uint8_t>((kSize - 150) >> 8),
                     0, 0});
  c.targetReadIndex = kSize - 150;
  FDX_Exchange(&c, 0);
  EXPECT_EQ(c.writeIndex, kSize - 102);
  EXPECT_EQ(c.fifo.packets, 1u);  // it waits on the host
  // The target moved on (below the packet's place): it goes.
  Write(kBase + 12, {0, 0, 0, 0});
  FDX_Exchange(&c, 0);
  EXPECT_EQ(c.fifo.packets, 0u);
  EXPECT_EQ(c.writeIndex, kSize - 203);
  // An index outside the area.
  ASSERT_TRUE(FDX_FifoPut(c.fifo, b.data(), 100));
  c.targetReadIndex = c.writeIndex - 50;
  Write(kBase + 12, {0x00, 0x40, 0, 0});
  WIN_ClearMessageLine();
  FDX_Exchange(&c, 0);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_fdxbuferr");
}

TEST(FdxFifoTest, AWrappedFifoTakesAPacketOnlyUpToTheReadOffset) {
  FdxFifo f;
  f.data.assign(56, 0);
  const std::vector<std::uint8_t> ten(10, 7);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(FDX_FifoPut(f, ten.data(), 10)) << i;  // 48 bytes
  std::uint8_t out[16];
  ASSERT_EQ(FDX_FifoTake(f, out, 16), 10);
  ASSERT_EQ(FDX_FifoTake(f, out, 16), 10);  // read offset 24
  // No room at the end: the write offset wraps to 0, up to the read offset.
  EXPECT_TRUE(FDX_FifoPut(f, ten.data(), 10));
  EXPECT_EQ(f.writeOffset, 12u);
  EXPECT_FALSE(FDX_FifoPut(f, ten.data(), 10));  // would reach offset 24
  EXPECT_TRUE(f.overflow);
  EXPECT_EQ(f.packets, 3u);
  // The packets come out in order across the wrap.
  ASSERT_EQ(FDX_FifoTake(f, out, 16), 10);
  ASSERT_EQ(FDX_FifoTake(f, out, 16), 10);
  ASSERT_EQ(FDX_FifoTake(f, out, 16), 10);
  EXPECT_EQ(FDX_FifoTake(f, out, 16), -1);
}

TEST_F(FdxSimTest, RateSetsTheHostFifoSize) {
  struct Case {
    const char* command;
    const char* key;  // "" when accepted
    std::uint32_t rate, fifo;
  };
  const Case cases[] = {
      {"FDX.RATE 100.", "", 100, 262144},       {"FDX.RATE 1.", "", 0, 262144},
      {"FDX.RATE 100. 300.", "", 100, 300},     {"FDX.RATE 50001.", "##cbf_valtoolarge", 100, 300},
      {"FDX.RATE 10. 255.", "##cbf_valtoosmall", 100, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), c.key) << c.command;
    EXPECT_EQ(FDX_Settings().rate, c.rate) << c.command;
    EXPECT_EQ(FDX_Settings().fifoSize, c.fifo) << c.command;
  }
}

TEST_F(FdxSimTest, OutOfTheHostFifoSizeOverflows) {
  ASSERT_EQ(Run("FDX.RATE 0 256."), "");
  ASSERT_EQ(Run("FDX.INCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  ASSERT_EQ(c.fifo.data.size(), 256u);
  c.enabled = false;  // nothing goes to the target
  std::string values;
  for (int i = 0; i < 200; ++i) values += " 1";
  EXPECT_EQ(Run("FDX.OUT D:0x10000" + values), "");
  EXPECT_EQ(Run("FDX.OUT D:0x10000" + values), "#emu_fdxoverflow");
}

// A debug-channel protocol with DCC4D framing sends packets of exactly four
// bytes; a 5-byte packet is a framing error.
TEST_F(FdxSimTest, AFiveBytePacketToAFourByteChannelIsAFramingError) {
  // Debug-channel protocols have no target structure: the input channel
  // sits at the pseudo address 1.
  FDX_Settings().protocol = kFdxDcc4d;
  ASSERT_EQ(Run("FDX.INCHANNEL"), "");
  FdxChannel& c = *FDX_FindChannel(1);
  EXPECT_EQ(c.transport, FdxTransport::Channel);
  const auto five = Bytes(5);
  ASSERT_TRUE(FDX_FifoPut(c.fifo, five.data(), 5));
  WIN_ClearMessageLine();
  FDX_Exchange(&c, 0);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_fdxbuferr");
}

TEST_F(FdxSimTest, CommandsRefuseMissingChannelsAndWrongDirections) {
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  ASSERT_EQ(Run("FDX.INCHANNEL D:0x11000++0x3FF"), "");
  struct Case {
    std::string line;
    const char* key;
  };
  const std::string file = dir_ / "f.bin";
  const Case cases[] = {
      {"FDX.READ D:0x10000 " + file, "##emu_nosuchfdx"},
      {"FDX.WRITE D:0x11000 " + file, "##emu_nosuchfdx"},
      {"FDX.DISC D:0x12000", "##emu_nosuchfdx"},
      {"FDX.OUT D:0x10000 1 2", "##emu_nosuchfdx"},
      {"FDX.OUTCHANNEL D:0x10000++0x3FF", "#emu_termexist"},
      {"FDX.OUTCHANNEL D:0x13000++0x20", "##cbf_valtoosmall"},
      {"FDX.READ D:0x11000 " + file + " 4097.", "##cbf_valtoolarge"},
  };
  std::ofstream(file) << "x";
  for (const Case& k : cases) EXPECT_EQ(Run(k.line), k.key) << k.line;
}

TEST_F(FdxSimTest, AtMostSixteenChannels) {
  for (int i = 0; i < kFdxChannels; ++i)
    ASSERT_EQ(Run("FDX.OUTCHANNEL D:0x" + std::to_string(20 + i) + "000++0x3F"), "") << i;
  EXPECT_EQ(Run("FDX.OUTCHANNEL D:0x40000++0x3F"), "#emu_tmterms");
  EXPECT_EQ(FDX_OpenCount(), kFdxChannels);
}

// A file attached to an input channel goes out in block-size packets; the
// packets of an output channel go into a WRITE file.
TEST_F(FdxSimTest, FilesFeedAndTakeTheChannels) {
  const auto in = dir_ / "in.bin";
  std::ofstream(in, std::ios::binary) << "abcdefg";
  ASSERT_EQ(Run("FDX.INCHANNEL " + Range()), "");
  ASSERT_EQ(Run("FDX.READ D:0x10000 " + in + " 3."), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  FDX_ServeFiles(c);
  EXPECT_EQ(c.file, nullptr);  // read to its end
  const auto area = Read(kData, kSize);
  // Three packets of 3, 3 and 1 bytes, the first at the top.
  EXPECT_EQ(area[kSize - 1], 3);
  EXPECT_EQ(std::string(area.begin() + kSize - 4, area.begin() + kSize - 1), "abc");
  EXPECT_EQ(area[kSize - 5], 3);
  EXPECT_EQ(std::string(area.begin() + kSize - 8, area.begin() + kSize - 5), "def");
  EXPECT_EQ(area[kSize - 9], 1);
  EXPECT_EQ(area[kSize - 10], 'g');

  const auto out = dir_ / "out.bin";
  ASSERT_EQ(Run("FDX.OUTCHANNEL D:0x11000++0x3FF"), "");
  ASSERT_EQ(Run("FDX.WRITE D:0x11000 " + out), "");
  Write(0x11020, {3, 'a', 'b', 'c', 4, 'd', 'e', 'f', 'g', 0});
  FDX_ServeFiles(*FDX_FindChannel(0x11000));
  ASSERT_EQ(Run("FDX.CLOSE D:0x11000"), "");
  std::ifstream f(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "abcdefg");
}

TEST_F(FdxSimTest, InStringReadsThePacketsInOrder) {
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  Write(kData, {3, 'a', 'b', 'c', 4, 'd', 'e', 'f', 'g', 0});
  const auto out = dir_ / "s.txt";
  ASSERT_EQ(Run("OPEN #1 " + out + " /Create"), "");
  ASSERT_EQ(Run("WRITE #1 FDX.INSTRING(D:0x10000)"), "");
  ASSERT_EQ(Run("WRITE #1 FDX.INSTRING(D:0x10000)"), "");
  ASSERT_EQ(Run("WRITE #1 \"[\" FDX.INSTRING(D:0x10000) \"]\""), "");
  ASSERT_EQ(Run("CLOSE #1"), "");
  std::ifstream f(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "abc\ndefg\n[]\n");
}

TEST(FdxReorderTest, ElementsOfTheOtherByteOrderAreReversed) {
  struct Case {
    std::uint32_t element;
    bool littleTarget;
    std::vector<std::uint8_t> out;
  };
  const std::vector<std::uint8_t> in{1, 2, 3, 4, 5, 6, 7, 8};
  const Case cases[] = {
      {0x84, true, {4, 3, 2, 1, 8, 7, 6, 5}},
      {0x04, true, in},
      {0x04, false, {4, 3, 2, 1, 8, 7, 6, 5}},
      {0x82, true, {2, 1, 4, 3, 6, 5, 8, 7}},
      {0x88, true, {8, 7, 6, 5, 4, 3, 2, 1}},
      {0x83, true, {3, 2, 1, 6, 5, 4, 7, 8}},
      {0x81, true, in},
  };
  for (const Case& k : cases) {
    std::vector<std::uint8_t> b = in;
    FDX_ReorderElements(b.data(), static_cast<std::uint32_t>(b.size()), k.element, k.littleTarget);
    EXPECT_EQ(b, k.out) << std::hex << k.element << " " << k.littleTarget;
  }
}

// The remote-API operations on data symbols: open creates the channel with
// its window, send and receive carry packets, close closes the window.
TEST_F(FdxSimTest, RemoteOperationsOnAnInputAndAnOutputChannel) {
  symtest::AddVariable({kBase, kBase + 0x3FF, "fromhost"});
  symtest::AddVariable({0x11000, 0x113FF, "tohost"});
  EXPECT_EQ(FDX_RemoteFind("fromhost"), -1);
  EXPECT_EQ(FDX_RemoteOpen("fromhost", "w"), static_cast<int>(kBase));
  EXPECT_EQ(FDX_RemoteFind("fromhost"), static_cast<int>(kBase));
  EXPECT_EQ(FDX_RemoteOpen("tohost", "READ"), 0x11000);
  EXPECT_EQ(FDX_RemoteOpen("nosuch", "r"), -1);
  EXPECT_EQ(FDX_RemoteOpen("fromhost", "r"), -1);  // it is an input channel
  const std::uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(FDX_RemoteSend(kBase, words, 0x84, 8, true), 8);
  EXPECT_EQ(FDX_RemoteSend(0x11000, words, 0x84, 8, true), -1);
  FDX_Exchange(nullptr, 0);
  const auto area = Read(kData, kSize);
  EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + kSize - 9, area.begin() + kSize - 1),
            (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  Write(0x11020, {2, 'h', 'i', 0});
  std::uint8_t got[16] = {};
  EXPECT_EQ(FDX_RemoteReceive(0x11000, got, 1, sizeof got, true), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 2), "hi");
  EXPECT_EQ(FDX_RemoteReceive(0x11000, got, 1, sizeof got, true), 0);
  EXPECT_EQ(FDX_RemoteClose(0x11000), 0);
  EXPECT_EQ(FDX_FindChannel(0x11000), nullptr);
  EXPECT_EQ(FDX_RemoteClose(0x11000), 1);
}

// The channel window shows what the channel holds and did: the method, the
// address range, the bytes used and done on both sides.
TEST_F(FdxSimTest, TheWindowShowsTheChannelsFillAndTraffic) {
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  ASSERT_NE(c.window, nullptr);
  Write(kData, {3, 'a', 'b', 'c', 4, 'd', 'e', 'f', 'g', 0});
  FDX_Exchange(&c, 0);
  WIN_DrawAll(1);
  WindowRecord& w = *c.window;
  std::string text;
  for (int y = 0; y < w.bufferHeight - w.bufferTop; ++y) {
    for (int x = 0; x < w.bufferWidth - w.bufferLeft; ++x)
      text += static_cast<char>(w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"BUFFERE", "SD:0x10000--0x103FF", "hostfifo", "targetfifo", "7. of 262144. (2.packets)",
                            "7. (2.packets)", "DISableChannel", "ENableChannel", "CLEAR"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  ExpectControlsApart(c.elements.data(), 1, 80, "the channel window");
  // A click on DISableChannel runs its command for this channel.
  EXPECT_EQ(Run("FDX.DISC SD:0x10000"), "");
  EXPECT_FALSE(c.enabled);
}

// A C-type channel is served at a stop of the target at its PC; the stop
// service answers whether it served one (the target then goes on).
TEST_F(FdxSimTest, ACTypeChannelIsServedAtAStopAtItsPc) {
  ASSERT_EQ(Run("FDX.METHOD BUFFERC 0x10000100"), "");
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  FdxChannel& c = *FDX_FindChannel(kBase);
  EXPECT_TRUE(FDX_StopServiceFlag());
  Write(kData, {2, 'o', 'k', 0});
  ASSERT_EQ(Run("Register.Set PC 0x10000104"), "");
  EXPECT_FALSE(FDX_ServeStop());
  ASSERT_EQ(Run("Register.Set PC 0x10000100"), "");
  EXPECT_TRUE(FDX_ServeStop());
  EXPECT_EQ(Take(c), (std::vector<std::uint8_t>{'o', 'k'}));
}

// Host pipes take the place of files: what an output channel takes goes to
// the pipe, what the input pipe gives goes to the target.
TEST_F(FdxSimTest, PipesFeedAndTakeTheChannels) {
  const std::string out = dir_ / "out.pipe";
  const std::string in = dir_ / "in.pipe";
  std::ofstream(in, std::ios::binary) << "pq";
  ASSERT_EQ(Run("FDX.OUTCHANNEL " + Range()), "");
  ASSERT_EQ(Run("FDX.INCHANNEL D:0x11000++0x3FF"), "");
  std::ofstream(out, std::ios::binary) << "";
  ASSERT_EQ(Run("FDX.PIPEWRITE D:0x10000 \"" + out + "\""), "");
  ASSERT_EQ(Run("FDX.PIPEREAD D:0x11000 \"" + in + "\" 2."), "");
  Write(kData, {3, 'a', 'b', 'c', 0});
  FDX_ServeFiles(*FDX_FindChannel(kBase));
  FDX_ServeFiles(*FDX_FindChannel(0x11000));
  ASSERT_EQ(Run("FDX.CLOSE"), "");
  std::ifstream f(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "abc");
  const auto area = Read(0x11020, kSize);
  EXPECT_EQ(area[kSize - 1], 2);
  EXPECT_EQ(std::string(area.begin() + kSize - 3, area.begin() + kSize - 1), "pq");
}

}  // namespace
