// The timing-analyser compiler of the probe and integrator modules
// (message-key prefix ZHTA): tokens, the module function tables through
// which a back-end hands over its settings and name lookups and takes the
// images back, the program record and the entry points.
//
// One compiler serves both modules; the target flag chooses the module for
// a whole run.  It is an instance of the trigger-compiler skeleton
// (trace/trigger/trigskel.h): the language is trace/trigger/zhtalang.cpp,
// the grammar and driver trace/trigger/zhtagram.cpp, pass 1
// trace/trigger/zhtapass1.cpp, pass 2 with the level code
// trace/trigger/zhtapass2.cpp, the images trace/trigger/zhtaimage.cpp and
// the commands trace/trigger/zhtacmd.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/trigskel.h"

namespace zhta {

// ---- Tokens ----------------------------------------------------------------------------------

inline constexpr int kMinus = 9;  // "-", and "/" inside an ADDRESS declaration
inline constexpr int kColon = 10;
inline constexpr int kOpen = 11;
inline constexpr int kClose = 12;
inline constexpr int kComma = 13;
inline constexpr int kDot = 14;
inline constexpr int kEol = 15;
inline constexpr int kEnd = 16;
inline constexpr int kBlank = 17;
inline constexpr int kNot = 20;
inline constexpr int kAnd = 21;
inline constexpr int kXor = 22;
inline constexpr int kOr = 23;

// Keywords (synonyms share a code).
enum Keyword : int {
  k0 = 255, k1, kA, kAddr, kAddress, kAlphaBreak, kB, kBetaBreak, kBreak, kBus, kC, kCharlyBreak, kContinue,
  kCount, kCounter, kD, kDeltaBreak, kDF, kDouble, kDS, kDT, kE, kEchoBreak, kEdge, kEnable, kEventCounter,
  kEvent, kExt, kExtern, kExternCounter, kF, kFalling, kFalse, kFG, kFlag, kFlags, kG, kGF, kGoto, kGroup, kGT,
  kHH, kHigh, kHL, kHX, kI, kIf, kIncrement, kIntegrator, kLH, kLL, kLow, kLX, kO, kOff, kOn, kOut, kP, kPattern,
  kTorvix, kPulse, kR, kRising, kRestart, kS, kSample, kSelector, kSelectorRange, kSoc, kStart, kT, kTF, kTG,
  kTimeCounter, kTime, kToggle, kTrCnt, kTrace, kTrigger, kTrue, kW, kWord, kX, kXH, kXL, kXX,
  kLastKeyword = kXX,
};

// Internal names: the sixteen selector inputs (512..527, the select codes
// of the multiplexers plus 512), then the address bits of a trigger-RAM
// word (528..537: mask 1 << (line - 528)).
inline constexpr int kLineDummy0 = 512;
inline constexpr int kLineDsel0 = 513;  // .. 520
inline constexpr int kLineFlag0 = 521;  // and 522
inline constexpr int kLineBusA = 523;
inline constexpr int kLineSync = 524;
inline constexpr int kLineZeroCnt0 = 528;  // .. 530
inline constexpr int kLineMux0 = 531;      // .. 534
inline constexpr int kLineLevel0 = 535;    // .. 537
inline constexpr int kLineCount = 26;
inline constexpr int kMacroBase = 1024;
inline constexpr int kMacroCount = 27;

// Kind bits of a program name.
inline constexpr std::uint16_t kNameEventCounter = 2;
inline constexpr std::uint16_t kNameExternCounter = 4;
inline constexpr std::uint16_t kNameFlag = 8;
inline constexpr std::uint16_t kNameJumpTarget = 16;
inline constexpr std::uint16_t kNameLabel = 32;
inline constexpr std::uint16_t kNameSelector = 64;
inline constexpr std::uint16_t kNameSelectorRange = 128;
inline constexpr std::uint16_t kNameTimeCounter = 256;

// Value kinds of ZHTA_ReadValue / ZHTA_IsDeclType.
inline constexpr int kValueAddress = 1;
inline constexpr int kValueEvent = 2;
inline constexpr int kValueExtern = 3;
inline constexpr int kValueData = 4;
inline constexpr int kValueTime = 5;
inline constexpr int kValueAddressList = 7;

// Counter kinds of the program record.
inline constexpr int kKindEvent = 305;
inline constexpr int kKindExtern = 308;
inline constexpr int kKindTime = 404;

inline constexpr int kMaxLevels = 4;
inline constexpr int kCounterSlots = 3;
inline constexpr int kFlagSlots = 2;
inline constexpr int kSelectors = 8;
inline constexpr int kRangeSlots = 8;
inline constexpr int kBreakSlots = 5;
inline constexpr int kMuxes = 4;
inline constexpr int kWordsPerLevel = 128;
inline constexpr std::size_t kRamBytes = 4096;
inline constexpr std::size_t kProbeDataBytes = 2064;
inline constexpr std::size_t kDselBytes = 40320;
inline constexpr std::size_t kDselTableBytes = 768;
inline constexpr std::size_t kDselTrailer = 39936;
inline constexpr std::size_t kDselBankBytes = 9984;
inline constexpr std::size_t kBmuxBytes = 14688;
inline constexpr int kMaxSelectorRanges = 50;

}  // namespace zhta

