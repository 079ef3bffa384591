// The item-list parser of the trace commands, the format options after "%",
// the default sets and SETUP.ALIST.
#include "trace/items/itemparse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "trace/items/itemtable.h"
#include "trace/tracecore.h"
#include "views/dislist.h"

namespace {

// A null pointer here means that nothing was registered. The code that uses a pointer tests it
// first, so a missing display function, for example, leaves the item's own display in the copied
// column.
struct Registrations {
  ItemTraceInfo (*provider)() = nullptr;
  std::int32_t (*recordAtTime)(std::int64_t time) = nullptr;
  ItemSelectionHooks hooks;
  ItemDisplayFn byName = nullptr;
  ItemDisplayFn timing = nullptr;
  ItemDisplayFn highLow = nullptr;
  ItemValueFormatFn valueFormat = nullptr;
};
// Registered once at start-up by the trace objects, the module back-ends and
// the channel-name layer; they outlive the resets.
Registrations& Reg() {
  // The static inside the function is built at the first call, so a registration made from another
  // file's static initialiser finds it ready, whatever the start-up order.
  static Registrations r;
  return r;
}

// The array belongs to the caller, and the pointer outlives the parse so that calls such as
// ANA_DefaultItemCount can append to it. The caller's array must therefore stay alive until the
// last such call.
struct ParseState {
  ListItem* array = nullptr;
  int capacity = 0;
  int count = 0;
  ItemFormatState format;
  ItemParseOutputs out;
  // 0 means no argument is expected. 1 to 6 are the argument modes themselves; 102, 103, 105, 205
  // and 305 are the later steps of modes 2, 3 and 5.
  int position = 0;  // the state of the positional arguments
  bool off = false;  // ".OFF" was read
  // Parse does not touch this flag; ParseReset puts it back to true along with the rest of the
  // state.
  bool defaultsChangeable = true;
};
ParseState g_parse;
// This also drops the array pointer, so ANA_AddListItem does nothing until the next parse sets
// one.
void ParseReset() { g_parse = ParseState{}; }
KvnResetRegistration g_parseReset(ParseReset);

// Only a mark is left here; the removal itself is done by ANA_ItemKeywordHandler, which clears the
// flag before the sub-keyword and tests it afterwards.
int SetOff(std::uintptr_t) {
  g_parse.off = true;
  return 1;
}

CommandEntry g_offTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &SetOff, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SetFormat(std::uintptr_t value);
int SetTiming(std::uintptr_t value);
int SetTimeFormat(std::uintptr_t value);
int SetLen(std::uintptr_t value);
int ResetFormat(std::uintptr_t);

// FormatOptions accepts row 0 by its index at the end of the line, so that row must stay first.
// The fifth column is the handler's argument: a timing mode, a time format or a data format code.
// No keyword gives timing mode 0; DEFault brings it back.
CommandEntry g_formatTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", 0, &ResetFormat, nullptr},
    {kCmdKeyword, "LEN", nullptr, "   LEN   ", 0, &SetLen, nullptr},
    {kCmdKeyword, "T", "TIMING", " Timing  ", 1, &SetTiming, nullptr},
    {kCmdKeyword, "HL", "HIGHLOW", " HighLow ", 2, &SetTiming, nullptr},
    {kCmdKeyword, "H", "HEX", "   Hex   ", 1, &SetFormat, nullptr},
    {kCmdKeyword, "D", "DECIMAL", " Decimal ", 2, &SetFormat, nullptr},
    {kCmdKeyword, "BIN", "BINARY", " BINary  ", 3, &SetFormat, nullptr},
    {kCmdKeyword, "A", "ASCII", "  Ascii  ", 4, &SetFormat, nullptr},
    {kCmdKeyword, "S", "SIGNED", " Signed  ", 0x300, &SetFormat, nullptr},
    {kCmdKeyword, "U", "UNSIGNED", "Unsigned ", 0x200, &SetFormat, nullptr},
    {kCmdKeyword, "TA", "TIMEAUTO", "TimeAuto ", 0, &SetTimeFormat, nullptr},
    {kCmdKeyword, "TF", "TIMEFIXED", "TimeFixed", 1, &SetTimeFormat, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The whole state goes back to its defaults, so LEN, the timing mode and the time format are
// dropped along with the data format.
int ResetFormat(std::uintptr_t) {
  g_parse.format = ItemFormatState{};
  return 1;
}

// One setter for the data format: bit 0x200 keeps the format and sets the
// signed bit from bit 0x100; any other value replaces the format.
int SetFormat(std::uintptr_t value) {
  // Format and sign are independent and can come in either order. HEX gives 1, SIGNED then makes
  // it 0x101, DECIMAL 0x102 and UNSIGNED 2. SIGNED alone gives 0x100, which still counts as a set
  // format in ANA_AddListItem.
  std::uint32_t& f = g_parse.format.dataFormat;
  const auto v = static_cast<std::uint32_t>(value);
  if (v & 0x200) {
    f = (f & 0xFF) | (v & 0x100);
  } else {
    f = (f & 0x100) | (v & 0xFF);
  }
  return 1;
}

int SetTiming(std::uintptr_t value) {
  g_parse.format.timingMode = static_cast<int>(value);
  return 1;
}

int SetTimeFormat(std::uintptr_t value) {
  g_parse.format.timeFormat = static_cast<int>(value);
  return 1;
}

int SetLen(std::uintptr_t) {
  // "LEN" with no number behind it keeps the width set before.
  if (CBF_ValueArg(" <width> ") == static_cast<int>(kParEmpty)) return 1;
  // The limits are tested on the 64-bit value, before it is narrowed to int, so a huge number is
  // not cut down to one that seems to fit.
  const auto width = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (width < 4) CBF_ErrValueTooSmall();
  if (width > 120) CBF_ErrValueTooLarge();
  g_parse.format.lenWidth = static_cast<int>(width);
  return 1;
}

int UseKind() { return ANA_ItemUse() & 0xF; }
int UseTraceKind() { return ANA_ItemUse() >> 7; }

// The ending slot sits at index count. With a capacity of 64 in condition use, an item can take
// slot 63, its condition slot 64 and the ending slot 65, so the array needs 66 slots.
void EndArray() {
  if (g_parse.array) g_parse.array[g_parse.count] = ListItem{};
}

// The length of the word at the cursor (up to a blank, ".", ":" or the end).
std::size_t WordLength() {
  const char* t = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (t[n] && t[n] != ' ' && t[n] != '\t' && t[n] != '\n' && t[n] != '.' && t[n] != ':') ++n;
  return n;
}

// Scans one keyword of the table at the cursor; null (cursor unchanged)
// when the word is none of its keywords.
CommandEntry* ScanIn(CommandEntry* table) {
  // The start is kept because a miss must leave the word unread: Parse then offers the same word
  // to Positional as a number or time. An empty or overlong word is refused before CBF_ScanKeyword
  // runs.
  const std::size_t start = CBF_ParseCursor();
  const std::size_t length = WordLength();
  if (length == 0 || length > kCbfTokenMax) return nullptr;
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) CBF_SetParseCursor(start);
  return row;
}

// The word at start is neither a keyword nor an argument: the lookup of
// ScanIn tells a locked keyword from an unknown word; a word too long for a
// keyword was not looked up.
[[noreturn]] void InvalidWord(std::size_t start) {
  // The cursor goes back first because WordLength measures from it. Neither error call may return,
  // since the function is declared noreturn.
  CBF_SetParseCursor(start);
  if (WordLength() > kCbfTokenMax) CBF_Error("##cbf_invcomm");
  CBF_ErrInvalidCommand();
}

// Both bits are cleared first, so what an earlier parse left in the shared row does not show
// through. LockRow, in contrast, adds the lock and leaves a hidden row hidden.
void SetRow(int row, bool hidden, bool locked) {
  CommandEntry* r = ANA_KeywordTopRow(row);
  r->flags &= ~(kCmdDisabled | kCmdLocked);
  if (hidden) r->flags |= kCmdDisabled;
  if (locked) r->flags |= kCmdLocked;
}
void LockRow(int row) { ANA_KeywordTopRow(row)->flags |= kCmdLocked; }

// The format options after "%"; "%" with none behind it resets the format.
void FormatOptions() {
  bool any = false;
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(g_formatTable);
    if (CBF_AtEnd()) {
      CBF_Accept(&g_formatTable[0]);
      break;
    }
    CommandEntry* row = ScanIn(g_formatTable);
    // The first word that is no format option ends the loop and stays unread. In "% HEX LEN 8
    // CODE" the options HEX and LEN 8 are applied here, and CODE goes back to Parse.
    if (!row) break;
    CBF_Accept(row);
    // SetLen reads its width at the cursor, so the blanks must be gone before the handler runs.
    CBF_SkipBlanks();
    row->handler(row->value);
    any = true;
  }
  if (!any) g_parse.format = ItemFormatState{};
}

