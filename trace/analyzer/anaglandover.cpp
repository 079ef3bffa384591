// The record access of the Glandover module: the samples of its trace RAM
// are read in blocks of 128 into a host cache and turned into the records
// of the analyzer's trace source; the Gray-coded timestamps become 64-bit
// times; the memory commands reach the trace RAM (see anacontrol.h).
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

// Has to stay a power of two, because ANA_LoadSampleBlock finds the start of a block by masking
// the sample number.
constexpr std::int32_t kBlock = 128;
constexpr std::size_t kUnitSample = 16;
constexpr std::size_t kBlockReply = kBlock * kUnitSample;
// The deepest Glandover module (id 23).
constexpr std::int32_t kMaxSamples = 0x80000;
// The status reported for a reply shorter than the request asked for.
constexpr int kShortReply = 141;

// Bits of a block's loaded byte.
constexpr std::uint8_t kUnit0Loaded = 0x01;
constexpr std::uint8_t kUnit1Loaded = 0x02;
// Stays set after a failed read, so the other records of that block do not repeat the request and
// its error. ANA_ClearSampleFlags or a new cache allows another try.
constexpr std::uint8_t kFailed = 0x80;

// Samples are stored by logical number, not by trace RAM address. With two units, each entry holds
// the 16 bytes of unit 0 followed by the 16 of unit 1, and each half is loaded separately.
struct SampleCache {
  // The extra 127 samples let a last, partly used block be stored whole: at depth 1000 the block
  // from 896 writes up to sample 1023.
  std::vector<std::uint8_t> samples;  // sampleSize x (depth + 127)
  std::vector<std::uint8_t> loaded;   // one per block of 128 samples
  std::int32_t depth = 0;
  std::size_t sampleSize = 0;
  bool Present() const { return !samples.empty(); }
};
// A reset empties the cache; until ANA_AllocSampleCache runs again, the getters find no samples.
SampleCache g_cache;
void Reset() { g_cache = SampleCache{}; }
KvnResetRegistration g_reset(&Reset);

// Fields are reached by fixed byte offsets into the record, so a change to the layout of
// TraceRecord affects every function that uses this.
std::uint8_t* Bytes(TraceRecord* record) { return reinterpret_cast<std::uint8_t*>(record); }

// Where a block of 128 samples starts in the trace RAM.  In Fifo mode
// sample 0 is the oldest valid one, which lies valid samples back from the
// last write position.
std::int32_t HardwareAddress(std::int32_t blockStart, std::int32_t depth) {
  if (ANA_Analyzer().mode != 0) return blockStart;
  const AnalyzerControl& c = ANA_Control();
  const std::int32_t last = ANA_WrapSample(c.counter[0].lastWritePosition, depth);
  const std::int32_t valid = std::clamp(c.validSamples, 0, depth);
  // With depth 1000, last write 299 and 200 valid samples, block 0 starts at 1000 + 299 + 1 - 200
  // = 1100, which wraps to 100; samples 100 to 299 are the valid ones. With all 1000 valid it
  // starts at 300, just after the last write.
  return ANA_WrapSample(std::int64_t{depth} + last + blockStart + 1 - valid, depth);
}

// Record bytes 64-91 from both units' samples: unit 1 from byte 80 on.
void FillPair(TraceRecord* out, const std::uint8_t* pair) {
  ANA_FillSampleBytes(out, pair);
  std::uint8_t* d = Bytes(out);
  std::memcpy(d + 80, pair + 16, 10);
  // These two bytes are copied whole, whereas ANA_FillSampleBytes masks the matching byte of unit
  // 0. Bytes 26 to 29 of the pair are left out; the record's time is taken from unit 0.
  d[90] = pair[30];
  d[91] = pair[31];
}

// Also runs when no sample was found, so such a record has zero sample bytes but the same marks as
// one that was read.
void MarkRecord(TraceRecord* out) {
  std::uint8_t* d = Bytes(out);
  d[0] = 1;
  d[1] = 0x6F;
  out->objectFlags = 0;
}

std::int32_t First(const TraceObject* o) { return o && o->firstCell ? *o->firstCell : 0; }
bool InRange(const TraceObject* o, std::int32_t record) {
  return o && o->firstCell && o->lastCell && record >= *o->firstCell && record <= *o->lastCell;
}

