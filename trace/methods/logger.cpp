// The target-side logger: its state, the control block and ring in target
// memory, the reader of the live records, the run-control hooks and the
// registration of the method.  The commands, files and the state window are
// in loggercmd.cpp.
#include "trace/logger.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/host/bytes.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "trace/core/tracemethod.h"
#include "trace/loggerstate.h"
#include "trace/tracecore.h"

namespace {

// Keeps the host side of a trace whose records lie in a ring in target memory. LOGGER_SetState
// carries mode changes into the control block, LOGGER_ReadStatus reads the block back as count,
// write index and trigger, and LOGGER_Refresh turns these into a range of record numbers.
// LOGGER_ReadRecord decodes single records, which LOGGER_FetchRecord caches in blocks, newest
// first. The functions share g_logger, where recordsChanged asks for a new range and fetched marks
// the cached blocks that hold data. The range must be refreshed before records are read, because
// record numbers are resolved against it.
LoggerMethod g_logger;

void HookRegistration();

// Back to the state after start-up; the files were closed by the file
// layer's own reset.
void ResetAtStart() {
  g_logger.source.fileCache.reset();
  g_logger.fileObject.fileCache.reset();
  g_logger.loadObject.fileCache.reset();
  // The fresh value wipes the cells and functions of the trace objects, so the objects have to be
  // made again before anything reads through them.
  g_logger = LoggerMethod{};
  LOGGER_MakeObjects();
  HookRegistration();
}
KvnResetRegistration g_loggerReset(&ResetAtStart);

// Trace times count in units of 1/12800000000 s, so 64 units are 5 ns and one tick of a 100 MHz
// clock is 128 units.
constexpr std::int64_t kUnitsPerSecond = 12800000000LL;
// Written into the trigger word by an init and taken as "no trigger" when the block is read back.
constexpr std::uint32_t kNoTrigger = 0xFFFFFFFFu;

LoggerMethod& L() { return g_logger; }

std::uint32_t TargetWord(const std::uint8_t* p, bool little) { return little ? LoadU32LE(p) : LoadU32BE(p); }

// Control-block accesses are made only where they can succeed: not while
// disabled, not before the debug system is up, and while the target runs
// only through the run-time access.
bool AccessAllowed() {
  const LoggerMethod& l = L();
  // An access of 0 stands for "no address set" throughout the logger.
  if (l.address.access == 0 || l.state == kLoggerDisable) return false;
  if (EMU_System().systemState < 5) return false;
  if (EMU_RunState() != 0 && !l.eAccess) return false;
  return true;
}

// Works on a copy, so the stored address keeps its plain access and switching E off takes effect
// at the next access.
AddressValue Accessed(AddressValue a) {
  if (L().eAccess) a.access |= kAccessE;
  return a;
}

}  // namespace

// ---- Pure helpers -----------------------------------------------------------------------------

LoggerControlBlock LOGGER_DecodeControlBlock(const std::uint8_t* bytes, bool littleEndian) {
  LoggerControlBlock b;
  for (int i = 0; i < 8; ++i) b.word[i] = TargetWord(bytes + 4 * i, littleEndian);
  return b;
}

// Checks the block against what the host expects and derives how many records are held and where
// the next one goes. A result without valid set must not be used. With size 64, counter 100 and a
// FIFO ring, count is 64 and the write index is 100 % 64 = 36.
LoggerRingStatus LOGGER_RingStatus(const LoggerControlBlock& block, std::uint32_t size, std::uint32_t ringOffset,
                                   bool stack) {
  LoggerRingStatus s;
  const std::uint32_t ring = block.word[kLoggerWordRing];
  const std::uint32_t ringSize = block.word[kLoggerWordRingSize];
  // The block must describe the ring the host reads, and the ring must fit
  // into the address space.
  if (size == 0 || size > kLoggerMaxSize || ring == 0 || ring != ringOffset || ringSize != size) return s;
  // Computed in 64 bits, because ring plus size could wrap in 32 bits and pass the test. A ring
  // that ends exactly at 4 GB is accepted.
  if (std::uint64_t{ring} + std::uint64_t{size} * kLoggerRecordSize > 0x100000000ull) return s;
  const std::uint32_t c = block.word[kLoggerWordCounter];
  if (block.word[kLoggerWordStatus] & 1) {
    s.count = std::min(size, ringSize);
    // A full stack ring has its newest record in the last slot, so the write position is 0
    // whatever the counter says.
    s.writeIndex = stack ? 0 : c % size;
  } else {
    s.writeIndex = c % size;
    s.count = std::min(size, c);
  }
  const std::uint32_t t = block.word[kLoggerWordTrigger];
  if (t != kNoTrigger) {
    // The trigger record must be one of the records written and held.
    if (t > c || c - t > s.count) return LoggerRingStatus{};
    // The distance from the trigger to the newest position becomes the number of the last record.
    // Counter 100 and trigger word 90 with size 64 give 10.
    s.trigger = (c - t) % size;
  }
  s.valid = true;
  return s;
}

