#include "cpu/vmmode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "cpu/niossim.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emudev.h"
#include "emu/emuvm.h"
#include "views/dislist.h"
#include "views/register.h"

namespace {

constexpr int kMaxStops = 32;
constexpr std::size_t kPcAddressWord = 80;
constexpr std::size_t kPcClassWord = 84;
constexpr AccessWord kGenericData = 0x3F100000u;

struct VmModeState {
  bool on = false;
  NiosSimState state;
  std::vector<std::uint32_t> stops;
  bool runFlag = false;
};
VmModeState g;
void VmModeReset() { g = VmModeState{}; }
KvnResetRegistration g_vmModeReset(VmModeReset);

bool Little() { return EMU_IsLittleEndian() != 0; }

std::uint32_t Assemble(const std::uint8_t* b, std::uint32_t size) {
  if (size == 2) return Little() ? LoadU16LE(b) : LoadU16BE(b);
  if (size == 4) return Little() ? LoadU32LE(b) : LoadU32BE(b);
  return b[0];
}

void Layout(std::uint8_t* b, std::uint32_t size, std::uint32_t value) {
  if (size == 2) {
    if (Little()) StoreU16LE(b, static_cast<std::uint16_t>(value));
    else StoreU16BE(b, static_cast<std::uint16_t>(value));
  } else if (size == 4) {
    if (Little()) StoreU32LE(b, value);
    else StoreU32BE(b, value);
  } else {
    b[0] = static_cast<std::uint8_t>(value);
  }
}

void Fail() {
  EMU_ShowLastError();
  g.runFlag = false;
}

void VmLoad(void*, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t,
            std::int32_t* validity) {
  *value = 0;
  *validity = kRegKnown;
  if (size < 1 || size > 8) return;
  std::uint8_t bytes[8] = {};
  AddressValue a{address, kAccessVM};
  if (VM_IsMapped(&a)) {
    EmuMessage* m = VM_ReadToMessage(&a, size, static_cast<int>(size));
    if (EMU_CompleteMessage(m) != 1) return Fail();
    std::memcpy(bytes, m->Payload(), size);
  } else {
    AddressValue t{address, kGenericData};
    EMU_ResolveDataAccess(&t);
    if (EMU_ReadMemoryAt(&t, size, static_cast<int>(size), bytes)) return Fail();
  }
  *value = static_cast<std::int32_t>(Assemble(bytes, size));
}

void VmStore(void*, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t, std::int32_t) {
  if (size < 1 || size > 8) return;
  std::uint8_t bytes[8] = {};
  const std::uint32_t n = (size == 2 || size == 4) ? size : 1;
  Layout(bytes, n, static_cast<std::uint32_t>(value));
  AddressValue a{address, kAccessVM};
  if (VM_IsMapped(&a)) {
    if (EMU_CompleteMessage(VM_WriteFromMessage(&a, n, static_cast<int>(n), bytes)) != 1) Fail();
  } else {
    AddressValue t{address, kGenericData};
    EMU_ResolveDataAccess(&t);
    if (EMU_WriteMemoryAt(&t, n, static_cast<int>(n), bytes)) Fail();
  }
}

// Memory of the target itself (stepping by simulation): no VM: image.
void TargetLoad(void*, std::uint32_t address, std::uint32_t size, std::int32_t* value, std::int32_t,
                std::int32_t* validity) {
  *value = 0;
  *validity = kRegKnown;
  if (size < 1 || size > 8) return;
  std::uint8_t bytes[8] = {};
  AddressValue t{address, kGenericData};
  EMU_ResolveDataAccess(&t);
  if (EMU_ReadMemoryAt(&t, size, static_cast<int>(size), bytes)) return;
  *value = static_cast<std::int32_t>(Assemble(bytes, size));
}

void TargetStore(void*, std::uint32_t address, std::uint32_t size, std::int32_t value, std::int32_t, std::int32_t) {
  if (size < 1 || size > 8) return;
  std::uint8_t bytes[8] = {};
  const std::uint32_t n = (size == 2 || size == 4) ? size : 1;
  Layout(bytes, n, static_cast<std::uint32_t>(value));
  AddressValue t{address, kGenericData};
  EMU_ResolveDataAccess(&t);
  if (EMU_WriteMemoryAt(&t, n, static_cast<int>(n), bytes)) Fail();
}

int CmdState(std::uintptr_t) { return 1; }
int CmdOn(std::uintptr_t) {
  CBF_EndOfArgs();
  VM_On();
  return 1;
}
int CmdOff(std::uintptr_t) {
  CBF_EndOfArgs();
  VM_Off();
  return 1;
}

}  // namespace

CommandEntry VM_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:vm."},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 0, &CmdOn, "emu:vm.on"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOff, "emu:vm.off"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool VM_IsOn() { return g.on; }
bool VM_RunFlag() { return g.runFlag; }

