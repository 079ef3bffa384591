// Disassembly list windows (Data.List and its variants): the window state
// and its line table, the fill pass that turns addresses into lines, the
// collection of the lines before an address (scrolling up, keeping the
// tracked line inside the margins), the list commands with their options,
// SETUP.DIS, the location history and the window's menu actions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "cpu/dis.h"
#include "symbols/symsource.h"

struct CommandEntry;
struct MarksColumn;
struct LineRecord;
struct WindowRecord;

inline constexpr int kDisLineArea = 1000;
inline constexpr std::uint32_t kDisNoAddress = 0xFFFFFFFFu;
inline constexpr std::uint32_t kDisMaxFill = 4090;     // bytes of one memory fill
inline constexpr std::uint32_t kDisBufferBytes = 4096;
inline constexpr int kDisMaxSteps = 500;               // decode steps per collection attempt
inline constexpr int kDisMaxCollected = 995;
inline constexpr std::size_t kDisArgumentMax = 256;
// The code column has an attribute of its own; the instruction text of code
// that was read from the memory image because its address did not translate
// (status 0) is drawn in it too, so that it does not look like live code.
// Its colour stays clear of the background of the body, of the execution
// bar in either look and of the selection (the bar's marker colours keep
// the body's background family for it).
inline constexpr std::uint32_t kDisAttrCodeColumn = 0x0800;

// Kinds of list window.
inline constexpr int kDisKindAsm = 1;
inline constexpr int kDisKindMix = 2;
inline constexpr int kDisKindHll = 3;
inline constexpr int kDisKindGrep = 4;

// One entry of a list window's line table.
struct DisLine {
  std::uint32_t offset;       // kDisNoAddress: no address
  AccessWord access;
  std::uint32_t length;
  std::int32_t linePosition;  // -1: none
  std::int32_t lineKind;      // -1 empty, 0 instruction, n >= 1 the n-th source line
  std::uint32_t sourceLine;
  std::uint32_t sourceSecond;
  std::uint8_t textPresent;
  std::uint8_t status;        // of the line's first byte
  char flagText[12];
  std::uint8_t groupColour;
  std::uint8_t flagColour;
  std::uint8_t mark;
  std::uint8_t foldState;
  std::uint32_t overlayState;
  std::int32_t foldNext;      // index of the next entry of the same source line, -1 none
  const SourceFileRecord* source;  // of a source line; of a file row (kind -1, no address) the file named
  std::uint8_t noCode;        // a source line after the file's last line with code (shown with the
                              // record of that line, not selectable)
};

// The display options that a window keeps from its opening.
struct ListDisplayOptions {
  std::int32_t isSigned;
  DisNumberFormatter primary;
  DisNumberFormatter secondary;
  std::int32_t absolute;      // 1 Absolut layout, 0 sYmbol layout
};

// The state of a list window (the window's private data, zero-filled when
// defined).
struct DisListState {
  std::int32_t drawn;
  std::int32_t kind;
  std::int32_t codeKind;          // 0 target code, 1 per address, 2 byte code
  std::int32_t sourceOrder;
  std::int32_t orderOption;       // -1 not given, 0 TOrder, 1 SOrder
  std::int32_t followsDebugMode;
  std::int32_t trackingMode;      // 0 fixed, 1 Track with address, 2 follows the PC, 3 Track without address
  std::int32_t headPercent;
  std::int32_t bottomPercent;
  std::int32_t headLines;
  std::int32_t bottomLines;
  std::int32_t visibleLines;
  std::uint32_t markMask;
  std::int32_t foldedCount;
  std::int32_t lineCount;         // entries of the main table: visible lines + 1
  const MarksColumn* provider;
  std::int32_t flagWidth;
  std::uint8_t range;
  std::uint8_t repositionRequest;
  std::uint8_t ignoreSymbols;
  std::uint32_t rangeStart;
  std::uint32_t rangeEnd;
  AccessWord topAccess;
  AccessWord givenAccess;
  std::int32_t explicitClass;
  AddressValue tracked;
  std::int32_t trackedState;      // 2: reposition on the tracked address
  std::int32_t hasTracked;
  ListDisplayOptions options;
  std::int32_t columns[5];        // code, label, mnemonic, comment, -1
  std::int32_t apu;
  std::int32_t reevaluate;        // 0 never, 1 every pass, 2 once more
  char argument[kDisArgumentMax];
  // Top position, the program-counter mark and the bar.
  std::uint32_t topAddress;
  std::int32_t topLineKind;
  std::int32_t topLinePosition;
  std::int32_t userScrolled;
  std::uint32_t pcMark;
  std::int32_t pcState;           // 0 running, 1 stopped, 2 upper frame
  std::int32_t barLine;           // body line of the execution bar, -1 none
  std::int32_t previousKind;
  std::int32_t needHeader;
  std::int32_t leftWidth;
  char findText[64];              // the text of the "Find:" field
  DisLine lines[kDisLineArea];
  const SourceFileRecord* shownSource;  // named in the title, null none
};

