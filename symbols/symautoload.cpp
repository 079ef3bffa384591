// The autoload commands, the dynamic entries of target events and process
// lists, and the autoload list window.
#include "symbols/symautoload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "symbols/symaddinfo.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr const char* kDefaultPrefix = "do autoload ";
constexpr std::uint32_t kKindHand = 1, kKindDynamic = 2, kKindUnseen = 0;

struct AutoLoadSettings {
  bool prefixSet = false;
  std::string prefix;
  bool linuxOrder = false;
  bool autoCheck = false;
  bool checking = false;
};
AutoLoadSettings g_al;
AutoLoadProcessReader g_reader = nullptr;

void ResetSettings() { g_al = AutoLoadSettings{}; }

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

bool SafeName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '"' || c == '&' || c == ';' || u < 0x20 || u == 0x7F;
  });
}

AccessWord AccessOf(std::uint32_t space) { return kAutoLoadDynamicClass | (space & 0xFFFFu); }

// Adds an entry; running out of memory is reported.
bool Add(const AutoLoadEntry& tmpl, const std::string& command, const std::string& name) {
  if (SYM_AppendAutoLoadEntry(tmpl, command.c_str(), name.c_str(), nullptr)) return true;
  MEM_ReportOutOfMemory();
  return false;
}

// Removes a dynamic entry with the program of its name.
void RemoveWithProgram(AutoLoadEntry* e) {
  if (e->programName) SYMLOAD_DeleteProgramByName(e->programName->c_str());
  SYM_FreeAutoLoadEntry(e);
}

// The entry that starts at the address (with the access word's space).
AutoLoadEntry* EntryAt(std::uint32_t address, AccessWord access) {
  AutoLoadEntry* e = SYM_FindAutoLoadEntry(AddressValue{address, access});
  return e && e->start == address ? e : nullptr;
}

// One dynamic entry for a range: a hand-made one there stays; the same one
// is seen again; any other is replaced.
void DefineRange(std::uint32_t start, std::uint32_t end, AccessWord access, const std::string& command,
                 const std::string& name) {
  if (AutoLoadEntry* e = EntryAt(start, access)) {
    if (e->kindWord == kKindHand) return;
    if (e->access == access && e->loadCommand && *e->loadCommand == command) {
      e->kindWord = kKindDynamic;
      return;
    }
    RemoveWithProgram(e);
    SYM_RebuildAutoLoadIndex();
  }
  AutoLoadEntry t;
  t.start = start;
  t.end = end;
  t.access = access;
  t.kindWord = kKindDynamic;
  t.loaded = 0;
  Add(t, command, name);
}

}  // namespace

std::string SYM_AutoLoadCommandText(const std::string& name, std::uint32_t kind, std::uint32_t address,
                                    std::uint32_t extra, std::uint32_t space) {
  if (!SafeName(name)) return {};
  std::string t = g_al.prefix + "\"" + name + "\" ";
  t += g_al.linuxOrder ? Hex(kind) + " " + Hex(address) : Hex(address) + " 0x0";
  t += " " + Hex(extra);
  if (space) t += " " + Hex(space);
  return t;
}

void SYM_AutoLoadDefine(std::uint32_t kind, std::uint32_t space, std::uint32_t address, std::uint32_t extra,
                        const char* path) {
  if (!g_al.prefixSet || !path) return;
  std::string name = path;
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const std::size_t colon = name.find(':'); colon != std::string::npos) name.erase(colon);
  const std::string command = SYM_AutoLoadCommandText(name, kind, address, extra, space);
  if (command.empty()) {
    WIN_Warning("#sym_alname");
    return;
  }
  DefineRange(address, address, AccessOf(space), command, name);
  SYM_RebuildAutoLoadIndex();
}

void SYM_SetProcessListReader(AutoLoadProcessReader reader) { g_reader = reader; }

void SYM_AutoLoadCheck(bool forced) {
  if (!g_al.prefixSet || g_al.checking || !g_reader) return;
  std::vector<AutoLoadProcess> list;
  bool changed = true;
  if (!g_reader(list, &changed)) return;
  if (!forced && !changed) return;
  g_al.checking = true;
  for (AutoLoadEntry* e : SYM_AutoLoadIndex())
    if (e->kindWord == kKindDynamic) e->kindWord = kKindUnseen;
  bool skipped = false;
  for (const AutoLoadProcess& p : list) {
    if (!p.start || !p.size || p.name.size() > kAutoLoadProcessNameMax) continue;
    std::string name = p.name.substr(0, p.name.find('['));
    const std::uint32_t space = p.space < 0x10000 ? p.space : 0;
    const std::string command = SYM_AutoLoadCommandText(name, p.kind, p.start, p.extra, space);
    if (command.empty()) {
      skipped = true;
      continue;
    }
    DefineRange(p.start, p.start + p.size - 1, AccessOf(space), command, name);
    SYM_RebuildAutoLoadIndex();
  }
  for (AutoLoadEntry* e : std::vector<AutoLoadEntry*>(SYM_AutoLoadIndex()))
    if (e->kindWord == kKindUnseen) RemoveWithProgram(e);
  SYM_RebuildAutoLoadIndex();
  g_al.checking = false;
  if (skipped) WIN_Warning("#sym_alname");
}

