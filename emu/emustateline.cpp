// The debugger's state line: the fields of the status bar (core, state
// text, status letters, debug mode, system state) and the PC field.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/host/state.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emuhooks.h"
#include "emu/emuapuhooks.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "window/winout.h"

namespace {

constexpr int kStateWidth = 24;
constexpr int kApuFieldWidth = 15;
// Indexed by systemState, so the order has to follow the state numbers 0 to 13.
constexpr const char* kSystemLetters[] = {"R ", "SB", "ND", "NS", "RU", "NP", "AI",
                                          "AE", "EI", "EE", "XX", "UP", "US", "PR"};
// Indexed by the low two bits of debugMode; InsideLine tests for index 2, the HLL entry.
constexpr const char* kModeTexts[] = {"ASM ", "MIX ", "HLL "};

// The last PC text with the address it was made for. It saves formatting and the symbol search
// while the address stays the same.
struct LineCache {
  bool valid = false;
  AddressValue address;
  std::string text;
};
LineCache g_line;
void LineReset() { g_line = LineCache{}; }
KvnResetRegistration g_lineReset(LineReset);

// Also cuts: a text longer than width loses its end, so a field never gets wider than declared.
std::string Padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

int CorePopupCallback(int kind) { return EMU_CorePopup(kind, nullptr); }
int TaskPopupCallback(int kind) { return EMU_Tasks().popup(kind); }
constexpr int kTaskFieldWidth = 32;

// In HLL mode with the registers in: the PC lies in a source line but not at
// its start.
bool InsideLine() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  // The context is checked before regs is read, since the PC word means nothing in an invalid
  // context.
  if ((EMU_DeviceState().debugMode & 3) != 2 || !EMU_ContextValid(regs)) return false;
  const AddressValue pc{regs[kRegWordPc], EMU_CoreState().programAccessDefault};
  return EMU_Symbols().insideLine(pc);
}

}  // namespace

// The first condition that holds decides the text, so the order of the tests is the ranking:
// faults and a controller that has not booted come before the system states, and those before
// running and stopped. The attribute pointer may be null.
std::string EMU_StateText(int* attribute) {
  const EmuSystemSettings& s = EMU_System();
  const EmuHardwareStatus& hw = EMU_HardwareStatus();
  const EmuDeviceState& dev = EMU_DeviceState();
  int attr = 0;
  std::string text;
  // A spotMarker of 1 counts as running even while runState is 0.
  const bool running = s.runState != 0 || s.spotMarker == 1;
  if (hw.thermalOverload) {
    attr = 1;
    text = "THERMAL OVERLOAD";
  } else if (!s.controllerBooted) {
    text = "selftest";
  } else if (VM_IsOn()) {
    attr = 1;
    // Room for the 24 characters of the field and a terminator.
    char vm[25];
    VM_StateText(vm);
    text = vm;
  } else if (std::string cts = EMU_Trace().ctsStatusText(); !cts.empty()) {
    // The state reconstructed by context tracking.
    text = std::move(cts);
  } else if (hw.powerReported && !EMU_StateBit(1)) {
    // Reached only if the hardware reports power at all; without that report a cleared state bit 1
    // is ignored.
    text = "POWER DOWN";
  } else if (s.systemState == kSysDown) {
    text = "system down";
  } else if (s.systemState == kSysStandBy) {
    text = "system standby";
  } else if (s.systemState == kSysNoDebug) {
    text = "system nodebug";
  } else if (running) {
    // No trace method records in this build: the running colour of an
    // inactive trace.
    attr = 5;
    // A text from the hardware outranks the sync text. A long one is cut by the padding at the
    // end, closing bracket included.
    if (!hw.stateText.empty()) {
      text = "running (" + hw.stateText + ")";
    } else if (s.runState > 1) {
      // runState 1 is plain running; a value above 1 is shown as waiting.
      text = "waiting for sync";
    } else {
      text = "running";
    }
  } else {
    const StopReason& r = EMU_CoreState().stopReason;
    if (!hw.stateText.empty()) {
      text = hw.stateText;
    } else if (dev.spotted) {
      attr = 2;
      text = "spotted";
    } else if (dev.goingIndicator == 2) {
      text = "stepping";
    } else if (dev.goingIndicator == 1) {
      text = "going";
    } else if (r.text) {
      text = r.text;
    } else if (r.breakpointStop == 2) {
      text = "stopped after breakpoint";
    } else if (r.breakpointStop == 1) {
      text = "stopped at breakpoint";
    } else if (r.accessStop == 2) {
      text = "stopped by inexact r/w";
    } else if (r.accessStop == 1) {
      text = "stopped by r/w break";
    } else if (!dev.ranSinceUp) {
      // Tells a target that has not run since the system came up from one that has stopped.
      text = "system ready";
    } else if (InsideLine()) {
      // Asked last, when no stop reason and no indicator has given a text, so the symbol lookup is
      // skipped in the other cases.
      text = "stopped (inside line)";
    } else {
      text = "stopped";
    }
  }
  if (attribute) *attribute = attr;
  return Padded(text, kStateWidth);
}

