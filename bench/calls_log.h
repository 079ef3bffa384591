// The recorded run of the statistic benchmarks that check against awk:
// bench/nestprog/calls.elf (bench/nestprog/build.sh) loaded into the
// simulator session, and the same program as qemu-system-nios2 runs it
// single-stepped with its exec log, from _start up to the first arrival at
// "done".  The log goes into the bench's temporary directory; the executed
// addresses are cut into one flow record per block of code, at instruction
// i x 128 time units (bench/nest_flow.h).  Without QEMU or awk, missing
// says why.  A bench names itself once (its messages, its session and its
// temporary directory) by the name it passes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/awk_count.h"
#include "bench/nest_flow.h"
#include "bench/qemu_exec.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "cpu/discache.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace callslog {

inline constexpr const char* kProgram = KVN_SOURCE_DIR "/bench/nestprog/calls.elf";

// The bench's temporary directory (empty until Up).
inline std::filesystem::path& Dir() {
  static std::filesystem::path dir;
  return dir;
}

// Says what failed as "bench_<name>: ...", removes the temporary directory
// and ends the program (exit status 1).
[[noreturn]] inline void Fail(const char* name, const std::string& what) {
  std::error_code ec;
  if (!Dir().empty()) std::filesystem::remove_all(Dir(), ec);
  BENCH_SetUpFailed("bench_" + std::string(name) + ": " + what);
}

// The simulator session of the bench with the flow code caches, once.
inline void Up(const char* name) {
  struct Session {
    explicit Session(const char* name) {
      Dir() = BENCH_TempDirectory(name);
      if (!BENCH_StartSimulatorSession(name)) Fail(name, "the simulator did not come up");
      FLOW_RegisterCacheServices();
    }
  };
  static Session session(name);
}

struct Recorded {
  std::string missing;  // why the benchmarks of the run cannot run; empty when they can
  std::string log;      // QEMU's exec log
  std::unique_ptr<nestflow::FlowTrace> trace;
  std::vector<std::uint32_t> pcs;  // the executed addresses in order
  bool checked = false;            // set by the bench once it checked against awk

  // At most `most` instructions.
  Recorded(const char* name, std::size_t most) {
    if (!qemuexec::OnPath(qemuexec::kQemu) || ::access(benchawk::kAwk, X_OK) != 0) {
      missing = std::string(qemuexec::kQemu) + " or " + benchawk::kAwk + " not found";
      return;
    }
    Up(name);
    if (CBF_Execute((std::string("B::Data.LOAD.Elf ") + kProgram).c_str()) != 1) Fail(name, "the program did not load");
    ANA_ResetCodeLines();
    DIS_ResetCache();
    const SymbolRecord* done = SYM_ResolveSymbolPath("done");
    if (!done) Fail(name, "the program's symbols are missing");
    log = (Dir() / "calls.log").string();
    if (qemuexec::RecordRun(kProgram, done->start, most, log, &pcs) != qemuexec::RunEnd::Stop) {
      missing = std::string(qemuexec::kQemu) + " did not run the program to \"done\"";
      return;
    }
    trace = std::make_unique<nestflow::FlowTrace>(pcs);
    if (trace->RecordedInstructions() != trace->instructions) Fail(name, "the flow records lost instructions");
  }
};

// Runs the awk program over the log; the wall time of the process in
// seconds, and what it printed per key.
inline double RunAwk(const char* name, const char* program, const std::string& log,
                     std::map<std::string, std::int64_t>* out) {
  std::string error;
  const double seconds = benchawk::Run({program, log}, out, &error);
  if (!error.empty()) Fail(name, error);
  return seconds;
}

}  // namespace callslog
