// The command processor's module state, shared by its source files
// (core/cbftable.cpp, core/cbfparse.cpp, core/cbfexec.cpp).  Nothing outside
// the command processor includes this header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"

struct ParseStack {
  std::array<ParseLevel, kCbfStackLevels + 1> levels{};  // [0] is the base
  int top = 0;
};

struct CbfState {
  // The plan of the script line whose parse begins next, and the one being
  // made by the parse that runs (see CbfLinePlan).
  CbfLinePlan* pendingPlan = nullptr;
  CbfLinePlan* recording = nullptr;
  int recordStage = 0;  // 1 the device row is taken, 2 its table is pushed

  // Traps.
  int trapDepth = 0;
  bool trapCaughtError = false;  // the last CBF_TryCall caught a raised error (not a parse abort)
  bool deviceRowLast = false;    // the device-prefix handler being called ends its line's parse

  // Modes.
  int executionMode = kCbfPreview;
  int source = kCbfSourceProgram;
  int executing = 0;  // nesting of lines being executed
  int owner = 1;      // command-line owner: 0 none, 1 the main command line

  // Parse text.
  std::string commandBuffer;  // prompt and command of the line being run
  std::string parseText;      // the text being parsed
  std::size_t cursor = 0;

  // Keyword token.
  std::array<char, kCbfTokenMax + 1> token{};
  std::string longToken;  // words of the long lookups (up to 255 characters)
  int delimiter = kCbfDelimBlank;
  std::size_t tokenStart = 0;
  CommandEntry* foundTable = nullptr;
  int foundIndex = -1;
  bool lockedMet = false;
  const CommandEntry* lockedRow = nullptr;  // the locked row that lockedMet stands for

  // The running command.
  int commandStart = -1;
  std::string commandPrompt;
  const char* commandHelpKey = nullptr;
  CommandEntry* commandTable = nullptr;
  int repeatCount = 0;
  int commandKind = 0;

  // Errors.
  int errorPosition = -1;
  int errorOffset = -1;
  std::string paintedKey;          // shown by the parse-error painter
  std::uint32_t paintedCounter = 0;
  std::string loggedKey;           // a typed line's error taken by the message area
  std::uint32_t loggedCounter = 0;
  std::uint32_t changeCounter = 1;

  // Parse stacks: the main command line's, the nested one, and the private
  // stack of the innermost CBF_ExecuteLine / CBF_ExecuteNested.
  ParseStack mainStack;
  ParseStack nestedStack;
  ParseStack* current = nullptr;
  ParseStack* beforeNested = nullptr;
  int ownerBeforeNested = 1;  // the command line's owner before the nested parse
  ParseStack* savedOuter = nullptr;  // replaced by a private stack, or null
  int privateDepth = 0;
  int savedTop = 0;  // the main command line's parse state
  bool savedReady = false;

  // Shared buffers of the fetchers.
  std::array<char, 256> keywordBuffer{};
  CbfArgResult argResult;
  int lastResult = 0;  // the shared result flag of the last command

  // The command line.
  std::string promptText;
  std::string shownPrompt;  // the prompt last handed to the screen
  std::string typedText;
  int cursorColumn = 0;
  bool commandLineChanged = false;

  // Softkeys: the row at which the next page of the level's table begins.
  const CommandEntry* softkeyTable = nullptr;
  int softkeyStart = 0;
  int softkeyNextStart = 0;

  // The value item whose softkey inserted a history entry last, and the age
  // of the entry its next press inserts; forgotten with every other parse.
  const CommandEntry* historyRow = nullptr;
  std::size_t historyAge = 0;

  // Completion.
  std::string completionList;
  int completionCount = 0;
  int completionIndex = -1;
  std::string completionPrefix;
  int completionColumn = 0;
  bool completionActive = false;

  // Numbers and radix.
  int lastNumberRadix = 16;
  std::uint8_t radixMode = 16;

  // File kinds.
  std::array<std::array<char, 10>, kCbfFileKinds> extensions{};
};

extern CbfState g_cbf;

// Helpers shared by the command processor's files.
inline bool CbfIsBlank(char c) { return c == ' ' || c == '\t'; }
ParseStack& CbfStack();
ParseLevel& CbfTop();
// Pushes a level at the cursor; with mayAbort the preview stops when the
// cursor is at the end of the text (CBF_Push).
void CbfPushLevel(CommandEntry* table, CbfCompletionFn callback, bool mayAbort);
void CbfResetTables();  // the default extensions
// The row of the table (nested tables searched) that the token names for the
// delimiter code; records the row found.
CommandEntry* CbfFindToken(CommandEntry* table, const char* token, int delimiter);
// CbfFindToken, keeping the stamp of its outcome.
CommandEntry* CbfFindStamped(CommandEntry* table, const char* token, int delimiter, CbfLookupStamp& stamp);
// Whether the outcome of the stamp's lookup holds.
bool CbfStampHolds(const CbfLookupStamp& stamp);
// Sets what the lookup of the stamp set and answers true while its outcome
// holds; false (nothing set) otherwise.
bool CbfRepeatLookup(const CbfLookupStamp& stamp);
// The same lookup row by row, without the keyword index (what the index
// must give).
CommandEntry* CbfWalkToken(CommandEntry* table, const char* token, int delimiter);
// The tables looked up through the keyword index: every device's root
// table and the folders and groups beneath it.
std::vector<CommandEntry*> CbfIndexedTables();
