/*
 * Parses lists of values from the command line into target bytes, and turns the selected address
 * into command lines and popup menus. A list parse fixes byte order and format, then appends value
 * after value to one shared list that callers read afterwards. Windows set the shared selection;
 * the menu is built from it, and a chosen entry formats the address into a command text and
 * executes that. The STOre commands run ranges of a table of writer functions. List, selection and
 * writers live in one record, of which a reset keeps the writers alone.
 */
#include "emu/emuvalue.h"
#include "emu/emuhooks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/zevfunc.h"
#include "emu/emuaddr.h"
#include "emu/emubpmap.h"
#include "emu/emucore.h"
#include "emu/emuflag.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupulse.h"
#include "emu/emustatus.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "core/host/fmt.h"
#include "emu/hllnum.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Loops over these tables stop at a row whose flags are 0, so a table without this row would be
// read past its end.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// ---- Module state ------------------------------------------------------------------------

using StoreWriters = std::array<EmuStoreWriter, static_cast<std::size_t>(EmuStoreItem::Count)>;

// The writers of run control's own components; those of the views, the
// trace methods and the windows are set by their owners at start-up.
StoreWriters DefaultWriters() {
  // Slots not named below start out null, and RunWriters skips them; an item whose owner has
  // registered nothing is simply left out of the store.
  StoreWriters w{};
  w[static_cast<std::size_t>(EmuStoreItem::Vco)] = &EMU_StoreVco;
  w[static_cast<std::size_t>(EmuStoreItem::System)] = &EMU_StoreSystemSettings;
  w[static_cast<std::size_t>(EmuStoreItem::Synch)] = &SYNCH_Store;
  w[static_cast<std::size_t>(EmuStoreItem::Flag)] = &FLAG_StoreSetup;
  w[static_cast<std::size_t>(EmuStoreItem::Exception)] = &EMU_StoreException;
  w[static_cast<std::size_t>(EmuStoreItem::Pulse)] = &EMU_StorePulse;
  w[static_cast<std::size_t>(EmuStoreItem::Pulse2)] = &EMU_StorePulse2;
  return w;
}

struct ValueState {
  DataValueList list;
  std::size_t limit = kDataValueMax;  // of the list being parsed
  SelectedAddress selection;
  StoreWriters writers = DefaultWriters();
};
ValueState g_value;
// The writers are the program's wiring, like the back-ends of the message
// layer: a reset keeps them.
void ValueReset() {
  // Assigning a fresh ValueState would put the default writers back and lose those registered at
  // start-up, so the table is saved around the assignment.
  const auto writers = g_value.writers;
  g_value = ValueState{};
  g_value.writers = writers;
}
KvnResetRegistration g_valueReset(ValueReset);

// ---- Value lists -------------------------------------------------------------------------

enum ListRow { kRowOk, kRowData, kRowString, kRowFormats, kRowOptions };
// ListRow indexes this table, so both must keep the same order. The options row is not constant:
// each list parse enables or disables it for its caller.
CommandEntry g_valueTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, " <data>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<string> ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "%", nullptr, " formats ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"},
    kEnd,
};

std::uint32_t FormatWord() { return EMU_CoreState().dataFormatWord; }
// Bits 12 to 15 of the format word hold the width in bytes: 0x1000 gives 1 and 0x4101 gives 4.
int CurrentWidth() { return static_cast<int>((FormatWord() >> 12) & 0xF); }
bool LittleValues() { return EMU_CoreState().valueByteOrder != 0; }

void NoteWidth(int w) {
  // The width is -1 before the first value, then the common width, and 0 once widths differ: 2, 2
  // leaves 2, while 2, 4 leaves 0, and it stays 0 from then on.
  DataValueList& v = g_value.list;
  if (v.width == -1 || v.width == w) {
    v.width = w;
  } else {
    v.width = 0;
  }
}

// Stores the low w bytes of value (and of mask) in the value byte order.
void StoreBytes(std::uint64_t value, std::uint64_t mask, int w) {
  DataValueList& v = g_value.list;
  // For 0x1234 and w 2, little order stores 34 12 and big order 12 34. The caller checks the room
  // first and advances the length afterwards; w may be at most 8, or the shift would exceed the
  // 64-bit value.
  for (int i = 0; i < w; ++i) {
    const int shift = 8 * (LittleValues() ? i : w - 1 - i);
    v.data[v.length + i] = static_cast<std::uint8_t>(value >> shift);
    v.mask[v.length + i] = static_cast<std::uint8_t>(mask >> shift);
  }
}

void AppendFloat(const SoftFloat& value) {
  // A float under an integer format switches the format word to a 4-byte float format. The switch
  // lasts, so integers later in the same list are stored 4 bytes wide as well.
  if (!HLL_IsFloatFormat(FormatWord())) EMU_CoreState().dataFormatWord = 0x4101;
  const int w = CurrentWidth();
  DataValueList& v = g_value.list;
  if (v.length + w > static_cast<int>(g_value.limit)) CBF_ErrTooLong();
  // The whole image of the format, least significant byte first; the
  // extended formats (10 and 12 bytes) as exactly as the others.  Bytes of
  // the width that the image does not fill are zero.
  std::uint8_t image[16] = {};
  HLL_EncodeNumberFormat(FormatWord(), image, value);
  // In big order the unfilled bytes come first: with w 12 and n 10, places 0 and 1 ask for image
  // bytes 11 and 10 and get zero, and place 2 gets image byte 9.
  const int n = std::min({w, HLL_NumberFormatSize(FormatWord()), static_cast<int>(sizeof image)});
  NoteWidth(w);
  for (int i = 0; i < w; ++i) {
    const int from = LittleValues() ? i : w - 1 - i;
    v.data[v.length + i] = from < n ? image[from] : 0;
    // All bits of a float count: a masked write stores them whole.
    v.mask[v.length + i] = 0xFF;
  }
  v.length += w;
}

bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }

}  // namespace

// There is one list for the whole program. The next parse without kValContinue overwrites it, so a
// caller that needs the bytes longer has to copy them.
const DataValueList& CBF_DataValueList() { return g_value.list; }

void CBF_AppendDataValue(std::uint32_t low, std::uint32_t high, std::uint32_t maskLow, std::uint32_t maskHigh) {
  DataValueList& v = g_value.list;
  // The width comes from the format in force and not from the size of the value: 0x12345 at width
  // 2 is stored as 0x2345, without an error.
  const int w = CurrentWidth();
  if (v.length + w > static_cast<int>(g_value.limit)) CBF_ErrTooLong();
  const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
  const std::uint64_t mask = (static_cast<std::uint64_t>(maskHigh) << 32) | maskLow;
  // The flag is set by a mask that is not all ones in its full 64 bits. A caller without a mask
  // must therefore pass ~0 for both halves, even for one-byte values.
  if (mask != ~std::uint64_t{0}) v.maskUsed = true;
  NoteWidth(w);
  switch (w) {
    case 1: case 2: case 3: case 4: case 6: case 8:
      StoreBytes(value, mask, w);
      break;
    default:
      // An integer in a float format of 10 or 12 bytes: its bytes are
      // defined as zero rather than left as they were.
      std::memset(v.data + v.length, 0, static_cast<std::size_t>(w));
      std::memset(v.mask + v.length, 0xFF, static_cast<std::size_t>(w));
      break;
  }
  v.length += w;
}

int CBF_ParseDataValueList(std::uint32_t flags, const AddressValue*) {
  DataValueList& v = g_value.list;
  EmuCoreState& core = EMU_CoreState();
  // With kValContinue the limit, byte order, format and width of the earlier call stay in force
  // and the new values are appended behind the old ones.
  if (!(flags & kValContinue)) {
    g_value.limit = (flags & kValLongList) ? kDataValueLongMax : kDataValueMax;
    // kValLittleEndian wins when both order flags are given; with neither, the order of the target
    // is used.
    core.valueByteOrder = (flags & kValLittleEndian) ? 1 : (flags & kValBigEndian) ? 0 : EMU_IsLittleEndian();
    v.length = 0;
    // Width 1: without a format item each value takes one byte.
    core.dataFormatWord = 0x1000;
    v.width = -1;
    v.maskUsed = false;
  }
  if (flags & kValOptionEnds) {
    g_valueTable[kRowOptions].flags &= ~kCmdDisabled;
  } else {
    g_valueTable[kRowOptions].flags |= kCmdDisabled;
  }
  // In one-pass mode the argument parser runs without kParSwScanEnd, and the blanks behind a value
  // are skipped in the loop below instead.
  const std::uint32_t switches = (flags & kValOnePass) ? kStdSwNoCheck : (kStdSwNoCheck | kParSwScanEnd);
  std::uint32_t kinds = kParBinary | kParHex | kParInteger | kParFloat | kParAscii | kParString | kParAddress |
                        kParEmpty;
  if (flags & kValMasks) kinds |= kParBitmask;
  // One level for the whole list: a list of a thousand values must not
  // take a level of the parse stack per value.
  CBF_SkipBlanks();
  CBF_Push(g_valueTable);
  bool first = true;
  for (;;) {
    CBF_SkipBlanks();
    const std::size_t at = CBF_ParseCursor();
    if (CBF_AtEnd()) {
      // While the line is only previewed, the prompt after the last value
      // offers the items of the list again.
      if (!first && Previewing()) CBF_Push(g_valueTable);
      CBF_Accept(&g_valueTable[kRowOk]);
      break;
    }
    first = false;
    const char c = CBF_ParseText()[at];
    // The cursor is left on the slash so that the caller can parse the options from there. Without
    // kValOptionEnds a slash goes to the argument parser like other text.
    if (c == '/' && (flags & kValOptionEnds)) {
      CBF_Accept(&g_valueTable[kRowOptions]);
      break;
    }
    if (c == '%') {
      CBF_Accept(&g_valueTable[kRowFormats]);
      CBF_SetParseCursor(at + 1);
      CBF_SkipBlanks();
      CBF_Keyword(EMU_FormatTable);
      // Going straight to the next item keeps a format from counting as the one value of
      // kValOneValue. Widths are read anew for each value, so one list can mix formats.
      continue;
    }
    if (flags & kValFormatsOnly) break;
    const std::uint32_t type = PAR_ParseStandardArgument(kinds, switches);
    if (flags & kValOnePass) CBF_SkipBlanks();
    const ParserResult& r = PAR_Result();
    CBF_Accept(&g_valueTable[type == kParString ? kRowString : kRowData]);
    // A preview checks the syntax and offers the prompts but appends nothing, so the returned
    // length does not grow.
    if (!Previewing()) {
      switch (type) {
        case kParFloat:
          AppendFloat(r.F());
          break;
        case kParString:
          // Each character becomes a value of the current width: "AB" at width 2 in big order is
          // stored as 00 41 00 42. The unsigned cast keeps characters above 0x7F from being
          // sign-extended.
          for (const char* s = r.S(); *s; ++s)
            CBF_AppendDataValue(static_cast<unsigned char>(*s), 0, ~0u, ~0u);
          break;
        case kParAddress:
          // The offset alone is stored; the access class of the address has no place in the data.
          CBF_AppendDataValue(static_cast<std::uint32_t>(r.Adr().offset), 0, ~0u, ~0u);
          break;
        case kParBitmask: {
          const std::uint64_t value = r.Word2(0);
          // The second word marks the bits that do not matter, whereas the list keeps the bits
          // that do, hence the inversion: 0x0F in the low byte becomes a mask of 0xF0 there.
          const std::uint64_t care = ~r.Word2(1);
          CBF_AppendDataValue(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32),
                              static_cast<std::uint32_t>(care), static_cast<std::uint32_t>(care >> 32));
          break;
        }
        case kParEmpty:
          break;
        default: {
          const std::uint64_t value = r.I();
          CBF_AppendDataValue(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32), ~0u,
                              ~0u);
          break;
        }
      }
    }
    if (flags & kValOneValue) break;
    // An item that consumed no text ends the list; without this check the loop would parse the
    // same place forever.
    if (CBF_ParseCursor() == at) break;
  }
  // A list without values reports the width of the current format, so -1 does not reach the
  // caller.
  if (v.width == -1) v.width = CurrentWidth();
  return v.length;
}

