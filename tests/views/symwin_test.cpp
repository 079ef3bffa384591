// The symbol windows over cn.elf, drawn headless through the recording
// screen driver: the function and static lists against nm, the information
// window of a function against gdb's "info scope" and "info line", the
// state window, the frame list, and the shared texts (locations, frame
// rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "symbols/framerule.h"
#include "symbols/srcpath.h"
#include "symbols/symbrowse.h"
#include "symbols/symclass.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symwin.h"
#include "tests/support/load_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

std::string Source(const std::string& relative) { return std::string(KVN_SOURCE_DIR) + "/" + relative; }

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct NmEntry {
  std::uint32_t address = 0;
  char kind = 0;
  std::string name;
};

std::vector<NmEntry> Nm() {
  std::vector<NmEntry> out;
  for (const std::string& line : ReadLines(Source("tests/symbols/fixtures/symwin/cn.nm"))) {
    std::istringstream in(line);
    NmEntry e;
    std::string address;
    in >> address >> e.kind >> e.name;
    e.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    out.push_back(e);
  }
  return out;
}

class SymWinTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 200, 80));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 200, 80)));
    WIN_Init();
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
    ASSERT_EQ(Run("Data.LOAD.Elf " + Source("tests/hll/fixtures/cn.elf") + " /NoCODE"), "");
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // Opens a window by command, draws it and decodes what the screen driver
  // received; the window's number.
  int Open(const std::string& command, int height = 60) {
    WIN_PendingDefinition().width = 190;
    WIN_PendingDefinition().height = height;
    EXPECT_EQ(Run(command), "");
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    Show();
    return w ? w->number : -1;
  }
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) decoder_.Apply(requests[sent_].stream);
    ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
  }
  std::string Row(int window, int line) const {
    std::string text = decoder_.RowText(window, line);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20) c = '|';
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::vector<std::string> Rows(int window, int first, int count) const {
    std::vector<std::string> rows;
    for (int i = first; i < first + count; ++i) rows.push_back(Row(window, i));
    return rows;
  }
  // The row that shows the name as a whole word, or empty.
  std::string RowWith(int window, const std::string& word, int lines = 60) const {
    for (int i = 0; i < lines; ++i) {
      const std::string r = Row(window, i);
      const std::size_t at = r.find(word);
      if (at == std::string::npos) continue;
      const std::size_t end = at + word.size();
      if (end < r.size() && (std::isalnum(static_cast<unsigned char>(r[end])) || r[end] == '_')) continue;
      return r;
    }
    return "";
  }

  ScreenDecoder decoder_;
  std::size_t sent_ = 0;
};

std::string Hex8(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%08X", v);
  return t;
}

// The names that gdb lists with debug information in "info functions" or
// "info variables" (under "File cn.c:").
std::vector<std::string> DebugNames(const std::string& file) {
  std::vector<std::string> names;
  bool inFile = false;
  for (const std::string& line : ReadLines(Source("tests/symbols/fixtures/symwin/" + file))) {
    if (line.rfind("File ", 0) == 0) inFile = true;
    else if (line.rfind("Non-debugging", 0) == 0) inFile = false;
    if (!inFile || line.find(':') == std::string::npos || line.find('\t') == std::string::npos) continue;
    // "73:\tstatic int add_one(int);" and "60:\tint c_array[5];": the name
    // is the identifier before the first "(" or "[", or before ";".
    std::string decl = line.substr(line.find('\t') + 1);
    const std::size_t cut = decl.find_first_of("([;");
    decl = decl.substr(0, cut);
    const std::size_t start = decl.find_last_of(" *");
    names.push_back(decl.substr(start == std::string::npos ? 0 : start + 1));
  }
  return names;
}

std::map<std::string, NmEntry> NmByName() {
  std::map<std::string, NmEntry> out;
  for (const NmEntry& e : Nm()) out[e.name] = e;
  return out;
}

