// Changes of the system mode and the target-reset handling, the SYStem
// CONFIG values, chain detection, the core list, SYStem.RESet and
// RESetTarget, the power and reset-line events, and the SYStem windows.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zev.h"
#include "core/zevint.h"
#include "drivers/drvtorvix.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "emu/emualtsys.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emucpu.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/emusynch.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "emu/emutracebases.h"
#include "emu/emuvco.h"
#include "emu/emuapuhooks.h"
#include "emu/emuhooks.h"
#include "emu/zovmod.h"
#include "sr/pkgtree.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/wininput.h"

namespace {

// Bounds the repeated mode message while the back-end answers 47. The progress value is the time
// left divided by 150, so it runs from 200 down to 0.
constexpr std::uint32_t kDeadlineMs = 30000;
constexpr std::uint32_t kArgumentBackEnds = 0xC022000u;  // GDB and its relatives

std::uint32_t Flags() { return EMU_ModeFlags(); }
// True when at least one of the given bits is set, not only when all of them are, so a mask of
// several back-ends matches any single one.
bool Any(std::uint32_t bits) { return (Flags() & bits) != 0; }

// One row of the mode table. sub and byte10 go into the mode message; armed, runState and
// stateAfter are what the host records about the target.
struct ModeKind {
  std::uint8_t sub;
  std::uint8_t byte10;
  bool armed;
  std::uint8_t runState;
  std::uint8_t stateAfter;
};

// Translates a requested kind into message bytes and host state. Kind 0 and unlisted kinds get the
// all-zero default row. Several kinds end in the same state: 11, 16, 17 and 18 all give stateAfter
// 11 and differ only in the message and in the run state. Kind 256 has a zero low byte, which the
// error handling in EMU_HandleTargetReset uses to treat it like kind 0.
ModeKind KindOf(int kind) {
  switch (kind) {
    case 1: return {3, 0, true, 1, 1};
    case 2: return {1, 0, false, 1, 2};
    case 3: return {1, 0, true, 1, 3};
    case 11: return {8, 0, false, 0, 11};
    case 16: return {16, 0, false, 1, 11};
    case 17: return {2, 2, false, 1, 11};
    case 18: return {4, 0, false, 1, 11};
    case 256: return {0, 1, false, 0, 0};
    default: return {0, 0, false, 0, 0};
  }
}

// The argument text of the back-ends that take one: SYStem.PORT, else the
// connection text of the configuration.
std::string ArgumentText() {
  const std::string& port = EMU_SystemConfig().port;
  return port.empty() ? EMU_GdbConnectionText() : port;
}

// Copies text into a fixed field and always terminates it. room counts the terminator and must be
// at least 1: with room 256, a text of 300 characters is cut to 255 and the zero lands in the last
// byte of the field.
void PutText(EmuMessage* m, std::size_t offset, const std::string& text, std::size_t room) {
  const std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(m->bytes + offset, text.data(), n);
  m->bytes[offset + n] = 0;
}

// Message 1 with the common header and the back-end's payload; the status.
int SendModeMessage(std::uint8_t sub, std::uint8_t byte10, bool payload) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(sub);
  m->bytes[kEmuCore] = byte10;
  const int header = EMU_FillMessageHeader(m);
  std::uint32_t length = 144;
  if (payload) {
    const std::uint32_t f = Flags();
    if (f & 0x800020u) {
      EMU_BuildSettingsRecord(m->Payload());
      length = 144 + kSettingsRecordSize;
    } else if (f & 0x2740000u) {
      m->bytes[19] = static_cast<std::uint8_t>(EMU_SystemConfig().coreNumber);
      PutText(m, 144, ArgumentText(), 256);
      PutText(m, 400, EMU_SystemConfig().mcdConfig, 256);
      length = 144 + 656;
    } else if (f & (0x1000000u | 0x200u | kArgumentBackEnds)) {
      const std::string text = ArgumentText();
      PutText(m, 144, text, 1024);
      // 144 header bytes, the text and its terminator: "abc" gives 145 + 3 = 148. The limit of
      // 1023 matches the cut PutText makes for a room of 1024, so the length never counts bytes
      // that were not copied.
      length = static_cast<std::uint32_t>(145 + std::min<std::size_t>(text.size(), 1023));
    }
  }
  return EMU_ExecuteMessage(m, EMU_LengthWord(length, 200), header);
}

// The 500 ms wait of the Up-like kinds on the links without a controller.
void PollUntilReady() {
  const std::uint32_t until = OS_GetTimeMs() + 500;
  for (;;) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(2);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 16);
    if (status == 24 || (status == 1 && m->Payload()[0] == 0)) return;
    // The signed difference keeps the comparison right when the 32-bit millisecond counter wraps
    // between the start and the deadline; comparing the two times directly would not.
    if (static_cast<std::int32_t>(OS_GetTimeMs() - until) >= 0) return;
    OS_SleepMs(10);
  }
}

int SendTargetResetMessage() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(39);
  return EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
}

