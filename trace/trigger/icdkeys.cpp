// The softkey tables of the ICD trigger-program editor and the entries its
// softkey pass posts.
#include "trace/trigger/icdkeys.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "trace/trigger/icd.h"

namespace {

using namespace icd;

constexpr std::uint32_t kKey = kCmdKeyword;     // a word of the language
constexpr std::uint32_t kDotted = kCmdGroup;    // a word that continues with "."
constexpr std::uint32_t kFolder = kCmdNested;   // a group of further rows
constexpr std::uint32_t kPlace = kCmdTextItem;  // what the user writes there

// Ends a table. A row with flags 0 is the stop mark, so real rows need non-zero flags.
#define ICD_END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
// Stores the nested table in the row's value field. The table has to be declared above the row
// that uses it, which is why the small tables come before the groups built from them.
#define ICD_SUB(table) CBF_TableValue(table)
// A row with a label but no keyword text: it tells the user what to write and has nothing to match
// against.
#define ICD_PLACE(label) {kPlace, nullptr, nullptr, label, 0, nullptr, nullptr}

// Used directly as a table and nested in g_start, g_levels and g_afterLabel, so a change here,
// including a lock, shows in all of them. Rows labelled with a dot continue with an operand or a
// name.
CommandEntry g_instructions[] = {
    {kKey, "CONT", "CONTINUE", "CONTinue", 0, nullptr, "__A_PROG__CONT"},
    {kKey, "GOTO", "GOTO", "GOTO", 0, nullptr, "__A_PROG__GOTO"},
    {kDotted, "BREAK", "BREAK", "BREAK.", 0, nullptr, "__A_PROG__BREAK"},
    {kDotted, "B", "BUS", "Bus.", 0, nullptr, "__A_PROG__B"},
    {kDotted, "C", "COUNTER", "Counter.", 0, nullptr, "__A_PROG__C"},
    {kDotted, "F", "FLAG", "Flag.", 0, nullptr, "__A_PROG__F"},
    {kDotted, "M", "MARK", "Mark.", 0, nullptr, "__A_PROG__M"},
    {kDotted, "O", "OUT", "OUT.", 0, nullptr, "__A_PROG__O"},
    {kDotted, "S", "SAMPLE", "Sample.", 0, nullptr, "__A_PROG__S"},
    {kDotted, "T", "TRIGGER", "Trigger.", 0, nullptr, "__A_PROG__T"},
    ICD_END,
};

CommandEntry g_declarations[] = {
    {kKey, "ADDRESS", "ADDRESS", "ADDRESS", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "EVENTCOUNTER", "EVENTCOUNTER", "EVENTCOUNTER", 0, nullptr, "__A_PROG__EVENTCOUNTER"},
    {kKey, "FLAGS", "FLAGS", "FLAGS", 0, nullptr, "__A_PROG__FLAGS"},
    {kKey, "TIMECOUNTER", "TIMECOUNTER", "TIMECOUNTER", 0, nullptr, "__A_PROG__TIMECOUNTER"},
    ICD_END,
};

CommandEntry g_labelRows[] = {
    ICD_PLACE("<name:>"),
    {kKey, "START:", "START:", "START:", 0, nullptr, "__A_PROG_Startlevel"},
    ICD_END,
};

// ANAICD_BeginSoftkeyPass locks row 1 by its position, so the empty row must stay second.
CommandEntry g_levels[] = {
    {kFolder, nullptr, nullptr, "label", ICD_SUB(g_labelRows), nullptr, nullptr},
    ICD_PLACE(""),
    {kFolder, nullptr, nullptr, "instr", ICD_SUB(g_instructions), nullptr, nullptr},
    ICD_END,
};

// The top of the editor's softkeys: declarations, global instructions and level-local ones. It is
// also what ANAICD_SoftkeyTable returns for a value it does not know.
CommandEntry g_start[] = {
    {kFolder, nullptr, nullptr, "decl", ICD_SUB(g_declarations), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "glob inst", ICD_SUB(g_instructions), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "loc instr", ICD_SUB(g_levels), nullptr, nullptr},
    ICD_END,
};

CommandEntry g_name[] = {ICD_PLACE("<name>"), ICD_END};
CommandEntry g_timeValue[] = {ICD_PLACE("<time>"), ICD_PLACE("<tmrange>"), ICD_PLACE("<return>"), ICD_END};
// Unlike g_name, the two value tables also offer the line end, so a value may be left out.
CommandEntry g_countValue[] = {ICD_PLACE("<integer>"), ICD_PLACE("<range>"), ICD_PLACE("<return>"), ICD_END};
// Row index of the empty entry that ANAICD_BeginSoftkeyPass locks.
constexpr std::size_t kAfterValueBlank = 0;
CommandEntry g_afterValue[] = {ICD_PLACE(""), ICD_PLACE("<return>"), ICD_END};
CommandEntry g_flagNames[] = {ICD_PLACE("<name>"), ICD_PLACE("<return>"), ICD_END};

CommandEntry g_breaks[] = {
    {kKey, "AB", "ALPHABREAK", "AlphaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "BB", "BETABREAK", "BetaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "CB", "CHARLYBREAK", "CharlyBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "DB", "DELTABREAK", "DeltaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "EB", "ECHOBREAK", "EchoBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    ICD_END,
};
// For the first address, with no line end on offer. Once one is present, g_moreAddresses adds the
// line end and the "/" for options.
CommandEntry g_address[] = {ICD_PLACE("<address>"), ICD_PLACE("<adrange>"), ICD_END};
CommandEntry g_moreAddresses[] = {ICD_PLACE("<address>"), ICD_PLACE("<adrange>"), ICD_PLACE("<return>"),
                                  {kKey, "/", "/", "<options>", 0, nullptr, "__A_PROG__ADDRESS"}, ICD_END};

// Positions in g_afterCommand that the pass locks and unlocks: IF is row 0, the line end row 1 and
// the name row 12. Inserting or removing a row means adjusting these.
constexpr std::size_t kAfterIf = 0, kAfterReturn = 1, kAfterName = 12;
// Serves both AfterCommand and AfterName; the locks on the three indexed rows make the difference.
// Rows 2 to 11 repeat g_instructions and have to be kept in step with it by hand.
CommandEntry g_afterCommand[] = {
    {kKey, "IF", "IF", "IF", 0, nullptr, "+State_Analyzer"},
    ICD_PLACE("<return>"),
    {kKey, "CONT", "CONTINUE", "CONTinue", 0, nullptr, "__A_PROG__CONT"},
    {kKey, "GOTO", "GOTO", "GOTO", 0, nullptr, "__A_PROG__GOTO"},
    {kDotted, "BREAK", "BREAK", "BREAK.", 0, nullptr, "__A_PROG__BREAK"},
    {kDotted, "B", "BUS", "Bus.", 0, nullptr, "__A_PROG__B"},
    {kDotted, "C", "COUNTER", "Counter.", 0, nullptr, "__A_PROG__C"},
    {kDotted, "F", "FLAG", "Flag.", 0, nullptr, "__A_PROG__F"},
    {kDotted, "M", "MARK", "Mark.", 0, nullptr, "__A_PROG__M"},
    {kDotted, "O", "OUT", "OUT.", 0, nullptr, "__A_PROG__O"},
    {kDotted, "S", "SAMPLE", "Sample.", 0, nullptr, "__A_PROG__S"},
    {kDotted, "T", "TRIGGER", "Trigger.", 0, nullptr, "__A_PROG__T"},
    ICD_PLACE("<name>"),
    ICD_END,
};

#define ICD_OPERAND(s, l, label, help) {kKey, s, l, label, 0, nullptr, help}
// PULS is present but locked, leaving Pulse as the open choice. A PULS in the program still has
// its own entry, row 27 of g_posts.
CommandEntry g_triggerOperands[] = {
    ICD_OPERAND("TORVIX", "TORVIX", "TORVIX", "__A_PROG__TRIG"),
    {kKey | kCmdLocked, "PULS", "PULS", "Pulse", 0, nullptr, "__A_PROG__TRIG"},
    ICD_OPERAND("P", "PULSE", "Pulse", "__A_PROG__TRIG"),
    ICD_END,
};
CommandEntry g_outOperands[] = {ICD_OPERAND("A", "A", "A", nullptr), ICD_OPERAND("B", "B", "B", "__A_PROG__O"),
                                ICD_OPERAND("C", "C", "C", "__A_PROG__O"), ICD_END};
CommandEntry g_markOperands[] = {ICD_OPERAND("A", "A", "A", nullptr), ICD_OPERAND("B", "B", "B", "__A_PROG__O"),
                                 ICD_END};
CommandEntry g_busOperands[] = {ICD_OPERAND("A", "A", "A", nullptr), ICD_END};
CommandEntry g_breakOperands[] = {ICD_OPERAND("PROGRAM", "PROGRAM", "PROGRAM", "__A_PROG__BREAK"),
                                  ICD_OPERAND("TRACE", "TRACE", "TRACE", "__A_PROG__TRIG"), ICD_END};
CommandEntry g_sampleOperands[] = {ICD_OPERAND("E", "ENABLE", "Enable", nullptr), ICD_OPERAND("OFF", "OFF", "OFF", nullptr),
                                   ICD_OPERAND("ON", "ON", "ON", nullptr), ICD_END};
// The short form T belongs to TOGGLE, so TRUE has to be written in full.
CommandEntry g_flagOperations[] = {ICD_OPERAND("FALSE", "FALSE", "FALSE", "__A_PROG__F"),
                                   ICD_OPERAND("T", "TOGGLE", "Toggle", "__A_PROG__F"),
                                   ICD_OPERAND("TRUE", "TRUE", "TRUE", "__A_PROG__F"), ICD_END};
CommandEntry g_counterOperations[] = {ICD_OPERAND("I", "INCREMENT", "Increment", "__A_PROG__C"),
                                      ICD_OPERAND("OFF", "OFF", "OFF", nullptr), ICD_OPERAND("ON", "ON", "ON", nullptr),
                                      ICD_OPERAND("R", "RESTART", "Restart", "__A_PROG__C"), ICD_END};
#undef ICD_OPERAND

CommandEntry g_labels[] = {ICD_PLACE("<label>"), ICD_END};
constexpr std::size_t kAfterLabelBlank = 0;
// Two rows have the same empty label; only the first is locked by the pass.
CommandEntry g_afterLabel[] = {
    ICD_PLACE(""),
    ICD_PLACE(""),
    {kFolder, nullptr, nullptr, "instr", ICD_SUB(g_instructions), nullptr, nullptr},
    ICD_END,
};

// Operators: where an operand is expected "!", "(" and "N:" are offered,
// after one the binary operators and ")".
#define ICD_OPERATOR(text, label) {kKey, text, text, label, 0, nullptr, "__A_PROG_Conditions"}
// One list feeds both operator tables, so row i is the same operator in each. LockOperators relies
// on this: it reads the text from one table and locks the row in both.
#define ICD_OPERATOR_ROWS                                                                             \
  ICD_OPERATOR("!", "!"), ICD_OPERATOR("&&", "&&"), ICD_OPERATOR("^^", "^^"), ICD_OPERATOR("||", "||"), \
      ICD_OPERATOR("(", "("), ICD_OPERATOR(")", ")"), ICD_OPERATOR("N:", "N:"), ICD_OPERATOR(":A:", ":A:"), \
      ICD_OPERATOR(":X:", ":X:"), ICD_OPERATOR(":O:", ":O:")
// Number of rows in ICD_OPERATOR_ROWS without the end row. A new operator must be counted here, or
// LockOperators will not reach it.
constexpr std::size_t kOperatorCount = 10;
CommandEntry g_operandOperators[] = {ICD_OPERATOR_ROWS, ICD_END};
// The value of the operator row starts as 0 because its table is declared further down;
// ANAICD_BeginSoftkeyPass fills it in.
CommandEntry g_afterOperand[] = {
    {kFolder, nullptr, nullptr, "operator", 0, nullptr, "__A_PROG_Conditions"},
    ICD_PLACE("<return>"),
    ICD_END,
};
CommandEntry g_afterOperandOperators[] = {ICD_OPERATOR_ROWS, ICD_END};
#undef ICD_OPERATOR_ROWS
#undef ICD_OPERATOR

CommandEntry g_nameset[] = {ICD_END};
// The nameset folder leads to an empty table and is locked, so only the three placeholders for
// user names are open.
CommandEntry g_usrdefined[] = {
    {kFolder | kCmdLocked, nullptr, nullptr, "nameset", ICD_SUB(g_nameset), nullptr, nullptr},
    ICD_PLACE("<eventname>"),
    ICD_PLACE("<flagname>"),
    ICD_PLACE("<timename>"),
    ICD_END,
};
CommandEntry g_empty[] = {ICD_END};
// Row of g_general that Generate connects to the macro table; it must follow any change in the row
// order.
constexpr std::size_t kMiscellaneous = 1;
// The miscellaneous row starts locked and without a table, and opens once Generate has built the
// macro rows.
CommandEntry g_general[] = {
    {kFolder | kCmdLocked, nullptr, nullptr, "intertrigger", ICD_SUB(g_empty), nullptr, nullptr},
    {kFolder | kCmdLocked, nullptr, nullptr, "miscellaneous", 0, nullptr, nullptr},
    ICD_END,
};
// What may begin a condition. Its operator folder uses the operand-side table, where only "!", "("
// and, in Classic radix mode, "N:" are unlocked.
CommandEntry g_conditionGroup[] = {
    {kFolder, nullptr, nullptr, "<usrdefined>", ICD_SUB(g_usrdefined), nullptr, nullptr},
    {kFolder | kCmdLocked, nullptr, nullptr, "cpuspec", ICD_SUB(g_empty), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "general", ICD_SUB(g_general), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "operator", ICD_SUB(g_operandOperators), nullptr, "__A_PROG_Conditions"},
    ICD_END,
};
CommandEntry g_condition[] = {
    {kFolder, nullptr, nullptr, "<cond>", ICD_SUB(g_conditionGroup), nullptr, "+State_Analyzer"},
    ICD_END,
};

CommandEntry g_comment[] = {ICD_PLACE("comment"), ICD_PLACE("<return>"), ICD_END};
CommandEntry g_slash[] = {ICD_PLACE(""), {kKey, "/", "/", "/", 0, nullptr, nullptr}, ICD_END};

// The entries posted for accepted elements.
CommandEntry g_posts[] = {
    {kKey, "ADDRESS", "ADDRESS", "ADDRESS", 0, nullptr, "__A_PROG__ADDRESS"},                // 0
    {kKey, "EVENTCOUNTER", "EVENTCOUNTER", "EVENTCOUNTER", 0, nullptr, "__A_PROG__EVENTCOUNTER"},
    {kKey, "TIMECOUNTER", "TIMECOUNTER", "TIMECOUNTER", 0, nullptr, "__A_PROG__TIMECOUNTER"},
    {kKey, "FLAGS", "FLAGS", "FLAGS", 0, nullptr, "__A_PROG__FLAGS"},
    {kKey, "CONT", "CONTINUE", "CONTinue", 0, nullptr, "__A_PROG__CONT"},
    {kKey, "GOTO", "GOTO", "GOTO", 0, nullptr, "__A_PROG__GOTO"},                            // 5
    {kKey, "T", "TRIGGER", "Trigger", 0, nullptr, "__A_PROG__T"},
    {kKey, "S", "SAMPLE", "Sample", 0, nullptr, "__A_PROG__S"},
    {kKey, "C", "COUNTER", "Counter", 0, nullptr, "__A_PROG__C"},
    {kKey, "F", "FLAG", "Flag", 0, nullptr, "__A_PROG__F"},
    {kKey, "B", "BUS", "Bus", 0, nullptr, "__A_PROG__B"},                                    // 10
    {kKey, "O", "OUT", "OUT", 0, nullptr, "__A_PROG__O"},
    {kKey, "M", "MARK", "Mark", 0, nullptr, "__A_PROG__M"},
    {kKey, "BREAK", "BREAK", "BREAK", 0, nullptr, "__A_PROG__BREAK"},
    {kKey, "ON", "ON", "ON", 0, nullptr, nullptr},
    {kKey, "OFF", "OFF", "OFF", 0, nullptr, nullptr},                                         // 15
    {kKey, "E", "ENABLE", "Enable", 0, nullptr, nullptr},
    {kKey, "A", "A", "A", 0, nullptr, nullptr},
    {kKey, "R", "RESTART", "Restart", 0, nullptr, "__A_PROG__C"},
    {kKey, "I", "INCREMENT", "Increment", 0, nullptr, "__A_PROG__C"},
    {kKey, "T", "TOGGLE", "Toggle", 0, nullptr, "__A_PROG__F"},                              // 20
    {kKey, "TRUE", "TRUE", "TRUE", 0, nullptr, "__A_PROG__F"},
    {kKey, "FALSE", "FALSE", "FALSE", 0, nullptr, "__A_PROG__F"},
    {kKey, "B", "B", "B", 0, nullptr, "__A_PROG__O"},
    {kKey, "C", "C", "C", 0, nullptr, "__A_PROG__O"},
    {kKey, "TORVIX", "TORVIX", "TORVIX", 0, nullptr, "__A_PROG__TRIG"},                      // 25
    {kKey, "P", "PULSE", "Pulse", 0, nullptr, "__A_PROG__TRIG"},
    {kKey, "PULS", "PULS", "PULS", 0, nullptr, "__A_PROG__TRIG"},
    {kKey, "TRACE", "TRACE", "TRACE", 0, nullptr, "__A_PROG__TRIG"},
    {kKey, "PROGRAM", "PROGRAM", "PROGRAM", 0, nullptr, "__A_PROG__BREAK"},
    {kKey, "AB", "ALPHABREAK", "AlphaBreak", 0, nullptr, "__A_PROG__ADDRESS"},                // 30
    {kKey, "BB", "BETABREAK", "BetaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "CB", "CHARLYBREAK", "CharlyBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "DB", "DELTABREAK", "DeltaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "EB", "ECHOBREAK", "EchoBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "START", "START", "START", 0, nullptr, "__A_PROG_Startlevel"},                    // 35
    {kKey, "IF", "IF", "IF", 0, nullptr, "+State_Analyzer"},
    {kPlace, nullptr, nullptr, "<cond>", 0, nullptr, "+State_Analyzer"},
    {kKey, "!", "!", "!", 0, nullptr, "__A_PROG_Conditions"},
    {kKey, "&&", "&&", "&&", 0, nullptr, "__A_PROG_Conditions"},
    {kKey, "^^", "^^", "^^", 0, nullptr, "__A_PROG_Conditions"},                             // 40
    {kKey, "||", "||", "||", 0, nullptr, "__A_PROG_Conditions"},
    {kKey, "(", "(", "(", 0, nullptr, "__A_PROG_Conditions"},
    {kKey, ")", ")", ")", 0, nullptr, "__A_PROG_Conditions"},
    {kPlace, nullptr, nullptr, "<komma>", 0, nullptr, nullptr},
    {kKey, ".", ".", ".", 0, nullptr, nullptr},                                               // 45
    {kKey, "/", "/", "/", 0, nullptr, nullptr},
    {kPlace, nullptr, nullptr, "<space>", 0, nullptr, nullptr},
    {kPlace, nullptr, nullptr, "<address>", 0, nullptr, "__A_PROG__ADDRESS"},
    {kPlace, nullptr, nullptr, "<event>", 0, nullptr, "__A_PROG__EVENTCOUNTER"},
    {kPlace, nullptr, nullptr, "<time>", 0, nullptr, "__A_PROG__TIMECOUNTER"},               // 50
    {kPlace, nullptr, nullptr, "<name>", 0, nullptr, nullptr},
    ICD_END,
};
#undef ICD_PLACE
#undef ICD_SUB
#undef ICD_END

// The macro-name rows, generated on the first softkey pass.
std::vector<CommandEntry> g_macroRows;
// The table to be posted with the next token. ANAICD_Expect sets it before the token is read, and
// ANAICD_PostToken and ANAICD_PostCharacter use it.
IcdKeys g_expected = IcdKeys::Start;

// Changes only the lock bit, so the row keeps its kind and can be locked or opened repeatedly.
void Lock(CommandEntry& row, bool locked) {
  if (locked)
    row.flags |= kCmdLocked;
  else
    row.flags &= ~kCmdLocked;
}

bool DebugMode() { return (DIAG_OptionWord() & 0x10) != 0; }

// Builds one row for each predefined name of the language. The debug mode counts at this moment
// only, since the rows are kept and not built again on later passes.
void Generate() {
  const TriggerLanguage& lang = ANAICD_Language();
  try {
    g_macroRows.clear();
    for (const TriggerPredefined& m : lang.predefined) {
      // A row without a label, or one of the "__" names outside the debug
      // mode, is refused.
      const bool refused = !m.label || (m.label[0] == '_' && !DebugMode());
      // Refused rows get an extra flag bit but stay in the table, so ANAICD_EntryPost can still
      // find them by name. A missing label becomes an empty text.
      g_macroRows.push_back(CommandEntry{refused ? 0x51u : 0x11u, m.name, m.name, m.label ? m.label : "", 0,
                                         nullptr, nullptr});
    }
    // The end row also makes a successful build non-empty even without any predefined names, so an
    // empty vector means that the build has not happened or has failed.
    g_macroRows.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  } catch (const std::bad_alloc&) {
    // Drops a half-built table that would have no end row. The folder below is then locked, and
    // the next pass tries again.
    g_macroRows.clear();
  }
  CommandEntry& misc = g_general[kMiscellaneous];
  // Taken only after the last push_back, because a growing vector moves its rows and would leave
  // an old address in the folder.
  misc.value = g_macroRows.empty() ? 0 : CBF_TableValue(g_macroRows.data());
  Lock(misc, g_macroRows.empty());
}

// The colon forms only in the Classic radix mode.
void LockOperators(bool classic) {
  for (std::size_t i = 0; i < kOperatorCount; ++i) {
    const std::string text = g_operandOperators[i].shortName;
    const bool colon = text == "N:" || text == ":A:" || text == ":X:" || text == ":O:";
    // These three may stand before an operand; the rest follow one. "!" is thus open only in the
    // operand table and "&&" only in the other, while ":A:" also needs the Classic mode and is
    // otherwise locked in both.
    const bool unary = text == "!" || text == "(" || text == "N:";
    Lock(g_operandOperators[i], !unary || (colon && !classic));
    Lock(g_afterOperandOperators[i], unary || (colon && !classic));
  }
}

// The entry row of a token.
const CommandEntry* PostRow(int token) {
  struct Row {
    int token;
    std::size_t row;
  };
  // Maps tokens to positions in g_posts, so the two must change together. Long and short spellings
  // share a row, as kEnable and kE do with row 16. Literal values arrive as -1000 minus their kind
  // and lead to the placeholders in rows 48 to 50.
  static constexpr Row kRows[] = {
      {kAddress, 0}, {kEventCounter, 1}, {kTimeCounter, 2}, {kFlags, 3}, {kContinue, 4}, {kGoto, 5},
      {kTrigger, 6}, {kSample, 7}, {kCounter, 8}, {kFlag, 9}, {kBus, 10}, {kOut, 11}, {kMark, 12},
      {kBreak, 13}, {kOn, 14}, {kOff, 15}, {kEnable, 16}, {kE, 16}, {kA, 17}, {kRestart, 18}, {kR, 18},
      {kIncrement, 19}, {kI, 19}, {kToggle, 20}, {kT, 20}, {kTrue, 21}, {kFalse, 22}, {kB, 23}, {kC, 24},
      {kTorvix, 25}, {kPulse, 26}, {kP, 26}, {kPuls, 27}, {kTrace, 28}, {kProgram, 29},
      {kAlphaBreak, 30}, {kBetaBreak, 31}, {kCharlyBreak, 32}, {kDeltaBreak, 33}, {kEchoBreak, 34},
      {kStart, 35}, {kIf, 36}, {kNot, 38}, {kAnd, 39}, {kXor, 40}, {kOr, 41}, {kOpen, 42}, {kClose, 43},
      {kComma, 44}, {kDot, 45}, {kSlash, 46}, {kBlank, 47}, {kIcdConditionPosition, 37}, {kIcdLabel, 35},
      {-1000 - kValueAddress, 48}, {-1000 - kValueCount, 49}, {-1000 - kValueTime, 50},
  };
  for (const Row& r : kRows)
    if (r.token == token) return &g_posts[r.row];
  // Tokens from -999 to -1 are names and share the "<name>" row. Any other token missing from the
  // list gives null, which ANAICD_EntryPost treats as an internal error.
  if (token < 0 && token > -1000) return &g_posts[51];
  return nullptr;
}

// Whether the entry is posted one character before the end of the token.
bool EarlierPosition(int token) {
  switch (token) {
    case kNot: case kAnd: case kXor: case kOr: case kOpen: case kClose: case kDot: case kSlash: case kBlank:
    case kAlphaBreak: case kBetaBreak: case kCharlyBreak: case kDeltaBreak: case kEchoBreak: case kIcdLabel:
      return true;
    default:
      // Names and macro tokens count as well. Literal values, at -1000 minus their kind, lie
      // outside the name range and are posted at the token's end, like the keywords not listed
      // above.
      return (token < 0 && token > -1000) || (token >= kMacroBase && token < kMacroBase + kMacroCount);
  }
}

}  // namespace

CommandEntry* ANAICD_TopSoftkeys() { return g_start; }

// The tables are shared and writable, so the caller sees the locks as they stand at the time of
// the call.
CommandEntry* ANAICD_SoftkeyTable(IcdKeys keys) {
  switch (keys) {
    case IcdKeys::Start: return g_start;
    case IcdKeys::Instructions: return g_instructions;
    case IcdKeys::Name: return g_name;
    case IcdKeys::TimeValue: return g_timeValue;
    case IcdKeys::CountValue: return g_countValue;
    case IcdKeys::AfterValue: return g_afterValue;
    case IcdKeys::FlagNames: return g_flagNames;
    case IcdKeys::Breaks: return g_breaks;
    case IcdKeys::Address: return g_address;
    case IcdKeys::MoreAddresses: return g_moreAddresses;
    // Both states use one table; ANAICD_BeginCommandList, ANAICD_AfterComma and
    // ANAICD_AfterNameBlank set its locks to suit the position.
    case IcdKeys::AfterCommand:
    case IcdKeys::AfterName: return g_afterCommand;
    case IcdKeys::TriggerOperands: return g_triggerOperands;
    case IcdKeys::OutOperands: return g_outOperands;
    case IcdKeys::MarkOperands: return g_markOperands;
    case IcdKeys::BusOperands: return g_busOperands;
    case IcdKeys::BreakOperands: return g_breakOperands;
    case IcdKeys::SampleOperands: return g_sampleOperands;
    case IcdKeys::FlagOperations: return g_flagOperations;
    case IcdKeys::CounterOperations: return g_counterOperations;
    case IcdKeys::Labels: return g_labels;
    case IcdKeys::AfterLabel: return g_afterLabel;
    case IcdKeys::Condition: return g_condition;
    case IcdKeys::Operand: return g_operandOperators;
    case IcdKeys::AfterOperand: return g_afterOperand;
    case IcdKeys::Comment: return g_comment;
    case IcdKeys::Slash: return g_slash;
    case IcdKeys::Levels: return g_levels;
  }
  return g_start;
}

// Null until a softkey pass has built the rows, and also when building them ran out of memory.
const CommandEntry* ANAICD_MacroSoftkeys() { return g_macroRows.empty() ? nullptr : g_macroRows.data(); }

// Must run before anything is posted. The tables are static and keep the locks of the previous
// pass, so the starting state is set again here. The name row of g_afterCommand is left alone;
// ANAICD_BeginCommandList handles it.
void ANAICD_BeginSoftkeyPass() {
  Lock(g_afterCommand[kAfterIf], true);
  Lock(g_afterCommand[kAfterReturn], true);
  Lock(g_afterLabel[kAfterLabelBlank], true);
  Lock(g_afterValue[kAfterValueBlank], true);
  Lock(g_levels[1], true);
  g_afterOperand[0].value = CBF_TableValue(g_afterOperandOperators);
  // The macro rows are built once, while the operator locks are set on each pass because the radix
  // mode can change in between.
  if (g_macroRows.empty()) Generate();
  LockOperators(CBF_RadixMode() == 0);
  g_expected = IcdKeys::Start;
}

void ANAICD_Expect(IcdKeys keys) { g_expected = keys; }
IcdKeys ANAICD_Expected() { return g_expected; }

// At the start of a command list a name cannot follow yet, so only that row is locked; IF and the
// line end keep their state.
void ANAICD_BeginCommandList() { Lock(g_afterCommand[kAfterName], true); }

// A comma calls for another command, so IF, the line end and a name are all closed until one has
// been accepted.
void ANAICD_AfterComma() {
  Lock(g_afterCommand[kAfterIf], true);
  Lock(g_afterCommand[kAfterReturn], true);
  Lock(g_afterCommand[kAfterName], true);
}

// Behind a name and a blank the command may be complete or go on, so a condition, the line end and
// a further name are all open.
void ANAICD_AfterNameBlank() {
  Lock(g_afterCommand[kAfterIf], false);
  Lock(g_afterCommand[kAfterReturn], false);
  Lock(g_afterCommand[kAfterName], false);
}

// Finds the row for an accepted token, opens what may follow it and hands the row to the trigger
// compiler. Nothing is posted while the compiler's depth is above zero.
void ANAICD_EntryPost(int token) {
  TriggerCompiler& c = ANAICD_Compiler();
  if (c.depth > 0) return;
  const CommandEntry* row = nullptr;
  if (token >= kMacroBase && token < kMacroBase + kMacroCount) {
    // Macro tokens need the generated rows, so a pass must have begun and Generate must have
    // succeeded.
    if (g_macroRows.empty()) ANAICD_InternError("##ANAICD_EntryPost.i6");
    const TriggerPredefined* m = TRIG_Predefined(c, token);
    if (!m || !m->expansion) ANAICD_InternError("##ANAICD_EntryPost.i7");
    // Matches by name and not by position. The loop runs on to the end row, so the last of several
    // rows with the same name would be taken.
    for (const CommandEntry& r : g_macroRows) {
      if (r.flags == 0) break;
      if (!r.shortName) ANAICD_InternError("##ANAICD_EntryPost.i8");
      if (std::strcmp(r.shortName, m->name) == 0) row = &r;
    }
    if (!row) ANAICD_InternError("##ANAICD_EntryPost.i9");
  } else {
    row = PostRow(token);
    if (!row) ANAICD_InternError("##ANAICD_EntryPost.i9");
  }
  // After a command the IF and the line end may follow.
  if (token == kTrigger || token == kSample || token == kCounter || token == kFlag || token == kBus ||
      token == kOut || token == kMark || token == kBreak || token == kGoto || token == kContinue) {
    // This undoes the locks of ANAICD_BeginSoftkeyPass and ANAICD_AfterComma; the name row stays
    // as it is until ANAICD_AfterNameBlank.
    Lock(g_afterCommand[kAfterIf], false);
    Lock(g_afterCommand[kAfterReturn], false);
  }
  TRIG_AcceptToken(c, row, EarlierPosition(token));
}

void ANAICD_PostToken(int token, const char* start) {
  TriggerCompiler& c = ANAICD_Compiler();
  if (!c.editor || c.depth > 0) return;
  // The order matters: place the cursor, post the table expected there, then accept the token's
  // entry. A null start means the beginning of the current token.
  TRIG_CursorAt(c, start ? start : c.tokenStart);
  TRIG_PostTable(ANAICD_SoftkeyTable(g_expected));
  ANAICD_EntryPost(token);
}

// Handles a single "/" that is not passed on as a token: it posts the table expected so far,
// accepts the slash row directly and only then moves on to the next table.
void ANAICD_PostCharacter(const char* at, IcdKeys next) {
  TriggerCompiler& c = ANAICD_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_CursorAt(c, at);
  TRIG_PostTable(ANAICD_SoftkeyTable(g_expected));
  // Like every "/", on its character.
  CBF_Accept(PostRow(kSlash));
  // Reached only in the editor at depth 0; otherwise the early return leaves the expected table
  // unchanged.
  g_expected = next;
}
