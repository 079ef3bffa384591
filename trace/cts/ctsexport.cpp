// Context tracking: CTS.EXPORT and its file (see trace/cts/ctsexport.h).
#include "trace/cts/ctsexport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstep.h"
#include "trace/cts/ctsview.h"
#include "trace/ctsrun.h"
#include "window/scr.h"

namespace {

constexpr const char* kExporting = "Exporting CTS Data...";
// Records gathered before they go to the file.
constexpr std::size_t kBufferRecords = 4096;

struct ExportState {
  BufferedFile* file = nullptr;
  std::vector<std::uint8_t> buffer;  // records not yet written
  std::int64_t bufferOffset = 0;     // file offset of the buffer's first byte
  std::uint32_t selection = 0;
  std::int32_t registerNumber = -1;
  std::int64_t start = 0;  // first record << 16
  std::int64_t end = 0;    // ((last record + 1) << 16) - 1
  std::int64_t lastCache = -1;  // file offsets of the last cache and bus records
  std::int64_t lastBus = -1;
  bool failed = false;     // a write failed: the export ends
  std::string errorKey;    // the file error of the failure
};
ExportState g_export;
void ExportReset() {
  // The reset closes the open files itself.
  g_export = ExportState{};
}
KvnResetRegistration g_exportReset(ExportReset);

using Record = std::array<std::uint8_t, kCtsExportRecordBytes>;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The write failed: the replay of the interval ends, and with it the export.
void Fail() {
  if (g_export.failed) return;
  g_export.failed = true;
  g_export.errorKey = FILE_LastErrorKey();
  CtsEngine& e = CTS_Engine();
  e.stopPosition = e.lastProcessedPosition;
}

bool Flush() {
  ExportState& x = g_export;
  if (x.buffer.empty() || x.failed) return !x.failed;
  const long n = static_cast<long>(x.buffer.size());
  const long written = FILE_Write(x.file, x.buffer.data(), n);
  if (written != n) {
    // What the file took of the buffer stays; the rest is dropped.
    Fail();
    x.buffer.clear();
    return false;
  }
  x.bufferOffset += n;
  x.buffer.clear();
  return true;
}

// Whether a writer may write at the last processed position: not before the
// export range; beyond it the replay of the interval is stopped instead.
bool MayWrite() {
  ExportState& x = g_export;
  if (!x.file || x.failed) return false;
  CtsEngine& e = CTS_Engine();
  // Only the Export part of a replay writes (not the replay up to its start).
  if (e.mode != CtsMode::Export) return false;
  if (e.lastProcessedPosition < x.start) return false;
  if (e.lastProcessedPosition > x.end) {
    e.stopPosition = e.lastProcessedPosition;
    return false;
  }
  return true;
}

// Appends a record; its file offset.
std::int64_t Append(const Record& r) {
  ExportState& x = g_export;
  const std::int64_t at = x.bufferOffset + static_cast<std::int64_t>(x.buffer.size());
  x.buffer.insert(x.buffer.end(), r.begin(), r.end());
  if (x.buffer.size() >= kBufferRecords * kCtsExportRecordBytes) Flush();
  return at;
}

Record MakeRecord(std::uint32_t kind, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                  std::uint32_t address, std::uint64_t data, std::int64_t time) {
  Record r{};
  Put32(r.data(), kind);
  r[4] = b4;
  r[5] = b5;
  r[6] = b6;
  r[7] = b7;
  Put32(r.data() + 8, address);
  Put64(r.data() + 16, data);
  Put64(r.data() + 24, CTS_ExportTimeCode(time));
  return r;
}

std::int64_t InstructionTime() { return CTS_Engine().lastProcessedTime; }

// The records of the cache model.
void CacheSink(const CtsCacheExportRecord& c) {
  ExportState& x = g_export;
  if (!MayWrite()) return;
  if (c.bus) {
    if (!(x.selection & kCtsExportBus)) return;
    // Reads (line fills) 0x101 with the kinds 1 to 3 as 0 to 2, writes 0x141
    // with the kinds 4 to 7 as 0 to 3, other transfers 0x100.
    std::uint32_t kind = kCtsRecordBus;
    std::uint8_t number = 0;
    if (c.kind >= 1 && c.kind <= 3) {
      kind |= kCtsRecordRead;
      number = static_cast<std::uint8_t>(c.kind - 1);
    } else if (c.kind >= 4 && c.kind <= 7) {
      kind |= kCtsRecordWrite;
      number = static_cast<std::uint8_t>(c.kind - 4);
    }
    x.lastBus = Append(MakeRecord(kind, 0, 0, static_cast<std::uint8_t>(c.size), number, c.address, 0,
                                  InstructionTime()));
    return;
  }
  if (!(x.selection & kCtsExportCache)) return;
  // Accesses carry their kind word and size; maintenance operations their
  // operation code in byte 5 and the second operand (a way) as data.
  const bool access = (c.kind & kCtsRecordCache) != 0;
  const std::uint32_t kind = access ? c.kind : kCtsRecordCache;
  const auto op = static_cast<std::uint8_t>(access ? 0 : c.kind);
  const auto count = static_cast<std::uint8_t>(access ? c.size : 0);
  const std::uint64_t operand = access ? 0 : c.size;
  x.lastCache = Append(MakeRecord(kind, 0, op, count, static_cast<std::uint8_t>(c.unit), c.address, operand,
                                  InstructionTime()));
}

void Patch(std::int64_t at, int count) {
  ExportState& x = g_export;
  if (!x.file || at < 0 || x.failed) return;
  if (at >= x.bufferOffset) {
    const auto i = static_cast<std::size_t>(at - x.bufferOffset) + 6;
    if (i < x.buffer.size()) x.buffer[i] = static_cast<std::uint8_t>(x.buffer[i] + count);
    return;
  }
  Record r{};
  const std::int64_t back = x.bufferOffset;
  if (FILE_Seek64(x.file, at) != at || FILE_Read(x.file, r.data(), static_cast<long>(r.size())) != 32) {
    Fail();
    FILE_Seek64(x.file, back);
    return;
  }
  r[6] = static_cast<std::uint8_t>(r[6] + count);
  if (FILE_Seek64(x.file, at) != at || FILE_Write(x.file, r.data(), static_cast<long>(r.size())) != 32) Fail();
  FILE_Seek64(x.file, back);
}

// ---- The command -------------------------------------------------------------------------------

int OptCacheKind(std::uintptr_t value) {
  if (CTS_Options().mode != kCtsModeCache) CBF_ErrSyntaxHere();
  return CTS_OptExportKind(value);
}

struct Job {
  std::string path;
  std::int32_t first = 0;
  std::int32_t last = -1;
  bool interrupted = false;
};

// Holds the export state for the time of one export.
class Session {
 public:
  Session(BufferedFile* file, const Job& job) {
    g_export = ExportState{};
    g_export.file = file;
    g_export.selection = CTS_Options().exportSelection;
    g_export.registerNumber = CTS_Options().exportRegister;
    g_export.start = std::int64_t{job.first} << 16;
    g_export.end = ((std::int64_t{job.last} + 1) << 16) - 1;
    g_export.buffer.reserve(kBufferRecords * kCtsExportRecordBytes);
    sink_ = std::exchange(CTS_CacheExportSink(), &CacheSink);
  }
  ~Session() {
    CTS_CacheExportSink() = sink_;
    CTS_Engine().exportSelection = 0;
    g_export.file = nullptr;
    g_export.buffer.clear();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  CtsCacheExportSink sink_ = nullptr;
};

bool WriteExport(void* context, BufferedFile* file) {
  Job& job = *static_cast<Job*>(context);
  // Write failures end the export with the records written so far, rather
  // than raising in the middle of a replay.
  file->mode &= ~kFileErrorMask;
  Session session(file, job);
  std::array<std::uint8_t, 64> head{};
  std::memcpy(head.data(), kCtsExportMagic, 32);
  head[32] = 0;  // the header record
  head[33] = kTraceArchitecture;
  head[34] = 1;
  head[38] = 0xFF;
  Put32(head.data() + 40, 64);
  if (FILE_Write(file, head.data(), static_cast<long>(head.size())) != static_cast<long>(head.size()))
    WIN_Error(FILE_LastErrorKey());
  g_export.bufferOffset = static_cast<std::int64_t>(head.size());
  const std::int64_t span = std::int64_t{job.last} - job.first + 1;
  const std::int64_t step = std::max<std::int64_t>(span / 200, 1);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  for (std::int64_t r = job.first; r <= job.last && !g_export.failed;) {
    WIN_SetProgress(static_cast<int>(std::min<std::int64_t>((r - job.first) / step, 200) / 2), kExporting);
    if (WIN_CheckBreak() || !CTS_Execute(CtsMode::Export, r << 16, static_cast<std::int32_t>(g_export.selection),
                                         kCtsNoWindow)) {
      job.interrupted = true;
      break;
    }
    a = CTS_AnalysisCell().get();
    r += std::int64_t{1} << (a ? a->shift : 10);
  }
  Flush();
  // What is still buffered by the file layer goes out here, so that a full
  // disk is seen as a failed write and not only by the close.
  if (!g_export.failed) {
    FILE_FlushWindow(file);
    if (file->pendingError != 0) {
      FILE_ReportError(file->pendingError, 0, FILE_GetName(file));
      Fail();
    }
  }
  return true;
}

}  // namespace

std::uint64_t CTS_ExportTimeCode(std::int64_t time) {
  const std::uint64_t sum = static_cast<std::uint64_t>(time) + static_cast<std::uint64_t>(time >> 2);
  return sum >> 4;
}

bool CTS_ExportActive() { return g_export.file != nullptr; }

void CTS_ExportInstruction(const AddressValue& address, std::uint32_t length, const std::uint8_t* code,
                           std::int64_t position, std::int64_t time) {
  ExportState& x = g_export;
  if (CTS_ContextNumber < -1 || !code || !MayWrite()) return;
  if (x.selection & kCtsExportMemory) {
    const std::uint32_t n = std::min<std::uint32_t>(length, 8);
    std::uint64_t opcode = 0;
    for (std::uint32_t i = 0; i < n; ++i) opcode |= std::uint64_t{code[i]} << (8 * i);
    const auto mask = static_cast<std::uint8_t>((1u << std::min<std::uint32_t>(length, 8)) - 1);
    Append(MakeRecord(kCtsRecordInstruction, mask, 0, static_cast<std::uint8_t>(length), 0, address.offset, opcode,
                      time));
  }
  if ((x.selection & kCtsExportRegisters) && x.registerNumber >= 0 && x.registerNumber < kCtsRegisterWords) {
    const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    const auto i = static_cast<std::size_t>(x.registerNumber);
    const std::uint64_t data = m.registers[i] | (std::uint64_t{m.registerKnown[i]} << 32);
    Append(MakeRecord(kCtsRecordRegister, 0, 0, 0, 0, address.offset, data, time));
  }
  (void)position;
}

void CTS_ExportMemoryAccess(int kind, std::uint32_t address, std::int32_t access, std::uint32_t value,
                            std::uint32_t defined, std::uint32_t size) {
  ExportState& x = g_export;
  if (!(x.selection & kCtsExportMemory) || CTS_ContextNumber < -1 || size < 1 || size > 4) return;
  if (kind == kCtsExportDataRead && static_cast<std::int32_t>(CTS_StepState().currentAccess) == -1) return;
  if (!MayWrite()) return;
  std::uint32_t word = static_cast<std::uint32_t>(kind) & 0xFF;
  if (access != -1) {
    // Special address spaces are not modelled.
    word |= kCtsRecordSpace;
    value = 0;
    defined = 0;
  }
  const std::uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  if ((defined & mask) != mask) word |= kCtsRecordUnknown;
  Append(MakeRecord(word, static_cast<std::uint8_t>((1u << size) - 1), 0, static_cast<std::uint8_t>(size), 0,
                    address, value & mask, InstructionTime()));
}

void CTS_PatchLastCacheRecord(int count) { Patch(g_export.lastCache, count); }
void CTS_PatchLastBusRecord(int count) { Patch(g_export.lastBus, count); }

CommandEntry CTS_ExportOptions[] = {
    {kCmdOption, "CORE", nullptr, "  CORE   ", kCtsExportMemory, &CTS_OptExportKind, "emu:cts.export"},
    {kCmdOption, "CACHE", nullptr, "  CACHE  ", kCtsExportCache, &OptCacheKind, "emu:cts.export"},
    {kCmdOption, "BUS", nullptr, "   BUS   ", kCtsExportBus, &OptCacheKind, "emu:cts.export"},
    {kCmdOption, "R", "REGISTER", "Register ", kCtsExportRegisters, &CTS_OptRegister, "emu:cts.export"},
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &CTS_OptFile, "emu:cts.file"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CTS_CmdExport(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  if (TraceObject* o = TRACE_Current()) ANA_GetSaveRangeArgs(o, &first, &last);
  CtsOptions& options = CTS_Options();
  options.exportSelection = 0;
  options.exportRegister = -1;
  options.fileFlag = 0;
  CBF_Options(CTS_ExportOptions);
  CBF_EndOfArgs();
  if (options.exportSelection == 0) options.exportSelection = kCtsExportMemory;
  TraceObject* object = CTS_ChosenTraceObject();
  if (object != CTS_TraceObject()) CTS_ForceRebuild();
  CTS_TraceObject() = object;
  if (!object) WIN_Error("#ana_notload");
  ANA_CheckLoaded(object);
  ANA_DefaultRange(object, &first, &last);
  ANA_ClipRange(object, &first, &last);
  Job job{path, first, last};
  WIN_SetProgress(0, kExporting);
  COM_WriteThroughTemp(job.path, &WriteExport, &job);
  if (!g_export.errorKey.empty()) {
    const std::string key = std::exchange(g_export.errorKey, std::string{});
    WIN_Error(key.c_str());
  }
  if (job.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}
