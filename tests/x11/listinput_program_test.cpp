// The input of trace lists in the real program on X (Xvfb, no window
// manager), worked with xdotool as a user works it.  The lists show the
// recording of the ticker program on the built-in simulator
// (tests/program/fixtures/ticker/: an idle loop of one branch in ticker.c
// and a timer interrupt handler that counts in ticks), or a trace file
// that the test writes, with or without timestamps (flow2's fetches,
// tests/trace_core/fixtures/).  What the lists show is read from the
// pictures of their cell areas through the glyphs of the window font; the
// commands that the windows run are read from the command log that the
// start-up script opens.
//
// - More on the toolbar steps the display options one level per press:
//   dummies go, then fetch cycles, then source lines stand in place of
//   the assembler with the instruction items on the flow rows, then the
//   rows condense to the flow without titles; a fifth press changes
//   nothing, and Less steps back one level.
// - A record row drags the text ":T:"; dropped on another list it moves
//   that list to the record's time, whether it tracks or not, and on a
//   list of a trace file to the time as far from the file's zero point as
//   the record's from the recording's.
// - The entries Set Ref, View, List and Timing of the popup menu of a
//   list of a loaded trace file run their commands with " /FILE", which
//   end the command log; Set Zero runs ZERO with the record's time
//   and " /FILE", on a record without timestamp nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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
#include "tests/trace_display/list_reference.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// The windows: 100 columns and 16 lines each.
constexpr int kColumns = 100;
constexpr int kLines = 16;

class ListInputProgramTest : public ProgramDisplayTest {
 protected:
  // The script lines that make the trace (after SYStem.Up) and those that
  // open the windows.
  virtual std::string TraceLines() const {
    return timingexpect::TickerRecordingScript();
  }
  virtual std::string WindowLines() const = 0;

