// The system-trace port: the decoders of its XTIv2/SDTI and STP sample
// streams, the reader of the system-trace views and the back-end settings
// that both read.
//
// The port records one sample per record: 0-15 a data sample, 16 or more a
// record without data.  A nibble is one data sample at width 4, the low two
// bits of two at width 2 or bit 0 of four at width 1 (first sample in the
// high bits).  The decoders run inside the flow cache's fill of a block and
// keep everything they need to continue in the 18-word decoder state, so
// decoding may resume at any block boundary.
#include <algorithm>
#include <array>
#include <cstdint>

#include "emu/emubpmap.h"
#include "emu/emucore.h"
#include "trace/flow/flowview.h"
#include "trace/flow/systraceformats.h"
#include "trace/stm.h"

using namespace systrace;

// ---- Settings ----------------------------------------------------------------------------

namespace {
constexpr int kModeAuto = -1;
constexpr int kModeRaw = 1;
constexpr int kModeXti = 2;
constexpr int kModeStp = 4;
constexpr std::int64_t kUnitsPerSecond = 12800000000LL;
}  // namespace

SystraceSettings& SYSTRACE_Settings() {
  static SystraceSettings settings;
  return settings;
}

int SYSTRACE_DecodeMode() {
  const SystraceSettings& s = SYSTRACE_Settings();
  if (s.decodeMode != kModeAuto) return s.decodeMode;
  return s.detectedMode >= 0 ? s.detectedMode : kModeRaw;
}

// The port size is the back-end's: its decode configuration sets it from
// the user's port size, or in AUTO from the port kind (the module's port
// width for SDTI, else 4).
int SYSTRACE_SampleWidth() { return SYSTRACE_Settings().sampleWidth; }

std::int64_t SYSTRACE_ClockPeriod() {
  const std::uint64_t hz = SYSTRACE_Settings().traceClock;
  return hz ? kUnitsPerSecond / static_cast<std::int64_t>(hz) : 0;
}

std::int64_t WX_StpTimeDivisor() { return SYSTRACE_Settings().stpTimeDivisor; }

// ---- Reading the sample stream -----------------------------------------------------------

namespace {

// The cells of the view with a cursor on one block: the block lookup runs
// only when a record leaves the block at hand.
class CellCursor {
 public:
  CellCursor(TraceObject* view, const FlowViewCache& cache) : view_(view), mask_(cache.blockMask) {}
  // The cell of record r, null beyond the records of the view.
  FlowCell* At(std::int32_t r) {
    if (base_ && r >= start_ && r < start_ + valid_) return base_ + (r - start_);
    std::int32_t count = 0;
    FlowCell* base = ANA_GetFlowBlock(view_, r, &count);
    if (!base || count <= 0) return nullptr;
    base_ = base;
    start_ = r & ~mask_;
    valid_ = count;
    return r - start_ < valid_ ? base_ + (r - start_) : nullptr;
  }

 private:
  TraceObject* view_;
  std::int32_t mask_;
  FlowCell* base_ = nullptr;
  std::int32_t start_ = 0;
  std::int32_t valid_ = 0;
};

// The cells of blocks that are already decoded (or being decoded), for the
// walks of the STP decoder that must not load blocks.
class DecodedCells {
 public:
  DecodedCells(TraceObject* view, const FlowViewCache& cache) : view_(view), mask_(cache.blockMask) {}
  FlowCell* At(std::int32_t r) {
    const std::int32_t start = r & ~mask_;
    if (!base_ || start != start_) {
      std::int32_t count = 0;
      base_ = ANA_FlowBlockBaseValid(view_, r, &count);
      start_ = start;
      valid_ = base_ ? count : 0;
    }
    return base_ && r - start_ < valid_ ? base_ + (r & mask_) : nullptr;
  }

