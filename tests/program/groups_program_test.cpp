// Address groups end to end, as a user works with them from a script: the
// real program headless on the built-in simulator loads the group program
// (fixtures/groups/: start.s, prog.c and calc.c at -O2 with the division
// routines of libgcc), builds groups from its functions, modules and
// symbols and records its run.  What kvnview builds is read back through
// the lines STOre writes and through the "GROUP" column of the printed
// trace list, and compared with what the NIOS II tools say of the same
// program: the symbol sizes of nm and readelf, the address ranges of the
// compilation units, and the function addr2line gives for each address.
//
// The loader reads the debug information of the DWARF versions up to 4;
// the units of libgcc are DWARF 5, so it warns and knows their routines
// only as code symbols of the symbol table: they are no functions or
// modules of the symbol database, and GROUP.CreateFunctions and
// GROUP.CreateModules make no groups of them.
//
// The same program also checks that STOre writes groups, bookmarks and
// channel names back as lines that restore them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/groups/";

std::string ReadFixture(const std::string& name) { return progtest::ReadFile(kFixtures + name); }
using progtest::Lines;

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// An address range, both ends inclusive.
struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const Range& o) const { return start == o.start && end == o.end; }
  bool operator<(const Range& o) const { return start != o.start ? start < o.start : end < o.end; }
  bool Holds(std::uint32_t a) const { return a >= start && a <= end; }
};

std::ostream& operator<<(std::ostream& out, const Range& r) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X--%08X", r.start, r.end);
  return out << text;
}

// The code symbols with a size of "nm -S": "address size T name".
std::map<std::string, Range> NmCode(const std::string& text) {
  std::map<std::string, Range> symbols;
  for (const std::string& line : Lines(text)) {
    std::istringstream in(line);
    std::string address, size, type, name;
    if (!(in >> address >> size >> type >> name)) continue;
    if (type != "T" && type != "t") continue;
    const std::uint32_t n = Hex(size);
    if (n) symbols[name] = {Hex(address), Hex(address) + n - 1};
  }
  return symbols;
}

// The FUNC symbols with a size of "readelf -s":
// "Num: Value Size Type Bind Vis Ndx Name".
std::map<std::string, Range> ReadelfFunctions(const std::string& text) {
  std::map<std::string, Range> symbols;
  for (const std::string& line : Lines(text)) {
    std::istringstream in(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(in >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || type != "FUNC") continue;
    const auto n = static_cast<std::uint32_t>(std::stoul(size));
    if (n) symbols[name] = {Hex(value), Hex(value) + n - 1};
  }
  return symbols;
}

// "addr2line -f -i -a": each address, then function and place, once per
// inlined scope; the last function is the one that holds the code.
std::map<std::uint32_t, std::string> Addr2line(const std::string& text) {
  std::map<std::uint32_t, std::string> functions;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size();) {
    const std::uint32_t address = Hex(lines[i++]);
    std::string function;
    while (i + 1 < lines.size() && lines[i].rfind("0x", 0) != 0) {
      function = lines[i];
      i += 2;
    }
    functions[address] = function;
  }
  return functions;
}

// The compilation units that the loader reads (DWARF before version 5),
// by the name of their source file without directory and extension, with
// the address range that .debug_aranges gives them.
std::map<std::string, Range> ReadUnits() {
  std::map<std::string, std::string> names;  // info offset -> name
  std::map<std::string, int> versions;
  for (const std::string& line : Lines(ReadFixture("p.units"))) {
    std::istringstream in(line);
    std::string offset, version, name;
    in >> offset >> version >> name;
    names[offset] = name;
    versions[offset] = std::stoi(version);
  }
  std::map<std::string, Range> units;
  std::string offset;
  const std::regex unit(R"re(Offset into \.debug_info:\s+(\S+))re");
  const std::regex range(R"re(^\s+([0-9a-f]{8}) ([0-9a-f]{8})\s*$)re");
  for (const std::string& line : Lines(ReadFixture("p.aranges"))) {
    std::smatch m;
    if (std::regex_search(line, m, unit)) {
      offset = m[1];
    } else if (std::regex_match(line, m, range) && Hex(m[2]) != 0) {
      if (versions.at(offset) >= 5) continue;
      std::string name = names.at(offset);
      name = name.substr(name.find_last_of('/') + 1);
      name = name.substr(0, name.find('.'));
      units[name] = {Hex(m[1]), Hex(m[1]) + Hex(m[2]) - 1};
    }
  }
  return units;
}

