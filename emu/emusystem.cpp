// The SYStem settings, their commands, the settings record, the polling,
// connection and lock messages, the STOre writer and the script functions.
#include "emu/emutrbus.h"
#include "emu/emusystem.h"
#include "emu/mmuwalk.h"
#include "emu/emuhooks.h"
#include "emu/emutracebases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "emu/simcore.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "emu/emualtsys.h"
#include "emu/emuboot.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emucpu.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusynch.h"
#include "emu/emuvco.h"
#include "simul/simplugin.h"
#include "core/storewrite.h"

namespace {

// Keeps the SYStem settings, parses the commands that change them and passes them to the back-end.
// A setting handler closes its argument list, stores the value and usually calls
// EMU_ApplySystemSettings, which refreshes the derived flags and sends the message that suits the
// mode flags. The device's reply may in turn overwrite settings through EMU_TakeSettingsReply. The
// keyword tables serve both directions, parsing words and turning values back into words, and
// EMU_LockSystemModes opens or closes their rows for the current back-end. State is spread over
// g_cfg, EMU_System and EMU_Setup, so a reset has to touch all three.
EmuSystemConfig g_cfg;
// Clears everything, including the detection results, the power state and MMUspaces, which
// EMU_ResetSystemSettings carries over.
void ConfigReset() { g_cfg = EmuSystemConfig{}; }
KvnResetRegistration g_cfgReset(ConfigReset);

std::uint32_t Flags() { return EMU_ModeFlags(); }
bool Any(std::uint32_t bits) { return (Flags() & bits) != 0; }

// Closes every table in this file; new rows go in front of it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

// The keyword of a value in a table (rows disabled are skipped).
std::string NameOfValue(const CommandEntry* table, std::uint32_t code) {
  std::string name;
  CBF_KeywordNameOfValue(name, "", table, code);
  return name;
}

// The rest of the command line as text (leading blanks dropped); the parse
// position moves to its end.
std::string RestOfLine() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  std::string rest = text ? std::string(text + at) : std::string();
  // A newline ends the command. Text behind it is cut off before the cursor is moved, so it stays
  // in place for the parser.
  const std::size_t end = rest.find('\n');
  if (end != std::string::npos) rest.resize(end);
  // The cursor moves before the trailing blanks are trimmed, so they count as consumed. For "COM1"
  // followed by two blanks it advances by 6 while the returned text has 4 characters.
  CBF_SetParseCursor(at + rest.size());
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  return rest;
}

