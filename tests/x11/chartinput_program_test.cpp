// The pointer on a timing diagram of the real program on X (Xvfb, no
// window manager), worked with xdotool as a user works it: on the built-in
// simulator the ticker program (tests/program/fixtures/ticker/) runs and
// the analyzer records its bus cycles; "Trace.Timing" over a range of them
// draws a row per item.  What the chart shows after each action is read
// from the picture of its cell area: where the rows change tells the
// horizontal view (scale code and left edge, as tests/program/timing_expect.h
// works it out from the records), and the marker lines in the top pixel
// row of a line tell the cursor, as does the cursor text in the chart's
// header.  The commands that the window runs are read from the command log
// that the start-up script opens.
//
// - A left press and a drag of 20 pixels mark a time window from the press
//   to the pointer, with the cursor following the pointer; a second left
//   press inside the window zooms to it.
// - One wheel notch towards the user zooms out by four scale steps, one
//   away from the user zooms in by four, each around the middle of the
//   chart (the window has no input focus after the zoom).
// - A middle press inside a marked window runs Measure over the window for
//   the row under the pointer, whose measured stretch the chart shades.
// - "Clone Window" of the chart's menu with records 120 to 150 marked runs
//   the chart's command over exactly these records, with the rest of its
//   arguments; "Set Zero" runs ZERO with the cursor time.
// - A record row dragged from a trace list and dropped on the chart moves
//   the chart's cursor to that record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using timingexpect::Mark;
using timingexpect::Record;
using timingexpect::View;

// The chart: 120 columns, of which the name column of "Address Data" takes
// 17, and six lines (the ruler, then the rows in item order).
constexpr int kColumns = 120;
constexpr int kLines = 6;
constexpr int kNameColumns = 17;
constexpr int kChartCells = kColumns - kNameColumns;
// The records the chart opens over: about ten pixels per record.
constexpr int kFirst = 100;
constexpr int kLast = 180;

const std::string kItems = "Address Data";
std::string RangeText(int first, int last) {
  return "(" + std::to_string(first) + ".)--(" + std::to_string(last) + ".)";
}

// What one line of the chart shows in each pixel column of its chart part:
// how the row changes there, and whether a marker line (the cursor, the
// zero point, a marked window's edge) inks the top pixel row.
struct LinePicture {
  std::vector<Mark> marks;
  std::vector<bool> marker;
  bool operator==(const LinePicture&) const = default;
};

// The view after n steps of the time axis (negative: in) around the middle
// of a chart that has no input focus: before each step the cursor goes to
// the middle column, and the time there keeps its column.
View Steps(View v, std::int64_t pixels, int n) {
  const std::int64_t x = pixels / 2;
  for (int i = 0; i < std::abs(n); ++i) {
    const std::int64_t cursor = v.Time(x);
    v.code += n > 0 ? 1 : -1;
    v.left = std::max<std::int64_t>(cursor - x * timingexpect::PerPixel16(v.code) / 16, 0);
  }
  return v;
}

std::string Describe(const View& v) { return "code " + std::to_string(v.code) + " left " + std::to_string(v.left); }