int CBF_ParseFloatValue(SoftFloat* value) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const char* text = CBF_ParseText() + at;
  if (*text == '\0' || *text == '/' || *text == '\n') return static_cast<int>(kParEmpty);
  // An omitted argument takes its comma along, so the next call starts at the following argument.
  // In both empty cases *value is left as it was.
  if (*text == ',') {
    CBF_SetParseCursor(at + 1);
    return static_cast<int>(kParEmpty);
  }
  const char* end = nullptr;
  SoftFloat f;
  // The number has to be followed by a comma, a slash, a blank or the end of the text, so 1.5x is
  // refused as a whole and not read as 1.5.
  if (MATH_ParseFloat(text, &f, &end) != nullptr || !end ||
      !(*end == ',' || *end == '/' || *end == ' ' || *end == '\0'))
    CBF_Error("##emu_floatsy");
  if (value) *value = f;
  // The cursor stops on the separator, which is left for the caller; the 8 returned below tells a
  // number from kParEmpty.
  CBF_SetParseCursor(at + static_cast<std::size_t>(end - text));
  return 8;
}

// ---- D.F / DATA.FLOAT --------------------------------------------------------------------------

namespace {

// The float format named by text (long or short name, nested tables too).
const CommandEntry* FindFloatFormat(const CommandEntry* table, const std::string& name) {
  // Searches depth first and returns the first match. The comparison is exact, so the caller has
  // to pass the name in upper case.
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    if (CBF_Kind(*row) == kCmdGroup || CBF_Kind(*row) == kCmdNested) {
      if (const CommandEntry* found = FindFloatFormat(CBF_ValueTable(row->value), name)) return found;
      continue;
    }
    if ((row->longName && name == row->longName) || (row->shortName && name == row->shortName)) return row;
  }
  return nullptr;
}

// The result buffer has no type here; it must have room for a whole SoftFloat, whose bytes are
// copied as they are.
void SetFloatResult(void* result, const SoftFloat& value) { std::memcpy(result, &value, sizeof value); }

}  // namespace

void DATA_FloatFunction(void* result, const void* const* arguments) {
  std::string name = static_cast<const char*>(arguments[0]);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const CommandEntry* format = FindFloatFormat(EMU_FloatFormatTable, name);
  // An unknown format name is reported even when the expression is merely checked. The code below
  // dereferences format, so it relies on this call not returning.
  if (!format) PAR_FunctionError("##EMU_WRONGREG");
  // Zero goes in before the test, so a pass that does not execute gets a defined result without
  // reading the target.
  SetFloatResult(result, SoftFloat{});
  if (!CBF_Executing()) return;
  ParAddress p;
  PAR_ReadAdr(arguments[1], p);
  AddressValue a{static_cast<std::uint32_t>(p.offset), p.access};
  EMU_NoOp(&a);
  EMU_ResolveDataAccess(&a);
  const auto code = static_cast<std::uint32_t>(format->value);
  // The number's bytes in host order are its image: the extended formats
  // are read whole and converted exactly.
  const int width = std::clamp(HLL_FormatWidth(code), 1, kNumImageMax);
  // The width used for the read is clamped to 1..kNumImageMax, which keeps it inside this buffer;
  // the bytes the read does not fill stay zero for the conversion.
  std::uint8_t image[kNumImageMax] = {};
  if (EMU_ReadHostOrder(&a, image, width) != 1) PAR_FunctionError(EMU_PendingKey());
  SetFloatResult(result, HLL_ConvertNumber(code, image));
}

// ---- STOre DEFAULT and ALL -------------------------------------------------------------------

void EMU_SetStoreWriter(EmuStoreItem item, EmuStoreWriter writer) {
  // Replaces the earlier writer of the item, and null takes the item out of the store. The item is
  // not range checked: it must lie below EmuStoreItem::Count.
  g_value.writers[static_cast<std::size_t>(item)] = writer;
}

namespace {
void RunWriters(EmuStoreItem first, EmuStoreItem last) {
  // Both ends are included and the items run in the order of the enumeration, so a new
  // EmuStoreItem placed between two bounds joins that store command without further code.
  for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) {
    if (EmuStoreWriter w = g_value.writers[static_cast<std::size_t>(i)]) w(0);
  }
}
}  // namespace

int EMU_StoreDefault(std::uintptr_t) {
  RunWriters(EmuStoreItem::Vco, EmuStoreItem::Registers);
  return 1;
}

int EMU_StoreAnalyzers(std::uintptr_t) {
  RunWriters(EmuStoreItem::Port, EmuStoreItem::Pod);
  return 1;
}

int EMU_StoreAll(std::uintptr_t) {
  EMU_StoreDefault(0);
  RunWriters(EmuStoreItem::Break, EmuStoreItem::Windows);
  return 1;
}

EmuStoreWriter EMU_StoreWriter(EmuStoreItem item) { return g_value.writers[static_cast<std::size_t>(item)]; }

// ---- The selection ---------------------------------------------------------------------------

SelectedAddress& EMU_Selection() { return g_value.selection; }

