// The written help content (sys/help/*.hlp): blocks of text keyed by a help
// key, read with the checks that a line can fail on its own (field words,
// double quotes, tabs, lengths).  What a key must name, and which keys the
// help must describe, is checked against the tables in helprequired.h.
//
//   ; a comment
//   [emu:b.s]               a block; [emu:d. Data] picks one of the rows
//   desc Sets a program ... that share a help key by the row's name
//   arg <address><TAB>where to stop ...
//   ex Break.Set main
//   see Break.List Break.Delete
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace helpwriter {

// One block of help text.  Paragraphs are the joined `desc` (and `do`)
// lines; a `desc` line of its own starts a new paragraph.
struct HelpBlock {
  std::string key;     // as written: "emu:b.s", "##sym_notfnd", "task:load", "EMU:D.L?"
  std::string name;    // the row's name after the key ("Data" of "[emu:d. Data]"), or empty
  std::string where;   // "file:line" of the block's line
  std::string title;
  std::vector<std::string> desc;
  std::vector<std::pair<std::string, std::string>> args, opts, acts;
  std::vector<std::string> examples;
  std::vector<std::string> todo;
  struct Ref {
    std::string name;   // "Break.List", "task:break"
    std::string where;  // "file:line" of its `see` line
  };
  std::vector<Ref> see;
};

// A task word of the index and of Find: the word and the commands it leads
// to, by their full names, the first the one the index opens.
struct TaskWord {
  std::string word;
  std::vector<std::string> commands;
  std::string where;
};

// The content of all files together, the task words, and the window help
// keys the program sets (valid block keys besides the tables' keys).
struct HelpContent {
  std::vector<HelpBlock> blocks;
  std::vector<TaskWord> words;
  std::vector<std::string> windowKeys;
};

inline constexpr std::size_t kContentFieldMax = 254;

// The first sentence of a text: up to the first ". " or the end.
inline std::string FirstSentence(std::string_view text) {
  const std::size_t stop = text.find(". ");
  if (stop == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, stop + 1));
}

namespace content_detail {

inline bool Blank(char c) { return c == ' ' || c == '\t'; }

inline std::string Trim(std::string_view t) {
  while (!t.empty() && Blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && Blank(t.back())) t.remove_suffix(1);
  return std::string(t);
}

// Adds a line to the paragraphs: an empty line starts a new paragraph.
inline void Join(std::vector<std::string>& paragraphs, const std::string& text, bool& fresh) {
  if (text.empty()) {
    fresh = true;
    return;
  }
  if (fresh || paragraphs.empty()) {
    paragraphs.push_back(text);
    fresh = false;
    return;
  }
  paragraphs.back() += ' ' + text;
}

}  // namespace content_detail

