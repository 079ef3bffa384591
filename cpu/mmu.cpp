#include "cpu/mmu.h"

#include <algorithm>
#include <array>
#include <deque>
#include <new>

#include "core/host/state.h"

namespace {

constexpr int kHashSlots = 9337;
constexpr int kHashProbes = 99;
constexpr int kHashStep = 17;
constexpr int kRingNodes = 2048;
constexpr int kMissPages = 256;
constexpr std::uint32_t kUnbounded = 0x40000000u;

// One cached translation: the range [start, end] of key access words maps
// linearly to output from outStart.
struct MmuHashNode {
  AccessWord key = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t outStart = 0;
  AccessWord outAccess = 0;
  std::int32_t backLink = 0;  // hash slot plus one; 0 in no slot
  std::uint32_t generation = 0;
};

struct ReverseSlot {
  AccessWord access = 0xFFFFFFFFu;
  std::size_t position = 0;
};

struct MissPage {
  std::uint32_t page = 0;
  AccessWord access = 0;
};

struct Table {
  // Entries live until the table is cleared; a deque keeps their addresses.
  std::deque<MmuTableEntry> entries;
  std::vector<MmuTableEntry*> logical;
  std::vector<MmuTableEntry*> physical;
  // Slot values: 0 empty, 1 tombstone, else the node number plus 2.
  std::array<std::int32_t, kHashSlots> slots{};
  std::array<MmuHashNode, kRingNodes> nodes{};
  std::uint32_t ring = 0;
  std::uint32_t generation = 1;
  int lastHit = -1;
  ReverseSlot reverse[2];
  int nextReverse = 0;
  MmuTableEntry* lastReverseHit = nullptr;
  std::array<MissPage, kMissPages> misses{};
  int missCount = 0;
  std::uint32_t missNext = 0;
  bool lastCached = false;
  // The settings that the cached results were computed with: a change of
  // any of them (also one made directly in MMU_State) drops the cache.
  bool cachedOn = false, cachedProtection = false;
  std::uint8_t cachedOption = 0;
  std::uint32_t cachedMask = 0xFFFFFFFFu;
};

MmuState g_mmu;
Table g_table;
MmuHooks g_hooks;

bool SpaceIdsOn() { return g_hooks.spaceIdsOn && g_hooks.spaceIdsOn(); }
bool NoTargetAccess() { return g_hooks.noTargetAccess && g_hooks.noTargetAccess(); }
bool ContextTracking() { return g_hooks.contextTracking && g_hooks.contextTracking(); }

std::uint32_t Sid(AccessWord a) { return a & kAccessSpaceMask; }

void Invalidate(bool clearGuard) {
  Table& t = g_table;
  t.reverse[0] = t.reverse[1] = ReverseSlot{};
  t.nextReverse = 0;
  t.lastHit = -1;
  t.ring = 0;
  ++t.generation;
  if (clearGuard) g_mmu.scanGuard = false;
}

void ResetAll() {
  g_mmu = MmuState{};
  g_table.entries.clear();
  g_table.logical.clear();
  g_table.physical.clear();
  g_table.slots.fill(0);
  g_table.nodes.fill(MmuHashNode{});
  g_table.lastReverseHit = nullptr;
  g_table.missCount = 0;
  g_table.missNext = 0;
  Invalidate(true);
}
KvnResetRegistration g_mmuReset(ResetAll);

// The key of an entry in the logical index.
std::uint64_t LogicalKey(const MmuTableEntry& e, bool spaces) {
  return (static_cast<std::uint64_t>(spaces ? Sid(e.logicalStartAccess) : 0) << 32) | e.logicalStart;
}
std::uint64_t PhysicalKey(const MmuTableEntry& e, bool spaces) {
  return (static_cast<std::uint64_t>(spaces ? Sid(e.physicalStartAccess) : 0) << 32) | e.physicalStart;
}

// The first position of the run of entries with the same key as the last
// entry whose key is at most the wanted one (0 when none is).
template <typename KeyFn>
std::size_t FindFirst(const std::vector<MmuTableEntry*>& index, std::uint64_t wanted, KeyFn key) {
  auto it = std::upper_bound(index.begin(), index.end(), wanted,
                             [&](std::uint64_t w, const MmuTableEntry* e) { return w < key(*e); });
  if (it == index.begin()) return 0;
  const std::uint64_t found = key(**(it - 1));
  return static_cast<std::size_t>(
      std::lower_bound(index.begin(), it, found, [&](const MmuTableEntry* e, std::uint64_t w) { return key(*e) < w; }) -
      index.begin());
}

struct Lookup {
  const MmuTableEntry* taken = nullptr;
  std::uint32_t gapStart = 0;
  std::uint32_t gapEnd = 0;  // exclusive; 0 is the top of the space
};

// Step 5 of a translation: the entry of the logical index that covers the
// offset and fits the access class, or the gap around the offset.
Lookup SearchTable(std::uint32_t offset, AccessWord access) {
  Lookup r;
  const std::vector<MmuTableEntry*>& index = g_table.logical;
  if (index.empty()) return r;
  const bool spaces = SpaceIdsOn();
  const std::uint32_t sid = MMU_InCommonRange(offset) ? 0 : Sid(access);
  const std::uint64_t wanted = (static_cast<std::uint64_t>(spaces ? sid : 0) << 32) | offset;
  const auto key = [spaces](const MmuTableEntry& e) { return LogicalKey(e, spaces); };
  for (std::size_t i = FindFirst(index, wanted, key); i < index.size(); ++i) {
    const MmuTableEntry& e = *index[i];
    if (spaces && Sid(e.logicalStartAccess) != sid) {
      if (Sid(e.logicalStartAccess) < sid && i + 1 < index.size() && Sid(index[i + 1]->logicalStartAccess) == sid)
        r.gapEnd = index[i + 1]->logicalStart;
      break;
    }
    if (e.logicalStart > offset) {
      r.gapEnd = e.logicalStart;
      break;
    }
    if (e.logicalEnd < offset) {
      r.gapStart = std::max(r.gapStart, e.logicalEnd + 1);
      continue;
    }
    if (e.kind == kMmuKindDeleted) continue;
    if ((e.logicalStartAccess & kMmuAnyClass) || (e.logicalStartAccess & kMmuClassMask) == (access & kMmuClassMask)) {
      r.taken = &e;
      break;
    }
  }
  return r;
}

bool IsMiss(std::uint32_t page, AccessWord access) {
  for (int i = 0; i < g_table.missCount; ++i)
    if (g_table.misses[static_cast<std::size_t>(i)].page == page && g_table.misses[static_cast<std::size_t>(i)].access == access)
      return true;
  return false;
}

void AddMiss(std::uint32_t page, AccessWord access) {
  Table& t = g_table;
  t.misses[t.missNext % kMissPages] = MissPage{page, access};
  t.missNext = (t.missNext + 1) % kMissPages;
  t.missCount = std::min(t.missCount + 1, kMissPages);
}

// The result of one translation before it is cached.
struct Result {
  std::uint32_t offset = 0;
  AccessWord access = 0;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;  // exclusive; 0 is the top of the space
  bool cacheable = true;
};

void ApplyMask(const AddressValue& in, Result& r) {
  const std::uint32_t mask = g_mmu.addressMask;
  if (mask == 0xFFFFFFFFu) return;
  r.offset &= mask;
  if (r.rangeStart == 0) r.rangeStart = in.offset & ~mask;
  if (r.rangeEnd <= r.rangeStart) r.rangeEnd = (mask | r.rangeStart) + 1;
}

// Cuts the result range at the boundaries of the common ranges.
void ClipCommon(std::uint32_t offset, Result& r) {
  std::uint32_t bounds[4];
  int n = 0;
  for (int i = 0; i < g_mmu.commonCount && i < 2; ++i) {
    if (g_mmu.commonStart[i] != 0) bounds[n++] = g_mmu.commonStart[i];
    if (g_mmu.commonEnd[i] != 0xFFFFFFFFu) bounds[n++] = g_mmu.commonEnd[i] + 1;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t b = bounds[i];
    const std::uint64_t end = r.rangeEnd == 0 ? 0x100000000ull : r.rangeEnd;
    if (b > r.rangeStart && static_cast<std::uint64_t>(b) + 1 < end) {
      if (offset < b)
        r.rangeEnd = b;
      else
        r.rangeStart = b;
    }
  }
}

// Probes the hash: the node that serves the address (or -1) and the slot
// for a later insertion.
int Probe(std::uint32_t offset, AccessWord access, int* insertSlot) {
  Table& t = g_table;
  int slot = static_cast<int>(((access + (offset & ~0xFFFu)) & 0x7FFFFFFFu) % kHashSlots);
  int tomb = -1;
  int stop = -1;
  for (int k = 0; k < kHashProbes; ++k) {
    const std::int32_t v = t.slots[static_cast<std::size_t>(slot)];
    if (v == 0) {
      stop = slot;
      break;
    }
    if (v == 1) {
      if (tomb < 0) tomb = slot;
    } else {
      const MmuHashNode& n = t.nodes[static_cast<std::size_t>(v - 2)];
      if (n.generation != t.generation) {
        stop = slot;
        break;
      }
      if (n.start <= offset && n.end >= offset && n.key == access) return v - 2;
    }
    slot = (slot + kHashStep) % kHashSlots;
  }
  if (stop < 0) stop = slot;
  *insertSlot = tomb >= 0 ? tomb : stop;
  return -1;
}

void Store(const AddressValue& in, const Result& r, int slot) {
  Table& t = g_table;
  const std::int32_t old = t.slots[static_cast<std::size_t>(slot)];
  if (old >= 2) t.nodes[static_cast<std::size_t>(old - 2)].backLink = 0;
  const int number = static_cast<int>(t.ring % kRingNodes);
  ++t.ring;
  MmuHashNode& n = t.nodes[static_cast<std::size_t>(number)];
  if (n.backLink != 0) t.slots[static_cast<std::size_t>(n.backLink - 1)] = 1;
  n.key = in.access;
  n.start = r.rangeStart;
  n.end = r.rangeEnd - 1;
  n.outStart = r.offset - (in.offset - r.rangeStart);
  n.outAccess = r.access;
  n.generation = t.generation;
  n.backLink = slot + 1;
  t.slots[static_cast<std::size_t>(slot)] = number + 2;
  t.lastHit = number;
}

void FromNode(const AddressValue& in, const MmuHashNode& n, AddressValue* out, std::uint32_t* count,
              std::uint32_t* start) {
  out->offset = in.offset - n.start + n.outStart;
  out->access = n.outAccess;
  const std::uint32_t end = n.end + 1;
  if (count) *count = end > in.offset ? end - in.offset : kUnbounded;
  if (start) *start = n.start;
  g_table.lastCached = true;
}

// Step 6: the result of a taken entry.
void FromEntry(const AddressValue& in, const MmuTableEntry& e, Result& r) {
  AccessWord a;
  if (e.logicalStartAccess & kMmuAnyClass) {
    a = (e.physicalStartAccess & kMmuAnyClass) ? (in.access & ~kAccessSpaceMask) | Sid(e.physicalStartAccess)
                                               : e.physicalStartAccess;
  } else {
    a = e.physicalStartAccess;
  }
  a = (a & ~kAccessE) | (in.access & kAccessE);
  r.rangeStart = e.logicalStart;
  r.rangeEnd = e.logicalEnd + 1;
  switch (e.mode) {
    case kMmuModeTransparent:
      r.offset = in.offset;
      r.access = a;
      r.cacheable = false;
      break;
    case kMmuModeProtected:
      r.offset = in.offset;
      r.access = 0;
      break;
    default:
      r.offset = in.offset - e.logicalStart + e.physicalStart;
      r.access = a | kAccessA;
      break;
  }
}

}  // namespace

