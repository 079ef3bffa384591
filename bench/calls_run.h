// The long run of the context-tracking benchmarks: bench/nestprog/calls.elf
// loaded into the simulator session, and the same program as
// qemu-system-nios2 executes it single-stepped with its exec log, from
// _start for the first limit instructions (or up to "done"), cut into flow
// records as the nesting benchmarks cut it (bench/nest_flow.h).  The flow
// trace becomes the CTS trace object.  Without QEMU, missing says why.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/nest_flow.h"
#include "bench/qemu_exec.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "cpu/discache.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace callsrun {

inline constexpr const char* kProgram = KVN_SOURCE_DIR "/bench/nestprog/calls.elf";

struct Run {
  std::string missing;  // why the benchmarks cannot run; empty when they can
  std::vector<std::uint32_t> pcs;
  std::unique_ptr<nestflow::FlowTrace> trace;
  double qemuMs = 0;  // how long QEMU took for the run

  Run(const char* session, std::size_t limit) {
    if (!qemuexec::OnPath(qemuexec::kQemu)) {
      missing = std::string(qemuexec::kQemu) + " not found";
      return;
    }
    const auto fail = [](const char* what) { BENCH_SetUpFailed(what); };
    if (!BENCH_StartSimulatorSession(session)) fail("the simulator did not come up");
    FLOW_RegisterCacheServices();
    if (CBF_Execute((std::string("B::Data.LOAD.Elf ") + kProgram).c_str()) != 1) fail("the program did not load");
    ANA_ResetCodeLines();
    DIS_ResetCache();
    const SymbolRecord* done = SYM_ResolveSymbolPath("done");
    if (!done) fail("the program's symbols are missing");
    const auto start = std::chrono::steady_clock::now();
    qemuexec::RecordRun(kProgram, done->start, limit, std::string(), &pcs);
    qemuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (pcs.size() < limit / 2) {
      missing = std::string(qemuexec::kQemu) + " ran only " + std::to_string(pcs.size()) + " instructions";
      return;
    }
    trace = std::make_unique<nestflow::FlowTrace>(pcs);
    if (trace->RecordedInstructions() != trace->instructions) fail("the flow records lost instructions");
    CTS_TraceObject() = trace->cell;
  }
};

}  // namespace callsrun