 private:
  TraceObject* view_;
  std::int32_t mask_;
  FlowCell* base_ = nullptr;
  std::int32_t start_ = -1;
  std::int32_t valid_ = 0;
};

void SetTime(FlowCell& c, std::uint64_t time) {
  c.timeLow = static_cast<std::uint32_t>(time);
  c.timeHigh = static_cast<std::uint32_t>(time >> 32);
}

std::uint64_t StateTime(const FlowDecoderState& s) {
  return std::uint64_t{s.word[16]} | std::uint64_t{s.word[17]} << 32;
}

void SetStateTime(FlowDecoderState& s, std::uint64_t time) {
  s.word[16] = static_cast<std::uint32_t>(time);
  s.word[17] = static_cast<std::uint32_t>(time >> 32);
}

// The capture time of a view record (and its port sample) from the source.
std::int64_t SourceTime(TraceObject* parent, std::int32_t r, std::uint32_t* sample = nullptr) {
  TraceRecord rec;
  TRACE_ClearRecord(rec);
  parent->readFn(parent, parent->First() + r, &rec, sample ? 10u : kTraceReadTime);
  if (sample) *sample = rec.pad112[1];
  return rec.timestamp;
}

int NormalWidth(int width) { return width == 4 || width == 2 ? width : 1; }

enum class Read { Ok, Broken, End };

// Assembles nibbles from the samples at a width; every record it consumes
// gets the stamp (cell word 2 and the timestamp) current at that moment.
class NibbleReader {
 public:
  NibbleReader(CellCursor& cells, int width, std::int32_t pos) : cells_(cells), width_(width), pos_(pos) {}

  std::uint32_t stampWord = 0;
  std::uint64_t stampTime = 0;
  // Records from here on lie in the next block: the first stamp time given
  // there and the first record whose stamp time differs from it are noted.
  std::int32_t crossAt = 0x7FFFFFFF;
  std::uint64_t crossTime = 0;
  std::int32_t changeAt = -1;

  Read status() const { return status_; }
  bool ok() const { return status_ == Read::Ok; }
  // The next record to read.
  std::int32_t pos() const { return pos_; }
  // The record at which the stream broke.
  std::int32_t brokenAt() const { return brokenAt_; }

  std::uint32_t Nibble() {
    if (!ok()) return 0;
    const int per = width_ == 4 ? 1 : width_ == 2 ? 2 : 4;
    const std::uint32_t bits = width_ == 4 ? 0xF : width_ == 2 ? 0x3 : 0x1;
    std::uint32_t value = 0;
    int got = 0, seen = 0, empty = 0;
    for (;;) {
      FlowCell* c = cells_.At(pos_);
      if (!c) {
        status_ = Read::End;
        return 0;
      }
      const bool data = c->raw < kNoDataSample;
      if (width_ == 4 ? !data && ++empty > kNibbleRecordBound : seen >= kNibbleRecordBound) {
        status_ = Read::Broken;
        brokenAt_ = pos_;
        return 0;
      }
      ++seen;
      c->runAddress = stampWord;
      SetTime(*c, stampTime);
      if (pos_ == crossAt) crossTime = stampTime;
      else if (pos_ > crossAt && changeAt < 0 && stampTime != crossTime) changeAt = pos_;
      ++pos_;
      if (!data) continue;
      value = value << (width_ == 4 ? 4 : width_ == 2 ? 2 : 1) | (c->raw & bits);
      if (++got == per) return value;
    }
  }
  // n nibbles, first most significant.
  std::uint64_t Value(int nibbles) {
    std::uint64_t v = 0;
    for (int i = 0; i < nibbles && ok(); ++i) v = v << 4 | Nibble();
    return v;
  }
  std::uint32_t Byte() { return static_cast<std::uint32_t>(Value(2)); }
  // Passes over one record without data between elements.
  void Skip() { ++pos_; }
  // A problem found at the last record read (an invalid code).
  void Invalid() {
    status_ = Read::Broken;
    brokenAt_ = pos_ - 1;
  }

