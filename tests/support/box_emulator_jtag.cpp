/*
 * Models a JTAG connector whose TDO is looped back from TDI and follows the TAP state as messages
 * drive the pins. Answer decodes a message and, for a pin sequence, passes each byte to Set or
 * Level; Set changes a pin, steps the state on a rising TCK and records a sample. Pins and state
 * outlast a message, so a sequence goes on where the last one stopped. ShiftPort bypasses these
 * pins and hands whole blocks to a separate port model.
 */
#include "tests/support/box_emulator_jtag.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "tests/support/jtag_tap_model.h"

namespace {

// The TAP controller of IEEE 1149.1: the next state for TMS 0 and 1.
struct Transition {
  // Both values are indexes into kNext.
  int zero, one;
};
// The row order must match StateNames, and Set relies on 6 and 14 being the shift states. From 1,
// TMS 1, 0, 0 leads through 2 and 3 to 6; five clocks with TMS high reach 0 from any row.
constexpr Transition kNext[16] = {
    {1, 0},   // 0 Test-Logic-Reset
    {1, 2},   // 1 Run-Test/Idle
    {3, 9},   // 2 Select-DR-Scan
    {6, 7},   // 3 Capture-DR
    {1, 2},   // 4 Update-DR
    {5, 8},   // 5 Pause-DR
    {6, 7},   // 6 Shift-DR
    {5, 4},   // 7 Exit1-DR
    {6, 4},   // 8 Exit2-DR
    {10, 0},  // 9 Select-IR-Scan
    {14, 15}, // 10 Capture-IR
    {1, 2},   // 11 Update-IR
    {12, 13}, // 12 Pause-IR
    {14, 15}, // 13 Exit2-IR
    {14, 15}, // 14 Shift-IR
    {12, 11}, // 15 Exit1-IR
};

constexpr std::size_t kSequenceAt = 150;  // the pin bytes of message 110
// Every code is a multiple of 4, which leaves the two low bits of a pin byte free for the write
// flag and the level.
constexpr std::uint8_t kTdo = 0x00, kTdi = 0x04, kTms = 0x08, kTck = 0x0C, kNtrst = 0x10, kNreset = 0x14,
                       kEnable = 0x24, kVtref = 0x1C;

}  // namespace

const std::vector<std::string>& LoopbackTap::StateNames() {
  static const std::vector<std::string> names = {
      "TEST-LOGIC-RESET", "RUN-TEST/IDLE", "SELECT-DR-SCAN", "CAPTURE-DR", "UPDATE-DR", "PAUSE-DR",
      "SHIFT-DR",         "EXIT1-DR",      "EXIT2-DR",       "SELECT-IR-SCAN", "CAPTURE-IR", "UPDATE-IR",
      "PAUSE-IR",         "EXIT2-IR",      "SHIFT-IR",       "EXIT1-IR"};
  return names;
}

// Bits 0 to 3 are TDI, TDO, TCK and TMS. TDI and TCK high with TMS low give 7, as TDO follows TDI.
void LoopbackTap::Sample() {
  const bool tdo = tdi;  // the loop-back
  samples.push_back(static_cast<std::uint8_t>((tdi ? 1 : 0) | (tdo ? 2 : 0) | (tck ? 4 : 0) | (tms ? 8 : 0)));
}

void LoopbackTap::Set(std::uint8_t code, bool level) {
  switch (code) {
    case kTck:
      // Only a change from low to high clocks the TAP; setting TCK high twice moves it once.
      if (level && !tck) {
        // Tested before the state moves, so the bit clocked on the edge that leaves a shift state
        // still counts, while the edge that enters it adds none.
        if (state == 6 || state == 14) shiftedIn.push_back(tdi ? 1 : 0);
        state = tms ? kNext[state].one : kNext[state].zero;
        states.push_back(StateNames()[static_cast<std::size_t>(state)]);
      }
      tck = level;
      break;
    case kTms: tms = level; break;
    case kTdi: tdi = level; break;
    case kNtrst:
      ntrst = level;
      // A low level resets the state without a clock, and this reset is not added to states.
      if (!level) state = 0;
      break;
    case kNreset: nreset = level; break;
    // The pin is active low: level 0 enables. Level inverts it again to return the pin level.
    case kEnable: enabled = !level; break;
    // Codes that cannot be driven, TDO and VTref among them, change nothing and leave no sample.
    default: return;
  }
  Sample();
}

