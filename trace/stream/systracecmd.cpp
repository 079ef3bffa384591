// The streaming analyzer's command table, shared by the groups WX
// (WEXLANTOR) and ST (SYSTEMTRACE) and entered by "Trace" while the method
// is selected; its keyword tables, the state window, the STOre writer, the
// script functions and the method's row of the trace methods.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfuncint.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowview.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/stat/istat.h"
#include "trace/stm.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

WexlantorSetup& S() { return SYSTRACE_Setup(); }
WexlantorRecording& R() { return SYSTRACE_Recording(); }
// Strips the flag that a loaded trace file adds, so that 0x12 (break under the file view) compares
// as 2. Comparisons with the state constants in this file go through here, because the raw byte
// matches none of them while the file view is on.
WexlantorState BaseState() { return static_cast<WexlantorState>(R().state & ~kWexlantorFileView); }
bool Usable() { return BaseState() != kWexlantorDisable && BaseState() != kWexlantorAbsent; }

// Tells whether the group was entered through "Trace" rather than as WX or ST. SYSTRACE_Register()
// hands out the address of this flag, and the code here only reads it.
bool g_viaTrace = false;

constexpr int kFileArgKind = 6;  // ".ad"

// ---- Settings --------------------------------------------------------------------------------

int CmdSize(std::uintptr_t) {
  // Without an argument the size stays as it is and the module is not initialised.
  if (CBF_LastValue(" <records> ") == static_cast<int>(kParEmpty)) return 1;
  std::int64_t value = static_cast<std::int32_t>(CBF_ArgResult().value);
  // Anything below 1 selects the whole memory. The narrowing above makes 0x80000000 negative, so
  // it ends up here too.
  if (value < 1) value = R().maxRecords;
  const int shift = R().wordShift;
  // Rounds down to a multiple of 8 memory words, as the set-up requires. With a shift of 2, 1003
  // records are 250 words, cut to 248 words, which gives 992 records. In diag mode the shift is 0
  // and a record is a whole word.
  const std::int64_t words = (std::min<std::int64_t>(value, R().maxRecords) >> shift) & ~std::int64_t{7};
  S().size = static_cast<std::int32_t>(words << shift);
  // The size has to be stored before these two calls: neither takes it as an argument, so they can
  // only find it in the set-up.
  SYSTRACE_SetupBuffers();
  SYSTRACE_Init(0);
  return 1;
}

// Row handler of the mode keywords; the value is the mode constant from the row. The end of the
// command line is checked before anything is changed. Buffers and recording are then set up again
// in the same order as for a new size.
int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().mode = static_cast<std::uint8_t>(value);
  SYSTRACE_SetupBuffers();
  SYSTRACE_Init(0);
  return 1;
}

