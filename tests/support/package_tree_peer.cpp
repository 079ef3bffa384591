// The package-tree side of the box emulator (see tests/support/package_tree_peer.h).
#include "tests/support/package_tree_peer.h"

#include <algorithm>

#include "emu/emumsg.h"

namespace {

// A variable-length number at p within end: one byte up to 254, 0xFF and
// 16 bits, or 0xFF 0xFF 0xFF and 32 bits.
bool Number(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value) {
  if (p >= end) return false;
  if (*p != 0xFF) {
    value = *p++;
    return true;
  }
  if (end - p < 3) return false;
  const std::uint32_t v16 = p[1] | static_cast<std::uint32_t>(p[2]) << 8;
  if (v16 != 0xFFFF) {
    value = v16;
    p += 3;
    return true;
  }
  if (end - p < 7) return false;
  value = p[3] | static_cast<std::uint32_t>(p[4]) << 8 | static_cast<std::uint32_t>(p[5]) << 16 |
          static_cast<std::uint32_t>(p[6]) << 24;
  p += 7;
  return true;
}

}  // namespace

std::optional<std::vector<PackageTreeEntry>> DecodePackageList(const std::uint8_t* data, std::size_t size,
                                                               std::size_t* used) {
  std::vector<PackageTreeEntry> entries;
  const std::uint8_t* end = data + size;
  const std::uint8_t* p = data;
  for (;;) {
    const std::uint8_t* start = p;
    std::uint32_t type = 0;
    if (!Number(p, end, type)) return std::nullopt;
    if (type == 0) break;
    std::uint32_t length = 0;
    if (!Number(p, end, length)) return std::nullopt;
    const auto header = static_cast<std::size_t>(p - start);
    if (length < header || static_cast<std::size_t>(end - start) < length) return std::nullopt;
    entries.push_back({type, length, std::vector<std::uint8_t>(p, start + length)});
    p = start + length;
  }
  if (used) *used = static_cast<std::size_t>(p - data);
  return entries;
}

bool PackageTreePeer::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  if (!on || m.Code() != 69) return false;
  const std::size_t request = std::min<std::size_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  const std::size_t n = request > kEmuHeaderSize ? request - kEmuHeaderSize : 0;
  Request r;
  r.channel = channel;
  r.tree.assign(m.Payload(), m.Payload() + n);
  std::size_t used = 0;
  r.root = DecodePackageList(r.tree.data(), r.tree.size(), &used);
  if (r.root && used != r.tree.size()) r.root.reset();  // bytes after the root list
  requests.push_back(std::move(r));
  const std::size_t answer = std::min(reply.size(), kEmuSlotPayload);
  std::copy(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(answer), m.Payload());
  m.SetReplyLength(static_cast<std::uint16_t>(answer));
  m.SetStatus(status);
  return true;
}
