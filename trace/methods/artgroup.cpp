// The ART command group: states and settings of the step recorder, its
// files (SAVE/EXPORT, LOAD/FILE), the state window, the STOre writer and the
// registration of the method.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/art.h"
#include "trace/artstate.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/items/columns.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"

ArtMethod& A() { return ART_Method(); }

// Points the shared slots at cells inside ArtMethod. The choice between recording and loaded file
// is made from `loaded` at the time of the call, so the selection must be made again whenever that
// flag changes.
void SelectArt() {
  ArtMethod& a = A();
  // While a loaded file is shown, the LOAD object stands for the recording.
  a.busCell = a.loaded ? &a.loadObject : static_cast<TraceObject*>(&a.source);
  a.fileCell = &a.fileObject;
  TRACE_BusSlot = &a.busCell;
  TRACE_CurrentSlot = &a.busCell;
  TRACE_CtsSlot = &a.fileCell;
  // Set to null so that these slots do not keep the cells of a method selected before.
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
}

int MethodState() { return ART_State(); }

int FileState(TraceObject* o, const void*) { return o->File() ? 0 : -1; }

// OFF, unloading a loaded file first.
void SwitchOff() {
  ART_Unload();
  // A disabled recorder stays disabled here. The .off action in kActions differs: it sets kArtOff
  // whatever the state was.
  if (A().state != kArtDisable) A().state = kArtOff;
}

void Clear() { ART_ClearEntries(); }

// ---- Settings commands -------------------------------------------------------------------------

