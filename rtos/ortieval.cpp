// Evaluation of ORTI items and the answers built on it.
#include "rtos/ortieval.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "rtos/orti.h"
#include "symbols/symrec.h"
#include "trace/core/traceobj.h"
#include "trace/items/columns.h"
#include "views/varformat.h"
#include "views/varscope.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Stays null until ORTI_SetPatternSetter is called; ORTI_StackBounds tests it before use, so a
// FILLPATTERN has no effect without a registered setter.
OrtiPatternSetter g_patternSetter = nullptr;
OrtiGenerationSource g_generationSource = nullptr;
// Counts loads as long as no generation source is registered. Once there is one, Generation()
// ignores this counter and advancing it no longer affects the windows.
std::uint32_t g_ownGeneration = 0x80000000u;

std::uint32_t Generation() { return g_generationSource ? g_generationSource() : g_ownGeneration; }

// Gives write access to a table item so that results can be cached in it. Indexes below
// kOrtiFirstItem are refused because those numbers stand for built-in type codes, not for table
// entries.
OrtiItem* Mutable(std::int32_t index) {
  if (index < kOrtiFirstItem || index >= ORTI_ItemCount()) return nullptr;
  return &ORTI_State().items[static_cast<std::size_t>(index)];
}

bool NameIs(const OrtiItem* item, const char* name) { return item && std::strcmp(item->name, name) == 0; }

// The declaration of an attribute value.
const OrtiItem* DeclarationOf(const OrtiItem& value) { return ORTI_Item(value.link); }

// An expression that would change the target: an assignment (also the
// compound ones) or an increment or decrement.  Calls are refused by the
// evaluator's mode.
bool ChangesTarget(std::string_view text) {
  // Holds the quote character that opened the current literal, 0 outside of one. Inside a literal,
  // operators are plain text, so name == "a=b" is not taken for an assignment.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // Skips the escaped character, so that \" inside a string does not end it.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : 0;
    // The two signs must be adjacent: i++ is refused, while a - -1 passes because a blank stands
    // between them.
    if ((c == '+' || c == '-') && next == c) return true;
    if (c != '=') continue;
    // Steps over the second '=' too; otherwise the next turn would see it as an assignment.
    if (next == '=') {  // ==
      ++i;
      continue;
    }
    const char before = i > 0 ? text[i - 1] : 0;
    if (before == '!') continue;
    if (before == '<' || before == '>') {
      // <= and >= compare; <<= and >>= assign.
      if (i > 1 && text[i - 2] == before) return true;
      continue;
    }
    // What is left is a plain '=' or a compound form. In a += 1 the '+' is passed over since '='
    // follows it, and the '=' with '+' before it ends up here.
    return true;
  }
  return false;
}

// The result of a failed evaluation: the emulator's status for an error of
// the target access layer ("#emu_..."), else -1.
int FailureResult() {
  // The second character tells the two families of keys apart: "#emu_..." has 'e' there,
  // "#hll_nolvalue" has 'h' and gives -1. A pending code of 1 or less is also turned into -1,
  // because callers read 1 as success.
  const char* key = HLL_PendingErrorKey;
  if (key && key[0] && key[1] == 'e') {
    const int code = EMU_PendingCode();
    return code > 1 ? code : -1;
  }
  return -1;
}

// Hexadecimal when the second character is x or X, else decimal: "0x1F" gives 1 * 16 + 15 = 31. An
// empty text gives 0, and a number beyond 64 bits keeps its low 64 bits.
std::uint64_t ParseNumber(const char* text) {
  std::uint64_t v = 0;
  if (text[0] && (text[1] == 'x' || text[1] == 'X')) {
    for (const char* p = text + 2; *p; ++p) {
      const int c = std::tolower(static_cast<unsigned char>(*p));
      const int d = std::isdigit(c) ? c - '0' : c - 'a' + 10;
      v = v * 16 + static_cast<std::uint64_t>(d & 0xF);
    }
    return v;
  }
  for (const char* p = text; *p; ++p) v = v * 10 + static_cast<std::uint64_t>((*p - '0') & 0xF);
  return v;
}

// The text of an expression without its opening quote.
std::string_view ExpressionText(std::string_view text) {
  // The leading quote is what marks an item's text as an expression; a text without it is a bare
  // number for ORTI_EvaluateItem.
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  return text;
}

}  // namespace

void ORTI_ForgetEvaluations() {
  HllContext* saved = HLL_CurrentContext;
  for (OrtiItem& item : ORTI_State().items) {
    if (!item.compiled) continue;
    // HLL_ExprContextFree takes no argument and works on the current context, so each compiled
    // context is made current first and freed before its object is destroyed.
    HLL_CurrentContext = item.compiled.get();
    HLL_ExprContextFree();
    item.compiled.reset();
    // The flag and the pointer must go together: with the flag left set, the next evaluation would
    // dereference an empty pointer. Constants keep their flag and their cached value.
    item.flags &= static_cast<std::uint8_t>(~kOrtiCompiled);
  }
  HLL_CurrentContext = saved;
}

