// What the written help content must name and must cover: every block's
// key is a key of the command tables, the message table, the window keys or
// a task, once; and the required set (every command group, the commands the
// menu file, README.md and the example's start-up script name, the softkeys
// of the default screen, the messages of the main road) has text.
#pragma once

#include <algorithm>
#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/helpdb/helpcontent.h"
#include "tools/helpdb/helpwriter.h"

namespace helpwriter {

namespace required_detail {

inline std::string Upper(std::string_view t) { return UpperText(t); }

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The last component of a dotted name ("Elf" of "Data.LOAD.Elf").
inline std::string LastComponent(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The rows one level below row i.
inline std::vector<std::size_t> Children(const std::vector<CommandRow>& rows, std::size_t i) {
  std::vector<std::size_t> out;
  for (std::size_t j = i + 1; j < rows.size() && rows[j].level > rows[i].level; ++j)
    if (rows[j].level == rows[i].level + 1) out.push_back(j);
  return out;
}

inline bool WordSelects(const CommandRow& row, const std::string& word) {
  const std::string w = Upper(word);
  return (!row.shortName.empty() && Upper(row.shortName) == w) || (!row.longName.empty() && Upper(row.longName) == w) ||
         Upper(LastComponent(row.name)) == w;
}

}  // namespace required_detail

// The row that a typed command names (its first word, in the debugger's
// tables, then the host's), as deep as its words lead; `whole` tells
// whether every word selected a row.  -1 when the first word selects none.
inline int ResolveCommand(const std::vector<CommandRow>& rows, std::string_view text, bool* whole = nullptr) {
  using namespace required_detail;
  std::string first(text.substr(0, text.find_first_of(" \t")));
  std::vector<std::string> words;
  std::stringstream in(first);
  for (std::string w; std::getline(in, w, '.');) words.push_back(w);
  if (whole) *whole = false;
  if (words.empty() || words[0].empty()) return -1;
  for (const char* prompt : {"B::", "::"}) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].level != 0 || rows[i].prompt != prompt || !WordSelects(rows[i], words[0])) continue;
      std::size_t at = i;
      std::size_t used = 1;
      for (; used < words.size(); ++used) {
        bool found = false;
        for (std::size_t c : Children(rows, at)) {
          if (WordSelects(rows[c], words[used])) {
            at = c;
            found = true;
            break;
          }
        }
        if (!found) break;
      }
      if (whole) *whole = used == words.size();
      return static_cast<int>(at);
    }
  }
  return -1;
}

// ---- The required set ----------------------------------------------------------------

// The parts of the required set.
inline const std::vector<std::string>& RequiredParts() {
  static const std::vector<std::string> parts = {"groups", "menu", "softkeys", "readme", "script", "messages"};
  return parts;
}

struct RequiredItem {
  std::string part;    // one of RequiredParts()
  std::string source;  // "kvn.men:31"
  std::string text;    // what named it ("Data.LOAD.Elf *", "##sym_notfnd")
  int row = -1;        // the command row; -1 for a message
  std::string message; // the message key
};

// The command texts of a menu file: the last quoted text of each MENUITEM
// and TOOLITEM line, with its line number.
inline std::vector<std::pair<int, std::string>> MenuCommands(std::istream& in) {
  std::vector<std::pair<int, std::string>> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const std::string_view body = std::string_view(line).substr(start);
    if (!body.starts_with("MENUITEM") && !body.starts_with("TOOLITEM")) continue;
    const std::size_t close = line.rfind('"');
    if (close == std::string::npos || close == 0) continue;
    const std::size_t open = line.rfind('"', close - 1);
    if (open == std::string::npos) continue;
    out.emplace_back(number, line.substr(open + 1, close - open - 1));
  }
  return out;
}

// The command lines of a script: every line that is not empty or a comment.
inline std::vector<std::pair<int, std::string>> ScriptCommands(std::istream& in) {
  std::vector<std::pair<int, std::string>> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == ';' || line.compare(start, 2, "//") == 0) continue;
    out.emplace_back(number, line.substr(start));
  }
  return out;
}

