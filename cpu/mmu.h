// MMU address translation of the target and the memory-image setting of the
// MMU commands.
//
// Minimal for now: the MMU tables and commands come with the processor
// support views; until then translation is off, and when it is switched on
// every logical address translates to itself, or to no access at all while
// protection is on (no table entry covers it).
#pragma once

#include <cstdint>

#include "core/host/address.h"

// The memory-image setting: which logical addresses the memory image serves.
inline constexpr std::uint8_t kMmuImageOff = 0;
inline constexpr std::uint8_t kMmuImageOn = 1;
inline constexpr std::uint8_t kMmuImageAny = 2;

struct MmuState {
  bool translationOn = false;
  std::uint8_t memoryImage = kMmuImageOff;
  // Translation without a covering table entry gives no access.
  bool protection = false;
  // The scan mode (0 none, 1 autoscan, 2 table walk): the flags that the
  // callers pass to MMU_TranslateLogical.
  std::uint8_t option = 0;
  // The two mirror windows of the memory image (first and last offset;
  // a window whose last offset is below its first is empty).
  std::uint32_t mirrorStart[2] = {1, 1};
  std::uint32_t mirrorEnd[2] = {0, 0};
};
MmuState& MMU_State();

int MMU_TranslationOn();
std::uint8_t MMU_MemoryImageSetting();
// Whether the offset lies in one of the memory image's mirror windows.
bool MMU_InMirrorWindow(std::uint32_t offset);
// The physical address; unchanged while translation is off.  An output
// access word of 0 means that the address does not translate.
void MMU_TranslateAddress(const AddressValue* in, AddressValue* out);
// The same with the bytes to the end of the translated range and the range
// start; option is the MMU option byte.
void MMU_TranslateLogical(const AddressValue* in, AddressValue* out, std::uint32_t* count,
                          std::uint32_t* start, std::uint8_t option);
void MMU_InvalidateTranslation(int flag);
// Empties the list of pages that an automatic table scan did not find
// (called by the memory cache on every reset and flush).
void MMU_ForgetScanMisses();
