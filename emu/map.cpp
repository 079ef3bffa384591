// The memory map of the debugger: the range store, its lookups, the edits of
// the MAP commands and the access to ROM-module memory.
//
// The store keeps range records in one array (freed records are reused
// before it grows) and a list of the records in use sorted by start.  Every
// change of the map re-sorts the list, which also drops the lookup cursor and
// the cache of the last lookup.
#include "emu/map.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/emuvm.h"
#include "emu/zovmod.h"
#include "simul/simul.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr std::uint32_t kHalfSizeSmall = 0x20000;
constexpr std::uint8_t kModuleRead = 10;
constexpr std::uint8_t kModuleWrite = 11;
constexpr std::uint8_t kStatusNoModule = 28;
constexpr std::uint8_t kStatusNoLink = 255;
constexpr std::size_t kLaneCount = 32;
constexpr std::size_t kLaneOffset = 36;

struct MapCache {
  AccessWord access = kAllOnes;  // all ones: invalid
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  MapAttributes attributes = 0;
};

struct MapState {
  std::vector<MapRange> records;   // capacity: records.size()
  std::vector<std::uint32_t> sorted;  // indexes of records in use, by start
  long cursor = -1;                // position in sorted, -1 none
  MapCache cache;
  std::uint32_t addressMask = kAllOnes;
  std::uint32_t defaultWidth = 1;
  std::int32_t groupCounter = -1;
  std::uint32_t commStart = 0x1000;
  bool commSmall = false;          // 1 KB area when set, else 4 KB
  std::int32_t commSelect = -1;
  std::uint32_t monitorStart = 0;
  std::uint32_t monitorEnd = 0;
  bool swap = false;
  bool flagMemory = false;
  MapSummary summary;
  MapBlockInfo lastBlock;
  MapCommandArgs command;
  RomModuleTable modules;
};
MapState g_map;

void MapReset() { g_map = MapState{}; }
KvnResetRegistration g_mapReset(MapReset);

MapRange& At(std::size_t position) { return g_map.records[g_map.sorted[position]]; }

// Sorts the list of records in use by start and forgets cursor and cache.
void Resort() {
  MapState& m = g_map;
  m.sorted.clear();
  for (std::uint32_t i = 0; i < m.records.size(); ++i) {
    if (m.records[i].inUse) m.sorted.push_back(i);
  }
  std::sort(m.sorted.begin(), m.sorted.end(),
            [&](std::uint32_t a, std::uint32_t b) { return m.records[a].startOffset < m.records[b].startOffset; });
  m.cursor = -1;
  m.cache = MapCache{};
}

// Takes a free record, or grows the store to 2 x capacity + 16 records.
std::uint32_t NewRecord(const MapRange& value) {
  MapState& m = g_map;
  for (std::uint32_t i = 0; i < m.records.size(); ++i) {
    if (!m.records[i].inUse) {
      m.records[i] = value;
      m.records[i].inUse = 1;
      return i;
    }
  }
  const std::size_t capacity = m.records.size();
  m.records.resize(2 * capacity + 16);
  m.records[capacity] = value;
  m.records[capacity].inUse = 1;
  return static_cast<std::uint32_t>(capacity);
}

// The position in the sorted list of the range that holds a, or -1.  Uses
// and moves the cursor: the cursor's range, then the next one, then a search
// by halving.
long FindPosition(std::uint32_t a) {
  MapState& m = g_map;
  const long n = static_cast<long>(m.sorted.size());
  if (n == 0) return -1;
  auto holds = [&](long p) { return At(static_cast<std::size_t>(p)).startOffset <= a && a <= At(static_cast<std::size_t>(p)).endOffset; };
  if (m.cursor >= 0 && m.cursor < n) {
    if (holds(m.cursor)) return m.cursor;
    if (m.cursor + 1 < n && holds(m.cursor + 1)) return ++m.cursor;
  }
  // The last range whose start is at or below a (the first when a lies below all).
  long lo = 0, hi = n - 1;
  while (lo < hi) {
    const long mid = (lo + hi + 1) / 2;
    if (At(static_cast<std::size_t>(mid)).startOffset <= a) lo = mid;
    else hi = mid - 1;
  }
  m.cursor = lo;
  if (holds(lo)) return lo;
  if (At(static_cast<std::size_t>(lo)).endOffset < a && lo + 1 < n && holds(lo + 1)) {
    m.cursor = lo + 1;
    return lo + 1;
  }
  return -1;
}

