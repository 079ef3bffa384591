// The TAP controller of the protocol decoders against sigrok-cli's jtag
// decoder: random TMS sequences become logic captures (TDI, TDO, TCK, TMS),
// the decoder's state annotations give the state after each rising TCK edge,
// and PROTO_JtagNextState must follow the same states.  Skipped when
// sigrok-cli is not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "trace/items/proto.h"

namespace {

// Two samples with TCK low and TMS set, two with TCK high; one more edge so
// that the decoder reports the state after the last edge of the sequence.
void WriteCapture(const std::string& path, const std::vector<int>& tms) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i <= tms.size(); ++i) {
    const char level = static_cast<char>(i < tms.size() && tms[i] ? 8 : 0);
    const char bytes[4] = {level, level, static_cast<char>(level | 4), static_cast<char>(level | 4)};
    out.write(bytes, sizeof bytes);
  }
}

std::vector<std::string> DecoderStates(const peers::TempDir& dir, const std::vector<int>& tms) {
  const std::string capture = dir / "capture.bin";
  WriteCapture(capture, tms);
  return peers::SigrokJtagStates(capture, dir / "states.txt");
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(JtagSigrokLive, NextStateFollowsTheDecoderOnRandomTms) {
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli not found";
  peers::TempDir dir;
  std::random_device device;
  const unsigned fresh = device();
  // Fixed seeds and one fresh one; chances of TMS high that reach the long
  // Shift and Pause runs as well as the reset path.
  const unsigned seeds[] = {1, 2, 3, fresh};
  const double chances[] = {0.5, 0.2, 0.8, 0.4};
  for (std::size_t n = 0; n < std::size(seeds); ++n) {
    SCOPED_TRACE("seed " + std::to_string(seeds[n]));
    std::mt19937 random(seeds[n]);
    std::bernoulli_distribution high(chances[n]);
    std::vector<int> tms(500);
    for (int& bit : tms) bit = high(random) ? 1 : 0;
    const std::vector<std::string> expected = DecoderStates(dir, tms);
    ASSERT_EQ(expected.size(), tms.size());
    // The decoder starts in Run-Test/Idle.
    int state = static_cast<int>(TapStateCode::RunTestIdle);
    for (std::size_t edge = 0; edge < tms.size(); ++edge) {
      state = PROTO_JtagNextState(state, tms[edge]);
      ASSERT_EQ(Upper(PROTO_TapStateName(state)), expected[edge]) << "edge " << edge;
    }
  }
}

}  // namespace
