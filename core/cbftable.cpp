// Command tables: the keyword token, row matching and lookup, locking and
// disabling rows, numbers in command texts, softkeys, completion lists and
// the file kinds of file arguments.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "core/toolsvc.h"

namespace {

bool IsEnd(std::size_t c) { return c >= g_cbf.parseText.size() || g_cbf.parseText[c] == '\0'; }

char Upper(char c) {
  // Letters a-z become capitals; other characters keep their code (the host
  // has no case mapping beyond ASCII).
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first two characters are compared here: most rows differ in them.
bool NameIs(const char* name, const char* token) {
  if (!name || name[0] != token[0]) return false;
  if (token[0] == '\0') return true;
  return name[1] == token[1] && (token[1] == '\0' || std::strcmp(name + 2, token + 2) == 0);
}

bool KindFits(std::uint32_t kind, int delimiter) {
  switch (kind) {
    case kCmdCommand:
    case kCmdSubCommand:
    case kCmdGroup:
      return delimiter == kCbfDelimDot || delimiter == kCbfDelimBlank;
    case kCmdDevice:
      return delimiter == kCbfDelimColon;
    case kCmdWindowPrefix:
      return delimiter == kCbfDelimDot;
    case kCmdOption:
    case kCmdKeyword:
    case kCmdOptionsItem:
      return delimiter == kCbfDelimBlank;
    case kCmdNested:
      return true;
    default:
      return false;
  }
}

// What a lookup does with a row when it comes to it: passes over it,
// searches it as a folder (its flags are exactly kind 7), or takes it.
enum class RowTest { Pass, Folder, Found };

RowTest TestRow(const CommandEntry& row, const char* token, int delimiter) {
  const std::uint32_t flags = row.flags;
  if (flags == kCmdNested) return RowTest::Folder;
  if (flags & kCmdDisabled) return RowTest::Pass;
  if (!NameIs(row.shortName, token) && !NameIs(row.longName, token)) return RowTest::Pass;
  if (!KindFits(CBF_Kind(row), delimiter)) return RowTest::Pass;
  if (flags & kCmdLocked) {
    g_cbf.lockedMet = true;
    g_cbf.lockedRow = &row;
    return RowTest::Pass;
  }
  return RowTest::Found;
}

CommandEntry* Found(CommandEntry* table, CommandEntry* row) {
  g_cbf.foundTable = table;
  g_cbf.foundIndex = static_cast<int>(row - table);
  return row;
}

// The lookup row by row: every row of the table in turn, the rows of a
// folder where the folder stands.
CommandEntry* WalkTable(CommandEntry* table, const char* token, int delimiter) {
  if (!table) return nullptr;
  for (CommandEntry* row = table; row->flags != 0; ++row) {
    switch (TestRow(*row, token, delimiter)) {
      case RowTest::Folder:
        if (CommandEntry* r = WalkTable(CBF_ValueTable(row->value), token, delimiter)) return r;
        break;
      case RowTest::Found:
        return Found(table, row);
      case RowTest::Pass:
        break;
    }
  }
  return nullptr;
}

// ---- The keyword index --------------------------------------------------------------------
//
// The tables of every device's command tree (its root table and the folders
// and groups beneath it) are looked up through an index of their names.  A
// word selects, in the order of the walk, the rows that carry it as short or
// long name and the folder rows (kind 7), each folder followed by what the
// word selects in its table; only these are tested, as the walk tests them,
// so that a lookup gives what the walk gives: the first row that matches,
// the locked rows met before it.  The bits that change while the program
// runs (disabled, locked, a folder's flags beyond its kind) are tested at
// each lookup; names, kinds, sub-tables and the end rows are taken into the
// index, which is built again after CBF_NoteTableChange.

// A word to look up, with its length and hash.
struct Word {
  const char* text;
  std::size_t length;
  std::uint32_t hash;
};

Word MakeWord(const char* text) {
  std::uint32_t h = 2166136261u;
  const char* p = text;
  for (; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return Word{text, static_cast<std::size_t>(p - text), h};
}

bool SameText(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Folders within folders deeper than this (or in a circle) are walked.
constexpr int kIndexedFolderDepth = 16;

// One row that a word selects: a row of the table or of a folder in it.  A
// folder row is followed by the `skip` entries of its table, which are passed
// over when the folder is not searched.  A row that the word selected by its
// name is `named`: its name need not be compared again.
struct IndexEntry {
  CommandEntry* row;
  CommandEntry* table;
  std::uint32_t skip;
  bool named;
};

class TableIndex {
 public:
  // The names are taken at once, the rows of a name at its first lookup: a
  // walk of the tree for each of its names was a fifth of the program's
  // start, and a session looks up few of them.
  explicit TableIndex(CommandEntry* table) : table_(table) {
    std::vector<std::string> names;
    if (!CollectNames(table, 0, names)) return;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::size_t capacity = 8;
    while (capacity < names.size() * 2) capacity *= 2;
    slots_.resize(capacity);
    for (std::string& name : names) {
      const Word word = MakeWord(name.c_str());
      Slot& slot = slots_[Probe(word)];
      slot.used = true;
      slot.hash = word.hash;
      slot.name = std::move(name);
    }
    // A word that no row carries: the folders alone.
    Select(table, nullptr, folders_);
    usable_ = true;
  }

  bool Usable() const { return usable_; }

  // The rows that a word selects, in the order of the walk.  They stay where
  // they are until the index is built again.
  std::pair<const IndexEntry*, const IndexEntry*> Rows(const Word& word) const {
    Slot& slot = slots_[Probe(word)];
    if (!slot.used) return {folders_.data(), folders_.data() + folders_.size()};
    if (!slot.selected) {
      Select(table_, &slot.name, slot.entries);
      slot.selected = true;
    }
    return {slot.entries.data(), slot.entries.data() + slot.entries.size()};
  }

 private:
  struct Slot {
    bool used = false;
    bool selected = false;  // `entries` taken
    std::uint32_t hash = 0;
    std::string name;
    std::vector<IndexEntry> entries;
  };

  // The names of the table and its folders; false when the folders go too
  // deep.
  static bool CollectNames(const CommandEntry* table, int depth, std::vector<std::string>& names) {
    if (!table) return true;
    if (depth > kIndexedFolderDepth) return false;
    for (; table->flags != 0; ++table) {
      if (table->shortName) names.emplace_back(table->shortName);
      if (table->longName) names.emplace_back(table->longName);
      if (CBF_Kind(*table) == kCmdNested && !CollectNames(CBF_ValueTable(table->value), depth + 1, names))
        return false;
    }
    return true;
  }

  // Appends the rows of the table that the name selects (null: none but the
  // folders).
  static void Select(CommandEntry* table, const std::string* name, std::vector<IndexEntry>& out) {
    if (!table) return;
    for (CommandEntry* row = table; row->flags != 0; ++row) {
      const bool folder = CBF_Kind(*row) == kCmdNested;
      const bool named = name && ((row->shortName && *name == row->shortName) || (row->longName && *name == row->longName));
      if (!folder && !named) continue;
      const std::size_t at = out.size();
      out.push_back(IndexEntry{row, table, 0, named});
      if (folder) {
        Select(CBF_ValueTable(row->value), name, out);
        out[at].skip = static_cast<std::uint32_t>(out.size() - at - 1);
      }
    }
  }

  // The slot of the word, or the free slot where it would go.
  std::size_t Probe(const Word& word) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = word.hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used) return i;
      if (slot.hash == word.hash && slot.name.size() == word.length && SameText(slot.name.data(), word.text, word.length))
        return i;
    }
  }

  CommandEntry* table_;
  bool usable_ = false;
  mutable std::vector<Slot> slots_;  // their rows taken by Rows
  std::vector<IndexEntry> folders_;
};

struct IndexState {
  std::uint32_t generation = 1;  // advanced by every change of the tables
  std::uint32_t built = 0;       // the generation of `trees`
  // The tables of the devices' trees, and their indexes once looked up.
  std::unordered_map<const CommandEntry*, std::unique_ptr<TableIndex>> trees;
  // The tables looked up last and their indexes (null: not in a tree).
  struct Recent {
    const CommandEntry* table = nullptr;
    const TableIndex* index = nullptr;
  };
  std::array<Recent, 16> recent{};
};
IndexState g_index;

void CollectTree(const CommandEntry* table) {
  if (!table || !g_index.trees.try_emplace(table).second) return;
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    const std::uint32_t kind = CBF_Kind(*row);
    if (kind == kCmdNested || kind == kCmdGroup) CollectTree(CBF_ValueTable(row->value));
  }
}

