// The probe's pattern generator of the loopback box (channel 24): its
// pattern RAM and a player of the steps at the step clock, written from
// the step words alone: bits 9-15 the flags, bits 0-8 the value.
#include <algorithm>

#include "core/host/bytes.h"
#include "tests/support/box_emulator.h"

// Keeps what the host tells the pattern generator and replays the loaded steps as a list of pin
// changes. Message 62 replaces the RAM and the step count, which Play later reads without altering
// them, so a test can replay one download repeatedly. Without a fitted generator the record stays
// untouched and the result is false.
bool LinkBoxEmulator::PatternMessage(std::vector<std::uint8_t>& record, std::size_t length) {
  if (!pattern.fitted) return false;
  const std::uint8_t code = record[8];
  record[12] = 1;
  StoreU16LE(&record[14], 0);
  std::size_t reply = 144;
  switch (code) {
    case 60: {
      PatternGenerator::Control c;
      c.sub = record[9];
      std::copy(record.begin() + 16, record.begin() + 20, c.bytes);
      pattern.controls.push_back(c);
      break;
    }
    case 61:
      ++pattern.polls;
      record[144] = pattern.statusByte;
      StoreU16LE(&record[14], 16);
      reply = 160;
      break;
    case 62: {
      pattern.firstStep = LoadU32LE(&record[16]);
      pattern.stepCount = LoadU32LE(&record[24]);
      const std::size_t end = std::min<std::size_t>(length, record.size());
      // The upper bound is raised to 144 so that a message with no step bytes yields an empty RAM,
      // not a reversed range.
      pattern.ram.assign(record.begin() + 144, record.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(end, 144)));
      pattern.downloads.push_back(pattern.ram);
      break;
    }
    default:
      break;
  }
  record.resize(std::max<std::size_t>(reply, 144));
  return true;
}

std::vector<LinkBoxEmulator::PatternGenerator::Change> LinkBoxEmulator::PatternGenerator::Play(
    std::uint64_t maxClocks) const {
  std::vector<Change> out;
  // Limited to the whole words present, which keeps word() inside the RAM when the host announces
  // more steps than it sent.
  const std::size_t steps = std::min<std::size_t>(stepCount, ram.size() / 2);
  if (steps == 0) return out;
  std::uint32_t pins = 0;
  out.push_back({0, 0});
  std::uint64_t clock = 1;
  std::size_t i = 0;
  const auto word = [&](std::size_t k) { return LoadU16LE(&ram[2 * k]); };
  const auto drive = [&](std::uint32_t value) {
    if (value != pins) {
      pins = value;
      out.push_back({clock, pins});
    }
  };
  // Each step lasts at least one clock, so maxClocks ends even a pattern that restarts forever.
  while (clock <= maxClocks) {
    if (i >= steps) break;
    const std::uint16_t w = word(i);
    const std::uint32_t flags = w >> 9, value = w & 0x1FF;
    if (flags & 0x01) drive(value);
    std::uint64_t hold = 1;
    std::size_t next = i + 1;
    if ((flags & 0x0C) == 0x04) {
      hold = 257 - (value & 0xFF);
    } else if ((flags & 0x0C) == 0x0C && i + 1 < steps) {
      // The pair counts 256 * hi + (255 - lo) + 2 clocks; a count word of 0 is 65536.
      const std::uint32_t c = word(i + 1);
      // With a low byte of 0xF0 and a count word of 0xFFFE, hi is 2 and the hold 2 * 256 + 15 + 2
      // = 529 clocks.
      const std::uint64_t hi = c == 0 ? 65536 : 65536 - c;
      hold = hi * 256 + ((255 - (value & 0xFF)) & 0xFF) + 2;
      next = i + 2;
    }
    clock += hold;
    if (flags & 0x20) break;     // STOP
    if (flags & 0x02) next = 0;  // RESTART
    i = next;
  }
  return out;
}