// The search of a source search window (Data.GREP), kept behind its
// DisListState.
inline constexpr std::uint32_t kGrepCapacity = 1000;
inline constexpr std::size_t kGrepPatternMax = 255;
inline constexpr std::int32_t kGrepDone = 0;
inline constexpr std::int32_t kGrepLoading = 1;
inline constexpr std::int32_t kGrepSearching = 2;
struct DisGrepState {
  std::uint32_t stored;       // entries of the hit table
  std::uint32_t flags;        // kSourceSearchWord, kSourceSearchCase
  std::uint32_t hitCount;     // matching lines found
  std::uint32_t capacity;
  std::uint32_t generation;   // of the sources when the search started
  std::int32_t position;      // in the source list
  std::int32_t state;         // kGrepLoading, kGrepSearching, kGrepDone
  std::uint32_t top;          // the hit entry of the first body line
  char pattern[kGrepPatternMax + 1];  // empty: all files
  SourceHit hits[kGrepCapacity];
};
DisGrepState& DIS_GrepState(WindowRecord& window);

// SETUP.DIS values (copied by every window when it opens).
struct DisSetup {
  int code = 4;
  int label = 10;
  int mnemonic = 25;
  int comment = 60;
  int head = 20;
  int bottom = 40;
  int absolute = 1;
  int isSigned = 1;
  int hex = 1;
};
DisSetup& DIS_Setup();
// The display options that the SETUP.DIS values give.
ListDisplayOptions DIS_CurrentDisplayOptions();

DisListState& DIS_ListState(WindowRecord& window);

// ---- Commands ---------------------------------------------------------------------------
// Row value of the list commands: kind | code kind << 8 | follows the debug mode << 16.
int DIS_CmdList(std::uintptr_t value);
int DIS_CmdSetupDis(std::uintptr_t value);
int DIS_CmdSetupStepTrace(std::uintptr_t value);
// STOre writer of the list settings: the SETUP.DIS values and the
// SETUP.StepTrace switch, as commands that restore them.
int DIS_StoreSetup(std::uintptr_t value);
int DIS_OpenListWindow(int apu, int kind, int codeKind, int followsDebugMode);
extern CommandEntry DIS_ListOptionTable[];
extern CommandEntry DIS_ListWindowMenu[];
// The button bars of list windows (buttons that execute short commands,
// then the source browser and the "Find:" field), chosen by the state.
extern CommandEntry DIS_ListButtonsNormal[];
extern CommandEntry DIS_ListButtonsFrame[];
extern CommandEntry DIS_ListButtonsTrace[];
extern CommandEntry DIS_ListButtonsBackStep[];
CommandEntry* DIS_ListButtonBar(bool backStepping, bool fromTrace, bool upperFrame);

// ---- The source search window -------------------------------------------------------------
// Reads the search text and the file pattern of Data.GREP.
void DIS_ReadGrepArguments();
// The options Word and Case of the command being read.
void DIS_SetGrepOption(std::uint32_t flag);
void DIS_ClearGrepOptions();
// Turns a list window just defined into a search window of the text read.
void DIS_SetUpGrepWindow(WindowRecord& window);
// The Search button: an empty hit table, loading again from the start.
void DIS_RestartGrep(WindowRecord& window);
int DIS_DrawGrepWindow(WindowRecord& window);
int DIS_ScrollGrepWindow(WindowRecord& window);
int DIS_GrepWindowEvent(WindowRecord& window, int code);
void DIS_CloseGrepWindow(WindowRecord& window);