namespace {

// ---- Commands ---------------------------------------------------------------------------------------

int CmdCreate(std::uintptr_t) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(0x300);
  // An entry holds one range.  Numbers whose end lies below their start
  // wrap round the address space into two ranges, from 0 and to its end.
  const int elements = kind == static_cast<int>(kParAddressRange) ? PAR_Result().Count() : 0;
  if (elements > 2) {
    const bool wraps = EMU_ResultAddress(0).offset == 0 && EMU_ResultAddress(elements - 1).offset == 0xFFFFFFFFu;
    CBF_SetParseCursor(at);
    CBF_Error(wraps ? "##PAR_255" : "##cbf_simplerange");
  }
  const AddressValue start = EMU_ResultAddress(0);
  const std::uint32_t end = kind == static_cast<int>(kParAddressRange) ? EMU_ResultAddress(1).offset : start.offset;
  std::string name, command;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    if (CBF_TypedValueArg(kParString, " <name> ") != static_cast<int>(kParString)) CBF_Error("##cbf_morearg");
    name = PAR_Result().S();
    if (CBF_TypedValueArg(kParString, " <command> ") != static_cast<int>(kParString)) CBF_Error("##cbf_morearg");
    command = PAR_Result().S();
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_DeleteAutoLoadRange(start.offset, end);
  if (!name.empty()) {
    AutoLoadEntry t;
    t.start = start.offset;
    t.end = end;
    t.access = start.access;
    t.kindWord = kKindHand;
    Add(t, command, name);
  }
  SYM_RebuildAutoLoadIndex();
  return 1;
}

// The entries that an optional address or name pattern selects.
std::vector<AutoLoadEntry*> Selected() {
  std::vector<AutoLoadEntry*> out;
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_EndOfArgs();
    return SYM_AutoLoadIndex();
  }
  const int kind = CBF_GetAddressArgument(0x100 | 0x40 | 0x0C);
  CBF_EndOfArgs();
  if (kind == static_cast<int>(kParString)) {
    const std::string pattern = PAR_Result().S();
    for (AutoLoadEntry* e : SYM_AutoLoadIndex())
      if ((e->programName && SYM_WildcardMatch(pattern.c_str(), e->programName->c_str())) ||
          (e->loadCommand && SYM_WildcardMatch(pattern.c_str(), e->loadCommand->c_str())))
        out.push_back(e);
    return out;
  }
  const AddressValue a = kind == static_cast<int>(kParAddress)
                             ? EMU_ResultAddress(0)
                             : AddressValue{static_cast<std::uint32_t>(PAR_Result().I()), 0};
  if (AutoLoadEntry* e = SYM_FindAutoLoadEntry(a)) out.push_back(e);
  return out;
}

int CmdTouch(std::uintptr_t) {
  std::vector<AutoLoadEntry*> list = Selected();
  if (!CBF_Executing()) return 1;
  std::vector<AddressValue> starts;
  for (auto e = list.rbegin(); e != list.rend(); ++e) starts.push_back(AddressValue{(*e)->start, (*e)->access});
  for (const AddressValue& a : starts) SYM_AutoLoadAt(a);
  return 1;
}

int CmdSetOrClear(std::uintptr_t value) {
  const std::vector<AutoLoadEntry*> list = Selected();
  if (!CBF_Executing()) return 1;
  for (AutoLoadEntry* e : list) e->loaded = static_cast<std::uint32_t>(value);
  SYM_InvalidateCaches();
  return 1;
}

int CmdCheckLinux(std::uintptr_t) {
  std::string prefix = kDefaultPrefix;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    if (CBF_TypedValueArg(kParString, " <prefix> ") != static_cast<int>(kParString)) CBF_Error("##cbf_morearg");
    prefix = PAR_Result().S();
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  g_al.prefixSet = true;
  g_al.prefix = prefix;
  g_al.linuxOrder = true;
  return 1;
}

int CmdCheck(std::uintptr_t) {
  std::uint8_t flag = 0;
  const int given = CBF_OnOffKeywordArg(&flag);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  if (given) g_al.autoCheck = given == 1;
  else SYM_AutoLoadCheck(true);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_ResetAutoLoad();
  return 1;
}

// ---- The list window --------------------------------------------------------------------------------

std::string RangeText(const AutoLoadEntry& e) {
  if (e.start == 0xFFFFFFFFu && e.end == 0) return {};
  char b[80];
  const AddressValue s{e.start, e.access}, t{e.end, e.access};
  const int n = e.end == e.start - 1 ? EMU_FormatAddress(b, &s) : EMU_FormatAddressRange(b, &s, &t);
  return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
}

std::string Mark(bool on) { return on ? std::string("  \x1F ") : std::string(4, ' '); }

