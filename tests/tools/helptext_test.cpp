// The help text of the built database: the pages of the commands a user
// meets first say what the command does, what its arguments mean and show
// an example; what the menus, the softkeys of the default screen, the README
// and the example's start-up script name all has text; Find and the index
// lead task words to their commands; the command tree describes every row
// and no two rows of a level read the same; a failing command's message has
// a page that explains it and says what to do.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/load_fixture.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpdb/helpcontent.h"
#include "tools/helpdb/helprequired.h"
#include "tools/helpdb/helpwriter.h"
#include "tools/helpsearch.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

const std::string kCommandDocument = KVN_BINARY_DIR "/sys/pdf/kvncmds.txt";
const std::string kMessageDocument = KVN_BINARY_DIR "/sys/pdf/kvnmsgs.txt";

// The page of a name: from its name line to the blank line that ends it.
std::string PageOf(const std::string& document, const std::string& name) {
  const std::string head = "\n" + name + "\n" + std::string(name.size(), '-') + "\n";
  const std::size_t at = document.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = document.find("\n\n", at + head.size());
  return document.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The page that begins at a line of a document (its name line).
std::string PageAtLine(const std::string& document, int line) {
  std::istringstream in(document);
  std::string text, page;
  for (int i = 1; std::getline(in, text); ++i) {
    if (i < line) continue;
    if (text.empty()) break;
    page += text + "\n";
  }
  return page;
}

// The commands a newcomer meets first, and the groups around them.
const char* const kMainRoad[] = {
    "Go",          "Break",         "Step",         "Step.Over",   "Go.Return",   "Go.Up",         "Go.Next",
    "Break.Set",   "Break.List",    "Break.Delete", "Data.LOAD.Elf", "Data.dump", "Data.List",     "Data.ListHll",
    "Data.Set",    "Var.View",      "Var.Watch",    "Var.Frame",   "Register.view", "Register.Set", "SYStem.Up",
    "sYmbol.Browse", "Trace.List",  "Trace.METHOD", "AREA",        "STOre",       "DO",            "PRINT",
    "WinPOS",      "RADIX",         "HELP",         "Data",        "Var",         "Register",
};

TEST(HelpTextTest, MainRoadPagesDescribeExplainTheirArgumentsAndShowAnExample) {
  const std::string document = ReadWhole(kCommandDocument);
  ASSERT_FALSE(document.empty()) << "no command document in the build's system directory";
  const std::regex prompt("<[^>]+>");
  for (const char* name : kMainRoad) {
    SCOPED_TRACE(name);
    const std::string page = PageOf(document, name);
    ASSERT_FALSE(page.empty()) << "no page";
    const std::vector<std::string> lines = LinesOf(page);
    // The description: the lines before the tables' lines, a sentence that
    // is not the name.
    std::string description;
    std::size_t i = 2;
    for (; i < lines.size() && !lines[i].starts_with("  Arguments:") && !lines[i].starts_with("  Kind:"); ++i)
      description += lines[i].substr(std::min<std::size_t>(2, lines[i].size())) + " ";
    EXPECT_NE(description.find(". "), std::string::npos) << "no sentence\n" << page;
    EXPECT_NE(description, std::string(name) + " ") << page;
    // The arguments: each prompt the softkeys offer has a line of its
    // meaning below the list; a group's are its commands, with their first
    // sentence.
    std::string explained;
    bool group = false;
    for (std::size_t j = i; j < lines.size(); ++j) {
      if (lines[j] == "  Commands:") group = true;
      if (lines[j].starts_with("    ")) explained += lines[j] + "\n";
      if (lines[j].starts_with("  Example")) break;
    }
    EXPECT_FALSE(explained.empty()) << "no argument explained\n" << page;
    if (group) {
      // A command with its sentence, not only its kind.
      const std::regex bare("    \\S+ \\((command|command group|group|prefix|window prefix)\\)");
      bool described = false;
      for (const std::string& l : LinesOf(explained))
        described = described || (!std::regex_match(l, bare) && l.find('.') != std::string::npos);
      EXPECT_TRUE(described) << "no command of the group described\n" << page;
    } else {
      for (const std::string& l : lines) {
        if (!l.starts_with("  Arguments:     ")) continue;
        for (std::sregex_iterator m(l.begin(), l.end(), prompt), end; m != end; ++m)
          EXPECT_NE(explained.find(m->str()), std::string::npos) << m->str() << " not explained\n" << page;
      }
    }
    // An example.
    const std::size_t example = page.find("\n  Example");
    ASSERT_NE(example, std::string::npos) << "no example\n" << page;
    EXPECT_NE(page.find("\n    ", example), std::string::npos) << page;
    EXPECT_EQ(page.find("Help key:"), std::string::npos) << page;
  }
}

// The command tables, the content, the window keys and the required set as
// the build reads them.
struct BuiltSources {
  std::vector<helpwriter::CommandRow> commands;
  std::vector<helpwriter::MessageRow> messages;
  helpwriter::HelpContent content;
  helpwriter::ContentIndex index;
  helpwriter::RequiredSources sources;
  std::vector<helpwriter::RequiredItem> items;

  void Read() {
    std::string error;
    std::ifstream table(KVN_BINARY_DIR "/tools/helpdb/commands.tsv");
    ASSERT_TRUE(helpwriter::ReadCommandTable(table, commands, error)) << error;
    std::ifstream messageTable(KVN_SOURCE_DIR "/tools/helpdb/messages.tsv");
    ASSERT_TRUE(helpwriter::ReadTable(messageTable, messages, error)) << error;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(KVN_SOURCE_DIR "/sys/help"))
      if (e.path().extension() == ".hlp") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::ifstream in(f);
      ASSERT_TRUE(helpwriter::ReadHelpContent(in, fs::path(f).filename().string(), content.blocks, error)) << error;
    }
    std::ifstream keys(KVN_BINARY_DIR "/tools/helpdb/windowkeys.tsv");
    if (keys) helpwriter::ReadWindowKeys(keys, content.windowKeys);
    ASSERT_TRUE(helpwriter::IndexContent(content, messages, commands, index, error)) << error;
    std::ifstream list(KVN_SOURCE_DIR "/tools/helpdb/required.txt");
    sources.listName = "required.txt";
    ASSERT_TRUE(helpwriter::ReadRequiredList(list, sources.listName, sources, error)) << error;
    std::ifstream menu(KVN_SOURCE_DIR "/sys/kvn.men"), readme(KVN_SOURCE_DIR "/README.md"),
        script(KVN_SOURCE_DIR "/sys/example/start.cmm");
    sources.menuName = "kvn.men";
    sources.readmeName = "README.md";
    sources.scriptName = "start.cmm";
    sources.menu = helpwriter::MenuCommands(menu);
    sources.readme = helpwriter::ReadmeCommands(readme);
    sources.script = helpwriter::ScriptCommands(script);
    ASSERT_TRUE(helpwriter::RequiredSet(commands, messages, sources, items, error)) << error;
  }
};

