// The trigger-program compiler of the analyzer built into the debug
// interface (message-key prefix ANAICD): its tokens, what pass 1 leaves for
// pass 2, what pass 2 leaves for the back end, and the entry points.
//
// A program is compiled in two passes over the same text by the grammar of
// trace/trigger/icdgram.cpp (the skeleton of trace/trigger/trigskel.h).
// Pass 1 (trace/trigger/icdpass1.cpp) enters declarations, names and
// levels, assigns the three hardware counters, the two hardware flags and
// the four multiplexer positions of each level, and enters the ADDRESS
// declarations as breakpoints.  Pass 2 (trace/trigger/icdpass2.cpp) makes
// one 64-bit instruction word and one condition per instruction; the back
// end (trace/trigger/icdimage.cpp) turns them into the 4096-byte trigger
// memory and the counter set-up and downloads both.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/trigskel.h"

namespace icd {

// Tokens of the skeleton.
inline constexpr int kColon = 10;
inline constexpr int kOpen = 11;
inline constexpr int kClose = 12;
inline constexpr int kComma = 13;
inline constexpr int kDot = 14;
inline constexpr int kEol = 15;
inline constexpr int kEnd = 16;
inline constexpr int kBlank = 17;
inline constexpr int kSlash = 19;
inline constexpr int kNot = 20;
inline constexpr int kAnd = 21;
inline constexpr int kXor = 22;
inline constexpr int kOr = 23;

// Keywords (synonyms share a code).
inline constexpr int kA = 260;
inline constexpr int kAddress = 262;  // ADDRESS, ADDR
inline constexpr int kAlphaBreak = 263;
inline constexpr int kB = 270;
inline constexpr int kBetaBreak = 275;
inline constexpr int kBreak = 276;
inline constexpr int kBus = 277;
inline constexpr int kC = 280;
inline constexpr int kCharlyBreak = 281;
inline constexpr int kContinue = 282;
inline constexpr int kCount = 283;
inline constexpr int kCounter = 284;
inline constexpr int kDeltaBreak = 292;
inline constexpr int kE = 300;
inline constexpr int kEchoBreak = 301;
inline constexpr int kEnable = 302;
inline constexpr int kEventCounter = 304;  // EVENTCOUNTER, EVCNT, EVENT
inline constexpr int kF = 310;
inline constexpr int kFalse = 311;
inline constexpr int kFlag = 312;
inline constexpr int kFlags = 313;
inline constexpr int kGoto = 315;
inline constexpr int kI = 320;
inline constexpr int kIf = 321;
inline constexpr int kIncrement = 322;
inline constexpr int kM = 330;
inline constexpr int kMark = 331;
inline constexpr int kO = 335;
inline constexpr int kOff = 336;
inline constexpr int kOn = 337;
inline constexpr int kOut = 338;
inline constexpr int kP = 340;
inline constexpr int kProgram = 341;
inline constexpr int kPuls = 342;
inline constexpr int kPulse = 343;
inline constexpr int kR = 350;
inline constexpr int kRestart = 352;
inline constexpr int kS = 360;
inline constexpr int kSample = 361;
inline constexpr int kStart = 364;
inline constexpr int kT = 370;
inline constexpr int kTimeCounter = 402;  // TIMECOUNTER, TICNT, TIME
inline constexpr int kToggle = 403;
inline constexpr int kTorvix = 404;
inline constexpr int kTrace = 405;
inline constexpr int kTrigger = 406;
inline constexpr int kTrue = 407;

// Internal names: the ten level inputs (512 + input number) and the
// sixteen selector inputs (528 + selector number).
inline constexpr int kLevelInputBase = 512;
inline constexpr int kLevelInputs = 10;
inline constexpr int kSelectorBase = 528;
inline constexpr int kSelectors = 16;
inline constexpr int kSelFlag0 = kSelectorBase + 9;
inline constexpr int kSelFlag1 = kSelectorBase + 10;

// Macro names: 2048 + row.
inline constexpr int kMacroBase = 2048;
inline constexpr int kMacroCount = 36;

// Kind bits of a program name.
inline constexpr std::uint16_t kNameEventCounter = 1;
inline constexpr std::uint16_t kNameFlag = 2;
inline constexpr std::uint16_t kNameGotoTarget = 4;
inline constexpr std::uint16_t kNameLabel = 8;
inline constexpr std::uint16_t kNameTimeCounter = 32;

// Kinds of a declaration value.
inline constexpr int kValueAddress = 1;
inline constexpr int kValueCount = 2;
inline constexpr int kValueTime = 5;

// Defaults of counters declared without a value, and the limits.
inline constexpr std::uint64_t kDefaultCount = 0x1FFFFFFFFFFE;
inline constexpr std::uint64_t kDefaultTime = 0x1FFFFFFFFFFE00;

inline constexpr int kMaxLevels = 4;
inline constexpr int kCounterSlots = 3;
inline constexpr int kFlagSlots = 2;
inline constexpr int kMuxPositions = 4;
inline constexpr int kBreaks = 5;

// RPN words of a condition.
inline constexpr std::int32_t kRpnNot = -20;
inline constexpr std::int32_t kRpnAnd = -21;
inline constexpr std::int32_t kRpnXor = -22;
inline constexpr std::int32_t kRpnOr = -23;

// Bits of an instruction word.
inline constexpr int kBitSampleEnable = 12;
inline constexpr int kBitSampleOn = 13;
inline constexpr int kBitSampleOff = 14;
inline constexpr int kBitDeadTime = 15;
inline constexpr int kBitNextLevel = 26;
inline constexpr int kBitMuxSelection = 28;
inline constexpr int kBitFlag0 = 44;
inline constexpr int kBitDeadTimeCode = 48;
inline constexpr std::uint64_t kNextLevelMask = 3ull << kBitNextLevel;
inline constexpr std::uint64_t kMuxSelectionMask = 0xFFFFull << kBitMuxSelection;

}  // namespace icd

