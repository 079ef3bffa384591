// The streaming analyzer's trace objects and records: the live source over
// the module's memory (fetched in blocks of 2048 words, message 105), the
// source over a PipeSAVE file read through a page cache, the FILE and LOAD
// objects of its trace files, and the choice of the object the trace
// commands work on.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "tools/store.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowview.h"
#include "trace/methods/methodfile.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"
#include "window/scr.h"

namespace {

// The range of word indexes that share one time base, found by the last
// time search (kept per source: memory and PipeSAVE file).
struct RangeCache {
  std::int32_t low = TRACE_UNSET;
  std::int32_t high = TRACE_UNSET;
  std::int64_t base = -1;
  void Clear() { *this = RangeCache{}; }
};

struct PageCache {
  std::vector<std::uint8_t> pages;  // kFilePages x kFilePageBytes
  std::array<std::uint32_t, kFilePages> tags{};
  void ClearTags() { tags.fill(0); }
};

struct Objects {
  TraceSource source;
  TraceSource pipeSource;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject sourceView;
  TraceObject pipeView;
  // The cells of the trace commands: bus slot, FILE slot, current object.
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
  TraceObject* current = nullptr;
  // The PipeSAVE source.
  BufferedFile* pipeFile = nullptr;
  std::int32_t pipeFirst = 0;
  std::int32_t pipeLast = -1;
  std::int32_t pipeRef = TRACE_UNSET;
  std::uint32_t pipeWords = 0;
  RangeCache memoryRange;
  RangeCache fileRange;
  PageCache pages;
  bool made = false;
};
Objects g_obj;

void ResetState() {
  if (g_obj.pipeFile) FILE_Close(g_obj.pipeFile);
  g_obj.fileObject.fileCache.reset();
  g_obj.loadObject.fileCache.reset();
  g_obj = Objects{};
}
KvnResetRegistration g_reset(&ResetState);

WexlantorRecording& R() { return SYSTRACE_Recording(); }

constexpr std::uint32_t kRecordFlags = 0x40008;
constexpr std::uint8_t kRecordValid = 1;
constexpr std::uint8_t kFormatByte = 111;
constexpr std::uint8_t kObjectFormat = 12;
constexpr std::uint8_t kStoredFormat = 140;

bool Diag() { return R().wordShift == 0; }

// The fixed fields every record of the live and PipeSAVE sources has.
void FixedFields(TraceRecord& r) {
  r.control[0] = kRecordValid;
  r.control[1] = kFormatByte;
  r.control[2] = 0;
  r.flags = kRecordFlags;
  r.laneMask = 0;
  r.width = 0;
  r.objectFlags = kObjectFormat;
}

void SetSample(TraceRecord& r, std::uint8_t sample) {
  r.formatWord64 = sample;  // per-format byte 0 the sample, byte 1 zero
  r.pad112[1] = sample;
}

// ---- Words of the two sources ------------------------------------------------------------------

// A reader of trace words by index: from the memory image or the file.
struct WordSource {
  std::uint32_t (*word)(std::int32_t index);
  std::int32_t limit;
  RangeCache* range;
  bool file;
};

std::uint32_t MemoryWord(std::int32_t index) {
  WexlantorMemoryImage& image = SYSTRACE_MemoryImage();
  if (index < 0 || static_cast<std::size_t>(index) >= image.words.size()) return 0;
  const std::size_t block = static_cast<std::size_t>(index) >> kWexlantorBlockShift;
  if (block < image.loaded.size() && !image.loaded[block]) SYSTRACE_ReadMemoryBlock(index);
  return image.words[static_cast<std::size_t>(index)];
}

std::uint32_t FileWord(std::int32_t index) {
  Objects& o = g_obj;
  if (!o.pipeFile || index < 0 || static_cast<std::uint32_t>(index) >= o.pipeWords) return 0;
  if (o.pages.pages.empty()) SYSTRACE_AllocPageCache();
  const std::uint32_t page = static_cast<std::uint32_t>(index) >> 10;
  const std::size_t slot = page & (kFilePages - 1);
  std::uint8_t* bytes = o.pages.pages.data() + slot * kFilePageBytes;
  if (o.pages.tags[slot] != (page | kFilePageTag)) {
    std::memset(bytes, 0, kFilePageBytes);
    const std::int64_t at = static_cast<std::int64_t>(kPipeSaveHeadSize) + std::int64_t{page} * kFilePageBytes;
    if (FILE_Seek64(o.pipeFile, at) != at ||
        FILE_Read(o.pipeFile, bytes, static_cast<long>(kFilePageBytes)) < 0)
      return 0;
    o.pages.tags[slot] = page | kFilePageTag;
  }
  return LoadU32LE(bytes + (static_cast<std::size_t>(index) & 1023) * 4);
}

// The time of a record whose word is at `index` (Part of the record read):
// base of the first time word at or after it, fine time of the word or of
// the nearest earlier data word.
std::int64_t WordTime(const WordSource& src, std::int32_t index, std::uint32_t word) {
  RangeCache& c = *src.range;
  if (c.low == TRACE_UNSET || index < c.low || index > c.high) {
    std::int32_t h = index;
    while (h < src.limit && !SYSTRACE_IsTimeWord(src.word(h))) ++h;
    if (h >= src.limit) return kTraceTimeUnset;
    const std::int64_t base = SYSTRACE_TimeBase(src.word(h));
    const std::int64_t previous = c.base;
    c.high = h;
    c.base = base;
    if (h == 0) {
      c.low = 0;
    } else if (base != previous || c.low == TRACE_UNSET) {
      std::int32_t l = index - 1;
      const std::int32_t stop = src.file ? 1 : 0;
      while (l >= stop) {
        const std::uint32_t w = src.word(l);
        if (SYSTRACE_IsTimeWord(w) && SYSTRACE_TimeBase(w) != static_cast<std::uint32_t>(base)) break;
        --l;
      }
      c.low = l < stop ? 0 : l + 1;
    }
  }
  std::uint32_t fine = 0;
  if (!SYSTRACE_IsTimeWord(word)) {
    fine = SYSTRACE_FineTime(word);
  } else {
    for (std::int32_t k = index - 1; k >= 1; --k) {
      const std::uint32_t w = src.word(k);
      if (!SYSTRACE_IsTimeWord(w)) {
        fine = SYSTRACE_FineTime(w);
        break;
      }
    }
  }
  return (c.base << kTimeBaseShift) + (std::int64_t{fine} << kFineTimeShift);
}

int ReadWords(const WordSource& src, std::int32_t index, TraceRecord* out, std::uint32_t mask) {
  FixedFields(*out);
  const int shift = R().wordShift;
  const std::int32_t wordIndex = index >> shift;
  const int sampleIndex = shift ? (index & 3) : 0;
  if (index < 0 || wordIndex >= src.limit) {
    SetSample(*out, kNoSample);
    out->timestamp = kTraceTimeUnset;
    return 0;
  }
  const std::uint32_t word = src.word(wordIndex);
  out->formatWord68 = word;
  SetSample(*out, Diag() ? kNoSample : SYSTRACE_Sample(word, sampleIndex));
  if (mask & kTraceReadTime) {
    // A time word at the start of a file takes the time of the record
    // after it.
    std::int32_t at = wordIndex;
    std::uint32_t w = word;
    if (src.file && at == 0 && SYSTRACE_IsTimeWord(w) && src.limit > 1) {
      at = 1;
      w = src.word(1);
    }
    std::int64_t t = WordTime(src, at, w);
    if (!TRACE_TimeIsUnset(t) && SYSTRACE_Setup().traceClock != 0)
      t += R().sampleOffset[static_cast<std::size_t>(sampleIndex)];
    out->timestamp = t;
  }
  return 0;
}

// ---- Objects -------------------------------------------------------------------------------------

void ChooseCurrent() {
  Objects& o = g_obj;
  if (R().state & kWexlantorFileView) o.current = &o.loadObject;
  else if (o.pipeFile) o.current = &o.pipeView;
  else o.current = &o.sourceView;
  o.busCell = o.current;
  o.fileCell = &o.fileObject;
}

void MakeSource(TraceSource& s, std::int32_t* first, std::int32_t* last, std::int32_t* ref, TraceReadFn read) {
  s = TraceSource{};
  s.kind = TraceKind::Wexlantor;
  s.name = "Wexlantor";
  s.hasTimestamps = 1;
  s.firstCell = first;
  s.lastCell = last;
  s.refCell = ref;
  ANA_InitObject(&s);
  s.stateFn = &SYSTRACE_GetState;
  s.readFn = read;
  s.recordFormat = kObjectFormat;
  s.timeFormatShort = "  <0.010us";
  s.timeFormatLong = "       <0.000000010s";
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
}

bool AcceptMagic(const std::uint8_t* magic, MethodFileLayout* layout) {
  if (std::memcmp(magic, kWexlantorFileMagic, kWexlantorMagicSize) != 0) return false;
  layout->headerAt = 32;
  layout->dataOffset = static_cast<std::uint32_t>(kWexlantorFileDataOffset);
  return true;
}

}  // namespace

