// The simulator's buses: 256 buses of paged memory in target byte order,
// the bus map that says for every byte which wait states, bus width,
// protection and plug-in callbacks answer it, the time each access takes,
// and the run state, callbacks and run slices of the simulated core.
#include "simul/simul.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/map.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kPageBits = kSimulPageBits;
constexpr std::uint32_t kPageSize = 1u << kPageBits;
constexpr std::uint32_t kPageMask = kPageSize - 1;
constexpr std::size_t kPages = std::size_t{1} << (32 - kPageBits);
// Page blocks carry 8 spare bytes so that a 4-byte access at the last byte
// of a page never leaves the block.
constexpr std::size_t kPageBlock = kPageSize + 8;
constexpr std::size_t kMaxEntries = 65536;
// Pages whose entries change inside them hold 128 KB of per-byte indexes:
// a plug-in's ranges may split this many pages of all buses at most.
constexpr int kMaxSplitPages = 1024;

struct Page {
  std::uint8_t bytes[kPageBlock];
};

// One 64 KB page of a bus: its memory once written, and its bus-map entry,
// for the whole page or, where ranges change inside it, for each byte.
struct PageSlot {
  std::unique_ptr<Page> memory;
  std::unique_ptr<std::uint16_t[]> index;
  std::uint16_t entry = 0;
  bool listed = false;  // in the bus's list of used slots
  std::uint16_t At(std::uint32_t offset) const { return index ? index[offset] : entry; }
};

// A bus has its page table from its first use on.
struct Bus {
  std::vector<PageSlot> pages;
  // The slots that may hold memory or a map entry: resets and rebuilds
  // visit only these instead of all 65536.
  std::vector<std::uint32_t> used;
  // Keeps in the list only the slots for which keep holds; the others are
  // unlisted.
  template <class Keep>
  void Prune(Keep keep) {
    std::size_t k = 0;
    for (const std::uint32_t n : used) {
      if (keep(pages[n]))
        used[k++] = n;
      else
        pages[n].listed = false;
    }
    used.resize(k);
  }
};

// Bytes that a bus without memory there reads.
const Page g_zeroPage{};

struct Callback {
  SimulCallbackFn fn;
  void* user;
};

struct SimulState {
  std::array<Bus, kSimulBuses> buses;
  std::vector<BusMapEntry> entries = std::vector<BusMapEntry>(1);
  int pageCount = 0;
  int splitPages = 0;  // pages with per-byte entry indexes
  // The last bus-0 page that an instruction fetch read from plain memory.
  std::uint32_t fetchPage = 0xFFFFFFFFu;
  const std::uint8_t* fetchBytes = nullptr;
  SimulRunState run;
  std::vector<Callback> breakCallbacks;
  std::vector<Callback> resetCallbacks;
  SimulWriteObserver writeObserver = nullptr;
  std::uint32_t lastInputCheck = 0;  // when a slice last looked for display input
  std::vector<std::uint32_t> hostChannels;  // sorted host-channel addresses
  struct TerminalCallback {
    SimulTerminalCallbackFn fn;
    void* user;
    std::uint32_t port;
  };
  std::vector<TerminalCallback> terminalCallbacks;
  // The bus callbacks the last rebuild left out, and those warned of.
  std::vector<SimulBusConflict> conflicts;
  std::vector<std::pair<const SimulCallback*, const SimulCallback*>> warned;
};
SimulState g;

struct AttachedDevice {
  std::uint32_t start;
  std::uint32_t end;
  SimulBusDevice* device;
};
std::vector<AttachedDevice> g_devices;

// Counts the frees of memory pages; never reset, so that a pointer taken
// before a reset of the whole state is never mistaken for a valid one.
std::uint32_t g_memoryGeneration = 1;
// Kept over program state resets: the sources and entries are functions of
// their owners, given once.
std::vector<SimulHostChannelSource> g_hostChannelSources;
SimulTerminalEntries g_terminalEntries;

bool ReadsHostChannel(std::uint32_t address, int width) {
  if (g.hostChannels.empty()) return false;
  const std::uint32_t last = address + static_cast<std::uint32_t>(width) - 1;
  const auto it = std::lower_bound(g.hostChannels.begin(), g.hostChannels.end(), address);
  return it != g.hostChannels.end() && *it <= last;
}

// A failed rebuild step (its text).
struct RebuildError {
  const char* text;
};

void ForgetRemembered() {
  g.fetchPage = 0xFFFFFFFFu;
  g.fetchBytes = nullptr;
  ++g_memoryGeneration;
}

void AddDevices();

