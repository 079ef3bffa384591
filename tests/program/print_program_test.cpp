// The real program prints windows to a PostScript printer and to files:
// ghostscript reads the same text out of the PostScript page as the window
// shows, a dump of a range ends with the range, and Python's csv module
// reads the fields of a printed register window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/printed_page.h"
#include "tests/program/run_kvnview.h"

namespace {

using progtest::Lines;
using progtest::RunResult;

// The words of each non-empty line of a text, the characters given read as
// blanks.
std::vector<std::string> WordsOf(const std::string& text, const std::string& blanks) {
  std::vector<std::string> out;
  for (std::string line : progtest::Lines(text)) {
    for (char& c : line)
      if (blanks.find(c) != std::string::npos) c = ' ';
    line = std::regex_replace(line, std::regex(" +"), " ");
    line = std::regex_replace(line, std::regex("^ | $"), "");
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

class PrintProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn",
          "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=PS\nDEV=" + dir_ + "/out.ps\n");
  }
  RunResult RunScript(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
  }
  int Shell(const std::string& command) const { return std::system(("cd " + dir_ + " && " + command).c_str()); }
  // The words of each non-empty line: what a reader sees, whatever the
  // spacing; the line-drawing characters (written '*' in text) are no words.
  static std::vector<std::string> Words(const std::string& text) { return WordsOf(text, "*\r"); }
};

