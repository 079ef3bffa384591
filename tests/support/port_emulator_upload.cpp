// The recording of the emulated port-analyzer module: the status message
// (102) and the upload of the memory in compressed blocks (100).
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/port_emulator.h"

namespace {

constexpr std::uint8_t kUpload = 100;
constexpr std::size_t kStatusLength = 52;   // with the trigger position
constexpr std::size_t kShortStatus = 48;    // without it
constexpr std::uint32_t kBlockRecords = 128;

}  // namespace

void PortEmulator::Record(const std::vector<Sample>& oldestFirst) {
  memory.assign(oldestFirst.rbegin(), oldestFirst.rend());
  written = static_cast<std::uint32_t>(oldestFirst.size());
  codedBlocks_.clear();
}

std::vector<std::uint32_t> PortEmulator::Uploads() const {
  std::vector<std::uint32_t> out;
  for (const Entry& e : log)
    if (e.code == kUpload && e.bytes.size() >= 24) out.push_back(LoadU32LE(e.bytes.data() + 16));
  return out;
}

void PortEmulator::Status(EmuMessage& m) {
  m.SetStatus(recordingStatus);
  m.SetReplyLength(0);
  if (recordingStatus != 1) return;
  std::uint8_t* p = m.Payload();
  std::memset(p, 0, kStatusLength);
  StoreU32LE(p + 0, written);
  p[4] = wrapped ? 1 : 0;
  p[5] = state;
  p[6] = statusBits;
  p[7] = activity;
  StoreU32LE(p + 8, levels[0]);
  StoreU32LE(p + 12, levels[1]);
  StoreU64LE(p + 16, changes);
  StoreU32LE(p + 24, triggerCount);
  StoreU32LE(p + 28, delayPercent);
  StoreU64LE(p + 32, delayTime);
  StoreU32LE(p + 40, stopPosition);
  StoreU32LE(p + 44, depth);
  StoreU32LE(p + 48, static_cast<std::uint32_t>(triggerPosition));
  // The sticky bits are reported once.
  statusBits = 0;
  activity = 0;
  changes = 0;
  const std::size_t length = triggerPosition < 0 ? kShortStatus : kStatusLength;
  m.SetReplyLength(static_cast<std::uint16_t>(statusReplyLength ? statusReplyLength : length));
}

void PortEmulator::Upload(EmuMessage& m) {
  m.SetStatus(recordingStatus);
  m.SetReplyLength(0);
  if (recordingStatus != 1 || m.Sub() != 1) return;
  const std::uint32_t first = m.Word(kEmuParam0);
  const std::uint32_t count = std::min(m.Word(kEmuParam1), kBlockRecords);
  // A block is coded once for the memory it was recorded into.
  auto [at, fresh] = codedBlocks_.try_emplace(first);
  if (fresh || count != kBlockRecords) {
    std::vector<std::vector<std::uint8_t>> block(kBlockRecords, std::vector<std::uint8_t>(16, 0));
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint64_t i = std::uint64_t{first} + k;
      if (i < memory.size()) block[k].assign(memory[i].begin(), memory[i].end());
    }
    at->second = ANAEMU_EncodeQornColumns(block, 16);
  }
  const std::vector<std::uint8_t>& coded = at->second;
  const std::size_t n = std::min(coded.size(), kEmuSlotPayload);
  std::memcpy(m.Payload(), coded.data(), n);
  uploadedBytes += n;
  m.SetReplyLength(static_cast<std::uint16_t>(n));
}