void SimulReset() {
  g = SimulState{};
  // The devices of the host side outlive the program state.
  try {
    AddDevices();
  } catch (const RebuildError&) {
    g.entries.assign(1, BusMapEntry{});
  }
  ForgetRemembered();
}
KvnResetRegistration g_simulReset(SimulReset);

bool Little() { return EMU_IsLittleEndian(); }

// The page slot of an address; null when the bus has no page table yet and
// create is false.
PageSlot* SlotOf(int bus, std::uint32_t address, bool create) {
  Bus& b = g.buses[static_cast<std::size_t>(bus)];
  if (b.pages.empty()) {
    if (!create) return nullptr;
    try {
      b.pages.resize(kPages);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  PageSlot& slot = b.pages[address >> kPageBits];
  if (create && !slot.listed) {
    slot.listed = true;
    b.used.push_back(address >> kPageBits);
  }
  return &slot;
}

// The memory of the page that holds the address, made when create is set
// (null when it is missing or cannot be made).
Page* PageOf(int bus, std::uint32_t address, bool create) {
  PageSlot* slot = SlotOf(bus, address, create);
  if (!slot) return nullptr;
  if (!slot->memory && create) {
    slot->memory.reset(new (std::nothrow) Page{});
    if (slot->memory) ++g.pageCount;
  }
  return slot->memory.get();
}

std::uint16_t EntryIndex(int bus, std::uint32_t address) {
  const Bus& b = g.buses[static_cast<std::size_t>(bus)];
  return b.pages.empty() ? 0 : b.pages[address >> kPageBits].At(address & kPageMask);
}

std::uint32_t LoadBytes(const std::uint8_t* b, int width) {
  switch (width) {
    case 2: return Little() ? (b[0] | (b[1] << 8)) : ((b[0] << 8) | b[1]);
    case 3:
      return Little() ? (b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16))
                      : ((static_cast<std::uint32_t>(b[0]) << 16) | (b[1] << 8) | b[2]);
    case 4:
      return Little() ? (b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
                         (static_cast<std::uint32_t>(b[3]) << 24))
                      : ((static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
                         (b[2] << 8) | b[3]);
    default: return b[0];
  }
}

void StoreBytes(std::uint8_t* b, int width, std::uint32_t v) {
  if (width < 2 || width > 4) width = 1;
  for (int i = 0; i < width; ++i) {
    const int shift = Little() ? 8 * i : 8 * (width - 1 - i);
    b[i] = static_cast<std::uint8_t>(v >> shift);
  }
}

// The access crosses into the next page: done byte by byte.
bool CrossesPage(std::uint32_t address, int width) { return (address & kPageMask) + static_cast<std::uint32_t>(width) > kPageSize; }

// ---- Time of the accesses ------------------------------------------------------------------

bool IsCoreCycle(int cycle) { return cycle == 2 || cycle == 4 || cycle == 5; }

// The core charges one clock-0 cycle for every instruction when its block
// of instructions ends.  A timed access of the core first brings the time
// up to its own instruction (the block's instructions before it), so that a
// plug-in sees the time of the access; the instruction's own clock is one
// of the cycles of its first timed access: its fetch when that goes through
// the bus, else its load or store.  Whether the instruction's clock is
// still to be taken is kept by the block's counts, not by the pending
// count, which the core sets only after the fetch.  The result is the
// pending cycles the access took, by which it takes less: 1, or 0 when an
// earlier access of the instruction took its clock or no block runs.
std::uint32_t TakePendingCycles(int cycle) {
  SimulRunState& r = g.run;
  if (!IsCoreCycle(cycle) || !r.inBlock) return 0;
  const std::uint32_t own = r.blockSteps;  // index of the instruction in its block
  const std::uint32_t behind = own > r.blockCharged ? own - r.blockCharged : 0;
  const std::uint32_t p = r.blockCharged <= own ? 1 : 0;
  r.pendingCycles = 0;
  r.blockCharged = own + 1;
  if (behind + p == 0) return 0;
  SIMUL_RefillCallbackBudget();
  SIMUL_AdvanceTo(SIMUL_Now() + SIMUL_CoreCycles(std::uint64_t{behind} + p));
  return p;
}

// The access word of an access: cycle type << 16 | port width << 8 | width
// (an error adds 0x10 to the cycle type: kAccessError).
constexpr std::uint32_t kAccessError = 0x100000;
std::uint32_t AccessWordOf(int cycle, const BusMapEntry& e, int width) {
  return static_cast<std::uint32_t>(cycle) << 16 | (e.portWidth & 0xFF) << 8 |
         static_cast<std::uint32_t>(width);
}

// ---- Callbacks of the bus map --------------------------------------------------------------

// Calls the plug-in callback of a slot for one access; its result, with
// the data of a read in value and the cycles the access still takes.
int CallBusCallback(const BusSlot& slot, int kind, std::uint32_t address, int width, int cycle,
                    std::uint32_t* value, std::uint32_t* cycles) {
  if (slot.device) {
    const std::uint32_t offset = address - slot.deviceStart;
    return kind == SIMUL_KIND_BUS_READ ? slot.device->Read(offset, width, value)
                                       : slot.device->Write(offset, width, *value);
  }
  if (!SIMUL_TakeCallback()) return -1;
  const std::uint32_t pending = cycle != 0 ? TakePendingCycles(cycle) : 0;
  const SimulCallback& c = *slot.callback;
  SimulCallbackStruct r{};
  r.kind = static_cast<std::uint32_t>(kind);
  r.time = static_cast<std::uint64_t>(SIMUL_Now());
  std::uint32_t clocks = *cycles;
  if (c.wide) {
    r.busWide.address = address;
    r.busWide.data = kind == SIMUL_KIND_BUS_WRITE ? *value : 0;
    r.busWide.width = static_cast<std::uint32_t>(8 * width);
    r.busWide.cycle = static_cast<std::uint32_t>(cycle);
    r.busWide.clocks = clocks;
  } else {
    r.bus.address = address;
    r.bus.data = kind == SIMUL_KIND_BUS_WRITE ? *value : 0;
    r.bus.width = static_cast<std::uint32_t>(8 * width);
    r.bus.cycle = static_cast<std::uint32_t>(cycle);
    r.bus.clocks = clocks;
  }
  const int result = c.fn ? c.fn(&SIMUL_ApiTable(), &r, c.user) : 0;
  clocks = c.wide ? r.busWide.clocks : r.bus.clocks;
  if (kind == SIMUL_KIND_BUS_READ) *value = c.wide ? static_cast<std::uint32_t>(r.busWide.data) : r.bus.data;
  *cycles = clocks > pending ? clocks - pending : 0;
  return result;
}

// ---- Bus map -------------------------------------------------------------------------------

// Writes the entry index over [from, to] of a bus: whole pages get the
// index as their page word, partial pages per-byte indexes.
void FillBusMap(int bus, std::uint32_t from, std::uint32_t to, std::uint16_t index) {
  for (std::uint64_t a = from; a <= to;) {
    PageSlot* slot = SlotOf(bus, static_cast<std::uint32_t>(a), true);
    if (!slot) throw RebuildError{"callbacks out of memory"};
    const std::uint32_t offset = static_cast<std::uint32_t>(a) & kPageMask;
    const std::uint64_t pageEnd = (a | kPageMask);
    const std::uint64_t end = std::min<std::uint64_t>(pageEnd, to);
    if (offset == 0 && end == pageEnd) {
      if (slot->index) --g.splitPages;
      slot->index.reset();
      slot->entry = index;
    } else {
      if (!slot->index) {
        if (g.splitPages >= kMaxSplitPages) throw RebuildError{"callbacks out of memory"};
        slot->index.reset(new (std::nothrow) std::uint16_t[kPageSize]);
        if (!slot->index) throw RebuildError{"callbacks out of memory"};
        ++g.splitPages;
        std::fill_n(slot->index.get(), kPageSize, slot->entry);
      }
      std::fill(slot->index.get() + offset, slot->index.get() + (end & kPageMask) + 1, index);
    }
    a = end + 1;
  }
}

std::uint16_t NewEntry(const BusMapEntry& from) {
  if (g.entries.size() >= kMaxEntries) throw RebuildError{"too many memory attributes"};
  try {
    g.entries.push_back(from);
  } catch (const std::bad_alloc&) {
    throw RebuildError{"memory attributes out of memory"};
  }
  return static_cast<std::uint16_t>(g.entries.size() - 1);
}

// The last address of the run from a on the bus that keeps the entry of a
// (at most to).
std::uint32_t RunEnd(int bus, std::uint32_t a, std::uint32_t to) {
  const std::uint16_t k = EntryIndex(bus, a);
  std::uint64_t b = a;
  const Bus& bs = g.buses[static_cast<std::size_t>(bus)];
  while (b <= to) {
    if (bs.pages.empty()) return to;
    const PageSlot& slot = bs.pages[static_cast<std::uint32_t>(b) >> kPageBits];
    const std::uint64_t pageEnd = b | kPageMask;
    if (!slot.index) {
      if (slot.entry != k) break;
      b = pageEnd + 1;
      continue;
    }
    std::uint32_t o = static_cast<std::uint32_t>(b) & kPageMask;
    while (b <= to && b <= pageEnd && slot.index[o] == k) {
      ++b;
      ++o;
    }
    if (b <= pageEnd && b <= to) break;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(b - 1, to));
}

// Gives [from, to] of the bus entries of their own (copies of the entries
// they lie in) and calls change on each of them.
template <class Change>
void SplitBusMapEntries(int bus, std::uint32_t from, std::uint32_t to, Change change) {
  std::map<std::uint16_t, std::uint16_t> made;  // entry before -> entry of the range
  for (std::uint64_t a = from; a <= to;) {
    const std::uint32_t at = static_cast<std::uint32_t>(a);
    const std::uint16_t k = EntryIndex(bus, at);
    const std::uint32_t end = RunEnd(bus, at, to);
    std::uint16_t n = 0;
    if (const auto it = made.find(k); it != made.end()) {
      n = it->second;
    } else if (k != 0 && g.entries[k].first >= from && g.entries[k].last <= to) {
      n = k;  // the entry lies inside the range: it is reused as it is
      made[k] = n;
      change(g.entries[n]);
    } else {
      BusMapEntry copy = g.entries[k];
      copy.first = std::max(from, copy.first);
      copy.last = std::min(to, copy.last);
      n = NewEntry(copy);
      made[k] = n;
      change(g.entries[n]);
    }
    if (n != k) FillBusMap(bus, at, end, n);
    a = std::uint64_t{end} + 1;
  }
}

void AddBusSlot(int bus, std::uint32_t first, std::uint32_t last, bool write, const BusSlot& slot) {
  SplitBusMapEntries(bus, first, last, [&](BusMapEntry& e) {
    BusSlot& s = write ? e.write : e.read;
    if (s.callback || s.device) throw RebuildError{"multiple callbacks defined"};
    s = slot;
    e.active = 1;
  });
}

// Devices of the host side on bus 0.
void AddDevices() {
  for (const AttachedDevice& d : g_devices) {
    const BusSlot slot{nullptr, d.device, d.start};
    AddBusSlot(0, d.start, d.end, false, slot);
    AddBusSlot(0, d.start, d.end, true, slot);
  }
}

void ClearBusMap() {
  g.entries.assign(1, BusMapEntry{});
  BusMapEntry& e0 = g.entries[0];
  e0.readWait = e0.writeWait = static_cast<std::uint32_t>(SIMUL_ClockMultiplier());
  for (Bus& b : g.buses) {
    for (const std::uint32_t n : b.used) {
      b.pages[n].index.reset();
      b.pages[n].entry = 0;
    }
    b.Prune([](const PageSlot& slot) { return slot.memory != nullptr; });
  }
  g.splitPages = 0;
}

void BuildBusMap() {
  const std::uint32_t multiplier = static_cast<std::uint32_t>(SIMUL_ClockMultiplier());
  // The memory map of bus 0: wait states, bus widths and write protection.
  for (std::uint64_t a = 0; a <= 0xFFFFFFFFu;) {
    AddressValue address{};
    address.offset = static_cast<std::uint32_t>(a);
    address.access = kMapDefaultClass;
    AddressValue translated{};
    std::uint32_t count = 0;
    MAP_GetBlock(&address, &translated, &count);
    const MapBlockInfo info = MAP_LastBlockInfo();
    if (count == 0) count = 1;
    const std::uint64_t last = std::min<std::uint64_t>(a + count - 1, 0xFFFFFFFFu);
    const std::uint32_t width = info.widthCode >= 4 ? 0 : info.widthCode;
    if (info.waitStates || width || info.protect) {
      SplitBusMapEntries(0, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(last), [&](BusMapEntry& e) {
        e.active = width || info.protect ? 1 : e.active;
        e.portWidth = width;
        e.writeProtect = info.protect ? 1 : 0;
        e.readWait = e.writeWait = (1 + info.waitStates) * multiplier;
      });
    }
    a = last + 1;
  }
  AddDevices();
  // The plug-ins' bus callbacks, but those whose addresses are held already.
  g.conflicts = SIMUL_BusConflicts();
  const auto leftOut = [](const SimulCallback* c) {
    return std::any_of(g.conflicts.begin(), g.conflicts.end(),
                       [c](const SimulBusConflict& k) { return k.callback == c; });
  };
  for (const int kind : {SIMUL_KIND_BUS_READ, SIMUL_KIND_BUS_WRITE})
    for (SimulCallback* c : SIMUL_CallbacksOf(kind)) {
      if (c->last < c->first || leftOut(c)) continue;
      AddBusSlot(c->bus, c->first, c->last, c->write, BusSlot{c, nullptr, 0});
    }
}

// Warns once of each callback that a rebuild leaves out (as long as it
// stays out beside the same holder).
void WarnLeftOut() {
  std::vector<std::pair<const SimulCallback*, const SimulCallback*>> now;
  std::vector<std::string> texts;
  for (const SimulBusConflict& k : g.conflicts) {
    const std::pair<const SimulCallback*, const SimulCallback*> pair{k.callback, k.holder};
    now.push_back(pair);
    if (std::find(g.warned.begin(), g.warned.end(), pair) == g.warned.end())
      texts.push_back(SIMUL_DescribeBusConflict(k, false));
  }
  g.warned = std::move(now);
  for (const std::string& text : texts) SIMUL_Complain(text);
}

// ---- Accesses ------------------------------------------------------------------------------

int ReadMemory(int bus, std::uint32_t address, int width, std::uint32_t* value) {
  if (CrossesPage(address, width)) {
    std::uint8_t b[4] = {};
    for (int i = 0; i < width; ++i) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(i);
      if (const Page* p = PageOf(bus, a, false)) b[i] = p->bytes[a & kPageMask];
    }
    *value = LoadBytes(b, width);
    return 1;
  }
  // Memory that was never written reads as 0.
  const Page* p = PageOf(bus, address, false);
  *value = LoadBytes((p ? p : &g_zeroPage)->bytes + (address & kPageMask), width);
  return 1;
}

int WriteMemory(int bus, std::uint32_t address, int width, std::uint32_t value) {
  if (CrossesPage(address, width)) {
    std::uint8_t b[4];
    StoreBytes(b, width, value);
    for (int i = 0; i < width; ++i) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(i);
      Page* p = PageOf(bus, a, true);
      if (!p) return -1;
      p->bytes[a & kPageMask] = b[i];
      if (bus == 0 && g.writeObserver) g.writeObserver(a, 1);
    }
    return 1;
  }
  Page* p = PageOf(bus, address, true);
  if (!p) return -1;
  StoreBytes(p->bytes + (address & kPageMask), width, value);
  if (bus == 0 && g.writeObserver) g.writeObserver(address, width);
  return 1;
}

