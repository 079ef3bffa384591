// The dialog of FLASH.CFI: the declaration and the areas of target based
// flashing as fields, from which the equivalent FLASH.CFI line is composed
// and checked, then run or put on the clipboard.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "core/host/diag.h"
#include "flash/flash.h"
#include "flash/flashcfi.h"
#include "window/dlg.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The dialog text; its buttons and fields call back through FLASH.CFIDIALOG.
constexpr const char* kDialogText =
    "HEADER \"FLASH.CFI\"\n"
    "POS 0.5 0.25 41. 4.5\n"
    "BOX \"Flash declaration\"\n"
    "POS 1. 1. 24. 1.\n"
    "TEXT \"Flash startaddress or range\"\n"
    "POS 26. 1. 15. 1.\n"
    "START: EDIT \"\" \"\"\n"
    "POS 1. 2.25 24. 1.\n"
    "TEXT \"Data bus width\"\n"
    "POS 26. 2.25 15. 1.\n"
    "WIDTH: PULLDOWN \"Byte,Word,Long,Quad\" \"\"\n"
    "POS 1. 3.5 24. 1.\n"
    "TEXT \"Flash unit number (opt.)\"\n"
    "POS 26. 3.5 15. 1.\n"
    "UNIT: EDIT \"\" \"\"\n"
    "POS 0.5 5. 41. 5.75\n"
    "BOX \"Target based flashing\"\n"
    "POS 1. 6. 39. 1.\n"
    "TARGET: CHECKBOX \"Enable target based flashing\" \"FLASH.CFIDIALOG STATE\"\n"
    "POS 1. 7.25 24. 1.\n"
    "CODE.LABEL: TEXT \"Code address or range\"\n"
    "POS 26. 7.25 15. 1.\n"
    "CODE: EDIT \"\" \"FLASH.CFIDIALOG STATE\"\n"
    "POS 1. 8.5 24. 1.\n"
    "DATA.LABEL: TEXT \"Data address or range\"\n"
    "POS 26. 8.5 15. 1.\n"
    "DATA: EDIT \"\" \"FLASH.CFIDIALOG STATE\"\n"
    "POS 1. 9.75 24. 1.\n"
    "BUFFER.LABEL: TEXT \"Data buffer size\"\n"
    "POS 26. 9.75 15. 1.\n"
    "BUFFER: EDIT \"0x1000\" \"\"\n"
    "POS 1. 11.5 12. 1.\n"
    "DEFBUTTON \"Ok\" \"FLASH.CFIDIALOG OK\"\n"
    "POS 14.5 11.5 12. 1.\n"
    "BUTTON \"To Clipboard\" \"FLASH.CFIDIALOG CLIPBOARD\"\n"
    "POS 28. 11.5 12. 1.\n"
    "BUTTON \"Cancel\" \"DIALOG.END\"\n"
    "CLOSE \"DIALOG.END\"\n";

std::string Text(const char* label) {
  const DialogElement* e = DLG_FindElement(label);
  if (!e) return {};
  std::string text = e->value ? e->value : (e->data ? e->data : "");
  const std::size_t first = text.find_first_not_of(" \t");
  text.erase(0, first == std::string::npos ? text.size() : first);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

bool Checked(const char* label) {
  const DialogElement* e = DLG_FindElement(label);
  return e && e->checked;
}

void Disable(const char* label, bool off) {
  if (DialogElement* e = DLG_FindElement(label)) e->disabled = off ? 1 : 0;
}

// A code or data text that names a range of two addresses.
bool IsRange(const std::string& text) {
  return text.find("--") != std::string::npos || text.find("++") != std::string::npos ||
         text.find("..") != std::string::npos;
}

// The width choice by its first letter.
std::pair<std::uint32_t, const char*> Width(const std::string& choice) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(choice.empty() ? 'B' : choice[0])));
  if (c == 'L') return {4, "Long"};
  if (c == 'Q') return {8, "Quad"};
  if (c == 'T') {
    const bool tbyte = choice.size() > 1 && std::toupper(static_cast<unsigned char>(choice[1])) == 'B';
    return tbyte ? std::pair<std::uint32_t, const char*>{3, "TByte"} : std::pair<std::uint32_t, const char*>{6, "TWord"};
  }
  if (c == 'W') return {2, "Word"};
  return {1, "Byte"};
}

