// The memory maps of the debugger and of the EPROM simulator tool: the range
// store, its lookups, the edits of the MAP commands and the access to
// ROM-module memory.
//
// The store keeps range records in one array (freed records are reused
// before it grows) and a list of the records in use sorted by start.  Every
// change of the map re-sorts the list, which also drops the lookup cursor and
// the cache of the last lookup.
#include "emu/map.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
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
  MapComputeResult computed;
};
// The debugger's map and the tool's; the lookups reach the current one
// through one pointer.
std::array<MapState, 2> g_maps;
MapState* g_current = &g_maps[0];
MapInstance g_instance = MapInstance::Debugger;

MapState& Cur() { return *g_current; }
bool ToolInstance() { return g_instance == MapInstance::Zov; }

void SelectInstance(MapInstance instance) {
  g_instance = instance;
  g_current = &g_maps[instance == MapInstance::Zov ? 1 : 0];
}

void (*g_analyzerRefresh)() = nullptr;
void MapSendHardwareReset();

void MapReset() {
  g_maps = {};
  SelectInstance(MapInstance::Debugger);
}
KvnResetRegistration g_mapReset(MapReset);

MapRange& At(std::size_t position) { return Cur().records[Cur().sorted[position]]; }

// Sorts the list of records in use by start and forgets cursor and cache.
void Resort() {
  MapState& m = Cur();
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
  MapState& m = Cur();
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
  MapState& m = Cur();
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
  const std::uint32_t index = Cur().sorted[static_cast<std::size_t>(p)];
  const MapRange whole = Cur().records[index];
  if (whole.startOffset == at) return;
  Cur().records[index].inUse = 0;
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
  const RomModuleTable& t = Cur().modules;
  if (half == 0 || half > t.Count()) return 0;
  if (!(t.descriptor[half - 1] & 0x400000)) return 0;
  if ((half & 1) == 0) return 0;
  const std::size_t module = (half - 1) / 2;
  return module < t.lineControl.size() ? t.lineControl[module] : 0;
}

// Sends one part of a module access to the select word of its half.
int SendModuleMessage(EmuMessage& message, std::uint32_t length, std::uint32_t half) {
  const std::uint32_t select = Cur().modules.descriptor[half - 1] & 0xFFFF;
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::DirectLink);
  if (!link) {
    message.SetStatus(kStatusNoLink);
    return kStatusNoLink;
  }
  link(message, length, static_cast<std::int32_t>(select));
  return message.Status();
}

}  // namespace

// ---- Instances ------------------------------------------------------------------------------

MapInstance MAP_CurrentInstance() { return g_instance; }

MapInstanceScope::MapInstanceScope(MapInstance instance) : previous_(g_instance) { SelectInstance(instance); }
MapInstanceScope::~MapInstanceScope() { SelectInstance(previous_); }

// ---- Lookups --------------------------------------------------------------------------------

RomModuleTable& MAP_Modules() { return Cur().modules; }

