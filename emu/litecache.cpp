/*
 * Keeps recently read target memory on the host in two separate stores. The line cache holds
 * 64-byte lines found by address and access word through a hash table of pool indices. A request
 * pins its lines, reads missing and expired ones in one run together with useful neighbours, and
 * then copies the bytes out. Lines expire by time and by update count, or all at once when the
 * generation advances. The update-once store keeps single bytes of map ranges with that attribute,
 * and builds replies that mix held bytes with fresh reads. Flush and Reset act on both stores.
 */
#include "emu/litecache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zevfunc.h"
#include "cpu/mmu.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emucore.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/map.h"
#include "window/scr.h"

namespace {

// Must be a power of two: line addresses are formed by masking with kLine - 1.
constexpr std::uint32_t kLine = 64;
constexpr std::uint32_t kPool = 65536;
// Larger than the pool, so there are more slots than lines to point at. The number is prime, so
// stepping by 17 does not come back to a slot within one search.
constexpr std::uint32_t kSlots = 100003;
constexpr int kProbes = 99;
constexpr std::uint32_t kProbeStep = 17;
constexpr std::int32_t kEmpty = 0;
// Differs from empty so that a search goes on past a slot whose line was taken away; entries
// behind it would be lost otherwise.
constexpr std::int32_t kDeleted = 1;  // slot values above 1 are pool index + 2
// Limits how far a run is extended with neighbours, 4096 bytes in all.
constexpr std::uint32_t kMaxRun = 64;
constexpr int kStatusVolatile = 115;
constexpr int kStatusNoTranslation = 116;
constexpr int kSpaceVm = 14;

struct LiteCacheLine {
  std::uint32_t address = 0;
  std::uint32_t access = 0;
  // 0 is claimed but not read yet, 1 is valid data, other values are the error of the last read.
  std::int32_t status = 0;
  // A pinned line is passed over when Claim looks for a victim, and it stays live after the
  // generation has moved on.
  std::int32_t pins = 0;
  // The initial value differs from the first generation, so unused pool entries do not count as
  // live.
  std::uint32_t generation = 0xFFFFFFFFu;
  // The way back to the hash table, needed to release the old slot when the line is claimed for
  // another address.
  std::uint32_t slot = 0;  // slot + 1, 0 none
  // A line is read again once this limit and the time limit have both passed; one alone is not
  // enough.
  std::int32_t updateLimit = 0;
  std::int32_t timeLimit = 0;
  std::int32_t fetchTime = 0;
  std::int32_t lastAccess = 0;
  std::uint8_t data[kLine] = {};
};

// One block of 256 bytes with a state for each byte, since map ranges may begin and end anywhere
// in it.
struct Leaf {
  std::uint8_t data[256] = {};
  std::uint8_t flags[256] = {};  // 0 not held, 1 held, 2 held and constant
};

struct CacheState {
  std::vector<LiteCacheLine> pool;
  std::vector<std::int32_t> slots;
  std::uint32_t cursor = 0;
  std::uint32_t generation = 0;
  bool diagnostics = false;
  bool diagRegistered = false;
  // The access word is not part of the key, so spaces with equal offsets share a leaf.
  std::unordered_map<std::uint32_t, std::unique_ptr<Leaf>> store;  // key: address >> 8
};
CacheState g;
// Also frees the pool; Ensure allocates it again at the next request.
void CacheReset() { g = CacheState{}; }
KvnResetRegistration g_cacheReset(CacheReset);

void Ensure() {
  // Pool and slots are sized together, so testing one covers both.
  if (g.pool.empty()) {
    g.pool.resize(kPool);
    g.slots.assign(kSlots, kEmpty);
  }
}

// Pins count because a flush during a target read must not make the lines of the running request
// vanish before they are served.
bool Live(const LiteCacheLine& l) { return l.generation == g.generation || l.pins != 0; }

// The pool index of the line, or the one's complement of the slot to use.
std::int32_t Lookup(std::uint32_t address, std::uint32_t access) {
  std::uint32_t slot = ((address + access) & 0x7FFFFFFFu) % kSlots;
  std::int32_t deleted = -1;
  for (int i = 0; i < kProbes; ++i, slot = (slot + kProbeStep) % kSlots) {
    const std::int32_t v = g.slots[slot];
    // An empty slot ends the chain. A deleted one does not, but the first one seen is remembered
    // for reuse.
    if (v == kEmpty) break;
    if (v == kDeleted) {
      if (deleted < 0) deleted = static_cast<std::int32_t>(slot);
      continue;
    }
    const LiteCacheLine& l = g.pool[static_cast<std::size_t>(v - 2)];
    // A stale line ends the search like an empty slot, and its slot may be taken over.
    if (!Live(l)) break;
    if (l.address == address && l.access == access) return v - 2;
  }
  // The complement is negative for slot 0 as well (-1), so one return value can carry either
  // result.
  return ~(deleted >= 0 ? deleted : static_cast<std::int32_t>(slot));
}

std::int32_t Claim(std::uint32_t slot, std::uint32_t address, std::uint32_t access) {
  // Detaches the line that held this slot. With its old slot number it would later mark a slot as
  // deleted that belongs to another line.
  if (g.slots[slot] > kDeleted) g.pool[static_cast<std::size_t>(g.slots[slot] - 2)].slot = 0;
  std::uint32_t index = 0;
  // Goes round the pool in order, passing over pinned lines. The count keeps the loop finite.
  for (std::uint32_t n = 0; n < kPool; ++n) {
    index = g.cursor++ % kPool;
    if (g.pool[index].pins == 0) break;
  }
  LiteCacheLine& l = g.pool[index];
  // Marked deleted, not empty, so that chains running through the old slot stay connected.
  if (l.slot != 0) g.slots[l.slot - 1] = kDeleted;
  g.slots[slot] = static_cast<std::int32_t>(index) + 2;
  l.address = address;
  l.access = access;
  l.pins = 0;
  l.slot = slot + 1;
  l.generation = g.generation;
  // No data yet: the caller has to read the line, and extend does not take it for a valid
  // neighbour.
  l.status = 0;
  return static_cast<std::int32_t>(index);
}

// The line of (address, access), claimed when missing; -1 never happens.
std::int32_t LineFor(std::uint32_t address, std::uint32_t access, bool* claimed) {
  std::int32_t i = Lookup(address, access);
  *claimed = i < 0;
  if (i < 0) i = Claim(static_cast<std::uint32_t>(~i), address, access);
  return i;
}

bool Reached(std::int32_t now, std::int32_t limit) { return now - limit >= 0; }

void Diag(const char* format, std::uint32_t a, std::int32_t b, std::int32_t c = 0) {
  if (g.diagnostics) DIAG_Printf(format, a, b, c);
}

std::uint32_t Random() { return static_cast<std::uint32_t>(MATH_Random()); }

void Advance() {
  // Makes unpinned lines stale in one step, without walking the pool.
  ++g.generation;
  g.cursor = 0;
}

// ---- Update-once store ---------------------------------------------------------------------------

// The store is kept and consulted only while a map range has UPDATEONCE and
// context tracking does not supply memory.
bool StoreInUse() { return MAP_UpdateOnceEnabled() && !EMU_Trace().ctsOwnsRunControl(); }

Leaf* LeafOf(std::uint32_t address, bool create) {
  auto it = g.store.find(address >> 8);
  if (it != g.store.end()) return it->second.get();
  // Without create a missing leaf gives null, so lookups do not add empty leaves.
  if (!create) return nullptr;
  return (g.store[address >> 8] = std::make_unique<Leaf>()).get();
}

}  // namespace