std::uint32_t CapCount(std::uint64_t n) { return (n == 0 || n > kMapCountCap) ? kMapCountCap : static_cast<std::uint32_t>(n); }

// Splits the range that holds `at` so that a range begins at `at`: the
// record is freed and both halves are inserted as copies of it.
void SplitBefore(std::uint32_t at, AccessWord access) {
  const long p = FindPosition(at);
  if (p < 0) return;
  const std::uint32_t index = g_map.sorted[static_cast<std::size_t>(p)];
  const MapRange whole = g_map.records[index];
  if (whole.startOffset == at) return;
  g_map.records[index].inUse = 0;
  MapRange low = whole;
  low.endOffset = at - 1;
  low.endAccess = access;
  MapRange high = whole;
  high.startOffset = at;
  high.startAccess = access;
  high.imageOffset = whole.imageOffset + (at - whole.startOffset);
  NewRecord(low);
  NewRecord(high);
  Resort();
}

bool Simulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

std::uint32_t WidthOf(MapAttributes a) { return a & kMapWidthMask; }

// The half size of a module half by its descriptor.
std::uint32_t HalfSize(std::uint32_t descriptor) {
  if (descriptor & 0x800000) return 0x800000;
  if (descriptor & 0x200000) return 0x100000;
  if (descriptor & 0x10000) return 0x80000;
  return kHalfSizeSmall;
}

std::uint32_t ModuleSize(std::uint32_t descriptor) {
  if (descriptor & 0x800000) return 0x800000;
  if (descriptor & 0x200000) return 0x200000;
  if (descriptor & 0x10000) return 0x100000;
  return 0x40000;
}

// The line-control byte that goes with a module half: only low (odd) halves
// of the large types carry one.
std::uint8_t SubCodeOf(std::uint32_t half) {
  const RomModuleTable& t = g_map.modules;
  if (half == 0 || half > t.Count()) return 0;
  if (!(t.descriptor[half - 1] & 0x400000)) return 0;
  if ((half & 1) == 0) return 0;
  const std::size_t module = (half - 1) / 2;
  return module < t.lineControl.size() ? t.lineControl[module] : 0;
}

// Sends one part of a module access to the select word of its half.
int SendModuleMessage(EmuMessage& message, std::uint32_t length, std::uint32_t half) {
  const std::uint32_t select = g_map.modules.descriptor[half - 1] & 0xFFFF;
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::DirectLink);
  if (!link) {
    message.SetStatus(kStatusNoLink);
    return kStatusNoLink;
  }
  link(message, length, static_cast<std::int32_t>(select));
  return message.Status();
}

}  // namespace

// ---- Lookups --------------------------------------------------------------------------------

RomModuleTable& MAP_Modules() { return g_map.modules; }

MapAttributes MAP_GetAttributes(const AddressValue* address, std::uint32_t* count, AddressValue* start) {
  MapState& m = g_map;
  const std::uint32_t a = address->offset & m.addressMask;
  MapCache& c = m.cache;
  if (!(c.access == address->access && c.first <= a && a <= c.last)) {
    const long p = FindPosition(a);
    if (p >= 0) {
      const MapRange& r = At(static_cast<std::size_t>(p));
      c = MapCache{address->access, r.startOffset, r.endOffset, r.attributes};
      // A range of one fixed access class applies only to that class.
      if (r.startAccess != 0 && !(r.startAccess & 0x100000) && ((r.startAccess ^ address->access) & 0x3FFF0000) != 0)
        c.attributes = 0;
    } else {
      c = MapCache{address->access, 0, m.addressMask, 0};
    }
  }
  if (count) *count = CapCount(static_cast<std::uint64_t>(c.last) - a + 1);
  if (start) {
    *start = *address;
    start->offset = address->offset - std::min(a - c.first, address->offset);
  }
  return c.attributes;
}