// The texts of a README that may be commands: the spans in backquotes, and
// the dotted words of the prose that hold a capital ("SIM.LOAD").
inline std::vector<std::pair<int, std::string>> ReadmeCommands(std::istream& in) {
  std::vector<std::pair<int, std::string>> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string prose;
    bool quoted = false;
    std::string span;
    for (char c : line) {
      if (c == '`') {
        if (quoted && !span.empty()) out.emplace_back(number, span);
        span.clear();
        quoted = !quoted;
      } else if (quoted) {
        span += c;
      } else {
        prose += c;
      }
    }
    std::string word;
    auto flush = [&]() {
      while (!word.empty() && word.back() == '.') word.pop_back();
      const bool capital = std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      if (word.size() > 2 && required_detail::IsLetter(word[0]) && capital && word.find('.') != std::string::npos)
        out.emplace_back(number, word);
      word.clear();
    };
    for (char c : prose) {
      if (required_detail::IsLetter(c) || c == '.' || (c >= '0' && c <= '9'))
        word += c;
      else
        flush();
    }
    flush();
  }
  return out;
}

// The sources of the required set besides the command tables.
struct RequiredSources {
  std::string menuName, readmeName, scriptName, listName;
  std::vector<std::pair<int, std::string>> menu, readme, script;
  std::vector<std::pair<int, std::string>> softkeys, messages;  // of the list of tools/helpdb
  std::vector<std::string> notes;                              // what could not be resolved
};

// Reads the list of softkeys and messages ("softkey <name>", "message
// <key>").  False with "file:line: what".
inline bool ReadRequiredList(std::istream& in, const std::string& file, RequiredSources& sources, std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind, item, extra;
    if (!(words >> kind) || kind[0] == ';') continue;
    if (!(words >> item) || (words >> extra) || (kind != "softkey" && kind != "message")) {
      error = file + ":" + std::to_string(number) + ": softkey <name> or message <key> expected";
      return false;
    }
    (kind == "softkey" ? sources.softkeys : sources.messages).emplace_back(number, item);
  }
  return true;
}

// The required set.  Texts that name no command are left out with a note
// (script words such as ENDDO, prose of the README); a softkey or message
// of the list that names nothing fails, with "file:line: what".
inline bool RequiredSet(const std::vector<CommandRow>& commands, const std::vector<MessageRow>& messages,
                        RequiredSources& sources, std::vector<RequiredItem>& items, std::string& error) {
  std::set<std::string> added;
  auto add = [&](const std::string& part, const std::string& source, const std::string& text, int row) {
    if (!added.insert(part + "\t" + std::to_string(row)).second) return;
    items.push_back(RequiredItem{part, source, text, row, {}});
  };
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i].kind == "group") add("groups", commands[i].prompt, commands[i].name, static_cast<int>(i));
  struct Source {
    const char* part;
    const std::string* name;
    const std::vector<std::pair<int, std::string>>* lines;
    bool partial;  // a text whose words lead only part of the way names the row reached
  };
  const Source list[] = {{"menu", &sources.menuName, &sources.menu, true},
                         {"readme", &sources.readmeName, &sources.readme, false},
                         {"script", &sources.scriptName, &sources.script, false}};
  for (const Source& s : list) {
    for (const auto& [line, text] : *s.lines) {
      bool whole = false;
      const int row = ResolveCommand(commands, text, &whole);
      const std::string where = *s.name + ":" + std::to_string(line);
      if (row < 0 || (!whole && !s.partial)) {
        if (s.partial || row >= 0) sources.notes.push_back(where + ": " + text + " names no command");
        continue;
      }
      if (!whole) sources.notes.push_back(where + ": " + text + " leads to " + commands[static_cast<std::size_t>(row)].name);
      add(s.part, where, text, row);
    }
  }
  for (const auto& [line, name] : sources.softkeys) {
    int row = -1;
    for (std::size_t i = 0; i < commands.size() && row < 0; ++i)
      if (commands[i].level == 0 && commands[i].prompt == "B::" && commands[i].name == name) row = static_cast<int>(i);
    if (row < 0) {
      error = sources.listName + ":" + std::to_string(line) + ": softkey " + name + " names no row of B::";
      return false;
    }
    add("softkeys", sources.listName + ":" + std::to_string(line), name, row);
  }
  std::set<std::string> keys;
  for (const MessageRow& m : messages) keys.insert(LookupKey(m.key));
  for (const auto& [line, key] : sources.messages) {
    if (!keys.count(LookupKey(key))) {
      error = sources.listName + ":" + std::to_string(line) + ": message " + key + " is not in the message table";
      return false;
    }
    if (!added.insert("messages\t" + LookupKey(key)).second) continue;
    items.push_back(RequiredItem{"messages", sources.listName + ":" + std::to_string(line), key, -1, key});
  }
  return true;
}

