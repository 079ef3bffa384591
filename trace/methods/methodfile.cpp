// Loading the files of the small trace methods into their FILE and LOAD
// objects through the block cache of the file-backed reader.
#include "trace/methods/methodfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "trace/core/tracefile.h"

namespace {

[[noreturn]] void Invalid() { WIN_Error("#ana_invmagic"); }

bool ReadAt(BufferedFile* file, std::uint64_t offset, void* buffer, std::size_t n) {
  return FILE_Seek64(file, static_cast<std::int64_t>(offset)) == static_cast<std::int64_t>(offset) &&
         FILE_Read(file, buffer, static_cast<long>(n)) == static_cast<long>(n);
}

struct FileGuard {
  BufferedFile* f = nullptr;
  ~FileGuard() {
    if (f) FILE_Close(f);
  }
};

}  // namespace

int ANA_LoadMethodFile(TraceObject* o, const char* path, const MethodFileSpec& spec, MethodFileLayout* accepted) {
  if (!path || !path[0]) {
    if (spec.dropPrevious) spec.dropPrevious();
    ANA_FreeObjectBuffers(o);
    return 0;
  }
  FileGuard g{ANA_OpenTraceFileContent(path)};
  if (!g.f) return -1;
  auto cache = std::make_shared<TraceFileCache>();
  cache->sourceName = path;
  TraceFileState& s = *cache;
  s.file = g.f;
  s.ownsFile = false;  // the guard keeps the file until the layout is accepted
  s.length = FILE_GetLength64(g.f);

  // The magic decides before anything else is read.
  std::uint8_t magic[kTraceMagicSize];
  if (s.length < kTraceMagicSize || !ReadAt(g.f, 0, magic, sizeof magic)) Invalid();
  MethodFileLayout layout;
  if (!spec.acceptMagic || !spec.acceptMagic(magic, &layout)) Invalid();
  std::uint8_t head[kTraceHeaderSize];
  if (layout.headerAt + kTraceHeaderSize > s.length || !ReadAt(g.f, layout.headerAt, head, sizeof head)) Invalid();
  s.header = TraceFileHeader::Decode(head);
  TraceFileHeader& h = s.header;
  s.recordSize = h.RecordSize();
  s.dataOffset = layout.dataOffset;
  if (s.dataOffset > s.length || s.recordSize == 0) Invalid();
  if (spec.import) {
    // Export-data files: the header's record size must be the import's; the
    // count is what the file holds.
    if (s.recordSize != spec.importRecordSize) Invalid();
    h.flags = 0;
    const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>((s.length - s.dataOffset) / s.recordSize, INT32_MAX));
    // A file cut short of the records its header counts is not taken as a
    // trace of what is left.
    if (h.count > held) {
      const std::string text = "!!export file cut short: " + std::to_string(h.count) + ". records expected, " +
                               std::to_string(held) + ". found";
      WIN_Error(text.c_str());
    }
    h.count = held;
  }
  s.packing = static_cast<std::uint8_t>(h.Packing());
  s.hasFlow = h.HasFlow();
  if (s.packing == 3 || (s.packing == 1 && s.recordSize != 20) || (s.packing == 2 && s.recordSize != 12)) Invalid();
  // A port analyzer's channel map lies before the records.
  if (!spec.import && h.channelMap > 1) {
    s.dataOffset += kTraceChannelMapSize;
    if (s.dataOffset > s.length) Invalid();
  }
  const std::int64_t first = static_cast<std::int64_t>(h.last) - h.count + 1;
  if (h.count > 0x7FFFFFFFu || first < INT32_MIN) Invalid();
  s.first = static_cast<std::int32_t>(first);
  s.last = h.last;
  s.recordCount = static_cast<std::int32_t>(h.count);
  s.flowOffset = s.length;
  if (ANA_ReadFlowTrailer(s, reinterpret_cast<const char*>(magic)) != 0 || ANA_ReadBlockIndex(s) != 0) Invalid();
  ANA_AllocBlockCache(s);
  if (s.hasFlow) ANA_AllocFlowCache(s);

  // Everything is checked: the object lets go of its trace and takes the file.
  if (spec.dropPrevious) spec.dropPrevious();
  ANA_FreeObjectBuffers(o);
  *o->fileCell = g.f;
  g.f = nullptr;
  o->hasFlow = s.hasFlow;
  o->viewFlags = s.hasFlow ? kTraceViewFileFlow : 0;
  o->packing = s.packing;
  o->flowSampled = s.flowSampled;
  o->flowVariant = h.FlowVariant() ? 1 : 0;
  o->hasTimestamps = h.timestamps;
  o->hasExtraWord = h.extraWord;
  o->recordFlags = h.channelMap == 0 ? 0x80 : h.channelMap == 3 ? 0x9f : 0x8f;
  o->recordFormat = h.recordFormat;
  o->recordSize = static_cast<std::int32_t>(s.recordSize);
  o->options = h.Options();
  *o->lastCell = s.last;
  *o->firstCell = s.first;
  *o->refCell = h.ref;
  o->recordCount = s.recordCount;
  o->dataOffset = s.dataOffset;
  o->flowOffset = s.flowOffset;
  o->blockIndex = s.blockIndex;
  o->flowIndex = s.flowIndex;
  if (o->savedCountCell) *o->savedCountCell = static_cast<std::int32_t>(h.count);
  if (o->depthCell) *o->depthCell = std::max(static_cast<std::int32_t>(h.count), s.recordCount);
  o->fileCache = std::move(cache);
  ++o->generation;
  ANA_ResetTimeRefs(o);
  if (accepted) *accepted = layout;
  return 1;
}

const std::uint8_t* ANA_MethodStoredRecord(TraceObject* o, std::int32_t n, std::uint32_t mask, std::size_t* size) {
  TraceFileCache* cache = o->fileCache.get();
  if (!cache || !cache->file) return nullptr;
  const std::uint8_t* p = ANA_FileStoredRecord(*cache, n, mask);
  if (size) *size = p ? cache->recordSize : 0;
  return p;
}
