// The record View window of the real program on X (Xvfb, no window
// manager), read as a user reads it: on the built-in simulator the ticker
// program (tests/program/fixtures/ticker/) runs and the analyzer records
// its bus cycles; the start-up script prints every record and opens three
// View windows of the items Address and Data: one of record 100, one of a
// record above the last, and one with /Track.  The text of each window is
// read from the glyphs of its cell area and compared with the printed
// records:
//
// - the View of a record shows its record field and the record's address
//   and data;
// - above the last record the record field is "+**********" and no item
//   is shown;
// - the /Track window follows "Trace.GOTO" typed in the command line,
//   "Trace.GOTO 99999999." goes to the last record, and the window follows
//   "Trace.Find" to the writes of the program's tick counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
using timingexpect::Record;

constexpr int kColumns = 70;
constexpr int kLines = 3;
constexpr int kCell = 8;
constexpr int kLineHeight = 16;

const std::string kItems = "Address Data";
const std::string kShown = "Trace.View 100. " + kItems;
const std::string kBeyond = "Trace.View 5000. " + kItems;
const std::string kTracking = "Trace.View " + kItems + " /Track";

// The characters the windows show.
const std::string kChars = "0123456789ABCDEF+-*:.PDTacdeinorstw";

class TraceViewProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    using timingexpect::WinPos;
    return ScriptArguments(timingexpect::PrintedTickerScript(dir_) + WinPos(14, kColumns, kLines) + kShown + "\n" +
                           WinPos(20, kColumns, kLines) + kBeyond + "\n" + WinPos(26, kColumns, kLines) + kTracking +
                           "\n");
  }

  // Waits for the windows and reads the printed records and the glyphs.
  void Start() {
    for (const std::string& title : {kShown, kBeyond, kTracking})
      ASSERT_TRUE(WindowNamed("B::" + title, 90s)) << title << program_.Stop();
    std::ifstream in(dir_ + "/kvn.lst");
    std::stringstream list;
    list << in.rdbuf();
    records_ = timingexpect::ParseList(list.str());
    ASSERT_GT(records_.size(), 200u) << list.str().substr(0, 1000);
    LoadCellGlyphs("kvn-lsys-16", kChars, kCell, kLineHeight, &glyphs_);
  }

  const Record* Numbered(int number) const {
    for (const Record& r : records_)
      if (r.number == number) return &r;
    return nullptr;
  }
  int LastNumber() const {
    int last = records_.front().number;
    for (const Record& r : records_) last = std::max(last, r.number);
    return last;
  }

  // The text of the cell area of a window, line by line: per cell the glyph
  // whose ink (the pixels that differ from the cell's most common colour)
  // it shows, a blank for a cell without ink, '?' for an unknown one.
  std::vector<std::string> Text(const std::string& title) {
    std::vector<std::string> lines;
    const unsigned long area = CellArea(WindowId("B::" + title));
    if (area == 0) return lines;
    const Image image = Capture(area);
    for (int line = 0; (line + 1) * kLineHeight <= image.height; ++line) {
      std::string text;
      for (int c = 0; (c + 1) * kCell <= image.width; ++c) {
        std::map<unsigned long, int> counts;
        for (int y = 0; y < kLineHeight; ++y)
          for (int x = 0; x < kCell; ++x) ++counts[image.At(c * kCell + x, line * kLineHeight + y)];
        const unsigned long paper =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
                ->first;
        std::vector<bool> ink;
        bool any = false;
        for (int y = 0; y < kLineHeight; ++y)
          for (int x = 0; x < kCell; ++x) {
            const unsigned long v = image.At(c * kCell + x, line * kLineHeight + y);
            const bool on = std::abs(Luminance(v) - Luminance(paper)) > 60;
            ink.push_back(on);
            any |= on;
          }
        // A pixel row inked across the whole cell is a rule under the
        // text (the header's), not a part of the glyph.
        for (int y = 0; y < kLineHeight; ++y) {
          const auto row = ink.begin() + y * kCell;
          if (std::all_of(row, row + kCell, [](bool on) { return on; })) std::fill(row, row + kCell, false);
        }
        any = std::any_of(ink.begin(), ink.end(), [](bool on) { return on; });
        char found = any ? '?' : ' ';
        int best = 3;  // at most two pixels apart
        if (any)
          for (const auto& [ch, mask] : glyphs_) {
            int differ = 0;
            for (std::size_t i = 0; i < mask.size() && i < ink.size(); ++i) differ += mask[i] != ink[i];
            if (differ < best) best = differ, found = ch;
          }
        text.push_back(found);
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      lines.push_back(text);
    }
    return lines;
  }

  // The line of the record field (it starts with the field), empty when none.
  static std::string RecordLine(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
      if (!l.empty() && (l[0] == '+' || l[0] == '-' || l[0] == 'T')) return l;
    return {};
  }

  // What the View of a record shows on its record line: the field, the
  // address with its access class and the data, each where it stands.
  static bool ShowsRecord(const std::string& line, const Record& r) {
    char field[16], address[16], data[16];
    std::snprintf(field, sizeof field, "%+011d", r.number);
    std::snprintf(address, sizeof address, "%s:%08X", r.access.c_str(), r.address);
    std::snprintf(data, sizeof data, "%08X", r.data);
    const std::size_t at = line.find(address);
    return line.rfind(std::string(field) + " ", 0) == 0 && at != std::string::npos &&
           line.find(data, at + std::string(address).size()) != std::string::npos;
  }

  // Waits (30 s at most) until the window's text passes the check; the last
  // text read.
  std::vector<std::string> WaitFor(const std::string& title, const std::function<bool(const std::vector<std::string>&)>& ok) {
    std::vector<std::string> text;
    for (int attempt = 0; attempt < 150; ++attempt) {
      text = Text(title);
      if (ok(text)) return text;
      std::this_thread::sleep_for(200ms);
    }
    return text;
  }

  // Types the command until the window's text passes the check (typed keys
  // are dropped while the start-up script still runs).
  bool TypeUntil(const std::string& line, const std::string& title,
                 const std::function<bool(const std::vector<std::string>&)>& ok) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      PointAtCommandArea();
      if (!Xdotool({"key", "Escape"})) return false;
      TypeLine(line);
      for (int look = 0; look < 50; ++look) {
        if (ok(Text(title))) return true;
        std::this_thread::sleep_for(200ms);
      }
    }
    return false;
  }

  static std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "[" + l + "]\n";
    return s;
  }

  std::vector<Record> records_;
  std::map<char, std::vector<bool>> glyphs_;
};

