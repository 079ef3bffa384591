// The master table of the built-in list items and the run-time channel
// tables (port analyzer, SoC and eXt channels of the Probe, Integrator pods).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "trace/items/itemtable.h"

namespace {

using Table = std::vector<ListItem>;

// The operations registered per column code; they outlive the resets (the
// column implementations register once at start-up).
std::array<ItemOperations, static_cast<std::size_t>(ItemColumn::kCount)>& Operations() {
  // A static inside the function is constructed on the first call, so columns may register during
  // start-up whatever the order in which the units are initialised.
  static std::array<ItemOperations, static_cast<std::size_t>(ItemColumn::kCount)> ops{};
  return ops;
}

void ApplyOperations(ListItem& row) {
  // Structure and ending rows have no operations; the operators are the one exception, found
  // through their own column code.
  if (row.flags < 16 && row.flags != kRowOperator) return;
  const ItemOperations& o = Operations()[static_cast<std::size_t>(row.column)];
  row.display = o.display;
  row.value = o.value;
  row.compare = o.compare;
  row.parseCondition = o.parseCondition;
  row.differs = o.differs;
}

void SetName(ListItem& row, const std::string& label, const char* columnName = nullptr) {
  // The name field holds the label and, behind a \x01 mark, an optional column heading: "d.any" is
  // stored with "data" behind it. Readers of the label stop at the mark.
  std::string text = label;
  if (columnName) {
    text += '\x01';
    text += columnName;
  }
  // Clearing first removes the rest of a longer earlier name, and copying at most size - 1 bytes
  // keeps the ending zero. Text that is too long is cut.
  std::memset(row.name, 0, sizeof row.name);
  std::memcpy(row.name, text.data(), std::min(text.size(), sizeof row.name - 1));
}

// The label centred in `width` characters (longer labels stay as they are).
std::string Centre(const std::string& label, std::size_t width = 9) {
  // An odd rest goes to the right: "jx.CLK" has 6 characters, so it gets 1 space before and 2
  // after.
  if (label.size() >= width) return label;
  const std::size_t left = (width - label.size()) / 2;
  return std::string(left, ' ') + label + std::string(width - label.size() - left, ' ');
}

// The tables fill this by position, so the field order is fixed by every call of Item; a new field
// belongs at the end with a default.
struct ItemSpec {
  const char* label;
  std::uint32_t flags;
  int width;
  ItemColumn column;
  int byteCount = 0;
  int byteIndex = 0;
  int mask = 0;
  int activeMask = -1;  // -1: the same as mask
  std::intptr_t channel = 0;
  std::int32_t kindMask = 0;
  const char* columnName = nullptr;
};

// Makes a row without operations; ApplyOperations has to run on it before the row can be displayed
// or compared.
ListItem Item(const ItemSpec& s) {
  ListItem row;
  row.flags = s.flags;
  row.kindMask = s.kindMask;
  SetName(row, Centre(s.label), s.columnName);
  row.width = s.width;
  row.byteCount = s.byteCount;
  // Index and masks are single bytes in the row, so larger values would lose their upper bits.
  row.byteIndex = static_cast<std::uint8_t>(s.byteIndex);
  row.mask = static_cast<std::uint8_t>(s.mask);
  row.activeMask = static_cast<std::uint8_t>(s.activeMask < 0 ? s.mask : s.activeMask);
  row.channel = s.channel;
  row.column = s.column;
  return row;
}

// Makes a structure row. The label is taken as written, without centring, and the meaning of width
// depends on the type: a selection mask for groups and default sets, a code for operators.
ListItem Struct(std::uint32_t type, const char* label, std::int32_t width = 0, ListItem* table = nullptr,
                int byteCount = 0, std::int32_t kindMask = 0) {
  ListItem row;
  row.flags = type;
  row.kindMask = kindMask;
  SetName(row, label);
  row.width = width;
  row.byteCount = byteCount;
  row.table = table;
  return row;
}

// Flags of the common columns.
constexpr std::uint32_t kEverywhere = kItemNoBus | kItemOnchip;       // every trace kind
// Bits 0x10 and 0x20 feed the lists of the DEFault row, 0x100 and 0x200 those of the ALL row. A
// row with none of them is in no default list but can still be named.
constexpr std::uint32_t kDefaults = 0x10 | 0x20 | 0x100 | 0x200;      // both default and complete sets
constexpr std::uint32_t kComplete = 0x100 | 0x200;
constexpr std::uint32_t kBit = kItemBitChannel | kComplete;

// The port analyzer's channels: 1056 in all; the rows below 512 read their
// level at a fixed place of the record.
constexpr int kPortTableRows = 1056;
constexpr int kPortDirectRows = 512;

struct MasterState {
  std::deque<Table> tables;  // stable storage of the static tables
  ListItem* top = nullptr;
  std::array<ListItem*, kTopRowCount> sub{};
  // Run-time tables.
  Table port;          // the port analyzer's channels and the end row, kept once built
  Table soc;           // 1025 rows
  Table probeExt;      // 65 rows
  Table integrator;
  // One ending row, shared by the top rows that have no channels at present, so that their table
  // pointer is not null.
  Table empty = Table(1);
  // Both user tables start as ending rows throughout; 256 can be filled while the last still ends
  // the table.
  Table words = Table(257);
  Table groups = Table(257);
  // Rows cut by the variant rules, with their flags before the cut.
  struct Cut {
    // Points into a table, so the tables that are cut must not be reallocated or dropped while the
    // entry exists.
    ListItem* row;
    std::uint32_t flags;
    std::uint32_t flagsHigh;
  };
  std::vector<Cut> cuts;
  ListItem* portExt = nullptr;  // the port-analyzer form of "eXt"
  ListItem* pattern = nullptr;
  // Flags of the first pattern row as built; ANA_PrepareMasterTables needs them to switch the
  // table on again after zeroing that row.
  std::uint32_t patternFlags = 0;
};
MasterState* g_master = nullptr;
ItemConfig g_config;

void MasterReset() {
  // Ends every row pointer handed out so far. The registered operations are not part of this
  // state, so the next call of Master can apply them to new rows.
  delete g_master;
  g_master = nullptr;
  g_config = ItemConfig{};
}
KvnResetRegistration g_masterReset(MasterReset);

ListItem* Keep(MasterState& m, Table&& t) {
  // The ending row goes in and the operations are set before the move. Moving keeps the vector's
  // buffer, so the address returned stays valid in the deque.
  t.push_back(ListItem{});  // the ending row
  for (ListItem& row : t) ApplyOperations(row);
  m.tables.push_back(std::move(t));
  return m.tables.back().data();
}

// Pads with zeros up to digits: channel 5 becomes "x.05" with two digits and "x.5" with the
// default of one.
std::string Numbered(const char* prefix, int n, int digits = 1) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%0*d", prefix, digits, n);
  return b;
}