int KeywordOf(CommandEntry* table) {
  // One table serves both spellings: after a dot the choice is a sub-command (ART.MODE.Fifo),
  // otherwise a keyword argument (ART.MODE STACK).
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// The value comes from g_modeTable: 0 is Fifo, 1 is Stack. The entries are cleared with the
// change, so that nothing recorded in one mode is read back in the other.
int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  ART_Unload();
  if (A().state != kArtDisable) A().state = kArtOff;
  A().stack = value != 0;
  Clear();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeValue, "emu:art.m.f"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeValue, "emu:art.m.s"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int CmdSize(std::uintptr_t) {
  const std::int64_t v = TRACE_MethodSizeArg(static_cast<std::int64_t>(kArtMaxCapacity), false);
  // A negative result means there is no size to set, and the ring keeps its size and entries.
  if (v < 0) return 1;
  // The new ring is allocated before the old one is given up, so a failed allocation leaves the
  // recording as it was. After the swap the entries must be cleared, because the positions kept
  // beside the ring refer to the old one.
  std::vector<ArtEntry> ring(static_cast<std::size_t>(v));
  A().ring.swap(ring);
  Clear();
  return 1;
}

constexpr MethodActions kActions = {
    .disable = +[] { A().state = kArtDisable; },
    .off =
        +[] {
          ART_Unload();
          A().state = kArtOff;
        },
    .arm =
        +[] {
          // From the disabled state ARM goes just to OFF with an empty ring; a second ARM starts
          // the recording.
          if (A().state == kArtDisable) {
            A().state = kArtOff;
            Clear();
            return;
          }
          ART_Arm();
        },
    .init =
        +[] {
          // Unlike HookInit, this also takes the recorder out of the disabled state.
          ART_Unload();
          A().state = kArtOff;
          Clear();
        },
    .snapshot =
        +[] {
          if (A().state != kArtOff || A().loaded) {
            ART_Unload();
            A().state = kArtOff;
          }
          // Clearing comes before arming so that the new recording starts empty. If the ring has
          // size zero, ART_Arm returns early and the state stays OFF.
          Clear();
          ART_Arm();
        },
    .reset = &ART_Reset,
};
constexpr MethodRowNames kNames = {
    .help = "emu:art.", .autoTestShown = true, .armOptionsLocked = true, .coverageLabel = "COVerage"};

// ---- Files ---------------------------------------------------------------------------------------

CommandEntry g_saveOptions[] = {
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &TRACE_MethodPackOption, "emu:art.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Numbers are little-endian: record size at 40, count at 44, last record at 48, reference record
// at 52. The first record is not stored, since Load derives it: last -1 and count 100 give -1 -
// 100 + 1 = -100.
void PutHeader(std::uint8_t* head, bool exportFile, std::uint32_t count, std::int32_t last, std::int32_t ref) {
  std::memset(head, 0, kArtFileHeaderSize);
  std::memcpy(head, exportFile ? kArtExportMagic : kArtFileMagic, 32);
  head[32 + 2] = 1;  // timestamps present
  head[32 + 6] = 6;  // record format
  StoreU32LE(head + 40, exportFile ? kArtExportRecordSize : kArtFileRecordSize);
  StoreU32LE(head + 44, count);
  StoreU32LE(head + 48, static_cast<std::uint32_t>(last));
  StoreU32LE(head + 52, static_cast<std::uint32_t>(ref));
}

// The stored record of an ART file.
void PackFileRecord(std::int32_t n, const TraceRecord& r, std::uint8_t* out) {
  // Clearing first keeps the gaps between the fields at zero, and the register words too when the
  // recorder has none for this record.
  std::memset(out, 0, kArtFileRecordSize);
  // The offsets of the first 40 bytes must match those in ART_ReadFileRecord, which reads them
  // back.
  StoreU32LE(out, r.addressValue.offset);
  StoreU32LE(out + 8, r.addressValue.access);
  out[12] = static_cast<std::uint8_t>(r.laneMask);
  out[13] = r.width;
  out[14] = r.control[2];
  out[15] = r.control[5];
  StoreU32LE(out + 16, r.flags);
  std::memcpy(out + 24, r.data, 8);
  StoreU64LE(out + 32, static_cast<std::uint64_t>(r.timestamp));
  if (const std::uint32_t* regs = ART_RegistersOfRecord(n))
    for (std::size_t i = 0; i < kArtRegisterWords; ++i) StoreU32LE(out + 40 + 4 * i, regs[i]);
}


// The 32-byte record of an ART export file: times in ns since the zero time.
void PackExportRecord(const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kArtExportRecordSize);
  out[4] = static_cast<std::uint8_t>(r.laneMask);
  StoreU32LE(out + 8, r.addressValue.offset);
  std::memcpy(out + 16, r.data, 8);
  // Without a zero time the export counts from time 0.
  const std::int64_t zero = TRACE_TimeIsUnset(TRACE_ZeroTime) ? 0 : TRACE_ZeroTime;
  const std::uint64_t difference = static_cast<std::uint64_t>(r.timestamp) - static_cast<std::uint64_t>(zero);
  // A time unit is 5/64 ns. Dividing before multiplying keeps large times from overflowing, and
  // results come in steps of 5 ns: 1000 units give 1000 / 64 * 5 = 75.
  StoreU64LE(out + 24, difference / 64 * 5);
}


// The register words of a record of a loaded file, as its file holds them.
bool FileRegisters(TraceObject& o, std::int32_t n, std::uint8_t* out) {
  BufferedFile* file = o.File();
  if (!file || n < o.First() || n > o.Last() || o.recordSize < 40) return false;
  // The registers follow the first 40 bytes. A file with shorter records supplies fewer words, and
  // longer records are cut to the words a stored record has room for.
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(o.recordSize) - 40, 4 * kArtRegisterWords);
  // The product is formed in 64 bits, so the position stays right in files beyond 2 GB.
  const std::int64_t at = static_cast<std::int64_t>(n - o.First()) * o.recordSize + o.dataOffset + 40;
  return FILE_Seek64(file, at) == at && FILE_Read(file, out, static_cast<long>(size)) == static_cast<long>(size);
}

void PackLoadedFileRecord(TraceObject& o, std::int32_t n, const TraceRecord& r, std::uint8_t* out) {
  // The order matters: PackFileRecord clears the whole record and looks registers up by number
  // alone, so the words of the loaded file have to be written over its result.
  PackFileRecord(n, r, out);
  FileRegisters(o, n, out + 40);
}