// One member line of STOre GROUP: GROUP.CREATE[TASK] "name" text options.
struct GroupLine {
  std::string name;
  std::string text;     // range or task text
  std::string options;  // " /DISABLE /HIDE ..." as written
};

std::vector<GroupLine> GroupLines(const std::vector<std::string>& lines) {
  std::vector<GroupLine> groups;
  const std::regex line(R"re(^GROUP\.CREATE(?:TASK)? "([^"]*)" (.*?)((?: /[A-Z]+)*)$)re");
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, line)) groups.push_back({m[1], m[2], m[3]});
  }
  return groups;
}

// The range of a plain range text "P:0x10000010--0x10000083".
Range PlainRange(const std::string& text) {
  const std::regex range(R"re(^(?:[A-Z]+:)?0x([0-9A-Fa-f]+)--0x([0-9A-Fa-f]+)$)re");
  std::smatch m;
  if (!std::regex_match(text, m, range)) {
    ADD_FAILURE() << "no plain range: " << text;
    return {};
  }
  return {Hex(m[1]), Hex(m[2])};
}

// The name and range of each group as STOre HEX GROUP writes them; a
// name may have several ranges.
std::multimap<std::string, Range> StoredRanges(const std::vector<std::string>& lines) {
  std::multimap<std::string, Range> ranges;
  for (const GroupLine& g : GroupLines(lines)) ranges.emplace(g.name, PlainRange(g.text));
  return ranges;
}

// The rows "+00004*   P:10000010 fetch   DEFFFC04 run" of
// "Trace.List Address CYcle Data GROUP".
struct Row {
  int number = 0;
  std::string access;
  std::uint32_t address = 0;
  std::string cycle;
  std::string group;
};

std::vector<Row> ParseRows(const std::string& text) {
  std::vector<Row> rows;
  const std::regex row(R"re(^([+-]\d+)\*?\s+([A-Z]+):([0-9A-F]{8})\s+(\S+)\s+[0-9A-F]+\s+(\S+)\s*$)re");
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    rows.push_back({std::stoi(m[1]), m[2], Hex(m[3]), m[4], m[5]});
  }
  return rows;
}

const std::string kRecording =
    "Analyzer.SIZE 4096.\n"
    "Analyzer.Mode Stack\n"
    "Analyzer.Init\n"
    "Analyzer.Arm\n"
    "Go\n"
    "WAIT !STATE.RUN() 60.s\n";

class GroupsProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("p.elf", ReadFixture("p.elf"));
    nm_ = NmCode(ReadFixture("p.nm"));
    functions_ = ReadelfFunctions(ReadFixture("p.readelf"));
    units_ = ReadUnits();
    for (const std::string& line : Lines(ReadFixture("p.nm")))
      if (line.size() > 9 && line.substr(8) == " T done") done_ = Hex(line.substr(0, 8));
    ASSERT_NE(done_, 0u);
    // The tools agree on the functions: start code, the two source files
    // and the four division routines.
    ASSERT_EQ(functions_.size(), 8u);
    ASSERT_EQ(nm_, functions_);
    ASSERT_EQ(units_.size(), 3u);
  }

  progtest::RunResult Script(const std::string& lines, const std::vector<std::string>& outputs) {
    return RunLoaded(lines, outputs);
  }

  // The function that holds each instruction address of the program.
  std::string FunctionAt(std::uint32_t address) const {
    const auto it = addr2line_.find(address);
    return it == addr2line_.end() ? std::string() : it->second;
  }

  std::map<std::string, Range> nm_, functions_, units_;
  std::uint32_t done_ = 0;  // the address of the final break
  std::map<std::uint32_t, std::string> addr2line_ = Addr2line(ReadFixture("p.addr2line"));
};