  std::vector<std::string> ProgramArguments() override {
    // The source of the program beside the log, where the source lines
    // are looked up.
    std::ifstream source(std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ticker/ticker.c");
    std::ofstream(dir_ + "/ticker.c") << source.rdbuf();
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << TraceLines() << WindowLines();
    return ScriptArguments(script.str());
  }

  // Drags use the toolkit's dynamic protocol: with the preregister
  // protocol the dragging client grabs the server, and the test could not
  // move the pointer any further.
  x11test::EnvList ProgramEnvironment() override {
    const std::string file = dir_ + "/resources";
    std::ofstream(file) << "*dragInitiatorProtocolStyle: DRAG_DYNAMIC\n"
                        << "*dragReceiverProtocolStyle: DRAG_DYNAMIC\n";
    return {{"XENVIRONMENT", file}};
  }

  // The command line of a window's title, with the prompt.
  static std::string Title(const std::string& command) { return "B::" + command; }
  static std::string WinPos(int line) {
    return "WinPOS 0. " + std::to_string(line) + ". " + std::to_string(kColumns) + ". " + std::to_string(kLines) +
           ".\n";
  }

  // Waits for the window, and the glyphs of the window font.
  void OpenWindow(const std::string& command, unsigned long* window, unsigned long* area) {
    ASSERT_TRUE(WindowNamed(Title(command), 90s)) << program_.Stop();
    *window = WindowId(Title(command));
    ASSERT_NE(*window, 0u);
    if (glyphs_.empty()) {
      std::string chars;
      for (char c = '!'; c <= '~'; ++c) chars.push_back(c);
      const Glyphs g = FontGlyphs("kvn-lsys-16", chars);
      ASSERT_FALSE(g.masks.empty());
      cellWidth_ = g.cellWidth;
      cellHeight_ = g.cellHeight;
      glyphs_ = g.masks;
    }
    // The window draws its areas once its trace is read.
    for (int i = 0; i < 300 && !*area; ++i) {
      *area = Pane(*window);
      if (!*area) std::this_thread::sleep_for(100ms);
    }
    std::string seen;
    for (const unsigned long w : Descendants(*window)) {
      const Geometry g = WindowGeometry(w);
      seen += std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
              std::to_string(g.height) + "\n";
    }
    ASSERT_NE(*area, 0u) << "no cell area of " << command << ":\n" << seen;
  }

  // The cell area of a list: the largest window that is a whole number of
  // cells wide and high (the small windows on its header line are the
  // handles of the column edges).
  unsigned long Pane(unsigned long window) {
    unsigned long best = 0;
    long bestArea = 0;
    for (const unsigned long w : Descendants(window)) {
      const Geometry g = WindowGeometry(w);
      if (g.width % cellWidth_ != 0 || g.height % cellHeight_ != 0) continue;
      if (static_cast<long>(g.width) * g.height > bestArea) bestArea = static_cast<long>(g.width) * g.height, best = w;
    }
    return best;
  }

  // The character of a cell of a picture: its ink (the pixels not in the
  // colour that most of the cell has) compared with the glyphs, first over
  // the whole cell, then without the top and the two bottom pixel rows,
  // which may carry the lines that frame a header or mark a row; ' ' an
  // empty cell, '?' an unknown glyph.
  char CellChar(const Image& image, int column, int line) const {
    bool any = false;
    const std::vector<bool> ink =
        CellInk(image, column * cellWidth_, line * cellHeight_, cellWidth_, cellHeight_, &any);
    if (!any) return ' ';
    for (const int skip : {0, 1}) {
      for (const auto& [ch, mask] : glyphs_) {
        bool same = true;
        for (int y = skip; y < cellHeight_ - 2 * skip && same; ++y)
          for (int x = 0; x < cellWidth_ && same; ++x) {
            const auto i = static_cast<std::size_t>(y * cellWidth_ + x);
            same = mask[i] == ink[i];
          }
        if (same) return ch;
      }
    }
    return '?';
  }

  // The text lines of a cell area, trailing blanks cut.
  std::vector<std::string> Text(unsigned long area) {
    const Image image = Capture(area);
    std::vector<std::string> lines;
    for (int l = 0; (l + 1) * cellHeight_ <= image.height; ++l) {
      std::string text;
      for (int c = 0; (c + 1) * cellWidth_ <= image.width; ++c) text.push_back(CellChar(image, c, l));
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }

  // Looks at the area until the check of its text holds (30 s at most);
  // the text last seen.
  std::vector<std::string> WaitForText(unsigned long area,
                                       const std::function<bool(const std::vector<std::string>&)>& check) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<std::string> text = Text(area);
    while (!check(text) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      text = Text(area);
    }
    return text;
  }

  // Waits until the list shows more than `count` record rows; its record
  // rows by line.
  void WaitForRecords(unsigned long area, std::size_t count, std::map<int, int>* rows) {
    const std::vector<std::string> text = WaitForText(area, [&](const std::vector<std::string>& t) {
      *rows = RecordsShown(t);
      return rows->size() > count;
    });
    ASSERT_GT(rows->size(), count) << Joined(text);
  }

  // The toolbar buttons of a window, left to right: a row of windows a
  // little higher than a cell line and several cells wide at the top of
  // the toolbar.
  std::vector<unsigned long> Buttons(unsigned long window) {
    return ToolbarButtons(window, 4 * cellWidth_, 20 * cellWidth_, cellHeight_, 3 * cellHeight_);
  }

  // The lines of the command log, without the leading blank.
  std::vector<std::string> LogLines() const {
    std::ifstream in(dir_ + "/run.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.empty() ? line : line.substr(1));
    return lines;
  }
  std::string LogText() const { return Joined(LogLines()); }
  // Waits for a logged line that the check takes (30 s at most); empty
  // when none came.
  std::string LoggedLine(const std::function<bool(const std::string&)>& check) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
      for (const std::string& line : LogLines())
        if (check(line)) return line;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
  }
  // Types a line into the command line and waits until the log has it:
  // everything the program got before the keys is then done.
  void Sync(const std::string& line) {
    const std::size_t before = LogLines().size();
    PointAtCommandArea();
    TypeLine(line);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool logged = false;
    while (!logged && std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> lines = LogLines();
      for (std::size_t i = before; i < lines.size() && !logged; ++i) logged = lines[i] == "B::" + line;
      if (!logged) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(logged) << "the line " << line << " was not run:\n" << LogText();
  }

  // The press on a row's address and a drag down by two lines inside the
  // list, until the drag has begun; where the pointer is then.
  void StartDrag(unsigned long area, int line, int* px, int* py) {
    const Geometry g = WindowGeometry(area);
    const int x = g.x + 12 * cellWidth_, y = g.y + line * cellHeight_ + cellHeight_ / 2;
    ASSERT_NO_FATAL_FAILURE(ProgramDisplayTest::StartDrag(x, y, 2 * cellHeight_));
    *px = x;
    *py = y + 2 * cellHeight_;
  }
  // Moves the dragged text over to a point in steps and drops it there.
  void Drop(int x, int y, int tx, int ty) {
    ASSERT_NO_FATAL_FAILURE(DragOver(x, y, tx, ty));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(tx + 2), std::to_string(ty)}));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  }

  // The record numbers at the starts of the lines of a list's text
  // (signed decimal, the trigger record written as T and zeros), by line.
  static std::map<int, int> RecordsShown(const std::vector<std::string>& text) {
    static const std::regex numbered(R"(\s*([+-]\d+|T0+)\b.*)");
    std::map<int, int> records;
    for (std::size_t l = 0; l < text.size(); ++l) {
      std::smatch m;
      if (std::regex_match(text[l], m, numbered))
        records[static_cast<int>(l)] = m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]);
    }
    return records;
  }

  int cellWidth_ = 0;
  int cellHeight_ = 0;
  std::map<char, std::vector<bool>> glyphs_;
};

// ---- More and Less -------------------------------------------------------------------------------

