// The grammar of C and C++ expressions: a shift-reduce parser over
// operator precedence with explicit stacks.  Operands are emitted as they
// are read and every operator when it is reduced, so the item list comes
// out in postfix order.  No nesting level of the input costs a level of
// the C++ stack: parentheses, brackets, conditionals and the declarators of
// type names all live on stacks that grow in the evaluation arena.
#include <cstring>
#include <span>
#include <string>
#include <strings.h>
#include <vector>

#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllscan.h"
#include "hll/hllsym.h"
#include "symbols/symrec.h"

namespace {

// The parser stack starts with 200 frames inside the parser object and doubles in the arena: 400,
// 800, 1600, 3200, 6400, then 10000, since the next doubling to 12800 is cut to kStackMax. The
// same maximum bounds the stacks of type names in CheckTypeStack.
constexpr std::uint32_t kStackStart = 200;
constexpr std::uint32_t kStackMax = 10000;
// Pending operators, calls and subscripts on the stack: each one is a level of
// the item tree that the evaluator walks recursively, so a chain of them
// ("!!!...", "-(-(...", "a=b=c=...") is bounded well below what the walk's
// stack holds. Plain parentheses add no level and count only to kStackMax.
constexpr std::uint32_t kNestingMax = 1000;
// The size of the token ring, so Peek takes 0 to 7. The longest look in these grammars is four
// tokens past the current one, for "T (C::*)" in Parser::TypeName; a rule that needs more than
// seven has to enlarge the ring first.
constexpr int kLookahead = 8;

// Never returns, which is why many switch branches below end with this call and no return. The
// quoted token text is cut to kHllErrorNameMax characters, and a token without text is reported
// with an empty name.
[[noreturn]] void SyntaxError(const HllToken& t) {
  const std::uint32_t n = t.length > kHllErrorNameMax ? kHllErrorNameMax : t.length;
  HLL_ThrowWithName("##hll_syntax", t.text ? HLL_TempString(t.text, static_cast<std::int32_t>(n)) : "");
}

// ---- Tokens with lookahead ------------------------------------------------------------------------

class TokenStream {
 public:
  explicit TokenStream(void (*scan)(HllToken&) = HLL_ScanToken) : scan_(scan) {}
  // Scans just as many tokens as are needed to reach the k-th unread one. The reference points
  // into the ring: it stays readable right after Next has consumed the token, but later scans
  // reuse the slot. Code that keeps a token while reading on takes a copy, as Next returns one.
  const HllToken& Peek(int k = 0) {
    while (count_ <= k) {
      // k must stay below kLookahead; with a larger k the index would wrap round and overwrite
      // tokens not yet consumed.
      scan_(ring_[(head_ + count_) % kLookahead]);
      ++count_;
    }
    return ring_[(head_ + k) % kLookahead];
  }
  HllToken Next() {
    Peek(0);
    HllToken t = ring_[head_];
    head_ = (head_ + 1) % kLookahead;
    --count_;
    return t;
  }
  // Checks before consuming, so the error names the offending token and not the one after it.
  void Expect(HllTok tok) {
    if (Peek().tok != tok) SyntaxError(Peek());
    Next();
  }

 private:
  void (*scan_)(HllToken&);
  HllToken ring_[kLookahead];
  int head_ = 0;
  int count_ = 0;
};

// ---- The parser stack ------------------------------------------------------------------------------

enum class FrameKind : std::uint8_t {
  Bottom, Binary, Unary, Paren, Call, Index, DerefBracket, AddrBracket, CondQ, CondColon,
  Set, Cast, IncDec,  // the Modula-2 family and PL/M forms
};

// One pending operator or open bracket. Operators use prec and item, a cast also type. Brackets
// use ranged, and in the WirthParser extra counts their elements, while in the C parser extra
// holds the operator of a compound assignment.
struct Frame {
  FrameKind kind = FrameKind::Bottom;
  std::uint8_t prec = 0;
  bool ranged = false;
  std::uint32_t item = 0;
  std::uint32_t extra = 0;  // operator kind of a compound assignment
  TypeRecord* type = nullptr;
};

// 200 entries in the parser's own frame, doubled in the arena up to 10000.
class FrameStack {
 public:
  // data_ points into the object itself until the first growth, so a FrameStack must not be
  // copied: the copy would go on using the frames of the original.
  FrameStack() : data_(local_) {}
  // May move the frames to a larger block, so a reference obtained from Top() must not be used
  // after a Push. Two limits apply: the total of 10000 frames, and 1000 pending frames of the
  // kinds that Nests counts; the 1001st throws.
  void Push(const Frame& f) {
    if (size_ == capacity_) {
      if (capacity_ >= kStackMax) HLL_Throw("##hll_syntax");  // parser stack overflow
      std::uint32_t grown = capacity_ * 2;
      if (grown > kStackMax) grown = kStackMax;
      auto* p = static_cast<Frame*>(HLL_ArenaAlloc(grown * static_cast<std::uint32_t>(sizeof(Frame))));
      std::memcpy(static_cast<void*>(p), data_, size_ * sizeof(Frame));
      data_ = p;
      capacity_ = grown;
    }
    if (Nests(f.kind) && ++nesting_ > kNestingMax) HLL_Throw("#hll_nesting");
    data_[size_++] = f;
  }
  Frame& Top() { return data_[size_ - 1]; }
  // Has to look at the kind before shrinking, so that nesting_ falls exactly when the matching
  // Push raised it. The caller ensures that the stack is not empty.
  void Pop() {
    if (Nests(data_[size_ - 1].kind)) --nesting_;
    --size_;
  }
  std::uint32_t Size() const { return size_; }

 private:
  Frame local_[kStackStart];
  Frame* data_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kStackStart;
  std::uint32_t nesting_ = 0;

