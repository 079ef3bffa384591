// Replies of the debug box to JTAG shifts: a back end whose every answer
// (status, reply length, the levels read) comes from the input, driven
// through shifts of the three kinds, with the slow clock and the lock, in
// pieces under a small payload limit.
#include <algorithm>
#include <vector>

#include "emu/emujtag.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

fuzz::Replies g_in;

int Answer(EmuMessage& m, std::uint32_t, std::int32_t) {
  m.SetStatus(static_cast<std::uint8_t>(g_in.Result()));
  const std::uint16_t length = static_cast<std::uint16_t>(g_in.Byte() | g_in.Byte() << 8);
  m.SetReplyLength(length);
  const std::size_t n = std::min<std::size_t>(length, kEmuSlotPayload);
  for (std::size_t i = 0; i < n; ++i) m.Payload()[i] = g_in.Byte();
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  if (size < 3) return 0;
  g_in = fuzz::Replies{data + 3, size - 3, 0};
  const std::uint8_t options = data[0];
  const std::size_t bits = std::min<std::size_t>(static_cast<std::size_t>(data[1] | data[2] << 8), 4096);
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &Answer);
  EMU_SelectMessageEntry(0);
  EMU_SetPayloadLimit((options & 8) ? 64 : kEmuDefaultPayloadLimit);
  EMU_SystemConfig().slowJtag = (options & 1) != 0;
  EMU_Jtag().locked = (options & 2) != 0;
  const std::uint32_t pins[] = {kJtagTms, kJtagTdi, kJtagTdi | kJtagInverted, kJtagTdi};
  std::vector<std::uint8_t> levels(bits);
  for (std::size_t i = 0; i < bits; ++i) levels[i] = static_cast<std::uint8_t>((i * 7 + options) & 1);
  fuzz::Guarded([&] { EMU_JtagShift(pins[(options >> 4) & 3], levels); });
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_SetPayloadLimit(kEmuDefaultPayloadLimit);
  return 0;
}
