// Printing from the real program on an X display: the Print item of a dump
// window's menu sends the window to a PostScript printer, whose page
// ghostscript reads back as the window's text; a Data.DRAW window prints
// its graphic cells as bitmaps into a page that renders with ink.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/printed_page.h"
#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class PrintDisplayTest : public ProgramDisplayTest {
 protected:
  // The shipped configuration with a PostScript printer writing into the
  // test's directory.
  std::vector<std::string> ProgramArguments() override {
    std::ifstream shipped(KVN_SOURCE_DIR "/sys/config.kvn");
    std::stringstream config;
    config << shipped.rdbuf() << "\n\nPRINTER=PS\nDEV=" << dir_ << "/out.ps\n";
    std::ofstream(dir_ + "/cfg.kvn") << config.str();
    // The graphic window's test writes its ramp from a start-up script:
    // typed, its lines would take long.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (test.find("Sine") != std::string::npos) {
      // The same script for the program on the display and for one without.
      auto script = [&](const std::string& print) {
        return "SYStem.Up\n" + printedpage::SineSetLines(0x1000) + "WINPOS 0. 0. 60. 16.\nData.DRAW D:0x1000--0x10FF\n" +
               "PRT.FT PS\nPRT.FILE " + dir_ + "/" + print + "\nWINPRT\n";
      };
      std::ofstream(dir_ + "/x.cmm") << script("x.ps");
      std::ofstream(dir_ + "/h.cmm") << script("h.ps") << "QUIT 0\n";
      std::ofstream(dir_ + "/h.kvn") << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
      return {"-c", dir_ + "/cfg.kvn," + dir_ + "/x.cmm"};
    }
    if (test.find("Graphic") == std::string::npos) return {"-c", dir_ + "/cfg.kvn"};
    std::ofstream script(dir_ + "/ramp.cmm");
    script << "SYStem.Up\n";
    char text[16];
    for (int i = 0; i < 256; i += 32) {
      std::snprintf(text, sizeof text, "0x%X", 0x1000 + i);
      script << "Data.Set D:" << text;
      for (int v = i; v < i + 32; ++v) {
        std::snprintf(text, sizeof text, " 0x%X", v);
        script << text;
      }
      script << "\n";
    }
    script << "PRT.FT PS\nPRT.FILE " << dir_ << "/draw.ps\nData.DRAW D:0x1000--0x10FF\n";
    return {"-c", dir_ + "/cfg.kvn," + dir_ + "/ramp.cmm"};
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits for a complete PostScript document.
  std::string WaitForPage(const std::string& name) {
    std::string ps;
    for (int i = 0; i < 100; ++i) {
      ps = Read(name);
      if (ps.find("%%EOF") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    return ps;
  }
  int Gs(const std::string& device, const std::string& output, const std::string& input) {
    return RunTool({"timeout", "60", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-r50",
                    "-sOutputFile=" + dir_ + "/" + output, dir_ + "/" + input},
                   "")
        .code;
  }
  static std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      for (char& c : line)
        if (c == '*' || c == '\r') c = ' ';
      line = std::regex_replace(line, std::regex(" +"), " ");
      line = std::regex_replace(line, std::regex("^ | $"), "");
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }
};

