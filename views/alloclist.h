// The heap list (Data.AllocList): the blocks that the target program's
// allocator keeps in a chain in target memory, each with a small header
// (next block, caller, size) and guard bytes around its data.
//
// The window walks the chain in slices of 100 ms inside its draw handler,
// checks the guard bytes of every block, and lists the blocks in chain
// order, by address, caller or size, or one row per caller with sums.  A
// chain that comes back to a block seen before, or that grows beyond
// kAllocMaxBlocks, ends the walk: the scan stays incomplete and the status
// names the address where it stopped.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct WindowRecord;

// One row of the list: a block, or for the caller orders a group of blocks.
struct HeapBlockEntry {
  std::uint32_t dataStart = 0;
  std::uint32_t dataEnd = 0;  // start + size - 1
  std::uint32_t caller = 0;
  std::uint32_t size = 0;     // a group: the sum
  std::uint32_t minSize = 0;
  std::uint32_t maxSize = 0;
  std::uint32_t errors = 0;   // 1 head guard damaged, 2 tail guard damaged
  std::uint32_t blocks = 0;   // a group: the number of its blocks
};

inline constexpr std::uint32_t kAllocHeadError = 1;
inline constexpr std::uint32_t kAllocTailError = 2;
inline constexpr int kAllocMaxGuard = 2048;
// More blocks than this in one chain is taken as a damaged chain (it keeps
// the table and the set of visited headers within some tens of megabytes).
inline constexpr std::uint32_t kAllocMaxBlocks = 1u << 18;

// Reads the header and both guards of the block at address: the next
// block, the caller and the size in the target's byte order, and the error
// bits of the guards.  1, or the status of the failed read.
int ALLOC_ReadBlockHeader(const AddressValue& address, int headerSize, int guard, std::uint32_t* next,
                          std::uint32_t* caller, std::uint32_t* size, std::uint32_t* errors);

// Data.AllocList [address] [/option ...].
int ALLOC_CmdAllocList(std::uintptr_t);
// D.AL.ERRORS(): the number of damaged blocks in the last scan.
void ALLOC_FnErrors(void* result, const void* const* args);
int ALLOC_ErrorCount();

// The state of a heap list window, for the views and the tests.
struct HeapListInfo {
  bool complete = false;
  bool stopped = false;         // the chain looped or ran beyond the bound
  std::uint32_t stopAddress = 0;
  int order = 0;
  int guard = 16;
  int errors = 0;
  std::uint32_t blocks = 0;
  std::uint64_t total = 0;
  int rows = 0;                 // rows of the current order
  int selected = -1;
};
// False when the window is no heap list.
bool ALLOC_WindowInfo(const WindowRecord& window, HeapListInfo* info);
// The row at position n of the current order (null beyond the rows).
const HeapBlockEntry* ALLOC_Row(const WindowRecord& window, int n);