// A wide access on a narrow bus goes in pieces of the bus width at
// consecutive addresses: the piece at byte offset at of the access, w bytes
// wide, holds the value's bits from this shift on.
int PieceShift(int at, int w, int width) { return Little() ? 8 * at : 8 * (width - at - w); }

// The time of a timed access that memory answered: its cycles, of which
// the instruction's clock is one when no earlier access of it took that.
void ChargeMemoryAccess(std::uint32_t address, std::uint32_t data, std::uint32_t word, int cycle,
                        std::uint32_t cycles) {
  const std::uint32_t pending = TakePendingCycles(cycle);
  SIMUL_AdvanceAccess(address, data, word, cycles > pending ? cycles - pending : 0);
}

}  // namespace

SimulRunState& SIMUL_RunState() { return g.run; }

void SIMUL_AdvanceAccess(std::uint32_t address, std::uint32_t data, std::uint32_t accessWord, std::uint32_t cycles) {
  SIMUL_RefillCallbackBudget();
  const std::int64_t target = SIMUL_Now() + SIMUL_CoreCycles(cycles);
  SIMUL_AdvanceTo(target);
  // The cycle is recorded at the time its access took (the time step above
  // holds it, so it adds no core cycle of its own).
  if (SIMUL_BusRecordingOn()) {
    simrec_detail::TakeTime();
    SIMUL_AppendBusCycle(address, data, accessWord, false);
  }
}

