// The services that run control and memory access call in the layers above
// them: the register and list views, the access sequences and the access
// log, the trace methods and context tracking, the history lists of the
// tools and flash programming.
//
// Each owner fills its record at start-up (VIEWS_RegisterDevice,
// TRACE_RegisterDevice, FLASH_RegisterDevice) and registers it here, as the
// back ends of the message layer do; the tools register theirs with
// TOOLS_RegisterDevice.  Every entry starts as a service that
// does nothing (or answers "none"), so run control works without the layer
// above; a registration replaces the whole record and outlives resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct AddressValue;
struct BreakpointDataCondition;
struct EmuMessage;
struct IntercomPeer;
struct TlbView;

// ---- Views ------------------------------------------------------------------------------------
// The access-log kinds of accessBegin.
inline constexpr int kEmuLogRead = 0;
inline constexpr int kEmuLogWrite = 1;
// The events of eventLog.
inline constexpr int kEmuEventAtRest = 1, kEmuEventStarted = 3, kEmuEventStopping = 4;

struct EmuViewHooks {
  // The register view: edited registers go to the target, its windows are
  // redrawn, its log notes a stop; its settings are reset; the register
  // set of a spotted stop is saved and restored.
  void (*flushRegisters)() = [] {};
  void (*refreshRegisterWindows)() = [] {};
  void (*logAfterStop)() = [] {};
  void (*resetRegisterSettings)() = [] {};
  void (*saveRegisterSet)() = [] {};
  void (*restoreRegisterSet)() = [] {};
  // The register view holds registers of its own (true: reads are served
  // from them); the PC changed.
  bool (*holdsRegisters)() = [] { return false; };
  void (*notePcChanged)() = [] {};
  // The frame level of the state line ("" at the top frame) and the loaded
  // task (0 none).
  std::string (*frameLevelText)() = [] { return std::string(); };
  int (*taskLoaded)() = [] { return 0; };

  // The access sequences of the memory views: each answers 1 when a
  // sequence ran (or, for the accesses, a message, null when none is
  // defined).
  int (*runPrologSequence)() = [] { return 0; };
  int (*runEpilogSequence)() = [] { return 0; };
  int (*runStartupSequence)() = [] { return 0; };
  int (*runSoftPrologue)() = [] { return 0; };
  int (*runSoftEpilogue)() = [] { return 0; };
  void (*runTimerSequence)() = [] {};
  int (*epilogRunsInHardware)() = [] { return 0; };
  // A RunTime window is open: the run-time counter is polled.
  int (*runTimeWindowOpen)() = [] { return 0; };
  void (*reenableSequences)() = [] {};
  void (*disableUserAccess)() = [] {};
  void (*trackWrittenSequenceData)(const AddressValue* address, std::uint32_t count, const std::uint8_t* data) =
      [](const AddressValue*, std::uint32_t, const std::uint8_t*) {};
  EmuMessage* (*userRead)(const AddressValue* address, std::uint32_t count, int width, std::uint8_t* destination) =
      [](const AddressValue*, std::uint32_t, int, std::uint8_t*) -> EmuMessage* { return nullptr; };
  EmuMessage* (*userWrite)(const AddressValue* address, std::uint32_t count, int width, const std::uint8_t* source) =
      [](const AddressValue*, std::uint32_t, int, const std::uint8_t*) -> EmuMessage* { return nullptr; };

  // The access log: an access begins (kind kEmuLogRead, kEmuLogWrite), its
  // data, an error of the target.
  void (*accessBegin)(const AddressValue* address, std::uint32_t length, int width, int kind) =
      [](const AddressValue*, std::uint32_t, int, int) {};
  void (*accessData)(const std::uint8_t* data, std::uint32_t length) = [](const std::uint8_t*, std::uint32_t) {};
  void (*logError)(int code, const char* text) = [](int, const char*) {};

