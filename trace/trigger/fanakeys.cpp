// The softkey tables of the trigger-program editor and what the editor's
// pass leaves on the parse stack.
#include "trace/trigger/fanakeys.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "trace/trigger/fana.h"

namespace {

constexpr std::uint32_t kKey = kCmdKeyword;      // a word of the language (completed with a blank)
constexpr std::uint32_t kDotted = kCmdGroup;     // a word that continues with "." and an option
constexpr std::uint32_t kFolder = kCmdNested;    // a group of further rows
constexpr std::uint32_t kPlace = kCmdTextItem;   // what the user writes there (a value, a name)
constexpr std::uint32_t kHiddenRow = kCmdHidden;
// A word of a condition: its softkey puts it without a blank (a blank ends
// the condition).
constexpr std::uint32_t kOperand = kCmdOptionsItem;

#define FANA_END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
#define FANA_SUB(table) CBF_TableValue(table)

CommandEntry g_labels[] = {
    {kPlace, nullptr, nullptr, " <name:> ", 0, nullptr, "__A_PROG_Label"},
    {kKey, "START", "START", " START:  ", 0, nullptr, "__A_PROG_Label"},
    FANA_END,
};

// The rows of the commands, shared by the start of a list and what follows a command.
#define FANA_COMMAND_ROWS                                                         \
  {kKey, "BREAK", "BREAK", "  BREAK  ", 0, nullptr, "__A_PROG__BREAK"},           \
  {kDotted, "B", "BUS", "  Bus.   ", 0, nullptr, "__A_PROG__B"},                  \
  {kKey, "CONT", "CONTINUE", "CONTinue ", 0, nullptr, "__A_PROG__CONT"},          \
  {kDotted, "C", "COUNTER", " Counter.", 0, nullptr, "__A_PROG__C"},              \
  {kKey, "GOTO", "GOTO", "  GOTO   ", 0, nullptr, "__A_PROG__GOTO"},              \
  {kDotted, "M", "MARK", "  Mark.  ", 0, nullptr, "__A_PROG__M"},                 \
  {kDotted, "O", "OUT", "  Out.   ", 0, nullptr, "__A_PROG__O"},                  \
  {kDotted, "S", "SAMPLE", " Sample. ", 0, nullptr, "__A_PROG__S"},               \
  {kDotted, "T", "TRIGGER", " Trigger.", 0, nullptr, "__A_PROG__T"}

CommandEntry g_commands[] = {FANA_COMMAND_ROWS, FANA_END};

// After a command: IF, the line end, a further counter name, or a command.
constexpr std::size_t kAfterIf = 0, kAfterReturn = 1, kAfterName = 2;
CommandEntry g_afterCommand[] = {
    {kKey, "IF", "IF", "    IF   ", 0, nullptr, "+State_Analyzer"},
    {kPlace, nullptr, nullptr, "<return> ", 0, nullptr, nullptr},
    {kPlace, nullptr, nullptr, " <name>  ", 0, nullptr, nullptr},
    FANA_COMMAND_ROWS,
    FANA_END,
};

CommandEntry g_levels[] = {
    {kFolder, nullptr, nullptr, "  label  ", FANA_SUB(g_labels), nullptr, "__A_PROG_Label"},
    {kPlace, nullptr, nullptr, "         ", 0, nullptr, nullptr},
    {kFolder, nullptr, nullptr, "  instr  ", FANA_SUB(g_commands), nullptr, nullptr},
    FANA_END,
};
constexpr std::size_t kLevelsBlank = 1;

CommandEntry g_declarations[] = {
    {kKey, "ADDRESS", "ADDRESS", " ADDRESS ", 0, nullptr, "__A_PROG__ADDRESS"},
    {kDotted, "DATA", "DATA", "  DATA   ", 0, nullptr, "__A_PROG__DATA"},
    {kKey, "EVCNT", "EVCNT", "EVentCouNTer", 0, nullptr, "__A_PROG__EVENTCOUNTER"},
    {kKey, "TICNT", "TICNT", "TImeCouNTer", 0, nullptr, "__A_PROG__TIMECOUNTER"},
    {kKey | kCmdLocked, "VDATA", "VDATA", "  VDATA  ", 0, nullptr, nullptr},
    FANA_END,
};

CommandEntry g_top[] = {
    {kFolder, nullptr, nullptr, "  decl   ", FANA_SUB(g_declarations), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "glob inst", FANA_SUB(g_commands), nullptr, nullptr},
    {kFolder, nullptr, nullptr, "loc instr", FANA_SUB(g_levels), nullptr, nullptr},
    FANA_END,
};

#define FANA_WIDTH(w) {kKey, w, w, w, 0, nullptr, "__A_PROG__DATA"}
CommandEntry g_widths[] = {
    FANA_WIDTH("B"), FANA_WIDTH("W"), FANA_WIDTH("B0"), FANA_WIDTH("B1"), FANA_WIDTH("B2"), FANA_WIDTH("B3"),
    FANA_WIDTH("W0"), FANA_WIDTH("W1"), FANA_WIDTH("W2"), FANA_WIDTH("T0"), FANA_WIDTH("T1"), FANA_WIDTH("L0"),
    FANA_END,
};
#undef FANA_WIDTH

#define FANA_EVENT(s, l) {kKey, s, l, l, 0, nullptr, "__A_PROG__ADDRESS"}
CommandEntry g_events[] = {
    {kKey, "AB", "ALPHABREAK", "AlphaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "BB", "BETABREAK", "BetaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "CB", "CHARLYBREAK", "CharlyBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "DB", "DELTABREAK", "DeltaBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "EB", "ECHOBREAK", "EchoBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "RB", "READBREAK", "ReadBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "SB", "SPOTBREAK", "SpotBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    {kKey, "WB", "WRITEBREAK", "WriteBreak", 0, nullptr, "__A_PROG__ADDRESS"},
    FANA_END,
};
#undef FANA_EVENT

#define FANA_OPTION(s, l, label, help) {kKey, s, l, label, 0, nullptr, help}
CommandEntry g_busOptions[] = {
    FANA_OPTION("A", "A", "    A    ", nullptr), FANA_OPTION("B", "B", "    B    ", nullptr),
    FANA_OPTION("C", "C", "    C    ", nullptr), FANA_OPTION("D", "D", "    D    ", nullptr), FANA_END,
};
CommandEntry g_breakOptions[] = {
    FANA_OPTION("PROGRAM", "PROGRAM", " PROGRAM ", "__A_PROG__BREAK"),
    FANA_OPTION("TRACE", "TRACE", "  TRACE  ", "__A_PROG__BREAK"), FANA_END,
};
CommandEntry g_markOptions[] = {
    FANA_OPTION("A", "A", "    A    ", nullptr), FANA_OPTION("B", "B", "    B    ", nullptr),
    FANA_OPTION("C", "C", "    C    ", nullptr), FANA_END,
};
CommandEntry g_outOptions[] = {FANA_OPTION("A", "A", "    A    ", nullptr), FANA_END};
CommandEntry g_sampleOptions[] = {FANA_OPTION("E", "ENABLE", " Enable  ", nullptr), FANA_END};
CommandEntry g_counterOptions[] = {
    FANA_OPTION("I", "INCREMENT", "Increment", "__A_PROG__C"), FANA_OPTION("R", "RESTART", " Restart ", "__A_PROG__C"),
    FANA_END,
};
CommandEntry g_triggerOptions[] = {
    FANA_OPTION("FSTOP", "FSTOP", "  FSTOP  ", "__A_PROG__T"), FANA_OPTION("P", "PULSE", "  Pulse  ", "__A_PROG__T"),
    FANA_OPTION("PULSEHIGH", "PULSEHIGH", "PULSEHIGH", "__A_PROG__T"),
    FANA_OPTION("TETRIG", "TETRIG", "  TETRIG ", "__A_PROG__T"), FANA_OPTION("TRCNT", "TRCNT", "  TRCNT  ", "__A_PROG__T"),
    FANA_END,
};
#undef FANA_OPTION

CommandEntry g_counterName[] = {{kPlace, nullptr, nullptr, " <name>  ", 0, nullptr, nullptr}, FANA_END};
CommandEntry g_name[] = {{kPlace, nullptr, nullptr, " <name>  ", 0, nullptr, nullptr}, FANA_END};

// Operators: at an operand the unary ones and "(" are offered, after one
// the binary ones and ")".
#define FANA_OPERATOR(text, label) {kOperand, text, text, label, 0, nullptr, "__A_PROG_Conditions"}
constexpr std::size_t kOperatorNegation = 2;  // after "!" and "("
constexpr std::size_t kFirstBinary = 3, kLetterOperators = 7, kOperatorCount = 10;
#define FANA_OPERATOR_ROWS                                                                                       \
  FANA_OPERATOR("!", "    !    "), FANA_OPERATOR("(", "    (    "), FANA_OPERATOR("N:", "    N:   "),           \
      FANA_OPERATOR("&&", "   &&    "), FANA_OPERATOR("^^", "   ^^    "), FANA_OPERATOR("||", "   ||    "),     \
      FANA_OPERATOR(")", "    )    "), FANA_OPERATOR(":A:", "   :A:   "), FANA_OPERATOR(":X:", "   :X:   "),   \
      FANA_OPERATOR(":O:", "   :O:   ")
CommandEntry g_operandOperators[] = {FANA_OPERATOR_ROWS, FANA_END};
CommandEntry g_afterOperand[] = {
    FANA_OPERATOR_ROWS,
    {kPlace, nullptr, nullptr, "<return> ", 0, nullptr, nullptr},
    FANA_END,
};
#undef FANA_OPERATOR_ROWS
#undef FANA_OPERATOR

// The generated tables: the processor's own events (none) and the
// predefined names with a softkey label.
constexpr std::size_t kGeneralNames = 25;
std::vector<CommandEntry> g_cpuspec;
std::vector<CommandEntry> g_general;

constexpr std::size_t kConditionCpuspec = 1, kConditionGeneral = 2;
CommandEntry g_condition[] = {
    {kPlace, nullptr, nullptr, "<usrdefined>", 0, nullptr, nullptr},
    {kFolder | kCmdLocked, nullptr, nullptr, " cpuspec ", 0, nullptr, nullptr},
    {kFolder | kCmdLocked, nullptr, nullptr, " general ", 0, nullptr, nullptr},
    {kFolder, nullptr, nullptr, " operator", FANA_SUB(g_operandOperators), nullptr, "__A_PROG_Conditions"},
    FANA_END,
};

CommandEntry g_comment[] = {
    {kPlace, nullptr, nullptr, " comment ", 0, nullptr, nullptr},
    {kPlace, nullptr, nullptr, "<return> ", 0, nullptr, nullptr},
    FANA_END,
};

#define FANA_VALUE(label, help) {kPlace, nullptr, nullptr, label, 0, nullptr, help}
#define FANA_RETURN FANA_VALUE("<return> ", nullptr)
#define FANA_TIME FANA_VALUE(" <time>  ", "__A_PROG__TIMECOUNTER"), FANA_VALUE("<tmrange>", "__A_PROG__TIMECOUNTER")
#define FANA_COUNT FANA_VALUE("<integer>", "__A_PROG__EVENTCOUNTER"), FANA_VALUE(" <range> ", "__A_PROG__EVENTCOUNTER")
CommandEntry g_time[] = {FANA_TIME, FANA_END};
CommandEntry g_timeOptional[] = {FANA_TIME, FANA_RETURN, FANA_END};
CommandEntry g_count[] = {FANA_COUNT, FANA_END};
CommandEntry g_countOptional[] = {FANA_COUNT, FANA_RETURN, FANA_END};
CommandEntry g_address[] = {FANA_VALUE("<address>", "__A_PROG__ADDRESS"), FANA_VALUE("<adrange>", "__A_PROG__ADDRESS"),
                            FANA_VALUE("<options>", nullptr), FANA_END};
CommandEntry g_data[] = {FANA_VALUE(" <data>  ", "__A_PROG__DATA"), FANA_END};
#undef FANA_COUNT
#undef FANA_TIME
#undef FANA_RETURN
#undef FANA_VALUE

// The rows of what is read but never offered: the blank and the comma
// between words, the start of a formula, and the "/" of a comment or of
// the options of an address.
constexpr std::size_t kFixedBlank = 0, kFixedComma = 1, kFixedCondition = 2, kFixedSlash = 3;
CommandEntry g_fixed[] = {
    {kPlace | kHiddenRow, nullptr, nullptr, " <blank> ", 0, nullptr, nullptr},
    {kKey | kHiddenRow, ",", ",", "    ,    ", 0, nullptr, nullptr},
    {kPlace | kHiddenRow, nullptr, nullptr, " <cond>  ", 0, nullptr, nullptr},
    {kKey | kHiddenRow, "/", "/", "    /    ", 0, nullptr, nullptr},
    FANA_END,
};
#undef FANA_SUB
#undef FANA_END

FanaKeys g_expected = FanaKeys::Top;

void Lock(CommandEntry& row, bool locked) {
  if (locked)
    row.flags |= kCmdLocked;
  else
    row.flags &= ~kCmdLocked;
}

// The generated tables; a table that cannot be made leaves its group locked.
void Generate() {
  const TriggerLanguage& lang = FANA_Language();
  try {
    g_cpuspec.assign(1, CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
    g_general.clear();
    for (std::size_t i = 0; i < kGeneralNames && i < lang.predefined.size(); ++i) {
      const TriggerPredefined& p = lang.predefined[i];
      // Rows without a label are there for the lookup, not on the keys.
      g_general.push_back(CommandEntry{p.label ? kOperand : kOperand | kHiddenRow, p.name, p.name, p.label ? p.label : "",
                                       0, nullptr, nullptr});
    }
    g_general.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  } catch (const std::bad_alloc&) {
    g_cpuspec.clear();
    g_general.clear();
  }
  CommandEntry& cpuspec = g_condition[kConditionCpuspec];
  CommandEntry& general = g_condition[kConditionGeneral];
  cpuspec.value = g_cpuspec.empty() ? 0 : CBF_TableValue(g_cpuspec.data());
  general.value = g_general.empty() ? 0 : CBF_TableValue(g_general.data());
  Lock(cpuspec, g_cpuspec.empty());
  Lock(general, g_general.empty());
}

// The operator locks: the letter forms and "N:" only in the Classic radix.
void LockOperators(bool classic) {
  for (std::size_t i = 0; i < kOperatorCount; ++i) {
    const bool unary = i < kFirstBinary;
    const bool letter = i == kOperatorNegation || i >= kLetterOperators;
    Lock(g_operandOperators[i], !unary || (letter && !classic));
    Lock(g_afterOperand[i], unary || (letter && !classic));
  }
}

}  // namespace

CommandEntry* FANA_TopSoftkeys() { return g_top; }

CommandEntry* FANA_SoftkeyTable(FanaKeys keys) {
  switch (keys) {
    case FanaKeys::Top: return g_top;
    case FanaKeys::Levels: return g_levels;
    case FanaKeys::Labels: return g_labels;
    case FanaKeys::Declarations: return g_declarations;
    case FanaKeys::Widths: return g_widths;
    case FanaKeys::Events: return g_events;
    case FanaKeys::Commands: return g_commands;
    case FanaKeys::AfterCommand:
    case FanaKeys::AfterComma:
    case FanaKeys::AfterCounter: return g_afterCommand;
    case FanaKeys::BusOptions: return g_busOptions;
    case FanaKeys::BreakOptions: return g_breakOptions;
    case FanaKeys::MarkOptions: return g_markOptions;
    case FanaKeys::OutOptions: return g_outOptions;
    case FanaKeys::SampleOptions: return g_sampleOptions;
    case FanaKeys::CounterOptions: return g_counterOptions;
    case FanaKeys::TriggerOptions: return g_triggerOptions;
    case FanaKeys::CounterName: return g_counterName;
    case FanaKeys::Condition: return g_condition;
    case FanaKeys::AfterOperand: return g_afterOperand;
    case FanaKeys::Comment: return g_comment;
    case FanaKeys::Time: return g_time;
    case FanaKeys::TimeOptional: return g_timeOptional;
    case FanaKeys::Count: return g_count;
    case FanaKeys::CountOptional: return g_countOptional;
    case FanaKeys::Address: return g_address;
    case FanaKeys::Data: return g_data;
    case FanaKeys::Name: return g_name;
  }
  return g_top;
}

void FANA_BeginSoftkeyPass() {
  // The blank rows are placeholders only.
  Lock(g_levels[kLevelsBlank], true);
  Generate();
  LockOperators(CBF_RadixMode() == 0);
  g_expected = FanaKeys::Top;
}

void FANA_Expect(FanaKeys keys) {
  g_expected = keys;
  if (keys != FanaKeys::AfterCommand && keys != FanaKeys::AfterComma && keys != FanaKeys::AfterCounter) return;
  // After a comma only a command may follow; after a counter name a
  // further one may too; after any other command IF and the line end.
  const bool comma = keys == FanaKeys::AfterComma;
  Lock(g_afterCommand[kAfterIf], comma);
  Lock(g_afterCommand[kAfterReturn], comma);
  Lock(g_afterCommand[kAfterName], keys != FanaKeys::AfterCounter);
}

FanaKeys FANA_Expected() { return g_expected; }

// ---- Token posts ----------------------------------------------------------------------------------

namespace {

// Tables nest only a few folders deep.
constexpr int kFolderDepth = 4;
// The predefined names that the generated table holds: more rows are
// never searched.
constexpr std::size_t kGeneralSearched = 24;

bool IsOperator(int token) {
  switch (token) {
    case fana::kOpen: case fana::kClose: case fana::kNot: case fana::kAnd: case fana::kXor: case fana::kOr:
      return true;
    default:
      return false;
  }
}

// The row that offers a user name in each context.
bool OffersName(const CommandEntry* row) {
  return row == &g_labels[0] || row == &g_afterCommand[kAfterName] || row == &g_counterName[0] ||
         row == &g_name[0] || row == &g_condition[0];
}

// What the user typed for the token, upper-cased.
std::string TypedUpper(const TriggerCompiler& c) {
  std::string text;
  if (!c.tokenStart || !c.tokenEnd || c.tokenEnd < c.tokenStart) return text;
  for (const char* p = c.tokenStart; p < c.tokenEnd; ++p)
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

bool Names(const char* name, int token) {
  return name && *name && TRIG_KeywordNr(FANA_Compiler(), name) == token;
}

// Whether the row is the token's: a keyword by any of its names, an
// operator by the form typed ("!" or "N:", "&&" or ":A:" ...), a user
// name by the row that offers one.
bool RowOfToken(const CommandEntry& row, int token, const std::string& typed) {
  if (token < 0) return OffersName(&row);
  if (IsOperator(token)) return row.shortName && typed == row.shortName;
  const std::uint32_t kind = CBF_Kind(row);
  if (kind != kKey && kind != kDotted) return false;
  return Names(row.shortName, token) || Names(row.longName, token);
}

const CommandEntry* FindIn(const CommandEntry* table, int token, const std::string& typed, int depth) {
  for (const CommandEntry* row = table; row && row->flags != 0; ++row) {
    if (CBF_Kind(*row) == kFolder) {
      // The generated tables hold the predefined names, found by name.
      if (row == &g_condition[kConditionCpuspec] || row == &g_condition[kConditionGeneral]) continue;
      if (row->value && depth < kFolderDepth)
        if (const CommandEntry* found = FindIn(CBF_ValueTable(row->value), token, typed, depth + 1)) return found;
      continue;
    }
    if (RowOfToken(*row, token, typed)) return row;
  }
  return nullptr;
}

// Every static table, in the order in which a token's row is looked for
// when the table expected where it stands does not hold it.
const CommandEntry* const kAllTables[] = {
    g_commands, g_afterCommand, g_declarations, g_labels, g_widths, g_events, g_busOptions, g_breakOptions,
    g_markOptions, g_outOptions, g_sampleOptions, g_counterOptions, g_triggerOptions, g_counterName, g_name,
    g_operandOperators, g_condition,
};

bool IsPredefined(int token) { return token >= fana::kPredefBase && token < fana::kPredefBase + fana::kPredefCount; }

// A predefined name: its row of the generated table.  The table has rows
// for the first names only; a name past them (an input line such as _ST0)
// is as good a word and has no row: null.
const CommandEntry* GeneralRow(int token) {
  TriggerCompiler& c = FANA_Compiler();
  if (g_general.empty()) FANA_InternError("##FANA_EntryPost.i0");
  const TriggerPredefined* name = TRIG_Predefined(c, token);
  if (!name || !name->name) FANA_InternError("##FANA_EntryPost.i1");
  for (std::size_t i = 0;; ++i) {
    if (i > kGeneralSearched || i >= g_general.size()) return nullptr;
    const CommandEntry& row = g_general[i];
    if (!row.shortName) FANA_InternError("##FANA_EntryPost.i3");
    if (std::strcmp(row.shortName, name->name) == 0) return &row;
  }
}

const CommandEntry* RowOf(int token) {
  switch (token) {
    case fana::kValueAddress: return &g_address[0];
    case fana::kValueData: return &g_data[0];
    case fana::kValueTime: return &g_time[0];
    case fana::kValueCount: return &g_count[0];
    case kFanaConditionPosition: return &g_fixed[kFixedCondition];
    case kFanaLabelPosition: return &g_levels[0];
    case fana::kBlank: return &g_fixed[kFixedBlank];
    case fana::kComma: return &g_fixed[kFixedComma];
    case fana::kSlash: return &g_fixed[kFixedSlash];
    default: break;
  }
  if (IsPredefined(token)) return GeneralRow(token);
  const std::string typed = TypedUpper(FANA_Compiler());
  if (const CommandEntry* row = FindIn(CBF_TopLevel().table, token, typed, 0)) return row;
  for (const CommandEntry* table : kAllTables)
    if (const CommandEntry* row = FindIn(table, token, typed, kFolderDepth)) return row;
  return nullptr;
}

}  // namespace

void FANA_PostTable(CommandEntry* table) { TRIG_EditorPostTable(table); }

void FANA_EntryPost(int token) {
  if (token == 0) return;
  const CommandEntry* row = RowOf(token);
  if (!row && !IsPredefined(token)) FANA_InternError("##FANA_EntryPost.i6");
  const TriggerCompiler& c = FANA_Compiler();
  // A word that the scanner resolved only when it read past it ends on its
  // last character.
  const bool lastCharacter = IsOperator(token) || token < 0 || IsPredefined(token) || FANA_EventIndex(token) >= 0;
  const char* end = c.tokenEnd;
  if (lastCharacter && end && c.tokenStart && end > c.tokenStart) --end;
  TRIG_EditorCursorAt(c, end);
  CBF_Accept(row);
}

void FANA_MarkArgEnd() { CBF_MarkArgEnd(); }

void FANA_PostToken(int token) {
  TriggerCompiler& c = FANA_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_EditorCursorAt(c, c.tokenStart);
  FANA_PostTable(FANA_SoftkeyTable(g_expected));
  FANA_EntryPost(token);
}

void FANA_PostCharacter(const char* at, FanaKeys next) {
  TriggerCompiler& c = FANA_Compiler();
  if (!c.editor || c.depth > 0) return;
  TRIG_EditorCursorAt(c, at);
  FANA_PostTable(FANA_SoftkeyTable(g_expected));
  TRIG_EditorCursorAt(c, at + 1);
  CBF_Accept(&g_fixed[kFixedSlash]);
  FANA_Expect(next);
}
