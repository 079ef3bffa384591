// The register history of the step recorder (minimal for now: see trace/art.h).
#include "trace/art.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/state.h"
#include "drivers/os.h"
#include "emu/emurun.h"
#include "trace/tracecore.h"

namespace {

constexpr std::size_t kHistoryMax = 64;
using Block = std::array<std::uint32_t, kRegImageWords>;

struct ArtState {
  std::vector<Block> blocks;
  std::size_t position = 0;  // the current state's block, or the count when it is not recorded
  std::vector<ArtEntry> ring = std::vector<ArtEntry>(kArtDefaultCapacity);
  std::size_t top = 0;       // the slot the next entry takes
  bool wrapped = false;
  std::uint64_t added = 0;   // entries recorded since the reset
  std::uint64_t taken = 0;   // the count the trace source last took
  std::uint8_t state = 0;    // 0 OFF, 1 Arm, 2 break, 3 trigger, 4 DISable
  bool viaTrace = false;     // the ART group was reached through "Trace"
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::vector<ArtEntry> snapshot;  // the entries the source numbers
  TraceSource source;
  TraceObject fileObject;
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
};
ArtState g_art;
void MakeObjects();
void ArtReset() {
  g_art = ArtState{};
  MakeObjects();
}
KvnResetRegistration g_artReset(ArtReset);

Block CurrentBlock() {
  Block b{};
  std::memcpy(b.data(), EMU_RegisterContext(kRegCurrent), sizeof(std::uint32_t) * kRegImageWords);
  return b;
}

int Write(const Block& b) { return EMU_WriteAllRegisters(kRegCurrent, b.data()); }

}  // namespace

void ART_NoteRegisterChange(int) {
  if (!EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) return;
  g_art.blocks.resize(g_art.position);
  if (g_art.blocks.size() >= kHistoryMax) g_art.blocks.erase(g_art.blocks.begin());
  g_art.blocks.push_back(CurrentBlock());
  g_art.position = g_art.blocks.size();
}

int ART_StepRegisterHistory(int direction) {
  if (direction == 0) {
    if (g_art.position == g_art.blocks.size()) {
      // The state reached by the last change is kept for the step forward.
      if (g_art.blocks.empty()) return 0;
      g_art.blocks.push_back(CurrentBlock());
      g_art.position = g_art.blocks.size() - 1;
    }
    if (g_art.position == 0) return 0;
    --g_art.position;
  } else {
    if (g_art.position + 1 >= g_art.blocks.size()) return 0;
    ++g_art.position;
  }
  Write(g_art.blocks[g_art.position]);
  return 1;
}

int ART_HistoryCount() { return static_cast<int>(g_art.blocks.size()); }

void ART_RecordHllStep(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace) {
  if (g_art.ring.empty()) return;
  std::size_t slot = g_art.top;
  const std::size_t newest = g_art.top ? g_art.top - 1 : (g_art.wrapped ? g_art.ring.size() - 1 : g_art.ring.size());
  const bool overwrite = replace && newest < g_art.ring.size() && g_art.ring[newest].kind == 1 &&
                         g_art.ring[newest].address.offset == address.offset;
  if (overwrite) {
    slot = newest;
  } else if (slot >= g_art.ring.size()) {
    slot = 0;
    g_art.wrapped = true;
  }
  ArtEntry& e = g_art.ring[slot];
  if (!overwrite) {
    e = ArtEntry{};
    e.kind = 13;
    e.address = address;
  }
  e.length = std::min<std::uint32_t>(length, sizeof e.data);
  if (data) std::memcpy(e.data, data, e.length);
  e.time = OS_GetTimebaseTicks();
  g_art.top = slot + 1;
  ++g_art.added;
}

