// The MENU commands.
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "tools/edit.h"
#include "tools/filearg.h"
#include "tools/openpath.h"
#include "window/menu.h"
#include "window/menuint.h"
#include "window/win.h"

namespace {

constexpr int kMenuFileKind = 19;
constexpr const char* kAddedName = "().men";

// A required text argument (a string expression).
std::string TextArg() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_NeedArg();
    CBF_ErrorAtArg("##cbf_morearg");
  }
  CBF_RangeArg(0x40 | 0x20000);
  return PAR_Result().S();
}

// A text as a quoted string of the menu language ("" for each quote).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The editor window brings the Save and Compile buttons of its own.
int CmdProgram(std::uintptr_t) {
  EDIT_OpenSourceWindow(MENU_FileKind(), "kvn.men");
  return 1;
}

int CmdReProgram(std::uintptr_t) {
  FILE_GetFileArgument(0, "kvn.men", MENU_FileKind(), &MENU_LoadAndSend, true);
  return 1;
}

int CmdAddItem(std::uintptr_t value) {
  std::string statement;
  if (value == 1) {
    std::string tooltip = TextArg();
    std::string icon = TextArg();
    std::string command = TextArg();
    CBF_EndOfArgs();
    statement = "TOOLBAR\n(\nTOOLITEM " + Quoted(tooltip) + " " + Quoted(icon) + " " + Quoted(command) + "\n)\n";
  } else {
    std::string text = TextArg();
    std::string command = TextArg();
    CBF_EndOfArgs();
    statement = "MENU\n(\nPOPUP \"User\"\n(\nMENUITEM " + Quoted(text) + " " + Quoted(command) + "\n)\n)\n";
  }
  std::string& added = MenuStateRef().added;
  if (added.empty()) added = "ADD\n";
  if (added.capacity() < added.size() + statement.size()) added.reserve(added.size() + statement.size() + 200);
  added += statement;
  const std::string text = added;
  if (MENU_LoadText(kAddedName, text)) MENU_SendAll();
  return 1;
}

int CmdDelete(std::uintptr_t) {
  char path[kPathBuffer];
  const int given = CBF_FileArg(path, kMenuFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  if (!given || !*path) return 1;
  BufferedFile* file = COM_OpenOnPath(path, kFileRead | kFileErrorMask);
  if (!file) WIN_Error(FILE_LastErrorKey());
  FILE_Close(file);
  MENU_RemoveFile(path);
  MENU_SendAll();
  return 1;
}

int CmdAutoDevice(std::uintptr_t) {
  std::uint8_t on = MENU_AutoDevice() ? 1 : 0;
  CBF_LastOnOff(&on);
  MenuStateRef().autoDevice = on != 0;
  return 1;
}

int CmdDevice(std::uintptr_t) {
  CBF_EndOfArgs();
  MenuStateRef().device = DEV_CommandLineDevice();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  CBF_FinishLine(1);
  MENU_Reset();
  return 1;
}

}  // namespace

CommandEntry MENU_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "P", "PROGRAM", " Program ", 0, &CmdProgram, ":menu.p"},
    {kCmdCommand, "RP", "REPROGRAM", "ReProgram", 0, &CmdReProgram, ":menu.rp"},
    {kCmdCommand, "AM", "ADDMENU", " AddMenu ", 0, &CmdAddItem, ":menu.am"},
    {kCmdCommand, "AT", "ADDTOOL", " AddTool ", 1, &CmdAddItem, ":menu.at"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, ":menu.d"},
    {kCmdCommand, "AUTODEV", nullptr, " AUTODEV ", 0, &CmdAutoDevice, ":menu.autodev"},
    {kCmdCommand, "DEV", "DEVICE", " DEVice  ", 0, &CmdDevice, ":menu.dev"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, ":menu.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int MENU_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }
