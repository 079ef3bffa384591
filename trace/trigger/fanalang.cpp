// The language tables of the trace-analyzer compiler: character classes,
// automaton, keywords, input lines, predefined names and token sets.
#include <array>
#include <cstdint>

#include "trace/trigger/fana.h"

namespace {

// Character classes.
constexpr std::uint8_t kDigit = 1;
// A and the next three letters have classes of their own, since the automaton gives them special
// transitions.
constexpr std::uint8_t kLetA = 2;
constexpr std::uint8_t kLetX = 3;
constexpr std::uint8_t kLetO = 4;
constexpr std::uint8_t kLetN = 5;
// The letters without a class of their own; the underscore is among them, so a name may begin with
// it.
constexpr std::uint8_t kLetter = 6;
constexpr std::uint8_t kLParen = 7;
constexpr std::uint8_t kRParen = 8;
constexpr std::uint8_t kColonC = 9;
constexpr std::uint8_t kSemicolon = 10;
constexpr std::uint8_t kCommaC = 11;
constexpr std::uint8_t kBlankC = 12;
constexpr std::uint8_t kDotC = 13;
constexpr std::uint8_t kTab = 14;
constexpr std::uint8_t kNewline = 15;
constexpr std::uint8_t kEndC = 16;
constexpr std::uint8_t kOther = 17;
constexpr std::uint8_t kSlashC = 18;
constexpr std::uint8_t kAmp = 19;
constexpr std::uint8_t kCaret = 20;
constexpr std::uint8_t kBar = 21;
constexpr std::uint8_t kBang = 22;
// Classes run from 1 without a gap. A class added behind kBang must become the new kClasses, or
// the loops and the row width of the automaton leave it out.
constexpr int kClasses = kBang;

using namespace std::string_view_literals;
// The special letters get their classes in both cases. The sv suffix keeps the NUL as a string of
// one character; without it the literal would read as empty and the end of the text would not get
// its class.
constexpr std::array<std::uint8_t, 256> kCharClasses = TRIG_CharacterClasses(
    kOther, kDigit, kLetter, std::to_array<TriggerCharacters>({
        {"_", kLetter}, {"Aa", kLetA}, {"Xx", kLetX}, {"Oo", kLetO}, {"Nn", kLetN}, {"(", kLParen}, {")", kRParen},
        {":", kColonC}, {";", kSemicolon}, {",", kCommaC}, {" ", kBlankC}, {".", kDotC}, {"\t", kTab},
        {"\n", kNewline}, {"\0"sv, kEndC}, {"\x1A", kEndC}, {"/", kSlashC}, {"&", kAmp}, {"^", kCaret}, {"|", kBar},
        {"!", kBang}}));

constexpr int kStates = 16;
// States and classes count from 1, so the table has a row 0 and a column 0 of zero entries. State
// 5 with class 6 is at 5 * 23 + 6 = 121.
constexpr int kColumns = kClasses + 1;
using Automaton = std::array<TriggerTransition, (kStates + 1) * kColumns>;

// Holds as long as the classes from kLetA to kLetter stay adjacent.
constexpr bool IsLetter(int cls) { return cls >= kLetA && cls <= kLetter; }

// A next state of 0 ends the token, and -1 goes with the negative action of an error. Blanks
// around a comma vanish into it: in "A , B" the blank leads to state 11, the comma to 12, the
// second blank stays in 12, and B ends the token with action 13.
constexpr Automaton MakeAutomaton() {
  Automaton a{};
  // Action and next state are stored as signed bytes, so both must stay within -128 to 127.
  const auto set = [&a](int state, int cls, int action, int next) {
    a[static_cast<std::size_t>(state * kColumns + cls)] = {static_cast<std::int8_t>(action), static_cast<std::int8_t>(next)};
  };
  // Fills a whole row, so it has to come before the single entries of the same state, which it
  // would otherwise overwrite.
  const auto all = [&set](int state, int action, int next) {
    for (int cls = 1; cls <= kClasses; ++cls) set(state, cls, action, next);
  };
  // 1: start.
  set(1, kDigit, -1, -1);
  // Gives all letters state 5; N is then moved to state 3 because of "N:".
  for (int cls = kLetA; cls <= kLetter; ++cls) set(1, cls, 2, 5);
  set(1, kLetN, 2, 3);
  set(1, kLParen, 10, 9);
  set(1, kRParen, 11, 9);
  set(1, kColonC, 16, 6);
  set(1, kSemicolon, 8, 2);
  set(1, kCommaC, 0, 12);
  set(1, kBlankC, 0, 11);
  set(1, kTab, 0, 11);
  set(1, kDotC, 12, 9);
  set(1, kNewline, 0, 10);
  set(1, kEndC, 15, 0);
  set(1, kOther, -3, -1);
  set(1, kSlashC, 19, 16);
  set(1, kAmp, 2, 15);
  set(1, kCaret, 2, 14);
  set(1, kBar, 2, 13);
  set(1, kBang, 20, 9);
  // 2: comment.
  all(2, 0, 2);
  set(2, kNewline, 0, 10);
  set(2, kEndC, 7, 0);
  // 3: a name that began with "N"; 5: a name.
  for (int state : {3, 5}) {
    // State 3 differs from state 5 only in the colon: "N:" goes through 3 and 4 as one token,
    // while "NA:" goes through 3 and 5 and ends as a name before the colon.
    all(state, 4, 0);
    set(state, kDigit, 3, 5);
    for (int cls = 1; cls <= kClasses; ++cls)
      if (IsLetter(cls)) set(state, cls, 3, 5);
    set(state, kEndC, 7, 0);
  }
  set(3, kColonC, 5, 4);
  // 4, 8, 9: accept.
  for (int state : {4, 8, 9}) all(state, 0, 0);
  // 6: ":" in formula mode; 7: ":A", ":X", ":O".
  all(6, 9, 0);
  set(6, kLetA, 2, 7);
  set(6, kLetX, 2, 7);
  set(6, kLetO, 2, 7);
  set(6, kEndC, 7, 0);
  // After the colon and its letter only a second colon completes the operator: ":A:" goes through
  // 6, 7 and 8, while ":A)" gives error -2.
  all(7, -2, -1);
  set(7, kColonC, 1, 8);
  set(7, kEndC, 7, 0);
  // 10: after a newline.
  all(10, 6, 0);
  // 11: blanks.
  all(11, 14, 0);
  set(11, kSemicolon, 8, 2);
  set(11, kCommaC, 0, 12);
  set(11, kBlankC, 0, 11);
  set(11, kTab, 0, 11);
  set(11, kNewline, 0, 10);
  set(11, kSlashC, 19, 16);
  // 12: after ",".
  all(12, 13, 0);
  set(12, kBlankC, 0, 12);
  set(12, kTab, 0, 12);
  // 13, 14, 15: after "|", "^", "&".
  const struct {
    int state, cls, error;
  } kDoubled[] = {{13, kBar, -4}, {14, kCaret, -5}, {15, kAmp, -6}};
  for (const auto& d : kDoubled) {
    // A single "&" followed by anything else is an error; "&&" goes through 15 to 8 with action
    // 18. The end of the text behind the first character has action 7 instead of the error.
    all(d.state, d.error, -1);
    set(d.state, d.cls, 18, 8);
    set(d.state, kEndC, 7, 0);
  }
  // 16: after "/".
  all(16, 17, 0);
  set(16, kSlashC, 8, 2);
  return a;
}
// Built by the compiler, so an index outside the array breaks the build instead of writing past
// the table.
constexpr Automaton kAutomaton = MakeAutomaton();

// One entry for each error action of the automaton, -1 to -6; a further error action needs a
// further entry.
constexpr int kScannerErrorKeys[] = {1, 2, 3, 5, 6, 7};

using namespace fana;

// Spellings that share a token cannot be told apart later: AB, ALPHAB and ALPHABREAK are one
// event. The rows are grouped by meaning and not strictly sorted (AB stands behind ADDRESS), so a
// binary search by name would fail on them. Some spellings, such as AB and TRIGGER, are predefined
// names as well.
constexpr TriggerKeyword kKeywords[] = {
    {"A", kA}, {"ADDR", kAddr}, {"ADDRESS", kAddress},
    {"AB", kAlphaBreak}, {"ALPHAB", kAlphaBreak}, {"ALPHABREAK", kAlphaBreak},
    {"B", kB}, {"B0", kB0}, {"B1", kB1}, {"B2", kB2}, {"B3", kB3},
    {"BB", kBetaBreak}, {"BETAB", kBetaBreak}, {"BETABREAK", kBetaBreak},
    {"BREAK", kBreak}, {"BUS", kBus}, {"C", kC},
    {"CB", kCharlyBreak}, {"CHARLYB", kCharlyBreak}, {"CHARLYBREAK", kCharlyBreak},
    {"CONT", kCont}, {"CONTINUE", kCont}, {"COUNT", kCount}, {"COUNTER", kCounter},
    {"D", kD}, {"DATA", kData},
    {"DB", kDeltaBreak}, {"DELTAB", kDeltaBreak}, {"DELTABREAK", kDeltaBreak},
    {"E", kE},
    {"EB", kEchoBreak}, {"ECHOB", kEchoBreak}, {"ECHOBREAK", kEchoBreak},
    {"ENABLE", kEnable}, {"EVENT", kEvent}, {"EVCNT", kEvCnt}, {"EVENTCOUNTER", kEvCnt},
    {"FSTOP", kFStop}, {"GOTO", kGoto}, {"HARD", kHard}, {"I", kI}, {"IF", kIf}, {"INCREMENT", kIncrement},
    {"L", kL}, {"L0", kL0}, {"M", kM}, {"MARK", kMark}, {"O", kO}, {"ONCHIP", kOnchip}, {"OUT", kOut},
    {"P", kP}, {"PROGRAM", kProgram}, {"PULS", kPulse}, {"PULSE", kPulse},
    {"PULSEHIGH", kPulseHigh}, {"PULSHIGH", kPulseHigh},
    {"R", kR}, {"RB", kReadBreak}, {"READBREAK", kReadBreak}, {"RESTART", kRestart},
    {"S", kS}, {"SAMPLE", kSample}, {"SOFT", kSoft}, {"SB", kSpotBreak}, {"SPOTBREAK", kSpotBreak},
    {"START", kStart}, {"T", kT}, {"T0", kT0}, {"T1", kT1}, {"TETRIG", kTeTrig}, {"TIME", kTime},
    {"TICNT", kTiCnt}, {"TIMECOUNTER", kTiCnt}, {"TRACE", kTrace}, {"TRCNT", kTrCnt}, {"TRIGGER", kTrigger},
    {"VDATA", kVData}, {"W", kW}, {"W0", kW0}, {"W1", kW1}, {"W2", kW2},
    {"WB", kWriteBreak}, {"WRITEBREAK", kWriteBreak},
};
static_assert(std::size(kKeywords) == 83);

// The same events in the same order as the event rows of pass 1.
constexpr int kEventKeywords[] = {kAlphaBreak, kBetaBreak, kCharlyBreak, kDeltaBreak,
                                  kEchoBreak,  kReadBreak, kSpotBreak,   kWriteBreak};

// The order is the numbering: "_ST4" gets kLineBase and "_DSEL", the 17th name, gets kLineBase +
// 16. A name inserted or moved shifts the tokens of the names behind it.
#define FANA_INPUT_LINES(X)                                                                           \
  X("_ST4") X("_XT0") X("_XT1") X("_ST5") X("_XT2") X("_XT3") X("_ST6") X("_XT4") X("_XT5") X("_ST7") \
  X("_TRIGINPUT0") X("_TRIGINPUT1") X("_FMUX0") X("_ZERO0") X("_BREAK0") X("_FMUX1") X("_DSEL")      \
  X("_TR") X("_RUNFOR") X("_FMUX2") X("_BREAK1") X("_TRIGGER") X("_FMUX3") X("_ZERO1") X("_TREXT")   \
  X("_DSEL2") X("_FMUX4") X("_BREAK2") X("_ZERO2") X("_FMUX5") X("_SWTRIGGER") X("_ZERO3")           \
  X("_TVALID") X("_BREAK3") X("_ST0") X("_ST1") X("_ST2") X("_ST3")

constexpr const char* kLineNames[] = {
#define FANA_LINE_NAME(n) n,
    FANA_INPUT_LINES(FANA_LINE_NAME)
#undef FANA_LINE_NAME
};
static_assert(std::size(kLineNames) == kLineCount);

constexpr std::array<TriggerInputLine, kLineCount> MakeLines() {
  std::array<TriggerInputLine, kLineCount> t{};
  for (int i = 0; i < kLineCount; ++i) t[static_cast<std::size_t>(i)] = {kLineBase + i, kLineNames[i], 2};
  return t;
}
constexpr std::array<TriggerInputLine, kLineCount> kLines = MakeLines();

// Each row gives a name and the formula text for it. The text may itself be a predefined name:
// RUNFOREGROUND leads to RUNF, and that to "_RUNFOR". TRUE and FALSE combine a line with its
// complement, so their result does not depend on the state of "_ST0".
constexpr TriggerPredefined kNamedPredefined[] = {
    {"AB", "_AB", nullptr},
    {"ALPHAB", "_AB", nullptr},
    {"ALPHABREAK", "_AB", "AlphaBreak"},
    {"BB", "_BB", nullptr},
    {"BETAB", "_BB", nullptr},
    {"BETABREAK", "_BB", "BetaBreak"},
    {"BUSA", "_TR", "BUSA"},
    {"BUSB", "_TR", "BUSB"},
    {"BUSC", "_TR", "BUSC"},
    {"BUSD", "_TR", "BUSD"},
    {"CB", "_CB", nullptr},
    {"CHARLYB", "_CB", nullptr},
    {"CHARLYBREAK", "_CB", "CharlyBreak"},
    {"EXTA", "_TRIGINPUT0", "EXTA"},
    {"EXTB", "_TRIGINPUT1", "EXTB"},
    {"FALSE", "_ST0&&!_ST0", "FALSE"},
    {"RB", "_RB", nullptr},
    {"READBREAK", "_RB", "ReadBreak"},
    {"RUNF", "_RUNFOR", nullptr},
    {"RUNFOREGROUND", "RUNF", nullptr},
    {"TRIGGER", "_TRIGGER", nullptr},
    {"TRUE", "_ST0||!_ST0", "TRUE"},
    {"TVALID", "_TVALID", nullptr},
    {"WB", "_WB", nullptr},
    {"WRITEBREAK", "_WB", "WriteBreak"},
};
static_assert(std::size(kNamedPredefined) + kLineCount == kPredefCount);

// The named rows keep the positions 0 to 24; the input lines follow from 25 on, each with its own
// name as its text.
constexpr std::array<TriggerPredefined, kPredefCount> MakePredefined() {
  std::array<TriggerPredefined, kPredefCount> t{};
  std::size_t i = 0;
  for (const TriggerPredefined& d : kNamedPredefined) t[i++] = d;
  for (const char* name : kLineNames) t[i++] = {name, name, nullptr};
  return t;
}
constexpr std::array<TriggerPredefined, kPredefCount> kPredefined = MakePredefined();

// Token sets 1 to 35.
constexpr TriggerTokenRange kSet1[] = {{263, 263}, {275, 275}, {281, 281}, {292, 292},
                                       {301, 301}, {351, 351}, {363, 363}, {384, 384}};
constexpr TriggerTokenRange kSet2[] = {{kProgram, kProgram}, {kTrace, kTrace}};
constexpr TriggerTokenRange kSet3[] = {{kA, kA}, {kB, kB}, {kC, kC}, {kD, kD}};
constexpr TriggerTokenRange kSet4[] = {{kE, kE}, {kEnable, kEnable}, {kI, kI},
                                       {kIncrement, kIncrement}, {kR, kR}, {kRestart, kRestart}};
constexpr TriggerTokenRange kSet5[] = {{261, 262}, {291, 291}, {303, 304}, {374, 375}, {379, 379}};
constexpr TriggerTokenRange kSet6[] = {{546, 549}};
// Spans 38 numbers, as many as there are input lines.
constexpr TriggerTokenRange kSet7[] = {{512, 549}};
// Spans 63 numbers, as many as there are predefined names: 25 named rows and 38 lines. The bounds
// are written out, so they do not follow a change of those tables.
constexpr TriggerTokenRange kSet8[] = {{2048, 2110}};
constexpr TriggerTokenRange kSet9[] = {{270, 270}, {276, 277}, {280, 280}, {282, 284}, {315, 315}, {330, 331},
                                       {335, 335}, {337, 337}, {360, 361}, {370, 370}, {378, 378}};
// User names have negative tokens, -1 for the first entry of the name table. START is a keyword
// and has to be added to them.
constexpr TriggerTokenRange kSet10[] = {{-127, -1}, {kStart, kStart}};
constexpr TriggerTokenRange kSet11[] = {{kA, kA}, {kB, kB}, {kC, kC}};
constexpr TriggerTokenRange kSet12[] = {{-127, -1}};
constexpr TriggerTokenRange kSet13[] = {{kA, kA}};
// Sets 15 to 24 are overlapping windows on this range, each starting two or three numbers after
// the one before; the last wraps round and joins both ends.
constexpr TriggerTokenRange kSet14[] = {{524, 545}};
constexpr TriggerTokenRange kSet15[] = {{524, 528}};
constexpr TriggerTokenRange kSet16[] = {{526, 530}};
constexpr TriggerTokenRange kSet17[] = {{529, 532}};
constexpr TriggerTokenRange kSet18[] = {{531, 534}};
constexpr TriggerTokenRange kSet19[] = {{533, 537}};
constexpr TriggerTokenRange kSet20[] = {{535, 539}};
constexpr TriggerTokenRange kSet21[] = {{538, 541}};
constexpr TriggerTokenRange kSet22[] = {{540, 543}};
constexpr TriggerTokenRange kSet23[] = {{542, 545}};
constexpr TriggerTokenRange kSet24[] = {{524, 525}, {544, 545}};
// Sets 26 to 31 are windows of four numbers on this range in steps of two; the last wraps round to
// 522, 523, 512 and 513.
constexpr TriggerTokenRange kSet25[] = {{512, 523}};
constexpr TriggerTokenRange kSet26[] = {{512, 515}};
constexpr TriggerTokenRange kSet27[] = {{514, 517}};
constexpr TriggerTokenRange kSet28[] = {{516, 519}};
constexpr TriggerTokenRange kSet29[] = {{518, 521}};
constexpr TriggerTokenRange kSet30[] = {{520, 523}};
constexpr TriggerTokenRange kSet31[] = {{512, 513}, {522, 523}};
// Set 9 without 276, 282 and 315.
constexpr TriggerTokenRange kSet32[] = {{270, 270}, {277, 277}, {280, 280}, {283, 284}, {330, 331},
                                        {335, 335}, {337, 337}, {360, 361}, {370, 370}, {378, 378}};
constexpr TriggerTokenRange kSet33[] = {{kE, kE}, {kEnable, kEnable}};
constexpr TriggerTokenRange kSet34[] = {{260, 384}};
// The range takes in every token numbered from kPulse to kPulseHigh, so it depends on their order
// in the token list.
constexpr TriggerTokenRange kSet35[] = {{kA, kA}, {kFStop, kFStop}, {kP, kP}, {kPulse, kPulseHigh},
                                        {kTeTrig, kTeTrig}, {kTrCnt, kTrCnt}};

// Set n stands at index n - 1. A new set belongs at the end, or the numbers of the sets behind it
// shift.
constexpr TriggerTokenSet kSets[] = {
    {kSet1},  {kSet2},  {kSet3},  {kSet4},  {kSet5},  {kSet6},  {kSet7},  {kSet8},  {kSet9},
    {kSet10}, {kSet11}, {kSet12}, {kSet13}, {kSet14}, {kSet15}, {kSet16}, {kSet17}, {kSet18},
    {kSet19}, {kSet20}, {kSet21}, {kSet22}, {kSet23}, {kSet24}, {kSet25}, {kSet26}, {kSet27},
    {kSet28}, {kSet29}, {kSet30}, {kSet31}, {kSet32}, {kSet33}, {kSet34}, {kSet35},
};
static_assert(std::size(kSets) == 35);

// The values go by position and must follow the member order of TriggerLanguage. Character classes
// and automaton are bare pointers, so the class and state counts beside them have to match the
// tables. The 127 equals the number of user-name tokens in sets 10 and 12.
const TriggerLanguage kFana{
    "FANA",
    kCharClasses.data(),
    kClasses,
    kStates,
    kAutomaton.data(),
    19,
    2,
    kScannerErrorKeys,
    {kColon, kOpen, kClose, kComma, kDot, kEol, kEnd, kBlank, kSlash, kNot, kAnd, kXor, kOr},
    kKeywords,
    kEventKeywords,
    kLines,
    kLineBase,
    kPredefined,
    kPredefBase,
    kSets,
    127,
    "GetSymbol.i0",
    "GetSymbol.i1",
    nullptr,
    nullptr,
};

}  // namespace

const TriggerLanguage& FANA_Language() { return kFana; }
