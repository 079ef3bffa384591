// The FDX trace method: packets of the trace channel become trace records
// (format byte, address, data, time) kept in a ring, offered to the trace
// core as the FDX source; the method's states and settings, and its files
// ("korvane fdx data", export files and packed containers).
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "drivers/fdx.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "tools/store.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracefile.h"
#include "trace/fdxtrace.h"
#include "trace/methods/methodcmd.h"
#include "trace/methods/methodwin.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// These values form the low bits of the byte the method reports. StateByte adds kLoadedFlag on
// top, so an armed trace with a loaded file reads 0x11 and one that is OFF with a file reads 0x10.
constexpr std::uint8_t kStateOff = 0, kStateArm = 1, kStateTrigger = 3, kStateDisable = 4;
constexpr std::uint8_t kLoadedFlag = 0x10;
// Counted in records, not bytes. At five 32-bit words each, the largest ring takes 335544320
// bytes.
constexpr std::uint32_t kSizeMax = 16777216;
// Record times count in units of 1/12800000000 second. kUnitsPerMs is the same scale for the
// host's millisecond clock, so the two must change together.
constexpr std::int64_t kUnitsPerSecond = 12800000000LL;
constexpr std::int64_t kUnitsPerMs = 12800000LL;
constexpr std::uint32_t kRecordSize = 32;
constexpr std::uint32_t kHeaderSize = 64;
// Words of one ring record: format, address, data, then the low and the high half of the time.
// Store writes this order and ReadRecord relies on it.
constexpr std::uint32_t kWords = 5;
constexpr int kTraceFileKind = 6;

// Both literals are padded to 31 characters, so that with the ending null they fill exactly the 32
// bytes that Save copies and Load compares. The assertion below catches a changed padding.
constexpr char kDataMagic[] = "korvane fdx data              \x1a";
constexpr char kExportMagic[] = "korvane fdx export data       \x1a";
static_assert(sizeof kDataMagic == 32 && sizeof kExportMagic == 32);

struct FdxTraceState {
  std::uint8_t state = kStateDisable;
  bool loaded = false;
  std::uint32_t size = 0;
  bool stack = false;
  bool compress = false;
  int timestampMode = 0;  // 0 OFF, 1 UP, 2 DOWN
  std::uint64_t rate = 0;
  std::uint64_t ticksPerCount = 0;
  // Derived by RecomputeTiming from mode and rate, never set alone: true when both are non-zero.
  // Otherwise records take the host's time.
  bool targetTimestamps = false;
  bool autoArm = true;
  bool autoInit = false;
  // 0 is off, 1 on, 2 on but held while a display reads the records. FDX_DisplayBegin goes from 1
  // to 2 and FDX_DisplayEnd back to 1.
  int selfArm = 0;
  // Set by whatever alters the records or their numbering. StateOperation clears it when it has
  // renumbered the records of a trace that is OFF.
  bool changed = false;
  // The ring's write position when StateOperation last numbered the records. ReadRecord counts
  // back from it to find a record's slot.
  std::uint32_t writeAtCheck = 0;
  // The values of the packet being decoded.
  std::uint8_t format = 0;
  // These keep their values from packet to packet, because a compressed packet carries just the
  // parts that changed and leaves the rest as the packet before set it.
  std::uint32_t address = 0, data = 0, counterLow = 0, counterHigh = 0;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  // The cells the trace slots point at while FDX is the method.
  TraceObject* busCell = nullptr;
  // The slots of the trace core hold the addresses of these cells, not of the objects, so the
  // cells must live as long as the method is selected.
  TraceObject* fileCell = nullptr;
  bool viaTrace = false;  // the group was reached through "Trace"
  int method = -1;
};
FdxTraceState g_t;

// The files of the objects are closed by the file layer's own reset.
void ResetState() {
  // The assignment also wipes the source's and file objects' functions. The registration that
  // follows builds the objects again when it finds the source without a read function, so it must
  // come second.
  g_t = FdxTraceState{};
  FDX_RegisterTraceMethod();
}
KvnResetRegistration g_reset(&ResetState);

// Must run after each change of rate or timestamp mode. The division truncates: a rate of 1000000
// gives 12800 units per count, 3000000 gives 4266. Rate 0 gives 0 and is kept away from the
// division.
void RecomputeTiming() {
  g_t.ticksPerCount = g_t.rate ? static_cast<std::uint64_t>(kUnitsPerSecond) / g_t.rate : 0;
  g_t.targetTimestamps = g_t.timestampMode != 0 && g_t.rate != 0;
}

std::uint8_t StateByte() { return static_cast<std::uint8_t>(g_t.state | (g_t.loaded ? kLoadedFlag : 0)); }

// ---- Decoding ---------------------------------------------------------------------------------

std::uint32_t TargetWord(const std::uint8_t* p, bool little) { return little ? LoadU32LE(p) : LoadU32BE(p); }