MmuState& MMU_State() { return g_mmu; }
void MMU_SetHooks(const MmuHooks& hooks) { g_hooks = hooks; }
const MmuHooks& MMU_Hooks() { return g_hooks; }

int MMU_TranslationOn() { return g_mmu.translationOn ? 1 : 0; }
std::uint8_t MMU_MemoryImageSetting() { return g_mmu.memoryImage; }

bool MMU_InMirrorWindow(std::uint32_t offset) {
  for (int i = 0; i < 2; ++i)
    if (g_mmu.mirrorStart[i] <= g_mmu.mirrorEnd[i] && offset >= g_mmu.mirrorStart[i] &&
        offset <= g_mmu.mirrorEnd[i])
      return true;
  return false;
}

bool MMU_InCommonRange(std::uint32_t offset) {
  for (int i = 0; i < g_mmu.commonCount && i < 2; ++i)
    if (offset >= g_mmu.commonStart[i] && offset <= g_mmu.commonEnd[i]) return true;
  return false;
}

bool MMU_InFirstCommonRange(std::uint32_t offset) {
  return g_mmu.commonCount > 0 && offset >= g_mmu.commonStart[0] && offset <= g_mmu.commonEnd[0];
}

void MMU_SetCommonRanges(int count, const std::uint32_t* starts, const std::uint32_t* ends) {
  g_mmu.commonCount = std::clamp(count, 0, 2);
  for (int i = 0; i < 2; ++i) {
    g_mmu.commonStart[i] = i < g_mmu.commonCount ? starts[i] : 0xFFFFFFFFu;
    g_mmu.commonEnd[i] = i < g_mmu.commonCount ? ends[i] : 0;
  }
  Invalidate(false);
}

