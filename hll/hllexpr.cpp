// Expression text: the extent of an expression argument, macro expansion,
// the parser driver with its item list and auxiliary stacks, the rewrite
// into prefix order, C escapes and the promotion of operand types.
#include "hll/hllexpr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "symbols/symbrowse.h"
#include "symbols/symlife.h"
#include "symbols/symmacro.h"
#include "symbols/symrec.h"

std::int32_t HLL_ArgCount = 0;
std::int32_t HLL_ParenDepth = 0;

namespace {

// Language flags that choose a grammar.
constexpr std::uint32_t kLanguageModula2 = 0x04;
constexpr std::uint32_t kLanguagePascal = 0x08;
constexpr std::uint32_t kLanguagePlm = 0x10;
constexpr std::uint32_t kLanguageAda = 0x20;
constexpr std::uint32_t kLanguageChill = 0x80;

constexpr std::uint32_t kListStartBytes = 400;
constexpr std::uint32_t kListStartCells = 32;
constexpr std::uint32_t kDeclaratorStartEntries = 80;
constexpr int kMaxExpansions = 100;
constexpr int kMaxSubstitutions = 100;

struct ArgCountRecord {
  ArgCountRecord* previous;
  std::int32_t saved;
};

struct ParserState {
  HllItemList* list = nullptr;
  std::uint32_t capacity = 0;  // cells
  ArgCountRecord* argTop = nullptr;
  std::int32_t* declarators = nullptr;
  std::uint32_t declaratorCount = 0;
  std::uint32_t declaratorCapacity = 0;
  char* temp = nullptr;
  std::uint32_t tempSize = 0;
};
ParserState g_ps;

void ResetState() {
  g_ps = ParserState{};
  HLL_ArgCount = 0;
  HLL_ParenDepth = 0;
}
KvnResetRegistration g_reset(ResetState);

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '@' || c == '\\';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past a quoted part that starts at i (a double quote, a single quote or a
// backquote); backslashes escape only in the first two.  npos when it is
// not closed.
std::size_t SkipQuoted(const std::string& s, std::size_t i) {
  const char q = s[i++];
  while (i < s.size() && s[i] != q) {
    if (q != '`' && s[i] == '\\' && i + 1 < s.size()) ++i;
    ++i;
  }
  return i < s.size() ? i + 1 : std::string::npos;
}

[[noreturn]] void MacroError() { HLL_Throw("#hll_macexperr"); }

// The parameter names of a function-like head "NAME(a,b)", taken exactly
// as written; false for an object-like macro.
bool MacroParameters(const MacroRecord& m, std::vector<std::string>& parameters) {
  std::size_t i = 0;
  while (i < m.nameLength && m.name[i] != '(') ++i;
  if (i >= m.nameLength) return false;
  ++i;
  std::string current;
  bool any = false;
  for (; i < m.nameLength && m.name[i] != ')'; ++i) {
    if (m.name[i] == ',') {
      parameters.push_back(current);
      current.clear();
    } else {
      current += m.name[i];
    }
    any = true;
  }
  if (any || !current.empty()) parameters.push_back(current);
  return true;
}

// Replaces parameter names in the body by the argument texts.
std::string SubstituteParameters(std::string body, const std::vector<std::string>& parameters,
                                 const std::vector<std::string>& arguments) {
  int substitutions = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"' || c == '\'' || c == '`') {
      i = SkipQuoted(body, i);
      if (i == std::string::npos) break;
      continue;
    }
    if (IsDigit(c)) {
      while (i < body.size() && IsIdentChar(body[i])) ++i;
      continue;
    }
    if (!IsIdentStart(c)) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < body.size() && IsIdentChar(body[e])) ++e;
    const std::string_view word(body.data() + i, e - i);
    bool replaced = false;
    for (std::size_t p = 0; p < parameters.size(); ++p) {
      if (word == parameters[p]) {
        if (++substitutions > kMaxSubstitutions) MacroError();
        body.replace(i, e - i, arguments[p]);
        if (body.size() >= kHllTextSize) MacroError();
        replaced = true;
        break;
      }
    }
    // Each replacement starts the scan of the body again.
    i = replaced ? 0 : e;
  }
  return body;
}

