// Display formats of the variable views: the option words, the default
// format and the other SETUP.Var settings, the per-line arrays and the
// change tracking.
#include "views/varformat.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "hll/hllexpr.h"
#include "hll/hllformat.h"
#include "hll/hllmember.h"
#include "symbols/symlife.h"

namespace {

// The option bytes are laid out in the order of their numbers.
static_assert(offsetof(VarFormatOptions, plainRadix) == kVarOptPlainRadix);
// VAR_OptionByte uses an option number as a byte offset into the record, so a field and its number
// have to move together.
static_assert(offsetof(VarFormatOptions, decimal) == kVarOptDecimal);
static_assert(offsetof(VarFormatOptions, ascii) == kVarOptAscii);
static_assert(offsetof(VarFormatOptions, tree) == kVarOptTree);
static_assert(offsetof(VarFormatOptions, open) == kVarOptOpen);
static_assert(offsetof(VarFormatOptions, recursive) == kVarOptRecursive);
static_assert(offsetof(VarFormatOptions, type) == kVarOptType);
static_assert(offsetof(VarFormatOptions, spaces) == kVarOptSpaces);
static_assert(offsetof(VarFormatOptions, e) == kVarOptE);
static_assert(offsetof(VarFormatOptions, spotlight) == kVarOptSpotlight);

// Built by a function because both the start values of the globals and the reset need it. compact
// goes with tree, as VAR_NormalizeFormat demands.
VarFormat StandardFormat() {
  VarFormat f;
  f.plainRadix = 1;
  f.scaled = 1;
  f.compact = 1;
  f.tree = 1;
  f.name = 1;
  f.inherited = 1;
  return f;
}

// The default with most details on, one level open and one pointer level
// followed.
VarFormat AllFormatOf(const VarFormat& defaults) {
  // Options not named below, such as binary and dump, keep the value of the default. plainRadix is
  // not adapted here; VAR_ParseFormatOptions does that through VAR_NormalizeFormat.
  VarFormat all = defaults;
  // Copying a record shares its per-line arrays, and this template must not hold on to those of
  // another record.
  all.lines.reset();
  all.type = 1;
  all.decimal = 1;
  all.hex = 1;
  all.ascii = 1;
  all.string = 1;
  all.symbol = 1;
  all.index = 1;
  all.name = 1;
  all.scaled = 1;
  all.inherited = 1;
  all.methods = 1;
  all.compact = 1;
  all.open = 1;
  all.recursive = 1;
  return all;
}

// State of this module outside the format records. FormatReset replaces it as a whole, so a new
// member needs a usable default value.
struct FormatState {
  // With no range set, VAR_IsPointerValid accepts each pointer.
  VarPointerRanges pointerRanges;
  AddressValue callReturn;
  // Taken from the default format at the last VAR_BuildAllFormat.
  int spotLightDefault = 0;
  // Not owned: a window that destroys its record must see to it that this pointer is no longer
  // used.
  VarFormat* window = nullptr;  // the record whose copy is VAR_CurrentFormat
  VarTrackPosition track;
};
FormatState g_fmt;

// The default format is reset last, since VAR_BuildAllFormat writes spotLightDefault into g_fmt
// and clearing the state afterwards would lose it.
void FormatReset() {
  g_fmt = FormatState{};
  VAR_CurrentFormat = StandardFormat();
  VAR_ResetDefaultFormat();
}
KvnResetRegistration g_formatReset(FormatReset);

// ---- Option words -------------------------------------------------------------------------------

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Values of the sub-keyword rows.
constexpr std::uintptr_t kTreeOpen = 0x100;

CommandEntry g_onOffWords[] = {
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    kEnd,
};

// The value column is the level stored in the option byte: ON means 1, and ALL means 5, the same
// as the highest number.
CommandEntry g_levelWords[] = {
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdKeyword, "1", nullptr, "    1    ", 1, nullptr, nullptr},
    {kCmdKeyword, "2", nullptr, "    2    ", 2, nullptr, nullptr},
    {kCmdKeyword, "3", nullptr, "    3    ", 3, nullptr, nullptr},
    {kCmdKeyword, "4", nullptr, "    4    ", 4, nullptr, nullptr},
    {kCmdKeyword, "5", nullptr, "    5    ", 5, nullptr, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 5, nullptr, nullptr},
    kEnd,
};

