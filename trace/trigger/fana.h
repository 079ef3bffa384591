// The trigger-program compiler of the trace analyzer (message-key prefix
// FANA): its tokens, the tables that pass 1 fills for pass 2 and the back
// end, and the entry points.
//
// A program is compiled in two passes over the same text by the grammar of
// trace/trigger/fanagram.cpp (the skeleton of trace/trigger/trigskel.h).
// Pass 1 (trace/trigger/fanapass1.cpp) enters declarations, names, labels
// and levels, allocates the data comparators and the counter slots and
// turns ADDRESS declarations into breakpoints.  Pass 2 and the back end
// (formulas, multiplexers, level code, trigger-RAM image, download) are
// reached through FanaPass2Ops, which their code fills (FANA_Pass2Ops()).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/trigskel.h"

// ---- Tokens ----------------------------------------------------------------------------------

namespace fana {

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

// Keywords (several spellings share a code).
inline constexpr int kA = 260;
inline constexpr int kAddr = 261;
inline constexpr int kAddress = 262;
inline constexpr int kAlphaBreak = 263;
inline constexpr int kB = 270;
inline constexpr int kB0 = 271;
inline constexpr int kB1 = 272;
inline constexpr int kB2 = 273;
inline constexpr int kB3 = 274;
inline constexpr int kBetaBreak = 275;
inline constexpr int kBreak = 276;
inline constexpr int kBus = 277;
inline constexpr int kC = 280;
inline constexpr int kCharlyBreak = 281;
inline constexpr int kCont = 282;
inline constexpr int kCount = 283;
inline constexpr int kCounter = 284;
inline constexpr int kD = 290;
inline constexpr int kData = 291;
inline constexpr int kDeltaBreak = 292;
inline constexpr int kE = 300;
inline constexpr int kEchoBreak = 301;
inline constexpr int kEnable = 302;
inline constexpr int kEvent = 303;
inline constexpr int kEvCnt = 304;
inline constexpr int kFStop = 310;
inline constexpr int kGoto = 315;
inline constexpr int kHard = 317;
inline constexpr int kI = 320;
inline constexpr int kIf = 321;
inline constexpr int kIncrement = 322;
inline constexpr int kL = 325;
inline constexpr int kL0 = 326;
inline constexpr int kM = 330;
inline constexpr int kMark = 331;
inline constexpr int kO = 335;
inline constexpr int kOnchip = 336;
inline constexpr int kOut = 337;
inline constexpr int kP = 340;
inline constexpr int kProgram = 341;
inline constexpr int kPulse = 342;
inline constexpr int kPulseHigh = 343;
inline constexpr int kR = 350;
inline constexpr int kReadBreak = 351;
inline constexpr int kRestart = 352;
inline constexpr int kS = 360;
inline constexpr int kSample = 361;
inline constexpr int kSoft = 362;
inline constexpr int kSpotBreak = 363;
inline constexpr int kStart = 364;
inline constexpr int kT = 370;
inline constexpr int kT0 = 371;
inline constexpr int kT1 = 372;
inline constexpr int kTeTrig = 373;
inline constexpr int kTime = 374;
inline constexpr int kTiCnt = 375;
inline constexpr int kTrace = 376;
inline constexpr int kTrCnt = 377;
inline constexpr int kTrigger = 378;
inline constexpr int kVData = 379;
inline constexpr int kW = 380;
inline constexpr int kW0 = 381;
inline constexpr int kW1 = 382;
inline constexpr int kW2 = 383;
inline constexpr int kWriteBreak = 384;

// Input lines: 512 + row of the input-line table.
inline constexpr int kLineBase = 512;
inline constexpr int kLineCount = 38;
inline constexpr int kLineTrigInput0 = 522;
inline constexpr int kLineFMux0 = 524;
inline constexpr int kLineZero0 = 525;
inline constexpr int kLineDsel = 528;
inline constexpr int kLineRunFor = 530;
inline constexpr int kLineDsel2 = 537;
inline constexpr int kLineTValid = 544;
inline constexpr int kLineSt0 = 546;
inline constexpr int kLineSt3 = 549;

// Predefined names: 2048 + row.
inline constexpr int kPredefBase = 2048;
inline constexpr int kPredefCount = 63;

// Kind bits of a user name.
inline constexpr std::uint16_t kNameData = 1;
inline constexpr std::uint16_t kNameEventCounter = 2;
inline constexpr std::uint16_t kNameJumpTarget = 4;
inline constexpr std::uint16_t kNameLabel = 8;
inline constexpr std::uint16_t kNameTimeCounter = 16;

// Declaration kinds of FANA_ReadValue / FANA_IsDeclType.
inline constexpr int kValueAddress = 1;
inline constexpr int kValueData = 2;
inline constexpr int kValueTime = 3;
inline constexpr int kValueCount = 4;

// Defaults of counters declared without a value.
inline constexpr std::uint64_t kDefaultCount = 0xFFFFFF8;
inline constexpr std::uint64_t kDefaultTime = 0x4FFFFFD800;

inline constexpr int kMaxLevels = 8;
inline constexpr int kEvents = 8;
inline constexpr int kCounterSlots = 4;
inline constexpr int kMuxes = 10;
inline constexpr int kPreMuxes = 6;

}  // namespace fana

