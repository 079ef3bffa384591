#include "trace/bookmark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "tools/store.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/methods/anagroup.h"
#include "trace/nesting.h"
#include "trace/tracecore.h"

namespace {

constexpr std::uint32_t kChangedBookmarks = 0x8000;
// The address argument forms a bookmark text is evaluated with: an address
// in the program class with space ids.
constexpr std::uint32_t kTextForms = kParAddress | kAdrProgram;
constexpr std::size_t kFileMax = 512;

std::vector<BookmarkEntry> g_marks;
std::uint64_t g_rebuilds = 0;

// The sorted tables of the lookups that run for every drawn line, made by
// BOOKMARK_Rebuild (and again when the space mode changed).  Indexes into
// g_marks.
struct SortedTables {
  bool valid = false;
  int spaceMode = 0;                  // the space mode the tables were made in
  std::vector<std::size_t> records;   // by position
  std::vector<std::size_t> times;     // by time
  struct Address {
    std::uint32_t space;              // 0 unless in space mode
    std::uint32_t offset;
    std::size_t index;
  };
  std::vector<Address> addresses;     // by space, then offset
} g_sorted;

bool AddressLess(const SortedTables::Address& a, const SortedTables::Address& b) {
  return a.space != b.space ? a.space < b.space : a.offset < b.offset;
}

void BuildTables() {
  const int spaceMode = SYM_SpaceMode();
  SortedTables& t = g_sorted;
  t.records.clear();
  t.times.clear();
  t.addresses.clear();
  for (std::size_t i = 0; i < g_marks.size(); ++i) {
    const BookmarkEntry& b = g_marks[i];
    if (b.hasRecord) t.records.push_back(i);
    if (b.hasTime) t.times.push_back(i);
    if (b.hasAddress)
      t.addresses.push_back({spaceMode ? (SYM_AddressSpaceKey(b.address) & 0xFFFFu) : 0u, b.address.offset, i});
  }
  std::stable_sort(t.records.begin(), t.records.end(),
                   [](std::size_t a, std::size_t b) { return g_marks[a].position < g_marks[b].position; });
  std::stable_sort(t.times.begin(), t.times.end(),
                   [](std::size_t a, std::size_t b) { return g_marks[a].time < g_marks[b].time; });
  std::stable_sort(t.addresses.begin(), t.addresses.end(), &AddressLess);
  t.spaceMode = spaceMode;
  t.valid = true;
}

const SortedTables& Sorted() {
  if (!g_sorted.valid || g_sorted.spaceMode != SYM_SpaceMode()) BuildTables();
  return g_sorted;
}

void ResetState() {
  g_marks.clear();
  g_marks.shrink_to_fit();
  g_sorted = SortedTables{};
}
KvnResetRegistration g_reset(&ResetState);

bool NameIs(const BookmarkEntry& b, const char* name) { return std::strncmp(b.name, name, sizeof b.name) == 0; }

template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// The first bookmark that matches any given criterion, tested in the order
// name, record, time, address, text.
int Find(const char* name, const AddressValue* address, const char* text, TraceObject* trace,
         const TracePosition* position, const std::int64_t* time) {
  auto first = [&](auto&& match) -> int {
    for (std::size_t i = 0; i < g_marks.size(); ++i)
      if (match(g_marks[i])) return static_cast<int>(i);
    return -1;
  };
  int at = -1;
  if (name && *name) at = first([&](const BookmarkEntry& b) { return NameIs(b, name); });
  if (at < 0 && position)
    at = first([&](const BookmarkEntry& b) { return b.hasRecord && b.trace == trace && b.position == *position; });
  if (at < 0 && time) at = first([&](const BookmarkEntry& b) { return b.hasTime && b.time == *time; });
  if (at < 0 && address)
    at = first([&](const BookmarkEntry& b) {
      return b.hasAddress && b.address.offset == address->offset &&
             SYM_AddressSpaceKey(b.address) == SYM_AddressSpaceKey(*address);
    });
  if (at < 0 && text && *text)
    at = first([&](const BookmarkEntry& b) { return b.hasText && std::strcmp(b.text, text) == 0; });
  return at;
}

// The smallest number n >= 1 that no bookmark has as its name ("1", "2" ...):
// one pass over the names, as the table may hold thousands.
void FreeNumberName(char* out, std::size_t size) {
  std::vector<bool> taken(g_marks.size() + 2, false);
  for (const BookmarkEntry& b : g_marks) {
    // Only the names that are the decimal text of a number count.
    if (b.name[0] < '1' || b.name[0] > '9') continue;
    std::size_t n = 0;
    const char* c = b.name;
    for (; *c >= '0' && *c <= '9' && n < taken.size(); ++c) n = n * 10 + static_cast<std::size_t>(*c - '0');
    if (*c == '\0' && n < taken.size()) taken[n] = true;
  }
  std::size_t n = 1;
  while (taken[n]) ++n;
  std::snprintf(out, size, "%zu", n);
}

// Appends the names in double quotes, each followed by 0x01, the last
// separator dropped.
std::string NameList(const std::vector<const BookmarkEntry*>& marks) {
  std::string out;
  for (const BookmarkEntry* b : marks) {
    if (!out.empty()) out += '\x01';
    out += '"';
    out += b->name;
    out += '"';
  }
  return out;
}

void SymbolsChanged() {
  for (BookmarkEntry& b : g_marks) BOOKMARK_Resolve(b);
  BOOKMARK_Rebuild();
}

void RecordsChanged(TraceObject* root) { BOOKMARK_TraceChanged(root); }

// ---- Command arguments ----------------------------------------------------------------------

// The name argument (at most 32 characters); empty when absent.
std::string NameArg() {
  CBF_SkipBlanks();
  const std::string_view rest = CBF_ParseText() + std::min(CBF_ParseCursor(), std::strlen(CBF_ParseText()));
  if (rest.starts_with(',') && (rest.size() == 1 || rest[1] == ' ')) {
    // "," stands for no name.
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    CBF_SkipBlanks();
    return {};
  }
  // The name ends at its terminator: a "," behind it is the next argument.
  const int type = CBF_TypedArg(kParString | kParEmpty | 0x20000u, " <name>  ");
  if (type == static_cast<int>(kParEmpty)) return {};
  std::string name = PAR_Result().S();
  if (name.size() > kBookmarkNameMax) CBF_ErrValueTooLarge();
  return name;
}

// The text of the parse line from start to the cursor, without the blanks
// around it and the "," that may have ended it.
std::string TypedText(std::size_t start) {
  const std::string line = CBF_ParseText();
  const std::size_t end = std::min(CBF_ParseCursor(), line.size());
  std::string text = start < end ? line.substr(start, end - start) : std::string();
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(", ") - first + 1);
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  BOOKMARK_Reset();
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_rootRows[] = {
    {kCmdGroup, "BM", "BOOKMARK", "BookMark ", 0, &CBF_SubCommand, "emu:bm"},
    kEnd,
};

// Sets the row's handler (and help key when given) and unlocks it.
void HangOn(CommandEntry* table, const char* name, CommandHandler handler, const char* helpKey = nullptr) {
  if (CommandEntry* row = CBF_FindByName(table, name)) {
    row->handler = handler;
    row->flags &= ~kCmdLocked;
    if (helpKey) row->helpKey = helpKey;
  }
}

}  // namespace

