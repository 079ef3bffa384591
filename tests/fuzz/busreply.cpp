// Replies of the debug box to the bus operations of the diagnostic
// commands: the second controller's channel answers every message with the
// input's status byte, reply length and payload, whatever was asked.  The
// first byte chooses the operation (an F-family read, an A-family read, a
// JTAG shift with read-back to the debug module or to a module, the DIAG
// request, or a one-byte read with the trace pod's device record), the
// next two the length asked for.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emubus.h"
#include "emu/emumsg.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

constexpr std::size_t kHead = 3;
const std::uint8_t* g_reply = nullptr;
std::size_t g_replySize = 0;

// The reply: status, u16 reply length (as the box claims it), payload.
int Answer(EmuMessage& m, std::uint32_t, std::int32_t) {
  if (g_replySize < 3) {
    m.SetStatus(1);
    m.SetReplyLength(0);
    return 16;
  }
  m.SetStatus(g_reply[0] ? g_reply[0] : 1);
  m.SetReplyLength(LoadU16LE(g_reply + 1));
  const std::size_t n = std::min(g_replySize - 3, kEmuSlotPayload);
  std::memcpy(m.Payload(), g_reply + 3, n);
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  fuzz::StartDebugger();
  g_reply = data + kHead;
  g_replySize = size - kHead;
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Answer);
  EMU_SelectMessageEntry(0x20);
  EMU_InstallBusAccess();
  const std::uint32_t length = 1 + LoadU16LE(data + 1) % 4200;
  std::vector<std::uint8_t> buffer(length, 0x5A);
  fuzz::Guarded([&] {
    switch (data[0] % 6) {
      case 0: EMU_BusReadF(0x100, data[0] >> 4, buffer.data(), length, 1); break;
      case 1: EMU_BusReadA(0x100, 1, buffer.data(), length, 1); break;
      case 2: EMU_JtagShiftHook(-2, 0, buffer.data(), length, true); break;
      case 3: EMU_JtagShiftHook(7, 0, buffer.data(), length, true); break;
      case 4: EMU_DiagHook(1, 2, 3, 4); break;
      default: {
        std::uint8_t byte = 0;
        BUS_Read(BusAddress{0, BusCycle::FD}, &byte, 1, 1);
        EMU_JtagDeviceHook(1, -4, 1, 2, 3);
        break;
      }
    }
  });
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  EMU_SelectMessageEntry(0);
  return 0;
}
