/*
 * Translates logical addresses through two-level page tables read from target memory, builds the
 * debugger's MMU table from them and keeps copies of the TLB entries. MMU_WalkerInit chooses a
 * table base and MMU_WalkerStep looks up one address; single translations and the full scan both
 * rest on this pair. The scan joins pages into runs, adds them as entries and then cleans up
 * overlaps, and it needs the indexes rebuilt between these stages. The list of space ids supplies
 * the table base of each task, and MMU_InstallWalker connects the functions here to the MMU hooks.
 */
#include "emu/mmuwalk.h"

#include <algorithm>
#include <array>

#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "cpu/mmu.h"
#include "emu/emucore.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/litecache.h"
#include "window/scr.h"

namespace {

// Addresses from here up are translated by masking alone and never looked up in a table.
constexpr std::uint32_t kKernelStart = 0xC0000000u;
constexpr std::uint32_t kKernelMask = 0x1FFFFFFFu;
constexpr std::uint32_t k4M = 0x400000u;
constexpr AccessWord kTableClass = 0x61100000u;  // absolute data, any class
constexpr AccessWord kTaskTableClass = 0x61000000u;
// The limit for walks of MMU_WalkTranslate that are in progress at the same time.
constexpr int kMaxDepth = 5;
// Bounds the repeat loops in MMU_Cleanup, which otherwise run until a pass changes nothing.
constexpr int kMaxPasses = 1000;
constexpr int kNoTranslation = 116;
constexpr const char* kScanText = "Scanning MMU tables...";

MmuFormatSettings g_format;
std::vector<MmuSpaceRecord> g_spaces;
int g_depth = 0;
std::array<TlbView, 4> g_views;
std::array<TlbView, 4> g_shadow;

void WalkReset() {
  g_format = MmuFormatSettings{};
  g_spaces.clear();
  g_depth = 0;
  g_views = {};
  g_shadow = {};
}
KvnResetRegistration g_walkReset(WalkReset);

// Table pointers may be kernel addresses: 0xC0123000 becomes 0x00123000, and lower addresses pass
// unchanged.
std::uint32_t Physical(std::uint32_t address) { return address >= kKernelStart ? address & kKernelMask : address; }
bool FormatReadsSecond(int format) { return format == kMmuFormatLinux || format == kMmuFormatLinux26; }

// The table base of a space from the space-id list (0 when none).
bool TaskTable(std::uint32_t spaceId, std::uint32_t* base) {
  // The first active record with the id wins; deleted records stay in the list and are passed
  // over. *base is untouched when nothing is found.
  for (const MmuSpaceRecord& r : g_spaces)
    if (r.active && r.spaceId == spaceId) {
      *base = r.tableBase;
      return true;
    }
  return false;
}

// One table word through a block cache; the status of the read.
int ReadWord(MmuWalker& w, MmuWalkBlock& block, std::uint32_t address, AccessWord access, std::uint32_t* value) {
  // The walker keeps one block per table level, so a scan over neighbouring pages seldom reads the
  // target. With size 16, address 0x1238 loads the block at 0x1230 and takes word 2. The mask
  // needs a power of two.
  const std::uint32_t size = w.blockSize;
  const std::uint32_t start = address & ~(size - 1);
  if (block.address != start || block.words.size() != size / 4) {
    std::vector<std::uint8_t> bytes(size);
    const AddressValue at{start, access | kAccessA};
    const int status = LITECACHE_Read(&at, bytes.data(), size);
    if (status != 1) {
      // No aligned block can start at this address, so the next call reads again instead of using
      // stale words.
      block.address = 0xFFFFFFFFu;
      return status;
    }
    block.words.resize(size / 4);
    // Words are put into host form once, when the block is loaded, so later hits need no byte
    // swapping.
    const bool little = EMU_IsLittleEndian() != 0;
    for (std::uint32_t i = 0; i < size / 4; ++i) {
      const std::uint8_t* p = bytes.data() + 4 * i;
      block.words[i] = little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                              : (p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24);
    }
    block.address = start;
  }
  *value = block.words[(address - start) / 4];
  return 1;
}

// Expects a run without gaps in either range, as the physical end is derived from the logical
// length. Of the physical access only the space bits are kept.
void AddRun(std::uint32_t runStart, std::uint32_t runEnd, std::uint32_t physStart, AccessWord physAccess,
            std::uint32_t logicalSpace) {
  if (physAccess == 0) return;
  const AddressValue ls{runStart, kMmuGeneric | logicalSpace};
  const AddressValue le{runEnd, kMmuGeneric | logicalSpace};
  const AccessWord pa = kMmuGeneric | (physAccess & kAccessSpaceMask);
  MMU_AddScannedEntry(ls, le, {physStart, pa}, {physStart + (runEnd - runStart), pa});
}

// Adds the piece of e that covers the given physical range, at the same distance into the logical
// range. For logical 0x4000 on physical 0x10000, the part 0x11000 to 0x11FFF becomes logical
// 0x5000 to 0x5FFF. The part must lie inside e.
int AddPart(const MmuTableEntry& e, std::uint32_t physStart, std::uint32_t physEnd, int origin) {
  const std::uint32_t ls = e.logicalStart + (physStart - e.physicalStart);
  const std::uint32_t le = ls + (physEnd - physStart);
  return MMU_AddEntry({ls, e.logicalStartAccess}, {le, e.logicalEndAccess}, {physStart, e.physicalStartAccess},
                      {physEnd, e.physicalEndAccess}, origin);
}

}  // namespace

