// The ONCHIP command group ("O"/"ONCHIP"), its settings commands, its
// files, its hooks into run control and the registration of the method.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anasettings.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/methods/onchip.h"
#include "trace/methods/onchipstate.h"
#include "trace/tracecore.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"

OnchipMethod& O() { return ONCHIP_Method(); }

// The loaded-file bit 0x10 is not kept in o.state but added by ONCHIP_State, so a loaded file does
// not change this answer.
bool Usable(std::uint8_t state) { return state != kOnchipDisable && state != kOnchipNone; }

// Direct use: the slots point at the method's objects.
void SelectOnchip() {
  // The slots take addresses inside the method object, which a reset overwrites in place, so they
  // stay valid. flowCell is a copy of the choice made now: after a load changes the flow object,
  // it follows only when this runs again. ONCHIP_Current is called for its effect on o.current.
  OnchipMethod& o = O();
  o.busCell = &o.source;
  o.flowCell = ONCHIP_FlowObject();
  o.ctsCell = &o.fileObject;
  ONCHIP_Current();
  TRACE_BusSlot = &o.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = &o.flowCell;
  TRACE_CtsSlot = &o.ctsCell;
  TRACE_CurrentSlot = &o.current;
}

// The keyword may follow a dot or stand as an argument, so O.Mode.Fifo and O.Mode Fifo reach the
// same row.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// ---- Settings -----------------------------------------------------------------------------------

// A mode keyword: off, the mode, the state applied, init, breakpoints planned again.
int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  OnchipMethod& o = O();
  // Recording stops before the mode changes, because ONCHIP_Refresh numbers the records by mode:
  // 100 records run from 0 to 99 in STACK and from -100 to -1 otherwise. In DISable and None the
  // mode is only stored, since ONCHIP_Init leaves those states alone.
  if (Usable(o.state)) ONCHIP_Off(false);
  o.mode = static_cast<std::uint8_t>(value);
  ONCHIP_SetStateCode(-1);
  ONCHIP_Init(false);
  EMU_CheckBreakpoints();
  return 1;
}

// SLAVE is the slave flag of the analyzer arming.
int ModeSlave(std::uintptr_t) {
  // Starts from the present setting and writes it back only after the arguments are parsed. The
  // flag lives in the analyzer settings, not in this method. State code -1 keeps o.state, so an
  // armed trace stays armed.
  std::uint8_t v = ANA_Settings().slave ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  ANA_Settings().slave = v;
  ONCHIP_SetStateCode(-1);
  return 1;
}

