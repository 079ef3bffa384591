// A pattern as the expression of Var.View, typed on the screen "make run"
// starts (the shipped configuration and start-up script), here with
// tests/hll/fixtures/wildcard.elf as the program it loads.  "Var.View ma*"
// opens the symbol browser on the pattern instead of a Var window: the
// picture of its cells shows as its rows the names that nios2-elf-nm lists
// beginning with "ma" (wildcard.nm.txt, made by make_wildcard.sh; functions
// and variables), and below the function that holds it the local of that
// beginning, the kinds of a variable browser; names without "*" are still
// evaluated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kFixtures = KVN_SOURCE_DIR "/tests/hll/fixtures/";

// The names in nm's list that begin with the prefix, of the kinds of code
// and data (upper or lower case: global or static), with their addresses.
std::map<std::string, std::string> NmNames(const std::string& prefix) {
  std::map<std::string, std::string> names;
  std::ifstream in(kFixtures + "wildcard.nm.txt");
  for (std::string address, kind, name; in >> address >> kind >> name;)
    if (name.rfind(prefix, 0) == 0 && std::string("TtDdGgBbSs").find(kind) != std::string::npos)
      names[name] = address;
  return names;
}

class VarWildcardProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    fs::copy_file(KVN_SOURCE_DIR "/sys/example/start.cmm", dir_ + "/start.cmm");
    fs::copy_file(kFixtures + "wildcard.elf", dir_ + "/demo.elf");
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," + dir_ + "/start.cmm"};
  }
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The start-up script's last window.
    ASSERT_TRUE(WindowNamed("B::Register.view", 90s)) << program_.Stop();
  }
};

TEST_F(VarWildcardProgramTest, APatternOpensTheBrowserAndANameIsEvaluated) {
  const std::map<std::string, std::string> nm = NmNames("ma");
  ASSERT_GE(nm.size(), 4u) << "wildcard.nm.txt";
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());

  PointAtCommandArea();
  TypeLine("WinPOS 0. 44. 90. 10.");
  TypeLine("Var.View ma*");
  // The new window, named after the command, is the browser.
  std::string title;
  for (int i = 0; i < 200 && title.empty(); ++i) {
    for (const std::string& t : Titles(std::regex(".*ma\\*.*")))
      if (title.empty()) title = t;
  }
  ASSERT_FALSE(title.empty()) << "no window with the pattern";
  const unsigned long cells = WaitForWholeCellArea(WindowId(title), glyphs);
  ASSERT_NE(cells, 0u);
  // Rows: the path in front (cut at its left), the name, its kind and address.
  static const std::regex row("^(.*\\\\) *\\S?(ma[A-Za-z0-9_]*)( .*)?$");
  std::map<std::string, std::string> rows;  // name -> path
  const auto complete = [&](const std::vector<std::string>& t) {
    rows.clear();
    for (const std::string& line : t) {
      std::smatch m;
      if (std::regex_match(line, m, row)) rows[m[2]] = m[1];
    }
    return rows.size() > nm.size();
  };
  const std::vector<std::string> text = WaitForCellText(cells, glyphs, complete);
  Screenshot("x11_var_wildcard_browse.png");
  ASSERT_TRUE(complete(text)) << Joined(text);
  // The names of the module are nm's; behind them the local of map_value
  // that nm does not list, under its function.
  std::map<std::string, std::string> expected;
  for (const auto& [name, address] : nm) expected[name] = "\\wildcard\\";
  expected["maybe"] = "map_value\\";
  for (auto& [name, path] : rows)
    if (path.size() > expected[name].size()) path = path.substr(path.size() - expected[name].size());
  EXPECT_EQ(rows, expected) << Joined(text);

  // Names without "*" are evaluated: the function (shown without a value),
  // its address as nm gives it, and a variable.
  PointAtCommandArea();
  TypeLine("WinPOS 95. 44. 60. 5.");
  TypeLine("Var.View main &main max_count");
  const std::string view = "B::Var.View main &main max_count";
  ASSERT_TRUE(WindowNamed(view)) << view;
  const unsigned long vars = WaitForWholeCellArea(WindowId(view), glyphs);
  ASSERT_NE(vars, 0u);
  const std::string address = "&main = 0x" + nm.at("main");
  const auto evaluated = [&](const std::vector<std::string>& t) {
    bool main = false, pointer = false, count = false;
    for (std::string l : t) {
      std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      main = main || (l.find(" main =") != std::string::npos && l.find("= ?") == std::string::npos);
      pointer = pointer || l.find(address) != std::string::npos;
      count = count || l.find("max_count = 7") != std::string::npos;
    }
    return main && pointer && count;
  };
  const std::vector<std::string> shown = WaitForCellText(vars, glyphs, evaluated);
  Screenshot("x11_var_wildcard_view.png");
  EXPECT_TRUE(evaluated(shown)) << Joined(shown);
}

}  // namespace