// The function and the static list show one line for each symbol with debug
// information, with nm's address and, for functions, a code symbol of nm.
TEST_F(SymWinTest, FunctionAndStaticListsShowTheNamesAndAddressesOfNm) {
  const std::map<std::string, NmEntry> nm = NmByName();
  struct Case {
    const char* command;
    const char* reference;
    const char* kinds;
    std::size_t least;
  } cases[] = {
      {"sYmbol.List.Function", "cn.functions", "Tt", 3},
      {"sYmbol.List.Static", "cn.variables", "DGBSdgbs", 20},
  };
  for (const Case& c : cases) {
    const int w = Open(c.command, 70);
    const std::vector<std::string> names = DebugNames(c.reference);
    EXPECT_GE(names.size(), c.least);
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(c.command) + " " + name);
      auto it = nm.find(name);
      ASSERT_NE(it, nm.end());
      EXPECT_NE(std::string(c.kinds).find(it->second.kind), std::string::npos);
      const std::string row = RowWith(w, "\\" + name, 70);
      ASSERT_FALSE(row.empty());
      // The address column starts with nm's address behind its access class.
      EXPECT_EQ(row.find(Hex8(it->second.address)), row.find(':') + 1) << row;
    }
  }
}

// Labels without debug information (nm's code symbols outside cn.c) are
// statics, not functions.
TEST_F(SymWinTest, CodeLabelsWithoutDebugInformationAreNotFunctions) {
  const int w = Open("sYmbol.List.Function");
  EXPECT_EQ(RowWith(w, "\\__muldf3"), "");
  const int s = Open("sYmbol.List.Static", 70);
  EXPECT_NE(RowWith(s, "\\__muldf3", 70).find("100002C4"), std::string::npos);
}

TEST_F(SymWinTest, AnAddressArgumentStartsAtTheFunctionBeforeIt) {
  // Between add_one (0x1000001C) and locals (0x10000044); below all functions.
  const int w = Open("sYmbol.List.Function 0x10000030", 10);
  EXPECT_NE(Row(w, 1).find("add_one"), std::string::npos) << Row(w, 1);
  const int v = Open("sYmbol.List.Function 0x100", 10);
  EXPECT_NE(Row(v, 1).find("add_one"), std::string::npos) << Row(v, 1);
  const int z = Open("sYmbol.List.Function 0x10000050", 10);
  EXPECT_NE(Row(z, 1).find("locals"), std::string::npos) << Row(z, 1);
}

TEST_F(SymWinTest, InfoOfAFunctionShowsPlaceStorageLinesAndFrameRules) {
  const int w = Open("sYmbol.INFO add_one");
  const std::vector<std::string> rows = Rows(w, 0, 12);
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  // The path, then the instance: its range (gdb: info line, starts at
  // 0x1000001C) and its storage.
  EXPECT_NE(all.find("\\cn\\add_one"), std::string::npos) << all;
  EXPECT_NE(all.find("1000001C--"), std::string::npos) << all;
  EXPECT_NE(all.find("modul-local static"), std::string::npos) << all;
  EXPECT_NE(all.find("* size: 0/0. push: [] use: "), std::string::npos) << all;
  EXPECT_NE(all.find("returns:  unknown"), std::string::npos) << all;
  EXPECT_NE(all.find("(static int"), std::string::npos) << all;

  // At its address: the line (gdb: line 74 of cn.c starts at 0x1000001c),
  // the frame rules in force there, and the function.
  const int a = Open("sYmbol.INFO 0x1000001C");
  std::string at;
  for (const std::string& r : Rows(a, 0, 14)) at += r + "\n";
  EXPECT_NE(at.find("--74     cn.c"), std::string::npos) << at;
  EXPECT_NE(at.find("frame:RET:R31 CFA:R27+00000000"), std::string::npos) << at;
  EXPECT_NE(at.find("add_one"), std::string::npos) << at;
}

