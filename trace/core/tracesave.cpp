// Saving trace files: the record packers, the output writer shared with
// EXPORT and JOINFILE, the trace file writer and the SAVE command.
#include "trace/core/tracesave.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/filecmd.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracejoin.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracepack.h"
#include "window/scr.h"

namespace {

constexpr int kTraceFileKind = 6;  // ".ad"
constexpr std::size_t kZipPiece = 16384;
// Output room of one gzip piece: a block of the compressor may carry the
// symbols of earlier pieces too.
constexpr std::size_t kZipOutput = 131072;
constexpr std::uint32_t kSaveReadMask = 0x40ff;  // every detail, no flow part
// The LZW container head holds the content length in 32 bits, so 0xFFFFFFFF is the largest length
// that fits and this is the first that does not.
constexpr std::uint64_t kPackLimit = 0x100000000ull;

struct SaveState {
  std::array<TraceRecordPacker, 16> packers{};
  TraceSaveServices services;
  std::array<TraceFileSettings, 16> fileSettings{};
  // Switches of the running command.
  bool blockPacking = true;
  TraceWholePacking packing = TraceWholePacking::None;
};
SaveState g_save;

// Puts back only the switches of a command. The registered packers, services and file settings
// must outlive a reset, because their owners register them once.
void Reset() {
  g_save.blockPacking = true;
  g_save.packing = TraceWholePacking::None;
}
KvnResetRegistration g_reset(&Reset);

// The mask keeps the index inside the 16-entry tables of SaveState. Kinds whose values differ by a
// multiple of 16 would share a slot.
std::size_t KindIndex(TraceKind kind) { return static_cast<std::size_t>(kind) & 15u; }

// ---- Options -------------------------------------------------------------------------------

int OptZip(std::uintptr_t) {
  // ZIP and PACK set the same field, so when both are given the later one on the command line
  // wins.
  g_save.packing = TraceWholePacking::Gzip;
  return 1;
}
int OptPack(std::uintptr_t) {
  g_save.packing = TraceWholePacking::Lzw;
  return 1;
}
int OptNoCompress(std::uintptr_t) {
  // Concerns the 512-record blocks only. Together with ZIP or PACK it gives raw blocks inside a
  // packed stream.
  g_save.blockPacking = false;
  return 1;
}
// The value is a row number of TRACE_SelectOptions, taken from the FILE, HT, FT and BT rows of
// ANA_SaveOptions (0 to 3). Reordering either table means changing the other.
int OptSelect(std::uintptr_t value) {
  // HT, FT, BT and FILE: the object rows of the common selection options.
  return TRACE_SelectOptions[value].handler(TRACE_SelectOptions[value].value);
}

// ---- Writing through a file beside the final name -------------------------------------------

struct OutputContext {
  TraceFileBody body;
  void* context;
  bool interrupted = false;
};

// Reports success even after a user break, so that the temporary file is put in place with what
// was written. The break itself travels back through the context.
bool OutputThunk(void* context, BufferedFile* file) {
  auto* c = static_cast<OutputContext*>(context);
  c->interrupted = !c->body(c->context, file);
  return true;
}

// ---- The trace file content ------------------------------------------------------------------

std::uint8_t ChannelMapCode(const TraceObject* o) {
  // Gives 0 unless all four low flag bits are set. With bit 0x10 set, formats 1 and 2 give 3 and
  // the others 2; without it they give 2 and 1. Only codes 2 and 3 make ContentHead store a map.
  if ((o->recordFlags & 0xF) != 0xF) return 0;
  const std::uint8_t f = (o->recordFormat == 1 || o->recordFormat == 2) ? 1 : 0;
  return (o->recordFlags & 0x10) ? static_cast<std::uint8_t>(f | 2) : static_cast<std::uint8_t>(f + 1);
}

// The channel map of an object: the port analyzer's, else the one of the
// file the object was loaded from, else all zero.
void ChannelMap(const TraceObject* o, std::uint8_t* out) {
  std::memset(out, 0, kTraceChannelMapSize);
  if (g_save.services.channelMap && g_save.services.channelMap(o, out)) return;
  const TraceObject* root = o;
  while (root->parent) root = root->parent;
  const TraceFileCache* cache = root->fileCache.get();
  // A file whose own code is 0 or 1 holds no map, so there is nothing to fetch from it and the
  // output stays zero.
  if (!cache || !cache->file || cache->header.channelMap <= 1 || cache->dataOffset < kTraceChannelMapSize) return;
  // ContentHead writes the map as the last item before the records, so it ends exactly where the
  // record data begins.
  const std::int64_t at = cache->dataOffset - kTraceChannelMapSize;
  if (FILE_Seek64(cache->file, at) == at) FILE_Read(cache->file, out, static_cast<long>(kTraceChannelMapSize));
}

// The file-backed object whose stored flow records can be copied, or null.
TraceFileCache* CopyableFlow(TraceObject* o) {
  TraceObject* root = o;
  while (root->parent) root = root->parent;
  TraceFileCache* cache = root->fileCache.get();
  return cache && cache->file && cache->hasFlow && !cache->flowSampled ? cache : nullptr;
}

// Builds everything that precedes the first record, in file order: magic, a 16-byte zero-time
// field for Integrator and Jaxtel, the header, 8 extension bytes for kinds other than Analyzer and
// Port, and the channel map. The job needs at least one part, since all object details come from
// the first.
std::vector<std::uint8_t> ContentHead(const TraceSaveJob& job, unsigned packing, bool flow, std::size_t size,
                                      std::uint32_t count) {
  const TraceObject* o = job.parts.front().object;
  const TraceKind kind = o->kind;
  std::vector<std::uint8_t> head(ANA_SaveMagicOf(kind), ANA_SaveMagicOf(kind) + kTraceMagicSize);
  if (kind == TraceKind::Integrator || kind == TraceKind::Jaxtel) {
    std::uint8_t zero[16] = {};
    const std::int64_t z = o->zeroTime ? *o->zeroTime : 0;
    StoreU64LE(zero, static_cast<std::uint64_t>(z));
    head.insert(head.end(), zero, zero + 16);
  }
  TraceFileHeader h;
  // Bit 0 tells that a flow section follows and the block packing sits from bit 1 up: packing 2
  // with flow gives 5.
  h.flags = static_cast<std::uint8_t>(2 * packing + (flow ? 1 : 0));
  // The flow packer writes the current stored form; only flow records
  // copied from a file keep the file's older form.
  if (kind != TraceKind::Onchip && kind != TraceKind::Integrator && kind != TraceKind::Jaxtel && o->flowVariant &&
      !g_save.services.appendFlowRecord)
    h.flags = static_cast<std::uint8_t>(h.flags | 0x10);
  h.architecture = kTraceArchitecture;
  std::uint8_t mapCode = 0;
  switch (kind) {
    case TraceKind::Integrator:
      h.timestamps = 0;
      h.recordFormat = 8;
      h.backEnd = o->backEndBytes[0];
      break;
    case TraceKind::Onchip:
    case TraceKind::Jaxtel:
    case TraceKind::Wexlantor:
      h.timestamps = o->hasTimestamps;
      h.recordFormat = kind == TraceKind::Onchip ? 9 : kind == TraceKind::Jaxtel ? 10 : 11;
      break;
    default:
      h.timestamps = o->hasTimestamps;
      h.extraWord = o->hasExtraWord;
      h.joz = g_save.services.jozPresent && g_save.services.jozPresent() ? 1 : 0;
      mapCode = ChannelMapCode(o);
      h.channelMap = mapCode;
      h.recordFormat = o->recordFormat;
      break;
  }
  // The record size takes the low byte and the options start at bit 8: size 20 with options 3
  // gives 0x314.
  h.sizeWord = static_cast<std::uint32_t>(size) | (o->options << 8);
  h.count = count;
  h.last = job.last;
  h.ref = job.ref;
  std::uint8_t bytes[kTraceHeaderSize];
  h.Encode(bytes);
  head.insert(head.end(), bytes, bytes + kTraceHeaderSize);
  // Port-analyzer recordings are written as analyzer files (their magic),
  // which the analyzer's reader reads without the extension.
  if (kind != TraceKind::Analyzer && kind != TraceKind::Port) {
    // These bytes are written even when no hook fills them, so the start of the records does not
    // depend on which back-ends have registered.
    std::uint8_t extension[8] = {};
    const TraceFileSettings& settings = ANA_FileSettingsOf(kind);
    if (job.headerExtension && settings.headerExtension) settings.headerExtension(o, extension);
    head.insert(head.end(), extension, extension + 8);
  }
  // The map is read back only for codes above 1: a file with code 1 is
  // written without it so that its records stay where the reader looks.
  if (mapCode > 1) {
    std::vector<std::uint8_t> map(kTraceChannelMapSize);
    ChannelMap(o, map.data());
    head.insert(head.end(), map.begin(), map.end());
  }
  return head;
}

// The object the stored records of a part come from.
TraceObject* RecordSource(TraceObject* o) {
  // Goes up one level at most, unlike CopyableFlow, which climbs to the root.
  return o->parent && o->parent->hasTimestamps != 2 ? o->parent : o;
}

// The step is a 200th of the record count, so done / step runs to about 200 and its half is a
// percentage. With 1000 records the step is 5, and 512 done give 102 / 2 = 51. The cap is needed
// because the step is rounded down: 399 records have step 1 and would otherwise pass 100.
void Progress(std::uint64_t done, std::uint64_t step, const char* text) {
  WIN_SetProgress(static_cast<int>(std::min<std::uint64_t>(done / step, 200) / 2), text);
}

}  // namespace