// Bit groups "a--b" of consecutive record bytes starting at `base`.
void AddBitGroups(Table& t, const char* prefix, int base, int bits, std::uint32_t flags, std::int32_t kindMask) {
  static const int kGroups[][2] = {{0, 7}, {0, 15}, {0, 31}, {8, 15}, {16, 23}, {24, 31}};
  for (const auto& g : kGroups) {
    // Groups reaching beyond the available bits are skipped: 16 bits leave 0--7, 0--15 and 8--15,
    // and 8 bits leave 0--7 alone.
    if (g[1] >= bits) continue;
    const std::string label = std::string(prefix) + std::to_string(g[0]) + "--" + std::to_string(g[1]);
    const int bytes = (g[1] - g[0] + 1) / 8;
    // The bounds are packed into the channel, first bit below and last bit in the next byte. For
    // base 8 the group 8--15 reads 1 byte at 9, is 2 digits wide and has channel 8 | (15 << 8) =
    // 0xF08.
    t.push_back(Item({label.c_str(), flags | kItemFormatted, bytes * 2, ItemColumn::kRecordBitGroup, bytes,
                      base + g[0] / 8, 0, 0, g[0] | (g[1] << 8), kindMask}));
  }
}

ListItem* DataTable(MasterState& m, int bus) {
  Table t;
  // The negative width ties all rows of this table to one bus size; ANA_ItemAvailable and
  // ANA_FindMasterItem both test it.
  const std::int32_t km = -bus;
  // A bus of one byte has its data at record byte 9, the wider ones start at 8.
  const int lane0 = bus == 1 ? 9 : 8;
  t.push_back(Item({"d.any", kDefaults | kItemCpuGroup | kItemFormatted | kEverywhere, 2 * bus,
                    ItemColumn::kDataAny, bus, lane0, 0, 0, 0, km, "data"}));
  t.push_back(Item({"d.B", kComplete | kItemFormatted | kEverywhere, 2, ItemColumn::kDataByte, 1, lane0, 0, 0,
                    3 << 3, km}));
  // The channel packs an access code above bit 2 and the lane in the low three bits: "d.B1" has (2
  // << 3) | 1 = 17.
  for (int n = 0; n < bus; ++n)
    t.push_back(Item({Numbered("d.B", n).c_str(), kComplete | kItemFormatted | kEverywhere, 2,
                      ItemColumn::kDataLaneByte, 1, lane0 + n, 0, 0, (2 << 3) | n, km}));
  if (bus >= 2) {
    t.push_back(Item({"d.W", kComplete | kItemFormatted | kEverywhere, 4, ItemColumn::kDataWord, 2, lane0, 0, 0,
                      5 << 3, km}));
    // A word may start at any lane that leaves room for its second byte, so 4 lanes give d.W0 to
    // d.W2. These rows carry no set bits and are thus in no default list.
    for (int n = 0; n + 1 < bus; ++n)
      t.push_back(Item({Numbered("d.W", n).c_str(), kEverywhere, 4, ItemColumn::kDataLaneWord, 2, lane0 + n, 0, 0,
                        (4 << 3) | n, km}));
  }
  if (bus >= 4) {
    // Three bytes fit at two starts on a bus of 4: d.T0 and d.T1.
    for (int n = 0; n + 2 < bus; ++n)
      t.push_back(Item({Numbered("d.T", n).c_str(), kEverywhere, 6, ItemColumn::kDataLaneTriple, 3, lane0 + n, 0,
                        0, (6 << 3) | n, km}));
    t.push_back(Item({"d.L", kComplete | kItemFormatted | kEverywhere, 8, ItemColumn::kDataLong, 4, lane0, 0, 0,
                      9 << 3, km}));
  }
  AddBitGroups(t, "", lane0, bus * 8, kComplete | kEverywhere, km);
  // Lane and bit come from the number: "d.13" reads record byte 8 + 1 = 9 with mask 1 << 5 = 0x20.
  for (int n = 0; n < bus * 8; ++n)
    t.push_back(Item({Numbered("d.", n).c_str(), kBit | kEverywhere, 4, ItemColumn::kRecordBit, 0, lane0 + n / 8,
                      1 << (n % 8), -1, n, km}));
  t.push_back(Item({"sYmbol", kComplete | kEverywhere, 31, ItemColumn::kDataSymbol, 0, 0, 0, 0, 0, km}));
  return Keep(m, std::move(t));
}

ListItem* AccessAddressTable(MasterState& m) {
  Table t;
  t.push_back(Item({"aaddress", kComplete | kEverywhere, 12, ItemColumn::kAAddress, 4, 16, 0xFF}));
  AddBitGroups(t, "", 16, 32, kComplete | kEverywhere, 0);
  // Same scheme from record byte 16: "aa.20" reads byte 18 with mask 0x10.
  for (int n = 0; n < 32; ++n)
    t.push_back(Item({Numbered("aa.", n).c_str(), kBit | kEverywhere, 4, ItemColumn::kRecordBit, 0, 16 + n / 8,
                      1 << (n % 8), -1, n}));
  return Keep(m, std::move(t));
}

