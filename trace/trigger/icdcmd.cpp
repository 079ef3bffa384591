// The entry points of the ICD trigger compiler (see trace/trigger/icdcmd.h).
#include "trace/trigger/icdcmd.h"

#include <cstdio>
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "tools/edit.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdkeys.h"

namespace {

constexpr std::uint32_t kEditorMode = 0x508;          // file kind 8 (".ts")
constexpr std::uint32_t kEditorModeWithFile = 0x708;  // the editor opens the program file
constexpr const char* kDefaultFile = "kvn.ts";

// The address of this object marks a window as the program editor: EDIT_WindowKind is compared
// with &g_kind. Its keyword table starts as null and is filled in by ANAICD_EditorKind, so callers
// get the kind through that function.
FileKind g_kind{"TRIGGER", kEditorMode, nullptr, &ANAICD_EditorCheck, &ANAICD_EditorCheckLine,
                &ANAICD_ProgramCallback, nullptr, nullptr};

std::string& FileName() { return ANA_EditTriggerProgramInfo().fileName; }

// The command processor's state that a compilation changes, restored when
// it ends (also when it raised).
class CompileScope {
 public:
  // Both old values are taken in the initialiser list, before the body overwrites them. The
  // destructor puts them back but clears the editor flag instead of restoring it.
  explicit CompileScope(bool quiet) : quiet_(ANAICD_Compiler().quiet), mode_(CBF_ExecutionMode()) {
    ANAICD_Compiler().quiet = quiet;
    CBF_SetExecutionMode(kCbfExecute);
  }
  ~CompileScope() {
    ANAICD_Compiler().quiet = quiet_;
    ANAICD_Compiler().editor = false;
    CBF_SetExecutionMode(mode_);
  }
  CompileScope(const CompileScope&) = delete;
  CompileScope& operator=(const CompileScope&) = delete;

