// Data.TAG, Data.TAGFunc, Data.UNTAGFunc and Data.ReRoute.
#include "views/datatag.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "symbols/symbuild.h"
#include "symbols/symedit.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr const char* kTagProgram = "(tags)";

// ---- Tagging ----------------------------------------------------------------------------

// The options of a tag command: the size of one tag and whether the tag
// hands the function's parameters on.
struct TagOptions {
  std::uint32_t size = 32;
  bool parameter = false;
} g_tag;

int SetInterruptTag(std::uintptr_t) {
  // Interrupt-safe tags save the whole context.
  g_tag.size = 160;
  return 1;
}
int SetParameterTag(std::uintptr_t) {
  g_tag.parameter = true;
  return 1;
}

CommandEntry g_tagOptions[] = {
    {kCmdOption, "INTR", nullptr, "  INTR   ", 0, &SetInterruptTag, nullptr},
    {kCmdOption, "P", "PARAMETER", "Parameter", 0, &SetParameterTag, nullptr},
    kEnd,
};

// An address; an optional one may be left out (an option may stand in
// its place).
void AddressArg(bool optional) {
  CBF_SkipBlanks();
  if (optional && CBF_AtEnd()) return;
  CBF_NeedArg();
  const std::uint32_t flags = kParAddress | (optional ? kAdrEmpty | kAdrOption : 0);
  const int kind = CBF_GetAddressArgument(flags);
  if (kind != static_cast<int>(kParAddress) && !(optional && kind == static_cast<int>(kParEmpty)))
    CBF_ErrSyntaxHere();
}

// Tags cannot be placed in the code of this processor: the arguments are
// still read and checked, so that their errors come first.
[[noreturn]] void TagNotImplemented() {
  CBF_Options(g_tagOptions);
  CBF_EndOfArgs();
  WIN_Error("#emu_tagnimp");
}

// ---- Code ranges ---------------------------------------------------------------------------

struct CodeRange {
  AddressValue start;
  std::uint64_t end = 0;  // inclusive
  bool given = false;
};

// A function (its symbol's range) or an address range.
CodeRange CodeRangeArg(bool optional) {
  CBF_SkipBlanks();
  CodeRange r;
  if (CBF_AtEnd()) {
    if (!optional) {
      CBF_NeedArg();
      CBF_Error("##cbf_morearg");
    }
    return r;
  }
  const SymScope s = SYM_ParseRangeOrSymbolArg();
  r.given = true;
  if (s.symbol) {
    r.start = AddressValue{s.symbol->start, s.symbol->access};
    r.end = s.symbol->end;
  } else {
    r.start = s.from;
    r.end = s.to;
  }
  EMU_ResolveProgramAccess(&r.start);
  if (r.end < r.start.offset) r.end = r.start.offset;
  return r;
}