// ---- The table --------------------------------------------------------------------------------

void BOOKMARK_Set(int mode, const char* name, const AddressValue* address, const char* text, const char* file,
                  std::int32_t line, TraceObject* trace, const TracePosition* position, const std::int64_t* time) {
  // Addresses keep their access class (for the list, STOre and the address
  // arguments); they are compared by offset and symbol-space key.
  const std::string cut = name ? std::string(name).substr(0, kBookmarkNameMax) : std::string();
  const int at = Find(cut.c_str(), address, text, trace, position, time);
  if (at >= 0 && mode != 0) {
    g_marks.erase(g_marks.begin() + at);
    BOOKMARK_Rebuild();
    return;
  }
  if (at < 0 && mode == 1) {
    BOOKMARK_Rebuild();
    return;
  }
  if (at < 0) {
    // Grows as the table of this system always did: twice the old size
    // plus 10.
    if (g_marks.size() == g_marks.capacity()) g_marks.reserve(g_marks.capacity() * 2 + 10);
    g_marks.emplace_back();
  }
  BookmarkEntry& b = at >= 0 ? g_marks[static_cast<std::size_t>(at)] : g_marks.back();
  b = BookmarkEntry{};
  if (cut.empty())
    FreeNumberName(b.name, sizeof b.name);
  else
    CopyText(b.name, cut.c_str());
  if (address) {
    b.address = *address;
    b.hasAddress = true;
  }
  if (text && *text) {
    CopyText(b.text, text);
    b.hasText = true;
  }
  if (file && *file) {
    CopyText(b.file, file);
    b.line = line;
    b.hasSource = true;
  }
  if (position) {
    b.trace = trace;
    b.position = *position;
    b.hasRecord = true;
  }
  if (time) {
    b.time = *time;
    b.hasTime = true;
  }
  BOOKMARK_Resolve(b);
  BOOKMARK_Rebuild();
}

