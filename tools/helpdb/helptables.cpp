// Writes the command tables of the program as the help database builder
// reads them: one line per command, group and window prefix that the root
// tables of the system devices reach, in table order.
//
//   kvn_helptables <output file> [<window keys file>]
//
// The owners of the tables register them as the program's entry does; no
// device is started.  Fields, separated by tabs: the level (0 for the rows
// of a root table), the dotted name as the softkeys spell it ("Data.dump"),
// the kind ("command", "group", "prefix"), the help key ("-" for none), the
// device's prompt, the short and the long spelling of the row's keyword
// ("-" for none), and for commands the arguments and the options that the
// softkeys offer after the command's name ("-" for none).
//
// The arguments come from the command processor itself: the command's name
// and a blank are previewed as if typed (the handler stops at the end of the
// text, as while the user types, and runs nothing), and the rows of the
// table that it expects there are its argument prompts ("<address>"),
// keywords and the options item; the options are the rows that the same
// preview expects after "/".
//
// The window keys file lists the help keys that windows and screen areas
// carry of their own (window/winhelpkeys.h), one a line: each needs a page.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/platform.h"
#include "core/message.h"
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "flash/flashdiff.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/bookmark.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/display/protofront.h"
#include "trace/display/tracesearch.h"
#include "trace/flow/flowexpand.h"
#include "trace/group.h"
#include "trace/rapitrace.h"
#include "trace/tracedevice.h"
#include "views/emurange.h"
#include "views/loadrows.h"
#include "views/viewsdevice.h"
#include "window/winhelpkeys.h"

namespace {

std::string Field(const char* text) {
  if (!text || !*text) return "-";
  std::string out;
  for (const char* p = text; *p; ++p) out += (*p == '\t' || *p == '\n') ? ' ' : *p;
  return out;
}

std::string TreeName(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (*p != ' ') out += *p;
  return out;
}

// The text of a softkey label as one word: without its blanks.
// A label that begins with an icon ("[:dump]dump") gives the text after it.
std::string Trimmed(const char* label) {
  if (!label) return {};
  std::string_view text = label;
  if (text.starts_with("[:")) {
    const std::size_t close = text.find(']');
    text = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
  }
  return TreeName(std::string(text).c_str());
}

// The rows of a table (nested tables in place) that the softkeys show.
void ShownRows(const CommandEntry* table, std::vector<const CommandEntry*>& rows, int depth = 0) {
  if (depth > 8) return;
  for (const CommandEntry* e = table; e && e->flags != 0; ++e) {
    if (e->flags & (kCmdHidden | kCmdDisabled)) continue;
    if (CBF_Kind(*e) == kCmdNested) {
      ShownRows(CBF_ValueTable(e->value), rows, depth + 1);
      continue;
    }
    if (e->label && *e->label) rows.push_back(e);
  }
}

// Adds a word to a list of words once; words the help database cannot hold
// (a double quote) and words past the room of its field are left out.
void AddWord(std::string& list, const std::string& word) {
  if (word.empty() || word.find('"') != std::string::npos) return;
  if ((" " + list + " ").find(" " + word + " ") != std::string::npos) return;
  if (list.size() + word.size() + 1 > 240) return;
  if (!list.empty()) list += ' ';
  list += word;
}

// The table that the command processor expects after the typed text, or
// null when the preview stopped before the end of the text.
const CommandEntry* Expected(const std::string& typed) {
  CBF_SetTypedText(typed, -1);
  try {
    CBF_PreviewTypedLine();
  } catch (...) {
    return nullptr;
  }
  const ParseLevel& top = CBF_TopLevel();
  const std::size_t end = static_cast<std::size_t>(CBF_PromptLength()) + typed.size();
  if (top.start < end || top.end >= 0) return nullptr;
  return top.table;
}

struct Arguments {
  std::string arguments;  // "[ok] <range> <address>"
  std::string options;    // "/Mark /Track"
};

// Whether the command typed as the text refuses any argument: a word after
// it is refused as one too many.
bool TakesNothing(const std::string& typed) {
  WIN_ClearMessageLine();
  CBF_NoteStateChange();
  CBF_SetTypedText(typed + " 1", -1);
  try {
    CBF_PreviewTypedLine();
  } catch (...) {
    return false;
  }
  return WIN_MessageHelpKey() == "##cbf_nomorearg";
}

// The arguments and options of the command typed as the text.
Arguments Describe(const std::string& typed) {
  Arguments a;
  const CommandEntry* table = Expected(typed + " ");
  if (!table) {
    if (TakesNothing(typed)) a.arguments = "[ok]";
    return a;
  }
  std::vector<const CommandEntry*> rows;
  ShownRows(table, rows);
  bool options = false;
  for (const CommandEntry* r : rows) {
    const std::uint32_t kind = CBF_Kind(*r);
    if (kind == kCmdAccept) {
      AddWord(a.arguments, "[ok]");
    } else if (kind == kCmdOptionsItem) {
      const std::string sign = r->shortName ? r->shortName : "";
      if (sign == "/") options = true;
      if (sign == "%") AddWord(a.arguments, "%<format>");
    } else if (kind == kCmdValueItem || kind == kCmdTextItem || kind == kCmdKeyword || kind == kCmdCommand ||
               kind == kCmdSubCommand || kind == kCmdGroup || kind == kCmdOption) {
      // Argument prompts and the keywords that may stand here.
      AddWord(a.arguments, Trimmed(r->label));
    }
  }
  if (!options) return a;
  const CommandEntry* optionTable = Expected(typed + " /");
  if (!optionTable) return a;
  rows.clear();
  ShownRows(optionTable, rows);
  for (const CommandEntry* r : rows)
    if (CBF_Kind(*r) == kCmdOption) AddWord(a.options, "/" + Trimmed(r->label));
  return a;
}

// The keyword that selects a row when typed: its long spelling, else its
// short one.
std::string Keyword(const CommandEntry& e) {
  if (e.longName && *e.longName) return e.longName;
  return e.shortName ? e.shortName : "";
}

void Walk(const CommandEntry* table, int level, const std::string& path, const std::string& typedPath,
          const std::string& prompt, std::ostream& out, int depth) {
  // Nested tables of a table are its own rows; a table that reaches itself
  // again is not followed.
  if (depth > 16) return;
  for (const CommandEntry* e = table; e && e->flags != 0; ++e) {
    if (!e->label || !*e->label) continue;
    const std::uint32_t kind = CBF_Kind(*e);
    if (kind == kCmdNested) {
      Walk(CBF_ValueTable(e->value), level, path, typedPath, prompt, out, depth + 1);
      continue;
    }
    const char* kindName = kind == kCmdGroup                                 ? "group"
                           : kind == kCmdWindowPrefix                        ? "prefix"
                           : kind == kCmdCommand || kind == kCmdSubCommand ? "command"
                                                                             : nullptr;
    if (!kindName || (e->flags & kCmdHidden)) continue;
    const std::string name = path + TreeName(e->label);
    const std::string keyword = Keyword(*e);
    // How the row is typed: empty when a group above it has no keyword.
    const std::string typed = keyword.empty() || (level > 0 && typedPath.empty()) ? std::string()
                              : level == 0                                         ? keyword
                                                                                   : typedPath + "." + keyword;
    Arguments arguments;
    if (kind != kCmdGroup && kind != kCmdWindowPrefix && !typed.empty()) arguments = Describe(typed);
    out << level << '\t' << name << '\t' << kindName << '\t' << Field(e->helpKey) << '\t' << prompt << '\t'
        << Field(e->shortName) << '\t' << Field(e->longName) << '\t' << Field(arguments.arguments.c_str()) << '\t'
        << Field(arguments.options.c_str()) << '\n';
    if (kind == kCmdGroup)
      Walk(CBF_ValueTable(e->value), level + 1, name + ".", typed, prompt, out, depth + 1);
  }
}

void Quiet(std::string_view) {}

}  // namespace

