// CPU and system script functions of the debugger and its help filter.
#include "emu/emusysfunc.h"

#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "cpu/mmu.h"
#include "emu/emubpnios.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"

namespace {

// Answers script functions about the processor, the back-end, the attached hardware and addresses.
// A handler gets a result slot and an argument array and writes one result. Back-end questions
// test the mode flags at the moment of the call, while hardware questions read the facts record in
// g_sys, which callers fill through EMU_HardwareFacts. Address functions read their argument with
// ArgAddress, narrow it with ToValue and pass it to a hook before using it. The help filter is a
// stored text, empty until EMU_SetHelpFilter has run.
struct SysFuncState {
  EmuHardwareFacts facts;
  std::string helpFilter;
};
SysFuncState g_sys;
// Assigning a fresh object restores the member defaults, some of which are not zero
// (interfaceModel -1, qevVersion 3), so clearing the bytes would not be equivalent.
void SysFuncReset() { g_sys = SysFuncState{}; }
KvnResetRegistration g_sysFuncReset(SysFuncReset);

constexpr std::uint32_t kAddressType = 32;

std::uint32_t Flags() { return EMU_ModeFlags(); }
bool Any(std::uint32_t bits) { return (Flags() & bits) != 0; }

void Bool(void* result, bool value) { ZevResultBool(result, value); }

ParAddress ArgAddress(const void* const* args) {
  ParAddress a;
  PAR_ReadAdr(args[0], a);
  return a;
}

// Only the low 32 bits of the offset survive: 0x100000010 would arrive as 0x10.
AddressValue ToValue(const ParAddress& a) { return AddressValue{static_cast<std::uint32_t>(a.offset), a.access}; }

void ResultAddress(void* result, const AddressValue& a) {
  ParAddress out;
  out.type = kAddressType;
  out.offset = a.offset;
  out.access = a.access;
  PAR_WriteAdr(result, out);
}

// The address-returning functions call the hooks of this build on their
// argument and at their end.
void ReturnAddress(void* result, AddressValue a) {
  ResultAddress(result, a);
  EMU_NoOpResultHook();
}

enum class Variant { Hardware, Gdb, Simulator, Undefined };

// The first match wins, so the order of the tests matters. Bit 0x40 overrides everything, then one
// hardware bit is enough, then GDB counts only without 0x20000. The simulator is recognised by the
// absence of the listed bits, not by its own flag: flags 0 give Simulator, while 0x20000 alone
// falls through to Undefined.
Variant BuildVariant() {
  const std::uint32_t f = Flags();
  if (f & 0x40) return Variant::Undefined;
  if (f & 0x808120u) return Variant::Hardware;
  if ((f & kEmuModeGdb) && !(f & 0x20000u)) return Variant::Gdb;
  if (!(f & (0x808120u | 0x20000u | kEmuModeGdb | 0x8000000u | 0x6u | 0x4000000u))) return Variant::Simulator;
  return Variant::Undefined;
}

}  // namespace

// The reference is to the live record, so fields can be filled in place. A reset puts the defaults
// back under the same reference.
EmuHardwareFacts& EMU_HardwareFacts() { return g_sys.facts; }

const char* EMU_BuildVariantShort() {
  switch (BuildVariant()) {
    case Variant::Hardware: return "niosicd";
    case Variant::Gdb: return "niosgdb";
    case Variant::Simulator: return "niossim";
    default: return "UNDEF";
  }
}

const char* EMU_BuildVariantLong() {
  switch (BuildVariant()) {
    case Variant::Hardware: return "NIOSICD";
    case Variant::Gdb: return "NIOSGDB";
    case Variant::Simulator: return "NIOSSIM";
    default: return "UNDEF";
  }
}

// Replaces the stored word rather than adding to it, so repeated calls are harmless. The word is a
// snapshot: after a change of the mode flags this must run again.
void EMU_SetHelpFilter() {
  // No trace probe, integrator or preprocessor with a filter word of its own
  // is attached in this build: the list holds the build variant.
  g_sys.helpFilter = EMU_BuildVariantLong();
}

const std::string& EMU_HelpFilter() { return g_sys.helpFilter; }

// Sends message 24 and prints the reply bytes as two digits each, so 4A 07 00 becomes "4A07". A
// failed exchange gives an empty text and reports no error.
std::string EMU_ReadQornId() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(24);
  std::string text;
  if (EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16) != 1) return text;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t b = m->Payload()[i];
    // The first zero byte ends the identification; without one, all 16 bytes are used and the text
    // has 32 digits.
    if (b == 0) break;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

// ---- Handlers ------------------------------------------------------------------------------------

void EMU_FnCpuFamily(void* result, const void* const*) { ZevResultText(result, "NIOS"); }
void EMU_FnCpuHelp(void* result, const void* const*) { ZevResultText(result, EMU_BuildVariantShort()); }
void EMU_FnCpuDerivate(void* result, const void* const*) { ZevResultText(result, "NIOS2"); }
void EMU_FnEmptyText(void* result, const void* const*) { ZevResultText(result, ""); }

void EMU_FnDebugMode(void* result, const void* const*) {
  static constexpr const char* kModes[] = {"ASM", "MIX", "HLL"};
  // Two bits leave four values but only three names, so 3 gives an empty text instead of reading
  // past the table.
  const std::uint32_t mode = EMU_DeviceState().debugMode & 3;
  ZevResultText(result, mode < 3 ? kModes[mode] : "");
}

