// The scanner of C and C++ expressions.
#include "hll/hllscan.h"

#include <cstring>
#include <span>
#include <utility>

#include "core/host/softfloat.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllsym.h"
#include "symbols/symclass.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

// Turns the text at HLL_ScanCursor into one token per call of HLL_ScanToken and moves the cursor
// behind it. Digits go to ScanNumber, names to the keyword table and then to Classify, which asks
// the symbol and type lookups what a name stands for, so the parser receives names already
// resolved. Cursor, expression start and parenthesis depth are globals shared with the code that
// drives the scan; they must be set before the first call. Text that forms no token leaves through
// RaiseAt, which does not return.
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '@' || c == '\\';
}
// As the backslash counts as a name character, a path such as \mod\main is scanned as one
// identifier; digits may follow but not lead.
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Valid only for pointers into the expression itself; a pointer into a copied string would give a
// meaningless column.
std::int32_t Column(const char* p) { return static_cast<std::int32_t>(p - HLL_ExprStart); }

// Moves the cursor to the offending character before throwing, so the position of the error
// survives in HLL_ScanCursor. The text quoted may start elsewhere: a bad digit is marked itself
// while the whole number is quoted.
[[noreturn]] void RaiseAt(const char* key, const char* at, const char* text, std::uint32_t length) {
  HLL_ScanCursor = at;
  HLL_ThrowWithName(key, HLL_TempString(text, static_cast<std::int32_t>(length)));
}

