// Bookmarks in the real program on X (Xvfb, no window manager): on the
// built-in simulator the ticker program (tests/program/fixtures/ticker/)
// runs while the analyzer records its bus cycles; the start-up script
// prints every record, makes an address bookmark "spot" and opens the
// bookmark list (BookMark.List) and a trace list.  The test then types the
// BookMark command of the trace for three records, not in the order of
// their times.  What the windows show is read from the pictures of their
// cell areas through the glyphs of the window font; the commands that the
// windows run are read from the command log that the script opens.
//
// - The bookmark list follows the new bookmarks and shows each in the
//   order made: its name in double quotes; for the address bookmark the
//   address and the text as typed; for the record bookmarks the record,
//   the time of that record in the print, and the trace's name; the
//   marker cells of the trace bookmarks look alike and unlike that of the
//   address bookmark.
// - In the "Trace Goto" dialog of the trace list, Next steps from the
//   earliest bookmark to the latest (time order), running GOTO with each
//   name, and the list's cursor row follows, on a row that the list marks
//   as bookmarked; past the latest Next comes back to the earliest, and
//   Previous on the earliest goes to the latest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr int kColumns = 100;
// The bookmark list's columns need 107 cells.
constexpr int kBookmarkColumns = 112;
constexpr int kBookmarkLines = 8;
constexpr int kTraceLines = 12;
const std::string kBookmarkTitle = "B::BookMark.List";
const std::string kTraceTitle = "B::Trace.List Address CYcle Data";

class BookmarkProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << timingexpect::PrintedTickerScript(dir_) << "LOG.OPEN " << dir_ << "/run.log\n"
           << "BookMark.Create \"spot\" 0x100\n"
           << timingexpect::WinPos(14, kBookmarkColumns, kBookmarkLines) << kBookmarkTitle.substr(3) << "\n"
           << timingexpect::WinPos(28, kColumns, kTraceLines) << kTraceTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kTraceTitle, 90s)) << program_.Stop();
    ASSERT_TRUE(WindowNamed(kBookmarkTitle, 30s)) << program_.Stop();
    std::ifstream in(dir_ + "/kvn.lst");
    std::stringstream printed;
    printed << in.rdbuf();
    records_ = timingexpect::ParseList(printed.str());
    ASSERT_EQ(records_.size(), static_cast<std::size_t>(timingexpect::kRecords)) << printed.str().substr(0, 1000);
    std::sort(records_.begin(), records_.end(),
              [](const timingexpect::Record& a, const timingexpect::Record& b) { return a.number < b.number; });
    std::string chars;
    for (char c = '!'; c <= '~'; ++c) chars.push_back(c);
    glyphs_ = FontGlyphs("kvn-lsys-16", chars);
    ASSERT_FALSE(glyphs_.masks.empty());
    bookmarks_ = WindowId(kBookmarkTitle);
    trace_ = WindowId(kTraceTitle);
    for (int i = 0; i < 300 && (!bookmarkArea_ || !traceArea_); ++i) {
      bookmarkArea_ = Pane(bookmarks_);
      traceArea_ = Pane(trace_);
      if (!bookmarkArea_ || !traceArea_) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(bookmarkArea_, 0u) << "no cell area of the bookmark list";
    ASSERT_NE(traceArea_, 0u) << "no cell area of the trace list";
  }

  // The cell area of a list.
  unsigned long Pane(unsigned long window) { return WholeCellArea(window, glyphs_); }
  std::vector<std::string> Text(unsigned long area) { return TextOfCells(Capture(area), glyphs_); }
  // Looks at an area until the check of its text holds (30 s at most); the
  // text last seen.
  std::vector<std::string> WaitForText(unsigned long area,
                                       const std::function<bool(const std::vector<std::string>&)>& check) {
    return WaitForCellText(area, glyphs_, check);
  }

  std::vector<std::string> Log() const { return LinesOfLog(dir_ + "/run.log"); }
  // Types a line into the command line and waits until the log has it.
  void Run(const std::string& line) {
    PointAtCommandArea();
    TypeLine(line);
    ASSERT_NE(Logged("^B::" + std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "$"), "")
        << "the line " << line << " was not run:\n"
        << Joined(Log());
  }
  // Waits for a logged line that matches the pattern (case ignored; 30 s
  // at most) after the first `from` lines; empty when none came.
  std::string Logged(const std::string& pattern, std::size_t from = 0) const {
    return WaitForLogLine(dir_ + "/run.log", pattern, from);
  }

  // Three records spread over the trace, not in time order: the latest,
  // the earliest, then one in the middle.
  struct Mark {
    std::string name;
    timingexpect::Record record;
  };
  std::vector<Mark> Marks() const {
    const std::size_t n = records_.size();
    return {{"c_late", records_[n - 100]}, {"a_early", records_[100]}, {"b_mid", records_[n / 2]}};
  }
  void MakeMarks() {
    for (const Mark& m : Marks())
      ASSERT_NO_FATAL_FAILURE(Run("Trace.BookMark \"" + m.name + "\" " + std::to_string(m.record.number) + "."));
  }

  // The record numbers of the record rows of the trace list, top to
  // bottom; the record of the cursor row (whose items stand on dark paper)
  // goes to *cursor (kNone: no cursor row).
  static constexpr int kNone = -999999;
  std::vector<int> RecordRows(int* cursor) {
    static const std::regex row(R"(^\s*([+-]\d+|T0+))");
    const Image image = Capture(traceArea_);
    const std::vector<std::string> lines = TextOfCells(image, glyphs_);
    std::vector<int> records;
    *cursor = kNone;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      if (!std::regex_search(lines[i], m, row)) continue;
      records.push_back(m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]));
      int dark = 0, all = 0;
      for (int y = 0; y < glyphs_.cellHeight; ++y)
        for (int x = 10 * glyphs_.cellWidth; x < 30 * glyphs_.cellWidth && x < image.width; ++x, ++all)
          dark += Luminance(image.At(x, static_cast<int>(i) * glyphs_.cellHeight + y)) < 60;
      if (dark * 2 > all) *cursor = records.back();
    }
    return records;
  }
  // Waits until the trace list's cursor row shows the record (20 s at
  // most); the cursor record last seen.
  int CursorAt(int record) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int cursor = kNone;
    do {
      RecordRows(&cursor);
      if (cursor == record) return cursor;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return cursor;
  }

  // Whether the cell behind the number of the record's row (the
  // separator, which a bookmark colours) looks unlike that of every other
  // record row shown (none of which is bookmarked).
  bool SeparatorMarked(int record) {
    static const std::regex row(R"(^\s*([+-]\d+|T0+))");
    const Image image = Capture(traceArea_);
    const std::vector<std::string> lines = TextOfCells(image, glyphs_);
    int marked = -1, column = -1;
    std::vector<int> others;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      if (!std::regex_search(lines[i], m, row)) continue;
      column = static_cast<int>(m.position(1) + m.length(1));
      if ((m[1].str()[0] == 'T' ? 0 : std::stoi(m[1])) == record)
        marked = static_cast<int>(i);
      else
        others.push_back(static_cast<int>(i));
    }
    if (marked < 0 || others.empty()) return false;
    auto cell = [&](int line) {
      std::vector<unsigned long> pixels;
      for (int y = 0; y < glyphs_.cellHeight; ++y)
        for (int x = 0; x < glyphs_.cellWidth; ++x)
          pixels.push_back(image.At(column * glyphs_.cellWidth + x, line * glyphs_.cellHeight + y));
      return pixels;
    };
    const std::vector<unsigned long> mark = cell(marked);
    return std::none_of(others.begin(), others.end(), [&](int line) { return cell(line) == mark; });
  }

  std::vector<timingexpect::Record> records_;
  Glyphs glyphs_;
  unsigned long bookmarks_ = 0, trace_ = 0, bookmarkArea_ = 0, traceArea_ = 0;
};

// A time as the list writes it ("12.345us", "0.000012345000s" ...) in
// nanoseconds; NaN when the text holds none.
double Nanoseconds(const std::string& text) {
  static const std::regex time(R"((\d+(?:\.\d+)?)\s*(s|ms|us|ns)\b)");
  std::smatch m;
  if (!std::regex_search(text, m, time)) return std::nan("");
  const double value = std::stod(m[1]);
  const std::string unit = m[2];
  return value * (unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1.0);
}