MmuFormatSettings& MMU_Format() { return g_format; }

int MMU_WalkerInit(MmuWalker& w, std::uint32_t blockSize, const AddressValue& base, std::uint32_t spaceId,
                   int firstIndex, int format, bool byTask) {
  // Clearing the walker also empties its block caches, so one reused with another base cannot
  // return words of the old table.
  w = MmuWalker{};
  w.blockSize = std::clamp<std::uint32_t>(blockSize, 16, 4096);
  // With an index of 0 or more, the base is taken as a second-level table that serves this one
  // first-level slot.
  w.singleTable = firstIndex >= 0;
  w.firstIndex = firstIndex;
  w.format = format;
  w.spaceId = spaceId;
  w.byTask = byTask;
  // The base is chosen in a fixed order: the task's table, a base given by the caller, the kernel
  // base of the format, and last address 0. Only the task case can fail, when the space id has no
  // active record.
  if (byTask) {
    std::uint32_t b = 0;
    if (!TaskTable(spaceId, &b)) return EMU_ReportError(kNoTranslation);
    w.base = {Physical(b & ~3u), kTaskTableClass | kAccessA};
  } else if (base.access != 0) {
    w.base = {Physical(base.offset & ~3u), (base.access & ~kAccessSpaceMask) | kAccessA};
  } else if (g_format.kernelBase.offset != 0) {
    w.base = {Physical(g_format.kernelBase.offset & ~3u), g_format.kernelBase.access | kAccessA};
  } else {
    w.base = {0, kTableClass};
  }
  return 1;
}