// ---- Line cache ------------------------------------------------------------------------------------------

int LITECACHE_Fetch(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length, std::uint32_t prefetch) {
  // A request past the top of the address space continues at address 0:
  // its two parts are read one after the other, as a read in blocks would.
  const std::uint32_t belowTop = ~address->offset + 1u;  // bytes up to the top; 0 for offset 0
  // At offset 0xFFFFFFF0 with length 0x20, 16 bytes come from below the top and 16 from address 0.
  // Both parts are read even if the first fails, and the first error is returned.
  if (belowTop != 0 && length > belowTop) {
    const int low = LITECACHE_Fetch(address, buffer, belowTop, prefetch);
    const AddressValue zero{0, address->access};
    const int high = LITECACHE_Fetch(&zero, buffer + belowTop, length - belowTop, prefetch);
    return low != 1 ? low : high;
  }
  // Long requests, and while context tracking supplies memory every read but
  // program-class ones, go straight to the target.
  if (length > kLiteCacheMaxRequest || (EMU_Trace().ctsOwnsRunControl() && !(address->access & kAccessProgram)))
    return EMU_ReadMemory(address, buffer, length);
  if (length == 0) return 1;
  Ensure();
  Diag("request memory at %08x, len %d", address->offset, static_cast<std::int32_t>(length));
  // Time and update count are taken once, so the lines of a request are judged and stamped alike.
  const auto now = static_cast<std::int32_t>(OS_GetTimeMs());
  const auto updates = static_cast<std::int32_t>(SYS_UpdateCounter());
  const std::uint32_t access = address->access;
  const std::uint32_t first = address->offset & ~(kLine - 1);
  const std::uint32_t last = (address->offset + length - 1) & ~(kLine - 1);
  // The end of the request and of its lines are counted beyond 32 bits: a
  // request may end exactly at the top of the address space.
  const std::uint64_t end = std::uint64_t{address->offset} + length;
  const std::uint32_t count = ((last - first) / kLine) + 1;

  // Step 4: every line of the request, pinned; the ones to read listed.
  std::vector<std::int32_t> fetch;
  // Pinning at once matters: claiming a later line could otherwise take an earlier one of the same
  // request.
  for (std::uint32_t k = 0; k < count; ++k) {
    bool claimed = false;
    const std::int32_t i = LineFor(first + k * kLine, access, &claimed);
    LiteCacheLine& l = g.pool[static_cast<std::size_t>(i)];
    if (claimed) {
      fetch.push_back(i);
    } else if (Reached(now, l.timeLimit) && Reached(updates, l.updateLimit)) {
      l.status = 0;
      fetch.push_back(i);
    }
    ++l.pins;
  }

  if (!fetch.empty()) {
    std::uint32_t block = 4096;
    // With prefetch, the block is at most 2048 bytes, rounded down to whole lines.
    if (prefetch) block = std::min<std::uint32_t>(prefetch, 2048) & ~(kLine - 1);
    // A prefetch below 64 rounds down to 0, which would be a division by zero in the block tests.
    if (block == 0) block = kLine;
    // Gaps: one contiguous run from the first listed line to the last.
    std::vector<std::int32_t> run;
    // The list was filled in ascending order, so its ends are the lowest and highest address to
    // read. Valid lines between them are read again, which costs less than several target
    // accesses.
    const std::uint32_t runFirst = g.pool[static_cast<std::size_t>(fetch.front())].address;
    const std::uint32_t runLast = g.pool[static_cast<std::size_t>(fetch.back())].address;
    for (std::uint32_t a = runFirst;; a += kLine) {
      const std::int32_t i = Lookup(a, access);
      if (i < 0) {
        DIAG_Printf("internal lightcache error");
        run = fetch;
        break;
      }
      run.push_back(i);
      if (a == runLast) break;
    }
    const auto extend = [&](bool down) {
      while (run.size() < kMaxRun) {
        const LiteCacheLine& edge = g.pool[static_cast<std::size_t>(down ? run.front() : run.back())];
        const std::uint32_t next = down ? edge.address - kLine : edge.address + kLine;
        // Growth stops at the block boundary and at either end of the address space, where the
        // next address would wrap.
        if (down ? (edge.address % block == 0 || edge.address < kLine) : (next % block == 0 || next < edge.address))
          return;
        std::int32_t i = Lookup(next, access);
        if (i < 0) {
          // Without prefetch a run grows over lines already held, and no new ones are claimed for
          // it.
          if (prefetch == 0) return;
          i = Claim(static_cast<std::uint32_t>(~i), next, access);
        } else {
          const LiteCacheLine& l = g.pool[static_cast<std::size_t>(i)];
          // Lines whose last read failed or is still due are not taken along, as they might spoil
          // the whole read.
          if (l.status != 1) return;
          // Neighbours are refreshed if they were used within the last 5 seconds and their data is
          // at least 100 ms old.
          if (prefetch == 0 && (now - l.lastAccess > 5000 || now - l.fetchTime < 100)) return;
        }
        ++g.pool[static_cast<std::size_t>(i)].pins;  // held until the run is read
        if (down)
          run.insert(run.begin(), i);
        else
          run.push_back(i);
      }
    };
    // Downwards goes first, so it has first call on the shared limit of 64 lines.
    extend(true);
    extend(false);
    std::vector<std::uint8_t> bytes(run.size() * kLine);
    const AddressValue at{g.pool[static_cast<std::size_t>(run.front())].address, access};
    const int status = EMU_ReadMemory(&at, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Diag("  reading memory at %08x, len %d, result %d", at.offset, static_cast<std::int32_t>(bytes.size()), status);
    const bool running = EMU_RunState() != 0;
    const std::uint32_t period = SCR_UpdatePeriod();
    for (std::size_t k = 0; k < run.size(); ++k) {
      LiteCacheLine& l = g.pool[static_cast<std::size_t>(run[k])];
      // A stopped target gets lifetimes of 2000 to 3022 ms, a running one 200 to 326 ms. The
      // random part keeps lines that were read together from expiring together.
      const std::uint32_t base = running ? 200 : 2000;
      const std::uint32_t spread = running ? 127 : 1023;
      const std::uint32_t m = base + Random() % spread;
      std::memcpy(l.data, bytes.data() + k * kLine, kLine);
      // Errors are kept with the same limits as data, so an unreadable address is not tried again
      // at each request.
      l.status = status;
      l.timeLimit = now + static_cast<std::int32_t>(base + Random() % spread);
      // Turns a second random lifetime into screen updates: 250 ms with a period of 100 gives 2. A
      // period of 0 means one update.
      l.updateLimit = updates + (period ? static_cast<std::int32_t>(m / period) : 1);
      l.fetchTime = now;
    }
    // Lines read along were pinned only for the read.
    for (std::int32_t i : run) {
      LiteCacheLine& l = g.pool[static_cast<std::size_t>(i)];
      const bool requested = l.address >= first && l.address <= last;
      if (!requested) --l.pins;
    }
  }

  // Serve.
  int result = 1;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t lineAddress = first + k * kLine;
    // Looked up afresh, because the target read in between may have changed the table.
    const std::int32_t i = Lookup(lineAddress, access);
    const std::uint32_t from = std::max(lineAddress, address->offset);
    // The first and last line may be used in part. For 0x1030 and 0x20 bytes, each of the two
    // lines supplies 16.
    const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{lineAddress} + kLine, end) - from);
    if (i < 0) {
      DIAG_Printf("WARNING: Litecache trash at %08x", lineAddress);
      for (std::uint32_t j = k + 1; j < count; ++j) {  // unpin what is left
        const std::int32_t r = Lookup(first + j * kLine, access);
        if (r >= 0 && g.pool[static_cast<std::size_t>(r)].pins > 0) --g.pool[static_cast<std::size_t>(r)].pins;
      }
      // An earlier error is kept; otherwise the remaining bytes come straight from the target.
      if (result != 1) break;
      const AddressValue rest{from, access};
      result = EMU_ReadMemory(&rest, buffer + (from - address->offset), static_cast<std::uint32_t>(end - from));
      EMU_ReportError(result);
      return result;
    }
    LiteCacheLine& l = g.pool[static_cast<std::size_t>(i)];
    if (l.pins > 0) --l.pins;
    // The first error is kept, but the loop goes on so that the pins of later lines are released
    // too.
    if (result == 1 && l.status != 1) result = l.status;
    // Read by extend when it decides whether a neighbour is still in use.
    l.lastAccess = now;
    std::memcpy(buffer + (from - address->offset), l.data + (from - lineAddress), bytes);
  }
  Diag("  result %d", static_cast<std::uint32_t>(result), 0);
  EMU_ReportError(result);
  return result;
}