// ---- Packers and services ----------------------------------------------------------------------

std::size_t ANA_PackAnalyzerRecord(const TraceObject* o, const TraceRecord& r, std::uint8_t* out) {
  // Packed into a zeroed scratch buffer first because the object's record size may differ from
  // what the format fills. A 12-byte format in a 20-byte record gets 8 zero bytes at its end, and
  // a smaller record size cuts the packed bytes off. A size of 0 or above kTraceStoredRecordMax is
  // ignored in favour of the natural one.
  std::uint8_t p[64] = {};
  const std::size_t natural = ANA_PackRecord(o, p, r);
  const std::size_t size =
      o->recordSize > 0 && static_cast<std::size_t>(o->recordSize) <= kTraceStoredRecordMax
          ? static_cast<std::size_t>(o->recordSize)
          : natural;
  const std::size_t n = std::min(size, sizeof p);
  std::memcpy(out, p, n);
  if (size > n) std::memset(out + n, 0, size - n);
  return size;
}

void ANA_RegisterRecordPacker(TraceKind kind, TraceRecordPacker packer) { g_save.packers[KindIndex(kind)] = packer; }

TraceRecordPacker ANA_RecordPackerOf(TraceKind kind) {
  const TraceRecordPacker p = g_save.packers[KindIndex(kind)];
  return p ? p : &ANA_PackAnalyzerRecord;
}

