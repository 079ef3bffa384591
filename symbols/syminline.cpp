// Every place where the code of a function begins.
#include "symbols/syminline.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "symbols/inlscope.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

bool HasCode(const SymbolRecord* r) { return r->start != 0xFFFFFFFFu && r->start <= r->end; }

// A plain C identifier: the only text that may name a function that no
// symbol of its own has (all of its code inlined).
bool PlainName(const std::string& text) {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The inlined copies of the function of the name in the program: the start
// of the first range with code of each copy.
void AddInlinedCopies(const ProgramRecord* program, std::string_view name, FunctionCode& out) {
  std::unordered_set<const SymbolRecord*> seen;
  const SymbolRecord* r = program->locals.head;
  for (std::uint32_t n = 0; r && n < program->locals.count; ++n, r = r->next) {
    if (r->kind != kSymKindBlock || !HasCode(r)) continue;
    const SymbolRecord* scope = SYM_InlinedScopeOf(r);
    if (!scope || !seen.insert(scope).second) continue;
    const AddressValue entry{r->start, r->access};
    for (const InlinedFrame& f : SYM_InlinedFramesAt(entry)) {
      if (f.scope != scope) continue;
      if (std::string_view(f.name, f.nameLength) == name) {
        out.function = true;
        out.locations.push_back(FunctionCodeLocation{entry, f.function});
      }
      break;
    }
  }
}

}  // namespace

FunctionCode SYM_FunctionCode(const std::string& path) {
  FunctionCode out;
  const SymbolRecord* r = SYM_ResolveSymbolPath(path.c_str());
  if (r) {
    if (r->kind != kSymKindFunction) return out;
    out.function = true;
    out.name.assign(r->name, r->nameLength);
    if (HasCode(r)) out.locations.push_back(FunctionCodeLocation{AddressValue{r->start, r->access}, nullptr});
    if (const ProgramRecord* p = SYM_ProgramOf(r)) AddInlinedCopies(p, out.name, out);
  } else {
    if (!PlainName(path)) return out;
    out.name = path;
    for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) AddInlinedCopies(p, out.name, out);
  }
  std::stable_sort(out.locations.begin(), out.locations.end(),
                   [](const FunctionCodeLocation& a, const FunctionCodeLocation& b) {
                     return a.address.offset < b.address.offset;
                   });
  // Each address once: a copy inlined into another copy of the same
  // function may begin where that one begins.
  out.locations.erase(std::unique(out.locations.begin(), out.locations.end(),
                                  [](const FunctionCodeLocation& a, const FunctionCodeLocation& b) {
                                    return a.address.offset == b.address.offset &&
                                           a.address.access == b.address.access;
                                  }),
                      out.locations.end());
  return out;
}

const SymbolRecord* SYM_InlinedCopyAt(const AddressValue& address, const std::string& name) {
  const std::vector<InlinedFrame> frames = SYM_InlinedFramesAt(address);
  for (auto f = frames.rbegin(); f != frames.rend(); ++f)
    if (std::string_view(f->name, f->nameLength) == name) return f->function;
  return nullptr;
}
