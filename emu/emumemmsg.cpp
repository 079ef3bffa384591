// Memory access messages: width choice, cutting at the memory map, the MMU
// translation and the payload, host-side answers, refusals, and access while
// the target runs (dual-port or spot access).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/strmem.h"
#include "emu/litecache.h"
#include "cpu/mmu.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "emu/emuhooks.h"
#include "emu/map.h"

namespace {

constexpr std::uint32_t kRunningReadable = 0x6000200u;
constexpr std::uint32_t kRunningWritable = 0x80400u;
constexpr std::uint32_t kReadRequestLength = 36;
constexpr std::uint32_t kMonitorFill = 0xDEADDEADu;

bool SystemUp() { return EMU_System().systemState > 4; }
bool FlashActive() {
  const std::uint8_t s = EMU_Flash().programmingState();
  return s == 2 || s == 4;
}
bool IsSpecial(const AddressValue& a) { return EMU_SpecialSpace(a.access) >= 0; }
bool IsEmulationMemory(const AddressValue& a) { return (a.access & kAccessEmuMemory) != 0; }

// The static local message with the request's fields and a status; refused
// reads come back zero-filled.
EmuMessage* LocalAnswer(const AddressValue& a, std::uint32_t count, int width, int status, bool zeroFill) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetCode(0);
  m->SetWord(kEmuParam0, a.offset);
  m->SetWord(kEmuParam1, a.access);
  m->SetWord(kEmuParam2, count);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
  if (zeroFill) std::memset(m->Payload(), 0, std::min<std::size_t>(count, kEmuSlotPayload));
  m->SetStatus(static_cast<std::uint8_t>(status));
  return m;
}

std::uint32_t PayloadRoom() {
  return std::min<std::uint32_t>(EMU_PayloadLimit(), static_cast<std::uint32_t>(kEmuSlotPayload));
}

// Step 1 of both builders: VM: addresses go to the image while it serves
// translated addresses; the space id is dropped in its mirror windows.
bool ImageShortcut(AddressValue& a) {
  if (MMU_MemoryImageSetting() == kMmuImageOff || !MMU_TranslationOn()) return false;
  if (EMU_SpecialSpace(a.access) != 14) return false;
  if (MMU_InMirrorWindow(a.offset)) a.access &= ~kAccessSpaceMask;
  return true;
}

// With the ANY setting: the first logical page without a translation is
// served by the image when it holds it.  True when a is to be read there.
bool ImageForUntranslated(AddressValue& a, std::uint32_t& count) {
  if (MMU_MemoryImageSetting() != kMmuImageAny || !MMU_TranslationOn() || (a.access & kAccessA)) return false;
  std::uint32_t done = 0;
  while (done < count) {
    AddressValue in{a.offset + done, a.access};
    AddressValue out;
    std::uint32_t n = 0;
    MMU_TranslateLogical(&in, &out, &n, nullptr, MMU_State().option);
    if (out.access == 0) {
      AddressValue image{in.offset, kAccessVM};
      if (!VM_IsMapped(&image)) return false;
      if (done > 0) {
        count = done;  // the translated part first
        return false;
      }
      a = image;
      return true;
    }
    if (n == 0) break;
    done += std::min(n, count - done);
  }
  return false;
}

// MMU translation of step 2: false (with a log entry) when the address does
// not translate; else a is the physical address and count is cut to the
// translated range.
bool Translate(AddressValue& a, std::uint32_t& count, int width, int logKind) {
  if (!MMU_TranslationOn()) return true;
  AddressValue out;
  std::uint32_t n = 0;
  MMU_TranslateLogical(&a, &out, &n, nullptr, MMU_State().option);
  if (out.access == 0) {
    EMU_Views().accessBegin(&a, count, width, logKind);
    return false;
  }
  if (n != 0) count = std::min(count, n);
  a = out;
  return true;
}

