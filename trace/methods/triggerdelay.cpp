// The argument readers of TWidth, TCount, TDelay and TPreDelay.
#include "trace/methods/triggerdelay.h"

#include <cctype>
#include <cstddef>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/par.h"

namespace {

// Set only by the DEFAULT handler. It lets TRACE_ReadTriggerDelay tell that DEFAULT itself was
// taken, as the result of CBF_KeywordCall alone is not relied on.
bool g_default = false;
int TakeDefault(std::uintptr_t) {
  g_default = true;
  return 1;
}
// One table for two uses: it is pushed when the line holds no argument, and searched for DEFAULT
// otherwise. The two value rows have no handler; ReadPercent and CBF_TypedArg read those forms.
CommandEntry g_delayTable[] = {
    {kCmdKeyword, "DEFAULT", nullptr, " DEFAULT ", 0, &TakeDefault, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <time>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<percent>", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The percentage at the parse cursor in the module's form: the cursor moves
// past the "%"; false (the cursor stays) when the argument is no percentage.
bool ReadPercent(const TriggerDelayRules& rules, std::int64_t& value) {
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  // The limit is checked after every digit, not once at the end: with a maximum of 100, "250%"
  // passes at 2 and 25 and is reported at 250.
  const auto add = [&](char digit) {
    value = value * 10 + (digit - '0');
    if (value > rules.maxPercent) CBF_ErrValueTooLarge();
  };
  value = 0;
  std::size_t end = start;
  switch (rules.percent) {
    case DelayPercentForm::Digits:
      while (IsDigit(text[end])) ++end;
      // Here "30us" or "30 %" is no percentage. The cursor has not moved, so the caller can still
      // read the same text as a time.
      if (end == start || text[end] != '%') return false;
      for (std::size_t k = start; k < end; ++k) add(text[k]);
      break;
    case DelayPercentForm::Word:
    case DelayPercentForm::Argument: {
      const bool word = rules.percent == DelayPercentForm::Word;
      std::size_t stop = start;
      while (text[stop] && text[stop] != ',' && text[stop] != '\n' && !(word && text[stop] == ' ')) ++stop;
      while (end < stop && text[end] != '%') ++end;
      if (end == stop) return false;
      std::size_t k = start;
      if (!word)
        while (k < end && text[k] == ' ') ++k;
      // A "%" with no digit before it is a syntax error in these two forms, while the Digits form
      // returns false for it.
      if (k == end) CBF_ErrSyntax();
      for (; k < end; ++k) {
        if (!IsDigit(text[k])) CBF_ErrSyntax();
        add(text[k]);
      }
      break;
    }
  }
  CBF_SetParseCursor(end + 1);
  return true;
}

}  // namespace

bool TRACE_ReadTriggerWidth(const TriggerDelayRules& rules, std::int64_t& out) {
  const int type = CBF_TypedArg(kParTime | kParIntKinds, " <time> ");
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return false;
  // The shift keeps the sign, so a negative time is still caught as too small. With HighWord2 the
  // first refused time is 3 << 32.
  const std::int64_t limited = rules.width == WidthLimit::HighWord2 ? v >> 32 : v;
  if (limited < 0) CBF_ErrValueTooSmall();
  if (limited > (rules.width == WidthLimit::HighWord2 ? 2 : 64000)) CBF_ErrValueTooLarge();
  out = v;
  return true;
}

bool TRACE_ReadTriggerCount(const TriggerDelayRules& rules, std::int32_t& out) {
  if (CBF_LastValue(rules.countPrompt) == static_cast<int>(kParEmpty)) return false;
  out = static_cast<std::int32_t>(CBF_ArgResult().value);
  return true;
}

bool TRACE_ReadTriggerDelay(const TriggerDelayRules& rules, TriggerDelay& out) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(g_delayTable);
    return false;
  }
  // The flag outlives a command, so an earlier DEFAULT would otherwise still count here.
  g_default = false;
  if (CBF_KeywordCall(g_delayTable) && g_default) {
    CBF_EndOfArgs();
    out = TriggerDelay{};
    return true;
  }
  // Tried before the time because both forms can start with digits. The time is set to 0 with a
  // percentage, so that two equal percentages also compare equal as records.
  if (std::int64_t percent = 0; ReadPercent(rules, percent)) {
    CBF_EndOfArgs();
    out.mode = static_cast<std::int32_t>(percent);
    out.time = 0;
    return true;
  }
  CBF_TypedArg(kParTime | kParIntKinds, " <time> ");
  const auto time = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (time < 0) {
    if (rules.negativeTooSmall) CBF_ErrValueTooSmall();
    CBF_ErrValueTooLarge();
  }
  // 1280 units are 100 ns, so the count of 100 ns steps has to fit 31 bits.
  if (time / 1280 > 0x7FFFFFFF) CBF_ErrValueTooLarge();
  out.mode = kTriggerDelayTime;
  out.time = time;
  return true;
}

std::string TRACE_TriggerDelayText(const TriggerDelay& d, DelayTimeForm form) {
  if (d.mode == kTriggerDelayDefault) return "DEFAULT";
  if (d.mode != kTriggerDelayTime) return std::to_string(d.mode) + "%";
  char buffer[40] = {};
  if (form == DelayTimeForm::Trimmed) FMT_TimeTrim(buffer, d.time);
  else FMT_Time(buffer, d.time);
  return buffer;
}
