// FDX channels: the host FIFOs and the engine that moves packets between
// them and the target (memory protocols, the buffered transport of the
// debug hardware, the debug communications channel), files and pipes, and
// the services at target stops.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/sys.h"
#include "drivers/fdx.h"
#include "core/host/os.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"

namespace {

constexpr std::uint32_t kSysSimulator = 0x10;
constexpr std::uint16_t kWrapMark = 0xFFFF;
constexpr std::uint32_t kChannelMethod = 0x4446;
constexpr std::uint32_t kBufferedPeriodMs = 100;
constexpr std::uint32_t kHistoryMs = 500;

bool TargetRunning() { return EMU_RunState() != 0; }

// A failed access disables the channel and shows the pending error.
void AccessFailed(FdxChannel& c, int status) {
  c.enabled = false;
  c.redraw = true;
  EMU_ReportError(status);
  EMU_ShowLastError();
}

// A framing error of the target's data: the channel is disabled.
void FormatError(FdxChannel& c) {
  c.enabled = false;
  c.redraw = true;
  WIN_ShowWarningKey("#emu_fdxbuferr");
}

AddressValue At(const FdxChannel& c, std::uint32_t offset) {
  AddressValue a = c.address;
  a.offset += offset;
  if (c.protocol & kFdxEType) a.access |= kAccessE;
  return a;
}
AddressValue DataAt(const FdxChannel& c, std::uint32_t index) { return At(c, 8 * c.width + index); }

// Protocols that need a stopped target do nothing while it runs.
bool MayAccess(const FdxChannel& c) {
  if ((c.protocol & (kFdxCType | kFdxSType)) && TargetRunning()) return false;
  if ((c.protocol & kFdxSType) || (EMU_ModeFlags() & kSysSimulator)) {
    if (EMU_PollStatus(0)) EMU_RemoveSoftwareBreakpoints(0);
    if ((c.protocol & (kFdxCType | kFdxSType)) && TargetRunning()) return false;
  }
  return true;
}

bool WriteEnable(FdxChannel& c) {
  const int value = c.enabled ? 1 : 0;
  if (!c.mayWriteEnable || c.enabledWritten == value || c.transport == FdxTransport::Buffered) return true;
  const AddressValue a = At(c, 0);
  const int st = EMU_WriteLong(&a, static_cast<std::uint32_t>(value));
  if (st != 1) {
    AccessFailed(c, st);
    return false;
  }
  c.enabledWritten = value;
  return true;
}

void Counted(FdxChannel& c, std::uint32_t n) {
  c.targetBytesDone += n;
  ++c.targetPacketsDone;
  c.targetActivity = true;
  c.redraw = true;
}

// ---- Memory protocols: output ----------------------------------------------------------------

// Takes packets from the target's output data area; true when one moved.
bool MemoryOutput(FdxChannel& c) {
  const std::uint32_t size = c.dataSize;
  if (size == 0) return false;
  bool moved = false;
  bool wrapped = false;
  std::vector<std::uint8_t> packet;
  for (;;) {
    if (c.readIndex >= size) c.readIndex = 0;
    std::uint8_t head[3] = {};
    const std::uint32_t avail = std::min<std::uint32_t>(3, size - c.readIndex);
    AddressValue a = DataAt(c, c.readIndex);
    int st = EMU_ReadMemory(&a, head, avail);
    if (st != 1) {
      AccessFailed(c, st);
      return moved;
    }
    const std::uint8_t h = head[0];
    if (h == 0x00) break;
    if (h == 0xFF) {
      if (wrapped) return FormatError(c), moved;
      wrapped = true;
      c.readIndex = 0;
      continue;
    }
    if (h == 0xFD) {
      c.stall = true;
      ++c.readIndex;
      continue;
    }
    std::uint32_t n, header;
    if (h >= 1 && h <= kFdxShortMax) {
      n = h;
      header = 1;
    } else if (h == 0xFE) {
      if (avail < 3) return FormatError(c), moved;
      n = head[1] | (static_cast<std::uint32_t>(head[2]) << 8);
      header = 3;
      if (n > kFdxPacketMax) return FormatError(c), moved;
    } else {
      return FormatError(c), moved;
    }
    if (static_cast<std::uint64_t>(c.readIndex) + header + n > size) return FormatError(c), moved;
    packet.resize(n);
    if (n) {
      a = DataAt(c, c.readIndex + header);
      st = EMU_ReadMemory(&a, packet.data(), n);
      if (st != 1) {
        AccessFailed(c, st);
        return moved;
      }
    }
    if (!FDX_FifoPut(c.fifo, packet.data(), n)) {
      c.fifo.overflow = false;  // the packet stays in the target
      c.stall = true;
      break;
    }
    c.readIndex += header + n;
    Counted(c, n);
    moved = true;
  }
  if (static_cast<std::int64_t>(c.readIndex) != c.lastWritten) {
    const AddressValue a = At(c, 2 * c.width);
    const int st = EMU_WriteLong(&a, c.readIndex);
    if (st != 1) {
      AccessFailed(c, st);
      return moved;
    }
    c.lastWritten = c.readIndex;
  }
  return moved;
}

// ---- Memory protocols: input -------------------------------------------------------------------

// Reads the target's read index; false after a failure or a bad index.
bool ReadTargetIndex(FdxChannel& c) {
  const AddressValue a = At(c, 3 * c.width);
  std::uint32_t r = 0;
  const int st = EMU_ReadLong(&a, &r);
  if (st != 1) {
    AccessFailed(c, st);
    return false;
  }
  if (r >= c.dataSize) {
    FormatError(c);
    return false;
  }
  c.targetReadIndex = r;
  return true;
}

bool WriteMirror(FdxChannel& c, std::uint32_t first, std::uint32_t last) {
  const std::uint32_t start = first & ~3u;
  const std::uint32_t end = std::min<std::uint32_t>((last | 3u) + 1, c.dataSize);
  const AddressValue a = DataAt(c, start);
  const int st = EMU_WriteBytes(&a, end - start, c.mirror.data() + start);
  if (st != 1) {
    AccessFailed(c, st);
    return false;
  }
  return true;
}

bool WriteByteAt(FdxChannel& c, std::uint32_t index, std::uint8_t value) {
  c.mirror[index] = value;
  const AddressValue a = DataAt(c, index);
  const int st = EMU_WriteByteStatus(&a, value);
  if (st != 1) {
    AccessFailed(c, st);
    return false;
  }
  return true;
}

// Places one packet of the host FIFO into the target's input data area;
// 1 placed, 0 it waits, -1 the channel failed.
int PlaceInput(FdxChannel& c, const std::uint8_t* bytes, std::uint32_t n) {
  const std::uint32_t size = c.dataSize;
  const std::uint32_t h = n <= kFdxShortMax ? 1 : 3;
  if (n > kFdxPacketMax || static_cast<std::uint64_t>(n) + h + 2 > size) {
    FormatError(c);
    return -1;
  }
  auto fits = [&] { return static_cast<std::int64_t>(c.writeIndex) - n - h - 1 >= 0; };
  if (!fits()) {
    // The wrap needs the target's read index between w and size - 2.
    auto clear = [&] { return c.targetReadIndex >= c.writeIndex && c.targetReadIndex <= size - 2; };
    if (!clear()) {
      if (!ReadTargetIndex(c)) return -1;
      if (!clear()) {
        c.stall = true;
        return 0;
      }
    }
    if (!WriteByteAt(c, size - 1, 0x00) || !WriteByteAt(c, c.writeIndex, 0xFF)) return -1;
    c.writeIndex = size - 1;
  }
  const std::uint32_t w = c.writeIndex;
  const std::uint32_t low = w - n - h;
  // The target's read index must not lie in low - 1 .. w - 1.
  auto inTheWay = [&] {
    const std::int64_t r = c.targetReadIndex;
    return r >= static_cast<std::int64_t>(low) - 1 && r <= static_cast<std::int64_t>(w) - 1;
  };
  if (inTheWay()) {
    if (!ReadTargetIndex(c)) return -1;
    if (inTheWay()) {
      c.stall = true;
      return 0;
    }
  }
  c.mirror[low] = 0x00;
  if (n) std::memcpy(c.mirror.data() + low + 1, bytes, n);
  if (h == 1) {
    c.mirror[w] = static_cast<std::uint8_t>(n);
  } else {
    c.mirror[w - 2] = static_cast<std::uint8_t>(n);
    c.mirror[w - 1] = static_cast<std::uint8_t>(n >> 8);
    c.mirror[w] = 0xFE;
  }
  if (!WriteMirror(c, low, w)) return -1;
  c.writeIndex = low;
  return 1;
}

// Copies the next packet of the FIFO without taking it.
void PeekPacket(const FdxFifo& f, std::uint8_t* out, std::uint32_t n) {
  std::uint32_t at = f.readOffset;
  if (LoadU16LE(f.data.data() + at) == kWrapMark) at = 0;
  if (n) std::memcpy(out, f.data.data() + at + 2, n);
}

bool MemoryInput(FdxChannel& c) {
  bool moved = false;
  std::vector<std::uint8_t> packet(kFdxPacketMax + 1);
  while (c.enabled) {
    const int next = FDX_FifoPeek(c.fifo);
    if (next < 0) break;
    if (static_cast<std::uint32_t>(next) > kFdxPacketMax) {
      FDX_FifoTake(c.fifo, packet.data(), 0);
      FormatError(c);
      break;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(next);
    // The packet stays in the FIFO while it must wait.
    PeekPacket(c.fifo, packet.data(), n);
    const int placed = PlaceInput(c, packet.data(), n);
    if (placed <= 0) break;
    FDX_FifoTake(c.fifo, nullptr, 0);
    c.fifo.readActivity = true;
    Counted(c, n);
    moved = true;
  }
  return moved;
}

// ---- Channel transport ---------------------------------------------------------------------------

int Exchange(FdxChannel& c, const std::uint8_t* data, std::uint32_t n, std::uint8_t* reply, std::uint32_t want,
             std::uint32_t* status) {
  std::uint32_t got = 0;
  const int st = EMU_ExchangeChannelData(reply, want, want, &got, data, n, status, c.handle, kChannelMethod);
  if (st != 1) {
    AccessFailed(c, st);
    return -1;
  }
  return static_cast<int>(std::min(got, want));
}

bool ChannelOutput(FdxChannel& c) {
  bool moved = false;
  for (int round = 0; round < 64 && c.enabled; ++round) {
    std::uint8_t bytes[4];
    std::uint32_t status = 0;
    const int got = Exchange(c, nullptr, 0, bytes, 4, &status);
    if (got <= 0) break;
    if (c.protocol & kFdxDcc4dFraming) {
      if (!FDX_FifoPut(c.fifo, bytes, static_cast<std::uint32_t>(got))) break;
      Counted(c, static_cast<std::uint32_t>(got));
      moved = true;
      continue;
    }
    for (int i = 0; i < got && c.enabled; ++i) {
      const std::uint8_t b = bytes[i];
      if (c.partialOffset < 0) {
        // A header: its first byte, then for 0xFE the two length bytes.
        if (c.partial.empty()) {
          if (b == 0x00) continue;
          if (b == 0xFD) {
            c.stall = true;
            continue;
          }
          if (b >= 1 && b <= kFdxShortMax) {
            c.partialLength = b;
            c.partialOffset = 0;
            c.partial.clear();
            continue;
          }
          if (b != 0xFE) {
            FormatError(c);
            break;
          }
          c.partial.push_back(b);
          continue;
        }
        c.partial.push_back(b);
        if (c.partial.size() < 3) continue;
        c.partialLength = c.partial[1] | (static_cast<std::uint32_t>(c.partial[2]) << 8);
        c.partial.clear();
        if (c.partialLength > kFdxPacketMax) {
          FormatError(c);
          break;
        }
        c.partialOffset = 0;
        if (c.partialLength > 0) continue;
      } else {
        c.partial.push_back(b);
        ++c.partialOffset;
      }
      if (static_cast<std::uint32_t>(c.partialOffset) == c.partialLength) {
        FDX_FifoPut(c.fifo, c.partial.data(), c.partialLength);
        Counted(c, c.partialLength);
        c.partial.clear();
        c.partialOffset = -1;
        moved = true;
      }
    }
  }
  return moved;
}

bool ChannelInput(FdxChannel& c) {
  bool moved = false;
  std::uint8_t scratch[4];
  while (c.enabled) {
    // The rest of a packet being sent, else the next packet with its header.
    if (c.partial.empty()) {
      const int next = FDX_FifoPeek(c.fifo);
      if (next < 0) break;
      std::vector<std::uint8_t> packet(static_cast<std::size_t>(next));
      FDX_FifoTake(c.fifo, packet.data(), static_cast<std::uint32_t>(next));
      c.fifo.readActivity = true;
      const std::uint32_t n = static_cast<std::uint32_t>(next);
      if (c.protocol & kFdxDcc4dFraming) {
        if (n != 4) {
          FormatError(c);
          break;
        }
      } else if (n > kFdxPacketMax) {
        FormatError(c);
        break;
      } else if (n <= kFdxShortMax) {
        c.partial.push_back(static_cast<std::uint8_t>(n));
      } else {
        c.partial.insert(c.partial.end(), {0xFE, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
      }
      c.partial.insert(c.partial.end(), packet.begin(), packet.end());
      c.partialLength = n;
    }
    std::uint32_t room = 0;
    if (Exchange(c, nullptr, 0, scratch, 0, &room) < 0) break;
    if (room == 0 && Exchange(c, nullptr, 0, scratch, 0, &room) < 0) break;
    if (room == 0) {
      c.stall = true;
      break;
    }
    std::uint32_t n = static_cast<std::uint32_t>(c.partial.size());
    if (c.protocol & kFdxDcc4dFraming) {
      if (room < 4) {
        c.stall = true;
        break;
      }
    } else {
      n = std::min(n, room);
    }
    std::uint32_t status = 0;
    if (Exchange(c, c.partial.data(), n, scratch, 0, &status) < 0) break;
    c.partial.erase(c.partial.begin(), c.partial.begin() + n);
    if (c.partial.empty()) Counted(c, c.partialLength);
    moved = true;
  }
  return moved;
}

// ---- Buffered transport --------------------------------------------------------------------------

std::uint32_t g_lastBuffered = 0;

std::vector<FdxChannel*> BufferedOrder(FdxChannel* named) {
  std::vector<FdxChannel*> order;
  if (named && named->transport == FdxTransport::Buffered) order.push_back(named);
  for (int i = 0; i < kFdxChannels; ++i)
    if (FdxChannel* c = FDX_Slot(i); c && c != named && c->transport == FdxTransport::Buffered) order.push_back(c);
  if (FdxChannel* t = FDX_TraceChannel(); t && t != named && t->transport == FdxTransport::Buffered)
    order.push_back(t);
  return order;
}

// One exchange message with the debug hardware; false when it failed.
bool BufferedExchange(FdxChannel* named, bool& moved) {
  const std::vector<FdxChannel*> order = BufferedOrder(named);
  if (order.empty()) return true;
  std::vector<std::uint8_t> request;
  bool heldBack = false;
  auto put16 = [&](std::uint32_t v) {
    request.push_back(static_cast<std::uint8_t>(v));
    request.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  for (FdxChannel* c : order) {
    if (c->direction != 1) continue;
    request.push_back(c->handle);
    request.push_back(c->enabled ? 1 : 0);
    while (c->enabled) {
      const int next = FDX_FifoPeek(c->fifo);
      if (next < 0) break;
      const std::uint32_t n = static_cast<std::uint32_t>(next);
      if (static_cast<std::int64_t>(n) + 4 >= c->boxFree || request.size() + 2 > 12287) {
        heldBack = true;
        break;
      }
      put16(n);
      const std::size_t at = request.size();
      request.resize(at + n);
      FDX_FifoTake(c->fifo, request.data() + at, n);
      c->fifo.readActivity = true;
      c->boxFree -= n + 2;
    }
    put16(0);
  }
  for (FdxChannel* c : order) {
    if (c->direction != 0) continue;
    request.push_back(c->handle);
    request.push_back(c->enabled ? 1 : 0);
    const std::uint32_t free = FDX_FreeSpace(*c);
    for (int k = 0; k < 4; ++k) request.push_back(static_cast<std::uint8_t>(free >> (8 * k)));
  }
  request.push_back(0);
  const bool named_ = named && named->transport == FdxTransport::Buffered && !heldBack;
  std::vector<std::uint8_t> reply(kEmuSlotPayload);
  std::uint32_t replyLength = 0;
  const int st = EMU_FdxExchange(request.data(), static_cast<std::uint32_t>(request.size()),
                                 named_ ? static_cast<std::uint16_t>(named->waitMs) : 0,
                                 named_ ? named->handle : 0, reply.data(), static_cast<std::uint32_t>(reply.size()),
                                 &replyLength);
  if (st != 1) {
    EMU_ReportError(st);
    EMU_ShowLastError();
    return false;
  }
  // The reply: per channel in the same order a flag byte and its fields.
  std::size_t at = 0;
  auto have = [&](std::size_t k) { return at + k <= replyLength; };
  auto get32 = [&] {
    const std::uint32_t v = LoadU32LE(reply.data() + at);
    at += 4;
    return v;
  };
  std::vector<FdxChannel*> replyOrder;
  for (FdxChannel* c : order)
    if (c->direction == 1) replyOrder.push_back(c);
  for (FdxChannel* c : order)
    if (c->direction == 0) replyOrder.push_back(c);
  for (FdxChannel* c : replyOrder) {
    if (!have(1)) break;
    const std::uint8_t flags = reply[at++];
    if (flags & 0x01) {
      if (!have(8)) break;
      const std::uint32_t b = get32(), p = get32();
      c->targetBytesDone += b;
      c->targetPacketsDone += p;
    }
    c->targetBytes = c->targetPackets = 0;
    if (flags & 0x02) {
      if (!have(8)) break;
      c->targetBytes = get32();
      c->targetPackets = get32();
    }
    c->boxBytes = c->boxPackets = 0;
    if (flags & 0x04) {
      if (!have(8)) break;
      c->boxBytes = get32();
      c->boxPackets = get32();
    }
    if (flags & 0x10) {
      c->redraw = true;
      c->targetActivity = true;
      moved = true;
    }
    if (flags & 0x20) c->stall = true;
    if (flags & 0x40) c->fifo.overflow = true;
    c->boxFree = static_cast<std::int64_t>(c->boxSize) - c->boxBytes - 2 * static_cast<std::int64_t>(c->boxPackets) -
                 4100;
    if (c->direction == 0) {
      for (;;) {
        if (!have(2)) return true;
        const std::uint32_t n = LoadU16LE(reply.data() + at);
        at += 2;
        if (n == 0) break;
        if (!have(n)) return true;
        FDX_FifoPut(c->fifo, reply.data() + at, n);
        at += n;
        moved = true;
      }
    }
  }
  return true;
}

bool Serve(FdxChannel& c) {
  if (!c.enabled && c.direction == 1) return WriteEnable(c), false;
  if (c.transport == FdxTransport::Buffered || (c.length == 0 && c.transport == FdxTransport::Memory)) return false;
  if (!MayAccess(c)) return false;
  if (!WriteEnable(c)) return false;
  if (!c.enabled) return false;
  if (c.transport == FdxTransport::Channel) return c.direction ? ChannelInput(c) : ChannelOutput(c);
  return c.direction ? MemoryInput(c) : MemoryOutput(c);
}

void ShiftAll(std::uint32_t now) {
  for (int i = 0; i < kFdxChannels; ++i)
    if (FdxChannel* c = FDX_Slot(i)) FDX_ShiftHistories(*c, now);
  if (FdxChannel* t = FDX_TraceChannel()) FDX_ShiftHistories(*t, now);
}

}  // namespace

// ---- Host FIFO ------------------------------------------------------------------------------------

bool FDX_FifoPut(FdxFifo& f, const std::uint8_t* bytes, std::uint32_t n) {
  const std::uint64_t size = f.data.size();
  const std::uint64_t need = static_cast<std::uint64_t>(n) + 2;
  if (n >= kWrapMark || size < 4) {
    f.overflow = true;
    return false;
  }
  if (f.packets == 0) f.writeOffset = f.readOffset = 0;
  std::uint64_t at = f.writeOffset;
  if (f.packets == 0 || f.writeOffset > f.readOffset) {
    // Room up to the end (keeping two bytes for a wrap mark), else from 0
    // up to the read offset.
    if (at + need + 2 > size) {
      if (need >= f.readOffset) {
        f.overflow = true;
        return false;
      }
      StoreU16LE(f.data.data() + at, kWrapMark);
      at = 0;
    }
  } else if (at + need >= f.readOffset) {
    f.overflow = true;
    return false;
  }
  StoreU16LE(f.data.data() + at, static_cast<std::uint16_t>(n));
  if (n) std::memcpy(f.data.data() + at + 2, bytes, n);
  f.writeOffset = static_cast<std::uint32_t>(at + need);
  f.bytes += n;
  ++f.packets;
  return true;
}

int FDX_FifoPeek(const FdxFifo& f) {
  if (f.packets == 0) return -1;
  std::uint32_t at = f.readOffset;
  std::uint16_t n = LoadU16LE(f.data.data() + at);
  if (n == kWrapMark) n = LoadU16LE(f.data.data());
  return n;
}

int FDX_FifoTake(FdxFifo& f, std::uint8_t* out, std::uint32_t max) {
  if (f.packets == 0) return -1;
  std::uint32_t at = f.readOffset;
  std::uint16_t n = LoadU16LE(f.data.data() + at);
  if (n == kWrapMark) {
    at = 0;
    n = LoadU16LE(f.data.data());
  }
  if (out && max) std::memcpy(out, f.data.data() + at + 2, std::min<std::uint32_t>(n, max));
  f.readOffset = at + 2 + n;
  f.bytes -= n;
  --f.packets;
  if (f.packets == 0) f.readOffset = f.writeOffset = 0;
  return n;
}

std::uint32_t FDX_HeldBytes(const FdxChannel& c) {
  return c.fifo.bytes + static_cast<std::uint32_t>(c.waiting.size()) + c.boxBytes;
}
std::uint32_t FDX_HeldPackets(const FdxChannel& c) {
  return c.fifo.packets + (c.waiting.empty() ? 0 : 1) + c.boxPackets;
}

std::uint32_t FDX_FreeSpace(const FdxChannel& c) {
  std::int64_t b = c.fifo.bytes, p = c.fifo.packets;
  if (!c.waiting.empty()) {
    b += static_cast<std::int64_t>(c.waiting.size());
    ++p;
  }
  const std::int64_t free = static_cast<std::int64_t>(c.fifo.data.size()) - b - 2 * p - 4100;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(free, 0));
}

// ---- Engine -----------------------------------------------------------------------------------------

void FDX_Exchange(FdxChannel* named, std::uint32_t ms) {
  if (EMU_Trace().ctsOwnsRunControl()) return;
  const std::uint32_t deadline = ms ? OS_GetTimeMs() + ms : 0;
  for (;;) {
    bool moved = false;
    const std::uint32_t now = OS_GetTimeMs();
    if (named || now - g_lastBuffered >= kBufferedPeriodMs) {
      g_lastBuffered = now;
      if (!BufferedExchange(named, moved)) return;
    }
    auto pass = [&](int direction) {
      if (named && named->direction == direction && Serve(*named)) moved = true;
      for (int i = 0; i < kFdxChannels; ++i) {
        FdxChannel* c = FDX_Slot(i);
        if (c && c != named && c->direction == direction && Serve(*c)) moved = true;
      }
      if (FdxChannel* t = FDX_TraceChannel(); t && t != named && t->direction == direction && Serve(*t))
        moved = true;
    };
    pass(1);
    pass(0);
    if (!deadline || !moved || OS_TimeoutReached(deadline)) break;
  }
  ShiftAll(OS_GetTimeMs());
}

void FDX_ShiftHistories(FdxChannel& c, std::uint32_t now) {
  if (static_cast<std::int32_t>(now - c.nextShift) < 0) return;
  c.nextShift = now + kHistoryMs;
  const bool flags[4] = {c.fifo.readActivity, c.fifo.overflow, c.targetActivity, c.stall};
  for (int k = 0; k < 4; ++k) {
    auto& h = c.history[static_cast<std::size_t>(k)];
    std::memmove(h.data(), h.data() + 1, h.size() - 1);
    h.back() = flags[k] ? 10 : ' ';
  }
  c.fifo.readActivity = c.fifo.overflow = c.targetActivity = c.stall = false;
  c.redraw = true;
}

bool FDX_ServiceAtStop() {
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  if (!EMU_ContextValid(context)) return false;
  const std::uint32_t pc = context[kRegWordPc];
  bool served = false;
  for (int i = 0; i < kFdxChannels; ++i) {
    FdxChannel* c = FDX_Slot(i);
    if (!c || !(c->protocol & kFdxCType) || !c->hasPc || c->pc != pc) continue;
    FDX_Exchange(c, 2);
    served = true;
  }
  return served;
}

int FDX_WatchRanges(std::vector<std::uint32_t>& list) {
  int n = 0;
  auto add = [&](const FdxChannel* c) {
    if (!c || !(c->protocol & (kFdxCType | kFdxSType | kFdxEType)) || (c->protocol & kFdxChannelFamily)) return;
    list.push_back(c->address.offset);
    list.push_back(c->address.offset + (c->length ? c->length - 1 : 0));
    n += 2;
  };
  for (int i = 0; i < kFdxChannels; ++i) add(FDX_Slot(i));
  add(FDX_TraceChannel());
  return n;
}

int FDX_IdleHandler(int) {
  if (FDX_OpenCount() == 0 && !FDX_TraceChannel()) {
    const int slot = SYS_FindIdle(&FDX_IdleHandler);
    if (slot >= 0) SYS_RemoveIdle(slot);
    return 0;
  }
  FDX_Exchange(nullptr, 0);
  FDX_DecodeNewTrace();
  return 0;
}

// ---- Files and pipes -----------------------------------------------------------------------------------

namespace {

void FileFailed(FdxChannel& c) {
  WIN_ShowWarningKey(FILE_LastErrorKey());
  FDX_CloseFiles(c);
  c.enabled = false;
  c.redraw = true;
}

}  // namespace

void FDX_ServeFiles(FdxChannel& c) {
  if (!c.enabled || (!c.file && c.pipe < 0)) return;
  if (c.direction == 1) {
    for (;;) {
      if (c.waiting.empty()) {
        std::vector<std::uint8_t> piece(c.blockSize);
        const long n = c.file ? FILE_Read(c.file, piece.data(), static_cast<long>(piece.size()))
                              : FILE_HostRead(c.pipe, piece.data(), static_cast<long>(piece.size()));
        if (n < 0 && !(c.file && FILE_LastErrorCode() == kFileErrEof)) return FileFailed(c);
        if (n <= 0) {
          // The end of the file or pipe stops the reading.
          if (c.file) FDX_CloseFiles(c);
          break;
        }
        piece.resize(static_cast<std::size_t>(n));
        c.waiting = std::move(piece);
      }
      if (!FDX_FifoPut(c.fifo, c.waiting.data(), static_cast<std::uint32_t>(c.waiting.size()))) {
        c.fifo.overflow = false;
        break;
      }
      c.waiting.clear();
    }
    FDX_Exchange(&c, 0);
    return;
  }
  FDX_Exchange(&c, 0);
  std::vector<std::uint8_t> packet(kFdxTakeMax);
  while (FDX_FifoPeek(c.fifo) >= 0) {
    const int n = std::min<int>(FDX_FifoTake(c.fifo, packet.data(), kFdxTakeMax), kFdxTakeMax);
    c.fifo.readActivity = true;
    const long w = c.file ? FILE_Write(c.file, packet.data(), n) : FILE_HostWrite(c.pipe, packet.data(), n);
    if (w != n) return FileFailed(c);
  }
}
