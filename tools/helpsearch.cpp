// The data behind the help window's pages: filter, index, content tree,
// command tree, search, bookmarks and print list.
#include "tools/helpsearch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <new>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/textsearch.h"
#include "core/winstatus.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helphash.h"
#include "window/scr.h"

namespace {

struct DeviceFilter {
  std::string list;
  const CommandEntry* table = nullptr;
};

struct HelpSearchState {
  HelpSettings settings;
  std::vector<std::string> filterNames;
  std::string filterText;
  std::map<int, DeviceFilter> deviceFilters;  // in device order

  bool indexLoaded = false;
  std::vector<HelpIndexRow> index;
  bool contentLoaded = false;
  std::vector<HelpContentNode> content;
  bool treeBuilt = false;
  std::vector<HelpTreeRow> tree;

  std::string searchText;
  std::string history;  // texts separated by the byte 01, newest first
  std::string status;
  std::vector<HelpSearchHit> hits;

  std::vector<HelpBookmark> bookmarks;  // newest first
  std::vector<std::int32_t> bookmarkSlots;

  bool printBuilt = false;
  std::vector<HelpPrintRow> print;
};
HelpSearchState g_hs;

void HelpSearchReset() { g_hs = HelpSearchState{}; }
KvnResetRegistration g_helpSearchReset(HelpSearchReset);

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

int Number(const std::string& s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (v < 100000000) v = v * 10 + (c - '0');
  }
  return v;
}

// Splits an entry's text into lines (LF or CR LF).
template <class Fn>
bool ForEachLine(const std::string& text, Fn fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && !fn(line, end)) return false;
    start = end + 1;
  }
  return true;
}

std::string PathKey(int document, std::string_view topic) {
  return LowerCopy(HLP_DocumentPath(document)) + "_" + std::string(topic) + "_";
}

void RebuildFilterText() {
  std::string text;
  for (const std::string& n : g_hs.filterNames) {
    if (text.size() + n.size() + 1 > kHelpFilterTextMax) continue;
    text += n;
    text += ';';
  }
  g_hs.filterText = std::move(text);
}

std::string_view Stem(std::string_view name) {
  if (!name.empty() && name.back() == '*') name.remove_suffix(1);
  return name;
}

void AddName(std::string_view name) {
  name = name.substr(0, kHelpFilterNameMax);
  const std::string_view stem = Stem(name);
  for (std::string& held : g_hs.filterNames) {
    const std::string_view heldStem = Stem(held);
    const std::size_t n = std::min(stem.size(), heldStem.size());
    if (StartsNoCase(heldStem, stem.substr(0, n))) {
      if (stem.size() < heldStem.size()) held.assign(name);
      return;
    }
  }
  if (static_cast<int>(g_hs.filterNames.size()) < kHelpFilterMax) g_hs.filterNames.emplace_back(name);
}

bool MatchName(std::string_view list, std::string_view name) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < list.size()) {
    if (n == name.size()) return true;
    const char a = Upper(list[i]);
    const char b = Upper(name[n]);
    if (a == b) {
      ++n;
      ++i;
      continue;
    }
    if (a == '*' || b == '*') return true;
    n = 0;
    while (i < list.size() && list[i] != ';') ++i;
    if (i < list.size()) ++i;
  }
  return n > 0;
}

// Shows the direct children of row `at` (rows of one level more up to the
// next row of the same or a smaller level); returns the number shown.
template <class Row>
int OpenChildren(std::vector<Row>& rows, std::size_t at) {
  const int level = rows[at].level;
  int shown = 0;
  for (std::size_t i = at + 1; i < rows.size() && rows[i].level > level; ++i) {
    if (rows[i].level == level + 1) {
      rows[i].shown = true;
      ++shown;
    }
  }
  return shown;
}

template <class Row>
void CloseChildren(std::vector<Row>& rows, std::size_t at) {
  const int level = rows[at].level;
  for (std::size_t i = at + 1; i < rows.size() && rows[i].level > level; ++i) rows[i].shown = false;
}

template <class Row>
void ShowLevels(std::vector<Row>& rows, int n) {
  for (Row& r : rows) r.shown = r.level <= n;
}

// ---- Command tree building -------------------------------------------------------------------
struct BuildNode {
  int level = 0;
  std::string helpKey;
  std::string name;
  std::string abbreviation;
  std::string prompt;  // of the device whose table holds the entry
  std::vector<BuildNode> children;
};

std::string TreeName(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (*p != ' ') out += *p;
  return out;
}

std::string Abbreviation(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') continue;
    out += c == ':' ? '.' : c;
  }
  return out;
}

std::string TreeHelpKey(const char* key) {
  if (!key || !*key) return " ";
  std::string out(key);
  for (char& c : out)
    if (c == '-' || c == ':') c = '.';
  return out;
}

