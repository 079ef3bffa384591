// The skeleton shared by the trigger-program compilers: the table-driven
// scanner, the table of user names and the parser frame (passes, token
// sets, value reading, errors and message keys).
//
// A compiler instantiates it with its language (TriggerLanguage: message-key
// prefix, character classes, automaton, keyword, input-line and
// predefined-name tables, token sets and limits) and one static
// TriggerCompiler state; its grammar is a set of recursive-descent
// procedures that call TRIG_GetSymbol and the error routines below, and its
// semantic routines run only while their pass flag is set.
//
// The program text is the command processor's parse text (a NUL-terminated
// buffer): errors move the command processor's parse cursor to the
// offending token, so that the message shows the line and column, and
// TRIG_ErrorLine / TRIG_ErrorColumn tell where.  Values (numbers, ranges,
// addresses, times) are not tokens: TRIG_ReadValue hands the text to the
// expression parser and goes on behind it.
//
// Message keys are built from the prefix: "##<prefix>_GetSymbol.1",
// "##<prefix>_NameNr.2"; internal checks are shown as argument 0 of
// "##<prefix>_Intern_Error" (or the language's own internal-error name).
#pragma once

#include <array>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandEntry;

// ---- The language ------------------------------------------------------------------------

// One cell of the automaton: the action to perform and the state that
// follows (0 ends the token, the current character unread; -1 goes with the
// error actions).
struct TriggerTransition {
  std::int8_t action;
  std::int8_t next;
};

// The common action numbers of the automaton.
inline constexpr int kTrigActNone = 0;
inline constexpr int kTrigActLetterOperator = 1;  // ":A:", ":X:", ":O:"
inline constexpr int kTrigActNameStart = 2;
inline constexpr int kTrigActNameAppend = 3;
inline constexpr int kTrigActNameEnd = 4;
inline constexpr int kTrigActNot = 5;             // "N:"
inline constexpr int kTrigActNewline = 6;
inline constexpr int kTrigActEndInToken = 7;
inline constexpr int kTrigActComment = 8;
inline constexpr int kTrigActFormulaColon = 9;
inline constexpr int kTrigActOpen = 10;
inline constexpr int kTrigActClose = 11;
inline constexpr int kTrigActDot = 12;
inline constexpr int kTrigActComma = 13;
inline constexpr int kTrigActBlank = 14;
inline constexpr int kTrigActEnd = 15;
inline constexpr int kTrigActColon = 16;
inline constexpr int kTrigActLoneSlash = 17;
inline constexpr int kTrigActDoubled = 18;
inline constexpr int kTrigActSlash = 19;
inline constexpr int kTrigActBang = 20;
inline constexpr int kTrigActLast = 20;

struct TriggerKeyword {
  const char* name;
  int token;
};

struct TriggerInputLine {
  int token;
  const char* name;
  int flag;  // 1: the formula builder appends an inversion after the line
};

struct TriggerPredefined {
  const char* name;
  const char* expansion;
  const char* label;  // softkey label, or null
};

// A token set of TRIG_IsInRange: the tokens of its ranges (inclusive).
struct TriggerTokenRange {
  int first;
  int last;
};
struct TriggerTokenSet {
  std::span<const TriggerTokenRange> ranges;
};

// The token codes that the skeleton itself produces.
struct TriggerTokenCodes {
  int colon, open, close, comma, dot, eol, end, blank, slash, notOp, andOp, xorOp, orOp;
};

struct TriggerCompiler;

// A language's own handling of an action (a number beyond the common ones,
// or a common one that it performs otherwise), called before the
// skeleton's: kTrigActionTaken when it performed the action,
// kTrigActionEndsToken when that also ended the token where the pointer
// stands, 0 to leave it to the skeleton.
inline constexpr int kTrigActionTaken = 1;
inline constexpr int kTrigActionEndsToken = 2;
using TriggerActionFn = int (*)(TriggerCompiler& c, int action);

