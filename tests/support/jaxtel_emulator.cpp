/*
 * Answers control, status and upload messages from a state that a test sets up and inspects.
 * Control commands store the configuration, move the run state and, on arming, can load a prepared
 * recording into memory. Status messages report that state, and uploads send memory back in blocks
 * of 1024 records, regrouped into byte lanes and run-length coded. Each message passes one gate
 * first, which decides whether it is answered at all and whether it has any effect.
 */
#include "tests/support/jaxtel_emulator.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"

namespace {

constexpr std::uint8_t kUpload = 100;
constexpr std::uint8_t kControl = 101;
constexpr std::uint8_t kStatus = 102;
constexpr std::uint8_t kMessageChannel = 2;
constexpr std::uint32_t kBlock = 1024;
constexpr std::size_t kStatusSize = 66;

}  // namespace

// Keeps 17 channel bits in bytes 0-2 and the low 48 bits of the sample number in bytes 3-8, least
// significant first; higher bits of either are dropped.
JaxtelEmulator::Record JaxtelEmulator::MakeRecord(std::uint32_t channels, std::uint64_t sample) {
  Record r{};
  r[0] = static_cast<std::uint8_t>(channels);
  r[1] = static_cast<std::uint8_t>(channels >> 8);
  r[2] = static_cast<std::uint8_t>((channels >> 16) & 1);
  for (std::size_t k = 0; k < 6; ++k) r[3 + k] = static_cast<std::uint8_t>(sample >> (8 * k));
  return r;
}

// Repeats of the last byte written (up to 64, code 0x80 + n - 1), else
// literals (up to 128, code n - 1); up to four literals that their last
// byte's repeats (up to 16) follow share one code (0xC0 + (r - 1) * 4 +
// k - 1).
std::vector<std::uint8_t> JaxtelEmulator::Encode(const std::vector<std::uint8_t>& lanes) {
  // `last` starts at 0, so leading zeros are already repeats. The bytes 0 0 0 5 5 5 become 0x82
  // (three repeats), then 0xC4 and 5 (one literal with two repeats). After more than four
  // literals, the next pass codes the repeats against `last`.
  std::vector<std::uint8_t> out;
  std::uint8_t last = 0;
  std::size_t i = 0;
  while (i < lanes.size()) {
    std::size_t n = 0;
    while (i + n < lanes.size() && lanes[i + n] == last && n < 64) ++n;
    if (n > 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < lanes.size() && i - start < 128 && lanes[i] != (i == start ? last : lanes[i - 1])) ++i;
    if (i == start) ++i;
    std::size_t repeats = 0;
    while (i - start <= 4 && i + repeats < lanes.size() && repeats < 16 && lanes[i + repeats] == lanes[i - 1]) ++repeats;
    if (repeats > 0) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | ((repeats - 1) << 2) | (i - start - 1)));
      out.insert(out.end(), lanes.begin() + static_cast<std::ptrdiff_t>(start), lanes.begin() + static_cast<std::ptrdiff_t>(i));
      last = lanes[i - 1];
      i += repeats;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(i - start - 1));
    out.insert(out.end(), lanes.begin() + static_cast<std::ptrdiff_t>(start), lanes.begin() + static_cast<std::ptrdiff_t>(i));
    last = lanes[i - 1];
  }
  return out;
}

bool JaxtelEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t) {
  const std::uint8_t code = m.Code();
  if (!present || channel != kMessageChannel || (code != kControl && code != kUpload && code != kStatus)) return false;
  m.SetStatus(status);
  m.SetReplyLength(0);
  // With another status the message still counts as answered, but with an empty reply, and it is
  // neither logged nor acted on.
  if (status != 1) return true;
  if (code == kUpload) {
    Upload(m);
  } else if (code == kStatus) {
    Status(m);
  } else if (m.Sub() == 48) {
    const std::uint32_t count = std::min<std::uint32_t>(LoadU32LE(m.bytes + 24), 64);
    frontEnd.push_back({LoadU32LE(m.bytes + 16), std::vector<std::uint8_t>(m.Payload(), m.Payload() + count)});
  } else {
    commands.push_back(m.Sub());
    std::memcpy(configuration.data(), m.Payload(), kConfigSize);
    static constexpr std::uint8_t kStates[] = {0, 1, 3, 2, 0, 1};
    // Bit 7 is masked off for the action while the log above keeps it, so 0x81 acts as command 1.
    // Commands above 5 leave the state alone, and command 4 clears only the written count: memory
    // stays and can still be uploaded.
    const std::uint8_t command = m.Sub() & 0x7F;
    if (command < std::size(kStates) && command != 4) state = kStates[command];
    if (command == 4) written = 0;
    if ((command == 1 || command == 5) && !armRecording.empty()) {
      memory = armRecording;
      written = static_cast<std::uint32_t>(memory.size());
      delayDone = armDelayDone;
    }
  }
  return true;
}

void JaxtelEmulator::Status(EmuMessage& m) {
  std::uint8_t* p = m.Payload();
  if (m.Sub() == 1) {
    std::copy(live.begin(), live.end(), p);
    m.SetReplyLength(3);
    return;
  }
  if (m.Sub() == 48) {
    p[0] = analogId;
    m.SetReplyLength(1);
    return;
  }
  std::memset(p, 0, kStatusSize);
  StoreU32LE(p, written | (largeMemory ? 0x80000000u : 0));
  p[4] = triggered ? 1 : 0;
  p[5] = state;
  p[6] = activity;
  p[7] = analogPresent ? 1 : 0;
  StoreU32LE(p + 8, counted);
  StoreU32LE(p + 12, static_cast<std::uint32_t>(delayDone));
  StoreU32LE(p + 16, static_cast<std::uint32_t>(preDelayDone));
  StoreU64LE(p + 24, triggerSample);
  // Reading the full status clears the activity, so the next read reports only what was set since.
  activity = 0;
  m.SetReplyLength(kStatusSize);
}

void JaxtelEmulator::Upload(EmuMessage& m) {
  if (m.Sub() != 1) return;
  const std::uint32_t first = m.Word(kEmuParam0);
  uploads.push_back(first);
  std::vector<std::uint8_t> coded;
  if (auto given = codedBlocks.find(first); given != codedBlocks.end()) {
    coded = given->second;
  } else {
    // Byte `lane` of record k lands at lane * 1024 + k, so byte 3 of record 5 is at 3077. This
    // puts bytes that change slowly next to each other, which gives Encode long repeats. Records
    // past the end of memory stay zero, and the block keeps its full size.
    std::vector<std::uint8_t> lanes(kBlock * kRecordBytes, 0);
    for (std::uint32_t k = 0; k < kBlock; ++k) {
      // The 64-bit sum keeps a `first` near the top of the 32-bit range from wrapping round to the
      // start of memory.
      const std::uint64_t i = std::uint64_t{first} + k;
      if (i >= memory.size()) break;
      for (std::size_t lane = 0; lane < kRecordBytes; ++lane) lanes[lane * kBlock + k] = memory[i][lane];
    }
    coded = Encode(lanes);
  }
  const std::size_t n = std::min(coded.size(), kEmuSlotPayload);
  std::memcpy(m.Payload(), coded.data(), n);
  m.SetReplyLength(static_cast<std::uint16_t>(n));
}