// Tries the cheapest way first: a cached constant, a bare number, an expression compiled earlier,
// and last a new compilation. The first success decides by the flags it sets which way later calls
// take. After any result but 1, the value must not be used, since it may already have been written
// when the error was found.
int ORTI_EvaluateItem(std::int32_t index, std::uint64_t* value, const TypeRecord** type) {
  OrtiItem* item = Mutable(index);
  *value = 0;
  if (type) *type = nullptr;
  if (!item) return -1;
  // Constants have no type to report: the type stays null, both here and on the call that first
  // finds the item constant.
  if (item->flags & kOrtiConstant) {
    *value = item->cachedValue;
    return 1;
  }
  // A bare number is parsed once and then served from the cache. The test of the compiled flag
  // comes first, so a compiled item never has its text parsed as a number.
  if (!(item->flags & kOrtiCompiled) && item->text[0] != '"') {
    item->cachedValue = ParseNumber(item->text);
    item->flags |= kOrtiConstant;
    *value = item->cachedValue;
    return 1;
  }
  const VarFormatRestore restore;
  VAR_UseDefaultFormat();
  HLL_SetAccessMode(kHllNoSideEffects);
  // The parse is kept with the context; every use evaluates it again, so
  // that a value read from the target follows the target.
  const auto evaluate = [&](HllContext& context, std::uint64_t* bits, const TypeRecord** valueType) {
    return HLL_Try([&] {
      HLL_ExprEvalCached();
      HllValue* v = context.result;
      // An expression without a result is raised as an error of its own, which FailureResult maps
      // to -1.
      if (!v) HLL_Throw("#hll_nolvalue");
      *bits = static_cast<std::uint64_t>(HLL_ValueAsInt64(v));
      // A value can come back with an error status instead of a thrown error. It is reported and
      // thrown here, because FailureResult looks at the pending key and, for an emulator key, at
      // the pending code. The no-contents status is let through as a success.
      if (v->status > 1 && v->status != kHllStatusNoContents) {
        EMU_ReportError(v->status);
        HLL_Throw(EMU_StatusKey(v->status));
      }
      *valueType = v->type;
    });
  };
  if (item->flags & kOrtiCompiled) {
    HllContext* saved = HLL_CurrentContext;
    // HLL_ExprEvalCached takes no context and uses the current one, so the item's own context is
    // swapped in for the evaluation and the caller's is put back on success and on failure alike.
    HLL_CurrentContext = item->compiled.get();
    const TypeRecord* valueType = nullptr;
    const bool ok = evaluate(*item->compiled, value, &valueType);
    const int failed = ok ? 1 : FailureResult();
    HLL_CurrentContext = saved;
    if (ok && type) *type = valueType;
    return failed;
  }
  const std::string_view text = ExpressionText(item->text);
  // Checked before anything is compiled. A refused item gets no flag, so each later call checks it
  // again and answers -1 again.
  if (ChangesTarget(text)) return -1;
  VarPrivateContext context(text);
  if (!context.ok()) return -1;
  // Cleared just before the first evaluation, so that a nonzero value afterwards comes from this
  // expression and not from an earlier one.
  HllTargetAccessFlags = 0;
  std::uint64_t bits = 0;
  const TypeRecord* valueType = nullptr;
  if (!evaluate(context.context(), &bits, &valueType)) return FailureResult();
  // Decides how the item is kept. An expression of literals such as 4 * 8 reads nothing and can be
  // stored as 32 for good; one that reads the target must be evaluated anew on every call.
  const bool readsTarget = HllTargetAccessFlags != 0;
  HllTargetAccessFlags = 0;
  *value = bits;
  if (readsTarget) {
    // The item takes over the context, which would otherwise end with this function. It keeps it
    // until ORTI_ForgetEvaluations frees it.
    item->compiled = context.Release();
    item->flags |= kOrtiCompiled;
    if (type) *type = valueType;
  } else {
    item->cachedValue = bits;
    item->flags |= kOrtiConstant;
  }
  return 1;
}

// Unlike ORTI_EvaluateItem, this caches nothing: the text is checked and parsed again on each
// call. Address and size start at zero, so a text refused by the check or by the parser leaves
// both at zero.
int ORTI_ResolveLvalue(std::string_view text, AddressValue* address, std::int32_t* size) {
  *address = {};
  *size = 0;
  text = ExpressionText(text);
  // A closing quote is accepted as well and cut off, so "x", with both quotes or only the opening
  // one, resolves the same.
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  if (ChangesTarget(text)) return -1;
  const VarFormatRestore restore;
  VAR_UseDefaultFormat();
  HLL_SetAccessMode(kHllNoSideEffects);
  VarPrivateContext context(text);
  if (!context.ok()) return -1;
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    *size = HLL_ExprGetAddressRange(address);
  });
  return ok ? 1 : FailureResult();
}

// ---- Formatting ----------------------------------------------------------------------------