// ---- Control block ------------------------------------------------------------------------------

// 1 read, 0 not attempted (all words 0), -1 failed.
int LOGGER_ReadControlBlock(LoggerControlBlock& block) {
  block = LoggerControlBlock{};
  if (!AccessAllowed()) return 0;
  std::uint8_t bytes[kLoggerControlBytes];
  const AddressValue a = Accessed(L().address);
  // The block is read in one access and decoded afterwards in the byte order of the target.
  if (EMU_ReadMemory(&a, bytes, sizeof bytes) != 1) return -1;
  block = LOGGER_DecodeControlBlock(bytes, EMU_IsLittleEndian() != 0);
  return 1;
}

// Writes one 32-bit word of the control block, word 4 at byte offset 16 for example. A refused
// access returns false without a message, while a failed write raises the emulator's error.
// LOGGER_SetState looks at lastWriteOk to see whether its latest write arrived.
bool LOGGER_WriteWord(int word, std::uint32_t value) {
  LoggerMethod& l = L();
  l.lastWriteOk = false;
  if (!AccessAllowed()) return false;
  AddressValue a = Accessed(l.address);
  a.offset += 4u * static_cast<std::uint32_t>(word);
  if (EMU_WriteLong(&a, value) != 1) {
    EMU_RaiseLastError();
    return false;
  }
  l.lastWriteOk = true;
  return true;
}

// The buffer itself is taken when the first record is read.
void LOGGER_ResizeBuffer(std::uint32_t size) {
  LoggerMethod& l = L();
  l.size = size;
  // Swapping with an empty vector gives the memory back, which clear() would not have to do. An
  // empty slots vector also tells TakeBuffer to allocate anew.
  std::vector<std::uint8_t>().swap(l.slots);
  std::vector<std::uint8_t>().swap(l.fetched);
}

namespace {

bool TakeBuffer() {
  LoggerMethod& l = L();
  if (!l.slots.empty()) return true;
  // Rounds up to whole blocks, so that a size that is not a multiple of kLoggerBlockRecords still
  // has room for its last block.
  const std::size_t slots = std::size_t{l.size} + kLoggerBlockRecords - 1;
  try {
    l.slots.assign(slots * kLoggerRecordSize, 0);
    l.fetched.assign(slots / kLoggerBlockRecords + 1, 0);
  } catch (const std::bad_alloc&) {
    // Both vectors are dropped together. If slots stayed allocated without fetched, the next call
    // would take the buffer as ready and index an empty vector.
    LOGGER_ResizeBuffer(l.size);
    MEM_ReportOutOfMemory();
    return false;
  }
  return true;
}

}  // namespace

