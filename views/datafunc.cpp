/*
 * Answers script functions by reading target memory and writing the value or text into the
 * caller's result buffer. The functions that read the target first store 0 or an empty string and
 * stop there unless CBF_Executing() holds; only then do they convert the argument to an address,
 * resolve its access and read. A failed read leaves through ReadFailed(), which does not return,
 * so the code after it can rely on the data. The number functions share Typed(), and the two FLAG
 * counts share CountFlags().
 */
#include "views/datafunc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/cbf.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "cpu/dis.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emuflag.h"
#include "emu/emustatus.h"

namespace {

// Bytes for DATA_FnString, but 16-bit characters for DATA_FnWString. Either can return 128
// characters plus the terminator, so the result buffer must hold 129 bytes.
constexpr std::size_t kStringBytes = 128;

// Writes all 8 bytes whatever the width of the value read. The copy makes no demand on the
// alignment of the result buffer.
void SetResult(void* result, std::uint64_t value) { std::memcpy(result, &value, sizeof value); }

// Keeps the low 32 bits of the offset and resolves the access for data; DATA_FnJumpTarget does the
// same for program access instead.
AddressValue DataAddress(const void* argument) {
  ParAddress p;
  PAR_ReadAdr(argument, p);
  AddressValue a{static_cast<std::uint32_t>(p.offset), p.access};
  EMU_ResolveDataAccess(&a);
  return a;
}

[[noreturn]] void ReadFailed() { PAR_FunctionError(EMU_PendingKey()); }

// The reader is a template argument, so each function below is just a type and a reader. The types
// are unsigned and the value is widened with zeros: a byte 0xFF gives 255.
template <class T, int (*Reader)(const AddressValue*, T*)>
void Typed(void* result, const void* const* arguments) {
  SetResult(result, 0);
  if (!CBF_Executing()) return;
  const AddressValue a = DataAddress(arguments[0]);
  T value{};
  if (Reader(&a, &value) != 1) ReadFailed();
  SetResult(result, static_cast<std::uint64_t>(value));
}

}  // namespace

void DATA_FnByte(void* r, const void* const* a) { Typed<std::uint8_t, &EMU_ReadByte>(r, a); }
void DATA_FnWord(void* r, const void* const* a) { Typed<std::uint16_t, &EMU_ReadWord>(r, a); }
void DATA_FnLong(void* r, const void* const* a) { Typed<std::uint32_t, &EMU_ReadLong>(r, a); }
void DATA_FnTByte(void* r, const void* const* a) { Typed<std::uint32_t, &EMU_ReadTByte>(r, a); }
void DATA_FnQuad(void* r, const void* const* a) { Typed<std::uint64_t, &EMU_ReadQuad>(r, a); }
void DATA_FnWordBE(void* r, const void* const* a) { Typed<std::uint16_t, &EMU_ReadWordBE>(r, a); }
void DATA_FnLongBE(void* r, const void* const* a) { Typed<std::uint32_t, &EMU_ReadLongBE>(r, a); }
void DATA_FnQuadBE(void* r, const void* const* a) { Typed<std::uint64_t, &EMU_ReadQuadBE>(r, a); }
void DATA_FnWordLE(void* r, const void* const* a) { Typed<std::uint16_t, &EMU_ReadWordLE>(r, a); }
void DATA_FnLongLE(void* r, const void* const* a) { Typed<std::uint32_t, &EMU_ReadLongLE>(r, a); }
void DATA_FnQuadLE(void* r, const void* const* a) { Typed<std::uint64_t, &EMU_ReadQuadLE>(r, a); }

// Goes through the signed 32-bit type so that the sign fills the upper half: 0xFFFFFFFE becomes
// -2, stored as 0xFFFFFFFFFFFFFFFE.
void DATA_FnSLong(void* result, const void* const* arguments) {
  SetResult(result, 0);
  if (!CBF_Executing()) return;
  const AddressValue a = DataAddress(arguments[0]);
  std::uint32_t value = 0;
  if (EMU_ReadLong(&a, &value) != 1) ReadFailed();
  SetResult(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value))));
}

// Fetches the full 128 bytes in one read and looks for the end afterwards. Without a zero byte all
// 128 characters are returned.
void DATA_FnString(void* result, const void* const* arguments) {
  char* out = static_cast<char*>(result);
  out[0] = '\0';
  if (!CBF_Executing()) return;
  const AddressValue a = DataAddress(arguments[0]);
  std::uint8_t bytes[kStringBytes];
  if (EMU_ReadMemory(&a, bytes, kStringBytes) != 1) ReadFailed();
  std::size_t n = 0;
  while (n < kStringBytes && bytes[n] != 0) ++n;
  std::memcpy(out, bytes, n);
  out[n] = '\0';
}

