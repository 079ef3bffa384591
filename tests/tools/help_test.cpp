// The help database: the built "help.kvn" against the keys of the source
// tree, the reader's checks of a container, the old single-file format, the
// composition of the message line and context help.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "core/ui.h"
#include "tests/support/core_fixture.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpdb/helpwriter.h"
#include "tools/helphash.h"
#include "tools/helpwin.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/wininput.h"

namespace {

namespace fs = std::filesystem;
using helpwriter::Entry;
using helpwriter::MessageRow;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HelpTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
  }

  std::string SystemFile(const std::string& name) const { return systemDir_ + "/" + name; }

  // Replaces the system directory's help database by these rows.
  void InstallRows(const std::vector<MessageRow>& rows) {
    WriteFile(SystemFile("help.kvn"), helpwriter::BuildMessageContainer(rows));
  }
  void InstallContainer(const std::vector<Entry>& entries) {
    WriteFile(SystemFile("help.kvn"), helpwriter::BuildContainer(entries));
  }

  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static std::uint32_t Cell(std::size_t column) { return WIN_MessageCell(column); }
  static bool AreaHas(const std::string& text) {
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i) {
      if (AREA_LineText(0, i).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Shows the key in the error (kind 0) or warning (kind 1) form.
  static std::string Show(const char* key, int kind = 0) {
    if (kind == 1) WIN_ShowWarningKey(key);
    else WIN_ShowError(key);
    return Line();
  }
};

MessageRow Row(const char* key, const char* text, std::vector<int> slots = {}) {
  return MessageRow{key, std::string(key).substr(1), std::move(slots), text};
}

// ---- The built database --------------------------------------------------------------------

// The container that the build writes, as the reader sees it.
class BuiltDatabaseTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadErrorList(), 1);
  }
  static bool Found(const std::string& key) { return HLP_FindErrorLine(HLP_LookupKey(key)) >= 0; }
};

TEST_F(BuiltDatabaseTest, FirstLineStatesTheRealLengthAndTheKeysAreUnique) {
  const std::string container = ReadWhole(KVN_BINARY_DIR "/sys/help.kvn");
  std::istringstream first(container.substr(0, container.find('\n')));
  std::string word, number;
  std::size_t length = 0, count = 0;
  ASSERT_TRUE(first >> word >> number >> length >> count);
  EXPECT_EQ(length, container.size());
  EXPECT_EQ(count, HLP_Directory().size());

  std::set<std::string> keys;
  const HelpDirectoryEntry* errors = nullptr;
  for (const HelpDirectoryEntry& e : HLP_Directory()) {
    if (e.name.starts_with("_error.")) errors = &e;
  }
  ASSERT_NE(errors, nullptr);
  std::istringstream lines(container.substr(errors->offset, errors->length));
  std::string line;
  std::size_t n = 0;
  while (std::getline(lines, line)) {
    HelpErrorLine parsed;
    ASSERT_TRUE(HelpParseErrorLine(line, parsed)) << line;
    EXPECT_TRUE(keys.insert(parsed.key).second) << "repeated " << parsed.key;
    ++n;
  }
  EXPECT_EQ(n, errors->count);
}

// A C++ source taken apart: its code without comments and string literals
// (each literal left as ""), and the contents of its string literals.
struct SourceParts {
  std::string code;
  std::vector<std::string> literals;
};

SourceParts Split(const std::string& text) {
  SourceParts parts;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      parts.code += ' ';
    } else if (c == 'R' && i + 2 < n && text[i + 1] == '"') {
      // A raw string: R"delimiter( ... )delimiter".
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open + 1);
      parts.literals.push_back(text.substr(open + 1, (end == std::string::npos ? n : end) - open - 1));
      i = end == std::string::npos ? n : end + close.size();
      parts.code += "\"\"";
    } else if (c == '"' || c == '\'') {
      std::string literal;
      ++i;
      while (i < n && text[i] != c) {
        if (text[i] == '\\' && i + 1 < n) literal += text[i++];
        literal += text[i++];
      }
      ++i;
      if (c == '"') parts.literals.push_back(literal);
      parts.code += "\"\"";
    } else {
      parts.code += c;
      ++i;
    }
  }
  return parts;
}