const TriggerLanguage& ZHTA_Language();

// ---- Module function tables ---------------------------------------------------------------------

// Name lookups parse the name at *cursor and move it behind what they took;
// mode bit 1 is always set, bit 0 while a program is re-programmed (a
// command's own lookups pass their argument as given).
using ZhtaParseLine = int (*)(const char** cursor, int mode);          // -1 unknown
using ZhtaParseWord = const std::int32_t* (*)(const char** cursor, int mode);  // lines ended by -1; null unknown
using ZhtaVoid = int (*)();
using ZhtaArm = int (*)(int);
using ZhtaDownload = int (*)(const std::uint8_t* image, std::size_t length);
using ZhtaCounters = int (*)(int kind0, int kind1, int kind2, std::uint32_t low0, std::uint32_t high0,
                             std::uint32_t low1, std::uint32_t high1, std::uint32_t low2, std::uint32_t high2,
                             int usage, int, int, int);

struct ZhExternalFunctionTable {
  ZhtaVoid switchOff;                                           // 0
  ZhtaVoid takeOver;                                            // 1
  ZhtaArm arm;                                                  // 2
  ZhtaVoid isArmed;                                             // 3
  void (*readSettings)(int* mode, int* fast, int* doubleRate, int* quadRate);  // 4
  const std::uint8_t* socTable;  // 5: per input line 4 bytes, byte 2 its SOC number (0xFF none)
  ZhtaVoid prepareSelectorLookup;                               // 6
  ZhtaVoid prepareConditionLookup;                              // 7
  ZhtaParseLine parseExternalLine;                              // 8: a line below 64
  ZhtaParseLine parseSocLine;                                   // 9: a line from 32
  ZhtaParseLine parseGroup;                                     // 10: non-zero when known
  ZhtaParseWord parseWord;                                      // 11
  const CommandEntry* softkeyLists[4];                          // 12..15
  ZhtaDownload downloadRam;                                     // 16
  ZhtaCounters programCounters;                                 // 17
  ZhtaDownload writeProgramData;                                // 18
};

// One selector range handed to the integrator.
struct ZhtaSelectorRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t code = 0;  // 32 << slot
};

// One address comparator handed to the integrator.
struct ZhtaComparator {
  std::uint32_t accessClass = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t types = 0;
  std::uint32_t options = 0;
  BreakpointOptionState breakOptions;
};