void EMU_SelectAddress(const AddressValue& address, int window) {
  SelectedAddress& s = g_value.selection;
  s.state = kSelSingle;
  s.address = address;
  // A single address is also kept as a range of length one, so code that reads the range fields
  // finds valid values in either state.
  s.rangeStart = s.rangeEnd = address;
  s.list.clear();
  s.window = window;
  s.last = address;
  s.lastValid = true;
}

void EMU_SelectRange(const AddressValue& start, const AddressValue& end, int window) {
  SelectedAddress& s = g_value.selection;
  s.state = kSelRange;
  // The start doubles as the selected address; commands and menus that work on a single address
  // use it for a range.
  s.address = start;
  s.rangeStart = start;
  s.rangeEnd = end;
  s.list.clear();
  s.window = window;
  s.last = start;
  s.lastValid = true;
}

void EMU_ClearSelection() {
  SelectedAddress& s = g_value.selection;
  // The last address and its valid flag are kept, so they outlive the selection.
  s.state = kSelNone;
  s.list.clear();
  s.window = -1;
}

// ---- Breakpoint kinds ----------------------------------------------------------------------------

namespace {

// The position in kKinds is the kind number. Entries with neither marks nor type are unused
// numbers, or kinds such as Hll and Spot that EMU_HasBreakpointKind tests on its own.
struct BreakpointKind {
  std::uint32_t marks;  // mark bits, or 0 with a type
  int type;             // the 4-bit type field (bits 24-27), 0 none
  const char* option;
};
constexpr BreakpointKind kKinds[kBpKinds] = {
    {0x1, 0, " /P"},      {0, 0, " /H"},      {0, 0, " /S"},      {0x8, 0, " /R"},    {0x10, 0, " /W"},
    {0x20, 0, " /A"},     {0x40, 0, " /B"},   {0x80, 0, " /C"},   {0x100, 0, " /D"},  {0x200, 0, " /E"},
    {0, 0, ""},           {0, 0, ""},         {0, 0, ""},         {0, 0, ""},         {0, 0, ""},
    {0x18, 0, " /R /W"},  {0, 2, " /WATCH"},  {0, 3, " /TE"},     {0, 4, " /TD"},     {0, 5, " /TON"},
    {0, 6, " /TOFF"},     {0, 7, " /TT"},     {0, 8, " /BT"},     {0, 9, " /BC"},     {0x4000, 0, " /PP"},
    {0x8000, 0, " /PF"},
};
enum Kind : int {
  kProgram = 0, kHll = 1, kSpot = 2, kRead = 3, kWrite = 4, kAlpha = 5, kBeta = 6, kCharly = 7, kDelta = 8,
  kEcho = 9, kReadWrite = 15, kWatch = 16, kTraceEnable = 17, kTraceData = 18, kTraceOn = 19, kTraceOff = 20,
  kTraceTrigger = 21, kBusTrigger = 22, kBusCount = 23, kProgramPass = 24, kProgramFail = 25
};

// Chooses between two layouts of the marks: with the flag Spot is mark bit 0x4, without it Spot is
// value 1 of the type field.
bool Mode400() { return (EMU_ModeFlags() & 0x400) != 0; }

}  // namespace

const char* EMU_BreakpointKindOption(int kind) {
  return kind >= 0 && kind < kBpKinds ? kKinds[kind].option : "";
}

bool EMU_HasBreakpointKind(int kind, std::uint32_t marks, std::string* out, bool programMenu) {
  if (kind < 0 || kind >= kBpKinds) return false;
  const BreakpointKind& k = kKinds[kind];
  // Marks of 0x02000000 give type 2, which is the WATCH row of kKinds.
  const int type = static_cast<int>((marks >> 24) & 0xF);
  bool set;
  switch (kind) {
    // The program mark also accompanies other kinds. 0xF00C000 covers the type field and the pass
    // and fail bits, so a plain program breakpoint is one with none of them set.
    case kProgram: set = (marks & 0x1) && !(marks & 0xF00C000u); break;
    case kHll: set = Mode400() && (marks & 0x2); break;
    case kSpot: set = Mode400() ? (marks & 0x4) != 0 : type == 1; break;
    // Read and Write match when the other bit is clear: marks of 0x18 are neither of the two but
    // ReadWrite, which the default case finds.
    case kRead: set = (marks & 0x18) == 0x8; break;
    case kWrite: set = (marks & 0x18) == 0x10; break;
    default:
      set = k.type != 0 ? type == k.type : (k.marks != 0 && (marks & k.marks) == k.marks);
      break;
  }
  // The option text is filled in whether or not the kind is set, since callers need it to set a
  // breakpoint as well. WATCH, for example, becomes " /WATCH /P" in the program menu and " /WATCH
  // /RW" elsewhere.
  if (out) {
    *out = k.option;
    if ((kind == kSpot || (kind >= kWatch && kind <= kBusCount)) && !Mode400())
      *out += programMenu ? " /P" : " /RW";
  }
  return set;
}

// ---- Selection commands ---------------------------------------------------------------------------

int EMU_ExecSelectionCommand(const char* command, const char* suffix) {
  const SelectedAddress& s = g_value.selection;
  if (s.state == kSelNone) return 0;
  // Going till a source line of several locations stops at whichever comes
  // first: a temporary breakpoint on each, then Go.  Every other command
  // (a breakpoint toggle among them) acts on the selected address, the one
  // where the line's breakpoint goes.
  const bool go = command[0] == 'G' || command[0] == 'g';
  std::vector<AddressValue> targets;
  if (go && s.state == kSelList && !s.list.empty()) {
    targets = s.list;
  } else {
    targets.push_back(s.address);
  }
  std::string verb = command;
  // With two or more locations the verb "G " becomes "B ", so the loop only places breakpoints.
  // The single Go follows after the loop; running earlier could pass locations that have no
  // breakpoint yet.
  const bool several = targets.size() > 1;
  if (several) verb[0] = 'B';
  int result = 0;
  for (const AddressValue& a : targets) {
    char text[128];
    const int n = s.state == kSelRange ? EMU_FormatSelectionText(text, s.rangeStart, s.rangeEnd, true)
                                       : EMU_FormatSelectionText(text, a, a, false);
    std::string line = verb;
    line.append(text, static_cast<std::size_t>(n));
    line += suffix ? suffix : "";
    // The result of the last command is the one returned, so an earlier failure in the loop does
    // not show.
    result = WIN_ExecWindowCommand(line.c_str());
  }
  if (several) result = WIN_ExecWindowCommand("G");
  return result;
}