// Letters count on past 9 whatever the radix, and 99 exceeds each radix in use, so the caller's
// single test "d >= radix" refuses wrong digits, stray letters and other characters alike.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Numbers: radix prefixes, floating numbers through the software float
// conversion, suffixes and the 32/64-bit result rules.
const char* ScanNumber(const char* s, HllToken& t) {
  int radix = 10;
  const char* digits = s;
  // The prefix counts only with something behind it. A bare "0x" falls through to the octal
  // branch, where the "x" has the value 33 and is refused as a digit.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && IsAlnum(s[2])) {
    radix = 16;
    digits = s + 2;
  } else if (s[0] == '0' && (s[1] == 'y' || s[1] == 'Y') && (IsAlnum(s[2]) || s[2] == '.')) {
    radix = 2;
    digits = s + 2;
  } else if (s[0] == '0' && s[1] != '.' && s[1] != 'e' && s[1] != 'E') {
    radix = 8;
  }
  const char* q = digits;
  bool isFloat = false;
  bool exponent = false;
  // Takes the longest run that could belong to a number, valid or not; the digits are checked
  // afterwards. "12ab" is thus one bad number, not a number followed by a name.
  for (;;) {
    const char c = *q;
    if (IsAlnum(c)) {
      // In hexadecimal "e" is a digit, so "0x1e+2" ends before the plus and is a sum, whereas
      // "1e+2" takes the sign in and is one float.
      if ((radix == 10 || radix == 8) && (c == 'e' || c == 'E') && !exponent) {
        exponent = true;
        isFloat = true;
        ++q;
        if (*q == '+' || *q == '-') ++q;
        continue;
      }
      ++q;
      continue;
    }
    if (c == '.') {
      // Two dots are the range operator: "1..5" must give 1, "..", 5. A hexadecimal number ends at
      // a single dot as well.
      if (radix == 16 || q[1] == '.') break;
      // A dot makes a float only with a digit or exponent behind it, so "1." remains an integer.
      // In a binary number a dot merely separates digits.
      if (radix != 2 && (IsDigit(q[1]) || q[1] == 'e' || q[1] == 'E')) isFloat = true;
      ++q;
      continue;
    }
    break;
  }
  const auto length = static_cast<std::uint32_t>(q - s);
  if (isFloat) {
    const char* copy = HLL_TempString(s, static_cast<std::int32_t>(length));
    SoftFloat value;
    const char* end = nullptr;
    // The conversion has to consume the entire run; characters left over are an error rather than
    // the start of another token. The end is compared with the copy, since that is the string
    // being parsed.
    if (MATH_ParseFloat(copy, &value, &end) != nullptr || !end || end != copy + length)
      RaiseAt("##hll_invdigit", s, s, length);
    static_assert(sizeof(SoftFloat) == 12);
    std::memcpy(t.floatWords, &value, sizeof t.floatWords);
    t.tok = HllTok::Float;
    return q;
  }
  // Suffixes, only as the last characters.
  const char* end = q;
  bool isUnsigned = false;
  int longs = 0;
  // Compares without regard to case and demands at least one character in front of the suffix, so
  // a suffix can't use up the whole number.
  auto endsWith = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (static_cast<std::size_t>(end - digits) <= n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (Lower(end[-static_cast<std::ptrdiff_t>(n) + static_cast<std::ptrdiff_t>(i)]) != suffix[i]) return false;
    return true;
  };
  {
    // Longer suffixes come first: if "ll" were tested before "ull", "10ull" would keep a "u" that
    // then fails as a digit. No suffix letter is a digit of any radix here, so cutting never loses
    // part of the value.
    if (endsWith("ull")) {
      isUnsigned = true;
      longs = 2;
      end -= 3;
    } else if (endsWith("ll")) {
      longs = 2;
      end -= 2;
    } else if (endsWith("ul")) {
      isUnsigned = true;
      longs = 1;
      end -= 2;
    } else if (endsWith("u")) {
      isUnsigned = true;
      end -= 1;
    } else if (endsWith("l")) {
      longs = 1;
      end -= 1;
    }
  }
  std::uint64_t value = 0;
  bool any = false;
  for (const char* p = digits; p < end; ++p) {
    if (*p == '.') {
      // "0y1010.0101" reads as 10100101 in binary, which is 0xA5.
      if (radix == 2) continue;
      // A single "." as the last character of a decimal or octal number.
      if (p + 1 == end && (radix == 10 || radix == 8)) continue;
      RaiseAt("##hll_invdigit", p, s, length);
    }
    const int d = DigitValue(*p);
    if (d >= radix) {
      // The suffix letters belong to no radix: a misplaced one ("1lu")
      // ends here as well.
      RaiseAt("##hll_invdigit", p, s, length);
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    any = true;
  }
  // Catches input such as "0y.", where the prefix is followed by separators alone.
  if (!any && radix != 8) RaiseAt("##hll_invdigit", s, s, length);
  t.tok = HllTok::Int;
  t.low = static_cast<std::uint32_t>(value);
  t.high = static_cast<std::uint32_t>(value >> 32);
  // The value can widen the type beyond what the suffix asks for: 4294967296 becomes LongLong
  // without any suffix. Bit 31 set selects an unsigned kind, for decimal numbers too: 2147483648
  // is Unsigned, 0x80000000l is UnsignedLong, 5l is Long.
  if (longs == 2 || value > 0xFFFFFFFFull) {
    t.intKind = isUnsigned ? HllIntKind::UnsignedLongLong : HllIntKind::LongLong;
  } else if (isUnsigned || (value & 0x80000000u)) {
    t.intKind = longs ? HllIntKind::UnsignedLong : HllIntKind::Unsigned;
  } else {
    t.intKind = longs ? HllIntKind::Long : HllIntKind::Int;
  }
  return q;
}

// The length is stored so that whole words are compared against text that has no terminator of its
// own: "integer" does not match "int".
struct Keyword {
  const char* text;
  std::uint32_t length;
  HllTok tok;
};
constexpr Keyword kKeywords[] = {
    {"int", 3, HllTok::KwInt},         {"long", 4, HllTok::KwLong},     {"short", 5, HllTok::KwShort},
    {"signed", 6, HllTok::KwSigned},   {"unsigned", 8, HllTok::KwUnsigned}, {"struct", 6, HllTok::KwStruct},
    {"union", 5, HllTok::KwUnion},     {"enum", 4, HllTok::KwEnum},     {"sizeof", 6, HllTok::KwSizeof},
};