int LITECACHE_Read(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length) {
  return LITECACHE_Fetch(address, buffer, length, 0);
}

// Splits long reads into pieces of 4096 bytes and stops at the first error; the pieces before it
// are already in the buffer.
int LITECACHE_ReadBlock(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length) {
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t n = std::min<std::uint32_t>(length - done, 4096);
    const AddressValue a{address->offset + done, address->access};
    const int status = LITECACHE_Fetch(&a, buffer + done, n, 0);
    if (status != 1) return status;
    done += n;
  }
  return 1;
}

namespace {
int Typed(const AddressValue* address, std::uint32_t size, std::uint32_t* value) {
  std::uint8_t b[4] = {};
  const int status = LITECACHE_Read(address, b, size);
  if (status != 1) return status;
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    // The bytes 12 34 give 0x3412 on a little-endian target and 0x1234 on a big-endian one. On
    // failure the value is not written.
    const std::uint32_t shift = little ? 8 * i : 8 * (size - 1 - i);
    v |= static_cast<std::uint32_t>(b[i]) << shift;
  }
  *value = v;
  return 1;
}
}  // namespace

int LITECACHE_ReadByte(const AddressValue* address, std::uint32_t* value) { return Typed(address, 1, value); }
int LITECACHE_ReadWord(const AddressValue* address, std::uint32_t* value) { return Typed(address, 2, value); }
int LITECACHE_ReadTByte(const AddressValue* address, std::uint32_t* value) { return Typed(address, 3, value); }
int LITECACHE_ReadLong(const AddressValue* address, std::uint32_t* value) { return Typed(address, 4, value); }
int LITECACHE_ReadQuad(const AddressValue* address, std::uint32_t* low, std::uint32_t* high) {
  std::uint32_t first = 0, second = 0;
  int status = Typed(address, 4, &first);
  if (status != 1) return status;
  const AddressValue next{address->offset + 4, address->access};
  status = Typed(&next, 4, &second);
  if (status != 1) return status;
  // The long at the lower address is the low half on a little-endian target and the high half on a
  // big-endian one.
  if (EMU_IsLittleEndian()) {
    *low = first;
    *high = second;
  } else {
    *low = second;
    *high = first;
  }
  return 1;
}

