// The internal buses of the emulated debug box: the debug module's FPGA
// buses (messages 14 and 15), the controller spaces FI and FM of the second
// controller (codes 210 and 211), the module bus (link codes 13 and 14 on
// channel 0) and the diagnostic request (message 3, sub-code 1).
#include <algorithm>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/box_emulator.h"
#include "tests/support/fake_controller.h"

namespace {

// Packs three parts into one map key: high from bit 40 up, the low byte of kind in bits 32 to 39,
// the address below. High 0x41, kind 1 and address 0x10 give 0x410100000010. Kinds that differ
// only above their low byte share a key.
std::uint64_t Key(std::uint32_t high, std::uint32_t kind, std::uint32_t address) {
  return (static_cast<std::uint64_t>(high) << 40) | (static_cast<std::uint64_t>(kind & 0xFF) << 32) | address;
}

// A byte that was never stored reads as 0, and find keeps the lookup from adding an entry to the
// map.
std::uint8_t Lookup(const std::map<std::uint64_t, std::uint8_t>& bytes, std::uint64_t key) {
  const auto it = bytes.find(key);
  return it == bytes.end() ? 0 : it->second;
}

}  // namespace

std::uint64_t FakeController::BusKey(char family, std::uint32_t kind, std::uint32_t address) {
  return Key(static_cast<std::uint8_t>(family), kind, address);
}

std::uint8_t FakeController::BusAt(char family, std::uint32_t kind, std::uint32_t address) const {
  return Lookup(busBytes, BusKey(family, kind, address));
}

void FakeController::SetBus(char family, std::uint32_t kind, std::uint32_t address,
                            const std::vector<std::uint8_t>& bytes) {
  // The address wraps at 32 bits before it enters the key, so a long block cannot spill into the
  // kind byte.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    busBytes[BusKey(family, kind, address + static_cast<std::uint32_t>(i))] = bytes[i];
}

