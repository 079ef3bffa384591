// The LOGGER command group: settings and states of the target-side logger,
// its files (SAVE/EXPORT, LOAD/FILE), the state window and the STOre writer.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/loggerstate.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// Turns LOGGER commands into changes of the shared logger state and moves its records to and from
// files. Setting commands parse their arguments, store the value, then call LOGGER_SetState to
// recompute what depends on it, and many also switch recording off or initialise the ring. Saving
// reads records through the current object's readFn into fixed little-endian records, and loading
// attaches a checked file to one of two objects whose records are read on demand. A loaded file
// takes the place of the live trace until LOGGER_CloseFile. The state window and the STOre writer
// show the same settings.
constexpr int kTraceFileKind = 6;  // ".ad"

LoggerMethod& L() { return LOGGER_Method(); }

// Accepts a setting in both spellings, as a further subcommand after a dot (MODE.F) or as a
// keyword argument (MODE FIFO), from one table.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// LOGGER_Off would take a disabled logger with an address to OFF; the test keeps a change of
// settings from enabling it.
void OffUnlessDisabled() {
  if (L().state != kLoggerDisable) LOGGER_Off();
}

void ClearSource() {
  L().recordsChanged = true;
  ANA_ClearObject(&L().source);
}

// ---- Settings --------------------------------------------------------------------------------

int ModeBuffer(std::uintptr_t value) {
  CBF_EndOfArgs();
  OffUnlessDisabled();
  L().stack = value != 0;
  LOGGER_SetState(-1);
  LOGGER_Init();
  return 1;
}

// Parses into a byte that starts with the present setting, and changes the flag after the
// arguments have ended. Shared by CREATE and E, so neither initialises the ring.
int OnOff(bool& flag) {
  std::uint8_t v = flag ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  flag = v != 0;
  LOGGER_SetState(-1);
  return 1;
}
int ModeCreate(std::uintptr_t) { return OnOff(L().create); }
int ModeE(std::uintptr_t) { return OnOff(L().eAccess); }

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeBuffer, "emu:logger.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeBuffer, "emu:logger.m.s"},
    {kCmdKeyword, "C", "CREATE", " Create  ", 0, &ModeCreate, "emu:logger.m.c"},
    {kCmdKeyword, "E", nullptr, "    E    ", 0, &ModeE, "emu:logger.m.e"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int CmdSize(std::uintptr_t) {
  const std::int64_t v = TRACE_MethodSizeArg(kLoggerMaxSize, true);
  LOGGER_ResizeBuffer(static_cast<std::uint32_t>(v));
  LOGGER_SetState(-1);
  // Without CREATE this init reads the ring size from the control block, and that size then
  // replaces the one given here.
  LOGGER_Init();
  return 1;
}

// Sets the control block address; an empty argument removes it. Without an address the LOGGER_Off
// inside OffUnlessDisabled ends in DISABLE. A disabled logger stays disabled even with a new
// address and needs OFF or ARM to start.
int CmdAddress(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  AddressValue a{0, 0};
  if (kind == static_cast<int>(kParAddress)) {
    a = EMU_ResultAddress(0);
    // An address given without an access class gets a default one, since an access of 0 would mean
    // that no address is set.
    if (a.access == 0) a.access = 0x3F100000u;
    EMU_ResolveDataAccess(&a);
  } else if (kind != static_cast<int>(kParEmpty)) {
    CBF_ErrSyntax();
  }
  CBF_EndOfArgs();
  L().address = a;
  LOGGER_SetState(-1);
  OffUnlessDisabled();
  ClearSource();
  return 1;
}

void TimestampChanged() {
  LOGGER_SetState(-1);
  ClearSource();
}

int TsMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  OffUnlessDisabled();
  // 0 is off, 1 an up counter and 2 a down counter; LOGGER_ReadRecord relies on these numbers.
  // Times appear only once a rate is set as well.
  L().timestamp = static_cast<int>(value);
  TimestampChanged();
  return 1;
}

