// The probe's trace files: P.SAVE (plain, LZW- or gzip-packed), P.LOAD and
// P.FILE with the read callback of the loaded objects.  A file holds a
// 2192-byte head (magic, time, period, packing flags, record size and
// counts, the recording lane of every channel), 17-byte records and the
// set-up block at its end.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/filecmd.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"
#include "trace/tracecore.h"
#include "tools/store.h"
#include "window/scr.h"

namespace {

constexpr char kProbeMagic[32] = "korvane zarn hollow data      \x1a";
constexpr char kPortMagic[32] = "korvane port analyzer2 data   \x1a";
constexpr std::size_t kMapOffset = 80;

// What a loaded object keeps: the unpacked content and the open file for
// its set-up block.
struct LoadedFile {
  std::vector<std::uint8_t> content;
  std::uint32_t count = 0;
  std::uint8_t clockMode = 0;
  bool pack200 = false, pack400 = false, soc = false;
  BufferedFile* file = nullptr;
  void Close() {
    if (file && FILE_IsOpen(file)) FILE_Close(file);
    file = nullptr;
    content.clear();
    count = 0;
  }
};

std::map<const TraceObject*, LoadedFile>& Loaded() {
  static std::map<const TraceObject*, LoadedFile> files;
  return files;
}

ProbeRecording& R() { return PROBE_Recording(); }

// ---- Saving ---------------------------------------------------------------------------------------

std::vector<std::uint8_t>* g_storeBuffer = nullptr;
long AppendStore(BufferedFile*, const void* data, long length) {
  if (g_storeBuffer && length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    g_storeBuffer->insert(g_storeBuffer->end(), p, p + length);
  }
  return length;
}

int (*g_storeWriter)(std::uintptr_t) = nullptr;

struct SaveJob {
  TraceObject* object = nullptr;
  std::int32_t first = 0;
  std::int32_t last = -1;
  ProbeFilePacking packing = ProbeFilePacking::Plain;
  bool interrupted = false;
};

void Raw(BufferedFile* file, const std::uint8_t* p, std::size_t n) {
  if (n > 0 && FILE_Write(file, p, static_cast<long>(n)) != static_cast<long>(n)) WIN_Error(FILE_LastErrorKey());
}

bool Pack(BufferedFile* file, const std::vector<std::uint8_t>& content, ProbeFilePacking packing) {
  if (packing == ProbeFilePacking::Plain) {
    Raw(file, content.data(), content.size());
    return true;
  }
  constexpr std::size_t kPiece = 65536;
  if (packing == ProbeFilePacking::Gzip) {
    std::vector<std::uint8_t> out(81920);
    const long head = ZIP_DeflateBegin(out, 6);
    if (head <= 0) WIN_Error("!!memory overflow");
    Raw(file, out.data(), static_cast<std::size_t>(head));
    for (std::size_t at = 0; at < content.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, content.size() - at);
      out.resize(std::max<std::size_t>(81920, n * 5 / 2 + 1024));
      const long m = ZIP_DeflateChunk(content.data() + at, out, n);
      if (m < 0) WIN_Error("!!memory overflow");
      Raw(file, out.data(), static_cast<std::size_t>(m));
    }
    out.resize(81920);
    const long m = ZIP_DeflateEnd(out);
    if (m < 0) WIN_Error("!!memory overflow");
    Raw(file, out.data(), static_cast<std::size_t>(m));
    return true;
  }
  std::uint8_t head[8] = {'K', 'V', 'N', 0};
  StoreU32LE(head + 4, static_cast<std::uint32_t>(content.size()));
  Raw(file, head, sizeof head);
  if (content.empty()) return true;
  if (!LZW_PackBegin(content[0])) WIN_Error("!!memory overflow");
  std::vector<std::uint8_t> out;
  for (std::size_t at = 1; at < content.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, content.size() - at);
    out.resize(LZW_PackBound(n));
    const long m = LZW_Pack({content.data() + at, n}, out);
    if (m < 0) WIN_Error("!!memory overflow");
    Raw(file, out.data(), static_cast<std::size_t>(m));
  }
  std::uint8_t tail[kLzwPackEndBound];
  const long m = LZW_PackEnd(tail);
  if (m > 0) Raw(file, tail, static_cast<std::size_t>(m));
  return true;
}

