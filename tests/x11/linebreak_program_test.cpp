// Breakpoints on source lines set with the mouse, and whole source files,
// in the real program on X (Xvfb, no window manager) started as "make run"
// starts it: the example program (sys/example/demo.elf) on the built-in
// simulator, stopped at main.  The reference is nios2-elf-gdb on QEMU with
// the same ELF file (tests/x11/fixtures/linebreak/linebreak.gdb.txt, made
// by regen.sh there): the address "break demo.c:N" takes and the program
// counter of each "continue".
//
// - A double click on a line of the source list (its text's blank part,
//   its line number, the program column of its marks) sets one breakpoint,
//   at gdb's address, named by its line in Break.List as "Break.Set
//   \demo\N" sets it; its mark is drawn on that line's row only; four Go's
//   stop where gdb's continues do; a second double click removes it.
// - A printout of the whole list of the program's code (WINPRT /ALL) holds
//   every line of both source files in order, each file after a row that
//   names it.
// - With the program counter on a selected line, the program counter's
//   mark in the left columns still shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/host/md5.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kExample = std::string(KVN_SOURCE_DIR) + "/sys/example/";
const std::string kReference = std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/linebreak/linebreak.gdb.txt";

// gdb's answers for one source line of demo.c.
struct GdbLine {
  unsigned line = 0;
  std::uint32_t address = 0;         // "info breakpoints" after "break demo.c:N"
  std::vector<std::uint32_t> stops;  // the PC of each "continue"
};
struct Reference {
  std::string md5;  // of the ELF file the answers are of
  std::uint32_t codeFirst = 0, codeLast = 0;
  std::vector<GdbLine> lines;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '|');) fields.push_back(f);
  return fields;
}

Reference LoadReference() {
  Reference r;
  std::ifstream in(kReference);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 2 && f[0] == "elf") r.md5 = f[1];
    if (f.size() == 3 && f[0] == "code") {
      r.codeFirst = static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16));
      r.codeLast = static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 16));
    }
    if (f.size() >= 3 && f[0] == "line") {
      GdbLine l;
      l.line = static_cast<unsigned>(std::stoul(f[1]));
      l.address = static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 16));
      for (std::size_t i = 3; i < f.size(); ++i) l.stops.push_back(static_cast<std::uint32_t>(std::stoul(f[i], nullptr, 16)));
      r.lines.push_back(l);
    }
  }
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Md5Of(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::uint8_t digest[16];
  MD5_Digest(digest, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::string hex;
  char b[3];
  for (const std::uint8_t d : digest) {
    std::snprintf(b, sizeof b, "%02x", d);
    hex += b;
  }
  return hex;
}

// The lines of a source file as "cat -n" numbers them, tabulators expanded
// to the list's width of 8 and trailing blanks cut, as a printout has them.
std::vector<std::string> SourceLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    std::string text;
    for (const char c : l) {
      if (c == '\t') {
        do text += ' ';
        while (text.size() % 8 != 0);
      } else {
        text += c;
      }
    }
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  return lines;
}

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
  return b;
}

// The line number at the end of the left part of a list row (0 none).
unsigned NumberAtEnd(const std::string& left) {
  const std::size_t end = left.find_last_not_of(' ');
  if (end == std::string::npos || left[end] < '0' || left[end] > '9') return 0;
  std::size_t begin = end;
  while (begin > 0 && left[begin - 1] >= '0' && left[begin - 1] <= '9') --begin;
  return static_cast<unsigned>(std::stoul(left.substr(begin, end - begin + 1)));
}

// One entry of Break.List as printed: its address and what names it.
struct Listed {
  std::uint32_t address = 0;
  std::string name;  // the last word of the line
};