// Decodes one packet into the current values; false on a length mismatch.
bool DecodePacket(const std::uint8_t* p, std::uint32_t n, bool little) {
  // The plain packet is always 15 bytes: format at 0, the counter's upper 16 bits at 1, its lower
  // 32 bits at 3, address at 7, data at 11. Its multi-byte fields are in the target's byte order.
  if (!g_t.compress) {
    if (n != 15) return false;
    g_t.format = p[0];
    g_t.counterHigh = little ? LoadU16LE(p + 1) : LoadU16BE(p + 1);
    g_t.counterLow = TargetWord(p + 3, little);
    g_t.address = TargetWord(p + 7, little);
    g_t.data = TargetWord(p + 11, little);
    return true;
  }
  if (n < 1) return false;
  std::uint32_t at = 1;
  // The header byte says which fields follow, in this order: bit 7 the format, bits 6-5 the
  // counter, bits 4-2 the address, bits 1-0 the data. Header 0xA5 means a format byte, one counter
  // byte, address plus 1 without any bytes, and one data byte, so the packet has 4 bytes.
  const std::uint8_t h = p[0];
  // Reads k bytes with the lowest first, whatever the target's byte order, and moves the position
  // on. It fails without reading when the packet has fewer bytes left.
  auto take = [&](std::uint32_t k, std::uint32_t& out) {
    if (at + k > n) return false;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < k; ++i) v |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    at += k;
    out = v;
    return true;
  };
  std::uint32_t v = 0;
  if (h & 0x80) {
    if (!take(1, v)) return false;
    g_t.format = static_cast<std::uint8_t>(v);
  }
  switch (h & 0x60) {
    case 0x20:
      if (!take(1, v)) return false;
      // Replaces the low byte and carries nothing upward: 0x12FF with byte 0x03 becomes 0x1203. A
      // change in the upper bits therefore has to arrive in a wider field.
      g_t.counterLow = (g_t.counterLow & ~0xFFu) | v;
      break;
    case 0x40:
      if (!take(2, v)) return false;
      g_t.counterLow = (g_t.counterLow & ~0xFFFFu) | v;
      break;
    case 0x60:
      if (!take(4, v)) return false;
      g_t.counterLow = v;
      if (!take(2, v)) return false;
      g_t.counterHigh = v;
      break;
    default: break;
  }
  switch (h & 0x1C) {
    // The first four codes step from the previous packet's address and take no bytes. This is why
    // packets must be decoded in order and without gaps.
    case 0x04: g_t.address += 1; break;
    case 0x08: g_t.address += 2; break;
    case 0x0C: g_t.address += 4; break;
    case 0x10: g_t.address += 8; break;
    case 0x14:
      if (!take(1, v)) return false;
      g_t.address = (g_t.address & ~0xFFu) | v;
      break;
    case 0x18:
      if (!take(2, v)) return false;
      g_t.address = (g_t.address & ~0xFFFFu) | v;
      break;
    case 0x1C:
      if (!take(4, v)) return false;
      g_t.address = v;
      break;
    default: break;
  }
  switch (h & 0x03) {
    case 1:
      if (!take(1, v)) return false;
      g_t.data = (g_t.data & ~0xFFu) | v;
      break;
    case 2:
      if (!take(2, v)) return false;
      g_t.data = (g_t.data & ~0xFFFFu) | v;
      break;
    case 3:
      if (!take(4, v)) return false;
      g_t.data = v;
      break;
    default: break;
  }
  // Left-over bytes count as a mismatch too. The current values have already been altered by then,
  // so after a failure they no longer match the sender's.
  return at == n;
}

std::int64_t RecordTime() {
  // Without a target time base the record gets the host's time at the moment of decoding, not that
  // of the target's write.
  if (!g_t.targetTimestamps) return static_cast<std::int64_t>(OS_GetTimeMs()) * kUnitsPerMs;
  constexpr std::uint64_t kMask48 = (1ull << 48) - 1;
  std::uint64_t counter = ((static_cast<std::uint64_t>(g_t.counterHigh) << 32) | g_t.counterLow) & kMask48;
  // A down counter is negated within 48 bits so that time grows: 0xFFFFFFFFFFFE becomes 2. The
  // mask is needed again because the subtraction fills the upper 16 bits.
  if (g_t.timestampMode == 2) counter = (0 - counter) & kMask48;
  return static_cast<std::int64_t>(counter * g_t.ticksPerCount);
}

void Store(FdxChannel& c) {
  FdxTraceBuffer& b = c.trace;
  // Drops the record while no size is set or the channel's ring has not been allocated for the
  // present size; the writes below depend on this check.
  if (g_t.size == 0 || b.records.size() < static_cast<std::size_t>(g_t.size) * kWords) return;
  // The wrap happens on the record after the last slot, not on the last one. With size 4, the
  // fourth record leaves the index at 4 and full false; the fifth goes to slot 0 and sets full. In
  // stack mode the fifth is dropped and the first four stay.
  if (b.writeIndex >= g_t.size) {
    if (g_t.stack) return;
    b.writeIndex = 0;
    b.full = true;
  }
  const std::int64_t time = RecordTime();
  std::uint32_t* r = b.records.data() + static_cast<std::size_t>(b.writeIndex) * kWords;
  r[0] = g_t.format;
  r[1] = g_t.address;
  r[2] = g_t.data;
  r[3] = static_cast<std::uint32_t>(time);
  r[4] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) >> 32);
  ++b.writeIndex;
  b.count = b.full ? g_t.size : b.writeIndex;
  g_t.changed = true;
}

// ---- Records ------------------------------------------------------------------------------------

void FormatFields(TraceRecord& out, std::uint8_t format) {
  // The low digit of the format is the access width and the high digit the kind of cycle; other
  // values take the default rows. Format 0x12 on a little-endian target gives width 2, lanes 3 and
  // flags 2; on a big-endian one the lanes are 12. The address must already be in the record, as
  // it is copied from there.
  const bool little = EMU_IsLittleEndian() != 0;
  switch (format & 0x0F) {
    case 1: out.width = 1; out.laneMask = little ? 1 : 8; break;
    case 2: out.width = 2; out.laneMask = little ? 3 : 12; break;
    case 4: out.width = 4; out.laneMask = 15; break;
    case 8: out.width = 8; out.laneMask = 255; break;
    default: out.width = 0; out.laneMask = 0; break;
  }
  switch (format >> 4) {
    case 1: out.flags = 2; out.addressValue.access = 0x11100000u; break;
    case 2: out.flags = 1; out.addressValue.access = 0x21100000u; break;
    case 3: out.flags = 65; out.addressValue.access = 0x21100000u; break;
    default: out.flags = 0x40008; out.addressValue.access = 0x3F100000u; break;
  }
  out.addressValue.offset = out.address;
  out.logicalAddress = out.addressValue;
}

