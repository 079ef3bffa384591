// The host-side cache of target memory.
//
// Minimal for now: the cache comes with the processor support views; until
// then it is off, serves no read and keeps nothing.
#pragma once

#include <cstdint>

#include "core/address.h"

struct EmuMessage;

// A locally completed message when the cache holds the bytes, else null.
EmuMessage* LITECACHE_ServeRead(const AddressValue* address, std::uint32_t count, int width);
void LITECACHE_Store(const AddressValue* address, const std::uint8_t* data, std::uint32_t count);
void LITECACHE_Invalidate(const AddressValue* address, std::uint32_t count);
void LITECACHE_Flush();
