// The language tables of the ICD trigger compiler: character classes,
// automaton, keywords, internal names, macro names and token sets, with
// the scanner actions that differ from the skeleton's and the name lookup.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/cbf.h"
#include "trace/trigger/icd.h"

namespace {

// Character classes.
constexpr std::uint8_t kDigit = 1;
// A, X, O and N have classes of their own because the automaton branches on them: state 6 waits
// for A, X or O after a colon, and state 1 sends N to state 3, where a colon directly behind it
// makes the "N:" operator. In other places they behave like kLetter.
constexpr std::uint8_t kLetA = 2;
constexpr std::uint8_t kLetX = 3;
constexpr std::uint8_t kLetO = 4;
constexpr std::uint8_t kLetN = 5;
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
constexpr std::uint8_t kAmp = 19;
constexpr std::uint8_t kCaret = 20;
constexpr std::uint8_t kBar = 21;
constexpr std::uint8_t kBang = 22;
constexpr std::uint8_t kSlashC = 23;
// The highest class number, not a count of the names above. A class added behind it must raise
// this value, or its column would lie outside the automaton's row.
constexpr int kClasses = kSlashC;

using namespace std::string_view_literals;
// The text end needs the sv suffix: a plain "\0" literal read up to its terminator would be an
// empty string, and the zero character would not get kEndC.
constexpr std::array<std::uint8_t, 256> kCharClasses = TRIG_CharacterClasses(
    kOther, kDigit, kLetter, std::to_array<TriggerCharacters>({
        {"_", kLetter}, {"Aa", kLetA}, {"Xx", kLetX}, {"Oo", kLetO}, {"Nn", kLetN}, {"(", kLParen}, {")", kRParen},
        {":", kColonC}, {";", kSemicolon}, {",", kCommaC}, {" ", kBlankC}, {".", kDotC}, {"\t", kTab},
        {"\n", kNewline}, {"\0"sv, kEndC}, {"\x1A", kEndC}, {"&", kAmp}, {"^", kCaret}, {"|", kBar}, {"!", kBang},
        {"/", kSlashC}}));

// The actions of this language beyond the skeleton's numbering.
constexpr int kActEndAfterColon = 20;
// Also the action for a text that breaks off after ":A" or after a single "&", "^" or "|", not
// just inside a comment.
constexpr int kActEndInComment = 21;
constexpr int kActBang = 22;

constexpr int kStates = 16;
constexpr int kColumns = kClasses + 1;
using Automaton = std::array<TriggerTransition, (kStates + 1) * kColumns>;

// Relies on the digit and letter classes being the unbroken run 1 to 6; a class inserted among
// them becomes a word character.
constexpr bool IsWordClass(int cls) { return cls >= kDigit && cls <= kLetter; }

// Each row is filled with its general case first and its exceptions afterwards, since a later
// write to the same cell wins. Swapping the two would wipe out the exceptions, for example the
// colon cell of state 3.
constexpr Automaton MakeAutomaton() {
  Automaton a{};
  // Cells lie row by row, state times 24 plus class: state 3 with class 9 (colon) is cell 81. A
  // negative action marks an error and goes with next state -1; next state 0 ends the token.
  const auto set = [&a](int state, int cls, int action, int next) {
    a[static_cast<std::size_t>(state * kColumns + cls)] = {static_cast<std::int8_t>(action), static_cast<std::int8_t>(next)};
  };
  // Column 0 is left at zero because classes start at 1.
  const auto all = [&set](int state, int action, int next) {
    for (int cls = 1; cls <= kClasses; ++cls) set(state, cls, action, next);
  };
  // 1: start of a token.
  for (int cls = kDigit; cls <= kLetter; ++cls) set(1, cls, kTrigActNameStart, 5);
  set(1, kLetN, kTrigActNameStart, 3);
  set(1, kLParen, kTrigActOpen, 9);
  set(1, kRParen, kTrigActClose, 9);
  set(1, kColonC, kTrigActColon, 6);
  set(1, kSemicolon, kTrigActComment, 2);
  set(1, kCommaC, kTrigActNone, 12);
  set(1, kBlankC, kTrigActNone, 11);
  set(1, kTab, kTrigActNone, 11);
  set(1, kDotC, kTrigActDot, 9);
  set(1, kNewline, kTrigActNone, 10);
  set(1, kEndC, kTrigActEnd, 0);
  set(1, kOther, -3, -1);
  set(1, kAmp, kTrigActNameStart, 15);
  set(1, kCaret, kTrigActNameStart, 14);
  set(1, kBar, kTrigActNameStart, 13);
  set(1, kBang, kActBang, 9);
  set(1, kSlashC, kTrigActSlash, 16);
  // 2: comment.
  all(2, kTrigActNone, 2);
  set(2, kNewline, kTrigActNone, 10);
  set(2, kEndC, kActEndInComment, 0);
  // 3: a word that began with "N"; 5: a word.
  for (int state : {3, 5}) {
    // The character that ends a word belongs to the next token. State 3 differs from state 5 in
    // the colon cell set below, so "N:" is an operator while in "NO:" the second letter has
    // already led to state 5 and the colon ends a word.
    all(state, kTrigActNameEnd, 0);
    for (int cls = 1; cls <= kClasses; ++cls)
      if (IsWordClass(cls)) set(state, cls, kTrigActNameAppend, 5);
    set(state, kEndC, kTrigActEndInToken, 0);
  }
  set(3, kColonC, kTrigActNot, 4);
  // 4, 8, 9: accept.
  for (int state : {4, 8, 9}) all(state, kTrigActNone, 0);
  // 6: ":" in condition mode; 7: ":A", ":X", ":O".
  all(6, kTrigActFormulaColon, 0);
  set(6, kLetA, kTrigActNameStart, 7);
  set(6, kLetX, kTrigActNameStart, 7);
  set(6, kLetO, kTrigActNameStart, 7);
  set(6, kEndC, kActEndAfterColon, 0);
  // After ":A", ":X" or ":O" the closing colon is required, as in ":A:"; other characters are an
  // error, except the text end, which has its own action.
  all(7, -2, -1);
  set(7, kColonC, kTrigActLetterOperator, 8);
  set(7, kEndC, kActEndInComment, 0);
  // 10: after a line feed.
  all(10, kTrigActNewline, 0);
  // 11: blanks.
  all(11, kTrigActBlank, 0);
  set(11, kSemicolon, kTrigActComment, 2);
  set(11, kCommaC, kTrigActNone, 12);
  set(11, kBlankC, kTrigActNone, 11);
  set(11, kTab, kTrigActNone, 11);
  set(11, kNewline, kTrigActNone, 10);
  set(11, kSlashC, kTrigActSlash, 16);
  // 12: after ",".
  all(12, kTrigActComma, 0);
  set(12, kBlankC, kTrigActNone, 12);
  set(12, kTab, kTrigActNone, 12);
  // 13, 14, 15: after "|", "^", "&".
  const struct {
    int state, cls, error;
  } kDoubled[] = {{13, kBar, -4}, {14, kCaret, -5}, {15, kAmp, -6}};
  // The first character was stored in the name buffer on leaving state 1, and the same character
  // must follow. "&&" goes 1, 15, end; "&|" gives error -6.
  for (const auto& d : kDoubled) {
    all(d.state, d.error, -1);
    set(d.state, d.cls, kTrigActDoubled, 0);
    set(d.state, kEndC, kActEndInComment, 0);
  }
  // 16: after "/".
  all(16, kTrigActLoneSlash, 0);
  set(16, kSlashC, kTrigActComment, 2);
  return a;
}
constexpr Automaton kAutomaton = MakeAutomaton();

constexpr int kScannerErrorKeys[] = {1, 2, 3, 5, 6, 7};

using namespace icd;

// Spellings that share a token are synonyms, so the parser cannot tell DB from DELTABREAK. TRUE,
// FALSE and the break names also stand in kMacros; the search order in Resolve decides which table
// a word is found in.
constexpr TriggerKeyword kKeywords[] = {
    {"A", kA}, {"ADDRESS", kAddress}, {"ADDR", kAddress}, {"ALPHABREAK", kAlphaBreak}, {"AB", kAlphaBreak},
    {"B", kB}, {"BETABREAK", kBetaBreak}, {"BB", kBetaBreak}, {"BREAK", kBreak}, {"BUS", kBus},
    {"C", kC}, {"CHARLYBREAK", kCharlyBreak}, {"CB", kCharlyBreak}, {"CONTINUE", kContinue}, {"CONT", kContinue},
    {"COUNT", kCount}, {"COUNTER", kCounter}, {"DELTABREAK", kDeltaBreak}, {"DB", kDeltaBreak},
    {"E", kE}, {"ECHOBREAK", kEchoBreak}, {"EB", kEchoBreak}, {"ENABLE", kEnable},
    {"EVENTCOUNTER", kEventCounter}, {"EVCNT", kEventCounter}, {"EVENT", kEventCounter},
    {"F", kF}, {"FALSE", kFalse}, {"FLAG", kFlag}, {"FLAGS", kFlags}, {"GOTO", kGoto},
    {"I", kI}, {"IF", kIf}, {"INCREMENT", kIncrement}, {"M", kM}, {"MARK", kMark},
    {"O", kO}, {"OFF", kOff}, {"ON", kOn}, {"OUT", kOut}, {"P", kP}, {"PROGRAM", kProgram},
    {"PULS", kPuls}, {"PULSE", kPulse}, {"R", kR}, {"RESTART", kRestart}, {"S", kS}, {"SAMPLE", kSample},
    {"START", kStart}, {"T", kT}, {"TIMECOUNTER", kTimeCounter}, {"TICNT", kTimeCounter}, {"TIME", kTimeCounter},
    {"TOGGLE", kToggle}, {"TORVIX", kTorvix}, {"TRACE", kTrace}, {"TRIGGER", kTrigger}, {"TRUE", kTrue},
};
static_assert(std::size(kKeywords) == 58);

constexpr int kBreakKeywords[] = {kAlphaBreak, kBetaBreak, kCharlyBreak, kDeltaBreak, kEchoBreak};

// The position gives the token: the first kLevelInputs names count up from kLevelInputBase, the
// remaining ones from kSelectorBase. Moving a name therefore gives it another hardware input.
constexpr const char* kInternalNames[] = {
    "_ZEROCNT0", "_ZEROCNT1", "_ZEROCNT2", "_MUX0", "_MUX1", "_MUX2", "_MUX3", "_LEVEL0", "_LEVEL1", "_LEVEL2",
    "_DUMMY_0", "_SEL0", "_SEL1", "_SEL2", "_SEL3", "_SEL4", "_SEL5", "_SEL6", "_SEL7",
    "_FLAG0", "_FLAG1", "_BUSA", "_DUMMY_C", "_DUMMY_D", "_DUMMY_E", "_DUMMY_F",
};
static_assert(std::size(kInternalNames) == kLevelInputs + kSelectors);

// Every internal input is active high (activity 2).
constexpr std::array<TriggerInputLine, kLevelInputs + kSelectors> MakeInternal() {
  std::array<TriggerInputLine, kLevelInputs + kSelectors> t{};
  for (int i = 0; i < kLevelInputs; ++i) t[static_cast<std::size_t>(i)] = {kLevelInputBase + i, kInternalNames[i], 2};
  for (int i = 0; i < kSelectors; ++i)
    t[static_cast<std::size_t>(kLevelInputs + i)] = {kSelectorBase + i, kInternalNames[kLevelInputs + i], 2};
  return t;
}
constexpr std::array<TriggerInputLine, kLevelInputs + kSelectors> kInternal = MakeInternal();

// The second column is the text a name expands to. FALSE and TRUE are written as x&&!x and x||!x,
// whose results do not depend on the input, so a condition needs no constant operand.
constexpr TriggerPredefined kMacros[] = {
    {"BUSA", "_BUSA", "BUSA"},
    {"FALSE", "_ZEROCNT0&&!_ZEROCNT0", "FALSE"},
    {"TRUE", "_ZEROCNT0||!_ZEROCNT0", "TRUE"},
    {"__ZEROCNT0", "_ZEROCNT0", "__ZEROCNT0"},
    {"__ZEROCNT1", "_ZEROCNT1", "__ZEROCNT1"},
    {"__ZEROCNT2", "_ZEROCNT2", "__ZEROCNT2"},
    {"__MUX0", "_MUX0", "__MUX0"},
    {"__MUX1", "_MUX1", "__MUX1"},
    {"__MUX2", "_MUX2", "__MUX2"},
    {"__MUX3", "_MUX3", "__MUX3"},
    {"__DUMMY_0", "_DUMMY_0", "__DUMMY_0"},
    {"__SEL0", "_SEL0", "__SEL0"},
    {"__SEL1", "_SEL1", "__SEL1"},
    {"__SEL2", "_SEL2", "__SEL2"},
    {"__SEL3", "_SEL3", "__SEL3"},
    {"__SEL4", "_SEL4", "__SEL4"},
    {"__SEL5", "_SEL5", "__SEL5"},
    {"__SEL6", "_SEL6", "__SEL6"},
    {"__SEL7", "_SEL7", "__SEL7"},
    {"__FLAG0", "_FLAG0", "__FLAG0"},
    {"__FLAG1", "_FLAG1", "__FLAG1"},
    {"__BUSA", "_BUSA", "__BUSA"},
    {"__DUMMY_C", "_DUMMY_C", "__DUMMY_C"},
    {"__DUMMY_D", "_DUMMY_D", "__DUMMY_D"},
    {"__DUMMY_E", "_DUMMY_E", "__DUMMY_E"},
    {"__DUMMY_F", "_DUMMY_F", "__DUMMY_F"},
    {"AB", "_AB", nullptr},
    {"BB", "_BB", nullptr},
    {"CB", "_CB", nullptr},
    {"DB", "_DB", nullptr},
    {"EB", "_EB", nullptr},
    {"ALPHABREAK", "_AB", "AlphaBreak"},
    {"BETABREAK", "_BB", "BetaBreak"},
    {"CHARLYBREAK", "_CB", "CharlyBreak"},
    {"DELTABREAK", "_DB", "DeltaBreak"},
    {"ECHOBREAK", "_EB", "EchoBreak"},
};
static_assert(std::size(kMacros) == kMacroCount);

// Token sets 1 to 20.
constexpr TriggerTokenRange kCommands[] = {
    {kB, kB}, {kBreak, kBus}, {kC, kC}, {kCount, kCounter}, {kF, kF}, {kFlag, kFlag}, {kM, kMark},
    {kO, kO}, {kOut, kOut}, {kS, kSample}, {kT, kT}, {kTrigger, kTrigger}};
// Ranges run over token numbers, both ends included, so the numbering of the keyword tokens
// matters: a token given a number between kBreak and kBus joins this set. Compared with kCommands
// this one also admits CONTINUE and GOTO.
constexpr TriggerTokenRange kInstructionStart[] = {
    {kB, kB}, {kBreak, kBus}, {kC, kC}, {kContinue, kCounter}, {kF, kF}, {kFlag, kFlag}, {kGoto, kGoto},
    {kM, kMark}, {kO, kO}, {kOut, kOut}, {kS, kSample}, {kT, kT}, {kTrigger, kTrigger}};
constexpr TriggerTokenRange kSet4[] = {{kProgram, kProgram}, {kTrace, kTrace}};
constexpr TriggerTokenRange kSet5[] = {{kA, kA}};
constexpr TriggerTokenRange kSet6[] = {{kE, kE}, {kEnable, kEnable}, {kI, kI}, {kIncrement, kIncrement},
                                       {kOff, kOn}, {kR, kR}, {kRestart, kRestart}};
constexpr TriggerTokenRange kSet7[] = {{kFalse, kFalse}, {kOff, kOn}, {kT, kT}, {kToggle, kToggle}, {kTrue, kTrue}};
constexpr TriggerTokenRange kSet8[] = {{kA, kA}, {kB, kB}};
constexpr TriggerTokenRange kSet9[] = {{kA, kA}, {kB, kB}, {kC, kC}};
constexpr TriggerTokenRange kSet10[] = {{kE, kE}, {kEnable, kEnable}, {kOff, kOn}};
constexpr TriggerTokenRange kSet11[] = {{kP, kP}, {kTorvix, kTorvix}, {kPuls, kPulse}};
constexpr TriggerTokenRange kSet12[] = {{kAddress, kAddress}, {kEventCounter, kEventCounter}, {kFlags, kFlags},
                                        {kTimeCounter, kTimeCounter}};
// Program names have negative tokens, the negated number of the name: the first name is -1, and
// the set reaches down to name 127.
constexpr TriggerTokenRange kSet13[] = {{-127, -1}};
constexpr TriggerTokenRange kSet14[] = {{kMacroBase, kMacroBase + kMacroCount - 1}};
constexpr TriggerTokenRange kSet15[] = {{kSelectorBase, kSelectorBase + kSelectors - 1}};
// What can stand as a label: a program name or START, which is a keyword and so has a positive
// token.
constexpr TriggerTokenRange kSet16[] = {{-127, -1}, {kStart, kStart}};
constexpr TriggerTokenRange kSet17[] = {{kLevelInputBase, kLevelInputBase + kLevelInputs - 1}};
constexpr TriggerTokenRange kSet18[] = {{kLevelInputBase, kLevelInputBase + kLevelInputs - 1},
                                        {kSelectorBase, kSelectorBase + kSelectors - 1}};
constexpr TriggerTokenRange kSet19[] = {{kA, kTrue}};
constexpr TriggerTokenRange kSet20[] = {{kAlphaBreak, kAlphaBreak}, {kBetaBreak, kBetaBreak},
                                        {kCharlyBreak, kCharlyBreak}, {kDeltaBreak, kDeltaBreak},
                                        {kEchoBreak, kEchoBreak}};

// Set n is entry n - 1, so the order is fixed: kSet4 stands at index 3. Sets 1 and 2 hold the same
// tokens but keep separate numbers.
constexpr TriggerTokenSet kSets[] = {
    {kInstructionStart}, {kInstructionStart}, {kCommands}, {kSet4},  {kSet5},  {kSet6},  {kSet7},
    {kSet8},             {kSet9},             {kSet10},    {kSet11}, {kSet12}, {kSet13}, {kSet14},
    {kSet15},            {kSet16},            {kSet17},    {kSet18}, {kSet19}, {kSet20},
};
static_assert(std::size(kSets) == 20);

bool IsBreakKeyword(int token) {
  for (int b : kBreakKeywords)
    if (b == token) return true;
  return false;
}

// The token of the word in the name buffer.
int Resolve(TriggerCompiler& c) {
  // nameLength is the index of the last character, hence the + 1; -1 stands for an empty buffer.
  const std::string_view name(c.name, static_cast<std::size_t>(c.nameLength + 1));
  const auto keyword = [&c, &name]() {
    const int t = TRIG_KeywordNr(c, name);
    // TRUE and FALSE are keywords only as the operation of FLAG.
    if ((t == kTrue || t == kFalse) && !ANAICD_FlagOperandMode()) return -1;
    return t;
  };
  int t = -1;
  // Outside a condition keywords win over macros, and a word found in neither table is a program
  // name, returned as its negated number.
  if (!c.formula) {
    t = keyword();
    if (t < 0) t = TRIG_PredefNr(c, name);
    if (t < 0) t = -TRIG_NameNr(c, name);
    return t;
  }
  // In a condition just the break keywords go first. TRUE is dropped here and then found as a
  // macro, so it expands instead of becoming a FLAG operation. The internal inputs are searched
  // only at depth above 0, so a user's own "_SEL0" typed directly in a condition does not reach
  // the hardware input of that name.
  t = TRIG_KeywordNr(c, name);
  if (t >= 0 && !IsBreakKeyword(t)) t = -1;
  if (t < 0) t = TRIG_PredefNr(c, name);
  if (t < 0 && c.depth > 0) t = TRIG_InLineNr(c, name);
  if (t < 0) t = keyword();
  if (t < 0) t = -TRIG_NameNr(c, name);
  return t;
}

// A result of 0 leaves the action to the skeleton; the other results tell it that the token has
// been set here.
int OwnAction(TriggerCompiler& c, int action) {
  switch (action) {
    case kTrigActNameEnd:
      // The word must be looked up before the buffer is emptied below, because Resolve reads it
      // from there.
      c.token = Resolve(c);
      c.nameLength = -1;
      c.name[0] = '\0';
      return kTrigActionTaken;
    case kTrigActNewline:
      // The line end also ends the operand of a FLAG command.
      ANAICD_FlagOperandMode() = false;
      return 0;
    case kTrigActLoneSlash:
      // The position stays after the slash.
      c.token = kSlash;
      return kTrigActionTaken;
    case kTrigActDoubled: {
      // The buffer holds the operator's first character. The cast keeps characters above 127 from
      // becoming negative indexes.
      const int cls = kCharClasses[static_cast<unsigned char>(c.name[0])];
      // Ties the class numbers to the operator tokens: "&" has class 19 and gives 21, "^" gives 22
      // and "|" gives 23. Renumbering either side breaks this.
      c.token = cls + 2;
      c.nameLength = -1;
      c.name[0] = '\0';
      // Steps over the second operator character, which would otherwise be read again as the start
      // of a new token.
      ++c.p;
      return kTrigActionEndsToken;
    }
    case kActEndAfterColon:
      // The end of a macro's text is not the end of what is being typed, so the editor is told at
      // depth 0 only. Elsewhere the colon counts as a complete token.
      if (c.editor && c.depth == 0) TRIG_EditorEnd(c, c.p);
      c.token = kColon;
      return kTrigActionTaken;
    case kActEndInComment:
      if (c.depth > 0) TRIG_InternError(c, "##ANAICD_GetSymbol.i1");
      if (c.editor) TRIG_EditorEnd(c, c.p);
      // There is no break here: the code relies on TRIG_Error not returning, as control would
      // otherwise run on into the "!" case.
      TRIG_Error(c, "##ANAICD_GetSymbol.4");
    case kActBang:
      c.token = kNot;
      return kTrigActionTaken;
    default:
      return 0;
  }
}

const TriggerLanguage kIcd{
    "ANAICD",
    kCharClasses.data(),
    kClasses,
    kStates,
    kAutomaton.data(),
    19,
    2,
    kScannerErrorKeys,
    {kColon, kOpen, kClose, kComma, kDot, kEol, kEnd, kBlank, kSlash, kNot, kAnd, kXor, kOr},
    kKeywords,
    kBreakKeywords,
    kInternal,
    kLevelInputBase,
    kMacros,
    kMacroBase,
    kSets,
    127,
    "GetSymbol.i0",
    "GetSymbol.i2",
    &OwnAction,
    "INTERN_ERROR",
};

}  // namespace

const TriggerLanguage& ANAICD_Language() { return kIcd; }