class LineBreakProgramTest : public ProgramDisplayTest {
 protected:
  // "make run"'s start: the shipped configuration with the example's
  // start-up script.
  std::vector<std::string> ProgramArguments() override {
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," KVN_SOURCE_DIR "/sys/example/start.cmm"};
  }
  // xdotool's two clicks count as a double click also on a loaded machine.
  x11test::EnvList ProgramEnvironment() override {
    std::ofstream(dir_ + "/resources") << "*multiClickTime: " << kMultiClick.count() << "\n";
    return {{"XENVIRONMENT", dir_ + "/resources"}};
  }
  static constexpr std::chrono::milliseconds kMultiClick{600};

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ref_ = LoadReference();
    ASSERT_EQ(ref_.lines.size(), 4u) << kReference;
    ASSERT_EQ(ref_.md5, Md5Of(kExample + "demo.elf")) << "demo.elf changed: run " << kReference << "'s regen.sh";
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
  }

  // Opens a source list on main (from its head to the end of demo.c,
  // fixed: it does not follow the program counter) and Break.List below it,
  // named for their printouts.
  void OpenListOfMain() {
    ASSERT_TRUE(OpenByTyping({"CD " + dir_, "WinPOS 0. 12. 78. 18. , , SRC", "Data.ListHll main"},
                             "B::Data.ListHll main"))
        << program_.Stop();
    list_ = WindowId("B::Data.ListHll main");
    area_ = WaitForWholeCellArea(list_, glyphs_);
    ASSERT_NE(area_, 0u);
    PointAtCommandArea();
    TypeLine("WinPOS 0. 40. 100. 6. , , BLIST");
    TypeLine("Break.List");
    ASSERT_TRUE(WindowNamed("B::Break.List"));
    // The rows of the lines, from the list's text.
    const std::vector<std::string> text = WaitForCellText(area_, glyphs_, [this](const std::vector<std::string>& t) {
      rows_.clear();
      body_ = t.empty() ? std::string::npos : t[0].find("source");
      if (body_ == std::string::npos) return false;
      for (std::size_t i = 1; i < t.size(); ++i)
        if (const unsigned n = NumberAtEnd(t[i].substr(0, body_)); n != 0) rows_[n] = static_cast<int>(i);
      for (const GdbLine& g : ref_.lines)
        if (!rows_.count(g.line)) return false;
      return rows_.count(38) != 0;
    });
    for (const GdbLine& g : ref_.lines) ASSERT_TRUE(rows_.count(g.line)) << g.line << "\n" << Joined(text);
    ASSERT_TRUE(rows_.count(38)) << Joined(text);
  }

  // The root position of the middle of a cell of the list.
  std::pair<int, int> CellCentre(int column, int row) {
    const Geometry g = WindowGeometry(area_);
    return {g.x + column * glyphs_.cellWidth + glyphs_.cellWidth / 2, g.y + row * glyphs_.cellHeight + glyphs_.cellHeight / 2};
  }
  // A press within the multi-click time of the last release joins that
  // click: each click waits until the time has run out since the last one.
  void AfterLastClick() {
    std::this_thread::sleep_until(lastClick_ + kMultiClick + 200ms);
    lastClick_ = std::chrono::steady_clock::now();
  }
  void DoubleClick(int column, int row) {
    const auto [x, y] = CellCentre(column, row);
    AfterLastClick();
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "80", "1"}));
    lastClick_ = std::chrono::steady_clock::now();
  }
  void Click(int column, int row) {
    const auto [x, y] = CellCentre(column, row);
    AfterLastClick();
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    lastClick_ = std::chrono::steady_clock::now();
  }

  // What WINPRT writes for the named window (the whole content with /ALL),
  // one text a line.
  std::vector<std::string> Printed(const std::string& window) {
    const std::string file = dir_ + "/kvn.lst";
    std::vector<std::string> lines;
    // Keys typed while the program is still busy with the clicks before
    // can be lost on a loaded machine: a print that does not come is asked
    // for again (printing twice changes nothing).
    for (int attempt = 0; attempt < 3 && lines.empty(); ++attempt) {
      fs::remove(file);
      PointAtCommandArea();
      if (attempt > 0) Xdotool({"key", "Escape"});  // empties what was typed
      TypeLine("WINPRT " + window);
      for (int i = 0; i < 50 && lines.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
    }
    return lines;
  }
  // The entries of Break.List, once there are as many as wanted (10 s at
  // most); the lines printed last go to *shown.
  std::vector<Listed> BreakList(std::size_t wanted, std::string* shown) {
    std::vector<Listed> entries;
    for (auto end = std::chrono::steady_clock::now() + 10s;;) {
      const std::vector<std::string> lines = Printed("BLIST");
      *shown = Joined(lines);
      entries.clear();
      for (const std::string& l : lines) {
        std::istringstream words(l);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        const std::size_t colon = w.empty() ? std::string::npos : w[0].find(':');
        if (colon == std::string::npos || w.size() < 2) continue;
        Listed e;
        e.address = static_cast<std::uint32_t>(std::stoul(w[0].substr(colon + 1), nullptr, 16));
        e.name = w.back();
        entries.push_back(e);
      }
      if (entries.size() == wanted || std::chrono::steady_clock::now() >= end) return entries;
    }
  }

  // The rows of the list whose flag column (the breakpoint marks, the
  // first ten cells) has ink.
  std::set<int> MarkedRows() {
    const Image image = Capture(area_);
    std::set<int> rows;
    for (int row = 1; (row + 1) * glyphs_.cellHeight <= image.height; ++row) {
      bool any = false;
      CellInk(image, 0, row * glyphs_.cellHeight, 10 * glyphs_.cellWidth, glyphs_.cellHeight, &any);
      if (any) rows.insert(row);
    }
    return rows;
  }
  std::set<int> WaitForMarkedRows(const std::function<bool(const std::set<int>&)>& done) {
    std::set<int> rows = MarkedRows();
    for (auto end = std::chrono::steady_clock::now() + 10s; !done(rows) && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(100ms);
      rows = MarkedRows();
    }
    return rows;
  }

  // Four Go's from a script, each waiting for the stop: the program
  // counter after each.
  std::vector<std::uint32_t> FourGos() {
    const std::string out = dir_ + "/stops.txt";
    fs::remove(out);
    std::ofstream script(dir_ + "/go4.cmm");
    script << "OPEN #1 " << out << " /Create\n";
    for (int i = 0; i < 4; ++i) script << "Go\nWAIT !STATE.RUN() 10.s\nWRITE #1 Register(PC)\n";
    script << "WRITE #1 \"end\"\nCLOSE #1\nENDDO\n";
    script.close();
    PointAtCommandArea();
    TypeLine("DO " + dir_ + "/go4.cmm");
    std::vector<std::uint32_t> stops;
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(200ms);
      std::ifstream in(out);
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.empty() || lines.back() != "end") continue;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) stops.push_back(static_cast<std::uint32_t>(std::stoul(lines[i], nullptr, 16)));
      break;
    }
    return stops;
  }

  Reference ref_;
  Glyphs glyphs_;
  std::chrono::steady_clock::time_point lastClick_{};
  unsigned long list_ = 0, area_ = 0;
  std::size_t body_ = std::string::npos;  // the column where the body begins
  std::map<unsigned, int> rows_;          // source line -> row of the list's cell area
};