// The language tables of the ICD compiler.
const TriggerLanguage& ANAICD_Language();
inline constexpr const char* kAnaIcdVersion = "@(#) icd analyser V1.25 Apr 23 2009   general   ++";

// ---- Pass 1 ---------------------------------------------------------------------------------------

// One address (or range) of an ADDRESS declaration with its options.
struct IcdAddressItem {
  AddressValue start;
  AddressValue end;
  bool range = false;
  BreakpointOptionState options;
  std::uint32_t optionTypes = 0;
  std::uint32_t optionWord = 0;
};

struct IcdDeclaration : TriggerDeclaration {
  int kind = 0;  // icd::kAddress, kEventCounter, kFlags or kTimeCounter
  int name = 0;  // the declared name's token (ADDRESS: the break name)
  std::uint64_t value = 0;
  std::uint64_t upper = 0;  // 0: no upper bound
  bool fromZero = false;
  int firstSlot = -1;
  int secondSlot = -1;
  int flagSlot = -1;
  std::vector<IcdAddressItem> items;  // ADDRESS
};

struct IcdCounterSlot {
  int name = 0;  // the counter's token; 0 free
  int kind = 0;  // 304 event counter, 402 time counter
  int mode = 0;  // 2; 1 for a counter whose range starts at 0
  bool range = false;
  int partner = -1;
  std::uint64_t value = 0;
};

// The four multiplexer positions of the global instructions and of each
// level: a token per position (a selector internal name, a flag name or a
// break name; 0 free) and the selector number it carries.  A level's own
// entries stand at their positions, after the global ones.
struct IcdMuxList {
  int token[icd::kMuxPositions] = {};
  int selector[icd::kMuxPositions] = {};
  int count = 0;  // global: entries; level: own entries
};

struct IcdPass1 {
  std::list<IcdDeclaration> decls;  // in program order
  bool breakDeclared[icd::kBreaks] = {};
  int levelCount = 0;
  int current = -1;  // -1 in the global instructions
  bool global = true;
  int labels[icd::kMaxLevels] = {};
  bool startDeclared = false;
  int startLevel = 0;
  bool gotoStart = false;
  IcdCounterSlot counters[icd::kCounterSlots];
  int flags[icd::kFlagSlots] = {};  // the flag's token; 0 free
  IcdMuxList globalMux;
  IcdMuxList levelMux[icd::kMaxLevels];
};

// ---- Pass 2 ---------------------------------------------------------------------------------------

// One instruction.
struct IcdInstruction {
  std::vector<std::int32_t> rpn;  // ended by 0; empty: no condition
  bool condition = false;
  std::uint64_t word = 0;
  int target = -1;  // the level it switches to; -1 none
};

struct IcdPass2 {
  std::list<IcdInstruction> lists[icd::kMaxLevels + 1];  // levels 0-3, then the global instructions
  int current = -1;
  bool global = true;
  int command = 0;    // the keyword being compiled
  int operation = 0;  // its operation
  int gotoTarget = -1;  // of the instruction being compiled
  // What the back end needs to know.
  bool incremented[icd::kCounterSlots] = {};
  bool switchedOn[icd::kCounterSlots] = {};
  std::uint16_t restartLevels[icd::kCounterSlots] = {};
  std::uint16_t flagOn[icd::kFlagSlots] = {};
  std::uint16_t flagOff[icd::kFlagSlots] = {};
  std::uint16_t flagToggle[icd::kFlagSlots] = {};
  bool sampleEnable = false;
  bool sampleOn = false;
};

// The dead times (counts of 0 to 16).
struct IcdDeadTimes {
  int cr = 2;
  int f = 2;
  int lv = 1;
  int muxlv = 10;
};

// The compiler's state.
TriggerCompiler& ANAICD_Compiler();
IcdPass1& ANAICD_Pass1();
IcdPass2& ANAICD_Pass2();
IcdDeadTimes& ANAICD_DeadTimes();
// Download sub-code: 1 while the default program is loaded.
int& ANAICD_DownloadSubCode();