void BOOKMARK_Rename(int index, const char* name) {
  if (index < 0 || index >= BOOKMARK_Count()) return;
  BookmarkEntry& b = g_marks[static_cast<std::size_t>(index)];
  std::memset(b.name, 0, sizeof b.name);
  // An empty name gets the smallest free number, as an unnamed bookmark
  // does (its own old name no longer counts as taken).
  if (!name || !*name)
    FreeNumberName(b.name, sizeof b.name);
  else
    CopyText(b.name, std::string(name).substr(0, kBookmarkNameMax).c_str());
  BOOKMARK_Rebuild();
}

void BOOKMARK_AddRecord(TraceObject* trace, std::int32_t record) {
  const TracePosition position = static_cast<TracePosition>(record) * 65536;
  BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, trace, &position, nullptr);
}

void BOOKMARK_Resolve(BookmarkEntry& b) {
  if (!b.hasText) return;
  b.hasAddress = false;
  b.hasSource = false;
  int kind = 0;
  {
    // A text that does not evaluate (its symbol is gone) is no error.
    const CbfQuietErrors quiet;
    kind = CBF_EvaluateAddressText(b.text, kTextForms);
  }
  if (kind != static_cast<int>(kParAddress)) return;
  const AddressValue address = EMU_ResultAddress(0);
  b.address = address;
  b.hasAddress = true;
  const LineRecord* line = SYM_FindLineRecord(address);
  if (line && line->source && (line->start == address.offset || line->end >= address.offset)) {
    CopyText(b.file, line->source->name);
    // A record covers the rows from the one after the previous record to
    // its own line, the last of them.
    b.line = static_cast<std::int32_t>(line->lastLine);
    b.hasSource = true;
  }
}

void BOOKMARK_Rebuild() {
  // A source position alone does not keep a bookmark.
  std::erase_if(g_marks, [](const BookmarkEntry& b) { return !b.hasAddress && !b.hasText && !b.hasRecord && !b.hasTime; });
  ++g_rebuilds;
  BuildTables();
  EMU_SetPendingUpdateFlags(kChangedBookmarks);
}

void BOOKMARK_TraceChanged(TraceObject* trace) {
  if (!trace) return;
  for (BookmarkEntry& b : g_marks)
    if (b.trace && b.trace->Root() == trace) {
      b.hasRecord = false;
      b.trace = nullptr;
    }
  const bool timed = std::any_of(g_marks.begin(), g_marks.end(), [](const BookmarkEntry& b) { return b.hasTime; });
  if (timed && TRACE_GetCycleFlag(trace)) {
    // The time references are established once for all time bookmarks.
    const bool refs = ANA_UpdateTimeRefs(trace, 0x100) == 0;
    const std::int64_t first = trace->firstTime ? *trace->firstTime : kTraceTimeUnset;
    for (BookmarkEntry& b : g_marks)
      if (b.hasTime && (!refs || (!TRACE_TimeIsUnset(first) && first > b.time))) b.hasTime = false;
  }
  BOOKMARK_Rebuild();
}

void BOOKMARK_RefreshTraces() {
  std::vector<TraceObject*> objects;
  const auto add = [&objects](TraceObject* o) {
    if (o && o->stateFn && std::find(objects.begin(), objects.end(), o) == objects.end()) objects.push_back(o);
  };
  bool timed = false;
  for (const BookmarkEntry& b : g_marks) {
    if (b.hasRecord) add(b.trace);
    timed = timed || b.hasTime;
  }
  if (timed) add(TRACE_Current());
  // A refresh that finds new records changes the table (through the
  // records hook): the objects were collected first.
  for (TraceObject* o : objects) o->stateFn(o, nullptr);
}