// OPEN carries 0x100, which does not fit into an option byte and so cannot be confused with a
// value to be stored.
CommandEntry g_treeWords[] = {
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdKeyword, "OPEN", nullptr, "  OPEN   ", kTreeOpen, nullptr, nullptr},
    kEnd,
};

// The value word of an option row: the option number and its sub-keyword table.
enum SubWords : std::uintptr_t { kOnOff = 0, kLevel = 1, kTree = 2 };
// Packs two numbers into the one value word of a command row: the option in the low byte, the
// sub-keyword table above it. Option 5 with kTree gives 0x205. An option number must stay below
// 256.
constexpr std::uintptr_t Opt(int option, SubWords words) {
  return static_cast<std::uintptr_t>(option) | (static_cast<std::uintptr_t>(words) << 8);
}

// Reads the table number back from above the low byte. Zero and unknown numbers give the ON/OFF
// words.
CommandEntry* SubTable(std::uintptr_t value) {
  switch (value >> 8) {
    case kLevel: return g_levelWords;
    case kTree: return g_treeWords;
    default: return g_onOffWords;
  }
}

// One option word: its sub-keyword (ON when none follows) sets its byte.
int OptionWord(std::uintptr_t value) {
  // Used when no "." follows, so a bare option word means ON, and for a level option level 1.
  std::uintptr_t word = 1;
  if (CBF_DelimiterCode() == kCbfDelimDot) {
    CBF_Keyword(SubTable(value));
    word = CBF_FoundEntry()->value;
  }
  const int option = static_cast<int>(value & 0xFF);
  // "tree.open" changes two options. The level is raised to 1 only if nothing is open yet, so
  // after "%o.3" it stays 3.
  if (word == kTreeOpen) {
    VAR_CurrentFormat.tree = 1;
    if (VAR_CurrentFormat.open <= 0) VAR_CurrentFormat.open = 1;
  } else {
    VAR_OptionByte(VAR_CurrentFormat, option) = static_cast<std::uint8_t>(word);
  }
  return 1;
}

constexpr std::uintptr_t kWholeAll = 0, kWholeDefault = 1, kWholeStandard = 2;

// Replaces the whole working record, so options earlier on the line are lost and later ones are
// applied on top: "%hex %std" ends without hex, "%std %hex" keeps it.
int WholeRecordWord(std::uintptr_t value) {
  switch (value) {
    case kWholeAll: VAR_CurrentFormat = VAR_AllFormat; break;
    case kWholeDefault: VAR_CurrentFormat = VAR_DefaultFormat; break;
    default: VAR_CurrentFormat = VAR_StandardFormat; break;
  }
  return 1;
}

// Option rows take a sub-keyword after "."; the whole-record words take none.
#define VAR_OPT(s, l, label, option, words) \
  {kCmdCommand, s, l, label, Opt(option, words), &OptionWord, nullptr}