// A keyword of the table: after a "." as the next word of the command, else
// as the next argument; unknown, disabled and locked words are refused.
int KeywordOf(CommandEntry* table) {
  // Both spellings lead to the same table: the dotted form goes through the subcommand parser,
  // which takes the table packed as a row value, and the other form reads an ordinary argument.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// ---- Keyword tables --------------------------------------------------------------------------------

int SetMemAccess(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_cfg.memAccess = static_cast<std::uint8_t>(value);
  // Has to follow the store, because memAccessDenied is derived from the new byte in this call.
  EMU_ApplySystemSettings();
  return 1;
}

int SetCpuAccess(std::uintptr_t value) {
  CBF_EndOfArgs();
  // Nonstop first takes the stop breakpoints without actions out of use;
  // the breakpoint planner refuses them while CpuAccess is Nonstop.
  EMU_System().cpuAccess = static_cast<std::uint8_t>(value);
  // Recomputes stopAllowed from the new value. It is true for Enable alone, so Nonstop clears it
  // just as Denied does.
  EMU_ApplySystemSettings();
  return 1;
}

int SetPolling(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_cfg.polling = static_cast<std::uint8_t>(value);
  // Polling is not part of the settings record, so it is sent with its own message instead of
  // EMU_ApplySystemSettings.
  EMU_SendPollingSettings();
  return 1;
}

// Cannot be const: EMU_LockSystemModes disables the CPU row unless one of the flags 0x4010 is set,
// and EMU_StoreSystemSettings looks at that row before it writes the setting.
CommandEntry g_memAccessTable[] = {
    kOk,
    {kCmdKeyword, "CPU", nullptr, "   CPU   ", kMemAccessCpu, &SetMemAccess, "emu:sys.a.cpu"},
    {kCmdKeyword, "D", "DENIED", " Denied  ", kMemAccessDenied, &SetMemAccess, "emu:sys.a.d"},
    kEnd,
};

CommandEntry g_cpuAccessTable[] = {
    kOk,
    {kCmdKeyword, "E", "ENABLE", " Enable  ", kCpuAccessEnable, &SetCpuAccess, "emu:sys.ca.e"},
    {kCmdKeyword, "D", "DENIED", " Denied  ", kCpuAccessDenied, &SetCpuAccess, "emu:sys.ca.d"},
    {kCmdKeyword, "N", "NONSTOP", " Nonstop ", kCpuAccessNonstop, &SetCpuAccess, "emu:sys.ca.n"},
    kEnd,
};

// The row values are more than labels: except for OFF and SLOW, EMU_SendPollingSettings takes the
// low two bits of the value as the polling speed.
CommandEntry g_pollingTable[] = {
    kOk,
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", kPollingOff, &SetPolling, "emu:sys.polling"},
    {kCmdKeyword, "SLOW", nullptr, "  SLOW   ", kPollingSlow, &SetPolling, "emu:sys.polling"},
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", kPollingDefault, &SetPolling, "emu:sys.polling"},
    {kCmdKeyword, "FAST", nullptr, "  FAST   ", kPollingFast, &SetPolling, "emu:sys.polling"},
    {kCmdKeyword, "CONT", "CONTINUOUS", "CONTinuous", kPollingContinuous, &SetPolling, "emu:sys.polling"},
    kEnd,
};

// ---- Options -------------------------------------------------------------------------------------------

enum OptionFlag : std::uintptr_t {
  // These numbers travel as row values of EMU_SystemOptionTable. A new on/off option needs an
  // enumerator here, a case in OptionByte and a row in that table.
  kOptImaskAsm, kOptImaskHll, kOptIcFlush, kOptDcFlush, kOptBtm, kOptDbgAll, kOptFss, kOptToff,
  kOptTracePort, kOptMmuSpaces,
};

// Maps an option to the byte that holds it, so one handler can serve them all. The two IMASK bytes
// live in EMU_Setup, not in g_cfg. The default branch belongs to MMUspaces, so an enumerator added
// without its own case would switch that option.
std::uint8_t* OptionByte(std::uintptr_t which) {
  switch (which) {
    case kOptImaskAsm: return &EMU_Setup().imaskAsm;
    case kOptImaskHll: return &EMU_Setup().imaskHll;
    case kOptIcFlush: return &g_cfg.icFlush;
    case kOptDcFlush: return &g_cfg.dcFlush;
    case kOptBtm: return &g_cfg.btm;
    case kOptDbgAll: return &g_cfg.dbgAll;
    case kOptFss: return &g_cfg.fss;
    case kOptToff: return &g_cfg.toff;
    case kOptTracePort: return &g_cfg.tracePortEna;
    default: return &g_cfg.mmuSpaces;
  }
}

int OptOnOff(std::uintptr_t which) {
  // Works on a copy, so the stored setting stays untouched while the argument is parsed and the
  // lock is checked.
  std::uint8_t value = *OptionByte(which);
  CBF_LastOnOff(&value);
  // The lock is decided by the device: EMU_TakeSettingsReply sets it when byte 15 of the reply is
  // 240 or more.
  if (which == kOptTracePort && g_cfg.tracePortLocked) CBF_ErrLocked();
  *OptionByte(which) = value;
  EMU_ApplySystemSettings();
  return 1;
}

// Options whose value is a keyword of a table: the value word names the
// setting.
enum KeywordOption : std::uintptr_t { kKwDtm, kKwSync, kKwMulDiv, kKwEndian };

// Counterpart of OptionByte for settings that take a keyword. The default branch serves the byte
// order, so a new setting needs its own case.
std::uint8_t* KeywordByte(std::uintptr_t which) {
  switch (which) {
    case kKwDtm: return &g_cfg.dtm;
    case kKwSync: return &g_cfg.sync;
    case kKwMulDiv: return &g_cfg.mulDiv;
    default: return &g_cfg.endianess;
  }
}

// Keyword rows carry (setting << 8 | value).
int SetKeywordOption(std::uintptr_t value) {
  CBF_EndOfArgs();
  *KeywordByte(value >> 8) = static_cast<std::uint8_t>(value & 0xFF);
  EMU_ApplySystemSettings();
  return 1;
}

// Packs setting and value into one row value: Kw(kKwEndian, 1) is 3 << 8 | 1 = 0x301, which
// SetKeywordOption splits back into setting 3 and value 1. The value must fit into 8 bits or it
// would change the setting number.
constexpr std::uintptr_t Kw(std::uintptr_t setting, std::uintptr_t value) { return setting << 8 | value; }

CommandEntry g_dtmTable[] = {
    kOk,
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", Kw(kKwDtm, 0), &SetKeywordOption, nullptr},
    {kCmdKeyword, "RA", "READADDRESS", "ReadAddress", Kw(kKwDtm, 1), &SetKeywordOption, nullptr},
    {kCmdKeyword, "WA", "WRITEADDRESS", "WriteAddress", Kw(kKwDtm, 2), &SetKeywordOption, nullptr},
    {kCmdKeyword, "RWA", "READWRITEADDRESS", "ReadWriteAddress", Kw(kKwDtm, 3), &SetKeywordOption, nullptr},
    {kCmdKeyword, "RD", "READDATA", "ReadData ", Kw(kKwDtm, 4), &SetKeywordOption, nullptr},
    {kCmdKeyword, "R", "READ", "  Read   ", Kw(kKwDtm, 5), &SetKeywordOption, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", Kw(kKwDtm, 6), &SetKeywordOption, nullptr},
    {kCmdKeyword, "RW", "READWRITE", "ReadWrite", Kw(kKwDtm, 7), &SetKeywordOption, nullptr},
    kEnd,
};

// The stored values are positions, not the numbers shown: choosing 16 stores 2.
CommandEntry g_syncTable[] = {
    kOk,
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", Kw(kKwSync, 0), &SetKeywordOption, nullptr},
    {kCmdKeyword, "4", nullptr, "    4    ", Kw(kKwSync, 1), &SetKeywordOption, nullptr},
    {kCmdKeyword, "16", nullptr, "   16    ", Kw(kKwSync, 2), &SetKeywordOption, nullptr},
    {kCmdKeyword, "64", nullptr, "   64    ", Kw(kKwSync, 3), &SetKeywordOption, nullptr},
    kEnd,
};

// The values combine like bits: 1 for MUL, 2 for DIV and 3 for both.
CommandEntry g_mulDivTable[] = {
    kOk,
    {kCmdKeyword, "NONE", nullptr, "  NONE   ", Kw(kKwMulDiv, 0), &SetKeywordOption, nullptr},
    {kCmdKeyword, "MUL", nullptr, "   MUL   ", Kw(kKwMulDiv, 1), &SetKeywordOption, nullptr},
    {kCmdKeyword, "DIV", nullptr, "   DIV   ", Kw(kKwMulDiv, 2), &SetKeywordOption, nullptr},
    {kCmdKeyword, "MULDIV", nullptr, " MULDIV  ", Kw(kKwMulDiv, 3), &SetKeywordOption, nullptr},
    kEnd,
};

// L and B force the target's byte order in EMU_ApplySystemSettings; AUTO stores 2, which leaves
// the order known so far unchanged.
CommandEntry g_endianTable[] = {
    kOk,
    {kCmdKeyword, "L", "LITTLE", " Little  ", Kw(kKwEndian, 0), &SetKeywordOption, nullptr},
    {kCmdKeyword, "B", "BIG", "   Big   ", Kw(kKwEndian, 1), &SetKeywordOption, nullptr},
    {kCmdKeyword, "AUTO", nullptr, "  AUTO   ", Kw(kKwEndian, 2), &SetKeywordOption, nullptr},
    kEnd,
};

// The row value is a packed table, so this one handler serves DTM, SYNC, Endianess and MULDIV.
int OptKeyword(std::uintptr_t table) { return KeywordOf(CBF_ValueTable(table)); }

std::uint32_t OptionalAddress(std::uint32_t absent) {
  // A missing argument is valid and stands for the default the caller passes in. A given value is
  // cut to 32 bits.
  const int type = CBF_ValueArg(" <address> ");
  CBF_EndOfArgs();
  return type == static_cast<int>(kParEmpty) ? absent : static_cast<std::uint32_t>(CBF_ArgResult().value);
}

int OptExcAddr(std::uintptr_t) {
  // EXCADDR without an address goes to 0x20, whereas FEXCADDR goes to 0.
  g_cfg.excAddr = OptionalAddress(0x20);
  EMU_ApplySystemSettings();
  return 1;
}

int OptFexcAddr(std::uintptr_t) {
  g_cfg.fexcAddr = OptionalAddress(0);
  EMU_ApplySystemSettings();
  return 1;
}

int OptSimMmu(std::uintptr_t) {
  const std::uint32_t value = OptionalAddress(0);
  // The simulated TLB holds at most 1024 entries, and no more ways than entries.
  if (!SIMCORE_MmuConfigValid(value)) CBF_ErrValueTooLargeHere();
  // Keeps the low 12 bits and sets bit 31 for any non-zero setting, so an accepted 0x123 is stored
  // as 0x80000123. Zero stays zero, which tells "no MMU" apart from a configured one.
  g_cfg.simMmu = value != 0 ? ((value & 0xFFF) | 0x80000000u) : 0;
  // The MMU setting lives in word 70 of the register context.
  EMU_RegisterImage().regs[70] = g_cfg.simMmu;
  EMU_ApplySystemSettings();
  // Comes last, when the setting and register word 70 already hold the new value.
  MMU_InitViews();
  return 1;
}

int OptIvrCode(std::uintptr_t) {
  const int type = CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  // -1 means that no code is set; EMU_StoreSystemSettings tests for it and then leaves the IVRCode
  // line out.
  g_cfg.ivrCode = type == static_cast<int>(kParEmpty) ? -1 : static_cast<std::int64_t>(CBF_ArgResult().value);
  EMU_ApplySystemSettings();
  return 1;
}

int OptCfgClk(std::uintptr_t) {
  std::uint64_t f = 0;
  // Without an argument the option returns to 10 MHz, which is code 0.
  if (CBF_FrequencyArg(&f) == 0) f = 10000000;
  CBF_EndOfArgs();
  // Rounds down to the nearest step: 3000000 lies between 2.5 and 5 MHz and gives code 2. Below
  // 1.25 MHz everything becomes code 4. The codes 0 to 4 index kCfgClk in EMU_StoreSystemSettings,
  // so both places must change together.
  g_cfg.cfgClk = f >= 10000000 ? 0 : f >= 5000000 ? 1 : f >= 2500000 ? 2 : f < 1250000 ? 4 : 3;
  EMU_ApplySystemSettings();
  return 1;
}

// Hidden option SIMXLATE: whether the built-in simulator translates its
// code to host code (on) or interprets every instruction (off).
int OptSimXlate(std::uintptr_t) {
  // The on/off parser writes a byte while the setting is a bool, hence the detour through a local.
  // Nothing is sent to the back-end afterwards.
  std::uint8_t on = g_cfg.simTranslate ? 1 : 0;
  CBF_LastOnOff(&on);
  g_cfg.simTranslate = on != 0;
  return 1;
}

// Hidden option DIAG: the diagnostic decoding of the message layer.
int OptDiag(std::uintptr_t) {
  // This flag lives in EMU_System, not in g_cfg, and EMU_ResetSystemSettings does not set it,
  // whereas SIMXLATE goes back to its default there.
  std::uint8_t on = EMU_System().messageDiagnostics ? 1 : 0;
  CBF_LastOnOff(&on);
  EMU_System().messageDiagnostics = on != 0;
  return 1;
}

}  // namespace

// The flags written here are only the starting state. EMU_LockSystemModes opens MULDIV, EXCADDR,
// FEXCADDR and IVRCODE for the simulator and decides on SIMMMU, and the device's reply can unlock
// TPE. Those functions find the rows by name, so renaming a row means changing them as well.
CommandEntry EMU_SystemOptionTable[] = {
    {kCmdSubCommand, "IMASKASM", nullptr, "IMASKASM ", kOptImaskAsm, &OptOnOff, "emu:sys.o.imaskasm"},
    {kCmdSubCommand, "IMASKHLL", nullptr, "IMASKHLL ", kOptImaskHll, &OptOnOff, "emu:sys.o.imaskhll"},
    {kCmdSubCommand, "ICFLUSH", nullptr, " ICFLUSH ", kOptIcFlush, &OptOnOff, "emu:sys.o.icflush"},
    {kCmdSubCommand, "DCFLUSH", nullptr, " DCFLUSH ", kOptDcFlush, &OptOnOff, "emu:sys.o.dcflush"},
    {kCmdSubCommand, "BTM", nullptr, "   BTM   ", kOptBtm, &OptOnOff, "emu:sys.o.btm"},
    {kCmdSubCommand, "DTM", nullptr, "   DTM   ", CBF_TableValue(g_dtmTable), &OptKeyword, "emu:sys.o.dtm"},
    {kCmdSubCommand, "SYNC", nullptr, "  SYNC   ", CBF_TableValue(g_syncTable), &OptKeyword, "emu:sys.o.sync"},
    {kCmdSubCommand, "CFGCLK", nullptr, " CFGCLK  ", 0, &OptCfgClk, "emu:sys.o.cfgclk"},
    {kCmdSubCommand, "DBGALL", nullptr, " DBGALL  ", kOptDbgAll, &OptOnOff, "emu:sys.o.dbgall"},
    {kCmdSubCommand, "FSS", nullptr, "   FSS   ", kOptFss, &OptOnOff, "emu:sys.o.fss"},
    {kCmdSubCommand, "TOFF", nullptr, "  TOFF   ", kOptToff, &OptOnOff, "emu:sys.o.toff"},
    {kCmdSubCommand | kCmdLocked, "TPE", "TRACEPORTENA", "TracePortEna", kOptTracePort, &OptOnOff,
     "emu:sys.o.tpe"},
    {kCmdSubCommand, "MMU", "MMUSPACES", "MMUspaces", kOptMmuSpaces, &OptOnOff, "emu:sys.o.mmu"},
    {kCmdSubCommand, "E", "ENDIANESS", "Endianess", CBF_TableValue(g_endianTable), &OptKeyword, "emu:sys.o.e"},
    {kCmdSubCommand | kCmdDisabled, "MULDIV", nullptr, " MULDIV  ", CBF_TableValue(g_mulDivTable), &OptKeyword,
     "emu:sys.o.muldiv"},
    {kCmdSubCommand | kCmdDisabled, "EXCADDR", nullptr, " EXCADDR ", 0, &OptExcAddr, "emu:sys.o.excaddr"},
    {kCmdSubCommand | kCmdDisabled, "FEXCADDR", nullptr, "FEXCADDR ", 0, &OptFexcAddr, "emu:sys.o.fexcaddr"},
    {kCmdSubCommand, "SIMMMU", nullptr, " SIMMMU  ", 0, &OptSimMmu, "emu:sys.o.simmmu"},
    {kCmdSubCommand | kCmdDisabled, "IVRCODE", nullptr, " IVRCode ", 0, &OptIvrCode, "emu:sys.o.ivrcode"},
    {kCmdSubCommand | kCmdHidden, "DIAG", nullptr, nullptr, 0, &OptDiag, nullptr},
    {kCmdSubCommand | kCmdHidden, "SIMXLATE", nullptr, nullptr, 0, &OptSimXlate, nullptr},
    kEnd,
};

// NoDebug, Go, Attach and StandBy start locked until EMU_LockSystemModes finds a back-end flag
// that allows them. The hidden rows at the end are further spellings of Up. All rows share one
// handler, which gets the mode as its row value.
CommandEntry EMU_SystemModeTable[] = {
    kOk,
    {kCmdKeyword, "D", "DOWN", "  Down   ", kSysDown, &EMU_CmdSystemMode, "emu:sys.m.d"},
    {kCmdKeyword | kCmdLocked, "ND", "NODEBUG", " NoDebug ", kSysNoDebug, &EMU_CmdSystemMode, "emu:sys.m.nd"},
    {kCmdKeyword | kCmdLocked, "G", "GO", "   Go    ", kSysGo, &EMU_CmdSystemMode, "emu:sys.m.g"},
    {kCmdKeyword | kCmdLocked, "A", "ATTACH", " Attach  ", kSysAttach, &EMU_CmdSystemMode, "emu:sys.m.a"},
    {kCmdKeyword | kCmdLocked, "SB", "STANDBY", " StandBy ", kSysStandBy, &EMU_CmdSystemMode, "emu:sys.m.sb"},
    {kCmdKeyword, "U", "UP", "   Up    ", kSysUp, &EMU_CmdSystemMode, "emu:sys.m.u"},
    {kCmdKeyword, "UP(STANDBY)", nullptr, "UP(StandBy)", kSysUpFromStandBy, &EMU_CmdSystemMode, "emu:sys.m.ups"},
    {kCmdKeyword | kCmdHidden, "AI", nullptr, nullptr, kSysUp, &EMU_CmdSystemMode, nullptr},
    {kCmdKeyword | kCmdHidden, "AE", nullptr, nullptr, kSysUp, &EMU_CmdSystemMode, nullptr},
    {kCmdKeyword | kCmdHidden, "EI", nullptr, nullptr, kSysUp, &EMU_CmdSystemMode, nullptr},
    {kCmdKeyword | kCmdHidden, "EE", nullptr, nullptr, kSysUp, &EMU_CmdSystemMode, nullptr},
    kEnd,
};

namespace {

// ---- SYStem commands ------------------------------------------------------------------------------

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_OpenSystemWindow();
  return 1;
}

int CmdMode(std::uintptr_t) {
  // Written before the next word is parsed, so the message names the mode in force before the
  // command takes effect.
  WIN_StateMessage("emulation mode: " + EMU_SystemModeName());
  return KeywordOf(EMU_SystemModeTable);
}

int CmdOption(std::uintptr_t) { return KeywordOf(EMU_SystemOptionTable); }

int CmdMemAccess(std::uintptr_t) {
  WIN_StateMessage("access: " + NameOfValue(g_memAccessTable, g_cfg.memAccess));
  return KeywordOf(g_memAccessTable);
}

int CmdCpuAccess(std::uintptr_t) {
  WIN_StateMessage("cpuaccess: " + NameOfValue(g_cpuAccessTable, EMU_System().cpuAccess));
  return KeywordOf(g_cpuAccessTable);
}

int CmdPolling(std::uintptr_t) {
  WIN_StateMessage("polling: " + NameOfValue(g_pollingTable, g_cfg.polling));
  return KeywordOf(g_pollingTable);
}

int CmdJtagClock(std::uintptr_t) {
  std::uint64_t f = 0;
  // The clock is taken as typed: no unit guessing, so that 999. stays 999 Hz.
  const int given = CBF_FrequencyArg(&f);
  if (given != 0) {
    // The range is checked only for a given clock, because f stays 0 without an argument and would
    // be refused as too small. Both limits are themselves accepted.
    if (f < kJtagClockMin) CBF_ErrValueTooSmall();
    if (f > kJtagClockMax) CBF_ErrValueTooLarge();
  }
  CBF_EndOfArgs();
  // The command without a clock ends here; the setting stays as it was and nothing is sent.
  if (given == 0) return 1;
  g_cfg.jtagClock = static_cast<std::uint32_t>(f);
  EMU_ApplySystemSettings();
  return 1;
}

// Message 17 carries sub code 1 to lock and 0 to unlock, with the low byte of the run state in the
// core slot. Every status other than 1 is reported here, so the caller has no need to do it.
int SendLock(bool on) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(17);
  m->SetSub(on ? 1 : 0);
  m->bytes[kEmuCore] = static_cast<std::uint8_t>(EMU_RunState() & 0xFF);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
  if (status != 1) EMU_ReportError(status);
  return status;
}

