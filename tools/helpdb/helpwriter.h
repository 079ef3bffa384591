// Writing the help container "help.kvn": the message table read from its
// source form, the error list made from it, and the container layout.
//
// Used by the program that builds "help.kvn" and by the tests that need
// containers of their own.  The reader is tools/helpdb.cpp; the hash tables
// that both sides use are in tools/helphash.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/helpdb/helpcontent.h"
#include "tools/helphash.h"

namespace helpwriter {

inline constexpr std::size_t kFieldMax = 254;
inline constexpr int kSlotCount = 10;

// One row of the message table.
struct MessageRow {
  std::string key;    // "#area_name", "##area_name"
  std::string topic;
  std::vector<int> slots;
  std::string text;
};

// One directory entry of a container with its data.
struct Entry {
  std::string name;   // "_error.txt"
  std::string data;   // the lines of the entry
  std::uint32_t count = 0;
  bool hasCount = true;  // entries of the system part carry a count
};

// The lookup key of a message key: the leading "#" and a second one become
// full stops, the rest upper case.
inline std::string LookupKey(std::string_view key) {
  std::string out(key);
  if (!out.empty() && out[0] == '#') {
    out[0] = '.';
    if (out.size() > 1 && out[1] == '#') out[1] = '.';
  }
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The number of placeholders of a text as the reader counts them: a "<"
// that is not the last character, is not followed by ">" and has a ">"
// after it; the text after a "<" without closing ">" is no placeholder.
inline int PlaceholderCount(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] != '>') {
      const std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;
      ++n;
      i = close;
    }
  }
  return n;
}