// Records outside the range read as an error (1).
int ReadRecord(TraceObject*, std::int32_t n, TraceRecord* record, std::uint32_t) {
  const FdxChannel* c = FDX_TraceChannel();
  if (!c || g_t.size == 0 || n < g_t.source.First() || n > g_t.source.Last()) return 1;
  TraceRecord& out = *record;
  const std::int64_t size = g_t.size;
  // Maps the last record to the slot before the write position. With size 8, write position 3 and
  // last record -1, record -1 gives (-1+8+3+1-1) % 8 = 2 and record -8 gives slot 3, the oldest of
  // a full ring. The same formula serves stack numbering from 0.
  const std::int64_t index = ((static_cast<std::int64_t>(n) + size + g_t.writeAtCheck - g_t.source.Last() - 1) % size +
                              size) % size;
  const std::uint32_t* r = c->trace.records.data() + static_cast<std::size_t>(index) * kWords;
  TRACE_ClearRecord(out);
  out.control[0] = 1;
  out.control[1] = 111;
  out.control[2] = static_cast<std::uint8_t>(r[0]);
  out.formatByte78 = static_cast<std::uint8_t>(r[0]);
  out.address = r[1];
  // The ring holds the data as a number; the record wants bytes as they lie in target memory, so
  // the word is written back in the target's order.
  if (EMU_IsLittleEndian()) StoreU32LE(out.data, r[2]);
  else StoreU32BE(out.data, r[2]);
  out.timestamp = static_cast<std::int64_t>(r[3] | (static_cast<std::uint64_t>(r[4]) << 32));
  out.objectFlags = 7;
  FormatFields(out, out.formatByte78);
  return 0;
}

// The FDX files' own reader: records outside the range or not readable
// give 1.
int ReadFileRecord(TraceObject* object, std::int32_t n, TraceRecord* record, std::uint32_t) {
  TraceObject& o = *object;
  BufferedFile* file = o.File();
  // Covers an object without an open file as well, so no seek is tried on it.
  if (!file || n < o.First() || n > o.Last()) return 1;
  const std::int64_t at = static_cast<std::int64_t>(n - o.First()) * o.recordSize + o.dataOffset;
  std::uint8_t r[kRecordSize];
  if (FILE_Seek64(file, at) != at || FILE_Read(file, r, kRecordSize) != kRecordSize) return 1;
  TraceRecord& out = *record;
  TRACE_ClearRecord(out);
  // The offsets mirror what Save writes: address at 0, access word at 8, lanes 12, width 13,
  // format 14, data at 16, time at 24. Numbers are little-endian on every target. The data bytes
  // are copied as they are.
  out.address = LoadU32LE(r);
  out.formatByte78 = r[14];
  std::memcpy(out.data, r + 16, 8);
  out.timestamp = static_cast<std::int64_t>(LoadU64LE(r + 24));
  out.control[0] = 1;
  out.control[1] = 111;
  out.control[2] = out.formatByte78;
  out.objectFlags = 135;
  // Needed for the flags, which the file does not hold. It also sets access, lanes and width from
  // the format, so it has to run before the stored ones are put in below.
  FormatFields(out, out.formatByte78);
  // The stored access word, lanes and size stand.
  out.addressValue.access = LoadU32LE(r + 8);
  // FormatFields copied the address with its own access word, so the copy is renewed with the
  // stored one.
  out.logicalAddress = out.addressValue;
  out.laneMask = r[12];
  out.width = r[13];
  return 0;
}

int FileState(TraceObject* o, const void*) { return o->File() ? 0 : -1; }

void Unload() {
  // Runs even when nothing is marked as loaded. The rest, with the new selection, is done just on
  // the step from loaded to not loaded.
  ANA_FreeObjectBuffers(&g_t.loadObject);
  if (!g_t.loaded) return;
  // Cleared before the selection, so a nested call ends at the check above.
  g_t.loaded = false;
  RecomputeTiming();
  TRACE_SelectMethod(-1);
}

int StateOperation();
int SourceState(TraceObject*, const void*) { return StateOperation(); }

// The source is set up first because the two file objects are derived from it. Their read and
// state functions are put in after that, so that they read from their files and not from the ring.
void MakeObjects() {
  TraceSource& s = g_t.source;
  s.kind = TraceKind::Fdx;
  s.name = "FDX";
  s.hasTimestamps = 1;
  ANA_InitObject(&s);
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  s.stateFn = &SourceState;
  s.readFn = &ReadRecord;
  for (TraceObject* o : {&g_t.fileObject, &g_t.loadObject}) {
    ANA_InitFromDescriptor(o, &s, o == &g_t.loadObject);
    ANA_ClearObject(o);
    o->readFn = &ReadFileRecord;
    o->stateFn = &FileState;
  }
  g_t.busCell = &g_t.source;
  g_t.fileCell = &g_t.fileObject;
}

// FDX's selection: bus and current the source, the file slot the FILE object.
void SelectFdx() {
  TRACE_BusSlot = &g_t.busCell;
  TRACE_CurrentSlot = &g_t.busCell;
  TRACE_CtsSlot = &g_t.fileCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
}

// Returns -1 while the trace runs or is disabled, 0 when nothing changed since the last call, and
// 1 once when the records were renumbered. It is more than a query: it first fetches and decodes
// waiting packets, which can itself change the state.
int StateOperation() {
  FDX_Exchange(nullptr, 0);
  FDX_DecodeTrace();
  TraceSource& s = g_t.source;
  if (g_t.loaded) return g_t.changed ? -1 : 0;
  FdxChannel* c = FDX_TraceChannel();
  switch (g_t.state) {
    case kStateDisable:
      *s.firstCell = 0;
      *s.lastCell = -1;
      return -1;
    case kStateArm:
    case kStateTrigger:
      *s.firstCell = -static_cast<std::int32_t>(c ? c->trace.count : 0);
      *s.lastCell = -1;
      // While armed the newest record is -1 and the range grows downward, as with 5 records from
      // -5 to -1, and the caller is told that the trace is still running.
      return -1;
    default:
      if (!g_t.changed) return 0;
      // The change mark stays set here, so the renumbering is made up for once a channel is open.
      if (!c) return -1;
      {
        const std::int32_t count = static_cast<std::int32_t>(c->trace.full ? g_t.size : c->trace.writeIndex);
        // Taken together with the range below: ReadRecord needs the position that belongs to this
        // numbering.
        g_t.writeAtCheck = c->trace.writeIndex;
        // Stack mode keeps the start of the recording, so 100 records run from 0 to 99. Fifo keeps
        // the end, so they run from -100 to -1.
        if (g_t.stack) {
          *s.firstCell = 0;
          *s.lastCell = count - 1;
        } else {
          *s.firstCell = -count;
          *s.lastCell = -1;
        }
      }
      g_t.changed = false;
      ANA_RecordsChanged(&s);
      return 1;
  }
}