void UpdateStates() {
  const bool target = Checked("TARGET");
  for (const char* label : {"CODE", "DATA", "CODE.LABEL", "DATA.LABEL", "BUFFER.LABEL"}) Disable(label, !target);
  Disable("BUFFER", !target || IsRange(Text("CODE")) || IsRange(Text("DATA")));
}

// The value of a unit text: -1 when it is no number.
bool ParseNumber(const std::string& text, bool* decimalPoint, std::int64_t* value) {
  std::string t = text;
  *decimalPoint = !t.empty() && t.back() == '.';
  if (*decimalPoint) t.pop_back();
  if (t.empty()) return false;
  bool negative = false;
  if (t[0] == '-') {
    negative = true;
    t.erase(0, 1);
  }
  int base = 10;
  if (!*decimalPoint) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      t.erase(0, 2);
    } else if (CBF_RadixMode() != 10) {
      base = 16;
    }
  }
  if (t.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, base);
  if (!end || *end != '\0') return false;
  *value = negative ? -v : v;
  return true;
}

// Composes the line from the fields; empty when a check failed (its text
// is shown).
std::string Compose() {
  const std::string start = Text("START");
  if (start.empty()) WIN_Error("!!Empty or invalid flash start address or range!");
  const auto width = Width(Text("WIDTH"));
  std::string line = "FLASH.CFI ";
  const std::string unit = Text("UNIT");
  if (!unit.empty()) {
    bool point = false;
    std::int64_t value = 0;
    if (!ParseNumber(unit, &point, &value)) WIN_Error("!!Invalid unit number!");
    if (value < 0) WIN_Error("!!Unit number must be positive!");
    if (!point && CBF_RadixMode() == 10) point = true;  // typed in decimal already
    if (!point && value > 10) {
      WIN_Warning("!!Value without '.' interpreted as hexadecimal number");
      return {};
    }
    line += std::to_string(value) + ". ";
  }
  line += start + " " + width.second;
  if (Checked("TARGET")) {
    const std::string code = Text("CODE"), data = Text("DATA");
    if (code.empty()) WIN_Error("!!Empty or invalid code address or range!");
    if (data.empty()) WIN_Error("!!Empty or invalid data address or range !");
    const bool ranges = IsRange(code);
    if (ranges != IsRange(data))
      WIN_Error("!!Only code-range and data-range OR code-address and data-address possible!");
    line += " /TARGET " + code + " " + data;
    if (!ranges) {
      bool point = false;
      std::int64_t size = 0;
      const std::string buffer = Text("BUFFER");
      if (!ParseNumber(buffer, &point, &size) || size < 0) WIN_Error("!!Empty or invalid data buffer size!");
      line += " " + buffer;
    }
  }
  if (FLASH_DiagSwitch(0x1321)) DIAG_Printf("FlashCFIDlg_Execute: %s", line.c_str());
  return line;
}

CommandEntry g_actions[] = {
    {kCmdKeyword, "OK", nullptr, "   OK    ", 0, nullptr, nullptr},
    {kCmdKeyword, "CLIPBOARD", nullptr, "CLIPBOARD", 1, nullptr, nullptr},
    {kCmdKeyword, "STATE", nullptr, "  STATE  ", 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

std::string FLASH_CfiDialogLine() { return Compose(); }

void FLASH_CfiDialog() {
  if (!DLG_LoadText("FCFI", kDialogText)) return;
  WindowRecord* w = DLG_OpenWindow();
  if (!w) return;
  w->name = "FCFI";
  w->helpKey = "emu:flash.cfi";
  DLG_SetCurrent(DLG_Loaded());
  UpdateStates();
}

int FLASH_CmdCfiDialog(std::uintptr_t) {
  if (!CBF_KeywordArg(g_actions)) CBF_ErrSyntax();
  const auto action = CBF_FoundEntry()->value;
  CBF_EndOfArgs();
  if (!DLG_RequireCurrent()) return 1;
  if (action == 2) {
    UpdateStates();
    return 1;
  }
  const std::string line = Compose();
  if (line.empty()) return 1;
  if (action == 1) {
    SCR_PutClipboardText(0, "");
    SCR_PutClipboardText(1, line);
    SCR_PutClipboardText(2, "");
    return 1;
  }
  DialogRecord* dialog = DLG_Current();
  const int ran = WIN_ExecWindowCommand(line.c_str());
  if (ran && !FLASH_CfiFailed() && dialog && dialog->window) {
    DLG_SetCurrent(dialog);
    CBF_Execute("DIALOG.END");
  }
  return 1;
}
