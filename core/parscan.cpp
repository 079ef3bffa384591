// The expression scanner: cuts one command argument into tokens.
//
// Each call returns exactly one token.  A literal first saves the previous
// result on the value stack and then fills the result record with the new
// operand: in the checking pass only its possible type, in the evaluating
// pass also its value.  The radix mode decides whether bare digits are
// hexadecimal (Classic, Hex) or decimal (Decimal); the classic operator
// spellings (":A:", "#O#", "=<", "N:" ...) are accepted only in Classic mode.
#include <cstring>

#include "core/cbf.h"
#include "core/parstate.h"

namespace {

constexpr std::uint8_t kRadixClassic = 0;
constexpr std::uint8_t kRadixDecimal = 10;

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  char u = Up(c);
  return IsDigit(c) || (u >= 'A' && u <= 'F');
}
bool IsLetter(char c) {
  char u = Up(c);
  return u >= 'A' && u <= 'Z';
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

// Characters of no class of their own: control characters other than tab,
// vertical tab, line feed and NUL, '$', '_', DEL and all bytes from 0x80.
bool IsOther(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || u == 0x7F || c == '$' || c == '_') return true;
  if (u < 0x20) return c != '\t' && c != '\v' && c != '\n' && c != '\0';
  return false;
}

bool AtIsOperator() { return (g_par.switches & kParSwAtSign) != 0; }
bool IsNameStart(char c) {
  return IsLetter(c) || IsOther(c) || c == '`' || (c == '@' && !AtIsOperator());
}
bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || IsOther(c) || c == '.' || c == '!' || c == '"' || c == '\'' ||
         c == '?' || (c == '@' && !AtIsOperator());
}

std::uint8_t Radix() { return CBF_RadixMode(); }
bool Classic() { return Radix() == kRadixClassic; }

// ":A:", ":O:" or ":X:" (any case) at the position.
bool ClassicColonOpAt(const char* q) {
  char u = Up(q[1]);
  return q[0] == ':' && (u == 'A' || u == 'O' || u == 'X') && q[2] == ':';
}

[[noreturn]] void Fail(int number, const char* position) { PAR_Error(number, position); }

void ResetText() { g_par.tokenLength = 0; }

// Appends a character of the current token; "##PAR_329" at the scan
// position when the buffer is full.
void Keep(char c, const char* at) {
  ParState& s = g_par;
  if (s.tokenLength >= static_cast<int>(kParStringMax)) Fail(329, at);
  s.tokenText[s.tokenLength++] = c;
}

void EndText() { g_par.tokenText[g_par.tokenLength] = '\0'; }

// A literal: the previous result goes on the value stack and the result
// record takes the new operand.
void BeginLiteral() {
  PAR_PushResult();
  ParserResult& r = g_par.result;
  r.s_variable = 0;
  r.s_adr = 0;
  r.s_tos = 0;
}

// In the checking pass a literal carries only its type bit.
void CheckType(std::uint32_t code) {
  ParserResult& r = g_par.result;
  r.type = r.f_types = PAR_TypeBit(code);
  r.length = 0;
}

int Finish(int token, const char* end) {
  g_par.pos = end;
  g_par.token = token;
  return token;
}

// ---- Numbers -----------------------------------------------------------------------------

// Significant digits of the range (leading zeros skipped).
int SignificantDigits(const char* first, const char* last) {
  while (first <= last && *first == '0') ++first;
  return first <= last ? static_cast<int>(last - first + 1) : 0;
}

// Fills the result with an integer literal of the kind (2 binary, 3 hex,
// 4 decimal) over the digit characters [first, last].
void IntegerLiteral(std::uint32_t code, int kind, const char* first, const char* last,
                    const char* tokenStart) {
  BeginLiteral();
  if (ParChecking()) {
    CheckType(code);
    return;
  }
  if (kind == 2 && SignificantDigits(first, last) > 64) Fail(298, tokenStart);
  if (kind == 3) {
    int n = 0;
    bool leading = true;
    for (const char* c = first; c <= last; ++c) {
      if (!IsHexDigit(*c)) continue;
      if (leading && *c == '0') continue;
      leading = false;
      ++n;
    }
    if (n > 16) Fail(298, tokenStart);
  }
  std::uint64_t v = 0;
  if (kind == 4 && last - first < 18) {
    // Up to 18 digits cannot leave 63 bits.
    for (const char* c = first; c <= last; ++c) {
      if (IsDigit(*c)) v = v * 10 + static_cast<std::uint64_t>(*c - '0');
    }
  } else if (kind == 4) {
    for (const char* c = first; c <= last; ++c) {
      if (!IsDigit(*c)) continue;
      const auto d = static_cast<std::uint64_t>(*c - '0');
      if (v > (0x7FFFFFFFFFFFFFFFull - d) / 10) Fail(298, tokenStart);
      v = v * 10 + d;
    }
  } else {
    v = PAR_ConvertDigits(kind, first, last);
  }
  ParSetInt(g_par.result, code, v);
}

