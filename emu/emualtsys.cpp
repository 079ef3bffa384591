#include "emu/emualtsys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zev.h"
#include "emu/emucore.h"
#include "emu/emubreak.h"
#include "emu/emucpu.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emuapuhooks.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

EmuAltSystem g_alt;
void AltReset() {
  g_alt = EmuAltSystem{};
  EMU_SystemRootRows[0].value = CBF_TableValue(EMU_SystemTable);
}
KvnResetRegistration g_altReset(AltReset);

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr std::uint32_t kAltLocked = kCmdLockGroup1;  // locked while the system is up
constexpr std::uint8_t kEmuRamMessage = 25;

bool Up() { return EMU_System().systemState != kSysDown; }

std::string NameOfValue(const CommandEntry* table, std::uint32_t code) { return EMU_KeywordOfValue(table, code); }
int KeywordOf(CommandEntry* table) { return EMU_SystemKeyword(table); }

// ---- Settings commands ---------------------------------------------------------------------------

int SetMemAccess(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_alt.memAccess = static_cast<std::uint8_t>(value);
  EMU_ApplySystemSettings();
  return 1;
}

CommandEntry g_altMemAccessTable[] = {
    kOk,
    {kCmdKeyword, "D", "DENIED", " Denied  ", 0, &SetMemAccess, "emu:sys.a.d"},
    {kCmdKeyword, "CPU", nullptr, "   CPU   ", 1, &SetMemAccess, "emu:sys.a.cpu"},
    kEnd,
};

// The alternate CPU table: empty in this build, so the CPU list is empty.
CommandEntry g_altCpuTable[] = {kOk, kEnd};

int OptDiag(std::uintptr_t) {
  std::uint8_t on = EMU_System().messageDiagnostics ? 1 : 0;
  CBF_LastOnOff(&on);
  EMU_System().messageDiagnostics = on != 0;
  EMU_ApplySystemSettings();
  return 1;
}

int OptAutoAccess(std::uintptr_t) {
  std::uint8_t on = g_alt.autoAccess ? 1 : 0;
  CBF_LastOnOff(&on);
  g_alt.autoAccess = on != 0;
  EMU_System().autoAccess = g_alt.autoAccess;
  EMU_ApplySystemSettings();
  return 1;
}

int CmdState(std::uintptr_t);

int CmdOption(std::uintptr_t) { return KeywordOf(EMU_AltOptionTable); }

int CmdCpu(std::uintptr_t) { return KeywordOf(g_altCpuTable); }

int CmdMode(std::uintptr_t) {
  WIN_StateMessage("emulation mode: " + EMU_AltModeName());
  return KeywordOf(EMU_AltModeTable);
}

int CmdMemAccess(std::uintptr_t) {
  WIN_StateMessage("access: " + NameOfValue(g_altMemAccessTable, g_alt.memAccess));
  return KeywordOf(g_altMemAccessTable);
}

int CmdTimeReq(std::uintptr_t) {
  const int type = CBF_TypedArg(kParTime | kParEmpty, " <time> ");
  CBF_EndOfArgs();
  if (type != static_cast<int>(kParTime)) return 1;
  g_alt.timeReq = static_cast<std::int64_t>(CBF_ArgResult().value);
  EMU_ApplySystemSettings();
  return 1;
}

// CpuAccess, LOCK and RESetTarget behave as in the main SYStem set: their
// rows there do the work.
int MainRow(const char* name, std::uintptr_t value) {
  for (const CommandEntry* e = EMU_SystemTable; e->flags; ++e)
    if (e->shortName && std::strcmp(e->shortName, name) == 0 && e->handler) return e->handler(value);
  return 1;
}
int CmdCpuAccess(std::uintptr_t value) { return MainRow("CA", value); }
int CmdLock(std::uintptr_t value) { return MainRow("LOCK", value); }

int CmdResetTarget(std::uintptr_t value) { return MainRow("REST", value); }

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_AltReset(8);
  return 1;
}

// ---- The mode change -------------------------------------------------------------------------------

// Brings the host's view of the target back to "nothing known".
void ForgetTargetView() {
  EMU_Flash().clearProgramState();
  EMU_ResetRegisterSet();
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  EMU_ClearRegisterBlockWritten();
  EMU_ClearStopReason();
}