struct HvExternalFunctionTable {
  ZhtaVoid switchOff;                                           // 0
  ZhtaVoid takeOver;                                            // 1
  ZhtaArm arm;                                                  // 2
  ZhtaVoid isArmed;                                             // 3
  void (*readSettings)(int* rate500, int* triggerKind, int* flag, int* modeWord, int* secondWord);  // 4
  ZhtaVoid prepareMuxLookup;                                    // 5
  ZhtaVoid prepareNameLookup;                                   // 6
  ZhtaParseLine parseChannel;                                   // 7
  ZhtaParseLine parseGroup;                                     // 8
  ZhtaParseWord parseWord;                                      // 9
  const CommandEntry* softkeyLists[3];                          // 10..12
  ZhtaDownload downloadRam;                                     // 13
  ZhtaCounters programCounters;                                 // 14
  int (*writeDselBank)(const std::uint8_t* bank, int number);   // 15
  int (*classifyTransient)(int channel);                        // 16
  const std::int32_t* simpleLines;                              // 17: channels ended by -1
  const std::int32_t* simpleModes;                              // 18
  ZhtaDownload downloadBmux;                                    // 19
  int (*sourceLine)(int type, int* line);                       // 20
  ZhtaVoid commitComparators;                                   // 21
  int (*setComparator)(const ZhtaComparator& comparator);       // 22 (optional)
  int (*deleteComparators)(std::uint32_t accessClass, std::uint64_t start, std::uint64_t end, std::uint32_t type,
                           int flag);                           // 23
  const std::uint32_t* comparatorContext;                       // 24: word 0 the access class
  const std::uint32_t* addressClass;                            // 25: must be non-zero
  int (*programSelectorRanges)(const ZhtaSelectorRange* const* list, int, int);  // 26
  // The integrator's 16-bit presence mask (one bit per module slot).
  unsigned presenceMask = 1;
};

void COMZHRN_Read_And_Check_ExternalFunctionTable(const ZhExternalFunctionTable* table);
void COMHV_Read_And_Check_ExternalFunctionTable(const HvExternalFunctionTable* table);
// Whether the integrator's table has been read since the start.
bool ZHTA_HvTableRead();
const HvExternalFunctionTable& ZHTA_HvTable();
const ZhExternalFunctionTable& ZHTA_ZhTable();

// ---- Pass 1 results ---------------------------------------------------------------------------------

// A value of a selector: value and don't-care mask, or a range.
struct ZhtaValue {
  std::uint64_t value = 0;
  std::uint64_t mask = 0;     // don't-care bits
  std::uint64_t last = 0;     // a range: its last value
  bool range = false;
};

// One input of a selector declaration.
struct ZhtaSelectorInput {
  int kind = 0;              // zhta::kExt, kGroup, kSoc, kWord or kIntegrator
  int line = -1;             // line, SOC line or channel
  std::string name;          // the line name as written
  std::vector<std::int32_t> bits;  // WORD: its lines (or channels)
  int level = 0;             // INTEGRATOR: the level keyword (normalised)
  std::vector<ZhtaValue> values;
};

struct ZhtaAddressEntry {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t accessClass = 0;
  std::uint32_t types = 0;
};

struct ZhtaDeclaration : TriggerDeclaration {
  int kind = 0;      // declaration keyword (canonical)
  int subject = 0;   // the name token, or the break keyword
  std::uint64_t maximum = 0;
  std::uint64_t limit2 = 0;
  bool chained = false;
  std::vector<ZhtaSelectorInput> inputs;
  std::vector<ZhtaAddressEntry> addresses; // ADDRESS and SELECTORRANGE
  BreakpointOptionState options;
  std::uint32_t optionTypes = 0;
  std::uint32_t optionWord = 0;
};

struct ZhtaBreakSlot {
  bool declared = false;
  std::uint16_t levels = 0;
  ZhtaDeclaration* decl = nullptr;
  bool warned = false;
};

struct ZhtaCounterSlot {
  int name = 0;  // token, 0 free
  int kind = 0;  // 305, 308 or 404
  int state = 0;
  bool chained = false;
  int chain = -1;
  std::uint64_t maximum = 0;
};

// A multiplexer source: a selector pair, a flag, an internal selector
// input, an address break or a selector range.
struct ZhtaMuxSource {
  int kind = 0;       // 0 free, 1 selector output, 2 flag, 3 internal line, 4 break, 5 selector range
  int index = 0;      // selector output, flag slot, line, break slot or range slot
  int line = -1;      // the select code's line (input line)
  bool operator==(const ZhtaMuxSource& o) const { return kind == o.kind && index == o.index; }
};