TEST(HelpTextTest, EverythingTheMenusSoftkeysReadmeAndStartScriptNameHasText) {
  BuiltSources built;
  ASSERT_NO_FATAL_FAILURE(built.Read());
  std::set<std::string> parts;
  for (const auto& item : built.items) parts.insert(item.part);
  EXPECT_EQ(parts.size(), helpwriter::RequiredParts().size());
  std::string missing;
  for (const std::string& l : helpwriter::MissingLines(built.index, built.commands, built.items)) missing += l + "\n";
  EXPECT_EQ(missing, "");
}

// The softkeys of the default screen: the debugger's root table on the
// first row, and the folders that row opens, as the softkey builder lays
// them out.
class DefaultSoftkeysTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
  }
  static std::string Name(const char* label) {
    std::string out;
    for (const char* p = label; p && *p; ++p)
      if (*p != ' ') out += *p;
    return out;
  }
  void Collect(const ParseLevel& level, int depth, std::set<std::string>& names) {
    std::vector<SoftkeySlot> keys(12);
    CBF_BuildSoftkeys(level, keys.data(), static_cast<int>(keys.size()));
    for (const SoftkeySlot& k : keys) {
      if (!k.row || !k.row->label) continue;
      const std::uint32_t kind = CBF_Kind(*k.row);
      if (kind == kCmdNested && depth < 4) {
        ParseLevel folder = level;
        folder.table = CBF_ValueTable(k.row->value);
        folder.folder = true;
        Collect(folder, depth + 1, names);
      } else if (kind == kCmdCommand || kind == kCmdSubCommand || kind == kCmdGroup) {
        names.insert(Name(k.row->label));
      }
    }
  }
};

TEST_F(DefaultSoftkeysTest, TheListOfTheRequiredSetIsTheDefaultScreensSoftkeys) {
  SystemDevice* debugger = DEV_Debugger();
  ASSERT_NE(debugger, nullptr);
  DEV_SetCommandLineDevice(debugger);
  CBF_ResetCommandLine();
  ParseLevel level = CBF_TopLevel();
  level.table = debugger->rootTable;
  std::set<std::string> shown;
  Collect(level, 0, shown);
  helpwriter::RequiredSources sources;
  std::ifstream list(KVN_SOURCE_DIR "/tools/helpdb/required.txt");
  std::string error;
  ASSERT_TRUE(helpwriter::ReadRequiredList(list, "required.txt", sources, error)) << error;
  std::set<std::string> listed;
  for (const auto& [line, name] : sources.softkeys) listed.insert(name);
  EXPECT_EQ(listed, shown);
}

// The built database as the reader sees it, with the program's devices.
class BuiltHelpTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadFileList(), 1);
    document_ = ReadWhole(kCommandDocument);
    ASSERT_FALSE(document_.empty());
  }
  // The name of the command page at a topic of the command document.
  std::string PageName(const std::string& topic) const {
    const std::vector<std::string> lines = LinesOf(PageAtLine(document_, std::stoi(topic)));
    return lines.empty() ? std::string() : lines[0];
  }
  std::string document_;
};

