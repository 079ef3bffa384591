// The selection of the text windows: parsing, value tips and locating
// clicked fields.
#include "views/varsel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/area.h"
#include "core/message.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/symsource.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllmember.h"
#include "hll/hllvalue.h"
#include "symbols/symdisplay.h"
#include "symbols/symlist.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

Selection g_selection;
Selection& g_varSel = g_selection;
// Clears the selection's fields only; the evaluation context in g_context is separate and lives on
// until the next Evaluate or Free.
void VarSelReset() { g_varSel = VarSelState{}; }
KvnResetRegistration g_varSelReset(VarSelReset);

bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Type kinds of the values.
constexpr std::uint8_t kPointer = 1, kArray = 4, kFunction = 11, kTypedef = 12, kVoid = 13, kBasedPointer = 20,
                       kExtract = 21, kPacked = 27, kModifier = 28;
constexpr int kDepthMax = 32;

// Strips typedefs and modifiers until a real type is found. The hop limit ends the loop on a chain
// that refers to itself; a typedef without a target is returned as it is.
const TypeRecord* Plain(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == kTypedef || t->kind == kModifier) && t->first && hops < kDepthMax; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

// The evaluation context of the selection: one, kept until the next parse.
struct SelectionContext {
  std::unique_ptr<HllContext> context;
  // HLL_ExprContextFree acts on the current context, hence the swap. A value from Evaluate is this
  // context's result, so finish with it before calling Free.
  void Free() {
    if (!context) return;
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = context.get();
    HLL_ExprContextFree();
    HLL_CurrentContext = saved;
    context.reset();
  }
  ~SelectionContext() { Free(); }
};
SelectionContext g_context;

// The working format and access mode, put back at the end of the scope.
class FormatScope {
 public:
  FormatScope() : format_(VAR_CurrentFormat), mode_(HLL_AccessMode()), formatter_(VAR_Formatter()) {}
  // Besides the format and mode this puts back the formatter state and resets the output target.
  // Code that has redirected output of its own must restore it after this scope has ended, as
  // VAR_DrawSelectionTip does.
  ~FormatScope() {
    VAR_CurrentFormat = format_;
    HLL_SetAccessMode(mode_);
    VAR_Formatter() = formatter_;
    WIN_ResetOutput();
  }
  FormatScope(const FormatScope&) = delete;
  FormatScope& operator=(const FormatScope&) = delete;

 private:
  VarFormat format_;
  int mode_;
  VarFormatterState formatter_;
};

std::string SymbolName(const SymbolRecord* s) { return s ? std::string(s->name, s->nameLength) : std::string(); }

// The selection's address becomes the program and data track address.
void Track(const AddressValue& a) {
  EMU_SetTrackProgramAddress(&a);
  EMU_SetTrackDataAddress(&a);
}

std::string SymbolTip(std::string_view text, const AddressValue& address, bool haveSymbol) {
  if (!haveSymbol) return std::string(text);
  char buffer[512];
  const SymbolRecord* symbol = nullptr;
  const int n = SYM_FormatAddressSymbol(buffer, sizeof buffer, address, &symbol, nullptr);
  // The returned length is clamped to what the buffer can hold, so a negative or oversized count
  // cannot read outside it.
  std::string tip(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
  if (tip.size() > kVarTipTextMax) tip = tip.substr(0, kVarTipTextMax) + "...";
  const LineRecord* line = SYM_FindLineRecord(address);
  // The source line is added only if its record does not start before the symbol; otherwise the
  // line would describe code ahead of the symbol.
  if (line && line->source && (!symbol || line->start >= symbol->start)) {
    tip += "\n";
    tip += SymbolName(line->source);
    tip += " line ";
    tip += std::to_string(line->firstLine);
  }
  return tip;
}

// Evaluates text in the selection context: the value, or null.
HllValue* Evaluate(std::string_view text) {
  // The last value dies here: there is one context for selection, tips and VAR_EvaluateToText. On
  // success the new context stays, because formatting the value needs it; the caller's current
  // context is back in either case.
  g_context.Free();
  g_context.context = std::make_unique<HllContext>();
  HllContext& c = *g_context.context;
  const std::size_t n = std::min(text.size(), sizeof c.text - 1);
  std::memcpy(c.text, text.data(), n);
  c.text[n] = 0;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = &c;
  if (!HLL_ExprContextInit()) {
    HLL_CurrentContext = saved;
    g_context.context.reset();
    WIN_Error("FATAL ERROR: out of memory");
  }
  HllValue* value = nullptr;
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    value = c.result;
  });
  HLL_CurrentContext = saved;
  return ok ? value : nullptr;
}

