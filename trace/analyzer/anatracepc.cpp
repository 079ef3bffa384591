// The trace PC: the address of the last program record of the analyzer,
// for the targets whose debug hardware cannot read the program counter
// while they run (see anacontrol.h and trace/methods/anahw.h).
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

constexpr int kPcRecords = 10;
constexpr std::size_t kUnitSample = 16;
constexpr std::size_t kOq2Sample = 20;

// A record of the program flow: a flow record, or a program fetch of a bus
// record.
bool IsProgramRecord(const TraceRecord& r) { return (r.control[0] & 0x2) || (r.flags & 0x2); }

// The last ten samples of the first Glandover unit, oldest first.  The
// block read answers backwards from the address it is given, so it asks
// from the last write position down.
bool ReadLastGlandoverRecords(TraceObject* o, TraceRecord* records) {
  const std::int32_t depth = ANA_SampleDepth();
  if (depth <= 0) return false;
  EmuMessage* m = EMU_NewAnalyzerMessage();
  if (!m) return false;
  m->SetCode(kAnaMsgReadBlock);
  m->SetWord(kEmuParam0, ANA_BlockReadAddress(ANA_Control().counter[0].lastWritePosition, depth));
  m->SetWord(kEmuParam1, kPcRecords);
  const std::size_t bytes = kPcRecords * kUnitSample;
  if (ANA_ExecuteUnit(0, m, 24, static_cast<std::uint32_t>(kEmuHeaderSize + bytes)) != 1) return false;
  if (ANA_ReplyPayload(m) < bytes) return false;
  const std::int32_t last = o && o->lastCell ? *o->lastCell : -1;
  for (int i = 0; i < kPcRecords; ++i) {
    TraceRecord& r = records[i];
    TRACE_ClearRecord(r);
    ANA_FillSampleBytes(&r, m->Payload() + static_cast<std::size_t>(kPcRecords - 1 - i) * kUnitSample);
    r.control[0] = 1;
    r.control[1] = 0x6F;
    r.objectFlags = 0;
    if (AnaRecordHookFn hook = ANA_Control().recordHook)
      hook(o, last - (kPcRecords - 1) + i, &r, &ANA_ReadSingleNeighbour, kTraceReadAll);
  }
  return true;
}

}  // namespace

void ANA_ReadLastOq2Records(TraceRecord* records, int n) {
  if (!records || n <= 0) return;
  for (int i = 0; i < n; ++i) TRACE_ClearRecord(records[i]);
  TraceSource& source = ANA_Source();
  const std::int32_t last = source.lastCell ? *source.lastCell : -1;
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return;
  m->SetCode(80);
  m->SetSub(0);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(last - n));
  m->SetWord(kEmuParam1, static_cast<std::uint32_t>(n));
  m->SetWord(kEmuParam2, 0);
  const std::size_t bytes = static_cast<std::size_t>(n) * kOq2Sample;
  if (kEmuHeaderSize + bytes > kEmuMessageSize) return;
  if (EMU_ExecuteAuxMessage(m, EMU_LengthWord(28, static_cast<std::uint32_t>(kEmuHeaderSize + bytes)), 0) != 1) return;
  // Only the samples the reply holds; the others stay empty.
  const int held = static_cast<int>(ANA_ReplyPayload(m) / kOq2Sample);
  for (int i = 0; i < n && i < held; ++i) {
    const std::uint8_t* e = m->Payload() + static_cast<std::size_t>(i) * kOq2Sample;
    TraceRecord& r = records[i];
    r.formatWord64 = LoadU32LE(e);
    r.formatWord68 = LoadU32LE(e + 4);
    r.formatWord72 = LoadU32LE(e + 8);
    r.objectFlags = 0;
    if (AnaRecordDecoderFn decode = ANA_Control().decoder) decode(&source, last - n + i, &r);
  }
}

int ANA_GetTracePC(AddressValue* out) {
  const AnalyzerHardware& h = ANA_Hardware();
  // The status poll of the debug hardware keeps no program counter here.
  const bool glandover = h.glandoverId != 0;
  if (!glandover && !h.ombrelquin) return 0;
  ANA_Off(0);
  AnalyzerControl& c = ANA_Control();
  TraceObject* o = c.current ? c.current : &ANA_Source();
  const int range = o->stateFn ? o->stateFn(o, nullptr) : -1;
  int found = 0;
  if (range != -1 && o->firstCell && o->lastCell && std::int64_t{*o->lastCell} - *o->firstCell > kPcRecords) {
    TraceRecord records[kPcRecords];
    bool read = true;
    if (glandover)
      read = ReadLastGlandoverRecords(o, records);
    else
      ANA_ReadLastOq2Records(records, kPcRecords);
    for (int i = kPcRecords - 1; read && i >= 0 && !found; --i)
      if (IsProgramRecord(records[i])) {
        if (out) *out = records[i].addressValue;
        found = 1;
      }
  }
  // Reading ends the recording: the analyzer starts a new one.
  ANA_Init();
  ANA_Arm(0);
  return found;
}