void SYSTRACE_MakeObjects() {
  Objects& o = g_obj;
  WexlantorRecording& r = R();
  if (o.made) {
    SYSTRACE_CloseFile();
    ANA_FreeObjectBuffers(&o.fileObject);
  }
  MakeSource(o.source, &r.firstRecord, &r.lastRecord, nullptr, &SYSTRACE_ReadRecord);
  MakeSource(o.pipeSource, &o.pipeFirst, &o.pipeLast, &o.pipeRef, &SYSTRACE_ReadFileRecord);
  o.pipeSource.dataOffset = static_cast<std::uint32_t>(kPipeSaveHeadSize);
  for (TraceObject* f : {&o.fileObject, &o.loadObject}) {
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &o.source, f == &o.loadObject ? 1 : 0);
    ANA_ClearObject(f);
  }
  o.sourceView = TraceObject{};
  ANA_InitView(&o.sourceView, &o.source, &ANA_SystemTraceViewState, &ANA_ReadSystemTraceView);
  o.pipeView = TraceObject{};
  ANA_InitView(&o.pipeView, &o.pipeSource, &ANA_SystemTraceViewState, &ANA_ReadSystemTraceView);
  o.made = true;
  ChooseCurrent();
}

TraceSource& SYSTRACE_Source() {
  if (!g_obj.made) SYSTRACE_MakeObjects();
  return g_obj.source;
}
TraceSource& SYSTRACE_PipeSource() {
  if (!g_obj.made) SYSTRACE_MakeObjects();
  return g_obj.pipeSource;
}
TraceObject& SYSTRACE_FileObject() {
  if (!g_obj.made) SYSTRACE_MakeObjects();
  return g_obj.fileObject;
}
TraceObject& SYSTRACE_LoadObject() {
  if (!g_obj.made) SYSTRACE_MakeObjects();
  return g_obj.loadObject;
}
TraceObject* SYSTRACE_CurrentObject() {
  if (!g_obj.made) SYSTRACE_MakeObjects();
  ChooseCurrent();
  return g_obj.current;
}

