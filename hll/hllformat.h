// The options of the current variable display format that the evaluator
// obeys.  The variable views own the format; they install a source here at
// start-up, and the evaluator asks it when it needs an option.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct HllFormatOptions {
  bool spaces = false;          // blanks belong to an expression argument
  bool e = false;               // target accesses with the E: class bit
  std::int8_t accessMode = -1;  // the evaluation access mode (-1 full access)
  // The return slot of target calls (SETUP.VarCall); offset and access 0:
  // none, the slot goes onto the stack.
  AddressValue callReturn{};
};
// Answers the options of the current format.
using HllFormatSource = HllFormatOptions (*)();
// Sets the access mode byte of the current format.
using HllAccessModeSink = void (*)(std::int8_t mode);

// Installs the source (null: none; the defaults above apply).  With a sink
// the access mode lives in the current format alone; without one the
// evaluator keeps it itself (HLL_SetAccessMode).
void HLL_SetFormatSource(HllFormatSource source, HllAccessModeSink sink = nullptr);
HllFormatOptions HLL_FormatOptions();

// The SPaces and E options of the current format.
bool VAR_FormatSpaces();
bool VAR_FormatOptionE();
