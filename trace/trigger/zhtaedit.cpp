// The program editor of timing programs: the two "TIMING" descriptors (one
// per target) with their softkeys, the check passes that run the grammar
// over the text being typed, the compile callbacks and the opening of the
// editor for the integrator.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "tools/edit.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

constexpr std::uint32_t kEditorMode = 0x50f;          // file kind 15 (".tap")
constexpr std::uint32_t kEditorModeWithFile = 0x70f;  // the editor opens the program file

// The help keys of the softkeys, each beginning with the program-name
// prefix of a target; before every editor pass they are rewritten to the
// current target's prefix (both prefixes have 9 characters).
constexpr std::size_t kPrefixLength = 9;
constexpr const char* kZhPrefix = "__ZH_PRG_";
constexpr const char* kHvPrefix = "__HV_PRG_";
char g_help[][32] = {
    "__ZH_PRG_Startlevel", "__ZH_PRG_Label", "__ZH_PRG__ADDRESS", "__ZH_PRG__EVENTCOUNTER",
    "__ZH_PRG__EXTERNSYNCCOUNTER", "__ZH_PRG__FLAGS", "__ZH_PRG__SELECTOR", "__ZH_PRG__TIMECOUNTER",
    "__ZH_PRG__DATA", "__ZH_PRG__B", "__ZH_PRG__BREAK", "__ZH_PRG__CONT", "__ZH_PRG__C", "__ZH_PRG__F",
    "__ZH_PRG__GOTO", "__ZH_PRG__O", "__ZH_PRG__S", "__ZH_PRG__T", "__ZH_PRG_If", "__ZH_PRG_Conditions",
    "__ZH_PRG_Other_Events", "__ZH_PRG_Channels_X", "__ZH_PRG_Channels_S", "__ZH_PRG_Channels_W",
    "__ZH_PRG_Mode_DF", "__ZH_PRG_Mode_DS", "__ZH_PRG_Mode_DT", "__ZH_PRG_Mode_FG", "__ZH_PRG_Mode_GF",
    "__ZH_PRG_Mode_GT", "__ZH_PRG_Mode_S", "__ZH_PRG_Mode_TF", "__ZH_PRG_Mode_TG", "__HV_PRG__ADDRESS",
    "__HV_PRG_Channels_I", "__HV_PRG__SELECTORRANGE", "__HV_PRG_Mode_DOUBLE", "__HV_PRG_Mode_EDGE",
    "__HV_PRG_Mode_HH", "__HV_PRG_Mode_HL", "__HV_PRG_Mode_HX", "__HV_PRG_Mode_LH", "__HV_PRG_Mode_LL",
    "__HV_PRG_Mode_LX", "__HV_PRG_Mode_XH", "__HV_PRG_Mode_XL", "__HV_PRG_Mode_XX",
};

// The help key that names the topic (by its text after the prefix).
const char* Help(const char* topic) {
  for (char* key : g_help)
    if (std::strcmp(key + kPrefixLength, topic) == 0) return key;
  return nullptr;
}