int TsRate(std::uintptr_t) {
  const std::uint64_t rate = TRACE_MethodRateArg();
  OffUnlessDisabled();
  L().rate = rate;
  TimestampChanged();
  return 1;
}

CommandEntry g_timestampTable[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TsMode, "emu:logger.ti.off"},
    {kCmdKeyword, "U", "UP", "   Up    ", 1, &TsMode, "emu:logger.ti.u"},
    {kCmdKeyword, "D", "DOWN", "  Down   ", 2, &TsMode, "emu:logger.ti.d"},
    {kCmdKeyword, "R", "RATE", "  Rate   ", 0, &TsRate, "emu:logger.ti.r"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdTimestamp(std::uintptr_t) { return KeywordOf(g_timestampTable); }

// ---- States ---------------------------------------------------------------------------------------

void Arm() {
  if (L().state == kLoggerOff && !L().loaded) {
    LOGGER_Arm();
    return;
  }
  LOGGER_Off();
  LOGGER_Init();
  LOGGER_Arm();
}

constexpr MethodActions kActions = {
    .disable = +[] { LOGGER_SetState(kLoggerDisable); },
    .off =
        +[] {
          // Taken before LOGGER_Off, which changes the state. Leaving DISABLE this way clears the
          // source, so no records from before are shown.
          const bool disabled = L().state == kLoggerDisable;
          LOGGER_Off();
          if (disabled) ClearSource();
        },
    .arm = &Arm,
    .init =
        +[] {
          LOGGER_Off();
          LOGGER_Init();
        },
    .snapshot = &LOGGER_Rearm,
    .reset = &LOGGER_Reset,
    .optionChanged = +[] { LOGGER_SetState(-1); },
};
constexpr MethodRowNames kNames = {.help = "emu:logger."};

// ---- Files ----------------------------------------------------------------------------------------

CommandEntry g_saveOptions[] = {
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &TRACE_MethodPackOption, "emu:logger.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The 32-byte records of logger files and logger export files.
void PackFileRecord(const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kLoggerFileRecordSize);
  StoreU32LE(out, r.addressValue.offset);
  StoreU32LE(out + 8, r.addressValue.access);
  out[12] = static_cast<std::uint8_t>(r.laneMask);
  out[13] = r.width;
  std::memcpy(out + 16, r.data, 8);
  StoreU64LE(out + 24, static_cast<std::uint64_t>(r.timestamp));
}

// Unlike the logger file, an export record carries no access and no width, and its time is in ns
// from the zero time.
void PackExportRecord(const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kLoggerFileRecordSize);
  out[4] = static_cast<std::uint8_t>(r.laneMask);
  StoreU32LE(out + 8, r.addressValue.offset);
  std::memcpy(out + 16, r.data, 8);
  const std::int64_t zero = TRACE_TimeIsUnset(TRACE_ZeroTime) ? 0 : TRACE_ZeroTime;
  const std::uint64_t difference = static_cast<std::uint64_t>(r.timestamp) - static_cast<std::uint64_t>(zero);
  // 64 trace time units are 5 ns, so a difference of 640 gives 50. Dividing first keeps the
  // product within 64 bits and drops a remainder below 64 units.
  StoreU64LE(out + 24, difference / 64 * 5);
}


