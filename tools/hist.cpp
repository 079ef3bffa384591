#include "tools/hist.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/filecmd.h"
#include "core/host/state.h"
#include "tools/store.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kInitialSize = 10;
constexpr std::size_t kLogExtra = 4200;
constexpr std::size_t kLogPerEntry = 102;
constexpr std::size_t kNodeHead = 12;
constexpr std::size_t kIconMax = 31;
constexpr std::size_t kDirectoryMax = 511;
constexpr int kFileKindLog = 2;

struct FileEntry {
  std::string command;
  std::string directory;
  std::string icon;
  bool operator==(const FileEntry&) const = default;
};

struct HistState {
  int size = kInitialSize;
  // The command log, newest first, and the bytes its nodes take.
  std::deque<std::string> log{std::string()};
  std::size_t used = kNodeHead + 8;
  int position = -1;  // age browsed, -1 none
  std::string search;
  int matchColumn = -1;
  // Recent files and argument lists: slots, oldest first.
  std::array<FileEntry, kHistEntries> files;
  std::string icon;
  std::array<std::array<std::string, kHistEntries>, kHistLists> lists;
};
HistState g_hist;

void HistReset() { g_hist = HistState{}; }
KvnResetRegistration g_histReset(HistReset);

std::size_t Capacity() { return static_cast<std::size_t>(g_hist.size) * kLogPerEntry + kLogExtra; }
std::size_t NodeBytes(std::size_t length) { return kNodeHead + ((length + 8) & ~std::size_t{7}); }

// The column of the search text in the line, the letters compared in any
// case; -1 when it does not occur.
int Find(std::string_view line, std::string_view search) {
  if (search.empty()) return 0;
  if (search.size() > line.size()) return -1;
  for (std::size_t i = 0; i + search.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < search.size() && std::toupper(static_cast<unsigned char>(line[i + k])) ==
                                    std::toupper(static_cast<unsigned char>(search[k])))
      ++k;
    if (k == search.size()) return static_cast<int>(i);
  }
  return -1;
}

// The next age from `from` in a direction whose line matches; -1 none.
int Step(int from, int direction) {
  for (int age = from; age >= 0 && age < static_cast<int>(g_hist.log.size()); age += direction) {
    const std::string& line = g_hist.log[static_cast<std::size_t>(age)];
    if (line.empty()) continue;
    const int column = Find(line, g_hist.search);
    if (column < 0) continue;
    g_hist.matchColumn = g_hist.search.empty() ? -1 : column;
    return age;
  }
  return -1;
}

std::string Trimmed(std::string_view text) {
  std::size_t n = text.size();
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  return std::string(text.substr(0, n));
}

// ---- Quoted texts of the HISTORY.SET lines -------------------------------------------------
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A text argument: a quoted string (a doubled quote stands for one) or a
// word up to the next blank.
std::string TextArg() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  if (CBF_AtEnd()) CBF_NeedArg();
  std::string out;
  if (text[at] == '"') {
    ++at;
    for (;;) {
      const char c = text[at];
      if (c == 0 || c == '\n') break;
      ++at;
      if (c == '"') {
        if (text[at] != '"') break;
        ++at;
      }
      out += c;
    }
  } else {
    while (text[at] && text[at] != ' ' && text[at] != '\t' && text[at] != '\n') out += text[at++];
  }
  CBF_SetParseCursor(at);
  CBF_SkipBlanks();
  return out;
}