bool WalkTable(const CommandEntry* table, int level, const std::string& path, const std::string& prompt,
               std::vector<BuildNode>& out) {
  for (const CommandEntry* e = table; e && e->flags != 0; ++e) {
    if (!e->label || !*e->label) continue;
    const std::uint32_t kind = e->flags & kCmdKindMask;
    if (kind == kCmdNested) {
      if (!WalkTable(reinterpret_cast<const CommandEntry*>(e->value), level, path, prompt, out)) return false;
      continue;
    }
    if (kind != kCmdCommand && kind != kCmdSubCommand && kind != kCmdWindowPrefix && kind != kCmdGroup) continue;
    BuildNode node;
    node.level = level;
    node.name = path + TreeName(e->label);
    node.abbreviation = Abbreviation(node.name);
    node.helpKey = TreeHelpKey(e->helpKey);
    node.prompt = prompt;
    if (kind == kCmdGroup) {
      const auto* sub = reinterpret_cast<const CommandEntry*>(e->value);
      if (!sub) {
        WIN_SetMessageArg(0, "command " + path + TreeName(e->label));
        return false;
      }
      if (!WalkTable(sub, level + 1, node.name + ".", prompt, node.children)) return false;
    }
    out.push_back(std::move(node));
    if (WIN_CheckBreak()) {
      WIN_SetMessageArg(0, "interrupted");
      return false;
    }
  }
  return true;
}

// An entry that a table reaches twice (once in place, once in a nested
// table) is one command: its second node is left out.
void DropRepeats(std::vector<BuildNode>& nodes) {
  std::vector<BuildNode> kept;
  for (BuildNode& n : nodes) {
    const bool repeat = std::any_of(kept.begin(), kept.end(), [&](const BuildNode& k) {
      return k.name == n.name && k.helpKey == n.helpKey && k.prompt == n.prompt && k.children.size() == n.children.size();
    });
    if (!repeat) kept.push_back(std::move(n));
  }
  nodes = std::move(kept);
  for (BuildNode& n : nodes) DropRepeats(n.children);
}

void SortNodes(std::vector<BuildNode>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const BuildNode& a, const BuildNode& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return Upper(x) < Upper(y); });
  });
  for (BuildNode& n : nodes) SortNodes(n.children);
}

void Describe(const BuildNode& node, HelpTreeRow& row) {
  row.document = -1;
  std::string key = node.helpKey;
  for (char& c : key) c = Upper(c);
  HLP_ExpandDeviceKey(key);
  long long at = HLP_FindLinkLine(key);
  if (at < 0) at = HLP_FindLinkLine("." + node.abbreviation);
  HelpLinkLine line;
  if (at >= 0 && HLP_ReadLinkLine(at, line)) {
    row.document = line.document;
    row.topic = line.topic;
    row.description = line.value;
  }
}

// Where one name comes from several devices and their descriptions read the
// same (one help key for both, or none), each names its device: "AutoSTOre
// (B::): ...", in place of a device named there already.
void NameDevices(const std::vector<BuildNode>& nodes, std::vector<HelpTreeRow*>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool same = false;
    for (std::size_t j = 0; j < rows.size(); ++j)
      same = same || (j != i && rows[j]->name == rows[i]->name && rows[j]->description == rows[i]->description &&
                      nodes[j].prompt != nodes[i].prompt);
    if (!same || nodes[i].prompt.empty()) continue;
    std::string text = rows[i]->description;
    const std::string named = rows[i]->name + " (";
    const std::size_t close = text.find("): ");
    if (text.starts_with(named) && close != std::string::npos) text = text.substr(close + 3);
    rows[i]->description = (named + nodes[i].prompt + "): " + text).substr(0, kHelpFieldMax);
  }
}

void Flatten(const std::vector<BuildNode>& nodes, int parent, std::vector<HelpTreeRow>& rows) {
  std::vector<std::size_t> at;
  for (const BuildNode& n : nodes) {
    HelpTreeRow row;
    row.level = n.level;
    row.parent = parent;
    row.name = n.name;
    Describe(n, row);
    if (row.document >= 0) row.bookmarkKey = PathKey(row.document, row.topic);
    at.push_back(rows.size());
    rows.push_back(std::move(row));
    Flatten(n.children, static_cast<int>(rows.size()) - 1, rows);
  }
  std::vector<HelpTreeRow*> level;
  for (std::size_t i : at) level.push_back(&rows[i]);
  NameDevices(nodes, level);
}