// Steps 4 and 5: the memory map and the mapper modules.  False when the map
// forbids the address.
bool ApplyMap(AddressValue& a, std::uint32_t& count) {
  std::uint32_t n = 0;
  const std::uint32_t attributes = MAP_GetAttributes(&a, &n, nullptr);
  if (attributes & kMapDenyAccess) {
    if (!(MMU_TranslationOn() && (EMU_System().lastStateBits & 0x8))) return false;
  }
  count = std::min(count, n);
  if (EMU_ModeFlags() & kEmuModeMapper) {
    if (!SystemUp()) {
      AddressValue t;
      std::uint32_t m = 0;
      MMU_TranslateLogical(&a, &t, &m, nullptr, MMU_State().option);
      if (m != 0) count = std::min(count, m);
      AddressValue block;
      std::uint32_t b = 0;
      if (!(MAP_GetBlock(&a, &block, &b) & 1)) a.access &= ~kAccessEmuSelect;
    } else {
      a.access &= ~kAccessEmuSelect;
    }
  }
  return true;
}

void FillRequest(EmuMessage* m, std::uint8_t code, const AddressValue& a, std::uint32_t count, int width) {
  m->SetCode(code);
  m->SetSub(0);
  m->bytes[kEmuCore] = EMU_System().currentCore;
  m->SetWord(kEmuParam0, a.offset);
  m->SetWord(kEmuParam1, a.access);
  m->SetWord(kEmuParam2, count);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
}

// The part of a read that overlaps the monitor window of a monitor-based
// system: read before and after it directly, fill it with 0xDEADDEAD.
bool ReadAroundMonitor(EmuMessage* m, const AddressValue& a, std::uint32_t count, int width) {
  AddressValue first;
  AddressValue last;
  if (!MAP_MonitorRange(&first, &last)) return false;
  const std::uint64_t lo = a.offset;
  const std::uint64_t hi = lo + count - 1;
  if (hi < first.offset || lo > last.offset) return false;
  std::array<std::uint8_t, kEmuSlotPayload> joined{};
  const std::uint64_t wStart = std::max<std::uint64_t>(lo, first.offset);
  const std::uint64_t wEnd = std::min<std::uint64_t>(hi, last.offset);
  for (std::uint64_t i = wStart; i <= wEnd; ++i)
    joined[i - lo] = static_cast<std::uint8_t>(kMonitorFill >> (8 * ((i - lo) & 3)));
  const auto part = [&](std::uint64_t from, std::uint64_t to) {
    if (from > to) return 1;
    const std::uint32_t n = static_cast<std::uint32_t>(to - from + 1);
    FillRequest(m, 10, AddressValue{static_cast<std::uint32_t>(from), a.access}, n, width);
    const int st = EMU_ExecuteDirectMessage(m, EMU_LengthWord(kReadRequestLength, kEmuHeaderSize + n));
    if (st == 1) std::memcpy(joined.data() + (from - lo), m->Payload(), n);
    return st;
  };
  int st = wStart > lo ? part(lo, wStart - 1) : 1;
  if (st == 1 && wEnd < hi) st = part(wEnd + 1, hi);
  FillRequest(m, 10, a, count, width);
  std::memcpy(m->Payload(), joined.data(), count);
  m->SetStatus(static_cast<std::uint8_t>(st));
  return true;
}

// Spot and dual-port decisions shared by reads and writes; false when the
// message got its status without sending.
bool DecideAccess(EmuMessage* m, AddressValue& a, const AddressValue& mapAddress, std::uint32_t count,
                  int width, bool write, bool& spotStopped) {
  EmuSystemSettings& s = EMU_System();
  spotStopped = false;
  const auto refuse = [&](int status) {
    FillRequest(m, write ? 11 : 10, a, count, width);
    m->SetStatus(static_cast<std::uint8_t>(status));
    return false;
  };
  if (!EMU_QueueMode()) {
    if (s.runState >= 2) return refuse(6);
    const bool wasE = (a.access & kAccessE) != 0;
    if (!wasE || !EMU_CanAccessWhileRunning() || s.memAccessDenied) {
      a.access &= ~kAccessE;
      if (s.runState != 0) {
        if (s.cpuAccess == kCpuAccessEnable && wasE) {
          if (EMU_SpotStop(m, kEmuMessageSize) != 0) return refuse(6);
          spotStopped = true;
        } else {
          return refuse(6);
        }
      }
    }
    return true;
  }
  a.access &= ~kAccessSpot;
  if ((a.access & kAccessE) && !s.dualPort) {
    std::uint32_t n = 0;
    const std::uint32_t attributes = MAP_GetAttributes(&mapAddress, &n, nullptr);
    const bool marked = (attributes & (write ? kRunningWritable : kRunningReadable)) != 0 && n >= count;
    if (s.cpuAccess == kCpuAccessEnable && s.runState != 0) {
      if (s.memAccessDenied || !marked) {
        a.access |= kAccessSpot;
        s.spotMarker = 2;
        s.spotDeadline = OS_GetTimeMs() + 1000;
      }
    } else if (!marked) {
      if (!s.autoAccess && s.cpuAccess == kCpuAccessDenied) return refuse(22);
      a.access &= ~(kAccessE | kAccessSpot);
      if (write) a.offset = mapAddress.offset;
    }
  }
  return true;
}

