#include "core/host/mem.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "core/host/platform.h"
#include "core/host/state.h"
#include "core/host/trap.h"

namespace {

struct MemState {
  std::array<void*, kMemTempBlocks> temp{};
  int tempCount = 0;
};
MemState g_mem;

void MemReset() {
  for (int i = 0; i < g_mem.tempCount; ++i) std::free(g_mem.temp[static_cast<std::size_t>(i)]);
  g_mem = MemState{};
}
KvnResetRegistration g_memReset(MemReset);

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::uint32_t kThresholdMask = 0x00FFFFFF;
constexpr std::uint32_t kSecondEntry = 0x80000000u;

// Rounds a request up to the pool alignment; false when that overflows.
bool AlignUp(std::size_t n, std::size_t& out) {
  if (n > SIZE_MAX - (kAlign - 1)) return false;
  out = (n + kAlign - 1) & ~(kAlign - 1);
  return true;
}

}  // namespace

// One block of a pool: the header, then its data area.  Besides the chain
// fields every block knows when it was made (serial) and, for a block that
// holds one large request, the block that was current then and that block's
// cursor at that moment; MEM_PoolFreeTo uses these to release exactly what
// was allocated after a mark.
struct alignas(std::max_align_t) MemPoolBlock {
  std::uint8_t* cursor = nullptr;
  std::uint8_t* end = nullptr;
  std::uint32_t threshold = 0;  // low 24 bits the threshold, bit 31 the second entry
  std::uint32_t blockSize = 0;  // data size of a regular block of this pool
  MemPoolBlock* next = nullptr; // the older block in the chain
  std::uint32_t serial = 0;
  bool side = false;            // holds one large request, linked behind its host
  bool first = false;           // the pool's first-created block
  MemPoolBlock* host = nullptr;
  std::uint8_t* hostCursor = nullptr;

  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  bool Holds(const std::uint8_t* p) { return p >= Data() && p <= end; }
};
static_assert(sizeof(MemPoolBlock) % alignof(std::max_align_t) == 0);

namespace {

MemPoolBlock* NewBlock(std::size_t dataSize) {
  if (dataSize > SIZE_MAX - sizeof(MemPoolBlock)) return nullptr;
  void* raw = std::malloc(sizeof(MemPoolBlock) + dataSize);
  if (!raw) return nullptr;
  auto* b = new (raw) MemPoolBlock{};
  b->cursor = b->Data();
  b->end = b->Data() + dataSize;
  return b;
}

void FreeBlock(MemPoolBlock* b) {
  b->~MemPoolBlock();
  std::free(b);
}

}  // namespace

// ---- Wrappers ---------------------------------------------------------------

void* MEM_Alloc(std::size_t size) { return std::malloc(size ? size : 1); }

void* MEM_AllocOrDie(std::size_t size) {
  void* p = MEM_Alloc(size);
  if (!p) MEM_FatalOutOfMemory();
  return p;
}

void* MEM_Malloc(std::size_t size) { return MEM_AllocOrDie(size); }

void MEM_Free(void* block) { std::free(block); }

void MEM_ReportOutOfMemory() { TRAP_FatalError("FATAL ERROR: out of memory"); }

void MEM_FatalOutOfMemory() {
  MEM_ReportOutOfMemory();
  TRAP_Error(nullptr);
}

// ---- Temporary blocks -----------------------------------------------------------

void* MEM_AllocTemp(std::size_t size) {
  if (g_mem.tempCount >= kMemTempBlocks) return nullptr;
  void* p = MEM_Alloc(size);
  if (!p) return nullptr;
  g_mem.temp[static_cast<std::size_t>(g_mem.tempCount++)] = p;
  return p;
}

void* MEM_AllocTempOrDie(std::size_t size) {
  void* p = MEM_AllocTemp(size);
  if (!p) {
    TRAP_FatalError("FATAL ERROR: out of temporary memory");
    TRAP_Error(nullptr);
  }
  return p;
}

void MEM_FreeTemp() {
  for (int i = 0; i < g_mem.tempCount; ++i) {
    std::free(g_mem.temp[static_cast<std::size_t>(i)]);
    g_mem.temp[static_cast<std::size_t>(i)] = nullptr;
  }
  g_mem.tempCount = 0;
}

