// The scanners of Modula-2 family and PL/M expressions: radix suffixes on
// numbers, quoted constants in either quote, the keyword tables and the
// Module.Procedure.local qualification of names.
#include <cstring>
#include <span>
#include <string>

#include "core/host/softfloat.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllscan.h"
#include "hll/hllsym.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

enum class Dialect : std::uint8_t { Modula, Plm };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsIdentStart(char c, Dialect d) {
  return IsLetter(c) || c == '_' || c == '$' || c == '\\' || (d == Dialect::Modula && c == '@');
}
bool IsIdentChar(char c, Dialect d) { return IsIdentStart(c, d) || IsDigit(c); }

std::int32_t Column(const char* p) { return static_cast<std::int32_t>(p - HLL_ExprStart); }

[[noreturn]] void RaiseAt(const char* key, const char* at, const char* text, std::uint32_t length) {
  HLL_ScanCursor = at;
  HLL_ThrowWithName(key, HLL_TempString(text, static_cast<std::int32_t>(length)));
}

struct Keyword {
  const char* text;
  HllTok tok;
};
constexpr Keyword kModulaKeywords[] = {
    {"OR", HllTok::KwOr},        {"IN", HllTok::KwIn},        {"AND", HllTok::KwAnd},
    {"ABS", HllTok::KwReserved}, {"CHR", HllTok::KwReserved}, {"DEC", HllTok::KwDec},
    {"NOT", HllTok::KwNot},      {"DIV", HllTok::KwDiv},      {"INC", HllTok::KwInc},
    {"MAX", HllTok::KwReserved}, {"MIN", HllTok::KwReserved}, {"MOD", HllTok::KwMod},
    {"ODD", HllTok::KwReserved}, {"CAP", HllTok::KwReserved}, {"ORD", HllTok::KwReserved},
    {"VAL", HllTok::KwReserved}, {"EXCL", HllTok::KwReserved}, {"HIGH", HllTok::KwReserved},
    {"INCL", HllTok::KwReserved}, {"SIZE", HllTok::KwSize},   {"FLOAT", HllTok::KwReserved},
    {"TRUNC", HllTok::KwReserved},
};
constexpr Keyword kPlmKeywords[] = {
    {"OR", HllTok::KwOr},   {"MOD", HllTok::KwMod}, {"AND", HllTok::KwAnd},     {"NOT", HllTok::KwNot},
    {"XOR", HllTok::KwXor}, {"PLUS", HllTok::KwPlus}, {"MINUS", HllTok::KwMinus},
};

// Numbers: the extent, then the radix by a "0x" prefix or the last
// character (dropped), then a real or a 32-bit integer (overflow wraps).
const char* ScanNumber(const char* s, HllToken& t, Dialect d) {
  const bool prefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* q = s;
  bool exponent = false;
  for (;;) {
    const char c = *q;
    if ((c == 'e' || c == 'E') && !prefix && !exponent && (q[1] == '+' || q[1] == '-')) {
      exponent = true;
      q += 2;
      continue;
    }
    if (IsDigit(c) || IsHexLetter(c) || c == 'H' || c == 'h' || (prefix && q == s + 1)) {
      ++q;
      continue;
    }
    if (d == Dialect::Plm && (Upper(c) == 'O' || Upper(c) == 'Q')) {
      ++q;
      continue;
    }
    if (c == '.' && q[1] != '.') {
      ++q;
      continue;
    }
    break;
  }
  const auto length = static_cast<std::uint32_t>(q - s);
  int radix = 10;
  bool character = false;
  const char* digits = s;
  const char* end = q;
  if (prefix && length >= 3) {
    radix = 16;
    digits = s + 2;
  } else {
    const char last = Upper(q[-1]);
    if (last == 'H') radix = 16;
    else if (d == Dialect::Modula && last == 'B') radix = 8;
    else if (d == Dialect::Modula && last == 'C') {
      radix = 8;
      character = true;
    }
    else if (d == Dialect::Plm && last == 'B') radix = 2;
    else if (d == Dialect::Plm && (last == 'O' || last == 'Q')) radix = 8;
    else if (d == Dialect::Plm && last == 'D') radix = 10;
    if (radix != 10 || (d == Dialect::Plm && last == 'D')) --end;
  }
  if (digits == end) RaiseAt("##hll_invdigit", s, s, length);
  if (std::memchr(digits, '.', static_cast<std::size_t>(end - digits))) {
    if (radix != 10 || character) RaiseAt("##hll_invdigit", s, s, length);
    SoftFloat value{};
    const char* copy = HLL_ArenaStrdup(digits, static_cast<std::int32_t>(end - digits));
    const char* copyEnd = nullptr;
    MATH_ParseFloat(copy, &value, &copyEnd);
    if (!copyEnd || copyEnd != copy + (end - digits)) RaiseAt("##hll_invdigit", s, s, length);
    t.tok = HllTok::Float;
    static_assert(sizeof(SoftFloat) == sizeof t.floatWords);
    std::memcpy(t.floatWords, &value, sizeof t.floatWords);
    return q;
  }
  std::uint32_t value = 0;
  for (const char* p = digits; p < end; ++p) {
    const char c = *p;
    int digit = 99;
    if (IsDigit(c)) digit = c - '0';
    else if (IsHexLetter(c)) digit = Upper(c) - 'A' + 10;
    if (digit >= radix) RaiseAt("##hll_invdigit", s, s, length);
    value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
  }
  t.tok = character ? HllTok::Char : HllTok::Int;
  t.intKind = HllIntKind::Unsigned;
  t.low = value;
  return q;
}