std::int32_t RecordAtTime(std::int64_t time);

// A record range: first and last (TRACE_UNSET when absent); the argument's
// type is returned (empty, a time, a float ...).  Record numbers are signed:
// a range from a record before the trigger to one after it, which the value
// parser holds as a range wrapping round the end of the numbers, is taken as
// the one interval between its pieces (0x2000 with 0x40000).
std::uint32_t RangeArgument() {
  constexpr std::uint32_t kForms =
      0x8000 | 0x80 | 0x0C | 0x400 | 0x800 | 0x10 | 0x1000 | 0x10000 | 0x2000 | 0x40000;
  // Both ends are unset before reading, because a lone time or float stores neither of them; the
  // caller then takes the value from CBF_ArgResult.
  g_parse.out.rangeFirst = TRACE_UNSET;
  g_parse.out.rangeLast = TRACE_UNSET;
  if (TraceObject* o = TRACE_Current(); o && !Reg().provider) {
    // The trace object's own reading: bookmarks and time ranges by its records.
    ANA_GetRangeArg(o, kForms, &g_parse.out.rangeFirst, &g_parse.out.rangeLast);
    // Positional reads the value again after this call, so this path too relies on the argument
    // being left in CBF_ArgResult.
    return CBF_ArgResult().type;
  }
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kForms));
  const CbfArgResult& r = CBF_ArgResult();
  switch (type) {
    case kParRange:
      // Going through the signed 64-bit type keeps records before the trigger negative:
      // 0xFFFFFFFFFFFFFFFB becomes -5.
      g_parse.out.rangeFirst = static_cast<std::int32_t>(static_cast<std::int64_t>(r.from));
      g_parse.out.rangeLast = static_cast<std::int32_t>(static_cast<std::int64_t>(r.to));
      break;
    case kParHex:
    case kParInteger:
    case kParBinary:
      // A single number gives the first record; rangeLast stays TRACE_UNSET, which is how a caller
      // tells it from a range.
      g_parse.out.rangeFirst = static_cast<std::int32_t>(static_cast<std::int64_t>(r.value));
      break;
    case kParTimeRange:
      g_parse.out.rangeFirst = RecordAtTime(static_cast<std::int64_t>(r.from));
      g_parse.out.rangeLast = RecordAtTime(static_cast<std::int64_t>(r.to));
      break;
    default:
      break;
  }
  return type;
}

