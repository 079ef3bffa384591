// The memory image (VM:): a sparse copy of target memory kept on the host,
// addressed with the VM: class.  It holds programs for the instruction
// simulator, the base image of context tracking, and it answers the
// messages to the debug hardware while no back-end executes them.
//
// One image serves all spaces: the access word is not part of the lookup.
// The offset space is cut into 65536 pages of 64 KB, allocated (zeroed) on
// the first access that may create them.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct EmuMessage;

inline constexpr std::uint32_t kVmPageSize = 0x10000;
inline constexpr std::uint32_t kVmPages = 0x10000;

// The byte at the offset inside its page, or null.  chunk: the smaller of
// count and the bytes left in the page.  With create, missing pages are
// made; when memory runs out a 16-byte "out of memory   " buffer is given
// (chunk at most 16).
std::uint8_t* VM_GetPageBuffer(std::uint32_t offset, AccessWord access, std::uint32_t count,
                               std::uint32_t* chunk, bool create);
// A locally completed read: status 1 and the bytes, or 114 at the first
// missing page (the bytes before it are in the payload).  At most one
// message payload is read; the count field says how much.
EmuMessage* VM_ReadToMessage(const AddressValue* address, std::uint32_t count, int width);
// Writes count bytes into the image (pages made on demand).
EmuMessage* VM_WriteFromMessage(const AddressValue* address, std::uint32_t count, int width,
                                const std::uint8_t* source);
// Serves a read from the image when it holds the page (mirror on), else null.
EmuMessage* VM_ReadIfMapped(const AddressValue* address, std::uint32_t count, int width);
int VM_IsMapped(const AddressValue* address);
void VM_FreePage(const AddressValue* address);
void VM_Free();
// Copies target memory into every page that the image holds.
void VM_CopyTargetToImage();
// The executor of system-down and image-based connections; returns the
// reply length including the header.
int VM_ExecuteMessage(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
// Number of pages the image holds.
int VM_PageCount();
