// The program editor of timing programs: the two "TIMING" descriptors (one
// per target) with their softkeys, the check passes that run the grammar
// over the text being typed, the compile callbacks and the opening of the
// editor for the integrator.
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
constexpr std::size_t kHelpKeys = sizeof g_help / sizeof g_help[0];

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

void ZHTA_EntryPost(ZhtaKeys keys) {
  if (ZHTA_Compiler().editor) g_expected = keys;
}

CommandEntry* ZHTA_SoftkeyTable(ZhtaKeys keys) { return Table(keys); }

int ZHTA_EditorPass() {
  LockRows();
  ZHTA_Generate_Softkeys();
  ZHTA_Convert_SearchStrings_Of_Softkeys();
  CBF_Push(g_top);
  g_expected = ZhtaKeys::Top;
  TriggerCompiler& c = ZHTA_Compiler();
  ZHTA_RunEditorPass([](TriggerCompiler& compiler, const char* at) {
    // The table of what may follow, where the next word begins.
    if (!compiler.base || compiler.base != CBF_ParseText() || at < compiler.base || at > compiler.baseEnd) return;
    CBF_SetParseCursor(static_cast<std::size_t>(at - compiler.base));
    CBF_Push(Table(g_expected));
  });
  (void)c;
  return 1;
}

void ZHTA_HV_OpenEditor(const HvExternalFunctionTable* table) {
  const bool target = ZHTA_State().integrator;
  ZHTA_State().integrator = true;
  COMHV_Read_And_Check_ExternalFunctionTable(table);
  ZHTA_ReadSettings();
  ZHTA_State().integrator = target;
  FileKind& kind = g_kinds[1];
  const std::string& file = ZHTA_State().fileName[1];
  kind.kindWord = file.empty() ? kEditorMode : kEditorModeWithFile;
  EDIT_OpenSourceWindow(kind, file.empty() ? "kvn.tap" : file.c_str());
}