// An optional value of the given kinds (time 0x400, float 0x10, integers).
std::uint32_t OptionalValue(std::uint32_t forms) {
  return static_cast<std::uint32_t>(CBF_RangeArg(0x8000 | 0x1000 | 0x10000 | forms));
}

// A small state machine: one call reads one argument, and position names the step for the next
// word that is no keyword. Mode 2 goes 2, 102, 0 and mode 3 goes 3, 103, 0. Back at 0, Parse
// reports a further such word as invalid.
void Positional() {
  ItemParseOutputs& o = g_parse.out;
  // The reference is taken before the argument is read, so the code relies on CBF_ArgResult giving
  // the same lasting object, refilled by each read.
  const CbfArgResult& r = CBF_ArgResult();
  switch (g_parse.position) {
    case 1:
      RangeArgument();
      LockRow(kTopRange);
      g_parse.position = 0;
      return;
    case 2: {
      const std::uint32_t type = RangeArgument();
      LockRow(kTopRange);
      // A lone time in the range's place is the scale, so the step that would ask for a scale is
      // skipped.
      if (type == kParTime) {
        o.scale = static_cast<std::int64_t>(r.value);
        LockRow(kTopScale);
        g_parse.position = 0;
      } else {
        g_parse.position = 102;
      }
      return;
    }
    case 102:
      if (OptionalValue(0x400) == kParTime) o.scale = static_cast<std::int64_t>(r.value);
      LockRow(kTopRange);
      LockRow(kTopRecord);
      LockRow(kTopScale);
      g_parse.position = 0;
      return;
    case 3:
      RangeArgument();
      // After the range the visible row changes from range to record, because the second argument
      // of this mode goes into reference.
      SetRow(kTopRange, true, false);
      SetRow(kTopRecord, false, false);
      g_parse.position = 103;
      return;
    case 103:
      // An empty argument leaves the reference at TRACE_UNSET from the preset.
      if (OptionalValue(0x0C) != kParEmpty)
        o.reference = static_cast<std::int32_t>(static_cast<std::int64_t>(r.value));
      SetRow(kTopRecord, true, false);
      g_parse.position = 0;
      return;
    case 4:
      o.rangeFirst = TRACE_UNSET;
      if (OptionalValue(0x0C) != kParEmpty)
        o.rangeFirst = static_cast<std::int32_t>(static_cast<std::int64_t>(r.value));
      LockRow(kTopRecord);
      g_parse.position = 0;
      return;
    // The longest form is a range, a time and two floats: 5, 105, 205, 305, 0 fill the range,
    // scale, extra1 and extra2. Parts may be left out from the front: a float as the first
    // argument goes straight to extra1 and step 305.
    case 5: {
      const std::uint32_t type = RangeArgument();
      LockRow(kTopRange);
      if (type == kParTime) {
        o.scale = static_cast<std::int64_t>(r.value);
        g_parse.position = 205;
      } else if (type == kParFloat) {
        o.extra1 = r.floatValue;
        g_parse.position = 305;
      } else {
        g_parse.position = 105;
      }
      return;
    }
    case 105: {
      const std::uint32_t type = OptionalValue(0x400 | 0x10);
      LockRow(kTopRange);
      if (type == kParTime) {
        o.scale = static_cast<std::int64_t>(r.value);
        g_parse.position = 205;
      } else if (type == kParFloat) {
        o.extra1 = r.floatValue;
        g_parse.position = 305;
      } else {
        g_parse.position = 0;
      }
      return;
    }
    case 205:
      if (OptionalValue(0x10) == kParFloat) {
        o.extra1 = r.floatValue;
        g_parse.position = 305;
      } else {
        g_parse.position = 0;
      }
      return;
    case 305:
      if (OptionalValue(0x10) == kParFloat) o.extra2 = r.floatValue;
      LockRow(kTopScale);
      g_parse.position = 0;
      return;
    case 6: {
      // The values stay 64 bits wide here and are not narrowed to record numbers. A single value
      // fills pair[0], and pair[1] keeps the 0 of the preset.
      const std::uint32_t type = static_cast<std::uint32_t>(CBF_RangeArg(0x8000 | 0x1000 | 0x80 | 0x0C));
      if (type == kParRange) {
        o.pair[0] = r.from;
        o.pair[1] = r.to;
      } else if (type != kParEmpty) {
        o.pair[0] = r.value;
      }
      LockRow(kTopRange);
      g_parse.position = 0;
      return;
    }
    default:
      // Parse tests for position 0 before calling, so this catches an argument mode that has no
      // case above.
      CBF_ErrInvalidCommand();
  }
}