// The table of the help keys: one row per key.
std::vector<CommandEntry>& HelpTable() {
  static std::vector<CommandEntry> table;
  if (!table.empty()) return table;
  for (char* key : g_help) table.push_back({kCmdCommand, nullptr, nullptr, key + kPrefixLength, 0, nullptr, key});
  table.push_back({0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  return table;
}

constexpr std::uint32_t kKey = kCmdKeyword;     // a word of the language
constexpr std::uint32_t kDotted = kCmdGroup;    // a word that continues with "." and an operation
constexpr std::uint32_t kFolder = kCmdNested;   // a group of further rows
constexpr std::uint32_t kPlace = kCmdTextItem;  // what the user writes there
#define ZHTA_END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
#define ZHTA_KEY(word, label, help) {kKey, word, word, label, 0, nullptr, help}

CommandEntry g_declarations[] = {
    ZHTA_KEY("ADDRESS", "ADDRESS", Help("_ADDRESS")),
    ZHTA_KEY("EVCNT", "EVCNT", Help("_EVENTCOUNTER")),
    ZHTA_KEY("EXSYCNT", "EXSYCNT", Help("_EXTERNSYNCCOUNTER")),
    ZHTA_KEY("FLAGS", "FLAGS", Help("_FLAGS")),
    ZHTA_KEY("SELECTOR", "SELECTOR", Help("_SELECTOR")),
    ZHTA_KEY("SELECTORRANGE", "SELECTORRANGE", Help("_SELECTORRANGE")),
    ZHTA_KEY("TICNT", "TICNT", Help("_TIMECOUNTER")),
    ZHTA_END,
};

#define ZHTA_COMMAND_ROWS                                                       \
  {kDotted, "BREAK", "BREAK", "BREAK.", 0, nullptr, Help("_BREAK")},            \
  {kDotted, "B", "BUS", "Bus.", 0, nullptr, Help("_B")},                        \
  {kKey, "CONT", "CONTINUE", "CONTinue", 0, nullptr, Help("_CONT")},            \
  {kDotted, "C", "COUNTER", "Counter.", 0, nullptr, Help("_C")},                \
  {kDotted, "F", "FLAG", "Flag.", 0, nullptr, Help("_F")},                      \
  {kKey, "GOTO", "GOTO", "GOTO", 0, nullptr, Help("_GOTO")},                    \
  {kDotted, "O", "OUT", "OUT.", 0, nullptr, Help("_O")},                        \
  {kDotted, "S", "SAMPLE", "Sample.", 0, nullptr, Help("_S")},                  \
  {kDotted, "T", "TRIGGER", "Trigger.", 0, nullptr, Help("_T")}

CommandEntry g_commands[] = {ZHTA_COMMAND_ROWS, ZHTA_END};

CommandEntry g_afterCommand[] = {
    ZHTA_KEY("IF", "IF", Help("If")),
    {kPlace, nullptr, nullptr, "<return> ", 0, nullptr, nullptr},
    {kPlace, nullptr, nullptr, " <komma> ", 0, nullptr, nullptr},
    ZHTA_COMMAND_ROWS,
    ZHTA_END,
};

CommandEntry g_labels[] = {
    {kPlace, nullptr, nullptr, "<name>", 0, nullptr, Help("Label")},
    ZHTA_KEY("START", "START", Help("Startlevel")),
    ZHTA_END,
};

CommandEntry g_levels[] = {
    {kFolder, nullptr, nullptr, "  label  ", CBF_TableValue(g_labels), nullptr, Help("Label")},
    {kFolder, nullptr, nullptr, "  instr  ", CBF_TableValue(g_commands), nullptr, nullptr},
    ZHTA_END,
};

// The top table: the groups of declarations, global and level instructions.
CommandEntry g_top[] = {
    {kFolder, nullptr, nullptr, "  decl   ", CBF_TableValue(g_declarations), nullptr, Help("_DATA")},
    {kFolder, nullptr, nullptr, "glob inst", CBF_TableValue(g_commands), nullptr, Help("Conditions")},
    {kFolder, nullptr, nullptr, "loc instr", CBF_TableValue(g_levels), nullptr, Help("Label")},
    ZHTA_END,
};

// The operations of the commands.
CommandEntry g_trigger[] = {ZHTA_KEY("A", "A", Help("_T")), ZHTA_KEY("PATTERN", "PATTERN", Help("_T")),
                            ZHTA_KEY("TORVIX", "TORVIX", Help("_T")), ZHTA_KEY("PULSE", "PULSE", Help("_T")),
                            ZHTA_KEY("TRCNT", "TRCNT", Help("_T")), ZHTA_END};
CommandEntry g_sample[] = {ZHTA_KEY("ENABLE", "ENABLE", Help("_S")), ZHTA_KEY("OFF", "OFF", Help("_S")),
                           ZHTA_KEY("ON", "ON", Help("_S")), ZHTA_END};
CommandEntry g_out[] = {ZHTA_KEY("A", "A", Help("_O")), ZHTA_KEY("B", "B", Help("_O")),
                        ZHTA_KEY("C", "C", Help("_O")), ZHTA_KEY("D", "D", Help("_O")), ZHTA_END};
CommandEntry g_bus[] = {ZHTA_KEY("A", "A", Help("_B")), ZHTA_END};
CommandEntry g_break[] = {ZHTA_KEY("TRACE", "TRACE", Help("_BREAK")), ZHTA_END};
CommandEntry g_flag[] = {ZHTA_KEY("FALSE", "FALSE", Help("_F")), ZHTA_KEY("OFF", "OFF", Help("_F")),
                         ZHTA_KEY("ON", "ON", Help("_F")), ZHTA_KEY("TOGGLE", "TOGGLE", Help("_F")),
                         ZHTA_KEY("TRUE", "TRUE", Help("_F")), ZHTA_END};
CommandEntry g_counter[] = {ZHTA_KEY("ENABLE", "ENABLE", Help("_C")), ZHTA_KEY("INCREMENT", "INCREMENT", Help("_C")),
                            ZHTA_KEY("OFF", "OFF", Help("_C")), ZHTA_KEY("ON", "ON", Help("_C")),
                            ZHTA_KEY("RESTART", "RESTART", Help("_C")), ZHTA_END};

// The macro names of a condition (those that begin with "_" locked unless
// debug mode is on).
CommandEntry* MacroTable() {
  static std::vector<CommandEntry> table;
  if (table.empty()) {
    const TriggerLanguage& l = ZHTA_Language();
    for (const TriggerPredefined& m : l.predefined)
      table.push_back({kKey, m.name, m.name, m.label, 0, nullptr, Help("Other_Events")});
    table.push_back(ZHTA_END);
  }
  return table.data();
}

CommandEntry g_breaks[] = {ZHTA_KEY("AB", "AlphaBreak", Help("Other_Events")),
                           ZHTA_KEY("BB", "BetaBreak", Help("Other_Events")),
                           ZHTA_KEY("CB", "CharlyBreak", Help("Other_Events")),
                           ZHTA_KEY("DB", "DeltaBreak", Help("Other_Events")),
                           ZHTA_KEY("EB", "EchoBreak", Help("Other_Events")), ZHTA_END};

CommandEntry g_operators[] = {ZHTA_KEY("!", "!", Help("Conditions")), ZHTA_KEY("(", "(", Help("Conditions")),
                              ZHTA_KEY("N:", "N:", Help("Conditions")), ZHTA_END};

CommandEntry g_condition[] = {
    {kFolder, nullptr, nullptr, "operator", CBF_TableValue(g_operators), nullptr, Help("Conditions")},
    {kPlace, nullptr, nullptr, "usernames", 0, nullptr, Help("Conditions")},
    {kFolder, nullptr, nullptr, " general ", 0, nullptr, Help("Other_Events")},
    {kFolder, nullptr, nullptr, "intertrigger", CBF_TableValue(g_breaks), nullptr, Help("Other_Events")},
    ZHTA_END,
};
constexpr std::size_t kConditionMacros = 2;

CommandEntry g_afterOperand[] = {
    ZHTA_KEY("&&", "&&", Help("Conditions")), ZHTA_KEY("^^", "^^", Help("Conditions")),
    ZHTA_KEY("||", "||", Help("Conditions")), ZHTA_KEY(")", ")", Help("Conditions")),
    ZHTA_KEY(":A:", ":A:", Help("Conditions")), ZHTA_KEY(":X:", ":X:", Help("Conditions")),
    ZHTA_KEY(":O:", ":O:", Help("Conditions")), {kPlace, nullptr, nullptr, "<return> ", 0, nullptr, nullptr},
    ZHTA_END,
};

#define ZHTA_MODE(word) {kKey, word, word, word, 0, nullptr, Help("Mode_" word)}
CommandEntry g_probeModes[] = {ZHTA_MODE("DF"), ZHTA_MODE("DS"), ZHTA_MODE("DT"), ZHTA_MODE("FG"), ZHTA_MODE("GF"),
                               ZHTA_MODE("GT"), ZHTA_MODE("S"),  ZHTA_MODE("TF"), ZHTA_MODE("TG"), ZHTA_END};
CommandEntry g_levelsEdges[] = {
    ZHTA_MODE("DOUBLE"), ZHTA_MODE("EDGE"), ZHTA_MODE("HH"), ZHTA_MODE("HL"), ZHTA_MODE("HX"), ZHTA_MODE("LH"),
    ZHTA_MODE("LL"),     ZHTA_MODE("LX"),   ZHTA_MODE("XH"), ZHTA_MODE("XL"), ZHTA_MODE("XX"), ZHTA_END};

CommandEntry g_inputKinds[] = {
    {kDotted, "X", "EXT", " eXt ", 0, nullptr, Help("Channels_X")},
    {kDotted, "G", "GROUP", " Group ", 0, nullptr, nullptr},
    {kDotted, "I", "INTEGRATOR", "Integrator", 0, nullptr, Help("Channels_I")},
    {kDotted, "S", "SOC", " Soc ", 0, nullptr, Help("Channels_S")},
    {kDotted, "W", "WORD", " Word ", 0, nullptr, Help("Channels_W")},
    ZHTA_END,
};

CommandEntry g_name[] = {{kPlace, nullptr, nullptr, "<name>", 0, nullptr, nullptr}, ZHTA_END};
CommandEntry g_value[] = {{kPlace, nullptr, nullptr, "<integer>", 0, nullptr, nullptr},
                          {kPlace, nullptr, nullptr, " <range> ", 0, nullptr, nullptr}, ZHTA_END};
CommandEntry g_address[] = {{kPlace, nullptr, nullptr, "<address>", 0, nullptr, nullptr},
                            {kPlace, nullptr, nullptr, "<adrange>", 0, nullptr, nullptr},
                            {kPlace, nullptr, nullptr, "<options>", 0, nullptr, nullptr}, ZHTA_END};
CommandEntry g_comment[] = {{kPlace, nullptr, nullptr, " comment ", 0, nullptr, nullptr}, ZHTA_END};

// The rows of what is read but never offered: the blank and the comma
// between words, the start of a condition, and the "/" of a comment or of
// the options of an address.
constexpr std::size_t kFixedBlank = 0, kFixedComma = 1, kFixedCondition = 2, kFixedSlash = 3;
CommandEntry g_fixed[] = {
    {kPlace | kCmdHidden, nullptr, nullptr, " <space> ", 0, nullptr, nullptr},
    {kKey | kCmdHidden, ",", ",", " <komma> ", 0, nullptr, nullptr},
    {kPlace | kCmdHidden, nullptr, nullptr, " <cond> ", 0, nullptr, Help("If")},
    {kKey | kCmdHidden, "/", "/", "    /    ", 0, nullptr, nullptr},
    ZHTA_END,
};

// The module's names of the input kind read last (its row's list).
CommandEntry* g_lines = g_name;

ZhtaKeys g_expected = ZhtaKeys::Top;

int HvCompile(const char* name);
int ZhCompile(const char* name);

FileKind g_kinds[2] = {
    {"TIMING", kEditorMode, g_top, &ZHTA_ZH_EditorCheck, &ZHTA_ZH_EditorCheckLine, &ZhCompile, nullptr, nullptr},
    {"TIMING", kEditorMode, g_top, &ZHTA_HV_EditorCheck, &ZHTA_HV_EditorCheckLine, &HvCompile, nullptr, nullptr},
};

// The text of the program editor (when it is the current window) becomes
// the parse text of the compile.
int FromEditor(const char* name, int (*compile)(const char*)) {
  static int (*s_compile)(const char*) = nullptr;
  s_compile = compile;
  std::string text, file;
  if (EDIT_GetWindowText(nullptr, text, file)) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return FILE_LoadText(file.c_str(), text, [](const char* n) { return s_compile(n); });
  }
  return compile(name);
}

int HvCompile(const char* name) { return FromEditor(name, &ZHTA_HV_EditorCompile); }
int ZhCompile(const char* name) { return FromEditor(name, &ZHTA_ZH_EditorCompile); }

// The rows the target cannot use are locked.
void LockRows() {
  ZhtaState& s = ZHTA_State();
  const bool hv = s.integrator;
  CBF_LockKeyword(g_declarations, "ADDRESS", !hv || s.missingComparators ? 1 : 0);
  CBF_LockKeyword(g_declarations, "SELECTORRANGE", hv ? 0 : 1);
}

// The module's name lists on the input kinds, the rows the target has no
// inputs for locked, and the macro names (those that begin with "_" only
// in debug mode).
void ZHTA_Generate_Softkeys() {
  const bool hv = ZHTA_State().integrator;
  const ZhExternalFunctionTable& zh = ZHTA_ZhTable();
  const HvExternalFunctionTable& hvt = ZHTA_HvTable();
  if (hv) {
    if (hvt.prepareNameLookup) hvt.prepareNameLookup();
  } else if (zh.prepareConditionLookup) {
    zh.prepareConditionLookup();
  }
  struct Row {
    const char* name;
    const CommandEntry* list;
    bool usable;
  };
  const Row rows[] = {
      {"EXT", zh.softkeyLists[0], !hv},
      {"GROUP", nullptr, false},
      {"INTEGRATOR", hvt.softkeyLists[0], hv},
      {"SOC", zh.softkeyLists[1], !hv},
      {"WORD", hv ? hvt.softkeyLists[1] : zh.softkeyLists[2], true},
  };
  for (const Row& r : rows) {
    for (CommandEntry* e = g_inputKinds; e->flags != 0; ++e) {
      if (std::strcmp(e->longName, r.name) != 0) continue;
      e->value = r.list ? reinterpret_cast<std::uintptr_t>(r.list) : 0;
    }
    CBF_LockKeyword(g_inputKinds, r.name, r.usable && r.list ? 0 : 1);
  }
  const bool debug = (DIAG_OptionWord() & 8) != 0;
  CommandEntry* macros = MacroTable();
  for (CommandEntry* e = macros; e->flags != 0; ++e) {
    const bool hidden = e->shortName[0] == '_' && !debug;
    e->flags = hidden ? (e->flags | kCmdLocked) : (e->flags & ~kCmdLocked);
  }
  g_condition[kConditionMacros].value = CBF_TableValue(macros);
  const bool classic = CBF_RadixMode() == 0;
  CBF_LockKeyword(g_operators, "N:", classic ? 0 : 1);
  for (const char* op : {":A:", ":X:", ":O:"}) CBF_LockKeyword(g_afterOperand, op, classic ? 0 : 1);
}

CommandEntry* Table(ZhtaKeys keys) {
  switch (keys) {
    case ZhtaKeys::Top: return g_top;
    case ZhtaKeys::Declarations: return g_declarations;
    case ZhtaKeys::Commands: return g_commands;
    case ZhtaKeys::AfterCommand: return g_afterCommand;
    case ZhtaKeys::Levels: return g_levels;
    case ZhtaKeys::Labels: return g_labels;
    case ZhtaKeys::Trigger: return g_trigger;
    case ZhtaKeys::Sample: return g_sample;
    case ZhtaKeys::Out: return g_out;
    case ZhtaKeys::Bus: return g_bus;
    case ZhtaKeys::Break: return g_break;
    case ZhtaKeys::Flag: return g_flag;
    case ZhtaKeys::Counter: return g_counter;
    case ZhtaKeys::Condition: return g_condition;
    case ZhtaKeys::AfterOperand: return g_afterOperand;
    case ZhtaKeys::Qualifier: return ZHTA_State().integrator ? g_levelsEdges : g_probeModes;
    case ZhtaKeys::InputKinds: return g_inputKinds;
    case ZhtaKeys::Name: return g_name;
    case ZhtaKeys::Value: return g_value;
    case ZhtaKeys::Address: return g_address;
    case ZhtaKeys::Comment: return g_comment;
    case ZhtaKeys::Breaks: return g_breaks;
    case ZhtaKeys::Lines: return g_lines;
  }
  return g_top;
}

// The check pass over a text as it is typed: the preview ends where the
// text ends, and only an error makes the text bad.
int Check(bool integrator, const std::string& text) {
  const std::string savedText = CBF_ParseText() ? CBF_ParseText() : "";
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  const bool target = ZHTA_State().integrator;
  ZHTA_State().integrator = integrator;
  CBF_ResetParseStack();
  CBF_SetParseText(text.c_str());
  CBF_SetExecutionMode(kCbfPreview);
  TriggerCompiler& c = ZHTA_Compiler();
  const bool quiet = c.quiet;
  c.quiet = false;
  const int flag = WIN_ParseErrorFlag();
  WIN_SetParseErrorFlag(0);
  const int ran = TRIG_RunTrapped(c, [](void*) { ZHTA_EditorPass(); }, nullptr);
  const bool raised = WIN_ParseErrorFlag() != 0;
  WIN_SetParseErrorFlag(flag | (raised ? 1 : 0));
  c.quiet = quiet;
  c.editor = false;
  ZHTA_State().integrator = target;
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ran || !raised ? 1 : 0;
}

}  // namespace