// Characters of one class in a language's character table (a view, so
// that NUL may be one of them).
struct TriggerCharacters {
  std::string_view chars;
  std::uint8_t cls;
};

// A language's character table: every character `other`, the digits
// `digit`, the letters `letter`, then the listed characters (a later entry
// wins).
template <std::size_t N>
constexpr std::array<std::uint8_t, 256> TRIG_CharacterClasses(std::uint8_t other, std::uint8_t digit, std::uint8_t letter,
                                                              const std::array<TriggerCharacters, N>& listed) {
  std::array<std::uint8_t, 256> t{};
  for (auto& x : t) x = other;
  for (int ch = '0'; ch <= '9'; ++ch) t[static_cast<std::size_t>(ch)] = digit;
  for (int ch = 'A'; ch <= 'Z'; ++ch) t[static_cast<std::size_t>(ch)] = letter;
  for (int ch = 'a'; ch <= 'z'; ++ch) t[static_cast<std::size_t>(ch)] = letter;
  for (const TriggerCharacters& c : listed)
    for (const char ch : c.chars) t[static_cast<unsigned char>(ch)] = c.cls;
  return t;
}

struct TriggerLanguage {
  const char* prefix;  // of the message keys ("FANA")
  // Character classes, indexed by the upper-cased character.
  const std::uint8_t* classes;
  int classCount;  // classes 1..classCount
  int stateCount;  // states 1..stateCount
  // The automaton: (stateCount + 1) rows of (classCount + 1) cells, row 0
  // and column 0 unused.
  const TriggerTransition* automaton;
  // The classes that actions 1 and 18 compute the operator token from.
  int letterOperatorOffset;   // token = class of the letter + offset
  int doubledOperatorOffset;  // token = class of the first character + offset
  // The key numbers of the error actions -1, -2, ... ("<prefix>_GetSymbol.<n>").
  std::span<const int> scannerErrorKeys;
  TriggerTokenCodes tokens;
  std::span<const TriggerKeyword> keywords;
  std::span<const int> eventKeywords;  // the keywords resolved in formula mode
  std::span<const TriggerInputLine> inputLines;
  int inputLineBase;  // token of the first row
  std::span<const TriggerPredefined> predefined;
  int predefinedBase;
  std::span<const TriggerTokenSet> sets;  // set n is sets[n - 1]
  int userNameMax;  // user names per program (the next one is refused)
  // The internal checks of the scanner ("<prefix>_" and these): a name of
  // an expansion text that is neither input line nor predefined name, and
  // an action or state outside the tables.
  const char* expansionNameKey;
  const char* tableKey;
  TriggerActionFn ownAction;  // null: the common actions only
  // The last part of the internal-error key ("<prefix>_" and this; null:
  // "Intern_Error").
  const char* internErrorName = nullptr;
};

// ---- Names ---------------------------------------------------------------------------------

// What a compiler's declaration records derive from, so that a name entry
// can point at its declaration.
struct TriggerDeclaration {};

// The characters of a name, its terminating NUL included.
inline constexpr std::size_t kTrigNameBuffer = 256;

// One user name of the program.
struct TriggerNameEntry {
  TriggerDeclaration* decl = nullptr;  // null until declared
  int level = 0;                       // a label: the number of its level
  std::uint16_t kind = 0;              // the compiler's kind bits
  std::uint16_t refLevels = 0;         // bit n: level n refers to the name
  std::uint16_t auxLevels = 0;         // bit n: level n counts it / is reached from the label
  std::string name;                    // upper case
};

// A warning shown (or, while quiet, suppressed) during the last compilation.
struct TriggerWarning {
  std::string key;
  std::string argument;  // message argument 0
  int line = 0;
  int column = 0;
};

// ---- The compiler state -----------------------------------------------------------------------

struct TriggerCompiler {
  explicit TriggerCompiler(const TriggerLanguage& language) : lang(&language) {}

  const TriggerLanguage* lang;

