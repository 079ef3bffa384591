// Data.TABle in the real program on X (Xvfb, no window manager): the
// start-up script loads tests/views/fixtures/memlist.elf into the built-in
// simulator and opens a table of its three records with %Long columns.
// What the window shows is read from the picture of its cells through the
// glyphs of the window font: each record's label line, then its three
// fields at their addresses with the values that nios2-elf-gdb read from
// the file (memlist.gdb.txt), in the value column below the header's
// "value".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::Data.TABle D:0x10001064--0x10001087 12. %Long 0 4 8";

class DataTabProgramDisplayTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "SYStem.Up\n"
           << "Data.LOAD.Elf \"" << KVN_SOURCE_DIR << "/tests/views/fixtures/memlist.elf\"\n"
           << "WinPOS 0. 0. 100. 20.\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
  }
  Glyphs glyphs_;
};

// The records as gdb read them: address and the three fields.
struct Record {
  std::uint32_t address;
  long fields[3];
};
std::vector<Record> GdbRecords() {
  std::vector<Record> out;
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/memlist.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("record|", 0) != 0) continue;
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string part; std::getline(s, part, '|');) f.push_back(part);
    if (f.size() != 6) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(f[2], nullptr, 0)),
                   {std::stol(f[3], nullptr, 0), std::stol(f[4], nullptr, 0), std::stol(f[5], nullptr, 0)}});
  }
  return out;
}

TEST_F(DataTabProgramDisplayTest, TheTableShowsTheRecordsFieldsInTheValueColumn) {
  const std::vector<Record> records = GdbRecords();
  ASSERT_EQ(records.size(), 3u);
  ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
  const unsigned long window = WindowId(kTitle);
  ASSERT_NE(window, 0u);
  const unsigned long area = WaitForWholeCellArea(window, glyphs_);
  ASSERT_NE(area, 0u);
  char last[32];
  std::snprintf(last, sizeof last, "%08X", records[2].address + 8);
  const std::vector<std::string> text = WaitForCellText(area, glyphs_, [&](const std::vector<std::string>& t) {
    for (const std::string& l : t)
      if (l.find(last) != std::string::npos) return true;
    return false;
  }, 60s);
  // The value column: below the header's "value" when the picture holds
  // the header, else behind the marks column, the address and the bytes.
  std::size_t valueColumn = 37;
  std::size_t first = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i].find("address") != std::string::npos && text[i].find("value") != std::string::npos)
      valueColumn = text[i].find("value");
    if (first == text.size() && text[i].rfind("0x0 (0.)", 0) == 0) first = i;
  }
  ASSERT_LT(first, text.size()) << Joined(text);
  // For each record its label line and its three fields.
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t top = first + 4 * k;
    ASSERT_LT(top + 3, text.size()) << Joined(text);
    char label[64];
    std::snprintf(label, sizeof label, "0x%zX (%zu.)", k, k);
    EXPECT_EQ(text[top].substr(0, std::strlen(label)), label) << Joined(text);
    for (int field = 0; field < 3; ++field) {
      const std::string& l = text[top + 1 + static_cast<std::size_t>(field)];
      char address[16], value[32];
      std::snprintf(address, sizeof address, "%08X", records[k].address + 4 * static_cast<std::uint32_t>(field));
      std::snprintf(value, sizeof value, "0x%lX", records[k].fields[field]);
      EXPECT_NE(l.find(address), std::string::npos) << Joined(text);
      ASSERT_GT(l.size(), valueColumn) << Joined(text);
      EXPECT_EQ(l.substr(valueColumn, std::strlen(value) + 1), std::string(value) + " ") << Joined(text);
    }
  }
}

}  // namespace
