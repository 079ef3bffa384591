// The streaming-analyzer module of the emulated box: the dispatch of its
// messages (see tests/support/stream_emulator.h).
#include <algorithm>

#include "emu/emumsg.h"
#include "tests/support/stream_emulator.h"

namespace {
constexpr std::uint8_t kMessageChannel = 2;
}  // namespace

bool StreamEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  if (!present || channel != kMessageChannel) return false;
  const std::uint32_t sendLength = std::min<std::uint32_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  return AnswerPipe(m, sendLength);
}
