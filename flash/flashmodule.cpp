// The on-chip flash modules CMF and C3F: their control registers around the
// built-in routine that runs in the processor's internal RAM, the timing
// values that the CMF derives from a timed dummy run, the erase sequences
// and the program wrappers around the target-resident routine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/message.h"
#include "core/host/diag.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flash.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"

namespace {

constexpr AccessWord kRegisterAccess = 0x21000000u;
constexpr std::uint32_t kMapWord = 0x9F8;
constexpr std::uint32_t kProcessorWord = 0x8C0;
constexpr std::uint32_t kBuffer = 4096;

// The routine for both modules (tests/flash/fixtures/module_routine.s):
// command 1 copies the data to the address, 2 gives the interlock write of
// an erase there, 4 is the dummy run that the CMF times.
constexpr std::uint32_t kModuleRoutine[] = {
    0x20800717, 0x00c00044, 0x10c00726, 0x00c00084, 0x10c00f26, 0x00c00104, 0x10c01126, 0x00802344,
    0x20800715, 0xf800283a, 0x21400417, 0x21800517, 0x21c00804, 0x30000c26, 0x3a000003, 0x2a000025,
    0x39c00044, 0x29400044, 0x31bfffc4, 0x003ff906, 0x21400417, 0x023fffc4, 0x2a000035, 0x00000206,
    0x01427f04, 0x2a000037, 0x20000715, 0xf800283a,
};

struct Timing {
  std::uint32_t begin = 0, erase = 0, program = 0;
};

struct Module {
  std::uint32_t internalBase = 0;
  std::uint32_t partNumber = 0;
  std::uint32_t reg[3] = {};  // E, E + 4, E + 8
  std::optional<Timing> timing;
  std::uint32_t measuredMs = 0;  // 0: not measured yet
  std::optional<FlashTargetSettings> userSettings;  // the settings the default areas replaced
};
Module g_module;

AddressValue Reg(std::uint32_t address) { return AddressValue{address, kRegisterAccess}; }

std::uint32_t ReadLong(std::uint32_t address) {
  std::uint32_t v = 0;
  const AddressValue a = Reg(address);
  if (EMU_ReadLong(&a, &v) != 1) EMU_RaiseLastError();
  return v;
}

void WriteLong(std::uint32_t address, std::uint32_t value) {
  const AddressValue a = Reg(address);
  if (EMU_WriteLong(&a, value) != 1) EMU_RaiseLastError();
}

void Modify(std::uint32_t address, std::uint32_t clear, std::uint32_t set) {
  WriteLong(address, (ReadLong(address) & ~clear) | set);
}

void SetRegisters(const FlashSector& s) {
  const std::uint32_t e = s.extraWord + (s.extraFlag ? 0 : g_module.internalBase);
  for (std::uint32_t i = 0; i < 3; ++i) g_module.reg[i] = e + 4 * i;
}

// Reads the internal memory map word: base and part number.
std::uint32_t ReadMap() {
  const std::uint32_t word = ReadLong(kMapWord);
  g_module.internalBase = ((word >> 1) & 7u) << 21;
  g_module.partNumber = word >> 16;
  return word;
}

// The CMF block bits of a unit (all with the extra flag).
std::uint32_t CmfConfigBit(const FlashSector& s) {
  if (s.extraFlag || s.unit < 1 || s.unit > 8) return 0xFF;
  return 1u << (8 - s.unit);
}
std::uint32_t CmfControlBit(const FlashSector& s) {
  if (s.extraFlag) return 0xFF00;
  return 0x100u << (7 - ((s.unit - 1) % 8));
}

struct C3fBlock {
  std::uint32_t offset, size, select, reg4, reg0;
};
constexpr C3fBlock kC3fBlocks[20] = {
    {0x0, 0x4000, 0x20000, 0x2000000, 0},     {0x4000, 0xC000, 0x8000, 0, 0x80},
    {0x10000, 0xC000, 0x4000, 0, 0x40},       {0x1C000, 0x4000, 0x10000, 0x1000000, 0},
    {0x20000, 0x10000, 0x2000, 0, 0x20},      {0x30000, 0x10000, 0x1000, 0, 0x10},
    {0x40000, 0x10000, 0x800, 0, 0x8},        {0x50000, 0x10000, 0x400, 0, 0x4},
    {0x60000, 0x10000, 0x200, 0, 0x2},        {0x70000, 0x10000, 0x100, 0, 0x1},
    {0x80000, 0x10000, 0x8000, 0, 0x80},      {0x90000, 0x10000, 0x4000, 0, 0x40},
    {0xA0000, 0x10000, 0x2000, 0, 0x20},      {0xB0000, 0x10000, 0x1000, 0, 0x10},
    {0xC0000, 0x10000, 0x800, 0, 0x8},        {0xD0000, 0x10000, 0x400, 0, 0x4},
    {0xE0000, 0x4000, 0x20000, 0x2000000, 0}, {0xE4000, 0xC000, 0x200, 0, 0x2},
    {0xF0000, 0xC000, 0x100, 0, 0x1},         {0xFC000, 0x4000, 0x10000, 0x1000000, 0},
};
// Units outside 1..20 have no block of their own: they select nothing.
C3fBlock C3fBits(const FlashSector& s) {
  if (s.extraFlag) return {0, 0, 0x3FF00, 0x3000000, 0xFF};
  if (s.unit >= 1 && s.unit <= 20) return kC3fBlocks[s.unit - 1];
  return {};
}

void Redefine(FlashSector& s, std::uint32_t start, std::uint32_t size) {
  s.start = start;
  s.end = start + size - 1;
  s.size = size;
  s.startAccess = s.endAccess = kFlashAnyClass;
  FLASH_SortSectors();
}

// Default areas of the built-in routine when FLASH.TARGET gave none; the
// user's settings come back at the end.
void UseBuiltInRoutine(std::uint32_t dataOffset, std::uint32_t codeOffset) {
  FlashTargetSettings& t = FLASH_TargetSettings();
  if (t.targeted || g_module.userSettings) return;
  g_module.userSettings = t;
  t.codeAddress = g_module.internalBase + codeOffset;
  t.dataAddress = g_module.internalBase + dataOffset;
  t.codeAccess = t.dataAccess = kRegisterAccess;
  t.bufferSize = kBuffer;
  t.stackSize = 0;  // the routine keeps everything in registers
  t.image.assign(reinterpret_cast<const char*>(kModuleRoutine), sizeof kModuleRoutine);
  t.codeSize = static_cast<std::uint32_t>(((t.image.size() + 7) & ~std::size_t{7}) + 16);
  t.download = true;
  t.savedLength = 0;
  t.codeSave.assign(t.codeSize + 16, 0);
  t.dataSave.assign(kBuffer + 64, 0);
}

void DropBuiltInRoutine() {
  if (!g_module.userSettings) return;
  FLASH_TargetRestore();
  FLASH_TargetSettings() = std::move(*g_module.userSettings);
  g_module.userSettings.reset();
}

std::uint32_t Field(std::uint32_t kOverT) { return (((kOverT + 5) / 10 - 1) & 0x7Fu) << 16; }

Timing ComputeTiming(std::uint32_t t, std::uint32_t part) {
  Timing v;
  const int bracket = t <= 110 ? 0 : t <= 166 ? 1 : t <= 221 ? 2 : t > 332 ? 4 : 3;
  if (part == 0x400) {
    const std::uint32_t codes[5] = {0x28000000, 0x20000000, 0x18000000, 0x10000000, 0x08000000};
    const std::uint32_t k[5] = {1000 / t, 512000 / t / 384, 2000 / t, 512000 / t / 192, 4000 / t};
    v.begin = codes[bracket] | Field(k[bracket]);
    v.erase = codes[bracket];
    v.program = v.begin;
  } else if (part == 0x3010 || part == 0x3020 || part == 0x3021) {
    const std::uint32_t bc[5] = {0x29000000, 0x21000000, 0x19000000, 0x11000000, 0x09000000};
    const std::uint32_t bk[5] = {4000 / t, 1024000 / t / 192, 8000 / t, 1024000 / t / 96, 16000 / t};
    const std::uint32_t ec[5] = {0x2B000000, 0x23000000, 0x1B000000, 0x13000000, 0x0B000000};
    const std::uint32_t ek[5] = {38147 / t, 50863 / t, 76294 / t, 101725 / t, 152588 / t};
    v.begin = bc[bracket] | Field(bk[bracket]);
    v.erase = ec[bracket] | Field(ek[bracket]);
    v.program = v.begin;
  } else {
    const std::uint32_t bc[5] = {0x29000000, 0x21000000, 0x19000000, 0x11000000, 0x09000000};
    const std::uint32_t bk[5] = {40000 / t, 10240000 / t / 192, 80000 / t, 10240000 / t / 96, 160000 / t};
    const std::uint32_t pk[5] = {(2000000 / t) >> 8, 2000000 / t / 192, 15625 / t, 2000000 / t / 96, 31250 / t};
    const std::uint32_t ec[5] = {0x2B000000, 0x23000000, 0x1B000000, 0x13000000, 0x0B000000};
    const std::uint32_t ek[5] = {3815 / t, 5086 / t, 7629 / t, 10173 / t, 15259 / t};
    v.begin = bc[bracket] | Field(bk[bracket]);
    v.program = bc[bracket] | Field(pk[bracket]);
    v.erase = ec[bracket] | Field(ek[bracket]);
  }
  return v;
}

bool UpdateRunning(const FlashSector& s) { return s.state == kFlashStateAuto || s.state == kFlashStateReProgram; }

}  // namespace

