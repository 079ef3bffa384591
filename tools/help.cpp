// The message line from the help database, and context help.
//
// A message key becomes the message line as follows: "!!" texts are shown
// as they are; other keys are looked up in the error list of the container
// (or the index of the old format), their placeholders ("<...>") replaced by
// the message arguments that the text's slot numbers name, the warning form
// prefixed with "Warning: ", and a "##" key marked at the error column of the
// command line.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/fileview.h"
#include "tools/helpwin.h"
#include "tools/hostcmd.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winelem.h"

namespace {

constexpr const char* kNoInfo = "_noinfo";
constexpr std::size_t kLiteralMax = 255;
constexpr int kMaxCommandWords = 10;

struct HelpState {
  std::string helpKey;
  bool guard = false;  // set while a message text is looked up
  // The target of the last "See also" hint.
  std::string hintDocument;
  bool hintPresent = false;
  std::string hintTopic;
  std::string hintKey;  // the key the hint answers
};
HelpState g_help;

void HelpReset() { g_help = HelpState{}; }
KvnResetRegistration g_helpReset(HelpReset);

// Clears the recursion guard however the lookup ends.
struct GuardScope {
  GuardScope() { g_help.guard = true; }
  ~GuardScope() { g_help.guard = false; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;
};

std::uint32_t TextAttribute(int kind) { return kind == 1 ? kHelpAttrWarning : kHelpAttrError; }
std::uint32_t ArgAttribute(int kind) { return kind == 1 ? kHelpAttrWarningArg : kHelpAttrErrorArg; }

// A message of the help system itself on the message line (fatal form).
void ShowFatalText(std::string_view text) { WIN_SetMessageText(text.substr(0, kMessageCells), kMsgAttrFatal); }

void Trace(const std::string& text) {
  if (!HLP_Diagnostics()) return;
  std::vector<std::uint32_t> cells;
  for (char c : text) cells.push_back(0x8000u | static_cast<std::uint8_t>(c));
  AREA_PutLine(0, cells.data(), cells.size());
}

class CellRow {
 public:
  void Put(char c, std::uint32_t attribute) {
    if (cells_.size() < kHelpMessageCells) cells_.push_back(attribute | static_cast<std::uint8_t>(c));
  }
  void Put(std::string_view text, std::uint32_t attribute) {
    for (char c : text) Put(c, attribute);
  }
  bool EndsWith(std::string_view text) const {
    if (cells_.size() < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if ((cells_[cells_.size() - text.size() + i] & 0xFFu) != static_cast<std::uint8_t>(text[i])) return false;
    return true;
  }
  void DropLast(std::size_t n) { cells_.resize(cells_.size() - std::min(n, cells_.size())); }
  const std::vector<std::uint32_t>& cells() const { return cells_; }

 private:
  std::vector<std::uint32_t> cells_;
};

// The error column of the message shown: the position of a parse error in
// the command line, -1 when there is none.
int ErrorColumn() {
  if (WIN_MessageKind() != kMsgParseError) return -1;
  return CBF_ErrorPosition();
}

// The text of an error-list line with its placeholders filled.
void ComposeText(const HelpErrorLine& line, int kind, CellRow& row) {
  const std::uint32_t text = TextAttribute(kind);
  const std::uint32_t arg = ArgAttribute(kind);
  if (kind == 1) row.Put("Warning: ", text);
  const std::string& t = line.text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '<' && i + 1 < t.size() && t[i + 1] != '>') {
      const std::size_t close = t.find('>', i + 1);
      if (close == std::string::npos) {
        row.Put(std::string_view(t).substr(i), text);
        break;
      }
      const int slot = next < line.slots.size() ? line.slots[next] : -1;
      ++next;
      const std::string_view value = WIN_MessageArg(slot);
      // A name that is not known ends the text before its ": ".
      if (value.empty() && close + 1 == t.size() && row.EndsWith(": ")) {
        row.DropLast(2);
        break;
      }
      row.Put(value, arg);
      i = close;
      continue;
    }
    row.Put(t[i], text);
  }
}

// The first word of a command text (up to a blank).
std::string FirstWord(const char* text) {
  std::string word;
  if (!text) return word;
  while (*text == ' ' || *text == '\t') ++text;
  while (*text && *text != ' ' && *text != '\t') word.push_back(*text++);
  return word;
}

// Sets the help key and runs context help, after the state check of every
// entry point.
int RunContext(std::string key, int mode, int hint) {
  if (HLP_LoadFileList() == 0 && HLP_State() != kHelpLoaded) {
    HLP_ReportNoHelp();
    return 0;
  }
  HLP_SetHelpKey(key.empty() ? kNoInfo : key);
  return HLP_ContextHelp(mode, hint);
}

// The current device's name from one of its services ("CPUHELP",
// "CPUDERIVATE"): a row of its function table with a text result.
std::string DeviceServiceName(const char* service) {
  const SystemDevice* device = DEV_Current();
  const ScriptFunctionEntry* row = device ? device->serviceTable : nullptr;
  for (int guard = 0; row && guard < 4096; ++guard, ++row) {
    if (row->name[0] == '\0') {
      row = row->next ? row->next - 1 : nullptr;
      continue;
    }
    if (std::strcmp(row->name, service) != 0 || row->flags != 0 || !row->handler || row->argumentCount != 0)
      continue;
    std::array<char, 4096> result{};
    row->handler(result.data(), nullptr);
    return std::string(result.data(), strnlen(result.data(), result.size() - 1));
  }
  return {};
}

}  // namespace

