// The fake controller's side of the core dump, the module inventory and the
// analyzer controller (see tests/support/fake_controller.h).
#include <algorithm>
#include <cstring>

#include "emu/emumsg.h"
#include "tests/support/fake_controller.h"

namespace {
// Where codes 215 and 219 place the upper-case marker and where code 211 accepts the lower-case
// one.
constexpr std::uint32_t kMarker = 0x4014;
}  // namespace

// True means the message was answered here, false leaves it to other handling. False does not
// always mean that nothing happened: a code 2 block has its sum recorded first.
bool FakeController::AnswerBoxServices(EmuMessage& m, std::uint32_t lengthWord) {
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kEmuSlotPayload);
  switch (m.Code()) {
    case 215:
    case 219:
      if (showsCore)
        for (std::uint32_t i = 0; i < 4; ++i) memory[kMarker + i] = static_cast<std::uint8_t>("CORE"[i]);
      return true;
    case 211:
      // Only a write of exactly these four bytes at the marker is taken; every other write is
      // declined.
      if (address != kMarker || count != 4 || std::memcmp(m.Payload(), "core", 4) != 0) return false;
      // With clearsCore the marker reads back as zeros, otherwise as the lower-case text just
      // written.
      for (std::uint32_t i = 0; i < 4; ++i) memory[kMarker + i] = clearsCore ? 0 : m.Payload()[i];
      return true;
    case 210:
      // One chosen address answers with half the data: a request for 256 bytes there gets 128.
      // Reads elsewhere are declined.
      if (address != shortReadAt) return false;
      for (std::uint32_t i = 0; i < count / 2; ++i) m.Payload()[i] = memory[address + i];
      m.SetReplyLength(static_cast<std::uint16_t>(count / 2));
      return true;
    case 3:
      // The limit counts answered requests, not addresses. With coreBlocks at 3, the fourth
      // request gets status 2 and no data.
      if (coreBlocksRead >= coreBlocks) {
        m.SetStatus(2);
        return true;
      }
      ++coreBlocksRead;
      for (std::uint32_t i = 0; i < count; ++i) m.Payload()[i] = TargetPattern(address + i);
      m.SetReplyLength(static_cast<std::uint16_t>(count));
      return true;
    case 6:
      if ((lengthWord & 0xFFFF) >= kEmuHeaderSize + count) return false;  // verified with its data
      // A sum check without data compares the sum in the message with the one kept when the block
      // was loaded. An address that was never loaded counts as wrong, just like a differing sum.
      if (auto s = loadedSums.find(address); s == loadedSums.end() || s->second != m.Word(kEmuParam1)) {
        ++wrongSums;
        m.SetStatus(30);
      }
      return true;
    case 57:
      for (std::uint32_t i = 0; i < count; ++i) boxFlash[address + i] = m.Payload()[i];
      return true;
    case 2: {
      if (count != 0) {
        // Plain 32-bit sum of the bytes, kept by load address for code 6: bytes 1, 2 and 255 give
        // 258. Loading the same address again replaces it.
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < count; ++i) sum += m.Payload()[i];
        loadedSums[address] = sum;
        return false;  // loaded as every code block is
      }
      if (auxStatusReply.empty()) return false;
      // Only messages with the asked bit move the count. With auxPollsBeforeAnswer at 3, two such
      // polls get status 0 and the third gets the data.
      if (m.QueueByte() & kEmuQueueAsked) ++auxPolls;
      if (auxPolls < auxPollsBeforeAnswer) {
        m.SetStatus(0);
        return true;
      }
      const std::size_t n = std::min(auxStatusReply.size(), kEmuSlotPayload);
      std::copy(auxStatusReply.begin(), auxStatusReply.begin() + static_cast<std::ptrdiff_t>(n), m.Payload());
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      return true;
    }
    case 1:
      // Keeps a fixed 40 payload bytes, whatever count the message states.
      modeMessages.push_back({m.Sub(), m.bytes[kEmuCore], std::vector<std::uint8_t>(m.Payload(), m.Payload() + 40)});
      return true;
    case 25: {
      // The contents are trimmed to one slot, and the reply length tells how much was copied.
      const std::size_t n = std::min(emulationRam.size(), kEmuSlotPayload);
      std::copy(emulationRam.begin(), emulationRam.begin() + static_cast<std::ptrdiff_t>(n), m.Payload());
      m.bytes[8] = emulationRamNs;
      m.bytes[9] = emulationRamKind;
      m.SetReplyLength(static_cast<std::uint16_t>(n));
      return true;
    }
    default:
      return false;
  }
}