// The value column goes to ModeValue() as the new mode, so it must hold one of the mode constants;
// these are not consecutive (0, 1, 3). The row of zeros ends the table.
CommandEntry g_modeTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", kWexlantorFifo, &ModeValue, "emu:st.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", kWexlantorStack, &ModeValue, "emu:st.m.s"},
    {kCmdKeyword, "PIPE", nullptr, "  PIPE   ", kWexlantorPipe, &ModeValue, "emu:st.m.pipe"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Commands that take a keyword after a dot or a blank ("WX.M.F", "WX.M F").
int KeywordOf(CommandEntry* table) {
  // After a dot the keyword is parsed as a further sub-command of the table, otherwise as an
  // argument. The state window depends on the dotted form, for example ".M.F".
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int DecodeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  // The cast to the signed type of pointer width turns the wrapped value of AUTO back into -1
  // before it is narrowed to int. The setting is kept with the decoders and not in the module's
  // set-up, so the derived configuration has to be recomputed right after.
  SYSTRACE_Settings().decodeMode = static_cast<int>(static_cast<std::intptr_t>(value));
  SYSTRACE_ApplyDecodeConfig();
  return 1;
}

// The value column of a command row is unsigned, so the -1 of kDecodeAuto is stored wrapped round
// to the largest value. DecodeValue() reverses this.
constexpr std::uintptr_t kAutoValue = static_cast<std::uintptr_t>(-1);

// ITM is a second keyword for the SWV mode: both rows pass 5, and ITM has no label of its own.
CommandEntry g_decodeTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "AUTO", nullptr, "  AUTO   ", kAutoValue, &DecodeValue, "emu:st.dm.diag"},
    {kCmdKeyword, "DIAG", nullptr, "  DIAG   ", kDecodeDiag, &DecodeValue, "emu:st.dm.diag"},
    {kCmdKeyword, "RAW", nullptr, "   RAW   ", kDecodeRaw, &DecodeValue, "emu:st.md.raw"},
    {kCmdKeyword, "XTI2", "XTIV2", "  XTIv2  ", kDecodeXti, &DecodeValue, "emu:st.dm.xti2"},
    {kCmdKeyword, "SDTI", nullptr, "  SDTI   ", kDecodeSdti, &DecodeValue, "emu:st.dm.sdti"},
    {kCmdKeyword, "STP", nullptr, "   STP   ", kDecodeStp, &DecodeValue, "emu:st.dm.stp"},
    {kCmdKeyword, "SWV", nullptr, "   SWV   ", kDecodeSwv, &DecodeValue, "emu:st.dm.swv"},
    {kCmdKeyword, "ITM", nullptr, nullptr, kDecodeSwv, &DecodeValue, "emu:st.dm.swv"},
    {kCmdKeyword, "CSITM", nullptr, "   CSITM   ", kDecodeCsItm, &DecodeValue, "emu:st.dm.csitm"},
    {kCmdKeyword, "CSETM", nullptr, "   CSETM   ", kDecodeCsEtm, &DecodeValue, "emu:st.dm.csetm"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdDecodeMode(std::uintptr_t) {
  // The lock is worked out again at each call, because it depends on the module's presence and on
  // the processor. An argument of 1 locks the row, 0 opens it.
  CBF_LockKeyword(g_decodeTable, "SWV", SYSTRACE_Present() && SYSTRACE_HasSerialWireViewer() ? 0 : 1);
  return KeywordOf(g_decodeTable);
}

// PORTSIZE and PORTENDIANESS: the user's setting, then the configuration
// and a new recording.
void PortChanged() {
  // The configuration is derived in every state, so the effective port width follows the user's
  // setting even while the module is disabled or absent. Only the initialise depends on a usable
  // module.
  SYSTRACE_ApplyDecodeConfig();
  if (Usable()) SYSTRACE_Init(0);
}

// Takes the width from the row without checking it; the table limits it to 1, 2 or 4. This is the
// user's setting, while the width in effect is sampleWidth in the decoder settings.
int PortSizeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().portSize = static_cast<std::int32_t>(value);
  PortChanged();
  return 1;
}

int PortEndianValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().portBigEndian = static_cast<std::int32_t>(value);
  PortChanged();
  return 1;
}

