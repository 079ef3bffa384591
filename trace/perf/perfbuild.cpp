// The entries of the analyser: from the symbol database, address segments,
// tasks, trigger levels and sampled values; the scan through more symbols
// than the table holds and the rows that follow the list window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/host/os.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "core/host/trap.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "rtos/task.h"
#include "core/host/bytes.h"
#include "symbols/symdisplay.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "trace/perf/perf.h"
#include "trace/trigger.h"

namespace {

// Fills the analyser's entry table with the address or value ranges of symbols, segments, tasks,
// trigger levels, tree items or sampled values. PERF_BuildEntries picks a filler by mode; the
// fillers take a slot, hand the range to PERF_SetupEntry and end with PERF_CommitRanges. ModeList
// gives the list modes one index space, and scanFirst, scanNext and scanTotal in PerfState are
// indexes and a count in it, so the scan, the scrolling and the position lookup rely on an earlier
// fill. When the list outgrows the table, PERF_ScanStep reuses measured entries if sorting is on;
// with sorting off, PERF_ScrollEntries loads rows that PERF_ProgramShownRows later programs.
constexpr std::size_t kNameRoom = 256;

// One symbol of the mode's list.
struct ListSymbol {
  AddressValue start{};
  // Inclusive: a segment of 0x100 bytes starting at 0x1200 ends at 0x12ff.
  AddressValue end{};
  // False means the symbol can be listed by name but not measured. SetupFromSymbol and SetRow pass
  // this on by setting the start access to 0, and with sorting on such symbols get no entry.
  bool hasRange = false;
  std::string name;
  std::string fullName;
};

// Cuts the text to room - 1 characters and always terminates it, so room must be at least 1: a
// room of 0 would wrap the subtraction.
void CopyName(char* out, std::size_t room, const std::string& text) {
  const std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

std::string DisplayName(const SymbolRecord* r) {
  char buffer[kNameRoom + 8];
  SYM_CopyDisplayName(buffer, sizeof buffer, r->name);
  return buffer;
}

std::string FullPath(const SymbolRecord* r) {
  char buffer[1024];
  SYM_FormatFullPath(buffer, sizeof buffer, r);
  return buffer;
}

std::string ModuleName(const SymbolRecord* module) { return std::string("\\") + DisplayName(module); }

const SymIndexes& Idx() { return SYM_Indexes(); }

// Reduces an access word to its space bits, so that two accesses that differ in other bits still
// compare as the same space.
std::uint16_t SpaceOf(const AddressValue& a) { return static_cast<std::uint16_t>(a.access & kAccessSpaceMask); }

// The list of the current mode, in address order.
class ModeList {
 public:
  // Keeps a reference to the settings, so they must outlive the list. In FuncMod the module count
  // is taken once here and becomes the border between the modules at the front and the functions
  // behind them.
  explicit ModeList(const PerfSettings& s) : s_(s) {
    modules_ = s.mode == PerfMode::FuncMod ? Idx().module.entries.size() : 0;
  }

  // Counts the whole list, without regard to the measured range; the callers cut it down
  // themselves. Modes without a list give 0, which makes the loops over it end at once.
  std::int64_t Length() const {
    switch (s_.mode) {
      case PerfMode::Module: return static_cast<std::int64_t>(Idx().module.entries.size());
      case PerfMode::Function: return static_cast<std::int64_t>(Idx().function.entries.size());
      case PerfMode::FuncMod: return static_cast<std::int64_t>(modules_ + Idx().function.entries.size());
      case PerfMode::Line: return static_cast<std::int64_t>(Idx().line.entries.size());
      case PerfMode::Label: case PerfMode::Range: return static_cast<std::int64_t>(Idx().address.entries.size());
      default:
        if (PERF_IsSegmentMode(s_.mode)) return static_cast<std::int64_t>(s_.segmentCount);
        return 0;
    }
  }

  std::size_t Modules() const { return modules_; }

  // The start of symbol i (fast, for the searches).
  AddressValue StartOf(std::int64_t i) const {
    const auto u = static_cast<std::size_t>(i);
    switch (s_.mode) {
      case PerfMode::Module: return Of(Idx().module.entries[u]);
      case PerfMode::Function: return Of(Idx().function.entries[u]);
      case PerfMode::FuncMod:
        // With 3 modules, indexes 0 to 2 are modules and index 3 is function 0. Addresses ascend
        // within a part but start over at the border, so a binary search must stay inside one
        // part.
        return u < modules_ ? Of(Idx().module.entries[u]) : Of(Idx().function.entries[u - modules_]);
      case PerfMode::Line: {
        const LineRecord* l = Idx().line.entries[u];
        return AddressValue{l->start, LineAccess(l)};
      }
      case PerfMode::Label: case PerfMode::Range: return Of(Idx().address.entries[u]);
      // Segments are not stored anywhere: segment i starts at i times the segment size, for
      // example 0x12 * 0x100 = 0x1200, in the space of the range start.
      default: return AddressValue{static_cast<std::uint32_t>(i * s_.segmentSize), s_.rangeStart.access};
    }
  }

  ListSymbol Get(std::int64_t i) const {
    ListSymbol out;
    const auto u = static_cast<std::size_t>(i);
    switch (s_.mode) {
      case PerfMode::Module: return Module(Idx().module.entries[u], false);
      case PerfMode::Function: return Function(Idx().function.entries[u]);
      case PerfMode::FuncMod:
        return u < modules_ ? Module(Idx().module.entries[u], true) : Function(Idx().function.entries[u - modules_]);
      case PerfMode::Line: return Line(u);
      case PerfMode::Label: return Label(u);
      case PerfMode::Range: {
        const SymbolRecord* r = Idx().address.entries[u];
        out.start = Of(r);
        out.end = AddressValue{r->end, r->access};
        out.hasRange = r->start <= r->end;
        out.name = DisplayName(r);
        out.fullName = FullPath(r);
        return out;
      }
      default: {
        // Computed in 64 bits so that the product and the inclusive end below are formed before
        // they are narrowed to a 32-bit offset.
        const std::uint64_t first = static_cast<std::uint64_t>(i) * s_.segmentSize;
        out.start = AddressValue{static_cast<std::uint32_t>(first), s_.rangeStart.access};
        out.end = AddressValue{static_cast<std::uint32_t>(first + s_.segmentSize - 1), s_.rangeEnd.access};
        out.hasRange = true;
        char field[128];
        const int n = EMU_FormatAddressRangeField(field, out.start, out.end);
        // The formatter's result is used as the text length; a negative result is turned into an
        // empty name rather than a huge size.
        out.name.assign(field, static_cast<std::size_t>(std::max(n, 0)));
        char a[64], b[64];
        const int na = EMU_FormatAddress(a, &out.start);
        const int nb = EMU_FormatAddress(b, &out.end);
        out.fullName = std::string(a, static_cast<std::size_t>(std::max(na, 0))) + "--" +
                       std::string(b, static_cast<std::size_t>(std::max(nb, 0)));
        return out;
      }
    }
  }

  // The first index whose start is at or above the address (and of its space).
  std::int64_t LowerBound(const AddressValue& a) const {
    // Rounds up, so a segment that begins before the address is left out: 0x1234 with size 0x100
    // gives 0x1333 / 0x100 = 0x13, the segment at 0x1300.
    if (PERF_IsSegmentMode(s_.mode)) return (a.offset + s_.segmentSize - 1) / s_.segmentSize;
    // The search skips the modules in FuncMod, because only the functions behind them form one
    // ascending sequence. It needs the list sorted the way Before compares; if no start qualifies,
    // the result is Length().
    std::int64_t lo = s_.mode == PerfMode::FuncMod ? static_cast<std::int64_t>(modules_) : 0;
    std::int64_t hi = Length();
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (Before(StartOf(mid), a)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Whether a symbol start lies before the address in the range's order.
  bool Before(const AddressValue& start, const AddressValue& a) const {
    // The space outranks the offset when the range names a space; otherwise spaces are ignored and
    // offsets alone decide. LowerBound and PastEnd must use the same order, or the fill would
    // begin and stop at places that do not match.
    if (s_.rangeHasSpace && SpaceOf(start) != SpaceOf(a)) return SpaceOf(start) < SpaceOf(a);
    return start.offset < a.offset;
  }

  // The symbol ends the range: its start is at or above the range end, or of a higher space.
  bool PastEnd(const AddressValue& start) const {
    if (s_.rangeHasSpace && SpaceOf(start) != SpaceOf(s_.rangeEnd)) return SpaceOf(start) > SpaceOf(s_.rangeEnd);
    // The range end is exclusive for starts: with an end of 0x2000 a symbol at 0x1ffc is still in
    // and one at 0x2000 is out. An end of 0xffffffff means no upper limit, so a symbol starting
    // there is kept.
    return s_.rangeEnd.offset != 0xffffffffu && start.offset >= s_.rangeEnd.offset;
  }

 private:
  static AddressValue Of(const SymbolRecord* r) { return AddressValue{r->start, r->access}; }

  // Takes the most specific access available: that of the line record, then that of its source,
  // then the core's default for program memory. A 0 must not get through unnoticed, since an
  // access of 0 marks an entry without a range.
  static AccessWord LineAccess(const LineRecord* l) {
    if (SYM_LineRecordAccess(l)) return SYM_LineRecordAccess(l);
    if (l->source) return l->source->access;
    return EMU_CoreState().programAccessDefault;
  }

  ListSymbol Module(const SymbolRecord* m, bool inFuncMod) const {
    ListSymbol out;
    out.start = Of(m);
    out.end = AddressValue{m->end, m->access};
    out.hasRange = m->start <= m->end;
    // In FuncMod a module that touches the measured range loses its own range, because its
    // functions are listed separately and the two would cover the same addresses. Modules outside
    // the range keep theirs and stand for their code as a whole.
    if (inFuncMod && out.hasRange) {
      // Both ends are inclusive here, so a module ending exactly at the range start counts as
      // overlapping.
      const bool overlaps = m->start <= s_.rangeEnd.offset && m->end >= s_.rangeStart.offset &&
                            (!s_.rangeHasSpace || SpaceOf(out.start) == SpaceOf(s_.rangeStart));
      if (overlaps) out.hasRange = false;
    }
    out.name = ModuleName(m);
    out.fullName = FullPath(m);
    return out;
  }

  ListSymbol Function(const SymbolRecord* f) const {
    ListSymbol out;
    out.start = Of(f);
    out.end = AddressValue{f->end, f->access};
    out.hasRange = f->start <= f->end;
    out.name = DisplayName(f);
    out.fullName = FullPath(f);
    return out;
  }

  ListSymbol Line(std::size_t u) const {
    ListSymbol out;
    const auto& lines = Idx().line.entries;
    const LineRecord* l = lines[u];
    const AccessWord access = LineAccess(l);
    out.start = AddressValue{l->start, access};
    out.end = AddressValue{l->end, access};
    // A line without code is stored with its end one below its start, for example start 0x100 and
    // end 0xff.
    const bool empty = l->end + 1 == l->start;
    // When several lines start at the same address, the last of them in the list keeps the range
    // and the earlier ones give it up, so the address is not claimed twice.
    const bool shared = u + 1 < lines.size() && lines[u + 1]->start == l->start;
    out.hasRange = !empty && !shared && l->start <= l->end;
    std::string name = "\\";
    const SymbolRecord* module = l->source ? SYM_ModuleOf(l->source) : nullptr;
    if (module) name += DisplayName(module);
    else if (l->source) name += DisplayName(l->source);
    name += "\\" + std::to_string(l->firstLine);
    if (SYM_LineFirstColumn(l)) name += "\\" + std::to_string(SYM_LineFirstColumn(l));
    // Parentheses show in the list that the line has no range of its own, as in (\name\42).
    out.name = out.hasRange ? name : "(" + name + ")";
    return out;
  }

  ListSymbol Label(std::size_t u) const {
    ListSymbol out;
    const auto& all = Idx().address.entries;
    const SymbolRecord* r = all[u];
    out.start = Of(r);
    // A label has no length, so it reaches up to the next label. Where the range names a space,
    // labels of other spaces are passed over, since their offsets say nothing about this one.
    const SymbolRecord* next = nullptr;
    for (std::size_t k = u + 1; k < all.size() && !next; ++k)
      if (!s_.rangeHasSpace || SpaceOf(Of(all[k])) == SpaceOf(out.start)) next = all[k];
    out.name = DisplayName(r);
    out.fullName = FullPath(r);
    if (next) {
      // Labels at 0x100 and 0x140 give 0x100 to 0x13f. If both are at 0x100 the end becomes 0xff,
      // and the check below denies the earlier one a range, leaving the address to the later one.
      out.end = AddressValue{next->start - 1, r->access};
      out.hasRange = next->start > r->start;
      out.name += "--" + DisplayName(next);
      out.fullName += "--(" + FullPath(next) + "-1)";
    } else {
      // The last label of its space has nothing to bound it and runs to the top of the address
      // range.
      out.end = AddressValue{0xffffffffu, r->access};
      out.hasRange = true;
    }
    return out;
  }

  const PerfSettings& s_;
  std::size_t modules_ = 0;
};

// Takes a table slot for a new entry; -1 when the table cannot grow.
int TakeSlot(PerfState& st) {
  // The table grows on demand. The slot returned is the old count, so slots are handed out in
  // sequence, and on failure the count is unchanged.
  if (st.count >= st.limit && !PERF_GrowEntries(st.count + 1)) return -1;
  return st.count++;
}

void SetupFromSymbol(int index, const ListSymbol& sym) {
  AddressValue start = sym.start;
  // Access 0 is how PERF_SetupEntry learns that there is no range; start and end are still passed
  // on.
  if (!sym.hasRange) start.access = 0;
  PERF_SetupEntry(index, start, sym.end, sym.name.c_str(), sym.fullName.c_str());
}

// Changes what a row shows without programming it: names and range go to the display fields, the
// programmed range is withdrawn, and start and end are left alone. The state kPerfShownOnly makes
// PERF_ProgramShownRows complete the row later, which keeps scrolling quick.
void SetRow(int index, const ListSymbol& sym) {
  PerfEntry& e = PERF_GetState()->entries[static_cast<std::size_t>(index)];
  CopyName(e.displayName, sizeof e.displayName - 1, sym.name);
  CopyName(e.fullName, sizeof e.fullName, sym.fullName);
  e.nameLength = static_cast<std::int32_t>(std::strlen(e.displayName));
  e.shownRange[0] = sym.start.offset;
  // The same sign as in SetupFromSymbol: the 0 later reaches PERF_SetupEntry as the start access
  // and yields an entry without a range.
  e.shownRange[1] = sym.hasRange ? sym.start.access : 0;
  e.shownRange[2] = sym.end.offset;
  e.shownRange[3] = sym.end.access;
  e.programmedStart = kPerfNotProgrammed;
  e.programmedEnd = 0;
  e.state = kPerfShownOnly;
}

void ServiceWindows() { WIN_Service(); }

void FillFromList() {
  PerfSettings& s = PERF_Settings();
  PerfState& st = *PERF_GetState();
  const ModeList list(s);
  ServiceWindows();
  const std::int64_t length = list.Length();
  if (s.mode == PerfMode::FuncMod) {
    for (std::size_t m = 0; m < list.Modules(); ++m) {
      const ListSymbol sym = list.Get(static_cast<std::int64_t>(m));
      // With sorting off the rows follow the list, so symbols without a range keep their row. With
      // sorting on they would only use up slots.
      if (s.sort != PerfSortOrder::Off && !sym.hasRange) continue;
      const int slot = TakeSlot(st);
      if (slot < 0) break;
      SetupFromSymbol(slot, sym);
    }
  }
  const std::int64_t first = std::min(list.LowerBound(s.rangeStart), length);
  st.scanFirst = st.windowFirst = s.mode == PerfMode::FuncMod ? 0 : static_cast<std::int32_t>(first);
  std::int64_t i = first;
  for (; i < length; ++i) {
    if (list.PastEnd(list.StartOf(i))) break;
    const ListSymbol sym = list.Get(i);
    if (s.sort != PerfSortOrder::Off && !sym.hasRange) continue;
    const int slot = TakeSlot(st);
    // Stops before i moves on, so scanNext below names the very symbol that found no slot and the
    // scan resumes with it.
    if (slot < 0) break;
    SetupFromSymbol(slot, sym);
    ServiceWindows();
  }
  st.scanNext = static_cast<std::int32_t>(i);
  // scanTotal must count the symbols of the whole range, not just those that fitted, since
  // scanning and scrolling take their end from it.
  std::int64_t endIndex = length;
  if (PERF_IsSegmentMode(s.mode)) {
    // Counts the segments that start below the end: 0x1234 with size 0x100 gives 0x1233 / 0x100 +
    // 1 = 0x13, so 0x12 is the last index. This agrees with PastEnd, and an end of 0 is handled
    // apart because subtracting 1 would wrap.
    endIndex = std::min<std::int64_t>(length, (s.rangeEnd.offset == 0 ? 0 : (s.rangeEnd.offset - 1) / s.segmentSize + 1));
    if (s.rangeEnd.offset == 0xffffffffu) endIndex = length;
  } else if (s.rangeEnd.offset != 0xffffffffu || s.rangeHasSpace) {
    // The symbols before i are known to be inside the range, so the count goes on from where the
    // fill stopped.
    endIndex = i;
    while (endIndex < length && !list.PastEnd(list.StartOf(endIndex))) ++endIndex;
  }
  st.scanTotal = static_cast<std::int32_t>(std::max<std::int64_t>(0, endIndex - first));
  PERF_ClearMeasurement();
  PERF_CommitRanges();
}

void FillTasks() {
  PerfSettings& s = PERF_Settings();
  PerfState& st = *PERF_GetState();
  bool stopped = false;
  EmuSystemSettings& sys = EMU_System();
  // In the stop-and-go method a running target is halted before the task list is read, unless CPU
  // access is set to nonstop. A trap raised by the break is caught here, so the list is still
  // attempted.
  if (s.method == PerfMethod::StopAndGo && sys.runState != 0 && sys.cpuAccess != kCpuAccessNonstop) {
    try {
      EMU_Break(-1);
      stopped = EMU_WaitForStopQuick(100) == 0;
    } catch (const TrapJump&) {
      stopped = false;
    }
  }
  ServiceWindows();
  std::vector<std::uint32_t> magics;
  TASK_ListTaskMagics(magics);
  if (magics.size() > static_cast<std::size_t>(kPerfMaxTasks)) magics.resize(kPerfMaxTasks);
  for (const std::uint32_t magic : magics) {
    const int slot = TakeSlot(st);
    if (slot < 0) break;
    const std::string name = TASK_FormatName(magic);
    // A task is measured by its magic, not by an address. Access 1 marks such plain values:
    // PERF_SetupEntry then neither converts the space nor trims for prefetch, and start equals end
    // because one value is meant.
    PERF_SetupEntry(slot, AddressValue{magic, 1}, AddressValue{magic, 1}, name.c_str(), "");
    st.displayOrder[static_cast<std::size_t>(slot)] = slot;
    st.counters[static_cast<std::size_t>(slot)] = 0;
  }
  // Equal values tell the other functions that nothing is left over beyond the table.
  st.scanTotal = st.scanNext = st.count;
  PERF_ClearMeasurement();
  PERF_CommitRanges();
  (void)stopped;  // the target stays stopped; its breakpoints are set again by the next Go
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------------

void PERF_SetupEntry(int index, AddressValue start, AddressValue end, const char* name, const char* fullName) {
  PerfState* st = PERF_GetState();
  if (!st || index < 0 || index >= st->capacity) return;
  const PerfSettings& s = PERF_Settings();
  PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
  CopyName(e.displayName, sizeof e.displayName - 1, name ? name : "");
  CopyName(e.fullName, sizeof e.fullName, fullName ? fullName : "");
  e.nameLength = static_cast<std::int32_t>(std::strlen(e.displayName));
  e.start = start.offset;
  e.end = end.offset;
  e.startAccess = start.access;
  e.endAccess = end.access;
  // Accesses 0 and 1 are left out because they carry the meanings no range and plain value. If no
  // key is found the original access stays, as a 0 would turn a valid entry into one without a
  // range.
  if (s.mmuSpaces && start.access > 1) {
    e.startAccess = SYM_AddressSpaceKey(start);
    e.endAccess = SYM_AddressSpaceKey(end);
    if (e.startAccess == 0) e.startAccess = start.access;
    if (e.endAccess == 0) e.endAccess = end.access;
  }
  e.entrySize = s.entry ? static_cast<std::int32_t>(s.entrySize) : 0;
  // Takes the range out of measurement while start and end stay readable. The accesses are cleared
  // along with the programmed fields so that both views of the entry agree.
  auto noRange = [&e] {
    e.startAccess = e.endAccess = 0;
    e.programmedStart = kPerfNotProgrammed;
    e.programmedEnd = 0;
    e.programmedStartAccess = e.programmedEndAccess = 0;
  };
  if (e.startAccess == 0 || e.start > e.end) {
    // Prefetch can touch the first addresses of a function that is never executed, so the
    // programmed range is narrowed for the methods that watch the bus. Starts rounds up to a block
    // and skips the prefetch depth; the end drops to the last full block.
    noRange();
  } else if (s.preFetch && (s.method == PerfMethod::Hardware || s.method == PerfMethod::BusSnoop) &&
             e.startAccess != 1) {
    // At least 1, because the alignment is used as a divisor below.
    const std::uint64_t a = std::max<std::uint32_t>(EMU_Setup().alignment, 1);
    const std::uint64_t p = EMU_Setup().prefetch;
    // With alignment 4 and prefetch 8, a function from 0x1002 to 0x1013 starts at 0x1004 + 8 =
    // 0x100c and is programmed as 0x100c to 0x1013. The 64-bit type keeps the sums from wrapping
    // near 0xffffffff.
    const std::uint64_t first = (static_cast<std::uint64_t>(e.start) + a - 1) / a * a + p;
    const std::uint64_t last = (static_cast<std::uint64_t>(e.end) + 1) / a * a;  // one past the last full block
    // Short functions can vanish: with the same settings 0x1002 to 0x1009 gives first 0x100c but
    // last 0x1008. The test for 0 comes first because last - 1 would wrap, as happens for an end
    // of 2 with alignment 4.
    if (last == 0 || first > last - 1 || first > e.end) {
      noRange();
    } else {
      e.programmedStart = static_cast<std::uint32_t>(first);
      e.programmedEnd = static_cast<std::uint32_t>(last - 1);
      e.programmedStartAccess = e.startAccess;
      e.programmedEndAccess = e.endAccess;
    }
  } else {
    e.programmedStart = e.start;
    e.programmedEnd = e.end;
    e.programmedStartAccess = e.startAccess;
    e.programmedEndAccess = e.endAccess;
  }
  // Runs for entries with and without a range, so values of a slot's previous symbol do not carry
  // over to the new one.
  PERF_ResetEntryValues(index);
}

// Adds entries from the current count onward and does not empty the table itself. The number of
// completed scans starts again at 0.
void PERF_BuildEntries() {
  PerfState* st = PERF_GetState();
  if (!st) return;
  const PerfSettings& s = PERF_Settings();
  st->scansDone = 0;
  switch (s.mode) {
    case PerfMode::Module: case PerfMode::Function: case PerfMode::Line: case PerfMode::Label:
    case PerfMode::FuncMod: case PerfMode::Range: case PerfMode::S10: case PerfMode::S100:
    case PerfMode::S1000: case PerfMode::S10000:
      FillFromList();
      break;
    case PerfMode::Task:
      FillTasks();
      break;
    default:
      // PROGRAM from its file, LEVEL and TREE when the list is drawn, the
      // value modes from their samples.
      PERF_CommitRanges();
      break;
  }
}

void PERF_FillLevels() {
  PerfState* st = PERF_GetState();
  if (!st || PERF_Settings().mode != PerfMode::Level) return;
  PERF_ClearEntries();
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  // Without a known trigger program the loop does not run, yet the cleared table is still
  // committed below.
  for (std::uint32_t level = 0; level < 8 && info.known; ++level) {
    if (!info.levelNames[level]) continue;
    const int slot = TakeSlot(*st);
    if (slot < 0) break;
    // The entry holds the level number, not the slot, since unnamed levels are skipped: if only
    // levels 0 and 3 have names, they take adjacent slots but keep the values 0 and 3.
    PERF_SetupEntry(slot, AddressValue{level, 1}, AddressValue{level, 1}, info.levelNames[level], "");
  }
  st->scanTotal = st->scanNext = st->count;
  PERF_ClearMeasurement();
  PERF_CommitRanges();
}

void PERF_FillFromTree() {
  PerfState* st = PERF_GetState();
  if (!st) return;
  PERF_ClearEntries();
  ListModel& model = st->treeModel;
  for (int i = 0; i < model.Count(); ++i) {
    AddressValue from{}, to{};
    ListItem* item = const_cast<ListItem*>(SYMLIST_GetItem(model, i, &from, &to));
    if (!item) break;
    const int slot = TakeSlot(*st);
    if (slot < 0) break;
    // Links the tree item to its entry, which is why the item is fetched as writable. An item
    // reached after the table is full keeps its old link.
    item->line = static_cast<std::uint16_t>(slot);
    // A start of 0xffffffff with an end of 0 stands for a node without addresses. Such nodes still
    // get an entry, with an empty name and access 0, so tree and table stay in step.
    const bool hasRange = !(from.offset == 0xffffffffu && to.offset == 0) && from.offset <= to.offset;
    char name[kNameRoom + 8] = {};
    if (hasRange) SYM_FormatNearestSymbol(name, sizeof name, from);
    if (!hasRange) from.access = 0;
    PERF_SetupEntry(slot, from, to, name, "");
  }
  st->scanTotal = st->scanNext = st->count;
  st->treeFilled = 1;
  PERF_ClearMeasurement();
  PERF_CommitRanges();
}

// Adds one sampled value to the table as it stands. Unlike the other fillers it does not call
// PERF_ClearMeasurement, so the counters of the earlier values survive; only the new slot is set
// to 0.
void PERF_AddValueEntry(std::uint32_t value) {
  PerfState* st = PERF_GetState();
  if (!st) return;
  const PerfSettings& s = PERF_Settings();
  const int slot = TakeSlot(*st);
  if (slot < 0) return;
  std::string name;
  if (s.mode == PerfMode::VarState && s.valueType) {
    // The value's bytes in target byte order, formatted by the variable's type.
    std::uint8_t bytes[8] = {};
    const bool little = EMU_IsLittleEndian() != 0;
    switch (s.valueSize) {
      case 2: little ? StoreU16LE(bytes, static_cast<std::uint16_t>(value)) : StoreU16BE(bytes, static_cast<std::uint16_t>(value)); break;
      case 4: little ? StoreU32LE(bytes, value) : StoreU32BE(bytes, value); break;
      // The sample has 32 bits and fills the low half of the 8 bytes, the rest staying 0. In big
      // endian order that half is at the end, so 0x12 lands in bytes[7].
      case 8: little ? StoreU32LE(bytes, value) : StoreU32BE(bytes + 4, value); break;
      default: bytes[0] = static_cast<std::uint8_t>(value); break;
    }
    char text[512] = {};
    const int n = VAR_FormatValueAt(text, &s.valueAddress, const_cast<TypeRecord*>(static_cast<const TypeRecord*>(s.valueType)), bytes);
    if (n > 0) name.assign(text, static_cast<std::size_t>(std::min(n, 255)));
  }
  // Reached when the mode has no type to format with or the formatter gave no text; 18 then
  // becomes 0x12.
  if (name.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", value);
    name = hex;
  }
  // Fetched after TakeSlot, which may have grown the table.
  PerfEntry& e = st->entries[static_cast<std::size_t>(slot)];
  PERF_SetupEntry(slot, AddressValue{value, 1}, AddressValue{value, 1}, name.c_str(), "");
  e.programmedStart = e.programmedEnd = value;
  e.programmedStartAccess = e.programmedEndAccess = 1;
  st->displayOrder[static_cast<std::size_t>(slot)] = slot;
  st->counters[static_cast<std::size_t>(slot)] = 0;
  st->scanTotal = st->scanNext = st->count;
  PERF_CommitRanges();
}

// ---- Rows that follow the list window (sort OFF) ------------------------------------------

void PERF_ScrollEntries(int delta) {
  PerfState* st = PERF_GetState();
  const PerfSettings& s = PERF_Settings();
  if (!st || !PERF_IsSymbolic(s.mode) || s.mode == PerfMode::Tree || s.sort != PerfSortOrder::Off) return;
  // Scrolling makes sense only with a full table and more symbols in range than the limit - 1 rows
  // that can show them. Position 0 takes no part, so a limit below 2 leaves no row to move.
  if (st->count < st->limit || st->scanTotal <= st->limit - 1 || st->limit < 2) return;
  const ModeList list(s);
  const std::int64_t length = std::min<std::int64_t>(list.Length(), st->scanFirst + st->scanTotal);
  const int limit = st->limit;
  // The position is translated through displayOrder, so the entry being reused depends on the
  // current order. Symbols outside the range are not loaded.
  auto load = [&](int position, std::int64_t symbol) {
    const int index = st->displayOrder[static_cast<std::size_t>(position)];
    if (symbol >= 0 && symbol < length) SetRow(index, list.Get(symbol));
  };
  // A jump of a full table or more leaves no row worth keeping, so the order is reset and the rows
  // are loaded afresh. Position p shows symbol windowFirst + p - 1.
  if (delta <= -limit || delta >= limit) {
    if (delta < 0)
      st->windowFirst = std::max(st->windowFirst + delta, st->scanFirst);
    else
      st->windowFirst = static_cast<std::int32_t>(
          std::max<std::int64_t>(st->scanFirst, std::min<std::int64_t>(st->windowFirst + delta - 1, length - limit)));
    for (int p = 1; p < limit; ++p) {
      st->displayOrder[static_cast<std::size_t>(p)] = p;
      load(p, st->windowFirst + p - 1);
    }
  } else if (delta < 0) {
    for (int k = 0; k < -delta && st->windowFirst - 1 >= st->scanFirst; ++k) {
      // Scrolling up reuses the entry of the bottom row for the new top row. Moving indexes
      // instead of entries leaves the other rows' measured values untouched.
      const int last = st->displayOrder[static_cast<std::size_t>(limit - 1)];
      for (int p = limit - 1; p > 1; --p)
        st->displayOrder[static_cast<std::size_t>(p)] = st->displayOrder[static_cast<std::size_t>(p - 1)];
      st->displayOrder[1] = last;
      --st->windowFirst;
      load(1, st->windowFirst);
    }
  } else {
    for (int k = 0; k < delta && st->windowFirst + limit - 1 < length; ++k) {
      // With limit 5 and windowFirst 10, rows 1 to 4 show symbols 10 to 13. One step down turns
      // the order 1 2 3 4 into 2 3 4 1, and entry 1 receives symbol 11 + 5 - 2 = 14.
      const int firstIndex = st->displayOrder[1];
      for (int p = 1; p < limit - 1; ++p)
        st->displayOrder[static_cast<std::size_t>(p)] = st->displayOrder[static_cast<std::size_t>(p + 1)];
      st->displayOrder[static_cast<std::size_t>(limit - 1)] = firstIndex;
      ++st->windowFirst;
      load(limit - 1, st->windowFirst + limit - 2);
    }
  }
  PERF_CommitRanges();
}

// Turns rows loaded by SetRow into real entries, in bursts of about kPerfBurstMs. The time is
// checked after a row is done, so a call makes progress even when slow; rows not reached keep
// their state for a later call.
void PERF_ProgramShownRows() {
  PerfState* st = PERF_GetState();
  if (!st) return;
  const std::uint32_t deadline = OS_GetTimeMs() + kPerfBurstMs;
  bool changed = false;
  for (int i = 1; i < st->count; ++i) {
    PerfEntry& e = st->entries[static_cast<std::size_t>(i)];
    if (e.state != kPerfShownOnly) continue;
    const std::string name = e.displayName;
    const std::string full = e.fullName;
    PERF_SetupEntry(i, AddressValue{e.shownRange[0], e.shownRange[1]}, AddressValue{e.shownRange[2], e.shownRange[3]},
                    name.c_str(), full.c_str());
    changed = true;
    // The signed difference stays right when the millisecond counter wraps: at 0xfffffff0 with a
    // deadline of 0x10 it is -0x20, so time remains.
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) break;
  }
  if (changed) PERF_CommitRanges();
}

// ---- The scan (sort not OFF) ---------------------------------------------------------------

void PERF_ScanStep() {
  PerfState* st = PERF_GetState();
  const PerfSettings& s = PERF_Settings();
  // While the table still has free slots there is nothing to exchange, so the scan waits until the
  // count reaches the limit.
  if (!st || s.sort == PerfSortOrder::Off || !s.scan || st->count < st->limit) return;
  const ModeList list(s);
  const std::int64_t length = list.Length();
  const std::uint32_t deadline = OS_GetTimeMs() + kPerfBurstMs;
  // The starts that entries have already.
  std::unordered_multiset<std::uint32_t> starts;
  starts.reserve(static_cast<std::size_t>(st->count));
  for (int k = 0; k < st->count; ++k)
    if (st->entries[static_cast<std::size_t>(k)].HasRange()) starts.insert(st->entries[static_cast<std::size_t>(k)].start);
  // Works upward from the bottom of the display order and spares the top half: with limit 100,
  // positions 99 down to 50 are candidates.
  for (int p = st->limit - 1; p >= st->limit / 2 && p >= 1; --p) {
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) break;
    const int index = st->displayOrder[static_cast<std::size_t>(p)];
    if (index == 0 || index >= st->count) continue;
    PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
    // An entry must have been watched for some time before it gives up its place; otherwise its
    // symbol would be dropped without a result.
    if (e.state != kPerfMeasured || e.watchTime == 0) continue;
    if (e.HasRange()) {
      const auto it = starts.find(e.start);
      // Removes a single occurrence, since another entry may have the same start and must go on
      // blocking it.
      if (it != starts.end()) starts.erase(it);
    }
    bool done = false;
    while (!done) {
      // At the end of the range the pass is counted and the next call begins again at scanFirst.
      // The entry in hand has not been changed yet, so it keeps its symbol, and the replacements
      // made so far are committed.
      if (st->scanNext >= length || st->scanNext >= st->scanFirst + st->scanTotal) {
        ++st->scansDone;
        st->scanNext = st->scanFirst;
        PERF_CommitRanges();
        return;
      }
      const ListSymbol sym = list.Get(st->scanNext++);
      if (!sym.hasRange) continue;
      // Leaves out symbols whose start is already in the table, so that two entries do not measure
      // the same address.
      if (st->count >= 2 ? starts.count(sym.start.offset) != 0 : false) continue;
      SetupFromSymbol(index, sym);
      starts.insert(sym.start.offset);
      done = true;
    }
  }
  PERF_CommitRanges();
}

// Gives the 1-based place of an address in the list, counted from scanFirst. The result is 0 or
// negative for an address before the scanned part and may exceed the table, so it is not an index
// into the entries.
int PERF_EntryPosition(AddressValue address) {
  PerfState* st = PERF_GetState();
  if (!st) return 0;
  const PerfSettings& s = PERF_Settings();
  const ModeList list(s);
  std::int64_t index = 0;
  auto holding = [&](std::int64_t from, std::int64_t to) {
    // The last symbol at or below the address in [from, to).
    std::int64_t lo = from, hi = to;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (list.StartOf(mid).offset <= address.offset) lo = mid + 1;
      else hi = mid;
    }
    // For starts 0x100, 0x200 and 0x300 the address 0x250 leaves lo at 2 and gives 1. Below the
    // first start the result is from. Only starts are compared, so an address in a gap belongs to
    // the symbol before it.
    return lo > from ? lo - 1 : from;
  };
  switch (s.mode) {
    case PerfMode::Module: case PerfMode::Function: case PerfMode::Label: case PerfMode::Range: case PerfMode::Line:
      index = holding(0, list.Length());
      break;
    case PerfMode::FuncMod:
      index = holding(static_cast<std::int64_t>(list.Modules()), list.Length());
      break;
    case PerfMode::S10: index = address.offset >> 4; break;
    // The shift divides by the segment size: 0x1234 gives segment 0x12, and with scanFirst at 0x10
    // the position is 3.
    case PerfMode::S100: index = address.offset >> 8; break;
    case PerfMode::S1000: index = address.offset >> 12; break;
    case PerfMode::S10000: index = address.offset >> 16; break;
    default: index = 0; break;
  }
  return static_cast<int>(index - st->scanFirst + 1);
}
