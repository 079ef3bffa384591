// What the tests of the trace dialogs share: the rows of the method group
// commands pointed at a handler that records the lines the buttons run, the
// line as it reached the command processor, and the window a command opens.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "tests/support/sim_debugger.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace dialogcmd {

// The line of the command being run, without the device prompt; the parser
// is left at its end.
inline std::string TakeLine() {
  const std::string text = CBF_ParseText();
  const std::size_t prompt = text.find("::");
  CBF_SetParseCursor(text.size());
  return prompt == std::string::npos ? text : text.substr(prompt + 2);
}

// Runs a window command; the window it opened on top (null: none).
inline WindowRecord* Open(const std::string& line) {
  const int before = WIN_Count();
  EXPECT_EQ(simtest::Run(line), "") << line;
  return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
}

// Points the rows with the names in the generic and the Analyzer command
// tables at a handler; Restore (or the end of the object) puts them back.
class CommandRedirect {
 public:
  CommandRedirect() = default;
  CommandRedirect(const CommandRedirect&) = delete;
  CommandRedirect& operator=(const CommandRedirect&) = delete;
  ~CommandRedirect() { Restore(); }

  void Redirect(std::initializer_list<const char*> names, CommandHandler handler) {
    for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable})
      for (const char* name : names)
        if (CommandEntry* row = CBF_FindByName(table, name)) {
          saved_.push_back({row, row->handler});
          row->handler = handler;
        }
  }
  void Restore() {
    for (const auto& [row, handler] : saved_) row->handler = handler;
    saved_.clear();
  }

 private:
  std::vector<std::pair<CommandEntry*, CommandHandler>> saved_;
};

}  // namespace dialogcmd
