// Wildcard matching of symbol names and the collector of the symbols whose
// path matches a split path; the number readers of the listing files.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/winstatus.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"

namespace {

// The primary collation key of a character (case ignored).
int Key(char c) {
  const char x[1] = {c};
  const char zero[1] = {0};
  return SYM_CompareCollatedPrimary(x, 1, zero, 1);
}

// The primary keys of all characters, computed once.
const std::array<int, 256>& Keys() {
  static const std::array<int, 256> keys = [] {
    std::array<int, 256> k{};
    for (int c = 0; c < 256; ++c) k[static_cast<std::size_t>(c)] = Key(static_cast<char>(c));
    return k;
  }();
  return keys;
}

// One element of a pattern: a character (compared by its key), "?" or "*".
// A "*" lets its run end only in front of a character whose key equals
// that of the pattern character written right behind it (the first one of
// a quoted part; any character behind an empty one); a "*" that ends the
// pattern takes the rest of the text.
struct Element {
  enum class Kind : std::uint8_t { Character, Any, Star } kind = Kind::Character;
  int key = 0;           // Character; Star: the key its run ends before (-1 any)
  bool last = false;     // Star: nothing at all follows in the pattern
};

std::vector<Element> Compile(const char* p) {
  const auto& keys = Keys();
  const auto key = [&keys](char c) { return keys[static_cast<unsigned char>(c)]; };
  std::vector<Element> out;
  while (*p) {
    switch (*p) {
      case '?':
        out.push_back({Element::Kind::Any, 0, false});
        ++p;
        continue;
      case '*': {
        ++p;
        Element e{Element::Kind::Star, -1, *p == '\0'};
        if (*p) {
          char c = *p;
          if (c == '"') c = p[1] == '"' ? 0 : p[1];
          e.key = c ? key(c) : -1;
        }
        out.push_back(e);
        continue;
      }
      case '"':
        ++p;
        for (; *p && *p != '"'; ++p) out.push_back({Element::Kind::Character, key(*p), false});
        if (*p == '"') ++p;
        continue;
      case '`':
        if (p[1] == '`') {
          out.push_back({Element::Kind::Character, key('`'), false});
          p += 2;
          continue;
        }
        ++p;
        for (; *p && *p != '`'; ++p) out.push_back({Element::Kind::Character, key(*p), false});
        if (*p == '`') ++p;
        continue;
      default:
        out.push_back({Element::Kind::Character, key(*p), false});
        ++p;
    }
  }
  return out;
}

// Every element but "*" takes one character, so the leftmost place of each
// run between two stars is the best one: only the last "*" is ever moved
// on (time proportional to pattern times text, no recursion).
int Match(const char* pattern, const char* text) {
  // The searches match one pattern against many names.
  thread_local std::string compiledPattern;
  thread_local std::vector<Element> e;
  if (e.empty() || compiledPattern != pattern) {
    compiledPattern = pattern;
    e = Compile(pattern);
  }
  const auto& keys = Keys();
  const std::size_t n = e.size();
  const std::size_t length = std::strlen(text);
  const auto key = [&](std::size_t j) { return keys[static_cast<unsigned char>(text[j])]; };
  // The first place at or after j where the run of star s may end; length
  // when there is none.
  const auto candidate = [&](std::size_t s, std::size_t j) {
    if (e[s].key < 0) return j;
    while (j < length && key(j) != e[s].key) ++j;
    return j;
  };
  std::size_t i = 0, j = 0;
  std::size_t star = n, starAt = 0;
  for (;;) {
    if (i < n && e[i].kind == Element::Kind::Star) {
      if (e[i].last) return 0;
      j = candidate(i, j);
      if (j >= length) return 1;
      star = i;
      starAt = j;
      ++i;
      continue;
    }
    if (i < n && j < length && (e[i].kind == Element::Kind::Any || e[i].key == key(j))) {
      ++i;
      ++j;
      continue;
    }
    if (i == n && j == length) return 0;
    if (star == n) return 1;
    j = candidate(star, starAt + 1);
    if (j >= length) return 1;
    starAt = j;
    i = star + 1;
  }
}

bool IsLabel(const SymbolRecord* r) { return r->kind == kSymKindLabel || r->kind == kSymKindAbsoluteLabel; }

// The name of a record as a component compares it: without a postfix or
// prefix character that the component does not have.
std::string ComparedName(const SymbolRecord* r, const std::string& component) {
  std::string name(r->name, r->nameLength);
  const SymNameSettings& s = SYM_NameSettings();
  if (s.postfix && !name.empty() && name.back() == s.postfix &&
      (component.empty() || component.back() != s.postfix))
    name.pop_back();
  if (!name.empty() && ((s.prefix && name[0] == s.prefix) || (s.prefix2 && name[0] == s.prefix2)) &&
      (component.empty() || component[0] != name[0]))
    name.erase(0, 1);
  return name;
}

bool LevelMatches(const SymbolRecord* r, int level, const std::string& component, std::uint32_t flags) {
  if (!r) return false;
  if (level == 0 && r->kind != kSymKindProgram) return false;
  if (level == 1) {
    if (r->kind != kSymKindModule) return false;
    if (flags & kSymMatchSourceFile) {
      const auto* m = static_cast<const ModuleRecord*>(r);
      if (!m->primarySource) return false;
      if (component == "*") return true;
      return SYM_WildcardMatch(component.c_str(),
                               std::string(m->primarySource->name, m->primarySource->nameLength).c_str()) == 0;
    }
  }
  if (level > 1 && (r->kind == kSymKindModule || r->kind == kSymKindProgram)) return false;
  if (component == "*") return true;
  return SYM_WildcardMatch(component.c_str(), ComparedName(r, component).c_str()) == 0;
}

const TypeRecord* TypeOf(const SymbolRecord* r) {
  // Functions, globals and locals all keep their type first behind the head.
  if (r->kind == kSymKindFunction) return static_cast<const FunctionRecord*>(r)->type;
  if (r->kind == kSymKindVariable) {
    if (r->flags & (kSymFlagLocal | kSymFlagRegister | kSymFlagBased))
      return static_cast<const LocalRecord*>(r)->type;
    return static_cast<const GlobalRecord*>(r)->type;
  }
  return nullptr;
}

}  // namespace