// The expression line of the value into cells (LOG attributes).
std::vector<std::uint32_t> ExprLineCells(const std::string& text, HllValue* value) {
  // Call this inside a FormatScope: it redirects the output into cells and changes the formatter
  // state, and both are left that way on return. The value must come from the latest Evaluate,
  // since g_context is made current for the formatting.
  std::vector<std::uint32_t> cells(kMessageCells, 0u);
  WIN_OutputToCells(cells.data(), static_cast<int>(kMessageCells) - 1);
  VarFormatterState& f = VAR_Formatter();
  f.attributes = &VAR_LogAttributes;
  f.attributeIndex = 0;
  f.nestingOffset = 0;
  f.indentColumn = 0;
  f.exprFirstLine = WIN_Cursor().line;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = g_context.context.get();
  // An error halfway keeps what was already written and adds " = ?", so the line still shows the
  // expression.
  if (!HLL_Try([&] { VAR_FormatExprLine(text.c_str(), value, 0); })) WIN_PutString(" = ?");
  HLL_CurrentContext = saved;
  // The cursor column tells how many cells were written; the rest of the buffer is cut off.
  const int used = std::clamp(WIN_Cursor().column, 0, static_cast<int>(kMessageCells) - 1);
  cells.resize(static_cast<std::size_t>(used));
  return cells;
}

}  // namespace

Selection& VAR_Selection() { return g_varSel; }

// More than clearing the selection: the working format and the formatter state also go back to
// those of the windows.
void VAR_ResetSelection() {
  g_varSel = VarSelState{};
  VAR_UseWindowFormat(nullptr);
  VarFormatterState& fs = VAR_Formatter();
  fs.exprFirstLine = 0;
  fs.attributes = &VAR_WindowAttributes;
  fs.nestingOffset = 0x2010000;
}

const std::string& VAR_SelectionExpression() { return g_varSel.expression; }

void VAR_SetSelectionText(std::string_view text) {
  g_varSel = VarSelState{};
  // Longer text is cut without an error. VAR_ParseSelection sets a limit of its own for what it
  // evaluates.
  g_varSel.expression.assign(text.substr(0, kVarSelectionTextMax));
}

std::string VAR_TipText(const std::uint32_t* cells, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && out.size() < kVarTipTextMax; ++i) {
    // A cell holds the character in its low byte and the attribute in the next one: 0x890A is a
    // newline in a character field and becomes the two characters \n, whereas a byte of 7 there
    // becomes \007.
    const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
    const std::uint32_t attribute = (cells[i] >> 8) & 0xFF;
    if (attribute >= 0x88 && attribute <= 0x8F) {
      // The characters of a character field, as a C string shows them.
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c >= 0x7F) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    // Outside character fields the arrow's two cells 5 and 1 read as "->", and code 27 as an
    // equals sign. Other control or non-ASCII codes become a dot.
    switch (c) {
      case 5: out += '-'; break;
      case 1: out += '>'; break;
      case 27: out += '='; break;
      default: out += (c < 0x20 || c >= 0x7F) ? '.' : static_cast<char>(c);
    }
  }
  // One octal escape can carry the text up to 3 characters past the limit, so it is cut back
  // before the dots are added. Text that exactly reaches the limit gets the dots too.
  if (out.size() >= kVarTipTextMax) {
    out.resize(kVarTipTextMax);
    out += "...";
  }
  return out;
}