int SIMUL_BusRead(int bus, std::uint32_t address, int width, int cycle, std::uint32_t* value) {
  *value = 0;
  if (bus < 0 || bus >= kSimulBuses) return -1;
  if (width < 1 || width > 4) width = 1;
  // A copy: a callback may rebuild the map.
  const BusMapEntry e = g.entries[EntryIndex(bus, address)];
  std::uint32_t cycles = e.readWait;
  if (e.active) {
    const int portWidth = static_cast<int>(e.portWidth);
    if (portWidth > 0 && portWidth < width) {
      std::uint32_t v = 0;
      int result = 1;
      for (int at = 0; at < width; at += portWidth) {
        const int w = std::min(portWidth, width - at);
        std::uint32_t piece = 0;
        result = SIMUL_BusRead(bus, address + static_cast<std::uint32_t>(at), w, cycle, &piece);
        if (result < 0) return result;
        v |= (piece & ((1u << (8 * w)) - 1)) << PieceShift(at, w, width);
      }
      *value = v;
      return result;
    }
    if (e.read.callback || e.read.device) {
      std::uint32_t v = 0;
      const int result = CallBusCallback(e.read, SIMUL_KIND_BUS_READ, address, width, cycle, &v, &cycles);
      if (result != 0) {
        const std::uint32_t word = AccessWordOf(cycle, e, width);
        if (e.readFlags & 1) g.run.runFlag = 0;
        *value = v;
        if (cycle != 0) SIMUL_AdvanceAccess(address, v, word | (result < 0 ? kAccessError : 0), cycles);
        return result;
      }
    }
    if (e.readFlags & 1) g.run.runFlag = 0;
  }
  ReadMemory(bus, address, width, value);
  if (bus == 0 && ReadsHostChannel(address, width)) g.run.runFlag = 0;
  if (cycle != 0) ChargeMemoryAccess(address, *value, AccessWordOf(cycle, e, width), cycle, cycles);
  return 1;
}