 private:
  CellCursor& cells_;
  int width_;
  std::int32_t pos_;
  std::int32_t brokenAt_ = -1;
  Read status_ = Read::Ok;
};

// The records of an element that crossed into the next block were stamped
// there by the call that decoded the element.  When that block's cells are
// filled again (its entry was taken for another block), the call that
// decodes it stamps them again from what the state keeps: words 8-13 and,
// for STP, word 3.
constexpr std::uint32_t kCrossing = 0x1;      // word 8: an element crossed the limit
constexpr std::uint32_t kCrossLatency = 0x2;  // STP: its last record got the latency count

struct Crossing {
  bool present = false;
  std::uint32_t word = 0;       // stamp word of its records
  std::int32_t changeAt = 0;    // records from here on have the time after the element
  std::uint64_t time = 0;       // the stamp time before
  std::int32_t end = 0;         // the record after the last one it consumed
  std::int32_t errorAt = -1;    // a decoding error marked there
  bool latency = false;
};

void SaveCrossing(FlowDecoderState& st, const Crossing& c) {
  st.word[8] = c.present ? kCrossing | (c.latency ? kCrossLatency : 0) : 0;
  st.word[3] = c.word;
  st.word[9] = static_cast<std::uint32_t>(c.changeAt);
  st.word[10] = static_cast<std::uint32_t>(c.time);
  st.word[11] = static_cast<std::uint32_t>(c.time >> 32);
  st.word[12] = static_cast<std::uint32_t>(c.end);
  st.word[13] = static_cast<std::uint32_t>(c.errorAt + 1);
}

// Spreads a latency count over the records before the last one of a
// timestamped packet, from last - 1 down to stop (not below it): a gap of
// k port clocks between records takes k - 1 from the count.  The walk ends
// at the packet's first record (mark 0x100), or where the count or the
// time difference runs out; at a cell that at() does not give it ORs the
// unresolved nibble.
template <class CellAt>
void SpreadLatency(TraceObject* parent, CellAt at, std::int32_t last, std::int32_t stop, std::int64_t latency,
                   std::int64_t period, std::uint32_t* unresolved) {
  std::int64_t later = SourceTime(parent, last);
  for (std::int32_t r = last - 1; r >= stop; --r) {
    FlowCell* b = at(r);
    if (!b) {
      *unresolved |= kStpNeedMaster;
      return;
    }
    const std::int64_t t = SourceTime(parent, r);
    const std::int64_t diff = later - t;
    if (diff < 0 || diff > 0xFFFFFFFFll) return;
    const std::int64_t k = (diff + period / 2) / period;
    if (k > 1) {
      latency -= k - 1;
      if (latency < 1) return;
    }
    SetTime(*b, static_cast<std::uint64_t>(latency));
    later = t;
    if (b->flags & kStpMarkTimestamped) return;
  }
}

// Stamps the records of the block that the element of the previous call
// consumed there again.
void Restamp(FlowDecoderState& st, CellCursor& cells, TraceObject* parent, std::int32_t blockStart,
             std::int64_t period) {
  if (!(st.word[8] & kCrossing)) return;
  const std::uint64_t after = StateTime(st);
  const std::uint64_t before = std::uint64_t{st.word[10]} | std::uint64_t{st.word[11]} << 32;
  const auto changeAt = static_cast<std::int32_t>(st.word[9]);
  const auto end = static_cast<std::int32_t>(st.word[12]);
  const std::int32_t errorAt = static_cast<std::int32_t>(st.word[13]) - 1;
  for (std::int32_t r = blockStart; r < end; ++r) {
    FlowCell* c = cells.At(r);
    if (!c) break;
    c->runAddress = st.word[3];
    SetTime(*c, r >= changeAt ? after : before);
  }
  if (errorAt >= blockStart)
    if (FlowCell* c = cells.At(errorAt)) c->flags |= kCellError;
  if ((st.word[8] & kCrossLatency) && end - 1 >= blockStart) {
    if (FlowCell* c = cells.At(end - 1)) SetTime(*c, after);
    if (static_cast<std::int64_t>(after) > static_cast<std::int64_t>(before)) {
      std::uint32_t ignored = 0;
      SpreadLatency(parent, [&](std::int32_t r) { return cells.At(r); }, end - 1, blockStart,
                    static_cast<std::int64_t>(after), period, &ignored);
    }
  }
  st.word[8] = 0;
}

// What both decoders take from the view on entry: its cache, its source,
// the first record of the block being decoded, the limit within the
// records, the sample width.
struct StreamFrame {
  FlowViewCache* cache = nullptr;
  TraceObject* parent = nullptr;
  std::int32_t blockStart = 0;
  std::int32_t limit = 0;
  int width = 4;
};

bool OpenStream(TraceObject* view, std::int32_t limit, StreamFrame* f) {
  f->cache = ANA_FlowCacheOf(view);
  f->parent = view->parent;
  if (!f->cache || !f->parent) return false;
  f->blockStart = limit > 0 ? (limit - 1) & ~f->cache->blockMask : 0;
  f->limit = std::min(limit, f->cache->recordCount);
  f->width = NormalWidth(SYSTRACE_Settings().sampleWidth);
  return true;
}

}  // namespace

