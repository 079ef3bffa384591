// Trace files: the layout checks, the block and flow indexes, whole-file
// unpacking and the block cache of the file-backed reader.
#include "trace/core/tracefile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/unpackbound.h"
#include "trace/core/tracesave.h"
#include "trace/tracecore.h"

namespace {

constexpr std::uint32_t kOnchipFormat = 9;
constexpr std::uint32_t kOnchipDataOffset = 64;
constexpr std::uint64_t kMaxFlowBlock = kTraceBlockRecords * 0xFFFFull;  // 512 records of at most 64 KB

TraceFlowServices g_flowServices;

// The packed block being unpacked, shared by all file-backed objects; it only
// grows, and closing a file releases it.
std::vector<std::uint8_t> g_scratch;

// The flow services are registered again by the flow reconstruction; the
// FILE and LOAD objects read through this reader.
void ResetState() {
  g_flowServices = TraceFlowServices{};
  ANA_SetFileCallbacks(&ANA_FileState, &ANA_FileReadRecord);
}
KvnResetRegistration g_reset(&ResetState);
struct StartRegistration {
  StartRegistration() { ANA_SetFileCallbacks(&ANA_FileState, &ANA_FileReadRecord); }
} g_start;

[[noreturn]] void InvalidFile() { WIN_Error("#ana_invmagic"); }

bool SameMagic(const std::uint8_t* magic, const char* text) { return std::memcmp(magic, text, kTraceMagicSize) == 0; }

// Integrator and Jaxtel files carry the zero time of their object in 16
// bytes between the magic and the header.
std::uint32_t HeaderOffsetOf(const std::uint8_t* magic) {
  for (TraceKind kind : {TraceKind::Integrator, TraceKind::Jaxtel})
    if (SameMagic(magic, ANA_SaveMagicOf(kind))) return kTraceMagicSize + kTraceZeroTimeBlockSize;
  return kTraceMagicSize;
}

bool ReadAt(BufferedFile* file, std::uint64_t offset, void* buffer, std::size_t n) {
  return FILE_Seek64(file, static_cast<std::int64_t>(offset)) == static_cast<std::int64_t>(offset) &&
         FILE_Read(file, buffer, static_cast<long>(n)) == static_cast<long>(n);
}

// Integrator and Jaxtel files may end with a settings block ("((((", the
// lines, their 32-bit length, "))))"): the trace content ends before it.
std::uint64_t ContentEnd(BufferedFile* file, std::uint64_t length, std::uint64_t dataOffset) {
  std::uint8_t tail[8];
  if (length < dataOffset + 12 || !ReadAt(file, length - 8, tail, sizeof tail) || std::memcmp(tail + 4, "))))", 4) != 0)
    return length;
  const std::uint64_t lines = LoadU32LE(tail);
  if (lines > length - dataOffset - 12) return length;
  const std::uint64_t start = length - lines - 12;
  std::uint8_t open[4];
  return ReadAt(file, start, open, sizeof open) && std::memcmp(open, "((((", 4) == 0 ? start : length;
}

std::uint8_t* Scratch(std::size_t n) {
  if (g_scratch.size() < n) {
    try {
      g_scratch.resize(2 * n + 65536);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return g_scratch.data();
}

// Reads n 32-bit offsets at a file offset and widens them; false on a short read.
bool ReadOffsets(BufferedFile* file, std::uint64_t at, std::uint64_t n, std::vector<std::uint64_t>& out) {
  std::vector<std::uint8_t> words(static_cast<std::size_t>(n) * 4);
  if (n && !ReadAt(file, at, words.data(), words.size())) return false;
  out = ANA_WidenOffsets(words);
  return true;
}

std::uint64_t BlockCount(const TraceFileState& s) {
  return (static_cast<std::uint64_t>(s.header.count) + kTraceBlockRecords - 1) / kTraceBlockRecords;
}

std::vector<std::uint8_t> AllocOrDie(std::size_t n) {
  try {
    return std::vector<std::uint8_t>(n);
  } catch (const std::bad_alloc&) {
    MEM_FatalOutOfMemory();
  }
}

// The slot of a block: all 256 slots for random access, four for a
// sequential scan.  Objects with fewer blocks have as many slots as blocks.
int SlotOf(std::int32_t block, std::uint32_t mask) {
  return block % ((mask & kTraceReadSequential) ? kTraceScanSlots : kTraceCacheSlots);
}

}  // namespace

// ---- Header ---------------------------------------------------------------------------------

TraceFileHeader TraceFileHeader::Decode(const std::uint8_t* p) {
  TraceFileHeader h;
  h.flags = p[0];
  h.architecture = p[1];
  h.timestamps = p[2];
  h.extraWord = p[3];
  h.joz = p[4];
  h.channelMap = p[5];
  h.recordFormat = p[6];
  h.backEnd = p[7];
  h.sizeWord = LoadU32LE(p + 8);
  h.count = LoadU32LE(p + 12);
  h.last = static_cast<std::int32_t>(LoadU32LE(p + 16));
  h.ref = static_cast<std::int32_t>(LoadU32LE(p + 20));
  return h;
}

void TraceFileHeader::Encode(std::uint8_t* p) const {
  p[0] = flags;
  p[1] = architecture;
  p[2] = timestamps;
  p[3] = extraWord;
  p[4] = joz;
  p[5] = channelMap;
  p[6] = recordFormat;
  p[7] = backEnd;
  StoreU32LE(p + 8, sizeWord);
  StoreU32LE(p + 12, count);
  StoreU32LE(p + 16, static_cast<std::uint32_t>(last));
  StoreU32LE(p + 20, static_cast<std::uint32_t>(ref));
}

void ANA_RegisterFlowServices(const TraceFlowServices& services) { g_flowServices = services; }
const TraceFlowServices& ANA_FlowServices() { return g_flowServices; }

std::vector<std::uint64_t> ANA_WidenOffsets(std::span<const std::uint8_t> words) {
  std::vector<std::uint64_t> out(words.size() / 4);
  std::uint64_t high = 0;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t w = LoadU32LE(&words[i * 4]);
    if (i > 0 && w < previous) high += 1ull << 32;
    out[i] = high | w;
    previous = w;
  }
  return out;
}

// Flow trailer and flow index: flowOffset, flowIndex and flowSampled; the
// record data then ends at flowOffset.
int ANA_ReadFlowTrailer(TraceFileState& s, const char* magic) {
  if (!s.hasFlow) return 0;
  const std::uint64_t blocks = BlockCount(s);
  const std::uint64_t length = s.length;
  if (length < s.dataOffset + kTraceFlowTrailerSize) return -1;
  std::uint8_t trailer[kTraceFlowTrailerSize];
  if (!ReadAt(s.file, length - kTraceFlowTrailerSize, trailer, sizeof trailer)) return -1;
  if (std::memcmp(trailer + 16, magic, kTraceMagicSize) != 0) return -1;
  const std::uint32_t sampled = LoadU32LE(trailer + 12);
  if (sampled == 0) {
    const std::uint64_t entries = LoadU32LE(trailer + 4);
    const std::uint64_t dataLength = LoadU32LE(trailer) | (static_cast<std::uint64_t>(LoadU32LE(trailer + 8)) << 32);
    const std::uint64_t indexEnd = length - kTraceFlowTrailerSize;
    // One flow block per record block; the index lies between the flow
    // blocks and the trailer.
    if (entries != blocks + 1 || dataLength > indexEnd - s.dataOffset) return -1;
    s.flowOffset = s.dataOffset + dataLength;
    if (4 * entries > indexEnd - s.flowOffset) return -1;
    const std::uint64_t indexStart = indexEnd - 4 * entries;
    if (!ReadOffsets(s.file, indexStart, entries, s.flowIndex)) return -1;
    return s.flowIndex.front() != 0 || s.flowIndex.back() > indexStart - s.flowOffset ? -1 : 0;
  }
  // A sampled index: K offsets, K and the magic end the file; every 32nd
  // offset starts a record block's flow.
  const std::uint64_t k = sampled;
  const std::uint64_t offsetsEnd = length - kTraceMagicSize - 4;
  if (4 * k > offsetsEnd - s.dataOffset) return -1;
  const std::uint64_t offsetsStart = offsetsEnd - 4 * k;
  const std::uint64_t dataLength = static_cast<std::uint64_t>(s.header.count) * s.recordSize;
  if (dataLength > offsetsStart - s.dataOffset) return -1;
  s.flowOffset = s.dataOffset + dataLength;
  std::vector<std::uint64_t> all;
  if (!ReadOffsets(s.file, offsetsStart, k, all)) return -1;
  const std::uint64_t flowLength = offsetsStart - s.flowOffset;
  if (all.back() > flowLength || (k + 31) / 32 < blocks) return -1;
  s.flowIndex.clear();
  for (std::size_t i = 0; i < all.size(); i += 32) s.flowIndex.push_back(all[i]);
  s.flowIndex.push_back(flowLength);
  s.flowSampled = true;
  return 0;
}

// The block index of packed blocks at the end of the record data; raw blocks
// must fit into the record data.
int ANA_ReadBlockIndex(TraceFileState& s) {
  const std::uint64_t dataRoom = s.flowOffset - s.dataOffset;
  if (s.packing == 0) return static_cast<std::uint64_t>(s.header.count) * s.recordSize > dataRoom ? -1 : 0;
  const std::uint64_t entries = BlockCount(s) + 1;
  if (4 * entries > dataRoom) return -1;
  const std::uint64_t indexStart = s.flowOffset - 4 * entries;
  if (!ReadOffsets(s.file, indexStart, entries, s.blockIndex)) return -1;
  // The index starts with the first block at 0; a count that does not match
  // the index shifts it.
  return s.blockIndex.front() != 0 || s.blockIndex.back() > indexStart - s.dataOffset ? -1 : 0;
}

void ANA_AllocBlockCache(TraceFileState& s) {
  // One slot per block up to 256 slots of 512 records.
  const std::size_t slots = static_cast<std::size_t>(std::min<std::uint64_t>(BlockCount(s), kTraceCacheSlots));
  s.blockBuffers = AllocOrDie(slots * kTraceBlockRecords * s.recordSize);
  s.blockCache.assign(slots, TraceBlockSlot{});
  for (std::size_t i = 0; i < slots; ++i)
    s.blockCache[i].records = s.blockBuffers.data() + i * kTraceBlockRecords * s.recordSize;
  s.zeroRecord.assign(s.recordSize, 0);
  s.lastSlot = -1;
}

void ANA_AllocFlowCache(TraceFileState& s) {
  s.flowCache = std::vector<TraceFlowSlot>(s.blockCache.size());
  s.lastFlowSlot = -1;
}

TraceFileState::~TraceFileState() {
  if (file && ownsFile) FILE_Close(file);
  g_scratch = {};
}

// ---- Opening ----------------------------------------------------------------------------------

void ANA_OpenTraceContent(TraceFileState& s, BufferedFile* file, const char* magic) {
  ANA_CloseTraceContent(s);
  // The state takes the file only at the end; until then an error leaves it
  // closed and the file with the caller.
  struct Closer {
    TraceFileState& s;
    bool done = false;
    ~Closer() {
      if (!done) {
        s.file = nullptr;
        ANA_CloseTraceContent(s);
      }
    }
  } closer{s};
  s.file = file;
  s.length = FILE_GetLength64(file);
  if (s.length < kTraceDataOffset) InvalidFile();
  std::uint8_t head[kTraceMagicSize + kTraceZeroTimeBlockSize + kTraceHeaderSize];
  if (!ReadAt(file, 0, head, kTraceMagicSize) || std::memcmp(head, magic, kTraceMagicSize) != 0) InvalidFile();
  const std::uint32_t headerAt = HeaderOffsetOf(head);
  if (s.length < headerAt + kTraceHeaderSize || !ReadAt(file, headerAt, head + headerAt, kTraceHeaderSize))
    InvalidFile();
  s.header = TraceFileHeader::Decode(head + headerAt);
  const TraceFileHeader& h = s.header;
  if (h.architecture != kTraceArchitecture) WIN_Warning("#ana_invmagic");

  s.recordSize = h.RecordSize();
  s.packing = static_cast<std::uint8_t>(h.Packing());
  s.hasFlow = h.HasFlow();
  if (s.recordSize == 0 || s.packing == 3 || (s.packing == 1 && s.recordSize != 20) ||
      (s.packing == 2 && s.recordSize != 12))
    InvalidFile();
  const std::int64_t first = static_cast<std::int64_t>(h.last) - h.count + 1;
  if (h.count > 0x7FFFFFFFu || first < INT32_MIN) InvalidFile();
  s.first = static_cast<std::int32_t>(first);
  s.last = h.last;
  s.recordCount = static_cast<std::int32_t>(h.count);

  // Every kind but the analyzer writes an 8-byte header extension.
  if (SameMagic(head, kTraceAnalyzerMagic))
    s.dataOffset = h.recordFormat == kOnchipFormat ? kOnchipDataOffset : kTraceDataOffset;
  else
    s.dataOffset = headerAt + kTraceHeaderSize + kTraceHeaderExtensionSize;
  // A port analyzer channel map precedes the records (its reader belongs to
  // the port analyzer).
  if (h.channelMap > 1) s.dataOffset += kTraceChannelMapSize;
  if (s.dataOffset > s.length) InvalidFile();

  s.flowOffset = headerAt != kTraceMagicSize ? ContentEnd(file, s.length, s.dataOffset) : s.length;
  if (ANA_ReadFlowTrailer(s, magic) != 0 || ANA_ReadBlockIndex(s) != 0) InvalidFile();
  ANA_AllocBlockCache(s);
  if (s.hasFlow) ANA_AllocFlowCache(s);
  closer.done = true;
}

void ANA_CloseTraceContent(TraceFileState& s) {
  if (s.file && s.ownsFile) FILE_Close(s.file);
  s.file = nullptr;
  s.ownsFile = true;
  s.length = 0;
  s.header = TraceFileHeader{};
  s.dataOffset = kTraceDataOffset;
  s.flowOffset = 0;
  s.recordSize = 0;
  s.packing = 0;
  s.hasFlow = false;
  s.flowSampled = false;
  s.first = 0;
  s.last = -1;
  s.recordCount = 0;
  s.blockIndex = {};
  s.flowIndex = {};
  s.blockCache = {};
  s.blockBuffers = {};
  s.lastSlot = -1;
  s.flowCache = {};
  s.lastFlowSlot = -1;
  s.zeroRecord = {};
  g_scratch = {};
}

// ---- Whole-file packing -------------------------------------------------------------------------

namespace {

// The most the stored records of a block packing may take per record (an op
// byte or two, the changed value bytes and the time) and the room of an
// embedded settings block.
constexpr std::uint64_t kMostPacked12 = 13;
constexpr std::uint64_t kMostPacked20 = 22;
constexpr std::uint64_t kMostSettingsBlock = kTraceMaxPackedBlock;
constexpr TraceKind kSaveKinds[] = {TraceKind::Analyzer, TraceKind::Onchip, TraceKind::Integrator,
                                    TraceKind::Jaxtel,   TraceKind::Wexlantor, TraceKind::La};

bool DeclaredContent(std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) {
  if (head.size() < kTraceMagicSize) return false;
  const TraceKind* kind = std::find_if(std::begin(kSaveKinds), std::end(kSaveKinds),
                                       [&](TraceKind k) { return SameMagic(head.data(), ANA_SaveMagicOf(k)); });
  if (kind == std::end(kSaveKinds)) return false;
  const std::uint32_t headerAt = HeaderOffsetOf(head.data());
  // Content too short for its header is refused by the reader.
  if (head.size() < headerAt + kTraceHeaderSize) return false;
  const TraceFileHeader h = TraceFileHeader::Decode(head.data() + headerAt);
  const std::uint64_t size = h.RecordSize();
  if (size == 0 || h.Packing() == 3) return false;
  std::uint64_t offset = *kind == TraceKind::Analyzer
                             ? (h.recordFormat == kOnchipFormat ? kOnchipDataOffset : kTraceDataOffset)
                             : headerAt + kTraceHeaderSize + kTraceHeaderExtensionSize;
  if (h.channelMap > 1) offset += kTraceChannelMapSize;
  const std::uint64_t count = h.count;
  const std::uint64_t blocks = (count + kTraceBlockRecords - 1) / kTraceBlockRecords;
  const std::uint64_t index = 4 * (blocks + 1);
  std::uint64_t low = offset;
  std::uint64_t high = offset;
  switch (h.Packing()) {
    case 0:
      low += count * size;
      high += count * size;
      break;
    default:
      low += count + index;  // at least an op byte a record
      high += count * (h.Packing() == 1 ? kMostPacked20 : kMostPacked12) + index;
      break;
  }
  if (h.HasFlow()) {
    // Flow blocks of at most 16 MiB with their index and trailer, or a
    // sampled index of an offset a record.
    low += kTraceMagicSize + 4;
    high += blocks * kTraceMaxPackedBlock + index + kTraceFlowTrailerSize + 4 * count + 4 + kTraceMagicSize;
  }
  if (*kind == TraceKind::Integrator || *kind == TraceKind::Jaxtel) high += kMostSettingsBlock;
  *least = low;
  *most = high;
  return true;
}

constexpr UnpackBound kContentBound{kTraceMagicSize + kTraceZeroTimeBlockSize + kTraceHeaderSize, &DeclaredContent};

}  // namespace

const UnpackBound& ANA_TraceContentBound() { return kContentBound; }

BufferedFile* ANA_UnpackToTempFile(BufferedFile* packed, bool* unchecked) {
  bool checked = false;
  BufferedFile* temp = ANA_UnpackToTemp(packed, &kContentBound, &checked);
  FILE_Close(packed);
  if (temp && unchecked) *unchecked = !checked;
  return temp;
}

BufferedFile* ANA_UnzipToTemp(BufferedFile* packed) {
  std::string name;
  BufferedFile* temp = FILE_CreateTempFile(&name, kFileRead | kFileWrite | kFileCreate | kFileStartEmpty |
                                                      kFileTemporary);
  if (!temp) {
    WIN_ShowError(FILE_LastErrorKey());
    FILE_Close(packed);
    return nullptr;
  }
  FILE_SetPosition(packed, 0);
  const int result = ZIP_GunzipFile(packed, temp, &kContentBound);
  FILE_Close(packed);
  if (result != 0) {
    WIN_ShowError("#com_unpackf");
    FILE_Close(temp);
    return nullptr;
  }
  FILE_SetPosition(temp, 0);
  return temp;
}

BufferedFile* ANA_OpenTraceFileContent(const char* name, bool* unchecked) {
  if (unchecked) *unchecked = false;
  BufferedFile* f = FILE_Open(name, kFileRead);
  if (!f) WIN_Error(FILE_LastErrorKey());
  std::uint8_t start[8] = {};
  const long got = FILE_Read(f, start, sizeof start);
  if (got >= 4 && start[0] == 'K' && start[1] == 'V' && start[2] == 'N' && start[3] == 0) {
    bool noCheck = false;
    BufferedFile* temp = ANA_UnpackToTempFile(f, &noCheck);
    if (temp && noCheck) {
      if (unchecked)
        *unchecked = true;
      else
        WIN_Warning("!!packed file has no check sum: its length was verified");
    }
    return temp;
  }
  if (got >= 2 && start[0] == 0x1F && start[1] == 0x8B) return ANA_UnzipToTemp(f);
  FILE_SetPosition(f, 0);
  return f;
}

void ANA_VerifyTraceContent(TraceFileState& s) {
  const auto blocks = static_cast<std::int32_t>(BlockCount(s));
  for (std::int32_t b = 0; b < blocks; ++b) {
    const int slot = SlotOf(b, kTraceReadSequential);
    if (s.packing != 0) {
      // A packed block must hold exactly its records: the reader would read
      // a short one's rest as zero.
      const std::uint64_t from = s.blockIndex[static_cast<std::size_t>(b)];
      const std::uint64_t to = s.blockIndex[static_cast<std::size_t>(b) + 1];
      const std::int32_t want = std::min<std::int32_t>(kTraceBlockRecords, s.recordCount - b * kTraceBlockRecords);
      if (to < from || to - from > kTraceMaxPackedBlock) InvalidFile();
      std::uint8_t* buffer = Scratch(static_cast<std::size_t>(to - from));
      if (!buffer || !ReadAt(s.file, s.dataOffset + from, buffer, static_cast<std::size_t>(to - from))) InvalidFile();
      const std::span<std::uint8_t> out(s.blockCache[static_cast<std::size_t>(slot)].records,
                                        static_cast<std::size_t>(want) * s.recordSize);
      const std::span<const std::uint8_t> in(buffer, static_cast<std::size_t>(to - from));
      const long n = s.packing == 1 ? ANA_UnpackBlock20(out, in) : ANA_UnpackBlock12(out, in);
      s.blockCache[static_cast<std::size_t>(slot)].valid = false;
      if (n != want) InvalidFile();
    }
    if (s.hasFlow) {
      ANA_LoadFlowBlock(s, slot, b);
      // One flow record for each record of the block.
      const TraceFlowSlot& f = s.flowCache[static_cast<std::size_t>(slot)];
      if (ANA_FlowServices().unpackFlow || s.packing == 0)
        for (std::int32_t i = 0; i < f.count; ++i)
          if (!f.records[static_cast<std::size_t>(i)]) InvalidFile();
      s.flowCache[static_cast<std::size_t>(slot)].valid = false;
    }
  }
  s.lastSlot = -1;
  s.lastFlowSlot = -1;
}

// ---- Block cache -------------------------------------------------------------------------------

void ANA_LoadBlock(TraceFileState& s, int slotNumber, std::int32_t block) {
  TraceBlockSlot& slot = s.blockCache[static_cast<std::size_t>(slotNumber)];
  // The slot holds nothing usable until the block is in.
  slot.valid = false;
  if (s.lastSlot == slotNumber) s.lastSlot = -1;
  slot.block = block;
  slot.first = block * static_cast<std::int32_t>(kTraceBlockRecords);
  slot.count = std::min<std::int32_t>(kTraceBlockRecords, s.recordCount - slot.first);
  const std::size_t bytes = static_cast<std::size_t>(slot.count) * s.recordSize;
  if (s.packing == 0) {
    const std::uint64_t at = s.dataOffset + static_cast<std::uint64_t>(slot.first) * s.recordSize;
    if (FILE_Seek64(s.file, static_cast<std::int64_t>(at)) != static_cast<std::int64_t>(at) ||
        FILE_Read(s.file, slot.records, static_cast<long>(bytes)) != static_cast<long>(bytes))
      WIN_Error(FILE_LastErrorCode() ? FILE_LastErrorKey() : "!!Fatal decompression error");
    slot.valid = true;
    return;
  }
  const std::uint64_t from = s.blockIndex[static_cast<std::size_t>(block)];
  const std::uint64_t to = s.blockIndex[static_cast<std::size_t>(block) + 1];
  if (to < from || to - from > kTraceMaxPackedBlock) WIN_Error("!!Fatal decompression error");
  const std::size_t packed = static_cast<std::size_t>(to - from);
  std::uint8_t* buffer = Scratch(packed);
  if (!buffer) WIN_Error("!!Fatal decompression error");
  const std::uint64_t at = s.dataOffset + from;
  if (FILE_Seek64(s.file, static_cast<std::int64_t>(at)) != static_cast<std::int64_t>(at) ||
      FILE_Read(s.file, buffer, static_cast<long>(packed)) != static_cast<long>(packed))
    WIN_Error("!!Fatal decompression error");
  const std::span<std::uint8_t> out(slot.records, bytes);
  const std::span<const std::uint8_t> in(buffer, packed);
  const long n = s.packing == 1 ? ANA_UnpackBlock20(out, in) : ANA_UnpackBlock12(out, in);
  if (n < 0) WIN_Error("!!Fatal decompression error");
  // A block that holds fewer records than it should reads the rest as zero.
  const std::size_t filled = static_cast<std::size_t>(n) * s.recordSize;
  std::memset(slot.records + filled, 0, bytes - filled);
  slot.valid = true;
}

void ANA_LoadFlowBlock(TraceFileState& s, int slotNumber, std::int32_t block) {
  TraceFlowSlot& slot = s.flowCache[static_cast<std::size_t>(slotNumber)];
  slot.valid = false;
  if (s.lastFlowSlot == slotNumber) s.lastFlowSlot = -1;
  slot.block = block;
  slot.first = block * static_cast<std::int32_t>(kTraceBlockRecords);
  slot.count = std::min<std::int32_t>(kTraceBlockRecords, s.recordCount - slot.first);
  slot.records.fill(nullptr);
  const std::uint64_t from = s.flowIndex[static_cast<std::size_t>(block)];
  const std::uint64_t to = s.flowIndex[static_cast<std::size_t>(block) + 1];
  if (to < from || to - from > kTraceMaxPackedBlock) WIN_Error("!!Fatal flow decompression error");
  const std::size_t e = static_cast<std::size_t>(to - from);
  const std::uint64_t at = s.flowOffset + from;
  std::size_t size = 0;
  if (s.packing != 0) {
    std::uint8_t* buffer = Scratch(e);
    if (!buffer || FILE_Seek64(s.file, static_cast<std::int64_t>(at)) != static_cast<std::int64_t>(at) ||
        FILE_Read(s.file, buffer, static_cast<long>(e)) != static_cast<long>(e) || e < 4)
      WIN_Error("!!Fatal flow decompression error");
    const std::uint32_t unpacked = LoadU32LE(buffer);
    if (unpacked > kMaxFlowBlock) WIN_Error("!!Fatal flow decompression error");
    if (!g_flowServices.unpackFlow) {
      // Without the flow reconstruction the records carry no flow.
      slot.valid = true;
      return;
    }
    try {
      if (slot.buffer.size() < unpacked) slot.buffer.assign(unpacked + 4096, 0);
    } catch (const std::bad_alloc&) {
      slot.valid = true;
      return;
    }
    // The header has no bit for the extended words: stored records of files
    // carry none.
    const long made = g_flowServices.unpackFlow(std::span<std::uint8_t>(slot.buffer.data(), unpacked),
                                                std::span<const std::uint8_t>(buffer + 4, e - 4), false);
    if (made != static_cast<long>(unpacked)) WIN_Error("!!Fatal flow decompression error");
    size = unpacked;
  } else {
    try {
      if (slot.buffer.size() < e) slot.buffer.assign(2 * e + 65536, 0);
    } catch (const std::bad_alloc&) {
      slot.valid = true;
      return;
    }
    if (FILE_Seek64(s.file, static_cast<std::int64_t>(at)) != static_cast<std::int64_t>(at) ||
        FILE_Read(s.file, slot.buffer.data(), static_cast<long>(e)) != static_cast<long>(e))
      WIN_Error("!!Fatal flow decompression error");
    size = e;
  }
  // Each flow record begins with its 16-bit total length; a record that runs
  // past the block ends the walk.
  std::size_t p = 0;
  for (std::int32_t i = 0; i < slot.count && p + 2 <= size; ++i) {
    const std::size_t len = LoadU16LE(slot.buffer.data() + p);
    if (len < 2 || len > size - p) break;
    slot.records[static_cast<std::size_t>(i)] = slot.buffer.data() + p;
    p += len;
  }
  slot.valid = true;
}

const std::uint8_t* ANA_FileStoredRecord(TraceFileState& s, std::int32_t n, std::uint32_t mask) {
  const std::int64_t d = static_cast<std::int64_t>(n) - s.first;
  if (s.lastSlot >= 0) {
    const TraceBlockSlot& last = s.blockCache[static_cast<std::size_t>(s.lastSlot)];
    const std::int64_t i = d - last.first;
    if (i >= 0 && i < last.count) return last.records + static_cast<std::size_t>(i) * s.recordSize;
  }
  if (!s.file || d < 0 || d >= s.recordCount) return s.zeroRecord.empty() ? nullptr : s.zeroRecord.data();
  const std::int32_t block = static_cast<std::int32_t>(d / static_cast<std::int64_t>(kTraceBlockRecords));
  const int slot = SlotOf(block, mask);
  TraceBlockSlot& b = s.blockCache[static_cast<std::size_t>(slot)];
  if (!b.valid || b.block != block) ANA_LoadBlock(s, slot, block);
  s.lastSlot = slot;
  return b.records + static_cast<std::size_t>(d - b.first) * s.recordSize;
}

const std::uint8_t* ANA_FileFlowRecord(TraceFileState& s, std::int32_t n, std::uint32_t mask, std::size_t* length) {
  if (!s.hasFlow || (mask & kTraceReadNoFlow) || !s.file) return nullptr;
  const std::int64_t d = static_cast<std::int64_t>(n) - s.first;
  if (d < 0 || d >= s.recordCount) return nullptr;
  const std::uint8_t* p = nullptr;
  const TraceFlowSlot* hit = nullptr;
  if (s.lastFlowSlot >= 0) {
    const TraceFlowSlot& last = s.flowCache[static_cast<std::size_t>(s.lastFlowSlot)];
    if (d - last.first >= 0 && d - last.first < last.count) hit = &last;
  }
  if (!hit) {
    const std::int32_t block = static_cast<std::int32_t>(d / static_cast<std::int64_t>(kTraceBlockRecords));
    const int slot = SlotOf(block, mask);
    TraceFlowSlot& f = s.flowCache[static_cast<std::size_t>(slot)];
    if (!f.valid || f.block != block) ANA_LoadFlowBlock(s, slot, block);
    s.lastFlowSlot = slot;
    hit = &f;
  }
  p = hit->records[static_cast<std::size_t>(d - hit->first)];
  if (p && length) *length = LoadU16LE(p);
  return p;
}

void ANA_UnpackFileFlow(TraceFileState& s, std::int32_t n, std::uint32_t mask, TraceRecord* record) {
  if (!g_flowServices.unpackRecord) return;
  std::size_t length = 0;
  if (const std::uint8_t* flow = ANA_FileFlowRecord(s, n, mask, &length))
    g_flowServices.unpackRecord(flow, length, record, s.header.FlowVariant());
}