// ---- Search ---------------------------------------------------------------------------------
std::vector<std::string> SplitAt(std::string_view text, bool (*separator)(char), int max) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (separator(c)) {
      if (!cur.empty() && static_cast<int>(out.size()) < max) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && static_cast<int>(out.size()) < max) out.push_back(cur);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool NotAlnum(char c) { return !IsAlnum(c); }
bool NotLetter(char c) { return !IsLetter(c); }

std::uint32_t TypeAttribute(char type) {
  switch (type) {
    case 'C':
      return 0x6200;
    case 'E':
      return 0x7E00;
    case 'H':
      return 0x6400;
    case 'T':
      return 0x1000;
    default:
      return 0;
  }
}

void AddToHistory(const std::string& text) {
  std::string out = text;
  std::size_t start = 0;
  const std::string& old = g_hs.history;
  while (start <= old.size() && !old.empty()) {
    std::size_t end = old.find('\x01', start);
    if (end == std::string::npos) end = old.size();
    const std::string item = old.substr(start, end - start);
    if (!item.empty() && item != text) {
      if (out.size() + 1 + item.size() > kHelpHistoryMax) break;
      out += '\x01';
      out += item;
    }
    start = end + 1;
  }
  if (out.size() > kHelpHistoryMax) out.resize(kHelpHistoryMax);
  g_hs.history = std::move(out);
}

}  // namespace

HelpSettings& HLP_Settings() { return g_hs.settings; }

std::string HLP_DocumentPath(int document) {
  const HelpFileEntry* f = HLP_FileEntry(document);
  if (!f) return {};
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, f->file.c_str(), HLP_HelpDirectory().c_str())) return f->file;
  return path;
}

// ---- Filter ---------------------------------------------------------------------------------

void HLP_AddFilterName(std::string_view name) {
  AddName(name);
  RebuildFilterText();
  HLP_ApplyFilters();
}

bool HLP_DeleteFilterName(int n) {
  auto& names = g_hs.filterNames;
  if (n < 0 || n >= static_cast<int>(names.size())) return false;
  names[static_cast<std::size_t>(n)] = names.back();
  names.pop_back();
  RebuildFilterText();
  HLP_ApplyFilters();
  return true;
}

const std::vector<std::string>& HLP_FilterNames() { return g_hs.filterNames; }
const std::string& HLP_FilterText() { return g_hs.filterText; }

bool HLP_FilterMatch(std::string_view list) {
  // An entry without a list of its own is meant for every processor.
  if (g_hs.filterNames.empty() || list.empty()) return true;
  for (const std::string& name : g_hs.filterNames)
    if (MatchName(list, name)) return true;
  return false;
}

void HLP_SetDeviceFilter(int device, std::string_view list, const CommandEntry* table) {
  g_hs.deviceFilters[device] = DeviceFilter{std::string(list), table};
  g_hs.filterNames.clear();
  for (const auto& [number, filter] : g_hs.deviceFilters) {
    for (const std::string& name : SplitAt(filter.list, [](char c) { return c == ';'; }, 1 << 20)) AddName(name);
  }
  RebuildFilterText();
  HLP_ApplyFilters();
}

void HLP_ApplyFilters() {
  if (g_hs.indexLoaded) HLP_LoadIndex();
  if (g_hs.contentLoaded) HLP_LoadContentTree();
  for (int i = 0; i < HLP_FileCount(); ++i) HLP_SetFileVisible(i, HLP_FilterMatch(HLP_FileEntry(i)->filter));
  if (g_hs.printBuilt) HLP_BuildPrintList();
}

// ---- Index --------------------------------------------------------------------------------

void HLP_DropIndex() {
  g_hs.index.clear();
  g_hs.indexLoaded = false;
}

int HLP_LoadIndex() {
  HLP_DropIndex();
  if (HLP_State() != kHelpLoaded) return 0;
  std::string text;
  if (!HLP_ReadEntryText(HLP_IndexEntry(g_hs.settings.shortIndex), text)) return 0;
  WIN_StatusText(0, "Loading index list...");
  std::vector<HelpIndexRow> rows;
  const int kind = g_hs.settings.indexKind;
  std::vector<std::string> f;
  bool interrupted = false;
  const bool ok = ForEachLine(text, [&](std::string_view line, std::size_t end) {
    if (!HelpSplitQuoted(line, f, 6) || f.size() < 6) return false;
    const std::string& kindText = f[2];
    bool keep = true;
    if (kind == kHelpIndexCommands) keep = StartsNoCase(kindText, "command");
    else if (kind == kHelpIndexBasic) keep = StartsNoCase(kindText, "command !");
    else if (kind == kHelpIndexFunctions) keep = StartsNoCase(kindText, "function");
    if (keep && g_hs.settings.useFilter) keep = HLP_FilterMatch(f[4]);
    if (keep) {
      HelpIndexRow row;
      row.word = f[0];
      row.second = f[1];
      row.kind = kindText;
      if (kindText == "command !") {
        row.attribute = 0x6400;
        row.kind = "command";
      } else if (kindText == "command") {
        row.attribute = 0x6200;
      } else if (kindText == "function") {
        row.attribute = 0x6600;
      }
      row.topic = f[3];
      row.document = Number(f[5]);
      rows.push_back(std::move(row));
    }
    if (rows.size() % 256 == 0) {
      WIN_SetProgress(static_cast<int>(end * 200 / std::max<std::size_t>(text.size(), 1)), "Loading index list...");
      if (WIN_CheckBreak()) {
        interrupted = true;
        return false;
      }
    }
    return true;
  });
  WIN_SetProgress(0, nullptr);
  if (interrupted) WIN_ErrInterrupted();
  if (!ok) return 0;
  for (HelpIndexRow& r : rows) r.bookmarkKey = PathKey(r.document, r.topic);
  g_hs.index = std::move(rows);
  g_hs.indexLoaded = true;
  return 1;
}