// Writes the header and then the records of the job's range. Returns false if the user breaks off,
// after the writer has been told to abandon the file.
bool WriteSave(const MethodSaveJob& job, BufferedFile* file) {
  TraceObject& o = *job.object;
  const std::uint32_t count = job.last >= job.first ? static_cast<std::uint32_t>(job.last - job.first + 1) : 0;
  TraceFileWriter w(file, job.pack ? TraceWholePacking::Lzw : TraceWholePacking::None);
  std::uint8_t head[kLoggerFileHeaderSize] = {};
  std::memcpy(head, job.exportFile ? kLoggerExportMagic : kLoggerFileMagic, 32);
  head[34] = o.hasTimestamps;
  head[38] = 6;  // record format
  // The header holds the number of the last record and the count, from which the loader derives
  // the first.
  StoreU32LE(head + 40, kLoggerFileRecordSize);
  StoreU32LE(head + 44, count);
  StoreU32LE(head + 48, static_cast<std::uint32_t>(job.last));
  StoreU32LE(head + 52, static_cast<std::uint32_t>(o.Ref()));
  w.Begin(head[0]);
  w.Write(head, sizeof head);
  std::vector<std::uint8_t> block;
  // Records are gathered in groups of 128, 4096 bytes, before they go to the writer.
  block.reserve(128 * kLoggerFileRecordSize);
  WIN_StatusText(0, "Saving Logger Data...");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Multiplied in 64 bits, because i * 100 would overflow 32 bits from about 43 million records
    // on. With a count of 0 the loop does not run, so there is no division by zero.
    WIN_SetProgress(static_cast<int>(static_cast<std::uint64_t>(i) * 100 / count), "Saving Logger Data...");
    if (WIN_CheckBreak()) {
      if (!block.empty()) w.Write(block.data(), block.size());
      w.Abandon();
      return false;
    }
    TraceRecord r;
    o.readFn(&o, job.first + static_cast<std::int32_t>(i), &r, kTraceReadAll);
    std::uint8_t rec[kLoggerFileRecordSize];
    if (job.exportFile) PackExportRecord(r, rec);
    else PackFileRecord(r, rec);
    block.insert(block.end(), rec, rec + sizeof rec);
    if (block.size() >= 128 * kLoggerFileRecordSize) {
      w.Write(block.data(), block.size());
      block.clear();
    }
  }
  if (!block.empty()) w.Write(block.data(), block.size());
  w.Finish();
  return true;
}

const MethodSave kSave = {
    .object = &LOGGER_CurrentObject,
    .ready = +[](TraceObject* o) {
      // The state function brings the range up to date before the save. It returns -1 for the live
      // logger while it is recording or disabled, and for a file object without a file.
      if (o->stateFn(o, nullptr) == -1) WIN_Error("#ana_isarmed");
    },
    .options = g_saveOptions,
    .write = &WriteSave,
};

int CmdSaveOrExport(std::uintptr_t exportFile) { return TRACE_MethodSave(kSave, exportFile != 0); }

// Holds the opened file while Load checks it, so that leaving early closes it. Load clears f once
// the object has taken the file over.
struct FileGuard {
  BufferedFile* f = nullptr;
  ~FileGuard() {
    if (f) FILE_Close(f);
  }
};

// Opens a logger file as the LOAD object, which becomes the current trace, or as the FILE object,
// which stands beside it. Without a file name the object is just emptied, and LOAD then returns to
// the live trace.
int Load(bool intoLoad) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  LoggerMethod& l = L();
  TraceObject& o = intoLoad ? l.loadObject : l.fileObject;
  l.recordsChanged = true;
  if (!path[0]) {
    if (intoLoad) LOGGER_CloseFile();
    ANA_FreeObjectBuffers(&o);
    return 1;
  }
  // A whole-file container is unpacked into a temporary file first.
  FileGuard g{ANA_OpenTraceFileContent(path)};
  if (!g.f) WIN_Error("#com_unpackf");
  // The magic decides before anything else is read.
  std::uint8_t head[kLoggerFileHeaderSize] = {};
  // The first 32 bytes are compared with the magic of logger files, so an export file, which
  // begins with another one, is refused.
  if (FILE_Read(g.f, head, 32) != 32 || std::memcmp(head, kLoggerFileMagic, 32) != 0) WIN_Error("#ana_invmagic");
  if (FILE_Read(g.f, head + 32, 32) != 32) WIN_Error("#ana_invmagic");
  LoggerFileHeader h;
  if (!LOGGER_ParseFileHeader(head, FILE_GetLength64(g.f), &h)) WIN_Error("#ana_invmagic");
  // The file is read and checked: the trace held before goes now.
  if (intoLoad) LOGGER_CloseFile();
  ANA_FreeObjectBuffers(&o);
  o.hasTimestamps = h.timestamps ? 1 : 0;
  o.recordSize = static_cast<std::int32_t>(h.recordSize);
  o.options = h.options;
  o.recordFormat = head[38];
  o.dataOffset = kLoggerFileHeaderSize;
  // The object counts in signed 32 bits, so a larger count from the header is capped.
  o.recordCount = static_cast<std::int32_t>(std::min<std::uint32_t>(h.count, INT32_MAX));
  *o.lastCell = h.last;
  *o.firstCell = h.first;
  *o.savedCountCell = o.recordCount;
  *o.depthCell = std::max(*o.depthCell, o.recordCount);
  o.flowOffset = FILE_GetLength64(g.f);
  o.readFn = &LOGGER_ReadFileRecord;
  o.stateFn = [](TraceObject* x, const void*) { return x->File() ? 0 : -1; };
  ANA_RecordsChanged(&o);
  *o.refCell = h.ref;
  *o.fileCell = g.f;
  // The object owns the file from here on; without this line the guard would close it on return.
  g.f = nullptr;
  ANA_ResetTimeRefs(&o);
  if (intoLoad) {
    // Set before LOGGER_SetState, which picks the current object by this flag.
    l.loaded = true;
    LOGGER_SetState(-1);
    TRACE_SelectMethod(-1);
  }
  return 1;
}