int MethodState() { return StateByte(); }

// ---- Settings commands --------------------------------------------------------------------------------

void ClearRecords() {
  // Resets the indexes and leaves the storage in place, so a new recording needs no allocation.
  if (FdxChannel* c = FDX_TraceChannel()) c->trace.writeIndex = c->trace.count = 0, c->trace.full = false;
}

// A change of mode, size or timestamps: OFF unless DISable.
void SwitchOff() {
  if (g_t.state != kStateDisable) g_t.state = kStateOff;
}

int ModeFifo(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_t.stack = value != 0;
  SwitchOff();
  // The two modes number and overwrite the ring differently, so a recording from the other mode is
  // dropped. When disabled, FDX_Init leaves the records alone.
  FDX_Init();
  return 1;
}

int ModeCompress(std::uintptr_t) {
  std::uint8_t on = g_t.compress ? 1 : 0;
  CBF_OnOffKeywordArg(&on);
  CBF_EndOfArgs();
  // Applies from the next packet decoded; the state and the records stay as they are.
  g_t.compress = on != 0;
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FIFO", "  Fifo   ", 0, &ModeFifo, "emu:fdx.mode"},
    {kCmdKeyword, "S", "STACK", "  Stack  ", 1, &ModeFifo, "emu:fdx.mode"},
    {kCmdKeyword, "C", "COMPRESS", "Compress ", 0, &ModeCompress, "emu:fdx.mode"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int KeywordOf(CommandEntry* table) {
  // Accepts both spellings of the same table: after a dot the keyword is read as a sub-command, as
  // the state window's ".M.F" does, otherwise as an argument.
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

void ResizeBuffer(FdxChannel& c) {
  // A size of 1000 gives 5000 words, all zero. Store compares against this length, so size and
  // ring have to be changed together.
  c.trace.records.assign(static_cast<std::size_t>(g_t.size) * kWords, 0);
  c.trace.writeIndex = c.trace.count = 0;
  c.trace.full = false;
}

int CmdSize(std::uintptr_t) {
  const std::int64_t v = TRACE_MethodSizeArg(kSizeMax, true);
  g_t.size = static_cast<std::uint32_t>(v);
  SwitchOff();
  // Without a channel the size is just remembered; CmdTraceChannel makes the ring from it when the
  // channel opens.
  if (FdxChannel* c = FDX_TraceChannel()) ResizeBuffer(*c);
  FDX_Init();
  return 1;
}

// Every timestamp change switches OFF and clears the trace.
void TimestampChanged() {
  // Times already stored are in the old time base, and mixing both in one ring would make their
  // differences meaningless. The change mark makes the next state check publish the empty range.
  SwitchOff();
  RecomputeTiming();
  ClearRecords();
  ANA_ClearObject(&g_t.source);
  g_t.changed = true;
}

int TsMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_t.timestampMode = static_cast<int>(value);
  TimestampChanged();
  return 1;
}

int TsRate(std::uintptr_t) {
  const std::uint64_t rate = TRACE_MethodRateArg();
  g_t.rate = rate;
  TimestampChanged();
  return 1;
}

CommandEntry g_timestampTable[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TsMode, "emu:fdx.timestamp"},
    {kCmdKeyword, "U", "UP", "   Up    ", 1, &TsMode, "emu:fdx.timestamp"},
    {kCmdKeyword, "D", "DOWN", "  Down   ", 2, &TsMode, "emu:fdx.timestamp"},
    {kCmdKeyword, "R", "RATE", "  Rate   ", 0, &TsRate, "emu:fdx.timestamp"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdTimestamp(std::uintptr_t) { return KeywordOf(g_timestampTable); }

void Snapshot() {
  if (g_t.state != kStateOff) FDX_Off();
  // FDX_Off leaves DISable as it is, and FDX_Init does nothing in that state, so it must be lifted
  // before the ring can be emptied. With size 0, FDX_Arm then leaves the state OFF.
  if (g_t.state == kStateDisable) g_t.state = kStateOff;
  FDX_Init();
  FDX_Arm();
}

int CmdTraceChannel(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange);
  if (kind != static_cast<int>(kParAddress) && kind != static_cast<int>(kParAddressRange)) CBF_ErrSyntax();
  const AddressValue a = EMU_ResultAddress(0);
  std::uint32_t length = 0;
  if (kind == static_cast<int>(kParAddressRange)) {
    const AddressValue end = EMU_ResultAddress(1);
    // Both ends belong to the range: 0x1000 to 0x10FF gives 0x100. An end below the start gives 0,
    // the same as a plain address, and 0 is exempt from the minimum check.
    length = end.offset >= a.offset ? end.offset - a.offset + 1 : 0;
  }
  CBF_EndOfArgs();
  if (length != 0 && length < kFdxMinLength) CBF_ErrValueTooSmall();
  FdxChannel& c = FDX_OpenChannel(a, length, 0, false);
  // The ring gets the current size. With size 0 it stays empty and Store drops the records until a
  // size is set.
  ResizeBuffer(c);
  FDX_Init();
  return 1;
}

// ---- Files ---------------------------------------------------------------------------------------------

bool g_pack = false;
int OptPack(std::uintptr_t) {
  g_pack = true;
  return 1;
}
CommandEntry g_saveOptions[] = {
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &OptPack, "emu:fdx.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Writes the file through the packer when packing.
class Writer {
 public:
  Writer(BufferedFile* f, bool pack) : file_(f), pack_(pack) {}
  // Closes a packing that End did not reach, for example when Save is left early. The tail is
  // thrown away, as nothing more is to be written.
  ~Writer() {
    if (packing_) {
      std::uint8_t tail[kLzwPackEndBound];
      LZW_PackEnd(tail);
    }
  }
  void Begin(std::uint32_t unpackedLength, std::uint8_t first) {
    if (!pack_) return;
    std::uint8_t header[kLzwHeaderSize] = {'K', 'V', 'N', 0};
    StoreU32LE(header + 4, unpackedLength);
    Raw(header, sizeof header);
    // The packer takes the first content byte at its start, so the first Put has to leave it out.
    // The length in the header still counts it.
    if (!LZW_PackBegin(first)) MEM_ReportOutOfMemory();
    packing_ = true;
    skipFirst_ = true;
  }
  void Put(const std::uint8_t* p, std::size_t n) {
    if (!pack_) return Raw(p, n);
    if (skipFirst_ && n) {
      ++p;
      --n;
      skipFirst_ = false;
    }
    // Sized for the largest output this block can give. The buffer is a member so that later
    // blocks reuse its storage.
    out_.resize(LZW_PackBound(n));
    const long made = LZW_Pack({p, n}, out_);
    if (made > 0) Raw(out_.data(), static_cast<std::size_t>(made));
  }
  void End() {
    if (!packing_) return;
    std::uint8_t tail[kLzwPackEndBound];
    const long made = LZW_PackEnd(tail);
    // Cleared before the tail is written, so the destructor does not end the packer a second time
    // if that write fails.
    packing_ = false;
    if (made > 0) Raw(tail, static_cast<std::size_t>(made));
  }

 private:
  void Raw(const std::uint8_t* p, std::size_t n) {
    if (n && FILE_Write(file_, p, static_cast<long>(n)) != static_cast<long>(n)) WIN_Error(FILE_LastErrorKey());
  }
  BufferedFile* file_;
  bool pack_;
  bool packing_ = false;
  bool skipFirst_ = false;
  std::vector<std::uint8_t> out_;
};

// Owns the file until the function is left on any path. Load sets the pointer to null when the
// file passes to the trace object.
struct FileGuard {
  BufferedFile* f = nullptr;
  ~FileGuard() {
    if (f) FILE_Close(f);
  }
};

int Save(bool exportFile) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind);
  // The widest range stands for a missing argument and is cut to the existing records below. A
  // single number saves just that record.
  std::int32_t first = INT32_MIN, last = INT32_MAX;
  const int kind = CBF_RangeArg(kParRange | kParIntKinds | kParEmpty);
  if (kind == static_cast<int>(kParRange)) {
    first = static_cast<std::int32_t>(CBF_ArgResult().from);
    last = static_cast<std::int32_t>(CBF_ArgResult().to);
  } else if (kind != static_cast<int>(kParEmpty)) {
    first = last = static_cast<std::int32_t>(CBF_ArgResult().value);
  }
  // The option handler can only set this flag, so a PACK from an earlier command has to be cleared
  // before parsing.
  g_pack = false;
  CBF_Options(g_saveOptions);
  CBF_EndOfArgs();
  const bool pack = g_pack;
  // Also brings in packets still waiting and settles the record numbers that the clipping below
  // uses.
  if (StateOperation() == -1) WIN_Error("#ana_isarmed");
  TraceSource& s = g_t.source;
  ANA_ClipRange(&s, &first, &last);
  // An empty selection becomes 0 to -1, which gives count 0 and a file of just the header.
  if (first > last) {
    first = 0;
    last = -1;
  }
  const std::uint32_t count = last >= first ? static_cast<std::uint32_t>(last - first + 1) : 0;
  // Opened after the arguments and the state have been checked, because opening empties an
  // existing file.
  FileGuard g{FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty)};
  if (!g.f) WIN_Error(FILE_LastErrorKey());
  Writer w(g.f, pack);
  std::uint8_t head[kHeaderSize] = {};
  std::memcpy(head, exportFile ? kExportMagic : kDataMagic, 32);
  head[34] = 1;  // every record carries its time
  head[38] = 8;
  StoreU32LE(head + 40, kRecordSize);
  StoreU32LE(head + 44, count);
  // The header holds the last record's number and the count, not the first number; Load derives it
  // from these two. Byte 34 says that records carry times, and 52 holds the reference record.
  StoreU32LE(head + 48, static_cast<std::uint32_t>(last));
  StoreU32LE(head + 52, static_cast<std::uint32_t>(s.Ref()));
  w.Begin(kHeaderSize + count * kRecordSize, head[0]);
  w.Put(head, sizeof head);
  std::vector<std::uint8_t> block;
  block.reserve(4096);
  WIN_StatusText(0, "Saving Fdx Data...");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Progress and the break key are handled once per 4096 records to keep the loop fast.
    if ((i & 0xFFF) == 0) {
      WIN_SetProgress(static_cast<int>(static_cast<std::uint64_t>(i) * 200 / count / 2), "Saving Fdx Data...");
      if (WIN_CheckBreak()) WIN_ErrInterrupted();
    }
    TraceRecord r;
    ReadRecord(&s, first + static_cast<std::int32_t>(i), &r, kTraceReadAll);
    std::uint8_t rec[kRecordSize] = {};
    // Bytes 4 to 7 and 15 stay zero in the data form. ReadFileRecord depends on this layout, so
    // the two must change together.
    if (!exportFile) {
      StoreU32LE(rec, r.address);
      StoreU32LE(rec + 8, r.addressValue.access);
      rec[12] = static_cast<std::uint8_t>(r.laneMask);
      rec[13] = r.width;
      rec[14] = r.formatByte78;
      std::memcpy(rec + 16, r.data, 8);
      StoreU64LE(rec + 24, static_cast<std::uint64_t>(r.timestamp));
    } else {
      // The trace export record, with the FDX cycle's raw address and no
      // flags, size or flow target.
      TraceRecord e = r;
      e.flags = 0;
      e.width = 0;
      e.logicalAddress.offset = r.address;
      e.flowAddress[0] = 0;
      ANA_PackExportRecord(e, rec, false);
    }
    block.insert(block.end(), rec, rec + kRecordSize);
    // Written in pieces of 4096 bytes, which is 128 records; what remains goes out after the loop.
    if (block.size() >= 4096) {
      w.Put(block.data(), block.size());
      block.clear();
    }
  }
  if (!block.empty()) w.Put(block.data(), block.size());
  w.End();
  return 1;
}