// Reads the chosen records one at a time, packs them in the layout of the job and hands them to
// the writer in blocks of 64. Returns false if the user breaks off.
bool WriteSave(const MethodSaveJob& job, BufferedFile* file) {
  TraceObject& s = *job.object;
  const bool loaded = &s != &A().source;
  // A last record before the first means an empty range; the file then consists of its header
  // alone.
  const std::uint32_t count = job.last >= job.first ? static_cast<std::uint32_t>(job.last - job.first + 1) : 0;
  TraceFileWriter w(file, job.pack ? TraceWholePacking::Lzw : TraceWholePacking::None);
  std::uint8_t head[kArtFileHeaderSize];
  PutHeader(head, job.exportFile, count, job.last, s.Ref());
  w.Begin(head[0]);
  w.Write(head, sizeof head);
  const std::size_t size = job.exportFile ? kArtExportRecordSize : kArtFileRecordSize;
  std::vector<std::uint8_t> block;
  block.reserve(64 * size);
  // Sized for the file record, which is larger than the 32-byte export record, so one buffer
  // serves both layouts.
  std::uint8_t rec[kArtFileRecordSize];
  WIN_StatusText(0, "Saving Art Data...");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Every 256 records the progress is shown and a break is looked for. The value is a
    // percentage: record 256 of 1024 gives 256 * 200 / 1024 / 2 = 25. The 64-bit product cannot
    // overflow for a 32-bit record number.
    if ((i & 0xFF) == 0) {
      WIN_SetProgress(static_cast<int>(static_cast<std::uint64_t>(i) * 200 / count / 2), "Saving Art Data...");
      if (WIN_CheckBreak()) {
        w.Abandon();
        return false;
      }
    }
    const std::int32_t n = job.first + static_cast<std::int32_t>(i);
    TraceRecord r;
    // A loaded file is read through its own read function, the live recording directly from the
    // ring.
    if (loaded) s.readFn(&s, n, &r, kTraceReadAll);
    else ART_ReadRecord(&s, n, &r, kTraceReadAll);
    if (job.exportFile) PackExportRecord(r, rec);
    else if (loaded) PackLoadedFileRecord(s, n, r, rec);
    else PackFileRecord(n, r, rec);
    block.insert(block.end(), rec, rec + size);
    if (block.size() >= 64 * size) {
      w.Write(block.data(), block.size());
      block.clear();
    }
  }
  // Writes the remainder of fewer than 64 records; Finish must come after it.
  if (!block.empty()) w.Write(block.data(), block.size());
  w.Finish();
  return true;
}

const MethodSave kSave = {
    .object = +[]() -> TraceObject* {
      // A loaded file is saved as it is shown; else the recording, which
      // must not be armed.
      return A().loaded ? &A().loadObject : static_cast<TraceObject*>(&A().source);
    },
    .ready = +[](TraceObject*) {
      // A loaded file does not depend on the recorder state. The live recording must be OFF, and
      // its numbering is refreshed before the range to save is used.
      if (A().loaded) return;
      if (A().state != kArtOff) WIN_Error("#ana_isarmed");
      ART_Refresh();
    },
    .options = g_saveOptions,
    .write = &WriteSave,
};

int CmdSaveOrExport(std::uintptr_t exportFile) { return TRACE_MethodSave(kSave, exportFile != 0); }

// Closes the file on any way out of Load, an error raised by WIN_Error included, until ownership
// is passed on by setting f to null.
struct FileGuard {
  BufferedFile* f = nullptr;
  ~FileGuard() {
    if (f) FILE_Close(f);
  }
};

