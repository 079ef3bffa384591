// Minimal for now: bus 0 is plain RAM in 64 KB pages made on the first
// write; other buses, plug-ins, timers and the trace come later.
#include "simul/simul.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kPageBits = kSimulPageBits;
constexpr std::uint32_t kPageSize = 1u << kPageBits;
constexpr std::uint32_t kPageMask = kPageSize - 1;
constexpr std::size_t kPages = std::size_t{1} << (32 - kPageBits);
// Page blocks carry 8 spare bytes so that a 4-byte access at the last byte
// of a page never leaves the block.
constexpr std::size_t kPageBlock = kPageSize + 8;

struct Page {
  std::uint8_t bytes[kPageBlock];
};

struct Callback {
  SimulCallbackFn fn;
  void* user;
};

struct SimulState {
  // The page table gets its kPages entries when the first page is made: a
  // program state reset (every test case does two) then costs nothing.
  std::vector<std::unique_ptr<Page>> pages;
  int pageCount = 0;
  SimulRunState run;
  std::vector<Callback> breakCallbacks;
  std::vector<Callback> resetCallbacks;
  SimulWriteObserver writeObserver = nullptr;
  bool sliceStarted = false;  // a slice began with the core running
  std::uint32_t lastInputCheck = 0;  // when a slice last looked for display input
  std::vector<std::uint32_t> hostChannels;  // sorted host-channel addresses
  struct TerminalCallback {
    SimulTerminalCallbackFn fn;
    void* user;
    std::uint32_t port;
  };
  std::vector<TerminalCallback> terminalCallbacks;
};
SimulState g;

struct AttachedDevice {
  std::uint32_t start;
  std::uint32_t end;
  SimulBusDevice* device;
};
std::vector<AttachedDevice> g_devices;

AttachedDevice* DeviceAt(std::uint32_t address) {
  for (AttachedDevice& d : g_devices)
    if (address >= d.start && address <= d.end) return &d;
  return nullptr;
}
bool PageHasDevice(std::uint32_t address) {
  const std::uint32_t first = address & ~((1u << kSimulPageBits) - 1);
  const std::uint32_t last = first + ((1u << kSimulPageBits) - 1);
  for (const AttachedDevice& d : g_devices)
    if (d.start <= last && d.end >= first) return true;
  return false;
}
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

void SimulReset() {
  g = SimulState{};
  ++g_memoryGeneration;
}
KvnResetRegistration g_simulReset(SimulReset);

bool Little() { return EMU_IsLittleEndian(); }

Page* PageOf(std::uint32_t address, bool create) {
  if (g.pages.empty()) {
    if (!create) return nullptr;
    g.pages.resize(kPages);
  }
  std::unique_ptr<Page>& p = g.pages[address >> kPageBits];
  if (!p && create) {
    p.reset(new (std::nothrow) Page{});
    if (p) ++g.pageCount;
  }
  return p.get();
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

}  // namespace

SimulRunState& SIMUL_RunState() { return g.run; }

int SIMUL_BusRead(int bus, std::uint32_t address, int width, int kind, std::uint32_t* value) {
  *value = 0;
  if (bus != 0) return -1;
  if (width < 1 || width > 4) width = 1;
  if (AttachedDevice* d = DeviceAt(address)) {
    const int r = d->device->Read(address - d->start, width, value);
    SIMUL_RecordBusAccess(address, *value, kind, width, r < 0);
    return r;
  }
  if (ReadsHostChannel(address, width)) g.run.runFlag = 0;
  if (CrossesPage(address, width)) {
    std::uint8_t b[4] = {};
    for (int i = 0; i < width; ++i) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(i);
      if (const Page* p = PageOf(a, false)) b[i] = p->bytes[a & kPageMask];
    }
    *value = LoadBytes(b, width);
    SIMUL_RecordBusAccess(address, *value, kind, width);
    return 1;
  }
  // Memory that was never written reads as 0.
  if (const Page* p = PageOf(address, false)) *value = LoadBytes(p->bytes + (address & kPageMask), width);
  SIMUL_RecordBusAccess(address, *value, kind, width);
  return 1;
}

int SIMUL_BusWrite(int bus, std::uint32_t address, int width, int kind, std::uint32_t value) {
  if (bus != 0) return -1;
  if (width < 1 || width > 4) width = 1;
  if (AttachedDevice* d = DeviceAt(address)) {
    const int r = d->device->Write(address - d->start, width, value);
    SIMUL_RecordBusAccess(address, value, kind, width, r < 0);
    return r;
  }
  if (CrossesPage(address, width)) {
    std::uint8_t b[4];
    StoreBytes(b, width, value);
    for (int i = 0; i < width; ++i) {
      const std::uint32_t a = address + static_cast<std::uint32_t>(i);
      Page* p = PageOf(a, true);
      if (!p) return -1;
      p->bytes[a & kPageMask] = b[i];
      if (g.writeObserver) g.writeObserver(a, 1);
    }
    SIMUL_RecordBusAccess(address, value, kind, width);
    return 1;
  }
  Page* p = PageOf(address, true);
  if (!p) return -1;
  StoreBytes(p->bytes + (address & kPageMask), width, value);
  if (g.writeObserver) g.writeObserver(address, width);
  SIMUL_RecordBusAccess(address, value, kind, width);
  return 1;
}