namespace {

// Prints the low digits only, so a sign-extended -1 shown with 2 digits is FF and not sixteen F.
// The 16-digit case is separate because the mask would need a shift by 64 bits, which is
// undefined.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  if (digits >= 16)
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  else
    std::snprintf(text, sizeof text, "%0*llX", digits,
                  static_cast<unsigned long long>(value & ((std::uint64_t{1} << (4 * digits)) - 1)));
  return text;
}

}  // namespace

// A type is either a built-in code, handled by the switch, or the table index of the first element
// of an enumeration. An enumeration value that matches no element is printed in the form of the
// enumeration's base type.
std::string ORTI_FormatValue(std::int32_t type, const TypeRecord* valueType, std::uint64_t value) {
  switch (type) {
    case kOrtiUint8:
    case kOrtiInt8: return "0x" + Hex(value, 2);
    case kOrtiUint16:
    case kOrtiInt16: return "0x" + Hex(value, 4);
    case kOrtiUint32:
    case kOrtiInt32:
    case kOrtiAddress: return "0x" + Hex(value, 8);
    case kOrtiUint64:
    case kOrtiInt64: return "0x" + Hex(value, 16);
    case kOrtiString: return "cannot display";
    case kOrtiCType:
    case kOrtiFloat: {
      // Without a type record, four bytes are assumed. Sizes other than 1, 2 and 3 print 8 digits,
      // so of a wider value the low 32 bits are seen. Unlike the integer types, these have no 0x
      // prefix.
      const std::uint32_t size = valueType ? valueType->size : 4;
      return Hex(value, size == 1 ? 2 : size == 2 ? 4 : size == 3 ? 6 : 8);
    }
    default: break;
  }
  const OrtiItem* first = ORTI_Item(type);
  if (!first || first->kind != OrtiKind::EnumElement) return Hex(value, 8);
  // The elements of an enumeration lie one after the other; the run ends at an item of another
  // kind or at an element with an empty name. Elements that fail to evaluate are passed over, and
  // of several with the same value the first gives the name.
  for (std::int32_t i = type; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& e = ORTI_State().items[static_cast<std::size_t>(i)];
    if (e.kind != OrtiKind::EnumElement || !*e.name) break;
    std::uint64_t v = 0;
    if (ORTI_EvaluateItem(i, &v, nullptr) == 1 && v == value) return e.name;
  }
  // Enumeration bases are never enumerations themselves.
  return ORTI_FormatValue(first->link < kOrtiFirstItem ? first->link : kOrtiCType, valueType, value);
}

// Walks the same run of elements as ORTI_FormatValue but gives the index. 0 means no match; a
// start below kOrtiFirstItem also gives 0, as the loop is not entered.
std::int32_t ORTI_FindElementByValue(std::int32_t first, std::uint64_t value) {
  for (std::int32_t i = first; i >= kOrtiFirstItem && i < ORTI_ItemCount(); ++i) {
    const OrtiItem& e = ORTI_State().items[static_cast<std::size_t>(i)];
    if (e.kind != OrtiKind::EnumElement || !*e.name) break;
    std::uint64_t v = 0;
    if (ORTI_EvaluateItem(i, &v, nullptr) == 1 && v == value) return i;
  }
  return 0;
}

// Takes the first match in table order. An empty kind name accepts objects of any kind, and 0
// means not found.
std::int32_t ORTI_FindObject(std::string_view name, std::string_view kindName) {
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& o = ORTI_State().items[static_cast<std::size_t>(i)];
    if (o.kind != OrtiKind::Object || name != o.name) continue;
    if (!kindName.empty()) {
      const OrtiItem* k = ORTI_Item(o.link);
      if (!k || kindName != k->name) continue;
    }
    return i;
  }
  return 0;
}

std::int32_t ORTI_ReferencedObject(std::int32_t element) {
  OrtiItem* e = Mutable(element);
  if (!e || e->kind != OrtiKind::EnumElement) return 0;
  // The cached field has three states: 0 not looked up yet, above 0 the object's index, -1 looked
  // up without success. The -1 keeps a missing reference from searching the whole table again on
  // each call.
  if (e->referenced == 0) {
    const std::int32_t found = *e->objectRef ? ORTI_FindObject(e->objectRef, {}) : 0;
    e->referenced = found != 0 ? found : -1;
  }
  return e->referenced > 0 ? e->referenced : 0;
}

// An item that is missing or has no name is shown by its index: 0x12 becomes 00000012.
std::string ORTI_ObjectName(std::int32_t index) {
  const OrtiItem* item = ORTI_Item(index);
  if (item && *item->name) return item->name;
  return Hex(static_cast<std::uint32_t>(index), 8);
}

// ---- Answers for the task core ----------------------------------------------------------------