std::vector<ArtEntry> ART_Entries() {
  std::vector<ArtEntry> out;
  if (g_art.wrapped)
    out.insert(out.end(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(g_art.top), g_art.ring.end());
  out.insert(out.end(), g_art.ring.begin(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(g_art.top));
  return out;
}

// ---- The ART trace method ---------------------------------------------------------------------

namespace {

// Takes the ring when it changed: records -n .. -1, the newest -1.
int SourceState(TraceObject* o, const void*) {
  if (g_art.state == 1) return -1;
  if (g_art.taken == g_art.added && !g_art.snapshot.empty()) return 0;
  if (g_art.taken == g_art.added && g_art.added == 0) return 0;
  g_art.snapshot = ART_Entries();
  g_art.taken = g_art.added;
  const auto n = static_cast<std::int32_t>(g_art.snapshot.size());
  *o->firstCell = -n;
  *o->lastCell = -1;
  ANA_RecordsChanged(o);
  return 1;
}

int SourceRead(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  if (n < *o->firstCell || n > *o->lastCell) return 1;
  const std::size_t index = g_art.snapshot.size() - static_cast<std::size_t>(-static_cast<std::int64_t>(n));
  if (index >= g_art.snapshot.size()) return 1;
  const ArtEntry& e = g_art.snapshot[index];
  out->address = e.address.offset;
  out->addressValue = e.address;
  out->logicalAddress = e.address;
  out->control[2] = 0x2;  // program fetch
  out->flags = 2;
  out->timestamp = static_cast<std::int64_t>(e.time & 0x7fffffffffffffffull);
  out->width = static_cast<std::uint8_t>(std::min<std::uint32_t>(e.length, 8));
  std::memcpy(out->data, e.data, std::min<std::size_t>(e.length, sizeof out->data));
  return 0;
}

int MethodState() { return g_art.state; }

void SelectArt() {
  TRACE_BusSlot = &g_art.busCell;
  TRACE_CurrentSlot = &g_art.busCell;
  TRACE_CtsSlot = &g_art.fileCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
}

// Reached directly the group makes its own objects current and refuses
// METHOD; through "Trace" the flag is set and METHOD allowed.
int ArtGroup(std::uintptr_t table) {
  if (!g_art.viaTrace) {
    SelectArt();
    CBF_DisableKeyword(CBF_ValueTable(table), "METHOD", 1);
  }
  g_art.viaTrace = false;
  return CBF_SubCommand(table);
}

void ResetMethod() {
  g_art.state = 0;
  g_art.snapshot.clear();
  g_art.taken = 0;
  ANA_ClearObject(&g_art.source);
}

void MakeObjects() {
  TraceSource& s = g_art.source;
  s.kind = TraceKind::Art;
  s.name = "ART";
  s.options = 0x800000;
  s.hasTimestamps = 1;
  s.firstCell = &g_art.first;
  s.lastCell = &g_art.last;
  s.refCell = &g_art.ref;
  ANA_InitObject(&s);
  ANA_ResetTimeRefs(&s);
  s.stateFn = &SourceState;
  s.readFn = &SourceRead;
  ANA_InitFromDescriptor(&g_art.fileObject, &s, 0);
  ANA_ClearObject(&g_art.fileObject);
  g_art.busCell = &g_art.source;
  g_art.fileCell = &g_art.fileObject;
  TraceMethodHooks h;
  h.name = "ART";
  h.index = kTraceMethodArt;
  h.select = &SelectArt;
  h.reset = &ResetMethod;
  h.state = &MethodState;
  h.groupHandler = &ArtGroup;
  h.groupTable = ART_CommandTable;
  h.viaTrace = &g_art.viaTrace;
  TRACE_RegisterMethod(h);
}

}  // namespace

CommandEntry ART_CommandTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &TRACE_OpenStateWindow, "emu:t.state"},
    {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
    {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(TRACE_GenericCommands), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ART_RegisterMethod() {
  if (!g_art.source.readFn) MakeObjects();
}

TraceSource& ART_Source() { return g_art.source; }
std::uint8_t& ART_State() { return g_art.state; }
