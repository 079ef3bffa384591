// The debugger of an auxiliary processor (APU) beside the main core: the
// binding of its back-end library and the host services handed to it, the
// APU group of commands, the APU's run state, its address spaces with their
// address units, its memory, and its breakpoints with their list window
// and the local menu of APU addresses.  What the APU is, only the back end
// knows (sys/include/apuapi.h); everything here is processor-independent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "sys/include/apuapi.h"

struct CommandEntry;
struct MarksColumn;
struct WindowRecord;
struct DecodedInstruction;

// Status codes of the APU operations.
inline constexpr int kApuNotAccessible = 6;
inline constexpr int kApuNoCallback = 10;
inline constexpr int kApuBackEndError = 16;
inline constexpr int kApuNoMemoryService = 46;

// Classes of APU addresses: "P" names the program space, all others data.
inline constexpr AccessWord kApuProgram = 0x11000000u;
inline constexpr AccessWord kApuData = 0x21000000u;
inline constexpr AccessWord kApuSpaceClassMask = 0x3F8F0000u;

// The callback slots, in the order of their registration services (17 on).
enum class ApuSlot : int { State, Unload, Command, Change, Step, Go, Stop, Read, Write, Disassemble, Map, Breakpoint, Count };

struct ApuSpace {
  AccessWord access = 0;  // 0 ends the table
  std::string name;
  std::uint32_t unit = 1;  // bytes per APU address
  std::uint32_t word = 0;  // the access width in bytes (0 or 1: any)
};

// One breakpoint of the APU.
inline constexpr std::uint32_t kApuBpProgram = 1, kApuBpRead = 8, kApuBpWrite = 16;
inline constexpr std::uint32_t kApuBpTemporary = 0x10000;
inline constexpr std::uint32_t kApuBpNotRealisable = 0x80000;
inline constexpr std::uint16_t kApuImplNone = 0, kApuImplSoft = 1, kApuImplOnchip = 2;
inline constexpr std::uint16_t kApuBpPlanted = 0x10, kApuBpPending = 0x20, kApuBpUsed = 0x80;
struct ApuBreakpoint {
  AddressValue start;
  AddressValue end;
  std::uint32_t kind = 0;      // 1 program, 8 read, 16 write
  std::uint32_t kindWord = 0;  // kind, kApuBpTemporary, kApuBpNotRealisable
  std::uint16_t handle = 0;    // on-chip handle, 0 none
  std::uint16_t flags = 0;     // implementation (bits 0-3), planted, pending, used
  bool range = false;
  std::vector<std::uint8_t> saved;  // the bytes a planted pattern replaced
};

struct ApuState {
  bool loaded = false;
  void* library = nullptr;
  int state = 0;  // -1 no access, 0 stopped, 1 running, 2 idle
  AddressValue pc{0, kApuProgram};
  std::string stateText;
  bool hasStateText = false;
  int runMode = 0;  // 0 none, 1 go, 2 step
  AddressValue lastSet{0, kApuData};
  ApuSpace spaces[APU_MAX_SPACES];
  ApuCallbackSlot slots[static_cast<int>(ApuSlot::Count)] = {};
  std::vector<std::uint8_t> pattern;
  std::uint32_t breakpointConfig = 0;
  std::int32_t dumpFlag = 0;
  // Breakpoints: the array with its free entries, and the used ones sorted.
  std::vector<ApuBreakpoint> breakpoints;
  std::size_t firstFree = 0;
  std::vector<std::size_t> sorted;
  int planStatus = 1;
  std::size_t foundAt = 0;
};
ApuState& APU_State();
ApuServiceTable& APU_ServiceTable();

// ---- Commands and the wiring -------------------------------------------------------------
extern CommandEntry APU_CommandTable[];
extern CommandEntry APU_BreakOptions[];
extern CommandEntry APU_LocalMenu[];
int APU_CmdLoad(std::uintptr_t);
int APU_CmdCommand(std::uintptr_t);
// Adds the APU group to the debugger (locked until the first system reset)
// and registers the APU with run control.
void APU_Register();

// ---- The back end ---------------------------------------------------------------------------
// Unbinds the back end: the unload request, the slots cleared, the library closed.
void APU_Unload();
// The callback of a slot (null when none is registered).
const ApuCallbackSlot* APU_Callback(ApuSlot slot);
// Calls a slot with a request; kApuNoCallback when it has no callback.
int APU_Call(ApuSlot slot, void* request);