bool WriteSave(void* context, BufferedFile* file) {
  SaveJob& job = *static_cast<SaveJob*>(context);
  TraceObject* object = job.object;
  ProbeConfig& c = PROBE_Config();
  const bool live = object == &R().source;
  const LoadedFile* loaded = live ? nullptr : &Loaded()[object];
  const bool pack400 = live ? c.pack400 : loaded->pack400;
  const bool pack200 = live ? c.pack200 : loaded->pack200;
  const std::int32_t step = pack400 ? 4 : pack200 ? 2 : 1;
  const std::int64_t records = std::max<std::int64_t>(0, std::int64_t{job.last} - job.first + 1);
  const std::int64_t entries = records / step;
  std::vector<std::uint8_t> content(kProbeFileHeader + kProbeFileRecord * static_cast<std::size_t>(entries));
  std::uint8_t* h = content.data();
  std::memcpy(h, kProbeMagic, 32);
  StoreU64LE(h + 32, static_cast<std::uint64_t>(object->firstTime ? *object->firstTime : 0));
  StoreU64LE(h + 40, static_cast<std::uint64_t>(PROBE_Setup().samplePeriod));
  h[56] = static_cast<std::uint8_t>(live ? c.clockMode : static_cast<ProbeClockMode>(loaded->clockMode));
  h[57] = pack200 ? 1 : 0;
  h[58] = pack400 ? 1 : 0;
  h[59] = (live ? c.soc : loaded->soc) ? 1 : 0;
  StoreU32LE(h + 64, kProbeFileRecord);
  StoreU32LE(h + 68, static_cast<std::uint32_t>(entries));
  StoreU32LE(h + 72, static_cast<std::uint32_t>(job.last));
  const std::int32_t ref = object->Ref();
  StoreU32LE(h + 76, static_cast<std::uint32_t>(ref != TRACE_UNSET && ref >= job.first && ref <= job.last ? ref : TRACE_UNSET));
  const auto* map = static_cast<const ProbeChannelMap*>(object->channelMap);
  for (int ch = 0; ch < kProbeChannelCount; ++ch) {
    const std::int32_t e = map ? (*map)[static_cast<std::size_t>(ch)] : kProbeUnmapped;
    StoreU16LE(h + kMapOffset + 2 * ch, e == kProbeUnmapped ? 0xFFFF : static_cast<std::uint16_t>(e >> 16));
  }
  // The records are read unmerged: the clock mode is that of fixed rate
  // while they are read.
  const ProbeClockMode kept = c.clockMode;
  const std::uint8_t keptFile = loaded ? loaded->clockMode : 0;
  c.clockMode = ProbeClockMode::Fix;
  if (!live) Loaded()[object].clockMode = 0;
  const char* kText = "Saving Probe Data...";
  WIN_SetProgress(0, kText);
  TraceRecord record;
  std::size_t at = kProbeFileHeader;
  for (std::int64_t e = 0; e < entries; ++e) {
    const auto n = static_cast<std::int32_t>(job.first + (e + 1) * step - 1);
    object->readFn(object, n, &record, 14);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    StoreU64LE(&content[at], static_cast<std::uint64_t>(record.timestamp));
    StoreU32LE(&content[at + 8], record.formatWord64);
    StoreU32LE(&content[at + 12], record.formatWord68);
    content[at + 16] = bytes[4];
    at += kProbeFileRecord;
    if (e % 4096 == 4095) {
      WIN_SetProgress(static_cast<int>((std::int64_t{n} - job.first) * 200 / std::max<std::int64_t>(records, 1)), kText);
      if (WIN_CheckBreak()) {
        job.interrupted = true;
        break;
      }
    }
  }
  c.clockMode = kept;
  if (!live) Loaded()[object].clockMode = keptFile;
  if (job.interrupted) return false;
  // The set-up block: the probe's STOre lines and the channel names, or
  // the block of the loaded file.
  std::vector<std::uint8_t> block;
  if (live) {
    g_storeBuffer = &block;
    COM_BeginEmbeddedStore(file, &AppendStore);
    if (g_storeWriter) g_storeWriter(0);
    NAME_StoreSetup(0);
    COM_EndEmbeddedStore();
    g_storeBuffer = nullptr;
  } else if (loaded->file) {
    std::string temp;
    if (BufferedFile* copy = FILE_CreateTempFile(&temp, kFileRead | kFileWrite | kFileTemporary)) {
      if (COM_CopyEmbeddedStore(copy, loaded->file) == 0) {
        const std::int64_t length = FILE_Tell64(copy);
        FILE_Seek64(copy, 0);
        block.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
        if (FILE_Read(copy, block.data(), static_cast<long>(block.size())) != static_cast<long>(block.size())) block.clear();
      }
      FILE_Close(copy);
    }
  }
  content.insert(content.end(), block.begin(), block.end());
  return Pack(file, content, job.packing);
}