// A time of a command line in seconds ("0.000012300s", also without the
// unit) in trace time units; nullopt when it is none.
std::optional<double> Seconds(const std::string& text) {
  static const std::regex form(R"(\s*(-?\d+\.\d+)s?\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  return std::stod(m[1]) * 12.8e9;
}

class ChartInputProgramTest : public ProgramDisplayTest {
 protected:
  // The command of the chart, without the prompt, and the records it opens
  // over.
  virtual std::string ChartCommand() const { return "Trace.Timing " + RangeText(kFirst, kLast) + " " + kItems; }
  virtual std::pair<int, int> OpenedOver() const { return {kFirst, kLast}; }
  // Further windows the start-up script opens after the chart.
  virtual std::string MoreWindows() const { return ""; }

  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << timingexpect::TickerRecordingScript() << timingexpect::kPrintRecords << "WinPOS 0. 14. " << kColumns
           << ". " << kLines << ".\n"
           << ChartCommand() << "\n"
           << MoreWindows();
    return ScriptArguments(script.str());
  }

  // Waits for the chart, reads the records and the chart's geometry.
  void OpenChart() {
    ASSERT_TRUE(WindowNamed("B::" + ChartCommand(), 60s)) << program_.Stop();
    std::ifstream in(dir_ + "/kvn.lst");
    std::stringstream list;
    list << in.rdbuf();
    records_ = timingexpect::ParseList(list.str());
    ASSERT_EQ(records_.size(), static_cast<std::size_t>(timingexpect::kRecords)) << list.str().substr(0, 1000);
    XFontStruct* font = XLoadQueryFont(display(), "kvn-lsys-16");
    ASSERT_NE(font, nullptr);
    cellWidth_ = font->max_bounds.width;
    cellHeight_ = font->ascent + font->descent;
    XFreeFont(display(), font);
    chart_ = WindowId("B::" + ChartCommand());
    area_ = CellArea(chart_);
    ASSERT_NE(area_, 0u);
    const Geometry g = WindowGeometry(area_);
    ASSERT_EQ(g.width, kColumns * cellWidth_);
    ASSERT_EQ(g.height, kLines * cellHeight_);
    width_ = kChartCells * cellWidth_;
    opened_ = timingexpect::ZoomToRange(Time(OpenedOver().first), Time(OpenedOver().second), width_);
    // The chart is drawn as the records and the opening zoom give it.
    ASSERT_TRUE(Shows(opened_)) << problem_;
    const Geometry a = WindowGeometry(area_);
    chartX_ = a.x + kNameColumns * cellWidth_;
    rowY_ = a.y + rowLine_ * cellHeight_ + cellHeight_ / 2;
  }

  const Record& RecordNumbered(int number) const {
    for (const Record& r : records_)
      if (r.number == number) return r;
    ADD_FAILURE() << "no record " << number;
    return records_.front();
  }
  std::int64_t Time(int number) const { return RecordNumbered(number).time; }

  // The first pixel column of the view whose time is not before the time.
  static int ColumnAt(const View& v, std::int64_t time) {
    int x = static_cast<int>(std::max<std::int64_t>(v.Pixel(time), 0));
    while (v.Time(x) < time) ++x;
    return x;
  }

  // The picture of a line of the chart area.
  LinePicture Look(const Image& area, int line) const {
    LinePicture p;
    const int x0 = kNameColumns * cellWidth_, y0 = line * cellHeight_;
    p.marks.assign(static_cast<std::size_t>(width_), Mark::kNone);
    p.marker.assign(static_cast<std::size_t>(width_), false);
    if (line < 0 || x0 + width_ > area.width || y0 + cellHeight_ > area.height) return p;
    const unsigned long paper = area.At(x0 + width_ - 1, y0);
    for (int px = 0; px < width_; ++px) {
      bool edge = false, grey = false;
      for (int y = y0 + 4; y <= y0 + cellHeight_ - 5; ++y) {
        const unsigned long v = area.At(x0 + px, y);
        const int r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF),
                  b = static_cast<int>(v & 0xFF);
        edge |= Luminance(v) < 40;
        grey |= std::abs(r - g) < 10 && std::abs(g - b) < 10 && r > 90 && r < 160;
      }
      p.marker[static_cast<std::size_t>(px)] = area.At(x0 + px, y0) != paper;
      p.marks[static_cast<std::size_t>(px)] = edge ? Mark::kChange : grey ? Mark::kToggle : Mark::kNone;
    }
    return p;
  }

  // The first line that shows a row: its bars' two lines are dark across
  // most of the chart; -1 none.
  int FirstRowLine(const Image& area) const {
    const int x0 = kNameColumns * cellWidth_;
    for (int line = 0; line < kLines; ++line) {
      int dark = 0;
      for (int px = 0; px < width_ && x0 + px < area.width; ++px)
        for (int y : {line * cellHeight_ + 2, line * cellHeight_ + cellHeight_ - 3})
          if (y < area.height) dark += Luminance(area.At(x0 + px, y)) < 40;
      if (dark > width_ * 2 * 6 / 10) return line;
    }
    return -1;
  }

  // What differs between a line's picture and the marks that the records
  // give for the row under the view (columns under markers are skipped);
  // empty when they agree.
  std::string Differences(const LinePicture& shown, const View& view,
                          std::uint32_t (*value)(const Record&)) const {
    const std::vector<Mark> wanted = timingexpect::RowMarks(records_, view, width_, value);
    std::string w, s;
    int wrong = 0;
    for (int px = 0; px < width_; ++px) {
      const auto i = static_cast<std::size_t>(px);
      w += timingexpect::MarkChar(wanted[i]);
      s += shown.marker[i] ? 'm' : timingexpect::MarkChar(shown.marks[i]);
      if (!shown.marker[i] && shown.marks[i] != wanted[i]) ++wrong;
    }
    if (wrong == 0) return {};
    return std::to_string(wrong) + " pixel columns differ (E edge, T toggle, m marker):\nwanted " + w + "\nshown  " + s;
  }

  // Waits until the chart shows its two rows under the view and the check
  // of the markers holds (20 s at most); problem_ says why not.
  bool Shows(const View& view, const std::function<std::string(const LinePicture&)>& markers = {},
             bool changing = false) {
    if (changing) {
      // A view whose rows do not change could not be told from another.
      const std::vector<Mark> marks = timingexpect::RowMarks(records_, view, width_, &timingexpect::AddressOf);
      if (std::count(marks.begin(), marks.end(), Mark::kNone) > width_ - 4) {
        problem_ = "view " + Describe(view) + " shows too few changes to be told from others";
        return false;
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      const Image image = Capture(area_);
      const int line = FirstRowLine(image);
      if (line < 0) {
        problem_ = "no row line";
      } else {
        const LinePicture address = Look(image, line), data = Look(image, line + 1);
        problem_ = Differences(address, view, &timingexpect::AddressOf);
        if (problem_.empty()) problem_ = Differences(data, view, &timingexpect::DataOf);
        if (problem_.empty() && markers) problem_ = markers(address);
        if (problem_.empty()) {
          rowLine_ = line;
          return true;
        }
      }
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    problem_ = "view " + Describe(view) + ": " + problem_;
    return false;
  }

  // A check of the markers: one of them stands in the column.
  static std::function<std::string(const LinePicture&)> MarkerAt(int x) {
    return [x](const LinePicture& p) -> std::string {
      if (x >= 0 && x < static_cast<int>(p.marker.size()) && p.marker[static_cast<std::size_t>(x)]) return {};
      std::string columns;
      for (std::size_t i = 0; i < p.marker.size(); ++i)
        if (p.marker[i]) columns += " " + std::to_string(i);
      return "no marker in pixel column " + std::to_string(x) + "; markers in" + columns;
    };
  }

  // Root coordinates of a pixel column of the chart part on the address row.
  std::string RootX(int x) const { return std::to_string(chartX_ + x); }
  std::string RootY() const { return std::to_string(rowY_); }

  // A left press at the column, a drag to the other in steps, the release.
  void DragAcross(int from, int to) {
    // Motion inside the window first, so that it knows the pointer.
    ASSERT_TRUE(Xdotool({"mousemove", RootX(from - 1), RootY()}));
    ASSERT_TRUE(Xdotool({"mousemove", RootX(from), RootY()}));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    const int step = from < to ? 4 : -4;
    for (int x = from + step; step > 0 ? x < to : x > to; x += step) ASSERT_TRUE(Xdotool({"mousemove", RootX(x), RootY()}));
    ASSERT_TRUE(Xdotool({"mousemove", RootX(to), RootY()}));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  }

  // The lines of the command log, without the leading blank.
  std::vector<std::string> LogLines() const {
    std::ifstream in(dir_ + "/run.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.empty() ? line : line.substr(1));
    return lines;
  }
  // Waits for the first logged line that starts with the text (20 s at
  // most); empty when none came.
  std::string LoggedLine(const std::string& start) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      for (const std::string& line : LogLines())
        if (line.rfind(start, 0) == 0) return line;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
  }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : LogLines()) text += line + "\n";
    return text;
  }

  // The menu that pops up: the newest viewable override-redirect window
  // (0 after 10 s).
  unsigned long PoppedUpMenu(const std::vector<unsigned long>& before) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      unsigned long found = 0;
      if (XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
          XWindowAttributes a{};
          if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
              a.width > 20 && a.height > 20 && std::find(before.begin(), before.end(), children[i]) == before.end())
            found = children[i];
        }
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
  }
  std::vector<unsigned long> ShownPopups() {
    std::vector<unsigned long> shown;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &n)) return shown;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable && a.override_redirect)
        shown.push_back(children[i]);
    }
    if (children) XFree(children);
    return shown;
  }

  // The separators of a menu's picture, top to bottom: pixel rows drawn
  // across most of its width (a line of two pixel rows counts once).
  std::vector<int> MenuSeparators(const Image& menu) const {
    std::vector<int> lines;
    const int margin = 6;
    if (menu.width <= 2 * margin) return lines;
    // The menu's background: the colour that most of it has.
    std::map<unsigned long, int> count;
    for (unsigned long v : menu.pixels) ++count[v];
    const unsigned long paper =
        std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    bool previous = false;
    for (int y = margin; y < menu.height - margin; ++y) {
      int drawn = 0;
      for (int x = margin; x < menu.width - margin; ++x) drawn += menu.At(x, y) != paper;
      const bool line = drawn > (menu.width - 2 * margin) * 9 / 10;
      if (line && !previous) lines.push_back(y);
      previous = line;
    }
    return lines;
  }

  // Opens the chart's menu with a right press at the column and chooses
  // the row of a group (between two separators; group 0 the header): the
  // button is held until the menu is there and let go on the row.
  void ChooseFromChartMenu(int x, std::size_t group, int row) {
    const std::vector<unsigned long> before = ShownPopups();
    ASSERT_TRUE(Xdotool({"mousemove", RootX(x), RootY()}));
    ASSERT_TRUE(Xdotool({"mousedown", "3"}));
    const unsigned long menu = PoppedUpMenu(before);
    ASSERT_NE(menu, 0u) << "no chart menu";
    // The header, then four window rows, four mark rows, three views and
    // the two statistic rows, between the separators; the menu is drawn
    // once they stand still.
    const std::vector<int> rows = {1, 4, 4, 3, 2};
    std::vector<int> lines, last;
    for (int i = 0; i < 50; ++i) {
      lines = MenuSeparators(Capture(menu));
      if (lines.size() == rows.size() - 1 && lines == last) break;
      last = lines;
      std::this_thread::sleep_for(100ms);
    }
    Screenshot("x11_chart_menu.png");
    ASSERT_EQ(lines.size(), rows.size() - 1) << "separators of the chart menu";
    const Geometry g = WindowGeometry(menu);
    ASSERT_LT(group, rows.size());
    ASSERT_LT(row, rows[group]);
    // The group's rows share its height.
    const int top = group == 0 ? 0 : lines[group - 1], bottom = group < lines.size() ? lines[group] : g.height;
    const int y = g.y + top + (bottom - top) * (2 * row + 1) / (2 * rows[group]);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2 - 1), std::to_string(y)}));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(y)}));
    ASSERT_TRUE(Xdotool({"mouseup", "3"}));
  }

  std::vector<Record> records_;
  int cellWidth_ = 0, cellHeight_ = 0, width_ = 0;
  unsigned long chart_ = 0, area_ = 0;
  View opened_;
  int rowLine_ = 1;
  int chartX_ = 0, rowY_ = 0;
  std::string problem_;
};

// A chart over the whole recording, whose rows change in five places (the
// runs of the interrupt handler, every 402 records).
class ChartZoomProgramTest : public ChartInputProgramTest {
 protected:
  std::string ChartCommand() const override { return "Trace.Timing " + kItems; }
  std::pair<int, int> OpenedOver() const override { return {1, timingexpect::kRecords}; }
};

TEST_F(ChartZoomProgramTest, ADragMarksATimeWindowAPressInsideZoomsToItAndTheWheelZoomsByFourSteps) {
  ASSERT_NO_FATAL_FAILURE(OpenChart());
  // Over the handler's second run (records 804 to 813).
  const int from = static_cast<int>(opened_.Pixel(Time(808))) - 10, to = from + 20;
  ASSERT_NO_FATAL_FAILURE(DragAcross(from, to));
  // The cursor followed the pointer to the end of the drag; the view stays.
  EXPECT_TRUE(Shows(opened_, MarkerAt(to), true)) << problem_;
  Screenshot("x11_chart_marked.png");
  ASSERT_TRUE(Xdotool({"mousemove", RootX(from + 10), RootY()}));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  const View zoomed = timingexpect::ZoomToRange(opened_.Time(from), opened_.Time(to), width_);
  ASSERT_LT(zoomed.code, opened_.code);
  ASSERT_TRUE(Shows(zoomed, {}, true)) << problem_;
  Screenshot("x11_chart_zoomed.png");

  // Button 4 turns the wheel away from the user: in by four steps; button
  // 5 back out by four.
  ASSERT_TRUE(Xdotool({"mousemove", RootX(width_ / 3), RootY()}));
  ASSERT_TRUE(Xdotool({"click", "4"}));
  const View in = Steps(zoomed, width_, -4);
  ASSERT_TRUE(Shows(in, {}, true)) << problem_;
  ASSERT_TRUE(Xdotool({"click", "5"}));
  EXPECT_TRUE(Shows(Steps(in, width_, 4), {}, true)) << problem_;
  Screenshot("x11_chart_wheel.png");
}

