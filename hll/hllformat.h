// The options of the current variable display format that the evaluator
// obeys.  The variable views own the format; they install a source here at
// start-up, and the evaluator asks it when it needs an option.
#pragma once

#include <cstdint>

struct HllFormatOptions {
  bool spaces = false;          // blanks belong to an expression argument
  bool e = false;               // target accesses with the E: class bit
  std::int8_t accessMode = -1;  // the evaluation access mode (-1 full access)
};
// Answers the options of the current format.
using HllFormatSource = HllFormatOptions (*)();

// Installs the source (null: none; the defaults above apply).
void HLL_SetFormatSource(HllFormatSource source);
HllFormatOptions HLL_FormatOptions();

// The SPaces and E options of the current format.
bool VAR_FormatSpaces();
bool VAR_FormatOptionE();