// A name s..e classified: host name, symbol (within the scope of a
// preceding module qualifier), type, or a name that names nothing.
const char* Classify(const char* s, const char* e, HllToken& t, Dialect d) {
  t.tok = HllTok::Ident;
  t.text = s;
  t.length = static_cast<std::uint32_t>(e - s);
  t.column = Column(s);
  char* name = HLL_ArenaStrdup(s, static_cast<std::int32_t>(e - s));
  if (name[0] == '\\' && !std::strchr(name + 1, '\\')) {
    if (HllHostRecord* host = HLL_FindHostName(name)) {
      t.host = host;
      return e;
    }
  }
  std::uint32_t scope = 0;
  const SymbolRecord* symbol = HLL_LookupSymbol(name, nullptr, &scope);
  std::string module;
  // "Module.Procedure.local": the first name a scope of the root, each
  // further one a procedure found inside the scope before it.
  while (d == Dialect::Modula && e[0] == '.' && IsIdentStart(e[1], d) &&
         (module.empty() ? (!symbol || symbol->kind == kSymKindFunction) && HLL_LookupRootSymbol(name)
                         : symbol && symbol->kind == kSymKindFunction)) {
    module = module.empty() ? std::string(name) : module + "\\" + name;
    const char* n = e + 1;
    const char* ne = n + 1;
    while (IsIdentChar(*ne, d)) ++ne;
    name = HLL_ArenaStrdup(n, static_cast<std::int32_t>(ne - n));
    scope = 0;
    symbol = HLL_LookupInModule(name, module.c_str(), &scope);
    e = ne;
    t.length = static_cast<std::uint32_t>(e - s);
  }
  if (symbol) {
    t.symbol = symbol;
    t.scope = scope;
    return e;
  }
  const SymPathResult& result = SYM_PathResult();
  t.errorKey = result.errorKey;
  t.errorColumn = t.column + static_cast<std::int32_t>(result.errorPos);
  if (module.empty()) {
    if (TypeRecord* type = HLL_LookupType(name, true)) {
      t.tok = HllTok::TypeName;
      t.type = type;
    }
  }
  return e;
}

struct Sign {
  const char* text;
  HllTok tok;
};
constexpr Sign kModulaTwo[] = {{":=", HllTok::Assign}, {"<=", HllTok::Le}, {">=", HllTok::Ge},
                               {"<>", HllTok::Ne},     {"..", HllTok::Range}};
constexpr Sign kModulaOne[] = {
    {"#", HllTok::Ne},       {"&", HllTok::Amp},      {"*", HllTok::Star},     {"+", HllTok::Plus},
    {"-", HllTok::Minus},    {"/", HllTok::Slash},    {"=", HllTok::Eq},       {"[", HllTok::LBracket},
    {"]", HllTok::RBracket}, {"^", HllTok::Caret},    {"{", HllTok::LBrace},   {"}", HllTok::RBrace},
    {"~", HllTok::Tilde},    {"(", HllTok::LParen},   {")", HllTok::RParen},   {",", HllTok::Comma},
    {"<", HllTok::Lt},       {">", HllTok::Gt},       {".", HllTok::Dot},
};
constexpr Sign kPlmOne[] = {
    {"@", HllTok::At},       {"*", HllTok::Star},     {"+", HllTok::Plus},   {"-", HllTok::Minus},
    {"/", HllTok::Slash},    {"=", HllTok::Eq},       {"[", HllTok::LBracket}, {"]", HllTok::RBracket},
    {"^", HllTok::Caret},    {"(", HllTok::LParen},   {")", HllTok::RParen}, {",", HllTok::Comma},
    {"<", HllTok::Lt},       {">", HllTok::Gt},       {".", HllTok::Dot},
};