void Send(EmuMessage* m, const AddressValue& a, std::uint32_t count, bool write, int flags, bool spotStopped) {
  EmuSystemSettings& s = EMU_System();
  if (flags != 0 && EMU_AsyncCompletion()) m->bytes[kEmuQueueByte] |= kEmuQueueInFlight;
  const std::uint32_t lengthWord =
      write ? EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize) + count, kReadRequestLength)
            : EMU_LengthWord(kReadRequestLength, static_cast<std::uint32_t>(kEmuHeaderSize) + count);
  EmuMessageExecutor gdb = EMU_RegisteredBackEnd(EmuBackEnd::GdbRemote);
  if ((s.lastStateBits & 0x8) && s.runState == 0 && gdb) {
    // The target was stopped behind the debugger's back: the GDB back-end
    // answers directly.
    m->SetStatus(0);
    gdb(*m, write ? lengthWord : 0, MAP_HeaderParameter());
    if (m->Status() == 0) m->SetStatus(255);
  } else {
    EMU_ExecuteMessage(m, lengthWord, static_cast<int>(kReadRequestLength));
  }
  if (spotStopped) {
    EMU_WaitMessage(m);
    EMU_SpotRestart(m, kEmuHeaderSize + count);
  }
  (void)a;
}

}  // namespace

int EMU_SpecialSpace(AccessWord access) {
  if (access & 0x0F800000u) return -1;
  const int n = static_cast<int>((access >> 16) & 0xF);
  return (n == 14 || n == 15) ? n : -1;
}

int EMU_AccessWidth(std::uint32_t offset, std::uint32_t count) {
  if ((offset % 4) == 0 && (count % 4) == 0) return 4;
  if ((offset % 2) == 0 && (count % 2) == 0) return 2;
  return 1;
}

// ---- Reads --------------------------------------------------------------------------------

EmuMessage* EMU_BuildReadMessage(const AddressValue* address, std::uint32_t count, int width, int flags) {
  AddressValue a = *address;
  if (width == 0) width = EMU_AccessWidth(a.offset, count);
  // One message carries at most one payload; the read post continues.
  count = std::min(count, PayloadRoom());

  if (ImageShortcut(a)) return VM_ReadToMessage(&a, count, width);
  if (ImageForUntranslated(a, count)) return VM_ReadToMessage(&a, count, width);
  if (!Translate(a, count, width, kEmuLogRead)) return LocalAnswer(a, count, width, 116, true);

  if (!IsSpecial(a) && !(flags & 2)) {
    if (EMU_Trace().ctsOwnsRunControl()) {
      if (EmuMessage* m = EMU_Trace().ctsReadMemory(&a, count, width)) return m;
    }
    if (MMU_MemoryImageSetting() != kMmuImageOff) {
      if (EmuMessage* m = VM_ReadIfMapped(&a, count, width)) return m;
    }
  }
  if (!IsSpecial(a) && !ApplyMap(a, count)) return LocalAnswer(a, count, width, 115, true);

  if (FlashActive()) {
    if (EmuMessage* m = EMU_Flash().readTarget(&a, count, width)) return m;
  }
  if (!IsEmulationMemory(a) && !(flags & 2)) {
    if (EmuMessage* m = LITECACHE_ServeRead(&a, count, width)) return m;
  }
  return EMU_ReadMemoryDispatch(&a, count, width, flags & 1);
}