int MAP_GetBlock(const AddressValue* address, AddressValue* translated, std::uint32_t* count) {
  MapState& m = g_map;
  *translated = *address;
  std::uint32_t n = address->offset >= 0xC0000000u ? 0u - address->offset : kMapCountCap;
  int result = 0;
  const AccessWord access = address->access;
  if ((access & kMapModuleClass) && (access & 0xFF)) {
    // A module half named directly.
    const std::uint32_t half = access & 0x1F;
    if (half > m.modules.Count() || half == 0) {
      translated->access &= ~0x1Fu;
    } else {
      const std::uint32_t size = HalfSize(m.modules.descriptor[half - 1]);
      if (address->offset >= size) translated->access &= ~0x1Fu;
      else n = size - address->offset;
    }
  } else {
    const std::uint32_t a = address->offset & m.addressMask;
    const long p = FindPosition(a);
    if (p >= 0) {
      const MapRange& r = At(static_cast<std::size_t>(p));
      m.lastBlock = MapBlockInfo{r.waitStates, WidthOf(r.attributes), (r.attributes & kMapProtect) != 0};
      n = CapCount(static_cast<std::uint64_t>(r.endOffset) - a + 1);
      if (r.attributes & kMapBonchip) result |= kMapBlockBonchip;
      if ((r.attributes & kMapRom) && !(r.attributes & kMapGap) && r.firstModule && r.moduleCount) {
        std::uint32_t offset = a - r.startOffset + r.imageOffset;
        if (r.attributes & kMapPage) offset += r.page * 0x4000;
        translated->offset = offset;
        translated->access = kMapModuleClass + r.firstModule;
        if (r.moduleCount > 1) translated->access |= (r.moduleCount & 0xF) << 16;
        n = std::min(n, kMapCountCap);
        n = std::min<std::uint32_t>(n, 0x10000 - (offset & 0xFFFF));
        result |= kMapBlockModule;
      }
    }
  }
  if (count) *count = (n == 0 || n > kMapCountCap) ? kMapCountCap : n;
  return result;
}

const MapBlockInfo& MAP_LastBlockInfo() { return g_map.lastBlock; }

int MAP_IsVolatile(const AddressValue* address) {
  if (!g_map.summary.volatileAny) return 0;
  return (MAP_GetAttributes(address, nullptr, nullptr) & kMapVolatile) ? 1 : 0;
}

std::uint64_t MAP_RomSize() {
  const RomModuleTable& t = g_map.modules;
  std::uint64_t total = 0;
  for (std::size_t half = 0; half < t.Count(); half += 2) total += ModuleSize(t.descriptor[half]);
  return total;
}

void MAP_FnRomSize(void* result, const void* const*) { StoreU64LE(static_cast<std::uint8_t*>(result), MAP_RomSize()); }

int MAP_NextPoolBlock(MapPoolCursor& cursor) {
  MapState& m = g_map;
  for (std::size_t p = 0; p < m.sorted.size(); ++p) {
    const MapRange& r = At(p);
    if (!(r.pool & 1) || r.startOffset < cursor.start) continue;
    std::uint32_t end = r.endOffset;
    for (std::size_t q = p + 1; q < m.sorted.size() && (At(q).pool & 1); ++q) end = At(q).endOffset;
    cursor.start = r.startOffset;
    cursor.end = end;
    return 0;
  }
  return 1;
}

std::vector<MapRange> MAP_Ranges() {
  std::vector<MapRange> out;
  for (std::size_t p = 0; p < g_map.sorted.size(); ++p) out.push_back(At(p));
  return out;
}