const std::string kAsmList = "Trace.List (805.)--(830.) List.Asm DEFault";

class MoreLessProgramTest : public ListInputProgramTest {
 protected:
  std::string WindowLines() const override { return WinPos(14) + kAsmList + "\n"; }

  void SetUp() override {
    ListInputProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow(kAsmList, &window_, &area_));
    // Setup, Goto, Find, Chart, More, Less.
    const std::vector<unsigned long> buttons = Buttons(window_);
    ASSERT_EQ(buttons.size(), 6u) << "toolbar buttons of the list";
    more_ = buttons[4];
    less_ = buttons[5];
  }

  unsigned long window_ = 0, area_ = 0, more_ = 0, less_ = 0;
};

// What a list's text shows, for the checks of the display options.
struct Shown {
  bool titles = false;   // the item titles on the header line
  bool fetches = false;  // record rows of fetch cycles
  bool data = false;     // record rows of data cycles
  bool assembler = false;
  bool source = false;   // lines of ticker.c
  bool sourceItems = false;  // a source line with the time item at its end
  bool operator==(const Shown&) const = default;
};

Shown Look(const std::vector<std::string>& text) {
  static const std::regex mnemonic(R"(.*\s(stw|ldw|addi|eret|br)\s.*)");
  static const std::regex sourceItem(R"(.*for \(;;\) \{\s+<?-?\d.*)");
  Shown s;
  if (!text.empty()) s.titles = text[0].find("address") != std::string::npos;
  for (std::size_t l = 1; l < text.size(); ++l) {
    // A source line of one row with the items after it has a marker line
    // over its row, which the glyph reader takes for "_" in its blanks.
    std::string t = text[l];
    std::replace(t.begin(), t.end(), '_', ' ');
    s.fetches |= t.find(" fetch ") != std::string::npos;
    s.data |= t.find(" wr-long ") != std::string::npos || t.find(" rd-long ") != std::string::npos;
    s.assembler |= std::regex_match(t, mnemonic);
    s.source |= t.find("for (;;) {") != std::string::npos;
    s.sourceItems |= std::regex_match(t, sourceItem);
  }
  return s;
}

std::string Describe(const Shown& s) {
  std::string d;
  auto add = [&](bool on, const char* name) { d += std::string(on ? " " : " no ") + name + ","; };
  add(s.titles, "titles");
  add(s.fetches, "fetch rows");
  add(s.data, "data rows");
  add(s.assembler, "assembler");
  add(s.source, "source");
  add(s.sourceItems, "items on source rows");
  return d;
}

TEST_F(MoreLessProgramTest, MoreAndLessStepTheDisplayOptionsOneLevelPerPress) {
  struct Step {
    bool more;
    Shown shown;
    // The press leaves the list as it was.
    bool unchanged;
    // Where the window stands it may show only code without source lines.
    bool sourceAnyway = false;
  };
  // The window has no dummy cycles: the levels that add or drop NoDummy
  // change nothing on the screen.
  const Step steps[] = {
      // NoDummy.
      {true, {true, true, true, true, false, false}, true},
      // NoFetch: the fetch rows go.
      {true, {true, false, true, true, false, false}, false},
      // Hll in place of Asm, with the instruction items on the flow rows.
      {true, {true, false, true, false, true, true}, false},
      // The rows condense: no titles, no record rows.
      {true, {false, false, false, false, true, true}, false},
      // Nothing more to show.
      {true, {false, false, false, false, true, true}, true},
      // Back: titles and record rows.
      {false, {true, false, true, false, true, true}, false},
      // Asm again beside the source, without the items on flow rows.
      {false, {true, false, true, true, true, false}, false},
      // The fetch rows come back (the window goes back to the handler's
      // code, which has no source lines).
      {false, {true, true, true, true, false, false}, false, true},
      // NoDummy goes; then nothing is left to take back.
      {false, {true, true, true, true, false, false}, true, true},
      {false, {true, true, true, true, false, false}, true, true},
  };
  std::vector<std::string> text = WaitForText(area_, [](const std::vector<std::string>& t) {
    return Look(t) == Shown{true, true, true, true, false, false};
  });
  ASSERT_EQ(Describe(Look(text)), Describe({true, true, true, true, false, false})) << Joined(text);
  Screenshot("x11_listinput_asm.png");
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    SCOPED_TRACE(std::string(step.more ? "More" : "Less") + " (press " + std::to_string(n) + ")");
    const std::vector<std::string> before = text;
    ASSERT_NO_FATAL_FAILURE(Press(step.more ? more_ : less_));
    // The press is handled once a line typed after it has run.
    ASSERT_NO_FATAL_FAILURE(Sync("PRINT " + std::to_string(n) + "."));
    auto look = [&](const std::vector<std::string>& t) {
      Shown s = Look(t);
      if (step.sourceAnyway) s.source = false;
      return s;
    };
    text = WaitForText(area_, [&](const std::vector<std::string>& t) {
      return look(t) == step.shown && (step.unchanged || t != before);
    });
    EXPECT_EQ(Describe(look(text)), Describe(step.shown)) << Joined(text);
    if (step.unchanged) {
      EXPECT_EQ(Joined(text), Joined(before));
    }
    if (n == 4) Screenshot("x11_listinput_more.png");
  }
}

