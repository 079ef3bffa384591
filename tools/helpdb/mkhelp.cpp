// Builds the help container "help.kvn" from the message table, and with the
// program's command tables (as kvn_helptables writes them) the documents of
// the help directory: a page per command and per message, with the content
// tree, the index, the links of the help keys and the search texts.  The
// written help content (sys/help/*.hlp) gives the pages their text.
//
//   kvn_mkhelp [options] <message table> <output file> [<command table> <help directory>]
//
// Options (with a command table):
//   --content <file>      a help content file (any number, read in the order given)
//   --words <file>        the task words of the index and of Find
//   --window-keys <file>  the help keys the program's windows set, one a line
//   --required <file>     the softkeys and messages the help must describe
//   --menu <file>, --readme <file>, --script <file>
//                         the menu file, README and start-up script whose
//                         commands the help must describe
//   --require <level>     how much of the required set must be there:
//                         filled (default: the blocks there must be complete),
//                         all, none, or a comma list of the parts that must be
//                         whole (groups, menu, softkeys, readme, script, messages)
//   --missing             print the required items without text and the
//                         window keys without a page, and write nothing
//
// The tables are checked first (keys, fields, one slot per placeholder, no
// repeated keys, every key found through the reader's hash table), then the
// content (each block's key names a command, message, window or task, once;
// fields, quotes, tabs and lengths, with the file and line at fault); each
// file is written to a temporary file beside it and renamed over it, so a
// reader never sees a half-written one.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/helpdb/helpcontent.h"
#include "tools/helpdb/helprequired.h"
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

namespace {

// The file's name without its directories, for the places in messages.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::pair<int, std::string>> ReadLines(
    const std::string& path, std::vector<std::pair<int, std::string>> (*read)(std::istream&), bool& ok) {
  std::ifstream in(path);
  if (!in) {
    ok = false;
    return {};
  }
  return read(in);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional, contentFiles;
  std::string windowKeys, words, requiredList, level = "filled";
  helpwriter::RequiredSources sources;
  std::string menu, readme, script;
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string file;
    if (a == "--missing") {
      missing = true;
    } else if (a == "--content") {
      if (!value(file)) return Fail("--content needs a file");
      contentFiles.push_back(file);
    } else if (a == "--words") {
      if (!value(words)) return Fail("--words needs a file");
    } else if (a == "--window-keys") {
      if (!value(windowKeys)) return Fail("--window-keys needs a file");
    } else if (a == "--required") {
      if (!value(requiredList)) return Fail("--required needs a file");
    } else if (a == "--menu") {
      if (!value(menu)) return Fail("--menu needs a file");
    } else if (a == "--readme") {
      if (!value(readme)) return Fail("--readme needs a file");
    } else if (a == "--script") {
      if (!value(script)) return Fail("--script needs a file");
    } else if (a == "--require") {
      if (!value(level)) return Fail("--require needs a level");
    } else if (a.starts_with("--")) {
      return Fail("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 && positional.size() != 4)
    return Fail("usage: kvn_mkhelp [options] <message table> <output file> [<command table> <help directory>]");
  std::ifstream in(positional[0]);
  if (!in) return Fail("cannot read " + positional[0]);
  std::vector<helpwriter::MessageRow> rows;
  std::string error;
  if (!helpwriter::ReadTable(in, rows, error)) return Fail(positional[0] + ": " + error);
  if (!helpwriter::CheckHashing(rows, error)) return Fail(error);
  std::string container;
  if (positional.size() == 4) {
    std::ifstream table(positional[2]);
    if (!table) return Fail("cannot read " + positional[2]);
    std::vector<helpwriter::CommandRow> commands;
    if (!helpwriter::ReadCommandTable(table, commands, error)) return Fail(positional[2] + ": " + error);
    helpwriter::HelpContent content;
    for (const std::string& f : contentFiles) {
      std::ifstream text(f);
      if (!text) return Fail("cannot read " + f);
      if (!helpwriter::ReadHelpContent(text, BaseName(f), content.blocks, error)) return Fail(error);
    }
    if (!words.empty()) {
      std::ifstream text(words);
      if (!text) return Fail("cannot read " + words);
      if (!helpwriter::ReadTaskWords(text, BaseName(words), content.words, error)) return Fail(error);
    }
    if (!windowKeys.empty()) {
      std::ifstream keys(windowKeys);
      if (!keys) return Fail("cannot read " + windowKeys);
      helpwriter::ReadWindowKeys(keys, content.windowKeys);
    }
    helpwriter::ContentIndex index;
    if (!helpwriter::IndexContent(content, rows, commands, index, error)) return Fail(error);
    helpwriter::RequiredLevel required;
    if (!helpwriter::ParseRequiredLevel(level, required, error)) return Fail("--require: " + error);
    if (!requiredList.empty()) {
      std::ifstream list(requiredList);
      if (!list) return Fail("cannot read " + requiredList);
      sources.listName = BaseName(requiredList);
      if (!helpwriter::ReadRequiredList(list, sources.listName, sources, error)) return Fail(error);
    }
    bool ok = true;
    if (!menu.empty()) sources.menu = ReadLines(menu, &helpwriter::MenuCommands, ok), sources.menuName = BaseName(menu);
    if (!readme.empty())
      sources.readme = ReadLines(readme, &helpwriter::ReadmeCommands, ok), sources.readmeName = BaseName(readme);
    if (!script.empty())
      sources.script = ReadLines(script, &helpwriter::ScriptCommands, ok), sources.scriptName = BaseName(script);
    if (!ok) return Fail("cannot read the menu file, README or script");
    std::vector<helpwriter::RequiredItem> items;
    if (!helpwriter::RequiredSet(commands, rows, sources, items, error)) return Fail(error);
    if (missing) {
      const std::vector<std::string> lines = helpwriter::MissingLines(index, commands, items);
      std::cout << "; " << lines.size() << " of " << items.size() << " required help texts missing or incomplete\n";
      for (const std::string& l : lines) std::cout << l << "\n";
      int windows = 0;
      for (const std::string& key : content.windowKeys) {
        bool command = false;
        for (const helpwriter::CommandRow& c : commands)
          if (!c.helpKey.empty() && helpwriter::LinkKey(c.helpKey) == helpwriter::LinkKey(key)) command = true;
        if (command || index.ForWindow(key)) continue;
        std::cout << "windows\t[" << key << "]\tno block\n";
        ++windows;
      }
      if (windows) std::cout << "; " << windows << " window keys without a page\n";
      for (const helpwriter::HelpBlock::Ref& r : index.unknownTasks)
        std::cout << "tasks\t[" << r.name << "]\tno block\t" << r.where << "\n";
      for (const std::string& n : sources.notes) std::cout << "; note: " << n << "\n";
      return 0;
    }
    if (!helpwriter::CheckRequired(index, commands, items, required, error)) return Fail(error);
    helpwriter::HelpDatabase db = helpwriter::BuildHelpDatabase(rows, commands, content);
    for (const auto& [name, text] : db.documents)
      if (!WriteFile(positional[3] + "/" + name, text, error)) return Fail(error);
    container = std::move(db.container);
  } else {
    container = helpwriter::BuildMessageContainer(rows);
  }
  std::size_t stated = 0;
  if (!StatedLength(container, stated) || stated != container.size())
    return Fail("the container's length field does not settle");
  if (!WriteFile(positional[1], container, error)) return Fail(error);
  return 0;
}