int CmdLock(std::uintptr_t) {
  std::uint8_t on = EMU_System().systemLock ? 1 : 0;
  CBF_LastOnOff(&on);
  const bool want = on != 0;
  // Asking for the state already in force sends no message.
  if (want == EMU_System().systemLock) return 1;
  if (want) {
    // The lock message itself still goes out; everything after it is refused.
    SendLock(true);
    EMU_System().systemLock = true;
  } else {
    // The flag must fall before the message goes out, otherwise the unlock message would be
    // refused like all others under the lock.
    EMU_System().systemLock = false;
    SendLock(false);
  }
  return 1;
}

// PORT (0), GDIconfig (1), MDIconfig (2), MCDconfig (3).
int CmdPortText(std::uintptr_t which) {
  // Takes the rest of the line as plain text, so blanks inside a port or configuration string are
  // kept and need no quotes.
  std::string text = RestOfLine();
  CBF_EndOfArgs();
  switch (which) {
    case 0:
      g_cfg.port = text;
      // With GDB a port does not count as given. For the other back-ends the flag feeds the
      // breakpoint choice in EMU_SetupBreakpointHooks; this handler never clears it, so an empty
      // PORT also counts as given.
      if (!(Flags() & kEmuModeGdb)) g_cfg.portGiven = true;
      break;
    case 1: g_cfg.gdiConfig = text; break;
    case 2: g_cfg.mdiConfig = text; break;
    default: g_cfg.mcdConfig = text; break;
  }
  EMU_ApplySystemSettings();
  return 1;
}

