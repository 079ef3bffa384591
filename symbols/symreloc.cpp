// Moving the lists of one program.
#include "symbols/symreloc.h"

#include "symbols/symlookup.h"

namespace {

void MoveRecord(SymbolRecord* r, std::uint32_t offset) {
  const bool empty = r->end == r->start - 1;
  r->start += offset;
  r->end = empty ? r->start - 1 : r->end + offset;
}

template <class T>
void MoveRecords(T* head, std::uint32_t count, std::uint32_t offset) {
  SymbolRecord* r = head;
  for (std::uint32_t i = 0; r && i < count; ++i, r = r->next) MoveRecord(r, offset);
}

}  // namespace

void SYM_RelocateProgram(ProgramRecord* program, std::uint32_t offset, AccessWord classWord) {
  if (!program || offset == 0) return;
  SYM_InvalidateCaches();
  const bool code = (classWord & kAccessProgram) != 0;
  if (code && program->end >= program->start) {
    program->start += offset;
    program->end += offset;
  }
  MoveRecords(program->globals.head, program->globals.count, offset);
  MoveRecords(static_cast<SymbolRecord*>(program->sections.head), program->sections.count, offset);
  SymbolRecord* l = program->locals.head;
  for (std::uint32_t i = 0; l && i < program->locals.count; ++i, l = l->next) {
    if (l->kind == kSymKindVariable && (l->flags & (kSymFlagRegister | kSymFlagBased))) {
      if (code) {
        auto* local = static_cast<LocalRecord*>(l);
        local->codeStart += offset;
        local->codeEnd += offset;
      }
    } else if (l->kind != kSymKindVariable || (l->flags & kSymFlagMemory)) {
      if (code || l->kind == kSymKindVariable) MoveRecord(l, offset);
    }
  }
  if (!code) return;
  MoveRecords(static_cast<SymbolRecord*>(program->modules.head), program->modules.count, offset);
  MoveRecords(static_cast<SymbolRecord*>(program->sources.head), program->sources.count, offset);
  LineRecord* line = program->lines.head;
  for (std::uint32_t i = 0; line && i < program->lines.count; ++i, line = line->next) {
    const bool empty = line->end == line->start - 1;
    line->start += offset;
    line->end = empty ? line->start - 1 : line->end + offset;
  }
  StackEntry* s = program->stack.head;
  for (std::uint32_t i = 0; s && i < program->stack.count; ++i, s = s->next) s->address += offset;
  FrameRow* f = program->frames.head;
  for (std::uint32_t i = 0; f && i < program->frames.count; ++i, f = f->next) f->address += offset;
  AttributeEntry* a = program->attributes.head;
  for (std::uint32_t i = 0; a && i < program->attributes.count; ++i, a = a->next) a->start += offset;
}
