// Flash programming: the declared flash sectors, the FLASH command group and
// the access of the memory layer to the programming buffer of flash memories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "emu/emuhooks.h"

struct CommandEntry;
struct EmuMessage;

// ---- Sectors ------------------------------------------------------------------------------------

// The access bits that a sector declared without an access class carries:
// all class bits and bit 20, so that it matches addresses of any class.
inline constexpr AccessWord kFlashAnyClass = 0x3F100000u;
inline constexpr AccessWord kFlashAnyClassBit = 0x00100000u;
inline constexpr AccessWord kFlashClassMask = 0x3FFF0000u;

// Chip type codes with a meaning of their own to the sector list.
inline constexpr std::uint8_t kFlashChipTarget = 0;
inline constexpr std::uint8_t kFlashChipCmfFlash = 19;
inline constexpr std::uint8_t kFlashChipCmfi = 24;

// Sector states (programming modes).
inline constexpr std::uint32_t kFlashStateOff = 0;
inline constexpr std::uint32_t kFlashStateProgram = 1;
inline constexpr std::uint32_t kFlashStateAuto = 2;
inline constexpr std::uint32_t kFlashStateReProgram = 4;

// One declared flash sector.
struct FlashSector {
  std::uint32_t start = 0;
  AccessWord startAccess = 0;
  std::uint32_t end = 0;  // inclusive
  AccessWord endAccess = 0;
  std::uint32_t unit = 0;
  std::uint32_t busWidth = 1;  // bytes: 1, 2, 4 or 8
  std::uint32_t byteSwap = 0;
  std::uint32_t size = 0;
  std::uint8_t valid = 0;
  std::uint8_t chipType = 0;
  std::uint32_t state = kFlashStateOff;
  std::uint32_t widthInUse = 0;
  std::uint32_t reserved = 0;
  std::uint32_t extraWord = 0;
  std::uint32_t extraLength = 0;
  std::uint32_t extraFlag = 0;
  std::uint32_t shadowInitialised = 0;
  std::uint32_t pending = 0;
  std::vector<std::uint8_t> oldImage;  // AUTO: the contents read from the target
  std::vector<std::uint8_t> newImage;  // AUTO and ReProgram: the image the writes build
  std::uint32_t targetContentState = 0;
  std::uint32_t imageContentState = 0;
  std::uint32_t erasedByte = 0;
  std::uint8_t targetChecksum[16] = {};
};

// The valid sectors sorted by start address (then unit).
const std::vector<FlashSector*>& FLASH_Sectors();
// The number of valid sectors.
std::size_t FLASH_SectorCount();
// Counts the changes of the list and of the sectors' states (windows that
// show them redraw when it moves on); FLASH_NoteChange moves it on.
std::uint32_t FLASH_ListGeneration();
void FLASH_NoteChange();

// The sector that holds the address (null when none), and in *run the number
// of bytes from the address that belong to one region (flash or not).
FlashSector* FLASH_FindSector(const AddressValue& address, std::uint32_t* run);
// The start of the first and the end of the last sector of a unit in sorted
// order; false when the unit has no sector.
bool FLASH_UnitStart(std::uint32_t unit, std::uint32_t* start);
bool FLASH_UnitEnd(std::uint32_t unit, std::uint32_t* end);

FlashSector& FLASH_AddSector(const AddressValue& start, const AddressValue& end, std::uint8_t chipType,
                             std::uint32_t busWidth);
// 1 when at least one sector was deleted, else 255.
int FLASH_DeleteSectorRange(const AddressValue& start, const AddressValue& end);
void FLASH_DeleteAllSectors();
void FLASH_SortSectors();

// The sector argument of the programming commands: count 0 (OFF or no
// argument), -1 (ALL) or the number selected; the selection is -1 for ALL,
// the unit number for a unit, -2 for a range.  The selected sectors are in
// FLASH_Selection().
struct FlashSelection {
  int count = 0;
  std::int64_t selection = 0;
};
inline constexpr std::size_t kFlashMaxSelected = 8192;
FlashSelection FLASH_SelectSectors();
const std::vector<FlashSector*>& FLASH_Selection();
// The start (0) and end (1) of the range of the last range selection.
AddressValue FLASH_SelectionRange(int which);

// FLASH.RESet: forgets all flash settings and sectors.
void FLASH_Reset();
// The special-mode flag of AUTO programming (the routine variants 33, 34, 37).
bool FLASH_SpecialMode();
// Ends every programming mode.
void FLASH_ClearProgramState();

// The flash offset (FLASH.OFFSET) and the flash clock in Hz (FLASH.CLocK).
std::uint32_t FLASH_Offset();
std::uint64_t FLASH_Clock();

