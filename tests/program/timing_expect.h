// What a timing diagram over the ticker program's recording
// (fixtures/ticker/) must show, worked out from the records as the trace
// list prints them: the view after a zoom (to a range, to the whole trace,
// in by a factor of two), the pixel column of a time, for each pixel
// column of one row whether the row's value stays, changes once or changes
// more than once there, and which texts the row's bars may hold.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace timingexpect {

// The UART plug-in's timer expires every 400 cycles of the 10 MHz core
// clock; the analyzer keeps the first 2048 bus cycles from the program's
// start (Stack mode).
inline constexpr int kPeriodCycles = 400;
inline constexpr int kRecords = 2048;
// The variable ticks of ticker.elf.
inline constexpr std::uint32_t kTicks = 0x1050;

// The script lines that load the plug-in and the program and record.
inline std::string RecordingScript(const std::string& plugin, const std::string& program) {
  return "SYStem.Up\n"
         "Data.LOAD.Elf " + program + "\n"
         "SIM.LOAD " + plugin + " 0x100000 " + std::to_string(kPeriodCycles) + ".\n"
         "Register.Set PC 0\n"
         "Analyzer.SIZE " + std::to_string(kRecords) + ".\n"
         "Analyzer.Mode Stack\n"
         "Analyzer.Init\n"
         "Analyzer.Arm\n"
         "Go\n"
         "WAIT A.RECORDS()>=" + std::to_string(kRecords) + ". 20.s\n"
         "Break\n"
         "WAIT !STATE.RUN() 10.s\n";
}
// The recording of the ticker program (fixtures/ticker/) with the UART
// plug-in of the build.
inline std::string TickerRecordingScript() {
  return RecordingScript(std::string(KVN_BINARY_DIR) + "/tests/plugins/uartplugin.so",
                         std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ticker/ticker.elf");
}
// The line that prints every record for ParseList (into the print file).
inline const std::string kPrintRecords = "WinPrint.Trace.List Address CYcle Data TIme.Zero\n";

// The ticker's recording with the folder as the current one, then every
// record printed (into the print file there).
inline std::string PrintedTickerScript(const std::string& folder) {
  return "ChDir " + folder + "\n" + TickerRecordingScript() + kPrintRecords;
}
// The line that places the next window at the line `top` of the screen.
inline std::string WinPos(int top, int columns, int lines) {
  return "WinPOS 0. " + std::to_string(top) + ". " + std::to_string(columns) + ". " + std::to_string(lines) + ".\n";
}

// The simulator's trace time of a time in picoseconds: a 64-bit fraction
// of 0.0128, which rounds a hair down (41 us is 524799, not 524800).
inline std::int64_t SimulatorTime(std::int64_t ps) {
  return static_cast<std::int64_t>((static_cast<unsigned __int128>(ps) * 0x0346DC5D63886594ull) >> 64);
}

// One record of "WinPrint.Trace.List Address CYcle Data TIme.Zero".
struct Record {
  int number = 0;
  std::string access;  // "P" or "D"
  std::uint32_t address = 0;
  std::string cycle;   // "fetch", "wr-long" ...
  std::uint32_t data = 0;
  std::int64_t time = 0;  // trace time units (1/12.8 ns) from the zero point
};

// The value of a row's item in a record.
inline std::uint32_t AddressOf(const Record& r) { return r.address; }
inline std::uint32_t DataOf(const Record& r) { return r.data; }

// The rows "+00409*   D:00001050 wr-long 00000001   40.700us" of the list
// (the trigger record, number 0, is "T0000000"); the times are the
// simulator's, whose cycles of 100 ns the list shows in full (the zero
// point of the simulator's trace is its time 0).
inline std::vector<Record> ParseList(const std::string& text) {
  std::vector<Record> records;
  const std::regex row(R"(([+-]\d+|T0*)\*\s+([A-Z]+):([0-9A-F]+) (\S+)\s+([0-9A-F]+)\s+(\d+)\.(\d{3})us)");
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
    const std::smatch& m = *it;
    Record r;
    r.number = m.str(1)[0] == 'T' ? 0 : std::stoi(m[1]);
    r.access = m[2];
    r.address = static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16));
    r.cycle = m[4];
    r.data = static_cast<std::uint32_t>(std::stoul(m[5], nullptr, 16));
    const std::int64_t ns = std::stoll(m[6]) * 1000 + std::stoll(m[7]);
    r.time = SimulatorTime(ns * 1000);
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

// The zoom to the whole trace: the left edge at the first record's time,
// the smallest code whose width reaches the last one's.
inline View ZoomFull(std::int64_t first, std::int64_t last, std::int64_t pixels) {
  View v;
  v.left = first;
  while (v.code < 639 && first + pixels * PerPixel16(v.code) / 16 < last) ++v.code;
  return v;
}

// The zoom in (step -1) or out (+1) by a factor of two around the cursor,
// which a window without the input focus puts into the middle of its chart
// area: scale steps to the next code that is a multiple of 16 (a power of
// two), the cursor's time staying at its pixel column.
inline View ZoomBy(const View& from, std::int64_t pixels, int step) {
  const std::int64_t x = pixels / 2;
  View v = from;
  do {
    const std::int64_t cursor = v.Time(x);
    v.code += step;
    v.left = std::max<std::int64_t>(cursor - x * PerPixel16(v.code) / 16, 0);
  } while (v.code > 0 && v.code < 639 && v.code % 16 != 0);
  return v;
}