// Applies the settings and, with code OFF or ARM, the new state. DISABLE sets the state without
// touching the target, -1 recomputes the derived values and rewrites the control word, and -2
// initialises the control block. Callers change the settings first and call this afterwards.
void LOGGER_SetState(int code) {
  LoggerMethod& l = L();
  l.recordsChanged = true;
  l.currentCell = l.loaded ? &l.loadObject : static_cast<TraceObject*>(&l.source);
  if (code == kLoggerDisable) {
    l.state = kLoggerDisable;
    return;
  }
  // A disabled logger stays as it is on a plain refresh; the derived values are computed once OFF
  // or ARM is set.
  if (code == -1 && l.state == kLoggerDisable) return;
  // Length of one tick in trace time units; a rate of 100000000 gives 128. Rate 0 means that no
  // rate is set and must not reach the division.
  l.tickPeriod = l.rate ? static_cast<std::uint64_t>(kUnitsPerSecond) / l.rate : 0;
  l.timestampsOn = l.timestamp != 0 && l.rate != 0;
  l.source.hasTimestamps = l.timestampsOn ? 1 : 0;
  // A ring the host lays out lies behind the block.
  if (l.create && l.address.access != 0)
    l.ring = AddressValue{l.address.offset + kLoggerControlBytes, l.address.access};
  // Cleared so that the check at the end can tell whether one of the writes below went through.
  l.lastWriteOk = false;
  const std::uint32_t stackBits = l.stack ? 0x100u : 0u;
  if (code == kLoggerOff || code == kLoggerArm) {
    l.state = static_cast<std::uint8_t>(code);
    // Bit 0 of the control word arms the target side and bit 8 selects stack mode.
    LOGGER_WriteWord(kLoggerWordControl, (l.state == kLoggerArm ? 1u : 0u) + stackBits);
  }
  if (code == -2) {
    // Words 4 to 7 are bytes 16 to 31 of the block. They are cleared before the ring is described
    // and the counter restarted.
    for (int w = 4; w < 8; ++w) LOGGER_WriteWord(w, 0);
    if (l.create) {
      LOGGER_WriteWord(kLoggerWordRing, l.address.offset + kLoggerControlBytes);
      LOGGER_WriteWord(kLoggerWordRingSize, l.size);
      l.ring = AddressValue{l.address.offset + kLoggerControlBytes, l.address.access};
    } else {
      // Without CREATE the target program lays out the ring, so its address and size are taken
      // from the block. The ring gets the access of the control block, because the block holds
      // just a 32-bit address.
      LoggerControlBlock b;
      if (LOGGER_ReadControlBlock(b) < 0) EMU_RaiseLastError();
      const std::uint32_t ring = b.word[kLoggerWordRing];
      const std::uint32_t ringSize = b.word[kLoggerWordRingSize];
      if (ring != 0) l.ring = AddressValue{ring, l.address.access};
      // A missing ring or a size out of range gives 0, and a size of 0 keeps LOGGER_Arm and
      // LOGGER_ReadStatus from doing anything.
      const std::uint32_t size = ring != 0 && ringSize >= 1 && ringSize <= kLoggerMaxSize ? ringSize : 0;
      if (size != l.size) LOGGER_ResizeBuffer(size);  // SIZE follows the target
    }
    LOGGER_WriteWord(kLoggerWordCounter, 0);
    LOGGER_WriteWord(kLoggerWordTrigger, kNoTrigger);
  }
  // For code -1 this is the one write of the control word; after OFF or ARM it is a second try if
  // the first write failed. After a successful -2 the word is left alone.
  if (!l.lastWriteOk) LOGGER_WriteWord(kLoggerWordControl, (l.state == kLoggerArm ? 1u : 0u) + stackBits);
}

// Reads the block and follows the target through ARM, TRIGGER and BREAK. Returns the state, or -1
// if the size is 0, the read fails or the block is unusable. blockValid separates the last case
// from a failed read, which LOGGER_Refresh treats differently.
int LOGGER_ReadStatus(bool quiet) {
  LoggerMethod& l = L();
  if (l.state == kLoggerDisable) return kLoggerDisable;
  if (l.size == 0) return -1;
  LoggerControlBlock b;
  l.blockValid = true;
  const int read = LOGGER_ReadControlBlock(b);
  if (read < 0) {
    EMU_ShowLastError();
    return -1;
  }
  if (read == 0) {
    // Not read: nothing is known of the ring.
    l.count = 0;
    l.writeIndex = 0;
    l.trigger = -1;
    return l.state;
  }
  const LoggerRingStatus s = LOGGER_RingStatus(b, l.size, l.ring.offset, l.stack);
  if (!s.valid) {
    // A block that points outside its ring is treated as an empty ring.
    l.blockValid = false;
    l.count = 0;
    l.writeIndex = 0;
    l.trigger = -1;
    return -1;
  }
  l.count = s.count;
  l.writeIndex = s.writeIndex;
  l.trigger = s.trigger;
  const std::uint32_t status = b.word[kLoggerWordStatus];
  // The two tests are chained: a block with both bits set takes the logger from ARM through
  // TRIGGER to BREAK in one call. The stop bit alone does not end an armed logger.
  if ((status & 0x100) && l.state == kLoggerArm) {
    l.state = kLoggerTrigger;
    l.recordsChanged = true;
    if (!quiet) WIN_Message("logger triggered");
  }
  if ((status & 0x200) && l.state == kLoggerTrigger) {
    l.state = kLoggerBreak;
    l.recordsChanged = true;
    if (!quiet) WIN_Message("logger stopped");
  }
  return l.state;
}