// The number in each row is what ModeValue stores in o.mode. The table is not const because
// ONCHIP_UpdateModeRows locks and unlocks rows by their short names "L" and "S".
CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeValue, "emu:o.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeValue, "emu:o.m.s"},
    {kCmdKeyword | kCmdLocked, "L", "LEASH", "  Leash  ", 2, &ModeValue, "emu:o.m.l"},
    {kCmdKeyword, "SLAVE", nullptr, "  SLAVE  ", 0, &ModeSlave, "emu:o.m.slave"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int CmdSize(std::uintptr_t) {
  const int type = CBF_ValueArg("<records>");
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (type != static_cast<int>(kParEmpty)) {
    if (v < 0) CBF_ErrValueTooSmall();
    if (v > 16777216) CBF_ErrValueTooLarge();
  }
  // The depth itself always comes from the processor.
  ONCHIP_SetStateCode(-1);
  // Runs for an empty argument too, so in a usable state SIZE stops recording and clears the
  // records whatever was typed.
  ONCHIP_Init(false);
  return 1;
}

int CmdTDelay(std::uintptr_t) {
  OnchipMethod& o = O();
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (text[end] && text[end] != ',' && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
  // The search ends at the current argument, so a percent sign in a later one does not count.
  // Nothing is consumed yet, which lets the plain form below parse the same text from its start.
  const char* percent = static_cast<const char*>(std::memchr(text + start, '%', end - start));
  std::int32_t delay = 0;
  if (percent) {
    std::int64_t p = 0;
    for (const char* c = text + start; c < percent; ++c) {
      if (*c < '0' || *c > '9') CBF_ErrorAtArg("##cbf_serror");
      p = p * 10 + (*c - '0');
      // Checked after each digit, so a long digit string is refused before p can overflow.
      if (p > 100) CBF_ErrorAtArg("##cbf_serror");
    }
    if (percent + 1 != text + end) CBF_ErrorAtArg("##cbf_serror");
    CBF_SetParseCursor(end);
    CBF_EndOfArgs();
    // Rounds down: 33% of a depth of 4096 is 135168 / 100, giving 1351.
    delay = static_cast<std::int32_t>(static_cast<std::int64_t>(o.depth) * p / 100);
  } else {
    const int type = CBF_ValueArg("<cycles> ");
    const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
    CBF_EndOfArgs();
    // An empty argument leaves delay at 0 and so clears an earlier setting. With depth 0 the only
    // number accepted is 0.
    if (type != static_cast<int>(kParEmpty)) {
      if (v < 0) CBF_ErrorAtArg("##cbf_valtoosmall");
      if (v > o.depth) CBF_ErrorAtArg("##cbf_valtoolarge");
      delay = static_cast<std::int32_t>(v);
    }
  }
  o.tdelay = delay;
  ONCHIP_Init(false);
  return 1;
}

// AUTOTEST sets the self-arm cell itself: a value above 1 counts down.
int CmdAutoTest(std::uintptr_t) {
  const int type = CBF_ValueArg("<count>");
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  // Clamped before the cast, as 256 would otherwise wrap to 0 and turn self-arm off. ONCHIP_Poll
  // counts down to 1 and then rearms: 5 takes four polls to reach 1, and a later poll rearms once
  // no display is reading.
  O().selfArm = type == static_cast<int>(kParEmpty) ? 1 : static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
  return 1;
}

constexpr MethodActions kActions = {
    .disable =
        +[] {
          if (O().state == kOnchipNone) return;
          // The file must be closed first: while one is loaded, SetState returns before it stores
          // the new code.
          ONCHIP_CloseFile();
          ONCHIP_SetStateCode(kOnchipDisable);
        },
    .off = +[] { ONCHIP_Off(false); },
    .arm =
        +[] {
          // ONCHIP_Arm returns at depth 0 before its own Off, so this call is what takes DISable
          // to OFF in that case.
          if (O().state == kOnchipDisable) ONCHIP_Off(false);
          ONCHIP_Arm(false);
        },
    .init =
        +[] {
          // ONCHIP_Init does nothing in DISable, so Off has to move the method to OFF first.
          ONCHIP_Off(false);
          ONCHIP_Init(false);
        },
    .snapshot = +[] { ONCHIP_Rearm(false); },
    .reset = &ONCHIP_Reset,
    .optionChanged = +[] { ONCHIP_SetStateCode(-1); },
    .autoTest = &CmdAutoTest,
};
constexpr MethodRowNames kNames = {.help = "emu:o."};

int CmdLoadOrFile(std::uintptr_t toFile) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  ONCHIP_Load(path, toFile != 0);
  return 1;
}

// The state window.
std::int64_t Used() { return std::max<std::int64_t>(0, std::int64_t{O().last} - O().first + 1); }
std::string ListCommand() { return std::string(TRACE_GetMethodName(ONCHIP_Current())) + ".List"; }
std::string NoText() { return {}; }
int Inactive() { return 2; }

using R = StateRow;
const auto kCommandRows = TRACE_StateCommandRows(&ListCommand);
const auto kBufferRows = TRACE_StateBufferRows(+[] { return TRACE_StateDecimal(O().depth); },
                                               +[] { return TRACE_MethodFillBar(Used(), O().depth); },
                                               +[] { return TRACE_StateDecimal(Used()); });
const StateRow kStateRows[] = {
    R::Rows(0, kBufferRows),
    R::Rows(2, kCommandRows),
    R::Rows(4, kTraceStateRadios),
    R::Label(5, 0, 10, ".CLOCK "),
    R::Field(5, 10, 14, 12, nullptr, &NoText, &Inactive),
    R::Label(5, 26, 10, ".ACCESS "),
    R::Field(5, 36, 10, 8, ".ACCESS ", &NoText),
    R::Label(6, 0, 10, ".TD "),
    R::Field(6, 10, 14, 12, nullptr, +[] { return TRACE_StateDecimal(O().tdelay); }, &Inactive),
};
// None (5) is reported as DISable (4). The second group bit needs a ring and a usable state: OFF
// with depth 4096 gives 3, DISable gives 1.
const StateForm kStateForm = TRACE_ArmedForm<&O>({
    .prefix = "O",
    .rows = kStateRows,
    .state = +[] { return (O().state & 0x0F) == 5 ? 4 : O().state & 0x0F; },
    .refresh = +[] { ONCHIP_Refresh(&O().source, nullptr); },
    .groups = +[] { return 1u | (O().depth > 0 && Usable(O().state) ? 2u : 0u); },
});

int CmdState(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, O().viaTrace, value);
}

// ---- Hooks ------------------------------------------------------------------------------------------

