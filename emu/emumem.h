// Target memory access.
//
// The memory messages (command 10 read, 11 write) carry the address offset
// at 16, the access word at 20, the byte count at 24 and the access width
// at 28; the data follow the header.  The builders choose the width, cut a
// request at the borders of the memory map, of the MMU translation and of
// one message payload, let the host-side sources answer where they can
// (memory image, user hook, context tracking, host cache, flash buffer),
// refuse what the map forbids and handle access while the target runs.
//
// The typed operations take an AddressValue, wait for the messages and
// return an EmuStatusCode: 1 for success, otherwise the failing status (the
// pending error is recorded; the caller shows it or raises it).
#pragma once

#include <cstdint>

#include "emu/emucore.h"

struct EmuMessage;

// Status codes of operations on the target (1 = done).
inline constexpr int kEmuStatusDone = 1;
// The status of a target access while the system is down.
inline constexpr int kEmuStatusNoBackEnd = 4;

// Access bits in the access word of a memory request.
inline constexpr AccessWord kAccessSpot = 0x20000000u;       // bit 29
inline constexpr AccessWord kAccessEmuSelect = 0x00700000u;  // bits 20-22
inline constexpr AccessWord kAccessEmuMemory = 0x00200000u;  // bit 21
inline constexpr AccessWord kAccessEmuUp = 0x00100000u;      // bit 20

// The special space of an access word (14 VM:, 15 USR:), else -1.
int EMU_SpecialSpace(AccessWord access);
// The width chosen from alignment: 4, 2 or 1.
int EMU_AccessWidth(std::uint32_t offset, std::uint32_t count);

// ---- Memory messages ------------------------------------------------------------------
// Flags: 1 completion by callback, 2 bypass CTS, the image mirror and the cache.
EmuMessage* EMU_BuildReadMessage(const AddressValue* address, std::uint32_t count, int width, int flags);
// Collects the reply of a read; a shorter reply is continued with further
// messages built with the read's flags (bit 2 only: the continuation is never
// completed by callback).
int EMU_CmdMemoryReadPost(const AddressValue* address, std::uint32_t count, EmuMessage* message,
                          std::uint8_t* destination, int flags = 0);
int EMU_ReadMemoryWidth(const AddressValue* address, std::uint32_t count, int width,
                        std::uint8_t* destination);
int EMU_ReadMemoryUncached(const AddressValue* address, std::uint32_t count, std::uint8_t* destination);
// Modes: 0 write, 1 write and verify, 2 verify only, 3 compare (the first
// difference becomes the track address).
EmuMessage* EMU_BuildWriteMessage(const AddressValue* address, std::uint32_t count, int width,
                                  const std::uint8_t* source, int mode, int flags);
inline constexpr std::uint32_t kEmuFillBuffer = 4224;
EmuMessage* EMU_BuildFillMessage(const AddressValue* start, const AddressValue* end,
                                 std::uint32_t patternLength, int width, const std::uint8_t* pattern,
                                 int mode, int flags);
EmuMessage* EMU_ReadMemorySpot(const AddressValue* address, const AddressValue* mapAddress,
                               std::uint32_t count, int width, int flags);
EmuMessage* EMU_WriteMemorySpot(const AddressValue* address, const AddressValue* mapAddress,
                                std::uint32_t count, int width, const std::uint8_t* source, int flags);
int EMU_SpotPrepareDirect(EmuMessage* message);
int EMU_IsDualPortRange(const AddressValue* address, std::uint32_t count);
// Flags: 1 verify after writing, 2 and 8 the data is the code argument,
// 4 fetch the bytes in memory, 8 verify only.
int EMU_PatchBreakpointCode(const AddressValue* address, std::uint8_t* buffer, std::uint32_t code,
                            int flags, int length);

// ---- Dispatch by class ------------------------------------------------------------------
EmuMessage* EMU_ReadMemoryDispatch(const AddressValue* address, std::uint32_t count, int width, int flags);
EmuMessage* EMU_WriteThroughPaths(const AddressValue* address, std::uint32_t count, int width,
                                  const std::uint8_t* source, const AddressValue* mapAddress, int flags);

// ---- Direct operations (the address is already translated) ------------------------------
EmuMessage* EMU_ReadMemoryAt(const AddressValue* address, std::uint32_t count, int width,
                             std::uint8_t* destination);