  // Scanner.
  int token = 0;
  int previous = 0;
  const char* tokenStart = nullptr;
  const char* tokenEnd = nullptr;
  const char* errorPos = nullptr;  // explicit error position of a scanner error
  char name[kTrigNameBuffer] = {};
  int nameLength = -1;             // index of the last character stored
  bool formula = false;            // after "IF" up to the end of the line
  int depth = 0;                   // nesting of predefined-name expansions
  const char* expansionAt = nullptr;  // the outermost predefined name being expanded
  bool editor = false;             // the editor's softkey pass
  std::uint8_t radix = 16;         // radix mode of the command language
  int nextState = 0;               // set by a language's own action: the state that follows instead

  // Parse position: the parse text, the pointer, the line counter (from 1)
  // and the starts of the current and the previous line.
  const char* base = nullptr;
  const char* baseEnd = nullptr;  // its terminating NUL
  const char* p = nullptr;
  int line = 1;
  const char* lineStart = nullptr;
  const char* prevLineStart = nullptr;
  const char* sourceStart = nullptr;
  int sourceLine = 1;

  // Passes.
  bool pass1 = false;
  bool pass2 = false;
  bool quiet = false;

  // User names, indexed from 1 (entry 0 unused).
  std::vector<TriggerNameEntry> names;
  bool newName = false;

  // Errors and warnings of the last compilation.
  std::string key;  // the key being raised
  int errorLine = 0;
  int errorColumn = 0;
  std::vector<TriggerWarning> warnings;

  // The editor pass: called by the scanner for a comment start (0) and the
  // "/" of an option list (1); null: nothing posted.
  void (*editorPost)(int what) = nullptr;
  // The editor pass: called where the text being typed ends, before the
  // preview ends, with the place where the next word begins (or where the
  // unfinished word began); null: the preview just ends.
  void (*editorEnd)(TriggerCompiler& c, const char* at) = nullptr;
};

// Ends the editor's preview where the text ends (through editorEnd).
[[noreturn]] void TRIG_EditorEnd(TriggerCompiler& c, const char* at);

// ---- The editor pass's word levels (trace/trigger/trigframe.cpp) ----------------------------------
//
// Each word the editor's pass reads gets a level of the parse stack of its
// own: pushed where the word begins with the table expected there, its row
// accepted where the word ends.  The command line replaces a word through
// its level and gives the help of its row.

// The parse cursor at a place of the program text (nothing when the parse
// stack holds another text or the place lies outside it).
void TRIG_CursorAt(const TriggerCompiler& c, const char* at);
// Pushes the table at the parse cursor, which becomes the start of the
// word there.  A line is far shorter than the stack is deep; past that the
// levels of its beginning are given up.
void TRIG_PostTable(CommandEntry* table);
// Accepts the row on the current level, which ends behind the current
// token, or on its last character.
void TRIG_AcceptToken(const TriggerCompiler& c, const CommandEntry* row, bool onLastCharacter);
// Where the typed text ends: the table of what may follow, at the place
// where the next word begins.
void TRIG_EditorTableAt(const TriggerCompiler& c, const char* at, CommandEntry* table);

// ---- Scanner (trace/trigger/trigscan.cpp) ---------------------------------------------------------

// Reads the next token into c.token (the old one becomes c.previous).
void TRIG_GetSymbol(TriggerCompiler& c);
// The index of a user name, the entry made when absent (c.newName tells).
int TRIG_NameNr(TriggerCompiler& c, std::string_view name);
int TRIG_KeywordNr(const TriggerCompiler& c, std::string_view name);
int TRIG_EventNr(const TriggerCompiler& c, std::string_view name);
int TRIG_InLineNr(const TriggerCompiler& c, std::string_view name);
int TRIG_PredefNr(const TriggerCompiler& c, std::string_view name);
// The row of a predefined-name or input-line token (null for other tokens).
const TriggerPredefined* TRIG_Predefined(const TriggerCompiler& c, int token);
const TriggerInputLine* TRIG_InputLine(const TriggerCompiler& c, int token);
// The name entry of a user-name token (-index), or null.
TriggerNameEntry* TRIG_NameEntry(TriggerCompiler& c, int token);
int TRIG_NameCount(const TriggerCompiler& c);
// Empties the name table.
void TRIG_ResetNames(TriggerCompiler& c);