// Expands the macros of the database in the text; the expanded text in the
// arena, or the text itself when nothing was expanded.
char* ExpandMacros(char* text) {
  if (!SYM_HaveMacros()) return text;
  std::string s(text);
  int expansions = 0;
  bool changed = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      i = SkipQuoted(s, i);
      if (i == std::string::npos) break;
      continue;
    }
    if (IsDigit(c)) {
      // A number ("0x1f", "10e5") holds no names.
      while (i < s.size() && IsIdentChar(s[i])) ++i;
      continue;
    }
    if (!IsIdentStart(c)) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < s.size() && IsIdentChar(s[e])) ++e;
    const MacroRecord* m = SYM_FindMacro(s.data() + i, static_cast<std::int32_t>(e - i));
    if (!m) {
      i = e;
      continue;
    }
    if (++expansions > kMaxExpansions) MacroError();
    std::string body(m->content ? m->content : "", m->content ? m->contentLength : 0);
    std::vector<std::string> parameters;
    std::size_t replaceEnd = e;
    if (MacroParameters(*m, parameters)) {
      std::size_t j = e;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) ++j;
      if (j >= s.size() || s[j] != '(') MacroError();
      ++j;
      std::vector<std::string> arguments;
      std::size_t argStart = j;
      bool closed = false;
      while (j < s.size()) {
        const char a = s[j];
        if (a == '"' || a == '\'' || a == '`') {
          j = SkipQuoted(s, j);
          if (j == std::string::npos) MacroError();
          continue;
        }
        if (a == ',' || a == ')') {
          arguments.emplace_back(s, argStart, j - argStart);
          argStart = j + 1;
          if (a == ')') {
            closed = true;
            ++j;
            break;
          }
        }
        ++j;
      }
      if (!closed) MacroError();
      // "F()" passes no argument to a macro without parameters.
      if (parameters.empty() && arguments.size() == 1 && arguments[0].empty()) arguments.clear();
      if (arguments.size() != parameters.size()) MacroError();
      body = SubstituteParameters(std::move(body), parameters, arguments);
      replaceEnd = j;
    }
    s.replace(i, replaceEnd - i, body);
    // A body that names its macro again grows the text with every round;
    // the expansion must fit the expression text of a context.
    if (s.size() >= kHllTextSize) MacroError();
    changed = true;
    i = 0;
  }
  if (!changed) return text;
  return HLL_ArenaStrdup(s.data(), static_cast<std::int32_t>(s.size()));
}

LoadedFileEntry* Language() { return SYM_CurrentLanguage(); }

