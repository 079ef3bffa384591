// Writing loaded blocks to the target: the load settings applied to each
// block (VM: and PLUSVM, NOCODE, BSPLIT and SWAP, access units, DUALPORT,
// verify, compare and PVERIFY), asynchronous writes with a write-behind queue
// for the blocks that cannot go out at once, and the reads of Data.SAVE.
#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "symbols/emusym.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"
#include "symbols/symbuild.h"

namespace {

constexpr std::uint32_t kBusyInterval = 30;
constexpr std::uint32_t kIdleInterval = 1000;
constexpr std::uint32_t kSwapPiece = 256;

struct QueuedWrite {
  int kind = 1;  // 1 a run of data, 3 part of a unit (read, patch, write)
  AddressValue address;
  std::uint32_t unit = 0;
  int width = 0;
  int verify = 0;
  std::vector<std::uint8_t> data;
};

struct WriteState {
  LoadWriteState pub;
  std::deque<QueuedWrite> queue;
  bool rangeDone = false;
  int blockVerify = 0;  // the verify mode of the block being written
  LoadApuWriter apuWriter = nullptr;
};
WriteState g_write;
void WriteReset() { g_write = WriteState{}; }
KvnResetRegistration g_writeReset(WriteReset);

LoadSettings& S() { return LOAD_Settings(); }

void Fail() {
  if (LOAD_State().failed) return;
  LOAD_State().failed = true;
  LOAD_WarnTargetError();
}

// A synchronous write; false (LoadFailed set, warning shown) on failure.
bool WriteNow(const AddressValue& a, std::uint32_t n, int width, const std::uint8_t* data, int verify) {
  EmuMessage* m = EMU_BuildWriteMessage(&a, n, width, data, verify, 0);
  if (EMU_CompleteMessage(m) == 1) return true;
  Fail();
  return false;
}

// Reads n bytes; the message status (1 done).
int ReadNow(const AddressValue& a, std::uint32_t n, int width, std::uint8_t* destination) {
  EmuMessage* m = EMU_BuildReadMessage(&a, n, width, 0);
  return EMU_CmdMemoryReadPost(&a, n, m, destination);
}

// The split and swap forms, written synchronously in the address's space.
bool WriteSplitOrSwap(AddressValue a, std::uint32_t length, const std::uint8_t* data, int verify) {
  if (S().swap) {
    std::uint8_t piece[kSwapPiece];
    for (std::uint32_t done = 0; done < length;) {
      const std::uint32_t n = std::min(kSwapPiece, length - done);
      for (std::uint32_t i = 0; i < n; ++i) piece[i] = data[done + ((i ^ 1u) < n ? (i ^ 1u) : i)];
      AddressValue at{a.offset + done, a.access};
      if (!WriteNow(at, n, 0, piece, verify)) return false;
      done += n;
    }
    return true;
  }
  if (S().splitPeriod != 0) {
    const std::uint32_t w = S().splitWidth;
    std::uint32_t target = a.offset * S().splitPeriod + S().splitOffset;
    for (std::uint32_t done = 0; done < length; done += w) {
      const std::uint32_t n = std::min(w, length - done);
      if (!WriteNow(AddressValue{target, a.access}, n, 0, data + done, verify)) return false;
      target += S().splitPeriod;
    }
    return true;
  }
  return WriteNow(a, length, 1, data, verify);
}

}  // namespace

void LOAD_WriteCompleted(EmuMessage* message, void*) {
  if (EMU_CompleteMessage(message) != 1) Fail();
}

