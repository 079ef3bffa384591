// The register set of the NIOS II target and the register window.
//
// The register set is the cache of the current core's registers that every
// other component reads (a RegisterContext, emu/emurun.h); beside it a saved
// set, that Register.SWAP exchanges with it, and a temporary set.  This file
// also holds the register names, the Register command group, the REGISTER()
// and TASK.FORE()/TASK.BACK() functions, the value tooltip of the register
// and dump windows, the services that run code fragments in the target
// (save the registers, load entry, argument, stack and return address,
// restore them) and the STOre writers of the register sets.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;
struct WindowRecord;

// ---- Register names -----------------------------------------------------------------------
inline constexpr int kRegNumberStatus = 0x20;
inline constexpr int kRegNumberEstatus = 0x21;
inline constexpr int kRegNumberPc = 0x40;

struct RegisterName {
  const char* name;       // long name (ZERO, STATUS ...)
  const char* shortName;  // short form (CTL0 ...), or null
  int number;             // register number: word of the set, 0x50 for PP
  std::uint32_t mask;     // 0xFFFFFFFF, or the mask of a STATUS/ESTATUS field
  int table;              // 0 R0-R31, 1 ZERO..RA, 2 special, 3 status fields
};
// Looks a name up (upper case) in the four name tables; null when unknown.
// Refused MMU names (PTEADDR, TLBACC, TLBMISC without the MMU setting) are
// not found.
const RegisterName* REG_FindName(const char* name);
// The register number of a name argument; "##EMU_WRONGREG" for an unknown
// name or a field.
int REG_ParseRegisterName(const char* text);
// The name of a register number (R0-R31, PC, STATUS ...); null for a
// number without one.
const char* REG_NameOfNumber(int number);
// 4 and the value for numbers up to 64, else 0.
int REG_GetRegister(const std::uint32_t* set, int number, std::uint64_t* value);
// PTEADDR, TLBACC and TLBMISC are refused unless word 70 has bit 31 set.
void REG_UpdateMmuNames();
bool REG_MmuNamesEnabled();

// ---- The sets ----------------------------------------------------------------------------------
void REG_SaveRegisterSet();
void REG_RestoreSavedSet();
int REG_WriteBackRegisters();
void REG_FlushIfDirty();
void REG_ResetRegisterSet(std::uint32_t* set);
int REG_ResetContext(int context, int clear);
// Loads the registers of an RTOS task into a set: 1, or 14 (no register
// entries), 255 (unknown register name) or a read status.
int REG_LoadTaskContext(std::uint32_t* set, std::uint32_t task, int flag);
// Register.TASK and TASK.SELect: the register views show the task's saved
// registers in place of the current ones (raises when it has none).
int REG_ShowTaskContext(std::uint32_t task);

// Frame level: 0 the real registers; n > 0 the n-th caller frame; -1 the PC
// was changed for viewing (GOTO, SkipLine); -3 a write through the
// temporary set.  Task-loaded: 0, 1 a task context is loaded, 2 loading.
int REG_FrameLevel();
int REG_TaskLoaded();
// The level -1 while the simulator owns run control (shown as "VM").
inline constexpr int kRegLevelVm = -1;
// Sets the frame level and turns the task view off (VM mode on and off).
void REG_SetFrameLevel(int level);
// The level as the state line and the window title show it: "" at level 0,
// the level number, "Temporary", "VM", "CTS" or "skipped".
std::string REG_FrameLevelText();
// While set, the register cache holds registers of its own (a caller frame,
// a task): fetching from the hardware would overwrite them.
bool REG_HoldsRegisters();
void REG_NotePcChanged();
// Marks the register views changed (counted: the windows age their
// SpotLight marks once per refresh).
void REG_RefreshWindows();
std::uint32_t REG_RefreshCount();
// The snapshot of the current set taken before the context tracking shows
// its reconstructed registers in it (returns its size, 448 bytes), and the
// set put back from it when the tracking hands the state back: then the
// views compare against the target's registers again.  Without a snapshot
// the set is read from the target again.
int REG_SaveUndoSnapshot();
void REG_RestoreSnapshot();
// Logs the registers after a stop while Register.LOG is on.
void REG_LogAfterStop();
// The settings of the register views at the reset of all components.
void REG_ResetSettings();

