// The trigger-program commands of the trace analyzer and the life of the
// stored program.
#include "trace/trigger/fanacmd.h"

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "core/zevfuncint.h"
#include "tools/edit.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanaimage.h"
#include "trace/trigger/fanakeys.h"
#include "trace/trigger/icdcmd.h"

namespace {

constexpr std::uint32_t kEditorMode = 0x508;          // file kind 8 (".ts")
constexpr std::uint32_t kEditorModeWithFile = 0x708;  // the editor opens the program file
constexpr const char* kDataWidths = "B,W,B0,B1,B2,B3,W0,W1,W2,T0,T1,L0";

FileKind g_kind{"TRIGGER", kEditorMode, nullptr, &FANA_EditorCheck, &FANA_EditorCheckLine, &FANA_EditorCompile,
                nullptr, nullptr};

TriggerProgramInfo& Info() { return ANA_EditTriggerProgramInfo(); }

// A compilation runs: the stored program is not compiled again inside it.
bool g_compiling = false;
class CompilingScope {
 public:
  CompilingScope() : before_(g_compiling) { g_compiling = true; }
  ~CompilingScope() { g_compiling = before_; }
  CompilingScope(const CompilingScope&) = delete;
  CompilingScope& operator=(const CompilingScope&) = delete;

 private:
  bool before_;
};

// The command processor's state that a compilation changes, restored when
// it ends (also when it raised).
class CompileScope {
 public:
  explicit CompileScope(bool quiet)
      : quiet_(FANA_Compiler().quiet), mode_(CBF_ExecutionMode()), reprogram_(FANA_ReProgramFlag()) {
    FANA_Compiler().quiet = quiet;
    CBF_SetExecutionMode(kCbfExecute);
  }
  ~CompileScope() {
    FANA_Compiler().quiet = quiet_;
    FANA_Compiler().editor = false;
    CBF_SetExecutionMode(mode_);
    FANA_ReProgramFlag() = reprogram_;
  }
  CompileScope(const CompileScope&) = delete;
  CompileScope& operator=(const CompileScope&) = delete;

 private:
  bool quiet_;
  int mode_;
  bool reprogram_;
};

// Compiles the text at the parse cursor under a trap: 1 when it compiled
// (its error was shown otherwise).
int CompileTrapped(bool quiet, bool reprogram) {
  const CompilingScope compiling;
  CompileScope scope(quiet);
  FANA_ReProgramFlag() = reprogram;
  return TRIG_RunTrapped(FANA_Compiler(), [](void*) { FANA_Compile(); }, nullptr);
}

// An armed analyzer is switched off for a compilation; true when it was.
bool SwitchOff() {
  if (!ANA_Present() || ANA_StateValue() != 1) return false;
  ANA_Off();
  return true;
}

// After a good compilation: the trace memory is cleared, and an analyzer
// that was switched off for it is armed again.
void Restart(bool rearm) {
  if (!ANA_Present()) return;
  ANA_Init();
  if (rearm) ANA_Arm();
}

// A program file (or an editor's text) at the parse cursor.
int CompileProgram(const char* name, bool quiet) {
  const bool rearm = SwitchOff();
  Info().fileName.clear();
  if (!CompileTrapped(quiet, false)) {
    // In the program editor the cursor goes to the error.
    if (FANA_ErrorLine() > 0 && EDIT_WindowKind(nullptr) == &g_kind)
      EDIT_SetCursor(FANA_ErrorLine(), FANA_ErrorColumn());
    FANA_ClearProgram();
    return 0;
  }
  Info().fileName = name ? name : "";
  Restart(rearm);
  return 1;
}

// The editor's check: the softkey pass over the text on the command
// processor's parse stack, so that the table expected where the text ends
// stays on top of it for the softkeys (the parse text and mode come back).
int Check(const std::string& text) {
  const std::string savedText = CBF_ParseText() ? CBF_ParseText() : "";
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  CBF_ResetParseStack();
  CBF_SetParseText(text.c_str());
  CBF_SetExecutionMode(kCbfPreview);
  // The preview ends where the text ends: only an error makes the text bad.
  const int flag = WIN_ParseErrorFlag();
  WIN_SetParseErrorFlag(0);
  const int ran = TRIG_RunTrapped(FANA_Compiler(), [](void*) { FANA_EditorPass(); }, nullptr);
  const bool raised = WIN_ParseErrorFlag() != 0;
  WIN_SetParseErrorFlag(flag | (raised ? 1 : 0));
  const int ok = ran || !raised ? 1 : 0;
  FANA_Compiler().editor = false;
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ok;
}

}  // namespace

