// The LA trace method: its state and objects, the file commands LOAD, FILE
// and IMPORT, the record reader of its files, the command group and its
// hooks.
#include "trace/methods/la.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emucmd.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/methodfile.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/methods/onchip.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"
constexpr std::uint32_t kLaAccess = 0x3F100000;

struct LaMethod {
  std::uint8_t state = kLaDisable;
  bool loaded = false;
  std::int64_t capacity = 0;  // records of the (empty) live buffer
  bool stack = false;
  bool flowMode = false;
  bool autoArm = true;
  bool autoInit = false;
  // HookPoll takes snapshots only at 1; the display hooks switch between 1 and 2, and 0 stays 0.
  std::uint8_t selfArm = 0;  // 0 off, 1 on, 2 on and handled
  bool viaTrace = false;
  // The range 0 to -1 is empty: last - first + 1 gives 0.
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0;
  TraceSource source;
  TraceObject flowView;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject loadFlowView;
  TraceObject* current = nullptr;
  TraceObject* busCell = nullptr;
  TraceObject* flowCell = nullptr;
  TraceObject* ctsCell = nullptr;
};

LaMethod g_la;
void ResetState() {
  g_la.fileObject.fileCache.reset();
  g_la.loadObject.fileCache.reset();
  g_la = LaMethod{};
}
KvnResetRegistration g_reset(&ResetState);

LaMethod& L() { return g_la; }

// The current object: the source or the loaded file, or their flow view.
void ChooseCurrent() {
  // With a loaded file and flow mode, for example, current and flowCell are loadFlowView while
  // busCell is loadObject. The flags must therefore be up to date before this runs; state plays no
  // part in the choice.
  LaMethod& l = L();
  TraceObject* base = l.loaded ? &l.loadObject : static_cast<TraceObject*>(&l.source);
  if (l.flowMode) l.current = l.loaded ? &l.loadFlowView : &l.flowView;
  else l.current = base;
  // The bus cell is the recording, or the loaded file that stands for it.
  l.busCell = base;
  l.flowCell = l.loaded ? &l.loadFlowView : &l.flowView;
  l.ctsCell = &l.fileObject;
}

// The slots receive the addresses of the cells, not the objects, so a later ChooseCurrent takes
// effect without selecting the method again.
void SelectLa() {
  LaMethod& l = L();
  ChooseCurrent();
  TRACE_BusSlot = &l.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = &l.flowCell;
  TRACE_CtsSlot = &l.ctsCell;
  TRACE_CurrentSlot = &l.current;
}

void Clear() {
  ANA_ClearObject(&L().source);
  ANA_RecordsChanged(&L().source);
}

// A loaded file is closed and the method selected again.
void Unload() {
  // The buffers are freed even when no file counts as loaded. The flag has to fall before
  // LA_SetState, because its ChooseCurrent would otherwise pick the emptied load object again; -1
  // keeps the state as it is.
  LaMethod& l = L();
  if (l.loadObject.firstCell) ANA_FreeObjectBuffers(&l.loadObject);
  if (!l.loaded) return;
  l.loaded = false;
  LA_SetState(-1);
  TRACE_SelectMethod(-1);
}

// The "off" step: OFF with a capacity, else DISABLE.
void Off() {
  // The old state is noted first because the records are cleared only on the way out of DISABLE.
  // Callers that want an empty buffer in the other cases call Clear themselves. With a capacity
  // this step also leaves DISABLE, so callers that must not enable the method test the state
  // first.
  LaMethod& l = L();
  Unload();
  const bool wasDisabled = l.state == kLaDisable;
  LA_SetState(l.capacity > 0 ? kLaOff : kLaDisable);
  if (wasDisabled) Clear();
}

void ClearRecords() {
  if (L().state == kLaDisable) return;
  Off();
  Clear();
}

void Arm() {
  // From DISABLE this goes only as far as OFF: with a capacity of 1000 the first call gives OFF
  // and the second gives ARM. With no capacity the state remains DISABLE.
  LaMethod& l = L();
  if (l.state == kLaDisable) {
    Off();
    Clear();
    return;
  }
  if (l.capacity <= 0) return;
  Unload();
  if (l.autoInit) Clear();
  LA_SetState(kLaArm);
}

