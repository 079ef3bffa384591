// The command processor: command tables, the parse stack, the argument
// fetchers and command execution.
//
// A command line is parsed with the current device's prompt in front ("B::"
// and the command).  Each word is matched against the table of the current
// parse level; the row found decides what follows.  The same handler runs in
// two modes: in PREVIEW (while the user types, once per keystroke) the parse
// stops quietly where the text ends, so that the command line knows which
// table is expected there; in EXECUTION the handler does its work.
//
// Writing a handler: fetch every argument first, then call CBF_EndOfArgs(),
// and act only after it.  In preview CBF_EndOfArgs (and every fetcher that
// reaches the end of the text) abandons the handler quietly, so code after it
// never runs while a line is only being typed:
//
//   int COM_Radix(std::uintptr_t) {                         // RADIX [Hex|Decimal|Classic]
//     int given = CBF_TryKeyword(g_radixTable);             // fetch: nothing happens yet
//     const CommandEntry* row = given ? CBF_FoundEntry() : nullptr;
//     CBF_EndOfArgs();        // preview ends here; surplus text is "##cbf_nomorearg"
//     if (row) CBF_SetRadixMode(static_cast<std::uint8_t>(row->value));   // act
//     return 1;
//   }
//
// Errors of arguments (CBF_Error and relatives) show their "##cbf_" key at the
// argument's column and return to the innermost parser trap (CBF_TryCall);
// nothing the handler did before is undone, which is why it acts last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct SystemDevice;

// ---- Command tables -------------------------------------------------------------

// The handler of a row, called with the row's value word.
using CommandHandler = int (*)(std::uintptr_t value);

// One row of a command table; a table ends with a row whose flags are 0.
// Rows are mutable: locking and disabling set bits in their flags.
struct CommandEntry {
  std::uint32_t flags;
  const char* shortName;   // shortest accepted spelling, upper case; may be null
  const char* longName;    // full spelling; may be null
  const char* label;       // softkey label; capitals show the short name
  std::uintptr_t value;    // handler argument; the sub-table of kinds 7 and 0xE
  CommandHandler handler;  // may be null
  const char* helpKey;     // may be null
};

// Row kinds (flags bits 0-4).
inline constexpr std::uint32_t kCmdCommand = 0x01;
inline constexpr std::uint32_t kCmdSubCommand = 0x02;
inline constexpr std::uint32_t kCmdDevice = 0x03;
inline constexpr std::uint32_t kCmdWindowPrefix = 0x05;
inline constexpr std::uint32_t kCmdOption = 0x06;
inline constexpr std::uint32_t kCmdNested = 0x07;
inline constexpr std::uint32_t kCmdNextPage = 0x08;
inline constexpr std::uint32_t kCmdPrevious = 0x0A;
inline constexpr std::uint32_t kCmdValueItem = 0x0B;
inline constexpr std::uint32_t kCmdTextItem = 0x0C;
inline constexpr std::uint32_t kCmdGroup = 0x0E;
inline constexpr std::uint32_t kCmdAccept = 0x0F;
inline constexpr std::uint32_t kCmdKeyword = 0x10;
inline constexpr std::uint32_t kCmdOptionsItem = 0x11;
inline constexpr std::uint32_t kCmdKindMask = 0x1F;
// Row flags.
inline constexpr std::uint32_t kCmdChecked = 0x20;
inline constexpr std::uint32_t kCmdDisabled = 0x40;
inline constexpr std::uint32_t kCmdLocked = 0x80;
inline constexpr std::uint32_t kCmdLockGroup1 = 0x100;
inline constexpr std::uint32_t kCmdLockGroup2 = 0x200;
inline constexpr std::uint32_t kCmdHidden = 0x1000;
// The value of a value item names the argument history that a typed line
// fills and its softkey inserts from (0: none).
inline constexpr std::uintptr_t kCbfHistoryHll = 1;      // HLL expressions and commands
inline constexpr std::uintptr_t kCbfHistoryAddress = 2;  // addresses and file names
inline constexpr std::uintptr_t kCbfHistoryRange = 3;    // address ranges

inline std::uint32_t CBF_Kind(const CommandEntry& row) { return row.flags & kCmdKindMask; }
// The value word of a row that leads to a table, and back.
inline std::uintptr_t CBF_TableValue(CommandEntry* table) {
  return reinterpret_cast<std::uintptr_t>(table);
}
inline CommandEntry* CBF_ValueTable(std::uintptr_t value) {
  return reinterpret_cast<CommandEntry*>(value);
}