// A result of 1 means just that the lookup ran; whether there is a translation is in w.mapped. Any
// other result is the status of a failed table read. w.step tells how large an area shares the
// answer, which lets callers skip holes.
int MMU_WalkerStep(MmuWalker& w, const AddressValue& logical, AddressValue* out) {
  const std::uint32_t offset = logical.offset;
  out->access = (logical.access & ~kAccessSpaceMask) | kAccessA;
  out->offset = offset;
  w.mapped = false;
  w.readFirst = w.readSecond = false;
  w.flags = 0;
  w.firstEntry = w.secondEntry = 0;
  if (offset >= kKernelStart) {
    w.mapped = true;
    w.physical = offset & kKernelMask;
    out->offset = w.physical;
    w.step = 0x1000;
    return 1;
  }
  const std::uint32_t table = w.base.offset & ~0xFFFu;
  // The address splits into 10, 10 and 12 bits: 0x00803004 uses first-level slot 2, second-level
  // slot 3 and page offset 4.
  const std::uint32_t index = offset >> 22;
  w.firstIndexRead = index;
  w.firstTable = table;
  w.step = k4M;
  std::uint32_t second = 0, firstFlags = 0;
  if (w.singleTable) {
    // A single table covers 4 MB only; any other slot is reported as unmapped with the 4 MB step.
    if (index != static_cast<std::uint32_t>(w.firstIndex)) return 1;
    second = table;
  } else {
    std::uint32_t e1 = 0;
    const int status = ReadWord(w, w.first, table + index * 4, w.base.access, &e1);
    if (status != 1) return status;
    w.readFirst = true;
    w.firstEntry = e1;
    e1 = Physical(e1);
    // An empty first-level entry leaves the whole 4 MB unmapped, so the step stays at k4M.
    if (!FormatReadsSecond(w.format) || e1 == 0) return 1;
    firstFlags = e1 & 0xFFFu;
    second = e1 & ~0xFFFu;
  }
  // Needed for the single-table path, which gets here without a test of the format.
  if (!FormatReadsSecond(w.format)) return 1;
  const std::uint32_t index2 = (offset >> 12) & 0x3FFu;
  std::uint32_t e2 = 0;
  const int status = ReadWord(w, w.second, second + index2 * 4, w.base.access, &e2);
  if (status != 1) return status;
  w.readSecond = true;
  w.secondIndexRead = index2;
  w.secondTable = second;
  w.secondEntry = e2;
  // The high half takes the low 12 bits of the first-level entry, the low half the top 12 bits of
  // the second-level one.
  w.flags = (firstFlags << 16) | (e2 >> 20);
  // From here on the answer holds for one page even if the entry is empty, since the next slot may
  // be in use.
  w.step = 0x1000;
  // Any nonzero entry counts as mapped. The shift drops the top 12 bits: entry 0x00100123 with
  // page offset 4 gives physical 0x00123004.
  if (e2 != 0) {
    w.mapped = true;
    w.physical = (e2 << 12) | (offset & 0xFFFu);
    out->offset = w.physical;
  }
  return 1;
}

void MMU_ResetWalkDepth() { g_depth = 0; }

// Returns 1 with a translation, 0 without one and -1 when too many walks are nested; in the last
// case the outputs are not written. The answer holds from *start up to but not including *end.
int MMU_WalkTranslate(const AddressValue& in, AddressValue* out, std::uint32_t* start, std::uint32_t* end) {
  const std::uint32_t offset = in.offset;
  // Kernel addresses come back unchanged, unlike in MMU_WalkerStep. The exclusive end of this area
  // is 2^32, which is 0 in 32 bits.
  if (offset >= kKernelStart) {
    *out = {offset, in.access};
    *start = kKernelStart;
    *end = 0;
    return 1;
  }
  const MmuFormatSettings& f = g_format;
  // The default range goes before the tables and needs no target access. Its end is inclusive:
  // with 0x1000 mapped to 0x8000, 0x1234 becomes 0x8234.
  if (f.hasDefault && offset >= f.defaultStart.offset && offset <= f.defaultEnd.offset) {
    *out = {offset - f.defaultStart.offset + f.defaultPhysStart.offset,
            (in.access & ~kAccessSpaceMask & kMmuClassMask) | (f.defaultPhysStart.access & kAccessSpaceMask) |
                kAccessA};
    *start = f.defaultStart.offset;
    *end = f.defaultEnd.offset + 1;
    return 1;
  }
  if (g_depth >= kMaxDepth) return -1;
  ++g_depth;
  const std::uint32_t sid = in.access & kAccessSpaceMask;
  MmuWalker w;
  AddressValue r{};
  int status = 1;
  bool mapped = false;
  if (MMU_WalkerInit(w, 16, AddressValue{}, 0, -1, f.code, false) == 1) {
    status = MMU_WalkerStep(w, in, &r);
    mapped = status == 1 && w.mapped;
  }
  std::uint32_t step = w.step;
  // The task's own table is tried only after a clean miss in the common one. A read error stops
  // the search, and space id 0 has no second table to try.
  if (!mapped && status == 1 && sid != 0) {
    MmuWalker t;
    std::uint32_t base = 0;
    if (TaskTable(sid, &base) && MMU_WalkerInit(t, 16, AddressValue{}, sid, -1, f.code, true) == 1) {
      status = MMU_WalkerStep(t, in, &r);
      mapped = status == 1 && t.mapped;
      step = t.step;
    }
  }
  --g_depth;
  if (mapped) {
    *out = r;
    *start = offset & ~(0x1000u - 1);
    *end = *start + 0x1000u;
    return 1;
  }
  *out = {offset, 0};
  *start = offset & ~(step - 1);
  *end = *start + step;
  // A failed table read ends as a miss as well. With a 4 MB step, 0x812345 is reported as
  // untranslated from 0x800000 up to 0xC00000.
  return 0;
}