// LOAD shows the file in place of the recording, while FILE attaches it to fileObject and leaves
// the displayed trace alone. The code after each check relies on WIN_Error not returning.
int Load(bool intoLoad) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  ArtMethod& a = A();
  TraceObject& o = intoLoad ? a.loadObject : a.fileObject;
  // Without a name the command drops the file held so far.
  if (!path[0]) {
    if (intoLoad) ART_Unload();
    ANA_FreeObjectBuffers(&o);
    return 1;
  }
  // A whole-file container is unpacked into a temporary file first.
  FileGuard g{ANA_OpenTraceFileContent(path)};
  if (!g.f) WIN_Error("#com_unpackf");
  // The magic decides before anything else is read.
  std::uint8_t head[kArtFileHeaderSize] = {};
  if (FILE_Read(g.f, head, 32) != 32 || std::memcmp(head, kArtFileMagic, 32) != 0) WIN_Error("#ana_invmagic");
  if (FILE_Read(g.f, head + 32, 32) != 32) WIN_Error("#ana_invmagic");
  const std::uint32_t recordSize = LoadU32LE(head + 40);
  const std::uint32_t count = LoadU32LE(head + 44);
  const auto lastRecord = static_cast<std::int32_t>(LoadU32LE(head + 48));
  // Record size and count come from the file: the records must lie in it.
  const std::uint64_t length = FILE_GetLength64(g.f);
  // The size limits are tested first, so the subtraction cannot wrap and the divisor is not zero.
  // Dividing avoids an overflowing product: 1000 bytes after the header with records of 104 bytes
  // allow at most 9.
  if (recordSize < 40 || recordSize > 0x100000 || length < kArtFileHeaderSize ||
      count > (length - kArtFileHeaderSize) / recordSize)
    WIN_Error("#ana_invmagic");
  // Computed in 64 bits, since a large count with a very negative last record would wrap in the
  // 32-bit record numbers.
  const std::int64_t firstRecord = static_cast<std::int64_t>(lastRecord) - count + 1;
  if (firstRecord < INT32_MIN) WIN_Error("#ana_invmagic");
  // The file is read and checked: the trace held before goes now.
  if (intoLoad) ART_Unload();
  ANA_FreeObjectBuffers(&o);
  o.hasTimestamps = 1;
  o.recordSize = static_cast<std::int32_t>(recordSize);
  o.recordFormat = head[32 + 6];
  o.dataOffset = kArtFileHeaderSize;
  o.recordCount = static_cast<std::int32_t>(count);
  *o.lastCell = lastRecord;
  *o.firstCell = static_cast<std::int32_t>(firstRecord);
  *o.savedCountCell = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  o.readFn = &ART_ReadFileRecord;
  o.stateFn = &FileState;
  ANA_RecordsChanged(&o);
  *o.refCell = static_cast<std::int32_t>(LoadU32LE(head + 52));
  *o.fileCell = g.f;
  // The object owns the file from here on, so the guard must not close it.
  g.f = nullptr;
  ANA_ResetTimeRefs(&o);
  if (intoLoad) {
    // Set before the selection, because SelectArt picks the loaded object by this flag.
    a.loaded = true;
    TRACE_SelectMethod(-1);
  }
  return 1;
}

int CmdLoadOrFile(std::uintptr_t file) { return Load(file == 0); }

// ---- State window ----------------------------------------------------------------------------------

int FillBar() {
  // The bar counts in half percents, with 200 as full: 50 of 200 entries give 50. An empty ring
  // gives 0 without dividing, and a single entry in a large ring still shows as 1.
  const ArtMethod& a = A();
  const std::size_t used = ART_Used();
  const std::size_t size = a.ring.size();
  int bar = size ? static_cast<int>(used * 200 / size) : 0;
  if (used > 0 && bar == 0) bar = 1;
  if (bar >= 200 && !a.wrapped && used < size) bar = 199;
  if (bar >= 200 && !(a.wrapped || used == size)) bar = 199;
  return bar;
}

using R = StateRow;
const StateRow kStateRows[] = {
    R::Label(0, 0, 10, "   Mode"),
    R::Radio(0, 10, 12, "  Fifo   ", ".M.F", +[] { return int{!A().stack}; }),
    R::Radio(0, 22, 12, "  Stack  ", ".M.S", +[] { return int{A().stack}; }),
    R::Label(1, 0, 10, "   used"),
    R::Bar(1, 10, 10, &FillBar),
    R::Text(1, 21, 12, 12, +[] { return TRACE_StateDecimal(static_cast<std::int64_t>(ART_Used())); }),
    R::Label(2, 0, 10, ".SIZE "),
    R::Field(2, 10, 14, 12, ".SIZE ", +[] { return TRACE_StateDecimal(static_cast<std::int64_t>(A().ring.size())); }),
    R::Rows(3, kTraceStateCommands),
    R::Rows(5, kTraceStateRadios),
};
// The numbering is refreshed before each redraw.
const StateForm kStateForm = TRACE_ArmedForm<&A>({
    .prefix = "ART",
    .rows = kStateRows,
    .refresh = +[] { ART_Refresh(); },
});