ListItem* CpuTable(MasterState& m) {
  Table t;
  constexpr std::uint32_t kFlow = 2;  // kindMask: program flow traces
  // A group without byteCount: its width is a mask, and its members are those rows of the whole
  // master table that carry kItemCpuGroup.
  t.push_back(Struct(kRowGroup, "CPU", kItemCpuGroup));
  t.push_back(Item({"Run", kDefaults | kItemCpuGroup | kItemOnchip, 3, ItemColumn::kRun}));
  t.push_back(Item({"Address", kDefaults | kItemCpuGroup | kEverywhere | 0x8000000, 12, ItemColumn::kAddress, 4, 0,
                    0xFF}));
  t.push_back(Item({"CYcle", kDefaults | kItemCpuGroup | kEverywhere | 0x80000000, 7, ItemColumn::kCycle}));
  // Three sub-tables share the name "Data". They are told apart by kindMask alone, and the rows of
  // the two that do not fit the bus are disabled.
  for (int bus : {1, 2, 4}) t.push_back(Struct(kRowSubTable, "Data", 0, DataTable(m, bus), 0, -bus));
  t.push_back(Item({"sYmbol", kDefaults | kItemCpuGroup | kEverywhere, 31, ItemColumn::kSymbol}));
  t.push_back(Item({"sYmbolN", kComplete | kEverywhere, 31, ItemColumn::kSymbolN}));
  t.push_back(Item({"GROUP", kComplete | kEverywhere, 31, ItemColumn::kGroupName, 0, 0, 0xFF}));
  t.push_back(Item({"Var", kComplete | kEverywhere, 25, ItemColumn::kVar}));
  // The nesting items: their parameter byte is the list option they set.
  t.push_back(Item({"FUNCVar", kEverywhere | kItemKeyword, 25, ItemColumn::kFuncVar, 0, 0x23}));
  t.push_back(Item({"FUNC", kEverywhere | kItemKeyword, 25, ItemColumn::kFunc, 0, 0x22}));
  t.push_back(Item({"FUNCR", kEverywhere | kItemKeyword, 7, ItemColumn::kFuncReturn, 0, 0x22}));
  t.push_back(Item({"IGNORE", kComplete | kEverywhere, 3, ItemColumn::kIgnore}));
  t.push_back(Item({"PAddress", kComplete | kEverywhere, 12, ItemColumn::kPAddress, 4, 0, 0xFF}));
  t.push_back(Item({"PsYmbol", kComplete | kEverywhere, 31, ItemColumn::kPSymbol}));
  t.push_back(Struct(kRowSubTable, "AAddress", 0, AccessAddressTable(m)));
  t.push_back(Item({"FAddress", kComplete | kEverywhere, 12, ItemColumn::kFAddress, 4, 0, 0, 0, 0, kFlow}));
  t.push_back(Item({"FsYmbol", kComplete | kEverywhere, 31, ItemColumn::kFSymbol, 0, 0, 0, 0, 0, kFlow}));
  t.push_back(Item({"FLen", kComplete | kEverywhere, 4, ItemColumn::kFLen, 2, 0, 0, 0, 0, kFlow}));
  // The three status rows share one column code; the channel 0, 1 or 2 says which of them is
  // meant.
  t.push_back(Item({"FIFOFULL", kComplete | kEverywhere, 9, ItemColumn::kFlowStatus, 0, 0, 0, 0, 0, kFlow}));
  t.push_back(Item({"FLOWERROR", kComplete | kEverywhere, 9, ItemColumn::kFlowStatus, 0, 0, 0, 0, 1, kFlow}));
  t.push_back(Item({"UNALIGNED", kComplete | kEverywhere, 9, ItemColumn::kFlowStatus, 0, 0, 0, 0, 2, kFlow}));
  t.push_back(Item({"TP", kItemLinesGroup | kEverywhere, 58, ItemColumn::kTracePort, 5, 64}));
  t.push_back(Item({"RAW", kItemRaw, 4, ItemColumn::kRaw}));
  return Keep(m, std::move(t));
}

ListItem* LinesTable(MasterState& m) {
  Table t;
  // Positive, so it is matched against the class word, where ANA_ComputeTraceClass sets this bit
  // for a system trace.
  constexpr std::int32_t kSystemTrace = 0x40000000;
  t.push_back(Struct(kRowGroup, "LINES", kItemLinesGroup));
  t.push_back(Item({"WR", kComplete, 2, ItemColumn::kWr}));
  t.push_back(Item({"INTERRUPT", kComplete, 9, ItemColumn::kInterrupt}));
  t.push_back(Item({"RES", kComplete | kItemLinesGroup, 3, ItemColumn::kReset}));
  // Seven rows, IRQ0 to IRQ6, share the column; the line number travels in the channel.
  for (int n = 0; n <= 6; ++n)
    t.push_back(Item({Numbered("IRQ", n).c_str(), kComplete | kItemLinesGroup, 4, ItemColumn::kIrq, 0, 0, 0, 0, n}));
  t.push_back(Item({"STMMASTER", kComplete | kItemFormatted | kEverywhere, 2, ItemColumn::kStmMaster, 1, 0, 0, 0, 0,
                    kSystemTrace}));
  t.push_back(Item({"STMCHANNEL", kComplete | kItemFormatted | kEverywhere, 2, ItemColumn::kStmChannel, 1, 0, 0, 0,
                    0, kSystemTrace}));
  return Keep(m, std::move(t));
}

ListItem* ListOptionTable(MasterState& m) {
  static const char* const kOptions[] = {"Asm",   "Mix",     "Hll",     "HllOnly", "ADDRESS", "CODE",
                                         "Label", "EXEC",    "sYmbol",  "Comment", "NoFetch", "NoCycle",
                                         "Reorder", "TIme",  "TASK",    "STALLS",  "DIAG",    "NoDummy"};
  Table t;
  // The code is the position in the list, counted from 1: "Asm" is 1, "Mix" 2 and "NoDummy" 18.
  // Inserting a name in the middle shifts the codes of all that follow.
  int code = 1;
  for (const char* o : kOptions) {
    int width = 25;
    if (std::strcmp(o, "Mix") == 0) width = 30;
    if (!std::strcmp(o, "CODE") || !std::strcmp(o, "Label") || !std::strcmp(o, "EXEC") || !std::strcmp(o, "STALLS"))
      width = 16;
    t.push_back(Item({o, kEverywhere | kItemLen, width, ItemColumn::kListOption, 0, code++}));
  }
  return Keep(m, std::move(t));
}