void EMU_FnBigEndian(void* result, const void* const*) { Bool(result, EMU_IsLittleEndian() == 0); }
void EMU_FnLittleEndian(void* result, const void* const*) { Bool(result, EMU_IsLittleEndian() != 0); }
void EMU_FnImaskAsm(void* result, const void* const*) { Bool(result, EMU_Setup().imaskAsm != 0); }
void EMU_FnImaskHll(void* result, const void* const*) { Bool(result, EMU_Setup().imaskHll != 0); }
void EMU_FnIce(void* result, const void* const*) { Bool(result, Any(0x400)); }
// The second mask is the one EMU_FnVendrimast tests, so whenever that function is true this one is
// too.
void EMU_FnDebugInterface(void* result, const void* const*) { Bool(result, Any(0x81180u) || Any(0x800020u)); }
void EMU_FnVendrimast(void* result, const void* const*) { Bool(result, Any(0x800020u)); }
void EMU_FnQorn(void* result, const void* const*) { Bool(result, Any(0x40)); }
void EMU_FnZov(void* result, const void* const*) { Bool(result, Any(0x2)); }
void EMU_FnMonitor(void* result, const void* const*) { Bool(result, Any(0x6)); }
void EMU_FnSimulator(void* result, const void* const*) { Bool(result, Any(kEmuModeSimulator)); }
void EMU_FnDas(void* result, const void* const*) { Bool(result, Any(0x80000u)); }
void EMU_FnGdb(void* result, const void* const*) { Bool(result, Any(kEmuModeGdb)); }
void EMU_FnQnx(void* result, const void* const*) { Bool(result, Any(0x8000000u)); }
void EMU_FnGdi(void* result, const void* const*) { Bool(result, Any(0x1000000u)); }
void EMU_FnHost(void* result, const void* const*) { Bool(result, Any(0x4000000u)); }
void EMU_FnOmbrelquin(void* result, const void* const*) { Bool(result, Any(0x8000)); }
void EMU_FnFalse(void* result, const void* const*) { Bool(result, false); }

void EMU_FnSharnvale(void* result, const void* const*) {
  // Only the low 16 bits count: 0x10070 is reduced to 0x70, which is 112 and inside the range.
  const std::uint32_t id = g_sys.facts.headId & 0xFFFF;
  Bool(result, id >= 112 && id <= 115);
}

void EMU_FnHeadId(void* result, const void* const*) { ZevResult64(result, g_sys.facts.headId & 0xFFFF); }
void EMU_FnCableId(void* result, const void* const*) { ZevResult64(result, g_sys.facts.cableId); }
void EMU_FnCableVersion(void* result, const void* const*) { ZevResult64(result, g_sys.facts.cableVersion); }
void EMU_FnQevVersion(void* result, const void* const*) { ZevResult64(result, g_sys.facts.qevVersion); }

void EMU_FnQornId(void* result, const void* const*) {
  // While CBF_Executing is false the answer is an empty text and no message goes to the device.
  ZevResultText(result, CBF_Executing() ? EMU_ReadQornId() : std::string());
}

void EMU_FnTrackRecord(void* result, const void* const*) {
  // A negative record number keeps its bit pattern: -1 is passed on as 64 one bits.
  ZevResult64(result, static_cast<std::uint64_t>(g_sys.facts.trackRecord));
}
void EMU_FnTrackString(void* result, const void* const*) { ZevResultText(result, g_sys.facts.trackString); }

void EMU_FnAddressOffset(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  ZevResult64(result, a.offset);
}

void EMU_FnAddressSpace(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  // The space id sits in bits 16 to 19 of the access word, so access 0x50000 gives 5.
  ZevResult64(result, (a.access >> 16) & 0xF);
}

void EMU_FnAddressProgram(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  Bool(result, (a.access & kAccessProgram) != 0);
}

void EMU_FnAddressData(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  Bool(result, (a.access & kAccessData) != 0);
}

void EMU_FnMmuPhysical(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  AddressValue out;
  std::uint32_t count = 0;
  // The translation follows the MMU option in force at the call. The count is only there because
  // the call delivers one; the result is the address in out.
  MMU_TranslateLogical(&a, &out, &count, nullptr, MMU_State().option);
  ReturnAddress(result, out);
}

void EMU_FnMmuLogical(void* result, const void* const* args) {
  AddressValue a = ToValue(ArgAddress(args));
  EMU_NoOp(&a);
  // Without MMU task tables the space id stays as given.
  ReturnAddress(result, a);
}

void EMU_FnSelectionAddress(void* result, const void* const*) { ReturnAddress(result, EMU_Selection().address); }

void EMU_FnTrackAddressProg(void* result, const void* const*) {
  ReturnAddress(result, EMU_CoreState().trackProgram.address);
}

void EMU_FnTrackAddressData(void* result, const void* const*) {
  ReturnAddress(result, EMU_CoreState().trackData.address);
}

// Goes straight to ResultAddress, so the result hook that ReturnAddress calls is not run here.
void EMU_FnErrorAddress(void* result, const void* const*) { ResultAddress(result, EMU_FailingAddress()); }

// The simulator keeps the address of its last comparator hit (0 before
// the first); the function gives it without an access class.
void EMU_TriggerOffsetFunction(void* result, const void* const*) {
  ResultAddress(result, AddressValue{EMU_TriggerOffset().offset, 0});
}
