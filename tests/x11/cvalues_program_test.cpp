// C values of a program of one's own, on the screen "make run" starts:
// the shipped configuration and start-up script (sys/example/start.cmm),
// here with tests/x11/fixtures/cvalues.elf as the program it loads.  What
// the windows show is compared with nios2-elf-gdb's "print" of the same
// variables (cvalues.gdb.txt, made by make_cvalues.sh):
// - View Detailed (the Data.View %Var window of the Var menu's Display
//   Memory entry), printed with WINPRT at the window's default width and at
//   1100 pixels: each element with its whole value;
// - Var.View of the char array, the char pointer and the int array, read
//   from the picture of its cells: strings and array indexes;
// - the Register window's picture: the PC row, at gdb's "break main".
// gdb and the debugger write some things differently: braces / parentheses
// around a structure or array, a blank / an arrow between a pointer and the
// string it points to, a char array's zero bytes written out / left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFixtures = KVN_SOURCE_DIR "/tests/x11/fixtures/";

// gdb's answers: expression -> value, and "break main" -> its address.
std::map<std::string, std::string> GdbAnswers() {
  std::map<std::string, std::string> answers;
  std::ifstream in(kFixtures + "cvalues.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('|'), b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    answers[line.substr(0, a) == "break" ? "break " + line.substr(a + 1, b - a - 1) : line.substr(a + 1, b - a - 1)] =
        line.substr(b + 1);
  }
  return answers;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A value in gdb's notation: the debugger's parentheses around a structure
// or array as braces; the two cells of the pointer arrow between a pointer
// and its string (as WINPRT prints them, or as the glyph reader reads them)
// left out; hexadecimal digits in lower case.
std::string InGdbNotation(std::string value) {
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
    value = "{" + value.substr(1, value.size() - 2) + "}";
  static const std::regex arrow("^(0x[0-9A-Fa-f]+) [^ \"]{2} \"");
  value = std::regex_replace(value, arrow, "$1 \"");
  static const std::regex hex("0x[0-9A-Fa-f]+");
  std::string out;
  std::sregex_iterator it(value.begin(), value.end(), hex), end;
  std::size_t at = 0;
  for (; it != end; ++it) {
    out += value.substr(at, static_cast<std::size_t>(it->position()) - at) + Lower(it->str());
    at = static_cast<std::size_t>(it->position() + it->length());
  }
  return out + value.substr(at);
}

// gdb's value of a char array with its trailing zero bytes left out, as the
// debugger ends the string at the first of them.
std::string WithoutZeroBytes(const std::string& value) {
  static const std::regex zeros("(\\\\000)+\"$");
  return std::regex_replace(value, zeros, "\"");
}

class CValuesProgramTest : public ProgramDisplayTest {
 protected:
  // "make run"'s recipe: the shipped configuration and start-up script,
  // which loads demo.elf from the script's directory.
  std::vector<std::string> ProgramArguments() override {
    fs::copy_file(KVN_SOURCE_DIR "/sys/example/start.cmm", dir_ + "/start.cmm");
    fs::copy_file(kFixtures + "cvalues.elf", dir_ + "/demo.elf");
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," + dir_ + "/start.cmm"};
  }
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gdb_ = GdbAnswers();
    ASSERT_FALSE(gdb_.empty()) << "no gdb transcript";
    // The start-up script's last window.
    ASSERT_TRUE(WindowNamed("B::Register.view", 90s)) << program_.Stop();
    PointAtCommandArea();
    TypeLine("CD " + dir_);
  }

  // What WINPRT puts into the print file for the named window.
  std::vector<std::string> Printed(const std::string& window) {
    const std::string file = dir_ + "/kvn.lst";
    fs::remove(file);
    PointAtCommandArea();
    TypeLine("WINPRT " + window);
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && lines.empty(); ++i) {
      std::this_thread::sleep_for(100ms);
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  // The "name = value" lines of a printed View Detailed window: below the
  // header's "value", behind the two cells of the tree marks.
  static std::map<std::string, std::string> Elements(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> elements;
    if (lines.empty()) return elements;
    const std::size_t column = lines[0].find("value");
    if (column == std::string::npos) return elements;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].size() <= column + 2) continue;
      std::string text = lines[i].substr(column + 2);
      const std::size_t is = text.find(" = ");
      if (is == std::string::npos) continue;
      std::string value = text.substr(is + 3);
      value.erase(value.find_last_not_of(' ') + 1);
      elements[text.substr(0, is)] = value;
    }
    return elements;
  }

  std::map<std::string, std::string> gdb_;
};

