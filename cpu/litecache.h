// The host-side cache of target memory.
//
// Two copies of target memory save message round trips while the target
// stands still:
// - the line cache: 64-byte lines in a hash table whose lifetimes depend on
//   the clock and on the number of window updates (LITECACHE_Fetch ...);
// - the update-once store: the bytes of memory ranges that the memory map
//   marks UpdateOnce, consulted by the memory-read messages before the
//   hardware is asked (UPDONCE_*).
// Both are flushed when the target runs and dropped by Data.UPDATE.  While
// context tracking supplies memory the store is idle and only program-class
// reads go through the line cache.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "core/cbf.h"

struct EmuMessage;

// Requests longer than this bypass the line cache.
inline constexpr std::uint32_t kLiteCacheMaxRequest = 4224;

// ---- Line cache ---------------------------------------------------------------------
// Reads length bytes through the cache; prefetch 0 for the normal policy,
// else the block that may be read around the request.  The status (1 done),
// also reported through EMU_ReportError.
int LITECACHE_Fetch(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length, std::uint32_t prefetch);
int LITECACHE_Read(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length);
// A long range in pieces of at most 4096 bytes; stops at the first failure.
int LITECACHE_ReadBlock(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length);
// Typed reads in target byte order; the status, the value in *value.
int LITECACHE_ReadByte(const AddressValue* address, std::uint32_t* value);
int LITECACHE_ReadWord(const AddressValue* address, std::uint32_t* value);
int LITECACHE_ReadTByte(const AddressValue* address, std::uint32_t* value);
int LITECACHE_ReadLong(const AddressValue* address, std::uint32_t* value);
int LITECACHE_ReadQuad(const AddressValue* address, std::uint32_t* low, std::uint32_t* high);
// Reads exactly length bytes into buffer through aligned 32-bit words, after
// checking the range: 115 (reported) when a piece lies in VOLATILE memory,
// 116 (reported) when a piece does not translate.
int LITECACHE_ReadChecked(const AddressValue* address, std::uint8_t* buffer, std::uint32_t length);
// Drops everything, constant bytes of the update-once store included.
void LITECACHE_Reset();
// Drops the lines and the update-once bytes that are not constant.
void LITECACHE_Flush();
// The diagnostics switch: 0 off, 1 list, 0x1060 on.
void LITECACHE_DiagSwitch(std::uint32_t code, std::uint32_t, std::uint32_t, std::uint32_t);
// Makes sure that the VM: image holds the 64 KB page of every line of the
// current generation (the capture of target memory for context tracking).
void LITECACHE_MapLinesToVm();
// Number of live lines (diagnostics and tests).
int LITECACHE_LiveLines();

// Command Data.UPDATE.
int LITECACHE_CmdUpdate(std::uintptr_t);

// ---- Update-once store ----------------------------------------------------------------
// Keeps the bytes of UpdateOnce ranges read from the target.
void UPDONCE_Store(const AddressValue* address, const std::uint8_t* data, std::uint32_t length);
// A locally completed read when the store holds a byte of the range, else null.
EmuMessage* UPDONCE_BuildReply(const AddressValue* address, std::uint32_t length, int width);
// Forgets the bytes of a range (after a memory write).
void UPDONCE_Invalidate(const AddressValue* address, std::uint32_t length);

// The names the memory-message layer calls.
EmuMessage* LITECACHE_ServeRead(const AddressValue* address, std::uint32_t count, int width);
void LITECACHE_Store(const AddressValue* address, const std::uint8_t* data, std::uint32_t count);
void LITECACHE_Invalidate(const AddressValue* address, std::uint32_t count);