// The message keys written in the program's sources: every string literal of
// the form "#name" or "##name".
std::set<std::string> SourceKeys() {
  std::set<std::string> keys;
  const std::regex key(R"(##?[A-Za-z][A-Za-z0-9_.]*)");
  for (const char* folder : {"core", "window", "drivers", "platform", "tools", "emu", "cpu"}) {
    const fs::path root = fs::path(KVN_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      for (const std::string& literal : Split(ReadWhole(entry.path().string())).literals) {
        if (std::regex_match(literal, key)) keys.insert(literal);
      }
    }
  }
  return keys;
}

TEST_F(BuiltDatabaseTest, EveryKeyOfTheSourcesIsFound) {
  const std::set<std::string> keys = SourceKeys();
  EXPECT_GT(keys.size(), 100u);
  for (const std::string& key : keys) EXPECT_TRUE(Found(key)) << key;
}

// The help keys that the program gives windows and screen areas: those of
// the window layer's table and every key a source assigns as a literal.
std::set<std::string> WindowHelpKeys() {
  std::set<std::string> keys;
  for (const char* key : kWinOwnHelpKeys) keys.insert(key);
  for (const WinAreaHelpKey& area : kWinAreaHelpKeys) keys.insert(area.key);
  const std::regex assigned(R"re(helpKey\s*=\s*"([^"]+)")re");
  for (const char* folder : {"core", "window", "drivers", "tools", "emu", "cpu", "views", "symbols", "hll", "trace",
                             "flash", "rtos", "simul", "sr"}) {
    const fs::path root = fs::path(KVN_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = ReadWhole(entry.path().string());
      for (std::sregex_iterator m(text.begin(), text.end(), assigned), end; m != end; ++m) keys.insert((*m)[1]);
    }
  }
  return keys;
}

TEST_F(BuiltDatabaseTest, EveryHelpKeyOfAWindowOrAreaLeadsToAPage) {
  ASSERT_EQ(HLP_LoadFileList(), 1);
  ASSERT_EQ(HLP_LoadLinks(), 1);
  const std::set<std::string> keys = WindowHelpKeys();
  EXPECT_GT(keys.size(), 40u);
  for (std::string key : keys) {
    // As context help looks it up.
    for (char& c : key) {
      if (c == '-' || c == ':') c = '.';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    EXPECT_GE(HLP_FindLinkLine(key), 0) << key << " has no page";
  }
}

// The expression parser raises "##PAR_" with a three-digit number; its
// sources hold the numbers as literals (raise calls and error tables).  The
// few numbers that are no error numbers are address types and a base.
TEST_F(BuiltDatabaseTest, EveryParserErrorNumberIsFound) {
  const std::set<int> notErrors = {143, 154, 300};
  std::set<int> numbers;
  for (const auto& entry : fs::directory_iterator(fs::path(KVN_SOURCE_DIR) / "core")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("par") || entry.path().extension() != ".cpp") continue;
    const std::string code = Split(ReadWhole(entry.path().string())).code;
    // Three-digit decimal literals that stand alone (not in names, hex
    // numbers or longer numbers).
    auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.'; };
    for (std::size_t i = 0; i + 3 <= code.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(code[i])) || (i > 0 && word(code[i - 1]))) continue;
      std::size_t j = i;
      while (j < code.size() && std::isdigit(static_cast<unsigned char>(code[j]))) ++j;
      if (j - i == 3 && (j == code.size() || !word(code[j])) && code[i] >= '1' && code[i] <= '4') {
        const int n = std::stoi(code.substr(i, 3));
        if (!notErrors.count(n)) numbers.insert(n);
      }
      i = j;
    }
  }
  EXPECT_GT(numbers.size(), 150u);
  for (int n : numbers) {
    char key[16];
    std::snprintf(key, sizeof key, "##PAR_%03d", n);
    EXPECT_TRUE(Found(key)) << key;
  }
  for (const char* key : {"##STDPAR_100", "##STDPAR_101", "##STDPAR_102", "##STDPAR_103", "##STDPAR_104"})
    EXPECT_TRUE(Found(key)) << key;
}

TEST_F(BuiltDatabaseTest, LookupKeysAreFormedFromTheMessageKey) {
  EXPECT_EQ(HLP_LookupKey("#hlp_context"), ".HLP_CONTEXT");
  EXPECT_EQ(HLP_LookupKey("##cbf_valtoolarge"), "..CBF_VALTOOLARGE");
  EXPECT_TRUE(Found("#hlp_context"));
  EXPECT_TRUE(Found("##cbf_valtoolarge"));
  // A key stored in lower case is never found: the lookup key is upper case.
  EXPECT_LT(HLP_FindErrorLine("..cbf_valtoolarge"), 0);
  EXPECT_EQ(Show("#emu_errrun"), "target running");
}

