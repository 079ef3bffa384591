// The step recorder (ART): the ring of recorded steps, the recorder called
// by run control, the trace source over the ring and undo/redo of register
// sets.  Its commands, files and state window are in trace/methods/art*.cpp.
#include "trace/art.h"

#include <algorithm>
#include <cstring>

#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emurun.h"
#include "trace/artstate.h"
#include "trace/tracecore.h"

namespace {

ArtMethod g_art;

void ResetAtStart() {
  g_art.source.fileCache.reset();
  g_art.fileObject.fileCache.reset();
  g_art.loadObject.fileCache.reset();
  g_art = ArtMethod{};
  ART_MakeObjects();
  ART_RegisterHooks();
}
KvnResetRegistration g_artReset(&ResetAtStart);

std::size_t Count() { return g_art.wrapped ? g_art.ring.size() : std::min(g_art.top, g_art.ring.size()); }

std::size_t Newest() { return g_art.top ? g_art.top - 1 : g_art.ring.size() - 1; }

void CopyCurrentRegisters(std::array<std::uint32_t, kArtRegisterWords>& out) {
  std::memcpy(out.data(), EMU_RegisterContext(kRegCurrent), sizeof(std::uint32_t) * kArtRegisterWords);
}

// The slot the next entry takes, or -1 when the ring takes none (STACK and
// full: recording stops).
long TakeSlot() {
  if (g_art.ring.empty()) return -1;
  if (g_art.top >= g_art.ring.size()) {
    if (g_art.stack) {
      g_art.state = kArtOff;
      return -1;
    }
    g_art.top = 0;
    g_art.wrapped = true;
  }
  return static_cast<long>(g_art.top);
}

void Recorded(std::uint32_t nextDiscontinuity) {
  ++g_art.top;
  g_art.dirty = true;
  g_art.nextDiscontinuity = nextDiscontinuity;
  g_art.undoPosition = 0;
}

}  // namespace

ArtMethod& ART_Method() { return g_art; }

// ---- Recording ------------------------------------------------------------------------------------

void ART_RecordStep(std::uint32_t mode) {
  if (mode & 0x10000) return;
  const bool autoArmed = g_art.autoArm && g_art.state != kArtDisable && g_art.state != kArtArm;
  if (autoArmed) ART_Arm();
  if (g_art.state != kArtArm) return;
  if (EMU_RunState() != 0) return;
  const std::uint32_t kind = mode & 0xF;
  // A register change of the stopped target is followed by no stop that
  // would end a recording it armed: it ends with the entry.
  struct EndAfterChange {
    bool on;
    ~EndAfterChange() {
      if (on && g_art.state == kArtArm) g_art.state = kArtOff;
    }
  } endAfterChange{autoArmed && kind == kArtKindRegisterSet};
  std::uint32_t length = 0;
  std::uint8_t data[16] = {};
  if (kind == 2 || kind == 3) {
    length = std::min<std::uint32_t>(g_art.pendingLength, sizeof data);
    std::memcpy(data, g_art.pending, length);
  }
  g_art.pendingLength = 0;
  if (kind >= 7 && kind <= 9) return;
  const long slot = TakeSlot();
  if (slot < 0) return;
  ArtEntry& e = g_art.ring[static_cast<std::size_t>(slot)];
  e = ArtEntry{};
  e.kind = kind;
  e.discontinuity = g_art.nextDiscontinuity;
  e.length = length;
  std::memcpy(e.data, data, length);
  CopyCurrentRegisters(e.registers);
  e.time = OS_GetTimebaseTicks();
  Recorded(kind == 2 || kind == 3 || kind == kArtKindHllSequence ? 0 : 1);
}

