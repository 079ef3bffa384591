// The sub-commands the trace method groups share, declared once and bound
// per method: the state commands (DISable, OFF, Arm, Init, SnapShot and its
// old name TEST), the arming options (AutoArm, AutoInit, SelfArm and its old
// name AUTOTEST) and RESet.  A method says what each state command does; the
// options turn the fields autoArm, autoInit and selfArm of the method that
// `Of` returns.  Every row reads the line to its end before it acts.
//
//   constexpr MethodActions kActions = {
//       .disable = +[] { M_SetState(kDisable); },
//       .off = &M_Off, .arm = &M_Arm, .init = &M_Init, .snapshot = &M_Rearm, .reset = &M_Reset,
//       .optionChanged = +[] { M_SetState(-1); },
//   };
//   auto g_rows = TRACE_JoinRows(std::to_array<CommandEntry>({...settings...}),
//                                TRACE_MethodStateRows<&M, kActions>({.help = "emu:m."}),
//                                std::to_array<CommandEntry>({...files...}),
//                                TRACE_MethodResetRow<kActions>({.help = "emu:m."}));
//   constinit CommandEntry* const M_CommandTable = g_rows.data();
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/cbf.h"

struct BufferedFile;
struct TraceObject;

struct MethodActions {
  void (*disable)() = nullptr;
  void (*off)() = nullptr;
  void (*arm)() = nullptr;
  void (*init)() = nullptr;
  void (*snapshot)() = nullptr;
  void (*reset)() = nullptr;
  void (*optionChanged)() = nullptr;  // after AutoArm, AutoInit or SelfArm was set
  CommandHandler autoTest = nullptr;  // AUTOTEST when it is more than SelfArm's old name
};

// How a method names its rows.
struct MethodRowNames {
  const char* help = "";          // the help keys' prefix: "emu:logger."
  bool longHelp = false;          // the keys end in the long names, an old name in its row's
  bool testShown = false;         // TEST stands on the softkeys
  bool autoTestShown = false;     // AUTOTEST stands on the softkeys
  bool armOptionsLocked = false;  // AutoInit, SelfArm and AUTOTEST are locked
  const char* coverageLabel = "COVerage ";
};

// A row of the trace core's generic commands (TRACE_GenericCommands) run by
// name on the objects a method's group handler made current: with `value`,
// or with the row's own value; "##cbf_lockcomm" when it has no handler.
int TRACE_RunGenericRow(const char* name, std::uintptr_t value);
int TRACE_RunGenericRow(const char* name);

// The help key `prefix` + `name` in lower case (kept for the program's life).
const char* TRACE_MethodHelpKey(const char* prefix, const char* name);

// The first rows of a method's group: its state window, the generic trace
// commands, STATistic, COVerage and METHOD (reachable through "Trace" only).
std::array<CommandEntry, 5> TRACE_MethodHeadRows(const MethodRowNames& names, CommandHandler state);

// The records a SIZE command gives, 0 up to `max`, the line read to its end;
// without a value -1, or a syntax error where it is required.
std::int64_t TRACE_MethodSizeArg(std::int64_t max, bool required);

// The rate of TIMESTAMP RATE, the line read to its end: counts per second,
// or the time of one count (in 1/12.8 ns units); at most 0xFFFFFFFF.
std::uint64_t TRACE_MethodRateArg();

// FLOWSTART and FLOWPROCESS.
std::array<CommandEntry, 2> TRACE_MethodFlowRows(const MethodRowNames& names);
// LOAD, FILE, SAVE and EXPORT, their handlers given 0 for LOAD and SAVE, 1
// for FILE and EXPORT.
std::array<CommandEntry, 4> TRACE_MethodFileRows(const MethodRowNames& names, CommandHandler loadOrFile,
                                                 CommandHandler saveOrExport);

// SAVE and EXPORT of a method's own files: "[<file>] [<range> [<range>]]
// [/PACK]" (without a name the save dialog opens).  `ready` refuses a trace
// that cannot be saved now and brings its records up to date; the method's
// options table holds the PACK row with TRACE_MethodPackOption.
struct MethodSaveJob {
  TraceObject* object;
  bool exportFile;
  bool pack;
  std::int32_t first, last;
};
struct MethodSave {
  TraceObject* (*object)();
  void (*ready)(TraceObject* object);
  CommandEntry* options;
  bool (*write)(const MethodSaveJob& job, BufferedFile* file);
};
int TRACE_MethodSave(const MethodSave& save, bool exportFile);
int TRACE_MethodPackOption(std::uintptr_t value);

namespace method_rows {

// Whether a method gives an action (known when the rows are made).
template <class F>
constexpr bool Given(F action) {
  return action != nullptr;
}

template <const MethodActions& A, void (*const MethodActions::*Act)()>
int Run(std::uintptr_t) {
  CBF_EndOfArgs();
  (A.*Act)();
  return 1;
}

// An ON/OFF option: the field is set, then the method learns of it.
template <auto Of, auto Field, const MethodActions& A>
int Option(std::uintptr_t) {
  auto& cell = Of().*Field;
  std::uint8_t v = cell != 0 ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  cell = static_cast<std::remove_reference_t<decltype(cell)>>(v != 0 ? 1 : 0);
  if constexpr (Given(A.optionChanged)) A.optionChanged();
  return 1;
}

inline CommandEntry Row(const MethodRowNames& n, const char* shortName, const char* longName, const char* label,
                        CommandHandler handler, const char* helpName, bool locked = false) {
  const std::uint32_t flags = kCmdSubCommand | (locked ? kCmdLocked : 0u);
  return {flags, shortName, longName, label, 0, handler, helpName ? TRACE_MethodHelpKey(n.help, helpName) : nullptr};
}

}  // namespace method_rows

// DISable, OFF, Arm, Init, SnapShot, TEST, AutoArm, AutoInit, SelfArm and
// AUTOTEST of the method that `Of` returns.
template <auto Of, const MethodActions& A>
std::array<CommandEntry, 10> TRACE_MethodStateRows(const MethodRowNames& n) {
  namespace r = method_rows;
  using M = std::remove_reference_t<decltype(Of())>;
  const auto help = [&n](const char* shortName, const char* longName) { return n.longHelp ? longName : shortName; };
  const bool locked = n.armOptionsLocked;
  const CommandHandler selfArm = &r::Option<Of, &M::selfArm, A>;
  return {
      r::Row(n, "DIS", "DISABLE", " DISable ", &r::Run<A, &MethodActions::disable>, help("dis", "disable")),
      r::Row(n, "OFF", nullptr, "   OFF   ", &r::Run<A, &MethodActions::off>, "off"),
      r::Row(n, "A", "ARM", "   Arm   ", &r::Run<A, &MethodActions::arm>, help("a", "arm")),
      r::Row(n, "I", "INIT", "  Init   ", &r::Run<A, &MethodActions::init>, help("i", "init")),
      r::Row(n, "SS", "SNAPSHOT", "SnapShot ", &r::Run<A, &MethodActions::snapshot>, help("ss", "snapshot")),
      r::Row(n, "TEST", nullptr, n.testShown ? "  TEST   " : nullptr, &r::Run<A, &MethodActions::snapshot>,
             n.testShown ? help("test", "snapshot") : nullptr),
      r::Row(n, "AA", "AUTOARM", " AutoArm ", &r::Option<Of, &M::autoArm, A>, help("aa", "autoarm")),
      r::Row(n, "AI", "AUTOINIT", "AutoInit ", &r::Option<Of, &M::autoInit, A>, help("ai", "autoinit"), locked),
      r::Row(n, "SA", "SELFARM", " SelfArm ", selfArm, help("sa", "selfarm"), locked),
      r::Row(n, "ATEST", "AUTOTEST", n.autoTestShown ? "AutoTEST " : nullptr, r::Given(A.autoTest) ? A.autoTest : selfArm,
             n.autoTestShown ? help("atest", "selfarm") : nullptr, locked),
  };
}

// RESet, the last row of a method's group.
template <const MethodActions& A>
std::array<CommandEntry, 1> TRACE_MethodResetRow(const MethodRowNames& n) {
  return {method_rows::Row(n, "RES", "RESET", "  RESet  ", &method_rows::Run<A, &MethodActions::reset>,
                           n.longHelp ? "reset" : "res")};
}

// `Count` rows of `rows` from `From` on (for a method whose own rows stand
// between the shared ones).
template <std::size_t From, std::size_t Count, std::size_t N>
std::array<CommandEntry, Count> TRACE_SliceRows(const std::array<CommandEntry, N>& rows) {
  static_assert(From + Count <= N);
  std::array<CommandEntry, Count> part{};
  std::copy_n(rows.begin() + From, Count, part.begin());
  return part;
}

// The rows of the parts one after the other, and the table's end.
template <std::size_t... N>
std::array<CommandEntry, (N + ... + 1)> TRACE_JoinRows(const std::array<CommandEntry, N>&... parts) {
  std::array<CommandEntry, (N + ... + 1)> rows{};
  auto at = rows.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return rows;
}