// Used as a divisor, hence at least 1.
std::int32_t RecordsPerSample() { return std::max(ANA_Control().recordsPerSample, 1); }

// Loads the block when it is needed for the unit part(s) asked for: false
// when the block could not be read.
bool EnsureBlock(std::int32_t sample, std::uint8_t parts) {
  // A reference, not a copy: ANA_LoadSampleBlock changes this byte, and the tests below must see
  // the new state. Callers have checked that the cache exists and the sample lies within its
  // depth.
  std::uint8_t& flag = g_cache.loaded[static_cast<std::size_t>(sample / kBlock)];
  if (!(flag & kFailed) && (parts & kUnit0Loaded) && !(flag & kUnit0Loaded))
    ANA_LoadSampleBlock(sample, parts == kUnit0Loaded ? 0 : 1);
  // Skipped when the load of unit 0 has just failed, so one bad block causes one error and not
  // two.
  if (!(flag & kFailed) && (parts & kUnit1Loaded) && !(flag & kUnit1Loaded)) ANA_LoadSampleBlock(sample, 2);
  // The failure bit covers both units: if the read of unit 1 fails, the part already loaded from
  // unit 0 is refused too.
  return !(flag & kFailed) && (flag & parts) == parts;
}

}  // namespace

std::uint32_t ANA_BlockReadAddress(std::int32_t end, std::int32_t depth) {
  // The low byte of the read mode goes into the top byte of the address word. Mode 1, depth 131072
  // and end 127 give 0x01000000 + 0x20000000 + 0x7F = 0x2100007F.
  std::uint32_t p0 = (static_cast<std::uint32_t>(ANA_Hardware().readMode) & 0xFFu) << 24;
  if (depth > 65536) p0 += 0x20000000u;
  return p0 + static_cast<std::uint32_t>(ANA_WrapSample(end, depth));
}

std::int32_t ANA_WrapSample(std::int64_t position, std::int32_t depth) {
  if (depth <= 0) return 0;
  const std::int64_t m = position % depth;
  // The remainder takes the sign of the position, so negative ones are moved up: -1 at depth 1000
  // gives 999. The 64-bit argument lets callers add offsets to the depth without overflow.
  return static_cast<std::int32_t>(m < 0 ? m + depth : m);
}

void ANA_FillSampleBytes(TraceRecord* out, const std::uint8_t* sample) {
  std::uint8_t* d = Bytes(out);
  std::memcpy(d + 64, sample, 10);
  // The low three bits of sample byte 14 are the top of the timestamp, which ANA_DecodeTimestamp
  // reads from bytes 10 to 14; they are cleared here so that only the other bits reach the record.
  d[74] = static_cast<std::uint8_t>(sample[14] & ~7u);
  d[75] = sample[15];
}

std::int32_t ANA_SampleDepth() { return std::clamp(ANA_Hardware().maxDepth, 0, kMaxSamples); }

void ANA_AllocSampleCache() {
  const std::int32_t depth = ANA_SampleDepth();
  const std::size_t size = ANA_Hardware().secondGlandover ? 2 * kUnitSample : kUnitSample;
  // An unchanged geometry keeps the cache together with its loaded flags. After new data has been
  // recorded, ANA_ClearSampleFlags is needed as well.
  if (g_cache.Present() && g_cache.depth == depth && g_cache.sampleSize == size) return;
  // The old buffers are released before the new ones are requested, so both sets are not held at
  // once.
  g_cache = SampleCache{};
  if (depth <= 0) return;
  try {
    g_cache.samples.assign(size * static_cast<std::size_t>(depth + kBlock - 1), 0);
    g_cache.loaded.assign(static_cast<std::size_t>((depth + kBlock - 1) / kBlock), 0);
    g_cache.depth = depth;
    g_cache.sampleSize = size;
  } catch (const std::bad_alloc&) {
    // The first buffer may exist when the second fails. Dropping both makes Present false, and the
    // getters then report no sample.
    g_cache = SampleCache{};
  }
}