void Snapshot() {
  // Off runs first so that Arm finds OFF and goes through to ARM in one call. DISABLE with
  // capacity 1000 passes through OFF to ARM; with capacity 0, Arm finds DISABLE again and nothing
  // is armed.
  if (L().state != kLaOff || L().loaded) Off();
  Clear();
  Arm();
}

// Compares exactly kTraceMagicSize bytes, so both arguments must be at least that long.
bool Equal(const std::uint8_t* magic, const char* text) { return std::memcmp(magic, text, kTraceMagicSize) == 0; }

// LOAD: LA files only.
bool AcceptLaMagic(const std::uint8_t* magic, MethodFileLayout* layout) {
  layout->headerAt = 32;
  layout->dataOffset = 64;
  return Equal(magic, kLaFileMagic);
}

// FILE: the saved trace files of the system, with the layout of their kind.
// The kinds of files FILE takes: LA files, files of the analyzer formats
// and onchip files; each is read with the reader of its records.
constexpr int kLaRecords = 0, kAnalyzerRecords = 1, kOnchipRecords = 2;

bool AcceptTraceMagic(const std::uint8_t* magic, MethodFileLayout* layout) {
  // The analyzer kind doubles as "not recognized yet": the last line takes the file if the kind
  // has changed by then, or if the magic is the one remaining format that is read with the
  // analyzer's reader.
  layout->kind = kAnalyzerRecords;
  if (Equal(magic, kTraceAnalyzerMagic)) {
    // The analyzer writes no header extension.
    layout->headerAt = 32;
    layout->dataOffset = 56;
    return true;
  }
  // The block in front moves both offsets by 16 bytes, from 32 to 48 and from 64 to 80.
  for (TraceKind kind : {TraceKind::Integrator, TraceKind::Jaxtel})
    if (Equal(magic, ANA_SaveMagicOf(kind))) {
      // The zero-time block comes first.
      layout->headerAt = 48;
      layout->dataOffset = 80;
      return true;
    }
  layout->headerAt = 32;
  layout->dataOffset = 64;
  if (Equal(magic, ANA_SaveMagicOf(TraceKind::Onchip))) layout->kind = kOnchipRecords;
  else if (Equal(magic, kLaFileMagic)) layout->kind = kLaRecords;
  return layout->kind != kAnalyzerRecords || Equal(magic, ANA_SaveMagicOf(TraceKind::Wexlantor));
}

// IMPORT: export-data files of any kind.
bool AcceptExportMagic(const std::uint8_t* magic, MethodFileLayout* layout) {
  // No magic is refused here; it only decides between the two layouts.
  const bool zeroTimeBlock = Equal(magic, ANA_ExportMagicOf(TraceKind::Integrator));
  layout->headerAt = zeroTimeBlock ? 48 : 32;
  layout->dataOffset = zeroTimeBlock ? 80 : 64;
  return true;
}

int FileState(TraceObject* o, const void*) { return o->File() ? 1 : -1; }

// SAVE stores LA records in the layout its readers take: the 32-byte export
// record with the time in ns.
std::size_t PackRecord(const TraceObject*, const TraceRecord& r, std::uint8_t* out) {
  // Bytes without a field of their own (5, 7 and 12 to 15) are stored as zero.
  std::memset(out, 0, kExportRecordSize);
  StoreU32LE(out, r.flags);
  // Only the eight lane bits fit. Bit 31 of the mask is not lost for LA records, since
  // LA_ReadFileRecord derives it again from bit 15 of the flags; it also counts the width anew
  // from the lanes.
  out[4] = static_cast<std::uint8_t>(r.laneMask);
  out[6] = r.width;
  StoreU32LE(out + 8, r.logicalAddress.offset);
  std::memcpy(out + 16, r.data, 8);
  // An unset time is stored as 0 and reads back as time 0, not as unset. Time units are 1/12.8 ns,
  // so ns are units * 5 / 64, with whole and rest taken apart to keep the product small. The
  // reader turns 7 ns into 89 units; here 89 gives 5 + (125 + 32) / 64 = 7, where plain truncation
  // would give 6.
  const std::uint64_t time = TRACE_TimeIsUnset(r.timestamp) ? 0 : static_cast<std::uint64_t>(r.timestamp);
  // Rounded, so that a time read from ns goes back to the same ns.
  StoreU64LE(out + 24, time / 64 * 5 + ((time % 64) * 5 + 32) / 64);
  return kExportRecordSize;
}

