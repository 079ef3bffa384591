// C++ type names as a user writes them, matched with the names the debug
// information gives types: template arguments in the compiler's spelling
// ("Buf<short,2>" is "Buf<short int, 2>"), and a class inside a namespace
// or another class found by its own name, which is the name classes are
// kept by ("geo::Square" is "Square" where "geo" is a namespace).
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hll/hll.h"
#include "hll/hllsym.h"
#include "symbols/symclass.h"
#include "symbols/symrec.h"

namespace {

constexpr int kNestingMax = 16;
constexpr std::size_t kNameMax = 1024;

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The end of the "<...>" that starts at at (nested ones counted), or npos.
std::size_t ArgumentsEnd(std::string_view s, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    if (s[i] == '>' && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

std::string Spell(std::string_view name, int depth);

// A template argument that is a number: in decimal, as the compiler writes
// it.  False when the text is no integer constant.
bool SpellNumber(std::string_view arg, std::string& out) {
  if (arg.empty() || !(std::isdigit(static_cast<unsigned char>(arg[0])) || arg[0] == '-')) return false;
  const std::string text(arg);
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  while (end && (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L')) ++end;
  if (!end || *end) return false;
  out += std::to_string(v);
  return true;
}

// The words of a basic type ("unsigned short", "long long int") in the
// compiler's order: "short unsigned int", "long long int".
std::string SpellBasic(int unsignedWords, int signedWords, int shortWords, int longWords, int intWords, int charWords,
                       const std::vector<std::string>& others) {
  const bool isUnsigned = unsignedWords > 0;
  if (charWords) return isUnsigned ? "unsigned char" : signedWords ? "signed char" : "char";
  if (shortWords) return isUnsigned ? "short unsigned int" : "short int";
  if (longWords >= 2) return isUnsigned ? "long long unsigned int" : "long long int";
  if (longWords == 1) {
    for (const std::string& o : others)
      if (o == "double") return "long double";
    return isUnsigned ? "long unsigned int" : "long int";
  }
  if (intWords || unsignedWords || signedWords) return isUnsigned ? "unsigned int" : "int";
  return {};
}

// One type argument: its base (basic words or a name), then " const" and
// " volatile" after it, then the pointer and reference marks.
std::string SpellTypeArgument(std::string_view arg, int depth) {
  int u = 0, sg = 0, sh = 0, lo = 0, in = 0, ch = 0;
  bool isConst = false, isVolatile = false;
  std::vector<std::string> others;
  std::string name, marks;
  std::size_t i = 0;
  while (i < arg.size()) {
    const char c = arg[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '*' || c == '&') {
      marks += c;
      ++i;
      continue;
    }
    if (!IsNameChar(c) && c != ':') return std::string(arg);
    // A word, perhaps qualified and with template arguments of its own.
    std::size_t j = i;
    for (;;) {
      while (j < arg.size() && IsNameChar(arg[j])) ++j;
      if (j < arg.size() && arg[j] == '<') {
        const std::size_t end = ArgumentsEnd(arg, j);
        if (end == std::string_view::npos) return std::string(arg);
        j = end;
      }
      if (j + 1 < arg.size() && arg[j] == ':' && arg[j + 1] == ':') {
        j += 2;
        continue;
      }
      break;
    }
    if (j == i) return std::string(arg);
    const std::string_view word = arg.substr(i, j - i);
    i = j;
    if (word == "const") {
      if (marks.empty()) isConst = true;
      else marks += " const";
    } else if (word == "volatile") {
      if (marks.empty()) isVolatile = true;
      else marks += " volatile";
    } else if (word == "unsigned") {
      ++u;
    } else if (word == "signed") {
      ++sg;
    } else if (word == "short") {
      ++sh;
    } else if (word == "long") {
      ++lo;
    } else if (word == "int") {
      ++in;
    } else if (word == "char") {
      ++ch;
    } else if (word == "double" || word == "float" || word == "bool" || word == "void") {
      others.emplace_back(word);
    } else {
      if (!name.empty()) return std::string(arg);
      name = Spell(word, depth + 1);
    }
  }
  std::string out = SpellBasic(u, sg, sh, lo, in, ch, others);
  if (out.empty()) {
    if (others.size() == 1 && name.empty()) out = others.front();
    else if (others.empty()) out = name;
    else return std::string(arg);
  } else if (!name.empty() || (lo != 1 && !others.empty())) {
    return std::string(arg);
  }
  if (isConst) out += " const";
  if (isVolatile) out += " volatile";
  return out + marks;
}

// The argument list of a template from its "<" on.
std::string SpellArguments(std::string_view list, int depth) {
  std::string out = "<";
  std::size_t start = 1;
  int nesting = 0;
  bool first = true;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '<' || c == '(') ++nesting;
    if ((c == '>' || c == ')') && nesting > 0) {
      --nesting;
      continue;
    }
    if ((c == ',' && nesting == 0) || (c == '>' && nesting == 0)) {
      const std::string_view arg = Trim(list.substr(start, i - start));
      if (!first) out += ", ";
      first = false;
      if (!SpellNumber(arg, out)) out += SpellTypeArgument(arg, depth);
      start = i + 1;
    }
  }
  // Two closing brackets are kept apart.
  if (out.back() == '>') out += ' ';
  return out + ">";
}

std::string Spell(std::string_view name, int depth) {
  name = Trim(name);
  if (depth > kNestingMax || name.find('<') == std::string_view::npos) return std::string(name);
  std::string out;
  bool blank = false;  // a blank is kept only between two name characters
  std::size_t i = 0;
  while (i < name.size()) {
    if (std::isspace(static_cast<unsigned char>(name[i]))) {
      blank = true;
      ++i;
      continue;
    }
    if (name[i] != '<') {
      if (blank && !out.empty() && IsNameChar(out.back()) && IsNameChar(name[i])) out += ' ';
      blank = false;
      out += name[i];
      ++i;
      continue;
    }
    blank = false;
    const std::size_t end = ArgumentsEnd(name, i);
    if (end == std::string_view::npos) return std::string(name);
    out += SpellArguments(name.substr(i, end - i), depth);
    i = end;
  }
  return out;
}

// The positions of the "::" of the name outside template arguments.
std::vector<std::size_t> ScopeSeparators(std::string_view name) {
  std::vector<std::size_t> at;
  int depth = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>' && depth > 0) --depth;
    if (depth == 0 && name[i] == ':' && name[i + 1] == ':') {
      at.push_back(i);
      ++i;
    }
  }
  return at;
}

bool IsScope(const TypeRecord* t) { return t && (t->kind == 10 || t->kind == 6 || t->kind == 7); }

TypeRecord* Lookup(const std::string& name, int depth) {
  if (depth > kNestingMax || name.empty() || name.size() > kNameMax) return nullptr;
  const std::string spelled = Spell(name, 0);
  if (spelled != name)
    if (TypeRecord* t = SYM_FindTypeFirst(spelled.c_str())) return t;
  // Scope by scope: a known namespace or class, and the rest as the type's
  // own name.
  for (const std::size_t at : ScopeSeparators(spelled)) {
    const std::string scope = spelled.substr(0, at);
    const std::string rest = spelled.substr(at + 2);
    if (rest.empty()) continue;
    TypeRecord* owner = SYM_FindTypeFirst(scope.c_str());
    if (!owner) owner = Lookup(scope, depth + 1);
    if (!IsScope(owner)) continue;
    if (TypeRecord* t = SYM_FindTypeFirst(rest.c_str())) return t;
  }
  return nullptr;
}

}  // namespace

std::string HLL_SpellTypeName(const std::string& name) { return Spell(name, 0); }

TypeRecord* HLL_LookupWrittenType(const char* name) {
  if (!name) return nullptr;
  const std::string_view n(name);
  if (n.find('<') == std::string_view::npos && n.find("::") == std::string_view::npos) return nullptr;
  return Lookup(std::string(n), 0);
}
