#include "tests/support/probe_emulator.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"

namespace {

constexpr std::uint8_t kChannel = 24;
constexpr std::array<std::uint8_t, 15> kCodes = {1, 2, 10, 11, 12, 20, 21, 22, 40, 41, 50, 56, 57, 70, 71};

}  // namespace

bool ProbeEmulator::Handles(std::uint8_t code) {
  return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

void ProbeEmulator::Resize() { memory.assign(records, Record{}); }

void ProbeEmulator::Write(const Record& record) {
  if (memory.size() != records) Resize();
  memory[counter % records] = record;
  ++counter;
  if (counter >= records) full = true;
}

std::vector<std::uint8_t> ProbeEmulator::Codes() const {
  std::vector<std::uint8_t> out;
  for (const Entry& e : log) out.push_back(e.code);
  return out;
}

const ProbeEmulator::Entry* ProbeEmulator::Last(std::uint8_t code) const {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->code == code) return &*it;
  return nullptr;
}

std::vector<std::uint8_t> ProbeEmulator::LastPayload(std::uint8_t code) const {
  const Entry* e = Last(code);
  return e ? e->payload : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ProbeEmulator::PackColumns(const std::vector<std::uint8_t>& rows, int rowBytes) {
  std::vector<std::uint8_t> out;
  const std::size_t n = rows.size() / static_cast<std::size_t>(rowBytes);
  std::uint8_t last = 0;
  for (int column = 0; column < rowBytes; ++column) {
    std::vector<std::uint8_t> c(n);
    for (std::size_t r = 0; r < n; ++r) c[r] = rows[r * static_cast<std::size_t>(rowBytes) + static_cast<std::size_t>(column)];
    std::size_t i = 0;
    const auto runAt = [&](std::size_t at, std::uint8_t value) {
      std::size_t k = 0;
      while (at + k < n && c[at + k] == value) ++k;
      return k;
    };
    while (i < n) {
      // A run of the last byte: a repeat of up to 64.
      if (std::size_t run = runAt(i, last); run > 0) {
        run = std::min<std::size_t>(run, 64);
        out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        i += run;
        continue;
      }
      // Literals up to the next run of three equal bytes.
      std::size_t literal = 1;
      while (i + literal < n && literal < 128 && runAt(i + literal, c[i + literal]) < 3) ++literal;
      // A short literal followed by a run of its last byte: the combined form.
      const std::size_t after = i + literal < n ? runAt(i + literal, c[i + literal - 1]) : 0;
      if (literal <= 4 && after > 0) {
        const std::size_t repeat = std::min<std::size_t>(after, 16);
        out.push_back(static_cast<std::uint8_t>(0xC0 | ((repeat - 1) << 2) | (literal - 1)));
        out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(i), c.begin() + static_cast<std::ptrdiff_t>(i + literal));
        last = c[i + literal - 1];
        i += literal + repeat;
        continue;
      }
      out.push_back(static_cast<std::uint8_t>(literal - 1));
      out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(i), c.begin() + static_cast<std::ptrdiff_t>(i + literal));
      last = c[i + literal - 1];
      i += literal;
    }
  }
  return out;
}

