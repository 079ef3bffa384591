/*
 * Plays the integrator module in memory: Answer decodes a request of either interface generation
 * into one common entry, logs it, and then changes or reports the simulated state by its code.
 * Status builds the recording report and also moves the recording forward, so polling is what
 * fills the memory. LoadBlock checks logic images block by block. The log keeps refused requests
 * too, and the query methods search it afterwards.
 */
#include "tests/support/integrator_emulator.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"

namespace {

constexpr std::uint8_t kClassicChannel = 25;
constexpr std::uint8_t kWrapped = 121;
constexpr std::size_t kHeader = 144;
constexpr std::size_t kBlockLimit = 4096;  // the link block of the classic PLD load
constexpr std::uint8_t kRefused = 4;

}  // namespace

std::vector<std::uint8_t> IntegratorEmulator::Codes() const {
  std::vector<std::uint8_t> out;
  for (const Entry& e : log) out.push_back(e.code);
  return out;
}

// The pointer leads into log and holds only until the next logged request, which may move the
// entries; the same goes for Setups.
const IntegratorEmulator::Entry* IntegratorEmulator::Last(std::uint8_t code) const {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->code == code) return &*it;
  return nullptr;
}

std::size_t IntegratorEmulator::Count(std::uint8_t code) const {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.code == code; }));
}

std::vector<const IntegratorEmulator::Entry*> IntegratorEmulator::Setups() const {
  std::vector<const Entry*> out;
  for (const Entry& e : log)
    if (e.code == 50) out.push_back(&e);
  return out;
}

// False means the message is not for the module and leaves no trace; true means it was logged,
// even when the status refuses it.
bool IntegratorEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  if (!present) return false;
  Entry e;
  if (newInterface) {
    if (m.Code() != kWrapped || channel == 0) return false;
    e.code = m.bytes[9];
    e.sub = m.bytes[10];
    e.mode = m.bytes[11];
  } else {
    if (channel != kClassicChannel) return false;
    e.code = m.bytes[8];
    e.sub = m.bytes[9];
    e.mode = m.bytes[10];
  }
  for (std::size_t i = 0; i < 4; ++i) e.words[i] = m.Word(16 + 4 * i);
  e.length = lengthWord & 0xFFFF;
  // The entry's length keeps the low 16 bits as sent, while the copy stops at the slot size: a
  // request of 149 bytes yields 5 payload bytes.
  if (e.length > kHeader) e.payload.assign(m.Payload(), m.Payload() + std::min<std::size_t>(e.length - kHeader, kEmuSlotPayload));
  log.push_back(e);
  ++answered;
  std::uint8_t* p = m.Payload();
  m.SetReplyLength(0);
  m.SetStatus(status);
  if (status != 1) return true;
  switch (e.code) {
    case 50: {
      // The mode: the classic sub-code, the newer mode byte (byte 10).
      const int mode = e.sub & 0x0F;
      // Queued statuses are used up one per setup; one other than 1 leaves the recording state as
      // it was.
      if (!setupReplies.empty()) {
        m.SetStatus(setupReplies.front());
        setupReplies.pop_front();
        if (m.Status() != 1) return true;
      }
      // Mode and state numbers cross over: mode 2 gives state 3 and mode 3 gives state 2. The mask
      // drops the 16, so 17 arms like 1. Arming alone resets counter and full; a stop keeps them
      // readable.
      switch (mode) {
        case 0: state = 0; break;
        case 1: case 5: state = 1; counter = 0; full = false; break;
        case 2: state = 3; break;
        case 3: state = 2; break;
        default: break;
      }
      return true;
    }
    case 21:
      Status(m, p);
      return true;
    case 22: {
      if (beforeLevels) beforeLevels(*this);
      std::fill(p, p + 64, 0);
      std::copy(levels.begin(), levels.end(), p);
      for (int side = 0; side < 2; ++side) {
        const std::int32_t mhz = clockMHz[static_cast<std::size_t>(side)];
        // 100 MHz gives 100 * 32767 / 250 = 13106; the product is 64-bit so that a large clock
        // can't overflow. The presence byte follows each raw word, at 54 and 58.
        const auto raw = static_cast<std::uint16_t>(mhz > 0 ? (static_cast<std::int64_t>(mhz) * 0x7FFF) / 250 : 0x7FFF);
        StoreU16LE(p + 52 + 4 * side, raw);
        p[54 + 4 * side] = mhz > 0 ? 1 : 0;
      }
      ++levelReads;
      m.SetReplyLength(64);
      return true;
    }
    case 24: {
      const std::size_t side = e.sub;
      if (side < 2 && !e.payload.empty()) {
        pllClock[side] = e.payload[0];
        // Used as a byte count, without the leading clock byte: 10 announced with 5 payload bytes
        // stores 4.
        const std::size_t bits = e.words[2];
        pll[side].assign(e.payload.begin() + 1, e.payload.begin() + 1 + static_cast<std::ptrdiff_t>(std::min(bits, e.payload.size() - 1)));
      }
      m.SetStatus(pllStatus);
      return true;
    }
    case 12:
      if (!LoadBlock(e, m)) {
        ++loadErrors;
        m.SetStatus(kRefused);
      }
      return true;
    case 2:
      if (newInterface) {
        StoreU32LE(p, depth);
        m.SetReplyLength(4);
      }
      return true;
    case 11: {
      const std::uint32_t first = e.words[0];
      const std::size_t n = std::min<std::size_t>(e.words[2], e.payload.size());
      for (std::size_t k = 0; k < n; ++k) {
        // Record numbers wrap at depth, which must not be 0; a record first touched here starts as
        // zeros.
        auto& r = ram[(first + static_cast<std::uint32_t>(k)) % depth];
        std::fill(r.begin() + 6, r.begin() + 18, e.payload[k]);
        std::fill(r.begin() + 22, r.begin() + 34, e.payload[k]);
      }
      return true;
    }
    case 10: {
      if (e.sub != 0 || (newInterface && e.mode != 0)) {
        // The hook must set the reply length itself, as it is still 0 here.
        if (!readStream || !readStream(m, newInterface)) m.SetStatus(kRefused);
        return true;
      }
      // Raw records: 38 bytes, the newer interface's the first 20 of them.
      const std::size_t size = newInterface ? 20 : 38;
      const std::uint32_t first = e.words[0];
      const std::uint32_t count = std::min<std::uint32_t>(e.words[2], static_cast<std::uint32_t>(kEmuSlotPayload / size));
      for (std::uint32_t k = 0; k < count; ++k) {
        std::array<std::uint8_t, 38> r{};
        // The lookup adds no entry for an unwritten record, which reads as zeros; the stuck bits
        // go into the copy and never into ram.
        if (auto it = ram.find((first + k) % depth); it != ram.end()) r = it->second;
        for (std::uint8_t& b : r) b |= stuckBits;
        std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(size), p + size * k);
      }
      m.SetReplyLength(static_cast<std::uint16_t>(count * size));
      return true;
    }
    case 56: {
      const std::uint32_t n = std::min<std::uint32_t>(e.words[2], static_cast<std::uint32_t>(kEmuSlotPayload));
      for (std::uint32_t k = 0; k < n; ++k) {
        auto it = moduleMemory.find(e.words[0] + k);
        p[k] = it == moduleMemory.end() ? 0 : it->second;
      }
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      return true;
    }
    case 57:
      for (std::size_t k = 0; k < e.payload.size() && k < e.words[2]; ++k)
        moduleMemory[e.words[0] + static_cast<std::uint32_t>(k)] = e.payload[k];
      return true;
    default:
      return true;
  }
}