  // The frame at the bottom and plain parentheses are left out: "((((a))))" leaves nesting_ at 0,
  // while "-(-(a" holds 2.
  static bool Nests(FrameKind k) { return k != FrameKind::Paren && k != FrameKind::Bottom; }
};

// The kinds that Reduce may emit and pop. The others are barriers: an open bracket or a "?"
// without its ":" stops the reduction until its partner token arrives.
bool IsOperator(FrameKind k) { return k == FrameKind::Binary || k == FrameKind::Unary || k == FrameKind::CondColon; }

// ---- Items --------------------------------------------------------------------------------------------

void EmitBracketedPointer(std::uint32_t kind, const void* p) {
  HLL_EmitItem(kind);
  HLL_EmitItemPointer(p);
  HLL_EmitItem(kind);
}

void EmitNamed(std::uint32_t kind, const char* text, std::uint32_t length) {
  HLL_EmitItem(kind);
  HLL_EmitStringN(text, length);
  HLL_EmitItem(kind);
}

// Reads the 32-bit pattern as a signed number and tests it against the range of the given width.
// For 16 bits that is -32768 to 32767: 0xFFFF8000 fits as -32768, 0x8000 does not, being 32768.
bool FitsSigned(std::uint32_t v, int bits) {
  const auto s = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
  return s >= -(std::int64_t{1} << (bits - 1)) && s < (std::int64_t{1} << (bits - 1));
}

void EmitIntConst(TypeRecord* type, std::uint32_t value) {
  HLL_EmitItem(HLLITEM_INTCONST);
  HLL_EmitItemPointer(type);
  HLL_EmitItemLength(value);
  HLL_EmitItem(HLLITEM_INTCONST);
}

TypeRecord* Basic(BasicType b) { return HLL_BasicType(static_cast<int>(b)); }

// Emits a constant token with the type it has on the target. This is also used by the WirthParser
// for floats and strings, so a change here reaches all grammars.
void EmitConstant(const HllToken& t) {
  switch (t.tok) {
    case HllTok::Int: {
      const std::uint32_t intSize = Basic(BasicType::Int)->size;
      TypeRecord* type = nullptr;
      switch (t.intKind) {
        case HllIntKind::Int:
          // The value stays an Int when it fits 16 bits or the Int of the target, otherwise it
          // becomes a Long. With an Int of 2 bytes 30000 is an Int and 40000 a Long; with 3 bytes
          // 40000 is still an Int.
          type = (FitsSigned(t.low, 16) || intSize == 4 || (intSize == 3 && FitsSigned(t.low, 24)))
                     ? Basic(BasicType::Int)
                     : Basic(BasicType::Long);
          break;
        case HllIntKind::Unsigned:
          // The same choice by unsigned limits: with an Int of 2 bytes 65535 stays UnsignedInt and
          // 65536 becomes UnsignedLong.
          type = (t.low <= 0xFFFFu || intSize == 4 || (intSize == 3 && t.low <= 0xFFFFFFu))
                     ? Basic(BasicType::UnsignedInt)
                     : Basic(BasicType::UnsignedLong);
          break;
        case HllIntKind::Long: type = Basic(BasicType::Long); break;
        case HllIntKind::UnsignedLong: type = Basic(BasicType::UnsignedLong); break;
        case HllIntKind::LongLong:
        case HllIntKind::UnsignedLongLong:
          // A 64-bit constant has its own item with both halves of the value; it returns here
          // because the common path below emits t.low alone.
          HLL_EmitItem(HLLITEM_INT64CONST);
          HLL_EmitItemPointer(Basic(t.intKind == HllIntKind::LongLong ? BasicType::LongLong
                                                                       : BasicType::UnsignedLongLong));
          HLL_EmitItemInt64(t.low, t.high);
          HLL_EmitItem(HLLITEM_INT64CONST);
          return;
      }
      EmitIntConst(type, t.low);
      return;
    }
    case HllTok::Char:
      EmitIntConst(Basic(BasicType::Char), t.low);
      return;
    case HllTok::Float:
      HLL_EmitItem(HLLITEM_FLOATCONST);
      HLL_EmitItemPointer(Basic(BasicType::Double));
      HLL_EmitItemTriple(t.floatWords[0], t.floatWords[1], t.floatWords[2]);
      HLL_EmitItem(HLLITEM_FLOATCONST);
      return;
    case HllTok::String:
      EmitNamed(HLLITEM_STRING, t.text, t.length);
      return;
    default:
      SyntaxError(t);
  }
}

// A name by the scanner's classification.
void EmitName(const HllToken& t) {
  // The order of the tests is the order of precedence when a token carries several
  // classifications. A member is written out as this->name: the empty THIS item, then the arrow
  // item with the name.
  if (t.member) {
    HLL_EmitItem(HLLITEM_THIS);
    HLL_EmitItem(HLLITEM_THIS);
    EmitNamed(HLLITEM_MEMBER_ARROW, t.text, t.length);
  } else if (t.host) {
    EmitBracketedPointer(HLLITEM_HOSTNAME, t.host);
  } else if (t.symbol) {
    // Variables and functions get the SYMBOL item, symbols of other kinds OTHERSYMBOL. Both carry
    // the record and the scope word.
    const std::uint32_t kind = (t.symbol->kind == kSymKindVariable || t.symbol->kind == kSymKindFunction)
                                   ? HLLITEM_SYMBOL
                                   : HLLITEM_OTHERSYMBOL;
    HLL_EmitItem(kind);
    HLL_EmitItemWithBuffer(t.symbol, t.scope);
    HLL_EmitItem(kind);
  } else if (t.line) {
    EmitBracketedPointer(HLLITEM_LINE, t.line);
  } else {
    // A name that matched nothing is not refused by the parser. The item takes along the error
    // key, the column and the text of the name, in this order.
    HLL_EmitItem(HLLITEM_UNKNOWN);
    HLL_EmitString(t.errorKey ? t.errorKey : "");
    HLL_EmitItemLength(static_cast<std::uint32_t>(t.errorColumn));
    HLL_EmitStringN(t.text, t.length);
    HLL_EmitItem(HLLITEM_UNKNOWN);
  }
}

std::string TokenText(const HllToken& t) { return std::string(t.text ? t.text : "", t.length); }

[[noreturn]] void NotClass(const HllToken& t) {
  HLL_ThrowWithName("#hll_notclass", HLL_TempString(t.text, static_cast<std::int32_t>(t.length)));
}

// A null type is no class, so callers may pass the type of a token unchecked.
bool IsClassKind(const TypeRecord* type) { return type && (type->kind == 6 || type->kind == 7); }

bool IsNameToken(HllTok k) { return k == HllTok::Ident || k == HllTok::TypeName; }

bool IsTypeKeyword(HllTok k) {
  switch (k) {
    case HllTok::KwInt:
    case HllTok::KwLong:
    case HllTok::KwShort:
    case HllTok::KwSigned:
    case HllTok::KwUnsigned:
    case HllTok::KwStruct:
    case HllTok::KwUnion:
    case HllTok::KwEnum:
      return true;
    default:
      return false;
  }
}

// A token that can only start an operand (decides "sizeof (type) x").
bool StartsOperandOnly(HllTok k) {
  switch (k) {
    case HllTok::Ident:
    case HllTok::TypeName:
    case HllTok::Int:
    case HllTok::Float:
    case HllTok::Char:
    case HllTok::String:
    case HllTok::LParen:
    case HllTok::Bang:
    case HllTok::Tilde:
    case HllTok::Inc:
    case HllTok::Dec:
    case HllTok::Scope:
    case HllTok::KwThis:
    case HllTok::KwSizeof:
      return true;
    default:
      return IsTypeKeyword(k);
  }
}

// ---- Type names ------------------------------------------------------------------------------------

enum class Phase : std::uint8_t { Base, Pointers, Suffixes, Done };
enum class Continuation : std::uint8_t { Whole, Parameter, MethodParameter };

// The reading state of one type name or parameter type. Its declarator levels are
// levels_[firstLevel] and up, valid only while finished is false; a finished frame has allotted
// none.
struct TypeFrame {
  Phase phase = Phase::Base;
  Continuation continuation = Continuation::Whole;
  TypeRecord* base = nullptr;
  TypeRecord* memberClass = nullptr;  // "T (C::*)(...)": the class
  bool finished = false;              // base is the whole type
  std::uint32_t firstLevel = 0;
  std::uint32_t level = 0;  // current declarator level
};

// One level of an abstract declarator: pointer and reference marks, then
// after a parenthesised inner level, array and function suffixes.
struct Level {
  std::vector<std::int32_t> pointers;  // 0 pointer, 1 reference
  // An array takes two entries, so the list must be read from the back, where the marker comes
  // before its bound. "[2]" is stored as 2, 2 and is still read correctly that way.
  std::vector<std::int32_t> suffixes;  // bound then 2, or 3
};

// Alternates between Operand, which reads prefix operators and one primary, and Operator, which
// reads what may follow an operand. expectOperand_ says whose turn it is; both work on the same
// frames, and Reduce turns frames into items.
class Parser {
 public:
  int Run();

 private:
  TokenStream ts_;
  FrameStack stack_;
  std::vector<TypeFrame> typeFrames_;
  std::vector<Level> levels_;
  bool expectOperand_ = true;
  // Set after an operand that takes no postfix operator: the size of a type, a type as the whole
  // input, and "*[...]" or "&[...]". A call, subscript, member access, "++" or "--" is then a
  // syntax error, while binary operators remain possible.
  bool noPostfix_ = false;
  bool first_ = true;