namespace {

// The RUNNINGTASK type when it is an enumeration, else 0.
std::int32_t RunningTaskEnum() {
  const OrtiState& s = ORTI_State();
  // A type below kOrtiFirstItem is a built-in code, so the variable then holds plain numbers and
  // there is no list of tasks to walk.
  if (!s.runningTask.known || s.runningTask.type < kOrtiFirstItem) return 0;
  const OrtiItem* e = ORTI_Item(s.runningTask.type);
  return e && e->kind == OrtiKind::EnumElement ? s.runningTask.type : 0;
}

// The attribute value of a declaration named so in an object, 0 when none.
std::int32_t AttributeOf(std::int32_t object, const char* declaration) {
  // The attribute values of an object follow it directly in the table, so the first item of
  // another kind ends the search.
  for (std::int32_t i = object + 1; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& v = ORTI_State().items[static_cast<std::size_t>(i)];
    if (v.kind != OrtiKind::AttributeValue) break;
    if (NameIs(DeclarationOf(v), declaration)) return i;
  }
  return 0;
}

}  // namespace

bool ORTI_IsActive() { return ORTI_State().active; }

std::int32_t ORTI_CurrentTaskVariable(AddressValue* address) {
  const OrtiState& s = ORTI_State();
  // The address is written only when the variable is known. The caller must test the returned size
  // before using it.
  if (!s.active || !s.runningTask.known) return 0;
  *address = {s.runningTask.address, 0x21000000u};
  return s.runningTask.size;
}

bool ORTI_ListTasks(std::vector<std::uint32_t>* magics) {
  magics->clear();
  const std::int32_t first = RunningTaskEnum();
  if (first == 0) return false;
  for (std::int32_t i = first; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& e = ORTI_State().items[static_cast<std::size_t>(i)];
    if (e.kind != OrtiKind::EnumElement || !*e.name) break;
    std::uint64_t v = 0;
    // A task whose element cannot be evaluated is left out, so the list can be shorter than the
    // enumeration or even empty while the result is still true.
    if (ORTI_EvaluateItem(i, &v, nullptr) == 1) magics->push_back(static_cast<std::uint32_t>(v));
  }
  return true;
}

std::uint32_t ORTI_FindTaskByName(std::string_view name) {
  const std::int32_t first = RunningTaskEnum();
  // 0 means that there is no enumeration. It has to be tested in the loop condition, since the
  // walk would otherwise start at item 0.
  for (std::int32_t i = first; first != 0 && i < ORTI_ItemCount(); ++i) {
    const OrtiItem& e = ORTI_State().items[static_cast<std::size_t>(i)];
    if (e.kind != OrtiKind::EnumElement || !*e.name) break;
    if (name != e.name) continue;
    std::uint64_t v = 0;
    // The first element with this name decides: if it cannot be evaluated, the search ends with
    // kOrtiOtherMagic and later elements are not tried.
    return ORTI_EvaluateItem(i, &v, nullptr) == 1 ? static_cast<std::uint32_t>(v) : kOrtiOtherMagic;
  }
  return kOrtiOtherMagic;
}

std::string ORTI_FormatTaskName(std::uint32_t magic) {
  const OrtiState& s = ORTI_State();
  if (!s.runningTask.known) return Hex(magic, 8);
  return ORTI_FormatValue(s.runningTask.type, nullptr, magic);
}

std::string ORTI_FormatServiceName(std::uint32_t value) {
  const OrtiState& s = ORTI_State();
  // The service trace variable is preferred to the current service variable. ORTI_ConfigValue uses
  // the same order for "magic_service", so that the address given there and the names formed here
  // belong to the same variable.
  const OrtiVariable& v = s.serviceTrace.known ? s.serviceTrace : s.currentService;
  if (!v.known) return Hex(value, 8);
  return ORTI_FormatValue(v.type, nullptr, value);
}

std::int64_t ORTI_ConfigValue(std::string_view name) {
  const OrtiState& s = ORTI_State();
  if (name == "magic") return s.runningTask.known ? s.runningTask.address : 0;
  if (name == "magicsize") return s.runningTask.known ? s.runningTask.size : 0;
  if (name == "magic_service") {
    if (s.serviceTrace.known) return s.serviceTrace.address;
    if (s.currentService.known) return s.currentService.address;
    return 0;
  }
  return 0;
}

bool ORTI_HasContexts() { return ORTI_State().contexts; }

int ORTI_GetTaskContext(std::uint32_t magic, std::vector<OrtiContextEntry>* entries) {
  std::vector<std::string> names;
  return ORTI_GetTaskContextNamed(magic, entries, &names);
}