bool HLP_IndexLoaded() { return g_hs.indexLoaded; }
const std::vector<HelpIndexRow>& HLP_IndexRows() { return g_hs.index; }

int HLP_FindIndexRow(std::string_view text, int from) {
  const int n = static_cast<int>(g_hs.index.size());
  if (n == 0) return -1;
  from = std::clamp(from, 0, n);
  for (int k = 0; k < n; ++k) {
    const int i = (from + k) % n;
    if (StartsNoCase(g_hs.index[static_cast<std::size_t>(i)].word, text)) return i;
  }
  return -1;
}

int HLP_FindIndexEntry(std::string_view text) {
  if (!g_hs.indexLoaded && !HLP_LoadIndex()) return -1;
  const int row = HLP_FindIndexRow(text, 0);
  if (row < 0) return -1;
  const HelpIndexRow& r = g_hs.index[static_cast<std::size_t>(row)];
  const HelpFileEntry* f = HLP_FileEntry(r.document);
  if (!f || !f->present) {
    WIN_SetMessageArg(0, f ? f->file : std::string());
    WIN_SetMessageArg(1, HLP_HelpDirectory());
    WIN_Warning("#hlp_filenotfound");
    return row;
  }
  if (r.topic == " ") HLP_OpenDocumentFind(HLP_DocumentPath(r.document), r.word, f->searchPage);
  else HLP_OpenDocument(HLP_DocumentPath(r.document), r.topic);
  return row;
}

// ---- Content tree ---------------------------------------------------------------------------

void HLP_DropContentTree() {
  g_hs.content.clear();
  g_hs.contentLoaded = false;
}

int HLP_LoadContentTree() {
  HLP_DropContentTree();
  if (HLP_State() != kHelpLoaded) return 0;
  std::string text;
  if (!HLP_ReadEntryText(HLP_ContentEntry(), text)) return 0;
  WIN_StatusText(0, "Loading Content tree...");
  std::vector<HelpContentNode> nodes;
  std::vector<std::string> f;
  const bool ok = ForEachLine(text, [&](std::string_view line, std::size_t) {
    if (!HelpSplitQuoted(line, f, 7) || f.size() < 7) return false;
    HelpContentNode node;
    node.level = std::min(Number(f[0]), kHelpLevelMax);
    node.document = Number(f[1]);
    node.topic = f[2];
    node.title = f[3];
    node.further = f[4];
    node.filterMatch = HLP_FilterMatch(f[5]);
    node.number = Number(f[6]);
    if (g_hs.settings.useFilter && !node.filterMatch) return true;
    nodes.push_back(std::move(node));
    return true;
  });
  if (!ok) {
    WIN_FatalError("file help.kvn could not be read");
    return 0;
  }
  std::array<int, kHelpLevelMax + 1> parentOf;
  parentOf.fill(-1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    HelpContentNode& n = nodes[i];
    if (i == 0) {
      n.parent = -1;
      continue;
    }
    if (n.level > nodes[i - 1].level) parentOf[static_cast<std::size_t>(n.level)] = static_cast<int>(i - 1);
    n.parent = parentOf[static_cast<std::size_t>(n.level)];
    if (n.level == 0) n.parent = -1;
    if (n.parent >= 0) ++nodes[static_cast<std::size_t>(n.parent)].children;
  }
  for (HelpContentNode& n : nodes) n.bookmarkKey = PathKey(n.document, n.topic);
  g_hs.content = std::move(nodes);
  ShowLevels(g_hs.content, 0);
  g_hs.contentLoaded = true;
  return 1;
}