// Drops what the host holds about the running target before a mode change: the selected core, the
// cached registers, the stop reason and the run state. The state is set to kSysDown here, so a
// change that is abandoned halfway leaves the system marked as down and not in its former mode.
void ResetHostView() {
  EmuSystemSettings& s = EMU_System();
  s.currentCore = 0;
  EMU_ResetRegisterSet();
  EMU_SetRegisterCacheValid(false);
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  EMU_ResetStopEvaluation();
  s.runState = 0;
  s.systemState = kSysDown;
  EMU_ClearStopReason();
  EMU_ClearRegisterBlockWritten();
}

}  // namespace

// ---- Target-reset handling ---------------------------------------------------------------------------

void EMU_AttachSteps() {
  EMU_System().currentCore = 0;
  EMU_ApplySystemSettings();
  EMU_AttachProcessorLayer();
}

// Carries out one mode change: reset the host's view, tell the back-end selected by the mode
// flags, wait while it answers 47, then record the new state and run the follow-up work and the
// event scripts. Returns 0, or -1 for the states that are not polled afterwards, or the failing
// status of an argument back-end. Fatal failures leave through EMU_RaiseLastError instead.
int EMU_HandleTargetReset(int kind) {
  EmuSystemSettings& s = EMU_System();
  const std::uint32_t start = OS_GetTimeMs();
  const ModeKind k = KindOf(kind);
  // Has to come before ResetHostView, which clears the run state and the stop reason.
  EMU_CompleteRunCondition();  // a change of the system mode or a reset ends a condition
  ResetHostView();
  s.targetResetArmed = k.armed;
  s.runState = k.runState;
  // Must follow the assignment from the table, whose row for kind 18 says 1. The register read for
  // kind 18 further down tests this value.
  if (kind == 18 && Any(kEmuModePlugin)) s.runState = 0;
  std::uint8_t sub = k.sub;
  // The GDB back-end has no separate "up": it connects as for an attach.
  if (kind == 11 && Any(kEmuModeGdb)) sub = 4;

  int status = 1;
  const std::uint32_t f = Flags();
  if (f & 0x2u) {
    // The memory mapper switches its ROM modules itself.
    if (kind == 11 && EMU_SystemConfig().mapperHeader) {
      PollUntilReady();
      status = SendTargetResetMessage();
    } else if (kind == 11) {
      // Without a mapper header nothing is sent. As 148 is at least 128 and kind 11 has a non-zero
      // low byte, the status is reported below and then raised, with the system left down.
      status = 148;
    }
  } else if (f & 0x1u) {
    // Mapper modules only: the ROM modules switch between host and target.
    ZOV_SetSystemMode(kind == 0 ? 0 : 3);
  } else if (f & kEmuModeNoController) {
    status = SendModeMessage(sub, k.byte10, false);
    // Sub 1 stands for kinds 2 and 3, sub 2 for kind 17. Status 24 counts as success here, as it
    // does after the branches, where it is turned into 1.
    if ((status == 1 || status == 24) && (sub == 1 || sub == 2)) PollUntilReady();
  } else if (f & kEmuModeSimulator) {
    // The built-in simulator starts and stops its core with the mode message.
    status = SendModeMessage(sub, k.byte10, false);
  } else if (f & kEmuModePlugin) {
    status = SendModeMessage(sub, k.byte10, true);
    if ((status == 1 || status == 24) && (sub == 1 || sub == 2)) PollUntilReady();
  } else if (f & kArgumentBackEnds) {
    status = SendModeMessage(sub, k.byte10, true);
    if (status == 24) status = 1;
    if (status != 1) {
      // The change did not happen: the system stays as the failure left it.
      // A fatal status (no connection, no server) abandons the command
      // that wanted the system up, so that a script sees it fail.
      s.runState = 0;
      EMU_ReportError(status);
      // The low byte is zero for kinds 0 and 256, so a failure while going down is only shown and
      // never raised; the caller can still finish taking the system down.
      if (status >= 128 && (kind & 0xFF) != 0) EMU_RaiseLastError();
      EMU_ShowLastError();
      // Returns before the state, the follow-up steps and the events are touched. ResetHostView
      // has already set kSysDown, so that is the state that remains, and neither SYSUP nor SYSDOWN
      // runs.
      return status;
    }
  }
  if (status == 24) status = 1;
  if (status != 1) EMU_ReportError(status);

  // Wait while the back-end waits for a target reset.
  while (status == 47 && static_cast<std::int32_t>(OS_GetTimeMs() - (start + kDeadlineMs)) < 0) {
    const std::uint32_t left = start + kDeadlineMs - OS_GetTimeMs();
    WIN_SetProgress(static_cast<int>(left / 150), "Waiting for target reset...");
    if (WIN_BreakFlag()) {
      // Takes the progress display away before the interrupt error is raised, because the normal
      // removal after the loop would not be reached.
      WIN_SetProgress(-1, nullptr);
      WIN_ErrInterrupted();
    }
    OS_SleepMs(100);
    status = SendModeMessage(k.sub, k.byte10, true);
    if (status == 24) status = 1;
    if (status != 1) EMU_ReportError(status);
  }
  WIN_SetProgress(-1, nullptr);

  // Status 6 passes as quietly as 1. Other statuses below 128 are shown but do not stop the
  // change; from 128 on they end it, unless the kind is 0 or 256, where the way down is completed
  // regardless.
  if (status != 1 && status != 6) {
    if (status < 128) {
      EMU_ShowLastError();
    } else if ((kind & 0xFF) != 0) {
      s.systemState = kSysDown;
      s.runState = 0;
      EMU_RaiseLastError();
    }
  }
  // Set only now, after the back-end has answered. The standBy flag is cleared with it, so a
  // caller that wants the flag must set it after this function returns.
  s.systemState = k.stateAfter;
  EMU_SystemConfig().standBy = false;

  // Only the choice of follow-up steps uses the effective kind; the state above and the events
  // below go by the kind that was asked for. The mapper test comes second and so overrides 18:
  // kind 1 then does no follow-up work at all.
  int effective = kind;
  if (Any(0x4000u) && kind != 0) effective = 18;
  if ((f & kEmuModeMapper) && kind == 1) effective = 0;
  switch (effective) {
    // These kinds take the start time but neither read registers nor attach.
    case 2:
    case 3:
      EMU_SetRegisterBlockWritten(true);
      EMU_ReadRunTimeTick();
      EMU_RecordStartTime();
      break;
    case 1:
    case 17:
      EMU_SetRegisterBlockWritten(true);
      EMU_AttachSteps();
      EMU_NotifyRunStateChange(11);
      EMU_ReadRunTimeTick();
      EMU_RecordStartTime();
      break;
    case 18:
      if (Any(kEmuModePlugin) || Any(kArgumentBackEnds)) {
        EMU_SetRegisterBlockWritten(true);
      } else {
        EMU_SetRegisterBlockWritten(false);
        EMU_PrepareCoreAfterStop();
      }
      // Kind 18 starts with run state 1, so registers are normally not read. The run state is 0 in
      // plugin mode, through the exception near the top, and also when kind 11 was redirected here
      // by the 0x4000 bit, since its own row says 0.
      if (s.runState == 0) EMU_ReadRegisters();
      EMU_AttachSteps();
      break;
    case 0:
    case 256:
      break;
    default:
      EMU_ReadRunTimeTick();
      EMU_SetRegisterBlockWritten(true);
      EMU_ReadRegisters();
      EMU_AttachSteps();
      EMU_RemoveSoftwareBreakpoints(1);
      break;
  }
  // Kind 1 counts as down for the scripts although its state is not kSysDown. The events run after
  // the state is set, so a script started by them sees the new mode.
  if (kind != 0 && kind != 256 && kind != 1) {
    EMU_NoteSystemUp();
    ZEV_RunEventAction("SYSUP");
  } else {
    ZEV_RunEventAction("SYSDOWN");
  }
  EMU_Apu().notifyChange();
  // These two states are left without a status poll; the -1 tells the caller that none was made.
  if (s.systemState == kSysStandBy || s.systemState == 3) return -1;
  EMU_PollStatus(0);
  return 0;
}

