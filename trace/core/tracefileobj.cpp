// File-backed trace objects: loading a trace file into a FILE or LOAD
// object, their state and read callbacks, and the unpackers of the stored
// record formats.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "trace/core/tracefile.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "window/scr.h"

namespace {

// A stored record; fields beyond its size read as zero.
struct Stored {
  const std::uint8_t* p;
  std::size_t size;
  std::uint8_t B(std::size_t at) const { return at < size ? p[at] : 0; }
  std::uint32_t U32(std::size_t at) const {
    if (at + 4 <= size) return LoadU32LE(p + at);
    return static_cast<std::uint32_t>(B(at) | (B(at + 1) << 8) | (B(at + 2) << 16)) |
           (static_cast<std::uint32_t>(B(at + 3)) << 24);
  }
  std::uint64_t U64(std::size_t at) const { return U32(at) | (static_cast<std::uint64_t>(U32(at + 4)) << 32); }
  void Copy(std::uint8_t* out, std::size_t at, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) out[i] = B(at + i);
  }
};

void SetTime(const TraceObject* o, TraceRecord* out, std::uint64_t time) {
  out->timestamp = o->hasTimestamps ? static_cast<std::int64_t>(time) : kTraceTimeUnset;
}

void SetExtra(const TraceObject* o, TraceRecord* out, const Stored& s, std::size_t at) {
  if (o->hasExtraWord) out->extraWord = static_cast<std::int64_t>(s.U64(at));
}

// The completion of an analyzer cycle: address, lanes, width and flags.
void CompleteCycle(TraceRecord* out) {
  out->addressValue.offset = out->address;
  out->laneMask = ~out->control[3] & 0xFu;
  static constexpr std::uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  out->width = kBits[out->laneMask];
  if (out->control[2] & 2) {
    out->flags = 2;
    out->addressValue.access = 0x11100000u;
  } else {
    out->addressValue.access = 0x21100000u;
    out->flags = (out->control[2] & 1) ? 65 : 1;
  }
  out->logicalAddress = out->addressValue;
}

// Formats 1, 2, 3: address, data (4 + 4), time, control bytes 0, 1, 5, 2, 4,
// the lane byte, two channel words with a channel map, then the extra word.
void UnpackWide(const TraceObject* o, unsigned format, const Stored& s, TraceRecord* out) {
  out->address = s.U32(0);
  s.Copy(out->data, 4, 8);
  out->dataCopy[0] = s.U32(4);
  out->dataCopy[1] = s.U32(8);
  SetTime(o, out, s.U64(12));
  out->control[0] = s.B(20);
  out->control[1] = s.B(21);
  out->control[5] = s.B(22);
  out->control[2] = s.B(23);
  out->control[4] = s.B(24);
  const std::uint8_t lane = s.B(25);
  if (format == 1) {
    out->control[3] = static_cast<std::uint8_t>(~lane & 0xFu);
    out->control[6] = static_cast<std::uint8_t>(~(lane >> 4) & 0xFu);
  } else {
    out->control[3] = lane;
  }
  std::size_t at = 26;
  if ((o->recordFlags & 0xF) == 0xF) {
    out->formatWord80 = s.U32(26);
    out->formatWord84 = s.U32(30);
    at = 34;
  }
  SetExtra(o, out, s, at);
  CompleteCycle(out);
}

}  // namespace

