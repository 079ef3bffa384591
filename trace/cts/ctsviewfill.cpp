// Context tracking: the cache and TLB views at the CTS position (see
// trace/cts/ctsviewfill.h).
#include "trace/cts/ctsviewfill.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/host/address.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/mmuwalk.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmodel.h"
#include "views/cacheview.h"

namespace {

constexpr int kNotValid = 37;

// The access word of a view's line reads, before the physical bit.
constexpr AccessWord kLineAccess[kCtsCaches] = {0x11000000u, 0x21000000u, 0x3F100000u, 0x3F100000u};

int Fail(CacheView& view) {
  view.status = kNotValid;
  EMU_ReportError(kNotValid);
  return view.status;
}

}  // namespace

int CTS_FillCacheViewSet(CacheView& view, int set) {
  if (set < 0 || set >= view.sets || static_cast<std::size_t>(set) >= view.storage.size()) return Fail(view);
  CacheSet& lines = view.storage[static_cast<std::size_t>(set)];
  lines.loaded = true;
  for (CacheLineRecord& line : lines.ways) {
    line.address = kCacheNoLine;
    line.valid = 0;
  }
  if (!CTS_AnalysisCell() || view.cache < 0 || view.cache >= kCtsCaches) return Fail(view);
  const auto* block =
      reinterpret_cast<const CtsCacheConfig*>(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(view.cache)]);
  if (!block || !block->lineStates || !block->tagWords) return Fail(view);
  // The line bytes are read into the view's lines: a view line shorter than
  // the model's lines cannot show them.
  if (view.ways < 0 || block->ways != static_cast<std::uint32_t>(view.ways) || view.sets < 0 ||
      block->sets != static_cast<std::uint32_t>(view.sets) || view.lineSize < 0 ||
      block->lineWidth > static_cast<std::uint32_t>(view.lineSize))
    return Fail(view);
  AccessWord access = kLineAccess[view.cache];
  if (block->tags == 1 || block->tags == 2) access |= 0x40000000u;
  const std::size_t first = static_cast<std::size_t>(set) * block->ways;
  for (std::size_t w = 0; w < lines.ways.size(); ++w) {
    CacheLineRecord& line = lines.ways[w];
    const std::uint8_t state = block->lineStates[first + w];
    line.dataRead = 0;
    if (!(state & kCtsValid)) {
      line.valid = line.dirty = line.lock = 0;
      line.address = kCacheNoLine;
      continue;
    }
    const std::uint32_t tag = block->tagWords[first + w];
    line.valid = state & 0x01;
    line.address = line.valid ? tag : kCacheNoLine;
    line.dirty = static_cast<std::uint8_t>((state >> 1) & 0x0F);
    line.lock = static_cast<std::uint8_t>(((state & 0x40) ? 1 : 0) | ((state & 0x20) ? 2 : 0));
    // Every known line is read, valid or not, at the address in its tag
    // word; a line at the top of the address space is not read past it.
    if (block->lineWidth == 0 || line.data.size() < block->lineWidth ||
        std::uint64_t{tag} + block->lineWidth > 0x100000000ull)
      continue;
    const AddressValue at{tag, access};
    line.dataRead = EMU_ReadMemory(&at, line.data.data(), block->lineWidth) == 1 ? 1 : 0;
  }
  return 1;
}

void CTS_RefreshModelViews() {
  for (int cache = 0; cache < kCtsCaches; ++cache) {
    const CtsCacheConfig* config = CTS_GetCacheConfig(cache);
    const bool present = config && config->sets != 0 && config->ways != 0;
    CACHE_BindView(CACHE_View(cache), present ? static_cast<std::int32_t>(config->sets) : 0,
                   present ? static_cast<std::int32_t>(config->ways) : 0,
                   present ? static_cast<std::int32_t>(config->lineWidth) : 0,
                   present && (config->tags == 1 || config->tags == 2) ? 1 : 0);
  }
  const CtsCacheModel& model = CTS_CacheModel();
  for (int kind = 0; kind < kCtsTlbs; ++kind)
    TLB_BindView(MMU_View(kind), static_cast<int>(std::min<std::uint32_t>(model.tlbs[static_cast<std::size_t>(kind)].entries, 0x10000)));
  MMU_InvalidateViews();
  CACHE_InvalidateViews();
}