// A double click on the blank part of a line's text: one breakpoint at
// gdb's address, the same as "Break.Set \demo\N" sets, named by its line;
// its mark on the line's row only (line 37, which its record stands for
// too, has none); four Go's stop at gdb's PCs; a second double click
// removes it.
TEST_F(LineBreakProgramTest, ADoubleClickOnALineSetsItsOneBreakpointWhereGdbDoes) {
  ASSERT_NO_FATAL_FAILURE(OpenListOfMain());
  const int blank = static_cast<int>(body_) + 48;  // behind the text of every line of main
  for (const GdbLine& g : ref_.lines) {
    SCOPED_TRACE("demo.c:" + std::to_string(g.line));
    const int row = rows_.at(g.line);
    std::string shown;
    ASSERT_NO_FATAL_FAILURE(DoubleClick(blank, row));
    std::vector<Listed> entries = BreakList(1, &shown);
    if (entries.size() != 1u) Screenshot("x11_linebreak_failed.png");
    ASSERT_EQ(entries.size(), 1u) << shown << "\n" << program_.Stop();
    EXPECT_EQ(Hex(entries[0].address), Hex(g.address)) << shown;
    EXPECT_EQ(entries[0].name, "\\demo\\" + std::to_string(g.line)) << shown;
    const std::set<int> marked = WaitForMarkedRows([row](const std::set<int>& r) { return r.count(row) != 0; });
    EXPECT_EQ(marked, std::set<int>{row});
    Screenshot("x11_linebreak_" + std::to_string(g.line) + ".png");

    std::vector<std::string> hex;
    for (const std::uint32_t pc : FourGos()) hex.push_back(Hex(pc));
    std::vector<std::string> gdb;
    for (const std::uint32_t pc : g.stops) gdb.push_back(Hex(pc));
    EXPECT_EQ(hex, gdb);

    ASSERT_NO_FATAL_FAILURE(DoubleClick(blank, row));
    entries = BreakList(0, &shown);
    EXPECT_TRUE(entries.empty()) << shown;
    EXPECT_TRUE(WaitForMarkedRows([](const std::set<int>& r) { return r.empty(); }).empty());

    // Typed by its line: the same breakpoint.
    PointAtCommandArea();
    TypeLine("Break.Set \\demo\\" + std::to_string(g.line));
    entries = BreakList(1, &shown);
    ASSERT_EQ(entries.size(), 1u) << shown;
    EXPECT_EQ(Hex(entries[0].address), Hex(g.address)) << shown;
    EXPECT_EQ(entries[0].name, "\\demo\\" + std::to_string(g.line)) << shown;
    TypeLine("Break.Delete");
    EXPECT_TRUE(BreakList(0, &shown).empty()) << shown;
  }
}