// A physical address should lead back to one logical address, the newest scanned one. An older
// entry found at the new physical start is therefore split, and the piece under the new range is
// kept for logical lookups only.
void MMU_AddScannedEntry(const AddressValue& ls, const AddressValue& le, const AddressValue& ps,
                         const AddressValue& pe) {
  MmuState& s = MMU_State();
  const bool was = s.translationOn;
  // The reverse lookup runs with translation on whatever the caller had set; the old state returns
  // below, and the cached translation is dropped after each switch.
  s.translationOn = true;
  MMU_InvalidateTranslation(0);
  AddressValue logical;
  const AddressValue physical{ps.offset, ps.access | kAccessA};
  if (MMU_ResolveSpaceId(&physical, &logical) == 0) {
    if (MmuTableEntry* old = MMU_LastReverseHit()) {
      // The copy keeps the original bounds, because old is overwritten field by field below.
      const MmuTableEntry e = *old;
      // With old physical 0x1000 to 0x4FFF and new 0x2000 to 0x2FFF, 0x1000 to 0x1FFF and 0x3000
      // to 0x4FFF are added again as parts, and old shrinks to the middle.
      if (e.physicalStart < ps.offset) AddPart(e, e.physicalStart, ps.offset - 1, 0);
      if (e.physicalEnd > pe.offset) AddPart(e, pe.offset + 1, e.physicalEnd, 0);
      const std::uint32_t from = std::max(e.physicalStart, ps.offset);
      const std::uint32_t to = std::min(e.physicalEnd, pe.offset);
      old->logicalStart = e.logicalStart + (from - e.physicalStart);
      old->logicalEnd = old->logicalStart + (to - from);
      old->physicalStart = from;
      old->physicalEnd = to;
      old->kind = kMmuKindLogical;
      MMU_RebuildIndexes();
    }
  }
  s.translationOn = was;
  MMU_InvalidateTranslation(0);
  MMU_AddEntry(ls, le, ps, pe, 0);
}

// Walks from the page of start to the page that contains end, and adds one entry per run of pages
// instead of one per page. Failures are raised, not returned.
void MMU_ScanTable(const AddressValue& start, std::uint32_t end, const AddressValue& base, std::uint32_t spaceId,
                   int firstIndex, int format, bool byTask) {
  WIN_ServiceSlow();
  MmuWalker w;
  if (MMU_WalkerInit(w, 4096, base, spaceId, firstIndex, format, byTask) != 1) EMU_RaiseLastError();
  const std::uint32_t logicalSpace = (start.access & kAccessSpaceMask);
  AddressValue cursor{start.offset & ~0xFFFu, kMmuGeneric | logicalSpace};
  bool open = false;
  std::uint32_t runStart = 0, runEnd = 0, runPhys = 0, runPhysEnd = 0;
  AccessWord runAccess = 0;
  int steps = 0;
  const auto close = [&] {
    if (open) AddRun(runStart, runEnd, runPhys, runAccess, logicalSpace);
    open = false;
  };
  for (;;) {
    // A user break is polled on each hundredth step. The run found so far is stored and the
    // indexes are rebuilt first, so the table stays usable after the interrupted scan.
    if (++steps % 100 == 0 && WIN_CheckBreak()) {
      close();
      MMU_RebuildIndexes();
      WIN_ErrInterrupted();
    }
    AddressValue out;
    const int status = MMU_WalkerStep(w, cursor, &out);
    if (status != 1) {
      close();
      MMU_RebuildIndexes();
      EMU_RaiseLastError();
      return;
    }
    const std::uint32_t pageEnd = cursor.offset + 0xFFFu;
    if (w.mapped) {
      // A page extends the run only if it also follows on physically with the same access. Pages
      // 0x1000 and 0x2000 on 0x8000 and 0x9000 join; a third on 0xB000 starts a new run.
      if (open && out.offset == runPhysEnd + 1 && out.access == runAccess) {
        runEnd = pageEnd;
        runPhysEnd = out.offset + 0xFFFu;
      } else {
        close();
        open = true;
        runStart = cursor.offset;
        runEnd = pageEnd;
        runPhys = out.offset & ~0xFFFu;
        runPhysEnd = runPhys + 0xFFFu;
        runAccess = out.access;
      }
    } else {
      // Closing at each hole is what keeps a run continuous in the logical range, which the test
      // above does not check.
      close();
    }
    const std::uint32_t stepSize = w.mapped ? 0x1000u : w.step;
    // Aligning before adding lands on the next boundary: from 0x401000 a 4 MB step goes to
    // 0x800000. The sum is 64 bits wide, so the end of the address space stops the loop instead of
    // wrapping to 0.
    const std::uint64_t next = static_cast<std::uint64_t>(cursor.offset & ~(stepSize - 1)) + stepSize;
    if (next > end || next > 0xFFFFFFFFull) break;
    cursor.offset = static_cast<std::uint32_t>(next);
  }
  // The last run is still open when the range ends.
  close();
}

