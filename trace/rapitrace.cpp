// The trace sources of the remote API: state (128, 130), one record
// (129) and a list of record fields (131).
#include "trace/rapitrace.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/host/trap.h"
#include "drivers/rapimsg.h"
#include "trace/tracecore.h"

namespace {

// The trace sources of commands 128 to 131: 0 and 3 the current method's
// object, 1 its flow view, 2 its FILE object, 4 its HT view; 5 and
// others none.
TraceObject* TraceSourceOf(int source) {
  if (TRACE_CurrentMethod() < 0) return nullptr;
  switch (source) {
    case 0:
    case 3: return TRACE_BusObject;
    case 1: return TRACE_FlowObject;
    case 2: return TRACE_CtsObject;
    case 4: return TRACE_HtObject;
    default: return nullptr;
  }
}

// Refreshes the object: its state result, or -1 (also when refreshing
// raised an error).
int TraceRefresh(TraceObject* o) {
  if (!o || !o->stateFn) return -1;
  int result = -1;
  try {
    result = o->stateFn(o, nullptr);
  } catch (const TrapJump&) {
    result = -1;
  }
  return result;
}

// 16 bytes: state byte, three zero bytes, the state value, first and last
// record; an absent source 0xFF and 15 zero bytes.
void TraceState(RapiMessage& m, TraceObject* o, bool methodState) {
  if (!o || !o->firstCell) {
    m.Put8(0xFF);
    for (int i = 0; i < 15; ++i) m.Put8(0);
    return;
  }
  const int value = TraceRefresh(o);
  const int state = methodState ? TRACE_GetMethodState() : (value < 0 ? 0xFF : 0);
  m.Put8(static_cast<std::uint8_t>(state));
  m.Put8(0);
  m.Put16(0);
  m.Put32(static_cast<std::uint32_t>(value));
  m.Put32(static_cast<std::uint32_t>(*o->firstCell));
  m.Put32(static_cast<std::uint32_t>(*o->lastCell));
}

// Reads record n: 0 read, 254 outside the range, readError when the reader
// fails, 255 no source.
std::uint8_t TraceRead(TraceObject* o, std::int32_t n, TraceRecord& r, std::uint8_t readError) {
  TRACE_ClearRecord(r);
  if (!o || !o->readFn || !o->firstCell) return 255;
  if (n < *o->firstCell || n > *o->lastCell) return 254;
  try {
    if (o->readFn(o, n, &r, kTraceReadAll) == 0) return 0;
  } catch (const TrapJump&) {
  }
  TRACE_ClearRecord(r);
  return readError;
}

// Record (129): L(3) record number, W(5) reply size (0: 128): the status
// byte and the record's bytes after it.
void TraceRecordReply(RapiMessage& m) {
  if (m.n() < 8 || !m.Complete(4)) return m.Refuse();
  const auto n = static_cast<std::int32_t>(m.L(3));
  std::size_t size = m.W(5) ? m.W(5) : 128;
  size = std::min(size, std::min<std::size_t>(kRapiReplyMax, 1 + sizeof(TraceRecord)));
  TraceObject* o = TraceSourceOf(0);
  const bool readable = TraceRefresh(o) != -1;
  TraceRecord r;
  const std::uint8_t status = readable ? TraceRead(o, n, r, 255) : 255;
  if (status != 0) TRACE_ClearRecord(r);
  m.Put8(status);
  m.PutBytes(reinterpret_cast<const std::uint8_t*>(&r), size - 1);
  m.Answer(4);
}

// List (131): W(3) source, L(4) first record, L(6) field mask, W(8) count.
// Per record 4 bytes for each mask bit: bit k the record's bytes 4k .. 4k + 3;
// in the group of bit 0 the status byte takes the place of byte 0.  As many
// records as the reply holds.
void TraceList(RapiMessage& m) {
  if (m.n() < 14 || !m.Complete(7)) return m.Refuse();
  TraceObject* o = TraceSourceOf(m.W(3));
  const auto first = static_cast<std::int32_t>(m.L(4));
  const std::uint32_t mask = m.L(6);
  const int count = m.W(8);
  const std::size_t perRecord = 4 * static_cast<std::size_t>(std::popcount(mask));
  const bool readable = TraceRefresh(o) != -1;
  for (int i = 0; i < count && perRecord > 0; ++i) {
    if (perRecord * static_cast<std::size_t>(i + 1) > kRapiReplyMax) break;
    TraceRecord r;
    const std::int64_t n = static_cast<std::int64_t>(first) + i;
    std::uint8_t status = 255;
    if (o && readable && n <= INT32_MAX) status = TraceRead(o, static_cast<std::int32_t>(n), r, 253);
    else if (o && readable) status = 254;
    else TRACE_ClearRecord(r);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    for (int k = 0; k < 32; ++k) {
      if (!(mask & (1u << k))) continue;
      if (4 * static_cast<std::size_t>(k) + 4 > sizeof(TraceRecord)) {
        m.Put32(0);
        continue;
      }
      if (k == 0) {
        m.Put8(status);
        m.PutBytes(bytes + 1, 3);
      } else {
        m.PutBytes(bytes + 4 * k, 4);
      }
    }
  }
  m.Answer(7);
}

int State(RapiMessage& m) {
  TraceState(m, TraceSourceOf(0), true);
  m.Answer(1);
  return 0;
}

int SourceState(RapiMessage& m) {
  if (m.n() < 4 || !m.Complete(2)) {
    m.Refuse();
    return 0;
  }
  const int source = m.W(3);
  TraceState(m, TraceSourceOf(source), source == 0 || source == 2 || source == 3);
  m.Answer(2);
  return 0;
}

int Record(RapiMessage& m) {
  TraceRecordReply(m);
  return 0;
}

int List(RapiMessage& m) {
  TraceList(m);
  return 0;
}

}  // namespace

void TRACE_RegisterRemoteApi() {
  RAPI_RegisterHandler(128, &State);
  RAPI_RegisterHandler(129, &Record);
  RAPI_RegisterHandler(130, &SourceState);
  RAPI_RegisterHandler(131, &List);
}
