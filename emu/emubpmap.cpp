// The breakpoint map (see emu/emubpmap.h).
#include "emu/emubpmap.h"

#include <algorithm>

#include "core/host/state.h"
#include "emu/emubpnios.h"

namespace {

struct MapState {
  BreakpointTable map;
};
MapState g_map;
void MapReset() { g_map = MapState{}; }
KvnResetRegistration g_mapReset(MapReset);

bool SameSpace(const BreakpointEntry& e, std::uint32_t key) {
  return !EMU_SpaceIdsInUse() || EMU_SpaceId(e.start) == key;
}

bool HoldsAddress(const BreakpointEntry& e, std::uint32_t a) {
  return e.start.offset <= a && (a == e.start.offset || a <= e.end.offset);
}

// The action code of an option word.
std::uint32_t ActionCode(std::uint32_t options) {
  static constexpr struct {
    std::uint32_t bit;
    std::uint32_t code;
  } kCodes[] = {{kBpOptSpot, 1},       {kBpOptWatch, 2},    {kBpOptTraceEnable, 3},
                {kBpOptTraceData, 4},  {kBpOptTraceOn, 5},  {kBpOptTraceOff, 6},
                {kBpOptTraceTrigger, 7}, {kBpOptBusTrigger, 8}, {kBpOptBusCount, 9}};
  std::uint32_t code = 0;
  int n = 0;
  for (const auto& c : kCodes) {
    if (options & c.bit) {
      code = c.code;
      ++n;
    }
  }
  return n > 1 ? 15 : code;
}

}  // namespace

BreakpointTable& EMU_BreakpointMap() { return g_map.map; }

std::uint32_t EMU_BreakpointMapWord(const BreakpointEntry& e) {
  const std::uint32_t types = e.types;
  const std::uint32_t options = e.options;
  std::uint32_t word = types & 0xFFFFu & ~0x6u;
  if (options & kBpOptExclude) word |= 0x4;
  const bool disabled = (options & kBpOptDisable) != 0;
  const bool passFail = (types & (kBpProgramPass | kBpProgramFail)) != 0;
  const bool conditional = (options & 0x18020C0u) != 0;
  const bool actionOrNamed = (options & kBpActions) || (types & kBpNamedKinds);
  const bool singleMarked = e.range == 0 && ((types & kBpProgramKinds) ||
                                             ((types & kBpNamedKinds) && (!(options & kBpQualifierKinds) ||
                                                                          (options & kBpProgramKinds))));
  if (singleMarked) {
    if (disabled) word |= 0x20000;
    else if (passFail) word |= 0x80001;
    else if (conditional) word |= 0x80000;
    else if (actionOrNamed) word |= 0x40000;
    else word |= 0x10000;
  }
  if (disabled) {
    word |= 0x200000;
  } else if (passFail) {
    word |= 0x800001;
  } else if (!conditional) {
    if ((options & kBpOptData) && !(EMU_OnchipCapabilities() & 0x400000u)) word |= 0x800000;
    else if (actionOrNamed) word |= 0x400000;
    else word |= 0x100000;
  }
  const std::uint32_t action = ActionCode(options);
  word |= action << 24;
  if (options & kBpOptNoMark) {
    if (action <= 1) word &= ~0xFF0000u;
    else word = 0;
  }
  return word;
}

BreakpointEntry* EMU_FindBreakpoint(const AddressValue& address) {
  BreakpointTable& m = g_map.map;
  if (m.sorted.empty()) return nullptr;
  const std::uint32_t key = EMU_SpaceId(address);
  const std::uint32_t a = address.offset;
  std::size_t& cursor = m.listCursor;
  if (cursor < m.sorted.size()) {
    BreakpointEntry& e = m.Listed(cursor);
    if (e.start.offset <= a && SameSpace(e, key)) {
      if (HoldsAddress(e, a)) return &e;
      if (cursor + 1 >= m.sorted.size()) return nullptr;
      BreakpointEntry& next = m.Listed(cursor + 1);
      if (next.start.offset <= a && SameSpace(next, key) && HoldsAddress(next, a)) {
        ++cursor;
        return &next;
      }
    }
  }
  // The last entry not after (key, a) in map order.
  const bool spaces = EMU_SpaceIdsInUse();
  auto after = [&](const BreakpointEntry& e) {
    if (spaces && EMU_SpaceId(e.start) != key) return EMU_SpaceId(e.start) > key;
    return e.start.offset > a;
  };
  std::size_t lo = 0;
  std::size_t hi = m.sorted.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (after(m.Listed(mid))) hi = mid;
    else lo = mid + 1;
  }
  if (lo == 0) {
    cursor = 0;
    return nullptr;
  }
  std::size_t p = lo - 1;
  if (spaces && EMU_SpaceId(m.Listed(p).start) != key) {
    if (p + 1 >= m.sorted.size() || EMU_SpaceId(m.Listed(p + 1).start) != key) return nullptr;
    ++p;
  }
  cursor = p;
  BreakpointEntry& e = m.Listed(p);
  return HoldsAddress(e, a) && SameSpace(e, key) ? &e : nullptr;
}

