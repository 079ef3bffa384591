// The DIALOG commands, the message boxes and the script functions
// DIALOG.STRING() and DIALOG.BOOLEAN().
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "core/filearg.h"
#include "window/dlg.h"
#include "window/dlgint.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::size_t kBoxTextMax = 4201;
constexpr int kBoxOk = 7;
constexpr int kBoxYesNo = 6;
constexpr int kBoxMessage = 9;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A label or name argument of at most `limit` characters.
std::string NameArg(const char* label, int limit) {
  CBF_NameArg(label, limit, nullptr);
  return CBF_KeywordBuffer();
}

// A text argument (a string expression); empty when left out.
std::string TextArg() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return {};
  CBF_RangeArg(0x40 | 0x8000 | 0x20000);
  return CBF_ArgResult().type == kParString ? std::string(PAR_Result().S()) : std::string();
}

[[noreturn]] void NoDialog() { WIN_Error("#com_noadlg"); }

DialogElement& RequireElement(const std::string& label) {
  if (!DLG_RequireCurrent() && label.find(':') == std::string::npos) NoDialog();
  DialogElement* e = DLG_FindElement(label.c_str());
  if (!e) {
    if (!DLG_Current()) NoDialog();
    WIN_Error("#com_dlglabnf");
  }
  return *e;
}

bool IsButton(int t) { return t == kDlgButton || t == kDlgDefButton; }

// ---- Commands ------------------------------------------------------------------------------

int CmdView(std::uintptr_t value) {
  if (value == 2) {
    const std::string area = NameArg(" <area>  ", 18);
    DLG_Load(1);
    DLG_SetCurrent(DLG_Loaded());
    if (DLG_Loaded()) AREA_ShowDialog(area.c_str());
    return 1;
  }
  DLG_Load(1);
  DLG_SetCurrent(DLG_Loaded());
  if (DLG_Loaded()) DLG_OpenWindow();
  return 1;
}

int CmdProgram(std::uintptr_t) {
  TOOL_Services().editOpenSourceWindow(DLG_FileKind(), "kvn.dlg");
  return 1;
}

int CmdReProgram(std::uintptr_t) {
  DLG_Load(0);
  return 1;
}

int CmdSelect(std::uintptr_t) {
  const std::string name = NameArg(" <name>  ", 19);
  CBF_EndOfArgs();
  DLG_SetCurrent(nullptr);
  if (name.empty()) return 1;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->ownerTag != kDialogWindowId || w->name != name) continue;
    WIN_SetCurrent(w);
    DialogRecord* dialog = DlgOfWindow(*w);
    DLG_SetCurrent(dialog);
    return 1;
  }
  WIN_SetCurrent(nullptr);
  WIN_Error("#com_notfnd");
}

int CmdSet(std::uintptr_t) {
  const std::string label = NameArg(" <label> ", 64);
  DialogElement& e = RequireElement(label);
  const int t = e.type;
  std::string value;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    const bool booleans = t == kDlgCheckBox || t == kDlgChooseBox || IsButton(t);
    std::uint32_t type =
        PAR_ParseStandardArgument(kParString | kParEmpty | (booleans ? kParBoolean : 0), kStdSwNoCheck);
    if (type == kParBoolean)
      value = PAR_Result().I() ? "ON" : "OFF";
    else if (type == kParString)
      value = PAR_Result().S();
    CBF_SkipBlanks();
  }
  std::string list;
  bool listGiven = false;
  if (DlgIsList(t) && !CBF_AtEnd()) {
    list = TextArg();
    listGiven = true;
  }
  CBF_EndOfArgs();
  if (t == kDlgCheckBox || IsButton(t)) {
    const std::string v = Upper(value);
    e.checked = v.empty() || v == "ON" ? 1 : 0;
  } else if (t == kDlgChooseBox) {
    DLG_SelectChooseBox(e);
  } else if (DlgIsEdit(t) || ((t == kDlgText || t == kDlgLText || t == kDlgDynamic) && e.label)) {
    if (!DlgSetText(e, value)) CBF_ErrValueTooLargeHere();
  } else if (DlgIsList(t)) {
    if (listGiven && !DlgSetList(e, list)) CBF_ErrValueTooLargeHere();
    if (!DlgSetValue(e, value)) CBF_ErrValueTooLargeHere();
  } else {
    WIN_Error("#com_dlglabne");
  }
  return 1;
}