// The slots keep their bytes; they just no longer count as read, so the next access to a block
// goes to the target again.
void LOGGER_ClearFetched() { std::fill(L().fetched.begin(), L().fetched.end(), 0); }

// Brings the record range up to date. Returns 1 if a new range was set, 0 if nothing changed, and
// -1 while recording, while disabled or when the status cannot be had.
int LOGGER_Refresh(TraceObject*, const void*) {
  LoggerMethod& l = L();
  if (l.state == kLoggerOff || l.state == kLoggerBreak || l.loaded) {
    if (!l.recordsChanged) return 0;
    const int r = LOGGER_ReadStatus(false);
    if (r == -1) {
      // A failed read keeps the old range, and recordsChanged stays set, so the next refresh tries
      // again.
      if (l.blockValid) return -1;
      // The control block is not usable: nothing of the ring is read, and
      // the block is read again at the next refresh.
      LOGGER_ClearFetched();
      if (l.first != 0 || l.last != -1) {
        l.first = 0;
        l.last = -1;
        ANA_RecordsChanged(&l.source);
      }
      return -1;
    }
    LOGGER_ClearFetched();
    const auto n = static_cast<std::int32_t>(l.count);
    // With 5 records a FIFO runs from -5 to -1 and a stack from 0 to 4. With a trigger distance of
    // 2 the range is -2 to 2, which puts record 0 two places before the newest.
    if (l.trigger >= 0) {
      l.last = static_cast<std::int32_t>(l.trigger);
      l.first = l.last - n + 1;
    } else if (l.stack) {
      l.first = 0;
      l.last = n - 1;
    } else {
      l.first = -n;
      l.last = -1;
    }
    l.recordsChanged = false;
    ANA_RecordsChanged(&l.source);
    return 1;
  }
  const bool recording = l.state == kLoggerArm || l.state == kLoggerTrigger;
  // While recording, the range follows the count, but a failed status read leaves the last range
  // standing. When disabled the range is 0 to -1, which is empty.
  if (!(recording && LOGGER_ReadStatus(false) == -1)) {
    l.first = recording ? -static_cast<std::int32_t>(l.count) : 0;
    l.last = -1;
  }
  return -1;
}

// The slot of the record k places before the newest, or null.
const std::uint8_t* LOGGER_FetchRecord(std::int64_t k) {
  LoggerMethod& l = L();
  if (k < 0 || l.size == 0 || k >= l.size || !TakeBuffer()) return nullptr;
  const auto slot = static_cast<std::uint32_t>(k);
  const std::uint32_t block = slot / kLoggerBlockRecords;
  std::uint8_t* base = l.slots.data();
  if (l.fetched[block]) return base + std::size_t{slot} * kLoggerRecordSize;
  // Slots are cached in order of age: slot 0 is the newest record and b is the youngest slot of
  // this block. The last block may be shorter than the others.
  const std::uint32_t b = block * kLoggerBlockRecords;
  const std::uint32_t wanted = std::min(kLoggerBlockRecords, l.size - b);
  // Marked before the reads; a failed read leaves the block unfetched, so
  // that no stale bytes are shown as records.
  l.fetched[block] = 1;
  std::uint32_t next = b;
  std::vector<std::uint8_t> run;
  bool failed = false;
  // Each run is a contiguous piece of the ring, given by its start index and length. It lies
  // oldest first in target memory, so it is copied in reverse to keep the cache newest first.
  LOGGER_ForEachRun(l.writeIndex, l.size, b, wanted, [&](std::uint32_t p, std::uint32_t n) {
    run.resize(std::size_t{n} * kLoggerRecordSize);
    AddressValue at = Accessed(l.ring);
    at.offset += p * kLoggerRecordSize;
    if (!AccessAllowed() || EMU_ReadMemory(&at, run.data(), static_cast<std::uint32_t>(run.size())) != 1) {
      failed = true;
      return false;
    }
    for (std::uint32_t i = 0; i < n; ++i)
      std::memcpy(base + std::size_t{next + i} * kLoggerRecordSize,
                  run.data() + std::size_t{n - 1 - i} * kLoggerRecordSize, kLoggerRecordSize);
    next += n;
    return true;
  });
  if (failed) {
    l.fetched[block] = 0;
    l.fetchFailed = true;
    if (EMU_PendingCode() > 1) EMU_ShowLastError();
    return nullptr;
  }
  return base + std::size_t{slot} * kLoggerRecordSize;
}