void PresetOutputs() {
  ItemParseOutputs& o = g_parse.out;
  o = ItemParseOutputs{};
  o.rangeFirst = TRACE_UNSET;
  o.rangeLast = TRACE_UNSET;
  o.reference = TRACE_UNSET;
  const std::uint32_t w1[3] = {0, 0, 0xfd000000u};
  const std::uint32_t w2[3] = {0, 0, 0xff000000u};
  // The raw patterns are copied over the object's bytes, so SoftFloat must stay trivially copyable
  // and hold at least these 12 bytes.
  std::memcpy(&o.extra1, w1, sizeof w1);
  std::memcpy(&o.extra2, w2, sizeof w2);
}

void ShowArgumentRows(int mode) {
  const bool range = mode == 1 || mode == 2 || mode == 5 || mode == 3 || mode == 6 || mode == 102 || mode == 105;
  const bool record = mode == 1 || mode == 2 || mode == 5 || mode == 4 || mode == 103 || mode == 102 || mode == 105;
  const bool scale = mode == 2 || mode == 5 || mode == 102 || mode == 105;
  // Steps 102 and 105 mean that the range has already been read, so its rows are shown but locked.
  const bool lockFirst = mode == 102 || mode == 105;
  SetRow(kTopRange, !range, lockFirst);
  SetRow(kTopRecord, !record, lockFirst);
  SetRow(kTopScale, !scale, false);
}

// The column widths that follow the disassembly list settings.
void TakeListWidths() {
  // The widths are written into the master rows themselves, so this must run before the words are
  // read: ANA_AddListItem copies the row as it finds it. The walk ends at a row with both flag
  // words zero. A code setting of 4 gives the CODE column 2 * 4 + 2 = 10.
  ListItem* list = ANA_MasterTopRow(kTopList)->table;
  const DisSetup& dis = DIS_Setup();
  for (ListItem* row = list; row && (row->flags != 0 || row->flagsHigh != 0); ++row) {
    const std::string name = ANA_ItemLabel(*row);
    if (name == "Asm" || name == "Mix") row->width = dis.mnemonic;
    if (name == "CODE") row->width = 2 * dis.code + 2;
    if (name == "Label") row->width = dis.label;
  }
}