// Delimiter codes of the keyword token.
inline constexpr int kCbfDelimDot = 1;
inline constexpr int kCbfDelimColon = 3;
inline constexpr int kCbfDelimBlank = 9;

inline constexpr std::size_t kCbfTokenMax = 31;       // characters of a keyword token
inline constexpr std::size_t kCbfLineMax = 4199;      // prompt and command
inline constexpr std::size_t kCbfCompletionMax = 4099;
inline constexpr int kCbfStackLevels = 399;           // levels above the base

// ---- Modes ------------------------------------------------------------------------
// Execution modes and command sources.
inline constexpr int kCbfPreview = 0;
inline constexpr int kCbfExecute = 1;
inline constexpr int kCbfScript = 2;
inline constexpr int kCbfSourceTyped = 0;
inline constexpr int kCbfSourceProgram = 1;
inline constexpr int kCbfSourceTest = 2;

int CBF_ExecutionMode();
// Sets the mode of a parse run outside a command line (an address text that
// a window evaluates again); the caller restores the previous mode.
void CBF_SetExecutionMode(int mode);
int CBF_CommandSource();
// True while a command line is being executed (not only checked).
bool CBF_Executing();
// Counts as executing for its lifetime: a window that evaluates a stored
// expression at redraw (its script functions then read the target).
class CbfExecutingScope {
 public:
  CbfExecutingScope();
  ~CbfExecutingScope();
  CbfExecutingScope(const CbfExecutingScope&) = delete;
  CbfExecutingScope& operator=(const CbfExecutingScope&) = delete;
};

// Errors raised while it lives are not shown (they still return to the
// innermost parser trap): for texts evaluated again in the background,
// whose failure is an outcome and no message.
class CbfQuietErrors {
 public:
  CbfQuietErrors();
  ~CbfQuietErrors();
  CbfQuietErrors(const CbfQuietErrors&) = delete;
  CbfQuietErrors& operator=(const CbfQuietErrors&) = delete;

 private:
  int source_;
};

// ---- Keyword matching and lookup ------------------------------------------------
void CBF_ScanKeyword();
const char* CBF_KeywordToken();          // the token, upper case
int CBF_DelimiterCode();                 // 1 ".", 3 ":", 9 blank or end
CommandEntry* CBF_FindEntry(CommandEntry* table);
// The row found last by CBF_FindEntry (or accepted by a keyword fetcher).
CommandEntry* CBF_FoundEntry();
CommandEntry* CBF_FindByName(CommandEntry* table, const char* name);
int CBF_KeywordNameOfValue(std::string& out, const char* prefix, const CommandEntry* table,
                           std::uint32_t code);
int CBF_KeywordNameOfTable(std::string& out, const char* prefix, const CommandEntry* table,
                           std::uintptr_t value);
int CBF_ListSetKeywords(std::string& out, const char* prefix, const CommandEntry* table);

// Every device's command tree (its root table and the folders and groups
// beneath it) is looked up through an index of the rows' names, built at
// the first lookup.  Code that changes such rows other than by their flag
// bits above the kind (locking, disabling, checking, hiding) - their names,
// kinds, sub-tables or the end row - or that gives a device another root
// table calls this function, and the index is built again.
void CBF_NoteTableChange();

// Locking and disabling (nested tables are not followed).
void CBF_LockTable(CommandEntry* table);
void CBF_UnlockTable(CommandEntry* table);
void CBF_DisableTable(CommandEntry* table);
void CBF_EnableTable(CommandEntry* table);
void CBF_LockTableIf(CommandEntry* table, int on);
void CBF_LockFlag100Entries(CommandEntry* table, int on);
void CBF_LockFlag200Entries(CommandEntry* table, int on);
void CBF_LockKeyword(CommandEntry* table, const char* name, int on);
void CBF_DisableKeyword(CommandEntry* table, const char* name, int on);

// Numbers in command texts: "0x" selects hexadecimal, a trailing "."
// decimal; the cursor is advanced over what was read.
std::uint32_t STR_ParseNumber(const char** cursor, int radix);
std::uint64_t STR_ParseHex64(const char** cursor);
int STR_LastNumberRadix();

