// The bus snooper of the emulated debug box (message 85): it keeps the
// ranges the host loads and answers counter reads with the counters the
// test gave, packed in run-length groups as the hardware sends them.
#include <algorithm>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/fake_controller.h"

namespace {

// Packs counters: a run of three or more equal words becomes a group with
// bit 31 (one literal, the repeats in bits 16 to 30), other words go out in
// literal groups (header word: count - 1).
std::vector<std::uint32_t> PackCounters(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> literals;
  auto flush = [&] {
    if (literals.empty()) return;
    out.push_back(static_cast<std::uint32_t>(literals.size() - 1));
    out.insert(out.end(), literals.begin(), literals.end());
    literals.clear();
  };
  for (std::size_t i = 0; i < words.size();) {
    std::size_t run = 1;
    while (i + run < words.size() && words[i + run] == words[i] && run < 0x8000) ++run;
    if (run >= 3) {
      flush();
      out.push_back(0x80000000u | (static_cast<std::uint32_t>(run - 2) << 16));
      out.push_back(words[i]);
    } else {
      for (std::size_t k = 0; k < run; ++k) literals.push_back(words[i]);
    }
    i += run;
  }
  flush();
  return out;
}

}  // namespace

bool FakeController::AnswerSnooper(EmuMessage& m, std::uint32_t lengthWord) {
  if (!snooper.present || m.Code() != 85) return false;
  BusSnooper& s = snooper;
  const std::uint8_t sub = m.Sub();
  const std::uint32_t first = m.Word(kEmuParam0);
  const std::uint32_t count = m.Word(kEmuParam1);
  s.log.push_back({sub, first, count, lengthWord & 0xFFFF});
  m.SetStatus(1);
  m.SetReplyLength(0);
  switch (sub) {
    case 16:
      s.loading = true;
      s.ranges.clear();
      break;
    case 2:
    case 18: {
      const std::uint32_t n = std::min<std::uint32_t>(count, (kEmuMessageSize - kEmuHeaderSize) / 8);
      if (first == 0) break;
      if (s.ranges.size() < first - 1 + n) s.ranges.resize(first - 1 + n);
      for (std::uint32_t i = 0; i < n; ++i)
        s.ranges[first - 1 + i] = {m.Word(kEmuHeaderSize + 8 * i), m.Word(kEmuHeaderSize + 8 * i + 4)};
      break;
    }
    case 1:
      s.loading = false;
      s.on = true;
      break;
    case 0:
      s.on = false;
      break;
    case 3:
    case 19: {
      std::vector<std::uint8_t> payload;
      if (!s.rawReplies.empty()) {
        payload = std::move(s.rawReplies.front());
        s.rawReplies.pop_front();
      } else {
        std::vector<std::uint32_t> block;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 2048); ++i) {
          const std::size_t at = first - 1 + i;
          block.push_back(first >= 1 && at < s.counters.size() ? s.counters[at] : 0);
        }
        const std::vector<std::uint32_t> packed = PackCounters(block);
        payload.resize(packed.size() * 4);
        for (std::size_t i = 0; i < packed.size(); ++i) StoreU32LE(&payload[4 * i], packed[i]);
      }
      payload.resize(std::min<std::size_t>(payload.size(), kEmuSlotPayload));
      std::copy(payload.begin(), payload.end(), m.Payload());
      m.SetReplyLength(static_cast<std::uint16_t>(payload.size()));
      break;
    }
    default:
      m.SetStatus(2);
      break;
  }
  return true;
}