CommandEntry g_portSizeTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "1", nullptr, "    1    ", 1, &PortSizeValue, nullptr},
    {kCmdKeyword, "2", nullptr, "    2    ", 2, &PortSizeValue, nullptr},
    {kCmdKeyword, "4", nullptr, "    4    ", 4, &PortSizeValue, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_portEndianTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "L", "LITTLE", " Little  ", 0, &PortEndianValue, nullptr},
    {kCmdKeyword, "B", "BIG", "  Big    ", 1, &PortEndianValue, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdPortSize(std::uintptr_t) { return KeywordOf(g_portSizeTable); }
int CmdPortEndian(std::uintptr_t) { return KeywordOf(g_portEndianTable); }

// Accepts a fraction, a whole number or nothing. The type returned by the parser decides which
// member of the argument result is valid, so it must be tested before the result is read.
int CmdThreshold(std::uintptr_t) {
  const int type = CBF_TypedArg(kParFloat | kParIntKinds | kParEmpty, " <volts> ");
  SoftFloat value;
  if (type == static_cast<int>(kParEmpty)) {
    // No argument is recorded in the number's class and not as 0 volts, so "not set" stays
    // distinct from a threshold of 0. ThresholdText() shows it as an empty field.
    value.cls = kThresholdNotSet;
  } else if (type == static_cast<int>(kParFloat)) {
    value = CBF_ArgResult().floatValue;
  } else {
    // A whole number arrives as an integer and must be converted: 1 becomes 1.0 volts.
    value = MATH_Int64ToFloat(static_cast<std::int64_t>(CBF_ArgResult().value));
  }
  CBF_EndOfArgs();
  // Stored before sending, since the control call takes just the selector and no voltage.
  S().threshold = value;
  SYSTRACE_SendControl(WexlantorControl::Threshold);
  WIN_InvalidateAll();
  return 1;
}

// The value of a frequency or rate argument (0 when none).
std::int64_t OptionalValue(const char* label) {
  const int type = CBF_TypedArg(kParIntKinds | kParEmpty, label);
  const std::int64_t value = type == static_cast<int>(kParEmpty) ? 0 : static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  return value;
}

int CmdTraceClock(std::uintptr_t) {
  const std::int64_t hz = OptionalValue(" <frequency> ");
  // The test must precede the cast to 32 bits: 0x100000000 would otherwise become 0, which means
  // "not set" for the trace clock.
  if (hz < 0 || hz > 0x7FFFFFFF) CBF_ErrValueTooLarge();
  SYSTRACE_SetTraceClock(static_cast<std::int32_t>(hz));
  WIN_InvalidateAll();
  return 1;
}

int CmdUartRate(std::uintptr_t) {
  const std::int64_t rate = OptionalValue(" <rate> ");
  // The rate is unsigned, so the limit is 4294967295 here, twice the range allowed for the trace
  // clock.
  if (rate < 0 || rate > 0xFFFFFFFF) CBF_ErrValueTooLarge();
  S().uartRate = static_cast<std::uint32_t>(rate);
  SYSTRACE_SendControl(WexlantorControl::UartRate);
  return 1;
}

int CmdUartBreak(std::uintptr_t) {
  CBF_EndOfArgs();
  SYSTRACE_SendControl(WexlantorControl::UartBreak);
  return 1;
}

// TDelay: taken and without effect.
int CmdTDelay(std::uintptr_t) {
  CBF_TypedArg(kParIntKinds | kParTime | kParEmpty, " <delay> ");
  CBF_EndOfArgs();
  return 1;
}

// Sends no control item of its own but initialises the module. The row starts locked and is opened
// by SYSTRACE_CommandGroup() in SWV mode on a processor with the Serial Wire Viewer.
int CmdSharnvale(std::uintptr_t) {
  CBF_EndOfArgs();
  SYSTRACE_Init(0);
  return 1;
}

// Sends the file in chunks as control messages, each with its offset, the total length and its own
// length, then a closing message without data.
int CmdLoadFpga(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  CBF_EndOfArgs();
  // The arguments are parsed first, so the command line is consumed even when there is no real
  // module to load and the command ends without a message.
  if (!SYSTRACE_Present() || (EMU_ModeFlags() & kEmuModeSimulator)) return 1;
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) {
    WIN_Warning(FILE_LastErrorKey());
    return 1;
  }
  const std::uint64_t length = FILE_GetLength64(f);
  // A chunk must fit into one message, so the payload limit can reduce the usual 16384 bytes. The
  // lower bound of 1 keeps the loop below advancing if the limit is reported as 0.
  const std::size_t chunk = std::min<std::size_t>(kWexlantorFpgaChunk, std::max<std::uint32_t>(EMU_PayloadLimit(), 1));
  std::vector<std::uint8_t> buffer(chunk);
  std::uint64_t offset = 0;
  while (offset < length) {
    // The last chunk takes what is left: 40000 bytes go out as 16384, 16384 and 7232 bytes when
    // the payload limit allows full chunks.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, length - offset));
    // A short read ends the load early, and the closing message is then not sent.
    if (FILE_Read(f, buffer.data(), static_cast<long>(n)) != static_cast<long>(n)) {
      FILE_Close(f);
      WIN_Warning(FILE_LastErrorKey());
      return 1;
    }
    SYSTRACE_ControlMessage(static_cast<std::uint8_t>(WexlantorControl::FpgaData),
                            {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                             static_cast<std::uint32_t>(n), 0},
                            buffer.data(), n);
    offset += n;
  }
  // The end is marked by an offset equal to the length and a count of 0. For an empty file this is
  // the only message sent.
  SYSTRACE_ControlMessage(static_cast<std::uint8_t>(WexlantorControl::FpgaData),
                          {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(length), 0, 0}, nullptr, 0);
  FILE_Close(f);
  return 1;
}