bool LoopbackTap::Level(std::uint8_t code) const {
  switch (code) {
    case kTdo: return tdi;
    case kTdi: return tdi;
    case kTms: return tms;
    case kTck: return tck;
    case kNtrst: return ntrst;
    case kNreset: return nreset;
    case kVtref: return vtref;
    case kEnable: return !enabled;
    default: return false;
  }
}

bool LoopbackTap::Answer(EmuMessage& m) {
  switch (m.Code()) {
    case 110: {
      const std::uint32_t total = LoadU16LE(m.bytes + kEmuParam0);
      const bool locked = (m.QueueByte() & 0x10) != 0;
      // The sequence length comes from its bit count; it must lie inside the
      // payload length and the message.
      std::uint32_t n = LoadU32LE(m.bytes + 146) / 8;
      // Seven bytes are set aside: six ahead of the sequence and one for the closing zero.
      const std::uint32_t room = static_cast<std::uint32_t>(kEmuSlotPayload - 7);
      // A count of 80 bits asks for 10 bytes; a total of 17 allows them, a total of 12 cuts them
      // to 6.
      n = std::min({n, total > 6 ? total - 6 : 0u, room});
      std::vector<std::uint8_t> sequence(m.bytes + kSequenceAt, m.bytes + kSequenceAt + n);
      sequences.push_back(sequence);
      payloadLengths.push_back(total);
      subCodes.push_back(m.Sub());
      lockedFlags.push_back(locked);
      // True only for an unlocked sequence whose total also covers a closing zero byte.
      terminated.push_back(!locked && total == n + 7 && m.bytes[kSequenceAt + n] == 0);
      std::vector<std::uint8_t> reply(n, 0);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t b = sequence[i];
        // This must come first: '~' is 0x7E and has the write bit set. It drives nothing and its
        // reply byte stays 0.
        if (b == '~') continue;
        // Bit 1 marks a write and bit 0 gives the level: 0x0F raises TCK, 0x0E lowers it, 0x0C
        // reads it.
        if (b & 2) {
          Set(static_cast<std::uint8_t>(b & 0xFC), (b & 1) != 0);
          reply[i] = b & 1;
        } else {
          reply[i] = Level(b) ? 1 : 0;
        }
      }
      // shortBy drops bytes from the end of the reply only; the whole sequence has already been
      // run.
      const std::uint32_t answered = n > shortBy ? n - static_cast<std::uint32_t>(shortBy) : 0;
      std::copy(reply.begin(), reply.begin() + answered, m.Payload());
      m.SetReplyLength(static_cast<std::uint16_t>(answered));
      m.SetStatus(status);
      return true;
    }
    case 112: {
      const std::uint32_t n = std::min<std::uint32_t>(LoadU16LE(m.bytes + kEmuParam0), 64);
      // Entries past the end of listLevels read as 0.
      for (std::uint32_t i = 0; i < n; ++i) m.Payload()[i] = i < listLevels.size() ? listLevels[i] : 0;
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      m.SetStatus(status);
      return true;
    }
    case 9:
      pulses.push_back({m.Sub(), m.Word(kEmuParam0)});
      m.SetReplyLength(0);
      m.SetStatus(1);
      return true;
    case 66: {
      if (m.Sub() != 0x20) return false;
      const std::uint32_t n = std::min<std::uint32_t>(m.Word(kEmuParam2), static_cast<std::uint32_t>(kEmuSlotPayload));
      imageChunks.push_back(n);
      imageSize = m.Word(kEmuParam1);
      // A chunk is added only when its offset equals the size so far. After 512 bytes, one at
      // offset 0 or 1024 is logged and acknowledged but not stored.
      if (m.Word(kEmuParam0) == image.size()) image.insert(image.end(), m.Payload(), m.Payload() + n);
      m.SetReplyLength(0);
      m.SetStatus(1);
      return true;
    }
    default:
      return false;
  }
}

void LoopbackTap::ShiftPort(std::uint8_t* entries, std::size_t count) {
  // Held for the whole shift. port must be set, which AnswerBus checks before it calls this.
  std::lock_guard<std::mutex> lock(port->Mutex());
  port->ShiftEntries(entries, count);
}