int VAR_ParseSelection(SelectionOutput output, std::string* tip) {
  Selection& s = g_varSel;
  if (tip) tip->clear();
  s.parseKind = kSelNothing;
  s.addressValid = false;
  // Text that is too long counts as an expression without an address and is never evaluated.
  if (s.expression.size() > kVarSelectionEvalMax) {
    s.parseKind = kSelExpression;
    return kSelExpression;
  }
  s.typeKind = 0;
  s.elementKind = 0;
  s.elementSize = 0;
  s.lowIndex = 0;
  s.elementCount = 0;
  s.pointerValid = false;
  s.pointerTypeName.clear();
  s.memberAccess = false;
  if (s.expression.empty()) return kSelNothing;

  const FormatScope scope;
  VAR_CurrentFormat = VAR_DefaultFormat;
  // Evaluation runs in the mode without side effects, since a tip is asked for by pointing at text
  // and must not alter the target.
  VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllNoSideEffects);
  VAR_CurrentFormat.spotlight = 0;
  HLL_SetAccessMode(kHllNoSideEffects);
  // Cleared first, so that whatever they hold after Evaluate stems from this expression and not
  // from an earlier one.
  HllLastMethodSymbol = nullptr;
  HllLastVirtualTarget = nullptr;
  HllValue* value = Evaluate(s.expression);
  const SymbolRecord* method = HllLastMethodSymbol;
  const HllValue* virtualTarget = HllLastVirtualTarget;
  int kind = kSelExpression;
  // Not an expression: the text may still be a symbol path. Only a symbol with a memory address
  // counts; anything else leaves parseKind at kSelNothing.
  if (!value) {
    g_context.Free();
    WIN_ClearMessageOfKind(kMsgInfo);
    const SymbolRecord* symbol = SYM_ResolveSymbolPath(s.expression.c_str());
    if (!symbol || !(symbol->flags & kSymFlagMemory)) return kSelNothing;
    s.addressValid = true;
    s.address = AddressValue{symbol->start, symbol->access};
    s.end = symbol->end;
    Track(s.address);
    if (output == SelectionOutput::Tip && tip) *tip = SymbolTip(s.expression, s.address, true);
    s.parseKind = kSelSymbol;
    return kSelSymbol;
  }
  const TypeRecord* type = Plain(value->type);
  s.typeKind = type ? type->kind : 0;
  if (type) {
    switch (type->kind) {
      case kPointer:
      case kBasedPointer: {
        // Kind and size describe the target with typedefs stripped, while the type name is taken
        // from the unstripped target. A pointer to a typedef of a structure thus gives the
        // structure's kind but the typedef's name.
        const TypeRecord* target = Plain(static_cast<const TypeRecord*>(type->first));
        if (target) {
          s.elementKind = target->kind;
          s.elementSize = target->size;
          s.pointerTypeName.assign(static_cast<const TypeRecord*>(type->first)->name,
                                   static_cast<const TypeRecord*>(type->first)->nameLength);
        }
        s.lowIndex = 0;
        HllContext* saved = HLL_CurrentContext;
        HLL_CurrentContext = g_context.context.get();
        // Reading the pointer may fail; pointerValid then stays false and the other fields about
        // the target type still hold.
        s.pointerValid = HLL_Try([&] {
          s.pointer = HLL_ValueAsAddress(value);
          s.pointerValue = static_cast<std::uint64_t>(HLL_ValueAsInt64(value));
        });
        HLL_CurrentContext = saved;
        // The entry of the virtual table that a virtual method was called
        // through: the function it points to is the selection.
        if (value == virtualTarget && s.pointerValid) {
          s.addressValid = true;
          s.address = s.pointer;
          s.end = s.pointer.offset;
          if (const SymbolRecord* f = SYM_FindNearestSymbol(s.pointer))
            s.expression = SYM_DisplayName(std::string_view(f->name, f->nameLength)).substr(0, kVarSelectionTextMax);
          kind = kSelFunction;
        }
        break;
      }
      case kArray:
      case kPacked: {
        const auto* d = static_cast<const TypeDimension*>(type->first);
        if (d) {
          s.lowIndex = static_cast<std::int32_t>(d->lower);
          // Bounds are inclusive: 0 to 9 gives 10 elements. The sum is done in 64 bits so that
          // extreme bounds do not overflow, and an upper bound below the lower one counts as 1
          // element.
          const std::int64_t count = static_cast<std::int64_t>(d->upper) - static_cast<std::int64_t>(d->lower) + 1;
          s.elementCount = count > 0 ? count : 1;
          if (const TypeRecord* e = Plain(d->element)) {
            s.elementKind = e->kind;
            s.elementSize = e->size;
          }
        }
        break;
      }
      case kExtract: {
        const TypeRecord* e = Plain(static_cast<const TypeRecord*>(type->first));
        // This kind carries its element count in the type record itself, not in a dimension.
        s.elementCount = type->count;
        if (e) {
          s.elementKind = e->kind;
          s.elementSize = e->size;
        }
        break;
      }
      case kFunction: kind = kSelFunction; break;
      case kVoid: kind = kSelSymbol; break;
      default: break;
    }
  }
  // A method resolved to its function: the selection names the function.
  if (kind == kSelFunction && method && value->address.offset == method->start) {
    const std::string name = SYM_DisplayName(std::string_view(method->name, method->nameLength));
    const std::size_t dot = s.expression.rfind('.');
    const std::size_t arrow = s.expression.rfind("->");
    // Start of the last component, after whichever separator comes later: in p->a.b it is b. Zero
    // means no separator, and the text is left alone.
    std::size_t from = 0;
    if (dot != std::string::npos) from = dot + 1;
    if (arrow != std::string::npos && arrow + 2 > from) from = arrow + 2;
    const std::string component = s.expression.substr(from);
    const auto same = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    if (!component.empty() && from > 0 && name.size() > component.size() + 2 &&
        std::equal(component.begin(), component.end(), name.end() - static_cast<std::ptrdiff_t>(component.size()),
                   same) &&
        name.compare(name.size() - component.size() - 2, 2, "::") == 0)
      s.expression = component;
  }
  // Judged on the text as it now stands, so a method call cut down to its component no longer
  // counts as a member access.
  s.memberAccess = s.expression.find('.') != std::string::npos || s.expression.find("->") != std::string::npos;
  {
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = g_context.context.get();
    AddressValue a{};
    std::int32_t size = 0;
    // A value with an extent gives its first and last byte: 4 bytes at 0x100 end at 0x103. A
    // function or label has no extent, so its own address serves as both start and end.
    if (HLL_Try([&] { size = HLL_ExprGetAddressRange(&a); }) && size > 0) {
      s.addressValid = true;
      s.address = a;
      s.end = a.offset + static_cast<std::uint32_t>(size) - 1;
    } else if (kind != kSelExpression && value->address.offset != 0) {
      // A function or a label: its address.
      s.addressValid = true;
      s.address = value->address;
      s.end = value->address.offset;
    }
    HLL_CurrentContext = saved;
  }
  // A function or addressed symbol: the symbol the text names, else the
  // nearest one at the address, whose name then becomes the text.
  if (kind != kSelExpression && s.addressValid) {
    const SymbolRecord* named = SYM_ResolveSymbolPath(s.expression.c_str());
    // The text is kept only if it resolves to a memory symbol that starts at exactly this address.
    if (!named || !(named->flags & kSymFlagMemory) || named->start != s.address.offset) {
      if (const SymbolRecord* nearest = SYM_FindNearestSymbol(s.address))
        s.expression = SYM_DisplayName(std::string_view(nearest->name, nearest->nameLength)).substr(0, kVarSelectionTextMax);
    }
  }
  if (kind != kSelExpression) {
    // The last use of the value is behind us, and the symbol tip needs only the fields stored in
    // the selection. For an expression the context is kept, as the value is still to be formatted.
    g_context.Free();
    if (output == SelectionOutput::Tip && tip) *tip = SymbolTip(s.expression, s.address, s.addressValid);
  } else if (output != SelectionOutput::Classify) {
    const std::vector<std::uint32_t> cells = ExprLineCells(s.expression, value);
    // The cells are stored with the message and also written to the area, so both show the same
    // line. Classify skips all of this and leaves the tip empty.
    if (WIN_BeginMessage(&VAR_DrawSelectionTip, kMsgInfo, "")) WIN_SetMessageCells(cells.data(), cells.size());
    AREA_PutLine(0, cells.data(), cells.size());
    if (output == SelectionOutput::Tip && tip) *tip = VAR_TipText(cells.data(), cells.size());
  }
  if (s.addressValid) Track(s.address);
  s.parseKind = kind;
  return kind;
}