// The functions that the loader reads: those inside the units it reads.
std::map<std::string, Range> ReadFunctions(const std::map<std::string, Range>& functions,
                                           const std::map<std::string, Range>& units) {
  std::map<std::string, Range> read;
  for (const auto& [name, range] : functions)
    for (const auto& [unit, u] : units)
      if (u.Holds(range.start) && u.Holds(range.end)) read[name] = range;
  return read;
}

TEST_F(GroupsProgram, GroupsFromFunctionsAndModulesSpanTheSymbolSizes) {
  // Without a group name every function or module becomes a group of its
  // own name; with a name and a pattern the matching ones (case-insensitive
  // wildcards) become ranges of that one group.
  Script(
      "GROUP.CreateFunctions\n"
      "STOre functions.cmm NoDate HEX GROUP\n"
      "GROUP.RESet\n"
      "GROUP.CreateModules\n"
      "STOre modules.cmm NoDate HEX GROUP\n"
      "GROUP.RESet\n"
      "GROUP.CreateFunctions \"picked\" *A*\n"
      "STOre picked.cmm NoDate HEX GROUP\n",
      {"functions.cmm", "modules.cmm", "picked.cmm"});

  const std::map<std::string, Range> read = ReadFunctions(functions_, units_);
  ASSERT_EQ(read.size(), 4u);  // _start, run, scale, mix
  std::multimap<std::string, Range> expected(read.begin(), read.end());
  const std::vector<std::string> functions = Stored("functions.cmm");
  ASSERT_FALSE(functions.empty());
  EXPECT_EQ(functions.front(), "GROUP.RESET");
  EXPECT_EQ(functions.back(), "");
  EXPECT_EQ(StoredRanges(functions), expected) << Read("functions.cmm");
  // Each group is a plain enabled range without colour: no options.
  for (const GroupLine& g : GroupLines(functions)) EXPECT_EQ(g.options, "") << g.name;
  // The member lines come in list order: by name under the collation that
  // puts "_" before the letters.
  std::vector<std::string> names;
  for (const GroupLine& g : GroupLines(functions)) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_start", "mix", "run", "scale"}));

  expected = std::multimap<std::string, Range>(units_.begin(), units_.end());
  EXPECT_EQ(StoredRanges(Stored("modules.cmm")), expected) << Read("modules.cmm");

  expected = {{"picked", read.at("_start")}, {"picked", read.at("scale")}};
  EXPECT_EQ(StoredRanges(Stored("picked.cmm")), expected) << Read("picked.cmm");
}