// ---- XTIv2 and SDTI ----------------------------------------------------------------------

std::int32_t ANA_DecodeXtiStream(TraceObject* view, FlowDecoderState* state, std::int32_t blockEnd) {
  StreamFrame f;
  if (!OpenStream(view, blockEnd, &f)) return 0;
  TraceObject* parent = f.parent;
  const std::int32_t limit = f.limit;
  const int width = f.width;
  auto& w = state->word;
  std::uint32_t mode = w[0];
  std::uint32_t unresolved = w[1];
  std::int32_t rec = w[2];
  std::uint32_t io = w[6];
  std::uint32_t channel = w[7];
  std::uint64_t time = StateTime(*state);
  const std::int64_t syncTime = STM_Settings().syncTime;
  CellCursor cells(view, *f.cache);
  Restamp(*state, cells, parent, f.blockStart, 0);
  std::int32_t errors = 0;
  Crossing crossing;

  const auto store = [&] {
    w[0] = mode;
    w[1] = unresolved;
    w[2] = static_cast<std::uint32_t>(rec);
    w[6] = io;
    w[7] = channel;
    SetStateTime(*state, time);
    SaveCrossing(*state, crossing);
    return errors;
  };

  while (rec < limit) {
    if (!(mode & kXtiSynchronised)) {
      // A gap of at least the sync time between records four apart.
      std::int32_t r = rec & ~3;
      std::int64_t before = SourceTime(parent, r);
      for (;;) {
        r += 4;
        if (r >= limit) {
          // Resume with the last record whose time was compared, so that a
          // gap across the block boundary is still found.
          rec = r - 4;
          return store();
        }
        const std::int64_t t = SourceTime(parent, r);
        const bool gap = t - before >= syncTime;
        before = t;
        if (gap) break;
      }
      mode = kXtiSynchronised;
      rec = r;
    }

    FlowCell* c = cells.At(rec);
    if (!c) break;
    c->runAddress = 0;
    SetTime(*c, time);
    if (c->raw >= kNoDataSample) {
      ++rec;
      continue;
    }

    // A message begins here.
    const std::int32_t first = rec;
    const std::uint32_t mode0 = mode, io0 = io, channel0 = channel;
    const std::uint64_t time0 = time;
    NibbleReader rd(cells, width, rec);
    rd.stampTime = time;
    rd.crossAt = limit;
    const std::uint32_t header = rd.Byte();
    const std::uint32_t h = header >> 4, l = header & 0xF;
    const XtiForm form = kXtiHeaders[h].form;
    int bytes = XtiPayloadBytes(static_cast<std::uint8_t>(header));
    bool io_form = false;
    if (rd.ok()) {
      switch (form) {
        case XtiForm::Invalid:
          rd.Invalid();
          break;
        case XtiForm::ChannelTime:
        case XtiForm::Channel:
          if (bytes == 0) {
            rd.Invalid();
            break;
          }
          if (form == XtiForm::ChannelTime) {
            const std::uint32_t t = rd.Nibble();
            if (!rd.ok()) break;
            time += (l & 3) * 16 + t;
            rd.stampTime = time;
          }
          if (l & kXtiChannelGiven) {
            const std::uint32_t ch = rd.Byte();
            if (!rd.ok()) break;
            channel = ch;
            mode |= kXtiChannelSet;
          }
          break;
        case XtiForm::IoRead:
        case XtiForm::IoWrite: {
          io_form = true;
          if (bytes == 0) {
            rd.Invalid();
            break;
          }
          const std::uint32_t x = rd.Nibble();
          if (!rd.ok()) break;
          if (!(x & kXtiNoTimestamp)) {
            const std::uint32_t t = rd.Nibble();
            if (!rd.ok()) break;
            time += (x & 3) * 16 + t;
            rd.stampTime = time;
          }
          const int n = static_cast<int>((l >> 1) & 3);
          if (n) {
            const auto address = static_cast<std::uint32_t>(rd.Value(2 * n));
            if (!rd.ok()) break;
            io = address;
            mode |= kXtiIoSet;
          }
          break;
        }
        case XtiForm::Control: {
          bytes = 0;
          const int increment = kXtiControl[l];
          if (increment < 0) {
            rd.Invalid();
            break;
          }
          if (increment) {
            const std::uint64_t t = rd.Value(2 * increment);
            if (!rd.ok()) break;
            time += t;
            rd.stampTime = time;
          }
          break;
        }
      }
    }
    std::uint32_t payload = 0;
    if (rd.ok() && bytes) payload = static_cast<std::uint32_t>(rd.Value(2 * bytes));

    if (rd.status() == Read::End) {
      // The records end inside the message: it stays undecoded and is read
      // again from its beginning when more records come.
      mode = mode0;
      io = io0;
      channel = channel0;
      time = time0;
      rec = first;
      return store();
    }
    const bool broken = rd.status() == Read::Broken;
    crossing = Crossing{};
    if (rd.pos() > limit || (broken && rd.brokenAt() >= limit))
      crossing = Crossing{true, 0, rd.changeAt < 0 ? rd.pos() : rd.changeAt, rd.crossTime, rd.pos(),
                          broken && rd.brokenAt() >= limit ? rd.brokenAt() : -1, false};
    if (broken) {
      if (FlowCell* bad = cells.At(rd.brokenAt())) bad->flags |= kCellError;
      ++errors;
      rec = rd.brokenAt() + 1;
      mode = kXtiBroken;
      continue;
    }
    rec = rd.pos();
    if (!bytes) continue;
    FlowCell* out = cells.At(first);
    if (!out) break;
    const std::uint32_t setBit = io_form ? kXtiIoSet : kXtiChannelSet;
    out->dataValue = payload;
    out->dataAccess = kXtiAccessWord;
    out->dataAddress = 4 * (io_form ? io : channel);
    out->width = static_cast<std::uint8_t>(h * 16 + static_cast<std::uint32_t>(bytes));
    if (mode & setBit) {
      out->flags |= kXtiMarkPayload | kXtiMarkAddress;
    } else {
      out->flags |= kXtiMarkPayload;
      unresolved |= io_form ? kXtiNeedIo : kXtiNeedChannel;
    }
  }
  return store();
}