// Clears loaded and failed marks alike. Nothing in the cache notices a change of the trace RAM, so
// blocks read earlier are served until this is called. The old bytes stay but are not handed out
// before a new read.
void ANA_ClearSampleFlags() { std::fill(g_cache.loaded.begin(), g_cache.loaded.end(), std::uint8_t{0}); }

void ANA_LoadSampleBlock(std::int32_t sample, int kind) {
  if (!g_cache.Present() || sample < 0 || sample >= g_cache.depth) return;
  const std::int32_t depth = g_cache.depth;
  std::uint8_t& flag = g_cache.loaded[static_cast<std::size_t>(sample / kBlock)];
  // Sample 300 belongs to the block that starts at 256.
  const std::int32_t b = sample & ~(kBlock - 1);
  // The request names the last sample of the block, not the first. The sum is wrapped again
  // because a block may run over the end of the trace RAM: start 950 at depth 1000 ends at 77.
  const std::int32_t end = ANA_WrapSample(std::int64_t{HardwareAddress(b, depth)} + kBlock - 1, depth);
  EmuMessage* m = EMU_NewAnalyzerMessage();
  if (!m) {
    flag |= kFailed;
    return;
  }
  m->SetCode(kAnaMsgReadBlock);
  m->SetWord(kEmuParam0, ANA_BlockReadAddress(end, depth));
  m->SetWord(kEmuParam1, kBlock);
  const int status = ANA_ExecuteUnit(kind == 2 ? 1 : 0, m, 24, static_cast<std::uint32_t>(kEmuHeaderSize + kBlockReply));
  if (status != 1) {
    // Reported by the message path; the block stays unread.
    flag |= kFailed;
    return;
  }
  // A short reply is refused before anything is copied, as the loop below reads all 2048 bytes.
  if (ANA_ReplyPayload(m) < kBlockReply) {
    EMU_ReportError(kShortReply);
    flag |= kFailed;
    return;
  }
  // The reply starts with the sample at the end address.
  const std::size_t offset = kind == 2 ? kUnitSample : 0;
  const std::uint8_t* reply = m->Payload();
  // Fills the block backwards: reply entry 0 goes to sample b + 127 and entry 127 to sample b.
  // Stepping by the sample size leaves the other unit's half untouched.
  for (std::int32_t i = 0; i < kBlock; ++i)
    std::memcpy(&g_cache.samples[static_cast<std::size_t>(b + i) * g_cache.sampleSize + offset],
                reply + static_cast<std::size_t>(kBlock - 1 - i) * kUnitSample, kUnitSample);
  // Set after the copy, for this unit only.
  flag |= kind == 2 ? kUnit1Loaded : kUnit0Loaded;
}

const std::uint8_t* ANA_GetSample(std::int32_t sample) {
  if (!g_cache.Present() || sample < 0 || sample >= g_cache.depth) return nullptr;
  if (!EnsureBlock(sample, kUnit0Loaded)) return nullptr;
  // Points into the cache, so it is valid only until the cache is reset or allocated anew. Callers
  // here copy what they need at once.
  return &g_cache.samples[static_cast<std::size_t>(sample) * g_cache.sampleSize];
}

bool ANA_GetPairSample(std::int32_t sample, std::uint8_t* out32) {
  // Cleared first, so the caller has zeros whenever the result is false.
  std::memset(out32, 0, 2 * kUnitSample);
  if (!g_cache.Present() || g_cache.sampleSize < 2 * kUnitSample || sample < 0 || sample >= g_cache.depth)
    return false;
  if (!EnsureBlock(sample, kUnit0Loaded | kUnit1Loaded)) return false;
  std::memcpy(out32, &g_cache.samples[static_cast<std::size_t>(sample) * g_cache.sampleSize], 2 * kUnitSample);
  return true;
}

void ANA_BuildGrayTable() {
  auto& table = ANA_Control().gray;
  for (unsigned i = 0; i < 512; ++i) {
    unsigned v = 0;
    // XORs the code with all its right shifts, which turns Gray code into binary: 6 gives 6 ^ 3 ^
    // 1 = 4. The 512 entries cover the 9-bit codes of ANA_DecodeTimestamp, so the table must be
    // built before timestamps are decoded.
    for (unsigned g = i; g; g >>= 1) v ^= g;
    table[i] = static_cast<std::remove_reference_t<decltype(table[0])>>(v);
  }
}

