// Stored analyzer records: the forms in which the trace-file writer and
// reader keep the analyzer's records, one packer and one unpacker per
// analyzer variant; the record-format word, the configuration block of the
// Ombrelquin and QORN analyzers and the two record decoders.
//
// All multi-byte values of a stored record are little-endian.  The
// prestore word (record bytes 148-155) follows at the end whenever the
// object's prestore flag is set; the variants 4, 5 and 7 write it but do
// not read it back.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "emu/emuaux.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

// Record flag and lane-mask bit of a record whose data bytes were not
// recorded.
constexpr std::uint32_t kRecordValueMissing = 0x8000;
constexpr std::uint32_t kLaneDataMissing = 0x80000000u;

// A stored record of the object's record size; fields beyond it read as zero.
struct Stored {
  const std::uint8_t* p;
  std::size_t size;
  std::uint8_t B(std::size_t at) const { return at < size ? p[at] : 0; }
  std::uint32_t U32(std::size_t at) const {
    if (at + 4 <= size) return LoadU32LE(p + at);
    return static_cast<std::uint32_t>(B(at) | (B(at + 1) << 8) | (B(at + 2) << 16)) |
           (static_cast<std::uint32_t>(B(at + 3)) << 24);
  }
  std::uint64_t U64(std::size_t at) const { return U32(at) | (static_cast<std::uint64_t>(U32(at + 4)) << 32); }
  void Copy(std::uint8_t* out, std::size_t at, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) out[i] = B(at + i);
  }
};

Stored Of(const TraceObject* o, const std::uint8_t* stored) {
  return Stored{stored, o->recordSize > 0 ? static_cast<std::size_t>(o->recordSize) : 0};
}

// The object's format flags say that the two channel words follow.
bool WordsFollow(const TraceObject* o) { return (o->recordFlags & 0xF) != 0; }

void SetTime(const TraceObject* o, TraceRecord* out, std::uint64_t time) {
  out->timestamp = o->hasTimestamps ? static_cast<std::int64_t>(time) : kTraceTimeUnset;
}

void PutTime(const TraceObject* o, std::uint8_t* p, const TraceRecord& r) {
  StoreU64LE(p, o->hasTimestamps ? static_cast<std::uint64_t>(r.timestamp) : 0);
}

void SetExtra(const TraceObject* o, TraceRecord* out, const Stored& s, std::size_t at) {
  if (o->hasExtraWord) out->extraWord = static_cast<std::int64_t>(s.U64(at));
}

std::size_t PutExtra(const TraceObject* o, std::uint8_t* p, const TraceRecord& r, std::size_t at) {
  if (!o->hasExtraWord) return at;
  StoreU64LE(p + at, static_cast<std::uint64_t>(r.extraWord));
  return at + 8;
}

// A bus cycle completed as the analyzer source completes its records.
void CompleteCycle(TraceRecord* out) {
  ANA_CompleteBusCycle(out);
  out->logicalAddress = out->addressValue;
}

// The channel words 64 and 68 at `at` when the format flags say they
// follow; the offset after them.
std::size_t TakeChannelWords(const TraceObject* o, TraceRecord* out, const Stored& s, std::size_t at) {
  if (!WordsFollow(o)) return at;
  out->formatWord64 = s.U32(at);
  out->formatWord68 = s.U32(at + 4);
  return at + 8;
}

// Variant 0 holds two forms.  This system writes its bus records as time,
// address, data word and control bytes 0 to 3 (20 bytes; shorter records
// hold addresses only).  The older analyzer form is read only; it is
// recognised by its size, which follows from the object's flags and is
// never one this system writes (15 bytes, 8 more with the channel words,
// 7 with the timestamp, 8 with the prestore word).
std::size_t OlderFormSize(const TraceObject* o) {
  return 15 + (WordsFollow(o) ? 8 : 0) + (o->hasTimestamps ? 7 : 0) + (o->hasExtraWord ? 8 : 0);
}

void UnpackOlderV0(const TraceObject* o, TraceRecord* out, const Stored& s) {
  out->control[0] = s.B(0);
  out->control[1] = s.B(1);
  out->address = (static_cast<std::uint32_t>(s.B(2)) << 16) | (static_cast<std::uint32_t>(s.B(3)) << 8) | s.B(4);
  out->data[0] = s.B(5);
  out->data[1] = s.B(6);
  out->control[2] = s.B(7);
  out->control[3] = s.B(8);
  out->control[4] = s.B(9);
  out->control[6] = s.B(10);
  out->control[7] = s.B(11);
  out->control[5] = s.B(12);
  out->formatBytes[1] = s.B(13);
  out->formatBytes[0] = s.B(14);
  std::size_t at = TakeChannelWords(o, out, s, 15);
  if (o->hasTimestamps) {
    std::uint64_t t = 0;
    for (int i = 6; i >= 0; --i) t = (t << 8) | s.B(at + static_cast<std::size_t>(i));
    out->timestamp = static_cast<std::int64_t>(t);
    at += 7;
  } else {
    out->timestamp = kTraceTimeUnset;
  }
  SetExtra(o, out, s, at);
  CompleteCycle(out);
}

