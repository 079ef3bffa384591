// The stack unwinder: frame rules first, else the function's prologue.
#include "views/varunwind.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/message.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/litecache.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hllsym.h"
#include "symbols/framerule.h"
#include "symbols/inlscope.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"
#include "symbols/symstop.h"
#include "views/javaframe.h"
#include "views/register.h"
#include "views/var.h"

namespace {

constexpr int kRegRa = 31;
constexpr int kRegSp = 27;
constexpr std::uint32_t kLowestNone = 0x7FFF0000u;

FunctionInfoRecord g_scratch;

void ResetScratch() {
  g_scratch = FunctionInfoRecord{};
  g_scratch.words[kLayoutClobbered] = 0xFFFFu;
  g_scratch.words[kLayoutFlags] = 1;
}

FunctionInfoRecord* LayoutOf(const SymbolRecord* function) {
  if (function && function->kind == kSymKindFunction) {
    if (FunctionInfoRecord* info = static_cast<const FunctionRecord*>(function)->information) return info;
  }
  ResetScratch();
  return &g_scratch;
}

bool DecodedStops(int, std::uint32_t, void*) { return false; }

// The decoder's view of an instruction met in the prologue: a control
// transfer ends the analysis.
struct DecodeContext {
  AddressValue start;
};
bool ControlTransfer(int index, std::uint32_t word, void* context) {
  const auto* c = static_cast<const DecodeContext*>(context);
  std::uint8_t bytes[4];
  const bool little = EMU_IsLittleEndian();
  for (int i = 0; i < 4; ++i) bytes[little ? i : 3 - i] = static_cast<std::uint8_t>(word >> (8 * i));
  const AddressValue at{c->start.offset + 4u * static_cast<std::uint32_t>(index), c->start.access};
  const DecodedInstruction* d = DIS_CacheLookup(at, bytes, kDisRequestNoText);
  if (!d) return false;
  return (d->flags & (kDisFlagJump | kDisFlagBranch | kDisFlagIndirect | kDisFlagCondIndirect | kDisFlagReturn |
                      kDisFlagCall | kDisFlagBreak | kDisFlagExceptionReturn)) != 0;
}

void InitSpaces(RegisterSnapshot* s) { EMU_InitCoreSpaces(s->words); }

}  // namespace

// ---- Functions and their prologues ----------------------------------------------------------------

const SymbolRecord* VAR_FindFunctionAt(const AddressValue& address) {
  if (const SymbolRecord* s = SYM_FindSymbolAtAddress(address)) return s;
  if (!SYM_FrameSettings().assemblerFrames) return nullptr;
  const SymbolRecord* near = SYM_FindNearestCodeSymbol(address);
  if (near && address.offset >= near->start && address.offset - near->start < 0x10000u) return near;
  return nullptr;
}

PrologueResult VAR_ScanPrologue(const std::uint32_t* words, int count,
                                bool (*decodeStop)(int, std::uint32_t, void*), void* context) {
  if (!decodeStop) decodeStop = &DecodedStops;
  std::int32_t frameSize = 0;
  std::int64_t lowest = kLowestNone;
  int lastSaved = -1;
  std::uint32_t low = 0, high = 0;  // stored registers r0-r15, r16-r31
  PrologueResult r;
  const int n = std::min(count, kPrologueMaxInstructions);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t w = words[i];
    r.examined = i + 1;
    const auto imm = static_cast<std::int16_t>((w >> 6) & 0xFFFFu);
    if ((w & 0xFFC0003Fu) == 0xDEC00004u) {  // addi sp, sp, imm
      frameSize -= imm;
      lowest -= imm;
      continue;
    }
    if ((w & 0xF801FFFFu) == 0xD801883Au) continue;  // add rC, sp, rB (mov fp, sp)
    if ((w & 0xF800003Fu) == 0xD8000015u) {          // stw rB, imm(sp)
      if (imm >= frameSize) continue;                // an outgoing argument
      const int reg = static_cast<int>((w >> 22) & 0x1F);
      // Saved registers lie in increasing register order upward from the
      // lowest slot, as the unwinder reads them back.
      if (lastSaved != -1 && reg <= 26 && imm + 4 * (lastSaved - reg) != lowest) break;
      std::uint32_t& mask = reg < 16 ? low : high;
      const std::uint32_t bit = 1u << (reg & 15);
      if (mask & bit) break;
      mask |= bit;
      if (imm < lowest) {
        lowest = imm;
        if (reg >= 16 && reg <= 26) lastSaved = reg;
      }
      continue;
    }
    if (decodeStop(i, w, context)) break;
  }
  r.savedMask = high << 16;
  const std::uint32_t lowestWord = lowest < 0x70000000 ? static_cast<std::uint32_t>(lowest) & 0xFFFFu : 0u;
  r.layout = lowestWord | (static_cast<std::uint32_t>(frameSize) << 16);
  return r;
}