// The radix mode of expressions: 0 Classic, 10 Decimal, 16 Hex.
std::uint8_t CBF_RadixMode();
void CBF_SetRadixMode(std::uint8_t mode);

// ---- Parse stack -----------------------------------------------------------------
// Fills the completion list for a level (file and directory arguments);
// 0 refuses.
using CbfCompletionFn = int (*)(const char* text, int* column);

struct ParseLevel {
  CommandEntry* table = nullptr;
  const CommandEntry* accepted = nullptr;
  CbfCompletionFn completion = nullptr;
  std::uint16_t start = 0;
  std::int16_t end = -1;  // -1 while open
  // Pushed by a press on a softkey folder: a level of its own even where it
  // begins at the prompt, so that "previous" leads back out of it.
  bool folder = false;
};

void CBF_Push(CommandEntry* table);
void CBF_PushWithCallback(CommandEntry* table, CbfCompletionFn callback);
void CBF_PushAtEnd(CommandEntry* table, CbfCompletionFn callback);
// CBF_PushAtEnd for the table of a pressed softkey folder.
void CBF_PushFolder(CommandEntry* table);
void CBF_Accept(const CommandEntry* row);
void CBF_ResetParseStack();
void CBF_ResetParse();
void CBF_BeginNestedParse();
void CBF_EndNestedParse();
void CBF_RestoreParseStack();
void CBF_SaveParseState();
void CBF_SkipBlanks();
int CBF_GetCursorColumn();
void CBF_SetCursor(int column);

// The current stack: levels from the base (index 0) to the top.
int CBF_ParseDepth();                       // levels above the base
const ParseLevel& CBF_ParseLevelAt(int index);
const ParseLevel& CBF_TopLevel();

// The parse text and the cursor in it.
void CBF_SetParseText(const char* text);
const char* CBF_ParseText();
std::size_t CBF_ParseCursor();
void CBF_SetParseCursor(std::size_t offset);
bool CBF_AtEnd();  // at the end of the text (a line feed ends it too)

// ---- Errors --------------------------------------------------------------------------
// Parse errors return to the innermost parser trap (CBF_TryCall).
[[noreturn]] void CBF_Error(const char* key);
[[noreturn]] void CBF_ErrorAtArg(const char* key);
[[noreturn]] void CBF_ErrValueTooLarge();
[[noreturn]] void CBF_ErrLocked();
[[noreturn]] void CBF_ErrValueTooSmall();
[[noreturn]] void CBF_ErrInvalidValue();
[[noreturn]] void CBF_ErrSyntax();
[[noreturn]] void CBF_ErrNeedKeyword();
[[noreturn]] void CBF_ErrValueTooLargeHere();
[[noreturn]] void CBF_ErrValueTooSmallHere();
[[noreturn]] void CBF_ErrInvalidCommand();
// Why the locked rows of a table are refused: the owner's function gives the
// message key for a locked row of the table (null: "##cbf_lockcomm").  An
// unknown command that names a device says so ("##cbf_devcomm").
using CbfLockReason = const char* (*)(const CommandEntry& row);
void CBF_SetLockReason(const CommandEntry* table, CbfLockReason reason);
[[noreturn]] void CBF_ErrTooLong();
[[noreturn]] void CBF_ErrNotImplemented();
[[noreturn]] void CBF_ErrSyntaxHere();
[[noreturn]] void CBF_Abort();
void CBF_RequireEnd();
std::size_t CBF_NeedArg();
std::size_t CBF_MarkArgStart();
// The argument of the current level ends at the cursor.
void CBF_MarkArgEnd();
// The word at the cursor begins there (a command row accepted next starts
// the command at it).
void CBF_MarkTokenStart();
void CBF_ReportError(const char* key);
// The message-line painter of parse errors (draws the command line with the
// error position).
void CBF_PaintParseError();
void CBF_ErrLineTooLong();
void CBF_ShowErrorAt(const char* key, int warning);

// The position of the last error: the column shown in the command line (-1
// for commands not typed) and the offset in the parse text where it was raised.
int CBF_ErrorPosition();
int CBF_ErrorOffset();

// Other subsystems advance this counter when their state changes; a typed
// line's parse error is shown again only after it moved.
void CBF_NoteStateChange();