std::size_t RecentSlot(const CommandEntry* table) {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(table) >> 3) * 0x9E3779B97F4A7C15ull >> 60);
}

[[gnu::noinline]] const TableIndex* IndexOfNew(const CommandEntry* table) {
  if (g_index.built != g_index.generation) {
    g_index.trees.clear();
    for (std::size_t i = 0; i < DEV_Count(); ++i) {
      if (const SystemDevice* d = DEV_At(i)) CollectTree(d->rootTable);
    }
    g_index.built = g_index.generation;
    g_index.recent.fill({});
  }
  const TableIndex* index = nullptr;
  if (auto it = g_index.trees.find(table); it != g_index.trees.end()) {
    if (!it->second) it->second = std::make_unique<TableIndex>(const_cast<CommandEntry*>(table));
    if (it->second->Usable()) index = it->second.get();
  }
  g_index.recent[RecentSlot(table)] = {table, index};
  return index;
}

// The index of a table of a device's tree; null for other tables.
inline const TableIndex* IndexOf(const CommandEntry* table) {
  const IndexState::Recent& recent = g_index.recent[RecentSlot(table)];
  if (recent.table == table && g_index.built == g_index.generation) return recent.index;
  return IndexOfNew(table);
}

void IndexReset() { ++g_index.generation; }
KvnResetRegistration g_indexReset(IndexReset);