// The language tables of the trace-analyzer compiler.
const TriggerLanguage& FANA_Language();

// ---- Pass 1 results ------------------------------------------------------------------------------

// One address (or range) of an ADDRESS declaration with its breakpoint
// options.
struct FanaAddressItem {
  AddressValue start;
  AddressValue end;
  bool range = false;
  BreakpointOptionState options;  // what the option parser read after "/"
  std::uint32_t optionTypes = 0;  // the first option word (type bits)
  std::uint32_t optionWord = 0;   // the second option word (option bits)
};

// A data value as the expression parser gave it.
struct FanaDataValue {
  std::uint32_t type = 0;  // the parser's type bit
  std::uint64_t value = 0;
  std::uint64_t mask = 0;  // Bitmask: the don't-care bits
};

struct FanaDeclaration : TriggerDeclaration {
  int kind = 0;     // fana::kAddress, kData, kEvCnt or kTiCnt
  int width = 0;    // DATA: the width token
  int subject = 0;  // ADDRESS: the event token; otherwise the user-name token
  int firstSlot = -1;
  int secondSlot = -1;
  std::uint64_t firstValue = 0;
  std::uint64_t secondValue = 0;
  bool hasSecondValue = false;
  FanaDataValue value;                // DATA
  std::vector<FanaAddressItem> items; // ADDRESS: every address of the declaration
};

struct FanaEventState {
  bool declared = false;
  std::uint16_t levels = 0;  // levels whose conditions use the event
};

struct FanaLevelState {
  int current = -1;  // -1 before the first label
  int count = 0;
  bool global = true;
  int labels[fana::kMaxLevels] = {};  // the label token of each level
  bool continued = false;  // the level just ended with CONTINUE
  bool startDefined = false;
  bool startReferenced = false;
  int startLevel = 0;
  std::uint16_t startMask = 0;  // levels that jump to START
};

struct FanaCounterSlot {
  int name = 0;  // user-name token; 0 free
  int kind = 0;  // fana::kEvCnt or fana::kTiCnt
  int mode = 0;
  bool pair = false;
  int partner = -1;
  std::uint64_t reload = 0;
};

// The multiplexer selections (pass 1 gives the data comparators theirs).
struct FanaMuxTables {
  int operand[fana::kMuxes] = {};  // token owning multiplexer d (0 free)
  int line[fana::kMuxes] = {};     // input-line index it selects
  int preOperand[fana::kPreMuxes] = {};
  int preLine[fana::kPreMuxes] = {};
};

// What pass 1 collects; cleared before each pass 1.
struct FanaPass1 {
  std::list<FanaDeclaration> decls;  // in program order
  FanaEventState events[fana::kEvents];
  FanaLevelState level;
  int countAction = fana::kIncrement;
  int dataNames[2] = {};         // the data names used in conditions (0 none)
  int dataComparator[2] = {};    // data-name token owning comparator 0 / 1
  FanaCounterSlot counters[fana::kCounterSlots];
  FanaMuxTables mux;
  int allocatedLevels = 4;
  bool eightLevels = false;  // DATA permitted
  bool runLine = true;       // commands act only while the target runs
};

// The compiler's state: the skeleton's and pass 1's.
TriggerCompiler& FANA_Compiler();
FanaPass1& FANA_Pass1();

// ---- Pass 2 and the back end ------------------------------------------------------------------------

