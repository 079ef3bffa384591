// What a timing diagram over the ticker program's recording
// (fixtures/ticker/) must show, worked out from the records as the trace
// list prints them: the view after a zoom to a time range, the pixel
// column of a time, and for each pixel column of one row whether the row's
// value stays, changes once or changes more than once there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace timingexpect {

// One record of "WinPrint.Trace.List Address CYcle Data TIme.Zero".
struct Record {
  int number = 0;
  std::string access;  // "P" or "D"
  std::uint32_t address = 0;
  std::string cycle;   // "fetch", "wr-long" ...
  std::uint32_t data = 0;
  std::int64_t time = 0;  // trace time units (1/12.8 ns) from the zero point
};

// The rows "+00409*   D:00001050 wr-long 00000001   40.700us" of the list.
inline std::vector<Record> ParseList(const std::string& text) {
  std::vector<Record> records;
  const std::regex row(R"(([+-]\d+)\*\s+([A-Z]+):([0-9A-F]+) (\S+)\s+([0-9A-F]+)\s+(\d+)\.(\d{3})us)");
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
    const std::smatch& m = *it;
    Record r;
    r.number = std::stoi(m[1]);
    r.access = m[2];
    r.address = static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16));
    r.cycle = m[4];
    r.data = static_cast<std::uint32_t>(std::stoul(m[5], nullptr, 16));
    // Microseconds with three decimals: nanoseconds of 12.8 units each.
    const std::int64_t ns = std::stoll(m[6]) * 1000 + std::stoll(m[7]);
    r.time = ns * 64 / 5;
    records.push_back(r);
  }
  return records;
}

// A scale code 16e + m stands for (1 + m/16) x 2^e time units per pixel.
// The 16-fold time per pixel of a code.
inline std::int64_t PerPixel16(int code) {
  const int e = code >> 4, m = code & 15;
  const std::int64_t sixteenths = 16 + m;  // (1 + m/16) in sixteenths
  return e >= 4 ? (sixteenths * 16) << (e - 4) : (sixteenths * 16) >> (4 - e);
}

// The horizontal view of a chart: the scale code and the time at the left
// edge of its area.
struct View {
  int code = 0;
  std::int64_t left = 0;
  // The pixel column of a time: the time from the left edge divided by the
  // time per pixel, rounded down.
  std::int64_t Pixel(std::int64_t time) const {
    const std::int64_t d = time - left;
    const std::int64_t m = 16 + (code & 15);
    const std::int64_t scaled = d * 16 / m;  // truncates; the shift below rounds down
    return scaled >> (code >> 4);
  }
  // The time at the start of a pixel column.
  std::int64_t Time(std::int64_t x) const { return left + x * PerPixel16(code) / 16; }
};

// The zoom to a range over a chart area of the given width in pixels: the
// smallest code whose width spans the range, the range centred (the left
// edge not below 0).
inline View ZoomToRange(std::int64_t start, std::int64_t end, std::int64_t pixels) {
  const std::int64_t d = end > start ? end - start : start - end;
  View v;
  while (v.code < 639 && pixels * PerPixel16(v.code) / 16 < d) ++v.code;
  const std::int64_t span = pixels * PerPixel16(v.code) / 16;
  v.left = std::max<std::int64_t>(std::min(start, end) - (span - d) / 2, 0);
  return v;
}

// How one row looks in a pixel column.
enum class Mark {
  kNone,    // no record changes the row's value there
  kChange,  // its value changes once (an edge)
  kToggle,  // bits of its value change again (the toggle mark)
};

// The marks of the pixel columns [0, width) of the row whose value a record
// gives: the records of a column are folded in order; the bits that change
// after an earlier change in the same column make it a toggle.
inline std::vector<Mark> RowMarks(const std::vector<Record>& records, const View& view, int width,
                                  const std::function<std::uint32_t(const Record&)>& value) {
  std::vector<Mark> marks(static_cast<std::size_t>(std::max(width, 0)), Mark::kNone);
  std::uint32_t state = 0;
  bool haveState = false;
  std::int64_t column = -1;
  std::uint32_t changed = 0, toggled = 0;
  auto close = [&] {
    if (column < 0 || column >= width) return;
    Mark& m = marks[static_cast<std::size_t>(column)];
    m = toggled ? Mark::kToggle : changed ? Mark::kChange : Mark::kNone;
  };
  for (const Record& r : records) {
    const std::int64_t x = view.Pixel(r.time);
    const std::uint32_t v = value(r);
    if (x != column) {
      close();
      column = x;
      changed = toggled = 0;
    }
    if (haveState) {
      const std::uint32_t diff = v ^ state;
      toggled |= changed & diff;
      changed |= diff;
    }
    state = v;
    haveState = true;
  }
  close();
  return marks;
}

}  // namespace timingexpect
