// Runs expression arguments through the real command processor: the line
// "X <text>" is executed (or previewed) with the debugger device current, and
// the handler of X hands the text at the parse cursor to the code under test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "tests/support/core_fixture.h"

class ParTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs fn inside the handler of the command "X <args>" in execution mode;
  // true when the command ended without an error.
  static bool Run(const std::string& args, std::function<void()> fn);
  // The same as a typed line that is only previewed (at every keystroke);
  // true unless an error was shown.  `finished` tells whether fn returned.
  static bool Preview(const std::string& args, std::function<void()> fn, bool* finished = nullptr);

  // PAR_Evaluate / PAR_CheckSyntax of one argument in execution mode.
  static bool Eval(const std::string& text, std::uint32_t switches = 0);
  static bool Check(const std::string& text, std::uint32_t switches = 0);

  static const ParserResult& R() { return PAR_Result(); }
  // The key of the error shown last, and its offset in the argument text.
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  static int ErrorColumn() { return CBF_ErrorOffset() - kArgStart; }
  // Where the result says the argument ended, as an offset in the text.
  static int EndColumn();
  // Evaluates and answers the 64-bit value, or the error key as text.
  static std::string Value(const std::string& text);

  static constexpr int kArgStart = 5;  // "B::X " in front of the argument
};
