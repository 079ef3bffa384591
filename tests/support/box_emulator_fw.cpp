// The loopback box's flash, network settings, information records and link
// tests (see tests/support/box_emulator.h).
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "tests/support/box_emulator.h"

namespace {
constexpr std::size_t kNetworkRecordBytes = 68;
constexpr std::size_t kHeader = 144;

// A switch byte of a configuration record: 0 leaves it, 0x80 | v sets v.
void TakeSwitch(std::uint8_t coded, std::uint8_t& to) {
  if (coded & 0x80) to = coded & 0x7F;
}

std::string NameAt(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t n) {
  std::string name;
  for (std::size_t i = at; i < at + n && i < data.size() && data[i] != 0; ++i) name.push_back(static_cast<char>(data[i]));
  return name;
}
}  // namespace

void LinkBoxEmulator::SetInfoArea(std::uint32_t area, const std::vector<std::uint8_t>& bytes) {
  auto lock = Lock();
  const std::uint32_t base = area << 16;
  for (std::uint32_t i = 0; i < 256; ++i) controller.memory[base + i] = i < bytes.size() ? bytes[i] : 0;
}

bool LinkBoxEmulator::TrBusPoll(std::vector<std::uint8_t>& record) {
  if (record[8] != 18) return false;
  ++trBus.polls;
  trBus.core = record[10];
  record[12] = 1;
  record[16] = static_cast<std::uint8_t>((trBus.active ? 0x08 : 0) | (trBus.level ? 0x10 : 0));
  trBus.active = false;
  record.resize(std::min<std::size_t>(trBus.replyBytes, kHeader));
  return true;
}

// Function 6: 0-3 the IP address, 4-9 the Ethernet address, 14-17 the
// switches, 20-35 the device name, 36-39 and 40-45 the host's addresses, 46
// the link kind, 47 the duplex state, 48-67 the firmware version text.
std::vector<std::uint8_t> LinkBoxEmulator::NetworkRecord() const {
  std::vector<std::uint8_t> r(kNetworkRecordBytes, 0);
  std::copy(network.ip.begin(), network.ip.end(), r.begin());
  std::copy(network.ether.begin(), network.ether.end(), r.begin() + 4);
  std::copy(network.switches.begin(), network.switches.end(), r.begin() + 14);
  std::memcpy(&r[20], network.name.data(), std::min<std::size_t>(network.name.size(), 16));
  std::copy(network.hostIp.begin(), network.hostIp.end(), r.begin() + 36);
  std::copy(network.hostEther.begin(), network.hostEther.end(), r.begin() + 40);
  r[46] = network.linkKind;
  r[47] = network.duplex;
  std::memcpy(&r[48], network.version.data(), std::min<std::size_t>(network.version.size(), 20));
  return r;
}

// Function 9: the 71-byte configuration record with its presence flags.
std::vector<std::uint8_t> LinkBoxEmulator::TakeNetworkWrite(const std::vector<std::uint8_t>& data) {
  networkWrites.push_back(data);
  if (data.size() < 71) return {0};
  if (data[6] == 1) std::copy(data.begin(), data.begin() + 6, network.ether.begin());
  if (data[16] == 1) std::copy(data.begin() + 12, data.begin() + 16, network.ip.begin());
  for (std::size_t i = 0; i < 4; ++i) TakeSwitch(data[17 + i], network.switches[i]);
  if (data[53] == 1) network.name = NameAt(data, 21, 32);
  return {1};
}

// Function 7: 0-3 the IP address, 8 RARP, 9 BOOTP, 10 full duplex, 11 DHCP,
// 16-31 the device name.
std::vector<std::uint8_t> LinkBoxEmulator::TakeSettingsWrite(const std::vector<std::uint8_t>& data) {
  settingsWrites.push_back(data);
  if (data.size() < 32) return {0};
  std::copy(data.begin(), data.begin() + 4, network.ip.begin());
  network.switches = {data[8], data[9], data[11], data[10]};
  network.name = NameAt(data, 16, 16);
  return {1};
}

// The link tests on channel 0: 24 echoes what came, 22 takes a block and
// answers 32 bytes, 21 sends a block of the size in its first parameter word.
std::vector<std::uint8_t> LinkBoxEmulator::LinkTest(std::vector<std::uint8_t> record, std::size_t sent) {
  ++linkTests;
  record[12] = 1;
  switch (record[8]) {
    case 24: record.resize(sent); break;
    case 21: {
      const std::uint32_t n = std::min<std::uint32_t>(LoadU32LE(&record[16]), 16384);
      record.resize(kHeader + n);
      for (std::uint32_t i = 0; i < n; ++i) record[kHeader + i] = static_cast<std::uint8_t>(i);
      break;
    }
    default: record.resize(32); break;
  }
  return record;
}