namespace {
// Walks the range through the MMU: 115 for a piece in VOLATILE memory (not
// in the VM: image), 116 for a piece that does not translate, else 1.
int CheckRange(const AddressValue* address, std::uint32_t length) {
  std::uint32_t done = 0;
  while (done < length) {
    const AddressValue at{address->offset + done, address->access};
    AddressValue out{};
    std::uint32_t count = 0;
    MMU_TranslateLogical(&at, &out, &count, nullptr, MMU_State().option);
    // The translation reports failure through an empty access word.
    if (out.access == 0) return kStatusNoTranslation;
    std::uint32_t n = length - done;
    // A count of 0 sets no limit, so the rest is taken as one piece. Since n is then not 0, the
    // loop always advances.
    if (count != 0) n = std::min(n, count);
    // Attributes are looked up for the translated address, and not at all when the map has no
    // volatile range.
    if (MAP_Summary().volatileAny && EMU_SpecialSpace(out.access) != kSpaceVm) {
      std::uint32_t rangeLeft = 0;
      if (MAP_GetAttributes(&out, &rangeLeft, nullptr) & kMapVolatile) return kStatusVolatile;
      // A volatile range may begin inside the translated piece.
      if (rangeLeft != 0) n = std::min(n, rangeLeft);
    }
    done += n;
  }
  return 1;
}
}  // namespace

