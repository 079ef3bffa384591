// Memory allocation, temporary memory and memory pools.
//
// All heap memory is taken through these wrappers so that exhaustion is
// reported one way ("FATAL ERROR: out of memory" and the running command
// abandoned, never a crash), so that memory needed for one loop step can be
// taken without bookkeeping (temporary blocks, freed by the next main-loop
// pass), and so that structures that are thrown away as a whole are carved
// out of chained pools and released in one call.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Wrappers ---------------------------------------------------------------
void* MEM_Alloc(std::size_t size);        // null when the host has no memory
void* MEM_AllocOrDie(std::size_t size);   // abandons the command when it fails
void* MEM_Malloc(std::size_t size);       // the same as MEM_AllocOrDie
void MEM_Free(void* block);               // null is allowed
template <class T>
inline void MEM_FreeAndClear(T*& block) {
  MEM_Free(block);
  block = nullptr;
}
void MEM_ReportOutOfMemory();
[[noreturn]] void MEM_FatalOutOfMemory();

// ---- Temporary blocks (live until the next main-loop pass) ---------------------
inline constexpr int kMemTempBlocks = 500;
void* MEM_AllocTemp(std::size_t size);       // null beyond 500 blocks or without memory
void* MEM_AllocTempOrDie(std::size_t size);
void MEM_FreeTemp();
int MEM_TempCount();
void MEM_ResetTempCount();  // start-up: the table is empty

// ---- Pools ------------------------------------------------------------------------
// A pool is a chain of blocks; the newest block is current.  A request that
// does not fit the current block gets a block of its own, linked behind it,
// while the current block still has at least the threshold free; else a new
// block (of the block size, or of the request's size when larger) becomes
// current.  Every allocation is aligned to alignof(std::max_align_t).
inline constexpr std::uint32_t kPoolDefaultBlock = 1u << 20;
inline constexpr std::uint32_t kPoolDefaultThreshold = 1u << 16;

struct MemPoolBlock;

class MemoryPool {
 public:
  MemoryPool() = default;
  ~MemoryPool();
  MemoryPool(MemoryPool&& other) noexcept;
  MemoryPool& operator=(MemoryPool&& other) noexcept;
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  explicit operator bool() const { return current_ != nullptr; }

  // Inspection, for the owner's statistics and for tests.
  std::size_t BlockCount() const;
  std::uint32_t BlockSize() const;   // size of a regular block of this pool
  std::uint32_t Threshold() const;
  std::size_t FreeInCurrent() const;

 private:
  friend MemoryPool MEM_PoolCreate(std::uint32_t, std::uint32_t, bool);
  friend void* MEM_PoolAlloc(MemoryPool&, std::size_t);
  friend void* MEM_PoolAlloc8(MemoryPool&, std::size_t);
  friend void MEM_PoolFreeTo(MemoryPool&, const void*);
  friend void MEM_PoolReset(MemoryPool&);
  friend void* MEM_PoolCursor(const MemoryPool&);
  void FreeAll();

  MemPoolBlock* current_ = nullptr;
  std::uint32_t nextSerial_ = 0;
};

// blockSize 0 selects 1 MB blocks and a 64 KB threshold.  An empty pool
// (false) when the first block cannot be allocated.
MemoryPool MEM_PoolCreate(std::uint32_t blockSize, std::uint32_t threshold, bool secondEntry);
MemoryPool MEM_PoolCreateOrDie(std::uint32_t blockSize, std::uint32_t threshold, bool secondEntry);
// Null when a needed block cannot be allocated; the pool is then unchanged.
void* MEM_PoolAlloc(MemoryPool& pool, std::size_t size);
// The bump allocation of the context-tracking pools: size rounded up to a
// multiple of 8, taken from the current block when it fits there, else as
// MEM_PoolAlloc does it.  Blocks from it are aligned to 8 bytes only, so a
// pool served by it should not serve MEM_PoolAlloc as well.  Null as
// MEM_PoolAlloc.
void* MEM_PoolAlloc8(MemoryPool& pool, std::size_t size);
// The current cursor, usable as a mark for MEM_PoolFreeTo.
void* MEM_PoolCursor(const MemoryPool& pool);
// Releases everything allocated at or after the mark (a pointer returned by
// MEM_PoolAlloc or a cursor taken earlier); older allocations stay valid.
void MEM_PoolFreeTo(MemoryPool& pool, const void* mark);
// Releases everything; the pool keeps one empty first block.
void MEM_PoolReset(MemoryPool& pool);

// ---- Host memory load ------------------------------------------------------------------
int OS_GetMemoryLoad();  // physical memory in use, in tenths of a percent

// ---- Empty hooks kept for other hosts ---------------------------------------------------
void LOAD_YieldHook();
struct BufferedFile;
void LOAD_YieldHook2(BufferedFile* file, std::uint64_t position);