// Entry point for mode changes from commands, resets and detection. It settles the two StandBy
// cases itself, takes a running system down first where needed, and only then applies the settings
// and calls EMU_HandleTargetReset. The result of that call is not passed on; callers look at the
// system state.
void EMU_ChangeSystemMode(int kind) {
  EmuSystemSettings& s = EMU_System();
  s.systemLock = false;
  EMU_Flash().clearProgramState();  // every flash programming mode ends with the system mode
  // StandBy requested while the system is up sends nothing to the target. It only marks the state,
  // and the target keeps running in its present mode.
  if (s.systemState != kSysDown && kind == kSysStandBy) {
    s.systemState = kSysUpFromStandBy;
    EMU_SystemConfig().standBy = true;
    return;
  }
  if (kind == kSysUpFromStandBy) {
    // Up, then watched for a loss of the target power as StandBy does; a
    // change that leaves the system down stays down.
    if (s.systemState == kSysDown) EMU_ChangeSystemMode(kSysUp);
    // Tested again because the nested change may have failed. The flag is set after that change,
    // since EMU_HandleTargetReset clears it.
    if (s.systemState != kSysDown) {
      s.systemState = kSysUpFromStandBy;
      EMU_SystemConfig().standBy = true;
    }
    return;
  }
  // Going from one mode to another passes through kind 0, so the new mode starts from a target
  // that is down. Attach and NoDebug skip this step and leave the target undisturbed by a
  // take-down.
  if (s.systemState != kSysDown && kind != kSysAttach && kind != kSysNoDebug) {
    EMU_HandleTargetReset(0);
    // The target hardware settles after it was taken down; the simulator
    // and a GDB server, which answered the change, have nothing to settle.
    if (!Any(kEmuModeSimulator | kEmuModeGdb)) OS_SleepMs(200);
  }
  // The pending image and the settings must reach the back-end before the mode message that makes
  // use of them.
  EMU_DownloadPendingImage(0);
  EMU_ApplySystemSettings();
  EMU_HandleTargetReset(kind);
}

int EMU_CmdSystemMode(std::uintptr_t mode) {
  CBF_EndOfArgs();
  EMU_ChangeSystemMode(static_cast<int>(mode));
  EMU_PollStatus(0);
  WIN_StateMessage("emulation mode: " + EMU_SystemModeName());
  return 1;
}