// ---- STP ---------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kTrialStarts = 100;
constexpr std::int32_t kTrialRecords = 200;

// Parses packets by their lengths from record from on, over the trial span,
// without writing results (the cells read get timestamp 0 and word 2 = 0),
// noting the offsets from s at which packets begin.  False when the trial
// meets an invalid opcode, a broken nibble or the end of the records.
bool TrialParse(CellCursor& cells, int width, std::int32_t s, std::int32_t from,
                std::array<std::int32_t, kTrialRecords>& offsets, int* noted) {
  *noted = 0;
  NibbleReader rd(cells, width, from);
  while (rd.pos() < from + kTrialRecords) {
    FlowCell* c = cells.At(rd.pos());
    if (!c) return false;
    if (c->raw >= kNoDataSample) {
      c->runAddress = 0;
      SetTime(*c, 0);
      rd.Skip();
      continue;
    }
    const std::int32_t offset = rd.pos() - s;
    if (offset < kTrialRecords && *noted < kTrialRecords) offsets[static_cast<std::size_t>((*noted)++)] = offset;
    const StpPacket& p = kStpPackets[rd.Nibble()];
    if (!rd.ok()) return false;
    if (!p.valid) return false;
    rd.Value(StpPacketNibbles(p) - 1);
    if (!rd.ok()) return false;
  }
  return true;
}

}  // namespace