void SYSTRACE_SelectObjects() {
  SYSTRACE_CurrentObject();
  TRACE_BusSlot = &g_obj.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
  TRACE_CtsSlot = &g_obj.fileCell;
  TRACE_CurrentSlot = &g_obj.current;
}

void SYSTRACE_AllocPageCache() {
  if (g_obj.pages.pages.empty()) g_obj.pages.pages.assign(kFilePages * kFilePageBytes, 0);
  g_obj.pages.ClearTags();
}

// ---- Memory blocks --------------------------------------------------------------------------------

void SYSTRACE_ReadMemoryBlock(std::int32_t word) {
  WexlantorMemoryImage& image = SYSTRACE_MemoryImage();
  if (word < 0 || static_cast<std::size_t>(word) >= image.words.size()) return;
  const std::size_t block = static_cast<std::size_t>(word) >> kWexlantorBlockShift;
  image.loaded[block] = 1;
  const std::uint32_t start = static_cast<std::uint32_t>(word) & ~static_cast<std::uint32_t>(kWexlantorBlockWords - 1);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kWexlantorMsgMemory);
  m->SetSub(0);
  m->SetWord(kEmuParam0, start);
  m->SetWord(kEmuParam2, kWexlantorBlockWords);
  constexpr std::uint32_t kBlockBytes = 4 * kWexlantorBlockWords;
  EMU_ExecuteMessage(m, EMU_LengthWord(32, kEmuHeaderSize + kBlockBytes), 16);
  // A failed or short reply leaves the words as they were (0 after the
  // cache was emptied); never more than the block or the memory.
  if (m->Status() != 1) return;
  const std::size_t words = std::min<std::size_t>({std::size_t{m->ReplyLength()} / 4,
                                                   static_cast<std::size_t>(kWexlantorBlockWords),
                                                   image.words.size() - start});
  for (std::size_t i = 0; i < words; ++i) image.words[start + i] = LoadU32LE(m->Payload() + 4 * i);
}

