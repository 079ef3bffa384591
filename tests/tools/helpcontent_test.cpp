// The written help content and its place in the help database: the reader
// of the content files refuses faulty lines with their file and line, keys
// that name nothing or repeat, and references to nothing; the builder puts
// the text on the pages, in the links, the search texts, the index and the
// content tree; the required set comes from the menu file, a README, a
// script and the list of softkeys and messages.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "tests/support/core_fixture.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpdb/helpcontent.h"
#include "tools/helpdb/helprequired.h"
#include "tools/helpdb/helpwriter.h"
#include "tools/helpsearch.h"

namespace {

using helpwriter::CommandRow;
using helpwriter::HelpContent;
using helpwriter::MessageRow;

const std::vector<CommandRow> kCommands = {
    {0, "Break", "group", "emu:b.", "B::", "B", "BREAK", "", ""},
    {1, "Break.Set", "command", "emu:b.s", "B::", "S", "SET", "[ok] <address>", "/Program /Write"},
    {1, "Break.List", "command", "emu:b.l", "B::", "L", "LIST", "[ok]", ""},
    {0, "Data", "group", "emu:d.", "B::", "D", "DATA", "", ""},
    {1, "Data.dump", "command", "emu:d.", "B::", "DUMP", "", "[ok] <address>", ""},
    {1, "Data.Set", "command", "emu:d.s", "B::", "S", "SET", "<address>", ""},
    {0, "sYmbol", "group", "emu:y.", "B::", "Y", "SYMBOL", "", ""},
    {1, "sYmbol.Browse", "command", "emu:y.b.", "B::", "B", "BROWSE", "[ok]", ""},
    {0, "AutoSTOre", "command", ":asto", "::", "ASTO", "AUTOSTORE", "[ok]", ""},
    {0, "AutoSTOre", "command", "zov:asto", "ZOV::", "ASTO", "AUTOSTORE", "[ok]", ""},
    {0, "QUIT", "command", ":quit", "::", "QUIT", "", "[ok]", ""},
    // Another group's row that carries the key of Trace.METHOD.
    {0, "FDX", "group", "emu:fdx.", "B::", "FDX", "", "", ""},
    {1, "FDX.METHOD", "command", "emu:t.method", "B::", "METHOD", "", "", ""},
    {0, "Trace", "group", "emu:t", "B::", "T", "TRACE", "", ""},
    {1, "Trace.METHOD", "command", "emu:t.method", "B::", "METHOD", "", "", ""},
};
const std::vector<MessageRow> kMessages = {
    {"##sym_notfnd", "sym_notfnd", {0}, "symbol not found: <name>"},
    {"#FILE_ERRNFD", "file_errnfd", {9}, "file not found: <file>"},
};

// The page of a name in a document: from its name line to the blank line
// that ends it.
std::string PageOf(const std::string& document, const std::string& name) {
  const std::string head = "\n" + name + "\n" + std::string(name.size(), '-') + "\n";
  const std::size_t at = document.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = document.find("\n\n", at + head.size());
  return document.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The sample content of the fixture, with the window key and task words.
HelpContent Sample() {
  HelpContent content;
  std::ifstream in(KVN_SOURCE_DIR "/tests/tools/fixtures/help_sample.hlp");
  std::string error;
  EXPECT_TRUE(helpwriter::ReadHelpContent(in, "help_sample.hlp", content.blocks, error)) << error;
  content.windowKeys = {"EMU:D.L?", "EMU:T?.L"};
  std::istringstream words("; words\nbreakpoint Break.Set Break.List\nmemory Data.dump\n");
  EXPECT_TRUE(helpwriter::ReadTaskWords(words, "words.txt", content.words, error)) << error;
  return content;
}

TEST(HelpContentTest, ReaderRefusesFaultyLinesWithTheirPlace) {
  struct Case {
    const char* text;
    const char* error;  // empty: read
  };
  const Case cases[] = {
      {"; comment\n\n[emu:b.s]\ndesc Sets a breakpoint.\narg <a>\tthe address\n", ""},
      {"desc Sets.\n", "f.hlp:1: text before the first [key]"},
      {"[emu:b.s]\ndesc Sets a \"breakpoint\".\n", "f.hlp:2: double quote"},
      {"[emu:b.s]\ndesc Sets\ta breakpoint.\n", "f.hlp:2: tab in a desc line"},
      {"[emu:b.s]\ndesc Sets.\narg <address> the address\n",
       "f.hlp:3: arg: one tab between the item and its meaning expected"},
      {"[emu:b.s]\ndesc Sets.\nopt /A\tone\ttwo\n", "f.hlp:3: opt: one tab between the item and its meaning expected"},
      {"[emu:b.s]\ndescription Sets.\n", "f.hlp:2: unknown field word description"},
      {"[emu:b.s]\narg <a>\tthe address\n[emu:b.l]\ndesc Lists.\n", "f.hlp:1: [emu:b.s] has no desc"},
      {"[emu:b.s\ndesc Sets.\n", "f.hlp:1: block line: [key] expected"},
      {"[emu:b.s]\ndesc Sets \xc3\xa4.\n", "f.hlp:2: character outside printable ASCII"},
      {"[emu:b.s]\ndesc Sets.\nex\n", "f.hlp:3: ex without text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::vector<helpwriter::HelpBlock> blocks;
    std::string error;
    EXPECT_EQ(helpwriter::ReadHelpContent(in, "f.hlp", blocks, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  // A line of 255 characters, and a first sentence of 255 over two lines.
  const std::string longWord(250, 'x');
  for (const std::string& text : {"[emu:b.s]\ndesc " + longWord + "abcde\n",
                                  "[emu:b.s]\ndesc " + longWord + "\ndesc abcd.\n"}) {
    std::istringstream in(text);
    std::vector<helpwriter::HelpBlock> blocks;
    std::string error;
    EXPECT_FALSE(helpwriter::ReadHelpContent(in, "f.hlp", blocks, error));
    EXPECT_NE(error.find("longer than 254"), std::string::npos) << error;
  }
}

TEST(HelpContentTest, KeysMustNameSomethingOnceAndReferencesMustLead) {
  struct Case {
    std::vector<std::string> files;
    const char* error;  // empty: indexed
  };
  const Case cases[] = {
      {{"[emu:b.s]\ndesc Sets.\n[##SYM_NOTFND]\ndesc Not there.\n[EMU:T?.L]\ndesc Trace list.\n"
        "[task:go]\ntitle Go\ndesc Go.\nsee task:go Break.Set\n"},
       ""},
      {{"[emu:x.y]\ndesc Gone.\n"}, "a.hlp:1: [emu:x.y] names no command, message, window or task (a stale entry)"},
      {{"[##nosuch]\ndesc Gone.\n"}, "a.hlp:1: [##nosuch] names no message of the message table (a stale entry)"},
      {{"[emu:d. Data.Set]\ndesc Wrong row.\n"},
       "a.hlp:1: [emu:d. Data.Set] no command of that name carries the key (a stale entry)"},
      // A repeat, also in another file and in another spelling.
      {{"[emu:b.s]\ndesc Sets.\n", "\n[EMU-B.S]\ndesc Again.\n"}, "b.hlp:2: [EMU-B.S] repeats the block of a.hlp:1"},
      {{"[#sym_notfnd]\ndesc Not the same key.\n[##sym_notfnd]\ndesc Two signs.\n"},
       "a.hlp:1: [#sym_notfnd] names no message of the message table (a stale entry)"},
      {{"[task:go]\ndesc Go.\n"}, "a.hlp:1: [task:go] task page without title"},
      {{"[emu:b.s]\ndesc Sets.\nsee Break.Lust\n"}, "a.hlp:3: see Break.Lust names no command or task"},

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    HelpContent content;
    content.windowKeys = {"EMU:T?.L"};
    std::string error;
    char name = 'a';
    for (const std::string& f : c.files) {
      std::istringstream in(f);
      ASSERT_TRUE(helpwriter::ReadHelpContent(in, std::string(1, name++) + ".hlp", content.blocks, error)) << error;
    }
    helpwriter::ContentIndex index;
    EXPECT_EQ(helpwriter::IndexContent(content, kMessages, kCommands, index, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  // A task page that no file holds yet is left out of the page and listed.
  {
    HelpContent content;
    std::istringstream in("[emu:b.l]\ndesc Lists.\nsee Break.Set task:nosuch\n");
    std::string error;
    ASSERT_TRUE(helpwriter::ReadHelpContent(in, "a.hlp", content.blocks, error)) << error;
    helpwriter::ContentIndex index;
    ASSERT_TRUE(helpwriter::IndexContent(content, kMessages, kCommands, index, error)) << error;
    ASSERT_EQ(index.unknownTasks.size(), 1u);
    EXPECT_EQ(index.unknownTasks[0].where, "a.hlp:3");
    const helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase(kMessages, kCommands, content);
    EXPECT_NE(PageOf(db.documents[0].second, "Break.List").find("\n  See also:      Break.Set\n"), std::string::npos);
  }
  HelpContent words;
  std::istringstream in("breakpoint Break.Set Brake.List\n");
  std::string error;
  ASSERT_TRUE(helpwriter::ReadTaskWords(in, "w.txt", words.words, error));
  helpwriter::ContentIndex index;
  EXPECT_FALSE(helpwriter::IndexContent(words, kMessages, kCommands, index, error));
  EXPECT_EQ(error, "w.txt:1: Brake.List names no command");
}

TEST(HelpContentTest, PagesOpenWithTheTextAndKeepTheTablesLinesBelow) {
  const helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase(kMessages, kCommands, Sample());
  ASSERT_EQ(db.documents.size(), 3u);
  struct Case {
    int document;
    const char* name;
    std::vector<std::string> lines;  // the page's lines from the third on
  };
  const Case cases[] = {
      {0,
       "Break.Set",
       {"  Sets a program breakpoint: the target stops before it executes the",
        "  instruction at the address. A range sets one on each address.",
        "  Without an argument the breakpoint dialog opens.",
        "  Arguments:     <address> (or none)",
        "    <address>       where to stop: an address, a function name (main) or a",
        "                    source line",
        "    (none)          opens the breakpoint dialog",
        "  Options:       /Program /Write",
        "    /Write          stops when the program writes the address",
        "  Examples:",
        "    Break.Set main",
        "    Break.Set \\demo\\39 /Temporary",
        "  See also:      Break.List, Stop at a line",
        "  Kind:          command",
        "  Full name:     Break.Set",
        "  Abbreviation:  B.S",
        "  Keyword:       S or SET",
        "  Group:         Break",
        "  Device:        B::"}},
      // A group says what it is for and lists its commands with their first
      // sentence (a command without text by its kind).
      {0,
       "Break",
       {"  Sets, lists and deletes the breakpoints that stop the program.",
        "  Arguments:     a command of the group after a full stop; without one",
        "                 the group's first command runs", "  Commands:",
        "    Break.Set       Sets a program breakpoint: the target stops before it",
        "                    executes the instruction at the address.",
        "    Break.List (command)", "  Kind:          command group", "  Full name:     Break",
        "  Abbreviation:  B", "  Keyword:       B or BREAK", "  Group:         (top level)", "  Device:        B::"}},
      // A key shared by a group and its default command: each by its name.
      {0, "Data", {"  Shows and changes memory."}},
      {0, "Data.dump",
       {"  Shows memory as hex and text, row by row.", "  Arguments:     <address> (or none)",
        "    <address>       the first address shown", "  Example:", "    Data.dump 0x1000"}},
      // Without text: the generated page.
      {0, "Data.Set", {"  Arguments:     <address>", "  Kind:          command"}},
      {1,
       "##sym_notfnd",
       {"  Text:   symbol not found: <name>", "  The name is not in the symbols of the loaded program.",
        "  What to do: Check the spelling with sYmbol.Browse, or load the program",
        "              with its debug information.",
        "  Try:    sYmbol.Browse", "  Area:   sym", "  Topic:  sym_notfnd"}},
      {2,
       "Source list window",
       {"  Shows the code around the program counter.", "  Mouse:",
        "    double-click    sets a breakpoint on the line"}},
      {2, "Stop at a line", {"  Set a breakpoint with Break.Set, then Go.", "  See also:      Break.Set, Break.List"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = PageOf(db.documents[static_cast<std::size_t>(c.document)].second, c.name);
    ASSERT_FALSE(page.empty());
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> rest(lines.begin() + 2, lines.begin() + 2 + std::min(lines.size() - 2, c.lines.size()));
    EXPECT_EQ(rest, c.lines) << page;
    EXPECT_EQ(page.find("Help key:"), std::string::npos) << page;
  }
}

class HelpContentDatabaseTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    db_ = helpwriter::BuildHelpDatabase(kMessages, kCommands, Sample());
    WriteFile(systemDir_ + "/help.kvn", db_.container);
    std::filesystem::create_directories(FILE_HelpDir());
    for (const auto& [name, text] : db_.documents) WriteFile(FILE_HelpDir() + "/" + name, text);
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadFileList(), 1);
  }
  // The first line of the page at a document's line.
  std::string PageAt(int document, const std::string& topic) const {
    std::istringstream in(db_.documents[static_cast<std::size_t>(document)].second);
    std::string text;
    for (int i = 0; i < std::stoi(topic) && std::getline(in, text); ++i) {
    }
    return text;
  }
  helpwriter::HelpDatabase db_;
};

TEST_F(HelpContentDatabaseTest, LinksCarryTheFirstSentenceAndNameTheDeviceOfASharedName) {
  ASSERT_EQ(HLP_LoadLinks(), 1);
  struct Case {
    const char* key;
    int document;
    const char* page;
    const char* value;
  };
  const Case cases[] = {
      {"EMU.B.S", 0, "Break.Set",
       "Sets a program breakpoint: the target stops before it executes the instruction at the address."},
      {".B.S", 0, "Break.Set",
       "Sets a program breakpoint: the target stops before it executes the instruction at the address."},
      {".B", 0, "Break", "Sets, lists and deletes the breakpoints that stop the program."},
      {".D", 0, "Data", "Shows and changes memory."},
      {"EMU.D.", 0, "Data.dump", "Shows memory as hex and text, row by row."},
      {"ZOV.ASTO", 0, "AutoSTOre", "AutoSTOre (ZOV::): Stores the settings of the EPROM simulator when it ends."},
      // Without text: what the tables tell, never the name and its kind.
      {".ASTO", 0, "AutoSTOre", "AutoSTOre (::): command without arguments"},
      {"EMU.D.S", 0, "Data.Set", "command of Data, arguments <address>"},
      {"EMU.Y.", 0, "sYmbol", "command group of Browse"},
      // A key that rows of two groups carry leads to the row it spells.
      {"EMU.T.METHOD", 0, "Trace.METHOD", "command of Trace"},
      {"EMU.D.L?", 2, "Source list window", "Shows the code around the program counter."},
      {"TASK.BREAK", 2, "Stop at a line", "Set a breakpoint with Break.Set, then Go."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const long long at = HLP_FindLinkLine(c.key);
    ASSERT_GE(at, 0);
    HelpLinkLine line;
    ASSERT_TRUE(HLP_ReadLinkLine(at, line));
    EXPECT_EQ(line.document, c.document);
    EXPECT_EQ(PageAt(c.document, line.topic), c.page);
    EXPECT_EQ(line.value, c.value);
  }
  // A window key without a block has no link.
  EXPECT_LT(HLP_FindLinkLine("EMU.T?.L"), 0);
}

TEST_F(HelpContentDatabaseTest, FindIndexAndContentTreeLeadToTheText) {
  // The task word's lines come first among the hits of equal score; the
  // description's words are found on the command's page with the bonus.
  struct Case {
    const char* text;
    std::vector<std::string> pages;  // the first hits' pages, in order
  };
  const Case cases[] = {
      {"breakpoint", {"Break.Set", "Break.List", "Break.Set"}},
      {"memory", {"Data.dump", "Data", "Data.dump"}},
      {"hex", {"Data.dump"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HLP_SetSearchText(c.text);
    ASSERT_EQ(HLP_Search(), 1);
    const auto& hits = HLP_SearchHits();
    ASSERT_GE(hits.size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(HLP_Directory()[static_cast<std::size_t>(hits[i].entry)].name, "kvncmds.txt") << i;
      EXPECT_EQ(PageAt(0, hits[i].place), c.pages[i]) << i;
    }
    // The task word's line and the description's lines both score with
    // the bonus; the first is of the name type.
    EXPECT_EQ(hits[0].attribute, 0x6400u);
  }
  HLP_SetSearchText("debug information");
  ASSERT_EQ(HLP_Search(), 1);
  ASSERT_FALSE(HLP_SearchHits().empty());
  EXPECT_EQ(HLP_Directory()[static_cast<std::size_t>(HLP_SearchHits()[0].entry)].name, "kvnmsgs.txt");

  // The index: the task words, each row at its command's page; a command's
  // name still finds the command first.
  HLP_Settings().indexKind = kHelpIndexCommands;
  ASSERT_EQ(HLP_LoadIndex(), 1);
  const int row = HLP_FindIndexRow("breakpoint", 0);
  ASSERT_GE(row, 0);
  const HelpIndexRow& r = HLP_IndexRows()[static_cast<std::size_t>(row)];
  EXPECT_EQ(r.second, "Break.Set");
  EXPECT_EQ(PageAt(r.document, r.topic), "Break.Set");
  const int group = HLP_FindIndexRow("Break", 0);
  ASSERT_GE(group, 0);
  EXPECT_EQ(HLP_IndexRows()[static_cast<std::size_t>(group)].word, "Break");

  // The content tree: the tasks with the pages they name, then the
  // commands, the messages and the windows.
  ASSERT_EQ(HLP_LoadContentTree(), 1);
  std::vector<std::string> titles;
  for (const HelpContentNode& n : HLP_ContentNodes()) {
    titles.push_back(std::to_string(n.level) + " " + n.title);
    if (n.level > 0 && !n.title.starts_with("Messages ")) {
      EXPECT_EQ(PageAt(n.document, n.topic), n.title);
    }
  }
  const std::vector<std::string> expected = {
      "0 Tasks",          "1 Stop at a line",  "2 Break.Set",        "2 Break.List",   "0 Command reference",
      "1 Break",          "2 Break.Set",       "2 Break.List",       "1 Data",         "2 Data.dump",
      "2 Data.Set",       "1 sYmbol",          "2 sYmbol.Browse",    "1 AutoSTOre",    "1 AutoSTOre",
      "1 QUIT",           "1 FDX",             "2 FDX.METHOD",       "1 Trace",        "2 Trace.METHOD",
      "0 Messages",        "1 Messages FILE",    "2 #FILE_ERRNFD", "1 Messages sym",
      "2 ##sym_notfnd",   "0 Windows",         "1 Source list window",
  };
  EXPECT_EQ(titles, expected);
}

TEST(HelpRequiredTest, TheSetComesFromTheMenuReadmeScriptAndList) {
  std::istringstream menu(
      "MENU\n(\n  POPUP \"&Run\"\n  (\n    MENUITEM \"[:go]&Go,F5\" \"Break.Set\"\n"
      "    MENUITEM \"&List\" \"Break.List /Mark\"\n    MENUITEM \"Ver\" \"Data.Version\"\n  )\n)\n"
      "TOOLBAR\n(\n  TOOLITEM \"Quit\" \":quit\" \"QUIT\"\n)\n");
  std::istringstream readme("Run `Data.dump 0x10` or sYmbol.Browse.\n`make run` and README.md\n");
  std::istringstream script("; comment\nData.Set 0x10 %Long 1\nENDDO\n");
  std::istringstream list("; softkeys\nsoftkey Break\nsoftkey Data\nmessage ##sym_notfnd\n");
  helpwriter::RequiredSources sources;
  sources.menuName = "kvn.men";
  sources.readmeName = "README.md";
  sources.scriptName = "start.cmm";
  sources.listName = "required.txt";
  sources.menu = helpwriter::MenuCommands(menu);
  sources.readme = helpwriter::ReadmeCommands(readme);
  sources.script = helpwriter::ScriptCommands(script);
  std::string error;
  ASSERT_TRUE(helpwriter::ReadRequiredList(list, "required.txt", sources, error)) << error;
  std::vector<helpwriter::RequiredItem> items;
  ASSERT_TRUE(helpwriter::RequiredSet(kCommands, kMessages, sources, items, error)) << error;
  std::vector<std::string> got;
  for (const auto& i : items)
    got.push_back(i.part + " " + (i.row >= 0 ? kCommands[static_cast<std::size_t>(i.row)].name : i.message) + " " +
                  i.source);
  const std::vector<std::string> expected = {
      "groups Break B::",          "groups Data B::",          "groups sYmbol B::",
      "groups FDX B::",            "groups Trace B::",
      "menu Break.Set kvn.men:5",  "menu Break.List kvn.men:6", "menu Data kvn.men:7",
      "menu QUIT kvn.men:12",      "readme Data.dump README.md:1", "readme sYmbol.Browse README.md:1",
      "script Data.Set start.cmm:2", "softkeys Break required.txt:2", "softkeys Data required.txt:3",
      "messages ##sym_notfnd required.txt:4",
  };
  EXPECT_EQ(got, expected);
  ASSERT_FALSE(sources.notes.empty());
  EXPECT_EQ(sources.notes[0], "kvn.men:7: Data.Version leads to Data");

  // What lacks text, and which level fails on it.
  const HelpContent content = Sample();
  helpwriter::ContentIndex index;
  ASSERT_TRUE(helpwriter::IndexContent(content, kMessages, kCommands, index, error)) << error;
  const std::vector<std::string> missing = helpwriter::MissingLines(index, kCommands, items);
  const std::vector<std::string> expectedMissing = {
      "groups\t[emu:y.]\tsYmbol\tB::\tno block\tB::",
      "groups\t[emu:fdx.]\tFDX\tB::\tno block\tB::",
      "groups\t[emu:t]\tTrace\tB::\tno block\tB::",
      "menu\t[emu:b.l]\tBreak.List\tB::\tno block\tkvn.men:6",
      "menu\t[:quit]\tQUIT\t::\tno block\tkvn.men:12",
      "readme\t[emu:y.b.]\tsYmbol.Browse\tB::\tno block\tREADME.md:1",
      "script\t[emu:d.s]\tData.Set\tB::\tno block\tstart.cmm:2",
  };
  EXPECT_EQ(missing, expectedMissing);
  struct Level {
    const char* text;
    bool passes;
  };
  for (const Level& l : {Level{"filled", true}, Level{"none", true}, Level{"softkeys,messages", true},
                         Level{"menu", false}, Level{"all", false}}) {
    helpwriter::RequiredLevel level;
    ASSERT_TRUE(helpwriter::ParseRequiredLevel(l.text, level, error)) << l.text;
    EXPECT_EQ(helpwriter::CheckRequired(index, kCommands, items, level, error), l.passes) << l.text << error;
  }
  helpwriter::RequiredLevel level;
  EXPECT_FALSE(helpwriter::ParseRequiredLevel("menus", level, error));

  // A required message whose block says what it means but not what to do
  // fails already where only the texts there are checked.
  HelpContent half;
  std::istringstream text("[##sym_notfnd]\ndesc Not in the symbols.\n");
  ASSERT_TRUE(helpwriter::ReadHelpContent(text, "m.hlp", half.blocks, error));
  helpwriter::ContentIndex halfIndex;
  ASSERT_TRUE(helpwriter::IndexContent(half, kMessages, kCommands, halfIndex, error));
  ASSERT_TRUE(helpwriter::ParseRequiredLevel("filled", level, error));
  EXPECT_FALSE(helpwriter::CheckRequired(halfIndex, kCommands, items, level, error));
  EXPECT_NE(error.find("messages: [##sym_notfnd]: no do line (required.txt:4)"), std::string::npos) << error;
}

}  // namespace
