// The integrator's record readers and its file records (see hslarec.h).
#include "trace/integrator/hslarec.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracefile.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaupload.h"

namespace {

// Turns uploaded integrator records into the common trace record, and moves such records into and
// out of trace files. A live read starts in HSLA_ReadRecord, which picks a reader by the
// configured sampling mode; the reader converts the record number to a sample index, finds the raw
// or decoded record that holds it, and copies samples, status and time to fixed byte offsets.
// Requests that can't be met still return 0 and leave the blank record prepared at the start. The
// file packer and the file reader must mirror each other byte for byte.
constexpr std::uint32_t kFlagFirstSample = 0x20000000u;  // bits 2-3 of the record's status are 01

// The readers fill the record by byte offset: samples from 64, extra channel bits at 96 and 97,
// kind at 0. A change to the layout of TraceRecord therefore breaks them without a compile error.
std::uint8_t* Bytes(TraceRecord* r) { return reinterpret_cast<std::uint8_t*>(r); }

// What every reader writes first.
void Start(TraceRecord* out) {
  // Runs before any range check, so an early return leaves a blank record instead of the previous
  // contents of the caller's buffer.
  TRACE_ClearRecord(*out);
  std::uint8_t* b = Bytes(out);
  b[0] = 1;
  b[1] = 111;
  b[2] = 0;
  out->flags = 0;
  out->objectFlags = HSLA_Config().recordFormat;
}

// The kind byte and flag word from a record's status byte (work byte 0,
// byte 11 of a newer record) and work byte 7.
void Kind(TraceRecord* out, std::uint8_t status, std::uint8_t before) {
  std::uint8_t* b = Bytes(out);
  // Status 0x45 gives kind 1, b[6] = 1 and the first-sample flag, while status 12 gives kind 11
  // and no flag. The 8 from the preceding byte turns kind 1 into 9 but leaves 11 as it is, since
  // that bit is already set there.
  b[0] = status == 0 || status == 12 ? 11 : 1;
  if (before & 1) b[0] = static_cast<std::uint8_t>(b[0] | 8);
  b[6] = static_cast<std::uint8_t>(status >> 6);
  out->flags = (status & 0x0C) == 0x04 ? kFlagFirstSample : 0;
}

// The work record of a sample index of the classic interface, decoded.
const HslaWorkRecord* Work(std::int64_t listed, std::int32_t* physical) {
  const std::int32_t p = HSLA_ListedRecord(listed);
  // Decoding has to succeed before the work record is fetched. On failure *physical is left
  // untouched.
  if (p < 0 || !HSLA_EnsureDecoded(p)) return nullptr;
  *physical = p;
  return HSLA_WorkRecord(p);
}

// Assigns the timestamp outright, so readers add their sample offsets only after this call. The
// time is looked up by physical record, not by listed index.
void ClassicCommon(TraceRecord* out, const HslaWorkRecord& w, std::int32_t physical) {
  std::uint8_t* b = Bytes(out);
  out->timestamp = HSLA_RecordTime(physical);
  std::memcpy(&out->context[0], w.data(), 4);
  b[4] = w[6];
  Kind(out, w[0], w[7]);
}

std::int64_t Index(TraceObject*, std::int32_t record) {
  // Widened to 64 bits before subtracting, so a far negative first record can't overflow. In the
  // multi-sample modes the result counts samples, not records.
  return std::int64_t{record} - HSLA_UploadState().first;
}

// Newer interface: the page record of an index, or null.
const std::uint8_t* Newer(std::int64_t index) {
  if (index < 0 || index >= HSLA_UploadState().valid) return nullptr;
  const HslaPageRecord* r = HSLA_PageRecord(static_cast<std::int32_t>(index));
  return r ? r->data() : nullptr;
}

void NewerCommon(TraceRecord* out, const std::uint8_t* p) {
  std::uint8_t* b = Bytes(out);
  // The tick count is split into a low word at 12 and a high word at 16: low 5 and high 1 give
  // 0x100000005.
  const std::uint64_t ticks = std::uint64_t{HSLA_Get32(p + 12)} | std::uint64_t{HSLA_Get32(p + 16)} << 32;
  out->timestamp = HSLA_TicksToTime(ticks);
  std::memcpy(&out->context[0], p + 11, 4);
  Kind(out, p[11], 0);
  b[4] = 1;
}

int ReadNewer250(TraceRecord* out, std::int64_t index) {
  const std::uint8_t* p = Newer(index);
  if (!p) return 0;
  std::uint8_t* b = Bytes(out);
  std::memcpy(b + 64, p + 0, 4);
  std::memcpy(b + 68, p + 4, 4);
  std::memcpy(b + 72, p + 8, 2);
  b[74] = p[20];
  b[75] = p[21];
  // Newer records carry only 12 sample bytes; the other 20 of the 32-byte sample area are zeroed.
  std::memset(b + 76, 0, 20);
  b[96] = static_cast<std::uint8_t>(p[10] & 0x3F);
  NewerCommon(out, p);
  return 0;
}

int ReadNewer500(TraceRecord* out, std::int64_t sample) {
  // Two samples share one record: sample 7 is the odd half of record 3. The shift keeps -1
  // negative so that Newer rejects it, where a division would round it to record 0.
  const std::uint8_t* p = Newer(sample >> 1);
  if (!p) return 0;
  std::uint8_t* b = Bytes(out);
  const bool odd = sample & 1;
  if (odd) {
    std::memcpy(b + 64, p + 0, 4);
    std::memcpy(b + 68, p + 4, 2);
    b[96] = static_cast<std::uint8_t>(p[10] & 0x07);
  } else {
    std::memcpy(b + 64, p + 6, 4);
    b[68] = p[20];
    b[69] = p[21];
    // Byte 10 holds three extra bits for each half: 0x2B gives 3 for the odd sample and 5 for the
    // even one.
    b[96] = static_cast<std::uint8_t>((p[10] >> 3) & 0x07);
  }
  NewerCommon(out, p);
  // With status 12 the even sample gets the offset too, so both halves carry the same time.
  if (odd || p[11] == 12) out->timestamp += HSLA_Settings().ddrOffset;
  return 0;
}

TraceReadFn LiveReader() {
  // The lambdas adapt the three-argument readers to TraceReadFn and drop the mask; address
  // decoding is left to HSLA_ReadRecord.
  switch (HSLA_Config().readRecord) {
    case HslaReader::Read500: return [](TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t) {
      return HSLA_Read500(o, r, out);
    };
    case HslaReader::Read2G: return [](TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t) {
      return HSLA_Read2G(o, r, out);
    };
    default: return [](TraceObject* o, std::int32_t r, TraceRecord* out, std::uint32_t) {
      return HSLA_Read250(o, r, out);
    };
  }
}

}  // namespace

