// The smaller Var commands: Var.NEW and its scoped forms, Var.IF,
// Var.WHILE, Var.DRAW, Var.DUMP and Var.SHADOW.
#include "views/varsmall.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zev.h"
#include "core/zevint.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllexpr.h"
#include "emu/hllnum.h"
#include "hll/hllvalue.h"
#include "symbols/symbrowse.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "views/datadraw.h"
#include "views/dump.h"
#include "views/varformat.h"
#include "views/vargroup.h"
#include "views/varscope.h"
#include "window/graph.h"

namespace {

// Ends both row tables of this file, VAR_SmallCommands and g_drawOptionRows; rows added to either
// table go before it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The name and the type text of Var.NEW hold at most this many characters.
constexpr std::size_t kNewTextMax = 255;
// A generation that no symbol database has: the variable is not complete.
constexpr std::uint32_t kIncomplete = 0xFFFFFFFFu;

// What a host variable holds besides its macro record: the type text, the
// evaluation context whose result gives the type and whose arena holds the
// bytes, and the record the evaluator reads.
struct HostVariable {
  std::string typeText;
  HllContext context;
  HllHostRecord record;
  std::uint32_t createdAt = 0;  // the symbol generation at creation
};

// The host variables by their macro records.
std::map<const ScriptMacro*, std::unique_ptr<HostVariable>> g_hostVariables;

// Null means the macro record is not a host variable. VAR_NewCommand relies on this to tell its
// own records from other macros that carry the same name.
HostVariable* HostOf(const ScriptMacro* macro) {
  const auto it = g_hostVariables.find(macro);
  return it == g_hostVariables.end() ? nullptr : it->second.get();
}

// HLL_ExprContextFree works on HLL_CurrentContext, so the context is made current for the call and
// the previous one is put back. If the freed context was itself current, null is left instead, so
// that nobody goes on evaluating in released memory. A context without a pool was never set up and
// is passed over.
void FreeContext(HllContext& context) {
  if (!context.pool) return;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = &context;
  HLL_ExprContextFree();
  HLL_CurrentContext = saved == &context ? nullptr : saved;
}

bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }

// Control characters, tab and space lie below '!' and count as blank. The cast keeps bytes from
// 0x80 up from turning negative and being taken for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) < '!'; }

// Reports the pending evaluation error at the expression's place in the
// command line; leaves the command.
void ReportAt(std::size_t expressionStart) {
  CBF_SetParseCursor(expressionStart);
  HLL_ReportErrorAtCursor();
}

// "[%option ...] expression" up to the end of the arguments: the
// expression's place and length (0 when there is none).
std::int32_t ParseOneExpression(std::size_t* at) {
  // The default format is set first, because the "%" options then change VAR_CurrentFormat in
  // place.
  VAR_UseDefaultFormat();
  char* start = nullptr;
  std::int32_t length = 0;
  if (VAR_ParseFormatOptions(0) && !CBF_AtEnd()) length = VAR_ScanVariableArg(&start);
  CBF_EndOfArgs();
  // The place is handed out as an offset into the command text, not as a pointer; it is written
  // only when an expression was found, so callers test the length before they use it.
  if (length > 0 && at) *at = static_cast<std::size_t>(start - CBF_ParseText());
  return length;
}

// Makes the host variable's type and bytes: true when complete.  An HLL
// error leaves its key pending and the context freed.
bool MakeHostVariable(HostVariable& host) {
  // The evaluator reads its text from the context's fixed buffer, so the type text is cut to fit
  // with room for the closing zero.
  const std::size_t n = std::min(host.typeText.size(), sizeof host.context.text - 1);
  std::memcpy(host.context.text, host.typeText.data(), n);
  host.context.text[n] = 0;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = &host.context;
  if (!HLL_ExprContextInit()) {
    HLL_CurrentContext = saved;
    WIN_ErrMemory();
  }
  const VarFormatRestore restore;
  // The type text goes through the ordinary expression evaluator, but only the type and size of
  // its result are wanted, so side effects are turned off.
  HLL_SetAccessMode(kHllNoSideEffects);
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    HllValue* type = host.context.result;
    if (!type || !type->type) HLL_Throw("#hll_faterr");
    // A negative size counts as 0, and four bytes are added in either case: a 4-byte int gets 8
    // zeroed bytes, a type of size 0 still gets 4. The allocation is therefore never empty.
    const std::uint32_t size = static_cast<std::uint32_t>(type->size < 0 ? 0 : type->size);
    void* data = HLL_ArenaAlloc(size + 4);
    std::memset(data, 0, size + 4);
    // Both pointers refer to memory of this context, the result value and its arena. The record is
    // thus usable only as long as host.context is not freed.
    host.record.templateValue = type;
    host.record.data = data;
  });
  HLL_CurrentContext = saved;
  // On failure the context is still allocated, since the pending message is made from its memory.
  // VAR_NewCommand reports first and frees it afterwards. The generation also stays kIncomplete,
  // which keeps the variable hidden from VAR_FindHostVariable.
  if (!ok) return false;
  // Set last, once type and bytes exist: the generation is what makes the variable visible to
  // VAR_FindHostVariable.
  host.createdAt = SYM_SymbolGeneration();
  host.record.generation = host.createdAt;
  return true;
}

}  // namespace

