// Signal lists of the analyzer set-up commands and the name readers of the
// timing-analyser compiler.
#include "trace/items/signallist.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/cbf.h"
#include "trace/items/channels.h"
#include "trace/items/itemtable.h"

namespace {

// The list being read: the caller's array, how much of it is written, and
// the kind that chose the rows.
struct ListState {
  std::span<std::int32_t> out;
  std::size_t count = 0;
  int kind = 0;
};
ListState g_list;

// Holds the caller's array for the length of one parse only.
class ListScope {
 public:
  ListScope(int kind, std::span<std::int32_t> array) {
    g_list.out = array;
    g_list.count = 0;
    g_list.kind = kind;
  }
  ~ListScope() { g_list = ListState{}; }
  ListScope(const ListScope&) = delete;
  ListScope& operator=(const ListScope&) = delete;
};

using Channels = std::vector<std::int32_t>;

// Writes the channels of one word of the list, all or none.
void Commit(const Channels& channels) {
  const std::size_t room = g_list.out.size() - g_list.count;
  if (channels.size() > room) CBF_Error("##cbf_nomorearg");
  std::copy(channels.begin(), channels.end(), g_list.out.begin() + static_cast<std::ptrdiff_t>(g_list.count));
  g_list.count += channels.size();
}

// ---- Rows of the name tables ---------------------------------------------------------------

CommandEntry g_emptyTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

CommandEntry* Table(int row) {
  CommandEntry* table = ANA_ChannelKeywordTable(row);
  return table ? table : g_emptyTable;
}

bool IsItemRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_ItemKeywordHandler; }
bool IsGroupRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_GroupKeywordHandler; }
const ListItem* RowItem(const CommandEntry& row) { return reinterpret_cast<const ListItem*>(row.value); }
bool IsSingleChannel(const CommandEntry& row) { return IsItemRow(row) && RowItem(row)->byteCount == 0; }

int RowCount(const CommandEntry* table) {
  int n = 0;
  while (table[n].flags != 0) ++n;
  return n;
}

// The row named by the next word in the table; null at the end of the line.
// A word that is no (visible, unlocked) name of the table is an error.
CommandEntry* ReadRow(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  if (CBF_AtEnd()) return nullptr;
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) CBF_ErrInvalidCommand();
  CBF_Accept(row);
  CBF_SkipBlanks();
  return row;
}

// The channels an item of a group or table stands for: a user word its
// channel list, a bit group its bits from first to last, a single channel
// its number.  Other items name no channel.
void CollectItem(const ListItem* item, Channels& out) {
  if (!item) return;
  if (item->column == ItemColumn::kUserWord) {
    for (const auto* list = reinterpret_cast<const std::int32_t*>(item->channel); list && *list != -1; ++list)
      out.push_back(*list);
    return;
  }
  if (item->column == ItemColumn::kRecordBitGroup) {
    const auto first = static_cast<std::int32_t>(item->channel & 0xFF);
    const auto last = static_cast<std::int32_t>((item->channel >> 8) & 0xFF);
    for (std::int32_t n = first; n <= last; ++n) out.push_back(n);
    return;
  }
  if (item->byteCount == 0) out.push_back(static_cast<std::int32_t>(item->channel));
}

// The channels of a table row: a channel row its channel (or the bits of
// a bit group), a group row the channels of all its items.
void CollectRow(const CommandEntry& row, Channels& out) {
  if (IsItemRow(row)) {
    CollectItem(RowItem(row), out);
  } else if (IsGroupRow(row)) {
    for (auto* items = reinterpret_cast<const ListItem* const*>(row.value); *items; ++items)
      CollectItem(*items, out);
  }
}

std::int32_t ChannelOf(const CommandEntry* row) {
  return row && IsSingleChannel(*row) ? static_cast<std::int32_t>(RowItem(*row)->channel) : -1;
}

// The eXt table from the row where the kind reads it: with a port analyzer
// kind 0 takes the inputs from "x.32" on (row 39, after the seven bit
// groups and the first 32 inputs).
CommandEntry* ExtTableForKind() {
  CommandEntry* table = Table(kTopExt);
  if (ANA_ItemConfig().portAnalyzer && g_list.kind == 0) {
    constexpr int kFirstUpperInput = 39;
    return table + std::min(kFirstUpperInput, RowCount(table));
  }
  return table;
}

// ---- Row handlers ------------------------------------------------------------------------------

int WordRow(std::uintptr_t) {
  Channels channels;
  if (const std::int32_t* list = ANA_ReadWordSignal())
    for (; *list != -1; ++list) channels.push_back(*list);
  Commit(channels);
  return static_cast<int>(channels.size());
}

int GroupRow(std::uintptr_t) {
  Channels channels;
  if (const ListItem* const* items = ANA_ReadGroupSignal())
    for (; *items; ++items) CollectItem(*items, channels);
  Commit(channels);
  return static_cast<int>(channels.size());
}

// Port, eXt and Integrator names: one channel, or all channels of a group.
int TableRow(CommandEntry* table) {
  Channels channels;
  if (const CommandEntry* row = ReadRow(table)) CollectRow(*row, channels);
  Commit(channels);
  return static_cast<int>(channels.size());
}