TEST_F(GroupsProgram, EveryRecordedProgramCounterIsInTheGroupOfItsFunction) {
  // The recording printed with the group column: before any group exists,
  // with the groups of the functions, of the modules, and of every
  // function symbol (the division routines included, created from their
  // symbols, whose ranges the symbol table gives).
  std::string symbols;
  for (const auto& [name, range] : functions_) symbols += "GROUP.Create \"" + name + "\" " + name + "\n";
  const std::string print = "WinPrint.Trace.List Address CYcle Data GROUP\n";
  Script(kRecording + print + "COPY kvn.lst none.lst\n" +
             "GROUP.CreateFunctions\n" + print + "COPY kvn.lst functions.lst\n" +
             "GROUP.RESet\nGROUP.CreateModules\n" + print + "COPY kvn.lst modules.lst\n" +
             "GROUP.RESet\n" + symbols + print + "COPY kvn.lst symbols.lst\n" +
             "STOre symbols.cmm NoDate HEX GROUP\n",
         {"none.lst", "functions.lst", "modules.lst", "symbols.lst", "symbols.cmm"});

  // Groups created from symbols span the sizes of the symbol table.
  const std::multimap<std::string, Range> all(functions_.begin(), functions_.end());
  EXPECT_EQ(StoredRanges(Stored("symbols.cmm")), all) << Read("symbols.cmm");

  const std::map<std::string, Range> read = ReadFunctions(functions_, units_);
  const std::map<std::string, Range>& units = units_;
  struct Case {
    const char* file;
    // The group of a fetch at an address that addr2line places in the
    // function.
    std::function<std::string(const std::string& function, std::uint32_t address)> group;
  };
  const Case cases[] = {
      {"none.lst", [](const std::string&, std::uint32_t) { return std::string("none"); }},
      {"functions.lst",
       [&](const std::string& function, std::uint32_t) { return read.count(function) ? function : "other"; }},
      {"modules.lst",
       [&](const std::string&, std::uint32_t address) {
         for (const auto& [unit, range] : units)
           if (range.Holds(address)) return unit;
         return std::string("other");
       }},
      {"symbols.lst", [](const std::string& function, std::uint32_t) { return function; }},
  };
  std::vector<Row> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<Row> rows = ParseRows(Read(c.file));
    ASSERT_GT(rows.size(), 1000u) << Read(c.file).substr(0, 2000);
    EXPECT_EQ(rows.front().number, 1);
    if (first.empty()) first = rows;
    EXPECT_EQ(rows.size(), first.size());
    std::set<std::string> fetched;
    int fetches = 0;
    for (const Row& row : rows) {
      if (row.cycle != "fetch") {
        // Data accesses lie outside every code range: "other" while groups
        // exist.
        EXPECT_EQ(row.group, std::string(c.file) == "none.lst" ? "none" : "other")
            << "record " << row.number << " " << row.cycle << " " << std::hex << row.address;
        continue;
      }
      ++fetches;
      const std::string function = FunctionAt(row.address);
      ASSERT_FALSE(function.empty()) << "record " << row.number << " fetches " << std::hex << row.address
                                     << " outside the program";
      fetched.insert(function);
      EXPECT_EQ(row.group, c.group(function, row.address))
          << "record " << row.number << " fetches " << std::hex << row.address << " in " << function;
    }
    EXPECT_GT(fetches, 500);
    // The recording holds the whole run, up to the break at "done".
    const auto last = std::find_if(rows.rbegin(), rows.rend(), [](const Row& r) { return r.cycle == "fetch"; });
    ASSERT_NE(last, rows.rend());
    EXPECT_EQ(last->address, done_);
    // The run passes through every function, the division routines of
    // libgcc among them.
    std::set<std::string> names;
    for (const auto& [name, range] : functions_) names.insert(name);
    EXPECT_EQ(fetched, names);
  }
}

TEST_F(GroupsProgram, ExistIsTrueOnlyForAnEnabledAddressGroupOfExactlyThatName) {
  Script(
      "GROUP.Create \"on\" scale\n"
      "GROUP.Create \"off\" mix /DISable\n"
      "GROUP.CreateTASK \"task\" 0x1234\n"
      "GROUP.Create \"gone\" run\n"
      "GROUP.Delete \"gone\"\n"
      "OPEN #1 exist.txt /Create\n"
      "WRITE #1 GROUP.EXIST(\"on\") \" \" GROUP.EXIST(\"ON\") \" \" GROUP.EXIST(\"off\") \" \" GROUP.EXIST(\"task\") "
      "\" \" GROUP.EXIST(\"gone\") \" \" GROUP.EXIST(\"other\")\n"
      "GROUP.ENable \"off\"\n"
      "GROUP.DISable \"on\"\n"
      "WRITE #1 GROUP.EXIST(\"on\") \" \" GROUP.EXIST(\"off\")\n"
      "GROUP.RESet\n"
      "WRITE #1 GROUP.EXIST(\"off\")\n"
      "CLOSE #1\n",
      {"exist.txt"});
  // WRITE pads TRUE to the width of FALSE: the words of each line.
  std::vector<std::vector<std::string>> answers;
  for (const std::string& line : Lines(Read("exist.txt"))) {
    std::istringstream in(line);
    answers.emplace_back();
    for (std::string word; in >> word;) answers.back().push_back(word);
  }
  EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"TRUE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                                             {"FALSE", "TRUE"},
                                                             {"FALSE"}}))
      << Read("exist.txt");
}

// ---- STOre ----------------------------------------------------------------------------------------

TEST_F(GroupsProgram, StoreOfOtherColouredRedAfterResetIsThreeLines) {
  Script(
      "GROUP.Create \"a\" 0x10001000--0x10001FFF /GREEN\n"
      "GROUP.COLOR \"other\" RED\n"
      "GROUP.RESet\n"
      "STOre red.cmm NoDate GROUP\n",
      {"red.cmm"});
  EXPECT_EQ(Stored("red.cmm"), (std::vector<std::string>{"GROUP.RESET", "GROUP.COLOR \"other\" RED", ""}))
      << Read("red.cmm");
}