std::uint32_t SIMUL_FetchWord(std::uint32_t address) {
  if (const Page* p = PageOf(address, false); p && !CrossesPage(address, 4)) {
    const std::uint32_t word = LoadBytes(p->bytes + (address & kPageMask), 4);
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
    if (SIMUL_BusRead(bus, address + i, unit, 0, &v) < 0) return 16;
    StoreBytes(buffer + i, unit, v);
  }
  for (; i < length; ++i) {  // a tail shorter than the unit goes byte by byte
    std::uint32_t v = 0;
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
  for (; i + u <= length; i += u)
    if (SIMUL_BusWrite(bus, address + i, unit, 0, LoadBytes(source + i, unit)) < 0) return 16;
  for (; i < length; ++i)
    if (SIMUL_BusWrite(bus, address + i, 1, 0, source[i]) < 0) return 16;
  return 1;
}

void SIMUL_ResetMemory(int) {
  // Up to the last page held.
  for (auto it = g.pages.begin(); g.pageCount > 0 && it != g.pages.end(); ++it)
    if (*it) {
      it->reset();
      --g.pageCount;
    }
  g.pageCount = 0;
  ++g_memoryGeneration;
}

std::uint8_t* SIMUL_PlainRamPage(std::uint32_t address) {
  if (PageHasDevice(address)) return nullptr;
  Page* p = PageOf(address, false);
  return p ? p->bytes : nullptr;
}

std::uint32_t SIMUL_MemoryGeneration() { return g_memoryGeneration; }

void SIMUL_SetWriteObserver(SimulWriteObserver observer) { g.writeObserver = observer; }

int SIMUL_MemoryPageCount() { return g.pageCount; }

void SIMUL_AttachDevice(std::uint32_t start, std::uint32_t end, SimulBusDevice* device) {
  g_devices.push_back(AttachedDevice{start, end, device});
  ++g_memoryGeneration;  // decoded pages of the range are no plain RAM any more
}

void SIMUL_DetachDevice(SimulBusDevice* device) {
  std::erase_if(g_devices, [device](const AttachedDevice& d) { return d.device == device; });
  ++g_memoryGeneration;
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

void SIMUL_CallGoCallbacks() {
  g.run.running = true;
  g.run.runFlag = 1;
  SIMUL_CallPluginCallbacks(SIMUL_KIND_GO);
}

std::uint32_t SIMUL_BeginRunSlice() {
  if (!g.run.running) return 0;
  std::uint32_t slice = SCR_UpdatePeriod();
  if (slice == 0) slice = 10;
  // The slice ends when an idle handler is due (a sampler's next sample),
  // so that it runs on time while the core runs.
  const std::uint64_t due = SYS_NextIdleDue();
  if (due != kNoIdleDue) {
    const std::uint64_t us = OS_GetMicros64();
    const std::uint64_t left = due > us ? (due - us + 999) / 1000 : 1;
    slice = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left, 1, slice));
  }
  g.run.runFlag = 1;
  g.sliceStarted = true;
  return OS_GetTimeMs() + slice;
}

bool SIMUL_SliceInterrupted(std::uint32_t now) {
  constexpr std::uint32_t kInputCheckMs = 5;
  if (now - g.lastInputCheck < kInputCheckMs) return false;
  g.lastInputCheck = now;
  return OS_EventsPending();
}

void SIMUL_PaceRealTime() {
  // The simulation runs as fast as it can: after a slice in which the core
  // ran, the main loop refreshes the windows and the target state at once,
  // which starts the next slice (or shows the stop) without a pause.
  if (g.sliceStarted) SYS_RequestUpdate();
  g.sliceStarted = false;
}

void SIMUL_AddHostChannelSource(SimulHostChannelSource source) {
  if (std::find(g_hostChannelSources.begin(), g_hostChannelSources.end(), source) == g_hostChannelSources.end())
    g_hostChannelSources.push_back(source);
}

void SIMUL_RebuildCallbackTables() {
  std::vector<std::uint32_t> list;
  for (SimulHostChannelSource source : g_hostChannelSources) source(list);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  g.hostChannels = std::move(list);
  ++g_memoryGeneration;  // the core takes the new addresses before it runs on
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