// ---- Target calls ---------------------------------------------------------------------------------
struct TargetCallContext {
  std::uint32_t entry = 0;
  std::uint32_t returnAddress = 0;
  std::uint32_t argument = 0;
  std::uint32_t stackPointer = 0;
  std::uint32_t saved[112] = {};
};
const TargetCallContext& REG_TargetCall(int which);  // 0 the first, 1 the second
void REG_SetupTargetCall(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t parameterBlock,
                         std::uint32_t parameterLength, std::uint32_t stackSize);
void REG_SetupTargetCall2(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t parameterBlock,
                          std::uint32_t parameterLength, std::uint32_t stackSize);
void REG_RestoreContextB();
void REG_RestoreContextA();
void REG_EndTargetCall();
void REG_EndTargetCall2();

// ---- Tooltip ---------------------------------------------------------------------------------------
// "Hex: 0x...\nDec: ..." (with the signed value when negative in the width,
// the binary and ASCII forms, and a float when floatKind is 0 for single or
// 1 for double precision);
// for another non-zero status the text of that status.
std::string REG_ShowValueTooltip(std::uint32_t low, std::uint32_t high, int width, int floatKind, int status);

// ---- Commands and functions --------------------------------------------------------------------------
extern CommandEntry REG_CommandTable[];
// The root row "Register" (nested into the debugger's root table).
extern CommandEntry REG_RootRows[];
// Rows of the Register group whose commands belong to a folder above this
// one (Register.RELOAD of the load framework), entered by their owner at
// start-up: at most two rows, ended by a row whose flags are 0.
void REG_RegisterRows(const CommandEntry* rows);
int REG_OpenWindow(std::uintptr_t value);
// The options of the window command (Task, SpotLight).
int REG_ParseWindowOptions(int* context, int* spotLight);
// Register.StackTop: the stack view ends at the top (given) or at nothing.
void REG_SetStackTop(bool given, std::uint32_t top);
void REG_FnRegister(void* result, const void* const* args);
void REG_FnTaskFore(void* result, const void* const* args);
void REG_FnTaskBack(void* result, const void* const* args);
// The background context number that TASK.BACK() reports (the task
// awareness's full reset sets it back to 1).
void REG_SetTaskBack(std::int32_t value);
// STOre items "REGSET" and "REGISTER".
int REG_StoreRegSet(std::uintptr_t value);
int REG_StoreRegister(std::uintptr_t value);

// ---- The window (views/regwin.cpp) -----------------------------------------------------------------------
// Layout by window width: 0 one column (up to 31), 1 two columns (32-60), 2 four.
int REG_LayoutForWidth(int width);
int REG_LayoutWidth(int layout);
int REG_LayoutHeight(int layout, bool mmu);
int REG_LayoutStackColumn(int layout);
int REG_DrawWindow(WindowRecord& window);
int REG_WindowEvent(WindowRecord& window, int code);
// The register (or -1) under a content position of the window's layout, and
// the field mask when it is a field.
int REG_RegisterAt(const WindowRecord& window, int column, int line, std::uint32_t* mask);
// The register window's data: context, SpotLight and the values of the last
// redraw.
struct RegisterWindowData {
  std::int32_t context;
  std::int32_t spotLight;  // 0 off, 1 take reference, 2 compare
  std::int32_t layout;
  std::int32_t stackWidth;
  std::uint32_t seenRefresh;
  std::uint32_t previous[89];
  std::uint8_t ages[89];
  std::uint8_t statusAges[32];
  std::uint32_t stackTop;
  std::int32_t stackTopSet;
  std::int32_t selectedRegister;
  std::uint32_t selectedStack;
  std::int32_t shown;  // previous holds the values last drawn from a valid set
};