// Follows a chain of links: the magic to its RUNNINGTASK element, that to the task object, its
// CONTEXT value to an element of the context enumeration, and that to the context object whose
// attributes become the entries. A break anywhere in the chain gives 0 with both lists empty.
int ORTI_GetTaskContextNamed(std::uint32_t magic, std::vector<OrtiContextEntry>* entries,
                             std::vector<std::string>* names) {
  entries->clear();
  names->clear();
  const std::int32_t first = RunningTaskEnum();
  if (!ORTI_HasContexts() || first == 0) return 0;
  const std::int32_t element = ORTI_FindElementByValue(first, magic);
  if (element == 0) return 0;
  std::int32_t task = ORTI_ReferencedObject(element);
  // An element without a usable object reference is matched by name instead: the TASK object
  // called like the element is taken.
  if (task == 0) task = ORTI_FindObject(ORTI_Item(element)->name, "TASK");
  if (task == 0) return 0;
  const std::int32_t contextValue = AttributeOf(task, "CONTEXT");
  if (contextValue == 0) return 0;
  std::uint64_t v = 0;
  if (ORTI_EvaluateItem(contextValue, &v, nullptr) != 1) return 0;
  // Goes from the attribute value to its declaration, whose link is the type. It must be an
  // enumeration in the table, since a plain number could not lead to a context object.
  const OrtiItem* decl = ORTI_Item(ORTI_Item(contextValue)->link);
  if (!decl || decl->link < kOrtiFirstItem) return 0;
  const std::int32_t contextElement = ORTI_FindElementByValue(decl->link, v);
  const std::int32_t context = contextElement ? ORTI_ReferencedObject(contextElement) : 0;
  if (context == 0) return 0;
  for (std::int32_t i = context + 1; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& a = ORTI_State().items[static_cast<std::size_t>(i)];
    if (a.kind != OrtiKind::AttributeValue) break;
    std::uint64_t value = 0;
    // A register that cannot be read is left out of both lists, which keeps entry n and name n
    // together. The count can therefore be smaller than the number of attributes.
    if (ORTI_EvaluateItem(i, &value, nullptr) != 1) continue;
    if (NameIs(DeclarationOf(a), "VALID")) {
      // VALID may stand behind other attributes, so whatever was collected before it has to be
      // dropped when it is 0. When it is not 0, it does not become an entry itself.
      if (value == 0) {
        entries->clear();
        names->clear();
        return 0;
      }
      continue;
    }
    OrtiContextEntry entry;
    entry.value = static_cast<std::uint32_t>(value);
    entries->push_back(entry);
    const OrtiItem* decl = DeclarationOf(a);
    names->push_back(decl ? decl->name : "");
  }
  return static_cast<int>(entries->size());
}

// ---- Trace -----------------------------------------------------------------------------------

int ORTI_AssembleTraceValue(std::int32_t firstRecord, const TraceRecord& first, const OrtiRecordReader& reader,
                            bool littleEndian, std::uint64_t* value) {
  *value = 0;
  const std::int32_t size = ORTI_State().runningTask.size;
  if (size <= 0) return 0;
  std::uint64_t v = 0;
  std::int32_t bytes = 0;
  TraceRecord record = first;
  // Joins the pieces of a value written in several accesses. With size 4 and two 2-byte records
  // 0x1234 and 0x5678, little endian gives 0x56781234 and big endian 0x12345678. The search gives
  // up after 64 records.
  for (int used = 1; used <= 64; ++used) {
    const std::int64_t data = ANA_RecordDataValue(record);
    const std::uint32_t width = record.width;
    // A negative data value adds no bits, but the width of its record still counts towards the
    // size.
    const auto bits = static_cast<std::uint64_t>(data < 0 ? 0 : data);
    if (littleEndian) {
      if (bytes <= 3) v |= bits << (8 * bytes);
    } else {
      if (width < 4) v <<= 8 * width;
      v |= bits;
    }
    bytes += static_cast<std::int32_t>(width);
    if (bytes >= size) {
      // Cuts off what a wider access brought along: with size 2, a single 4-byte record 0x12345678
      // leaves 0x5678.
      if (size < 4) v &= (std::uint64_t{1} << (8 * size)) - 1;
      *value = v;
      return used;
    }
    // A record without width would bring the value no nearer to its size, so it ends the attempt
    // like the end of the records does.
    if (width == 0 || !reader(firstRecord + used, &record)) return 0;
  }
  return 0;
}

// ---- Stacks ---------------------------------------------------------------------------------

void ORTI_SetPatternSetter(OrtiPatternSetter setter) { g_patternSetter = setter; }

int ORTI_ListStacks(std::vector<std::uint32_t>* indexes) {
  indexes->clear();
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& o = ORTI_State().items[static_cast<std::size_t>(i)];
    if (o.kind == OrtiKind::Object && NameIs(ORTI_Item(o.link), "STACK")) indexes->push_back(static_cast<std::uint32_t>(i));
  }
  const int count = static_cast<int>(indexes->size());
  // The end marker is added after counting, so the list is one longer than the returned count.
  indexes->push_back(kOrtiOtherMagic);
  return count;
}