int LITECACHE_ReadChecked(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length) {
  if (length == 0) return 1;
  // Through the GDB back-end with translation on, the peer translates.
  if (!((EMU_ModeFlags() & kEmuModeGdb) && MMU_TranslationOn())) {
    const int status = CheckRange(address, length);
    if (status != 1) return EMU_ReportError(status);
  }
  // The aligned words are read into a buffer of their own and exactly the
  // requested bytes are copied out.
  const std::uint32_t start = address->offset & ~3u;
  // Three bytes at 0x1002 give the words from 0x1000 to 0x1008, with the copy starting at byte 2.
  // At the top of the address space end wraps to 0, and the unsigned difference is still right.
  const std::uint32_t end = (address->offset + length + 3) & ~3u;
  std::vector<std::uint8_t> words(end - start);
  const AddressValue a{start, address->access};
  const int status = LITECACHE_ReadBlock(&a, words.data(), static_cast<std::uint32_t>(words.size()));
  // The caller's buffer stays untouched when a read fails.
  if (status != 1) return status;
  std::memcpy(buffer, words.data() + (address->offset - start), length);
  return 1;
}

void LITECACHE_Reset() {
  // The callback is registered once, at the first reset.
  if (!g.diagRegistered) {
    DIAG_AddCallback(&LITECACHE_DiagSwitch);
    g.diagRegistered = true;
  }
  Advance();
  MMU_ForgetScanMisses();
  // Drops constant bytes too, which a flush would keep.
  g.store.clear();
}