bool IsIntegralKind(std::uint8_t kind) {
  switch (kind) {
    case 2:
    case 3:
    case 9:
    case 14:
    case 17:
    case 18:
    case 19:
    case 30:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Expression arguments --------------------------------------------------------------------------

namespace {
// Where the last expression argument begins in the typed line.
std::size_t g_argumentPosition = 0;
void ArgumentPositionReset() { g_argumentPosition = 0; }
KvnResetRegistration g_argumentPositionReset(ArgumentPositionReset);
}  // namespace

std::int32_t HLL_ScanExpressionArg(char** start) {
  const char* text = CBF_ParseText();
  const std::size_t cursor = CBF_ParseCursor();
  const char* s = text + cursor;
  const char* p = s;
  int depth = 0;
  const bool spaces = VAR_FormatSpaces();
  while (*p && *p != ';') {
    const char c = *p;
    if (c == '(') {
      ++depth;
      ++p;
    } else if (c == ')') {
      --depth;
      ++p;
    } else if (c == '"' || c == '\'') {
      ++p;
      while (*p && *p != c) {
        if (*p == '\\' && p[1]) ++p;
        ++p;
      }
      if (!*p) break;
      ++p;
    } else if (c == ' ') {
      if (depth != 0 || spaces) {
        ++p;
      } else if (p[1] == '=') {
        p += 2;
        if (*p == ' ') ++p;
      } else if (p[1] == ':' && p[2] == '=') {
        p += 3;
        if (*p == ' ') ++p;
      } else if (p[1] == ':' && p[2] == 0) {
        p += 2;
      } else {
        break;
      }
    } else {
      ++p;
    }
  }
  std::size_t length = static_cast<std::size_t>(p - s);
  if (length && s[length - 1] == ' ') --length;
  if (length && s[length - 1] == '=') --length;
  if (length && s[length - 1] == ':') --length;
  if (length && s[length - 1] == ' ') --length;
  if (length > kHllTextSize) CBF_Error("##cbf_serror");
  if (start) *start = const_cast<char*>(s);
  std::size_t next = static_cast<std::size_t>(p - text);
  if (text[next] == ';' || text[next] == ' ' || text[next] == '\t') {
    ++next;
    while (text[next] == ' ') ++next;
  }
  CBF_SetParseCursor(next);
  // A pattern ending in "*" opens the symbol browser instead, while the
  // command is executed: a choice there runs the typed line again with the
  // symbol in place of the pattern, and this command ends here.
  const std::size_t parsed = std::strlen(text);
  const std::size_t typed = CBF_TypedText().size();
  g_argumentPosition = parsed >= typed ? cursor - std::min(cursor, parsed - typed) : cursor;
  if (length && CBF_Executing() &&
      SYM_BrowseOnWildcard(s, length, g_argumentPosition, kBrowseVariables) == 2) {
    CBF_FinishLine(0);
    CBF_Abort();
  }
  return static_cast<std::int32_t>(length);
}

std::size_t HLL_ExpressionArgPosition() { return g_argumentPosition; }

// ---- The parser driver -----------------------------------------------------------------------------

std::uint32_t HLL_LanguageFlags() {
  const LoadedFileEntry* e = Language();
  return e ? e->languageBits : 0;
}

std::uint32_t HLL_CallFlags() {
  // The word after the language flags of an entry holds its call flags.
  const LoadedFileEntry* e = Language();
  return e ? e->reserved : 0;
}

HllItemList* HLL_ParseExpression(char* text) {
  HLL_ExprStart = HLL_ScanCursor = text;
  char* expanded = ExpandMacros(text);
  HLL_ExprStart = HLL_ScanCursor = expanded;
  HLL_ParenDepth = 0;
  HLL_ArgCount = 0;
  g_ps.argTop = nullptr;
  g_ps.declarators = nullptr;
  g_ps.declaratorCount = 0;
  g_ps.declaratorCapacity = 0;
  g_ps.list = nullptr;
  const LoadedFileEntry* language = Language();
  if (!language || !language->basicTypes[0]) HLL_Throw("#hll_nolang");
  const std::size_t length = std::strlen(expanded);
  if (length == 0) HLL_Throw("#hll_noexpr");
  g_ps.tempSize = static_cast<std::uint32_t>(length + 1);
  g_ps.temp = static_cast<char*>(HLL_ArenaAlloc(g_ps.tempSize));
  g_ps.temp[0] = 0;
  g_ps.list = static_cast<HllItemList*>(HLL_ArenaAlloc(kListStartBytes));
  g_ps.list->count = 0;
  g_ps.capacity = kListStartCells;
  // The grammar of the current language, first match wins; every language
  // without a grammar of its own reads C expressions.
  const std::uint32_t flags = language->languageBits;
  int rc = 0;
  if (flags & kLanguagePlm)
    rc = HLL_ParsePlm();
  else if (flags & kLanguageAda)
    rc = HLL_ParseModula(HllModulaInstance::Ada);
  else if (flags & (kLanguageChill | kLanguagePascal | kLanguageModula2))
    rc = HLL_ParseModula(HllModulaInstance::Family);
  else
    rc = HLL_ParseC();
  if (rc != 0) HLL_Throw("##hll_syntax");
  HllItemList* list = g_ps.list;
  HLL_ReorderItems(list);
  const char c = *HLL_ScanCursor;
  if (c != 0 && c != ';' && c != ' ' && c != '\t') HLL_Throw("#hll_eolexp");
  return list;
}

// ---- Item list ---------------------------------------------------------------------------------------

std::uint32_t HLL_AppendCell(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  HllItemList* list = g_ps.list;
  if (!list) HLL_Throw("#hll_faterr");
  if (list->count >= g_ps.capacity) {
    const std::uint32_t newCapacity = g_ps.capacity * 2;
    list = static_cast<HllItemList*>(
        HLL_ArenaRealloc(list, 4 + newCapacity * 12, 4 + list->count * 12));
    g_ps.list = list;
    g_ps.capacity = newCapacity;
  }
  HllItemCell& cell = list->cells()[list->count];
  cell.w0 = w0;
  cell.w1 = w1;
  cell.w2 = w2;
  return ++list->count;
}

std::uint32_t HLL_ItemCount() { return g_ps.list ? g_ps.list->count : 0; }

std::uint32_t HLL_EmitItem(std::uint32_t kind) { return HLL_AppendCell(kind, 0, 0); }

std::uint32_t HLL_EmitItemPointer(const void* pointer) {
  HllItemCell c;
  HLL_SetCellPointer(c, pointer);
  return HLL_AppendCell(c.w0, c.w1, 0);
}

std::uint32_t HLL_EmitItemSymbol(const void* symbol) { return HLL_EmitItemPointer(symbol); }

std::uint32_t HLL_EmitItemLength(std::uint32_t value) { return HLL_AppendCell(value, 0, 0); }

std::uint32_t HLL_EmitItemWithBuffer(const void* pointer, std::uint32_t word) {
  HllItemCell c;
  HLL_SetCellPointer(c, pointer);
  return HLL_AppendCell(c.w0, c.w1, word);
}

std::uint32_t HLL_EmitItemInt64(std::uint32_t low, std::uint32_t high) { return HLL_AppendCell(low, high, 0); }

std::uint32_t HLL_EmitItemTriple(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  return HLL_AppendCell(w0, w1, w2);
}

void HLL_EmitStringN(const char* text, std::uint32_t length) {
  if (length >= 2 && text[0] == '`' && text[length - 1] == '`') {
    ++text;
    length -= 2;
  }
  const std::uint32_t cells = length / 12 + 1;
  HllItemList* list = g_ps.list;
  if (!list) HLL_Throw("#hll_faterr");
  const std::uint32_t needed = list->count + cells + 1;
  if (needed > g_ps.capacity) {
    std::uint32_t newCapacity = g_ps.capacity * 2;
    if (needed + 10 > newCapacity) newCapacity = needed + 10;
    list = static_cast<HllItemList*>(HLL_ArenaRealloc(list, 4 + newCapacity * 12, 4 + list->count * 12));
    g_ps.list = list;
    g_ps.capacity = newCapacity;
  }
  auto* bytes = reinterpret_cast<char*>(&list->cells()[list->count]);
  std::memset(bytes, 0, cells * 12);
  if (length) std::memcpy(bytes, text, length);
  list->count += cells;
  HLL_AppendCell(length, 0, 0);
}

void HLL_EmitString(const char* text) { HLL_EmitStringN(text, static_cast<std::uint32_t>(std::strlen(text))); }

void HLL_EmitScopedName2(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength) {
  std::string joined(a, aLength);
  joined += "::";
  joined.append(b, bLength);
  HLL_EmitStringN(joined.data(), static_cast<std::uint32_t>(joined.size()));
}

void HLL_EmitScopedName3(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength, const char* c,
                         std::uint32_t cLength) {
  std::string joined(a, aLength);
  joined += "::";
  joined.append(b, bLength);
  joined += "::";
  joined.append(c, cLength);
  HLL_EmitStringN(joined.data(), static_cast<std::uint32_t>(joined.size()));
}

// ---- Auxiliary stacks -------------------------------------------------------------------------------

void HLL_PushArgCount() {
  auto* r = static_cast<ArgCountRecord*>(HLL_ArenaAlloc(sizeof(ArgCountRecord)));
  r->previous = g_ps.argTop;
  r->saved = HLL_ArgCount;
  g_ps.argTop = r;
  HLL_ArgCount = 0;
}

std::int32_t HLL_PopArgCount() {
  const std::int32_t current = HLL_ArgCount;
  if (ArgCountRecord* r = g_ps.argTop) {
    HLL_ArgCount = r->saved;
    g_ps.argTop = r->previous;
  }
  return current;
}

void HLL_PushDeclarator(std::int32_t word) {
  if (g_ps.declaratorCount >= g_ps.declaratorCapacity) {
    const std::uint32_t newCapacity = g_ps.declaratorCapacity ? g_ps.declaratorCapacity * 2 : kDeclaratorStartEntries;
    g_ps.declarators = static_cast<std::int32_t*>(
        HLL_ArenaRealloc(g_ps.declarators, newCapacity * 4, g_ps.declaratorCount * 4));
    g_ps.declaratorCapacity = newCapacity;
  }
  g_ps.declarators[g_ps.declaratorCount++] = word;
}

std::int32_t HLL_PopDeclarator() {
  if (!g_ps.declaratorCount) return -1;
  return g_ps.declarators[--g_ps.declaratorCount];
}

std::int32_t HLL_PopDeclaratorValue() {
  if (!g_ps.declaratorCount) return 0;
  return g_ps.declarators[--g_ps.declaratorCount];
}

std::uint32_t HLL_DeclaratorDepth() { return g_ps.declaratorCount; }

char* HLL_TempString(const char* text, std::int32_t length) {
  if (length < 0) length = 0;
  auto n = static_cast<std::uint32_t>(length);
  if (!g_ps.temp || n + 1 > g_ps.tempSize) {
    g_ps.temp = static_cast<char*>(HLL_ArenaAlloc(n + 1));
    g_ps.tempSize = n + 1;
  }
  if (n) std::memmove(g_ps.temp, text, n);
  g_ps.temp[n] = 0;
  return g_ps.temp;
}

// ---- Prefix order ----------------------------------------------------------------------------------

namespace {

[[noreturn]] void ListFault() { HLL_Throw("#hll_faterr"); }

std::int32_t StringCells(const HllItemCell* cells, std::int32_t lengthCell) {
  if (lengthCell < 0) ListFault();
  return static_cast<std::int32_t>(cells[lengthCell].w0 / 12 + 1);
}

// The own cells and the operand count of the item whose last cell is e.
void ItemShape(const HllItemCell* cells, std::int32_t e, std::int32_t* own, std::int32_t* operands) {
  const std::uint32_t kind = cells[e].w0;
  auto countAt = [&](std::int32_t i) -> std::int32_t {
    if (i < 0) ListFault();
    return static_cast<std::int32_t>(cells[i].w0);
  };
  switch (kind) {
    case HLLITEM_MULTIINDEX:
    case HLLITEM_CALL:
    case HLLITEM_CALLORINDEX:
      *own = 3;
      *operands = 1 + countAt(e - 1);
      return;
    case HLLITEM_SET:
      *own = 3;
      *operands = countAt(e - 1) + 1;
      return;
    case HLLITEM_ASSIGNOP:
      *own = 3;
      *operands = 2;
      return;
    case HLLITEM_INTCONST:
    case HLLITEM_INT64CONST:
    case HLLITEM_FLOATCONST:
      *own = 4;
      *operands = 0;
      return;
    case HLLITEM_SYMBOL:
    case HLLITEM_HOSTNAME:
    case HLLITEM_OTHERSYMBOL:
    case HLLITEM_LINE:
    case HLLITEM_TYPE:
      *own = 3;
      *operands = 0;
      return;
    case HLLITEM_CAST:
    case HLLITEM_QUALIFY_TYPE:
      *own = 3;
      *operands = 1;
      return;
    case HLLITEM_THIS:
      *own = 2;
      *operands = 0;
      return;
    case HLLITEM_STRING:
    case HLLITEM_GLOBAL_NAME:
      *own = 3 + StringCells(cells, e - 1);
      *operands = 0;
      return;
    case HLLITEM_MEMBER:
    case HLLITEM_MEMBER_ARROW:
    case HLLITEM_QUALIFY_NAME:
      *own = 3 + StringCells(cells, e - 1);
      *operands = 1;
      return;
    case HLLITEM_SCOPED_TYPE:
      *own = 4 + StringCells(cells, e - 1);
      *operands = 0;
      return;
    case HLLITEM_SCOPED_NAME: {
      const std::int32_t second = StringCells(cells, e - 1);
      const std::int32_t first = StringCells(cells, e - 2 - second);
      *own = 4 + first + second;
      *operands = 0;
      return;
    }
    case HLLITEM_UNKNOWN: {
      const std::int32_t name = StringCells(cells, e - 1);
      const std::int32_t key = StringCells(cells, e - 3 - name);
      *own = 5 + key + name;
      *operands = 0;
      return;
    }
    case HLLITEM_NEG:
    case HLLITEM_NOT:
    case HLLITEM_BITNOT:
    case HLLITEM_DEREF:
    case HLLITEM_ADDROF:
    case HLLITEM_PREINC:
    case HLLITEM_POSTINC:
    case HLLITEM_PREDEC:
    case HLLITEM_POSTDEC:
    case HLLITEM_SIZEOF:
    case HLLITEM_PLUS:
    case HLLITEM_DEREF_BRACKET:
    case HLLITEM_ADDROF_BRACKET:
      *own = 1;
      *operands = 1;
      return;
    case HLLITEM_COND:
      *own = 1;
      *operands = 3;
      return;
    default:
      if ((kind >= HLLITEM_ADD && kind <= HLLITEM_INDEX) || kind == HLLITEM_MEMBERPTR ||
          kind == HLLITEM_MEMBERPTR_ARROW || kind == HLLITEM_IDIV || kind == HLLITEM_IN || kind == HLLITEM_RANGE) {
        *own = 1;
        *operands = 2;
        return;
      }
      ListFault();
  }
}

}  // namespace

void HLL_ReorderItems(HllItemList* list) {
  const auto n = static_cast<std::int32_t>(list->count);
  if (n == 0) return;
  HllItemCell* cells = list->cells();
  // Subtree sizes by their last cell, computed backwards with an explicit
  // stack: each frame is an item whose operands are still being measured.
  struct Frame {
    std::int32_t end;
    std::int32_t next;  // last cell of the next operand towards the front
    std::int32_t left;  // operands still to measure
  };
  std::vector<std::int32_t> size(static_cast<std::size_t>(n), 0);
  std::vector<Frame> stack;
  auto open = [&](std::int32_t end) {
    if (end < 0) ListFault();
    std::int32_t own = 0;
    std::int32_t operands = 0;
    ItemShape(cells, end, &own, &operands);
    if (operands < 0 || end - own + 1 < 0) ListFault();
    stack.push_back(Frame{end, end - own, operands});
  };
  open(n - 1);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.left == 0) {
      const std::int32_t s = f.end - f.next;
      size[static_cast<std::size_t>(f.end)] = s;
      stack.pop_back();
      if (!stack.empty()) {
        stack.back().next -= s;
        --stack.back().left;
      }
      continue;
    }
    open(f.next);
  }
  if (size[static_cast<std::size_t>(n - 1)] != n) ListFault();
  // Writes each subtree as its own cells, then its operands in source order.
  std::vector<HllItemCell> out;
  out.reserve(static_cast<std::size_t>(n));
  std::vector<std::int32_t> pending{n - 1};
  std::vector<std::int32_t> ends;
  while (!pending.empty()) {
    const std::int32_t end = pending.back();
    pending.pop_back();
    std::int32_t own = 0;
    std::int32_t operands = 0;
    ItemShape(cells, end, &own, &operands);
    for (std::int32_t i = end - own + 1; i <= end; ++i) out.push_back(cells[i]);
    // The operands from the last to the first: pushed in that order, the
    // first comes off the stack first.
    std::int32_t e = end - own;
    for (std::int32_t k = 0; k < operands; ++k) {
      if (e < 0) ListFault();
      pending.push_back(e);
      e -= size[static_cast<std::size_t>(e)];
    }
  }
  std::memcpy(cells, out.data(), out.size() * sizeof(HllItemCell));
}

