// The values of the Var windows and of the register window in the real
// program on X (Xvfb, no window manager), on the built-in simulator with the
// shipped example program (sys/example/demo.elf) stopped in fact(5), called
// from main with i = 4.  What the windows show is read from the pictures of
// their cell areas: the text through the glyphs of the window font, the
// colours from the pixels of the glyphs (never from the program), compared
// by the contrast ratio of WCAG 2.
//
// - Stopped, the values of Var.Frame (n = 5, and main's i and average) and
//   of Var.Local (n = 5; back in main its i and average) are drawn in the
//   colour in which Var.View draws n = 5, at least 4.5:1 to the paper.
// - While the target runs, the values that Var.View, Var.Frame, Var.Local
//   and the register window kept from the stop are drawn in another colour
//   (they were not read in this run), at least 3:1 to the paper; after
//   Break the windows show current values again, drawn as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kFrame = "B::Var.Frame /Locals";
const std::string kLocal = "B::Var.Local";
const std::string kView = "B::Var.View n";
const std::string kGlobals = "B::Var.View rounds";
const std::string kRegisters = "B::Register.view";

// The relative luminance of a 0xRRGGBB pixel (WCAG 2).
double RelativeLuminance(unsigned long rgb) {
  const auto channel = [](unsigned long c) {
    const double v = static_cast<double>(c & 0xFF) / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

double Contrast(unsigned long a, unsigned long b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string Hex(unsigned long rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06lX", rgb & 0xFFFFFF);
  return text;
}

// Where a value stands in the text of a window: the cells of the regex's
// first group on the first line that the regex finds.
struct Place {
  int line = -1;
  int column = 0;
  int length = 0;
  bool found() const { return line >= 0; }
};

Place Find(const std::vector<std::string>& text, const std::string& pattern) {
  const std::regex re(pattern);
  for (std::size_t l = 0; l < text.size(); ++l) {
    std::smatch m;
    if (!std::regex_search(text[l], m, re)) continue;
    return Place{static_cast<int>(l), static_cast<int>(m.position(1)), static_cast<int>(m.length(1))};
  }
  return {};
}

class VarValuesProgramTest : public ProgramDisplayTest {
 protected:
  // The windows of the test, placed side by side below the main window, over
  // the example stopped in fact(5).
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "SYStem.Up\n"
           << "Data.LOAD.Elf " << KVN_SOURCE_DIR << "/sys/example/demo.elf\n"
           // At the entry of fact(5), then into its body.
           << "Break.Set fact /CONDition Register(R4)==5.\n"
           << "Go\n"
           << "WAIT !STATE.RUN() 20.s\n"
           << "Break.Delete\n"
           << "Mode.Hll\n"
           << "Step\n"
           << "WAIT !STATE.RUN() 20.s\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << "WinPOS 0. 12. 60. 14.\n"
           << kFrame.substr(3) << "\n"
           << "WinPOS 62. 12. 56. 7.\n"
           << kLocal.substr(3) << "\n"
           << "WinPOS 62. 22. 56. 3.\n"
           << kView.substr(3) << "\n"
           << "WinPOS 62. 28. 56. 3.\n"
           << kGlobals.substr(3) << "\n"
           << "WinPOS 0. 30. 80. 14.\n"
           << kRegisters.substr(3) << "\n"
           << "ENDDO\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    for (const std::string& title : {kFrame, kLocal, kView, kGlobals, kRegisters}) {
      ASSERT_TRUE(WindowNamed(title, 60s)) << title << "\n" << program_.Stop();
      const unsigned long area = WaitForWholeCellArea(WindowId(title), glyphs_);
      ASSERT_NE(area, 0u) << "no cell area of " << title;
      areas_[title] = area;
    }
  }

  std::vector<std::string> Text(const std::string& title) { return TextOfCells(Capture(areas_[title]), glyphs_); }
  // Looks at a window until its text has the pattern (30 s at most); the
  // place of the pattern's group.
  Place WaitFor(const std::string& title, const std::string& pattern) {
    const std::regex re(pattern);
    const std::vector<std::string> text = WaitForCellText(areas_[title], glyphs_, [&](const std::vector<std::string>& t) {
      return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return std::regex_search(l, re); });
    });
    const Place p = Find(text, pattern);
    EXPECT_TRUE(p.found()) << title << " shows no " << pattern << ":\n" << Joined(text);
    return p;
  }

  // The colours of a run of cells of a picture: the paper (the colour most
  // of their pixels have) and the ink (the colour most of the others have).
  struct Ink {
    unsigned long paper = 0, ink = 0;
    bool any = false;
  };
  Ink InkOf(const Image& image, const Place& p) const {
    std::map<unsigned long, int> count;
    for (int y = p.line * glyphs_.cellHeight; y < (p.line + 1) * glyphs_.cellHeight && y < image.height; ++y)
      for (int x = p.column * glyphs_.cellWidth; x < (p.column + p.length) * glyphs_.cellWidth && x < image.width; ++x)
        ++count[image.At(x, y)];
    Ink ink;
    int most = -1;
    for (const auto& [pixel, n] : count)
      if (n > most) ink.paper = pixel, most = n;
    most = 0;
    for (const auto& [pixel, n] : count)
      if (pixel != ink.paper && n > most) ink.ink = pixel, most = n, ink.any = true;
    return ink;
  }
  Ink InkOf(const std::string& title, const Place& p) { return InkOf(Capture(areas_[title]), p); }

  // Whether any glyph of the window is drawn in the colour.
  bool Shows(const std::string& title, unsigned long colour) {
    const Image image = Capture(areas_[title]);
    const std::vector<std::string> text = TextOfCells(image, glyphs_);
    for (std::size_t l = 0; l < text.size(); ++l)
      for (std::size_t c = 0; c < text[l].size(); ++c) {
        if (text[l][c] == ' ') continue;
        const Ink ink = InkOf(image, Place{static_cast<int>(l), static_cast<int>(c), 1});
        if (ink.any && ink.ink == colour) return true;
      }
    return false;
  }

  // Types a line into the command line and waits until the log has it.
  void Run(const std::string& line) {
    PointAtCommandArea();
    TypeLine(line);
    const std::string quoted = std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    ASSERT_NE(WaitForLogLine(dir_ + "/run.log", "^B::" + quoted + "$"), "") << "the line " << line << " was not run";
  }

  Glyphs glyphs_;
  std::map<std::string, unsigned long> areas_;
};