void IntegratorEmulator::Status(EmuMessage& m, std::uint8_t* p) {
  // With depth 100 and 40 records per status, the replies count 40, 80 and 120, the third one
  // full. The counter is not held at depth and the state stays armed.
  if (state == 1 && recordsPerStatus > 0) {
    counter += recordsPerStatus;
    if (counter >= depth) full = true;
  }
  std::fill(p, p + statusLength, 0);
  if (newInterface) {
    p[2] = state;
    p[3] = full ? 1 : 0;
    StoreU32LE(p + 4, counter);
  } else {
    p[0] = state == 1 ? 1 : 0;
    p[1] = state == 3 ? 1 : 0;
    p[2] = state == 2 ? 1 : 0;
    p[4] = static_cast<std::uint8_t>(counter);
    p[5] = static_cast<std::uint8_t>(counter >> 8);
    p[6] = static_cast<std::uint8_t>(counter >> 16);
    p[7] = full ? 1 : 0;
  }
  p[8] = activity;
  for (int i = 0; i < 5; ++i) p[11 + i] = static_cast<std::uint8_t>(triggerTicks >> (8 * i));
  StoreU16LE(p + 16, analogPresent);
  p[28] = static_cast<std::uint8_t>(tcount);
  p[29] = static_cast<std::uint8_t>(tcount >> 8);
  p[30] = static_cast<std::uint8_t>(tcount >> 16);
  StoreU32LE(p + 32, static_cast<std::uint32_t>(tpredelay));
  StoreU32LE(p + 36, static_cast<std::uint32_t>(tdelay));
  for (int i = 0; i < 6; ++i) p[40 + i] = static_cast<std::uint8_t>(triggerTime >> (8 * i));
  for (std::size_t i = 0; i < 3; ++i) StoreU64LE(p + 48 + 8 * i, timeCounters[i]);
  p[72] = counterState;
  m.SetReplyLength(statusLength);
}

bool IntegratorEmulator::LoadBlock(const Entry& e, EmuMessage& m) {
  (void)m;
  const std::uint32_t offset = e.words[0];
  if (newInterface) {
    const std::uint32_t total = e.words[1];
    const std::uint32_t length = e.words[2];
    // Only an empty streamed buffer accepts a new load; its first request fixes the guard word
    // that the later ones must repeat.
    if (streamed.empty() && offset == 0) {
      loadGuard = e.words[3];
      streamComplete = false;
    }
    if (e.words[3] != loadGuard || offset != streamed.size() || e.length != kHeader + length ||
        offset + length > total)
      return false;
    // For a total of 300 sent as 200 and 100, the closing request comes at offset 300; closing
    // earlier is refused and counts as a load error.
    if (length == 0) {
      streamComplete = streamed.size() == total;
      return streamComplete;
    }
    streamed.insert(streamed.end(), e.payload.begin(), e.payload.begin() + length);
    return true;
  }
  const std::size_t target = e.mode;
  const std::uint32_t length = e.words[2];
  if (target > 1 || length > kBlockLimit || e.length != kHeader + length) return false;
  std::vector<std::uint8_t>& image = pld[target];
  switch (e.sub) {
    case 1:
      if (offset != 0) return false;
      image.assign(e.payload.begin(), e.payload.begin() + length);
      // A block that is first and last at once comes as the first block.
      pldComplete[target] = false;
      return true;
    case 2:
    case 4:
      // The offset must equal what has arrived, so a gap or a repeated block is refused; after the
      // last block only a new first block is accepted.
      if (image.empty() || pldComplete[target] || offset != image.size()) return false;
      image.insert(image.end(), e.payload.begin(), e.payload.begin() + length);
      pldComplete[target] = e.sub == 4;
      return true;
    default:
      return false;
  }
}
