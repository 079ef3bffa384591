// The EPROM simulator tool "ZOV::": its memory (the ROM modules behind the
// memory map), the Data commands on that memory, the system mode flags, the
// state line and the poll after each command.
//
// ZOV memory is reached through messages: reads (10) and writes (11) of a
// mapped address go to the module halves (ZOV_ModuleAccess); an unmapped
// address reads as DE AD DE AD and takes no data.  A write to unmapped space
// is noted, and the command that made it ends with a warning that names the
// first such address, so that data lost there does not pass unnoticed.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CommandEntry;
struct EmuMessage;

inline constexpr int kZovStatusDone = 1;
inline constexpr int kZovStatusSystemUp = 6;
inline constexpr int kZovStatusVerify = 15;
inline constexpr std::uint32_t kZovChunk = 4096;

struct ZovState {
  bool configured = false;
  bool power = true;
  bool up = false;
  bool standby = false;
  // The last status, its message key, the key's argument and the plain text.
  int status = kZovStatusDone;
  std::string key;
  std::string argument;
  std::string text;
  bool switchingDown = false;
  int pollCount = 0;
  std::uint32_t nextPoll = 0;
  bool setVerify = false;
  // The first unmapped address written since the last report.
  bool unmappedWritten = false;
  AddressValue firstUnmapped{};
};
ZovState& ZOV_State();

// Records the status with its key and text; 0 is taken as 1.  A status of
// 128 or more switches the system down (once).  Returns the status.
int ZOV_StatusText(int status);
void ZOV_RaiseLastError();  // when the last status is above 1
void ZOV_WarnLastError();

// Runs one memory or tool message (see above); the status.
int ZOV_ExecuteMessage(EmuMessage& message);

// Reads or writes ZOV memory in blocks of the map; the status (1 done).
int ZOV_ReadMemory(const AddressValue& address, std::uint8_t* buffer, std::uint32_t count);
int ZOV_WriteMemory(const AddressValue& address, std::uint32_t count, const std::uint8_t* buffer, bool verify);
void ZOV_WriteMemoryOrFail(const AddressValue& address, std::uint32_t count, const std::uint8_t* buffer,
                           bool verify);
// Fills count bytes from the address with the pattern repeated, in chunks
// of at most 4096 bytes that each start with the pattern's first byte.
int ZOV_SetRange(const AddressValue& address, std::uint64_t count, const std::uint8_t* pattern,
                 std::uint32_t patternLength, bool verify);

// Shows the warning for the first unmapped address written since the last
// report (nothing when there was none) and forgets it.
void ZOV_ReportUnmappedWrites();
// "C:00001000" or "E1L:00001000".
std::string ZOV_FormatAddress(const AddressValue& address);

// The tool's system mode: 3 up, 0 down, with bit 8 standby.  The modules
// are switched by ZOV_SetSystemMode (emu/zovmod.h): to the target while
// up, to the host otherwise.
void ZOV_SetToolMode(int mode);
int ZOV_SystemUpDown(std::uintptr_t value);

// The state line text (21 characters) and the painter of the status line.
std::string ZOV_StateText();
void ZOV_StateLine();
void ZOV_Poll(int flag);
int ZOV_Reset(std::uintptr_t value);
void ZOV_Init();

int ZOV_DataSet(std::uintptr_t value);
int ZOV_DataCopy(std::uintptr_t value);

// The STOre writers of the tool: the system mode; DEFAULT (the map, the
// lines, the system mode and the event counter); ALL (DEFAULT and the
// windows).
int ZOV_StoreSystem(std::uintptr_t value);
int ZOV_StoreDefault(std::uintptr_t value);
int ZOV_StoreAll(std::uintptr_t value);
// The components of the tool's STOre, AutoSTOre and ClipSTOre.
extern CommandEntry ZOV_StoreTable[];

extern CommandEntry ZOV_DataTable[];
extern CommandEntry ZOV_RootTable[];
// Registers the tool's root table and hooks with the ZOV device.
void ZOV_RegisterDevice();
