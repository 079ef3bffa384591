// The chip algorithm table and the conventions shared by the host-driven
// command-set families.
#include "flash/flashchip.h"

#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "flash/flashfamily.h"

namespace {

std::uint32_t g_fallback = 0;

// ---- Operations of the rows ---------------------------------------------------------------------

void EraseNothing(FlashSector&, const AddressValue&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
EmuMessage* ProgramNothing(FlashSector&, const AddressValue&, const std::uint8_t*, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t) {
  return nullptr;
}

// Chips that need no erase (the page-write parts).
void EraseNotImplemented(FlashSector& s, const AddressValue& a, std::uint32_t l, std::uint32_t b, std::uint32_t e,
                         std::uint32_t f) {
  FLASH_EraseNotImplemented(s, a, l, b, e, f);
}

// The target-resident routine.
void TargetErase(FlashSector& s, const AddressValue& start, std::uint32_t length, std::uint32_t, std::uint32_t,
                 std::uint32_t flags) {
  const std::uint32_t fallback =
      FLASH_TargetErase(s, start.offset, length, (flags & kFlashBulkErase) != 0, FLASH_SpecialMode());
  if (fallback) g_fallback = fallback;
}
EmuMessage* TargetProgram(FlashSector& s, const AddressValue& address, const std::uint8_t* data,
                          std::uint32_t length, std::uint32_t width, std::uint32_t, std::uint32_t) {
  std::uint32_t fallback = 0;
  EmuMessage* m = FLASH_TargetProgram(s, address.offset, data, length, width, FLASH_SpecialMode(), &fallback);
  if (fallback) g_fallback = fallback;
  return m;
}
void TargetBegin(FlashSector& s, int, std::uint32_t, int) { FLASH_TargetBegin(s); }
void TargetEnd(FlashSector& s, int, std::uint32_t) { FLASH_TargetEnd(s); }
void TargetLock(FlashSector& s, const AddressValue& start, std::uint32_t length, std::uint32_t, std::uint32_t,
                std::uint32_t, int lock) {
  FLASH_TargetLock(s, start.offset, length, lock != 0);
}
int TargetChecksum(FlashSector& s) {
  FLASH_TargetChecksum(s);
  return 0;
}

// Row kinds by family; the families replace the not-implemented operations
// as they come.
#define ROW(name, erase, program, begin, end, lock, checksum, flags) \
  FlashChipType { name, erase, program, begin, end, lock, checksum, flags }
#define TARGETROW(name, checksum, flags) ROW(name, EraseNothing, TargetProgram, nullptr, nullptr, nullptr, checksum, flags)
#define PULSEROW(name, flags) \
  ROW(name, FLASH_28F256Erase, FLASH_28F256Program, FLASH_28F256Reset, FLASH_28F256End, nullptr, nullptr, flags)
#define PAGEROW(name, flags) ROW(name, EraseNotImplemented, FLASH_AT29Program, nullptr, nullptr, nullptr, nullptr, flags)
#define AMDROW(name, lock, flags) \
  ROW(name, FLASH_AmdErase, FLASH_AmdProgram, FLASH_AmdReset, FLASH_AmdEnd, lock, nullptr, flags)
#define AMDBUFROW(name, lock, flags) \
  ROW(name, FLASH_AmdErase, FLASH_AmdBufferProgram, FLASH_AmdReset, FLASH_AmdEnd, lock, nullptr, flags)
#define INTELROW(name, program, lock, flags) \
  ROW(name, FLASH_IntelErase, program, FLASH_IntelReset, FLASH_IntelEnd, lock, nullptr, flags)
#define BUFROW(name, flags)                                                                            \
  ROW(name, FLASH_IntelBufferedErase, FLASH_IntelBufferedProgram, FLASH_IntelBufferedReset, FLASH_IntelBufferedEnd, \
      FLASH_IntelBufferedLock, nullptr, flags)
#define NOLOCK nullptr
#define LOCKS FLASH_CfiLock

const FlashChipType kChips[kFlashChipTypes] = {
    ROW("TARGET    ", TargetErase, TargetProgram, TargetBegin, TargetEnd, TargetLock, TargetChecksum, 0x40000),
    TARGETROW("IMBFLASH  ", nullptr, 0x80000),
    PULSEROW("AM28F256  ", 0x40000),
    ROW("AM28F256A ", FLASH_AmdErase, FLASH_AmdProgram, FLASH_28F256Reset, FLASH_28F256End, NOLOCK, nullptr,
        0x40001),
    AMDROW("AM29F010  ", LOCKS, 0x40011),
    AMDROW("AM29F100  ", LOCKS, 0x40012),
    AMDROW("AM29F100B ", LOCKS, 0x40819),
    PULSEROW("I28F512   ", 0x40000),
    INTELROW("I28F001B  ", FLASH_IntelProgram, FLASH_IntelLock, 0x201),
    INTELROW("I28F200B  ", FLASH_IntelProgram, FLASH_IntelLock, 0x202),
    ROW("I28F016   ", FLASH_FlashFileErase, FLASH_FlashFileProgram, FLASH_IntelReset, FLASH_IntelEnd, nullptr, nullptr,
        0x40002),
    PAGEROW("AT29C256  ", 0x80040),
    PAGEROW("AT29C512  ", 0x80080),
    PULSEROW("M28F256   ", 0x40000),
    INTELROW("M28F210   ", FLASH_IntelProgram, NOLOCK, 0x202),
    AMDROW("M29F040   ", NOLOCK, 0x40011),
    INTELROW("T28F033   ", FLASH_IntelProgram, NOLOCK, 0x104),
    INTELROW("T28F033O  ", FLASH_IntelProgram, NOLOCK, 0x3104),
    INTELROW("M29F800A  ", FLASH_IntelPageProgram, NOLOCK, 0x2),
    ROW("CMFFLASH  ", FLASH_CmfErase, FLASH_CmfProgram, FLASH_CmfBegin, FLASH_CmfEnd, nullptr, nullptr, 0x80000),
    ROW("EEPROM    ", EraseNothing, FLASH_EepromProgram, nullptr, nullptr, nullptr, nullptr, 0x80000),
    ROW("NOP       ", EraseNothing, ProgramNothing, nullptr, nullptr, nullptr, nullptr, 0x80000),
    ROW("I28F016B  ", FLASH_FlashFileErase, FLASH_FlashFileProgram, FLASH_IntelReset, FLASH_IntelEnd, nullptr, nullptr,
        0x40001),
    PAGEROW("AT29C020  ", 0x80100),
    ROW("CMFI      ", EraseNothing, ProgramNothing, nullptr, nullptr, nullptr, nullptr, 0x80000),
    TARGETROW("HC12G     ", nullptr, 0x80000),
    TARGETROW("HC12DT    ", nullptr, 0x80000),
    AMDROW("AM29LV010 ", LOCKS, 0x40031),
    AMDROW("AM29LV100 ", LOCKS, 0x40032),
    AMDROW("AM29LV100B", LOCKS, 0x40839),
    BUFROW("I28F001S3 ", 0x40059),
    BUFROW("I28F200S3 ", 0x40052),
    ROW("C3FFLASH  ", FLASH_C3fErase, FLASH_C3fProgram, FLASH_C3fBegin, FLASH_C3fEnd, nullptr, nullptr, 0x80000),
    TARGETROW("MCS12DP   ", nullptr, 0x310000),
    TARGETROW("HC12D60A  ", nullptr, 0x80000),
    AMDROW("AM29BDD   ", LOCKS, 0x40074),
    AMDROW("AM29BDDW  ", LOCKS, 0x4007A),
    BUFROW("M58L064B  ", 0x454),
    TARGETROW("C9FLASH   ", FLASH_ErasedZeroChecksum, 0x450000),
    TARGETROW("FZTAT     ", nullptr, 0x80000),
    TARGETROW("PCD8071X  ", nullptr, 0x10000),
    BUFROW("I28F001J3 ", 0x59),
    BUFROW("I28F200J3 ", 0x452),
    TARGETROW("ARGUS     ", nullptr, 0x0),
    BUFROW("I28F200K3 ", 0x62),
    AMDROW("AT49F010  ", NOLOCK, 0x40091),
    AMDROW("AT49F100  ", NOLOCK, 0x40092),
    AMDROW("AT49F100B ", NOLOCK, 0x40899),
    AMDBUFROW("AM29M256  ", LOCKS, 0x40512),
    AMDBUFROW("AM29M256B ", LOCKS, 0x40519),
    TARGETROW("PCD8070X  ", nullptr, 0x10001),
    AMDBUFROW("AM29LV256 ", LOCKS, 0x40112),
    AMDBUFROW("AM29LV256B", LOCKS, 0x40119),
    AMDROW("AM29M100  ", LOCKS, 0x40432),
    AMDROW("AM29M100B ", LOCKS, 0x40439),
    AMDBUFROW("AM29N256  ", LOCKS, 0x4D212),
    AMDBUFROW("AM29N256B ", LOCKS, 0x4D219),
    AMDROW("AM29M010  ", LOCKS, 0x40431),
    AMDBUFROW("AM29M2562 ", LOCKS, 0x42614),
    BUFROW("M58B032   ", 0x854),
    TARGETROW("M32R192   ", nullptr, 0x0),
    BUFROW("I28F200M  ", 0x10A2),
    ROW("I28F200EFA", FLASH_IntelErase, FLASH_IntelProgram, FLASH_IntelReset, FLASH_IntelEnd, FLASH_IntelBufferedLock,
        nullptr, 0x2002),
    TARGETROW("MCS12XE   ", nullptr, 0x40000),
    TARGETROW("MCS08     ", nullptr, 0x40000),
    TARGETROW("XC2200    ", FLASH_ErasedZeroChecksum, 0x450000),
    ROW("M58B032OTP", EraseNothing, FLASH_IntelProgram, FLASH_IntelReset, FLASH_IntelEnd, nullptr, nullptr, 0x804),
    TARGETROW("MCS08EE   ", nullptr, 0x40001),
    TARGETROW("XC800     ", FLASH_ErasedZeroChecksum, 0x40000),
    ROW("S29S      ", FLASH_S29Erase, FLASH_S29Program, FLASH_S29Reset, FLASH_S29End, nullptr, nullptr, 0x40090),
    TARGETROW("EE-Emu    ", nullptr, 0x0),
    TARGETROW("M32R      ", nullptr, 0x0),
    ROW("S29R      ", FLASH_S29Erase, FLASH_S29Program, FLASH_S29Reset, FLASH_S29End, nullptr, nullptr, 0x40060),
    TARGETROW("MCS12I    ", TargetChecksum, 0x40000),
    AMDBUFROW("M29EW     ", LOCKS, 0x4D312),
    AMDBUFROW("M29EWB    ", LOCKS, 0x4D219),
};

#undef ROW
#undef TARGETROW
#undef PULSEROW
#undef PAGEROW
#undef AMDROW
#undef BUFROW
#undef INTELROW
#undef AMDBUFROW
#undef NOLOCK
#undef LOCKS

}  // namespace

const FlashChipType& FLASH_ChipType(std::uint8_t code) {
  return kChips[std::min<std::size_t>(code, kFlashChipTypes - 1)];
}

std::uint32_t FLASH_CfiModeOffset() { return FLASH_DiagSwitch(0x1323) ? 0x400 : 0; }

std::uint32_t FLASH_TakeFallbackCode() {
  const std::uint32_t code = g_fallback;
  g_fallback = 0;
  return code;
}

EmuMessage* FLASH_StatusMessage(const AddressValue& address, std::uint8_t status) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetWord(kEmuParam0, address.offset);
  m->SetWord(kEmuParam1, address.access);
  m->SetCode(0);
  m->SetStatus(status);
  return m;
}