ListItem* TriggerTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kComplete | kItemFlagInputs;
  // The row order is t.A, t.0 to t.7, t.B, t.8 to t.15, and the cuts in ANA_PrepareMasterTables
  // count on it. A row inserted here changes what each variant offers.
  t.push_back(Item({"t.A", f, 8, ItemColumn::kTriggerByte, 1, 120, 0xFF}));
  for (int n = 0; n < 8; ++n)
    t.push_back(Item({Numbered("t.", n).c_str(), f | kItemBitChannel, 4, ItemColumn::kTriggerBit, 0, 120, 1 << n}));
  t.push_back(Item({"t.B", f, 8, ItemColumn::kTriggerByte, 1, 121, 0xFF}));
  // The upper eight bits sit in the next byte: "t.10" is byte 121 with mask 1 << 2 = 4.
  for (int n = 8; n < 16; ++n)
    t.push_back(
        Item({Numbered("t.", n).c_str(), f | kItemBitChannel, 4, ItemColumn::kTriggerBit, 0, 121, 1 << (n - 8)}));
  return Keep(m, std::move(t));
}

ListItem* PortExtTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kItemPort | kComplete;
  static const char* const kGroups[] = {"x.0--31", "x.0--15", "x.0--7", "x.8--15", "x.16--31", "x.16--23", "x.24--31"};
  // Runs parallel to kGroups: the bounds must match the label at the same index.
  static const int kBounds[][2] = {{0, 31}, {0, 15}, {0, 7}, {8, 15}, {16, 31}, {16, 23}, {24, 31}};
  for (int g = 0; g < 7; ++g) {
    // For "x.16--31" this gives 2 bytes, a width of 4, record byte 64 + 2 = 66 and channel 16 |
    // (31 << 8) = 0x1F10.
    const int bytes = (kBounds[g][1] - kBounds[g][0] + 1) / 8;
    t.push_back(Item({kGroups[g], f | kItemFormatted, bytes * 2, ItemColumn::kRecordBitGroup, bytes,
                      64 + kBounds[g][0] / 8, 0, 0, kBounds[g][0] | (kBounds[g][1] << 8)}));
  }
  // These rows have no fixed record byte: kItemByChannel sends the reader to the channel number.
  // Two digits keep the names equally long.
  for (int n = 0; n < 64; ++n)
    t.push_back(Item({Numbered("x.", n, 2).c_str(), f | kItemBitChannel, 2, ItemColumn::kExtChannel, 0,
                      kItemByChannel, 1 << (n % 8), -1, n}));
  return Keep(m, std::move(t));
}

ListItem* JaxtelTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kItemJaxtel | kComplete;
  // The first row sets the prefix: PrefixName reads "jx" from "jx.00" and makes "JX" the short
  // form of the sub-table.
  for (int n = 0; n < 16; ++n)
    t.push_back(Item({Numbered("jx.", n, 2).c_str(), f | kItemBitChannel, 2, ItemColumn::kJaxtelChannel, 0,
                      kItemByChannel, 1 << (n % 8), -1, n}));
  // The clock follows the 16 data channels as number 16.
  t.push_back(Item({"jx.CLK", f | kItemBitChannel, 2, ItemColumn::kJaxtelChannel, 0, kItemByChannel, 1, -1, 16}));
  static const char* const kAnalog[] = {"jx.V0", "jx.V1", "jx.V2", "jx.V3", "jx.I0", "jx.I1",
                                        "jx.I2", "jx.P0", "jx.P1", "jx.P2"};
  // Parallel to kAnalog. The codes are not consecutive: 7 is left out, so "jx.P0" has code 8.
  static const int kCodes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 10; ++i)
    t.push_back(Item({kAnalog[i], f, 10, ItemColumn::kJaxtelAnalog, 0, kItemAnalog, 0, 0, kCodes[i]}));
  return Keep(m, std::move(t));
}

ListItem* PatternTable(MasterState& m) {
  Table t;
  // Nine channels, p.0 to p.8. The mask wraps after eight, so p.8 has mask 1 again and is told
  // from p.0 by its channel.
  for (int n = 0; n <= 8; ++n)
    t.push_back(Item({Numbered("p.", n).c_str(), 0x24330, 4, ItemColumn::kPatternChannel, 0, kItemByChannel,
                      1 << (n % 8), -1, n}));
  return Keep(m, std::move(t));
}

ListItem* TimeTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kItemTime | kItemLen;
  t.push_back(Item({"ti.Back", f | kDefaults, 10, ItemColumn::kTimeBack, 0, 0x24}));
  t.push_back(Item({"ti.Fore", f | kComplete, 10, ItemColumn::kTimeFore, 0, 0x24}));
  t.push_back(Item({"ti.Trigger", f | kComplete, 10, ItemColumn::kTimeTrigger, 0, 0x24}));
  // With 0x200 alone this row appears just in the odd lists of the ALL row, which select with that
  // bit.
  t.push_back(Item({"ti.REF", f | 0x200, 10, ItemColumn::kTimeRef, 0, 0x24}));
  t.push_back(Item({"ti.Zero", f | kComplete, 10, ItemColumn::kTimeZero, 0, 0x24}));
  // The times of the nesting: fixed widths, the list option in the
  // parameter byte; the marks carry their class (A 0x01 ... D 0x08) as the
  // mark mask and 0 (before the record) or 1 (after it) as the channel.
  const std::uint32_t nesting = kItemTime | kItemKeyword;
  t.push_back(Item({"ti.FUNC", nesting, 10, ItemColumn::kTimeFunc, 0, 0x22}));
  t.push_back(Item({"ti.FUNCEX", nesting, 10, ItemColumn::kTimeFuncEx, 0, 0x22}));
  t.push_back(Item({"ti.FUNCIN", nesting, 10, ItemColumn::kTimeFuncIn, 0, 0x22}));
  static const char* const kMarks[] = {"ti.MARKAB", "ti.MARKAF", "ti.MARKBB", "ti.MARKBF",
                                       "ti.MARKCB", "ti.MARKCF", "ti.MARKDB", "ti.MARKDF"};
  // Names and numbers go in pairs: i = 5 is "ti.MARKCF" with mark mask 1 << 2 = 4 and channel 1,
  // after the record. The mask is passed as activeMask while mask itself stays 0.
  for (int i = 0; i < 8; ++i)
    t.push_back(Item({kMarks[i], nesting, 10, ItemColumn::kTimeMark, 0, 0x21, 0, 1 << (i / 2), i % 2}));
  return Keep(m, std::move(t));
}