int CmdDriverCommand(std::uintptr_t) {
  std::string text = RestOfLine();
  CBF_EndOfArgs();
  // Bounds the copy into the message: at most 4096 characters plus the terminating zero, so 4097
  // bytes are written.
  if (text.size() > 4096) text.resize(4096);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(52);
  m->SetSub(1);
  std::memcpy(m->Payload(), text.c_str(), text.size() + 1);
  // The length grows with the text, so "ab" is sent with 147 and short commands are not padded to
  // the maximum.
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(145 + text.size()), 144), 16);
  if (status != 1) EMU_ReportError(status);
  return status;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetSystem(8);
  EMU_ApplyConfigChange();
  return 1;
}

int CmdResetTarget(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetTarget();
  return 1;
}

int CmdConfig(std::uintptr_t) {
  // InstanceNR is always valid; ListCORE only with the 0x2000000 back-end.
  CBF_LockKeyword(EMU_SystemConfigTable, "LISTCORE", Any(0x2000000u) ? 0 : 1);
  // A recognised keyword has done all the work by itself; only the bare command goes on to open
  // the window.
  if (CBF_TryKeyword(EMU_SystemConfigTable)) return 1;
  CBF_EndOfArgs();
  EMU_OpenConfigWindow();
  return 1;
}

int DetectKind(std::uintptr_t kind) {
  CBF_EndOfArgs();
  EMU_DetectChain(static_cast<int>(kind));
  return 1;
}

// The row value is handed unchanged to EMU_DetectChain, 1 for the daisy chain and 2 for the ID
// codes. Unlike the setting tables, this one has no accept row.
CommandEntry g_detectTable[] = {
    {kCmdKeyword, "DC", "DAISYCHAIN", "DaisyChain", 1, &DetectKind, "emu:sys.detect.dc"},
    {kCmdKeyword, "IDC", "IDCODE", " IDCode  ", 2, &DetectKind, "emu:sys.detect.idc"},
    kEnd,
};

int CmdDetect(std::uintptr_t) { return KeywordOf(g_detectTable); }

}  // namespace

