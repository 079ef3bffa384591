// The debug hardware's direct access to the integrator's trace RAM (the
// analyzer-memory accesses): reads give the module's records as bytes, raw
// or, with the top address bit, decoded from the module's two streams;
// writes go to the memory in test mode.
#include <algorithm>
#include <cstring>
#include <vector>

#include "emu/emumsg.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "trace/integrator/hslaupload.h"

namespace {

using hslalive::C;
using hslalive::R;
using hslalive::S;

constexpr std::uint32_t kDecodedForm = 0x80000000u;
// Records of one read request, bytes of one write request.
constexpr std::uint32_t kRecordsPerRead = kHslaBlockRecords;
constexpr std::uint32_t kBytesPerWrite = 4096;

std::size_t ReplyBytes(const EmuMessage& m) { return std::min<std::size_t>(m.ReplyLength(), kEmuSlotPayload); }

int Write(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
  // The module takes trace-RAM writes in test mode only.
  if (!S().testMode) {
    S().testMode = 1;
    HSLA_SendControl(0);
  }
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(length - done, kBytesPerWrite);
    auto m = HSLA_NewRequest(kHslaMsgWriteRam);
    m->SetWord(kEmuParam0, address + done);
    m->SetWord(kEmuParam2, n);
    std::memcpy(m->Payload(), data + done, n);
    const int status = HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + n));
    if (status != 1) return status;
    done += n;
  }
  return 1;
}

// Reads count records from the first into out (count x size bytes), raw or
// decoded from the tag and data streams; the status of a failed request.
int ReadRecords(std::uint32_t first, std::uint32_t count, bool decoded, std::size_t size, std::uint8_t* out) {
  if (!decoded) {
    auto m = HSLA_NewRequest(kHslaMsgReadRam, kHslaReadRaw);
    m->SetWord(kEmuParam0, first);
    m->SetWord(kEmuParam2, count);
    const int status = HSLA_Send(*m, 32);
    if (status != 1) return status;
    // A reply shorter than asked for leaves the rest zero.
    std::memcpy(out, m->Payload(), std::min<std::size_t>(ReplyBytes(*m), count * size));
    return 1;
  }
  std::vector<HslaWorkRecord> work(count, HslaWorkRecord{});
  for (const std::uint8_t sub : {kHslaReadTags, kHslaReadData}) {
    auto m = HSLA_NewRequest(kHslaMsgReadRam, sub);
    m->SetWord(kEmuParam0, first);
    m->SetWord(kEmuParam2, count);
    const int status = HSLA_Send(*m, 28);
    if (status != 1) return status;
    if (sub == kHslaReadTags)
      HSLA_DecodeBits(work.data(), m->Payload(), ReplyBytes(*m), static_cast<int>(count));
    else
      HSLA_DecodeRecords(work.data(), m->Payload(), ReplyBytes(*m), static_cast<int>(count),
                         C().sampleMode == kHslaSample2G);
  }
  // The decoded records in the layout of the raw ones.
  for (std::uint32_t k = 0; k < count; ++k) std::memcpy(out + k * size, work[k].data(), size);
  return 1;
}

int Read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
  // The decoded form exists for the two streams of the classic interface.
  const bool decoded = (address & kDecodedForm) && !R().newInterface;
  const std::size_t size = R().newInterface ? kHslaRawRecordNewer : kHslaRawRecord;
  const std::uint64_t byte = address & ~kDecodedForm;
  // Bytes from the one addressed on, also when it lies within a record.
  const std::uint64_t skip = byte % size;
  std::uint64_t record = byte / size;
  const std::uint64_t records = (skip + length + size - 1) / size;
  std::vector<std::uint8_t> chunk(kRecordsPerRead * size);
  std::uint64_t at = 0;  // bytes of the buffer filled
  for (std::uint64_t done = 0; done < records;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(records - done, kRecordsPerRead));
    std::fill(chunk.begin(), chunk.end(), 0);
    const int status = ReadRecords(static_cast<std::uint32_t>(record), n, decoded, size, chunk.data());
    if (status != 1) {
      std::memset(buffer + at, 0, length - at);
      return status;
    }
    const std::uint64_t from = done == 0 ? skip : 0;
    const std::uint64_t take = std::min<std::uint64_t>(n * size - from, length - at);
    std::memcpy(buffer + at, chunk.data() + from, take);
    at += take;
    record += n;
    done += n;
  }
  return 1;
}

}  // namespace

int HSLA_AccessTraceMemory(int write, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
  if (!buffer || length == 0) return 1;
  if (!HSLA_Present() || !HSLA_LinkUsable()) {
    if (!write) std::memset(buffer, 0, length);
    return 1;
  }
  return write ? Write(address, length, buffer) : Read(address, length, buffer);
}
