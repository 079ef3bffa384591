// The event counter of the loopback box (channel 0): start (5), read (4),
// init (6), run (7), hold (8) and the box time (11).
#include <algorithm>

#include "core/host/bytes.h"
#include "tests/support/box_emulator.h"

namespace {

// The counter words of a reading: each 16-bit word is one above its part.
void PutReading(std::vector<std::uint8_t>& r, std::int64_t reading) {
  const auto u = static_cast<std::uint64_t>(reading);
  StoreU16LE(&r[16], static_cast<std::uint16_t>((u & 0xFFFF) + 1));
  StoreU16LE(&r[18], static_cast<std::uint16_t>(((u >> 16) & 0xFFFF) + 1));
  StoreU16LE(&r[20], static_cast<std::uint16_t>(((u >> 32) & 0xFFFF) + 1));
}

}  // namespace

bool LinkBoxEmulator::CounterMessage(std::vector<std::uint8_t>& record) {
  Counter& c = counter;
  if (!c.on) return false;
  const std::uint8_t code = record[8];
  if (code != 4 && code != 5 && code != 6 && code != 7 && code != 8 && code != 11) return false;
  c.codes.push_back(code);
  record[12] = 1;
  StoreU16LE(&record[14], 0);
  switch (code) {
    case 4:
      c.waitFlags.push_back(record[9]);
      if (!c.holding) c.count += c.eventStep;
      PutReading(record, c.lastStart - c.count);
      record[22] = static_cast<std::uint8_t>((c.complete ? 1 : 0) | (c.level ? 2 : 0));
      c.stamp += c.stampStep;
      StoreU32LE(&record[24], c.stamp);
      break;
    case 5:
      c.mode = record[9];
      c.bnc = record[10];
      c.mantissa = LoadU16LE(&record[16]);
      c.prescale = LoadU16LE(&record[18]);
      c.holding = false;
      // An edge count starts again at 0; a gated measurement shows `count`.
      if (c.mode & 0x08) c.count = 0;
      c.lastStart = c.startReading;
      PutReading(record, c.startReading);
      break;
    case 6:
      record[12] = c.initStatus;
      break;
    case 7:
      c.holding = false;
      break;
    case 8:
      c.holding = true;
      break;
    case 11:
      c.masks.push_back(LoadU32LE(&record[16]));
      StoreU32LE(&record[16], c.boxTime);
      break;
  }
  record.resize(144);
  return true;
}