// The common body of both public parse calls. It first sets up the shared state, then takes the
// line word by word; the keyword handlers add their columns through ANA_AddListItem, and the count
// returned is what they left in g_parse.
int Parse(int argumentMode, int use, ListItem* array, int capacity, const char* label, bool labelMode,
          bool stopAtComma) {
  // 1. The current trace refreshes its state; empty the array.
  const ItemTraceInfo trace = ANA_CurrentItemTrace();
  g_parse.array = array;
  // A negative capacity counts as 0, so the first item raises the error for a full array. Slot 0
  // is written even then, as the ending slot.
  g_parse.capacity = std::max(capacity, 0);
  g_parse.count = 0;
  EndArray();
  // The trace kind is packed above the use: kind 2 adds 256. The use must stay below 0x80, or it
  // would run into the kind that UseTraceKind reads back.
  ANA_SetItemUse(use + (trace.kind << 7));
  // 2. - 3.
  TakeListWidths();
  g_parse.format = ItemFormatState{};
  ANA_ComputeTraceClass();
  CommandEntry* top = ANA_ItemKeywordTable();
  ANA_MarkItemTable(top);
  // 4. - 5.
  PresetOutputs();
  CommandEntry* labelRow = ANA_KeywordTopRow(kTopLabel);
  labelRow->flags = kCmdValueItem | kCmdDisabled;
  if (labelMode && label) {
    labelRow->label = label;
    labelRow->flags = kCmdValueItem;
  }
  ShowArgumentRows(labelMode ? 0 : argumentMode);
  g_parse.position = labelMode ? 0 : argumentMode;

  // 6. The words of the line.
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(top);
    if (CBF_AtEnd()) {
      CBF_Accept(&top[kTopAccept]);
      break;
    }
    const char c = CBF_ParseText()[CBF_ParseCursor()];
    // The "/" stays unread for the caller's own options, whereas the "," below is stepped over
    // together with the blanks after it, so that the caller continues at the next word.
    if (c == '/') {
      CBF_Accept(&top[kTopOptions]);
      break;
    }
    if (stopAtComma && c == ',') {
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      CBF_Accept(&top[kTopAccept]);
      CBF_SkipBlanks();
      break;
    }
    if (c == '%' && !labelMode && argumentMode == kItemArgsChart && Reg().valueFormat) {
      // Charts of values take the value formats of the memory views.
      const std::size_t at = CBF_ParseCursor();
      Reg().valueFormat(1);
      // A parser that leaves the cursor on the "%" would be called for it again without end, so no
      // progress is reported as an invalid word.
      if (CBF_ParseCursor() == at) InvalidWord(at);
      continue;
    }
    if (c == '%') {
      CBF_Accept(&top[kTopFormats]);
      // FormatOptions expects the cursor behind the "%".
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      FormatOptions();
      continue;
    }
    const std::size_t start = CBF_ParseCursor();
    // Keywords are tried before arguments, so a word that could be read as both is taken as a
    // keyword.
    if (CommandEntry* row = ScanIn(top)) {
      CBF_Accept(row);
      CBF_SkipBlanks();
      if (row->handler) row->handler(row->value);
      // A keyword closes the positional arguments: their rows are locked and position goes to 0,
      // so a range has to stand before the first item. The "%" options do not do this, and a range
      // may still follow them.
      LockRow(kTopRange);
      LockRow(kTopRecord);
      LockRow(kTopScale);
      g_parse.position = 0;
      // This use ends after its first keyword; the rest of the line is left to the caller.
      if ((use & 0xF) == kUseOneKeyword) break;
      continue;
    }
    // This must come before the error below. ScanIn has put the cursor back, so the caller can
    // read the word itself.
    if (labelMode && stopAtComma) break;
    if (labelMode || g_parse.position == 0) InvalidWord(start);
    Positional();
  }
  return g_parse.count;
}

// Gives the column title in lower case. Padding blanks are skipped and the name ends at the next
// blank; if a \x01 follows, the text behind it replaces the name and may contain blanks. "  Asm  "
// gives "asm", and "Addr \x01Two Words" gives "two words". The size limit holds even for a name
// without an ending zero.
std::string ColumnName(const ListItem& item) {
  const char* n = item.name;
  std::size_t i = 0;
  const std::size_t size = sizeof item.name;
  while (i < size && n[i] == ' ') ++i;
  std::string name;
  while (i < size && n[i] && n[i] != ' ' && n[i] != '\x01') {
    const char ch = n[i++];
    name += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  while (i < size && n[i] == ' ') ++i;
  if (i < size && n[i] == '\x01') {
    name.clear();
    for (++i; i < size && n[i]; ++i)
      name += (n[i] >= 'A' && n[i] <= 'Z') ? static_cast<char>(n[i] - 'A' + 'a') : n[i];
  }
  return name;
}

// The field is cleared and its last byte never copied to, so the stored name is ended by a zero; a
// longer name loses its tail.
void StoreName(ListItem& slot, const std::string& name) {
  std::memset(slot.name, 0, sizeof slot.name);
  std::memcpy(slot.name, name.data(), std::min(name.size(), sizeof slot.name - 1));
}

// A null list adds nothing. With onlyFlags 0 the whole list is added, otherwise the items that
// have one of the flags.
void AddList(const ListItem* const* list, std::uint32_t onlyFlags = 0) {
  for (; list && *list; ++list)
    if (!onlyFlags || ((*list)->flags & onlyFlags)) ANA_AddListItem(**list);
}

// Selected channels of a module back-end, added in order; the count.
int AddSelected(int (*source)(const ListItem** out, int room)) {
  if (!source) return 0;
  std::vector<const ListItem*> items(kMaxSelectedItems + 1, nullptr);
  // The clamp keeps the loop inside the vector whatever the source returns. Null entries are
  // skipped but counted, so a positive result says that the source reported channels, not that a
  // column was added.
  const int n = std::clamp(source(items.data(), static_cast<int>(kMaxSelectedItems)), 0,
                           static_cast<int>(kMaxSelectedItems));
  for (int i = 0; i < n; ++i)
    if (items[static_cast<std::size_t>(i)]) ANA_AddListItem(*items[static_cast<std::size_t>(i)]);
  return n;
}

// A hook that was not set counts as false.
bool Holds(bool (*fn)()) { return fn && fn(); }

void RemoveColumn(const ListItem* master) {
  ListItem* a = g_parse.array;
  if (!a) return;
  for (int i = 0; i < g_parse.count; ++i) {
    if (a[i].master != master) continue;
    const int step = (UseKind() == kUseCondition) ? 2 : 1;
    // The copy includes the ending slot, so the array stays ended. With 3 columns, removing index
    // 1 moves slots 2 and 3 to 1 and 2, and the count becomes 2. One call removes the first match;
    // a second column of the same master stays.
    std::copy(a + i + step, a + g_parse.count + 1, a + i);
    g_parse.count -= step;
    return;
  }
}

std::int32_t RecordAtTime(std::int64_t time) {
  return Reg().recordAtTime ? Reg().recordAtTime(time) : TRACE_UNSET;
}

}  // namespace