ListItem* ClocksTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kItemTime;
  // Only this row has set bits; the other clock rows are in no default list and have to be named.
  t.push_back(Item({"clocks.Back", f | kComplete, 10, ItemColumn::kClocksBack, 0, 0x24}));
  t.push_back(Item({"clocks.Fore", f, 10, ItemColumn::kClocksFore, 0, 0x24}));
  t.push_back(Item({"clocks.Trigger", f, 10, ItemColumn::kClocksTrigger, 0, 0x24}));
  t.push_back(Item({"clocks.REF", f, 10, ItemColumn::kClocksRef, 0, 0x24}));
  t.push_back(Item({"clocks.Zero", f, 10, ItemColumn::kClocksZero, 0, 0x24}));
  return Keep(m, std::move(t));
}

ListItem* EnergyTable(MasterState& m) {
  Table t;
  // No set bits at all, so the energy rows never enter a default list by themselves.
  const std::uint32_t f = kItemTime;
  t.push_back(Item({"energy.Back", f, 10, ItemColumn::kEnergyBack, 0, 0x25}));
  t.push_back(Item({"energy.Fore", f, 10, ItemColumn::kEnergyFore, 0, 0x25}));
  t.push_back(Item({"energy.Trigger", f, 10, ItemColumn::kEnergyTrigger, 0, 0x25}));
  t.push_back(Item({"energy.REF", f, 10, ItemColumn::kEnergyRef, 0, 0x25}));
  t.push_back(Item({"energy.Zero", f, 10, ItemColumn::kEnergyZero, 0, 0x25}));
  t.push_back(Item({"energy.Abs", f, 10, ItemColumn::kEnergyAbs, 0, 0x25}));
  return Keep(m, std::move(t));
}

ListItem* FlagsTable(MasterState& m) {
  Table t;
  const std::uint32_t f = kComplete | kItemFlagInputs;
  // "flag.all" comes first and the bits follow in rising order. The cuts keep a number of rows
  // from the top, so keeping 3 leaves flag.all, flag.0 and flag.1.
  t.push_back(Item({"flag.all", f | kItemFormatted, 8, ItemColumn::kFlagAll, 1, 7, 0xFF}));
  for (int n = 0; n < 8; ++n)
    t.push_back(Item({Numbered("flag.", n).c_str(), f | kItemBitChannel, 8, ItemColumn::kFlagBit, 0, 7, 1 << n}));
  return Keep(m, std::move(t));
}

ListItem* MarkTable(MasterState& m) {
  Table t;
  // The four marks are the upper half of the byte: 0xF0 together, 0x10 for m.a up to 0x80 for m.d.
  t.push_back(Item({"mark", kComplete, 4, ItemColumn::kMark, 0, 0x21, 0xF0}));
  static const char* const kMarks[] = {"m.a", "m.b", "m.c", "m.d"};
  for (int i = 0; i < 4; ++i)
    t.push_back(Item({kMarks[i], kComplete | kItemBitChannel, 3, ItemColumn::kMarkBit, 0, 0, 0x10 << i}));
  return Keep(m, std::move(t));
}

// The position of each row is its index in the kTop constants, in sub and in the keyword table.
// Rows can be renamed or changed in place, but inserting or moving one needs all those indices
// changed too.
void BuildMaster(MasterState& m) {
  Table top;
  m.sub.fill(nullptr);
  top.push_back(Struct(kRowAccept, "  [ok]   "));                                   // 0
  top.push_back(Struct(kRowLabel, ""));                                            // 1
  top.push_back(Struct(kRowFormats, " formats "));                                 // 2
  top.push_back(Struct(kRowOptions, " options "));                                 // 3
  // The width picks the mask pair in the keyword build: 0x10 leads to 0x10 and 0x20, any other
  // value to 0x100 and 0x200.
  top.push_back(Struct(kRowDefaultSet, " DEFault ", 0x10));                        // 4
  top.push_back(Struct(kRowDefaultSet, "   ALL   ", 0x100));                       // 5
  top.push_back(Struct(kRowInline, "  cpu    ", 0, CpuTable(m)));                  // 6
  top.push_back(Struct(kRowInline, "  lines  ", 0, LinesTable(m)));                // 7
  top.push_back(Struct(kRowSubTable, "  List   ", 0, ListOptionTable(m)));         // 8
  top.push_back(Struct(kRowSubTable, " Trigger ", 0, TriggerTable(m)));            // 9
  // The row exists even without channels, so the indices behind it stay fixed;
  // ANA_PrepareMasterTables exchanges the table later.
  top.push_back(Struct(kRowSubTable, "  Port   ", 0, m.empty.data()));             // 10
  m.portExt = PortExtTable(m);
  top.push_back(Struct(kRowSubTable, "   eXt   ", 0, m.portExt));                  // 11
  top.push_back(Struct(kRowSubTable, "   Soc   ", 0, m.empty.data()));             // 12
  top.push_back(Struct(kRowSubTable, "Integrator", 0, m.empty.data()));            // 13
  top.push_back(Struct(kRowSubTable, " Jaxtel  ", 0, JaxtelTable(m)));             // 14
  m.pattern = PatternTable(m);
  // Saved before anything can zero the row.
  m.patternFlags = m.pattern[0].flags;
  top.push_back(Struct(kRowSubTable, " Pattern ", 0, m.pattern));                  // 15
  top.push_back(Struct(kRowSubTable, "  Node   ", 0, m.empty.data()));             // 16
  top.push_back(Struct(kRowSubTable, "  Word   ", 0, m.words.data()));             // 17
  top.push_back(Struct(kRowSubTable, "  Group  ", 0, m.groups.data()));            // 18
  top.push_back(Struct(kRowSubTable, "  TIme   ", 0, TimeTable(m)));               // 19
  top.push_back(Struct(kRowSubTable, " CLOCKS  ", 0, ClocksTable(m)));             // 20
  top.push_back(Item({"LeVel", kComplete | kItemFlagInputs, 5, ItemColumn::kLevel, 0, 6, 0x3F}));  // 21
  top.push_back(Struct(kRowSubTable, "  FLAGs  ", 0, FlagsTable(m)));              // 22
  top.push_back(Struct(kRowSubTable, "  MARK   ", 0, MarkTable(m)));               // 23
  top.push_back(Struct(kRowSubTable, " ENERGY  ", 0, EnergyTable(m)));             // 24
  top.push_back(Item({"POWER", kItemTime, 10, ItemColumn::kPower, 0, 0x25}));  // 25
  static const char* const kOperators[] = {"AT", "WITHIN", "OR", "NOT", "APPEAR"};
  // Parallel to kOperators, and not in rising order: WITHIN has code 3, OR has 1. The code is
  // stored in the width.
  static const int kCodes[] = {0, 3, 1, 2, 4};
  for (int i = 0; i < 5; ++i) {                                                    // 26-30
    ListItem op = Struct(kRowOperator, Centre(kOperators[i]).c_str(), kCodes[i]);
    // Needed before Keep runs: ApplyOperations looks up the operators by this column.
    op.column = ItemColumn::kOperator;
    top.push_back(op);
  }
  top.push_back(Item({"SAMPLE", kComplete, 6, ItemColumn::kSample, -1}));           // 31
  top.push_back(Item({"SAMPLEA", kComplete, 7, ItemColumn::kSampleA, -2, 4, 1}));   // 32
  top.push_back(Item({"SAMPLEJ", kComplete, 7, ItemColumn::kSampleJ, -3, 4, 0x10}));// 33
  top.push_back(Item({"SyncClock", kComplete, 9, ItemColumn::kSyncClock, 0, 4, 0x20}));  // 34
  top.push_back(Item({"SPARE", kComplete | kEverywhere, 50, ItemColumn::kSpare}));  // 35
  top.push_back(Item({"STREAM", 0x100, 8, ItemColumn::kStream}));                   // 36
  top.push_back(Item({"DIAG", kItemRaw | 0x100, 181, ItemColumn::kDiag}));          // 37
  top.push_back(Struct(kRowRange, " <range> "));                                   // 38
  top.push_back(Struct(kRowRecord, "<record> "));                                  // 39
  top.push_back(Struct(kRowScale, " <scale> "));                                   // 40
  m.top = Keep(m, std::move(top));
  // Copied after Keep, since m.top has no rows before that.
  for (int i = 0; i < kTopRowCount; ++i) m.sub[static_cast<std::size_t>(i)] = m.top[i].table;
}