// ---- Help key ------------------------------------------------------------------------------

const std::string& HLP_HelpKey() { return g_help.helpKey; }

void HLP_SetHelpKey(std::string_view key) { g_help.helpKey.assign(key.substr(0, kHelpModuleKeyMax)); }

std::string HLP_LookupKey(std::string_view key) {
  std::string out(key.substr(0, kHelpModuleKeyMax));
  if (!out.empty() && out[0] == '#') {
    out[0] = '.';
    if (out.size() > 1 && out[1] == '#') out[1] = '.';
  }
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// ---- Messages --------------------------------------------------------------------------------

void HLP_ShowErrorForKey(int kind) {
  if (g_help.guard) {
    ShowFatalText("fatal error: recursive error looping");
    g_help.guard = false;
    return;
  }
  const std::string_view key = WIN_MessageHelpKey();
  if (key.starts_with("!")) {
    HLP_SetHelpKey(kNoInfo);
    HLP_ShowMessageText(key.substr(std::min<std::size_t>(2, key.size())), kind);
    return;
  }
  GuardScope guard;
  HLP_SetHelpKey(key.empty() ? std::string_view(kNoInfo) : key);
  HLP_LookupErrorText(kind, 0);
}

int HLP_LookupErrorText(int kind, int open) {
  const std::string key = g_help.helpKey;
  const int state = HLP_State();
  if (state == kHelpNone) {
    ShowFatalText("error occurred, id='" + key + "'");
    return 0;
  }
  if (state == kHelpOldFormat) {
    std::string line;
    const int r = key.size() > kHelpOldKeyMax ? 0 : HLP_ReadOldText(key, line);
    if (r < 0) {
      const char* text = FILE_LastErrorText();
      ShowFatalText(text && *text ? text : "online manual not ready");
      return -1;
    }
    if (r == 0) {
      ShowFatalText(key + " (not in help database)");
      return 0;
    }
    HLP_ShowMessageText(line, 0);
    return 1;
  }
  // The container.
  const std::string lookup = HLP_LookupKey(key);
  long long position = -1;
  if (HLP_LoadErrorList()) {
    if (key.size() < 2) ShowFatalText("Invalid Warning/Error: " + key);
    position = HLP_FindErrorLine(lookup);
  }
  if (position < 0) {
    // Not in the list, or the list could not be loaded: the key as it was given.
    Trace("Warning/Error Message not found for: " + lookup);
    if (open) return 0;
    CellRow row;
    row.Put(kind == 1 ? "warning occurred, id='" : "error occurred, id='", TextAttribute(kind));
    row.Put(key, TextAttribute(kind));
    row.Put("' ", TextAttribute(kind));
    HLP_PlaceMessageLine(row.cells().data(), row.cells().size(), TextAttribute(kind));
    return 0;
  }
  Trace("Warning/Error Message for: " + lookup);
  HelpErrorLine line;
  if (!HLP_ReadErrorLine(position, line)) {
    const char* text = FILE_LastErrorText();
    ShowFatalText(text && *text ? text : "online manual not ready");
    return 0;
  }
  if (open == 0) {
    CellRow row;
    ComposeText(line, kind, row);
    HLP_PlaceMessageLine(row.cells().data(), row.cells().size(), TextAttribute(kind));
    return 1;
  }
  if (HLP_State() != kHelpLoaded) return 0;
  const HelpFileEntry* document = HLP_FileEntry(line.document);
  if (!document) return 0;
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, document->file.c_str(), HLP_HelpDirectory().c_str())) return 0;
  HLP_OpenDocument(path, line.topic);
  return 1;
}

