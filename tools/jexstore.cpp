// The settings of the stimuli generator as command lines: the pin names,
// the group modes, the output levels and the pulse generator.
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/storewrite.h"
#include "tools/count.h"
#include "tools/helpwin.h"
#include "tools/hist.h"
#include "tools/hostwin.h"
#include "tools/jex.h"
#include "tools/pattern.h"

namespace {

// Leading blanks are cut so that the stored line has a single blank before each time. A result
// that is empty or all blanks gives an empty string.
std::string TimeText(std::int64_t t) {
  char text[32] = {};
  const int n = FMT_Time(text, t);
  std::string s(text, static_cast<std::size_t>(n > 0 ? n : 0));
  const std::size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

constexpr CommandEntry Row(const char* shortName, const char* longName, const char* label, int (*writer)(std::uintptr_t),
                           std::uint32_t extra = 0) {
  return CommandEntry{kCmdCommand | extra, shortName, longName, label, 0, writer, nullptr};
}

}  // namespace

// The reset line comes first, so running the stored lines clears names that are not among them.
// Pins without a user name are skipped.
int JEX_StoreName(std::uintptr_t) {
  COM_StoreLine("NAME.RESET");
  for (const JexPin& p : JEX_Pins()) {
    if (!p.userName[0]) continue;
    COM_StoreLine((std::string("NAME.SET ") + p.defaultName + " " + p.userName).c_str());
  }
  return 1;
}

int JEX_StoreMode(std::uintptr_t) {
  for (int g = 0; g < 8; ++g) {
    std::string line = "MODE X ";
    // Index 5 is the placeholder X in the line; group 2 turns it into "MODE C ".
    line[5] = static_cast<char>('A' + g);
    COM_StoreLine((line + JEX_ModeName(JEX_GroupMode(g))).c_str());
  }
  COM_StoreNewline();
  return 1;
}

int JEX_StoreSet(std::uintptr_t) {
  const std::uint64_t levels = JEX_State().levels;
  for (int g = 0; g < 8; ++g) {
    const auto byte = static_cast<std::uint8_t>(levels >> (8 * g));
    // A group whose bits are all equal takes one line, with -1 for all ones. A mixed byte takes
    // eight, one per pin: 0x81 in group A stores -1 for A0 and A7 and 0 for A1 to A6.
    if (byte == 0x00 || byte == 0xFF) {
      COM_StoreLine((std::string("SET ") + static_cast<char>('A' + g) + "  " + (byte ? "-1" : "0")).c_str());
      continue;
    }
    for (int b = 0; b < 8; ++b) {
      // The default name is written, so these lines do not depend on the user names.
      const JexPin& p = JEX_Pins()[static_cast<std::size_t>(8 * g + b)];
      COM_StoreLine((std::string("SET ") + p.defaultName + " " + (((byte >> b) & 1) ? "-1" : "0")).c_str());
    }
  }
  COM_StoreNewline();
  return 1;
}

int JEX_StorePulse(std::uintptr_t) {
  const JexState& s = JEX_State();
  COM_StoreLine("PULSE.RESET");
  std::string line = "PULSE.PULSE " + TimeText(s.width);
  // The period is stored only while periodic; a period kept with the repetition off is not
  // written.
  if (s.periodic) line += " " + TimeText(s.period);
  line += s.negative ? " -" : " +";
  COM_StoreLine(line.c_str());
  if (s.pulsePin >= 0) {
    std::string select = "PULSE.SELECT AX";
    // "PULSE.SELECT " is 13 characters long, so this replaces the two placeholder characters
    // behind it with the whole default name. With no pin selected the line is left out.
    select.replace(13, 2, JEX_Pins()[static_cast<std::size_t>(s.pulsePin)].defaultName);
    COM_StoreLine(select.c_str());
  }
  COM_StoreNewline();
  return 1;
}

namespace {

// The counter's and the pattern generator's settings of this tool.
int StoreCount(std::uintptr_t) {
  COUNT_StoreInstance(CounterInstance::Jex);
  return 1;
}
int StorePattern(std::uintptr_t value) { return PAT_StoreJex(value); }

}  // namespace

// Each section writer takes its data from the tool state and not from the section before it, which
// is why the menu can also offer them singly.
int JEX_StoreDefault(std::uintptr_t value) {
  JEX_StoreName(value);
  StoreCount(value);
  JEX_StoreMode(value);
  JEX_StoreSet(value);
  JEX_StorePulse(value);
  StorePattern(value);
  COM_StoreNewline();
  return 1;
}

// The default set followed by the windows; the result is that of the window writer.
int JEX_StoreAll(std::uintptr_t value) {
  JEX_StoreDefault(value);
  return COM_StoreWindows(value);
}

// A row may lack its short or its long name, but the writer must have the common signature. The
// closing kEnd entry has to stay last, as the table carries no length.
CommandEntry JEX_StoreTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    Row(nullptr, "DEFAULT", " DEFAULT ", &JEX_StoreDefault),
    Row("ALL", nullptr, "   ALL   ", &JEX_StoreAll),
    Row("NAME", nullptr, "  NAME   ", &JEX_StoreName),
    Row("C", "COUNT", "  Count  ", &StoreCount),
    Row("M", "MODE", "  Mode   ", &JEX_StoreMode),
    Row("S", "SET", "   Set   ", &JEX_StoreSet),
    Row("PULS", "PULSE", "  PULSE  ", &JEX_StorePulse),
    Row("P", "PATTERN", " Pattern ", &StorePattern),
    Row("W", "WIN", "   Win   ", &COM_StoreWindows),
    Row("WPAGE", "WINPAGE", " WinPAGE ", &COM_StoreWinPage),
    Row("HIST", "HISTORY", " HISTory ", &HIST_Store),
    Row("HELP", nullptr, " HELP ", &HLP_StoreSettings),
    kEnd,
};
