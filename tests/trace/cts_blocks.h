// Cache model blocks made by hand for the tests of the cache views and the
// start state: a cache configured with a geometry, its block made in the
// current context like the access model makes it, and lines entered with
// their tag and state.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"

namespace ctsblocks {

struct Line {
  std::uint32_t set;
  std::uint32_t way;
  std::uint32_t tag;
  std::uint8_t state;
};

// Configures cache unit (0 IC, 1 DC, 2 L2, 3 L3) with the geometry and tags.
inline void Configure(int unit, std::uint32_t sets, std::uint32_t ways, std::uint32_t lineWidth,
                      std::uint8_t tags = 0, std::uint8_t replacement = 0) {
  CtsCacheConfig& c = CTS_CacheModel().caches[static_cast<std::size_t>(unit)];
  c.sets = sets;
  c.ways = ways;
  c.lineWidth = lineWidth;
  c.tags = tags;
  c.replacement = replacement;
  CTS_RecomputeModel();
}

// The block of a configured unit in the current context, every line in an
// unknown state but those given.
inline CtsCacheConfig* Make(int unit, const std::vector<Line>& lines = {}) {
  const CtsCacheConfig& config = CTS_CacheModel().caches[static_cast<std::size_t>(unit)];
  void* at = CTS_Alloc(config.blockSize);
  std::memset(at, 0, config.blockSize);
  CtsCacheConfig* block = std::construct_at(static_cast<CtsCacheConfig*>(at), config);
  CTS_SetUpModelBlock(*block);
  for (const Line& l : lines) {
    block->tagWords[l.set * block->ways + l.way] = l.tag;
    block->lineStates[l.set * block->ways + l.way] = l.state;
  }
  CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)] = reinterpret_cast<CtsModelBlock*>(block);
  return block;
}

inline CtsCacheConfig* Block(int unit) {
  return reinterpret_cast<CtsCacheConfig*>(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)]);
}

}  // namespace ctsblocks
