// The help database built from the command tables and the message table:
// every link, message and index entry leads to the line where its page
// begins in its document, the reader loads all lists of the container, and
// damaged command tables are refused with the line at fault.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "tests/support/core_fixture.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpdb/helpwriter.h"
#include "tools/helpsearch.h"

namespace {

using helpwriter::CommandRow;
using helpwriter::MessageRow;

class HelpBuildTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
  }

  // Writes the database and its documents into the system directory and
  // its help directory, and opens it.
  void Install(const helpwriter::HelpDatabase& db) {
    WriteFile(systemDir_ + "/help.kvn", db.container);
    std::filesystem::create_directories(HelpDir());
    for (const auto& [name, text] : db.documents) WriteFile(HelpDir() + "/" + name, text);
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadFileList(), 1);
  }
  static std::string HelpDir() { return FILE_HelpDir(); }

  // The line of a document (from 1).
  static std::string DocumentLine(const helpwriter::HelpDatabase& db, int document, int line) {
    std::istringstream in(db.documents[static_cast<std::size_t>(document)].second);
    std::string text;
    for (int i = 0; i < line && std::getline(in, text); ++i) {
    }
    return text;
  }
};

const std::vector<CommandRow> kCommands = {
    {0, "Data", "group", "emu:d.", "B::", "D", "DATA", "", ""},
    {1, "Data.dump", "command", "emu:d.", "B::", "DUMP", "", "", ""},
    {1, "Data.Set", "command", "emu:d.s", "B::", "S", "SET", "", ""},
    {0, "Register", "group", "emu:r.", "B::", "R", "REGISTER", "", ""},
    {1, "Register.view", "command", "emu:r.", "B::", "", "VIEW", "", ""},
    {0, "WinPOS", "prefix", "", "B::", "WP", "WINPOS", "", ""},
};
const std::vector<MessageRow> kMessages = {
    {"#FILE_ERRNFD", "file_errnfd", {9}, "file not found: <file>"},
    {"##cbf_invcomm", "cbf_invcomm", {}, "unknown command"},
};

TEST_F(HelpBuildTest, LinksMessagesAndIndexLeadToTheirPages) {
  const helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase(kMessages, kCommands);
  ASSERT_EQ(db.documents.size(), 2u);
  Install(db);
  ASSERT_EQ(HLP_LoadLinks(), 1);
  ASSERT_EQ(HLP_LoadErrorList(), 1);
  for (int document : {0, 1}) {
    ASSERT_NE(HLP_FileEntry(document), nullptr);
    EXPECT_TRUE(HLP_FileEntry(document)->present) << document;
  }

  struct Case {
    const char* key;
    const char* page;  // the first line of the page it leads to
  };
  // A group that shares its help key with its default command leads to the
  // command; the abbreviation leads to the row itself.
  const Case links[] = {
      {"EMU.D.", "Data.dump"}, {"EMU.D.S", "Data.Set"}, {".D", "Data"},          {".D.S", "Data.Set"},
      {"EMU.R.", "Register.view"}, {".WPOS", "WinPOS"},   {".R", "Register"},
  };
  for (const Case& c : links) {
    const long long at = HLP_FindLinkLine(c.key);
    ASSERT_GE(at, 0) << c.key;
    HelpLinkLine line;
    ASSERT_TRUE(HLP_ReadLinkLine(at, line)) << c.key;
    EXPECT_EQ(line.document, 0) << c.key;
    EXPECT_EQ(DocumentLine(db, 0, std::stoi(line.topic)), c.page) << c.key;
  }
  EXPECT_LT(HLP_FindLinkLine("EMU.X."), 0);

  const Case messages[] = {{".FILE_ERRNFD", "#FILE_ERRNFD"}, {"..CBF_INVCOMM", "##cbf_invcomm"}};
  for (const Case& c : messages) {
    const long long at = HLP_FindErrorLine(c.key);
    ASSERT_GE(at, 0) << c.key;
    HelpErrorLine line;
    ASSERT_TRUE(HLP_ReadErrorLine(at, line)) << c.key;
    EXPECT_EQ(line.document, 1) << c.key;
    EXPECT_EQ(DocumentLine(db, 1, std::stoi(line.topic)), c.page) << c.key;
  }
  // The page of a message holds its text.
  EXPECT_NE(db.documents[1].second.find("#FILE_ERRNFD\n------------\n  Text:   file not found: <file>\n"),
            std::string::npos);

  // The whole index has a row per command and message, each at its page.
  HLP_Settings().indexKind = kHelpIndexAll;
  ASSERT_EQ(HLP_LoadIndex(), 1);
  ASSERT_EQ(HLP_IndexRows().size(), kCommands.size() + kMessages.size());
  for (const HelpIndexRow& r : HLP_IndexRows())
    EXPECT_EQ(DocumentLine(db, r.document, std::stoi(r.topic)), r.word) << r.word;

  // The content tree: the two documents, the commands by level, the
  // messages by area.
  ASSERT_EQ(HLP_LoadContentTree(), 1);
  std::vector<std::string> titles;
  for (const HelpContentNode& n : HLP_ContentNodes()) titles.push_back(std::to_string(n.level) + " " + n.title);
  const std::vector<std::string> expected = {
      "0 Command reference", "1 Data",     "2 Data.dump", "2 Data.Set",       "1 Register",    "2 Register.view",
      "1 WinPOS",            "0 Messages", "1 Messages FILE", "2 #FILE_ERRNFD", "1 Messages cbf", "2 ##cbf_invcomm",
  };
  EXPECT_EQ(titles, expected);
}

TEST_F(HelpBuildTest, DamagedCommandTablesAreRefused) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"0\tData\tgroup\temu:d.\tB::\tD\tDATA\n1\tData.dump\tcommand\t-\tB::\tDUMP\t-\n", ""},
      {"0\tData\tgroup\temu:d.\tB::\tD\n", "line 1: seven or nine tab-separated fields expected"},
      {"x\tData\tgroup\t-\t-\t-\t-\n", "line 1: level expected"},
      {"1\tData\tgroup\t-\t-\t-\t-\n", "line 1: level out of order"},
      {"0\tData\tgroup\t-\t-\t-\t-\n\n2\tData.x.y\tcommand\t-\t-\t-\t-\n", "line 3: level out of order"},
      {"0\tData\tmacro\t-\t-\t-\t-\n", "line 1: unknown kind"},
      {"0\tDa\"ta\tcommand\t-\t-\t-\t-\n", "line 1: field too long or holding a double quote"},
      {"0\t\tcommand\t-\t-\t-\t-\n", "line 1: name expected"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<CommandRow> rows;
    std::string error;
    EXPECT_EQ(helpwriter::ReadCommandTable(in, rows, error), *c.error == 0) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
