// UART lines for the measure statistic: a line as its edges (times in ns,
// whole multiples of 5 so that they are whole trace time units), the frames
// that sigrok-cli's uart decoder reports for it (read from its output or
// from the fixture uart_sigrok.txt, see fixtures/make_uart_sigrok.py), a
// channel trace written from the edges (the line on one channel of the
// direct channel format), and what the decoder's frames say the measure
// statistic must find: the bit time, the sampled bits, the low and high
// phases and the periods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "trace/stat/statmeasure.h"

namespace uartline {

// ns to trace time units (12.8 a ns).
inline std::int64_t Units(std::int64_t ns) { return ns * 128 / 10; }

struct Frame {
  std::int64_t startFrom = 0, startTo = 0;  // the start bit's samples
  std::string bits;                         // the 8 data bits in line order
  std::int64_t stopFrom = -1, stopTo = -1;  // the stop bit's samples (-1: none)
  int byte = -1;
};

struct Line {
  std::string name;
  std::int64_t bitNs = 0, endNs = 0;
  std::int64_t jitterNs = 0;
  std::vector<std::pair<std::int64_t, int>> edges;  // time, level; the first at 0
  std::vector<Frame> frames;                        // of the decoder
};

// Idle 3 bits, per byte a start bit, 8 data bits LSB first, a stop bit and
// the idle bits of the cycle of idles, 2 idle bits at the end; each edge
// moved by up to jitter ns (steps of 5 ns).
inline Line MakeLine(const std::string& name, std::int64_t bitNs, const std::vector<int>& bytes,
                     const std::vector<int>& idles, std::int64_t jitterNs, unsigned seed) {
  std::vector<int> bits = {1, 1, 1};
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((bytes[n] >> i) & 1);
    bits.push_back(1);
    bits.insert(bits.end(), static_cast<std::size_t>(idles[n % idles.size()]), 1);
  }
  bits.insert(bits.end(), 2, 1);
  Line l;
  l.name = name;
  l.bitNs = bitNs;
  l.jitterNs = jitterNs;
  l.endNs = static_cast<std::int64_t>(bits.size()) * bitNs;
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> shift(-jitterNs / 5, jitterNs / 5);
  l.edges.emplace_back(0, 1);
  for (std::size_t i = 1; i < bits.size(); ++i)
    if (bits[i] != bits[i - 1])
      l.edges.emplace_back(static_cast<std::int64_t>(i) * bitNs + (jitterNs ? 5 * shift(random) : 0), bits[i]);
  return l;
}

inline std::string Vcd(const Line& l) {
  std::ostringstream out;
  out << "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! rx $end\n$upscope $end\n$enddefinitions $end\n";
  for (const auto& [time, level] : l.edges) out << "#" << time << "\n" << level << "!\n";
  out << "#" << l.endNs << "\n1!\n";
  return out.str();
}

inline bool Span(const std::string& text, std::int64_t* from, std::int64_t* to) {
  std::istringstream in(text);
  char dash = 0;
  return static_cast<bool>(in >> *from >> dash >> *to) && dash == '-';
}

// The frames of the decoder's output with sample numbers ("<from>-<to>
// uart-1: <annotation>" per line).
inline std::vector<Frame> ParseSigrok(const std::string& output) {
  std::vector<Frame> frames;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" uart-1: ");
    if (at == std::string::npos) continue;
    const std::string label = line.substr(at + 9);
    std::int64_t from = 0, to = 0;
    if (!Span(line.substr(0, at), &from, &to)) continue;
    if (label == "Start bit") {
      frames.push_back(Frame{from, to, "", -1, -1, -1});
    } else if (frames.empty()) {
      continue;
    } else if ((label == "0" || label == "1") && frames.back().bits.size() < 8) {
      frames.back().bits += label;
    } else if (label == "Stop bit") {
      frames.back().stopFrom = from;
      frames.back().stopTo = to;
    } else if (label.size() == 2 && frames.back().byte < 0) {
      frames.back().byte = std::stoi(label, nullptr, 16);
    }
  }
  return frames;
}

// The lines of the fixture file.
inline std::vector<Line> ReadFixture(const std::string& path) {
  std::vector<Line> lines;
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    std::string kind;
    words >> kind;
    if (kind == "case") {
      Line l;
      words >> l.name >> l.bitNs >> l.endNs >> l.jitterNs;
      lines.push_back(l);
    } else if (kind == "edges" && !lines.empty()) {
      std::int64_t time = 0;
      char colon = 0;
      int level = 0;
      while (words >> time >> colon >> level) lines.back().edges.emplace_back(time, level);
    } else if (kind == "frame" && !lines.empty()) {
      std::string start, bits, stop, byte;
      words >> start >> bits >> stop >> byte;
      Frame f;
      Span(start, &f.startFrom, &f.startTo);
      f.bits = bits;
      Span(stop, &f.stopFrom, &f.stopTo);
      f.byte = std::stoi(byte, nullptr, 16);
      lines.back().frames.push_back(f);
    }
  }
  return lines;
}

// ---- The channel trace -------------------------------------------------------------------------

inline constexpr int kChannel = 5;

// One record at the start, one per edge and one at the end, in the direct
// channel format (the channels straight from the channel area).
struct ChannelTrace {
  TraceSource object;
  TraceObject* slot = &object;
  std::vector<TraceRecord> records;
  // The read of record failAt that answers the error 7 (1 the first, 2 the
  // second ...; 0 none).
  std::int32_t failAt = -1;
  int failingRead = 0;
  int readsOfFailAt = 0;