// The end of "<...>" that starts at p (nested "<" counted), or null.
const char* TemplateEnd(const char* p) {
  int depth = 0;
  for (; *p; ++p) {
    if (*p == '<') ++depth;
    if (*p == '>' && --depth == 0) return p + 1;
  }
  return nullptr;
}

TypeRecord* TypeOfText(const char* s, const char* e) {
  const char* name = HLL_TempString(s, static_cast<std::int32_t>(e - s));
  return HLL_LookupType(name, true);
}

// Classifies an identifier s..e; returns the end of the token.
const char* Classify(const char* s, const char* e, HllToken& t) {
  t.tok = HllTok::Ident;
  t.text = s;
  t.length = static_cast<std::uint32_t>(e - s);
  t.column = Column(s);
  char* name = HLL_ArenaStrdup(s, static_cast<std::int32_t>(e - s));
  // 1. A host name: a backslash and a name without a further one.
  if (name[0] == '\\' && !std::strchr(name + 1, '\\')) {
    if (HllHostRecord* host = HLL_FindHostName(name)) {
      t.host = host;
      return e;
    }
  }
  // 2. A symbol, or a member of the class of "this".
  int member = 0;
  std::uint32_t scope = 0;
  if (const SymbolRecord* symbol = HLL_LookupSymbol(name, &member, &scope)) {
    t.symbol = symbol;
    t.scope = scope;
    return e;
  }
  // Describes the HLL_LookupSymbol call just made; line and error are copied into the token ahead
  // of the further lookups below.
  const SymPathResult& result = SYM_PathResult();
  // 3. A source line.
  if (result.line) {
    t.line = result.line;
    return e;
  }
  t.member = member != 0;
  t.errorKey = result.errorKey;
  t.errorColumn = t.column + static_cast<std::int32_t>(result.errorPos);
  if (t.member) return e;
  // 4. A type name: a template name as a whole, then every longer
  // qualified prefix; the longest that names a type wins.
  const char* best = nullptr;
  TypeRecord* bestType = nullptr;
  const char* q = e;
  if (*e == '<') {
    if (const char* te = TemplateEnd(e)) {
      if (TypeRecord* type = TypeOfText(s, te)) {
        best = te;
        bestType = type;
        q = te;
      }
    }
  }
  if (!best) {
    if (TypeRecord* type = TypeOfText(s, e)) {
      best = e;
      bestType = type;
    }
  }
  // A prefix that names no type does not stop the search. For "A::B::c" with a type A::B and no
  // type "A::B::c", best stays behind "A::B" and the token ends there, leaving "::c" to the next
  // scans.
  while (q[0] == ':' && q[1] == ':' && IsIdentStart(q[2])) {
    const char* r = q + 2;
    while (IsIdentChar(*r)) ++r;
    if (*r == '<') {
      if (const char* te = TemplateEnd(r)) r = te;
    }
    if (TypeRecord* type = TypeOfText(s, r)) {
      best = r;
      bestType = type;
    }
    q = r;
  }
  // 5. A qualified name as a whole (with the template arguments of a
  // function template's instance, "maxof<int>"), where no type or only a
  // namespace names a part of it: a function or variable of the namespace.
  const char* whole = e;
  // Only a trial end: in "a<b && c>d" it reaches behind the ">", but the token grows that far only
  // if the lookup of that text finds a symbol.
  for (;;) {
    if (*whole == '<')
      if (const char* te = TemplateEnd(whole)) whole = te;
    if (!(whole[0] == ':' && whole[1] == ':' && IsIdentStart(whole[2]))) break;
    whole += 2;
    while (IsIdentChar(*whole)) ++whole;
  }
  // With whole equal to e the name was already looked up in step 2. A class type found in the
  // prefix wins over this lookup, and the parser then handles the rest of the name.
  if (whole != e && (!best || bestType->kind == 10)) {
    char* text = HLL_ArenaStrdup(s, static_cast<std::int32_t>(whole - s));
    std::uint32_t wholeScope = 0;
    if (const SymbolRecord* symbol = HLL_LookupSymbol(text, nullptr, &wholeScope)) {
      t.symbol = symbol;
      t.scope = wholeScope;
      t.length = static_cast<std::uint32_t>(whole - s);
      t.errorKey = nullptr;
      return whole;
    }
  }
  if (best) {
    t.tok = HllTok::TypeName;
    t.type = bestType;
    t.length = static_cast<std::uint32_t>(best - s);
    return best;
  }
  // 6. A name that names nothing.
  return e;
}