// ---- Loading ----------------------------------------------------------------------------------------

bool IsMagic(const std::uint8_t* p) {
  return std::memcmp(p, kProbeMagic, 32) == 0 || std::memcmp(p, kPortMagic, 32) == 0;
}

}  // namespace

void PROBE_SetStoreWriter(int (*writer)(std::uintptr_t)) { g_storeWriter = writer; }

int PROBE_SaveFile(const char* path, std::int32_t first, std::int32_t last, ProbeFilePacking packing) {
  SaveJob job{PROBE_CurrentObject(), first, last < first ? first - 1 : last, packing};
  if (!COM_WriteThroughTemp(path, &WriteSave, &job)) {
    if (job.interrupted) WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}

void PROBE_LeaveFileMode() {
  ProbeRecording& r = R();
  Loaded()[&r.loadObject].Close();
  if (!(PROBE_StateByte() & kProbeLoaded)) return;
  PROBE_StateByte() = static_cast<std::uint8_t>(PROBE_StateByte() & ~kProbeLoaded);
  PROBE_UpdateConfig();
  TRACE_SelectMethod(-1);
}

int PROBE_LoadFile(const char* path, bool runSetup, bool fileObject) {
  ProbeRecording& r = R();
  TraceObject* object = fileObject ? &r.fileObject : &r.loadObject;
  PROBE_MarkSetupChanged();
  if (!fileObject) PROBE_LeaveFileMode();
  LoadedFile& f = Loaded()[object];
  f.Close();
  ANA_FreeObjectBuffers(object);
  if (!path || !path[0]) return 1;
  BufferedFile* file = FILE_Open(path, kFileRead);
  if (!file) WIN_Error(FILE_LastErrorKey());
  std::uint8_t start[8] = {};
  const long n = FILE_Read(file, start, sizeof start);
  if (n >= 4 && start[0] == 'K' && start[1] == 'V' && start[2] == 'N' && start[3] == 0) {
    FILE_SetPosition(file, 0);
    file = ANA_UnpackToTemp(file);
    if (!file) return -1;
  } else if (n >= 2 && start[0] == 0x1F && start[1] == 0x8B) {
    FILE_SetPosition(file, 0);
    file = ANA_UnzipToTemp(file);
    if (!file) return -1;
  }
  FILE_Seek64(file, 0);
  const std::uint64_t total = FILE_GetLength64(file);
  const std::uint64_t dataEnd = FILE_GetTrailerOffset(file);
  std::vector<std::uint8_t> content(static_cast<std::size_t>(std::min(dataEnd, total)));
  FILE_Seek64(file, 0);
  const bool read = FILE_Read(file, content.data(), static_cast<long>(content.size())) == static_cast<long>(content.size());
  if (!read || content.size() < kProbeFileHeader || !IsMagic(content.data())) {
    FILE_Close(file);
    WIN_Error("#ana_invmagic");
  }
  const std::uint8_t* h = content.data();
  const std::uint32_t recordSize = LoadU32LE(h + 64);
  const std::uint32_t count = LoadU32LE(h + 68);
  if (recordSize != kProbeFileRecord ||
      (content.size() - kProbeFileHeader) / kProbeFileRecord < static_cast<std::uint64_t>(count)) {
    FILE_Close(file);
    WIN_Error("#ana_invmagic");
  }
  f.clockMode = h[56];
  f.pack200 = h[57] != 0;
  f.pack400 = h[58] != 0;
  f.soc = h[59] != 0;
  f.count = count;
  const auto last = static_cast<std::int32_t>(LoadU32LE(h + 72));
  const auto ref = static_cast<std::int32_t>(LoadU32LE(h + 76));
  const int shift = f.pack400 ? 2 : f.pack200 ? 1 : 0;
  ANA_InitObject(object);
  *object->firstTime = static_cast<std::int64_t>(LoadU64LE(h + 32));
  object->recordFormat = f.clockMode == 2 ? 166 : 134;
  object->backEndBytes[0] = f.soc;
  object->backEndBytes[1] = f.pack200;
  object->backEndBytes[2] = f.pack400;
  const std::int64_t samples = std::int64_t{count} << shift;
  *object->lastCell = last;
  *object->firstCell = static_cast<std::int32_t>(last - samples + 1);
  *object->refCell = ref;
  object->recordCount = static_cast<std::int32_t>(count);
  if (object->depthCell) *object->depthCell = static_cast<std::int32_t>(samples);
  ProbeChannelMap& map = fileObject ? r.fileMap : r.loadMap;
  for (int ch = 0; ch < kProbeChannelCount; ++ch) {
    const std::uint16_t o = LoadU16LE(h + kMapOffset + 2 * ch);
    map[static_cast<std::size_t>(ch)] = o == 0xFFFF ? kProbeUnmapped : PROBE_MapEntry(o, o / 8, 1 << (o % 8));
  }
  object->channelMap = &map;
  f.content = std::move(content);
  f.file = file;
  if (runSetup) FILE_RunTrailerScript(file);
  ANA_ResetTimeRefs(object);
  ANA_UpdateTimeRefs(object, 0);
  ANA_RecordsChanged(object);
  if (!fileObject) {
    PROBE_StateByte() = static_cast<std::uint8_t>(PROBE_StateByte() | kProbeLoaded);
    PROBE_UpdateConfig();
    TRACE_SelectMethod(-1);
  }
  DISCONFIG_InvalidateCycles();
  return 1;
}

int PROBE_FileState(TraceObject* object, const void*) {
  const auto it = Loaded().find(object);
  return it != Loaded().end() && !it->second.content.empty() ? 0 : -1;
}

int PROBE_ReadFileRecord(TraceObject* object, std::int32_t a, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  const auto it = Loaded().find(object);
  if (it == Loaded().end() || it->second.content.empty()) return 0;
  const LoadedFile& f = it->second;
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  const std::int64_t s = std::int64_t{a} - object->First();
  if (s < 0) return 0;
  const std::int64_t index = f.pack400 ? s >> 2 : f.pack200 ? s >> 1 : s;
  const int k = f.pack400 ? static_cast<int>(3 - (s & 3)) : f.pack200 ? static_cast<int>(1 - (s & 1)) : 0;
  const auto entry = [&](std::int64_t i) -> const std::uint8_t* {
    if (i < 0 || i >= f.count) return nullptr;
    return f.content.data() + kProbeFileHeader + static_cast<std::size_t>(i) * kProbeFileRecord;
  };
  const auto fill = [&](const std::uint8_t* p) {
    out->timestamp = static_cast<std::int64_t>(LoadU64LE(p));
    out->formatWord64 = LoadU32LE(p + 8);
    out->formatWord68 = LoadU32LE(p + 12);
    bytes[4] = p[16];
    bytes[0] = (p[16] & 2) ? 1 : 11;
  };
  std::int64_t i = index;
  const std::uint8_t* p = entry(i);
  if (!p) return 0;
  fill(p);
  if (f.pack200 || f.pack400) {
    const ProbeConfig& c = PROBE_Config();
    PROBE_MergeSubSample(out, k, f.pack200, f.pack400, f.soc, c.mergeMask);
  }
  if (f.clockMode == 2) {
    while ((p = entry(i)) && (p[16] & 1)) ++i;
    if (!p) {
      TRACE_ClearRecord(*out);
    } else {
      fill(p);
      auto* words = reinterpret_cast<std::uint32_t*>(out);
      int n = 0;
      for (std::int64_t j = i + 1; n < 31; ++j, ++n) {
        const std::uint8_t* q = entry(j);
        if (!q || !(q[16] & 1)) break;
        words[17 + n] = LoadU32LE(q + 12);
      }
    }
  }
  bytes[1] = 111;
  out->flags = 0;
  out->objectFlags = object->recordFormat;
  if (mask & kTraceReadAddress)
    return DISCONFIG_DecodeRecord(object, a, out, &PROBE_ReadFileRecord, mask & ~kTraceReadAddress);
  return 0;
}
