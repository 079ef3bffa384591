// The program editor of timing programs: the two "TIMING" descriptors (one
// per target) with their softkeys, the check passes that run the grammar
// over the text being typed, the compile callbacks and the opening of the
// editor for the integrator.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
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

CommandEntry g_declarations[] = {
    {kCmdCommand, "ADDRESS", nullptr, "ADDRESS", 0, nullptr, Help("_ADDRESS")},
    {kCmdCommand, "EVCNT", nullptr, "EVCNT", 0, nullptr, Help("_EVENTCOUNTER")},
    {kCmdCommand, "EXSYCNT", nullptr, "EXSYCNT", 0, nullptr, Help("_EXTERNSYNCCOUNTER")},
    {kCmdCommand, "FLAGS", nullptr, "FLAGS", 0, nullptr, Help("_FLAGS")},
    {kCmdCommand, "SELECTOR", nullptr, "SELECTOR", 0, nullptr, Help("_SELECTOR")},
    {kCmdCommand, "SELECTORRANGE", nullptr, "SELECTORRANGE", 0, nullptr, Help("_SELECTORRANGE")},
    {kCmdCommand, "TICNT", nullptr, "TICNT", 0, nullptr, Help("_TIMECOUNTER")},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_commands[] = {
    {kCmdCommand, "BREAK.", nullptr, "BREAK.", 0, nullptr, Help("_BREAK")},
    {kCmdCommand, "B.", nullptr, "Bus.", 0, nullptr, Help("_B")},
    {kCmdCommand, "CONT", nullptr, "CONTinue", 0, nullptr, Help("_CONT")},
    {kCmdCommand, "C.", nullptr, "Counter.", 0, nullptr, Help("_C")},
    {kCmdCommand, "F.", nullptr, "Flag.", 0, nullptr, Help("_F")},
    {kCmdCommand, "GOTO", nullptr, "GOTO", 0, nullptr, Help("_GOTO")},
    {kCmdCommand, "O.", nullptr, "OUT.", 0, nullptr, Help("_O")},
    {kCmdCommand, "S.", nullptr, "Sample.", 0, nullptr, Help("_S")},
    {kCmdCommand, "T.", nullptr, "Trigger.", 0, nullptr, Help("_T")},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The top table: the groups of declarations, global and level instructions.
CommandEntry g_top[] = {
    {kCmdGroup, nullptr, nullptr, "  decl   ", CBF_TableValue(g_declarations), nullptr, Help("_DATA")},
    {kCmdGroup, nullptr, nullptr, "glob inst", CBF_TableValue(g_commands), nullptr, Help("Conditions")},
    {kCmdGroup, nullptr, nullptr, "loc instr", CBF_TableValue(g_commands), nullptr, Help("Label")},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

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

int ZHTA_EditorPass() {
  LockRows();
  ZHTA_Convert_SearchStrings_Of_Softkeys();
  CBF_Push(g_top);
  ZHTA_RunEditorPass();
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