const FileKind& ZHTA_EditorKind(bool integrator) { return g_kinds[integrator ? 1 : 0]; }

int ZHTA_HV_EditorCheck(const char* text) { return Check(true, text ? text : ""); }
int ZHTA_HV_EditorCheckLine(const char* text) { return Check(true, std::string(text ? text : "") + "\n"); }
int ZHTA_ZH_EditorCheck(const char* text) { return Check(false, text ? text : ""); }
int ZHTA_ZH_EditorCheckLine(const char* text) { return Check(false, std::string(text ? text : "") + "\n"); }

void ZHTA_Convert_SearchStrings_Of_Softkeys() {
  const bool hv = ZHTA_State().integrator;
  const char* current = hv ? kHvPrefix : kZhPrefix;
  const char* other = hv ? kZhPrefix : kHvPrefix;
  for (char* key : g_help) {
    if (std::strncmp(key, current, kPrefixLength) == 0) continue;
    if (std::strncmp(key, other, kPrefixLength) != 0)
      ZHTA_InternError("#ZHTA_Convert_SearchStrings_Of_Softkeys.i0");
    std::memcpy(key, current, kPrefixLength);
  }
}

const CommandEntry* ZHTA_HelpTable() { return HelpTable().data(); }

CommandEntry* ZHTA_SoftkeyTable(ZhtaKeys keys) { return Table(keys); }