void MaskLiteral(int kind, const char* first, const char* last, const char* tokenStart) {
  BeginLiteral();
  if (ParChecking()) {
    CheckType(kParTBitmask);
    return;
  }
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
  int limit = kind == 80 ? 64 : 16;
  int n = 0;
  bool leading = true;
  for (const char* c = first; c <= last; ++c) {
    if (kind == 81 && !IsHexDigit(*c) && Up(*c) != 'X') continue;
    if (leading && *c == '0') continue;
    leading = false;
    ++n;
  }
  if (n > limit) Fail(298, tokenStart);
  PAR_ConvertMask(kind, first, last, &value, &mask);
  ParserResult& r = g_par.result;
  r.type = kParTBitmask;
  r.SetWord2(0, value);
  r.SetWord2(1, mask);
  r.length = 16;
}

// Error numbers of a letter (or another character) that cannot continue a
// number, by what was read so far.
enum class NumState { Zero, Digits, HexDigits, Point, Fraction, Exponent, ExpSign, ExpDigits, Mask };

int LetterError(NumState st) {
  switch (st) {
    case NumState::Zero: return 130;
    case NumState::Digits: return 108;
    case NumState::HexDigits: return 109;
    case NumState::Point: return 110;
    case NumState::Fraction: return 111;
    case NumState::Exponent: return 112;
    case NumState::ExpSign: return 113;
    case NumState::ExpDigits: return 114;
    case NumState::Mask: return 125;
  }
  return 108;
}

bool IsTimeUnitAt(const char* q) {
  char u = Up(*q);
  return u == 'S' || u == 'N' || u == 'U' || u == 'M' || u == 'K';
}

// A time literal: the kept digits and the unit at q ('S', or N/U/M/K and 'S').
int TimeLiteral(const char* q, const char* tokenStart) {
  const char* end;
  char u = Up(*q);
  if (u == 'S') {
    end = q + 1;
  } else {
    if (Up(q[1]) != 'S') Fail(124, q + 1);
    end = q + 2;
  }
  for (const char* c = q; c < end; ++c) Keep(*c, c);
  EndText();
  BeginLiteral();
  if (ParChecking()) {
    CheckType(kParTTime);
  } else {
    std::int64_t t = 0;
    if (PAR_ParseTime(g_par.tokenText, &t)) Fail(245, tokenStart);
    ParSetInt(g_par.result, kParTTime, static_cast<std::uint64_t>(t));
  }
  return Finish(kTokTime, end);
}

void FloatLiteral() {
  EndText();
  BeginLiteral();
  if (ParChecking()) {
    CheckType(kParTFloat);
    return;
  }
  PAR_ConvertFloat();
}

// The type of a bare digit string at its end (Decimal mode: decimal; else
// hexadecimal); hex letters in Decimal mode are refused.
void BareLiteral(NumState st, const char* first, const char* last, const char* tokenStart) {
  if (Radix() == kRadixDecimal) {
    if (st == NumState::HexDigits) Fail(385, tokenStart);
    IntegerLiteral(kParTInteger, 4, first, last, tokenStart);
  } else {
    IntegerLiteral(kParTHex, 3, first, last, tokenStart);
  }
}

// A number followed by ':' (not by a classic operator) is a segment number;
// followed by '.' in bit-number mode a bit-number form.
int NumberEnd(int plainToken, const char* q) {
  if (*q == ':' && !ClassicColonOpAt(q)) return Finish(kTokSegNumber, q + 1);
  return Finish(plainToken, q);
}