void ORTI_StackBounds(std::int32_t object, OrtiStackBounds* out) {
  *out = OrtiStackBounds{};
  const OrtiItem* o = ORTI_Item(object);
  if (!o || o->kind != OrtiKind::Object) return;
  bool haveLow = false, haveSize = false, haveFill = false;
  std::uint64_t low = 0, size = 0, fill = 0;
  for (std::int32_t i = object + 1; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& a = ORTI_State().items[static_cast<std::size_t>(i)];
    if (a.kind != OrtiKind::AttributeValue) break;
    const OrtiItem* decl = DeclarationOf(a);
    const bool isLow = NameIs(decl, "STARTADDRESS") || NameIs(decl, "BASEADDRESS");
    const bool isSize = NameIs(decl, "SIZE");
    const bool isFill = NameIs(decl, "FILLPATTERN");
    // Tested before the evaluation, so that attributes of no interest here cause no target access.
    if (!isLow && !isSize && !isFill) continue;
    std::uint64_t v = 0;
    // A failed evaluation ends the scan; what was found up to there still counts. If the start
    // address or the size is then missing, no bounds are given.
    if (ORTI_EvaluateItem(i, &v, nullptr) != 1) break;
    if (isLow) {
      low = v & 0xFFFFFFFFu;
      haveLow = true;
    } else if (isSize) {
      size = v & 0xFFFFFFFFu;
      haveSize = true;
    } else {
      fill = v & 0xFFFFFFFFu;
      haveFill = true;
    }
  }
  // The output keeps its defaults here, so a caller sees kOrtiOtherMagic in place of an object
  // index when there are no bounds.
  if (!haveLow || !haveSize) return;
  out->magic = static_cast<std::uint32_t>(object);
  out->low = low;
  // The upper bound is the last byte of the stack: a start of 0x20000000 with size 0x400 ends at
  // 0x200003FF.
  out->high = low + size - 1;  // in 64 bits: no wrap
  if (haveFill && g_patternSetter) {
    // The width follows from the value, not from a declared type: 0xCC is one byte, 0xABCD two,
    // anything from 0x10000 up four. The bytes are laid out as in target memory, so 0xABCD becomes
    // CD AB on a little-endian target and AB CD on a big-endian one.
    const int width = fill < 0x100 ? 1 : fill < 0x10000 ? 2 : 4;
    std::uint8_t bytes[4];
    const bool little = EMU_IsLittleEndian() != 0;
    for (int b = 0; b < width; ++b) {
      const int shift = little ? 8 * b : 8 * (width - 1 - b);
      bytes[b] = static_cast<std::uint8_t>(fill >> shift);
    }
    g_patternSetter(bytes, width);
  }
}

// ---- Task states --------------------------------------------------------------------------------

void ORTI_BuildTaskStateTable(OrtiTaskStateTable* table) {
  *table = OrtiTaskStateTable{};
  const std::int32_t first = RunningTaskEnum();
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& o = ORTI_State().items[static_cast<std::size_t>(i)];
    if (o.kind != OrtiKind::Object || !NameIs(ORTI_Item(o.link), "TASK")) continue;
    for (std::int32_t j = i + 1; j < ORTI_ItemCount(); ++j) {
      const OrtiItem& a = ORTI_State().items[static_cast<std::size_t>(j)];
      if (a.kind != OrtiKind::AttributeValue) break;
      if (!NameIs(DeclarationOf(a), "STATE")) continue;
      // One declaration index serves the whole table, and each STATE value found sets it again.
      table->declaration = a.link;
      OrtiTaskState entry;
      AddressValue address;
      // If the STATE expression does not resolve, the entry is still added, with address 0, so the
      // task remains in the table.
      if (ORTI_ResolveLvalue(a.text, &address, &entry.size) == 1) entry.address = address.offset;
      entry.object = i;
      // Finds the task's magic through the RUNNINGTASK element that has the same name as the
      // object. The magic stays 0 when there is no such element or it cannot be evaluated.
      for (std::int32_t e = first; first != 0 && e < ORTI_ItemCount(); ++e) {
        const OrtiItem& el = ORTI_State().items[static_cast<std::size_t>(e)];
        if (el.kind != OrtiKind::EnumElement || !*el.name) break;
        if (std::strcmp(el.name, o.name) != 0) continue;
        std::uint64_t v = 0;
        if (ORTI_EvaluateItem(e, &v, nullptr) == 1) entry.magic = static_cast<std::uint32_t>(v);
        break;
      }
      table->entries.push_back(entry);
      table->hasEntries = true;
    }
  }
}

// ---- Kind windows --------------------------------------------------------------------------------

void ORTI_SetGenerationSource(OrtiGenerationSource source) { g_generationSource = source; }
void ORTI_AdvanceOwnGeneration() { ++g_ownGeneration; }