PrologueResult VAR_AnalyzeCode(const std::uint32_t* words, int count, const AddressValue& start) {
  DecodeContext context{start};
  return VAR_ScanPrologue(words, count, &ControlTransfer, &context);
}

FunctionInfoRecord* VAR_AnalyzePrologue(const SymbolRecord* function) {
  FunctionInfoRecord* layout = LayoutOf(function);
  if (layout->words[kLayoutFlags] & kLayoutAnalysed) return layout;
  if (!function) return layout;
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  const AccessWord access = regs && regs[kRegWordProgAccess] ? regs[kRegWordProgAccess] : function->access;
  std::array<std::uint32_t, kPrologueMaxInstructions + 6> words{};
  int have = 0;
  const bool little = EMU_IsLittleEndian();
  const AddressValue start{function->start, access};
  // 32 bytes at a time; a failed read ends the analysis with the record as it was.
  while (have < kPrologueMaxInstructions) {
    std::uint8_t chunk[32];
    const AddressValue at{function->start + 4u * static_cast<std::uint32_t>(have), access};
    if (EMU_ReadMemoryForDisplay(at, chunk, sizeof chunk) != 1) return layout;
    for (int i = 0; i < 8; ++i) {
      std::uint32_t w = 0;
      for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(chunk[4 * i + (little ? b : 3 - b)]) << (8 * b);
      words[static_cast<std::size_t>(have++)] = w;
    }
    // Stop reading once the scan has ended inside what was read.
    if (VAR_AnalyzeCode(words.data(), have, start).examined < have) break;
  }
  const PrologueResult r = VAR_AnalyzeCode(words.data(), have, start);
  layout->words[kLayoutFlags] |= kLayoutAnalysed;
  layout->words[kLayoutSaved] = r.savedMask;
  layout->words[kLayoutWord] = r.layout;
  return layout;
}

void VAR_ForgetPrologues() {
  for (SymbolRecord* f : SYM_Indexes().function.entries) {
    if (!f || f->kind != kSymKindFunction) continue;
    if (FunctionInfoRecord* info = static_cast<FunctionRecord*>(f)->information)
      info->words[kLayoutFlags] &= ~kLayoutAnalysed;
  }
}

// ---- One frame ------------------------------------------------------------------------------------

AddressValue VAR_FramePc(const RegisterSnapshot& s) {
  if (s.words[kFrameWordVm]) return AddressValue{s.words[kFrameWordVmPc], s.words[kFrameWordVmAccess]};
  return AddressValue{s.words[kRegWordPp], s.words[kRegWordProgAccess]};
}

AddressValue VAR_FrameLookupPc(const RegisterSnapshot& s) {
  AddressValue pc = VAR_FramePc(s);
  if (!s.words[kFrameWordVm] && s.words[kRegWordCallerFrame] && pc.offset != 0) --pc.offset;
  return pc;
}

const SymbolRecord* VAR_FrameFunction(const RegisterSnapshot& s) { return VAR_FindFunctionAt(VAR_FrameLookupPc(s)); }

std::uint32_t VAR_InlinedFrameCount(const RegisterSnapshot& s) {
  if (s.words[kFrameWordVm]) return 0;
  return static_cast<std::uint32_t>(SYM_InlinedFramesAtStop(VAR_FrameLookupPc(s)).size());
}

void VAR_SetFrameBase(RegisterSnapshot* snapshot) {
  std::uint32_t* w = snapshot->words;
  const AddressValue pc = VAR_FramePc(*snapshot);
  FrameRuleSet rules;
  if (SYM_GetFrameRules(pc, &rules) == 1 && rules.returnRegister != 0 && rules.cfaRegister < 89) {
    w[kRegWordFp] = w[rules.cfaRegister] + static_cast<std::uint32_t>(rules.cfaOffset);
    return;
  }
  w[kRegWordFp] = w[kRegSp];
  const SymbolRecord* function = VAR_FrameFunction(*snapshot);
  if (!function || pc.offset == function->start) return;
  const FunctionInfoRecord* layout = VAR_AnalyzePrologue(function);
  if (layout && !(layout->words[kLayoutFlags] & kLayoutNoFrame))
    w[kRegWordFp] += static_cast<std::uint32_t>(static_cast<std::int32_t>(layout->words[kLayoutWord]) >> 16);
}