// ---- Drag and drop -------------------------------------------------------------------------------

// The list that the row is dragged from, over records of the recording's
// start, and the list it is dropped on, over the whole recording (it opens
// at its end), with or without /Track.
const std::string kFromList = "Trace.List (130.)--(170.) Address CYcle Data";
std::string ToList(bool track) { return std::string("Trace.List Address CYcle Data") + (track ? " /Track" : ""); }

class ListDropProgramTest : public ListInputProgramTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string WindowLines() const override {
    return WinPos(14) + kFromList + "\n" + WinPos(36) + ToList(GetParam()) + "\n";
  }
};

TEST_P(ListDropProgramTest, ARecordRowDroppedOnAnotherListMovesThatListToTheRecordsTime) {
  unsigned long from = 0, fromArea = 0, to = 0, toArea = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kFromList, &from, &fromArea));
  ASSERT_NO_FATAL_FAILURE(OpenWindow(ToList(GetParam()), &to, &toArea));
  // A record row of the first list with room below it.
  std::map<int, int> rows;
  ASSERT_NO_FATAL_FAILURE(WaitForRecords(fromArea, 4, &rows));
  const int line = std::next(rows.begin(), 2)->first, record = std::next(rows.begin(), 2)->second;
  ASSERT_GE(record, 130);
  ASSERT_LE(record, 170);
  // The second list shows the end of the recording, not the record.
  const std::vector<std::string> before = WaitForText(toArea, [](const std::vector<std::string>& t) {
    return RecordsShown(t).size() > 4;
  });
  const std::map<int, int> shownBefore = RecordsShown(before);
  ASSERT_GT(shownBefore.size(), 4u) << Joined(before);
  for (const auto& [l, r] : shownBefore) ASSERT_GT(r, 1000) << Joined(before);

  const std::vector<unsigned long> windows = TopLevels(display());
  int x = 0, y = 0;
  ASSERT_NO_FATAL_FAILURE(StartDrag(fromArea, line, &x, &y));
  if (!GetParam()) {
    // The press made the record the cursor record, which a list that does
    // not track does not follow (the program has handled the press and the
    // moves since: the drag shows).
    const std::vector<std::string> during = Text(toArea);
    for (const auto& [l, r] : RecordsShown(during)) ASSERT_GT(r, 1000) << Joined(during);
  }
  const Geometry target = WindowGeometry(toArea);
  ASSERT_NO_FATAL_FAILURE(Drop(x, y, target.x + target.width / 2, target.y + target.height / 2));

  // The second list moves to the record: it shows its row.
  const std::vector<std::string> after = WaitForText(toArea, [&](const std::vector<std::string>& t) {
    for (const auto& [l, r] : RecordsShown(t))
      if (r == record) return true;
    return false;
  });
  Screenshot(std::string("x11_listinput_drop") + (GetParam() ? "_track" : "") + ".png");
  int shownAt = -1;
  for (const auto& [l, r] : RecordsShown(after))
    if (r == record) shownAt = l;
  ASSERT_GE(shownAt, 0) << "record " << record << " not in the list it was dropped on:\n" << Joined(after);
  // The text is taken as a time: no Find dialog opens for it.
  ASSERT_NO_FATAL_FAILURE(Sync("PRINT \"dropped\""));
  EXPECT_EQ(TopLevels(display()), windows);
  // Its row is the one that carries the cursor bar: dark paper under the
  // item columns.
  const Image image = Capture(toArea);
  auto dark = [&](int l) {
    int n = 0, all = 0;
    for (int x = 10 * cellWidth_; x < 35 * cellWidth_ && x < image.width; ++x, ++all)
      n += Luminance(image.At(x, l * cellHeight_ + 1)) < 60;
    return n * 2 > all;
  };
  for (int l = 1; (l + 1) * cellHeight_ <= image.height; ++l)
    EXPECT_EQ(dark(l), l == shownAt) << "line " << l << ":\n" << Joined(after);
}

// The command line of the main window takes a dropped text as typed text:
// there the text of the drag shows.
class ListDragTextProgramTest : public ListInputProgramTest {
 protected:
  std::string WindowLines() const override { return WinPos(14) + kFromList + "\n"; }

  // The window under the pointer, at the deepest level.
  unsigned long PointedWindow() {
    Window w = DefaultRootWindow(display());
    for (;;) {
      Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      if (!XQueryPointer(display(), w, &root, &child, &rx, &ry, &wx, &wy, &mask) || !child) return w;
      w = child;
    }
  }