// The row value is 0 for LOAD and nonzero for FILE, the reverse of Load's parameter.
int CmdLoadOrFile(std::uintptr_t file) { return Load(file == 0); }

// ---- State window -----------------------------------------------------------------------------------

std::string AddressText(const AddressValue& a) {
  if (a.access == 0) return {};
  char text[64] = {};
  const int n = EMU_FormatAddress(text, &a);
  // The length is clamped to the buffer, so a negative result gives an empty text.
  return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, 63)));
}

// The record range and the used count are hidden with SIZE 0 and while disabled.
bool RangeShown() { return L().size != 0 && L().state != kLoggerDisable; }

using R = StateRow;
// Each row reads the logger at the time of drawing, and its command text, such as ".M.F", uses the
// words of the command tables above. Renaming a keyword there means changing it here too.
const StateRow kStateRows[] = {
    R::Label(0, 0, 10, "   Mode"),
    R::Radio(0, 10, 12, "  Fifo   ", ".M.F", +[] { return int{!L().stack}; }),
    R::Radio(0, 22, 12, "  Stack  ", ".M.S", +[] { return int{L().stack}; }),
    R::Check(0, 34, 12, " Create  ", ".M.C", +[] { return int{L().create}; }),
    R::Check(0, 46, 12, "    E    ", ".M.E", +[] { return int{L().eAccess}; }),
    R::Label(1, 0, 10, "TimeStamp"),
    R::Radio(1, 10, 12, "   OFF   ", ".TS.OFF", +[] { return int{L().timestamp == 0}; }),
    R::Radio(1, 22, 12, "   Up    ", ".TS.U", +[] { return int{L().timestamp == 1}; }),
    R::Radio(1, 34, 12, "  Down   ", ".TS.D", +[] { return int{L().timestamp == 2}; }),
    R::Label(2, 0, 10, "     Rate"),
    R::Field(2, 10, 14, 12, ".TS.R ", +[] { return TRACE_StateDecimal(L().rate); }),
    R::Label(3, 0, 10, "     SIZE"),
    // Inactive unless CREATE.
    R::Field(3, 10, 14, 12, ".SIZE ", +[] { return TRACE_StateDecimal(L().size); }, +[] { return L().create ? 0 : 2; }),
    R::Label(4, 0, 10, "  ADDRESS"),
    R::Field(4, 10, 24, 24, ".ADDRESS ", +[] { return AddressText(L().address); }),
    R::Label(5, 0, 10, "  records"),
    R::Text(5, 10, 24, 24,
            +[] { return RangeShown() ? TRACE_StateDecimal(L().first) + "--" + TRACE_StateDecimal(L().last) : ""; }),
    R::Label(6, 0, 10, "     used"),
    R::Text(6, 10, 12, 12, +[] { return RangeShown() ? TRACE_StateDecimal(L().count) : ""; }),
    R::Rows(7, kTraceStateCommands),
    R::Rows(9, kTraceStateRadios),
};
const StateForm kStateForm = TRACE_ArmedForm<&L>({
    .prefix = "LOGGER",
    .rows = kStateRows,
    .refresh = +[] { LOGGER_Refresh(&L().source, nullptr); },
});