struct ZhtaLevelMux {
  ZhtaMuxSource mux[zhta::kMuxes];
  int count = 0;
};

struct ZhtaSelectorOutput {
  int name = 0;       // selector name token, 0 unused
  int qualifier = 0;  // keyword
};

struct ZhtaPass1 {
  std::list<ZhtaDeclaration> decls;
  ZhtaBreakSlot breaks[zhta::kBreakSlots];
  ZhtaCounterSlot counters[zhta::kCounterSlots];
  int flags[zhta::kFlagSlots] = {};
  int ranges[zhta::kRangeSlots] = {};
  ZhtaSelectorOutput selectors[zhta::kSelectors];
  int selectorCount = 0;
  int levelCount = 0;
  int currentLevel = -1;  // -1: the global instructions
  int labels[zhta::kMaxLevels] = {};
  int startLevel = 0;
  bool startDefined = false;
  bool startNeeded = false;
  bool hasAddress = false;
  bool hasSelectorRange = false;
  bool globalContinue = false;
  // Multiplexer inputs: the global instructions (index 0), levels 1..4.
  ZhtaLevelMux mux[zhta::kMaxLevels + 1];
  int selectCodes[zhta::kMaxLevels + 1][zhta::kMuxes] = {};
  // The module settings read at the start.
  int settings[5] = {};
};

// ---- Pass 2 results ---------------------------------------------------------------------------------

struct ZhtaCommand {
  std::vector<std::int32_t> rpn;  // the condition; empty without IF
  bool hasCondition = false;
  int target = -1;           // target level, -1 none
  bool targetIsStart = false;
  int targetToken = 0;
  std::uint64_t bits = 0;
  int hold = 0;              // the hold count (0..16)
};

struct ZhtaPass2 {
  std::vector<ZhtaCommand> global;
  std::vector<ZhtaCommand> levels[zhta::kMaxLevels];
  int current = -1;
  // Multiplexers assigned in pass 2: the global ones and per level.
  ZhtaLevelMux mux[zhta::kMaxLevels + 1];
  // Command usage: counter operations per counter slot (E, ON, OFF, R), the
  // sample operations.
  bool counterOp[zhta::kCounterSlots][4] = {};
  bool sampleEnable = false;
  bool sampleOn = false;
  bool sampleOff = false;
  std::uint8_t restarts[zhta::kMaxLevels + 1] = {};  // counter slots restarted per level
  std::uint8_t flagChanges[zhta::kMaxLevels + 1] = {};
  std::uint16_t counterUse[zhta::kCounterSlots] = {};  // levels whose conditions use the counter
  std::uint16_t flagUse[zhta::kFlagSlots] = {};
  int gotoTarget = -2;  // the target of the current command line
  int command = 0;
};

// ---- Program record ---------------------------------------------------------------------------------

struct ZhtaCounterInfo {
  const char* name = nullptr;
  int kind = 0;
  int state = 0;
  bool chained = false;
  int chain = -1;
  std::uint64_t maximum = 0;
};

struct ZhtaProgramRecord {
  ZhtaCounterInfo counters[zhta::kCounterSlots];
  const char* flags[zhta::kFlagSlots] = {};
  int levelCount = 0;
  const char* levels[zhta::kMaxLevels] = {};
  char text[2048] = {};
  std::uint8_t usage = 0;
  std::uint8_t selectorsUsed = 0;
  std::uint8_t socUsed = 0;
  std::uint8_t eventOrExtern = 0;
  int rateMHz = 0;
  // For the trigger-state window: the source of each multiplexer input per
  // level (text), empty when free.
  std::string mux[zhta::kMaxLevels][zhta::kMuxes];
  bool compiled = false;
  unsigned serial = 0;  // the order of the compiles of both targets
};

// ---- The compiler state -------------------------------------------------------------------------------