void LITECACHE_Flush() {
  Advance();
  MMU_ForgetScanMisses();
  // Ordinary held bytes are forgotten, bytes of constant ranges stay. If none are left, the full
  // reset also frees the leaves.
  bool constant = false;
  for (auto& [key, leaf] : g.store) {
    for (std::uint8_t& f : leaf->flags) {
      if (f == 2)
        constant = true;
      else
        f = 0;
    }
  }
  if (!constant) LITECACHE_Reset();
}

void LITECACHE_DiagSwitch(std::uint32_t code, std::uint32_t, std::uint32_t, std::uint32_t) {
  if (code == 0) g.diagnostics = false;
  if (code == 1) DIAG_PrintAreaLine("0x1060 LiteCache diagnostics");
  if (code == 0x1060) g.diagnostics = true;
}

void LITECACHE_MapLinesToVm() {
  if (g.pool.empty()) return;
  for (const LiteCacheLine& l : g.pool) {
    // Goes by generation alone, so pinned lines from before a flush are left out here.
    if (l.generation != g.generation) continue;
    const AddressValue at{l.address, l.access};
    AddressValue out{};
    MMU_TranslateLogical(&at, &out, nullptr, nullptr, MMU_State().option);
    if (out.access == 0) continue;
    // Makes the page but copies no data into it. VM_CopyTargetToImage fills pages that exist.
    VM_GetPageBuffer(out.offset, out.access, kLine, nullptr, true);
  }
}

// Lines without a slot are left out, since no lookup can find them any more.
int LITECACHE_LiveLines() {
  int n = 0;
  for (const LiteCacheLine& l : g.pool)
    if (l.slot != 0 && Live(l)) ++n;
  return n;
}

int LITECACHE_CmdUpdate(std::uintptr_t) {
  CBF_EndOfArgs();
  LITECACHE_Reset();
  return 1;
}

// ---- Update-once store --------------------------------------------------------------------------------------