void VAR_DrawSelectionTip() {
  Selection& s = g_varSel;
  if (s.expression.empty() || s.expression.size() > kVarSelectionEvalMax) return;
  const int width = std::max(WIN_ScreenColumns(), 1);
  // The column where the stored message line ends; the closing loop blanks up to it when the new
  // line is shorter.
  const int start = WIN_Cursor().column;
  // The formatting writes into cells of its own: the painter's output comes
  // back afterwards.
  const int kind = WIN_Output().kind;
  const OutputCursor cursor = WIN_Cursor();
  // The output kind is selected first and the saved cursor laid over it, because selecting sets up
  // a new cursor. For other kinds the output is merely reset and the saved cursor is not used.
  const auto restore = [&] {
    switch (kind) {
      case kOutputText: WIN_OutputToBuffer(cursor.text, cursor.lastColumn + 1); break;
      case kOutputScreen: WIN_SelectArea(kAreaScreen); break;
      case kOutputClipped: WIN_OutputToCells(cursor.base, 0); break;
      default: WIN_ResetOutput(); return;
    }
    WIN_Cursor() = cursor;
  };
  std::vector<std::uint32_t> cells;
  {
    const FormatScope scope;
    VAR_CurrentFormat = VAR_DefaultFormat;
    VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllNoSideEffects);
    VAR_CurrentFormat.spotlight = 0;
    HLL_SetAccessMode(kHllNoSideEffects);
    HllValue* value = Evaluate(s.expression);
    if (value) cells = ExprLineCells(s.expression, value);
  }
  // Has to follow the block above: the end of FormatScope resets the output and would undo an
  // earlier restore.
  restore();
  // The expression no longer evaluates, so the message is withdrawn instead of showing an old
  // value.
  if (cells.empty()) {
    g_context.Free();
    WIN_ClearMessageOfKind(kMsgInfo);
    return;
  }
  // The line is drawn afresh over the cells of the message: the value as
  // it is now.  When the expression and 20 columns of its value do not fit,
  // the line starts further left behind "...".
  const std::uint32_t attribute = cells.empty() ? 0x8000u : (cells.front() & 0xFFFFFF00u);
  std::size_t skip = 0;
  // The 3 stands for " = ". With a width of 80 and an expression of 70 characters, 93 columns are
  // wanted; a longer line skips 16 cells, and the 3 dots plus cells 16 to 92 fill the 80 columns
  // exactly.
  const std::size_t wanted = s.expression.size() + 3 + 20;
  if (wanted > static_cast<std::size_t>(width) && cells.size() > static_cast<std::size_t>(width))
    skip = std::min(cells.size(), wanted - static_cast<std::size_t>(width) + 3);
  WIN_GoTo(0, WIN_Cursor().line);
  if (skip > 0)
    for (char c : std::string_view("...")) WIN_PutCell(attribute | static_cast<unsigned char>(c));
  for (std::size_t i = skip; i < cells.size(); ++i) WIN_PutCell(cells[i]);
  // Blank what the stored line had beyond it.
  while (WIN_Cursor().column < start) WIN_PutCell(attribute | ' ');
}

