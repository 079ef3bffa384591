// Builds the help container "help.kvn" from the message table, and with the
// program's command tables (as kvn_helptables writes them) the documents of
// the help directory: a page per command and per message, with the content
// tree, the index, the links of the help keys and the search texts.
//
//   kvn_mkhelp <message table> <output file> [<command table> <help directory>]
//
// The tables are checked first (keys, fields, one slot per placeholder, no
// repeated keys, every key found through the reader's hash table); each file
// is written to a temporary file beside it and renamed over it, so a reader
// never sees a half-written one.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/helpdb/helpwriter.h"

namespace {

int Fail(const std::string& text) {
  std::cerr << "kvn_mkhelp: " << text << "\n";
  return 1;
}

// The length stated by the first line of a container.
bool StatedLength(const std::string& container, std::size_t& length) {
  std::istringstream first(container.substr(0, container.find('\n')));
  std::string word, number;
  std::size_t stated = 0;
  if (!(first >> word >> number >> stated)) return false;
  length = stated;
  return true;
}

}  // namespace

// Writes the text to the file by a temporary file beside it.
bool WriteFile(const std::string& output, const std::string& text, std::string& error) {
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot rename " + temp + " to " + output;
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5)
    return Fail("usage: kvn_mkhelp <message table> <output file> [<command table> <help directory>]");
  std::ifstream in(argv[1]);
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  std::vector<helpwriter::MessageRow> rows;
  std::string error;
  if (!helpwriter::ReadTable(in, rows, error)) return Fail(std::string(argv[1]) + ": " + error);
  if (!helpwriter::CheckHashing(rows, error)) return Fail(error);
  std::string container;
  if (argc == 5) {
    std::ifstream table(argv[3]);
    if (!table) return Fail(std::string("cannot read ") + argv[3]);
    std::vector<helpwriter::CommandRow> commands;
    if (!helpwriter::ReadCommandTable(table, commands, error)) return Fail(std::string(argv[3]) + ": " + error);
    helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase(rows, commands);
    for (const auto& [name, text] : db.documents)
      if (!WriteFile(std::string(argv[4]) + "/" + name, text, error)) return Fail(error);
    container = std::move(db.container);
  } else {
    container = helpwriter::BuildMessageContainer(rows);
  }
  std::size_t stated = 0;
  if (!StatedLength(container, stated) || stated != container.size())
    return Fail("the container's length field does not settle");
  if (!WriteFile(argv[2], container, error)) return Fail(error);
  return 0;
}