namespace {

AddressValue ProgramSelection() {
  // Works on a copy: the selection keeps the access class it was chosen with, which the menus test
  // later.
  AddressValue a = g_value.selection.address;
  EMU_ResolveProgramAccess(&a);
  return a;
}

bool IsProgramAddress(AccessWord w) {
  return (w & 0x30000000u) == 0x10000000u || (w >> 16) == 0x000Bu;
}

}  // namespace

int EMU_PopupBreakpointEntry(std::uintptr_t value) {
  WIN_ClearInputFocus();
  if (g_value.selection.state == kSelNone) return 0;
  // The low byte is the kind, 0x100 asks for a go-till and 0x200 turns that into going back: 0x304
  // is go back till Write (kind 4).
  const int kind = static_cast<int>(value & 0xFF);
  std::string option;
  if (value & 0x100) {
    // Marks of 0 will do here because the result is ignored; the call is made for the option text.
    EMU_HasBreakpointKind(kind, 0, &option, IsProgramAddress(g_value.selection.address.access));
    return EMU_ExecSelectionCommand((value & 0x200) ? "G.B " : "G ", option.c_str());
  }
  const AddressValue a = ProgramSelection();
  std::uint32_t marks = 0;
  std::uint32_t disabled = 0;
  EMU_GetBreakpointMarksAt(&a, &marks, &disabled);
  // The entry is a toggle: a kind already set at the address is deleted, otherwise it is set.
  const bool set = EMU_HasBreakpointKind(kind, marks, &option, IsProgramAddress(g_value.selection.address.access));
  return EMU_ExecSelectionCommand(set ? "B.D " : "B.S ", option.c_str());
}

int EMU_SelectionBreakpointCommand(int column) {
  if (g_value.selection.state == kSelNone || column < 0 || column > 9) return 0;
  int kind;
  if (Mode400()) {
    if (column < 2) return 0;
    // Column 2 gives kind 7 (Charly) and column 9 kind 0 (Program); the two leftmost columns have
    // no kind in this mode.
    kind = 9 - column;  // Charly ... Program in the "wrCBAWRSHP" order
  } else {
    static constexpr int kByColumn[10] = {kEcho, kDelta, kCharly, kBeta, kAlpha, -1, -1, kWrite, kRead, kProgram};
    kind = kByColumn[column];
    if (kind < 0) return 0;
  }
  const AddressValue a = ProgramSelection();
  std::uint32_t marks = 0;
  std::uint32_t disabled = 0;
  EMU_GetBreakpointMarksAt(&a, &marks, &disabled);
  const char* verb = "B.S ";
  // A click deletes an enabled breakpoint, enables a disabled one and sets a new one where there
  // is neither. The enabled marks are tested first, so they win when both words hold the kind.
  if (EMU_HasBreakpointKind(kind, marks, nullptr)) {
    verb = "B.D ";
  } else if (EMU_HasBreakpointKind(kind, disabled, nullptr)) {
    verb = "B.EN ";
  }
  return EMU_ExecSelectionCommand(verb, kKinds[kind].option);
}

bool EMU_BuildEditCommand(std::string& out, const char* file, std::uint32_t line) {
  out.clear();
  std::string quoted = "\"";
  for (const char* p = file; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // A control character would end or change the command line.
    if (c < 0x20 || c == 0x7F) return false;
    // A quote inside the name is doubled so that it does not end the string: a"b is written as
    // "a""b". On a refused name out stays empty, as it was cleared at the start.
    if (c == '"') quoted += '"';
    quoted += static_cast<char>(c);
  }
  quoted += '"';
  char number[16];
  const int n = FMT_Dec(number, line);
  out = "EDIT " + quoted + " " + std::string(number, static_cast<std::size_t>(n)) + ".";
  return true;
}

// ---- Menu tables ---------------------------------------------------------------------------------------