void SYSTRACE_InvalidateCache() {
  g_obj.memoryRange.Clear();
  g_obj.fileRange.Clear();
  WexlantorMemoryImage& image = SYSTRACE_MemoryImage();
  std::fill(image.loaded.begin(), image.loaded.end(), 0);
  g_obj.pages.ClearTags();
}

// ---- Records --------------------------------------------------------------------------------------

int SYSTRACE_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  const WordSource src{&MemoryWord, static_cast<std::int32_t>(std::min<std::uint32_t>(R().memoryWords, 0x7FFFFFFF)),
                       &g_obj.memoryRange, false};
  return ReadWords(src, n - R().firstRecord, out, mask);
}

int SYSTRACE_ReadFileRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  const WordSource src{&FileWord, static_cast<std::int32_t>(g_obj.pipeWords), &g_obj.fileRange, true};
  return ReadWords(src, n - g_obj.pipeFirst, out, mask);
}

std::size_t SYSTRACE_PackRecord(const TraceObject*, const TraceRecord& r, std::uint8_t* stored) {
  std::memset(stored, 0, kWexlantorStoredRecordSize);
  StoreU64LE(stored, static_cast<std::uint64_t>(r.timestamp));
  if (Diag()) {
    StoreU32LE(stored + 8, r.formatWord68);
  } else {
    stored[8] = static_cast<std::uint8_t>(r.formatWord64);
    stored[9] = static_cast<std::uint8_t>(r.formatWord64 >> 8);
    stored[10] = 0;
  }
  stored[11] = r.control[0];
  return kWexlantorStoredRecordSize;
}

int SYSTRACE_ReadStoredRecord(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  std::size_t size = 0;
  const std::uint8_t* p = ANA_MethodStoredRecord(object, n, mask, &size);
  if (!p) return 0;
  const StoredFields s{p, size};
  FixedFields(*out);
  out->objectFlags = kStoredFormat;
  out->timestamp = static_cast<std::int64_t>(s.U64(0));
  out->formatWord64 = static_cast<std::uint32_t>(s.B(8)) | (static_cast<std::uint32_t>(s.B(9)) << 8);
  out->formatWord68 = s.U32(8);
  out->pad112[1] = s.B(8);
  out->control[0] = s.B(11);
  return 0;
}

void SYSTRACE_ProtocolChannels(const TraceRecord& record, std::uint32_t* out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  out[0] = record.flags;
  out[1] = (bytes[102] & 4) ? 0 : record.addressValue.offset;
  if (record.flags & 1) {
    out[2] = record.width & 0xF;
    out[3] = EMU_IsLittleEndian() != 0 ? LoadU32LE(record.data) : LoadU32BE(record.data);
  } else {
    out[2] = out[3] = 0;
  }
}

// ---- Files ------------------------------------------------------------------------------------------

void SYSTRACE_CloseFile() {
  Objects& o = g_obj;
  if (!o.made) return;
  bool closed = false;
  if (o.loadObject.File() || o.loadObject.fileCache) {
    ANA_FreeObjectBuffers(&o.loadObject);
    closed = true;
  }
  if (o.pipeFile) {
    FILE_Close(o.pipeFile);
    o.pipeFile = nullptr;
    o.pipeWords = 0;
    o.pipeFirst = 0;
    o.pipeLast = -1;
    closed = true;
  }
  R().state = static_cast<WexlantorState>(R().state & ~kWexlantorFileView);
  if (closed) SYSTRACE_SetupBuffers();
}