  // The list views follow the PC, and forget the locations they followed.
  void (*noteNewLocation)() = [] {};
  void (*clearLocationHistory)() = [] {};
  // The list views note the current location in their history (VM mode).
  void (*recordLocation)() = [] {};
  // The frame level the register views show (kEmuRegisterLevelVm: the
  // registers of VM mode, no task).
  void (*setRegisterFrameLevel)(int level) = [](int) {};
  // The dump windows release their items (the device exits).
  void (*releaseDumpItems)() = [] {};
  // The peripheral view loads its default file again.
  void (*reloadPeripherals)() = [] {};
  // The variable views: the log of watched variables (kEmuEvent...), and
  // the unwinding of frames for the steppers (see VAR_UnwindFrame).
  void (*eventLog)(int kind) = [](int) {};
  int (*unwindFrame)(std::uint32_t* returnAddress, std::uint32_t* frameIdentity) =
      [](std::uint32_t*, std::uint32_t*) { return 0; };
  int (*unwindToLevel)(int levels, const std::uint32_t* address, std::uint32_t* returnAddress) =
      [](int, const std::uint32_t*, std::uint32_t*) { return 0; };
  // The Java virtual machine's registers of a register set just read.
  void (*readVmState)(std::uint32_t* context) = [](std::uint32_t*) {};
  // The Java stepping: whether the awareness is on, whether the current
  // frame is inside the virtual machine, and the run-control operation
  // (kEmuJava...; levels for Go.Up) done on the Java program instead of
  // the native code.  javaStep answers run control's result of the run.
  bool (*javaAwarenessOn)() = [] { return false; };
  bool (*javaFrameInVm)() = [] { return false; };
  int (*javaStep)(int operation, int levels) = [](int, int) { return 0; };
  // A program breakpoint at the VM IP of the current frame.
  bool (*javaBreakpointAtIp)() = [] { return false; };
};
// The operations of javaStep.
inline constexpr int kEmuJavaStepBytecode = 0, kEmuJavaStepOverBytecode = 1, kEmuJavaStepLine = 2,
                     kEmuJavaStepOverLine = 3, kEmuJavaGoReturn = 4, kEmuJavaGoUp = 5;
void EMU_RegisterViewHooks(const EmuViewHooks& hooks);
inline constexpr int kEmuRegisterLevelVm = -1;
const EmuViewHooks& EMU_Views();

// ---- Trace ------------------------------------------------------------------------------------
struct EmuTraceHooks {
  // The trace methods learn of a start and a stop, are checked while the
  // program idles, are cleared when the system comes up and reset with it.
  void (*notifyStart)() = [] {};
  void (*notifyStop)() = [] {};
  void (*periodicCheck)() = [] {};
  void (*clearAll)() = [] {};
  void (*updateMethodList)() = [] {};
  void (*resetAll)() = [] {};
  // The settings of the trace modules that a RESet restores.
  void (*resetSettings)() = [] {};
  // The step recorder: a step starts, the simulator executed an
  // instruction, an HLL step ran.
  void (*recordStep)(std::uint32_t mode) = [](std::uint32_t) {};
  bool (*recording)() = [] { return false; };
  void (*noteInstruction)(const std::uint8_t* bytes, std::uint32_t length) = [](const std::uint8_t*, std::uint32_t) {};
  void (*recordHllStep)(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace) =
      [](const AddressValue&, std::uint32_t, const std::uint8_t*, bool) {};
  // The snooper shows the sampled PC while the target runs (1 from
  // samplePc when it has one).
  bool (*pcDisplay)() = [] { return false; };
  int (*samplePc)(AddressValue* address) = [](AddressValue*) { return 0; };
  // A bookmark of the trace list by name (1 when found).
  int (*findBookmark)(const char* name, AddressValue* address) = [](const char*, AddressValue*) { return 0; };
  // The analyzer's trigger program follows the breakpoints; an image for
  // the analyzer was loaded.
  void (*rebuildTriggerProgram)() = [] {};
  void (*loadAnalyzerImage)(const std::uint8_t* data, std::size_t length) = [](const std::uint8_t*, std::size_t) {};
  // The module list of the debug box was read: the analyzer detection runs;
  // the hardware list shows the analyzer's lines after its module line.
  void (*modulesRead)() = [] {};
  void (*analyzerListLines)() = [] {};

