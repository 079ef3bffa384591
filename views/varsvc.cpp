// Services of the variable views for other views.
#include "views/varsvc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "emu/emubreakcmd.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/symsource.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsrcline.h"
#include "symbols/symwin.h"
#include "symbols/symbrowse.h"
#include "symbols/symclass.h"
#include "tools/hist.h"
#include "views/register.h"
#include "views/varformat.h"
#include "views/varframe.h"
#include "views/varscope.h"
#include "views/varpath.h"
#include "views/varrun.h"
#include "views/varsel.h"
#include "views/varwin.h"
#include "core/host/fmt.h"

namespace {

constexpr std::size_t kLineBuffer = 4010;  // lines of at most 4000 characters
// The clock is read only after a whole line has been scanned, so the first line is always searched
// in full, however slow the symbol lookups are.
constexpr auto kCollectBudget = std::chrono::milliseconds(100);

// The cast matters for characters above 0x7F: where char is signed they would reach std::isalpha
// as negative numbers, which it does not accept.
bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// Scans the text word by word and keeps a word only when SYM_FindVariableInScope knows it, so
// keywords, types and words inside comments drop out unless a variable has the same name. names
// and symbols are filled in step: symbols[k] belongs to names[k]. Entries from the returned count
// on are left as they were.
int VAR_CollectIdentifiers(const AddressValue& address, std::string* names, const SymbolRecord** symbols, int n,
                           bool keepReturn) {
  if (!names || n <= 0) return 0;
  // The statement that holds the address, also when the address lies
  // inside it rather than at its start.
  const LineRecord* holder = SYM_FindLineRecord(address);
  if (!holder) return 0;
  // The lines are opened from the start of the statement, while the names are looked up further
  // down at the address itself, whose scope may be an inner block.
  const AddressValue start{holder->start, address.access};
  if (SYM_OpenSourceLines(start, nullptr, nullptr, false, 0) == 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kCollectBudget;
  int count = 0;
  char buffer[kLineBuffer];
  while (count < n && SYM_ReadSourceText(0, buffer, sizeof buffer) != 0) {
    const std::string_view line(buffer);
    std::size_t i = 0;
    while (i < line.size() && count < n) {
      if (!IdentifierStart(line[i])) {
        // A number or the tail of one ("0x1f", "10UL") is no name.
        if (IdentifierChar(line[i]))
          while (i < line.size() && IdentifierChar(line[i])) ++i;
        else
          ++i;
        continue;
      }
      const std::size_t first = i;
      while (i < line.size() && IdentifierChar(line[i])) ++i;
      const std::string_view word = line.substr(first, i - first);
      // A word that is too long is dropped whole; a shortened one could match a different
      // variable.
      if (word.size() > kVarIdentifierMax) continue;
      if (!keepReturn && word == "return") continue;
      bool seen = false;
      // The search for duplicates runs before the symbol lookup, so a variable used several times
      // in the statement is looked up once. A word that is no variable is not remembered and is
      // looked up at each occurrence.
      for (int k = 0; k < count && !seen; ++k) seen = names[k] == word;
      if (seen) continue;
      const std::string name(word);
      const SymbolRecord* symbol = SYM_FindVariableInScope(name.c_str(), address);
      if (!symbol) continue;
      names[count] = name;
      if (symbols) symbols[count] = symbol;
      ++count;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  return count;
}


// ---- Argument items -----------------------------------------------------------------------------

namespace {

// These are indexes into the table below and must follow its row order.
constexpr int kRowVariable = 1, kRowOptions = 2;
// The table is shared and writable: VAR_SetCommandFlag switches the options row in place. The row
// of zeros ends it.
CommandEntry g_variableItems[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, "  <var>  ", kCbfHistoryHll, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Evaluation ---------------------------------------------------------------------------------

// The default format with the access mode of a service in its open byte
// and no spotlight; the previous format and mode come back afterwards.
class ServiceFormat {
 public:
  // Members are initialised before this body runs, so restore_ has already captured the caller's
  // format when the default one replaces it.
  explicit ServiceFormat(int accessMode) {
    VAR_UseDefaultFormat();
    Use(accessMode);
  }
  ServiceFormat(const ServiceFormat&) = delete;
  ServiceFormat& operator=(const ServiceFormat&) = delete;

  // Also called on its own after VAR_CurrentFormat has been overwritten with an entry's format,
  // which would otherwise bring its own open byte and spotlight into the evaluation.
  static void Use(int accessMode) {
    VAR_CurrentFormat.open = static_cast<std::int8_t>(accessMode);
    VAR_CurrentFormat.spotlight = 0;
    HLL_SetAccessMode(accessMode);
  }

 private:
  VarFormatRestore restore_;  // taken before the default format is set
};

// The scope address that names are looked up in while a service evaluates
// at an address other than the program counter.
AddressValue g_scopeAddress;
// The scope provider is a plain function pointer without an argument for an object, so the address
// has to travel through g_scopeAddress.
bool ServiceScope(AddressValue* scope) {
  *scope = g_scopeAddress;
  return true;
}

// The program counter of the current registers replaced by the scope for
// the lifetime of the object (and the names looked up there).
class ProgramCounterAt {
 public:
  // With a null scope the object does nothing, and names and registers stay those of the current
  // program counter. Otherwise the register words are changed in place, so the object should live
  // only as long as the evaluation.
  explicit ProgramCounterAt(const AddressValue* scope) {
    if (!scope) return;
    active_ = true;
    // The provider and the scope address are both saved, so that an object created inside the
    // lifetime of another one gives the outer scope back when it ends.
    savedProvider_ = SYM_ScopeProvider();
    savedScope_ = g_scopeAddress;
    g_scopeAddress = AddressValue{scope->offset, kAccessProgram};
    SYM_SetScopeProvider(&ServiceScope);
    context_ = EMU_RegisterContext(kRegCurrent);
    if (context_ && EMU_ContextValid(context_)) {
      pc_ = context_[kRegWordPc];
      pp_ = context_[kRegWordPp];
      inlineLevel_ = context_[kRegWordInlineLevel];
      context_[kRegWordPc] = context_[kRegWordPp] = scope->offset;
      // The saved inline level belongs to the real program counter and has no meaning at the
      // substituted address.
      context_[kRegWordInlineLevel] = 0;
    } else {
      // Clearing the pointer tells the destructor that no register words were saved; it would
      // otherwise write zeros into the context.
      context_ = nullptr;
    }
  }
  // Being a destructor, this also runs when an exception leaves the block, so the substituted
  // program counter does not outlast a failed evaluation.
  ~ProgramCounterAt() {
    if (!active_) return;
    if (context_) {
      context_[kRegWordPc] = pc_;
      context_[kRegWordPp] = pp_;
      context_[kRegWordInlineLevel] = inlineLevel_;
    }
    SYM_SetScopeProvider(savedProvider_);
    g_scopeAddress = savedScope_;
  }
  ProgramCounterAt(const ProgramCounterAt&) = delete;
  ProgramCounterAt& operator=(const ProgramCounterAt&) = delete;

 private:
  bool active_ = false;
  std::uint32_t* context_ = nullptr;
  std::uint32_t pc_ = 0;
  std::uint32_t pp_ = 0;
  std::uint32_t inlineLevel_ = 0;
  SymScopeProvider savedProvider_ = nullptr;
  AddressValue savedScope_;
};

bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }

// Reports the pending evaluation error at the expression in the command
// line (the key lives in the context: called while it exists).
void ReportAt(const char* start) {
  // start must point into the buffer that CBF_ParseText returns, since the cursor is the distance
  // between the two. The callers pass the pointer they got from HLL_ScanExpressionArg.
  CBF_SetParseCursor(static_cast<std::size_t>(start - CBF_ParseText()));
  HLL_ReportErrorAtCursor();
}

// Runs fn under the evaluator's trap; any other error of the command
// language counts as a failure too (for the silent services).
template <typename Fn>
bool Quietly(Fn&& fn) {
  try {
    return HLL_Try(std::forward<Fn>(fn));
  } catch (const TrapJump&) {
    return false;
  }
}

// ---- Source lines -------------------------------------------------------------------------------

constexpr int kSourceLineMax = 4000;

// A source line with its tabs expanded, as the list windows show it.
bool ExpandedSourceLine(const SourceFileRecord* source, std::uint32_t line, std::string& out) {
  out.clear();
  std::string raw;
  if (!SYM_SourceLineText(source, line, raw)) return false;
  if (raw.size() > static_cast<std::size_t>(kSourceLineMax)) raw.resize(kSourceLineMax);
  std::string buffer(kSourceLineMax + 1, '\0');
  const int n = STR_ExpandTabs(buffer.data(), raw.c_str(), kSourceLineMax, 0);
  // The length is clamped to the buffer, so a negative or too large count cannot make assign read
  // outside it.
  out.assign(buffer.data(), static_cast<std::size_t>(std::clamp(n, 0, kSourceLineMax)));
  return true;
}

// Differs from IdentifierChar by the "$", which counts as part of a name in access paths but not
// when identifiers are collected.
bool IdentifierOrDollar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Whether the character at i belongs to an access path: identifier
// characters, ".", and the pairs "::", "->", "^.", "^,", "->*" and ".*".
bool PathChar(std::string_view t, std::size_t i) {
  // A neighbour beyond either end of the text reads as a zero character, which matches none of the
  // pairs, so the first and last columns need no cases of their own.
  const char c = t[i];
  const char before = i > 0 ? t[i - 1] : '\0';
  const char after = i + 1 < t.size() ? t[i + 1] : '\0';
  if (IdentifierOrDollar(c) || c == '.') return true;
  switch (c) {
    case ':': return after == ':' || before == ':';
    case '-': return after == '>';
    case '>': return before == '-';
    case '^': return after == '.' || after == ',';
    case ',': return before == '^';
    // In "p->*m" the star at index 3 follows "->" and belongs to the path; in "a*b" it follows a
    // name and is a multiplication, which ends the path.
    case '*': return before == '.' || (before == '>' && i > 1 && t[i - 2] == '-');
    default: return false;
  }
}

bool Opening(char c) { return c == '(' || c == '['; }
bool Closing(char c) { return c == ')' || c == ']'; }

// The bracket that matches the one at i, searching forward for an opening
// and backward for a closing one (both kinds counted); npos without one.
std::size_t MatchingBracket(std::string_view t, std::size_t i) {
  // One depth serves both directions and both kinds of bracket. In "a[(i)+1]" from index 1 it goes
  // 1, 2, 1 and reaches 0 at index 7, the closing bracket that matches.
  int depth = 0;
  if (Opening(t[i])) {
    for (std::size_t k = i; k < t.size(); ++k) {
      if (Opening(t[k])) ++depth;
      if (Closing(t[k]) && --depth == 0) return k;
    }
    return std::string_view::npos;
  }
  // The decrement inside the test makes the loop visit i first and index 0 last, without the
  // unsigned index wrapping below zero.
  for (std::size_t k = i + 1; k-- > 0;) {
    if (Closing(t[k])) ++depth;
    if (Opening(t[k]) && --depth == 0) return k;
  }
  return std::string_view::npos;
}

// The start of the access path that ends at i (a path character or a
// closing bracket): left over path characters and through bracketed
// groups.  npos for an unbalanced bracket.
std::size_t PathStart(std::string_view t, std::size_t i) {
  // Example: in "x+a[i].b" from index 7 the walk goes over "." to the "]" at 5, jumps to its "["
  // at 3, takes the "a" at 2 and stops at the "+", giving 2. What stands inside the brackets is
  // never tested as path characters, so "a[i + 1].b" works too.
  std::size_t first = i;
  for (;;) {
    if (Closing(t[first])) {
      const std::size_t open = MatchingBracket(t, first);
      if (open == std::string_view::npos) return open;
      first = open;
    }
    if (first == 0) return first;
    const std::size_t k = first - 1;
    if (Closing(t[k]) || PathChar(t, k)) {
      first = k;
      continue;
    }
    return first;
  }
}

}  // namespace

// The flag stays in the shared table after the command, so each command that pushes the table has
// to state its choice again through this function.
void VAR_SetCommandFlag(int optionsAllowed) {
  if (optionsAllowed)
    g_variableItems[kRowOptions].flags &= ~kCmdDisabled;
  else
    g_variableItems[kRowOptions].flags |= kCmdDisabled;
  CBF_Push(g_variableItems);
}

void VAR_RefreshCommandEntry() { CBF_Accept(&g_variableItems[kRowVariable]); }

// The three outputs hold the "nothing" values before the first return. The evaluation works on
// local copies that are stored only after the error check, so the outputs never hold a
// half-finished range.
int VAR_ParseLvalueRange(const AddressValue* scope, int* outRegister, AddressValue* outStart, AddressValue* outEnd) {
  CBF_SkipBlanks();
  char* start = nullptr;
  const std::int32_t length = HLL_ScanExpressionArg(&start);
  *outRegister = -2;
  *outStart = *outEnd = AddressValue{0, 0};
  // A preview still needs the length of the argument but must not evaluate it, as the line may be
  // unfinished.
  if (length <= 0 || Previewing()) return length;
  const ServiceFormat format(kHllNoSideEffects);
  VarPrivateContext context(std::string_view(start, static_cast<std::size_t>(length)));
  if (!context.ok()) WIN_ErrMemory();
  int reg = -2;
  AddressValue first{0, 0}, last{0, 0};
  bool ok = false;
  {
    // The inner block ends before ReportAt, so the real program counter is back when the error is
    // shown, while the evaluation context, which holds the error key, still exists.
    const ProgramCounterAt pc(scope);
    ok = HLL_Try([&] {
      // HLL_ExprEval leaves the result as a place in memory or a register. The rvalue form used by
      // the services below is for callers that want only the number.
      HLL_ExprEval();
      const HllValue* v = context.result();
      if (v->kind == HllValueKind::TargetMemory) {
        const std::int32_t size = HLL_ExprGetAddressRange(&first);
        // The end is inclusive: a variable of 4 bytes at 0x100 gives 0x100 to 0x103. A size of 0
        // or less counts as one byte; otherwise the subtraction would put the end before the
        // start.
        last = AddressValue{first.offset + static_cast<std::uint32_t>(std::max(size, 1) - 1), first.access};
        reg = v->registerNumber >= 0 ? v->registerNumber : -1;
      } else if (v->kind == HllValueKind::Register) {
        first = last = AddressValue{static_cast<std::uint32_t>(v->registerNumber), 0};
        reg = -2;
      } else {
        // Thrown inside the trap, so a value without a place takes the same reporting path as an
        // error of the evaluator itself.
        HLL_Throw("#hll_nolvalue");
      }
    });
  }
  if (!ok) ReportAt(start);
  *outRegister = reg;
  *outStart = first;
  *outEnd = last;
  return length;
}

int VAR_CheckHllCondition(const AddressValue* scope, char** outText) {
  CBF_SkipBlanks();
  char* start = nullptr;
  const std::int32_t length = HLL_ScanExpressionArg(&start);
  // Set before the early return, so the caller also gets the start of the text in a preview or for
  // an empty argument.
  if (outText) *outText = start;
  if (length <= 0 || Previewing()) return length;
  const ServiceFormat format(kHllNoSideEffects);
  VarPrivateContext context(std::string_view(start, static_cast<std::size_t>(length)));
  if (!context.ok()) WIN_ErrMemory();
  bool ok = false;
  {
    const ProgramCounterAt pc(scope);
    ok = HLL_Try([&] {
      HLL_ExprEvalRvalue();
      // Only the conversion is wanted: a result that cannot be read as an integer fails here, when
      // the condition is entered, rather than when it is first tested.
      static_cast<void>(HLL_ValueAsInt64(context.result()));
    });
  }
  if (!ok) ReportAt(start);
  return length;
}

int VAR_ParseHllInt64(std::int64_t* out) {
  CBF_SkipBlanks();
  char* start = nullptr;
  const std::int32_t length = HLL_ScanExpressionArg(&start);
  if (length <= 0) return 0;
  // In a preview the argument counts as given, but nothing is evaluated and out keeps what it
  // held.
  if (Previewing()) return 1;
  const ServiceFormat format(kHllNoSideEffects);
  VarPrivateContext context(std::string_view(start, static_cast<std::size_t>(length)));
  if (!context.ok()) WIN_ErrMemory();
  std::int64_t value = 0;
  if (!HLL_Try([&] {
        HLL_ExprEvalRvalue();
        value = HLL_ValueAsInt64(context.result());
      }))
    ReportAt(start);
  if (out) *out = value;
  return 1;
}

// The silent counterpart of VAR_ParseHllInt64: it takes a text instead of the command line, and
// failures only show in the answer. out is written on success alone, so a caller may preset it
// with a default. A null text, or one of kHllTextSize characters or more, counts as a failure.
int VAR_EvalHllToInt32(const char* text, std::int32_t* out) {
  if (!text || std::strlen(text) >= kHllTextSize) return 0;
  const ServiceFormat format(kHllFullAccess);
  VarPrivateContext context(text);
  if (!context.ok()) return 0;
  std::int32_t value = 0;
  if (!Quietly([&] {
        HLL_ExprEvalRvalue();
        value = HLL_ValueAsInt32(context.result());
      }))
    return 0;
  if (out) *out = value;
  return 1;
}

// Unlike the other services this one evaluates in the entries' own contexts, so HLL_CurrentContext
// is redirected in the loop and must be put back on each way out. Null entries are skipped and
// keep the -1 in values. That -1 is also a possible result, so it does not prove a failure by
// itself.
int VAR_EvalExprLines(VarExpr* const* entries, int n, std::int64_t* out64, std::int32_t* values) {
  if (n <= 0 || !entries) return 1;
  // Besides choosing the access mode, this object brings the caller's format back after the loop
  // has overwritten VAR_CurrentFormat for each entry.
  const ServiceFormat format(kHllFullAccess);
  HllContext* const saved = HLL_CurrentContext;
  int result = 1;
  for (int i = 0; i < n; ++i) {
    if (values) values[i] = -1;
  }
  for (int i = 0; i < n; ++i) {
    VarExpr* e = entries[i];
    if (!e) continue;
    VAR_CurrentFormat = e->format;
    ServiceFormat::Use(kHllFullAccess);
    HLL_CurrentContext = &e->context;
    // An entry's pool is created at its first evaluation. The context has to be the current one by
    // then, since HLL_ExprContextInit takes no argument.
    if (!e->context.pool && HLL_ExprContextInit() == 0) {
      HLL_CurrentContext = saved;
      WIN_ErrMemory();
    }
    AddressValue a{0, 0};
    const bool ok = HLL_Try([&] {
      HLL_ExprEvalRvalue();
      a = HLL_ValueAsAddress(e->context.result);
    });
    if (ok) {
      if (values) values[i] = static_cast<std::int32_t>(a.offset);
      if (i == 0 && out64) *out64 = a.offset;
      continue;
    }
    const char* key = HLL_PendingErrorKey;
    // The second character of the key tells the kinds of error apart: "#hll_nolvalue" has an "h"
    // there and the loop goes on, while an "e" marks an emulator error. That one ends the loop,
    // and the remaining entries keep -1.
    if (key && std::strlen(key) > 1 && key[1] == 'e') {
      result = EMU_PendingCode();
      break;
    }
    // Only the first entry's failure shows in the answer; later ones show just as -1 in values. An
    // emulator error in a later entry still replaces this -1.
    if (i == 0) result = -1;
  }
  HLL_CurrentContext = saved;
  return result;
}

// ---- Source lines -------------------------------------------------------------------------------

int SYM_MatchBraces(std::string_view t, int column, int* start, int* end) {
  // The cast to an unsigned type comes after the test for a negative column, which would otherwise
  // turn into a huge index.
  if (t.empty() || column < 0 || static_cast<std::size_t>(column) >= t.size()) return 0;
  const auto at = static_cast<std::size_t>(column);
  const char c = t[at];
  std::size_t first = at;
  std::size_t last = at;
  constexpr std::size_t npos = std::string_view::npos;
  if (c == '{' || c == '}') {
    *start = *end = column;
    return 2;
  }
  if (PathChar(t, at)) {
    // The path is taken whole to the left but only to the end of the pointed name on the right: in
    // "a.bc.d", column 2 gives 0 to 3, "a.bc". Pointing at an operator includes the name after it,
    // so column 1 of "p->x" gives all of "p->x".
    first = PathStart(t, at);
    if (first == npos) return 0;
    // From an operator of the path on to the name after it.
    while (last + 1 < t.size() && !IdentifierOrDollar(t[last]) && PathChar(t, last + 1) &&
           !IdentifierOrDollar(t[last + 1]))
      ++last;
    if (!IdentifierOrDollar(t[last]) && last + 1 < t.size() && IdentifierOrDollar(t[last + 1])) ++last;
    while (last + 1 < t.size() && IdentifierOrDollar(t[last + 1])) ++last;
  } else if (c == '!' || c == '&' || c == '*' || c == '@') {
    // A prefix operator is taken together with its operand, a name or a bracketed group, with
    // blanks allowed between. The star of "->*" or ".*" does not get here, as PathChar has already
    // claimed it.
    std::size_t k = at + 1;
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
    if (k >= t.size()) return 0;
    if (t[k] == '(') {
      last = MatchingBracket(t, k);
      if (last == npos) return 0;
    } else if (IdentifierOrDollar(t[k])) {
      last = k;
      while (last + 1 < t.size() && IdentifierOrDollar(t[last + 1])) ++last;
    } else {
      return 0;
    }
  } else if (c == '(' || c == ')') {
    const std::size_t other = MatchingBracket(t, at);
    if (other == npos) return 0;
    first = std::min(at, other);
    last = std::max(at, other);
  } else if (c == '[' || c == ']') {
    // Both brackets are reduced to the opening one, so either end of an index selects the same
    // text: in "v[i]", columns 1 and 3 both give 0 to 3.
    const std::size_t open = c == '[' ? at : MatchingBracket(t, at);
    if (open == npos) return 0;
    last = MatchingBracket(t, open);
    if (last == npos) return 0;
    first = open;
    std::size_t k = open;
    while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t')) --k;
    // Without a path before the bracket, the bracketed group alone is the expression.
    if (k > 0 && (PathChar(t, k - 1) || Closing(t[k - 1]))) {
      first = PathStart(t, k - 1);
      if (first == npos) return 0;
    }
  } else {
    return 0;
  }
  *start = static_cast<int>(first);
  *end = static_cast<int>(last);
  return 1;
}

// The columns count in the text with expanded tabs, as displayed, and so do the results; they must
// not be used as indexes into the raw line.
int SYM_MatchBraces(const SourceFileRecord* source, std::uint32_t line, int column, int* start, int* end) {
  std::string text;
  if (!ExpandedSourceLine(source, line, text)) return 0;
  return SYM_MatchBraces(std::string_view(text), column, start, end);
}

void VAR_SetSelectionExpression(const SourceFileRecord* source, std::uint32_t line, int start, int end) {
  std::string text;
  // end is inclusive, hence the test against the text size and the + 1 in the length. The columns
  // must come from the same expanded line, as SYM_MatchBraces gives them.
  if (!ExpandedSourceLine(source, line, text) || text.empty() || start < 0 || end < start ||
      static_cast<std::size_t>(end) >= text.size() || end - start + 1 >= static_cast<int>(kHllTextSize)) {
    // An invalid range clears the selection, so that later commands do not act on the one made
    // before.
    VAR_SetSelectionText({});
    return;
  }
  VAR_SetSelectionText(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1)));
  VAR_Selection().line = line;
}

// ---- Expression rules ---------------------------------------------------------------------------

int VAR_ParentExpression(std::string* out, std::string_view text) {
  std::string t(text);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  // Parentheses go only when the first one matches the last character. "(a)+(b)" also starts and
  // ends with them, but its first one closes at index 2, so it stays whole.
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')' && MatchingBracket(t, 0) == t.size() - 1)
    t = t.substr(1, t.size() - 2);
  const auto give = [&](std::string parent) {
    if (out) *out = std::move(parent);
    return 1;
  };
  if (!t.empty() && t.back() == ']') {
    const std::size_t open = MatchingBracket(t, t.size() - 1);
    if (open != std::string::npos) return give(t.substr(0, open));
  }
  std::size_t k = t.size();
  while (k > 0 && IdentifierOrDollar(t[k - 1])) --k;
  // k is where the last name begins, and k < t.size() demands that there is a name after the dot.
  // For "a.b", k is 2 and the parent is the text before index 1, "a".
  if (k > 0 && k < t.size() && t[k - 1] == '.') {
    std::string parent = t.substr(0, k - 1);
    // The star applies to the member access as a whole and not to the part before the dot, so
    // "*p.x" gives "p" rather than "*p".
    if (k - 1 >= 2 && !parent.empty() && parent.front() == '*') parent.erase(0, 1);
    return give(std::move(parent));
  }
  if (!t.empty() && t.front() == '*') return give(t.substr(1));
  const std::size_t arrow = t.rfind("->");
  if (arrow != std::string::npos) return give(t.substr(0, arrow));
  return 0;
}

namespace {

constexpr std::uint8_t kKindArray = 4, kKindStructure = 6, kKindUnion = 7;

// The same type may be described by more than one record, so identity of the pointers is not
// enough. Records of one kind also match when they share their first detail record, or when name
// and size agree. Types without a name can match only by the first two ways.
bool SameDefinition(const TypeRecord* a, const TypeRecord* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  if (a->first && a->first == b->first) return true;
  return a->nameLength > 0 && a->nameLength == b->nameLength && a->size == b->size &&
         std::memcmp(a->name, b->name, a->nameLength) == 0;
}

const TypeRecord* ElementOf(const TypeRecord* t) {
  // The kind has to be tested before the cast: first points to a TypeDimension for an array but to
  // TypeMember records for a structure or union.
  if (!t || t->kind != kKindArray || !t->first) return nullptr;
  return static_cast<const TypeDimension*>(t->first)->element;
}

// a is b or b's element.
bool DirectlyRelated(const TypeRecord* a, const TypeRecord* b) {
  return SameDefinition(a, b) || (ElementOf(b) && SameDefinition(a, ElementOf(b)));
}

}  // namespace

// The relation has a direction and a limited depth: a is looked for in b, not b in a, and members
// of members are not searched. This also keeps a structure that refers to itself from causing
// endless recursion.
int VAR_IsRelatedType(const TypeRecord* a, const TypeRecord* b) {
  if (!a || !b) return 0;
  if (DirectlyRelated(a, b)) return 1;
  if (b->kind != kKindStructure && b->kind != kKindUnion) return 0;
  auto* record = const_cast<TypeRecord*>(b);
  // A set flag means that the members are still to be filled in, so this must come before first
  // and count are read. Completing writes to the record, hence the const_cast.
  if (record->flags & kTypeFlagComplete) SYM_CompleteType(record);
  const auto* members = static_cast<const TypeMember*>(record->first);
  if (!members) return 0;
  for (std::uint32_t i = 0; i < record->count; ++i)
    if (members[i].type && DirectlyRelated(a, members[i].type)) return 1;
  return 0;
}

// ---- Services of the breakpoints ------------------------------------------------------------------

namespace {

// A dropped text that evaluates to a variable (in memory or a register) is
// an HLL expression; a function, a label, a number or an address is not.
int DroppedTextIsExpression(const char* text) {
  // Used on text that may be anything, so failures are silent: variable is assigned last in the
  // trapped code and stays false when the evaluation breaks off.
  if (!text || std::strlen(text) >= kHllTextSize) return 0;
  const ServiceFormat format(kHllNoSideEffects);
  VarPrivateContext context(text);
  if (!context.ok()) return 0;
  bool variable = false;
  Quietly([&] {
    HLL_ExprEval();
    const HllValue* v = context.result();
    const bool lvalue = v->kind == HllValueKind::TargetMemory || v->kind == HllValueKind::Register;
    variable = lvalue && v->type && v->type->kind != 11 && v->type->kind != 13;
  });
  return variable ? 1 : 0;
}

// The name of the local in a register at a place, for the breakpoints.
int LocalInRegister(char* out, std::size_t size, const AddressValue& scope, std::uint32_t reg) {
  // Answers the number of characters copied, cut to the buffer size. No terminating zero is
  // written, so the caller must use the count.
  const SymbolRecord* local = VAR_LocalInRegisterAt(scope, reg);
  if (!local || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(local->nameLength, size);
  std::memcpy(out, local->name, n);
  return static_cast<int>(n);
}

const char* RegisterNameOfNumber(std::uint32_t reg) {
  return reg <= 0xFF ? REG_NameOfNumber(static_cast<int>(reg)) : nullptr;
}

}  // namespace

namespace {
// The value tip of a symbol window's selection: the one of a variable
// expression, nothing for other selections.
std::string SymbolValueTip(std::string_view selection) {
  // The parser works on the current variable selection, so asking for a tip replaces that
  // selection, also when no tip results.
  VAR_SetSelectionText(selection);
  std::string tip;
  if (VAR_ParseSelection(SelectionOutput::Tip, &tip) != kSelExpression) return {};
  return tip;
}
}  // namespace

// Hands this module's functions to the breakpoint code and the symbol windows as callbacks, so
// that those reach the evaluator without calling the views directly.
void VAR_InstallServices() {
  BreakpointHllServices services;
  services.lvalueRange = &VAR_ParseLvalueRange;
  services.checkCondition = &VAR_CheckHllCondition;
  services.evalInt32 = &VAR_EvalHllToInt32;
  services.isExpression = &DroppedTextIsExpression;
  services.rangeExpression = &VAR_FormatRangeExpression;
  services.registerVariable = &LocalInRegister;
  services.registerName = &RegisterNameOfNumber;
  EMU_SetBreakpointHllServices(services);
  // sYmbol.ForEach walks the elements of variables through the views.
  static_assert(kSymEachMembers == kVarEachMembers && kSymEachPointers == kVarEachPointers &&
                kSymEachArrays == kVarEachArrays);
  SYM_SetElementWalker(&VAR_ForEachElement);
  SYM_SetValueTipper(&SymbolValueTip);
  // Step.Change, Go.Till, Break.Pass and the Var.Step, Var.Go and Var.Break groups.
  VAR_InstallRunControl();
}

std::string VAR_ExpandCommandTemplate() {
  std::string list;
  const std::string& selection = VAR_SelectionExpression();
  if (!selection.empty()) list = selection;
  const std::size_t count = HIST_CommandCount();
  for (std::size_t age = 0; age < count; ++age) {
    const std::string line = HIST_CommandAt(age);
    // An empty history line would produce two separators in a row and with them an empty item in
    // the list.
    if (line.empty()) continue;
    // The separator is written before an item and only when the list already has one, so none
    // stands at the start or the end, with or without a selection. Repeated commands are not
    // merged.
    if (!list.empty()) list += '\x01';
    list += line;
  }
  return list;
}