// ---- Argument fetchers ------------------------------------------------------------
void CBF_EndOfArgs();
int CBF_Keyword(CommandEntry* table);
int CBF_KeywordIn(CommandEntry* table);
int CBF_SubKeyword(CommandEntry* table);
int CBF_SubCommand(std::uintptr_t groupTable);
int CBF_SubCommandIn(std::uintptr_t groupTable);
int CBF_TryKeyword(CommandEntry* table);
int CBF_OptionalKeyword(CommandEntry* table);
int CBF_TryWordKeyword(CommandEntry* table);
int CBF_KeywordCall(CommandEntry* table);
int CBF_MatchKeyword(CommandEntry* table, int flags);
int CBF_KeywordArg(CommandEntry* table);
int CBF_RequireKeyword(CommandEntry* table);
int CBF_OnOffArg(std::uint8_t* flag);
int CBF_OnOffKeywordArg(std::uint8_t* flag);
int CBF_HighLowArg(std::uint8_t* flag);
int CBF_OnOffToggleArg(std::uint8_t* flag);
int CBF_HighLowToggleArg(std::uint8_t* flag);
int CBF_LastOnOff(std::uint8_t* flag);
int CBF_LastHighLow(std::uint8_t* flag);
void CBF_Options(CommandEntry* table);
void CBF_Option(CommandEntry* table);
void CBF_OptionsIn(CommandEntry* table);
int CBF_WordArg(const char* label, int flags, const char* longName, CbfCompletionFn callback);
int CBF_QuotedWordArg(const char* label, int flags, const char* longName);
int CBF_QuotedWordArgCb(const char* label, int flags, const char* longName,
                        CbfCompletionFn callback);
int CBF_WordArgToBuffer(const char* label, char* buffer, std::size_t capacity, int flags,
                        const char* longName);
int CBF_NameArg(const char* label, int flags, const char* longName);
void CBF_PushName(const char* label, const char* longName);
// The shared keyword buffer (words read by CBF_WordArg, CBF_NameArg ...).
const char* CBF_KeywordBuffer();

// The argument tables of the fetchers.
CommandEntry* CBF_EndTable();
CommandEntry* CBF_OnOffTable();
CommandEntry* CBF_HighLowTable();

// Word flags.
inline constexpr int kCbfWordRequired = 0x8000;
inline constexpr int kCbfWordLengthMask = 0x7FFF;

// ---- Value fetchers ------------------------------------------------------------------
// The shared argument result: the type bit of the argument read last (0x8000
// empty) and its value; the full record is PAR_Result() (core/par.h).
struct CbfArgResult {
  std::uint32_t type = 0x8000;
  std::uint64_t value = 0;     // integer kinds, Boolean, Time units, first element, offset
  SoftFloat floatValue;        // Float
  std::uint32_t addressType = 0;
  AddressValue64 address;      // Address, and the first element of an address range
  std::uint64_t from = 0;      // ranges, address ranges, time ranges: the first bound
  std::uint64_t to = 0;        // and the last
  std::uint64_t mask = 0;      // Bitmask: the don't-care bits
  int elements = 0;            // elements of a range or address range
};
const CbfArgResult& CBF_ArgResult();
// The shared result flag of the last command that sets one (the analyzer's
// calibration commands: 1 when their scan reported an error).
int& CBF_LastResult();

// An optional value (Hex or Integer); "/" or the end give empty (0x8000).
int CBF_ValueArgEx(const char* label, const char* longName);
int CBF_ValueArg(const char* label);
int CBF_StdValueArg();
int CBF_ValueArgAlt(const char* label, const char* longName);  // a second value table
// Values of the mask's type bits; mask bit 0x20000: the argument's end
// stays at its terminator.
int CBF_TypedValueArg(std::uint32_t mask, const char* label);
int CBF_TypedArg(std::uint32_t mask, const char* label);
int CBF_LastValue(const char* label);
// The general value, range, address, time or string argument; the flags
// name the rows offered and the types accepted.
int CBF_RangeArg(std::uint32_t flags);
// A frequency in Hz: 1 with unit (K, M, H), 2 integer, 3 float, 0 empty.
int CBF_FrequencyArg(std::uint64_t* out);
int CBF_FrequencyArgIn(std::uint64_t* out, std::uint64_t minimum, std::uint64_t maximum);
// Values and strings into the data buffer (flag 1 options row, 2 the
// argument ends at its terminator, 4 big-endian); answers the byte count.
int CBF_ParseValueList(int flags);
const std::uint8_t* CBF_ValueListData();
// The width of all elements of the last list: 1, 2 or 4, 0 mixed, -1 none.
int CBF_ValueListWidth();
// Lines consumed by arguments that ended at a line feed.
int CBF_LineCount();
void CBF_AddLines(int count);