void Scan(HllToken& t, Dialect d) {
  t = HllToken{};
  const char* p = HLL_ScanCursor;
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  HLL_ScanCursor = p;
  t.column = Column(p);
  const char c = *p;
  if (c == 0 || (c == ')' && HLL_ParenDepth <= 0)) {
    t.tok = HllTok::End;
    return;
  }
  if (IsDigit(c) || (c == '.' && IsDigit(p[1]))) {
    HLL_ScanCursor = ScanNumber(p, t, d);
    t.text = p;
    t.length = static_cast<std::uint32_t>(HLL_ScanCursor - p);
    return;
  }
  if (c == '"' || c == '\'') {
    const char* q = p + 1;
    while (*q && *q != c) {
      if (*q == '\\' && q[1]) {
        ++q;
        if (IsDigit(*q)) {
          for (int k = 0; k < 2 && IsDigit(q[1]); ++k) ++q;
        }
      }
      ++q;
    }
    if (*q != c) RaiseAt("##hll_invccons", p, p, static_cast<std::uint32_t>(q - p));
    HLL_ScanCursor = q + 1;
    t.text = p + 1;
    t.length = static_cast<std::uint32_t>(q - p - 1);
    const char* body = p + 1;
    if (t.length == 1) {
      t.tok = HllTok::Char;
      t.low = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*body)));
      return;
    }
    if (*body == '\\') {
      const char* r = body + 1;
      const std::int32_t value = HLL_CEscape(&r);
      if (r == q) {
        t.tok = HllTok::Char;
        t.low = static_cast<std::uint32_t>(value);
        return;
      }
    }
    t.tok = HllTok::String;
    return;
  }
  if (c == '`' && d == Dialect::Modula) {
    const char* q = p + 1;
    while (*q && *q != '`') ++q;
    if (*q != '`') RaiseAt("##hll_invchar", p, p, 1);
    HLL_ScanCursor = Classify(p, q + 1, t, d);
    return;
  }
  if (IsIdentStart(c, d)) {
    const char* e = p + 1;
    while (IsIdentChar(*e, d)) ++e;
    const auto n = static_cast<std::size_t>(e - p);
    if (n <= 5) {
      for (const Keyword& k : d == Dialect::Modula ? std::span<const Keyword>(kModulaKeywords)
                                                   : std::span<const Keyword>(kPlmKeywords)) {
        if (std::strlen(k.text) == n && std::memcmp(k.text, p, n) == 0) {
          t.tok = k.tok;
          t.text = p;
          t.length = static_cast<std::uint32_t>(n);
          HLL_ScanCursor = e;
          return;
        }
      }
    }
    HLL_ScanCursor = Classify(p, e, t, d);
    return;
  }
  const std::span<const Sign> two(kModulaTwo);
  for (const Sign& s : two) {
    if (p[0] == s.text[0] && p[1] == s.text[1]) {
      t.tok = s.tok;
      t.text = p;
      t.length = 2;
      HLL_ScanCursor = p + 2;
      return;
    }
  }
  for (const Sign& s : d == Dialect::Modula ? std::span<const Sign>(kModulaOne) : std::span<const Sign>(kPlmOne)) {
    if (p[0] != s.text[0]) continue;
    if (s.tok == HllTok::LParen) ++HLL_ParenDepth;
    if (s.tok == HllTok::RParen) --HLL_ParenDepth;
    t.tok = s.tok;
    t.text = p;
    t.length = 1;
    HLL_ScanCursor = p + 1;
    return;
  }
  RaiseAt("##hll_invchar", p, p, 1);
}

}  // namespace

void HLL_ScanModulaToken(HllToken& token) { Scan(token, Dialect::Modula); }
void HLL_ScanPlmToken(HllToken& token) { Scan(token, Dialect::Plm); }