  // The text lines that a window shows in the window font, at whatever
  // offset its text stands.
  std::vector<std::string> AnyText(unsigned long window) {
    const Image image = Capture(window);
    std::vector<std::string> lines;
    for (int oy = 0; oy + cellHeight_ <= image.height; ++oy)
      for (int ox = 0; ox < cellWidth_; ++ox) {
        Image cut;
        cut.width = (image.width - ox) / cellWidth_ * cellWidth_;
        cut.height = cellHeight_;
        for (int y = 0; y < cellHeight_; ++y)
          for (int x = 0; x < cut.width; ++x) cut.pixels.push_back(image.At(ox + x, oy + y));
        std::string text;
        for (int c = 0; (c + 1) * cellWidth_ <= cut.width; ++c) text.push_back(CellChar(cut, c, 0));
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.find_first_not_of(" ?") != std::string::npos) lines.push_back(text);
      }
    return lines;
  }
};

TEST_F(ListDragTextProgramTest, ARecordRowDragsTheTimeText) {
  unsigned long from = 0, fromArea = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kFromList, &from, &fromArea));
  std::map<int, int> rows;
  ASSERT_NO_FATAL_FAILURE(WaitForRecords(fromArea, 4, &rows));
  PointAtCommandArea();
  const unsigned long commandLine = PointedWindow();
  const Geometry c = WindowGeometry(commandLine);
  int x = 0, y = 0;
  ASSERT_NO_FATAL_FAILURE(StartDrag(fromArea, std::next(rows.begin(), 2)->first, &x, &y));
  ASSERT_NO_FATAL_FAILURE(Drop(x, y, c.x + c.width / 2, c.y + c.height / 2));
  // The texts carry no values: ":T:", the time; with an address
  // (":TA:") only when the pointed row set the data address, which a
  // fetch row does not.
  static const std::regex dragged(R"(.*:T:.*)");
  std::vector<std::string> shown;
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    shown = AnyText(commandLine);
    for (const std::string& l : shown) found |= std::regex_match(l, dragged);
    if (!found) std::this_thread::sleep_for(200ms);
  }
  Screenshot("x11_listinput_drag_text.png");
  EXPECT_TRUE(found) << Joined(shown);
}

// A record row of the recording dropped on a list of a trace file whose
// zero point lies 1 us after its time 0: the file's list goes to the
// record that stands as far from the file's zero point as the dragged
// record from the recording's, which is the simulator's time 0.
constexpr std::size_t kDropFileRecords = 400;
const std::string kEarlyList = "Trace.List (20.)--(40.) Address CYcle Data";
const std::string kFileDropList = "Trace.List Address CYcle Data /FILE";

class ListDropOnFileProgramTest : public ListInputProgramTest {
 protected:
  std::string TraceLines() const override {
    listref::WriteFile(dir_ + "/fetches.ad",
                       tracewriter::Build(listref::FetchTrace(listref::Pcs(), listref::Code(), kDropFileRecords, 0)));
    return ListInputProgramTest::TraceLines() + timingexpect::kPrintRecords + "Trace.FILE " + dir_ +
           "/fetches.ad\nZERO 0.000001s /FILE\n";
  }
  std::string WindowLines() const override {
    return WinPos(14) + kEarlyList + "\n" + WinPos(36) + kFileDropList + "\n";
  }
};

TEST_F(ListDropOnFileProgramTest, TheDroppedTimeCountsFromTheFilesZeroPoint) {
  unsigned long from = 0, fromArea = 0, to = 0, toArea = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kEarlyList, &from, &fromArea));
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kFileDropList, &to, &toArea));
  std::ifstream in(dir_ + "/kvn.lst");
  std::stringstream list;
  list << in.rdbuf();
  const std::vector<timingexpect::Record> records = timingexpect::ParseList(list.str());
  ASSERT_EQ(records.size(), static_cast<std::size_t>(timingexpect::kRecords)) << list.str().substr(0, 1000);
  std::map<int, int> rows;
  ASSERT_NO_FATAL_FAILURE(WaitForRecords(fromArea, 4, &rows));
  const int line = std::next(rows.begin(), 3)->first, record = std::next(rows.begin(), 3)->second;
  ASSERT_EQ(records[static_cast<std::size_t>(record - 1)].number, record);
  const std::int64_t time = records[static_cast<std::size_t>(record - 1)].time;
  // The file's record -n has the time 128 x (records - n + 1) units; the
  // one at the same distance from the file's zero point (1 us, 12800
  // units) as the dragged one from 0.
  const int wanted = static_cast<int>((time + 12800) / 128) - static_cast<int>(kDropFileRecords) - 1;
  ASSERT_GT(wanted, -static_cast<int>(kDropFileRecords));
  ASSERT_LT(wanted, -20);
  const std::vector<std::string> before = WaitForText(toArea, [](const std::vector<std::string>& t) {
    return RecordsShown(t).size() > 4;
  });
  for (const auto& [l, r] : RecordsShown(before)) ASSERT_GT(r, wanted + 2) << Joined(before);
  int x = 0, y = 0;
  ASSERT_NO_FATAL_FAILURE(StartDrag(fromArea, line, &x, &y));
  const Geometry target = WindowGeometry(toArea);
  ASSERT_NO_FATAL_FAILURE(Drop(x, y, target.x + target.width / 2, target.y + target.height / 2));
  // The list moves to the record at that time (or the one before it,
  // where the time falls between two).
  auto shows = [&](const std::vector<std::string>& t) {
    for (const auto& [l, r] : RecordsShown(t))
      if (r == wanted || r == wanted - 1) return true;
    return false;
  };
  const std::vector<std::string> after = WaitForText(toArea, shows);
  Screenshot("x11_listinput_drop_file.png");
  EXPECT_TRUE(shows(after)) << "record " << record << " (time " << time << ") wants file record " << wanted << ":\n"
                            << Joined(after) << LogText();
}