// The number in a row reaches the handler as its value argument and lets commands share one
// handler. VAR_NewCommand gets 0 for NEW, 1 for NEWGLOBAL and 2 for NEWLOCAL; VAR_IfCommand gets 0
// for IF and 1 for WHILE.
CommandEntry VAR_SmallCommands[] = {
    {kCmdCommand, "NEW", nullptr, "   NEW   ", 0, &VAR_NewCommand, "emu:v.new"},
    {kCmdCommand, "NEWLOCAL", nullptr, "NEWLOCAL ", 2, &VAR_NewCommand, "emu:v.newlocal"},
    {kCmdCommand, "NEWGLOBAL", nullptr, "NEWGLOBAL", 1, &VAR_NewCommand, "emu:v.newglobal"},
    {kCmdCommand, "IF", nullptr, "   IF    ", 0, &VAR_IfCommand, "emu:v.if"},
    {kCmdCommand, "WHILE", nullptr, "  WHILE  ", 1, &VAR_IfCommand, "emu:v.while"},
    {kCmdCommand, "DRAW", nullptr, "  DRAW   ", 0, &VAR_DrawCommand, "emu:v.draw"},
    {kCmdCommand, "DUMP", nullptr, "  DUMP   ", 0, &VAR_DumpCommand, "emu:v.dump"},
    {kCmdCommand, "SHADOW", nullptr, nullptr, 0, &VAR_ShadowCommand, "emu:v.shadow"},
    kEnd,
};

// ---- Host variables ---------------------------------------------------------------------------------

HllHostRecord* VAR_FindHostVariable(const char* name) {
  // The evaluator passes the name without its backslash, while macro records are stored with it:
  // "i" is looked up as "\i". The length is checked with the backslash included.
  if (!name || !*name) return nullptr;
  std::string macroName = "\\";
  macroName += name;
  if (macroName.size() > kZevMacroNameMax) return nullptr;
  HostVariable* host = HostOf(ZEV_FindMacro(macroName.c_str(), 0));
  // An incomplete variable is treated as unknown. This covers one whose type failed to evaluate,
  // and also the one being made, so a type text that mentions its own name does not reach a record
  // without data.
  if (!host || host->record.generation == kIncomplete) return nullptr;
  return &host->record;
}

// Replaces the content of out, for example with "(int) \i". The suffix appears when the symbol
// generation has moved on since creation, because the type may then belong to symbols that have
// been replaced.
void VAR_PrintHostVariable(const ScriptMacro& macro, std::string& out) {
  const HostVariable* host = HostOf(&macro);
  out = "(";
  out += host ? host->typeText : "";
  out += ") ";
  out += macro.name;
  if (host && host->createdAt != SYM_SymbolGeneration()) out += " (out of date)";
}

// Installed as the macro record's remove callback. The context is freed before the map entry is
// erased, since HostVariable has no destructor of its own that would do it. A macro unknown to the
// map is ignored, so the call does no harm for other records.
void VAR_ReleaseHostVariable(ScriptMacro& macro) {
  const auto it = g_hostVariables.find(&macro);
  if (it == g_hostVariables.end()) return;
  FreeContext(it->second->context);
  g_hostVariables.erase(it);
}

// Counts incomplete variables too, as a failed Var.NEW leaves its entry in the map.
int VAR_HostVariableCount() { return static_cast<int>(g_hostVariables.size()); }

// ---- Var.NEW, Var.NEWLOCAL, Var.NEWGLOBAL -------------------------------------------------------------

int VAR_NewCommand(std::uintptr_t value) {
  // The argument is split from its end, because a type may contain blanks and a name may not:
  // "unsigned char \c" gives the type "unsigned char" and the name "\c". With "\i" alone the type
  // is empty and becomes "int" further down.
  VAR_UseDefaultFormat();
  CBF_SkipBlanks();
  const std::size_t begin = CBF_ParseCursor();
  std::string_view rest(CBF_ParseText() + begin);
  if (const std::size_t nl = rest.find('\n'); nl != std::string_view::npos) rest = rest.substr(0, nl);
  // The cursor moves behind the whole line before trailing blanks are trimmed from rest, so that
  // CBF_EndOfArgs finds no argument left over.
  CBF_SetParseCursor(begin + rest.size());
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  // The last blank-separated word is the name, everything before it the type.
  std::size_t nameAt = rest.size();
  while (nameAt > 0 && !IsBlank(rest[nameAt - 1])) --nameAt;
  const std::string_view name = rest.substr(nameAt);
  std::string_view type = rest.substr(0, nameAt);
  while (!type.empty() && IsBlank(type.back())) type.remove_suffix(1);
  // In preview the line is not checked for errors. Otherwise each error first moves the cursor to
  // the offending part, the name or the type, so that the message points there.
  if (!Previewing()) {
    if (!name.empty() && name.front() != '\\') {
      CBF_SetParseCursor(begin + nameAt);
      CBF_Error("##cbf_serror");
    }
    // The macro record holds the name; a type text is held up to its limit.
    if (name.size() > kZevMacroNameMax) {
      CBF_SetParseCursor(begin + nameAt);
      CBF_Error("##cbf_valtoolarge");
    }
    if (type.size() > kNewTextMax) {
      CBF_SetParseCursor(begin);
      CBF_Error("##cbf_valtoolarge");
    }
  }
  CBF_EndOfArgs();
  if (name.empty()) return 1;

  // A copy is needed because name is a view into the command line and has no closing zero, which
  // the macro functions need.
  const std::string macroName(name);
  // NEW and NEWLOCAL both create in scope 2, NEWGLOBAL in scope 1. They differ in the lookup: NEW
  // searches with 0, the other two only with the scope they create in.
  const int scope = value == 1 ? 1 : 2;
  ScriptMacro* macro = ZEV_FindMacro(macroName.c_str(), value == 0 ? 0 : scope);
  if (macro && !HostOf(macro)) {
    // A record of that name that is no host variable: never reused.
    macro = nullptr;
  }
  if (!macro) macro = ZEV_NewMacroRecord(macroName.c_str(), sizeof(ScriptMacro), scope);
  // The map is keyed by the record's address. An existing slot means that this name was already
  // made in the scope searched; an empty one was just inserted by this lookup.
  std::unique_ptr<HostVariable>& slot = g_hostVariables[macro];
  if (slot) {
    // Made anew in the same record, so that its address stays what earlier
    // parses of the name hold.
    FreeContext(slot->context);
    // After the free the context still holds its old values, so it is reset to a fresh one before
    // MakeHostVariable sets it up again.
    slot->context = HllContext{};
    slot->record = HllHostRecord{};
  } else {
    slot = std::make_unique<HostVariable>();
  }
  HostVariable& made = *slot;
  made.typeText = type.empty() ? std::string("int") : std::string(type);
  // Marked incomplete before the type is evaluated, so the variable stays hidden until
  // MakeHostVariable has succeeded.
  made.record.generation = kIncomplete;
  made.createdAt = kIncomplete;
  // The callbacks tie the variable's life to the macro record: remove must be set before anything
  // can fail, or a record dropped later would leave its entry in g_hostVariables under a dead
  // address.
  macro->list = &VAR_PrintHostVariable;
  macro->remove = &VAR_ReleaseHostVariable;
  if (!MakeHostVariable(made)) {
    // The pending key and name live in the context's memory: the context
    // goes only once the message has been made from them (the report leaves
    // the command).
    struct FreeAfterReport {
      HllContext& context;
      ~FreeAfterReport() { FreeContext(context); }
    } release{made.context};
    ReportAt(begin);
  }
  return 1;
}