// ---- Containers and their damage --------------------------------------------------------------

TEST_F(HelpTest, WithoutADatabaseStartupTellsAndKeysAreShownAsTheyAre) {
  fs::remove(SystemFile("help.kvn"));
  HLP_Init();
  EXPECT_EQ(HLP_State(), kHelpNone);
  EXPECT_TRUE(AreaHas("Could not load online help - please check the installation of the online help"));
  CBF_Execute("SYST");
  EXPECT_TRUE(AreaHas("error occurred, id='##cbf_invcomm")) << Line();
  HLP_ReportNoHelp();
  EXPECT_EQ(Line(), "No helpfile loaded - please install online help!");
}

// A container is used only when it is whole: the length and N of its first
// line, its system entries and their bounds.
TEST_F(HelpTest, DamagedContainersAreNotUsed) {
  const std::string good = helpwriter::BuildMessageContainer({Row("#x_one", "one")});
  struct Case {
    std::string name;
    std::string text;
  };
  std::string longer = good;
  const std::size_t lengthAt = good.find(' ', 8) + 1;  // the length field
  longer.insert(longer.end(), 'x');                     // one byte more than stated
  std::string zeroN = good;
  zeroN.replace(good.find('\n') - 1, 1, "0");
  std::vector<Entry> noLinks = {helpwriter::ErrorEntry({Row("#x_one", "one")}), helpwriter::EmptyEntry("_dir.txt"),
                                helpwriter::EmptyEntry("_index.txt"), helpwriter::EmptyEntry("_filelist.txt")};
  std::string outside = good;
  const std::size_t offsetAt = outside.find("_error.txt ") + 11;
  outside.replace(offsetAt, outside.find(' ', offsetAt) - offsetAt, "99999999");
  const std::vector<Case> cases = {
      {"length off by one", longer},
      {"N of 0", zeroN},
      {"missing links entry", helpwriter::BuildContainer(noLinks)},
      {"entry beyond the file", outside},
  };
  (void)lengthAt;
  for (const Case& c : cases) {
    WriteFile(SystemFile("help.kvn"), c.text);
    HLP_Init();
    EXPECT_EQ(HLP_State(), kHelpNone) << c.name;
  }
  WriteFile(SystemFile("help.kvn"), good);
  HLP_Init();
  EXPECT_EQ(HLP_State(), kHelpContainer);
  EXPECT_EQ(Show("#x_one"), "one");
}

// Builds a "man.kvn" of the old format: the 64-byte header, one index record
// per key and the text lines.
std::string OldManual(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string index;
  std::string lines;
  const std::size_t textStart = 64 + 16 * (texts.size() + 1);
  for (const auto& [key, text] : texts) {
    std::uint8_t record[16] = {};
    EXPECT_TRUE(HLP_PackOldKey(key, record)) << key;
    const std::size_t offset = textStart + lines.size();
    record[13] = static_cast<std::uint8_t>(offset);
    record[14] = static_cast<std::uint8_t>(offset >> 8);
    record[15] = static_cast<std::uint8_t>(offset >> 16);
    index.append(reinterpret_cast<const char*>(record), 16);
    lines += text + "\n";
  }
  return std::string(64, '\x01') + index + std::string(16, '\0') + lines;
}

std::string Gzip(const std::string& data) {
  std::vector<std::uint8_t> out(data.size() + 1024);
  std::string packed;
  long n = ZIP_DeflateBegin(out, 6);
  packed.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  n = ZIP_DeflateChunk(reinterpret_cast<const std::uint8_t*>(data.data()), out, data.size());
  packed.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  n = ZIP_DeflateEnd(out);
  packed.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  return packed;
}