// assignKind tells apart the entries that share the AssignOp token; it is 0 for operators that do
// not assign.
struct Operator {
  const char* text;
  HllTok tok;
  std::uint32_t assignKind;
};
constexpr Operator kThree[] = {{"<<=", HllTok::AssignOp, 6}, {">>=", HllTok::AssignOp, 7}};
constexpr Operator kTwo[] = {
    {"+=", HllTok::AssignOp, 1}, {"-=", HllTok::AssignOp, 2}, {"*=", HllTok::AssignOp, 3},
    {"/=", HllTok::AssignOp, 4}, {"%=", HllTok::AssignOp, 5}, {"&=", HllTok::AssignOp, 11},
    {"|=", HllTok::AssignOp, 12}, {"^=", HllTok::AssignOp, 13}, {"++", HllTok::Inc, 0},
    {"--", HllTok::Dec, 0},      {"->", HllTok::Arrow, 0},    {"&&", HllTok::AndAnd, 0},
    {"||", HllTok::OrOr, 0},     {"::", HllTok::Scope, 0},    {"<<", HllTok::Shl, 0},
    {">>", HllTok::Shr, 0},      {"==", HllTok::Eq, 0},       {"!=", HllTok::Ne, 0},
    {"<=", HllTok::Le, 0},       {">=", HllTok::Ge, 0},       {"..", HllTok::Range, 0},
};

// End doubles as "no such operator". That is unambiguous because HLL_ScanToken handles the real
// end of the text before it asks here.
HllTok SingleChar(char c) {
  switch (c) {
    case '(': return HllTok::LParen;
    case ')': return HllTok::RParen;
    case '[': return HllTok::LBracket;
    case ']': return HllTok::RBracket;
    case '.': return HllTok::Dot;
    case ',': return HllTok::Comma;
    case '*': return HllTok::Star;
    case '&': return HllTok::Amp;
    case '+': return HllTok::Plus;
    case '-': return HllTok::Minus;
    case '~': return HllTok::Tilde;
    case '!': return HllTok::Bang;
    case '/': return HllTok::Slash;
    case '%': return HllTok::Percent;
    case '<': return HllTok::Lt;
    case '>': return HllTok::Gt;
    case '^': return HllTok::Caret;
    case '|': return HllTok::Pipe;
    case '?': return HllTok::Question;
    case ':': return HllTok::Colon;
    case '=': return HllTok::Assign;
    default: return HllTok::End;
  }
}

}  // namespace

// Two sources are tried: a variable "this" visible in the provider's scope, then the class of the
// current function. A missing or failing provider only skips the first.
bool HLL_InMemberFunction() {
  const SymScopeProvider provider = SYM_ScopeProvider();
  AddressValue scope{};
  if (provider && provider(&scope) && SYM_FindVariableInScope("this", scope)) return true;
  return SYM_GetFunctionClass() != nullptr;
}

