// The arguments and options on the command pages of the help database: the
// pages of the built database give what the softkeys offer after each
// command's name, and the writer lays out the fields it reads from the
// command table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/helpdb/helpwriter.h"

namespace {

// The page of a command in a command document: from its name line to the
// blank line that ends it ("" when there is none).
std::string PageOf(const std::string& document, const std::string& name) {
  const std::string head = "\n" + name + "\n" + std::string(name.size(), '-') + "\n";
  const std::size_t at = document.find(head);
  if (at == std::string::npos) return {};
  const std::size_t end = document.find("\n\n", at + head.size());
  return document.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(HelpArgumentsTest, CommandPagesOfTheBuiltDatabaseGiveArgumentsAndOptions) {
  std::ifstream in(KVN_BINARY_DIR "/sys/pdf/kvncmds.txt");
  ASSERT_TRUE(in) << "no command document in the build's system directory";
  std::stringstream text;
  text << in.rdbuf();
  const std::string document = text.str();
  struct Case {
    const char* name;
    std::vector<std::string> shown;    // lines or parts of lines of the page
    std::vector<std::string> missing;  // what the page must not say
  };
  const Case cases[] = {
      // An address or a range, or nothing (the dialog); the options of the
      // dump, formats among them (the access column of the context
      // tracking and the coverage too); Data.View offers the two marks
      // columns as well.
      {"Data.dump",
       {"  Full name:     Data.dump", "  Abbreviation:  D.", "  Group:         Data",
        "  Arguments:     <range>, <address> (or none)", "  Options:       /NoHex", "/Mark", "/Track", "/WIDTH",
        "/Orient", "/SpotLight", "/Byte", "/LE", "/CTS", "/COVerage"},
       {"as the softkeys show"}},
      {"Data.View",
       {"  Arguments:     <range>, <address>, %<format> (or none)", "  Options:       /Mark /Track /COVerage /CTS /Flag"},
       {}},
      {"Break.Set", {"<address>", "  Options:       /Program", "/ReadWrite", "/Write"}, {}},
      {"Data.LOAD.Elf", {"  Arguments:     <file> (or none)"}, {}},
      // A command that refuses any argument.
      {"SYStem.Up", {"  Arguments:     none"}, {"  Options:"}},
      {"LOG.CLOSE", {"  Arguments:     none"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = PageOf(document, c.name);
    ASSERT_FALSE(page.empty()) << "no page";
    for (const std::string& s : c.shown) EXPECT_NE(page.find(s), std::string::npos) << s << "\n" << page;
    for (const std::string& s : c.missing) EXPECT_EQ(page.find(s), std::string::npos) << s << "\n" << page;
  }
}

TEST(HelpArgumentsTest, WriterLaysOutTheArgumentsAndWrapsLongOptionLists) {
  std::string options;
  for (int i = 0; i < 20; ++i) options += (i ? " /Option" : "/Option") + std::to_string(i);
  const std::string table =
      "0\tData\tgroup\temu:d.\tB::\tD\tDATA\t-\t-\n"
      "1\tData.dump\tcommand\temu:d.\tB::\tDUMP\t-\t[ok] <range> <address>\t/Mark /Track\n"
      "1\tData.Up\tcommand\t-\tB::\tUP\t-\t[ok]\t-\n"
      "1\tData.Wide\tcommand\t-\tB::\tWIDE\t-\t<value>\t" + options + "\n"
      "1\tData.Old\tcommand\t-\tB::\tOLD\t-\n";
  std::istringstream in(table);
  std::vector<helpwriter::CommandRow> rows;
  std::string error;
  ASSERT_TRUE(helpwriter::ReadCommandTable(in, rows, error)) << error;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].arguments, "[ok] <range> <address>");
  EXPECT_EQ(rows[1].options, "/Mark /Track");
  EXPECT_EQ(rows[0].arguments, "");
  const helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase({}, rows);
  const std::string& document = db.documents[0].second;

  struct Case {
    const char* name;
    std::vector<std::string> lines;  // consecutive lines of the page
  };
  std::vector<std::string> wide = {"  Arguments:     <value>"};
  // Lines of at most 76 characters; the continuation lines are indented
  // under the first word.
  std::string line = "  Options:      ";
  for (int i = 0; i < 20; ++i) {
    const std::string word = "/Option" + std::to_string(i);
    if (line.size() + 1 + word.size() > 76) {
      wide.push_back(line);
      line = std::string(16, ' ');
    }
    line += " " + word;
  }
  wide.push_back(line);
  const Case cases[] = {
      {"Data.dump", {"  Arguments:     <range>, <address> (or none)", "  Options:       /Mark /Track"}},
      {"Data.Up", {"  Arguments:     none"}},
      {"Data.Wide", wide},
      // A row without the two fields keeps the general text.
      {"Data.Old",
       {"  Arguments:     as the softkeys show them while the command is typed;",
        "                 options follow a \"/\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = PageOf(document, c.name);
    std::string block;
    for (const std::string& l : c.lines) block += l + "\n";
    EXPECT_NE((page + "\n").find(block), std::string::npos) << page;
    std::istringstream lines(page);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 76u) << l;
  }
}

}  // namespace