int CmdSetFile(std::uintptr_t value) {
  const std::string label = NameArg(" <label> ", 64);
  char path[kPathBuffer];
  if (value == 2)
    CBF_DirArg(path);
  else
    CBF_FileArg(path, 1 | kCbfFileRequired | (value == 1 ? 0x800 : 0));
  CBF_EndOfArgs();
  DialogElement& e = RequireElement(label);
  CBF_FinishLine(1);
  if (e.type != kDlgEdit && e.type != kDlgDefEdit) WIN_Error("#com_dlglabne");
  if (!DlgSetText(e, path)) WIN_Error("##cbf_valtoolarge");
  const char* command = e.command ? e.command : "";
  if (!*command) return 1;
  if (MENU_IsBlock(command)) {
    ZEV_SetReturnText(path);
    if (MENU_BlockLines(command) > 0)
      ZEV_PushTextBlock(MENU_BlockText(command), MENU_BlockLength(command), MENU_BlockLines(command), nullptr,
                        nullptr);
    return 1;
  }
  std::string line;
  if (!STR_ExpandAsterisk(line, command, e.data, kCbfLineMax)) {
    WIN_Warning("#cbf_linetoolong");
    return 1;
  }
  CBF_Execute(line.c_str());
  return 1;
}

int CmdExecute(std::uintptr_t) {
  const std::string label = NameArg(" <label> ", 64);
  CBF_EndOfArgs();
  DialogElement& e = RequireElement(label);
  if (!IsButton(e.type)) WIN_Error("#com_dlglabne");
  DLG_SetCurrent(e.dialog);
  DlgRunCommand(e.command, nullptr, nullptr, e.dialog ? e.dialog->window : nullptr);
  return 1;
}

int CmdEnable(std::uintptr_t value) {
  const std::string label = NameArg(" <label> ", 32);
  CBF_EndOfArgs();
  DialogElement& e = RequireElement(label);
  const int t = e.type;
  const bool takes = t == 12 || t == 13 || t == 14 || t == 16 || t == 19 || t == 20 || (t >= 27 && t <= 36) ||
                     (t >= 38 && t <= 46);
  if (!takes) WIN_Error("#com_dlglabne");
  e.disabled = value ? 1 : 0;
  return 1;
}

int CmdEnd(std::uintptr_t) {
  if (!DLG_RequireCurrent()) NoDialog();
  CBF_EndOfArgs();
  DialogRecord* dialog = DLG_Current();
  DLG_SetCurrent(nullptr);
  if (dialog && dialog->window && DlgOfWindow(*dialog->window) == dialog) {
    WIN_SetCurrent(dialog->window);
    CBF_CloseInputWindow();
  }
  return 1;
}

int CmdFile(std::uintptr_t value) {
  if (CBF_ExecutionMode() != kCbfPreview) ZEV_SetReturnText("");
  char path[kPathBuffer];
  if (value == 2)
    CBF_DirArg(path);
  else
    CBF_FileArg(path, 1 | kCbfFileRequired | (value == 1 ? 0x800 : 0));
  CBF_EndOfArgs();
  ZEV_SetReturnText(path);
  return 1;
}

int CmdMessageBox(std::uintptr_t value) {
  std::string joined;
  for (int i = 0; i < 10; ++i) {
    CBF_SkipBlanks();
    if (i > 0 && CBF_AtEnd()) break;
    if (i == 0 && CBF_AtEnd()) {
      CBF_NeedArg();
      CBF_ErrorAtArg("##cbf_morearg");
    }
    CBF_RangeArg(0x40 | 0x20000);
    const std::string text = PAR_Result().S();
    const std::size_t add = text.size() + (joined.empty() ? 0 : 1);
    if (joined.size() + add > kBoxTextMax) CBF_ErrValueTooLargeHere();
    if (!joined.empty()) joined.push_back('\n');
    joined += text;
  }
  CBF_EndOfArgs();
  const std::string title = WIN_PendingDefinition().name;
  WIN_ResetDefineState();
  DialogState& s = DlgState();
  s.scriptWasRunning = ZEV_IsRunning();
  s.boxKind = value == 0 ? kBoxOk : value == 1 ? kBoxYesNo : kBoxMessage;
  ZEV_Halt();
  ZEV_SetReturnText("");
  SCR_OpenFileDialog(title, "", "", joined, s.boxKind, &DLG_MessageBoxDone);
  return 1;
}

}  // namespace

// ---- Finding elements ------------------------------------------------------------------------

DialogElement* DLG_FindElement(const char* name) {
  std::string text = name ? name : "";
  DialogRecord* dialog = DLG_Current();
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string window = text.substr(0, colon);
    text = text.substr(colon + 1);
    if (!window.empty()) {
      WindowRecord* found = nullptr;
      for (int i = 0; i < WIN_Count(); ++i) {
        WindowRecord* w = WIN_At(i);
        if (w->name == window && DlgOfWindow(*w)) found = w;
      }
      if (!found) return nullptr;
      WIN_SetCurrent(found);
      dialog = DlgOfWindow(*found);
    }
  }
  if (!dialog) return nullptr;
  const std::string label = Upper(text);
  for (int i = 0; i < dialog->count; ++i) {
    DialogElement& e = dialog->elements[i];
    if (e.label && label == e.label) return &e;
  }
  return nullptr;
}

