// The "Trace Goto" dialog of the real program on X (Xvfb, no window
// manager): on the built-in simulator the ticker program
// (tests/program/fixtures/ticker/) runs while the analyzer records its bus
// cycles, and a trace list shows them.  The list toolbar's Goto... button
// opens the dialog with its edit field and its ten buttons, of which Goto
// (no text yet), Previous and Next (no bookmarks) show grey labels; First,
// Last and a record typed into the field with Goto move the list, whose
// record rows (read from the window's pixels with the glyphs of the window
// font) then show the first record at the top, the last record at the
// bottom, and the typed record, each on the cursor row.  Goto turns black
// with the typed text and grey again when the text goes with its success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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
constexpr int kLines = 12;
const std::string kListTitle = "B::Trace.List Address CYcle Data";
// The characters of the record column.
const std::string kRecordChars = "+-0123456789T*";

class GotoProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return ScriptArguments(timingexpect::PrintedTickerScript(dir_) + timingexpect::WinPos(14, kColumns, kLines) +
                           kListTitle.substr(3) + "\n");
  }

  // The texts of the first cells of every line of the list's cell area:
  // per cell the glyph whose pixels are exactly those that differ from the
  // cell's most common colour (' ' none, '?' no glyph).
  std::vector<std::string> LineStarts(int cells = 10) {
    const Image image = Capture(area_);
    std::vector<std::string> lines;
    for (int line = 0; (line + 1) * cellHeight_ <= image.height; ++line) {
      std::string text;
      for (int c = 0; c < cells && (c + 1) * cellWidth_ <= image.width; ++c) {
        std::map<unsigned long, int> counts;
        for (int y = 0; y < cellHeight_; ++y)
          for (int x = 0; x < cellWidth_; ++x) ++counts[image.At(c * cellWidth_ + x, line * cellHeight_ + y)];
        unsigned long paper = 0;
        int most = -1;
        for (const auto& [pixel, n] : counts)
          if (n > most) paper = pixel, most = n;
        std::vector<bool> ink;
        bool any = false;
        for (int y = 0; y < cellHeight_; ++y)
          for (int x = 0; x < cellWidth_; ++x) {
            ink.push_back(image.At(c * cellWidth_ + x, line * cellHeight_ + y) != paper);
            any |= ink.back();
          }
        char found = any ? '?' : ' ';
        for (const auto& [ch, mask] : glyphs_)
          if (mask == ink) found = ch;
        text += found;
      }
      lines.push_back(text);
    }
    return lines;
  }

  // The record numbers of the record rows shown, top to bottom; the record
  // of the cursor row (whose items stand on dark paper) goes to *cursor
  // (kNone: no cursor row).
  static constexpr int kNone = -999999;
  std::vector<int> RecordRows(int* cursor = nullptr) {
    static const std::regex row(R"(^\s*([+-]\d+)\*?\s*)");
    const Image image = Capture(area_);
    std::vector<int> records;
    if (cursor) *cursor = kNone;
    const std::vector<std::string> lines = LineStarts();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      if (!std::regex_search(lines[i], m, row)) continue;
      records.push_back(std::stoi(m[1]));
      int dark = 0, all = 0;
      for (int y = 0; y < cellHeight_; ++y)
        for (int x = 10 * cellWidth_; x < 30 * cellWidth_ && x < image.width; ++x, ++all)
          dark += Luminance(image.At(x, static_cast<int>(i) * cellHeight_ + y)) < 60;
      if (cursor && dark * 2 > all) *cursor = records.back();
    }
    return records;
  }

  // Waits until the record rows satisfy the check (20 s at most).
  template <class Check>
  bool RowsShow(Check check, std::vector<int>* last, int* cursor = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int shownCursor = kNone;
    do {
      *last = RecordRows(&shownCursor);
      if (cursor) *cursor = shownCursor;
      if (!last->empty() && check(*last, shownCursor)) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  static std::string Join(const std::vector<int>& v) {
    std::string s;
    for (int n : v) s += " " + std::to_string(n);
    return s.empty() ? " none" : s;
  }

  // The viewable children of a window with their places (root coordinates).
  std::vector<std::pair<unsigned long, Geometry>> Controls(unsigned long window, std::size_t wanted) {
    std::vector<std::pair<unsigned long, Geometry>> found;
    for (int i = 0; i < 100; ++i) {
      found.clear();
      for (const unsigned long w : Descendants(window)) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display(), w, &a) || a.width < 20 || a.height < 10) continue;
        // Leaves only: the controls, not the forms that hold them.
        if (!Descendants(w).empty()) continue;
        found.emplace_back(w, WindowGeometry(w));
      }
      if (found.size() >= wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return found;
  }

  // The toolbar buttons of a window, left to right: a row of windows of a
  // cell line's height and several cells' width at the top of the toolbar.
  std::vector<unsigned long> Buttons(unsigned long window) {
    return ToolbarButtons(window, 6 * cellWidth_, 20 * cellWidth_, cellHeight_, 2 * cellHeight_);
  }

  void Click(const Geometry& g) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }

  unsigned long area_ = 0;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  std::map<char, std::vector<bool>> glyphs_;
};