INSTANTIATE_TEST_SUITE_P(TrackingOrNot, ListDropProgramTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Tracking") : std::string("NotTracking");
                         });

// ---- Popup menu of a list of a trace file ----------------------------------------------------------

// flow2's fetches as a trace file, with a timestamp for each record, or
// without timestamps: the header says so and every record's time is unset.
constexpr std::size_t kFileRecords = 400;

const std::string kFileList = "Trace.List /FILE";

class ListMenuFileProgramTest : public ListInputProgramTest {
 protected:
  virtual bool Timestamps() const { return true; }
  std::string TraceLines() const override {
    tracewriter::Spec spec = listref::FetchTrace(listref::Pcs(), listref::Code(), kFileRecords, 0);
    if (!Timestamps()) {
      spec.header.timestamps = 0;
      for (std::size_t i = 0; i < kFileRecords; ++i)
        StoreU64LE(&spec.records[i * spec.recordSize], 0x8000000000000000ull);
    }
    listref::WriteFile(dir_ + "/fetches.ad", tracewriter::Build(spec));
    return "SYStem.Up\nData.LOAD.Elf " + listref::ProgramFixtures() + "flow2.elf\nTrace.FILE " + dir_ +
           "/fetches.ad\n";
  }
  std::string WindowLines() const override { return WinPos(14) + kFileList + "\n"; }

  void SetUp() override {
    ListInputProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow(kFileList, &window_, &area_));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(area_, 3, &rows_));
  }

  // Presses the right button on a record row; the popup menu that comes up
  // (0 none).  The button stays down.
  unsigned long PressForMenu(int line) {
    return ProgramDisplayTest::PressForMenu(area_, 20 * cellWidth_, line * cellHeight_ + cellHeight_ / 2);
  }

  // Chooses an entry of the menu of the row: the pointer goes to the entry
  // with the button down, then the release.
  void ChooseFromMenu(int line, std::size_t entry) {
    const unsigned long menu = PressForMenu(line);
    ASSERT_NE(menu, 0u) << "no popup menu";
    const std::vector<int> entries = Entries(menu);
    Screenshot("x11_listinput_menu.png");
    // The title, then Set Ref, Set Zero, Toggle Bookmark, Set CTS; View,
    // List, Timing; Ignore, Use, First and Last in Statistic; then the
    // address entries.
    ASSERT_GT(entries.size(), 12u);
    const Geometry p = WindowGeometry(menu);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(p.x + p.width / 2), std::to_string(p.y + entries[entry] - 1)}));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(p.x + p.width / 2), std::to_string(p.y + entries[entry])}));
    ASSERT_TRUE(Xdotool({"mouseup", "3"}));
    // The menu goes.
    for (int i = 0; i < 100 && !Popups(display()).empty(); ++i) std::this_thread::sleep_for(100ms);
  }

  // Closes a top-level window as a window manager asks it to, and waits
  // until it is gone.
  void Close(const std::string& title) {
    const unsigned long w = WindowId(title);
    ASSERT_NE(w, 0u) << title;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display(), w, False, NoEventMask, &event);
    XFlush(display());
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
      gone = x11test::RunTool({"timeout", "10", "xwininfo", "-name", title}, server_.display()).output.find("IsViewable") ==
             std::string::npos;
      if (!gone) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(gone) << title << " stays open";
  }

  unsigned long window_ = 0, area_ = 0;
  std::map<int, int> rows_;
};

