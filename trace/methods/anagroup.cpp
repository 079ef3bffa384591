// The Analyzer command group (see anagroup.h): the tables, the set-up and
// run commands and the locking rules.
#include "trace/methods/anagroup.h"
#include "trace/trigger/zhta.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "trace/core/tracesave.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "trace/analyzer/anadownload.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anafocus.h"
#include "trace/methods/focuswin.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/codeextract.h"
#include "trace/stat/istat.h"
#include "trace/tracecore.h"
#include "tools/profwin.h"

namespace {

// The bit of the analyzer state that PointCells tests to see whether a loaded file is shown.
constexpr std::uint8_t kFileShown = 0x10;
constexpr int kTraceFileKind = 6;  // ".ad"

// The cells the trace slots point at while the analyzer is the method.
struct GroupState {
  TraceObject* busCell = nullptr;
  TraceObject* flowCell = nullptr;
  TraceObject* fileCell = nullptr;
  TraceObject* htCell = nullptr;
  bool viaTrace = false;  // set by the Trace dispatch for the call
  bool lastViaTrace = false;
  bool configOption = false;
  bool stateHt = false;
};
GroupState g_grp;
// Assigns in place, so slots that point at the cells stay valid; the cells themselves are null
// until PointCells runs again.
void Reset() { g_grp = GroupState{}; }
KvnResetRegistration g_reset(&Reset);

AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerSettings& S() { return ANA_Settings(); }
AnalyzerHardware& H() { return ANA_Hardware(); }

// The analyzer's objects: the LOAD object stands for the recording while a
// loaded file is shown.
void PointCells() {
  g_grp.busCell = (A().state & kFileShown) ? &ANA_LoadObject() : static_cast<TraceObject*>(&ANA_Source());
  g_grp.flowCell = (A().state & kFileShown) ? nullptr : &ANA_FlowView();
  g_grp.fileCell = &ANA_FileObject();
  g_grp.htCell = nullptr;
}

// The slots hold the addresses of cells in g_grp, not the objects. A later PointCells call can
// therefore switch the bus and current view between recording and loaded file without setting
// those slots again. Both share one cell, so they change together.
void SelectAnalyzer() {
  PointCells();
  TRACE_BusSlot = &g_grp.busCell;
  TRACE_CurrentSlot = &g_grp.busCell;
  TRACE_FlowSlot = g_grp.flowCell ? &g_grp.flowCell : nullptr;
  TRACE_CtsSlot = &g_grp.fileCell;
  TRACE_HtSlot = nullptr;
}

int MethodState() { return A().state; }

void Lock(CommandEntry* table, const char* name, bool on) { CBF_LockKeyword(table, name, on ? 1 : 0); }
void Hide(CommandEntry* table, const char* name, bool on) { CBF_DisableKeyword(table, name, on ? 1 : 0); }

// Sets the flag bits of the rows with the given short name whose softkey
// label is (or is not) given: the table holds two rows named "P" and two
// named "PRESTORE".
void FlagRows(CommandEntry* table, const char* longName, bool withLabel, std::uint32_t bits, bool on) {
  // Compares the long name, and the short name only in rows without a long one. "PRESTORE" thus
  // matches the labelled P row and the unlabelled PRESTORE row, and withLabel picks between them.
  // The walk stops at a row whose flags are 0, so the bits passed in must not be the only ones a
  // row has.
  for (CommandEntry* e = table; e->flags; ++e) {
    const char* name = e->longName ? e->longName : e->shortName;
    if (!name || std::strcmp(name, longName) != 0) continue;
    if ((e->label != nullptr) != withLabel) continue;
    if (on) e->flags |= bits;
    else e->flags &= ~bits;
  }
}

// ---- Mode sub-tables --------------------------------------------------------------------------

enum ModeFlag : std::uintptr_t { kFlagPrestore, kFlagSlave, kFlagPrePost, kFlagMasterBreak, kFlagSlaveBreak,
                                 kFlagPostTrace, kFlagHtDiagnosis };

// Maps a row value to its settings byte. Values without a case of their own end at htDiagnosis, so
// a new ModeFlag needs its own case.
std::uint8_t* FlagCell(std::uintptr_t flag) {
  switch (flag) {
    case kFlagPrestore: return &S().prestore;
    case kFlagSlave: return &S().slave;
    case kFlagPrePost: return &S().prePost;
    case kFlagMasterBreak: return &S().masterBreak;
    case kFlagSlaveBreak: return &S().slaveBreak;
    case kFlagPostTrace: return &S().postTrace;
    default: return &S().htDiagnosis;
  }
}

int ModeStorage(std::uintptr_t value) {
  // The arguments are checked before the analyzer is touched, so a line with extra text doesn't
  // stop a running recording. The other mode handlers keep the same order.
  CBF_EndOfArgs();
  ANA_Off();
  // The mode changes only after the analyzer is off, and the initialisation follows so that no
  // records taken in the old mode remain under the new one.
  A().mode = static_cast<int>(value);
  ANA_UpdateState();
  ANA_Init();
  ANA_MarkDisplays();
  return 1;
}

int ModeTraceType(std::uintptr_t value) {
  CBF_EndOfArgs();
  ANA_Off();
  ANA_Init();
  S().traceType = static_cast<int>(value);
  ANA_MarkDisplays();
  ANA_UpdateState();
  // The trace type decides more than the storage mode does, so the method is selected again here,
  // which ModeStorage and ModeHtValue leave out.
  TRACE_SelectMethod(-1);
  return 1;
}

int ModeHtValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  ANA_Off();
  ANA_Init();
  S().htMode = static_cast<std::uint8_t>(value);
  ANA_MarkDisplays();
  ANA_UpdateState();
  return 1;
}