namespace {

int MenuCommand(const char* command, const char* suffix) {
  WIN_ClearInputFocus();
  if (g_value.selection.state == kSelNone) return 0;
  return EMU_ExecSelectionCommand(command, suffix);
}

bool TargetRunning() { return EMU_System().runState != 0; }
bool RegistersValid() { return EMU_RegisterImage().validity[64] != kRegUnknown; }

int GoBackTill(std::uintptr_t) { return MenuCommand("G.B ", ""); }
// A running target cannot be started again, so a breakpoint is set at the address instead; a
// stopped one is started with the address as its goal.
int GoTill(std::uintptr_t) { return MenuCommand(TargetRunning() ? "B " : "G ", ""); }
int BreakpointDialog(std::uintptr_t) { return MenuCommand("Break.Set ", " /DIALOG"); }
int SetPcHere(std::uintptr_t) { return MenuCommand("R.S PP ", ""); }
int ViewInfo(std::uintptr_t) { return MenuCommand("Y.INFO ", ""); }

int ToggleBookmark(std::uintptr_t) {
  WIN_ClearInputFocus();
  const SelectedAddress& s = g_value.selection;
  if (s.state == kSelNone) return 0;
  char text[64];
  const AddressValue& a = s.state == kSelRange ? s.rangeStart : s.address;
  const int n = EMU_FormatAddress(text, &a);
  return WIN_ExecWindowCommand(("BM.T , " + std::string(text, static_cast<std::size_t>(n))).c_str());
}

int EditSource(std::uintptr_t) {
  WIN_ClearInputFocus();
  // The file and line of the address come from the symbol database; without
  // line records the entry stays disabled and nothing is run here.
  return 0;
}

// Display memory: value 0 List, 1 View, 2 Dump; +4 indirect.
int DisplayMemory(std::uintptr_t value) {
  static constexpr const char* kCommands[3] = {"Data.List ", "Data.View ", "Data.dump "};
  // The lower two bits must be 0, 1 or 2, as the table has three entries; the menus pass 0 to 2
  // and 4 to 6.
  const char* command = kCommands[value & 3];
  const char* suffix = (value & 3) == 2 ? " /DIALOG" : "";
  if (!(value & 4)) return MenuCommand(command, suffix);
  WIN_ClearInputFocus();
  const SelectedAddress& s = g_value.selection;
  if (s.state == kSelNone) return 0;
  char text[64];
  const int n = EMU_FormatAddress(text, &s.address);
  // Value 6 builds "Data.dump d.l(", the address and ") /DIALOG": the dump opens at the address
  // stored in the selected memory, not at the selection itself.
  std::string line = command;
  if (!RegistersValid()) line += "e:";
  line += "d.l(";  // the target's pointers are 4 bytes wide
  line.append(text, static_cast<std::size_t>(n));
  line += ")";
  line += suffix;
  return WIN_ExecWindowCommand(line.c_str());
}

int RegisterIndirect(std::uintptr_t value) {
  static constexpr const char* kCommands[3] = {"Data.List ", "Data.View ", "Data.dump "};
  WIN_ClearInputFocus();
  const SelectedAddress& s = g_value.selection;
  // The register menu depends on the register name alone and does not look at the state of the
  // address selection.
  if (s.registerName.empty()) return 0;
  std::string line = kCommands[value & 3];
  if (!RegistersValid()) line += "e:";
  line += "r(" + s.registerName + ")";
  if ((value & 3) == 2) line += " /DIALOG";
  return WIN_ExecWindowCommand(line.c_str());
}

int RegisterViewInfo(std::uintptr_t) {
  WIN_ClearInputFocus();
  // The local variable held in the register comes from the symbol database;
  // without it the entry stays disabled.
  return 0;
}

#define ITEM(label, value, handler) {kPopupItem, nullptr, nullptr, label, value, handler, nullptr}
#define SEPARATOR {kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
#define BP(label, kind) ITEM(label, kind, &EMU_PopupBreakpointEntry)

// EMU_SetupPopupEntries recognises the program menu by the address of this table, so a copy of it
// would be treated as a data menu. The rows are writable because their check and disable flags are
// rewritten on each build.
CommandEntry g_programKinds[] = {
    BP("&Program", kProgram), BP("ProgramPass", kProgramPass), BP("ProgramFail", kProgramFail), SEPARATOR,
    BP("&Spot", kSpot), SEPARATOR,
    BP("&Alpha", kAlpha), BP("&Beta", kBeta), BP("&Charly", kCharly), BP("&Delta", kDelta), BP("&Echo", kEcho),
    SEPARATOR,
    BP("WATCH", kWatch), BP("TraceEnable", kTraceEnable), BP("TraceON", kTraceOn), BP("TraceOFF", kTraceOff),
    BP("TraceTrigger", kTraceTrigger), BP("BusTrigger", kBusTrigger), BP("BusCount", kBusCount), kEnd,
};
CommandEntry g_dataKinds[] = {
    BP("ReadWrite", kReadWrite), BP("&Read", kRead), BP("&Write", kWrite), SEPARATOR, BP("&Spot", kSpot), SEPARATOR,
    BP("&Alpha", kAlpha), BP("&Beta", kBeta), BP("&Charly", kCharly), BP("&Delta", kDelta), BP("&Echo", kEcho),
    SEPARATOR,
    BP("WATCH", kWatch), BP("TraceEnable", kTraceEnable), BP("TraceData", kTraceData), BP("TraceON", kTraceOn),
    BP("TraceOFF", kTraceOff), BP("TraceTrigger", kTraceTrigger), BP("BusTrigger", kBusTrigger),
    BP("BusCount", kBusCount), kEnd,
};
CommandEntry g_mixedKinds[] = {
    BP("&Program", kProgram), SEPARATOR, BP("&Spot", kSpot), SEPARATOR, BP("ReadWrite", kReadWrite),
    BP("&Read", kRead), BP("&Write", kWrite), SEPARATOR, BP("&Alpha", kAlpha), BP("&Beta", kBeta),
    BP("&Charly", kCharly), BP("&Delta", kDelta), BP("&Echo", kEcho), kEnd,
};
// The values are the kind plus 0x100, written out as numbers: 0x10F is ReadWrite (15). They have
// to follow a change in the Kind enumeration by hand.
CommandEntry g_goTillData[] = {BP("ReadWrite", 0x10F), BP("&Read", 0x103), BP("&Write", 0x104), kEnd};
CommandEntry g_goBackTillData[] = {BP("ReadWrite", 0x30F), BP("&Read", 0x303), BP("&Write", 0x304), kEnd};
CommandEntry g_goTillMixed[] = {BP("&Program", 0x100), SEPARATOR, BP("ReadWrite", 0x10F), BP("&Read", 0x103),
                                BP("&Write", 0x104), kEnd};
CommandEntry g_goBackTillMixed[] = {BP("&Program", 0x300), SEPARATOR, BP("ReadWrite", 0x30F),
                                    BP("&Read", 0x303), BP("&Write", 0x304), kEnd};
CommandEntry g_displayMenu[] = {
    ITEM("[:list]&List", 0, &DisplayMemory), ITEM("[:view]&View Detailed", 1, &DisplayMemory),
    ITEM("[:dump]&Dump", 2, &DisplayMemory), SEPARATOR,
    ITEM("[:ilist]Indirect List", 4, &DisplayMemory), ITEM("[:iview]Indirect View", 5, &DisplayMemory),
    ITEM("[:idump]&Indirect Dump", 6, &DisplayMemory), kEnd,
};

std::uintptr_t Sub(CommandEntry* table) { return CBF_TableValue(table); }

void SetRow(CommandEntry& row, std::uint32_t kind, std::uintptr_t value, CommandHandler handler) {
  // Only the kind bits are replaced; the disabled and hidden flags of the row survive the change
  // between a plain item and a submenu.
  row.flags = (row.flags & ~kCmdKindMask) | kind;
  row.value = value;
  row.handler = handler;
}

void SetFlag(CommandEntry& row, std::uint32_t flag, bool on) {
  if (on) {
    row.flags |= flag;
  } else {
    row.flags &= ~flag;
  }
}

bool OnchipSupport() { return (EMU_ModeFlags() & (0x40 | 0x400)) != 0; }

}  // namespace