// ---- Var.IF, Var.WHILE ------------------------------------------------------------------------------

std::int64_t VAR_EvalCondition(const char* text, std::int32_t length) {
  // The caller has put the cursor on the expression. That place is kept here because an error is
  // reported only after the evaluation.
  const std::size_t at = CBF_ParseCursor();
  const VarFormatRestore restore;
  VarPrivateContext scope(std::string_view(text, static_cast<std::size_t>(length)));
  if (!scope.ok()) WIN_ErrMemory();
  // Conditions run with full access, unlike the types of Var.NEW and the arrays of Var.DRAW, so an
  // expression with side effects carries them out.
  HLL_SetAccessMode(kHllFullAccess);
  std::int64_t value = 0;
  if (!HLL_Try([&] {
        HLL_ExprEvalRvalue();
        value = HLL_ValueAsInt64(scope.context().result);
      }))
    ReportAt(at);
  return value;
}

int VAR_IfCommand(std::uintptr_t value) {
  std::size_t at = 0;
  const std::int32_t length = ParseOneExpression(&at);
  // Without an expression, or in preview, nothing is evaluated and neither ZEV function is called,
  // so the script's flow does not change.
  if (length <= 0 || Previewing()) return 1;
  CBF_SetParseCursor(at);
  const bool condition = VAR_EvalCondition(CBF_ParseText() + at, length) != 0;
  if (value == 1) {
    ZEV_WhileCondition(condition);
  } else {
    ZEV_IfCondition(condition);
  }
  return 1;
}

// ---- Var.DRAW ------------------------------------------------------------------------------------------