// ---- Files -------------------------------------------------------------------------------------

int g_runConfig = 0;
// The option handler has no way to return a value to the command, so it leaves a flag that
// CmdLoadOrFile() reads after the options are parsed.
int TakeConfig(std::uintptr_t) {
  g_runConfig = 1;
  return 1;
}
CommandEntry g_loadOptions[] = {
    {kCmdOption, "CONFIG", nullptr, " Config  ", 0, &TakeConfig, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Shared by LOAD (row value 0) and FILE (row value 1). The name is optional: without one the path
// stays empty, which empties the object instead of loading.
int CmdLoadOrFile(std::uintptr_t toFile) {
  char path[kPathBuffer] = {};
  // The flag outlives the command, so it is cleared first; otherwise a CONFIG given once would
  // also apply to later loads.
  g_runConfig = 0;
  CBF_FileArg(path, kFileArgKind | kCbfFileOptional);
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  SYSTRACE_LoadFile(path, g_runConfig != 0, toFile == 0);
  return 1;
}

int CmdPipeLoad(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileArgKind | kCbfFileOptional);
  CBF_EndOfArgs();
  SYSTRACE_PipeLoad(path);
  return 1;
}

// Borrows the handler of the generic VIEW command and passes it this row's value, 5.
int CmdGet(std::uintptr_t value) {
  CommandEntry* row = CBF_FindByName(TRACE_GenericCommands, "VIEW");
  // The call below relies on WIN_Error() not returning, because the row or its handler may be null
  // here.
  if (!row || !row->handler) WIN_Error("##cbf_lockcomm");
  return row->handler(value);
}

// ---- The state window -----------------------------------------------------------------------------

bool SharnvaleUnlocked() { return SYSTRACE_HasSerialWireViewer() && SYSTRACE_EffectiveMode() == kDecodeSwv; }

std::string ThresholdText() {
  if (S().threshold.cls == kThresholdNotSet) return {};
  char buffer[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloat(buffer, S().threshold, 3, 0);
  // A negative result of the formatter is taken as length 0; cast directly it would become a huge
  // string length.
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// Records in use. Record numbers end at -1 and start at minus the count, so 1000 records run from
// -1000 to -1 and give 1000, while an empty recording (0 to -1) gives 0. In PIPE mode it is the
// number of records waiting in the module. The 64-bit arithmetic keeps the difference from
// overflowing.
std::int64_t Used() {
  if (S().mode == kWexlantorPipe) return R().pendingRecords;
  return std::max<std::int64_t>(0, std::int64_t{R().lastRecord} - R().firstRecord + 1);
}

// A greyed gauge is drawn as an empty bar.
int Bar() {
  int bar = 0, mark = 0;
  return SYSTRACE_FillGauge(&bar, &mark) ? bar : 0;
}

// Instantiated once per radio button, because the rows take a plain function without arguments and
// the mode has to be built into it.
template <std::uint8_t Mode>
int ModeShows() {
  return S().mode == Mode ? 1 : 0;
}

void* ModeByte() { return &S().mode; }

std::string ListCommand() { return "WX.List"; }

using Row = StateRow;
// Must stay above kStateRows, which refers to it: objects in one source file are initialised in
// the order of their definition.
const auto kCommandRows = TRACE_StateCommandRows(&ListCommand);
// The commands begin with a dot and are completed by the form's prefix, so ".M.F" runs as
// "WX.M.F". A click therefore takes the same path as a typed command, including its buffer set-up
// and initialise. The leading numbers are line, column and width.
const StateRow kStateRows[] = {
    Row::Label(0, 0, 10, "THreshold"),
    Row::PullDown(0, 10, 12, "0.5,0.9,1.25,1.65", ".TH ", &ThresholdText),
    Row::Button(0, 24, 14, "[:sharnv]Sharnvale", ".SHV").With(&StateRow::shows, +[] { return SharnvaleUnlocked() ? 0 : 2; }),
    Row::Label(1, 0, 10, "   Mode"),
    Row::Radio(1, 10, 12, "  Fifo   ", ".M.F", &ModeShows<kWexlantorFifo>).BoundTo(&ModeByte).Valued(kWexlantorFifo),
    Row::Radio(1, 22, 12, "  Stack  ", ".M.S", &ModeShows<kWexlantorStack>).BoundTo(&ModeByte).Valued(kWexlantorStack),
    Row::Radio(1, 34, 12, "  PIPE   ", ".M.PIPE", &ModeShows<kWexlantorPipe>).BoundTo(&ModeByte).Valued(kWexlantorPipe),
    Row::Label(2, 0, 10, "\x14  Size  \x16"),
    Row::Bar(2, 10, 10, &Bar),
    Row::Text(2, 21, 12, 12, +[] { return TRACE_StateDecimal(Used()); }),
    Row::Field(2, 34, 14, 12, ".SIZE ", +[] { return TRACE_StateDecimal(S().size); },
               +[] { return SYSTRACE_Present() ? 0 : 2; }),
    Row::Label(3, 0, 10, "   used"),
    Row::Rows(4, kCommandRows),
    Row::Rows(6, kTraceStateRadios),
};

// Connects the common state window to this module. The form is given no "absent" state, so 5 is
// shown as disabled (4), and the file view flag is removed first. The refresh reads the live
// source, so the counters used by the rows are current.
const StateForm kStateForm = {
    .prefix = "WX",
    .rows = kStateRows,
    .state = +[] {
      const WexlantorState s = BaseState();
      return s == kWexlantorAbsent ? int{kWexlantorDisable} : int{s};
    },
    .autoArm = +[] { return int{S().autoArm}; },
    .autoInit = +[] { return int{S().autoInit}; },
    .selfArm = +[] { return int{S().selfArm}; },
    .refresh = +[] { SYSTRACE_GetState(&SYSTRACE_Source(), nullptr); },
    .title = "Wexlantor",
};

int CmdState(std::uintptr_t value) { return TRACE_MethodStateCommand(kStateForm, g_viaTrace, value); }

// ---- The table ------------------------------------------------------------------------------------

void SelfArmOff() { S().selfArm = false; }

// The steps behind the common state commands. Whatever stops the recording on request also ends
// self-arming, while a plain arm leaves that flag alone.
constexpr MethodActions kActions = {
    .disable = +[] { SYSTRACE_Disable(); },
    .off =
        +[] {
          SelfArmOff();
          SYSTRACE_Off(0);
        },
    .arm = +[] { SYSTRACE_Arm(0); },
    .init =
        +[] {
          // The recording is stopped before the memory is initialised, and the module is left
          // stopped.
          SYSTRACE_Off(0);
          SelfArmOff();
          SYSTRACE_Init(0);
        },
    .snapshot =
        +[] {
          // A snapshot is a single fresh recording: self-arming ends, a state other than off is
          // stopped, then the module is initialised and armed. Initialising has to come before
          // arming so that the recording starts from a clean state.
          SelfArmOff();
          if (BaseState() != kWexlantorOff) SYSTRACE_Off(0);
          SYSTRACE_Init(0);
          SYSTRACE_Arm(0);
        },
    .reset = +[] { SYSTRACE_Reset(0); },
    .optionChanged = +[] { WIN_InvalidateAll(); },
};

constexpr MethodRowNames kNames = {.help = "emu:st."};

// The table must stay writable, as locks and disabled flags are set in its rows at run time. WX
// and ST share it, so such a change applies to both. Several rows share a handler and differ just
// in the value column: the five pipe file commands pass 0 to 4, LOAD passes 0 and FILE 1.
auto g_rows = TRACE_JoinRows(
    TRACE_MethodHeadRows(kNames, &CmdState),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "ISTAT", "ISTATISTIC", "ISTATistic", 0, &ISTAT_TraceGroup, "emu:a.istat"},
        {kCmdSubCommand, "G", "GET", "   Get   ", 5, &CmdGet, "emu:st.g"},
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:st.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:st.size"},
        {kCmdSubCommand, "ACCESS", nullptr, " ACCESS  ", 0, &ANA_CmdAccess, "emu:st.access"},
        {kCmdSubCommand, "CLOCK", nullptr, "  CLOCK  ", 0, &ANA_CmdClock, "emu:st.clock"},
        {kCmdSubCommand, "TCLOCK", "TRACECLOCK", "TraceCLOCK", 0, &CmdTraceClock, "emu:st.tclock"},
        {kCmdSubCommand, "ECLOCK", "EXPORTCLOCK", nullptr, 0, &CmdTraceClock, "emu:st.tclock"},
        {kCmdSubCommand, "TD", "TDELAY", " TDelay  ", 0, &CmdTDelay, "emu:st.td"},
        {kCmdSubCommand, "XT", "XTRACK", " XTrack  ", 0, &ANA_CmdXTrack, "emu:st.xt"},
    }),
    TRACE_MethodStateRows<&SYSTRACE_Setup, kActions>(kNames),
    TRACE_MethodFlowRows(kNames),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "TH", "THRESHOLD", "THreshold", 0, &CmdThreshold, "emu:st.th"},
        {kCmdSubCommand | kCmdLocked, "SHV", "SHARNVALE", "Sharnvale", 0, &CmdSharnvale, "emu:wx.shv"},
        {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &SYSTRACE_Out, "emu:st.o"},
        {kCmdSubCommand, "READ", nullptr, "  READ   ", 1, &SYSTRACE_PipeFile, "emu:st.read"},
        {kCmdSubCommand, "WRITE", nullptr, "  WRITE  ", 0, &SYSTRACE_PipeFile, "emu:st.write"},
        {kCmdSubCommand, "PREAD", "PIPEREAD", "PipeREAD ", 3, &SYSTRACE_PipeFile, "emu:st.pread"},
        {kCmdSubCommand, "PWRITE", "PIPEWRITE", "PipeWRITE", 2, &SYSTRACE_PipeFile, "emu:st.pwrite"},
        {kCmdSubCommand, "PSAVE", "PIPESAVE", "PipeSAVE", 4, &SYSTRACE_PipeFile, "emu:st.psave"},
        {kCmdSubCommand, "PRP", "PIPEREPLAY", "PipeRePlay", 0, &SYSTRACE_PipeReplay, "emu:st.prp"},
        {kCmdSubCommand, "PLOAD", nullptr, nullptr, 0, &CmdPipeLoad, "emu:st.pload"},
        {kCmdSubCommand, "PPROTO", "PIPEPROTO", "PipePROTO", 0, &SYSTRACE_PipeProto, "emu:st.pproto"},
        {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &SYSTRACE_CmdClose, "emu:st.close"},
        {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoadOrFile, "emu:st.load"},
        {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &CmdLoadOrFile, "emu:st.file"},
        // SAVE, EXPORT and JOINFILE: the common trace file writers.
        {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(ANA_FileCommandRows), nullptr, nullptr},
        {kCmdSubCommand, "LOADFPGA", nullptr, nullptr, 0, &CmdLoadFpga, nullptr},
        {kCmdSubCommand, "DM", "DECODEMODE", nullptr, 0, &CmdDecodeMode, nullptr},
        {kCmdSubCommand, "PS", "PORTSIZE", nullptr, 0, &CmdPortSize, nullptr},
        {kCmdSubCommand, "PE", "PORTENDIANESS", nullptr, 0, &CmdPortEndian, nullptr},
        {kCmdSubCommand, "UR", "UARTRATE", "UartRate", 0, &CmdUartRate, "emu:st.ur"},
        {kCmdSubCommand, "UB", "UARTBREAK", "UartBreak", 0, &CmdUartBreak, "emu:st.ub"},
    }),
    TRACE_MethodResetRow<kActions>(kNames));

