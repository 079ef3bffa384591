// Context tracking: small services (see trace/cts/ctsservice.h).
#include "trace/cts/ctsservice.h"

#include <array>

#include "core/host/state.h"
#include "emu/mmuwalk.h"
#include "trace/cts.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "views/cacheview.h"

namespace {

struct ServiceState {
  CtsMadeBlocks made;
  std::uint32_t drops = 0;
};
ServiceState g_service;
void ServiceReset() { g_service = ServiceState{}; }
KvnResetRegistration g_serviceReset(ServiceReset);

static_assert(sizeof(CtsCacheConfig) + sizeof(std::uint64_t) <= kCtsCacheBlockHead,
              "the descriptor and the random state fit the block head");

std::uint32_t Round8(std::uint64_t v) { return static_cast<std::uint32_t>((v + 7) & ~std::uint64_t{7}); }

void Count(CtsCacheConfig& block) {
  block.owner = CTS_ContextNumber;
  ++g_service.made.count;
  g_service.made.bytes += block.blockSize;
}

}  // namespace

std::uint32_t CTS_NextRandom(std::uint64_t& state) {
  state = state * 0x5DEECE66Dull + 0xB0000ull;
  return static_cast<std::uint32_t>(state >> 32);
}

void CTS_SetUpModelBlock(CtsCacheConfig& block) {
  auto* base = reinterpret_cast<std::uint8_t*>(&block);
  const std::uint64_t lines = std::uint64_t{block.sets} * block.ways;
  std::uint8_t* at = base + kCtsCacheBlockHead;
  block.policyRecord = reinterpret_cast<std::uint32_t*>(base + sizeof(CtsCacheConfig));
  block.tagWords = reinterpret_cast<std::uint32_t*>(at);
  at += Round8(4 * lines);
  block.setWords = reinterpret_cast<std::uint16_t*>(at);
  at += Round8(2 * std::uint64_t{block.sets});
  block.lineStates = at;
  at += Round8(lines);
  block.lruStamps = block.replacement == kCtsReplacementLru ? reinterpret_cast<std::uint32_t*>(at) : nullptr;
  Count(block);
}

void CTS_ShareModelTables(CtsCacheConfig& dataBlock, const CtsCacheConfig& instructionBlock) {
  dataBlock.tagWords = instructionBlock.tagWords;
  dataBlock.lineStates = instructionBlock.lineStates;
  dataBlock.lruStamps = instructionBlock.lruStamps;
  dataBlock.setWords = instructionBlock.setWords;
  dataBlock.policyRecord = instructionBlock.policyRecord;
  Count(dataBlock);
}

const CtsMadeBlocks& CTS_MadeBlocks() { return g_service.made; }

void CTS_DropResults() {
  CtsState& cts = CTS_State();
  if (!cts.active) return;
  cts.active = false;
  ++g_service.drops;
  // The cache views and the MMU table views show the target again.
  std::array<CacheGeometry, kCacheViews> geometry{};
  for (int i = 0; i < kCacheViews; ++i) {
    const CacheView& v = CACHE_View(i);
    geometry[static_cast<std::size_t>(i)] = CacheGeometry{v.sets, v.ways, v.lineSize, v.physical};
  }
  CACHE_SetupViews(geometry);
  MMU_InitViews();
}

std::uint32_t CTS_DropCount() { return g_service.drops; }

int CTS_OptFile(std::uintptr_t) {
  CTS_Options().fileFlag = 1;
  return 1;
}

int CTS_OptExportKind(std::uintptr_t value) {
  CTS_Options().exportSelection |= static_cast<std::uint32_t>(value);
  return 1;
}

void CTS_PrintCacheAccess(std::string& out, const char* prefix, int access, int unknown, int first, int second,
                          int third, int single) {
  if (access == 254) {
    out += "        ";
    return;
  }
  out += prefix;
  if (access == 255) {
    out += "?       ";
    return;
  }
  const bool cached = (access & 1) != 0, through = (access & 2) != 0;
  out += cached && through ? "WT " : cached ? "WB " : through ? "NB " : "NC ";
  auto number = [&out](int n) { out += n ? std::to_string(n) : std::string("-"); };
  if (unknown != 0) {
    out += std::to_string(unknown + first + second + third);
    out += "?   ";
    return;
  }
  if (first == 0 && second == 0 && third == 0) {
    number(single);
    out += "    ";
    return;
  }
  number(first);
  out += '/';
  number(second);
  if (third != 0) {
    out += '/';
    out += std::to_string(third);
  } else {
    out += "  ";
  }
}

void CTS_PrintCacheColumns(std::string& out, const std::uint8_t* figures) {
  auto side = [&out, figures](const char* prefix, int at) {
    CTS_PrintCacheAccess(out, prefix, figures[at], figures[at + 1], figures[at + 2], figures[at + 3], figures[at + 4],
                         figures[at + 5]);
  };
  side("I:", 0);
  out += ' ';
  side("D:", 6);
}