int ModeFlagRow(std::uintptr_t value) {
  // Starts from the present value, which the argument parser may overwrite; the cell is written
  // only after parsing succeeded and the analyzer is off.
  std::uint8_t on = *FlagCell(value);
  CBF_LastOnOff(&on);
  ANA_Off();
  *FlagCell(value) = on;
  ANA_MarkDisplays();
  ANA_UpdateState();
  if ((value == kFlagPrestore || value == kFlagPostTrace) && (H().features & 0x440)) {
    // Half depth applies only when prestore is on and feature 0x400 is present. With feature 0x40
    // alone, prestore on still gives full depth. Switching posttrace also comes through here, but
    // the choice depends on prestore.
    ANA_SetTraceDepth(S().prestore && (H().features & 0x400) ? S().halfDepth : S().fullDepth);
    ANA_Init();
  }
  // Derived from the slave setting and refreshed after every flag row, so the mask can't drift
  // from the setting.
  S().slaveRecordMask = S().slave ? 2 : 0;
  return 1;
}

}  // namespace

// The rows other than OFF start locked; ANA_UpdateAnalyzerCommands unlocks them when the HT unit
// is there. The row value is stored unchanged in htMode.
CommandEntry ANA_HtModeTable[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &ModeHtValue, nullptr},
    {kCmdKeyword | kCmdLocked, "T", "TRACE", "  Trace  ", 1, &ModeHtValue, nullptr},
    {kCmdKeyword | kCmdLocked, "P", "PRESTORE", "Prestore ", 2, &ModeHtValue, nullptr},
    {kCmdKeyword | kCmdLocked, "S", "SELECTIVE", "Selective", 3, &ModeHtValue, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The meaning of the value depends on the handler: a storage mode for ModeStorage, a ModeFlag for
// ModeFlagRow, a trace type for ModeTraceType. Several names lead to one setting, for example
// PRESTORE and POSTSTORE both switch kFlagPrestore. ANA_UpdateAnalyzerCommands finds rows by name
// and by whether they have a label, so changing either here must be matched there.
CommandEntry ANA_ModeTable[] = {
    {kCmdCommand, "F", "FIFO", "  Fifo   ", 0, &ModeStorage, "emu:a.m.f"},
    {kCmdCommand, "S", "STACK", "  Stack  ", 1, &ModeStorage, "emu:a.m.s"},
    {kCmdCommand | kCmdDisabled, "L", "LEASH", "  Leash  ", 2, &ModeStorage, "emu:a.m.l"},
    {kCmdCommand, "P", "PRESTORE", "Prestore ", kFlagPrestore, &ModeFlagRow, "emu:a.m.p"},
    {kCmdCommand, "SLAVE", nullptr, "  SLAVE  ", kFlagSlave, &ModeFlagRow, "emu:a.m.slave"},
    {kCmdCommand, "PP", "PREPOST", " PrePost ", kFlagPrePost, &ModeFlagRow, "emu:a.m.pp"},
    {kCmdCommand | kCmdLocked, "MB", "MASTERBRK", "MasterBrk", kFlagMasterBreak, &ModeFlagRow, "emu:a.m.mb"},
    {kCmdCommand | kCmdLocked, "SB", "SLAVEBRK", "SlaveBrk ", kFlagSlaveBreak, &ModeFlagRow, "emu:a.m.sb"},
    {kCmdCommand, "PRESTORE", nullptr, nullptr, kFlagPrestore, &ModeFlagRow, "emu:a.m.p"},
    {kCmdCommand | kCmdDisabled, "P", "POSTSTORE", "Poststore", kFlagPrestore, &ModeFlagRow, "emu:a.m.p"},
    {kCmdCommand, "PRETRACE", nullptr, nullptr, kFlagPostTrace, &ModeFlagRow, nullptr},
    {kCmdCommand | kCmdDisabled, "PT", "POSTTRACE", "PostTrace", kFlagPostTrace, &ModeFlagRow, "emu:a.m.pt"},
    {kCmdCommand | kCmdDisabled, "BT", "BUSTRACE", "BusTrace ", 0, &ModeTraceType, "emu:a.m.bt"},
    {kCmdCommand | kCmdDisabled, "CT", "CLOCKTRACE", "ClockTrace", 1, &ModeTraceType, "emu:a.m.ct"},
    {kCmdCommand | kCmdDisabled, "FT", "FLOWTRACE", "FlowTrace", 2, &ModeTraceType, "emu:a.m.ft"},
    {kCmdCommand, "HT", nullptr, "   HT    ", 0, &ANA_CmdModeHt, "emu:a.m.ht"},
    {kCmdCommand, "B", "BUS", nullptr, 0, &ModeTraceType, nullptr},
    {kCmdCommand, "C", "CLOCK", nullptr, 1, &ModeTraceType, nullptr},
    {kCmdCommand, "FT", "FLOWT", nullptr, 2, &ModeTraceType, nullptr},
    {kCmdCommand, "HTDIAG", nullptr, nullptr, kFlagHtDiagnosis, &ModeFlagRow, nullptr},
    {kCmdCommand | kCmdDisabled, "PIPE", "PIPE", nullptr, 3, &ModeStorage, "emu:a.m.pipe"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

// Only sets the flag; ANA_CmdLoad clears it before parsing, otherwise CONFIG would carry over to
// the next load.
int OptConfig(std::uintptr_t) {
  g_grp.configOption = true;
  return 1;
}
CommandEntry g_loadOptions[] = {
    {kCmdOption, "C", "CONFIG", " Config  ", 0, &OptConfig, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int OptStateHt(std::uintptr_t) {
  g_grp.stateHt = true;
  return 1;
}
CommandEntry g_stateOptions[] = {
    {kCmdOption | kCmdLocked, "HT", nullptr, "   HT    ", 0, &OptStateHt, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The hidden keywords of the trigger-program compilers come with them.
CommandEntry g_programKeywords1[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

// Rows with these flags have a null handler in the table, so unlocking one also calls for a
// handler.
constexpr std::uint32_t kOther = kCmdSubCommand | kCmdLocked;  // a row another part of the system handles

}  // namespace

// Rows that share a handler are told apart by their value: ANA_CmdClock gets 0, 1 or 2,
// FOCUS_TestFocus 0, 2 or 4, and ANA_CmdLoad 0 for LOAD and 1 for FILE. SELFARM and AUTOTEST both
// pass 2 and so are the same setting. A nested row has another table as its value in place of a
// handler. The locks here are only starting values; ANA_UpdateAnalyzerCommands sets those that
// depend on the hardware.
CommandEntry ANA_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "STATE", "  state  ", 0, &ANA_CmdState, "emu:a."},
    {kOther, "L", "LIST", "  List   ", 0, nullptr, "emu:a.l"},
    {kOther, "LN", "LISTNESTING", "ListNesting", 0, nullptr, "emu:a.ln"},
    {kOther, "T", "TIMING", " Timing  ", 0, nullptr, "emu:a.t"},
    {kOther, "V", "VIEW", "  View   ", 0, nullptr, "emu:a.v"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:a.stat"},
    {kCmdSubCommand, "ISTAT", "ISTATISTIC", "ISTATistic", 0, &ISTAT_TraceGroup, "emu:a.istat"},
    {kOther, "C", "CHART", "  Chart  ", 0, nullptr, "emu:a.c"},
    {kOther, "PROC", "PROFILECHART", "PROfileChart", 0, nullptr, "emu:a.proc"},
    {kOther, "DRAW", nullptr, "  DRAW   ", 0, nullptr, "emu:a.draw"},
    {kCmdSubCommand, "COV", "COVERAGE", "COVerage ", 0, &TRACE_CoverageCommands, "emu:a.cov"},
    {kCmdSubCommand, "ECODE", "EXTRACTCODE", "ExtractCODE", 0, &COV_CmdExtractCode, "emu:a.ecode"},
    {kCmdSubCommand, "CPCODE", "COMPARECODE", "ComPareCODE", 1, &COV_CmdExtractCode, "emu:a.cpcode"},
    {kOther, "PROTO", "PROTOCOL", "PROTOcol ", 0, nullptr, "emu:a.proto"},
    {kCmdSubCommand, "PRO", "PROFILE", " PROfile ", 0, &PROF_CmdAnalyzer, "emu:a.pro"},
    {kOther, "G", "GET", "   Get   ", 0, nullptr, "emu:a.g"},
    {kOther, "CTS", nullptr, nullptr, 0, nullptr, "emu:a.cts"},
    {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &ANA_CmdMode, "emu:a.m"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &ANA_CmdSize, "emu:a.size"},
    {kCmdSubCommand, "PC", nullptr, "   PC    ", 0, &ANA_CmdPc, "emu:a.pc"},
    {kCmdSubCommand, "ACCESS", nullptr, " ACCESS  ", 0, &ANA_CmdAccess, "emu:a.access"},
    {kCmdSubCommand, "CLOCK", nullptr, "  CLOCK  ", 0, &ANA_CmdClock, "emu:a.clock"},
    {kCmdSubCommand, "TCLOCK", "TRACECLOCK", "TraceCLOCK", 1, &ANA_CmdClock, "emu:a.tclock"},
    {kCmdSubCommand, "ECLOCK", "EXPORTCLOCK", nullptr, 2, &ANA_CmdClock, "emu:a.tclock"},
    {kCmdSubCommand, "TCLOCKD", "TRACECLOCKDELAY", "TraceCLOCKDelay", 0, &ANA_CmdClockDelay, "emu:a.tclockd"},
    {kCmdSubCommand, "ECLOCKD", "EXPORTCLOCKDELAY", nullptr, 1, &ANA_CmdClockDelay, "emu:a.tclockd"},
    {kCmdSubCommand, "TD", "TDELAY", " TDelay  ", 0, &ANA_CmdTDelay, "emu:a.td"},
    {kCmdSubCommand, "XT", "XTRACK", " XTrack  ", 0, &ANA_CmdXTrack, "emu:a.xt"},
    {kOther, "P", "PROGRAM", " Program ", 0, nullptr, "emu:a.p"},
    {kOther, "RP", "REPROGRAM", "ReProgram", 0, nullptr, "emu:a.rp"},
    {kCmdSubCommand, "LV", "LEVEL", "  LeVel  ", 0, &ANA_CmdLevel, "emu:a.lv"},
    {kCmdSubCommand, "DIS", "DISABLE", " DISable ", 0, &ANA_CmdDisable, "emu:a.dis"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &ANA_CmdOff, "emu:a.off"},
    {kCmdSubCommand, "A", "ARM", "   Arm   ", 0, &ANA_CmdArm, "emu:a.a"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &ANA_CmdInit, "emu:a.i"},
    {kCmdSubCommand, "SS", "SNAPSHOT", "SnapShot ", 0, &ANA_CmdSnapshot, "emu:a.ss"},
    {kCmdSubCommand, "TEST", nullptr, nullptr, 0, &ANA_CmdSnapshot, nullptr},
    {kCmdSubCommand, "AA", "AUTOARM", " AutoArm ", 0, &ANA_CmdOnOffSetting, "emu:a.aa"},
    {kCmdSubCommand, "AI", "AUTOINIT", "AutoInit ", 1, &ANA_CmdOnOffSetting, "emu:a.ai"},
    {kCmdSubCommand, "SA", "SELFARM", " SelfArm ", 2, &ANA_CmdOnOffSetting, "emu:a.sa"},
    {kCmdSubCommand, "ATEST", "AUTOTEST", nullptr, 2, &ANA_CmdOnOffSetting, nullptr},
    {kCmdSubCommand, "AS", "AUTOSTART", "AutoStart", 3, &ANA_CmdOnOffSetting, "emu:a.as"},
    {kOther, "REF", nullptr, "   REF   ", 0, nullptr, "emu:a.ref"},
    {kOther, "BM", "BOOKMARK", "BookMark ", 0, nullptr, "emu:a.bm"},
    {kOther, "F", "FIND", "  Find   ", 0, nullptr, "emu:a.f"},
    {kOther, "FA", "FINDALL", " FindAll ", 0, nullptr, "emu:a.fa"},
    {kOther, "FC", "FINDCHANGE", "FindChange", 0, nullptr, "emu:a.fc"},
    {kOther, "CP", "COMPARE", " ComPare ", 0, nullptr, "emu:a.cp"},
    {kOther, "GOTO", nullptr, "  GOTO   ", 0, nullptr, "emu:a.goto"},
    {kCmdSubCommand, "FLOWSTART", nullptr, "FLOWSTART", 0, &ANA_CmdFlowStart, "emu:a.flowstart"},
    {kCmdSubCommand, "FLOWPROCESS", nullptr, "FLOWPROCESS", 1, &ANA_CmdFlowStart, "emu:a.flowprocess"},
    {kCmdSubCommand, "TH", "THRESHOLD", "THreshold", 0, &ANA_CmdThreshold, "emu:a.th"},
    {kCmdSubCommand, "TERM", "TERMINATION", "TERMination", 0, &ANA_CmdTermination, "emu:a.term"},
    {kCmdSubCommand, "SAMPLE", nullptr, " SAMPLE  ", 0, &ANA_CmdSample, "emu:a.sample"},
    {kCmdSubCommand, "SF", "SHOWFOCUS", "ShowFocus", 0, &FOCUS_CmdShowFocus, "emu:a.sf"},
    {kCmdSubCommand, "SFE", "SHOWFOCUSEYE", "ShowFocusEye", 2, &FOCUS_CmdShowFocus, "emu:a.sfe"},
    {kCmdSubCommand, "SFCE", "SHOWFOCUSCLOCKEYE", "ShowFocusClockEye", 4, &FOCUS_CmdShowFocus, "emu:a.sfce"},
    {kCmdSubCommand, "TF", "TESTFOCUS", "TestFocus", 0, &FOCUS_TestFocus, "emu:a.tf"},
    {kCmdSubCommand, "TFE", "TESTFOCUSEYE", "TestFocusEye", 2, &FOCUS_TestFocus, "emu:a.tfe"},
    {kCmdSubCommand, "TFCE", "TESTFOCUSCLOCKEYE", "TestFocusClockEye", 4, &FOCUS_TestFocus, "emu:a.tfce"},
    {kCmdSubCommand, "SHV", "SHARNVALE", "Sharnvale", 0, &FOCUS_Sharnvale, "emu:a.shv"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &ANA_CmdLoad, "emu:a.load"},
    {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &ANA_CmdLoad, "emu:a.file"},
    // SAVE, EXPORT and JOINFILE: the trace file writers' rows.
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ANA_FileCommandRows), nullptr, nullptr},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &ANA_CmdReset, "emu:a.res"},
    {kCmdSubCommand, "PLOAD", nullptr, "PLOAD", 0, &ANA_CmdPload, "emu:a.pload"},
    {kCmdSubCommand, "PLOAD2", nullptr, "PLOAD2", 0, &ANA_CmdPload, "emu:a.pload"},
    {kCmdSubCommand, "UPLOADTEST", nullptr, "UPLOADTEST", 0, &ANA_CmdUploadTest, "emu:a.uploadtest"},
    {kCmdSubCommand, "LOADFPGA", nullptr, "LOADFPGA", 1, &ANA_CmdLoadFpga, "emu:a.loadfpga"},
    {kCmdSubCommand, "LOADFPGA2", nullptr, "LOADFPGA2", 2, &ANA_CmdLoadFpga, "emu:a.loadfpga"},
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(g_programKeywords1), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ZHTA_CommandTable()), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- The group -------------------------------------------------------------------------------------

bool ANA_ViaTrace() { return g_grp.lastViaTrace; }

// Entered both from the root row and from the Trace dispatch, which sets viaTrace through the
// pointer registered in ANA_RegisterMethod. The rows are updated before the lookup, so that the
// keyword is judged against the present hardware.
int ANA_CmdGroup(std::uintptr_t) {
  g_grp.lastViaTrace = g_grp.viaTrace;
  ANA_UpdateAnalyzerCommands();
  // A command given directly to the Analyzer group makes the analyzer the current method; one that
  // came through Trace leaves the slots as they are.
  if (!g_grp.viaTrace) SelectAnalyzer();
  // METHOD is offered only when the group is reached through Trace.
  Hide(ANA_CommandTable, "METHOD", !g_grp.viaTrace);
  return CBF_SubCommand(CBF_TableValue(ANA_CommandTable));
}

// Builds a bit mask from a base of 3. The first matching case adds one bit, 4, 8 or 16, and 0x20
// is added independently of it: flow and JOZ units together with setupFeatures 1 give 11 + 32 =
// 43.
std::uint32_t ANA_StateGroups() {
  std::uint32_t groups = 3;
  if (H().variantFlags & 0x440) groups = 7;
  else if (H().flow && H().joz) groups = 11;
  else if (H().additionalUnit) groups = 19;
  if (H().setupFeatures & 7) groups |= 0x20;
  return groups;
}

// Brings the flags of the command tables in line with the hardware. It runs again for each group
// command and each refresh, so it has to give the same result whatever the previous call left
// behind; that is why the mode rows are first cleared, then disabled, then opened by hardware
// family.
void ANA_UpdateAnalyzerCommands() {
  CommandEntry* t = ANA_CommandTable;
  CommandEntry* m = ANA_ModeTable;
  const AnalyzerHardware& h = H();
  const bool present = ANA_Present();
  // The rows that need the analyzer hardware.
  for (const char* name : {"M", "SIZE", "TD", "DIS", "OFF", "A", "I", "SS", "TEST", "AA", "AI", "SA", "ATEST",
                           "AS", "TH", "TERM", "SAMPLE", "TF", "TFE", "TFCE", "SHV"})
    Lock(t, name, !present);
  // 1. Without the JOZ unit.
  Lock(t, "LV", !h.joz || !present);
  // 2. The break-line rows.
  Hide(m, "MB", true);
  Hide(m, "SB", true);
  Lock(m, "MB", !h.breakLine);
  Lock(m, "SB", !h.breakLine);
  // 3.
  Hide(m, "HT", !h.htUnit);
  Hide(m, "PP", true);
  Lock(t, "SF", !h.focus);
  Lock(t, "SFE", !h.focus);
  // 4. to 6.
  const std::uint32_t f = h.features;
  FlagRows(m, "PRESTORE", true, kCmdDisabled | kCmdLocked, false);
  // The hidden bit is cleared too, because the loop after the family cases sets it on disabled
  // rows. Without this, a row enabled by a later call would stay hidden.
  for (const char* name : {"POSTSTORE", "POSTTRACE", "BUSTRACE", "CLOCKTRACE", "FLOWTRACE"})
    FlagRows(m, name, true, kCmdDisabled | kCmdLocked | kCmdHidden, false);
  FlagRows(m, "POSTSTORE", true, kCmdDisabled, true);
  FlagRows(m, "POSTTRACE", true, kCmdDisabled, true);
  FlagRows(m, "BUSTRACE", true, kCmdDisabled, true);
  FlagRows(m, "CLOCKTRACE", true, kCmdDisabled, true);
  FlagRows(m, "FLOWTRACE", true, kCmdDisabled, true);
  // The first matching family wins: features 0x50 take this branch and not the one for 0x10. Here
  // the labelled P row changes from PRESTORE to POSTSTORE, so the short name P stays unambiguous.
  if (f & 0x40) {
    FlagRows(m, "PRESTORE", true, kCmdDisabled, true);
    for (const char* name : {"POSTSTORE", "POSTTRACE", "BUSTRACE", "CLOCKTRACE"})
      FlagRows(m, name, true, kCmdDisabled, false);
    FlagRows(m, "FLOWTRACE", true, kCmdDisabled, !h.flow);
  } else if (h.secondFamily) {
    FlagRows(m, "BUSTRACE", true, kCmdDisabled, false);
    // On this family BUSTRACE is present but locked when there is a flow unit.
    FlagRows(m, "BUSTRACE", true, kCmdLocked, h.flow);
    // Either the flow unit or the clock trace feature is enough for CLOCKTRACE.
    FlagRows(m, "CLOCKTRACE", true, kCmdDisabled, !(h.flow || h.clockTrace));
    FlagRows(m, "FLOWTRACE", true, kCmdDisabled, !h.flow);
    FlagRows(m, "PRESTORE", true, kCmdLocked, !h.prestore);
  } else if (f & 0x10) {
    FlagRows(m, "PRESTORE", true, kCmdDisabled, true);
    FlagRows(m, "BUSTRACE", true, kCmdDisabled, false);
    FlagRows(m, "CLOCKTRACE", true, kCmdDisabled, !h.flow);
    FlagRows(m, "FLOWTRACE", true, kCmdDisabled, !h.flow);
  }
  // The rows the STOre block writes set the same settings as rows that are
  // always accepted: not offered, they still take the stored lines.
  for (const char* name : {"POSTSTORE", "POSTTRACE", "BUSTRACE"})
    for (CommandEntry* e = m; e->flags; ++e)
      if (e->longName && std::strcmp(e->longName, name) == 0 && (e->flags & kCmdDisabled))
        e->flags = (e->flags & ~kCmdDisabled) | kCmdHidden;
  // 7.
  Hide(m, "L", !(f & 0x8050));
  // The PIPE row has no label, hence the false; it starts disabled in the table and is opened here
  // for all hardware.
  FlagRows(m, "PIPE", false, kCmdDisabled, false);
  // 8.
  for (const char* name : {"T", "P", "S"}) Lock(ANA_HtModeTable, name, !h.htUnit);
  Lock(g_stateOptions, "HT", !h.htUnit);
  // The state window groups follow the hardware.
  if (const TraceMethodHooks* hooks = TRACE_MethodHooks(kTraceMethodAnalyzer);
      hooks && hooks->stateGroups != ANA_StateGroups()) {
    // The registered hooks are read-only, so a changed copy is registered in their place. This
    // happens only when the groups differ, and not at all before the method is registered.
    TraceMethodHooks copy = *hooks;
    copy.stateGroups = ANA_StateGroups();
    TRACE_RegisterMethod(copy);
  }
}

// ---- Set-up and run commands -----------------------------------------------------------------------

int ANA_CmdState(std::uintptr_t value) {
  // Through Trace the window shared by the methods opens; the HT option is parsed only for a
  // direct Analyzer command.
  if (g_grp.viaTrace) return TRACE_OpenStateWindow(value);
  g_grp.stateHt = false;
  CBF_Options(g_stateOptions);
  CBF_EndOfArgs();
  return ANA_OpenStateWindow();
}

namespace {
// Accepts a keyword either after a dot, as in MODE.FIFO, or as a separate argument, as in MODE
// FIFO. Without a keyword the table is handed to CBF_Push and the command succeeds without
// changing a setting.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(table);
    CBF_EndOfArgs();
    return 1;
  }
  return CBF_Keyword(table);
}
}  // namespace

int ANA_CmdMode(std::uintptr_t) { return KeywordOf(ANA_ModeTable); }
int ANA_CmdModeHt(std::uintptr_t) { return KeywordOf(ANA_HtModeTable); }

int ANA_CmdLoad(std::uintptr_t value) {
  char path[kPathBuffer] = {};
  // The file name is optional; the buffer is zeroed, so without a name an empty path is passed on
  // unless the parser fills it.
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  g_grp.configOption = false;
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  S().configFlag = g_grp.configOption;
  const int result = ANA_ReadTraceFile(path, g_grp.configOption ? 1 : 0, static_cast<int>(value));
  // Reading may change whether a file is shown, so the cells are pointed anew. This comes before
  // the error below, so that the views are right even when the command fails.
  PointCells();
  // A packed file that did not unpack fails the command (ON ERROR sees it).
  if (result == -1) WIN_Error("#com_unpackf");
  return 1;
}

int ANA_CmdSize(std::uintptr_t) {
  const std::int32_t limit = ANA_SizeLimit();
  // Without an argument the depth stays as it is and the recording is not initialised.
  if (CBF_LastValue("<records>") == static_cast<int>(kParEmpty)) return 1;
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  std::int32_t depth = static_cast<std::int32_t>(v);
  // With a limit of 100000, the value 200000 gives 100000 and a warning, 0 or a negative value
  // gives 100000 without one, and 5000 is taken as it is. The comparisons use the 64-bit value, so
  // a number too large for the 32-bit depth still ends at the limit.
  if (v > limit) {
    WIN_Warning("#CBF_VALTRUNC");
    depth = limit;
  } else if (v <= 0) {
    depth = limit;
  }
  ANA_SetTraceDepth(depth);
  ANA_Init();
  return 1;
}

// Takes the delay either as a percentage of the trace depth or as a number of cycles. It looks
// ahead over the first word for a percent sign and leaves the parse cursor alone, so that the
// numeric form can still be read by the normal value parser.
int ANA_CmdTDelay(std::uintptr_t) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (text[end] && text[end] != ',' && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  // The search is limited to the first word; a percent sign further along the line doesn't select
  // this form.
  const char* percent = static_cast<const char*>(std::memchr(text + start, '%', end - start));
  std::int32_t delay = 0;
  if (percent) {
    std::int64_t p = 0;
    for (const char* c = text + start; c < percent; ++c) {
      if (*c < '0' || *c > '9') CBF_ErrorAtArg("##cbf_serror");
      p = p * 10 + (*c - '0');
      // Tested after each digit, so a long row of digits is rejected before the number can
      // overflow; 100 is the largest value accepted.
      if (p > 100) CBF_ErrorAtArg("##cbf_serror");
    }
    // The percent sign must end the word, so 50%x is a syntax error.
    if (percent + 1 != text + end) CBF_ErrorAtArg("##cbf_serror");
    // The digits were read by hand, so the cursor must be moved past them or CBF_EndOfArgs would
    // find them as extra text.
    CBF_SetParseCursor(end);
    CBF_EndOfArgs();
    // The product is formed in 64 bits, since a depth above about 21 million times 100 no longer
    // fits in 32. A depth of 1000000 with 25% gives 250000.
    delay = static_cast<std::int32_t>(static_cast<std::int64_t>(A().depth) * p / 100);
  } else {
    const int type = CBF_ValueArg("<cycles> ");
    // The value is copied before further parsing, as the argument result is shared by the parser
    // calls.
    const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
    CBF_EndOfArgs();
    if (type != static_cast<int>(kParEmpty)) {
      // The range is checked only for a value that was given; an empty argument sets the delay to
      // 0. The depth itself is still allowed.
      if (v < 0) CBF_ErrorAtArg("##cbf_valtoosmall");
      if (v > A().depth) CBF_ErrorAtArg("##cbf_valtoolarge");
    }
    delay = type == static_cast<int>(kParEmpty) ? 0 : static_cast<std::int32_t>(v);
  }
  S().delay = delay;
  S().delaySet = true;
  ANA_Init();
  return 1;
}

// No level names are known here, so a name ends in the not-found error, while the command without
// one succeeds and does nothing.
int ANA_CmdLevel(std::uintptr_t) {
  const int given = CBF_NameArg(" <level> ", 64, nullptr);
  CBF_EndOfArgs();
  if (given && CBF_KeywordBuffer()[0]) WIN_Error("##ana_lvlnfd");
  return 1;
}

int ANA_CmdArm(std::uintptr_t) {
  CBF_EndOfArgs();
  // In state 4 the analyzer is switched off before it is armed; from other states it is armed
  // directly.
  if (ANA_StateValue() == 4) ANA_Off();
  ANA_Arm();
  return 1;
}

int ANA_CmdOff(std::uintptr_t) {
  CBF_EndOfArgs();
  ANA_Off();
  return 1;
}

int ANA_CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  // The state is read before ANA_Off, which may change it. From state 4 the command only switches
  // off; from other states it also initialises.
  const bool wasOff = ANA_StateValue() == 4;
  ANA_Off();
  if (!wasOff) ANA_Init();
  return 1;
}

