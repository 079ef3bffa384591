// The help window of the real program on X: "HELP" opens it on the content
// tree of the help database, and a search typed with xdotool lists its hits
// best first, with the search words marked.  Screenshots are kept in the
// build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tools/helpdb/helpwriter.h"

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
};

TEST_F(HelpProgramTest, HelpOpensOnTheContentsAndASearchListsTheBestHitFirst) {
  ASSERT_TRUE(OpenByTyping({"HELP"}, "HELP")) << program_.Stop();
  const unsigned long window = WindowId("HELP");
  Geometry g = WindowGeometry(window);
  ASSERT_GT(g.width, 0);
  std::this_thread::sleep_for(500ms);
  Screenshot("x11_help_contents.png");
  // Two top-level nodes of the content tree below the four header lines.
  const Image contents = Capture(window);
  int inkRows = 0;
  for (int y = 0; y < contents.height; ++y) {
    bool ink = false;
    for (int x = 0; x < contents.width && !ink; ++x) ink = Luminance(contents.At(x, y)) < 90;
    inkRows += ink;
  }
  EXPECT_GT(inkRows, 20) << "no text drawn in the help window";

  PointAtCommandArea();
  TypeLine("HELP.Find setup");
  Image found = contents;
  for (int i = 0; i < 50 && found == contents; ++i) {
    std::this_thread::sleep_for(100ms);
    found = Capture(window);
  }
  std::this_thread::sleep_for(300ms);
  found = Capture(window);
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

}  // namespace