// Each literal has 31 characters, so its terminating zero is the 32nd byte that callers copy. A
// new magic has to be padded to the same length.
const char* ANA_SaveMagicOf(TraceKind kind) {
  switch (kind) {
    case TraceKind::Integrator: return "korvane halver moorstead data \x1a";
    case TraceKind::Onchip: return "korvane onchip data           \x1a";
    case TraceKind::Jaxtel: return "korvane jaxtel data           \x1a";
    case TraceKind::Wexlantor: return "korvane wexlantor data        \x1a";
    case TraceKind::La: return "korvane LA data               \x1a";
    default: return kTraceAnalyzerMagic;
  }
}

// Replaces the whole set: a hook left null in the new set is gone even if an earlier registration
// had supplied it.
void ANA_RegisterSaveServices(const TraceSaveServices& services) { g_save.services = services; }
const TraceSaveServices& ANA_SaveServices() { return g_save.services; }

void ANA_RegisterFileSettings(TraceKind kind, const TraceFileSettings& settings) {
  g_save.fileSettings[KindIndex(kind)] = settings;
}

const TraceFileSettings& ANA_FileSettingsOf(TraceKind kind) { return g_save.fileSettings[KindIndex(kind)]; }

// ---- Output writer -------------------------------------------------------------------------------