// Takes the system down once, even if something that runs during the change, such as a SYSDOWN
// script, asks for it again: the nested call finds downRunning set and returns.
void EMU_SystemDown() {
  if (Any(0x40)) {
    EMU_AltSystemDown();
    return;
  }
  EmuSystemConfig& c = EMU_SystemConfig();
  if (c.downRunning) return;
  c.downRunning = true;
  EMU_ForgetDownloadedImage();
  // Nothing is known of the target power while the system is down.
  EMU_HardwareStatus().powerReported = false;
  try {
    EMU_ChangeSystemMode(0);
  } catch (...) {
    // The flag has to be cleared on an error too. If it stayed set, every later call would return
    // at once and the system could not be taken down this way again.
    c.downRunning = false;
    throw;
  }
  c.downRunning = false;
}

// ---- CONFIG ---------------------------------------------------------------------------------------------

namespace {

enum ChainCount : std::uintptr_t { kIrPre, kIrPost, kDrPre, kDrPost };

// Returns a reference, so the command can assign straight to the setting that its table row
// selects. kDrPost is served by the default case.
std::int32_t& CountOf(std::uintptr_t which) {
  EmuSystemConfig& c = EMU_SystemConfig();
  switch (which) {
    case kIrPre: return c.irPre;
    case kIrPost: return c.irPost;
    case kDrPre: return c.drPre;
    default: return c.drPost;
  }
}

// Sets one of the four scan chain counts. An empty argument leaves the count as it is and sends
// nothing.
int CmdScanChainCount(std::uintptr_t which) {
  CBF_SkipBlanks();
  // The cursor is noted before and after the argument to get back the text as typed. Blanks are
  // skipped first, so that a minus sign is found at index 0 by the check below.
  const std::size_t from = CBF_ParseCursor();
  const int type = CBF_ValueArg(" <bits> ");
  const std::size_t to = CBF_ParseCursor();
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return 1;
  const std::int64_t value = static_cast<std::int64_t>(CBF_ArgResult().value);
  const std::string typed(CBF_ParseText() + from, CBF_ParseText() + to);
  // A plain number (digits, maybe a sign) was read in the default radix.
  bool plain = !typed.empty();
  for (std::size_t i = 0; i < typed.size() && plain; ++i) {
    const char ch = typed[i];
    if (ch == ' ' || ch == '\t') continue;
    if (!(ch >= '0' && ch <= '9') && !(i == 0 && ch == '-')) plain = false;
  }
  // Values from -9 to 9 read the same in either radix and need no warning. With a hexadecimal
  // default, "12" gives 18 and warns, while "12." holds a dot, is not plain and stays silent.
  if (plain && CBF_RadixMode() != 10 && (value > 9 || value < -9))
    WIN_Warning("!!Value without '.' interpreted as hexadecimal number");
  CountOf(which) = static_cast<std::int32_t>(value);
  EMU_ApplyConfigChange();
  return 1;
}

int CmdConfigOnOff(std::uintptr_t which) {
  EmuSystemConfig& c = EMU_SystemConfig();
  std::uint8_t* flag = which == 0 ? &c.triState : &c.slave;
  // The parser works on a copy, so the setting changes only once the argument has been read
  // successfully.
  std::uint8_t value = *flag;
  CBF_LastOnOff(&value);
  *flag = value;
  EMU_ApplyConfigChange();
  return 1;
}

// Reads an optional number and checks it against low and high, both inclusive. A missing argument
// returns absent without a check. The comparison is made in signed 64 bits, so -1 is refused as
// too small and does not turn into a large unsigned number. The error calls must not return, as
// the value is used right after them.
std::uint32_t RangeValue(const char* label, std::uint32_t absent, std::uint32_t low, std::uint32_t high) {
  const int type = CBF_ValueArg(label);
  if (type == static_cast<int>(kParEmpty)) return absent;
  const std::int64_t v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v < static_cast<std::int64_t>(low)) CBF_ErrValueTooSmall();
  if (v > static_cast<std::int64_t>(high)) CBF_ErrValueTooLarge();
  return static_cast<std::uint32_t>(v);
}

int CmdTapState(std::uintptr_t) {
  EmuSystemConfig& c = EMU_SystemConfig();
  // The present value serves as the default, so the command without an argument keeps the state
  // and just applies the settings again.
  const std::uint32_t v = RangeValue(" <state> ", c.tapState, 0, 15);
  CBF_EndOfArgs();
  c.tapState = static_cast<std::uint8_t>(v);
  EMU_ApplySystemSettings();
  return 1;
}

int CmdTckLevel(std::uintptr_t) {
  EmuSystemConfig& c = EMU_SystemConfig();
  const std::uint32_t v = RangeValue(" <level> ", c.tckLevel, 0, 1);
  CBF_EndOfArgs();
  c.tckLevel = static_cast<std::uint8_t>(v);
  EMU_ApplySystemSettings();
  return 1;
}