int EMU_CmdMemoryReadPost(const AddressValue* address, std::uint32_t count, EmuMessage* message,
                          std::uint8_t* destination, int flags) {
  AddressValue a = *address;
  std::uint32_t left = count;
  EmuMessage* m = message;
  for (;;) {
    const int status = EMU_WaitMessage(m);
    if (status != 1) {
      EMU_CompleteMessage(m);
      return status;
    }
    const std::uint32_t n = m->Word(kEmuParam2);
    const int width = static_cast<int>(m->Word(kEmuParam3));
    if (n > left || n > kEmuSlotPayload || (n == 0 && left > 0)) {
      // A reply that does not fit the request: nothing of it is taken.
      EMU_CompleteMessage(m);
      EMU_SetHardwareText("!!Internal Error EMU_CmdMemoryReadPost");
      EMU_ReportError(153);
      return 153;
    }
    std::memcpy(destination, m->Payload(), n);
    const bool local = EMU_IsDummyMessage(m);
    EMU_CompleteMessage(m);
    if (!local) {
      EMU_Views().accessData(destination, n);
      LITECACHE_Store(&a, destination, n);
    }
    left -= n;
    if (left == 0) return 1;
    a.offset += n;
    destination += n;
    m = EMU_BuildReadMessage(&a, left, width, flags & 2);
  }
}

EmuMessage* EMU_ReadMemorySpot(const AddressValue* address, const AddressValue* mapAddress,
                               std::uint32_t count, int width, int flags) {
  EmuMessage* m = EMU_NewMessage();
  AddressValue a = *address;
  count = std::min(count, PayloadRoom());
  bool spotStopped = false;
  if (!DecideAccess(m, a, *mapAddress, count, width, false, spotStopped)) return m;
  FillRequest(m, 10, a, count, width);
  EmuSystemSettings& s = EMU_System();
  const std::uint32_t modes = EMU_ModeFlags();
  if ((modes & kEmuModeMapper) && (a.access & kAccessEmuMemory)) {
    if (s.systemState > 4) {
      a.access |= kAccessEmuUp;
      m->SetWord(kEmuParam1, a.access);
      const int st = EMU_SpotPrepareDirect(m);
      if (st != 1) return m;
    }
    MAP_AccessEmulationMemory(m);
    return m;
  }
  if ((modes & kEmuModeMapper) && (modes & kEmuModeMonitor) && ReadAroundMonitor(m, a, count, width)) return m;
  if (EMU_QueueMode() || (a.access & kAccessE) || s.systemState >= 5) {
    Send(m, a, count, false, flags, spotStopped);
    return m;
  }
  m->SetStatus(kEmuStatusNoBackEnd);
  return m;
}

// ---- Writes -------------------------------------------------------------------------------

EmuMessage* EMU_WriteMemorySpot(const AddressValue* address, const AddressValue* mapAddress,
                                std::uint32_t count, int width, const std::uint8_t* source, int flags) {
  EmuMessage* m = EMU_NewMessage();
  AddressValue a = *address;
  count = std::min(count, PayloadRoom());
  bool spotStopped = false;
  if (!DecideAccess(m, a, *mapAddress, count, width, true, spotStopped)) return m;
  FillRequest(m, 11, a, count, width);
  std::memcpy(m->Payload(), source, count);
  EmuSystemSettings& s = EMU_System();
  const std::uint32_t modes = EMU_ModeFlags();
  if ((modes & kEmuModeMapper) && (a.access & kAccessEmuMemory)) {
    if (s.systemState > 4) {
      a.access |= kAccessEmuUp;
      m->SetWord(kEmuParam1, a.access);
      const int st = EMU_SpotPrepareDirect(m);
      if (st != 1) return m;
    }
    MAP_AccessEmulationMemory(m);
    return m;
  }
  if (EMU_QueueMode() || (a.access & kAccessE) || s.systemState >= 5) {
    Send(m, a, count, true, flags, spotStopped);
    return m;
  }
  m->SetStatus((modes & kEmuModeMapper) && s.mapperWriteThrough ? 1 : kEmuStatusNoBackEnd);
  return m;
}