const FileKind& FANA_EditorKind() {
  g_kind.keywords = FANA_TopSoftkeys();
  return g_kind;
}

int FANA_Program(std::uintptr_t) {
  // The debug interface's own analyzer has a language of its own.
  if (ANA_IcdMode()) return ANAICD_Program();
  const std::string file = Info().fileName;
  FileKind& kind = const_cast<FileKind&>(FANA_EditorKind());
  kind.kindWord = file.empty() ? kEditorMode : kEditorModeWithFile;
  EDIT_OpenSourceWindow(kind, file.empty() ? "kvn.ts" : file.c_str());
  return 1;
}

int FANA_ReProgram(std::uintptr_t) {
  if (ANA_IcdMode()) return ANAICD_ReProgram();
  const FileKind& kind = FANA_EditorKind();
  const int result = FILE_GetFileArgument(1, nullptr, kind, &FANA_LoadProgramFile, false, nullptr, nullptr, true);
  if (result != kFileArgNone || !CBF_Executing()) return 1;
  // No file named: the text of the current program editor, else the empty
  // program.
  std::string text, name;
  if (EDIT_WindowKind(nullptr) == &g_kind && EDIT_GetWindowText(nullptr, text, name)) {
    if (text.empty() || text.back() != '\n') text += '\n';
    FILE_LoadText(name.c_str(), text, &FANA_LoadProgramFile);
    return 1;
  }
  FANA_ClearProgram();
  return 1;
}

int FANA_LoadProgramFile(const char* name) { return CompileProgram(name, true); }

int FANA_EditorCompile(const char* name) {
  std::string text, file;
  if (EDIT_GetWindowText(nullptr, text, file)) {
    if (text.empty() || text.back() != '\n') text += '\n';
    struct Run {
      static int Load(const char* n) { return CompileProgram(n, false); }
    };
    return FILE_LoadText(file.c_str(), text, &Run::Load);
  }
  return CompileProgram(name, false);
}

int FANA_EditorCheck(const char* text) { return Check(text ? text : ""); }

int FANA_EditorCheckLine(const char* text) { return Check(std::string(text ? text : "") + "\n"); }

int FANA_ClearProgram() {
  Info().fileName.clear();
  struct Run {
    static int Load(const char*) { return CompileTrapped(true, false); }
  };
  return FILE_LoadText("", kFanaEmptyProgram, &Run::Load);
}

void FANA_ResetProgram() {
  if (ANA_IcdMode()) {
    ANAICD_LoadDefaultProgram();
    return;
  }
  FANA_ForgetDownloadedLevels();
  FANA_ClearProgram();
}

void FANA_ReProgramStored() {
  // Nothing stored: nothing to program again.
  if (FANA_StoredText().empty() || g_compiling || ANA_IcdMode()) return;
  const bool rearm = SwitchOff();
  const std::string text = FANA_StoredText();
  struct Run {
    static int Load(const char*) { return CompileTrapped(true, true); }
  };
  if (!FILE_LoadText("", text, &Run::Load)) {
    // The planning reports the failure: the error has been shown.
    throw TrapJump{};
  }
  Restart(rearm);
}

void FANA_DselList(void* result, const void* const*) {
  ZevResultText(result, FANA_TriggerRevision() > 3 ? kDataWidths : " ");
}

void FANA_RegisterCommands() {
  struct Row {
    const char* name;
    CommandHandler handler;
  };
  for (const Row& r : {Row{"PROGRAM", &FANA_Program}, Row{"REPROGRAM", &FANA_ReProgram}}) {
    for (CommandEntry* row = ANA_CommandTable; row->flags != 0; ++row) {
      if (!row->longName || std::strcmp(row->longName, r.name) != 0) continue;
      row->handler = r.handler;
      row->flags &= ~kCmdLocked;
    }
  }
  CBF_NoteTableChange();
  ANA_SetTriggerRebuildHook(&FANA_ReProgramStored);
  ANAICD_RegisterCommands();
}
