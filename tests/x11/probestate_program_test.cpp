// The probe's state windows of the real program on Xvfb, against the probe
// module of the loopback box: after SYStem.Up the detection finds the
// module (its PLD image comes from the firmware file), P.state shows the
// STACK memory mode the script set, a click on Fifo issues P.M.F and
// moves the choice, Stack moves it back; in P.ASYNC.state the chosen "  1  " button of data
// bit 0 issues the command that makes the bit don't care, after which
// neither of the bit's buttons is chosen and the others stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/gzip.h"
#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// The bytes gzip-packed.
std::vector<std::uint8_t> Gzipped(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out, buffer(data.size() + 1024);
  const auto take = [&](long n) {
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  };
  take(ZIP_DeflateBegin(buffer, 6));
  take(ZIP_DeflateChunk(data.data(), buffer, data.size()));
  take(ZIP_DeflateEnd(buffer));
  return out;
}

class ProbeStateProgramTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    if (!box_.Start()) GTEST_FAIL() << "no loopback box";
    {
      auto lock = box_.Lock();
      box_.boxInfo = {1, 0x50, 255};
      box_.probe.records = 262144;
      box_.probe.largeBit = true;
      box_.probe.Resize();
    }
    ProgramDisplayTest::SetUp();
  }
  void TearDown() override {
    ProgramDisplayTest::TearDown();
    box_.Stop();
  }
  std::vector<std::string> ProgramArguments() override {
    // The firmware file: the box's firmware, and the probe's PLD image in
    // the entries of the standard and the large-memory module.
    std::vector<std::uint8_t> pld(600);
    for (std::size_t k = 0; k < pld.size(); ++k) pld[k] = static_cast<std::uint8_t>(k * 13 + 5);
    const std::vector<std::uint8_t> packed = Gzipped(pld);
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000}),
                                                {{}, packed, packed}));
    const std::string config = dir_ + "/cfg.kvn";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(config.c_str(), "w"), &std::fclose);
    if (f)
      std::fprintf(f.get(), "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=%u\n",
                   static_cast<unsigned>(box_.port()));
    std::ostringstream script;
    script << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "P.Mode STACK\n"
           << "P.ASYNC.Data 0y00000001\n"
           << "WinPOS 0. 0. 80. 20.\n"
           << "P.state\n"
           << "WinPOS 0. 24. 82. 12.\n"
           << "P.ASYNC.state\n";
    const std::string path = dir_ + "/t.cmm";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> s(std::fopen(path.c_str(), "w"), &std::fclose);
    if (s) std::fputs(script.str().c_str(), s.get());
    return {"-c", config + "," + path};
  }
  x11test::EnvList ProgramEnvironment() override { return {{"KVNSYSFCC", dir_}}; }

  // The controls once they stay the same for a second (the text cursor of
  // a field may blink: such controls are left out of the comparison).
  std::vector<Control> Settled(unsigned long window) {
    std::vector<Control> last = Controls(window);
    int same = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && same < 10) {
      std::this_thread::sleep_for(100ms);
      std::vector<Control> now = Controls(window);
      same = SameButBlinking(now, last) ? same + 1 : 0;
      last = std::move(now);
    }
    return last;
  }
  void FindBlinking(unsigned long window) {
    blinking_.clear();
    const std::vector<Control> first = Controls(window);
    for (int k = 0; k < 6; ++k) {
      std::this_thread::sleep_for(250ms);
      const std::vector<Control> now = Controls(window);
      for (std::size_t i = 0; i < now.size() && i < first.size(); ++i)
        if (!(now[i].pixels == first[i].pixels)) blinking_.push_back(i);
    }
  }
  bool Steady(std::size_t i) const { return std::find(blinking_.begin(), blinking_.end(), i) == blinking_.end(); }
  bool SameButBlinking(const std::vector<Control>& a, const std::vector<Control>& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (Steady(i) && !(a[i].pixels == b[i].pixels)) return false;
    return true;
  }
  // The controls of the most common size (the radio buttons of the state
  // window, the bit buttons of the ASYNC window), in the order Controls
  // gives them: top to bottom, left to right.
  static std::vector<std::size_t> MostCommonSize(const std::vector<Control>& controls) {
    std::map<std::pair<int, int>, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < controls.size(); ++i)
      bySize[{controls[i].at.width, controls[i].at.height}].push_back(i);
    std::vector<std::size_t> best;
    for (const auto& [size, list] : bySize)
      if (list.size() > best.size()) best = list;
    return best;
  }
  // The left part of a radio button inside its focus frame: the diamond.
  static std::vector<unsigned long> Diamond(const Image& image) {
    std::vector<unsigned long> out;
    for (int y = 4; y < image.height - 4; ++y)
      for (int x = 4; x < std::min(image.width - 4, 24); ++x) out.push_back(image.At(x, y));
    return out;
  }
  std::string Logged(const std::string& pattern) const { return WaitForLogLine(dir_ + "/run.log", pattern); }

  LinkBoxEmulator box_;
  std::vector<std::size_t> blinking_;
};

TEST_F(ProbeStateProgramTest, ShowsTheSetUpAndABitButtonMakesTheBitDontCare) {
  ASSERT_TRUE(WindowNamed("Probe ASYNC", 90s)) << ::testing::PrintToString(Titles(std::regex(".*")))
                                                << Joined(LinesOfLog(dir_ + "/run.log")) << program_.Stop();
  ASSERT_TRUE(WindowNamed("Probe", 10s));

  // P.state: the radios are the controls of the most common size; by
  // rows: the five of the state, the check boxes, three of the rate, then
  // Fifo and Stack, the only row of two, and the four speeds.
  const unsigned long state = WindowId("Probe");
  ASSERT_NE(state, 0u);
  FindBlinking(state);
  const std::vector<Control> opened = Settled(state);
  ASSERT_FALSE(opened.empty());
  const std::vector<std::size_t> radios = MostCommonSize(opened);
  std::map<int, std::vector<std::size_t>> rows;
  for (std::size_t i : radios) {
    int key = opened[i].at.y;
    for (const auto& [y, list] : rows)
      if (std::abs(y - key) <= 3) key = y;
    rows[key].push_back(i);
  }
  std::vector<std::size_t> mode;
  for (const auto& [y, list] : rows)
    if (list.size() == 2 && mode.empty()) mode = list;
  ASSERT_EQ(mode.size(), 2u) << rows.size();
  const std::size_t fifo = opened[mode[0]].at.x < opened[mode[1]].at.x ? mode[0] : mode[1];
  const std::size_t stack = fifo == mode[0] ? mode[1] : mode[0];
  Screenshot("x11_probestate_stack.png");

  Press(opened[fifo].window);
  ASSERT_NE(Logged("^B::P\\.M\\.F$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::vector<Control> fifoChosen = Settled(state);
  ASSERT_EQ(fifoChosen.size(), opened.size());
  EXPECT_NE(fifoChosen[fifo].pixels, opened[fifo].pixels) << "Fifo is chosen";
  EXPECT_NE(fifoChosen[stack].pixels, opened[stack].pixels) << "Stack is not";
  // Stack again: both as they were.
  Press(fifoChosen[stack].window);
  ASSERT_NE(Logged("^B::P\\.M\\.S$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::vector<Control> stackAgain = Settled(state);
  ASSERT_EQ(stackAgain.size(), opened.size());
  EXPECT_EQ(stackAgain[fifo].pixels, opened[fifo].pixels);
  EXPECT_EQ(stackAgain[stack].pixels, opened[stack].pixels);

  // P.ASYNC.state: data bit 0 is 1, bits 1 to 7 are 0.
  const unsigned long async = WindowId("Probe ASYNC");
  ASSERT_NE(async, 0u);
  FindBlinking(async);
  const std::vector<Control> before = Settled(async);
  const std::vector<std::size_t> bits = MostCommonSize(before);
  // Data "0" row, data "1" row, clock "0" row, clock "1" row, 8 each.
  ASSERT_EQ(bits.size(), 32u);
  const std::size_t zero0 = bits[7], one0 = bits[15], one1 = bits[14];
  EXPECT_NE(before[one0].pixels, before[one1].pixels) << "the 1 of bit 0 is chosen, that of bit 1 is not";
  EXPECT_EQ(before[zero0].pixels.width, before[one1].pixels.width);

  Press(before[one0].window);
  const std::string line = Logged("^B::P\\.ASYNC\\.D 0y[01x]*x$");
  ASSERT_NE(line, "") << Joined(LinesOfLog(dir_ + "/run.log"));
  // The focus goes on with the click: the controls are looked at until
  // the bit shows its new state.
  std::vector<Control> after = Controls(async);
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < end && !(after.size() == before.size() &&
                                                  Diamond(after[one0].pixels) == Diamond(before[one1].pixels));) {
    std::this_thread::sleep_for(100ms);
    after = Controls(async);
  }
  ASSERT_EQ(after.size(), before.size());
  // The pressed button keeps the keyboard focus (its frame): its diamond
  // is compared, which now looks as that of an unchosen one.
  EXPECT_NE(after[one0].pixels, before[one0].pixels);
  EXPECT_EQ(Diamond(after[one0].pixels), Diamond(before[one1].pixels)) << "the 1 of bit 0 is no longer chosen";
  EXPECT_NE(Diamond(before[one0].pixels), Diamond(before[one1].pixels)) << "it was before";
  EXPECT_EQ(after[zero0].pixels, before[zero0].pixels) << "nor is its 0";
  for (std::size_t k = 0; k < bits.size(); ++k)
    if (bits[k] != one0 && Steady(bits[k])) {
      EXPECT_EQ(after[bits[k]].pixels, before[bits[k]].pixels) << k;
    }
  Screenshot("x11_probestate_dontcare.png");
}

}  // namespace