TEST_F(BuiltHelpTest, FindAndTheIndexLeadTaskWordsToTheirCommands) {
  struct Case {
    const char* word;
    const char* command;  // among the first three hits
  };
  const Case cases[] = {{"breakpoint", "Break.Set"}, {"watch", "Var.Watch"},     {"memory", "Data.dump"},
                        {"step", "Step"},            {"load", "Data.LOAD.Elf"}, {"register", "Register.view"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    HLP_SetSearchText(c.word);
    ASSERT_EQ(HLP_Search(), 1);
    std::vector<std::string> first;
    for (std::size_t i = 0; i < HLP_SearchHits().size() && first.size() < 3; ++i) {
      const HelpSearchHit& hit = HLP_SearchHits()[i];
      const bool commands = HLP_Directory()[static_cast<std::size_t>(hit.entry)].name == "kvncmds.txt";
      first.push_back(commands ? PageName(hit.place) : HLP_Directory()[static_cast<std::size_t>(hit.entry)].name);
    }
    EXPECT_NE(std::find(first.begin(), first.end(), c.command), first.end())
        << first.size() << ": " << (first.empty() ? "" : first[0]);
  }
  // HELP.Index with a task word opens its first command's page.
  HLP_Settings().indexKind = kHelpIndexCommands;
  ASSERT_EQ(HLP_LoadIndex(), 1);
  const int row = HLP_FindIndexRow("breakpoint", 0);
  ASSERT_GE(row, 0);
  const HelpIndexRow& r = HLP_IndexRows()[static_cast<std::size_t>(row)];
  EXPECT_EQ(r.document, 0);
  EXPECT_EQ(PageName(r.topic), "Break.Set");
}

TEST_F(BuiltHelpTest, CommandTreeRowsAreDescribedAndNoTwoOfALevelReadTheSame) {
  ASSERT_EQ(HLP_BuildCommandTree(), 1);
  const std::vector<HelpTreeRow>& rows = HLP_TreeRows();
  ASSERT_GT(rows.size(), 100u);
  std::set<std::string> seen;
  int faults = 0;
  for (const HelpTreeRow& r : rows) {
    const bool bad = r.description.empty() || r.description == r.name || r.description == r.name + ": command" ||
                     r.description == r.name + ": command group" || r.description == r.name + ": window prefix";
    const bool repeated = !seen.insert(std::to_string(r.parent) + "\t" + r.name + "\t" + r.description).second;
    if ((bad || repeated) && ++faults <= 10)
      ADD_FAILURE() << (bad ? "not described: " : "repeated: ") << r.name << " | " << r.description;
  }
  EXPECT_EQ(faults, 0);
}

// Failing commands on the simulator with the example program loaded: each
// message's page (where F1 on the message line opens it) explains the
// message and says what to do.
class HelpMessageTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    FILE_Init();
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadErrorList(), 1);
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " KVN_SOURCE_DIR "/sys/example/demo.elf"), "") << Message();
  }
};

TEST_F(HelpMessageTest, FailingCommandsLeadToPagesThatExplain) {
  const std::string document = ReadWhole(kMessageDocument);
  ASSERT_FALSE(document.empty());
  const std::string cases[] = {
      "Data.LOAD.Elf " + Path("missing.elf"),
      "Break.Set nosuchsymbol",
      "PRINT rounds",
      "Data.LOAD.Elf " KVN_SOURCE_DIR "/README.md",
      "Data.dumpp",
  };
  for (const std::string& command : cases) {
    SCOPED_TRACE(command);
    const std::string key = Run(command);
    ASSERT_FALSE(key.empty()) << "no error";
    const long long at = HLP_FindErrorLine(HLP_LookupKey(key));
    ASSERT_GE(at, 0) << key;
    HelpErrorLine line;
    ASSERT_TRUE(HLP_ReadErrorLine(at, line));
    const std::string page = PageAtLine(document, std::stoi(line.topic));
    ASSERT_TRUE(page.starts_with(key + "\n")) << page;
    const std::vector<std::string> lines = LinesOf(page);
    ASSERT_GE(lines.size(), 5u) << page;
    // After the text: the explanation, then what to do.
    EXPECT_TRUE(lines[2].starts_with("  Text:")) << page;
    EXPECT_FALSE(lines[3].starts_with("  What to do:") || lines[3].starts_with("  Area:")) << "no explanation\n"
                                                                                             << page;
    EXPECT_NE(page.find("\n  What to do: "), std::string::npos) << page;
  }
  // Memory that the map refuses.
  ASSERT_EQ(Run("MAP.DenyAccess 0x20000000--0x2000FFFF"), "") << Message();
  const std::string key = Run("Data.Set 0x20000000 %Long 1");
  ASSERT_FALSE(key.empty());
  const long long at = HLP_FindErrorLine(HLP_LookupKey(key));
  ASSERT_GE(at, 0) << key;
  HelpErrorLine line;
  ASSERT_TRUE(HLP_ReadErrorLine(at, line));
  EXPECT_NE(PageAtLine(document, std::stoi(line.topic)).find("\n  What to do: "), std::string::npos) << key;
}

}  // namespace