int SYSTRACE_LoadFile(const char* name, bool runConfig, bool load) {
  Objects& o = g_obj;
  if (!o.made) SYSTRACE_MakeObjects();
  TraceObject& target = load ? o.loadObject : o.fileObject;
  WIN_InvalidateAll();
  MethodFileSpec spec;
  spec.acceptMagic = &AcceptMagic;
  spec.dropPrevious = [load] {
    if (load) SYSTRACE_CloseFile();
  };
  const int result = ANA_LoadMethodFile(&target, name, spec);
  if (result != 1) return result < 0 ? -1 : 1;
  target.readFn = &SYSTRACE_ReadStoredRecord;
  target.stateFn = &ANA_FileState;
  target.recordFormat = kObjectFormat;
  if (runConfig && target.File()) FILE_RunTrailerScript(target.File());
  if (load) {
    R().state = static_cast<WexlantorState>(R().state | kWexlantorFileView);
    SYSTRACE_SetupBuffers();
  }
  return 1;
}

int SYSTRACE_PipeLoad(const char* name) {
  Objects& o = g_obj;
  if (!o.made) SYSTRACE_MakeObjects();
  WIN_InvalidateAll();
  if (o.pipeFile) {
    FILE_Close(o.pipeFile);
    o.pipeFile = nullptr;
  }
  ANA_ClearObject(&o.pipeSource);
  o.pipeWords = 0;
  o.pipeFirst = 0;
  o.pipeLast = -1;
  if (!name || !name[0]) {
    SYSTRACE_SetupBuffers();
    return 1;
  }
  BufferedFile* f = FILE_Open(name, kFileRead);
  if (!f) WIN_Error(FILE_LastErrorKey());
  std::uint8_t head[kPipeSaveHeadSize] = {};
  const long got = FILE_Read(f, head, static_cast<long>(kPipeSaveHeadSize));
  if (got != static_cast<long>(kPipeSaveHeadSize) || !SYSTRACE_IsPipeSaveHead(head, kPipeSaveHeadSize)) {
    FILE_Close(f);
    WIN_Error("#ana_invmagic");
  }
  const std::uint64_t length = FILE_GetLength64(f);
  const std::uint64_t words = (length - kPipeSaveHeadSize) / 4;
  // Record numbers are 32-bit: a file beyond them is read as far as they go.
  const std::uint64_t most = static_cast<std::uint64_t>(0x7FFFFFF0) >> R().wordShift;
  o.pipeWords = static_cast<std::uint32_t>(std::min(words, most));
  o.pipeFile = f;
  o.pipeFirst = 0;
  o.pipeLast = static_cast<std::int32_t>((std::int64_t{o.pipeWords} << R().wordShift) - 1);
  o.pipeSource.dataOffset = static_cast<std::uint32_t>(kPipeSaveHeadSize);
  SYSTRACE_AllocPageCache();
  SYSTRACE_InvalidateCache();
  ANA_RecordsChanged(&o.pipeSource);
  SYSTRACE_SetupBuffers();
  return 1;
}

bool SYSTRACE_PipeLoaded() { return g_obj.pipeFile != nullptr; }

void SYSTRACE_SetupBuffers() {
  Objects& o = g_obj;
  if (!o.made) SYSTRACE_MakeObjects();
  ChooseCurrent();
  *o.source.depthCell = SYSTRACE_Setup().size;
  if (SYSTRACE_Present()) {
    PipeContexts& pipes = SYSTRACE_PipeContexts();
    if (SYSTRACE_Setup().mode == kWexlantorPipe) {
      if (!pipes.send) pipes.send = SYSTRACE_NewStreamContext(kSendRingSize);
      if (!pipes.receive) pipes.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
      SYSTRACE_RegisterIdlePump();
    } else {
      SYSTRACE_ClosePipeFiles(&o.source);
      if (pipes.send) SYSTRACE_FreeStreamContext(std::move(pipes.send));
      if (pipes.receive) SYSTRACE_FreeStreamContext(std::move(pipes.receive));
    }
  }
  SYSTRACE_ApplyDecodeConfig();
  // With the streaming analyzer as the trace method, "Trace" follows the
  // object chosen now (a PipeSAVE file or a trace file loaded or closed).
  if (TRACE_MethodIndex == kTraceMethodWexlantor) TRACE_SelectMethod(-1);
  WIN_InvalidateAll();
}