TraceFileWriter::TraceFileWriter(BufferedFile* file, TraceWholePacking packing) : file_(file), packing_(packing) {}

TraceFileWriter::~TraceFileWriter() { Abandon(); }

void TraceFileWriter::Raw(const std::uint8_t* p, std::size_t n) {
  // A length of 0 is passed over, as a packer may keep its input back and yield nothing yet. The
  // packer is ended before the error is raised.
  if (n && FILE_Write(file_, p, static_cast<long>(n)) != static_cast<long>(n)) {
    Abandon();
    WIN_Error(FILE_LastErrorKey());
  }
}

void TraceFileWriter::Begin(std::uint8_t firstByte) {
  switch (packing_) {
    case TraceWholePacking::None: return;
    case TraceWholePacking::Gzip: {
      out_.resize(kZipOutput);
      const long n = ZIP_DeflateBegin(out_, 6);
      if (n <= 0) WIN_Error("!!memory overflow");
      // Set before the first write, so that a failure there ends the deflate stream through
      // Abandon.
      running_ = true;
      Raw(out_.data(), static_cast<std::size_t>(n));
      return;
    }
    case TraceWholePacking::Lzw: {
      // The length field is a placeholder; Finish comes back to fill it once the content length is
      // known.
      const std::uint8_t head[kLzwHeaderSize] = {'K', 'V', 'N', 0, 0, 0, 0, 0};
      Raw(head, sizeof head);
      if (!LZW_PackBegin(firstByte)) WIN_Error("!!memory overflow");
      running_ = true;
      // The packer already received the first byte in LZW_PackBegin, so Write must drop it from
      // the content or it would be packed twice.
      skipFirst_ = true;
      out_.resize(LZW_PackBound(kLzwPiece));
      return;
    }
  }
}

void TraceFileWriter::Write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Counts unpacked bytes, including the first one that the LZW branch skips, because the
  // container head states the full content length.
  content_ += n;
  switch (packing_) {
    case TraceWholePacking::None: Raw(p, n); return;
    case TraceWholePacking::Gzip:
      while (n) {
        const std::size_t k = std::min(n, kZipPiece);
        const long m = ZIP_DeflateChunk(p, out_, k);
        if (m < 0) {
          // Keeps the destructor from calling ZIP_DeflateEnd after a failed chunk. The LZW branch
          // does end its packer, through Abandon.
          running_ = false;
          WIN_Error("!!memory overflow");
        }
        Raw(out_.data(), static_cast<std::size_t>(m));
        p += k;
        n -= k;
      }
      return;
    case TraceWholePacking::Lzw:
      if (skipFirst_ && n) {
        ++p;
        --n;
        skipFirst_ = false;
      }
      while (n) {
        const std::size_t k = std::min(n, kLzwPiece);
        const long m = LZW_Pack({p, k}, out_);
        if (m < 0) {
          Abandon();
          WIN_Error("!!memory overflow");
        }
        Raw(out_.data(), static_cast<std::size_t>(m));
        p += k;
        n -= k;
      }
      return;
  }
}

