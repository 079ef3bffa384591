// The memory access layer: the typed reads and writes that the rest of the
// debugger uses, the direct operations for already translated addresses,
// status maps, display reads and the pager header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/mem.h"
#include "core/host/state.h"
#include "emu/litecache.h"
#include "cpu/mmu.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "emu/map.h"

namespace {

// EMU_ReadPagerHeader accepts a header in target memory only when its fifth word equals this
// value.
constexpr std::uint32_t kPagerMagic = 0x50323054u;
// A larger slot count, from target memory or from the RTOS extension, is cut to this value.
constexpr std::uint32_t kPagerSlotsMax = 256;
// The limit applies to the whole buffer, not to the missing part: a need of 4095 is served and
// 4096 raises an error.
constexpr std::uint32_t kDisplayNeedMax = 4095;

struct MemoryState {
  EmuPagerHeader pager;
};
MemoryState g_memory;
// The pager header's address and generation go back to their defaults together with the rest.
void MemoryReset() { g_memory = MemoryState{}; }
KvnResetRegistration g_memoryReset(MemoryReset);

bool Little() { return EMU_IsLittleEndian() != 0; }

// Bytes of a value in target order.
void ToTarget(std::uint8_t* out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    // With size 3 and value 0x123456 the shifts are 0, 8, 16 for a little-endian target (56 34 12)
    // and 16, 8, 0 for a big-endian one (12 34 56).
    const int shift = 8 * (Little() ? i : size - 1 - i);
    out[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

// The inverse of ToTarget with an explicit order: the bytes 12 34 give 0x3412 when little is true
// and 0x1234 when it is false. Bits above size stay zero, so nothing is sign-extended.
std::uint64_t FromOrder(const std::uint8_t* in, int size, bool little) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (little ? i : size - 1 - i);
    v |= static_cast<std::uint64_t>(in[i]) << shift;
  }
  return v;
}

// The order argument is -1 for the target's own order, 0 for big-endian and 1 for little-endian.
// The size must not exceed the 8 bytes of the local buffer. On failure the status is returned and
// *value keeps its old content.
template <class T>
int ReadTyped(const AddressValue* address, T* value, int size, int order) {
  std::uint8_t bytes[8];
  const int st = EMU_ReadMemoryWidth(address, static_cast<std::uint32_t>(size), size, bytes);
  if (st != 1) return st;
  const bool little = order < 0 ? Little() : order == 1;
  *value = static_cast<T>(FromOrder(bytes, size, little));
  return 1;
}

// Only the low size bytes of the value are sent. The message is completed here, so the caller gets
// a final status, 1 meaning success.
int WriteTyped(const AddressValue* address, std::uint64_t value, int size) {
  std::uint8_t bytes[8];
  ToTarget(bytes, value, size);
  return EMU_CompleteMessage(EMU_BuildWriteMessage(address, static_cast<std::uint32_t>(size), size, bytes, 0, 0));
}

// The statuses that EMU_ReadMemoryStatusMap enters in its map for a single unit. With any other
// status it gives up the whole read.
bool IsAccessError(int status) {
  switch (status) {
    case 16: case 17: case 22: case 37: case 62: case 114: case 115: case 116:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Direct operations -----------------------------------------------------------------------

EmuMessage* EMU_ReadMemoryAt(const AddressValue* address, std::uint32_t count, int width,
                             std::uint8_t* destination) {
  // Null means success. On failure the message is returned uncompleted, and the caller has to
  // finish it with EMU_CompleteMessage, as EMU_ReadLongDirect does.
  EmuMessage* m = EMU_ReadMemoryDispatch(address, count, width, 0);
  if (EMU_WaitMessage(m) != 1) return m;
  const std::uint32_t n = m->Word(kEmuParam2);
  // Tested before the copy, so a reply of another length leaves the destination untouched.
  if (n != count) {
    // The message could not carry the whole request.
    m->SetStatus(153);
    EMU_SetHardwareText("!!Internal Error EMU_ReadMemoryAt");
    return m;
  }
  // The payload has to be copied before EMU_CompleteMessage, which clears the code and so lets the
  // slot be used for another message.
  std::memcpy(destination, m->Payload(), n);
  const bool local = EMU_IsDummyMessage(m);
  EMU_CompleteMessage(m);
  // Data that came in the local dummy message is neither announced to the access view nor stored
  // in the cache.
  if (!local) {
    EMU_Views().accessData(destination, n);
    LITECACHE_Store(address, destination, n);
  }
  return nullptr;
}

EmuMessage* EMU_WriteMemoryAt(const AddressValue* address, std::uint32_t count, int width,
                              const std::uint8_t* source) {
  // The return value follows EMU_ReadMemoryAt: null after success, otherwise a message that the
  // caller still has to complete.
  EmuMessage* m = EMU_WriteThroughPaths(address, count, width, source, address, 0);
  if (EMU_WaitMessage(m) != 1) return m;
  EMU_CompleteMessage(m);
  return nullptr;
}

EmuMessage* EMU_ReadMemoryByAddress(const AddressValue* address, std::uint32_t count, int width,
                                    std::uint8_t* destination) {
  const AddressValue a = *address;
  return EMU_ReadMemoryAt(&a, count, width, destination);
}

EmuMessage* EMU_WriteMemoryByAddress(const AddressValue* address, std::uint32_t count, int width,
                                     const std::uint8_t* source) {
  const AddressValue a = *address;
  return EMU_WriteMemoryAt(&a, count, width, source);
}

int EMU_ReadLongDirect(const AddressValue* address, std::uint32_t* value) {
  std::uint8_t bytes[4];
  // Completing the returned message turns it into a plain status. A reply of the wrong length
  // arrives here as 153, which EMU_CompleteMessage handles as fatal because it is 128 or more.
  if (EmuMessage* m = EMU_ReadMemoryAt(address, 4, 4, bytes)) return EMU_CompleteMessage(m);
  *value = static_cast<std::uint32_t>(FromOrder(bytes, 4, Little()));
  return 1;
}

int EMU_WriteLongDirect(const AddressValue* address, const std::uint32_t* value) {
  std::uint8_t bytes[4];
  ToTarget(bytes, *value, 4);
  EmuMessage* m = EMU_WriteThroughPaths(address, 4, 4, bytes, address, 0);
  EMU_WaitMessage(m);
  // Unlike EMU_WriteMemoryAt this completes the message after a failure too, so nothing is left
  // for the caller to release.
  return EMU_CompleteMessage(m);
}

// ---- Normal reads -------------------------------------------------------------------------------

int EMU_ReadMemoryWidth(const AddressValue* address, std::uint32_t count, int width,
                        std::uint8_t* destination) {
  // An empty read succeeds without taking a message or touching the destination.
  if (count == 0) return 1;
  EmuMessage* m = EMU_BuildReadMessage(address, count, width, 0);
  return EMU_CmdMemoryReadPost(address, count, m, destination);
}

int EMU_ReadMemoryUncached(const AddressValue* address, std::uint32_t count, std::uint8_t* destination) {
  if (count == 0) return 1;
  // The same value 2 has to go to the build step here and to the post step below.
  EmuMessage* m = EMU_BuildReadMessage(address, count, 0, 2);
  return EMU_CmdMemoryReadPost(address, count, m, destination, 2);
}

int EMU_ReadMemoryTo(const AddressValue* address, std::uint8_t* destination, std::uint32_t count, int width) {
  return EMU_ReadMemoryWidth(address, count, width, destination);
}

int EMU_ReadMemory(const AddressValue* address, std::uint8_t* destination, std::uint32_t count) {
  return EMU_ReadMemoryWidth(address, count, 0, destination);
}

int EMU_ReadMemoryArgs(const AddressValue* address, std::uint32_t count, std::uint8_t* destination) {
  return EMU_ReadMemory(address, destination, count);
}

int EMU_ReadMemoryInBlocks(const AddressValue* address, std::uint8_t* destination, std::uint32_t count,
                           int width) {
  // With a payload limit of at least 4096, a count of 10000 is read as 4096, 4096 and 1808 bytes.
  const std::uint32_t block = std::min<std::uint32_t>(EMU_PayloadLimit(), 4096);
  AddressValue a = *address;
  while (count > 0) {
    const std::uint32_t n = std::min(count, block);
    const int st = EMU_ReadMemoryWidth(&a, n, width, destination);
    // Blocks read before the failure stay in the destination, and the status does not tell how
    // many there were.
    if (st != 1) return st;
    a.offset += n;
    destination += n;
    count -= n;
  }
  return 1;
}

int EMU_ReadByte(const AddressValue* address, std::uint8_t* value) { return ReadTyped(address, value, 1, -1); }
int EMU_ReadWord(const AddressValue* address, std::uint16_t* value) { return ReadTyped(address, value, 2, -1); }
int EMU_ReadWordBE(const AddressValue* address, std::uint16_t* value) { return ReadTyped(address, value, 2, 0); }
int EMU_ReadWordLE(const AddressValue* address, std::uint16_t* value) { return ReadTyped(address, value, 2, 1); }
// Three bytes fill a 32-bit value whose top byte is zero: 12 34 56 from a big-endian target gives
// 0x00123456.
int EMU_ReadTByte(const AddressValue* address, std::uint32_t* value) { return ReadTyped(address, value, 3, -1); }
int EMU_ReadLong(const AddressValue* address, std::uint32_t* value) { return ReadTyped(address, value, 4, -1); }
int EMU_ReadLong2(const AddressValue* address, std::uint32_t* value) { return ReadTyped(address, value, 4, -1); }
int EMU_ReadLongBE(const AddressValue* address, std::uint32_t* value) { return ReadTyped(address, value, 4, 0); }
int EMU_ReadLongLE(const AddressValue* address, std::uint32_t* value) { return ReadTyped(address, value, 4, 1); }
int EMU_ReadQuad(const AddressValue* address, std::uint64_t* value) { return ReadTyped(address, value, 8, -1); }
int EMU_ReadQuadBE(const AddressValue* address, std::uint64_t* value) { return ReadTyped(address, value, 8, 0); }
int EMU_ReadQuadLE(const AddressValue* address, std::uint64_t* value) { return ReadTyped(address, value, 8, 1); }

int EMU_ReadTargetValue(const AddressValue* address, std::uint64_t* value, int size) {
  // The bound protects the 8-byte buffer below and also keeps a negative size from becoming a huge
  // count.
  if (size < 1 || size > 8) return EMU_ReportError(10);
  std::uint8_t bytes[8];
  const int st = EMU_ReadMemoryWidth(address, static_cast<std::uint32_t>(size), size, bytes);
  if (st != 1) return st;
  *value = EMU_DecodeTargetValue(bytes, size, EMU_IsLittleEndian());
  return 1;
}

int EMU_ReadHostOrder(const AddressValue* address, std::uint8_t* destination, int size) {
  // A size above 16 is cut to the local buffer's 16 bytes without an error, and a negative one
  // becomes an empty read that succeeds.
  size = std::clamp(size, 0, 16);
  if (Little()) return EMU_ReadMemoryWidth(address, static_cast<std::uint32_t>(size), 0, destination);
  std::uint8_t buffer[16];
  const int st = EMU_ReadMemoryWidth(address, static_cast<std::uint32_t>(size), 0, buffer);
  if (st != 1) return st;
  // The destination gets the least significant byte first: 00 00 12 34 from a big-endian target
  // becomes 34 12 00 00.
  for (int i = 0; i < size; ++i) destination[i] = buffer[size - 1 - i];
  return 1;
}

int EMU_ReadMemoryStatusMap(const AddressValue* address, std::uint32_t count, EmuMessage* message,
                            std::uint8_t* destination, std::uint8_t* statusMap) {
  // The unit width is taken from the message before the post step gets it. A width outside 1 to 8
  // falls back to single bytes.
  int w = static_cast<int>(message->Word(kEmuParam3));
  if (w <= 0 || w > 8) w = 1;
  const int st = EMU_CmdMemoryReadPost(address, count, message, destination);
  if (st == 1) {
    std::memset(statusMap, 1, count);
    return 1;
  }
  // An access error only says that some part of the range failed, so the range is read again unit
  // by unit. Other errors end the call with the map unwritten.
  if (!IsAccessError(st)) return st;
  AddressValue a = *address;
  std::uint32_t at = 0;
  while (at < count) {
    // The last unit may be shorter: count 10 with width 4 gives units of 4, 4 and 2 bytes.
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(w), count - at);
    const int unit = EMU_ReadMemoryWidth(&a, n, w, destination + at);
    if (unit != 1 && !IsAccessError(unit)) return unit;
    // Each byte of a unit gets the unit's status. The access errors lie between 16 and 116, so
    // they fit into a byte.
    std::memset(statusMap + at, unit, n);
    a.offset += n;
    at += n;
  }
  // The result is 1 even if every unit failed. The caller must consult the map before using the
  // data.
  return 1;
}

int EMU_ReadMemoryForDisplay(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  if (count == 0) return 1;
  AddressValue a = address;
  // The range is checked piece by piece before anything is read, except when translation is on and
  // bit 0x8 of the last state is set.
  if (!(MMU_TranslationOn() && (EMU_System().lastStateBits & 0x8))) {
    std::uint32_t done = 0;
    while (done < count) {
      AddressValue page{a.offset + done, a.access};
      AddressValue out;
      std::uint32_t n = 0;
      MMU_TranslateLogical(&page, &out, &n, nullptr, MMU_State().option);
      if (out.access == 0) {
        // An address without a translation can still be read through kAccessVM. The switch applies
        // to the whole range, including pieces already checked, because the read below uses a
        // single access value.
        if (MMU_MemoryImageSetting() != kMmuImageOff && MMU_TranslationOn() && !(a.access & kAccessA)) {
          // The mask keeps bits 0 to 15 and the top two bits, and clears bits 16 to 29 before the
          // new access is put in.
          a.access = (a.access & 0xC000FFFFu) | kAccessVM;
          break;
        }
        return EMU_ReportError(116);
      }
      // Volatile memory is refused for display with status 115 unless the page is mapped in the
      // VM.
      if ((MAP_GetAttributes(&out, nullptr, nullptr) & kMapVolatile) && !VM_IsMapped(&page))
        return EMU_ReportError(115);
      // Without a length the check cannot advance, so it ends here and the read is still tried.
      if (n == 0) break;
      done += std::min(n, count - done);
    }
  }
  // Whole 32-bit words that cover the requested bytes, read into a buffer of
  // our own so that the caller's buffer needs no room around the bytes.
  const std::uint32_t lead = a.offset & 3u;
  // For offset 0x1003 and count 6, lead is 3 and span is (3 + 6 + 3) & ~3 = 12. The read covers
  // 0x1000 to 0x100B, and the copy starts at byte 3.
  const std::uint64_t span = (static_cast<std::uint64_t>(lead) + count + 3) & ~std::uint64_t{3};
  std::vector<std::uint8_t> words(static_cast<std::size_t>(span));
  const AddressValue start{a.offset - lead, a.access};
  const int st = EMU_ReadMemoryWidth(&start, static_cast<std::uint32_t>(span), 4, words.data());
  if (st != 1) return st;
  std::memcpy(destination, words.data() + lead, count);
  return 1;
}

int EMU_ReadMemoryForDisplayAt(const AddressValue* address, std::uint8_t* destination, std::uint32_t count) {
  return EMU_ReadMemoryForDisplay(*address, destination, count);
}

std::uint8_t* EMU_ExtendReadBuffer(const AddressValue* address, std::uint8_t* buffer, std::uint32_t have,
                                   std::uint32_t need) {
  if (have >= need && buffer) return buffer;
  // Errors leave through EMU_RaiseLastError and not through a null result.
  if (need == 0 || need > kDisplayNeedMax) {
    EMU_ReportError(6);
    EMU_RaiseLastError();
  }
  auto* extended = static_cast<std::uint8_t*>(MEM_AllocTempOrDie(need + 8));
  // Only the missing tail is read: with have 16 and need 64, 48 bytes are fetched from offset +
  // 16.
  const AddressValue rest{address->offset + have, address->access};
  if (EMU_ReadMemoryForDisplay(rest, extended + have, need - have) != 1) EMU_RaiseLastError();
  // The head comes from the old buffer, so bytes the caller has already used do not change.
  if (have && buffer) std::memcpy(extended, buffer, have);
  return extended;
}

// ---- Normal writes --------------------------------------------------------------------------------

int EMU_WriteMemory(const AddressValue* address, std::uint32_t count, int width, const std::uint8_t* source,
                    int mode) {
  if (count == 0) return 1;
  return EMU_CompleteMessage(EMU_BuildWriteMessage(address, count, width, source, mode, 0));
}

int EMU_WriteMemoryChunked(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source, int mode) {
  // A part of at least one byte guarantees that the loop advances. With a limit of 1000, a count
  // of 2500 is written as 1000, 1000 and 500.
  const std::uint32_t part = std::max<std::uint32_t>(EMU_PayloadLimit(), 1);
  AddressValue a = *address;
  while (count > 0) {
    const std::uint32_t n = std::min(count, part);
    const int st = EMU_WriteMemory(&a, n, width, source, mode);
    // Parts written before the failure stay written.
    if (st != 1) return st;
    a.offset += n;
    source += n;
    count -= n;
  }
  return 1;
}

int EMU_WriteMemoryOrError(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source, int mode) {
  // An empty write returns 0 here but 1 from EMU_WriteMemory, so the two results cannot be tested
  // in the same way.
  if (count == 0) return 0;
  return EMU_CheckMessageResult(EMU_BuildWriteMessage(address, count, width, source, mode, 0));
}

int EMU_WriteBytes(const AddressValue* address, std::uint32_t count, const std::uint8_t* source) {
  return EMU_WriteMemory(address, count, 1, source, 0);
}

int EMU_WriteByteStatus(const AddressValue* address, std::uint8_t value) { return WriteTyped(address, value, 1); }
int EMU_WriteWord(const AddressValue* address, std::uint16_t value) { return WriteTyped(address, value, 2); }
// The top byte of the value is dropped: 0x11223344 writes only the bytes of 0x223344.
int EMU_WriteTByte(const AddressValue* address, std::uint32_t value) { return WriteTyped(address, value, 3); }
int EMU_WriteLong(const AddressValue* address, std::uint32_t value) { return WriteTyped(address, value, 4); }
int EMU_WriteQuad(const AddressValue* address, std::uint64_t value) { return WriteTyped(address, value, 8); }

// ---- Pager header -------------------------------------------------------------------------------------

EmuPagerHeader& EMU_PagerHeader() { return g_memory.pager; }

namespace {
// Takes the header's table word, slot count and generation: a table that
// moved or a new generation is a changed header, after which the table is
// written again whatever was written last.
void TakePagerHeader(std::uint32_t table, std::uint32_t slots, std::uint32_t generation, int* changed) {
  EmuPagerHeader& h = g_memory.pager;
  // Compared before the fields are overwritten. The slot count takes no part, so a new count alone
  // is stored without reporting a change.
  const bool differs = table != h.table || generation != h.generation;
  h.table = table;
  h.slots = std::min(slots, kPagerSlotsMax);
  h.generation = generation;
  h.valid = true;
  if (differs) {
    if (changed) *changed = 1;
    EMU_ForgetPagerTable();
  }
}
}  // namespace

int EMU_ReadPagerHeader(int* changed) {
  EmuPagerHeader& h = g_memory.pager;
  if (changed) *changed = 0;
  // Every early return below leaves the header invalid. The old table and generation are kept, so
  // the next good header is compared with the last accepted one.
  h.valid = false;
  const EmuTaskHooks& tasks = EMU_Tasks();
  if (tasks.handlesMemoryModifications()) {
    // The RTOS extension keeps the table: it answers for the header.
    std::uint32_t slots = 0;
    std::uint32_t table = 0;
    if (tasks.memoryModifyStatus(&slots, &table) != 0) return EMU_ReportError(22);
    // The extension supplies no generation. Passing the stored one means that only a moved table
    // counts as a change.
    TakePagerHeader(table, slots, h.generation, changed);
    return 1;
  }
  // The access is resolved on a copy, so the stored header address stays as it was set.
  AddressValue a = h.address;
  EMU_ResolveDataAccess(&a);
  std::uint8_t bytes[20];
  const int st = EMU_ReadMemoryWidth(&a, sizeof bytes, 0, bytes);
  if (st != 1) return st;
  std::uint32_t w[5];
  for (int i = 0; i < 5; ++i) w[i] = static_cast<std::uint32_t>(FromOrder(bytes + 4 * i, 4, Little()));
  // The words are table, slots, a word that must be zero, generation and magic. A header that does
  // not fit still returns 1, so callers have to test valid as well as the status.
  if (w[4] != kPagerMagic || w[2] != 0 || w[0] == 0) return 1;
  TakePagerHeader(w[0], w[1], w[3], changed);
  return 1;
}