int MEM_TempCount() { return g_mem.tempCount; }

void MEM_ResetTempCount() { MEM_FreeTemp(); }

// ---- Pools --------------------------------------------------------------------------

MemoryPool::~MemoryPool() { FreeAll(); }

MemoryPool::MemoryPool(MemoryPool&& other) noexcept
    : current_(other.current_), nextSerial_(other.nextSerial_) {
  other.current_ = nullptr;
}

MemoryPool& MemoryPool::operator=(MemoryPool&& other) noexcept {
  if (this != &other) {
    FreeAll();
    current_ = other.current_;
    nextSerial_ = other.nextSerial_;
    other.current_ = nullptr;
  }
  return *this;
}

void MemoryPool::FreeAll() {
  MemPoolBlock* b = current_;
  while (b) {
    MemPoolBlock* next = b->next;
    FreeBlock(b);
    b = next;
  }
  current_ = nullptr;
}

std::size_t MemoryPool::BlockCount() const {
  std::size_t n = 0;
  for (MemPoolBlock* b = current_; b; b = b->next) ++n;
  return n;
}

std::uint32_t MemoryPool::BlockSize() const { return current_ ? current_->blockSize : 0; }

std::uint32_t MemoryPool::Threshold() const {
  return current_ ? (current_->threshold & kThresholdMask) : 0;
}

std::size_t MemoryPool::FreeInCurrent() const {
  return current_ ? static_cast<std::size_t>(current_->end - current_->cursor) : 0;
}

MemoryPool MEM_PoolCreate(std::uint32_t blockSize, std::uint32_t threshold, bool secondEntry) {
  if (blockSize == 0) {
    blockSize = kPoolDefaultBlock;
    threshold = kPoolDefaultThreshold;
  }
  std::size_t size = 0;
  if (!AlignUp(blockSize, size)) return MemoryPool{};
  MemoryPool pool;
  MemPoolBlock* b = NewBlock(size);
  if (!b) return pool;
  b->blockSize = blockSize;
  b->threshold = (threshold & kThresholdMask) | (secondEntry ? kSecondEntry : 0);
  b->first = true;
  b->serial = pool.nextSerial_++;
  pool.current_ = b;
  return pool;
}

MemoryPool MEM_PoolCreateOrDie(std::uint32_t blockSize, std::uint32_t threshold, bool secondEntry) {
  MemoryPool pool = MEM_PoolCreate(blockSize, threshold, secondEntry);
  if (!pool) MEM_FatalOutOfMemory();
  return pool;
}

void* MEM_PoolAlloc(MemoryPool& pool, std::size_t size) {
  MemPoolBlock* b = pool.current_;
  if (!b) return nullptr;
  std::size_t n = 0;
  if (!AlignUp(size, n)) return nullptr;
  std::size_t room = static_cast<std::size_t>(b->end - b->cursor);
  if (n <= room) {
    std::uint8_t* p = b->cursor;
    b->cursor += n;
    return p;
  }
  std::uint32_t t = b->threshold & kThresholdMask;
  if (t != 0 && room >= t) {
    // A block of its own, linked behind the current one, which stays current
    // so that its free space still serves later small requests.
    MemPoolBlock* s = NewBlock(n);
    if (!s) return nullptr;
    s->side = true;
    s->threshold = b->threshold & kSecondEntry;
    s->blockSize = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    s->cursor = s->end;
    s->host = b;
    s->hostCursor = b->cursor;
    s->serial = pool.nextSerial_++;
    s->next = b->next;
    b->next = s;
    return s->Data();
  }
  MemPoolBlock* r = nullptr;
  if (n < b->blockSize) {
    std::size_t regular = 0;
    if (!AlignUp(b->blockSize, regular)) return nullptr;
    r = NewBlock(regular);
    if (!r) return nullptr;
    r->cursor = r->Data() + n;
  } else {
    r = NewBlock(n);
    if (!r) return nullptr;
    r->cursor = r->end;
  }
  r->blockSize = b->blockSize;
  r->threshold = b->threshold;
  r->serial = pool.nextSerial_++;
  r->next = b;
  pool.current_ = r;
  return r->Data();
}

