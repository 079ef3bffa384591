// File-system driver (slot 3, "file system"): every file and directory
// access of the core, mapped onto the POSIX file interface.  Replies begin
// with a 16-bit status word whose bit names the host error (a read-only
// file system adds one more bit to the access mode's).
#pragma once

#include <cstdint>
#include <span>

#include "drivers/drv.h"

// Status words of the replies.
enum FileStatus : std::uint16_t {
  kFileOk = 0,
  kFileEof = 1,
  kFileBusy = 2,
  kFileAccess = 4,
  kFileOther = 8,
  kFileInvalid = 16,
  kFileNotFound = 32,
  kFileExists = 64,
  kFileIsDir = 128,
  kFileNotDir = 256,
  kFileTooMany = 512,
  kFileTooLarge = 1024,
  kFileNoSpace = 2048,
  kFileMode = 4096,
  // A write refused because the file system is mounted read-only: the access
  // mode's bit, so that every error mask that stops at a wrong access mode
  // stops here too, and one more that tells the cause apart.
  kFileReadOnlyFs = kFileMode | 0x2000,
  kFileUnknownOp = 0xFFFF,
};

void DRV_FileSystemDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The host error number as a status word.
std::uint16_t DRV_FileErrorCode(int error);

// The buffered file layer hands its window to the next 64-bit read or write
// (operations 26 and 27) instead of copying it through the records.  The
// buffer is used by that one request and forgotten afterwards.
void DRV_FileSetDirectData(std::span<std::uint8_t> buffer);

// Unbuffered access: the count (or position), or the negated status word.
long DRV_FileReadDirect(int handle, void* buffer, std::size_t count);
long DRV_FileWriteDirect(int handle, const void* data, std::size_t count);
long long DRV_FileSeekDirect(int handle, std::int64_t position);