  // Context tracking: while it owns run control, runs and steps go through
  // it and memory is read from its reconstruction (null: read the target, at
  // the address as the hook may have changed it).
  bool (*ctsOwnsRunControl)() = [] { return false; };
  bool (*ctsBusy)() = [] { return false; };
  EmuMessage* (*ctsReadMemory)(AddressValue* address, std::uint32_t count, int width) =
      [](AddressValue*, std::uint32_t, int) -> EmuMessage* { return nullptr; };
  int (*ctsGo)(bool highLevel) = [](bool) { return 0; };
  int (*ctsStepSingle)(bool highLevel, bool byteCode) = [](bool, bool) { return 0; };
  int (*ctsBackStep)(bool highLevel, bool byteCode) = [](bool, bool) { return 0; };
  int (*ctsBackStepOver)(bool highLevel) = [](bool) { return 0; };
  int (*ctsGoUntilRanges)(bool back, const AddressValue* begins, const AddressValue* ends,
                          const BreakpointDataCondition* condition, std::uint32_t flags, int n) =
      [](bool, const AddressValue*, const AddressValue*, const BreakpointDataCondition*, std::uint32_t, int) {
        return 0;
      };
  int (*ctsGoTillWarning)(bool back) = [](bool) { return 0; };
  int (*ctsGoTillViolation)(bool back) = [](bool) { return 0; };
  void (*ctsInvalidate)() = [] {};
  // The state field of the status line while CTS results are valid (empty:
  // the target's state is shown).
  std::string (*ctsStatusText)() = [] { return std::string(); };
  // An entry of a TLB view from the reconstruction while it owns the state:
  // 1, or the status it reported.
  int (*ctsFillTlbEntry)(TlbView& view, int index) = [](TlbView&, int) { return 10; };

  // The analyzer follows run control: a Go is about to start the target
  // (its start word; run control then switches the trace-enable control),
  // the target stopped, and the status poll hands over the analyzer's state
  // code (bits 0-3 of the trace-hardware state).
  void (*analyzerStart)(std::uint32_t startWord) = [](std::uint32_t) {};
  void (*analyzerStop)() = [] {};
  void (*analyzerStatus)(int code) = [](int) {};
  // The Jaxtel probe's state code of the status poll (bits 4-5 of the
  // trace-hardware state, or its own entry of the tagged form).
  void (*jaxtelStatus)(int code) = [](int) {};
};
void EMU_RegisterTraceHooks(const EmuTraceHooks& hooks);
const EmuTraceHooks& EMU_Trace();

// ---- Tools ------------------------------------------------------------------------------------
// The history lists of the dialogs' address fields.
inline constexpr int kEmuHistoryHll = 0, kEmuHistoryAddress = 1, kEmuHistoryRange = 2;

struct EmuToolHooks {
  // A text enters a history list (length -1: up to its end); the entries of
  // a list, newest first, separated by 0x01 (0 when it is empty).
  void (*addHistory)(int list, const char* text, int length) = [](int, const char*, int) {};
  int (*historyText)(int list, std::string& out) = [](int, std::string&) { return 0; };
  // The event counter: reset with the system, told before the target starts.
  void (*counterReset)() = [] {};
  void (*counterGo)() = [] {};
  // The debugger's reset: the tools' settings of the debugger (the probe's
  // pattern generator) back to their defaults.
  void (*resetSettings)() = [] {};
};
void EMU_RegisterToolHooks(const EmuToolHooks& hooks);
const EmuToolHooks& EMU_Tools();

// ---- Flash ------------------------------------------------------------------------------------
// The work area of the flash algorithm: address -1 when none is declared.
struct FlashWorkArea {
  std::int64_t address = -1;
  std::uint32_t size = 0;
};

