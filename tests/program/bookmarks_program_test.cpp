// Bookmarks end to end, as a user works with them from a script: the real
// program headless on the built-in simulator loads the group program
// (fixtures/groups/), makes address, record and time bookmarks with the
// BookMark commands and the trace method's BookMark command, and uses them
// by name.  What kvnview keeps is read back through what it shows: the
// dump that a bookmark's name opens, the printed bookmark list and the
// lines STOre writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/groups/";

std::string ReadFixture(const std::string& name) { return progtest::ReadFile(kFixtures + name); }
using progtest::Lines;

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// The address of a code symbol of "nm -S".
std::uint32_t SymbolAddress(const std::string& nm, const std::string& symbol) {
  for (const std::string& line : Lines(nm)) {
    std::istringstream in(line);
    std::string address, size, type, name;
    if (in >> address >> size >> type >> name && name == symbol) return Hex(address);
  }
  ADD_FAILURE() << "no symbol " << symbol;
  return 0;
}

// The line that "addr2line -f -i -a" gives for an address (that of the
// function holding the code, the last of its scopes).
int Addr2lineLine(const std::string& text, std::uint32_t address) {
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("0x", 0) != 0 || Hex(lines[i]) != address) continue;
    std::string place;
    for (std::size_t k = i + 1; k + 1 < lines.size() && lines[k].rfind("0x", 0) != 0; k += 2) place = lines[k + 1];
    return std::stoi(place.substr(place.rfind(':') + 1));
  }
  ADD_FAILURE() << "addr2line has no address " << std::hex << address;
  return 0;
}

// The address of the first row of a printed Data.dump ("  C:10000080* ...").
std::uint32_t FirstDumpRow(const std::string& text) {
  const std::regex row(R"re(^\s+[A-Z]+:([0-9A-F]{8})\*)re");
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) return Hex(m[1]);
  }
  ADD_FAILURE() << "no dump rows:\n" << text;
  return 0;
}

// The first time in a text ("0.0020000000s", "2.000ms", "10.000us") in
// seconds; NaN when there is none.
double TimeIn(const std::string& text) {
  const std::regex time(R"re((-?\d+(?:\.\d*)?)(s|ms|us|ns)\b)re");
  std::smatch m;
  if (!std::regex_search(text, m, time)) return std::nan("");
  const double scale = m[2] == "s" ? 1 : m[2] == "ms" ? 1e-3 : m[2] == "us" ? 1e-6 : 1e-9;
  return std::stod(m[1]) * scale;
}

// The line of a text that holds the quoted name, empty when none does.
std::string LineOf(const std::string& text, const std::string& name) {
  for (const std::string& line : Lines(text))
    if (line.find("\"" + name + "\"") != std::string::npos) return line;
  return {};
}

const std::string kRecording =
    "Analyzer.SIZE 4096.\n"
    "Analyzer.Mode Stack\n"
    "Analyzer.Init\n"
    "Analyzer.Arm\n"
    "Go\n"
    "WAIT !STATE.RUN() 60.s\n";

class BookmarksProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    for (const char* name : {"p.elf", "p2.elf"}) Write(name, ReadFixture(name));
  }

  progtest::RunResult Script(const std::string& lines, const std::vector<std::string>& outputs) {
    return RunLoaded(lines, outputs);
  }

  // The address bookmarks of a STOre BM file: (name, text or address), in
  // the order written; the block must begin with the reset and end with
  // the empty line.
  std::vector<std::pair<std::string, std::string>> AddressMarks(const std::string& file) const {
    const std::vector<std::string> lines = Stored(file);
    std::vector<std::pair<std::string, std::string>> marks;
    if (lines.empty()) return marks;
    EXPECT_EQ(lines.front(), "BOOKMARK.RESET") << Read(file);
    EXPECT_EQ(lines.back(), "") << Read(file);
    const std::regex mark(R"re(^BOOKMARK\.CREATE "([^"]*)" (\S+).*$)re");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, mark)) {
        marks.emplace_back(m[1], m[2]);
      } else {
        EXPECT_TRUE(line == "BOOKMARK.RESET" || line.empty()) << line;
      }
    }
    return marks;
  }
};