std::int32_t ANA_DecodeStpStream(TraceObject* view, FlowDecoderState* state, std::int32_t blockEnd) {
  StreamFrame f;
  if (!OpenStream(view, blockEnd, &f)) return 0;
  TraceObject* parent = f.parent;
  const std::int32_t limit = f.limit;
  const int width = f.width;
  auto& w = state->word;
  std::uint32_t mode = w[0];
  std::uint32_t unresolved = w[1];
  std::int32_t rec = w[2];
  std::uint32_t channelWord = w[4];
  const std::uint32_t access = w[5];
  std::uint64_t time = StateTime(*state);
  const int recordsPerNibble = width == 4 ? 1 : width == 2 ? 2 : 4;
  const StmSettings& stm = STM_Settings();
  const std::int64_t period = SYSTRACE_ClockPeriod();
  CellCursor cells(view, *f.cache);
  Restamp(*state, cells, parent, f.blockStart, period);
  std::int32_t errors = 0;
  Crossing crossing;

  const auto store = [&] {
    w[0] = mode;
    w[1] = unresolved;
    w[2] = static_cast<std::uint32_t>(rec);
    w[4] = channelWord;
    w[5] = access;
    SetStateTime(*state, time);
    SaveCrossing(*state, crossing);
    return errors;
  };

  if (!(mode & kStpSynchronised) && rec < limit) {
    const std::int32_t s = rec;
    const std::uint32_t zeroMask = (1u << width) - 1;
    const std::int64_t idle = STM_IdleBitCount();
    std::int64_t before = SourceTime(parent, s > 0 ? s - 1 : s);
    std::int64_t zeroBits = 0;
    int trials = 0;
    std::array<std::int32_t, kTrialRecords> votes{};
    std::array<std::int32_t, kTrialRecords> offsets{};
    std::int32_t at = -1;
    std::int32_t r = s;
    for (; r < limit; ++r) {
      std::uint32_t sample = 0;
      const std::int64_t t = SourceTime(parent, r, &sample);
      const bool data = sample < kNoDataSample;
      if (data) zeroBits = (sample & zeroMask) == 0 ? zeroBits + width : 0;
      const bool gap = t - before >= stm.syncTime;
      before = t;
      if (zeroBits > idle || gap) {
        at = r;
        break;
      }
      if (data && r - s < kTrialStarts) {
        int noted = 0;
        if (TrialParse(cells, width, s, r, offsets, &noted)) {
          ++trials;
          for (int i = 0; i < noted; ++i) ++votes[static_cast<std::size_t>(offsets[static_cast<std::size_t>(i)])];
        }
      }
    }
    if (at < 0 && trials > 0) {
      for (std::int32_t k = 0; k < kTrialRecords; ++k) {
        if (votes[static_cast<std::size_t>(k)] != trials) continue;
        if (s + k < r) at = s + k;
        break;
      }
    }
    if (at < 0) {
      rec = r;
      return store();
    }
    mode |= kStpSynchronised;
    time = 0;
    rec = at;
  }

  while (rec < limit) {
    FlowCell* c = cells.At(rec);
    if (!c) break;
    c->runAddress = channelWord;
    SetTime(*c, time);
    if (c->raw >= kNoDataSample) {
      ++rec;
      continue;
    }

    const std::int32_t first = rec;
    NibbleReader rd(cells, width, rec);
    rd.stampWord = channelWord;
    rd.stampTime = time;
    rd.crossAt = limit;
    const std::uint32_t opcode = rd.Nibble();
    const StpPacket& p = kStpPackets[opcode];
    if (rd.ok() && !p.valid) rd.Invalid();
    std::uint32_t value = 0, high = 0, count = 0;
    for (std::size_t i = 0; i < p.nibbles.size() && rd.ok() && p.nibbles[i]; ++i) {
      const auto v = static_cast<std::uint32_t>(rd.Value(p.nibbles[i]));
      switch (p.fields[i]) {
        case StpField::DataHigh: high = v; break;
        case StpField::Count: count = v; break;
        default: value = v; break;
      }
    }
    if (rd.status() == Read::End) {
      rec = first;
      return store();
    }
    const bool broken = rd.status() == Read::Broken;
    crossing = Crossing{};
    if (rd.pos() > limit || (broken && rd.brokenAt() >= limit))
      crossing = Crossing{true, channelWord, rd.pos(), time, rd.pos(),
                          broken && rd.brokenAt() >= limit ? rd.brokenAt() : -1, false};
    if (broken) {
      if (FlowCell* bad = cells.At(rd.brokenAt())) bad->flags |= kCellError;
      ++errors;
      rec = rd.brokenAt() + 1;
      mode &= ~kStpMasterBits;
      continue;
    }
    const std::int32_t last = rd.pos() - 1;
    rec = rd.pos();

    const bool masterSet = (mode & kStpMasterBits) != 0;
    const std::uint64_t timeBefore = time;
    if (opcode == kStpMaster) {
      channelWord = value << 8;
      mode = (mode & ~kStpMasterBits) | 1;
    } else if (opcode == kStpChannel && masterSet) {
      channelWord = (channelWord & ~0xFFu) | (value & 0xFF);
    }
    FlowCell* out = cells.At(first);
    if (!out) break;
    out->flags |= masterSet ? p.marksMaster : p.marksNoMaster;
    out->dataValue = value;
    out->dataHigh = high;
    out->width = p.sizeByte;
    if (opcode == kStpMaster) {
      out->runAddress = 0xFFFFFFFFu;
      out->runAccess = access;
    } else if (masterSet || opcode == kStpChannel) {
      out->runAddress = channelWord;
      out->runAccess = access;
    }
    if (opcode >= kStpOverflow && !masterSet) unresolved |= kStpNeedMaster;
    if (opcode == kStpNull) time = 0;
    if (!(p.marksMaster & kStpMarkTimestamped)) continue;

    // The timestamp count: the latency of the packet in port samples.
    if (!stm.timestamps || count == 0 || period == 0) {
      time = 0;
      SetTime(*out, 0);
      continue;
    }
    // Walk back over the packets before it, in blocks already decoded.
    DecodedCells decoded(view, *f.cache);
    std::int64_t latency = static_cast<std::int64_t>(StpPacketNibbles(p)) * recordsPerNibble;
    std::uint32_t n = count - 1;
    for (std::int32_t r = first - 1; r >= 0 && n > 0; --r) {
      const FlowCell* b = decoded.At(r);
      if (!b) {
        unresolved |= kStpNeedMaster;
        break;
      }
      if (b->flags & kStpMarkBegin) {
        latency += static_cast<std::int64_t>(b->flags & kStpMarkLength) * recordsPerNibble;
        --n;
      }
    }
    time = static_cast<std::uint64_t>(latency);
    crossing.latency = crossing.present;
    if (FlowCell* end = cells.At(last)) SetTime(*end, time);
    if (latency <= static_cast<std::int64_t>(timeBefore)) continue;
    // The packet's own records are at hand whichever block they lie in.
    SpreadLatency(
        parent, [&](std::int32_t r) { return r >= first ? cells.At(r) : decoded.At(r); }, last, 0, latency, period,
        &unresolved);
  }
  return store();
}