TEST_F(ChartInputProgramTest, AMiddlePressInsideAMarkedWindowRunsMeasureOverItForTheRowUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(OpenChart());
  const int from = 200, to = from + 40;
  ASSERT_NO_FATAL_FAILURE(DragAcross(from, to));
  ASSERT_TRUE(Shows(opened_, MarkerAt(to))) << problem_;
  ASSERT_TRUE(Xdotool({"mousemove", RootX(from + 20), RootY()}));
  // Right after the left button's release: a press of another button is
  // no double click.
  ASSERT_TRUE(Xdotool({"click", "2"}));
  // The measure statistic opens its window over the chart: it is moved
  // aside so that the chart can be seen again.
  std::vector<std::string> measure;
  for (int i = 0; i < 100 && measure.empty(); ++i) {
    measure = Titles(std::regex("B::Trace\\.STAT\\.Measure .*"));
    if (measure.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(measure.size(), 1u) << "no measure window among " << ::testing::PrintToString(Titles(std::regex(".*")));
  ASSERT_TRUE(Xdotool({"windowmove", std::to_string(WindowId(measure[0])), "0", "640"}));
  // Measure marks the stretch it measures on the row under the pointer:
  // on the address row the columns of the window are shaded, on the data
  // row none.
  std::string why;
  bool shaded = false;
  for (int i = 0; i < 100 && !shaded; ++i) {
    const Image image = Capture(area_);
    const LinePicture address = Look(image, rowLine_), data = Look(image, rowLine_ + 1);
    int inside = 0, outside = 0, below = 0;
    for (int px = 0; px < width_; ++px) {
      const auto c = static_cast<std::size_t>(px);
      if (address.marks[c] == Mark::kToggle) (px >= from - cellWidth_ && px <= to + cellWidth_ ? inside : outside)++;
      below += data.marks[c] == Mark::kToggle;
    }
    shaded = inside >= (to - from) / 2 && outside == 0 && below == 0;
    why = "shaded columns: " + std::to_string(inside) + " in the window, " + std::to_string(outside) +
          " outside it, " + std::to_string(below) + " on the data row";
    if (!shaded) std::this_thread::sleep_for(200ms);
  }
  Screenshot("x11_chart_measure.png");
  EXPECT_TRUE(shaded) << why;
}

TEST_F(ChartInputProgramTest, SetZeroRunsZeroWithTheCursorTime) {
  ASSERT_NO_FATAL_FAILURE(OpenChart());
  const int x = 412;
  ASSERT_TRUE(Xdotool({"mousemove", RootX(x - 1), RootY()}));
  ASSERT_TRUE(Xdotool({"mousemove", RootX(x), RootY()}));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  ASSERT_TRUE(Shows(opened_, MarkerAt(x))) << problem_;
  // Set Ref, Set Zero ...
  ASSERT_NO_FATAL_FAILURE(ChooseFromChartMenu(x, 2, 1));
  const std::string line = LoggedLine("B::ZERO ");
  ASSERT_FALSE(line.empty()) << LogText();
  // The cursor time in seconds with the full fraction (to the 0.1 ns).
  const std::optional<double> t = Seconds(line.substr(std::string("B::ZERO ").size()));
  ASSERT_TRUE(t) << line;
  EXPECT_NEAR(*t, static_cast<double>(opened_.Time(x)), 1.28 + 0.1) << line;
}

// A chart whose command has a range and the option Track.
class ChartCloneProgramTest : public ChartInputProgramTest {
 protected:
  std::string ChartCommand() const override {
    return "Trace.Timing " + RangeText(kFirst, kLast) + " " + kItems + " /Track";
  }
};

TEST_F(ChartCloneProgramTest, CloneWindowRunsTheChartsCommandOverTheMarkedRecords) {
  ASSERT_NO_FATAL_FAILURE(OpenChart());
  const int from = ColumnAt(opened_, Time(120)), to = ColumnAt(opened_, Time(150));
  ASSERT_LT(opened_.Time(from), Time(121));
  ASSERT_LT(opened_.Time(to), Time(151));
  ASSERT_NO_FATAL_FAILURE(DragAcross(from, to));
  ASSERT_TRUE(Shows(opened_, MarkerAt(to))) << problem_;
  // Zoom Window, Clone Window ...
  ASSERT_NO_FATAL_FAILURE(ChooseFromChartMenu((from + to) / 2, 1, 1));
  const std::string clone = "B::Trace.Timing " + RangeText(120, 150) + " " + kItems + " /Track";
  EXPECT_EQ(LoggedLine("B::Trace.Timing " + RangeText(120, 150)), clone) << LogText();
  // The clone opens: its title is its command.
  EXPECT_TRUE(WindowNamed(clone)) << LogText();
}

// A trace list below the chart.  Drags use the toolkit's dynamic protocol:
// with the preregister protocol the dragging client grabs the server, and
// the test could not move the pointer any further.
class ChartDropProgramTest : public ChartInputProgramTest {
 protected:
  x11test::EnvList ProgramEnvironment() override {
    const std::string file = dir_ + "/resources";
    std::ofstream(file) << "*dragInitiatorProtocolStyle: DRAG_DYNAMIC\n"
                        << "*dragReceiverProtocolStyle: DRAG_DYNAMIC\n";
    return {{"XENVIRONMENT", file}};
  }

  std::string MoreWindows() const override {
    return "WinPOS 0. 24. " + std::to_string(kColumns) + ". 12.\nTrace.List " + RangeText(130, 170) +
           " Address CYcle Data\n";
  }

  // The glyphs of the window font for the characters of record numbers and
  // of the chart's cursor text.
  void LoadGlyphs() { LoadCellGlyphs("kvn-lsys-16", "0123456789+-TC:.us", cellWidth_, cellHeight_, &glyphs_); }

  // The text of a cell line of a window's picture: each cell's ink (the
  // pixels not in the colour that most of the cell has) compared with the
  // glyphs; ' ' an empty cell, '?' an unknown glyph.  Glyphs that differ
  // only in the rows left out are not among those read.
  std::string LineText(const Image& image, int line) const {
    std::string text;
    const int y0 = line * cellHeight_;
    if (y0 + cellHeight_ > image.height) return text;
    for (int c = 0; (c + 1) * cellWidth_ <= image.width; ++c) {
      bool any = false;
      const std::vector<bool> ink = CellInk(image, c * cellWidth_, y0, cellWidth_, cellHeight_, &any);
      char found = any ? '?' : ' ';
      // The top and the bottom pixel rows of a line may carry the lines
      // that frame a header.
      for (const auto& [ch, mask] : glyphs_) {
        bool same = true;
        for (int y = 1; y < cellHeight_ - 2 && same; ++y)
          for (int x = 0; x < cellWidth_ && same; ++x) {
            const auto i = static_cast<std::size_t>(y * cellWidth_ + x);
            same = mask[i] == ink[i];
          }
        if (same) found = ch;
      }
      text.push_back(found);
    }
    return text;
  }

  std::map<char, std::vector<bool>> glyphs_;
};

TEST_F(ChartDropProgramTest, ARecordRowDraggedFromATraceListAndDroppedOnTheChartMovesItsCursorThere) {
  ASSERT_NO_FATAL_FAILURE(OpenChart());
  const std::string listTitle = "B::Trace.List " + RangeText(130, 170) + " Address CYcle Data";
  ASSERT_TRUE(WindowNamed(listTitle)) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(LoadGlyphs());
  // The pane of the list's rows: a line of it that starts with a record
  // inside the chart's view (signed, in the first column), with room below.
  const std::regex numbered(R"(\s*([+-]\d+).*)");
  int line = -1, record = 0;
  unsigned long pane = 0;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (line < 0 && std::chrono::steady_clock::now() < deadline) {
    seen.clear();
    // The narrowest window first: the pane rather than the windows that
    // hold it.
    std::vector<unsigned long> panes = Descendants(WindowId(listTitle));
    std::sort(panes.begin(), panes.end(),
              [&](unsigned long a, unsigned long b) { return WindowGeometry(a).width < WindowGeometry(b).width; });
    for (const unsigned long w : panes) {
      const Image image = Capture(w);
      const int lines = image.height / cellHeight_;
      for (int l = 0; l + 3 < lines && line < 0; ++l) {
        const std::string text = LineText(image, l);
        std::smatch m;
        if (!std::regex_match(text, m, numbered)) continue;
        seen += text + "\n";
        const int r = std::stoi(m[1]);
        if (r > kFirst + 5 && r < kLast - 5) line = l, record = r, pane = w;
      }
      if (line >= 0) break;
    }
    if (line < 0) std::this_thread::sleep_for(200ms);
  }
  Screenshot("x11_chart_list.png");
  ASSERT_GE(line, 0) << "no record of the chart's range in the list:\n" << seen;
  // The press on the row's address, a drag down
  // by two lines inside the list, over the chart and the release there.
  const Geometry g = WindowGeometry(pane);
  const int x = g.x + 12 * cellWidth_, y = g.y + line * cellHeight_ + cellHeight_ / 2;
  ASSERT_NO_FATAL_FAILURE(StartDrag(x, y, 2 * cellHeight_));
  ASSERT_NO_FATAL_FAILURE(DragOver(x, y + 2 * cellHeight_, chartX_ + width_ / 4, rowY_));
  ASSERT_TRUE(Xdotool({"mousemove", RootX(width_ / 4 + 2), RootY()}));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  // The chart's cursor text names the record: "C-T: +0130 ...".
  const std::regex cursorText(R"(.*C-T:[ ?]*([+-]\d+).*)");
  std::string shown;
  int cursor = 0;
  for (int i = 0; i < 100 && cursor != record; ++i) {
    const Image image = Capture(area_);
    shown.clear();
    for (int l = 0; l < kLines; ++l) {
      const std::string text = LineText(image, l);
      shown += text + "\n";
      std::smatch m;
      if (std::regex_match(text, m, cursorText)) cursor = std::stoi(m[1]);
    }
    if (cursor != record) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(cursor, record) << shown;
  Screenshot("x11_chart_drop.png");
}

}  // namespace