namespace {

bool MustQueue() {
  return !g_write.queue.empty() ||
         (g_write.pub.asyncWrites && (EMU_MessagePending() || g_write.blockVerify != 0));
}

int SendRun(const AddressValue& a, std::uint32_t n, int width, const std::uint8_t* data, int verify) {
  EmuMessage* m = EMU_BuildWriteMessage(&a, n, width, data, verify, 1);
  EMU_CompleteMessageAsync(m, &LOAD_WriteCompleted, nullptr);
  return 1;
}

int SendUnitPart(const AddressValue& a, std::uint32_t count, std::uint32_t unit, int width,
                 const std::uint8_t* data, int verify) {
  const std::uint32_t base = a.offset / unit * unit;
  std::vector<std::uint8_t> bytes(unit);
  if (ReadNow(AddressValue{base, a.access}, unit, width, bytes.data()) != 1) {
    Fail();
    return -1;
  }
  std::memcpy(bytes.data() + (a.offset - base), data, count);
  return SendRun(AddressValue{base, a.access}, unit, width, bytes.data(), verify);
}

}  // namespace

int LOAD_EnqueueWrite(int kind, const AddressValue& a, std::uint32_t count, std::uint32_t unit, int width,
                      const std::uint8_t* data) {
  const bool wasQueued = !g_write.queue.empty();
  if (LOAD_DrainWrites() < 0) return -1;
  if (wasQueued && g_write.queue.empty()) return 0;
  try {
    QueuedWrite w;
    w.kind = kind;
    w.address = a;
    w.unit = unit;
    w.width = width;
    w.verify = g_write.blockVerify;
    w.data.assign(data, data + count);
    g_write.queue.push_back(std::move(w));
  } catch (const std::bad_alloc&) {
    LOAD_FlushWrites();
    return 0;
  }
  g_write.pub.queuedBytes += count;
  LOAD_CurrentJob().progressInterval = kBusyInterval;
  return 1;
}

int LOAD_SendQueuedWrite() {
  if (LOAD_State().failed) return -1;
  QueuedWrite& w = g_write.queue.front();
  const int verify = w.verify == 1 ? 0 : w.verify;
  const std::uint32_t count = static_cast<std::uint32_t>(w.data.size());
  int r = 1;
  if (w.kind == 1) {
    r = SendRun(w.address, count, w.width, w.data.data(), verify);
    if (w.verify != 2) LOAD_State().bytesDone += count;
  } else {
    r = SendUnitPart(w.address, count, w.unit, w.width, w.data.data(), verify);
  }
  if (r < 0) return -1;
  if (w.verify == 1) {
    w.verify = 2;  // sent again as a compare of the same bytes
    return 1;
  }
  g_write.pub.queuedBytes -= count;
  g_write.queue.pop_front();
  if (g_write.queue.empty()) LOAD_CurrentJob().progressInterval = kIdleInterval;
  return 1;
}

LoadWriteState& LOAD_WriteState() { return g_write.pub; }
bool LOAD_WritesQueued() { return !g_write.queue.empty(); }
void LOAD_SetApuWriter(LoadApuWriter writer) { g_write.apuWriter = writer; }

int LOAD_WriteRun(const AddressValue& address, std::uint32_t length, int width, const std::uint8_t* data) {
  if (LOAD_State().failed) return -1;
  if (S().hiperload) return LOAD_HiperWrite(address.offset, length, data);
  if (MustQueue()) {
    const int r = LOAD_EnqueueWrite(1, address, length, 0, width, data);
    if (r != 0) return r;
  }
  SendRun(address, length, width, data, g_write.blockVerify);
  LOAD_State().bytesDone += length;
  return LOAD_State().failed ? -1 : 1;
}

int LOAD_WriteUnitPart(const AddressValue& address, std::uint32_t count, std::uint32_t unit, int width,
                       const std::uint8_t* data) {
  if (LOAD_State().failed) return -1;
  if (MustQueue()) {
    const int r = LOAD_EnqueueWrite(3, address, count, unit, width, data);
    if (r != 0) return r;
  }
  const int r = SendUnitPart(address, count, unit, width, data, g_write.blockVerify);
  if (r > 0) LOAD_State().bytesDone += count;
  return r < 0 || LOAD_State().failed ? -1 : 1;
}

