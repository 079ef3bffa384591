// The record cache of the QORN analyzer: its depth query, the block reads
// with their run-length coded columns, and the reader and neighbour reader
// of the QORN analyzer's records.
//
// The cache holds (depth + 127) entries, one every `qornRoom` bytes, and a
// loaded byte per block of 128 records.  An entry holds the record as the
// hardware sends it (`qornRecordLength` bytes):
//   0-7   data lanes            8-11  address, big-endian
//   12    record byte 2         13    record byte 4 (top 2 bits: trigger byte)
//   14-20 timestamp, 56 bits    21    flags (record byte 5)
//   22    record byte 3         23    top 3 bits: record byte 6
//   24-31 channel words 64 and 68 (32-byte port-analyzer records only)
//   then  the prestore word: 4 bytes big-endian and a valid byte
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

constexpr std::int32_t kBlockRecords = 128;
constexpr int kClusterBlocks = 8;
// The most records a QORN analyzer reports (a larger depth is refused).
constexpr std::int32_t kMaxQornDepth = 1 << 22;
// The longest entry: 32-byte port-analyzer records with the prestore word.
constexpr int kMaxEntry = 40;

struct QornCache {
  std::vector<std::uint8_t> entries;  // room x (depth + 127)
  std::vector<std::uint8_t> loaded;   // one byte per block
  std::int32_t depth = 0;
  int room = 0;
};
QornCache g_qorn;
void Reset() { g_qorn = QornCache{}; }
KvnResetRegistration g_reset(&Reset);

// Bytes of an entry that the block reads fill.
int EntryLength() { return std::clamp(ANA_Control().qornRecordLength, 1, g_qorn.room); }

std::uint8_t* Entry(std::int32_t index) {
  return g_qorn.entries.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(g_qorn.room);
}

EmuMessage* SendBlockRead(std::int32_t block) {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kAnaMsgUnitRead);
  m->SetSub(1);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(block * kBlockRecords));
  m->SetWord(kEmuParam1, kBlockRecords);
  m->SetWord(kEmuParam2, 0);
  EMU_SendMessageFlagged(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuParam2 + 4), kEmuMessageSize), 16);
  return m;
}

// Takes the reply of a block read into the cache.  A block whose read
// failed stays unloaded and reads as empty records until it is read again.
void FinishBlockRead(EmuMessage* m, std::int32_t block) {
  const int status = EMU_WaitMessage(m);
  std::uint8_t* first = Entry(block * kBlockRecords);
  const std::size_t bytes = static_cast<std::size_t>(kBlockRecords) * static_cast<std::size_t>(g_qorn.room);
  if (status == 1) {
    ANA_DecodeQornColumns(m->Payload(), ANA_ReplyPayload(m), EntryLength(), g_qorn.room, first);
    g_qorn.loaded[static_cast<std::size_t>(block)] = 1;
  } else {
    std::memset(first, 0, bytes);
  }
  EMU_CompleteMessage(m);
}

// The entry of a cache index, loaded when needed, into a buffer of the
// longest entry; false when the index has no entry.
bool ReadEntry(std::int32_t index, std::uint8_t* out) {
  std::memset(out, 0, kMaxEntry);
  if (g_qorn.entries.empty() || index < 0 || index >= g_qorn.depth) return false;
  const std::size_t block = static_cast<std::size_t>(index / kBlockRecords);
  if (!g_qorn.loaded[block]) ANA_LoadQornBlocks(index);
  if (!g_qorn.loaded[block]) return false;
  std::memcpy(out, Entry(index), static_cast<std::size_t>(std::min(g_qorn.room, kMaxEntry)));
  return true;
}

}  // namespace

bool ANA_QornPortFormat() { return ANA_PortSetting() != 0; }

void ANA_DecodeQornColumns(const std::uint8_t* payload, std::size_t length, int recordLength, int room,
                           std::uint8_t* entries) {
  if (!payload || !entries || room <= 0) return;
  recordLength = std::min(recordLength, room);
  std::size_t at = 0;
  std::uint8_t v = 0;  // carries over from one column to the next
  for (int column = 0; column < recordLength; ++column) {
    int n = 0;
    const auto store = [&](std::uint8_t value) {
      if (n < kBlockRecords) entries[static_cast<std::size_t>(n++) * static_cast<std::size_t>(room) +
                                     static_cast<std::size_t>(column)] = value;
    };
    while (n < kBlockRecords) {
      if (at >= length) return;
      const std::uint8_t c = payload[at++];
      int literals = 0, repeats = 0;
      if (c < 0x80) {
        literals = c + 1;
      } else if ((c & 0xC0) == 0xC0) {
        literals = (c & 3) + 1;
        repeats = ((c >> 2) & 0xF) + 1;
      } else {
        repeats = (c & 0x3F) + 1;
      }
      for (int i = 0; i < literals; ++i) {
        if (at >= length) return;
        v = payload[at++];
        store(v);
      }
      for (int i = 0; i < repeats; ++i) store(v);
    }
  }
}

