// Loading the files of the small trace methods (onchip, LA) into their FILE
// and LOAD objects.  The files have the layout of saved trace files (magic,
// header, records, optional block index and flow section, whole-file LZW or
// gzip packing), but each method decides which magics it takes and where
// its header and records lie.  Export-data files (a plain array of records
// behind a 64-byte head) are read the same way.
//
// Everything taken from a file (record size, count, block and flow offsets)
// is checked against the length of its unpacked content before anything is
// allocated or read; a file that does not fit raises "#ana_invmagic" and the
// object keeps what it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "trace/core/traceobj.h"

// Where the parts of an accepted file lie.
struct MethodFileLayout {
  std::uint32_t headerAt = 32;    // the 24-byte header
  std::uint32_t dataOffset = 64;  // the first record
  int kind = 0;                   // free for the method: which of its magics it was
};

// Decides on the 32-byte magic: false refuses the file ("#ana_invmagic"),
// true accepts it with the layout filled in.
using MethodFileMagicCheck = bool (*)(const std::uint8_t* magic, MethodFileLayout* layout);

struct MethodFileSpec {
  MethodFileMagicCheck acceptMagic = nullptr;
  // An export-data file: records of the size in the header, which must be
  // importRecordSize; the count is what the file holds behind the head; no
  // block packing, no flow section.
  bool import = false;
  std::uint32_t importRecordSize = 32;
  // Called once the file has been read and checked (or no name was given),
  // just before the object lets go of what it held: the method drops its
  // previous trace here, so that a file that fails leaves it as it was.
  std::function<void()> dropPrevious;
};

// Loads a file into a FILE or LOAD object; its buffers are freed only once
// the file has been read and checked.  1 loaded, 0 no name given (the object is only closed), -1 unpacking the
// container failed (the error was shown).  A refused magic or layout raises
// "#ana_invmagic"; a file that cannot be opened raises the file layer's
// error.  The object takes the header's record size, options, format,
// count, last and REF record, the file's timestamps and extra-word flags
// and the record flags of its channel map.
// The accepted layout is given back through `accepted` when not null.
int ANA_LoadMethodFile(TraceObject* object, const char* path, const MethodFileSpec& spec,
                       MethodFileLayout* accepted = nullptr);

// The stored record n of a loaded object and the number of its bytes
// (records outside the file read as an all-zero record); null without a
// file.
const std::uint8_t* ANA_MethodStoredRecord(TraceObject* object, std::int32_t n, std::uint32_t mask,
                                           std::size_t* size);

// Little-endian fields of a stored record; bytes beyond its size read as 0.
struct StoredFields {
  const std::uint8_t* p;
  std::size_t size;
  std::uint8_t B(std::size_t at) const { return at < size ? p[at] : 0; }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(B(at)) | (static_cast<std::uint32_t>(B(at + 1)) << 8) |
           (static_cast<std::uint32_t>(B(at + 2)) << 16) | (static_cast<std::uint32_t>(B(at + 3)) << 24);
  }
  std::uint64_t U64(std::size_t at) const { return U32(at) | (static_cast<std::uint64_t>(U32(at + 4)) << 32); }
};
