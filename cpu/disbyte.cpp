// Byte-code decoder for the Java space.  Minimal for now: every byte decodes
// as an undefined one-byte instruction; the Java and PEARL90 tables come with
// the byte-code decoder proper.
#include <algorithm>
#include <cstring>

#include "cpu/dis.h"
#include "core/host/fmt.h"

void DIS_DecodeByteCode(const AddressValue&, const std::uint8_t* opcode, std::uint32_t request,
                        std::span<char> text, std::span<char> symText, int,
                        DecodedInstruction& out) {
  for (auto& a : out.accesses) a = DisAccess{};
  out.endMark = 0;
  std::memset(out.accessDetails, 0, sizeof out.accessDetails);
  out.length = 1;
  out.flags = kDisFlagUndefined;
  if (request & kDisRequestNoText) return;

  char line[32] = "undef     ";
  const int n = kDisOperandColumn + FMT_HexPrefixed(line + kDisOperandColumn, opcode[0]);
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
  if (k) std::memcpy(text.data(), line, k);
  out.textLength = static_cast<std::uint32_t>(k);
  out.symTextLength = 0;
  out.operandColumn = kDisOperandColumn;
  if (!symText.empty()) symText[0] = 0;
}