int CmdSave(std::uintptr_t) { return Save(false); }
int CmdExport(std::uintptr_t) { return Save(true); }

int Load(bool intoLoad) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  TraceObject& o = intoLoad ? g_t.loadObject : g_t.fileObject;
  // Without a file name the command drops what the object held. For LOAD that also leaves the
  // loaded state.
  if (!path[0]) {
    if (intoLoad) Unload();
    ANA_FreeObjectBuffers(&o);
    g_t.changed = true;
    return 1;
  }
  // Whole-file LZW and gzip containers are unpacked into a temporary file.
  FileGuard g{ANA_OpenTraceFileContent(path)};
  if (!g.f) WIN_Error("#com_unpackf");
  std::uint8_t head[kHeaderSize] = {};
  const long got = FILE_Read(g.f, head, kHeaderSize);
  if (got != static_cast<long>(kHeaderSize) || std::memcmp(head, kDataMagic, 32) != 0) WIN_Error("#ana_invmagic");
  const std::uint32_t recordSize = head[40];
  const std::uint32_t count = LoadU32LE(head + 44);
  // The count comes from the file: it must fit into what the file holds.
  const std::uint64_t length = FILE_GetLength64(g.f);
  // Dividing the length avoids an overflow of count times 32. A file of 160 bytes has room for
  // (160-64)/32 = 3 records, so a count of 4 is refused. The subtraction cannot wrap, because the
  // 64 header bytes have been read.
  if (recordSize != kRecordSize || count > (length - kHeaderSize) / kRecordSize) WIN_Error("#ana_invmagic");
  const std::int32_t lastRecord = static_cast<std::int32_t>(LoadU32LE(head + 48));
  // Computed in 64 bits so that the check below sees a result too low for a record number. Last
  // record -1 with 100 records gives -100.
  const std::int64_t firstRecord = static_cast<std::int64_t>(lastRecord) - count + 1;
  if (firstRecord < INT32_MIN) WIN_Error("#ana_invmagic");
  // The file is read and checked: the trace held before goes now.
  if (intoLoad) Unload();
  ANA_FreeObjectBuffers(&o);
  g_t.changed = true;
  o.hasTimestamps = head[34] != 0 ? 1 : 0;
  o.recordSize = static_cast<std::int32_t>(recordSize);
  // The word at 40 has two parts: its low byte is the record size checked above, the next byte the
  // record format.
  o.recordFormat = static_cast<std::uint8_t>(LoadU32LE(head + 40) >> 8);
  *o.lastCell = lastRecord;
  *o.firstCell = static_cast<std::int32_t>(firstRecord);
  *o.refCell = static_cast<std::int32_t>(LoadU32LE(head + 52));
  *o.savedCountCell = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  o.dataOffset = kHeaderSize;
  o.readFn = &ReadFileRecord;
  o.stateFn = &FileState;
  // The reference is stored once more after this call, so that the file's value is the one that
  // holds.
  ANA_RecordsChanged(&o);
  *o.refCell = static_cast<std::int32_t>(LoadU32LE(head + 52));
  *o.fileCell = g.f;
  // The object owns the file from here on; without this the guard would close it on return.
  g.f = nullptr;
  if (intoLoad) {
    g_t.loaded = true;
    RecomputeTiming();
    TRACE_SelectMethod(-1);
  }
  return 1;
}

