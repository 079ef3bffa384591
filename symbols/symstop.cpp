// Where a stop of the target stands in the source: the statement row of an
// address with several rows, and the inlined copies a stop stands before.
#include "symbols/symstop.h"

#include <algorithm>
#include <unordered_map>

#include "core/host/state.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/srclines.h"
#include "symbols/symlookup.h"

namespace {

struct StopRowNote {
  const LineRecord* statement = nullptr;
  const ProgramRecord* program = nullptr;
};

// By address: addresses of several programs may meet, each note names its
// program.
std::unordered_multimap<std::uint32_t, StopRowNote> g_notes;
// The rows that continue the line of an earlier row, with that row.
std::unordered_map<const LineRecord*, StopRowNote> g_continued;
void NotesReset() {
  g_notes.clear();
  g_continued.clear();
}
KvnResetRegistration g_notesReset(NotesReset);

}  // namespace

void SYMLOAD_NoteStopRow(const LineRecord* last, const LineRecord* statement) {
  if (!last || (statement && last->start != statement->start)) return;
  const ProgramRecord* program = SYM_CurrentProgram();
  const auto [first, end] = g_notes.equal_range(last->start);
  for (auto it = first; it != end; ++it)
    if (it->second.program == program) {
      if (statement)
        it->second.statement = statement;
      else
        g_notes.erase(it);
      return;
    }
  if (statement) g_notes.emplace(last->start, StopRowNote{statement, program});
}

void SYMLOAD_NoteLineContinued(const LineRecord* row, const LineRecord* first) {
  if (row && first && row != first) g_continued[row] = StopRowNote{first, SYM_CurrentProgram()};
}

bool SYM_LineRowRepeated(const LineRecord* row) { return row && (row->rowFlags & kLineRowRepeated); }

void SYMLOAD_ForgetStopRows(const ProgramRecord* program) {
  if (!program) {
    g_notes.clear();
    g_continued.clear();
    return;
  }
  std::erase_if(g_notes, [program](const auto& n) { return n.second.program == program; });
  std::erase_if(g_continued, [program](const auto& n) { return n.second.program == program; });
}

const LineRecord* SYM_LineRowFirst(const LineRecord* row) {
  if (!row || g_continued.empty()) return row;
  const auto at = g_continued.find(row);
  return at == g_continued.end() ? row : at->second.statement;
}

const LineRecord* SYM_FindStopLineRecord(const AddressValue& address) {
  const LineRecord* r = SYM_FindLineRecord(address);
  if (!r || g_notes.empty()) return r;
  const ProgramRecord* program = r->source ? SYM_ProgramOf(r->source) : nullptr;
  const auto [first, end] = g_notes.equal_range(r->start);
  for (auto it = first; it != end; ++it)
    if (!program || it->second.program == program) return it->second.statement;
  return r;
}

namespace {

// The number of copies of the list a stop at the address stands before.
std::size_t CallsPassed(const AddressValue& address, const std::vector<InlinedFrame>& frames) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (frames.empty() || EMU_RunState() != 0 || !EMU_ContextValid(regs) || regs[kRegWordPc] != address.offset) return 0;
  return std::min(frames.size(), static_cast<std::size_t>(EMU_StopInlinedCalls()));
}

}  // namespace

std::vector<InlinedFrame> SYM_InlinedFramesAtStop(const AddressValue& address) {
  std::vector<InlinedFrame> frames = SYM_InlinedFramesAt(address);
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(CallsPassed(address, frames)));
  return frames;
}

const SourceFileRecord* SYM_InlinedCallSource(const InlinedFrame& copy) {
  for (const SymbolRecord* r = copy.function; r; r = r->parent)
    if (r->kind == kSymKindModule) return static_cast<const ModuleRecord*>(r)->primarySource;
  return nullptr;
}

bool SYM_StopSourceLine(const AddressValue& address, std::uint32_t* line, const SourceFileRecord** source) {
  const std::vector<InlinedFrame> frames = SYM_InlinedFramesAt(address);
  if (const std::size_t passed = CallsPassed(address, frames)) {
    const InlinedFrame& call = frames[passed - 1];
    *line = call.callLine;
    *source = SYM_InlinedCallSource(call);
    return true;
  }
  const LineRecord* r = SYM_FindStopLineRecord(address);
  if (!r) return false;
  *line = SYM_RecordSourceLine(r);
  *source = r->source;
  return true;
}