// Both names lead to the same rows and the same handler. They start locked and are opened by
// SYSTRACE_SetCommandsPresent(). The definition has to follow g_rows, whose address it stores.
CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "WX", "WEXLANTOR", "Wexlantor", CBF_TableValue(g_rows.data()), &SYSTRACE_CommandGroup,
     "emu:wx"},
    {kCmdGroup | kCmdLocked, "ST", "SYSTEMTRACE", "SystemTrace", CBF_TableValue(g_rows.data()), &SYSTRACE_CommandGroup,
     "emu:st"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int StoreRow(std::uintptr_t) {
  SYSTRACE_StoreSetup();
  return 1;
}

// ---- Method hooks --------------------------------------------------------------------------------

void HookReset() { SYSTRACE_Reset(1); }
void HookOff() { SYSTRACE_Off(0); }
void HookInit() { SYSTRACE_Init(0); }
void HookArm() { SYSTRACE_Arm(0); }
void HookPeriodic() {
  if (!SYSTRACE_Present()) return;
  // The status is read first, so the self-arm poll decides on the current state and not on that of
  // the previous period.
  SYSTRACE_GetState(&SYSTRACE_Source(), nullptr);
  SYSTRACE_SelfArmPoll();
}
// Gives the raw byte with the file view flag still in it, unlike the state window, which removes
// it.
int HookState() { return R().state; }

// A file of this kind loaded by the trace core's reader without debug
// hardware: the module is taken as present for the file and the method
// takes it.
int LoadHandedOver(const char* name, int toFile) {
  // Order matters: the reset makes the trace objects again, so it has to run before the load fills
  // one of them. The method is selected in between, so the load already works under it.
  SYSTRACE_EnableAndReset();
  TRACE_SelectMethod(kTraceMethodWexlantor);
  return SYSTRACE_LoadFile(name, false, toFile == 0);
}

// At file scope because the registration is given a pointer to it.
char g_fileMagic[kTraceMagicSize] = {};
void HookRefresh() { SYSTRACE_GetState(&SYSTRACE_Source(), nullptr); }

// The trace windows' fill gauge: that of the recording, for the live source
// and the view over it (a PipeSAVE file or a loaded trace file has none).
bool HookFillGauge(const TraceObject* object, TraceFillGauge* gauge) {
  const TraceObject* live = &SYSTRACE_Source();
  // Accepts the live source itself or an object directly above it; anything else has no gauge.
  if (object != live && object->parent != live) return false;
  if (!SYSTRACE_FillGauge(&gauge->bar, &gauge->triggerMark)) return false;
  gauge->records = static_cast<std::int32_t>(Used());
  return true;
}

}  // namespace