int CmdState(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, L().viaTrace, value);
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "LOGGER", nullptr, " LOGGER  ", CBF_TableValue(LOGGER_CommandTable), &LOGGER_CmdGroup, "emu:logger"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

namespace {

// Puts the shared method rows around the logger's own. TS is a second spelling of TIMESTAMP with
// the same handler, but without a label or help entry.
auto g_commandRows = TRACE_JoinRows(
    TRACE_MethodHeadRows(kNames, &CmdState),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:logger.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:logger.size"},
        {kCmdSubCommand, "ADDRESS", nullptr, " ADDRESS ", 0, &CmdAddress, "emu:logger.address"},
        {kCmdSubCommand, "TS", nullptr, nullptr, 0, &CmdTimestamp, nullptr},
        {kCmdSubCommand, "TI", "TIMESTAMP", "TImestamp", 0, &CmdTimestamp, "emu:logger.ti"},
    }),
    TRACE_MethodStateRows<&L, kActions>(kNames),
    TRACE_MethodFlowRows(kNames),
    TRACE_MethodFileRows(kNames, &CmdLoadOrFile, &CmdSaveOrExport),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// Initialised at compile time, so the pointer is already set when g_rootRows and static
// initialisers in other source files use it.
constinit CommandEntry* const LOGGER_CommandTable = g_commandRows.data();