TEST_F(PrintProgram, APostScriptPrinterPrintsTheDumpWindowAsItsText) {
  // The first bytes hold "(\)" and the text around it.
  RunScript(
      "Data.Set 0x10000000 \"ab(\\)cd\"\n"
      "WINPOS , , , 6.\n"
      "Data.dump 0x10000000--0x100000FF\n"
      "PRT.SELECT PS\n"
      "WINPRT , /ALL\n"
      "PRT.FT ASCIIE\n"
      "PRT.FILE window.lst\n"
      "WINPRT , /ALL\n");
  const std::string ps = Read("out.ps");
  ASSERT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u) << ps.substr(0, 200);
  EXPECT_NE(ps.find("%%Pages: 1\n%%EOF"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=out.txt out.ps"), 0);
  const std::vector<std::string> printed = Words(Read("out.txt"));
  const std::vector<std::string> shown = Words(Read("window.lst"));
  EXPECT_EQ(printed, shown) << Read("out.txt");
  // A window of five lines, scrolled through: the header and the sixteen
  // lines of the range, each once.
  ASSERT_EQ(printed.size(), 17u) << Read("out.txt");
  for (std::size_t i = 1; i < printed.size(); ++i) {
    char address[32];
    std::snprintf(address, sizeof address, "C:%08zX ", 0x10000000 + 16 * (i - 1));
    EXPECT_EQ(printed[i].rfind(address, 0), 0u) << printed[i];
  }
  EXPECT_NE(printed[1].find("ab(\\)cd"), std::string::npos) << printed[1];
  // The whole dump of the range: its last line and nothing after it.
  EXPECT_EQ(printed.back().rfind("C:100000F0 ", 0), 0u) << printed.back();
  EXPECT_EQ(Read("out.txt").find("10000100"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r50 -sOutputFile=out.png out.ps"), 0);
  EXPECT_TRUE(Exists("out.png"));
}

TEST_F(PrintProgram, CsvOfARegisterWindowReadsBackAsItsFields) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "WINPOS , , , , , , regs\n"
      "Register.view\n"
      "PRT.EXPORT regs.csv\n"
      "WINPRT regs /ALL\n"
      "PRT.FT ASCIIE\n"
      "PRT.FILE regs.lst\n"
      "WINPRT regs /ALL\n");
  // Python's csv module splits every line into the words the window shows.
  Write("check.py",
        "import csv, sys\n"
        "rows = list(csv.reader(open('regs.csv', newline='')))\n"
        "shown = [l.replace('*', ' ').split() for l in open('regs.lst') if l.strip()]\n"
        "if rows != shown:\n"
        "    print(rows, shown)\n"
        "    sys.exit(1)\n"
        "if ['R5', '12345678'] != rows[5][:2]: sys.exit(2)\n");
  EXPECT_EQ(Shell("python3 check.py"), 0) << Read("regs.csv");
  EXPECT_NE(Read("regs.csv").find("\"R5\",12345678,"), std::string::npos) << Read("regs.csv");
}

// A Data.DRAW window printed on a NEC printer: its cells go out as dot
// graphics of the mode's 15 dots per cell, with some dots set.
TEST_F(PrintProgram, ADrawWindowPrintsAsDotGraphicsOnANecPrinter) {
  Write("cfg.kvn",
        "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=NEC\nDEV=" + dir_ +
            "/out.prn\n");
  RunScript(
      "Data.Set D:0x1000 0x10 0x20 0x30 0x40 0x50 0x60 0x70 0x80\n"
      "Data.DRAW D:0x1000--0x1007\n"
      "PRT.SELECT P5D\n"
      "WINPRT\n");
  const std::string out = Read("out.prn");
  const std::string command("\x1b*\x27\x0f\x00", 5);
  std::size_t commands = 0, dots = 0;
  for (std::size_t at = out.find(command); at != std::string::npos; at = out.find(command, at + 1)) {
    ++commands;
    ASSERT_LE(at + command.size() + 45, out.size());
    for (std::size_t i = 0; i < 45; ++i) dots += out[at + command.size() + i] != 0;
  }
  EXPECT_GT(commands, 0u) << out.size();
  EXPECT_GT(dots, 0u);
  EXPECT_EQ(out.rfind("\x1b@\r"), out.size() - 3);
}

bool HaveGhostscript() { return std::system("command -v gs >/dev/null 2>&1 && command -v ps2pdf >/dev/null 2>&1") == 0; }

// The words of a printout's lines with the marks of graphic cells ('#' in
// the enhanced text) taken out as well: the text a reader sees around them.
std::vector<std::string> TextWords(const std::string& text) { return WordsOf(text, "*\r#"); }

// A Data.DRAW window of a sine printed to PostScript by a script: the page
// that ghostscript renders holds the curve, each pixel column of it at the
// row the sine's value there gives; its text is the window's text, the
// ruler's labels and the value scale's, with the ticks drawn, not written
// as letters; ps2pdf takes the file.
TEST_F(PrintProgram, ADrawWindowPrintedByAScriptHoldsItsCurve) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no ghostscript";
  RunScript(printedpage::SineSetLines(0x1000) +
            "Data.DRAW D:0x1000--0x10FF\n"
            "PRT.FT PS\nPRT.FILE draw.ps\nWINPRT\n"
            "PRT.FT ASCIIE\nPRT.FILE draw.lst\nWINPRT\n");
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=png16m -r72 -sOutputFile=draw.png draw.ps"),
            0);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=ppmraw -r288 -sOutputFile=draw.ppm draw.ps"),
            0);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=draw.txt draw.ps"), 0);
  ASSERT_EQ(Shell("ps2pdf draw.ps draw.pdf"), 0);
  EXPECT_EQ(Read("draw.pdf").rfind("%PDF", 0), 0u);

  // The text of the page is the window's: the ruler's labels, the value
  // scale's, nothing of the ticks.
  const std::vector<std::string> printed = TextWords(Read("draw.txt"));
  const std::vector<std::string> shown = TextWords(Read("draw.lst"));
  ASSERT_GE(shown.size(), 5u) << Read("draw.lst");
  EXPECT_EQ(shown.front(), "0. 50. 100. 150. 200. 25");
  EXPECT_EQ(printed, shown) << Read("draw.txt");

  // Where the body is: right of the value scale's tick column, below the
  // ruler's two lines, as the window's text shows it.
  const std::vector<std::string> lines = Lines(Read("draw.lst"));
  int bodyColumn = -1, bodyLines = 0;
  for (const std::string& line : lines) {
    const std::size_t at = line.find("0x80*");
    if (at != std::string::npos) bodyColumn = static_cast<int>(at + 5);
  }
  for (std::size_t l = 2; l < lines.size(); ++l) bodyLines += !lines[l].empty() || l + 1 < lines.size();
  ASSERT_GT(bodyColumn, 0) << Read("draw.lst");
  const int bodyColumns = static_cast<int>(lines[1].size()) - bodyColumn;
  ASSERT_GT(bodyColumns, 20);
  ASSERT_GT(bodyLines, 4);

  // The ink of each pixel column of the body (8 x 16 pixels a cell): the
  // mean of its inked rows.
  const printedpage::Raster page = printedpage::ReadPpm(Read("draw.ppm"));
  ASSERT_GT(page.width, 0);
  const int width = bodyColumns * 8, height = bodyLines * 16;
  std::vector<double> row(static_cast<std::size_t>(width), -1);
  std::vector<int> top(static_cast<std::size_t>(width), -1), bottom(static_cast<std::size_t>(width), -1);
  for (int x = 0; x < width; ++x) {
    int n = 0;
    double sum = 0;
    for (int y = 0; y < height; ++y) {
      int px = 0, py = 0;
      printedpage::PixelAt(288, bodyColumn + x / 8, 2 + y / 16, x % 8, y % 16, 8, 16, px, py);
      if (!page.Ink(px, py)) continue;
      if (top[static_cast<std::size_t>(x)] < 0) top[static_cast<std::size_t>(x)] = y;
      bottom[static_cast<std::size_t>(x)] = y;
      sum += y;
      ++n;
    }
    if (n) row[static_cast<std::size_t>(x)] = sum / n;
  }
  // The crest (index 64) and the trough (index 192) fix the index of every
  // column; the rows then follow the values along one straight line.
  auto middleOf = [&](const std::vector<int>& rows, bool least) {
    int best = least ? height : -1;
    for (int r : rows)
      if (r >= 0) best = least ? std::min(best, r) : std::max(best, r);
    double sum = 0;
    int n = 0;
    for (int x = 0; x < width; ++x)
      if (rows[static_cast<std::size_t>(x)] == best) sum += x, ++n;
    return n ? sum / n : -1.0;
  };
  const double crest = middleOf(top, true), trough = middleOf(bottom, false);
  ASSERT_GT(trough - crest, 40) << crest << " " << trough;
  const double perPixel = 128 / (trough - crest);
  const std::vector<int> sine = printedpage::SineBytes();
  std::vector<std::pair<double, double>> points;  // value, row
  int columns = 0;
  for (int x = 0; x < width; ++x) {
    const double index = 64 + (x - crest) * perPixel;
    if (index < 1 || index > 254) continue;
    ++columns;
    if (row[static_cast<std::size_t>(x)] < 0) continue;
    const int i = static_cast<int>(index);
    const double f = index - i;
    const double value = sine[static_cast<std::size_t>(i)] * (1 - f) + sine[static_cast<std::size_t>(i + 1)] * f;
    points.push_back({value, row[static_cast<std::size_t>(x)]});
  }
  ASSERT_GT(columns, 100);
  EXPECT_GE(points.size(), static_cast<std::size_t>(columns) * 95 / 100);
  double sv = 0, sr = 0, svv = 0, svr = 0;
  for (const auto& [v, r] : points) sv += v, sr += r, svv += v * v, svr += v * r;
  const double n = static_cast<double>(points.size());
  const double slope = (n * svr - sv * sr) / (n * svv - sv * sv), offset = (sr - slope * sv) / n;
  EXPECT_LT(slope * 255, -height / 2.0) << "the curve spans less than half the body";
  for (const auto& [v, r] : points) EXPECT_NEAR(r, offset + slope * v, 3.0) << "value " << v;

  // The corner above the value scale is hatched with rising lines, as the
  // screen fills unused space: inked in part, and what is inked at a point
  // is inked one step up and right of it.
  int inked = 0, rising = 0, all = 0;
  for (int line = 0; line < 2; ++line)
    for (int column = 2; column < bodyColumn - 3; ++column)
      for (int py = 4; py < 42; ++py)
        for (int px = 2; px < 22; ++px) {
          int x = 0, y = 0;
          printedpage::PixelAt(288, column, line, px, py, 24, 46, x, y);
          ++all;
          if (!page.Ink(x, y)) continue;
          ++inked;
          rising += page.Ink(x + 1, y - 1);
        }
  EXPECT_GT(inked, all / 10) << inked << " of " << all;
  EXPECT_LT(inked, all * 7 / 10) << inked << " of " << all;
  EXPECT_GT(rising, inked * 8 / 10) << rising << " of " << inked;
}