MasterState& Master() {
  // Built on first use and again after a reset, so callers should ask anew instead of keeping the
  // address across a reset.
  if (!g_master) {
    g_master = new MasterState;
    BuildMaster(*g_master);
  }
  return *g_master;
}

// Calls fn for items and operators, depth first in table order, and enters sub-tables and inline
// tables. A cut row ends its table here as well.
void ForEachIn(ListItem* table, void (*fn)(ListItem&, void*), void* context, int depth) {
  if (!table || depth > 4) return;
  for (ListItem* row = table; row->flags != 0 || row->flagsHigh != 0; ++row) {
    if (row->flags == kRowSubTable || row->flags == kRowInline) {
      ForEachIn(row->table, fn, context, depth + 1);
    } else if (row->flags >= 16 || row->flags == kRowOperator) {
      fn(*row, context);
    }
  }
}

std::string TrimmedLabel(const ListItem& row) {
  std::string s;
  for (char c : row.name) {
    // Stops at the column heading, so "d.any" is found by its label alone. A name of blanks gives
    // an empty string.
    if (c == '\0' || c == '\x01') break;
    s += c;
  }
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void Cut(MasterState& m, ListItem* table, int keep) {
  // Keeps the first rows and turns the next one into the ending row; what lies behind it stays in
  // memory but out of reach.
  int n = 0;
  while (n < keep && (table[n].flags != 0 || table[n].flagsHigh != 0)) ++n;
  ListItem& row = table[n];
  // A table that is already short enough is left alone, with nothing to undo later.
  if (row.flags == 0 && row.flagsHigh == 0) return;
  m.cuts.push_back({&row, row.flags, row.flagsHigh});
  row.flags = 0;
  row.flagsHigh = 0;
}

}  // namespace

// ---- Condition slots --------------------------------------------------------------------

void ANA_SetConditionWord(ListItem& slot, int index, std::uint32_t value) {
  if (index < 0 || index >= kItemConditionWords) return;
  // The words lie over the item from its first byte, so a slot used this way no longer holds the
  // fields stored there. Copying bytes avoids any demand on type or alignment.
  std::memcpy(reinterpret_cast<unsigned char*>(&slot) + 4 * index, &value, 4);
}

void ANA_SetConditionWord64(ListItem& slot, int index, std::uint64_t value) {
  // The low half comes first: 0x1122334455667788 puts 0x55667788 at index and 0x11223344 at index
  // + 1. Each half is checked separately, so at the last index the high half is dropped.
  ANA_SetConditionWord(slot, index, static_cast<std::uint32_t>(value));
  ANA_SetConditionWord(slot, index + 1, static_cast<std::uint32_t>(value >> 32));
}

unsigned char* ANA_ConditionBytes(ListItem& slot) { return reinterpret_cast<unsigned char*>(&slot); }
const unsigned char* ANA_ConditionBytes(const ListItem& slot) { return reinterpret_cast<const unsigned char*>(&slot); }

// ---- Operations -------------------------------------------------------------------------

void ANA_SetColumnOperations(ItemColumn column, const ItemOperations& operations) {
  if (column == ItemColumn::kNone || column >= ItemColumn::kCount) return;
  Operations()[static_cast<std::size_t>(column)] = operations;
  // Without a master table, storing is enough: Keep applies the operations when the table is
  // built. Otherwise the existing rows have to be updated here.
  if (!g_master) return;
  ANA_ForEachMasterItem(
      [](ListItem& row, void* c) {
        // The callback is a plain function pointer and cannot capture, so the column comes in
        // through the context.
        if (row.column == *static_cast<ItemColumn*>(c)) ApplyOperations(row);
      },
      &column);
}