// The nanoseconds of a simulator trace time (1/12.8 ns units).
double Nanoseconds(std::int64_t traceTime) { return static_cast<double>(traceTime) / 12.8; }

TEST_F(BookmarkProgramTest, TheListShowsNamesPlacesAndTimes) {
  ASSERT_NO_FATAL_FAILURE(MakeMarks());
  const std::vector<Mark> marks = Marks();
  std::vector<std::string> text = WaitForText(bookmarkArea_, [&](const std::vector<std::string>& t) {
    return t.size() > marks.size() + 1 && t[marks.size() + 1].find("\"" + marks.back().name + "\"") != std::string::npos;
  });
  Screenshot("x11_bookmarklist.png");
  ASSERT_GT(text.size(), marks.size() + 1) << Joined(text);
  // The header's columns.
  const std::string& header = text[0];
  const std::size_t name = header.find("bookmark"), place = header.find("addr/record"),
                    symbol = header.find("symbol/time"), source = header.find("source"), line = header.find("line");
  ASSERT_TRUE(name != std::string::npos && place > name && symbol > place && source > symbol && line > source &&
              line != std::string::npos)
      << Joined(text);
  auto field = [](const std::string& t, std::size_t from, std::size_t to) {
    return from < t.size() ? t.substr(from, to - from) : std::string();
  };

  // The address bookmark made by the script comes first.
  const std::string& spot = text[1];
  EXPECT_NE(field(spot, 0, place).find("\"spot\""), std::string::npos) << Joined(text);
  EXPECT_TRUE(std::regex_search(field(spot, place, symbol), std::regex(R"(\b0*100\b)"))) << spot;
  EXPECT_NE(field(spot, symbol, source).find("0x100"), std::string::npos) << spot;

  // The record bookmarks in the order made, each with its record and the
  // record's time.
  std::string traceName;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::string& t = text[i + 2];
    const Mark& m = marks[i];
    EXPECT_NE(field(t, 0, place).find("\"" + m.name + "\""), std::string::npos) << Joined(text);
    std::smatch r;
    const std::string recordText = field(t, place, symbol);
    ASSERT_TRUE(std::regex_search(recordText, r, std::regex(R"(([+-]?\d+|T0*)\.)"))) << t;
    EXPECT_EQ(r[1].str()[0] == 'T' ? 0 : std::stoi(r[1]), m.record.number) << t;
    const double shown = Nanoseconds(field(t, symbol, source));
    EXPECT_NEAR(shown, Nanoseconds(m.record.time), 1.0) << t;
    std::string object = field(t, source, line);
    object.erase(0, object.find_first_not_of(' '));
    object.erase(object.find_last_not_of(" ?") + 1);
    EXPECT_FALSE(object.empty()) << t;
    if (i == 0) traceName = object;
    EXPECT_EQ(object, traceName) << t;
  }

  // The marker cells: the trace bookmarks' alike, the address bookmark's
  // another.
  // (A blank, the marker, the separator, then the name column.)
  const int markerColumn = static_cast<int>(name) - 2;
  auto marker = [&](int l) {
    return Capture(bookmarkArea_, std::max(markerColumn, 0) * glyphs_.cellWidth, l * glyphs_.cellHeight,
                   glyphs_.cellWidth, glyphs_.cellHeight);
  };
  ASSERT_GE(markerColumn, 1) << header;
  for (int l = 1; l <= 4; ++l) {
    const Image m = marker(l);
    std::map<unsigned long, int> colours;
    for (const unsigned long p : m.pixels) ++colours[p];
    std::ostringstream seen;
    for (const auto& [p, n] : colours) seen << " " << std::hex << p << std::dec << " x" << n;
    EXPECT_GT(colours.size(), 1u) << "the marker of line " << l << " shows nothing:" << seen.str();
  }
  EXPECT_EQ(marker(2), marker(3));
  EXPECT_EQ(marker(2), marker(4));
  EXPECT_NE(marker(1), marker(2));
}