int SIMUL_BusWrite(int bus, std::uint32_t address, int width, int cycle, std::uint32_t value) {
  if (bus < 0 || bus >= kSimulBuses) return -1;
  if (width < 1 || width > 4) width = 1;
  const BusMapEntry e = g.entries[EntryIndex(bus, address)];
  const std::uint32_t word = AccessWordOf(cycle, e, width);
  std::uint32_t cycles = e.writeWait;
  if (e.active) {
    const int portWidth = static_cast<int>(e.portWidth);
    if (portWidth > 0 && portWidth < width) {
      // The bits above each piece stay in its value: the store keeps only
      // the piece's bytes.
      int result = 1;
      for (int at = 0; at < width; at += portWidth) {
        const int w = std::min(portWidth, width - at);
        result = SIMUL_BusWrite(bus, address + static_cast<std::uint32_t>(at), w, cycle,
                                value >> PieceShift(at, w, width));
        if (result < 0) return result;
      }
      return result;
    }
    if (e.writeFlags & 1) g.run.runFlag = 0;
    if (e.write.callback || e.write.device) {
      std::uint32_t v = value;
      const int result = CallBusCallback(e.write, SIMUL_KIND_BUS_WRITE, address, width, cycle, &v, &cycles);
      if (result != 0) {
        if (cycle != 0) SIMUL_AdvanceAccess(address, value, word | (result < 0 ? kAccessError : 0), cycles);
        return result;
      }
    }
    if (e.writeProtect && cycle != 0) {
      ChargeMemoryAccess(address, value, word, cycle, cycles);
      return 1;
    }
  }
  if (WriteMemory(bus, address, width, value) < 0) {
    if (cycle != 0) SIMUL_AdvanceAccess(address, value, word | kAccessError, cycles);
    return -1;
  }
  if (cycle != 0) ChargeMemoryAccess(address, value, word, cycle, cycles);
  return 1;
}