void ZHTA_Expect(ZhtaKeys keys) {
  const TriggerCompiler& c = ZHTA_Compiler();
  if (c.editor && c.depth == 0) g_expected = keys;
}

ZhtaKeys ZHTA_Expected() { return g_expected; }

// ---- Token posts ----------------------------------------------------------------------------------

namespace {

// Tables nest only a few folders deep.
constexpr int kFolderDepth = 4;

bool IsOperator(int token) {
  switch (token) {
    case kOpen: case kClose: case kNot: case kAnd: case kXor: case kOr: return true;
    default: return false;
  }
}

bool IsMacro(int token) { return token >= kMacroBase && token < kMacroBase + kMacroCount; }

template <std::size_t N>
bool RowIn(const CommandEntry* row, const CommandEntry (&table)[N]) {
  return row >= table && row < table + N;
}

// The words whose level ends on their last character: the break names,
// qualifiers, input kinds, levels and edges and the macro names.
bool EndsOnLastCharacter(const CommandEntry* row, int token) {
  return IsMacro(token) || RowIn(row, g_breaks) || RowIn(row, g_probeModes) || RowIn(row, g_levelsEdges) ||
         RowIn(row, g_inputKinds);
}

// The rows that offer a user name in each context.
bool OffersName(const CommandEntry* row) {
  return row == &g_name[0] || row == &g_labels[0] || row == &g_condition[1];
}

std::string Upper(const char* from, const char* to) {
  std::string text;
  if (!from || !to || to < from) return text;
  for (const char* p = from; p < to; ++p) text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

bool Names(const char* name, int token) {
  return name && *name && TRIG_KeywordNr(ZHTA_Compiler(), name) == token;
}

// Whether the row is the token's: a keyword by any of its names, an
// operator by the form typed ("!" or "N:", "&&" or ":A:" ...), a user name
// by the row that offers one.
bool RowOfToken(const CommandEntry& row, int token, const std::string& typed) {
  if (token < 0) return OffersName(&row);
  if (IsOperator(token)) return row.shortName && typed == row.shortName;
  const std::uint32_t kind = CBF_Kind(row);
  if (kind != kKey && kind != kDotted) return false;
  return Names(row.shortName, token) || Names(row.longName, token);
}

const CommandEntry* FindIn(const CommandEntry* table, int token, const std::string& typed, int depth) {
  for (const CommandEntry* row = table; row && row->flags != 0; ++row) {
    if (CBF_Kind(*row) == kFolder) {
      // The macro names are found by their text.
      if (row == &g_condition[kConditionMacros]) continue;
      if (row->value && depth < kFolderDepth)
        if (const CommandEntry* found = FindIn(CBF_ValueTable(row->value), token, typed, depth + 1)) return found;
      continue;
    }
    if (RowOfToken(*row, token, typed)) return row;
  }
  return nullptr;
}

// Every static table, in the order in which a token's row is looked for
// when the table expected where it stands does not hold it.
const CommandEntry* const kAllTables[] = {
    g_commands, g_afterCommand, g_declarations, g_labels, g_trigger, g_sample, g_out, g_bus, g_break, g_flag,
    g_counter, g_breaks, g_operators, g_afterOperand, g_inputKinds, g_name, g_condition,
};

// The spelling that has a row: the short operations and the integrator's
// synonyms of the levels and edges.
int Spelling(int token) {
  switch (token) {
    case kP: return kPulse;
    case kE: return kEnable;
    case kI: return kIncrement;
    case kR: return kRestart;
    default: return ZHTA_NormaliseLevel(token);
  }
}

// A macro name: its row of the macro table, by its text.
const CommandEntry* MacroRow(int token) {
  const TriggerPredefined* macro = TRIG_Predefined(ZHTA_Compiler(), token);
  if (!macro || !macro->name) ZHTA_InternError("##ZHTA_EntryPost.i0");
  const CommandEntry* table = CBF_ValueTable(g_condition[kConditionMacros].value);
  if (!table) ZHTA_InternError("##ZHTA_EntryPost.i1");
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    if (!row->shortName) ZHTA_InternError("##ZHTA_EntryPost.i2");
    if (std::strcmp(row->shortName, macro->name) == 0) return row;
  }
  ZHTA_InternError("##ZHTA_EntryPost.i3");
}

const CommandEntry* RowOf(int token) {
  switch (token) {
    case kValueAddress:
    case kValueAddressList: return &g_address[0];
    case kValueEvent:
    case kValueExtern:
    case kValueData:
    case kValueTime: return &g_value[0];
    case kZhtaConditionPosition: return &g_fixed[kFixedCondition];
    case kZhtaLabelPosition: return &g_levels[0];
    case kBlank: return &g_fixed[kFixedBlank];
    case kComma: return &g_fixed[kFixedComma];
    default: break;
  }
  if (IsMacro(token)) return MacroRow(token);
  const TriggerCompiler& c = ZHTA_Compiler();
  const std::string typed = Upper(c.tokenStart, c.tokenEnd);
  const int other = Spelling(token);
  const CommandEntry* expected = CBF_TopLevel().table;
  for (const int t : {token, other})
    if (const CommandEntry* row = FindIn(expected, t, typed, 0)) return row;
  for (const int t : {token, other})
    for (const CommandEntry* table : kAllTables)
      if (const CommandEntry* row = FindIn(table, t, typed, kFolderDepth)) return row;
  return nullptr;
}

}  // namespace