bool HLP_ContentLoaded() { return g_hs.contentLoaded; }
std::vector<HelpContentNode>& HLP_ContentNodes() { return g_hs.content; }
void HLP_SetContentLevel(int n) { ShowLevels(g_hs.content, n); }

void HLP_OpenContentNode(int node) {
  auto& rows = g_hs.content;
  if (node < 0 || node >= static_cast<int>(rows.size())) return;
  std::size_t at = static_cast<std::size_t>(node);
  // A node with exactly one child opens that child too.
  while (OpenChildren(rows, at) == 1 && rows[at].children == 1) {
    std::size_t child = at + 1;
    while (child < rows.size() && rows[child].level != rows[at].level + 1) ++child;
    if (child >= rows.size()) break;
    at = child;
  }
}

void HLP_CloseContentNode(int node) {
  if (node >= 0 && node < static_cast<int>(g_hs.content.size()))
    CloseChildren(g_hs.content, static_cast<std::size_t>(node));
}

// ---- Command tree -----------------------------------------------------------------------------

int HLP_BuildCommandTree() {
  if (g_hs.treeBuilt) return 1;
  HLP_LoadFileList();
  if (HLP_State() != kHelpLoaded) return 0;
  WIN_StatusText(0, "Loading command tree...");
  std::vector<BuildNode> top;
  for (const auto& [number, filter] : g_hs.deviceFilters) {
    std::string prompt;
    for (std::size_t i = 0; i < DEV_Count(); ++i)
      if (DEV_At(i) && DEV_At(i)->rootTable == filter.table) prompt = DEV_At(i)->prompt;
    if (!WalkTable(filter.table, 0, "", prompt, top)) {
      WIN_Warning("#HLP_TREE");
      return 0;
    }
  }
  DropRepeats(top);
  SortNodes(top);
  if (!HLP_LoadLinks()) {
    WIN_SetMessageArg(0, "links");
    WIN_Warning("#HLP_TREE_DEF");
    return 0;
  }
  std::vector<HelpTreeRow> rows;
  Flatten(top, -1, rows);
  ShowLevels(rows, 0);
  g_hs.tree = std::move(rows);
  g_hs.treeBuilt = true;
  return 1;
}

std::vector<HelpTreeRow>& HLP_TreeRows() { return g_hs.tree; }
void HLP_SetTreeLevel(int n) { ShowLevels(g_hs.tree, n); }

void HLP_OpenTreeRow(int row) {
  if (row >= 0 && row < static_cast<int>(g_hs.tree.size())) OpenChildren(g_hs.tree, static_cast<std::size_t>(row));
}

void HLP_CloseTreeRow(int row) {
  if (row >= 0 && row < static_cast<int>(g_hs.tree.size())) CloseChildren(g_hs.tree, static_cast<std::size_t>(row));
}

int HLP_FindTreeCommand(std::string_view text) {
  auto& rows = g_hs.tree;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!StartsNoCase(rows[i].name, text)) continue;
    // Open the path: every ancestor shows its children.
    for (int p = rows[i].parent; p >= 0; p = rows[static_cast<std::size_t>(p)].parent)
      OpenChildren(rows, static_cast<std::size_t>(p));
    rows[i].shown = true;
    return static_cast<int>(i);
  }
  return -1;
}

// ---- Search -------------------------------------------------------------------------------

HelpSearchTerms HLP_ParseSearchText(std::string_view text) {
  HelpSearchTerms t;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '-') {
      std::size_t end = i + 1;
      while (end < text.size() && !IsBlank(text[end])) ++end;
      if (end > i + 1 && static_cast<int>(t.excluded.size()) < kHelpSearchTermsMax)
        t.excluded.emplace_back(text.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"' || c == '\'') {
      std::size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) end = text.size();
      std::string_view phrase = text.substr(i + 1, end - i - 1);
      while (!phrase.empty() && IsBlank(phrase.front())) phrase.remove_prefix(1);
      while (!phrase.empty() && IsBlank(phrase.back())) phrase.remove_suffix(1);
      if (!phrase.empty() && static_cast<int>(t.phrases.size()) < kHelpSearchTermsMax) t.phrases.emplace_back(phrase);
      i = end + 1;
    } else {
      t.plain += c;
      ++i;
    }
  }
  t.words = SplitAt(t.plain, &IsBlank, kHelpSearchTermsMax);
  return t;
}

void HLP_SetSearchText(std::string_view text) {
  g_hs.searchText.assign(text.substr(0, kHelpSearchTextMax));
  if (!g_hs.searchText.empty()) AddToHistory(g_hs.searchText);
}

const std::string& HLP_SearchText() { return g_hs.searchText; }
const std::vector<HelpSearchHit>& HLP_SearchHits() { return g_hs.hits; }
const std::string& HLP_SearchStatus() { return g_hs.status; }