// Variants 1, 2 and 3 up to byte 24 and the channel words from 26.
std::size_t PackWide(const TraceObject* o, std::uint8_t* p, const TraceRecord& r, std::uint8_t laneByte) {
  StoreU32LE(p, r.address);
  std::memcpy(p + 4, r.data, 8);
  PutTime(o, p + 12, r);
  p[20] = r.control[0];
  p[21] = r.control[1];
  p[22] = r.control[5];
  p[23] = r.control[2];
  p[24] = r.control[4];
  p[25] = laneByte;
  std::size_t at = 26;
  if (WordsFollow(o)) {
    StoreU32LE(p + 26, r.formatWord64);
    StoreU32LE(p + 30, r.formatWord68);
    at = 34;
  }
  return PutExtra(o, p, r, at);
}

void UnpackWide(const TraceObject* o, TraceRecord* out, const Stored& s) {
  out->address = s.U32(0);
  s.Copy(out->data, 4, 8);
  out->dataCopy[0] = s.U32(4);
  out->dataCopy[1] = s.U32(8);
  SetTime(o, out, s.U64(12));
  out->control[0] = s.B(20);
  out->control[1] = s.B(21);
  out->control[5] = s.B(22);
  out->control[2] = s.B(23);
  out->control[4] = s.B(24);
  SetExtra(o, out, s, TakeChannelWords(o, out, s, 26));
}

// Variants 4, 5, 7 and the others begin with the time and words 64 to 72.
void PutWords(const TraceObject* o, std::uint8_t* p, const TraceRecord& r) {
  PutTime(o, p, r);
  StoreU32LE(p + 8, r.formatWord64);
  StoreU32LE(p + 12, r.formatWord68);
  StoreU32LE(p + 16, r.formatWord72);
}

void TakeWords(const TraceObject* o, TraceRecord* out, const Stored& s) {
  SetTime(o, out, s.U64(0));
  out->formatWord64 = s.U32(8);
  out->formatWord68 = s.U32(12);
  out->formatWord72 = s.U32(16);
}

}  // namespace

// ---- Packing -------------------------------------------------------------------------------

std::size_t ANA_PackRecord(const TraceObject* o, std::uint8_t* p, const TraceRecord& r) {
  switch (o->recordFormat) {
    case 0:
      // This system's bus records (see UnpackOlderV0 for the form that is read only).
      PutTime(o, p, r);
      StoreU32LE(p + 8, r.address);
      std::memcpy(p + 12, r.data, 4);
      std::memcpy(p + 16, r.control, 4);
      return 20;
    case 1:
      return PackWide(o, p, r,
                      static_cast<std::uint8_t>((r.control[3] & 0xF) | ((~r.control[6] & 0xF) << 4)));
    case 2:
    case 3:
      return PackWide(o, p, r, r.control[3]);
    case 4:
      PutWords(o, p, r);
      p[20] = r.control[0];
      p[21] = r.control[1];
      return PutExtra(o, p, r, 22);
    case 5:
      PutWords(o, p, r);
      StoreU32LE(p + 20, r.formatWord80);
      StoreU32LE(p + 24, r.formatWord84);
      StoreU32LE(p + 28, r.formatWord88);
      p[32] = r.control[0];
      p[33] = r.control[1];
      return PutExtra(o, p, r, 34);
    case 7:
      PutWords(o, p, r);
      return PutExtra(o, p, r, 20);
    default:
      PutWords(o, p, r);
      StoreU16LE(p + 20, r.formatHalf76);
      p[22] = r.formatByte78;
      p[23] = r.control[0];
      p[24] = r.control[1];
      return PutExtra(o, p, r, 25);
  }
}

// ---- Unpacking -----------------------------------------------------------------------------

void ANA_UnpackRecordV0(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  if (s.size == OlderFormSize(o)) {
    UnpackOlderV0(o, out, s);
    return;
  }
  SetTime(o, out, s.U64(0));
  out->address = s.U32(8);
  s.Copy(out->data, 12, 4);
  s.Copy(out->control, 16, 4);
  if (s.size < 20) out->control[2] = 2;  // addresses only: program fetches
  CompleteCycle(out);
  if (s.size < 16) {
    // No data word stored: the opcode of the fetch is not known from the
    // record; the readers of the code take it from target memory.
    out->flags |= kRecordValueMissing;
    out->laneMask |= kLaneDataMissing;
  }
}

void ANA_UnpackRecordV1(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  UnpackWide(o, out, s);
  const std::uint8_t lanes = s.B(25);
  out->control[3] = static_cast<std::uint8_t>(lanes | 0xF0);
  out->control[6] = static_cast<std::uint8_t>((lanes >> 4) ^ 0xF);
  out->formatBytes[0] = static_cast<std::uint8_t>(out->control[4] >> 6);
  CompleteCycle(out);
}