int CmdLoad(std::uintptr_t) { return Load(true); }
int CmdFile(std::uintptr_t) { return Load(false); }

// ---- State window ----------------------------------------------------------------------------------

std::string History(int k) {
  const FdxChannel* c = FDX_TraceChannel();
  // Blanks of the full width, so the field keeps its size and old marks are overwritten when no
  // channel is open.
  if (!c) return std::string(kFdxHistory, ' ');
  const auto& h = c->history[static_cast<std::size_t>(k)];
  return std::string(h.begin(), h.end());
}

std::uint64_t Used() {
  const FdxChannel* c = FDX_TraceChannel();
  return c ? c->trace.count : 0;
}

std::string ChannelText() {
  const FdxChannel* c = FDX_TraceChannel();
  if (!c) return {};
  char text[64];
  const int n = EMU_FormatAddress(text, &c->address);
  // A negative length from the formatter gives an empty text instead of a huge size.
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// The shared window and command templates take the state through this function, since its address
// can be a template argument.
FdxTraceState& T() { return g_t; }

using R = StateRow;
// The command texts are appended to the form's prefix, so ".M.S" runs FDX.M.S. The bar of used
// records is scaled to 200: 250 of 1000 records give 50, and size 0 gives 0 without a division.
const StateRow kStateRows[] = {
    R::Frame(0, 0, 40, 2, "TimeStamp"),
    R::Radio(1, 1, 6, "OFF", ".TS.OFF", +[] { return int{g_t.timestampMode == 0}; }),
    R::Radio(1, 8, 5, "Up", ".TS.U", +[] { return int{g_t.timestampMode == 1}; }),
    R::Radio(1, 14, 7, "Down", ".TS.D", +[] { return int{g_t.timestampMode == 2}; }),
    R::Field(1, 22, 16, 16, ".TS.R ", +[] { return std::to_string(g_t.rate) + "."; }),
    R::Label(3, 0, 10, "activity"),
    R::Text(3, 10, 21, kFdxHistory, +[] { return History(2); }),
    R::Label(4, 0, 10, "stalls"),
    R::Text(4, 10, 21, kFdxHistory, +[] { return History(3); }),
    R::Label(5, 0, 10, " Mode"),
    R::Radio(5, 10, 7, "Fifo", ".M.F", +[] { return int{!g_t.stack}; }),
    R::Radio(5, 18, 8, "Stack", ".M.S", +[] { return int{g_t.stack}; }),
    R::Check(5, 27, 11, "Compress", ".M.C", +[] { return int{g_t.compress}; }),
    R::Label(6, 0, 10, " method"),
    R::Text(6, 10, 20, 20, +[] { return std::string(FDX_ProtocolName(FDX_Settings().protocol, false)); }),
    R::Label(7, 0, 10, "   used"),
    R::Bar(7, 10, 10, +[] { return g_t.size ? static_cast<int>(Used() * 200 / g_t.size) : 0; }),
    R::Text(7, 21, 12, 12, +[] { return TRACE_StateDecimal(static_cast<std::int64_t>(Used())); }),
    R::Label(8, 0, 10, "SIZE"),
    R::Field(8, 10, 14, 12, ".SIZE ", +[] { return TRACE_StateDecimal(g_t.size); }),
    R::Label(9, 0, 13, "TraceChannel"),
    R::Field(9, 13, 27, 40, ".TC ", &ChannelText),
    R::Label(10, 0, 10, " commands"),
    R::Button(10, 10, 8, "RESet", ".RES"),
    R::Button(10, 19, 8, "[:init]Init", ".I"),
    R::Button(10, 28, 10, "[:snapshot]SnapShot ", ".SS"),
    R::Button(10, 39, 8, "[:alist]List", ".List"),
    R::FlagCheck(11, 10, 10, "AutoArm", ".AA", StateFlag::AutoArm),
    R::FlagCheck(11, 21, 10, "AutoInit", ".AI", StateFlag::AutoInit),
    R::FlagCheck(11, 32, 10, "SelfArm", ".SA", StateFlag::SelfArm),
    R::Label(12, 0, 10, "   state"),
    R::StateRadio(12, 10, 9, "DISable", ".DIS", kStateDisable),
    R::StateRadio(12, 20, 5, "OFF", ".OFF", kStateOff),
    R::StateRadio(12, 26, 5, "Arm", ".A", kStateArm),
    R::StateRadio(12, 32, 9, "trigger", nullptr, kStateTrigger, true),
    R::StateRadio(12, 42, 7, "break", nullptr, 2, true),
};
// Refreshed by running the state operation.
const StateForm kStateForm = TRACE_ArmedForm<&T>({
    .prefix = "FDX",
    .rows = kStateRows,
    .refresh = +[] { StateOperation(); },
});

constexpr MethodActions kActions = {
    .disable =
        +[] {
          g_t.state = kStateDisable;
          FDX_FreeTraceChannel();
        },
    .off =
        +[] {
          // Coming from DISable, old records are dropped here because FDX_Init is not run on this
          // path. FDX_Off would leave DISable standing, so the state is set explicitly at the end.
          if (g_t.state == kStateDisable) {
            ClearRecords();
            ANA_ClearObject(&g_t.source);
          }
          FDX_Off();
          g_t.state = kStateOff;
        },
    .arm =
        +[] {
          // The state is lifted first, since FDX_Init returns early in DISable and would leave old
          // records in the ring.
          if (g_t.state == kStateDisable) {
            g_t.state = kStateOff;
            FDX_Init();
          }
          FDX_Arm();
        },
    .init =
        +[] {
          FDX_Off();
          if (g_t.state == kStateDisable) g_t.state = kStateOff;
          FDX_Init();
        },
    .snapshot = &Snapshot,
    .reset = &FDX_Reset,
};
constexpr MethodRowNames kNames = {.help = "emu:fdx.", .longHelp = true, .testShown = true, .autoTestShown = true};

}  // namespace