// The simulator configuration has no channels (no analyzer with port or
// probe channels), so channel names and their words and groups cannot be
// given here; the NAME lines of STOre still take part in the round trip.
TEST_F(GroupsProgram, StoredGroupsBookmarksAndNamesComeBackTheSame) {
  const std::string setup =
      "GROUP.CreateFunctions\n"
      "GROUP.Create \"pair\" 0x10000200--0x1000020F /DISable /Merge\n"
      "GROUP.Create \"pair\" 0x10000300--0x100003FF 0x10000400--0x1000040F /RED /HIDE\n"
      "GROUP.Create \"Pair\" 0x10000600--0x100006FF /BLUE\n"
      "GROUP.CreateTASK \"tasks\" 0x1234 0x5678 /YELLOW\n"
      "GROUP.COLOR \"other\" AQUA\n"
      "GROUP.HIDE \"other\"\n"
      "GROUP.Merge \"other\"\n"
      "BookMark.Create \"entry\" scale\n"
      "BookMark.Create \"raw\" 0x10000200\n"
      "BookMark.Create , 0x10000204\n"
      "BookMark.Create \"late\" 0.5ms\n"
      "Trace.BookMark \"rec\" 100.\n";
  const std::string all = " GROUP BM NAME\n";
  const std::string reset = "GROUP.RESet\nBookMark.RESet\nNAME.RESet\n";
  for (const char* mode : {"", " HEX"}) {
    SCOPED_TRACE(mode[0] ? "plain" : "symbolic");
    const std::string store = std::string("STOre %s NoDate") + mode + all;
    auto Store = [&](const char* file) {
      std::string line = store;
      line.replace(line.find("%s"), 2, file);
      return line;
    };
    Script(kRecording + setup + Store("a.cmm") + reset + Store("empty.cmm") + "DO a.cmm\n" + Store("b.cmm"),
           {"a.cmm", "empty.cmm", "b.cmm"});
    const std::vector<std::string> a = Stored("a.cmm");
    EXPECT_EQ(Stored("b.cmm"), a) << Read("a.cmm") << "---\n" << Read("b.cmm");
    // The resets leave nothing but the empty settings of the three, and
    // the colour of "other", which GROUP.RESet keeps.
    EXPECT_EQ(Stored("empty.cmm"), (std::vector<std::string>{"GROUP.RESET", "GROUP.COLOR \"other\" AQUA", "",
                                                              "BOOKMARK.RESET", "", "NAME.RESET", ""}))
        << Read("empty.cmm");

    // What was stored: every group entry (the four functions, the three
    // ranges of "pair", "Pair" and two tasks) with its options, the three
    // settings of "other", the five bookmarks.
    const std::vector<GroupLine> groups = GroupLines(a);
    ASSERT_EQ(groups.size(), 10u) << Read("a.cmm");
    std::multiset<std::string> options;
    for (const GroupLine& g : groups) options.insert(g.name + g.options);
    EXPECT_EQ(options, (std::multiset<std::string>{"_start", "mix", "run", "scale", "pair /DISABLE /MERGE",
                                                    "pair /HIDE /RED", "pair /HIDE /RED", "Pair /BLUE",
                                                    "tasks /YELLOW", "tasks /YELLOW"}))
        << Read("a.cmm");
    // Names that differ in case only are two groups; the lower-case one
    // comes first.
    std::vector<std::string> order;
    for (const GroupLine& g : groups)
      if (g.name == "pair" || g.name == "Pair") order.push_back(g.name);
    EXPECT_EQ(order, (std::vector<std::string>{"pair", "pair", "pair", "Pair"}));
    for (const char* line : {"GROUP.HIDE \"other\"", "GROUP.MERGE \"other\"", "GROUP.COLOR \"other\" AQUA"})
      EXPECT_EQ(std::count(a.begin(), a.end(), line), 1) << line << "\n" << Read("a.cmm");
    int bookmarks = 0;
    for (const std::string& l : a)
      if (l.rfind("BOOKMARK.CREATE ", 0) == 0 || l.rfind("TRACE.BOOKMARK ", 0) == 0) ++bookmarks;
    EXPECT_EQ(bookmarks, 5) << Read("a.cmm");
  }
}