int LOAD_WriteBlock(const AddressValue& at, std::uint32_t length, const std::uint8_t* data) {
  AddressValue address = at;
  if (length == 0) return 1;
  if (S().dualPort) address.access |= kAccessE;
  if (S().recordRanges && SYM_CurrentProgram()) SYMLOAD_AddLoadedRange(address, length);
  g_write.blockVerify = S().verifyMode;
  if (S().vmMode == 1 || S().vmMode == 2) {
    const AddressValue vm{address.offset, (address.access & kAccessSpaceMask) | kAccessVM};
    if (!WriteSplitOrSwap(vm, length, data, S().verifyMode)) return -1;
    if (S().vmMode == 1) {
      LOAD_State().bytesDone += length;
      return 1;
    }
  }
  if (!S().code) return 1;
  if (S().partialVerify != 0) {
    ++S().partialVerify;
    g_write.blockVerify = (S().partialVerify % 16) == 0 ? 1 : 0;
  }
  if (LOAD_State().forApu) {
    if (!g_write.apuWriter || g_write.apuWriter(address, length, 0, data) != 1) {
      if (!LOAD_State().failed) {
        LOAD_State().failed = true;
        LOAD_Warning(g_write.apuWriter ? "#emu_errfatal" : "#notimp");
      }
      return -1;
    }
    LOAD_State().bytesDone += length;
    return 1;
  }
  if (S().splitPeriod != 0 || S().swap) {
    LOAD_State().bytesDone += length;
    return WriteSplitOrSwap(address, length, data, g_write.blockVerify) ? 1 : -1;
  }
  if (S().diffMode != 0) {
    // The host image of the differential download; its second pass writes
    // the target at the end of the load.
    if (LOAD_State().failed) return -1;
    if (!LOAD_Image()) LOAD_Image() = std::make_unique<LoadImageTable>();
    if (!LOAD_ImageStore(*LOAD_Image(), address.offset, data, length)) {
      LOAD_State().failed = true;
      MEM_ReportOutOfMemory();
      return -1;
    }
    if (S().diffMode == 2) {
      LOAD_State().bytesDone += length;
      return 1;
    }
  }
  const std::uint32_t unit = static_cast<std::uint32_t>(S().accessUnit);
  int result = 1;
  const auto run = [&](std::uint32_t offset, std::uint32_t n, int width) {
    if (n == 0) return;
    if (LOAD_WriteRun(AddressValue{address.offset + offset, address.access}, n, width, data + offset) < 0)
      result = -1;
  };
  if (unit == 1) {
    run(0, length, 1);
  } else if (unit == 0) {
    const int natural = EMU_AccessWidth(address.offset, length);
    if (length <= 32 || natural >= S().maxUnit || S().dualPort) {
      run(0, length, natural);
    } else {
      const std::uint32_t head = (4 - (address.offset & 3)) & 3;
      const std::uint32_t middle = (length - head) & ~3u;
      const std::uint32_t tail = length - head - middle;
      run(0, head, EMU_AccessWidth(address.offset, head));
      run(head, middle, 4);
      run(head + middle, tail, EMU_AccessWidth(address.offset + head + middle, tail));
    }
  } else {
    const std::uint32_t misalign = address.offset % unit;
    std::uint32_t head = misalign ? std::min(unit - misalign, length) : 0;
    if (head) {
      if (LOAD_WriteUnitPart(address, head, unit, static_cast<int>(g_write.pub.splitUnit), data) < 0) result = -1;
    }
    const std::uint32_t middle = (length - head) / unit * unit;
    run(head, middle, static_cast<int>(g_write.pub.splitUnit));
    const std::uint32_t tail = length - head - middle;
    if (tail) {
      const AddressValue t{address.offset + head + middle, address.access};
      if (LOAD_WriteUnitPart(t, tail, unit, static_cast<int>(g_write.pub.splitUnit), data + head + middle) < 0)
        result = -1;
    }
  }
  return result;
}