TEST_F(SymWinTest, InfoOfAFunctionShowsItsFrameAndReturnPoints) {
  // With the code in the target its prologue is analysed (objdump:
  // addi sp,sp,-8; stw fp,4(sp) ...) and its return point found (the ret
  // at 0x10000040, its last instruction).
  Up();
  ASSERT_EQ(Run("Data.LOAD.Elf " + Source("tests/hll/fixtures/cn.elf")), "");
  const int w = Open("sYmbol.INFO add_one");
  std::vector<std::string> rows = Rows(w, 0, 12);
  const auto returns = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("returns:", 0) == 0; });
  ASSERT_NE(returns, rows.end());
  ASSERT_NE(returns, rows.begin());
  EXPECT_EQ(*returns, "returns:  C:0x10000040");
  const std::string& frame = *(returns - 1);
  EXPECT_EQ(frame.rfind("size: ", 0), 0u) << frame;  // verified: no "* " in front
  EXPECT_NE(frame.find(". push: [R28] use: "), std::string::npos) << frame;
  // Without the code the analysis finds nothing it can verify and the
  // return points stay unknown (the test before).
}

TEST_F(SymWinTest, InfoWithoutArgumentOpensNothing) {
  const int before = WIN_Count();
  EXPECT_EQ(Run("sYmbol.INFO"), "");
  EXPECT_EQ(WIN_Count(), before);
}

TEST_F(SymWinTest, StateCountsTheDatabase) {
  const int w = Open("sYmbol.STATE", 30);
  const SymIndexes& x = SYM_Indexes();
  const auto count = [&](int line) {
    const std::string r = Row(w, line);
    return r.substr(r.find('|') + 1);
  };
  const auto trimmed = [](std::string t) {
    t.erase(0, t.find_first_not_of(' '));
    return t;
  };
  EXPECT_EQ(trimmed(count(1)), std::to_string(x.function.entries.size()));
  EXPECT_EQ(trimmed(count(0)), std::to_string(x.address.entries.size()));
  EXPECT_NE(Row(w, 15).find("programs"), std::string::npos);
  EXPECT_NE(count(15).find("1"), std::string::npos);
  EXPECT_NE(Row(w, 19).find("ON"), std::string::npos) << Row(w, 19);
}

TEST_F(SymWinTest, FrameListShowsTheRulesOfEachEntry) {
  const int w = Open("sYmbol.List.FRAME", 20);
  ASSERT_GT(SYM_Indexes().frame.entries.size(), 0u);
  EXPECT_NE(Row(w, 0).find("rules"), std::string::npos) << Row(w, 0);
  EXPECT_NE(Row(w, 1).find("RET:R31 CFA:R27+00000000"), std::string::npos) << Row(w, 1);
  EXPECT_NE(Row(w, 1).find("--"), std::string::npos) << Row(w, 1);
}

