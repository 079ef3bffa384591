// Simulator plug-ins: loading and unloading, the registered callbacks and
// the services of the table that are not those of time and timers.
#include "simul/simplugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/area.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "simul/dllbind.h"
#include "simul/simrec.h"
#include "simul/simslice.h"
#include "simul/simtime.h"
#include "simul/simul.h"

// A file a plug-in opened.
struct SimulFile {
  // The plug-in that was initialising when the file was opened; RemoveOwned closes and drops the
  // file with it.
  SimulPlugin* owner = nullptr;
  int flags = 0;
  BufferedFile* file = nullptr;
  std::string name;
};

namespace {

// The largest block SIMUL_Alloc hands out: a plug-in asking for more gets
// "out of memory" instead of the host's memory.
constexpr int kMaxAllocation = 256 * 1024 * 1024;
// Port bits the port image may hold (CPU pins 0 to 31, port p at p + 32).
constexpr int kPortBits = 65536;

// make_unique that answers null when the host is out of memory: a plug-in's
// request must not end the program.
template <class T>
std::unique_ptr<T> TryMake() {
  try {
    return std::make_unique<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
std::unique_ptr<std::uint8_t[]> TryMakeBytes(std::size_t count) {
  try {
    return std::make_unique<std::uint8_t[]>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The plug-in holds the address of bytes. The vector may move its MemoryBlock entries when it
// grows, but the bytes themselves stay in place.
struct MemoryBlock {
  SimulPlugin* owner = nullptr;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The plug-in state sits in one object so that PluginReset can replace it as a whole. Callbacks
// and files are held through unique_ptr because plug-ins keep their addresses as ids, which must
// survive the growth of the vectors.
struct PluginState {
  std::vector<std::unique_ptr<SimulPlugin>> plugins;  // newest first
  std::vector<std::unique_ptr<SimulCallback>> callbacks;  // registration order
  std::vector<MemoryBlock> blocks;
  std::vector<std::unique_ptr<SimulFile>> files;
  // Set while SIMUL_LoadPlugin brings a plug-in in, null otherwise. Registration, SIMUL_Alloc and
  // SIMUL_OpenFile require it and take the owner from it; the memory, port and stall services
  // refuse to run while it is set.
  SimulPlugin* inInit = nullptr;
  int printArea = 0;
  std::vector<std::uint8_t> ports;  // bits of the ports from 0 on, one per byte
  bool busMapStale = false;         // a bus callback was moved
  // The port-callback index: for every first bit b and width w (1 to 64)
  // of the bits below portCells.size() / 64 the list (in listPool, 0 the
  // empty list) of the port-change callbacks whose bits overlap b to
  // b + w - 1, in registration order.
  std::vector<std::uint32_t> portCells;
  // The 1 is a size: the pool starts with one empty list, at the index 0 that fresh cells hold.
  std::vector<std::vector<SimulCallback*>> listPool{1};
};
PluginState g;

// Plug-ins receive the address of this object, so its contents are changed in place.
SimulApiTable g_table{};

// Closes handles but leaves their pointers in the lists, so the caller has to drop the lists next.
// No exit callbacks run.
void CloseLibraries() {
  for (auto& p : g.plugins)
    if (p->library) DLL_Close(p->library);
  for (auto& f : g.files)
    if (f->file && FILE_IsOpen(f->file)) FILE_Close(f->file);
}

// The handles have to be closed before g is replaced, because g holds the record of them. The
// service pointers in g_table stay; only the header is zeroed.
void PluginReset() {
  CloseLibraries();
  g = PluginState{};
  std::memset(g_table.header, 0, sizeof g_table.header);
  SIMUL_LockCommands(1);
}
KvnResetRegistration g_pluginReset(PluginReset);

// The braces zero the whole record, so fields that a kind of callback does not fill reach the
// plug-in as 0.
SimulCallbackStruct Record(int kind) {
  SimulCallbackStruct r{};
  r.kind = static_cast<std::uint32_t>(kind);
  r.time = static_cast<std::uint64_t>(SIMUL_Now());
  return r;
}

// Removes what the plug-in owns from the lists (without exit callbacks).
void RemoveOwned(SimulPlugin* p) {
  // Timers are stopped while their callback records still exist, as the next line frees them.
  for (const auto& c : g.callbacks)
    if (c->owner == p && c->kind == SIMUL_KIND_TIMER) SIMUL_StopTimer(c.get());
  std::erase_if(g.callbacks, [p](const auto& c) { return c->owner == p; });
  // Dropping the SimulFile record does not close the underlying file, so that is done first.
  for (auto& f : g.files)
    if (f->owner == p && f->file && FILE_IsOpen(f->file)) FILE_Close(f->file);
  std::erase_if(g.files, [p](const auto& f) { return f->owner == p; });
  std::erase_if(g.blocks, [p](const MemoryBlock& b) { return b.owner == p; });
  // The port index holds raw pointers to callbacks, some of which may just have been freed.
  SIMUL_RebuildPortCallbacks();
}

// ---- Registration ----------------------------------------------------------------

SimulCallback* Register(int kind, const char* service, SimulCallbackFunction fn, void* user) {
  // The owner of a callback is the plug-in in initialisation, so outside it there would be none
  // and RemoveOwned could not find the callback. The returned address is the id the plug-in later
  // uses, and it is null after a refusal.
  if (!g.inInit) {
    SIMUL_Complain(std::string(service) + " called from outside SIMUL_Init");
    return nullptr;
  }
  auto c = TryMake<SimulCallback>();
  if (!c) {
    SIMUL_Complain(std::string(service) + " out of memory");
    return nullptr;
  }
  c->kind = kind;
  c->owner = g.inInit;
  c->fn = fn;
  c->user = user;
  g.callbacks.push_back(std::move(c));
  return g.callbacks.back().get();
}

// Plug-ins pass 32-bit and 64-bit values by address; a null address counts as 0.
std::uint32_t Word(const std::uint32_t* p) { return p ? *p : 0; }
std::uint64_t Word64(const std::uint64_t* p) { return p ? *p : 0; }

// ---- Services ----------------------------------------------------------------------

void SvcPrintf(SimulApiTable*, const char* format, va_list args) { SIMUL_PrintText(SIMUL_FormatText(format, args)); }
// A plug-in's warning goes through SIMUL_Complain, so it also calls the break callbacks, unlike
// SIMUL_Printf.
void SvcWarning(SimulApiTable*, const char* format, va_list args) { SIMUL_Complain(SIMUL_FormatText(format, args)); }
void SvcStop(SimulApiTable*) { SIMUL_CallBreakCallbacks(); }
void SvcClearPinUpdate(SimulApiTable*) { SIMUL_RunState().runFlag = 0; }

void* SvcAlloc(SimulApiTable*, int size) {
  if (!g.inInit) {
    SIMUL_Complain("SIMUL_Alloc called from outside SIMUL_Init");
    return nullptr;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  // A size of 0 still yields a block of one byte, so that null keeps meaning refusal. Negative and
  // oversized requests leave bytes null and fall into the complaint below. The memory comes
  // zeroed.
  if (size >= 0 && size <= kMaxAllocation)
    bytes = TryMakeBytes(static_cast<std::size_t>(std::max(size, 1)));
  if (!bytes) {
    SIMUL_Complain("SIMUL_Alloc out of memory");
    return nullptr;
  }
  g.blocks.push_back(MemoryBlock{g.inInit, std::move(bytes)});
  return g.blocks.back().bytes.get();
}

// May be called at any time. An address that is not in the list is ignored, so freeing a block
// twice does nothing.
void SvcFree(SimulApiTable*, void* block) {
  if (!block) return;
  std::erase_if(g.blocks, [block](const MemoryBlock& b) { return b.bytes.get() == block; });
}

SimulCallback* SvcRegisterCommand(SimulApiTable*, SimulCallbackFunction fn, void* user, int valueWidth) {
  SimulCallback* c = Register(SIMUL_KIND_COMMAND, "SIMUL_RegisterCommandCallback", fn, user);
  // wide records that the plug-in works with values larger than 4 bytes.
  if (c) c->wide = valueWidth > 4;
  return c;
}
SimulCallback* SvcRegisterReset(SimulApiTable*, SimulCallbackFunction fn, void* user) {
  return Register(SIMUL_KIND_RESET, "SIMUL_RegisterResetCallback", fn, user);
}
SimulCallback* SvcRegisterExit(SimulApiTable*, SimulCallbackFunction fn, void* user) {
  return Register(SIMUL_KIND_EXIT, "SIMUL_RegisterExitCallback", fn, user);
}
SimulCallback* SvcRegisterTimer(SimulApiTable*, SimulCallbackFunction fn, void* user) {
  return Register(SIMUL_KIND_TIMER, "SIMUL_RegisterTimerCallback", fn, user);
}
SimulCallback* SvcRegisterTerminal(SimulApiTable*, SimulCallbackFunction fn, void* user, int terminal) {
  SimulCallback* c = Register(SIMUL_KIND_TERMINAL, "SIMUL_RegisterTerminalCallback", fn, user);
  if (c) c->terminal = terminal;
  return c;
}
SimulCallback* SvcRegisterGo(SimulApiTable*, SimulCallbackFunction fn, void* user) {
  return Register(SIMUL_KIND_GO, "SIMUL_RegisterGoCallback", fn, user);
}
SimulCallback* SvcRegisterBreak(SimulApiTable*, SimulCallbackFunction fn, void* user) {
  return Register(SIMUL_KIND_BREAK, "SIMUL_RegisterBreakCallback", fn, user);
}

SimulCallback* RegisterBus(bool write, const char* service, SimulCallbackFunction fn, void* user, int bus,
                           const std::uint32_t* first, const std::uint32_t* last, int valueWidth) {
  // The range is not checked for overlaps here; SIMUL_LoadPlugin does that once the plug-in's
  // entry has returned.
  SimulCallback* c = Register(write ? SIMUL_KIND_BUS_WRITE : SIMUL_KIND_BUS_READ, service, fn, user);
  if (!c) return nullptr;
  c->write = write;
  c->bus = bus & 255;
  c->first = Word(first);
  c->last = Word(last);
  c->wide = valueWidth > 4;
  return c;
}
SimulCallback* SvcRegisterBusRead(SimulApiTable*, SimulCallbackFunction fn, void* user, int bus,
                                  const std::uint32_t* first, const std::uint32_t* last, int valueWidth) {
  return RegisterBus(false, "SIMUL_RegisterBusReadCallback", fn, user, bus, first, last, valueWidth);
}
SimulCallback* SvcRegisterBusWrite(SimulApiTable*, SimulCallbackFunction fn, void* user, int bus,
                                   const std::uint32_t* first, const std::uint32_t* last, int valueWidth) {
  return RegisterBus(true, "SIMUL_RegisterBusWriteCallback", fn, user, bus, first, last, valueWidth);
}

int SvcRelocateBus(SimulApiTable*, SimulCallback* id, int bus, const std::uint32_t* first,
                   const std::uint32_t* last) {
  // The id must be a bus callback of this table: anything else is no id.
  const auto known = std::find_if(g.callbacks.begin(), g.callbacks.end(), [id](const auto& c) {
    // The id is only compared as an address and the kind is read from the table's own entry, so a
    // stray pointer from a plug-in is not followed.
    return c.get() == id && (c->kind == SIMUL_KIND_BUS_READ || c->kind == SIMUL_KIND_BUS_WRITE);
  });
  if (!id || known == g.callbacks.end()) {
    SIMUL_Complain("SIM_RelocateBus with zero id");
    return 1;
  }
  id->bus = bus & 255;
  id->first = Word(first);
  id->last = Word(last);
  // The map is not rebuilt here; the flag waits until SIMUL_TakeBusMapRebuild hands it on.
  g.busMapStale = true;
  SIMUL_RunState().runFlag = 0;
  return 1;
}

SimulCallback* SvcRegisterPortChange(SimulApiTable*, SimulCallbackFunction fn, void* user, int port, int width,
                                     int valueWidth) {
  // Register makes the same test, but without this one a call from outside would get a complaint
  // about width or offset first.
  if (!g.inInit) {
    SIMUL_Complain("SIMUL_RegisterPortChangeCallback called from outside SIMUL_Init");
    return nullptr;
  }
  // Widths of 33 to 64 need a plug-in with 64-bit values, since old and new bits would not fit the
  // narrow record.
  if (width < 1 || width > 64 || (width > 32 && valueWidth <= 4)) {
    SIMUL_Complain("SIMUL_RegisterPortChangeCallback width out of range");
    return nullptr;
  }
  // Port -1 is image bit 0, port -32 is bit 31 and port 0 is bit 32. The 64-bit arithmetic keeps
  // extreme port numbers from overflowing before the range test: port 65503 with width 1 just
  // fits, 65504 does not.
  const std::int64_t firstBit = port < 0 ? -1 - static_cast<std::int64_t>(port) : std::int64_t{port} + 32;
  if (port < -32 || firstBit + width > kPortBits) {
    SIMUL_Complain("SIMUL_RegisterPortChangeCallback offset out of range");
    return nullptr;
  }
  SimulCallback* c = Register(SIMUL_KIND_PORT_CHANGE, "SIMUL_RegisterPortChangeCallback", fn, user);
  if (!c) return nullptr;
  c->firstBit = static_cast<int>(firstBit);
  c->width = width;
  c->wide = valueWidth > 4;
  return c;
}

// ---- Clocks, time and timers ----------------------------------------------------------

std::uint64_t Store64(std::uint64_t* result, std::uint64_t v) {
  // The value goes out both ways, through the pointer when there is one and as the return value.
  if (result) *result = v;
  return v;
}
std::uint64_t SvcGetClockFrequency(SimulApiTable*, int clock, std::uint64_t* result) {
  return Store64(result, SIMUL_ClockFrequency(clock));
}
void SvcSetClockFrequency(SimulApiTable*, int clock, const std::uint64_t* frequency) {
  SIMUL_SetClockFrequencyInternal(clock, Word64(frequency));
}
std::uint64_t SvcGetClockPeriod(SimulApiTable*, int clock, std::uint64_t* result) {
  return Store64(result, SIMUL_ClockPeriod(clock));
}
void SvcSetClockPeriod(SimulApiTable*, int clock, const std::uint64_t* period) {
  SIMUL_SetClockPeriodInternal(clock, Word64(period));
}
std::uint64_t SvcGetTime(SimulApiTable*, std::uint64_t* result) {
  return Store64(result, static_cast<std::uint64_t>(SIMUL_Now()));
}
std::uint64_t SvcGetClockCycle(SimulApiTable*, int clock, std::uint64_t* result) {
  return Store64(result, SIMUL_ClockCycle(clock));
}
void SvcStall(SimulApiTable*, int mode, const std::uint64_t* time) {
  // The initialisation test comes first, so a call from SIMUL_Init gets that text even though the
  // core is stopped too.
  if (g.inInit) return SIMUL_Complain("SIMUL_Stall called from SIMUL_Init");
  if (!SIMUL_RunState().running) return SIMUL_Complain("SIMUL_Stall called while stopped");
  SIMUL_Stall(mode, Word64(time));
}
// A timer id must be a timer of this table.
bool IsTimer(const SimulCallback* timer) {
  // Looks the address up in the table rather than reading through it, so a freed or made-up id
  // ends in a complaint and not in a bad access.
  return timer && std::any_of(g.callbacks.begin(), g.callbacks.end(), [timer](const auto& c) {
           return c.get() == timer && c->kind == SIMUL_KIND_TIMER;
         });
}
void SvcStartTimer(SimulApiTable*, SimulCallback* timer, int mode, const std::uint64_t* time) {
  if (!IsTimer(timer)) return SIMUL_Complain("SIMUL_StartTimer called with zero timer id");
  SIMUL_StartTimer(timer, mode, Word64(time));
}
void SvcStopTimer(SimulApiTable*, SimulCallback* timer) {
  if (!IsTimer(timer)) return SIMUL_Complain("SIMUL_StopTimer called with zero timer id");
  SIMUL_StopTimer(timer);
}
void SvcStopAllTimers(SimulApiTable*) { SIMUL_StopAllTimers(); }

// ---- Memory ---------------------------------------------------------------------------------

// The checks of the plug-in's memory services: -1 when refused.
bool MemoryRefused(const char* initText, const char* stoppedText, int timed) {
  if (g.inInit) {
    SIMUL_Complain(initText);
    return true;
  }
  // An untimed access is allowed while the core is stopped; a timed one needs it running.
  if (timed && !SIMUL_RunState().running) {
    SIMUL_Complain(stoppedText);
    return true;
  }
  return false;
}
// Plug-ins give widths in bits and the bus functions take bytes: 32 becomes 4.
int Bytes(int widthBits) { return widthBits / 8; }

// A timed access takes the wait cycles of its bus-map entry (or what its
// callback answers) and runs the timers it passes.
int SvcReadMemory(SimulApiTable*, int bus, const std::uint32_t* address, int width, int timed,
                  std::uint32_t* result) {
  if (MemoryRefused("SIMUL_ReadMemory called from SIMUL_Init", "SIMUL_ReadMemory called while stopped", timed))
    return -1;
  std::uint32_t v = 0;
  // The result is stored even when the access fails; v starts at 0, so the plug-in does not see
  // leftover data unless the bus call supplies some.
  const int r = SIMUL_BusRead(bus & 255, Word(address), Bytes(width), timed ? 8 : 0, &v);
  if (result) *result = v;
  return r;
}
int SvcGetMemory(SimulApiTable*, int bus, const std::uint32_t* address, int width, int timed,
                 std::uint64_t* result) {
  if (MemoryRefused("SIMUL_GetMemory called from SIMUL_Init", "SIMUL_ReadMemory called while stopped", timed))
    return -1;
  // The bus read yields 32 bits, so the upper half of the 64-bit result is 0.
  std::uint32_t v = 0;
  const int r = SIMUL_BusRead(bus & 255, Word(address), Bytes(width), timed ? 8 : 0, &v);
  if (result) *result = v;
  return r;
}
int SvcWriteMemory(SimulApiTable*, int bus, const std::uint32_t* address, int width, int timed,
                   const std::uint32_t* value) {
  // Both write services share their texts.
  if (MemoryRefused("SIMUL_SetMemory called from SIMUL_Init", "SIMUL_WriteMemory called while stopped", timed))
    return -1;
  const int r = SIMUL_BusWrite(bus & 255, Word(address), Bytes(width), timed ? 9 : 0, Word(value));
  return r;
}

// ---- Ports ----------------------------------------------------------------------------------

// Bit b of the port image: the CPU pins (bits 0 to 31) are the core's
// inputs, the ports from bit 32 on the plug-ins' image.
int PortBit(int b) {
  if (b < 32) return (SIMUL_RunState().interruptInputs >> b) & 1u;
  const std::size_t i = static_cast<std::size_t>(b - 32);
  // g.ports grows only as far as the highest bit written, and a bit beyond it reads as 0.
  return i < g.ports.size() ? g.ports[i] : 0;
}

// The width bits of the image from bit first on.
std::uint64_t RangeBits(std::int64_t first, int width) {
  // Image bit first lands in bit 0 of the result; bits past the end of the image read as 0.
  std::uint64_t v = 0;
  for (int i = 0; i < width && i < 64; ++i)
    if (first + i < kPortBits && PortBit(static_cast<int>(first + i))) v |= std::uint64_t{1} << i;
  return v;
}

// Negative ports count downwards while image bits count upwards: port -3 is bit 2, port -4 is bit
// 3, port 5 is bit 37. A 2-bit access at port -3 thus covers ports -3 and -4.
std::int64_t FirstBit(int port) { return port < 0 ? -1 - std::int64_t{port} : std::int64_t{port} + 32; }

int GetPort(int port, int width, int maximum, std::uint64_t* value) {
  if (g.inInit) {
    SIMUL_Complain("SIMUL_GetPort called from SIMUL_Init");
    return -1;
  }
  // Width 0 is accepted and gives the value 0.
  if (port < -32 || width < 0 || width > maximum) return -1;
  *value = RangeBits(FirstBit(port), width);
  return 1;
}
int SvcGetPort(SimulApiTable*, int port, int width, std::uint32_t* result) {
  std::uint64_t v = 0;
  const int r = GetPort(port, width, 32, &v);
  // The plug-in's variable keeps its old content when the read is refused.
  if (r == 1 && result) *result = static_cast<std::uint32_t>(v);
  return r;
}
int SvcGetPortWide(SimulApiTable*, int port, int width, std::uint64_t* result) {
  std::uint64_t v = 0;
  const int r = GetPort(port, width, 64, &v);
  if (r == 1 && result) *result = v;
  return r;
}

int SetPort(int port, int width, int maximum, std::uint64_t value) {
  if (port < 0) SIMUL_RunState().runFlag = 2;  // the core re-reads its pins
  if (port < -32) return -1;
  const std::int64_t first = FirstBit(port);
  // This bound also limits how far g.ports can grow, to 65504 entries.
  if (first + width > kPortBits) {
    SIMUL_Complain("SIMUL_SetPort out of memory");
    return -1;
  }
  // Past these two tests width is 1 to maximum, which the cell index below needs: width - 1 would
  // wrap for 0.
  if (width < 0 || width > maximum) return -1;
  if (width == 0) return 1;
  // The port-change callbacks whose bits overlap the written ones, in
  // registration order, with the bits of their ranges before the write.
  struct Watch {
    SimulCallback* callback;
    std::uint64_t old;
  };
  // The old bits must be collected before the loop that writes, or no change could be detected.
  // The list is local, so a callback that sets ports itself gets its own.
  std::vector<Watch> watches;
  // Each first bit has 64 cells, one per width: port 0 with width 8 gives 32 * 64 + 7 = 2055. An
  // index past the end means that no callback watches bits that high.
  const std::size_t cell = static_cast<std::size_t>(first) * 64 + static_cast<std::size_t>(width - 1);
  if (cell < g.portCells.size())
    for (SimulCallback* c : g.listPool[g.portCells[cell]]) watches.push_back({c, RangeBits(c->firstBit, c->width)});
  for (int i = 0; i < width; ++i) {
    const std::int64_t b = first + i;
    const int bit = static_cast<int>((value >> i) & 1u);
    if (b < 32) {
      // SIMUL_SetPortBit takes a port number, so the image bit is turned back: bit 3 is port -4.
      SIMUL_SetPortBit(-1 - static_cast<int>(b), 1, static_cast<std::uint32_t>(bit));
    } else {
      const std::size_t at = static_cast<std::size_t>(b - 32);
      if (at >= g.ports.size()) g.ports.resize(at + 1, 0);
      g.ports[at] = static_cast<std::uint8_t>(bit);
    }
  }
  SIMUL_RecordPortChange();
  if (watches.empty()) return 1;
  // One callback is taken from the budget for the whole walk. When that is refused the answer is
  // -1, although the bits are already written.
  if (!SIMUL_TakeCallback()) return -1;
  for (const Watch& w : watches) {
    SimulCallback* c = w.callback;
    // Read afresh for each callback, because an earlier one in the walk may have set ports itself.
    const std::uint64_t now = RangeBits(c->firstBit, c->width);
    // The walk ends at the first callback whose bits stayed as they were.
    if (now == w.old) break;
    SimulCallbackStruct r = Record(SIMUL_KIND_PORT_CHANGE);
    if (c->wide) {
      r.portWide.newValue = now;
      r.portWide.oldValue = w.old;
    } else {
      r.port.newValue = static_cast<std::uint32_t>(now);
      r.port.oldValue = static_cast<std::uint32_t>(w.old);
    }
    const int result = c->fn ? c->fn(&g_table, &r, c->user) : 0;
    // A negative answer ends the walk and becomes the result of the write; later callbacks are not
    // told.
    if (result < 0) return result;
  }
  return 1;
}
int SvcSetPort(SimulApiTable*, int port, int width, const std::uint32_t* value) {
  // The refusal sits in the two services and not in SetPort, which the simulator also uses through
  // SIMUL_SetPortInternal and SIMUL_SetPortList.
  if (g.inInit) {
    SIMUL_Complain("SIMUL_SetPort called from SIMUL_Init");
    return -1;
  }
  return SetPort(port, width, 32, Word(value));
}
int SvcSetPortWide(SimulApiTable*, int port, int width, const std::uint64_t* value) {
  if (g.inInit) {
    SIMUL_Complain("SIMUL_SetPort called from SIMUL_Init");
    return -1;
  }
  return SetPort(port, width, 64, Word64(value));
}

// ---- Shared resource -------------------------------------------------------------------------

int SvcCreateShared(SimulApiTable*, int size) { return SIMUL_CreateSharedResource(size); }
int SvcReadShared(SimulApiTable*, int offset, int length, void* destination) {
  return SIMUL_ReadSharedResource(offset, length, destination);
}
int SvcWriteShared(SimulApiTable*, int offset, int length, const void* source) {
  return SIMUL_WriteSharedResource(offset, length, source);
}

// ---- Files ----------------------------------------------------------------------------------

bool IsFile(const SimulFile* file) {
  // A plug-in's file id is checked against the list by address, so a closed file is recognised as
  // unknown without being touched.
  return file && std::any_of(g.files.begin(), g.files.end(), [file](const auto& f) { return f.get() == file; });
}

SimulFile* SvcOpenFile(SimulApiTable*, const char* name, int flags) {
  if (!g.inInit) {
    SIMUL_Complain("SIMUL_OpenFile called from outside SIMUL_Init");
    return nullptr;
  }
  if (!name || std::strlen(name) >= kPathMax) return nullptr;
  std::uint32_t code = 0x40;
  // The first match wins: 0x10 without 0x20 goes before 2, and 2 before 1. With both 0x10 and 0x20
  // set, the choice falls to the lower flags.
  if ((flags & 0x30) == 0x10)
    code = 0x57;
  else if (flags & 2)
    code = 0x43;
  else if (flags & 1)
    code = 0x41;
  std::uint32_t mode = code << 24;
  // Each code has bit 0x40000000 set, so the addition carries into bit 31. Flags 0x102 give
  // 0x43000000, then 0x83000000, and the masking below leaves that bit in place, whereas flags 2
  // end as 0x03000000 before kFileRead is added.
  if (flags & 0x100) mode += 0x40000000u;
  // The code's bit 0x40000000 selects the binary files of this file layer
  // (its default); every code opens for reading.
  mode = (mode & ~0x40000000u) | kFileRead;
  BufferedFile* file = FILE_Open(name, mode);
  if (!file) return nullptr;
  auto f = TryMake<SimulFile>();
  if (!f) {
    // Without a record nothing would refer to the open file any more, so it is closed at once.
    FILE_Close(file);
    SIMUL_Complain("SIMUL_OpenFile out of memory");
    return nullptr;
  }
  f->owner = g.inInit;
  f->flags = flags;
  f->file = file;
  f->name = name;
  // Flag 0x20 starts the file at its end.
  if (flags & 0x20) FILE_SetPosition(file, static_cast<std::int32_t>(FILE_GetLength(file)));
  g.files.push_back(std::move(f));
  return g.files.back().get();
}

void SvcCloseFile(SimulApiTable*, SimulFile* file) {
  // The record is erased below, so closing the same file a second time fails this test and does
  // nothing.
  if (!IsFile(file)) return;
  if (file->file && FILE_IsOpen(file->file)) FILE_Close(file->file);
  std::erase_if(g.files, [file](const auto& f) { return f.get() == file; });
}
int SvcReadFile(SimulApiTable*, SimulFile* file, void* buffer, int count) {
  if (!IsFile(file) || !buffer || count < 0) return -1;
  return static_cast<int>(FILE_Read(file->file, buffer, count));
}
int SvcWriteFile(SimulApiTable*, SimulFile* file, const void* buffer, int count) {
  if (!IsFile(file) || !buffer || count < 0) return -1;
  return static_cast<int>(FILE_Write(file->file, buffer, count));
}
int SvcReadLineFile(SimulApiTable*, SimulFile* file, char* buffer, int size) {
  if (!IsFile(file) || !buffer || size < 1) return -1;
  // One byte stays for the terminating zero.
  buffer[size - 1] = '\0';
  const long n = FILE_ReadLine(file->file, buffer, size - 1);
  return static_cast<int>(n);
}
int SvcWriteLineFile(SimulApiTable*, SimulFile* file, const char* text) {
  if (!IsFile(file) || !text) return -1;
  return static_cast<int>(FILE_WriteLine(file->file, text));
}
int SvcSeekFile(SimulApiTable*, SimulFile* file, int offset, int origin) {
  if (!IsFile(file)) return -1;
  // The sum is made in 64 bits so that a large offset cannot overflow. A target below 0 or above
  // 0x7FFFFFFF is refused before the file position is moved.
  std::int64_t position = 0;
  switch (origin) {
    case 0: position = offset; break;
    case 1: position = std::int64_t{FILE_Tell(file->file)} + offset; break;
    case 2: position = std::int64_t{FILE_GetLength(file->file)} + offset; break;
    default: return -1;
  }
  if (position < 0 || position > 0x7FFFFFFF) return -1;
  return static_cast<int>(FILE_SetPosition(file->file, static_cast<std::int32_t>(position)));
}

// ---- Terminals --------------------------------------------------------------------------------

int SvcReadTerminal(SimulApiTable*, int n) { return SIMUL_ReadTerminal(static_cast<std::uint32_t>(n)); }
int SvcWriteTerminal(SimulApiTable*, int n, int ch) {
  return SIMUL_WriteTerminal(static_cast<std::uint32_t>(n), ch);
}
int SvcStateTerminal(SimulApiTable*, int n) { return SIMUL_StateTerminal(static_cast<std::uint32_t>(n)); }

SimulApiTable MakeTable() {
  // The braces zero the table, so its header starts at 0 until SIMUL_Reset fills it.
  SimulApiTable t{};
  t.SIMUL_Printf = &SvcPrintf;
  t.SIMUL_Warning = &SvcWarning;
  t.SIMUL_Stop = &SvcStop;
  t.SIMUL_ClearPinUpdate = &SvcClearPinUpdate;
  t.SIMUL_Alloc = &SvcAlloc;
  t.SIMUL_Free = &SvcFree;
  t.SIMUL_RegisterCommandCallback = &SvcRegisterCommand;
  t.SIMUL_RegisterResetCallback = &SvcRegisterReset;
  t.SIMUL_RegisterExitCallback = &SvcRegisterExit;
  t.SIMUL_GetClockFrequency = &SvcGetClockFrequency;
  t.SIMUL_SetClockFrequency = &SvcSetClockFrequency;
  t.SIMUL_GetClockPeriod = &SvcGetClockPeriod;
  t.SIMUL_SetClockPeriod = &SvcSetClockPeriod;
  t.SIMUL_GetTime = &SvcGetTime;
  t.SIMUL_GetClockCycle = &SvcGetClockCycle;
  t.SIMUL_Stall = &SvcStall;
  t.SIMUL_StartTimer = &SvcStartTimer;
  t.SIMUL_StopTimer = &SvcStopTimer;
  t.SIMUL_StopAllTimers = &SvcStopAllTimers;
  t.SIMUL_RegisterTimerCallback = &SvcRegisterTimer;
  t.SIMUL_ReadMemory = &SvcReadMemory;
  t.SIMUL_GetMemory = &SvcGetMemory;
  t.SIMUL_WriteMemory = &SvcWriteMemory;
  // Two entries of the table lead to the same function, which is why its complaints name both
  // services.
  t.SIMUL_SetMemory = &SvcWriteMemory;
  t.SIMUL_RegisterBusReadCallback = &SvcRegisterBusRead;
  t.SIMUL_RegisterBusWriteCallback = &SvcRegisterBusWrite;
  t.SIM_RelocateBus = &SvcRelocateBus;
  t.SIMUL_GetPort = &SvcGetPort;
  t.SIMUL_GetPortWide = &SvcGetPortWide;
  t.SIMUL_SetPort = &SvcSetPort;
  t.SIMUL_SetPortWide = &SvcSetPortWide;
  t.SIMUL_RegisterPortChangeCallback = &SvcRegisterPortChange;
  t.SIMUL_CreateSharedResource = &SvcCreateShared;
  t.SIMUL_ReadSharedResource = &SvcReadShared;
  t.SIMUL_WriteSharedResource = &SvcWriteShared;
  t.SIMUL_OpenFile = &SvcOpenFile;
  t.SIMUL_CloseFile = &SvcCloseFile;
  t.SIMUL_ReadFile = &SvcReadFile;
  t.SIMUL_WriteFile = &SvcWriteFile;
  t.SIMUL_ReadLineFile = &SvcReadLineFile;
  t.SIMUL_WriteLineFile = &SvcWriteLineFile;
  t.SIMUL_SeekFile = &SvcSeekFile;
  t.SIMUL_ReadTerminal = &SvcReadTerminal;
  t.SIMUL_WriteTerminal = &SvcWriteTerminal;
  t.SIMUL_StateTerminal = &SvcStateTerminal;
  t.SIMUL_RegisterTerminalCallback = &SvcRegisterTerminal;
  t.SIMUL_RegisterGoCallback = &SvcRegisterGo;
  t.SIMUL_RegisterBreakCallback = &SvcRegisterBreak;
  return t;
}

// Fills the table during static initialisation, after g_table, which is defined earlier in this
// file. Static objects elsewhere cannot count on it being ready.
struct TableInit {
  TableInit() { g_table = MakeTable(); }
} g_tableInit;

}  // namespace

SimulApiTable& SIMUL_ApiTable() { return g_table; }

void SIMUL_RebuildPortCallbacks() {
  // Starts from nothing and adds the callbacks one by one in registration order, so every list
  // comes out in that order. Has to run again whenever a port callback is added or freed.
  g.portCells.clear();
  g.listPool.assign(1, {});
  try {
    for (const auto& c : g.callbacks) {
      if (c->kind != SIMUL_KIND_PORT_CHANGE) continue;
      const std::size_t first = static_cast<std::size_t>(c->firstBit);
      const std::size_t last = first + static_cast<std::size_t>(c->width) - 1;
      // The table reaches up to the highest watched bit. Cells added here hold 0, the empty list.
      if (g.portCells.size() < (last + 1) * 64) g.portCells.resize((last + 1) * 64, 0);
      // Cells that held the same list before get the same longer list.
      std::vector<std::uint32_t> longer(g.listPool.size(), 0);
      // A write of at most 64 bits can start up to 63 bits before the range and still touch it.
      // For a range that starts at bit 100, b begins at 37, where only w = 64 reaches bit 100; at
      // b = 98 the widths from 3 on do.
      for (std::size_t b = first >= 63 ? first - 63 : 0; b <= last; ++b)
        for (std::size_t w = b >= first ? 1 : first - b + 1; w <= 64; ++w) {
          std::uint32_t& cell = g.portCells[b * 64 + w - 1];
          // 0 means no longer list was made yet, which is unambiguous because index 0 is the empty
          // list. A callback visits a cell once, so the cell still holds an index from before this
          // callback, within the size of longer.
          if (longer[cell] == 0) {
            // The list is copied, not extended in place, because cells outside this callback's
            // range may go on using the old one.
            std::vector<SimulCallback*> list = g.listPool[cell];
            list.push_back(c.get());
            g.listPool.push_back(std::move(list));
            longer[cell] = static_cast<std::uint32_t>(g.listPool.size() - 1);
          }
          cell = longer[cell];
        }
    }
  } catch (const std::bad_alloc&) {
    // A half-built index would miss some callbacks, so it is dropped: port writes still work but
    // call no port callbacks.
    g.portCells.clear();
    g.listPool.assign(1, {});
    SIMUL_Complain("Port Callbacks overflow");
  }
}

const std::vector<std::unique_ptr<SimulPlugin>>& SIMUL_Plugins() { return g.plugins; }
SimulPlugin* SIMUL_PluginInInit() { return g.inInit; }

std::vector<SimulCallback*> SIMUL_CallbacksOf(int kind) {
  // Returns a separate list of pointers, so callers do not iterate over g.callbacks itself while
  // plug-in code runs.
  std::vector<SimulCallback*> list;
  for (const auto& c : g.callbacks)
    if (c->kind == kind) list.push_back(c.get());
  return list;
}

void SIMUL_CallPluginCallbacks(int kind) {
  if (g.callbacks.empty()) return;
  // A break callback that stops the core again (SIMUL_Stop, a refused
  // service) does not start the walk anew.
  static std::uint32_t calling = 0;
  // The kind serves as a bit mask, which relies on the kinds being distinct bits. While one kind
  // is being walked, another can still be called from inside it.
  const std::uint32_t bit = static_cast<std::uint32_t>(kind);
  if (calling & bit) return;
  calling |= bit;
  for (SimulCallback* c : SIMUL_CallbacksOf(kind)) {
    SimulCallbackStruct r = Record(kind);
    if (c->fn) c->fn(&g_table, &r, c->user);
  }
  calling &= ~bit;
}

int SIMUL_CallTerminalCallback(std::uint32_t terminal, int value) {
  for (const auto& c : g.callbacks) {
    // The first callback with this terminal number and a function gets the value, and its answer
    // is returned; later ones for the same terminal are not asked.
    if (c->kind != SIMUL_KIND_TERMINAL || static_cast<std::uint32_t>(c->terminal) != terminal || !c->fn) continue;
    // The terminal window calls from the host's side, outside any access.
    SIMUL_RefillCallbackBudget();
    if (!SIMUL_TakeCallback()) return -1;
    SimulCallbackStruct r = Record(SIMUL_KIND_TERMINAL);
    r.terminal.value = static_cast<std::uint32_t>(value);
    return c->fn(&g_table, &r, c->user);
  }
  return -1;
}

void SIMUL_Complain(const std::string& text) {
  // Besides showing the text this runs the break callbacks, so a service that refuses a call also
  // signals a stop.
  WIN_Warning(("!!" + text).c_str());
  SIMUL_CallBreakCallbacks();
}

std::string SIMUL_FormatText(const char* format, va_list args) {
  // A plug-in's text may be of any length: it is formatted with a bound
  // and cut at the end of the buffer.
  char buffer[4096];
  if (!format) return {};
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had. For 5000 characters it gives 5000
  // while the buffer holds 4095, so the smaller number must be used.
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

bool SIMUL_TakeBusMapRebuild() {
  // Reading clears the flag, so one rebuild answers however many relocations came before it.
  const bool stale = g.busMapStale;
  g.busMapStale = false;
  return stale;
}

void SIMUL_PrintText(const std::string& text) {
  std::string line = text;
  // Only one line end is removed; further ones stay in the text.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  AREA_PrintString(g.printArea, line.c_str());
}

int SIMUL_PrintArea() { return g.printArea; }
void SIMUL_SetPrintArea(int area) { g.printArea = area; }

int SIMUL_PortImage(std::uint8_t* out, int capacity) {
  // The used bits: the CPU pins and the ports up to the highest one driven.
  const std::size_t bits = 32 + g.ports.size();
  // With 5 ports in use there are 37 bits, which take 5 bytes. The returned length does not depend
  // on capacity, so it can exceed the number of bytes stored in out.
  const int length = static_cast<int>(std::min<std::size_t>((bits + 7) / 8, kSimulPortImageBytes));
  for (int i = 0; i < length && i < capacity; ++i) {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k)
      if (static_cast<std::size_t>(8 * i + k) < bits && PortBit(8 * i + k)) byte |= static_cast<std::uint8_t>(1u << k);
    out[i] = byte;
  }
  return length;
}

int SIMUL_SetPortInternal(int port, int width, const std::uint32_t* value) {
  return SetPort(port, width, 32, Word(value));
}

void SIMUL_SetPortList(const int* bits, const std::uint8_t* values, int count) {
  // Ports below 0 count their bits downwards: they go one at a time.
  bool consecutive = count > 0 && bits[0] >= 0;
  // Port numbers must rise by exactly 1. The start at 0 or above matters because ports -1 and 0
  // are neighbours by number but bits 0 and 32 of the image.
  for (int i = 1; i < count && consecutive; ++i) consecutive = bits[i] == bits[i - 1] + 1;
  if (!consecutive) {
    // Here each bit is a write of its own, so port callbacks can run after every bit.
    for (int i = 0; i < count; ++i) SetPort(bits[i], 1, 32, values[i] ? 1 : 0);
    return;
  }
  // Consecutive bits go in writes of up to 64 bits.
  for (int i = 0; i < count; i += 64) {
    // 100 bits go out as writes of 64 and 36. Callbacks see a block's bits change together.
    const int n = std::min(64, count - i);
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k)
      if (values[i + k]) v |= std::uint64_t{1} << k;
    SetPort(bits[i], n, 64, v);
  }
}

bool SIMUL_LoadPlugin(const std::string& file, SimulCallbackStruct& record, std::string* refusal) {
  auto plugin = std::make_unique<SimulPlugin>();
  plugin->fileName = file.substr(0, 511);
  // The entry writes the model name straight into the plug-in object through this pointer, so the
  // object must exist before the library is loaded.
  record.arguments.modelName = plugin->modelName;
  // While the entry runs the plug-in is the one in initialisation; what a
  // refused plug-in registered must not outlive it, however its entry ends.
  struct InitScope {
    SimulPlugin* plugin;
    bool accepted = false;
    explicit InitScope(SimulPlugin* p) : plugin(p) { g.inInit = p; }
    // scope is declared after plugin and so destroyed before it: on a refusal RemoveOwned still
    // gets a live object to compare owners with.
    ~InitScope() {
      g.inInit = nullptr;
      if (!accepted) RemoveOwned(plugin);
    }
  } scope(plugin.get());
  void* library = DLL_LoadSimulPlugin(&g_table, &record, plugin->fileName.c_str());
  // From here on the destructor leaves the registrations alone. The conflict path below relies on
  // that, since SIMUL_UnloadPlugin has then removed them and freed the object.
  scope.accepted = library != nullptr;
  if (!library) return false;
  plugin->library = library;
  // The name was filled in by foreign code, so its terminating zero is enforced here.
  plugin->modelName[sizeof plugin->modelName - 1] = '\0';
  // The move in the next line empties plugin, so the address is kept for the owner test.
  SimulPlugin* p = plugin.get();
  g.plugins.insert(g.plugins.begin(), std::move(plugin));
  // Its bus callbacks come after all others: a conflict that one of them
  // has is the new plug-in's, and it goes before the map takes it in.
  for (const SimulBusConflict& k : SIMUL_BusConflicts()) {
    if (k.callback->owner != p) continue;
    // The text is made before the unload, which frees the callback that k points to. For the same
    // reason the loop must be left right after it.
    const std::string text = SIMUL_DescribeBusConflict(k, true);
    SIMUL_UnloadPlugin(p);
    if (refusal) *refusal = text;
    return false;
  }
  SIMUL_RebuildCallbackTables();
  SIMUL_RebuildPortCallbacks();
  return true;
}

void SIMUL_UnloadPlugin(SimulPlugin* p) {
  // An address that is not in the list is ignored, and p is not read before this search has found
  // it.
  const auto it = std::find_if(g.plugins.begin(), g.plugins.end(), [p](const auto& q) { return q.get() == p; });
  if (it == g.plugins.end()) return;
  // Exit callbacks come first, while the library's code is loaded and the plug-in's memory, files
  // and timers still exist.
  for (SimulCallback* c : SIMUL_CallbacksOf(SIMUL_KIND_EXIT)) {
    if (c->owner != p || !c->fn) continue;
    SimulCallbackStruct r = Record(SIMUL_KIND_EXIT);
    c->fn(&g_table, &r, c->user);
  }
  RemoveOwned(p);
  // The library can go only after its last callback has run and its registrations are removed,
  // since the functions they point to lie inside it. p itself is freed by the erase that follows.
  DLL_Close(p->library);
  g.plugins.erase(it);
  // The callback tables are made anew without the callbacks just removed.
  SIMUL_RebuildCallbackTables();
}

void SIMUL_UnloadAll() {
  if (!(EMU_ModeFlags() & kEmuModeSimulator)) return;
  while (!g.plugins.empty()) SIMUL_UnloadPlugin(g.plugins.front().get());
  // Runs after the last plug-in is gone, so that no exit callback can put a timer back into the
  // queue.
  SIMUL_ResetTimerQueue();
  SIMUL_LockCommands(0);
  g.printArea = 0;
}

void SIMUL_Reset(int up) {
  // Clearing makes all ports from 0 on read as 0 and shrinks the port image to the 32 CPU pins.
  // With up equal to 0 that is all that happens.
  g.ports.clear();
  if (!up) return;
  SIMUL_RebuildCallbackTables();
  SIMUL_RebuildPortCallbacks();
  std::memset(g_table.header, 0, sizeof g_table.header);
  // 0 tells plug-ins that the target is little endian, 1 that it is big endian.
  g_table.header[0] = EMU_IsLittleEndian() ? 0 : 1;
  g_table.header[1] = 4;
  g_table.header[2] = 4;
  g_table.header[3] = 0;
  g_table.header[4] = 1;
  SIMUL_AllocRecordRings();
  // The core clock until the host clock setting chooses one.
  if (SIMUL_ClockFrequency(0) == 0) SIMUL_SetClockFrequencyInternal(0, 10000000);
  // Old timers are stopped before the reset callbacks run, so timers that those callbacks start
  // stay alive. The header and the default clock are set by then as well.
  SIMUL_StopAllTimers();
  SIMUL_CallPluginCallbacks(SIMUL_KIND_RESET);
}