int CmdCore(std::uintptr_t) {
  EmuSystemConfig& c = EMU_SystemConfig();
  // Both numbers default to 1 and not to their present values: "CORE 2" selects core 2 of chip 1
  // even if another chip was set before.
  const std::uint32_t core = RangeValue(" <core> ", 1, 1, 254);
  const std::uint32_t chip = RangeValue(" <chip> ", 1, 1, 254);
  CBF_EndOfArgs();
  c.coreNumber = core;
  c.chipNumber = chip;
  // A name chosen earlier would no longer belong to the numbers just entered.
  c.coreName.clear();
  EMU_SendCpuRecord();
  EMU_ApplySystemSettings();
  EMU_SendConnectionSettings(0);
  return 1;
}

int CmdInstanceNr(std::uintptr_t) {
  const int type = CBF_ValueArg(" <number> ");
  CBF_EndOfArgs();
  // -1 stands for no instance number.
  EMU_SystemConfig().instanceNr =
      type == static_cast<int>(kParEmpty) ? -1 : static_cast<std::int32_t>(CBF_ArgResult().value);
  EMU_ApplySystemSettings();
  return 1;
}

int SetStm(std::uintptr_t value) {
  CBF_EndOfArgs();
  EMU_SystemConfig().stm = static_cast<std::uint8_t>(value);
  EMU_ApplyConfigChange();
  return 1;
}

int SetConnector(std::uintptr_t value) {
  CBF_EndOfArgs();
  EMU_SystemConfig().connector = static_cast<std::uint8_t>(value);
  EMU_ApplyConfigChange();
  return 1;
}

int SetDebugPort(std::uintptr_t value) {
  CBF_EndOfArgs();
  // The table rows pass 1 and 2, which are stored as 5 and 6.
  EMU_SystemConfig().debugCable = value == 1 ? 5 : 6;
  EMU_ApplyConfigChange();
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The number in each row is handed to SetStm and stored unchanged, so it is the setting itself and
// not just a position in the table.
CommandEntry g_stmTable[] = {
    {kCmdKeyword, "NONE", nullptr, "  NONE   ", 0, &SetStm, nullptr},
    {kCmdKeyword, "RAW", nullptr, "   RAW   ", 1, &SetStm, nullptr},
    {kCmdKeyword, "XTIV2", nullptr, "  XTIv2  ", 2, &SetStm, nullptr},
    {kCmdKeyword, "SDTI", nullptr, "  SDTI   ", 3, &SetStm, nullptr},
    {kCmdKeyword, "STP", nullptr, "   STP   ", 4, &SetStm, nullptr},
    kEnd,
};

CommandEntry g_connectorTable[] = {
    {kCmdKeyword, "MIPI34", nullptr, " MIPI34  ", 0, &SetConnector, nullptr},
    {kCmdKeyword, "MIPI20T", nullptr, " MIPI20T ", 1, &SetConnector, nullptr},
    kEnd,
};

CommandEntry g_debugPortTable[] = {
    {kCmdKeyword, "DEBUGCABLEA", nullptr, "DebugCableA", 1, &SetDebugPort, nullptr},
    {kCmdKeyword, "DEBUGCABLEB", nullptr, "DebugCableB", 2, &SetDebugPort, nullptr},
    kEnd,
};

// Lets the keyword follow either a dot or a blank, as in STM.RAW and STM RAW. Both forms search
// the same table, which arrives packed in the command's value.
int ConfigKeyword(std::uintptr_t table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(table);
  return CBF_Keyword(CBF_ValueTable(table));
}

int CmdConfigState(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_OpenConfigWindow();
  return 1;
}

// Asks the back-end for its cores, stores them in the configuration and prints them. The system is
// switched to kind 256 first, even when the back-end turns out to have no such list.
int CmdListCore(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ChangeSystemMode(256);
  if (!Any(0x2000000u)) return 1;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(13);
  m->bytes[kEmuCore] = EMU_System().currentCore;
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16 + 0x3C00), 16);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  // Three zero-terminated texts per core, ended by an empty text; nothing
  // beyond the reply is read.
  EmuSystemConfig& c = EMU_SystemConfig();
  // Cleared only after a successful reply, so a failed request keeps the former list.
  c.cores.clear();
  const std::size_t end = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  std::size_t at = 0;
  // Reads one text and moves past its terminator; false means an empty text or the end of the
  // reply. Text beyond 256 characters is dropped, but the cursor still runs to the terminator, so
  // the next text starts at the right place.
  auto next = [&](std::string& out) {
    out.clear();
    if (at >= end) return false;
    while (at < end && m->Payload()[at] != 0) {
      if (out.size() < 256) out.push_back(static_cast<char>(m->Payload()[at]));
      ++at;
    }
    ++at;
    return !out.empty();
  };
  while (c.cores.size() < 100) {
    EmuListedCore core;
    // Only an empty first text ends the list; an empty core or instance is kept. The bytes a 0 b 0
    // c 0 0 give one entry: the cursor goes 0, 2, 4, 6, and the zero at 6 stops the loop.
    if (!next(core.simulation)) break;
    next(core.core);
    next(core.instance);
    c.cores.push_back(core);
  }
  char line[128];
  std::snprintf(line, sizeof line, "%-32s%-32s%s", "simulation", "core", "instance");
  AREA_PrintString(0, line);
  for (const EmuListedCore& core : c.cores) {
    // Cutting at 31 in a column of 32 leaves a blank between the columns. The longest line has 32
    // + 32 + 60 = 124 characters and fits the buffer.
    std::snprintf(line, sizeof line, "%-32.31s%-32.31s%.60s", core.simulation.c_str(), core.core.c_str(),
                  core.instance.c_str());
    AREA_PrintString(0, line);
  }
  return 1;
}

}  // namespace