namespace {

// An expression argument of Var.DRAW and Var.DUMP: its format and where its
// text lies in the command line.
struct ParsedExpression {
  VarFormat format;
  // An offset into CBF_ParseText(), used both to read the text again for evaluation and to place
  // the cursor for an error.
  std::size_t start = 0;
  std::int32_t length = 0;
};

constexpr int kDrawExpressionsMax = 6;

// Type kinds that Var.DRAW tells apart.
constexpr std::uint8_t kKindPointer = 1, kKindSigned = 2, kKindUnsigned = 3, kKindArray = 4, kKindStruct = 6,
                       kKindUnion = 7, kKindReal = 8, kKindEnum = 9, kKindTypedef = 12, kKindCharacter = 18,
                       kKindBoolean = 19, kKindModifier = 28;
constexpr int kTypeHops = 32;

// The options of the command line being parsed.
struct DrawOptions {
  // These defaults come back at each Var.DRAW, since VAR_DrawCommand assigns a fresh DrawOptions
  // before parsing. Without that, options of an earlier command would carry over.
  GraphStyle style = GraphStyle::Vector;
  bool log = false;
  bool alternate = false;
  GraphXY xy = GraphXY::Off;
} g_drawOptions;

int SetDrawStyle(std::uintptr_t value) {
  // The rows pass 0 to 3, and the mask keeps the value within the four styles.
  g_drawOptions.style = static_cast<GraphStyle>(value & 3);
  return 1;
}
int SetDrawAlternate(std::uintptr_t) {
  g_drawOptions.alternate = true;
  return 1;
}
int SetDrawXY(std::uintptr_t value) {
  g_drawOptions.xy = static_cast<GraphXY>(value);
  return 1;
}
int SetDrawLog(std::uintptr_t) {
  g_drawOptions.log = true;
  return 1;
}

CommandEntry g_drawOptionRows[] = {
    {kCmdOption, "P", "POINTS", " Points  ", 0, &SetDrawStyle, nullptr},
    {kCmdOption, "V", "VECTOR", " Vector  ", 1, &SetDrawStyle, nullptr},
    {kCmdOption, "S", "STEPS", " Steps   ", 2, &SetDrawStyle, nullptr},
    {kCmdOption, "I", "IMPULSES", "Impulses", 3, &SetDrawStyle, nullptr},
    {kCmdOption, "A", "ALTERNATE", "Alternate", 0, &SetDrawAlternate, nullptr},
    {kCmdOption, "XY", "XY", "   XY    ", 1, &SetDrawXY, nullptr},
    {kCmdOption, "YX", "YX", "   YX    ", 2, &SetDrawXY, nullptr},
    {kCmdOption, "LOG", "LOG", "   LOG   ", 0, &SetDrawLog, nullptr},
    kEnd,
};

// Follows typedefs and modifiers to the type they stand for. At most 32 links are followed, so a
// circular chain ends as well; the type reached by then is returned as it is, even if it is still
// a typedef.
const TypeRecord* PlainType(const TypeRecord* t) {
  for (int i = 0; t && i < kTypeHops && (t->kind == kKindTypedef || t->kind == kKindModifier) && t->first; ++i)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

std::string TypeName(const TypeRecord* t) { return t ? std::string(t->name, t->nameLength) : std::string(); }

// The value kind of a number type for the graphic window; false for any
// other type.
bool NumberKind(const TypeRecord* type, std::uint32_t* kind) {
  const TypeRecord* t = PlainType(type);
  if (!t) return false;
  switch (t->kind) {
    // The low byte carries the number format of the real type next to the float flag, so that the
    // value can be converted when it is drawn.
    case kKindReal:
      *kind = kGraphFloat | (HLL_NumberFormatKind(HLL_RealFormat(t)) & 0xFF);
      return true;
    case kKindPointer:
      *kind = kGraphUnsigned;
      return true;
    case kKindUnsigned:
      *kind = kGraphSignedDecimal;
      return true;
    case kKindSigned:
    case kKindCharacter:
    case kKindBoolean:
    case kKindEnum:
      *kind = kGraphSigned;
      return true;
    default:
      return false;
  }
}

// One series as the graphic window takes it.
struct DrawSeries {
  AddressValue start;
  std::uint32_t size = 0;  // bytes from the start to the end of the array
  std::uint32_t step = 0;
  std::uint32_t width = 0;
  std::uint32_t kind = 0;
};

// Evaluates one expression and adds its series; an HLL error is thrown.
void AddDrawSeries(bool only, std::vector<DrawSeries>& out) {
  // This runs inside HLL_Try, and each unsuitable type is reported by a throw. For a single
  // expression (only is set) an array of structures may yield several series; with several
  // expressions each yields exactly one.
  HLL_ExprEval();
  AddressValue address{};
  std::int32_t size = HLL_ExprGetAddressRange(&address);
  HllValue* value = HLL_CurrentContext->result;
  const TypeRecord* t = PlainType(value ? value->type : nullptr);
  // The first link of an array type leads to its dimension, which holds the element type. An array
  // without that link, or a value without any bytes, is refused like a type that is no array.
  if (!t || t->kind != kKindArray || !t->first || size <= 0) HLL_ThrowWithName("#hll_noarray", TypeName(t).c_str());
  const TypeRecord* element = static_cast<const TypeDimension*>(t->first)->element;
  const TypeRecord* e = PlainType(element);
  if (!e) HLL_Throw("#hll_noarray");
  const std::uint32_t elementSize = e->size;
  // The element size becomes the step between values, so a size of zero would never advance.
  if (elementSize == 0) HLL_ThrowWithName("#hll_nonumber", TypeName(element).c_str());
  std::uint32_t kind = 0;
  // An array type may place its first element some bytes into the value.
  const std::uint32_t header = (t->count >> 8) & 0xFF;
  if (header > 1) {
    const std::uint32_t skip = header - 1;
    if (skip >= static_cast<std::uint32_t>(size)) HLL_ThrowWithName("#hll_noarray", TypeName(t).c_str());
    address.offset += skip;
    size -= static_cast<std::int32_t>(skip);
  }
  if (NumberKind(e, &kind)) {
    out.push_back(DrawSeries{address, static_cast<std::uint32_t>(size), elementSize, elementSize, kind});
    return;
  }
  if (e->kind != kKindStruct && e->kind != kKindUnion) HLL_ThrowWithName("#hll_nonumber", TypeName(element).c_str());
  // An array of structures: each member of a number type is a series.
  if (!only) HLL_ThrowWithName("#hll_noarray", TypeName(element).c_str());
  // The members are read from first and count only after this call, which may still have to fill
  // them in.
  if (e->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(e));
  const auto* members = static_cast<const TypeMember*>(e->first);
  std::uint32_t bases = 0;
  // In a class the first baseCount entries are its base classes, not data members, so the loop
  // starts behind them. Members inherited from a base are therefore not drawn.
  if ((e->flags & kTypeFlagClassHeader) && members) bases = SYM_ClassHeaderOf(const_cast<TypeMember*>(members))->baseCount;
  std::uint32_t width = 0;
  for (std::uint32_t i = bases; members && i < e->count && out.size() < kGraphSeriesMax; ++i) {
    const TypeMember& m = members[i];
    if (m.access & (kMemberStatic | kMemberDeclaredOnly)) continue;
    if (m.bitSize != 0) continue;  // bit fields have no bytes of their own
    std::uint32_t memberKind = 0;
    const TypeRecord* mt = PlainType(m.type);
    if (!mt || !NumberKind(mt, &memberKind)) continue;
    // The window takes one width for all series, so the first usable member sets it and a later
    // one of another size is refused by name. Members that are no numbers were skipped before and
    // do not count.
    if (width != 0 && mt->size != width) HLL_ThrowWithName("#hll_noarray", std::string(m.name, m.nameLength).c_str());
    width = mt->size;
    // Member positions are in bits. Position 32 is offset 4: in an array of 120 bytes at 0x1000
    // with elements of 12 bytes the series starts at 0x1004, has 116 bytes left and steps by 12.
    const std::uint32_t offset = m.bitPosition / 8;
    if (offset >= static_cast<std::uint32_t>(size)) continue;
    out.push_back(DrawSeries{AddressValue{address.offset + offset, address.access},
                             static_cast<std::uint32_t>(size) - offset, elementSize, mt->size, memberKind});
  }
  if (out.empty()) HLL_ThrowWithName("#hll_nonumber", TypeName(element).c_str());
}

// An optional scale value: a float or an integer.
SoftFloat DrawValueArg(std::int8_t missing) {
  // The kind of a missing value lets the caller tell it from a given one: VAR_DrawCommand passes
  // NaN for the scale and zero for the offset. Integers are converted, so 2 and 2.0 give the same
  // kind of result.
  const int type = CBF_TypedArg(kParFloat | kParIntKinds | kParEmpty, " <value> ");
  if (type == static_cast<int>(kParFloat)) return CBF_ArgResult().floatValue;
  if (type != static_cast<int>(kParEmpty)) return MATH_Int64ToFloat(static_cast<std::int64_t>(CBF_ArgResult().value));
  SoftFloat f;
  f.cls = missing;
  return f;
}

// The target services of the graphic window.
bool GraphRead(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  // Only a result of 1 counts as read; other results of EMU_ReadMemory are failures to the window.
  return EMU_ReadMemory(&address, destination, count) == 1;
}
bool GraphLittleEndian() { return EMU_IsLittleEndian() != 0; }
SoftFloat GraphConvertFloat(std::uint32_t kind, const std::uint8_t* image) { return HLL_ConvertNumber(kind, image); }
void GraphResolveAccess(AddressValue& address) { EMU_ResolveDataAccess(&address); }
void GraphPrintSymbol(const AddressValue& address) { SYM_PrintAddressSymbol(address, 40); }

}  // namespace

int VAR_DrawCommand(std::uintptr_t) {
  g_drawOptions = DrawOptions{};
  VAR_UseDefaultFormat();
  std::vector<ParsedExpression> parsed;
  while (static_cast<int>(parsed.size()) < kDrawExpressionsMax) {
    if (!VAR_ParseFormatOptions(0)) break;
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    const char next = CBF_ParseText()[CBF_ParseCursor()];
    // A digit starts the scale value and '/' the options, so both end the list of expressions. In
    // "arr 2.0" only arr is an expression; one that begins with a digit needs parentheses.
    if (next == '/' || std::isdigit(static_cast<unsigned char>(next))) break;
    ParsedExpression p;
    // The format is copied for each expression, as the next round parses its options into the same
    // VAR_CurrentFormat.
    p.format = VAR_CurrentFormat;
    char* start = nullptr;
    p.length = VAR_ScanVariableArg(&start);
    if (p.length <= 0) break;
    p.start = static_cast<std::size_t>(start - CBF_ParseText());
    parsed.push_back(std::move(p));
  }
  const SoftFloat scale = DrawValueArg(kFloatNaN);
  const SoftFloat offset = DrawValueArg(kFloatZero);
  CBF_Options(g_drawOptionRows);
  // Kept for the errors below, which concern options that do not suit the number of series and are
  // known only after the evaluation.
  const std::size_t optionsAt = CBF_ParseCursor();
  CBF_EndOfArgs();
  if (parsed.empty()) return 1;

  std::vector<DrawSeries> series;
  for (const ParsedExpression& p : parsed) {
    const VarFormatRestore restore;
    VAR_CurrentFormat = p.format;
    VarPrivateContext scope(std::string_view(CBF_ParseText() + p.start, static_cast<std::size_t>(p.length)));
    if (!scope.ok()) WIN_ErrMemory();
    HLL_SetAccessMode(kHllNoSideEffects);
    // With several expressions each adds one series, so comparing the one at this index with the
    // first is enough to keep all widths equal.
    const std::size_t before = series.size();
    const bool ok = HLL_Try([&] {
      AddDrawSeries(parsed.size() == 1, series);
      // All arrays have elements of one size.
      if (before > 0 && series.size() > before && series[before].width != series[0].width)
        HLL_ThrowWithName("#hll_nonumber", "");
    });
    if (!ok) ReportAt(p.start);
  }
  if (series.size() > kGraphSeriesMax) series.resize(kGraphSeriesMax);
  if (g_drawOptions.alternate) {
    // Alternate splits one array into two series, so it needs exactly one to begin with.
    if (series.size() != 1) {
      CBF_SetParseCursor(optionsAt);
      CBF_Error("##cbf_serror");
    }
    // The second series starts one element later and both take every other element. With 4-byte
    // elements at 0x1000 the first reads 0x1000, 0x1008 and so on, the second 0x1004, 0x100C and
    // so on, each with step 8.
    DrawSeries second = series[0];
    second.start.offset += series[0].step;
    series[0].step *= 2;
    second.step = series[0].step;
    series.push_back(second);
  }
  // Checked after the split above, so /Alternate with a single array also provides the two series
  // that XY and YX need.
  if (g_drawOptions.xy != GraphXY::Off && series.size() != 2) {
    CBF_SetParseCursor(optionsAt);
    CBF_Error("##cbf_serror");
  }

  GraphOpenArgs a;
  for (const DrawSeries& s : series) a.starts.push_back(s.start);
  // The end is the last byte, not the one behind it: 40 bytes from 0x1000 end at 0x1027. End,
  // step, width and kind come from the first series and apply to the whole window.
  a.end = AddressValue{series[0].start.offset + series[0].size - 1, series[0].start.access};
  a.scale = scale;
  a.offset = offset;
  a.step = series[0].step;
  a.width = series[0].width;
  a.kind = series[0].kind;
  a.style = g_drawOptions.style;
  a.varWindow = true;
  a.log = g_drawOptions.log;
  a.xy = g_drawOptions.xy;
  GRAPH_OpenWindow(a);
  return 1;
}

// ---- Var.DUMP ------------------------------------------------------------------------------------------

// The expressions of a Var.DUMP window, each with its own context and the
// format that its "%" options gave.
struct DumpVarItems {
  struct Item {
    // Items are held through unique_ptr so that a context keeps its address while the vector
    // grows; HLL_CurrentContext points at it during evaluation.
    HllContext context;
    VarFormat format;
    bool evaluated = false;  // at the last evaluation, to address
    std::uint32_t address = 0;
  };
  std::vector<std::unique_ptr<Item>> items;