TEST_F(HelpTest, GzipPackedOldManualIsUnpackedInPlaceAndAnswers) {
  std::string broken = helpwriter::BuildMessageContainer({Row("#x_one", "one")});
  broken += "x";  // its length is off by one: the old format is tried
  WriteFile(SystemFile("help.kvn"), broken);
  const std::string manual =
      OldManual({{"#emu_nomonitor", "no monitor \x0c" "0name\x03 here"}, {"##cbf_invcomm", "unknown command"}});
  WriteFile(SystemFile("man.kvn"), Gzip(manual));
  HLP_Init();
  EXPECT_EQ(HLP_State(), kHelpOldFormat);
  EXPECT_TRUE(AreaHas("Unpacking online manual, please be patient ..."));
  EXPECT_TRUE(AreaHas("Unpacking done."));
  EXPECT_EQ(ReadWhole(SystemFile("man.kvn")), manual);
  EXPECT_FALSE(fs::exists(SystemFile("man.kvn.unpack")));

  WIN_SetMessageArg(0, "ICE");
  EXPECT_EQ(Show("#emu_nomonitor"), "no monitor ICE here");
  EXPECT_EQ(Show("##cbf_invcomm"), "unknown command");
  EXPECT_EQ(Show("#emu_notthere"), "#emu_notthere (not in help database)");
  // A key of more than 25 characters has no record: not looked for.
  EXPECT_EQ(Show("#abcdefghijklmnopqrstuvwxy"), "#abcdefghijklmnopqrstuvwxy (not in help database)");
  HLP_ReportNoHelp();
  EXPECT_EQ(Line(), "Function not supported in old help-system, please update help-system!");
}

TEST_F(HelpTest, OldFormatKeysArePackedBySixBitCodes) {
  std::uint8_t packed[13];
  ASSERT_TRUE(HLP_PackOldKey("##AB", packed));
  // Kind 2, then 'A' - 32 = 33 and 'B' - 32 = 34 in six bits each.
  EXPECT_EQ(packed[0], 0xA1);  // 10 1000 01...
  EXPECT_EQ(packed[1], 0x88);  // ...0001 10 00...
  EXPECT_EQ(packed[2], 0x00);
  EXPECT_TRUE(HLP_PackOldKey("_lower", packed));
  EXPECT_FALSE(HLP_PackOldKey("#with blank", packed));
  EXPECT_FALSE(HLP_PackOldKey(std::string(26, 'a'), packed));
}

// ---- Composition of the message line ------------------------------------------------------------

class ComposeTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    std::vector<MessageRow> rows = {
        Row("#t_slot", "value <x> here", {3}),
        Row("#t_two", "<a> and <b>", {1, 0}),
        Row("#t_empty", "a <> b"),
        Row("#t_lone", "a < b"),
        Row("#t_bad", "x <y> z", {12}),
        Row("##cbf_invcomm", "twenty cells of text"),
    };
    InstallRows(rows);
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
  }
};

TEST_F(ComposeTest, PlaceholdersTakeTheSlotsTheirNumbersName) {
  WIN_SetMessageArg(0, "zero");
  WIN_SetMessageArg(1, "one");
  WIN_SetMessageArg(3, "three");
  struct Case {
    const char* key;
    std::string shown;
  };
  for (const Case& c : {Case{"#t_slot", "value three here"}, Case{"#t_two", "one and zero"},
                        Case{"#t_empty", "a <> b"}, Case{"#t_lone", "a < b"}, Case{"#t_bad", "x  z"}}) {
    EXPECT_EQ(Show(c.key), c.shown) << c.key;
  }
  Show("#t_slot");
  EXPECT_EQ(Cell(0), kHelpAttrError | 'v');
  EXPECT_EQ(Cell(6), kHelpAttrErrorArg | 't');
  EXPECT_EQ(Cell(11), kHelpAttrError | ' ');
}

TEST_F(ComposeTest, WarningsBeginWithTheirPrefixInTheWarningAttributes) {
  WIN_SetMessageArg(3, "three");
  EXPECT_EQ(Show("#t_slot", 1), "Warning: value three here");
  EXPECT_EQ(Cell(0), kHelpAttrWarning | 'W');
  EXPECT_EQ(Cell(15), kHelpAttrWarningArg | 't');
  EXPECT_EQ(Show("#t_missing", 1), "warning occurred, id='#t_missing' ");
  EXPECT_EQ(Show("#t_missing"), "error occurred, id='#t_missing' ");
}

TEST_F(ComposeTest, LiteralsAreShownAsTheyAreWithoutLookup) {
  EXPECT_EQ(Show("!!abc"), "abc");
  EXPECT_EQ(HLP_HelpKey(), "_noinfo");
  EXPECT_EQ(Show("!!abc", 1), "Warning: abc");
}