// The number in a row is passed to its handler, which lets one function serve several rows: a
// ChainCount for the scan chain counts, a choice of flag for TriState and Slave, and a packed
// keyword table for STM, CONNECTOR and DEBUGPORT.
CommandEntry EMU_SystemConfigTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdConfigState, "emu:sys.config.state"},
    {kCmdSubCommand, "IRPRE", nullptr, "  IRPRE  ", kIrPre, &CmdScanChainCount, "emu:sys.config.irpre"},
    {kCmdSubCommand, "IRPOST", nullptr, " IRPOST  ", kIrPost, &CmdScanChainCount, "emu:sys.config.irpost"},
    {kCmdSubCommand, "DRPRE", nullptr, "  DRPRE  ", kDrPre, &CmdScanChainCount, "emu:sys.config.drpre"},
    {kCmdSubCommand, "DRPOST", nullptr, " DRPOST  ", kDrPost, &CmdScanChainCount, "emu:sys.config.drpost"},
    {kCmdSubCommand, "TS", "TRISTATE", "TriState ", 0, &CmdConfigOnOff, "emu:sys.config.tristate"},
    {kCmdSubCommand, "SLAVE", nullptr, "  Slave  ", 1, &CmdConfigOnOff, "emu:sys.config.slave"},
    {kCmdSubCommand, "TAPS", "TAPSTATE", "TAPState ", 0, &CmdTapState, "emu:sys.config.tapstate"},
    {kCmdSubCommand, "TCKL", "TCKLEVEL", "TCKLevel ", 0, &CmdTckLevel, "emu:sys.config.tcklevel"},
    {kCmdSubCommand, "CORE", nullptr, "  CORE   ", 0, &CmdCore, "emu:sys.config.core"},
    {kCmdSubCommand, "STM", nullptr, "   STM   ", CBF_TableValue(g_stmTable), &ConfigKeyword, "emu:sys.config.stm"},
    {kCmdSubCommand, "CONNECTOR", nullptr, "CONNECTOR", CBF_TableValue(g_connectorTable), &ConfigKeyword,
     "emu:sys.config.connector"},
    {kCmdSubCommand, "DEBUGPORT", nullptr, "DEBUGPORT", CBF_TableValue(g_debugPortTable), &ConfigKeyword,
     "emu:sys.config.debugport"},
    {kCmdSubCommand, "INR", "INSTANCENR", "InstanceNR", 0, &CmdInstanceNr, "emu:sys.config.inr"},
    {kCmdSubCommand, "TISTMBASE", nullptr, "TISTMBASE", 0, &EMU_CmdTraceModuleBase, "emu:sys.config.tistmbase"},
    {kCmdSubCommand, "SDTIBASE", nullptr, "SDTIBASE ", 1, &EMU_CmdTraceModuleBase, "emu:sys.config.sdtibase"},
    {kCmdSubCommand, "TIOCPBASE", nullptr, "TIOCPBASE", 2, &EMU_CmdTraceModuleBase, "emu:sys.config.tiocpbase"},
    {kCmdSubCommand | kCmdLocked, "LISTCORE", nullptr, "ListCORE ", 0, &CmdListCore, "emu:sys.config.listcore"},
    // The counts of other processor families: refused in this build.
    {kCmdSubCommand | kCmdDisabled, "ETBIRPRE", nullptr, "ETBIRPRE ", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "ETBIRPOST", nullptr, "ETBIRPOST", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "ETBDRPRE", nullptr, "ETBDRPRE ", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "ETBDRPOST", nullptr, "ETBDRPOST", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "DAPIRPRE", nullptr, "DAPIRPRE ", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "DAPIRPOST", nullptr, "DAPIRPOST", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "DAPDRPRE", nullptr, "DAPDRPRE ", 0, nullptr, nullptr},
    {kCmdSubCommand | kCmdDisabled, "DAPDRPOST", nullptr, "DAPDRPOST", 0, nullptr, nullptr},
    kEnd,
};

void EMU_ApplyConfigChange() {
  EMU_ApplySystemSettings();
  EMU_SendConnectionSettings(0);
}

// ---- DETECT -----------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kDetectDevice = 1;  // a device record
constexpr std::size_t kDetectDevicesMax = 20;
constexpr std::size_t kDetectNameMax = 100;