// ---- Escapes ---------------------------------------------------------------------------------------

std::int32_t HLL_CEscape(char** cursor) {
  char* p = *cursor;
  // "\^\" chains: the escape after the last backslash is read first, then
  // every control prefix clears bits 5 and 6 (once is enough).
  bool control = false;
  while (p[0] == '^' && p[1] == '\\') {
    control = true;
    p += 2;
  }
  std::int32_t value = 0;
  const char c = *p;
  if (c == 0) {
    value = 0;
  } else if (c == '\n') {
    value = -2;
    ++p;
  } else if (c >= '0' && c <= '7') {
    int digits = 0;
    while (digits < 3 && *p >= '0' && *p <= '7') {
      value = value * 8 + (*p - '0');
      ++p;
      ++digits;
    }
  } else if (c == '^') {
    const char d = p[1];
    if (d == 0) {
      value = 0;
      ++p;
    } else {
      value = d == '?' ? 127 : (static_cast<unsigned char>(d) & 0x9F);
      p += 2;
    }
  } else {
    ++p;
    switch (c) {
      case 'a': value = 7; break;
      case 'b': value = 8; break;
      case 'e': value = 27; break;
      case 'f': value = 12; break;
      case 'n': value = 10; break;
      case 'r': value = 13; break;
      case 't': value = 9; break;
      case 'v': value = 11; break;
      default: value = static_cast<signed char>(c); break;
    }
  }
  if (control && value != -2) value &= 0x9F;
  *cursor = p;
  return value;
}

// ---- Promotion --------------------------------------------------------------------------------------

TypeRecord* HLL_PromoteType(TypeRecord* type) {
  if (!type) return type;
  const std::uint32_t callFlags = HLL_CallFlags();
  if (callFlags & 0x02) return type;
  if (IsIntegralKind(type->kind)) {
    if (callFlags & 0x08) {
      TypeRecord* shortType = HLL_BasicType(static_cast<int>(BasicType::Short));
      if (shortType && type->size < shortType->size) type = shortType;
    }
    TypeRecord* intType = HLL_BasicType(static_cast<int>(BasicType::Int));
    if (intType && type->size < intType->size) return intType;
    return type;
  }
  if (type->kind == 8 && !(callFlags & 0x40)) {
    TypeRecord* doubleType = HLL_BasicType(static_cast<int>(BasicType::Double));
    if (doubleType && type->size < doubleType->size) return doubleType;
  }
  return type;
}