std::vector<std::string> HLP_SearchHistory() {
  return SplitAt(g_hs.history, [](char c) { return c == '\x01'; }, 1 << 20);
}

void HLP_SearchTerm(int entry, std::string_view text, std::string_view term, int weight, bool caseSensitive,
                    std::vector<HelpSearchHit>& hits) {
  if (term.empty()) return;
  const long tl = static_cast<long>(term.size());
  std::size_t from = 0;
  while (from < text.size()) {
    const long at = STR_FindText(term.data(), tl, text.data() + from, static_cast<long>(text.size() - from), 256,
                                 caseSensitive ? 1 : 0);
    if (at < 0) return;
    const std::size_t match = from + static_cast<std::size_t>(at);
    std::size_t lineStart = text.rfind('\n', match);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find('\n', match);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    from = lineEnd + 1;  // at most one hit per line
    std::string_view line = text.substr(lineStart, std::min<std::size_t>(lineEnd - lineStart, 255));
    if (line.size() <= 12) continue;
    HelpSearchHit hit;
    hit.entry = entry;
    const std::size_t blank = line.find(' ');
    hit.place.assign(line.substr(0, std::min<std::size_t>(blank == std::string_view::npos ? line.size() : blank, 10)));
    const std::size_t inLine = match - lineStart;
    std::string excerpt;
    if (static_cast<long>(inLine) > 240 - tl) {
      const std::size_t start = match >= lineStart + 127 ? match - 127 : lineStart;
      excerpt.assign(text.substr(start, std::min<std::size_t>(lineEnd - start, 254)));
    } else {
      excerpt.assign(line.substr(12, 254));
    }
    if (!excerpt.empty() && excerpt.back() == '\r') excerpt.pop_back();
    hit.excerpt = std::move(excerpt);
    const bool before = match > 0 && IsLetter(text[match - 1]);
    const bool after = match + term.size() < text.size() && IsLetter(text[match + term.size()]);
    if (before || after) {
      if (term.size() < 4) continue;
      hit.score = weight / 2;
    } else {
      hit.score = weight;
    }
    const char type = line[10];
    if (type == 'C' || type == 'H') hit.score += weight / 4;
    hit.attribute = TypeAttribute(type);
    hit.word = LowerCopy(term);
    hit.position = static_cast<long>(match);
    hits.push_back(std::move(hit));
  }
}

void HLP_ScoreDocumentHits(std::vector<HelpSearchHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const HelpSearchHit& a, const HelpSearchHit& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.word.size() > b.word.size();
  });
  std::vector<HelpSearchHit> kept;
  for (HelpSearchHit& h : hits) {
    if (!kept.empty()) {
      const HelpSearchHit& last = kept.back();
      if (h.position < last.position + static_cast<long>(last.word.size())) continue;
    }
    kept.push_back(std::move(h));
  }
  const std::size_t n = kept.size();
  for (std::size_t i = 0; n > 1 && i < n; ++i) {
    std::size_t nb;
    if (i == 0) {
      nb = 1;
    } else if (i == n - 1) {
      nb = n - 2;
    } else {
      const long back = kept[i].position - kept[i - 1].position;
      const long ahead = kept[i + 1].position - kept[i].position;
      nb = ahead <= back ? i + 1 : i - 1;
    }
    const long distance = std::labs(kept[nb].position - kept[i].position);
    if (distance < 1000 && kept[nb].word != kept[i].word)
      kept[i].score += static_cast<int>(static_cast<long>(kept[nb].score) * (1000 - distance) / 1000);
  }
  hits = std::move(kept);
}