void ART_RecordHllStep(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace) {
  if (g_art.ring.empty() || g_art.state == kArtDisable) return;
  long slot = -1;
  const bool overwrite = replace && (g_art.top > 0 || g_art.wrapped) &&
                         g_art.ring[Newest()].kind == kArtKindHllStep &&
                         g_art.ring[Newest()].Address().offset == address.offset;
  if (overwrite) {
    slot = static_cast<long>(Newest());
  } else {
    slot = TakeSlot();
    if (slot < 0) return;
  }
  ArtEntry& e = g_art.ring[static_cast<std::size_t>(slot)];
  if (!overwrite) {
    e = ArtEntry{};
    e.kind = kArtKindHllSequence;
    e.discontinuity = 0;
    e.registers[kArtAddressWord] = address.offset;
    e.registers[kArtAccessWord] = address.access;
  }
  e.length = std::min<std::uint32_t>(length, sizeof e.data);
  std::memset(e.data, 0, sizeof e.data);
  if (data) std::memcpy(e.data, data, e.length);
  e.time = OS_GetTimebaseTicks();
  g_art.top = static_cast<std::size_t>(slot);
  g_art.pendingLength = 0;
  Recorded(0);
}

void ART_NoteInstruction(const std::uint8_t* bytes, std::uint32_t length) {
  g_art.pendingLength = std::min<std::uint32_t>(length, sizeof g_art.pending);
  if (bytes) std::memcpy(g_art.pending, bytes, g_art.pendingLength);
  else g_art.pendingLength = 0;
}

bool ART_IsEnabled() { return g_art.state != kArtDisable; }
bool ART_IsActive() { return g_art.state == kArtArm; }

void ART_NoteRegisterChange(int) { ART_RecordStep(kArtKindRegisterSet); }

// ---- The source -----------------------------------------------------------------------------------

int ART_Refresh() {
  TraceSource& s = g_art.source;
  if (g_art.state == kArtArm) {
    *s.firstCell = -static_cast<std::int32_t>(Count());
    *s.lastCell = -1;
    return -1;
  }
  if (g_art.state == kArtDisable) {
    *s.firstCell = 0;
    *s.lastCell = -1;
    return -1;
  }
  if (!g_art.dirty) return 0;
  const auto count = static_cast<std::int32_t>(Count());
  g_art.mark = g_art.top;
  if (g_art.stack) {
    *s.firstCell = 0;
    *s.lastCell = count - 1;
  } else {
    *s.firstCell = -count;
    *s.lastCell = -1;
  }
  g_art.dirty = false;
  ANA_RecordsChanged(&s);
  return 1;
}

int ART_StateFn(TraceObject*, const void*) { return ART_Refresh(); }

long ART_SlotOfRecord(std::int32_t n) {
  const TraceSource& s = g_art.source;
  const auto capacity = static_cast<std::int64_t>(g_art.ring.size());
  if (capacity == 0 || n < s.First() || n > s.Last()) return -1;
  const std::int64_t slot =
      ((static_cast<std::int64_t>(n) + capacity + static_cast<std::int64_t>(g_art.mark) - s.Last() - 1) % capacity +
       capacity) % capacity;
  return static_cast<long>(slot);
}

int ART_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  const long slot = ART_SlotOfRecord(n);
  if (slot < 0) return 0;
  const ArtEntry& e = g_art.ring[static_cast<std::size_t>(slot)];
  out->control[0] = 1;
  out->control[1] = 111;
  out->control[2] = static_cast<std::uint8_t>(e.kind);
  out->control[5] = 0;
  out->objectFlags = 8;
  if (e.length) {
    const std::uint32_t width = std::min<std::uint32_t>(e.length, sizeof out->data);
    std::memcpy(out->data, e.data, width);
    out->width = static_cast<std::uint8_t>(width);
    out->laneMask = (1u << width) - 1;
  }
  if (e.kind == kArtKindRegisterSet) out->flags = 8;
  else out->flags = e.length ? 0x100082u : 0x1100000u;
  if (e.discontinuity) out->flags |= 0x2000004u;
  const AddressValue a = e.Address();
  out->address = a.offset;
  out->addressValue = a;
  out->logicalAddress = a;
  out->timestamp = static_cast<std::int64_t>(e.time);
  return 0;
}

const std::uint32_t* ART_RegistersOfRecord(std::int32_t n) {
  if (g_art.loaded) return nullptr;
  const long slot = ART_SlotOfRecord(n);
  if (slot < 0) return nullptr;
  const ArtEntry& e = g_art.ring[static_cast<std::size_t>(slot)];
  return e.kind == kArtKindHllSequence ? nullptr : e.registers.data();
}