// ---- Execution --------------------------------------------------------------------
// Runs function(argument) under a new parser trap; 1 when it returned, 0 when
// an error returned to the trap.
using CbfTrapFn = void (*)(void* argument);
int CBF_TryCall(CbfTrapFn function, void* argument);
int CBF_TrapDepth();
void CBF_SetTrapDepth(int depth);

int CBF_ParseTrapped();
void CBF_RunCommand(CommandEntry* table);
int CBF_RunDeviceCommand(SystemDevice* device);
int CBF_ParseAndRun(int forceFinish);
void CBF_FinishLine(int mode);
int CBF_Execute(const char* text);
int CBF_ExecuteLine(const char* text, int forceFinish);
int CBF_ExecuteAsTyped(const char* text);
int CBF_ExecuteScriptLine(const char* text, int notLogged);

// A lookup whose outcome is kept: the rows it tested and their flags.  The
// outcome holds while the command tables stay as they were (see
// CBF_NoteTableChange) and those rows keep their flags, as the lookup tests
// no other rows.
struct CbfLookupStamp {
  std::uint32_t generation = 0;
  int count = -1;  // rows tested; -1: nothing kept
  std::array<const CommandEntry*, 16> rows{};
  std::array<std::uint32_t, 16> flags{};
  CommandEntry* found = nullptr;
  CommandEntry* foundTable = nullptr;
  int foundIndex = -1;
  bool lockedMet = false;  // the lookup met a locked row of the name
};

// What a script line keeps of its parse for its next run: the text from its
// start to where its command's handler (or a macro assignment) takes over,
// the rows that text selected and the parse state it left.  The next run of
// a line that begins with the same text, while the lookups' outcomes hold,
// starts there.  Owned by the caller (a statement of a script), value-
// initialized once and trivially destructible.
struct CbfLinePlan {
  bool valid = false;
  bool macroLine = false;  // the text ends at the "&" of a macro assignment
  std::uint16_t length = 0;
  std::array<char, 64> prefix{};
  // What the parse of the text read.
  int mode = 0;
  int source = 0;
  SystemDevice* before = nullptr;  // the current device at the start
  CommandEntry* host = nullptr;
  CommandEntry* deviceRow = nullptr;
  SystemDevice* device = nullptr;
  CommandEntry* root = nullptr;
  CbfLookupStamp deviceLookup;
  int commandLookups = 0;  // 1 found in the device's table; 2 there not, then in the host's
  CbfLookupStamp rootLookup;
  CbfLookupStamp hostLookup;
  CommandEntry* row = nullptr;  // the command row
  // What it left.
  int top = 0;
  std::array<ParseLevel, 4> levels{};
  std::array<char, kCbfTokenMax + 1> token{};
  int delimiter = 0;
  std::size_t tokenStart = 0;
  bool lockedMet = false;
  CommandEntry* foundTable = nullptr;
  int foundIndex = -1;
  int commandStart = -1;
  const char* helpKey = nullptr;
  CommandEntry* commandTable = nullptr;
};
// CBF_ExecuteScriptLine of a text that holds no zero byte, with the plan of
// the line (null: none).
int CBF_ExecuteScriptLine(std::string_view text, int notLogged, CbfLinePlan* plan);
int CBF_ExecuteNested(const char* text);
int CBF_ExecuteCommandLine();
int CBF_RunMainCommandLine();
int CBF_RunCommandLineInPlace();
// The typed line is previewed up to the cursor (at every keystroke): the
// parse levels then describe the argument under the cursor.
int CBF_PreviewTypedLine();

// The table of the level at which the running command was found (window
// prefixes and RePeaT run the command that follows them against it).
CommandEntry* CBF_CommandTable();
// The help key of the running command.
const char* CBF_CommandHelpKey();

// Set by RePeaT: the line runs again while the count is above 1.
int CBF_RepeatCount();
void CBF_SetRepeatCount(int count);

// Command kind flags: bit 0 script control command, bit 1 not logged.
void CBF_SetCommandKind(int bits);