std::uint32_t MMU_TranslateAddress(const AddressValue* in, AddressValue* out, std::uint32_t* length) {
  std::uint32_t n = kUnbounded;
  if (g_mmu.targetUntranslated)
    *out = *in;
  else
    MMU_TranslateLogical(in, out, &n, nullptr, g_mmu.option);
  if (length) *length = n;
  return n;
}

void MMU_TranslateLogical(const AddressValue* inp, AddressValue* out, std::uint32_t* count, std::uint32_t* start,
                          std::uint8_t flags) {
  Table& t = g_table;
  const AddressValue in = *inp;
  t.lastCached = false;
  if (t.cachedOn != g_mmu.translationOn || t.cachedProtection != g_mmu.protection || t.cachedOption != g_mmu.option ||
      t.cachedMask != g_mmu.addressMask) {
    Invalidate(false);
    t.cachedOn = g_mmu.translationOn;
    t.cachedProtection = g_mmu.protection;
    t.cachedOption = g_mmu.option;
    t.cachedMask = g_mmu.addressMask;
  }
  // 1: the node of the previous translation.
  if (t.lastHit >= 0) {
    const MmuHashNode& n = t.nodes[static_cast<std::size_t>(t.lastHit)];
    if (n.start <= in.offset && n.end >= in.offset && n.key == in.access) {
      FromNode(in, n, out, count, start);
      return;
    }
  }
  // 2: the hash.
  int slot = 0;
  if (const int hit = Probe(in.offset, in.access, &slot); hit >= 0) {
    t.lastHit = hit;
    FromNode(in, t.nodes[static_cast<std::size_t>(hit)], out, count, start);
    return;
  }
  // 3: a miss starts as the input over the whole space.
  Result r;
  r.offset = in.offset;
  r.access = in.access;
  const bool physical = (in.access & kAccessA) != 0;
  if ((!g_mmu.translationOn && !(flags & kMmuFlagAlways)) || physical) {
    ApplyMask(in, r);  // 4
  } else {
    std::uint8_t left = flags;
    Lookup found = SearchTable(in.offset, in.access);  // 5
    // 7: an automatic scan of the page tables.
    if (!found.taken && (left & kMmuFlagAutoScan)) {
      left &= static_cast<std::uint8_t>(~kMmuFlagAutoScan);
      const std::uint32_t page = in.offset & ~0x3FFu;
      if (!NoTargetAccess() && !ContextTracking() && !g_mmu.scanGuard && !IsMiss(page, in.access)) {
        g_mmu.scanGuard = true;
        if (g_hooks.probeTables && g_hooks.probeTables(in)) {
          if (g_hooks.scanAll) g_hooks.scanAll();
          found = SearchTable(in.offset, in.access);
        } else {
          g_mmu.scanGuard = false;
          AddMiss(page, in.access);
        }
      }
    }
    bool done = false;
    if (found.taken) {
      FromEntry(in, *found.taken, r);  // 6
      done = true;
    } else {
      // 8: nothing in the table.
      r.rangeStart = found.gapStart;
      r.rangeEnd = found.gapEnd;
      bool applyRest = true;
      if (left & kMmuFlagTableWalk) {
        left &= static_cast<std::uint8_t>(~kMmuFlagTableWalk);
        if (NoTargetAccess()) {
          r.cacheable = false;
          applyRest = false;
          done = true;
        } else if (g_hooks.walkTranslate) {
          AddressValue w;
          std::uint32_t ws = 0, we = 0;
          const int walked = g_hooks.walkTranslate(in, &w, &ws, &we);
          if (walked == 1) {
            r.offset = w.offset;
            r.access = w.access;
            r.rangeStart = ws;
            r.rangeEnd = we;
            applyRest = false;
            done = true;
          } else if (walked == 0) {
            r.offset = w.offset;
            r.access = w.access;
            r.rangeStart = ws;
            r.rangeEnd = we;
          } else {
            r.cacheable = false;
          }
        }
      }
      if (applyRest) {
        if (left == 0 && g_mmu.option != 0) r.cacheable = false;
        if (g_mmu.protection) r.access = 0;
        ApplyMask(in, r);
      }
    }
    (void)done;
  }
  // 9: a result range never crosses a common-range boundary.
  if (g_mmu.commonCount > 0 && !physical) ClipCommon(in.offset, r);
  // 10: caching.
  if (r.cacheable) Store(in, r, slot);
  out->offset = r.offset;
  out->access = r.access;
  if (count) *count = r.rangeEnd > in.offset ? r.rangeEnd - in.offset : kUnbounded;
  if (start) *start = r.rangeStart;
}

