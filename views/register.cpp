// The register set: names, the saved and temporary sets, the Register
// commands, REGISTER(), the value tooltip, target calls and the STOre
// writers.
#include "views/register.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "emu/emumem.h"
#include "emu/hllnum.h"
#include "rtos/task.h"
#include "tools/store.h"
#include "trace/art.h"
#include "trace/cts.h"
#include "views/var.h"

namespace {

// ---- Names ---------------------------------------------------------------------------------

constexpr std::uint32_t kWhole = 0xFFFFFFFFu;

constexpr RegisterName kNames[] = {
    // R0-R31 (not offered as softkeys).
    {"R0", nullptr, 0, kWhole, 0},   {"R1", nullptr, 1, kWhole, 0},   {"R2", nullptr, 2, kWhole, 0},
    {"R3", nullptr, 3, kWhole, 0},   {"R4", nullptr, 4, kWhole, 0},   {"R5", nullptr, 5, kWhole, 0},
    {"R6", nullptr, 6, kWhole, 0},   {"R7", nullptr, 7, kWhole, 0},   {"R8", nullptr, 8, kWhole, 0},
    {"R9", nullptr, 9, kWhole, 0},   {"R10", nullptr, 10, kWhole, 0}, {"R11", nullptr, 11, kWhole, 0},
    {"R12", nullptr, 12, kWhole, 0}, {"R13", nullptr, 13, kWhole, 0}, {"R14", nullptr, 14, kWhole, 0},
    {"R15", nullptr, 15, kWhole, 0}, {"R16", nullptr, 16, kWhole, 0}, {"R17", nullptr, 17, kWhole, 0},
    {"R18", nullptr, 18, kWhole, 0}, {"R19", nullptr, 19, kWhole, 0}, {"R20", nullptr, 20, kWhole, 0},
    {"R21", nullptr, 21, kWhole, 0}, {"R22", nullptr, 22, kWhole, 0}, {"R23", nullptr, 23, kWhole, 0},
    {"R24", nullptr, 24, kWhole, 0}, {"R25", nullptr, 25, kWhole, 0}, {"R26", nullptr, 26, kWhole, 0},
    {"R27", nullptr, 27, kWhole, 0}, {"R28", nullptr, 28, kWhole, 0}, {"R29", nullptr, 29, kWhole, 0},
    {"R30", nullptr, 30, kWhole, 0}, {"R31", nullptr, 31, kWhole, 0},
    // The names of the ABI.
    {"ZERO", nullptr, 0, kWhole, 1}, {"AT", nullptr, 1, kWhole, 1},  {"V0", nullptr, 2, kWhole, 1},
    {"V1", nullptr, 3, kWhole, 1},   {"A0", nullptr, 4, kWhole, 1},  {"A1", nullptr, 5, kWhole, 1},
    {"A2", nullptr, 6, kWhole, 1},   {"A3", nullptr, 7, kWhole, 1},  {"T0", nullptr, 8, kWhole, 1},
    {"T1", nullptr, 9, kWhole, 1},   {"T2", nullptr, 10, kWhole, 1}, {"T3", nullptr, 11, kWhole, 1},
    {"T4", nullptr, 12, kWhole, 1},  {"T5", nullptr, 13, kWhole, 1}, {"T6", nullptr, 14, kWhole, 1},
    {"T7", nullptr, 15, kWhole, 1},  {"S0", nullptr, 16, kWhole, 1}, {"S1", nullptr, 17, kWhole, 1},
    {"S2", nullptr, 18, kWhole, 1},  {"S3", nullptr, 19, kWhole, 1}, {"S4", nullptr, 20, kWhole, 1},
    {"S5", nullptr, 21, kWhole, 1},  {"S6", nullptr, 22, kWhole, 1}, {"S7", nullptr, 23, kWhole, 1},
    {"ET", nullptr, 24, kWhole, 1},  {"BT", nullptr, 25, kWhole, 1}, {"GP", nullptr, 26, kWhole, 1},
    {"SP", nullptr, 27, kWhole, 1},  {"FP", nullptr, 28, kWhole, 1}, {"EA", nullptr, 29, kWhole, 1},
    {"BA", nullptr, 30, kWhole, 1},  {"RA", nullptr, 31, kWhole, 1},
    // Special registers.
    {"PP", nullptr, kRegNumberPp, kWhole, 2},
    {"STATUS", "CTL0", 0x20, kWhole, 2},
    {"ESTATUS", "CTL1", 0x21, kWhole, 2},
    {"BSTATUS", "CTL2", 0x22, kWhole, 2},
    {"IENABLE", "CTL3", 0x23, kWhole, 2},
    {"IPENDING", "CTL4", 0x24, kWhole, 2},
    {"CPUID", "CTL5", 0x25, kWhole, 2},
    {"EXCEPTION", "CTL7", 0x27, kWhole, 2},
    {"PTEADDR", "CTL8", 0x28, kWhole, 2},
    {"TLBACC", "CTL9", 0x29, kWhole, 2},
    {"TLBMISC", "CTL10", 0x2A, kWhole, 2},
    {"BADADDR", "CTL12", 0x2C, kWhole, 2},
    {"CONFIG", "CTL13", 0x2D, kWhole, 2},
    {"MPUBASE", "CTL14", 0x2E, kWhole, 2},
    {"MPUACC", "CTL15", 0x2F, kWhole, 2},
    {"PC", nullptr, kRegNumberPc, kWhole, 2},
    // Fields of STATUS and ESTATUS.
    {"U", nullptr, 0x20, 2, 3},
    {"PIE", nullptr, 0x20, 1, 3},
    {"EU", nullptr, 0x21, 2, 3},
    {"EPIE", nullptr, 0x21, 1, 3},
};
constexpr int kNameCount = static_cast<int>(std::size(kNames));

bool IsMmuName(const RegisterName& n) { return n.table == 2 && n.number >= 0x28 && n.number <= 0x2A; }

// The exception cause, the bad address and the MPU registers have names
// (for the peripheral view, REGISTER() and Register.Set) but are not part
// of the register log line nor of the stored register sets.
bool IsNamedOnly(const RegisterName& n) { return n.table == 2 && (n.number == 0x27 || (n.number >= 0x2C && n.number <= 0x2F)); }

int NameRow(std::uintptr_t value);

// The keyword tables of the names (built once): four sub-tables nested into
// one, each row's value the index of its name.
struct NameTables {
  std::array<std::array<char, 12>, kNameCount> labels{};
  std::array<CommandEntry, 33> gprNumbers{};
  std::array<CommandEntry, 33> gprNames{};
  std::array<CommandEntry, 17> special{};
  std::array<CommandEntry, 5> fields{};
  std::array<CommandEntry, 5> root{};
  NameTables() {
    int g = 0, n = 0, s = 0, f = 0;
    for (int i = 0; i < kNameCount; ++i) {
      const RegisterName& r = kNames[i];
      std::snprintf(labels[static_cast<std::size_t>(i)].data(), labels[0].size(), "%-9s", r.name);
      CommandEntry row{kCmdKeyword, r.shortName ? r.shortName : r.name, r.shortName ? r.name : nullptr,
                       labels[static_cast<std::size_t>(i)].data(), static_cast<std::uintptr_t>(i), &NameRow,
                       "emu:r.s"};
      switch (r.table) {
        case 0:
          row.flags |= kCmdHidden;
          gprNumbers[static_cast<std::size_t>(g++)] = row;
          break;
        case 1: gprNames[static_cast<std::size_t>(n++)] = row; break;
        case 2: special[static_cast<std::size_t>(s++)] = row; break;
        default: fields[static_cast<std::size_t>(f++)] = row; break;
      }
    }
    root[0] = CommandEntry{kCmdNested, nullptr, nullptr, "   gpr   ", CBF_TableValue(gprNumbers.data()), nullptr, nullptr};
    root[1] = CommandEntry{kCmdNested, nullptr, nullptr, "   gpr   ", CBF_TableValue(gprNames.data()), nullptr, nullptr};
    root[2] = CommandEntry{kCmdNested, nullptr, nullptr, " special ", CBF_TableValue(special.data()), nullptr, nullptr};
    root[3] = CommandEntry{kCmdNested, nullptr, nullptr, "   sr    ", CBF_TableValue(fields.data()), nullptr, nullptr};
  }
};
NameTables g_names;

// ---- State ------------------------------------------------------------------------------------

struct LogSetting {
  bool on = false;
  bool all = false;
  int area = 0;
};

struct RegSetState {
  int frameLevel = 0;
  int taskLoaded = 0;
  bool pcChanged = false;
  bool mmuNames = false;
  std::uint32_t refreshCount = 0;
  LogSetting log;
  std::array<TargetCallContext, 2> calls{};
  // The current set as it was before a state from elsewhere (the context
  // tracking) replaced it.
  bool snapshotTaken = false;
  std::array<std::uint32_t, kRegContextWords> snapshot{};
};
RegSetState g_set;

// What the command being parsed collected.
struct CommandArgs {
  int nameIndex = -1;
  int context = 0;
  bool spotLight = false;
  bool logItems = false;
  bool logAll = false;
  int logArea = 0;
};
CommandArgs g_args;

void SetStateReset() {
  g_set = RegSetState{};
  g_args = CommandArgs{};
}
KvnResetRegistration g_setReset(SetStateReset);

std::uint32_t* Current() { return EMU_RegisterContext(kRegCurrent); }
std::uint32_t* Saved() { return EMU_RegisterContext(kRegSaved); }

void CopySet(std::uint32_t* to, const std::uint32_t* from) {
  std::memcpy(to, from, sizeof(std::uint32_t) * kRegContextWords);
}

int NameRow(std::uintptr_t value) {
  g_args.nameIndex = static_cast<int>(value);
  return 1;
}

// Refused while the context tracking owns run control; the commands that
// move the view over frames, tasks or the PC also while the simulator owns
// it (its registers are the only ones there are).
void CheckRunControl(bool vmRefused = false) {
  if (CtsRunControl()) WIN_Error("#emu_errctsact");
  if (vmRefused && VM_IsOn()) WIN_Error(EMU_StatusKey(45));
}

std::uint32_t LowestBit(std::uint32_t mask) {
  std::uint32_t shift = 0;
  while (shift < 31 && !((mask >> shift) & 1)) ++shift;
  return shift;
}

// ---- Options -------------------------------------------------------------------------------------

int ContextRow(std::uintptr_t value) {
  g_args.context = static_cast<int>(static_cast<std::intptr_t>(value));
  return 1;
}

CommandEntry g_contextTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "FG", "FOREGROUND", "ForeGround", 0, &ContextRow, "emu:r"},
    {kCmdKeyword | kCmdHidden, "FORE", nullptr, nullptr, 0, &ContextRow, "emu:r"},
    {kCmdKeyword, "BG", "BACKGROUND", "BackGround", static_cast<std::uintptr_t>(std::intptr_t{-1}), &ContextRow, "emu:r"},
    {kCmdKeyword | kCmdHidden, "BACK", nullptr, nullptr, static_cast<std::uintptr_t>(std::intptr_t{-1}), &ContextRow, "emu:r"},
    {kCmdKeyword, "S", "SYSTEM", " System  ", static_cast<std::uintptr_t>(std::intptr_t{-2}), &ContextRow, "emu:r"},
    {kCmdKeyword, "T", "TEMPORARY", "Temporary", static_cast<std::uintptr_t>(std::intptr_t{-3}), &ContextRow, "emu:r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int OptTask(std::uintptr_t) {
  if (CBF_OptionalKeyword(g_contextTable)) return 1;
  if (CBF_ValueArg("<task> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  g_args.context = static_cast<int>(CBF_ArgResult().value);
  return 1;
}

int OptSpotLight(std::uintptr_t) {
  g_args.spotLight = true;
  return 1;
}

CommandEntry g_taskOptions[] = {
    {kCmdOption, "T", "TASK", "  Task   ", 0, &OptTask, "emu:r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_windowOptions[] = {
    {kCmdOption, "T", "TASK", "  Task   ", 0, &OptTask, "emu:r"},
    {kCmdOption, "SL", "SPOTLIGHT", "SpotLight", 0, &OptSpotLight, "emu:r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The context of the option: -1 (BackGround) is the current set in this build.
int Selector(int context) { return (context == kRegSaved || context == kRegTemporary) ? context : kRegCurrent; }

// ---- Commands ------------------------------------------------------------------------------------

int CmdSet(std::uintptr_t) {
  g_args = CommandArgs{};
  REG_UpdateMmuNames();
  const bool named = CBF_TryKeyword(g_names.root.data()) != 0;
  bool hasValue = false;
  std::uint32_t value = 0;
  const RegisterName* name = named && g_args.nameIndex >= 0 ? &kNames[g_args.nameIndex] : nullptr;
  if (name) {
    const int kind = CBF_GetAddressArgument(kParIntKinds | kParFloat | kParAddress | kAdrEmpty | kAdrOption);
    if (kind != static_cast<int>(kParEmpty)) {
      hasValue = true;
      const ParserResult& r = PAR_Result();
      if (kind == static_cast<int>(kParAddress)) {
        value = EMU_ResultAddress().offset;
      } else if (kind == static_cast<int>(kParFloat)) {
        value = VAR_FloatToRegisterBits(r.F());
      } else {
        value = static_cast<std::uint32_t>(r.I());
      }
      if (name->mask != kWhole) {
        const std::uint32_t shift = LowestBit(name->mask);
        if (value > (name->mask >> shift) || static_cast<std::uint64_t>(r.I()) > (name->mask >> shift))
          CBF_ErrValueTooLarge();
        value <<= shift;
      }
    }
  }
  CBF_Options(g_taskOptions);
  CBF_EndOfArgs();
  if (!name) return 1;
  CheckRunControl();
  const int context = Selector(g_args.context);
  if (!(context == kRegTemporary && g_set.frameLevel == -3)) REG_FlushIfDirty();
  if (context == kRegTemporary) {
    REG_SaveRegisterSet();
    CopySet(EMU_RegisterContext(kRegTemporary), Current());
    g_set.frameLevel = -3;
  }
  if (hasValue) {
    ART_NoteRegisterChange(255);
    EMU_SetRegister(context, name->number, name->mask, value);
    if (context == kRegTemporary) CopySet(Current(), EMU_RegisterContext(kRegTemporary));
    if (VM_IsOn()) VM_RegistersChanged();  // the simulator continues with the new value
  }
  REG_RefreshWindows();
  return 1;
}

int CmdSwap(std::uintptr_t) {
  CBF_EndOfArgs();
  CheckRunControl();
  if (REG_WriteBackRegisters() != 1) EMU_RaiseLastError();
  return 1;
}

int CmdCopy(std::uintptr_t) {
  CBF_EndOfArgs();
  REG_SaveRegisterSet();
  return 1;
}

int CmdFrame(std::uintptr_t down) {
  CBF_EndOfArgs();
  CheckRunControl(true);
  const int n = down ? g_set.frameLevel - 1 : g_set.frameLevel + 1;
  REG_FlushIfDirty();
  REG_SaveRegisterSet();
  if (n > 0) VAR_UnwindFramesInSet(n);
  REG_RefreshWindows();
  return 1;
}

int CmdTask(std::uintptr_t) {
  const std::uint32_t task = TASK_ParseTaskArg();
  CBF_EndOfArgs();
  return REG_ShowTaskContext(task);
}

// Walks the line table from the PC: n line records forward (n > 0) or back;
// the walk ends early where no further line exists.  Over functions only
// the steps that end outside the function holding the PC count (a PC
// outside any function stays), and backwards one more step is taken.
std::uint32_t SkipLines(std::uint32_t pc, std::int64_t n, bool functions) {
  const AddressValue at{pc, EMU_CoreState().programAccessDefault};
  const LineRecord* record = SYM_FindLineRecord(at);
  const SymbolRecord* function = functions ? SYM_FindSymbolAtAddress(at) : nullptr;
  if (!record || (functions && !function)) return pc;
  if (functions && n < 0) --n;
  std::uint32_t address = pc;
  while (n != 0) {
    const LineRecord* next = n > 0 ? SYM_NextLine(record) : SYM_PrecedingLineRecord(record);
    if (!next) break;
    record = next;
    address = record->start;
    const bool counts = !function || address < function->start || address > function->end;
    if (counts) n += n > 0 ? -1 : 1;
  }
  return address;
}

// Moves the PC for viewing: GOTO (0), SkipLine (1), SkipFunc (2).
int PcForViewing(int kind) {
  bool given = false;
  std::uint32_t address = 0;
  std::int64_t count = 0;
  if (kind == 0) {
    const int k = CBF_GetAddressArgument(kParIntKinds | kParAddress | kAdrEmpty);
    if (k != static_cast<int>(kParEmpty)) {
      given = true;
      address = k == static_cast<int>(kParAddress) ? EMU_ResultAddress().offset : static_cast<std::uint32_t>(PAR_Result().I());
    }
  } else if (CBF_ValueArg(" <count> ") != static_cast<int>(kParEmpty)) {
    count = static_cast<std::int64_t>(CBF_ArgResult().value);
    given = count != 0;
  }
  CBF_EndOfArgs();
  CheckRunControl(true);
  REG_RefreshWindows();
  REG_FlushIfDirty();
  if (!given) return 1;
  REG_SaveRegisterSet();
  if (kind != 0) address = SkipLines(Current()[kRegWordPc], count, kind == 2);
  EMU_SetRegister(kRegCurrent, kRegNumberPp, kWhole, address);
  g_set.frameLevel = -1;
  return 1;
}

int CmdGoto(std::uintptr_t) { return PcForViewing(0); }
int CmdSkip(std::uintptr_t func) { return PcForViewing(func ? 2 : 1); }

int CmdStackTop(std::uintptr_t);

int CmdUndo(std::uintptr_t redo) {
  CBF_EndOfArgs();
  CheckRunControl(true);
  ART_StepRegisterHistory(redo ? 1 : 0);
  g_set.frameLevel = 0;
  EMU_ReadRegisters();
  REG_RefreshWindows();
  return 1;
}

int CmdRefresh(std::uintptr_t) {
  CBF_EndOfArgs();
  if (EMU_FlushPendingRegisters() != 1) EMU_RaiseLastError();
  return 1;
}

int LogItem(std::uintptr_t value) {
  g_args.logItems = true;
  if (value) g_args.logAll = true;
  return 1;
}

int OptArea(std::uintptr_t) {
  g_args.logArea = AREA_NameArg();
  if (g_args.logArea < 0) g_args.logArea = 0;
  return 1;
}

CommandEntry g_logItems[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "DEFAULT", nullptr, " DEFAULT ", 0, &LogItem, "emu:r.log"},
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 1, &LogItem, "emu:r.log"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_logOptions[] = {
    {kCmdOption, "AREA", nullptr, "  AREA   ", 0, &OptArea, "emu:r.log"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// One line of "name=value " for every plain register up to 64 of the special
// table and then of the ZERO..RA table.
void WriteLogLine() {
  REG_UpdateMmuNames();
  const std::uint32_t* set = Current();
  std::vector<std::uint32_t> cells;
  char text[32];
  for (int table : {2, 1}) {
    for (const RegisterName& n : kNames) {
      if (n.table != table || n.mask != kWhole || n.number > kRegWritableLast) continue;
      if ((IsMmuName(n) && !g_set.mmuNames) || IsNamedOnly(n)) continue;
      const int len = std::snprintf(text, sizeof text, "%s=%08X ", n.name, set[n.number]);
      for (int i = 0; i < len && cells.size() < 2000; ++i)
        cells.push_back(0x8000u | static_cast<std::uint8_t>(text[i]));
    }
  }
  AREA_PutLine(g_set.log.area, cells.data(), cells.size());
}

int CmdLog(std::uintptr_t) {
  g_args = CommandArgs{};
  while (CBF_OptionalKeyword(g_logItems)) {
  }
  CBF_Options(g_logOptions);
  CBF_EndOfArgs();
  g_set.log.on = g_args.logItems;
  g_set.log.all = g_args.logAll;
  g_set.log.area = g_args.logArea;
  if (g_set.log.on) REG_LogAfterStop();
  return 1;
}

int CmdReset(std::uintptr_t) {
  g_args = CommandArgs{};
  CBF_Options(g_taskOptions);
  CBF_EndOfArgs();
  ART_NoteRegisterChange(255);
  if (REG_ResetContext(Selector(g_args.context), 1) != 1) EMU_RaiseLastError();
  REG_RefreshWindows();
  return 1;
}

// ---- Target calls ------------------------------------------------------------------------------

void SetupCall(TargetCallContext& c, std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t block,
               std::uint32_t length, std::uint32_t stack) {
  EMU_ReadRegisters();
  CopySet(c.saved, Current());
  // The fragment runs in supervisor mode with the interrupts off.
  EMU_SetRegister(kRegCurrent, kRegWordStatus, 3, 0);
  c.entry = entry;
  c.returnAddress = returnAddress;
  c.argument = block;
  c.stackPointer = block + length + stack;
}

void LoadCall(const TargetCallContext& c) {
  EMU_SetRegister(kRegCurrent, kRegIndexSp, kWhole, c.stackPointer);
  EMU_SetRegister(kRegCurrent, 4, kWhole, c.argument);
  EMU_SetRegister(kRegCurrent, 31, kWhole, c.returnAddress);
  EMU_SetRegister(kRegCurrent, kRegNumberPp, kWhole, c.entry);
}

void EndCall(const TargetCallContext& c) {
  if (EMU_WriteAllRegisters(kRegCurrent, c.saved) != 1) EMU_ShowLastError();
  g_set.frameLevel = 0;
  g_set.taskLoaded = 0;
  EMU_ReadRegisters();
}

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

// Stores one set as "REGISTER.SET name 0x..." lines.
void StoreSet(const std::uint32_t* set) {
  if (!EMU_ContextValid(set)) return;
  REG_UpdateMmuNames();
  for (int table : {2, 1}) {
    for (const RegisterName& n : kNames) {
      if (n.table != table || n.mask != kWhole || n.number > kRegWritableLast) continue;
      if ((IsMmuName(n) && !g_set.mmuNames) || IsNamedOnly(n)) continue;
      COM_StoreHexLine((std::string("REGISTER.SET ") + n.name).c_str(), set[n.number], "");
    }
  }
  COM_StoreNewline();
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------------------

const RegisterName* REG_FindName(const char* text) {
  std::string upper;
  for (const char* p = text; p && *p; ++p) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
  REG_UpdateMmuNames();
  for (const RegisterName& n : kNames) {
    if (IsMmuName(n) && !g_set.mmuNames) continue;
    if (upper == n.name || (n.shortName && upper == n.shortName)) return &n;
  }
  return nullptr;
}

const char* REG_NameOfNumber(int number) {
  for (const RegisterName& n : kNames)
    if (n.number == number && n.mask == kWhole && n.table != 1) return n.name;
  return nullptr;
}

int REG_ParseRegisterName(const char* text) {
  const RegisterName* n = REG_FindName(text);
  if (!n || n->mask != kWhole) WIN_Error("##EMU_WRONGREG");
  return n->number;
}

int REG_GetRegister(const std::uint32_t* set, int number, std::uint64_t* value) {
  if (number < 0 || number > kRegWritableLast) return 0;
  *value = set[number];
  return 4;
}

void REG_UpdateMmuNames() {
  g_set.mmuNames = (Current()[kRegWordMmu] & 0x80000000u) != 0;
  for (CommandEntry& row : g_names.special) {
    if (!row.shortName) continue;
    const int i = static_cast<int>(row.value);
    if (!IsMmuName(kNames[i])) continue;
    if (g_set.mmuNames) {
      row.flags &= ~kCmdDisabled;
    } else {
      row.flags |= kCmdDisabled;
    }
  }
}

bool REG_MmuNamesEnabled() { return g_set.mmuNames; }

// ---- The sets ---------------------------------------------------------------------------------------

void REG_SaveRegisterSet() {
  EMU_ReadRegisters();
  CopySet(Saved(), Current());
}

void REG_RestoreSavedSet() { CopySet(Current(), Saved()); }

int REG_WriteBackRegisters() {
  std::array<std::uint32_t, kRegContextWords> before{};
  CopySet(before.data(), Current());
  std::array<std::uint32_t, kRegContextWords> saved{};
  CopySet(saved.data(), Saved());
  const int status = EMU_WriteAllRegisters(kRegCurrent, saved.data());
  if (status == 1) CopySet(Saved(), before.data());
  g_set.frameLevel = 0;
  g_set.taskLoaded = 0;
  EMU_ReadRegisters();
  REG_RefreshWindows();
  return status;
}

void REG_FlushIfDirty() {
  // In VM mode the set holds the simulator's registers: they go back to the
  // target when the mode ends, not before every run.
  if (g_set.frameLevel == kRegLevelVm && g_set.taskLoaded == 0 && VM_IsOn()) return;
  if (g_set.frameLevel != 0 || g_set.taskLoaded != 0) REG_WriteBackRegisters();
}

void REG_SetFrameLevel(int level) {
  g_set.frameLevel = level;
  g_set.taskLoaded = 0;
  REG_RefreshWindows();
}

std::string REG_FrameLevelText() {
  const int level = g_set.frameLevel;
  if (level == 0) return {};
  if (level > 0) return std::to_string(level);
  if (level == -3) return "Temporary";
  if (VM_IsOn()) return "VM";
  if (CtsRunControl()) return "CTS";
  return "skipped";
}

void REG_ResetRegisterSet(std::uint32_t* set) {
  std::memset(set, 0, sizeof(std::uint32_t) * kRegImageWords);
  set[kRegWordDataAccess] = 0x21100000u;
  set[kRegWordProgAccess] = 0x11100000u;
  EMU_BreakState().interruptsMasked = false;
  EMU_InitCoreSpaces(set);
}

int REG_ResetContext(int context, int clear) {
  g_set.frameLevel = 0;
  g_set.taskLoaded = 0;
  std::array<std::uint32_t, kRegContextWords> copy{};
  CopySet(copy.data(), Current());
  if (clear) REG_ResetRegisterSet(copy.data());
  return EMU_WriteAllRegisters(context, copy.data());
}

int REG_ShowTaskContext(std::uint32_t task) {
  CheckRunControl(true);
  REG_FlushIfDirty();
  REG_SaveRegisterSet();
  const int status = REG_LoadTaskContext(Current(), task, 1);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  REG_RefreshWindows();
  return 1;
}

namespace {

// The value of a saved register: the entry's value, or the word of its
// width (kind 1-4 bytes) in target memory at the entry's value.
int SavedRegisterValue(const TaskRegisterValue& r, std::uint32_t* value) {
  if (r.kind == 0) {
    *value = static_cast<std::uint32_t>(r.value);
    return 1;
  }
  if (r.kind > 4) return 255;
  std::uint8_t bytes[4] = {};
  AddressValue at{static_cast<std::uint32_t>(r.value), TASK_GetMemoryAccess()};
  const int status = EMU_ReadMemory(&at, bytes, r.kind);
  if (status != 1) return status;
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < r.kind; ++i) {
    const std::uint32_t b = EMU_IsLittleEndian() ? bytes[i] : bytes[r.kind - 1 - i];
    v |= b << (8 * i);
  }
  *value = v;
  return 1;
}

}  // namespace

int REG_LoadTaskContext(std::uint32_t* set, std::uint32_t task, int flag) {
  if (set != Current()) CopySet(set, Current());
  if (flag) {
    set[kRegWordOwner] = 0;
    g_set.taskLoaded = 2;
  }
  std::vector<TaskRegisterValue> context;
  int status = TASK_GetTaskContext(task, context) ? 1 : 14;
  for (const TaskRegisterValue& r : context) {
    if (status != 1) break;
    const RegisterName* n = REG_FindName(r.name.c_str());
    if (!n || n->mask != kWhole || (n->number > kRegWritableLast && n->number != kRegNumberPp)) {
      status = 255;
      break;
    }
    std::uint32_t value = 0;
    status = SavedRegisterValue(r, &value);
    if (status != 1) break;
    const int word = n->number == kRegNumberPp ? kRegWordPc : n->number;
    set[word] = value;
    if (word == kRegWordPc) set[kRegWordPp] = value;
    if (word == kRegIndexSp) set[kRegWordSp] = value;
    if (word == kRegIndexSp + 1) set[kRegWordFp] = value;
  }
  if (status != 1) {
    set[kRegWordValid] = 0;
    set[kRegWordStatusCode] = static_cast<std::uint32_t>(status);
    g_set.taskLoaded = 0;
    return status;
  }
  set[kRegWordOwner] = task;
  if (flag) g_set.taskLoaded = 1;
  return 1;
}

int REG_FrameLevel() { return g_set.frameLevel; }
int REG_TaskLoaded() { return g_set.taskLoaded; }
bool REG_HoldsRegisters() { return g_set.frameLevel > 0 || g_set.taskLoaded != 0; }
void REG_NotePcChanged() { g_set.pcChanged = true; }

void REG_RefreshWindows() {
  ++g_set.refreshCount;
  EMU_CoreState().updateFlags |= kUpdRegisters;
}

std::uint32_t REG_RefreshCount() { return g_set.refreshCount; }

int REG_SaveUndoSnapshot() {
  const std::uint32_t* set = EMU_RegisterContext(kRegCurrent);
  std::copy(set, set + kRegContextWords, g_set.snapshot.begin());
  g_set.snapshotTaken = true;
  return static_cast<int>(sizeof g_set.snapshot);
}

void REG_RestoreSnapshot() {
  std::uint32_t* set = EMU_RegisterContext(kRegCurrent);
  if (g_set.snapshotTaken) {
    std::copy(g_set.snapshot.begin(), g_set.snapshot.end(), set);
    g_set.snapshotTaken = false;
  } else {
    // Nothing was kept: the registers are read from the target again.
    EMU_InvalidateContext(set, 0);
  }
  REG_RefreshWindows();
}

void REG_LogAfterStop() {
  if (!g_set.log.on || EMU_RunState() != 0 || EMU_System().systemState < 5) return;
  EMU_ReadRegisters();
  if (EMU_ContextValid(Current())) WriteLogLine();
}

void REG_ResetSettings() {
  g_set.frameLevel = 0;
  g_set.taskLoaded = 0;
}

// ---- Target calls --------------------------------------------------------------------------------------

const TargetCallContext& REG_TargetCall(int which) { return g_set.calls[which ? 1 : 0]; }

void REG_SetupTargetCall(std::uint32_t entry, std::uint32_t ret, std::uint32_t block, std::uint32_t length,
                         std::uint32_t stack) {
  TargetCallContext& c = g_set.calls[0];
  SetupCall(c, entry, ret, block, length, stack);
  LoadCall(c);
}

void REG_SetupTargetCall2(std::uint32_t entry, std::uint32_t ret, std::uint32_t block, std::uint32_t length,
                          std::uint32_t stack) {
  TargetCallContext& c = g_set.calls[1];
  SetupCall(c, entry, ret, block, length, stack);
  LoadCall(c);
}

void REG_RestoreContextB() { LoadCall(g_set.calls[0]); }
void REG_RestoreContextA() { LoadCall(g_set.calls[1]); }
void REG_EndTargetCall() { EndCall(g_set.calls[0]); }
void REG_EndTargetCall2() { EndCall(g_set.calls[1]); }

// ---- Tooltip -----------------------------------------------------------------------------------------------

std::string REG_ShowValueTooltip(std::uint32_t low, std::uint32_t high, int width, int floatKind, int status) {
  if (status != 1 && status != 0) {
    EMU_ReportError(status);
    return EMU_PendingText();
  }
  const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
  std::string text = "Hex: " + Hex(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "\nDec: %llu", static_cast<unsigned long long>(value));
  text += buffer;
  if (width == 1 || width == 2 || width == 3 || width == 4 || width == 6 || width == 8) {
    const int bits = width * 8;
    std::uint64_t v = value;
    if (bits < 64) v &= (1ull << bits) - 1;
    if (bits < 64 && (v >> (bits - 1)) & 1) {
      const auto signedValue = static_cast<std::int64_t>(v) - static_cast<std::int64_t>(1ull << bits);
      std::snprintf(buffer, sizeof buffer, "/%lld", static_cast<long long>(signedValue));
      text += buffer;
    } else if (bits == 64 && static_cast<std::int64_t>(v) < 0) {
      std::snprintf(buffer, sizeof buffer, "/%lld", static_cast<long long>(static_cast<std::int64_t>(v)));
      text += buffer;
    }
  }
  text += "\nBin: ";
  int top = 7;
  while (top > 0 && ((value >> (8 * top)) & 0xFF) == 0) --top;
  for (int b = top; b >= 0; --b) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * b));
    for (int i = 7; i >= 0; --i) text.push_back(((byte >> i) & 1) ? '1' : '0');
    if (b != 0) text.push_back('.');
  }
  if (value >= 32 && value <= 126) {
    text += "\nAscii: '";
    text.push_back(static_cast<char>(value));
    text += "'";
  }
  if (floatKind >= 0) {
    char number[kFloatTextMax + 1] = {};
    SoftFloat f;
    HLL_ConvertNumber(floatKind == 1 ? kVarFormatDouble : kVarFormatSingle, value, &f);
    const int n = MATH_FormatFloatValue(number, f);
    text += "\nFloat: ";
    text.append(number, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  return text;
}

// ---- Functions -----------------------------------------------------------------------------------------------

void REG_FnRegister(void* result, const void* const* args) {
  const std::string name = ZevRawName(ZevArgText(args, 0));
  const RegisterName* n = REG_FindName(name.c_str());
  if (!n || n->number > kRegWritableLast) PAR_FunctionError("##EMU_WRONGREG");
  if (CBF_Executing() && !EMU_ContextValid(Current())) {
    // A register that cannot be read has no value: the script learns why.
    const int status = EMU_FetchRegisterBlock(EMU_System().currentCore, Current(), 0);
    if (status != 1) {
      if (EMU_PendingCode() != status) EMU_ReportError(status);
      EMU_RaiseLastError();
    }
  }
  std::uint32_t v = Current()[n->number];
  if (n->mask != kWhole) v = (v & n->mask) >> LowestBit(n->mask);
  ZevResult64(result, v);
}

void REG_FnTaskFore(void* result, const void* const*) { ZevResult64(result, 0); }

namespace {
std::int32_t g_taskBack = -1;
}  // namespace

void REG_SetTaskBack(std::int32_t value) { g_taskBack = value; }

void REG_FnTaskBack(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(std::int64_t{g_taskBack}));
}

// ---- STOre -------------------------------------------------------------------------------------------------------

int REG_StoreRegSet(std::uintptr_t) {
  StoreSet(Current());
  return 1;
}

int REG_StoreRegister(std::uintptr_t) {
  std::array<std::uint32_t, kRegContextWords> copy{};
  CopySet(copy.data(), Current());
  EMU_FetchRegisterBlock(0, copy.data(), 1);
  if (!EMU_ContextValid(copy.data())) return 1;
  bool any = false;
  for (int i = 0; i <= kRegWritableLast; ++i) any = any || copy[static_cast<std::size_t>(i)] != 0;
  if (any) StoreSet(copy.data());
  return 1;
}

// ---- Tables --------------------------------------------------------------------------------------------------------

namespace {

int CmdStackTop(std::uintptr_t) {
  const int k = CBF_GetAddressArgument(kParIntKinds | kParAddress | kAdrEmpty);
  std::uint32_t top = 0;
  const bool given = k != static_cast<int>(kParEmpty);
  if (given) top = k == static_cast<int>(kParAddress) ? EMU_ResultAddress().offset : static_cast<std::uint32_t>(PAR_Result().I());
  CBF_EndOfArgs();
  REG_SetStackTop(given, top);
  return 1;
}

int CmdOpen(std::uintptr_t value) { return REG_OpenWindow(value); }

// The rows that owners above this folder register (REG_RegisterRows).
constexpr std::size_t kOwnerRows = 3;
CommandEntry g_ownerRows[kOwnerRows] = {};

}  // namespace

CommandEntry REG_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "VIEW", "  view   ", 0, &CmdOpen, "emu:r"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdSet, "emu:r.s"},
    {kCmdSubCommand, "SWAP", nullptr, "  SWAP   ", 0, &CmdSwap, "emu:r.swap"},
    {kCmdSubCommand, "COPY", nullptr, "  COPY   ", 0, &CmdCopy, "emu:r.copy"},
    {kCmdSubCommand, "U", "UP", "   Up    ", 0, &CmdFrame, "emu:r.up"},
    {kCmdSubCommand, "D", "DOWN", "  Down   ", 1, &CmdFrame, "emu:r.down"},
    {kCmdSubCommand, "TASK", nullptr, "  TASK   ", 0, &CmdTask, "emu:r.task"},
    {kCmdSubCommand, "GOTO", nullptr, "  GOTO   ", 0, &CmdGoto, "emu:r.goto"},
    {kCmdSubCommand, "SL", "SKIPLINE", "SkipLine ", 0, &CmdSkip, "emu:r.skipline"},
    {kCmdSubCommand, "SF", "SKIPFUNC", "SkipFunc ", 1, &CmdSkip, "emu:r.skipfunc"},
    {kCmdSubCommand, "ST", "STACKTOP", "StackTop ", 0, &CmdStackTop, "emu:r.stacktop"},
    {kCmdSubCommand, "UNDO", nullptr, "  UNDO   ", 0, &CmdUndo, "emu:r.undo"},
    {kCmdSubCommand, "REDO", nullptr, "  REDO   ", 1, &CmdUndo, "emu:r.redo"},
    {kCmdSubCommand, "REFRESH", nullptr, " REFRESH ", 0, &CmdRefresh, "emu:r.refresh"},
    {kCmdSubCommand, "LOG", nullptr, "   LOG   ", 0, &CmdLog, "emu:r.log"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:r.res"},
    {kCmdNested, nullptr, nullptr, " reload  ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void REG_RegisterRows(const CommandEntry* rows) {
  std::size_t n = 0;
  for (; rows && rows[n].flags != 0 && n + 1 < kOwnerRows; ++n) g_ownerRows[n] = rows[n];
  for (std::size_t i = n; i < kOwnerRows; ++i) g_ownerRows[i] = CommandEntry{};
  CBF_NoteTableChange();
}

CommandEntry REG_RootRows[] = {
    {kCmdGroup, "R", "REGISTER", "Register ", CBF_TableValue(REG_CommandTable), &CBF_SubCommand, "emu:r."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Shared with the window --------------------------------------------------------------------------------

int REG_ParseWindowOptions(int* context, int* spotLight) {
  g_args = CommandArgs{};
  CBF_Options(g_windowOptions);
  *context = g_args.context;
  *spotLight = g_args.spotLight ? 1 : 0;
  return 1;
}