// ---- Parser frame (trace/trigger/trigframe.cpp) --------------------------------------------------

bool TRIG_IsInRange(TriggerCompiler& c, unsigned set, int token);

// Starts a compilation on the text at the command processor's parse cursor:
// the source start, line counter and scanner state are set, the name table
// emptied, the warnings forgotten.
void TRIG_BeginText(TriggerCompiler& c);
// Back to the source start for the next pass (names stay).
void TRIG_RestartText(TriggerCompiler& c);

// A value at the parse pointer through the expression parser: the syntax
// only in the editor pass (parser mode 1), else evaluated (mode 2).  The
// pointer and the token end move behind it, and the current token becomes
// what typeOf answers for the parser's result (the previous token the old
// current one).
using TriggerDeclTypeFn = int (*)(int parserMode, int kind, int widthToken);
void TRIG_ReadValue(TriggerCompiler& c, int kind, int widthToken, TriggerDeclTypeFn typeOf);

// Errors: at the explicit error position, else at the token start (while
// a predefined name is expanded: at that name).  They do not return.
[[noreturn]] void TRIG_Error(TriggerCompiler& c, const char* key);
[[noreturn]] void TRIG_ErrorAt(TriggerCompiler& c, const char* position, const char* key);
// When the condition is false: the error at the end of the previous line
// (the current token is its end).
void TRIG_ErrorAtLineEnd(TriggerCompiler& c, bool condition, const char* key);
void TRIG_Check(TriggerCompiler& c, bool condition, const char* key);
// A warning at the token start; suppressed while quiet.  Recorded in
// c.warnings either way.
void TRIG_Warning(TriggerCompiler& c, const char* key);
// Message argument slot (at most 254 characters are kept).
void TRIG_SetMessageArg(TriggerCompiler& c, int slot, std::string_view text);
// An internal check: "##<prefix>_Intern_Error" (or the language's own
// internal-error name) with the key as argument 0.
[[noreturn]] void TRIG_InternError(TriggerCompiler& c, const char* key);
void TRIG_InternCheck(TriggerCompiler& c, bool condition, const char* key);
// The key "<hashes><prefix>_<rest>", kept in c.key.
const char* TRIG_Key(TriggerCompiler& c, const char* hashes, const char* rest);

// The passes of a compilation: what a compiler runs around its grammar.
// Null entries are skipped.
struct TriggerPasses {
  void (*begin)() = nullptr;      // the compilation starts (names already reset)
  void (*initPass1)() = nullptr;
  void (*initPass2)() = nullptr;
  void (*program)() = nullptr;    // the grammar's entry: the whole program
  void (*backEnd)() = nullptr;    // after pass 2, the pass-2 flag still set
  void (*prepareEditor)() = nullptr;  // before the editor's pass
};
// The compilation of the text at the parse cursor: pass 1, then pass 2
// over the same text (the names keep their indexes), then the back end;
// the display is serviced between the steps.  Raises the program's error.
void TRIG_Compile(TriggerCompiler& c, const TriggerPasses& passes);
// The editor's softkey pass over the text at the parse cursor: neither
// pass runs its semantic routines.
void TRIG_EditorPass(TriggerCompiler& c, const TriggerPasses& passes);

// Runs fn under a parser trap: 1 when it returned.  On an error the line
// and column of the error in the program text are recorded (also for
// errors raised by the expression parser or the option parser).
int TRIG_RunTrapped(TriggerCompiler& c, void (*fn)(void*), void* argument);
// Where the last error was raised: line from 1 (0 none), column from 1.
int TRIG_ErrorLine(const TriggerCompiler& c);
int TRIG_ErrorColumn(const TriggerCompiler& c);