std::int64_t ANA_DecodeTimestamp(std::int64_t* out, const std::uint8_t* field) {
  const AnalyzerControl& c = ANA_Control();
  const std::uint32_t g = LoadU32LE(field);
  // The counter has 35 bits: 32 in the first four bytes and three here. The remaining bits of this
  // byte are not part of the time.
  const std::uint32_t t = field[4] & 7u;
  std::int64_t time = 0;
  // The raw form skips the Gray decoding, the sample period and the base.
  if (c.diagRawTimestamps) {
    time = static_cast<std::int64_t>(std::uint64_t{t} << 32 | g);
  } else {
    // Each byte is decoded as a 9-bit code whose top bit is the lowest
    // decoded bit of the part above it.
    const auto& T = c.gray;
    const std::uint32_t top = T[t] & 7u;
    // An odd part above inverts the decoded byte below it. With top = 1 and a zero byte, entry 256
    // gives 511, so b3 is 0xFF; that is odd again, and so on down. The decoding must therefore run
    // from the top byte to the lowest.
    const std::uint32_t b3 = T[(g >> 24) + 256 * (top & 1)] & 0xFFu;
    const std::uint32_t b2 = T[((g >> 16) & 0xFF) + 256 * (b3 & 1)] & 0xFFu;
    const std::uint32_t b1 = T[((g >> 8) & 0xFF) + 256 * (b2 & 1)] & 0xFFu;
    const std::uint32_t b0 = T[(g & 0xFF) + 256 * (b1 & 1)] & 0xFFu;
    const std::uint64_t v = std::uint64_t{top} << 32 | b3 << 24 | b2 << 16 | b1 << 8 | b0;
    // In unsigned arithmetic: a period the hardware never gives wraps
    // instead of overflowing.
    const std::uint64_t base = static_cast<std::uint64_t>((top & 4) ? c.baseA : c.baseB);
    time = static_cast<std::int64_t>(v * static_cast<std::uint64_t>(c.samplePeriod) + base);
  }
  if (out) *out = time;
  return time;
}

void ANA_ComputeTimeBase() {
  const TraceSource& s = ANA_Source();
  // With no records, or a period outside the accepted range, the earlier bases stay in force.
  if (!s.firstCell || !s.lastCell || *s.lastCell < *s.firstCell) return;
  AnalyzerControl& c = ANA_Control();
  constexpr std::int64_t kUnitsPerMs = 12800000;
  // The upper limit of 2^24 keeps the shift by 35 at 2^59 or less, within 64 bits.
  if (c.samplePeriod <= 0 || c.samplePeriod > (std::int64_t{1} << 24)) return;
  const std::int64_t wrap = c.samplePeriod << 35;
  // An eighth of the counter's full range, in the unit of armTime and stopTime. It widens the span
  // at both ends, so a wrap close to arm or stop still counts as inside.
  const std::int64_t q = wrap / kUnitsPerMs / 8;
  const std::int64_t arm = c.armTime, stop = c.stopTime;
  // The number of whole counter ranges before the start, held at 0 when the margin reaches back
  // before time zero.
  const std::int64_t k1 = q <= arm ? (arm - q) * kUnitsPerMs / wrap : 0;
  const std::int64_t k2 = (stop + q) * kUnitsPerMs / wrap;
  // One wrap lies in the span. With period 1, arm 1000 and stop 3000, the margin is 335, k1 is 0
  // and k2 is 1: upper-half samples get base 0 and lower-half ones a full range.
  if (k2 == k1 + 1) {
    c.baseA = wrap * k1;
    c.baseB = wrap * k2;
  } else if (ANA_Analyzer().mode != 0 && k1 != k2) {
    c.baseA = c.baseB = wrap * k1;
  } else {
    c.baseA = c.baseB = wrap * k2;
  }
}