std::uint32_t MMU_TranslatePage(const AddressValue* in, AddressValue* out, std::uint32_t* length) {
  std::uint32_t n = 0;
  MMU_TranslateLogical(in, out, &n, nullptr, 0);
  const std::uint32_t page = 0x1000u - (out->offset & 0xFFFu);
  n = std::min(n, page);
  if (length) *length = n;
  return n;
}

int MMU_ResolveSpaceId(const AddressValue* in, AddressValue* out) {
  Table& t = g_table;
  if (!(in->access & kAccessA)) {
    *out = *in;
    return 0;
  }
  if (!g_mmu.translationOn) {
    out->offset = in->offset;
    out->access = in->access & ~kAccessA;
    return 0;
  }
  *out = *in;
  const std::vector<MmuTableEntry*>& index = t.physical;
  if (index.empty()) return -1;
  const bool spaces = SpaceIdsOn();
  const std::uint32_t offset = in->offset;
  const std::uint32_t sid = MMU_InCommonRange(offset) ? 0 : Sid(in->access);
  int served = -1;
  std::size_t from = 0;
  for (int s = 0; s < 2; ++s) {
    const ReverseSlot& rs = t.reverse[s];
    if (rs.access == in->access && rs.position < index.size() && index[rs.position]->physicalStart <= offset &&
        index[rs.position]->physicalEnd >= offset) {
      served = s;
      from = rs.position;
      break;
    }
  }
  if (served < 0) {
    const std::uint64_t wanted = (static_cast<std::uint64_t>(spaces ? sid : 0) << 32) | offset;
    from = FindFirst(index, wanted, [spaces](const MmuTableEntry& e) { return PhysicalKey(e, spaces); });
  }
  for (std::size_t i = from; i < index.size(); ++i) {
    MmuTableEntry& e = *index[i];
    if (spaces && Sid(e.physicalStartAccess) != sid) return -1;
    if (e.physicalStart > offset) return -1;
    if (e.physicalEnd < offset || e.kind == kMmuKindDeleted) continue;
    AccessWord a;
    if (e.physicalStartAccess & kMmuAnyClass) {
      a = e.logicalStartAccess;
      if (a & kMmuAnyClass) a = (in->access & ~kAccessSpaceMask & ~kAccessA) | Sid(e.logicalStartAccess);
    } else if ((e.physicalStartAccess & kMmuMatchMask) == (in->access & kMmuMatchMask)) {
      a = e.logicalStartAccess;
    } else {
      continue;
    }
    out->access = (a & ~kAccessE) | (in->access & kAccessE);
    out->offset = offset - e.physicalStart + e.logicalStart;
    t.lastReverseHit = &e;
    const int slot = served >= 0 ? served : t.nextReverse;
    t.reverse[slot] = ReverseSlot{in->access, i};
    t.nextReverse = 1 - slot;
    return 0;
  }
  return -1;
}