void ANA_UnpackStoredRecord(const TraceObject* o, unsigned format, const std::uint8_t* stored, TraceRecord* out) {
  const Stored s{stored, static_cast<std::size_t>(o->recordSize)};
  out->objectFlags = o->recordFlags;
  switch (format) {
    case 0:
      // The analyzer records of this system: time, the cycle's address, its
      // data word and control bytes 0 to 3 as far as the record size holds them.
      SetTime(o, out, s.U64(0));
      out->address = s.U32(8);
      s.Copy(out->data, 12, 4);
      s.Copy(out->control, 16, 4);
      if (o->recordSize < 20) out->control[2] = 2;  // addresses only: program fetches
      CompleteCycle(out);
      break;
    case 1:
    case 2:
    case 3:
      UnpackWide(o, format, s, out);
      break;
    case 4:
      SetTime(o, out, s.U64(0));
      out->formatWord64 = s.U32(8);
      out->formatWord68 = s.U32(12);
      out->formatWord72 = s.U32(16);
      out->control[0] = s.B(20);
      out->control[1] = s.B(21);
      SetExtra(o, out, s, 22);
      break;
    case 5:
      SetTime(o, out, s.U64(0));
      out->formatWord64 = s.U32(8);
      out->formatWord68 = s.U32(12);
      out->formatWord72 = s.U32(16);
      out->formatWord80 = s.U32(20);
      out->formatWord84 = s.U32(24);
      out->formatWord88 = s.U32(28);
      out->control[0] = s.B(32);
      out->control[1] = s.B(33);
      break;
    case 7:
      SetTime(o, out, s.U64(0));
      out->formatWord64 = s.U32(8);
      out->formatWord68 = s.U32(12);
      out->formatWord72 = s.U32(16);
      break;
    case 9:
      // Onchip records are unpacked by the onchip trace method.
      break;
    default:
      SetTime(o, out, s.U64(0));
      out->formatWord64 = s.U32(8);
      out->formatWord68 = s.U32(12);
      out->formatWord72 = s.U32(16);
      out->formatHalf76 = static_cast<std::uint16_t>(s.B(20) | (s.B(21) << 8));
      out->formatByte78 = s.B(22);
      out->control[0] = s.B(23);
      out->control[1] = s.B(24);
      SetExtra(o, out, s, 25);
      break;
  }
}

namespace {

int ReadAs(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask, int format) {
  TraceFileCache* cache = o->fileCache.get();
  if (!cache || !cache->file) return 0;
  const std::uint8_t* stored = ANA_FileStoredRecord(*cache, n, mask);
  TRACE_ClearRecord(*out);
  ANA_UnpackStoredRecord(o, format < 0 ? o->recordFormat : static_cast<unsigned>(format), stored, out);
  if (format < 0 && cache->hasFlow) {
    std::size_t length = 0;
    if (const std::uint8_t* flow = ANA_FileFlowRecord(*cache, n, mask, &length);
        flow && ANA_FlowServices().unpackRecord) {
      out->flowField = 0;
      std::memset(out->flowFields, 0, sizeof out->flowFields);
      ANA_FlowServices().unpackRecord(flow, length, out, cache->flowSampled);
    }
  }
  return 0;
}

}  // namespace

int ANA_FileReadRecord(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  return ReadAs(o, n, out, mask, -1);
}
int ANA_FileReadFormat7(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  return ReadAs(o, n, out, mask | kTraceReadNoFlow, 7);
}
int ANA_FileReadFormat5(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  return ReadAs(o, n, out, mask | kTraceReadNoFlow, 5);
}
int ANA_FileReadFormat4(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  return ReadAs(o, n, out, mask | kTraceReadNoFlow, 4);
}
int ANA_FileReadFormat1(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  return ReadAs(o, n, out, mask | kTraceReadNoFlow, 1);
}

int ANA_FileState(TraceObject* o, const void*) { return o->File() ? 1 : -1; }

