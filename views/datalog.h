// Data.LOG: the log of every access of the debugger to the target.
//
// Minimal for now: the log ring, its window and its file come with the data
// commands; until then the hooks that the memory and message layers call
// record nothing.
#pragma once

#include <cstdint>

#include "core/address.h"

// Kinds of a log entry.
inline constexpr int kDataLogRead = 0;
inline constexpr int kDataLogWrite = 1;

// Begins an entry (the address may be null: the previous access's address).
void DATA_LogAccessBegin(const AddressValue* address, std::uint32_t length, int width, int kind);
// Completes the current entry with the transferred bytes.
void DATA_LogAccessData(const std::uint8_t* data, std::uint32_t length);
// Records an error of the message layer with its plain text.
void DATA_LogError(int code, const char* text);