void BOOKMARK_Reset() {
  ResetState();
  BOOKMARK_Rebuild();
}

int BOOKMARK_Count() { return static_cast<int>(g_marks.size()); }

const BookmarkEntry* BOOKMARK_At(int index) {
  return index >= 0 && index < BOOKMARK_Count() ? &g_marks[static_cast<std::size_t>(index)] : nullptr;
}

std::uint64_t BOOKMARK_RebuildCount() { return g_rebuilds; }

// ---- Queries ----------------------------------------------------------------------------------

int BOOKMARK_AddressOfName(const char* name, AddressValue* address) {
  if (!name) return 0;
  for (const BookmarkEntry& b : g_marks)
    if (b.hasAddress && NameIs(b, name)) {
      *address = b.address;
      return 1;
    }
  return 0;
}

int BOOKMARK_PositionOfName(TraceObject* trace, const char* name, TracePosition* position) {
  if (!name) return 0;
  for (const BookmarkEntry& b : g_marks) {
    if (!NameIs(b, name)) continue;
    if (b.hasRecord && b.trace == trace) {
      *position = b.position;
      return 1;
    }
    if (b.hasTime && trace) {
      *position = static_cast<TracePosition>(ANA_RecordAtTime(trace, b.time)) * 65536;
      return 1;
    }
  }
  return 0;
}

int BOOKMARK_IsMarked(const TraceObject* trace, TracePosition position, std::int64_t t0, std::int64_t t1) {
  const SortedTables& t = Sorted();
  const auto record = std::upper_bound(t.records.begin(), t.records.end(), position,
                                       [](TracePosition p, std::size_t i) { return p < g_marks[i].position; });
  // Several objects may have a bookmark at the same position: look at all
  // of them.
  for (auto it = record; it != t.records.begin() && g_marks[*(it - 1)].position == position; --it)
    if (g_marks[*(it - 1)].trace == trace) return 1;
  if (t1 <= t0) return 0;
  auto it = std::upper_bound(t.times.begin(), t.times.end(), t1 - 1,
                             [](std::int64_t v, std::size_t i) { return v < g_marks[i].time; });
  for (; it != t.times.begin() && g_marks[*(it - 1)].time >= t0; --it) {
    const BookmarkEntry& b = g_marks[*(it - 1)];
    // A record bookmark of this object marks its record, not the lines
    // around its time.
    if (!(b.hasRecord && b.trace == trace)) return 1;
  }
  return 0;
}

int BOOKMARK_CollectForTrace(const TraceObject* trace, std::int64_t* records, std::int64_t* times, int n) {
  int count = 0;
  for (const BookmarkEntry& b : g_marks) {
    if (count >= n) break;
    if (b.hasRecord && b.trace == trace) {
      records[count] = b.position >> 16;
      times[count] = b.hasTime ? b.time : kTraceTimeUnset;
    } else if (b.hasTime) {
      records[count] = kTraceTimeUnset;
      times[count] = b.time;
    } else {
      continue;
    }
    ++count;
  }
  return count;
}

int BOOKMARK_AnyInRange(const AddressValue& start, std::uint32_t length) {
  if (length == 0) return 0;
  const SortedTables& t = Sorted();
  const std::uint32_t space = t.spaceMode ? (SYM_AddressSpaceKey(start) & 0xFFFFu) : 0u;
  // The end of the range, clipped at the end of the space.
  const std::uint32_t last = start.offset + std::min<std::uint32_t>(length - 1, 0xFFFFFFFFu - start.offset);
  const auto it = std::upper_bound(t.addresses.begin(), t.addresses.end(), SortedTables::Address{space, last, 0},
                                   &AddressLess);
  if (it == t.addresses.begin()) return 0;
  const SortedTables::Address& a = *(it - 1);
  return a.space == space && a.offset >= start.offset ? 1 : 0;
}

std::string BOOKMARK_ListAddressNames() {
  const SortedTables& t = Sorted();
  std::vector<const BookmarkEntry*> marks;
  for (const SortedTables::Address& a : t.addresses) marks.push_back(&g_marks[a.index]);
  return NameList(marks);
}