namespace {

// Loads the content of an opened (and unpacked) trace file into the object,
// dropping what it held.
int LoadOpenedTraceFile(TraceObject* o, BufferedFile* f, const char* name, const char* magic) {
  ANA_FreeObjectBuffers(o);
  auto cache = std::make_shared<TraceFileCache>();
  cache->sourceName = name;
  struct Guard {
    BufferedFile*& f;
    ~Guard() {
      if (f) FILE_Close(f);
    }
  } guard{f};
  ANA_OpenTraceContent(*cache, f, magic);
  f = nullptr;
  cache->ownsFile = false;
  const TraceFileHeader& h = cache->header;
  *o->fileCell = cache->file;
  o->hasFlow = h.HasFlow();
  o->viewFlags = h.HasFlow() ? kTraceViewFileFlow : 0;
  o->packing = static_cast<std::uint8_t>(h.Packing());
  o->flowSampled = cache->flowSampled;
  o->flowVariant = h.FlowVariant() ? 1 : 0;
  o->hasTimestamps = h.timestamps;
  o->hasExtraWord = h.extraWord;
  o->recordFlags = h.channelMap == 0 ? 0x80 : h.channelMap == 3 ? 0x9f : 0x8f;
  o->recordFormat = h.recordFormat;
  o->recordSize = static_cast<std::int32_t>(cache->recordSize);
  o->options = h.Options();
  *o->lastCell = cache->last;
  *o->firstCell = cache->first;
  *o->refCell = h.ref;
  o->recordCount = cache->recordCount;
  o->dataOffset = cache->dataOffset;
  o->flowOffset = cache->flowOffset;
  o->blockIndex = cache->blockIndex;
  o->flowIndex = cache->flowIndex;
  if (o->savedCountCell) *o->savedCountCell = static_cast<std::int32_t>(h.count);
  if (o->depthCell) {
    const std::int64_t depth = std::max({static_cast<std::int64_t>(h.count), -static_cast<std::int64_t>(cache->first),
                                         static_cast<std::int64_t>(cache->last)});
    *o->depthCell = static_cast<std::int32_t>(std::min<std::int64_t>(depth, INT32_MAX));
  }
  o->fileCache = std::move(cache);
  ++o->generation;
  ANA_ResetTimeRefs(o);
  return 1;
}

}  // namespace

int ANA_LoadTraceFileInto(TraceObject* o, const char* name, const char* magic) {
  if (!name || !name[0]) {
    ANA_FreeObjectBuffers(o);
    return 1;
  }
  // The file is opened and unpacked before the object lets go of its trace:
  // a file that cannot be read leaves the trace as it was.
  BufferedFile* f = ANA_OpenTraceFileContent(name);
  if (!f) return -1;
  return LoadOpenedTraceFile(o, f, name, magic);
}

// ---- The analyzer's files ---------------------------------------------------------------------

namespace {

constexpr std::uint8_t kAnalyzerFileShown = 0x10;

struct AnalyzerFiles {
  TraceObject file;
  TraceObject load;
  bool made = false;
};
AnalyzerFiles g_files;

void ResetFiles() {
  // The file layer's reset closes the files themselves.
  g_files.file.fileCache.reset();
  g_files.load.fileCache.reset();
  g_files = AnalyzerFiles{};
}
KvnResetRegistration g_filesReset(&ResetFiles);

AnalyzerFiles& Files() {
  if (!g_files.made) {
    ANA_InitFromDescriptor(&g_files.file, &ANA_Source(), 0);
    ANA_InitFromDescriptor(&g_files.load, &ANA_Source(), 1);
    g_files.made = true;
  }
  return g_files;
}

}  // namespace

TraceObject& ANA_FileObject() { return Files().file; }
TraceObject& ANA_LoadObject() { return Files().load; }

void ANA_CloseLoadedFile() {
  TraceObject& load = ANA_LoadObject();
  ANA_FreeObjectBuffers(&load);
  if (ANA_Analyzer().state & kAnalyzerFileShown) {
    ANA_Analyzer().state = static_cast<std::uint8_t>(ANA_Analyzer().state & ~kAnalyzerFileShown);
    TRACE_SelectMethod(-1);
  }
}

int ANA_ReadTraceFile(const char* name, int /*configFlag*/, int loadFlag) {
  TraceObject& target = loadFlag ? ANA_FileObject() : ANA_LoadObject();
  WIN_InvalidateAll();
  BufferedFile* f = nullptr;
  if (name && name[0]) {
    // A packed file that does not unpack leaves the trace shown now.
    f = ANA_OpenTraceFileContent(name);
    if (!f) return -1;
  }
  if (!loadFlag) ANA_CloseLoadedFile();
  if (!f) {
    ANA_FreeObjectBuffers(&target);
    return 1;
  }
  const int result = LoadOpenedTraceFile(&target, f, name, kTraceAnalyzerMagic);
  if (result != 1 || !target.File()) return result;
  // The analyzer source takes the file's record-format options.
  ANA_Source().options = target.options;
  if (!loadFlag) {
    ANA_Analyzer().state = static_cast<std::uint8_t>(ANA_Analyzer().state | kAnalyzerFileShown);
    TRACE_SelectMethod(-1);
  }
  return 1;
}
