// The leaves of a value as the Var output commands write it and as gdb
// prints it, each under a path in C syntax ("c_node1.next", "c_array[2]",
// "*c_node1.next" for the object a pointer shows), so that the two can be
// compared leaf by leaf after the number forms are normalised.
//
// Our form: "(name = value, ...)" for structures, "(v, v, ...)" for arrays;
// a value's forms are separated by " ESC "; a pointer followed by
// " 0x05 0x01 " and the object it points to.
// gdb's form: "{name = value, ...}", "{<Base> = {...}, ...}", leaves such as
// "0x10001c80 <c_node2>", "(T *) 0x10", "0x10000b3c \"first\"", "65 'A'",
// "\"text\", '\\000' <repeats 5 times>", "ns::Green", "<optimized out>"
// (our "?"); "static name = " for a static member, "(T &) @0x10: {...}"
// for a reference.  Base-class parts are "Base::name = " in ours.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varleaves {

// path -> the normalised forms of the leaf there.
using Leaves = std::map<std::string, std::set<std::string>>;

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// One number or name in a comparable form: hex in lower case without
// leading zeros, reals through strtod, enumerators without their scope.
inline std::string Normalise(std::string s) {
  s = Trim(s);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::string digits = Lower(s.substr(2));
    const std::size_t nz = digits.find_first_not_of('0');
    digits = nz == std::string::npos ? "0" : digits.substr(nz);
    return "0x" + digits;
  }
  if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-')) {
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end && *end == 0 && s.find_first_of(".eE") != std::string::npos) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", d);
      return text;
    }
    return s;
  }
  const std::size_t scope = s.rfind("::");
  if (scope != std::string::npos && s.find_first_of(" (") == std::string::npos) return s.substr(scope + 2);
  return s;
}

inline std::string Member(const std::string& path, const std::string& name) { return path + "." + name; }
inline std::string Element(const std::string& path, int index) { return path + "[" + std::to_string(index) + "]"; }
inline std::string Pointee(const std::string& path) { return "*" + path; }

// ---- our lines ----------------------------------------------------------

class OurParser {
 public:
  OurParser(const std::string& text, Leaves& out) : s_(text), out_(out) {}
  bool Parse(const std::string& root) {
    Value(root);
    return ok_ && pos_ == s_.size();
  }

 private:
  void Value(const std::string& path) {
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      int index = 0;
      while (ok_ && pos_ < s_.size() && s_[pos_] != ')') {
        // "name = value" or a bare element.
        const std::size_t eq = s_.find(" = ", pos_);
        const std::size_t stop = s_.find_first_of("(),", pos_);
        if (eq != std::string::npos && (stop == std::string::npos || eq < stop)) {
          const std::string name = s_.substr(pos_, eq - pos_);
          pos_ = eq + 3;
          Value(Member(path, name));
        } else {
          Value(Element(path, index));
        }
        ++index;
        if (pos_ + 1 < s_.size() && s_[pos_] == ',' && s_[pos_ + 1] == ' ') pos_ += 2;
        else if (pos_ >= s_.size() || s_[pos_] != ')') ok_ = false;
      }
      if (pos_ < s_.size() && s_[pos_] == ')') ++pos_;
      else ok_ = false;
      return;
    }
    // A leaf: up to ", " or ")" of the enclosing level, or the pointer arrow.
    std::size_t end = pos_;
    while (end < s_.size() && s_[end] != ')' && !(s_[end] == ',' && end + 1 < s_.size() && s_[end + 1] == ' ') &&
           s_[end] != '\x05')
      ++end;
    std::string leaf = s_.substr(pos_, end - pos_);
    pos_ = end;
    const bool arrow = pos_ < s_.size() && s_[pos_] == '\x05';
    if (arrow) {
      // " 0x05 0x01 ": the blank before it belongs to the arrow.
      if (!leaf.empty() && leaf.back() == ' ') leaf.pop_back();
      pos_ += 1;
      if (pos_ < s_.size() && s_[pos_] == '\x01') ++pos_;
      if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    std::set<std::string>& forms = out_[path];
    std::size_t start = 0;
    for (std::size_t sep; (sep = leaf.find(" \x1b ", start)) != std::string::npos; start = sep + 3)
      forms.insert(Normalise(leaf.substr(start, sep - start)));
    forms.insert(Normalise(leaf.substr(start)));
    if (arrow) Value(Pointee(path));
  }