inline bool ValidKey(std::string_view key) {
  std::size_t i = 0;
  while (i < key.size() && i < 2 && key[i] == '#') ++i;
  if (i == 0 || i >= key.size()) return false;
  const char first = key[i];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
  for (; i < key.size(); ++i) {
    const char c = key[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return key.size() <= kFieldMax;
}

inline bool ValidField(std::string_view text) {
  if (text.size() > kFieldMax) return false;
  for (char c : text) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Reads the message table: lines of key, topic, slots ("-" or a comma list)
// and text separated by tabs; empty lines and lines beginning "//" are
// skipped.  False with a description of the first fault.
inline bool ReadTable(std::istream& in, std::vector<MessageRow>& rows, std::string& error) {
  std::string line;
  int number = 0;
  std::set<std::string> lookups;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with("//")) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::vector<std::string> f = SplitTabs(line);
    if (f.size() != 4) {
      error = where + "four tab-separated fields expected";
      return false;
    }
    MessageRow row{f[0], f[1], {}, f[3]};
    if (!ValidKey(row.key)) {
      error = where + "invalid message key";
      return false;
    }
    if (!ValidField(row.topic) || row.topic.empty() || !ValidField(row.text) || row.text.empty()) {
      error = where + "topic or text empty, too long or holding a double quote";
      return false;
    }
    if (f[2] != "-") {
      std::stringstream numbers(f[2]);
      std::string one;
      while (std::getline(numbers, one, ',')) {
        if (one.empty() || one.size() > 1 || one[0] < '0' || one[0] > '9') {
          error = where + "slot numbers 0 to 9 expected";
          return false;
        }
        row.slots.push_back(one[0] - '0');
      }
    }
    if (static_cast<int>(row.slots.size()) != PlaceholderCount(row.text)) {
      error = where + "one slot number per placeholder expected";
      return false;
    }
    if (!lookups.insert(LookupKey(row.key)).second) {
      error = where + "repeated message key " + row.key;
      return false;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

// The error-list line of a row.
inline std::string ErrorLine(const MessageRow& row, int document = 0) {
  std::string slots;
  for (std::size_t i = 0; i < row.slots.size(); ++i) {
    if (i) slots += ',';
    slots += std::to_string(row.slots[i]);
  }
  return "\"" + LookupKey(row.key) + "\",\"" + std::to_string(document) + "\",\"" + row.topic + "\",\"" + row.text +
         "\",\"" + slots + "\"\n";
}

// An entry without data.
inline Entry EmptyEntry(std::string name) {
  Entry e;
  e.name = std::move(name);
  return e;
}

// Checks that the reader finds every row: the lookup keys inserted in table
// order into the error list's hash table must all get a slot.  False with
// the first key that would be lost.
inline bool CheckHashing(const std::vector<MessageRow>& rows, std::string& error) {
  std::vector<std::int32_t> slots(kHelpErrorSlots, -1);
  std::vector<std::string> keys;
  for (const MessageRow& row : rows) {
    std::string key = LookupKey(row.key);
    bool found = false;
    const long slot = HLP_ProbeSlot(
        slots, HLP_ErrorHash(key), [&](std::int32_t r) { return keys[static_cast<std::size_t>(r)] == key; }, &found);
    if (slot < 0 || found) {
      error = "message key " + row.key + " cannot be stored in the hash table";
      return false;
    }
    slots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(keys.size());
    keys.push_back(std::move(key));
  }
  return true;
}

// The error-list entry of the rows.
inline Entry ErrorEntry(const std::vector<MessageRow>& rows) {
  Entry e{"_error.txt", {}, static_cast<std::uint32_t>(rows.size()), true};
  for (const MessageRow& row : rows) e.data += ErrorLine(row);
  return e;
}

// The whole container: the first line ("KVNHELP 1 <length> <N>"), the
// directory and the data of the entries in order.  The first line states
// the container's own length, which depends on the digits of the length and
// of the offsets: the header is laid out again until its size stays the same.
inline std::string BuildContainer(const std::vector<Entry>& entries) {
  std::size_t header = 0;
  std::string text;
  for (int pass = 0; pass < 16; ++pass) {
    std::size_t offset = header;
    std::string directory;
    for (const Entry& e : entries) {
      directory += e.name + " " + std::to_string(offset) + " " + std::to_string(e.data.size());
      if (e.hasCount) directory += " " + std::to_string(e.count);
      directory += "\n";
      offset += e.data.size();
    }
    // The length field counts the whole file, its own digits included.
    std::size_t length = offset;
    std::string first;
    for (int inner = 0; inner < 4; ++inner) {
      first = "KVNHELP 1 " + std::to_string(length) + " " + std::to_string(entries.size()) + "\n";
      const std::size_t total = first.size() + directory.size() + (offset - header);
      if (total == length) break;
      length = total;
    }
    text = first + directory;
    if (text.size() == header) break;
    header = text.size();
  }
  for (const Entry& e : entries) text += e.data;
  return text;
}

// ---- The help documents ---------------------------------------------------------

// One row of the program's command tables as kvn_helptables writes it.
struct CommandRow {
  int level = 0;
  std::string name;       // "Data.dump"
  std::string kind;       // "command", "group", "prefix"
  std::string helpKey;    // "emu:d." (empty: none)
  std::string prompt;     // the device's prompt, "B::"
  std::string shortName;  // the keyword's spellings (empty: none)
  std::string longName;
  // What the softkeys offer after a command's name, words separated by
  // blanks (empty: not known): argument prompts ("<address>"), keywords,
  // "%<format>" and "[ok]" (the command may end there); the options
  // ("/Mark").
  std::string arguments;
  std::string options;
};

// Reads the command table: lines of level, name, kind, help key, prompt,
// short and long spelling, and optionally arguments and options, separated
// by tabs ("-" for an empty field).
inline bool ReadCommandTable(std::istream& in, std::vector<CommandRow>& rows, std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitTabs(line);
    auto fail = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (f.size() != 7 && f.size() != 9) return fail("seven or nine tab-separated fields expected");
    CommandRow row;
    if (f[0].empty() || f[0].size() > 2 || f[0].find_first_not_of("0123456789") != std::string::npos)
      return fail("level expected");
    row.level = std::stoi(f[0]);
    auto field = [](const std::string& t) { return t == "-" ? std::string() : t; };
    row.name = f[1];
    row.kind = f[2];
    row.helpKey = field(f[3]);
    row.prompt = field(f[4]);
    row.shortName = field(f[5]);
    row.longName = field(f[6]);
    if (f.size() == 9) {
      row.arguments = field(f[7]);
      row.options = field(f[8]);
    }
    for (const std::string* t : {&row.name, &row.helpKey, &row.prompt, &row.arguments, &row.options})
      if (!ValidField(*t)) return fail("field too long or holding a double quote");
    if (row.name.empty()) return fail("name expected");
    if (row.kind != "command" && row.kind != "group" && row.kind != "prefix") return fail("unknown kind");
    if (!rows.empty() ? row.level > rows.back().level + 1 : row.level != 0) return fail("level out of order");
    rows.push_back(std::move(row));
  }
  return true;
}

// The abbreviation of a dotted name: what is left without its lower-case
// letters ("Data.dump" gives "D.", the group and its default command).
inline std::string Abbreviation(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') continue;
    out += c == ':' ? '.' : c;
  }
  return out;
}

// The links-list key of a help key: upper case, "-" and ":" as full stops.
inline std::string LinkKey(std::string_view helpKey) {
  std::string out(helpKey);
  for (char& c : out) {
    if (c == '-' || c == ':') c = '.';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The area of a message key: the word between its "#" signs and the first
// "_" ("#FILE_ERRNFD" is of area FILE).
inline std::string MessageArea(std::string_view key) {
  std::size_t start = key.find_first_not_of('#');
  if (start == std::string_view::npos) return {};
  const std::size_t end = key.find('_', start);
  return std::string(key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The help database with its documents: the container and the text of each
// document (file name, text).  Documents are plain texts in the help
// directory; a topic is the number of the line where its page begins.
struct HelpDatabase {
  std::string container;
  std::vector<std::pair<std::string, std::string>> documents;
};

inline constexpr const char* kCommandDocument = "kvncmds.txt";
inline constexpr const char* kMessageDocument = "kvnmsgs.txt";

namespace detail {

inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The text of a command's arguments: the prompts and keywords that may
// follow its name, and whether it may end there.
inline std::string ArgumentText(const std::string& arguments) {
  std::string out;
  bool none = false;
  for (const std::string& w : Words(arguments)) {
    if (w == "[ok]") {
      none = true;
      continue;
    }
    if (!out.empty()) out += ", ";
    out += w;
  }
  if (out.empty()) return "none";
  return none ? out + " (or none)" : out;
}

// Lines of a field: the words after the label, wrapped before column 76.
inline std::vector<std::string> Wrapped(const std::string& label, const std::string& text) {
  std::vector<std::string> lines;
  const std::string indent(label.size(), ' ');
  std::string line = label;
  bool first = true;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    if (!first && line.size() + 1 + w.size() > 76) {
      lines.push_back(line);
      line = indent;
      first = true;
    }
    if (!first) line += ' ';
    line += w;
    first = false;
  }
  lines.push_back(line);
  return lines;
}

inline std::string Quoted(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ',';
    out += '"' + f.substr(0, kFieldMax) + '"';
  }
  return out + "\n";
}

// A document under construction: its lines, counted from 1.
struct Document {
  std::string text;
  int lines = 0;
  void Line(const std::string& line = {}) {
    text += line + "\n";
    ++lines;
  }
  int Next() const { return lines + 1; }
};

// The search-text line of a place: the place in 10 columns, the type
// letter, a blank and the text.
inline std::string SearchLine(int place, char type, const std::string& text) {
  std::string line = std::to_string(place);
  line.resize(10, ' ');
  line += type;
  line += ' ';
  return line + text + "\n";
}

}  // namespace detail

// Builds the database of the message table and the command table: the
// error list (each message pointing at its page), the content tree, the
// index, the file list, the links of the commands' help keys, and the
// search texts of the two documents.
inline HelpDatabase BuildHelpDatabase(const std::vector<MessageRow>& messages, const std::vector<CommandRow>& commands,
                                      const HelpContent& written, const std::string& date = "20260101") {
  (void)written;
  using detail::Quoted;
  detail::Document cmd, msg;
  std::string content, index, links, cmdSearch, msgSearch;
  std::uint32_t contentCount = 0, indexCount = 0, linkCount = 0;
  // A help key that a group shares with its default command leads to the
  // command's page: of the rows of one key the deepest gives its link.
  struct Link {
    std::string key;
    int level;
    int document;
    int topic;
    std::string value;
  };
  std::vector<Link> linkRows;
  auto addLink = [&](const std::string& key, int level, int document, int topic, const std::string& value) {
    if (key.empty() || !ValidField(key)) return;
    for (Link& l : linkRows) {
      if (l.key != key) continue;
      if (level > l.level) l = Link{key, level, document, topic, value};
      return;
    }
    linkRows.push_back(Link{key, level, document, topic, value});
  };

  // The command reference: a page per command, group and prefix.
  cmd.Line("Command reference of kvnview");
  cmd.Line("");
  cmd.Line("A page per command, built from the program's command tables. Capitals");
  cmd.Line("of a name are its abbreviation; a group's commands follow it.");
  content += Quoted({"0", "0", "1", "Command reference", "", "", "1"});
  ++contentCount;
  std::vector<std::string> groups;  // the enclosing groups of the current row
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const CommandRow& c = commands[i];
    groups.resize(static_cast<std::size_t>(c.level));
    const int topic = cmd.Next() + 1;
    cmd.Line("");
    cmd.Line(c.name);
    cmd.Line(std::string(c.name.size(), '-'));
    const std::string kindText = c.kind == "group" ? "command group" : c.kind == "prefix" ? "window prefix" : "command";
    cmd.Line("  Kind:          " + kindText);
    cmd.Line("  Full name:     " + c.name);
    cmd.Line("  Abbreviation:  " + Abbreviation(c.name));
    std::string spelling = c.longName.empty() ? c.shortName : c.shortName + " or " + c.longName;
    if (!spelling.empty()) cmd.Line("  Keyword:       " + spelling);
    cmd.Line("  Group:         " + (groups.empty() ? std::string("(top level)") : groups.back()));
    if (!c.prompt.empty()) cmd.Line("  Device:        " + c.prompt);
    if (!c.helpKey.empty()) cmd.Line("  Help key:      " + c.helpKey);
    std::vector<std::string> members;
    for (std::size_t j = i + 1; j < commands.size() && commands[j].level > c.level; ++j)
      if (commands[j].level == c.level + 1) members.push_back(commands[j].name + " (" + commands[j].kind + ")");
    if (c.kind == "group") {
      cmd.Line("  Arguments:     a command of the group after a full stop; without one");
      cmd.Line("                 the group's first command runs");
      cmd.Line("  Commands:");
      for (const std::string& m : members) cmd.Line("    " + m);
    } else if (c.kind == "prefix") {
      cmd.Line("  Arguments:     a command whose window it places or prints");
    } else {
      if (c.arguments.empty()) {
        cmd.Line("  Arguments:     as the softkeys show them while the command is typed;");
        cmd.Line("                 options follow a \"/\"");
      } else {
        for (const std::string& l : detail::Wrapped("  Arguments:     ", detail::ArgumentText(c.arguments)))
          cmd.Line(l);
      }
      if (!c.options.empty())
        for (const std::string& l : detail::Wrapped("  Options:       ", c.options)) cmd.Line(l);
    }
    const std::string title = c.name;
    content += Quoted({std::to_string(c.level + 1), "0", std::to_string(topic), title, "", "", std::to_string(i + 2)});
    ++contentCount;
    index += Quoted({c.name, Abbreviation(c.name), c.kind == "group" ? "command !" : "command", std::to_string(topic), "",
                     "0"});
    ++indexCount;
    const std::string value = c.name + ": " + kindText;
    if (!c.helpKey.empty()) addLink(LinkKey(c.helpKey), c.level, 0, topic, value);
    addLink("." + Abbreviation(c.name), c.level, 0, topic, value);
    cmdSearch += detail::SearchLine(topic, 'H', c.name + " " + kindText);
    if (c.kind == "group") groups.push_back(c.name);
  }

  // The messages: a page per key, grouped by area.
  msg.Line("Messages of kvnview");
  msg.Line("");
  msg.Line("A page per message key: the key and its text. <...> in a text stands for");
  msg.Line("what the message names when it is shown.");
  content += Quoted({"0", "1", "1", "Messages", "", "", std::to_string(commands.size() + 2)});
  ++contentCount;
  std::vector<const MessageRow*> sorted;
  for (const MessageRow& m : messages) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const MessageRow* a, const MessageRow* b) {
    return MessageArea(a->key) < MessageArea(b->key);
  });
  std::vector<std::pair<std::string, int>> topics;  // lookup key, topic
  std::string area = "\x01";
  int number = static_cast<int>(commands.size()) + 3;
  for (const MessageRow* m : sorted) {
    if (MessageArea(m->key) != area) {
      area = MessageArea(m->key);
      content += Quoted({"1", "1", std::to_string(msg.Next() + 1), "Messages " + area, "", "", std::to_string(number++)});
      ++contentCount;
    }
    const int topic = msg.Next() + 1;
    msg.Line("");
    msg.Line(m->key);
    msg.Line(std::string(m->key.size(), '-'));
    msg.Line("  Text:   " + m->text);
    msg.Line("  Area:   " + area);
    msg.Line("  Topic:  " + m->topic);
    content += Quoted({"2", "1", std::to_string(topic), m->key, "", "", std::to_string(number++)});
    ++contentCount;
    index += Quoted({m->key, m->text, "message", std::to_string(topic), "", "1"});
    ++indexCount;
    msgSearch += detail::SearchLine(topic, 'T', m->key + " " + m->text);
    topics.emplace_back(LookupKey(m->key), topic);
  }

  // The links in the order of the tables; a key the reader's hash table
  // cannot hold is left out.
  std::vector<std::int32_t> linkSlots(kHelpLinkSlots, -1);
  std::vector<std::string> linkKeys;
  for (const Link& l : linkRows) {
    bool found = false;
    const long slot = HLP_ProbeSlot(
        linkSlots, HLP_LinkHash(l.key), [&](std::int32_t r) { return linkKeys[static_cast<std::size_t>(r)] == l.key; },
        &found);
    if (slot < 0 || found) continue;
    linkSlots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(linkKeys.size());
    linkKeys.push_back(l.key);
    links += Quoted({l.key, std::to_string(l.document), std::to_string(l.topic), l.value});
    ++linkCount;
  }

  // The error list keeps the table's order; each line names its page.
  Entry errors{"_error.txt", {}, static_cast<std::uint32_t>(messages.size()), true};
  for (const MessageRow& row : messages) {
    int topic = 1;
    for (const auto& [key, at] : topics)
      if (key == LookupKey(row.key)) topic = at;
    MessageRow copy = row;
    copy.topic = std::to_string(topic);
    errors.data += ErrorLine(copy, 1);
  }
  auto fileLine = [&](const std::string& file, const std::string& title, const detail::Document& d) {
    return Quoted({file, title, "", "", "0", std::to_string(d.text.size()), date, std::to_string(d.lines / 60 + 1)});
  };
  std::vector<Entry> entries;
  entries.push_back(std::move(errors));
  entries.push_back(Entry{"_dir.txt", content, contentCount, true});
  entries.push_back(Entry{"_index.txt", index, indexCount, true});
  entries.push_back(Entry{"_filelist.txt",
                          fileLine(kCommandDocument, "Command reference", cmd) +
                              fileLine(kMessageDocument, "Messages", msg),
                          2, true});
  entries.push_back(Entry{"_links.txt", links, linkCount, true});
  entries.push_back(Entry{"end.sys", "", 0, true});
  entries.push_back(Entry{"kvncmds.txt", cmdSearch, 0, false});
  entries.push_back(Entry{"kvnmsgs.txt", msgSearch, 0, false});
  HelpDatabase db;
  db.container = BuildContainer(entries);
  db.documents = {{kCommandDocument, cmd.text}, {kMessageDocument, msg.text}};
  return db;
}

inline HelpDatabase BuildHelpDatabase(const std::vector<MessageRow>& messages, const std::vector<CommandRow>& commands,
                                      const std::string& date = "20260101") {
  return BuildHelpDatabase(messages, commands, HelpContent{}, date);
}

// The standard container of the message table: the error list and empty
// content, index, file and links lists.
inline std::string BuildMessageContainer(const std::vector<MessageRow>& rows) {
  std::vector<Entry> entries;
  entries.push_back(ErrorEntry(rows));
  entries.push_back(EmptyEntry("_dir.txt"));
  entries.push_back(EmptyEntry("_index.txt"));
  entries.push_back(EmptyEntry("_filelist.txt"));
  entries.push_back(EmptyEntry("_links.txt"));
  return BuildContainer(entries);
}

}  // namespace helpwriter