int PortRow(std::uintptr_t) { return TableRow(Table(kTopPort)); }
int ExtRow(std::uintptr_t) { return TableRow(ExtTableForKind()); }
int IntegratorRow(std::uintptr_t) { return TableRow(Table(kTopIntegrator)); }

int SingleRow(std::int32_t channel) {
  if (channel == -1) return 0;
  Commit(Channels{channel});
  return 1;
}

int SocRow(std::uintptr_t) { return SingleRow(ANA_ReadSocSignal()); }
int NodeRow(std::uintptr_t) { return SingleRow(ANA_ReadNodeSignal()); }
int JaxtelRow(std::uintptr_t) { return SingleRow(ANA_ReadJaxtelSignal()); }

int SpecialRow(std::uintptr_t value) { return SingleRow(static_cast<std::int32_t>(value)); }

// ---- The signal keyword table ------------------------------------------------------------------

enum SignalRow : int {
  kRowWord = 1, kRowGroup, kRowPort, kRowExt, kRowSoc, kRowIntegrator, kRowJaxtel, kRowNode,
  kRowTrigger, kRowAsync, kRowBusA, kRowClock, kRowIntegratorBusA, kSignalRows
};

CommandEntry g_signalTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdGroup, "W", "WORD", "  Word   ", 0, &WordRow, nullptr},
    {kCmdGroup, "G", "GROUP", "  Group  ", 0, &GroupRow, nullptr},
    {kCmdGroup, "P", "PORT", "  Port   ", 0, &PortRow, nullptr},
    {kCmdGroup, "X", "EXT", "   eXt   ", 0, &ExtRow, nullptr},
    {kCmdGroup, "S", "SOC", "   Soc   ", 0, &SocRow, nullptr},
    {kCmdGroup, "I", "INTEGRATOR", "Integrator", 0, &IntegratorRow, nullptr},
    {kCmdGroup, "JX", "JAXTEL", " Jaxtel  ", 0, &JaxtelRow, nullptr},
    {kCmdGroup, "N", "NODE", "  Node   ", 0, &NodeRow, nullptr},
    {kCmdGroup, "TRIGGER", nullptr, " TRIGGER ", kSignalTrigger, &SpecialRow, nullptr},
    {kCmdGroup, "ASYNC", nullptr, "  ASYNC  ", kSignalAsync, &SpecialRow, nullptr},
    {kCmdGroup, "BUSA", nullptr, "  BUSA   ", kSignalBusA, &SpecialRow, nullptr},
    {kCmdGroup, "CLOCK", nullptr, "  CLOCK  ", kSignalClock, &SpecialRow, nullptr},
    {kCmdGroup, "BUSA", nullptr, "  BUSA   ", kSignalIntegratorBusA, &SpecialRow, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
static_assert(sizeof g_signalTable / sizeof g_signalTable[0] == kSignalRows + 1);

enum class Show { kEnabled, kLocked, kHidden };

void SetRow(int row, Show show) {
  std::uint32_t& flags = g_signalTable[row].flags;
  flags &= ~(kCmdDisabled | kCmdLocked);
  if (show == Show::kLocked) flags |= kCmdLocked;
  if (show == Show::kHidden) flags |= kCmdDisabled;
}

void LockRow(int row) { g_signalTable[row].flags |= kCmdLocked; }

constexpr std::uint32_t Bit(int row) { return 1u << row; }

// What each kind offers: the user names, Port and eXt, and the further rows
// shown (enabled).
struct KindRows {
  int kind;
  Show names;
  Show port;
  Show ext;
  std::uint32_t shown;
};
constexpr KindRows kKindRows[] = {
    {0, Show::kEnabled, Show::kEnabled, Show::kEnabled, 0},
    {1, Show::kEnabled, Show::kEnabled, Show::kEnabled, 0},
    {2, Show::kLocked, Show::kEnabled, Show::kEnabled, Bit(kRowTrigger)},
    {3, Show::kHidden, Show::kEnabled, Show::kHidden, 0},
    {4, Show::kEnabled, Show::kEnabled, Show::kLocked, 0},
    {17, Show::kEnabled, Show::kHidden, Show::kHidden, Bit(kRowIntegrator)},
    {18, Show::kLocked, Show::kHidden, Show::kHidden, Bit(kRowIntegrator) | Bit(kRowIntegratorBusA)},
    {32, Show::kEnabled, Show::kHidden, Show::kHidden, Bit(kRowSoc)},
    {33, Show::kEnabled, Show::kHidden, Show::kEnabled, Bit(kRowSoc)},
    {34, Show::kLocked, Show::kHidden, Show::kEnabled,
     Bit(kRowSoc) | Bit(kRowTrigger) | Bit(kRowAsync) | Bit(kRowBusA) | Bit(kRowClock)},
    {65, Show::kEnabled, Show::kHidden, Show::kHidden, Bit(kRowJaxtel)},
    {66, Show::kLocked, Show::kHidden, Show::kHidden, Bit(kRowJaxtel)},
};

// Kinds that take single signals lock the groups of the Port and eXt
// tables; the others find every row of the module tables unlocked.
void PrepareNameTables(int kind) {
  if (kind == 2 || kind == 3) {
    for (CommandEntry* table : {Table(kTopPort), Table(kTopExt)})
      for (CommandEntry* row = table; row->flags != 0; ++row) {
        if (IsSingleChannel(*row))
          row->flags &= ~kCmdLocked;
        else
          row->flags |= kCmdLocked;
      }
    return;
  }
  for (int top : {kTopPort, kTopExt, kTopSoc, kTopJaxtel}) CBF_UnlockTable(Table(top));
}

void PrepareSignalTable(int kind) {
  for (int row = kRowWord; row < kSignalRows; ++row) SetRow(row, row < kRowSoc ? Show::kEnabled : Show::kHidden);
  for (const KindRows& k : kKindRows) {
    if (k.kind != kind) continue;
    SetRow(kRowWord, k.names);
    SetRow(kRowGroup, k.names);
    SetRow(kRowPort, k.port);
    SetRow(kRowExt, k.ext);
    for (int row = kRowSoc; row < kSignalRows; ++row)
      if (k.shown & Bit(row)) SetRow(row, Show::kEnabled);
  }
  // Modules that are not there.
  const ItemConfig& config = ANA_ItemConfig();
  if (!config.portAnalyzer) {
    LockRow(kRowPort);
    if (!config.probe) LockRow(kRowExt);
  }
  if (!config.probe) LockRow(kRowSoc);
  if (!config.integrator) LockRow(kRowIntegrator);
  if (!config.jaxtel) LockRow(kRowJaxtel);
}

}  // namespace

