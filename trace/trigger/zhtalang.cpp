// The language tables of the timing-analyser compiler: character classes,
// automaton, keywords, internal names, macro names and token sets.
#include <array>
#include <cstdint>

#include "trace/trigger/zhta.h"

namespace {

// Character classes.
constexpr std::uint8_t kDigit = 1;
// The letters A, X, O and N have classes of their own because the automaton branches on them; the
// rest share kLetter. The values 1 to 6 must stay contiguous, since IsNameChar and the start state
// treat kDigit to kLetter as one range.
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
constexpr std::uint8_t kMinusC = 18;
constexpr std::uint8_t kAmp = 19;
constexpr std::uint8_t kCaret = 20;
constexpr std::uint8_t kBar = 21;
constexpr std::uint8_t kBang = 22;
constexpr std::uint8_t kSlashC = 23;
// The highest class number doubles as the class count, so a class added after kSlashC has to
// become the new value here or the fill loops stop short of it.
constexpr int kClasses = kSlashC;

using namespace std::string_view_literals;
// The first three arguments are the classes for unlisted characters, digits and letters; the list
// gives the special cases. The NUL entry needs the sv suffix: as a plain literal it would convert
// to an empty view and name no character. NUL and 0x1A both end the text.
constexpr std::array<std::uint8_t, 256> kCharClasses = TRIG_CharacterClasses(
    kOther, kDigit, kLetter, std::to_array<TriggerCharacters>({
        {"_", kLetter}, {"Aa", kLetA}, {"Xx", kLetX}, {"Oo", kLetO}, {"Nn", kLetN}, {"(", kLParen}, {")", kRParen},
        {":", kColonC}, {";", kSemicolon}, {",", kCommaC}, {" ", kBlankC}, {".", kDotC}, {"\t", kTab},
        {"\n", kNewline}, {"\0"sv, kEndC}, {"\x1A", kEndC}, {"-", kMinusC}, {"&", kAmp}, {"^", kCaret}, {"|", kBar},
        {"!", kBang}, {"/", kSlashC}}));

constexpr int kStates = 18;
// Classes and states count from 1, so column 0 and row 0 exist only to let both be used as indexes
// without an offset. The table has 19 rows of 24 columns, 456 cells.
constexpr int kColumns = kClasses + 1;
using Automaton = std::array<TriggerTransition, (kStates + 1) * kColumns>;

// True for digits too, so a word such as 1A is read as one name, and the words 0 and 1 reach the
// keyword table.
constexpr bool IsNameChar(int cls) { return cls >= kDigit && cls <= kLetter; }

// Builds the table row by row. Later writes win, so in each state the catch-all fill must come
// before its exceptions. The start state has no such fill and lists all 23 classes itself; a new
// class needs an entry there. Next state 0 ends a token, and -1 accompanies the negative error
// actions.
constexpr Automaton MakeAutomaton() {
  Automaton a{};
  // Cell index is state * 24 + class: state 3 with kColonC (9) is cell 81. Action and next state
  // are narrowed to eight bits and must lie within -128 to 127.
  const auto set = [&a](int state, int cls, int action, int next) {
    a[static_cast<std::size_t>(state * kColumns + cls)] = {static_cast<std::int8_t>(action),
                                                          static_cast<std::int8_t>(next)};
  };
  // Overwrites classes 1 to 23 of one row, so calling it after a set for the same state would
  // erase that exception.
  const auto all = [&set](int state, int action, int next) {
    for (int cls = 1; cls <= kClasses; ++cls) set(state, cls, action, next);
  };
  // 1: start.  A digit may start a name.
  for (int cls = kDigit; cls <= kLetter; ++cls) set(1, cls, 2, 5);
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
  set(1, kMinusC, 17, 9);
  set(1, kAmp, 2, 15);
  set(1, kCaret, 2, 14);
  set(1, kBar, 2, 13);
  set(1, kBang, 22, 9);
  set(1, kSlashC, 19, 16);
  // 2: comment.
  all(2, 0, 2);
  set(2, kNewline, 0, 10);
  set(2, kEndC, 21, 0);
  // 3: a name that began with "N"; 5: a name.
  for (int state : {3, 5}) {
    // Both states end the name at a foreign character and go on to 5 at a name character. State 3
    // is thus left after a single N, which is why only "N:" takes the colon branch, while "ON:" or
    // "NX:" ends as an ordinary name before the colon.
    all(state, 4, 0);
    for (int cls = 1; cls <= kClasses; ++cls)
      if (IsNameChar(cls)) set(state, cls, 3, 5);
    set(state, kEndC, 7, 0);
  }
  set(3, kColonC, 5, 4);
  // 4, 8, 9: accept.
  for (int state : {4, 8, 9}) all(state, 0, 0);
  // 6: ":" in a condition; 7: ":A", ":X", ":O".
  all(6, 9, 0);
  set(6, kLetA, 2, 7);
  set(6, kLetX, 2, 7);
  set(6, kLetO, 2, 7);
  set(6, kEndC, 20, 0);
  // Once ":A", ":X" or ":O" has been read, only a second colon completes the form: ":A:" is
  // accepted, while ":AB" gives error -2.
  all(7, -2, -1);
  set(7, kColonC, 1, 8);
  set(7, kEndC, 21, 0);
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
  // 13, 14, 15: after a bar, "^", "&".
  const struct {
    int state, cls, error;
  } kDoubled[] = {{13, kBar, -4}, {14, kCaret, -5}, {15, kAmp, -6}};
  // The fill must come first, as the doubled character and the end of the text are exceptions to
  // the error.
  for (const auto& d : kDoubled) {
    all(d.state, d.error, -1);
    // The second character belongs to the operator.
    set(d.state, d.cls, 18, 8);
    set(d.state, kEndC, 21, 0);
  }
  // 16: after "/".
  all(16, -7, -1);
  set(16, kSlashC, 8, 2);
  set(16, kEndC, 21, 0);
  // 17: after "/" in an ADDRESS declaration.
  all(17, 17, 0);
  set(17, kSlashC, 8, 2);
  set(17, kEndC, 23, 0);
  // No transition in the table leads to state 17. OwnAction enters it by setting nextState when a
  // slash is read inside an ADDRESS declaration.
  return a;
}
// Evaluated at compile time, so an index beyond the array stops the build. A class number that is
// too large in an earlier row would still compile and silently overwrite the next row.
constexpr Automaton kAutomaton = MakeAutomaton();

// Error actions -1 .. -7.
constexpr int kScannerErrorKeys[] = {1, 2, 3, 5, 6, 7, 8};

using namespace zhta;

// Several spellings may share a token, as EVENTCOUNTER and EVCNT do. ZHTA_KeywordName returns the
// first match, so the order decides which spelling is shown: kPulse is reported as PULS.
constexpr TriggerKeyword kKeywords[] = {
    {"0", k0}, {"1", k1}, {"A", kA}, {"ADDR", kAddr}, {"ADDRESS", kAddress},
    {"ALPHABREAK", kAlphaBreak}, {"AB", kAlphaBreak}, {"B", kB}, {"BETABREAK", kBetaBreak}, {"BB", kBetaBreak},
    {"BREAK", kBreak}, {"BUS", kBus}, {"C", kC}, {"CHARLYBREAK", kCharlyBreak}, {"CB", kCharlyBreak},
    {"CONTINUE", kContinue}, {"CONT", kContinue}, {"COUNT", kCount}, {"COUNTER", kCounter}, {"D", kD},
    {"DELTABREAK", kDeltaBreak}, {"DB", kDeltaBreak}, {"DF", kDF}, {"DOUBLE", kDouble}, {"DS", kDS},
    {"DT", kDT}, {"E", kE}, {"ECHOBREAK", kEchoBreak}, {"EB", kEchoBreak}, {"EDGE", kEdge},
    {"ENABLE", kEnable}, {"EVENTCOUNTER", kEventCounter}, {"EVCNT", kEventCounter}, {"EVENT", kEvent},
    {"EXT", kExt}, {"EXTERN", kExtern}, {"EXTERNCOUNTER", kExternCounter}, {"EXTERNSYNC", kExternCounter},
    {"EXTERNSYNCCOUNTER", kExternCounter}, {"EXSYCNT", kExternCounter}, {"F", kF}, {"FALLING", kFalling},
    {"FALSE", kFalse}, {"FG", kFG}, {"FLAG", kFlag}, {"FLAGS", kFlags}, {"G", kG}, {"GF", kGF},
    {"GOTO", kGoto}, {"GROUP", kGroup}, {"GT", kGT}, {"HH", kHH}, {"HIGH", kHigh}, {"HL", kHL}, {"HX", kHX},
    {"I", kI}, {"IF", kIf}, {"INCREMENT", kIncrement}, {"INTEGRATOR", kIntegrator}, {"LH", kLH}, {"LL", kLL},
    {"LOW", kLow}, {"LX", kLX}, {"O", kO}, {"OFF", kOff}, {"ON", kOn}, {"OUT", kOut}, {"P", kP},
    {"PATTERN", kPattern}, {"TORVIX", kTorvix}, {"PULS", kPulse}, {"PULSE", kPulse}, {"R", kR},
    {"RISING", kRising}, {"RESTART", kRestart}, {"S", kS}, {"SAMPLE", kSample}, {"SELECTOR", kSelector},
    {"SELECTORRANGE", kSelectorRange}, {"SOC", kSoc}, {"START", kStart}, {"T", kT}, {"TF", kTF}, {"TG", kTG},
    {"TIMECOUNTER", kTimeCounter}, {"TICNT", kTimeCounter}, {"TIME", kTime}, {"TOGGLE", kToggle},
    {"TRCNT", kTrCnt}, {"TRACE", kTrace}, {"TRIGGER", kTrigger}, {"TRUE", kTrue}, {"W", kW}, {"WORD", kWord},
    {"X", kX}, {"XH", kXH}, {"XL", kXL}, {"XX", kXX},
};
static_assert(std::size(kKeywords) == 98);

constexpr int kBreakKeywords[] = {kAlphaBreak, kBetaBreak, kCharlyBreak, kDeltaBreak, kEchoBreak};

// The position is the token offset from kLineDummy0, so inserting or moving a name renumbers the
// ones after it.
constexpr const char* kLineNames[kLineCount] = {
    "_DUMMY_0", "_DSEL0",    "_DSEL1",    "_DSEL2",    "_DSEL3",  "_DSEL4",   "_DSEL5",  "_DSEL6",   "_DSEL7",
    "_FLAG0",   "_FLAG1",    "_BUSA",     "_SYNC",     "_DUMMY_D", "_DUMMY_E", "_DUMMY_F", "_ZEROCNT0", "_ZEROCNT1",
    "_ZEROCNT2", "_MUX0",    "_MUX1",     "_MUX2",     "_MUX3",   "_LEVEL0",  "_LEVEL1", "_LEVEL2",
};

// Pairs each name with its token: index 11 gives kLineDummy0 + 11 for _BUSA.
constexpr std::array<TriggerInputLine, kLineCount> MakeLines() {
  std::array<TriggerInputLine, kLineCount> t{};
  for (int i = 0; i < kLineCount; ++i) t[static_cast<std::size_t>(i)] = {kLineDummy0 + i, kLineNames[i], 2};
  return t;
}
constexpr std::array<TriggerInputLine, kLineCount> kLines = MakeLines();

// The second field is the replacement text, written with the single-underscore names of
// kLineNames. None of those is itself a macro name, so expansion stops after one step. TRUE and
// FALSE become a condition that holds for either value of _ZEROCNT0 and one that holds for
// neither.
constexpr TriggerPredefined kMacros[] = {
    {"BUSA", "_BUSA", "BUSA"},
    {"__BUSA", "_BUSA", "__BUSA"},
    {"SYNC", "_SYNC", "SYNC"},
    {"__SYNC", "_SYNC", "__SYNC"},
    {"__ZEROCNT0", "_ZEROCNT0", "__ZEROCNT0"},
    {"__ZEROCNT1", "_ZEROCNT1", "__ZEROCNT1"},
    {"__ZEROCNT2", "_ZEROCNT2", "__ZEROCNT2"},
    {"__MUX0", "_MUX0", "__MUX0"},
    {"__MUX1", "_MUX1", "__MUX1"},
    {"__MUX2", "_MUX2", "__MUX2"},
    {"__MUX3", "_MUX3", "__MUX3"},
    {"__DUMMY_0", "_DUMMY_0", "__DUMMY_0"},
    {"__DUMMY_D", "_DUMMY_D", "__DUMMY_D"},
    {"__DUMMY_E", "_DUMMY_E", "__DUMMY_E"},
    {"__DUMMY_F", "_DUMMY_F", "__DUMMY_F"},
    {"__DSEL0", "_DSEL0", "__DSEL0"},
    {"__DSEL1", "_DSEL1", "__DSEL1"},
    {"__DSEL2", "_DSEL2", "__DSEL2"},
    {"__DSEL3", "_DSEL3", "__DSEL3"},
    {"__DSEL4", "_DSEL4", "__DSEL4"},
    {"__DSEL5", "_DSEL5", "__DSEL5"},
    {"__DSEL6", "_DSEL6", "__DSEL6"},
    {"__DSEL7", "_DSEL7", "__DSEL7"},
    {"__FLAG0", "_FLAG0", "__FLAG0"},
    {"__FLAG1", "_FLAG1", "__FLAG1"},
    {"TRUE", "_ZEROCNT0||!_ZEROCNT0", "TRUE"},
    {"FALSE", "_ZEROCNT0&&!_ZEROCNT0", "FALSE"},
};
static_assert(std::size(kMacros) == kMacroCount);

// Token sets.
constexpr TriggerTokenRange kCommands3[] = {{kB, kB}, {kBreak, kBus}, {kC, kC}, {kCount, kCounter}, {kF, kF},
                                            {kFlag, kFlag}, {kO, kO}, {kOut, kOut}, {kS, kSample},
                                            {kT, kT}, {kTrigger, kTrigger}};
// The tokens of kCommands3 plus CONTINUE and GOTO; a change to one list usually concerns the
// other.
constexpr TriggerTokenRange kSet1[] = {{kB, kB}, {kBreak, kBus}, {kC, kC}, {kCount, kCounter}, {kF, kF},
                                       {kFlag, kFlag}, {kO, kO}, {kOut, kOut}, {kS, kSample},
                                       {kT, kT}, {kTrigger, kTrigger}, {kContinue, kContinue}, {kGoto, kGoto}};
constexpr TriggerTokenRange kSet4[] = {{kTrace, kTrace}};
constexpr TriggerTokenRange kSet5[] = {{kA, kA}};
constexpr TriggerTokenRange kSet6[] = {{kE, kE}, {kEnable, kEnable}, {kI, kI}, {kIncrement, kIncrement},
                                       {kOff, kOn}, {kR, kR}, {kRestart, kRestart}};
constexpr TriggerTokenRange kSet7[] = {{kFalse, kFalse}, {kOff, kOn}, {kT, kT}, {kToggle, kToggle},
                                       {kTrue, kTrue}};
constexpr TriggerTokenRange kSet8[] = {{kA, kA}, {kB, kB}, {kC, kC}, {kD, kD}};
constexpr TriggerTokenRange kSet9[] = {{kE, kE}, {kEnable, kEnable}, {kOff, kOn}};
constexpr TriggerTokenRange kSet10[] = {{kA, kA}, {kP, kPulse}, {kTrCnt, kTrCnt}};
// The bounds follow token values, not the alphabet: kEventCounter has to come before kEvent, and
// kTimeCounter before kTime, or the range would be empty.
constexpr TriggerTokenRange kSet11[] = {{kAddr, kAddress}, {kEventCounter, kEvent}, {kExtern, kExternCounter},
                                        {kFlags, kFlags}, {kSelector, kSelectorRange},
                                        {kTimeCounter, kTime}};
// Program names are negative tokens, because Resolve negates the name number: name 1 is -1 and
// name 127 is -127.
constexpr TriggerTokenRange kSet12[] = {{-127, -1}};
constexpr TriggerTokenRange kSet13[] = {{kAlphaBreak, kAlphaBreak}, {kBetaBreak, kBetaBreak},
                                        {kCharlyBreak, kCharlyBreak}, {kDeltaBreak, kDeltaBreak},
                                        {kEchoBreak, kEchoBreak}};
constexpr TriggerTokenRange kSet14[] = {{kMacroBase, kMacroBase + kMacroCount - 1}};
// This range and kSet17 adjoin without overlapping, 16 and 10 tokens; kSet18 covers both and must
// be kept in step with them.
constexpr TriggerTokenRange kSet15[] = {{512, 527}};
constexpr TriggerTokenRange kSet16[] = {{-127, -1}, {kStart, kStart}};
constexpr TriggerTokenRange kSet17[] = {{528, 537}};
constexpr TriggerTokenRange kSet18[] = {{512, 537}};
constexpr TriggerTokenRange kSet19[] = {{k0, kLastKeyword}};
constexpr TriggerTokenRange kSet20[] = {{kDF, kDF}, {kDS, kDT}, {kFG, kFG}, {kGF, kGF}, {kGT, kGT},
                                        {kS, kS}, {kTF, kTG}};
constexpr TriggerTokenRange kSet21[] = {{k0, k1}, {kDouble, kDouble}, {kEdge, kEdge}, {kFalling, kFalling},
                                        {kHH, kHX}, {kLH, kLX}, {kRising, kRising}, {kX, kXX}};
constexpr TriggerTokenRange kSet29[] = {{kExt, kExt}, {kX, kX}, {kG, kG}, {kGroup, kGroup}, {kS, kS},
                                        {kSoc, kSoc}, {kW, kWord}};
constexpr TriggerTokenRange kSet30[] = {{kI, kI}, {kIntegrator, kIntegrator}, {kG, kG}, {kGroup, kGroup},
                                        {kW, kWord}};
// The lower bound exceeds the upper one, so no token can match.
constexpr TriggerTokenRange kNone[] = {{1, 0}};

// Set number n stands at index n - 1, with kSet1 serving as both 1 and 2. The kNone entries hold
// places 22 to 28 so that kSet29 and kSet30 keep their numbers.
constexpr TriggerTokenSet kSets[] = {
    {kSet1},  {kSet1},  {kCommands3}, {kSet4},  {kSet5},  {kSet6},  {kSet7},  {kSet8},  {kSet9},  {kSet10},
    {kSet11}, {kSet12}, {kSet13},     {kSet14}, {kSet15}, {kSet16}, {kSet17}, {kSet18}, {kSet19}, {kSet20},
    {kSet21}, {kNone},  {kNone},      {kNone},  {kNone},  {kNone},  {kNone},  {kNone},  {kSet29}, {kSet30},
};
static_assert(std::size(kSets) == 30);

// Declared ahead because kZhta stores its address, while the body needs the helpers defined
// further down.
int OwnAction(TriggerCompiler& c, int action);

// Initialised by position, so the order must follow the fields of TriggerLanguage. The tables it
// points to have static storage and outlive every use.
const TriggerLanguage kZhta{
    "ZHTA",
    kCharClasses.data(),
    kClasses,
    kStates,
    kAutomaton.data(),
    19,
    2,
    kScannerErrorKeys,
    {kColon, kOpen, kClose, kComma, kDot, kEol, kEnd, kBlank, kMinus, kNot, kAnd, kXor, kOr},
    kKeywords,
    kBreakKeywords,
    kLines,
    kLineDummy0,
    kMacros,
    kMacroBase,
    kSets,
    127,
    "GetSymbol.i0",
    "GetSymbol.i2",
    &OwnAction,
    "INTERNAL_ERROR",
};

// nameLength is the index of the last character, not a count: -1 means empty and 2 means three
// characters. The view points into c.name, so it must be used before ClearName.
std::string_view Buffered(const TriggerCompiler& c) { return {c.name, static_cast<std::size_t>(c.nameLength + 1)}; }

// A word at its end: keywords, macro names and program names in the order
// of the context.
int Resolve(TriggerCompiler& c) {
  const std::string_view name = Buffered(c);
  ZhtaState& s = ZHTA_State();
  auto keyword = [&]() -> int {
    const int t = TRIG_KeywordNr(c, name);
    // TRUE and FALSE are keywords only as a FLAG operation.
    if ((t == kTrue || t == kFalse) && !s.restrictFlagOperand) return -1;
    return t;
  };
  int t = -1;
  // Outside a condition keywords come first. TRUE without restrictFlagOperand is refused by the
  // lambda and falls through to the macro table.
  if (!c.formula) {
    t = keyword();
    if (t < 0) t = TRIG_PredefNr(c, name);
    if (t < 0) t = -TRIG_NameNr(c, name);
    return t;
  }
  // A qualifier puts keywords ahead of macros inside a condition: with restrictFlagOperand also
  // set, TRUE is the keyword here, but without a qualifier it is the macro.
  if (s.qualifier) {
    t = keyword();
    if (t >= 0) return t;
  }
  t = TRIG_PredefNr(c, name);
  if (t >= 0) return t;
  // Internal line names are recognised only inside a macro text. In the main text a word such as
  // _BUSA passes on to the keyword and program name lookups. A macro text has no program names, so
  // an unknown word there is an internal error.
  if (c.depth > 0) {
    t = TRIG_InLineNr(c, name);
    if (t < 0) TRIG_InternError(c, TRIG_Key(c, "##", "GetSymbol.i0"));
    return t;
  }
  t = keyword();
  if (t < 0) t = -TRIG_NameNr(c, name);
  return t;
}

void ClearName(TriggerCompiler& c) {
  c.nameLength = -1;
  c.name[0] = '\0';
}

// The end of the text inside a comment, an operator or a colon form.
[[noreturn]] void EndInsideToken(TriggerCompiler& c) {
  // The editor gets the start of the token if characters are already buffered, otherwise the
  // current position. Ends inside a macro text are not reported to it.
  if (c.editor && c.depth == 0) TRIG_EditorEnd(c, c.nameLength >= 0 ? c.tokenStart : c.p);
  if (c.depth > 0) TRIG_InternError(c, TRIG_Key(c, "##", "GetSymbol.i1"));
  TRIG_Error(c, TRIG_Key(c, "##", "GetSymbol.4"));
}

// Handles the language's own scanner actions and returns kTrigActionTaken for them, 0 for the
// rest. Cases that finish with TRIG_Error have no break and depend on that call not returning.
int OwnAction(TriggerCompiler& c, int action) {
  ZhtaState& s = ZHTA_State();
  switch (action) {
    case kTrigActNameEnd:
      // Resolve reads the buffered name, so clearing has to wait until the token is set.
      c.token = Resolve(c);
      ClearName(c);
      return kTrigActionTaken;
    case kTrigActEndInToken:
      // The end of the text inside a name: inside a macro text the name is
      // internal or a macro; in the main text an error.
      if (c.depth > 0) {
        // This is the normal finish for most macros: the text of BUSA is just _BUSA, so the text
        // ends while the name is still being read. Lines are tried before macros here, but as the
        // tables share no name the result does not depend on it.
        const std::string_view name = Buffered(c);
        int t = TRIG_InLineNr(c, name);
        if (t < 0) t = TRIG_PredefNr(c, name);
        if (t < 0) TRIG_InternError(c, TRIG_Key(c, "##", "GetSymbol.i0"));
        c.token = t;
        ClearName(c);
        return kTrigActionTaken;
      }
      if (c.editor) TRIG_EditorEnd(c, c.nameLength >= 0 ? c.tokenStart : c.p);
      TRIG_Error(c, TRIG_Key(c, "##", "GetSymbol.4"));
    case kTrigActLoneSlash:  // 17: "-", and the "/" of the options inside ADDRESS
      c.token = kMinus;
      // The same action serves "-" and a slash in ADDRESS. Only the slash has read one character
      // too far, and slashRead tells them apart; a plain "-" leaves the pointer alone.
      if (s.slashRead) {
        // The pointer goes back onto the "/".
        s.slashRead = false;
        --c.p;
        c.tokenStart = c.p;
      }
      return kTrigActionTaken;
    case kTrigActSlash:  // 19
      // Replaces the table's next state 16, where a single slash is an error, by 17, where it
      // yields kMinus. Thus "/" before an option is accepted only in an ADDRESS declaration, while
      // "//" starts a comment in both.
      if (s.addressDecl) {
        c.nextState = 17;
        s.slashRead = true;
      } else if (c.editor && c.editorPost) {
        c.editorPost(1);
      }
      return kTrigActionTaken;
    case kTrigActComment:
      // The slash turned out to open a comment. Left set, the flag would make the next "-" step
      // the pointer back by mistake.
      s.slashRead = false;
      if (c.editor && c.editorPost) c.editorPost(0);
      return kTrigActionTaken;
    case 20:  // the end of the text after ":"
      if (c.editor && c.depth == 0) TRIG_EditorEnd(c, c.p);
      c.token = kColon;
      return kTrigActionTaken;
    case 21: EndInsideToken(c);
    case 22:
      c.token = kNot;
      return kTrigActionTaken;
    case 23:
      // The slash was the last character of the text. It is treated like a slash before an option:
      // the flag is cleared, and the pointer and token start go back onto it.
      if (s.addressDecl) {
        s.slashRead = false;
        c.token = kMinus;
        --c.p;
        c.tokenStart = c.p;
        return kTrigActionTaken;
      }
      TRIG_Error(c, TRIG_Key(c, "##", "GetSymbol.8"));
    default: return 0;
  }
}

}  // namespace

const TriggerLanguage& ZHTA_Language() { return kZhta; }

// Returns nullptr for tokens outside kKeywords, such as negative program names, so callers must
// check before using the text.
const char* ZHTA_KeywordName(int token) {
  for (const TriggerKeyword& k : kKeywords)
    if (k.token == token) return k.name;
  return nullptr;
}