void TraceFileWriter::Finish() {
  if (!running_) return;
  // Cleared before the packer is ended, so an error raised further down cannot make Abandon end it
  // a second time. Without whole-file packing the flag is never set and Finish does nothing.
  running_ = false;
  if (packing_ == TraceWholePacking::Gzip) {
    const long m = ZIP_DeflateEnd(out_);
    if (m < 0) WIN_Error("!!memory overflow");
    Raw(out_.data(), static_cast<std::size_t>(m));
    return;
  }
  std::uint8_t tail[kLzwPackEndBound];
  const long m = LZW_PackEnd(tail);
  if (m > 0) Raw(tail, static_cast<std::size_t>(m));
  if (content_ >= kPackLimit) WIN_Error("!!File too large for PACK");
  std::uint8_t head[kLzwHeaderSize] = {'K', 'V', 'N', 0};
  StoreU32LE(head + 4, static_cast<std::uint32_t>(content_));
  // The container head must lie at offset 0 of the file. Afterwards the file position is just
  // behind the head, so nothing may be written through this writer after Finish.
  if (FILE_Seek64(file_, 0) != 0) WIN_Error(FILE_LastErrorKey());
  Raw(head, sizeof head);
}

// May be called repeatedly, since the first call clears the flag. The remaining packer output is
// dropped.
void TraceFileWriter::Abandon() {
  if (!running_) return;
  running_ = false;
  if (packing_ == TraceWholePacking::Gzip) {
    ZIP_DeflateEnd(out_);
  } else if (packing_ == TraceWholePacking::Lzw) {
    std::uint8_t tail[kLzwPackEndBound];
    LZW_PackEnd(tail);
  }
}

void ANA_WriteFileBlock(TraceFileWriter& writer, const void* data, std::size_t n) { writer.Write(data, n); }