TEST_F(ListMenuFileProgramTest, PopupCommandsOnATraceFileCarryTheFileOption) {
  // A row in the middle of the window.
  const auto [line, record] = *std::next(rows_.begin(), static_cast<long>(rows_.size() / 2));
  const std::string r = std::to_string(record) + ".";
  struct Case {
    std::size_t entry;
    std::string command;
  };
  const Case cases[] = {
      {1, "Analyzer.REF " + r + " /FILE"},
      {5, "Analyzer.V " + r + " /FILE"},
      {6, "Analyzer.L " + r + " ALL /FILE"},
      {7, "Analyzer.T " + r + " ALL /FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(line, c.entry));
    const std::string logged = LoggedLine([&](const std::string& l) { return l == "B::" + c.command; });
    EXPECT_FALSE(logged.empty()) << LogText();
    // The window that opens goes again, so that the next press is on the
    // list.
    if (c.entry >= 5) {
      ASSERT_TRUE(WindowNamed(Title(c.command))) << LogText();
      ASSERT_NO_FATAL_FAILURE(Close(Title(c.command)));
    }
  }
  Screenshot("x11_listinput_file_menu.png");
}

TEST_F(ListMenuFileProgramTest, ThePopupCommandIsTheNewestLineOfTheCommandLog) {
  const auto [line, record] = *std::next(rows_.begin(), static_cast<long>(rows_.size() / 2));
  const std::string command = "B::Analyzer.L " + std::to_string(record) + ". ALL /FILE";
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(line, 6));
  ASSERT_TRUE(WindowNamed(command)) << LogText();
  // The log ends in the List entry's line: no other line ran for it (the
  // log file may get the line after the window shows).
  ASSERT_FALSE(LoggedLine([&](const std::string& l) { return l == command; }).empty()) << LogText();
  std::vector<std::string> log = LogLines();
  while (!log.empty() && log.back().empty()) log.pop_back();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), command) << LogText();
}

TEST_F(ListMenuFileProgramTest, SetZeroRunsZeroWithTheRecordsTimeAndTheFileOption) {
  const auto [line, record] = *std::next(rows_.begin(), static_cast<long>(rows_.size() / 2));
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(line, 2));
  // The time in seconds with the full fraction (to the 0.1 ns), relative
  // to the file's zero point, which is none (0) here: record -n of the
  // file's records has the time 128 x (records - n + 1) units of 1/12.8 ns.
  static const std::regex zero(R"(B::ZERO +(-?\d+\.\d+)s? /FILE)");
  const std::string logged = LoggedLine([](const std::string& l) { return l.rfind("B::ZERO", 0) == 0; });
  std::smatch m;
  ASSERT_TRUE(std::regex_match(logged, m, zero)) << "record " << record << ":\n" << LogText();
  const double units = 128.0 * (static_cast<double>(kFileRecords) + record + 1);
  EXPECT_NEAR(std::stod(m[1]), units / 12.8e9, 0.5e-10) << logged;
}

// The file without timestamps.
class ListMenuUntimedFileProgramTest : public ListMenuFileProgramTest {
 protected:
  bool Timestamps() const override { return false; }
};

TEST_F(ListMenuUntimedFileProgramTest, SetZeroOnARecordWithoutTimestampRunsNothing) {
  const auto [line, record] = *std::next(rows_.begin(), static_cast<long>(rows_.size() / 2));
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(line, 2));
  // Once a line typed after the choice has run, the choice is done.
  ASSERT_NO_FATAL_FAILURE(Sync("PRINT \"after\""));
  for (const std::string& l : LogLines()) EXPECT_EQ(l.find("ZERO"), std::string::npos) << "record " << record << ": " << l;
}

// ---- Pointing at rows of a recording of the example ----------------------------------------------

// The example program of sys/example recorded from main on (its first 400
// bus cycles), a source list that tracks, a list of the records 15 to 45
// and the nesting list of the recording's end.  A click on a fetch row
// marks the row, dark paper over the item columns, in the list clicked
// only, and the source list shows the row's line of demo.c (the lines as
// nios2-elf-addr2line gives them for the addresses).
const std::string kExample = std::string(KVN_SOURCE_DIR) + "/sys/example/";
const std::string kTrackingSource = "Data.ListHll /Track";
const std::string kRecordList = "Trace.List (15.)--(45.)";
const std::string kNestingList = "Trace.ListNesting";

class ListPointingProgramTest : public ListInputProgramTest {
 protected:
  std::string TraceLines() const override {
    return "SYStem.Up\n"
           "Data.LOAD.Elf " + kExample + "demo.elf\n"
           "Go main\n"
           "WAIT !STATE.RUN() 10.s\n"
           "Mode.Hll\n"
           "Analyzer.SIZE 400.\n"
           "Analyzer.Mode Stack\n"
           "Analyzer.Init\n"
           "Analyzer.Arm\n"
           "Go\n"
           "WAIT A.RECORDS()>=400. 20.s\n"
           "Break\n"
           "WAIT !STATE.RUN() 10.s\n";
  }
  std::string WindowLines() const override {
    auto at = [](int line) { return "WinPOS 0. " + std::to_string(line) + ". " + std::to_string(kColumns) + ". 12.\n"; };
    return at(12) + kTrackingSource + "\n" + at(27) + kRecordList + "\n" + at(42) + kNestingList + "\n";
  }

