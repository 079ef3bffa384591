// Joining trace files: JOINFILE.
#include "trace/core/tracejoin.h"

#include <array>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "tools/filecmd.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"

struct JoinState {
  bool blockPacking = true;
  bool zip = false;
  std::int64_t gap = kTraceTimeUnset;
  std::array<TraceFileLoader, 16> loaders{};
};
JoinState g_join;

void Reset() {
  g_join.blockPacking = true;
  g_join.zip = false;
  g_join.gap = kTraceTimeUnset;
}
KvnResetRegistration g_reset(&Reset);

int OptZip(std::uintptr_t) {
  g_join.zip = true;
  return 1;
}
int OptNoCompress(std::uintptr_t) {
  g_join.blockPacking = false;
  return 1;
}
// A missing or unusable time gives a gap of 0.
int OptTimeGap(std::uintptr_t) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(0x8000 | 0x1000 | 0x10000 | kParTime));
  g_join.gap = type == kParTime ? static_cast<std::int64_t>(CBF_ArgResult().value) : 0;
  return 1;
}

struct JoinBody {
  TraceSaveJob job;
  bool zip;
};

bool WriteJoin(void* context, BufferedFile* file) {
  const auto* b = static_cast<const JoinBody*>(context);
  TraceFileWriter w(file, b->zip ? TraceWholePacking::Gzip : TraceWholePacking::None);
  return ANA_WriteTraceContent(w, b->job);
}

std::int64_t TimeOf(TraceObject* o, std::int32_t n) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  o->readFn(o, n, &r, kTraceReadTime);
  return r.timestamp;
}

}  // namespace

void ANA_RegisterJoinLoader(TraceKind kind, TraceFileLoader loader) {
  g_join.loaders[static_cast<std::size_t>(kind) & 15u] = loader;
}

int ANA_JoinTraceFiles(TraceObject* loaded, std::int32_t fa, std::int32_t fl, TraceObject* current, std::int32_t sa,
                       std::int32_t sl, const char* path, bool blockPacking, bool zip, std::int64_t gap) {
  if (fl < fa) fl = fa - 1;
  if (sl < sa) sl = sa - 1;
  const TraceFileCache* cache = loaded->fileCache.get();
  const std::string loadedName = cache && loaded->File() ? cache->sourceName : std::string();
  // Into the loaded file itself: a temporary file first.
  std::string target = path ? path : "";
  bool replace = false;
  if (target.empty() || (!loadedName.empty() && FILE_CompareNames(target.c_str(), loadedName.c_str()) == 0)) {
    if (loadedName.empty()) return 1;
    target = FILE_ReplaceExtension(loadedName, ".tmp");
    replace = true;
  }
  const std::int64_t nf = static_cast<std::int64_t>(fl) - fa + 1;
  const std::int64_t ns = static_cast<std::int64_t>(sl) - sa + 1;
  std::int64_t shift = 0;
  if (!TRACE_TimeIsUnset(gap) && nf > 0 && ns > 0) shift = TimeOf(loaded, fl) - TimeOf(current, sa) + gap;
  JoinBody body;
  body.zip = zip;
  body.job.parts.push_back({loaded, fa, fl, 0, false});
  body.job.parts.push_back({current, sa, sl, shift, true});
  body.job.blockPacking = blockPacking;
  body.job.last = static_cast<std::int32_t>(fl + ns);
  body.job.ref = fl + 1;
  body.job.headerExtension = false;
  body.job.status = "Joining Trace Data...";
  body.job.flowStatus = "Joining Flow Data...";
  if (ANA_WriteTraceOutput(target, &WriteJoin, &body) != 1) return 0;
  if (!replace) return 1;
  // The joined file takes the loaded file's place, which is kept as backup.
  const TraceKind kind = loaded->kind;
  ANA_FreeObjectBuffers(loaded);
  COM_BackupFile(loadedName.c_str());
  if (FILE_Stat(loadedName.c_str(), 0) != -1 && FILE_Delete(loadedName.c_str(), 0) != 1)
    WIN_Error(FILE_LastErrorKey());
  if (FILE_Rename(target.c_str(), loadedName.c_str(), 0) != 1) WIN_Error(FILE_LastErrorKey());
  if (const TraceFileLoader loader = g_join.loaders[static_cast<std::size_t>(kind) & 15u])
    return loader(loadedName.c_str(), 0, 1) == -1 ? 0 : 1;
  return ANA_LoadTraceFileInto(loaded, loadedName.c_str(), ANA_SaveMagicOf(kind)) == -1 ? 0 : 1;
}

CommandEntry ANA_JoinOptions[] = {
    {kCmdOption, "ZIP", nullptr, "   ZIP   ", 0, &OptZip, "emu:a.joinfile"},
    {kCmdOption, "NC", "NOCOMPRESS", "NoCompress", 0, &OptNoCompress, "emu:a.joinfile"},
    {kCmdOption, "TIMEGAP", nullptr, " TIMEGAP ", 0, &OptTimeGap, "emu:a.joinfile"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int ANA_CmdJoinFile(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  TraceObject* current = TRACE_Current();
  TraceObject* loaded = TRACE_CtsSlot ? *TRACE_CtsSlot : nullptr;
  constexpr std::uint32_t kForms = 0x8000 | 0x80 | 0x0C | 0x400 | 0x800 | 0x10 | 0x1000 | 0x10000;
  std::int32_t sa = TRACE_UNSET, sl = TRACE_UNSET, fa = TRACE_UNSET, fl = TRACE_UNSET;
  if (current) ANA_GetRangeArg(current, kForms, &sa, &sl);
  if (loaded) ANA_GetRangeArg(loaded, kForms, &fa, &fl);
  g_join.blockPacking = true;
  g_join.zip = false;
  g_join.gap = kTraceTimeUnset;
  CBF_Options(ANA_JoinOptions);
  CBF_EndOfArgs();
  if (!loaded) WIN_Error("#ana_notload");
  ANA_CheckLoaded(loaded);
  if (!current) WIN_Error("#ana_notload");
  ANA_CheckLoaded(current);
  ANA_DefaultRange(current, &sa, &sl);
  ANA_ClipRange(current, &sa, &sl);
  ANA_DefaultRange(loaded, &fa, &fl);
  ANA_ClipRange(loaded, &fa, &fl);
  return ANA_JoinTraceFiles(loaded, fa, fl, current, sa, sl, path, g_join.blockPacking, g_join.zip, g_join.gap);
}