std::uint32_t& EMU_BreakpointMarkMask() {
  static std::uint32_t mask = 0;
  return mask;
}

std::uint32_t EMU_GetBreakpointFlags(const AddressValue& address, std::uint32_t count) {
  BreakpointTable& m = g_map.map;
  if (m.sorted.empty() || count == 0) return 0;
  EMU_FindBreakpoint(address);
  const std::uint32_t key = EMU_SpaceId(address);
  std::uint32_t result = 0;
  std::size_t p = m.listCursor;
  for (std::uint32_t i = 0; i < count && p < m.sorted.size(); ++i) {
    const std::uint32_t a = address.offset + i;
    while (p < m.sorted.size() && m.Listed(p).end.offset < a && m.Listed(p).start.offset < a) ++p;
    if (p >= m.sorted.size()) break;
    const BreakpointEntry& e = m.Listed(p);
    if (!SameSpace(e, key)) break;
    if (e.start.offset <= a) result |= e.types & 0xFFFFu;
  }
  return result;
}

int EMU_GetBreakpointMaps(std::uint32_t* set, std::uint32_t* disabled, const AddressValue* address,
                          std::uint32_t count, int mode) {
  if (set) std::fill(set, set + count, 0u);
  if (disabled) std::fill(disabled, disabled + count, 0u);
  BreakpointTable& m = g_map.map;
  if (!address || m.sorted.empty() || count == 0) return 1;
  const std::uint32_t mask = (mode == 2 || mode == -2) ? 0xFF0000u : 0xFFFFFFFFu;
  const std::uint32_t key = EMU_SpaceId(*address);
  EMU_FindBreakpoint(*address);
  std::size_t p = m.listCursor;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t a = address->offset + i;
    while (p < m.sorted.size() && m.Listed(p).end.offset < a && m.Listed(p).start.offset < a) ++p;
    if (p >= m.sorted.size()) break;
    const BreakpointEntry& e = m.Listed(p);
    if (!SameSpace(e, key)) break;
    if (e.start.offset <= a) {
      if (set) set[i] = mask & e.types;
      if (disabled) disabled[i] = mask & e.options;
    }
  }
  return 1;
}

int EMU_GetBreakpointMap(std::uint32_t* set, const AddressValue* address, std::uint32_t count, int mode) {
  return EMU_GetBreakpointMaps(set, nullptr, address, count, mode);
}

int EMU_GetBreakpointFlagArray(std::uint32_t* set, const AddressValue* address, std::uint32_t count, int mode) {
  return EMU_GetBreakpointMaps(set, nullptr, address, count, mode);
}

void EMU_GetBreakpointMarksAt(const AddressValue* address, std::uint32_t* set, std::uint32_t* disabled) {
  std::uint32_t s = 0;
  std::uint32_t d = 0;
  EMU_GetBreakpointMaps(&s, &d, address, 1, 0);
  if (set) *set = s;
  if (disabled) *disabled = d;
}

std::uint32_t EMU_GetBreakpointAt(const AddressValue& address) {
  const BreakpointEntry* e = EMU_FindBreakpoint(address);
  return e ? e->types : 0;
}

// ---- Building ------------------------------------------------------------------------------------

void EMU_AddToBreakpointMap(const BreakpointTable& source, BreakpointTable& map, std::uint16_t stateMask,
                            std::uint32_t optionMask) {
  for (const std::uint32_t slot : source.sorted) {
    const BreakpointEntry& e = source.entries[slot];
    if (!(e.state & stateMask) && !(e.options & optionMask)) continue;
    BreakpointEntry copy = e;
    const std::uint32_t word = EMU_BreakpointMapWord(e);
    if (e.options & kBpOptDisable) {
      copy.types = word & 0xFF0000u;
      copy.options = word;
    } else {
      copy.types = word;
      copy.options = 0;
    }
    if (copy.types == 0) continue;
    copy.dataIndex = -1;
    copy.qualifiers = 0;
    copy.source = static_cast<int>(slot);
    EMU_AppendBreakpointEntry(map, copy);
  }
}