// Entered as LOGGER the command first selects this method, while through TRACE that step is left
// out. METHOD is offered only through TRACE.
int LOGGER_CmdGroup(std::uintptr_t table) {
  if (!L().viaTrace) LOGGER_Select();
  CBF_DisableKeyword(LOGGER_CommandTable, "METHOD", L().viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

TraceObject* LOGGER_CurrentObject() {
  LoggerMethod& l = L();
  return l.loaded ? &l.loadObject : static_cast<TraceObject*>(&l.source);
}

// Frees the LOAD object and, if it was the current trace, returns to the live source. It may be
// called with nothing loaded; many operations call it first so that they act on the live logger.
void LOGGER_CloseFile() {
  LoggerMethod& l = L();
  l.recordsChanged = true;
  if (l.loadObject.firstCell) ANA_FreeObjectBuffers(&l.loadObject);
  if (!l.loaded) return;
  // Cleared before LOGGER_SetState, which would otherwise choose the load object again.
  l.loaded = false;
  LOGGER_SetState(-1);
  TRACE_SelectMethod(-1);
}

// Checks a header and fills out only on success, so a refused file leaves the caller's values
// alone. Length is that of the whole file, header included.
bool LOGGER_ParseFileHeader(const std::uint8_t* head, std::uint64_t length, LoggerFileHeader* out) {
  if (std::memcmp(head, kLoggerFileMagic, 32) != 0) return false;
  LoggerFileHeader h;
  const std::uint32_t sizeWord = LoadU32LE(head + 40);
  h.timestamps = head[34] != 0;
  // The low byte is the record size and the upper 24 bits are options. The size word 0x20 gives
  // 32-byte records and, with the added bit, options 0x400000.
  h.recordSize = sizeWord & 0xFF;
  h.options = (sizeWord >> 8) | 0x400000u;
  h.count = LoadU32LE(head + 44);
  h.last = static_cast<std::int32_t>(LoadU32LE(head + 48));
  h.ref = static_cast<std::int32_t>(LoadU32LE(head + 52));
  // Every record read must lie in the file.
  if (h.recordSize < kLoggerFileRecordSize || length < kLoggerFileHeaderSize) return false;
  // Dividing the length avoids a product of count and size that could overflow. With 3200 bytes
  // behind the header and 32-byte records, a count up to 100 passes.
  if (h.count > (length - kLoggerFileHeaderSize) / h.recordSize) return false;
  // Last -1 and count 100 give first -100. The sum is made in 64 bits, so a range reaching below
  // the 32-bit numbers is found and refused.
  const std::int64_t first = std::int64_t{h.last} - h.count + 1;
  if (first < INT32_MIN) return false;
  h.first = static_cast<std::int32_t>(first);
  *out = h;
  return true;
}

// Reads one record straight from the file. Returns 1 with a cleared record if the number is
// outside the range or the read fails, and 0 on success or when no file is attached.
int LOGGER_ReadFileRecord(TraceObject* object, std::int32_t n, TraceRecord* record, std::uint32_t) {
  TraceObject& o = *object;
  BufferedFile* file = o.File();
  if (!file) return 0;  // the caller's record stays
  TRACE_ClearRecord(*record);
  if (n < o.First() || n > o.Last() || o.recordSize < static_cast<std::int32_t>(kLoggerFileRecordSize)) return 1;
  // The file keeps the records in order from the first: with first -100 and 32-byte records,
  // record -98 starts 64 bytes behind the header. Records may be longer than 32 bytes; the rest is
  // skipped.
  const std::int64_t at = (std::int64_t{n} - o.First()) * o.recordSize + o.dataOffset;
  std::uint8_t r[kLoggerFileRecordSize];
  if (FILE_Seek64(file, at) != at || FILE_Read(file, r, sizeof r) != static_cast<long>(sizeof r)) return 1;
  TraceRecord& out = *record;
  out.addressValue = AddressValue{LoadU32LE(r), LoadU32LE(r + 8)};
  out.laneMask = r[12];
  // A record carries 8 data bytes, so a larger width from the file is cut to that.
  out.width = std::min<std::uint8_t>(r[13], 8);
  std::memcpy(out.data, r + 16, 8);
  out.timestamp = static_cast<std::int64_t>(LoadU64LE(r + 24));
  out.address = out.addressValue.offset;
  out.logicalAddress = out.addressValue;
  // The file does not keep the record's flags, so every record read from it gets the same ones;
  // its access class is kept.
  out.flags = 0x41;
  out.control[0] = 1;
  out.control[1] = 0x6F;
  out.objectFlags = 0x83;
  return 0;
}

// Writes commands that rebuild the present settings. RESET comes first and leaves the logger
// disabled, so the lines after it change settings without writing to the target.
int LOGGER_StoreSettings(std::uintptr_t) {
  const LoggerMethod& l = L();
  COM_StoreLine("LOGGER.RESET");
  COM_StoreOnOff("LOGGER.AUTOARM", l.autoArm ? 1 : 0);
  COM_StoreOnOff("LOGGER.AUTOINIT", l.autoInit ? 1 : 0);
  COM_StoreOnOff("LOGGER.SELFARM", l.selfArm ? 1 : 0);
  COM_StoreLine(l.stack ? "LOGGER.MODE STACK" : "LOGGER.MODE FIFO");
  COM_StoreOnOff("LOGGER.MODE CREATE", l.create ? 1 : 0);
  COM_StoreOnOff("LOGGER.MODE E", l.eAccess ? 1 : 0);
  if (l.address.access != 0) COM_StoreLine(("LOGGER.ADDRESS " + AddressText(l.address)).c_str());
  // Without CREATE the size comes from the target's control block, so there is nothing to store.
  if (l.create) COM_StoreDec("LOGGER.SIZE", static_cast<std::int32_t>(l.size));
  if (l.timestamp != 0) {
    COM_StoreLine(l.timestamp == 2 ? "LOGGER.TIMESTAMP DOWN" : "LOGGER.TIMESTAMP UP");
    COM_StoreLine(("LOGGER.TIMESTAMP RATE " + std::to_string(l.rate) + ".").c_str());
  }
  // Placed last, because OFF enables the logger and applies the settings above in one step. A
  // running recording is stored as OFF too, so replaying the file does not arm the logger.
  if (l.state != kLoggerDisable) COM_StoreLine("LOGGER.OFF");
  COM_StoreNewline();
  return 1;
}

void LOGGER_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::Logger, &LOGGER_StoreSettings);
}