TEST_F(TraceViewProgramTest, TheViewShowsTheRecordsItemsAndFollowsGotoAndFind) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Record* shown = Numbered(100);
  ASSERT_NE(shown, nullptr);
  ASSERT_LT(LastNumber(), 5000);

  // The record's field, address and data under the header.
  std::vector<std::string> text =
      WaitFor(kShown, [&](const std::vector<std::string>& t) { return ShowsRecord(RecordLine(t), *shown); });
  Screenshot("x11_trace_view.png");
  EXPECT_TRUE(ShowsRecord(RecordLine(text), *shown)) << Join(text);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0].rfind("record", 0), 0u) << Join(text);
  EXPECT_NE(text[0].find("address"), std::string::npos) << Join(text);
  EXPECT_NE(text[0].find("data"), std::string::npos) << Join(text);

  // Above the last record: the mark and nothing else.
  text = WaitFor(kBeyond, [](const std::vector<std::string>& t) { return RecordLine(t) == "+**********"; });
  EXPECT_EQ(RecordLine(text), "+**********") << Join(text);

  // The tracking window follows GOTO to two writes of the program's tick
  // counter (records that differ from their neighbours and from each
  // other), and GOTO far beyond the trace goes to its last record.
  std::vector<const Record*> writes;
  for (const Record& r : records_)
    if (r.access == "D" && (writes.empty() || writes.back()->data != r.data)) writes.push_back(&r);
  ASSERT_GE(writes.size(), 2u);
  for (const Record* target : {writes.front(), writes.back()}) {
    SCOPED_TRACE(target->number);
    const auto showsTarget = [&](const std::vector<std::string>& t) { return ShowsRecord(RecordLine(t), *target); };
    EXPECT_TRUE(TypeUntil("Trace.GOTO " + std::to_string(target->number) + ".", kTracking, showsTarget))
        << Join(Text(kTracking));
  }
  const Record* last = Numbered(LastNumber());
  ASSERT_NE(last, nullptr);
  const auto showsLast = [&](const std::vector<std::string>& t) { return ShowsRecord(RecordLine(t), *last); };
  EXPECT_TRUE(TypeUntil("Trace.GOTO 99999999.", kTracking, showsLast)) << Join(Text(kTracking));
  Screenshot("x11_trace_view_goto.png");
  // Find goes to the first write of the tick counter, a Find without
  // conditions to the next one.
  std::vector<const Record*> ticks;
  for (const Record& r : records_)
    if (r.access == "D" && r.address == timingexpect::kTicks) ticks.push_back(&r);
  ASSERT_GE(ticks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(ticks[i]->number);
    const auto showsHit = [&](const std::vector<std::string>& t) { return ShowsRecord(RecordLine(t), *ticks[i]); };
    const std::string line = i == 0 ? "Trace.Find Address D:0x1050" : "Trace.Find";
    EXPECT_TRUE(TypeUntil(line, kTracking, showsHit)) << Join(Text(kTracking));
  }
  // The window that does not track stays at its record.
  EXPECT_TRUE(ShowsRecord(RecordLine(Text(kShown)), *shown)) << Join(Text(kShown));
}

}  // namespace