// ---- Commands ---------------------------------------------------------------------------------

int KeywordOf(CommandEntry* table) {
  // One table serves both spellings: after a dot its rows are subcommands, otherwise the next word
  // is a keyword argument.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  // In DISABLE, Off is left out because with a capacity it would switch the method to OFF. The
  // records are cleared since the mode changes which record numbers are valid, see
  // LA_EntryOfRecord.
  if (L().state != kLaDisable) Off();
  L().stack = value != 0;
  LA_SetState(-1);
  Clear();
  return 1;
}

int ModeFlowTrace(std::uintptr_t) {
  std::uint8_t v = L().flowMode ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  // Set before Off and LA_SetState, which choose the current object by this flag. In DISABLE a
  // loaded file stays open and only its view changes; in other states Off closes it.
  L().flowMode = v != 0;
  if (L().state != kLaDisable) Off();
  LA_SetState(-1);
  Clear();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeValue, "emu:la.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeValue, "emu:la.m.s"},
    {kCmdKeyword, "FT", "FLOWTRACE", "FlowTrace", 0, &ModeFlowTrace, "emu:la.m.ft"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int CmdSize(std::uintptr_t) {
  // A negative size leaves the method as it was.
  const std::int64_t v = TRACE_MethodSizeArg(kLaMaxCapacity, false);
  if (v < 0) return 1;
  // The live buffer holds empty records only; its size is what is kept.
  L().capacity = v;
  // Keeps the state and redraws. ClearRecords then does nothing in DISABLE; in other states its
  // Off decides again by the new capacity, so size 0 ends in DISABLE.
  LA_SetState(-1);
  ClearRecords();
  return 1;
}

void Init() {
  // Off clears only when coming from DISABLE, hence the separate Clear.
  Off();
  Clear();
}

constexpr MethodActions kActions = {
    .disable = +[] { LA_SetState(kLaDisable); },
    .off = &Off,
    .arm = &Arm,
    .init = &Init,
    .snapshot = &Snapshot,
    .reset = &LA_Reset,
    .optionChanged = +[] { LA_SetState(-1); },
};
constexpr MethodRowNames kNames = {.help = "emu:la."};

int CmdFile(std::uintptr_t kind) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  LA_Load(path, static_cast<int>(kind));
  return 1;
}

// The state window.
std::int64_t Used() {
  const TraceObject* o = L().current;
  // Widened to 64 bits before subtracting, so that a range across most of the 32-bit numbers does
  // not overflow. The empty range 0 to -1 counts as 0.
  return o && o->firstCell ? std::max<std::int64_t>(0, std::int64_t{o->Last()} - o->First() + 1) : 0;
}

using R = StateRow;
const auto kBufferRows = TRACE_StateBufferRows(+[] { return TRACE_StateDecimal(L().capacity); },
                                               +[] { return TRACE_MethodFillBar(Used(), L().capacity); },
                                               +[] { return TRACE_StateDecimal(Used()); });
const StateRow kStateRows[] = {
    R::Label(0, 0, 10, "   Mode"),
    R::Radio(0, 10, 12, "  Fifo   ", ".M.F", +[] { return int{!L().stack}; }),
    R::Radio(0, 22, 12, "  Stack  ", ".M.S", +[] { return int{L().stack}; }),
    R::Rows(1, kBufferRows),
    R::Rows(3, kTraceStateCommands),
    R::Rows(5, kTraceStateRadios),
};
const StateForm kStateForm = TRACE_ArmedForm<&L>({
    .prefix = "LA",
    .rows = kStateRows,
    .state = +[] { return (L().state & 0x0F) == 5 ? 4 : L().state & 0x0F; },
    .refresh = +[] { LA_StateFn(&L().source, nullptr); },
    .groups = +[] { return 3u; },
});

int CmdState(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, L().viaTrace, value);
}