std::optional<std::string> VAR_EvaluateToText(std::string_view text) {
  WIN_ClearMessageOfKind(kMsgInfo);
  if (text.size() > kVarSelectionEvalMax) return std::nullopt;
  const FormatScope scope;
  VAR_CurrentFormat = VAR_DefaultFormat;
  VarFormat& f = VAR_CurrentFormat;
  f.open = static_cast<std::int8_t>(kHllNoSideEffects);
  // Display extras are switched off so that the text after " = " is the bare value; inherited and
  // hidden members stay included.
  f.tree = f.fixed = f.symbol = f.pdump = f.recursive = f.methods = f.location = f.type = f.index = f.name =
      f.spotlight = 0;
  f.inherited = f.hidden = 1;
  HLL_SetAccessMode(kHllNoSideEffects);
  HllValue* value = Evaluate(text);
  if (!value) {
    // Both ways out release the context. As it is shared, calling this also discards the value of
    // the current selection, though not its fields.
    g_context.Free();
    return std::nullopt;
  }
  std::vector<std::uint32_t> cells(kHllTextSize, 0u);
  WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()) - 1);
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_PrintAttributes;
  fs.attributeIndex = 0;
  fs.nestingOffset = 0;
  fs.indentColumn = 0;
  fs.exprFirstLine = WIN_Cursor().line;
  const std::string expr(text);
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = g_context.context.get();
  const bool ok = HLL_Try([&] { VAR_FormatExprLine(expr.c_str(), value, 0); });
  HLL_CurrentContext = saved;
  const int used = std::clamp(WIN_Cursor().column, 0, static_cast<int>(cells.size()) - 1);
  g_context.Free();
  // The formatted line starts with the expression and " = ". For a+b the first 6 cells are
  // dropped, so "a+b = 7" yields 7; a line with nothing behind that point yields no text.
  const std::size_t skip = expr.size() + 3;
  if (!ok || static_cast<std::size_t>(used) <= skip) return std::nullopt;
  std::string out;
  for (int i = static_cast<int>(skip); i < used; ++i) out += static_cast<char>(cells[static_cast<std::size_t>(i)] & 0xFF);
  return out;
}

