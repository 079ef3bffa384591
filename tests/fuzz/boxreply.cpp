// Replies of the debug box to the services of the analyzer controller and
// the emulator back-end: the controller's status poll on the second channel
// (flag byte, error list and texts) and the emulation-memory records.  The
// first byte chooses the service, the next two give the reply length the box
// announces, the next two the header bytes 8 and 9; the rest is the reply
// payload.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emualtsys.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

constexpr std::size_t kHead = 5;
const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

// The box: every message is answered with the input's reply.
int Box(EmuMessage& m, std::uint32_t, std::int32_t) {
  m.SetStatus(1);
  m.SetReplyLength(LoadU16LE(g_data + 1));
  m.bytes[8] = g_data[3];
  m.bytes[9] = g_data[4];
  std::memcpy(m.Payload(), g_data + kHead, std::min(g_size - kHead, kEmuSlotPayload));
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  fuzz::StartCore();
  g_data = data;
  g_size = size;
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Box);
  fuzz::Guarded([&] {
    if (data[0] & 1) {
      EMU_SelectMessageEntry(0x40);
      std::vector<std::string> lines;
      EMU_ListEmulationRam(lines);
      EMU_EmulationRamSize();
    } else {
      EMU_SelectMessageEntry(0x20);
      EMU_AllocateAuxQueue(6);
      std::uint8_t state = 0;
      EMU_PollAuxStatus(&state);
    }
  });
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  return 0;
}