// ---- The system-trace views --------------------------------------------------------------

namespace {

// The cell of view record a when its block is final, else null.
const FlowCell* FinalCell(TraceObject* view, std::int32_t a) {
  const FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || a < 0 || a >= c->recordCount) return nullptr;
  const auto block = static_cast<std::size_t>(a >> c->shift);
  if (block >= c->blocks.size()) return nullptr;
  const FlowCacheEntry* e = c->blocks[block].entry;
  if (!e || e->status != kFlowEntryFinal || !e->cells) return nullptr;
  return e->cells + (a & c->blockMask);
}

// The cell of record a, decoding its block when needed: 0 with *cell set
// (null when the block did not become final), or the generator's result.
int DecodedCell(TraceObject* view, std::int32_t a, std::uint32_t mask, FlowStateInitFn init, FlowDecodeFn decode,
                const FlowCell** cell) {
  *cell = FinalCell(view, a);
  if (*cell) return 0;
  const FlowViewCache* c = ANA_FlowCacheOf(view);
  if (!c || a < 0 || a >= c->recordCount) return 0;
  if (const int rc = ANA_GenerateFlow(view, a, mask, init, decode, &ANA_CollectRecordByte)) return rc;
  *cell = FinalCell(view, a);
  return 0;
}

void PutLanes(TraceRecord& out, int offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int ANA_ReadSystemTraceView(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TraceObject* parent = view->parent;
  if (!parent || !parent->readFn) return 0;
  const int mode = SYSTRACE_DecodeMode();
  parent->readFn(parent, record, out, mask);
  if (mode < kModeXti || mode > kModeStp) return 0;
  const std::int32_t a = record - view->First();
  const FlowCell* cell = nullptr;

  if (mode != kModeStp) {
    if (!(mask & kTraceReadAddress)) {
      cell = FinalCell(view, a);
    } else if (const int rc = DecodedCell(view, a, mask, &ANA_InitXtiState, &ANA_DecodeXtiStream, &cell)) {
      return rc;
    }
    if (!cell) return 0;
    out->flowByte = static_cast<std::uint8_t>(cell->flags >> 24);
    if (cell->flags & kCellError) out->flags |= 0x200000;
    if (cell->flags & kXtiMarkPayload) {
      const int count = cell->width & 0xF;
      out->width = static_cast<std::uint8_t>(count);
      out->laneMask = (1u << count) - 1;
      out->flags = (out->flags & ~0x8008u) | 0x41u | ((static_cast<std::uint32_t>(cell->width >> 4) | 0x10u) << 8);
      // The payload's bytes in target order: least significant byte in
      // lane 0 on a little-endian target, most significant on a big-endian.
      const bool little = EMU_IsLittleEndian() != 0;
      for (int i = 0; i < 4; ++i) out->data[i] = 0;
      for (int i = 0; i < count && i < 4; ++i)
        out->data[i] = static_cast<std::uint8_t>(cell->dataValue >> (8 * (little ? i : count - 1 - i)));
      if (cell->flags & kXtiMarkAddress) {
        out->flags &= ~0x40000u;
        out->logicalAddress = AddressValue{cell->dataAddress, cell->dataAccess};
        out->addressValue = out->logicalAddress;
      }
      if (const std::uint32_t marks = EMU_BreakpointMarkMask()) {
        out->control[0] = static_cast<std::uint8_t>(out->control[0] & ~(marks >> 1));
        const std::uint32_t bp = EMU_GetBreakpointFlags(out->logicalAddress, static_cast<std::uint32_t>(count));
        out->control[0] = static_cast<std::uint8_t>(out->control[0] | ((bp >> 1) & 0x70));
      }
    }
    return 0;
  }

  if (const int rc = DecodedCell(view, a, mask, &ANA_InitStpState, &ANA_DecodeStpStream, &cell)) return rc;
  if (!cell) return 0;
  out->flowByte = static_cast<std::uint8_t>(cell->flags >> 24);
  if (static_cast<std::uint32_t>(out->timestamp >> 32) != 0x80000000u) {
    const std::int64_t latency =
        static_cast<std::int64_t>(std::uint64_t{cell->timeLow} | std::uint64_t{cell->timeHigh} << 32);
    out->timestamp -= latency * WX_StpTimeDivisor();
  }
  out->addressValue = AddressValue{cell->runAddress, cell->runAccess};
  if (cell->flags & kCellError) out->flags |= 0x200000;
  if (cell->flags & kStpMarkOverflow) out->flags |= 0x2000004;
  if (cell->flags & kStpMarkBegin) {
    out->flags |= ((static_cast<std::uint32_t>(cell->width >> 4)) | 0x20u) << 8;
    const int count = cell->width & 0xF;
    out->width = static_cast<std::uint8_t>(count);
    out->laneMask = (1u << count) - 1;
    if (cell->width) {
      out->flags = (out->flags & ~0x8008u) | 0x41u;
      PutLanes(*out, 0, cell->dataValue);
      PutLanes(*out, 4, cell->dataHigh);
      if (cell->flags & kStpMarkMasterSet) {
        out->flags &= ~0x40000u;
        out->logicalAddress = AddressValue{cell->runAddress, cell->runAccess};
      }
    }
  }
  return 0;
}