const ItemOperations& ANA_ColumnOperations(ItemColumn column) {
  // Stands in for a column code out of range, so the caller can test the operations without a null
  // reference.
  static const ItemOperations kNone{};
  if (column >= ItemColumn::kCount) return kNone;
  return Operations()[static_cast<std::size_t>(column)];
}

// ---- Master table -----------------------------------------------------------------------

ListItem* ANA_MasterTable() { return Master().top; }

ListItem* ANA_MasterTopRow(int row) {
  if (row < 0 || row >= kTopRowCount) return nullptr;
  return &Master().top[row];
}

ListItem* ANA_MasterSubTable(const char* keyword) {
  if (!keyword) return nullptr;
  MasterState& m = Master();
  for (int i = 0; i < kTopRowCount; ++i) {
    // Looks at sub-tables of the top level only; the inline tables "cpu" and "lines" are not found
    // by name.
    if (m.top[i].flags != kRowSubTable) continue;
    // The trimmed label must match exactly, capitals included: "Trigger" is found, "TRIGGER" is
    // not.
    if (TrimmedLabel(m.top[i]) == keyword) return m.top[i].table;
  }
  return nullptr;
}

ListItem* ANA_FindMasterItem(const char* label) {
  struct Search {
    std::string label;
    ListItem* found = nullptr;
  } s{label ? label : "", nullptr};
  ANA_ForEachMasterItem(
      [](ListItem& row, void* c) {
        auto* s = static_cast<Search*>(c);
        // The walk cannot be stopped, so later rows are passed over once a match is kept. The
        // first match in table order wins.
        if (s->found || TrimmedLabel(row) != s->label) return;
        // Rows such as "d.0" exist in all three Data tables; the one for the configured bus is
        // taken.
        if (row.kindMask < 0 && ANA_BusWidthOfKindMask(row.kindMask) != (ANA_ItemConfig().dataBusBytes & 0xF)) return;
        s->found = &row;
      },
      &s);
  return s.found;
}

void ANA_ForEachMasterItem(void (*fn)(ListItem& item, void* context), void* context) {
  MasterState& m = Master();
  ForEachIn(m.top, fn, context, 0);
  // Run-time tables not (or no longer) hung into the master table.
  auto hung = [&m](const Table& t) {
    for (int i = 0; i < kTopRowCount; ++i)
      if (!t.empty() && m.top[i].table == t.data()) return true;
    return false;
  };
  // Tables kept from an earlier configuration still need their visit, for example when a column
  // registers its operations afterwards.
  for (Table* t : {&m.port, &m.soc, &m.probeExt, &m.integrator})
    if (!t->empty() && !hung(*t)) ForEachIn(t->data(), fn, context, 0);
}

std::string ANA_ItemLabel(const ListItem& item) { return TrimmedLabel(item); }

ItemConfig& ANA_ItemConfig() { return g_config; }

// ---- Variant cuts and run-time tables -------------------------------------------------------

void ANA_PrepareMasterTables() {
  MasterState& m = Master();
  const ItemConfig& c = g_config;
  // Undo the cuts of the previous build.
  for (auto it = m.cuts.rbegin(); it != m.cuts.rend(); ++it) {
    it->row->flags = it->flags;
    it->row->flagsHigh = it->flagsHigh;
  }
  m.cuts.clear();

  ListItem* trigger = m.sub[kTopTrigger];
  ListItem* flags = m.sub[kTopFlags];
  ListItem* marks = m.sub[kTopMark];
  // 1. What the analyzer variant offers (the first rule that applies).
  if (c.variantFlags & 0xF776210) {
    Cut(m, trigger, 0);
    Cut(m, flags, 0);
    Cut(m, m.portExt, 0);
  } else if (c.triggerBits >= 0) {
    // "t.A" and the first n bits: the rows after "t.A" are t.0 ... t.7, "t.B", t.8 ...
    if (c.triggerBits == 0) {
      // No bits means no "t.A" either. With 3 bits the other branch keeps 4 rows: t.A, t.0, t.1
      // and t.2.
      Cut(m, trigger, 0);
    } else {
      // Keep t.A and n bits (skipping "t.B" past the eighth bit is not needed:
      // the bits stop before it when n is at most 8).
      Cut(m, trigger, 1 + std::min(c.triggerBits, 8));
    }
    // Three rows are flag.all, flag.0 and flag.1; zero empties the table.
    Cut(m, flags, c.flagInputs ? 3 : 0);
  } else if (c.variantFlags & 0x40) {
    Cut(m, trigger, 3);
    Cut(m, flags, 0);
  } else if (c.marks == 2) {
    // Leaves flag.all and flag.0, then t.A with t.0 to t.7, then mark, m.a and m.b.
    Cut(m, flags, 2);
    Cut(m, trigger, 9);
    Cut(m, marks, 3);
  } else if (c.marks == 3) {
    // Leaves mark with m.a to m.c, and flag.all with flag.0 to flag.2.
    Cut(m, marks, 4);
    Cut(m, flags, 4);
  }

  // 2. SoC and eXt channels of the Probe, the pattern generator.
  if (c.probe) {
    // Built once and then kept, so keyword rows pointing into it remain good when the table is
    // hung out and in again.
    if (m.soc.empty()) {
      Table t;
      t.reserve(1025);
      for (int n = 0; n < 1024; ++n) {
        // The SoC channels are numbered behind 32 others: "s.0" is channel 32, which is what the
        // group arithmetic in ANA_ItemAvailable expects.
        ListItem row = Item({Numbered("s.", n).c_str(), 0x4020320, 4, ItemColumn::kSocChannel, 0, kItemByChannel, 1,
                             -1, n + 32});
        row.attributes = 1;
        // These tables do not pass through Keep, so the operations and the ending row have to be
        // added here.
        ApplyOperations(row);
        t.push_back(row);
      }
      t.push_back(ListItem{});
      m.soc = std::move(t);
    }
    if (m.probeExt.empty()) {
      Table t;
      for (int n = 0; n < 64; ++n) {
        ListItem row = Item({Numbered("x.", n).c_str(), 0x4020320, 4, ItemColumn::kExtChannel, 0, kItemByChannel, 1,
                             -1, n});
        row.attributes = 1;
        ApplyOperations(row);
        t.push_back(row);
      }
      t.push_back(ListItem{});
      m.probeExt = std::move(t);
    }
    m.top[kTopSoc].table = m.soc.data();
  } else {
    m.top[kTopSoc].table = m.empty.data();
  }
  // Zero flags in the first row make the whole pattern table look empty, while its rows stay in
  // place for a later switch.
  m.pattern[0].flags = c.patternGenerator ? m.patternFlags : 0;

  // 3. The port-analyzer channels.
  if ((c.variantFlags & 0x10) && !c.probe && !c.integrator && !c.jaxtel) {
    if (m.port.empty()) {
      Table t;
      t.reserve(kPortTableRows + 1);
      for (int n = 0; n < kPortTableRows; ++n) {
        // Channels 512 and up are multiplexed inputs only: they are read
        // through the trace's channel map, and no default set holds them.
        const bool mapped = n >= kPortDirectRows;
        // The direct channels lie in two blocks: below 256 the byte is n / 8 + 64, from 256 to 511
        // it is n / 8. "p.100" reads byte 76 and "p.300" byte 37, both with mask 0x10; "p.600"
        // gets 255 because its place comes from the map.
        ListItem row = Item({Numbered("p.", n).c_str(), mapped ? 0x10020000u : 0x10020330u, 5, ItemColumn::kPortChannel,
                             0, mapped ? 255 : n < 256 ? n / 8 + 64 : n / 8, 1 << (n % 8), -1, n});
        // Replaces the name set by Item with one centred in 12 characters instead of 9.
        SetName(row, Centre(Numbered("p.", n), 12));
        row.attributes = 1;
        ApplyOperations(row);
        t.push_back(row);
      }
      t.push_back(ListItem{});
      m.port = std::move(t);
    }
    m.top[kTopPort].table = m.port.data();
  } else {
    m.top[kTopPort].table = m.empty.data();
  }

  // 4. "eXt": the Probe's channels unless the variant has the port-analyzer inputs.
  if (c.variantFlags & 0x40) {
    m.top[kTopExt].table = m.portExt;
  } else {
    // Both tables exist by now: the Probe part above has filled probeExt when c.probe is set.
    m.top[kTopExt].table = c.probe ? m.probeExt.data() : m.empty.data();
  }
  // The Integrator rows are not made here; ANA_BuildIntegratorTable must have run for them to show
  // up.
  m.top[kTopIntegrator].table = (c.integrator && !m.integrator.empty()) ? m.integrator.data() : m.empty.data();
  // The top rows have changed their tables, so the copies in sub are taken again.
  for (int i = 0; i < kTopRowCount; ++i) m.sub[static_cast<std::size_t>(i)] = m.top[i].table;
}