EmuMessage* EMU_BuildWriteMessage(const AddressValue* address, std::uint32_t count, int width,
                                  const std::uint8_t* source, int mode, int flags) {
  // Target memory changes: the task list is read again when next asked.
  EMU_Tasks().invalidateTaskList();
  if (width == 0) width = EMU_AccessWidth(address->offset, count);
  AddressValue a0 = *address;
  const std::uint8_t* src = source;
  std::uint32_t left = count;
  bool differenceSeen = false;
  for (;;) {
    AddressValue a = a0;
    const AddressValue mapAddress = a0;
    std::uint32_t n = std::min(left, PayloadRoom());
    EmuMessage* m = nullptr;

    const bool image = ImageShortcut(a);
    if (!image) {
      if (!Translate(a, n, width, kEmuLogWrite)) return LocalAnswer(a, n, width, 116, false);
      if (EMU_Trace().ctsOwnsRunControl()) return LocalAnswer(a, n, width, 38, false);
      if (!IsSpecial(a) && !ApplyMap(a, n)) return LocalAnswer(a, n, width, 115, false);
    }

    if (mode == 0 || mode == 1) {
      if (image) {
        m = VM_WriteFromMessage(&a, n, width, src);
      } else if (!IsSpecial(a) && !IsEmulationMemory(a)) {
        m = EMU_Flash().writeTarget(&a, n, width, src);
        if (!m) {
          EMU_Views().trackWrittenSequenceData(&a, n, src);
          m = EMU_Flash().writeTarget(&a, n, width, src);
        }
      }
      if (!m) m = EMU_WriteThroughPaths(&a, n, width, src, &mapAddress, flags);
      if (mode == 1) {
        if (EMU_WaitMessage(m) != 1) return m;
        EMU_CompleteMessage(m);
      }
    }

    if (mode != 0) {
      if (FlashActive() && !IsEmulationMemory(a)) m = EMU_Flash().readTarget(&a, n, width);
      else m = nullptr;
      if (!m) m = image ? VM_ReadToMessage(&a, n, width) : EMU_ReadMemoryDispatch(&a, n, width, 0);
      if (EMU_WaitMessage(m) != 1) return m;
      const std::uint32_t got = std::min<std::uint32_t>(m->Word(kEmuParam2), n);
      if (!EMU_IsDummyMessage(m)) EMU_Views().accessData(m->Payload(), got);
      // The compare gives the count from the first difference to the end.
      const int tail = MEM_CompareBytes(m->Payload(), src, static_cast<int>(got));
      const std::uint32_t first = got - static_cast<std::uint32_t>(tail > 0 ? tail : 0);
      if (first < n) {
        const std::uint32_t failing = a.offset + first;
        if (mode == 1 || mode == 2) {
          m->SetStatus(15);
          m->SetWord(kEmuParam0, failing);
          m->SetWord(kEmuParam4, 0);
          return m;
        }
        if (!differenceSeen) {
          differenceSeen = true;
          const AddressValue at{failing, a.access};
          EMU_SetTrackProgramAddress(&at);
          EMU_SetTrackDataAddress(&at);
        }
      }
    }

    left -= n;
    if (left == 0) return m;
    if (EMU_WaitMessage(m) != 1) return m;
    EMU_CompleteMessage(m);
    a0.offset += n;
    src += n;
  }
}

EmuMessage* EMU_BuildFillMessage(const AddressValue* start, const AddressValue* end,
                                 std::uint32_t patternLength, int width, const std::uint8_t* pattern,
                                 int mode, int flags) {
  std::array<std::uint8_t, kEmuFillBuffer> buffer{};
  // The fill buffer bounds the count; a longer range is cut to it.
  std::uint32_t count = end->offset - start->offset + 1;
  if (count == 0 || count > kEmuFillBuffer) count = kEmuFillBuffer;
  const std::uint8_t zero = 0;
  if (patternLength == 0) {
    pattern = &zero;
    patternLength = 1;
  }
  for (std::uint32_t i = 0; i < count; ++i) buffer[i] = pattern[i % patternLength];
  if (width != 0 && ((start->offset % static_cast<std::uint32_t>(width)) != 0 ||
                     (count % static_cast<std::uint32_t>(width)) != 0))
    width = 0;
  return EMU_BuildWriteMessage(start, count, width, buffer.data(), mode, flags);
}

// ---- Small services ------------------------------------------------------------------------