void ANA_UnpackQornEntry(TraceRecord* r, const std::uint8_t* e) {
  std::memcpy(r->data, e, 8);
  r->dataCopy[0] = LoadU32LE(e);
  r->dataCopy[1] = LoadU32LE(e + 4);
  r->address = LoadU32BE(e + 8);
  r->control[2] = e[12];
  r->control[4] = e[13];
  r->control[5] = e[21];
  r->control[3] = e[22];
  r->formatBytes[0] = static_cast<std::uint8_t>(e[13] >> 6);
  r->formatBytes[1] = 0;
  r->control[6] = static_cast<std::uint8_t>(e[23] >> 5);
  std::size_t prestoreAt = 24;
  if (ANA_QornPortFormat()) {
    r->formatWord64 = LoadU32LE(e + 24);
    r->formatWord68 = LoadU32LE(e + 28);
    prestoreAt = 32;
  }
  if (ANA_Settings().prestore && e[prestoreAt + 4] != 0)
    r->extraWord = static_cast<std::int64_t>((std::uint64_t{0x11100000u} << 32) | LoadU32BE(e + prestoreAt));
  else
    r->extraWord = static_cast<std::int64_t>(std::uint64_t{0xFFFFFFFFu} << 32);
  const std::uint64_t high = LoadU32LE(e + 18) & 0x00FFFFFFu;
  r->timestamp = static_cast<std::int64_t>((high << 32) | LoadU32LE(e + 14));
  r->objectFlags = ANA_Source().recordFlags;
  const std::uint8_t f = e[21];
  if (f & 0x40) {
    r->control[0] = 11;
    r->control[1] = 0x6D;
  } else {
    r->control[0] = 1;
    r->control[1] = 0x6F;
  }
  if (f & 2) r->control[1] &= 0xBB;
  r->control[0] = static_cast<std::uint8_t>(r->control[0] | ((f * 4) & 0x70));
}

void ANA_ClearQornFlags() { std::fill(g_qorn.loaded.begin(), g_qorn.loaded.end(), std::uint8_t{0}); }

void ANA_AllocQornCache() {
  ANA_Hardware().clusterSize = kClusterBlocks;
  if (!g_qorn.entries.empty()) return;
  const AnalyzerControl& c = ANA_Control();
  if (c.qornDepth <= 0 || c.qornDepth > kMaxQornDepth || c.qornRoom <= 0 || c.qornRoom > kMaxEntry) return;
  const std::size_t count = static_cast<std::size_t>(c.qornDepth) + kBlockRecords - 1;
  try {
    g_qorn.entries.assign(count * static_cast<std::size_t>(c.qornRoom), 0);
    g_qorn.loaded.assign(count / kBlockRecords, 0);
  } catch (const std::bad_alloc&) {
    g_qorn = QornCache{};
    return;
  }
  g_qorn.depth = c.qornDepth;
  g_qorn.room = c.qornRoom;
}

void ANA_QueryQornDepth() {
  AnalyzerControl& c = ANA_Control();
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(9);
  const int length = ANA_BuildConfiguration(m);
  const int status =
      EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize + 4), 16);
  if (status != 1) {
    EMU_RecordStatus(status, m);
    EMU_ShowLastError();
    return;
  }
  if (ANA_ReplyPayload(m) >= 4) {
    const std::uint32_t depth = m->Word(kEmuPayload);
    // A depth the hardware cannot have leaves the depth as it was.
    if (depth > 0 && depth <= static_cast<std::uint32_t>(kMaxQornDepth)) c.qornDepth = static_cast<std::int32_t>(depth);
  }
  c.hardwareDepth = c.qornDepth;
  c.qornRoom = ANA_Hardware().longRecords ? 40 : 32;
}

void ANA_QueryTriggerRevision() {
  constexpr std::uint8_t kConfigQuery = 2;
  constexpr std::uint32_t kReplyBytes = 8;
  ANA_Hardware().triggerRevision = 0;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(kConfigQuery);
  const int length = ANA_BuildConfiguration(m);
  const int status =
      EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize + kReplyBytes), 16);
  // Without a trigger unit nothing answers: the analyzer has 4 levels.
  if (status != 1) return;
  if (ANA_ReplyPayload(m) >= 3) ANA_Hardware().triggerRevision = m->bytes[kEmuPayload + 2];
}

void ANA_LoadQornBlocks(std::int32_t record) {
  if (g_qorn.entries.empty() || record < 0 || record >= g_qorn.depth) return;
  const std::int32_t cluster = std::max(ANA_Hardware().clusterSize, 1);
  const std::int32_t first = record / (kBlockRecords * cluster) * cluster;
  const std::int32_t end = std::min<std::int32_t>(first + cluster, static_cast<std::int32_t>(g_qorn.loaded.size()));
  // Two reads are out at a time where the second channel has the slots for
  // them: the next block's request goes out before this one is decoded.
  const bool twoInFlight = EMU_AuxQueueAllocated() && EMU_AuxQueueSlotCount() >= 2;
  EmuMessage* pending = nullptr;
  std::int32_t pendingBlock = 0;
  for (std::int32_t block = first; block < end; ++block) {
    if (g_qorn.loaded[static_cast<std::size_t>(block)]) continue;
    if (pending && !twoInFlight) {
      FinishBlockRead(pending, pendingBlock);
      pending = nullptr;
    }
    EmuMessage* m = SendBlockRead(block);
    if (pending) FinishBlockRead(pending, pendingBlock);
    pending = m;
    pendingBlock = block;
  }
  if (pending) FinishBlockRead(pending, pendingBlock);
}

int ANA_QornRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t) {
  std::uint8_t entry[kMaxEntry];
  // Outside the recording, or without a cache: the empty record.
  if (!ReadEntry(record - object->First(), entry)) {
    TRACE_ClearRecord(*out);
    return 0;
  }
  ANA_UnpackQornEntry(out, entry);
  return 0;
}

void ANA_QornNeighbour(TraceObject* object, std::int32_t record, TraceRecord* out) {
  std::int32_t index = record - object->First();
  if (ANA_Control().recordsPerSample == 2) index /= 2;
  std::uint8_t entry[kMaxEntry];
  ReadEntry(index, entry);
  ANA_UnpackQornEntry(out, entry);
}
