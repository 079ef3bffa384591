// The ROM modules of the loopback box (channel 2) and the mapping hardware
// of the fake controller (message 21).
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/box_emulator.h"
#include "tests/support/fake_controller.h"

// Plays the box side of memory mapping and of the ROM modules, recording each request for the
// tests to inspect. Mapping requests are granted, refused or widened to whole RAM blocks according
// to the controller's settings. Module messages work on a sparse byte memory per module: writes
// fill it, later reads return it, and the reply is built in the request's own record.
bool FakeController::AnswerMapping(EmuMessage& m) {
  if (m.Code() != 21) return false;
  MappingRequest r;
  r.sub = m.Word(kEmuParam4);
  r.start = m.Word(kEmuParam0);
  r.end = m.Word(kEmuParam1);
  r.access = m.Word(kEmuParam2);
  r.bytes.assign(m.bytes, m.bytes + 36);
  mappingRequests.push_back(r);
  m.SetReplyLength(0);
  m.SetStatus(1);
  // A negative refuseSub refuses nothing. A refusal returns before the rounding below, so the
  // range words stay as the host sent them.
  if (refuseSub >= 0 && static_cast<std::uint32_t>(refuseSub) == r.sub) {
    m.SetWord(kEmuParam2, 0);
    m.SetStatus(mappingStatus);
    return true;
  }
  if (ramBlock != 0 && (r.sub == 1 || r.sub == 2)) {
    // With a block of 0x1000, the range 0x1234 to 0x2345 is answered as 0x1000 to 0x2FFF; the end
    // is inclusive.
    m.SetWord(kEmuParam0, r.start - r.start % ramBlock);
    m.SetWord(kEmuParam1, r.end + (ramBlock - 1 - r.end % ramBlock));
  }
  return true;
}

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& r, std::size_t at) { return LoadU32LE(&r[at]); }

}  // namespace

bool LinkBoxEmulator::RomModuleMessage(std::uint16_t module, std::vector<std::uint8_t>& record, std::size_t length) {
  auto found = romModules.find(module);
  if (found == romModules.end()) return false;
  RomModule& rom = found->second;
  ++rom.messages;
  const std::uint8_t code = record[8];
  record[12] = rom.status;
  StoreU16LE(&record[14], 0);
  std::size_t reply = 144;
  switch (code) {
    case 1:
      if (record[9] == 16) {
        rom.lineBytes.push_back(record[10]);
        lineLog.emplace_back(module, record[10]);
      } else if (length >= 148) {
        // The word at 144 takes four bytes, hence the minimum length of 148.
        rom.configurations.push_back({record[9], U32(record, 144)});
      }
      break;
    case 12: {
      // The status carries no half: the host asks for the low half first,
      // then for the high one.
      record[144] = rom.lanes[rom.statusPolls++ % 2];
      record[145] = rom.noFailure;
      record[146] = rom.power;
      reply = 147;
      break;
    }
    case 10:
    case 11: {
      const std::uint32_t address = U32(record, 16);
      const std::uint32_t count = std::min<std::uint32_t>(U32(record, 24), 16384);
      rom.accesses.push_back({code, address, count});
      for (std::uint32_t i = 0; i < count; ++i) {
        // The mask is applied after adding, so an access wraps: with mask 0xFFFF, four bytes from
        // 0xFFFE end at address 1.
        const std::uint32_t a = (address + i) & rom.addressMask;
        if (code == 11) rom.memory[a] = 144 + i < record.size() ? record[144 + i] : 0;
        else record[144 + i] = static_cast<std::uint8_t>(rom.memory.count(a) ? rom.memory[a] : 0xFF);
      }
      if (code == 10) {
        // Only the reply is altered; the module's memory keeps the right byte.
        if (rom.corruptReads && count > 0) record[144] ^= 0x5A;
        reply = 144 + count;
        StoreU16LE(&record[14], static_cast<std::uint16_t>(count));
      }
      break;
    }
    case 8:
      ++rom.finalSetups;
      break;
    default:
      break;
  }
  record.resize(std::max<std::size_t>(reply, 144));
  return true;
}