int ANA_CmdSnapshot(std::uintptr_t) {
  CBF_EndOfArgs();
  const bool wasOff = ANA_StateValue() == 4;
  ANA_Off();
  if (!wasOff) ANA_Init();
  // Differs from INIT in that the analyzer is armed again in either case, so a new recording
  // starts.
  ANA_Arm();
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdDisable(std::uintptr_t) {
  CBF_EndOfArgs();
  ANA_EnsureOff();
  return 1;
}

int ANA_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ANA_ResetSettings();
  // The settings just reset include the trace type, so the method is selected again as
  // ModeTraceType does.
  TRACE_SelectMethod(-1);
  return 1;
}

// ---- Registration ----------------------------------------------------------------------------------

namespace {

void HookReset() { ANA_ResetSettings(); }
// Does nothing without an analyzer, as a general clear can reach this hook on a system that has
// none.
void HookClear() {
  if (ANA_Present()) ANA_Init();
}
void HookOff() { ANA_Off(); }
void HookInit() { ANA_Init(); }
void HookArm() { ANA_Arm(); }
void HookStart() { ANA_RunStart(0); }
void HookStop() { ANA_HookTargetStopped(0); }
// Updates the command rows first and then lets the current object, if there is one with a state
// function, renew its state.
void HookRefresh() {
  ANA_UpdateAnalyzerCommands();
  if (TraceObject* o = TRACE_Current(); o && o->stateFn) o->stateFn(o, nullptr);
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "A", "ANALYZER", "Analyzer ", CBF_TableValue(ANA_CommandTable), &ANA_CmdGroup, "emu:a"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// Connects the group to the rest of the system: the hooks let the Trace commands drive the
// analyzer, and the root row makes it reachable by its own name. Both paths end in ANA_CmdGroup.
void ANA_RegisterMethod() {
  TraceMethodHooks h;
  h.name = "Analyzer";
  h.index = kTraceMethodAnalyzer;
  h.select = &SelectAnalyzer;
  h.reset = &HookReset;
  h.clear = &HookClear;
  h.off = &HookOff;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.start = &HookStart;
  h.stop = &HookStop;
  h.periodic = &ANA_HookPoll;
  h.state = &MethodState;
  h.displayBegin = &ANA_SelfArmBeforeDisplay;
  h.displayEnd = &ANA_SelfArmRelease;
  h.groupHandler = &ANA_CmdGroup;
  h.groupTable = ANA_CommandTable;
  // Points into g_grp, which lives as long as the program; ANA_CmdGroup reads the flag to tell the
  // two paths apart.
  h.viaTrace = &g_grp.viaTrace;
  // Only the value at registration; ANA_UpdateAnalyzerCommands registers the hooks again when the
  // hardware calls for other groups.
  h.stateGroups = ANA_StateGroups();
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
  EMU_RegisterRootRows(g_rootRows);
  ANA_SetReferenceHook(&ANA_ReferenceChanged);
}