// Message 1 with the alternate settings record; the in-process back-end
// reads the record in place, so only the header goes out.
int SendModeMessage(std::uint8_t sub, std::uint8_t byte10) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(sub);
  m->bytes[kEmuCore] = byte10;
  EMU_BuildAltSettingsRecord(m->Payload());
  return EMU_ExecuteMessage(m, EMU_LengthWord(144, 144 + kAltSettingsRecordSize), 16);
}

// ---- The state window ------------------------------------------------------------------------------

void LockWhileUp(CommandEntry* table) {
  for (CommandEntry* e = table; e->flags; ++e) {
    if (!(e->flags & kAltLocked)) continue;
    if (Up()) {
      e->flags |= kCmdLocked;
    } else {
      e->flags &= ~kCmdLocked;
    }
  }
}

constexpr const char* kCpuAccessNames[] = {"DENIED", "ENABLE", "NONSTOP"};

std::string TimeText(std::int64_t time) {
  char text[32] = {};
  FMT_Time(text, time);
  return text;
}

int DrawState(WindowRecord&) {
  LockWhileUp(EMU_AltSystemTable);
  LockWhileUp(EMU_AltOptionTable);
  LockWhileUp(g_altCpuTable);
  WIN_SelectArea(kAreaBody);
  const std::string lines[] = {
      "mode       " + EMU_AltModeName(),
      "MemAccess  " + NameOfValue(g_altMemAccessTable, g_alt.memAccess),
      std::string("CpuAccess  ") + kCpuAccessNames[std::min<int>(EMU_System().cpuAccess, 2)],
      std::string("DIAG       ") + (EMU_System().messageDiagnostics ? "ON" : "OFF"),
      std::string("AA         ") + (g_alt.autoAccess ? "ON" : "OFF"),
      "TimeReq    " + TimeText(g_alt.timeReq),
  };
  int line = 0;
  for (const std::string& text : lines) {
    WIN_GoTo(0, line++);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(text.c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  return 1;
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawState;
  w->contentWidth = 32;
  w->contentHeight = 6;
  w->requestedWidth = 32;
  w->requestedHeight = 6;
  WIN_Open();
  return 1;
}

}  // namespace

CommandEntry EMU_AltModeTable[] = {
    kOk,
    {kCmdKeyword, "RES", "RESET", "  RESet  ", kAltDown, &EMU_AltCmdMode, "emu:sys.m.res"},
    {kCmdKeyword, "AI", "ALONEINT", "AloneInt ", kAltAloneInt, &EMU_AltCmdMode, "emu:sys.m.ai"},
    {kCmdKeyword, "AE", "ALONEEXT", "AloneExt ", kAltAloneExt, &EMU_AltCmdMode, "emu:sys.m.ae"},
    {kCmdKeyword, "EI", "EMULINT", " EmulInt ", kAltEmulInt, &EMU_AltCmdMode, "emu:sys.m.ei"},
    {kCmdKeyword, "EE", "EMULEXT", " EmulExt ", kAltEmulExt, &EMU_AltCmdMode, "emu:sys.m.ee"},
    {kCmdKeyword, "G", "GO", "   Go    ", kAltGoKind, &EMU_AltCmdMode, "emu:sys.m.g"},
    kEnd,
};

CommandEntry EMU_AltOptionTable[] = {
    {kCmdSubCommand, "DIAG", nullptr, "  DIAG   ", 0, &OptDiag, "emu:sys.o.diag"},
    {kCmdSubCommand, "AA", nullptr, "   AA    ", 0, &OptAutoAccess, "emu:sys.o.aa"},
    kEnd,
};

CommandEntry EMU_AltSystemTable[] = {
    kOk,
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:sys.state"},
    {kCmdSubCommand, "U", "UP", "   Up    ", kAltUpKind, &EMU_AltCmdMode, "emu:sys.up"},
    {kCmdSubCommand, "D", "DOWN", "  Down   ", kAltDownKind, &EMU_AltCmdMode, "emu:sys.down"},
    {kCmdSubCommand | kAltLocked, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:sys.m"},
    {kCmdSubCommand, "O", "OPTION", " Option  ", 0, &CmdOption, "emu:sys.o"},
    {kCmdSubCommand | kAltLocked, "CPU", nullptr, "   CPU   ", 0, &CmdCpu, "emu:sys.cpu"},
    {kCmdSubCommand, "MA", "MEMACCESS", "MemAccess", 0, &CmdMemAccess, "emu:sys.a"},
    {kCmdSubCommand | kCmdHidden, "A", nullptr, nullptr, 0, &CmdMemAccess, "emu:sys.a"},
    {kCmdSubCommand, "CA", "CPUACCESS", "CpuAccess", 0, &CmdCpuAccess, "emu:sys.ca"},
    {kCmdSubCommand, "TR", "TIMEREQ", " TimeReq ", 0, &CmdTimeReq, "emu:sys.timereq"},
    {kCmdSubCommand, "LOCK", nullptr, "  LOCK   ", 0, &CmdLock, "emu:sys.lock"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:sys.res"},
    {kCmdSubCommand, "REST", "RESETTARGET", "RESetTarget", 0, &CmdResetTarget, "emu:sys.rest"},
    kEnd,
};

EmuAltSystem& EMU_AltSystem() { return g_alt; }

void EMU_BuildAltSettingsRecord(std::uint8_t* r) {
  std::memset(r, 0, kAltSettingsRecordSize);
  r[0] = g_alt.cpuNumber;
  r[1] = g_alt.configByte;
  r[2] = g_alt.memAccess;
  const auto t = static_cast<std::uint64_t>(g_alt.timeReq);
  StoreU32LE(r + 8, static_cast<std::uint32_t>(t));
  StoreU32LE(r + 12, static_cast<std::uint32_t>(t >> 32));
}

std::string EMU_AltModeName() {
  const int state = EMU_System().systemState;
  if (state == kSysDown) return "Down";
  // Go leaves the system in EmulExt's state with the target running.
  if (state == kAltEmulExt && EMU_System().runState != 0 && g_alt.lastMode == kAltGoKind) return "Go";
  return NameOfValue(EMU_AltModeTable, static_cast<std::uint32_t>(state));
}

int EMU_AltCmdMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  int kind = static_cast<int>(value);
  if (kind == kAltDownKind) kind = kAltDown;
  if (kind == kAltUpKind) kind = g_alt.lastMode;
  if (kind != kAltDown) g_alt.lastMode = kind;
  EMU_AltChangeMode(kind);
  EMU_PollStatus(0);
  WIN_StateMessage("emulation mode: " + EMU_AltModeName());
  return 1;
}

void EMU_AltChangeMode(int kind) {
  EmuSystemSettings& s = EMU_System();
  const bool up = (kind & 0xFF) != 0;
  ForgetTargetView();
  const int status = SendModeMessage(static_cast<std::uint8_t>(kind & 0xFF), static_cast<std::uint8_t>(kind >> 8));
  s.runState = 0;
  if (status != 1) {
    EMU_ReportError(status);
    if (status >= 128 && up) {
      s.systemState = kSysDown;
      EMU_RaiseLastError();
    }
  }
  s.systemState = static_cast<std::uint8_t>(kind == kAltGoKind ? kAltEmulExt : (kind & 0xFF));
  if (up) {
    EMU_SetRegisterCacheValid(true);
    EMU_AttachSteps();
    if (kind == kAltGoKind) {
      EMU_SetRegisterBlockWritten(true);
      s.runState = 1;
      EMU_RecordStartTime();
    } else {
      EMU_Views().runStartupSequence();
      EMU_RemoveSoftwareBreakpoints(1);
    }
    EMU_Apu().notifyChange();
    EMU_NoteSystemUp();
    ZEV_RunEventAction("SYSUP");
  } else {
    ZEV_RunEventAction("SYSDOWN");
  }
}

void EMU_AltSystemDown() {
  EmuSystemSettings& s = EMU_System();
  if (g_alt.downRunning || s.systemState == kSysDown) return;
  g_alt.downRunning = true;
  try {
    EMU_AltChangeMode(kAltDown);
  } catch (...) {
    g_alt.downRunning = false;
    throw;
  }
  g_alt.downRunning = false;
}

void EMU_AltApplySettings() {
  EmuSystemSettings& s = EMU_System();
  s.autoAccess = g_alt.autoAccess;
  s.dualPort = EMU_BackEndDualPort() && g_alt.memAccess != 0;
  s.plannerDualPort = s.dualPort;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(0xFF);
  m->bytes[kEmuCore] = 0xFF;
  EMU_BuildAltSettingsRecord(m->Payload());
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(144, 144 + kAltSettingsRecordSize), 16);
  if (status != 1) EMU_ReportError(status);
}

void EMU_AltReset(int mode) {
  g_alt.active = true;
  EMU_SystemRootRows[0].value = CBF_TableValue(EMU_AltSystemTable);
  EMU_AltSystemDown();
  const EmuAltSystem kept = g_alt;
  g_alt = EmuAltSystem{};
  g_alt.active = true;
  g_alt.lastMode = kept.lastMode;
  // The CPU number stays unless the reset mode has one of its low three bits.
  if (!(mode & 7)) g_alt.cpuNumber = kept.cpuNumber;
  EMU_System().cpuAccess = kCpuAccessDenied;
  EMU_System().messageDiagnostics = false;
  EMU_SetupCpu();
  EMU_SelectMessageEntry(EMU_ModeFlags());
  EMU_ApplySystemSettings();
  EMU_AltChangeMode(kAltResetDown);
}

void EMU_AltResetTarget() {
  EMU_AltChangeMode(kAltEmulInt);
  EMU_PollStatus(0);
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  WIN_Message("target reset");
}

// ---- Emulation memory ---------------------------------------------------------------------------------

namespace {

// Message 25: the records of the reply, never more than it holds.
int ReadEmulationRam(std::vector<EmuEmulationRam>& records, std::uint8_t& kind, std::uint8_t& accessNs) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kEmuRamMessage);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, static_cast<std::uint32_t>(kEmuMessageSize)), 16);
  if (status != 1) return status;
  kind = m->bytes[9];
  accessNs = m->bytes[8];
  const std::size_t n = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload) / 16;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* r = m->Payload() + 16 * i;
    records.push_back({LoadU32LE(r), LoadU32LE(r + 4), r[10], r[11], LoadU32LE(r + 12)});
  }
  return 1;
}

}  // namespace