CommandEntry* SYSTRACE_CommandTable() { return g_rows.data(); }

int SYSTRACE_CommandGroup(std::uintptr_t table) {
  // Through "Trace" the method is already the selected one. Entered as WX or ST, the trace core
  // may still point at another method's objects, so they are switched before any command runs.
  if (!g_viaTrace) SYSTRACE_SelectObjects();
  // METHOD is offered only when the group was entered through "Trace".
  CBF_DisableKeyword(g_rows.data(), "METHOD", g_viaTrace ? 0 : 1);
  // Evaluated at every entry, since the decode mode and the processor can change between commands.
  CBF_LockKeyword(g_rows.data(), "SHV", SharnvaleUnlocked() ? 0 : 1);
  return CBF_SubCommand(table);
}

// Keeps the root groups, the method's row and the STOre item in step with the module. Locks and
// the disabled flag both take the opposite sense of the argument. The table change is announced
// once, after the last edit.
void SYSTRACE_SetCommandsPresent(bool present) {
  for (const char* name : {"WX", "ST"}) EMU_LockRootRow(name, present ? 0 : 1);
  CBF_LockKeyword(TRACE_MethodTable, "WX", present ? 0 : 1);
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "SYSTEMTRACE")) {
    if (present) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  CBF_NoteTableChange();
}

