// Builds the help container "help.kvn" from the message table.
//
//   kvn_mkhelp <message table> <output file>
//
// The table is checked first (keys, fields, one slot per placeholder, no
// repeated keys, every key found through the reader's hash table); the
// container is written to a temporary file beside the output and renamed
// over it, so a reader never sees a half-written container.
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

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: kvn_mkhelp <message table> <output file>");
  std::ifstream in(argv[1]);
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  std::vector<helpwriter::MessageRow> rows;
  std::string error;
  if (!helpwriter::ReadTable(in, rows, error)) return Fail(std::string(argv[1]) + ": " + error);
  if (!helpwriter::CheckHashing(rows, error)) return Fail(error);
  const std::string container = helpwriter::BuildMessageContainer(rows);
  std::size_t stated = 0;
  if (!StatedLength(container, stated) || stated != container.size())
    return Fail("the container's length field does not settle");

  const std::string output = argv[2];
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << container;
    out.close();
    if (!out) return Fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail("cannot rename " + temp + " to " + output);
  }
  return 0;
}