void DATA_FnWString(void* result, const void* const* arguments) {
  char* out = static_cast<char*>(result);
  out[0] = '\0';
  if (!CBF_Executing()) return;
  const AddressValue a = DataAddress(arguments[0]);
  std::uint8_t bytes[2 * kStringBytes];
  if (EMU_ReadMemory(&a, bytes, sizeof bytes) != 1) ReadFailed();
  const bool little = EMU_IsLittleEndian() != 0;
  std::size_t n = 0;
  for (; n < kStringBytes; ++n) {
    // Keeps the low byte of each 16-bit character: for 0x0041 that is the first byte on a
    // little-endian target and the second on a big-endian one. A low byte of 0 ends the text.
    const std::uint8_t c = bytes[2 * n + (little ? 0 : 1)];
    if (c == 0) break;
    out[n] = static_cast<char>(c);
  }
  out[n] = '\0';
}

void DATA_FnJumpTarget(void* result, const void* const* arguments) {
  SetResult(result, 0);
  if (!CBF_Executing()) return;
  ParAddress p;
  PAR_ReadAdr(arguments[0], p);
  AddressValue a{static_cast<std::uint32_t>(p.offset), p.access};
  EMU_ResolveProgramAccess(&a);
  std::uint8_t opcode[8];
  DecodedInstruction info;
  if (DIS_DisassembleAt(a, std::span<std::uint8_t>(opcode, sizeof opcode), 12, &info) != 1) ReadFailed();
  // The target counts only when one of the two lowest flag bits is set; for other instructions the
  // result stays 0.
  if (info.flags & 3) SetResult(result, info.target);
}

// FLAG memory: FLAG() tells whether it exists; FLAG.READ and FLAG.WRITE
// count the bytes of the ranges whose FLAG byte has the read (1) or write
// (2) bit.  Bytes without FLAG memory (255) count as neither, and without
// FLAG memory at all the counts are 0.
void DATA_FnFlag(void* result, const void* const*) {
  // Either of the two mode bits is enough. CountFlags tests the same pair, so the two places have
  // to agree.
  SetResult(result, (EMU_ModeFlags() & (0x40 | 0x400)) ? 1 : 0);
}

namespace {

// The argument is a packed list: a 32-bit count at the start, then from byte 8 on the addresses,
// kParAdrSize bytes each, in pairs of first and last address.
void CountFlags(void* result, const void* argument, std::uint8_t bit) {
  SetResult(result, 0);
  if (!CBF_Executing() || !(EMU_ModeFlags() & (0x40 | 0x400))) return;
  const auto* value = static_cast<const std::uint8_t*>(argument);
  std::int32_t count = 0;
  std::memcpy(&count, value, sizeof count);
  // Limits the count before it is used to step through the argument; a negative one becomes 0 and
  // gives no ranges.
  count = std::clamp(count, 0, 2 * kParAddressRangeMax);
  // Summed over all ranges, so a byte lying in two of them is counted twice.
  std::uint64_t total = 0;
  std::uint8_t bytes[4096];
  // Steps pair by pair; a last address without a partner is ignored.
  for (std::int32_t k = 0; k + 1 < count; k += 2) {
    ParAddress from;
    ParAddress to;
    PAR_ReadAdr(value + 8 + kParAdrSize * static_cast<std::size_t>(k), from);
    PAR_ReadAdr(value + 8 + kParAdrSize * static_cast<std::size_t>(k + 1), to);
    AddressValue a{static_cast<std::uint32_t>(from.offset), from.access};
    AddressValue b{static_cast<std::uint32_t>(to.offset), to.access};
    EMU_ResolveDataAccess(&a);
    EMU_ResolveDataAccess(&b);
    if (b.offset < a.offset) continue;
    // Both ends belong to the range. It needs 64 bits, because 0 to 0xFFFFFFFF is 0x100000000
    // bytes.
    std::uint64_t remaining = static_cast<std::uint64_t>(b.offset) - a.offset + 1;
    std::uint64_t at = a.offset;
    while (remaining > 0) {
      // Reads in pieces of the buffer size: a range of 10000 bytes takes 4096, 4096 and 1808.
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, sizeof bytes));
      const AddressValue piece{static_cast<std::uint32_t>(at), a.access};
      if (FLAG_ReadRange(piece, n, bytes) != 1) ReadFailed();
      for (std::uint32_t i = 0; i < n; ++i)
        if (bytes[i] != 255 && (bytes[i] & bit)) ++total;
      at += n;
      remaining -= n;
    }
  }
  SetResult(result, total);
}

}  // namespace

void DATA_FnFlagRead(void* result, const void* const* arguments) { CountFlags(result, arguments[0], 1); }
void DATA_FnFlagWrite(void* result, const void* const* arguments) { CountFlags(result, arguments[0], 2); }