TEST_F(BookmarkProgramTest, TheGotoDialogStepsThroughTheBookmarksInTimeOrder) {
  ASSERT_NO_FATAL_FAILURE(MakeMarks());
  std::vector<Mark> marks = Marks();
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.record.time < b.record.time; });
  ASSERT_EQ(marks.front().name, "a_early");
  ASSERT_EQ(marks.back().name, "c_late");

  // Setup, Goto, Find ... on the list's toolbar.
  const std::vector<unsigned long> buttons =
      ToolbarButtons(trace_, 6 * glyphs_.cellWidth, 20 * glyphs_.cellWidth, glyphs_.cellHeight, 2 * glyphs_.cellHeight);
  ASSERT_GE(buttons.size(), 3u);
  Press(buttons[1]);
  ASSERT_TRUE(WindowNamed("Trace Goto")) << program_.Stop();
  const unsigned long dialog = WindowId("Trace Goto");
  // Five rows of controls: the field's label / the field, Goto / Previous,
  // Next, First, Last / Trigger, Ref, Zero, Track / Cancel.
  std::vector<std::pair<int, int>> places;
  std::vector<unsigned long> controls;
  for (int i = 0; i < 100; ++i) {
    controls.clear();
    for (const unsigned long w : Descendants(dialog)) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), w, &a) || a.width < 20 || a.height < 10) continue;
      if (!Descendants(w).empty()) continue;
      controls.push_back(w);
    }
    if (controls.size() >= 12) break;
    std::this_thread::sleep_for(100ms);
  }
  std::sort(controls.begin(), controls.end(), [&](unsigned long a, unsigned long b) {
    const Geometry ga = WindowGeometry(a), gb = WindowGeometry(b);
    return ga.y + ga.height / 2 != gb.y + gb.height / 2 ? ga.y + ga.height / 2 < gb.y + gb.height / 2 : ga.x < gb.x;
  });
  std::vector<std::vector<unsigned long>> rows;
  int lastMiddle = -1000;
  for (const unsigned long w : controls) {
    const Geometry g = WindowGeometry(w);
    if (rows.empty() || g.y + g.height / 2 > lastMiddle + g.height / 2) rows.emplace_back();
    rows.back().push_back(w);
    lastMiddle = g.y + g.height / 2;
  }
  Screenshot("x11_bookmark_goto_dialog.png");
  ASSERT_EQ(rows.size(), 5u) << controls.size() << " controls";
  ASSERT_EQ(rows[2].size(), 4u);
  const unsigned long previous = rows[2][0], next = rows[2][1];
  // With bookmarks both are enabled: their labels are black.
  for (const unsigned long b : {previous, next}) {
    bool black = false;
    for (int i = 0; i < 100 && !black; ++i) {
      if (i) std::this_thread::sleep_for(100ms);
      const Geometry g = WindowGeometry(b);
      const Image image = Capture(b, g.width / 4, g.height / 4, g.width / 2, g.height / 2);
      black = std::any_of(image.pixels.begin(), image.pixels.end(), [](unsigned long p) { return Luminance(p) < 40; });
    }
    EXPECT_TRUE(black) << (b == next ? "Next" : "Previous") << " is off";
  }

  // Next from an empty text: the earliest bookmark, then each later one.
  std::size_t logged = Log().size();
  for (const Mark& m : marks) {
    Press(next);
    EXPECT_NE(Logged("GOTO\\s+\"" + m.name + "\"", logged), "") << Joined(Log());
    logged = Log().size();
    EXPECT_EQ(CursorAt(m.record.number), m.record.number) << "Next to " << m.name;
    // The list marks the bookmarked record.
    EXPECT_TRUE(SeparatorMarked(m.record.number)) << m.name;
  }
  Screenshot("x11_bookmark_goto_last.png");
  // Past the latest: the earliest again; Previous there: the latest.
  Press(next);
  EXPECT_NE(Logged("GOTO\\s+\"" + marks.front().name + "\"", logged), "") << Joined(Log());
  logged = Log().size();
  EXPECT_EQ(CursorAt(marks.front().record.number), marks.front().record.number) << "Next past the latest";
  Press(previous);
  EXPECT_NE(Logged("GOTO\\s+\"" + marks.back().name + "\"", logged), "") << Joined(Log());
  EXPECT_EQ(CursorAt(marks.back().record.number), marks.back().record.number) << "Previous on the earliest";
}

}  // namespace