// The lists of the other tables: each shows its titles and, for cn.elf,
// the rows its table gives.  MAP: readelf -lW cn.elf has two LOAD segments,
// 0x0ffff000 (file size 0x1c44) and 0x10001c44 (file size 0xa0).
TEST_F(SymWinTest, TableListsShowTheirRows) {
  SPATH_SetTranslation("/build/src", "/home/src");
  ASSERT_EQ(Run("sYmbol.ColorDef mykey 7"), "");
  struct Case {
    const char* command;
    int line;
    std::string text;
  } cases[] = {
      {"sYmbol.List.Type", 0, "type                    |info"},
      {"sYmbol.List.Type", -1, "struct point             | struct(int x, int y)"},
      {"sYmbol.List.Type", -1, "enum state               | enum(IDLE = 0, RUNNING = 4, STOPPED = 5, FAILED = -1)"},
      {"sYmbol.List.Type", -1, "union word               | union(u32 w, u16 [2] h, u8 [4] b)"},
      {"sYmbol.List.BUILTIN", 0, "type                    |info"},
      {"sYmbol.List.BUILTIN", 1, "void                     | void"},
      {"sYmbol.List.BUILTIN", 6, "int                      |"},
      {"sYmbol.List.BUILTIN", 17, "void *                   |"},
      {"sYmbol.List.MAP", 0, "range                 |load order  |logical                      |physical"},
      {"sYmbol.List.MAP", 1, " SP:0FFFF000--10000C43|         1. |P:0xFFFF000--0x10000C43      |A:0xFFFF000--0x10000C43"},
      {"sYmbol.List.MAP", 2,
       " SP:10001C44--10001CE3|         2. |P:0x10001C44--0x10001CE3     |A:0x10001C44--0x10001CE3"},
      {"sYmbol.List.IMPORT", 0, "import"},
      {"sYmbol.List.IMPORT", 1, ""},
      {"sYmbol.List.SPATH", 0, "dir |base|cach|rec |dyn |hit |directory"},
      {"sYmbol.List.SOURCEPATH", -1, "|" + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures"},
      {"sYmbol.List.SPATH", 3, "\"/build/src\" -> \"/home/src\""},
      {"sYmbol.List.ColorDef", 0, "keyword                 |class"},
      {"sYmbol.List.CD", 1, "if                       |1"},
      {"sYmbol.List.CD", 13, "mykey                    |7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.text);
    const int w = Open(c.command, 30);
    if (c.line >= 0) {
      EXPECT_EQ(Row(w, c.line), c.text);
    } else {
      bool found = false;
      for (const std::string& r : Rows(w, 0, 30)) found = found || r.find(c.text) != std::string::npos;
      EXPECT_TRUE(found);
    }
  }
  // A user directory searched by name and moved by hits shows both marks.
  ASSERT_EQ(SPATH_AddDirectory("/tmp/dynamic-dir", kSpathDynamicDir), 1);
  const int w = Open("sYmbol.List.SPATH", 10);
  EXPECT_EQ(Row(w, 2), "  | |    |    |    |  | |    |/tmp/dynamic-dir");
  // The windows without an address argument refuse one.
  EXPECT_NE(Run("sYmbol.List.BUILTIN 0x100"), "");
}

// The search-path window opened by its own command has the toolbar and
// pop-up menu of the path: the buttons run the path commands.
TEST_F(SymWinTest, TheSearchPathWindowHasThePathToolbarAndMenu) {
  ASSERT_EQ(Run("sYmbol.SourcePATH.SetDir /tmp/one-dir"), "");
  const int number = Open("sYmbol.SourcePATH.List", 10);
  EXPECT_EQ(Row(number, 0), "dir |base|cach|rec |dyn |hit |directory");
  EXPECT_NE(RowWith(number, "/tmp/one-dir", 10), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->buttonTable, nullptr);
  std::vector<std::string> buttons;
  for (const CommandEntry* b = w->buttonTable; b->label; ++b) buttons.push_back(b->label);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Delete All", "Reload", "Store...", "Cache...", "Load...", "Add Dir..."}));
  std::vector<std::string> menu;
  for (const CommandEntry* m = w->localTables[0]; m && m->label; ++m) menu.push_back(m->label);
  EXPECT_EQ(menu, (std::vector<std::string>{"Source Path", "[:view]Show", "[:remove]Delete", "[:backtree]Up",
                                            "[:downtree]Down"}));
  // The pop-up entries run the path commands on the line selected: "Down"
  // moves the first user entry behind the second, "Delete" removes it.
  ASSERT_EQ(Run("sYmbol.SourcePATH.SetDir /tmp/two-dir"), "");
  const std::size_t first = SPATH_Entries().size() - SPATH_UserCount();
  const auto select = [&](std::size_t entry) {
    WIN_Pointer().contentLine = static_cast<int>(entry);
    return w->elementCommand(*w, 2);
  };
  const auto menuItem = [&](int index) { return w->localTables[0][index].handler(w->localTables[0][index].value); };
  ASSERT_EQ(select(first), 1);
  EXPECT_EQ(menuItem(4), 1);  // Down
  ASSERT_EQ(SPATH_UserCount(), 2u);
  EXPECT_EQ(SPATH_Entries()[first].name, "/tmp/two-dir");
  ASSERT_EQ(select(first), 1);
  EXPECT_EQ(menuItem(2), 1);  // Delete
  ASSERT_EQ(SPATH_UserCount(), 1u);
  EXPECT_EQ(SPATH_Entries().back().name, "/tmp/one-dir");
  // A directory whose name holds a double quote (as a loaded program may
  // name one) is not put on a command line.
  ASSERT_GE(SPATH_AddDirectory("/tmp/a\" DOWN \"b", kSpathPlain), 0);
  ASSERT_EQ(select(SPATH_Entries().size() - 1), 1);
  EXPECT_EQ(menuItem(2), 0);
  EXPECT_EQ(SPATH_UserCount(), 2u);
  // "Delete All" clears the path.
  w->buttonTable[0].handler(w->buttonTable[0].value);
  EXPECT_EQ(SPATH_UserCount(), 0u);
}

// The information window describes the type of a variable and then each
// structure, union and enumeration it refers to, once.
TEST_F(SymWinTest, InfoDescribesTheTypeAndTheTypesItRefersTo) {
  const int w = Open("sYmbol.INFO c_record", 20);
  const std::vector<std::string> rows = Rows(w, 0, 12);
  std::vector<std::string> shown;
  for (const std::string& r : rows)
    if (!r.empty() && r[0] != '|') shown.push_back(r);
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0], "\\cn\\c_record");
  EXPECT_EQ(shown[1], "D:0x10001CE8--0x10001D1F     global static");  // nm: 10001ce8 B c_record
  EXPECT_EQ(shown[2].rfind("(struct record) struct(char [8] name, struct point pos, struct flags fl,", 0), 0u);
  EXPECT_EQ(shown[3], "(struct point) struct(int x, int y)");
  EXPECT_EQ(shown[4], "(struct flags) struct(unsigned int ready:1, unsigned int mode:3, int level:5, unsigned int rest:23)");
  EXPECT_EQ(shown[5], "(union word) union(u32 w, u16 [2] h, u8 [4] b)");
  EXPECT_EQ(shown[6], "(enum state) enum(IDLE = 0, RUNNING = 4, STOPPED = 5, FAILED = -1)");
}