  DumpVarItems() = default;
  // Copying is ruled out because two owners would free the same contexts.
  DumpVarItems(const DumpVarItems&) = delete;
  DumpVarItems& operator=(const DumpVarItems&) = delete;
  ~DumpVarItems() {
    for (auto& item : items) FreeContext(item->context);
  }
};

namespace {

constexpr int kDumpItemsMax = 100;

// Evaluates one item as an address; false with the error pending.
bool EvaluateDumpItem(DumpVarItems::Item& item, AddressValue* address) {
  // The item's context and format are current only during the evaluation. HLL_Try returns after an
  // error too, so the previous context is put back in both cases.
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = &item.context;
  const VarFormatRestore restore;
  VAR_CurrentFormat = item.format;
  HLL_SetAccessMode(kHllNoSideEffects);
  const bool ok = HLL_Try([&] {
    HLL_ExprEvalRvalue();
    *address = HLL_ValueAsAddress(item.context.result);
  });
  HLL_CurrentContext = saved;
  // The outcome is kept in the item, because OtherDumpItems later reports addresses from it
  // without evaluating again.
  item.evaluated = ok;
  item.address = ok ? address->offset : 0;
  return ok;
}

// The window's re-evaluation of every item: the first item that evaluates
// gives the address.
int EvaluateDumpItems(DumpVarItems* items, AddressValue* start) {
  // Returns 1 with the address, or -1 when no item evaluates. The loop goes on after the first
  // hit, so that the stored addresses of the later items are brought up to date as well.
  if (!items || !start) return -1;
  bool found = false;
  for (auto& item : items->items) {
    // No pool means that the context could not be set up when the command ran; such an item stays
    // in the list but is never evaluated.
    if (!item->context.pool) continue;
    AddressValue address{};
    if (EvaluateDumpItem(*item, &address) && !found) {
      *start = address;
      found = true;
    }
  }
  return found ? 1 : -1;
}

// Gives the addresses from the last evaluation, leaving out the item at index 0 and those that
// failed. The previous content of out is dropped even when there are no items.
void OtherDumpItems(const DumpVarItems* items, std::vector<std::uint32_t>& out) {
  out.clear();
  if (!items) return;
  for (std::size_t i = 1; i < items->items.size(); ++i)
    if (items->items[i]->evaluated) out.push_back(items->items[i]->address);
}

// Takes back the ownership that VAR_DumpCommand gave up with release(); the destructor then frees
// each context. Null is accepted.
void ReleaseDumpItems(DumpVarItems* items) { std::unique_ptr<DumpVarItems> owned(items); }

}  // namespace

int VAR_DumpCommand(std::uintptr_t) {
  DATA_ResetDumpOptions();
  VAR_UseDefaultFormat();
  std::vector<ParsedExpression> parsed;
  const std::size_t textStart = CBF_ParseCursor();
  while (static_cast<int>(parsed.size()) < kDumpItemsMax) {
    if (!VAR_ParseFormatOptions(kVarParseOptions)) break;
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') break;
    ParsedExpression p;
    p.format = VAR_CurrentFormat;
    char* start = nullptr;
    p.length = VAR_ScanVariableArg(&start);
    if (p.length <= 0) break;
    p.start = static_cast<std::size_t>(start - CBF_ParseText());
    parsed.push_back(std::move(p));
  }
  // Taken before DATA_ParseDumpOptions moves the cursor, so that what it reads does not become
  // part of the expression text kept for the window.
  const std::size_t textEnd = CBF_ParseCursor();
  DATA_ParseDumpOptions();
  CBF_EndOfArgs();

  DumpWindowStart at;
  auto items = std::make_unique<DumpVarItems>();
  bool reported = false;
  bool memoryReported = false;
  for (const ParsedExpression& p : parsed) {
    auto item = std::make_unique<DumpVarItems::Item>();
    item->format = p.format;
    const std::size_t n = std::min(static_cast<std::size_t>(p.length), sizeof item->context.text - 1);
    std::memcpy(item->context.text, CBF_ParseText() + p.start, n);
    item->context.text[n] = 0;
    // HLL_ExprContextInit sets up the current context, so the item's context is current just for
    // this call.
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = &item->context;
    const bool made = HLL_ExprContextInit() != 0;
    HLL_CurrentContext = saved;
    if (!made) {
      if (!memoryReported) MEM_ReportOutOfMemory();
      memoryReported = true;
      // The item is kept in spite of the failure, so the window still opens, and shortage of
      // memory is reported once however many items it hits.
      items->items.push_back(std::move(item));
      continue;
    }
    AddressValue address{};
    if (EvaluateDumpItem(*item, &address)) {
      // The first item that evaluates gives the start; later ones leave it as it is.
      if (!at.given) at.start = at.end = address;
      at.given = true;
    } else if (!reported) {
      // The first error is shown; the command goes on.
      const std::size_t cursor = CBF_ParseCursor();
      CBF_SetParseCursor(p.start);
      HLL_ReportErrorAtStart();
      CBF_SetParseCursor(cursor);
      reported = true;
    }
    items->items.push_back(std::move(item));
  }
  if (items->items.empty()) {
    // Nothing to show: the Data.dump dialog (unless /Track was given).
    DATA_OpenDumpWindow(1, at, nullptr);
    return 1;
  }
  at.reevaluate = 1;
  at.text.assign(CBF_ParseText() + textStart, textEnd - textStart);
  while (!at.text.empty() && IsBlank(at.text.back())) at.text.pop_back();
  while (!at.text.empty() && IsBlank(at.text.front())) at.text.erase(0, 1);
  // Leaves room for a closing zero within kDumpTextMax characters.
  if (at.text.size() >= kDumpTextMax) at.text.resize(kDumpTextMax - 1);
  // The window takes over the items here and gives them back through the release hook,
  // ReleaseDumpItems.
  DATA_OpenDumpWindow(1, at, items.release());
  return 1;
}

// ---- Var.SHADOW --------------------------------------------------------------------------------------

int VAR_ShadowCommand(std::uintptr_t) {
  std::size_t at = 0;
  const std::int32_t length = ParseOneExpression(&at);
  if (length <= 0) return 1;
  const VarFormatRestore restore;
  VarPrivateContext scope(std::string_view(CBF_ParseText() + at, static_cast<std::size_t>(length)));
  if (!scope.ok()) WIN_ErrMemory();
  // The expression is only parsed, and no result is taken from it. What the user sees is the
  // error, if there is one, at the expression's place.
  VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllFullAccess);
  VAR_CurrentFormat.spotlight = 0;
  HLL_SetAccessMode(kHllFullAccess);
  if (!HLL_Try([] { HLL_ExprParse(); })) ReportAt(at);
  return 1;
}