bool ProbeEmulator::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  const std::uint8_t code = m.Code();
  if (!present || channel != kChannel || !Handles(code)) return false;
  const std::uint32_t sent = std::min<std::uint32_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  Entry e;
  e.code = code;
  e.sub = m.Sub();
  e.mode = m.bytes[kEmuCore];
  e.words = {m.Word(16), m.Word(20), m.Word(24)};
  if (sent > kEmuHeaderSize) e.payload.assign(m.bytes + kEmuHeaderSize, m.bytes + sent);
  log.push_back(e);
  m.SetStatus(status);
  m.SetReplyLength(0);
  if (status != 1) return true;
  std::uint8_t* p = m.Payload();
  switch (code) {
    case 1:
      p[0] = records == 131072 ? 2 : records == 262144 ? 4 : 0;
      p[1] = soc ? 0x80 : 0;
      m.SetReplyLength(2);
      break;
    case 2:
      p[0] = static_cast<std::uint8_t>((soc ? 0x80 : 0) | (largeBit ? 0x40 : 0));
      m.SetReplyLength(1);
      break;
    case 10: Read(m); break;
    case 11: {
      if (memory.size() != records) Resize();
      const std::uint32_t offset = m.Word(16);
      for (std::size_t k = 0; k < e.payload.size() && k < m.Word(24); ++k)
        memory[(offset + k) % records].sample.fill(e.payload[k]);
      break;
    }
    case 12:
      m.SetStatus(pldStatus);
      if (pldStatus == 1) {
        const std::uint32_t offset = m.Word(16);
        if (pld.size() < offset + e.payload.size()) pld.resize(offset + e.payload.size());
        std::copy(e.payload.begin(), e.payload.end(), pld.begin() + offset);
      }
      break;
    case 21: Status(m); break;
    case 50: {
      static constexpr std::uint8_t kStates[] = {0, 1, 3, 2};
      if (m.Sub() < 4) state = kStates[m.Sub()];
      if (m.Sub() == 1 || m.Sub() == 4) {
        counter = 0;
        full = false;
      }
      if (m.Sub() == 1)
        for (const Record& r : armRecording) Write(r);
      break;
    }
    case 56: {
      const std::uint32_t address = m.Word(16);
      const std::uint32_t n = std::min<std::uint32_t>(m.Word(24), kEmuSlotPayload);
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto it = moduleMemory.find(address + i);
        p[i] = it == moduleMemory.end() ? 0xFF : it->second;
      }
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      break;
    }
    case 57:
      for (std::size_t i = 0; i < e.payload.size() && i < m.Word(24); ++i) moduleMemory[m.Word(16) + static_cast<std::uint32_t>(i)] = e.payload[i];
      break;
    default: break;
  }
  return true;
}

void ProbeEmulator::Read(EmuMessage& m) {
  if (onRead) onRead();
  if (memory.size() != records) Resize();
  const std::uint32_t start = m.Word(16);
  const std::uint32_t lane = m.Word(20);
  const std::uint32_t n = m.Word(24);
  const int rowBytes = static_cast<int>((lane >> 8) & 0xFF);
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(rowBytes) * n);
  for (std::uint32_t r = 0; r < n; ++r) {
    const Record& rec = memory[(start + r) % records];
    for (int b = 0; b < 8; ++b)
      if (!((lane >> b) & 1)) rows.push_back(static_cast<std::uint8_t>(rec.sample[static_cast<std::size_t>(b)] | stuckBits));
    rows.push_back(static_cast<std::uint8_t>(rec.delta));
    rows.push_back(static_cast<std::uint8_t>(rec.delta >> 8));
    rows.push_back(static_cast<std::uint8_t>(rec.delta >> 16));
    rows.push_back(rec.flags);
  }
  const std::vector<std::uint8_t> reply = m.Sub() == 1 ? PackColumns(rows, rowBytes) : rows;
  const std::size_t length = std::min<std::size_t>(reply.size(), kEmuSlotPayload);
  std::memcpy(m.Payload(), reply.data(), length);
  m.SetReplyLength(static_cast<std::uint16_t>(length));
}

void ProbeEmulator::Status(EmuMessage& m) {
  if (state == 1 || state == 3) {
    counter += recordsPerStatus;
    if (counter >= records) full = true;
  }
  std::uint8_t p[72] = {};
  p[0] = state == 1 ? 2 : 0;
  p[1] = state == 3 ? 2 : 0;
  p[2] = state == 2 ? 2 : 0;
  p[4] = activityFlags[0];
  p[5] = activityFlags[1];
  p[8] = static_cast<std::uint8_t>(counter);
  p[9] = static_cast<std::uint8_t>(counter >> 8);
  p[10] = static_cast<std::uint8_t>(counter >> 16);
  p[11] = full ? 1 : 0;
  StoreU64LE(p + 12, activity);
  StoreU64LE(p + 20, levels);
  p[28] = static_cast<std::uint8_t>(eventCounter);
  p[29] = static_cast<std::uint8_t>(eventCounter >> 8);
  p[30] = static_cast<std::uint8_t>(eventCounter >> 16);
  StoreU32LE(p + 32, delayCounter);
  StoreU32LE(p + 36, preDelayCounter);
  StoreU32LE(p + 40, static_cast<std::uint32_t>(timestamp));
  StoreU16LE(p + 44, static_cast<std::uint16_t>(timestamp >> 32));
  p[46] = pipeline;
  p[47] = programLevel;
  for (std::size_t i = 0; i < 6; ++i) StoreU32LE(p + 48 + 4 * i, counters[i]);
  const std::size_t n = std::min<std::size_t>(statusLength, sizeof p);
  std::memcpy(m.Payload(), p, n);
  m.SetReplyLength(static_cast<std::uint16_t>(n));
}