struct ZhtaState {
  bool integrator = false;   // the target flag
  bool reprogram = false;
  bool missingComparators = false;
  bool restrictFlagOperand = false;  // the next word is a FLAG operation
  bool qualifier = false;            // the next word is a qualifier
  bool addressDecl = false;          // inside an ADDRESS declaration
  bool slashRead = false;            // the scanner read the "/" of the options
  bool lastCompileOk = false;        // the last editor compile or re-program
  std::string fileName[2];           // per target: probe 0, integrator 1
  ZhtaProgramRecord record[2];
  // Dead times CR, F, LV, MUXLV.
  int deadCR = 3, deadF = 4, deadLV = 2, deadMuxLV = 4;
  std::vector<std::uint8_t> ram;     // the last trigger RAM
  std::vector<std::uint8_t> probeData;
  // DSEL parts of the integrator, kept between compiles.
  std::vector<std::uint8_t> dselSelector, dselSimple, dselTransient;
  bool selectorChanged = false, simpleChanged = false, transientChanged = false;
};

TriggerCompiler& ZHTA_Compiler();
ZhtaState& ZHTA_State();
ZhtaPass1& ZHTA_Pass1();
ZhtaPass2& ZHTA_Pass2();
ZhtaProgramRecord& ZHTA_Record();  // the current target's

// ---- Entry points ----------------------------------------------------------------------------------

inline constexpr const char* kZhtaVersion = "@(#) zarnhollow/halvermoorstead timing analyser   V01.47 from Apr 23 2009";
inline constexpr const char* kZhtaDefaultProgram = "s.e\n\n\n";

int ZHTA_Compile();
void ZHTA_HV_CompileDefault();
void ZHTA_ZH_CompileDefault();
void ZHTA_HV_Reset(const HvExternalFunctionTable* table);
void ZHTA_ZH_Reset(const ZhExternalFunctionTable* table);
int ZHTA_HV_EditorCompile(const char* fileName);
int ZHTA_ZH_EditorCompile(const char* fileName);
int ZHTA_HV_ReProgram(const char* fileName);
int ZHTA_ZH_ReProgram(const char* fileName);
// Compiles a text for the integrator (integrator true) or the probe as the
// editor compile does, the text becoming the parse text of a nested parse.
int ZHTA_CompileText(bool integrator, const std::string& text, const char* fileName, bool reprogram = false);
int ZHTA_ErrorLine();
int ZHTA_ErrorColumn();

// ---- The skeleton's routines on the ZHTA state ---------------------------------------------------

void ZHTA_GetSymbol();
bool ZHTA_IsInRange(unsigned set, int token);
void ZHTA_ReadValue(int kind, int width);
int ZHTA_IsDeclType(int parserMode, int kind, int width);
void ZHTA_Warning(const char* key);
[[noreturn]] void ZHTA_Error(const char* key);
void ZHTA_ErrorAtLineEnd(bool condition, const char* key);
void ZHTA_Check(bool condition, const char* key);
void ZHTA_SetMessageArg(int slot, std::string_view text);
[[noreturn]] void ZHTA_InternError(const char* key);
void ZHTA_InternCheck(bool condition, const char* key);
// The canonical form of a level keyword (0 -> XL, HIGH -> XH ...).
int ZHTA_NormaliseLevel(int keyword);
const char* ZHTA_KeywordName(int token);
// The name of a program-name token.
std::string ZHTA_TokenName(int token);

// ---- Grammar -----------------------------------------------------------------------------------------

void ZHTA_Mod_TrProg();
void ZHTA_Mod_Decls();
void ZHTA_Mod_TimDec();
void ZHTA_Mod_ExtDec();
void ZHTA_Mod_EveDec();
void ZHTA_Mod_SelRangeDec();
void ZHTA_Mod_SelDec();
void ZHTA_Mod_FlgDec();
void ZHTA_Mod_AdrDec();
void ZHTA_Mod_Instr();
void ZHTA_Mod_Label();
void ZHTA_Mod_LocalsZ();
void ZHTA_Mod_Comlist();
void ZHTA_Mod_Command();
void ZHTA_Mod_T1();
void ZHTA_Mod_T2();
void ZHTA_Mod_T2A();
void ZHTA_Mod_T3();

// ---- Pass 1 (trace/trigger/zhtapass1.cpp) ----------------------------------------------------------