void ZHTA_PostTable(CommandEntry* table) { TRIG_PostTable(table); }

void ZHTA_EntryPost(int token) {
  if (token == 0) return;
  const CommandEntry* row = RowOf(token);
  if (!row) ZHTA_InternError("##ZHTA_EntryPost.i5");
  const TriggerCompiler& c = ZHTA_Compiler();
  const char* end = c.tokenEnd;
  if (EndsOnLastCharacter(row, token) && end && c.tokenStart && end > c.tokenStart) --end;
  TRIG_CursorAt(c, end);
  CBF_Accept(row);
  // The integrator takes selector ranges or address comparators, not both.
  if (token == kAddress) CBF_LockKeyword(g_declarations, "SELECTORRANGE", 1);
  if (token == kSelectorRange) CBF_LockKeyword(g_declarations, "ADDRESS", 1);
  // The names after "EXT." ... are the module's list of that kind.
  if (RowIn(row, g_inputKinds)) g_lines = row->value ? CBF_ValueTable(row->value) : g_name;
}

void ZHTA_PostToken(int token) {
  const TriggerCompiler& c = ZHTA_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_CursorAt(c, c.tokenStart);
  ZHTA_PostTable(Table(g_expected));
  ZHTA_EntryPost(token);
}

void ZHTA_PostLine(const char* start, const char* end) {
  const TriggerCompiler& c = ZHTA_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_CursorAt(c, start);
  CommandEntry* table = Table(g_expected);
  ZHTA_PostTable(table);
  const std::string typed = Upper(start, end);
  const CommandEntry* row = nullptr;
  for (const CommandEntry* r = table; r && r->flags != 0 && !row; ++r)
    for (const char* name : {r->shortName, r->longName})
      if (name && Upper(name, name + std::strlen(name)) == typed) row = r;
  TRIG_CursorAt(c, end);
  // A name that the list does not show is as good a name: a level without
  // a row.
  CBF_Accept(row);
}