// ---- Hooks ---------------------------------------------------------------------------------------

void HookStart() {
  LaMethod& l = L();
  // A disabled method is not enabled by a start. State 3 is treated like ARM here and in the stop
  // and poll hooks.
  if (l.autoArm && l.state != kLaDisable && l.state != kLaArm && l.state != 3) Arm();
}
void HookStop() {
  LaMethod& l = L();
  if ((l.state == kLaArm || l.state == 3) && l.autoArm) Off();
}
void HookPoll() {
  LaMethod& l = L();
  if (l.state == kLaDisable) return;
  // Self-arm starts a new, cleared recording whenever none is running. While a display is open
  // selfArm is 2, which keeps this from clearing the records being shown.
  if (l.selfArm == 1 && l.state != kLaArm && l.state != 3) Snapshot();
  // A recording LA asks the hardware state, which is never known here.
}
void HookDisplayBegin() {
  LaMethod& l = L();
  if (l.selfArm != 1) return;
  WIN_InvalidateAll();
  // Recording stops for the display, and the 2 holds off HookPoll until HookDisplayEnd sets it
  // back to 1.
  Off();
  l.selfArm = 2;
}
void HookDisplayEnd() {
  if (L().selfArm == 2) L().selfArm = 1;
}
int HookState() { return LA_State(); }
void HookRefresh() { LA_StateFn(&L().source, nullptr); }

CommandEntry g_rootRows[] = {
    {kCmdGroup, "LA", nullptr, "   LA    ", CBF_TableValue(LA_CommandTable), &LA_CmdGroup, "emu:la"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The order matters: the source comes first, as the file objects are set up from it, and each flow
// view follows the object it forwards its reads to.
void MakeObjects() {
  LaMethod& l = L();
  TraceSource& s = l.source;
  s = TraceSource{};
  s.kind = TraceKind::La;
  s.name = "LA";
  s.hasTimestamps = 1;
  s.firstCell = &l.first;
  s.lastCell = &l.last;
  s.refCell = &l.ref;
  s.wantedCell = &l.wanted;
  s.seekCell = &l.seek;
  ANA_InitObject(&s);
  s.timeFormatShort = "   0.001us";
  s.timeFormatLong = "        0.000000001s";
  s.stateFn = &LA_StateFn;
  s.readFn = &LA_ReadRecord;
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  for (TraceObject* f : {&l.fileObject, &l.loadObject}) {
    // Freed before the object is overwritten, which would lose its buffers. A set firstCell shows
    // that the object was set up before.
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &s, f == &l.loadObject);
    ANA_ClearObject(f);
    f->readFn = &LA_ReadFileRecord;
    f->stateFn = &FileState;
  }
  l.flowView = TraceObject{};
  ANA_InitView(&l.flowView, &s, &ANA_ViewStateFn, &ANA_ViewForwardRead);
  l.loadFlowView = TraceObject{};
  ANA_InitView(&l.loadFlowView, &l.loadObject, &ANA_ViewStateFn, &ANA_ViewForwardRead);
  // Cleared before ChooseCurrent, so that the choice falls on the live source or its view.
  l.loaded = false;
  ChooseCurrent();
}

}  // namespace

namespace {

auto g_commandRows = TRACE_JoinRows(
    TRACE_MethodHeadRows(kNames, &CmdState),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:la.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:la.size"},
        {kCmdSubCommand, "ACCESS", nullptr, " ACCESS  ", 0, &ANA_CmdAccess, "emu:la.access"},
    }),
    TRACE_MethodStateRows<&L, kActions>(kNames),
    TRACE_MethodFlowRows(kNames),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdFile, "emu:la.load"},
        {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 1, &CmdFile, "emu:la.file"},
        {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &ANA_CmdSave, "emu:la.save"},
        {kCmdSubCommand, "IMPORT", nullptr, " IMPORT  ", 2, &CmdFile, "emu:la.import"},
        {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 0, &ANA_CmdExport, "emu:la.export"},
    }),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// A constant initializer, so the pointer is already valid when g_rootRows above is filled,