void ZHTA_InitPass1();
ZhtaDeclaration& ZHTA_8P1(int kind);
void ZHTA_9P1(int token);
void ZHTA_StoreCounterValue(bool given);
void ZHTA_25P1(const ZhtaSelectorInput& input);
void ZHTA_11P1();
void ZHTA_15P1();
void ZHTA_4P1(int token);
void ZHTA_13P1(int token);
void ZHTA_17P1(int token, int qualifier);
void ZHTA_3P1(int token);
void ZHTA_21P1(int line);
void ZHTA_26P1(int token);
void ZHTA_5P1(int token, bool restart);
void ZHTA_SetContinue();
void ZHTA_2P1();
// The break slot (0..4) of a break keyword, or -1; its name in messages.
int ZHTA_BreakIndex(int token);
const char* ZHTA_BreakName(int index);

// ---- Pass 2 (trace/trigger/zhtapass2.cpp) ----------------------------------------------------------

void ZHTA_InitPass2();
void ZHTA_14P2();
void ZHTA_13P2();
void ZHTA_SetOutput(int command, int option);
void ZHTA_11P2(int token, int operation);
void ZHTA_24P2(int token, int operation);
void ZHTA_7P2(int token);
void ZHTA_CommandContinue();
void ZHTA_NextLevel();
void ZHTA_12P2(int token, int qualifier);
void ZHTA_Internal(int line);
void ZHTA_PushUPN(int item);
void ZHTA_EndPass2();
// Level code and its interpreter: 8-byte opcodes with 64-bit operands.
using ZhtaCode = std::vector<std::uint64_t>;
std::vector<ZhtaCode> ZHTA_MakeFormularMain();
void ZHTA_CodeInterpreter(const ZhtaCode& code, std::uint8_t* ram);

// ---- Images (trace/trigger/zhtaimage.cpp) ------------------------------------------------------------

void ZHTA_RAM_Prog();
void ZHTA_WtTM_Hold(std::uint8_t* word, int count);
void ZHTA_HV_ProgSelectorRanges();
void ZHTA_HV_ProgAddr();
void ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent();
void ZHTA_HV_Generate_Transient_DSEL_BufferCont();
void ZHTA_HV_Combine_And_Write_DSELs();
// Channel and bit numbers of the DSEL image.
int ZHTA_HV_ChannelToBit(int channel);
int ZHTA_HV_BitToChannel(int bit);

// ---- Commands (trace/trigger/zhtacmd.cpp) --------------------------------------------------------------

// The compiler's own command table (a hidden group of the analyzer,
// integrator and probe groups).
CommandEntry* ZHTA_CommandTable();
int COMZHRN_ZHTA_Set_Deadtimes_Parse(std::uintptr_t which);
int COMZHRN_ZHTA_HV_A_BMUX_Define_Parse(std::uintptr_t);
int COMZHRN_ZHTA_HV_A_BMUX_Program_Parse(std::uintptr_t);
int COMZHRN_ZHTA_HV_A_BMUX_Reset_Parse(std::uintptr_t);
int ZHTA_HV_MuxInputIndex(bool bSide, int channel);
const std::vector<std::uint8_t>& ZHTA_BmuxImage();
// The lookups of the script functions: the channel number or a negative
// code; the word lookup's code text ("" when found, "0" when unknown).
int ZHTA_FindHvChannel(const char* name);
int ZHTA_FindHvWord(const char* name, std::string* code);
// The script functions "I.DSEL", "I.PROGRAMFILENAME", "I.FIND.HV_CHANNEL"
// and "I.FIND.HV_WORD".
void COMEMU_Function_HV_Dsel(void* result, const void* const* arguments);
void COMEMU_Function_HV_ProgramFileName(void* result, const void* const* arguments);
void COMEMU_Function_Find_HV_Channel(void* result, const void* const* arguments);
void COMEMU_Function_Find_HV_Word(void* result, const void* const* arguments);

// ---- Program editor (trace/trigger/zhtaedit.cpp) ---------------------------------------------------