  void Reduce(std::uint8_t prec, bool rightAssoc);
  void ReduceAll();
  void EmitFrame(const Frame& f);
  void PushUnary(std::uint32_t item, TypeRecord* type = nullptr);
  void PushBinary(std::uint32_t item, std::uint8_t prec, bool rightAssoc, std::uint32_t extra = 0);
  void Operand();
  void Operator();
  void Primary();
  void Scoped();
  void MemberName(std::uint32_t kind);
  bool IsTypeStart(int k);
  TypeRecord* TypeName();
  TypeRecord* BaseType();
  TypeRecord* Apply(const TypeFrame& f);
  void CheckTypeStack() const {
    if (typeFrames_.size() + levels_.size() > kStackMax) HLL_Throw("##hll_syntax");
  }
};

// Writes the item of a frame already popped. Compound assignments and casts carry a payload and
// are bracketed by their kind, the other operators are a single word. The default is reached only
// if Reduce lets through a kind that has no case here.
void Parser::EmitFrame(const Frame& f) {
  switch (f.kind) {
    case FrameKind::Binary:
      if (f.item == HLLITEM_ASSIGNOP) {
        HLL_EmitItem(HLLITEM_ASSIGNOP);
        HLL_EmitItemLength(f.extra);
        HLL_EmitItem(HLLITEM_ASSIGNOP);
      } else {
        HLL_EmitItem(f.item);
      }
      return;
    case FrameKind::Unary:
      if (f.item == HLLITEM_CAST) {
        EmitBracketedPointer(HLLITEM_CAST, f.type);
      } else {
        HLL_EmitItem(f.item);
      }
      return;
    case FrameKind::CondColon:
      HLL_EmitItem(HLLITEM_COND);
      return;
    default:
      HLL_Throw("#hll_faterr");
  }
}

// Emits the pending operators that bind at least as tightly as the incoming one. In "a-b-c" the
// second minus meets an equal precedence and emits the first: a b SUB c SUB. In "a=b=c" rightAssoc
// keeps the first pending: a b c ASSIGN ASSIGN.
void Parser::Reduce(std::uint8_t prec, bool rightAssoc) {
  while (stack_.Size() > 0) {
    const Frame& f = stack_.Top();
    if (!IsOperator(f.kind)) return;
    if (f.prec < prec || (f.prec == prec && rightAssoc)) return;
    // The frame is copied before Pop, because the slot behind the reference is free for reuse from
    // then on.
    const Frame copy = f;
    stack_.Pop();
    EmitFrame(copy);
  }
}

// Precedence 0 is below that of every operator, so this empties the stack down to the nearest open
// bracket, "?" or the bottom frame.
void Parser::ReduceAll() { Reduce(0, false); }

// No reduction comes first, since a prefix operator has no left operand; pending prefixes wait and
// come out innermost first. Precedence 14 is above the binary operators except the member pointers
// with 15: "-a*b" negates a, "*a.*b" selects first.
void Parser::PushUnary(std::uint32_t item, TypeRecord* type) {
  Frame f;
  f.kind = FrameKind::Unary;
  f.prec = 14;
  f.item = item;
  f.type = type;
  stack_.Push(f);
}

void Parser::PushBinary(std::uint32_t item, std::uint8_t prec, bool rightAssoc, std::uint32_t extra) {
  // The left operand must be complete in the item list before the new operator is pushed;
  // otherwise its item would come out ahead of tighter operators to its left.
  Reduce(prec, rightAssoc);
  Frame f;
  f.kind = FrameKind::Binary;
  f.prec = prec;
  f.item = item;
  f.extra = extra;
  stack_.Push(f);
  expectOperand_ = true;
}

// Decides without consuming anything whether a type name starts at token k. It may look two tokens
// further, so k + 2 must stay within the ring.
bool Parser::IsTypeStart(int k) {
  const HllToken& t = ts_.Peek(k);
  if (IsTypeKeyword(t.tok)) return true;
  if (t.tok != HllTok::TypeName) return false;
  // "Type::name" is an expression; "Type::*" belongs to a type.
  if (ts_.Peek(k + 1).tok == HllTok::Scope) return ts_.Peek(k + 2).tok == HllTok::Star;
  return true;
}

// Returns 0 or does not return, as refused input leaves through SyntaxError. Empty input and a
// missing last operand fail in Primary, because the End token arrives while an operand is
// expected.
int Parser::Run() {
  Frame bottom;
  stack_.Push(bottom);
  for (;;) {
    if (expectOperand_) {
      Operand();
      first_ = false;
      continue;
    }
    if (ts_.Peek().tok == HllTok::End) {
      ReduceAll();
      // Anything besides the bottom frame is a bracket never closed or a "?" without its ":".
      if (stack_.Size() != 1 || stack_.Top().kind != FrameKind::Bottom) SyntaxError(ts_.Peek());
      return 0;
    }
    Operator();
  }
}

// A prefix operator or opening bracket returns with expectOperand_ still true, so Run calls again
// for what follows it; nesting therefore needs no recursion.
void Parser::Operand() {
  const HllToken& t = ts_.Peek();
  switch (t.tok) {
    case HllTok::Minus: ts_.Next(); PushUnary(HLLITEM_NEG); return;
    case HllTok::Bang: ts_.Next(); PushUnary(HLLITEM_NOT); return;
    case HllTok::Tilde: ts_.Next(); PushUnary(HLLITEM_BITNOT); return;
    case HllTok::Inc: ts_.Next(); PushUnary(HLLITEM_PREINC); return;
    case HllTok::Dec: ts_.Next(); PushUnary(HLLITEM_PREDEC); return;
    case HllTok::Star:
    case HllTok::Amp: {
      const bool deref = t.tok == HllTok::Star;
      // "*[" and "&[" are bracket forms of their own. The frame stays open until Operator meets
      // the "]" and emits the item for it.
      if (ts_.Peek(1).tok == HllTok::LBracket) {
        ts_.Next();
        ts_.Next();
        Frame f;
        f.kind = deref ? FrameKind::DerefBracket : FrameKind::AddrBracket;
        stack_.Push(f);
        return;
      }
      ts_.Next();
      PushUnary(deref ? HLLITEM_DEREF : HLLITEM_ADDROF);
      return;
    }
    case HllTok::KwSizeof:
      ts_.Next();
      if (ts_.Peek().tok == HllTok::LParen && IsTypeStart(1)) {
        ts_.Next();
        TypeRecord* type = TypeName();
        ts_.Expect(HllTok::RParen);
        if (StartsOperandOnly(ts_.Peek().tok)) {
          // The cast is pushed last and so reduced first: "sizeof (T) x" gives x CAST SIZEOF, the
          // size of the operand after the cast.
          PushUnary(HLLITEM_SIZEOF);
          PushUnary(HLLITEM_CAST, type);
          return;
        }
        // The size of a type is known here and becomes a plain Int constant; a null type counts as
        // size 0.
        EmitIntConst(Basic(BasicType::Int), type ? type->size : 0);
        expectOperand_ = false;
        noPostfix_ = true;
        return;
      }
      PushUnary(HLLITEM_SIZEOF);
      return;
    case HllTok::LParen:
      // The token after "(" separates a cast from a plain parenthesis: "(T)x" has a type start
      // there, "(T::x)" has not and is read as an expression.
      if (IsTypeStart(1)) {
        ts_.Next();
        TypeRecord* type = TypeName();
        ts_.Expect(HllTok::RParen);
        PushUnary(HLLITEM_CAST, type);
        return;
      } else {
        ts_.Next();
        Frame f;
        f.kind = FrameKind::Paren;
        stack_.Push(f);
        return;
      }
    default:
      break;
  }
  // first_ restricts this to the very start of the input. After a prefix operator or parenthesis a
  // bare type name runs into the syntax error of Primary.
  if (first_ && IsTypeStart(0)) {
    // A type name as the whole input.
    TypeRecord* type = TypeName();
    if (ts_.Peek().tok != HllTok::End) SyntaxError(ts_.Peek());
    EmitBracketedPointer(HLLITEM_TYPE, type);
    expectOperand_ = false;
    noPostfix_ = true;
    return;
  }
  Primary();
  expectOperand_ = false;
  noPostfix_ = false;
}

// Reads one operand without prefix or postfix parts and emits it at once, which puts operands into
// the list ahead of the operators that use them.
void Parser::Primary() {
  const HllToken& t = ts_.Peek();
  switch (t.tok) {
    case HllTok::Int:
    case HllTok::Float:
    case HllTok::Char:
    case HllTok::String:
      EmitConstant(ts_.Next());
      return;
    case HllTok::KwThis:
      ts_.Next();
      HLL_EmitItem(HLLITEM_THIS);
      HLL_EmitItem(HLLITEM_THIS);
      return;
    case HllTok::Scope: {
      ts_.Next();
      if (!IsNameToken(ts_.Peek().tok)) SyntaxError(ts_.Peek());
      const HllToken name = ts_.Next();
      EmitNamed(HLLITEM_GLOBAL_NAME, name.text, name.length);
      return;
    }
    case HllTok::Ident:
    case HllTok::TypeName:
      // The "::" must be looked for first: a type name is valid as an operand only when it
      // qualifies something.
      if (ts_.Peek(1).tok == HllTok::Scope) {
        Scoped();
        return;
      }
      if (t.tok == HllTok::TypeName) SyntaxError(t);
      EmitName(ts_.Next());
      return;
    default:
      SyntaxError(t);
  }
}

// "Type::name", "Type::~name", "id::name" and the longer scope paths.
void Parser::Scoped() {
  // Room for three scopes and the name, so a fourth "::" is refused before the array is written
  // past its end.
  HllToken parts[4];
  int count = 0;
  parts[count++] = ts_.Next();
  bool destructor = false;
  for (;;) {
    ts_.Expect(HllTok::Scope);
    // A "~" is accepted only directly behind a first scope that is a type, and the name after it
    // ends the path.
    if (ts_.Peek().tok == HllTok::Tilde && count == 1 && parts[0].tok == HllTok::TypeName) {
      ts_.Next();
      destructor = true;
    }
    if (!IsNameToken(ts_.Peek().tok)) SyntaxError(ts_.Peek());
    if (count >= 4) SyntaxError(ts_.Peek());
    parts[count++] = ts_.Next();
    if (destructor || ts_.Peek().tok != HllTok::Scope) break;
  }
  const HllToken& name = parts[count - 1];
  const int scopes = count - 1;
  if (parts[0].tok == HllTok::TypeName) {
    if (scopes == 1) {
      TypeRecord* type = parts[0].type;
      if (destructor) {
        if (!IsClassKind(type)) NotClass(parts[0]);
        // The destructor must be named like the class, ignoring case. The lengths are compared
        // first because strncasecmp looks only at the characters of the typed name, and a longer
        // tag starting with it would pass.
        const char* tag = HLL_TypeTagName(type);
        const std::string text = TokenText(name);
        if (!tag || std::strlen(tag) != text.size() || strncasecmp(tag, text.c_str(), text.size()) != 0)
          HLL_ThrowWithName("#hll_invdstr", text.c_str());
      } else if (!IsClassKind(type) && !(type && type->kind == 10)) {
        NotClass(parts[0]);
      }
      // With one type as the scope the record itself goes into the item, so no lookup by text is
      // needed for it. A destructor is marked by a BITNOT item behind, as if "~" were applied to
      // the member.
      HLL_EmitItem(HLLITEM_SCOPED_TYPE);
      HLL_EmitItemPointer(type);
      HLL_EmitStringN(name.text, name.length);
      HLL_EmitItem(HLLITEM_SCOPED_TYPE);
      if (destructor) HLL_EmitItem(HLLITEM_BITNOT);
      return;
    }
    // T1::T2::name, T1::T2::T3::name: every scope a type, all but the
    // last namespaces.
    for (int i = 0; i < scopes; ++i) {
      // In "N::M::T" the first scope N must be of kind 10, while for the last one, M, it is enough
      // to be a type name token.
      if (parts[i].tok != HllTok::TypeName) SyntaxError(parts[i]);
      if (i < scopes - 1 && !(parts[i].type && parts[i].type->kind == 10)) NotClass(parts[i]);
    }
  } else {
    // id::name, id::Type::name, id1::id2::name.
    if (scopes > 2) SyntaxError(parts[3]);
  }
  // Paths of several scopes, or with an untyped first one, are handed on as text: the scopes
  // together as the first string and the name as the second.
  HLL_EmitItem(HLLITEM_SCOPED_NAME);
  if (scopes == 1)
    HLL_EmitStringN(parts[0].text, parts[0].length);
  else if (scopes == 2)
    HLL_EmitScopedName2(parts[0].text, parts[0].length, parts[1].text, parts[1].length);
  else
    HLL_EmitScopedName3(parts[0].text, parts[0].length, parts[1].text, parts[1].length, parts[2].text,
                        parts[2].length);
  HLL_EmitStringN(name.text, name.length);
  HLL_EmitItem(HLLITEM_SCOPED_NAME);
}

// The name after "." or "->", with its qualifiers.
void Parser::MemberName(std::uint32_t kind) {
  for (;;) {
    if (!IsNameToken(ts_.Peek().tok)) SyntaxError(ts_.Peek());
    if (ts_.Peek(1).tok != HllTok::Scope) break;
    const HllToken q = ts_.Next();
    ts_.Next();
    if (q.tok == HllTok::TypeName) {
      if (!IsClassKind(q.type)) NotClass(q);
      EmitBracketedPointer(HLLITEM_QUALIFY_TYPE, q.type);
    } else {
      EmitNamed(HLLITEM_QUALIFY_NAME, q.text, q.length);
    }
  }
  const HllToken name = ts_.Next();
  EmitNamed(kind, name.text, name.length);
}

// Postfix forms are emitted at once and do not reduce, as they bind tighter than a waiting prefix:
// "*p++" gives p POSTINC DEREF. Binary operators go through PushBinary, closing brackets through
// ReduceAll.
void Parser::Operator() {
  const HllToken& t = ts_.Peek();
  switch (t.tok) {
    case HllTok::LParen: {
      if (noPostfix_) SyntaxError(t);
      ts_.Next();
      // HLL_ArgCount is one global counter, so calls nested as in "f(a, g(b))" rely on strict
      // pairing: one push at "(" and one pop at the matching ")".
      HLL_PushArgCount();
      if (ts_.Peek().tok == HllTok::RParen) {
        ts_.Next();
        const std::int32_t n = HLL_PopArgCount();
        HLL_EmitItem(HLLITEM_CALL);
        HLL_EmitItemLength(static_cast<std::uint32_t>(n));
        HLL_EmitItem(HLLITEM_CALL);
        return;
      }
      HLL_ArgCount = 1;
      Frame f;
      f.kind = FrameKind::Call;
      stack_.Push(f);
      expectOperand_ = true;
      return;
    }
    case HllTok::LBracket: {
      if (noPostfix_) SyntaxError(t);
      ts_.Next();
      Frame f;
      f.kind = FrameKind::Index;
      stack_.Push(f);
      expectOperand_ = true;
      return;
    }
    case HllTok::Dot:
    case HllTok::Arrow: {
      if (noPostfix_) SyntaxError(t);
      const bool arrow = t.tok == HllTok::Arrow;
      ts_.Next();
      if (ts_.Peek().tok == HllTok::Star) {
        ts_.Next();
        // Precedence 15 is the highest, so a member pointer selection is emitted before a prefix
        // operator standing to its left.
        PushBinary(arrow ? HLLITEM_MEMBERPTR_ARROW : HLLITEM_MEMBERPTR, 15, false);
        return;
      }
      MemberName(arrow ? HLLITEM_MEMBER_ARROW : HLLITEM_MEMBER);
      return;
    }
    case HllTok::Inc:
    case HllTok::Dec:
      if (noPostfix_) SyntaxError(t);
      HLL_EmitItem(t.tok == HllTok::Inc ? HLLITEM_POSTINC : HLLITEM_POSTDEC);
      ts_.Next();
      return;
    case HllTok::Comma:
      ts_.Next();
      // Reducing to precedence 1 uncovers the enclosing bracket, which decides what the comma
      // means. In "f(a, b)" a Call frame is on top and the count goes to 2; in "f((a, b))" a Paren
      // frame is, so it becomes the comma operator and the count stays 1.
      Reduce(1, false);
      if (stack_.Top().kind == FrameKind::Call) {
        ++HLL_ArgCount;
        expectOperand_ = true;
        return;
      }
      PushBinary(HLLITEM_COMMA, 1, false);
      return;
    case HllTok::Assign: ts_.Next(); PushBinary(HLLITEM_ASSIGN, 2, true); return;
    case HllTok::AssignOp: {
      const std::uint32_t op = t.assignKind;
      ts_.Next();
      PushBinary(HLLITEM_ASSIGNOP, 2, true, op);
      return;
    }
    case HllTok::Question: {
      ts_.Next();
      // Finishes the condition, but leaves an assignment or an outer conditional pending. "x = a ?
      // b : c" thus assigns the chosen value, and "a ? b : c ? d : e" puts the second conditional
      // into the last branch.
      Reduce(3, true);
      Frame f;
      f.kind = FrameKind::CondQ;
      stack_.Push(f);
      expectOperand_ = true;
      return;
    }
    case HllTok::Colon: {
      ts_.Next();
      ReduceAll();
      // After the reduction the matching "?" must lie on top. It is replaced by an operator frame
      // of precedence 3, so one conditional counts once towards the nesting limit and is emitted
      // as COND after its three operands.
      if (stack_.Top().kind != FrameKind::CondQ) SyntaxError(t);
      stack_.Pop();
      Frame f;
      f.kind = FrameKind::CondColon;
      f.prec = 3;
      stack_.Push(f);
      expectOperand_ = true;
      return;
    }
    case HllTok::OrOr: ts_.Next(); PushBinary(HLLITEM_LOR, 4, false); return;
    case HllTok::AndAnd: ts_.Next(); PushBinary(HLLITEM_LAND, 5, false); return;
    case HllTok::Pipe: ts_.Next(); PushBinary(HLLITEM_BITOR, 6, false); return;
    case HllTok::Caret: ts_.Next(); PushBinary(HLLITEM_BITXOR, 7, false); return;
    case HllTok::Amp: ts_.Next(); PushBinary(HLLITEM_BITAND, 8, false); return;
    case HllTok::Eq: ts_.Next(); PushBinary(HLLITEM_EQ, 9, false); return;
    case HllTok::Ne: ts_.Next(); PushBinary(HLLITEM_NE, 9, false); return;
    case HllTok::Lt: ts_.Next(); PushBinary(HLLITEM_LT, 10, false); return;
    case HllTok::Gt: ts_.Next(); PushBinary(HLLITEM_GT, 10, false); return;
    case HllTok::Le: ts_.Next(); PushBinary(HLLITEM_LE, 10, false); return;
    case HllTok::Ge: ts_.Next(); PushBinary(HLLITEM_GE, 10, false); return;
    case HllTok::Shl: ts_.Next(); PushBinary(HLLITEM_SHL, 11, false); return;
    case HllTok::Shr: ts_.Next(); PushBinary(HLLITEM_SHR, 11, false); return;
    case HllTok::Plus: ts_.Next(); PushBinary(HLLITEM_ADD, 12, false); return;
    case HllTok::Minus: ts_.Next(); PushBinary(HLLITEM_SUB, 12, false); return;
    case HllTok::Star: ts_.Next(); PushBinary(HLLITEM_MUL, 13, false); return;
    case HllTok::Slash: ts_.Next(); PushBinary(HLLITEM_DIV, 13, false); return;
    case HllTok::Percent: ts_.Next(); PushBinary(HLLITEM_MOD, 13, false); return;
    case HllTok::Range: {
      // Completes the lower bound. Only a subscript takes a range, and only one: "a[1..2]" marks
      // the frame and at "]" yields a 1 2 RANGE INDEX.
      ReduceAll();
      Frame& top = stack_.Top();
      if (top.kind != FrameKind::Index || top.ranged) SyntaxError(t);
      top.ranged = true;
      ts_.Next();
      expectOperand_ = true;
      return;
    }
    case HllTok::RParen: {
      // The operators inside must be emitted before the bracket is examined; whatever remains on
      // top is the innermost open one, and a bracket of the wrong sort is an error.
      ReduceAll();
      const FrameKind k = stack_.Top().kind;
      if (k == FrameKind::Paren) {
        stack_.Pop();
        ts_.Next();
        // A parenthesised operand takes postfix operators again, even if its content did not.
        noPostfix_ = false;
        return;
      }
      if (k == FrameKind::Call) {
        stack_.Pop();
        ts_.Next();
        const std::int32_t n = HLL_PopArgCount();
        HLL_EmitItem(HLLITEM_CALL);
        HLL_EmitItemLength(static_cast<std::uint32_t>(n));
        HLL_EmitItem(HLLITEM_CALL);
        noPostfix_ = false;
        return;
      }
      SyntaxError(t);
    }
    case HllTok::RBracket: {
      ReduceAll();
      Frame& top = stack_.Top();
      if (top.kind == FrameKind::Index) {
        // RANGE joins the two bounds into one operand, hence it has to come before INDEX.
        if (top.ranged) HLL_EmitItem(HLLITEM_RANGE);
        HLL_EmitItem(HLLITEM_INDEX);
        stack_.Pop();
        ts_.Next();
        noPostfix_ = false;
        return;
      }
      if (top.kind == FrameKind::DerefBracket || top.kind == FrameKind::AddrBracket) {
        HLL_EmitItem(top.kind == FrameKind::DerefBracket ? HLLITEM_DEREF_BRACKET : HLLITEM_ADDROF_BRACKET);
        stack_.Pop();
        ts_.Next();
        noPostfix_ = true;
        return;
      }
      SyntaxError(t);
    }
    default:
      SyntaxError(t);
  }
}

// ---- Type names ------------------------------------------------------------------------------------

TypeRecord* Parser::BaseType() {
  const HllToken t = ts_.Next();
  auto optionalInt = [&] {
    if (ts_.Peek().tok == HllTok::KwInt) ts_.Next();
  };
  switch (t.tok) {
    case HllTok::TypeName:
      return t.type;
    case HllTok::KwInt:
      return Basic(BasicType::Int);
    case HllTok::KwShort:
      optionalInt();
      return Basic(BasicType::Short);
    case HllTok::KwLong:
      if (ts_.Peek().tok == HllTok::KwLong) {
        ts_.Next();
        optionalInt();
        return Basic(BasicType::LongLong);
      }
      optionalInt();
      return Basic(BasicType::Long);
    case HllTok::KwUnsigned: {
      const HllToken& x = ts_.Peek();
      switch (x.tok) {
        case HllTok::KwShort:
          ts_.Next();
          if (ts_.Peek().tok == HllTok::KwInt) {
            ts_.Next();
            return Basic(BasicType::UnsignedShort);
          }
          // Without a following int the unsigned variant is looked up by name, so "unsigned short"
          // and "unsigned short int" take different paths.
          return HLL_LookupUnsignedType("short", false);
        case HllTok::KwLong:
          ts_.Next();
          if (ts_.Peek().tok == HllTok::KwLong) {
            ts_.Next();
            optionalInt();
            return Basic(BasicType::UnsignedLongLong);
          }
          if (ts_.Peek().tok == HllTok::KwInt) {
            ts_.Next();
            return Basic(BasicType::UnsignedLong);
          }
          return HLL_LookupUnsignedType("long", false);
        case HllTok::KwInt:
          ts_.Next();
          return HLL_LookupUnsignedType("int", false);
        case HllTok::TypeName: {
          const HllToken name = ts_.Next();
          return HLL_LookupUnsignedType(TokenText(name).c_str(), false);
        }
        default:
          return Basic(BasicType::UnsignedInt);
      }
    }
    case HllTok::KwSigned: {
      const HllTok x = ts_.Peek().tok;
      if (x == HllTok::KwInt || x == HllTok::KwShort || x == HllTok::KwLong || x == HllTok::TypeName)
        return BaseType();
      return Basic(BasicType::Int);
    }
    case HllTok::KwStruct:
    case HllTok::KwUnion:
    case HllTok::KwEnum: {
      if (!IsNameToken(ts_.Peek().tok)) SyntaxError(ts_.Peek());
      const std::string name = TokenText(ts_.Next());
      if (t.tok == HllTok::KwStruct) return HLL_LookupStructType(name.c_str(), false);
      if (t.tok == HllTok::KwUnion) return HLL_LookupUnionType(name.c_str(), false);
      return HLL_LookupEnumType(name.c_str(), false);
    }
    default:
      SyntaxError(t);
  }
}

// Applies the declarator of a finished frame to its base type through the
// declarator stack: the parts are pushed in the reverse order of their
// application and popped onto the base type.
TypeRecord* Parser::Apply(const TypeFrame& f) {
  if (f.finished) return f.base;
  // Entries below the mark belong to others and stay untouched; the loop at the end stops there.
  const std::uint32_t mark = HLL_DeclaratorDepth();
  std::vector<std::int32_t> order;  // application order: code, or bound and 2
  for (std::uint32_t i = f.firstLevel; i < levels_.size(); ++i) {
    const Level& l = levels_[i];
    // Within a level the pointer marks apply first, then the suffixes from the last to the first,
    // and inner levels after outer ones. "int *[3][4]" builds the pointer, an array of 4 of it,
    // then an array of 3 of those.
    for (std::int32_t p : l.pointers) order.push_back(p);
    for (std::size_t k = l.suffixes.size(); k > 0;) {
      const std::int32_t w = l.suffixes[--k];
      if (w == 2) {
        // An array suffix is stored as its bound followed by 2.
        const std::int32_t bound = l.suffixes[--k];
        order.push_back(bound);
        order.push_back(2);
      } else {
        order.push_back(w);
      }
    }
  }
  for (std::size_t k = order.size(); k > 0;) {
    const std::int32_t w = order[--k];
    if (w == 2) {
      const std::int32_t bound = order[--k];
      // The bound goes below its marker 2, so that the marker is popped first and tells that a
      // bound follows.
      HLL_PushDeclarator(bound);
      HLL_PushDeclarator(2);
    } else {
      HLL_PushDeclarator(w);
    }
  }
  TypeRecord* type = f.base;
  while (HLL_DeclaratorDepth() > mark) {
    const std::int32_t w = HLL_PopDeclarator();
    switch (w) {
      case 0:
        type = HLL_NewPointerTypeSized(type);
        break;
      case 1:
        type = HLL_NewReferenceType(type);
        break;
      case 2: {
        const std::int32_t bound = HLL_PopDeclaratorValue();
        // A negative bound stands for empty brackets, which yield a pointer to the element.
        type = bound < 0 ? HLL_NewPointerTypeSized(type) : HLL_NewArrayType(type, static_cast<std::uint32_t>(bound));
        break;
      }
      case 3:
        type = HLL_NewFunctionType(type);
        break;
      default:
        HLL_Throw("#hll_faterr");
    }
  }
  return type;
}

// Runs the phases of the topmost frame until the frame pushed here is done. Parameter types push
// further frames instead of recursing. References into typeFrames_ die with a push or pop, so f is
// fetched anew in each round and a push is followed directly by a break.
TypeRecord* Parser::TypeName() {
  const std::size_t bottom = typeFrames_.size();
  typeFrames_.push_back(TypeFrame{});
  for (;;) {
    CheckTypeStack();
    TypeFrame& f = typeFrames_.back();
    switch (f.phase) {
      case Phase::Base: {
        // Noted before BaseType consumes the token, since "C::*" is possible only after a name and
        // not after a keyword.
        const bool named = ts_.Peek().tok == HllTok::TypeName;
        f.base = BaseType();
        if (named && ts_.Peek().tok == HllTok::Scope && ts_.Peek(1).tok == HllTok::Star) {
          // "C::*": a pointer to a data member of type int.
          ts_.Next();
          ts_.Next();
          // The base was the class.
          f.base = HLL_NewMemberPointerType(Basic(BasicType::Int), f.base);
        } else if (ts_.Peek().tok == HllTok::LParen && ts_.Peek(1).tok == HllTok::TypeName &&
                   ts_.Peek(2).tok == HllTok::Scope && ts_.Peek(3).tok == HllTok::Star &&
                   ts_.Peek(4).tok == HllTok::RParen) {
          // "T (C::*)" and "T (C::*)(parameters)".
          ts_.Next();
          // The five tokens "(", C, "::", "*" and ")" have been checked by the lookahead, so they
          // can be consumed without further tests.
          TypeRecord* cls = ts_.Next().type;
          ts_.Next();
          ts_.Next();
          ts_.Next();
          f.memberClass = cls;
          if (ts_.Peek().tok == HllTok::LParen) {
            ts_.Next();
            if (ts_.Peek().tok == HllTok::RParen) {
              ts_.Next();
              f.base = HLL_NewMethodPointerType(HLL_NewFunctionType(f.base), cls);
              f.finished = true;
              f.phase = Phase::Done;
              break;
            }
            // Done is set before the parameters are read: once their frames are gone this one
            // resumes there, with its base already turned into the method pointer.
            f.phase = Phase::Done;  // resumed when the parameters are read
            f.finished = true;
            TypeFrame p;
            p.continuation = Continuation::MethodParameter;
            typeFrames_.push_back(p);
            break;
          }
          f.base = HLL_NewMemberPointerType(f.base, cls);
          f.finished = true;
          f.phase = Phase::Done;
          break;
        }
        f.firstLevel = static_cast<std::uint32_t>(levels_.size());
        f.level = f.firstLevel;
        // Each unfinished frame owns at least one level, which takes the marks outside any inner
        // parentheses.
        levels_.emplace_back();
        f.phase = Phase::Pointers;
        break;
      }
      case Phase::Pointers: {
        const HllTok k = ts_.Peek().tok;
        if (k == HllTok::Star || k == HllTok::Amp) {
          // A "(" here opens an inner declarator unless ")" or a type follows, which makes it a
          // parameter list. "int (*)[3]" puts the pointer on an inner level and the array on the
          // outer, so the result is a pointer to an array.
          ts_.Next();
          levels_[f.level].pointers.push_back(k == HllTok::Star ? 0 : 1);
        } else if (k == HllTok::LParen && ts_.Peek(1).tok != HllTok::RParen && !IsTypeStart(1)) {
          // A parenthesised inner declarator.
          ts_.Next();
          levels_.emplace_back();
          f.level = static_cast<std::uint32_t>(levels_.size() - 1);
        } else {
          f.phase = Phase::Suffixes;
        }
        break;
      }
      case Phase::Suffixes: {
        const HllTok k = ts_.Peek().tok;
        if (k == HllTok::LBracket) {
          ts_.Next();
          // Stays -1 for empty brackets; Apply recognises them by the negative value.
          std::int32_t bound = -1;
          if (ts_.Peek().tok == HllTok::Int) {
            const HllToken n = ts_.Next();
            // A bound past 31 bits names an object no 32-bit size can hold.
            if (n.high || n.low > 0x7FFFFFFFu) HLL_Throw("#hll_restool");
            bound = static_cast<std::int32_t>(n.low);
          }
          ts_.Expect(HllTok::RBracket);
          levels_[f.level].suffixes.push_back(bound);
          levels_[f.level].suffixes.push_back(2);
        } else if (k == HllTok::LParen) {
          ts_.Next();
          if (ts_.Peek().tok == HllTok::RParen) {
            ts_.Next();
            levels_[f.level].suffixes.push_back(3);
          } else {
            TypeFrame p;
            p.continuation = Continuation::Parameter;
            typeFrames_.push_back(p);
          }
        } else if (k == HllTok::RParen && f.level > f.firstLevel) {
          ts_.Next();
          --f.level;
        } else {
          if (f.level != f.firstLevel) SyntaxError(ts_.Peek());
          f.phase = Phase::Done;
        }
        break;
      }
      case Phase::Done: {
        if (typeFrames_.size() - 1 == bottom) {
          TypeRecord* type = Apply(f);
          levels_.resize(f.finished ? levels_.size() : f.firstLevel);
          typeFrames_.pop_back();
          return type;
        }
        // A parameter type: read, checked and not recorded.
        const Continuation c = f.continuation;
        Apply(f);
        // The levels of the parameter are dropped before the parent resumes, so the levels of one
        // frame lie side by side and stepping down by one finds the right one.
        if (!f.finished) levels_.resize(f.firstLevel);
        typeFrames_.pop_back();
        if (ts_.Peek().tok == HllTok::Comma) {
          ts_.Next();
          TypeFrame p;
          p.continuation = c;
          typeFrames_.push_back(p);
          break;
        }
        ts_.Expect(HllTok::RParen);
        TypeFrame& parent = typeFrames_.back();
        // Code 3 records just that there is a function; the parent then looks for more suffixes. A
        // method pointer is complete at this point.
        if (c == Continuation::Parameter) {
          levels_[parent.level].suffixes.push_back(3);
          parent.phase = Phase::Suffixes;
        } else {
          parent.base = HLL_NewMethodPointerType(HLL_NewFunctionType(parent.base), parent.memberClass);
          parent.phase = Phase::Done;
        }
        break;
      }
    }
  }
}

}  // namespace