int ANA_RiscReadSingle(TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  std::uint8_t* d = Bytes(out);
  // Taken in 64 bits, since the distance between two 32-bit record numbers may not fit in 32.
  const std::int64_t rel = std::int64_t{r} - First(o);
  const bool valid = InRange(o, r);
  // Two records share a sample, five bytes each: the record 7 past the first uses sample 3 from
  // byte 5. Both get the same time, and such records return without calling the hook.
  if (ANA_Control().halfRecords) {
    const std::int64_t sample = rel >> 1;
    const std::size_t half = static_cast<std::size_t>(rel & 1) * 5;
    // The order of the tests matters: a valid record has a non-negative sample, and the upper
    // limit makes the cast fit. ANA_GetSample then checks against the real depth.
    const std::uint8_t* p = valid && sample <= kMaxSamples ? ANA_GetSample(static_cast<std::int32_t>(sample)) : nullptr;
    if (p) {
      std::memcpy(d + 64, p + half, 5);
      if (mask & kTraceReadTime) out->timestamp = ANA_DecodeTimestamp(nullptr, p + 10);
    }
    MarkRecord(out);
    out->flags = 0x40008;
    out->laneMask = 0;
    out->width = 0;
    d[113] = d[64];
    return 0;
  }
  const std::uint8_t* p = valid && rel <= kMaxSamples ? ANA_GetSample(static_cast<std::int32_t>(rel)) : nullptr;
  if (p) {
    ANA_FillSampleBytes(out, p);
    if (mask & kTraceReadTime) out->timestamp = ANA_DecodeTimestamp(nullptr, p + 10);
  }
  MarkRecord(out);
  // The hook runs last because it works on the sample bytes already in the record. The function
  // passed along lets it look at other records.
  if (AnaRecordHookFn hook = ANA_Control().recordHook) hook(o, r, out, &ANA_ReadSingleNeighbour, mask);
  return 0;
}

int ANA_RiscReadPair(TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  const std::int64_t rel = std::int64_t{r} - First(o);
  std::uint8_t pair[32];
  const bool found = InRange(o, r) && rel <= kMaxSamples && ANA_GetPairSample(static_cast<std::int32_t>(rel), pair);
  // The pair is left unset when the range tests fail before ANA_GetPairSample is called, so it is
  // cleared here before FillPair copies it.
  if (!found) std::memset(pair, 0, sizeof pair);
  FillPair(out, pair);
  if (found && (mask & kTraceReadTime)) out->timestamp = ANA_DecodeTimestamp(nullptr, pair + 10);
  MarkRecord(out);
  if (AnaRecordHookFn hook = ANA_Control().recordHook) hook(o, r, out, &ANA_ReadPairNeighbour, mask);
  return 0;
}

// Fills just the sample bytes, with no time, marks or hook, so a hook may call it without being
// entered again.
void ANA_ReadSingleNeighbour(TraceObject* o, std::int32_t r, TraceRecord* out) {
  std::uint8_t* d = Bytes(out);
  const std::int64_t sample = (std::int64_t{r} - First(o)) / RecordsPerSample();
  const std::uint8_t* p = sample >= 0 && sample <= kMaxSamples ? ANA_GetSample(static_cast<std::int32_t>(sample)) : nullptr;
  if (!p) {
    std::memset(d + 64, 0, 24);
    return;
  }
  ANA_FillSampleBytes(out, p);
}

void ANA_ReadPairNeighbour(TraceObject* o, std::int32_t r, TraceRecord* out) {
  std::uint8_t* d = Bytes(out);
  const std::int64_t sample = std::int64_t{r} - First(o);
  std::uint8_t pair[32];
  if (sample < 0 || sample > kMaxSamples || !ANA_GetPairSample(static_cast<std::int32_t>(sample), pair)) {
    // Clears a little more than the 28 bytes FillPair writes.
    std::memset(d + 64, 0, 32);
    return;
  }
  FillPair(out, pair);
}