// ---- Completion -----------------------------------------------------------------------------------------

namespace {

constexpr int kTypeHopsMax = 32;
constexpr std::size_t kClassWalkMax = 64;

bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$';
}

// The type behind typedefs and modifiers (and, when through is set, behind
// pointers, references and arrays).
const TypeRecord* Behind(const TypeRecord* t, bool through) {
  // Unlike PlainType, this gives null when the chain breaks off or is longer than 32 links, so
  // callers must test the result.
  for (int i = 0; t && i < kTypeHopsMax; ++i) {
    if (t->kind == 12 || t->kind == 28 || (through && (t->kind == 1 || t->kind == 20))) {
      t = static_cast<const TypeRecord*>(t->first);
    } else if (through && t->kind == 4 && t->first) {
      t = static_cast<const TypeDimension*>(t->first)->element;
    } else {
      return t;
    }
  }
  return nullptr;
}

bool PrefixMatches(const char* name, std::uint32_t length, std::string_view prefix) {
  // The comparison below reads prefix.size() characters of the name, so a shorter name has to be
  // refused first. An empty prefix matches each name, which lists all members right after "." or
  // "->".
  if (length < prefix.size()) return false;
  return SYM_CompareCollatedPrimary(name, static_cast<std::uint32_t>(prefix.size()), prefix.data(),
                                    static_cast<std::uint32_t>(prefix.size())) == 0;
}

