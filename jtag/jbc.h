// The byte-code player: programs that a Jam/STAPL compiler has turned into
// byte code.  A file holds a header of section offsets, a string table, a
// symbol table with the initial data of its variables, in version 2 an
// action and a procedure table, and the code section of the stack machine;
// every multi-byte number is big-endian unless said otherwise.
//
// The loader (JBC_ReadFile) checks every offset and count of the file
// against the image before any instruction runs; the executor
// (JBC_Execute) then runs the code on 128 32-bit stack entries and drives
// the chain through the TAP engine of jtag/jtagtap.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jtag/jtagpins.h"

inline constexpr std::uint32_t kJbcMagicVersion1 = 0x4A414D00;  // "JAM" and 0
inline constexpr std::uint32_t kJbcMagicVersion2 = 0x4A414D01;  // with actions and procedures
// A file of this many bytes or fewer is not byte code.
inline constexpr std::size_t kJbcMinimumLength = 53;

// A big-endian 32-bit word of the file.
inline std::uint32_t JBC_Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Symbol attribute bits: from the file (the low seven) and the player's own.
inline constexpr std::uint8_t kJbcAttrInMemory = 0x01;    // set when an array was copied out of the file
inline constexpr std::uint8_t kJbcAttrCompressed = 0x02;
inline constexpr std::uint8_t kJbcAttrInitialised = 0x04;
inline constexpr std::uint8_t kJbcAttrArray = 0x08;
inline constexpr std::uint8_t kJbcAttrInteger = 0x10;  // an integer array (else Boolean)
inline constexpr std::uint8_t kJbcAttrOwned = 0x80;    // storage that the player owns

// Procedure attributes (bits 0-1) and the player's marks of the /D list.
inline constexpr std::uint8_t kJbcProcOptional = 1;
inline constexpr std::uint8_t kJbcProcRecommended = 2;
inline constexpr std::uint8_t kJbcProcEnabled = 0x80;   // named in the list with a value other than 0
inline constexpr std::uint8_t kJbcProcDisabled = 0x40;  // named in the list with the value 0

// The CRC-16 of ISO/IEC 13239 over the bytes before the CRC offset against
// the 16-bit value stored there: 9 when the stored CRC differs, 2 when the image is not byte code (52 bytes
// or fewer, another first word, or no room for the CRC at its offset), else 0.
int JBC_CheckCrc(const std::uint8_t* image, std::size_t length);

// Decompresses stream into buffer (JAM_Decompress): the window is 8192
// bytes in version 1 and 8191 in version 2.  Returns the bytes produced, 0
// when the stored length exceeds the buffer or a copy reaches before the
// start of the output.
std::size_t JBC_Decompress(std::span<const std::uint8_t> stream, std::uint8_t* buffer, std::size_t size, int version);

// ---- The checked layout of a file ---------------------------------------------------------
struct JbcSymbolEntry {
  std::uint8_t attributes = 0;  // the low seven bits of the file's byte
  std::uint32_t name = 0;       // string offset
  std::int32_t value = 0;       // a scalar's value or the data offset of an array
  std::uint32_t size = 0;       // elements
};

struct JbcActionEntry {
  std::uint32_t name = 0;
  std::uint32_t description = 0;
  std::uint32_t firstProcedure = 0;
};

struct JbcProcedureEntry {
  std::uint32_t name = 0;
  std::uint32_t next = 0;  // 0 ends the chain
  std::uint8_t attributes = 0;
  std::uint32_t start = 0;  // offset from the code section
};

struct JbcFile {
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  int version = 0;  // 1 or 2
  std::uint32_t stringTable = 0;
  std::uint32_t dataSection = 0;
  std::uint32_t codeSection = 0;
  std::uint32_t codeEnd = 0;  // the debug section's offset
  std::vector<JbcSymbolEntry> symbols;
  std::vector<JbcActionEntry> actions;
  std::vector<JbcProcedureEntry> procedures;

  // The zero-terminated string at offset from the string table; empty (and
  // false from HasString) when it does not end inside the image.
  bool HasString(std::uint32_t offset) const;
  std::string_view String(std::uint32_t offset) const;
};

// Reads the header and the tables.  FileAccess when the image is not byte
// code or when a table, a string, the data of an initialised array, a
// procedure's start or the next procedure of a chain lies outside the image
// (or a chain comes back to a procedure it has passed); else Success.
JtagPlayerStatus JBC_ReadFile(const std::uint8_t* image, std::size_t length, JbcFile& file);

// ---- Running ------------------------------------------------------------------------------
// Bounds of one run for callers that play untrusted files unattended (the
// fuzz target): instructions, and bytes of array storage.  A run that
// reaches the step bound ends with Internal; storage beyond its bound is
// OutOfMemory.
struct JbcLimits {
  std::uint64_t maxSteps = 0;                      // 0: no bound
  std::uint64_t maxStorageBytes = 256u << 20;      // arrays, copies and pads together
};

// The executor: status, the failing instruction's offset from the code
// section, the exit code and the format version (1 or 2).
JtagRunResult JBC_Execute(const JtagRunParams& params);
JtagRunResult JBC_Execute(const JtagRunParams& params, const JbcLimits& limits);

// The state of a finished run that the tests read: the stack left behind
// and the variables' values and array contents.
struct JbcVariableView {
  std::int32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::vector<std::int32_t> integers;  // an integer array's elements
  std::vector<std::uint8_t> bits;      // a Boolean array's bytes
};
struct JbcRunState {
  std::vector<std::int32_t> stack;  // bottom first
  std::vector<JbcVariableView> variables;
};
JtagRunResult JBC_ExecuteInspect(const JtagRunParams& params, const JbcLimits& limits, JbcRunState& state);
