// The stimuli generator module of the loopback box (channel 3): it keeps
// the modes and levels of its 64 pins, reads back the levels of the pins
// (the driven level where a group drives, the outside level where it
// listens), answers the analog channels and takes the PLD image block by
// block.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "tests/support/box_emulator.h"

namespace {

// The levels on the pins: driven groups (mode A bit clear) show the host's
// levels, the others what is outside.
std::uint64_t PodLevels(const LinkBoxEmulator::StimuliModule& s) {
  std::uint64_t pod = 0;
  for (int g = 0; g < 8; ++g) {
    const std::uint64_t lane = 0xFFull << (8 * g);
    pod |= ((s.modeA >> g) & 1) ? (s.outside & lane) : (s.levels & lane);
  }
  return pod;
}

std::uint64_t Levels(const std::vector<std::uint8_t>& r) {
  return static_cast<std::uint64_t>(LoadU32LE(&r[24])) | static_cast<std::uint64_t>(LoadU32LE(&r[28])) << 32;
}

}  // namespace

bool LinkBoxEmulator::StimuliMessage(std::vector<std::uint8_t>& record, std::size_t length) {
  StimuliModule& s = stimuli;
  s.messages.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(length, record.size())));
  record[12] = 1;
  std::size_t reply = 144;
  switch (record[8]) {
    case 1:
      ++s.starts;
      break;
    case 4:
      s.modeA = record[18];
      s.modeB = record[19];
      s.counterPin = record[20];
      s.waitMask = record[22];
      s.levels = Levels(record);
      s.edgeC = record[32];
      s.edgeD = record[33];
      break;
    case 5: {
      s.modeA = record[18];
      s.modeB = record[19];
      s.levels = Levels(record);
      const std::uint64_t pod = PodLevels(s);
      record[17] = s.levelState;
      record[18] = s.connection;
      record[22] = s.waitMask;
      StoreU32LE(&record[24], static_cast<std::uint32_t>(pod));
      StoreU32LE(&record[28], static_cast<std::uint32_t>(pod >> 32));
      break;
    }
    case 6:
      s.outputCodes[record[16] & 3] = record[17];
      break;
    case 7:
      s.inputModes[record[16] & 7] = record[17];
      record[16] = s.inputCodes[record[16] & 7];
      break;
    case 9:
      ++s.pulses;
      break;
    case 61:
      if (record.size() < 160) record.resize(160);
      record[144] = s.patternStatus;
      StoreU16LE(&record[14], 16);
      reply = 160;
      break;
    case 12: {
      const std::uint32_t offset = LoadU32LE(&record[16]);
      const std::uint32_t count = LoadU32LE(&record[24]);
      s.pldSubs.push_back(record[9]);
      record[12] = s.pldStatus;
      if (s.pldStatus == 1 && count <= 4096 && 144 + count <= length) {
        if (record[9] == 1) s.pld.clear();
        s.pld.resize(std::max<std::size_t>(s.pld.size(), offset + count));
        std::memcpy(s.pld.data() + offset, &record[144], count);
      }
      break;
    }
    default:
      break;
  }
  record.resize(reply);
  return true;
}
