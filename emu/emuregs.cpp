// The register messages: fetching the register block of a core, writing
// single registers and whole blocks, the writes that are owed before a
// start, and the preparation of a core after a stop.
#include <array>
#include <cstring>

#include "core/host/state.h"
#include "cpu/discache.h"
#include "emu/emubreak.h"
#include "emu/emuhooks.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"

namespace {

constexpr std::uint32_t kInProcessBackEnds = 0x4000000u | 0x8000000u | kEmuModeGdb;
constexpr std::uint32_t kNoRetryBackEnds = 0x81180u;
constexpr std::size_t kWriteImageOffset = 160;

struct RegState {
  std::array<std::uint32_t, kRegContextWords> saved{};
  std::array<std::uint32_t, kRegContextWords> temporary{};
  std::uint32_t lastWrittenStatus = 0;
  bool flushing = false;
};
RegState g_regs;
void RegsReset() { g_regs = RegState{}; }
KvnResetRegistration g_regsReset(RegsReset);

std::uint32_t* Current() { return EMU_RegisterImage().regs; }

bool Alternate(int core) { return core == kRegSaved || core == kRegTemporary; }

std::uint8_t CoreByte(int core) {
  return core < 0 ? EMU_System().currentCore : static_cast<std::uint8_t>(core);
}

// Clears the flag while the flush runs, so that the writes it makes do not
// flush again.
struct FlushGuard {
  FlushGuard() { g_regs.flushing = true; }
  ~FlushGuard() { g_regs.flushing = false; }
  FlushGuard(const FlushGuard&) = delete;
  FlushGuard& operator=(const FlushGuard&) = delete;
};

// The hook of the back-end that gathers the writes of a register block;
// wiring like the back-ends themselves, kept by a reset.
EmuRegisterBlockHook g_blockHook = nullptr;

// The writes of one register block, bracketed for the back-end's hook.
class RegisterBlockScope {
 public:
  RegisterBlockScope() {
    if (g_blockHook) g_blockHook(true);
  }
  ~RegisterBlockScope() {
    // Left by an error: what was gathered still goes out, and the error
    // that is on its way stays the one reported.
    if (open_ && g_blockHook) {
      try {
        g_blockHook(false);
      } catch (...) {
      }
    }
  }
  void End() {
    open_ = false;
    if (g_blockHook) g_blockHook(false);
  }
  RegisterBlockScope(const RegisterBlockScope&) = delete;
  RegisterBlockScope& operator=(const RegisterBlockScope&) = delete;

 private:
  bool open_ = true;
};

}  // namespace

void EMU_SetRegisterBlockHook(EmuRegisterBlockHook hook) { g_blockHook = hook; }

std::uint32_t* EMU_RegisterContext(int selector) {
  if (selector == kRegSaved) return g_regs.saved.data();
  if (selector == kRegTemporary) return g_regs.temporary.data();
  return Current();
}

bool EMU_ContextValid(const std::uint32_t* context) { return context[kRegWordValid] != 0; }

void EMU_InvalidateContext(std::uint32_t* context, int status) {
  context[kRegWordValid] = 0;
  context[kRegWordStatusCode] = static_cast<std::uint32_t>(status);
}

std::uint32_t EMU_LastWrittenStatus() { return g_regs.lastWrittenStatus; }
void EMU_NoteLastWrittenStatus(std::uint32_t status) { g_regs.lastWrittenStatus = status; }

void EMU_SetRegisterBlockWritten(bool written) { EMU_RegisterImage().blockWritten = written; }
bool EMU_RegisterBlockWritten() { return EMU_RegisterImage().blockWritten; }

// ---- Fetching ----------------------------------------------------------------------------------------

