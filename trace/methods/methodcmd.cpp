// The help keys of the shared sub-commands of the trace method groups.
#include "trace/methods/methodcmd.h"

#include <cctype>
#include <deque>
#include <string>

#include "trace/tracecore.h"

const char* TRACE_MethodHelpKey(const char* prefix, const char* name) {
  // The tables keep the keys' addresses: a deque does not move what it holds.
  static std::deque<std::string> keys;
  std::string key = std::string(prefix) + name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& k : keys)
    if (k == key) return k.c_str();
  return keys.emplace_back(std::move(key)).c_str();
}

std::array<CommandEntry, 5> TRACE_MethodHeadRows(const MethodRowNames& n, CommandHandler state) {
  return {{
      {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, state, n.help},
      {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(TRACE_GenericCommands), nullptr, nullptr},
      {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &TRACE_StatisticCommands, TRACE_MethodHelpKey(n.help, "stat")},
      {kCmdSubCommand, "COV", "COVERAGE", n.coverageLabel, 0, &TRACE_CoverageCommands, TRACE_MethodHelpKey(n.help, "cov")},
      {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, &TRACE_MethodCommand, "emu:t.method"},
  }};
}