TEST_F(ComposeTest, ErrorPositionMarkOfATypedParseError) {
  struct Case {
    int column;
    int mark;
    int textFrom;
  };
  // A "##" key at column 10 with 20 cells on 80 columns: mark at 10, text
  // from 12.  At column 80 the mark stays on the line (column 79) and the
  // text ends three columns before column 80.
  for (const Case& c : {Case{10, 10, 12}, Case{80, 79, 58}}) {
    const std::string prompt = CBF_PromptText();
    const int blanks = c.column - static_cast<int>(prompt.size()) - 6;  // "RADIX" and one blank
    ASSERT_GT(blanks, 0);
    WIN_ClearMessageLine();  // a parse error already on the line is not shown again
    CBF_ExecuteAsTyped(("RADIX" + std::string(static_cast<std::size_t>(blanks), ' ') + " OCTAL").c_str());
    ASSERT_EQ(WIN_MessageHelpKey(), "##cbf_invcomm");
    ASSERT_EQ(CBF_ErrorPosition(), c.column) << Line();
    EXPECT_EQ(Cell(static_cast<std::size_t>(c.mark)), kHelpAttrError | kHelpErrorMark) << c.column;
    EXPECT_EQ(Cell(static_cast<std::size_t>(c.textFrom)), kHelpAttrError | 't') << c.column;
    EXPECT_EQ(Cell(static_cast<std::size_t>(c.textFrom + 19)), kHelpAttrError | 't') << c.column;
    EXPECT_LE(WIN_MessageLength(), 80u);
  }
}

TEST_F(ComposeTest, AnErrorRaisedWhileATextIsLookedUpIsReportedNotRepeated) {
  // Loading the error list shows its progress on the display; an error shown
  // from there while the lookup runs is reported as a recursion.
  static bool armed = false;
  armed = true;
  SlotRecorder::SetHandler(kSlotScreen, [](const SlotRecorder::Call&, std::vector<std::uint8_t>&) {
    if (armed) {
      armed = false;
      WIN_ShowError("#t_slot");
    }
    return false;
  });
  EXPECT_EQ(Show("#t_empty"), "a <> b");
  EXPECT_FALSE(armed);
  EXPECT_TRUE(AreaHas("fatal error: recursive error looping"));
  // The guard is cleared again: the next message is looked up as usual.
  EXPECT_EQ(Show("#t_lone"), "a < b");
}

TEST_F(HelpTest, DamagedErrorListShowsTheKeyAndOverlongFieldsAreCut) {
  // A line without its opening quote ends the load: nothing is known.
  std::vector<Entry> entries = {Entry{"_error.txt", "\"..T_ONE\",\"0\",\"t\",\"one\",\"\"\nbroken line\n", 2},
                                helpwriter::EmptyEntry("_dir.txt"), helpwriter::EmptyEntry("_index.txt"),
                                helpwriter::EmptyEntry("_filelist.txt"), helpwriter::EmptyEntry("_links.txt")};
  InstallContainer(entries);
  HLP_Init();
  ASSERT_EQ(HLP_State(), kHelpContainer);
  EXPECT_EQ(Show("##t_one"), "error occurred, id='##t_one' ");
  EXPECT_EQ(HLP_LoadErrorList(), 0);  // tried again, and failing again

  // A text of 300 characters is cut at its field limit of 254.
  entries[0].data = "\"..T_LONG\",\"0\",\"t\",\"" + std::string(300, 'z') + "\",\"\"\n";
  entries[0].count = 1;
  InstallContainer(entries);
  HLP_Init();
  WIN_SetDisplayMaximum(255, 60, 8, 16);
  WIN_SetScreenSize(255, 60);
  EXPECT_EQ(Show("##t_long"), std::string(254, 'z'));
}

TEST_F(ComposeTest, FiftiethCollidingKeyIsNeverFound) {
  // Keys of five characters with the same first and last character share
  // their hashed slot; 49 probes hold 49 of them.
  std::vector<MessageRow> rows;
  for (int i = 0; i < 50; ++i) {
    std::string key = "#a";
    key += static_cast<char>('a' + i / 26);
    key += static_cast<char>('a' + i % 26);
    key += 'z';
    rows.push_back(Row(key.c_str(), "found"));
  }
  ASSERT_EQ(HLP_ErrorHash(HLP_LookupKey(rows[0].key)), HLP_ErrorHash(HLP_LookupKey(rows[49].key)));
  std::string error;
  EXPECT_FALSE(helpwriter::CheckHashing(rows, error));
  InstallRows(rows);
  HLP_Init();
  for (int i = 0; i < 49; ++i) EXPECT_EQ(Show(rows[static_cast<std::size_t>(i)].key.c_str()), "found") << i;
  EXPECT_EQ(Show(rows[49].key.c_str()), "error occurred, id='" + rows[49].key + "' ");
}