int ScanPrefixed(const char* p) {
  const bool hex = Up(p[1]) == 'X';
  const char* q = p + 2;
  const char* first = q;
  bool mask = false;
  if (hex ? !(IsHexDigit(*q) || Up(*q) == 'X') : !(*q == '0' || *q == '1' || Up(*q) == 'X'))
    Fail(hex ? 132 : 131, q);
  for (;;) {
    char c = *q;
    char u = Up(c);
    if (u == 'X') {
      mask = true;
      ++q;
      continue;
    }
    if (hex ? IsHexDigit(c) : (c == '0' || c == '1')) {
      ++q;
      continue;
    }
    if (!hex && (IsDigit(c) || (u >= 'A' && u <= 'F'))) Fail(121, q);
    break;
  }
  const char* last = q - 1;
  const int letterError = mask ? (hex ? 125 : 117) : (hex ? 109 : 108);
  const int kind = hex ? 3 : 2;
  const std::uint32_t code = hex ? kParTHex : kParTBinary;
  char c = *q;
  if (c == '.') {
    if (q[1] == '.') {
      if (g_par.bitNumberMode) Fail(375, q);
    } else if (g_par.bitNumberMode && !mask) {
      IntegerLiteral(code, kind, first, last, p);
      return Finish(kTokBitNumber, q + 1);
    } else {
      Fail(letterError, q);
    }
  } else if (c == '!' && q[1] != '=') {
    Fail(hex ? (mask ? 128 : 129) : (mask ? 126 : 127), q);
  } else if ((c == '(' && !(g_par.switches & kParSwParenEnds)) || (c == '@' && !AtIsOperator()) ||
             IsLetter(c) || IsOther(c)) {
    Fail(letterError, q);
  }
  if (mask) {
    MaskLiteral(hex ? 81 : 80, first, last, p);
    return Finish(hex ? kTokMaskHex : kTokMaskBin, q);
  }
  IntegerLiteral(code, kind, first, last, p);
  return NumberEnd(hex ? kTokHex : kTokBinary, q);
}