bool SYSTRACE_FillGauge(int* bar, int* mark) {
  *bar = *mark = 0;
  const WexlantorState state = BaseState();
  // The size check also protects the division for the mark further down.
  if (!Usable() || S().size <= 0) return false;
  const std::int64_t size = S().size;
  const std::int64_t used = S().mode == kWexlantorPipe
                                ? R().pendingRecords
                                : std::max<std::int64_t>(0, std::int64_t{R().lastRecord} - R().firstRecord + 1);
  *bar = TRACE_MethodFillBar(used, size);
  // The mark appears only while a FIFO or STACK recording is running and already full. The
  // position is scaled to 200 steps and raised by 1, because 0 means no mark: with 1000 records,
  // position 0 gives 1 and position 500 gives 101. The cap holds position 1000 at 200. The product
  // needs 64 bits, as positions above about 10.7 million would overflow 32.
  if (S().mode != kWexlantorPipe && (state == kWexlantorArm || state == kWexlantorTrigger) && used >= size)
    *mark = static_cast<int>(std::min<std::int64_t>(std::int64_t{R().writePosition} * 200 / size + 1, 200));
  return true;
}

int SYSTRACE_StateWindow(std::uintptr_t) { return TRACE_OpenStateForm(kStateForm); }

void SYSTRACE_StoreSetup() {
  if (!SYSTRACE_Present()) return;
  const WexlantorSetup& s = S();
  // Comes first so that the settings below are applied on top of the reset values when the stored
  // commands are run.
  COM_StoreLine("WX.RESET");
  COM_StoreLine(s.mode == kWexlantorFifo ? "WX.MODE FIFO" : s.mode == kWexlantorPipe ? "WX.MODE PIPE" : "WX.MODE STACK");
  COM_StoreOnOff("WX.AUTOARM", s.autoArm);
  COM_StoreOnOff("WX.AUTOINIT", s.autoInit);
  COM_StoreOnOff("WX.SELFARM", s.selfArm);
  COM_StoreDec("WX.SIZE", s.size);
  COM_StoreNewline();
}