// ---- Registrations ------------------------------------------------------------------------

void ANA_SetItemTraceProvider(ItemTraceInfo (*provider)()) { Reg().provider = provider; }

void ANA_SetItemValueFormatParser(ItemValueFormatFn parser) { Reg().valueFormat = parser; }

ItemTraceInfo ANA_CurrentItemTrace() {
  if (Reg().provider) return Reg().provider();
  // The current trace object, refreshed by its state callback.
  ItemTraceInfo info;
  TraceObject* o = TRACE_Current();
  if (!o) return info;
  if (o->stateFn) o->stateFn(o, nullptr);
  info.kind = static_cast<int>(o->kind);
  info.timestamps = o->hasTimestamps != 0;
  info.programFlow = o->hasFlow != 0;
  info.busCycles = true;
  // The current trace is in the list as well, so one that is none of the four named objects still
  // counts. The result can be true while timestamps is false.
  for (TraceObject* other : {TRACE_BusObject, TRACE_FlowObject, TRACE_HtObject, TRACE_CtsObject, o})
    if (other && other->hasTimestamps) info.anyTimestamps = true;
  return info;
}

ItemSelectionHooks& ANA_ItemSelectionHooks() { return Reg().hooks; }

void ANA_SetItemRecordAtTime(std::int32_t (*fn)(std::int64_t time)) { Reg().recordAtTime = fn; }

void ANA_SetBitChannelDisplays(ItemDisplayFn byName, ItemDisplayFn timing, ItemDisplayFn highLow) {
  Reg().byName = byName;
  Reg().timing = timing;
  Reg().highLow = highLow;
}

// This is the live state, not a copy: a format set here before a parse is lost, because Parse
// starts by resetting it.
ItemFormatState& ANA_ItemFormat() { return g_parse.format; }
const ItemParseOutputs& ANA_ItemParseOutputs() { return g_parse.out; }
int ANA_ItemCount() { return g_parse.count; }

// ---- Parser -------------------------------------------------------------------------------------

int ANA_ParseListItems(int argumentMode, int use, ListItem* array, int capacity) {
  return Parse(argumentMode, use, array, capacity, nullptr, false, false);
}

int ANA_ParseItemsWithLabel(const char* label, bool stopAtComma, int use, ListItem* array, int capacity) {
  return Parse(0, use, array, capacity, label, true, stopAtComma);
}