// The parser is built anew for each expression, so its stacks and flags start empty. The items and
// HLL_ArgCount live outside it.
int HLL_ParseC() {
  Parser parser;
  return parser.Run();
}

// ---- The Modula-2 family and PL/M ----------------------------------------------------------------------
//
// The same stacks and emitters drive both grammars; what differs is held in
// a table of binary operators, the prefix operators and a few flags.

namespace {

struct BinaryRule {
  HllTok tok;
  std::uint8_t prec;
  std::uint32_t item;
};
struct PrefixRule {
  HllTok tok;
  std::uint32_t item;
};

// What differs between the grammars. The WirthParser holds a reference to it, so a grammar must
// outlive its parser; the two constants below do.
struct WirthGrammar {
  void (*scan)(HllToken&);
  std::span<const BinaryRule> binary;
  std::span<const PrefixRule> prefix;
  std::uint32_t callItem;  // "a(e, ...)"
  bool sets;               // "[e, ...]" as an operand, INC, DEC and SIZE
};

// Precedence 1 is the range, looser than every operator.
constexpr std::uint8_t kRangePrec = 1;
// Above the binary precedences of both tables, so a prefix takes just the next operand: "NOT a =
// b" compares the negated a with b.
constexpr std::uint8_t kPrefixPrec = 8;

constexpr BinaryRule kModulaBinary[] = {
    {HllTok::Assign, 2, HLLITEM_ASSIGN}, {HllTok::Eq, 3, HLLITEM_EQ},      {HllTok::Ne, 3, HLLITEM_NE},
    {HllTok::Lt, 3, HLLITEM_LT},         {HllTok::Gt, 3, HLLITEM_GT},      {HllTok::Le, 3, HLLITEM_LE},
    {HllTok::Ge, 3, HLLITEM_GE},         {HllTok::KwIn, 3, HLLITEM_IN},    {HllTok::KwOr, 4, HLLITEM_LOR},
    {HllTok::KwAnd, 5, HLLITEM_LAND},    {HllTok::Amp, 5, HLLITEM_LAND},   {HllTok::Plus, 6, HLLITEM_ADD},
    {HllTok::Minus, 6, HLLITEM_SUB},     {HllTok::Star, 7, HLLITEM_MUL},   {HllTok::Slash, 7, HLLITEM_DIV},
    {HllTok::KwDiv, 7, HLLITEM_IDIV},    {HllTok::KwMod, 7, HLLITEM_MOD},
};
constexpr PrefixRule kModulaPrefix[] = {
    {HllTok::Minus, HLLITEM_NEG}, {HllTok::Plus, HLLITEM_PLUS},     {HllTok::KwNot, HLLITEM_NOT},
    {HllTok::Tilde, HLLITEM_NOT}, {HllTok::KwSize, HLLITEM_SIZEOF},
};
constexpr BinaryRule kPlmBinary[] = {
    {HllTok::Assign, 2, HLLITEM_ASSIGN}, {HllTok::Eq, 3, HLLITEM_EQ},        {HllTok::Ne, 3, HLLITEM_NE},
    {HllTok::Lt, 3, HLLITEM_LT},         {HllTok::Gt, 3, HLLITEM_GT},        {HllTok::Le, 3, HLLITEM_LE},
    {HllTok::Ge, 3, HLLITEM_GE},         {HllTok::KwOr, 4, HLLITEM_LOR},     {HllTok::KwXor, 4, HLLITEM_LXOR},
    {HllTok::KwAnd, 5, HLLITEM_LAND},    {HllTok::Plus, 6, HLLITEM_ADD},     {HllTok::KwPlus, 6, HLLITEM_ADD},
    {HllTok::Minus, 6, HLLITEM_SUB},     {HllTok::KwMinus, 6, HLLITEM_SUB},  {HllTok::Star, 7, HLLITEM_MUL},
    {HllTok::Slash, 7, HLLITEM_DIV},     {HllTok::KwMod, 7, HLLITEM_MOD},
};
// "." is a prefix here and a member selection after an operand; the position decides. ".a.b" gives
// a, MEMBER for b, then ADDROF.
constexpr PrefixRule kPlmPrefix[] = {
    {HllTok::Minus, HLLITEM_NEG}, {HllTok::Plus, HLLITEM_PLUS}, {HllTok::KwNot, HLLITEM_NOT},
    {HllTok::At, HLLITEM_ADDROF}, {HllTok::Dot, HLLITEM_ADDROF},
};

constexpr WirthGrammar kModula{HLL_ScanModulaToken, kModulaBinary, kModulaPrefix, HLLITEM_CALL, true};
// "a(i)" may be a call or a subscript, so both come out as CALLORINDEX with the element count.
// Without sets the grammar refuses INC, DEC and a bracketed operand.
constexpr WirthGrammar kPlm{HLL_ScanPlmToken, kPlmBinary, kPlmPrefix, HLLITEM_CALLORINDEX, false};

void EmitCounted(std::uint32_t kind, std::uint32_t count) {
  HLL_EmitItem(kind);
  HLL_EmitItemLength(count);
  HLL_EmitItem(kind);
}

class WirthParser {
 public:
  explicit WirthParser(const WirthGrammar& g) : g_(g), ts_(g.scan) {}
  int Run();