int ANA_WriteTraceOutput(const std::string& path, TraceFileBody body, void* context) {
  OutputContext c{body, context};
  COM_WriteThroughTemp(path, &OutputThunk, &c);
  // Reached only when the file was written and put in place without an error, so the message
  // follows the saved partial file.
  if (c.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}

// ---- The trace file content ------------------------------------------------------------------------

bool ANA_WriteTraceContent(TraceFileWriter& w, const TraceSaveJob& job) {
  TraceObject* head0 = job.parts.front().object;
  const TraceRecordPacker packer = ANA_RecordPackerOf(head0->kind);
  const TraceSaveServices& sv = g_save.services;
  std::uint64_t count = 0;
  // An empty part, with last below first, adds 0. The widening to 64 bits keeps a range such as 0
  // to the largest 32-bit number from overflowing.
  for (const TraceSavePart& p : job.parts)
    count += p.last >= p.first ? static_cast<std::uint64_t>(static_cast<std::int64_t>(p.last) - p.first + 1) : 0;
  // At least 1, because Progress divides by it and fewer than 200 records would give 0.
  const std::uint64_t step = std::max<std::uint64_t>(count / 200, 1);

  TraceRecord record;
  TRACE_ClearRecord(record);
  std::uint8_t probe[kTraceStoredRecordMax];
  // A cleared record is packed just to learn the stored size. Block offsets are computed from this
  // one size and later return values are ignored, so a packer has to return the same size for
  // every record of an object.
  const std::size_t size = packer(head0, record, probe);

  // Flow trace is written when its records can be had: through the flow
  // packer, or copied from the file the object was loaded from.
  bool flow = (head0->viewFlags & kTraceViewFlowMask) != 0 || head0->hasFlow;
  // One part without obtainable flow records drops the flow section for the whole file, since the
  // section must cover the records of all parts.
  for (const TraceSavePart& p : job.parts)
    if (flow && !sv.appendFlowRecord && !CopyableFlow(p.object)) flow = false;
  // The value is stored in the header flags and picks the packer: 1 for 20-byte records, 2 for
  // 12-byte ones. Other sizes are written raw whatever the switch says.
  unsigned packing = 0;
  if (job.blockPacking && (size == 20 || size == 12)) packing = size == 20 ? 1 : 2;
  // Packed flow blocks need the flow packer.
  if (flow && packing && !sv.packFlow) packing = 0;

  // The head is held back and goes out with the first block, or after the loop when there are no
  // records. Begin needs only its first byte.
  std::vector<std::uint8_t> pending = ContentHead(job, packing, flow, size, static_cast<std::uint32_t>(count));
  w.Begin(pending.front());

  // ---- Records ----
  WIN_StatusText(0, job.status);
  std::vector<std::uint8_t> block(kTraceBlockRecords * size);
  // The bound for 20-byte records, 512 x 22, also covers the 512 x 13 of the 12-byte ones, so one
  // buffer serves both packers.
  std::vector<std::uint8_t> packed(packing ? kPackBlock20Bound : 0);
  std::vector<std::uint32_t> index;
  if (packing) index.reserve(static_cast<std::size_t>((count + kTraceBlockRecords - 1) / kTraceBlockRecords + 2));
  std::uint64_t dataLength = 0;
  std::size_t held = 0;
  std::uint64_t done = 0;
  bool interrupted = false;
  auto flushBlock = [&]() {
    const std::uint8_t* bytes = block.data();
    std::size_t n = held * size;
    if (packing) {
      index.push_back(static_cast<std::uint32_t>(dataLength));
      n = packing == 1 ? ANA_PackBlock20(packed.data(), block.data(), held)
                       : ANA_PackBlock12(packed.data(), block.data(), held);
      bytes = packed.data();
    }
    if (!pending.empty()) {
      w.Write(pending.data(), pending.size());
      pending.clear();
    }
    w.Write(bytes, n);
    dataLength += n;
    held = 0;
    Progress(done, step, job.status);
    // Checked once per block, after the block was written, so a break leaves whole blocks behind.
    if (WIN_CheckBreak()) interrupted = true;
  };
  for (const TraceSavePart& part : job.parts) {
    TraceObject* source = RecordSource(part.object);
    // The counter is 64 bits wide so that the loop still ends when last is the largest 32-bit
    // number.
    for (std::int64_t n = part.first; n <= part.last && !interrupted; ++n) {
      source->readFn(source, static_cast<std::int32_t>(n), &record, kSaveReadMask | kTraceReadSequential);
      if (part.timeShift) record.timestamp += part.timeShift;
      // Packs with the first part's object even for records of other parts, so the file has a
      // single format that agrees with its header.
      packer(head0, record, block.data() + held * size);
      ++held;
      ++done;
      if (held == kTraceBlockRecords) flushBlock();
    }
  }
  if (held && !interrupted) flushBlock();
  // Finish rather than Abandon, so that the packed stream of the partial file is completed. The
  // block index, the flow section and the settings block are left out.
  if (interrupted) {
    w.Finish();
    return false;
  }
  if (!pending.empty()) {
    w.Write(pending.data(), pending.size());
    pending.clear();
  }
  if (packing) {
    // The closing entry is the end of the last block, so a block's length is the difference of two
    // neighbours. 1000 records make blocks of 512 and 488 and three entries, the first being 0.
    index.push_back(static_cast<std::uint32_t>(dataLength));
    std::vector<std::uint8_t> bytes(index.size() * 4);
    for (std::size_t i = 0; i < index.size(); ++i) StoreU32LE(&bytes[i * 4], index[i]);
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
      w.Write(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
    // The index counts as record data here, so that dataLength ends up as the distance from the
    // first record to the flow section.
    dataLength += bytes.size();
  }

  // ---- Flow section ----
  if (flow) {
    WIN_StatusText(0, job.flowStatus);
    std::vector<std::uint32_t> flowIndex;
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> packedFlow;
    std::uint64_t flowLength = 0;
    std::size_t inBlock = 0;
    done = 0;
    auto flushFlow = [&]() {
      flowIndex.push_back(static_cast<std::uint32_t>(flowLength));
      if (packing) {
        packedFlow.resize(2 * scratch.size() + 65536);
        // The first four bytes are left free for the unpacked length, which precedes each packed
        // block. 1000 bytes packed into 300 thus advance flowLength by 304.
        const long m = sv.packFlow(std::span<std::uint8_t>(packedFlow).subspan(4), scratch, false);
        if (m < 0) WIN_Error("!!memory overflow");
        StoreU32LE(packedFlow.data(), static_cast<std::uint32_t>(scratch.size()));
        w.Write(packedFlow.data(), static_cast<std::size_t>(m) + 4);
        flowLength += static_cast<std::uint64_t>(m) + 4;
      } else {
        w.Write(scratch.data(), scratch.size());
        flowLength += scratch.size();
      }
      scratch.clear();
      inBlock = 0;
      Progress(done, step, job.flowStatus);
      if (WIN_CheckBreak()) interrupted = true;
    };
    for (const TraceSavePart& part : job.parts) {
      TraceObject* o = part.object;
      TraceFileCache* copy = sv.appendFlowRecord ? nullptr : CopyableFlow(o);
      for (std::int64_t n = part.first; n <= part.last && !interrupted; ++n) {
        // The same record object is used for every read, so its flow parts are reset each time;
        // otherwise values of the previous record could end up in this one.
        std::fill(std::begin(record.context), std::end(record.context), 0xFFFFFFFFu);
        record.flowField = 0;
        std::fill(std::begin(record.flowFields), std::end(record.flowFields), std::int16_t{0});
        record.flowRest = nullptr;
        record.flowRestLength = 0;
        if (copy) {
          std::size_t length = 0;
          const std::uint8_t* p = ANA_FileFlowRecord(*copy, static_cast<std::int32_t>(n), kTraceReadSequential, &length);
          if (p && length >= 2) {
            scratch.insert(scratch.end(), p, p + length);
          } else {
            // Stands in for a record that cannot be read, so that there is still one flow record
            // per trace record and each full block covers 512 of them.
            const std::uint8_t empty[2] = {2, 0};
            scratch.insert(scratch.end(), empty, empty + 2);
          }
        } else {
          o->readFn(o, static_cast<std::int32_t>(n), &record, kTraceReadAll);
          // Has to come between the read, which fills the record, and appendFlowRecord, which
          // stores it. SAVE never asks for it.
          if (part.flowBreak && n == part.first) record.flags |= 0x22000000u;
          sv.appendFlowRecord(scratch, o, static_cast<std::int32_t>(n), record);
        }
        ++done;
        if (++inBlock == kTraceBlockRecords) flushFlow();
      }
    }
    if (inBlock && !interrupted) flushFlow();
    if (interrupted) {
      w.Finish();
      return false;
    }
    flowIndex.push_back(static_cast<std::uint32_t>(flowLength));
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < flowIndex.size(); ++i) {
      std::uint8_t b[4];
      StoreU32LE(b, flowIndex[i]);
      bytes.insert(bytes.end(), b, b + 4);
      // Entries are 4 bytes and 4096 is a multiple of 4, so the size meets the limit exactly. The
      // second test writes the shorter rest.
      if (bytes.size() == 4096 || i + 1 == flowIndex.size()) {
        w.Write(bytes.data(), bytes.size());
        bytes.clear();
      }
    }
    // Written behind the flow index, with the means to find the section: the record data length,
    // split into a low word at 0 and a high word at 8, and the number of index entries at 4. A
    // length of 0x100000010 is stored as 0x10 and 1. The magic follows at 16.
    std::uint8_t trailer[kTraceFlowTrailerSize] = {};
    StoreU32LE(trailer, static_cast<std::uint32_t>(dataLength));
    StoreU32LE(trailer + 4, static_cast<std::uint32_t>(flowIndex.size()));
    StoreU32LE(trailer + 8, static_cast<std::uint32_t>(dataLength >> 32));
    std::memcpy(trailer + 16, ANA_SaveMagicOf(head0->kind), kTraceMagicSize);
    w.Write(trailer, sizeof trailer);
  }
  // Must run before Finish, since the settings block goes through the same packer as the rest of
  // the content.
  if (const TraceFileSettings& settings = ANA_FileSettingsOf(head0->kind); settings.storeBlock)
    settings.storeBlock(w, head0);
  w.Finish();
  return true;
}

// ---- SAVE ------------------------------------------------------------------------------------------

namespace {

struct SaveBody {
  TraceObject* object;
  std::int32_t first, last;
  bool blockPacking;
  TraceWholePacking packing;
};

bool WriteSave(void* context, BufferedFile* file) {
  const auto* s = static_cast<const SaveBody*>(context);
  TraceFileWriter w(file, s->packing);
  TraceSaveJob job;
  job.parts.push_back({s->object, s->first, s->last, 0, false});
  job.blockPacking = s->blockPacking;
  job.last = s->last;
  job.ref = s->object->Ref();
  return ANA_WriteTraceContent(w, job);
}

}  // namespace

int ANA_SaveTraceFile(TraceObject* o, const char* path, std::int32_t first, std::int32_t last, bool blockPacking,
                      TraceWholePacking packing) {
  // Turns any reversed range into the empty one just before first: 10 to 3 becomes 10 to 9. The
  // count is then 0, and a file with its head but no records is still written.
  if (last < first) last = first - 1;
  SaveBody body{o, first, last, blockPacking, packing};
  return ANA_WriteTraceOutput(path, &WriteSave, &body);
}

CommandEntry ANA_SaveOptions[] = {
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &OptSelect, "emu:t.file"},
    {kCmdOption, "HT", nullptr, "   HT    ", 1, &OptSelect, "emu:t.ht"},
    {kCmdOption, "FT", "FLOWTRACE", "FlowTrace", 2, &OptSelect, "emu:t.flowtrace"},
    {kCmdOption, "BT", "BUSTRACE", "BusTrace ", 3, &OptSelect, "emu:t.bustrace"},
    {kCmdOption, "ZIP", nullptr, "   ZIP   ", 0, &OptZip, "emu:a.save"},
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &OptPack, "emu:a.save"},
    {kCmdOption, "NC", "NOCOMPRESS", "NoCompress", 0, &OptNoCompress, "emu:a.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int ANA_CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  if (TraceObject* o = TRACE_Current()) ANA_GetSaveRangeArgs(o, &first, &last);
  ANA_UpdateCommandFlags(ANA_SaveOptions, 1);
  CBF_LockKeyword(ANA_SaveOptions, "FILE", 1);
  // Set again on each run, before the options are read, so that switches of an earlier SAVE do not
  // carry over.
  g_save.blockPacking = true;
  g_save.packing = TraceWholePacking::None;
  CBF_Options(ANA_SaveOptions);
  CBF_EndOfArgs();
  // Fetched again because the FILE, HT, FT and BT options may have selected another object since
  // the range arguments were read.
  TraceObject* o = TRACE_Current();
  if (!o) WIN_Error("#ana_notload");
  ANA_CheckLoaded(o);
  if (!named || !path[0]) {
    TRACE_OpenSaveDialog(0);
    return 1;
  }
  // Unset limits must be filled in before clipping, which would otherwise work on the TRACE_UNSET
  // marker.
  ANA_DefaultRange(o, &first, &last);
  ANA_ClipRange(o, &first, &last);
  // Gives 2 for a completed file and 1 after a user break; opening the dialog also returns 1.
  return ANA_SaveTraceFile(o, path, first, last, g_save.blockPacking, g_save.packing) + 1;
}

CommandEntry ANA_FileCommandRows[] = {
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &ANA_CmdSave, "emu:a.save"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 0, &ANA_CmdExport, "emu:a.export"},
    {kCmdSubCommand, "JOINFILE", nullptr, "JOINFILE ", 0, &ANA_CmdJoinFile, "emu:a.joinfile"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