// A number that is not the usual decimal one (ScanNumber).
[[gnu::noinline]] int ScanOtherNumber(const char* p) {
  if (p[0] == '0' && (Up(p[1]) == 'X' || Up(p[1]) == 'Y')) return ScanPrefixed(p);
  ParState& s = g_par;
  const char* q = p;
  NumState st = *q == '0' ? NumState::Zero : NumState::Digits;
  bool onlyBinary = true;  // digits 0 and 1 only (classic binary)
  bool maskBinary = true;  // 0, 1 and x only (classic binary mask)
  ResetText();
  auto take = [&](char c) {
    Keep(c, q);
    if (c != '0' && c != '1') onlyBinary = false;
    if (c != '0' && c != '1' && Up(c) != 'X') maskBinary = false;
    ++q;
  };
  take(*q);
  for (;;) {
    char c = *q;
    char u = Up(c);
    switch (st) {
      case NumState::Zero:
      case NumState::Digits:
      case NumState::HexDigits:
        if (IsDigit(c)) {
          if (st == NumState::Zero) st = NumState::Digits;
          take(c);
          continue;
        }
        if (u == 'X' && *p != '0') {
          if (!Classic()) Fail(385, p);
          st = NumState::Mask;
          take(c);
          continue;
        }
        if (u >= 'A' && u <= 'F') {
          st = NumState::HexDigits;
          take(c);
          continue;
        }
        if (c == '.') {
          if (q[1] == '.') {
            if (s.bitNumberMode) Fail(375, q);
            if (q[2] == '.' && st != NumState::HexDigits) {
              // "10..." is the decimal 10 followed by "..".
              Keep(c, q);
              IntegerLiteral(kParTInteger, 4, p, q - 1, p);
              return Finish(kTokDecimal, q + 1);
            }
            BareLiteral(st, p, q - 1, p);
            return Finish(Radix() == kRadixDecimal ? kTokDecimal : kTokHex, q);
          }
          if (s.bitNumberMode) {
            BareLiteral(st, p, q - 1, p);
            return Finish(kTokBitNumber, q + 1);
          }
          if (st == NumState::HexDigits) Fail(109, q);
          st = NumState::Point;
          take(c);
          continue;
        }
        if (st != NumState::HexDigits && IsTimeUnitAt(q)) return TimeLiteral(q, p);
        // "101!==5" compares the binary 5; "101!=5" the number 101.
        if (c == '!' && (q[1] != '=' || q[2] == '=')) {
          if (onlyBinary && st != NumState::HexDigits) {
            if (!Classic()) Fail(385, q);
            IntegerLiteral(kParTBinary, 2, p, q - 1, p);
            return Finish(kTokBinary, q + 1);
          }
          Fail(Classic() ? 121 : 104, q);
        }
        if (c == '(' && !(s.switches & kParSwParenEnds))
          Fail(st == NumState::HexDigits ? 109 : 108, q);
        if (c == '@' && !AtIsOperator()) Fail(st == NumState::HexDigits ? 109 : 130, q);
        if (IsLetter(c) || IsOther(c)) Fail(LetterError(st), q);
        BareLiteral(st, p, q - 1, p);
        return NumberEnd(Radix() == kRadixDecimal ? kTokDecimal : kTokHex, q);

      case NumState::Point:
      case NumState::Fraction:
        if (IsDigit(c)) {
          st = NumState::Fraction;
          take(c);
          continue;
        }
        if (u == 'E') {
          st = NumState::Exponent;
          take(c);
          continue;
        }
        if (IsTimeUnitAt(q)) return TimeLiteral(q, p);
        if (c == '.' && q[1] != '.') Fail(LetterError(st), q);
        if (c == '!' && q[1] != '=') Fail(Classic() ? 121 : 104, q);
        if ((c == '(' && !(s.switches & kParSwParenEnds)) || (c == '@' && !AtIsOperator()) ||
            IsLetter(c) || IsOther(c))
          Fail(LetterError(st), q);
        if (st == NumState::Point) {
          IntegerLiteral(kParTInteger, 4, p, q - 1, p);
          return NumberEnd(kTokDecimal, q);
        }
        FloatLiteral();
        return NumberEnd(kTokFloat, q);

      case NumState::Exponent:
        if (c == '+' || c == '-') {
          st = NumState::ExpSign;
          take(c);
          continue;
        }
        if (!IsDigit(c)) Fail(112, q);
        st = NumState::ExpDigits;
        take(c);
        continue;

      case NumState::ExpSign:
        if (!IsDigit(c)) Fail(113, q);
        st = NumState::ExpDigits;
        take(c);
        continue;

      case NumState::ExpDigits:
        if (IsDigit(c)) {
          take(c);
          continue;
        }
        if (c == '.' && q[1] != '.') Fail(114, q);
        if (c == '!' && q[1] != '=') Fail(Classic() ? 121 : 104, q);
        if ((c == '(' && !(s.switches & kParSwParenEnds)) || (c == '@' && !AtIsOperator()) ||
            IsLetter(c) || IsOther(c))
          Fail(114, q);
        FloatLiteral();
        return NumberEnd(kTokFloat, q);

      case NumState::Mask:
        if (IsHexDigit(c) || u == 'X') {
          take(c);
          continue;
        }
        if (c == '!' && q[1] != '=') {
          if (!maskBinary) Fail(121, q);
          MaskLiteral(80, p, q - 1, p);
          return Finish(kTokMaskBin, q + 1);
        }
        if ((c == '.' && q[1] != '.') || (c == '(' && !(s.switches & kParSwParenEnds)) ||
            (c == '@' && !AtIsOperator()) || IsLetter(c) || IsOther(c))
          Fail(125, q);
        MaskLiteral(81, p, q - 1, p);
        return Finish(kTokMaskHex, q);
    }
  }
}

// The usual decimal number ("1000000.", the form of macro values) in one
// pass: digits, a "." and behind it nothing that would continue the number
// or make it an error; any other number takes the way of ScanOtherNumber.
int ScanDecimal(const char* p, const char* dot, std::uint64_t v) {
  ParState& s = g_par;
  const std::size_t n = static_cast<std::size_t>(dot - p);
  ParCopyShort(s.tokenText, p, n + 1);
  s.tokenLength = static_cast<int>(n + 1);
  if (n <= 18) {
    // As IntegerLiteral: up to 18 digits cannot leave 63 bits.
    BeginLiteral();
    if (ParChecking()) {
      CheckType(kParTInteger);
    } else {
      ParSetInt(g_par.result, kParTInteger, v);
    }
  } else {
    IntegerLiteral(kParTInteger, 4, p, dot, p);
  }
  return NumberEnd(kTokDecimal, dot + 1);
}