int CmdState(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, A().viaTrace, value);
}

// ---- Method hooks ------------------------------------------------------------------------------------

void HookOff() { SwitchOff(); }
void HookInit() {
  SwitchOff();
  Clear();
}
void HookArm() { ART_Arm(); }
void HookClear() { Clear(); }
void HookRefresh() { ART_Refresh(); }

// The cycle column names ART records by their step kind.
bool CycleName(const TraceRecord& record, const TraceObject*, char* name) {
  // Exactly seven bytes are copied, so a kind text must be at least that long. The kind is also
  // kept in byte 14 of a file record, so loaded files get the same names.
  std::memcpy(name, ART_KindText(record.control[2]), 7);
  return true;
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "ART", nullptr, "   ART   ", CBF_TableValue(ART_CommandTable), &ART_CmdGroup, "emu:art"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

namespace {

// The table is not const because ART_CmdGroup switches its METHOD row on and off.
auto g_commandRows = TRACE_JoinRows(
    TRACE_MethodHeadRows(kNames, &CmdState),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:art.m"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:art.size"},
    }),
    TRACE_MethodStateRows<&A, kActions>(kNames),
    TRACE_MethodFileRows(kNames, &CmdLoadOrFile, &CmdSaveOrExport),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// Fixed at compile time as an address, so g_rootRows can take it whatever the order in which the
// tables are initialised.
constinit CommandEntry* const ART_CommandTable = g_commandRows.data();

int ART_CmdGroup(std::uintptr_t table) {
  // Entered directly, the group has to select ART itself. METHOD is then disabled; it is accepted
  // only when the group is reached through the trace commands.
  if (!A().viaTrace) SelectArt();
  CBF_DisableKeyword(ART_CommandTable, "METHOD", A().viaTrace ? 0 : 1);
  return CBF_SubCommand(table);
}

// Reads the first 40 bytes of a record; the register words after them are fetched by
// FileRegisters. The read mask is ignored. On failure it returns 1 and leaves the record cleared.
int ART_ReadFileRecord(TraceObject* object, std::int32_t n, TraceRecord* record, std::uint32_t) {
  TraceObject& o = *object;
  TRACE_ClearRecord(*record);
  BufferedFile* file = o.File();
  if (!file || n < o.First() || n > o.Last() || o.recordSize < 40) return 1;
  const std::int64_t at = static_cast<std::int64_t>(n - o.First()) * o.recordSize + o.dataOffset;
  std::uint8_t r[40];
  if (FILE_Seek64(file, at) != at || FILE_Read(file, r, sizeof r) != static_cast<long>(sizeof r)) return 1;
  TraceRecord& out = *record;
  out.control[0] = 1;
  out.control[1] = 111;
  out.control[2] = r[14];
  out.control[5] = r[15];
  out.objectFlags = 8;
  out.address = LoadU32LE(r);
  out.addressValue = AddressValue{out.address, LoadU32LE(r + 8)};
  // The file holds one address, which serves as the logical address too.
  out.logicalAddress = out.addressValue;
  out.laneMask = r[12];
  // Limited to the 8 data bytes a record carries, whatever the file says.
  out.width = std::min<std::uint8_t>(r[13], 8);
  out.flags = LoadU32LE(r + 16);
  std::memcpy(out.data, r + 24, 8);
  out.timestamp = static_cast<std::int64_t>(LoadU64LE(r + 32));
  return 0;
}

int ART_StoreSettings(std::uintptr_t) {
  // RESET must be the first line: it restores the defaults and would undo the settings stored
  // before it.
  COM_StoreLine("ART.RESET");
  COM_StoreOnOff("ART.AUTOARM", A().autoArm ? 1 : 0);
  COM_StoreLine(A().stack ? "ART.MODE STACK" : "ART.MODE FIFO");
  COM_StoreDec("ART.SIZE", static_cast<std::int32_t>(A().ring.size()));
  COM_StoreNewline();
  return 1;
}