void MMU_ScanAll() {
  WIN_StatusText(0, kScanText);
  WIN_SetProgress(0, kScanText);
  if (!MMU_TranslationOn() && (g_format.code & 0x103)) MMU_SetTranslation(true);
  MMU_ClearTable();
  // Both windows of 512 MB lead to physical 0 to 0x1FFFFFFF, matching the mask that the walker
  // applies to these addresses.
  MMU_AddEntry({0xC0000000u, kMmuGeneric}, {0xDFFFFFFFu, kMmuGeneric}, {0, kMmuGeneric}, {kKernelMask, kMmuGeneric}, 0);
  MMU_AddEntry({0xE0000000u, kMmuGeneric}, {0xFFFFFFFFu, kMmuGeneric}, {0, kMmuGeneric}, {kKernelMask, kMmuGeneric}, 0);
  MMU_TablesChanged();
  std::vector<MmuSpaceRecord> records;
  // Copies are taken because the returned pointers go into g_spaces, and WIN_Service runs between
  // the scans.
  for (const MmuSpaceRecord* r : MMU_ActiveSpaceIds()) records.push_back(*r);
  const int n = static_cast<int>(records.size());
  WIN_SetProgress(200 / (n + 2), kScanText);
  // The common table is scanned up to the kernel windows just added. Without a kernel base, the
  // empty base makes MMU_WalkerInit start at address 0.
  if (g_format.kernelBase.offset != 0 || (g_format.code & 0x100)) {
    MMU_ScanTable({0, kMmuGeneric}, 0xBFFFFFFFu, g_format.kernelBase.offset != 0 ? g_format.kernelBase : AddressValue{},
                  0, -1, g_format.code, false);
    WIN_SetProgress(400 / (n + 2), kScanText);
  }
  // Two shares of the progress are already used up: with three tables the values run 40, 80, 120,
  // 160, 200.
  int k = 2;
  for (const MmuSpaceRecord& r : records) {
    // A record without a table base has nothing to scan.
    if (r.tableBase == 0) continue;
    MMU_ScanTable({0, kMmuGeneric | r.spaceId}, r.spaceId == 0 ? 0xBFFFFFFFu : 0x7FFFFFFFu, AddressValue{}, r.spaceId,
                  -1, g_format.code, true);
    WIN_SetProgress(200 * ++k / (n + 2), kScanText);
    WIN_Service();
  }
  // MMU_Cleanup works from the indexes, so they must first include the new entries.
  MMU_RebuildIndexes();
  MMU_Cleanup();
  MMU_SetTranslation(true);
  WIN_SetProgress(0, nullptr);
}