void HookClear() {
  // The debug system came up: the features and the depth are read again.
  ONCHIP_Setup(false);
  // Setup returns early when the features are unchanged, so the depth is read here in any case.
  // This also allocates the host buffer anew.
  if (O().available == 1 && O().state != kOnchipNone) ONCHIP_ReadDepth();
}
// Unlike the init command, this does not call Off first, so a disabled method stays disabled.
void HookInit() { ONCHIP_Init(false); }
void HookArm() { ONCHIP_Arm(false); }
void HookStart() {
  OnchipMethod& o = O();
  // Init comes before arming and leaves the state at OFF, so the check below lets the arm through.
  // Without AUTOINIT a trace already armed is left running, unless a loaded file covers it;
  // ONCHIP_Arm then closes the file. The quiet forms skip EMU_TraceControlOn and
  // EMU_TraceControlOff.
  if (o.autoInit && Usable(o.state)) ONCHIP_Init(true);
  if (!o.autoArm || !Usable(o.state) || (o.state == kOnchipArm && !o.loaded)) return;
  ONCHIP_Arm(true);
}
void HookStop() {
  // With AUTOARM off, the state stays Arm across the stop. Going to OFF lets ONCHIP_Refresh read
  // the ring's fill state and fix the record range.
  if (O().autoArm && O().state == kOnchipArm) ONCHIP_Off(true);
}
// Includes the loaded bit: OFF with a loaded file is 0x10, not 0.
int HookState() { return ONCHIP_State(); }
void HookRefresh() { ONCHIP_Refresh(&O().source, nullptr); }

CommandEntry g_rootRows[] = {
    {kCmdGroup, "O", "ONCHIP", " Onchip  ", CBF_TableValue(ONCHIP_CommandTable), &ONCHIP_CmdGroup, "emu:o"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// Called from SetState, so STACK follows the trace-control feature at each state change made
// without a loaded file. LEASH stays locked either way.
void ONCHIP_UpdateModeRows(bool control) {
  CBF_LockKeyword(g_modeTable, "L", 1);
  CBF_LockKeyword(g_modeTable, "S", control ? 0 : 1);
}

namespace {

auto g_commandRows = TRACE_JoinRows(
    TRACE_MethodHeadRows(kNames, &CmdState),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:o.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:o.size"},
        {kCmdSubCommand, "ACCESS", nullptr, " ACCESS  ", 0, &ANA_CmdAccess, "emu:o.access"},
        {kCmdSubCommand, "CLOCK", nullptr, "  CLOCK  ", 0, &ANA_CmdClock, "emu:o.clock"},
        {kCmdSubCommand, "TD", "TDELAY", " TDelay  ", 0, &CmdTDelay, "emu:o.td"},
    }),
    TRACE_MethodStateRows<&O, kActions>(kNames),
    TRACE_MethodFlowRows(kNames),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoadOrFile, "emu:o.load"},
        {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &CmdLoadOrFile, "emu:o.file"},
        // SAVE, EXPORT and JOINFILE: the common trace file writers.
        {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ANA_FileCommandRows), nullptr, nullptr},
    }),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// Constant initialization matters here: g_rootRows above reads this pointer during start-up,
// before g_commandRows has been filled.
constinit CommandEntry* const ONCHIP_CommandTable = g_commandRows.data();

int ONCHIP_CmdGroup(std::uintptr_t table) {
  OnchipMethod& o = O();
  // Without on-chip trace the group keyword is locked; through "Trace" the
  // method switch stays reachable.
  if (o.state == kOnchipNone && !o.viaTrace) WIN_Error("##cbf_lockcomm");
  if (!o.viaTrace) SelectOnchip();
  // Set on each call because one table serves both routes: METHOD is enabled through "Trace" and
  // disabled for direct use.
  CBF_DisableKeyword(ONCHIP_CommandTable, "METHOD", o.viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

void ONCHIP_RegisterMethod() {
  // MakeObjects sets readFn, so a null one means the objects were not built yet. Testing it keeps
  // registration from wiping a method already set up.
  if (!O().source.readFn) ONCHIP_Setup(true);
  TraceMethodHooks h;
  h.name = "ONCHIP";
  h.index = kTraceMethodOnchip;
  h.select = &SelectOnchip;
  h.reset = &ONCHIP_Reset;
  h.clear = &HookClear;
  h.off = kActions.off;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.start = &HookStart;
  h.stop = &HookStop;
  h.periodic = &ONCHIP_Poll;
  h.state = &HookState;
  h.groupHandler = &ONCHIP_CmdGroup;
  h.groupTable = ONCHIP_CommandTable;
  h.viaTrace = &O().viaTrace;
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::Onchip, &ONCHIP_StoreSettings);
  ANA_RegisterRecordPacker(TraceKind::Onchip, &ONCHIP_ToFileRecord);
  ANA_RegisterFileHandOver(kOnchipFileMagic, &ONCHIP_LoadHandedOver);
}
