// The leaf walk of the variable views.
#include "views/varleaf.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "hll/hlleval.h"
#include "hll/hllsym.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "views/varformat.h"

namespace {

// These numbers are compared with the kind of a TypeRecord, so they have to match what the symbol
// reader stores there. A kind that the switch in Walk does not name is a leaf.
constexpr std::uint8_t kPointer = 1, kArray = 4, kStructure = 6, kUnion = 7, kFunction = 11, kVoid = 13,
                       kArrayExtract = 21, kPackedArray = 27;
// Modula-2, Pascal, PL/M, Ada and CHILL write a dereference behind the path.
constexpr std::uint32_t kPascalLikeLanguages = 0xBC;

// Points at the service inside the innermost living VarLeafServiceScope, or is null. The walk
// reads it again for each leaf, so a scope opened inside a callback gets the leaves reported while
// it lives.
VarLeafService* g_service = nullptr;

bool PascalLike() {
  const LoadedFileEntry* language = SYM_CurrentLanguage();
  return language && (language->languageBits & kPascalLikeLanguages);
}

void AppendIndex(std::string& path, std::int32_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

// Restores a path to its length before a step.
class PathMark {
 public:
  // One path string serves the whole descent. Each step appends its text and the mark cuts it off
  // again on the way out, so a sibling starts from the parent's path. With "[2].x" inside "a",
  // leaving the member restores "[2]" and leaving the element restores the empty path.
  explicit PathMark(std::string& path) : path_(path), length_(path.size()) {}
  ~PathMark() { path_.resize(length_); }
  PathMark(const PathMark&) = delete;
  PathMark& operator=(const PathMark&) = delete;

 private:
  std::string& path_;
  std::size_t length_;
};

void Walk(const TypeRecord* type, std::string_view base, std::string& path, int depth, int pointerDepth,
          std::uint32_t flags, bool afterBase);

void WalkIndexes(const TypeRecord* element, std::int32_t low, std::int32_t high, std::string_view base,
                 std::string& path, int depth, int pointerDepth, std::uint32_t flags) {
  // The counter is 64 bits wide so that an upper bound of 2147483647 still ends the loop; a 32-bit
  // counter would overflow on the last step. Bounds are inclusive, and a low bound above the high
  // one reports no leaf.
  for (std::int64_t i = low; i <= high; ++i) {
    const PathMark mark(path);
    AppendIndex(path, static_cast<std::int32_t>(i));
    Walk(element, base, path, depth - 1, pointerDepth, flags, false);
  }
}

// Unnamed members walked in place inside each other (a malformed type may
// hold itself that way) end here.
constexpr int kInPlaceLevelsMax = 16;

void WalkMembers(TypeRecord* t, std::string_view base, std::string& path, int depth, int pointerDepth,
                 std::uint32_t flags, bool afterBase, int inPlace) {
  if (t->flags & kTypeFlagComplete) SYM_CompleteType(t);
  if (!t->first) return;
  const auto* members = static_cast<const TypeMember*>(t->first);
  std::uint32_t bases = 0;
  // In a class the first baseCount entries of the member table are its bases. The count is limited
  // to the table's own size, so that a larger number in the header cannot lead past the entries.
  if (t->kind == kStructure && (t->flags & kTypeFlagClassHeader))
    bases = std::min<std::uint32_t>(SYM_ClassHeaderOf(t->first)->baseCount, t->count);
  for (std::uint32_t i = 0; i < bases; ++i) {
    const TypeMember& m = members[i];
    if (!m.type) continue;
    const PathMark mark(path);
    char name[kSymDisplayNameMax + 1];
    const int n = SYM_CopyDemangledName(name, sizeof name - 1, m.type->name, m.type->nameLength);
    // A base without a name is walked in place.
    if (n > 0) {
      // The first step into a base uses "." and the steps below it "::". Member x of base B in
      // variable d becomes "d.B::x", and a member of x is again joined with ".", because Walk is
      // then called with afterBase false.
      path += afterBase ? "::" : ".";
      path.append(name, static_cast<std::size_t>(n));
    }
    Walk(m.type, base, path, depth - 1, pointerDepth, flags, n > 0 || afterBase);
  }
  const bool hidden = VAR_CurrentFormat.hidden != 0;
  for (std::uint32_t i = bases; i < t->count; ++i) {
    const TypeMember& m = members[i];
    if (!m.type || (m.access & (kMemberStatic | kMemberDeclaredOnly))) continue;
    if ((m.access & kMemberHidden) && !hidden) continue;
    if (m.nameLength == 0) {
      const TypeRecord* inner = HLL_PlainType(m.type);
      // An unnamed structure or union adds nothing to the path and costs no depth, so the in-place
      // count is what stops the recursion here. Other unnamed members, and those beyond the limit,
      // are left out without a leaf.
      if (inner && (inner->kind == kStructure || inner->kind == kUnion) && inPlace < kInPlaceLevelsMax)
        WalkMembers(const_cast<TypeRecord*>(inner), base, path, depth, pointerDepth, flags, afterBase, inPlace + 1);
      continue;
    }
    const PathMark mark(path);
    path += afterBase ? "::" : ".";
    path.append(m.name, m.nameLength);
    Walk(m.type, base, path, depth - 1, pointerDepth, flags, false);
  }
}

void Walk(const TypeRecord* type, std::string_view base, std::string& path, int depth, int pointerDepth,
          std::uint32_t flags, bool afterBase) {
  const TypeRecord* t = HLL_PlainType(type);
  // Each level of members or indexes lowers depth by one. The length test ends the descent too, as
  // a path that fills the callback text would have every further step cut off.
  const bool deeper = t && depth > 0 && path.size() < kVarLeafTextMax;
  if (deeper) {
    switch (t->kind) {
      case kArray:
      case kPackedArray:
        if ((flags & kVarLeafArrays) && t->first) {
          const auto* d = static_cast<const TypeDimension*>(t->first);
          WalkIndexes(d->element, static_cast<std::int32_t>(d->lower), static_cast<std::int32_t>(d->upper), base,
                      path, depth, pointerDepth, flags);
          return;
        }
        break;
      case kArrayExtract:
        if ((flags & kVarLeafArrays) && t->first) {
          const auto* s = static_cast<const HllSliceInfo*>(t->first);
          WalkIndexes(s->element, s->first, s->last, base, path, depth, pointerDepth, flags);
          return;
        }
        break;
      case kStructure:
      case kUnion:
        WalkMembers(const_cast<TypeRecord*>(t), base, path, depth, pointerDepth, flags, afterBase, 0);
        return;
      case kPointer: {
        // The target is looked at before the pointer is followed: void and functions have no
        // elements to walk, so such a pointer is itself the leaf.
        const TypeRecord* target = HLL_PlainType(static_cast<const TypeRecord*>(t->first));
        if ((flags & kVarLeafPointers) && pointerDepth > 0 && target && target->kind != kVoid &&
            target->kind != kFunction) {
          // The dereference encloses base and path together, so it needs a string of its own and
          // the walk goes on with an empty base. Base "v" with path ".next" gives "(*(v.next))",
          // and a member of the target gives "(*(v.next)).x". Following a pointer lowers
          // pointerDepth but not depth, so a list that points to itself still ends.
          std::string wrapped;
          if (PascalLike()) {
            wrapped.append("(").append(base).append(path).append(")^");
          } else {
            wrapped.append("(*(").append(base).append(path).append("))");
          }
          Walk(static_cast<const TypeRecord*>(t->first), {}, wrapped, depth, pointerDepth - 1, flags, false);
          return;
        }
        break;
      }
      default:
        break;
    }
  }
  VAR_CallLeafCallback(path, base);
}

}  // namespace

// The pointer refers to the member service_, so the scope object must stay where it is, which the
// deleted copy operations ensure. Nested scopes have to end in reverse order, since each one puts
// back the pointer it found.
VarLeafServiceScope::VarLeafServiceScope(VarLeafService service) : service_(std::move(service)), previous_(g_service) {
  g_service = &service_;
}

VarLeafServiceScope::~VarLeafServiceScope() { g_service = previous_; }

void VAR_ForEachLeaf(const TypeRecord* type, std::string_view base, std::string& path, int depth, int pointerDepth,
                     std::uint32_t flags) {
  if (!g_service || !g_service->callback) return;
  Walk(type, base, path, depth, pointerDepth, flags, false);
}

void VAR_CallLeafCallback(std::string_view path, std::string_view base) {
  if (!g_service || !g_service->callback) return;
  std::string text;
  // The reserve is limited like the text itself, so a very long path does not claim memory that
  // the cut below would give up again.
  text.reserve(std::min(base.size() + path.size() + g_service->suffix.size(), kVarLeafTextMax));
  text.append(base).append(path).append(g_service->suffix);
  if (text.size() > kVarLeafTextMax) text.resize(kVarLeafTextMax);
  g_service->callback(text);
}
