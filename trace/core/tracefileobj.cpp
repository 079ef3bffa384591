// File-backed trace objects: loading a trace file into a FILE or LOAD
// object, their state and read callbacks, and the unpackers of the stored
// record formats.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracefile.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "window/scr.h"

// The stored forms of the analyzer variants are those of the analyzer
// records (trace/analyzer/anarecords.cpp).
void ANA_UnpackStoredRecord(const TraceObject* o, unsigned format, const std::uint8_t* stored, TraceRecord* out) {
  out->objectFlags = o->recordFlags;
  switch (format) {
    case 0: ANA_UnpackRecordV0(o, out, stored); break;
    case 1: ANA_UnpackRecordV1(o, out, stored); break;
    case 2:
    case 3: ANA_UnpackRecordV23(o, out, stored); break;
    case 4: ANA_UnpackRecordV4(o, out, stored); break;
    case 5: ANA_UnpackRecordV5(o, out, stored); break;
    case 7: ANA_UnpackRecordV7(o, out, stored); break;
    case 9: break;  // onchip records are unpacked by the onchip trace method
    default: ANA_UnpackRecordOther(o, out, stored); break;
  }
}

namespace {

int ReadAs(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask, int format) {
  TraceFileCache* cache = o->fileCache.get();
  if (!cache || !cache->file) return 0;
  const std::uint8_t* stored = ANA_FileStoredRecord(*cache, n, mask);
  TRACE_ClearRecord(*out);
  const unsigned variant = format < 0 ? o->recordFormat : static_cast<unsigned>(format);
  ANA_UnpackStoredRecord(o, variant, stored, out);
  if (variant == 7) {
    // Ombrelquin records are decoded as the analyzer decodes its own.
    const AnaRecordDecoderFn decoder =
        (ANA_Control().recordFormat & 0x1000) ? &ANA_DefaultRecordDecoder : ANA_Control().decoder;
    if (decoder) decoder(o, n, out);
  }
  if (format < 0) ANA_UnpackFileFlow(*cache, n, mask, out);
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

// The reader of port channel maps (a function given once at start-up).
TraceChannelMapLoader g_channelMapLoader = nullptr;

// Reads and checks the content of an opened (and unpacked) trace file into a
// state of its own, taking the file; errors leave every object as it was.
// The records of a content whose container had no check sum are all read
// once.
std::shared_ptr<TraceFileCache> ReadTraceContent(const TraceObject* o, BufferedFile* f, const char* name,
                                                 const char* magic, bool unchecked) {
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
  if (o->kind == TraceKind::Analyzer && std::memcmp(magic, kTraceAnalyzerMagic, kTraceMagicSize) == 0 &&
      !ANA_KnownRecordVariant(cache->header.recordFormat)) {
    // Stored records of an analyzer variant this system does not know.
    WIN_Error("#ana_invmagic");
  }
  if (unchecked) {
    ANA_VerifyTraceContent(*cache);
    WIN_Warning("!!packed file has no check sum: its length and records were verified");
  }
  return cache;
}

// Lets the object go of what it held and gives it the content read.
void TakeTraceContent(TraceObject* o, std::shared_ptr<TraceFileCache> cache) {
  ANA_FreeObjectBuffers(o);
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
  o->channelMap = nullptr;
  if (h.channelMap > 1 && g_channelMapLoader && cache->dataOffset >= kTraceChannelMapSize) {
    std::uint8_t bytes[kTraceChannelMapSize];
    std::uint16_t map[kTraceChannelMapSize / 2];
    const std::int64_t at = cache->dataOffset - kTraceChannelMapSize;
    if (FILE_Seek64(cache->file, at) == at &&
        FILE_Read(cache->file, bytes, static_cast<long>(sizeof bytes)) == static_cast<long>(sizeof bytes)) {
      for (std::size_t i = 0; i < std::size(map); ++i) map[i] = LoadU16LE(bytes + 2 * i);
      g_channelMapLoader(o, map);
    }
  }
  o->fileCache = std::move(cache);
  ++o->generation;
  ANA_ResetTimeRefs(o);
  ANA_NotifyRecordsChanged(o);
}

}  // namespace

void ANA_RegisterChannelMapLoader(TraceChannelMapLoader loader) { g_channelMapLoader = loader; }

int ANA_LoadTraceFileInto(TraceObject* o, const char* name, const char* magic) {
  if (!name || !name[0]) {
    ANA_FreeObjectBuffers(o);
    return 1;
  }
  // The file is opened, unpacked and checked before the object lets go of
  // its trace: a file that cannot be read leaves the trace as it was.
  bool unchecked = false;
  BufferedFile* f = ANA_OpenTraceFileContent(name, &unchecked);
  if (!f) return -1;
  TakeTraceContent(o, ReadTraceContent(o, f, name, magic, unchecked));
  return 1;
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

namespace {

struct HandOver {
  std::uint8_t magic[kTraceMagicSize];
  TraceFileHandOverFn load;
};
std::vector<HandOver> g_handOvers;

// The method loader a file of another method goes to, or null.
TraceFileHandOverFn HandOverOf(BufferedFile* f) {
  if (g_handOvers.empty() || !(EMU_ModeFlags() & kEmuModeSimulator)) return nullptr;
  const TraceMethodHooks* analyzer = TRACE_MethodHooks(kTraceMethodAnalyzer);
  if (!analyzer || !analyzer->viaTrace || !*analyzer->viaTrace) return nullptr;
  std::uint8_t magic[kTraceMagicSize];
  if (FILE_Seek64(f, 0) != 0 || FILE_Read(f, magic, kTraceMagicSize) != static_cast<long>(kTraceMagicSize))
    return nullptr;
  for (const HandOver& h : g_handOvers)
    if (std::memcmp(h.magic, magic, kTraceMagicSize) == 0) return h.load;
  return nullptr;
}

}  // namespace

void ANA_RegisterFileHandOver(const char (&magic)[kTraceMagicSize], TraceFileHandOverFn load) {
  HandOver h{};
  std::memcpy(h.magic, magic, kTraceMagicSize);
  h.load = load;
  for (HandOver& known : g_handOvers)
    if (std::memcmp(known.magic, h.magic, kTraceMagicSize) == 0) {
      known = h;
      return;
    }
  g_handOvers.push_back(h);
}

int ANA_ReadTraceFile(const char* name, int /*configFlag*/, int loadFlag) {
  TraceObject& target = loadFlag ? ANA_FileObject() : ANA_LoadObject();
  WIN_InvalidateAll();
  if (!name || !name[0]) {
    if (!loadFlag) ANA_CloseLoadedFile();
    ANA_FreeObjectBuffers(&target);
    return 1;
  }
  // A file that does not unpack or is no trace file leaves the trace shown now.
  bool unchecked = false;
  BufferedFile* f = ANA_OpenTraceFileContent(name, &unchecked);
  if (!f) return -1;
  if (const TraceFileHandOverFn load = HandOverOf(f)) {
    FILE_Close(f);
    return load(name, loadFlag);
  }
  std::shared_ptr<TraceFileCache> cache = ReadTraceContent(&target, f, name, kTraceAnalyzerMagic, unchecked);
  if (!loadFlag) ANA_CloseLoadedFile();
  TakeTraceContent(&target, std::move(cache));
  // The analyzer source takes the file's record-format options.
  ANA_Source().options = target.options;
  if (!loadFlag) {
    ANA_Analyzer().state = static_cast<std::uint8_t>(ANA_Analyzer().state | kAnalyzerFileShown);
    TRACE_SelectMethod(-1);
  }
  return 1;
}