void ZHTA_PostCharacter(const char* at, ZhtaKeys next) {
  const TriggerCompiler& c = ZHTA_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_CursorAt(c, at);
  ZHTA_PostTable(Table(g_expected));
  TRIG_CursorAt(c, at + 1);
  CBF_Accept(&g_fixed[kFixedSlash]);
  g_expected = next;
}

int ZHTA_EditorPass() {
  LockRows();
  ZHTA_Generate_Softkeys();
  ZHTA_Convert_SearchStrings_Of_Softkeys();
  CBF_Push(g_top);
  g_expected = ZhtaKeys::Top;
  g_lines = g_name;
  ZHTA_RunEditorPass([](TriggerCompiler& compiler, const char* at) {
    // The table of what may follow, where the next word begins.
    TRIG_EditorTableAt(compiler, at, Table(g_expected));
  });
  return 1;
}

namespace {

// Opens the program editor on the target's descriptor: with the stored
// program file, else with the default name and no file.
void OpenEditor(bool integrator) {
  FileKind& kind = g_kinds[integrator ? 1 : 0];
  const std::string& file = ZHTA_State().fileName[integrator ? 1 : 0];
  kind.kindWord = file.empty() ? kEditorMode : kEditorModeWithFile;
  EDIT_OpenSourceWindow(kind, file.empty() ? "kvn.tap" : file.c_str());
}

}  // namespace

void ZHTA_HV_OpenEditor(const HvExternalFunctionTable* table) {
  const bool target = ZHTA_State().integrator;
  ZHTA_State().integrator = true;
  COMHV_Read_And_Check_ExternalFunctionTable(table);
  ZHTA_ReadSettings();
  ZHTA_State().integrator = target;
  OpenEditor(true);
}

void ZHTA_ZH_OpenEditor(const ZhExternalFunctionTable* table) {
  const bool target = ZHTA_State().integrator;
  ZHTA_State().integrator = false;
  COMZHRN_Read_And_Check_ExternalFunctionTable(table);
  ZHTA_ReadSettings();
  ZHTA_State().integrator = target;
  OpenEditor(false);
}