std::string BOOKMARK_ListTimePairs() {
  const SortedTables& t = Sorted();
  std::string out;
  for (std::size_t i = 0; i + 1 < t.times.size(); ++i) {
    if (!out.empty()) out += '\x01';
    out += "\"" + std::string(g_marks[t.times[i]].name) + "\" \"" + std::string(g_marks[t.times[i + 1]].name) + "\"";
  }
  return out;
}

std::string BOOKMARK_ListTraceNames() {
  const SortedTables& t = Sorted();
  std::vector<const BookmarkEntry*> marks;
  for (std::size_t i : t.times) marks.push_back(&g_marks[i]);
  for (std::size_t i : t.records)
    if (!g_marks[i].hasTime) marks.push_back(&g_marks[i]);
  return NameList(marks);
}

// ---- Commands ---------------------------------------------------------------------------------

CommandEntry BOOKMARK_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "L", "LIST", "  List   ", 0, &BOOKMARK_ListCmd, "emu:bm.l"},
    {kCmdCommand, "C", "CREATE", " Create  ", 0, &BOOKMARK_CreateCmd, "emu:bm.c"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 1, &BOOKMARK_CreateCmd, "emu:bm.d"},
    {kCmdCommand, "T", "TOGGLE", " Toggle  ", 2, &BOOKMARK_CreateCmd, "emu:bm.t"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:bm.res"},
    kEnd,
};

int BOOKMARK_CreateCmd(std::uintptr_t value) {
  const std::string name = NameArg();
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(kParAddress | kParHex | kParInteger | kParTime | kParString | kAdrEmpty);
  const bool symbolic = PAR_Result().s_variable != 0;
  const std::string typed = TypedText(start);
  bool hasTime = false, hasAddress = false;
  std::int64_t time = 0;
  AddressValue address{};
  std::string text;
  if (kind == static_cast<int>(kParTime)) {
    hasTime = true;
    time = static_cast<std::int64_t>(CBF_ArgResult().value) + TRACE_ZeroTime;
  } else if (kind == static_cast<int>(kParAddress) && symbolic) {
    address = EMU_ResultAddress(0);
    char line[kParValueSize] = {};
    if (SYM_FindLineRecord(address) && SYM_FormatLineAddress(line, sizeof line, address) > 0)
      text = line;
    else
      hasAddress = true;
  } else if (kind != static_cast<int>(kParEmpty) && !typed.empty()) {
    text = typed;
  }
  if (text.size() >= sizeof BookmarkEntry{}.text) {
    CBF_SetParseCursor(start);
    CBF_ErrValueTooLarge();
  }
  std::string file;
  std::int32_t line = 1;
  if (!hasTime) {
    char buffer[kFileMax + 1] = {};
    if (CBF_WordArgToBuffer(" <file>  ", buffer, sizeof buffer, static_cast<int>(kFileMax), nullptr) != 0) {
      file = buffer;
      if (CBF_ValueArg(" <line>  ") != static_cast<int>(kParEmpty))
        line = static_cast<std::int32_t>(CBF_ArgResult().value);
    }
  }
  CBF_EndOfArgs();
  const bool more = hasTime || hasAddress || !text.empty() || !file.empty();
  if (!more && value == 0) {
    BOOKMARK_DialogOpener()(nullptr, name.c_str());
    return 1;
  }
  BOOKMARK_Set(static_cast<int>(value), name.c_str(), hasAddress ? &address : nullptr,
               text.empty() ? nullptr : text.c_str(), file.empty() ? nullptr : file.c_str(), line, nullptr, nullptr,
               hasTime ? &time : nullptr);
  return 1;
}