const MapSummary& MAP_Summary() { return g_map.summary; }
bool MAP_UpdateOnceEnabled() { return g_map.summary.updateOnce; }

std::int32_t MAP_NextGroup() { return g_map.groupCounter--; }

// ---- Changes ----------------------------------------------------------------------------------

void MAP_SetCommandArgs(const MapCommandArgs& args) { g_map.command = args; }

int MAP_ApplyRange(int wholeSpace, const AddressValue* start, const AddressValue* end, std::uint32_t mask,
                   std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue) {
  MapState& m = g_map;
  if (m.sorted.empty()) MAP_Init();
  std::uint32_t first = wholeSpace ? 0 : start->offset;
  std::uint32_t last = wholeSpace ? kAllOnes : end->offset;
  first &= m.addressMask;
  last &= m.addressMask;
  if (last < first) return 1;
  // The debugger's ranges all carry the default class.
  const SystemDevice* device = DEV_Current();
  const bool tool = device && device->toolKind != 0;
  const AccessWord startAccess = tool && !wholeSpace ? start->access : kMapDefaultClass;
  const AccessWord endAccess = tool && !wholeSpace ? end->access : kMapDefaultClass;
  const MapCommandArgs& cmd = m.command;

  // Split at the start and after the end.
  SplitBefore(first, startAccess);
  if (last != kAllOnes) SplitBefore(last + 1, endAccess);

  const bool simulator = Simulator();
  // The wait-state mask carries the number of wait states as its value.
  const bool wait = mask == kMapWaitMask;
  const bool activate = !wait && !(wholeSpace && !(value & kMapRam));
  for (std::size_t p = 0; p < m.sorted.size(); ++p) {
    MapRange& r = At(p);
    if (r.startOffset < first || r.endOffset > last) continue;
    if (wait) {
      r.waitStates = value;
      continue;
    }
    if (activate) {
      if ((value & kMapRomKinds) && !(r.attributes & kMapRom)) {
        if (WidthOf(r.attributes) == 0) {
          r.changed |= m.defaultWidth;
          r.attributes |= m.defaultWidth;
        }
        r.changed |= kMapRom;
        r.attributes |= kMapRom;
        if (WidthOf(r.attributes) == 0) r.attributes |= 1;
        r.group = cmd.group;
        r.imageOffset = (r.startOffset - first) + cmd.imageOffset;
      }
      if ((value & (kMapRam | kMapIntern)) && !(r.attributes & kMapRam)) {
        if (WidthOf(r.attributes) == 0) {
          r.changed |= m.defaultWidth;
          r.attributes |= m.defaultWidth;
        }
        r.changed |= kMapRam;
        r.attributes |= kMapRam;
      }
      if (value & kMapRam) r.changed |= kMapRam;
      if (m.flagMemory) r.changed |= value & (kMapReadFlag | kMapWriteFlag);
    }
    if (!simulator && (mask & (kMapIntern | kMapProtect)) && !(r.attributes & kMapRam)) continue;
    const MapAttributes old = r.attributes;
    MapAttributes now = (old & ~mask) | value;
    if (now & kMapWord) {
      const std::uint32_t width = WidthOf(now);
      if (width == 1 || width == 3) now = (now & ~kMapWidthMask) | (width + 1);
    }
    if (!(now & kMapRom)) now &= ~(kMapWord | kMapPage | kMapFrag | kMapGap);
    if (!(now & kMapRam) && !simulator) now &= ~(kMapProtect | kMapIntern);
    r.changed |= old ^ now;
    r.attributes = now;
    r.pool = (r.pool & ~poolMask) | poolValue;
    if (value & kMapPage) r.page = cmd.page;
    if (value & (kMapFrag | kMapGap)) {
      r.group = cmd.group;
      r.imageOffset = cmd.imageOffset + (r.startOffset - first);
    }
  }
  m.cache = MapCache{};
  MAP_Compute(0);
  return 1;
}

