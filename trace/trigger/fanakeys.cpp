// The softkey tables of the trigger-program editor and what the editor's
// pass leaves on the parse stack.
#include "trace/trigger/fanakeys.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "core/cbf.h"
#include "trace/trigger/fana.h"

namespace {

constexpr std::uint32_t kKey = kCmdKeyword;      // a word of the language (completed with a blank)
constexpr std::uint32_t kDotted = kCmdGroup;     // a word that continues with "." and an option
constexpr std::uint32_t kFolder = kCmdNested;    // a group of further rows
constexpr std::uint32_t kPlace = kCmdTextItem;   // what the user writes there (a value, a name)
constexpr std::uint32_t kHiddenRow = kCmdHidden;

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
#define FANA_OPERATOR(text, label) {kKey, text, text, label, 0, nullptr, "__A_PROG_Conditions"}
constexpr std::size_t kOperatorNot = 0, kOperatorOpen = 1, kOperatorNegation = 2;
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

#define FANA_VALUE(label) {kPlace, nullptr, nullptr, label, 0, nullptr, nullptr}
#define FANA_RETURN FANA_VALUE("<return> ")
CommandEntry g_time[] = {FANA_VALUE(" <time>  "), FANA_VALUE("<tmrange>"), FANA_END};
CommandEntry g_timeOptional[] = {FANA_VALUE(" <time>  "), FANA_VALUE("<tmrange>"), FANA_RETURN, FANA_END};
CommandEntry g_count[] = {FANA_VALUE("<integer>"), FANA_VALUE(" <range> "), FANA_END};
CommandEntry g_countOptional[] = {FANA_VALUE("<integer>"), FANA_VALUE(" <range> "), FANA_RETURN, FANA_END};
CommandEntry g_address[] = {FANA_VALUE("<address>"), FANA_VALUE("<adrange>"), FANA_VALUE("<options>"), FANA_END};
CommandEntry g_data[] = {FANA_VALUE(" <data>  "), FANA_END};
#undef FANA_RETURN
#undef FANA_VALUE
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
      g_general.push_back(CommandEntry{p.label ? kKey : kKey | kHiddenRow, p.name, p.name, p.label ? p.label : "",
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