[[gnu::noinline]] CommandEntry* WalkUnindexed(CommandEntry* table, const char* token, int delimiter) {
  return WalkTable(table, token, delimiter);
}

CommandEntry* FindIndexed(CommandEntry* table, const Word& word, int delimiter) {
  const TableIndex* index = IndexOf(table);
  if (!index) return WalkUnindexed(table, word.text, delimiter);
  const auto [first, last] = index->Rows(word);
  for (const IndexEntry* e = first; e < last; ++e) {
    CommandEntry& row = *e->row;
    const std::uint32_t flags = row.flags;
    if (flags == kCmdNested) continue;  // its rows follow
    if (!(flags & kCmdDisabled) && (e->named || NameIs(row.shortName, word.text) || NameIs(row.longName, word.text)) &&
        KindFits(CBF_Kind(row), delimiter)) {
      if (!(flags & kCmdLocked)) return Found(e->table, &row);
      g_cbf.lockedMet = true;
      g_cbf.lockedRow = &row;
    }
    e += e->skip;
  }
  return nullptr;
}

CommandEntry* FindIn(CommandEntry* table, const char* token, int delimiter) {
#ifdef NDEBUG
  return table ? FindIndexed(table, MakeWord(token), delimiter) : nullptr;
#else
  // Checked builds compare every lookup with the walk: a table of a tree
  // changed without CBF_NoteTableChange shows here.
  const bool lockedBefore = g_cbf.lockedMet;
  CommandEntry* const tableBefore = g_cbf.foundTable;
  const int indexBefore = g_cbf.foundIndex;
  CommandEntry* walked = WalkTable(table, token, delimiter);
  const bool lockedWalked = g_cbf.lockedMet;
  CommandEntry* const tableWalked = g_cbf.foundTable;
  const int indexWalked = g_cbf.foundIndex;
  g_cbf.lockedMet = lockedBefore;
  g_cbf.foundTable = tableBefore;
  g_cbf.foundIndex = indexBefore;
  CommandEntry* indexed = table ? FindIndexed(table, MakeWord(token), delimiter) : nullptr;
  if (indexed != walked || g_cbf.lockedMet != lockedWalked || g_cbf.foundTable != tableWalked ||
      g_cbf.foundIndex != indexWalked) {
    std::fprintf(stderr, "keyword index of table %p is stale for \"%s\": a change without CBF_NoteTableChange\n",
                 static_cast<const void*>(table), token);
    std::abort();
  }
  return indexed;
#endif
}

const char* DisplayName(const CommandEntry& row) {
  if (row.longName && *row.longName) return row.longName;
  return row.shortName ? row.shortName : "";
}

bool NameOfValue(std::string& out, const CommandEntry* table, std::uintptr_t value, bool lowByte) {
  for (int i = 0; table && table[i].flags != 0; ++i) {
    const CommandEntry& row = table[i];
    std::uint32_t kind = CBF_Kind(row);
    if (kind == kCmdNested && (row.flags & ~kCmdChecked) == kCmdNested) {
      if (NameOfValue(out, CBF_ValueTable(row.value), value, lowByte)) return true;
      continue;
    }
    if (row.flags & kCmdDisabled) continue;
    if (kind != kCmdCommand && kind != kCmdSubCommand && kind != kCmdKeyword &&
        kind != kCmdOptionsItem)
      continue;
    bool match = lowByte ? (row.value & 0xFF) == (value & 0xFF) : row.value == value;
    if (match) {
      out += DisplayName(row);
      return true;
    }
  }
  return false;
}