void MAP_Init() {
  MapState& m = g_map;
  ZOV_DetectModules();
  m.records.clear();
  m.sorted.clear();
  m.commStart = 0x1000;
  m.commSmall = false;
  m.monitorStart = m.monitorEnd = 0;
  m.flagMemory = true;
  m.commSelect = -1;
  m.swap = false;
  MapRange whole;
  whole.startOffset = 0;
  whole.endOffset = m.addressMask;
  whole.startAccess = whole.endAccess = kMapDefaultClass;
  NewRecord(whole);
  Resort();
  // The debugger: progress, the reset of the mapping hardware (with the
  // computation of the map), the memory image dropped, the map computed with
  // the analyzer refresh.
  WIN_SetProgress(-1, "Initializing Mapper...");
  WIN_SetProgress(0, nullptr);
  VM_Free();
  MAP_Compute(1);
}

// Minimal for now: the assignment of ROM modules, the communication area and
// the messages to the mapping hardware come with the map computation; this
// refreshes the summary flags and merges equal neighbours.
void MAP_Compute(int analyzerRefresh) {
  (void)analyzerRefresh;
  MapState& m = g_map;
  Resort();
  for (std::uint32_t index : m.sorted) m.records[index].moduleCount = 0;
  MapSummary s;
  for (std::uint32_t index : m.sorted) {
    const MapRange& r = m.records[index];
    s.ram |= (r.attributes & kMapRam) != 0;
    s.bonchip |= (r.attributes & kMapBonchip) != 0;
    s.opfetch |= (r.attributes & kMapOpfetch) != 0;
    s.volatileAny |= (r.attributes & kMapVolatile) != 0;
    s.constAny |= (r.attributes & kMapConst) != 0;
    s.initVar |= (r.attributes & kMapInitVar) != 0;
    s.updateOnce |= (r.attributes & kMapUpdateOnce) != 0;
    s.pool |= (r.pool & 1) != 0;
    s.monitor |= (r.attributes & kMapMonitor) != 0;
    s.denyAccess |= (r.attributes & kMapDenyAccess) != 0;
    s.waitStates |= r.waitStates != 0;
  }
  m.summary = s;
  for (std::uint32_t index : m.sorted) m.records[index].changed = 0;
  // Equal neighbours become one range: r is freed, s takes its start.
  for (std::size_t p = 0; p + 1 < m.sorted.size(); ++p) {
    MapRange& r = m.records[m.sorted[p]];
    MapRange& n = m.records[m.sorted[p + 1]];
    if (r.endOffset + 1 == n.startOffset && r.endAccess == n.startAccess && r.attributes == n.attributes &&
        r.pool == n.pool && r.group == n.group && r.page == n.page && r.waitStates == n.waitStates &&
        n.imageOffset == r.imageOffset + (r.endOffset + 1 - r.startOffset)) {
      n.startOffset = r.startOffset;
      n.startAccess = r.startAccess;
      n.imageOffset = r.imageOffset;
      r.inUse = 0;
    }
  }
  Resort();
  // The simulator's bus map takes its wait states, widths and protection.
  if (EMU_ModeFlags() & kEmuModeSimulator) SIMUL_RebuildCallbackTables();
}

// ---- Module memory ------------------------------------------------------------------------------