namespace {

// Attributes of a kind window's cells.
constexpr std::uint32_t kAttrHighlight = 0x0C00;
constexpr std::uint32_t kAttrError = 0x1400;

// Lives in the private storage of the window; ORTI_ShowKind asks for its size when it defines the
// window and fills it in before the first draw.
struct KindView {
  std::int32_t kind = 0;
  std::uint32_t generation = 0;
  bool stale = false;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The order of this list is the order of the window's columns. Items of other kinds between the
// declarations are passed over; the next object kind or object ends the list.
std::vector<std::int32_t> Declarations(std::int32_t kind) {
  std::vector<std::int32_t> decls;
  for (std::int32_t i = kind + 1; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& d = ORTI_State().items[static_cast<std::size_t>(i)];
    if (d.kind == OrtiKind::ObjectKind || d.kind == OrtiKind::Object) break;
    if (d.kind == OrtiKind::AttributeDecl) decls.push_back(i);
  }
  return decls;
}

std::vector<std::int32_t> ObjectsOf(std::int32_t kind) {
  std::vector<std::int32_t> objects;
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& o = ORTI_State().items[static_cast<std::size_t>(i)];
    if (o.kind == OrtiKind::Object && o.link == kind) objects.push_back(i);
  }
  return objects;
}

// The base type of a declaration: its own, or its enumeration's base.
std::int32_t BaseType(std::int32_t type) {
  // For an enumeration, the link of its first element holds the base type. An index that leads to
  // no item counts as kOrtiCType.
  if (type < kOrtiFirstItem) return type;
  const OrtiItem* e = ORTI_Item(type);
  return e ? e->link : kOrtiCType;
}

// Writes one cell: the text cut to the column.  False when the draw must
// end (a target access error was shown).
bool DrawCell(std::int32_t valueIndex, const OrtiItem& decl, int width) {
  const OrtiItem& value = ORTI_State().items[static_cast<std::size_t>(valueIndex)];
  std::string text;
  std::uint32_t attribute = kAttrPlain;
  std::string suffix;
  if (value.text[0] != '"') return true;  // bare numbers are not shown
  if (decl.link == kOrtiString) {
    text = value.text + 1;
  } else if (BaseType(decl.link) == kOrtiFloat) {
    text = "float";
  } else {
    std::uint64_t v = 0;
    const TypeRecord* type = nullptr;
    const int r = ORTI_EvaluateItem(valueIndex, &v, &type);
    // Results above 1 are target access errors: the message is shown and the draw ends, so the
    // rows behind do not run into the same error. Other failures affect this cell alone, which is
    // filled with blanks in the error attribute.
    if (r > 1) {
      EMU_ShowLastMessage();
      return false;
    }
    if (r != 1) {
      WIN_SetAttribute(kAttrError);
      WIN_PrintRepeated(' ', width);
      WIN_SetAttribute(kAttrPlain);
      return true;
    }
    // Bit 0 of the value tells entry from exit and is cleared before the name is looked up: 0x0B
    // and 0x0A both name service 0x0A, the first as entered, the second as exited.
    if (std::strcmp(decl.name, "SERVICETRACE") == 0) {
      suffix = (v & 1) ? " (entered)" : " (exited) ";
      v &= ~std::uint64_t{1};
    }
    text = ORTI_FormatValue(decl.link, type, v);
  }
  WIN_PrintFitted(text.c_str(), std::min<int>(width, static_cast<int>(text.size())));
  if (!suffix.empty() && static_cast<int>(text.size()) < width) {
    WIN_SetAttribute(kAttrHighlight);
    const int room = width - static_cast<int>(text.size());
    WIN_PrintFitted(suffix.c_str(), std::min<int>(room, static_cast<int>(suffix.size())));
  }
  WIN_SetAttribute(attribute);
  return true;
}

// Results: 0 when a cell ended the draw, 2 when more objects follow below the visible lines, else
// 1.
int DrawKind(WindowRecord& w) {
  KindView& view = w.PrivateAs<KindView>();
  // The kind is kept as a table index, which means nothing once another description is loaded. The
  // stale mark is never taken back, so such a window stays blank even if the generations should
  // match again.
  if (view.stale || view.generation != Generation() || !ORTI_Item(view.kind)) {
    view.stale = true;
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, WIN_Cursor().firstLine);
    WIN_ClearRest();
    return 1;
  }
  const OrtiItem& kind = *ORTI_Item(view.kind);
  const std::vector<std::int32_t> decls = Declarations(view.kind);
  const std::vector<std::int32_t> objects = ObjectsOf(view.kind);
  std::vector<int> starts;
  int column = 0;
  // Turns the widths into start positions: widths 9 and 11 start at 0 and 9. The entry -1 ends the
  // list, and the top bit of a width is masked off as not being part of the number.
  for (std::int32_t width : w.columns) {
    if (width == -1) break;
    starts.push_back(column);
    column += width & 0x7FFFFFFF;
  }
  // One cell less than the stored width, since the last cell of each column holds the separator.
  const auto columnWidth = [&](std::size_t n) { return (w.columns[n] & 0x7FFFFFFF) - 1; };

  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);
  WIN_ClearToEol(kAttrHeader | ' ');
  for (std::size_t n = 0; n < starts.size(); ++n) {
    WIN_GoTo(starts[n], 0);
    // Column 0 is the object's name, so column n belongs to declaration n - 1. This fits because
    // ORTI_ShowKind built the columns from the same list, and the generation check above excludes
    // a changed table.
    const std::string title = n == 0 ? Lower(kind.name) : Lower(ORTI_Item(decls[n - 1])->text);
    WIN_PrintFitted(title.c_str(), std::min<int>(columnWidth(n), static_cast<int>(title.size())));
    WIN_GoTo(starts[n] + columnWidth(n), 0);
    WIN_PutCell(kCellSeparator);
  }

  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const int first = std::max(w.geometry.scrollLine, 0);
  int line = 0;
  const std::int32_t validDecl = ORTI_FindDeclaration(view.kind, "VALID");
  for (; line < visible && first + line < static_cast<int>(objects.size()); ++line) {
    const std::int32_t object = objects[static_cast<std::size_t>(first + line)];
    WIN_GoTo(0, y0 + line);
    WIN_ClearToEol(' ');
    WIN_GoTo(0, y0 + line);
    const std::string name = ORTI_ObjectName(object);
    WIN_PrintFitted(name.c_str(), std::min<int>(columnWidth(0), static_cast<int>(name.size())));
    bool invalid = false;
    if (validDecl != 0) {
      for (std::int32_t i = object + 1; i < ORTI_ItemCount(); ++i) {
        const OrtiItem& a = ORTI_State().items[static_cast<std::size_t>(i)];
        if (a.kind != OrtiKind::AttributeValue) break;
        if (a.link != validDecl) continue;
        std::uint64_t v = 1;
        // An object counts as invalid only when VALID was evaluated and is 0. Without such an
        // attribute, or when it cannot be read, the row is drawn as usual.
        invalid = ORTI_EvaluateItem(i, &v, nullptr) == 1 && v == 0;
        break;
      }
    }
    for (std::size_t n = 1; n < starts.size(); ++n) {
      WIN_GoTo(starts[n], y0 + line);
      if (invalid) {
        if (n == 1) {
          WIN_SetAttribute(kAttrHighlight);
          WIN_PrintFitted("(invalid)", std::min(columnWidth(n), 9));
          WIN_SetAttribute(kAttrPlain);
        }
      } else {
        // Values are matched to columns by their declaration and not by position, so an object
        // that lacks an attribute just has an empty cell there.
        for (std::int32_t i = object + 1; i < ORTI_ItemCount(); ++i) {
          const OrtiItem& a = ORTI_State().items[static_cast<std::size_t>(i)];
          if (a.kind != OrtiKind::AttributeValue) break;
          if (a.link != decls[n - 1]) continue;
          if (!DrawCell(i, *ORTI_Item(decls[n - 1]), columnWidth(n))) return 0;
          break;
        }
      }
    }
    for (std::size_t n = 0; n < starts.size(); ++n) {
      WIN_GoTo(starts[n] + columnWidth(n), y0 + line);
      WIN_PutCell(kCellSeparator);
    }
  }
  WIN_GoTo(0, y0 + line);
  WIN_DrawColumnSeparators();
  w.contentHeight = static_cast<std::int32_t>(objects.size());
  // Compares what is left from the first shown line on with the room: 30 objects scrolled by 5
  // leave 25, which is more than 20 lines and gives 2.
  return static_cast<int>(objects.size()) - first > visible ? 2 : 1;
}

}  // namespace

