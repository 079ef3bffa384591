// The fake controller's side of the core dump, the module inventory and the
// analyzer controller (see tests/support/fake_controller.h).
#include <algorithm>
#include <cstring>

#include "emu/emumsg.h"
#include "tests/support/fake_controller.h"

namespace {
constexpr std::uint32_t kMarker = 0x4014;
}  // namespace

bool FakeController::AnswerCoreDump(EmuMessage& m) {
  const std::uint32_t address = m.Word(kEmuParam0);
  const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kEmuSlotPayload);
  switch (m.Code()) {
    case 215:
    case 219:
      if (showsCore)
        for (std::uint32_t i = 0; i < 4; ++i) memory[kMarker + i] = static_cast<std::uint8_t>("CORE"[i]);
      return true;
    case 211:
      if (address != kMarker || count != 4 || std::memcmp(m.Payload(), "core", 4) != 0) return false;
      for (std::uint32_t i = 0; i < 4; ++i) memory[kMarker + i] = clearsCore ? 0 : m.Payload()[i];
      return true;
    case 210:
      if (address != shortReadAt) return false;
      for (std::uint32_t i = 0; i < count / 2; ++i) m.Payload()[i] = memory[address + i];
      m.SetReplyLength(static_cast<std::uint16_t>(count / 2));
      return true;
    case 3:
      if (coreBlocksRead >= coreBlocks) {
        m.SetStatus(2);
        return true;
      }
      ++coreBlocksRead;
      for (std::uint32_t i = 0; i < count; ++i) m.Payload()[i] = TargetPattern(address + i);
      m.SetReplyLength(static_cast<std::uint16_t>(count));
      return true;
    case 1:
      modeMessages.push_back({m.Sub(), m.bytes[kEmuCore], std::vector<std::uint8_t>(m.Payload(), m.Payload() + 40)});
      return true;
    case 25: {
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