int ScanNumber(const char* p) {
  const char* dot = p;
  std::uint64_t v = 0;  // the value while it has at most 18 digits
  for (; IsDigit(*dot); ++dot) v = v * 10 + static_cast<std::uint64_t>(*dot - '0');
  const std::size_t n = static_cast<std::size_t>(dot - p);
  const char next = *dot == '.' ? dot[1] : '0';
  if (*dot == '.' && n < 64 && !g_par.bitNumberMode && !IsDigit(next) && next != '.' && next != '!' && next != '(' &&
      next != '@' && !IsLetter(next) && !IsOther(next) && !(p[0] == '0' && (Up(p[1]) == 'X' || Up(p[1]) == 'Y')))
    return ScanDecimal(p, dot, v);
  return ScanOtherNumber(p);
}

// ---- Characters and strings ----------------------------------------------------------------

[[gnu::noinline]] int ScanCharacter(const char* p) {
  char value;
  const char* end;
  if (p[1] == '\'') {
    // Three apostrophes are the apostrophe, two the character 0.
    if (p[2] == '\'') {
      value = '\'';
      end = p + 3;
    } else {
      value = '\0';
      end = p + 2;
    }
  } else {
    if (p[1] == '\0' || p[1] == '\n') Fail(105, p + 1);
    if (p[2] != '\'') Fail(105, p + 2);
    value = p[1];
    end = p + 3;
  }
  BeginLiteral();
  if (ParChecking()) {
    CheckType(kParTAscii);
  } else {
    ParSetInt(g_par.result, kParTAscii, static_cast<unsigned char>(value));
  }
  return Finish(kTokChar, end);
}

[[gnu::noinline]] int ScanString(const char* p) {
  const char* q = p + 1;
  ResetText();
  for (;;) {
    if (*q == '\0') Fail(106, q);
    if (*q == '"') {
      if (q[1] != '"') break;
      Keep('"', q);
      q += 2;
      continue;
    }
    Keep(*q, q);
    ++q;
  }
  EndText();
  BeginLiteral();
  ParserResult& r = g_par.result;
  if (ParChecking()) {
    CheckType(kParTString);
  } else {
    r.type = kParTString;
    std::memcpy(r.value, g_par.tokenText, static_cast<std::size_t>(g_par.tokenLength) + 1);
    r.length = g_par.tokenLength + 1;
  }
  return Finish(kTokString, q + 1);
}

// ---- Names -----------------------------------------------------------------------------------

// Reads name characters (with `...` parts and "::") from q into the token
// text; returns the position behind the name.
const char* ReadName(const char* q) {
  for (;;) {
    char c = *q;
    if (c == '`') {
      ++q;
      while (*q != '`') {
        if (*q == '\0') Fail(116, q);
        if (*q == '\n') Fail(115, q);
        Keep(*q, q);
        ++q;
      }
      ++q;
      continue;
    }
    if (c == ':' && q[1] == ':') {
      Keep(':', q);
      Keep(':', q + 1);
      q += 2;
      continue;
    }
    if (!IsNameChar(c)) return q;
    Keep(c, q);
    ++q;
  }
}

// "N:" and "N#": the classic logical and bitwise not.
int ScanClassicNot(const char* p) {
  const char c = p[1];
  if (c == '#') {
    if (!Classic()) Fail(385, p + 1);
    return Finish(kTokCompl, p + 2);
  }
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (!d) Fail(433, p);
  if (Classic()) {
    if (d->addressType == 18) PAR_Notice(434, p);
    return Finish(kTokNot, p + 2);
  }
  if (d->addressType != 18) Fail(385, p + 1);
  g_par.tokenText[0] = 'N';
  g_par.tokenLength = 1;
  EndText();
  return Finish(kTokPrefix, p + 2);
}