struct EmuFlashHooks {
  // The programming state (0 off; see FLASH_ProgrammingState).
  std::uint8_t (*programmingState)() = [] { return std::uint8_t{0}; };
  FlashWorkArea (*workArea)() = [] { return FlashWorkArea{}; };
  // Accesses of flash memory while programming (null: not flash).
  EmuMessage* (*readTarget)(const AddressValue* address, std::uint32_t count, int width) =
      [](const AddressValue*, std::uint32_t, int) -> EmuMessage* { return nullptr; };
  EmuMessage* (*writeTarget)(const AddressValue* address, std::uint32_t count, int width,
                             const std::uint8_t* source) =
      [](const AddressValue*, std::uint32_t, int, const std::uint8_t*) -> EmuMessage* { return nullptr; };
  // The target is about to run: pending programming is written.
  void (*update)() = [] {};
  int (*updateBeforeStep)() = [] { return 0; };
  void (*reset)() = [] {};
  void (*clearProgramState)() = [] {};
};
void EMU_RegisterFlashHooks(const EmuFlashHooks& hooks);
const EmuFlashHooks& EMU_Flash();

// ---- Task awareness ---------------------------------------------------------------------------
struct EmuTaskHooks {
  // The cached current task is forgotten (before the target runs, in the step
  // and return functions, when registers are read again); target memory was
  // written, so the task list is read again when next asked.
  void (*invalidateCurrent)() = [] {};
  void (*invalidateTaskList)() = [] {};
  // The current task after a stop (word 88 of the register set); false when
  // it is not known.  The set also receives the current space id (word 83)
  // when the awareness knows it.
  bool (*readCurrentTask)(std::uint32_t* magic, std::uint32_t* context) = [](std::uint32_t*, std::uint32_t*) {
    return false;
  };
  // A task argument of a command (its magic).
  std::uint32_t (*parseTaskArg)() = [] { return 0u; };
  // The saved PC of a task: true with its value (kind 0) or the place that
  // holds it (kind 1-4: its width in bytes).
  bool (*savedPc)(std::uint32_t magic, std::uint32_t* value, std::uint32_t* kind) =
      [](std::uint32_t, std::uint32_t*, std::uint32_t*) { return false; };
  // The current-task variable: its size in bytes (0 none) and address.
  int (*currentMagic)(AddressValue* out) = [](AddressValue*) { return 0; };
  // The display name of a task, in double quotes where names are quoted.
  std::string (*nameQuoted)(std::uint32_t magic) = [](std::uint32_t) { return std::string(); };
  // The system reset of run control resets the awareness.
  void (*resetAll)() = [] {};
  // The state line's task field: false while no awareness is active, else
  // the display name of the current task (empty when it is not known).
  bool (*stateField)(std::string* name) = [](std::string*) { return false; };
  // The content callback of that field (the Tasks menu): kind 4 is its
  // default action.
  int (*popup)(int kind) = [](int) { return 0; };
  // The monitor reported a new current process (its id, space id and name).
  void (*selectProcess)(std::int32_t id, std::int32_t space, const std::string& name) =
      [](std::int32_t, std::int32_t, const std::string&) {};
  // A request of the RTOS extension's debugger link (an InterCom message
  // 16, 3, ...) from another instance.
  void (*extensionDebugRequest)(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender) =
      [](const std::uint8_t*, std::size_t, const IntercomPeer&) {};
  // The RTOS extension handles the memory modifications of the pager: it
  // answers the pager header's slot count and table word, reads the pager
  // table back and takes the table the debugger writes.  The three routines
  // answer 0 when they ran, anything else when they failed.
  bool (*handlesMemoryModifications)() = [] { return false; };
  int (*memoryModifyStatus)(std::uint32_t* slots, std::uint32_t* table) = [](std::uint32_t*, std::uint32_t*) {
    return -1;
  };
  int (*memoryModifyRead)(std::uint8_t* buffer, std::uint32_t length) = [](std::uint8_t*, std::uint32_t) {
    return -1;
  };
  int (*memoryModify)(const std::uint8_t* buffer, std::uint32_t length) = [](const std::uint8_t*, std::uint32_t) {
    return -1;
  };
};
void EMU_RegisterTaskHooks(const EmuTaskHooks& hooks);
const EmuTaskHooks& EMU_Tasks();