 private:
  bool quiet_;
  int mode_;
};

// Compiles the text at the parse cursor under a trap: 1 when it compiled.
int CompileTrapped(bool quiet) {
  CompileScope scope(quiet);
  return TRIG_RunTrapped(ANAICD_Compiler(), [](void*) { ANAICD_Compile(); }, nullptr);
}

// A program at the parse cursor (a file, or an editor's text).
int CompileProgram(const char* name, bool quiet) {
  // Sampled before ANA_Off, because the decision to arm again further down needs the state from
  // before the switch-off.
  const bool armed = ANA_Present() && ANA_StateValue() == 1;
  ANAICD_DownloadSubCode() = 0;
  if (ANA_Present()) ANA_Off();
  // Emptied before compiling, so a program that fails leaves no name behind; the name is set only
  // once the compilation is good.
  FileName().clear();
  if (!CompileTrapped(quiet)) {
    // In the program editor the cursor goes to the error.
    if (ANAICD_ErrorLine() > 0 && EDIT_WindowKind(nullptr) == &g_kind)
      EDIT_SetCursor(ANAICD_ErrorLine(), ANAICD_ErrorColumn());
    // The error position has to be used before this call, since the default program is compiled on
    // the same compiler state. The result stays 0 even if the default program loads well.
    ANAICD_LoadDefaultProgram();
    return 0;
  }
  FileName() = name ? name : "";
  // Without an analyzer there is nothing to initialise or arm, so a good compilation alone counts
  // as success.
  if (!ANA_Present()) return 1;
  const int init = ANA_Init();
  if (armed) return ANA_Arm() == 1 ? 1 : 0;
  return init == 1 ? 1 : 0;
}

// The editor's check: the softkey pass over the text on the command
// processor's parse stack (the parse text and mode come back).
int Check(const std::string& text) {
  // Copied into a string because the parse text is replaced below; a null text is saved, and later
  // put back, as an empty one.
  const std::string savedText = CBF_ParseText() ? CBF_ParseText() : "";
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  CBF_ResetParseStack();
  CBF_SetParseText(text.c_str());
  CBF_SetExecutionMode(kCbfPreview);
  const int flag = WIN_ParseErrorFlag();
  // Cleared so that an error of this pass can be told from an earlier one. Afterwards the two are
  // joined: an old flag of 1 stays 1 even when this pass raises nothing.
  WIN_SetParseErrorFlag(0);
  const int ran = TRIG_RunTrapped(ANAICD_Compiler(), [](void*) { ANAICD_EditorPass(); }, nullptr);
  const bool raised = WIN_ParseErrorFlag() != 0;
  WIN_SetParseErrorFlag(flag | (raised ? 1 : 0));
  // Only a failed run that also raised the flag counts as an error; a run that ended early with
  // the flag still 0 gives 1.
  const int ok = ran || !raised ? 1 : 0;
  ANAICD_Compiler().editor = false;
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ok;
}

#define ICD_DEADTIME(name, label, value) \
  {kCmdSubCommand, name, nullptr, label, value, &COMEMU_ANAICD_Set_Deadtimes_Parse, nullptr}
CommandEntry g_deadTimeRows[] = {
    ICD_DEADTIME("SET_DT_CR", "set_dt_cr", 1),
    ICD_DEADTIME("SET_DT_F", "set_dt_f", 2),
    ICD_DEADTIME("SET_DT_LV", "set_dt_lv", 3),
    ICD_DEADTIME("SET_DT_MUXLV", "set_dt_muxlv", 4),
    ICD_DEADTIME("SET_DT_DEFAULTS", "set_dt_defaults", 5),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef ICD_DEADTIME

// Pads to three digits, so 4 is shown as "004" and 16 as "016".
std::string Shown(const char* label, int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", value);
  return std::string("current value ") + label + digits;
}

// Indexed by the command value 1 to 4; the empty entry only fills slot 0.
constexpr const char* kLabels[] = {"", "set_dt_cr    : ", "set_dt_f     : ", "set_dt_lv    : ", "set_dt_muxlv : "};

int* Setting(std::uintptr_t which) {
  IcdDeadTimes& dt = ANAICD_DeadTimes();
  switch (which) {
    case 1: return &dt.cr;
    case 2: return &dt.f;
    case 3: return &dt.lv;
    case 4: return &dt.muxlv;
    default: return nullptr;
  }
}

}  // namespace

const FileKind& ANAICD_EditorKind() {
  g_kind.keywords = ANAICD_TopSoftkeys();
  return g_kind;
}

int ANAICD_Program() {
  // A copy, so the name handed to the editor does not depend on the shared string staying
  // unchanged.
  const std::string file = FileName();
  FileKind& kind = const_cast<FileKind&>(ANAICD_EditorKind());
  kind.kindWord = file.empty() ? kEditorMode : kEditorModeWithFile;
  EDIT_OpenSourceWindow(kind, file.empty() ? kDefaultFile : file.c_str());
  return 1;
}

int ANAICD_ReProgram() {
  const FileKind& kind = ANAICD_EditorKind();
  const int result =
      FILE_GetFileArgument(1, kDefaultFile, kind, &ANAICD_ReProgramCallback, false, nullptr, nullptr, true);
  // The fallbacks below run only when no file was named and the command is really executing; a
  // preview compiles nothing.
  if (result != kFileArgNone || !CBF_Executing()) return 1;
  // No file named: the text of the current program editor, else the
  // default program.
  std::string text, name;
  if (EDIT_WindowKind(nullptr) == &g_kind && EDIT_GetWindowText(nullptr, text, name)) {
    // The grammar wants a line end after the last instruction, so "s.e" becomes "s.e\n" and an
    // empty text becomes "\n".
    if (text.empty() || text.back() != '\n') text += '\n';
    FILE_LoadText(name.c_str(), text, &ANAICD_ReProgramCallback);
    return 1;
  }
  ANAICD_LoadDefaultProgram();
  return 1;
}

int ANAICD_LoadDefaultProgram() {
  ANAICD_DeadTimes() = IcdDeadTimes{};
  // The sub-code is 1 only while the default program is being loaded. The trap inside Load returns
  // here after a compile error, and the code goes back to 0.
  ANAICD_DownloadSubCode() = 1;
  FileName().clear();
  struct Run {
    // Goes to CompileTrapped and not to CompileProgram, which would load the default program again
    // if the default itself failed.
    static int Load(const char*) { return CompileTrapped(true); }
  };
  const int result = FILE_LoadText("", kAnaIcdDefaultProgram, &Run::Load);
  ANAICD_DownloadSubCode() = 0;
  return result;
}

int ANAICD_ProgramCallback(const char* name) {
  std::string text, file;
  // The text of an open window takes precedence over the text at the parse cursor, and its own
  // file name replaces the argument.
  if (EDIT_GetWindowText(nullptr, text, file)) {
    if (text.empty() || text.back() != '\n') text += '\n';
    struct Run {
      static int Load(const char* n) { return CompileProgram(n, false); }
    };
    return FILE_LoadText(file.c_str(), text, &Run::Load);
  }
  return CompileProgram(name, false);
}

int ANAICD_ReProgramCallback(const char* name) { return CompileProgram(name, true); }

int ANAICD_EditorCheck(const char* text) { return Check(text ? text : ""); }
int ANAICD_EditorCheckLine(const char* text) { return Check(std::string(text ? text : "") + "\n"); }

int COMEMU_ANAICD_Set_Deadtimes_Parse(std::uintptr_t which) {
  IcdDeadTimes& dt = ANAICD_DeadTimes();
  if (which == 5) {
    // The old values are shown before the reset; which is 5 here, so Setting is asked for 1 to 4
    // in turn.
    for (std::uintptr_t i = 1; i <= 4; ++i) WIN_Info(Shown(kLabels[i], *Setting(i)));
    CBF_EndOfArgs();
    dt = IcdDeadTimes{};
    ANAICD_DownloadSubCode() = 0;
    return 1;
  }
  int* setting = Setting(which);
  if (!setting) return 1;
  WIN_StateMessage(Shown(kLabels[which], *setting));
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(14));
  const CbfArgResult& r = CBF_ArgResult();
  const bool given = type != kParEmpty;
  // 16 is the largest value accepted; 17 is refused before the setting is touched.
  if (given && (r.value > 16 || (r.value >> 32) != 0))
    CBF_ErrorAtArg("##COMEMU_ANAICD_Set_Deadtimes_Parse.1");
  // Taken out of the shared argument result before CBF_EndOfArgs runs. Without an argument the
  // command only shows the current value.
  const int value = static_cast<int>(r.value);
  CBF_EndOfArgs();
  if (given) *setting = value;
  return 1;
}

CommandEntry* ANAICD_DeadTimeRows() { return g_deadTimeRows; }

void ANAICD_RegisterCommands() {
  for (CommandEntry* row = ANA_CommandTable; row->flags != 0; ++row) {
    if (CBF_Kind(*row) != kCmdNested || row->shortName || !row->value) continue;
    const auto* table = reinterpret_cast<const CommandEntry*>(row->value);
    // Already installed, so a repeated call changes nothing and does not fill a second empty
    // table.
    if (table == g_deadTimeRows) return;
    // An empty program-keyword table.
    if (table->flags != 0) continue;
    row->value = CBF_TableValue(g_deadTimeRows);
    CBF_NoteTableChange();
    return;
  }
}