// Every member of the structure, union or class (and of its bases) whose
// name begins with the prefix.
void AddMemberCandidates(const TypeRecord* type, std::string_view prefix) {
  const TypeRecord* cls = Behind(type, true);
  if (!cls || (cls->kind != 6 && cls->kind != 7)) return;
  // A work list instead of recursion: the bases found in a class are appended and visited later.
  // It is limited to 64 entries, which also ends a circular hierarchy, and a base reached by two
  // ways adds its names once.
  std::vector<const TypeRecord*> work{cls};
  for (std::size_t w = 0; w < work.size() && w < kClassWalkMax; ++w) {
    const TypeRecord* t = work[w];
    if (t->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(t));
    const auto* members = static_cast<const TypeMember*>(t->first);
    std::uint32_t bases = 0;
    if ((t->flags & kTypeFlagClassHeader) && members)
      bases = SYM_ClassHeaderOf(const_cast<TypeMember*>(members))->baseCount;
    for (std::uint32_t i = 0; members && i < t->count; ++i) {
      const TypeMember& m = members[i];
      if (i < bases) {
        if (const TypeRecord* base = Behind(m.type, true); base && work.size() < kClassWalkMax) work.push_back(base);
        continue;
      }
      if (m.nameLength == 0 || !PrefixMatches(m.name, m.nameLength, prefix)) continue;
      CBF_AddCompletionUnique(std::string(m.name, m.nameLength).c_str());
    }
  }
}

void AddEnumeratorCandidates(const TypeRecord* type, std::string_view prefix) {
  // Pointers are not followed here, since an enumerator can be assigned to an enumeration but not
  // to a pointer to one.
  const TypeRecord* t = Behind(type, false);
  if (!t || t->kind != 9 || !t->first) return;
  const auto* entries = static_cast<const TypeEnumerator*>(t->first);
  const std::uint32_t count = SYM_EnumeratorCount(t);
  for (std::uint32_t i = 0; i < count; ++i)
    if (PrefixMatches(entries[i].name, entries[i].nameLength, prefix))
      CBF_AddCompletionUnique(std::string(entries[i].name, entries[i].nameLength).c_str());
}

// The type of an expression text, evaluated for its type only (null when
// it does not evaluate), given to `use` while the evaluation's context
// lives: a type made by the expression ("(&x)->") is kept in that context.
template <class Use>
void WithTypeOfText(std::string_view text, Use use) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The callback runs exactly once on each path, with null when there is no type. It must not keep
  // the pointer, because the context goes when this function returns.
  if (text.empty()) return use(nullptr);
  const VarFormatRestore restore;
  VarPrivateContext scope(text);
  if (!scope.ok()) return use(nullptr);
  HLL_SetAccessMode(kHllNoSideEffects);
  const TypeRecord* type = nullptr;
  // The result of HLL_Try is ignored on purpose: while the user is typing, an expression that does
  // not evaluate only means no candidates.
  HLL_Try([&] {
    HllValue* v = HLL_ExprEvalTypeOnly();
    type = v ? v->type : nullptr;
  });
  use(type);
}