std::uint32_t SIMUL_FetchWord(std::uint32_t address) {
  // Plain memory: the instruction's cycle, which the core charges, is all
  // the fetch takes.
  const std::uint32_t page = address >> kPageBits;
  if (page == g.fetchPage && !CrossesPage(address, 4)) {
    const std::uint32_t word = LoadBytes(g.fetchBytes + (address & kPageMask), 4);
    SIMUL_RecordFetch(address, word);
    return word;
  }
  if (const std::uint8_t* bytes = SIMUL_PlainRamPage(address); bytes && !CrossesPage(address, 4)) {
    g.fetchPage = page;
    g.fetchBytes = bytes;
    const std::uint32_t word = LoadBytes(bytes + (address & kPageMask), 4);
    SIMUL_RecordFetch(address, word);
    return word;
  }
  std::uint32_t v = 0;
  return SIMUL_BusRead(0, address, 4, 2, &v) < 0 ? 0xFFFFFFFFu : v;
}

int SIMUL_ReadBlock(std::uint8_t* buffer, int bus, std::uint32_t address, std::uint32_t length, int unit) {
  if (unit != 2 && unit != 4) unit = 1;
  const std::uint32_t u = static_cast<std::uint32_t>(unit);
  std::uint32_t i = 0;
  for (; i + u <= length; i += u) {
    std::uint32_t v = 0;
    SIMUL_RefillCallbackBudget();
    if (SIMUL_BusRead(bus, address + i, unit, 0, &v) < 0) return 16;
    StoreBytes(buffer + i, unit, v);
  }
  for (; i < length; ++i) {  // a tail shorter than the unit goes byte by byte
    std::uint32_t v = 0;
    SIMUL_RefillCallbackBudget();
    if (SIMUL_BusRead(bus, address + i, 1, 0, &v) < 0) return 16;
    buffer[i] = static_cast<std::uint8_t>(v);
  }
  return 1;
}