// Up and Down reach the mode handler directly, with the mode as row value, while Mode reads it as
// a keyword. The hidden rows A and BC are further names for MemAccess and JtagClock. MultiCore
// shares its handler with CONFIG, and EMU_StoreSystemSettings writes its lines under that name, so
// stored files depend on this row. The values 0 to 3 of the text rows select the field in
// CmdPortText.
CommandEntry EMU_SystemTable[] = {
    kOk,
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:sys.state"},
    {kCmdSubCommand, "U", "UP", "   Up    ", kSysUp, &EMU_CmdSystemMode, "emu:sys.up"},
    {kCmdSubCommand, "D", "DOWN", "  Down   ", kSysDown, &EMU_CmdSystemMode, "emu:sys.down"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:sys.m"},
    {kCmdSubCommand, "O", "OPTION", " Option  ", 0, &CmdOption, "emu:sys.o"},
    {kCmdSubCommand, "CPU", nullptr, "   CPU   ", 0, &EMU_CmdCpu, "emu:sys.cpu"},
    {kCmdSubCommand, "MA", "MEMACCESS", "MemAccess", 0, &CmdMemAccess, "emu:sys.a"},
    {kCmdSubCommand | kCmdHidden, "A", nullptr, nullptr, 0, &CmdMemAccess, "emu:sys.a"},
    {kCmdSubCommand, "CA", "CPUACCESS", "CpuAccess", 0, &CmdCpuAccess, "emu:sys.ca"},
    {kCmdSubCommand, "JC", "JTAGCLOCK", "JtagClock", 0, &CmdJtagClock, "emu:sys.jc"},
    {kCmdSubCommand | kCmdHidden, "BC", nullptr, nullptr, 0, &CmdJtagClock, "emu:sys.jc"},
    {kCmdSubCommand, "POLLING", nullptr, " POLLING ", 0, &CmdPolling, "emu:sys.polling"},
    {kCmdSubCommand, "LOCK", nullptr, "  LOCK   ", 0, &CmdLock, "emu:sys.lock"},
    {kCmdSubCommand | kCmdDisabled, "PORT", nullptr, "  PORT   ", 0, &CmdPortText, "emu:sys.port"},
    {kCmdSubCommand | kCmdDisabled, "GDICONFIG", nullptr, "GDIconfig", 1, &CmdPortText, "emu:sys.gdiconfig"},
    {kCmdSubCommand | kCmdDisabled, "MDICONFIG", nullptr, "MDIconfig", 2, &CmdPortText, "emu:sys.mdiconfig"},
    {kCmdSubCommand | kCmdDisabled, "MCDCONFIG", nullptr, "MCDconfig", 3, &CmdPortText, "emu:sys.mcdconfig"},
    {kCmdSubCommand | kCmdDisabled, "GDICOMMAND", nullptr, "GDICommand", 0, &CmdDriverCommand, "emu:sys.gdicommand"},
    {kCmdSubCommand | kCmdDisabled, "MDICOMMAND", nullptr, "MDICommand", 0, &CmdDriverCommand, "emu:sys.mdicommand"},
    {kCmdSubCommand | kCmdDisabled, "DLLCOMMAND", nullptr, "DLLCommand", 0, &CmdDriverCommand, "emu:sys.dllcommand"},
    {kCmdSubCommand, "CONFIG", nullptr, " CONFIG  ", 0, &CmdConfig, "emu:sys.config"},
    {kCmdSubCommand, "MC", "MULTICORE", "  MultiCore", 0, &CmdConfig, "emu:sys.config"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:sys.res"},
    {kCmdSubCommand, "REST", "RESETTARGET", "RESetTarget", 0, &CmdResetTarget, "emu:sys.rest"},
    {kCmdSubCommand, "DETECT", nullptr, " DETECT  ", 0, &CmdDetect, "emu:sys.detect"},
    {kCmdSubCommand, "NEXTCPU", nullptr, " NEXTCPU ", 0, &EMU_CmdNextCpu, "emu:sys.nextcpu"},
    {kCmdSubCommand, "PLOAD", nullptr, "  PLOAD  ", 0, &EMU_CmdLoadImage, "emu:sys.pload"},
    {kCmdSubCommand, "ALOAD", nullptr, "  ALOAD  ", 1, &EMU_CmdLoadImage, "emu:sys.aload"},
    kEnd,
};

// For the rows with CBF_SubCommand the row value is the table in which the next word is looked up.
// VCO and SIM start locked.
CommandEntry EMU_SystemRootRows[] = {
    {kCmdGroup, "SYS", "SYSTEM", " SYStem  ", CBF_TableValue(EMU_SystemTable), &CBF_SubCommand, "emu:sys."},
    {kCmdGroup | kCmdLocked, "VCO", nullptr, "   VCO   ", CBF_TableValue(EMU_VcoTable), &EMU_CmdVco, "emu:vco."},
    {kCmdGroup | kCmdLocked, "SIM", nullptr, "   SIM   ", CBF_TableValue(SIMUL_CommandTable), &CBF_SubCommand,
     "emu:sim"},
    {kCmdGroup, "SY", "SYNCH", "  SYnch  ", CBF_TableValue(EMU_SynchTable), &CBF_SubCommand, "emu:sy."},
    {kCmdCommand | kCmdHidden, "NTIMESCC", nullptr, nullptr, 0, &EMU_CmdNoTimeout, nullptr},
    kEnd,
};

EmuSystemConfig& EMU_SystemConfig() { return g_cfg; }

std::string EMU_KeywordOfValue(const CommandEntry* table, std::uint32_t value) { return NameOfValue(table, value); }
int EMU_SystemKeyword(CommandEntry* table) { return KeywordOf(table); }

// ---- Settings ------------------------------------------------------------------------------------------

void EMU_ResetSystemSettings() {
  const std::uint8_t mmu = g_cfg.mmuSpaces;
  // The reset builds a complete new object and then carries over what must survive, so a new
  // member of the structure is reset to its default unless it is added to the list below.
  EmuSystemConfig fresh;
  fresh.mmuSpaces = mmu;  // MMUspaces is not touched by the reset
  // Detection results, power state and reset lines describe the attached hardware, not a choice of
  // settings. The moves leave the old containers without dependable content until the assignment
  // to g_cfg, so nothing may read them in between.
  fresh.detected = std::move(g_cfg.detected);
  fresh.idCodes = std::move(g_cfg.idCodes);
  fresh.cores = std::move(g_cfg.cores);
  fresh.powerKnown = g_cfg.powerKnown;
  fresh.powerOn = g_cfg.powerOn;
  fresh.resetLines = g_cfg.resetLines;
  g_cfg = std::move(fresh);
  EMU_ResetTraceModuleBases();
  if (Any(kEmuModeSimulator | 0x4000u)) g_cfg.memAccess = kMemAccessCpu;
  // Value 0 is Little, so these back-ends start with a fixed order whatever the default of the
  // structure is.
  if (Any(kEmuModeGdb | kEmuModeSimulator)) g_cfg.endianess = 0;
  // Several cores: this core is a slave and the chip number is the count.
  const int cores = EMU_ConfiguredCoreCount();
  if (cores > 1) {
    // With 4 configured cores this gives slave 1 and chip number 4.
    g_cfg.slave = 1;
    g_cfg.chipNumber = static_cast<std::uint32_t>(cores);
  }
  // Must follow the block above, since it overrides the chip number derived there. The slave flag
  // is left as it is.
  if (Any(0x2540010u)) {
    g_cfg.coreNumber = 0;
    g_cfg.chipNumber = 0;
  }
  EmuSystemSettings& s = EMU_System();
  s.cpuAccess = kCpuAccessDenied;
  s.systemLock = false;
  // Read from g_cfg.memAccess only after the simulator branch above may have changed it; earlier
  // it could hold the wrong answer.
  s.memAccessDenied = g_cfg.memAccess == kMemAccessDenied;
  EMU_Setup().imaskAsm = 0;
  EMU_Setup().imaskHll = 0;
  EMU_ResetCpuSelection();
}

// Fills bytes 28 to 31 and returns 40, the header size that the caller hands to
// EMU_ExecuteMessage; the messages without these fields pass 16 instead.
int EMU_FillMessageHeader(EmuMessage* message) {
  // The trigger-bus signals; the mapper line byte is 0 in this build.
  message->bytes[28] = EMU_TrBusOutMode();
  message->bytes[29] = EMU_TrBusSetMode();
  message->bytes[30] = 0;
  // Only states above 5 set the byte: state 5 gives 0, state 6 gives 1.
  message->bytes[31] = EMU_System().systemState > 5 ? 1 : 0;
  return 40;
}

int EMU_BuildSettingsRecord(std::uint8_t* r) {
  // Offsets that no line below writes, such as 3 to 7 and 16 to 19, go out as 0 because of this.
  std::memset(r, 0, kSettingsRecordSize);
  const std::uint16_t cpu = EMU_CpuNumber();
  StoreU16LE(r + 0, cpu);
  r[2] = g_cfg.memAccess;
  StoreU32LE(r + 8, g_cfg.jtagClock);
  r[12] = g_cfg.endianess;
  // Repeats the low byte of the CPU number: 0x0123 puts 23 01 at offset 0 and 23 here.
  r[13] = static_cast<std::uint8_t>(cpu & 0xFF);
  r[14] = EMU_System().boxInterfaceType;
  r[15] = g_cfg.tracePortEna;
  StoreU32LE(r + 20, static_cast<std::uint32_t>(g_cfg.irPre));
  StoreU32LE(r + 24, static_cast<std::uint32_t>(g_cfg.irPost));
  StoreU32LE(r + 28, static_cast<std::uint32_t>(g_cfg.drPre));
  StoreU32LE(r + 32, static_cast<std::uint32_t>(g_cfg.drPost));
  r[36] = g_cfg.triState;
  r[37] = g_cfg.tapState;
  r[38] = g_cfg.tckLevel;
  r[39] = g_cfg.slave;
  r[40] = g_cfg.icFlush;
  r[41] = g_cfg.dcFlush;
  r[42] = g_cfg.cfgClk;
  r[43] = g_cfg.dbgAll;
  // -1, the value for no instance number, goes out as FFFFFFFF.
  StoreU32LE(r + 44, static_cast<std::uint32_t>(g_cfg.instanceNr));
  // Derived: the shared port keeps the access sequences on the host; several
  // instances on one port (or a configured core count) synchronise their
  // starts in the hardware.
  g_cfg.sharedPort = g_cfg.triState != 0 && EMU_ConfiguredUseMask() != 0;
  // A shared port alone is enough, and so is a configured core count without tri-state.
  g_cfg.multiInstance = g_cfg.sharedPort || EMU_ConfiguredCoreCount() > 0;
  // Asynchronous completion is only ever switched off here; leaving the shared set-up does not
  // switch it on again.
  if (g_cfg.sharedPort || EMU_ConfiguredCoreCount() > 0) EMU_SetAsyncCompletion(false);
  return static_cast<int>(kSettingsRecordSize);
}

// Takes over each value only when the reply is long enough to contain it: 12 bytes for the clock,
// 13 for the byte order, 16 for the trace port. A reply of 12 bytes therefore changes the clock
// and nothing else.
void EMU_TakeSettingsReply(const std::uint8_t* r, std::size_t length) {
  if (length == 0) return;
  if (length >= 12) g_cfg.jtagClock = LoadU32LE(r + 8);
  if (length > 12) g_cfg.endianess = r[12];
  if (length > 15) {
    // Below 240 the byte is a plain switch that the user may change: 0 is off, 1 is on. From 240
    // the port is on and locked, so 0xF0 means on without a choice.
    if (r[15] < 240) {
      g_cfg.tracePortLocked = false;
      g_cfg.tracePortEna = r[15] != 0 ? 1 : 0;
    } else {
      g_cfg.tracePortLocked = true;
      g_cfg.tracePortEna = 1;
    }
    // Keeps the command row in step with the flag; the row starts locked and would otherwise stay
    // so after the device allows the option.
    CBF_LockKeyword(EMU_SystemOptionTable, "TPE", g_cfg.tracePortLocked ? 1 : 0);
  }
}

// Returns its argument unchanged on every path; the work is the update of the breakpoint and start
// settings in g_cfg. Back-ends with flag 0x40 are left alone.
int EMU_SetupBreakpointHooks(int value) {
  if (Any(0x40)) return value;
  // The NIOS II break instruction, in the target's byte order.
  if (Any(0x800020u)) g_cfg.synchStartMode = g_cfg.multiInstance ? 2 : 0;
  if (Any(kEmuModeGdb)) {
    // Over GDB there are no on-chip breakpoints to plan with, so the capabilities are cleared
    // along with this choice.
    g_cfg.softwareOnlyBreakpoints = true;
    g_cfg.onchipCapabilities = 0;
  } else if (!Any(kEmuModeSimulator)) {
    // There are three outcomes: bit 6 with a given port selects software breakpoints only, a clear
    // bit 6 cancels that, and bit 6 without a port leaves the flag as it was.
    const bool bit6 = EMU_StateBit(6);
    if (bit6 && g_cfg.portGiven) g_cfg.softwareOnlyBreakpoints = true;
    if (!bit6) g_cfg.softwareOnlyBreakpoints = false;
  }
  return value;
}

// First brings the derived flags up to date, then sends what the back-end needs. The flag tests
// form a chain in which the first match wins: with both 0x20 and 0x200 set, only the settings
// record goes out.
void EMU_ApplySystemSettings() {
  EmuSystemSettings& s = EMU_System();
  // Derived flags.
  s.memAccessDenied = g_cfg.memAccess == kMemAccessDenied;
  EMU_ApplyAccessSettings();
  g_cfg.stopAllowed = s.cpuAccess == kCpuAccessEnable;
  // Slow means below 1 MHz: 999999 sets the flag, 1000000 does not.
  g_cfg.slowJtag = g_cfg.jtagClock < 1000000;
  g_cfg.noByteSwap = g_cfg.endianess == 0;
  // Only the two definite orders change the target's byte order. With AUTO, value 2, neither line
  // applies and noByteSwap is false.
  if (g_cfg.endianess == 0) EMU_CoreState().targetLittleEndian = 1;
  if (g_cfg.endianess == 1) EMU_CoreState().targetLittleEndian = 0;
  if (g_cfg.portGiven) g_cfg.portGivenShown[0] = g_cfg.portGivenShown[1] = true;
  EMU_SetupBreakpointHooks(0);

  const std::uint32_t f = Flags();
  // This back-end has its own way of applying settings, so the function leaves before any of the
  // messages below is built.
  if (f & 0x40) {
    EMU_AltApplySettings();
    return;
  }
  if (f & 0x800020u) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(0xFF);
    EMU_BuildSettingsRecord(m->Payload());
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(192, 192), 16);
    if (status != 1) {
      EMU_ReportError(status);
    } else if (m->ReplyLength() > 0) {
      // The reply is read from the same payload the request was built in. Its length is capped at
      // the record size; a reply without data leaves the settings alone.
      EMU_TakeSettingsReply(m->Payload(), std::min<std::size_t>(m->ReplyLength(), kSettingsRecordSize));
    }
  } else if (f & 0x200u) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(0xFF);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(144, 144), 16);
    if (status != 1) EMU_ReportError(status);
  } else if (f & 0x2000000u) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(8);
    EMU_ExecuteMessage(m, EMU_LengthWord(160, 144), 16);
  } else if (f & 0x81190u) {
    EMU_SetupBreakpointHooks(0);
    // Within this group only the first controller sends the clock; the others just get the
    // breakpoint settings above.
    if (f & kEmuModeFirstController) {
      EmuMessage* m = EMU_NewMessage();
      m->SetCode(8);
      const int header = EMU_FillMessageHeader(m);
      m->bytes[144] = 0;
      // Ratio of 10 MHz to the clock, rounded down: 1000000 gives 10, 4000000 gives 2 and 20000000
      // gives 0. The exact clock follows at offset 152. The division requires a clock other than
      // 0.
      StoreU16LE(m->bytes + 148, static_cast<std::uint16_t>(10000000u / g_cfg.jtagClock));
      StoreU32LE(m->bytes + 152, g_cfg.jtagClock);
      const int status = EMU_ExecuteMessage(m, EMU_LengthWord(156, 144), header);
      if (status != 1) EMU_ReportError(status);
      // Waits after the message whether it succeeded or not, so every settings change on this
      // back-end takes at least 50 ms.
      OS_SleepMs(50);
    }
  }
}