// Fields are pushed in display order. Task, APU and core are optional and the six from the state
// text on are pushed on each call, so the result is 6 to 9. Those six use blanks when they have
// nothing to show, which keeps the fields after them in place.
int EMU_StateLineFields(std::vector<EmuStateField>& fields) {
  fields.clear();
  const EmuSystemSettings& s = EMU_System();
  const CoreSelection& cores = EMU_CoreSelection();
  // The current task while an awareness is active; blanks while the
  // registers are not read.
  if (std::string name; EMU_Tasks().stateField(&name)) {
    // The field itself stays, as 32 blanks, so the line does not shift while the registers are
    // unread.
    if (!EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) name.clear();
    fields.push_back({kTaskFieldWidth, 0, &TaskPopupCallback, Padded(name, kTaskFieldWidth)});
  }
  std::string apuText;
  int apuAttribute = 0;
  if (EMU_Apu().stateField(apuText, apuAttribute))
    fields.push_back({kApuFieldWidth, apuAttribute, nullptr, Padded(apuText, kApuFieldWidth)});
  if (cores.multicore) {
    const int core = cores.currentCore;
    // One digit has to do: a core number outside 0 to 9 is shown as 0.
    fields.push_back({1, 0, &CorePopupCallback, std::string(1, static_cast<char>('0' + (core >= 0 && core <= 9 ? core : 0)))});
  }
  int attribute = 0;
  std::string state = EMU_StateText(&attribute);
  fields.push_back({kStateWidth, attribute, nullptr, state});

  // Bit 3 wins over bit 6. Both show the same letter and differ only in the attribute.
  if (EMU_StateBit(3)) {
    fields.push_back({1, 2, nullptr, "M"});
  } else if (EMU_StateBit(6)) {
    fields.push_back({1, 0, nullptr, "M"});
  } else {
    fields.push_back({1, 0, nullptr, " "});
  }
  if (EMU_StopEvaluation().stopRequested) {
    fields.push_back({1, 1, nullptr, "S"});
  } else {
    fields.push_back({1, 0, nullptr, " "});
  }
  // The lock hides a reset, and a reset hides a halt. The halt text belongs to a haltFlag of 0 and
  // waits until the controller has booted.
  if (s.systemLock) {
    fields.push_back({5, 1, nullptr, "lock "});
  } else if (EMU_TargetStatus().resetWord != 0) {
    fields.push_back({5, 1, nullptr, "reset"});
  } else if (s.controllerBooted && EMU_TargetStatus().haltFlag == 0) {
    fields.push_back({5, 1, nullptr, "halt "});
  } else {
    fields.push_back({5, 0, nullptr, "     "});
  }
  const std::uint32_t mode = EMU_DeviceState().debugMode;
  // Bit 2 overrides the low bits, so mode 5 shows FAST. The table has three entries, so the value
  // 3 is limited to 2 and shows HLL.
  fields.push_back({4, 0, &EMU_DebugModePopup, (mode & 4) ? "FAST" : kModeTexts[std::min<std::uint32_t>(mode & 3, 2)]});
  const std::uint8_t sys = s.systemState;
  // A state beyond the table gives two blanks instead of a read past its end.
  fields.push_back({2, 0, nullptr, sys < std::size(kSystemLetters) ? kSystemLetters[sys] : "  "});
  return static_cast<int>(fields.size());
}

int EMU_DebugModePopup(int kind) {
  if (kind == 4) return CBF_Execute("M");
  return 0;
}

// Writes straight to the current output position. With neither a sample nor valid registers it
// writes nothing at all.
void EMU_StateLinePcField() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  EmuCoreState& core = EMU_CoreState();
  // With SNOOP.PC ON the running target's program counter is sampled.
  AddressValue sampled{};
  // The order matters: samplePc is called only while the target runs and the display is switched
  // on. If it does not return 1, the register context is tried instead.
  const bool fromSample = EMU_RunState() != 0 && EMU_Trace().pcDisplay() && EMU_Trace().samplePc(&sampled) == 1;
  if (!fromSample && !EMU_ContextValid(regs)) return;
  const AddressValue address = fromSample ? sampled : AddressValue{regs[kRegWordPc], core.programAccessDefault};
  // The flag in the core state lets other code force a rebuild at an unchanged address;
  // g_line.valid covers a reset of this cache. Both are set again only after the text is complete.
  if (!core.stateLineCacheValid || !g_line.valid || address.offset != g_line.address.offset ||
      address.access != g_line.address.access) {
    char field[64];
    const int n = EMU_FormatAddressField(field, address);
    g_line.text.assign(field, static_cast<std::size_t>(n));
    g_line.text += "  ";
    // In an inlined copy: the inlined function, in the function it is
    // inlined into.
    g_line.text += EMU_Symbols().stateLineSymbol(address);
    g_line.address = address;
    g_line.valid = true;
    core.stateLineCacheValid = true;
  }
  WIN_SetAttribute(0x200D000);
  WIN_PutString(g_line.text.c_str());
  // The task mark and the frame level are fetched on each call and kept out of the cache, because
  // they can change while the address does not.
  if (EMU_Views().taskLoaded()) WIN_PutString(" (task)");
  const std::string level = EMU_Views().frameLevelText();
  if (!level.empty()) WIN_PutString((" (" + level + ")").c_str());
  WIN_SetAttribute(0xD000);
}