// A JPEG picture printed to PostScript: ghostscript renders the picture's
// pixels in the colours djpeg decodes from the same file (the fixture and
// its decode are made by tests/views/fixtures/make_image.sh), on blank
// paper around it: beside and below it, and in the part of its last cells
// that the picture does not reach.
TEST_F(PrintProgram, APicturePrintsInItsColoursOnBlankPaper) {
  if (!HaveGhostscript()) GTEST_SKIP() << "no ghostscript";
  const std::string images = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/image/";
  Write("card.jpg", progtest::ReadFile(images + "card.jpg"));
  const printedpage::Raster decoded = printedpage::ReadPpm(progtest::ReadFile(images + "card.djpeg.ppm"));
  ASSERT_EQ(decoded.width, 61);
  ASSERT_EQ(decoded.height, 150);
  RunScript("Data.LOAD.Binary card.jpg D:0x100000\n"
            "Data.IMAGE D:0x100000 61. 150. /JPEG /FULLUPDATE\n"
            "PRT.FT PS\nPRT.FILE card.ps\nWINPRT\n");
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=png16m -r72 -sOutputFile=card.png card.ps"),
            0);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -sDEVICE=ppmraw -r288 -sOutputFile=card.ppm card.ps"),
            0);
  ASSERT_EQ(Shell("ps2pdf card.ps card.pdf"), 0);
  const printedpage::Raster page = printedpage::ReadPpm(Read("card.ppm"));
  ASSERT_GT(page.width, 0);
  auto rgbAt = [](const printedpage::Raster& r, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)) * 3;
    return std::array<int, 3>{r.rgb[at], r.rgb[at + 1], r.rgb[at + 2]};
  };
  // Each picture pixel in its cell of 8 x 16 pixels, the picture at the
  // printed window's top left.
  int bad = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 61; ++x) {
      int px = 0, py = 0;
      printedpage::PixelAt(288, x / 8, y / 16, x % 8, y % 16, 8, 16, px, py);
      const std::array<int, 3> want = rgbAt(decoded, x, y), got = rgbAt(page, px, py);
      for (int k = 0; k < 3; ++k)
        if (std::abs(got[static_cast<std::size_t>(k)] - want[static_cast<std::size_t>(k)]) > 2 && ++bad <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " component " << k << ": " << got[static_cast<std::size_t>(k)]
                        << " not " << want[static_cast<std::size_t>(k)];
    }
  EXPECT_EQ(bad, 0);
  // Blank: the rest of the last cell column and row, and the cells beside
  // and below the picture.
  const std::array<int, 3> white{255, 255, 255};
  int inked = 0;
  for (int y = 0; y < 16 * 13; ++y)
    for (int x = 0; x < 8 * 14; ++x) {
      if (x < 61 && y < 150) continue;
      int px = 0, py = 0;
      printedpage::PixelAt(288, x / 8, y / 16, x % 8, y % 16, 8, 16, px, py);
      if (rgbAt(page, px, py) != white && ++inked <= 5) ADD_FAILURE() << "ink at " << x << "," << y;
    }
  EXPECT_EQ(inked, 0);
}