namespace {
bool g_benchmarkRunning = false;
}  // namespace

// Only stores the flag. It reaches the device with the next EMU_SendPollingSettings, where it can
// raise the polling speed.
void EMU_SetBenchmarkRunning(bool running) { g_benchmarkRunning = running; }
bool EMU_BenchmarkRunning() { return g_benchmarkRunning; }

namespace {
EmuCounterClock g_counterClock;
}  // namespace

// Gives access to the live record. Its input and limited fields are sent as bytes 30 and 35 of the
// polling message, so a change needs EMU_SendPollingSettings to take effect.
EmuCounterClock& EMU_CounterClock() { return g_counterClock; }

// Sends message 58 with sub code 0 to back-ends that have one of the flags 0x800120 and does
// nothing for the rest, returning 0. On failure the result of EMU_ReportError is returned.
int EMU_SendPollingSettings() {
  if (!Any(0x800120u)) return 0;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(58);
  m->SetSub(0);
  m->bytes[28] = 0;
  m->bytes[29] = 0;
  m->bytes[30] = g_counterClock.input;
  std::uint8_t speed = 0;
  if (g_cfg.polling != kPollingOff && g_cfg.polling != kPollingSlow) {
    // The low two bits of the setting are the speed. If they are 0, the speed still rises to 1
    // while state bit 6, the hardware EPILOG, a benchmark or an open run-time window needs the
    // polling.
    speed = g_cfg.polling & 3;
    // Run-time polling also while the hardware runs the EPILOG itself.
    if (speed == 0 && (EMU_StateBit(6) || EMU_Views().epilogRunsInHardware() || g_benchmarkRunning ||
                       EMU_Views().runTimeWindowOpen()))
      speed = 1;
  }
  m->bytes[31] = speed;
  m->bytes[32] = 0;
  // OFF and SLOW both leave the speed at 0; this byte and the next tell the device which of them
  // is meant.
  m->bytes[33] = g_cfg.polling == kPollingOff ? 1 : 0;
  m->bytes[34] = g_cfg.polling == kPollingSlow ? 1 : 0;
  m->bytes[35] = g_counterClock.limited;
  m->bytes[36] = SYNCH_PollingFlags();
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(37, 16), 16);
  if (status != 1) return EMU_ReportError(status);
  return 0;
}