int BOOKMARK_TraceCmd(std::uintptr_t) {
  const std::string name = NameArg();
  TracePosition position = static_cast<TracePosition>(TRACE_UNSET) * 65536;
  bool hasRecord = false, hasTime = false;
  std::int64_t typedTime = 0;
  constexpr std::uint32_t kForms = kParHex | kParInteger | kParTime | kAdrEmpty;
  int kind = CBF_GetAddressArgument(kForms);
  if (kind == static_cast<int>(kParHex) || kind == static_cast<int>(kParInteger)) {
    position = static_cast<TracePosition>(static_cast<std::int32_t>(CBF_ArgResult().value)) * 65536;
    hasRecord = true;
    kind = CBF_GetAddressArgument(kForms);
    if (kind == static_cast<int>(kParHex) || kind == static_cast<int>(kParInteger)) {
      position += 0x8000 + static_cast<TracePosition>(CBF_ArgResult().value & 0x7FFF);
      kind = CBF_GetAddressArgument(kParTime | kAdrEmpty);
    }
  }
  if (kind == static_cast<int>(kParTime)) {
    hasTime = true;
    typedTime = static_cast<std::int64_t>(CBF_ArgResult().value);
  }
  ANA_ParseTraceSelectOption(1);
  CBF_EndOfArgs();
  TraceObject* object = TRACE_Current();
  // The zero point of the trace displays, as Create, the list and STOre use it.
  std::int64_t time = hasTime ? typedTime + TRACE_ZeroTime : kTraceTimeUnset;
  if (!hasTime && hasRecord && object && object->readFn) {
    const std::int32_t record = static_cast<std::int32_t>(position >> 16);
    if ((!object->stateFn || object->stateFn(object, nullptr) != -1) && record >= object->First() &&
        record <= object->Last()) {
      TraceRecord r{};
      TRACE_ClearRecord(r);
      if (object->readFn(object, record, &r, 2) == 0 && !TRACE_TimeIsUnset(r.timestamp)) {
        time = r.timestamp;
        hasTime = true;
      }
    }
  }
  BOOKMARK_Set(2, name.c_str(), nullptr, nullptr, nullptr, 1, object, hasRecord ? &position : nullptr,
               hasTime ? &time : nullptr);
  return 1;
}

BookmarkDialogOpener& BOOKMARK_DialogOpener() {
  static BookmarkDialogOpener opener = &BOOKMARK_OpenDialog;
  return opener;
}

int BOOKMARK_StoreSetup(std::uintptr_t) {
  BOOKMARK_RefreshTraces();
  COM_StoreLine("BOOKMARK.RESET");
  for (const BookmarkEntry& b : g_marks) {
    if (b.hasText || b.hasAddress || b.hasSource) {
      std::string line = "BOOKMARK.CREATE \"" + std::string(b.name) + "\" ";
      if (b.hasText) {
        line += b.text;
      } else if (b.hasAddress) {
        char text[64];
        line.append(text, static_cast<std::size_t>(EMU_FormatAddress(text, &b.address)));
      } else {
        line += ',';
      }
      line += ' ';
      if (b.hasSource) {
        std::string quoted(std::strlen(b.file) + 3, '\0');
        quoted.resize(static_cast<std::size_t>(STR_QuoteIfBlank(quoted.data(), b.file)));
        line += quoted + " " + std::to_string(b.line) + ".";
      }
      COM_StoreLine(line.c_str());
    }
    if (b.hasRecord || b.hasTime) {
      std::string line = "TRACE.BOOKMARK \"" + std::string(b.name) + "\"";
      if (b.hasRecord) line += " " + TRACE_FormatPosition(b.position);
      if (b.hasTime) {
        char text[64] = {};
        const int n = FMT_TimeFullPlain(text, b.time - TRACE_ZeroTime);
        const std::string t(text, static_cast<std::size_t>(std::clamp(n, 0, 63)));
        const std::size_t first = t.find_first_not_of(' ');
        if (first != std::string::npos) line += " " + t.substr(first, t.find_last_not_of(' ') - first + 1);
      }
      COM_StoreLine(line.c_str());
    }
  }
  COM_StoreNewline();
  return 1;
}

void BOOKMARK_Register() {
  g_rootRows[0].value = CBF_TableValue(BOOKMARK_CommandTable);
  EMU_RegisterRootRows(g_rootRows);
  // The BookMark row of every trace method.
  HangOn(TRACE_GenericCommands, "BM", &BOOKMARK_TraceCmd);
  HangOn(ANA_CommandTable, "BM", &BOOKMARK_TraceCmd, "emu:a.bm");
  HangOn(TRACE_TraceList, "BM", &BOOKMARK_TraceCmd);
  // The STOre writers.
  for (CommandEntry* table : {COM_DebuggerStoreTable, COM_HostStoreTable})
    if (CommandEntry* row = CBF_FindByName(table, "BM")) row->handler = &BOOKMARK_StoreSetup;
  CBF_NoteTableChange();
  SYM_AddChangedHook(&SymbolsChanged);
  ANA_AddRecordsChangedHook(&RecordsChanged);
}