void HLP_ShowMessageText(std::string_view text, int kind) {
  const std::uint32_t attribute = kind == 1 ? kHelpAttrWarning : kHelpAttrError;
  std::string expanded;
  for (std::size_t i = 0; i < text.size() && expanded.size() < kLiteralMax; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x01 || c == 0x03) continue;
    if (c == 0x0C && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      expanded += WIN_MessageArg(text[i + 1] - '0');
      // The placeholder's own text runs up to the next 03.
      std::size_t end = text.find('\x03', i + 2);
      i = end == std::string_view::npos ? text.size() : end;
      continue;
    }
    expanded.push_back(static_cast<char>(c));
  }
  expanded.resize(std::min(expanded.size(), kLiteralMax));
  CellRow row;
  if (kind == 1) row.Put("Warning: ", attribute);
  row.Put(expanded, attribute);
  HLP_PlaceMessageLine(row.cells().data(), row.cells().size(), attribute);
}

void HLP_PlaceMessageLine(const std::uint32_t* cells, std::size_t count, std::uint32_t attribute) {
  const int width = static_cast<int>(std::clamp<long>(WIN_ScreenColumns(), 1, static_cast<long>(kMessageCells)));
  const int n = static_cast<int>(std::min(count, kHelpMessageCells));
  std::vector<std::uint32_t> line(static_cast<std::size_t>(width), attribute | ' ');
  int last = -1;
  auto put = [&](int column, std::uint32_t cell) {
    if (column < 0 || column >= width) return;
    line[static_cast<std::size_t>(column)] = cell;
    last = std::max(last, column);
  };
  auto text = [&](int from, int to, int column) {  // cells [from, to) from the column on
    for (int i = from; i < to; ++i) put(column + (i - from), cells[i]);
  };
  const std::string& key = g_help.helpKey;
  const int c = ErrorColumn();
  const std::uint32_t mark = attribute | kHelpErrorMark;
  if (key.size() >= 2 && key[1] == '#' && c >= 0) {
    if (c > 0 && n + c + 2 < width) {
      put(c, mark);
      text(0, n, c + 2);
    } else if (c < n + 2) {
      if (c > 1 && c < width - 2) {
        text(0, c - 1, 0);
        put(c, mark);
        text(c - 1, n, c + 2);
      } else {
        text(0, n, 0);
      }
    } else {
      // The text ends three columns before the mark; the mark stays on the line.
      const int at = std::min(c, width - 1);
      const int end = std::min(c, width) - 3;  // last column of the text
      const int start = end - n + 1;
      for (int i = 0; i < n; ++i) {
        if (start + i >= 0 && start + i <= end) put(start + i, cells[i]);
      }
      put(at, mark);
    }
  } else {
    text(0, n, 0);
  }
  WIN_SetMessageCells(line.data(), static_cast<std::size_t>(last + 1));
}

// ---- Context help -----------------------------------------------------------------------------