TEST_F(SymWinTest, ReferencedTypesAreCollectedOnce) {
  struct Case {
    const char* type;
    std::vector<std::string> expected;  // in the collected order, among others
    std::size_t count;
  } cases[] = {
      {"struct record", {"struct record", "struct point", "struct flags", "union word", "enum state"}, 0},
      // A self-referencing type is listed once.
      {"struct node", {"struct node"}, 0},
      {"struct point", {"struct point", "int"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const TypeRecord* t = SYM_FindTypeByName(c.type);
    ASSERT_NE(t, nullptr);
    const std::vector<const TypeRecord*> types = SYM_CollectReferencedTypes(t);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0], t);
    std::vector<std::string> names;
    for (const TypeRecord* r : types) names.emplace_back(r->name, r->nameLength);
    std::size_t at = 0;
    for (const std::string& e : c.expected) {
      const auto it = std::find(names.begin() + static_cast<long>(at), names.end(), e);
      ASSERT_NE(it, names.end()) << e;
      EXPECT_EQ(std::count(names.begin(), names.end(), e), 1) << e;
      at = static_cast<std::size_t>(it - names.begin());
    }
    if (c.count) {
      EXPECT_EQ(types.size(), c.count);
    }
  }
  EXPECT_TRUE(SYM_CollectReferencedTypes(nullptr).empty());
}