void ART_Arm() {
  ArtMethod& a = A();
  // With a ring of size zero arming does nothing, and the state stays as it was.
  if (a.ring.empty()) return;
  ART_Unload();
  a.dirty = true;
  a.state = kArtArm;
}

void ART_Unload() {
  ArtMethod& a = A();
  // A null firstCell means the objects have not been made yet, so there is nothing to free.
  if (a.loadObject.firstCell) ANA_FreeObjectBuffers(&a.loadObject);
  if (!a.loaded) return;
  // Cleared before the selection is renewed, so that SelectArt goes back to the live recording.
  a.loaded = false;
  TRACE_SelectMethod(-1);
}

void ART_MakeObjects() {
  ArtMethod& a = A();
  TraceSource& s = a.source;
  s.kind = TraceKind::Art;
  s.name = "ART";
  s.options = 0x800000;
  s.hasTimestamps = 1;
  // These cells point into ArtMethod, so whoever reads the source sees the recorder's current
  // numbers without copying.
  s.firstCell = &a.first;
  s.lastCell = &a.last;
  s.refCell = &a.ref;
  s.wantedCell = &a.wanted;
  s.seekCell = &a.seek;
  ANA_InitObject(&s);
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  s.stateFn = &ART_StateFn;
  s.readFn = &ART_ReadRecord;
  for (TraceObject* o : {&a.fileObject, &a.loadObject}) {
    // On a later reset the objects exist already, and what they hold is freed before they are set
    // up again.
    if (o->firstCell) ANA_FreeObjectBuffers(o);
    ANA_InitFromDescriptor(o, &s, o == &a.loadObject);
    ANA_ClearObject(o);
    // The source serves as the template, so its read and state functions are replaced by those for
    // files.
    o->readFn = &ART_ReadFileRecord;
    o->stateFn = &FileState;
  }
  a.busCell = &a.source;
  a.fileCell = &a.fileObject;
}

void ART_Reset() {
  ArtMethod& a = A();
  ART_Unload();
  ART_MakeObjects();
  a.autoArm = true;
  a.autoInit = false;
  a.selfArm = false;
  a.stack = false;
  a.state = kArtOff;
  // Swapping with a temporary releases the old memory as well. Clear comes last, when the ring has
  // its final size.
  if (a.ring.size() != kArtDefaultCapacity) std::vector<ArtEntry>(kArtDefaultCapacity).swap(a.ring);
  a.pendingLength = 0;
  Clear();
}

void ART_RegisterHooks() {
  TraceMethodHooks h;
  h.name = "ART";
  h.index = kTraceMethodArt;
  h.select = &SelectArt;
  h.reset = &ART_Reset;
  h.clear = &HookClear;
  h.off = &HookOff;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.stop = &ART_NotifyStop;
  h.periodic = &ART_Poll;
  h.state = &MethodState;
  h.groupHandler = &ART_CmdGroup;
  h.groupTable = ART_CommandTable;
  // Shared by address: ART_CmdGroup and CmdState read the flag through which they learn how they
  // were reached.
  h.viaTrace = &A().viaTrace;
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
}

void ART_RegisterMethod() {
  // A set read function shows that the objects exist, so registering again keeps them and their
  // contents.
  if (!A().source.readFn) ART_MakeObjects();
  ART_RegisterHooks();
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::Art, &ART_StoreSettings);
  ANA_SetCycleNameHook(TraceKind::Art, &CycleName);
}

TraceSource& ART_Source() { return A().source; }
TraceObject& ART_FileObject() { return A().fileObject; }
TraceObject& ART_LoadObject() { return A().loadObject; }
// The loaded flag is combined with the state, so the result differs from a plain kArtOff while a
// file is shown.
std::uint8_t ART_State() { return static_cast<std::uint8_t>(A().state | (A().loaded ? kArtLoaded : 0)); }
std::size_t ART_Capacity() { return A().ring.size(); }
bool ART_StackMode() { return A().stack; }
bool ART_AutoArm() { return A().autoArm; }