// Diagnostic switches (the diagnostic command: 0 clears all, 1 lists those
// that are on, a switch code turns one on).
void FLASH_DiagSwitches(std::uint32_t code, std::uint32_t, std::uint32_t, std::uint32_t);
bool FLASH_DiagSwitch(std::uint32_t code);

// A routine resident in target RAM, run with a parameter block at the start
// of its data area: the flash routine of FLASH.TARGET, and others that bring
// areas of their own (the same save, load, run and restore serve them all).
struct FlashTargetSettings {
  std::int64_t codeAddress = -1;  // -1: unset
  AccessWord codeAccess = 0;
  std::int64_t dataAddress = -1;
  AccessWord dataAccess = 0;
  std::uint32_t codeSize = 0;
  std::uint32_t bufferSize = 0;  // 0: 4096
  std::uint32_t stackSize = 256;
  std::uint32_t blockSize = 32;  // the parameter block before the buffer
  std::string image;  // the routine read from the file
  bool download = false;
  bool targeted = false;
  std::vector<std::uint8_t> codeSave;
  std::vector<std::uint8_t> dataSave;
  std::uint32_t savedLength = 0;
  bool registersSaved = false;
  std::uint32_t lastRunTime = 0;
};
FlashTargetSettings& FLASH_TargetSettings();

// The unit that the next declared sector gets is one above the running unit.
std::uint32_t FLASH_RunningUnit();
void FLASH_SetRunningUnit(std::uint32_t unit);
// The name of a chip type (at most 10 characters).
const char* FLASH_ChipName(std::uint8_t chipType);
// True while the shadow image of an AUTO or ReProgram sector holds writes
// that are not in the flash yet.
bool FLASH_IsSectorPending(const FlashSector& sector);

// ---- The target-resident routine -------------------------------------------------------------

// Commands of the parameter block.
inline constexpr std::uint32_t kFlashCmdProgram = 1;
inline constexpr std::uint32_t kFlashCmdErase = 2;
inline constexpr std::uint32_t kFlashCmdRun = 4;
inline constexpr std::uint32_t kFlashCmdEraseDevice = 5;
inline constexpr std::uint32_t kFlashCmdLock = 8;
inline constexpr std::uint32_t kFlashCmdUnlock = 9;
inline constexpr std::uint32_t kFlashCmdChecksum = 10;
inline constexpr std::uint32_t kFlashCmdSpecial = 32;  // added for AUTO sectors in special mode

// The 32-byte parameter block: eight words in target byte order.
struct FlashParameterBlock {
  std::uint32_t deviceBase = 0;
  std::uint32_t busWidth = 0;
  std::uint32_t width = 0;
  std::uint32_t extra = 0;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint32_t clock = 0;
  std::uint32_t command = 0;  // status out
};
void FLASH_EncodeBlock(const FlashParameterBlock& block, bool littleEndian, std::uint8_t out[32]);

// The four-word checksum (sum, xor, rotate-xor, rotated sum) of a sector's
// bytes taken as 32-bit words in target byte order, as 16 bytes in target
// byte order.
void FLASH_Checksum(const std::uint8_t* data, std::size_t length, bool littleEndian, std::uint8_t out[16]);

// Saves the code and data areas and loads the routine (when the download
// flag is set); the saved data length.  A save that is still pending is kept:
// no second save is taken over it.
std::uint32_t FLASH_RoutineLoad(FlashTargetSettings& routine);
// Writes the saved areas and registers back (when a save is pending) and
// ends the save.
void FLASH_RoutineRestore(FlashTargetSettings& routine);
// One run of the routine: the parameter block bytes (and the data behind
// them) written to the data area, the routine started and waited for; the
// status word read back at statusOffset.  timeoutMs 0: polled in 100 ms
// steps until limitMs (or a user break).  A time-out raises the status
// `timeoutStatus` (20: the flash program error) at `failAddress`.
struct FlashRoutineRun {
  std::uint32_t timeoutMs = 0;
  int timeoutStatus = 20;
  std::uint32_t limitMs = 0;
  std::uint32_t statusOffset = 28;
  std::uint32_t failAddress = 0;
  // A temporary breakpoint at the return word as well, for targets that do
  // not stop at the word itself (QEMU takes it to its break vector); the
  // run then has the user's breakpoints in the target too.
  bool breakAtReturn = false;
};
std::uint32_t FLASH_RoutineRun(FlashTargetSettings& routine, const std::uint8_t* bytes, std::uint32_t length,
                               const FlashRoutineRun& run);
// Reads or writes bytes of the data area (offset from its start).
void FLASH_RoutineReadData(FlashTargetSettings& routine, std::uint32_t offset, std::uint8_t* out,
                           std::uint32_t length);