// ---- Spaces and addresses --------------------------------------------------------------------
std::uint32_t APU_FindSpace(AccessWord access);
int APU_SpaceIndex(AccessWord access);
// The access width of the matching space as its back end registered it
// (0 when none matches).
std::uint32_t APU_AccessWidth(AccessWord access);
// The byte order of APU memory (0 big-endian, 1 little-endian).  The back
// end does not report one: the APU shares the main target's bus and order.
int APU_DefaultByteOrder();
// An APU address (in units) to the byte address, and a range end.
AddressValue APU_ScaleAddress(const AddressValue& address);
AddressValue APU_ScaleRangeEnd(const AddressValue& end);
// "P:0x100" (the byte address divided by the unit), ranges "start--end".
std::string APU_FormatAddress(const AddressValue& address);
std::string APU_FormatRange(const AddressValue& start, const AddressValue& end);
std::uint32_t APU_DefaultInstructionLength();
// The address column of the APU list and dump windows: the address in APU
// units, as wide as the main target's address field.
void APU_PrintAddress(const AddressValue& address);

// ---- Memory and state -------------------------------------------------------------------------
int APU_CallbackRequest(const AddressValue& address, std::uint32_t length, int width, std::uint8_t* buffer);
int APU_WriteMemory(const AddressValue& address, std::uint32_t length, int width, const std::uint8_t* buffer);
int APU_CheckAccessible();
int APU_CheckStopped();
int APU_RefreshState();
// The 15-character field of the status line and its kind (0 normal, 2
// running, 3 no access).
std::string APU_StateField(int* kind);
void APU_Poll();
// "#emu_apuisrun" while running, "#emu_apuisidle" when not stopped.
void APU_CheckNotRunning();
// Starts a step or a go (raises the back end's failure).
void APU_StartRun(bool step);
void APU_NotifyChange();
void APU_Reset();
std::int32_t APU_SetDumpFlag(std::int32_t flag);
std::int32_t APU_GetDumpFlag();

// The APU disassembler: "undef" with the default length and flags 128
// without a back end or when the back end cannot decode.
// The back end sees a copy of the available bytes (at most
// APU_MAX_INSTRUCTION, the rest 0).
void APU_Disassemble(const AddressValue& address, const std::uint8_t* bytes, std::uint32_t available, std::string& text,
                     std::string& symbolic, DecodedInstruction& out);
// Address mapping between the APU and the host; false when there is none.
bool APU_MapToHost(const AddressValue& apu, AddressValue* host);
bool APU_MapFromHost(const AddressValue& host, AddressValue* apu);

// The nearest symbol of an APU address (through the address map) and,
// above it, "+0x" and the offset in APU units; cut at its left to width;
// empty without a mapping or symbol.
std::string APU_SymbolText(const AddressValue& address, int width);

// ---- Breakpoints --------------------------------------------------------------------------------
void APU_AddBreakpoint(const AddressValue& start, const AddressValue* end, std::uint32_t kindWord);
void APU_PlanBreakpoints();
void APU_RemoveTemporary();
void APU_ClearBreakpoints();
void APU_ReplantAll();
// Lifts a planted program breakpoint at the program counter, then steps;
// with onlyAtBreakpoint nothing happens (false) when none is there.
bool APU_StepOverBreakpoint(bool onlyAtBreakpoint);
// Removes the entries whose kind meets kinds and whose range meets from..to
// (all: wherever they are), or the temporary ones.
void APU_DeleteBreakpoints(std::uint32_t kinds, bool all, std::uint32_t from, std::uint32_t to, bool temporaryOnly);
// The used breakpoint at or covering the address (null when none).
const ApuBreakpoint* APU_FindBreakpoint(const AddressValue& address);
// Mark words of count addresses from the address: 0x10001 program, with
// 0x100008 read and 0x100010 write; 0 elsewhere.
void APU_BreakpointMarks(const AddressValue& address, std::uint32_t count, std::uint32_t* marks);
// The letters W, R and P of a mark word, after blanks (10 columns).
std::string APU_MarkColumn(std::uint32_t mark);
// The marks column of the APU list and dump windows (blank header).
const MarksColumn* APU_Marks();
// One row of the breakpoint list window.
std::string APU_BreakListLine(const ApuBreakpoint& b);
int APU_OpenBreakList();
// The command a local-menu entry runs for the selected address.
enum class ApuMenuAction : int { GoTill, GoTillReadWrite, GoTillRead, GoTillWrite, Breakpoint, BreakpointReadWrite, BreakpointRead, BreakpointWrite, SetPcHere };
std::string APU_MenuCommand(ApuMenuAction action, const AddressValue& address);
// Sets the selected APU address of the local menu and updates its entries.
void APU_SelectAddress(const AddressValue& address, bool selected = true);
void APU_UpdateMenuState();
// The toolbar of the APU list windows.
extern CommandEntry APU_ListButtons[];
// The command of the second action of the list windows at an address.
std::string APU_SecondActionCommand(const AddressValue& address);