void ANA_BuildIntegratorTable() {
  MasterState& m = Master();
  // Ends the rows of the previous table. Keyword rows hold their addresses, so the keyword table
  // has to be rebuilt after this call before its Integrator rows are used.
  m.integrator.clear();
  if (!g_config.integrator) {
    m.top[kTopIntegrator].table = m.empty.data();
    return;
  }
  static const int kPods[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13};
  // Pods 0 to 5 become A to F and pods 8 to 13 become J to O; 6 and 7 do not occur in kPods.
  auto letter = [](int pod) { return static_cast<char>(pod < 8 ? 'A' + pod : 'J' + (pod - 8)); };
  Table t;
  for (int pod : kPods) {
    const std::string p(1, letter(pod));
    // The 16 is the number of rows that follow for this pod; the keyword build collects exactly
    // that many as members.
    ListItem group = Struct(kRowGroup, Centre("i." + p).c_str(), 0, nullptr, 16);
    t.push_back(group);
    for (int n = 0; n < 16; ++n) {
      // The channel is the pod times 16 plus the line, above a base of 0x10000: "i.B2" is 0x10012.
      // The largest low part is 16 * 13 + 15 = 223, which leaves 256 and up for the clocks.
      ListItem row = Item({("i." + p + std::to_string(n)).c_str(), 0x220320, 5, ItemColumn::kIntegratorChannel, 0,
                           kItemByChannel, 1 << (n % 8), -1, 0x10000 + 16 * pod + n});
      row.attributes = 1;
      t.push_back(row);
    }
  }
  for (int pod : kPods) {
    // Clocks sit at 0x100 plus the pod, so "i.CLKB" is 0x10101 and cannot meet a data channel.
    ListItem row = Item({("i.CLK" + std::string(1, letter(pod))).c_str(), 0x220320, 5,
                         ItemColumn::kIntegratorChannel, 0, kItemByChannel, 1, -1, 0x10100 + pod});
    row.attributes = 1;
    t.push_back(row);
  }
  static const char* const kAnalog[] = {"V0", "V1", "V2", "V3", "I0", "I1", "I2", "P0", "P1", "P2"};
  static const int kCodes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
  for (int pod : kPods) {
    for (int i = 0; i < 10; ++i) {
      // The low four bits hold the code and the bits above it the pod plus 16: "i.P0B" has 8 + 17
      // * 16 = 280, or 0x118. Without set bits these rows stay out of the default lists.
      ListItem row = Item({("i." + std::string(kAnalog[i]) + letter(pod)).c_str(), 0x200000, 10,
                           ItemColumn::kIntegratorAnalog, 0, kItemAnalog, 0, 0, kCodes[i] + (pod + 16) * 16});
      row.attributes = 1;
      t.push_back(row);
    }
  }
  t.push_back(ListItem{});
  // Done while the table is still local; the ending row is skipped by ApplyOperations.
  for (ListItem& row : t) ApplyOperations(row);
  m.integrator = std::move(t);
  // Taken after the move, when the member owns the buffer; sub gets the same address so that both
  // agree before the next preparation.
  m.top[kTopIntegrator].table = m.integrator.data();
  m.sub[kTopIntegrator] = m.integrator.data();
}

ListItem* ANA_UserItemTable(bool groups) {
  // The caller gets the table itself, already hung into the master table, so rows written there
  // are seen by the next walk. It holds until the reset.
  MasterState& m = Master();
  return groups ? m.groups.data() : m.words.data();
}
