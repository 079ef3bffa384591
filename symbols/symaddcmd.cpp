// The sYmbol.AddInfo commands (additional information that changes how
// variables, types and members are shown), their list window, the
// LOADASAP2 row and the script function Y.EXIT.
#include "symbols/symaddcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/softfloat.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emuaddr.h"
#include "emu/emustep.h"
#include "symbols/load.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"
#include "symbols/symwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kScopeVariable = kAddInfoAttachSymbol;
// Types and their members share the attachment of the type's name; a
// member record carries the member name as its text.
constexpr std::uint32_t kScopeType = kAddInfoAttachType;

enum Format : std::uint32_t { kZString = 1, kNString = 2, kMostDerived = 3, kDescriptor = 4, kScaled = 5, kJString = 6 };

constexpr int kNameMax = 255;
constexpr std::uint32_t kAddressType = 32;

std::string QuotedWord(const char* label) {
  CBF_QuotedWordArg(label, kNameMax | kCbfWordRequired, nullptr);
  return CBF_KeywordBuffer();
}

// A word of text (a type name, a unit): a quoted string or a word.
bool OptionalText(const char* label, std::string* out) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return false;
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (*text == '"') {
    if (CBF_TypedValueArg(kParString, label) != static_cast<int>(kParString)) return false;
    *out = PAR_Result().S();
    return true;
  }
  CBF_QuotedWordArg(label, kNameMax, nullptr);
  *out = CBF_KeywordBuffer();
  return !out->empty();
}

void StoreFloat(std::uint32_t* w, const SoftFloat& f) { SYM_StoreScalingFloat(w, f); }

SoftFloat LoadFloat(const std::uint32_t* w, SoftFloat otherwise) {
  if (!w[0] && !w[1] && !w[2]) return otherwise;
  SoftFloat f;
  f.mantLow = w[0];
  f.mantHigh = w[1];
  f.exponent = static_cast<std::int16_t>(w[2] & 0xFFFF);
  f.sign = static_cast<std::uint8_t>(w[2] >> 16);
  f.cls = static_cast<std::int8_t>(w[2] >> 24);
  return f;
}

// An optional number, floating or integer.
bool OptionalFloat(const char* label, SoftFloat* out) {
  const int type = CBF_TypedValueArg(kParFloat | kParIntKinds, label);
  if (type == static_cast<int>(kParEmpty)) return false;
  if (type == static_cast<int>(kParFloat)) {
    *out = CBF_ArgResult().floatValue;
  } else {
    const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
    *out = v < 0 ? MATH_FloatNegate(MATH_UInt64ToFloat(static_cast<std::uint64_t>(-v)))
                 : MATH_UInt64ToFloat(static_cast<std::uint64_t>(v));
  }
  return true;
}

struct Scaling {
  bool reverse = false;
  SoftFloat factor = MATH_IntToFloat(1);
  SoftFloat offset{};
  std::string unit;
};

Scaling ScalingArguments(bool reverse) {
  Scaling s;
  s.reverse = reverse;
  if (OptionalFloat(" <factor> ", &s.factor))
    if (OptionalFloat(" <offset> ", &s.offset)) OptionalText(" <unit> ", &s.unit);
  CBF_EndOfArgs();
  return s;
}

// A bitmask argument keeps its value and care mask; another value keeps
// the value with mask 0.
struct Mask {
  bool given = false;
  bool bitmask = false;
  std::uint32_t value = 0;
  std::uint32_t dontCare = 0;
};

Mask MaskArgument(const char* label) {
  Mask m;
  const int type = CBF_TypedValueArg(kParBitmask | kParIntKinds, label);
  if (type == static_cast<int>(kParEmpty)) return m;
  m.given = true;
  m.value = static_cast<std::uint32_t>(CBF_ArgResult().value);
  if (type == static_cast<int>(kParBitmask)) {
    m.bitmask = true;
    m.dontCare = static_cast<std::uint32_t>(CBF_ArgResult().mask);
  }
  return m;
}

AddInfoEntry* Append(std::uint32_t kind, const std::string& name, const std::string* member) {
  AddInfoEntry* e = SYM_AppendAddInfo(kind, name.c_str(), member ? member->c_str() : nullptr);
  if (!e) LOAD_OutOfMemory();
  return e;
}