void VAR_CurrentSnapshot(RegisterSnapshot* snapshot) {
  *snapshot = RegisterSnapshot{};
  if (const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent))
    std::copy(regs, regs + std::min(kSnapshotWords, kRegContextWords), snapshot->words);
  snapshot->words[kFrameWordValidMask] = 0xFFFFFFFFu;
}

int VAR_UnwindOneFrame(const SymbolRecord* function, RegisterSnapshot* snapshot, std::uint32_t* saveAddresses) {
  std::uint32_t* w = snapshot->words;
  const AddressValue pc = VAR_FramePc(*snapshot);
  const AccessWord data = w[kRegWordDataAccess];
  auto readWord = [&](std::uint32_t address, int reg, std::uint32_t* out) {
    const AddressValue at{address, data};
    const int status = LITECACHE_ReadLong(&at, out);
    if (status == 1 && saveAddresses && reg >= 0 && reg < 256) saveAddresses[reg] = address;
    return status;
  };
  std::uint32_t returnAddress = 0;
  // The program's entry has no caller: the frame that holds it is the
  // outermost one, whatever its return-address register holds.
  if (const std::optional<std::uint32_t> entry = SYM_ProgramEntry();
      entry && function && (*entry == function->start || (*entry > function->start && *entry <= function->end))) {
    w[kRegWordPc] = 0;
    InitSpaces(snapshot);
    return 1;
  }
  FrameRuleSet rules;
  if (SYM_GetFrameRules(pc, &rules) == 1 && rules.returnRegister != 0 && rules.cfaRegister < 89) {
    const std::uint32_t cfa = w[rules.cfaRegister] + static_cast<std::uint32_t>(rules.cfaOffset);
    // The caller's stack pointer is the canonical frame address, whichever
    // register the rules form it from.
    w[rules.cfaRegister] = cfa;
    std::array<std::uint32_t, 89> before{};
    std::copy(w, w + 89, before.begin());
    before[kRegSp] = cfa;
    w[kRegSp] = cfa;
    for (std::size_t n = 0; n < kFrameRuleRegisters; ++n) {
      const std::uint32_t rule = rules.rules[n];
      if (rule == kFrameRuleSameValue || rule == kFrameRuleUnspecified) continue;
      if (rule == kFrameRuleUndefined) {
        if (n <= 31) w[kFrameWordValidMask] &= ~(1u << n);
        continue;
      }
      if (n > 88) continue;
      if (rule >= kFrameRuleInRegister && rule <= 0x7FFFFFFFu) {
        const std::uint32_t from = rule & 0xFFu;
        w[n] = from < before.size() ? before[from] : 0u;
        continue;
      }
      std::uint32_t value = 0;
      const int status = readWord(cfa + rule, static_cast<int>(n), &value);
      if (status != 1) return status;
      w[n] = value;
    }
    returnAddress = rules.returnRegister < 89 ? w[rules.returnRegister] : 0u;
  } else {
    if (!function) {
      w[kRegWordPc] = 0;
      InitSpaces(snapshot);
      return 1;
    }
    const FunctionInfoRecord* layout = VAR_AnalyzePrologue(function);
    if (!layout) return -1;
    w[kFrameWordValidMask] &= ~layout->words[kLayoutClobbered];
    const bool notSetUp = pc.offset == function->start || pc.offset + 4 == function->end + 1 ||
                          (layout->words[kLayoutFlags] & kLayoutNoFrame) != 0;
    if (!notSetUp) {
      std::uint32_t address = w[kRegSp] + (layout->words[kLayoutWord] & 0xFFFFu);
      for (int reg = 0; reg < 32; ++reg) {
        if (!(layout->words[kLayoutSaved] & (1u << reg))) continue;
        std::uint32_t value = 0;
        const int status = readWord(address, reg, &value);
        if (status != 1) return status;
        w[reg] = value;
        w[kFrameWordValidMask] |= 1u << reg;
        address += 4;
      }
      w[kRegSp] += static_cast<std::uint32_t>(static_cast<std::int32_t>(layout->words[kLayoutWord]) >> 16);
    }
    returnAddress = w[kRegRa];
  }
  w[kRegWordPc] = returnAddress;
  w[kRegRa] = 0;
  w[kRegWordCallerFrame] = 1;
  w[kRegWordInlineLevel] = 0;
  InitSpaces(snapshot);
  return 1;
}

// A frame of the Java virtual machine unwinds to the calling Java frame
// (or, at the end of the Java stack, to the interpreter's native frame); a
// native frame's caller may be in the VM again, so that a backtrace
// alternates between native and Java frames.
int VAR_UnwindOneFrameVm(const SymbolRecord* function, RegisterSnapshot* snapshot, std::uint32_t* saveAddresses,
                         int) {
  if (snapshot->words[kFrameWordVm]) return JAVA_UnwindVmFrame(snapshot, saveAddresses);
  const int r = VAR_UnwindOneFrame(function, snapshot, saveAddresses);
  if (r == 1) JAVA_ReadVmState(snapshot);
  return r;
}

