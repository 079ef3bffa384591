// NIOS II instruction decoder.
//
// One call turns the instruction at an address into a DecodedInstruction: its
// length, the kind of control transfer, a directly computed target, the
// memory access it makes and, when asked, two texts: the plain listing text
// (mnemonic and operands with numbers) and the symbolic operand text
// (operands with symbol and variable names, fitted into a caller's width).
// Texts are written only into the caller's buffers, never past their size,
// and are not terminated; their lengths come back in the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/host/address.h"

// Transfer-kind flags of a decoded instruction.
inline constexpr std::uint32_t kDisFlagJump = 0x0001;          // unconditional, computed target
inline constexpr std::uint32_t kDisFlagBranch = 0x0002;        // conditional, computed target
inline constexpr std::uint32_t kDisFlagIndirect = 0x0004;      // transfer without computed target
inline constexpr std::uint32_t kDisFlagCondIndirect = 0x0008;  // conditional, no computed target
inline constexpr std::uint32_t kDisFlagReturn = 0x0010;
inline constexpr std::uint32_t kDisFlagCall = 0x0040;
inline constexpr std::uint32_t kDisFlagUndefined = 0x0080;
inline constexpr std::uint32_t kDisFlagBreak = 0x0100;
inline constexpr std::uint32_t kDisFlagPcRelative = 0x1000;
inline constexpr std::uint32_t kDisFlagExceptionReturn = 0x01000000;

// Request word bits.
inline constexpr std::uint32_t kDisRequestNoText = 0x001;
inline constexpr std::uint32_t kDisRequestByteCode = 0x200;

// Access kinds of the access list.
inline constexpr std::uint8_t kDisAccessRead = 0x01;
inline constexpr std::uint8_t kDisAccessWrite = 0x02;
inline constexpr std::uint8_t kDisAccessAddressKnown = 0x10;
inline constexpr std::uint8_t kDisAccessExtraValue = 0x20;

inline constexpr int kDisOperandColumn = 10;

struct DisAccess {
  std::uint8_t kind = 0;   // 0 ends the list
  std::uint8_t width = 0;  // bytes
  bool operator==(const DisAccess&) const = default;
};

struct DecodedInstruction {
  std::uint32_t length = 0;
  std::uint32_t targetAccess = 0;  // valid only when flags & 3
  std::uint32_t target = 0;        // valid only when flags & 3
  std::uint32_t flags = 0;
  DisAccess accesses[4];
  std::uint16_t endMark = 0;
  std::uint32_t accessDetails[10] = {};
  std::uint32_t extraValue = 0;
  std::uint32_t textLength = 0;
  std::uint32_t symTextLength = 0;
  std::uint32_t operandColumn = 0;
  bool operator==(const DecodedInstruction&) const = default;
};

// Number formatters of the operand texts: (buffer of at least 16 characters,
// value) -> characters written.
using DisNumberFormatter = int (*)(char* buffer, std::int32_t value);

// Symbol look-up of the symbolic text (the signature of SYM_CopySymbolName).
using DisSymbolLookup = int (*)(char* destination, const AddressValue& place, std::uint32_t value,
                                int registerIndex, int width);

// The decoder's settings: the two number formatters that the list options
// change, and the symbol look-up (the registered one by default).
struct DisSettings {
  DisNumberFormatter plainNumber;
  DisNumberFormatter symbolicNumber;
  DisSymbolLookup symbolLookup;
};
DisSettings& DIS_Settings();
// The symbol layer registers its look-up at start-up; it becomes the
// settings' default, to which KVN_ResetAll returns.  Until then (and with
// null) operands have no symbolic names.
void DIS_RegisterSymbolLookup(DisSymbolLookup lookup);

// The common core of all decode operations.  opcode points at the bytes of
// the instruction as they lie in target memory: opcodeBytes of them, at
// least the 4 of a NIOS II word.  Byte code can be longer; the byte-code
// decoder reads no further than opcodeBytes.  With request bit 0 no texts
// are laid out (the text spans may then be empty).
void DIS_Decode(const AddressValue& address, const std::uint8_t* opcode, std::uint32_t request,
                std::span<char> text, std::span<char> symText, int width,
                DecodedInstruction& out, std::size_t opcodeBytes = 4);

// Decodes with texts (request bit 0 is cleared).
void DIS_FormatInstruction(const AddressValue& address, const std::uint8_t* opcode,
                           std::uint32_t request, std::span<char> text, std::span<char> symText,
                           int width, DecodedInstruction& out, std::size_t opcodeBytes = 4);

// Decodes only (request bit 0 is set).
void DIS_DecodeOpcode(const AddressValue& address, const std::uint8_t* opcode,
                      std::uint32_t request, DecodedInstruction& out, std::size_t opcodeBytes = 4);

// The most bytes a byte-code instruction needs for its decoding (a switch
// needs only its head; its length follows from it).
inline constexpr std::size_t kDisByteCodeMaxBytes = 18;

// Reads the instruction at the address from target memory and decodes it
// only; copies the opcode bytes (as many as fit) and advances the address by
// the instruction's length.  Returns 1, or the status of a failed read (then
// nothing else happens).  out may be null.
int DIS_DisassembleAt(AddressValue& address, std::span<std::uint8_t> opcodeBuffer,
                      std::uint32_t request, DecodedInstruction* out);

// Gives the direct branch, jump or call at the address a new target: the
// opcode bytes (as they lie in target memory) are changed in place.  False,
// and the bytes unchanged, when the instruction has no direct target or the
// new target cannot be encoded in it (a jump or call outside the 256 MB
// region of the instruction, a branch beyond its 16-bit displacement, an
// unaligned target).
bool DIS_RedirectTransfer(const AddressValue& address, std::uint8_t* opcode, std::uint32_t target);

// What an instruction does to the stack pointer (r27): nothing, an
// "addi sp, sp, n" (n in *delta), or another write of it.
enum class DisStackEffect { kNone, kAdjust, kOther };
DisStackEffect DIS_StackPointerEffect(const std::uint8_t* opcode, std::int32_t* delta);

// Called before a run of consecutive decodes; nothing to prepare for NIOS II.
void DIS_BeginSequence();

// A location that an instruction refers to: a data address (access word
// kAccessData; the caller resolves its class) with the width of the access
// in bytes, or a register (access word 0, the register number as address).
struct DisReference {
  std::uint32_t address = 0;
  AccessWord access = 0;
  std::uint32_t width = 0;
  bool operator==(const DisReference&) const = default;
};
// A load or store refers to its memory operand, its base register and the
// register it loads or stores.
inline constexpr std::size_t kDisReferenceMax = 3;

// The locations that the instruction at the address refers to (code: its
// bytes as they lie in target memory).  registers holds r0-r31 as they are
// before the instruction runs; without them (null) the memory operand's
// address is unknown and only the registers are given.  Fills the table
// from its start (the memory operand first, then rA, then rB) and returns
// how many it filled, at most the table's size.
std::size_t DIS_MemoryReferences(const AddressValue& address, std::span<const std::uint8_t> code,
                                 const std::uint32_t* registers, std::span<DisReference> table);

// The byte-code decoder: fills out for an address of the Java space or a
// request with bit 0x200.  The machine that JAVA_MachineKind selects says
// which code it is; an instruction whose operands lie beyond the given
// bytes decodes as undefined.
void DIS_DecodeByteCode(const AddressValue& address, std::span<const std::uint8_t> opcode,
                        std::uint32_t request, std::span<char> text, std::span<char> symText,
                        int width, DecodedInstruction& out);