// ---- Readers -----------------------------------------------------------------------------------

std::int32_t ANA_ReadPortSignal() { return ChannelOf(ReadRow(Table(kTopPort))); }
std::int32_t ANA_ReadExtSignal() { return ChannelOf(ReadRow(Table(kTopExt))); }
std::int32_t ANA_ReadSocSignal() { return ChannelOf(ReadRow(Table(kTopSoc))); }
std::int32_t ANA_ReadIntegratorSignal() { return ChannelOf(ReadRow(Table(kTopIntegrator))); }
std::int32_t ANA_ReadNodeSignal() { return ChannelOf(ReadRow(Table(kTopNode))); }

std::int32_t ANA_ReadJaxtelSignal() {
  const CommandEntry* row = ReadRow(Table(kTopJaxtel));
  if (!row) return -1;
  // Analog channels are no signals.
  if (!IsSingleChannel(*row) || RowItem(*row)->byteIndex == kItemAnalog) CBF_ErrInvalidCommand();
  return static_cast<std::int32_t>(RowItem(*row)->channel);
}

const std::int32_t* ANA_ReadWordSignal() {
  CommandEntry* table = NAME_WordTable();
  CBF_UnlockTable(table);
  const CommandEntry* row = ReadRow(table);
  if (!row || !IsItemRow(*row) || RowItem(*row)->column != ItemColumn::kUserWord) return nullptr;
  return reinterpret_cast<const std::int32_t*>(RowItem(*row)->channel);
}

const ListItem* const* ANA_ReadGroupSignal() {
  const CommandEntry* row = ReadRow(NAME_GroupTable());
  return row ? NAME_GroupItems(row) : nullptr;
}

std::int32_t ANA_FindIntegratorChannel(int mode) {
  const bool quiet = (mode & kFindChannelQuiet) != 0;
  CommandEntry* table = Table(kTopIntegrator);
  CBF_SkipBlanks();
  CBF_Push(table);
  const std::size_t start = CBF_ParseCursor();
  if (CBF_AtEnd()) {
    if (quiet) return -1;
    CBF_ErrInvalidCommand();
  }
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) {
    if (!quiet) CBF_ErrInvalidCommand();
    CBF_SetParseCursor(start);
    return -1;
  }
  CBF_Accept(row);
  CBF_SkipBlanks();
  return ChannelOf(row);
}

const SignalNameServices& ANA_IntegratorNameServices() {
  static const SignalNameServices services{&NAME_IntegratorAsItems, &NAME_IntegratorAsGroups,
                                           &ANA_FindIntegratorChannel, nullptr, nullptr,
                                           &ANA_ReadGroupSignal, &ANA_ReadWordSignal};
  return services;
}

const SignalNameServices& ANA_ProbeNameServices() {
  static const SignalNameServices services{&NAME_TablesAsItems, &NAME_TablesAsGroups, nullptr,
                                           &ANA_ReadExtSignal, &ANA_ReadSocSignal,
                                           &ANA_ReadGroupSignal, &ANA_ReadWordSignal};
  return services;
}

// ---- The list ------------------------------------------------------------------------------------

int ANA_ParseSignalList(int kind, std::span<std::int32_t> array) {
  ListScope scope(kind, array);
  PrepareNameTables(kind);
  PrepareSignalTable(kind);
  if (!CBF_TryKeyword(g_signalTable)) return 0;
  return static_cast<int>(g_list.count);
}