// ---- Levels ---------------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseRegistersInvalid(const std::uint32_t* regs) {
  EMU_ReportError(regs ? static_cast<int>(regs[kRegWordStatusCode]) : 0);
  EMU_RaiseLastError();
  WIN_Error("#emu_noframe");
}

[[noreturn]] void RaiseRead() {
  EMU_RaiseLastError();
  WIN_Error("#emu_noframe");
}

void CheckBreak() {
  if (WIN_CheckBreak()) {
    WIN_ErrInterrupted();
    WIN_Throw();
  }
}

}  // namespace

int VAR_UnwindToLevel(int levels, const std::uint32_t* address, std::uint32_t* returnAddress) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!regs || !EMU_ContextValid(regs)) RaiseRegistersInvalid(regs);
  const SymbolRecord* wanted = nullptr;
  if (levels == 0) {
    wanted = address ? VAR_FindFunctionAt(AddressValue{*address, regs[kRegWordProgAccess]}) : nullptr;
    if (!wanted) WIN_Error("#emu_nofunc");
  }
  RegisterSnapshot s;
  VAR_CurrentSnapshot(&s);
  for (int level = 0;; ++level) {
    if (level >= kFrameLevelMax) WIN_Error("#emu_noframe");
    CheckBreak();
    SYM_AutoLoadAt(VAR_FramePc(s));
    const SymbolRecord* function = VAR_FrameFunction(s);
    if (levels == 0 && level > 0 && function == wanted) break;
    const int r = VAR_UnwindOneFrameVm(function, &s, nullptr, level);
    if (r == -1) WIN_Error("#emu_noframe");
    if (r > 1) RaiseRead();
    if (VAR_FramePc(s).offset == 0) WIN_Error("#emu_noframe");
    if (levels > 0 && level + 1 == levels) break;
  }
  if (returnAddress) *returnAddress = VAR_FramePc(s).offset;
  return 1;
}

void VAR_UnwindFramesInSet(int n) { VAR_RegisterUp(n); }

int VAR_UnwindFrame(std::uint32_t* returnAddress, std::uint32_t* frameIdentity) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!regs || !EMU_ContextValid(regs)) return 0;
  RegisterSnapshot s;
  VAR_CurrentSnapshot(&s);
  if (frameIdentity) *frameIdentity = s.words[kRegWordSp];
  if (!returnAddress) return 1;
  const SymbolRecord* function = VAR_FrameFunction(s);
  const int r = VAR_UnwindOneFrame(function, &s, nullptr);
  if (r != 1) return 0;
  *returnAddress = VAR_FramePc(s).offset;
  return 1;
}

int VAR_RegisterUp(int n) {
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!regs || !EMU_ContextValid(regs)) RaiseRegistersInvalid(regs);
  REG_SetFrameLevel(0);
  int result = 1;
  RegisterSnapshot s;
  VAR_CurrentSnapshot(&s);
  for (int i = 0; i < n; ++i) {
    if (REG_FrameLevel() >= kFrameLevelMax) WIN_Error("#emu_noframe");
    CheckBreak();
    const AddressValue pc = VAR_FramePc(s);
    if (pc.offset == 0) WIN_Error("#emu_noframe");
    SYM_AutoLoadAt(pc);
    // The inlined copies at the frame's place are frames of their own, as
    // the backtrace shows them: the next one out is the frame above.
    if (s.words[kRegWordInlineLevel] < VAR_InlinedFrameCount(s)) {
      ++s.words[kRegWordInlineLevel];
      regs[kRegWordInlineLevel] = s.words[kRegWordInlineLevel];
      REG_SetFrameLevel(REG_FrameLevel() + 1);
      continue;
    }
    s.words[kFrameWordValidMask] = 0xFFFFFFFFu;
    result = VAR_UnwindOneFrameVm(VAR_FrameFunction(s), &s, nullptr, REG_FrameLevel());
    if (result == -1) WIN_Error("#emu_noframe");
    if (result > 1) RaiseRead();
    // The end of the stack is no frame to show.
    if (VAR_FramePc(s).offset == 0) WIN_Error("#emu_noframe");
    std::copy(s.words, s.words + std::min(kSnapshotWords, kRegContextWords), regs);
    REG_SetFrameLevel(REG_FrameLevel() + 1);
  }
  return result;
}
