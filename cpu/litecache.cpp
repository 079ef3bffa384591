#include "cpu/litecache.h"

// Minimal for now: the cache is off.
EmuMessage* LITECACHE_ServeRead(const AddressValue*, std::uint32_t, int) { return nullptr; }
void LITECACHE_Store(const AddressValue*, const std::uint8_t*, std::uint32_t) {}
void LITECACHE_Invalidate(const AddressValue*, std::uint32_t) {}
void LITECACHE_Flush() {}