// Reads one content file into the blocks.  False with "file:line: what" for
// the first fault.
inline bool ReadHelpContent(std::istream& in, const std::string& file, std::vector<HelpBlock>& blocks,
                            std::string& error) {
  using content_detail::Trim;
  std::string line;
  int number = 0;
  HelpBlock* block = nullptr;
  bool freshDesc = true, freshDo = true;
  auto close = [&]() -> bool {
    if (!block) return true;
    if (block->desc.empty() && block->todo.empty()) {
      error = block->where + ": [" + block->key + "] has no desc";
      return false;
    }
    if (!block->desc.empty() && FirstSentence(block->desc.front()).size() > kContentFieldMax) {
      error = block->where + ": [" + block->key + "] first sentence longer than 254 characters";
      return false;
    }
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = file + ":" + std::to_string(number);
    auto fail = [&](const std::string& what) {
      error = where + ": " + what;
      return false;
    };
    if (Trim(line).empty() || line[0] == ';') continue;
    for (char c : line) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"') return fail("double quote");
      if (u >= 0x80 || (u < 0x20 && c != '\t')) return fail("character outside printable ASCII");
    }
    if (line[0] == '[') {
      if (!close()) return false;
      const std::size_t end = line.find(']');
      if (end == std::string::npos || !Trim(line.substr(end + 1)).empty()) return fail("block line: [key] expected");
      if (line.find('\t') != std::string::npos) return fail("tab in a block line");
      const std::string inside = Trim(line.substr(1, end - 1));
      const std::size_t blank = inside.find(' ');
      HelpBlock b;
      b.key = inside.substr(0, blank);
      if (blank != std::string::npos) b.name = Trim(inside.substr(blank + 1));
      if (b.key.empty() || b.name.find(' ') != std::string::npos) return fail("block line: [key] or [key name] expected");
      if (b.key.size() > kContentFieldMax) return fail("key longer than 254 characters");
      b.where = where;
      blocks.push_back(std::move(b));
      block = &blocks.back();
      freshDesc = freshDo = true;
      continue;
    }
    if (!block) return fail("text before the first [key]");
    const std::size_t blank = line.find_first_of(" \t");
    const std::string field = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (blank != std::string::npos && line[blank] == '\t') return fail("tab after the field word " + field);
    const bool tabbed = field == "arg" || field == "opt" || field == "act";
    const std::size_t tab = rest.find('\t');
    if (tabbed) {
      if (tab == std::string::npos || rest.find('\t', tab + 1) != std::string::npos)
        return fail(field + ": one tab between the item and its meaning expected");
    } else if (tab != std::string::npos) {
      return fail("tab in a " + field + " line");
    }
    if (rest.size() > kContentFieldMax) return fail(field + " line longer than 254 characters");
    const std::string text = Trim(rest);
    if (text.empty() && field != "desc" && field != "do") return fail(field + " without text");
    if (field == "desc") {
      content_detail::Join(block->desc, text, freshDesc);
    } else if (field == "do") {
      content_detail::Join(block->todo, text, freshDo);
    } else if (field == "title") {
      if (!block->title.empty()) return fail("second title");
      block->title = text;
    } else if (tabbed) {
      const std::string item = Trim(rest.substr(0, tab));
      const std::string meaning = Trim(rest.substr(tab + 1));
      if (item.empty() || meaning.empty()) return fail(field + ": item and meaning expected");
      auto& list = field == "arg" ? block->args : field == "opt" ? block->opts : block->acts;
      list.emplace_back(item, meaning);
    } else if (field == "ex") {
      block->examples.push_back(text);
    } else if (field == "see") {
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t next = text.find(' ', at);
        const std::string word = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!word.empty()) block->see.push_back({word, where});
        if (next == std::string::npos) break;
        at = next + 1;
      }
    } else {
      return fail("unknown field word " + field);
    }
  }
  return close();
}

// Reads the task words: a line of a word and the commands it leads to,
// separated by blanks; blank lines and ';' comments skipped.  False with
// "file:line: what".
inline bool ReadTaskWords(std::istream& in, const std::string& file, std::vector<TaskWord>& words,
                          std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = content_detail::Trim(line);
    if (text.empty() || text[0] == ';') continue;
    TaskWord w;
    w.where = file + ":" + std::to_string(number);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t next = text.find_first_of(" \t", at);
      const std::string item = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!item.empty()) (w.word.empty() ? w.word : w.commands.emplace_back()) = item;
      if (next == std::string::npos) break;
      at = next + 1;
    }
    if (w.commands.empty() || w.word.find('"') != std::string::npos) {
      error = w.where + ": a word and the commands it leads to expected";
      return false;
    }
    words.push_back(std::move(w));
  }
  return true;
}

// Reads the window help keys: one a line, blank lines and ';' comments
// skipped.
inline void ReadWindowKeys(std::istream& in, std::vector<std::string>& keys) {
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = content_detail::Trim(line);
    if (key.empty() || key[0] == ';') continue;
    keys.push_back(key);
  }
}

}  // namespace helpwriter
