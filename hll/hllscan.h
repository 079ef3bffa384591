// The scanner of C and C++ expressions: tokens with their semantic values,
// identifiers classified through the symbol database.
#pragma once

#include <cstdint>

struct SymbolRecord;
struct LineRecord;
struct TypeRecord;
struct HllHostRecord;

enum class HllTok : std::uint8_t {
  End,
  AssignOp,  // compound assignment; assignKind holds the operator's item kind
  Inc, Dec, Arrow, AndAnd, OrOr, Scope, Shl, Shr, Eq, Ne, Le, Ge, Range,
  LParen, RParen, LBracket, RBracket, Dot, Comma, Star, Amp, Plus, Minus, Tilde, Bang, Slash, Percent,
  Lt, Gt, Caret, Pipe, Question, Colon, Assign,
  Int, Float, Char, String,
  KwInt, KwLong, KwShort, KwSigned, KwUnsigned, KwStruct, KwUnion, KwEnum, KwSizeof, KwThis,
  Ident, TypeName,
  // Modula-2 family and PL/M words and signs.
  KwOr, KwIn, KwAnd, KwNot, KwDiv, KwMod, KwInc, KwDec, KwSize, KwXor, KwPlus, KwMinus,
  KwReserved,  // a reserved word that no rule accepts
  LBrace, RBrace, At,
};

// Integer constant kinds.
enum class HllIntKind : std::uint8_t { Int, Long, Unsigned, UnsignedLong, LongLong, UnsignedLongLong };

struct HllToken {
  HllTok tok = HllTok::End;
  const char* text = nullptr;  // identifiers, type names, strings (between the quotes)
  std::uint32_t length = 0;
  std::int32_t column = 0;  // of the token's start
  // Constants.
  std::uint32_t low = 0, high = 0;
  std::uint32_t floatWords[3] = {0, 0, 0};
  HllIntKind intKind = HllIntKind::Int;
  std::uint32_t assignKind = 0;
  // Identifiers.
  const SymbolRecord* symbol = nullptr;
  HllHostRecord* host = nullptr;
  const LineRecord* line = nullptr;
  bool member = false;
  std::uint32_t scope = 0;
  const char* errorKey = nullptr;
  std::int32_t errorColumn = 0;
  // Type names.
  TypeRecord* type = nullptr;
};

// Scans the next token at HLL_ScanCursor and advances it.  End at the end
// of the text and at a ")" that closes no "(" (which stays unread).
void HLL_ScanToken(HllToken& token);

// The scanners of the Modula-2 family and of PL/M: the same tokens for
// the shared signs ("<>" and "#" are Ne, ":=" is Assign, "=" is Eq).
void HLL_ScanModulaToken(HllToken& token);
void HLL_ScanPlmToken(HllToken& token);

// Whether the current scope is inside a member function ("this" is a
// keyword there).
bool HLL_InMemberFunction();