void VM_On() {
  if (g.on) return;
  DIS_ClearLocationHistory();
  VM_Free();
  EmuRegisterImage& image = EMU_RegisterImage();
  NIOSSIM_InitState(g.state, image.regs, nullptr);
  g.state.load = &VmLoad;
  g.state.store = &VmStore;
  NIOSSIM_SnapshotRegisters(g.state, -1, 0);
  VM_LoadRegisters();
  g.on = true;
  REG_SetFrameLevel(kRegLevelVm);  // the register views show "VM", no task
  VM_PublishRegisters();
  EMU_CoreState().updateFlags |= kUpdRegisters;
}

void VM_Off() {
  if (!g.on) return;
  DIS_ClearLocationHistory();
  g.on = false;
  REG_SetFrameLevel(0);
  VM_WriteBackRegisters();
  EMU_CoreState().updateFlags |= kUpdRegisters;
}

void VM_Reset() {
  if (g.on) REG_SetFrameLevel(0);
  g.on = false;
}

void VM_LoadRegisters() {
  const EmuRegisterImage& image = EMU_RegisterImage();
  std::memcpy(g.state.registers, image.regs, sizeof g.state.registers);
  std::memcpy(g.state.validity, image.validity, sizeof g.state.validity);
  NIOSSIM_AfterStateLoad(g.state);
}

void VM_PublishRegisters() {
  NIOSSIM_BeforeStateSave(g.state);
  EmuRegisterImage& image = EMU_RegisterImage();
  std::memcpy(image.regs, g.state.registers, sizeof image.regs);
  std::memcpy(image.validity, g.state.validity, sizeof image.validity);
  image.changed = true;
  EMU_InitCoreSpaces(image.regs);
  image.regs[kPcClassWord] = kAccessVM;  // code views follow the VM: image
}

void VM_RegistersChanged() {
  VM_LoadRegisters();
  VM_PublishRegisters();
}

int VM_WriteBackRegisters() {
  if (EMU_WriteAllRegisters(kRegCurrent, EMU_RegisterImage().regs) != 1) {
    EMU_ShowLastError();
    return 1;
  }
  return 0;
}

int VM_Step() {
  g.state.snapshot = 0;
  NIOSSIM_AfterStateLoad(g.state);
  const EmuRegisterImage& image = EMU_RegisterImage();
  AddressValue pc{image.regs[kPcAddressWord], image.regs[kPcClassWord]};
  // One instruction word: reading further could run into an unmapped page.
  if (!VM_IsMapped(&pc)) return 0;
  pc.access = kAccessVM;
  EmuMessage* m = VM_ReadToMessage(&pc, 4, 1);
  if (EMU_CompleteMessage(m) != 1) {
    Fail();
    return 0;
  }
  std::uint8_t word[4];
  std::memcpy(word, m->Payload(), 4);
  g.state.expectedLoadAddress = 0;
  g.state.expectedStoreAddress = 0;
  g.state.storeDataFlag = 0;
  NIOSSIM_StepInstruction(pc.offset, word, g.state);
  // A break instruction ends the run on itself.
  const std::uint32_t w = Assemble(word, 4);
  if ((w & 0x3F) == 0x3A && ((w >> 11) & 0x3F) == 0x34) g.runFlag = false;
  VM_PublishRegisters();
  return 1;
}

int VM_StepOnce() {
  EMU_MarkRunning();
  DIS_ClearLocationHistory();
  g.runFlag = true;
  return VM_Step();
}

int VM_GoUntil(const std::uint32_t* addresses, int count) {
  if (count > kMaxStops || count < 0) return 0;
  g.stops.assign(addresses, addresses + count);
  EMU_MarkRunning();
  DIS_ClearLocationHistory();
  g.runFlag = true;
  for (;;) {
    if (!VM_Step()) {
      // Nothing can run where the image holds no code: stop instead of
      // waiting for a break that only the user can give.
      if (g.runFlag) WIN_StateMessage("VM: no code at the PC");
      g.runFlag = false;
      return 1;
    }
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      g.runFlag = false;
      return 1;
    }
    const std::uint32_t pc = EMU_RegisterImage().regs[kPcAddressWord];
    if (!g.stops.empty() && std::find(g.stops.begin(), g.stops.end(), pc) != g.stops.end()) return 1;
    if (!g.runFlag) return 1;
  }
}

void VM_StateText(char* buffer) {
  std::memset(buffer, ' ', 24);
  buffer[0] = 'V';
  buffer[1] = 'M';
  buffer[24] = '\0';
}

int VM_SimulateOnTarget(std::uint32_t address, const std::uint8_t* bytes) {
  EMU_ReadRegisters();
  NiosSimState local;
  NIOSSIM_InitState(local, EMU_RegisterImage().regs, nullptr);
  local.load = &TargetLoad;
  local.store = &TargetStore;
  g.runFlag = true;
  NIOSSIM_AfterStateLoad(local);
  if (NIOSSIM_StepInstruction(address, bytes, local) == 1) return 0;
  NIOSSIM_BeforeStateSave(local);
  std::uint32_t block[kEmuRegisterCount];
  std::memcpy(block, local.registers, sizeof block);
  EMU_InitCoreSpaces(block);
  if (EMU_WriteRegisterBlock(kRegCurrent, block, 1) != 1) {
    EMU_ShowLastError();
    return 0;
  }
  EMU_ReadRegisters();
  DIS_RecordLocation();
  return 1;
}
