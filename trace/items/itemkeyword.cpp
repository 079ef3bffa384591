// The item keyword table built from the master table, the selection of items
// by mask, and the availability of items for the current trace.
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "trace/items/itemparse.h"
#include "trace/items/itemtable.h"

namespace {

using ItemList = std::vector<const ListItem*>;

// Everything one build of the keyword table allocates; a failed build is
// dropped whole and the previous one stays.
struct KeywordBuild {
  // A deque leaves its elements in place while it grows at the end, so pointers into tables,
  // strings, lists and sets hold as long as the build lives. In a vector, growth would move short
  // strings and the set arrays and leave table rows pointing at freed memory.
  std::deque<std::vector<CommandEntry>> tables;
  std::deque<std::string> strings;
  std::deque<ItemList> lists;
  std::deque<std::array<const ListItem* const*, 18>> sets;
  CommandEntry* top = nullptr;
  // Indexed by top row; stays null for a top row that has no table below it.
  std::array<CommandEntry*, kTopRowCount> sub{};
  // Index 0 belongs to the default-set row of width 0x10, index 1 to the other one. Each points at
  // an array owned by sets.
  std::array<std::array<const ListItem* const*, 18>*, 2> defaultSets{};
  const ListItem* const* allItems = nullptr;
  std::array<const ListItem* const*, 4> moduleLists{};
};

struct KeywordState {
  std::unique_ptr<KeywordBuild> build;
  // The build before the current one: a command that rebuilt the table
  // (NAME) may still hold rows of it on its parse levels.
  std::unique_ptr<KeywordBuild> retired;
  // The low four bits name the operation wanted, separate flags ask for name mode or all items,
  // and use >> 7 is the trace kind passed to ByKind.
  int use = 0;
  // Compared with an item's positive kindMask. It starts as 1, the bus cycle bit, until
  // ANA_ComputeTraceClass replaces it.
  std::uint32_t classWord = 1;
  void (*channelReset)() = nullptr;
  ItemList selection;  // the result of the last ANA_SelectItems
};
KeywordState g_kw;
void KeywordReset() {
  // Assigning a fresh state would wipe the hook too, so it is carried across. Both builds are
  // freed here, which ends every table pointer handed out before; the next call of Current builds
  // anew.
  void (*hook)() = g_kw.channelReset;
  g_kw = KeywordState{};
  g_kw.channelReset = hook;  // registered once by the channel-name layer
}
KvnResetRegistration g_keywordReset(KeywordReset);

// Zero flags end a command table; MarkTable walks until it meets such a row.
constexpr CommandEntry kEndRow{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Takes the pointer from the stored string, not from the argument: the text must live as long as
// the build.
const char* Keep(KeywordBuild& b, std::string s) {
  b.strings.push_back(std::move(s));
  return b.strings.back().c_str();
}

// Short form: capitals and digits of the text after the last "."; long
// form: that text in capitals (left empty when it equals the short form).
void Names(KeywordBuild& b, const ListItem& row, const char*& shortName, const char*& longName) {
  // "ti.Back" gives the short form "B" and the long form "BACK". "d.B0" gives "B0" for both, so
  // the long form stays null. "d.any" has no capitals or digits, so its short form is null and
  // only "ANY" remains.
  std::string label = ANA_ItemLabel(row);
  const std::size_t dot = label.rfind('.');
  if (dot != std::string::npos) label = label.substr(dot + 1);
  std::string s, l;
  for (char c : label) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s += c;
    l += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  shortName = s.empty() ? nullptr : Keep(b, s);
  longName = (l.empty() || l == s) ? nullptr : Keep(b, l);
}

// Unlike ANA_ItemLabel this keeps the centring spaces, because the text is shown as it is. The
// column name behind the \x01 mark is left out.
const char* Label(KeywordBuild& b, const ListItem& row) {
  std::string s;
  for (char c : row.name) {
    if (c == '\0' || c == '\x01') break;
    s += c;
  }
  return Keep(b, s);
}

// Appends the null that ends the list for its readers. Moving the vector into the deque keeps its
// buffer, so the returned pointer stays good.
const ListItem* const* KeepList(KeywordBuild& b, ItemList list) {
  list.push_back(nullptr);
  b.lists.push_back(std::move(list));
  return b.lists.back().data();
}

// Structure rows carry a small code in the low four bits, items carry bit flags above them.
bool IsItem(const ListItem& row) { return (row.flags & 0xF) == 0 && (row.flags >= 16 || row.flagsHigh != 0); }
// Both flag words must be zero. A row zeroed by a cut or by the pattern switch therefore ends its
// table for every walk that uses this test.
bool AtEnd(const ListItem& row) { return row.flags == 0 && row.flagsHigh == 0; }

// The channels of a sub-table are named with its prefix ("jx.00"): when
// the label's capitals are only the start of that prefix, the prefix in
// capitals is the short form of the sub-table, so that the channel names
// are words of the table ("JX.00").
void PrefixName(KeywordBuild& b, const ListItem& row, const char*& shortName) {
  // The prefix is read from the first row of the sub-table alone, so that row has to carry the
  // prefix of its channels.
  if (!row.table || AtEnd(*row.table)) return;
  const std::string label = ANA_ItemLabel(*row.table);
  const std::size_t dot = label.find('.');
  if (dot == std::string::npos || dot == 0) return;
  std::string prefix;
  for (std::size_t k = 0; k < dot; ++k) {
    const char c = label[k];
    if (!std::isalpha(static_cast<unsigned char>(c))) return;
    prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Only a longer form of the label's capitals ("J" of " Jaxtel  ").
  if (shortName && prefix.size() > std::strlen(shortName) && prefix.compare(0, std::strlen(shortName), shortName) == 0)
    shortName = Keep(b, prefix);
}


// An item passes when it shares a bit with mask and fits the module rule. With moduleMask 0 the
// rows of the modules are left out; otherwise only rows of the named modules and time rows pass.
// Recursion stops below depth 4.
void Select(const ListItem* table, std::int32_t mask, std::uint32_t moduleMask, ItemList& out, int depth) {
  if (!table || depth > 4) return;
  const auto m = static_cast<std::uint32_t>(mask);
  // Bit 0x10000000 is excluded only when the mask has none of the bits 0x320. A port row with
  // flags 0x10020330 is thus skipped for mask 0x10 but selected for mask 0x20.
  const std::uint32_t moduleBits = (m & 0x320) ? 0x24200000u : 0x34200000u;
  for (const ListItem* row = table; !AtEnd(*row); ++row) {
    if (row->flags == kRowSubTable || row->flags == kRowInline) {
      Select(row->table, mask, moduleMask, out, depth + 1);
      continue;
    }
    // Operators and other structure rows have codes below 16 and never enter a selection.
    if (row->flags < 16) continue;
    if (!(row->flags & m)) continue;
    if (moduleMask == 0) {
      if (row->flags & moduleBits) continue;
    } else if (!(row->flags & (moduleMask | kItemTime))) {
      continue;
    }
    // Tested before the push, so a list of exactly kMaxSelectedItems rows raises no error.
    if (out.size() >= kMaxSelectedItems) WIN_Error("!!channel generate overflow");
    out.push_back(row);
  }
}

ItemList SelectList(std::int32_t mask, std::uint32_t moduleMask) {
  ItemList out;
  Select(ANA_MasterTable(), mask, moduleMask, out, 0);
  // The mask is 0xFFFDFFF0, every bit but 0x20000 and the low four. The last three rows that
  // passed are dropped by position, so adding a selectable row at the end of the master table
  // changes which ones are lost. Fewer than three leave an empty list.
  if (mask == -0x20010) out.resize(out.size() >= 3 ? out.size() - 3 : 0);
  return out;
}

// Row and BuildTable call each other to follow nested tables.
CommandEntry* BuildTable(KeywordBuild& b, ListItem* master, int depth);

// The meaning of the value field depends on the handler: a command table, a null-ended item list,
// an array of 18 lists or a single item. MarkRow casts by the handler, so the two must be changed
// together.
CommandEntry Row(KeywordBuild& b, ListItem& row, int depth) {
  const char* shortName = nullptr;
  const char* longName = nullptr;
  switch (row.flags) {
    case kRowFormats:
      return {kCmdOptionsItem, "%", nullptr, " formats ", 0, nullptr, nullptr};
    case kRowAccept:
      return {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
    case kRowOptions:
      return {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"};
    case kRowLabel:
      return {kCmdValueItem | kCmdDisabled, nullptr, nullptr, Label(b, row), 0, nullptr, nullptr};
    case kRowRange:
    case kRowRecord:
    case kRowScale:
      return {kCmdValueItem | kCmdDisabled, nullptr, nullptr, Label(b, row), 0, nullptr, nullptr};
    case kRowInline:
      return {kCmdNested, nullptr, nullptr, Label(b, row), CBF_TableValue(BuildTable(b, row.table, depth + 1)),
              nullptr, nullptr};
    case kRowSubTable:
      Names(b, row, shortName, longName);
      PrefixName(b, row, shortName);
      return {kCmdSubCommand, shortName, longName, Label(b, row),
              CBF_TableValue(BuildTable(b, row.table, depth + 1)), &ANA_SubTableKeywordHandler, nullptr};
    case kRowGroup: {
      ItemList members;
      // A positive byteCount takes that many items from the rows right behind the group, as with
      // "i.A" and its 16 channels. This needs row to be the element inside its table, not a copy.
      // Otherwise width is the mask of a selection over the whole master table.
      if (row.byteCount > 0) {
        for (ListItem* r = &row + 1; !AtEnd(*r) && static_cast<int>(members.size()) < row.byteCount; ++r)
          if (IsItem(*r)) members.push_back(r);
      } else {
        members = SelectList(row.width, 0);
      }
      Names(b, row, shortName, longName);
      return {kCmdSubCommand, shortName, longName, Label(b, row),
              reinterpret_cast<std::uintptr_t>(KeepList(b, std::move(members))), &ANA_GroupKeywordHandler, nullptr};
    }
    case kRowDefaultSet: {
      // Even lists select with s and odd lists with v. List 13 of the 0x10 row is therefore
      // SelectList(0x20, 0x4000000), and the same list of the other row is SelectList(0x200,
      // 0x4000000).
      const bool defaults = row.width == 0x10;
      const std::int32_t s = defaults ? 0x10 : 0x100;
      const std::int32_t v = defaults ? 0x20 : 0x200;
      static const struct {
        bool value;
        std::uint32_t module;
      } kLists[18] = {{false, 0},          {true, 0},         {false, 0x10000000}, {true, 0x10000000},
                      {false, 0},          {true, 0},         {false, 0},          {true, 0},
                      {false, 0},          {true, 0},         {false, 0x2200000},  {true, 0x200000},
                      {false, 0x6000000},  {true, 0x4000000}, {false, 0x4000},     {true, 0x4000},
                      {false, 0x20000000}, {true, 0x20000000}};
      // The array is created in its final place first, because both the row's value and
      // defaultSets keep its address.
      b.sets.emplace_back();
      auto& lists = b.sets.back();
      for (int i = 0; i < 18; ++i)
        lists[static_cast<std::size_t>(i)] = KeepList(b, SelectList(kLists[i].value ? v : s, kLists[i].module));
      const int which = defaults ? 0 : 1;
      // The first row of each sort wins; a later one still gets its own lists.
      if (!b.defaultSets[static_cast<std::size_t>(which)]) b.defaultSets[static_cast<std::size_t>(which)] = &lists;
      Names(b, row, shortName, longName);
      return {kCmdSubCommand, shortName, longName, Label(b, row), reinterpret_cast<std::uintptr_t>(lists.data()),
              &ANA_DefaultSetKeywordHandler, nullptr};
    }
    default:
      break;
  }
  // Operators and items.
  row.master = &row;
  // Item copies mask into activeMask by default, so a row without a mask ends up with activeLow 1.
  // This writes into the master table itself.
  row.activeLow = row.activeMask == 0 ? 1 : 0;
  Names(b, row, shortName, longName);
  return {kCmdSubCommand, shortName, longName, Label(b, row), reinterpret_cast<std::uintptr_t>(&row),
          &ANA_ItemKeywordHandler, nullptr};
}

CommandEntry* BuildTable(KeywordBuild& b, ListItem* master, int depth) {
  // Rows gather in a local vector because Row may push nested tables into the build meanwhile. The
  // address is taken only after the finished vector has been stored.
  std::vector<CommandEntry> rows;
  // A null or too deeply nested table still yields a table holding just the ending row, so callers
  // get no null pointer.
  if (master && depth <= 4)
    for (ListItem* row = master; !AtEnd(*row); ++row) rows.push_back(Row(b, *row, depth));
  rows.push_back(kEndRow);
  b.tables.push_back(std::move(rows));
  return b.tables.back().data();
}

std::unique_ptr<KeywordBuild> Build() {
  auto b = std::make_unique<KeywordBuild>();
  // Must come before the first walk: it applies the cuts and hangs the run-time tables that
  // BuildTable and SelectList then read.
  ANA_PrepareMasterTables();
  b->top = BuildTable(*b, ANA_MasterTable(), 0);
  for (int i = 0; i < kTopRowCount; ++i) {
    // BuildTable makes one command row per master row, so the same index fits both tables.
    const CommandEntry& row = b->top[i];
    if (CBF_Kind(row) == kCmdNested || row.handler == &ANA_SubTableKeywordHandler)
      b->sub[static_cast<std::size_t>(i)] = CBF_ValueTable(row.value);
  }
  b->allItems = KeepList(*b, SelectList(-0x20010, 0));
  // The order here is the module number that ANA_ModuleChannelList takes.
  static const std::uint32_t kModules[] = {0x200000, 0x4000000, 0x4000, 0x20000000};
  for (int i = 0; i < 4; ++i) b->moduleLists[static_cast<std::size_t>(i)] = KeepList(*b, SelectList(-0x20010, kModules[i]));
  return b;
}

KeywordBuild& Current() {
  // Builds on first use. A failed build is only reported there and leaves the pointer null, which
  // the second test turns into the fatal exit.
  if (!g_kw.build) ANA_SetupListColumns();
  if (!g_kw.build) MEM_FatalOutOfMemory();
  return *g_kw.build;
}

// ---- Availability ------------------------------------------------------------------------

int ByKind(const ListItem& item, int kind, const ItemConfig& c, const ItemTraceInfo& trace) {
  const std::uint32_t f = item.flags;
  const bool time = (f & kItemTime) != 0;
  const bool spare = item.column == ItemColumn::kSpare;
  auto only = [](bool ok) { return ok ? 0 : 1; };
  // The raw record column for the kinds whose records the raw display
  // lays out: the analyzer's stored formats and the module back-ends.
  if (item.column == ItemColumn::kDiag) return only(kind == 0 || kind == 5 || kind == 6 || kind == 11 || kind == 12);
  switch (kind) {
    case 0:  // analyzer
      if (time && !trace.timestamps) return 1;
      if ((f & kItemFlagInputs) && !c.flagInputs) return 1;
      // Refuses the rows of other modules: a Probe channel with flags 0x4020320 shares 0x4000000
      // with this mask, an Integrator channel with 0x220320 shares 0x200000.
      if (f & 0x25604000) return 1;
      if (f & kItemPort) return only(c.portAnalyzer);
      return 0;
    case 1:  // port
      return only(spare || (f & 0x10000800));
    case 3:  // logger
      return trace.timestamps ? only(f & 0x2000800) : only(f & 0x2000000);
    case 4:  // onchip
      if (time && !trace.timestamps) return 1;
      return only((f & 0x800800) && !(f & 0x75200000));
    case 5:  // integrator
      return only(f & (0x2000800 | kItemIntegrator));
    case 6:  // probe
      return only(f & (0x2000800 | kItemProbe));
    case 9:  // LA
      return only((f & 0x2000800) || (item.flagsHigh & 1));
    case 10:  // PATTERN
      return only(spare || (f & 0x4800));
    case 11:  // Jaxtel
      return only(spare || (f & 0x20000800));
    case 12:  // Wexlantor
      return only(f & 0x2400800);
    case 13:
      if (time && !trace.timestamps) return 1;
      return only(!(f & (kItemFlagInputs | 0x25604000 | kItemPort)));
    default:
      // Kinds without a case of their own arrive here; those above 13 lock every item that gets
      // this far.
      if (kind > 13) return 1;
      return only(f & 0x2000800);  // SNOOPer, FDX, ART
  }
}

// The first module flag found decides. An item of no module answers false and then depends on
// kItemNameMode.
bool ModulePresent(const ListItem& item, const ItemConfig& c) {
  const std::uint32_t f = item.flags;
  if (f & kItemPort) return c.portAnalyzer;
  if (f & kItemIntegrator) return c.integrator;
  if (f & kItemJaxtel) return c.jaxtel;
  if (f & kItemProbe) return c.probe;
  return false;
}

int MarkTable(CommandEntry* table, int depth);

// Returns 0 for enabled, 1 for locked, 2 for disabled and -1 for a row that has no say in its
// table's state.
int MarkRow(CommandEntry& row, int depth) {
  auto set = [&row](int state) {
    // Both bits are cleared first, so marking the same table again for another use leaves nothing
    // of the old state.
    row.flags &= ~(kCmdDisabled | kCmdLocked);
    if (state == 2) row.flags |= kCmdDisabled;
    if (state == 1) row.flags |= kCmdLocked;
    return state;
  };
  // The row's own flags stay untouched, but the state of the nested rows still counts for the
  // table around it.
  if (CBF_Kind(row) == kCmdNested) return MarkTable(CBF_ValueTable(row.value), depth + 1);
  if (row.handler == &ANA_SubTableKeywordHandler) return set(MarkTable(CBF_ValueTable(row.value), depth + 1));
  if (row.handler == &ANA_ItemKeywordHandler) return set(ANA_ItemAvailable(*reinterpret_cast<const ListItem*>(row.value)));
  if (row.handler == &ANA_GroupKeywordHandler) {
    // The best member decides, and an empty list stays disabled. One available member is enough,
    // so the search ends there.
    int state = 2;
    for (auto* list = reinterpret_cast<const ListItem* const*>(row.value); list && *list; ++list) {
      const int a = ANA_ItemAvailable(**list);
      if (a == 0) {
        state = 0;
        break;
      }
      if (a == 1) state = 1;
    }
    // A whole group cannot be used as a condition: even with available members it is only locked.
    if ((g_kw.use & 0xF) == kUseCondition && state != 2) state = 1;
    return set(state);
  }
  return -1;  // structure rows are left as they are
}

int MarkTable(CommandEntry* table, int depth) {
  if (!table || depth > 4) return 2;
  bool locked = false, enabled = false;
  for (CommandEntry* row = table; row->flags != 0; ++row) {
    const int state = MarkRow(*row, depth);
    if (state == 0) enabled = true;
    if (state == 1) locked = true;
  }
  // Enabled beats locked and locked beats disabled, so a sub-table can be entered as soon as one
  // row in it is usable.
  return enabled ? 0 : locked ? 1 : 2;
}

}  // namespace

// ---- Selection -------------------------------------------------------------------------------

const ListItem* const* ANA_SelectItems(std::int32_t mask, std::uint32_t moduleMask) {
  // The list is completed before the old one is replaced. The returned pointer holds until the
  // next call or a reset.
  ItemList list = SelectList(mask, moduleMask);
  list.push_back(nullptr);
  g_kw.selection = std::move(list);
  return g_kw.selection.data();
}

// ---- Keyword table -----------------------------------------------------------------------------

void ANA_SetupListColumns() {
  std::unique_ptr<KeywordBuild> b;
  try {
    b = Build();
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return;
  }
  // The order matters: the current build must move to retired before it is overwritten. The build
  // retired earlier is freed here, so rows survive one rebuild but not two.
  g_kw.retired = std::move(g_kw.build);
  g_kw.build = std::move(b);
}

CommandEntry* ANA_ItemKeywordTable() { return Current().top; }

CommandEntry* ANA_KeywordTopRow(int row) {
  if (row < 0 || row >= kTopRowCount) return nullptr;
  return &Current().top[row];
}

CommandEntry* ANA_ChannelKeywordTable(int row) {
  // Admits the cpu row and the rows from Trigger to Group; other rows give null even if they have
  // a table.
  if (row != kTopCpu && (row < kTopTrigger || row > kTopGroup)) return nullptr;
  return Current().sub[static_cast<std::size_t>(row)];
}

const ListItem* const* ANA_DefaultSetList(int set, int list) {
  if (set < 0 || set > 1 || list < 0 || list >= 18) return nullptr;
  auto* lists = Current().defaultSets[static_cast<std::size_t>(set)];
  return lists ? (*lists)[static_cast<std::size_t>(list)] : nullptr;
}

const ListItem* const* ANA_AllItemsList() { return Current().allItems; }

const ListItem* const* ANA_ModuleChannelList(int module) {
  if (module < 0 || module >= 4) return nullptr;
  return Current().moduleLists[static_cast<std::size_t>(module)];
}

void ANA_ReplaceDefaultList(int list, const ListItem* const* items, std::size_t count) {
  KeywordBuild& b = Current();
  auto* lists = b.defaultSets[0];
  if (!lists || list < 0 || list >= 18) return;
  // Copies count pointers, and KeepList adds the ending null, so the caller's array needs none.
  // The DEFault row sees the new list at once because its value points at this array; the next
  // rebuild selects the lists afresh and drops it. The old list stays allocated with the build.
  ItemList copy(items, items + count);
  (*lists)[static_cast<std::size_t>(list)] = KeepList(b, std::move(copy));
}

// ---- Availability --------------------------------------------------------------------------------

int ANA_ItemUse() { return g_kw.use; }
void ANA_SetItemUse(int use) { g_kw.use = use; }
std::uint32_t ANA_TraceClassWord() { return g_kw.classWord; }

void ANA_ComputeTraceClass() {
  const ItemTraceInfo t = ANA_CurrentItemTrace();
  // With no class found the word is 0, and every item with a positive kindMask becomes disabled.
  std::uint32_t w = 0;
  if (t.busCycles) w |= 1;
  if (t.programFlow) w |= 2;
  if (t.systemTrace) w |= 0x40000000;
  g_kw.classWord = w;
}

// Answers 0 for available, 1 for locked and 2 for not applicable. The first step that decides
// wins, so the order of the steps is part of the result.
int ANA_ItemAvailable(const ListItem& item) {
  const ItemConfig& c = ANA_ItemConfig();
  const int use = g_kw.use;
  // 1. Where the item applies.
  if (item.kindMask < 0) {
    // A negative kindMask is a bus width: the three Data tables carry -1, -2 and -4, and only the
    // one that fits the configured bus applies.
    if (ANA_BusWidthOfKindMask(item.kindMask) != (c.dataBusBytes & 0xF)) return 2;
  } else if (item.kindMask > 0) {
    if (!(static_cast<std::uint32_t>(item.kindMask) & g_kw.classWord)) return 2;
  }
  // 2. The operations the use needs.
  switch (use & 0xF) {
    case kUseDisplay:
      if (!item.display) return 1;
      break;
    case kUseValue:
    case kUseChart:
      if (!item.value) return 1;
      break;
    case kUseCondition:
      if (!item.compare || !item.parseCondition) return 1;
      break;
    case kUseDifference:
      if (!item.differs) return 1;
      break;
    case kUseBitValue:
      // A bit value also needs byteCount 0, which the single channels have.
      if (!item.value || item.byteCount != 0) return 1;
      break;
    default:
      break;
  }
  // 3. Condition operators.
  if (item.flags == kRowOperator && item.flagsHigh == 0) return 0;
  const std::uint32_t f = item.flags;
  // 4. Probe channels by the probe mode.
  if (f == 0x4020320 && c.probeTraceObject) {
    if (item.column == ItemColumn::kSocChannel && !c.probeSocMode) return 2;
    if (item.column == ItemColumn::kExtChannel && item.channel >= 32 && c.probeSocMode) return 2;
  }
  // 5. Probe channels by the channel mode.
  if (item.byteIndex == kItemByChannel && (f & kItemProbe) && c.probeTraceObject) {
    const std::intptr_t ch = item.channel;
    if (!c.probeSocMode) {
      // Half mode leaves channels 0 to 31 and quarter mode 0 to 15; in SoC mode the channels below
      // 32 are limited to 0 to 15 and 0 to 7.
      if ((c.probeHalfChannels && ch >= 32) || (c.probeQuarterChannels && ch > 15)) return 1;
    } else if (ch < 32) {
      if ((c.probeHalfChannels && ch > 15) || (c.probeQuarterChannels && ch > 7)) return 1;
    } else if ((ch % 32) >= c.probeSocChannelsPerGroup || (ch - 32) / 32 >= c.probeSocGroups) {
      // From 32 on the channels come in groups of 32. "s.38" is channel 70, so its place is 70 %
      // 32 = 6 and its group (70 - 32) / 32 = 1; it needs at least 7 channels per group and 2
      // groups.
      return 1;
    }
  }
  // 6. Integrator pods.
  if (f & kItemIntegrator) {
    if (item.byteIndex == kItemByChannel) {
      // "i.J3" has channel 0x10083: 0x83 / 16 is pod 8. Clocks start at 256: "i.CLKJ" is 0x10108,
      // and 0x108 & 0x1F is again 8.
      const int ch = static_cast<int>(item.channel & 0xFFFF);
      const int pod = ch < 256 ? ch / 16 : ch & 0x1F;
      const bool inMask = pod < 32 && ((c.integratorPods >> pod) & 1);
      const bool inSecond = pod < 32 && ((c.integratorSecondPods >> pod) & 1);
      // A pod in the second mask locks its data channels, but not its clock.
      if (!inMask || (ch < 256 && item.mask != 0 && inSecond)) return 1;
    } else if (item.byteIndex == kItemAnalog) {
      // Analog rows hold the pod in bits 4 to 7: "i.V0J" has channel 0x180, which gives pod 8.
      const int pod = static_cast<int>((item.channel >> 4) & 0xF);
      if (!((c.integratorPods >> pod) & 1) || c.integratorProbeType[pod] != 0xAA) return 1;
    }
  }
  // 7. Jaxtel.
  if (f & kItemJaxtel) {
    if (!c.jaxtelConfigured) return 1;
    if (item.byteIndex == kItemAnalog ? c.jaxtelProbeType != 0xAA : !c.jaxtelDigital) return 1;
  }
  const ItemTraceInfo trace = ANA_CurrentItemTrace();
  // 8. Name mode.
  if (use & kUseNameMode) return (ModulePresent(item, c) || (f & kItemNameMode)) ? 0 : 1;
  // 9. All items.
  if (use & kUseAllItems) {
    // This use asks whether there are time stamps of any sort, while ByKind asks for those of the
    // current trace.
    if ((f & kItemTime) && !trace.anyTimestamps) return 1;
    if ((f & kItemFlagInputs) && !c.flagInputs) return 1;
    if (((f & kItemIntegrator) && !c.integrator) || ((f & kItemJaxtel) && !c.jaxtel) ||
        ((f & kItemProbe) && !c.probe))
      return 1;
    if (f & kItemPort) return c.portAnalyzer ? 0 : 1;
    return 0;
  }
  // 10. By the kind of the current trace.
  return ByKind(item, use >> 7, c, trace);
}

int ANA_MarkItemTable(CommandEntry* table) {
  // The hook runs before the walk, so whatever it resets is in place when the rows are marked.
  if (g_kw.channelReset) g_kw.channelReset();
  return MarkTable(table, 0);
}

void ANA_SetChannelTableResetHook(void (*hook)()) { g_kw.channelReset = hook; }

void NAME_RebuildTables() {
  // Rebuild first, then set use and class word, then mark: marking reads all three. The use stays
  // set after the return.
  ANA_SetupListColumns();
  g_kw.use = kUseAllItems;
  ANA_ComputeTraceClass();
  ANA_MarkItemTable(ANA_ItemKeywordTable());
}

void ANA_MarkListTable() {
  // The kind sits above bit 6, so use >> 7 gives 10 in ByKind. The table is not rebuilt here
  // unless there is none yet.
  g_kw.use = kUseDisplay | (10 << 7);
  ANA_ComputeTraceClass();
  ANA_MarkItemTable(ANA_ItemKeywordTable());
}