// ---- The grammar (trace/trigger/icdgram.cpp) -----------------------------------------------------

void ANAICD_Mod_TrProg();
void ANAICD_Mod_Decls();
void ANAICD_Mod_TimDec();
void ANAICD_Mod_EveDec();
void ANAICD_Mod_FlgDec();
void ANAICD_Mod_AdrDec();
void ANAICD_Mod_Instr();
void ANAICD_Mod_Label();
void ANAICD_Mod_LocalsZ();
void ANAICD_Mod_Comlist();
void ANAICD_Mod_Command();
void ANAICD_CommandTrigger();
void ANAICD_CommandOut();
void ANAICD_CommandMark();
void ANAICD_CommandBus();
void ANAICD_CommandBreak();
void ANAICD_CommandSample();
void ANAICD_CommandGoto();
void ANAICD_CommandFlag();
void ANAICD_CommandCounter();
void ANAICD_CommandContinue();
void ANAICD_Mod_T0();
void ANAICD_Mod_T1();
void ANAICD_Mod_T2();
void ANAICD_Mod_T3();

// The skeleton's routines on the ICD state.
void ANAICD_GetSymbol();
bool ANAICD_IsInRange(unsigned set, int token);
int ANAICD_IsDeclType(int parserMode, int kind, int widthToken);
void ANAICD_Warning(const char* key);
[[noreturn]] void ANAICD_Error(const char* key);
void ANAICD_ErrorAtLineEnd(bool condition, const char* key);
void ANAICD_Check(bool condition, const char* key);
void ANAICD_SetMessageArg(int slot, std::string_view text);
[[noreturn]] void ANAICD_InternError(const char* key);
void ANAICD_InternCheck(bool condition, const char* key);
TriggerNameEntry& ANAICD_Name(int token);
// Set while the operation of a FLAG command is read (TRUE and FALSE are
// keywords then).
bool& ANAICD_FlagOperandMode();

// Compiles the text at the command processor's parse cursor; run it under
// a parser trap.  Returns 1, or raises the program's error.
int ANAICD_Compile();
// The softkey pass over the text at the parse cursor.
int ANAICD_EditorPass();
// Compiles a text under a parser trap (the text becomes the parse text of
// a nested parse): true when it compiled.
bool ANAICD_TryCompileText(const std::string& text, bool quiet = false);
int ANAICD_ErrorLine();
int ANAICD_ErrorColumn();

// ---- Pass 1 (trace/trigger/icdpass1.cpp) ---------------------------------------------------------

void ANAICD_InitPass1();
void ANAICD_SetNTbit(std::uint16_t kind, int token);
void ANAICD_8P1(int kind);
int ANAICD_9P1(int token);
void ANAICD_10P1(bool given);
void ANAICD_12P1(bool first);
void ANAICD_StoreOptions(std::size_t firstItem);
void ANAICD_19P1(int token);
void ANAICD_4P1(int token);
void ANAICD_3P1(int token);
void ANAICD_5P1(int token);
void ANAICD_11P1(int token);
void ANAICD_18P1(int token);
void ANAICD_13P1(int token);
void ANAICD_21P1(int token);
void ANAICD_2P1();
void ANAICD_ProgAddr();
// The index (0-4) of a break name token, or -1; its name and type bit.
int ANAICD_BreakIndex(int token);
const char* ANAICD_BreakName(int index);
std::uint32_t ANAICD_BreakType(int index);
// The selector input that the breakpoint system gives a break (a token of
// "_SEL0" to "_SEL4"), or 0 when it gives none.
int ANAICD_BreakSelectorInput(int index);

// ---- Pass 2 (trace/trigger/icdpass2.cpp) ---------------------------------------------------------

void ANAICD_InitPass2();
void ANAICD_NextLevel2();
void ANAICD_14P2();
void ANAICD_SetCommand(int keyword);
void ANAICD_OutputBit(int operand);
void ANAICD_9P2(int operand);
void ANAICD_11P2(int token, int operation);
void ANAICD_4P2(int token, int operation);
void ANAICD_7P2(int target);
void ANAICD_Continue2();
void ANAICD_13P2();
void ANAICD_PushUPN(std::int32_t word);
void ANAICD_12P2(int token);
void ANAICD_EndPass2();
int ANAICD_SymbolToOLNr(int command, int operand);
void ANAICD_SetBit(int bit, std::uint64_t& word);
void ANAICD_ClearBit(int bit, std::uint64_t& word);
void ANAICD_SetNextLevel(int level, std::uint64_t& word);
void ANAICD_SetMuxSelection(int level, std::uint64_t& word);
void ANAICD_WtTM_Hold(int count, std::uint64_t& word);
// The four selector numbers of a level (global positions included).
void ANAICD_LevelSelectors(int level, int (&selectors)[icd::kMuxPositions]);

// ---- The back end (trace/trigger/icdimage.cpp) ---------------------------------------------------

void ANAICD_RAM_Prog();