FlashImage FLASH_CommandImage(const FlashSector& sector, std::uint32_t value, int laneWidth, bool bothLowBytes) {
  FlashImage image{};
  const bool little = EMU_IsLittleEndian();
  const int lane = (laneWidth == 2 || laneWidth == 4) ? laneWidth : 1;
  std::uint32_t laneValue = value;
  if (lane == 4 && bothLowBytes) laneValue = (value & 0xFF) | ((value & 0xFF) << 8);
  for (int at = 0; at < 8; at += lane) {
    for (int i = 0; i < lane; ++i) {
      const int shift = little ? 8 * i : 8 * (lane - 1 - i);
      image[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(laneValue >> shift);
    }
  }
  if (sector.byteSwap) std::reverse(image.begin(), image.end());
  return image;
}

void FLASH_WriteCommand(const FlashSector& sector, const AddressValue& address, const FlashImage& image) {
  const std::uint32_t width = std::min<std::uint32_t>(sector.busWidth ? sector.busWidth : 1, 8);
  if (EmuMessage* m = EMU_WriteMemoryByAddress(&address, width, static_cast<int>(width), image.data()))
    EMU_CheckMessageResult(m);
}

EmuMessage* FLASH_EepromProgram(FlashSector&, const AddressValue& address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t width, std::uint32_t, std::uint32_t) {
  return EMU_WriteMemoryAt(&address, length, static_cast<int>(width), data);
}

int FLASH_ErasedZeroChecksum(FlashSector& sector) {
  sector.targetContentState = 141;
  sector.erasedByte = 0;
  std::memset(sector.targetChecksum, 0xFF, sizeof sector.targetChecksum);
  return 0;
}

void FLASH_EraseNotImplemented(FlashSector&, const AddressValue&, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t) {
  WIN_Error("#emu_errnotimp");
}