// Scanning has side effects on HLL_ParenDepth: whoever sets the cursor back across a parenthesis
// must restore the depth too, or the closing one is judged wrongly.
void HLL_ScanToken(HllToken& t) {
  t = HllToken{};
  const char* p = HLL_ScanCursor;
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  HLL_ScanCursor = p;
  t.column = Column(p);
  const char c = *p;
  if (c == 0) {
    t.tok = HllTok::End;
    return;
  }
  // Leaves the cursor on the parenthesis, so an expression embedded in a larger argument list ends
  // here and repeated calls keep returning End.
  if (c == ')' && HLL_ParenDepth <= 0) {
    // Closes no "(": the end of the input, left unread.
    t.tok = HllTok::End;
    return;
  }
  // Numbers.
  if (IsDigit(c) || (c == '.' && IsDigit(p[1]))) {
    HLL_ScanCursor = ScanNumber(p, t);
    t.text = p;
    t.length = static_cast<std::uint32_t>(HLL_ScanCursor - p);
    return;
  }
  // Character constants.
  if (c == '\'') {
    const char* q = p + 1;
    std::int32_t value = 0;
    if (*q == 0) RaiseAt("##hll_invccons", p, p, 1);
    if (*q == '\\') {
      ++q;
      if (*q == 0) RaiseAt("##hll_invccons", p, p, static_cast<std::uint32_t>(q - p));
      value = HLL_CEscape(&q);
    } else {
      // Sign-extends like a signed char: the byte 0xE9 yields 0xFFFFFFE9 in low.
      value = static_cast<signed char>(*q);
      ++q;
    }
    // Exactly one character or escape may stand between the quotes, so 'ab' raises here.
    if (*q != '\'') RaiseAt("##hll_invccons", p, p, static_cast<std::uint32_t>(q - p));
    HLL_ScanCursor = q + 1;
    t.tok = HllTok::Char;
    t.low = static_cast<std::uint32_t>(value);
    return;
  }
  // Strings, escapes left as written.
  if (c == '"') {
    const char* q = p + 1;
    while (*q && *q != '"') {
      if (*q == '\\') {
        ++q;
        // A backslash as the last character must stop the loop here; the increment below would
        // step over the terminator.
        if (!*q) break;
      }
      ++q;
    }
    if (*q != '"') RaiseAt("##hll_invccons", p, p, static_cast<std::uint32_t>(q - p));
    t.tok = HllTok::String;
    // Points into the expression, without the quotes and without a terminator; only length tells
    // where the string ends.
    t.text = p + 1;
    t.length = static_cast<std::uint32_t>(q - p - 1);
    HLL_ScanCursor = q + 1;
    return;
  }
  // Names between backquotes, kept with them for the symbol lookup.
  if (c == '`') {
    const char* q = p + 1;
    while (*q && *q != '`') ++q;
    if (*q != '`') RaiseAt("##hll_invchar", p, p, 1);
    HLL_ScanCursor = Classify(p, q + 1, t);
    return;
  }
  if (IsIdentStart(c)) {
    const char* e = p + 1;
    while (IsIdentChar(*e)) ++e;
    const auto n = static_cast<std::uint32_t>(e - p);
    // Keywords are matched before Classify, so no symbol or type lookup is made for them.
    for (const Keyword& k : kKeywords) {
      if (k.length == n && std::memcmp(k.text, p, n) == 0) {
        t.tok = k.tok;
        t.text = p;
        t.length = n;
        HLL_ScanCursor = e;
        return;
      }
    }
    // Outside member functions "this" is an ordinary name and goes to Classify, as C code may use
    // it for a variable.
    if (n == 4 && std::memcmp(p, "this", 4) == 0 && HLL_InMemberFunction()) {
      t.tok = HllTok::KwThis;
      t.text = p;
      t.length = n;
      HLL_ScanCursor = e;
      return;
    }
    HLL_ScanCursor = Classify(p, e, t);
    return;
  }
  // Three-character operators first, then the two-character ones.
  for (const auto& [table, length] : {std::pair{std::span<const Operator>(kThree), 3},
                                       std::pair{std::span<const Operator>(kTwo), 2}}) {
    for (const Operator& o : table) {
      if (std::strncmp(p, o.text, static_cast<std::size_t>(length)) != 0) continue;
      t.tok = o.tok;
      t.assignKind = o.assignKind;
      t.text = p;
      t.length = length;
      HLL_ScanCursor = p + length;
      return;
    }
  }
  const HllTok single = SingleChar(c);
  if (single == HllTok::End) RaiseAt("##hll_invchar", p, p, 1);
  // The depth can't fall below zero: a closing parenthesis at depth 0 was already returned as End
  // above.
  if (single == HllTok::LParen) ++HLL_ParenDepth;
  if (single == HllTok::RParen) --HLL_ParenDepth;
  t.tok = single;
  t.text = p;
  t.length = 1;
  HLL_ScanCursor = p + 1;
}