void UPDONCE_Store(const AddressValue* address, const std::uint8_t* data, std::uint32_t length) {
  if (!StoreInUse()) return;
  // Bytes are filed under the translated offset; an address without translation is not stored.
  AddressValue base = *address;
  if (MMU_TranslationOn()) {
    MMU_TranslateAddress(address, &base);
    if (base.access == 0) return;
  }
  std::uint32_t done = 0;
  while (done < length) {
    AddressValue a{base.offset + done, base.access};
    std::uint32_t rangeLeft = 0;
    AddressValue start{};
    const MapAttributes attributes = MAP_GetAttributes(&a, &rangeLeft, &start);
    // Leaves early when the first map range lacks the attribute and covers the whole block. A
    // rangeLeft of 0 means that no limit is known.
    if (done == 0 && !(attributes & kMapUpdateOnce) && (rangeLeft == 0 || rangeLeft >= length)) return;
    // A piece ends at the leaf or at the map range, whichever comes first. At 0x12F8 with 32 bytes
    // to go, the first piece has 8 bytes.
    std::uint32_t n = std::min(length - done, 256 - (a.offset & 0xFF));
    if (rangeLeft != 0) n = std::min(n, rangeLeft);
    if (attributes & kMapUpdateOnce) {
      Leaf* leaf = LeafOf(a.offset, true);
      const std::uint32_t at = a.offset & 0xFF;
      std::memcpy(leaf->data + at, data + done, n);
      // State 2 is what lets a byte survive LITECACHE_Flush.
      std::memset(leaf->flags + at, (attributes & kMapConst) ? 2 : 1, n);
    }
    done += n;
  }
}

EmuMessage* UPDONCE_BuildReply(const AddressValue* address, std::uint32_t length, int width) {
  // Null tells the caller that nothing is held and that the read has to go its normal way.
  if (g.store.empty() || !StoreInUse() || length == 0 || length > kEmuSlotPayload) return nullptr;
  bool any = false;
  for (std::uint32_t i = 0; i < length && !any; ++i) {
    const std::uint32_t a = address->offset + i;
    const Leaf* leaf = LeafOf(a, false);
    any = leaf && leaf->flags[a & 0xFF] != 0;
  }
  if (!any) return nullptr;
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetStatus(1);
  m->SetWord(kEmuParam0, address->offset);
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
  std::uint8_t* out = m->Payload();
  std::uint32_t i = 0;
  while (i < length) {
    const std::uint32_t a = address->offset + i;
    const Leaf* leaf = LeafOf(a, false);
    // The request is cut into runs of held and missing bytes, so neighbouring missing bytes are
    // fetched in one read.
    const bool held = leaf && leaf->flags[a & 0xFF] != 0;
    std::uint32_t n = 1;
    const std::uint32_t limit = std::min(length - i, 256 - (a & 0xFF));
    while (n < limit && (leaf && leaf->flags[(a + n) & 0xFF] != 0) == held) ++n;
    if (held) {
      std::memcpy(out + i, leaf->data + (a & 0xFF), n);
    } else {
      std::vector<std::uint8_t> bytes(n);
      const AddressValue at{a, address->access};
      // A failed read becomes the reply itself, and the bytes gathered so far are dropped.
      if (EmuMessage* failed = EMU_ReadMemoryAt(&at, n, width, bytes.data())) return failed;
      // The dummy message may have been used by the read: fill it again.
      m = EMU_GetDummyMessage();
      out = m->Payload();
      std::memcpy(out + i, bytes.data(), n);
    }
    i += n;
  }
  m->SetStatus(1);
  m->SetWord(kEmuParam0, address->offset);
  m->SetWord(kEmuParam2, length);
  return m;
}

void UPDONCE_Invalidate(const AddressValue* address, std::uint32_t length) {
  if (g.store.empty() || !StoreInUse()) return;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t a = address->offset + i;
    // Clears constant bytes as well. The data stays in the leaf but is ignored while its state is
    // 0.
    if (Leaf* leaf = LeafOf(a, false)) leaf->flags[a & 0xFF] = 0;
  }
}

// This and the next two functions work on the update-once store alone; the line cache is neither
// read nor changed by them.
EmuMessage* LITECACHE_ServeRead(const AddressValue* address, std::uint32_t count, int width) {
  return UPDONCE_BuildReply(address, count, width);
}
void LITECACHE_Store(const AddressValue* address, const std::uint8_t* data, std::uint32_t count) {
  UPDONCE_Store(address, data, count);
}
void LITECACHE_Invalidate(const AddressValue* address, std::uint32_t count) { UPDONCE_Invalidate(address, count); }