// ---- The command line -------------------------------------------------------------
// The prompt text (the command-line device's prompt) and the typed text.
const std::string& CBF_PromptText();
const std::string& CBF_TypedText();
void CBF_SetTypedText(std::string_view text, int cursorColumn);  // -1: behind the text
int CBF_PromptLength();
void CBF_SendCommandLine();
void CBF_ResetCommandLine();
void CBF_SendEditedLine();
void CBF_SetCursorColumn(int column);
void CBF_UpdateCursor();
void CBF_SetCommandLineText(const char* text);
int CBF_RunTypedLine();
void CBF_StepBack();
int CBF_ReplaceText(int from, int to, const char* text);
void CBF_ReplaceArgument(const char* text, int column);
void CBF_InsertText(const char* text);
bool CBF_CommandLineChanged();  // cleared when read

// ---- Softkeys ---------------------------------------------------------------------
// One key of a softkey row: a table row, or the blank, "  other  " and
// "previous " keys (rows of kinds 0, 8 and 0xA owned by the command processor).
struct SoftkeySlot {
  const CommandEntry* row = nullptr;
  bool locked = false;
};
void CBF_BuildSoftkeys(const ParseLevel& level, SoftkeySlot* keys, int count);
void CBF_ClearSoftkeys(SoftkeySlot* keys, int count);
void CBF_PressSoftkey(const SoftkeySlot& key);
void CBF_InsertSoftkey(const CommandEntry* row);
// The text a softkey of the row puts into a line: its name with what
// follows it (a blank after a keyword, "." after a group, "::" after a
// device, nothing after an options item); empty for the rows that put no
// word (value and text items, folders, paging, accept).
std::string CBF_SoftkeyWord(const CommandEntry& row);
const char* CBF_SoftkeyLabel(const SoftkeySlot& key);

// ---- Completion ---------------------------------------------------------------------
void CBF_AddCompletion(const char* text);
void CBF_AddCompletionUnique(const char* text);
void CBF_CompleteKeyword(const CommandEntry* table, const char* prefix, std::size_t length);
void CBF_CycleCompletion(int direction, int continueFlag);
void CBF_ShowCompletions();
void CBF_ClearCompletions();
const std::string& CBF_CompletionList();
int CBF_CompletionCount();

// ---- File kinds ---------------------------------------------------------------------
inline constexpr int kCbfFileKinds = 26;
void CBF_CopyDefaultExtension(char* buffer, std::size_t capacity, int kind);
void CBF_SetDefaultExtension(int kind, const char* extension);
const char* CBF_FileKindCommand(int kind);
void CBF_OpenFileCommand(const char* fileName, int flag);

// ---- File and directory arguments ----------------------------------------------------
// CBF_FileArg flags: the low byte is the file kind (its default extension and
// history); bits 8 and 9 say what an absent name (or a lone ",") means; bits
// 11 and 12 go to the file dialog.
inline constexpr int kCbfFileRequired = 0x000;    // "##cbf_morearg"
inline constexpr int kCbfFileDefaultKvn = 0x100;  // the name "kvn"
inline constexpr int kCbfFileOptional = 0x200;    // empty path, result 0
inline constexpr int kCbfFileLast = 0x300;        // the last file name of the kind
inline constexpr int kCbfFileAbsentMask = 0x300;
// A file name into path (kPathBuffer bytes): a name without extension gets
// the kind's default one, a name that begins with "(" stays as it is, any
// other is expanded against the current directory ("##file_errsyntax" at the
// failing character).  Executed, a name with "*" or "?" asks the file dialog
// for the file and abandons the command ("##file_errsyntax" without a
// display).  1, or 0 when an optional name is absent.
int CBF_FileArg(char* path, int flags);
// A directory into path (kPathBuffer bytes), expanded against base: "+",
// "++", "-" and "--" stay as they are, "." and ".." are directories, a
// trailing separator goes unless the path is a root.  1, or 0 when absent.
int CBF_DirArgIn(char* path, const char* base);
int CBF_DirArg(char* path);  // against the current directory
// The completion callbacks of file and directory arguments.
int CBF_CompleteFileName(const char* text, int* column);
int CBF_CompleteDirName(const char* text, int* column);
// The last file name used of a file kind (empty when none).
const char* CBF_LastFileName(int kind);