void MMU_ForEachAlias(const AddressValue* physical, void (*callback)(const AddressValue&, void*), void* context) {
  const bool spaces = SpaceIdsOn();
  for (const MmuTableEntry* e : g_table.physical) {
    if (e->physicalStart > physical->offset || e->physicalEnd < physical->offset) continue;
    if (spaces && Sid(e->physicalStartAccess) != Sid(physical->access)) continue;
    if (!(e->physicalStartAccess & kMmuAnyClass) &&
        (e->physicalStartAccess & kMmuMatchMask) != (physical->access & kMmuMatchMask))
      continue;
    callback(AddressValue{physical->offset - e->physicalStart + e->logicalStart, e->logicalStartAccess}, context);
  }
}

void MMU_InvalidateTranslation(int flag) {
  Invalidate(flag != 0);
  if (flag && g_hooks.invalidateViews) g_hooks.invalidateViews();
}

void MMU_ForgetScanMisses() {
  g_table.missCount = 0;
  g_table.missNext = 0;
}

bool MMU_IsScanMiss(std::uint32_t offset, AccessWord access) { return IsMiss(offset & ~0x3FFu, access); }

int MMU_AddEntry(const AddressValue& ls, const AddressValue& le, const AddressValue& ps, const AddressValue& pe,
                 int origin) {
  MmuTableEntry e;
  e.logicalStart = ls.offset;
  e.logicalStartAccess = ls.access & ~(kAccessA | kAccessE);
  e.logicalEnd = le.offset;
  e.logicalEndAccess = le.access & ~(kAccessA | kAccessE);
  e.physicalStart = ps.offset;
  e.physicalStartAccess = (ps.access & ~kAccessE) | kAccessA;
  e.physicalEnd = pe.offset;
  e.physicalEndAccess = (pe.access & ~kAccessE) | kAccessA;
  if (g_mmu.commonCount > 0) {
    if (MMU_InCommonRange(ls.offset)) e.logicalStartAccess &= kMmuClassMask;
    if (MMU_InCommonRange(le.offset)) e.logicalEndAccess &= kMmuClassMask;
  }
  e.kind = static_cast<std::uint8_t>(std::clamp(origin, 0, 2) + 1);
  e.mode = ps.access == kMmuTransparent ? kMmuModeTransparent
           : ps.access == kMmuProtected ? kMmuModeProtected
                                        : kMmuModeNormal;
  try {
    g_table.entries.push_back(e);
  } catch (const std::bad_alloc&) {
    if (g_hooks.outOfMemory) g_hooks.outOfMemory();
    return -1;
  }
  return 1;
}

