// The simulator session of the performance analyser's benchmark, in a file
// of its own: the session's headers and the analyser's (through the symbol
// list model) both name a ListItem.
#include <string>

#include "bench/sim_session.h"

bool PERFBENCH_StartSession() { return BENCH_StartSimulatorSession("perf"); }

bool PERFBENCH_Command(const std::string& line) { return CBF_Execute(line.c_str()) == 1; }