[[gnu::noinline]] int ScanName(const char* p) {
  ResetText();
  if (Up(p[0]) == 'N' && (p[1] == '#' || (p[1] == ':' && p[2] != ':'))) return ScanClassicNot(p);
  if (Up(p[0]) == 'N' && (p[1] == '/' || p[1] == '{')) Fail(115, p + 1);
  const char* q = ReadName(p);
  EndText();
  const char c = *q;
  if (c == '(') {
    if (g_par.switches & kParSwParenEnds) return Finish(kTokName, q);
    for (int i = 0; i < g_par.tokenLength; ++i) g_par.tokenText[i] = Up(g_par.tokenText[i]);
    return Finish(kTokCall, q + 1);
  }
  if (c == '\\') return Finish(kTokScope, q);
  if (c == ':') {
    if (ClassicColonOpAt(q)) return Finish(kTokName, q);
    return Finish(kTokPrefix, q + 1);
  }
  if (c == '{') Fail(115, q);
  return Finish(kTokName, q);
}

// Backslash forms: line numbers, scoped names, program names, source files.
// The token text is the source text of the token; a trailing '\' stays.
[[gnu::noinline]] int ScanBackslash(const char* p) {
  ResetText();
  const char* q = p + 1;
  Keep('\\', p);
  if (*q == '\\') {
    Keep('\\', q);
    ++q;
    if (*q == '\\') Fail(115, q);
    if (!IsNameStart(*q)) Fail(122, q);
    q = ReadName(q);
    EndText();
    return Finish(*q == '\\' ? kTokProgPrefix : kTokProgName, q);
  }
  if (IsDigit(*q)) {
    while (IsDigit(*q)) {
      Keep(*q, q);
      ++q;
    }
    if (IsLetter(*q)) Fail(119, q);
    EndText();
    return Finish(*q == '\\' ? kTokLinePrefix : kTokLine, q);
  }
  if (*q == '"') {
    Keep('"', q);
    ++q;
    while (*q != '"') {
      if (*q == '\0') Fail(133, q);
      Keep(*q, q);
      ++q;
    }
    Keep('"', q);
    ++q;
    EndText();
    return Finish(*q == '\\' ? kTokFilePrefix : kTokFile, q);
  }
  if (IsNameStart(*q)) {
    q = ReadName(q);
    EndText();
    return Finish(*q == '\\' ? kTokScope : kTokName, q);
  }
  Fail(107, q);
}

// ---- Operators ---------------------------------------------------------------------------------

// A classic spelling: accepted in Classic mode, else "##PAR_385" at `at`.
int ClassicOp(int token, const char* end, const char* at) {
  if (!Classic()) Fail(385, at);
  return Finish(token, end);
}

int ScanColonOp(const char* p, char closing, int andToken, int orToken, int xorToken) {
  char u = Up(p[1]);
  if (u != 'A' && u != 'O' && u != 'X') Fail(closing == ':' ? 100 : 102, p + 1);
  if (p[2] != closing) Fail(closing == ':' ? 101 : 103, p + 2);
  int token = u == 'A' ? andToken : (u == 'O' ? orToken : xorToken);
  return ClassicOp(token, p + 3, p);
}

// ---- Raw arguments -----------------------------------------------------------------------------

[[gnu::noinline]] int ScanRaw() {
  ParState& s = g_par;
  const char* q = s.pos;
  s.tokenStart = q;
  ResetText();
  int depth = 0;
  bool quoted = false;
  bool text = false;
  for (;;) {
    char c = *q;
    if (c == '\0') Fail(quoted ? 383 : (depth > 0 ? 384 : 381), q);
    if (c == '\n') break;
    if (!quoted && depth == 0 && (c == ',' || c == ')')) break;
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    Keep(c, q);
    if (!IsBlank(c)) text = true;
    ++q;
  }
  EndText();
  if (!text) {
    s.tokenStart = q;
    return Finish(*q == ',' ? kTokComma : (*q == ')' ? kTokRParen : kTokLineEnd), q + 1);
  }
  BeginLiteral();
  ParserResult& r = s.result;
  if (ParChecking()) {
    CheckType(kParTString);
  } else {
    r.type = kParTString;
    std::memcpy(r.value, s.tokenText, static_cast<std::size_t>(s.tokenLength) + 1);
    r.length = s.tokenLength + 1;
  }
  return Finish(kTokString, q);
}