// whatever the order of the dynamic initialization.
constinit CommandEntry* const LA_CommandTable = g_commandRows.data();

int LA_CmdGroup(std::uintptr_t table) {
  // Entered through the trace commands, the group leaves the slots alone; entered directly, it
  // first makes LA the method they show.
  if (!L().viaTrace) SelectLa();
  CBF_DisableKeyword(LA_CommandTable, "METHOD", L().viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

// Values other than the three states, -1 by custom, keep the state and only redraw, choose the
// current object again and clear the source's options. Callers use that after changing a flag.
void LA_SetState(int value) {
  LaMethod& l = L();
  WIN_InvalidateAll();
  ChooseCurrent();
  l.source.options = 0;
  if (value == kLaDisable || value == kLaOff || value == kLaArm) l.state = static_cast<std::uint8_t>(value);
}

int LA_StateFn(TraceObject*, const void*) {
  // The live source never learns a hardware state: its range stays empty.
  LaMethod& l = L();
  l.first = 0;
  l.last = -1;
  return -1;
}

std::int64_t LA_EntryOfRecord(std::int32_t n) {
  const LaMethod& l = L();
  // With capacity 1000, FIFO records -1000 to -1 are entries 0 to 999, and record 0 gives 1000 and
  // so -1. In stack mode records 1 to 1000 are entries 0 to 999. The 64-bit sum cannot overflow
  // for extreme record numbers.
  const std::int64_t entry = l.stack ? std::int64_t{n} - 1 : std::int64_t{n} + l.capacity;
  return entry >= 0 && entry < l.capacity ? entry : -1;
}

int LA_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  // A record outside the buffer is left cleared; the result is 0 in both cases.
  if (LA_EntryOfRecord(n) < 0) return 0;
  out->control[0] = 1;
  out->control[1] = 111;
  out->objectFlags = 9;
  return 0;
}

int LA_ReadFileRecord(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  std::size_t size = 0;
  if (n < o->First() || n > o->Last()) return 0;
  const std::uint8_t* p = ANA_MethodStoredRecord(o, n, mask, &size);
  // Numbers outside the range and records that cannot be fetched both leave the record cleared,
  // with result 0.
  if (!p) return 0;
  const StoredFields s{p, size};
  out->control[0] = 1;
  out->control[1] = 111;
  out->objectFlags = 137;
  // Split by shifts, so the byte order of the host does not matter: low 0x44332211 gives data[0] =
  // 0x11 and data[3] = 0x44.
  const std::uint32_t low = s.U32(16), high = s.U32(20);
  for (int i = 0; i < 4; ++i) {
    out->data[i] = static_cast<std::uint8_t>(low >> (8 * i));
    out->data[4 + i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  out->dataCopy[0] = low;
  out->dataCopy[1] = high;
  // From ns to units of 1/12.8 ns, rounded down: 5 ns are 64 units, 7 ns are 89. PackRecord rounds
  // to make up for this.
  out->timestamp = static_cast<std::int64_t>(s.U64(24) * 64 / 5);
  // In flow mode the stored flags, lanes and width are not used. The fixed flags contain bit 18,
  // so the address below is skipped too.
  if (L().flowMode) {
    out->flags = 0x40008;
    out->formatWord64 = low;
    out->formatWord68 = high;
  } else {
    out->flags = s.U32(0);
    const std::uint8_t lane = s.B(4);
    // Lanes 0x0F give width 4; flag bit 15 appears as bit 31 of the mask.
    out->laneMask = lane | ((out->flags & 0x8000) ? 0x80000000u : 0u);
    out->width = static_cast<std::uint8_t>(std::popcount(lane));
  }
  // Records of bit 18 keep no address value.
  if (!(out->flags & 0x40000)) {
    const std::uint32_t address = s.U32(8);
    out->address = address;
    out->addressValue = AddressValue{address, kLaAccess};
    out->logicalAddress = out->addressValue;
  }
  return 0;
}

int LA_Load(const char* path, int kind) {
  LaMethod& l = L();
  WIN_InvalidateAll();
  // FILE fills its own object and leaves the current one and a loaded file in place. LOAD and
  // IMPORT share the load object, so only they drop its previous file.
  TraceObject& target = kind == 1 ? l.fileObject : l.loadObject;
  MethodFileSpec spec;
  if (kind != 1) spec.dropPrevious = [] { Unload(); };
  spec.acceptMagic = kind == 0 ? &AcceptLaMagic : kind == 1 ? &AcceptTraceMagic : &AcceptExportMagic;
  spec.import = kind == 2;
  spec.importRecordSize = 32;
  MethodFileLayout layout;
  const int result = ANA_LoadMethodFile(&target, path, spec, &layout);
  // Negative results are passed on as -1; other results than 1 end the command normally without
  // touching the target's reader.
  if (result != 1) return result < 0 ? -1 : 1;
  target.stateFn = &FileState;
  // The reader must match the record layout. Only AcceptTraceMagic sets layout.kind, so it is
  // looked at for FILE alone.
  if (kind == 1 && layout.kind == kAnalyzerRecords) {
    target.readFn = &ANA_FileReadRecord;
  } else if (kind == 1 && layout.kind == kOnchipRecords) {
    target.readFn = &ONCHIP_ReadFileRecord;
  } else {
    target.hasTimestamps = 1;
    target.readFn = &LA_ReadFileRecord;
  }
  if (kind == 2) {
    target.options = l.source.options;
    ANA_InitDerivedObjects();
  }
  if (kind != 1) {
    // Set before LA_SetState, whose ChooseCurrent then makes the loaded file current.
    l.loaded = true;
    LA_SetState(-1);
    TRACE_SelectMethod(-1);
  }
  return 1;
}

void LA_Reset() {
  LaMethod& l = L();
  // Comes before MakeObjects, which clears the loaded flag that Unload tests. MakeObjects still
  // chooses by the old flow mode, so LA_SetState at the end chooses again.
  Unload();
  MakeObjects();
  l.autoArm = true;
  l.autoInit = false;
  l.stack = false;
  l.flowMode = false;
  l.selfArm = 0;
  l.capacity = 0;
  l.state = kLaDisable;
  LA_SetState(-1);
  Clear();
}

void LA_RegisterMethod() {
  // Built only if missing, so registering again does not discard a loaded file.
  if (!L().source.readFn) MakeObjects();
  TraceMethodHooks h;
  h.name = "LA";
  h.index = kTraceMethodLa;
  h.select = &SelectLa;
  h.reset = &LA_Reset;
  h.off = &Off;
  h.init = &Init;
  h.arm = &Arm;
  h.start = &HookStart;
  h.stop = &HookStop;
  h.periodic = &HookPoll;
  h.state = &HookState;
  h.displayBegin = &HookDisplayBegin;
  h.displayEnd = &HookDisplayEnd;
  h.groupHandler = &LA_CmdGroup;
  h.groupTable = LA_CommandTable;
  h.viaTrace = &L().viaTrace;
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
  EMU_RegisterRootRows(g_rootRows);
  ANA_RegisterRecordPacker(TraceKind::La, &PackRecord);
}

// The loaded flag is merged in only here; the stored state never contains it, so tests inside this
// method compare plain values.
std::uint8_t LA_State() { return static_cast<std::uint8_t>(L().state | (L().loaded ? kLaLoaded : 0)); }
std::int64_t LA_Capacity() { return L().capacity; }
TraceSource& LA_Source() { return L().source; }
TraceObject& LA_FileObject() { return L().fileObject; }
TraceObject& LA_LoadObject() { return L().loadObject; }
TraceObject* LA_Current() {
  // Chosen afresh, so the result follows the flags even if no LA_SetState came after their change.
  ChooseCurrent();
  return L().current;
}