TEST_F(GotoProgramTest, FirstLastAndATypedRecordMoveTheList) {
  ASSERT_TRUE(WindowNamed(kListTitle, 60s)) << program_.Stop();
  std::ifstream in(dir_ + "/kvn.lst");
  std::stringstream printed;
  printed << in.rdbuf();
  const std::vector<timingexpect::Record> records = timingexpect::ParseList(printed.str());
  ASSERT_EQ(records.size(), static_cast<std::size_t>(timingexpect::kRecords)) << printed.str().substr(0, 1000);
  const int first = std::min(records.front().number, records.back().number);
  const int last = std::max(records.front().number, records.back().number);
  const int middle = first + (last - first) / 2;

  XFontStruct* font = XLoadQueryFont(display(), "kvn-lsys-16");
  ASSERT_NE(font, nullptr);
  const int width = font->max_bounds.width, height = font->ascent + font->descent;
  XFreeFont(display(), font);
  ASSERT_NO_FATAL_FAILURE(LoadCellGlyphs("kvn-lsys-16", kRecordChars, width, height, &glyphs_));
  cellWidth_ = width;
  cellHeight_ = height;
  const unsigned long list = WindowId(kListTitle);
  // The cell area: kColumns x kLines cells (the column separators lie on it).
  for (const unsigned long w : Descendants(list)) {
    const Geometry g = WindowGeometry(w);
    if (g.width == kColumns * cellWidth_ && g.height == kLines * cellHeight_) area_ = w;
  }
  ASSERT_NE(area_, 0u) << "no cell area of " << kColumns << " x " << kLines << " cells";
  std::vector<int> rows;
  ASSERT_TRUE(RowsShow([](const std::vector<int>&, int) { return true; }, &rows)) << "no record rows in the list";
  EXPECT_EQ(std::find(rows.begin(), rows.end(), middle), rows.end()) << "the list shows record " << middle
                                                                      << " already";

  // Setup, Goto, Find ...
  const std::vector<unsigned long> buttons = Buttons(list);
  ASSERT_GE(buttons.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(Click(WindowGeometry(buttons[1])));
  ASSERT_TRUE(WindowNamed("Trace Goto")) << program_.Stop();
  const unsigned long dialog = WindowId("Trace Goto");
  // Five rows: the field's label / the field, Goto / Previous, Next, First,
  // Last / Trigger, Ref, Zero, Track / Cancel.
  std::vector<std::pair<unsigned long, Geometry>> controls = Controls(dialog, 12);
  std::sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) {
    return a.second.y != b.second.y ? a.second.y < b.second.y : a.second.x < b.second.x;
  });
  std::vector<std::vector<Geometry>> rowsOfControls;
  std::vector<std::vector<unsigned long>> rowsOfWindows;
  for (const auto& [w, g] : controls) {
    if (rowsOfControls.empty() || g.y > rowsOfControls.back().front().y + g.height / 2) {
      rowsOfControls.emplace_back();
      rowsOfWindows.emplace_back();
    }
    rowsOfControls.back().push_back(g);
    rowsOfWindows.back().push_back(w);
  }
  Screenshot("x11_tracegoto_dialog.png");
  ASSERT_EQ(rowsOfControls.size(), 5u) << controls.size() << " controls";
  ASSERT_EQ(rowsOfControls[2].size(), 4u);
  ASSERT_EQ(rowsOfControls[3].size(), 4u);
  ASSERT_EQ(rowsOfControls[4].size(), 1u);
  const Geometry field = rowsOfControls[1].front();
  const Geometry gotoButton = rowsOfControls[1].back();
  const Geometry firstButton = rowsOfControls[2][2], lastButton = rowsOfControls[2][3];
  EXPECT_GT(field.width, 2 * gotoButton.width);
  // Goto waits for a text; without bookmarks Previous and Next are off too.
  const unsigned long gotoWindow = rowsOfWindows[1].back();
  EXPECT_FALSE(LabelBlack(gotoWindow, false));
  EXPECT_FALSE(LabelBlack(rowsOfWindows[2][0], false));
  EXPECT_FALSE(LabelBlack(rowsOfWindows[2][1], false));
  for (const unsigned long w : rowsOfWindows[3]) EXPECT_TRUE(LabelBlack(w, true));

  // The list moves to the record and puts its cursor on it.
  int cursor = kNone;
  ASSERT_NO_FATAL_FAILURE(Click(firstButton));
  EXPECT_TRUE(RowsShow([&](const std::vector<int>& r, int c) { return r.front() == first && c == first; }, &rows,
                       &cursor))
      << "after First the rows show" << Join(rows) << ", the cursor " << cursor;
  Screenshot("x11_tracegoto_first.png");

  ASSERT_NO_FATAL_FAILURE(Click(lastButton));
  EXPECT_TRUE(RowsShow([&](const std::vector<int>& r, int c) { return r.back() == last && c == last; }, &rows,
                       &cursor))
      << "after Last the rows show" << Join(rows) << ", the cursor " << cursor;
  Screenshot("x11_tracegoto_last.png");

  ASSERT_NO_FATAL_FAILURE(Click(field));
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", std::to_string(middle) + "."}));
  EXPECT_TRUE(LabelBlack(gotoWindow, true)) << "Goto stays off with a text";
  ASSERT_NO_FATAL_FAILURE(Click(gotoButton));
  EXPECT_TRUE(RowsShow(
      [&](const std::vector<int>& r, int c) {
        return c == middle && std::find(r.begin(), r.end(), last) == r.end() && r.front() != first;
      },
      &rows, &cursor))
      << "after Goto " << middle << ". the rows show" << Join(rows) << ", the cursor " << cursor;
  // The text went with the success: Goto is off again.
  EXPECT_FALSE(LabelBlack(gotoWindow, false));
  Screenshot("x11_tracegoto_typed.png");
}

}  // namespace