const char* ART_KindText(std::uint32_t kind) {
  switch (kind) {
    case 1: return "hllstep";
    case 2:
    case 3: return "asmstep";
    case 13: return "hllseq ";
    case 15: return "set    ";
    default: return "go     ";
  }
}

void ART_StepKindText(char* buffer, const TraceRecord& record) {
  std::memcpy(buffer, ART_KindText(record.control[2]), 7);
  buffer[7] = '\0';
}

std::vector<ArtEntry> ART_Entries() {
  std::vector<ArtEntry> out;
  const std::size_t top = std::min(g_art.top, g_art.ring.size());
  if (g_art.wrapped) out.insert(out.end(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(top), g_art.ring.end());
  out.insert(out.end(), g_art.ring.begin(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(top));
  return out;
}

std::size_t ART_Used() { return Count(); }

void ART_ClearEntries() {
  g_art.dirty = true;
  ANA_ClearObject(&g_art.source);
  g_art.top = 0;
  g_art.wrapped = false;
  g_art.mark = 0;
  g_art.undoPosition = 0;
  g_art.nextDiscontinuity = 1;
}

// ---- Undo and redo ----------------------------------------------------------------------------------

namespace {

// The entry `position` steps back from the newest (1 = the newest), or null.
const ArtEntry* EntryBack(std::size_t position) {
  const std::size_t count = Count();
  if (position == 0 || position > count) return nullptr;
  const std::size_t capacity = g_art.ring.size();
  const std::size_t slot = (g_art.top + capacity - position) % capacity;
  return &g_art.ring[slot];
}

// Moves the undo position; true when it moved.
bool Move(int direction) {
  std::size_t p = g_art.undoPosition;
  if (direction == 0) {
    for (std::size_t q = p + 1;; ++q) {
      const ArtEntry* e = EntryBack(q);
      if (!e) return false;
      if (e->kind != kArtKindHllSequence) {
        if (p == 0) CopyCurrentRegisters(g_art.savedCurrent);
        g_art.undoPosition = q;
        return true;
      }
    }
  }
  if (p == 0) return false;
  for (std::size_t q = p - 1;; --q) {
    if (q == 0) {
      g_art.undoPosition = 0;
      return true;
    }
    const ArtEntry* e = EntryBack(q);
    if (e && e->kind != kArtKindHllSequence) {
      g_art.undoPosition = q;
      return true;
    }
  }
}

int Undo(int direction, bool* moved) {
  const std::size_t keep = g_art.undoPosition;
  ART_Refresh();
  g_art.undoPosition = keep;
  *moved = Move(direction);
  if (!*moved) return 0;
  const std::uint32_t* set = g_art.savedCurrent.data();
  if (g_art.undoPosition != 0) {
    set = EntryBack(g_art.undoPosition)->registers.data();
    // The step's record: FIFO -position, STACK count - position.
    const auto count = static_cast<std::int32_t>(Count());
    const auto p = static_cast<std::int32_t>(g_art.undoPosition);
    *g_art.source.wantedCell = g_art.stack ? count - p : -p;
    *g_art.source.seekCell = 2;
  }
  std::uint32_t block[kRegContextWords] = {};
  std::memcpy(block, EMU_RegisterContext(kRegCurrent), sizeof block);
  std::memcpy(block, set, sizeof(std::uint32_t) * kArtRegisterWords);
  const int status = EMU_WriteAllRegisters(kRegCurrent, block);
  return status == 1 ? 0 : status;
}

}  // namespace

int ART_UndoStep(int direction) {
  bool moved = false;
  return Undo(direction, &moved);
}

int ART_StepRegisterHistory(int direction) {
  bool moved = false;
  Undo(direction, &moved);
  return moved ? 1 : 0;
}

// ---- Run hooks -------------------------------------------------------------------------------------

void ART_NotifyStop() {
  if (g_art.state == kArtArm && g_art.autoArm) g_art.state = kArtOff;
}

void ART_Poll() {
  if (g_art.seek > 0) --g_art.seek;
  if (g_art.state == kArtArm) g_art.mark = g_art.top;
}