int MMU_RemoveOverlapping(const AddressValue& start, const AddressValue& end) {
  const bool spaces = SpaceIdsOn();
  const AccessWord cls = (start.access & ~kAccessSpaceMask) & kMmuMatchMask;
  for (const std::vector<MmuTableEntry*>* index : {&g_table.logical, &g_table.physical}) {
    for (MmuTableEntry* e : *index) {
      if (e->kind == kMmuKindDeleted) continue;
      if (spaces && Sid(e->logicalStartAccess) != Sid(start.access)) continue;
      if (e->logicalStart > end.offset || e->logicalEnd < start.offset) continue;
      if (!(e->logicalStartAccess & kMmuAnyClass) && (e->logicalStartAccess & kMmuMatchMask) != cls) continue;
      e->kind = kMmuKindDeleted;
      Invalidate(false);
      return 1;
    }
  }
  return 0;
}

void MMU_RebuildIndexes() {
  Table& t = g_table;
  Invalidate(false);
  t.logical.clear();
  t.physical.clear();
  try {
    for (MmuTableEntry& e : t.entries) {
      if (e.kind == kMmuKindBoth || e.kind == kMmuKindLogical) t.logical.push_back(&e);
      if (e.mode == kMmuModeNormal && (e.kind == kMmuKindBoth || e.kind == kMmuKindPhysical)) t.physical.push_back(&e);
    }
  } catch (const std::bad_alloc&) {
    t.logical.clear();
    t.physical.clear();
    if (g_hooks.outOfMemory) g_hooks.outOfMemory();
    return;
  }
  const bool spaces = SpaceIdsOn();
  std::stable_sort(t.logical.begin(), t.logical.end(), [spaces](const MmuTableEntry* a, const MmuTableEntry* b) {
    return LogicalKey(*a, spaces) < LogicalKey(*b, spaces);
  });
  std::stable_sort(t.physical.begin(), t.physical.end(), [spaces](const MmuTableEntry* a, const MmuTableEntry* b) {
    const std::uint64_t ka = PhysicalKey(*a, spaces), kb = PhysicalKey(*b, spaces);
    if (ka != kb) return ka < kb;
    return a->logicalStart < b->logicalStart;
  });
}