int ScanToken() {
  ParState& s = g_par;
  if (s.rawArgument) {
    s.rawArgument = false;
    return ScanRaw();
  }
  const char* p = s.pos;
  s.tokenStart = p;
  const char c = *p;
  switch (c) {
    case '\0': return Finish(kTokEnd, p);
    case '\n': return Finish(kTokLineEnd, p + 1);
    case ' ':
    case '\t':
    case '\v': {
      const char* q = p;
      while (IsBlank(*q)) ++q;
      if (*q == ',') {
        ++q;
        while (IsBlank(*q)) ++q;
        return Finish(kTokComma, q);
      }
      if (*q == ';') return Finish(kTokSemicolon, q);
      if (*q == '\n') return Finish(kTokLineEnd, q + 1);
      return Finish(kTokBlank, q);
    }
    case ',': {
      const char* q = p + 1;
      while (IsBlank(*q)) ++q;
      return Finish(kTokComma, q);
    }
    case ';': return Finish(kTokSemicolon, p);
    case '+': return p[1] == '+' ? Finish(kTokByLength, p + 2) : Finish(kTokPlus, p + 1);
    case '-': return p[1] == '-' ? Finish(kTokFromTo, p + 2) : Finish(kTokMinus, p + 1);
    case '.':
      if (p[1] != '.') Fail(386, p + 1);
      return Finish(kTokFromTo, p + 2);
    case '*': return Finish(kTokTimes, p + 1);
    case '/': return Finish(kTokDivide, p + 1);
    case '%': return Finish(kTokRemainder, p + 1);
    case '<':
      if (p[1] == '<') return Finish(kTokShl, p + 2);
      if (p[1] == '=') return Finish(kTokLessEq, p + 2);
      if (p[1] == '>') return ClassicOp(kTokNotEq, p + 2, p + 1);
      return Finish(kTokLess, p + 1);
    case '>':
      if (p[1] == '>') return Finish(kTokShr, p + 2);
      if (p[1] == '=') return Finish(kTokGreaterEq, p + 2);
      if (p[1] == '<') return ClassicOp(kTokNotEq, p + 2, p + 1);
      return Finish(kTokGreater, p + 1);
    case '=':
      if (p[1] == '=') return Finish(kTokEq, p + 2);
      if (p[1] == '<') return ClassicOp(kTokLessEq, p + 2, p + 1);
      if (p[1] == '>') return ClassicOp(kTokGreaterEq, p + 2, p + 1);
      Fail(104, p + 1);
    case '!': return p[1] == '=' ? Finish(kTokNotEq, p + 2) : Finish(kTokNot, p + 1);
    case '&': return p[1] == '&' ? Finish(kTokLogAnd, p + 2) : Finish(kTokAnd, p + 1);
    case '|': return p[1] == '|' ? Finish(kTokLogOr, p + 2) : Finish(kTokOr, p + 1);
    case '^': return p[1] == '^' ? Finish(kTokLogXor, p + 2) : Finish(kTokXor, p + 1);
    case '~': return Finish(kTokCompl, p + 1);
    case '(': return Finish(kTokLParen, p + 1);
    case ')': return Finish(kTokRParen, p + 1);
    case '{': return Finish(kTokLBrace, p + 1);
    case '}': return Finish(kTokRBrace, p + 1);
    case '[': return Finish(kTokLBracket, p + 1);
    case ']': return Finish(kTokRBracket, p + 1);
    case '?': return Finish(kTokQuestion, p + 1);
    case ':': return ScanColonOp(p, ':', kTokLogAnd, kTokLogOr, kTokLogXor);
    case '#': return ScanColonOp(p, '#', kTokAnd, kTokOr, kTokXor);
    case '\'': return ScanCharacter(p);
    case '"': return ScanString(p);
    case '\\': return ScanBackslash(p);
    case '@':
      if (AtIsOperator()) return Finish(kTokAt, p + 1);
      return ScanName(p);
    default: break;
  }
  if (IsDigit(c)) return ScanNumber(p);
  return ScanName(p);
}

}  // namespace

int PAR_CheckScan() { return ScanToken(); }
int PAR_EvalScan() { return ScanToken(); }
int ParScan() { return ScanToken(); }  // the same scanner in both passes