// ---- Context help -----------------------------------------------------------------------------------

class ContextTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    std::vector<Entry> entries = {
        helpwriter::ErrorEntry({Row("#hlp_context", "no help for <key>", {0}), Row("#t_doc", "documented")}),
        helpwriter::EmptyEntry("_dir.txt"),
        helpwriter::EmptyEntry("_index.txt"),
        Entry{"_filelist.txt",
              "\"general.pdf\",\"General Manual\",\"\",\"\",\"1\",\"100\",\"20240101\",\"10\"\n"
              "\"tools.pdf\",\"Tool Reference\",\"\",\"\",\"1\",\"100\",\"20240101\",\"10\"\n",
              2},
        Entry{"_links.txt", "\"_WIN_TOOLBAR\",\"1\",\"toolbar\",\"the tool bar\"\n", 1},
    };
    InstallContainer(entries);
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
  }
};

TEST_F(ContextTest, AreaWithALinkRemembersItsHintTarget) {
  EXPECT_EQ(HLP_ContextForArea(2), 1);  // "_WIN_TOOLBAR"
  EXPECT_EQ(HLP_State(), kHelpLoaded);
  EXPECT_EQ(HLP_FileCount(), 2);
  EXPECT_EQ(HLP_WindowPage(), -1);  // a hint opens no window
  // Following the hint: the document is not in the help directory.
  HLP_OpenHintTarget();
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_filenotfound");
  EXPECT_EQ(WIN_MessageArg(0), "tools.pdf");
  EXPECT_EQ(WIN_MessageArg(1), HLP_HelpDirectory());
}

TEST_F(ContextTest, HelpPopupLinkEventFollowsTheHint) {
  // Without a hint the link opens nothing.
  Feed({0x621E});
  SYS_NextInputWord();
  EXPECT_EQ(WIN_DispatchUiEvent(), 1);
  EXPECT_EQ(WIN_MessageHelpKey(), "");
  ASSERT_EQ(HLP_ContextForArea(2), 1);  // a hint to "tools.pdf"
  WIN_ClearMessageLine();
  Feed({0x621E});
  SYS_NextInputWord();
  EXPECT_EQ(WIN_DispatchUiEvent(), 1);
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_filenotfound");
  EXPECT_EQ(WIN_MessageArg(0), "tools.pdf");
}

TEST_F(ContextTest, UnknownKeyReportsItAndNoInfoOpensTheContents) {
  EXPECT_EQ(HLP_ContextForArea(4), 1);  // "_WIN_CMDLINE" has no link
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_context");
  EXPECT_EQ(Line(), "no help for _WIN_CMDLINE");
  WIN_ClearMessageLine();
  EXPECT_EQ(HLP_ContextForMessage(), 1);
  EXPECT_EQ(HLP_WindowPage(), kHelpPageContent);
  // A key of the error list opens its document at its topic.
  WIN_ShowError("#t_doc");
  HLP_ContextForMessage();
  EXPECT_EQ(HLP_WindowPage(), kHelpPageIndex);
  EXPECT_EQ(HLP_WindowFindText(), "T_DOC");
}

TEST_F(ContextTest, CommandHelpKeysAndDeviceKeys) {
  EXPECT_EQ(HLP_FindCommandHelpKey(nullptr, "radix"), ":radix");
  EXPECT_EQ(HLP_FindCommandHelpKey(nullptr, "QUIT"), ":quit");
  EXPECT_EQ(HLP_FindCommandHelpKey(nullptr, "NOSUCH.THING"), "");
  // The debugger device names its CPU help module and derivative.
  std::string key = "+reg";
  HLP_ExpandDeviceKey(key);
  EXPECT_EQ(key, "__EMniossim__reg");
  key = "++reg";
  HLP_ExpandDeviceKey(key);
  EXPECT_EQ(key, "__EMX__reg");
  key = "+" + std::string(400, 'k');
  HLP_ExpandDeviceKey(key);
  EXPECT_EQ(key.size(), 255u);
}

// ---- The help key (F1) ---------------------------------------------------------------------------

