// Code extraction and the flow check (see trace/stat/codeextract.h).
#include "trace/stat/codeextract.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/coverage.h"

namespace {

constexpr std::uint32_t kCodeFieldMask = 0x2001;
constexpr const char* kExtracting = "Extracting code...";
constexpr const char* kChecking = "Checking...";

class CodeWalker final : public FlowClient {
 public:
  // The walker reads and writes the code itself.
  bool ChecksCode() const override { return false; }
  CodeWalker(CodeWalk kind, std::int32_t first, std::int32_t last, const char* text)
      : kind_(kind),
        text_(text),
        first_(first),
        blocks_((std::int64_t{last} - first + 1) / 256),
        // Every position before the first record counts as processed.
        lastProcessed_((TracePosition{first} << 16) - 1),
        nextCheck_(std::int64_t{first} + kFlowChunkSpan) {}

  bool Instruction(const FlowInstruction& insn) override {
    if (insn.position <= lastProcessed_) return true;
    lastProcessed_ = insn.position;
    const bool go = Act(insn);
    // Progress and the user break once per chunk of records.
    const std::int32_t record = TRACE_PositionRecord(insn.position);
    if (go && record >= nextCheck_) {
      nextCheck_ = std::int64_t{record} + kFlowChunkSpan;
      ShowProgress(record);
      if (WIN_CheckBreak()) {
        interrupted = true;
        return false;
      }
    }
    return go;
  }

  void ShowProgress(std::int32_t record) const {
    if (blocks_ == 0) return;
    const std::int64_t done = (std::int64_t{record} - first_) / 256;
    WIN_StatusText(static_cast<int>(std::clamp<std::int64_t>(done * 200 / blocks_, 0, 200)), text_);
  }

  bool failed = false;       // a target access failed: its error is pending
  bool interrupted = false;  // a user break

 private:
  bool Act(const FlowInstruction& insn) {
    const int record = TRACE_PositionRecord(insn.position);
    if (kind_ == CodeWalk::Check) {
      if (insn.cls & kDisFlagUndefined) DIAG_Printf("at %d undef", record);
      return true;
    }
    if (!insn.code || insn.length == 0) return true;
    if (kind_ == CodeWalk::Extract) {
      if (EMU_WriteMemory(&insn.address, insn.length, 0, insn.code, 0) == kEmuStatusDone) return true;
      failed = true;
      return false;
    }
    std::array<std::uint8_t, 16> memory{};
    const std::uint32_t n = std::min<std::uint32_t>(insn.length, memory.size());
    if (EMU_ReadMemory(&insn.address, memory.data(), n) != kEmuStatusDone) {
      DIAG_Printf("at %d", record);
      failed = true;
      return false;
    }
    if (std::memcmp(memory.data(), insn.code, n) != 0) DIAG_Printf("at %d", record);
    return true;
  }

  CodeWalk kind_;
  const char* text_;
  std::int32_t first_;
  std::int64_t blocks_;
  TracePosition lastProcessed_;
  std::int64_t nextCheck_;
};

// The options are those of COVerage.add (FILE HT FT BT Alpha DIAG); Alpha
// marks nothing here, DIAG goes to the flow reconstruction.
int RunWalk(CodeWalk kind) {
  const CoverageOptions options = COV_ParseAddOptions();
  CBF_EndOfArgs();
  TraceObject* object = TRACE_Current();
  ANA_CheckLoaded(object);
  return COV_WalkCode(object, kind, options.diagnostics);
}

}  // namespace

int COV_WalkCode(TraceObject* object, CodeWalk kind, bool diagnostics) {
  const char* text = kind == CodeWalk::Check ? kChecking : kExtracting;
  WIN_StatusText(0, text);
  const std::int32_t first = object->First();
  const std::int32_t last = object->Last();
  CodeWalker walker(kind, first, last, text);
  {
    // The reconstruction's diagnostics for this walk only, also when a
    // target access raises.
    struct VerboseGuard {
      bool saved = TRACE_FlowVerbose;
      ~VerboseGuard() { TRACE_FlowVerbose = saved; }
    } guard;
    TRACE_FlowVerbose = diagnostics;
    // A read error of the trace ends the walk like its end.
    TRACE_WalkFlow(object, first, last, kFlowModeCoverage, kCodeFieldMask, walker);
  }
  if (walker.interrupted) {
    WIN_ErrInterrupted();
    return 0;
  }
  if (walker.failed) EMU_RaiseLastError();
  walker.ShowProgress(last + 1);
  return 1;
}

int COV_CmdExtractCode(std::uintptr_t compare) { return RunWalk(compare ? CodeWalk::Compare : CodeWalk::Extract); }

int COV_CmdCheck(std::uintptr_t) { return RunWalk(CodeWalk::Check); }