// Handlers run while the words are parsed and change VAR_CurrentFormat at once. The rows without a
// label at the end are further spellings that set the same bytes as OPEN and RECURSIVE.
CommandEntry g_formatWords[] = {
    {kCmdKeyword, nullptr, "ALL", "   all   ", kWholeAll, &WholeRecordWord, nullptr},
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", kWholeDefault, &WholeRecordWord, nullptr},
    {kCmdKeyword, "STD", "STANDARD", "STanDard ", kWholeStandard, &WholeRecordWord, nullptr},
    VAR_OPT("D", "DECIMAL", " Decimal ", kVarOptDecimal, kOnOff),
    VAR_OPT("H", "HEX", "   Hex   ", kVarOptHex, kOnOff),
    VAR_OPT("BIN", "BINARY", " BINary  ", kVarOptBinary, kOnOff),
    VAR_OPT("A", "ASCII", "  Ascii  ", kVarOptAscii, kOnOff),
    VAR_OPT("DUMP", nullptr, "  DUMP   ", kVarOptDump, kOnOff),
    VAR_OPT("SCALED", nullptr, " SCALED  ", kVarOptScaled, kOnOff),
    VAR_OPT("C", "COMPACT", " Compact ", kVarOptCompact, kOnOff),
    VAR_OPT("F", "FIXED", "  Fixed  ", kVarOptFixed, kOnOff),
    VAR_OPT("TREE", nullptr, "  TREE   ", kVarOptTree, kTree),
    VAR_OPT("O", "OPEN", "  Open   ", kVarOptOpen, kLevel),
    VAR_OPT("S", "STRING", " String  ", kVarOptString, kOnOff),
    VAR_OPT("WS", "WIDESTRING", "WideString", kVarOptWideString, kOnOff),
    VAR_OPT("Y", "SYMBOL", " sYmbol  ", kVarOptSymbol, kOnOff),
    VAR_OPT("PDUMP", nullptr, "  PDUMP  ", kVarOptPdump, kOnOff),
    VAR_OPT("R", "RECURSIVE", "Recursive", kVarOptRecursive, kLevel),
    VAR_OPT("I", "INDEX", "  Index  ", kVarOptIndex, kOnOff),
    VAR_OPT("T", "TYPE", "  Type   ", kVarOptType, kOnOff),
    VAR_OPT("L", "LOCATION", "Location ", kVarOptLocation, kOnOff),
    VAR_OPT("N", "NAME", "  Name   ", kVarOptName, kOnOff),
    VAR_OPT("IN", "INHERITED", "INherited", kVarOptInherited, kOnOff),
    VAR_OPT("HI", "HIDDEN", " HIdden  ", kVarOptHidden, kOnOff),
    VAR_OPT("ME", "METHODS", " MEthods ", kVarOptMethods, kOnOff),
    VAR_OPT("SP", "SPACES", " SPaces  ", kVarOptSpaces, kOnOff),
    VAR_OPT("E", nullptr, "    E    ", kVarOptE, kOnOff),
    VAR_OPT("SL", "SPOTLIGHT", "SpotLight", kVarOptSpotlight, kOnOff),
    VAR_OPT("M", "MULTILINE", nullptr, kVarOptOpen, kLevel),
    VAR_OPT("R", "RECURSIV", nullptr, kVarOptRecursive, kLevel),
    kEnd,
};

#undef VAR_OPT

// The argument items of a command that takes format words.
constexpr int kItemFormat = 1, kItemVariable = 2, kItemOptions = 3;
// The kItem constants are row numbers of this table, so rows must not be reordered without them.
// The table's address also serves to recognise the parser level that belongs to these arguments.
CommandEntry g_argumentItems[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOptionsItem, "%", nullptr, " format  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "  <var>  ", kCbfHistoryHll, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
    kEnd,
};

// Changes the shared table in place. The setting lasts until VAR_ParseFormatOptions sets it again
// for its next caller.
void EnableItem(int row, bool on) {
  if (on) {
    g_argumentItems[row].flags &= ~kCmdDisabled;
  } else {
    g_argumentItems[row].flags |= kCmdDisabled;
  }
}

char At(std::size_t offset) {
  const char* text = CBF_ParseText();
  return text[offset];
}

// ---- Per-line arrays ----------------------------------------------------------------------------

