// The NIOS II hardware layer (minimal for now: see emu/emunios.h).
#include "emu/emunios.h"
#include "emu/emuhooks.h"

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/emubox.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"

namespace {

struct NiosState {
  std::uint32_t successor = 0;
};
NiosState g_nios;
void NiosReset() { g_nios = NiosState{}; }
KvnResetRegistration g_niosReset(NiosReset);

bool GdbInUse() {
  return (EMU_ModeFlags() & kEmuModeGdb) || EMU_StateBit(3);
}

std::uint32_t Reg(unsigned index) { return EMU_RegisterImage().regs[index & 31]; }

bool BranchTaken(std::uint32_t instruction) {
  const std::uint32_t a = Reg(instruction >> 27);
  const std::uint32_t b = Reg(instruction >> 22);
  const auto sa = static_cast<std::int32_t>(a);
  const auto sb = static_cast<std::int32_t>(b);
  switch ((instruction >> 3) & 7) {
    case 0: return true;      // br
    case 1: return sa >= sb;  // bge
    case 2: return sa < sb;   // blt
    case 3: return a != b;    // bne
    case 4: return a == b;    // beq
    case 5: return a >= b;    // bgeu
    case 6: return a < b;     // bltu
    default: return false;
  }
}

}  // namespace

std::uint32_t EMU_NiosSuccessor(std::uint32_t pc, std::uint32_t instruction) {
  std::uint8_t bytes[4];
  StoreU32LE(bytes, instruction);
  const AddressValue at{pc, EMU_CoreState().programAccessDefault};
  const DecodedInstruction* d = DIS_CacheLookup(at, bytes, kDisRequestNoText);
  if (!d) return pc + 4;
  const std::uint32_t flags = d->flags;
  if (!(flags & (kDisFlagJump | kDisFlagBranch | kDisFlagIndirect | kDisFlagCondIndirect))) return pc + 4;
  if (flags & kDisFlagBranch) return BranchTaken(instruction) ? d->target : pc + 4;
  if (flags & (kDisFlagIndirect | kDisFlagCondIndirect)) {
    if ((instruction & 0x3F) != 0x3A) return pc + 4;
    switch ((instruction >> 11) & 0x3F) {
      case 0x0D:  // jmp
      case 0x1D:  // callr
        return Reg(instruction >> 27);
      case 0x05:  // ret
        return Reg(31);
      case 0x01:  // eret
        return Reg(29);
      default:
        return pc + 4;
    }
  }
  return d->target;
}

int EMU_StepNios(std::uint32_t stepWord) {
  const std::uint32_t pc = EMU_RegisterImage().regs[kRegWordPc];
  g_nios.successor = pc + 4;
  const bool recorded = EMU_Trace().recording() && !(stepWord & 0x10000);
  if (GdbInUse() || recorded) {
    std::uint8_t bytes[4];
    const AddressValue at{pc, EMU_CoreState().programAccessDefault};
    if (EMU_ReadMemory(&at, bytes, 4) != 1) EMU_RaiseLastError();
    // The step recorder keeps the instruction with the step.
    if (recorded) EMU_Trace().noteInstruction(bytes, 4);
    const std::uint32_t word = EMU_IsLittleEndian() ? LoadU32LE(bytes) : LoadU32BE(bytes);
    if (GdbInUse()) g_nios.successor = EMU_NiosSuccessor(pc, word);
  }
  // The on-chip comparators stay out of the step.
  EMU_RefreshOnchipPlan(1);
  return EMU_StartTarget(stepWord);
}

std::uint32_t EMU_StepSuccessor() { return g_nios.successor; }

int EMU_EvaluateStopReason() {
  std::uint32_t* regs = EMU_RegisterImage().regs;
  EmuBreakState& b = EMU_BreakState();
  if (b.interruptsMasked && !(regs[kRegWordStatus] & 1)) {
    // The interrupts were masked for the start only.
    regs[kRegWordStatus] |= 1;
  }
  b.interruptsMasked = false;
  EMU_RefreshOnchipPlan(1);
  AddressValue access;
  const std::uint32_t dataHit = EMU_TakeSimulatorDataHit(&access);
  if (EMU_FindHitAtPc(0, 0)) return 1;
  // A read or write that a data breakpoint watches stopped the simulator.
  return dataHit ? EMU_FindDataHit(access.offset, dataHit) : 0;
}