// A database whose links name the keys that the help key reaches.
class HelpKeyTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    std::string links;
    for (const char* key : {"EMU.B.S", "EMU.B.", "EMU.D.", "EMU.V.F", "EMU.D.L?", "_WIN_CMDLINE", "_EMU_STATELINE"})
      links += std::string("\"") + key + "\",\"0\",\"1\",\"page of " + key + "\"\n";
    std::vector<Entry> entries = {
        helpwriter::ErrorEntry({Row("#hlp_context", "no help for <key>", {0}), Row("#t_doc", "documented")}),
        helpwriter::EmptyEntry("_dir.txt"),
        helpwriter::EmptyEntry("_index.txt"),
        Entry{"_filelist.txt", "\"kvncmds.txt\",\"Commands\",\"\",\"\",\"1\",\"100\",\"20240101\",\"10\"\n", 1},
        Entry{"_links.txt", links, 7},
    };
    InstallContainer(entries);
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
  }
  // Dispatches the words as the main loop does.
  static void Dispatch(const std::vector<std::uint16_t>& words) {
    Feed(words);
    for (int guard = 0; guard < 20 && !SYS_InputQueueEmpty(); ++guard) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  }
};

TEST_F(HelpKeyTest, ATypedCommandLeadsToItsOwnKey) {
  struct Case {
    const char* typed;
    const char* key;
  };
  const Case cases[] = {
      {"Break.S", "emu:b.s"},
      {"b.s", "emu:b.s"},
      {"BREAK.SET", "emu:b.s"},
      {"Break.Set \\demo\\39", "emu:b.s"},
      {"  Break.Set main /Temporary", "emu:b.s"},
      {"Break", "emu:b."},
      {"Break.NoSuchThing", "emu:b."},  // the group as far as the words reach
      {"Data.dump 0x100", "emu:d."},
      {"Var.Frame /Locals /Caller", "emu:v.f"},
      {"radix", ":radix"},  // a command of the host's table
      {"nosuch 1", "nosuch"},
  };
  for (const Case& c : cases) EXPECT_EQ(HLP_CommandEntryHelpKey(nullptr, c.typed), c.key) << c.typed;
  // An entry's own key comes first.
  CommandEntry entry{};
  entry.helpKey = ":area";
  EXPECT_EQ(HLP_CommandEntryHelpKey(&entry, "Break.Set"), ":area");
}

TEST_F(HelpKeyTest, TheKeyTakesTheTypedCommandElseTheWindowElseTheArea) {
  struct Case {
    const char* typed;  // in the command line
    bool window;        // a list window is current
    std::vector<std::uint16_t> words;
    const char* key;  // the key looked up
  };
  const Case cases[] = {
      {"Break.S", false, {0x6214}, "EMU.B.S"},
      {"b.s", true, {0x6214}, "EMU.B.S"},
      {"Break.Set \\demo\\39", true, {0x6214}, "EMU.B.S"},
      {"Data.dump", false, {0x6214}, "EMU.D."},
      {"", true, {0x6214}, "EMU.D.L?"},
      {"   ", true, {0x6214}, "EMU.D.L?"},
      // The display reports the key over the main window's areas as a pick.
      {"", false, {0x621C, 4}, "_WIN_CMDLINE"},
      {"", false, {0x621C, 5}, "_EMU_STATELINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WIN_ClearMessageLine();
    HLP_SetHelpKey("");
    WindowRecord* w = nullptr;
    if (c.window) {
      WIN_SetDefiningCommand("Data.ListHll", "emu:d.lh");
      w = WIN_Define(0x8, 4, 2, 4, 1, 0);
      ASSERT_NE(w, nullptr);
      w->helpKey = "EMU:D.L?";
      WIN_Open();
      WIN_SetCurrent(w);
    } else {
      WIN_SetCurrent(nullptr);
    }
    CBF_SetTypedText(c.typed, -1);
    Dispatch(c.words);
    EXPECT_EQ(HLP_HelpKey(), c.key);
    EXPECT_NE(WIN_MessageHelpKey(), "#hlp_context") << Line();
    CBF_SetTypedText("", -1);
    if (w) WIN_Close(*w);
  }
}

TEST_F(HelpKeyTest, OnTheMessageLineAMessageOpensItsPage) {
  WIN_ShowError("#t_doc");
  Dispatch({0x621C, 3});
  EXPECT_EQ(HLP_WindowPage(), kHelpPageIndex);
  EXPECT_EQ(HLP_WindowFindText(), "T_DOC");
}

}  // namespace
