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
#include <vector>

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