std::uint32_t EMU_BuildTraceControlWord() {
  // Bits 3 and 4 always; the SYStem options SYNC (bits 7-8), BTM (bit 9) and
  // DTM (bits 10-12).  Bits 5 and 2 follow the on-chip and analyzer trace
  // methods, of which this build has none: both stay clear.
  const EmuSystemConfig& c = EMU_SystemConfig();
  std::uint32_t word = 0x18;
  word |= static_cast<std::uint32_t>(c.sync & 3) << 7;
  if (c.btm) word |= 0x200;
  word |= static_cast<std::uint32_t>(c.dtm & 7) << 10;
  return word;
}

const char* EMU_GetFirmwareFileName() { return "fccnios.kvn"; }
const char* EMU_GetSecondSystemFileName() { return "undef.kvn"; }

void EMU_ResetHardwareLayer() {
  EmuSystemSettings& s = EMU_System();
  s.runState = 0;
  s.spotMarker = 0;
  s.spotDeadline = 0;
  EMU_BreakState() = EmuBreakState{};
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 1);
  g_nios = NiosState{};
  EMU_ReadModuleInventory();
  EMU_Trace().modulesRead();
}

namespace {

// The versions that the system files must have for this program.
struct SystemFileVersion {
  const char* prefix;
  std::uint32_t version;
};
// The module type of the newer debug interface: its system files carry the
// interface marker.
constexpr std::uint8_t kModuleVendrimast2 = 0x27;

constexpr SystemFileVersion kSystemFileVersions[] = {
    {"fccarm.", 2}, {"fccqdsp.", 1}, {"fccnios.", 1}, {"fcctc1a.", 1}, {"fccppc55.", 0}};

// Shows a dialog through the command processor (the text holds no quotes).
void SystemFileDialog(const std::string& text) { CBF_Execute(("DIALOG.OK \"" + text + "\"").c_str()); }

}  // namespace

int EMU_CheckSystemFileHeader(BufferedFile* file) {
  const std::uint32_t position = FILE_Tell(file);
  std::uint8_t header[112] = {};
  const long n = FILE_Read(file, header, sizeof header);
  int result = 0;
  const char* baseName = FILE_GetBaseName(file);
  const std::string base = baseName ? baseName : "";
  if (n != static_cast<long>(sizeof header) || std::memcmp(header, "korvane", 7) != 0 ||
      (header[57] > 5 && std::strncmp(reinterpret_cast<const char*>(header + 32), base.c_str(), 16) != 0)) {
    result = -1;
    SystemFileDialog("Korvane system file " + base + " is corrupt.");
  } else {
    const bool marker = std::memcmp(header + 104, "EmuVOJ", 7) == 0;
    if (EMU_ModuleTypeAt(0) == kModuleVendrimast2 && (EMU_ConfiguredUseMask() & 1) && !marker) {
      FILE_SetPosition(file, static_cast<std::int32_t>(position));
      SystemFileDialog(
          "This software is not yet suitable for Vendrimast-II. Check if your debug cable or Nexus adapter is "
          "plugged correctly. Please contact support for updates.");
      return -2;
    }
    if (base == "fccs10a.kvn" && !marker) {
      FILE_SetPosition(file, static_cast<std::int32_t>(position));
      WIN_Error("!!This sofware version does not support Super10. Contact support for updates.");
    }
    for (const SystemFileVersion& v : kSystemFileVersions) {
      if (base.compare(0, std::strlen(v.prefix), v.prefix) != 0) continue;
      if (LoadU32LE(header + 48) != v.version) {
        result = -3;
        SystemFileDialog("Version of file " + base + " does not match program version. Make sure that new " + base +
                         " is in Korvane system directory.");
      }
    }
  }
  FILE_SetPosition(file, static_cast<std::int32_t>(position));
  return result;
}