// ---- The HISTory window ---------------------------------------------------------------------
int DrawHistory(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  std::vector<int> ages;
  for (int age = static_cast<int>(g_hist.log.size()) - 1; age >= 0; --age)
    if (!g_hist.log[static_cast<std::size_t>(age)].empty()) ages.push_back(age);
  w.contentHeight = static_cast<int>(ages.size());
  int widest = 1;
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    if (row < ages.size()) {
      const int age = ages[row];
      const std::string& line = g_hist.log[static_cast<std::size_t>(age)];
      widest = std::max(widest, static_cast<int>(line.size()));
      WIN_SetAttribute(age == g_hist.position ? kAttrBodyMarked : kAttrBody);
      WIN_PutTextView(line);
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  w.contentWidth = widest;
  return 1;
}

int CmdType(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawHistory;
  w->name = ":hist";
  WIN_Open();
  return 1;
}

int CmdSize(std::uintptr_t) {
  int size = g_hist.size;
  if (CBF_ValueArg(" <size>  ") != static_cast<int>(kParEmpty)) {
    const auto value = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (value < 1) CBF_Error("##cbf_valtoosmall");
    if (value > kHistSizeMax) CBF_Error("##cbf_valtoolarge");
    size = static_cast<int>(value);
  }
  CBF_EndOfArgs();
  HIST_Init(size);
  return 1;
}

bool WriteLog(void*, BufferedFile* file) {
  FILE_WriteLine(file, COM_ScriptHeader().c_str());
  FILE_WriteLine(file, "");
  for (auto it = g_hist.log.rbegin(); it != g_hist.log.rend(); ++it)
    if (!it->empty()) FILE_WriteLine(file, (" " + *it).c_str());
  return true;
}

int CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindLog);
  CBF_EndOfArgs();
  COM_WriteThroughTemp(path, &WriteLog, nullptr);
  return 1;
}

int CmdExecute(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // A typed HISTORY.X is the newest line itself: the one before it runs.
  const std::string line = HIST_CommandAt(CBF_CommandSource() == kCbfSourceTyped ? 1 : 0);
  if (!line.empty()) CBF_ExecuteAsTyped(line.c_str());
  return 1;
}

int SetCmd(std::uintptr_t) {
  const std::string text = TextArg();
  CBF_EndOfArgs();
  CBF_SetCommandKind(1);
  HIST_LogCommand(text.c_str());
  return 1;
}

int SetFile(std::uintptr_t) {
  const std::string icon = TextArg();
  const std::string command = TextArg();
  const std::string directory = TextArg();
  CBF_EndOfArgs();
  CBF_SetCommandKind(1);
  HIST_AddFileEntry(icon.c_str(), command.c_str(), directory.c_str());
  return 1;
}

int SetList(std::uintptr_t list) {
  const std::string text = TextArg();
  CBF_EndOfArgs();
  CBF_SetCommandKind(1);
  HIST_Add(static_cast<int>(list), text.c_str(), -1);
  return 1;
}