// A value of a window: the window and the pattern whose group is the value.
struct Value {
  const char* name;
  const std::string* title;
  const char* pattern;
};

TEST_F(VarValuesProgramTest, FramesAndLocalsDrawTheirValuesAsVarViewDoes) {
  const Place reference = WaitFor(kView, R"(\bn = (5)\b)");
  ASSERT_TRUE(reference.found());
  const Ink view = InkOf(kView, reference);
  ASSERT_TRUE(view.any);
  EXPECT_GE(Contrast(view.ink, view.paper), 4.5) << Hex(view.ink) << " on " << Hex(view.paper);
  Screenshot("x11_varvalues_fact.png");

  const auto check = [&](const std::vector<Value>& values) {
    for (const Value& v : values) {
      SCOPED_TRACE(v.name);
      const Place p = WaitFor(*v.title, v.pattern);
      if (!p.found()) continue;
      const Ink ink = InkOf(*v.title, p);
      ASSERT_TRUE(ink.any);
      EXPECT_GE(Contrast(ink.ink, ink.paper), 4.5) << Hex(ink.ink) << " on " << Hex(ink.paper);
      EXPECT_EQ(Hex(ink.ink), Hex(view.ink));
    }
  };
  // In fact(5): its argument, and main's locals in the caller's frame.
  check({{"Var.Frame n", &kFrame, R"(\bn = (5)\b)"},
         {"Var.Frame i", &kFrame, R"(\bi = (4)\b)"},
         {"Var.Frame average", &kFrame, R"(\baverage = (-?\d+))"},
         {"Var.Local n", &kLocal, R"(\bn = (5)\b)"}});
  // Back in main: its locals.
  ASSERT_NO_FATAL_FAILURE(Run("Go.Up"));
  check({{"Var.Local i", &kLocal, R"(\bi = (4)\b)"}, {"Var.Local average", &kLocal, R"(\baverage = (-?\d+))"}});
  Screenshot("x11_varvalues_main.png");
}