// ---- Locating a click ---------------------------------------------------------------------------

char LocatorChar(std::uint32_t cell) {
  // The pointer arrow's cells are kept, other control characters (fillers)
  // read as blanks.
  const auto c = static_cast<char>(cell & 0xFF);
  // Each cell gives exactly one character, so offsets in the text match window columns. Bytes
  // above 0x7F are kept where char is signed as well, hence the test for c >= 0.
  return (c >= 0 && c < 0x20 && c != '\x05' && c != '\x01') ? ' ' : c;
}

namespace {

// True for p->a[i+1], as anything may stand between brackets, but false for a+b or for brackets
// that do not close. Deref puts parentheses round whatever fails here.
bool PostfixOnly(std::string_view path) {
  if (path.empty() || !(std::isalpha(static_cast<unsigned char>(path[0])) || path[0] == '_' || path[0] == '\\'))
    return false;
  // Names, members, indexes: a C postfix expression that "*" may precede.
  int depth = 0;
  for (char c : path) {
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    else if (depth == 0 && !(Word(c) || c == '.' || c == '-' || c == '>' || c == ':' || c == '\\')) return false;
  }
  return depth == 0;
}


// An access path under construction: its text, and for a dereferenced
// pointer the pointer's path (members then read "p->m").
struct Path {
  std::string text;
  std::string derefOf;
};
// After Deref of p the text is *p, and a member x of it reads p->x instead of (*p).x. The new path
// is no dereference, so its derefOf is empty.
Path Member(const Path& p, std::string_view name) {
  if (!p.derefOf.empty()) return {p.derefOf + "->" + std::string(name), {}};
  return {p.text + "." + std::string(name), {}};
}
Path Index(const Path& p, std::int64_t i) {
  // A dereferenced path needs parentheses, since *p[2] would index before it dereferences: the
  // result is (*p)[2].
  const std::string base = p.derefOf.empty() ? p.text : "(" + p.text + ")";
  return {base + "[" + std::to_string(i) + "]", {}};
}
Path Deref(const Path& p) {
  const std::string inner = PostfixOnly(p.text) ? p.text : "(" + p.text + ")";
  return {"*" + inner, inner};
}

// The member name that an element starting at pos carries ("name = "), or
// empty.
std::string_view MemberAt(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
  std::size_t end = pos;
  while (end < text.size() && (Word(text[end]) || text[end] == ':')) ++end;
  // A name counts only if " = " follows at once; a number such as 10 in an array list has none and
  // is then addressed by its index.
  if (end == pos || text.compare(end, 3, " = ") != 0) return {};
  return text.substr(pos, end - pos);
}

}  // namespace