// Writes the text of the writer to the file by a temporary file beside it.
bool WriteThrough(const std::string& output, const std::function<void(std::ostream&)>& write) {
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    if (!out) {
      std::cerr << "kvn_helptables: cannot write " << temp << "\n";
      return false;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::cerr << "kvn_helptables: cannot rename " << temp << "\n";
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: kvn_helptables <output file> [<window keys file>]\n";
    return 1;
  }
  // As the program's entry registers them (without the display), so that
  // every command the program has gets its page.
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  TRACE_RegisterListCommands();
  TRACE_RegisterSearchCommands();
  TRACE_RegisterProtocolCommands();
  CHART_RegisterCommands();
  GROUP_Register();
  BOOKMARK_Register();
  NAME_Register();
  FLOW_RegisterCacheServices();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  FLASH_RegisterDiffAgent();
  TASK_RegisterDevice();
  TASKDEF_Register();
  ORTI_Register();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  LOAD_RegisterCommands();
  SYM_RegisterTargetHooks();
  SYM_SetProcessListReader(&TASK_ExtReadProcessList);
  SYM_Init();
  TRACE_RegisterRemoteApi();
  EMU_RegisterRangeWindows();
  // Errors of the previews (a required argument missing) are not shown.
  OS_SetConsoleHook(&Quiet);
  const bool tables = WriteThrough(argv[1], [](std::ostream& out) {
    for (std::size_t i = 0; i < DEV_Count(); ++i) {
      SystemDevice* d = DEV_At(i);
      if (!d || !d->rootTable) continue;
      DEV_SetCommandLineDevice(d);
      CBF_ResetCommandLine();
      Walk(d->rootTable, 0, "", "", Field(d->prompt), out, 0);
    }
  });
  if (!tables) return 1;
  if (argc == 3) {
    const bool keys = WriteThrough(argv[2], [](std::ostream& out) {
      for (const char* key : kWinOwnHelpKeys) out << key << '\n';
      for (const WinAreaHelpKey& area : kWinAreaHelpKeys) out << area.key << '\n';
    });
    if (!keys) return 1;
  }
  return 0;
}