// Removes contained entries, resolves physical overlaps and joins neighbours, in that order.
// Entries are only marked as deleted, and a rebuild of the indexes follows before the next pass
// looks at them.
void MMU_Cleanup() {
  if (MMU_PhysicalIndex().empty()) return;
  // 1: entries contained in the one before them.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool any = false;
    const std::vector<MmuTableEntry*> index = MMU_LogicalIndex();
    // Only neighbours in the index are compared, which is why passes repeat: a deletion gives an
    // entry a new neighbour.
    for (std::size_t i = 1; i < index.size(); ++i) {
      MmuTableEntry& prev = *index[i - 1];
      MmuTableEntry& e = *index[i];
      if (prev.kind == kMmuKindDeleted) continue;
      if (e.logicalStartAccess == prev.logicalStartAccess && e.logicalStart <= prev.logicalEnd &&
          e.logicalEnd <= prev.logicalEnd) {
        // Of two entries with the same range the one that also serves the
        // reverse lookup stays.
        const bool same = e.logicalStart == prev.logicalStart && e.logicalEnd == prev.logicalEnd;
        if (same && prev.kind == kMmuKindLogical && e.kind == kMmuKindBoth)
          prev.kind = kMmuKindDeleted;
        else
          e.kind = kMmuKindDeleted;
        any = true;
      }
    }
    if (!any) break;
    MMU_RebuildIndexes();
  }
  // 2: overlapping physical ranges.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool changed = false;
    const std::vector<MmuTableEntry*> index = MMU_PhysicalIndex();
    // Stops at the first change, because added parts and moved starts make this copy of the index
    // out of date.
    for (std::size_t i = 1; i < index.size() && !changed; ++i) {
      MmuTableEntry& a = *index[i - 1];
      MmuTableEntry& b = *index[i];
      if (a.kind == kMmuKindDeleted || b.kind == kMmuKindDeleted) continue;
      if ((a.physicalStartAccess & kAccessSpaceMask) != (b.physicalStartAccess & kAccessSpaceMask)) continue;
      if (a.physicalEnd < b.physicalStart) continue;
      if (a.physicalEnd < b.physicalEnd) {
        // a ends inside b: b's front becomes logical-only.
        AddPart(b, b.physicalStart, a.physicalEnd, 1);
        // With a at 0x1000 to 0x2FFF and b at 0x2000 to 0x4FFF, cut is 0x1000 and b now starts at
        // 0x3000. The front part had to be added before this, as AddPart computes from b's old
        // start.
        const std::uint32_t cut = a.physicalEnd + 1 - b.physicalStart;
        b.logicalStart += cut;
        b.physicalStart += cut;
        if (b.logicalStart > b.logicalEnd) b.kind = kMmuKindDeleted;
        changed = true;
      } else {
        // b lies inside a.
        const MmuTableEntry whole = a;
        // With a at 0x1000 to 0x5FFF and b at 0x3000 to 0x3FFF, the tail from 0x4000 is added
        // again, the middle becomes logical-only and a shrinks to 0x1000 to 0x2FFF.
        if (whole.physicalEnd > b.physicalEnd) AddPart(whole, b.physicalEnd + 1, whole.physicalEnd, 0);
        AddPart(whole, b.physicalStart, b.physicalEnd, 1);
        if (b.physicalStart > whole.physicalStart) {
          a.physicalEnd = b.physicalStart - 1;
          a.logicalEnd = a.logicalStart + (a.physicalEnd - a.physicalStart);
        } else {
          // Both start at the same address, so no front is left for a.
          a.kind = kMmuKindDeleted;
        }
        changed = true;
      }
    }
    if (!changed) break;
    MMU_RebuildIndexes();
  }
  // 3: neighbours that follow on in both ranges.
  bool merged = false;
  const std::vector<MmuTableEntry*> index = MMU_LogicalIndex();
  for (std::size_t i = 1; i < index.size(); ++i) {
    MmuTableEntry& a = *index[i - 1];
    MmuTableEntry& b = *index[i];
    if (a.kind == kMmuKindDeleted || a.mode != kMmuModeNormal || b.mode != kMmuModeNormal) continue;
    if (a.logicalStartAccess == b.logicalStartAccess && a.physicalStartAccess == b.physicalStartAccess &&
        a.kind == b.kind && a.logicalEnd + 1 == b.logicalStart && a.physicalEnd + 1 == b.physicalStart) {
      // Merging into the later entry lets a chain collapse in one pass, since b is the a of the
      // next round.
      b.logicalStart = a.logicalStart;
      b.physicalStart = a.physicalStart;
      a.kind = kMmuKindDeleted;
      merged = true;
    }
  }
  if (merged) MMU_RebuildIndexes();
  if (MMU_TranslationOn()) MMU_SetTranslation(true);
}

