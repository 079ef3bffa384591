/*
 * Plays the controller's side of the message queue. Execute hands a message to Answer on the
 * current object, where the bus, snooper, mapping, tap and box-service handlers are tried in turn
 * and the switch takes what they leave. Replies are written into the message itself, while the
 * public fields record what arrived and steer what comes back. A test must set current before the
 * first message.
 */
#include "tests/support/fake_controller.h"

#include <algorithm>

#include "emu/emumsg.h"

FakeController* FakeController::current = nullptr;

namespace {
constexpr std::uint32_t kOnchipTraceAccess = 0x000C0000;  // the on-chip trace memory
}  // namespace

FakeController::FakeController() {
  for (std::size_t i = 0; i < target.size(); ++i) target[i] = TargetPattern(static_cast<std::uint32_t>(i));
}

// Address 0 gives 0x5A and 0x100 gives 0x67: the term from the higher address bits keeps the bytes
// from repeating every 256 addresses.
std::uint8_t FakeController::TargetPattern(std::uint32_t address) {
  return static_cast<std::uint8_t>((address * 7u + (address >> 8) * 13u + 0x5Au) & 0xFF);
}

std::uint8_t FakeController::TargetAt(std::uint32_t address) const {
  // The subtraction wraps for an address below targetBase, so the base is compared as well.
  const std::uint32_t at = address - targetBase;
  return address >= targetBase && at < target.size() ? target[at] : TargetPattern(address);
}

int FakeController::Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  current->Answer(m, lengthWord);
  return 16;
}

void FakeController::Answer(EmuMessage& m, std::uint32_t lengthWord) {
  if (AnswerBus(m, lengthWord)) return;
  if (AnswerSnooper(m, lengthWord)) return;
  // Messages taken by the bus and snooper handlers above do not appear in codes.
  codes.push_back(m.Code());
  if (m.Code() == 58 && m.Sub() == 0) pollingSettings.emplace_back(m.bytes, m.bytes + 37);
  if (AnswerMapping(m)) return;
  if (tap.Answer(m)) return;
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kEmuSlotPayload);
  // The default reply is empty with status 1; the cases below change what differs.
  m.SetReplyLength(0);
  m.SetStatus(1);
  if (AnswerBoxServices(m, lengthWord)) return;
  if (m.Code() == 2 && count == 0 && running >= 0) {
    m.Payload()[0] = static_cast<std::uint8_t>(running);
    m.SetReplyLength(1);
    return;
  }
  switch (m.Code()) {
    case 211:
      // A write without data is a control step; the value 197 sets started, which changes the
      // reads at 0x4000 and 0x4004.
      if (count == 0) {
        if (m.Word(kEmuParam1) == 197) started = true;
        break;
      }
      for (std::uint32_t i = 0; i < count; ++i) memory[address + i] = m.Payload()[i];
      break;
    case 210: {
      for (std::uint32_t i = 0; i < count; ++i) m.Payload()[i] = memory[address + i];
      if (address == 0x4000 && count == 5) m.Payload()[4] = started ? 0 : 255;
      if (address == 0x4004 && count == 8) m.Payload()[0] = started ? startResult : 255;
      if (address == 0x5000) ++firstRecordReads;
      // The damage is in the reply, not in memory: with corruptReads at 1, the first read has its
      // first byte inverted and a repeat comes back right.
      if (address >= 0x5000 && corruptReads > 0 && count > 0) {
        --corruptReads;
        m.Payload()[0] ^= 0xFF;
      }
      m.SetReplyLength(static_cast<std::uint16_t>(count));
      break;
    }
    case 2:
    case 6: {
      std::uint32_t sum = 0;
      for (std::uint32_t i = 0; i < count; ++i) sum += m.Payload()[i];
      // A wrong byte sum is answered with status 30, yet the piece still counts in largestPiece
      // and, for code 2, in loaded.
      if (sum != m.Word(kEmuParam1)) {
        ++wrongSums;
        m.SetStatus(30);
      }
      if (m.Code() == 2) loaded += count;
      largestPiece = std::max(largestPiece, count);
      break;
    }
    case 22:
      counterInputs.emplace_back(m.Sub(), m.bytes[10]);
      m.SetStatus(counterInputStatus);
      break;
    case 69:
      packageRequest.assign(m.Payload(), m.Payload() + ((lengthWord & 0xFFFF) - 144));
      std::copy(packageAnswer.begin(), packageAnswer.end(), m.Payload());
      m.SetReplyLength(static_cast<std::uint16_t>(packageAnswer.size()));
      m.SetStatus(packageStatus);
      break;
    case 12:
      mapperBlocks.push_back({address, count, std::vector<std::uint8_t>(m.Payload(), m.Payload() + count)});
      m.SetStatus(mapperStatus);
      break;
    case 216:
      m.Payload()[0] = selfTestFails ? 7 : 0;
      m.SetReplyLength(34);
      break;
    case 65:
      if (m.Sub() == 2) {
        m.SetWord(kEmuPayload, onchipStatus);
        m.SetReplyLength(4);
      }
      break;
    case 66:
      if (m.Sub() == 2) traceControlWords.push_back(m.Word(kEmuPayload));
      break;
    case 10: {
      if (m.Word(kEmuParam1) == kOnchipTraceAccess) {
        onchipReads.push_back(address);
        m.SetStatus(onchipReadStatus);
        for (std::uint32_t i = 0; i < count; ++i)
          m.Payload()[i] = address + i < onchipMemory.size() ? onchipMemory[address + i] : 0;
        m.SetReplyLength(static_cast<std::uint16_t>(count));
        break;
      }
      // A target read: the count of the request, within the reply limit.
      std::uint32_t n = count;
      // The high half of lengthWord is the reply limit, header included: a limit of the header
      // size plus 16 cuts a read of 64 bytes to 16.
      const std::uint32_t limit = lengthWord >> 16;
      if (limit > kEmuHeaderSize) n = std::min<std::uint32_t>(n, limit - static_cast<std::uint32_t>(kEmuHeaderSize));
      for (std::uint32_t i = 0; i < n; ++i) m.Payload()[i] = TargetAt(address + i);
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      break;
    }
    case 11: {
      const std::uint32_t request = lengthWord & 0xFFFF;
      // A request no longer than the header carries no data; the test keeps the unsigned
      // subtraction from wrapping.
      const std::uint32_t n =
          std::min<std::uint32_t>(count, request > kEmuHeaderSize ? request - static_cast<std::uint32_t>(kEmuHeaderSize) : 0);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = address + i - targetBase;
        // Bytes outside the target window are dropped, so reading them back still gives the
        // pattern.
        if (address + i >= targetBase && at < target.size()) target[at] = m.Payload()[i];
      }
      break;
    }
    case 34:
    case 44:
      if (running >= 0) {
        running = 1;
        ++starts;
      }
      break;
    case 41:
    case 45:
      if (running >= 0) {
        running = 0;
        // A step (41) stops the target too but does not count as a break.
        breaks += m.Code() == 45;
      }
      break;
    default:
      // Status requests (code 2, with no count) and system messages are done.
      break;
  }
}