int EMU_FetchRegisterBlock(int core, std::uint32_t* context, int force) {
  const EmuSystemSettings& s = EMU_System();
  // The context tracking owns the register state while it runs.
  if (EMU_Trace().ctsOwnsRunControl()) return 1;
  int status = 0;
  if (s.runState != 0) {
    status = 6;
  } else if (s.systemState < 5) {
    status = 4;
  }
  if (status != 0) {
    EMU_InvalidateContext(context, status);
    return EMU_ReportError(status);
  }
  if (EMU_ContextValid(context) && !force) return 1;
  if (EMU_Views().holdsRegisters()) return 1;
  EmuMessage* m = EMU_NewRunMessage(30, 0);
  m->bytes[kEmuCore] = CoreByte(core);
  m->SetWord(kEmuParam0, 0);
  m->SetWord(kEmuParam2, kRegBlockBytes);
  status = EMU_SendRunControl(m, EMU_LengthWord(28, 1168), 28, true);
  if (status != 1) {
    EMU_InvalidateContext(context, status);
    return status;
  }
  std::uint32_t block[kRegBlockWords];
  for (int i = 0; i < kRegBlockWords; ++i) block[i] = m->Word(kEmuPayload + 4u * static_cast<unsigned>(i));
  EMU_LoadRegisterContext(context, block);
  // Registers read again: the current task is asked again, and noted in the set.
  EMU_Tasks().invalidateCurrent();
  std::uint32_t task = 0;
  if (EMU_Tasks().readCurrentTask(&task, context)) context[kRegWordOwner] = task;
  EMU_Views().readVmState(context);
  return 1;
}

// ---- Writing ----------------------------------------------------------------------------------------------

int EMU_SendRegisterWrite(int core, int index, std::uint32_t mask, const std::uint32_t* valuePointer) {
  EMU_FlushPendingRegisters();
  std::uint32_t* context = EMU_RegisterContext(core);
  const bool alternate = Alternate(core);
  if (index < 0 || (index > kRegWritableLast && index != kRegNumberPp)) return EMU_ReportError(10);
  const int word = index == kRegNumberPp ? kRegWordPc : index;
  std::uint32_t value = *valuePointer;
  if (mask != 0xFFFFFFFFu) value = (value & mask) | (context[word] & ~mask);

  const EmuSystemSettings& s = EMU_System();
  if (EMU_Trace().ctsOwnsRunControl()) return EMU_ReportError(38);
  if (s.systemState < 5) return EMU_ReportError(4);
  if (s.runState != 0) return EMU_ReportError(6);

  std::uint32_t offset = static_cast<std::uint32_t>(index) * 4;
  if (index == kRegNumberPp) {
    EMU_Views().notePcChanged();
    context[kRegWordPc] = value;
    offset = static_cast<std::uint32_t>(kRegWordPc) * 4;
  } else if (index == 40 || index == 42) {
    Current()[kRegWordValid] = 0;
  } else if (index == 41) {
    EMU_StopEvaluation().hitEntry = nullptr;
    EMU_HardwareStatus().stopAddressValid = false;
    Current()[kRegWordValid] = 0;
  } else {
    context[index] = value;
  }
  if (index == kRegWordStatus && !alternate) g_regs.lastWrittenStatus = value;

  EmuMessage* m = EMU_NewRunMessage(31, 0);
  m->SetWord(kEmuParam0, offset);
  m->SetWord(kEmuParam2, alternate ? 0 : 4);
  m->SetWord(kEmuPayload, value);
  m->SetWord(kEmuPayload + 4, 0);
  if (EMU_ModeFlags() & kInProcessBackEnds) {
    for (int i = 0; i < kRegImageWords; ++i)
      m->SetWord(kWriteImageOffset + 4u * static_cast<unsigned>(i), context[i]);
  }
  return EMU_SendRunControl(m, EMU_LengthWord(alternate ? 144 : 148, 32), 32, true);
}

int EMU_WriteRegister(int core, int index, std::uint32_t mask, std::uint32_t value) {
  const int status = EMU_SendRegisterWrite(core, index, mask, &value);
  EMU_InitCoreSpaces(EMU_RegisterContext(core));
  DIS_InvalidateCache();
  if (status != 1) Current()[kRegWordValid] = 0;
  // Whoever wrote it (a command, a program load), the windows that show
  // registers follow.
  EMU_CoreState().updateFlags |= kUpdRegisters;
  return status;
}