void HLP_ReportNoHelp() {
  switch (HLP_State()) {
    case kHelpLoaded:
    case kHelpContainer:
      WIN_FatalError("file help.kvn could not be read");
      break;
    case kHelpOldFormat:
      WIN_FatalError("Function not supported in old help-system, please update help-system!");
      break;
    default:
      WIN_FatalError("No helpfile loaded - please install online help!");
      break;
  }
}

void HLP_ExpandDeviceKey(std::string& key) {
  if (!key.starts_with("+")) return;
  std::string out;
  if (key.starts_with("++")) {
    out = "__EMX" + DeviceServiceName("CPUDERIVATE") + "__" + key.substr(2);
  } else {
    out = "__EM" + DeviceServiceName("CPUHELP") + "__" + key.substr(1);
  }
  out.resize(std::min(out.size(), kHelpModuleKeyMax));
  key = std::move(out);
}

int HLP_ContextHelp(int mode, int hint) {
  if (HLP_LoadFileList() == 0 || HLP_State() != kHelpLoaded) {
    HLP_ReportNoHelp();
    return 0;
  }
  if (!HLP_LoadLinks()) return 0;
  std::string key = g_help.helpKey;
  HLP_ExpandDeviceKey(key);
  if (key.starts_with("#")) {
    // The document of the message opens at its topic.
    HLP_SetHelpKey(key);
    const bool opened = HLP_LookupErrorText(0, 1) == 1;
    key = HLP_LookupKey(key);
    if (!opened && hint != 1) {
      // A key the database does not hold has no page: say so.
      WIN_SetMessageArg(0, g_help.helpKey);
      WIN_ShowError("#hlp_context");
    }
  } else {
    for (char& ch : key) {
      if (ch == '-' || ch == ':') ch = '.';
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    }
    HLP_SetHelpKey(key);
    if (key == "." || key == "EMU." || key == "_NOINFO") {
      mode = 1;
    } else {
      HelpLinkLine link;
      const long long position = HLP_FindLinkLine(key);
      const HelpFileEntry* document = nullptr;
      if (position >= 0 && HLP_ReadLinkLine(position, link)) document = HLP_FileEntry(link.document);
      if (document) {
        char path[kPathBuffer];
        const bool expanded = !FILE_ExpandPath(path, document->file.c_str(), HLP_HelpDirectory().c_str());
        Trace("Context Help for: " + key + ", value: '" + link.value + "', filename: " + document->file);
        if (hint == 1) {
          g_help.hintDocument = document->file;
          g_help.hintPresent = document->present;
          g_help.hintTopic = link.topic;
          g_help.hintKey = key;
          SCR_ShowHelpTip(link.value, "See also: " + document->title + " (" + document->file + ")");
        } else if (expanded) {
          HLP_OpenDocument(path, link.topic);
        }
      } else {
        Trace("Context Help not found for: " + key);
        if (key.size() > 1) {
          WIN_SetMessageArg(0, key);
          WIN_ShowError("#hlp_context");
        }
      }
      if (hint == 1) return 1;
    }
  }
  if (mode == 1) {
    HLP_OpenWindow();
  } else if (mode == 2) {
    const std::size_t first = key.find_first_not_of('.');
    const std::string text = first == std::string::npos ? std::string() : key.substr(first);
    HLP_OpenWindow();
    HLP_SelectPage(kHelpPageIndex, text.c_str());
  }
  return 1;
}

int HLP_ContextForMessage() {
  // Errors and warnings carry their key, other messages the help key given
  // with them.
  std::string key(WIN_MessageHelpKey());
  for (char& c : key) {
    if (c == '-' || c == ':') c = '.';
  }
  HLP_ExpandDeviceKey(key);
  if (HLP_State() == kHelpOldFormat) {
    HLP_SetHelpKey(key.empty() ? kNoInfo : key);
    HLP_JumpOldManual();
    return 1;
  }
  // The page opens in a window named after the message (the command that
  // opens the same page), not after whatever command ran last.
  if (!key.empty()) WIN_SetDefiningCommand("HELP " + key, ":help");
  return RunContext(key, 2, 0);
}