int SIMUL_WriteBlock(const std::uint8_t* source, int bus, std::uint32_t address, std::uint32_t length,
                     int unit) {
  if (unit != 2 && unit != 4) unit = 1;
  const std::uint32_t u = static_cast<std::uint32_t>(unit);
  std::uint32_t i = 0;
  for (; i + u <= length; i += u) {
    SIMUL_RefillCallbackBudget();
    if (SIMUL_BusWrite(bus, address + i, unit, 0, LoadBytes(source + i, unit)) < 0) return 16;
  }
  for (; i < length; ++i) {
    SIMUL_RefillCallbackBudget();
    if (SIMUL_BusWrite(bus, address + i, 1, 0, source[i]) < 0) return 16;
  }
  return 1;
}

void SIMUL_ResetMemory(int) {
  for (Bus& b : g.buses) {
    for (const std::uint32_t n : b.used) b.pages[n].memory.reset();
    b.Prune([](const PageSlot& slot) { return slot.index || slot.entry != 0; });
  }
  g.pageCount = 0;
  ForgetRemembered();
}

std::uint8_t* SIMUL_PlainRamPage(std::uint32_t address) {
  PageSlot* slot = SlotOf(0, address, false);
  // Plain RAM: the default entry over the whole page.
  if (!slot || slot->index || slot->entry != 0) return nullptr;
  return slot->memory ? slot->memory->bytes : nullptr;
}

std::uint32_t SIMUL_MemoryGeneration() { return g_memoryGeneration; }

void SIMUL_SetWriteObserver(SimulWriteObserver observer) { g.writeObserver = observer; }

int SIMUL_MemoryPageCount() { return g.pageCount; }

int SIMUL_BusEntryIndex(int bus, std::uint32_t address) {
  if (bus < 0 || bus >= kSimulBuses) return 0;
  return EntryIndex(bus, address);
}

const BusMapEntry& SIMUL_BusEntry(int bus, std::uint32_t address) {
  return g.entries[static_cast<std::size_t>(SIMUL_BusEntryIndex(bus, address))];
}

void SIMUL_AttachDevice(std::uint32_t start, std::uint32_t end, SimulBusDevice* device) {
  g_devices.push_back(AttachedDevice{start, end, device});
  SIMUL_RebuildCallbackTables();
}

void SIMUL_DetachDevice(SimulBusDevice* device) {
  std::erase_if(g_devices, [device](const AttachedDevice& d) { return d.device == device; });
  SIMUL_RebuildCallbackTables();
}

std::vector<SimulBusConflict> SIMUL_BusConflicts() {
  std::vector<SimulBusConflict> conflicts;
  const auto overlap = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a <= d && c <= b;
  };
  for (const int kind : {SIMUL_KIND_BUS_READ, SIMUL_KIND_BUS_WRITE}) {
    std::vector<const SimulCallback*> inMap;
    for (const SimulCallback* c : SIMUL_CallbacksOf(kind)) {
      if (c->last < c->first) continue;
      SimulBusConflict k;
      k.callback = c;
      bool held = false;
      if (c->bus == 0)
        for (const AttachedDevice& d : g_devices)
          if (!held && overlap(c->first, c->last, d.start, d.end)) {
            held = true;
            k.holderFirst = d.start;
            k.holderLast = d.end;
          }
      for (const SimulCallback* h : inMap)
        if (!held && h->bus == c->bus && overlap(c->first, c->last, h->first, h->last)) {
          held = true;
          k.holder = h;
          k.holderFirst = h->first;
          k.holderLast = h->last;
        }
      if (held)
        conflicts.push_back(k);
      else
        inMap.push_back(c);
    }
  }
  return conflicts;
}

std::string SIMUL_DescribeBusConflict(const SimulBusConflict& k, bool load) {
  // Ranges as the windows show addresses (hexadecimal without a prefix),
  // short enough for the message line.
  const auto range = [](int bus, std::uint32_t first, std::uint32_t last) {
    char text[48];
    std::snprintf(text, sizeof text, "%X--%X", static_cast<unsigned>(first), static_cast<unsigned>(last));
    return bus != 0 ? std::string(text) + " of bus " + std::to_string(bus) : std::string(text);
  };
  const SimulCallback& c = *k.callback;
  const std::string own = std::string(c.write ? "write" : "read") + " callback " + range(c.bus, c.first, c.last);
  const std::string holder = k.holder ? range(k.holder->bus, k.holderFirst, k.holderLast)
                                      : "device at " + range(0, k.holderFirst, k.holderLast);
  if (load) return "SIM.LOAD refused: " + own + " overlaps " + holder;
  return own + " left out: " + (k.holder ? "overlaps " + holder : holder);
}