int ParScanDecimalAt(const char* p, const char* dot, std::uint64_t value) {
  g_par.tokenStart = p;
  return ScanDecimal(p, dot, value);
}

std::uint64_t PAR_ConvertDigits(int kind, const char* first, const char* last) {
  while (first <= last && *first == '0') ++first;
  std::uint64_t v = 0;
  if (kind == 2) {
    // Up to 8 digits fit 32-bit arithmetic; beyond, 64-bit.
    for (const char* c = first; c <= last; ++c)
      if (*c == '0' || *c == '1') v = (v << 1) | static_cast<std::uint64_t>(*c - '0');
    return v;
  }
  if (kind == 3) {
    if (last - first < 8) {
      std::uint32_t w = 0;
      for (const char* c = first; c <= last; ++c) {
        if (!IsHexDigit(*c)) continue;
        char u = Up(*c);
        w = (w << 4) | static_cast<std::uint32_t>(IsDigit(u) ? u - '0' : u - 'A' + 10);
      }
      return w;
    }
    for (const char* c = first; c <= last; ++c) {
      if (!IsHexDigit(*c)) continue;
      char u = Up(*c);
      v = (v << 4) | static_cast<std::uint64_t>(IsDigit(u) ? u - '0' : u - 'A' + 10);
    }
    return v;
  }
  for (const char* c = first; c <= last; ++c)
    if (IsDigit(*c)) v = v * 10 + static_cast<std::uint64_t>(*c - '0');
  return v;
}

int PAR_ConvertMask(int kind, const char* first, const char* last, std::uint64_t* valueBits,
                    std::uint64_t* maskBits) {
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
  int dontCare = 0;
  for (const char* c = first; c <= last; ++c) {
    char u = Up(*c);
    if (kind == 80) {
      value <<= 1;
      mask <<= 1;
      if (u == '1') {
        value |= 1;
      } else if (u != '0') {
        mask |= 1;
        ++dontCare;
      }
    } else {
      if (u != 'X' && !IsHexDigit(u)) continue;
      value <<= 4;
      mask <<= 4;
      if (u == 'X') {
        mask |= 0xF;
        ++dontCare;
      } else {
        value |= static_cast<std::uint64_t>(IsDigit(u) ? u - '0' : u - 'A' + 10);
      }
    }
  }
  *valueBits = value & ~mask;
  *maskBits = mask;
  return dontCare;
}

void PAR_ConvertFloat() {
  ParState& s = g_par;
  SoftFloat f;
  const char* bad = MATH_ParseFloat(s.tokenText, &f);
  if (bad) Fail(111, s.tokenStart + (bad - s.tokenText));
  ParSetFloat(s.result, f);
}

const char* PAR_ParseTime(const char* text, std::int64_t* out) {
  const char* c = text;
  std::uint64_t digits = 0;
  int fraction = 0;
  bool point = false;
  bool any = false;
  for (; IsDigit(*c) || *c == '.'; ++c) {
    if (*c == '.') {
      if (point) return c;
      point = true;
      continue;
    }
    any = true;
    if (digits > (0x7FFFFFFFFFFFFFFFull - 9) / 10) return c;
    digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
    if (point) ++fraction;
  }
  if (!any) return c;
  int e;
  switch (Up(*c)) {
    case 'N': e = -9; break;
    case 'U': e = -6; break;
    case 'M': e = -3; break;
    case 'K': e = 3; break;
    case 'S': e = 0; break;
    default: return c;
  }
  if (Up(*c) != 'S') {
    ++c;
    if (Up(*c) == 'S') ++c;
  } else {
    ++c;
  }
  if (*c != '\0') return c;
  e -= fraction;
  if (e < -10) return text;
  // Units of 10 ns / 128: the digits times 128 times 10^(e + 8).
  constexpr std::uint64_t kMax = 0x7FFFFFFFFFFFFFFFull;
  if (digits > (kMax >> 7)) return text;
  std::uint64_t v = digits << 7;
  if (e >= -8) {
    for (int i = -8; i < e; ++i) {
      if (v > kMax / 10) return text;
      v *= 10;
    }
  } else {
    const std::uint64_t divisor = e == -9 ? 10 : 100;
    v = (v + divisor / 2) / divisor;
  }
  *out = static_cast<std::int64_t>(v);
  return nullptr;
}