int FDX_OpenStateWindow(std::uintptr_t value) {
  return TRACE_MethodStateCommand(kStateForm, g_t.viaTrace, value);
}


namespace {

// The generic trace commands are nested in first, then the method's own rows around the shared
// state rows. "TI" is a second spelling of TimeStamp and has no label of its own.
auto g_traceRows = TRACE_JoinRows(
    std::to_array<CommandEntry>({
        {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(TRACE_GenericCommands), nullptr, nullptr},
        {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, "emu:fdx.statistic"},
        {kCmdSubCommand, "COV", "COVERAGE", "COVerage", 0, &TRACE_CoverageCommands, "emu:fdx.coverage"},
        {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:fdx.mode"},
        {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:fdx.size"},
        {kCmdSubCommand, "TS", "TIMESTAMP", "TimeStamp", 0, &CmdTimestamp, "emu:fdx.timestamp"},
        {kCmdSubCommand, "TI", nullptr, nullptr, 0, &CmdTimestamp, "emu:fdx.timestamp"},
    }),
    TRACE_MethodStateRows<&T, kActions>(kNames),
    std::to_array<CommandEntry>({
        {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:fdx.load"},
        {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 0, &CmdFile, "emu:fdx.file"},
        {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, "emu:fdx.save"},
        {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 0, &CmdExport, "emu:fdx.export"},
        {kCmdSubCommand, "TC", "TRACECHANNEL", "TraceChannel", 0, &CmdTraceChannel, "emu:fdx.tracechannel"},
    }),
    TRACE_MethodResetRow<kActions>(kNames));

}  // namespace

// Constant initialisation sets the pointer before any run-time initialiser, so static objects in
// other files can use it while the program starts.
constinit CommandEntry* const FDX_TraceRows = g_traceRows.data();

// ---- Operations of the method ----------------------------------------------------------------------------

void FDX_Reset() {
  MakeObjects();
  FdxSettings& s = FDX_Settings();
  s = FdxSettings{};
  s.protocol = (EMU_ModeFlags() & 0x800020) ? kFdxDcc : kFdxBufferE;
  // Slots may be empty; the files of the open channels are closed before the settings take effect
  // anew.
  for (int i = 0; i < kFdxChannels; ++i)
    if (FdxChannel* c = FDX_Slot(i)) FDX_CloseFiles(*c);
  FDX_FreeTraceChannel();
  g_t.state = kStateDisable;
  g_t.size = 0;
  g_t.stack = g_t.compress = false;
  g_t.timestampMode = 0;
  g_t.rate = 0;
  g_t.autoArm = true;
  g_t.autoInit = false;
  g_t.selfArm = 0;
  RecomputeTiming();
  Unload();
}

// Disables the method but leaves the channel, its records and the settings in place.
void FDX_ClearTrace() {
  g_t.state = kStateDisable;
  RecomputeTiming();
}

void FDX_Off() {
  Unload();
  // Just a running trace goes to OFF; DISable stays, which is why callers that want to leave it
  // set the state themselves.
  if (g_t.state == kStateArm || g_t.state == kStateTrigger) g_t.state = kStateOff;
}

// Empties the ring and leaves the state OFF, so an armed trace is stopped and has to be armed
// again. The change mark lets the next state check publish the empty range.
void FDX_Init() {
  Unload();
  if (g_t.state == kStateDisable) return;
  g_t.state = kStateOff;
  g_t.changed = true;
  ANA_ClearObject(&g_t.source);
  ClearRecords();
}

void FDX_Arm() {
  Unload();
  if (g_t.size == 0) return;
  // FDX_Init ends in OFF, so arming has to follow it. Without AutoInit the new records are added
  // to those already in the ring.
  if (g_t.autoInit) FDX_Init();
  g_t.changed = true;
  g_t.state = kStateArm;
}

void FDX_DecodeTrace() {
  if (g_t.state == kStateDisable) return;
  FdxChannel* c = FDX_TraceChannel();
  if (!c) return;
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint8_t packet[kFdxTakeMax];
  for (;;) {
    const int n = FDX_FifoTake(c->fifo, packet, kFdxTakeMax);
    // A negative length means that no packet is waiting. A length above the buffer is refused
    // next, before the decoder could read past the buffer's end.
    if (n < 0) break;
    if (n > static_cast<int>(kFdxTakeMax) || !DecodePacket(packet, static_cast<std::uint32_t>(n), little)) {
      // Later compressed packets build on the values of this one, so decoding stops altogether
      // instead of skipping it.
      g_t.state = kStateDisable;
      WIN_ShowWarningKey("#emu_fdxformf");
      break;
    }
    // Packets are decoded in OFF as well, just not stored. This empties the fifo and keeps the
    // running values in step with the sender for the next arming.
    if (g_t.state == kStateArm || g_t.state == kStateTrigger) Store(*c);
  }
}

void FDX_StartHook() {
  if (g_t.autoArm && g_t.state != kStateDisable && g_t.state != kStateArm) FDX_Arm();
}

void FDX_StopHook() {
  if (g_t.autoArm && (g_t.state == kStateArm || g_t.state == kStateTrigger)) {
    // The last packets are fetched while the state is still armed, because FDX_DecodeTrace stores
    // nothing once it is OFF.
    FDX_Exchange(nullptr, 0);
    FDX_DecodeTrace();
    g_t.state = kStateOff;
  }
}

void FDX_PeriodicCheck() {
  if (g_t.state == kStateDisable) return;
  // Starts a fresh recording when SelfArm is on, no display is reading and the trace is not
  // running. The value 2 set by FDX_DisplayBegin keeps this from clearing the records during a
  // display.
  if (g_t.selfArm == 1 && TRACE_DisplaysReading() == 0 && g_t.state != kStateArm) Snapshot();
}

void FDX_DisplayBegin() {
  if (g_t.selfArm == 1) {
    FDX_Off();
    g_t.state = g_t.state == kStateDisable ? kStateDisable : kStateOff;
    g_t.selfArm = 2;
  }
}

void FDX_DisplayEnd() {
  // With SelfArm off the value stays 0, so a display's end cannot switch it on.
  if (g_t.selfArm != 0) g_t.selfArm = 1;
}

int FDX_StoreSettings(std::uintptr_t) {
  // The reset comes first so that the lines after it start from known defaults when the stored
  // script is run.
  COM_StoreLine("FDX.RESET");
  COM_StoreOnOff("FDX.AUTOARM", g_t.autoArm ? 1 : 0);
  COM_StoreOnOff("FDX.AUTOINIT", g_t.autoInit ? 1 : 0);
  // Stored as on for both 1 and 2, so a display in progress does not alter what is saved.
  COM_StoreOnOff("FDX.SELFARM", g_t.selfArm ? 1 : 0);
  COM_StoreLine(g_t.stack ? "FDX.MODE STACK" : "FDX.MODE FIFO");
  COM_StoreDec("FDX.SIZE", static_cast<std::int32_t>(g_t.size));
  if (const FdxChannel* c = FDX_TraceChannel()) {
    char text[64];
    const int n = EMU_FormatAddress(text, &c->address);
    COM_StoreLine(("FDX.TRACECHANNEL " + std::string(text, static_cast<std::size_t>(std::max(n, 0)))).c_str());
  }
  // With timestamps off nothing is written, since the reset line already gives that state.
  if (g_t.timestampMode != 0) {
    COM_StoreLine(g_t.timestampMode == 2 ? "FDX.TIMESTAMP DOWN" : "FDX.TIMESTAMP UP");
    COM_StoreDec("FDX.TIMESTAMP RATE", static_cast<std::int32_t>(g_t.rate));
  }
  COM_StoreNewline();
  return 1;
}

void FDX_RegisterTraceMethod() {
  TraceMethodHooks h;
  h.name = "FDX";
  h.reset = &FDX_Reset;
  h.clear = &FDX_ClearTrace;
  h.off = &FDX_Off;
  h.init = &FDX_Init;
  h.arm = &FDX_Arm;
  h.start = &FDX_StartHook;
  h.stop = &FDX_StopHook;
  h.periodic = &FDX_PeriodicCheck;
  h.state = &MethodState;
  h.displayBegin = &FDX_DisplayBegin;
  h.displayEnd = &FDX_DisplayEnd;
  h.index = kTraceMethodFdx;
  h.select = &SelectFdx;
  h.groupHandler = &FDX_Command;
  h.groupTable = FDX_CommandTable;
  h.viaTrace = &g_t.viaTrace;
  // Objects already built are kept when the method is registered again, along with the files they
  // hold.
  if (!g_t.source.readFn) MakeObjects();
  g_t.method = TRACE_RegisterMethod(h);
  FdxTraceRows rows;
  rows.stateWindow = &FDX_OpenStateWindow;
  rows.methodCommand = &TRACE_MethodCommand;
  rows.rows = FDX_TraceRows;
  rows.decode = &FDX_DecodeTrace;
  FDX_RegisterTraceRows(rows);
}

// Access for the tests and the trace displays.
TraceSource& FDX_Source() { return g_t.source; }
TraceObject& FDX_LoadObject() { return g_t.loadObject; }
TraceObject& FDX_FileObject() { return g_t.fileObject; }
// Runs the full state operation, so a call may fetch packets and renumber records. FDX_MethodState
// below just reads the state byte.
int FDX_TraceState() { return StateOperation(); }
std::uint8_t FDX_MethodState() { return StateByte(); }