  explicit ChannelTrace(const Line& l) {
    const auto record = [&](std::int64_t ns, int level) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.timestamp = Units(ns);
      r.objectFlags = 10;
      r.formatWord64 = static_cast<std::uint64_t>(level) << kChannel;
      records.push_back(r);
    };
    for (const auto& [time, level] : l.edges) record(time, level);
    record(l.endNs, 1);
    ANA_InitObject(&object);
    object.backEndPointers[0] = this;
    object.readFn = &Read;
    object.stateFn = [](TraceObject*, const void*) { return 1; };
    object.hasTimestamps = 1;
    object.recordCount = static_cast<std::int32_t>(records.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = records.front().timestamp;
    *object.lastTime = records.back().timestamp;
  }
  ChannelTrace(const ChannelTrace&) = delete;
  ChannelTrace& operator=(const ChannelTrace&) = delete;

  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<ChannelTrace*>(o->backEndPointers[0]);
    if (n < 0 || static_cast<std::size_t>(n) >= self.records.size()) return 0x400;
    if (n == self.failAt && ++self.readsOfFailAt == self.failingRead) return 7;
    *out = self.records[static_cast<std::size_t>(n)];
    return 0;
  }
};

inline std::int64_t ChannelLevel(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object);
}

// The channel as a list item of one bit.
inline ListItem ChannelItem() {
  ListItem item;
  item.byteCount = 0;
  item.byteIndex = kItemByChannel;
  item.channel = kChannel;
  item.value = &ChannelLevel;
  return item;
}

// Both passes over the whole trace.
inline MeasureState Measure(ChannelTrace& trace) {
  MeasureState s;
  s.item = ChannelItem();
  s.name = "P.5";
  s.slot = &trace.slot;
  STAT_MeasureSetRange(s, true);
  std::int32_t out = 0;
  for (int n = 0; n < 100000 && STAT_MeasureStep(s, &out) == 0 && s.error == 0; ++n) {
  }
  s.slot = nullptr;
  return s;
}

// ---- What the decoder's frames say -----------------------------------------------------------

struct Expected {
  std::int64_t bitTime = 0;   // trace units
  std::vector<int> bits;      // the line's bits from its start, at most 256
  std::vector<int> bytes;     // of the frames wholly inside those bits
  // The levels of the line as the decoder saw them: the changes (the first
  // record at 0 counts as one), the low and high phases and the periods.
  std::vector<std::pair<std::int64_t, int>> changes;
  MeasureStats low, high, period;
};

inline std::int64_t Whole(std::int64_t t, std::int64_t bit) { return (t + bit / 2) / bit; }

inline Expected FromFrames(const Line& l) {
  Expected e;
  if (l.frames.empty()) return e;
  const std::int64_t w = l.frames.front().startTo - l.frames.front().startFrom;
  e.bitTime = Units(w);
  // Idle before the first start bit, the frames with the idle between them,
  // the idle after the last stop bit; every bit where the decoder put it.
  std::vector<std::pair<std::int64_t, int>> timed;  // start time, level
  std::vector<int> bits(static_cast<std::size_t>(Whole(l.frames.front().startFrom, w)), 1);
  std::int64_t after = 0;  // the end of the last stop bit
  std::size_t whole = 0;   // frames wholly inside the bits
  for (std::size_t n = 0; n < l.frames.size(); ++n) {
    const Frame& f = l.frames[n];
    if (n > 0) bits.insert(bits.end(), static_cast<std::size_t>(Whole(f.startFrom - after, w)), 1);
    timed.emplace_back(f.startFrom, 0);
    bits.push_back(0);
    for (std::size_t k = 0; k < f.bits.size(); ++k) {
      bits.push_back(f.bits[k] - '0');
      timed.emplace_back(f.startFrom + static_cast<std::int64_t>(k + 1) * w, f.bits[k] - '0');
    }
    timed.emplace_back(f.stopFrom, 1);
    bits.push_back(1);
    if (bits.size() <= static_cast<std::size_t>(kMeasureMaxBits)) whole = n + 1;
    after = f.stopTo;
  }
  bits.insert(bits.end(), static_cast<std::size_t>(Whole(l.endNs - after, w)), 1);
  if (bits.size() > static_cast<std::size_t>(kMeasureMaxBits)) bits.resize(kMeasureMaxBits);
  e.bits = bits;
  for (std::size_t n = 0; n < whole; ++n) e.bytes.push_back(l.frames[n].byte);
  e.changes.emplace_back(0, 1);
  for (const auto& [time, level] : timed)
    if (level != e.changes.back().second) e.changes.emplace_back(Units(time), level);
  // The first real change ends the lead; each later one ends a phase, low
  // when the line rises, high when it falls.  Periods from the first record
  // to every second change.
  for (std::size_t i = 2; i < e.changes.size(); ++i)
    (e.changes[i].second ? e.low : e.high).Add(e.changes[i].first - e.changes[i - 1].first);
  for (std::size_t i = 2; i < e.changes.size(); i += 2) e.period.Add(e.changes[i].first - e.changes[i - 2].first);
  return e;
}

inline std::vector<int> Bits(const MeasureState& s) {
  return std::vector<int>(s.bits.begin(), s.bits.begin() + s.bitLength);
}

// The frames in a bit sequence: after idle 1s a start bit 0, 8 data bits
// LSB first and a stop bit 1.
inline std::vector<int> Bytes(const std::vector<int>& bits) {
  std::vector<int> bytes;
  std::size_t i = 0;
  for (;;) {
    while (i < bits.size() && bits[i] != 0) ++i;
    if (i + 9 >= bits.size() || bits[i + 9] != 1) break;
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte |= bits[i + 1 + static_cast<std::size_t>(k)] << k;
    bytes.push_back(byte);
    i += 10;
  }
  return bytes;
}

}  // namespace uartline