TEST_F(PrintDisplayTest, ThePrintItemOfTheWindowMenuSendsTheDumpToThePrinter) {
  if (!ToolExists("gs")) GTEST_SKIP() << "no ghostscript";
  const std::string title = "B::Data.dump 0x1000--0x103F";
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.Set 0x1000 \"ab(\\)cd\"", "PRT.SELECT PS",
                            "Data.dump 0x1000--0x103F"},
                           title))
      << program_.Stop();
  const Geometry g = WindowGeometry(WindowId(title));
  std::this_thread::sleep_for(500ms);
  // The window menu of the manage button in the lower right corner; its
  // mnemonic P chooses Print.
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width - 8), std::to_string(g.y + g.height - 9), "click", "3"}));
  bool menu = false;
  for (int i = 0; i < 50 && !menu; ++i) {
    menu = !Popups(display()).empty();
    if (!menu) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(menu) << "no window menu";
  Screenshot("x11_print_window_menu.png");
  ASSERT_TRUE(Xdotool({"key", "p"}));
  const std::string ps = WaitForPage("out.ps");
  ASSERT_NE(ps.find("%%EOF"), std::string::npos) << ps.substr(0, 300);
  ASSERT_EQ(Gs("txtwrite", "out.txt", "out.ps"), 0);
  const std::vector<std::string> printed = Words(Read("out.txt"));
  ASSERT_GE(printed.size(), 3u) << Read("out.txt");
  EXPECT_NE(printed[0].find("0123456789ABCDEF"), std::string::npos) << printed[0];
  EXPECT_NE(printed[1].find("C:00001000"), std::string::npos) << printed[1];
  EXPECT_NE(printed[1].find("ab(\\)cd"), std::string::npos) << printed[1];
  // The same window printed as text has the same words.
  PointAtCommandArea();
  TypeLine("PRT.FT ASCIIE");
  TypeLine("PRT.FILE " + dir_ + "/window.lst");
  TypeLine("WINPRT");
  std::string text;
  for (int i = 0; i < 100 && text.empty(); ++i) {
    text = Read("window.lst");
    if (text.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(printed, Words(text)) << Read("out.txt");
  ASSERT_EQ(Gs("png16m", "out.png", "out.ps"), 0);
}

// The clipboard as the target: the display's clipboard then holds the
// window's text, for another program to paste.
TEST_F(PrintDisplayTest, TheClipboardTargetHandsTheWindowTextToTheDisplay) {
  if (!ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  const std::string title = "B::Data.dump 0x1000--0x101F";
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.Set 0x1000 \"clip(\\)board\"", "Data.dump 0x1000--0x101F"}, title))
      << program_.Stop();
  PointAtCommandArea();
  TypeLine("PRT.CB");
  TypeLine("WINPRT , /ALL");
  std::string clip;
  for (int i = 0; i < 100 && clip.find("clip(\\)board") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    clip = RunTool({"timeout", "10", "xclip", "-o", "-selection", "clipboard"}, server_.display()).output;
  }
  if (!clip.empty() && clip.back() == '\0') clip.pop_back();
  const std::vector<std::string> words = Words(clip);
  ASSERT_EQ(words.size(), 3u) << clip;
  EXPECT_NE(words[1].find("C:00001000"), std::string::npos) << clip;
  EXPECT_NE(words[1].find("clip(\\)board"), std::string::npos) << clip;
  EXPECT_EQ(words[2].rfind("C:00001010 ", 0), 0u) << clip;

}

// PRT.SELECT without a name opens the selection window; it shows the
// selection as it changes, and asked for again it stays the one window.
TEST_F(PrintDisplayTest, TheSelectionWindowFollowsTheSelection) {
  ASSERT_TRUE(OpenByTyping({"PRT.SELECT"}, "PRinTer")) << program_.Stop();
  const unsigned long window = WindowId("PRinTer");
  std::this_thread::sleep_for(500ms);
  Screenshot("x11_print_selection.png");
  const Geometry g = WindowGeometry(window);
  EXPECT_GT(g.height, 150);
  const Image before = Capture(window, 0, 0, 0, 0);
  PointAtCommandArea();
  TypeLine("PRT.FT CSV");
  TypeLine("PRT.SELECT");
  Image after = before;
  for (int i = 0; i < 50 && after == before; ++i) {
    std::this_thread::sleep_for(100ms);
    after = Capture(window, 0, 0, 0, 0);
  }
  EXPECT_TRUE(after != before) << "the check marks did not follow the selection";
  EXPECT_EQ(WindowId("PRinTer"), window);
}