// How one row looks in a pixel column.
enum class Mark {
  kNone,    // the row's value does not change there
  kChange,  // it changes once (an edge)
  kToggle,  // it changes more than once (the toggle mark)
};

// The marks of the pixel columns [0, width) of the row whose value a record
// gives: the records of a column are taken in order, each that differs
// from the value before it is a change.
inline std::vector<Mark> RowMarks(const std::vector<Record>& records, const View& view, int width,
                                  const std::function<std::uint32_t(const Record&)>& value) {
  std::vector<Mark> marks(static_cast<std::size_t>(std::max(width, 0)), Mark::kNone);
  std::uint32_t state = 0;
  bool haveState = false;
  std::int64_t column = -1;
  int changes = 0;
  auto close = [&] {
    if (column < 0 || column >= width) return;
    marks[static_cast<std::size_t>(column)] = changes > 1 ? Mark::kToggle : changes == 1 ? Mark::kChange : Mark::kNone;
  };
  for (const Record& r : records) {
    const std::int64_t x = view.Pixel(r.time);
    const std::uint32_t v = value(r);
    if (x != column) {
      close();
      column = x;
      changes = 0;
    }
    if (haveState && v != state) ++changes;
    state = v;
    haveState = true;
  }
  close();
  return marks;
}

// What one row of a chart shows: for each pixel column its mark, whether a
// marker line covers it, and for each cell the character written into it
// (0 none, '?' an unknown glyph).
struct RowPicture {
  std::vector<Mark> marks;
  std::vector<bool> marker;
  std::string text;
  bool operator==(const RowPicture&) const = default;
};

// A word of the row's text: its first cell and its characters.
struct Word {
  int cell = 0;
  std::string text;
};

inline std::vector<Word> Words(const std::string& text) {
  std::vector<Word> words;
  for (int c = 0; c < static_cast<int>(text.size()); ++c) {
    if (text[static_cast<std::size_t>(c)] == 0) continue;
    if (words.empty() || words.back().cell + static_cast<int>(words.back().text.size()) != c) words.push_back({c, ""});
    words.back().text += text[static_cast<std::size_t>(c)];
  }
  return words;
}

inline std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

inline char MarkChar(Mark m) { return m == Mark::kToggle ? 'T' : m == Mark::kChange ? 'E' : '.'; }

// What is wrong with the picture of a row of `cells` cells of `cellWidth`
// pixels, measured against the records under the view: the marks of every
// pixel column that no marker covers, and each word of its text: eight
// characters that stand in cells whose pixels hold one value, which they
// spell.  A stretch of at least twelve cells of bar without a change holds
// a word.  Empty: nothing.
inline std::vector<std::string> Problems(const RowPicture& shown, const std::vector<Record>& records, const View& view,
                                         std::uint32_t (*value)(const Record&), int cellWidth, int cells) {
  std::vector<std::string> problems;
  if (records.empty()) return {"no records"};
  const int width = cells * cellWidth;
  const std::vector<Mark> expected = RowMarks(records, view, width, value);
  std::string wanted, seen;
  int wrong = 0, covered = 0;
  for (int px = 0; px < width; ++px) {
    const auto i = static_cast<std::size_t>(px);
    wanted += MarkChar(expected[i]);
    seen += shown.marker[i] ? 'm' : MarkChar(shown.marks[i]);
    if (shown.marker[i]) ++covered;
    else if (shown.marks[i] != expected[i]) ++wrong;
  }
  if (wrong > 0 || covered > 2)
    problems.push_back(std::to_string(wrong) + " pixel columns differ, " + std::to_string(covered) +
                       " under markers (E edge, T toggle, m marker):\nwanted " + wanted + "\nshown  " + seen);
  // The value a row holds over a pixel column: that of the last record
  // at or before it.
  auto held = [&](int px) {
    std::uint32_t v = 0;
    for (const Record& r : records)
      if (view.Pixel(r.time) <= px) v = value(r);
    return v;
  };
  const std::vector<Word> words = Words(shown.text);
  for (const Word& w : words) {
    const int from = w.cell * cellWidth, to = (w.cell + static_cast<int>(w.text.size())) * cellWidth;
    bool steady = true;
    for (int px = from; px < to && px < width; ++px) steady &= expected[static_cast<std::size_t>(px)] == Mark::kNone;
    if (!steady || w.text != Hex(held(from)))
      problems.push_back("text " + w.text + " at cell " + std::to_string(w.cell) + " where the row holds " +
                         Hex(held(from)) + (steady ? "" : " and changes"));
  }
  // The bars run from the first record to the last.
  const int begin = static_cast<int>(std::clamp<std::int64_t>(view.Pixel(records.front().time), 0, width));
  const int end = static_cast<int>(std::clamp<std::int64_t>(view.Pixel(records.back().time), 0, width));
  int start = begin;
  for (int px = begin; px <= end; ++px) {
    if (px < end && expected[static_cast<std::size_t>(px)] == Mark::kNone) continue;
    const int firstCell = (start + cellWidth - 1) / cellWidth, endCell = px / cellWidth;
    bool labelled = endCell - firstCell < 12;
    for (const Word& w : words) labelled |= w.cell >= firstCell && w.cell < endCell;
    if (!labelled)
      problems.push_back("no text in cells " + std::to_string(firstCell) + " to " + std::to_string(endCell) +
                         ", which hold " + Hex(held(start + 1)));
    start = px + 1;
  }
  return problems;
}

}  // namespace timingexpect
