// The streaming-analyzer module of the emulated box: the dispatch of its
// messages and the recording (control items, status, memory blocks; see
// tests/support/stream_emulator.h).
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/stream_emulator.h"

namespace {
constexpr std::uint8_t kMessageChannel = 2;
constexpr std::uint8_t kMemory = 105;
constexpr std::uint8_t kControl = 106;
constexpr std::uint8_t kStatus = 107;
constexpr std::size_t kStatusLength = 16;
constexpr std::uint32_t kBlockWords = 2048;

// Selectors of the control items the module acts on.
constexpr std::uint8_t kStop = 0;
constexpr std::uint8_t kArm = 1;
constexpr std::uint8_t kInit = 4;
constexpr std::uint8_t kDisable = 5;
constexpr std::uint8_t kFpga = 36;
constexpr std::uint8_t kClockResult = 38;
}  // namespace

bool StreamEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  if (!present || channel != kMessageChannel) return false;
  // The low 16 bits of the length word are the length the host sent. The cap keeps the handlers
  // from taking more payload than a message holds.
  const std::uint32_t sendLength = std::min<std::uint32_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  return AnswerRecording(m, sendLength) || AnswerPipe(m, sendLength);
}

std::vector<std::uint8_t> StreamEmulator::Selectors() const {
  std::vector<std::uint8_t> out;
  for (const Control& c : controls) out.push_back(c.selector);
  return out;
}

// Leaves state and wrapped as they are, so a test of a wrapped memory sets that flag itself.
void StreamEmulator::Record(const std::vector<std::uint32_t>& oldestFirst) {
  memory = oldestFirst;
  written = static_cast<std::uint32_t>(oldestFirst.size());
}

bool StreamEmulator::AnswerRecording(EmuMessage& m, std::uint32_t sendLength) {
  switch (m.Code()) {
    case kControl: ControlItem(m, sendLength); return true;
    case kStatus: Status(m); return true;
    case kMemory: MemoryBlock(m); return true;
    default: return false;
  }
}

void StreamEmulator::ControlItem(EmuMessage& m, std::uint32_t sendLength) {
  Control c;
  c.selector = m.Sub();
  // The item is copied out before any reply is written, because the clock reply goes into the same
  // payload.
  for (int i = 0; i < 4; ++i) c.words[i] = m.Word(kEmuParam0 + 4 * static_cast<std::size_t>(i));
  if (sendLength > kEmuHeaderSize) c.payload.assign(m.Payload(), m.bytes + sendLength);
  m.SetReplyLength(0);
  m.SetStatus(controlStatus);
  // With any other status the item is still logged below but changes nothing in the module.
  if (controlStatus == 1) {
    switch (c.selector) {
      case kStop: state = 0; break;
      case kArm: state = 1; break;
      case kInit:
        memory.clear();
        written = 0;
        wrapped = false;
        break;
      case kDisable: state = 4; break;
      case kFpga: {
        const std::uint32_t offset = c.words[0];
        const std::size_t length = std::min<std::size_t>(c.words[2], c.payload.size());
        // The offset limit bounds how far one item can grow the image; an item beyond 16 MiB is
        // logged but not stored.
        if (length && offset <= (1u << 24)) {
          // Items may come in any order, and gaps are filled with zeros. Offset 0x1000 with length
          // 0x200 needs an image of at least 0x1200 bytes.
          if (fpga.size() < offset + length) fpga.resize(offset + length);
          std::memcpy(fpga.data() + offset, c.payload.data(), length);
        }
        break;
      }
      case kClockResult:
        StoreU32LE(m.Payload(), detectedClock);
        m.SetReplyLength(4);
        break;
      default: break;
    }
  }
  controls.push_back(std::move(c));
}

void StreamEmulator::Status(EmuMessage& m) {
  m.SetStatus(recordingStatus);
  std::uint8_t* p = m.Payload();
  // Clears the whole reply, as both layouts below fill only part of the 16 bytes.
  std::memset(p, 0, kStatusLength);
  if (m.Sub() == 2) {
    StoreU32LE(p, memoryWords);
    StoreU32LE(p + 4, portVariant);
  } else {
    p[0] = state;
    // The fields are packed without alignment: state at 0, words written at 1 to 4, wrap flag at
    // 5, waiting words at 6 to 9.
    StoreU32LE(p + 1, written);
    p[5] = wrapped ? 1 : 0;
    StoreU32LE(p + 6, waiting);
  }
  // A length set by the test changes only the length reported; the bytes written above stay the
  // same.
  m.SetReplyLength(statusReplyLength ? statusReplyLength : static_cast<std::uint16_t>(kStatusLength));
}

void StreamEmulator::MemoryBlock(EmuMessage& m) {
  const std::uint32_t start = m.Word(kEmuParam0);
  const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kBlockWords);
  // Logged as asked, even when the block starts past the end of the memory.
  blockRequests.push_back(start);
  m.SetStatus(recordingStatus);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(start) + i;
    // Words past the end read as 0. With 10 words in memory, start 8 and count 4 give words 8 and
    // 9, two zeros and a reply length of 16.
    StoreU32LE(m.Payload() + 4 * i, at < memory.size() ? memory[at] : 0);
  }
  m.SetReplyLength(blockReplyLength ? blockReplyLength : static_cast<std::uint16_t>(4 * count));
}