int EMU_MergeOverlaps(BreakpointTable& t, std::uint32_t typeMask, int mode, BreakpointComparator final) {
  bool changed = false;
  bool incompatible = false;
  EMU_SetMergeMask(typeMask);
  EMU_SortBreakpointTable(t, &EMU_CompareMaskedFirst);
  // Work on an ordered list of slots that stays ordered by start while
  // pieces are cut and moved.
  std::vector<std::uint32_t> order = t.sorted;
  auto differ = [&](const BreakpointEntry& q, const BreakpointEntry& r) {
    bool d = (q.options & 0x7FC0E019u) != (r.options & 0x7FC0E019u);
    if ((q.options & kBpOptData) && (r.options & kBpOptData) && q.dataIndex != r.dataIndex) d = true;
    const bool values = static_cast<std::uint32_t>(q.dataValue) != static_cast<std::uint32_t>(r.dataValue) ||
                        static_cast<std::uint32_t>(q.dataValue2) != static_cast<std::uint32_t>(r.dataValue2) ||
                        q.task != r.task || q.countLimit != r.countLimit;
    return std::pair<bool, bool>{d, values};
  };
  std::size_t qi = 0;
  while (qi + 1 < order.size()) {
    BreakpointEntry* q = &t.entries[order[qi]];
    BreakpointEntry* r = &t.entries[order[qi + 1]];
    if (!(r->types & typeMask) || r->start.offset > q->end.offset || EMU_SpaceId(q->start) != EMU_SpaceId(r->start) ||
        q->end.offset < q->start.offset) {
      ++qi;
      continue;
    }
    const auto [optionsDiffer, valuesDiffer] = differ(*q, *r);
    if (mode != 2) {
      if (mode == 0 && (optionsDiffer || valuesDiffer)) {
        ++qi;
        continue;
      }
      if (mode == 1 && valuesDiffer) incompatible = true;
    }
    if (optionsDiffer) incompatible = true;
    changed = true;
    if (q->start.offset < r->start.offset) {
      BreakpointEntry copy = *q;
      copy.start.offset = r->start.offset;
      copy.range = 1;
      q->end.offset = r->start.offset - 1;
      q->range = 1;
      const std::size_t slot = EMU_AppendBreakpointEntry(t, copy);
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(qi) + 1, static_cast<std::uint32_t>(slot));
      ++qi;
      // q is now the copy, r follows it.
      continue;
    }
    // Both start at the same address.
    auto orInto = [](BreakpointEntry& to, const BreakpointEntry& from) {
      to.types |= from.types;
      to.options |= from.options;
      to.qualifiers |= from.qualifiers;
      to.state |= from.state;
    };
    if (q->end.offset == r->end.offset) {
      orInto(*r, *q);
      t.entries[order[qi]] = BreakpointEntry{};
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(qi));
      continue;
    }
    const std::uint32_t qEnd = q->end.offset;
    const std::uint32_t rEnd = r->end.offset;
    if (qEnd < rEnd) {
      // q covers up to its end with both; r keeps the rest.
      orInto(*q, *r);
      r->start.offset = qEnd + 1;
    } else {
      // q covers up to r's end with both; r takes the remainder with q's values.
      BreakpointEntry rest = *q;
      orInto(*q, *r);
      q->end.offset = rEnd;
      rest.start.offset = rEnd + 1;
      rest.end.offset = qEnd;
      *r = rest;
    }
    q->range = 1;
    r->range = 1;
    // Move r to its ordered place among the following entries.
    const std::uint32_t rSlot = order[qi + 1];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(qi) + 1);
    std::size_t pos = qi + 1;
    while (pos < order.size()) {
      const BreakpointEntry& x = t.entries[order[pos]];
      if (!(x.types & typeMask) || EMU_SpaceId(x.start) != EMU_SpaceId(t.entries[rSlot].start) ||
          x.start.offset >= t.entries[rSlot].start.offset)
        break;
      ++pos;
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), rSlot);
  }
  if (changed) EMU_SortBreakpointTable(t, final);
  else if (final) EMU_SortBreakpointTable(t, final);
  return incompatible ? -1 : changed ? 1 : 0;
}