std::uint64_t EMU_EmulationRamSize() {
  std::vector<EmuEmulationRam> records;
  std::uint8_t kind = 0, ns = 0;
  if (ReadEmulationRam(records, kind, ns) != 1) return 0;
  std::uint64_t sum = 0;
  for (const EmuEmulationRam& r : records) sum += r.size;
  return sum;
}

int EMU_ListEmulationRam(std::vector<std::string>& lines) {
  if (!(EMU_ModeFlags() & 0x40)) return 1;
  std::vector<EmuEmulationRam> records;
  std::uint8_t kind = 0, ns = 0;
  const int status = ReadEmulationRam(records, kind, ns);
  if (status != 1) return status - 1;
  static constexpr const char* kKinds[] = {"         SYNC", "          ZBT", "        ASYNC", "      UNKNOWN"};
  const char* kindText = kKinds[std::min<int>(kind, 3)];
  for (const EmuEmulationRam& r : records) {
    char line[160];
    std::snprintf(line, sizeof line, "%uK %uK\t%uK %uK\t%u %u\t%s\t%03uns", r.size >> 10, r.word12 >> 10, r.size >> 10,
                  r.word4 >> 10, r.byte10, r.byte11, kindText, ns);
    lines.emplace_back(line);
  }
  return 1;
}