void ANA_UnpackRecordV23(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  UnpackWide(o, out, s);
  out->control[3] = s.B(25);
  out->control[6] = 0;
  CompleteCycle(out);
}

void ANA_UnpackRecordV4(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  TakeWords(o, out, s);
  out->control[0] = s.B(20);
  out->control[1] = s.B(21);
}

void ANA_UnpackRecordV5(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  TakeWords(o, out, s);
  out->formatWord80 = s.U32(20);
  out->formatWord84 = s.U32(24);
  out->formatWord88 = s.U32(28);
  out->control[0] = s.B(32);
  out->control[1] = s.B(33);
}

void ANA_UnpackRecordV7(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  TakeWords(o, out, Of(o, stored));
}

void ANA_UnpackRecordOther(const TraceObject* o, TraceRecord* out, const std::uint8_t* stored) {
  const Stored s = Of(o, stored);
  TakeWords(o, out, s);
  out->formatHalf76 = static_cast<std::uint16_t>(s.B(20) | (s.B(21) << 8));
  out->formatByte78 = s.B(22);
  out->control[0] = s.B(23);
  out->control[1] = s.B(24);
  SetExtra(o, out, s, 25);
}

bool ANA_KnownRecordVariant(unsigned variant) { return variant <= 7 || variant == 9; }

// ---- Record-format word and time search ------------------------------------------------------

std::uint32_t ANA_SetRecordFormat(TraceObject*) {
  AnalyzerControl& c = ANA_Control();
  std::uint32_t word = 0;
  if (c.dataTrace) {
    switch (EMU_SystemConfig().dtm) {
      case 2:
      case 6: word = 0x1020; break;
      case 3:
      case 7: word = 0x1000; break;
      case 1:
      case 4:
      case 5: word = 0x1040; break;
      default: word = 0x1060; break;
    }
  }
  c.recordFormat = word;
  return word;
}

int ANA_RecordAtTime(TraceObject* object, std::int64_t time, std::int32_t* out, int flags) {
  return ANA_FindRecordByTime(object, time, out, static_cast<std::uint32_t>(flags));
}

// ---- Record decoders -----------------------------------------------------------------------

void ANA_MinimalDecoder(TraceObject*, std::int32_t, TraceRecord* out) {
  out->control[0] = 1;
  out->control[1] = 0x6F;
  out->objectFlags = 0;
}

void ANA_DefaultRecordDecoder(TraceObject* object, std::int32_t record, TraceRecord* out) {
  ANA_MinimalDecoder(object, record, out);
  out->flags = 0x40008;
  out->laneMask = 0;
  out->width = 0;
  out->formatBytes[0] = 0;
}

// ---- Configuration of the Ombrelquin and QORN analyzers -----------------------------------------

int ANA_BuildConfiguration(EmuMessage* m) {
  AnalyzerControl& c = ANA_Control();
  const AnalyzerTraceState& a = ANA_Analyzer();
  const AnalyzerSettings& s = ANA_Settings();
  const TrBusState& bus = EMU_TrBus();
  std::uint8_t* b = m->bytes;
  std::memset(b + 16, 0, 16);
  const int state = a.state & 0xF;
  b[17] = (state == 1 || state == 3) ? 1 : 0;
  b[18] = static_cast<std::uint8_t>(a.mode == 4 ? 3 : a.mode);
  b[19] = s.slave;
  b[20] = c.diagSelective ? 1 : 0;
  b[21] = c.flowMode != 0 ? 1 : 0;
  b[22] = s.prestore;
  b[23] = s.postTrace;
  b[24] = (s.autoArm && state != 4 && c.hardwareSwitched) ? 1 : 0;
  b[26] = state != 4 ? 1 : 0;
  const std::int32_t perSample = std::max(c.recordsPerSample, 1);
  const std::int32_t samples = a.depth / perSample;
  m->SetWord(28, static_cast<std::uint32_t>(samples));
  if (ANA_Hardware().qorn) return 32;
  std::memset(b + 32, 0, 10);
  std::int32_t delay = std::max(s.delay, 0) / perSample;
  delay = std::max(std::min(delay, samples - 1), 0);
  m->SetWord(32, static_cast<std::uint32_t>(delay));
  c.delaySent = delay;
  const auto signal = [&](TrBusSignal x) { return bus.signals[static_cast<int>(x)]; };
  b[36] = signal(TrBusSignal::SetABreak);
  b[37] = signal(TrBusSignal::SetATrigger);
  b[38] = signal(TrBusSignal::OutABreak);
  b[39] = signal(TrBusSignal::OutATrigger);
  return 42;
}

int ANA_SendConfiguration(int clear) {
  AnalyzerControl& c = ANA_Control();
  ANA_SetRecordFormat(&ANA_Source());
  c.qornRecordLength = ANA_QornPortFormat() ? 32 : 24;
  if (ANA_Settings().prestore) c.qornRecordLength += 8;
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(0);
  const int length = ANA_BuildConfiguration(m);
  m->bytes[16] = static_cast<std::uint8_t>(clear);
  return EMU_ExecuteAuxMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize), 16);
}