void Finish() {
  SYM_RebuildAddInfoIndex();
  SYM_InvalidateCaches();
}

CommandEntry g_typeFormats[] = {
    {kCmdSubCommand, "ZSTRING", nullptr, " ZSTRING ", kZString, nullptr, nullptr},
    {kCmdSubCommand, "NSTRING", nullptr, " NSTRING ", kNString, nullptr, nullptr},
    {kCmdSubCommand, "JSTRING", nullptr, " JSTRING ", kJString, nullptr, nullptr},
    {kCmdSubCommand, "MD", "MOSTDERIVED", "MostDerived", kMostDerived, nullptr, nullptr},
    {kCmdSubCommand, "DESCRIPTOR", nullptr, "DESCRIPTOR", kDescriptor, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Scaled carries 5, RScaled 5 with the reverse bit 0x100.
CommandEntry g_valueFormats[] = {
    {kCmdSubCommand, "ZSTRING", nullptr, " ZSTRING ", kZString, nullptr, nullptr},
    {kCmdSubCommand, "MD", "MOSTDERIVED", "MostDerived", kMostDerived, nullptr, nullptr},
    {kCmdSubCommand, "S", "SCALED", " Scaled  ", kScaled, nullptr, nullptr},
    {kCmdSubCommand, "RS", "RSCALED", " RScaled ", kScaled | 0x100, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_addressFormats[] = {
    {kCmdSubCommand, "S", "SCALED", " Scaled  ", kScaled, nullptr, nullptr},
    {kCmdSubCommand, "RS", "RSCALED", " RScaled ", kScaled | 0x100, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::uint32_t FormatKeyword(CommandEntry* table) {
  if (!CBF_TryKeyword(table)) CBF_Error("##cbf_invcomm");
  return static_cast<std::uint32_t>(CBF_FoundEntry()->value);
}

// Reads the format's arguments and appends the record.
void AppendFormat(std::uint32_t scope, std::uint32_t format, const std::string& name, const std::string* member) {
  const std::uint32_t code = format & 0xFF;
  if (code == kZString || code == kJString) {
    CBF_EndOfArgs();
    if (CBF_Executing()) Append(scope | code, name, member);
  } else if (code == kNString) {
    const Mask m = MaskArgument(" <mask> ");
    CBF_EndOfArgs();
    if (!CBF_Executing()) return;
    AddInfoEntry* e = Append(scope | code, name, member);
    e->values[0] = !m.given ? 0xFFFFFFFFu : m.bitmask ? ~m.dontCare : m.value;
    e->values[1] = m.bitmask ? m.value : 0;
  } else if (code == kMostDerived) {
    std::string first, second;
    if (!OptionalText(" <type> ", &first)) CBF_Error("##cbf_morearg");
    OptionalText(" <type> ", &second);
    CBF_EndOfArgs();
    if (!CBF_Executing()) return;
    AddInfoEntry* e = Append(scope | code, name, member);
    e->secondName = first;
    if (!second.empty()) e->secondText = second;
  } else if (code == kDescriptor) {
    const Mask m = MaskArgument(" <value> ");
    if (!m.given) CBF_Error("##cbf_morearg");
    std::string first, second;
    if (!OptionalText(" <text> ", &first)) CBF_Error("##cbf_morearg");
    OptionalText(" <text> ", &second);
    CBF_EndOfArgs();
    if (!CBF_Executing()) return;
    AddInfoEntry* e = Append(scope | code, name, member);
    e->values[0] = m.dontCare;
    e->values[1] = m.value & ~m.dontCare;
    e->secondName = first;
    if (!second.empty()) e->secondText = second;
  } else {
    const Scaling s = ScalingArguments((format & 0x100) != 0);
    if (!CBF_Executing()) return;
    AddInfoEntry* e = Append(scope | code, name, member);
    e->values[2] = s.reverse ? 1 : 0;
    StoreFloat(&e->values[3], s.factor);
    StoreFloat(&e->values[6], s.offset);
    if (!s.unit.empty()) e->secondName = s.unit;
  }
  if (CBF_Executing()) Finish();
}

int CmdType(std::uintptr_t) {
  const std::string name = QuotedWord(" <type> ");
  AppendFormat(kScopeType, FormatKeyword(g_typeFormats), name, nullptr);
  return 1;
}

int CmdMember(std::uintptr_t) {
  const std::string name = QuotedWord(" <type> ");
  const std::string member = QuotedWord(" <member> ");
  AppendFormat(kScopeType, FormatKeyword(g_valueFormats), name, &member);
  return 1;
}

// A variable's name must name a variable of the loaded programs; a pattern
// ("?") is taken as it is.
bool NamesVariable(const std::string& name) {
  if (name.find('?') != std::string::npos) return true;
  for (const SymbolRecord* s = SYM_FindFirstByName(name.c_str(), false); s; s = SYM_FindNextByName(name.c_str(), false))
    if (s->kind == kSymKindVariable && std::string_view(s->name, s->nameLength) == name) return true;
  return false;
}

int CmdVar(std::uintptr_t) {
  const std::size_t at = CBF_ParseCursor();
  const std::string name = QuotedWord(" <var> ");
  if (CBF_Executing() && !NamesVariable(name)) {
    CBF_SetParseCursor(at);
    WIN_SetMessageArg(0, name);
    CBF_Error("##sym_notfnd");
  }
  AppendFormat(kScopeVariable, FormatKeyword(g_valueFormats), name, nullptr);
  return 1;
}

int CmdAddress(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0x300 | kAdrEmpty);
  if (kind == static_cast<int>(kParEmpty)) {
    CBF_EndOfArgs();
    return 1;
  }
  const AddressValue start = EMU_ResultAddress(0);
  const std::uint32_t end = kind == static_cast<int>(kParAddressRange) ? EMU_ResultAddress(1).offset : start.offset - 1;
  const std::uint32_t format = FormatKeyword(g_addressFormats);
  const Scaling s = ScalingArguments((format & 0x100) != 0);
  if (!CBF_Executing()) return 1;
  ScalingRecord* r = SYM_NewScaling(kScaled, start, end);
  r->callerB[3] = s.reverse ? 1 : 0;
  StoreFloat(&r->callerB[4], s.factor);
  StoreFloat(&r->callerB[7], s.offset);
  Finish();
  return 1;
}

int CmdDelete(std::uintptr_t) {
  const std::string name = QuotedWord(" <name> ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_DeleteAddInfo(name.c_str());
  Finish();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_ResetAddInfo();
  Finish();
  return 1;
}

// Adds the scalings of an ASAP2 description to the memory of the loaded
// program.
int CmdLoadAsap2(std::uintptr_t) {
  CBF_QuotedWordArg(" <file> ", 4095 | kCbfWordRequired, nullptr);
  const std::string path = CBF_KeywordBuffer();
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_LoadAsap2(path.c_str());
  return 1;
}

std::string FloatText(const SoftFloat& f) {
  char b[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloat(b, f, 15, 0);
  std::string t(b, static_cast<std::size_t>(std::max(n, 0)));
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

std::string HexMask(std::uint32_t value, std::uint32_t mask) {
  char b[40];
  std::snprintf(b, sizeof b, "0x%X 0x%X", value, mask);
  return b;
}

std::string ScalingText(const std::uint32_t* factorWords, const std::uint32_t* offsetWords, const std::string* unit) {
  const SoftFloat one = MATH_IntToFloat(1);
  const SoftFloat factor = LoadFloat(factorWords, one);
  const SoftFloat offset = LoadFloat(offsetWords, SoftFloat{});
  std::string t = "Scaled ";
  if (!MATH_FloatEqual(factor, one)) t += "*" + FloatText(factor) + " ";
  if (!MATH_FloatIsZero(offset)) t += (offset.sign ? "" : "+") + FloatText(offset) + " ";
  if (unit && !unit->empty()) t += "\"" + *unit + "\"";
  return t;
}

}  // namespace

std::string SYM_AddInfoFormatText(const AddInfoEntry& e) {
  const std::string none;
  switch (e.kindWord & 0xFF) {
    case kZString:
      return "ZSTRING";
    case kNString:
      return e.values[0] == 0xFFFFFFFFu ? "NSTRING" : "NSTRING " + HexMask(e.values[1], e.values[0]);
    case kMostDerived:
      return "MostDerived = " + e.secondName.value_or(none) + (e.secondText ? " " + *e.secondText : none);
    case kDescriptor:
      return "DESCRIPTOR " + HexMask(e.values[1], e.values[0]) + " = " + e.secondName.value_or(none) +
             (e.secondText ? " " + *e.secondText : none);
    case kScaled:
      return ScalingText(&e.values[3], &e.values[6], e.secondName ? &*e.secondName : nullptr);
    case kJString:
      return "JSTRING";
    default:
      return none;
  }
}

std::vector<std::string> SYM_AddInfoListRows() {
  std::vector<std::string> rows;
  for (const AddInfoEntry* e : SYM_AddInfoIndex()) {
    std::string name = *e->name;
    std::string member = e->text ? *e->text : (e->kindWord & kScopeVariable) ? "(variable)" : "(type)";
    name.resize(std::max<std::size_t>(name.size() + 1, 24), ' ');
    member.resize(std::max<std::size_t>(member.size() + 1, 16), ' ');
    rows.push_back(name + member + SYM_AddInfoFormatText(*e));
  }
  for (const ScalingRecord* r = SYM_FirstScaling(); r; r = r->next) {
    char b[64];
    const AddressValue start{r->start, r->access};
    const AddressValue end{r->end < r->start ? r->start : r->end, r->access};
    const int n = r->end < r->start ? EMU_FormatAddress(b, &start) : EMU_FormatAddressRange(b, &start, &end);
    std::string name(b, static_cast<std::size_t>(std::max(n, 0)));
    name.resize(std::max<std::size_t>(name.size() + 1, 24), ' ');
    rows.push_back(name + std::string(16, ' ') +
                   ScalingText(&r->callerB[4], &r->callerB[7], r->text ? &*r->text : nullptr));
  }
  return rows;
}

namespace {

int DrawList(WindowRecord& w) {
  const std::vector<std::string> rows = SYM_AddInfoListRows();
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("name/address            member          info");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  const int count = static_cast<int>(rows.size());
  for (int i = y0; i <= y1; ++i) {
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (i < count) WIN_PutTextView(rows[static_cast<std::size_t>(i)]);
    WIN_ClearToEol(' ');
  }
  w.contentHeight = std::max(count, 1);
  return y1 >= count - 1 ? 1 : 2;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->contentWidth = 80;
  w->contentHeight = std::max(static_cast<int>(SYM_AddInfoListRows().size()), 1);
  WIN_Open();
  return 1;
}

CommandEntry g_addInfoTable[] = {
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:y.ai.list"},
    {kCmdSubCommand, "T", "TYPE", "  Type   ", 0, &CmdType, "emu:y.ai.type"},
    {kCmdSubCommand, "M", "MEMBER", " Member  ", 0, &CmdMember, "emu:y.ai.member"},
    {kCmdSubCommand, "V", "VAR", "   Var   ", 0, &CmdVar, "emu:y.ai.var"},
    {kCmdSubCommand, "A", "ADDRESS", " Address ", 0, &CmdAddress, "emu:y.ai.address"},
    {kCmdSubCommand, "LOADASAP2", nullptr, "LOADASAP2", 0, &CmdLoadAsap2, "emu:y.ai.loadasap2"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:y.ai.delete"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:y.ai.reset"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry SYM_AddInfoCommandRows[] = {
    {kCmdGroup, "AI", "ADDINFO", " AddInfo ", CBF_TableValue(g_addInfoTable), &CBF_SubCommand, "emu:y.ai."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SYM_ExitAddressFunction(void* result, const void* const* args) {
  const std::string path = ZevRawName(ZevArgText(args, 0));
  const SymbolRecord* f = SYM_ResolveSymbolPath(path.c_str());
  if (!f) PAR_FunctionValueError(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd");
  if (f->kind != kSymKindFunction) PAR_FunctionValueError("##sym_nolvalue");
  if (EMU_FunctionReturnPoint(f) != static_cast<int>(kReturnsKnown)) PAR_FunctionValueError("##sym_nolvalue");
  const ReturnPoint* r = SYM_ReturnPoints(f);
  if (!r || r->next) PAR_FunctionValueError("##sym_nolvalue");
  ParAddress a;
  a.type = kAddressType;
  a.offset = r->address;
  a.access = f->access;
  PAR_WriteAdr(result, a);
}