int HLP_Search() {
  if (g_hs.searchText.empty() || HLP_State() != kHelpLoaded) return 0;
  g_hs.hits.clear();
  const std::string text = g_hs.searchText;
  g_hs.status = "Searching for \"" + text + "\" in all help files";
  const HelpSearchTerms terms = HLP_ParseSearchText(text);
  const std::size_t termCount = terms.phrases.size() + terms.words.size();
  if (termCount == 0) return 1;
  const int weight = static_cast<int>(2048 / termCount);
  const bool cs = g_hs.settings.caseSensitive;

  struct Term {
    std::string text;
    int weight;
    std::vector<std::string> subs;
  };
  std::vector<Term> all;
  for (const std::string& p : terms.phrases) all.push_back({p, weight, SplitAt(p, &IsBlank, kHelpSearchTermsMax)});
  for (const std::string& w : terms.words) all.push_back({w, weight, SplitAt(w, &NotAlnum, kHelpSearchTermsMax)});

  WIN_StatusText(0, "Searching...");
  const int first = HLP_FirstSearchEntry();
  const int count = static_cast<int>(HLP_Directory().size());
  std::string doc;
  for (int entry = first; entry < count; ++entry) {
    if (!HLP_ReadEntryText(entry, doc)) continue;
    bool skip = false;
    for (const std::string& x : terms.excluded) {
      if (STR_FindText(x.data(), static_cast<long>(x.size()), doc.data(), static_cast<long>(doc.size()), 256,
                       cs ? 1 : 0) >= 0) {
        skip = true;
        break;
      }
    }
    if (!skip) {
      std::vector<HelpSearchHit> found;
      for (const Term& t : all) {
        HLP_SearchTerm(entry, doc, t.text, t.weight, cs, found);
        if (t.subs.size() > 1) {
          const int sub = t.weight / static_cast<int>(t.subs.size());
          for (const std::string& s : t.subs) HLP_SearchTerm(entry, doc, s, sub, cs, found);
        }
      }
      if (!found.empty()) {
        HLP_ScoreDocumentHits(found);
        for (HelpSearchHit& h : found) g_hs.hits.push_back(std::move(h));
      }
    }
    WIN_SetProgress((entry - first + 1) * 200 / std::max(count - first, 1), "Searching...");
    if (WIN_CheckBreak()) {
      WIN_SetProgress(0, nullptr);
      WIN_ErrInterrupted();
      return 1;
    }
  }
  WIN_SetProgress(0, nullptr);
  for (HelpSearchHit& h : g_hs.hits) {
    const int document = HLP_Directory()[static_cast<std::size_t>(h.entry)].document;
    h.bookmarkKey = PathKey(document, h.place) + h.word;
  }
  std::stable_sort(g_hs.hits.begin(), g_hs.hits.end(), [](const HelpSearchHit& a, const HelpSearchHit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.entry < b.entry;
  });
  g_hs.status = g_hs.hits.empty() ? "No search result for \"" + terms.plain + "\" " : std::string(" ");
  return 1;
}

HelpHitText HLP_DrawSearchHit(const HelpSearchHit& hit) {
  HelpHitText out;
  const bool cs = g_hs.settings.caseSensitive;
  std::vector<std::string> words = SplitAt(g_hs.searchText, &NotLetter, kHelpSearchTermsMax);
  if (words.empty()) words.push_back(hit.word);
  std::string excerpt = cs ? hit.excerpt : LowerCopy(hit.excerpt);
  std::vector<bool> marks(hit.excerpt.size(), false);
  for (std::string w : words) {
    if (!cs) w = LowerCopy(w);
    if (w.empty()) continue;
    for (std::size_t at = excerpt.find(w); at != std::string::npos; at = excerpt.find(w, at + 1))
      for (std::size_t k = 0; k < w.size(); ++k) marks[at + k] = true;
  }
  std::size_t firstMark = 0;
  while (firstMark < marks.size() && !marks[firstMark]) ++firstMark;
  std::size_t start = 0;
  if (firstMark < marks.size() && firstMark > 40) {
    start = firstMark - 39;
    while (start > 0 && hit.excerpt[start - 1] != ' ' && hit.excerpt[start - 1] != '.') --start;
  }
  while (start < hit.excerpt.size() && !IsLetter(hit.excerpt[start])) ++start;
  out.text = hit.excerpt.substr(start);
  out.marked.assign(marks.begin() + static_cast<long>(start), marks.end());
  return out;
}

// ---- Bookmarks ----------------------------------------------------------------------------------

std::string HLP_BookmarkKey(std::string_view file, std::string_view index, std::string_view find) {
  return LowerCopy(file) + "_" + std::string(index) + "_" + std::string(find);
}

namespace {
std::string KeyOf(const HelpBookmark& b) { return HLP_BookmarkKey(b.file, b.index, b.find); }

// The bookmark table: slots hold positions in the bookmark list counted from
// the oldest, so that adding a new head does not move them.
long FindSlot(std::string_view key, bool* found) {
  if (g_hs.bookmarkSlots.empty()) g_hs.bookmarkSlots.assign(kHelpBookmarkSlots, -1);
  const std::size_t n = g_hs.bookmarks.size();
  return HLP_ProbeSlot(g_hs.bookmarkSlots, HLP_BookmarkHash(key), [&](std::int32_t id) {
    return KeyOf(g_hs.bookmarks[n - 1 - static_cast<std::size_t>(id)]) == key;
  }, found);
}

void RebuildSlots() {
  g_hs.bookmarkSlots.assign(kHelpBookmarkSlots, -1);
  const std::size_t n = g_hs.bookmarks.size();
  for (std::size_t id = 0; id < n; ++id) {
    bool found = false;
    const std::string key = KeyOf(g_hs.bookmarks[n - 1 - id]);
    const long slot = HLP_ProbeSlot(g_hs.bookmarkSlots, HLP_BookmarkHash(key), [&](std::int32_t other) {
      return KeyOf(g_hs.bookmarks[n - 1 - static_cast<std::size_t>(other)]) == key;
    }, &found);
    if (slot >= 0) g_hs.bookmarkSlots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(id);
  }
}

std::string Cut(std::string_view s) { return std::string(s.substr(0, kHelpFieldMax)); }
}  // namespace