// Members of one name whose settings differ: a disabled member above the
// enabled ones (whose create, read back after theirs, would give them its
// values) and members changed one by one by the flag commands with a range
// or an address.  The stored lines must bring back every member as it was.
TEST_F(GroupsProgram, MembersOfOneGroupThatDifferComeBackTheSame) {
  Script(
      "GROUP.Create \"g\" 0x10002000--0x100020FF 0x10002100--0x100021FF 0x10002200--0x100022FF /RED\n"
      "GROUP.Create \"g\" 0x10002300--0x100023FF /DISable /HIDE /BLUE\n"
      "GROUP.COLOR 0x10002100--0x10002100 GREEN\n"
      "GROUP.HIDE 0x10002200\n"
      "GROUP.Merge 0x10002000--0x100020FF\n"
      "GROUP.CreateTASK \"t\" 0x11 0x22 /LIME\n"
      "GROUP.COLOR 0x22 NONE\n"
      "GROUP.DISable 0x11\n"
      "STOre a.cmm NoDate HEX GROUP\n"
      "GROUP.RESet\n"
      "DO a.cmm\n"
      "STOre b.cmm NoDate HEX GROUP\n"
      "GROUP.RESet\n"
      "DO b.cmm\n"
      "STOre c.cmm NoDate HEX GROUP\n",
      {"a.cmm", "b.cmm", "c.cmm"});
  // Each member as the first STOre saw it, by name and start (range or
  // task magic): its options.  The disabled member's create gave the
  // enabled ones its hide and colour values; the flag commands then changed
  // single members.
  std::map<std::string, std::string> members;
  const std::regex start(R"re(0x([0-9A-Fa-f]+))re");
  for (const GroupLine& g : GroupLines(Stored("a.cmm"))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(g.text, m, start)) << g.text;
    members[g.name + " " + std::to_string(Hex(m[1]))] += g.options;
  }
  const auto key = [](const char* name, std::uint32_t at) { return std::string(name) + " " + std::to_string(at); };
  EXPECT_EQ(members, (std::map<std::string, std::string>{
                         {key("g", 0x10002000), " /HIDE /MERGE /BLUE"},
                         {key("g", 0x10002100), " /HIDE /GREEN"},
                         {key("g", 0x10002200), " /HIDE /BLUE"},
                         {key("g", 0x10002300), " /DISABLE /HIDE /BLUE"},
                         {key("t", 0x11), " /DISABLE /LIME"},
                         {key("t", 0x22), ""},
                     }))
      << Read("a.cmm");
  // The lines may restore a member in more than one step: what the replays
  // store is the same again.
  EXPECT_EQ(Stored("b.cmm"), Stored("a.cmm")) << Read("a.cmm") << "---\n" << Read("b.cmm");
  EXPECT_EQ(Stored("c.cmm"), Stored("b.cmm")) << Read("b.cmm") << "---\n" << Read("c.cmm");
}

// Ranges inside the code that are no whole function or module: STOre
// writes them symbolically (by source line where both ends have one), and
// the lines must bring back the very ranges.  The HEX lines before and
// after the round trip through the symbolic ones are compared.
TEST_F(GroupsProgram, RangesInsideTheCodeComeBackFromTheSymbolicStore) {
  Script(
      "GROUP.Create \"inner\" 0x10000040--0x1000004F\n"
      "GROUP.Create \"line\" 0x10000084--0x1000008F\n"
      "GROUP.Create \"across\" 0x100000D0--0x100000E3 /RED\n"
      "STOre hex.cmm NoDate HEX GROUP\n"
      "STOre symbolic.cmm NoDate GROUP\n"
      "GROUP.RESet\n"
      "DO symbolic.cmm\n"
      "STOre again.cmm NoDate HEX GROUP\n",
      {"hex.cmm", "symbolic.cmm", "again.cmm"});
  const std::vector<std::string> hex = Stored("hex.cmm");
  ASSERT_EQ(GroupLines(hex).size(), 3u) << Read("hex.cmm");
  EXPECT_EQ(Stored("again.cmm"), hex) << Read("symbolic.cmm") << "---\n" << Read("again.cmm");
}

}  // namespace