int ORTI_CmdShowKind(std::uintptr_t value) {
  CBF_EndOfArgs();
  ORTI_ShowKind(static_cast<std::int32_t>(value));
  return 1;
}

int ORTI_ShowKind(std::int32_t kind) {
  const OrtiItem* k = ORTI_Item(kind);
  // An index that is no object kind opens no window, yet the result is 1 as in every other case.
  if (!k || k->kind != OrtiKind::ObjectKind) return 1;
  const std::vector<std::int32_t> decls = Declarations(kind);
  const std::vector<std::int32_t> objects = ObjectsOf(kind);
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 2, 0, 1, sizeof(KindView));
  if (!w) return 1;
  w->draw = &DrawKind;
  KindView& view = w->PrivateAs<KindView>();
  view.kind = kind;
  // Ties the window to the description loaded now; DrawKind blanks it as soon as the generation
  // differs.
  view.generation = Generation();
  w->columns.clear();
  // The extra cell is for the separator, which DrawKind takes off again when it computes the
  // usable width.
  std::int32_t total = static_cast<std::int32_t>(k->width) + 1;
  w->columns.push_back(total);
  for (const std::int32_t d : decls) {
    std::int32_t width = static_cast<std::int32_t>(ORTI_Item(d)->width) + 1;
    // Room for the " (entered)" or " (exited) " behind a service.
    if (std::strcmp(ORTI_Item(d)->name, "SERVICETRACE") == 0) width += 10;
    w->columns.push_back(width);
    total += width;
  }
  // DrawKind stops at this end mark; it must come after the last real width and is not part of the
  // total.
  w->columns.push_back(-1);
  w->contentWidth = total;
  w->contentHeight = static_cast<std::int32_t>(objects.size());
  WIN_Open();
  return 1;
}