int SYM_WildcardMatch(const char* pattern, const char* text) { return Match(pattern, text); }

std::size_t SYM_FindMatchingSymbols(const std::string* c, int n, const SymbolRecord** output, const char* typePattern,
                                    std::uint32_t flags, std::size_t capacity) {
  std::size_t stored = 0;
  if (n <= 0) return 0;
  const auto& list = SYM_Indexes().searchList;
  std::size_t counter = 0;
  const auto kindTaken = [flags](const SymbolRecord* r) {
    if (flags & kSymMatchAnyKind) return true;
    if (IsLabel(r) && !(flags & kSymMatchLabels)) return false;
    if (r->kind == kSymKindVariable && (flags & kSymMatchNoVariables)) {
      if (!(flags & kSymMatchNoRegisterVariables)) return false;
      if (r->flags & (kSymFlagRegister | kSymFlagBased)) return false;
    }
    return !(r->kind == kSymKindFunction && (flags & kSymMatchNoFunctions));
  };
  bool expanded = false;
  for (const SymbolRecord* r : list) {
    if (++counter % 256 == 0) WIN_Service();
    if (stored >= capacity) break;
    const std::uint32_t entries = SYM_LocalEntryCount(r);
    if (entries == 1 && !kindTaken(r)) continue;
    const SymbolRecord* at = r;
    bool ok = true;
    for (int level = n - 1; level >= 0; --level) {
      while (at && at->kind == kSymKindBlock) at = at->parent;
      if (c[level].empty()) break;
      if (!LevelMatches(at, level, c[level], flags)) {
        ok = false;
        break;
      }
      at = at->parent;
    }
    if (!ok) continue;
    if (typePattern && *typePattern && r->kind != kSymKindProgram && r->kind != kSymKindModule) {
      if (r->kind != kSymKindFunction && r->kind != kSymKindVariable) continue;
      const TypeRecord* type = TypeOf(r);
      if (!type || SYM_WildcardMatch(typePattern, std::string(type->name, type->nameLength).c_str()) != 0) continue;
    }
    if (entries == 1) {
      output[stored++] = r;
      continue;
    }
    // The entries of a location list kept as one record match as the
    // records of its name do, each by its own place.
    for (std::uint32_t i = 0; i < entries && stored < capacity; ++i) {
      const SymbolRecord* entry = SYM_LocalEntry(r, i);
      if (entry && kindTaken(entry)) output[stored++] = entry;
    }
    expanded = true;
  }
  // Records of one name in the order of the search list: by kind, then by
  // place.
  if (expanded) {
    for (std::size_t from = 0; from < stored;) {
      std::size_t to = from + 1;
      while (to < stored && SYM_NameTextOrder(output[from]->name, output[from]->nameLength, output[to]->name,
                                              output[to]->nameLength) == 0)
        ++to;
      std::stable_sort(output + from, output + to, [](const SymbolRecord* a, const SymbolRecord* b) {
        return a->kind != b->kind ? a->kind < b->kind : a->start < b->start;
      });
      from = to;
    }
  }
  return stored;
}

int SYM_ParseListingHex(const char* text, std::uint32_t* out, std::size_t length) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < length && text[i] && text[i] != ' '; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return -1;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *out = v;
  return 0;
}

const char* SYM_ParseListingDecimal(const char* text, std::uint32_t* out) {
  std::uint32_t v = 0;
  while (*text >= '0' && *text <= '9') v = v * 10 + static_cast<std::uint32_t>(*text++ - '0');
  *out = v;
  return text;
}
