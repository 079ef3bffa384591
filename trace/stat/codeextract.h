// Code extraction and the flow check: three commands that walk the whole
// reconstructed program flow of a trace as COVerage.add does and do
// something else with every executed instruction.  ExtractCODE writes the
// instruction bytes the trace saw into target memory, ComPareCODE compares
// target memory with them, COVerage.CHECK names the records where the flow
// met undefined code.  Their results are lines in the diagnostic area.
#pragma once

#include <cstdint>

struct TraceObject;

enum class CodeWalk {
  Extract,  // write the code bytes to target memory
  Compare,  // compare target memory with them
  Check,    // name the instructions of undefined code
};

// Walks the flow of the whole trace for one of the commands.  The
// diagnostic lines: "at N" for an instruction whose bytes differ from target
// memory (or whose read failed), "at N undef" for undefined code, N the
// record of the instruction.  A failed write or read ends the walk and
// raises the target's error; a user break ends it with "interrupted" (0).
// 1 when the walk went through.  diagnostics: the DIAG option, handed to
// the flow reconstruction.
int COV_WalkCode(TraceObject* object, CodeWalk kind, bool diagnostics = false);

// The rows ExtractCODE (value 0) and ComPareCODE (value 1) of the trace
// method groups, and COVerage.CHECK.  Options FILE HT FT BT Alpha DIAG.
int COV_CmdExtractCode(std::uintptr_t compare);
int COV_CmdCheck(std::uintptr_t value);
