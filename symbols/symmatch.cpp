// Wildcard matching of symbol names and the collector of the symbols whose
// path matches a split path; the number readers of the listing files.
#include <cstring>

#include "core/winstatus.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"

namespace {

// The primary collation key of a character (case ignored).
int Key(char c) {
  const char x[1] = {c};
  const char zero[1] = {0};
  return SYM_CompareCollatedPrimary(x, 1, zero, 1);
}

int Match(const char* p, const char* t, int depth) {
  while (*p) {
    switch (*p) {
      case '?':
        if (!*t) return -Key('?');
        ++p, ++t;
        continue;
      case '*': {
        ++p;
        if (!*p) return 0;
        char c = *p;
        if (c == '"') c = p[1] == '"' ? 0 : p[1];
        if (depth > 64) return 1;  // bounds the recursion of long runs of "*"
        for (; *t; ++t)
          if (c == 0 || Key(*t) == Key(c))
            if (Match(p, t, depth + 1) == 0) return 0;
        return Key(c) ? Key(c) : 1;
      }
      case '"': {
        ++p;
        for (; *p && *p != '"'; ++p, ++t)
          if (Key(*p) != Key(*t)) return Key(*p) - Key(*t);
        if (*p == '"') ++p;
        continue;
      }
      case '`':
        if (p[1] == '`') {
          if (*t != '`') return Key('`') - Key(*t);
          p += 2, ++t;
          continue;
        }
        ++p;
        for (; *p && *p != '`'; ++p, ++t)
          if (Key(*p) != Key(*t)) return Key(*p) - Key(*t);
        if (*p == '`') ++p;
        continue;
      default:
        if (Key(*p) != Key(*t)) return Key(*p) - Key(*t);
        ++p, ++t;
    }
  }
  return *t ? -Key(*t) : 0;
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

int SYM_WildcardMatch(const char* pattern, const char* text) { return Match(pattern, text, 0); }

std::size_t SYM_FindMatchingSymbols(const std::string* c, int n, const SymbolRecord** output, const char* typePattern,
                                    std::uint32_t flags, std::size_t capacity) {
  std::size_t stored = 0;
  if (n <= 0) return 0;
  const auto& list = SYM_Indexes().searchList;
  std::size_t counter = 0;
  for (const SymbolRecord* r : list) {
    if (++counter % 256 == 0) WIN_Service();
    if (stored >= capacity) break;
    if (!(flags & kSymMatchAnyKind)) {
      if (IsLabel(r) && !(flags & kSymMatchLabels)) continue;
      if (r->kind == kSymKindVariable) {
        if (flags & kSymMatchNoVariables) {
          if (!(flags & kSymMatchNoRegisterVariables)) continue;
          if (r->flags & (kSymFlagRegister | kSymFlagBased)) continue;
        }
      }
      if (r->kind == kSymKindFunction && (flags & kSymMatchNoFunctions)) continue;
    }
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
    output[stored++] = r;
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