// Uses message 58 like the polling settings, but with sub code 1. The argument is passed through
// unchanged, so a failure shows only in the reported error.
int EMU_SendConnectionSettings(int value) {
  if (!Any(0x800120u)) return value;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(58);
  m->SetSub(1);
  m->bytes[28] = g_cfg.debugCable;
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(32, 16), 16);
  if (status != 1) EMU_ReportError(status);
  return value;
}

std::string EMU_SystemModeName() {
  std::uint8_t state = EMU_System().systemState;
  // Answered without the table, whose lookup is not needed for this spelling; the parser accepts
  // the same word as a mode, so a stored line can be read back.
  if (state == kSysUpFromStandBy) return "UP(StandBy)";
  // State 3 is presented under the name of StandBy.
  if (state == 3) state = kSysStandBy;
  std::string name = NameOfValue(EMU_SystemModeTable, state);
  return name.empty() ? "Down" : name;
}

// Works the rows out anew from the mode flags and sets each one either way, so it can reopen as
// well as close them. It has to run again whenever the back-end changes.
void EMU_LockSystemModes() {
  const std::uint32_t f = Flags();
  // With flag 0x20000 alone, Go and Attach are open while NoDebug and StandBy are locked.
  const bool noDebug = (f & 0x2u) || (f & 0x800020u);
  const bool go = (f & (0x2u | 0x4u | 0x20000u | 0x4000000u)) || (f & 0x800020u);
  const bool attach = (f & (0x4u | 0x20000u | 0x4000000u | 0x8002000u)) || (f & 0x800020u);
  const bool standBy = (f & 0x2u) != 0;
  CBF_LockKeyword(EMU_SystemModeTable, "NODEBUG", noDebug ? 0 : 1);
  CBF_LockKeyword(EMU_SystemModeTable, "GO", go ? 0 : 1);
  CBF_LockKeyword(EMU_SystemModeTable, "ATTACH", attach ? 0 : 1);
  CBF_LockKeyword(EMU_SystemModeTable, "STANDBY", standBy ? 0 : 1);
  // MemAccess CPU only where the back-end reads memory itself.
  CBF_DisableKeyword(g_memAccessTable, "CPU", (f & 0x4010u) ? 0 : 1);
  // The text commands of the back-ends that use them.
  CBF_DisableKeyword(EMU_SystemTable, "PORT", (f & (0x4u | 0x802020u)) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "DLLCOMMAND", (f & (0x4u | 0x802020u)) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "GDICONFIG", (f & 0x1000000u) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "GDICOMMAND", (f & 0x1000000u) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "MDICONFIG", (f & 0x10000u) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "MDICOMMAND", (f & 0x10000u) ? 0 : 1);
  CBF_DisableKeyword(EMU_SystemTable, "MCDCONFIG", (f & 0x400000u) ? 0 : 1);
  // The simulator's own options.
  const int sim = (f & kEmuModeSimulator) ? 0 : 1;
  for (const char* name : {"EXCADDR", "MULDIV", "IVRCODE", "FEXCADDR"})
    CBF_DisableKeyword(EMU_SystemOptionTable, name, sim);
  // The MMU configuration also describes a GDB peer's core (its TLB, and
  // physical memory reached through the kernel's untranslated window).
  CBF_DisableKeyword(EMU_SystemOptionTable, "SIMMMU", (f & (kEmuModeSimulator | kEmuModeGdb)) ? 0 : 1);
  // Repeated here so that the row also follows the flag after a reset, when no device reply has
  // come in.
  CBF_LockKeyword(EMU_SystemOptionTable, "TPE", g_cfg.tracePortLocked ? 1 : 0);
}

// ---- STOre -------------------------------------------------------------------------------------------------