// Decodes one 16-byte target record: kind, width and a status byte in the upper half of the first
// word, a 48-bit time in its lower half and the second word, then address and data. A number
// outside the range gives a cleared record and 0; a failed fetch gives 1.
int LOGGER_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* record, std::uint32_t mask) {
  LoggerMethod& l = L();
  TraceRecord& out = *record;
  TRACE_ClearRecord(out);
  l.fetchFailed = false;
  const std::uint8_t* s = n >= l.first && n <= l.last ? LOGGER_FetchRecord(std::int64_t{l.last} - n) : nullptr;
  if (!s) return l.fetchFailed ? 1 : 0;
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t w0 = TargetWord(s, little);
  const std::uint32_t w1 = TargetWord(s + 4, little);
  const std::uint32_t w2 = TargetWord(s + 8, little);
  out.control[0] = 1;
  out.control[1] = 0x6F;
  out.control[2] = static_cast<std::uint8_t>(w0 >> 24);
  out.control[5] = static_cast<std::uint8_t>(w0 >> 16);
  out.objectFlags = 3;
  out.extraWord = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);
  out.address = w2;
  out.addressValue.offset = w2;
  std::memcpy(out.data, s + 12, 4);  // as it lies in target memory
  // The lane mask follows the byte order: a single byte sits in lane 0 on a little-endian target
  // and in lane 3 on a big-endian one.
  switch ((w0 >> 24) & 0xF) {
    case 1:
      out.width = 1;
      out.laneMask = little ? 1 : 8;
      break;
    case 2:
      out.width = 2;
      out.laneMask = little ? 3 : 12;
      break;
    case 4:
      out.width = 4;
      out.laneMask = 15;
      break;
    default:
      out.width = 0;
      out.laneMask = 0;
      break;
  }
  const std::uint32_t space = l.address.access & kAccessSpaceMask;
  switch (w0 >> 28) {
    case 1:
      out.flags = 2;
      out.addressValue.access = 0x11100000u + space;
      break;
    case 2:
      out.flags = 1;
      out.addressValue.access = 0x21100000u + space;
      break;
    case 3:
      out.flags = 0x41;
      out.addressValue.access = 0x21100000u + space;
      break;
    case 15:
      out.flags = 0x01000000u;
      out.addressValue.access = 0x11100000u + space;
      break;
    default:
      out.flags = 0x40008;
      out.addressValue.access = 0x3F100000u;
      break;
  }
  out.logicalAddress = out.addressValue;
  if (mask & 0xFF) {
    if (l.timestampsOn) {
      constexpr std::uint64_t kTickMask = (std::uint64_t{1} << 48) - 1;
      std::uint64_t ticks = (std::uint64_t{w0 & 0xFFFFu} << 32) | w1;
      // A down counter is turned into elapsed ticks modulo 2^48. A reading of 0xFFFFFFFFFFF0
      // becomes 16 ticks, which at 100 MHz are 2048 units or 160 ns; a reading of 0 stays 0.
      if (l.timestamp == 2) ticks = ((std::uint64_t{1} << 48) - ticks) & kTickMask;
      out.timestamp = static_cast<std::int64_t>(ticks * l.tickPeriod);
    } else {
      out.timestamp = static_cast<std::int64_t>(0x8000000000000000ull);
    }
  }
  return 0;
}