int HSLA_Read250(TraceObject* object, std::int32_t record, TraceRecord* out) {
  Start(out);
  const std::int64_t index = Index(object, record);
  if (HSLA_Runtime().newInterface) return ReadNewer250(out, index);
  if (index < 0 || index >= HSLA_UploadState().valid) return 0;
  std::int32_t physical = 0;
  const HslaWorkRecord* w = Work(index, &physical);
  if (!w) return 0;
  std::uint8_t* b = Bytes(out);
  std::memcpy(b + 64, w->data() + 8, 32);
  b[96] = (*w)[4];
  b[97] = (*w)[5];
  ClassicCommon(out, *w, physical);
  return 0;
}

int HSLA_Read500(TraceObject* object, std::int32_t record, TraceRecord* out) {
  Start(out);
  const std::int64_t sample = Index(object, record);
  if (HSLA_Runtime().newInterface) return ReadNewer500(out, sample);
  if (sample < 0 || (sample >> 1) >= HSLA_UploadState().valid) return 0;
  std::int32_t physical = 0;
  const HslaWorkRecord* w = Work(sample >> 1, &physical);
  if (!w) return 0;
  std::uint8_t* b = Bytes(out);
  const bool odd = sample & 1;
  // The odd sample lies in work bytes 8-23 and the even one in 24-39, with their extra bits in
  // bytes 4 and 5.
  std::memcpy(b + 64, w->data() + (odd ? 8 : 24), 16);
  b[96] = (*w)[odd ? 4 : 5];
  ClassicCommon(out, *w, physical);
  const std::uint8_t status = (*w)[0];
  if (odd || status == 0 || status == 12) out->timestamp += HSLA_Settings().ddrOffset;
  return 0;
}

int HSLA_Read2G(TraceObject* object, std::int32_t record, TraceRecord* out) {
  Start(out);
  if (HSLA_Runtime().newInterface) return 0;
  const std::int64_t sample = Index(object, record);
  // The sign is tested before dividing, because -1 / kHslaSubSamples would truncate to record 0.
  if (sample < 0 || sample / kHslaSubSamples >= HSLA_UploadState().valid) return 0;
  std::int32_t physical = 0;
  const HslaWorkRecord* w = Work(sample / kHslaSubSamples, &physical);
  if (!w) return 0;
  const int s = static_cast<int>(sample % kHslaSubSamples);
  std::uint8_t* b = Bytes(out);
  if (const std::uint8_t* samples = HSLA_ExpandedSamples(physical)) b[64] = samples[s];
  ClassicCommon(out, *w, physical);
  // Sub-samples are spread in time only for status 1; with another status they all keep the time
  // of the record.
  if (s > 0 && (*w)[0] == 1) out->timestamp += HSLA_Config().subSampleOffset[static_cast<std::size_t>(s)];
  return 0;
}