 private:
  const WirthGrammar& g_;
  TokenStream ts_;
  FrameStack stack_;
  bool expectOperand_ = true;
  bool first_ = true;
  // The sign state: -1 from a unary minus until its negation is reduced.
  // Integer constants scanned meanwhile are signed, all others unsigned.
  int sign_ = 1;

  void Reduce(std::uint8_t prec);
  void Operand();
  void Operator();
  void Push(FrameKind kind, std::uint32_t item = 0, TypeRecord* type = nullptr) {
    Frame f;
    f.kind = kind;
    // The precedence matters for prefix operators alone, as Reduce stops at brackets by their
    // kind.
    f.prec = kPrefixPrec;
    f.item = item;
    f.type = type;
    f.extra = 1;  // element count of a bracket
    stack_.Push(f);
  }
  TypeRecord* TypeName();
  void Close(HllTok closer);
};

// Equal precedence is always reduced, which makes each level associate to the left: "a - b - c"
// gives a b SUB c SUB.
void WirthParser::Reduce(std::uint8_t prec) {
  while (stack_.Size() > 0) {
    const Frame& f = stack_.Top();
    if (f.kind != FrameKind::Binary && f.kind != FrameKind::Unary) return;
    if (f.prec < prec) return;
    const Frame copy = f;
    stack_.Pop();
    // The sign ends with its operand: in "-5 - 7" the second minus first emits the NEG, so 5 is an
    // Int and 7 an UnsignedInt.
    if (copy.kind == FrameKind::Unary && copy.item == HLLITEM_NEG) sign_ = 1;
    HLL_EmitItem(copy.item);
  }
}

int WirthParser::Run() {
  stack_.Push(Frame{});
  for (;;) {
    if (expectOperand_) {
      Operand();
      first_ = false;
      continue;
    }
    if (ts_.Peek().tok == HllTok::End) {
      Reduce(0);
      if (stack_.Size() != 1 || stack_.Top().kind != FrameKind::Bottom) SyntaxError(ts_.Peek());
      return 0;
    }
    Operator();
  }
}

// A type name: a type-name token, or "^" and a type name (pointer to it).
TypeRecord* WirthParser::TypeName() {
  std::uint32_t pointers = 0;
  while (ts_.Peek().tok == HllTok::Caret) {
    ts_.Next();
    // The marks are only counted here, but each one becomes a type record below, so their number
    // is bounded like the nesting of operators.
    if (++pointers > kNestingMax) HLL_Throw("#hll_nesting");
  }
  if (ts_.Peek().tok != HllTok::TypeName) SyntaxError(ts_.Peek());
  TypeRecord* type = ts_.Next().type;
  while (pointers--) type = HLL_NewPointerTypeSized(type);
  return type;
}

void WirthParser::Operand() {
  const HllToken& t = ts_.Peek();
  const int sign = sign_;
  // The prefix table is asked first, so a token listed there never reaches the switch below.
  for (const PrefixRule& r : g_.prefix) {
    if (r.tok != t.tok) continue;
    if (t.tok == HllTok::KwSize && ts_.Peek(1).tok == HllTok::LParen && ts_.Peek(2).tok == HllTok::TypeName &&
        ts_.Peek(3).tok == HllTok::RParen) {
      ts_.Next();
      ts_.Next();
      TypeRecord* type = ts_.Next().type;
      ts_.Next();
      // SIZE of a parenthesised type name is folded into a constant. Any other operand takes the
      // general prefix path, where SIZEOF is emitted after it.
      EmitIntConst(Basic(BasicType::Int), type ? type->size : 0);
      expectOperand_ = false;
      return;
    }
    ts_.Next();
    Push(FrameKind::Unary, r.item);
    if (r.item == HLLITEM_NEG) sign_ = -1;
    return;
  }
  switch (t.tok) {
    case HllTok::Int:
      EmitIntConst(Basic(sign < 0 ? BasicType::Int : BasicType::UnsignedInt), ts_.Next().low);
      break;
    case HllTok::Char:
      EmitIntConst(Basic(BasicType::Character), ts_.Next().low);
      break;
    case HllTok::Float:
    case HllTok::String:
      EmitConstant(ts_.Next());
      break;
    case HllTok::Ident:
      EmitName(ts_.Next());
      break;
    case HllTok::Caret:
    case HllTok::TypeName: {
      // T(e) and ^T(e) are casts; a type alone is the whole input.
      TypeRecord* type = TypeName();
      if (ts_.Peek().tok == HllTok::LParen) {
        ts_.Next();
        // The opening parenthesis is already consumed and belongs to the cast; Close emits the
        // CAST item behind the operand when the ")" arrives.
        Push(FrameKind::Cast, HLLITEM_CAST, type);
        return;
      }
      if (!first_ || ts_.Peek().tok != HllTok::End) SyntaxError(ts_.Peek());
      EmitBracketedPointer(HLLITEM_TYPE, type);
      break;
    }
    case HllTok::LParen:
      ts_.Next();
      Push(FrameKind::Paren);
      return;
    case HllTok::KwInc:
    case HllTok::KwDec:
      if (!g_.sets || ts_.Peek(1).tok != HllTok::LParen) SyntaxError(t);
      // The item field does not hold an item here but 1 for INC and 2 for DEC, which Close
      // translates.
      Push(FrameKind::IncDec, t.tok == HllTok::KwInc ? 1 : 2);
      ts_.Next();
      ts_.Next();
      return;
    case HllTok::LBracket:
      if (!g_.sets) SyntaxError(t);
      ts_.Next();
      if (ts_.Peek().tok == HllTok::RBracket) {
        ts_.Next();
        // The SET item carries the element count minus one, so the empty set is the wrapped -1 and
        // "[a, b]" carries 1.
        EmitCounted(HLLITEM_SET, 0xFFFFFFFFu);  // no elements
        break;
      }
      Push(FrameKind::Set);
      return;
    default:
      SyntaxError(t);
  }
  expectOperand_ = false;
}

void WirthParser::Close(HllTok closer) {
  // Emits all operators inside the bracket, since the lowest operator precedence is 2, and
  // uncovers the frame the closer must match.
  Reduce(kRangePrec + 1);
  Frame& top = stack_.Top();
  const bool paren = closer == HllTok::RParen;
  switch (top.kind) {
    case FrameKind::Paren:
    case FrameKind::Cast:
      if (!paren || top.ranged) SyntaxError(ts_.Peek());
      if (top.kind == FrameKind::Cast) EmitBracketedPointer(HLLITEM_CAST, top.type);
      break;
    case FrameKind::Call:
    case FrameKind::IncDec:
      if (!paren) SyntaxError(ts_.Peek());
      if (top.ranged) HLL_EmitItem(HLLITEM_RANGE);
      if (top.kind == FrameKind::Call) {
        EmitCounted(g_.callItem, top.extra);
      } else if (top.ranged || top.extra > 2) {
        // INC and DEC take one or two arguments and no range. "INC(x)" becomes PREINC, "INC(x, n)"
        // an ASSIGNOP item with 1 in its payload, DEC the same with PREDEC and 2.
        SyntaxError(ts_.Peek());
      } else if (top.extra == 1) {
        HLL_EmitItem(top.item == 1 ? HLLITEM_PREINC : HLLITEM_PREDEC);
      } else {
        EmitCounted(HLLITEM_ASSIGNOP, top.item);
      }
      break;
    case FrameKind::Index:
    case FrameKind::Set:
      if (paren) SyntaxError(ts_.Peek());
      if (top.ranged) HLL_EmitItem(HLLITEM_RANGE);
      if (top.kind == FrameKind::Index)
        EmitCounted(HLLITEM_MULTIINDEX, top.extra);
      else
        EmitCounted(HLLITEM_SET, top.extra - 1);
      break;
    default:
      SyntaxError(ts_.Peek());
  }
  // The frame is dropped only now, because top refers to it up to here. expectOperand_ is already
  // false, so a postfix may follow.
  stack_.Pop();
  ts_.Next();
}

void WirthParser::Operator() {
  const HllToken& t = ts_.Peek();
  for (const BinaryRule& r : g_.binary) {
    if (r.tok != t.tok) continue;
    Reduce(r.prec);  // every level associates to the left
    ts_.Next();
    Frame f;
    f.kind = FrameKind::Binary;
    f.prec = r.prec;
    f.item = r.item;
    stack_.Push(f);
    expectOperand_ = true;
    return;
  }
  switch (t.tok) {
    case HllTok::Caret:
      ts_.Next();
      // Emitted without reducing, so it applies to the operand just read and not to a pending
      // operator: "-p^" gives p DEREF NEG.
      HLL_EmitItem(HLLITEM_DEREF);
      return;
    case HllTok::Dot: {
      ts_.Next();
      const HllTok k = ts_.Peek().tok;
      if (k != HllTok::Ident && k != HllTok::TypeName) SyntaxError(ts_.Peek());
      const HllToken name = ts_.Next();
      EmitNamed(HLLITEM_MEMBER, name.text, name.length);
      return;
    }
    case HllTok::LParen:
      ts_.Next();
      if (ts_.Peek().tok == HllTok::RParen) {
        ts_.Next();
        EmitCounted(g_.callItem, 0);
        return;
      }
      Push(FrameKind::Call);
      expectOperand_ = true;
      return;
    case HllTok::LBracket:
      ts_.Next();
      Push(FrameKind::Index);
      expectOperand_ = true;
      return;
    case HllTok::Comma:
    case HllTok::Range: {
      // Completes the element before the separator. What is then on top must be a bracket that
      // takes a list; a plain parenthesis or a cast does not.
      Reduce(kRangePrec + 1);
      Frame& top = stack_.Top();
      const bool list = top.kind == FrameKind::Call || top.kind == FrameKind::Index ||
                        top.kind == FrameKind::Set || top.kind == FrameKind::IncDec;
      if (!list) SyntaxError(t);
      if (t.tok == HllTok::Range) {
        if (top.ranged || top.kind == FrameKind::IncDec) SyntaxError(t);
        top.ranged = true;
      } else {
        // A range is closed with its element, so later elements may be ranges too. "a[1..3, 5]"
        // gives a 1 3 RANGE 5 and MULTIINDEX with the count 2.
        if (top.ranged) HLL_EmitItem(HLLITEM_RANGE);
        top.ranged = false;
        ++top.extra;
      }
      ts_.Next();
      expectOperand_ = true;
      return;
    }
    case HllTok::RParen:
    case HllTok::RBracket:
      Close(t.tok);
      return;
    default:
      SyntaxError(t);
  }
}

}  // namespace

// Both instances run the same table, so the argument has no influence on the items.
int HLL_ParseModula(HllModulaInstance instance) {
  // The two instances share the grammar; each parse has its own token and
  // sign state.
  static_cast<void>(instance);
  WirthParser parser(kModula);
  return parser.Run();
}

int HLL_ParsePlm() {
  WirthParser parser(kPlm);
  return parser.Run();
}