// The entries of the reply tree: device records (the first 20 are kept)
// and the two further words.
void ReadDetectedDevices(const std::uint8_t* tree, std::uint32_t size, bool idCodes) {
  EmuSystemConfig& c = EMU_SystemConfig();
  PackageTreeReaderLevel r;
  for (int more = PKG_InitReaderLevel(r, tree, size); more; more = PKG_NextEntry(r)) {
    if (r.entryType == kDetectDevice) {
      // Continues and does not break, because the two further words may come after surplus device
      // records.
      if (c.detected.size() >= kDetectDevicesMax) continue;
      EmuDetectedDevice d;
      // The reads advance through the entry, so their order is the layout of the record and must
      // not be changed.
      for (std::uint32_t& w : d.words) w = PKG_ReadU32(r);
      d.word = PKG_ReadU32(r);
      PKG_ReadByte(r, d.flags[0]);
      PKG_ReadByte(r, d.flags[1]);
      char name[kDetectNameMax + 1];
      PKG_ReadString(r, name, kDetectNameMax);
      d.name = name;
      // Placed after the limit check, so one pass adds at most 20 ID codes as well.
      if (idCodes) c.idCodes.push_back(d.words[0]);
      c.detected.push_back(std::move(d));
    } else if (r.entryType == 2 || r.entryType == 3) {
      // Types 2 and 3 go to elements 0 and 1.
      c.detectExtra[r.entryType - 2] = PKG_ReadU32(r);
    }
  }
}

}  // namespace


// Runs a chain detection and replaces the stored device list with its result. The system goes to
// kind 256 first. Back-ends without the needed mode bits return 1 and leave the former results in
// place.
int EMU_DetectChain(int kind) {
  EMU_ChangeSystemMode(256);
  if (!Any(0x800020u)) return 1;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(12);
  m->bytes[kEmuCore] = EMU_System().currentCore;
  m->SetWord(144, static_cast<std::uint32_t>(kind));
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(148, 16 + 0x3C00), 16);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  EmuSystemConfig& c = EMU_SystemConfig();
  c.detected.clear();
  // The ID codes are refreshed by kind 2 alone; other kinds replace the device list but keep the
  // codes found earlier.
  if (kind == 2) c.idCodes.clear();
  // Items of 32-bit words: 0 skips itself and the next word; 1 starts the
  // package tree, which runs to the end of the reply.
  const std::size_t end = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  // The condition guarantees four readable bytes and keeps the tree size below from going
  // negative. With the words 0, x, 1 the position goes from 0 to 8, and the tree starts at 12.
  for (std::size_t at = 0; at + 4 <= end;) {
    const std::uint32_t word = LoadU32LE(m->Payload() + at);
    if (word == 0) {
      at += 8;
    } else if (word == 1) {
      ReadDetectedDevices(m->Payload() + at + 4, static_cast<std::uint32_t>(end - at - 4), kind == 2);
      break;
    } else {
      at += 4;
    }
  }
  return 1;
}

// ---- RESet and RESetTarget ----------------------------------------------------------------------------

void EMU_ResetSystem(int mode) {
  if (Any(0x40)) {
    EMU_AltReset(mode);  // the alternate system resets itself
    return;
  }
  EMU_SystemRootRows[0].value = CBF_TableValue(EMU_SystemTable);
  // Done while the old settings are still in force, since the mode message depends on the back-end
  // they select.
  if (EMU_System().systemState != kSysDown) EMU_SystemDown();
  EmuSystemConfig& c = EMU_SystemConfig();
  // Saved before the settings are reset and put back for modes 0 and 4 only; other modes keep the
  // defaults. This must be finished before EMU_SetupCpu, which works on the CPU number.
  const std::uint16_t cpu = EMU_CpuNumber();
  const std::uint32_t chip = c.chipNumber;
  const std::uint32_t core = c.coreNumber;
  EMU_ResetSystemSettings();
  EMU_Flash().reset();
  EMU_Tasks().resetAll();
  EMU_Apu().reset();
  if (mode == 0 || mode == 4) {
    EMU_SetCpuNumber(cpu);
    EMU_SystemConfig().chipNumber = chip;
    EMU_SystemConfig().coreNumber = core;
  }
  EMU_SetupCpu();
  EMU_SetupBreakpointHooks(0);
  EMU_SelectMessageEntry(EMU_ModeFlags());
  // Terminals: defaults of the back-end now selected, every terminal closed.
  TERM_ResetDefaults();
  // Trace methods: the general reset (FDX channels keep their windows).
  EMU_Trace().resetAll();
  EMU_Tools().counterReset();
  EMU_DownloadPendingImage(0);
  EMU_SendCpuRecord();
  // A second take-down, sent without looking at the state: the message entry has been selected
  // anew since the first one, and the back-end now in use is to be down as well.
  EMU_SystemDown();
  EMU_BuildCpuList();
  EMU_SetupCpu();
  EMU_SetupBreakpointHooks(0);
}

// Resets the target in one of two ways. Back-ends with a reset message get it if the system is up
// and stay in their mode; otherwise the system is brought up anew, which takes a running one down
// first.
void EMU_ResetTarget() {
  if (Any(0x40)) {
    EMU_AltResetTarget();
    return;
  }
  if (Any(0x6542000u) && EMU_System().systemState != kSysDown) {
    EMU_System().currentCore = 0;
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(19);
    m->SetSub(0);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
    // A failure is raised here, so neither the reset mark nor the "target reset" message follows.
    if (status != 1) {
      EMU_ReportError(status);
      EMU_RaiseLastError();
    }
    // The reset changed the registers on the target, so the host's copies must not be used any
    // more.
    EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  } else {
    EMU_ChangeSystemMode(kSysUp);
    EMU_PollStatus(0);
    EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  }
  EMU_TargetResetSeen() = true;  // from now on HLL steps outside line information step one instruction
  WIN_Message("target reset");
}