// How a block for the row is written: "[key]", or "[key Name]" where rows of
// other names carry the same key.
inline std::string BlockLine(const std::vector<CommandRow>& commands, const CommandRow& row) {
  if (row.helpKey.empty()) return "(no help key)";
  for (const CommandRow& c : commands)
    if (c.name != row.name && !c.helpKey.empty() && LinkKey(c.helpKey) == LinkKey(row.helpKey))
      return "[" + row.helpKey + " " + row.name + "]";
  return "[" + row.helpKey + "]";
}

// What a required item lacks: "" when its text is complete, else what is
// missing ("no block", "no do line").
inline std::string RequiredLack(const ContentIndex& index, const std::vector<CommandRow>& commands,
                                const RequiredItem& item) {
  if (item.row >= 0) {
    const CommandRow& row = commands[static_cast<std::size_t>(item.row)];
    if (row.helpKey.empty()) return "no help key";
    const HelpBlock* b = index.ForCommand(row);
    if (!b) return "no block";
    if (b->desc.empty()) return "no desc";
    return {};
  }
  const HelpBlock* b = index.ForMessage(item.message);
  if (!b) return "no block";
  if (b->desc.empty()) return "no desc";
  if (b->todo.empty()) return "no do line";
  return {};
}

// The enforcement: which parts must be complete, the others checked only
// where a block exists ("filled": a block of a required item must be
// complete).  Parsed from "filled", "all", "none" or a comma list of parts.
struct RequiredLevel {
  bool none = false;
  std::set<std::string> whole;  // parts where a missing block fails too
};

inline bool ParseRequiredLevel(std::string_view text, RequiredLevel& level, std::string& error) {
  level = RequiredLevel{};
  if (text == "none") {
    level.none = true;
    return true;
  }
  if (text == "filled" || text.empty()) return true;
  if (text == "all") {
    level.whole.insert(RequiredParts().begin(), RequiredParts().end());
    return true;
  }
  std::stringstream in{std::string(text)};
  for (std::string part; std::getline(in, part, ',');) {
    if (std::find(RequiredParts().begin(), RequiredParts().end(), part) == RequiredParts().end()) {
      error = "unknown part " + part + " (filled, all, none or a comma list of groups, menu, softkeys, readme, "
              "script, messages)";
      return false;
    }
    level.whole.insert(part);
  }
  return true;
}

// The lines that --missing prints, one per item that lacks text, grouped by
// part: "menu  [emu:b.s]  Break.Set  B::  no block  kvn.men:29".
inline std::vector<std::string> MissingLines(const ContentIndex& index, const std::vector<CommandRow>& commands,
                                             const std::vector<RequiredItem>& items) {
  std::vector<std::string> out;
  for (const std::string& part : RequiredParts()) {
    for (const RequiredItem& item : items) {
      if (item.part != part) continue;
      const std::string lack = RequiredLack(index, commands, item);
      if (lack.empty()) continue;
      if (item.row >= 0) {
        const CommandRow& row = commands[static_cast<std::size_t>(item.row)];
        out.push_back(part + "\t" + BlockLine(commands, row) + "\t" + row.name + "\t" + row.prompt + "\t" + lack + "\t" +
                      item.source);
      } else {
        out.push_back(part + "\t[" + item.message + "]\t" + lack + "\t" + item.source);
      }
    }
  }
  return out;
}

// The check of the build: false with the faults of the enforced parts.
inline bool CheckRequired(const ContentIndex& index, const std::vector<CommandRow>& commands,
                          const std::vector<RequiredItem>& items, const RequiredLevel& level, std::string& error) {
  if (level.none) return true;
  std::string faults;
  int count = 0;
  for (const RequiredItem& item : items) {
    const std::string lack = RequiredLack(index, commands, item);
    if (lack.empty() || lack == "no help key") continue;
    if (lack == "no block" && !level.whole.count(item.part)) continue;
    if (++count <= 20) {
      const std::string what =
          item.row >= 0 ? BlockLine(commands, commands[static_cast<std::size_t>(item.row)]) + " " +
                              commands[static_cast<std::size_t>(item.row)].name
                        : "[" + item.message + "]";
      faults += "\n  " + item.part + ": " + what + ": " + lack + " (" + item.source + ")";
    }
  }
  if (count == 0) return true;
  error = std::to_string(count) + " required help texts missing or incomplete:" + faults;
  if (count > 20) error += "\n  ...";
  return false;
}

}  // namespace helpwriter