// Resizes all arrays of the lines to count entries (new ones zeroed); false
// when the memory is not there (the arrays stay as they were).
bool Resize(VarFormatLines& lines, std::size_t count) {
  // The work is done on copies, and the moves come after the last step that can run out of memory.
  // That is what keeps the three arrays equally long and unchanged on failure.
  try {
    std::vector<std::uint8_t> state = lines.state;
    std::vector<VarLineHistory> history = lines.history;
    std::vector<std::uint32_t> words = lines.words;
    state.resize(count);
    history.resize(count);
    // Without hasWords the words keep the length they had, which VAR_ShiftFormatLines allows for.
    if (lines.hasWords) words.resize(count);
    lines.state = std::move(state);
    lines.history = std::move(history);
    lines.words = std::move(words);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// Grows the working record's arrays to count entries, creating them (and
// giving them to the window's record) when it has none.
bool GrowCurrent(std::size_t count, bool words) {
  VarFormat& current = VAR_CurrentFormat;
  std::shared_ptr<VarFormatLines> lines = current.lines;
  if (!lines) {
    try {
      lines = std::make_shared<VarFormatLines>();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const bool hadWords = lines->hasWords;
  // Resize looks at hasWords, so it is set before the call and taken back if the call fails.
  if (words) lines->hasWords = true;
  // A smaller request never shortens the arrays, so recorded history is not cut off.
  count = std::max(count, lines->state.size());
  if (!Resize(*lines, count)) {
    lines->hasWords = hadWords;
    return false;
  }
  current.lines = lines;
  // VAR_CurrentFormat is a copy. Without this step, arrays created here would be unknown to the
  // window's record and their history lost when that record is used again.
  if (g_fmt.window) g_fmt.window->lines = lines;
  return true;
}

// Compares a value with the one last seen at the same line and column and returns the base
// attribute combined with the colour of the cell's state. Outside the tree format, outside the
// tracked area or without memory it returns the plain base attribute.
std::uint32_t Track(std::uint32_t low, std::uint32_t high, bool compareHigh) {
  const VarTrackPosition& at = g_fmt.track;
  const std::uint32_t base = at.baseAttribute;
  if (!VAR_CurrentFormat.tree) return base;
  if (at.column < 0 || at.column >= kVarTrackColumns || at.line < 0) return base;
  const auto line = static_cast<std::size_t>(at.line);
  // Growing also creates the arrays, so lines can be used without a null test after this line.
  if (line >= VAR_CurrentFormat.lineCount() && !VAR_GrowFormatLines(at.line)) return base;
  VarLineHistory& row = VAR_CurrentFormat.lines->history[line];
  const auto column = static_cast<std::size_t>(at.column);
  std::uint8_t& s = row.state[column];
  std::array<std::uint32_t, 2>& stored = row.value[column];
  // State 0 means nothing was recorded here yet, so the first value is not shown as changed.
  // Example: 7 gives state 1, then 8 gives 5, and further passes with 8 go through 4, 3 and 2 back
  // to 1 while fading is set. Without fading the state stays.
  if (s == 0) {
    s = 1;
  } else if (stored[0] != low || (compareHigh && stored[1] != high)) {
    s = 5;
  } else if (s > 1 && at.fading) {
    --s;
  }
  // The unused high word is stored as 0, so a later 64-bit value in the same cell is compared with
  // a defined number.
  stored = {low, compareHigh ? high : 0};
  return base | VAR_ChangeAttributes[s];
}

// ---- Commands -------------------------------------------------------------------------------------

HllFormatOptions EvaluatorOptions() {
  // Built afresh from the working format at each call, so the evaluator follows the options of the
  // view being formatted.
  HllFormatOptions o;
  o.spaces = VAR_CurrentFormat.spaces != 0;
  o.e = VAR_CurrentFormat.e != 0;
  o.accessMode = VAR_CurrentFormat.open;
  o.callReturn = VAR_CallReturnAddress();
  return o;
}
// The evaluator's access mode and the open level are the same byte: what is set here is also the
// open level that the views read.
void SetEvaluatorAccessMode(std::int8_t mode) { VAR_CurrentFormat.open = mode; }

// SETUP.Var [%option ...]
int CmdSetupVar(std::uintptr_t) {
  // Options are parsed into the working format. Starting from the default means that options not
  // named in the command keep their present default.
  VAR_UseDefaultFormat();
  const int given = VAR_ParseFormatOptions(kVarParseNoVariable);
  CBF_EndOfArgs();
  if (!given) {
    VAR_OpenFormatDialog(VAR_DefaultFormat, nullptr);
    return 1;
  }
  VarFormat parsed = VAR_CurrentFormat;
  // The default is a template for other records, so it must not share per-line arrays with the
  // working one.
  parsed.lines.reset();
  VAR_DefaultFormat = parsed;
  // The "all" format is derived from the default and has to follow each change of it.
  VAR_BuildAllFormat();
  return 1;
}

// SETUP.VarPtr [range ...]
int CmdSetupVarPtr(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddressRange | kAdrEmpty);
  const ParserResult& r = PAR_Result();
  // No range given: the stored ranges stay as they are.
  if (kind != static_cast<int>(kParAddressRange)) {
    CBF_EndOfArgs();
    return 1;
  }
  // Counts addresses, two for each range: 4 words make 2 ranges.
  const int words = r.Count();
  if (words > 2 * kVarPointerRangesMax) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  // Collected in a local record and stored at the end, so an error on the way leaves the old
  // ranges in force.
  VarPointerRanges ranges;
  for (int k = 0; k + 1 < words; k += 2) {
    VarPointerRange& range = ranges.range[static_cast<std::size_t>(ranges.count++)];
    range.start = EMU_ResultAddress(k).offset;
    // The end address belongs to the range, as VAR_IsPointerValid compares with <=.
    range.end = EMU_ResultAddress(k + 1).offset;
  }
  g_fmt.pointerRanges = ranges;
  return 1;
}

// SETUP.VarCall [address]
int CmdSetupVarCall(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  AddressValue address;
  const bool given = kind == static_cast<int>(kParAddress);
  if (given) address = EMU_ResultAddress();
  CBF_EndOfArgs();
  if (given) EMU_ResolveProgramAccess(&address);
  // A command without an address clears the setting.
  g_fmt.callReturn = given ? address : AddressValue{};
  return 1;
}

CommandEntry g_setupRows[] = {
    {kCmdCommand, "V", "VAR", "   Var   ", 0, &CmdSetupVar, "emu:setup.v"},
    {kCmdCommand, "VP", "VARPTR", " VarPtr  ", 0, &CmdSetupVarPtr, "emu:setup.vp"},
    {kCmdCommand, "VC", "VARCALL", " VarCall ", 0, &CmdSetupVarCall, "emu:setup.vc"},
    kEnd,
};

}  // namespace

// The working format that parsing and formatting use. It is a copy of the default or of a window's
// record: changed options do not reach the window by themselves, while the per-line arrays are
// shared.
VarFormat VAR_CurrentFormat = StandardFormat();
VarFormat VAR_DefaultFormat = StandardFormat();
const VarFormat VAR_StandardFormat = StandardFormat();
VarFormat VAR_AllFormat = AllFormatOf(StandardFormat());

std::uint8_t& VAR_OptionByte(VarFormatOptions& options, int option) {
  // An option number out of range is clamped, so the access stays inside the record: -1 reaches
  // the first option, a number too large the last.
  return reinterpret_cast<std::uint8_t*>(&options)[std::clamp(option, 0, kVarOptionCount - 1)];
}

std::uint8_t VAR_OptionByte(const VarFormatOptions& options, int option) {
  return reinterpret_cast<const std::uint8_t*>(&options)[std::clamp(option, 0, kVarOptionCount - 1)];
}

const VarPointerRanges& VAR_PointerRanges() { return g_fmt.pointerRanges; }
const AddressValue& VAR_CallReturnAddress() { return g_fmt.callReturn; }

void VAR_UseDefaultFormat() {
  VAR_CurrentFormat = VAR_DefaultFormat;
  // With no window attached, arrays created later stay with the working record alone.
  g_fmt.window = nullptr;
}

// The record must outlive its use as the current window, because only its address is kept. The
// copy shares the per-line arrays, so tracked changes are remembered in the window. Null detaches
// the window and leaves the working format as it is.
void VAR_UseWindowFormat(VarFormat* windowRecord) {
  g_fmt.window = windowRecord;
  if (windowRecord) VAR_CurrentFormat = *windowRecord;
}

namespace {
VarCompletionFn g_varCompletion = nullptr;
// The argument level, with the completion of variables when it takes one.
void PushArgumentItems(int flags) {
  if ((flags & kVarParseNoVariable) == 0 && g_varCompletion) {
    CBF_PushWithCallback(g_argumentItems, g_varCompletion);
  } else {
    CBF_Push(g_argumentItems);
  }
}

// At the end of the text right behind an argument of these items: that
// argument is still being typed (its level stays the one completed).
bool StillTypingArgument() {
  // At the end of "%hex" the character before the cursor is "x", so the word counts as unfinished;
  // after "%hex " it does not. The test for 0 comes first because the character before the cursor
  // is read below.
  const std::size_t at = CBF_ParseCursor();
  if (at == 0 || CBF_TopLevel().table != g_argumentItems) return false;
  const char before = CBF_ParseText()[at - 1];
  return before != ' ' && before != '\t' && before != ';';
}
}  // namespace

void VAR_SetVarCompletion(VarCompletionFn completion) { g_varCompletion = completion; }

// Returns the length from the expression scanner unchanged. The variable item is accepted here
// only while the argument level is on top and not yet accepted, so one argument is not accepted
// twice.
std::int32_t VAR_ScanVariableArg(char** start) {
  const std::int32_t length = HLL_ScanExpressionArg(start);
  // While the line is previewed the level stays open: the expression at
  // its end is still being typed.
  if (length > 0 && CBF_ExecutionMode() != kCbfPreview && CBF_TopLevel().table == g_argumentItems &&
      !CBF_TopLevel().accepted)
    CBF_Accept(&g_argumentItems[kItemVariable]);
  return length;
}

// Reads "%" words into VAR_CurrentFormat, which the caller must have loaded before. Returns 0 when
// no text follows and leaves the format untouched; otherwise 1, even if the text does not begin
// with "%". CmdSetupVar opens its dialog on 0.
int VAR_ParseFormatOptions(int flags) {
  EnableItem(kItemVariable, (flags & kVarParseNoVariable) == 0);
  EnableItem(kItemOptions, (flags & kVarParseOptions) != 0);
  CBF_SkipBlanks();
  if (CBF_AtEnd() && StillTypingArgument()) return 0;
  PushArgumentItems(flags);
  if (CBF_AtEnd()) return 0;
  while (At(CBF_ParseCursor()) == '%') {
    CBF_Accept(&g_argumentItems[kItemFormat]);
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    if (CBF_AtEnd()) {
      // A "%" being typed: the preview shows what every option gives.
      VAR_CurrentFormat = VAR_AllFormat;
      break;
    }
    // The handler of the word that is found writes the option into the working format.
    CBF_Keyword(g_formatWords);
    if (VAR_CurrentFormat.e) VAR_CurrentFormat.e = 1;
    CBF_SkipBlanks();
    // The level just accepted is used up, so the next argument needs a new one, be it another "%"
    // word or the variable.
    PushArgumentItems(flags);
  }
  // Done after the last word, because the derived options depend on the final set and not on the
  // order in which the words were typed.
  VAR_NormalizeFormat(VAR_CurrentFormat);
  return 1;
}

void VAR_NormalizeFormat(VarFormatOptions& record) {
  // plainRadix is derived, not chosen: it is 1 exactly when decimal, hex, binary and ascii are all
  // off.
  record.plainRadix = (record.decimal | record.hex | record.binary | record.ascii) == 0 ? 1 : 0;
  // spotlight needs tree, and tree needs compact. The order of the two lines lets spotlight alone
  // switch on both, and tree cannot be off while spotlight is on.
  if (record.spotlight) record.tree = 1;
  if (record.tree) record.compact = 1;
}

// Has to be called after each change of VAR_DefaultFormat, since two things are derived from it:
// the "all" format and the stored spotlight default.
void VAR_BuildAllFormat() {
  VAR_AllFormat = AllFormatOf(VAR_DefaultFormat);
  g_fmt.spotLightDefault = VAR_DefaultFormat.spotlight;
}

void VAR_ResetDefaultFormat() {
  VAR_DefaultFormat = VAR_StandardFormat;
  VAR_BuildAllFormat();
}

int VAR_SpotLightDefault() { return g_fmt.spotLightDefault; }

// Appends the option words that bring the default format to the record's settings, for the options
// handled here. Each word ends with a blank, so an expression can be added directly.
void VAR_FormatSpecString(std::string& dst, const VarFormatOptions* record, const char* exprText) {
  bool spaces = false;
  // An expression containing blanks or tabs needs the spaces option whatever the record says, even
  // if there is no record. The flag keeps the word from being written twice.
  if (exprText && std::strpbrk(exprText, " \t")) {
    dst += "%sp ";
    spaces = true;
  }
  if (!record) return;
  const VarFormatOptions& d = VAR_DefaultFormat;
  const VarFormatOptions& r = *record;
  // Writes a word only where record and default differ: on against off gives "%s ", off against on
  // gives "%s.off ".
  const auto onOff = [&](std::uint8_t mine, std::uint8_t theirs, const char* word) {
    if (mine && !theirs) dst += std::string("%") + word + " ";
    if (!mine && theirs) dst += std::string("%") + word + ".off ";
  };
  onOff(r.e, d.e, "e");
  if (r.tree != d.tree && r.tree) dst += "%tree ";
  // Levels 1 to 4 have a word here; for other levels nothing is written.
  if (r.open != d.open) {
    switch (r.open) {
      case 1: dst += "%o "; break;
      case 2: dst += "%o.2 "; break;
      case 3: dst += "%o.3 "; break;
      case 4: dst += "%o.4 "; break;
      default: break;
    }
  }
  if (r.spaces && !d.spaces && !spaces) dst += "%sp ";
  if (r.type) dst += "%t ";
  onOff(r.string, d.string, "s");
  onOff(r.wideString, d.wideString, "ws");
}

void VAR_ApplyFormatOptions(VarFormat& record, const VarFormatOptions& edited, bool openLevelChanged) {
  // Worked on as a copy, because normalising writes to the record and edited belongs to the
  // caller.
  VarFormatOptions options = edited;
  VAR_NormalizeFormat(options);
  record.options() = options;
  // History is kept by line and column. Another open level puts other values on the lines, so old
  // entries would mark changes that did not happen.
  if (openLevelChanged) VAR_FreeFormatLines(record);
}

// Returns 1 if the record had line entries and 0 if not. The working format may still share the
// arrays; they then live on until it lets go of them.
int VAR_FreeFormatLines(VarFormat& record) {
  if (record.lineCount() == 0) {
    record.lines.reset();
    return 0;
  }
  record.lines.reset();
  // Detached so that arrays made later for the working format are not handed to this record again.
  if (g_fmt.window == &record) g_fmt.window = nullptr;
  return 1;
}

int VAR_GrowFormatLines(std::int32_t line) {
  if (line < 0 || line >= kVarTrackLinesMax) return 0;
  const std::size_t count = 2 * static_cast<std::size_t>(line) + 100;
  return GrowCurrent(count, false) ? 1 : 0;
}

// Grows the arrays of the record passed in and leaves the working format alone. An index already
// covered returns 1 at once.
int VAR_GrowWindowFormatLines(VarFormat& record, std::int32_t line) {
  if (line < 0 || line >= kVarTrackLinesMax) return 0;
  if (static_cast<std::uint32_t>(line) < record.lineCount()) return 1;
  std::shared_ptr<VarFormatLines> lines = record.lines;
  try {
    if (!lines) lines = std::make_shared<VarFormatLines>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!Resize(*lines, static_cast<std::size_t>(line) + 150)) return 0;
  // Assigned after the resize succeeded, so a record without arrays does not get an empty set on
  // failure.
  record.lines = lines;
  return 1;
}

int VAR_AddLineWords() {
  if (VAR_CurrentFormat.lines && VAR_CurrentFormat.lines->hasWords) return 1;
  // The line count may be 0; the flag is then set on empty arrays, and the words grow with the
  // other arrays later.
  return GrowCurrent(VAR_CurrentFormat.lineCount(), true) ? 1 : 0;
}

// Moves the entries behind line so that history stays with its values when lines are inserted
// (delta above 0) or removed (below 0). The entry of line itself stays. The arrays are shared, so
// other copies of the record see the move too.
void VAR_ShiftFormatLines(VarFormat& record, std::int32_t line, std::int32_t delta) {
  if (!record.lines || line < 0 || delta == 0) return;
  VarFormatLines& l = *record.lines;
  const std::size_t count = l.state.size();
  const std::size_t from = static_cast<std::size_t>(line) + 1;
  if (from >= count) return;
  const auto shift = [&](auto& array) {
    using T = typename std::decay_t<decltype(array)>::value_type;
    // Skips an array of another length, such as the words when they are not in use, for which the
    // positions below would be out of range.
    if (array.size() != count) return;
    if (delta > 0) {
      const std::size_t n = std::min(static_cast<std::size_t>(delta), count - from);
      // Source and target overlap towards the end, so the copy must run from the back.
      std::move_backward(array.begin() + static_cast<std::ptrdiff_t>(from),
                         array.end() - static_cast<std::ptrdiff_t>(n), array.end());
      std::fill(array.begin() + static_cast<std::ptrdiff_t>(from),
                array.begin() + static_cast<std::ptrdiff_t>(from + n), T{});
    } else {
      // Negated in 64 bits, because the smallest 32-bit value has no positive counterpart. With
      // delta -2, entries 5 to 9 move to 3 to 7 and the last two are cleared.
      const std::size_t n = std::min(static_cast<std::size_t>(-static_cast<std::int64_t>(delta)), count - from);
      std::move(array.begin() + static_cast<std::ptrdiff_t>(from + n), array.end(),
                array.begin() + static_cast<std::ptrdiff_t>(from));
      std::fill(array.end() - static_cast<std::ptrdiff_t>(n), array.end(), T{});
    }
  };
  shift(l.state);
  shift(l.history);
  shift(l.words);
}

// Gives write access: line, column, base attribute and fading have to be set here before a value
// is passed to the VAR_TrackChange functions.
VarTrackPosition& VAR_TrackPosition() { return g_fmt.track; }

std::uint32_t VAR_TrackChange32(std::uint32_t value) { return Track(value, 0, false); }

std::uint32_t VAR_TrackChange64(std::uint32_t low, std::uint32_t high, std::int32_t flag) {
  // A negative flag leaves the cell's history untouched and gives the plain attribute.
  if (flag < 0) return g_fmt.track.baseAttribute;
  return Track(low, high, true);
}

// Both ends of a range are valid: with 0x1000 to 0x1FFF, 0x1FFF passes and 0x2000 does not.
// Without ranges each pointer passes.
int VAR_IsPointerValid(std::uint32_t pointerValue) {
  const VarPointerRanges& r = g_fmt.pointerRanges;
  if (r.count == 0) return 1;
  for (int k = 0; k < r.count; ++k) {
    const VarPointerRange& range = r.range[static_cast<std::size_t>(k)];
    if (range.start <= pointerValue && pointerValue <= range.end) return 1;
  }
  return 0;
}

// Connects this module to the command tables, the evaluator and the symbol database by passing
// tables and function pointers. The SETUP.Var commands are unknown to the command tables before
// this call.
void VAR_InstallFormats() {
  EMU_RegisterSetupRows(g_setupRows);
  HLL_SetFormatSource(&EvaluatorOptions, &SetEvaluatorAccessMode);
  // The default format returns to the standard one with every reset of the
  // symbol database.
  SYM_AddResetHook(&VAR_ResetDefaultFormat);
  // Virtual-base offsets are read only through pointers in the SETUP.VarPtr ranges.
  HLL_SetPointerValidator(&VAR_IsPointerValid);
}