int DrawList(WindowRecord& w) {
  const std::vector<AutoLoadEntry*>& list = SYM_AutoLoadIndex();
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("   address   to");
  WIN_PutChar(kGlyphSeparator);
  WIN_PutString("name                    dyn load cmd");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  const int count = static_cast<int>(list.size());
  std::size_t widest = 0;
  for (int i = y0; i <= y1; ++i) {
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (i < count) {
      const AutoLoadEntry& e = *list[static_cast<std::size_t>(i)];
      std::string range = RangeText(e);
      range.resize(std::max<std::size_t>(range.size(), 15), ' ');
      std::string name = e.programName ? e.programName->substr(0, 23) : std::string();
      name.resize(24, ' ');
      const std::string line = range + "\x10" + name + Mark(e.kindWord != kKindHand) + Mark(e.loaded != 0) +
                               (e.loadCommand ? *e.loadCommand : std::string());
      widest = std::max(widest, line.size());
      WIN_PutTextView(line);
    }
    WIN_ClearToEol(' ');
  }
  w.contentHeight = std::max(count, 1);
  w.contentWidth = std::max<int>(w.contentWidth, static_cast<int>(widest));
  return y1 >= count - 1 ? 1 : 2;
}

// The line last selected in the list: its entry's start and access.
AddressValue g_selected{0, 0};

std::string SelectedAddressText() {
  char b[64];
  const int n = EMU_FormatAddress(b, &g_selected);
  return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
}

int MenuAction(std::uintptr_t value) {
  static constexpr const char* kCommands[] = {"y.autoload.touch ", "y.autoload.set ", "y.autoload.clear "};
  const std::string line = kCommands[value % 3] + SelectedAddressText();
  CBF_Execute(line.c_str());
  return 1;
}

// The window's pop-up menu.
CommandEntry g_menu[] = {
    {kPopupTitle, nullptr, nullptr, "Autoload", 0, nullptr, nullptr},
    {kPopupItem, nullptr, nullptr, "&Touch", 0, &MenuAction, nullptr},
    {kPopupItem, nullptr, nullptr, "&Set", 1, &MenuAction, nullptr},
    {kPopupItem, nullptr, nullptr, "&Clear", 2, &MenuAction, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int ToolbarAction(std::uintptr_t value) {
  CBF_Execute(value ? "y.al.check" : "y.al.res");
  return 1;
}

// Its toolbar.
CommandEntry g_buttons[] = {
    {kCmdCommand, nullptr, nullptr, "Delete All", 0, &ToolbarAction, nullptr},
    {kCmdCommand, nullptr, nullptr, "Check", 1, &ToolbarAction, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Selection (event 2) takes the entry's start; the default action (4)
// lists the code there.
int ListEvent(WindowRecord&, int code) {
  const int index = WIN_Pointer().contentLine;
  const std::vector<AutoLoadEntry*>& list = SYM_AutoLoadIndex();
  if (index < 0 || index >= static_cast<int>(list.size())) return 0;
  g_selected = AddressValue{list[static_cast<std::size_t>(index)]->start, list[static_cast<std::size_t>(index)]->access};
  if (code == 4) {
    const std::string line = "Data.List " + SelectedAddressText();
    CBF_Execute(line.c_str());
  }
  return code == 2 || code == 4 || code == 1;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->elementCommand = &ListEvent;
  w->localTables[0] = g_menu;
  w->buttonTable = g_buttons;
  w->contentWidth = 60;
  w->contentHeight = std::max(static_cast<int>(SYM_AutoLoadIndex().size()), 1);
  WIN_Open();
  return 1;
}

CommandEntry g_autoLoadTable[] = {
    {kCmdSubCommand, "C", "CREATE", " Create  ", 0, &CmdCreate, "emu:y.al.c"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:y.al.l"},
    {kCmdSubCommand, "CHECKLINUX", nullptr, "CHECKLINUX", 0, &CmdCheckLinux, "emu:y.al.checklinux"},
    {kCmdSubCommand, "CHECK", nullptr, "  CHECK  ", 0, &CmdCheck, "emu:y.al.check"},
    {kCmdSubCommand, "TOUCH", nullptr, "  TOUCH  ", 0, &CmdTouch, "emu:y.al.touch"},
    {kCmdSubCommand, "SET", nullptr, "   SET   ", 1, &CmdSetOrClear, "emu:y.al.set"},
    {kCmdSubCommand, "CLEAR", nullptr, "  CLEAR  ", 0, &CmdSetOrClear, "emu:y.al.clear"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:y.al.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry SYM_AutoLoadCommandRows[] = {
    {kCmdGroup, "AUTOLOAD", nullptr, "AutoLOAD ", CBF_TableValue(g_autoLoadTable), &CBF_SubCommand, "emu:y.al."},
    {kCmdGroup, "AL", nullptr, "   AL    ", CBF_TableValue(g_autoLoadTable), &CBF_SubCommand, "emu:y.al."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SYM_ResetAutoLoadSettings() { ResetSettings(); }

void SYM_AfterTargetStop() {
  if (g_al.autoCheck) SYM_AutoLoadCheck(false);
}