// Script output to channel 0 goes into the open file between the
// printouts, and nowhere without an open file or into PostScript code.
TEST_F(PrintProgram, ScriptPrinterOutputGoesIntoTheOpenFile) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "Register.view\n"
      "WRITE #0 \"nothing open\"\n"
      "PRT.FT ASCII\n"
      "PRT.OPEN notes.lst\n"
      "WRITE #0 \"before\"\n"
      "WINPRT\n"
      "WRITE #0 %CONTinue \"after \"\n"
      "WRITE #0 \"the window\"\n"
      "PRT.CLOSE\n"
      "WRITE #0 \"closed\"\n"
      "PRT.FT PS\n"
      "PRT.OPEN notes.ps\n"
      "WRITE #0 \"not code\"\n"
      "WINPRT\n"
      "PRT.CLOSE\n");
  const std::vector<std::string> lines = Lines(Read("notes.lst"));
  ASSERT_GE(lines.size(), 3u) << Read("notes.lst");
  EXPECT_EQ(lines.front(), "before");
  std::size_t r5 = 0;
  for (const std::string& l : lines) r5 += l.find("R5    12345678") != std::string::npos;
  EXPECT_EQ(r5, 1u) << Read("notes.lst");
  EXPECT_EQ(lines.back(), "after the window") << Read("notes.lst");
  for (const char* text : {"nothing open", "closed"})
    EXPECT_EQ(Read("notes.lst").find(text), std::string::npos) << text;
  EXPECT_EQ(Read("notes.ps").find("not code"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=notes.txt notes.ps"), 0);
}

// A file that PRinTer.OPEN opened and no CLOSE ended is written at the
// program's end.
TEST_F(PrintProgram, TheOpenFileIsWrittenWhenTheProgramEnds) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "Register.view\n"
      "PRT.FT ASCII\n"
      "PRT.OPEN kept.lst\n"
      "WINPRT\n"
      "WINPRT\n");
  const std::vector<std::string> lines = Lines(Read("kept.lst"));
  std::size_t r5 = 0;
  for (const std::string& l : lines) r5 += l.find("R5    12345678") != std::string::npos;
  EXPECT_EQ(r5, 2u) << Read("kept.lst");
  EXPECT_FALSE(Exists("kept.lst.$$$"));
}

}  // namespace