TEST_F(VarValuesProgramTest, ValuesKeptWhileTheTargetRunsAreNotCurrent) {
  // The values of the stop, each with the ink it is drawn in.
  const std::vector<Value> values = {
      {"Var.View", &kGlobals, R"(\brounds = (-?\d+))"},
      {"Var.Frame", &kFrame, R"(\bi = (4)\b)"},
      {"Register PC", &kRegisters, R"(\bPC +([0-9A-F]+)\b)"},
      {"Var.Local", &kLocal, R"(\bn = (5)\b)"},
  };
  // What the first three show at any stop in the loop of main (also in
  // __divsi3, where main's locals are not known): the global, the function
  // of the innermost frame, the PC.
  const std::vector<Value> atAnyStop = {
      values[0],
      {"Var.Frame function", &kFrame, R"(^-00 +([A-Za-z_]\w*))"},
      values[2],
  };
  std::vector<Place> places;
  std::vector<Ink> stopped;
  for (const Value& v : values) {
    places.push_back(WaitFor(*v.title, v.pattern));
    ASSERT_TRUE(places.back().found()) << v.name;
    stopped.push_back(InkOf(*v.title, places.back()));
    ASSERT_TRUE(stopped.back().any) << v.name;
    EXPECT_GE(Contrast(stopped.back().ink, stopped.back().paper), 4.5) << v.name;
  }

  // Go, and the script says when the target runs.
  const std::string flag = dir_ + "/running.txt";
  std::ofstream(dir_ + "/go.cmm") << "Go\nWAIT STATE.RUN() 10.s\nOPEN #1 " << flag
                                  << " /Create\nWRITE #1 \"running\"\nCLOSE #1\nENDDO\n";
  PointAtCommandArea();
  TypeLine("DO " + dir_ + "/go.cmm");
  for (auto end = std::chrono::steady_clock::now() + 30s;
       !std::filesystem::exists(flag) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(flag)) << "the target does not run";

  // The kept values: the same text, in another colour, still readable.
  std::vector<unsigned long> notCurrent;
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].name);
    Ink ink;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      ink = InkOf(*values[i].title, places[i]);
      if (ink.any && ink.ink != stopped[i].ink) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(Hex(ink.ink), Hex(stopped[i].ink)) << "drawn as current while the target runs";
    EXPECT_GE(Contrast(ink.ink, ink.paper), 3.0) << Hex(ink.ink) << " on " << Hex(ink.paper);
    EXPECT_TRUE(Find(Text(*values[i].title), values[i].pattern).found()) << "the value is gone";
    notCurrent.push_back(ink.ink);
  }
  Screenshot("x11_varvalues_running.png");
  // The target still runs: the pictures were taken while it ran.
  const std::string state = dir_ + "/state.txt";
  std::ofstream(dir_ + "/state.cmm") << "OPEN #1 " << state << " /Create\nIF STATE.RUN()\n  WRITE #1 \"running\"\n"
                                     << "ELSE\n  WRITE #1 \"stopped\"\nCLOSE #1\nENDDO\n";
  PointAtCommandArea();
  TypeLine("DO " + dir_ + "/state.cmm");
  std::string said;
  for (auto end = std::chrono::steady_clock::now() + 30s; said.empty() && std::chrono::steady_clock::now() < end;) {
    std::ifstream in(state);
    std::getline(in, said);
    if (said.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(said, "running");

  // After Break every window shows current values: none in the colour of
  // the kept ones, and the values always shown in their colour of the stop.
  ASSERT_NO_FATAL_FAILURE(Run("Break"));
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].name);
    bool current = false;
    for (auto end = std::chrono::steady_clock::now() + 20s; !current && std::chrono::steady_clock::now() < end;) {
      current = !Shows(*values[i].title, notCurrent[i]);
      if (!current) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(current) << "a value still drawn as not current:\n" << Joined(Text(*values[i].title));
  }
  const unsigned long normal = stopped[0].ink;  // the colour of Var.View's values at the stop
  for (const Value& v : atAnyStop) {
    SCOPED_TRACE(v.name);
    const Place p = WaitFor(*v.title, v.pattern);
    if (!p.found()) continue;
    EXPECT_EQ(Hex(InkOf(*v.title, p).ink), Hex(normal));
  }
  Screenshot("x11_varvalues_break.png");
}

}  // namespace