int HLP_ContextForWindow(const WindowRecord* window) {
  if (!window) {
    if (HLP_LoadFileList() == 0) {
      HLP_ReportNoHelp();
      return 0;
    }
    HLP_OpenWindow();
    return 1;
  }
  return RunContext(window->helpKey, 2, 1);
}

int HLP_ContextForArea(int code) {
  std::string key;
  if (code == 3) {
    const std::uint32_t kind = WIN_MessageKind();
    if (kind == kMsgParseError || kind == kMsgError) key = WIN_MessageHelpKey();
  } else if (code == 5) {
    const SystemDevice* device = DEV_Current();
    if (device && device->statusHelpKey && *device->statusHelpKey) key = device->statusHelpKey;
  }
  if (key.empty()) {
    const char* areaKey = WIN_AreaHelpKey(code);
    if (!areaKey) {
      if (HLP_LoadFileList() == 0) {
        HLP_ReportNoHelp();
        return 0;
      }
      HLP_OpenWindow();
      return 1;
    }
    key = areaKey;
  }
  return RunContext(key, 2, 1);
}

std::string HLP_CommandEntryHelpKey(const CommandEntry* entry, const char* commandText) {
  std::string key = entry && entry->helpKey ? entry->helpKey : "";
  if (key.empty()) {
    const std::string word = FirstWord(commandText);
    key = HLP_FindCommandHelpKey(DEV_Current() ? DEV_Current()->rootTable : nullptr, word);
    if (key.empty()) key = word;
  }
  return key;
}

int HLP_ContextForCommandEntry(const CommandEntry* entry, const char* commandText) {
  return RunContext(HLP_CommandEntryHelpKey(entry, commandText), 2, 1);
}

int HLP_ContextForElement(const WindowRecord* window, const ElementEntry* element) {
  std::string key;
  if (element && element->help && *element->help) {
    key = element->help;
  } else if (element) {
    switch (element->kind) {
      case 1: case 2: case 5: case 15: case 26:
        if (element->entry && element->entry->helpKey) key = element->entry->helpKey;
        break;
      default:
        break;
    }
  }
  if (key.empty() && window) key = window->helpKey;
  if (key.empty() && !window) return HLP_ContextForWindow(nullptr);
  return RunContext(key, 2, 1);
}

int HLP_ContextForBarEntry(const char* helpKey) {
  if (!helpKey || !*helpKey) return HLP_ContextForWindow(nullptr);
  return RunContext(helpKey, 2, 1);
}

int HLP_ContextForMenuEntry(const char* helpKey, const char* commandText) {
  std::string key = helpKey ? helpKey : "";
  if (key.empty()) {
    const std::string word = FirstWord(commandText);
    if (word.empty()) return HLP_ContextForWindow(nullptr);
    key = HLP_FindCommandHelpKey(DEV_Current() ? DEV_Current()->rootTable : nullptr, word);
    if (key.empty()) key = word;
  }
  return RunContext(key, 2, 1);
}

void HLP_OpenHintTarget() {
  if (g_help.hintDocument.empty()) return;
  Trace("Opening Tooltip-Helpfile " + g_help.hintDocument);
  if (!g_help.hintPresent) {
    WIN_SetMessageArg(0, g_help.hintDocument);
    WIN_SetMessageArg(1, HLP_HelpDirectory());
    WIN_ShowError("#hlp_filenotfound");
    return;
  }
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, g_help.hintDocument.c_str(), HLP_HelpDirectory().c_str())) return;
  // The page's window is named after the key it answers (a command that
  // opens the same page): the window of another page is not reused for it.
  WIN_SetDefiningCommand("HELP " + g_help.hintKey, ":help");
  HLP_OpenDocument(path, g_help.hintTopic);
}