int EMU_MapperAccess(int kind, std::uint32_t& start, std::uint32_t& value, std::uint32_t& end) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(21);
  m->SetSub(static_cast<std::uint8_t>(kind & 0xFF));
  m->bytes[kEmuCore] = static_cast<std::uint8_t>(kind >> 8);
  m->SetWord(kEmuParam0, start);
  m->SetWord(kEmuParam1, value);
  m->SetWord(kEmuParam2, end);
  m->SetWord(kEmuParam3, 0);
  m->SetWord(kEmuParam4, static_cast<std::uint32_t>(kind));
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(36, 156), 36);
  if (status != 1) {
    EMU_ReportError(status);
    return status;
  }
  if (m->ReplyLength() >= 12) {
    start = m->Word(144);
    value = m->Word(148);
    end = m->Word(152);
  }
  return status;
}

int EMU_SetMapperMode(int flags, std::uint8_t value, std::uint8_t extra) {
  EMU_SetupBreakpointHooks(flags);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(22);
  m->SetSub(value);
  m->bytes[kEmuCore] = extra;
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
  if (status != 1) EMU_ReportError(status);
  return status;
}

void EMU_FnRamSize(void* result, const void* const*) {
  StoreU64LE(static_cast<std::uint8_t*>(result), EMU_EmulationRamSize());
}