MapAttributes MAP_GetAttributes(const AddressValue* address, std::uint32_t* count, AddressValue* start) {
  MapState& m = Cur();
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
  MapState& m = Cur();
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

const MapBlockInfo& MAP_LastBlockInfo() { return Cur().lastBlock; }

int MAP_IsVolatile(const AddressValue* address) {
  if (!Cur().summary.volatileAny) return 0;
  return (MAP_GetAttributes(address, nullptr, nullptr) & kMapVolatile) ? 1 : 0;
}

std::uint64_t MAP_RomSize() {
  const RomModuleTable& t = Cur().modules;
  std::uint64_t total = 0;
  for (std::size_t half = 0; half < t.Count(); half += 2) total += ModuleSize(t.descriptor[half]);
  return total;
}

void MAP_FnRomSize(void* result, const void* const*) { StoreU64LE(static_cast<std::uint8_t*>(result), MAP_RomSize()); }

int MAP_NextPoolBlock(MapPoolCursor& cursor) {
  MapState& m = Cur();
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
  for (std::size_t p = 0; p < Cur().sorted.size(); ++p) out.push_back(At(p));
  return out;
}

const MapSummary& MAP_Summary() { return Cur().summary; }
bool MAP_UpdateOnceEnabled() { return Cur().summary.updateOnce; }

std::int32_t MAP_NextGroup() { return Cur().groupCounter--; }

// ---- Changes ----------------------------------------------------------------------------------

void MAP_SetCommandArgs(const MapCommandArgs& args) { Cur().command = args; }

namespace {

// Splits [first, last] out of the map and applies the change to its ranges.
void ApplyOnce(std::uint32_t first, std::uint32_t last, AccessWord startAccess, AccessWord endAccess, bool wholeSpace,
               std::uint32_t mask, std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue) {
  MapState& m = Cur();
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
}

// The hardware error of a failed retry, reported and returned.
int ReportMappingError(int error) {
  const int code = error <= 1 ? 119 : error;
  EMU_ReportError(code);
  return code;
}

}  // namespace

int MAP_ApplyRange(int wholeSpace, const AddressValue* start, const AddressValue* end, std::uint32_t mask,
                   std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue) {
  MapState& m = Cur();
  if (m.sorted.empty()) MAP_Init();
  std::uint32_t first = wholeSpace ? 0 : start->offset;
  std::uint32_t last = wholeSpace ? kAllOnes : end->offset;
  first &= m.addressMask;
  last &= m.addressMask;
  if (last < first) return 1;
  // The debugger's ranges all carry the default class, unless a tool
  // device is current (its commands name the classes of their addresses).
  const bool tool = ToolInstance();
  const SystemDevice* device = DEV_Current();
  const bool classes = tool || (device && device->toolKind != 0);
  const AccessWord startAccess = classes && !wholeSpace ? start->access : kMapDefaultClass;
  const AccessWord endAccess = classes && !wholeSpace ? end->access : kMapDefaultClass;

  // The map as it was, for the retry.
  const MapState saved = m;
  for (int pass = 0;; ++pass) {
    ApplyOnce(first, last, startAccess, endAccess, wholeSpace != 0, mask, value, poolMask, poolValue);
    // The second pass sends everything again.
    if (pass > 0)
      for (std::uint32_t index : m.sorted) m.records[index].changed |= 0x800407;
    MAP_Compute(0);
    if (tool) return 1;
    const MapComputeResult result = m.computed;
    const bool lower = result.lowestStart != kAllOnes;
    const bool higher = result.highestEnd != 0;
    if (!lower && !higher && result.error == 0) return 1;
    if (pass > 0) return ReportMappingError(result.error);
    // The hardware maps only a wider range (or refused): the previous map
    // goes to it again.
    if (lower) first = result.lowestStart & m.addressMask;
    if (higher) last = result.highestEnd & m.addressMask;
    const RomModuleTable modules = m.modules;
    m = saved;
    m.modules = modules;
    for (std::uint32_t index : m.sorted) m.records[index].changed |= 0x800607;
    MAP_Compute(0);
    if (m.computed.error != 0) return ReportMappingError(m.computed.error);
    if (!lower && !higher) return 1;
  }
}

void MAP_Init() {
  MapState& m = Cur();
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
  // The tool: the map computed.  The debugger: progress, the reset of the
  // mapping hardware, the memory image dropped, the map computed with the
  // analyzer refresh.
  if (ToolInstance()) {
    MAP_Compute(0);
    return;
  }
  WIN_SetProgress(-1, "Initializing Mapper...");
  MapSendHardwareReset();
  WIN_SetProgress(0, nullptr);
  VM_Free();
  MAP_Compute(1);
}

// ---- Computation ---------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kMappingCode = 21;
constexpr std::uint32_t kMappingLength = 36;
constexpr std::uint32_t kSubReset = 0, kSubMapRam = 1, kSubUnmapRam = 2, kSubAttributes = 3, kSubInternAttributes = 0x103,
                        kSubNoFlags = 16, kSubReadFlag = 17, kSubWriteFlag = 18;
constexpr std::uint32_t kMappingHardware = 0x40;  // system flag: the back-end has mapping hardware
constexpr std::uint32_t kMappingMemory = 0x8000;  // system flag: the back-end reports mapping memory
constexpr MapAttributes kAttributeRunBits = 0x800607;  // PROTECT, INTERN, RAM, width
constexpr std::size_t kCodeSlots = 32;
constexpr std::size_t kPages = 64;
constexpr std::uint32_t kPagedClass = 64;

// The configuration codes by size class, chosen by the module half's
// descriptor; a 0 entry (and every one beyond) is no such size.
constexpr std::uint32_t kCodes8M[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF, 0x300000CF, 0x700000CF, 0xF00000CF};
constexpr std::uint32_t kCodes4M2M[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF, 0x300000CF};
constexpr std::uint32_t kCodes4M[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x100000CF};
constexpr std::uint32_t kCodes1M[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xCF};
constexpr std::uint32_t kCodesSmall[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xAE};
// Paged-module codes for 2, 4 ... 64 pages (index p - 1).
constexpr std::uint32_t kPagedCodes1M[] = {0x53, 0x54, 0x55, 0x56, 0x57, 0x5F};
constexpr std::uint32_t kPagedCodesSmall[] = {0x33, 0x34, 0x35, 0x3E, 0, 0};

template <std::size_t N>
std::uint32_t Entry(const std::uint32_t (&table)[N], long index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : 0;
}

std::uint32_t Descriptor(std::uint32_t half) {
  const RomModuleTable& t = Cur().modules;
  return half >= 1 && half <= t.Count() ? t.descriptor[half - 1] : 0;
}

std::uint32_t SizeCode(std::uint32_t descriptor, long index) {
  if (descriptor & 0x800000) return Entry(kCodes8M, index);
  if ((descriptor & 0x400000) && (descriptor & 0x200000)) return Entry(kCodes4M2M, index);
  if (descriptor & 0x400000) return Entry(kCodes4M, index);
  if (descriptor & 0x10000) return Entry(kCodes1M, index);
  return Entry(kCodesSmall, index);
}

// The assignment of ROM ranges to module halves.  Every step that cannot
// be met makes the whole configuration fail.
class ModuleAssignment {
 public:
  explicit ModuleAssignment(std::vector<MapRange*> ranges) : ranges_(std::move(ranges)) {}

  bool Run() {
    for (MapRange* r : ranges_) {
      if (!Assign(*r)) return false;
    }
    return ClosePaged() && FillCodes();
  }
  const std::array<std::uint32_t, kCodeSlots>& Codes() const { return codes_; }

 private:
  static bool IsRom(const MapRange& r) { return (r.attributes & kMapRom) != 0; }
  static bool IsGap(const MapRange& r) { return (r.attributes & kMapGap) != 0; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(Cur().modules.Count()); }
  void ToOdd() {
    if ((k_ & 1) == 0) ++k_;
  }

  bool Assign(MapRange& r) {
    if (!IsRom(r) || IsGap(r)) {
      r.firstModule = 0;
      r.moduleCount = 0;
      return true;
    }
    // An earlier range of the group has the modules already.
    for (const MapRange* e : ranges_) {
      if (e == &r) break;
      if (IsRom(*e) && !IsGap(*e) && e->group == r.group && e->moduleCount) {
        r.moduleCount = e->moduleCount;
        r.sizeClass = e->sizeClass;
        r.configCode = e->configCode;
        r.firstModule = e->firstModule;
        return true;
      }
    }
    std::uint64_t total = 0;
    for (const MapRange* e : ranges_)
      if (IsRom(*e) && e->group == r.group) total += static_cast<std::uint64_t>(e->endOffset) - e->startOffset + 1;
    const std::uint32_t width = WidthOf(r.attributes);
    if (width == 0) return false;
    const std::uint64_t per = total / width;
    long m = 11;
    while (m <= 23 && (std::uint64_t{1} << m) < per) ++m;
    if (m <= 11) return false;
    const std::uint32_t descriptor = Descriptor(k_);
    std::uint32_t code = SizeCode(descriptor, m - 12);
    if (code == 0) return false;
    const std::uint32_t s = static_cast<std::uint32_t>(m - 12);

    if (r.attributes & kMapPage) {
      if (per != 0x4000 || width != 1 || (r.attributes & kMapWord)) return false;
      if (r.page >= kPages) return false;
      if (pages_[r.page]) {
        if (!ClosePaged()) return false;
        k_ += 2;
      }
      ToOdd();
      if (k_ > Count()) return false;
      pages_[r.page] = true;
      r.moduleCount = 1;
      r.sizeClass = s;
      r.configCode = code;
      r.firstModule = k_;
      return true;
    }

    if (!ClosePaged()) return false;
    if (width > 1) {
      if (code == 0xCF && (descriptor & 0x200000) && !(descriptor & 0x400000)) code = 0x20CF;
      else if (SizeCode(descriptor, m - 11) == 0) return false;
    }
    const auto serves8 = [](std::uint32_t half) { return (Descriptor(half) & 0x20000) != 0; };
    const auto serves16 = [](std::uint32_t half) { return (Descriptor(half) & 0x40000) != 0; };
    const bool word = (r.attributes & kMapWord) != 0;
    std::uint32_t count = 0;
    switch (width) {
      case 1:
        if (k_ > Count()) return false;
        if (!serves8(k_)) {
          if (k_ + 1 <= Count() && serves8(k_ + 1)) ++k_;
          else return false;
        }
        code &= ~0x80u;
        r.firstModule = k_;
        count = 1;
        k_ += (code & 0x8) ? 2 : 1;
        break;
      case 2:
        ToOdd();
        if (k_ + 1 > Count()) return false;
        if (word) {
          if (!serves16(k_)) return false;
          code |= 0x8;
        } else if (!serves8(k_) || !serves8(k_ + 1)) {
          return false;
        }
        r.firstModule = k_;
        count = 2;
        k_ += 2;
        break;
      case 3:
        ToOdd();
        if (k_ + 2 > Count()) return false;
        for (std::uint32_t h = k_; h <= k_ + 2; ++h)
          if (!serves8(h)) return false;
        r.firstModule = k_;
        count = 3;
        k_ += 3;
        break;
      case 4:
        ToOdd();
        if (k_ + 3 > Count()) return false;
        if (word) {
          if (!serves16(k_) || !serves16(k_ + 2)) return false;
        } else {
          for (std::uint32_t h = k_; h <= k_ + 3; ++h)
            if (!serves8(h)) return false;
        }
        r.firstModule = k_;
        count = 4;
        k_ += 4;
        break;
      default:
        r.firstModule = 0;
        r.moduleCount = 0;
        return true;
    }
    r.moduleCount = count;
    r.sizeClass = s;
    r.configCode = code;
    return true;
  }

  // Closes the paged module at the cursor: the ranges on it get the code
  // for the number of pages marked.
  bool ClosePaged() {
    int n = static_cast<int>(kPages) - 1;
    while (n >= 0 && !pages_[static_cast<std::size_t>(n)]) --n;
    pages_.fill(false);
    if (n <= 0) return true;
    const std::uint32_t p = n < 2 ? 1 : n < 4 ? 2 : n < 8 ? 3 : n < 16 ? 4 : n < 32 ? 5 : 6;
    const std::uint32_t code = (Descriptor(k_) & 0x10000) ? kPagedCodes1M[p - 1] : kPagedCodesSmall[p - 1];
    if (code == 0) return false;
    for (MapRange* r : ranges_) {
      if (IsRom(*r) && r->moduleCount && r->firstModule == k_) {
        r->configCode = code;
        r->sizeClass = kPagedClass + p;
      }
    }
    return true;
  }

  // Each range's code into the entries of its halves; both halves of a
  // module must agree.
  bool FillCodes() {
    for (const MapRange* r : ranges_) {
      if (!IsRom(*r) || IsGap(*r) || !r->moduleCount || !r->firstModule) continue;
      for (std::uint32_t h = r->firstModule; h < r->firstModule + r->moduleCount; ++h)
        if (h >= 1 && h <= kCodeSlots) codes_[h - 1] = r->configCode;
    }
    for (std::size_t i = 0; i + 1 < kCodeSlots; i += 2)
      if (codes_[i] && codes_[i + 1] && codes_[i] != codes_[i + 1]) return false;
    return true;
  }

  std::vector<MapRange*> ranges_;
  std::uint32_t k_ = 1;
  std::array<bool, kPages> pages_{};
  std::array<std::uint32_t, kCodeSlots> codes_{};
};

struct MappingReply {
  int status = 1;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
};

// One mapping message; without mapping hardware it succeeds without effect.
MappingReply SendMapping(bool send, std::uint32_t sub, std::uint32_t start, std::uint32_t end, AccessWord access) {
  if (!send) return MappingReply{1, start, end, access ? access : kMapDefaultClass};
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kMappingCode);
  m->SetSub(static_cast<std::uint8_t>(sub & 0xFF));
  m->bytes[kEmuCore] = static_cast<std::uint8_t>((sub >> 8) & 0xFF);
  m->SetWord(kEmuParam0, start);
  m->SetWord(kEmuParam1, end);
  m->SetWord(kEmuParam2, access);
  m->SetWord(kEmuParam3, 0);
  m->SetWord(kEmuParam4, sub);
  EMU_SendMessageFlagged(m, EMU_LengthWord(kMappingLength, kMappingLength), static_cast<int>(kMappingLength));
  MappingReply reply;
  reply.status = EMU_CompleteMessage(m);
  reply.start = m->Word(kEmuParam0);
  reply.end = m->Word(kEmuParam1);
  reply.access = reply.status == 1 ? m->Word(kEmuParam2) : 0;
  return reply;
}

