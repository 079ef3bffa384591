// Context tracking: the reference of the cache statistics (REF).  The
// CTS.CACHE views show the counts of the current position minus those of the
// reference; the line lists and the counter columns of the memory views
// compare against the copy of the state taken there.  CTS_TakeReference
// (trace/ctsrun.h) fills it.
#pragma once

#include <array>
#include <cstdint>

#include "core/host/mem.h"
#include "trace/cts/ctsmodel.h"

struct CtsReference {
  bool set = false;
  std::int64_t position = kCtsNoPosition;
  std::int64_t time = kCtsNoTime;
  // The counts at the reference: the context counters, the model blocks that
  // existed (copied whole into the pool, descriptor first; null: none) and
  // the bus statistics.
  CtsContextCounters counters;
  std::array<CtsModelBlock*, kCtsModelBlocks> blocks{};
  CtsBusStatistics statistics;
  // The whole state at the reference; its memory tree (tables, pages and
  // counter blocks) and its model blocks live in the pool.
  CtsContext context{};
  MemoryPool pool;  // created on first use
};
CtsReference& CTS_Reference();

// Empties the reference: nothing set, time unset, the copies zero, the pool
// reset.
void CTS_ClearReference();

// Copies the current context with its memory tree and model blocks into the
// reference (the pool is created when absent); "memory overflow" abandons
// the command when the pool cannot grow.
void CTS_CopyContextToReference();

// The page filed under an address in a context's memory tree (any context:
// the current one, a checkpoint, the reference copy); null when there is
// none.  Reading never copies.
const CtsPage* CTS_FindContextPage(const CtsContext& context, std::uint32_t filedAddress);
// The page of the reference copy (null without a reference), and whether the
// reference lies after the current CTS position.
const CtsPage* CTS_ReferencePage(std::uint32_t filedAddress);
bool CTS_ReferenceIsLater();