// Reads the sample bytes ANA_FillSampleBytes put at 64, so it depends on running after them:
// address at 64, data at 68, control at 72.
void ANA_NiosRecordHook(TraceObject*, std::int32_t, TraceRecord* out, AnaNeighbourFn, std::uint32_t mask) {
  const std::uint8_t* d = Bytes(out);
  const std::uint32_t control = LoadU16LE(d + 72);
  const std::uint32_t lanes = control & 0xFu;
  if (!lanes) return;  // no bus cycle in this sample
  const std::uint32_t data = LoadU32LE(d + 68);
  out->address = LoadU32LE(d + 64);
  // Splits the word low byte first: 0x11223344 gives 0x44, 0x33, 0x22, 0x11.
  for (std::size_t i = 0; i < 4; ++i) out->data[i] = static_cast<std::uint8_t>(data >> (8 * i));
  out->dataCopy[0] = data;
  // Bit 4 is tested before bit 5, so a sample with both set gets 2.
  out->control[2] = (control & 0x10u) ? 2 : (control & 0x20u) ? 5 : 4;
  // The lanes are stored inverted, a used lane as 0: lanes 0x3 give 0xFC.
  out->control[3] = static_cast<std::uint8_t>(0xF0u | (~lanes & 0xFu));
  ANA_CompleteBusCycle(out);
  // Copied after ANA_CompleteBusCycle, as this function does not set addressValue itself.
  if (mask & kTraceReadAddress) out->logicalAddress = out->addressValue;
}

namespace {
AnaTraceMemoryFn g_integratorMemory = nullptr;
}  // namespace

void ANA_SetIntegratorMemoryAccess(AnaTraceMemoryFn access) { g_integratorMemory = access; }

int ANA_AccessTraceMemory(int write, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
  if (!buffer || length == 0) return 1;
  // The integrator's function is used only when there is neither a Glandover module nor a memory
  // access mode, and only once one has been registered; its result is returned unchanged.
  if (!ANA_Hardware().glandoverId && !ANA_Control().memoryAccessMode && ANA_Hardware().integrator &&
      g_integratorMemory)
    return g_integratorMemory(write, address, length, buffer);
  if (!ANA_Hardware().glandoverId && !ANA_Control().memoryAccessMode) {
    // No trace RAM that this host reaches: reads give zeros.
    if (!write) std::memset(buffer, 0, length);
    return 1;
  }
  // Units of 5 bytes; as many as one message carries.
  constexpr std::uint32_t kUnit = 5;
  // Rounded down, so a unit is never split between two messages.
  constexpr std::uint32_t kUnitsPerMessage = static_cast<std::uint32_t>(kEmuDefaultPayloadLimit) / kUnit;
  const std::uint32_t units = (length + kUnit - 1) / kUnit;
  const std::uint32_t memory = address & 0x7F000000u;
  // The byte offset becomes a unit number, and the bits in the mask above go along unchanged. The
  // division drops a remainder: offset 12 starts at unit 2, which is byte 10, so callers give
  // multiples of 5.
  const std::uint32_t firstUnit = (address & 0xFFFFFFu) / kUnit;
  for (std::uint32_t done = 0; done < units;) {
    const std::uint32_t n = std::min(units - done, kUnitsPerMessage);
    const std::uint32_t at = done * kUnit;
    // The last message may carry fewer caller bytes than its units hold: a length of 12 takes 3
    // units, or 15 bytes, of which 12 are copied.
    const std::uint32_t bytes = std::min(n * kUnit, length - at);
    EmuMessage* m = EMU_NewAnalyzerMessage();
    if (!m) return 0;
    m->SetCode(write ? kAnaMsgWriteRam : kAnaMsgReadRam);
    m->SetWord(kEmuParam0, memory | ((firstUnit + done) & 0xFFFFFFu));
    m->SetWord(kEmuParam1, n);
    const std::uint32_t payload = n * kUnit;
    // The last unit of a write is padded with zeros past the caller's bytes.
    std::memset(m->Payload(), 0, payload);
    if (write) std::memcpy(m->Payload(), buffer + at, bytes);
    const std::uint32_t total = static_cast<std::uint32_t>(kEmuHeaderSize) + payload;
    const int status = ANA_ExecuteUnit(0, m, total, total);
    // Ends the transfer at once. Blocks already written or read stay, and the buffer from this
    // point on is left as it was.
    if (status != 1) return status;
    if (!write) {
      if (ANA_ReplyPayload(m) < bytes) {
        // Clears the rest of the buffer, including parts not yet requested; bytes from earlier
        // messages are kept.
        std::memset(buffer + at, 0, length - at);
        return EMU_ReportError(kShortReply);
      }
      std::memcpy(buffer + at, m->Payload(), bytes);
    }
    done += n;
  }
  return 1;
}