TEST_F(BookmarksProgram, DumpOfABookmarkNameDumpsAtItsAddress) {
  const std::uint32_t scale = SymbolAddress(ReadFixture("p.nm"), "scale");
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", scale);
  const std::string at = text;
  Script(
      "BookMark.Create \"entry\" 0x10000204\n"
      "BookMark.Create \"code\" scale\n"
      "WinPrint.Data.dump \"entry\"\nCOPY kvn.lst entry.lst\n"
      "WinPrint.Data.dump 0x10000204\nCOPY kvn.lst address.lst\n"
      "WinPrint.Data.dump 0x10000104\nCOPY kvn.lst other.lst\n"
      "WinPrint.Data.dump \"code\"\nCOPY kvn.lst code.lst\n"
      "WinPrint.Data.dump " + at + "\nCOPY kvn.lst scale.lst\n",
      {"entry.lst", "address.lst", "other.lst", "code.lst", "scale.lst"});
  // The dump of the name is the dump of the address (the row that holds
  // it first), not that of another address.
  EXPECT_EQ(FirstDumpRow(Read("entry.lst")), 0x10000200u);
  EXPECT_EQ(Read("entry.lst"), Read("address.lst"));
  EXPECT_NE(Read("entry.lst"), Read("other.lst"));
  EXPECT_EQ(FirstDumpRow(Read("code.lst")), scale & ~0xFu);
  EXPECT_EQ(Read("code.lst"), Read("scale.lst"));
}

TEST_F(BookmarksProgram, CommandsRefillToggleAndNumberAddressBookmarks) {
  struct Case {
    const char* what;
    const char* lines;
    std::vector<std::pair<std::string, std::string>> marks;
  };
  const Case cases[] = {
      // The second Create finds the first by its address and refills it.
      {"create twice", "BookMark.Create , 0x1000\nBookMark.Create , 0x1000\n", {{"1", "0x1000"}}},
      {"toggle once", "BookMark.Toggle , 0x1000\n", {{"1", "0x1000"}}},
      {"toggle twice", "BookMark.Toggle , 0x1000\nBookMark.Toggle , 0x1000\n", {}},
      // An unnamed bookmark takes the smallest free number.
      {"numbers",
       "BookMark.Create , 0x1000\nBookMark.Create , 0x2000\nBookMark.Delete \"1\"\nBookMark.Create , 0x3000\n",
       {{"2", "0x2000"}, {"1", "0x3000"}}},
      // A name finds its bookmark first: Create refills it at the new
      // address; Delete of an unknown name changes nothing.
      {"by name",
       "BookMark.Create \"a\" 0x1000\nBookMark.Create \"b\" 0x2000\nBookMark.Create \"a\" 0x3000\n"
       "BookMark.Delete \"zz\"\n",
       {{"a", "0x3000"}, {"b", "0x2000"}}},
      {"delete by address", "BookMark.Create \"a\" 0x1000\nBookMark.Delete , 0x1000\n", {}},
  };
  std::string script;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    files.push_back("case" + std::to_string(i) + ".cmm");
    script += std::string("BookMark.RESet\n") + cases[i].lines + "STOre " + files.back() + " NoDate BM\n";
  }
  Script(script, files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(AddressMarks(files[i]), cases[i].marks) << Read(files[i]);
  }
}