void SIMUL_RebuildCallbackTables() {
  ClearBusMap();
  try {
    BuildBusMap();
  } catch (const RebuildError& error) {
    // No callback is active until the next rebuild that succeeds.
    ClearBusMap();
    g.conflicts.clear();
    SIMUL_Complain(error.text);
  }
  std::vector<std::uint32_t> list;
  for (SimulHostChannelSource source : g_hostChannelSources) source(list);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  g.hostChannels = std::move(list);
  ForgetRemembered();  // the core takes the new map before it runs on
  WarnLeftOut();
}

int SIMUL_SetPortBit(int port, int width, std::uint32_t value) {
  // Minimal for now: only the CPU pins (-1 to -32), which hold the core's
  // reset and interrupt inputs.
  if (port >= 0 || port < -32 || width < 0 || width > 32) return -1;
  if (width == 0) return 1;
  const int first = -1 - port;
  for (int i = 0; i < width && first + i < 32; ++i) {
    const std::uint32_t bit = 1u << (first + i);
    if ((value >> i) & 1u)
      g.run.interruptInputs |= bit;
    else
      g.run.interruptInputs &= ~bit;
  }
  SIMUL_RecordPortChange();
  return 1;
}

void SIMUL_AddBreakCallback(SimulCallbackFn fn, void* user) { g.breakCallbacks.push_back({fn, user}); }
void SIMUL_AddResetCallback(SimulCallbackFn fn, void* user) { g.resetCallbacks.push_back({fn, user}); }

void SIMUL_CallBreakCallbacks() {
  g.run.running = false;
  g.run.runFlag = 0;
  for (const Callback& c : g.breakCallbacks) c.fn(c.user);
  SIMUL_CallPluginCallbacks(SIMUL_KIND_BREAK);
}

void SIMUL_CallResetCallbacks() {
  for (const Callback& c : g.resetCallbacks) c.fn(c.user);
  SIMUL_CallPluginCallbacks(SIMUL_KIND_RESET);
}

int SIMUL_IsBreakpoint(std::uint32_t address) {
  if (EMU_OnchipPlan().sorted.empty()) return 0;
  return EMU_SimulatorBreakpointHit(address, 0, 0, kBpProgram);
}

// SIMUL_CallGoCallbacks and SIMUL_BeginRunSlice: simul/simslice.cpp.

bool SIMUL_SliceInterrupted(std::uint32_t now) {
  constexpr std::uint32_t kInputCheckMs = 5;
  if (now - g.lastInputCheck < kInputCheckMs) return false;
  g.lastInputCheck = now;
  return OS_EventsPending();
}

void SIMUL_AddHostChannelSource(SimulHostChannelSource source) {
  if (std::find(g_hostChannelSources.begin(), g_hostChannelSources.end(), source) == g_hostChannelSources.end())
    g_hostChannelSources.push_back(source);
}

void SIMUL_HostChannelSpan(std::uint32_t* low, std::uint32_t* high) {
  *low = g.hostChannels.empty() ? 0xFFFFFFFFu : g.hostChannels.front();
  *high = g.hostChannels.empty() ? 0 : g.hostChannels.back();
}

int SIMUL_RegisterTerminalCallback(SimulTerminalCallbackFn fn, void* user, std::uint32_t port) {
  if (!fn) return 0;
  g.terminalCallbacks.push_back({fn, user, port});
  return static_cast<int>(g.terminalCallbacks.size());
}

int SIMUL_NotifyPort(std::uint32_t port, int character) {
  for (const SimulState::TerminalCallback& c : g.terminalCallbacks)
    if (c.port == port) return c.fn(c.user, port, character);
  return SIMUL_CallTerminalCallback(port, character);
}

void SIMUL_SetTerminalEntries(const SimulTerminalEntries& entries) { g_terminalEntries = entries; }

int SIMUL_StateTerminal(std::uint32_t port) {
  return g_terminalEntries.state ? g_terminalEntries.state(port) : 16;
}

int SIMUL_ReadTerminal(std::uint32_t port) { return g_terminalEntries.read ? g_terminalEntries.read(port) : -1; }

int SIMUL_WriteTerminal(std::uint32_t port, int character) {
  return g_terminalEntries.write ? g_terminalEntries.write(port, character) : -1;
}