// Variables whose names begin with the word; locals only where the current
// program counter lies in their function or block.
void AddSymbolCandidates(std::string_view word) {
  AddressValue pc{};
  const SymScopeProvider provider = SYM_ScopeProvider();
  // Without a scope provider or a program counter no local can be shown to be in scope, so locals
  // are left out and other variables are still offered.
  const bool hasPc = provider && provider(&pc);
  const std::string pattern = std::string(word) + "*";
  SYM_ForEachMatch(pattern.c_str(), [&](const SymbolRecord* s) {
    if (!s || s->kind != kSymKindVariable || s->nameLength == 0) return;
    const SymbolRecord* p = s->parent;
    if (p && (p->kind == kSymKindFunction || p->kind == kSymKindBlock)) {
      // Both ends of the range belong to the block: with 0x100 to 0x11F a counter at 0x11F still
      // sees its locals, one at 0x120 does not.
      if (!hasPc || p->end < p->start || pc.offset < p->start || pc.offset > p->end) return;
    }
    std::string name(s->name, s->nameLength);
    // The backtick goes first, so that it is also removed from names without "::".
    if (!name.empty() && name.front() == '`') name.erase(0, 1);
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    CBF_AddCompletionUnique(name.c_str());
  });
}

}  // namespace

int VAR_CompleteVarArgument(const char* text, int* column) {
  if (!text) return 0;
  const std::string_view all(text);
  // The word being typed: identifier characters and "::".
  std::size_t start = all.size();
  // Walks back from the end of the text. In "p->na" it stops at index 3, so the word is "na" and
  // the text before it "p->"; a single ':' ends the word, while "::" belongs to it.
  while (start > 0) {
    if (IsWordChar(all[start - 1])) {
      --start;
    } else if (start >= 2 && all[start - 1] == ':' && all[start - 2] == ':') {
      start -= 2;
    } else {
      break;
    }
  }
  const std::string_view word = all.substr(start);
  std::string_view before = all.substr(0, start);
  while (!before.empty() && IsBlank(before.back())) before.remove_suffix(1);
  if (before.size() >= 1 && before.back() == '.') {
    // The text in front of the "." is evaluated for its type; AddMemberCandidates looks through
    // pointers, so "." and "->" offer the same members.
    WithTypeOfText(before.substr(0, before.size() - 1), [&](const TypeRecord* t) { AddMemberCandidates(t, word); });
  } else if (before.size() >= 2 && before.substr(before.size() - 2) == "->") {
    WithTypeOfText(before.substr(0, before.size() - 2), [&](const TypeRecord* t) { AddMemberCandidates(t, word); });
  } else if (!before.empty() && before.back() == '=' &&
             (before.size() < 2 || std::string_view("=!<>").find(before[before.size() - 2]) == std::string_view::npos)) {
    // An assignment "a = b" or "a := b".
    std::string_view left = before.substr(0, before.size() - 1);
    // For "a := b" the ':' goes too, so that only "a" is evaluated. The test above keeps "==",
    // "!=", "<=" and ">=" from being taken for assignments.
    if (!left.empty() && left.back() == ':') left.remove_suffix(1);
    bool enumeration = false;
    WithTypeOfText(left, [&](const TypeRecord* type) {
      enumeration = type && Behind(type, false) && Behind(type, false)->kind == 9;
      if (enumeration) AddEnumeratorCandidates(type, word);
    });
    // Enumerators replace the variables when the left side is an enumeration. For other types
    // variables are offered, but only once a word has been begun, as an empty one would match all
    // of them.
    if (!enumeration && !word.empty()) AddSymbolCandidates(word);
  } else if (!word.empty()) {
    AddSymbolCandidates(word);
  } else {
    return 0;
  }
  // Moves the caller's column to the start of the word, where a candidate is to be inserted: by 3
  // for "p->na".
  if (column) *column += static_cast<int>(start);
  return CBF_CompletionCount() > 0 ? 1 : 0;
}

// ---- Start-up -----------------------------------------------------------------------------------------

void VAR_InstallSmallCommands() {
  // Lets the evaluator find the variables made by Var.NEW when it meets their names in an
  // expression.
  HLL_SetHostVariableFinder(&VAR_FindHostVariable);
  // The graphic window of Var.DRAW reads target memory through the target
  // access layer.
  GraphTargetServices graph;
  graph.read = &GraphRead;
  graph.showReadError = &EMU_ShowLastMessage;
  graph.littleEndian = &GraphLittleEndian;
  graph.convertFloat = &GraphConvertFloat;
  graph.resolveDataAccess = &GraphResolveAccess;
  graph.printAddress = &EMU_PrintAddress;
  graph.printSymbol = &GraphPrintSymbol;
  // The same services go to the data module's graphic windows and to the graph window itself, so
  // both read and convert target values alike.
  DATA_GraphWindowServices(graph);
  GRAPH_SetTargetServices(graph);
  DumpVarHooks hooks;
  // These three hooks are how a Var.DUMP window works with the items it was given: evaluate on
  // each update, others for the remaining addresses, release at the end.
  hooks.evaluate = &EvaluateDumpItems;
  hooks.release = &ReleaseDumpItems;
  hooks.others = &OtherDumpItems;
  DATA_SetDumpVarHooks(hooks);
  VAR_SetVarCompletion(&VAR_CompleteVarArgument);
  VAR_RegisterCommandRows(VAR_SmallCommands);
  VAR_RegisterGroup();
}