  const std::string& s_;
  Leaves& out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline bool ParseOurs(const std::string& line, const std::string& root, Leaves& out) {
  return OurParser(line, out).Parse(root);
}

// ---- gdb's answers ------------------------------------------------------

class GdbParser {
 public:
  GdbParser(const std::string& text, Leaves& out) : s_(text), out_(out) {}
  bool Parse(const std::string& root) {
    Value(root);
    return ok_ && pos_ == s_.size();
  }

 private:
  // A quoted string or character from pos_ (at the quote); returns the text.
  std::string Quoted() {
    const char quote = s_[pos_++];
    std::string text;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
        ++pos_;
        if (std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
          int v = 0;
          for (int i = 0; i < 3 && pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])); ++i)
            v = v * 8 + (s_[pos_++] - '0');
          text += static_cast<char>(v);
          continue;
        }
        const char e = s_[pos_++];
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        continue;
      }
      text += s_[pos_++];
    }
    if (pos_ < s_.size()) ++pos_;
    return text;
  }

  void Value(const std::string& path) {
    if (pos_ < s_.size() && s_[pos_] == '{') {
      ++pos_;
      int index = 0;
      while (ok_ && pos_ < s_.size() && s_[pos_] != '}') {
        const std::size_t eq = s_.find(" = ", pos_);
        const std::size_t stop = s_.find_first_of("{},\"'", pos_);
        if (eq != std::string::npos && (stop == std::string::npos || eq < stop)) {
          const std::string name = s_.substr(pos_, eq - pos_);
          pos_ = eq + 3;
          // Base-class parts and virtual-table pointers: kept under marked
          // paths (the Var commands show no virtual-table pointers).
          if (name.front() == '<' || name.rfind("_vptr", 0) == 0) Value(Member(path, "@" + name));
          else if (name.rfind("static ", 0) == 0) Value(Member(path, name.substr(7)));
          else Value(Member(path, name));
        } else {
          Value(Element(path, index));
        }
        ++index;
        if (pos_ + 1 < s_.size() && s_[pos_] == ',' && s_[pos_ + 1] == ' ') pos_ += 2;
        else if (pos_ >= s_.size() || s_[pos_] != '}') ok_ = false;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') ++pos_;
      else ok_ = false;
      return;
    }
    // "(T *) 0x..." casts in front of pointers; "(T &) @0x...: " in front
    // of the object a reference refers to.
    if (pos_ < s_.size() && s_[pos_] == '(') {
      const std::size_t close = s_.find(") ", pos_);
      if (close != std::string::npos) pos_ = close + 2;
      if (s_.compare(pos_, 3, "@0x") == 0) {
        const std::size_t colon = s_.find(": ", pos_);
        if (colon != std::string::npos) {
          pos_ = colon + 2;
          Value(path);
          return;
        }
      }
    }
    std::set<std::string>& forms = out_[path];
    if (s_.compare(pos_, 15, "<optimized out>") == 0) {
      forms.insert("?");
      pos_ += 15;
      return;
    }
    if (pos_ < s_.size() && s_[pos_] == '"') {
      // A string, perhaps continued with repeats: its text to the first NUL.
      std::string text = Quoted();
      while (pos_ + 1 < s_.size() && s_[pos_] == ',' && s_[pos_ + 1] == ' ' &&
             (s_[pos_ + 2] == '\'' || s_[pos_ + 2] == '"')) {
        pos_ += 2;
        const bool character = s_[pos_] == '\'';
        std::string more = Quoted();
        if (character && s_.compare(pos_, 9, " <repeats") == 0) {
          const std::size_t end = s_.find('>', pos_);
          const int times = std::atoi(s_.c_str() + pos_ + 10);
          pos_ = end == std::string::npos ? s_.size() : end + 1;
          std::string run;
          for (int i = 0; i < times; ++i) run += more;
          more = run;
        }
        text += more;
      }
      const std::size_t nul = text.find('\0');
      forms.insert(nul == std::string::npos ? text : text.substr(0, nul));
      return;
    }
    std::size_t end = pos_;
    while (end < s_.size() && s_[end] != '}' && !(s_[end] == ',' && end + 1 < s_.size() && s_[end + 1] == ' ') &&
           s_[end] != '<' && s_[end] != '"' && s_[end] != '\'')
      ++end;
    forms.insert(Normalise(s_.substr(pos_, end - pos_)));
    pos_ = end;
    // Trailing parts: "<symbol>", a string the pointer points to, a character.
    while (pos_ < s_.size() && (s_[pos_] == '<' || s_[pos_] == '"' || s_[pos_] == '\'')) {
      if (s_[pos_] == '<') {
        // "<symbol>", whose name may hold template arguments of its own.
        int depth = 0;
        std::size_t close = pos_;
        for (; close < s_.size(); ++close) {
          if (s_[close] == '<') ++depth;
          if (s_[close] == '>' && --depth == 0) break;
        }
        pos_ = close >= s_.size() ? s_.size() : close + 1;
      } else if (s_[pos_] == '"') {
        const std::string text = Quoted();
        out_[Pointee(path)].insert(text);
      } else {
        forms.insert("'" + Quoted() + "'");
      }
      while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
  }

  const std::string& s_;
  Leaves& out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline bool ParseGdb(const std::string& answer, const std::string& root, Leaves& out) {
  return GdbParser(answer, out).Parse(root);
}

// The gdb fixture text: lines "format|expression|answer" ("format" is "",
// "/d" or "/x"); every answer's leaves go into one map, all formats merged.
inline Leaves ParseGdbFixture(const std::string& text, std::vector<std::string>* failures) {
  Leaves all;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t a = line.find('|');
    const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    const std::string expression = line.substr(a + 1, b - a - 1);
    if (!ParseGdb(line.substr(b + 1), expression, all) && failures) failures->push_back(line);
  }
  return all;
}

// A path below the root (or below the objects that pointers under it show)
// without its steps into base-class parts and with member names without
// the classes that qualify them: gdb's "g.@<ns::Base>.m" and our
// "g.Base::m" are both "g.m".
inline std::string BaseFree(const std::string& path, const std::string& root) {
  std::size_t at = 0;
  if (path.compare(0, root.size(), root) != 0) {
    while (at < path.size() && path[at] == '*') ++at;
    if (path.compare(at, root.size(), root) != 0) return path;
  }
  at += root.size();
  std::string out = path.substr(0, at);
  while (at < path.size()) {
    std::size_t next = path.find('.', at + 1);
    if (next == std::string::npos) next = path.size();
    if (path[at] != '.') {
      // Elements of the step before: "[2]".
      out += path.substr(at, next - at);
      at = next;
      continue;
    }
    std::string step = path.substr(at + 1, next - at - 1);
    at = next;
    if (step.rfind("@<", 0) == 0) continue;
    const std::size_t scope = step.rfind("::");
    if (scope != std::string::npos) step = step.substr(scope + 2);
    out += "." + step;
  }
  return out;
}

// The differences of our leaves from gdb's: a leaf whose forms share none
// with gdb's at its path, or a path gdb does not know.  With `complete`,
// also gdb's leaves under the root that we did not write (virtual-table
// pointers apart; a member of a base class counts by its base-free path; a
// leaf of ours that covers a whole array, such as a string, covers gdb's
// elements of it).
inline std::vector<std::string> Compare(const Leaves& ours, const Leaves& gdb, const std::string& root,
                                        const std::set<std::string>& gdbRootFormsPaths = {}) {
  std::vector<std::string> problems;
  // gdb's leaves under the root by their base-free paths.
  Leaves baseFree;
  for (const auto& [path, forms] : gdb)
    if (path.find(root) != std::string::npos) baseFree[BaseFree(path, root)].insert(forms.begin(), forms.end());
  for (const auto& [path, forms] : ours) {
    auto it = gdb.find(path);
    if (it == gdb.end() && BaseFree(path, root) != path) {
      it = baseFree.find(BaseFree(path, root));
      if (it == baseFree.end()) it = gdb.end();
    }
    if (it == gdb.end()) {
      problems.push_back("gdb has no " + path);
      continue;
    }
    bool match = false;
    for (const std::string& f : forms) match = match || it->second.count(f) > 0;
    if (!match) {
      std::string text = path + ": ours";
      for (const std::string& f : forms) text += " [" + f + "]";
      text += " gdb";
      for (const std::string& f : it->second) text += " [" + f + "]";
      problems.push_back(text);
    }
  }
  std::set<std::string> oursBaseFree;
  for (const auto& [p, forms] : ours) oursBaseFree.insert(BaseFree(p, root));
  for (const std::string& path : gdbRootFormsPaths) {
    if (path.rfind(root, 0) != 0 || path.find(".@_vptr") != std::string::npos || ours.count(path)) continue;
    const std::string free = BaseFree(path, root);
    if (oursBaseFree.count(free)) continue;
    bool covered = false;
    for (const std::string& p : oursBaseFree)
      covered = covered || (free.size() > p.size() && free.compare(0, p.size(), p) == 0 && free[p.size()] == '[');
    if (!covered) problems.push_back("ours has no " + path);
  }
  return problems;
}

}  // namespace varleaves
