// The trigger-timing sub-commands that the analyzer modules' groups share:
// TWidth, TCount, TDelay and TPreDelay.  A module describes where its set-up
// record keeps the four values, what it does after a change and the few rules
// in which the modules' arguments differ; the rows are made from that.
//
//   constexpr TriggerDelayFields<MySetup> kDelays = {
//       .of = &M_Setup, .width = &MySetup::triggerWidth, .count = &MySetup::triggerCount,
//       .preDelay = &MySetup::preDelay, .delay = &MySetup::delay,
//       .triggerChanged = &M_TriggerChanged, .delayChanged = &M_UpdateConfig,
//       .rules = {.percent = DelayPercentForm::Digits, .maxPercent = 100}};
//   auto g_rows = TRACE_JoinRows(..., TRACE_TriggerDelayRows<kDelays>(kCmdSubCommand, "emu:m."), ...);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/cbf.h"
#include "trace/methods/methodcmd.h"

// A delay: DEFAULT, a time (1/12.8 ns units) or a percentage of the size.
inline constexpr std::int32_t kTriggerDelayTime = -1;
inline constexpr std::int32_t kTriggerDelayDefault = -2;
struct TriggerDelay {
  std::int32_t mode = kTriggerDelayDefault;  // 0 and up: the percentage
  std::int64_t time = 0;
  bool operator==(const TriggerDelay&) const = default;
};

// A delay as text: "DEFAULT", its time, or its percentage with "%"; the
// time trimmed as the state windows show it or in full as STOre writes it.
enum class DelayTimeForm : std::uint8_t { Trimmed, Full };
std::string TRACE_TriggerDelayText(const TriggerDelay& d, DelayTimeForm form);

// Where a delay's argument holds its percentage.
enum class DelayPercentForm : std::uint8_t {
  Digits,    // digits directly followed by "%" ("30%")
  Word,      // the first word (up to a blank or a comma) holds "%", only digits before it
  Argument,  // the text up to a comma holds "%", blanks and digits before it
};

// The limit of TWidth.
enum class WidthLimit : std::uint8_t {
  Units64000,  // 0 to 64000 time units
  HighWord2,   // the time's upper 32 bits 0 to 2
};

struct TriggerDelayRules {
  DelayPercentForm percent = DelayPercentForm::Digits;
  std::int64_t maxPercent = 100;
  // A negative delay time: "##cbf_valtoosmall", else "##cbf_valtoolarge".
  bool negativeTooSmall = true;
  WidthLimit width = WidthLimit::Units64000;
  const char* countPrompt = " <value> ";
};

// The argument readers: false when the line held nothing (the setting stays).
bool TRACE_ReadTriggerWidth(const TriggerDelayRules& rules, std::int64_t& out);
bool TRACE_ReadTriggerCount(const TriggerDelayRules& rules, std::int32_t& out);
bool TRACE_ReadTriggerDelay(const TriggerDelayRules& rules, TriggerDelay& out);

template <class Setup>
struct TriggerDelayFields {
  Setup& (*of)();
  std::int64_t Setup::*width;
  std::int32_t Setup::*count;
  TriggerDelay Setup::*preDelay;
  TriggerDelay Setup::*delay;
  void (*triggerChanged)();  // after TWidth, TCount and TPreDelay
  void (*delayChanged)();    // after TDelay
  TriggerDelayRules rules;
};

namespace delay_rows {

template <const auto& D, auto Field, auto Read, auto Changed>
int Set(std::uintptr_t) {
  auto value = D.of().*(D.*Field);
  if (!Read(D.rules, value)) return 1;
  D.of().*(D.*Field) = value;
  (D.*Changed)();
  return 1;
}

}  // namespace delay_rows

// TWidth, TCount, TDelay and TPreDelay with the row flags `flags` and the
// help keys `help` + "tw", "tc", "td" and "tpd".
template <const auto& D>
std::array<CommandEntry, 4> TRACE_TriggerDelayRows(std::uint32_t flags, const char* help) {
  namespace r = delay_rows;
  using F = std::remove_cvref_t<decltype(D)>;
  return {{
      {flags, "TW", "TWIDTH", " TWidth  ", 0, &r::Set<D, &F::width, &TRACE_ReadTriggerWidth, &F::triggerChanged>,
       TRACE_MethodHelpKey(help, "tw")},
      {flags, "TC", "TCOUNT", " TCount  ", 0, &r::Set<D, &F::count, &TRACE_ReadTriggerCount, &F::triggerChanged>,
       TRACE_MethodHelpKey(help, "tc")},
      {flags, "TD", "TDELAY", " TDelay  ", 0, &r::Set<D, &F::delay, &TRACE_ReadTriggerDelay, &F::delayChanged>,
       TRACE_MethodHelpKey(help, "td")},
      {flags, "TPD", "TPREDELAY", "TPreDelay", 0,
       &r::Set<D, &F::preDelay, &TRACE_ReadTriggerDelay, &F::triggerChanged>, TRACE_MethodHelpKey(help, "tpd")},
  }};
}
