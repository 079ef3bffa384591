#include "cpu/discache.h"

#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "core/host/state.h"
#include "core/host/diag.h"

namespace {

constexpr std::int32_t kNone = -1;

struct Node {
  std::int32_t next = kNone;  // index of the next node of the bucket chain
  std::uint32_t generation = 0;
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::uint8_t opcode[4] = {};
  std::uint32_t requestKey = 0;
  DecodedInstruction record;
};

struct Bucket {
  std::int32_t head = kNone;
  std::uint32_t generation = 0;
};

struct CacheState {
  Bucket buckets[kDisCacheBuckets];
  Node nodes[kDisCacheNodes];
  std::uint32_t generation = 0;
  std::int32_t cursor = 0;
};

// About 2 MB of static storage, reset in place.
CacheState g_cache;
CacheState& Cache() { return g_cache; }
void CacheStateReset() {
  for (auto& b : g_cache.buckets) b = Bucket{};
  for (auto& n : g_cache.nodes) n = Node{};
  g_cache.generation = 0;
  g_cache.cursor = 0;
}
KvnResetRegistration g_cacheReset(CacheStateReset);

// Error reporting of this module, kept in one place.
void CacheWarning(const char* text) { WIN_Warning(text); }

std::int32_t TakeFreeNode(CacheState& s) {
  const std::int32_t taken = s.cursor;
  std::int32_t i = taken;
  for (;;) {
    i = (i + 1) % kDisCacheNodes;
    if (i == taken) break;
    if (s.nodes[i].generation != s.generation) {
      s.cursor = i;
      return taken;
    }
  }
  s.cursor = taken;
  if (s.nodes[taken].generation == s.generation) CacheWarning("!!critical error in disassembler cache");
  return taken;
}

}  // namespace

const DecodedInstruction* DIS_CacheLookup(const AddressValue& address, const std::uint8_t* opcode,
                                          std::uint32_t request) {
  CacheState& s = Cache();
  // A look-up before the first reset would find every node "in use" and
  // could link a node into two chains: reset first instead.
  if (s.generation == 0) DIS_ResetCache();
  const std::uint32_t offset = address.offset;
  const std::uint32_t requestKey = request | kDisRequestNoText;
  Bucket& bucket = s.buckets[DIS_CacheBucket(offset)];
  if (bucket.generation != s.generation) {
    bucket.generation = s.generation;
    bucket.head = kNone;
  }

  int count = 0;
  std::int32_t prev = kNone;
  std::int32_t last = kNone, beforeLast = kNone;
  for (std::int32_t i = bucket.head; i != kNone; prev = i, i = s.nodes[i].next) {
    Node& n = s.nodes[i];
    ++count;
    const std::size_t len = std::min<std::size_t>(n.record.length, sizeof n.opcode);
    if (n.offset == offset && n.access == address.access && n.requestKey == requestKey &&
        std::memcmp(n.opcode, opcode, len) == 0) {
      if (prev != kNone) {  // move to front
        s.nodes[prev].next = n.next;
        n.next = bucket.head;
        bucket.head = i;
      }
      return &n.record;
    }
    beforeLast = prev;
    last = i;
  }

  std::int32_t chosen;
  if (count < kDisCacheChainMax) {
    chosen = TakeFreeNode(s);
  } else {
    // Reuse the least recently used node of the full chain.
    chosen = last;
    if (beforeLast == kNone)
      bucket.head = kNone;
    else
      s.nodes[beforeLast].next = kNone;
  }

  Node& n = s.nodes[chosen];
  DIS_Decode(address, opcode, requestKey, {}, {}, 0, n.record);
  n.offset = offset;
  n.access = address.access;
  std::memcpy(n.opcode, opcode, sizeof n.opcode);
  n.requestKey = requestKey;
  n.next = bucket.head;
  bucket.head = chosen;
  n.generation = s.generation;
  return &n.record;
}

void DIS_InvalidateCache() { ++Cache().generation; }

void DIS_ResetCache() {
  DIAG_AddCallback(&DIS_PrintCacheStatistics);
  CacheState& s = Cache();
  for (auto& b : s.buckets) b = Bucket{};
  for (auto& n : s.nodes) n.generation = 0;
  s.generation = 1;
  s.cursor = 1;
}

DisCacheStatistics DIS_GetCacheStatistics() {
  const CacheState& s = Cache();
  DisCacheStatistics st;
  for (const Bucket& b : s.buckets) {
    if (b.generation != s.generation || b.head == kNone) continue;
    int n = 0;
    for (std::int32_t i = b.head; i != kNone && n <= kDisCacheNodes; i = s.nodes[i].next) ++n;
    ++st.usedSlots;
    if (n == 1) ++st.singleEntrySlots;
    st.entries += n;
    st.maxEntriesInSlot = std::max(st.maxEntriesInSlot, n);
  }
  st.usedKb = (st.entries * kDisCacheEntrySize + st.usedSlots * 8) / 1024;
  return st;
}

void DIS_PrintCacheStatistics(std::uint32_t selector, std::uint32_t, std::uint32_t, std::uint32_t) {
  if (selector != kDisStatisticsSelector) return;
  const DisCacheStatistics st = DIS_GetCacheStatistics();
  static constexpr char kRule[] = "================================================";
  DIAG_Printf("%s", kRule);
  DIAG_Printf("Disassembler Cache Statistics");
  DIAG_Printf("%s", "");
  DIAG_Printf("Cache size: %d", kDisCacheBuckets);
  DIAG_Printf("Used slots: %d", st.usedSlots);
  DIAG_Printf("Slots with one entry: %d", st.singleEntrySlots);
  DIAG_Printf("Total number of cache entries: %d", st.entries);
  DIAG_Printf("Maximum number of cache entries in one slot: %d", st.maxEntriesInSlot);
  DIAG_Printf("Size of cache entry: %d bytes", kDisCacheEntrySize);
  DIAG_Printf("Size of cache: %d kB", (kDisCacheBuckets * 8 + kDisCacheNodes * kDisCacheEntrySize) / 1024);
  DIAG_Printf("Used: %d kB", st.usedKb);
  DIAG_Printf("%s", "");
  DIAG_Printf("%s", kRule);
}