EmuMessage* EMU_WriteMemoryAt(const AddressValue* address, std::uint32_t count, int width,
                              const std::uint8_t* source);
EmuMessage* EMU_ReadMemoryByAddress(const AddressValue* address, std::uint32_t count, int width,
                                    std::uint8_t* destination);
EmuMessage* EMU_WriteMemoryByAddress(const AddressValue* address, std::uint32_t count, int width,
                                     const std::uint8_t* source);
int EMU_ReadLongDirect(const AddressValue* address, std::uint32_t* value);
int EMU_WriteLongDirect(const AddressValue* address, const std::uint32_t* value);

// ---- Normal reads ---------------------------------------------------------------------------
int EMU_ReadMemoryTo(const AddressValue* address, std::uint8_t* destination, std::uint32_t count, int width);
int EMU_ReadMemory(const AddressValue* address, std::uint8_t* destination, std::uint32_t count);
int EMU_ReadMemoryArgs(const AddressValue* address, std::uint32_t count, std::uint8_t* destination);
int EMU_ReadMemoryInBlocks(const AddressValue* address, std::uint8_t* destination, std::uint32_t count,
                           int width);
int EMU_ReadByte(const AddressValue* address, std::uint8_t* value);
int EMU_ReadWord(const AddressValue* address, std::uint16_t* value);
int EMU_ReadWordBE(const AddressValue* address, std::uint16_t* value);
int EMU_ReadWordLE(const AddressValue* address, std::uint16_t* value);
int EMU_ReadTByte(const AddressValue* address, std::uint32_t* value);
int EMU_ReadLong(const AddressValue* address, std::uint32_t* value);
int EMU_ReadLong2(const AddressValue* address, std::uint32_t* value);
int EMU_ReadLongBE(const AddressValue* address, std::uint32_t* value);
int EMU_ReadLongLE(const AddressValue* address, std::uint32_t* value);
int EMU_ReadQuad(const AddressValue* address, std::uint64_t* value);
int EMU_ReadQuadBE(const AddressValue* address, std::uint64_t* value);
int EMU_ReadQuadLE(const AddressValue* address, std::uint64_t* value);
int EMU_ReadTargetValue(const AddressValue* address, std::uint64_t* value, int size);
int EMU_ReadHostOrder(const AddressValue* address, std::uint8_t* destination, int size);
// Reads the message (built by the caller with EMU_BuildReadMessage); on an
// access error reads unit by unit and records each unit's status.
int EMU_ReadMemoryStatusMap(const AddressValue* address, std::uint32_t count, EmuMessage* message,
                            std::uint8_t* destination, std::uint8_t* statusMap);
// Reads whole 32-bit words that cover the bytes (display reads).
int EMU_ReadMemoryForDisplay(const AddressValue& address, std::uint8_t* destination, std::uint32_t count);
int EMU_ReadMemoryForDisplayAt(const AddressValue* address, std::uint8_t* destination, std::uint32_t count);
// A buffer that holds need bytes at the address (the first have bytes taken
// from buffer); temporary memory, freed at the next main-loop step.
std::uint8_t* EMU_ExtendReadBuffer(const AddressValue* address, std::uint8_t* buffer, std::uint32_t have,
                                   std::uint32_t need);

// ---- Normal writes ----------------------------------------------------------------------------
int EMU_WriteMemory(const AddressValue* address, std::uint32_t count, int width, const std::uint8_t* source,
                    int mode);
int EMU_WriteMemoryChunked(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source, int mode);
int EMU_WriteMemoryOrError(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source, int mode);
int EMU_WriteBytes(const AddressValue* address, std::uint32_t count, const std::uint8_t* source);
int EMU_WriteByteStatus(const AddressValue* address, std::uint8_t value);
int EMU_WriteWord(const AddressValue* address, std::uint16_t value);
int EMU_WriteTByte(const AddressValue* address, std::uint32_t value);
int EMU_WriteLong(const AddressValue* address, std::uint32_t value);
int EMU_WriteQuad(const AddressValue* address, std::uint64_t value);

// ---- Pager header of targets with a pager ----------------------------------------------------
int EMU_ReadPagerHeader(int* changed);
struct EmuPagerHeader {
  AddressValue address;   // where the header lies (set by the MMU commands)
  bool valid = false;
  std::uint32_t table = 0;
  std::uint32_t slots = 0;
  std::uint32_t generation = 0;
};
EmuPagerHeader& EMU_PagerHeader();