int EMU_StoreSystemSettings(std::uintptr_t) {
  // Comes first, so the lines after it start from the defaults and settings left out below fall
  // back to them.
  COM_StoreLine("SYSTEM.RESET");
  COM_StoreLine(("SYSTEM.CPU " + EMU_CpuKeyword()).c_str());
  // MemAccess is written where its keyword CPU is valid.
  const CommandEntry* cpuRow = CBF_FindByName(g_memAccessTable, "CPU");
  if (cpuRow && !(cpuRow->flags & kCmdDisabled))
    COM_StoreArg("SYSTEM.MEMACCESS ", g_memAccessTable, g_cfg.memAccess);
  COM_StoreArg("SYSTEM.CPUACCESS ", g_cpuAccessTable, EMU_System().cpuAccess);
  COM_StoreDec("SYSTEM.JTAGCLOCK", static_cast<std::int32_t>(g_cfg.jtagClock));
  COM_StoreOnOff("SYSTEM.OPTION IMASKASM", EMU_Setup().imaskAsm);
  COM_StoreOnOff("SYSTEM.OPTION IMASKHLL", EMU_Setup().imaskHll);
  COM_StoreOnOff("SYSTEM.OPTION FSS", g_cfg.fss);
  COM_StoreOnOff("SYSTEM.OPTION BTM", g_cfg.btm);
  COM_StoreArg("SYSTEM.OPTION DTM ", g_dtmTable, Kw(kKwDtm, g_cfg.dtm) & 0xFF);
  COM_StoreArg("SYSTEM.OPTION SYNC ", g_syncTable, Kw(kKwSync, g_cfg.sync) & 0xFF);
  COM_StoreOnOff("SYSTEM.OPTION TOFF", g_cfg.toff);
  COM_StoreOnOff("SYSTEM.OPTION DBGALL", g_cfg.dbgAll);
  if (g_cfg.instanceNr != -1)
    COM_StoreHexLine("SYSTEM.MC.INR", static_cast<std::uint32_t>(g_cfg.instanceNr), "");
  static constexpr std::int32_t kCfgClk[] = {10000000, 5000000, 2500000, 1250000, 612000};
  // Turns the code back into a frequency that OptCfgClk maps to the same code: 2 is written as
  // 2500000, and 612000 is read as 4. A code outside the table is written as 10 MHz.
  COM_StoreDec("SYSTEM.OPTION CFGCLK", kCfgClk[g_cfg.cfgClk < 5 ? g_cfg.cfgClk : 0]);
  if (g_cfg.mmuSpaces) COM_StoreOnOff("SYSTEM.OPTION MMUSPACES", 1);
  // The rows of these options are disabled for other back-ends, so their lines are written only
  // for the simulator.
  if (Any(kEmuModeSimulator)) {
    COM_StoreHexLine("SYSTEM.OPTION EXCADDR", g_cfg.excAddr, "");
    COM_StoreArg("SYSTEM.OPTION MULDIV ", g_mulDivTable, g_cfg.mulDiv);
    if (g_cfg.ivrCode != -1) COM_StoreHexLine("SYSTEM.OPTION IVRCode", static_cast<std::uint32_t>(g_cfg.ivrCode), "");
  }
  const auto four = [](const char* a, std::int32_t va, const char* b, std::int32_t vb, const char* c, std::int32_t vc,
                       const char* d, std::int32_t vd) {
    COM_StoreDec(a, va);
    COM_StoreDec(b, vb);
    COM_StoreDec(c, vc);
    COM_StoreDec(d, vd);
  };
  // A non-zero IR count before or after the core decides on the whole group, including tri-state,
  // slave, TAP state and clock level. With both at 0 none of these lines is written.
  if (g_cfg.irPre != 0 || g_cfg.irPost != 0) {
    four("SYSTEM.MULTICORE IRPRE", g_cfg.irPre, "SYSTEM.MULTICORE DRPRE", g_cfg.drPre, "SYSTEM.MULTICORE IRPOST",
         g_cfg.irPost, "SYSTEM.MULTICORE DRPOST", g_cfg.drPost);
    COM_StoreOnOff("SYSTEM.MULTICORE TRISTATE", g_cfg.triState);
    COM_StoreOnOff("SYSTEM.MULTICORE SLAVE", g_cfg.slave);
    COM_StoreDec("SYSTEM.MULTICORE TAPSTATE", g_cfg.tapState);
    COM_StoreDec("SYSTEM.MULTICORE TCKLEVEL", g_cfg.tckLevel);
  }
  if (g_cfg.etbIrPre != 0 || g_cfg.etbIrPost != 0)
    four("SYSTEM.MULTICORE ETBIRPRE", g_cfg.etbIrPre, "SYSTEM.MULTICORE ETBDRPRE", g_cfg.etbDrPre,
         "SYSTEM.MULTICORE ETBIRPOST", g_cfg.etbIrPost, "SYSTEM.MULTICORE ETBDRPOST", g_cfg.etbDrPost);
  if (g_cfg.dmaIrPre != 0 || g_cfg.dmaIrPost != 0)
    four("SYSTEM.MULTICORE DMAIRPRE", g_cfg.dmaIrPre, "SYSTEM.MULTICORE DMADRPRE", g_cfg.dmaDrPre,
         "SYSTEM.MULTICORE DMAIRPOST", g_cfg.dmaIrPost, "SYSTEM.MULTICORE DMADRPOST", g_cfg.dmaDrPost);
  // Written last, so that on playback all settings are in place before the system changes its
  // mode.
  COM_StoreLine(("SYSTEM.MODE " + EMU_SystemModeName()).c_str());
  COM_StoreNewline();
  return 1;
}

// ---- Script functions ---------------------------------------------------------------------------------

void EMU_FnSystemMode(void* result, const void* const*) { ZevResult64(result, EMU_System().systemState); }
// Every state other than 0 counts as up, including NoDebug and StandBy if they have a non-zero
// value.
void EMU_FnSystemUp(void* result, const void* const*) { ZevResultBool(result, EMU_System().systemState != 0); }
void EMU_FnSystemUseMask(void* result, const void* const*) { ZevResult64(result, EMU_ConfiguredUseMask()); }
void EMU_FnSystemUseCore(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(EMU_ConfiguredCoreCount()));
}
void EMU_FnSystemMmu(void* result, const void* const*) { ZevResultBool(result, g_cfg.mmuSpaces != 0); }
void EMU_FnSystemAccessDenied(void* result, const void* const*) {
  // True only when both ways to memory are closed. With MemAccess Denied, CpuAccess Nonstop counts
  // as denied too, since only Enable allows the core to be stopped.
  ZevResultBool(result, g_cfg.memAccess == kMemAccessDenied && EMU_System().cpuAccess != kCpuAccessEnable);
}
void EMU_FnSystemTraceInt(void* result, const void* const*) { ZevResultBool(result, false); }
void EMU_FnSystemTraceExt(void* result, const void* const*) { ZevResultBool(result, true); }

// ---- Connection kinds ---------------------------------------------------------------------------------

std::uint32_t EMU_ConnectionKindFlags(int kind) {
  static constexpr std::uint32_t kFlags[] = {0,        0x100,     0x3,       0x80,      0x10,      0x200,
                                             0x1000,   0x2000,    0x4,       0x4000,    0x10000,   0x20000,
                                             0x40000,  0x80000,   0x100000,  0x200000,  0x400000,  0x800000,
                                             0x1000000, 0x2000000, 0x4000000, 0x8000000};
  if (kind < 1 || kind > 21) return 0;
  return kFlags[kind];
}
