// Where a stop of the target stands in the source: the statement row of an
// address with several rows, and the inlined copies a stop stands before.
#include "symbols/symstop.h"

#include <algorithm>
#include <functional>

#include "core/host/state.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/srclines.h"
#include "symbols/symlookup.h"

namespace {

// The notes of one program on its line records, kept in the order they
// were made and sorted by their key once they are looked up: a later note
// of a key replaces an earlier one, and a note without a row drops its key.
template <typename Key>
class RowNotes {
 public:
  explicit RowNotes(const ProgramRecord* program) : program_(program) {}
  const ProgramRecord* Program() const { return program_; }
  void Add(Key key, const LineRecord* row) {
    if (!notes_.empty() && !std::less<Key>{}(notes_.back().key, key)) sorted_ = false;
    notes_.push_back(Note{key, row});
  }
  // The row noted for the key, null when there is none.
  const LineRecord* Find(Key key) {
    Sort();
    const auto at = std::lower_bound(notes_.begin(), notes_.end(), key,
                                     [](const Note& n, Key k) { return std::less<Key>{}(n.key, k); });
    return at != notes_.end() && at->key == key ? at->row : nullptr;
  }

 private:
  struct Note {
    Key key;
    const LineRecord* row;
  };
  void Sort() {
    if (sorted_) return;
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& a, const Note& b) { return std::less<Key>{}(a.key, b.key); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      if (i + 1 < notes_.size() && notes_[i + 1].key == notes_[i].key) continue;
      if (notes_[i].row) notes_[kept++] = notes_[i];
    }
    notes_.resize(kept);
    notes_.shrink_to_fit();
    sorted_ = true;
  }

  const ProgramRecord* program_;
  std::vector<Note> notes_;
  bool sorted_ = true;
};

// The statement rows a stop stands on, by address, and the rows that
// continue the line of an earlier row, with that row; addresses of several
// programs may meet, each program has its notes.
std::vector<RowNotes<std::uint32_t>> g_notes;
std::vector<RowNotes<const LineRecord*>> g_continued;
void NotesReset() {
  g_notes.clear();
  g_continued.clear();
}
KvnResetRegistration g_notesReset(NotesReset);

// The notes of the program being loaded.
template <typename Key>
RowNotes<Key>& NotesOfLoad(std::vector<RowNotes<Key>>& lists) {
  const ProgramRecord* program = SYM_CurrentProgram();
  for (auto it = lists.rbegin(); it != lists.rend(); ++it)
    if (it->Program() == program) return *it;
  return lists.emplace_back(program);
}

}  // namespace

void SYMLOAD_NoteStopRow(const LineRecord* last, const LineRecord* statement) {
  if (!last || (statement && last->start != statement->start)) return;
  NotesOfLoad(g_notes).Add(last->start, statement);
}

void SYMLOAD_NoteLineContinued(const LineRecord* row, const LineRecord* first) {
  if (row && first && row != first) NotesOfLoad(g_continued).Add(row, first);
}

bool SYM_LineRowRepeated(const LineRecord* row) { return row && (row->rowFlags & kLineRowRepeated); }

void SYMLOAD_ForgetStopRows(const ProgramRecord* program) {
  if (!program) {
    NotesReset();
    return;
  }
  std::erase_if(g_notes, [program](const auto& n) { return n.Program() == program; });
  std::erase_if(g_continued, [program](const auto& n) { return n.Program() == program; });
}

const LineRecord* SYM_LineRowFirst(const LineRecord* row) {
  if (!row) return row;
  for (auto& notes : g_continued)
    if (const LineRecord* first = notes.Find(row)) return first;
  return row;
}

const LineRecord* SYM_FindStopLineRecord(const AddressValue& address) {
  const LineRecord* r = SYM_FindLineRecord(address);
  if (!r || g_notes.empty()) return r;
  const ProgramRecord* program = r->source ? SYM_ProgramOf(r->source) : nullptr;
  for (auto& notes : g_notes)
    if (!program || notes.Program() == program)
      if (const LineRecord* statement = notes.Find(r->start)) return statement;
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