int ZOV_ModuleAccess(EmuMessage* message) {
  MapState& m = g_map;
  EmuMessage& msg = *message;
  const bool write = msg.Code() == kModuleWrite;
  const std::uint32_t offset = msg.Word(kEmuParam0);
  const AccessWord access = msg.Word(kEmuParam1);
  const std::uint32_t bytes = msg.Word(kEmuParam2);
  const std::uint32_t lanes = (access >> 16) & 0xF;
  const std::uint32_t first = access & 0xFF;
  const std::uint32_t count = static_cast<std::uint32_t>(m.modules.Count());
  // Every lane must name a module half of the table.
  const std::uint32_t lastHalf = first + (lanes > 0 ? lanes - 1 : 0);
  if (first == 0 || lastHalf > count || (msg.Code() != kModuleRead && !write)) {
    msg.SetStatus(kStatusNoModule);
    return kStatusNoModule;
  }
  const bool large = (m.modules.descriptor[first - 1] & 0x10000) != 0;
  const std::uint32_t base = large ? 0 : 0x20000;
  if (lanes == 0) {
    std::uint32_t address = large ? offset : (offset < 0x20000 ? offset + 0x20000 : (offset | 0x80000));
    if ((first & 1) == 0) address += 0x80000;
    msg.SetSub(SubCodeOf(first));
    msg.SetWord(kEmuParam0, address);
    msg.SetWord(kEmuParam3, 1);
    msg.SetWord(kLaneCount, 1);
    msg.SetWord(kLaneOffset, 0);
    const int status = SendModuleMessage(msg, write ? 144 + bytes : 144, first);
    msg.SetWord(kEmuParam0, offset);
    return status;
  }
  const std::uint32_t f = offset / lanes;
  const std::uint32_t g = offset % lanes;
  int status = 1;
  for (std::uint32_t i = 0; i < lanes; ++i) {
    const std::uint32_t half = first + i;
    std::int32_t h = m.swap ? static_cast<std::int32_t>(lanes - g - i - 1) : static_cast<std::int32_t>(i) - static_cast<std::int32_t>(g);
    std::uint32_t l = f;
    if (h < 0) {
      l = f + 1;
      h += static_cast<std::int32_t>(lanes);
    }
    const std::int64_t laneBytes = static_cast<std::int64_t>(bytes) - h;
    std::uint32_t address = base + ((l * 2) & 0x700000) + (l & 0x7FFFF);
    if ((half & 1) == 0) address += 0x80000;
    AccessWord laneAccess = access & ~0x100000u;
    if (i & 1) laneAccess |= 0x100000;
    msg.SetSub(SubCodeOf(half));
    msg.SetWord(kEmuParam0, address);
    msg.SetWord(kEmuParam1, laneAccess);
    msg.SetWord(kEmuParam2, laneBytes > 0 ? static_cast<std::uint32_t>(laneBytes) : 0);
    msg.SetWord(kEmuParam3, 1);
    msg.SetWord(kLaneCount, lanes);
    msg.SetWord(kLaneOffset, static_cast<std::uint32_t>(h));
    status = SendModuleMessage(msg, 144 + bytes, half);
    if (status != 1) break;
  }
  msg.SetWord(kLaneCount, 1);
  msg.SetWord(kEmuParam0, f);
  msg.SetWord(kEmuParam1, access);
  msg.SetWord(kEmuParam2, bytes);
  return status;
}

int MAP_AccessEmulationMemory(EmuMessage* message) {
  if (g_map.modules.Count() == 0) {
    message->SetStatus(kStatusNoModule);
    return kStatusNoModule;
  }
  return ZOV_ModuleAccess(message);
}

std::int32_t MAP_HeaderParameter() { return g_map.commSelect; }

int MAP_MonitorRange(AddressValue* start, AddressValue* end) {
  if (g_map.monitorStart == 0 && g_map.monitorEnd == 0) return 0;
  if (start) *start = AddressValue{g_map.monitorStart, kMapDefaultClass};
  if (end) *end = AddressValue{g_map.monitorEnd, kMapDefaultClass};
  return 1;
}

// ---- Settings of the MAP commands ---------------------------------------------------------------

bool MAP_FlagMemoryPresent() { return g_map.flagMemory; }
std::uint32_t MAP_AddressMask() { return g_map.addressMask; }
void MAP_SetMonitorRange(std::uint32_t start, std::uint32_t end) {
  g_map.monitorStart = start;
  g_map.monitorEnd = end;
}
void MAP_SetCommArea(std::uint32_t start, bool small) {
  g_map.commStart = start;
  g_map.commSmall = small;
}
std::uint32_t MAP_CommStart() { return g_map.commStart; }
bool MAP_CommSmall() { return g_map.commSmall; }
void MAP_SetSwap(bool on) { g_map.swap = on; }