void EMU_SendSystemReset() {
  if (!Any(0x1d08260u)) return;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(23);
  // The status is dropped on purpose of the call's form: a refused system reset is not reported to
  // the user.
  EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
}

// ---- Events of the target --------------------------------------------------------------------------------

void EMU_MonitorTargetPower() {
  EmuSystemConfig& c = EMU_SystemConfig();
  EmuTargetStatus& target = EMU_TargetStatus();
  // The target power is state bit 1 of the status poll.
  const bool power = (target.stateBits & 0x2u) != 0;
  // A change of power and a change of the reset lines are not handled in the same call. While the
  // power is changing the lines are left alone and looked at on a later call.
  if (EMU_HardwareStatus().powerReported && (!c.powerKnown || power != c.powerOn)) {
    const bool wasKnown = c.powerKnown;
    c.powerKnown = true;
    c.powerOn = power;
    // The first reading only sets the starting point. Without this test, connecting to a powered
    // target would run POWERUP although nothing had changed.
    if (wasKnown) {
      if (power) {
        // In StandBy the return of power starts kind 3 before the script runs, so the script finds
        // the change already made.
        if (EMU_System().systemState == kSysStandBy && Any(0x2u)) EMU_HandleTargetReset(3);
        ZEV_RunEventAction("POWERUP");
      } else {
        ZEV_RunEventAction("POWERDOWN");
      }
    }
  } else {
    const std::uint32_t lines = target.resetWord & 3u;
    // Compares only whether some line is active: 0 to 1 runs RESET, 1 to 3 does nothing, and 3 to
    // 0 is stored without an event.
    if ((lines != 0) != (c.resetLines != 0)) {
      c.resetLines = lines;
      if (lines != 0) ZEV_RunEventAction("RESET");
    }
  }
  // Bit 1 is used up by each look and must be set again to count next time; bit 0 is left as it
  // is.
  target.resetWord &= ~2u;
  // The trigger bus is polled only for a script that waits for it.
  const ScriptEvent* trigger = ZEV_FindEvent("TRIGGER");
  if (trigger && trigger->action != kZevActionNothing) {
    EMU_PollTrBusActivity();
    if (c.triggerFlag) {
      // Cleared before the action runs, so a script that leads back here does not fire the same
      // trigger twice.
      c.triggerFlag = false;
      ZEV_RunEventAction("TRIGGER");
    }
  }
  // Also drops a trigger that came while no script was waiting; otherwise a script installed later
  // would react to an old one.
  c.triggerFlag = false;
}

namespace {

// The order must match kLabels and kRows in EMU_SystemPopup, because the entry's index picks the
// command.
constexpr const char* kPopupCommands[] = {"SYS.M D", "SYS.M ND", "SYS.M A", "SYS.M U"};

void SystemPopupSelect(int index) {
  if (index >= 0 && index < 4) CBF_Execute(kPopupCommands[index]);
}

}  // namespace

// Kind 4 runs the SYS command and kind 1 fills the list; other kinds, or a missing list, return 0.
int EMU_SystemPopup(int kind, EmuPopupList* list) {
  if (kind == 4) return CBF_Execute("SYS");
  if (kind != 1 || !list) return 0;
  list->kind = 19;
  list->title = "System";
  list->entries.clear();
  const std::uint8_t state = EMU_System().systemState;
  // States above 4 mark Up, so a system reached by attaching is shown as Up too. Every other state
  // except NoDebug marks Down.
  const int checked = state > 4 ? 3 : state == kSysNoDebug ? 1 : 0;
  static constexpr const char* kLabels[] = {"Down", "NoDebug", "Attach", "Up"};
  static constexpr const char* kRows[] = {"DOWN", "NODEBUG", "ATTACH", "UP"};
  for (int i = 0; i < 4; ++i) {
    std::uint32_t flags = i == checked ? 44u : 12u;
    // NoDebug and Attach follow the locks of their SYStem.Mode keywords.
    const CommandEntry* row = CBF_FindByName(EMU_SystemModeTable, kRows[i]);
    // A keyword that is not found in the table does not lock its entry. Down and Up are never
    // locked here.
    if ((i == 1 || i == 2) && (Any(0x40) || (row && (row->flags & kCmdLocked)))) flags |= kCmdLocked;
    list->entries.push_back({flags, kLabels[i], i, &SystemPopupSelect});
  }
  // The entry without a handler closes the list.
  list->entries.push_back({0, "", 0, nullptr});
  return 1;
}

// The module-bus driver's USE= and CORE= settings.
std::uint32_t EMU_ConfiguredUseMask() { return DRV_TorvixUseMask(); }
int EMU_ConfiguredCoreCount() { return static_cast<int>(DRV_TorvixCoreNumber()); }