void FLASH_RoutineWriteData(FlashTargetSettings& routine, std::uint32_t offset, const std::uint8_t* in,
                            std::uint32_t length);
// A word of the data area in target byte order.
std::uint32_t FLASH_RoutineReadWord(FlashTargetSettings& routine, std::uint32_t offset);

// The arguments of a routine's TARGET command: a code range [data range]
// or a code address [data address [buffer size]], the STACKSIZE option before
// or after an optional file name (a quoted name may stand where the next
// area could).
struct FlashTargetArgs {
  bool rangeForm = false, codeGiven = false, dataGiven = false, dataRange = false, bufferGiven = false;
  AddressValue code{}, codeEnd{}, data{}, dataEnd{};
  std::uint64_t buffer = 0;
  bool stackGiven = false;
  std::uint32_t stackSize = 0;
  std::string path;
};
FlashTargetArgs FLASH_ParseTargetArgs(int fileFlags);

// The same for the flash routine of FLASH.TARGET.
std::uint32_t FLASH_TargetLoad();
void FLASH_TargetRestore();
// Brackets routine runs: loads on construction, restores on every exit.
class FlashTargetSession {
 public:
  explicit FlashTargetSession(FlashTargetSettings& routine = FLASH_TargetSettings());
  ~FlashTargetSession();
  FlashTargetSession(const FlashTargetSession&) = delete;
  FlashTargetSession& operator=(const FlashTargetSession&) = delete;
  // Restores now (the normal end); an error then reaches the caller.
  void Close();

 private:
  FlashTargetSettings& routine_;
  bool owner_ = false;
};

// One run of the flash routine with the block (and the data of a program
// run); the status word read back.  timeoutMs 0: the erase wait (polled in
// 100 ms steps until limitMs).
std::uint32_t FLASH_TargetRun(FlashParameterBlock block, const std::uint8_t* data, std::uint32_t length,
                              std::uint32_t timeoutMs, std::uint32_t limitMs);
// A word of the answer area behind the block start.
std::uint32_t FLASH_TargetReadWord(std::uint32_t offset);

// The row 0 operations of the chip table.
int FLASH_TargetBegin(FlashSector& sector);
int FLASH_TargetEnd(FlashSector& sector);
// Erase: 0 done, or a fallback code (5, 37, 34) for the caller to erase
// sector by sector.
std::uint32_t FLASH_TargetErase(FlashSector& sector, std::uint32_t start, std::uint32_t length, bool bulk,
                                bool special);
// Program: null when done, else the failed message (status 18 misaligned,
// 20 program failure at the failing address); *fallback becomes 33 when the
// routine asks for a retry with command 1.
EmuMessage* FLASH_TargetProgram(FlashSector& sector, std::uint32_t address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t width, bool special, std::uint32_t* fallback);
void FLASH_TargetLock(FlashSector& sector, std::uint32_t address, std::uint32_t length, bool lock);
void FLASH_TargetChecksum(FlashSector& sector);

// The FLASH command group.
extern CommandEntry FLASH_CommandTable[];

// ---- Programming --------------------------------------------------------------------------------

// A sector enters a programming state (kind 1, 2 or 4) or leaves it.
void FLASH_BeginSectorState(FlashSector& sector, int selection, std::uint32_t kind);
void FLASH_EndSectorState(FlashSector& sector);
// Erases a range of a sector through its row (bulk: the whole device).
void FLASH_EraseRange(FlashSector& sector, const AddressValue& start, const AddressValue& end, bool bulk);
// Programs the pending AUTO and ReProgram images (before the target runs).
void FLASH_Update();
// Before a single step: 1 when the step was served from a copy.
int FLASH_UpdateBeforeStep();
bool FLASH_IsRangePending(const AddressValue& address, std::uint32_t length);

// The flash programming state (0 off; 2 and 4 programming through a target
// algorithm).
std::uint8_t FLASH_ProgrammingState();
// The end operation of a target-routine row ends the mode (the sectors keep
// their states).
void FLASH_SetProgrammingMode(std::uint8_t mode);
// While flash programming is active: a locally completed message served
// from or into the programming buffer; else null.
EmuMessage* FLASH_ReadTarget(const AddressValue* address, std::uint32_t count, int width);
EmuMessage* FLASH_WriteTarget(const AddressValue* address, std::uint32_t count, int width,
                              const std::uint8_t* source);

// The target RAM that the flash declaration gives to target algorithms
// (FlashWorkArea, emu/emuhooks.h): address -1 when none is declared.
FlashWorkArea& FLASH_WorkArea();

// Registers flash programming with run control and its command group with
// the debugger device; called once at start-up after EMU_RegisterDevice.
void FLASH_RegisterDevice();
