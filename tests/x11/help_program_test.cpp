// The help window of the real program on X: "HELP" opens it on the content
// tree of the help database, and a search typed with xdotool lists its hits
// best first, with the search words marked; the window's band of controls
// shows the items of the page its tab selects, and a search typed into the
// Find page's field lists the hits.  Screenshots are kept in the build
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tools/helpdb/helpwriter.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string SearchLine(const std::string& place, char type, const std::string& text) {
  std::string line = place;
  line.resize(10, ' ');
  line += type;
  line += ' ';
  return line + text + "\n";
}

class HelpProgramTest : public ProgramDisplayTest {
 protected:
  // A system directory of its own: the build's files, with a help database
  // that holds the real message table, two documents, their content tree and
  // their search texts.
  EnvList ProgramEnvironment() override {
    const std::string sys = dir_ + "/sys";
    fs::create_directories(sys);
    for (const auto& e : fs::directory_iterator(KVN_BINARY_DIR "/sys")) {
      if (e.path().filename() == "help.kvn") continue;
      fs::create_symlink(e.path(), sys + "/" + e.path().filename().string());
    }
    std::vector<helpwriter::MessageRow> rows;
    std::ifstream table(KVN_SOURCE_DIR "/tools/helpdb/messages.tsv");
    std::string error;
    EXPECT_TRUE(helpwriter::ReadTable(table, rows, error)) << error;
    std::vector<helpwriter::Entry> entries = {
        helpwriter::ErrorEntry(rows),
        {"_dir.txt",
         "\"0\",\"0\",\"intro\",\"Introduction\",\"\",\"\",\"1\"\n"
         "\"1\",\"0\",\"start\",\"Getting started\",\"\",\"\",\"2\"\n"
         "\"0\",\"1\",\"ref\",\"Command reference\",\"\",\"\",\"3\"\n",
         3, true},
        {"_index.txt", "\"Data.dump\",\"\",\"command\",\"ddump\",\"\",\"1\"\n", 1, true},
        {"_filelist.txt",
         "\"guide.pdf\",\"User guide\",\"\",\"\",\"1\",\"100\",\"20240101\",\"10\"\n"
         "\"ref.pdf\",\"Reference\",\"\",\"\",\"1\",\"100\",\"20240101\",\"10\"\n",
         2, true},
        {"_links.txt", "\".HELP\",\"0\",\"help\",\"the help system\"\n", 1, true},
        {"end.sys", "", 0, true},
        // The guide mentions the word late in its line; the reference has it
        // first, on a heading line, which scores higher.
        {"guide.txt", SearchLine("g1", 'T', "tools and setup"), 0, false},
        {"ref.txt", SearchLine("r1", 'H', "setup of the probe"), 0, false},
    };
    std::ofstream out(sys + "/help.kvn", std::ios::binary);
    out << helpwriter::BuildContainer(entries);
    return {{"KVNSYS", sys}};
  }

  // The bands of lines with a run of at least `run` dark pixels, as (first
  // line, left end of the first such run).
  static std::vector<std::pair<int, int>> DarkRuns(const Image& image, int run) {
    std::vector<std::pair<int, int>> bands;
    int lastY = -10;
    for (int y = 0; y < image.height; ++y) {
      int first = -1, length = 0;
      for (int x = 0; x < image.width && first < 0; ++x) {
        length = Luminance(image.At(x, y)) < 90 ? length + 1 : 0;
        if (length >= run) first = x - run + 1;
      }
      if (first < 0) continue;
      if (y > lastY + 1) bands.emplace_back(y, first);
      lastY = y;
    }
    return bands;
  }

