// The list of declared flash sectors, its lookups and the commands that
// declare, delete and reset sectors.
#include <algorithm>
#include <deque>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/diag.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "flash/flash.h"
#include "flash/flashchip.h"
#include "views/dataseq.h"

namespace {

struct SectorList {
  std::deque<FlashSector> entries;  // grows only; deleted entries stay invalid
  std::vector<FlashSector*> sorted;
  std::uint32_t runningUnit = 0;
  std::uint32_t offset = 0;
  std::uint64_t clock = 0;
  FlashTargetSettings target;
  std::vector<FlashSector*> selection;
  AddressValue selectionStart{};
  AddressValue selectionEnd{};
  std::uint32_t diagSwitches = 0;  // bit per known switch
  std::uint32_t generation = 0;
};
SectorList g;

void ListReset() { g = SectorList{}; }
KvnResetRegistration g_listReset(ListReset);

struct DiagSwitchText {
  std::uint32_t code;
  const char* text;
};
constexpr DiagSwitchText kDiagSwitches[] = {
    {0x1301, "0x1301 Target Flash routine breakpoints enabled"},
    {0x1302, "0x1302 Flash timing diagnositcs enabled"},
    {0x1321, "0x1321 Flash CFI diagnostics enabled"},
    {0x1322, "0x1322 Flash CFI extended diagnostics enabled"},
    {0x1323, "0x1323 Flash CFI mode offset"},
    {0x1331, "0x1331 AMD/Fujitsu unlock/lock diagnostics enabled"},
    {0x1332, "0x1332 AMD/Fujitsu unlock/lock extended diagnostics enabled"},
};

int DiagBit(std::uint32_t code) {
  for (std::size_t i = 0; i < std::size(kDiagSwitches); ++i)
    if (kDiagSwitches[i].code == code) return static_cast<int>(i);
  return -1;
}

// ---- Keyword tables -----------------------------------------------------------------------------

#define CHIP(name, code) {kCmdKeyword, name, nullptr, name, code, nullptr, nullptr}
CommandEntry g_chipTypes[] = {
    {kCmdValueItem, nullptr, nullptr, "<sectorsize>", 0, nullptr, nullptr},
    CHIP("TARGET", 0), CHIP("AM28F256", 2), CHIP("AM28F256A", 3), CHIP("AM29F010", 4),
    CHIP("AM29F100", 5), CHIP("AM29F100B", 6), CHIP("I28F512", 7), CHIP("I28F001B", 8),
    CHIP("I28F200B", 9), CHIP("I28F016", 10), CHIP("AT29C256", 11), CHIP("AT29C512", 12),
    CHIP("M28F256", 13), CHIP("M28F210", 14), CHIP("M29F040", 15), CHIP("T28F033", 16),
    CHIP("T28F033O", 17), CHIP("M29F800A", 18), CHIP("CMFFLASH", 19), CHIP("EEPROM", 20),
    CHIP("NOP", 21), CHIP("I28F016B", 22), CHIP("AT29C020", 23), CHIP("CMFI", 24),
    CHIP("AM29LV010", 27), CHIP("AM29LV100", 28), CHIP("AM29LV100B", 29), CHIP("AM29LV256", 51),
    CHIP("AM29LV256B", 52), CHIP("AM29BDD", 35), CHIP("AM29BDDW", 36), CHIP("AM29M010", 57),
    CHIP("AM29M100", 53), CHIP("AM29M100B", 54), CHIP("AM29M256", 48), CHIP("AM29M256B", 49),
    CHIP("AM29M2562", 58), CHIP("AM29N256", 55), CHIP("AM29N256B", 56), CHIP("I28F001S3", 30),
    CHIP("I28F200S3", 31), CHIP("M58L064B", 37), CHIP("I28F001J3", 41), CHIP("I28F200J3", 42),
    CHIP("I28F200K3", 44), CHIP("I28F200M", 61), CHIP("I28F200EFA", 62), CHIP("AT49F010", 45),
    CHIP("AT49F100", 46), CHIP("AT49F100B", 47), CHIP("M58B032", 59), CHIP("M58B032OTP", 66),
    CHIP("S29R", 72), {kCmdKeyword, "S29S", "S29XSS", "S29XSS", 69, nullptr, nullptr},
    CHIP("M29EW", 74), CHIP("M29EWB", 75),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef CHIP

CommandEntry g_busWidths[] = {
    {kCmdKeyword, "BYTE", nullptr, "  BYTE   ", 1, nullptr, nullptr},
    {kCmdKeyword, "WORD", nullptr, "  WORD   ", 2, nullptr, nullptr},
    {kCmdKeyword, "LONG", nullptr, "  LONG   ", 4, nullptr, nullptr},
    {kCmdKeyword, "QUAD", nullptr, "  QUAD   ", 8, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool g_byteSwapGiven = false;
int OptByteSwap(std::uintptr_t) {
  g_byteSwapGiven = true;
  return 1;
}
CommandEntry g_byteSwap[] = {
    {kCmdOption, "BSWAP", "BYTESWAP", " ByteSWAP ", 1, &OptByteSwap, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_noOptions[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_allOff[] = {
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 1, nullptr, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The 16-bit chip types that take BSWAP.
bool TakesByteSwap(std::uint8_t chip) {
  constexpr std::uint8_t kTypes[] = {5, 9, 16, 28, 31, 35, 36, 42, 44, 46, 53, 59, 61, 66};
  return std::find(std::begin(kTypes), std::end(kTypes), chip) != std::end(kTypes);
}

// A keyword of the table at the cursor: its row, else null (nothing read).
const CommandEntry* KeywordOf(CommandEntry* table) {
  if (!CBF_KeywordArg(table)) return nullptr;
  return CBF_FoundEntry();
}

bool Matches(const FlashSector& s, AccessWord access) {
  return (s.startAccess & kFlashAnyClassBit) || (s.startAccess & kFlashClassMask) == (access & kFlashClassMask);
}

}  // namespace

// ---- The list -----------------------------------------------------------------------------------

const std::vector<FlashSector*>& FLASH_Sectors() { return g.sorted; }
std::size_t FLASH_SectorCount() { return g.sorted.size(); }
std::uint32_t FLASH_Offset() { return g.offset; }
std::uint64_t FLASH_Clock() { return g.clock; }
FlashTargetSettings& FLASH_TargetSettings() { return g.target; }
const std::vector<FlashSector*>& FLASH_Selection() { return g.selection; }
AddressValue FLASH_SelectionRange(int which) { return which ? g.selectionEnd : g.selectionStart; }

std::uint32_t FLASH_ListGeneration() { return g.generation; }
void FLASH_NoteChange() { ++g.generation; }

void FLASH_SortSectors() {
  FLASH_NoteChange();
  g.sorted.clear();
  for (FlashSector& s : g.entries)
    if (s.valid) g.sorted.push_back(&s);
  std::stable_sort(g.sorted.begin(), g.sorted.end(), [](const FlashSector* a, const FlashSector* b) {
    return a->start != b->start ? a->start < b->start : a->unit < b->unit;
  });
}

FlashSector* FLASH_FindSector(const AddressValue& address, std::uint32_t* run) {
  const std::uint32_t a = address.offset;
  std::uint64_t length = std::min<std::uint64_t>(0x40000000u, 0x100000000ull - a);
  FlashSector* found = nullptr;
  for (FlashSector* s : g.sorted) {
    if (s->start > a) {
      length = s->start - a;
      break;
    }
    if (s->end < a || s->start == 0xFFFFFFFFu) continue;
    if (!Matches(*s, address.access)) continue;
    found = s;
    length = static_cast<std::uint64_t>(s->end) - a + 1;
    if (g.target.bufferSize != 0) length = std::min<std::uint64_t>(length, g.target.bufferSize);
    break;
  }
  if (length < 1 || length > 0x40000000u) length = 0x40000000u;
  if (run) *run = static_cast<std::uint32_t>(length);
  return found;
}

bool FLASH_UnitStart(std::uint32_t unit, std::uint32_t* start) {
  for (const FlashSector* s : g.sorted) {
    if (s->unit != unit) continue;
    if (start) *start = s->start;
    return true;
  }
  return false;
}

bool FLASH_UnitEnd(std::uint32_t unit, std::uint32_t* end) {
  bool found = false;
  for (const FlashSector* s : g.sorted) {
    if (s->unit != unit) continue;
    if (end) *end = s->end;
    found = true;
  }
  return found;
}

FlashSector& FLASH_AddSector(const AddressValue& start, const AddressValue& end, std::uint8_t chipType,
                             std::uint32_t busWidth) {
  FlashSector& s = g.entries.emplace_back();
  s.start = start.offset;
  s.startAccess = start.access;
  s.end = end.offset;
  s.endAccess = end.access;
  s.size = end.offset - start.offset + 1;
  s.unit = ++g.runningUnit;
  s.busWidth = busWidth;
  s.chipType = chipType;
  s.valid = 1;
  return s;
}

int FLASH_DeleteSectorRange(const AddressValue& start, const AddressValue& end) {
  int result = 255;
  for (FlashSector& s : g.entries) {
    if (!s.valid || s.start != start.offset || s.end != end.offset) continue;
    if (!(s.startAccess & kFlashAnyClassBit) &&
        (s.startAccess & kFlashAnyClass) != (start.access & kFlashAnyClass))
      continue;
    s.valid = 0;
    s.oldImage = {};
    s.newImage = {};
    result = 1;
  }
  return result;
}

void FLASH_DeleteAllSectors() {
  const std::vector<FlashSector*> sectors = g.sorted;
  for (const FlashSector* s : sectors) {
    AddressValue start{s->start, s->startAccess};
    AddressValue end{s->end, s->endAccess};
    EMU_ResolveDataAccess(&start);
    EMU_ResolveDataAccess(&end);
    if (FLASH_DeleteSectorRange(start, end) != 1) break;
  }
  FLASH_SortSectors();
}

FlashSelection FLASH_SelectSectors() {
  g.selection.clear();
  if (const CommandEntry* row = KeywordOf(g_allOff)) {
    if (row->value == 0) return {0, 0};
    for (FlashSector* s : g.sorted) g.selection.push_back(s);
    return {-1, -1};
  }
  const int kind = CBF_GetAddressArgument(kParInteger | kParAddressRange | kAdrEmpty | kAdrProgram | kAdrSimple);
  if (kind == static_cast<int>(kParEmpty)) return {0, 0};
  FlashSelection result;
  auto add = [](FlashSector* s) {
    // A range meets its sectors in order: a repeat follows its first find.
    if (!g.selection.empty() && g.selection.back() == s) return;
    if (g.selection.size() >= kFlashMaxSelected) WIN_Error("#emu_noram");
    g.selection.push_back(s);
  };
  if (kind == static_cast<int>(kParInteger)) {
    const auto unit = static_cast<std::uint32_t>(CBF_ArgResult().value);
    for (FlashSector* s : g.sorted)
      if (s->unit == unit) add(s);
    result.selection = unit;
  } else {
    AddressValue start = EMU_ResultAddress(0);
    AddressValue end = EMU_ResultAddress(1);
    EMU_ResolveProgramAccess(&start);
    g.selectionStart = start;
    g.selectionEnd = end;
    std::uint64_t at = start.offset;
    while (at <= end.offset) {
      std::uint32_t run = 0;
      if (FlashSector* s = FLASH_FindSector(AddressValue{static_cast<std::uint32_t>(at), start.access}, &run))
        add(s);
      at += run;
    }
    result.selection = -2;
  }
  if (g.selection.empty()) CBF_ErrorAtArg("#emu_flashnfnd");
  result.count = static_cast<int>(g.selection.size());
  return result;
}

void FLASH_DiagSwitches(std::uint32_t code, std::uint32_t, std::uint32_t, std::uint32_t) {
  if (code == 0) {
    g.diagSwitches = 0;
  } else if (code == 1) {
    for (std::size_t i = 0; i < std::size(kDiagSwitches); ++i)
      if (g.diagSwitches & (1u << i)) DIAG_PrintAreaLine(kDiagSwitches[i].text);
  } else if (const int bit = DiagBit(code); bit >= 0) {
    g.diagSwitches |= 1u << bit;
  }
}

bool FLASH_DiagSwitch(std::uint32_t code) {
  const int bit = DiagBit(code);
  return bit >= 0 && (g.diagSwitches & (1u << bit));
}

void FLASH_Reset() {
  DIAG_AddCallback(&FLASH_DiagSwitches);
  const std::uint32_t switches = g.diagSwitches;
  FLASH_ClearProgramState();
  FLASH_DeleteAllSectors();
  const std::uint32_t generation = g.generation + 1;
  g = SectorList{};
  g.diagSwitches = switches;
  g.generation = generation;
}

const char* FLASH_ChipName(std::uint8_t chipType) { return FLASH_ChipType(chipType).name; }
std::uint32_t FLASH_RunningUnit() { return g.runningUnit; }
void FLASH_SetRunningUnit(std::uint32_t unit) { g.runningUnit = unit; }


// ---- Commands -----------------------------------------------------------------------------------

namespace {

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

int CmdCreate(std::uintptr_t) {
  bool unitGiven = false;
  std::uint32_t unit = 0;
  int kind = CBF_GetAddressArgument(kParInteger | kParAddressRange | kAdrProgram | kAdrSimple);
  if (kind == static_cast<int>(kParInteger)) {
    unitGiven = true;
    unit = static_cast<std::uint32_t>(CBF_ArgResult().value);
    kind = CBF_GetAddressArgument(kParAddressRange | kAdrProgram | kAdrSimple);
  }
  if (kind != static_cast<int>(kParAddressRange)) CBF_ErrSyntax();
  AddressValue start = EMU_ResultAddress(0);
  AddressValue end = EMU_ResultAddress(1);
  if (!(start.access & kFlashClassMask)) {
    start.access |= kFlashAnyClass;
    end.access |= kFlashAnyClass;
  }
  const std::uint64_t rangeSize = static_cast<std::uint64_t>(end.offset) - start.offset + 1;

  std::uint8_t chip = kFlashChipTarget;
  std::uint64_t sectorSize = 0;
  if (const CommandEntry* row = KeywordOf(g_chipTypes)) {
    chip = static_cast<std::uint8_t>(row->value);
  } else if (CBF_ValueArg("<sectorsize>") != static_cast<int>(kParEmpty)) {
    sectorSize = CBF_ArgResult().value;
    if (sectorSize == 0) CBF_ErrValueTooSmall();
    if (sectorSize > rangeSize) CBF_ErrValueTooLarge();
    if (rangeSize % sectorSize != 0) CBF_ErrSyntax();
    if (const CommandEntry* row = KeywordOf(g_chipTypes)) chip = static_cast<std::uint8_t>(row->value);
  }
  std::uint32_t width = 1;
  if (const CommandEntry* row = KeywordOf(g_busWidths)) width = static_cast<std::uint32_t>(row->value);

  std::uint32_t extraWord = 0, extraLength = 0, extraFlag = 0, byteSwap = 0;
  if (chip == kFlashChipCmfFlash || chip == kFlashChipCmfi) {
    if (CBF_GetAddressArgument(kParAddress | kAdrData) != static_cast<int>(kParAddress)) CBF_ErrSyntax();
    extraWord = EMU_ResultAddress(0).offset;
    extraLength = static_cast<std::uint32_t>(rangeSize);
    extraFlag = 1;
  } else if (chip == kFlashChipTarget) {
    if (CBF_ValueArg(" <value> ") != static_cast<int>(kParEmpty))
      extraWord = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  g_byteSwapGiven = false;
  CBF_Options(TakesByteSwap(chip) ? g_byteSwap : g_noOptions);
  if (g_byteSwapGiven) byteSwap = 1;
  CBF_EndOfArgs();

  const std::uint64_t step = sectorSize ? sectorSize : rangeSize;
  for (std::uint64_t at = start.offset; at <= end.offset; at += step) {
    const AddressValue s{static_cast<std::uint32_t>(at), start.access};
    const AddressValue e{static_cast<std::uint32_t>(at + step - 1), end.access};
    FlashSector& sector = FLASH_AddSector(s, e, chip, width);
    sector.byteSwap = byteSwap;
    sector.extraWord = extraWord;
    sector.extraLength = extraLength;
    sector.extraFlag = extraFlag;
    if (unitGiven) {
      sector.unit = unit;
      g.runningUnit = std::max(g.runningUnit - 1, unit);
    } else if (sectorSize) {
      --g.runningUnit;
    }
  }
  FLASH_SortSectors();
  return 1;
}

int CmdDelete(std::uintptr_t) {
  const FlashSelection sel = FLASH_SelectSectors();
  CBF_EndOfArgs();
  if (sel.count == -1) {
    FLASH_DeleteAllSectors();
  } else {
    const std::vector<FlashSector*> chosen = g.selection;
    for (const FlashSector* s : chosen)
      FLASH_DeleteSectorRange(AddressValue{s->start, s->startAccess}, AddressValue{s->end, s->endAccess});
  }
  FLASH_SortSectors();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  // The RAM that a programming mode borrowed goes back before the settings
  // are forgotten.
  FLASH_TargetRestore();
  FLASH_Reset();
  return 1;
}

int CmdOffset(std::uintptr_t) {
  std::uint32_t value = 0;
  if (CBF_ValueArg(" <offs>  ") != static_cast<int>(kParEmpty))
    value = static_cast<std::uint32_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  g.offset = value;
  return 1;
}

int CmdClock(std::uintptr_t) {
  std::uint64_t value = 0;
  if (CBF_ValueArg(" <freq>  ") != static_cast<int>(kParEmpty)) value = CBF_ArgResult().value;
  CBF_EndOfArgs();
  g.clock = value;
  return 1;
}

}  // namespace

int FLASH_CmdList(std::uintptr_t);
int FLASH_CmdTarget(std::uintptr_t);
int FLASH_CmdProgram(std::uintptr_t);
int FLASH_CmdErase(std::uintptr_t);
int FLASH_CmdLock(std::uintptr_t);
int FLASH_CmdCfi(std::uintptr_t);
int FLASH_CmdCfiDialog(std::uintptr_t);
int FLASH_CmdMultiProgram(std::uintptr_t);

CommandEntry FLASH_CommandTable[] = {
    {kCmdSubCommand, "", "STATE", "  state  ", 0, &CmdState, "emu:flash."},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &FLASH_CmdList, "emu:flash.l"},
    {kCmdSubCommand, "C", "CREATE", " Create  ", 0, &CmdCreate, "emu:flash.c"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:flash.d"},
    {kCmdSubCommand, "P", "PROGRAM", " Program ", 1, &FLASH_CmdProgram, "emu:flash.p"},
    {kCmdSubCommand, "RP", "REPROGRAM", "ReProgram", 4, &FLASH_CmdProgram, "emu:flash.rp"},
    {kCmdSubCommand, "E", "ERASE", "  Erase  ", 0, &FLASH_CmdErase, "emu:flash.e"},
    {kCmdSubCommand, "MP", "MULTIPROGRAM", "MultiProgram", 0, &FLASH_CmdMultiProgram, "emu:flash.mp"},
    {kCmdSubCommand, "AUTO", nullptr, "  AUTO   ", 2, &FLASH_CmdProgram, "emu:flash.auto"},
    {kCmdSubCommand, "TARGET", nullptr, " TARGET  ", 0, &FLASH_CmdTarget, "emu:flash.target"},
    {kCmdSubCommand, "CFI", nullptr, "  CFI    ", 0, &FLASH_CmdCfi, "emu:flash.cfi"},
    {kCmdSubCommand | kCmdHidden, "CFIDIALOG", nullptr, "CFIDIALOG", 0, &FLASH_CmdCfiDialog, "emu:flash.cfi"},
    {kCmdSubCommand, "OFFSET", nullptr, " OFFSET  ", 0, &CmdOffset, "emu:flash.offset"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:flash.res"},
    {kCmdSubCommand, "UNLOCK", nullptr, "UNLOCK", 0, &FLASH_CmdLock, "emu:flash.unlock"},
    {kCmdSubCommand, "LOCK", nullptr, "LOCK", 1, &FLASH_CmdLock, "emu:flash.lock"},
    {kCmdSubCommand, "CLK", "CLOCK", "CLocK", 1, &CmdClock, "emu:flash.clock"},
    {kCmdGroup, "PROLOG", nullptr, "PROLOG", CBF_TableValue(DATA_FlashPrologTable), &CBF_SubCommand,
     "emu:flash.prolog"},
    {kCmdGroup, "EPILOG", nullptr, "EPILOG", CBF_TableValue(DATA_FlashEpilogTable), &CBF_SubCommand,
     "emu:flash.epilog"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