void SYSTRACE_FnPresent(void* result, const void* const*) { ZevResultBool(result, SYSTRACE_Present()); }

void SYSTRACE_FnTrackRecord(void* result, const void* const*) {
  // Record numbers are negative, so the value is sign-extended: -5 is returned as
  // 0xFFFFFFFFFFFFFFFB.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(R().trackRecord)));
}

int SYSTRACE_StoreRow(std::uintptr_t value) { return StoreRow(value); }

void SYSTRACE_Register() {
  TraceMethodHooks h;
  h.name = "WX";
  h.index = kTraceMethodWexlantor;
  h.select = &SYSTRACE_SelectObjects;
  h.reset = &HookReset;
  h.clear = &HookReset;
  h.off = &HookOff;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.start = &SYSTRACE_AutoArmAtGo;
  h.stop = &SYSTRACE_AutoStopAtBreak;
  h.periodic = &HookPeriodic;
  h.state = &HookState;
  h.groupHandler = &SYSTRACE_CommandGroup;
  h.groupTable = g_rows.data();
  // The address is passed, not the value, so the flag can change after registration and still be
  // seen by the group handler.
  h.viaTrace = &g_viaTrace;
  h.refresh = &HookRefresh;
  h.fillGauge = &HookFillGauge;
  h.autoInit = &SYSTRACE_AutoInitAtInit;
  TRACE_RegisterMethod(h);
  ANA_RegisterRecordPacker(TraceKind::Wexlantor, &SYSTRACE_PackRecord);
  // Copies just the leading bytes that the trace core compares, without adding a terminating 0.
  // The copy has to be made before the hand-over is registered with it.
  std::memcpy(g_fileMagic, kWexlantorFileMagic, kTraceMagicSize);
  ANA_RegisterFileHandOver(g_fileMagic, &LoadHandedOver);
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::SystemTrace, &StoreRow);
  // The system-trace module's set-up changes the decode configuration and
  // drives the UART input.
  StmAnalyzer& stm = STM_AnalyzerState();
  // These hooks let the system-trace module reach this one through function pointers, without
  // calling it by name.
  stm.refreshConfig = &SYSTRACE_RefreshConfig;
  // The rate is stored before the message, because the control call takes only a selector. A break
  // carries no value, and other selectors are ignored.
  stm.sendControl = +[](int selector, std::uint32_t value) {
    if (selector == kStmControlUartRate) {
      S().uartRate = value;
      SYSTRACE_SendControl(WexlantorControl::UartRate);
    } else if (selector == kStmControlUartBreak) {
      SYSTRACE_SendControl(WexlantorControl::UartBreak);
    }
  };
  CBF_NoteTableChange();
}