// A reply that maps less than asked widens the bounds for the retry; a
// refused one stores its status as the error.
void TakeReply(MapComputeResult& c, const MappingReply& reply, std::uint32_t start, std::uint32_t end) {
  if (reply.access == 0) {
    if (c.error == 0) c.error = reply.status;
    return;
  }
  if (c.error != 0) return;
  if (reply.start != start && reply.start < c.lowestStart) c.lowestStart = reply.start;
  if (reply.end != end && reply.end > c.highestEnd) c.highestEnd = reply.end;
}

// Runs of neighbouring ranges: `member` selects the ranges, `same` whether
// a range continues the run of its first one; `send` gets the run's ends.
template <typename Member, typename Same, typename Send>
void ForEachRun(const std::vector<MapRange*>& ranges, Member member, Same same, Send send) {
  for (std::size_t i = 0; i < ranges.size();) {
    if (!member(*ranges[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < ranges.size() && member(*ranges[j]) && same(*ranges[i], *ranges[j])) ++j;
    send(*ranges[i], *ranges[j - 1]);
    i = j;
  }
}

}  // namespace

void MAP_Compute(int analyzerRefresh) {
  MapState& m = Cur();
  MapComputeResult& c = m.computed;
  const bool tool = ToolInstance();
  const std::uint32_t flags = EMU_ModeFlags();
  const bool mappingHardware = !tool && (flags & kMappingHardware) != 0;
  const bool mappingMemory = mappingHardware || (!tool && (flags & kMappingMemory) != 0);

  // 1. Order, the communication module forgotten, no module assigned.
  Resort();
  m.commSelect = -1;
  std::vector<MapRange*> ranges;
  for (std::uint32_t index : m.sorted) {
    m.records[index].moduleCount = 0;
    m.records[index].firstModule = 0;
    ranges.push_back(&m.records[index]);
  }

  // 2-5. The module assignment.
  ModuleAssignment assignment(ranges);
  const bool fits = assignment.Run();
  RomModuleTable& table = m.modules;
  table.configCode.resize(table.Count(), 0);
  c.failed = !fits;
  c.commSelect = -1;
  if (!fits) {
    // The modules stay unconfigured; no ROM range is served by them.
    std::fill(table.configCode.begin(), table.configCode.end(), 0);
    table.configured = false;
    for (MapRange* r : ranges) r->moduleCount = r->firstModule = 0;
  } else {
    // 6. The communication area: the first ROM range whose image holds it.
    for (const MapRange* r : ranges) {
      if (!(r->attributes & kMapRom) || (r->attributes & kMapGap) || !r->moduleCount) continue;
      const std::uint64_t w = static_cast<std::uint64_t>(m.commStart) * r->moduleCount;
      if (w < r->imageOffset || w > static_cast<std::uint64_t>(r->imageOffset) + (r->endOffset - r->startOffset)) continue;
      m.commSelect = static_cast<std::int32_t>(Descriptor(r->firstModule) & 0xFFFF);
      c.commAreaStart = r->startOffset + static_cast<std::uint32_t>(w) - r->imageOffset;
      c.commAreaAccess = r->startAccess;
      c.commAreaEnd = c.commAreaStart - 1 + r->moduleCount * (m.commSmall ? 1024u : 4096u);
      break;
    }
    // 7. The codes into the table; a change wants a new configuration.
    bool changed = false;
    for (std::size_t i = 0; i < table.Count(); ++i) {
      const std::uint32_t code = i < kCodeSlots ? assignment.Codes()[i] : 0;
      if (table.configCode[i] != code) changed = true;
      table.configCode[i] = code;
    }
    if (changed) table.configured = false;
  }
  c.commSelect = m.commSelect;

  // 9. The flag-memory mode.
  c.flagMemoryUsed = c.flagMemoryWrite = false;
  if (m.flagMemory) {
    for (const MapRange* r : ranges) {
      if (r->attributes & (kMapReadFlag | kMapWriteFlag)) {
        c.flagMemoryUsed = true;
        c.flagMemoryWrite = (r->attributes & kMapWriteFlag) != 0;
        break;
      }
    }
  }

  // 10. The trace hardware follows the map.
  if (!tool && analyzerRefresh && g_analyzerRefresh) g_analyzerRefresh();

  // 11-14. The changes to the mapping hardware.
  WIN_SetProgress(-1, "Setting Mapper...");
  c.lowestStart = kAllOnes;
  c.highestEnd = 0;
  c.error = 0;
  c.flagsChanged = false;
  ForEachRun(
      ranges, [](const MapRange& r) { return (r.changed & kMapRam) != 0; },
      [](const MapRange& a, const MapRange& b) { return (a.attributes & kMapRam) == (b.attributes & kMapRam); },
      [&](const MapRange& a, const MapRange& b) {
        const std::uint32_t sub = (a.attributes & kMapRam) ? kSubMapRam : kSubUnmapRam;
        TakeReply(c, SendMapping(mappingMemory, sub, a.startOffset, b.endOffset, a.startAccess), a.startOffset, b.endOffset);
      });
  if (m.flagMemory) {
    constexpr MapAttributes kFlagBits = kMapReadFlag | kMapWriteFlag;
    ForEachRun(
        ranges, [](const MapRange& r) { return (r.changed & kFlagBits) != 0; },
        [](const MapRange& a, const MapRange& b) { return (a.attributes & kFlagBits) == (b.attributes & kFlagBits); },
        [&](const MapRange& a, const MapRange& b) {
          const std::uint32_t sub = !(a.attributes & kFlagBits) ? kSubNoFlags
                                    : (a.attributes & kMapWriteFlag) ? kSubWriteFlag
                                                                      : kSubReadFlag;
          c.flagsChanged = true;
          TakeReply(c, SendMapping(mappingMemory, sub, a.startOffset, b.endOffset, a.startAccess), a.startOffset,
                    b.endOffset);
        });
  }
  if (c.lowestStart == kAllOnes && c.highestEnd == 0) {
    for (const bool withRam : {false, true}) {
      ForEachRun(
          ranges,
          [withRam](const MapRange& r) {
            return ((r.attributes & kMapRam) != 0) == withRam && (r.changed & kAttributeRunBits) != 0;
          },
          [](const MapRange& a, const MapRange& b) {
            return (a.attributes & kAttributeRunBits) == (b.attributes & kAttributeRunBits);
          },
          [&](const MapRange& a, const MapRange& b) {
            const std::uint32_t sub = (a.attributes & kMapIntern) ? kSubInternAttributes : kSubAttributes;
            const MappingReply reply = SendMapping(mappingHardware, sub, a.startOffset, b.endOffset, a.startAccess);
            if (a.attributes & kAttributeRunBits) TakeReply(c, reply, a.startOffset, b.endOffset);
          });
    }
  }
  WIN_SetProgress(0, nullptr);
  if (!tool && c.flagsChanged) EMU_CheckBreakpoints();

  // 15. Summary flags.
  MapSummary s;
  for (const MapRange* r : ranges) {
    s.ram |= (r->attributes & kMapRam) != 0;
    s.bonchip |= (r->attributes & kMapBonchip) != 0;
    s.opfetch |= (r->attributes & kMapOpfetch) != 0;
    s.volatileAny |= (r->attributes & kMapVolatile) != 0;
    s.constAny |= (r->attributes & kMapConst) != 0;
    s.initVar |= (r->attributes & kMapInitVar) != 0;
    s.updateOnce |= (r->attributes & kMapUpdateOnce) != 0;
    s.pool |= (r->pool & 1) != 0;
    s.monitor |= (r->attributes & kMapMonitor) != 0;
    s.denyAccess |= (r->attributes & kMapDenyAccess) != 0;
    s.waitStates |= r->waitStates != 0;
  }
  m.summary = s;

  // 16-17. Changes done; equal neighbours become one range: r is freed, n
  // takes its start.
  for (MapRange* r : ranges) r->changed = 0;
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
  // 18. Re-sorted; the simulator's bus map takes wait states, widths and
  // protection.
  Resort();
  if (!tool && (flags & kEmuModeSimulator)) SIMUL_RebuildCallbackTables();
}

const MapComputeResult& MAP_LastCompute() { return Cur().computed; }
void MAP_SetCommArea(std::uint32_t start, bool small) {
  Cur().commStart = start;
  Cur().commSmall = small;
}
std::uint32_t MAP_CommAreaStart() { return Cur().commStart; }
bool MAP_CommAreaSmall() { return Cur().commSmall; }
void MAP_SetSwap(bool on) { Cur().swap = on; }
bool MAP_Swap() { return Cur().swap; }
void MAP_SetAnalyzerRefreshHook(void (*hook)()) { g_analyzerRefresh = hook; }

namespace {

// The mapping-hardware reset (map reset); a failure is only read and cleared.
void MapSendHardwareReset() {
  if (ToolInstance() || !(EMU_ModeFlags() & kMappingHardware)) return;
  SendMapping(true, kSubReset, 0, 0, 0);
}

}  // namespace

// ---- Module memory ------------------------------------------------------------------------------

int ZOV_ModuleAccess(EmuMessage* message) {
  MapState& m = Cur();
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
  if (Cur().modules.Count() == 0) {
    message->SetStatus(kStatusNoModule);
    return kStatusNoModule;
  }
  return ZOV_ModuleAccess(message);
}

// The debugger's messages: its own communication area, whichever map is
// current.
std::int32_t MAP_HeaderParameter() { return g_maps[0].commSelect; }

int MAP_MonitorRange(AddressValue* start, AddressValue* end) {
  if (Cur().monitorStart == 0 && Cur().monitorEnd == 0) return 0;
  if (start) *start = AddressValue{Cur().monitorStart, kMapDefaultClass};
  if (end) *end = AddressValue{Cur().monitorEnd, kMapDefaultClass};
  return 1;
}

// ---- Settings of the MAP commands ---------------------------------------------------------------

bool MAP_FlagMemoryPresent() { return Cur().flagMemory; }
std::uint32_t MAP_AddressMask() { return Cur().addressMask; }
void MAP_SetMonitorRange(std::uint32_t start, std::uint32_t end) {
  Cur().monitorStart = start;
  Cur().monitorEnd = end;
}