void MMU_SetCommonDefault() {
  // Ranges that are already set are left alone.
  if (MMU_State().commonCount != 0) return;
  const std::uint32_t start = kKernelStart, end = 0xFFFFFFFFu;
  MMU_SetCommonRanges(1, &start, &end);
  MMU_TablesChanged();
}

void MMU_CreateSpaceId(std::uint16_t spaceId, std::uint32_t tableBase) {
  // An id is not checked for duplicates; lookups by id use the oldest active record.
  g_spaces.push_back(MmuSpaceRecord{spaceId, tableBase, true});
}

void MMU_DeleteSpaceId(std::uint16_t spaceId) {
  for (MmuSpaceRecord& r : g_spaces)
    if (r.active && r.spaceId == spaceId) {
      // The record stays in the list but no longer takes part in lookups.
      r.active = false;
      return;
    }
}

void MMU_ClearSpaceIds() { g_spaces.clear(); }

// The pointers go into g_spaces and are good only until that list changes. Records with equal ids
// keep their order of creation.
std::vector<const MmuSpaceRecord*> MMU_ActiveSpaceIds() {
  std::vector<const MmuSpaceRecord*> v;
  for (const MmuSpaceRecord& r : g_spaces)
    if (r.active) v.push_back(&r);
  std::stable_sort(v.begin(), v.end(), [](const MmuSpaceRecord* a, const MmuSpaceRecord* b) {
    return a->spaceId < b->spaceId;
  });
  return v;
}

std::uint32_t MMU_SpaceIdOfTable(std::uint32_t tableBase, std::uint32_t defaultId) {
  // The default applies only while no space was ever recorded; with a filled list an unknown table
  // gives 0.
  if (g_spaces.empty()) return defaultId;
  for (const MmuSpaceRecord& r : g_spaces)
    if (r.active && r.tableBase == tableBase) return r.spaceId;
  return 0;
}

// ---- TLB views ----------------------------------------------------------------------------

std::uint32_t MMU_ConfigWord() { return EMU_SystemConfig().simMmu; }

// The NIOS II MMU has one TLB for instructions and data.
int MMU_Revision() { return 3; }

// Sizes the views from the configuration word and marks them all for rereading. The counts are
// powers of two: 0x80000006 gives 64 entries, and a clear top bit gives none.
void MMU_InitViews() {
  const std::uint32_t word = MMU_ConfigWord();
  const bool mmu = (word & 0x80000000u) != 0;
  int icount = mmu ? 1 << (word & 0xF) : 0;
  int dcount = mmu ? 1 << ((word >> 8) & 0xF) : 0;
  // With one TLB for both kinds, the second count field is not used.
  if (MMU_Revision() >= 3) dcount = icount;
  if (dcount == 0) dcount = icount;
  for (int k = 0; k < 4; ++k) {
    TlbView& v = g_views[static_cast<std::size_t>(k)];
    v.kind = static_cast<std::uint8_t>(k);
    const int count = k == 0 ? icount : k == 1 ? dcount : 0;
    if (count != v.count) {
      v.entries.clear();
      v.count = count;
    }
    v.valid = false;
    v.fromCts = false;
  }
}

void MMU_InvalidateViews() {
  // Nothing is read here; the next MMU_ReadTlbEntry clears the read marks and fetches entries one
  // at a time.
  for (TlbView& v : g_views) v.valid = false;
}

void TLB_BindView(TlbView& v, int entries) {
  // An unchanged size keeps the entries and the valid state.
  if (v.count == entries) return;
  v.entries.clear();
  v.count = entries;
  v.valid = false;
}

TlbView& MMU_View(int kind) {
  // The counts follow the MMU configuration from its first use on.
  if (g_views[0].count == 0 && (MMU_ConfigWord() & 0x80000000u)) MMU_InitViews();
  return g_views[static_cast<std::size_t>(std::clamp(kind, 0, 3))];
}