// The same by the line number and by the program column of the marks
// (the last cell of the flag column).
TEST_F(LineBreakProgramTest, ADoubleClickOnTheLineNumberOrTheMarksColumnDoesTheSame) {
  ASSERT_NO_FATAL_FAILURE(OpenListOfMain());
  struct Place {
    const char* name;
    int column;
  };
  const Place places[] = {{"line number", static_cast<int>(body_) - 3}, {"marks column", 9}};
  for (const Place& p : places) {
    for (const GdbLine& g : ref_.lines) {
      SCOPED_TRACE(std::string(p.name) + ", demo.c:" + std::to_string(g.line));
      const int row = rows_.at(g.line);
      std::string shown;
      ASSERT_NO_FATAL_FAILURE(DoubleClick(p.column, row));
      std::vector<Listed> entries = BreakList(1, &shown);
      ASSERT_EQ(entries.size(), 1u) << shown;
      EXPECT_EQ(Hex(entries[0].address), Hex(g.address)) << shown;
      EXPECT_EQ(entries[0].name, "\\demo\\" + std::to_string(g.line)) << shown;
      EXPECT_EQ(WaitForMarkedRows([row](const std::set<int>& r) { return r.count(row) != 0; }), std::set<int>{row});
      ASSERT_NO_FATAL_FAILURE(DoubleClick(p.column, row));
      entries = BreakList(0, &shown);
      EXPECT_TRUE(entries.empty()) << shown;
      EXPECT_TRUE(WaitForMarkedRows([](const std::set<int>& r) { return r.empty(); }).empty());
    }
  }
}