std::string AddressText(const AddressValue& a) {
  char text[64];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

[[noreturn]] void RaisePending() {
  WIN_StatusText(0, nullptr);
  EMU_RaiseLastError();
  WIN_Throw();
}

// ---- The walk of ReRoute -------------------------------------------------------------------

// Code is read in blocks that reach a little before the current address,
// so that a look back stays in the block, and a little past the range end,
// so that the last instructions decode whole.
constexpr std::uint32_t kBlockMax = 4088;
constexpr std::uint32_t kBlockBefore = 64;
constexpr std::uint32_t kBlockAfterEnd = 84;
constexpr std::uint32_t kBlockMargin = 66;
constexpr std::uint64_t kSpaceEnd = 0x100000000ull;

struct RerouteCounts {
  unsigned patched = 0;
  unsigned failed = 0;
};

// Walks the range; false when the user broke it off.
bool RerouteWalk(const CodeRange& range, const CodeRange& skip, std::uint32_t from, std::uint32_t to,
                 RerouteCounts& counts) {
  std::vector<std::uint8_t> block(kBlockMax);
  std::uint64_t blockStart = 0, blockEnd = 0;  // [blockStart, blockEnd)
  bool first = true;
  const std::uint64_t total = range.end - range.start.offset + 1;
  // No block reaches further than this.
  std::uint64_t limit = std::min(range.end + kBlockAfterEnd + 1, kSpaceEnd);
  std::uint64_t at = range.start.offset;
  while (at <= range.end) {
    if (skip.given && at >= skip.start.offset && at <= skip.end) {
      at = skip.end + 1;
      continue;
    }
    if (first || at < blockStart || (at + kBlockMargin > blockEnd && blockEnd < limit)) {
      blockStart = first ? at : (at >= kBlockBefore ? (at - kBlockBefore) & ~std::uint64_t{3} : 0);
      first = false;
      blockEnd = std::min(blockStart + kBlockMax, limit);
      const AddressValue a{static_cast<std::uint32_t>(blockStart), range.start.access};
      if (EMU_ReadMemoryWidth(&a, static_cast<std::uint32_t>(blockEnd - blockStart), 0, block.data()) != 1) {
        // The bytes past the range end may not exist: then the range alone.
        const std::uint64_t inRange = std::min(blockEnd, range.end + 1);
        if (inRange == blockEnd ||
            EMU_ReadMemoryWidth(&a, static_cast<std::uint32_t>(inRange - blockStart), 0, block.data()) != 1)
          RaisePending();
        blockEnd = limit = inRange;
      }
      const std::uint64_t done = at - range.start.offset;
      WIN_StatusText(static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100)), "Patching code...");
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return false;
      }
    }
    // An instruction cut by the end of what could be read ends the walk.
    if (at + 4 > blockEnd) break;
    std::uint8_t* opcode = block.data() + (at - blockStart);
    const AddressValue here{static_cast<std::uint32_t>(at), range.start.access};
    DecodedInstruction d;
    DIS_DecodeOpcode(here, opcode, kDisRequestNoText, d);
    if ((d.flags & (kDisFlagJump | kDisFlagBranch)) && d.target == from) {
      if (DIS_RedirectTransfer(here, opcode, to)) {
        if (EMU_WriteMemory(&here, 4, 4, opcode, 0) != 1) RaisePending();
        ++counts.patched;
      } else {
        WIN_SetMessageArg(0, AddressText(here));
        WIN_Warning("#emu_dredirnots");
        ++counts.failed;
      }
    }
    at += std::max<std::uint32_t>(d.length, 1);
  }
  return true;
}

}  // namespace

int DATA_TagCommand(std::uintptr_t) {
  g_tag = TagOptions{};
  for (int i = 0; i < 3; ++i) AddressArg(false);
  TagNotImplemented();
}

int DATA_TagFuncCommand(std::uintptr_t) {
  g_tag = TagOptions{};
  CodeRangeArg(false);
  AddressArg(false);
  AddressArg(true);
  AddressArg(true);
  TagNotImplemented();
}

int DATA_UntagFuncCommand(std::uintptr_t) {
  CBF_EndOfArgs();
  auto* tags = const_cast<ProgramRecord*>(SYM_FindProgramByName(kTagProgram));
  if (!tags) return 1;
  // The last patch first: where patches overlap, the first one placed holds
  // the original code.
  std::vector<const TagPatchRecord*> patches;
  for (const TagPatchRecord* p = tags->patches.head; p; p = p->next) patches.push_back(p);
  for (auto it = patches.rbegin(); it != patches.rend(); ++it) {
    const AddressValue a{(*it)->address, (*it)->access};
    if ((*it)->length && EMU_WriteMemory(&a, (*it)->length, 4, (*it)->replaced, 0) != 1) RaisePending();
    WIN_Service();
  }
  SYMLOAD_RemoveTagProgram(tags);
  if (!patches.empty()) EMU_SetPendingUpdateFlags(kUpdMemory);
  return 1;
}

int DATA_ReRouteCommand(std::uintptr_t) {
  const CodeRange range = CodeRangeArg(false);
  CBF_SkipBlanks();
  CBF_NeedArg();
  if (CBF_GetAddressArgument(kParAddress) != static_cast<int>(kParAddress)) CBF_ErrSyntaxHere();
  const AddressValue from = EMU_ResultAddress(0);
  CBF_SkipBlanks();
  CBF_NeedArg();
  if (CBF_GetAddressArgument(kParAddress) != static_cast<int>(kParAddress)) CBF_ErrSyntaxHere();
  const AddressValue to = EMU_ResultAddress(0);
  const CodeRange skip = CodeRangeArg(true);
  CBF_EndOfArgs();
  WIN_Service();
  RerouteCounts counts;
  RerouteWalk(range, skip, from.offset, to.offset, counts);
  WIN_StatusText(0, nullptr);
  if (counts.patched) {
    EMU_SetPendingUpdateFlags(kUpdMemory);
    DIS_InvalidateCache();
  }
  std::string line = "program patched at " + std::to_string(counts.patched) + " locations";
  if (counts.failed) line += ", failed for " + std::to_string(counts.failed) + " locations";
  line += ".";
  // The summary takes the place of the warnings of the walk (they stay in
  // the message log).
  WIN_Message(line);
  return 1;
}
