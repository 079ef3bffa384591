#include "tests/support/port_emulator.h"

#include <algorithm>
#include <cstring>

#include "emu/emumsg.h"

namespace {

constexpr std::uint8_t kUpload = 100;
constexpr std::uint8_t kControl = 101;
constexpr std::uint8_t kStatus = 102;
constexpr std::uint8_t kMessageChannel = 2;
constexpr std::uint8_t kSetUp = 255;

}  // namespace

std::vector<std::uint8_t> PortEmulator::Operations() const {
  std::vector<std::uint8_t> out;
  for (const Entry& e : log)
    if (e.code == kControl) out.push_back(e.operation);
  return out;
}

bool PortEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  const std::uint8_t code = m.Code();
  if (!present || channel != kMessageChannel || (code != kControl && code != kUpload && code != kStatus)) return false;
  const std::uint32_t sendLength = std::min<std::uint32_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  Entry e;
  e.code = m.Code();
  e.operation = m.bytes[16];
  e.bytes.assign(m.bytes, m.bytes + sendLength);
  log.push_back(std::move(e));
  if (code == kUpload) Upload(m);
  else if (code == kStatus) Status(m);
  else Control(m, sendLength);
  return true;
}

void PortEmulator::Control(EmuMessage& m, std::uint32_t sendLength) {
  m.SetStatus(controlStatus);
  m.SetReplyLength(0);
  if (controlStatus != 1) return;
  const std::uint8_t operation = m.bytes[16];
  if (operation != kSetUp) {
    // SLAVE, OFF, ARM, TRIGGER, BREAK; INIT empties the memory and keeps
    // the state.
    static constexpr std::uint8_t kStates[] = {0, 1, 2, 3, 4};
    if (operation < std::size(kStates)) state = kStates[operation];
    return;
  }
  // A set-up shorter than its table is taken as far as it came.
  configuration.fill(0);
  std::memcpy(configuration.data(), m.bytes, std::min<std::size_t>(sendLength, kConfigLength));
  ++configurations;
  for (const auto& [offset, value] : inEffect)
    if (offset < kConfigLength) m.bytes[offset] = value;
  m.SetStatus(1);
  m.SetReplyLength(static_cast<std::uint16_t>(kConfigLength - kEmuHeaderSize));
}