void MMU_TablesChanged() {
  if (g_hooks.flushMemoryCache) g_hooks.flushMemoryCache();
  MMU_RebuildIndexes();
}

void MMU_ClearTable() {
  g_table.entries.clear();
  g_table.logical.clear();
  g_table.physical.clear();
  g_table.lastReverseHit = nullptr;
  Invalidate(false);
}

void MMU_Reset() {
  const std::uint8_t image = g_mmu.memoryImage;
  MmuState& s = g_mmu;
  s.commonCount = 0;
  s.commonStart[0] = s.commonStart[1] = 0xFFFFFFFFu;
  s.commonEnd[0] = s.commonEnd[1] = 0;
  s.protection = false;
  s.translationOn = false;
  s.option = 0;
  s.scanGuard = false;
  s.memoryImage = image;
  Invalidate(true);
  MMU_ClearTable();
  if (g_hooks.resetTables) g_hooks.resetTables();
  MMU_TablesChanged();
}

void MMU_SetTranslation(bool on) {
  g_mmu.translationOn = on;
  Invalidate(false);
  if (g_hooks.updateContext) g_hooks.updateContext();
}

MmuTableEntry* MMU_LastReverseHit() { return g_table.lastReverseHit; }
const std::vector<MmuTableEntry*>& MMU_LogicalIndex() { return g_table.logical; }
const std::vector<MmuTableEntry*>& MMU_PhysicalIndex() { return g_table.physical; }

std::vector<MmuTableEntry*> MMU_AllEntries() {
  std::vector<MmuTableEntry*> all;
  for (MmuTableEntry& e : g_table.entries) all.push_back(&e);
  return all;
}

std::uint32_t MMU_CacheGeneration() { return g_table.generation; }
bool MMU_LastWasCached() { return g_table.lastCached; }
