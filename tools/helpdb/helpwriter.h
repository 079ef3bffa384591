// Writing the help container "help.kvn": the message table read from its
// source form, the error list made from it, and the container layout.
//
// Used by the program that builds "help.kvn" and by the tests that need
// containers of their own.  The reader is tools/helpdb.cpp; the hash tables
// that both sides use are in tools/helphash.h.
#pragma once

#include <algorithm>
#include <map>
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

inline std::string UpperText(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The blocks of the content by what they describe, built with the checks of
// their keys and references.
struct ContentIndex {
  std::map<std::string, const HelpBlock*> commands;  // LinkKey, or LinkKey + "\t" + upper name
  std::map<std::string, const HelpBlock*> messages;  // LookupKey
  std::map<std::string, const HelpBlock*> windows;   // LinkKey of a window key that is no command's
  std::vector<const HelpBlock*> tasks;               // in file order
  std::vector<const HelpBlock*> windowBlocks;        // in file order
  std::vector<HelpBlock::Ref> unknownTasks;          // see task:<word> of no task page

  const HelpBlock* ForCommand(const CommandRow& row) const {
    if (row.helpKey.empty()) return nullptr;
    const std::string key = LinkKey(row.helpKey);
    auto it = commands.find(key + "\t" + UpperText(row.name));
    if (it != commands.end()) return it->second;
    it = commands.find(key);
    return it == commands.end() ? nullptr : it->second;
  }
  const HelpBlock* ForMessage(std::string_view key) const {
    auto it = messages.find(LookupKey(key));
    return it == messages.end() ? nullptr : it->second;
  }
  const HelpBlock* ForWindow(std::string_view key) const {
    auto it = windows.find(LinkKey(key));
    return it == windows.end() ? nullptr : it->second;
  }
};

// Indexes the content: false with "file:line: what" when a block's key
// names nothing (a stale entry), repeats another block's key, or a `see`
// names no command or task.
inline bool IndexContent(const HelpContent& content, const std::vector<MessageRow>& messages,
                         const std::vector<CommandRow>& commands, ContentIndex& index, std::string& error) {
  std::set<std::string> messageKeys, windowKeys, names, taskKeys;
  std::map<std::string, std::set<std::string>> commandKeys;  // LinkKey -> upper names
  for (const MessageRow& m : messages) messageKeys.insert(LookupKey(m.key));
  for (const CommandRow& c : commands) {
    names.insert(UpperText(c.name));
    if (!c.helpKey.empty()) commandKeys[LinkKey(c.helpKey)].insert(UpperText(c.name));
  }
  for (const std::string& w : content.windowKeys) windowKeys.insert(LinkKey(w));
  std::map<std::string, std::string> seen;  // identity -> where
  for (const HelpBlock& b : content.blocks) {
    auto fail = [&](const std::string& what) {
      error = b.where + ": [" + b.key + (b.name.empty() ? "" : " " + b.name) + "] " + what;
      return false;
    };
    std::string identity;
    if (b.key.starts_with("task:")) {
      if (b.key.size() == 5 || !b.name.empty()) return fail("task key task:<word> expected");
      if (b.title.empty()) return fail("task page without title");
      identity = "T" + LinkKey(b.key);
      index.tasks.push_back(&b);
      taskKeys.insert(LinkKey(b.key));
    } else if (b.key[0] == '#') {
      if (!messageKeys.count(LookupKey(b.key))) return fail("names no message of the message table (a stale entry)");
      if (!b.name.empty()) return fail("a message block takes no name");
      identity = "M" + LookupKey(b.key);
      index.messages[LookupKey(b.key)] = &b;
    } else if (auto it = commandKeys.find(LinkKey(b.key)); it != commandKeys.end()) {
      std::string at = LinkKey(b.key);
      if (!b.name.empty()) {
        if (!it->second.count(UpperText(b.name))) return fail("no command of that name carries the key (a stale entry)");
        at += "\t" + UpperText(b.name);
      }
      identity = "C" + at;
      index.commands[at] = &b;
    } else if (windowKeys.count(LinkKey(b.key))) {
      if (!b.name.empty()) return fail("a window block takes no name");
      identity = "W" + LinkKey(b.key);
      index.windows[LinkKey(b.key)] = &b;
      index.windowBlocks.push_back(&b);
    } else {
      return fail("names no command, message, window or task (a stale entry)");
    }
    if (auto [it, fresh] = seen.emplace(identity, b.where); !fresh) return fail("repeats the block of " + it->second);
  }
  for (const TaskWord& w : content.words) {
    for (const std::string& name : w.commands) {
      if (!names.count(UpperText(name))) {
        error = w.where + ": " + name + " names no command";
        return false;
      }
    }
  }
  // A task that no file (yet) holds is left out of the pages and listed as
  // missing; a name that no command has is a fault.
  for (const HelpBlock& b : content.blocks) {
    for (const HelpBlock::Ref& r : b.see) {
      if (r.name.starts_with("task:")) {
        if (!taskKeys.count(LinkKey(r.name))) index.unknownTasks.push_back(r);
        continue;
      }
      if (!names.count(UpperText(r.name))) {
        error = r.where + ": see " + r.name + " names no command or task";
        return false;
      }
    }
  }
  return true;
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

namespace detail {

// The search-text lines of a text: parts of at most 240 characters, cut at
// blanks, each a line of the place.
inline std::string SearchLines(int place, char type, const std::string& text) {
  std::string out, chunk;
  for (const std::string& w : Words(text)) {
    if (!chunk.empty() && chunk.size() + 1 + w.size() > 240) {
      out += SearchLine(place, type, chunk);
      chunk.clear();
    }
    if (!chunk.empty()) chunk += ' ';
    chunk += w.substr(0, 240);
  }
  if (!chunk.empty()) out += SearchLine(place, type, chunk);
  return out;
}

// The lines of an item and its meaning: the item in a column of its own,
// the meaning wrapped beside it.
inline std::vector<std::string> ItemLines(const std::string& item, const std::string& meaning) {
  std::string label = "    " + item;
  if (label.size() < 20) label.resize(20, ' ');
  else label += "  ";
  if (label.size() > 44) {
    std::vector<std::string> lines = {"    " + item};
    for (const std::string& l : Wrapped(std::string(20, ' '), meaning)) lines.push_back(l);
    return lines;
  }
  return Wrapped(label, meaning);
}

inline std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& i : items) {
    if (!out.empty()) out += separator;
    out += i;
  }
  return out;
}

}  // namespace detail