// Returns false for a message it does not take, and does so before it logs or changes anything, so
// the caller can still offer the message elsewhere. On true the reply has been built in place in
// m.
bool FakeController::AnswerBus(EmuMessage& m, std::uint32_t lengthWord) {
  const std::uint8_t code = m.Code();
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t space = m.Word(kEmuParam1);
  char family = 0;
  std::uint32_t kind = space;
  bool read = false;
  // The memory codes only set family, kind and direction here and break to the shared path below.
  // The shift and diagnostic codes finish inside their own case.
  switch (code) {
    case 14:
    case 15:
      family = 'F';
      read = code == 14;
      break;
    case 210:
    case 211:
      // FC (spaces 51 and 35) is the controller memory the loader uses.
      if (space != 49 && space != 50 && space != 33 && space != 34) return false;
      family = 'A';
      read = code == 210;
      // The low four bits pick the kind, so 49 and 33 both become 1, and 50 and 34 both become 2.
      // Either space of a pair reaches the same stored bytes.
      kind = space & 0x0F;
      break;
    case 66:
    case 119:
    case 212:
    case 213: {
      if (code == 66 && m.Sub() != 16 && m.Sub() != 17) return false;
      codes.push_back(code);
      const std::uint32_t request = lengthWord & 0xFFFF;
      // The low half of the length word counts the header too. The comparison keeps a request
      // shorter than the header from wrapping to a huge unsigned count.
      const std::uint32_t sent = request > kEmuHeaderSize ? request - static_cast<std::uint32_t>(kEmuHeaderSize) : 0;
      // Bounded by the stated count, the bytes that came and the slot, so the copy into the log
      // stays inside the payload.
      const std::uint32_t n = std::min({m.Word(kEmuParam2), sent, static_cast<std::uint32_t>(kEmuSlotPayload)});
      // Logged before the payload is overwritten below, so the entry keeps the data as it was
      // sent.
      jtagShifts.push_back({code, m.Sub(), address, space, n, std::vector<std::uint8_t>(m.Payload(), m.Payload() + n)});
      m.SetStatus(busStatus);
      m.SetReplyLength(0);
      const bool readBack = (code == 66 && m.Sub() == 17) || (code == 119 && m.Sub() == 3) || code == 213;
      // With a port attached, the port works on the payload itself and the inversion below is
      // skipped. The shift runs for both sub-codes; readBack only decides whether a length is
      // reported.
      if (code == 66 && tap.port) {
        tap.ShiftPort(m.Payload(), n);
        if (readBack) m.SetReplyLength(static_cast<std::uint16_t>(n));
        return true;
      }
      if (readBack) {
        // Without a port the answer is the complement of what was sent: 0x5A comes back as 0xA5.
        for (std::uint32_t i = 0; i < n; ++i) m.Payload()[i] = static_cast<std::uint8_t>(~m.Payload()[i]);
        m.SetReplyLength(static_cast<std::uint16_t>(n));
      }
      return true;
    }
    case 3:
      if (m.Sub() != 1) return false;
      codes.push_back(code);
      diagRequests.push_back({address, space, m.Word(kEmuParam2), m.Word(kEmuParam3)});
      m.SetStatus(1);
      // Two 32-bit words make up the 8 reply bytes set below.
      m.SetWord(kEmuPayload, diagResult[0]);
      m.SetWord(kEmuPayload + 4, diagResult[1]);
      m.SetReplyLength(8);
      return true;
    default:
      return false;
  }
  codes.push_back(code);
  const std::uint32_t length = std::min<std::uint32_t>(m.Word(kEmuParam2), kEmuSlotPayload);
  // Logged before busStatus is looked at, so refused accesses appear too. The kind is the reduced
  // one for codes 210 and 211.
  busAccesses.push_back({code, address, kind, length, m.Word(kEmuParam3)});
  m.SetStatus(busStatus);
  m.SetReplyLength(0);
  // Any status but 1 ends here: a read returns no data and a write leaves busBytes unchanged.
  if (busStatus != 1) return true;
  if (read) {
    for (std::uint32_t i = 0; i < length; ++i) m.Payload()[i] = busReadsZero ? 0 : BusAt(family, kind, address + i);
    // The payload is filled in full and only the reported length shrinks: 16 bytes with busShortBy
    // 4 report 12. The inner minimum stops at 0 when busShortBy is larger than the length.
    m.SetReplyLength(static_cast<std::uint16_t>(length - std::min(length, busShortBy)));
    return true;
  }
  const std::uint32_t request = lengthWord & 0xFFFF;
  const std::uint32_t sent = request > kEmuHeaderSize ? request - static_cast<std::uint32_t>(kEmuHeaderSize) : 0;
  // A write stores only bytes that arrived: a stated length of 64 with 16 sent stores 16, though
  // the log shows 64.
  const std::uint32_t n = std::min(length, sent);
  for (std::uint32_t i = 0; i < n; ++i) busBytes[BusKey(family, kind, address + i)] = m.Payload()[i];
  return true;
}

// Same packing as the controller's bus keys, with the module number in place of the family letter.
std::uint64_t LinkBoxEmulator::ModuleBusKey(std::uint16_t module, std::uint32_t kind, std::uint32_t address) {
  return Key(module, kind, address);
}

std::uint8_t LinkBoxEmulator::ModuleBusAt(std::uint16_t module, std::uint32_t kind, std::uint32_t address) const {
  return Lookup(moduleBusBytes, ModuleBusKey(module, kind, address));
}

// Turns the request record into its reply in place. Codes other than 13 and 14 return false with
// nothing logged.
bool LinkBoxEmulator::ModuleBus(std::uint16_t module, std::vector<std::uint8_t>& record) {
  const std::uint8_t code = record[8];
  if (code != 13 && code != 14) return false;
  const std::uint32_t address = LoadU32LE(&record[16]);
  const std::uint32_t kind = LoadU32LE(&record[20]);
  const std::uint32_t length = std::min<std::uint32_t>(LoadU32LE(&record[24]), kEmuSlotPayload);
  moduleBusAccesses.push_back({module, code, address, kind, length});
  record[12] = 1;
  if (code == 13) {
    for (std::uint32_t i = 0; i < length; ++i) record[kEmuHeaderSize + i] = ModuleBusAt(module, kind, address + i);
    StoreU16LE(&record[14], static_cast<std::uint16_t>(length));
    // The reply is cut to the header plus the data read; a write, further down, leaves the header
    // alone with length 0.
    record.resize(kEmuHeaderSize + length);
    return true;
  }
  for (std::uint32_t i = 0; i < length; ++i)
    moduleBusBytes[ModuleBusKey(module, kind, address + i)] = record[kEmuHeaderSize + i];
  StoreU16LE(&record[14], 0);
  record.resize(kEmuHeaderSize);
  return true;
}