// The keyword after HISTORY.SET names what the text goes to.
CommandEntry g_setTable[] = {
    {kCmdKeyword, "CMD", nullptr, "   CMD   ", 0, &SetCmd, ":hist.s"},
    {kCmdKeyword, "FILE", nullptr, "  FILE   ", 0, &SetFile, ":hist.s"},
    {kCmdKeyword, "HLL", nullptr, "   HLL   ", kHistListHll, &SetList, ":hist.s"},
    {kCmdKeyword, "ADDRESS", nullptr, " ADDRESS ", kHistListAddress, &SetList, ":hist.s"},
    {kCmdKeyword, "RANGE", nullptr, "  RANGE  ", kHistListRange, &SetList, ":hist.s"},
    {kCmdKeyword, "TFIND", "TRACEFIND", "TraceFIND", kHistListTraceFind, &SetList, ":hist.s"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdSet(std::uintptr_t) { return CBF_RequireKeyword(g_setTable); }

}  // namespace

// ---- Command log ---------------------------------------------------------------------------

void HIST_LogCommand(const char* line) {
  if (!line || !*line) return;
  HIST_ResetPosition();
  std::string entry(line, std::min(std::strlen(line), kCbfLineMax));
  if (g_hist.log.front() == entry) return;
  const std::size_t bytes = NodeBytes(entry.size());
  // A buffer of the smallest size still holds one node of the longest line.
  while (!g_hist.log.empty() && g_hist.used + bytes > Capacity()) {
    g_hist.used -= NodeBytes(g_hist.log.back().size());
    g_hist.log.pop_back();
  }
  g_hist.log.push_front(std::move(entry));
  g_hist.used += bytes;
}

std::size_t HIST_CommandCount() {
  return static_cast<std::size_t>(
      std::count_if(g_hist.log.begin(), g_hist.log.end(), [](const std::string& s) { return !s.empty(); }));
}

std::string HIST_CommandAt(std::size_t age) {
  for (const std::string& line : g_hist.log) {
    if (line.empty()) continue;
    if (age-- == 0) return line;
  }
  return {};
}

void HIST_Init(int size) {
  const int kept = size;
  g_hist = HistState{};
  g_hist.size = kept;
}

int HIST_Size() { return g_hist.size; }

void HIST_Create(std::size_t) { HIST_Init(g_hist.size); }

void HIST_ResetPosition() {
  g_hist.position = -1;
  g_hist.search.clear();
  g_hist.matchColumn = -1;
}

int HIST_BrowseAge() { return g_hist.position; }
int HIST_MatchColumn() { return g_hist.matchColumn; }

std::string HIST_Previous(const std::string& typed) {
  if (g_hist.position < 0) {
    g_hist.search = Trimmed(typed);
    const std::size_t first = g_hist.search.find_first_not_of(" \t");
    g_hist.search.erase(0, first == std::string::npos ? g_hist.search.size() : first);
    const int age = Step(0, 1);
    if (age < 0) {
      g_hist.search.clear();
      return typed;
    }
    g_hist.position = age;
    return g_hist.log[static_cast<std::size_t>(age)];
  }
  const int age = Step(g_hist.position + 1, 1);
  if (age < 0) {
    g_hist.position = static_cast<int>(g_hist.log.size());
    return {};
  }
  g_hist.position = age;
  return g_hist.log[static_cast<std::size_t>(age)];
}

std::string HIST_Next(const std::string& typed) {
  if (g_hist.position < 0) return typed;
  const int age = Step(g_hist.position - 1, -1);
  if (age < 0) {
    HIST_ResetPosition();
    return {};
  }
  g_hist.position = age;
  return g_hist.log[static_cast<std::size_t>(age)];
}

// ---- Recent files ----------------------------------------------------------------------------

void HIST_SetFileIcon(const char* icon) {
  // Every finished command line clears the icon.
  if (!icon || !*icon) {
    g_hist.icon.clear();
    return;
  }
  g_hist.icon.assign(icon);
  if (g_hist.icon.size() > kIconMax) g_hist.icon.resize(kIconMax);
}

void HIST_RecordFileCommand(const char* line) {
  if (g_hist.icon.empty() || !line) return;
  const std::string icon = std::exchange(g_hist.icon, std::string());
  HIST_AddFileEntry(icon.c_str(), line, FILE_CurrentDir().c_str());
}

void HIST_AddFileEntry(const char* icon, const char* command, const char* directory) {
  if (!command || !*command || std::strlen(command) > kHistEntryMax) return;
  FileEntry entry{command, directory ? directory : "", icon ? icon : ""};
  if (entry.directory.size() > kDirectoryMax || entry.icon.size() > kIconMax) return;
  auto& slots = g_hist.files;
  auto at = std::find(slots.begin(), slots.end(), entry);
  if (at == slots.end()) at = slots.begin();
  std::move(at + 1, slots.end(), at);
  slots.back() = std::move(entry);
}

std::size_t HIST_FileCount() {
  return static_cast<std::size_t>(std::count_if(g_hist.files.begin(), g_hist.files.end(),
                                                [](const FileEntry& e) { return !e.command.empty(); }));
}

namespace {
const FileEntry* FileAt(std::size_t age) {
  for (auto it = g_hist.files.rbegin(); it != g_hist.files.rend(); ++it) {
    if (it->command.empty()) continue;
    if (age-- == 0) return &*it;
  }
  return nullptr;
}
}  // namespace

std::string HIST_FileMenuText(std::size_t age) {
  const FileEntry* e = FileAt(age);
  if (!e) return {};
  std::string text = "[" + e->icon + "]" + e->command;
  if (FILE_CompareNames(e->directory.c_str(), FILE_CurrentDir().c_str()) != 0) text += " (" + e->directory + ")";
  return text;
}

int HIST_RunEntry(std::size_t age) {
  if (age >= kHistEntries) return 0;
  const FileEntry* e = FileAt(age);
  if (!e) return 0;
  const FileEntry entry = *e;
  if (!entry.directory.empty() && FILE_CompareNames(entry.directory.c_str(), FILE_CurrentDir().c_str()) != 0)
    FILE_ChangeDirectory(entry.directory.c_str(), 0);
  CBF_ExecuteAsTyped(entry.command.c_str());
  return 1;
}

// ---- Argument histories -----------------------------------------------------------------------

void HIST_Add(int list, const char* text, int length) {
  if (list < 0 || list >= kHistLists || !text) return;
  std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (n == 0 || n > kHistEntryMax) return;
  const std::string entry(text, n);
  auto& slots = g_hist.lists[static_cast<std::size_t>(list)];
  // An equal entry leaves its place; the newer ones close the gap.
  auto at = std::find(slots.begin(), slots.end(), entry);
  if (at == slots.end()) at = slots.begin();  // the oldest goes
  std::move(at + 1, slots.end(), at);
  slots.back() = entry;
}

void HIST_AddHllText(const char* text, int length) { HIST_Add(kHistListHll, text, length); }
void HIST_AddAddressText(const char* text, int length) {
  if (text && text[0] != '"') HIST_Add(kHistListAddress, text, length);
}
void HIST_AddRangeText(const char* text, int length) {
  if (text && text[0] != '"') HIST_Add(kHistListRange, text, length);
}
void HIST_AddTraceFindText(const char* text, int length) { HIST_Add(kHistListTraceFind, text, length); }

namespace {
// The history classes of value items: the list each one fills and reads.
struct ArgumentClass {
  int list;
  void (*add)(const char* text, int length);
};
constexpr ArgumentClass kArgumentClasses[] = {
    {kHistListHll, &HIST_AddHllText},
    {kHistListAddress, &HIST_AddAddressText},
    {kHistListRange, &HIST_AddRangeText},
};
const ArgumentClass* ClassOf(int history) {
  if (history < 1 || history > static_cast<int>(std::size(kArgumentClasses))) return nullptr;
  return &kArgumentClasses[history - 1];
}
}  // namespace

void HIST_AddArgument(int history, const char* text, int length) {
  if (const ArgumentClass* c = ClassOf(history)) c->add(text, length);
}

std::string HIST_ArgumentEntry(int history, std::size_t age) {
  const ArgumentClass* c = ClassOf(history);
  return c ? HIST_GetEntry(c->list, age) : std::string();
}

std::string HIST_GetEntry(int list, std::size_t n) {
  if (list < 0 || list >= kHistLists) return {};
  const auto& slots = g_hist.lists[static_cast<std::size_t>(list)];
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (it->empty()) continue;
    if (n-- == 0) return *it;
  }
  return {};
}