inline constexpr const char* kGuideDocument = "kvnguide.txt";

// Builds the database of the message table, the command table and the
// written content: the error list (each message pointing at its page), the
// content tree (the tasks first, then the commands and the messages), the
// index (with the task words), the file list, the links of the help keys
// with the first sentence of each text as their value, and the search texts
// of the documents (descriptions and examples as lines of the bonus type).
// A command, group or message without text keeps its generated page.
inline HelpDatabase BuildHelpDatabase(const std::vector<MessageRow>& messages, const std::vector<CommandRow>& commands,
                                      const HelpContent& written, const std::string& date = "20260101") {
  using detail::Quoted;
  ContentIndex blocks;
  {
    // The content was checked by the caller (IndexContent); what does not
    // index is left out.
    std::string ignored;
    IndexContent(written, messages, commands, blocks, ignored);
  }
  const bool guide = !blocks.tasks.empty() || !blocks.windowBlocks.empty();
  const int guideIndex = 2;
  detail::Document cmd, msg, gde;
  std::string content, index, links, cmdSearch, msgSearch, gdeSearch;
  std::uint32_t contentCount = 0, indexCount = 0, linkCount = 0;
  // Of the rows that share a help key, the link leads to the one the key
  // spells (its abbreviation after the device: "emu:t.method" is
  // Trace.METHOD's, not that of another group's METHOD that carries it), and
  // among those, or when none, to the deepest: a help key that a group
  // shares with its default command leads to the command's page.
  struct Link {
    std::string key;
    int level;
    int document;
    int topic;
    std::string value;
    bool spelled;
  };
  std::vector<Link> linkRows;
  auto addLink = [&](const std::string& key, int level, int document, int topic, const std::string& value,
                     const std::string& abbreviation = {}) {
    if (key.empty() || !ValidField(key)) return;
    const std::size_t dot = key.find('.');
    const bool spelled = !abbreviation.empty() && dot != std::string::npos && key.substr(dot + 1) == abbreviation;
    for (Link& l : linkRows) {
      if (l.key != key) continue;
      if ((spelled && !l.spelled) || (spelled == l.spelled && level > l.level))
        l = Link{key, level, document, topic, value, spelled};
      return;
    }
    linkRows.push_back(Link{key, level, document, topic, value, spelled});
  };
  auto addContent = [&](int level, int document, int topic, const std::string& title) {
    content += Quoted({std::to_string(level), std::to_string(document), std::to_string(topic), title, "", "",
                       std::to_string(contentCount + 1)});
    ++contentCount;
  };
  auto firstSentence = [](const HelpBlock* b) {
    return b && !b->desc.empty() ? FirstSentence(b->desc.front()) : std::string();
  };

  // Names that several devices carry: their texts name the device.
  std::map<std::string, std::set<std::string>> prompts;
  for (const CommandRow& c : commands) prompts[c.name].insert(c.prompt);
  std::vector<int> topics(commands.size(), 0);

  // The task pages and window pages go to the guide document.
  std::vector<int> taskTopics, windowTopics;
  std::map<std::string, std::string> taskTitles;  // LinkKey -> title
  for (const HelpBlock* t : blocks.tasks) taskTitles[LinkKey(t->key)] = t->title;
  auto seeText = [&](const HelpBlock& b) {
    std::vector<std::string> names;
    for (const HelpBlock::Ref& r : b.see) {
      if (!r.name.starts_with("task:")) {
        names.push_back(r.name);
      } else if (auto it = taskTitles.find(LinkKey(r.name)); it != taskTitles.end()) {
        names.push_back(it->second);
      }
    }
    return detail::Joined(names, ", ");
  };
  auto descLines = [](detail::Document& d, const HelpBlock& b) {
    for (const std::string& p : b.desc)
      for (const std::string& l : detail::Wrapped("  ", p)) d.Line(l);
  };

  // The value text of a row's link: its first sentence, else what the tables
  // tell; a name of several devices names the row's device.
  auto valueText = [&](std::size_t i) {
    const CommandRow& c = commands[i];
    std::string text = firstSentence(blocks.ForCommand(c));
    if (text.empty()) {
      if (c.kind == "group") {
        std::vector<std::string> members;
        for (std::size_t j = i + 1; j < commands.size() && commands[j].level > c.level; ++j)
          if (commands[j].level == c.level + 1) {
            const std::string& n = commands[j].name;
            members.push_back(n.substr(n.rfind('.') + 1));
          }
        text = "command group of";
        for (std::size_t m = 0; m < members.size(); ++m) {
          if (text.size() + members[m].size() > 200) {
            text += " ...";
            break;
          }
          text += (m ? ", " : " ") + members[m];
        }
        if (members.empty()) text = "command group";
      } else if (c.kind == "prefix") {
        text = "window prefix: places or prints the window of the command after it";
      } else {
        const std::size_t dot = c.name.rfind('.');
        text = dot == std::string::npos ? std::string("command") : "command of " + c.name.substr(0, dot);
        const std::string arguments = detail::ArgumentText(c.arguments);
        if (!c.arguments.empty()) text += arguments == "none" ? " without arguments" : ", arguments " + arguments;
      }
    }
    if (prompts[c.name].size() > 1) text = c.name + " (" + c.prompt + "): " + text;
    return text.substr(0, kFieldMax);
  };

  // The command reference: a page per command, group and prefix.  The pages
  // are laid out before the rest: the task words and the content tree's
  // task nodes lead to their topics.
  std::vector<std::string> groups;  // the enclosing groups of the current row
  {
    cmd.Line("Command reference of kvnview");
    cmd.Line("");
    cmd.Line("A page per command, built from the program's command tables. Capitals");
    cmd.Line("of a name are its abbreviation; a group's commands follow it.");
    groups.clear();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const CommandRow& c = commands[i];
      const HelpBlock* b = blocks.ForCommand(c);
      groups.resize(static_cast<std::size_t>(c.level));
      const int topic = cmd.Next() + 1;
      topics[i] = topic;
      cmd.Line("");
      cmd.Line(c.name);
      cmd.Line(std::string(c.name.size(), '-'));
      if (b) descLines(cmd, *b);
      const std::string kindText =
          c.kind == "group" ? "command group" : c.kind == "prefix" ? "window prefix" : "command";
      std::vector<std::size_t> members;
      for (std::size_t j = i + 1; j < commands.size() && commands[j].level > c.level; ++j)
        if (commands[j].level == c.level + 1) members.push_back(j);
      if (c.kind == "group") {
        cmd.Line("  Arguments:     a command of the group after a full stop; without one");
        cmd.Line("                 the group's first command runs");
        cmd.Line("  Commands:");
        for (std::size_t m : members) {
          const std::string sentence = firstSentence(blocks.ForCommand(commands[m]));
          if (sentence.empty())
            cmd.Line("    " + commands[m].name + " (" + commands[m].kind + ")");
          else
            for (const std::string& l : detail::ItemLines(commands[m].name, sentence)) cmd.Line(l);
        }
      } else if (c.kind == "prefix") {
        cmd.Line("  Arguments:     a command whose window it places or prints");
        if (b)
          for (const auto& [item, meaning] : b->args)
            for (const std::string& l : detail::ItemLines(item, meaning)) cmd.Line(l);
      } else {
        if (!c.arguments.empty()) {
          for (const std::string& l : detail::Wrapped("  Arguments:     ", detail::ArgumentText(c.arguments)))
            cmd.Line(l);
        } else if (b && !b->args.empty()) {
          cmd.Line("  Arguments:");
        } else {
          cmd.Line("  Arguments:     as the softkeys show them while the command is typed;");
          cmd.Line("                 options follow a \"/\"");
        }
        if (b)
          for (const auto& [item, meaning] : b->args)
            for (const std::string& l : detail::ItemLines(item, meaning)) cmd.Line(l);
        if (!c.options.empty())
          for (const std::string& l : detail::Wrapped("  Options:       ", c.options)) cmd.Line(l);
        else if (b && !b->opts.empty())
          cmd.Line("  Options:");
        if (b)
          for (const auto& [item, meaning] : b->opts)
            for (const std::string& l : detail::ItemLines(item, meaning)) cmd.Line(l);
      }
      if (b && !b->acts.empty()) {
        cmd.Line("  Mouse:");
        for (const auto& [item, meaning] : b->acts)
          for (const std::string& l : detail::ItemLines(item, meaning)) cmd.Line(l);
      }
      if (b && !b->examples.empty()) {
        cmd.Line(b->examples.size() == 1 ? "  Example:" : "  Examples:");
        for (const std::string& e : b->examples) cmd.Line("    " + e);
      }
      if (b && !seeText(*b).empty())
        for (const std::string& l : detail::Wrapped("  See also:      ", seeText(*b))) cmd.Line(l);
      cmd.Line("  Kind:          " + kindText);
      cmd.Line("  Full name:     " + c.name);
      cmd.Line("  Abbreviation:  " + Abbreviation(c.name));
      std::string spelling = c.longName.empty() ? c.shortName : c.shortName + " or " + c.longName;
      if (!spelling.empty()) cmd.Line("  Keyword:       " + spelling);
      cmd.Line("  Group:         " + (groups.empty() ? std::string("(top level)") : groups.back()));
      if (!c.prompt.empty()) cmd.Line("  Device:        " + c.prompt);
      if (c.kind == "group") groups.push_back(c.name);
      index += Quoted({c.name, Abbreviation(c.name), c.kind == "group" ? "command !" : "command",
                       std::to_string(topic), "", "0"});
      ++indexCount;
      const std::string value = valueText(i);
      if (!c.helpKey.empty()) addLink(LinkKey(c.helpKey), c.level, 0, topic, value, Abbreviation(c.name));
      addLink("." + Abbreviation(c.name), c.level, 0, topic, value);
      cmdSearch += detail::SearchLine(topic, 'H', c.name + " " + kindText);
      if (b) {
        for (const std::string& p : b->desc) cmdSearch += detail::SearchLines(topic, 'C', p);
        for (const std::string& e : b->examples) cmdSearch += detail::SearchLines(topic, 'C', e);
        for (const auto& [item, meaning] : b->args) cmdSearch += detail::SearchLines(topic, 'T', item + " " + meaning);
        for (const auto& [item, meaning] : b->opts) cmdSearch += detail::SearchLines(topic, 'T', item + " " + meaning);
      }
    }
  }

  // The task words lead Find and the index to their commands: in the search
  // text their lines come first, so that among equal scores they are found
  // first.
  std::string wordSearch, wordIndex;
  std::uint32_t wordCount = 0;
  auto rowOfName = [&](const std::string& name) -> int {
    for (const char* p : {"B::", "::"})
      for (std::size_t i = 0; i < commands.size(); ++i)
        if (commands[i].prompt == p && UpperText(commands[i].name) == UpperText(name)) return static_cast<int>(i);
    for (std::size_t i = 0; i < commands.size(); ++i)
      if (UpperText(commands[i].name) == UpperText(name)) return static_cast<int>(i);
    return -1;
  };
  for (const TaskWord& w : written.words) {
    for (const std::string& name : w.commands) {
      const int row = rowOfName(name);
      if (row < 0) continue;
      const CommandRow& c = commands[static_cast<std::size_t>(row)];
      const int topic = topics[static_cast<std::size_t>(row)];
      std::string sentence = firstSentence(blocks.ForCommand(c));
      wordSearch += detail::SearchLine(topic, 'H', (w.word + " - " + c.name + ": " + sentence).substr(0, 240));
      wordIndex += Quoted({w.word, c.name, "command", std::to_string(topic), "", "0"});
      ++wordCount;
    }
  }
  // In the index they follow the commands: a command's own name, typed
  // there, still finds the command first ("Break", not "breakpoint").
  cmdSearch = wordSearch + cmdSearch;
  index += wordIndex;
  indexCount += wordCount;

  // The guide: a page per task and per window whose key is no command's.
  if (guide) {
    gde.Line("Tasks and windows of kvnview");
    gde.Line("");
    gde.Line("How to do the common tasks, and what the windows show.");
    auto page = [&](const HelpBlock& b, const std::string& title) {
      const int topic = gde.Next() + 1;
      gde.Line("");
      gde.Line(title);
      gde.Line(std::string(title.size(), '-'));
      descLines(gde, b);
      if (!b.acts.empty()) {
        gde.Line("  Mouse:");
        for (const auto& [item, meaning] : b.acts)
          for (const std::string& l : detail::ItemLines(item, meaning)) gde.Line(l);
      }
      if (!b.examples.empty()) {
        gde.Line(b.examples.size() == 1 ? "  Example:" : "  Examples:");
        for (const std::string& e : b.examples) gde.Line("    " + e);
      }
      if (!seeText(b).empty())
        for (const std::string& l : detail::Wrapped("  See also:      ", seeText(b))) gde.Line(l);
      addLink(LinkKey(b.key), 0, guideIndex, topic, firstSentence(&b));
      gdeSearch += detail::SearchLine(topic, 'H', title);
      for (const std::string& p : b.desc) gdeSearch += detail::SearchLines(topic, 'C', p);
      for (const auto& [item, meaning] : b.acts) gdeSearch += detail::SearchLines(topic, 'T', item + " " + meaning);
      return topic;
    };
    for (const HelpBlock* t : blocks.tasks) taskTopics.push_back(page(*t, t->title));
    for (const HelpBlock* w : blocks.windowBlocks)
      windowTopics.push_back(page(*w, w->title.empty() ? "Window " + w->key : w->title));
  }

  // The content tree: the tasks, each with the pages it names, first.
  if (!blocks.tasks.empty()) {
    addContent(0, guideIndex, 1, "Tasks");
    for (std::size_t t = 0; t < blocks.tasks.size(); ++t) {
      addContent(1, guideIndex, taskTopics[t], blocks.tasks[t]->title);
      for (const HelpBlock::Ref& r : blocks.tasks[t]->see) {
        const int row = rowOfName(r.name);
        if (row >= 0) addContent(2, 0, topics[static_cast<std::size_t>(row)], commands[static_cast<std::size_t>(row)].name);
      }
    }
  }
  addContent(0, 0, 1, "Command reference");
  for (std::size_t i = 0; i < commands.size(); ++i)
    addContent(commands[i].level + 1, 0, topics[i], commands[i].name);

  // The messages: a page per key, grouped by area.
  msg.Line("Messages of kvnview");
  msg.Line("");
  msg.Line("A page per message key: the key and its text. <...> in a text stands for");
  msg.Line("what the message names when it is shown.");
  addContent(0, 1, 1, "Messages");
  std::vector<const MessageRow*> sorted;
  for (const MessageRow& m : messages) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const MessageRow* a, const MessageRow* b) {
    return MessageArea(a->key) < MessageArea(b->key);
  });
  std::vector<std::pair<std::string, int>> messageTopics;  // lookup key, topic
  std::string area = "\x01";
  for (const MessageRow* m : sorted) {
    if (MessageArea(m->key) != area) {
      area = MessageArea(m->key);
      addContent(1, 1, msg.Next() + 1, "Messages " + area);
    }
    const HelpBlock* b = blocks.ForMessage(m->key);
    const int topic = msg.Next() + 1;
    msg.Line("");
    msg.Line(m->key);
    msg.Line(std::string(m->key.size(), '-'));
    msg.Line("  Text:   " + m->text);
    if (b) {
      descLines(msg, *b);
      for (std::size_t p = 0; p < b->todo.size(); ++p)
        for (const std::string& l : detail::Wrapped(p ? "  " : "  What to do: ", b->todo[p])) msg.Line(l);
      for (const std::string& e : b->examples) msg.Line("  Try:    " + e);
      if (!seeText(*b).empty())
        for (const std::string& l : detail::Wrapped("  See also: ", seeText(*b))) msg.Line(l);
    }
    msg.Line("  Area:   " + area);
    msg.Line("  Topic:  " + m->topic);
    addContent(2, 1, topic, m->key);
    index += Quoted({m->key, m->text, "message", std::to_string(topic), "", "1"});
    ++indexCount;
    msgSearch += detail::SearchLine(topic, 'T', m->key + " " + m->text);
    if (b) {
      for (const std::string& p : b->desc) msgSearch += detail::SearchLines(topic, 'T', p);
      for (const std::string& p : b->todo) msgSearch += detail::SearchLines(topic, 'T', p);
    }
    messageTopics.emplace_back(LookupKey(m->key), topic);
  }
  if (!blocks.windowBlocks.empty()) {
    addContent(0, guideIndex, windowTopics.front(), "Windows");
    for (std::size_t w = 0; w < blocks.windowBlocks.size(); ++w) {
      const HelpBlock* b = blocks.windowBlocks[w];
      addContent(1, guideIndex, windowTopics[w], b->title.empty() ? "Window " + b->key : b->title);
    }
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
  std::map<std::string, int> topicOfMessage(messageTopics.begin(), messageTopics.end());
  for (const MessageRow& row : messages) {
    auto it = topicOfMessage.find(LookupKey(row.key));
    MessageRow copy = row;
    copy.topic = std::to_string(it == topicOfMessage.end() ? 1 : it->second);
    errors.data += ErrorLine(copy, 1);
  }
  auto fileLine = [&](const std::string& file, const std::string& title, const detail::Document& d) {
    return Quoted({file, title, "", "", "0", std::to_string(d.text.size()), date, std::to_string(d.lines / 60 + 1)});
  };
  std::string files = fileLine(kCommandDocument, "Command reference", cmd) + fileLine(kMessageDocument, "Messages", msg);
  if (guide) files += fileLine(kGuideDocument, "Tasks and windows", gde);
  std::vector<Entry> entries;
  entries.push_back(std::move(errors));
  entries.push_back(Entry{"_dir.txt", content, contentCount, true});
  entries.push_back(Entry{"_index.txt", index, indexCount, true});
  entries.push_back(Entry{"_filelist.txt", files, guide ? 3u : 2u, true});
  entries.push_back(Entry{"_links.txt", links, linkCount, true});
  entries.push_back(Entry{"end.sys", "", 0, true});
  entries.push_back(Entry{"kvncmds.txt", cmdSearch, 0, false});
  entries.push_back(Entry{"kvnmsgs.txt", msgSearch, 0, false});
  if (guide) entries.push_back(Entry{"kvnguide.txt", gdeSearch, 0, false});
  HelpDatabase db;
  db.container = BuildContainer(entries);
  db.documents = {{kCommandDocument, cmd.text}, {kMessageDocument, msg.text}};
  if (guide) db.documents.emplace_back(kGuideDocument, gde.text);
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