// The points at which the grammar calls pass 2 (while pass 2 runs) and the
// back end (after it).  Null entries are skipped.  The current token is the
// one named.  The table is wiring, not state: it is kept across resets.
struct FanaPass2Ops {
  void (*begin)() = nullptr;                 // start of a compilation (the program information)
  void (*init)() = nullptr;                  // before pass 2
  void (*prepareBreakEvents)() = nullptr;    // start of the program
  void (*openList)() = nullptr;              // each command list, and at CONTINUE
  void (*closeList)(bool condition) = nullptr;  // end of a list (condition: it had IF)
  void (*setCommand)(int keyword) = nullptr; // BUS, BREAK, COUNTER, CONT, GOTO, MARK, OUT, SAMPLE, TRIGGER
  // Each option and default: BUS, BREAK, MARK, OUT, SAMPLE and TRIGGER set
  // their command bit; the COUNTER action is only recorded.
  void (*setCmdBit)(int option) = nullptr;
  void (*usage)(int option) = nullptr;       // SAMPLE, BREAK and MARK options
  void (*counter)(int name) = nullptr;       // each counter name of COUNTER
  void (*gotoLevel)(int target) = nullptr;   // GOTO target (a user name or START)
  void (*continueLevel)() = nullptr;         // CONTINUE
  void (*nextLevel)() = nullptr;             // each label
  void (*openFormula)() = nullptr;           // "IF"
  void (*operand)(int token) = nullptr;      // event, user name or input line of a condition
  void (*pushOperator)(int item) = nullptr;  // -20 NOT, -21 AND, -22 XOR, -23 OR
  void (*backEnd)() = nullptr;               // after pass 2: image and download
};
FanaPass2Ops& FANA_Pass2Ops();

// ---- Entry points ----------------------------------------------------------------------------------

// Compiles the text at the command processor's parse cursor; run it under
// a parser trap.  Returns 1, or raises the error of the program.
int FANA_Compile();
// The editor's softkey pass over the text at the parse cursor.
int FANA_EditorPass();
// Compiles a text under a parser trap (the text becomes the parse text of
// a nested parse): true when it compiled.  quiet suppresses the warnings.
bool FANA_TryCompileText(const std::string& text, bool quiet = false);
bool FANA_TryEditorPass(const std::string& text);
// Where the last error was: line from 1 (0 none), column from 1.
int FANA_ErrorLine();
int FANA_ErrorColumn();

// The nonterminals and command procedures of the grammar.
void FANA_Mod_TrProg();
void FANA_Mod_Decls();
void FANA_Mod_AdrDec();
void FANA_Mod_DatDec();
void FANA_Mod_EveDec();
void FANA_Mod_TimDec();
void FANA_Mod_Instr();
void FANA_Mod_LocZ();
void FANA_Mod_Label();
void FANA_Mod_Comlst();
void FANA_Mod_Cmd();
void FANA_Mod_Or();
void FANA_Mod_Xor();
void FANA_Mod_And();
void FANA_Mod_T3();
void FANA_CmdTrigger();
void FANA_CommandOut();
void FANA_CommandBus();
void FANA_CmdSample();
void FANA_CmdBreak();
void FANA_CmdMark();
void FANA_CmdGoto();
void FANA_CommandCnt();
void FANA_CmdCont();
// A predefined name in a condition (pass 2): its expansion text is parsed
// as a nested formula.
void FANA_4P2(int token);

// The skeleton's routines on the FANA state.
void FANA_GetSymbol();
int FANA_NameNr(std::string_view name);
bool FANA_IsInRange(unsigned set, int token);
void FANA_ReadValue(int kind, int widthToken);
int FANA_IsDeclType(int parserMode, int kind, int widthToken);
void FANA_Warning(const char* key);
[[noreturn]] void FANA_Error(const char* key);
void FANA_ErrorAtLineEnd(bool condition, const char* key);
void FANA_Check(bool condition, const char* key);
void FANA_SetMessageArg(int slot, std::string_view text);
[[noreturn]] void FANA_InternError(const char* key);
void FANA_InternCheck(bool condition, const char* key);

// ---- Pass 1 (trace/trigger/fanapass1.cpp) ------------------------------------------------------------

// The trigger-hardware revision (below 4: 4 levels and no DATA).
int FANA_TriggerRevision();
void FANA_InitPass1();
void FANA_8P1(int kind);
int FANA_9P1(int token);
void FANA_StoreValue();
void FANA_15P1();
void FANA_StoreOptions();
void FANA_StoreWidth(int width);
void FANA_StoreCounterValue(bool given);
void FANA_4P1(int token);
void FANA_13P1(int token);
void FANA_5P1(int token);
void FANA_3P1(int token);
void FANA_UseEvent(int token);
void FANA_SetContinue();
void FANA_SetCountAction(int action);
void FANA_2P1();
void FANA_SetNTbit(std::uint16_t bit, int token);
void FANA_ProgAddr();
// Set while a stored program is compiled again after a breakpoint
// planning: the ADDRESS declarations leave the breakpoints alone.
bool& FANA_ReProgramFlag();
// The index (0-7) of an event keyword, or -1; its breakpoint kind and name.
int FANA_EventIndex(int token);
std::uint32_t FANA_EventBreakpointKind(int index);
const char* FANA_EventName(int index);