  // Captures the window until it differs from the image before, shows two
  // or more marked rows and stays the same over two looks (about 10 s): the
  // hits of a search, drawn.
  Image WaitForHits(unsigned long window, const Image& before) {
    Image last = before;
    for (int i = 0; i < 100; ++i) {
      const Image now = Capture(window);
      if (now != before && now == last && DarkRuns(now, 12).size() >= 2) return now;
      last = now;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }

  // A viewable child window with its place in its parent and the number of
  // its own viewable children.
  struct Child {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int children = 0;
  };
  std::vector<Child> Children(Window w) {
    std::vector<Child> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable)
        out.push_back({children[i], a.x, a.y, a.width, a.height, 0});
    }
    if (children) XFree(children);
    for (Child& c : out) c.children = static_cast<int>(Children(c.window).size());
    return out;
  }

  // The window below w that holds the band's controls: the one whose
  // topmost children are the six page tabs side by side.
  Window BandForm(Window w) {
    std::vector<Child> children = Children(w);
    int top = 1 << 30;
    for (const Child& c : children) top = std::min(top, c.y);
    int row = 0;
    for (const Child& c : children) row += c.y == top && c.height > 10;
    if (row == 6) return w;
    for (const Child& c : children)
      if (Window found = BandForm(c.window)) return found;
    return 0;
  }

  // The controls of the band by rows (same top edge), left to right.
  std::vector<std::vector<Child>> Rows(Window form) {
    std::vector<Child> all = Children(form);
    std::sort(all.begin(), all.end(), [](const Child& a, const Child& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<std::vector<Child>> rows;
    for (const Child& c : all) {
      if (c.height < 8) continue;  // separator lines
      if (rows.empty() || c.y > rows.back().front().y + 4) rows.emplace_back();
      rows.back().push_back(c);
    }
    return rows;
  }

  void ClickChild(const Child& c) {
    const Geometry g = WindowGeometry(c.window);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }

  // Clicks the tab of a page (0 Content ... 5 Print) and waits until the
  // page's items stand in the band's second row (about 5 s).
  std::vector<Child> SelectTab(Window form, int tab, bool (*ready)(const std::vector<Child>&)) {
    std::vector<std::vector<Child>> rows = Rows(form);
    EXPECT_GE(rows.size(), 2u);
    if (rows.empty() || rows[0].size() != 6) return {};
    ClickChild(rows[0][static_cast<std::size_t>(tab)]);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      rows = Rows(form);
      if (rows.size() >= 2 && ready(rows[1])) return rows[1];
    }
    return {};
  }

  // The fields with a choice list: a small form of the text and its arrow.
  static int Combos(const std::vector<Child>& row) {
    int n = 0;
    for (const Child& c : row) n += c.children == 2;
    return n;
  }

  // What WINPRT puts into the print file for the window, one text a line.
  std::vector<std::string> PrintedLines(const std::string& window) {
    const std::string file = dir_ + "/kvn.lst";
    fs::remove(file);
    PointAtCommandArea();
    TypeLine("CD " + dir_);
    TypeLine("WINPRT " + window);
    std::vector<std::string> lines;
    for (int i = 0; i < 50 && lines.empty(); ++i) {
      std::this_thread::sleep_for(100ms);
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(HelpProgramTest, HelpOpensOnTheContentsAndASearchListsTheBestHitFirst) {
  ASSERT_TRUE(OpenByTyping({"HELP"}, "HELP")) << program_.Stop();
  const unsigned long window = WindowId("HELP");
  Geometry g = WindowGeometry(window);
  ASSERT_GT(g.width, 0);
  // Two top-level nodes of the content tree below the column header line.
  auto inkRows = [](const Image& image) {
    int rows = 0;
    for (int y = 0; y < image.height; ++y) {
      bool ink = false;
      for (int x = 0; x < image.width && !ink; ++x) ink = Luminance(image.At(x, y)) < 90;
      rows += ink;
    }
    return rows;
  };
  Image contents = Capture(window);
  for (int i = 0; i < 50 && inkRows(contents) <= 20; ++i) {
    std::this_thread::sleep_for(100ms);
    contents = Capture(window);
  }
  Screenshot("x11_help_contents.png");
  EXPECT_GT(inkRows(contents), 20) << "no text drawn in the help window";

  PointAtCommandArea();
  TypeLine("HELP.Find setup");
  const Image found = WaitForHits(window, contents);
  Screenshot("x11_help_find.png");
  ASSERT_TRUE(found != contents) << "the Find page was not drawn";
  // The marked search word is a dark band in each hit row: the reference's
  // hit (the word at the start of its excerpt) comes first, the guide's (the
  // word further right) second.
  const std::vector<std::pair<int, int>> bands = DarkRuns(found, 12);
  ASSERT_GE(bands.size(), 2u);
  const auto& first = bands[bands.size() - 2];
  const auto& second = bands[bands.size() - 1];
  EXPECT_LT(first.first, second.first);
  EXPECT_LT(first.second + 40, second.second) << "the hits are not in score order";
}

TEST_F(HelpProgramTest, EachTabShowsItsPagesItemsInTheBand) {
  ASSERT_TRUE(OpenByTyping({"HELP"}, "HELP")) << program_.Stop();
  const unsigned long window = WindowId("HELP");
  Window form = 0;
  for (int i = 0; i < 50 && !(form = BandForm(window)); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(form, 0u) << "no band of controls with six tabs in the help window";
  // The Content page: the caption and its two buttons, and the filter row.
  std::vector<std::vector<Child>> rows = Rows(form);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(Combos(rows[1]), 0);
  EXPECT_EQ(rows[2].size(), 2u) << "no filter controls";

  // The Index page: caption, label, field, four choices and a check box.
  std::vector<Child> index = SelectTab(form, 1, [](const std::vector<Child>& row) { return row.size() == 8; });
  ASSERT_EQ(index.size(), 8u) << "the Index page's items are not shown";
  EXPECT_EQ(Combos(index), 1);
  // Its field takes the typed text (the command line does not): the page
  // shown again gives it back.
  const Child* combo = nullptr;
  for (const Child& c : index)
    if (c.children == 2) combo = &c;
  ASSERT_NE(combo, nullptr);
  std::vector<Child> parts = Children(combo->window);
  ASSERT_EQ(parts.size(), 2u);
  const Child& field = parts[0].width > parts[1].width ? parts[0] : parts[1];
  const Image blank = Capture(field.window);
  ClickChild(field);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "data"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  std::this_thread::sleep_for(300ms);
  Screenshot("x11_help_index_page.png");
  // The Find page: caption, button, the search field with its history,
  // check box and state text.
  std::vector<Child> find = SelectTab(form, 2, [](const std::vector<Child>& row) { return row.size() == 5; });
  ASSERT_EQ(find.size(), 5u) << "the Find page's items are not shown";
  EXPECT_EQ(Combos(find), 1);
  // The filter controls stay; the Command Tree page has none.
  EXPECT_EQ(Rows(form).size(), 3u);
  index = SelectTab(form, 1, [](const std::vector<Child>& row) { return row.size() == 8; });
  ASSERT_EQ(index.size(), 8u);
  combo = nullptr;
  for (const Child& c : index)
    if (c.children == 2) combo = &c;
  ASSERT_NE(combo, nullptr);
  parts = Children(combo->window);
  ASSERT_EQ(parts.size(), 2u);
  const Child& again = parts[0].width > parts[1].width ? parts[0] : parts[1];
  Image typed = Capture(again.window);
  for (int i = 0; i < 30 && typed == blank; ++i) {
    std::this_thread::sleep_for(100ms);
    typed = Capture(again.window);
  }
  EXPECT_TRUE(typed != blank) << "the typed text is not in the Find Index field";
  std::vector<Child> tree = SelectTab(form, 3, [](const std::vector<Child>& row) { return row.size() == 6; });
  ASSERT_EQ(tree.size(), 6u) << "the Command Tree page's items are not shown";
  EXPECT_EQ(Rows(form).size(), 2u) << "filter controls on the Command Tree page";
  // Back on the Find page the search field is there again.
  find = SelectTab(form, 2, [](const std::vector<Child>& row) { return row.size() == 5; });
  EXPECT_EQ(find.size(), 5u);
}

TEST_F(HelpProgramTest, ASearchTypedIntoTheFindPageListsTheHitsInScoreOrder) {
  ASSERT_TRUE(OpenByTyping({"HELP"}, "HELP")) << program_.Stop();
  const unsigned long window = WindowId("HELP");
  Window form = 0;
  for (int i = 0; i < 50 && !(form = BandForm(window)); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(form, 0u) << "no band of controls with six tabs in the help window";
  std::vector<Child> find = SelectTab(form, 2, [](const std::vector<Child>& row) { return row.size() == 5; });
  ASSERT_EQ(Combos(find), 1) << "no search field on the Find page";
  const Image empty = Capture(window);

  // Into the search field (the wider part of the field and its arrow), the
  // text typed and Return.
  const Child* combo = nullptr;
  for (const Child& c : find)
    if (c.children == 2) combo = &c;
  ASSERT_NE(combo, nullptr);
  std::vector<Child> parts = Children(combo->window);
  ASSERT_EQ(parts.size(), 2u);
  const Child& text = parts[0].width > parts[1].width ? parts[0] : parts[1];
  ClickChild(text);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "setup"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));

  const Image found = WaitForHits(window, empty);
  Screenshot("x11_help_find_typed.png");
  ASSERT_TRUE(found != empty) << "no hits listed";
  // The marked search word in each hit row: the reference's hit (the word at
  // the start of its excerpt) first, the guide's (further right) second.
  const std::vector<std::pair<int, int>> bands = DarkRuns(found, 12);
  ASSERT_GE(bands.size(), 2u);
  const auto& first = bands[bands.size() - 2];
  const auto& second = bands[bands.size() - 1];
  EXPECT_LT(first.first, second.first);
  EXPECT_LT(first.second + 40, second.second) << "the hits are not in score order";

  // The rows as text: the column headers, then the hits best first.
  const std::vector<std::string> lines = PrintedLines("HELP");
  ASSERT_GE(lines.size(), 3u) << "nothing printed";
  EXPECT_EQ(lines[0].find("file"), 1u) << lines[0];
  EXPECT_NE(lines[1].find("setup of the probe"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("Reference"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("tools and setup"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("User guide"), std::string::npos) << lines[2];
}

}  // namespace