void* MEM_PoolAlloc8(MemoryPool& pool, std::size_t size) {
  MemPoolBlock* b = pool.current_;
  if (!b) return nullptr;
  if (size > SIZE_MAX - 7) return nullptr;
  const std::size_t n = (size + 7) & ~std::size_t{7};
  if (n <= static_cast<std::size_t>(b->end - b->cursor)) {
    std::uint8_t* p = b->cursor;
    b->cursor += n;
    return p;
  }
  return MEM_PoolAlloc(pool, n);
}

void* MEM_PoolCursor(const MemoryPool& pool) {
  return pool.current_ ? pool.current_->cursor : nullptr;
}

void MEM_PoolFreeTo(MemoryPool& pool, const void* mark) {
  if (!pool.current_) return;
  const auto* m = static_cast<const std::uint8_t*>(mark);
  MemPoolBlock* x = nullptr;
  for (MemPoolBlock* b = pool.current_; b; b = b->next) {
    if (b->Holds(m)) {
      x = b;
      break;
    }
  }
  if (!x) {
    MEM_PoolReset(pool);
    return;
  }
  // Decide per block whether it holds anything allocated before the mark.
  // Blocks made before the mark's block stay; so do blocks of single large
  // requests that were linked behind the mark's block before the mark.
  MemPoolBlock* newCurrent = nullptr;
  auto keep = [&](MemPoolBlock* b) {
    if (b->serial < x->serial) return true;
    if (!x->side) {
      if (b == x) return true;
      return b->side && b->host == x && b->hostCursor <= m;
    }
    return b == x && m > x->Data();
  };
  if (!x->side) {
    newCurrent = x;
    x->cursor = std::min(x->cursor, const_cast<std::uint8_t*>(m));
  } else {
    newCurrent = x->host;
    newCurrent->cursor = std::min(newCurrent->cursor, x->hostCursor);
  }
  MemPoolBlock* head = nullptr;
  MemPoolBlock** link = &head;
  MemPoolBlock* b = pool.current_;
  while (b) {
    MemPoolBlock* next = b->next;
    if (keep(b)) {
      *link = b;
      link = &b->next;
    } else {
      FreeBlock(b);
    }
    b = next;
  }
  *link = nullptr;
  pool.current_ = head;
  (void)newCurrent;  // the newest kept block is always the one that becomes current
}

void MEM_PoolReset(MemoryPool& pool) {
  MemPoolBlock* cur = pool.current_;
  if (!cur) return;
  const std::uint32_t size = cur->blockSize;
  const std::uint32_t threshold = cur->threshold;
  MemPoolBlock* first = nullptr;
  MemPoolBlock* b = cur;
  while (b) {
    MemPoolBlock* next = b->next;
    if (b->first) {
      first = b;
    } else {
      FreeBlock(b);
    }
    b = next;
  }
  pool.current_ = nullptr;
  if (first && first->blockSize == size && first->threshold == threshold) {
    first->cursor = first->Data();
    first->next = nullptr;
    pool.current_ = first;
    return;
  }
  if (first) FreeBlock(first);
  pool = MEM_PoolCreateOrDie(size, threshold & kThresholdMask, (threshold & kSecondEntry) != 0);
}

// ---- Host memory load -----------------------------------------------------------------

int OS_GetMemoryLoad() { return OS_PhysMemoryLoad(); }

// The Windows forms are the Windows layer's.
#ifndef _WIN32
int OS_PhysMemoryLoad() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long available = sysconf(_SC_AVPHYS_PAGES);
  if (pages <= 0 || available < 0) return 0;
  return static_cast<int>((pages - available) * 1000 / pages);
}


std::uint64_t OS_HostMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::uint64_t limit = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                                  : UINT64_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
      limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(r.rlim_cur));
  }
  return limit;
}
#endif

// ---- Empty hooks -----------------------------------------------------------------------

void LOAD_YieldHook() {}
void LOAD_YieldHook2(BufferedFile*, std::uint64_t) {}