TEST_F(BookmarksProgram, TraceMethodBookmarkTogglesARecordWithItsTime) {
  Script(kRecording +
             "WinPrint.Trace.List Address CYcle Data TIme.Zero\nCOPY kvn.lst list.lst\n"
             "Analyzer.BookMark \"r\" 100.\n"
             "STOre on.cmm NoDate BM\n"
             "Analyzer.BookMark \"r\" 100.\n"
             "STOre off.cmm NoDate BM\n",
         {"list.lst", "on.cmm", "off.cmm"});
  // The time of record 100 as the list shows it.
  double recordTime = std::nan("");
  const std::regex row(R"re(^\+00100\*\s+[A-Z]+:[0-9A-F]+ \S+\s+[0-9A-F]+\s+(\S+)\s*$)re");
  for (const std::string& line : Lines(Read("list.lst"))) {
    std::smatch m;
    if (std::regex_match(line, m, row)) recordTime = TimeIn(m[1]);
  }
  ASSERT_FALSE(std::isnan(recordTime)) << Read("list.lst").substr(0, 3000);
  ASSERT_GT(recordTime, 0);

  const std::vector<std::string> on = Stored("on.cmm");
  ASSERT_EQ(on.size(), 3u) << Read("on.cmm");
  EXPECT_EQ(on[0], "BOOKMARK.RESET");
  const std::regex mark(R"re(^TRACE\.BOOKMARK "r" 100\. (\S+)$)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(on[1], m, mark)) << on[1];
  // The record's timestamp (written to the 0.1 ns, the list to the ns).
  EXPECT_NEAR(TimeIn(m[1]), recordTime, 1.5e-9) << on[1];
  EXPECT_EQ(on[2], "");
  // The second command removes it.
  EXPECT_EQ(Stored("off.cmm"), (std::vector<std::string>{"BOOKMARK.RESET", ""})) << Read("off.cmm");
}

TEST_F(BookmarksProgram, ANewRecordingDropsRecordsAndTimesBeforeItsStart) {
  // The program is loaded and recorded again; the simulator's time goes on,
  // so the second recording begins after the first one ended.  As soon as
  // it has ended (before any window reads it), the record bookmark has lost
  // its record, and of the times only the one at or after the new start is
  // left.
  Script(kRecording +
             "Analyzer.BookMark \"r\" 100.\n"
             "BookMark.Create \"early\" 1.us\n"
             "BookMark.Create \"t\" 100.ms\n"
             "STOre before.cmm NoDate BM\n"
             "Data.LOAD.Elf p.elf\n" +
             kRecording + "STOre after.cmm NoDate BM\nWinPrint.Trace.List Address CYcle Data TIme.Zero\n",
         {"before.cmm", "after.cmm"});
  const std::regex first(R"re(^\+00001\*?\s+[A-Z]+:[0-9A-F]+ \S+\s+[0-9A-F]+\s+(\S+)\s*$)re");
  double start = std::nan("");
  for (const std::string& line : Lines(Read("kvn.lst"))) {
    std::smatch m;
    if (std::regex_match(line, m, first)) start = TimeIn(m[1]);
  }
  ASSERT_GT(start, 20e-6) << Read("kvn.lst").substr(0, 2000);
  ASSERT_LT(start, 100e-3);
  EXPECT_EQ(Stored("before.cmm").size(), 5u) << Read("before.cmm");
  const std::vector<std::string> after = Stored("after.cmm");
  ASSERT_EQ(after.size(), 3u) << Read("after.cmm");
  EXPECT_EQ(after[1].rfind("TRACE.BOOKMARK \"t\" ", 0), 0u) << after[1];
  EXPECT_NEAR(TimeIn(after[1].substr(19)), 0.1, 1e-10) << after[1];
}

TEST_F(BookmarksProgram, TimeBookmarkIsKeptAbsoluteAndShownFromTheZeroPoint) {
  // With the zero point at 1 ms a bookmark typed at 2 ms lies at 3 ms:
  // listed and stored at 2 ms while the zero point stays, at 3 ms once it
  // is back at 0; the stored lines bring back the same absolute time.
  const std::string shown = "WinPrint.BookMark.List\n";
  Script(
      "ZERO 1.ms\n"
      "BookMark.Create \"t\" 2.ms\n" +
          shown + "COPY kvn.lst at1.lst\n" +
          "STOre t.cmm NoDate BM\n"
          "ZERO -1.ms\n" +
          shown + "COPY kvn.lst at0.lst\n" +
          "STOre t0.cmm NoDate BM\n"
          "BookMark.RESet\n"
          "ZERO 1.ms\n"
          "DO t.cmm\n" +
          shown + "COPY kvn.lst back1.lst\n" +
          "ZERO -1.ms\n" + shown + "COPY kvn.lst back0.lst\n" + "STOre back0.cmm NoDate BM\n",
      {"at1.lst", "at0.lst", "back1.lst", "back0.lst", "t.cmm", "t0.cmm", "back0.cmm"});
  struct Case {
    const char* file;
    double seconds;
  };
  for (const Case& c : {Case{"at1.lst", 2e-3}, Case{"at0.lst", 3e-3}, Case{"back1.lst", 2e-3},
                        Case{"back0.lst", 3e-3}}) {
    SCOPED_TRACE(c.file);
    const std::string line = LineOf(Read(c.file), "t");
    ASSERT_FALSE(line.empty()) << Read(c.file);
    EXPECT_NEAR(TimeIn(line.substr(line.find("\"t\"") + 3)), c.seconds, 1e-9) << line;
  }
  for (const Case& c : {Case{"t.cmm", 2e-3}, Case{"t0.cmm", 3e-3}, Case{"back0.cmm", 3e-3}}) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> lines = Stored(c.file);
    ASSERT_EQ(lines.size(), 3u) << Read(c.file);
    ASSERT_EQ(lines[1].rfind("TRACE.BOOKMARK \"t\" ", 0), 0u) << lines[1];
    EXPECT_NEAR(TimeIn(lines[1].substr(19)), c.seconds, 1e-10) << lines[1];
  }
}

