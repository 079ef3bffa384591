// What the debug box and firmware files hand the firmware and inventory
// code: firmware images of any shape, IP address texts, and information
// records read from box memory whose replies may be shorter than asked.
// The checks never read past the image, the record lists stay within their
// 256-byte area, and a parsed address reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "emu/emuboot.h"
#include "emu/emufirmware.h"
#include "emu/emuinv.h"
#include "emu/emumsg.h"

namespace {

std::span<const std::uint8_t> g_memory;
std::uint8_t g_short = 0;  // bytes the replies leave out

// Box memory from the fuzz data: address (area << 16) + offset reads byte
// offset of the data.
int AnswerRead(EmuMessage& m, std::uint32_t, std::int32_t) {
  const std::uint32_t offset = m.Word(kEmuParam0) & 0xFFFF;
  const std::uint32_t count = std::min<std::uint32_t>(m.Word(kEmuParam2), kEmuSlotPayload);
  const std::uint32_t n = count > g_short ? count - g_short : 0;
  for (std::uint32_t i = 0; i < n; ++i)
    m.Payload()[i] = offset + i < g_memory.size() ? g_memory[offset + i] : 0;
  m.SetReplyLength(static_cast<std::uint16_t>(n));
  m.SetStatus(1);
  return 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  for (std::uint8_t kind : {std::uint8_t{1}, kBoxKindSecondGeneration}) {
    const FirmwareCheck c = EMU_CheckFirmwareImage(image, kind);
    if (c.verdict == FirmwareVerdict::Good && !EMU_FirmwareSigned(image)) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
  EMU_FirmwareVersionNumber(text);
  if (const auto ip = EMU_ParseIpText(text)) {
    if (EMU_ParseIpText(EMU_FormatIp(*ip)) != ip) std::abort();
  }

  if (size == 0) return 0;
  g_short = data[0] & 3;
  g_memory = image.subspan(1);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &AnswerRead);
  // Another page first: the host keeps the last one.
  std::uint8_t b = 0;
  EMU_ReadControllerMemoryCached(0xFF0000, &b, 1);
  const std::vector<InfoRecord> records = EMU_ReadInfoRecords(kInfoAreaController);
  std::size_t used = 0;
  for (const InfoRecord& r : records) {
    used += 2 + r.data.size();
    if (r.Text().size() > 253) std::abort();
  }
  if (used > kInfoAreaBytes) std::abort();
  bool ecc = false;
  if (INV_TraceRamSize(kTraceSpdAddress, ecc) < -1) std::abort();
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  return 0;
}