std::optional<std::string> VAR_LocateInText(std::string_view base, std::string_view text, std::size_t at,
                                            std::int64_t lowIndex, bool whole) {
  if (at >= text.size() || base.empty()) return std::nullopt;
  // Past the end of a line, or on a blank line: nothing.
  {
    std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    // Finds the start of the clicked line, so that a click on a line break, on an empty line or
    // behind the last nonblank character selects nothing.
    std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    lineStart = lineStart == std::string_view::npos || text[at] == '\n' ? (text[at] == '\n' ? at : 0) : lineStart + 1;
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    const std::size_t last = line.find_last_not_of(' ');
    if (text[at] == '\n' || last == std::string_view::npos || at - lineStart > last) return std::nullopt;
  }
  // The expression's name and " = " come first.
  std::size_t nameStart = text.find_first_not_of(" \n");
  const std::size_t equals = text.find(" = ");
  if (nameStart == std::string_view::npos || equals == std::string_view::npos) return std::nullopt;
  // A base that does not begin like a name is put in parentheses, so that members and indexes
  // apply to all of it: *p becomes (*p).
  Path root{std::isalpha(static_cast<unsigned char>(base[0])) || base[0] == '_' || base[0] == '\\'
                ? std::string(base)
                : "(" + std::string(base) + ")",
            {}};
  // A click on the name or on " = " selects the whole expression as given, without those
  // parentheses; a click before the name selects nothing.
  if (at < equals + 3) return at >= nameStart ? std::optional<std::string>(std::string(base)) : std::nullopt;

  // One frame per open parenthesis: the path of the aggregate, the number of the element being
  // read and where its text begins.
  struct Frame {
    Path parent;
    std::int64_t index = 0;
    std::size_t elementStart = 0;
    std::string member;
  };
  std::vector<Frame> frames;
  Path current = root;
  auto element = [&](const Frame& f, std::string_view text_) {
    std::string name = f.member;
    if (name.empty()) name = std::string(MemberAt(text_, f.elementStart));
    return name.empty() ? Index(f.parent, lowIndex + f.index) : Member(f.parent, name);
  };
  char quote = 0;
  // With "s = (a = 1, b = (10, 20))" and a click on 20, the path goes s.a, s.b, s.b[0] and ends at
  // s.b[1]. The clicked character itself is not processed, so a click on an opening parenthesis
  // selects the aggregate and not its first element.
  for (std::size_t i = equals + 3; i < at; ++i) {
    const char c = text[i];
    // Commas and parentheses inside strings and character constants are data. A backslash skips
    // the next character, so an escaped quote does not end the string.
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '(':
        frames.push_back(Frame{current, 0, i + 1, {}});
        current = element(frames.back(), text);
        break;
      case ')':
        if (frames.empty()) return std::nullopt;
        current = frames.back().parent;
        frames.pop_back();
        break;
      case ',':
        // A comma outside all parentheses separates no elements and leaves the path as it is.
        if (frames.empty()) break;
        ++frames.back().index;
        frames.back().elementStart = i + 1;
        frames.back().member.clear();
        current = element(frames.back(), text);
        break;
      case '\x05':
        // The pointer arrow: what follows is the pointed-to object.
        if (i + 1 < text.size() && text[i + 1] == '\x01') {
          // The pointer becomes its target: for p the path is *p, and a parenthesis that follows
          // opens the members as p->x. The second cell of the arrow is skipped.
          current = Deref(current);
          ++i;
        }
        break;
      default:
        break;
    }
  }
  // The click's path is trusted only if the text never closes more than it has opened. Missing
  // closing parentheses are accepted when the caller says the text is not whole, as for an entry
  // that runs off the window.
  if (quote == 0) {
    // Check that the parentheses of the whole text balance.
    int depth = 0;
    char q = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (q) {
        if (c == '\\') ++i;
        else if (c == q) q = 0;
      } else if (c == '"' || c == '\'') {
        q = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth < 0) {
        return std::nullopt;
      }
    }
    if (whole && depth != 0) return std::nullopt;
  }
  return current.text;
}