TEST_F(PrintDisplayTest, AGraphicWindowPrintsItsCellsAsBitmaps) {
  if (!ToolExists("gs")) GTEST_SKIP() << "no ghostscript";
  const std::string title = "B::Data.DRAW D:0x1000--0x10FF";
  ASSERT_TRUE(WindowNamed(title)) << program_.Stop();
  std::this_thread::sleep_for(1s);
  PointAtCommandArea();
  TypeLine("WINPRT");
  const std::string ps = WaitForPage("draw.ps");
  ASSERT_NE(ps.find("%%EOF"), std::string::npos) << ps.substr(0, 300);
  // Bitmap cells: their rows, then the call of "g".
  EXPECT_NE(ps.find("/Graphic <"), std::string::npos);
  std::size_t calls = 0;
  for (std::size_t at = ps.find(" 16 g"); at != std::string::npos; at = ps.find(" 16 g", at + 1)) ++calls;
  EXPECT_GE(calls, 10u) << ps.substr(ps.find("%%Page:"), 2000);
  // Cells with a trace differ from the empty ones.
  EXPECT_TRUE(std::regex_search(ps, std::regex("/Graphic <([0-9A-F]{2} )*([1-9A-F][0-9A-F]|0[1-9A-F]) ")));
  ASSERT_EQ(Gs("png16m", "draw.png", "draw.ps"), 0);
}

// A Data.DRAW window of a sine printed from a script on the display and
// by the same script without one: ghostscript renders the same page from
// both, the curve's ink in the same cells, pixel for pixel, and the same
// text (the ruler's labels and the value scale's), which ps2pdf takes too.
TEST_F(PrintDisplayTest, ASinePrintsTheSameWithAndWithoutADisplay) {
  if (!ToolExists("gs") || !ToolExists("ps2pdf")) GTEST_SKIP() << "no ghostscript";
  const std::string x = WaitForPage("x.ps");
  ASSERT_NE(x.find("%%EOF"), std::string::npos) << x.substr(0, 300);
  ASSERT_EQ(RunTool({"env", "KVNSYS=" KVN_BINARY_DIR "/sys", "KVNTMP=" + dir_, "DISPLAY=", "timeout", "60",
                     KVN_BINARY_DIR "/kvnview", "-c", dir_ + "/h.kvn," + dir_ + "/h.cmm"},
                    "")
                .code,
            0);
  const std::string h = Read("h.ps");
  ASSERT_NE(h.find("%%EOF"), std::string::npos) << h.substr(0, 300);
  for (const std::string name : {"x", "h"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunTool({"timeout", "60", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=a4",
                       "-sDEVICE=png16m", "-r288", "-sOutputFile=" + dir_ + "/" + name + ".png", dir_ + "/" + name + ".ps"},
                      "")
                  .code,
              0);
    ASSERT_EQ(RunTool({"timeout", "60", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=a4",
                       "-sDEVICE=ppmraw", "-r288", "-sOutputFile=" + dir_ + "/" + name + ".ppm", dir_ + "/" + name + ".ps"},
                      "")
                  .code,
              0);
    ASSERT_EQ(Gs("txtwrite", name + ".txt", name + ".ps"), 0);
    ASSERT_EQ(RunTool({"timeout", "60", "ps2pdf", dir_ + "/" + name + ".ps", dir_ + "/" + name + ".pdf"}, "").code, 0);
  }
  const std::vector<std::string> xText = Words(Read("x.txt")), hText = Words(Read("h.txt"));
  ASSERT_GE(xText.size(), 4u) << Read("x.txt");
  EXPECT_EQ(xText.front(), "0. 50. 100. 150. 200. 250.") << Read("x.txt");
  EXPECT_EQ(xText, hText);
  // The window of 60 columns and 16 lines: the value scale of 16 columns,
  // the ruler's two lines, then the body's cells of 8 x 16 pixels.
  const printedpage::Raster xPage = printedpage::ReadPpm(Read("x.ppm")), hPage = printedpage::ReadPpm(Read("h.ppm"));
  ASSERT_GT(xPage.width, 0);
  ASSERT_EQ(xPage.width, hPage.width);
  int inked = 0, differ = 0;
  for (int line = 2; line < 16; ++line)
    for (int column = 16; column < 60; ++column)
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 8; ++px) {
          int at = 0, y = 0;
          printedpage::PixelAt(288, column, line, px, py, 8, 16, at, y);
          inked += xPage.Ink(at, y);
          if (xPage.Ink(at, y) != hPage.Ink(at, y) && ++differ <= 5)
            ADD_FAILURE() << "cell " << column << "," << line << " pixel " << px << "," << py;
        }
  EXPECT_EQ(differ, 0);
  // A curve over most of the body's width, not an empty body.
  EXPECT_GT(inked, 44 * 8 / 2) << "no curve";
}

}  // namespace