void ANA_AddListItem(const ListItem& item) {
  ParseState& p = g_parse;
  if (!p.array) return;
  // 1. Room, availability.
  if (p.count >= p.capacity) CBF_Error("##cbf_nomorearg");
  // Room is tested before availability, so a full array raises the error even for an item that
  // would have been ignored. Condition slots use up capacity too.
  if (ANA_ItemAvailable(item) != 0) return;
  // 2. The copy and its column name.
  ListItem& slot = p.array[p.count];
  // The changes below go into this copy; the master row is untouched, and the copied master
  // pointer is what RemoveColumn later searches for.
  slot = item;
  std::string name = ColumnName(item);
  // 3. Formatted numbers.
  const std::uint32_t fmt = p.format.dataFormat;
  // With no format set, the item keeps its own width and mask.
  if ((item.flags & kItemFormatted) && fmt != 0) {
    const int n = item.byteCount;
    // For 4 bytes the widths are 8 in hex, 12 in decimal (13 when signed), 32 in binary and 6 in
    // ASCII. With SIGNED alone the format part is 0, so the width stays and the sign bit is added
    // to the mask.
    switch (fmt & 0xFF) {
      case 1:
        slot.width = 2 * n;
        slot.mask = 0;
        break;
      case 2:
        slot.width = 3 * n + ((fmt & 0x100) ? 1 : 0);
        slot.mask = 1;
        break;
      case 3:
        slot.width = 8 * n;
        slot.mask = 2;
        break;
      case 4:
        slot.width = n + 2;
        slot.mask = 3;
        break;
      default:
        break;
    }
    if (fmt & 0x100) slot.mask |= 0x10;
  }
  // 4. Time items.
  if ((item.flags & kItemTime) && (item.width == 10 || item.width == 20))
    slot.width = p.format.timeFormat == 1 ? 20 : 10;
  // 5. Display use.
  const int use = ANA_ItemUse();
  if ((use & 0xF) == kUseDisplay) {
    // This comes after the number formats, so LEN wins over the width they gave.
    if ((item.flags & kItemLen) && p.format.lenWidth) slot.width = p.format.lenWidth;
    if (item.flags & kItemBitChannel) {
      const Registrations& r = Reg();
      // Mode 0 makes the column as wide as its name. The other modes give 2 or 4 characters, so
      // the name is cut to fit below unless kUseWiden is set.
      switch (p.format.timingMode) {
        case 0:
          if (r.byName) slot.display = r.byName;
          slot.width = static_cast<int>(name.size());
          break;
        case 1:
          if (r.timing) slot.display = r.timing;
          slot.width = 2;
          break;
        default:
          if (r.highLow) slot.display = r.highLow;
          slot.width = 4;
          break;
      }
    }
    if (use & kUseWiden) {
      slot.width = std::max(slot.width, static_cast<std::int32_t>(name.size()));
    } else {
      const std::size_t width = static_cast<std::size_t>(std::max(slot.width, 0));
      // The name is cut from the front, since the end is kept: "databyte" in a width of 4 becomes
      // "byte". A negative width counts as 0 and leaves an empty name.
      if (name.size() > width) name.erase(0, name.size() - width);
    }
    while (static_cast<std::int32_t>(name.size()) < slot.width && slot.width <= 12) name += ' ';
  }
  StoreName(slot, name);
  // 6. Advance; the condition slot.
  ++p.count;
  // In condition use the slots come in pairs. An item without a condition parser still takes an
  // empty second slot, so the items stay at even places and the count grows by 2.
  if ((use & 0xF) == kUseCondition) {
    ListItem& condition = p.array[p.count];
    condition = ListItem{};
    if (item.parseCondition) item.parseCondition(condition, slot);
    ++p.count;
  }
  // Ending the array after every item keeps it usable if a later word of the line raises an error.
  EndArray();
}

void ANA_AddItemGroup(const ListItem* const* list) { AddList(list); }

// The lists come in pairs, mostly display first and value second: 0 and 1 for the default case, up
// to 16 and 17 for kind 11. A chart takes no list at all; it gets selected channels for kinds 2, 5
// and 11 and nothing for the others.
void ANA_AddDefaultSet(const ListItem* const* const* lists) {
  if (!lists) return;
  const int kind = UseTraceKind();
  const int u = UseKind();
  const bool value = u == kUseValue;
  const bool chart = u == kUseChart;
  const ItemSelectionHooks& h = Reg().hooks;
  auto list = [lists](int n) { return lists[n]; };
  switch (kind) {
    case 1:
      if (!chart) AddList(list(value ? 3 : 2));
      return;
    case 2:  // SNOOPer
      if (value) {
        AddList(list(5));
      } else if (chart) {
        AddSelected(h.snooperItems);
      } else if (AddSelected(h.snooperItems) > 0) {
        // The test above has already added the channels, so only the time columns of the list go
        // behind them. With no channel selected, the full list is used instead.
        AddList(list(4), kItemTime);
      } else {
        AddList(list(4));
      }
      return;
    case 3:
    case 7:
    case 8:
    case 9:
      if (!chart) AddList(list(value ? 7 : 6));
      return;
    case 4:
      if (!chart) AddList(list(value ? 9 : 8));
      return;
    case 5:  // Integrator
      if (value) {
        AddList(list(11));
      } else if (chart) {
        AddSelected(h.integratorChannels);
      } else if (Holds(h.integratorDirect)) {
        AddList(list(10));
      } else {
        // Unlike the other channel cases, the count is ignored here: the value list and the time
        // columns follow even when no channel is selected.
        AddSelected(h.integratorChannels);
        AddList(list(11));
        AddList(list(10), kItemTime);
      }
      return;
    case 6: {  // Probe
      if (chart) return;
      // Without a probe object, or without the hook that reports one, the trace counts as direct
      // and gets its plain list.
      const bool direct = !Holds(h.probeObjectExists) || Holds(h.probeDirect);
      if (direct) {
        AddList(list(value ? 13 : 12));
      } else {
        AddSelected(h.probeChannels);
        AddList(list(6), kItemTime);
      }
      return;
    }
    case 10:
      if (!chart) AddList(list(value ? 15 : 14));
      return;
    case 11:  // Jaxtel
      if (value) {
        AddList(list(17));
      } else if (chart) {
        AddSelected(h.jaxtelChannels);
      } else if (AddSelected(h.jaxtelChannels) > 0) {
        AddList(list(16), kItemTime);
      } else {
        AddList(list(16));
      }
      return;
    default:
      if (!chart) AddList(list(value ? 1 : 0));
      return;
  }
}