bool VAR_LocateClick(WindowRecord& w, int line, int column) {
  VarWindow* v = VAR_WindowOf(&w);
  Selection& s = g_varSel;
  // Cleared before any test, so a click that hits nothing leaves an empty selection.
  s = VarSelState{};
  if (!v || line < 0 || column < 0) return false;
  // The incoming line and column count from the start of the contents; taking off the scroll
  // position gives the row and column in the window's buffer.
  const int bodyLine = line - w.geometry.scrollLine;
  const int bodyColumn = column - w.geometry.scrollColumn;
  const int width = w.bufferWidth - w.bufferLeft;
  const int height = w.bufferHeight - w.bufferTop;
  if (bodyLine < 0 || bodyLine >= height || bodyColumn < 0 || bodyColumn >= width) return false;
  int first = 0;
  for (int k = 0; k < v->exprCount; ++k) {
    VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    const int lines = std::max(e.shownLines, 1);
    if (line >= first + lines) {
      first += lines;
      continue;
    }
    // The entry's lines as text, from its first visible line to its last.
    const int top = std::max(first - w.geometry.scrollLine, 0);
    const int bottom = std::min(first + lines - w.geometry.scrollLine, height) - 1;
    const bool whole = first >= w.geometry.scrollLine && first + lines - w.geometry.scrollLine <= height;
    // A line cut at the window's edge holds no complete field.
    const std::uint32_t* clicked = w.Body() + static_cast<std::ptrdiff_t>(bodyLine) * w.bufferWidth;
    const int visible = std::clamp(w.geometry.width - w.geometry.shownLeft, 1, width);
    // A nonblank in the last visible column of the clicked row means that the line goes on beyond
    // the edge, and no path is looked for.
    const bool cut = (clicked[visible - 1] & 0xFF) > ' ';
    std::string text;
    std::size_t at = 0;
    bool marker = false;
    for (int r = top; r <= bottom; ++r) {
      const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(r) * w.bufferWidth;
      if (r > top) text += '\n';
      for (int i = 0; i < width; ++i) {
        const std::uint32_t cell = row[i];
        const bool isMarker = (cell >> 24) == 0xFF;
        if (r == bodyLine && i == bodyColumn) {
          // The offset is noted before the cell is appended, so it is the index of the clicked
          // cell in the text, line breaks included.
          at = text.size();
          marker = isMarker;
        }
        text += isMarker ? ' ' : LocatorChar(cell);
      }
    }
    s.entryIndex = k;
    s.format = e.format;
    // A marker cell, known by 0xFF in its top byte, selects the entry as a whole and records the
    // line within it instead of a field path.
    if (marker) {
      s.locateState = kLocateMarker;
      s.markerLine = line - first;
      s.markerWindow = w.number;
      s.markerPart = v;
      s.expression.assign(std::string_view(e.text()).substr(0, kVarSelectionTextMax));
      return true;
    }
    std::optional<std::string> path;
    // VAR_LocateInText needs the name and " = " from the entry's first line, so nothing is located
    // once that line has scrolled off the top.
    if (first >= w.geometry.scrollLine && !cut) path = VAR_LocateInText(e.text(), text, at, 0, whole);
    if (!path) {
      s = VarSelState{};
      return false;
    }
    if (!e.result()) s.format.reset();
    s.expression.assign(std::string_view(*path).substr(0, kVarSelectionTextMax));
    return true;
  }
  return false;
}

bool VAR_SelectBraceBlock(const SourceFileRecord* source, std::uint32_t line, AccessWord access, AddressValue& block) {
  const LineRecord* r = SYM_LineAtCursor(source, line);
  if (!r) return false;
  // Gives the start address of the line's record with the caller's access word; without a record
  // the output is left untouched.
  block = AddressValue{r->start, access};
  return true;
}

bool VAR_LocateSymbolField(const SymbolRecord* symbol, bool fullPath, const VarFormat& format, std::string_view line,
                           std::size_t at) {
  if (!symbol || symbol->kind != kSymKindVariable) return false;
  std::string base(symbol->name, symbol->nameLength);
  if (fullPath) {
    char path[1024];
    // A local symbol gets a path with its scope, others a plain symbol path. If no path comes back
    // the bare name is used.
    const int n = (symbol->flags & kSymFlagLocal) ? SYM_FormatScopedPath(path, sizeof path, symbol, nullptr, 0)
                                                   : SYM_FormatSymbolPath(path, sizeof path, symbol);
    if (n > 0) base.assign(path, static_cast<std::size_t>(std::min<int>(n, sizeof path - 1)));
  }
  const auto found = VAR_LocateInText(base, line, at);
  // Unlike VAR_LocateClick, a miss leaves the previous selection as it was, and a hit sets only
  // text, state and format.
  if (!found) return false;
  Selection& s = g_varSel;
  s.expression.assign(std::string_view(*found).substr(0, kVarSelectionTextMax));
  s.locateState = kLocateElement;
  s.format = format;
  return true;
}