// ---- Drawing --------------------------------------------------------------------------------
// The flag column and the address of each body line (the line number for
// source lines of source lists).
void DIS_PrintLeftColumns(WindowRecord& window, DisListState& state, int firstLine, int count);
int DIS_DrawListWindow(WindowRecord& window);
// The top position of a list window (its first line), kept while a
// printout scrolls through the window and set again afterwards.
struct DisTopPosition {
  std::uint32_t address = 0;
  std::int32_t lineKind = -1;
  std::int32_t linePosition = -1;
  std::int32_t userScrolled = 0;
};
DisTopPosition DIS_TopPosition(WindowRecord& window);
void DIS_SetTopPosition(WindowRecord& window, const DisTopPosition& top);
int DIS_PrepareListDraw(WindowRecord& window);
int DIS_FillListWindow(WindowRecord& window);
void DIS_PrintColumnHeader(WindowRecord& window);
void DIS_ListWindowUpdate(WindowRecord& window);
int DIS_ListScrollHandler(WindowRecord& window);
int DIS_ScrollListWindow(WindowRecord& window, int fromFind);
int DIS_ListWindowEvent(WindowRecord& window, int code);
// Reads memory for the window: every byte gets a status (1 read, other
// values the status of the failed unit).  1, or the status of a failed read.
int DIS_FetchListMemory(const DisListState& state, std::uint32_t address, std::uint32_t length,
                        std::uint8_t* data, std::uint8_t* status);
// The memory reads of fill passes since the last reset (the benchmark's
// check of one read per pass).
std::uint32_t DIS_ListReadCount();

// The text of one instruction line of the body (code, label, mnemonic and
// comment columns) for the window's columns and options.  status: of each
// byte (1 readable).
std::string DIS_FormatListLine(const DisListState& state, const AddressValue& address,
                               const std::uint8_t* bytes, const std::uint8_t* status,
                               std::uint32_t available, std::uint32_t* length);

// Collects the lines before the target address into entries (from index 1);
// the index of the target's entry, or the negated status of a failed read.
int DIS_CollectLinesBefore(WindowRecord& window, std::uint32_t target, std::int32_t linePosition,
                           std::int32_t lineKind, int wanted, bool retry, DisLine* entries,
                           bool* fellBack);
// The same on a bare state (the window is only needed for its state).
int DIS_CollectLinesBeforeIn(DisListState& state, std::uint32_t target, std::int32_t lineKind, int wanted,
                             bool retry, DisLine* entries, bool* fellBack);
// True when a source list in source order folds the line record into the
// line of its source line's first location (it then takes no line).
bool DIS_RecordIsFolded(const DisListState& state, const LineRecord* record);

// ---- Location history ----------------------------------------------------------------------
struct DisLocation {
  std::uint32_t kind = 0;  // 0 empty, 1 debug mode ASM or MIX, 2 HLL
  AddressValue address{};
};
inline constexpr int kDisHistory = 5;
void DIS_NoteNewLocation();  // run control: the target started or stopped
void DIS_RecordLocation();
void DIS_ClearLocationHistory();
const DisLocation* DIS_LocationHistory();
int DIS_LocationIndex();
bool DIS_StepTrace();
// The history colour row (0 oldest .. 4 newest) of an address, -1 none.
int DIS_HistoryAge(std::uint32_t address);

// ---- Menu actions ------------------------------------------------------------------------
// "Assemble here ..." (0) and "Modify here ..." (1): the command line text
// that they open for an address ("D.A " prefix not included).
std::string DIS_AssembleHereText(const AddressValue& address, bool modify);
int DIS_AssembleHere(std::uintptr_t modify);
// "Go Back Till There" (2), "Go Till There" (1) and "List There" (0): the
// command for the branch target of the selected instruction.
int DIS_GoOrListThere(std::uintptr_t what);
// The branch target found when the menu opened (null: none), and the kind
// of the list selection (0 none, 1 an instruction line, 2 a source line).
const AddressValue* DIS_ThereAddress();
int DIS_SelectionKind();
// The command of a double click on an expression selection (kinds 3 to 5):
// the SETUP.LISTCLICK template with the expression in place of its first
// "*" (executed at once) or "?" (edited in the command line first), else
// "Data.List" with the expression for code; empty: the variable views'
// default action.
std::string DIS_DoubleClickCommand(int kind, const std::string& expression, bool* executeNow);
// The display hands the text of the window's "Find:" field in.
void DIS_SetFindText(WindowRecord& window, std::string_view text);
// The selection info of the window system: the selected address, two
// blanks, its symbol with offset and " (<n> more locations)" for a line
// that stands for several addresses.
std::string DIS_SelectionInfoText();
// The pointer flag text: "F:" and the flag column text of the selected
// line (lines of at most 0x4000 bytes); empty without a selection.
std::string DIS_PointerFlagText(WindowRecord& window);