int LOAD_DrainWrites() {
  while (!g_write.queue.empty()) {
    if (EMU_MessagePending()) break;
    if (LOAD_SendQueuedWrite() < 0) return -1;
    WIN_Service();
  }
  return LOAD_State().failed ? -1 : 1;
}

void LOAD_FlushWrites() {
  while (!g_write.queue.empty() && !LOAD_State().failed) {
    while (EMU_MessagePending()) {
      if (EMU_ProcessAsyncMessages() == 0) break;
    }
    if (LOAD_SendQueuedWrite() < 0) break;
  }
  while (EMU_MessagePending() && EMU_ProcessAsyncMessages() != 0) {
  }
  LOAD_FreeWriteQueue();
  g_write.pub.asyncWrites = false;
}

void LOAD_FreeWriteQueue() {
  g_write.queue.clear();
  g_write.pub.queuedBytes = 0;
  LOAD_CurrentJob().progressInterval = kIdleInterval;
}

// ---- Reads of Data.SAVE -----------------------------------------------------------------------------

void LOAD_RestartSaveRange() { g_write.rangeDone = false; }

int LOAD_ReadBlock(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length) {
  if (space >= 256 || g_write.rangeDone) return 0;
  AddressValue& start = S().rangeStart;
  const std::uint32_t end = S().rangeEnd.offset;
  if (start.offset > end) return 0;
  const std::uint64_t left = static_cast<std::uint64_t>(end) - start.offset + 1;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(*length, left));
  *length = n;
  if (n == 0) return 0;
  *out = start;
  if (n == left) {
    g_write.rangeDone = true;
  } else {
    start.offset += n;
  }
  LOAD_State().bytesDone += n;
  const AddressValue a = *out;
  int status = 1;
  if (S().swap) {
    std::uint8_t piece[kSwapPiece];
    for (std::uint32_t done = 0; done < n && status == 1;) {
      const std::uint32_t k = std::min(kSwapPiece, n - done);
      status = ReadNow(AddressValue{a.offset + done, a.access}, k, 0, piece);
      for (std::uint32_t i = 0; i < k; ++i) destination[done + i] = piece[(i ^ 1u) < k ? (i ^ 1u) : i];
      done += k;
    }
  } else if (S().splitPeriod != 0) {
    const std::uint32_t w = S().splitWidth;
    std::uint32_t target = a.offset * S().splitPeriod + S().splitOffset;
    for (std::uint32_t done = 0; done < n && status == 1; done += w) {
      status = ReadNow(AddressValue{target, a.access}, std::min(w, n - done), 0, destination + done);
      target += S().splitPeriod;
    }
  } else {
    const std::uint32_t unit = static_cast<std::uint32_t>(S().accessUnit);
    if (unit <= 1) {
      status = ReadNow(a, n, unit == 1 ? 1 : 0, destination);
    } else {
      const int width = static_cast<int>(g_write.pub.splitUnit);
      const std::uint32_t misalign = a.offset % unit;
      const std::uint32_t head = misalign ? std::min(unit - misalign, n) : 0;
      std::vector<std::uint8_t> whole(unit);
      if (head) {
        status = ReadNow(AddressValue{a.offset - misalign, a.access}, unit, width, whole.data());
        std::memcpy(destination, whole.data() + misalign, head);
      }
      const std::uint32_t middle = (n - head) / unit * unit;
      if (status == 1 && middle) status = ReadNow(AddressValue{a.offset + head, a.access}, middle, width, destination + head);
      const std::uint32_t tail = n - head - middle;
      if (status == 1 && tail) {
        status = ReadNow(AddressValue{a.offset + head + middle, a.access}, unit, width, whole.data());
        std::memcpy(destination + head + middle, whole.data(), tail);
      }
    }
  }
  if (status != 1) {
    LOAD_WarnTargetError();
    LOAD_Throw();
  }
  return 1;
}