int HIST_GetListText(int list, std::string& out) {
  out.clear();
  if (list < 0 || list >= kHistLists) return 0;
  const auto& slots = g_hist.lists[static_cast<std::size_t>(list)];
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out += '\x01';
    out += *it;
  }
  return out.empty() ? 0 : 1;
}

void HIST_AddCompletions(int list) {
  for (std::size_t n = 0; n < kHistEntries; ++n) {
    const std::string text = HIST_GetEntry(list, n);
    if (text.empty()) break;
    CBF_AddCompletion(text.c_str());
  }
}

// ---- Commands and STOre -----------------------------------------------------------------------

CommandEntry HIST_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "TYPE", "  type   ", 0, &CmdType, ":hist."},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, ":hist.size"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, ":hist.save"},
    {kCmdSubCommand, "X", "EXECUTE", " eXecute ", 0, &CmdExecute, ":hist.x"},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &CmdSet, ":hist.s"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int HIST_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

int HIST_Store(std::uintptr_t) {
  COM_StoreLine(("HISTORY.SIZE " + std::to_string(g_hist.size) + ".").c_str());
  for (auto it = g_hist.log.rbegin(); it != g_hist.log.rend(); ++it)
    if (!it->empty()) COM_StoreLine(("HISTORY.SET CMD " + Quote(*it)).c_str());
  for (const FileEntry& e : g_hist.files)
    if (!e.command.empty())
      COM_StoreLine(("HISTORY.SET FILE " + Quote(e.icon) + " " + Quote(e.command) + " " + Quote(e.directory)).c_str());
  static const char* const kNames[kHistLists] = {"HLL ", "ADDRESS ", "RANGE ", "TRACEFIND "};
  for (int list = 0; list < kHistLists; ++list)
    for (const std::string& text : g_hist.lists[static_cast<std::size_t>(list)])
      if (!text.empty()) COM_StoreLine((std::string("HISTORY.SET ") + kNames[list] + Quote(text)).c_str());
  COM_StoreNewline();
  return 1;
}