void FLASH_CmfBegin(FlashSector& sector, int, std::uint32_t, int isAuto) {
  SetRegisters(sector);
  const std::uint32_t word = ReadMap();
  WriteLong(kMapWord, word | 0x800);
  SetRegisters(sector);
  if (!sector.extraFlag) Redefine(sector, g_module.internalBase + sector.unit * 0x8000 - 0x8000, 0x8000);
  if (isAuto) return;
  WriteLong(kProcessorWord, 0x4000000);
  Modify(g_module.reg[0], CmfConfigBit(sector), 0);
  UseBuiltInRoutine(0x3FD800, 0x3FE820);
  FlashTargetSettings& t = FLASH_TargetSettings();
  if (!t.registersSaved) FLASH_TargetBegin(sector);
  if (!g_module.measuredMs) {
    FLASH_TargetProgram(sector, sector.start, nullptr, t.bufferSize ? t.bufferSize : kBuffer, 1, false, nullptr);
    std::uint32_t ms = t.lastRunTime;
    if (FLASH_DiagSwitch(0x1302))
      DIAG_Printf("Time measurement: %d ms, partnum 0x%x", static_cast<int>(ms), g_module.partNumber);
    if (ms < 85 || ms > 535) {
      ms = std::clamp<std::uint32_t>(ms, 85, 535);
      WIN_Warning("#emu_errfltim");
    }
    g_module.measuredMs = ms;
    g_module.timing = ComputeTiming(ms, g_module.partNumber);
  } else if (!g_module.timing) {
    g_module.timing = ComputeTiming(g_module.measuredMs, g_module.partNumber);
  }
  const std::uint32_t control = ReadLong(g_module.reg[2]);
  WriteLong(g_module.reg[2], (g_module.timing->begin | (control & 0xC480FFFFu)) & ~4u);
}