// The kAm constants index these rows, so the order is fixed. Go Till stands twice:
// EMU_BuildAddressPopupMenu shows either the first one together with Go Back Till or the second
// one alone. The two submenu rows have no table until that function has run.
CommandEntry EMU_AddressPopupMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Address", 0, nullptr, nullptr},
    ITEM("[:gobacktillc]Go Back Till", 0, &GoBackTill),
    ITEM("[:gotillc]Go &Till", 0, &GoTill),
    ITEM("[:gotill]Go &Till", 0, &GoTill),
    ITEM("[:breaknew]Breakpoint...", 0, &BreakpointDialog),
    {kPopupSub, nullptr, nullptr, "[:break]&Breakpoints", 0, nullptr, nullptr},
    {kPopupSub, nullptr, nullptr, "[:listordump]Display &Memory", 0, nullptr, nullptr},
    ITEM("[:bookmark]Toggle Bookmark", 0, &ToggleBookmark),
    ITEM("[:here]Set PC &Here", 0, &SetPcHere),
    ITEM("[:edit]&Edit Source", 0, &EditSource),
    ITEM("[:symbols]View &Info", 0, &ViewInfo),
    kEnd,
};

CommandEntry EMU_RegisterPopupMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Register", 0, nullptr, nullptr},
    ITEM("[:ilist]Indirect List", 0, &RegisterIndirect),
    ITEM("[:iview]Indirect View", 1, &RegisterIndirect),
    ITEM("[:idump]&Indirect Dump", 2, &RegisterIndirect),
    SEPARATOR,
    {kPopupItem | kPopupDisabled, nullptr, nullptr, "[:symbols]View &Info", 0, &RegisterViewInfo, nullptr},
    kEnd,
};

#undef ITEM
#undef SEPARATOR
#undef BP

void EMU_SetupPopupEntries(std::uint32_t marks, CommandEntry* breakpointEntries, CommandEntry* goTillEntries,
                           CommandEntry* breakpointsRow, CommandEntry* goTillRow) {
  const bool onchip = OnchipSupport();
  // The on-chip capability word and the pass/fail breakpoints of the
  // processor layer: none in this build.
  const std::uint32_t capability = 0;
  const bool passFail = false;
  const bool programMenu = breakpointEntries == g_programKinds;
  bool anyEnabled = false;
  for (CommandEntry* row = breakpointEntries; row && row->flags != 0; ++row) {
    if (CBF_Kind(*row) != kPopupItem) continue;
    const int kind = static_cast<int>(row->value & 0xFF);
    // The tables keep their flags from one opening to the next, so each entry first goes back to
    // unchecked and disabled. A kind that is set can end up checked and still disabled.
    row->flags &= ~kPopupChecked;
    row->flags |= kPopupDisabled;
    if (EMU_HasBreakpointKind(kind, marks, nullptr, programMenu)) row->flags |= kPopupChecked;
    bool enable = false;
    switch (kind) {
      case kProgram: case kHll: enable = true; break;
      case kSpot: enable = programMenu || onchip; break;
      case kRead: case kWrite: case kAlpha: case kBeta: case kCharly: case kDelta: case kEcho: case kReadWrite:
        enable = onchip;
        break;
      case kWatch: enable = (capability & 0x2000000u) != 0; break;
      case kTraceEnable: enable = (capability & 0x4000000u) != 0; break;
      case kTraceData: enable = (capability & 0x8000000u) != 0; break;
      case kTraceOn: enable = (capability & 0x10000000u) != 0; break;
      case kTraceOff: enable = (capability & 0x20000000u) != 0; break;
      case kTraceTrigger: enable = (capability & 0x40000000u) != 0; break;
      case kBusTrigger: enable = (capability & 0x4000u) != 0; break;
      case kBusCount: enable = (capability & 0x8000u) != 0; break;
      case kProgramPass: case kProgramFail: enable = passFail; break;
      default: break;
    }
    if (enable) {
      row->flags &= ~kPopupDisabled;
      anyEnabled = true;
    }
  }
  bool anyGoTill = false;
  for (CommandEntry* row = goTillEntries; row && row->flags != 0; ++row) {
    if (CBF_Kind(*row) != kPopupItem) continue;
    const int kind = static_cast<int>(row->value & 0xFF);
    // Program, Hll and Spot (kinds 0 to 2) need no on-chip support here; going till a read or
    // write does.
    const bool enable = kind <= kSpot || onchip;
    SetFlag(*row, kPopupDisabled, !enable);
    anyGoTill = anyGoTill || enable;
  }
  if (breakpointsRow) {
    SetFlag(*breakpointsRow, kPopupDisabled, !(anyEnabled && g_value.selection.state != kSelNone));
    // The mask drops the Hll bit 0x2 among others, so in this mode marks of 0x2 alone leave the
    // Breakpoints row unchecked.
    const std::uint32_t any = Mode400() ? (marks & 0xFF00FDu) : marks;
    SetFlag(*breakpointsRow, kPopupChecked, any != 0);
  }
  // For a program address there is no go-till table, and the plain Go Till item keeps the state
  // the caller gave it.
  if (goTillRow && goTillEntries) SetFlag(*goTillRow, kPopupDisabled, !anyGoTill);
}