const HelpBookmark* HLP_AddBookmark(const HelpBookmark& bookmark) {
  HelpBookmark b{Cut(bookmark.file), Cut(bookmark.index), Cut(bookmark.find), Cut(bookmark.description),
                 Cut(bookmark.title), bookmark.page};
  const std::string key = KeyOf(b);
  bool found = false;
  const long slot = FindSlot(key, &found);
  if (found) return HLP_FindBookmark(key);
  if (slot < 0) return nullptr;
  g_hs.bookmarks.insert(g_hs.bookmarks.begin(), std::move(b));
  g_hs.bookmarkSlots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(g_hs.bookmarks.size() - 1);
  return &g_hs.bookmarks.front();
}

const HelpBookmark* HLP_FindBookmark(std::string_view key) {
  if (g_hs.bookmarks.empty()) return nullptr;
  bool found = false;
  const long slot = FindSlot(key, &found);
  if (!found || slot < 0) return nullptr;
  const std::size_t id = static_cast<std::size_t>(g_hs.bookmarkSlots[static_cast<std::size_t>(slot)]);
  return &g_hs.bookmarks[g_hs.bookmarks.size() - 1 - id];
}

bool HLP_DeleteBookmark(int n) {
  if (n < 0 || n >= static_cast<int>(g_hs.bookmarks.size())) return false;
  g_hs.bookmarks.erase(g_hs.bookmarks.begin() + n);
  RebuildSlots();
  return true;
}

bool HLP_DeleteBookmarkKey(std::string_view key) {
  for (std::size_t i = 0; i < g_hs.bookmarks.size(); ++i)
    if (KeyOf(g_hs.bookmarks[i]) == key) return HLP_DeleteBookmark(static_cast<int>(i));
  return false;
}

const std::vector<HelpBookmark>& HLP_Bookmarks() { return g_hs.bookmarks; }

// ---- Print list -----------------------------------------------------------------------------

std::vector<HelpPrintRow>& HLP_PrintRows() { return g_hs.print; }

void HLP_BuildPrintList() {
  g_hs.print.clear();
  for (int i = 0; i < HLP_FileCount(); ++i) {
    const HelpFileEntry* f = HLP_FileEntry(i);
    if (g_hs.settings.useFilter && !f->visible) continue;
    g_hs.print.push_back(HelpPrintRow{i, false, LowerCopy(HLP_DocumentPath(i)) + "__"});
  }
  g_hs.printBuilt = true;
}

void HLP_SelectPrintRow(int n, bool selected) {
  if (n < 0) {
    for (HelpPrintRow& r : g_hs.print) r.selected = selected;
  } else if (n < static_cast<int>(g_hs.print.size())) {
    g_hs.print[static_cast<std::size_t>(n)].selected = selected;
  }
}

int HLP_PrintSelected() {
  std::string list;
  int count = 0;
  for (const HelpPrintRow& r : g_hs.print) {
    if (!r.selected) continue;
    list += HLP_DocumentPath(r.document);
    list += '\0';
    ++count;
  }
  if (count > 0)
    SCR_SendHelpData(reinterpret_cast<const std::uint8_t*>(list.data()), list.size(), count & 0xFF,
                     g_hs.settings.printDialog);
  HLP_SelectPrintRow(-1, false);
  return count;
}

// ---- STOre -----------------------------------------------------------------------------------

std::vector<std::string> HLP_StoreLines() {
  std::vector<std::string> lines;
  for (const HelpBookmark& b : g_hs.bookmarks) {
    if (!b.index.empty()) {
      lines.push_back("help.b.add.i " + b.file + " \"" + b.index + "\" \"" + b.description + "\" \"" + b.title +
                      "\" ");
    } else if (!b.find.empty()) {
      lines.push_back("help.b.add.f " + b.file + " \"" + b.find + "\" \"" + b.description + "\" \"" + b.title +
                      "\" /p " + std::to_string(b.page));
    } else {
      lines.push_back("help.b.add " + b.file + " \"" + b.description + "\" \"" + b.title + "\" /p " +
                      std::to_string(b.page));
    }
  }
  lines.push_back(std::string("HELP.CHECKUPDATE ") + (g_hs.settings.checkUpdates ? "ON" : "OFF"));
  lines.emplace_back();
  return lines;
}