void EMU_SetRegister(int core, int index, std::uint32_t mask, std::uint32_t value) {
  if (EMU_WriteRegister(core, index, mask, value) != 1) EMU_RaiseLastError();
}

int EMU_WriteRegisterBlock(int core, const std::uint32_t* block, int changedOnly) {
  std::uint32_t copy[kRegImageWords];
  std::memcpy(copy, block, sizeof copy);
  RegisterBlockScope scope;
  for (int i = 0; i <= kRegWritableLast; ++i) {
    if (changedOnly && copy[i] == Current()[i]) continue;
    const int status = EMU_SendRegisterWrite(core, i, 0xFFFFFFFFu, &copy[i]);
    if (status != 1) {
      scope.End();
      Current()[kRegWordValid] = 0;
      return status;
    }
  }
  scope.End();
  EMU_InitCoreSpaces(EMU_RegisterContext(core));
  Current()[kRegWordValid] = 0;
  EMU_CoreState().updateFlags |= kUpdRegisters;
  return 1;
}

int EMU_WriteAllRegisters(int core, const std::uint32_t* block) { return EMU_WriteRegisterBlock(core, block, 0); }

int EMU_FlushPendingRegisters() {
  if (g_regs.flushing) return 1;
  FlushGuard guard;
  std::uint32_t* regs = Current();
  // Only registers that were read can be written back: a block that was
  // never fetched would overwrite the target's registers with zeros.
  if (!EMU_ContextValid(regs)) return 1;
  if (!EMU_RegisterBlockWritten()) {
    EMU_SetRegisterBlockWritten(true);
    const int status = EMU_WriteAllRegisters(kRegCurrent, regs);
    if (status != 1) {
      EMU_SetRegisterBlockWritten(false);
      return status;
    }
    // The block written is the cache itself: it still holds the target's
    // registers, so a command that needs them (a run-to, a register write
    // right after a stop) must not find the set unread.
    regs[kRegWordValid] = 1;
    regs[kRegWordStatusCode] = 1;
    return 1;
  }
  if (regs[kRegWordStatus] != g_regs.lastWrittenStatus) {
    const std::uint32_t value = regs[kRegWordStatus];
    return EMU_SendRegisterWrite(kRegCurrent, kRegWordStatus, 0xFFFFFFFFu, &value);
  }
  return 1;
}

// ---- After a stop -------------------------------------------------------------------------------------

int EMU_PrepareCoreAfterStop() {
  const EmuSystemSettings& s = EMU_System();
  std::uint32_t* regs = Current();
  int status;
  if (s.runState != 0) {
    status = 6;
  } else if (s.systemState < 5) {
    status = 4;
  } else {
    const int attempts = (EMU_ModeFlags() & kNoRetryBackEnds) ? 1 : 4;
    status = 0;
    for (int i = 0; i < attempts && status != 1; ++i) {
      EmuMessage* m = EMU_NewRunMessage(29, 0);
      const int header = EMU_FillMessageHeader(m);
      m->SetWord(kEmuParam0, 0);
      m->SetWord(kEmuParam2, 0);
      status = EMU_SendRunControl(m, EMU_LengthWord(40, 512), header, true);
    }
  }
  regs[kRegWordStatusCode] = static_cast<std::uint32_t>(status);
  if (status != 1) regs[kRegWordValid] = 0;
  EMU_InitCoreSpaces(regs);
  return status;
}

int EMU_StartAtAndWait(std::uint32_t address, int noWait) {
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, address);
  const int result = EMU_UpdateBreakpointsInTarget(0);
  if (noWait) return result;
  if (EMU_WaitForStop(10000)) {
    EMU_ReportError(6);
    EMU_RaiseLastError();
  }
  EMU_FetchRegisterBlock(EMU_System().currentCore, Current(), 1);
  return result;
}