  // The lines of a list's picture with dark paper under the item columns:
  // the marked rows.
  std::vector<int> MarkedLines(unsigned long area) {
    const Image image = Capture(area);
    std::vector<int> marked;
    for (int l = 1; (l + 1) * cellHeight_ <= image.height; ++l) {
      int n = 0, all = 0;
      for (int x = 10 * cellWidth_; x < 35 * cellWidth_ && x < image.width; ++x, ++all)
        n += Luminance(image.At(x, l * cellHeight_ + 1)) < 60;
      if (n * 2 > all) marked.push_back(l);
    }
    return marked;
  }
  // The line of a list's text that shows the fetch of the address.
  static int FetchLine(const std::vector<std::string>& text, const std::string& address) {
    for (std::size_t l = 1; l < text.size(); ++l)
      if (text[l].find("P:" + address) != std::string::npos && text[l].find(" fetch ") != std::string::npos)
        return static_cast<int>(l);
    return -1;
  }
  // Whether the source list's text shows the line of demo.c with its number.
  static bool ShowsLine(const std::vector<std::string>& text, int number, const std::string& source) {
    for (const std::string& l : text) {
      const std::size_t at = l.find(source);
      if (at == std::string::npos) continue;
      // The line number stands right before the text (the flag column's
      // marks before it).
      static const std::regex numbered(R"(.*\s(\d+)\s+)");
      std::smatch m;
      const std::string before = " " + l.substr(0, at);
      if (std::regex_match(before, m, numbered) && std::stoi(m[1]) == number) return true;
    }
    return false;
  }
  // The text of a line of demo.c, without its indentation.
  static std::string SourceLine(int number) {
    std::ifstream in(kExample + "demo.c");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (n == number) return line.substr(line.find_first_not_of(' '));
    return {};
  }
  // Clicks the left button on a line of a list's cell area.
  void Click(unsigned long area, int line) {
    const Geometry g = WindowGeometry(area);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + 20 * cellWidth_),
                         std::to_string(g.y + line * cellHeight_ + cellHeight_ / 2), "click", "1"}));
  }
};

TEST_F(ListPointingProgramTest, AClickedRowIsMarkedAndTheTrackingSourceListShowsItsLine) {
  unsigned long source = 0, sourceArea = 0, records = 0, recordsArea = 0, nesting = 0, nestingArea = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kTrackingSource, &source, &sourceArea));
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kRecordList, &records, &recordsArea));
  ASSERT_NO_FATAL_FAILURE(OpenWindow(kNestingList, &nesting, &nestingArea));
  // main's call of fact in the list of records, the test in fact (n <= 1)
  // in the nesting list.
  const struct {
    const char* what;
    unsigned long area;
    std::string address;
    int line;
    const char* screenshot;
  } clicks[] = {
      {"the record list", recordsArea, "1000012C", 35, "x11_listinput_pointed.png"},
      {"the nesting list", nestingArea, "10000040", 17, "x11_listinput_pointed_nesting.png"},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.what);
    const std::string text = SourceLine(c.line);
    ASSERT_FALSE(text.empty());
    std::vector<std::string> shown = WaitForText(c.area, [&](const std::vector<std::string>& t) {
      return FetchLine(t, c.address) > 0;
    });
    const int line = FetchLine(shown, c.address);
    ASSERT_GT(line, 0) << Joined(shown);
    EXPECT_FALSE(ShowsLine(Text(sourceArea), c.line, text)) << Joined(Text(sourceArea));
    ASSERT_NO_FATAL_FAILURE(Click(c.area, line));
    // The source list shows the row's line.
    const std::vector<std::string> lines = WaitForText(sourceArea, [&](const std::vector<std::string>& t) {
      return ShowsLine(t, c.line, text);
    });
    EXPECT_TRUE(ShowsLine(lines, c.line, text)) << c.line << " " << text << ":\n" << Joined(lines);
    // The clicked row is the one marked, and nothing in the other list.
    const auto other = c.area == recordsArea ? nestingArea : recordsArea;
    std::vector<int> marked;
    for (int i = 0; i < 150 && marked != std::vector<int>{line}; ++i) {
      marked = MarkedLines(c.area);
      if (marked != std::vector<int>{line}) std::this_thread::sleep_for(200ms);
    }
    Screenshot(c.screenshot);
    EXPECT_EQ(marked, std::vector<int>{line}) << Joined(Text(c.area));
    std::vector<int> otherMarked = MarkedLines(other);
    for (int i = 0; i < 150 && !otherMarked.empty(); ++i) {
      std::this_thread::sleep_for(200ms);
      otherMarked = MarkedLines(other);
    }
    EXPECT_TRUE(otherMarked.empty()) << Joined(Text(other));
    // The row's text stays as it was.
    EXPECT_EQ(Text(c.area)[static_cast<std::size_t>(line)], shown[static_cast<std::size_t>(line)]);
  }
}

}  // namespace