int EMU_SpotPrepareDirect(EmuMessage* message) {
  if (!(EMU_ModeFlags() & kEmuModeMonitor)) return 1;
  std::uint8_t saved[16];
  std::memcpy(saved, message->bytes + kEmuCode, sizeof saved);
  message->SetCode(54);
  message->SetSub(0);
  const int status = EMU_ExecuteDirectMessage(message, EMU_LengthWord(24, 0));
  if (status != 1) return status;
  std::memcpy(message->bytes + kEmuCode, saved, sizeof saved);
  return 1;
}

int EMU_IsDualPortRange(const AddressValue* address, std::uint32_t count) {
  std::uint32_t n = 0;
  const std::uint32_t attributes = MAP_GetAttributes(address, &n, nullptr);
  return (attributes & kRunningReadable) && n >= count ? 1 : 0;
}

int EMU_PatchBreakpointCode(const AddressValue* entry, std::uint8_t* buffer, std::uint32_t code, int flags,
                            int length) {
  AddressValue a = *entry;
  std::uint32_t n = 0;
  const std::uint32_t attributes = MAP_GetAttributes(&a, &n, nullptr);
  if (EMU_Flash().programmingState() != 2 && (attributes & kRunningWritable)) a.access |= kAccessE;
  EMU_ResolveProgramAccess(&a);
  if (length <= 0) {
    EMU_SetFailingAddress(a, 0);
    return EMU_ReportError(42);
  }
  const std::uint32_t size = std::min<std::uint32_t>(static_cast<std::uint32_t>(length), 8);
  std::uint8_t codeBytes[8];
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint32_t shift = 8 * (EMU_IsLittleEndian() ? i : size - 1 - i);
    codeBytes[i] = shift < 32 ? static_cast<std::uint8_t>(code >> shift) : 0;
  }
  const std::uint8_t* data = (flags & (2 | 8)) ? codeBytes : buffer;
  if (flags & 8) {
    std::uint8_t now[8];
    const int st = EMU_ReadMemoryWidth(&a, size, static_cast<int>(size), now);
    if (st != 1) return st;
    for (std::uint32_t i = 0; i < size; ++i) {
      if (now[i] != data[i]) {
        EMU_SetFailingAddress(AddressValue{a.offset + i, a.access}, 0);
        return EMU_ReportError(42);
      }
    }
    return 1;
  }
  if (flags & 4) return EMU_ReadMemoryWidth(&a, size, static_cast<int>(size), buffer);
  EMU_Views().runSoftPrologue();
  EmuMessage* m = EMU_BuildWriteMessage(&a, size, static_cast<int>(size), data, 0, 0);
  const int st = EMU_CompleteMessage(m);
  EMU_Views().runSoftEpilogue();
  if (st == 1 && (flags & 1)) return EMU_CompleteMessage(EMU_BuildWriteMessage(&a, size, static_cast<int>(size), data, 2, 0));
  return st;
}

// ---- Dispatch by class -----------------------------------------------------------------------

EmuMessage* EMU_ReadMemoryDispatch(const AddressValue* address, std::uint32_t count, int width, int flags) {
  const int space = EMU_SpecialSpace(address->access);
  if (space == 14) return VM_ReadToMessage(address, count, width);
  if (space == 15) {
    if (EmuMessage* m = EMU_Views().userRead(address, count, width, nullptr)) return m;
  }
  EMU_Views().accessBegin(address, count, width, kEmuLogRead);
  return EMU_ReadMemorySpot(address, address, count, width, flags);
}

EmuMessage* EMU_WriteThroughPaths(const AddressValue* address, std::uint32_t count, int width,
                                  const std::uint8_t* source, const AddressValue* mapAddress, int flags) {
  const int space = EMU_SpecialSpace(address->access);
  if (space == 14) return VM_WriteFromMessage(address, count, width, source);
  if (space == 15) {
    if (EmuMessage* m = EMU_Views().userWrite(address, count, width, source)) return m;
  }
  EMU_CoreState().targetWritten = true;
  EMU_Views().accessBegin(address, count, width, kEmuLogWrite);
  EMU_Views().accessData(source, count);
  LITECACHE_Invalidate(address, count);
  LITECACHE_Flush();
  MMU_InvalidateTranslation(0);
  return EMU_WriteMemorySpot(address, mapAddress ? mapAddress : address, count, width, source, flags);
}