int HSLA_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  const TraceReadFn reader = LiveReader();
  const int result = reader(object, record, out, mask);
  // The decoder gets the plain reader and a mask without the address bit.
  if (result == 0 && (mask & kTraceReadAddress))
    return DISCONFIG_DecodeRecord(object, record, out, reader, mask & ~kTraceReadAddress);
  return result;
}

// ---- Files ---------------------------------------------------------------------------------------

std::uint8_t HSLA_FileFormatOf(const TraceObject* object) {
  // The header byte is returned as stored, so callers clamp it before indexing the size tables.
  if (object && object->role != kTraceRoleSource && object->fileCache) return object->fileCache->header.backEnd;
  return HSLA_Config().sampleMode;
}

// The caller's buffer must hold the full size of the format, at most 45 bytes: 8 of time plus 37
// of record.
std::size_t HSLA_PackRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* out) {
  const std::uint8_t format = std::min<std::uint8_t>(HSLA_FileFormatOf(object), kHslaFile2G);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&record);
  StoreU64LE(out, static_cast<std::uint64_t>(record.timestamp));
  std::uint8_t* p = out + 8;
  switch (format) {
    case kHslaFile250:
      std::memcpy(p, b + 64, 32);
      p[32] = b[96];
      p[33] = b[97];
      p[34] = b[4];
      p[35] = b[0];
      p[36] = b[6];
      break;
    case kHslaFile500:
      std::memcpy(p, b + 64, 16);
      p[16] = b[96];
      p[17] = b[4];
      p[18] = b[0];
      p[19] = b[6];
      break;
    default:
      p[0] = b[64];
      p[1] = b[96];
      p[2] = b[4];
      // Kind and b[6] share one byte: kind 11 with b[6] = 1 packs to 0x1B, and the file reader
      // splits it again.
      p[3] = static_cast<std::uint8_t>(b[6] << 4 | (b[0] & 0x0F));
      break;
  }
  return kHslaPackedSize[format];
}

int HSLA_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  std::uint8_t* b = Bytes(out);
  b[0] = 1;
  b[1] = 111;
  out->objectFlags = object->recordFlags;
  TraceFileCache* cache = object->fileCache.get();
  if (!cache || !cache->file) return 0;
  const std::uint8_t format = std::min<std::uint8_t>(cache->header.backEnd, kHslaFile2G);
  const std::size_t size = cache->recordSize;
  // Guarantees that the unconditional copies below stay within the stored record.
  if (size < kHslaPackedOldSize[format]) return 0;
  const std::uint8_t* p = ANA_FileStoredRecord(*cache, record, mask);
  if (!p) return 0;
  // Older records end before the kind and b[6], so their kind stays at the 1 set above.
  const bool full = size >= kHslaPackedSize[format];
  out->timestamp = static_cast<std::int64_t>(LoadU64LE(p));
  const std::uint8_t* q = p + 8;
  switch (format) {
    case kHslaFile250:
      std::memcpy(b + 64, q, 32);
      b[96] = q[32];
      b[97] = q[33];
      b[4] = q[34];
      if (full) {
        b[0] = q[35];
        b[6] = q[36];
      }
      break;
    case kHslaFile500:
      std::memcpy(b + 64, q, 16);
      b[96] = q[16];
      b[4] = q[17];
      if (full) {
        b[0] = q[18];
        b[6] = q[19];
      }
      break;
    default:
      b[64] = q[0];
      b[96] = q[1];
      b[4] = q[2];
      if (full) {
        b[0] = static_cast<std::uint8_t>(q[3] & 0x0F);
        b[6] = static_cast<std::uint8_t>(q[3] >> 4);
      }
      break;
  }
  // The flag word of live records is not kept in files: file records
  // never carry it, whatever buffer they are read into.
  out->flags = 0;
  // This function passes itself as the reader; clearing the address bit keeps those nested reads
  // from entering the decoder again.
  if (mask & kTraceReadAddress)
    return DISCONFIG_DecodeRecord(object, record, out, &HSLA_ReadFileRecord, mask & ~kTraceReadAddress);
  return 0;
}