void SetFlagOnRows(CommandEntry* table, std::uint32_t flag, bool on, std::uint32_t onlyWith) {
  for (int i = 0; table && table[i].flags != 0; ++i) {
    if (onlyWith && !(table[i].flags & onlyWith)) continue;
    if (on) {
      table[i].flags |= flag;
    } else {
      table[i].flags &= ~flag;
    }
  }
}

void SetFlagOnName(CommandEntry* table, const char* name, std::uint32_t flag, bool on) {
  for (int i = 0; table && table[i].flags != 0; ++i) {
    if (NameIs(table[i].longName, name) || NameIs(table[i].shortName, name)) {
      if (on) {
        table[i].flags |= flag;
      } else {
        table[i].flags &= ~flag;
      }
      return;
    }
  }
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The keys that the softkey builder places besides the rows of a table.
CommandEntry g_blankKey{0, nullptr, nullptr, "         ", 0, nullptr, nullptr};
CommandEntry g_otherKey{kCmdNextPage, nullptr, nullptr, "  other  ", 0, nullptr, nullptr};
CommandEntry g_previousKey{kCmdPrevious, nullptr, nullptr, "previous ", 0, nullptr, nullptr};

bool OnSoftkeys(const CommandEntry& row) {
  return !(row.flags & (kCmdHidden | kCmdDisabled)) && row.label && *row.label;
}

bool Completable(std::uint32_t kind) {
  switch (kind) {
    case kCmdCommand:
    case kCmdSubCommand:
    case kCmdDevice:
    case kCmdWindowPrefix:
    case kCmdOption:
    case kCmdGroup:
    case kCmdKeyword:
    case kCmdOptionsItem:
      return true;
    default:
      return false;
  }
}

bool StartsWithUpper(const char* name, const char* prefix, std::size_t length) {
  if (!name) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '\0' || Upper(name[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

// Default extensions and open commands of the 26 file kinds.
struct FileKindInfo {
  const char* extension;
  const char* command;
};
constexpr FileKindInfo kFileKinds[kCbfFileKinds] = {
    {"", "D.LOAD "},      {"", nullptr},        {".log", "TYPE "},   {".log", "TYPE "},
    {".cmm", "CD.DO "},   {".cmm", "CD.DO "},   {".ad", "A.LOAD "},  {".lst", "TYPE "},
    {".ts", "A.P "},      {".bak", "DUMP "},    {".asm", "TYPE "},   {".ps", "PERF.P "},
    {".bnk", "SYS.BF "},  {".per", "PER "},     {".tad", "A.LOAD "}, {".tap", "A.P "},
    {".pat", "P.P "},     {".pac", "P.LOAD "},  {".acd", "A.COV.LOAD "}, {".men", "MENU.P "},
    {".dlg", "DIALOG.P "}, {".kvn", nullptr},   {".pdf", nullptr},   {".hlp", nullptr},
    {".bin", "D.LOAD.B "}, {".rts", nullptr},
};

}  // namespace

void CbfResetTables() {
  for (int k = 0; k < kCbfFileKinds; ++k) {
    auto& slot = g_cbf.extensions[static_cast<std::size_t>(k)];
    slot.fill('\0');
    std::strncpy(slot.data(), kFileKinds[k].extension, slot.size() - 1);
  }
}

// ---- Keyword token -------------------------------------------------------------------

void CBF_ScanKeyword() {
  const std::string& t = g_cbf.parseText;
  std::size_t c = g_cbf.cursor;
  std::size_t n = 0;
  g_cbf.lockedMet = false;
  g_cbf.tokenStart = c;
  for (;;) {
    if (IsEnd(c)) {
      g_cbf.token[n] = '\0';
      g_cbf.cursor = c;
      if (g_cbf.executionMode == kCbfPreview) CBF_Abort();
      g_cbf.delimiter = kCbfDelimBlank;
      return;
    }
    char ch = t[c];
    if (ch == ' ' || ch == '\t') {
      ++c;
      g_cbf.delimiter = kCbfDelimBlank;
      break;
    }
    if (ch == '\n') {
      g_cbf.delimiter = kCbfDelimBlank;
      break;
    }
    if (ch == '.') {
      ++c;
      g_cbf.delimiter = kCbfDelimDot;
      if (!IsEnd(c) && CbfIsBlank(t[c])) {
        ++c;
        g_cbf.delimiter = kCbfDelimBlank;
      } else if (IsEnd(c) && g_cbf.executionMode != kCbfPreview) {
        g_cbf.delimiter = kCbfDelimBlank;
      }
      break;
    }
    if (ch == ':') {
      ++c;
      if (!IsEnd(c) && t[c] == ':') ++c;
      g_cbf.delimiter = kCbfDelimColon;
      break;
    }
    if (n >= kCbfTokenMax) {
      g_cbf.token[n] = '\0';
      g_cbf.cursor = g_cbf.tokenStart;
      CBF_Error("##cbf_toolongspec");
    }
    g_cbf.token[n++] = Upper(ch);
    ++c;
  }
  g_cbf.token[n] = '\0';
  g_cbf.cursor = c;
}

const char* CBF_KeywordToken() { return g_cbf.token.data(); }
int CBF_DelimiterCode() { return g_cbf.delimiter; }

CommandEntry* CBF_FindEntry(CommandEntry* table) {
  g_cbf.foundIndex = -1;
  return FindIn(table, g_cbf.token.data(), g_cbf.delimiter);
}

CommandEntry* CbfFindToken(CommandEntry* table, const char* token, int delimiter) {
  return FindIn(table, token, delimiter);
}

CommandEntry* CbfFindStamped(CommandEntry* table, const char* token, int delimiter, CbfLookupStamp& stamp) {
  stamp = CbfLookupStamp{};
  const bool lockedBefore = g_cbf.lockedMet;
  g_cbf.lockedMet = false;
  CommandEntry* found = FindIn(table, token, delimiter);
  stamp.lockedMet = g_cbf.lockedMet;
  g_cbf.lockedMet = g_cbf.lockedMet || lockedBefore;
  stamp.found = found;
  stamp.foundTable = g_cbf.foundTable;
  stamp.foundIndex = g_cbf.foundIndex;
  // The rows that the lookup tests, as FindIndexed goes through them.
  const TableIndex* index = table ? IndexOf(table) : nullptr;
  stamp.generation = g_index.generation;
  if (!index) return found;
  const Word word = MakeWord(token);
  const auto [first, last] = index->Rows(word);
  std::size_t n = 0;
  for (const IndexEntry* e = first; e < last; ++e) {
    if (n == stamp.rows.size()) return found;
    const CommandEntry& row = *e->row;
    stamp.rows[n] = &row;
    stamp.flags[n++] = row.flags;
    if (&row == found) break;
    if (row.flags != kCmdNested) e += e->skip;
  }
  stamp.count = static_cast<int>(n);
  stamp.generation = g_index.generation;
  return found;
}

bool CbfStampHolds(const CbfLookupStamp& stamp) {
  if (stamp.count < 0 || stamp.generation != g_index.generation || g_index.built != g_index.generation) return false;
  for (int i = 0; i < stamp.count; ++i) {
    if (stamp.rows[static_cast<std::size_t>(i)]->flags != stamp.flags[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

bool CbfRepeatLookup(const CbfLookupStamp& stamp) {
  if (!CbfStampHolds(stamp)) return false;
  if (stamp.lockedMet) g_cbf.lockedMet = true;
  if (stamp.found) {
    g_cbf.foundTable = stamp.foundTable;
    g_cbf.foundIndex = stamp.foundIndex;
  }
  return true;
}

CommandEntry* CbfWalkToken(CommandEntry* table, const char* token, int delimiter) {
  return WalkTable(table, token, delimiter);
}

void CBF_NoteTableChange() { ++g_index.generation; }

std::vector<CommandEntry*> CbfIndexedTables() {
  IndexOf(nullptr);
  std::vector<CommandEntry*> tables;
  for (const auto& entry : g_index.trees) tables.push_back(const_cast<CommandEntry*>(entry.first));
  return tables;
}

CommandEntry* CBF_FoundEntry() {
  if (!g_cbf.foundTable || g_cbf.foundIndex < 0) return nullptr;
  return &g_cbf.foundTable[g_cbf.foundIndex];
}

CommandEntry* CBF_FindByName(CommandEntry* table, const char* name) {
  if (!name) return nullptr;
  for (int i = 0; table && table[i].flags != 0; ++i) {
    CommandEntry& row = table[i];
    switch (CBF_Kind(row)) {
      case kCmdCommand:
      case kCmdSubCommand:
      case kCmdWindowPrefix:
      case kCmdOption:
      case kCmdGroup:
      case kCmdKeyword:
      case kCmdOptionsItem:
        if (NameIs(row.shortName, name) || NameIs(row.longName, name)) return &row;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

int CBF_KeywordNameOfValue(std::string& out, const char* prefix, const CommandEntry* table,
                           std::uint32_t code) {
  out = prefix ? prefix : "";
  return NameOfValue(out, table, code, true) ? 1 : 0;
}

int CBF_KeywordNameOfTable(std::string& out, const char* prefix, const CommandEntry* table,
                           std::uintptr_t value) {
  out = prefix ? prefix : "";
  return NameOfValue(out, table, value, false) ? 1 : 0;
}

int CBF_ListSetKeywords(std::string& out, const char* prefix, const CommandEntry* table) {
  out = prefix ? prefix : "";
  int appended = 0;
  for (int i = 0; table && table[i].flags != 0; ++i) {
    const CommandEntry& row = table[i];
    std::uint32_t kind = CBF_Kind(row);
    // Only rows of flag tables carry the address of a flag byte.
    if (kind != kCmdCommand && kind != kCmdSubCommand && kind != kCmdOption &&
        kind != kCmdKeyword && kind != kCmdOptionsItem)
      continue;
    if ((row.flags & kCmdDisabled) || !row.value || !row.label || !*row.label) continue;
    if (*reinterpret_cast<const std::uint8_t*>(row.value) == 0) continue;
    if (appended) out += ' ';
    out += DisplayName(row);
    appended = 1;
  }
  return appended;
}

// ---- Locking and disabling ------------------------------------------------------------

void CBF_LockTable(CommandEntry* table) { SetFlagOnRows(table, kCmdLocked, true, 0); }
void CBF_UnlockTable(CommandEntry* table) { SetFlagOnRows(table, kCmdLocked, false, 0); }
void CBF_DisableTable(CommandEntry* table) { SetFlagOnRows(table, kCmdDisabled, true, 0); }
void CBF_EnableTable(CommandEntry* table) { SetFlagOnRows(table, kCmdDisabled, false, 0); }
void CBF_LockTableIf(CommandEntry* table, int on) { SetFlagOnRows(table, kCmdLocked, on != 0, 0); }
void CBF_LockFlag100Entries(CommandEntry* table, int on) {
  SetFlagOnRows(table, kCmdLocked, on != 0, kCmdLockGroup1);
}
void CBF_LockFlag200Entries(CommandEntry* table, int on) {
  SetFlagOnRows(table, kCmdLocked, on != 0, kCmdLockGroup2);
}
void CBF_LockKeyword(CommandEntry* table, const char* name, int on) {
  if (name) SetFlagOnName(table, name, kCmdLocked, on != 0);
}
void CBF_DisableKeyword(CommandEntry* table, const char* name, int on) {
  if (name) SetFlagOnName(table, name, kCmdDisabled, on != 0);
}

// ---- Numbers ------------------------------------------------------------------------------

std::uint32_t STR_ParseNumber(const char** cursor, int radix) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (radix == 0) radix = 16;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    radix = 16;
    p += 2;
  }
  // A trailing "." marks a decimal number.
  if (*p == '.') {
    radix = 10;
  } else if (DigitValue(*p) < 16) {
    const char* q = p;
    while (DigitValue(*q) < 16) ++q;
    if (*q == '.') radix = 10;
  }
  g_cbf.lastNumberRadix = radix;
  std::uint32_t value = 0;
  for (;;) {
    int d = DigitValue(*p);
    if (d >= radix) break;
    value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
    ++p;
  }
  if (*p == '.' && (p[1] == '\0' || p[1] == ' ' || p[1] == '\t')) ++p;
  *cursor = p;
  return value;
}

std::uint64_t STR_ParseHex64(const char** cursor) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  std::uint64_t value = 0;
  for (int i = 0; i < 16 && DigitValue(*p) < 16; ++i, ++p) {
    value = (value << 4) | static_cast<std::uint64_t>(DigitValue(*p));
  }
  *cursor = p;
  return value;
}

int STR_LastNumberRadix() { return g_cbf.lastNumberRadix; }

std::uint8_t CBF_RadixMode() { return g_cbf.radixMode; }
void CBF_SetRadixMode(std::uint8_t mode) { g_cbf.radixMode = mode; }

// ---- Softkeys ---------------------------------------------------------------------------

void CBF_ClearSoftkeys(SoftkeySlot* keys, int count) {
  for (int i = 0; i < count; ++i) keys[i] = SoftkeySlot{&g_blankKey, false};
}

void CBF_BuildSoftkeys(const ParseLevel& level, SoftkeySlot* keys, int count) {
  if (count <= 0) return;
  CBF_ClearSoftkeys(keys, count);
  const CommandEntry* table = level.table;
  if (table != g_cbf.softkeyTable) {
    g_cbf.softkeyTable = table;
    g_cbf.softkeyStart = 0;
  }
  // The last key steps back; at the first level of the typed text (where
  // the device's commands are expected) there is nothing to go back to. A
  // folder opened there is a level deeper.
  keys[count - 1] = SoftkeySlot{&g_previousKey, level.start <= CBF_PromptLength() && !level.folder};
  const int usable = count - 1;  // keys 0 .. count-2; count-2 is the next-to-last
  if (!table || usable <= 0) return;

  int total = 0;
  while (table[total].flags != 0) ++total;
  const int start = g_cbf.softkeyStart < total ? g_cbf.softkeyStart : 0;
  std::vector<int> visible;
  for (int i = start; i < total; ++i) {
    if (OnSoftkeys(table[i])) visible.push_back(i);
  }
  const int n = static_cast<int>(visible.size());
  int k = 0;
  for (int p = 0; p < n; ++p) {
    const CommandEntry& row = table[visible[p]];
    if (CBF_Kind(row) == kCmdNested && std::strcmp(row.label, "  other  ") == 0 && k < usable - 1) {
      k = usable - 1;  // the shared "other" folder stands on the next-to-last key
    }
    if (k == usable - 1 && p + 1 < n) {
      // More rows than keys: the next page begins with this row.
      keys[k] = SoftkeySlot{&g_otherKey, false};
      g_cbf.softkeyNextStart = visible[p];
      return;
    }
    if (k >= usable) break;
    keys[k++] = SoftkeySlot{&row, (row.flags & kCmdLocked) != 0};
  }
  if (start > 0 && k < usable) {
    // The last page leads back to the first one.
    keys[usable - 1] = SoftkeySlot{&g_otherKey, false};
    g_cbf.softkeyNextStart = 0;
  }
}

const char* CBF_SoftkeyLabel(const SoftkeySlot& key) {
  return key.row && key.row->label ? key.row->label : g_blankKey.label;
}

void CBF_PressSoftkey(const SoftkeySlot& key) {
  const CommandEntry* row = key.row;
  if (!row || row == &g_blankKey || key.locked) return;
  if (row->flags & (kCmdDisabled | kCmdLocked)) return;
  switch (CBF_Kind(*row)) {
    case kCmdPrevious:
      CBF_StepBack();
      return;
    case kCmdNextPage:
      g_cbf.softkeyStart = g_cbf.softkeyNextStart;
      g_cbf.commandLineChanged = true;
      return;
    case kCmdNested:
      CBF_TryCall([](void* t) { CBF_PushFolder(static_cast<CommandEntry*>(t)); }, CBF_ValueTable(row->value));
      CBF_SaveParseState();
      g_cbf.commandLineChanged = true;
      return;
    case kCmdAccept:
      CBF_RunTypedLine();
      return;
    case kCmdTextItem:
      if (row->handler) {
        row->handler(row->value);
      } else if (row->shortName) {
        std::string text = row->shortName;
        CBF_Execute(text.c_str());
      }
      return;
    default:
      CBF_InsertSoftkey(row);
      return;
  }
}

std::string CBF_SoftkeyWord(const CommandEntry& row) {
  std::string text = row.longName && *row.longName ? row.longName : (row.shortName ? row.shortName : "");
  switch (CBF_Kind(row)) {
    case kCmdCommand:
    case kCmdSubCommand:
    case kCmdOption:
    case kCmdKeyword:
      return text + ' ';
    case kCmdDevice:
      return text + "::";
    case kCmdWindowPrefix:
    case kCmdGroup:
      return text + '.';
    case kCmdNested:
    case kCmdNextPage:
    case kCmdPrevious:
    case kCmdValueItem:
    case kCmdTextItem:
    case kCmdAccept:
      return {};
    default:
      return text;
  }
}

void CBF_InsertSoftkey(const CommandEntry* row) {
  if (!row) return;
  std::string text = row->longName && *row->longName ? row->longName : (row->shortName ? row->shortName : "");
  switch (CBF_Kind(*row)) {
    case kCmdCommand:
    case kCmdSubCommand:
    case kCmdOption:
    case kCmdKeyword:
    case kCmdDevice:
    case kCmdWindowPrefix:
    case kCmdGroup:
      text = CBF_SoftkeyWord(*row);
      break;
    case kCmdValueItem: {
      // The entries of the item's history, newest first, one older at each
      // press of the same item; past the oldest the newest comes again.
      const int history = static_cast<int>(row->value);
      std::size_t age = row == g_cbf.historyRow ? g_cbf.historyAge : 0;
      text = TOOL_Services().historyArgumentEntry(history, age);
      if (text.empty() && age > 0) {
        age = 0;
        text = TOOL_Services().historyArgumentEntry(history, age);
      }
      if (text.empty()) return;
      CBF_InsertText(text.c_str());
      // Inserting parsed the line again, which forgets the press.
      g_cbf.historyRow = row;
      g_cbf.historyAge = age + 1;
      g_cbf.commandLineChanged = true;
      return;
    }
    default:
      break;
  }
  CBF_InsertText(text.c_str());
  g_cbf.commandLineChanged = true;
}

// ---- Completion ---------------------------------------------------------------------------

void CBF_ClearCompletions() {
  g_cbf.completionList.clear();
  g_cbf.completionCount = 0;
  g_cbf.completionIndex = -1;
  g_cbf.completionActive = false;
}

void CBF_AddCompletion(const char* text) {
  if (!text) return;
  std::size_t add = std::strlen(text) + (g_cbf.completionList.empty() ? 0 : 1);
  if (g_cbf.completionList.size() + add <= kCbfCompletionMax) {
    if (!g_cbf.completionList.empty()) g_cbf.completionList += '\n';
    g_cbf.completionList += text;
  }
  ++g_cbf.completionCount;
}

void CBF_AddCompletionUnique(const char* text) {
  if (!text) return;
  std::string_view list = g_cbf.completionList;
  std::string_view want = text;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t nl = list.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? list.size() : nl;
    if (!list.empty() && list.substr(pos, end - pos) == want) return;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  CBF_AddCompletion(text);
}

void CBF_CompleteKeyword(const CommandEntry* table, const char* prefix, std::size_t length) {
  if (!prefix) prefix = "";
  length = std::min(length, std::strlen(prefix));
  for (int i = 0; table && table[i].flags != 0; ++i) {
    const CommandEntry& row = table[i];
    if (CBF_Kind(row) == kCmdNested) {
      if (!(row.flags & (kCmdHidden | kCmdDisabled)))
        CBF_CompleteKeyword(CBF_ValueTable(row.value), prefix, length);
      continue;
    }
    if (!OnSoftkeys(row) || !Completable(CBF_Kind(row))) continue;
    if (row.shortName && *row.shortName && StartsWithUpper(row.shortName, prefix, length)) {
      CBF_AddCompletion(row.shortName);
    } else if (row.longName && *row.longName && StartsWithUpper(row.longName, prefix, length)) {
      CBF_AddCompletion(row.longName);
    }
  }
}

const std::string& CBF_CompletionList() { return g_cbf.completionList; }
int CBF_CompletionCount() { return g_cbf.completionCount; }

// ---- File kinds --------------------------------------------------------------------------

void CBF_CopyDefaultExtension(char* buffer, std::size_t capacity, int kind) {
  if (!buffer || capacity == 0) return;
  buffer[0] = '\0';
  if (kind < 0 || kind >= kCbfFileKinds) return;
  std::strncpy(buffer, g_cbf.extensions[static_cast<std::size_t>(kind)].data(), capacity - 1);
  buffer[capacity - 1] = '\0';
}

void CBF_SetDefaultExtension(int kind, const char* extension) {
  if (kind < 0 || kind >= kCbfFileKinds || !extension) return;
  auto& slot = g_cbf.extensions[static_cast<std::size_t>(kind)];
  slot.fill('\0');
  std::strncpy(slot.data(), extension, slot.size() - 1);
}

const char* CBF_FileKindCommand(int kind) {
  if (kind < 0 || kind >= kCbfFileKinds) return nullptr;
  return kFileKinds[kind].command;
}