// A pattern argument opens the symbol browse list; choosing a symbol runs
// the typed line again with it.  Outside a typed line the command is
// abandoned without a window.
TEST_F(SymWinTest, InfoWithAPatternOpensTheBrowser) {
  const int before = WIN_Count();
  CBF_ExecuteAsTyped("sYmbol.INFO c_poi*");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "c_poi*");
  const SymbolRecord* point = SYM_ResolveSymbolPath("c_point");
  ASSERT_NE(point, nullptr);
  ASSERT_TRUE(SYM_BrowseChoose(point));
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  EXPECT_EQ(Row(w->number, 0), "\\cn\\c_point");
  EXPECT_EQ(WIN_Count(), before + 1);
  Run("sYmbol.INFO c_poi*");
  EXPECT_EQ(WIN_Count(), before + 1);
  EXPECT_EQ(SYM_NewestBrowsePattern(), "");
}

// The class hierarchy: the base classes of a class (host32.elf: Multi
// derives from ns::Base and Other), and with /Nested the classes of its
// members; a member class drawn before is only named again.
TEST_F(SymWinTest, ClassWindowDrawsTheHierarchy) {
  const int n = Open("sYmbol.Class struct node /Nested", 10);
  EXPECT_EQ(Rows(n, 0, 3), (std::vector<std::string>{"struct node", "|||||struct node ...", ""}));
  const int r = Open("sYmbol.Class struct record /N", 10);
  EXPECT_EQ(Rows(r, 0, 6), (std::vector<std::string>{"struct record", "|||||struct point", "|||||struct flags",
                                                      "|||||union word", "|||||struct point", ""}));
  const int p = Open("sYmbol.Class struct record", 10);
  EXPECT_EQ(Rows(p, 0, 2), (std::vector<std::string>{"struct record", ""}));
  EXPECT_NE(Run("sYmbol.Class struct nothing"), "");
  EXPECT_NE(Run("sYmbol.Class"), "");
  ASSERT_EQ(Run("Data.LOAD.Elf " + Source("tests/hll/fixtures/host32.elf") + " /NoCODE"), "");
  const int m = Open("sYmbol.Class Multi", 10);
  EXPECT_EQ(Rows(m, 0, 4), (std::vector<std::string>{"Multi", "|||||ns::Base", "|||||Other", ""}));
}

TEST(SymWinText, LocationTexts) {
  struct Case {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {0xFFFFFFFFu, "none"}, {0x105, "R5.0"}, {0x4000, "JAVA-LP"}, {5, "R5"}, {64, "PC"}, {83, "RA"},
      {0x3F00 | 81, "SP.62"},
  };
  for (const Case& c : cases) {
    char buffer[32] = {};
    const int n = SYM_FormatLocation(buffer, sizeof buffer, c.word);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.text) << std::hex << c.word;
  }
  char small[2];
  EXPECT_EQ(SYM_FormatLocation(small, sizeof small, 0xFFFFFFFFu), 2);  // cut to the room
  EXPECT_STREQ(SYM_LocationRegisterName(84), "?");
  EXPECT_STREQ(SYM_LocationRegisterName(40), "CTL0");
  EXPECT_STREQ(SYM_LocationRegisterName(72), "CFG7");
}

TEST(SymWinText, FrameRuleWords) {
  struct Case {
    std::uint32_t rule;
    const char* text;
  } cases[] = {
      {0x72000805, "R5+00000008"}, {0xFFFFFFFCu, "CFA+FFFFFFFC"}, {kFrameRuleUndefined, "used"},
      {kFrameRuleSameValue, "-"},  {0x71000003, "R3"},           {0x7300FC02, "R2+FFFFFFFC(16bit)"},
      {0x74000402, "R2+00000004(32bit)"},
  };
  for (const Case& c : cases) {
    char buffer[64] = {};
    WIN_OutputToBuffer(buffer, sizeof buffer - 1);
    SYM_PrintFrameRuleWord(c.rule);
    WIN_ResetOutput();
    std::string text(buffer);
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, c.text) << std::hex << c.rule;
  }
}

}  // namespace