std::uint32_t EMU_BuildAddressPopupMenu() {
  CommandEntry* m = EMU_AddressPopupMenu;
  if (g_value.selection.state == kSelNone) {
    // Rows from kAmGoBackTill on are disabled and nothing else is touched, so title and submenus
    // may still be those of an earlier selection.
    for (int r = kAmGoBackTill; r < kAmRows; ++r) m[r].flags |= kPopupDisabled;
    return 0;
  }
  // Starts from a menu with these rows enabled and visible; the steps below only take away, which
  // is why this has to come first.
  for (int r = kAmGoBackTill; r < kAmRows; ++r) m[r].flags &= ~(kPopupDisabled | kPopupHidden);
  const AddressValue a = ProgramSelection();
  std::uint32_t marks = 0;
  std::uint32_t disabled = 0;
  EMU_GetBreakpointMarksAt(&a, &marks, &disabled);
  if (Mode400()) marks &= 0xFF00FFu;
  const bool range = g_value.selection.state == kSelRange;
  // A range names no single place for the program counter or the symbol information.
  SetFlag(m[kAmSetPc], kPopupDisabled, range);
  SetFlag(m[kAmViewInfo], kPopupDisabled, range);
  // Edit Source needs the source line of the address (symbol database).
  SetFlag(m[kAmEditSource], kPopupDisabled, true);
  m[kAmDisplay].value = Sub(g_displayMenu);

  // The class comes from the selection itself and not from the copy resolved for program access,
  // which was needed to look up the marks.
  const AccessWord w = g_value.selection.address.access;
  CommandEntry* kinds;
  CommandEntry* goTill = nullptr;
  if (IsProgramAddress(w)) {
    m[kAmTitle].label = "Program Address";
    // The rows are set back to plain items explicitly, since an earlier data address may have
    // turned them into submenus.
    SetRow(m[kAmGoBackTill], kPopupItem, 0, &GoBackTill);
    SetRow(m[kAmGoTill], kPopupItem, 0, &GoTill);
    SetRow(m[kAmGoTill2], kPopupItem, 0, &GoTill);
    kinds = g_programKinds;
  } else if ((w & 0x30000000u) == 0x20000000u) {
    m[kAmTitle].label = "Data Address";
    SetRow(m[kAmGoBackTill], kPopupSub, Sub(g_goBackTillData), nullptr);
    SetRow(m[kAmGoTill], kPopupSub, Sub(g_goTillData), nullptr);
    SetRow(m[kAmGoTill2], kPopupSub, Sub(g_goTillData), nullptr);
    kinds = g_dataKinds;
    goTill = g_goTillData;
  } else {
    m[kAmTitle].label = "Address";
    SetRow(m[kAmGoBackTill], kPopupSub, Sub(g_goBackTillMixed), nullptr);
    SetRow(m[kAmGoTill], kPopupSub, Sub(g_goTillMixed), nullptr);
    SetRow(m[kAmGoTill2], kPopupSub, Sub(g_goTillMixed), nullptr);
    kinds = g_mixedKinds;
    goTill = g_goTillMixed;
  }
  m[kAmBreakpoints].value = Sub(kinds);
  EMU_SetupPopupEntries(marks, kinds, goTill, &m[kAmBreakpoints], &m[kAmGoTill2]);
  // Has to follow EMU_SetupPopupEntries, which sets the disabled flag of the Breakpoints row
  // itself and would undo the one set here.
  if (EMU_Trace().ctsOwnsRunControl()) {
    SetFlag(m[kAmGoTill2], kPopupHidden, true);
    SetFlag(m[kAmBreakpointDialog], kPopupDisabled, true);
    SetFlag(m[kAmBreakpoints], kPopupDisabled, true);
    SetFlag(m[kAmSetPc], kPopupDisabled, true);
  } else {
    SetFlag(m[kAmGoBackTill], kPopupHidden, true);
    SetFlag(m[kAmGoTill], kPopupHidden, true);
  }
  return marks;
}

// ---- Address texts and fields ------------------------------------------------------------------------

int EMU_FormatSelectionText(char* buffer, const AddressValue& start, const AddressValue& end, bool range) {
  // Source references need the line records of the symbol database; the
  // plain address forms stand for them.
  if (range) return EMU_FormatAddressRange(buffer, &start, &end);
  return EMU_FormatAddress(buffer, &start);
}

void EMU_PrintAddress(const AddressValue& address) {
  char text[32];
  const int n = EMU_FormatAddressField(text, address);
  WIN_PutText(text, n);
}

void EMU_PrintAddressRange(const AddressValue& start, const AddressValue& end) {
  char text[48];
  const int n = EMU_FormatAddressRangeField(text, start, end);
  WIN_PutText(text, n);
}

int EMU_FormatHex32(char* buffer, std::uint32_t value) {
  char field[32];
  // A dummy address is formatted to learn the width of an address column, and the 8 digits are
  // right-aligned in it: a width of 12 puts 4 blanks in front. The width must be at least 8, and
  // the buffer must hold the whole field.
  const int width = EMU_FormatAddressField(field, AddressValue{0, 0});
  const int blanks = width - 8;
  std::memset(buffer, ' ', static_cast<std::size_t>(blanks));
  FMT_Hex32(buffer + blanks, value);
  return width;
}

void EMU_ShowHex32(std::uint32_t value) {
  char text[32];
  const int n = EMU_FormatHex32(text, value);
  WIN_PutText(text, n);
}