void FLASH_CmfEnd(FlashSector& sector, int, std::uint32_t) {
  SetRegisters(sector);
  Modify(g_module.reg[0], 0, CmfConfigBit(sector));
  Modify(g_module.reg[2], CmfControlBit(sector), 0);
  if (FLASH_TargetSettings().registersSaved) FLASH_TargetEnd(sector);
  DropBuiltInRoutine();
}

void FLASH_CmfErase(FlashSector& sector, const AddressValue&, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {
  FLASH_CmfBegin(sector, -1, 0, 0);
  const std::uint32_t control = ReadLong(g_module.reg[2]);
  WriteLong(g_module.reg[2], g_module.timing->erase | (control & 0xC480FFFFu) | 4u);
  ReadMap();
  Modify(g_module.reg[2], 0, CmfControlBit(sector));
  FlashParameterBlock b;
  std::uint32_t base = sector.start;
  FLASH_UnitStart(sector.unit, &base);
  b.deviceBase = base;
  b.busWidth = sector.busWidth;
  b.width = g_module.partNumber;
  b.extra = g_module.reg[0];
  b.address = sector.start;
  b.length = sector.size;
  b.command = kFlashCmdErase;
  std::uint32_t status = 0;
  {
    FlashTargetSession session;
    status = FLASH_TargetRun(b, nullptr, 0, 0, 240000);
    session.Close();
  }
  if (!UpdateRunning(sector)) FLASH_CmfEnd(sector, -1, 0);
  if (status != 0) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_CmfProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t, std::uint32_t, std::uint32_t) {
  SetRegisters(sector);
  const std::uint32_t mode = g_module.timing ? g_module.timing->program : 0;
  const std::uint32_t control = ReadLong(g_module.reg[2]);
  WriteLong(g_module.reg[2], ((control & 0xC480FFFFu) | mode) & ~4u);
  const std::uint32_t part = ReadLong(kMapWord) >> 16;
  if (sector.extraFlag) Modify(g_module.reg[2], 0, 0xFF00);
  else Modify(g_module.reg[2], 2, CmfControlBit(sector));
  const std::uint32_t width = part <= 0x302F ? part : mode;
  EmuMessage* m = FLASH_TargetProgram(sector, address.offset, data, length, width, false, nullptr);
  if (m) return m;
  const std::uint8_t zero = 0;
  const AddressValue at = Reg(g_module.reg[2] + 2);
  return EMU_WriteMemoryAt(&at, 1, 1, &zero);
}

void FLASH_C3fBegin(FlashSector& sector, int, std::uint32_t, int isAuto) {
  SetRegisters(sector);
  const std::uint32_t word = ReadMap();
  WriteLong(kMapWord, word | 0x800);
  SetRegisters(sector);
  if (!sector.extraFlag && sector.unit >= 1 && sector.unit <= 20) {
    const C3fBlock& b = kC3fBlocks[sector.unit - 1];
    Redefine(sector, g_module.internalBase + b.offset, b.size);
  }
  if (isAuto) return;
  WriteLong(kProcessorWord, 0x4000000);
  const C3fBlock bits = C3fBits(sector);
  Modify(g_module.reg[0], bits.reg0, 0);
  Modify(g_module.reg[1], bits.reg4, 0xC0000000u);
  UseBuiltInRoutine(0x3F8000, 0x3F9020);
  if (!FLASH_TargetSettings().registersSaved) FLASH_TargetBegin(sector);
  Modify(g_module.reg[0], 0x80000000u, 0);
  Modify(g_module.reg[2], 4, 0);
}

void FLASH_C3fEnd(FlashSector& sector, int, std::uint32_t) {
  SetRegisters(sector);
  const C3fBlock bits = C3fBits(sector);
  Modify(g_module.reg[0], 0, bits.reg0);
  Modify(g_module.reg[1], 0, bits.reg4);
  Modify(g_module.reg[2], bits.select, 0);
  if (FLASH_TargetSettings().registersSaved) FLASH_TargetEnd(sector);
  DropBuiltInRoutine();
}

void FLASH_C3fErase(FlashSector& sector, const AddressValue&, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {
  FLASH_C3fBegin(sector, -1, 0, 0);
  const std::uint32_t r8 = g_module.reg[2];
  Modify(r8, 0, 4);
  Modify(r8, 0, C3fBits(sector).select);
  Modify(r8, 0, 2);
  const std::uint8_t zero = 0;
  const AddressValue start{sector.start, kRegisterAccess};
  if (EMU_WriteMemoryAt(&start, 1, 1, &zero)) EMU_RaiseLastError();
  Modify(r8, 0, 1);
  std::uint32_t v = ReadLong(r8);
  while ((v & 0x80000000u) && !WIN_CheckBreak()) v = ReadLong(r8);
  const bool failed = (v & 0x80000000u) || !(v & 0x40000000u);
  Modify(r8, 1, 0);
  Modify(r8, 2, 0);
  if (!UpdateRunning(sector)) FLASH_C3fEnd(sector, -1, 0);
  if (failed) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_C3fProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t, std::uint32_t, std::uint32_t) {
  SetRegisters(sector);
  Modify(g_module.reg[2], 4, 0);
  const std::uint32_t select = C3fBits(sector).select;
  Modify(g_module.reg[2], 0, select);
  EmuMessage* m = FLASH_TargetProgram(sector, address.offset, data, length, 0, false, nullptr);
  if (m) return m;
  Modify(g_module.reg[2], select, 0);
  return nullptr;
}

void FLASH_ModuleForgetTiming() {
  g_module.measuredMs = 0;
  g_module.timing.reset();
}