// Delivers the entry into the view and returns 1, or a failure status. Each entry is read from the
// target once and then served from the view until it is invalidated.
int MMU_ReadTlbEntry(int kind, int index) {
  TlbView& v = MMU_View(kind);
  if (index < 0 || index >= v.count) return kNoTranslation;
  if (v.entries.size() != static_cast<std::size_t>(v.count)) v.entries.assign(static_cast<std::size_t>(v.count), {});
  // While the context tracking owns the state the entries are its model's.
  if (EMU_Trace().ctsOwnsRunControl()) return EMU_Trace().ctsFillTlbEntry(v, index);
  if (!v.valid) {
    for (TlbEntry& e : v.entries) e.read = false;
    v.valid = true;
    v.status = 1;
  }
  TlbEntry& e = v.entries[static_cast<std::size_t>(index)];
  if (e.read) return v.status;
  if (!(MMU_ConfigWord() & 0x80000000u)) return v.status = 10;
  std::uint8_t bytes[12] = {};
  const AddressValue at{(kind == 0 ? 0x10000000u : 0x20000000u) + static_cast<std::uint32_t>(index), 0x000C0000u};
  // A message is returned only when the read failed.
  if (EmuMessage* m = EMU_ReadMemoryAt(&at, 12, 4, bytes)) {
    // A message with status 1 is turned into 16, so a failed read cannot look like success.
    v.status = m->Status() != 1 ? m->Status() : 16;
    // The entry's read mark is still clear, so the next request tries again.
    return v.status;
  }
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint32_t w[3];
  for (int k = 0; k < 3; ++k) {
    const std::uint8_t* p = bytes + 4 * k;
    w[k] = little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                  : (p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24);
  }
  e = TlbEntry{};
  e.read = true;
  e.ctl8 = w[0];
  e.ctl9 = w[1];
  e.ctl10 = w[2];
  e.filled = true;
  // Word 0x01100123 shows the layout: bit 20 makes it global, bit 24 gives cache code 1, and the
  // shift by 12 below leaves physical page 0x00123000.
  e.global = (w[1] >> 20) & 1;
  e.cacheCode = (w[1] & (1u << 24)) ? 1 : 2;
  // In the shared TLB bit 21 of the second word tells the class, because the kind of the view
  // cannot.
  const AccessWord cls = MMU_Revision() > 2 ? ((w[1] & (1u << 21)) ? 0x11100000u : 0x21100000u)
                         : kind == 0        ? 0x11100000u
                                            : 0x21100000u;
  // 0x1004 gives page 0x401000; the two lowest bits of the word are masked off.
  const std::uint32_t page = (w[0] << 10) & ~0xFFFu;
  e.valid = !(w[0] & (1u << 21)) && page < 0x80000000u;
  e.logicalStart = {page, cls};
  e.logicalEnd = {page + 0xFFFu, cls};
  e.physicalStart = {w[1] << 12, cls | kAccessA};
  e.physicalEnd = {(w[1] << 12) + 0xFFFu, cls | kAccessA};
  return v.status;
}

void MMU_ReadAllTlbs() {
  // Stops by raising at the first entry that cannot be read.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < MMU_View(k).count; ++i)
      if (MMU_ReadTlbEntry(k, i) != 1) EMU_RaiseLastError();
}

namespace {
// Answers whether an address is mapped, searching in the same order as MMU_WalkTranslate but
// without the default range.
bool ProbeTables(const AddressValue& in) {
  MmuWalker w;
  AddressValue out;
  if (MMU_WalkerInit(w, 16, AddressValue{}, 0, -1, g_format.code, false) == 1 && MMU_WalkerStep(w, in, &out) == 1 &&
      w.mapped)
    return true;
  const std::uint32_t sid = in.access & kAccessSpaceMask;
  std::uint32_t base = 0;
  if (sid != 0 && TaskTable(sid, &base) && MMU_WalkerInit(w, 16, AddressValue{}, sid, -1, g_format.code, true) == 1 &&
      MMU_WalkerStep(w, in, &out) == 1)
    return w.mapped;
  return false;
}
}  // namespace

void MMU_InstallWalker() {
  // Starting from the current hooks keeps those that are not replaced here.
  MmuHooks h = MMU_Hooks();
  h.probeTables = &ProbeTables;
  h.scanAll = &MMU_ScanAll;
  h.walkTranslate = &MMU_WalkTranslate;
  h.flushMemoryCache = &LITECACHE_Flush;
  h.outOfMemory = [] { WIN_StateMessage("FATAL ERROR: out of memory"); };
  h.resetTables = &MMU_ClearSpaceIds;
  h.invalidateViews = &MMU_InvalidateViews;
  MMU_SetHooks(h);
}