const CommandEntry* HLP_FindCommandEntry(const CommandEntry* table, const std::string* words, int count) {
  if (!table || count <= 0) return nullptr;
  for (int i = 0; table[i].flags != 0; ++i) {
    const CommandEntry& row = table[i];
    const std::uint32_t kind = CBF_Kind(row);
    auto is = [&](const char* name) { return name && *name && words[0] == name; };
    if (kind == kCmdNested) {
      if (const CommandEntry* r = HLP_FindCommandEntry(CBF_ValueTable(row.value), words, count)) return r;
      continue;
    }
    if ((kind == kCmdCommand || kind == kCmdSubCommand || kind == kCmdWindowPrefix) &&
        (is(row.shortName) || is(row.longName))) {
      if (kind == kCmdWindowPrefix && count > 1) return HLP_FindCommandEntry(table, words + 1, count - 1);
      return &row;
    }
    if (kind == kCmdGroup && (is(row.shortName) || is(row.longName))) {
      if (count == 1 || !row.value) return &row;
      if (const CommandEntry* r = HLP_FindCommandEntry(CBF_ValueTable(row.value), words + 1, count - 1)) return r;
      return &row;
    }
  }
  return nullptr;
}

std::string HLP_FindCommandHelpKey(const CommandEntry* table, std::string_view name) {
  std::string words[kMaxCommandWords];
  int count = 0;
  std::size_t start = 0;
  while (start <= name.size() && count < kMaxCommandWords) {
    std::size_t dot = name.find('.', start);
    std::string_view word = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string upper(word);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (!upper.empty()) words[count++] = std::move(upper);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count == 0) return {};
  const CommandEntry* row = HLP_FindCommandEntry(table, words, count);
  if (!row) row = HLP_FindCommandEntry(COM_HostTable, words, count);
  return row && row->helpKey ? row->helpKey : std::string();
}

void HLP_JumpOldManual() {
  const std::string& manual = HLP_HypertextManual();
  if (manual.empty()) return;
  std::string key = g_help.helpKey;
  HLP_ExpandDeviceKey(key);
  std::string topic;
  for (char c : key) {
    switch (c) {
      case '#': case '-': case '/': case ':': topic.push_back('.'); break;
      case '(': case '<': case '[': topic.push_back('A'); break;
      case ')': case '>': case ']': topic.push_back('E'); break;
      default: topic.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c); break;
    }
  }
  std::string macro;
  if (HLP_WindowsHelpConvention()) {
    std::string path = manual;
    std::replace(path.begin(), path.end(), '\\', '/');
    macro = "JI(\"" + path + "\",\"" + topic + "\")";
  } else {
    macro = "JumpId(" + topic + ")";
  }
  Trace(macro);
  SCR_ShowHyperHelp(258, manual, macro);
}

// ---- Documents -------------------------------------------------------------------------------

bool HLP_IsTextDocument(std::string_view path) {
  if (path.size() < 4) return false;
  std::string end(path.substr(path.size() - 4));
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".txt";
}

void HLP_OpenDocument(const std::string& path, const std::string& topic) {
  if (!HLP_IsTextDocument(path)) {
    SCR_HelpOpenIndex(path, topic, false);
    return;
  }
  std::int64_t line = 0;
  for (char c : topic) {
    if (c < '0' || c > '9' || line > 1000000000) break;
    line = line * 10 + (c - '0');
  }
  VIEW_OpenTextViewer(path, line > 0 ? line : 1);
}

void HLP_OpenDocumentFind(const std::string& path, const std::string& text, int page) {
  if (!HLP_IsTextDocument(path)) {
    SCR_HelpOpenFind(path, text, 0, page & 0xFF, 0, false);
    return;
  }
  // The first line that holds the text, compared without case.
  std::int64_t found = 1;
  if (BufferedFile* f = FILE_Open(path.c_str(), kFileRead)) {
    auto fold = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    std::string wanted;
    for (char c : text) wanted += fold(c);
    std::string line;
    for (std::int64_t number = 1; !wanted.empty() && HelpReadLine(f, line, kHelpListLineMax); ++number) {
      for (char& c : line) c = fold(c);
      if (line.find(wanted) != std::string::npos) {
        found = number;
        break;
      }
    }
    FILE_Close(f);
  }
  VIEW_OpenTextViewer(path, found);
}