struct FileKind;
// The "TIMING" descriptor of either target.
const FileKind& ZHTA_EditorKind(bool integrator);
int ZHTA_HV_EditorCheck(const char* text);
int ZHTA_HV_EditorCheckLine(const char* text);
int ZHTA_ZH_EditorCheck(const char* text);
int ZHTA_ZH_EditorCheckLine(const char* text);
// The editor's check pass over the text at the parse cursor (under a trap).
int ZHTA_EditorPass();
// The help keys of the softkeys (a table with one row per key), rewritten
// before every editor pass to the prefix of the current target.
const CommandEntry* ZHTA_HelpTable();
void ZHTA_Convert_SearchStrings_Of_Softkeys();
// What may follow at a place of the text being typed.
enum class ZhtaKeys : int {
  Top, Declarations, Commands, AfterCommand, Levels, Labels, Trigger, Sample, Out, Bus, Break, Flag, Counter,
  Condition, AfterOperand, Qualifier, InputKinds, Name, Value, Address, Comment, Breaks,
  Lines,  // the module's names of the input kind read last
};
// Records what may follow (in the editor's pass, outside macro texts); the
// table of it is pushed where the typed text ends.
void ZHTA_Expect(ZhtaKeys keys);
ZhtaKeys ZHTA_Expected();
CommandEntry* ZHTA_SoftkeyTable(ZhtaKeys keys);

// ---- Token posts of the editor's pass ----
//
// Every word the pass reads gets a level of the parse stack of its own: the
// table expected where it stands, from its first character, with the row
// of the word accepted and the level ending behind it (on its last
// character for the break names, qualifiers, input kinds, levels and edges
// and macro names).  The command line replaces a word through its level
// and gives the help of its row.

// What ZHTA_EntryPost takes besides tokens: a value of a kind
// (zhta::kValueAddress ... kValueAddressList, 1 to 7) and the two places:
inline constexpr int kZhtaLabelPosition = 30;      // the colon of a label
inline constexpr int kZhtaConditionPosition = 81;  // the blank after IF
// Records the row of the token (at the compiler's current token) with
// CBF_Accept; 0 does nothing.  An ADDRESS declaration locks the
// SELECTORRANGE row and the reverse.
void ZHTA_EntryPost(int token);
// Pushes the table at the parse cursor, which becomes the token start.
void ZHTA_PostTable(CommandEntry* table);
// In the editor's pass: the current token on a level of its own with the
// table expected where it stands.
void ZHTA_PostToken(int token);
// In the editor's pass: a name of the module (an input line) from start to
// end, with the row of the module's list that names it.
void ZHTA_PostLine(const char* start, const char* end);
// In the editor's pass: the "/" of options or a comment start at the
// character, and what may follow it.
void ZHTA_PostCharacter(const char* at, ZhtaKeys next);
// The grammar in the editor's mode: neither pass runs its routines; end is
// called where the typed text ends.
void ZHTA_RunEditorPass(void (*end)(TriggerCompiler& c, const char* at));
// Reads the module settings of the current target (entry 4).
void ZHTA_ReadSettings();
// The back-ends' Program commands: check the module table, read the
// module's settings and open the program editor on the target's "TIMING"
// descriptor (flags 0x70f with the stored program file, else 0x50f).
void ZHTA_HV_OpenEditor(const HvExternalFunctionTable* table);
void ZHTA_ZH_OpenEditor(const ZhExternalFunctionTable* table);

// ---- Trigger-state window (trace/trigger/zhtawin.cpp) ---------------------------------------------------

// Opens the 90x30 window of the last compiled program (CTUSTATUS).
int ZHTA_OpenCtuStatus();
// The texts of its fields: level l, counter slot k (name, value, type),
// flag slot f, multiplexer m of level l; dim set for an unused entry.
std::string GetObjectTextLevel(int level, bool* dim);
std::string GetObjectTextCountername(int slot, bool* dim);
std::string GetObjectTextCountervalue(int slot, bool* dim);
std::string GetObjectTextCountertype(int slot, bool* dim);
std::string GetObjectTextFlagname(int slot, bool* dim);
std::string GetObjectTextMuxassign(int level, int mux, bool* dim);