bool DLG_RequireCurrent() {
  if (DLG_Current()) return true;
  WindowRecord* previous = WIN_Current();
  if (!WIN_FindById(kDialogWindowId)) return false;
  DialogRecord* dialog = WIN_Current() ? DlgOfWindow(*WIN_Current()) : nullptr;
  if (!dialog) {
    WIN_SetCurrent(previous);
    return false;
  }
  DLG_SetCurrent(dialog);
  return true;
}

void DLG_SelectChooseBox(DialogElement& element) {
  if (!element.label) return;
  const std::string label = element.label;
  const std::size_t dot = label.find('.');
  if (dot == std::string::npos) return;
  const std::string group = label.substr(0, dot + 1);
  if (DialogRecord* dialog = element.dialog) {
    for (int i = 0; i < dialog->count; ++i) {
      DialogElement& e = dialog->elements[i];
      if (e.type == kDlgChooseBox && e.label && std::string_view(e.label).starts_with(group)) e.checked = 0;
    }
  }
  element.checked = 1;
}

void DLG_MessageBoxDone(int answer) {
  DialogState& s = DlgState();
  if (s.boxKind == kBoxYesNo || s.boxKind == kBoxMessage) ZEV_SetReturnText(answer == 3 ? "1==1" : "1==0");
  if (s.scriptWasRunning) {
    s.scriptWasRunning = false;
    ZEV_Continue();
  }
}

// ---- Script functions ---------------------------------------------------------------------------

namespace {
DialogElement& FunctionElement(const void* const* args) {
  const std::string label = ZevRawName(ZevArgText(args, 0));
  if (!DLG_RequireCurrent() && label.find(':') == std::string::npos) PAR_FunctionError("#com_noadlg");
  DialogElement* e = DLG_FindElement(label.c_str());
  if (!e) PAR_FunctionError(DLG_Current() ? "#com_dlglabnf" : "#com_noadlg");
  return *e;
}
}  // namespace

void DLG_FnString(void* result, const void* const* args) {
  DialogElement& e = FunctionElement(args);
  if (DlgIsEdit(e.type)) {
    ZevResultText(result, e.data ? e.data : "");
  } else if (DlgIsList(e.type)) {
    ZevResultText(result, e.value ? e.value : "");
  } else {
    PAR_FunctionError("#com_dlglabne");
  }
}

void DLG_FnBoolean(void* result, const void* const* args) {
  DialogElement& e = FunctionElement(args);
  if (e.type != kDlgCheckBox && e.type != kDlgChooseBox) PAR_FunctionError("#com_dlglabne");
  ZevResultBool(result, e.checked != 0);
}

// ---- The command group --------------------------------------------------------------------------

CommandEntry DLG_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, nullptr, "VIEW", "  view   ", 1, &CmdView, ":dialog."},
    {kCmdCommand, "AREA", nullptr, "  AREA   ", 2, &CmdView, ":dialog.area"},
    {kCmdCommand, "P", "PROGRAM", " Program ", 0, &CmdProgram, ":dialog.p"},
    {kCmdCommand, "RP", "REPROGRAM", "ReProgram", 0, &CmdReProgram, ":dialog.rp"},
    {kCmdCommand, "SEL", "SELECT", " SELect  ", 0, &CmdSelect, ":dialog.sel"},
    {kCmdCommand, "S", "SET", "   Set   ", 0, &CmdSet, ":dialog.s"},
    {kCmdCommand, "SF", "SETFILE", " SetFile ", 0, &CmdSetFile, ":dialog.sf"},
    {kCmdCommand, "SFW", "SETFILEW", "SetFileW ", 1, &CmdSetFile, ":dialog.sfw"},
    {kCmdCommand, "SDIR", "SETDIR", " SetDIR  ", 2, &CmdSetFile, ":dialog.sdir"},
    {kCmdCommand, "EX", "EXECUTE", " EXecute ", 0, &CmdExecute, ":dialog.ex"},
    {kCmdCommand, "E", "ENABLE", " Enable  ", 0, &CmdEnable, ":dialog.e"},
    {kCmdCommand, "D", "DISABLE", " Disable ", 1, &CmdEnable, ":dialog.d"},
    {kCmdCommand, "END", nullptr, "   END   ", 0, &CmdEnd, ":dialog.end"},
    {kCmdCommand, "F", "FILE", "  File   ", 0, &CmdFile, ":dialog.f"},
    {kCmdCommand, "FW", "FILEW", "  FileW  ", 1, &CmdFile, ":dialog.fw"},
    {kCmdCommand, "DIR", nullptr, "   DIR   ", 2, &CmdFile, ":dialog.dir"},
    {kCmdCommand, "OK", nullptr, "   OK    ", 0, &CmdMessageBox, ":dialog.ok"},
    {kCmdCommand, "YESNO", nullptr, "  YESNO  ", 1, &CmdMessageBox, ":dialog.yesno"},
    {kCmdCommand, "MESSAGE", nullptr, " MESSAGE ", 2, &CmdMessageBox, ":dialog.message"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int DLG_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }
