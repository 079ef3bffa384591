// The program editor of timing programs: the two "TIMING" descriptors (one
// per target) with their softkeys, the check passes that run the grammar
// over the text being typed, the compile callbacks and the opening of the
// editor for the integrator.
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/message.h"
#include "tools/edit.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

constexpr std::uint32_t kEditorMode = 0x50f;          // file kind 15 (".tap")
constexpr std::uint32_t kEditorModeWithFile = 0x70f;  // the editor opens the program file

CommandEntry g_declarations[] = {
    {kCmdCommand, "ADDRESS", nullptr, "ADDRESS", 0, nullptr, "__ZH_PRG__ADDRESS"},
    {kCmdCommand, "EVCNT", nullptr, "EVCNT", 0, nullptr, "__ZH_PRG__EVENTCOUNTER"},
    {kCmdCommand, "EXSYCNT", nullptr, "EXSYCNT", 0, nullptr, "__ZH_PRG__EXTERNSYNCCOUNTER"},
    {kCmdCommand, "FLAGS", nullptr, "FLAGS", 0, nullptr, "__ZH_PRG__FLAGS"},
    {kCmdCommand, "SELECTOR", nullptr, "SELECTOR", 0, nullptr, "__ZH_PRG__SELECTOR"},
    {kCmdCommand, "SELECTORRANGE", nullptr, "SELECTORRANGE", 0, nullptr, "__HV_PRG__SELECTORRANGE"},
    {kCmdCommand, "TICNT", nullptr, "TICNT", 0, nullptr, "__ZH_PRG__TIMECOUNTER"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_commands[] = {
    {kCmdCommand, "BREAK.", nullptr, "BREAK.", 0, nullptr, "__ZH_PRG__BREAK"},
    {kCmdCommand, "B.", nullptr, "Bus.", 0, nullptr, "__ZH_PRG__B"},
    {kCmdCommand, "CONT", nullptr, "CONTinue", 0, nullptr, "__ZH_PRG__CONT"},
    {kCmdCommand, "C.", nullptr, "Counter.", 0, nullptr, "__ZH_PRG__C"},
    {kCmdCommand, "F.", nullptr, "Flag.", 0, nullptr, "__ZH_PRG__F"},
    {kCmdCommand, "GOTO", nullptr, "GOTO", 0, nullptr, "__ZH_PRG__GOTO"},
    {kCmdCommand, "O.", nullptr, "OUT.", 0, nullptr, "__ZH_PRG__O"},
    {kCmdCommand, "S.", nullptr, "Sample.", 0, nullptr, "__ZH_PRG__S"},
    {kCmdCommand, "T.", nullptr, "Trigger.", 0, nullptr, "__ZH_PRG__T"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The top table: the groups of declarations, global and level instructions.
CommandEntry g_top[] = {
    {kCmdGroup, nullptr, nullptr, "  decl   ", CBF_TableValue(g_declarations), nullptr, "__ZH_PRG__DATA"},
    {kCmdGroup, nullptr, nullptr, "glob inst", CBF_TableValue(g_commands), nullptr, "__ZH_PRG_Conditions"},
    {kCmdGroup, nullptr, nullptr, "loc instr", CBF_TableValue(g_commands), nullptr, "__ZH_PRG_Label"},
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

int ZHTA_EditorPass() {
  LockRows();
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