TEST_F(BookmarksProgram, BookmarkOfASymbolFollowsItIntoTheRebuiltProgram) {
  // p2.elf is the same source with a function before scale(): scale()
  // lies elsewhere, on the same source lines.
  const std::uint32_t before = SymbolAddress(ReadFixture("p.nm"), "scale");
  const std::uint32_t after = SymbolAddress(ReadFixture("p2.nm"), "scale");
  ASSERT_NE(before & ~0xFu, after & ~0xFu);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", after);
  Script(
      "BookMark.Create \"sc\" scale\n"
      "WinPrint.Data.dump \"sc\"\nCOPY kvn.lst before.lst\n"
      "STOre before.cmm NoDate BM\n"
      "Data.LOAD.Elf p2.elf\n"
      "WinPrint.Data.dump \"sc\"\nCOPY kvn.lst after.lst\n"
      "WinPrint.Data.dump " + std::string(text) + "\nCOPY kvn.lst scale.lst\n"
      "STOre after.cmm NoDate BM\n",
      {"before.lst", "after.lst", "scale.lst", "before.cmm", "after.cmm"});
  EXPECT_EQ(FirstDumpRow(Read("before.lst")), before & ~0xFu);
  EXPECT_EQ(FirstDumpRow(Read("after.lst")), after & ~0xFu);
  EXPECT_EQ(Read("after.lst"), Read("scale.lst"));
  // The bookmark keeps the text it was made from, and has the source line
  // of its address in each program: the line addr2line gives for scale()
  // (the same line in both).
  const auto marks = AddressMarks("before.cmm");
  ASSERT_EQ(marks.size(), 1u) << Read("before.cmm");
  EXPECT_EQ(marks[0].first, "sc");
  EXPECT_EQ(AddressMarks("after.cmm"), marks) << Read("after.cmm");
  const std::string line = std::to_string(Addr2lineLine(ReadFixture("p.addr2line"), before));
  const std::regex source(R"re(^ BOOKMARK\.CREATE "sc" \S+ (\S+) (\d+)\.$)re");
  for (const char* file : {"before.cmm", "after.cmm"}) {
    const std::string stored = LineOf(Read(file), "sc");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stored, m, source)) << stored;
    const std::string path = m[1];
    EXPECT_EQ(path.substr(path.size() - std::min<std::size_t>(path.size(), 6)), "calc.c") << stored;
    EXPECT_EQ(m[2], line) << file << ": " << stored;
  }
}

}  // namespace