// View Detailed of each variable: every element line holds the whole value
// that gdb prints, at the window's default width and at 1100 pixels.
TEST_F(CValuesProgramTest, ViewDetailedShowsEveryValueWholeAsGdbPrintsIt) {
  struct Case {
    const char* variable;
    std::vector<std::string> elements;  // at least these lines
  };
  std::vector<std::string> buffer, table;
  for (int i = 0; i < 16; ++i) buffer.push_back("buffer[" + std::to_string(i) + "]");
  for (int i = 0; i < 8; ++i) table.push_back("table[" + std::to_string(i) + "]");
  const Case cases[] = {
      {"buffer", buffer},
      {"greeting", {"greeting", "counter"}},
      {"counter", {"counter"}},
      {"origin", {"origin.x", "origin.y", "origin.tag", "table[0]"}},
      {"table", table},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string title = std::string("B::Data.View %var v.address(\"") + c.variable + "\")";
    const std::string name = "DV" + std::to_string(n++);
    PointAtCommandArea();
    TypeLine("WinPOS 0. 12. , 34. , , " + name);
    TypeLine(title.substr(3));
    ASSERT_TRUE(WindowNamed(title)) << title;
    const unsigned long window = WindowId(title);
    for (const int pixels : {0, 1100}) {
      SCOPED_TRACE(pixels ? "1100 pixels" : "default width");
      if (pixels) {
        // Made wider as a user drags its edge.  The program hears of the
        // new size while its toolkit lays out the window's cell pane anew,
        // before the keys typed next.
        const int before = WindowGeometry(CellArea(window)).width;
        ASSERT_TRUE(Xdotool({"windowsize", std::to_string(window), std::to_string(pixels),
                             std::to_string(WindowGeometry(window).height)}));
        for (int i = 0; i < 100 && WindowGeometry(CellArea(window)).width <= before; ++i)
          std::this_thread::sleep_for(100ms);
        ASSERT_GT(WindowGeometry(CellArea(window)).width, before);
        EXPECT_EQ(WindowGeometry(window).width, pixels);
      }
      const std::vector<std::string> lines = Printed(name);
      ASSERT_FALSE(lines.empty());
      const std::map<std::string, std::string> shown = Elements(lines);
      for (const std::string& e : c.elements) EXPECT_TRUE(shown.count(e)) << e << "\n" << Joined(lines);
      for (const auto& [element, value] : shown) {
        const auto answer = gdb_.find(element);
        ASSERT_NE(answer, gdb_.end()) << element << "\n" << Joined(lines);
        EXPECT_EQ(InGdbNotation(value), answer->second) << element << "\n" << Joined(lines);
      }
    }
  }
}

// After the start-up a Var window shows the char array and the char pointer
// as strings and the int array with its indexes, as gdb prints them; the
// Register window's picture holds the PC row.
TEST_F(CValuesProgramTest, TheShippedScreenShowsStringsIndexesAndThePc) {
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());

  const unsigned long registers = WindowId("B::Register.view");
  const unsigned long registerCells = WaitForWholeCellArea(registers, glyphs);
  ASSERT_NE(registerCells, 0u);
  const std::string pc = gdb_["break main"];
  ASSERT_EQ(pc.rfind("0x", 0), 0u) << pc;
  const std::regex pcRow("^PC +([0-9A-F]{8})( .*)?$");
  std::string pcShown;
  const std::vector<std::string> regs = WaitForCellText(registerCells, glyphs, [&](const std::vector<std::string>& t) {
    for (const std::string& l : t) {
      std::smatch m;
      if (std::regex_match(l, m, pcRow)) pcShown = m[1];
    }
    return !pcShown.empty();
  });
  Screenshot("x11_cvalues_registers.png");
  EXPECT_EQ("0x" + Lower(pcShown), pc) << Joined(regs);

  const std::string title = "B::Var.View buffer greeting table";
  PointAtCommandArea();
  TypeLine("WinPOS 0. 54. 120. 5.");
  TypeLine(title.substr(3));
  ASSERT_TRUE(WindowNamed(title)) << title;
  const unsigned long vars = WaitForWholeCellArea(WindowId(title), glyphs);
  ASSERT_NE(vars, 0u);
  struct Case {
    const char* variable;
    std::string gdb;
  };
  const Case cases[] = {
      {"buffer", WithoutZeroBytes(gdb_["buffer"])},
      {"greeting", gdb_["greeting"]},
      {"table", gdb_["table"]},
  };
  std::map<std::string, std::string> shown;
  const std::vector<std::string> text = WaitForCellText(vars, glyphs, [&](const std::vector<std::string>& t) {
    shown.clear();
    for (const std::string& l : t) {
      const std::size_t is = l.find(" = ");
      if (is == std::string::npos) continue;
      // The line's name behind its tree mark.
      const std::size_t name = l.find_last_of(' ', is - 1);
      shown[l.substr(name == std::string::npos ? 0 : name + 1, is - (name == std::string::npos ? 0 : name + 1))] =
          l.substr(is + 3);
    }
    for (const Case& c : cases)
      if (!shown.count(c.variable) || InGdbNotation(shown[c.variable]) != c.gdb) return false;
    return true;
  });
  Screenshot("x11_cvalues_vars.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    ASSERT_TRUE(shown.count(c.variable)) << Joined(text);
    EXPECT_EQ(InGdbNotation(shown[c.variable]), c.gdb) << Joined(text);
  }
}

}  // namespace