// ---- Operations ---------------------------------------------------------------------------------

void LOGGER_Off() {
  LOGGER_CloseFile();
  LOGGER_SetState(L().address.access != 0 ? kLoggerOff : kLoggerDisable);
}

// Empties the trace and sets up the control block again. Recording is switched off first, so the
// arm bit is cleared before the counter and the ring words are rewritten. A disabled logger is
// left alone.
void LOGGER_Init() {
  LoggerMethod& l = L();
  LOGGER_CloseFile();
  if (l.state == kLoggerDisable) return;
  l.recordsChanged = true;
  LOGGER_Off();
  l.recordsChanged = true;
  ANA_ClearObject(&l.source);
  LOGGER_SetState(-2);
}

// Does nothing without a size or an address, apart from closing a loaded file. Unless AUTOINIT is
// set, the counter is not restarted and recording goes on behind the existing records.
void LOGGER_Arm() {
  LoggerMethod& l = L();
  LOGGER_CloseFile();
  if (l.size == 0 || l.address.access == 0) return;
  if (l.autoInit) LOGGER_Init();
  l.recordsChanged = true;
  LOGGER_SetState(kLoggerArm);
}

// LOGGER_Off also leads out of DISABLE if an address is set, which lets the following init and arm
// take effect.
void LOGGER_Rearm() {
  if (L().state != kLoggerOff) LOGGER_Off();
  LOGGER_Init();
  LOGGER_Arm();
}

// Runs periodically. With SELFARM it starts a new recording once no display is reading, then reads
// the status, quietly in that mode because the logger triggers again and again.
void LOGGER_Poll() {
  LoggerMethod& l = L();
  if (l.state == kLoggerDisable) return;
  --l.seek;
  if (l.loaded) return;
  if (l.selfArm == 1 && TRACE_DisplaysReading() == 0 && l.state != kLoggerArm) LOGGER_Rearm();
  if (l.state == kLoggerArm || l.state == kLoggerTrigger) {
    const std::uint8_t before = l.state;
    const int r = LOGGER_ReadStatus(l.selfArm != 0);
    if (r != -1 && r != before) l.recordsChanged = true;
  }
}

namespace {

void StartHook() {
  if (L().autoArm && L().state != kLoggerDisable && L().state != kLoggerArm) LOGGER_Arm();
}

void StopHook() {
  if (L().autoArm && (L().state == kLoggerArm || L().state == kLoggerTrigger)) LOGGER_Off();
}

// With SELFARM a display needs records that stand still, so recording stops and 2 marks the pause.
// DisplayEnd sets 1 again, and the next poll without a reading display rearms.
void DisplayBegin() {
  LoggerMethod& l = L();
  if (l.selfArm == 1) {
    LOGGER_Off();
    l.selfArm = 2;
  } else if (l.selfArm != 0) {
    l.selfArm = 2;
  }
}

void DisplayEnd() {
  if (L().selfArm != 0) L().selfArm = 1;
}

int MethodState() { return LOGGER_State(); }

void HookInit() { LOGGER_Init(); }
void HookArm() { LOGGER_Arm(); }
void HookRefresh() { LOGGER_Refresh(&L().source, nullptr); }

int FileState(TraceObject* o, const void*) { return o->File() ? 0 : -1; }

}  // namespace

// Publishes cells inside g_logger, not the objects themselves. When LOGGER_SetState changes
// currentCell, the trace core sees the other object without a new selection.
void LOGGER_Select() {
  LoggerMethod& l = L();
  l.busCell = &l.source;
  l.fileCell = &l.fileObject;
  l.currentCell = l.loaded ? &l.loadObject : static_cast<TraceObject*>(&l.source);
  TRACE_BusSlot = &l.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
  TRACE_CtsSlot = &l.fileCell;
  TRACE_CurrentSlot = &l.currentCell;
}