// The set is appended to what the array holds, and the result is the total, so callers use this
// after a parse that returned 0. The use, trace kind and format options of that parse still apply.
int ANA_DefaultItemCount() {
  const CommandEntry* row = ANA_KeywordTopRow(kTopDefault);
  ANA_AddDefaultSet(reinterpret_cast<const ListItem* const* const*>(row->value));
  return g_parse.count;
}

int ANA_AddLoggerDefaults() {
  ANA_AddListItem(*ANA_MasterTopRow(kTopSpare));
  const ListItem* time = ANA_MasterTopRow(kTopTime)->table;
  for (const ListItem* row = time; row && (row->flags != 0 || row->flagsHigh != 0); ++row)
    if (row->flags & kItemAllDisplay) ANA_AddListItem(*row);
  return g_parse.count;
}

int ANA_AddAccessAddressItem() {
  if (const ListItem* row = ANA_FindMasterItem("aaddress")) ANA_AddListItem(*row);
  // The result is a fixed 1, not the slot count that the neighbouring functions return, and it is
  // the same when the item is not found.
  return 1;
}

int ANA_AddAllItems() {
  // The sign bit is kept while the format becomes hex: 0x102 turns into 0x101. These settings stay
  // in force until the format is next reset.
  g_parse.format.dataFormat = (g_parse.format.dataFormat & 0x100) | 1;
  g_parse.format.timingMode = 2;
  g_parse.format.timeFormat = 1;
  AddList(ANA_AllItemsList());
  return g_parse.count;
}

// ---- Keyword handlers --------------------------------------------------------------------------

int ANA_ItemKeywordHandler(std::uintptr_t value) {
  const auto* master = reinterpret_cast<const ListItem*>(value);
  if (UseKind() != kUseCondition && CBF_DelimiterCode() == kCbfDelimDot) {
    // CBF_SubKeyword can succeed without reading "OFF", so the flag has to be cleared first; a
    // mark left by an earlier item would remove this one.
    g_parse.off = false;
    if (CBF_SubKeyword(g_offTable) && g_parse.off) {
      RemoveColumn(master);
      return 1;
    }
  }
  ANA_AddListItem(*master);
  return 1;
}

int ANA_GroupKeywordHandler(std::uintptr_t value) {
  ANA_AddItemGroup(reinterpret_cast<const ListItem* const*>(value));
  return 1;
}

int ANA_DefaultSetKeywordHandler(std::uintptr_t value) {
  ANA_AddDefaultSet(reinterpret_cast<const ListItem* const* const*>(value));
  return 1;
}

int ANA_SubTableKeywordHandler(std::uintptr_t value) { return CBF_SubCommand(value); }

// ---- SETUP.ALIST --------------------------------------------------------------------------------

void ANA_SetListDefaultsChangeable(bool on) { g_parse.defaultsChangeable = on; }

int ANA_CmdSetupAlist(std::uintptr_t) {
  if (!g_parse.defaultsChangeable) CBF_ErrLocked();
  constexpr int kColumns = 64;
  std::vector<ListItem> columns(kColumns + 2);
  int n = ANA_ParseListItems(0, kUseDisplay, columns.data(), kColumns);
  // The line is checked for its end before the first master row is changed.
  CBF_EndOfArgs();
  // Format options without items still count: after "% HEX" the current default set is added in
  // hex, and the resulting widths are stored below.
  if (n == 0) n = ANA_DefaultItemCount();
  std::vector<const ListItem*> masters;
  for (int i = 0; i < n; ++i) {
    const ListItem& column = columns[static_cast<std::size_t>(i)];
    // The width and display of the finished column go back into the master row, so later parses
    // start from them. Its mask and title are not carried over, and a column without a master is
    // skipped.
    auto* master = const_cast<ListItem*>(column.master);
    if (!master) continue;
    master->width = column.width;
    master->display = column.display;
    masters.push_back(master);
  }
  ANA_ReplaceDefaultList(0, masters.data(), masters.size());
  // The columns vector ends with this function. Clearing the pointer makes a later ANA_AddListItem
  // return at once instead of writing to freed memory.
  g_parse.array = nullptr;
  g_parse.count = 0;
  return 1;
}