// WINPRT /ALL of the source list of the program's code (start.s and
// demo.c): every line of each file, numbered as "cat -n" numbers it, in
// order, the lines after demo.c's last line with code included, each file
// behind a row that names it.
TEST_F(LineBreakProgramTest, APrintoutOfTheListHoldsEveryLineOfBothFiles) {
  const std::string command = "Data.ListHll " + Hex(ref_.codeFirst) + "--" + Hex(ref_.codeLast);
  ASSERT_TRUE(OpenByTyping({"CD " + dir_, "WinPOS 0. 12. 78. 16. , , WHOLE", command}, "B::" + command))
      << program_.Stop();
  const std::vector<std::string> printed = Printed("WHOLE /ALL");
  ASSERT_FALSE(printed.empty());
  const std::size_t body = printed[0].find("source");
  ASSERT_NE(body, std::string::npos) << Joined(printed);
  struct File {
    const char* name;
    std::vector<std::string> lines;
  };
  const File files[] = {{"start.s", SourceLines(kExample + "start.s")}, {"demo.c", SourceLines(kExample + "demo.c")}};
  std::size_t at = 1;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_GE(f.lines.size(), 12u);
    // The row that names the file: nothing in the left part, the file's
    // name (as it was found) in the body.
    ASSERT_LT(at, printed.size()) << Joined(printed);
    const std::string& named = printed[at];
    EXPECT_EQ(named.substr(0, body).find_first_not_of(' '), std::string::npos) << named;
    const std::string path = named.substr(std::min(body, named.size()));
    EXPECT_EQ(path.size() >= std::strlen(f.name) ? path.substr(path.size() - std::strlen(f.name)) : path, f.name);
    ++at;
    for (std::size_t n = 1; n <= f.lines.size(); ++n, ++at) {
      ASSERT_LT(at, printed.size()) << "line " << n << "\n" << Joined(printed);
      const std::string& row = printed[at];
      EXPECT_EQ(NumberAtEnd(row.substr(0, std::min(body - 1, row.size()))), n) << row;
      EXPECT_EQ(row.size() > body ? row.substr(body) : std::string(), f.lines[n - 1]) << row;
    }
  }
  // Nothing follows but the empty rows of the last page.
  for (; at < printed.size(); ++at) EXPECT_EQ(printed[at], "") << at << "\n" << Joined(printed);
}

// Stopped on demo.c:38 with that line selected: the selection is drawn on
// the row, and the program counter's mark left of the line number shows
// there too (and on no other row).
TEST_F(LineBreakProgramTest, TheProgramCounterMarkShowsOnASelectedLine) {
  ASSERT_NO_FATAL_FAILURE(OpenListOfMain());
  const int row = rows_.at(38);
  PointAtCommandArea();
  TypeLine("Go \\demo\\38");
  const int markColumn = 10;  // between the flag column and the line number
  auto markRows = [&](const Image& image) {
    std::set<int> rows;
    for (int r = 1; (r + 1) * glyphs_.cellHeight <= image.height; ++r) {
      bool any = false;
      CellInk(image, markColumn * glyphs_.cellWidth, r * glyphs_.cellHeight, glyphs_.cellWidth, glyphs_.cellHeight, &any);
      if (any) rows.insert(r);
    }
    return rows;
  };
  Image image = Capture(area_);
  for (auto end = std::chrono::steady_clock::now() + 20s;
       markRows(image) != std::set<int>{row} && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    image = Capture(area_);
  }
  ASSERT_EQ(markRows(image), std::set<int>{row}) << "no mark of the program counter on demo.c:38";
  // The selection: the first cell of the line's text ("average") on a dark
  // background.
  const int textColumn = static_cast<int>(body_) + 4;
  auto selected = [&](const Image& shot) {
    std::map<unsigned long, int> count;
    for (int y = 0; y < glyphs_.cellHeight; ++y)
      for (int x = 0; x < glyphs_.cellWidth; ++x)
        ++count[shot.At(textColumn * glyphs_.cellWidth + x, row * glyphs_.cellHeight + y)];
    unsigned long paper = 0;
    int most = -1;
    for (const auto& [pixel, n] : count)
      if (n > most) paper = pixel, most = n;
    return Luminance(paper) < 80;
  };
  EXPECT_FALSE(selected(image));
  ASSERT_NO_FATAL_FAILURE(Click(static_cast<int>(body_) + 48, row));
  for (auto end = std::chrono::steady_clock::now() + 10s; !selected(image) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    image = Capture(area_);
  }
  Screenshot("x11_linebreak_pc_selected.png");
  ASSERT_TRUE(selected(image)) << "demo.c:38 is not drawn selected";
  EXPECT_EQ(markRows(image), std::set<int>{row});
}

}  // namespace