// Connects the live source and the two file objects with their cells and functions. The source
// comes first, because the file objects are initialised from it.
void LOGGER_MakeObjects() {
  LoggerMethod& l = L();
  TraceSource& s = l.source;
  s.kind = TraceKind::Logger;
  s.name = "Logger";
  s.firstCell = &l.first;
  s.lastCell = &l.last;
  s.refCell = &l.ref;
  s.wantedCell = &l.wanted;
  s.seekCell = &l.seek;
  ANA_InitObject(&s);
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  s.stateFn = &LOGGER_Refresh;
  s.readFn = &LOGGER_ReadRecord;
  for (TraceObject* o : {&l.fileObject, &l.loadObject}) {
    // An object without cells has not been set up yet and holds nothing to free.
    if (o->firstCell) ANA_FreeObjectBuffers(o);
    ANA_InitFromDescriptor(o, &s, o == &l.loadObject);
    ANA_ClearObject(o);
    o->readFn = &LOGGER_ReadFileRecord;
    o->stateFn = &FileState;
  }
  l.busCell = &l.source;
  l.fileCell = &l.fileObject;
  l.currentCell = &l.source;
}

void LOGGER_Reset() {
  LoggerMethod& l = L();
  LOGGER_CloseFile();
  LOGGER_MakeObjects();
  l.autoArm = true;
  l.autoInit = false;
  l.selfArm = 0;
  l.address = AddressValue{0, 0};
  l.ring = AddressValue{0, 0};
  l.rate = 0;
  l.stack = false;
  l.create = false;
  l.eAccess = false;
  l.timestamp = 0;
  // With the state at DISABLE, the SetState(-1) below just updates the current object and
  // LOGGER_Init returns early, so neither writes to the target.
  l.state = kLoggerDisable;
  l.count = 0;
  l.writeIndex = 0;
  l.trigger = -1;
  LOGGER_ResizeBuffer(0);
  LOGGER_SetState(-1);
  LOGGER_CloseFile();
  LOGGER_Init();
}

namespace {

void HookRegistration() {
  TraceMethodHooks h;
  h.name = "LOGGER";
  h.index = kTraceMethodLogger;
  h.select = &LOGGER_Select;
  h.reset = &LOGGER_Reset;
  h.off = &LOGGER_Off;
  h.init = &HookInit;
  h.arm = &HookArm;
  h.start = &StartHook;
  h.stop = &StopHook;
  h.periodic = &LOGGER_Poll;
  h.state = &MethodState;
  h.displayBegin = &DisplayBegin;
  h.displayEnd = &DisplayEnd;
  h.groupHandler = &LOGGER_CmdGroup;
  h.groupTable = LOGGER_CommandTable;
  h.viaTrace = &L().viaTrace;
  h.refresh = &HookRefresh;
  TRACE_RegisterMethod(h);
}

}  // namespace

LoggerMethod& LOGGER_Method() { return g_logger; }

void LOGGER_RegisterMethod() {
  // A source that already has its read function is kept, so registering again does not throw away
  // a trace.
  if (!L().source.readFn) LOGGER_MakeObjects();
  HookRegistration();
  LOGGER_RegisterCommands();
}

TraceSource& LOGGER_Source() { return L().source; }
TraceObject& LOGGER_FileObject() { return L().fileObject; }
TraceObject& LOGGER_LoadObject() { return L().loadObject; }
// The loaded bit is added here and is not part of l.state, which is why code in this module
// compares l.state directly.
std::uint8_t LOGGER_State() { return static_cast<std::uint8_t>(L().state | (L().loaded ? kLoggerLoaded : 0)); }
std::uint32_t LOGGER_Size() { return L().size; }
AddressValue LOGGER_Address() { return L().address; }
AddressValue LOGGER_RingAddress() { return L().ring; }

void LOGGER_FnRecords(void* result, const void* const*) {
  TraceSource& s = L().source;
  LOGGER_Refresh(&s, nullptr);
  // Taken in 64 bits; the empty range 0 to -1 gives 0.
  const std::int64_t n = std::int64_t{s.Last()} - s.First() + 1;
  ZevResult64(result, static_cast<std::uint64_t>(n));
}

void LOGGER_FnRef(void* result, const void* const*) {
  TraceSource& s = L().source;
  LOGGER_Refresh(&s, nullptr);
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.Ref())));
}

void LOGGER_FnState(void* result, const void* const*) {
  LOGGER_Refresh(&L().source, nullptr);
  ZevResult64(result, LOGGER_State());
}
