// The registers of caller frames for the HLL evaluator: one caller level,
// found through the frame unwinding of the variable views.
#include "views/varframe.h"

#include <algorithm>
#include <iterator>

#include "emu/emurun.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "views/var.h"

namespace {

// Registers that a function without frame information leaves as its
// caller had them: zero, the callee-saved r16-r23, gp, sp and fp.
bool KeptByCallee(int index) { return index == 0 || (index >= 16 && index <= 23) || (index >= 26 && index <= 28); }

bool CallerFrame(int level, RegisterSnapshot* snapshot, RegisterSnapshot* mask) {
  if (level != 1) return false;
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  std::uint32_t returnAddress = 0;
  if (!regs || !VAR_UnwindToLevel(1, nullptr, &returnAddress)) return false;
  std::copy(regs, regs + std::min(kSnapshotWords, kRegContextWords), snapshot->words);
  snapshot->words[kRegWordPc] = returnAddress;
  snapshot->words[kRegWordPp] = returnAddress;
  // What the frame knows: the registers its callee kept, its program
  // counter and stack pointer and the bookkeeping words of the set.
  std::fill(std::begin(mask->words), std::end(mask->words), 0u);
  for (int i = 0; i < 32; ++i)
    if (KeptByCallee(i)) mask->words[i] = 0xFFFFFFFFu;
  for (int word : {kRegWordPc, kRegWordPp, kRegWordSp, kRegWordFp, kRegWordSpace, kRegWordProgAccess,
                   kRegWordDataAccess, kRegWordValid, kRegWordStatusCode, kRegWordOwner})
    mask->words[word] = 0xFFFFFFFFu;
  return true;
}

}  // namespace

void VAR_InstallFrameProvider() { HLL_SetFrameProvider(&CallerFrame); }
